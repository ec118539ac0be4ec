/*
 * Splits dialog text into words and finds phones for each, asking the recogniser's dictionary
 * first and falling back on espeak-ng's rules. Words keep the order of the text, repeats included,
 * because alignment takes them in that order. A word that neither source can pronounce stops the
 * whole text with an error instead of being dropped.
 */
#include "pronunciation.hpp"

#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <mutex>

#include "espeak_phones.hpp"
#include "lipsync_error.hpp"

namespace zq::lipsync {

std::vector<std::string> dialogWords(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to the word, so a UTF-8 letter of several bytes is not split.
    // "Well-known" gives "well" and "known".
    if (std::isalnum(u) || c == '\'' || u >= 0x80) {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::string> letterToSound(const std::string &word) {
  static std::once_flag started;
  static bool ready = false;
  std::call_once(started, [] {
    // espeak_Initialize returns a sample rate, or -1 on failure, hence the test above 0. This runs
    // once per process, so after a failed start every later call throws too.
    ready = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0 &&
            espeak_SetVoiceByName("en-us") == EE_OK;
  });
  if (!ready) throw LipsyncError("espeak-ng's English voice, for words not in the dictionary, could not start");
  const void *text = word.c_str();
  // The phoneme names one by one, parted by '|'.
  const char *names = espeak_TextToPhonemes(&text, espeakCHARS_UTF8, '|' << 8);
  std::vector<std::string> phones;
  if (!names) return phones;
  std::string name;
  // The added '|' ends the last name, which the loop would otherwise never flush.
  const std::string all = std::string(names) + "|";
  for (char c : all) {
    if (c == '|' || c == ' ') {
      for (auto &phone : arpabetOfEspeak(name)) phones.push_back(std::move(phone));
      name.clear();
    } else {
      name += c;
    }
  }
  return phones;
}

Pronunciation pronounce(const std::string &text, PhoneRecogniser &recogniser) {
  Pronunciation result;
  const auto words = dialogWords(text);
  if (words.empty()) throw LipsyncError("the dialog text holds no word");
  for (const auto &word : words) {
    auto ways = recogniser.dictionaryPronunciations(word);
    if (ways.empty()) {
      auto phones = letterToSound(word);
      if (phones.empty()) throw LipsyncError("\"" + word + "\": a word of the dialog with no pronunciation");
      result.guessed.push_back(word);
      ways.push_back(std::move(phones));
    }
    result.words.push_back(std::move(ways));
  }
  return result;
}

}  // namespace zq::lipsync
