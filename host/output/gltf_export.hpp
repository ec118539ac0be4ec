// The animation of a scene as glTF 2.0 (tinygltf writes it): a node per item, each
// object's mesh with its texture coordinates and normals, a mixer's MORF maps as morph
// targets with the mixer's weights sampled at every frame, every item's translation,
// rotation and scale at every frame, the cameras and the lights (KHR_lights_punctual).
// An object that any other displacement moves carries its displaced points baked, one
// morph target per frame. Written whole or not at all (OutputFile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zqhost/scene_run.hpp"

namespace zq {

struct GltfExportSettings {
  std::int32_t first = 0, last = 0;
  bool bake = true;    // false: an object that needs baking is refused
  bool binary = true;  // .glb; false: .gltf with its buffer inline
};

struct GltfExportReport {
  std::size_t nodes = 0, meshes = 0, morphTargets = 0, frames = 0;
  std::vector<std::string> baked;  // the items whose points were baked
};

// Runs the frames and writes `file`. Throws HostError naming the item when an object
// needs baking and settings.bake is false, or when the file cannot be written.
GltfExportReport exportGltf(SceneRun &scene, const std::filesystem::path &file, const GltfExportSettings &settings);

}  // namespace zq
