// Files with several channels are heard as one: the mean of their channels, whose
// level is then taken (a steady v reads 128 + round(127 * min(1, |v| * sqrt 2))).
#include <vector>

#include "audio_test.hpp"

namespace zqaudio3::testing {
namespace {

struct MixCase {
  const char *name;
  std::vector<double> channels;  // one constant value per channel
  std::uint8_t level;            // the level of their mean
};

class MonoMixTest : public AudioTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MonoMixTest, ChannelsAreAveraged) {
  const MixCase &mix = GetParam();
  std::vector<Signal> signals;
  for (const double value : mix.channels) {
    signals.push_back(Constant(value));
  }
  const auto channels = static_cast<int>(mix.channels.size());
  const auto path = Write(mix.name, {Format::Wav16, 8000, channels, 0.25}, PerChannel(signals));

  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const auto info = inspect::Inspect(wave.get());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->channels, channels);
  EXPECT_EQ(info->length, 2000);  // frames, not samples of every channel
  EXPECT_EQ(Window(wave.get(), 100, 120), std::vector<std::uint8_t>(32, mix.level));
}

INSTANTIATE_TEST_SUITE_P(Mixes, MonoMixTest,
                         ::testing::Values(MixCase{"both_half", {0.5, 0.5}, 218}, MixCase{"opposite", {0.5, -0.5}, 128},
                                           MixCase{"left_only", {1.0, 0.0}, 218},
                                           MixCase{"right_only_low", {0.0, -0.5}, 173},
                                           MixCase{"three_channels", {0.75, 0.0, 0.0}, 173},
                                           MixCase{"six_full", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 255}),
                         [](const auto &info) { return std::string{info.param.name}; });

// The mix is per frame, before the level: a step in one channel alone shows around its
// own time, halved, and two opposite channels cancel.
TEST_F(AudioTest, AStepInOneChannelShowsHalvedAtItsTime) {
  const auto path = Write("stereo_step", {Format::Flac16, 8000, 2, 0.5}, PerChannel({Silence(), Step(0.2, 0.0, 1.0)}));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(Window(wave.get(), 170, 190), std::vector<std::uint8_t>(32, 128));
  EXPECT_EQ(Window(wave.get(), 210, 230), std::vector<std::uint8_t>(32, 218));
}

}  // namespace
}  // namespace zqaudio3::testing
