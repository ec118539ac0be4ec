/*
 * Loads a recording as mono floats at its own rate, then derives two things from it: 16-bit
 * samples for the recogniser and a loudness level per video frame. Both start from the same
 * SpeechSound, so their times agree. Levels are measured on the sound before resampling. Unusable
 * files and failed conversions end in LipsyncError.
 */
#include "speech_sound.hpp"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "lipsync_error.hpp"

namespace zq::lipsync {

namespace {

// Lets the unique_ptr close the file on every way out, including the throws after it is opened.
struct SndfileCloser {
  void operator()(SNDFILE *f) const { sf_close(f); }
};

// Longer recordings are refused rather than read into memory whole: lip-sync works on
// lines of dialog, and an hour of sound is a mistake.
constexpr double kLongestSeconds = 600;

}  // namespace

SpeechSound readSpeechSound(const std::filesystem::path &file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) throw LipsyncError(file.string() + ": no such file");
  if (std::filesystem::is_directory(file, ec)) throw LipsyncError(file.string() + ": a folder, not a sound file");
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> in(sf_open(file.c_str(), SFM_READ, &info));
  // With a null handle sf_strerror describes the last failed open, as there is no file to ask.
  if (!in) throw LipsyncError(file.string() + ": not a sound file libsndfile reads (" + sf_strerror(nullptr) + ")");
  // Both values are divisors further down, so zero must be stopped here.
  if (info.channels < 1 || info.samplerate < 1)
    throw LipsyncError(file.string() + ": a sound with no channels or no sample rate");
  if (info.frames <= 0) throw LipsyncError(file.string() + ": the sound holds no samples");
  if (static_cast<double>(info.frames) / info.samplerate > kLongestSeconds)
    throw LipsyncError(file.string() + ": longer than " + std::to_string(int(kLongestSeconds)) +
                       " s; lip-sync takes a line of dialog at a time");
  SpeechSound sound;
  sound.rate = info.samplerate;
  sound.mono.reserve(static_cast<std::size_t>(info.frames));
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> block(4096 * channels);
  for (;;) {
    // The count is in frames, not single floats, so the block holds 4096 * channels values,
    // interleaved.
    const sf_count_t got = sf_readf_float(in.get(), block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      double sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i) * channels + c];
      const float mean = static_cast<float>(sum / static_cast<double>(channels));
      // One NaN or infinite sample would spread into every sum it enters, so it becomes silence.
      sound.mono.push_back(std::isfinite(mean) ? mean : 0.0f);
    }
  }
  // The header may promise frames that the reads do not deliver.
  if (sound.mono.empty()) throw LipsyncError(file.string() + ": no samples could be read");
  return sound;
}

std::vector<std::int16_t> recognitionSamples(const SpeechSound &sound) {
  std::vector<float> resampled;
  if (sound.rate == kRecognitionRate) {
    resampled = sound.mono;
  } else {
    const double ratio = static_cast<double>(kRecognitionRate) / sound.rate;
    // Sixteen spare samples leave room for rounding in the converter's output count: 32000 samples
    // at 32 kHz get 16016 places. The resize after conversion trims to what was really produced.
    resampled.resize(static_cast<std::size_t>(std::ceil(sound.mono.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = sound.mono.data();
    data.input_frames = static_cast<long>(sound.mono.size());
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(resampled.size());
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1))
      throw LipsyncError(std::string("resampling to 16 kHz: ") + src_strerror(error));
    resampled.resize(static_cast<std::size_t>(data.output_frames_gen));
  }
  std::vector<std::int16_t> samples(resampled.size());
  // The sinc filter can overshoot full scale, and without the clamp such a peak would not fit 16
  // bits. 1.0 becomes 32767 and -1.0 becomes -32767.
  std::transform(resampled.begin(), resampled.end(), samples.begin(),
                 [](float v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); });
  return samples;
}

std::vector<double> frameLevels(const SpeechSound &sound, double fps, std::size_t frames) {
  std::vector<double> levels(frames, 0.0);
  // Half the window in samples: 80 at 16 kHz, so 161 samples with the centre one. The count is at
  // least 1 at any rate, which keeps the division below valid.
  const auto half = static_cast<std::int64_t>(std::llround(sound.rate * 0.010 / 2.0));
  const auto length = static_cast<std::int64_t>(sound.mono.size());
  for (std::size_t f = 0; f < frames; ++f) {
    const auto centre = static_cast<std::int64_t>(std::llround(f / fps * sound.rate));
    double sum = 0;
    for (std::int64_t i = centre - half; i <= centre + half; ++i) {
      // Places outside the recording add nothing but still count in the divisor, so a steady tone
      // reads lower at the very start, about 0.71 of its level on frame 0.
      if (i < 0 || i >= length) continue;
      const double v = std::clamp(static_cast<double>(sound.mono[static_cast<std::size_t>(i)]), -1.0, 1.0);
      sum += v * v;
    }
    levels[f] = std::min(1.0, std::sqrt(2.0 * sum / static_cast<double>(2 * half + 1)));
  }
  return levels;
}

}  // namespace zq::lipsync
