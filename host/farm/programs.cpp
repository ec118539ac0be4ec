/*
 * Starts a program from an argument vector, collects what it writes and reports how it ended; it
 * also turns an argument vector into shell text. runProgram makes two pipes, spawns the child on
 * their write ends, closes its own copies, drains both and only then waits for the child.
 * shellWord quotes one word, and commandLine joins such words with spaces.
 */
#include "programs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace zq::farm {

namespace {

class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the child, which gets only the copies made by
    // adddup2. After a failure both stay -1 and ok() is false.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void closeRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void closeWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions &) = delete;
  SpawnActions &operator=(const SpawnActions &) = delete;
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both pipes to their ends, whichever the program writes first.
void drain(Pipe &out, Pipe &err, ProgramResult &r) {
  std::array<pollfd, 2> fds{pollfd{out.read(), POLLIN, 0}, pollfd{err.read(), POLLIN, 0}};
  std::array<std::string *, 2> into{&r.out, &r.err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll skips a negative descriptor, so a finished pipe can stay in the array. A hang-up
      // without data also sets revents; the read then gives 0, which marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string> &argv) {
  ProgramResult r;
  Pipe out, err;
  if (!out.ok() || !err.ok()) {
    r.why = std::string("cannot make a pipe (") + std::strerror(errno) + ")";
    return r;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err.write(), 2);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  // While the parent still holds a write end, read never reports the end of the pipe and drain
  // would not return.
  out.closeWrite();
  err.closeWrite();
  if (error != 0) {
    r.why = error == ENOENT ? "not found on PATH" : std::strerror(error);
    return r;
  }
  r.started = true;
  drain(out, err, r);
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A child killed by a signal gives -1, as does a failed wait.
  r.exit = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shellWord(const std::string &text) {
  // An empty text has to be quoted, or the word would vanish. Inside quotes, each single quote
  // closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                              "_-./=:,+%@") == std::string::npos)
    return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandLine(const std::vector<std::string> &argv) {
  std::string line;
  for (const auto &a : argv) line += (line.empty() ? "" : " ") + shellWord(a);
  return line;
}

}  // namespace zq::farm
