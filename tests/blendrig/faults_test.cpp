// Every toolkit allocation of a first build, a rebuild and a copy failing in turn: no
// crash, nothing left behind, and after a failed rebuild the old catalogue still in use.
#include "mixer_fixture.hpp"

namespace blendrig::test {
namespace {

using zq::ItemChangeList;

// The tests all use one pattern. They count the allocations of a piece of work, repeat it with
// allocation n failing for each n, and compare live blocks, open frames and host objects with the
// state from before.
class MixerFaults : public MixerTest {
 protected:
  // Each morph pushes along its own axis, so a displaced point shows which of the three
  // contributed.
  ZqItemID face() {
    return addObject("Face", makeMesh(2, {everywhere("Blink", 2, {1, 0, 0}), everywhere("Mouth.Open", 2, {0, 1, 0}),
                                          everywhere("Smile", 2, {0, 0, 1})}));
  }
  // StdAlloc calls a piece of work makes when nothing fails.
  template <class Fn>
  std::uint64_t allocsOf(Fn &&work) {
    // Only the difference counts, so allocations made earlier in the test do not matter.
    const std::uint64_t before = zqt::AllocCalls();
    work();
    return zqt::AllocCalls() - before;
  }
};

TEST_F(MixerFaults, EveryAllocationOfAFirstBuildFailingInTurn) {
  ZqItemID object = face();
  const std::uint64_t allocs = allocsOf([&] { destroy(create(object)); });
  // One array plus one entry for each of the three morphs gives 4. The retry and copy tests below
  // loop to a literal 4, which rests on this count.
  ASSERT_EQ(allocs, 4u) << "the array and three entries";
  for (std::uint64_t n = 1; n <= allocs; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    zqt::FailNthAlloc(n);
    EXPECT_EQ(create(object), nullptr);
    zqt::ClearAllocFaults();
    EXPECT_STREQ(errorText, "There are no MORF type VMAPs in object Face");
    // The counter runs on across passes, so n after pass n means that each pass had exactly one
    // injected failure.
    EXPECT_EQ(zqt::InjectedFailures(), n);
    EXPECT_EQ(zqt::LiveBlockCount(), 0u);
    EXPECT_EQ(zqt::FrameDepth(), 0) << "every frame closed";
    EXPECT_TRUE(host.accounting().liveObjects().empty()) << "no envelope or group left";
  }
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(MixerFaults, ARetriedAllocationBuildsNormally) {
  ZqItemID object = face();
  for (std::uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    zqt::QueuePropagateAnswers({1});  // the frame that catches runs its body again
    // Only one failure is armed, so the second run of the body gets its memory and create
    // succeeds.
    zqt::FailNthAlloc(n);
    MixerInstance *mixer = create(object);
    zqt::ClearAllocFaults();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->morphCount, 3);
    // Envelopes left over from the abandoned first run would make this more than three.
    EXPECT_EQ(envelopes().envelopes().size(), 3u);
    destroy(mixer);
    EXPECT_EQ(zqt::LiveBlockCount(), 0u);
    EXPECT_EQ(zqt::FrameDepth(), 0);
  }
}

TEST_F(MixerFaults, EveryAllocationOfARebuildFailingInTurn) {
  ZqItemID object = face();
  // How many a rebuild after a rename makes.
  std::uint64_t allocs = 0;
  {
    MixerInstance *probe = create(object);
    meshes().renameMap(object, zq::kMorfType, "Smile", "Grin");
    // The rename stays outside the measured work, so only the rebuild's own allocations are
    // counted.
    allocs = allocsOf([&] { changeIDs(probe, ItemChangeList().changed(object)); });
    destroy(probe);
    meshes().renameMap(object, zq::kMorfType, "Grin", "Smile");
  }
  ASSERT_EQ(allocs, 4u);
  for (std::uint64_t n = 1; n <= allocs; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    MixerInstance *mixer = create(object);
    ASSERT_NE(mixer, nullptr);
    // A weight of 1.0 on Smile makes a wrongly applied map visible in the displacement check
    // below.
    envelopes().userSetKey(entry(mixer, "Smile")->envelope, 0.0, 1.0);
    newTime(mixer, 0.0);
    MorphEntry **before = mixer->entries;
    const auto envs = envelopes().envelopes();
    const std::size_t blocks = zqt::LiveBlockCount();
    meshes().renameMap(object, zq::kMorfType, "Smile", "Grin");

    zqt::FailNthAlloc(n);
    changeIDs(mixer, ItemChangeList().changed(object));
    zqt::ClearAllocFaults();

    EXPECT_EQ(mixer->entries, before) << "the old catalogue stays in use";
    EXPECT_EQ(mixer->morphCount, 3);
    EXPECT_EQ(envelopes().envelopes(), envs);
    // The count must match the one taken before the rebuild, not zero, because the old array and
    // entries are still alive.
    EXPECT_EQ(zqt::LiveBlockCount(), blocks) << "the new entries made before the failure are freed";
    EXPECT_EQ(zqt::FrameDepth(), 0);
    ASSERT_NE(entry(mixer, "Smile"), nullptr);
    // It still evaluates: Smile's map is gone by that name, the others still select.
    newTime(mixer, 0.0);
    // Point 1 rests at (1, 0, 0). Smile would add 1 in z if its map were still selected, and the
    // other two have had no key set.
    EXPECT_EQ(displaced(mixer, object, 1), (Position{1, 0, 0}));
    destroy(mixer);
    // The name goes back so that the next pass again starts with a map called Smile.
    meshes().renameMap(object, zq::kMorfType, "Grin", "Smile");
    EXPECT_EQ(zqt::LiveBlockCount(), 0u);
    EXPECT_TRUE(host.accounting().liveObjects().empty());
  }
}

TEST_F(MixerFaults, AFailedCopyLeavesTheDestinationAsItWas) {
  ZqItemID object = face();
  ZqItemID other = addObject("Other", makeMesh(1, {everywhere("Frown", 1)}));
  MixerInstance *source = create(object);
  MixerInstance *destination = create(other);
  ASSERT_TRUE(source && destination);
  // The copy builds the source's catalogue, an array and three entries, so n runs over the same
  // four allocations as a first build.
  for (std::uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const std::size_t blocks = zqt::LiveBlockCount();
    zqt::FailNthAlloc(n);
    EXPECT_NE(call(destination).copyFrom(call(source)), nullptr) << "the failure is told";
    zqt::ClearAllocFaults();
    EXPECT_EQ(destination->item, other);
    EXPECT_EQ(destination->morphCount, 1);
    EXPECT_NE(entry(destination, "Frown"), nullptr);
    EXPECT_EQ(zqt::LiveBlockCount(), blocks);
  }
  // The same destination then takes a copy with no fault armed, going from one morph to three, so
  // the four failed attempts left it usable.
  EXPECT_EQ(call(destination).copyFrom(call(source)), nullptr);
  EXPECT_EQ(destination->morphCount, 3);
}

}  // namespace
}  // namespace blendrig::test
