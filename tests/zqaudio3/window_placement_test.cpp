// Where each element of a sample window lands in a sound, and what lies outside it. A
// decoded sound's levels are a smooth envelope, in which neighbouring frames often share
// a level; these tests hand the sound a ramp of levels instead, one of its own for every
// frame, so that each element shows exactly which frame it read.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sound.hpp"
#include "zqaudio3.h"

namespace zqaudio3::impl {
namespace {

// Every frame has its own level, 1 + i mod 127 (never silence).
std::uint8_t RampLevel(std::int64_t frame) { return static_cast<std::uint8_t>(1 + frame % 127); }

Sound RampSound(std::int32_t rate, std::int64_t frames) {
  std::vector<std::uint8_t> levels;
  for (std::int64_t i = 0; i < frames; ++i) {
    levels.push_back(RampLevel(i));
  }
  return Sound{std::move(levels), rate};
}

constexpr std::uint8_t kUntouched = 0xA5;

std::vector<std::uint8_t> Window(const Sound &sound, std::int32_t startMs, std::int32_t endMs,
                                 std::int32_t count = 32) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), kUntouched);
  sound.SampleRange(startMs, endMs, count, buffer.data());
  return buffer;
}

// The frame that holds start + k * (end - start) / count ms, by exact integer arithmetic:
// floor((start * count + k * (end - start)) * rate / (1000 * count)).
std::int64_t FrameAt(std::int64_t rate, std::int64_t start, std::int64_t end, std::int64_t count, std::int64_t k) {
  const std::int64_t numerator = (start * count + k * (end - start)) * rate;
  const std::int64_t denominator = 1000 * count;
  std::int64_t frame = numerator / denominator;
  if (numerator % denominator < 0) {
    --frame;
  }
  return frame;
}

// A number in a test name, which allows no minus sign.
std::string Signed(std::int64_t value) { return value < 0 ? "m" + std::to_string(-value) : std::to_string(value); }

struct Placement {
  std::int32_t rate;
  std::int32_t startMs;
  std::int32_t endMs;
  std::int32_t count;
};

class PlacementTest : public ::testing::TestWithParam<Placement> {};

TEST_P(PlacementTest, EachElementShowsTheFrameAtItsTime) {
  const Placement &p = GetParam();
  const std::int64_t frames = p.rate;  // one second of sound
  const Sound sound = RampSound(p.rate, frames);
  const std::vector<std::uint8_t> window = Window(sound, p.startMs, p.endMs, p.count);
  for (std::int32_t k = 0; k < p.count; ++k) {
    const std::int64_t frame = FrameAt(p.rate, p.startMs, p.endMs, p.count, k);
    const std::uint8_t expected = frame >= 0 && frame < frames ? RampLevel(frame) : std::uint8_t{ZQ_AUDIO_SILENCE};
    EXPECT_EQ(window[static_cast<std::size_t>(k)], expected) << "element " << k << " frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, PlacementTest,
                         ::testing::Values(Placement{1000, 0, 20, 32}, Placement{1000, 40, 60, 32},
                                           Placement{8000, 365, 385, 32}, Placement{44100, 1, 21, 32},
                                           Placement{44100, 977, 997, 32}, Placement{22050, 100, 120, 7},
                                           Placement{11025, 0, 1000, 1000}, Placement{8000, 100, 100, 5},
                                           Placement{8000, 120, 100, 8}, Placement{8000, -10, 10, 32},
                                           Placement{8000, 990, 1010, 32}, Placement{48000, 500, 520, 1},
                                           Placement{11025, 250, 270, 32}, Placement{44101, 333, 353, 32},
                                           Placement{44101, 980, 1000, 32}, Placement{44100, 100, 2100, 64}),
                         [](const auto &info) {
                           const Placement &p = info.param;
                           return "rate" + std::to_string(p.rate) + "_" + Signed(p.startMs) + "_" + Signed(p.endMs) +
                                  "_n" + std::to_string(p.count);
                         });

// Windows of every shape at every start agree with the definition above, at rates whose
// fractions of a sample per millisecond take 1, 10, 40 and 1000 different values.
TEST(WindowPlacement, RandomWindowsShowTheFrameAtEachTime) {
  std::mt19937 random{20240611};
  for (const std::int32_t rate : {48000, 44100, 11025, 44101}) {
    const Sound sound = RampSound(rate, rate);  // one second
    std::uniform_int_distribution<std::int32_t> start{-50, 1050};
    std::uniform_int_distribution<std::int32_t> span{-40, 200};
    std::uniform_int_distribution<std::int32_t> count{1, 100};
    for (int round = 0; round < 500; ++round) {
      const std::int32_t s = start(random);
      const std::int32_t e = s + span(random);
      const std::int32_t n = count(random);
      const std::vector<std::uint8_t> window = Window(sound, s, e, n);
      for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t frame = FrameAt(rate, s, e, n, k);
        const std::uint8_t expected = frame >= 0 && frame < rate ? RampLevel(frame) : std::uint8_t{ZQ_AUDIO_SILENCE};
        ASSERT_EQ(window[static_cast<std::size_t>(k)], expected)
            << "rate " << rate << " window " << s << ".." << e << " count " << n << " element " << k;
      }
      // The same window again, now with the shape already worked out.
      ASSERT_EQ(Window(sound, s, e, n), window);
    }
  }
}

TEST(WindowPlacement, ElementSixteenOfThirtyTwoIsTheMiddleOfTheWindow) {
  const Sound sound = RampSound(1000, 1000);
  // One frame per millisecond: the middle of 40 .. 60 ms is frame 50.
  const std::vector<std::uint8_t> window = Window(sound, 40, 60);
  EXPECT_EQ(window[0], RampLevel(40));
  EXPECT_EQ(window[16], RampLevel(50));
  EXPECT_EQ(window[31], RampLevel(59));  // 40 + 31 * 0.625 = 59.375 ms
}

// Windows asked for in turn with different widths and counts each get their own step.
TEST(WindowPlacement, AlternatingWindowShapesDoNotMixUp) {
  const Sound sound = RampSound(1000, 1000);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Window(sound, 0, 20, 4),
              (std::vector<std::uint8_t>{RampLevel(0), RampLevel(5), RampLevel(10), RampLevel(15)}));
    EXPECT_EQ(Window(sound, 0, 8, 4),
              (std::vector<std::uint8_t>{RampLevel(0), RampLevel(2), RampLevel(4), RampLevel(6)}));
    EXPECT_EQ(Window(sound, 0, 20, 2), (std::vector<std::uint8_t>{RampLevel(0), RampLevel(10)}));
  }
}

struct OutsideCase {
  std::int32_t startMs;
  std::int32_t endMs;
  int silentBefore;  // elements of silence at the start of the window
  int silentAfter;   // and at its end
};

class OutsideTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideTest, TimesOutsideTheSoundAreSilence) {
  const Sound sound{std::vector<std::uint8_t>(8000, 255), 8000};
  const OutsideCase &c = GetParam();
  const std::vector<std::uint8_t> window = Window(sound, c.startMs, c.endMs);
  for (int k = 0; k < 32; ++k) {
    const bool silent = k < c.silentBefore || k >= 32 - c.silentAfter;
    EXPECT_EQ(window[static_cast<std::size_t>(k)], silent ? ZQ_AUDIO_SILENCE : 255) << "element " << k;
  }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(Windows, OutsideTest,
                         ::testing::Values(OutsideCase{-20, 0, 32, 0}, OutsideCase{-10, 10, 16, 0},
                                           OutsideCase{-1, 19, 2, 0}, OutsideCase{0, 20, 0, 0},
                                           OutsideCase{980, 1000, 0, 0}, OutsideCase{990, 1010, 0, 16},
                                           OutsideCase{1000, 1020, 0, 32}, OutsideCase{kMin, kMin + 20, 32, 0},
                                           OutsideCase{kMax - 20, kMax, 0, 32}, OutsideCase{kMin, kMax, 32, 0},
                                           OutsideCase{kMax, kMin, 32, 0}),
                         [](const auto &info) { return Signed(info.param.startMs) + "_" + Signed(info.param.endMs); });

TEST(WindowPlacement, AnEmptySoundIsSilenceEverywhere) {
  const Sound empty;
  EXPECT_EQ(Window(empty, 0, 20), std::vector<std::uint8_t>(32, ZQ_AUDIO_SILENCE));
}

}  // namespace
}  // namespace zqaudio3::impl
