// Running a command as a user would from a shell, for end-to-end tests of zqhost.
#pragma once

#include <filesystem>
#include <string>

namespace zq::test {

struct CommandResult {
  int exit = -1;       // the exit code; -1 when the command did not exit normally
  std::string output;  // standard output and standard error, interleaved as written
};

// What runCommand keeps of the command's output.
enum class Streams {
  Both,            // standard output and standard error, interleaved
  StandardOutput,  // standard output alone (standard error is dropped), e.g. for JSON
};

// Runs `commandLine` through the shell and waits for it.
CommandResult runCommand(const std::string &commandLine, Streams streams = Streams::Both);

// A path as one shell word, whatever characters it holds.
std::string shellQuoted(const std::filesystem::path &path);

// A whole file's bytes ("" when it cannot be read).
std::string readFile(const std::filesystem::path &path);

}  // namespace zq::test
