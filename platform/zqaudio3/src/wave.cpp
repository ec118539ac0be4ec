#include "wave.hpp"

#include <utility>

#include "library.hpp"

namespace zqaudio3::impl {
namespace {

// The two operations stored in every record. Both go through the registry first, so a
// stale or foreign pointer is reported instead of being dereferenced.
void CloseOp(AudioWave *record) {
  try {
    Library::Instance().Close(record);
  } catch (...) {
    // Only the report itself can throw (out of memory); the close is done either way.
  }
}

std::int32_t SampleRangeOp(AudioWave *record, std::int32_t startMs, std::int32_t endMs,
                           std::int32_t count, std::uint8_t *buffer, float * /*multiplier*/) {
  const Wave *wave = nullptr;
  try {
    wave = Library::Instance().FindLive(record, "sample range");
  } catch (...) {
    return 0;
  }
  if (wave == nullptr || count <= 0 || buffer == nullptr) {
    return 0;
  }
  wave->GetSound().SampleRange(startMs, endMs, count, buffer);
  return count;
}

} // namespace

Wave::Wave(std::string fileName, Sound sound, std::int32_t channels, std::uint64_t serial)
    : record_{{}, &CloseOp, &SampleRangeOp},
      fileName_(std::move(fileName)),
      sound_(std::move(sound)),
      channels_(channels),
      serial_(serial) {}

inspect::WaveInfo Wave::Info() const {
  return inspect::WaveInfo{fileName_, sound_.SampleRate(), sound_.Length(), channels_};
}

void Wave::ReleaseSound(const char *by) noexcept {
  sound_ = Sound{};
  releasedBy_ = by;
}

} // namespace zqaudio3::impl
