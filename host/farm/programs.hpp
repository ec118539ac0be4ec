// Running the scheduler's commands (sbatch, squeue, sacct) as a person would, but from an
// argument vector: no shell ever reads a path or a name that came from the user.
#pragma once

#include <string>
#include <vector>

namespace zq::farm {

struct ProgramResult {
  bool started = false;
  int exit = -1;  // -1 when it did not exit normally
  std::string out, err;
  std::string why;  // why it could not be started
};

// Runs argv[0] (looked up on PATH) with `argv`, standard input empty, and waits for it.
ProgramResult runProgram(const std::vector<std::string> &argv);

// One line of text for a person: the command as a shell would read it.
std::string commandLine(const std::vector<std::string> &argv);

// `text` as one word of a POSIX shell, whatever it holds.
std::string shellWord(const std::string &text);

}  // namespace zq::farm
