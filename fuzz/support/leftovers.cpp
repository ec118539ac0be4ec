#include "leftovers.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

namespace {
// The process's own folder for the files an input is written to; removed at exit, so that
// a long campaign does not leave one folder per run behind.
struct ProcessScratch {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zq-fuzz-" + std::to_string(static_cast<long>(getpid())));
  ProcessScratch() { std::filesystem::create_directories(dir); }
  ~ProcessScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  ProcessScratch(const ProcessScratch &) = delete;
  ProcessScratch &operator=(const ProcessScratch &) = delete;
};
}  // namespace

std::string scratchFolder() {
  static const ProcessScratch scratch;
  return scratch.dir.string();
}

}  // namespace zq::fuzz
