// Meshes, the mesh accessor and the scene's list of maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "zqhost/errors.hpp"
#include "zqhost/host.hpp"
#include "zqhost/mesh.hpp"

namespace {

using zq::MeshServices;

// Builds a MORF map in which only the listed points have a value. The others have none, which is
// not the same as a value of zero. The map must be resized before values are set, and its
// dimension stays at the default of 3 that this type requires.
zq::VertexMapData morf(std::string name, std::size_t points,
                       std::vector<std::pair<std::size_t, std::array<float, 3>>> values) {
  zq::VertexMapData m;
  m.type = zq::kMorfType;
  m.name = std::move(name);
  m.resize(points);
  for (auto &[p, v] : values) m.set(p, v.data());
  return m;
}

class MeshTest : public ::testing::Test {
 protected:
  // Adds an item and gives it a mesh in one step. The maps must be sized for the same number of
  // points, or setMesh throws, so the test of bad meshes builds its own.
  ZqItemID object(std::string name, std::size_t points, std::vector<zq::VertexMapData> maps) {
    ZqItemID id = host.scene().addItem(std::move(name), zq::ItemKind::Object);
    zq::MeshData mesh;
    mesh.points.resize(points);
    mesh.maps = std::move(maps);
    meshes().setMesh(id, std::move(mesh));
    return id;
  }
  MeshServices &meshes() { return host.set<MeshServices>(); }
  zq::Host host;
};

TEST_F(MeshTest, SelectsByNameAndByHandleAndReadsValues) {
  // A has a value only at point 1 and B only at point 0, so whether a point gives a value tells
  // which of the two is selected.
  ZqItemID face = object("Face", 3, {morf("A", 3, {{1, {1, 2, 3}}}), morf("B", 3, {{0, {4, 5, 6}}})});
  MeshAccessor *m = meshes().accessor(face);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numPoints(m), 3);
  ZqVMapID a = m->selectVMap(m, zq::kMorfType, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, meshes().mapHandle(face, zq::kMorfType, "A"));
  // The -1 marks are there to show that a point without a value leaves the caller's buffer alone.
  float v[3] = {-1, -1, -1};
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(0), v), 0);
  EXPECT_EQ(v[0], -1.0f) << "nothing written without a value";
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(1), v), 1);
  EXPECT_EQ((std::array<float, 3>{v[0], v[1], v[2]}), (std::array<float, 3>{1, 2, 3}));
  ZqVMapID b = m->selectVMap(m, zq::kMorfType, "B");
  // Unlike the calls that return 1 for success, selecting by handle returns 0 when it works and a
  // negative number when it does not.
  EXPECT_EQ(m->selectVMapByHandle(m, a), 0);
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(1), v), 1);
  EXPECT_EQ(m->selectVMapByHandle(m, b), 0);
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(1), v), 0);
  // Unknown names, other types, points outside the mesh.
  EXPECT_EQ(m->selectVMap(m, zq::kMorfType, "C"), nullptr);
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(1), v), 0) << "no map selected";
  EXPECT_EQ(m->selectVMap(m, ZQ_FOURCC('W', 'G', 'H', 'T'), "A"), nullptr);
  EXPECT_EQ(m->selectVMap(m, zq::kMorfType, nullptr), nullptr);
  m->selectVMapByHandle(m, a);
  // The mesh has points 0 to 2, so index 3 is the first one outside. With A selected again, the 0
  // comes from the point and not from a missing selection.
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(3), v), 0);
  EXPECT_EQ(m->pointVGet(m, nullptr, v), 0);
}

TEST_F(MeshTest, HandlesThatCannotSelectGiveNegative) {
  ZqItemID face = object("Face", 2, {morf("A", 2, {{0, {1, 0, 0}}}), morf("B", 2, {})});
  ZqItemID other = object("Other", 2, {morf("A", 2, {{0, {9, 0, 0}}})});
  MeshAccessor *m = meshes().accessor(face);
  ZqVMapID a = meshes().mapHandle(face, zq::kMorfType, "A");
  // Same type and name, but on another item: a handle stands for one map of one mesh and cannot be
  // used with another's accessor.
  ZqVMapID foreign = meshes().mapHandle(other, zq::kMorfType, "A");
  EXPECT_LT(m->selectVMapByHandle(m, nullptr), 0);
  EXPECT_LT(m->selectVMapByHandle(m, foreign), 0) << "a map of another mesh";
  EXPECT_LT(m->selectVMapByHandle(m, reinterpret_cast<ZqVMapID>(0x7fffffff)), 0);
  ASSERT_EQ(m->selectVMapByHandle(m, a), 0);
  // The map is removed while it is selected. Point 0 had a value in it, so a read that still
  // reached the old data would return 1.
  meshes().removeMap(face, zq::kMorfType, "A");
  float v[3];
  EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(0), v), 0) << "the removal dropped the selection";
  EXPECT_LT(m->selectVMapByHandle(m, a), 0) << "a removed map";
  // A new mesh for the item: old handles are gone, the accessor stays the same.
  ZqVMapID b = meshes().mapHandle(face, zq::kMorfType, "B");
  zq::MeshData fresh;
  fresh.points.resize(1);
  fresh.maps.push_back(morf("B", 1, {{0, {1, 1, 1}}}));
  meshes().setMesh(face, std::move(fresh));
  // Code that holds the item's accessor can keep it across a new mesh. Only map handles and
  // selections need to be renewed.
  EXPECT_EQ(meshes().accessor(face), m);
  EXPECT_LT(m->selectVMapByHandle(m, b), 0);
  EXPECT_EQ(m->selectVMapByHandle(m, meshes().mapHandle(face, zq::kMorfType, "B")), 0);
}

TEST_F(MeshTest, SeveralAccessorsKeepTheirOwnSelection) {
  ZqItemID face = object("Face", 1, {morf("A", 1, {{0, {1, 0, 0}}}), morf("B", 1, {{0, {2, 0, 0}}})});
  MeshAccessor *own = meshes().accessor(face);
  // A lease gives an accessor apart from the item's shared one, so a worker can select a map
  // without changing what others read.
  zq::AccessorLease lease = meshes().lease(face);
  MeshAccessor *worker = lease.get();
  ASSERT_NE(worker, nullptr);
  EXPECT_NE(worker, own);
  // Both selections are made before either read. If they shared state, the first read would give
  // B's 2.0 and not A's 1.0.
  own->selectVMap(own, zq::kMorfType, "A");
  worker->selectVMap(worker, zq::kMorfType, "B");
  float v[3];
  own->pointVGet(own, MeshServices::pointId(0), v);
  EXPECT_EQ(v[0], 1.0f);
  worker->pointVGet(worker, MeshServices::pointId(0), v);
  EXPECT_EQ(v[0], 2.0f);
  // An item without a mesh gives an empty lease, whose get() returns null.
  EXPECT_FALSE(meshes().lease(host.scene().addItem("Null", zq::ItemKind::Null)).get());
}

// Records each visited point in the vector behind data and returns 7 on the second call. The odd
// value lets the test see that the scan passes the callback's own result back.
int32_t stopAtSecondValue(void *data, ZqPointID point) {
  auto *calls = static_cast<std::vector<std::size_t> *>(data);
  calls->push_back(MeshServices::pointIndex(point));
  return calls->size() == 2 ? 7 : 0;
}

TEST_F(MeshTest, ScanStopsAtTheFirstNonZeroResult) {
  ZqItemID face = object("Face", 5, {});
  MeshAccessor *m = meshes().accessor(face);
  std::vector<std::size_t> calls;
  // Two of the five points are visited, and the 7 comes back unchanged.
  EXPECT_EQ(m->scanPoints(m, stopAtSecondValue, &calls), 7);
  EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1}));
  ZqItemID empty = object("Empty", 0, {});
  calls.clear();
  // With no points the callback is not called and the result is 0, the same as for a scan that
  // runs to its end.
  EXPECT_EQ(m->scanPoints(meshes().accessor(empty), stopAtSecondValue, &calls), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MeshTest, SceneListsMapsOfATypeOnceInSceneOrder) {
  ZqItemID first = object("First", 1, {morf("Smile", 1, {}), morf("Blink", 1, {})});
  host.scene().addItem("Lamp", zq::ItemKind::Light);
  zq::VertexMapData weight;
  weight.type = ZQ_FOURCC('W', 'G', 'H', 'T');
  weight.name = "Weight";
  // Set before resize, so that the values array is made for one component per point.
  weight.dimension = 1;
  weight.resize(1);
  object("Second", 1, {morf("Blink", 1, {}), weight, morf("Jaw.Open", 1, {})});
  auto *scene = static_cast<SceneObjects *>(host.services().lookup(ZQ_SCENE_OBJECTS));
  ASSERT_NE(scene, nullptr);
  // Four MORF maps exist in the two meshes, but "Blink" is in both and counts once, at the place
  // where it is first met.
  ASSERT_EQ(scene->numVMaps(zq::kMorfType), 3);
  EXPECT_STREQ(scene->vmapName(zq::kMorfType, 0), "Smile");
  EXPECT_STREQ(scene->vmapName(zq::kMorfType, 1), "Blink");
  EXPECT_STREQ(scene->vmapName(zq::kMorfType, 2), "Jaw.Open");
  // Valid indices run from 0 to the count less one. Outside them the name is null, so a caller can
  // also walk the list until null.
  EXPECT_EQ(scene->vmapName(zq::kMorfType, 3), nullptr);
  EXPECT_EQ(scene->vmapName(zq::kMorfType, -1), nullptr);
  EXPECT_EQ(scene->numVMaps(ZQ_FOURCC('W', 'G', 'H', 'T')), 1);
  EXPECT_EQ(scene->numVMaps(ZQ_FOURCC('N', 'O', 'N', 'E')), 0);
  // The list follows the meshes as they are now, so "Blink" moves from index 1 to 0. An index must
  // not be kept across such an edit.
  meshes().removeMap(first, zq::kMorfType, "Smile");
  EXPECT_EQ(scene->numVMaps(zq::kMorfType), 2);
  EXPECT_STREQ(scene->vmapName(zq::kMorfType, 0), "Blink");
}

TEST_F(MeshTest, ObjectInfoGivesTheObjectsAccessor) {
  ZqItemID face = object("Face", 1, {});
  auto *info = static_cast<ObjectInfo *>(host.services().lookup(ZQ_OBJECT_INFO));
  ASSERT_NE(info, nullptr);
  // It is the same accessor and not a copy, so a map selected through one route is also the
  // selection seen through the other.
  EXPECT_EQ(info->meshInfo(face, 0), meshes().accessor(face));
  EXPECT_EQ(info->meshInfo(face, 0), info->meshInfo(face, 0));
  // A null item and an item of another kind both give null, so a caller has to check before using
  // the result.
  EXPECT_EQ(info->meshInfo(nullptr, 0), nullptr);
  EXPECT_EQ(info->meshInfo(host.scene().addItem("Lamp", zq::ItemKind::Light), 0), nullptr);
}

TEST_F(MeshTest, BadMeshesAreRefusedWithTheirReason) {
  ZqItemID face = host.scene().addItem("Face", zq::ItemKind::Object);
  zq::MeshData mesh;
  mesh.points.resize(2);
  mesh.maps.push_back(morf("A", 3, {}));
  EXPECT_THROW(meshes().setMesh(face, mesh), zq::HostError) << "arrays for 3 points, mesh of 2";
  mesh.maps[0] = morf("A", 2, {});
  // Changes the dimension and then resizes again, so that the arrays fit the mesh and only the
  // dimension is wrong for a MORF map.
  mesh.maps[0].dimension = 2;
  mesh.maps[0].resize(2);
  try {
    // Passed without a move, so the same mesh can be altered and used for the next case.
    meshes().setMesh(face, mesh);
    ADD_FAILURE() << "a MORF map of dimension 2 was taken";
  } catch (const zq::HostError &e) {
    EXPECT_NE(std::string(e.what()).find("MORF map \"A\": dimension 2, expected 3"), std::string::npos) << e.what();
  }
  // Two maps with the same type and name could not be told apart by selection, so a mesh with both
  // is refused.
  mesh.maps = {morf("A", 2, {}), morf("A", 2, {})};
  EXPECT_THROW(meshes().setMesh(face, mesh), zq::HostError);
  // After three refused meshes the item still has none: a failed setMesh stores nothing.
  EXPECT_FALSE(meshes().hasMesh(face));
}

TEST_F(MeshTest, ValuesAcrossWordsOfPresenceAndOtherDimensions) {
  // Points around the 64-point words of presence bits, in maps of dimension 1, 3 and 5.
  constexpr std::size_t kPoints = 130;
  // 130 points need three words: 0 to 63, 64 to 127, and 128 to 129. The list has points on both
  // sides of each boundary, so an error by one in word or bit shows up.
  const std::vector<std::size_t> valued = {0, 62, 63, 64, 65, 127, 128, 129};
  std::vector<zq::VertexMapData> maps;
  for (int dim : {1, 3, 5}) {
    zq::VertexMapData m;
    // A MORF map must have dimension 3, so the maps of 1 and 5 components need another type.
    m.type = dim == 3 ? zq::kMorfType : ZQ_FOURCC('T', 'E', 'S', 'T');
    m.name = "D" + std::to_string(dim);
    m.dimension = dim;
    m.resize(kPoints);
    for (std::size_t p : valued) {
      std::vector<float> v;
      // Point 63, component 2 gives 63.5. Steps of a quarter are exact in float at this size, so
      // the values can be compared for equality.
      for (int k = 0; k < dim; ++k) v.push_back(float(p) + 0.25f * float(k));
      m.set(p, v.data());
    }
    maps.push_back(std::move(m));
  }
  // Passes a copy of the maps, because the loop below still needs them to know what to expect.
  ZqItemID face = object("Face", kPoints, maps);
  MeshAccessor *m = meshes().accessor(face);
  for (const auto &map : maps) {
    SCOPED_TRACE(map.name);
    ASSERT_NE(m->selectVMap(m, map.type, map.name.c_str()), nullptr);
    for (std::size_t p = 0; p < kPoints; ++p) {
      // Room for the largest dimension. With a map of fewer components the rest must keep their
      // -1, which shows that a read writes no more than the map's dimension.
      float v[5] = {-1, -1, -1, -1, -1};
      const bool has = std::find(valued.begin(), valued.end(), p) != valued.end();
      ASSERT_EQ(m->pointVGet(m, MeshServices::pointId(p), v), has ? 1 : 0) << "point " << p;
      for (int k = 0; k < 5; ++k)
        EXPECT_EQ(v[k], has && k < map.dimension ? float(p) + 0.25f * float(k) : -1.0f)
            << "point " << p << " component " << k;
    }
    // Index 130 falls in the same 64-point word as 129, so it has to be turned away by the number
    // of points. The buffer may be null because nothing is written.
    EXPECT_EQ(m->pointVGet(m, MeshServices::pointId(kPoints), nullptr), 0);
  }
}

TEST_F(MeshTest, EditsAndNewMapsReachAccessorsAlreadyOpen) {
  ZqItemID face = object("Face", 70, {morf("A", 70, {{3, {1, 2, 3}}})});
  zq::AccessorLease lease = meshes().lease(face);
  MeshAccessor *w = lease.get();
  const ZqVMapID a = meshes().mapHandle(face, zq::kMorfType, "A");
  // The map is selected before the edits below, so the reads that follow show whether an open
  // selection sees them without selecting again.
  ASSERT_EQ(w->selectVMapByHandle(w, a), 0);
  const float seven[3] = {7, 8, 9};
  // Point 69 lies in the second word of presence bits and point 3 in the first, so the two edits
  // touch different words.
  meshes().setValue(face, zq::kMorfType, "A", 69, seven);
  meshes().clearValue(face, zq::kMorfType, "A", 3);
  float v[3];
  EXPECT_EQ(w->pointVGet(w, MeshServices::pointId(3), v), 0) << "a cleared value";
  ASSERT_EQ(w->pointVGet(w, MeshServices::pointId(69), v), 1) << "a value set after the selection";
  EXPECT_EQ(v[2], 9.0f);
  // Maps added after the lease was made, enough to move the host's table of maps.
  for (int i = 0; i < 40; ++i) meshes().addMap(face, morf("New" + std::to_string(i), 70, {{5, {float(i), 0, 0}}}));
  ASSERT_EQ(w->selectVMapByHandle(w, meshes().mapHandle(face, zq::kMorfType, "New39")), 0);
  ASSERT_EQ(w->pointVGet(w, MeshServices::pointId(5), v), 1);
  EXPECT_EQ(v[0], 39.0f);
  // What the service gives back is what it holds now.
  const zq::MeshData copy = meshes().meshData(face);
  // The first map and the 40 added ones, kept in the order they were added: "A" is at 0 and
  // "New39" at 40.
  ASSERT_EQ(copy.maps.size(), 41u);
  EXPECT_EQ(copy.maps[0].has[3], 0);
  EXPECT_EQ(copy.maps[0].values[3 * 3], 0.0f) << "a cleared value reads back as zeros";
  EXPECT_EQ(copy.maps[0].has[69], 1);
  // Values lie in one flat array, three to a point, so this is component 1 of point 69, set to 8
  // above.
  EXPECT_EQ(copy.maps[0].values[69 * 3 + 1], 8.0f);
  EXPECT_EQ(copy.maps[40].name, "New39");
  EXPECT_EQ(copy.points.size(), 70u);
  // The mesh goes: the lease stays usable and selects nothing.
  meshes().removeMesh(face);
  EXPECT_LT(w->selectVMapByHandle(w, a), 0);
  EXPECT_EQ(w->pointVGet(w, MeshServices::pointId(5), v), 0);
}

// A worker's lease kept past its host (a scene run ended, say) reads nothing and touches
// nothing of the host: not its meshes, not its call trace.
TEST(MeshLease, OutlivesItsHostAndReadsNothing) {
  // Declared outside the block, so it is still held when the host is destroyed at the block's end.
  zq::AccessorLease lease;
  ZqVMapID a = nullptr;
  {
    auto host = std::make_unique<zq::Host>();
    auto &meshes = host->set<MeshServices>();
    ZqItemID face = host->scene().addItem("Face", zq::ItemKind::Object);
    zq::MeshData mesh;
    mesh.points.resize(2);
    mesh.maps = {morf("A", 2, {{1, {1, 2, 3}}})};
    meshes.setMesh(face, std::move(mesh));
    lease = meshes.lease(face);
    a = meshes.mapHandle(face, zq::kMorfType, "A");
    MeshAccessor *w = lease.get();
    ASSERT_EQ(w->selectVMapByHandle(w, a), 0);
    // Turned on just before the host goes, so that the later calls would have a trace to write to
    // if the accessor still reached for it.
    host->trace().setOn(true);
  }
  MeshAccessor *w = lease.get();
  // The lease keeps its accessor alive by itself. The pointer stays usable, and its calls answer
  // as they would for a mesh with nothing in it.
  ASSERT_NE(w, nullptr);
  float v[3] = {-1, -1, -1};
  EXPECT_EQ(w->pointVGet(w, MeshServices::pointId(1), v), 0);
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_LT(w->selectVMapByHandle(w, a), 0);
  EXPECT_EQ(w->selectVMap(w, zq::kMorfType, "A"), nullptr);
  EXPECT_EQ(w->numPoints(w), 0);
  // Would stop the scan with 1 at the first point, so a result of 0 shows that the callback was
  // not called at all.
  MeshPointScanFunc stop = [](void *, ZqPointID) { return 1; };
  EXPECT_EQ(w->scanPoints(w, stop, nullptr), 0);
}

TEST_F(MeshTest, TracedCallsWhenTheTraceIsOn) {
  ZqItemID face = object("Face", 1, {morf("A", 1, {{0, {1, 0, 0}}})});
  MeshAccessor *m = meshes().accessor(face);
  ZqVMapID a = meshes().mapHandle(face, zq::kMorfType, "A");
  float v[3];
  m->selectVMapByHandle(m, a);
  // The selection just above was made with the trace off and must leave no entry.
  EXPECT_TRUE(host.trace().entries().empty());
  host.trace().setOn(true);
  m->selectVMapByHandle(m, a);
  m->pointVGet(m, MeshServices::pointId(0), v);
  ASSERT_EQ(host.trace().entries().size(), 2u);
  // Slot 9 is the selection by handle and slot 10 the value read. Results are kept in a variant as
  // 64-bit integers, and std::get throws if an entry holds another type.
  EXPECT_EQ(host.trace().entries()[0].slot, 9);
  EXPECT_EQ(host.trace().entries()[1].slot, 10);
  EXPECT_EQ(std::get<std::int64_t>(host.trace().entries()[1].result), 1);
  // The calls that take the value read's slow path are recorded too: a point past the
  // mesh, nothing selected, a map of another dimension.
  m->pointVGet(m, MeshServices::pointId(1), v);
  m->selectVMapByHandle(m, nullptr);
  m->pointVGet(m, MeshServices::pointId(0), v);
  zq::VertexMapData weight;
  weight.type = ZQ_FOURCC('W', 'G', 'H', 'T');
  weight.name = "W";
  weight.dimension = 1;
  weight.resize(1);
  const float half = 0.5f;
  weight.set(0, &half);
  // Adding the map and asking for its handle go through the service and not the accessor, so they
  // add no entries: the two from before and five accessor calls make seven.
  meshes().addMap(face, std::move(weight));
  m->selectVMapByHandle(m, meshes().mapHandle(face, ZQ_FOURCC('W', 'G', 'H', 'T'), "W"));
  m->pointVGet(m, MeshServices::pointId(0), v);
  const auto &e = host.trace().entries();
  ASSERT_EQ(e.size(), 7u);
  // In order: point 1 of a one-point mesh gives 0, a null handle gives -1, the read with nothing
  // selected gives 0, selecting "W" gives 0 and its read gives 1. They start at entry 2, after the
  // two already checked.
  const std::vector<std::pair<int, std::int64_t>> want = {{10, 0}, {9, -1}, {10, 0}, {9, 0}, {10, 1}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(e[2 + i].slot, want[i].first) << "entry " << 2 + i;
    EXPECT_EQ(std::get<std::int64_t>(e[2 + i].result), want[i].second) << "entry " << 2 + i;
  }
}

}  // namespace
