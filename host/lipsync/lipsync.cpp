/*
 * Runs the whole chain for one recording: samples to phones, phones to a shape per frame, rests
 * put in the silences, then keys. Phones come from alignment when a dialog is given and fits,
 * otherwise from plain recognition.
 */
#include "lipsync.hpp"

#include <algorithm>
#include <cmath>

#include "lipsync_error.hpp"
#include "pronunciation.hpp"

namespace zq::lipsync {

LipSync::LipSync(const std::filesystem::path &modelFolder) : recogniser_(modelFolder) {}

LipsyncResult LipSync::run(const SpeechSound &sound, const std::optional<std::string> &text, double fps,
                           const ShapeNames &names) {
  // Written as !(fps > 0) so that NaN is refused too.
  if (!(fps > 0) || !std::isfinite(fps)) throw LipsyncError("the frame rate must be a positive number");
  LipsyncResult result;
  result.fps = fps;
  const std::vector<std::int16_t> samples = recognitionSamples(sound);
  if (text) {
    Pronunciation pronunciation = pronounce(*text, recogniser_);
    result.guessed = pronunciation.guessed;
    if (auto aligned = recogniser_.align(samples, pronunciation.words)) {
      result.phones = std::move(*aligned);
      result.aligned = true;
    } else {
      result.warnings.push_back(
          "the dialog's words could not be found in the recording: "
          "its phones are recognised without them");
    }
  }
  if (!result.aligned) result.phones = recogniser_.recognise(samples);
  // Counts the frame at time 0 as well: 2.5 s at 30 fps gives 75 + 1 = 76 frames, and a sound of
  // no length still gets one.
  const auto frames = static_cast<std::size_t>(std::floor(sound.seconds() * fps)) + 1;
  const std::vector<double> levels = frameLevels(sound, fps, frames);
  result.frames = frameShapes(shapeSpans(result.phones, sound.seconds()), fps, frames);
  restInSilences(result.frames, levels, *std::max_element(levels.begin(), levels.end()), fps);
  result.envelopes = shapeEnvelopes(result.frames, levels, fps, names);
  return result;
}

}  // namespace zq::lipsync
