// Recorded speech for the tests: where its words and its pauses lie, found from the
// samples themselves, so that a test never carries times copied from one recording.
//
//   const SpeechParts parts = FindWordsAndPauses(ZQ_TEST_SPEECH);
//   for (const Stretch &word : parts.words) ...   // seconds into the sound
#pragma once

#include <filesystem>
#include <vector>

namespace zqaudio3::testing {

struct Stretch {
  double start = 0.0; // seconds
  double end = 0.0;
};

struct SpeechParts {
  std::vector<Stretch> words;
  std::vector<Stretch> pauses;
  double seconds = 0.0; // the whole recording
};

// The mono samples of a sound file (the mean of its channels) and its rate.
struct Samples {
  std::vector<double> values;
  int sampleRate = 0;
};
Samples ReadSamples(const std::filesystem::path &path);

// Cuts the recording into 10 ms frames and measures each frame's RMS. A word is a run
// of at least 80 ms whose frames are all above a tenth of the loudest frame's RMS; a
// pause is a run of at least 80 ms whose frames are all below a hundredth of it. Each
// stretch is given without its outer 20 ms, so that it lies well inside what it is.
SpeechParts FindWordsAndPauses(const std::filesystem::path &path);

} // namespace zqaudio3::testing
