// Sample windows: where each element lands in the sound, how values become levels, and
// what lies outside the sound.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio_test.hpp"

namespace zqaudio3::testing {
namespace {

// A ramp whose every frame has its own level, 1 + i mod 127 (never silence), so that
// each element of a window shows which frame it read.
std::uint8_t RampLevel(std::int64_t frame) { return static_cast<std::uint8_t>(1 + frame % 127); }

// Inverts the mapping the tests expect, level = 128 + 128 * value, so frame 0 with level 1 is
// stored as -127/128. Multiples of 1/128 are exact in a float file, so no rounding blurs which
// frame was read. Frames 127 apart share a level.
std::vector<double> Ramp(std::int64_t frames) {
  std::vector<double> samples;
  for (std::int64_t i = 0; i < frames; ++i) {
    samples.push_back((RampLevel(i) - 128) / 128.0);
  }
  return samples;
}

// The frame that holds start + k * (end - start) / count ms, by exact integer arithmetic:
// floor((start * count + k * (end - start)) * rate / (1000 * count)).
std::int64_t FrameAt(std::int64_t rate, std::int64_t start, std::int64_t end,
                     std::int64_t count, std::int64_t k) {
  // The products outgrow 32 bits: for 0 .. 1000 ms in 1000 elements at 11025 Hz, k = 999 gives
  // 999000 * 11025 = 11013975000, and dividing by 1000000 gives frame 11013.
  const std::int64_t numerator = (start * count + k * (end - start)) * rate;
  const std::int64_t denominator = 1000 * count;
  std::int64_t frame = numerator / denominator;
  // Integer division cuts toward zero, so a negative fraction needs one step down to become a
  // floor. At 1000 Hz, element 15 of 32 in -10 .. 10 ms gives -20000 / 32000 = -0.625: cut, it
  // would be frame 0; floored, it is -1 and silent.
  if (numerator % denominator < 0) {
    --frame;
  }
  return frame;
}

// A number in a test name, which allows no minus sign.
std::string Signed(std::int64_t value) {
  // The 64-bit parameter lets the lowest 32-bit value be negated without overflow, giving
  // m2147483648.
  return value < 0 ? "m" + std::to_string(-value) : std::to_string(value);
}

// The end may equal the start, so that every element reads one frame, or come before it, so that
// the window runs backwards: 120 .. 100 ms in 8 elements at 8000 Hz reads frames 960, 940 and so
// on down to 820.
struct Placement {
  std::int32_t rate;
  std::int32_t startMs;
  std::int32_t endMs;
  std::int32_t count;
};

class PlacementTest : public AudioTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, EachElementShowsTheFrameAtItsTime) {
  const Placement &p = GetParam();
  const std::int64_t frames = p.rate;  // one second of sound
  const auto path = dir_ / "ramp.wav";
  const std::vector<double> ramp = Ramp(frames);
  WriteFrames(path, Format::WavFloat, p.rate, 1, ramp);
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);

  const std::vector<std::uint8_t> window = Window(wave.get(), p.startMs, p.endMs, p.count);
  for (std::int32_t k = 0; k < p.count; ++k) {
    const std::int64_t frame = FrameAt(p.rate, p.startMs, p.endMs, p.count, k);
    // A window may leave the sound partway: 100 .. 2100 ms in 64 elements steps by 31.25 ms, so
    // element 28 at 975 ms still has a frame and element 29 at 1006.25 ms is silent.
    const std::uint8_t expected =
        frame >= 0 && frame < frames ? RampLevel(frame) : std::uint8_t{ZQ_AUDIO_SILENCE};
    EXPECT_EQ(window[static_cast<std::size_t>(k)], expected) << "element " << k << " frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PlacementTest,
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
TEST_F(AudioTest, RandomWindowsShowTheFrameAtEachTime) {
  // The fixed seed repeats the same windows on each run, though another standard library's
  // distributions may draw different ones from it.
  std::mt19937 random{20240611};
  for (const std::int32_t rate : {48000, 44100, 11025, 44101}) {
    const auto path = dir_ / ("ramp" + std::to_string(rate) + ".wav");
    const std::vector<double> ramp = Ramp(rate);  // one second
    WriteFrames(path, Format::WavFloat, rate, 1, ramp);
    WavePtr wave = Open(path);
    ASSERT_NE(wave, nullptr);
    // Starts reach 50 ms beyond both ends of the one-second sound, and spans may be zero or
    // negative. The count begins at 1 because FrameAt divides by it.
    std::uniform_int_distribution<std::int32_t> start{-50, 1050};
    std::uniform_int_distribution<std::int32_t> span{-40, 200};
    std::uniform_int_distribution<std::int32_t> count{1, 100};
    for (int round = 0; round < 500; ++round) {
      const std::int32_t s = start(random);
      const std::int32_t e = s + span(random);
      const std::int32_t n = count(random);
      const std::vector<std::uint8_t> window = Window(wave.get(), s, e, n);
      for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t frame = FrameAt(rate, s, e, n, k);
        const std::uint8_t expected =
            frame >= 0 && frame < rate ? RampLevel(frame) : std::uint8_t{ZQ_AUDIO_SILENCE};
        // The check is fatal, so the first mismatch ends the test instead of flooding the output
        // from 500 windows per rate.
        ASSERT_EQ(window[static_cast<std::size_t>(k)], expected)
            << "rate " << rate << " window " << s << ".." << e << " count " << n
            << " element " << k;
      }
      // The same window again, now with the shape already worked out.
      ASSERT_EQ(Window(wave.get(), s, e, n), window);
    }
  }
}

TEST_F(AudioTest, ElementSixteenOfThirtyTwoIsTheMiddleOfTheWindow) {
  const auto path = dir_ / "ramp.wav";
  const std::vector<double> ramp = Ramp(1000);
  WriteFrames(path, Format::Wav8, 1000, 1, ramp);
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  // One frame per millisecond: the middle of 40 .. 60 ms is frame 50.
  const std::vector<std::uint8_t> window = Window(wave.get(), 40, 60);
  EXPECT_EQ(window[0], RampLevel(40));
  EXPECT_EQ(window[16], RampLevel(50));
  EXPECT_EQ(window[31], RampLevel(59));  // 40 + 31 * 0.625 = 59.375 ms
}

// A step from -0.5 to +0.5 at 100 ms shows at the first element whose time is 100 ms or
// later, wherever the window starts.
class StepTest : public AudioTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(StepTest, TheStepShowsAtTheRightElement) {
  const auto path = Write("step", {Format::Wav16, 8000, 1, 0.2}, Step(0.1, -0.5, 0.5));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const std::int32_t start = GetParam();
  const std::vector<std::uint8_t> window = Window(wave.get(), start, start + 20);
  for (int k = 0; k < 32; ++k) {
    // The step of 0.625 ms is exact in a double, so the comparison with 100.0 needs no tolerance.
    // From 85 ms, element 24 falls on 100 ms and is the first at 192; from 80 ms, element 31 is at
    // 99.375 ms and the whole window stays at 64.
    const double t = start + k * 20.0 / 32.0;
    EXPECT_EQ(window[static_cast<std::size_t>(k)], t < 100.0 ? 64 : 192) << "element " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, StepTest, ::testing::Values(80, 81, 85, 90, 95, 99, 100));

TEST_F(AudioTest, TheStepCentredInTheWindowFallsBetweenElementsFifteenAndSixteen) {
  const auto path = Write("step", {Format::Aiff16, 8000, 1, 0.2}, Step(0.1, -0.5, 0.5));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const std::vector<std::uint8_t> window = Window(wave.get(), 90, 110);
  EXPECT_EQ(window[15], 64);
  EXPECT_EQ(window[16], 192);
}

struct OutsideCase {
  std::int32_t startMs;
  std::int32_t endMs;
  int silentBefore;  // elements of silence at the start of the window
  int silentAfter;   // and at its end
};

class OutsideTest : public AudioTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideTest, TimesOutsideTheSoundAreSilence) {
  const auto path = Write("full", {Format::Wav16, 8000, 1, 1.0}, FullScale());
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const OutsideCase &c = GetParam();
  const std::vector<std::uint8_t> window = Window(wave.get(), c.startMs, c.endMs);
  for (int k = 0; k < 32; ++k) {
    const bool silent = k < c.silentBefore || k >= 32 - c.silentAfter;
    EXPECT_EQ(window[static_cast<std::size_t>(k)], silent ? ZQ_AUDIO_SILENCE : 255)
        << "element " << k;
  }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// In -1 .. 19 ms the elements at -1 and -0.375 ms precede the sound, hence 2 silent ones; in 990
// .. 1010 ms element 16 is at 1000 ms, already past the last frame. From kMin to kMax the width is
// 4294967295 ms, too wide for a signed 32-bit value, and element 16 is at -0.5 ms: a step rounded
// to whole milliseconds would move it to 0, inside the sound.
INSTANTIATE_TEST_SUITE_P(
    Windows, OutsideTest,
    ::testing::Values(OutsideCase{-20, 0, 32, 0}, OutsideCase{-10, 10, 16, 0},
                      OutsideCase{-1, 19, 2, 0}, OutsideCase{0, 20, 0, 0},
                      OutsideCase{980, 1000, 0, 0}, OutsideCase{990, 1010, 0, 16},
                      OutsideCase{1000, 1020, 0, 32}, OutsideCase{kMin, kMin + 20, 32, 0},
                      OutsideCase{kMax - 20, kMax, 0, 32}, OutsideCase{kMin, kMax, 32, 0},
                      OutsideCase{kMax, kMin, 32, 0}),
    [](const auto &info) {
      return Signed(info.param.startMs) + "_" + Signed(info.param.endMs);
    });

TEST_F(AudioTest, SilenceReadsAsTheZeroLevel) {
  const auto path = Write("silence", {Format::Wav24, 8000, 1, 0.5}, Silence());
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  // The window lies inside the 500 ms of sound, so 128 has to come from the stored zeros, not from
  // the silence given outside a sound.
  EXPECT_EQ(Window(wave.get(), 200, 220), std::vector<std::uint8_t>(32, 128));
}

// Float files hold any value: each frame of this file is one case, 1 ms apart.
struct LevelCase {
  double value;
  std::uint8_t level;
};
constexpr double kInf = std::numeric_limits<double>::infinity();
// The value times 128 is rounded, then 128 is added and the result clipped to 0 .. 255. The order
// matters for halves: -0.5 rounds to -1 and gives 127, whereas 127.5 would round up to 128. At the
// top, 0.99 gives 126.72, so 127 and level 255, while 1.0 gives 256 and is clipped. NaN is
// expected to read as the zero level.
const LevelCase kConversions[] = {
    {0.0, 128},         {-0.0, 128},         {1.0, 255},    {-1.0, 0},
    {2.0, 255},         {-3.0, 0},           {kInf, 255},   {-kInf, 0},
    {0.5 / 128, 129},   {-0.5 / 128, 127},   // halves round away from zero
    {0.49 / 128, 128},  {1.5 / 128, 130},    {0.99, 255},   {-0.996, 1},
    {127.0 / 128, 255}, {126.4 / 128, 254},  {-128.4 / 128, 0},
    {std::numeric_limits<double>::quiet_NaN(), 128},
};

TEST_F(AudioTest, ValuesBecomeRoundedAndClippedLevels) {
  std::vector<double> samples;
  for (const LevelCase &c : kConversions) {
    samples.push_back(c.value);
  }
  const auto path = dir_ / "values.wav";
  WriteFrames(path, Format::WavFloat, 1000, 1, samples);
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const auto count = static_cast<std::int32_t>(samples.size());
  // At 1000 Hz, count elements over count ms step by one frame, so element i shows case i.
  const std::vector<std::uint8_t> window = Window(wave.get(), 0, count, count);
  for (std::size_t i = 0; i < std::size(kConversions); ++i) {
    EXPECT_EQ(window[i], kConversions[i].level) << "value " << kConversions[i].value;
  }
}

class WindowArgumentsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    wave_ = Open(Write("full", {Format::Wav16, 8000, 1, 0.5}, FullScale()));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use wave_
    // without checking it.
    ASSERT_NE(wave_, nullptr);
  }
  void TearDown() override {
    // Members of the fixture outlive TearDown, so the wave has to be closed here to be gone before
    // the base class tears down.
    wave_.reset();
    AudioTest::TearDown();
  }
  WavePtr wave_;
};

TEST_F(WindowArgumentsTest, GivesTheCountWritten) {
  std::vector<std::uint8_t> buffer(32, kUntouched);
  float multiplier = 1.0f;
  EXPECT_EQ(wave_->sampleRange(wave_.get(), 0, 20, 32, buffer.data(), &multiplier), 32);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 255));
}

TEST_F(WindowArgumentsTest, NothingToWriteWritesNothing) {
  std::vector<std::uint8_t> buffer(4, kUntouched);
  float multiplier = 1.0f;
  EXPECT_EQ(wave_->sampleRange(wave_.get(), 0, 20, 0, buffer.data(), &multiplier), 0);
  EXPECT_EQ(wave_->sampleRange(wave_.get(), 0, 20, -3, buffer.data(), &multiplier), 0);
  // A missing buffer gives 0 even though the count and the window are valid.
  EXPECT_EQ(wave_->sampleRange(wave_.get(), 0, 20, 32, nullptr, &multiplier), 0);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(4, kUntouched));
}

// Levels are absolute, so the caller's multiplier is left as it is, and may be absent.
TEST_F(WindowArgumentsTest, TheMultiplierIsNeverWritten) {
  std::vector<std::uint8_t> buffer(32);
  for (const float given : {1.0f, 0.25f, -2.0f}) {
    float multiplier = given;
    wave_->sampleRange(wave_.get(), 100, 120, 32, buffer.data(), &multiplier);
    EXPECT_EQ(multiplier, given);
  }
  EXPECT_EQ(wave_->sampleRange(wave_.get(), 100, 120, 32, buffer.data(), nullptr), 32);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 255));
}

// Windows asked for in turn with different widths and counts each get their own step.
TEST_F(AudioTest, AlternatingWindowShapesDoNotMixUp) {
  const auto path = dir_ / "ramp.wav";
  const std::vector<double> ramp = Ramp(1000);
  WriteFrames(path, Format::Wav8, 1000, 1, ramp);
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  // The steps are 5, 2 and 10 ms. The first two windows share their count, the first and third
  // their width, so a step remembered by only one of these would be reused wrongly: with 5 ms
  // kept, the second window would read frame 5 where frame 2 is due. The second round also returns
  // from the third shape to the first.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Window(wave.get(), 0, 20, 4), (std::vector<std::uint8_t>{RampLevel(0), RampLevel(5),
                                                                       RampLevel(10), RampLevel(15)}));
    EXPECT_EQ(Window(wave.get(), 0, 8, 4), (std::vector<std::uint8_t>{RampLevel(0), RampLevel(2),
                                                                      RampLevel(4), RampLevel(6)}));
    EXPECT_EQ(Window(wave.get(), 0, 20, 2), (std::vector<std::uint8_t>{RampLevel(0), RampLevel(10)}));
  }
}

}  // namespace
}  // namespace zqaudio3::testing
