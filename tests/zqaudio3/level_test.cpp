// Sample windows hold the sound's level, the loudness a person hears: the RMS of the
// mono sound over 10 ms around each element, times the square root of 2, as
// 128 + round(127 * level). Where each element lands is tested in
// window_placement_test.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "audio_test.hpp"
#include "speech.hpp"

namespace zqaudio3::testing {
namespace {

constexpr double kPi = std::numbers::pi;

int ExpectedLevel(double amplitude) { return 128 + static_cast<int>(std::lround(127.0 * std::min(1.0, amplitude))); }

// A sine of 500 Hz between 200 and 500 ms, silence around it, at 16 kHz: five whole
// periods fill the level window, so the level inside is the sine's amplitude.
Signal Burst(double amplitude) {
  return [amplitude](double t, int) { return t >= 0.2 && t < 0.5 ? amplitude * std::sin(2.0 * kPi * 500.0 * t) : 0.0; };
}

class BurstTest : public AudioTest, public ::testing::WithParamInterface<double> {};

TEST_P(BurstTest, TheBurstReadsItsAmplitudeAndTheSilenceAroundItReadsSilence) {
  const double amplitude = GetParam();
  const auto path = Write("burst", {Format::Wav16, 16000, 1, 0.7}, Burst(amplitude));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  for (std::int32_t start = 205; start + 20 <= 495; start += 10) {
    for (const std::uint8_t level : Window(wave.get(), start, start + 20)) {
      ASSERT_NEAR(level, ExpectedLevel(amplitude), 1) << "window at " << start << " ms";
    }
  }
  // More than half a window (5 ms) away from the burst: silence, exactly.
  for (const std::int32_t start : {0, 100, 174, 506, 600, 680}) {
    EXPECT_EQ(Window(wave.get(), start, start + 20), std::vector<std::uint8_t>(32, 128))
        << "window at " << start << " ms";
  }
  // Across the burst's start the level rises steadily, over half a window either side
  // (within the step that the sine's phase can add or take away).
  const std::vector<std::uint8_t> rise = Window(wave.get(), 190, 210);
  for (std::size_t k = 1; k < rise.size(); ++k) {
    EXPECT_GE(rise[k] + 1, rise[k - 1]) << "element " << k;
  }
  EXPECT_EQ(rise[0], 128);
  EXPECT_NEAR(rise[31], ExpectedLevel(amplitude), 1);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, BurstTest, ::testing::Values(0.1, 0.25, 0.5, 0.8, 1.0),
                         [](const auto &info) { return "a" + std::to_string(std::lround(info.param * 100)); });

TEST_F(AudioTest, SilenceReadsAsTheZeroLevel) {
  const auto path = Write("silence", {Format::Wav24, 8000, 1, 0.5}, Silence());
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(Window(wave.get(), 200, 220), std::vector<std::uint8_t>(32, 128));
}

// A steady value v is as loud as a sine of amplitude |v| times the square root of 2;
// values beyond full scale count as full scale, NaN as silence.
struct SteadyCase {
  double value;
  std::uint8_t level;
};
constexpr double kInf = std::numeric_limits<double>::infinity();
const SteadyCase kSteady[] = {
    {0.0, 128},
    {-0.0, 128},
    {0.01, 130},
    {-0.25, 173},
    {0.5, 218},
    {0.7, 254},
    {1.0, 255},
    {-3.0, 255},
    {kInf, 255},
    {-kInf, 255},
    {std::numeric_limits<double>::quiet_NaN(), 128},
};

TEST_F(AudioTest, SteadyValuesReadAsTheirClippedLevel) {
  for (const SteadyCase &c : kSteady) {
    const auto path = dir_ / "steady.wav";
    WriteFrames(path, Format::WavFloat, 1000, 1, std::vector<double>(250, c.value));
    WavePtr wave = Open(path);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(Window(wave.get(), 100, 120), std::vector<std::uint8_t>(32, c.level)) << "value " << c.value;
  }
}

// A burst beyond full scale, too short to fill the level window, reads as the same burst
// at full scale: each sample is held to full scale before the mean square, not only the
// level after it.
class BeyondFullScaleTest : public AudioTest, public ::testing::WithParamInterface<double> {};

TEST_P(BeyondFullScaleTest, AShortBurstReadsAsTheSameBurstAtFullScale) {
  const double value = GetParam();
  auto levels = [&](const char *name, double burst) {
    std::vector<double> frames(250, 0.0);
    for (std::size_t i = 100; i < 103; ++i) frames[i] = burst;  // 3 ms of an 11 ms window
    const auto path = dir_ / name;
    WriteFrames(path, Format::WavFloat, 1000, 1, frames);
    WavePtr wave = Open(path);
    EXPECT_NE(wave, nullptr);
    return wave ? Window(wave.get(), 90, 122) : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> full = levels("full.wav", std::signbit(value) ? -1.0 : 1.0);
  ASSERT_EQ(full.size(), 32u);
  EXPECT_LT(*std::max_element(full.begin(), full.end()), 255) << "the burst does not fill the window";
  EXPECT_EQ(levels("beyond.wav", value), full);
}

std::string BeyondFullScaleName(const ::testing::TestParamInfo<double> &info) {
  return info.param == 4.0 ? "four" : info.param == -4.0 ? "minusFour" : "huge";
}

INSTANTIATE_TEST_SUITE_P(Values, BeyondFullScaleTest, ::testing::Values(4.0, -4.0, 1.0e30), BeyondFullScaleName);

// A voice-like sound: a 440 Hz tone whose loudness swells and fades three times a second.
Signal Swelling() {
  return
      [](double t, int) { return 0.6 * (0.5 - 0.5 * std::cos(2.0 * kPi * 3.0 * t)) * std::sin(2.0 * kPi * 440.0 * t); };
}

struct Version {
  const char *name;
  Format format;
  int channels;
};

class SampleFormatTest : public AudioTest, public ::testing::WithParamInterface<Version> {};

// 8-bit samples are coarse, but their rounding noise is far below one level step.
TEST_P(SampleFormatTest, GivesTheLevelsOfTheFloatVersionWithinOneStep) {
  const Version &v = GetParam();
  WavePtr reference = Open(Write("reference", {Format::WavFloat, 16000, 1, 1.0}, Swelling()));
  WavePtr version = Open(Write(v.name, {v.format, 16000, v.channels, 1.0}, Swelling()));
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(version, nullptr);
  int highest = 0;
  for (std::int32_t start = -10; start <= 1000; start += 7) {
    const std::vector<std::uint8_t> expected = Window(reference.get(), start, start + 20);
    const std::vector<std::uint8_t> got = Window(version.get(), start, start + 20);
    for (std::size_t k = 0; k < 32; ++k) {
      ASSERT_NEAR(got[k], expected[k], 1) << v.name << " window at " << start << " element " << k;
      highest = std::max<int>(highest, expected[k]);
    }
  }
  EXPECT_GT(highest, 128 + 60) << "the swells are loud";
}

INSTANTIATE_TEST_SUITE_P(Versions, SampleFormatTest,
                         ::testing::Values(Version{"wav8", Format::Wav8, 1}, Version{"wav16", Format::Wav16, 1},
                                           Version{"wav24", Format::Wav24, 1}, Version{"wavfloat", Format::WavFloat, 1},
                                           Version{"stereo16", Format::Wav16, 2}, Version{"stereo8", Format::Wav8, 2}),
                         [](const auto &info) { return std::string{info.param.name}; });

double MeanLevel(AudioWave *wave, const std::vector<Stretch> &stretches) {
  double sum = 0.0;
  int count = 0;
  for (const Stretch &s : stretches) {
    for (double t = s.start; t + 0.020 <= s.end; t += 0.005) {
      const auto start = static_cast<std::int32_t>(t * 1000.0);
      for (const std::uint8_t level : Window(wave, start, start + 20)) {
        sum += level;
        ++count;
      }
    }
  }
  return count > 0 ? sum / count : 0.0;
}

// Recorded speech (espeak-ng, made at build time): louder in its words than in the
// pauses between them, which the sound itself tells apart.
TEST_F(AudioTest, SpeechIsLouderInItsWordsThanInItsPauses) {
  const SpeechParts parts = FindWordsAndPauses(ZQ_TEST_SPEECH);
  ASSERT_GE(parts.words.size(), 4u) << "one, two, three, four";
  ASSERT_GE(parts.pauses.size(), 3u);
  WavePtr wave = Open(ZQ_TEST_SPEECH);
  ASSERT_NE(wave, nullptr);
  const double words = MeanLevel(wave.get(), parts.words);
  const double pauses = MeanLevel(wave.get(), parts.pauses);
  EXPECT_GT(words, 128.0 + 15.0) << "pauses " << pauses;
  EXPECT_LT(pauses, 128.0 + 2.0) << "words " << words;
  EXPECT_GT(words - 128.0, 10.0 * (pauses - 128.0));
}

class WindowArgumentsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    wave_ = Open(Write("full", {Format::Wav16, 8000, 1, 0.5}, FullScale()));
    ASSERT_NE(wave_, nullptr);
  }
  void TearDown() override {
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

}  // namespace
}  // namespace zqaudio3::testing
