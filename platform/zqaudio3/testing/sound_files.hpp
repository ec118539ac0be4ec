// Sound files for tests and benchmarks, written with libsndfile.
//
//   WriteSound(folder / "step.wav", {Format::Wav16, 8000, 1, 0.5}, Step(0.25, -0.5, 0.5));
//
// A Signal gives the value of one channel at a time in seconds, nominally -1..1 (float
// formats keep values outside that range; integer formats clip them). Each frame i is
// the signal at i / sampleRate. Failures throw std::runtime_error naming the file.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace zqaudio3::testing {

// Container and sample format.
enum class Format {
  Wav8,      // WAV, unsigned 8-bit
  Wav16,     // WAV, 16-bit
  Wav24,     // WAV, 24-bit
  Wav32,     // WAV, 32-bit integer
  WavFloat,  // WAV, 32-bit float
  WavDouble, // WAV, 64-bit float
  Aiff8,     // AIFF, signed 8-bit
  Aiff16,    // AIFF, 16-bit
  Aiff24,    // AIFF, 24-bit
  Flac16,    // FLAC, 16-bit
  Flac24,    // FLAC, 24-bit
  OggVorbis, // Ogg Vorbis (lossy: values come back only approximately)
};

// A short name for test names and messages ("wav16", "flac24", ...).
std::string_view FormatName(Format format);

// The file name extension that goes with the format (".wav", ".aiff", ".flac", ".ogg").
std::string_view Extension(Format format);

using Signal = std::function<double(double seconds, int channel)>;

Signal Silence();
// Every channel at `level` throughout; FullScale is Constant(1.0).
Signal Constant(double level);
Signal FullScale();
// amplitude * sin(2 pi hz t) in every channel.
Signal Sine(double hz, double amplitude = 1.0);
// `before` until `atSeconds`, `after` from then on (the frame at atSeconds is `after`).
Signal Step(double atSeconds, double before, double after);
// A different signal per channel: channel c plays channels[c].
Signal PerChannel(std::vector<Signal> channels);

struct SoundFormat {
  Format format = Format::Wav16;
  int sampleRate = 8000;
  int channels = 1;
  double seconds = 1.0; // rounded to whole frames
};

// Writes round(seconds * sampleRate) frames of the signal.
void WriteSound(const std::filesystem::path &path, const SoundFormat &settings,
                const Signal &signal);

// Writes interleaved samples as they are: frames = samples.size() / channels.
void WriteFrames(const std::filesystem::path &path, Format format, int sampleRate, int channels,
                 std::span<const double> interleaved);

} // namespace zqaudio3::testing
