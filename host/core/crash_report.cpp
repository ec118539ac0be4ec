#include "zqhost/crash_report.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace zq {

namespace {

// Fixed-size texts, so that the handler reads plain memory and allocates nothing.
struct CallNote {
  char module[512];
  char server[128];
  char className[64];
  char callback[32];
  std::int32_t frame;
};

constexpr int kDeepest = 8;
CallNote notes[kDeepest];
// How many notes are complete; raised only after a note is written, so the handler never
// reads one half-made.
std::atomic<int> depth{0};

char addedLine[1100];
std::atomic<bool> lineAdded{false};

void copyInto(char *to, std::size_t size, std::string_view from) {
  const std::size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Async-signal-safe pieces of the message: plain copies and write(2).
struct Line {
  char text[1024];
  std::size_t used = 0;
  void add(const char *s) {
    while (*s && used + 1 < sizeof text) text[used++] = *s++;
  }
  void add(std::int64_t n) {
    char digits[24];
    int k = 0;
    const bool negative = n < 0;
    std::uint64_t u = negative ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (negative) add("-");
    while (k) {
      const char c[2] = {digits[--k], '\0'};
      add(c);
    }
  }
};

const char *signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "a signal";
}

extern "C" void onCrash(int signal) {
  Line line;
  const int d = depth.load();
  if (d > 0 && d <= kDeepest) {
    const CallNote &n = notes[d - 1];
    line.add("zqhost: ");
    line.add(n.module);
    line.add(" crashed (");
    line.add(signalName(signal));
    line.add(") in ");
    line.add(n.server);
    line.add(" (");
    line.add(n.className);
    line.add("), in its ");
    line.add(n.callback);
    line.add(" callback");
    if (n.frame >= 0) {
      line.add(", at frame ");
      line.add(static_cast<std::int64_t>(n.frame));
    }
    line.add("\n");
  } else {
    line.add("zqhost: crashed (");
    line.add(signalName(signal));
    line.add(") while no module call was running\n");
  }
  if (lineAdded.load(std::memory_order_acquire)) {
    line.add(addedLine);
    line.add("\n");
  }
  for (std::size_t done = 0; done < line.used;) {
    const ssize_t n = ::write(STDERR_FILENO, line.text + done, line.used - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Ends by the same signal, as it would have without this handler (SA_RESETHAND put the
  // default back): raised again, it is taken when the handler returns.
  ::raise(signal);
}

}  // namespace

ModuleCall::ModuleCall(std::string_view module, std::string_view server, std::string_view className,
                       std::string_view callback, std::int32_t frame) {
  const int d = depth.load(std::memory_order_relaxed);
  if (d < kDeepest) {
    CallNote &n = notes[d];
    copyInto(n.module, sizeof n.module, module);
    copyInto(n.server, sizeof n.server, server);
    copyInto(n.className, sizeof n.className, className);
    copyInto(n.callback, sizeof n.callback, callback);
    n.frame = frame;
  }
  depth.store(d + 1, std::memory_order_release);
}

ModuleCall::~ModuleCall() { depth.fetch_sub(1, std::memory_order_release); }

void addToCrashReport(std::string_view text) {
  if (lineAdded.load()) return;
  copyInto(addedLine, sizeof addedLine, text);
  lineAdded.store(true, std::memory_order_release);
}

void reportModuleCrashes() {
  // A module that overflows the stack still gets its report: the handler has a stack of
  // its own.
  static char handlerStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace zq
