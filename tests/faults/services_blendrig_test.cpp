// BlendRig through the loaded module with each host service it looks up after activation
// missing or giving null in turn: the item, object and channel tables at create, the
// object's mesh accessor (the mesh taken away before create or after it, or "ZQ Object
// Info 2" replaced by one that gives null), and each envelope and channel group its create
// asks for. No crash, nothing left behind, nothing misused; a refused create gives null.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blendrig_fixture.hpp"
#include "campaign.hpp"
#include "module_fixture.hpp"
#include "zq_eval.h"
#include "zq_object_info.h"
#include "zqhost/envelopes.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/registry.hpp"
#include "zqhost/stream.hpp"
#include "zqtools3_inspect.h"

namespace {

zq::MeshData faceMesh() {
  zq::MeshData mesh;
  for (int i = 0; i < 3; ++i) mesh.points.push_back({double(i), 0.0, 0.0});
  for (const char *name : {"Blink", "Mouth.Open", "Mouth.Smile"}) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = name;
    map.resize(3);
    const float v[3] = {1, 0.5f, 0};
    map.set(1, v);
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

// A "ZQ Object Info 2" whose accessor is null for every item, and one whose accessor
// knows no point and no map: what a host without the mesh gives.
const MeshAccessor *noAccessor(ZqItemID, int32_t) { return nullptr; }
int32_t noPoints(const MeshAccessor *) { return 0; }
int32_t scanNothing(const MeshAccessor *, MeshPointScanFunc, void *) { return 0; }
ZqVMapID noMap(const MeshAccessor *, uint32_t, const char *) { return nullptr; }
int32_t noMapByHandle(const MeshAccessor *, ZqVMapID) { return -1; }
int32_t noValue(const MeshAccessor *, ZqPointID, float *) { return 0; }
const MeshAccessor emptyAccessor{nullptr, nullptr, noPoints, nullptr,       scanNothing, nullptr,
                                 nullptr, nullptr, noMap,    noMapByHandle, noValue};
const MeshAccessor *givesEmpty(ZqItemID, int32_t) { return &emptyAccessor; }
ObjectInfo nullObjectInfo{nullptr, nullptr, nullptr, nullptr, nullptr, noAccessor};
ObjectInfo emptyObjectInfo{nullptr, nullptr, nullptr, nullptr, nullptr, givesEmpty};

class BlendRigServiceFaults : public zq::test::BlendRigFixture {
 protected:
  void SetUp() override {
    BlendRigFixture::SetUp();
    if (HasFatalFailure()) return;
    face = addObject("Face", faceMesh());
    host.set<zq::EnvelopeServices>().giveItemGroup(face, "Face");
  }

  zq::EnvelopeServices &envelopes() { return host.set<zq::EnvelopeServices>(); }

  void *create() {
    const char *error = nullptr;
    return zq::test::HandlerServer::create(face, &error);
  }
  // What the host does with a live mixer: a new time, every point displaced through the
  // accessor the host has now (null when the mesh went), an item change, a save.
  void exercise(void *mixer) {
    call(mixer).newTime(3, 0.1);
    for (std::size_t p = 0; p < 3; ++p) {
      PointAccess access{};
      access.point = zq::MeshServices::pointId(p);
      access.mesh = meshes().accessor(face);
      call(mixer).displace(&access);
    }
    zq::ItemServices::send(call(mixer), zq::ItemChangeList().changed(face));
    EXPECT_NE(call(mixer).describe(), nullptr);
    zq::StreamWriter writer;
    call(mixer).save(writer.record());
    EXPECT_EQ(writer.openBlocks(), 0);
  }
  void checkNothingLeft() {
    EXPECT_EQ(zqt::LiveBlockCount(), 0u);
    EXPECT_EQ(zqt::ViolationCount(), 0u);
    EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
  }
  // Creates, exercises and destroys a mixer; true when the create was refused.
  bool lifetime(const std::function<void(void *)> &afterCreate = {}) {
    void *mixer = create();
    if (mixer) {
      if (afterCreate) afterCreate(mixer);
      exercise(mixer);
      zq::test::HandlerServer::destroy(mixer);
    }
    checkNothingLeft();
    return mixer == nullptr;
  }

  ZqItemID face = nullptr;
};

// Each table the create looks up, missing: the create is refused.
TEST_F(BlendRigServiceFaults, ATableMissingAtCreateRefusesIt) {
  const std::vector<std::string> tables = {"ZQ Item Info 2", ZQ_OBJECT_INFO, "Channel Info"};
  zq::faults::runEach("BlendRig create: a table missing", tables.size(), [&](std::uint64_t n) {
    zq::ServiceRegistry saved = host.services();
    host.services().remove(tables[n - 1]);
    EXPECT_TRUE(lifetime()) << tables[n - 1];
    host.services() = saved;
  });
}

// The object's accessor null or empty, before the create and after it.
TEST_F(BlendRigServiceFaults, TheMeshAccessorNullOrEmpty) {
  struct Case {
    const char *name;
    bool refused;  // the create, made after the fault, is refused
    std::function<void()> fault;
  };
  const std::vector<Case> cases = {
      {"the mesh removed before create", true, [&] { meshes().removeMesh(face); }},
      {"Object Info gives null", true, [&] { host.services().add(ZQ_OBJECT_INFO, &nullObjectInfo); }},
      {"Object Info gives an accessor without points or maps", true,
       [&] { host.services().add(ZQ_OBJECT_INFO, &emptyObjectInfo); }},
  };
  zq::faults::runEach("BlendRig: the mesh accessor null or empty", cases.size(), [&](std::uint64_t n) {
    const Case &c = cases[n - 1];
    SCOPED_TRACE(c.name);
    zq::ServiceRegistry saved = host.services();
    c.fault();
    EXPECT_EQ(lifetime(), c.refused);
    host.services() = saved;
    meshes().setMesh(face, faceMesh());
  });
  // The mesh taken away from a live mixer: it displaces nothing and rebuilds on change.
  zq::faults::runEach("BlendRig: the mesh removed after create", 1,
                      [&](std::uint64_t) { EXPECT_FALSE(lifetime([&](void *) { meshes().removeMesh(face); })); });
}

// Each envelope and channel group the create makes, refused in turn (then every one).
TEST_F(BlendRigServiceFaults, EachEnvelopeRefusedInTurn) {
  std::vector<std::string> names;
  envelopes().refuseCreate = [&](std::string_view name) {
    names.emplace_back(name);
    return false;
  };
  EXPECT_FALSE(lifetime());
  ASSERT_FALSE(names.empty()) << "the mixer makes its envelopes at create";
  names.push_back("");  // stands for every name
  zq::faults::runEach("BlendRig create: an envelope or group refused", names.size(), [&](std::uint64_t n) {
    const std::string refused = names[n - 1];
    SCOPED_TRACE("refused: " + (refused.empty() ? std::string("every one") : refused));
    envelopes().refuseCreate = [&](std::string_view name) { return refused.empty() || name == refused; };
    lifetime();
    envelopes().refuseCreate = nullptr;
  });
}

}  // namespace
