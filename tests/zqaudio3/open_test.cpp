// Opening sound files: every container and sample format, the decoded form, and the
// files that must give no wave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio_test.hpp"

namespace zqaudio3::testing {
namespace {

// Descriptors this process has open, to show that an open leaves none behind.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Blocks of constant value, one per level below, 50 ms each at 1 kHz: one frame per
// millisecond, so the block of level i covers 50 i .. 50 i + 49 ms. A steady value v
// reads 128 + round(127 * min(1, |v| * sqrt 2)). The values are those that 8-bit files
// keep exactly (k / 128 for k up to 64).
struct LevelCase {
  double value;
  std::uint8_t level;
};
constexpr LevelCase kLevels[] = {
    {-1.0, 255}, {-0.25, 173}, {0.0, 128}, {0.125, 150}, {0.5, 218}, {0.375, 195},
};
constexpr int kBlockMs = 50;

std::vector<double> LevelBlocks() {
  std::vector<double> samples;
  for (const LevelCase &c : kLevels) {
    samples.insert(samples.end(), kBlockMs, c.value);
  }
  return samples;
}

class LosslessFormatTest : public AudioTest, public ::testing::WithParamInterface<Format> {};

TEST_P(LosslessFormatTest, OpensAndShowsEachLevelExactly) {
  const auto path = dir_ / ("levels" + std::string{Extension(GetParam())});
  const std::vector<double> samples = LevelBlocks();
  WriteFrames(path, GetParam(), 1000, 1, samples);

  std::int32_t status = -1;
  WavePtr wave = Open(path, &status);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(status, ZQ_AUDIO_OPENED);

  const auto info = inspect::Inspect(wave.get());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->fileName, path.string());
  EXPECT_EQ(info->sampleRate, 1000);
  EXPECT_EQ(info->length, static_cast<std::int64_t>(samples.size()));
  EXPECT_EQ(info->channels, 1);

  for (std::size_t i = 0; i < std::size(kLevels); ++i) {
    const auto start = static_cast<std::int32_t>(i) * kBlockMs + 10;
    const std::vector<std::uint8_t> window = Window(wave.get(), start, start + 20);
    EXPECT_EQ(window, std::vector<std::uint8_t>(32, kLevels[i].level))
        << FormatName(GetParam()) << " value " << kLevels[i].value;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessFormatTest,
                         ::testing::Values(Format::Wav8, Format::Wav16, Format::Wav24, Format::Wav32, Format::WavFloat,
                                           Format::WavDouble, Format::Aiff8, Format::Aiff16, Format::Aiff24,
                                           Format::Flac16, Format::Flac24),
                         [](const auto &info) { return std::string{FormatName(info.param)}; });

// Vorbis is lossy: a steady half-scale tone comes back close to its level, away from the
// encoder's ramp at the very start.
TEST_F(AudioTest, OggVorbisOpensCloseToTheWrittenSound) {
  const auto path = Write("half", {Format::OggVorbis, 22050, 1, 1.0}, Sine(441.0, 0.5));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  const auto info = inspect::Inspect(wave.get());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->sampleRate, 22050);
  EXPECT_NEAR(static_cast<double>(info->length), 22050.0, 2048.0);
  for (const std::uint8_t level : Window(wave.get(), 500, 520)) {
    EXPECT_NEAR(level, 192, 4);  // 128 + 127 / 2
  }
}

// The level follows the sound's loudness, not its waveform: a sine reads the same at its
// crests, its troughs and its zero crossings.
TEST_F(AudioTest, ASineReadsOneLevelAcrossItsPeriod) {
  const auto path = Write("sine", {Format::Wav16, 8000, 1, 0.5}, Sine(100.0, 0.6));
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  // 100 Hz at 8 kHz: crest at 102.5 ms, zero at 105 ms, trough at 107.5 ms; the level
  // is 128 + 127 * 0.6, within the step that the window's part of a period can add.
  for (const std::uint8_t level : Window(wave.get(), 100, 110, 4)) {
    EXPECT_NEAR(level, 204, 1);
  }
}

TEST_F(AudioTest, TheWaveNoLongerNeedsTheFile) {
  const auto path = Write("full", {Format::Flac16, 8000, 1, 0.5}, FullScale());
  const std::size_t before = OpenDescriptors();
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(OpenDescriptors(), before);
  std::filesystem::remove(path);
  EXPECT_EQ(Window(wave.get(), 100, 120), std::vector<std::uint8_t>(32, 255));
}

TEST_F(AudioTest, TheSameFileOpenedTwiceGivesTwoWaves) {
  const auto path = Write("step", {Format::Wav16, 8000, 1, 0.5}, Step(0.25, 0.0, 0.5));
  WavePtr first = Open(path);
  WavePtr second = Open(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(inspect::LiveWaveCount(), 2u);
  first.reset();
  EXPECT_EQ(Window(second.get(), 240, 260)[0], 128);
  EXPECT_EQ(Window(second.get(), 260, 280)[0], 218);
}

TEST_F(AudioTest, AnEmptySoundOpensAndReadsAsSilence) {
  const auto path = dir_ / "empty.wav";
  WriteFrames(path, Format::Wav16, 8000, 1, {});
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(inspect::Inspect(wave.get())->length, 0);
  EXPECT_EQ(Window(wave.get(), 0, 20), std::vector<std::uint8_t>(32, ZQ_AUDIO_SILENCE));
}

TEST_F(AudioTest, StatusMayBeNull) {
  const auto path = Write("silence", {Format::Wav16, 8000, 1, 0.1}, Silence());
  WavePtr wave{AudioOpenWave(0, nullptr, path.c_str())};
  EXPECT_NE(wave, nullptr);
  EXPECT_EQ(AudioOpenWave(0, nullptr, (dir_ / "missing.wav").c_str()), nullptr);
}

// Files that give no wave, with the status written and nothing left open.
struct BadFile {
  const char *name;
  std::int32_t status;
  void (*make)(const std::filesystem::path &path);
};

void WriteTextFile(const std::filesystem::path &path) {
  std::ofstream{path} << "This is a note about sounds, not a sound.\n";
}
void WriteNothing(const std::filesystem::path &) {}
void WriteEmptyFile(const std::filesystem::path &path) { std::ofstream{path}; }
void MakeFolder(const std::filesystem::path &path) { std::filesystem::create_directory(path); }
// A valid header whose data is cut off long before the length it announces.
void WriteCutFlac(const std::filesystem::path &path) {
  const auto whole = path.parent_path() / "whole.flac";
  WriteSound(whole, {Format::Flac16, 8000, 1, 2.0}, Sine(440.0, 0.9));
  std::filesystem::copy_file(whole, path);
  std::filesystem::resize_file(path, 60);
  std::filesystem::remove(whole);
}

// An Ogg Vorbis file cut off inside its headers: the decoder gives up while opening it
// (and the Vorbis library leaks its setup then, see cmake/lsan.supp).
void WriteCutOgg(const std::filesystem::path &path) {
  const auto whole = path.parent_path() / "whole.ogg";
  WriteSound(whole, {Format::OggVorbis, 8000, 1, 1.0}, Sine(440.0, 0.9));
  std::filesystem::copy_file(whole, path);
  std::filesystem::resize_file(path, 120);
  std::filesystem::remove(whole);
}

// A FLAC file whose middle is overwritten: the header is fine, the decoder loses its
// way halfway through the sound.
void WriteGarbledFlac(const std::filesystem::path &path) {
  std::vector<double> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto x = static_cast<double>(i);
    samples[i] = 0.9 * std::sin(0.3 * x + 1e-5 * x * x);
  }
  WriteFrames(path, Format::Flac16, 8000, 1, samples);
  std::fstream file{path, std::ios::in | std::ios::out | std::ios::binary};
  file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
  for (int i = 0; i < 2000; ++i) {
    file.put(static_cast<char>(i * 7));
  }
}

class BadFileTest : public AudioTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, GivesNoWaveAndLeavesNothingOpen) {
  const auto path = dir_ / GetParam().name;
  GetParam().make(path);
  const std::size_t before = OpenDescriptors();
  std::int32_t status = -1;
  EXPECT_EQ(AudioOpenWave(0, &status, path.c_str()), nullptr);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(inspect::LiveWaveCount(), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Values(BadFile{"missing.wav", ZQ_AUDIO_NO_FILE, WriteNothing},
                                           BadFile{"notes.txt", ZQ_AUDIO_NOT_SOUND, WriteTextFile},
                                           BadFile{"notes.wav", ZQ_AUDIO_NOT_SOUND, WriteTextFile},
                                           BadFile{"empty.wav", ZQ_AUDIO_NOT_SOUND, WriteEmptyFile},
                                           BadFile{"folder.wav", ZQ_AUDIO_NOT_SOUND, MakeFolder},
                                           BadFile{"cut.flac", ZQ_AUDIO_NOT_SOUND, WriteCutFlac},
                                           BadFile{"cut.ogg", ZQ_AUDIO_NOT_SOUND, WriteCutOgg},
                                           BadFile{"garbled.flac", ZQ_AUDIO_NOT_SOUND, WriteGarbledFlac}),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// A FIFO named as a sound is refused at once: nothing waits for a writer. Should an open
// block, a writer comes after a few seconds to release it, and the time shows the fault.
TEST_F(AudioTest, AFifoIsRefusedAtOnce) {
  const auto path = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (int i = 0; i < 30 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!done) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        close(fd);
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::int32_t status = -1;
  EXPECT_EQ(AudioOpenWave(0, &status, path.c_str()), nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  release.join();
  EXPECT_EQ(status, ZQ_AUDIO_NOT_SOUND);
  EXPECT_LT(seconds, 1.0) << "the open waited for a writer";
}

// A WAV file cut short still holds a sound: the frames that are there.
TEST_F(AudioTest, AWavCutShortOpensWithTheFramesItHas) {
  const auto path = Write("cut", {Format::Wav16, 8000, 1, 1.0}, FullScale());
  std::filesystem::resize_file(path, 44 + 2 * 500);  // the header and 500 frames
  WavePtr wave = Open(path);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(inspect::Inspect(wave.get())->length, 500);
  const std::vector<std::uint8_t> window = Window(wave.get(), 52, 72);
  EXPECT_EQ(window[16], 255);               // 62 ms, frame 496
  EXPECT_EQ(window[17], ZQ_AUDIO_SILENCE);  // 62.625 ms, frame 501
}

TEST_F(AudioTest, NoNameGivesNoWave) {
  std::int32_t status = -1;
  EXPECT_EQ(AudioOpenWave(0, &status, nullptr), nullptr);
  EXPECT_EQ(status, ZQ_AUDIO_NO_NAME);
  status = -1;
  EXPECT_EQ(AudioOpenWave(0, &status, ""), nullptr);
  EXPECT_EQ(status, ZQ_AUDIO_NO_NAME);
  EXPECT_EQ(inspect::LiveWaveCount(), 0u);
}

}  // namespace
}  // namespace zqaudio3::testing
