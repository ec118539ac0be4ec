// Shared pieces of the zqaudio3 tests: a fixture that starts each test from a fresh
// library with its own scratch folder, and an owner that closes a wave exactly once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sound_files.hpp"
#include "temp_folder.hpp"
#include "zqaudio3.h"
#include "zqaudio3_inspect.h"

namespace zqaudio3::testing {

struct WaveCloser {
  void operator()(AudioWave *wave) const { wave->close(wave); }
};
using WavePtr = std::unique_ptr<AudioWave, WaveCloser>;

inline WavePtr Open(const std::filesystem::path &path, std::int32_t *status = nullptr) {
  return WavePtr{AudioOpenWave(0, status, path.c_str())};
}

// A filler that no element of a window ever takes by accident in these tests.
inline constexpr std::uint8_t kUntouched = 0xA5;

// The window as the library fills it, into a buffer set to kUntouched beforehand.
inline std::vector<std::uint8_t> Window(AudioWave *wave, std::int32_t startMs, std::int32_t endMs,
                                        std::int32_t count = 32) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), kUntouched);
  float multiplier = 1.0f;
  wave->sampleRange(wave, startMs, endMs, count, buffer.data(), &multiplier);
  return buffer;
}

inline std::string ViolationMessages() {
  std::string text;
  for (const inspect::Violation &violation : inspect::Violations()) {
    text += violation.message + "\n";
  }
  return text;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inspect::Reset();
    AudioStartUp();
  }

  // Every test leaves the library as it found it, unless it is about violations.
  void TearDown() override {
    if (!expectViolations_) {
      EXPECT_EQ(inspect::Violations().size(), 0u) << ViolationMessages();
      EXPECT_EQ(inspect::LiveWaveCount(), 0u);
    }
    inspect::Reset();
  }

  std::filesystem::path Write(const std::string &name, const SoundFormat &settings, const Signal &signal) {
    const auto path = dir_ / (name + std::string{Extension(settings.format)});
    WriteSound(path, settings, signal);
    return path;
  }

  zq::test::TempFolder dir_{"zqaudio3-"};
  bool expectViolations_ = false;
};

}  // namespace zqaudio3::testing
