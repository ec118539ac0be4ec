// The test sound writers themselves, where the library's tests do not already show them.
#include <stdexcept>
#include <vector>

#include "audio_test.hpp"

namespace zqaudio3::testing {
namespace {

// A minute of Vorbis is more than the encoder takes in one piece; written in chunks it
// comes back whole.
TEST_F(AudioTest, AMinuteOfOggVorbisIsWrittenWhole) {
  const auto path = Write("minute", {Format::OggVorbis, 44100, 1, 60.0}, Sine(440.0, 0.5));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(inspect::Inspect(wave.get())->length, 60 * 44100);
}

TEST_F(AudioTest, WritingWhatLibsndfileCannotWriteThrowsNamingTheFile) {
  const auto path = dir_ / "too_fast.flac";
  try {
    WriteSound(path, {Format::Flac16, 1000000, 1, 0.01}, Silence());
    FAIL() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string{error.what()}.find(path.string()), std::string::npos) << error.what();
  }
  EXPECT_THROW(WriteFrames(dir_ / "odd.wav", Format::Wav16, 8000, 2, std::vector<double>(3)), std::runtime_error);
}

TEST_F(AudioTest, FramesOfSeveralChannelsAreInterleaved) {
  const auto path = dir_ / "stereo.wav";
  // Left full scale, right silent, then the other way round: 500 frames each at 1 kHz.
  std::vector<double> samples;
  for (int i = 0; i < 1000; ++i) {
    samples.push_back(i < 500 ? 1.0 : 0.0);
    samples.push_back(i < 500 ? 0.0 : -0.5);
  }
  WriteFrames(path, Format::Wav16, 1000, 2, samples);
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(inspect::Inspect(wave.get())->length, 1000);
  EXPECT_EQ(Window(wave.get(), 100, 120)[0], 218);  // mean 0.5
  EXPECT_EQ(Window(wave.get(), 600, 620)[0], 173);  // mean -0.25
}

}  // namespace
}  // namespace zqaudio3::testing
