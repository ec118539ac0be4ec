// How a decoded sound becomes the 8-bit levels a sample window holds: the loudness a
// person hears, not the waveform. A waveform swings around zero, so a smoothed window of
// it reads as nearly nothing whatever the sound; its level is what drives an animation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zqaudio3.h"

namespace zqaudio3::impl {

inline constexpr std::uint8_t kSilence = ZQ_AUDIO_SILENCE;

// The level is the root mean square of the mono sound over a window of this length
// centred on each sample, times the square root of 2 so that a full-scale sine reads
// 1.0, clipped to 1. Ten milliseconds holds a whole period of any voice (down to 100 Hz)
// and is short next to a syllable, so words rise and pauses fall within a frame or two.
inline constexpr double kLevelWindowSeconds = 0.010;

// Samples on either side of the centre in the level window at a rate: the window holds
// 2 * this + 1 samples, at least one.
std::int64_t LevelHalfWidth(std::int32_t sampleRate) noexcept;

// The level of every sample of a mono sound (nominally -1..1) as 128 + round(127 * level):
// 128 for silence, 255 for a full-scale sine. Samples beyond full scale count as full
// scale, and NaN as silence. Times around the sound's ends that fall outside it count as
// silence in the window, so a sound fades in and out over half a window.
std::vector<std::uint8_t> LevelEnvelope(std::span<const float> mono, std::int32_t sampleRate);

} // namespace zqaudio3::impl
