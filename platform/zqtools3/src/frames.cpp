// Recovery frames: CkptBeginBuf, CkptArm, CkptPropogate, CkptEnd, and the failure path
// that returns to the innermost frame.
//
// The failure path longjmps out of toolkit code, so from the moment a failure is decided
// no object with a destructor may be alive on the toolkit's part of the stack: each step
// that needs one (reports, action lists) runs in a function of its own that has returned
// before the jump.
#include <cstdlib>

#include "frames.h"
#include "state.h"

using namespace zqt;
using namespace zqt::detail;

namespace {

// Runs the frame's actions, newest first, each taken off the frame before it runs, so
// that nothing is left to unwind if an action does not return.
void RunArmedActions(Frame &frame) {
  while (!frame.actions.empty()) {
    ArmedAction action = frame.actions.back();
    frame.actions.pop_back();
    action.fn(action.arg);
  }
}

[[noreturn]] void Fatal(Rule rule, const char *call, const char *what) {
  Report(rule, call, std::string(call) + ": " + what);
  std::abort();
}

} // namespace

namespace zqt::detail {

[[noreturn]] void FailToInnermostFrame(const char *call) {
  ToolkitState &s = State();
  if (s.frames.empty()) {
    Fatal(Rule::FailureNoFrame, call,
          "the allocation failed and no recovery frame is open to catch it");
  }
  Frame *frame = s.frames.back().get();
  RunArmedActions(*frame);
  if (s.frames.empty() || s.frames.back().get() != frame) {
    Fatal(Rule::FrameMisuse, call, "an armed action closed the frame that was catching");
  }
  frame->caught = true;
  ++s.caughtFailures;
  std::longjmp(frame->buffer, 1);
}

} // namespace zqt::detail

extern "C" {

jmp_buf *CkptBeginBuf(void) {
  ToolkitState &s = State();
  s.frames.push_back(std::make_unique<Frame>());
  return &s.frames.back()->buffer;
}

void CkptArm(CkptAction fn, void *arg, int32_t flags) {
  (void)flags;
  ToolkitState &s = State();
  if (s.frames.empty()) {
    Report(Rule::FrameMisuse, "CkptArm", "CkptArm: no recovery frame is open; nothing armed");
    return;
  }
  if (!fn) {
    Report(Rule::BadArgument, "CkptArm", "CkptArm: null action; nothing armed");
    return;
  }
  s.frames.back()->actions.push_back({fn, arg});
}

int32_t CkptPropogate(void) {
  ToolkitState &s = State();
  ++s.propagateCalls;
  if (s.frames.empty() || !s.frames.back()->caught) {
    Report(Rule::FrameMisuse, "CkptPropogate",
           "CkptPropogate: the innermost frame has caught no failure");
    return 0;
  }
  int32_t answer = s.propagateAnswer;
  if (!s.propagateQueue.empty()) {
    answer = s.propagateQueue.front();
    s.propagateQueue.pop_front();
  }
  if (answer == 0) {
    s.frames.pop_back();
  } else {
    s.frames.back()->caught = false;
  }
  return answer;
}

void CkptEnd(void) {
  ToolkitState &s = State();
  if (s.frames.empty()) {
    Report(Rule::FrameMisuse, "CkptEnd", "CkptEnd: no recovery frame is open");
    return;
  }
  s.frames.pop_back();
}

} // extern "C"

namespace zqt {

int FrameDepth() { return static_cast<int>(State().frames.size()); }

int ArmedActionCount() {
  ToolkitState &s = State();
  return s.frames.empty() ? 0 : static_cast<int>(s.frames.back()->actions.size());
}

void SetPropagateAnswer(int32_t answer) { State().propagateAnswer = answer; }

void QueuePropagateAnswers(std::vector<int32_t> answers) {
  for (int32_t a : answers) State().propagateQueue.push_back(a);
}

std::uint64_t PropagateCalls() { return State().propagateCalls; }

std::uint64_t CaughtFailures() { return State().caughtFailures; }

} // namespace zqt
