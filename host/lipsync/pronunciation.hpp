// The phones of a line of dialog: each word's pronunciation from the model's dictionary,
// and for a word it lacks, espeak-ng's English letter-to-sound rules.
#pragma once

#include <string>
#include <vector>

#include "phone_recogniser.hpp"

namespace zq::lipsync {

// The dialog's words, lower case: runs of letters, digits and apostrophes.
std::vector<std::string> dialogWords(const std::string &text);

struct Pronunciation {
  // Each word's pronunciations, in order: the dictionary's, its most usual first, or the
  // one made by rule.
  std::vector<WordPronunciations> words;
  std::vector<std::string> guessed;  // words not in the dictionary, pronounced by rule
};

// Throws LipsyncError if a word has no pronunciation either way, or the text no word.
Pronunciation pronounce(const std::string &text, PhoneRecogniser &recogniser);

// espeak-ng's pronunciation of one word, in the model's phones (empty when it gives none).
std::vector<std::string> letterToSound(const std::string &word);

}  // namespace zq::lipsync
