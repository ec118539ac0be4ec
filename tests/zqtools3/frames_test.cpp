// Recovery frames: nesting, the innermost frame catching, armed actions, the two
// answers of CkptPropogate, and misuse.
#include <vector>

#include "frame_paths.h"
#include "toolkit_fixture.hpp"

namespace {

using Frames = Toolkit;

// Copies only the filled part of the log, so vectors can be compared whole and an extra mark fails
// the test.
std::vector<int> Events(const PathLog &log) { return {log.events, log.events + log.count}; }

TEST_F(Frames, BodyWithoutFailureEndsEveryFrameAndRunsNoAction) {
  PathLog log{};
  EXPECT_EQ(NestedAlloc(&log, 3, 2, 16), 0);
  // Only the CkptEnd marks, innermost first: no armed action ran.
  EXPECT_EQ(Events(log), (std::vector<int>{PATH_ENDED(3), PATH_ENDED(2), PATH_ENDED(1)}));
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// The result 3 is the depth that gave up, passed outwards through the two frames that ended
// normally. The outer frames never learn of the failure, which is why there is only one
// CkptPropogate call.
TEST_F(Frames, InnermostFrameCatchesAndRunsOnlyItsActionsNewestFirst) {
  zqt::FailNthAlloc(1);
  PathLog log{};
  EXPECT_EQ(NestedAlloc(&log, 3, 3, 16), 3);
  // Frame 3 runs its actions 3, 2, 1 and gives up; frames 2 and 1 end normally and their
  // actions (21, 11) never run.
  EXPECT_EQ(Events(log), (std::vector<int>{3, 2, 1, PATH_CAUGHT(3), PATH_GAVE_UP(3), PATH_ENDED(2), PATH_ENDED(1)}));
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(zqt::CaughtFailures(), 1u);
  EXPECT_EQ(zqt::PropagateCalls(), 1u);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// No actions are armed in the innermost frame, so the log gets 2 marks from frame 40 and 39 end
// marks from the others: 41 in all, which fits its 64 places.
TEST_F(Frames, NestsDeeply) {
  zqt::FailNthAlloc(1);
  PathLog log{};
  EXPECT_EQ(NestedAlloc(&log, 40, 0, 8), 40);
  EXPECT_EQ(log.events[0], PATH_CAUGHT(40));
  EXPECT_EQ(log.events[log.count - 1], PATH_ENDED(1));
  EXPECT_EQ(zqt::FrameDepth(), 0);
}

// The result is 0 although the allocation failed, because the frame recovered. If a non-zero
// answer closed the frame, the CkptEnd after it would close frame 1 instead and the one after that
// would count as misuse.
TEST_F(Frames, NonZeroAnswerKeepsTheFrameOpenUntilCkptEnd) {
  zqt::SetPropagateAnswer(1);
  zqt::FailNthAlloc(1);
  PathLog log{};
  EXPECT_EQ(NestedAlloc(&log, 2, 1, 8), 0);
  EXPECT_EQ(Events(log), (std::vector<int>{1, PATH_CAUGHT(2), PATH_RETRIED(2), PATH_ENDED(2), PATH_ENDED(1)}));
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

TEST_F(Frames, RetriedBodyRunsAgainAndSucceeds) {
  // The third allocation fails once; the armed actions free the two blocks of the failed
  // attempt, and the second attempt gets all four.
  zqt::QueuePropagateAnswers({1});
  // The fault is used up by the third call, so the second attempt's four allocations, calls 4 to
  // 7, all succeed.
  zqt::FailNthAlloc(3);
  void *blocks[4] = {};
  int attempts = 0;
  EXPECT_EQ(AllocAll(blocks, 4, 32, &attempts), 1);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(zqt::LiveBlockCount(), 4u);
  for (void *b : blocks) FreeHeap(b, 32);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// The two queued answers serve the first two failures. The third failure finds the queue empty and
// gets the standing answer, which here gives up, so the body has run three times.
TEST_F(Frames, QueuedAnswersComeBeforeTheStandingOne) {
  // Retry twice, then give up: every attempt fails from the second allocation on.
  zqt::QueuePropagateAnswers({1, 1});
  zqt::FailAllocsFrom(2);
  void *blocks[3] = {};
  int attempts = 0;
  EXPECT_EQ(AllocAll(blocks, 3, 8, &attempts), 0);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(zqt::PropagateCalls(), 3u);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u) << "the armed actions freed each attempt's blocks";
  EXPECT_EQ(zqt::FrameDepth(), 0);
}

// No setjmp follows these CkptBeginBuf calls, which is all right only because nothing in the test
// can fail. Three actions are armed in total but the count says 2, then 1: it covers the innermost
// frame alone.
TEST_F(Frames, CkptEndRunsNothingAndClosesOnlyTheInnermostFrame) {
  int runs = 0;
  auto count = [](void *arg) { ++*static_cast<int *>(arg); };
  CkptBeginBuf();
  CkptArm(count, &runs, 0);
  CkptBeginBuf();
  CkptArm(count, &runs, 0);
  CkptArm(count, &runs, 0);
  EXPECT_EQ(zqt::FrameDepth(), 2);
  EXPECT_EQ(zqt::ArmedActionCount(), 2);
  CkptEnd();
  EXPECT_EQ(zqt::FrameDepth(), 1);
  EXPECT_EQ(zqt::ArmedActionCount(), 1);
  CkptEnd();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// With a shared buffer, setjmp in the inner frame would overwrite the point to which the outer one
// must return.
TEST_F(Frames, EachFrameGivesItsOwnBuffer) {
  jmp_buf *outer = CkptBeginBuf();
  jmp_buf *inner = CkptBeginBuf();
  EXPECT_NE(outer, inner);
  CkptEnd();
  CkptEnd();
}

// The reports come in call order: arming, ending and propagating with no frame open, propagating
// in a frame that caught nothing, and arming a null action. Only the last is a bad argument; the
// others break the frame rules.
TEST_F(Frames, MisuseIsReportedAndChangesNothing) {
  int runs = 0;
  CkptArm([](void *arg) { ++*static_cast<int *>(arg); }, &runs, 0);
  CkptEnd();
  EXPECT_EQ(CkptPropogate(), 0);
  CkptBeginBuf();
  EXPECT_EQ(CkptPropogate(), 0) << "nothing was caught";
  EXPECT_EQ(zqt::FrameDepth(), 1) << "an unanswerable CkptPropogate closes nothing";
  CkptArm(nullptr, nullptr, 0);
  CkptEnd();
  EXPECT_EQ(Rules(), (std::vector<zqt::Rule>{zqt::Rule::FrameMisuse, zqt::Rule::FrameMisuse, zqt::Rule::FrameMisuse,
                                             zqt::Rule::FrameMisuse, zqt::Rule::BadArgument}));
  EXPECT_EQ(zqt::Violations()[0].call, "CkptArm");
  EXPECT_EQ(runs, 0);
}

// Reset differs from a failure here: the actions are forgotten, not run, so they cannot touch
// objects of a finished test.
TEST_F(Frames, ResetDropsOpenFramesWithoutRunningActions) {
  int runs = 0;
  CkptBeginBuf();
  CkptArm([](void *arg) { ++*static_cast<int *>(arg); }, &runs, 0);
  zqt::Reset();
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(runs, 0);
}

struct WidgetFault {
  const char *name;
  // Which widget allocation fails, counted from 1; 0 injects no fault.
  std::uint64_t n;
  bool made;
};

void PrintTo(const WidgetFault &c, std::ostream *os) { *os << c.name; }

class WidgetFaults : public Toolkit, public ::testing::WithParamInterface<WidgetFault> {};

// The two failing cases leave no window for different reasons. With n = 1 the creation itself
// fails before anything is armed; with n = 2 the window exists and the armed action destroys it.
TEST_P(WidgetFaults, FailedWidgetCallReturnsToTheFrameAndItsActionsClearUp) {
  zqt::FailNthWidgetAlloc(GetParam().n);
  ZqWindowID window = MakeTitledWindow("Shapeset Mixer  v 1.28");
  EXPECT_EQ(window != nullptr, GetParam().made);
  EXPECT_EQ(zqt::LiveWindows().size(), GetParam().made ? 1u : 0u) << "the armed WObjDestroy took the half-made window";
  EXPECT_EQ(zqt::FrameDepth(), 0);
  EXPECT_EQ(zqt::InjectedWidgetFailures(), GetParam().made ? 0u : 1u);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
  if (window) {
    EXPECT_EQ(zqt::InspectWindow(window)->title, "Shapeset Mixer  v 1.28");
  }
}

// MakeTitledWindow makes two counted widget allocations, one for the window and one for its title,
// so a fault at 3 is never reached.
INSTANTIATE_TEST_SUITE_P(MakeTitledWindow, WidgetFaults,
                         ::testing::Values(WidgetFault{"Create", 1, false}, WidgetFault{"Title", 2, false},
                                           WidgetFault{"PastTheEnd", 3, true}, WidgetFault{"Off", 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The two kinds of fault count separately: the fault set for the first StdAlloc call stays unused
// while the window is made.
TEST_F(Frames, WidgetFaultsDoNotCountAsStdAllocCalls) {
  zqt::FailNthAlloc(1);
  ZqWindowID window = MakeTitledWindow("x");
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(zqt::AllocCalls(), 0u);
  EXPECT_EQ(zqt::WidgetAllocCalls(), 2u);
}

using FramesDeathTest = Toolkit;

// EXPECT_DEATH matches what the dying process writes to stderr, so the echo is switched on before
// the failure. The statement runs in a child process, and the settings made in it do not reach the
// other tests.
TEST_F(FramesDeathTest, FailureWithNoFrameOpenIsFatalAndSaysWhy) {
  EXPECT_DEATH(
      {
        zqt::SetViolationEcho(true);
        zqt::FailNthAlloc(1);
        StdAlloc(8);
      },
      "no recovery frame is open to catch it");
}

}  // namespace
