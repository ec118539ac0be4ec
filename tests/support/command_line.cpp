/*
 * Runs a shell command to its end and collects what it prints, quotes a path for use in such a
 * command, and reads a file whole.
 */
#include "command_line.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zq::test {

CommandResult runCommand(const std::string &commandLine, Streams streams) {
  CommandResult r;
  const char *redirect = streams == Streams::Both ? " 2>&1" : " 2>/dev/null";
  FILE *p = popen((commandLine + redirect).c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
  const int status = pclose(p);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shellQuoted(const std::filesystem::path &path) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes the word, adds an escaped quote
  // and reopens: it's becomes 'it'\''s'.
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zq::test
