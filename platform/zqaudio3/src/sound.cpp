#include "sound.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "levels.hpp"

namespace zqaudio3::impl {
namespace {

struct QuotRem {
  std::int64_t quot;
  std::int64_t rem;
};

// Division rounding toward minus infinity, so that times before 0 land on negative
// sample indices (silence) instead of being pulled onto sample 0.
constexpr QuotRem FloorDiv(std::int64_t n, std::int64_t d) noexcept {
  std::int64_t q = n / d;
  std::int64_t r = n % d;
  if (r < 0) {
    r += d;
    --q;
  }
  return {q, r};
}

} // namespace

Sound::Sound(std::vector<std::uint8_t> levels, std::int32_t sampleRate)
    : levels_(std::move(levels)),
      rate_(sampleRate),
      fractionStep_(std::gcd(std::int64_t{sampleRate}, std::int64_t{1000})),
      shape_(std::make_unique<Shape>()) {}

// Positions are counted in whole samples plus parts of 1/(1000 * count) sample, so that
// every element's time start + k * span / count ms, times the rate, is exact. The rate
// is at most 2^22 (checked at open), which keeps every product below 2^55.
const Sound::Shape &Sound::NewShape(std::int64_t spanMs, std::int32_t count) const noexcept {
  Shape &shape = *shape_;
  const std::int64_t partsPerSample = std::int64_t{1000} * count;
  const auto [whole, parts] = FloorDiv(spanMs * rate_, partsPerSample);
  shape.spanMs = spanMs;
  shape.count = count;
  shape.whole = whole;
  shape.parts = parts;

  const std::int64_t fractions = 1000 / fractionStep_;
  // The last element's offset from the first bounds every other one (plus one sample
  // for the carry of the first element's fraction); tabled only while it fits.
  const std::int64_t farthest =
      FloorDiv((count - std::int64_t{1}) * spanMs * rate_, partsPerSample).quot;
  shape.tabled = fractions * count <= static_cast<std::int64_t>(kTableSize) &&
                 farthest > std::numeric_limits<std::int32_t>::min() + 1 &&
                 farthest < std::numeric_limits<std::int32_t>::max() - 1;
  if (!shape.tabled) {
    return shape;
  }
  for (std::int64_t f = 0; f < fractions; ++f) {
    // The first element starts f * fractionStep / 1000 of a sample in.
    const std::int64_t firstPart = f * fractionStep_ * count;
    for (std::int32_t k = 0; k < count; ++k) {
      shape.offsets[static_cast<std::size_t>(f * count + k)] =
          static_cast<std::int32_t>(FloorDiv(firstPart + k * spanMs * rate_, partsPerSample).quot);
    }
  }
  shape.lowest = std::min<std::int64_t>(0, farthest);
  shape.highest = std::max<std::int64_t>(0, farthest) + 1;
  return shape;
}

void Sound::SampleRange(std::int32_t startMs, std::int32_t endMs, std::int32_t count,
                        std::uint8_t *out) const noexcept {
  if (!shape_) {
    std::fill_n(out, count, kSilence);
    return;
  }
  const Shape &shape = ShapeFor(std::int64_t{endMs} - startMs, count);
  const auto [first, fraction] = FloorDiv(std::int64_t{startMs} * rate_, 1000);
  const auto length = static_cast<std::int64_t>(levels_.size());
  if (shape.tabled && first + shape.lowest >= 0 && first + shape.highest < length) {
    // Inside the sound: each element straight from its own offset, none waiting for
    // the one before it, and no bounds to check.
    const std::uint8_t *base = levels_.data() + first;
    const std::int32_t *offsets =
        shape.offsets.data() + static_cast<std::size_t>(fraction / fractionStep_ * count);
    for (std::int32_t k = 0; k < count; ++k) {
      out[k] = base[offsets[k]];
    }
    return;
  }
  SampleChecked(shape, first, fraction * count, count, out);
}

// Windows reaching outside the sound, or of shapes too large to table: element by
// element, checking each one.
void Sound::SampleChecked(const Shape &shape, std::int64_t first, std::int64_t firstPart,
                          std::int32_t count, std::uint8_t *out) const noexcept {
  const std::int64_t partsPerSample = std::int64_t{1000} * count;
  const std::uint8_t *levels = levels_.data();
  const auto length = static_cast<std::uint64_t>(levels_.size());
  std::int64_t index = first;
  std::int64_t part = firstPart;
  for (std::int32_t k = 0; k < count; ++k) {
    // A negative index wraps to a huge unsigned value: one comparison covers both ends.
    out[k] = static_cast<std::uint64_t>(index) < length ? levels[index] : kSilence;
    index += shape.whole;
    part += shape.parts;
    if (part >= partsPerSample) {
      part -= partsPerSample;
      ++index;
    }
  }
}

} // namespace zqaudio3::impl
