// zqaudio3 on fuzzed sound files: AudioOpenWave either refuses the file or gives a wave
// whose sample range fills every window asked for (inside the sound, across its end, far
// past it, and backwards) without reading outside what it decoded; closing it leaves no
// wave and no misuse.
#include <cstdint>
#include <fstream>
#include <string>

#include "leftovers.hpp"
#include "sound_files.hpp"
#include "steady_heap.hpp"
#include "zqaudio3.h"
#include "zqaudio3_inspect.h"

namespace {

constexpr const char *kTarget = "sound_file_fuzzer";

struct Window {
  std::int32_t start, end;
};
constexpr Window kWindows[] = {{0, 20}, {5, 25},    {990, 1010}, {100000, 100020},
                               {20, 0}, {-40, -20}, {0, 0},      {INT32_MAX - 20, INT32_MAX}};

}  // namespace

// The library started and its memory of closed waves filled before the first input,
// outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  AudioStartUp();
  namespace snd = zqaudio3::testing;
  const std::string warmUp = zq::fuzz::scratchFolder() + "/warm-up.wav";
  snd::WriteSound(warmUp, {snd::Format::Wav8, 8000, 1, 0.01}, snd::Sine(440.0, 0.8));
  zq::fuzz::fillClosedWaveMemory(kTarget, warmUp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string file = zq::fuzz::scratchFolder() + "/sound.wav";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  std::int32_t status = 0;
  AudioWave *wave = AudioOpenWave(0, &status, file.c_str());
  if (wave) {
    for (const Window &w : kWindows) {
      std::uint8_t samples[32];
      float multiplier = 1.0f;
      wave->sampleRange(wave, w.start, w.end, 32, samples, &multiplier);
    }
    wave->close(wave);
  }
  if (zqaudio3::inspect::LiveWaveCount() != 0) zq::fuzz::fail(kTarget, "a wave is still open");
  const auto violations = zqaudio3::inspect::Violations();
  if (!violations.empty()) zq::fuzz::fail(kTarget, violations.front().message);
  return 0;
}
