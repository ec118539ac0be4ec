// zqhost serve started as a person starts it: a child process whose first line of
// standard output is the page's URL; stopped with a signal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zq::test {

class ServeProcess {
 public:
  // Starts `zqhost serve ARGS...` and reads its URL line; the URL is empty when none came
  // within the time given (the process's standard error is then in `errors()`).
  explicit ServeProcess(const std::vector<std::string> &args, int seconds = 30);
  ~ServeProcess();
  ServeProcess(const ServeProcess &) = delete;
  ServeProcess &operator=(const ServeProcess &) = delete;

  const std::string &url() const { return url_; }
  int port() const { return port_; }
  std::string token() const;
  // Sends the signal and waits: the exit code, or -1 when it did not exit normally or
  // within 20 seconds (it is killed then).
  int stop(int signal);
  // What the process wrote to standard error so far.
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  std::string url_;
  int port_ = 0;
  std::filesystem::path errorFile_;
};

}  // namespace zq::test
