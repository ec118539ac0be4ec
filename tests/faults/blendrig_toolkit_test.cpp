// BlendRig with every toolkit allocation (StdAlloc) and every toolkit widget allocation
// of its create, rebuild, load and panel build failing in turn, through the loaded module:
// no crash, nothing left after destroy, and the instance either works or was refused with
// its message.
#include <gtest/gtest.h>

#include "blendrig_fixture.hpp"
#include "campaign.hpp"
#include "module_fixture.hpp"
#include "zq_eval.h"
#include "zqhost/envelopes.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/stream.hpp"
#include "zqtools3_inspect.h"

namespace {

using zq::faults::runEach;

// Three points in a row and four morphs, each giving a displacement to points 0 and 2 and none to
// point 1. The number of morphs is part of the expectations: Create and Rebuild count one array
// plus four entries, 5 allocations, so a name added here changes both.
zq::MeshData faceMesh() {
  zq::MeshData mesh;
  for (int i = 0; i < 3; ++i) mesh.points.push_back({double(i), 0.0, 0.0});
  for (const char *name : {"Blink", "Mouth.Open", "Mouth.Smile", "Brow.Up"}) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = name;
    map.resize(3);
    const float v[3] = {1, 0.5f, 0};
    map.set(0, v);
    map.set(2, v);
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

// Selects which of the toolkit's two allocation counters a campaign reads and makes fail; each
// test runs once per value.
enum class Heap { Blocks, Widgets };

class BlendRigToolkitFaults : public zq::test::BlendRigFixture {
 protected:
  void SetUp() override {
    BlendRigFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be asked
    // for here before the host is used.
    if (HasFatalFailure()) return;
    face = addObject("Face", faceMesh());
  }

  void *create() {
    // Cleared first, so a message left by an earlier refusal cannot pass for this one's.
    errorText = nullptr;
    return zq::test::HandlerServer::create(face, &errorText);
  }
  // The instance works: it moves to a time, displaces a point, describes and saves itself.
  void exercise(void *mixer) {
    call(mixer).newTime(3, 0.1);
    PointAccess access{};
    access.point = zq::MeshServices::pointId(0);
    access.mesh = meshes().accessor(face);
    call(mixer).displace(&access);
    EXPECT_NE(call(mixer).describe(), nullptr);
    zq::StreamWriter writer;
    call(mixer).save(writer.record());
    // Each block that save opened must have been closed again.
    EXPECT_EQ(writer.openBlocks(), 0);
  }
  void open(void *mixer) {
    InterfaceRecord panel{};
    ASSERT_EQ(openInterface(mixer, panel), 0);
    if (panel.options) panel.options(mixer);
  }
  zq::SavedItems savedState() {
    void *mixer = create();
    EXPECT_NE(mixer, nullptr);
    host.set<zq::EnvelopeServices>().refuseCreate = nullptr;
    zq::StreamWriter writer;
    call(mixer).save(writer.record());
    zq::test::HandlerServer::destroy(mixer);
    return writer.take();
  }
  // The change is sent while the map is called Brow.Down, so the instance rebuilds against a
  // changed name. The old name is put back without telling the instance, so the next run's create
  // starts from the same mesh.
  void renameAndRebuild(void *mixer) {
    meshes().renameMap(face, zq::kMorfType, "Brow.Up", "Brow.Down");
    zq::ItemServices::send(call(mixer), zq::ItemChangeList().changed(face));
    meshes().renameMap(face, zq::kMorfType, "Brow.Down", "Brow.Up");
  }
  // Meant for after destroy: a living instance's blocks would count as left over.
  void checkNothingLeft() {
    EXPECT_EQ(zqt::FrameDepth(), 0) << "every recovery frame closed";
    EXPECT_EQ(zqt::LiveBlockCount(), 0u);
    EXPECT_EQ(zqt::ViolationCount(), 0u);
    EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
  }
  // Running totals, so a caller needs the difference between two readings.
  static std::uint64_t calls(Heap heap) { return heap == Heap::Blocks ? zqt::AllocCalls() : zqt::WidgetAllocCalls(); }
  static void failNth(Heap heap, std::uint64_t n) {
    if (heap == Heap::Blocks)
      zqt::FailNthAlloc(n);
    else
      zqt::FailNthWidgetAlloc(n);
  }
  // Clears both heaps, whichever one was armed.
  static void clearFaults() {
    zqt::ClearAllocFaults();
    zqt::FailNthWidgetAlloc(0);
  }
  static const char *heapName(Heap heap) { return heap == Heap::Blocks ? "toolkit heap" : "toolkit widgets"; }

  // Counts the phase's allocations on a clean run, then fails each in turn. `before` makes
  // what the phase starts from, `phase` is the work under faults.
  std::uint64_t campaign(const std::string &name, Heap heap, const std::function<void *()> &before,
                         const std::function<void(void *&)> &phase) {
    void *mixer = before();
    // Read after `before`, so its allocations stay out of the count: a counter at 5 here and at 10
    // after the phase gives 5 failures to try.
    const std::uint64_t start = calls(heap);
    phase(mixer);
    const std::uint64_t count = calls(heap) - start;
    if (mixer) zq::test::HandlerServer::destroy(mixer);
    checkNothingLeft();
    runEach(std::string("BlendRig ") + name + ": " + heapName(heap), count, [&](std::uint64_t n) {
      void *m = before();
      // Armed only now, so that the failure falls in the phase and not in `before`.
      failNth(heap, n);
      phase(m);
      // A failure that was not reached must not strike in exercise or destroy. A fatal assertion
      // in the phase returns only from its lambda, so this line still runs.
      clearFaults();
      // Null means creation was refused; there is nothing to destroy, but the leftovers are still
      // checked.
      if (m) {
        exercise(m);
        zq::test::HandlerServer::destroy(m);
      }
      checkNothingLeft();
    });
    return count;
  }

  ZqItemID face = nullptr;
  const char *errorText = nullptr;
};

TEST_F(BlendRigToolkitFaults, Create) {
  std::uint64_t paths = 0;
  for (Heap heap : {Heap::Blocks, Heap::Widgets})
    paths += campaign(
        "create", heap, [] { return nullptr; },
        [&](void *&m) {
          // The phase takes the pointer by reference, which is how the new instance gets back to
          // campaign to be exercised and destroyed.
          m = create();
          if (!m) {
            EXPECT_STREQ(errorText, "There are no MORF type VMAPs in object Face") << "refused with its message";
          }
        });
  EXPECT_EQ(paths, 5u) << "the entry array and one entry per morph";
}

TEST_F(BlendRigToolkitFaults, Rebuild) {
  std::uint64_t paths = 0;
  for (Heap heap : {Heap::Blocks, Heap::Widgets})
    paths += campaign(
        "rebuild", heap, [&] { return create(); },
        [&](void *&m) {
          ASSERT_NE(m, nullptr);
          renameAndRebuild(m);
        });
  EXPECT_EQ(paths, 5u) << "the new catalogue";
}

TEST_F(BlendRigToolkitFaults, Load) {
  // Saved once from an instance made without faults, so each load reads the same complete state.
  const zq::SavedItems saved = savedState();
  std::uint64_t paths = 0;
  for (Heap heap : {Heap::Blocks, Heap::Widgets})
    paths += campaign(
        "load", heap, [&] { return create(); },
        [&](void *&m) {
          ASSERT_NE(m, nullptr);
          // A new reader for each run, so that each load starts at the first item.
          zq::StreamReader reader(saved);
          call(m).load(reader.record());
        });
  EXPECT_EQ(paths, 0u) << "loading fills the catalogue it has, allocating nothing of the toolkit";
}

TEST_F(BlendRigToolkitFaults, PanelBuild) {
  std::uint64_t paths = 0;
  for (Heap heap : {Heap::Blocks, Heap::Widgets})
    paths += campaign(
        "panel build", heap, [&] { return create(); },
        [&](void *&m) {
          ASSERT_NE(m, nullptr);
          // Both opens belong to the phase, so allocations made by the second are counted and
          // failed too.
          open(m);
          open(m);  // a second open after a failed first rebuilds what it lacks
        });
  EXPECT_GT(paths, 0u) << "the window, its panes and its controls";
}

}  // namespace
