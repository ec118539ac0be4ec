#include "sound.hpp"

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

}  // namespace

Sound::Sound(std::vector<std::uint8_t> levels, std::int32_t sampleRate)
    : levels_(std::move(levels)), rate_(sampleRate) {}

const Sound::Step &Sound::StepFor(std::int64_t spanMs, std::int32_t count) const noexcept {
  if (step_.count != count || step_.spanMs != spanMs) {
    const auto [whole, parts] = FloorDiv(spanMs * rate_, std::int64_t{1000} * count);
    step_ = Step{spanMs, count, whole, parts};
  }
  return step_;
}

// Positions are counted in whole samples plus parts of 1/(1000 * count) sample, so that
// every element's time start + k * span / count ms, times the rate, is exact. The rate
// is at most 2^22 (checked at open), which keeps every product below 2^55.
void Sound::SampleRange(std::int32_t startMs, std::int32_t endMs, std::int32_t count,
                        std::uint8_t *out) const noexcept {
  const std::int64_t partsPerSample = std::int64_t{1000} * count;
  const Step &step = StepFor(std::int64_t{endMs} - startMs, count);
  auto [index, part] = FloorDiv(std::int64_t{startMs} * rate_, 1000);
  part *= count;

  const std::uint8_t *levels = levels_.data();
  const auto length = static_cast<std::uint64_t>(levels_.size());
  for (std::int32_t k = 0; k < count; ++k) {
    // A negative index wraps to a huge unsigned value: one comparison covers both ends.
    out[k] = static_cast<std::uint64_t>(index) < length ? levels[index] : kSilence;
    index += step.whole;
    part += step.parts;
    if (part >= partsPerSample) {
      part -= partsPerSample;
      ++index;
    }
  }
}

}  // namespace zqaudio3::impl
