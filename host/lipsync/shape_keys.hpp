// The keys of the mouth's envelopes, one envelope per shape: 1 on the frames of its shape,
// 0 elsewhere, with the open shapes (C, D) as wide as the speech is loud there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shape_map.hpp"
#include "visemes.hpp"
#include "zqhost/scene_document.hpp"

namespace zq::lipsync {

// A map file: {"A": "Lips/Closed", ...}, letters of the nine shapes to envelope names
// ("Group/Envelope"); a letter it leaves out keeps its default name. Throws LipsyncError
// naming the file and the field at fault.
ShapeNames readShapeNames(const std::filesystem::path &file);

struct ShapeEnvelope {
  Shape shape = Shape::X;
  std::string name;
  std::vector<KeyDoc> keys;
};

// The speech's loud level: near its loudest, but not a lone click (the 98th percentile of
// the frames' levels).
double loudLevel(const std::vector<double> &levels);

// How wide C and D open: their weight is kOpenFloor at the quietest and 1 at the speech's
// loudest, so an open vowel is always seen open and a loud one opens the jaw wide.
inline constexpr double kOpenFloor = 0.4;

// One envelope per shape from the frames' shapes and levels (both one per frame). A key
// stands on every frame where the weight changes and on the frame before, so that the
// curve between keys holds each frame's weight.
std::vector<ShapeEnvelope> shapeEnvelopes(const std::vector<Shape> &frames, const std::vector<double> &levels,
                                          double fps, const ShapeNames &names);

}  // namespace zq::lipsync
