/*
 * Builds meshes with their points along x and drives a mixer instance through its handler's slots,
 * so a test sees what a host would see. The displacement helper fills a point access, lets the
 * instance move it and reads the position back, while the entry helpers look straight into the
 * instance's own table. Teardown destroys the instances before it counts leftovers, and unloads
 * the module last.
 */
#include "mixer_fixture.hpp"

#include <algorithm>

namespace blendrig::test {

zq::MeshData makeMesh(std::size_t points, const std::vector<MapValues> &maps) {
  zq::MeshData mesh;
  for (std::size_t i = 0; i < points; ++i) mesh.points.push_back({double(i), 0.0, 0.0});
  for (const MapValues &wanted : maps) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = wanted.name;
    map.dimension = 3;
    map.resize(points);
    // Points not listed in wanted.values are never set, so a map can cover part of the mesh.
    for (const auto &[point, value] : wanted.values) map.set(point, value.data());
    mesh.maps.push_back(std::move(map));
  }
  return mesh;
}

MapValues everywhere(std::string name, std::size_t points, Offset value) {
  MapValues wanted{std::move(name), {}};
  for (std::size_t i = 0; i < points; ++i) wanted.values.push_back({i, value});
  return wanted;
}

void MixerTest::TearDown() {
  destroyAll();
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "left behind after the test";
  unload();
}

MixerInstance *MixerTest::create(ZqItemID id) {
  return static_cast<MixerInstance *>(LoadedHandler::create(id, &errorText));
}

void MixerTest::newTime(MixerInstance *instance, double time) {
  // The frame number assumes 30 frames per second and is cut toward zero: 0.05 s gives frame 1.
  call(instance).newTime(static_cast<std::int32_t>(time * 30.0), time);
}

Position MixerTest::displaced(MixerInstance *instance, ZqItemID id, std::size_t point, const MeshAccessor *accessor) {
  const auto &p = meshes().points(id).at(point);
  PointAccess access{};
  // Rest and current position start equal, so any difference in the result is the mixer's doing.
  for (int k = 0; k < 3; ++k) access.restPos[k] = access.pos[k] = p[k];
  access.point = zq::MeshServices::pointId(point);
  access.mesh = accessor ? accessor : meshes().accessor(id);
  call(instance).displace(&access);
  return {access.pos[0], access.pos[1], access.pos[2]};
}

void MixerTest::changeIDs(MixerInstance *instance, const zq::ItemChangeList &list) {
  zq::ItemServices::send(call(instance), list);
}

std::string MixerTest::describe(MixerInstance *instance) { return call(instance).describe(); }

std::vector<MorphEntry *> MixerTest::entries(MixerInstance *instance) {
  std::vector<MorphEntry *> out;
  // An instance without a table gives an empty list.
  for (int32_t i = 0; instance->entries && i < instance->morphCount; ++i) out.push_back(instance->entries[i]);
  return out;
}

MorphEntry *MixerTest::entry(MixerInstance *instance, const std::string &morph) {
  for (MorphEntry *e : entries(instance))
    if (e && morph == e->morphName) return e;
  return nullptr;
}

}  // namespace blendrig::test
