// The recogniser's phone times against espeak-ng's phoneme events on sentences of their
// own (none of them in the synthetic-speech table), so that a timing correction is
// measured on speech it is not then judged on. The figures are printed for the log:
// the mean and median signed offsets of the recognised phones' starts from the spoken
// ones', with the dialog aligned and without it, and the share of frames whose shape
// matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "espeak_truth.hpp"
#include "lipsync.hpp"

namespace zq::test {
namespace {

constexpr double kFps = 30;

// Calibration speech: everyday sentences with the sounds of the test table's, but other words.
const char *const kCalibrationSentences[] = {
    "The dog ran across the yard to find his ball.", "Jenny keeps her violin in a velvet case.",
    "Old wooden ships sailed north in the cold.",    "Tom painted a map of the small town.",
    "Could you bring me a cup of hot tea?",          "The farmer fixed the fence beside the barn.",
    "Birds flew over the quiet lake at noon.",       "A thousand people watched the brave knight.",
    "Put the plums in a paper bag, please.",         "Her voice was soft, but every word was clear.",
};

std::vector<lipsync::TimedPhone> spokenOnly(const std::vector<lipsync::TimedPhone> &phones) {
  std::vector<lipsync::TimedPhone> spoken;
  for (const auto &p : phones)
    if (lipsync::shapeOfPhone(p.phone) != lipsync::Shape::X) spoken.push_back(p);
  return spoken;
}

// The start offsets (recognised minus spoken) of the phones the two sequences share, paired
// by the longest common subsequence of their names.
std::vector<double> startOffsets(const std::vector<lipsync::TimedPhone> &found,
                                 const std::vector<lipsync::TimedPhone> &spoken) {
  const std::size_t n = found.size(), m = spoken.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] =
          found[i].phone == spoken[j].phone ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<double> offsets;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (found[i].phone == spoken[j].phone) {
      offsets.push_back(found[i].start - spoken[j].start);
      ++i, ++j;
    } else if (common[i + 1][j] >= common[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return offsets;
}

struct Figures {
  double meanOffset = 0, medianOffset = 0, framesMatching = 0;
  std::size_t paired = 0;
  std::size_t closures = 0, closuresKeyed = 0;
};

// Closures of the truth longer than 40 ms, and how many have an A keyed within a frame of
// them.
void countClosures(const std::vector<lipsync::ShapeSpan> &truth, const std::vector<lipsync::Shape> &frames,
                   Figures &f) {
  for (const auto &span : truth) {
    if (span.shape != lipsync::Shape::A || span.end - span.start <= 0.040) continue;
    ++f.closures;
    const auto first = static_cast<long>(std::ceil((span.start - 1 / kFps) * kFps - 1e-9));
    const auto last = static_cast<long>(std::floor((span.end + 1 / kFps) * kFps + 1e-9));
    bool keyed = false;
    for (long k = std::max(0L, first); k <= last && k < static_cast<long>(frames.size()); ++k)
      keyed = keyed || frames[static_cast<std::size_t>(k)] == lipsync::Shape::A;
    f.closuresKeyed += keyed;
  }
}

Figures measure(lipsync::LipSync &engine, bool withText) {
  Figures f;
  std::vector<double> offsets;
  std::size_t frames = 0, matching = 0;
  for (const char *sentence : kCalibrationSentences) {
    const SpokenTruth truth = speakWithPhonemes(sentence);
    const auto result = engine.run(truth.sound, withText ? std::optional<std::string>(sentence) : std::nullopt, kFps);
    // A dialog that fell back to recognition would be measured as if it were aligned.
    if (withText) {
      EXPECT_TRUE(result.aligned) << sentence << ": the dialog was not aligned";
    }
    const auto found = startOffsets(spokenOnly(result.phones), spokenOnly(truth.phones));
    offsets.insert(offsets.end(), found.begin(), found.end());
    const auto truthSpans = lipsync::shapeSpans(truth.phones, truth.sound.seconds());
    const auto expected = lipsync::frameShapes(truthSpans, kFps, result.frames.size());
    countClosures(truthSpans, result.frames, f);
    frames += result.frames.size();
    for (std::size_t k = 0; k < result.frames.size(); ++k) matching += result.frames[k] == expected[k];
  }
  f.paired = offsets.size();
  if (!offsets.empty()) {
    double sum = 0;
    for (double o : offsets) sum += o;
    f.meanOffset = sum / static_cast<double>(offsets.size());
    std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2), offsets.end());
    f.medianOffset = offsets[offsets.size() / 2];
  }
  f.framesMatching = frames ? 100.0 * static_cast<double>(matching) / static_cast<double>(frames) : 0;
  return f;
}

class TimingCalibration : public ::testing::TestWithParam<bool> {};

// The recognised phones start where the spoken ones do: the median offset within half of
// one of the recogniser's 10 ms frames, so that a lag or lead in how its segments are read
// shows here. The median, since without the dialog a phone is now and then paired with a
// spoken one of its name a word away.
TEST_P(TimingCalibration, RecognisedPhonesStartWhenTheSpokenOnesDo) {
  const bool withText = GetParam();
  lipsync::LipSync engine;
  const Figures f = measure(engine, withText);
  std::printf(
      "calibration %s: %zu phones paired, start offset mean %+.1f ms, median %+.1f ms; %.1f %% of frames match; "
      "%zu of %zu closures over 40 ms keyed within a frame\n",
      withText ? "with the dialog" : "without it", f.paired, 1000 * f.meanOffset, 1000 * f.medianOffset,
      f.framesMatching, f.closuresKeyed, f.closures);
  ASSERT_GT(f.paired, 100u);
  EXPECT_LE(std::abs(f.medianOffset), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Dialog, TimingCalibration, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WithText" : "WithoutText"; });

}  // namespace
}  // namespace zq::test
