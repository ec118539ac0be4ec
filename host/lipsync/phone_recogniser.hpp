// Speech sounds with their times, from PocketSphinx and its US English model: phone
// recognition alone, or the phones of a known dialog aligned to the recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace zq::lipsync {

// One phone of the model's set (ARPAbet without stress, "SIL" for silence, fillers such
// as "+NSN+" as the recogniser names them), from `start` to `end` seconds.
struct TimedPhone {
  std::string phone;
  double start = 0;
  double end = 0;
};

// One word's pronunciations, each its phones in order.
using WordPronunciations = std::vector<std::vector<std::string>>;

// The folder of the acoustic model, its dictionary and its phone language model.
std::filesystem::path defaultModelFolder();

class PhoneRecogniser {
 public:
  // Throws LipsyncError when the model cannot be loaded.
  explicit PhoneRecogniser(const std::filesystem::path &modelFolder = defaultModelFolder());
  ~PhoneRecogniser();
  PhoneRecogniser(const PhoneRecogniser &) = delete;
  PhoneRecogniser &operator=(const PhoneRecogniser &) = delete;

  // A word's pronunciations in the model's dictionary, its first (most usual) one first,
  // then its variants ("the" as DH AH, then DH IY); none if it has none.
  WordPronunciations dictionaryPronunciations(const std::string &word);

  // Phones recognised in 16 kHz speech with no knowledge of the words.
  std::vector<TimedPhone> recognise(std::span<const std::int16_t> samples);

  // The words' phones in this order aligned to the speech, each word said in whichever of
  // its pronunciations (`words[i]`, one or more phone lists) fits the recording best, with a
  // silence wherever the recording has one between words; nothing when the recogniser finds
  // no path through them all.
  std::optional<std::vector<TimedPhone>> align(std::span<const std::int16_t> samples,
                                               const std::vector<WordPronunciations> &words);

 private:
  // The segments of the last search, `delay` seconds later.
  std::vector<TimedPhone> decode(std::span<const std::int16_t> samples, double delay);

  ps_decoder_t *decoder_ = nullptr;
  int framesPerSecond_ = 100;
};

}  // namespace zq::lipsync
