/*
 * Builds a SceneDocument in memory from a MorphScene: one object with an inline mesh, one map per
 * morph, and a plug-in holding one envelope per map in the same order. The callbacks run during
 * the build, so position must be set when there are points, and group and keys when there are
 * morphs.
 */
#include "morph_scene.hpp"

#include <utility>

namespace zq::test {

SceneDocument buildMorphScene(const MorphScene &scene) {
  MeshData mesh;
  mesh.points.reserve(scene.points);
  for (std::size_t i = 0; i < scene.points; ++i) mesh.points.push_back(scene.position(i));
  // Seven points give 0-1-2 and 3-4-5; point 6 joins no polygon.
  if (scene.triangles)
    for (std::size_t i = 0; i + 2 < scene.points; i += 3)
      mesh.polygons.push_back(
          {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 2)});
  PluginDoc mixer;
  mixer.className = ZQ_CLASS_DISPLACEMENT_HANDLER;
  mixer.server = "ZQ_MorphMixer";
  for (int m = 0; m < scene.morphs; ++m) {
    const std::string group = scene.group(m), name = "m" + std::to_string(m);
    VertexMapData map;
    map.type = kMorfType;
    map.name = group + "." + name;
    map.resize(scene.points);
    for (std::size_t i = 0; i < scene.points; ++i) {
      // Left uninitialised, so it is read only after offset returned true.
      float v[3];
      if (scene.offset(m, i, v)) map.set(i, v);
    }
    mesh.maps.push_back(std::move(map));
    mixer.envelopes.push_back({group + "/" + name, scene.keys(m)});
  }
  SceneDocument doc;
  doc.file = scene.file;
  ItemDoc item;
  item.name = scene.object;
  item.kind = ItemKind::Object;
  item.mesh = MeshSourceDoc{};
  item.mesh->inlineMesh = std::move(mesh);
  item.plugins.push_back(std::move(mixer));
  doc.items.push_back(std::move(item));
  return doc;
}

}  // namespace zq::test
