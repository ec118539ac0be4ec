// Lip-sync on real voices nobody here recorded, with their known words as the dialog:
// the mouth rests (X) or is closed (A) through every pause, and is open where each
// stretch of speech is loudest, its stressed vowel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "lipsync.hpp"

namespace zq::test {
namespace {

using lipsync::Shape;

constexpr double kFps = 30;

struct Recording {
  const char *file;
  const char *words;
};

const Recording kRecordings[] = {
    {"/usr/share/sounds/alsa/Front_Center.wav", "front center"},
    {"/usr/share/sounds/alsa/Front_Left.wav", "front left"},
    {"/usr/share/sounds/alsa/Rear_Right.wav", "rear right"},
    {"/usr/share/sounds/alsa/Side_Left.wav", "side left"},
    {"/usr/share/pocketsphinx/test/data/cards/001.wav", "ten of clubs"},
    {"/usr/share/pocketsphinx/test/data/cards/002.wav", "four queen of clubs"},
    {"/usr/share/pocketsphinx/test/data/cards/005.wav", "eight of spades four of clubs seven of hearts"},
};

class RealRecordings : public ::testing::TestWithParam<Recording> {
 protected:
  static void SetUpTestSuite() { engine_ = std::make_unique<lipsync::LipSync>(); }
  static void TearDownTestSuite() { engine_.reset(); }
  static std::unique_ptr<lipsync::LipSync> engine_;
};
std::unique_ptr<lipsync::LipSync> RealRecordings::engine_;

// Stretches of frames of one kind: quiet (a pause) or not, by the level.
struct Stretch {
  std::size_t first, last;  // frames
  bool quiet;
};

std::vector<Stretch> stretches(const std::vector<double> &levels) {
  const double loudest = *std::max_element(levels.begin(), levels.end());
  std::vector<Stretch> found;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    // 1 % of the loudest: at 3 % the quiet F of "four" in a card's name counted as a pause.
    const bool quiet = levels[k] < 0.01 * loudest;
    if (found.empty() || found.back().quiet != quiet)
      found.push_back({k, k, quiet});
    else
      found.back().last = k;
  }
  return found;
}

TEST_P(RealRecordings, ClosedInPausesOpenOnStressedVowels) {
  const Recording &r = GetParam();
  if (!std::filesystem::exists(r.file)) GTEST_FAIL() << r.file << " is missing: scripts/setup.sh installs it";
  const auto sound = lipsync::readSpeechSound(r.file);
  const auto result = engine_->run(sound, std::string(r.words), kFps);
  EXPECT_TRUE(result.aligned) << r.file << ": \"" << r.words << "\" was not aligned";
  const auto levels = lipsync::frameLevels(sound, kFps, result.frames.size());
  std::string shapes;
  for (auto s : result.frames) shapes += lipsync::shapeLetter(s);
  for (const auto &s : stretches(levels)) {
    const double seconds = (s.last - s.first + 1) / kFps;
    if (s.quiet && seconds > 0.150) {
      // A frame's worth at either side is the lips moving into and out of the pause.
      for (std::size_t k = s.first + 2; k + 2 <= s.last; ++k)
        EXPECT_TRUE(result.frames[k] == Shape::X || result.frames[k] == Shape::A)
            << r.file << ": frame " << k << " in the pause " << s.first << "-" << s.last << " is "
            << lipsync::shapeLetter(result.frames[k]) << "\n  " << shapes;
    } else if (!s.quiet && seconds > 0.150) {
      std::size_t peak = s.first;
      for (std::size_t k = s.first; k <= s.last; ++k)
        if (levels[k] > levels[peak]) peak = k;
      EXPECT_TRUE(result.frames[peak] != Shape::X && result.frames[peak] != Shape::A)
          << r.file << ": frame " << peak << ", the loudest of " << s.first << "-" << s.last << ", is closed ("
          << lipsync::shapeLetter(result.frames[peak]) << ")\n  " << shapes;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Voices, RealRecordings, ::testing::ValuesIn(kRecordings), [](const auto &info) {
  std::string name = std::filesystem::path(info.param.file).stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name + "_" + std::to_string(info.index);
});

}  // namespace
}  // namespace zq::test
