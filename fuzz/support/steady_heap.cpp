/*
 * Opens and closes one sound file in turn, so at most one wave made here is open at a time, and a
 * failed open aborts at once.
 */
#include "steady_heap.hpp"

#include <cstdint>

#include "leftovers.hpp"
#include "zqaudio3.h"
#include "zqaudio3_inspect.h"

namespace zq::fuzz {

void fillClosedWaveMemory(const char *target, const std::string &soundFile) {
  for (std::size_t i = 0; i < zqaudio3::inspect::ClosedWavesRemembered(); ++i) {
    std::int32_t status = 0;
    AudioWave *wave = AudioOpenWave(0, &status, soundFile.c_str());
    if (!wave) fail(target, "the warm-up sound " + soundFile + " does not open");
    wave->close(wave);
  }
}

}  // namespace zq::fuzz
