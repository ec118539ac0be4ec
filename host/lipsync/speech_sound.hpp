// A recording of speech as lip-sync reads it: any file libsndfile opens (the formats
// SoundRig takes), its channels mixed to mono, and the same sound at the rate the
// recogniser listens at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zq::lipsync {

struct SpeechSound {
  std::vector<float> mono;  // the mean of the channels, nominally -1..1
  int rate = 0;             // samples per second
  double seconds() const { return rate > 0 ? static_cast<double>(mono.size()) / rate : 0.0; }
};

// Throws LipsyncError naming the file and what is wrong with it.
SpeechSound readSpeechSound(const std::filesystem::path &file);

// The recogniser's input: 16-bit samples at 16 kHz (libsamplerate's best sinc converter,
// so that nothing above the new Nyquist folds back into the band speech is heard in).
inline constexpr int kRecognitionRate = 16000;
std::vector<std::int16_t> recognitionSamples(const SpeechSound &sound);

// The speech's level at each of `frames` frames of `fps`: the root mean square over a
// 10 ms window about the frame's time, as sqrt(2 * mean square) clamped to 1 (the level
// the audio library hands SoundRig), so a sine of amplitude a has level a.
std::vector<double> frameLevels(const SpeechSound &sound, double fps, std::size_t frames);

}  // namespace zq::lipsync
