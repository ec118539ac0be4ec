// The toolkit state, misuse reports, handle checks and Reset.
#include "state.h"

#include <cstdio>
#include <utility>

namespace zqt::detail {

ToolkitState &State() {
  // Made at first use and never destroyed: modules may call the toolkit from their own
  // teardown, after static destructors would have run.
  static ToolkitState *state = new ToolkitState;
  return *state;
}

// The cast matches the %llx format on every platform; 255 gives "0xff".
std::string Hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The violation is stored before the hook runs, so a hook that calls Violations() finds it there.
void Report(Rule rule, const char *call, std::string message) {
  ToolkitState &s = State();
  s.violations.push_back(Violation{rule, call, std::move(message)});
  const Violation &v = s.violations.back();
  if (s.violationEcho) {
    std::fprintf(stderr, "zqtools3: %s [%s]\n", v.message.c_str(), RuleId(v.rule));
  }
  if (s.hook) {
    // A copy, so that a hook that records reports (or resets) cannot pull the report out
    // from under itself.
    Violation copy = v;
    // The hook is copied as well, because it may call SetViolationHook or Reset and so destroy the
    // stored function while it is running.
    ViolationHook hook = s.hook;
    hook(copy);
  }
}

namespace {

const char *KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::Window: return "window";
    case HandleKind::Pane: return "pane";
    case HandleKind::Comp: return "component";
    case HandleKind::Display: return "display";
  }
  return "handle";
}

// Turns a failed lookup into one report, with the rule that fits the reason. Live reports nothing.
void ReportLookup(Lookup result, const char *call, HandleKind kind, std::uint32_t raw) {
  std::string what = std::string(call) + ": " + KindName(kind) + " " + Hex(raw);
  switch (result) {
    case Lookup::Live: return;
    case Lookup::Null:
      // A null handle has no value worth printing, so its message leaves out the hex number.
      Report(Rule::NullHandle, call, std::string(call) + ": null " + KindName(kind));
      return;
    case Lookup::Stale: Report(Rule::StaleHandle, call, what + " was destroyed"); return;
    case Lookup::Unknown: Report(Rule::UnknownHandle, call, what + " was never given out"); return;
    case Lookup::WrongKind:
      Report(Rule::WrongHandleKind, call, what + " is a handle of another kind");
      return;
  }
}

template <class T>
T *Resolve(HandleTable<T> &table, const char *call, HandleKind kind, std::uint32_t raw) {
  // The path shared by the four functions below: log the call, check the handle, then report or
  // return the entry. A null result has already been reported, so callers need only stop.
  ToolkitState &s = State();
  // Logged before the check, so calls with bad handles appear in the log too.
  if (s.callLogOn) s.calls.push_back(Call{call, AsHandle<const void *>(raw)});
  Lookup result = table.CheckAs(raw, kind);
  if (result != Lookup::Live) {
    ReportLookup(result, call, kind, raw);
    return nullptr;
  }
  return table.FindAs(raw, kind);
}

} // namespace

Window *WindowFor(const char *call, ZqWindowID handle) {
  return Resolve(State().windows, call, HandleKind::Window, Raw(handle));
}

Pane *PaneFor(const char *call, ZqPaneID handle) {
  return Resolve(State().panes, call, HandleKind::Pane, Raw(handle));
}

Comp *CompFor(const char *call, ZqCompID handle) {
  return Resolve(State().comps, call, HandleKind::Comp, Raw(handle));
}

Window *WindowForDisplay(const char *call, ZqDisplayID handle) {
  // Looks in the window table under the Display kind, since a display handle shares its window's
  // index and generation. The result is the window itself.
  return Resolve(State().windows, call, HandleKind::Display, Raw(handle));
}

} // namespace zqt::detail

namespace zqt {

using namespace detail;

// Report prints this name in brackets after the message it echoes.
const char *RuleId(Rule rule) {
  switch (rule) {
    case Rule::NullHandle: return "null-handle";
    case Rule::StaleHandle: return "stale-handle";
    case Rule::UnknownHandle: return "unknown-handle";
    case Rule::WrongHandleKind: return "wrong-handle-kind";
    case Rule::BadArgument: return "bad-argument";
    case Rule::HeapSizeMismatch: return "heap-size-mismatch";
    case Rule::HeapDoubleFree: return "heap-double-free";
    case Rule::HeapInteriorFree: return "heap-interior-free";
    case Rule::HeapForeignFree: return "heap-foreign-free";
    case Rule::AllocOutsideFrame: return "alloc-outside-frame";
    case Rule::FailureNoFrame: return "failure-without-frame";
    case Rule::FrameMisuse: return "frame-misuse";
  }
  return "unknown-rule";
}

// Returns a copy, so new reports or a clear do not disturb a caller going through the list.
std::vector<Violation> Violations() { return State().violations; }

std::size_t ViolationCount() { return State().violations.size(); }

std::size_t ViolationCount(Rule rule) {
  std::size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const Violation &v : State().violations) n += v.rule == rule;
  return n;
}

void ClearViolations() { State().violations.clear(); }

// An empty function turns the hook off, as Report tests it before calling.
void SetViolationHook(ViolationHook hook) { State().hook = std::move(hook); }

void SetViolationEcho(bool on) { State().violationEcho = on; }

// Puts the model, heap records, images, logs and reports back to empty. The two echo switches,
// violationEcho and debugEcho, are not touched and keep their setting across tests.
void Reset() {
  ToolkitState &s = State();
  s.comps.Clear();
  s.panes.Clear();
  s.windows.Clear();
  s.frames.clear();
  s.propagateAnswer = 0;
  s.propagateQueue.clear();
  s.propagateCalls = 0;
  s.caughtFailures = 0;
  ResetHeap();
  s.images.clear();
  s.debugLog.clear();
  // Cleared after the steps above, so a report made during one of them would not remain in the
  // list.
  s.violations.clear();
  s.hook = nullptr;
  s.callLogOn = false;
  s.calls.clear();
}

// Switching the log off stops recording but keeps the calls already logged; ClearCalls or Reset
// removes them.
void SetCallLog(bool on) { State().callLogOn = on; }
std::vector<Call> Calls() { return State().calls; }
void ClearCalls() { State().calls.clear(); }

} // namespace zqt
