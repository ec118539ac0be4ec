#include "leftovers.hpp"

#include <cstdio>
#include <cstdlib>

#include "temp_folder.hpp"
#include "toolkit_leftovers.hpp"

namespace zq::fuzz {

std::vector<std::string> leftovers(Host &host) {
  std::vector<std::string> out = host.accounting().leftovers();
  for (std::string &line : test::toolkitLeftovers()) out.push_back(std::move(line));
  return out;
}

void requireNothingLeft(Host &host, const char *target) {
  const std::vector<std::string> lines = leftovers(host);
  if (lines.empty()) {
    forgetLogs(host);
    return;
  }
  std::string message = "left behind or misused:";
  for (const auto &line : lines) message += "\n  " + line;
  fail(target, message);
}

void forgetLogs(Host &host) {
  host.services().clearLookups();
  host.messages().clear();
  host.updates().clear();
  host.trace().clear();
}

void fail(const char *target, const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", target, message.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string scratchFolder() {
  // The process's own folder, removed at exit, so that a long campaign does not leave one
  // folder per run behind.
  static const test::TempFolder scratch("zq-fuzz-");
  return scratch.path().string();
}

}  // namespace zq::fuzz
