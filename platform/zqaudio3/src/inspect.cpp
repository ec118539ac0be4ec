/*
 * Answers questions about the library's state by forwarding them to the one Library instance; the
 * lists are returned as copies, so later closes or a Reset leave them unchanged.
 */
#include "zqaudio3_inspect.h"

#include "library.hpp"

namespace zqaudio3::inspect {

using impl::Library;

std::size_t LiveWaveCount() { return Library::Instance().LiveCount(); }

std::vector<std::string> LiveWaveNames() {
  std::vector<std::string> names;
  for (const impl::Wave *wave : Library::Instance().LiveInOpenOrder()) {
    names.push_back(wave->FileName());
  }
  return names;
}

// Goes through Live, not FindLive, so a null, closed or foreign pointer gives nullopt without
// adding a violation.
std::optional<WaveInfo> Inspect(const AudioWave *wave) {
  const impl::Wave *live = Library::Instance().Live(wave);
  return live != nullptr ? std::optional<WaveInfo>{live->Info()} : std::nullopt;
}

// The fixed limit, not the number held now.
std::size_t ClosedWavesRemembered() { return Library::kMaxRetired; }

std::vector<Violation> Violations() { return Library::Instance().Violations(); }

std::size_t StartUpCount() { return Library::Instance().StartUps(); }

std::size_t ShutDownCount() { return Library::Instance().ShutDowns(); }

void Reset() { Library::Instance().Reset(); }

} // namespace zqaudio3::inspect
