// Texture layers as a scene file writes them, e.g.
//   {"kind": "noise", "blend": "normal", "opacity": 1, "colour": [1, 1, 1],
//    "colour2": [0, 0, 0], "size": [0.5, 0.5, 0.5], "octaves": 4, "contrast": 1.2}
// kinds: constant, noise, ripples, gradient, checker; blends: normal, add, subtract,
// multiply, difference. Members left out keep the layer's defaults.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zqhost/textures.hpp"

namespace zq {

// Throws SceneFormatError naming `where` + the layer's path and what was expected.
std::vector<Layer> layersFromJson(const nlohmann::json &layers, const std::string &where);

}  // namespace zq
