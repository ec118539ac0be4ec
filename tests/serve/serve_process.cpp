/*
 * Runs the server as a child process and learns its URL from the first line it prints. The
 * constructor forks, sends the child's standard output into a pipe and its standard error into a
 * temporary file, then reads the pipe until a newline, end of file or the deadline. The port and
 * token are cut from that URL, so both stay at their empty values when no line came. pid_ is
 * positive only while a child is left to reap, which stop() and the destructor rely on.
 */
#include "serve_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "command_line.hpp"

namespace zq::test {

ServeProcess::ServeProcess(const std::vector<std::string> &args, int seconds) {
  errorFile_ =
      std::filesystem::temp_directory_path() / ("zqhost-serve-" + std::to_string(getpid()) + "-" +
                                                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".err");
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> argv = {ZQ_ZQHOST, "serve"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Everything the child needs is made before the fork: after it, only plain system calls.
  std::vector<char *> raw;
  // These pointers refer to the strings inside argv, so argv must not change or go away before
  // execv.
  for (auto &a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const std::string errorPath = errorFile_.string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    close(out[0]);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // With the parent's write end open, read would never report end of file after the child died
  // early, and the loop would run to the deadline.
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string line;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // The 100 ms limit returns control to the deadline check even when the child stays silent.
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1) break;
    if (c == '\n') {
      url_ = line;
      break;
    }
    line += c;
  }
  close(out[0]);
  const auto colon = url_.rfind(':');
  // The last colon is used and atoi stops at the first non-digit: ":8123/?token=ab" gives 8123.
  if (colon != std::string::npos) port_ = std::atoi(url_.c_str() + colon + 1);
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) stop(SIGKILL);
  std::error_code ec;
  std::filesystem::remove(errorFile_, ec);
}

std::string ServeProcess::token() const {
  const auto at = url_.find("token=");
  return at == std::string::npos ? std::string() : url_.substr(at + 6);
}

int ServeProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the pid may be reused by the system; clearing it keeps a later stop() or the
      // destructor from signalling a stranger.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

std::string ServeProcess::errors() const { return readFile(errorFile_); }

}  // namespace zq::test
