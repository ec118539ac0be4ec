// What the host was asking a module to do, kept where a crash can read it: a module that
// crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) is named on standard error with its
// server, class, the callback that was running and the frame, by a signal handler that
// only writes, and the process then ends by the same signal.
#pragma once

#include <cstdint>
#include <string_view>

namespace zq {

// Marks a module call for as long as it lives; calls may nest (a module calling back into
// the host that calls another module). Set and cleared on the host's thread only, which
// every module call but displacement's worker threads runs on; a worker runs inside the
// call its host thread marked.
class ModuleCall {
 public:
  // `frame` < 0: outside the frame loop (loading, saving, closing).
  ModuleCall(std::string_view module, std::string_view server, std::string_view className, std::string_view callback,
             std::int32_t frame);
  ~ModuleCall();
  ModuleCall(const ModuleCall &) = delete;
  ModuleCall &operator=(const ModuleCall &) = delete;
};

// A line the crash report adds after its own (serve: where the scene with its edits is
// kept); set once, from then on for every crash.
void addToCrashReport(std::string_view line);

// Installs the crash handlers for this process (the command's run, save, panel and serve; never
// the validator, whose checks run in children that report their own crashes).
void reportModuleCrashes();

}  // namespace zq
