// The toolkit heap: block accounting, misuse of FreeHeap, fault injection.
#include <cstring>
#include <vector>

#include "frame_paths.h"
#include "toolkit_fixture.hpp"

namespace {

// Heap calls made the way modules make them: inside an open frame.
class Heap : public Toolkit {
 protected:
  // Without an open frame each StdAlloc would add an AllocOutsideFrame report and upset the tests
  // that count violations. No setjmp goes with this frame, so a test that makes an allocation fail
  // has to do so inside a frame of its own, as AllocAll does.
  void SetUp() override {
    Toolkit::SetUp();
    CkptBeginBuf();
  }
  // Some tests close the frame themselves or call Reset, and a second CkptEnd would be misuse, so
  // the depth is checked first.
  void TearDown() override {
    if (zqt::FrameDepth() > 0) CkptEnd();
    Toolkit::TearDown();
  }
};

// Fresh memory holds a visible pattern instead of zeros, so code that reads a block before writing
// it shows up. A size of 0 still gives a block of its own, with an address and a serial: that is
// why the third block has serial 3.
TEST_F(Heap, BlocksAreCountedListedAndFilledWithTheFreshPattern) {
  auto *a = static_cast<unsigned char *>(StdAlloc(24));
  void *b = StdAlloc(0);
  void *c = StdAlloc(100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(a[i], 0xA5) << "byte " << i;
  EXPECT_EQ(zqt::LiveBlockCount(), 3u);
  std::vector<zqt::BlockInfo> blocks = zqt::LiveBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  for (const zqt::BlockInfo &info : blocks) {
    if (info.address == a) {
      EXPECT_EQ(info.size, 24u);
      EXPECT_EQ(info.serial, 1u);
    }
    if (info.address == c) {
      EXPECT_EQ(info.serial, 3u);
    }
  }
  FreeHeap(a, 24);
  FreeHeap(b, 0);
  EXPECT_EQ(zqt::LiveBlockCount(), 1u);
  FreeHeap(c, 100);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
  // Counts calls, not live blocks, so freeing does not lower it.
  EXPECT_EQ(zqt::AllocCalls(), 3u);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// The block covers 16 bytes, so offset 15 is inside and offset 16, one past the end, is not. The
// empty block is the exception, as its start counts as inside although it has no bytes.
TEST_F(Heap, PointersAreFoundInsideLiveBlocksOnly) {
  auto *a = static_cast<char *>(StdAlloc(16));
  auto *z = static_cast<char *>(StdAlloc(0));
  EXPECT_TRUE(zqt::IsInsideLiveBlock(a));
  EXPECT_TRUE(zqt::IsInsideLiveBlock(a + 15));
  EXPECT_FALSE(zqt::IsInsideLiveBlock(a + 16));
  EXPECT_TRUE(zqt::IsInsideLiveBlock(z)) << "an empty block holds its start";
  auto found = zqt::BlockContaining(a + 7);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->address, a);
  EXPECT_EQ(found->size, 16u);
  int local = 0;
  EXPECT_FALSE(zqt::IsInsideLiveBlock(&local));
  FreeHeap(a, 16);
  FreeHeap(z, 0);
  EXPECT_FALSE(zqt::IsInsideLiveBlock(a)) << "freed user data is caught";
}

struct FreeMisuse {
  const char *name;
  zqt::Rule rule;
  // Shows whether the wrong call still released the block: 0 when it did, 1 when it was left
  // alone.
  size_t liveAfter;  // of the one block the case allocates
};

void PrintTo(const FreeMisuse &c, std::ostream *os) { *os << c.name; }

class HeapMisuse : public Heap, public ::testing::WithParamInterface<FreeMisuse> {};

// Each misuse must give exactly one report, seen alike by the hook and in the list of violations.
// For the double free this also shows that the first, proper free reports nothing.
TEST_P(HeapMisuse, IsReportedAndNeverCrashes) {
  const FreeMisuse &c = GetParam();
  auto *block = static_cast<char *>(StdAlloc(40));
  std::vector<zqt::Violation> hooked;
  zqt::SetViolationHook([&](const zqt::Violation &v) { hooked.push_back(v); });
  int foreign = 0;
  // The case is picked by the rule it should break, so a new rule in the table needs its own
  // branch here; without one the default fails the test.
  switch (c.rule) {
    case zqt::Rule::HeapSizeMismatch: FreeHeap(block, 41); break;
    case zqt::Rule::HeapDoubleFree:
      FreeHeap(block, 40);
      FreeHeap(block, 40);
      break;
    // The size 32 is what remains of the block from offset 8 (40 - 8), so the range itself lies
    // within the block and only the starting address is wrong.
    case zqt::Rule::HeapInteriorFree: FreeHeap(block + 8, 32); break;
    case zqt::Rule::HeapForeignFree: FreeHeap(&foreign, sizeof foreign); break;
    default: FAIL();
  }
  ASSERT_EQ(zqt::ViolationCount(), 1u);
  zqt::Violation v = zqt::Violations()[0];
  EXPECT_EQ(v.rule, c.rule) << v.message;
  EXPECT_EQ(v.call, "FreeHeap");
  EXPECT_NE(v.message.find("FreeHeap("), std::string::npos) << v.message;
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_EQ(hooked[0].message, v.message);
  EXPECT_EQ(zqt::LiveBlockCount(), c.liveAfter);
  // A block the misuse left alone must still be freeable in the normal way, which shows that its
  // record was not damaged.
  if (c.liveAfter) FreeHeap(block, 40);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
}

// A wrong size is reported but the block is freed all the same, so nothing is left. An interior or
// foreign pointer releases nothing and the block of the case stays live.
INSTANTIATE_TEST_SUITE_P(FreeHeap, HeapMisuse,
                         ::testing::Values(FreeMisuse{"SizeMismatch", zqt::Rule::HeapSizeMismatch, 0},
                                           FreeMisuse{"DoubleFree", zqt::Rule::HeapDoubleFree, 0},
                                           FreeMisuse{"InteriorPointer", zqt::Rule::HeapInteriorFree, 1},
                                           FreeMisuse{"ForeignPointer", zqt::Rule::HeapForeignFree, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The message has to give both the size passed, 20, and the size recorded at allocation, 12, so
// that the reader can find the call that is wrong.
TEST_F(Heap, SizeMismatchNamesBothSizes) {
  void *block = StdAlloc(12);
  FreeHeap(block, 20);
  ASSERT_EQ(zqt::ViolationCount(), 1u);
  const std::string m = zqt::Violations()[0].message;
  EXPECT_NE(m.find("20"), std::string::npos) << m;
  EXPECT_NE(m.find("allocated with size 12"), std::string::npos) << m;
}

// The size is ignored for null: 10 matches no block, yet nothing is reported.
TEST_F(Heap, FreeingNullDoesNothing) {
  FreeHeap(nullptr, 10);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// Closes the frame from SetUp first. The allocation is reported but succeeds, so it must still be
// freed like any other block.
TEST_F(Heap, AllocatingOutsideAFrameIsReportedButServed) {
  CkptEnd();
  void *block = StdAlloc(4);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(Rules(), std::vector<zqt::Rule>{zqt::Rule::AllocOutsideFrame});
  FreeHeap(block, 4);
}

// The call counter starts again from 0 along with the blocks. Reset also drops the frame from
// SetUp, which TearDown allows for.
TEST_F(Heap, ResetFreesWhatIsLeft) {
  StdAlloc(10);
  StdAlloc(20);
  EXPECT_EQ(zqt::LiveBlockCount(), 2u);
  zqt::Reset();
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
  EXPECT_EQ(zqt::AllocCalls(), 0u);
}

// Fault injection, driven by a frame written as a module writes it: which call of a run
// of allocations fails, counted from the moment the fault is set.
struct FaultCase {
  const char *name;
  // True makes every call from n on fail, false only the call numbered n.
  bool onwards;
  std::uint64_t n;
  int32_t result;          // of allocating 5 blocks
  std::uint64_t injected;  // failures injected during that
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// Built on Toolkit, not Heap, because the test opens a frame just for the two early blocks and
// AllocAll brings its own.
class HeapFaults : public Toolkit, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HeapFaults, FailTheChosenCall) {
  const FaultCase &c = GetParam();
  // Two allocations before the fault is set do not count towards n.
  CkptBeginBuf();
  void *early[2] = {StdAlloc(1), StdAlloc(1)};
  CkptEnd();
  if (c.onwards) {
    zqt::FailAllocsFrom(c.n);
  } else {
    zqt::FailNthAlloc(c.n);
  }
  void *blocks[5] = {};
  int attempts = 0;
  EXPECT_EQ(AllocAll(blocks, 5, 16, &attempts), c.result);
  EXPECT_EQ(zqt::InjectedFailures(), c.injected);
  // Two early blocks plus five when the run succeeds. After a failure only the early two remain,
  // as the armed actions freed whatever the run had got.
  EXPECT_EQ(zqt::LiveBlockCount(), c.result ? 7u : 2u);
  // The failing call is counted as well: in the case Third, 2 early calls and 3 of the run make 5.
  // Nothing is retried, so the run stops at call n.
  EXPECT_EQ(zqt::AllocCalls(), 2u + (c.result ? 5u : c.n));
  if (c.result) {
    for (void *b : blocks) FreeHeap(b, 16);
  }
  FreeHeap(early[0], 1);
  FreeHeap(early[1], 1);
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

// The run makes five calls, so a fault at the sixth never strikes and the allocation succeeds.
// FromSecond injects only one failure because the frame gives up at the first one.
INSTANTIATE_TEST_SUITE_P(StdAlloc, HeapFaults,
                         ::testing::Values(FaultCase{"First", false, 1, 0, 1}, FaultCase{"Third", false, 3, 0, 1},
                                           FaultCase{"Fifth", false, 5, 0, 1},
                                           FaultCase{"SixthIsPastTheRun", false, 6, 1, 0},
                                           FaultCase{"FromSecond", true, 2, 0, 1}, FaultCase{"Off", false, 0, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Closes the fixture's frame so that the one inside AllocAll is the only frame open. The three
// injected failures are one from the single fault and two from the lasting one; clearing the
// faults keeps that count.
TEST_F(Heap, NthFailureHappensOnceAndOnwardsKeepsFailing) {
  void *blocks[2] = {};
  int attempts = 0;
  CkptEnd();
  zqt::FailNthAlloc(1);
  EXPECT_EQ(AllocAll(blocks, 2, 8, &attempts), 0);
  EXPECT_EQ(AllocAll(blocks, 2, 8, &attempts), 1) << "the fault is used up";
  FreeHeap(blocks[0], 8);
  FreeHeap(blocks[1], 8);
  zqt::FailAllocsFrom(1);
  EXPECT_EQ(AllocAll(blocks, 2, 8, &attempts), 0);
  EXPECT_EQ(AllocAll(blocks, 2, 8, &attempts), 0);
  zqt::ClearAllocFaults();
  EXPECT_EQ(AllocAll(blocks, 2, 8, &attempts), 1);
  FreeHeap(blocks[0], 8);
  FreeHeap(blocks[1], 8);
  EXPECT_EQ(zqt::InjectedFailures(), 3u);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
}

// Asks for half of what size_t can express, which no allocator can supply. A real shortage must
// take the same way through the frame as an injected one, but without being counted as injected.
TEST_F(Heap, AbsurdSizeFailsAsNoMemory) {
  void *blocks[1] = {};
  int attempts = 0;
  CkptEnd();
  EXPECT_EQ(AllocAll(blocks, 1, static_cast<size_t>(-1) / 2, &attempts), 0);
  EXPECT_EQ(zqt::InjectedFailures(), 0u);
  EXPECT_EQ(zqt::LiveBlockCount(), 0u);
}

}  // namespace
