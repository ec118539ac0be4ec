// Which envelope of the mixer each mouth shape keys: "Mouth/A" to "Mouth/X", or what a map
// of shape letters names after the item's own morphs ({"A": "Lips/Closed", ...}). The
// command reads the map from a file (--map), serve from its request; neither needs the
// recogniser to check it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "visemes.hpp"

namespace zq::lipsync {

// The envelope each shape keys ("Group/Envelope" under the item's channel group), in the
// order of kShapes.
struct ShapeNames {
  std::array<std::string, kShapes.size()> names{"Mouth/A", "Mouth/B", "Mouth/C", "Mouth/D", "Mouth/E",
                                                "Mouth/F", "Mouth/G", "Mouth/H", "Mouth/X"};
  const std::string &of(Shape shape) const { return names[static_cast<std::size_t>(shape)]; }
};

// The names a map gives: an object of shape letters to envelope names, a letter it leaves
// out keeping its default name; no envelope may key two shapes. Throws LipsyncError
// starting with `where` (the map's file, or the request member it came in), then the
// letter or name at fault and what was expected.
ShapeNames shapeNamesOf(const nlohmann::json &map, const std::string &where);

}  // namespace zq::lipsync
