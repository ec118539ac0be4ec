#include "decode.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "levels.hpp"

namespace zqaudio3::impl {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The sound's descriptor, closed by us (libsndfile is told to leave it alone, so that no
// path through it closes it twice).
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

constexpr sf_count_t kChunkFrames = 4096;

// Frames reserved up front at most: a corrupt header may claim any length, and the
// vector grows past this on its own when the sound really is longer.
constexpr sf_count_t kMaxReservedFrames = sf_count_t{1} << 26;

Decoded Failure(std::int32_t status) { return Decoded{status, std::nullopt, 0}; }

// libsndfile says why an open failed only through its global error: a system error is
// a file that could not be read at all; anything else is a file that is not a sound.
std::int32_t OpenFailureStatus() {
  return sf_error(nullptr) == SF_ERR_SYSTEM ? ZQ_AUDIO_NO_FILE : ZQ_AUDIO_NOT_SOUND;
}

// The file as a descriptor libsndfile reads from, or the status when it is none: only a
// regular file is a sound. Opened without blocking, so that a FIFO or a device named as a
// sound is refused at once instead of waiting for a writer that may never come.
std::int32_t OpenRegular(const std::string &fileName, int &fd) {
  fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? ZQ_AUDIO_NO_FILE
                                                                  : ZQ_AUDIO_NOT_SOUND;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return ZQ_AUDIO_NOT_SOUND;
  }
  return ZQ_AUDIO_OPENED;
}

bool Acceptable(const SF_INFO &info) {
  return info.channels > 0 && info.samplerate > 0 && info.samplerate <= kMaxSampleRate;
}

// Decodes every remaining frame, mixed to mono (the mean of its channels); false when
// libsndfile reports a decoding error.
bool ReadMono(SNDFILE *file, const SF_INFO &info, std::vector<float> &mono) {
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
  if (info.frames > 0) {
    mono.reserve(static_cast<std::size_t>(std::min(info.frames, kMaxReservedFrames)));
  }
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
    if (got <= 0) {
      break;
    }
    for (sf_count_t frame = 0; frame < got; ++frame) {
      const float *first = chunk.data() + static_cast<std::size_t>(frame) * channels;
      double sum = 0.0;
      for (std::size_t c = 0; c < channels; ++c) {
        sum += first[c];
      }
      mono.push_back(static_cast<float>(sum / static_cast<double>(channels)));
    }
  }
  return sf_error(file) == SF_ERR_NO_ERROR;
}

} // namespace

Decoded DecodeFile(const std::string &fileName) {
  if (fileName.empty()) {
    return Failure(ZQ_AUDIO_NO_NAME);
  }
  Descriptor descriptor;
  if (const std::int32_t status = OpenRegular(fileName, descriptor.fd); status != ZQ_AUDIO_OPENED) {
    return Failure(status);
  }
  SF_INFO info{};
  SndfilePtr file{sf_open_fd(descriptor.fd, SFM_READ, &info, SF_FALSE)};
  if (!file) {
    return Failure(OpenFailureStatus());
  }
  if (!Acceptable(info)) {
    return Failure(ZQ_AUDIO_NOT_SOUND);
  }
  try {
    std::vector<float> mono;
    if (!ReadMono(file.get(), info, mono)) {
      return Failure(ZQ_AUDIO_NOT_SOUND);
    }
    file.reset();
    std::vector<std::uint8_t> levels = LevelEnvelope(mono, info.samplerate);
    return Decoded{ZQ_AUDIO_OPENED, Sound{std::move(levels), info.samplerate}, info.channels};
  } catch (const std::bad_alloc &) {
    return Failure(ZQ_AUDIO_NO_MEMORY);
  } catch (const std::length_error &) {
    return Failure(ZQ_AUDIO_NO_MEMORY);
  }
}

} // namespace zqaudio3::impl
