// The C entry points of the audio contract. Nothing thrown inside the library crosses
// them: a failure becomes a null wave and a status code.
#include <memory>
#include <new>
#include <string>

#include "decode.hpp"
#include "library.hpp"
#include "zqaudio3.h"

using zqaudio3::impl::Library;

namespace {

void SetStatus(std::int32_t *status, std::int32_t value) {
  if (status != nullptr) {
    *status = value;
  }
}

} // namespace

extern "C" {

std::int32_t AudioStartUp(void) {
  Library::Instance().StartUp();
  return 1;
}

void AudioShutDown(void) {
  try {
    Library::Instance().ShutDown();
  } catch (...) {
    // Out of memory while writing the reports; the waves are released all the same.
  }
}

AudioWave *AudioOpenWave(std::int32_t /*mode*/, std::int32_t *status, const char *fileName) {
  if (fileName == nullptr) {
    SetStatus(status, ZQ_AUDIO_NO_NAME);
    return nullptr;
  }
  try {
    std::string name{fileName};
    zqaudio3::impl::Decoded decoded = zqaudio3::impl::DecodeFile(name);
    if (!decoded.sound) {
      SetStatus(status, decoded.status);
      return nullptr;
    }
    Library &library = Library::Instance();
    auto wave = std::make_unique<zqaudio3::impl::Wave>(std::move(name), std::move(*decoded.sound),
                                                       decoded.channels, library.NextSerial());
    AudioWave *record = library.Add(std::move(wave));
    SetStatus(status, ZQ_AUDIO_OPENED);
    return record;
  } catch (const std::bad_alloc &) {
    SetStatus(status, ZQ_AUDIO_NO_MEMORY);
    return nullptr;
  }
}

} // extern "C"
