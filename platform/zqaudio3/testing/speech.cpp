/*
 * Turns a sound file into timed stretches of speech and silence. ReadSamples mixes the channels to
 * mono, FindWordsAndPauses reduces them to one RMS value per frame, and Runs scans that list once
 * per threshold, turning frame indices back into seconds. Frames between the two thresholds end a
 * run of either sort and land in neither list.
 */
#include "speech.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zqaudio3::testing {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};

constexpr double kFrameSeconds = 0.010;
constexpr int kShortestRun = 8; // frames: 80 ms
// Twice this must stay below the shortest run: 80 ms less 40 ms leaves 40 ms, so start comes
// before end.
constexpr double kTrimSeconds = 0.020;

// Runs of at least kShortestRun frames for which `in` holds, trimmed at both ends.
std::vector<Stretch> Runs(const std::vector<double> &rms, const std::function<bool(double)> &in) {
  std::vector<Stretch> runs;
  std::size_t i = 0;
  while (i < rms.size()) {
    if (!in(rms[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < rms.size() && in(rms[j])) {
      ++j;
    }
    if (j - i >= kShortestRun) {
      // j is one past the run, so frames 10 to 19 give 0.12 to 0.18 seconds.
      runs.push_back({static_cast<double>(i) * kFrameSeconds + kTrimSeconds,
                      static_cast<double>(j) * kFrameSeconds - kTrimSeconds});
    }
    i = j;
  }
  return runs;
}

} // namespace

Samples ReadSamples(const std::filesystem::path &path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file{sf_open(path.c_str(), SFM_READ, &info)};
  if (!file) {
    throw std::runtime_error("speech: cannot read " + path.string());
  }
  std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_double(file.get(), interleaved.data(), info.frames);
  Samples samples{{}, info.samplerate};
  // Stops at got, since after a short read the buffer's zero-filled tail would pass for a pause.
  for (sf_count_t f = 0; f < got; ++f) {
    double sum = 0.0;
    for (int c = 0; c < info.channels; ++c) {
      sum += interleaved[static_cast<std::size_t>(f * info.channels + c)];
    }
    samples.values.push_back(sum / info.channels);
  }
  return samples;
}

SpeechParts FindWordsAndPauses(const std::filesystem::path &path) {
  const Samples samples = ReadSamples(path);
  const auto frame = static_cast<std::size_t>(std::lround(samples.sampleRate * kFrameSeconds));
  std::vector<double> rms;
  // A partial frame at the end is not measured, though parts.seconds still counts it.
  for (std::size_t start = 0; start + frame <= samples.values.size(); start += frame) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + frame; ++i) {
      sum += samples.values[i] * samples.values[i];
    }
    rms.push_back(std::sqrt(sum / static_cast<double>(frame)));
  }
  // If this is 0, both strict comparisons below fail and both lists stay empty.
  const double loudest = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
  SpeechParts parts;
  parts.words = Runs(rms, [&](double r) { return r > 0.1 * loudest; });
  parts.pauses = Runs(rms, [&](double r) { return r < 0.01 * loudest; });
  parts.seconds = static_cast<double>(samples.values.size()) / samples.sampleRate;
  return parts;
}

} // namespace zqaudio3::testing
