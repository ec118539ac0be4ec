// Lip-sync of one recording: its phones recognised (or its dialog's phones aligned), their
// shapes at each frame and the keys of one envelope per shape.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "phone_recogniser.hpp"
#include "shape_keys.hpp"
#include "shape_track.hpp"
#include "speech_sound.hpp"

namespace zq::lipsync {

struct LipsyncResult {
  double fps = 30;
  std::vector<TimedPhone> phones;
  std::vector<Shape> frames;  // frame k at k / fps seconds
  std::vector<ShapeEnvelope> envelopes;
  bool aligned = false;               // the dialog's phones were aligned to the sound
  std::vector<std::string> guessed;   // dialog words pronounced by rule
  std::vector<std::string> warnings;  // what a person should know about the result
};

// Holds the recogniser, whose model takes a moment to load, for any number of sounds.
class LipSync {
 public:
  explicit LipSync(const std::filesystem::path &modelFolder = defaultModelFolder());

  // `text`: the dialog, when known. Throws LipsyncError.
  LipsyncResult run(const SpeechSound &sound, const std::optional<std::string> &text, double fps,
                    const ShapeNames &names = {});

 private:
  PhoneRecogniser recogniser_;
};

}  // namespace zq::lipsync
