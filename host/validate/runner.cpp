/*
 * Runs the selected rules against one module and turns what happens, a crash or a hang included,
 * into a result per rule. Unless the options ask for the same process, each check runs in a forked
 * child that sends its encoded result through a pipe. The parent reads to the end of the pipe or
 * the deadline, reaps the child and only then judges the message together with the exit status.
 */
#include "zqvalidate/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <regex>

namespace zq::validate {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a std::exception from leaving the check: it becomes a Fail carrying its text, in the child
// as well as in process.
CheckResult guarded(const Rule &rule, const CheckContext &context) {
  try {
    return rule.check(context);
  } catch (const std::exception &e) {
    return CheckResult::fail(std::string("the host stopped the check: ") + e.what());
  }
}

// What the child says: one outcome byte, then the detail.
std::string encode(const CheckResult &r) {
  // Nothing but the end of the pipe ends the detail, so it needs no length or escaping: outcome
  // value 1 with detail "abc" goes out as "1abc".
  return std::string(1, static_cast<char>('0' + static_cast<int>(r.outcome))) + r.detail;
}

std::optional<CheckResult> decode(const std::string &message) {
  if (message.empty()) return std::nullopt;
  const int o = message[0] - '0';
  // Crash is taken as the highest outcome; one placed after it in the enum would be rejected here
  // and reported as a crash.
  if (o < 0 || o > static_cast<int>(Outcome::Crash)) return std::nullopt;
  return CheckResult{static_cast<Outcome>(o), message.substr(1)};
}

void writeAll(int fd, const std::string &data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The last non-empty line the child wrote to its standard error (a sanitizer's summary,
// an abort message), to say more about a crash.
std::string lastLine(FILE *log) {
  if (!log) return {};
  std::fflush(log);
  // The child wrote through a duplicate of this descriptor, which shares its file position, so
  // reading must go back to the start.
  std::rewind(log);
  std::string text, line, last;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, log)) text.append(buf, n);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    // Lines of only blanks and equals signs are passed over: "boom\n=====\n" gives "boom".
    if (line.find_first_not_of(" \t\r=") != std::string::npos) last = line;
    start = end + 1;
  }
  if (last.size() > 200) last = last.substr(0, 200) + "...";
  return last;
}

std::string signalText(int sig) {
  const char *name = strsignal(sig);
  return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
}

// Reads what the child writes until it closes its end; false when the deadline came first.
bool readUntilClosed(int fd, Clock::time_point deadline, std::string &message) {
  for (;;) {
    // Worked out anew each round, so interrupted waits and partial messages do not stretch the
    // limit. A silent child with 2500 ms is waited for in steps of about 1000, 1000 and 500 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // the child closed its end: it is done or dead
    message.append(buf, static_cast<std::size_t>(n));
  }
}

CheckResult isolated(const Rule &rule, const CheckContext &context, std::chrono::milliseconds limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return CheckResult::fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  FILE *log = std::tmpfile();
  // Flushed before the fork, or the child would inherit a copy of the text still buffered.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    if (log) std::fclose(log);
    return CheckResult::fail(std::string("cannot start a child process: ") + std::strerror(errno));
  }
  if (pid == 0) {
    close(fds[0]);
    // The module's own prints would mix with the table; its standard error is kept to
    // explain a crash.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
    if (log) dup2(fileno(log), STDERR_FILENO);
    writeAll(fds[1], encode(guarded(rule, context)));
    close(fds[1]);
    _exit(0);  // no exit handlers: the parent's state is not the child's to tear down
  }
  // While the parent held this write end open, the read could not see the pipe close, even after
  // the child had gone.
  close(fds[1]);
  std::string message;
  const bool timedOut = !readUntilClosed(fds[0], Clock::now() + limit, message);
  close(fds[0]);
  // Must come before the wait, which would otherwise block on a child that is still stuck.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string why = lastLine(log);
  if (log) std::fclose(log);
  // Tested ahead of the signal, or the SIGKILL sent above would be reported as the check's own
  // crash.
  if (timedOut) {
    const double s = std::chrono::duration<double>(limit).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "timed out after %g s", s);
    return {Outcome::Crash, buf};
  }
  if (WIFSIGNALED(status)) return {Outcome::Crash, signalText(WTERMSIG(status)) + (why.empty() ? "" : ": " + why)};
  // A report counts only with exit code 0. A module calling exit(3) inside a check leaves no
  // message and is reported as a crash with code 3.
  if (auto r = decode(message); r && WIFEXITED(status) && WEXITSTATUS(status) == 0) return *r;
  return {Outcome::Crash, "the check exited with code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                              " before reporting" + (why.empty() ? "" : ": " + why)};
}

}  // namespace

std::vector<const Rule *> selectRules(const std::string &include, const std::string &exclude) {
  const std::regex in(include.empty() ? "." : include), out(exclude.empty() ? "$^" : exclude);
  std::vector<const Rule *> selected;
  for (const Rule &r : rules()) {
    const std::string id(r.id);
    if (std::regex_search(id, in) && (exclude.empty() || !std::regex_search(id, out))) selected.push_back(&r);
  }
  return selected;
}

CheckResult runCheck(const Rule &rule, const CheckContext &context, const RunOptions &options) {
  // In process there is no time limit, and a crash takes the validator down with it.
  if (options.inProcess) return guarded(rule, context);
  return isolated(rule, context, options.timeLimit);
}

ModuleReport validateModule(const std::filesystem::path &module, const std::vector<const Rule *> &selected,
                            const RunOptions &options, const std::function<void(const RuleResult &)> &each) {
  ModuleReport report;
  report.module = module;
  CheckContext context;
  context.module = std::filesystem::absolute(module);
  context.seed = options.seed;
  for (const Rule *rule : selected) {
    const auto start = Clock::now();
    RuleResult r{rule, runCheck(*rule, context, options), 0};
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Called before the result is moved into the report, so the callback still sees it whole.
    if (each) each(r);
    report.results.push_back(std::move(r));
  }
  return report;
}

bool failed(const std::vector<ModuleReport> &reports) {
  for (const auto &m : reports)
    for (const auto &r : m.results)
      if (r.result.outcome == Outcome::Fail || r.result.outcome == Outcome::Crash) return true;
  return false;
}

}  // namespace zq::validate
