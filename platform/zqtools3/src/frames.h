// The failure path of the recovery frames, for the heap.
#ifndef ZQTOOLS3_FRAMES_H
#define ZQTOOLS3_FRAMES_H

namespace zqt::detail {

// Runs the innermost frame's armed actions and returns to it; with no frame open it
// reports the fatal misuse and aborts. call names the failing toolkit function.
[[noreturn]] void FailToInnermostFrame(const char *call);

} // namespace zqt::detail

#endif
