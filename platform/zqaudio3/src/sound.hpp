// A decoded sound: one 8-bit level per sample frame, mono, and the rate they were
// recorded at. Sample windows are read straight from it.
#pragma once

#include <cstdint>
#include <vector>

namespace zqaudio3::impl {

class Sound {
 public:
  Sound() = default;
  Sound(std::vector<std::uint8_t> levels, std::int32_t sampleRate);

  std::int32_t SampleRate() const noexcept { return rate_; }
  std::int64_t Length() const noexcept { return static_cast<std::int64_t>(levels_.size()); }

  // Fills out[0 .. count-1]: element k shows the sample whose interval holds the time
  // startMs + k * (endMs - startMs) / count milliseconds; times outside the sound read
  // as silence. count is positive. The arithmetic is exact (integers), so an element
  // that falls exactly on a sample's start shows that sample. No allocation.
  void SampleRange(std::int32_t startMs, std::int32_t endMs, std::int32_t count,
                   std::uint8_t *out) const noexcept;

 private:
  // The step from one element to the next, in whole samples and in 1/(1000 * count)
  // parts of a sample. Callers ask for the same window width and count again and again
  // (SoundRig: 20 ms, 32 samples), so the last one is kept to save the division.
  struct Step {
    std::int64_t spanMs = 0;
    std::int32_t count = 0;
    std::int64_t whole = 0;
    std::int64_t parts = 0;
  };
  const Step &StepFor(std::int64_t spanMs, std::int32_t count) const noexcept;

  std::vector<std::uint8_t> levels_;
  std::int64_t rate_ = 0;
  mutable Step step_;
};

}  // namespace zqaudio3::impl
