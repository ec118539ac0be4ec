#include "levels.hpp"

#include <algorithm>
#include <cmath>

namespace zqaudio3::impl {
namespace {

// Squares are summed as integers in units of 2^-32, so that the sliding sum adds and
// takes away exactly the same amounts: no drift over a long sound, and a silent stretch
// after a loud one sums to exactly 0. A window of the widest rate (2^22 Hz, about 42,000
// samples) sums below 2^48.
constexpr double kSquareUnit = 4294967296.0; // 2^32

std::int64_t SquareUnits(float sample) noexcept {
  if (std::isnan(sample)) {
    return 0;
  }
  const double clipped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
  return std::llround(clipped * clipped * kSquareUnit);
}

std::uint8_t LevelOf(std::int64_t sumUnits, std::int64_t windowSamples) noexcept {
  if (sumUnits == 0) {
    return kSilence;
  }
  const double meanSquare =
      static_cast<double>(sumUnits) / kSquareUnit / static_cast<double>(windowSamples);
  const double level = std::min(1.0, std::sqrt(2.0 * meanSquare));
  return static_cast<std::uint8_t>(kSilence + std::lround(127.0 * level));
}

} // namespace

std::int64_t LevelHalfWidth(std::int32_t sampleRate) noexcept {
  return std::llround(sampleRate * kLevelWindowSeconds / 2.0);
}

std::vector<std::uint8_t> LevelEnvelope(std::span<const float> mono, std::int32_t sampleRate) {
  const auto length = static_cast<std::int64_t>(mono.size());
  const std::int64_t half = LevelHalfWidth(sampleRate);
  const std::int64_t windowSamples = 2 * half + 1;
  std::vector<std::uint8_t> levels(mono.size());
  // The window of sample i is [i - half, i + half]; start with that of sample 0.
  std::int64_t sum = 0;
  for (std::int64_t j = 0; j <= std::min(half, length - 1); ++j) {
    sum += SquareUnits(mono[static_cast<std::size_t>(j)]);
  }
  for (std::int64_t i = 0; i < length; ++i) {
    levels[static_cast<std::size_t>(i)] = LevelOf(sum, windowSamples);
    const std::int64_t entering = i + half + 1;
    const std::int64_t leaving = i - half;
    if (entering < length) {
      sum += SquareUnits(mono[static_cast<std::size_t>(entering)]);
    }
    if (leaving >= 0) {
      sum -= SquareUnits(mono[static_cast<std::size_t>(leaving)]);
    }
  }
  return levels;
}

} // namespace zqaudio3::impl
