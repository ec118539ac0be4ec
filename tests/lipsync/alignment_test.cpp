// The recogniser's phones and their times: a word said in another of its dictionary
// pronunciations is aligned as it was said, and a recording that starts with digital
// silence keeps its phones on the recording's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "espeak_truth.hpp"
#include "lipsync.hpp"

namespace zq::test {
namespace {

std::vector<lipsync::TimedPhone> spokenOnly(const std::vector<lipsync::TimedPhone> &phones) {
  std::vector<lipsync::TimedPhone> spoken;
  for (const auto &p : phones)
    if (p.phone != "SIL") spoken.push_back(p);
  return spoken;
}

std::string names(const std::vector<lipsync::TimedPhone> &phones) {
  std::string s;
  for (const auto &p : phones) s += (s.empty() ? "" : " ") + p.phone;
  return s;
}

TEST(DictionaryPronunciations, ListEveryVariantMostUsualFirst) {
  lipsync::PhoneRecogniser recogniser;
  using Ways = lipsync::WordPronunciations;
  EXPECT_EQ(recogniser.dictionaryPronunciations("the"), (Ways{{"DH", "AH"}, {"DH", "IY"}}));
  EXPECT_EQ(recogniser.dictionaryPronunciations("for"), (Ways{{"F", "AO", "R"}, {"F", "ER"}, {"F", "R", "ER"}}));
  EXPECT_EQ(recogniser.dictionaryPronunciations("mom"), (Ways{{"M", "AA", "M"}}));
  EXPECT_TRUE(recogniser.dictionaryPronunciations("zqxwv").empty());
}

// A word espeak-ng says in another of the dictionary's pronunciations than its first:
// the aligned phones follow the recording, and the search still counts as having found
// every word.
struct SpokenVariant {
  const char *sentence;
  const char *phones;  // the aligned phones around the word, silences left out
};

const SpokenVariant kSpokenVariants[] = {
    {"My mom bought more warm soup.", "M AA M B AO T M AO R"},  // "bought" B AA T, then B AO T
    {"Give it to me.", "IH T T AH M IY"},                       // "to" T UW, T IH, then T AH
    {"Look at the apple.", "AE T DH IY AE P"},                  // "the" DH AH, then DH IY
};

void PrintTo(const SpokenVariant &c, std::ostream *os) { *os << '"' << c.sentence << '"'; }

class DialogAlignment : public ::testing::TestWithParam<SpokenVariant> {};

TEST_P(DialogAlignment, TakesThePronunciationTheRecordingHas) {
  const SpokenVariant &c = GetParam();
  lipsync::LipSync engine;
  const SpokenTruth truth = speakWithPhonemes(c.sentence);
  const auto result = engine.run(truth.sound, std::string(c.sentence), 30);
  ASSERT_TRUE(result.aligned) << c.sentence;
  EXPECT_NE(names(spokenOnly(result.phones)).find(c.phones), std::string::npos)
      << c.sentence << ": " << names(result.phones);
}

// Speaking these after the synthetic-speech table rather than before it, as a TEST
// would: espeak-ng's audio for a sentence differs by a few samples with what it spoke
// before, and the table's figures are measured first in a fresh process.
INSTANTIATE_TEST_SUITE_P(Words, DialogAlignment, ::testing::ValuesIn(kSpokenVariants));

// Half a second of digital silence put before the speech moves every phone half a second
// later, with the dialog and without it.
class LeadingSilence : public ::testing::TestWithParam<bool> {};

TEST_P(LeadingSilence, MovesThePhonesByItsLength) {
  const bool withText = GetParam();
  const std::string sentence = "Maybe the puppy wants a bubble bath.";
  lipsync::LipSync engine;
  const SpokenTruth truth = speakWithPhonemes(sentence);
  lipsync::SpeechSound padded = truth.sound;
  const double lead = 0.5;
  padded.mono.insert(padded.mono.begin(), static_cast<std::size_t>(lead * padded.rate), 0.0f);
  const auto text = withText ? std::optional<std::string>(sentence) : std::nullopt;
  const auto plain = spokenOnly(engine.run(truth.sound, text, 30).phones);
  const auto moved = spokenOnly(engine.run(padded, text, 30).phones);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(moved.empty());
  // The first sound, found either way, and (with the dialog, whose phones are the same
  // both times) every sound.
  EXPECT_NEAR(moved.front().start - plain.front().start, lead, 0.03)
      << "plain: " << names(plain) << "\nmoved: " << names(moved);
  if (withText) {
    ASSERT_EQ(names(moved), names(plain));
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_NEAR(moved[i].start - plain[i].start, lead, 0.03) << plain[i].phone << " at " << plain[i].start;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialog, LeadingSilence, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WithText" : "WithoutText"; });

}  // namespace
}  // namespace zq::test
