// The audio channel's evaluation on a three-minute 44.1 kHz sound at random times, beside
// a bare loop that reads the same 32 samples from memory and applies the same 31 taps.
//
// The evaluation goes through the loaded module as the host calls it: the instance's
// evaluate with a ChannelEvalRecord, one sample range call into libzqaudio3 per
// evaluation. The bare loop has the whole sound as 8-bit levels in memory already.
//
// After the run the channel's time is printed as a ratio to the bare loop's (medians of
// the repetitions). The bare loop is the floor: a channel faster than it by more than the
// repetitions' noise (ratio below 0.97) means it is not, and the program exits with 1.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio_driver.h"
#include "interleaved_runs.hpp"
#include "loaded_handler.hpp"
#include "sound_files.hpp"
#include "temp_folder.hpp"
#include "zq_texture.h"
#include "zqhost/host.hpp"
#include "zqhost/xpanel.hpp"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 180.0;
constexpr std::size_t kTimes = 1 << 14;

double sink;
void Capture(ZqChannelID, double value) { sink = value; }

// One sound, one module, one instance, shared by every benchmark of the run.
struct Setup : zq::test::LoadedHandler {
  zq::test::TempFolder dir{"zqaudio3-"};
  std::filesystem::path path;
  AudioDriverInstance *instance = nullptr;
  std::vector<double> times;
  std::vector<std::uint8_t> levels;  // the sound's 8-bit levels, one per frame
  void *textureStandIn[32] = {};

  Setup() : LoadedHandler(ZQ_CLASS_CHANNEL_HANDLER) {
    path = dir / "three-minutes.wav";
    // A 440 Hz tone under a slow swell: every window differs.
    zqaudio3::testing::WriteSound(path, {zqaudio3::testing::Format::Wav16, kRate, 1, kSeconds}, [](double t, int) {
      return 0.6 * std::sin(2 * M_PI * 440.0 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 0.1 * t));
    });
    if (!host.services().has(ZQ_TEXTURE_FUNCTIONS)) host.services().add(ZQ_TEXTURE_FUNCTIONS, &textureStandIn);
    load(zq::test::pluginPath("soundrig"), AUDIO_SERVER_NAME);
    activate();
    instance = static_cast<AudioDriverInstance *>(create(nullptr));
    InterfaceRecord opened{};
    openInterface(instance, opened);
    host.set<zq::XPanelServices>().edit(opened.panel, "Name", path.string());
    host.set<zq::XPanelServices>().destroy(opened.panel);

    std::mt19937_64 random(20240607);
    std::uniform_real_distribution<double> when(0.0, kSeconds);
    for (std::size_t i = 0; i < kTimes; ++i) times.push_back(when(random));
    ReadLevels();
  }

  // The sound as the library serves it, computed here from the file: each sample's level
  // is the root mean square over the 10 ms window centred on it (2 * 221 + 1 samples at
  // 44.1 kHz, silence past the ends), times the square root of 2, held to 1, as the byte
  // 128 + round(127 * level). Prefix sums of the squares give every window at once.
  void ReadLevels() {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<double> frames(static_cast<std::size_t>(info.frames));
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    const std::int64_t n = static_cast<std::int64_t>(frames.size());
    const std::int64_t half = std::llround(kRate * 0.010 / 2.0);
    std::vector<double> prefix(frames.size() + 1, 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
      const double v = std::clamp(frames[i], -1.0, 1.0);
      prefix[i + 1] = prefix[i] + v * v;
    }
    levels.resize(frames.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const double sum = prefix[std::min(n, i + half + 1)] - prefix[std::max<std::int64_t>(0, i - half)];
      const double level = std::min(1.0, std::sqrt(2.0 * std::max(0.0, sum) / double(2 * half + 1)));
      levels[i] = static_cast<std::uint8_t>(128 + std::lround(127.0 * level));
    }
  }
};

Setup &Shared() {
  static Setup setup;
  return setup;
}

// Read system calls of this process so far (file access shows here).
long ReadCalls() {
  std::FILE *io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  char key[64];
  long value = 0, found = -1;
  while (std::fscanf(io, "%63s %ld", key, &value) == 2)
    if (std::strcmp(key, "syscr:") == 0) found = value;
  std::fclose(io);
  return found;
}

// The window start the evaluation uses for a channel time.
std::int32_t StartMs(double time) {
  double t = time * 1000.0 - 10.0;
  return t > 0.0 ? static_cast<std::int32_t>(t) : 0;
}

// Element k of a window starting at `start` ms lies at start + k * 20 / 32 ms: frame
// (start * 32 + 20 k) * rate / 32000. Unsigned (the start is never negative), so the
// division by a constant needs no sign correction.
std::uint64_t Frame(std::uint64_t start, std::uint64_t k) { return (start * 32 + 20 * k) * kRate / 32000; }

// The bare loop's evaluation: 32 levels of the window from memory, 31 taps. A window
// wholly inside the sound (nearly all of them) is read without a test per element.
double Bare(const std::uint8_t *levels, std::size_t count, const float *w, double time) {
  const std::uint64_t start = static_cast<std::uint64_t>(StartMs(time));
  std::uint8_t s[32];
  if (Frame(start, 31) < count) {
    for (std::uint64_t k = 0; k < 32; ++k) s[k] = levels[Frame(start, k)];
  } else {
    for (std::uint64_t k = 0; k < 32; ++k) s[k] = Frame(start, k) < count ? levels[Frame(start, k)] : 128;
  }
  double a = w[0] * ((s[16] - 128) * 0.0078125);
  for (int i = 1; i < 16; ++i)
    a = a + (double)w[i] * (s[16 - i] - 128) * 0.0078125 + (double)w[i] * (s[16 + i] - 128) * 0.0078125;
  return a;
}

void BM_ChannelEvaluate(benchmark::State &state) {
  Setup &s = Shared();
  ChannelEvalRecord access{};
  access.setValue = &Capture;
  std::size_t i = 0;
  const long probe = ReadCalls();
  const long readsBefore = ReadCalls();
  const long ownReads = readsBefore - probe;  // what one ReadCalls() costs itself
  for (auto _ : state) {
    access.time = s.times[i++ & (kTimes - 1)];
    // Raw slot call: what is measured is the module's evaluate alone, without the host's
    // bookkeeping around a call (HandlerInstance), which the scene benchmarks include.
    s.record.channel.evaluate(s.instance, &access);
    benchmark::DoNotOptimize(sink);
  }
  // Read calls during the run, less the counter's own: none should be the channel's.
  state.counters["file_reads"] = static_cast<double>(ReadCalls() - readsBefore - ownReads);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareLoop(benchmark::State &state) {
  Setup &s = Shared();
  const float *w = s.instance->weights;
  std::size_t i = 0;
  for (auto _ : state) {
    double a = Bare(s.levels.data(), s.levels.size(), w, s.times[i++ & (kTimes - 1)]);
    benchmark::DoNotOptimize(a);
  }
  // The bare loop reads what the channel reads: both give the same values, for 250 of the
  // random times and for windows at and past the sound's ends.
  std::vector<double> compared(s.times.begin(), s.times.begin() + 250);
  compared.insert(compared.end(), {0.0, 0.004, kSeconds - 0.015, kSeconds - 0.005, kSeconds, kSeconds + 1.0});
  std::size_t differ = 0;
  ChannelEvalRecord access{};
  access.setValue = &Capture;
  for (const double time : compared) {
    access.time = time;
    s.call(s.instance).evaluate(access, 0);
    differ += sink != Bare(s.levels.data(), s.levels.size(), w, time);
  }
  state.counters["differing_of_256"] = static_cast<double>(differ);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ChannelEvaluate);
BENCHMARK(BM_BareLoop);

// Keeps each benchmark's median time per evaluation, to print the ratio after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  // The ratio, or 0 when either benchmark did not run.
  double ratio() const {
    const auto channel = ns_.find("BM_ChannelEvaluate"), bare = ns_.find("BM_BareLoop");
    if (channel == ns_.end() || bare == ns_.end()) return 0.0;
    std::printf("channel %.2f ns per evaluation, bare loop %.2f ns, ratio %.3f\n", channel->second, bare->second,
                channel->second / bare->second);
    return channel->second / bare->second;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
  if (!zq::bench::initializeInterleaved(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ratio = reporter.ratio();
  benchmark::Shutdown();
  if (ratio > 0.0 && ratio < 0.97) {
    std::fprintf(stderr, "soundrig_bench: THE BARE LOOP IS NOT THE FLOOR: the channel is faster than it (ratio %.3f)\n",
                 ratio);
    return 1;
  }
  return 0;
}
