// Reading a sound file whole into a Sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sound.hpp"

namespace zqaudio3::impl {

// The highest sample rate accepted; it bounds the exact window arithmetic of Sound.
inline constexpr std::int32_t kMaxSampleRate = 1 << 22;

struct Decoded {
  std::int32_t status = 0;    // a ZQ_AUDIO_ code
  std::optional<Sound> sound; // present when status is ZQ_AUDIO_OPENED
  std::int32_t channels = 0;  // channels in the file (the sound itself is mono)
};

// Opens the file with libsndfile, decodes every frame as float, mixes the channels to
// mono (their mean) and works out each frame's 8-bit level once (levels.hpp), so that a
// sample window is a lookup per element. The file is closed again before this returns,
// whatever the outcome.
Decoded DecodeFile(const std::string &fileName);

} // namespace zqaudio3::impl
