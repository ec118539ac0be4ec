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

// Sets the keys of the envelopes of `item`'s morph mixer in `scene` (its channel handlers
// and limits stay). Throws LipsyncError when the item, its mixer or a morph a shape is
// named after is not there.
void keyMixer(SceneDocument &scene, const std::string &item, const std::vector<ShapeEnvelope> &envelopes);

// The scene read from `scene`, its item keyed, saved as `out`.
void writeKeyedScene(const std::filesystem::path &scene, const std::string &item,
                     const std::vector<ShapeEnvelope> &envelopes, const std::filesystem::path &out);

}  // namespace zq::lipsync
