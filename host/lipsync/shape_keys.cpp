/*
 * Turns one shape and one level per frame into sparse keys for each shape's envelope. Every
 * frame's weight is worked out first, then only the frames needed to redraw that curve become
 * keys. Names come from a JSON map file, whose faults are reported under the file's path.
 */
#include "shape_keys.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lipsync_error.hpp"

namespace zq::lipsync {

namespace {

double rounded(double v) { return std::round(v * 1e6) / 1e6; }

}  // namespace

double loudLevel(const std::vector<double> &levels) {
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty()) return 0;
  // With 11 levels the index is floor(0.98 * 10) = 9, the second loudest, so a single click is
  // passed over.
  return sorted[static_cast<std::size_t>(std::floor(0.98 * static_cast<double>(sorted.size() - 1)))];
}

ShapeNames readShapeNames(const std::filesystem::path &file) {
  std::ifstream in(file);
  if (!in) throw LipsyncError(file.string() + ": cannot be read");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error &e) {
    throw LipsyncError(file.string() + ": not JSON (" + e.what() + ")");
  }
  return shapeNamesOf(j, file.string());
}

std::vector<ShapeEnvelope> shapeEnvelopes(const std::vector<Shape> &frames, const std::vector<double> &levels,
                                          double fps, const ShapeNames &names) {
  const double loudest = loudLevel(levels);
  std::vector<ShapeEnvelope> envelopes;
  for (Shape shape : kShapes) {
    std::vector<double> weight(frames.size(), 0.0);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (frames[k] != shape) continue;
      if (shape == Shape::C || shape == Shape::D) {
        const double open = loudest > 0 && k < levels.size() ? std::min(1.0, levels[k] / loudest) : 0.0;
        // A level of 0.25 against a loudest of 0.5 gives 0.4 + 0.6 * 0.5 = 0.7. Rounding lets the
        // exact comparisons below treat nearly equal weights as one.
        weight[k] = rounded(kOpenFloor + (1.0 - kOpenFloor) * open);
      } else {
        weight[k] = 1.0;
      }
    }
    ShapeEnvelope envelope{shape, names.of(shape), {}};
    for (std::size_t k = 0; k < weight.size(); ++k) {
      const bool first = k == 0, last = k + 1 == weight.size();
      // Testing the ends first keeps k - 1 and k + 1 in range. Weights 0 0 0 1 1 1 0 0 get keys on
      // frames 0, 2, 3, 5, 6 and 7.
      if (first || last || weight[k] != weight[k - 1] || weight[k] != weight[k + 1])
        envelope.keys.push_back({rounded(static_cast<double>(k) / fps), weight[k]});
    }
    envelopes.push_back(std::move(envelope));
  }
  return envelopes;
}

}  // namespace zq::lipsync
