// Where lip-sync's keys go: a keys file, or an item's mixer envelopes in a saved copy of
// its scene. Both are written whole or not at all.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shape_keys.hpp"

namespace zq::lipsync {

// {"fps": N, "envelopes": {"Mouth/A": [[time, value], ...], ...}}
std::string keysFileText(double fps, const std::vector<ShapeEnvelope> &envelopes);
void writeKeysFile(const std::filesystem::path &file, double fps, const std::vector<ShapeEnvelope> &envelopes);

// Throws LipsyncError when `item`, its morph mixer or a morph a shape is named after is not
// in the scene: checked before the recogniser's work, so a fault there costs nothing.
void checkMixer(const SceneDocument &scene, const std::string &item, const ShapeNames &names);

// Sets the keys of the envelopes of `item`'s morph mixer in `scene` (their channel
// handlers and limits stay). Throws as checkMixer does.
void keyMixer(SceneDocument &scene, const std::string &item, const std::vector<ShapeEnvelope> &envelopes);

// Saves the scene as `out`, whole or not at all, paths relative to its folder.
void writeScene(const SceneDocument &scene, const std::filesystem::path &out);

}  // namespace zq::lipsync
