// Conversion of decoded samples to the 8-bit levels a sample window holds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zqaudio3.h"

namespace zqaudio3::impl {

inline constexpr std::uint8_t kSilence = ZQ_AUDIO_SILENCE;

// A decoded sample, nominally -1..1, as an unsigned level with 128 as zero: the sample
// times 128, rounded to nearest with halves away from zero, plus 128, clipped to 0..255.
// Full scale (1.0) would be 256 and clips to 255; 8-bit sources come back unchanged.
// Float sources may hold NaN, which reads as silence rather than as an arbitrary level.
inline std::uint8_t ToLevel(double sample) noexcept {
  if (std::isnan(sample)) {
    return kSilence;
  }
  const double level = std::round(sample * 128.0) + 128.0;
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

}  // namespace zqaudio3::impl
