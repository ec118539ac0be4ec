/*
 * Turns a function of time and channel into a sound file. WriteSound evaluates the signal frame by
 * frame into one interleaved buffer of doubles and passes it to WriteFrames, which checks the
 * request, opens the file with libsndfile and writes it piece by piece. One table ties each format
 * to its libsndfile code, name and extension. Bad arguments and libsndfile errors surface as
 * exceptions.
 */
#include "sound_files.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zqaudio3::testing {
namespace {

struct FormatEntry {
  Format format;
  int sfFormat;
  std::string_view name;
  std::string_view extension;
};

// Entry searches by the format field, so the order of rows is free, but a Format without a row
// here makes it throw.
constexpr FormatEntry kFormats[] = {
    {Format::Wav8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "wav8", ".wav"},
    {Format::Wav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav16", ".wav"},
    {Format::Wav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "wav24", ".wav"},
    {Format::Wav32, SF_FORMAT_WAV | SF_FORMAT_PCM_32, "wav32", ".wav"},
    {Format::WavFloat, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wavfloat", ".wav"},
    {Format::WavDouble, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "wavdouble", ".wav"},
    {Format::Aiff8, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, "aiff8", ".aiff"},
    {Format::Aiff16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff16", ".aiff"},
    {Format::Aiff24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff24", ".aiff"},
    {Format::Flac16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac16", ".flac"},
    {Format::Flac24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac24", ".flac"},
    {Format::OggVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", ".ogg"},
};

const FormatEntry &Entry(Format format) {
  for (const FormatEntry &entry : kFormats) {
    if (entry.format == format) {
      return entry;
    }
  }
  throw std::invalid_argument("sound_files: unknown format");
}

constexpr std::size_t kChunkFrames = 4096;

// Closes the file when an exception leaves WriteFrames early; the result of sf_close is dropped
// here, so the normal path closes by hand.
struct SndfileCloser {
  void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};

[[noreturn]] void Fail(const std::filesystem::path &path, const std::string &what) {
  throw std::runtime_error("sound_files: " + path.string() + ": " + what);
}

} // namespace

std::string_view FormatName(Format format) { return Entry(format).name; }

std::string_view Extension(Format format) { return Entry(format).extension; }

Signal Silence() { return Constant(0.0); }

Signal Constant(double level) {
  return [level](double, int) { return level; };
}

Signal FullScale() { return Constant(1.0); }

Signal Sine(double hz, double amplitude) {
  return [hz, amplitude](double t, int) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * t);
  };
}

Signal Step(double atSeconds, double before, double after) {
  return [atSeconds, before, after](double t, int) { return t < atSeconds ? before : after; };
}

// Each inner signal is called with channel 0, whichever channel it fills. A file with more
// channels than signals makes at() throw std::out_of_range.
Signal PerChannel(std::vector<Signal> channels) {
  return [channels = std::move(channels)](double t, int channel) {
    return channels.at(static_cast<std::size_t>(channel))(t, 0);
  };
}

void WriteSound(const std::filesystem::path &path, const SoundFormat &settings,
                const Signal &signal) {
  if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.seconds < 0.0) {
    Fail(path, "sample rate, channels and length must be positive");
  }
  // Rounding matters because the product can fall just short of a whole number: 0.29 s at 100 Hz
  // computes as slightly under 29, which truncation would make 28 frames.
  const auto frames =
      static_cast<std::size_t>(std::llround(settings.seconds * settings.sampleRate));
  std::vector<double> samples(frames * static_cast<std::size_t>(settings.channels));
  for (std::size_t i = 0; i < frames; ++i) {
    // i / rate exactly, so a step placed on a frame's time lands on that frame.
    const double t = static_cast<double>(i) / settings.sampleRate;
    for (int c = 0; c < settings.channels; ++c) {
      samples[i * static_cast<std::size_t>(settings.channels) + static_cast<std::size_t>(c)] =
          signal(t, c);
    }
  }
  WriteFrames(path, settings.format, settings.sampleRate, settings.channels, samples);
}

void WriteFrames(const std::filesystem::path &path, Format format, int sampleRate, int channels,
                 std::span<const double> interleaved) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = Entry(format).sfFormat;
  // The test for zero channels must come first, since the remainder would otherwise divide by
  // zero. An empty span passes and writes no frames.
  if (channels <= 0 || interleaved.size() % static_cast<std::size_t>(channels) != 0) {
    Fail(path, "the samples are not whole frames");
  }
  if (sf_format_check(&info) == SF_FALSE) {
    Fail(path, std::string{"libsndfile cannot write "} + std::string{FormatName(format)} +
                   " at this rate and channel count");
  }
  std::unique_ptr<SNDFILE, SndfileCloser> file{sf_open(path.c_str(), SFM_WRITE, &info)};
  if (!file) {
    Fail(path, sf_strerror(nullptr));
  }
  // Values past full scale clip in integer formats instead of wrapping around.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // In chunks: the Vorbis encoder crashes when handed minutes of sound in one call.
  const auto width = static_cast<std::size_t>(channels);
  // `done` counts samples, not frames. With 10000 stereo frames (20000 samples) the passes write
  // 4096, 4096 and 1808 frames, and `done` goes 8192, 16384, 20000. The whole-frames check above
  // guarantees that it lands on the end; a leftover partial frame would give passes of 0 frames
  // without end.
  for (std::size_t done = 0; done < interleaved.size();) {
    const std::size_t frames = std::min(kChunkFrames, (interleaved.size() - done) / width);
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_double(file.get(), interleaved.data() + done, count) != count) {
      Fail(path, sf_strerror(file.get()));
    }
    done += frames * width;
  }
  // Ownership is given up before closing, so that the deleter cannot close the file a second time
  // if Fail throws. The result is checked because closing can still have data to write out.
  SNDFILE *raw = file.release();
  if (sf_close(raw) != 0) {
    Fail(path, "could not finish the file");
  }
}

} // namespace zqaudio3::testing
