// Speech made by espeak-ng's library with the time of every phoneme it spoke (its phoneme
// events): a recording whose phones are known, for measuring lip-sync against.
#pragma once

#include <string>
#include <vector>

#include "phone_recogniser.hpp"
#include "speech_sound.hpp"

namespace zq::test {

struct SpokenTruth {
  lipsync::SpeechSound sound;
  std::vector<lipsync::TimedPhone> phones;  // in the recogniser's phone set, "SIL" for pauses
  std::vector<std::string> unknown;         // espeak-ng phoneme names with no phone in the table
};

// `text` spoken by espeak-ng's US English voice.
SpokenTruth speakWithPhonemes(const std::string &text);

}  // namespace zq::test
