// A decoded sound: one 8-bit level per sample frame, mono, and the rate they were
// recorded at. Sample windows are read straight from it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zqaudio3::impl {

class Sound {
 public:
  Sound() = default;
  Sound(std::vector<std::uint8_t> levels, std::int32_t sampleRate);

  std::int32_t SampleRate() const noexcept { return static_cast<std::int32_t>(rate_); }
  std::int64_t Length() const noexcept { return static_cast<std::int64_t>(levels_.size()); }

  // Fills out[0 .. count-1]: element k shows the sample whose interval holds the time
  // startMs + k * (endMs - startMs) / count milliseconds; times outside the sound read
  // as silence. count is positive. The arithmetic is exact (integers), so an element
  // that falls exactly on a sample's start shows that sample. No allocation.
  void SampleRange(std::int32_t startMs, std::int32_t endMs, std::int32_t count,
                   std::uint8_t *out) const noexcept;

 private:
  // Where each element of a window lies from the first one, for the last window shape
  // (width and count) asked for. Callers ask for the same shape again and again
  // (SoundRig: 20 ms, 32 samples), so it is worked out once: the step from element to
  // element, and a table of each element's whole-sample offset for every fraction of a
  // sample the first element can start at. The fraction depends only on start * rate
  // mod 1000, which takes 1000 / gcd(rate, 1000) values (10 at 44.1 kHz, 1 at 48 kHz).
  static constexpr std::size_t kTableSize = 4096;
  struct Shape {
    std::int64_t spanMs = 0;
    std::int32_t count = 0;
    std::int64_t whole = 0;   // from one element to the next, in whole samples
    std::int64_t parts = 0;   // and in parts of 1/(1000 * count) sample
    bool tabled = false;      // offsets, lowest and highest are set
    std::int64_t lowest = 0;  // the least and
    std::int64_t highest = 0; // one past the greatest offset in the table
    std::array<std::int32_t, kTableSize> offsets{}; // [fraction class * count + k]
  };
  const Shape &ShapeFor(std::int64_t spanMs, std::int32_t count) const noexcept {
    if (shape_->count == count && shape_->spanMs == spanMs) {
      return *shape_;
    }
    return NewShape(spanMs, count);
  }
  const Shape &NewShape(std::int64_t spanMs, std::int32_t count) const noexcept;
  void SampleChecked(const Shape &shape, std::int64_t first, std::int64_t firstPart,
                     std::int32_t count, std::uint8_t *out) const noexcept;

  std::vector<std::uint8_t> levels_;
  std::int64_t rate_ = 0;
  std::int64_t fractionStep_ = 1000; // gcd(rate, 1000): start * rate mod 1000 is a multiple
  // Made at open, so that sampling never allocates; null only in an empty Sound.
  std::unique_ptr<Shape> shape_;
};

} // namespace zqaudio3::impl
