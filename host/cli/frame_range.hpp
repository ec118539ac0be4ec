// Frame ranges as a person gives them on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zq::cli {

struct FrameRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
  // The number of frames, which may be 2^32 - 1 when the range runs over every int32.
  std::int64_t count() const { return std::int64_t{last} - first + 1; }
};

// The most frames one run takes: frame counts are ints in the progress and the outputs.
constexpr std::int64_t kMostFrames = INT32_MAX;

// "A-B" (A <= B) or "A" (the one frame A), each a whole number from 0 to 2147483647, and
// at most kMostFrames of them. Anything else gives nullopt with the reason in `why`.
std::optional<FrameRange> parseFrameRange(const std::string &text, std::string &why);

}  // namespace zq::cli
