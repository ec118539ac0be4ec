// One wave object: the record handed to callers and the sound behind it.
#pragma once

#include <cstdint>
#include <string>

#include "sound.hpp"
#include "zqaudio3.h"
#include "zqaudio3_inspect.h"

namespace zqaudio3::impl {

class Wave {
 public:
  Wave(std::string fileName, Sound sound, std::int32_t channels, std::uint64_t serial);
  Wave(const Wave &) = delete;
  Wave &operator=(const Wave &) = delete;

  // The record callers hold. Its address is the wave's identity and stays fixed for the
  // life of the Wave, which therefore always lives on the heap.
  AudioWave *Record() noexcept { return &record_; }
  const AudioWave *Record() const noexcept { return &record_; }

  const Sound &GetSound() const noexcept { return sound_; }
  const std::string &FileName() const noexcept { return fileName_; }
  std::uint64_t Serial() const noexcept { return serial_; }
  inspect::WaveInfo Info() const;

  // Frees the decoded sound; `by` names what released it ("close", "AudioShutDown",
  // "Reset"). What is left (record and name) stays behind so that a later use of the
  // same pointer can be recognised and named.
  void ReleaseSound(const char *by) noexcept;
  // What released the sound, or null while the wave is live.
  const char *ReleasedBy() const noexcept { return releasedBy_; }

 private:
  AudioWave record_;
  std::string fileName_;
  Sound sound_;
  std::int32_t channels_;
  std::uint64_t serial_;
  const char *releasedBy_ = nullptr;
};

} // namespace zqaudio3::impl
