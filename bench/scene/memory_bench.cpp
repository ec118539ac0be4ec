// The memory a 1,000,000-point object with 50 morphs takes through `zqhost run` without
// rendering: the scene built, its run made and one frame evaluated, in a process of its
// own so that nothing else has touched its peak. Reports the peak resident size beside
// the bytes of the scene's offsets (three floats per point and morph) and positions
// (three doubles per point), and their ratio (target: at most 2).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>

#include "morph_scene.hpp"
#include "zqhost/scene_run.hpp"

namespace {

constexpr std::size_t kPoints = 1000000;
constexpr int kMorphs = 50;

double peakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return 1024.0 * static_cast<double>(u.ru_maxrss);
}

zq::SceneDocument millionPoints() {
  return zq::test::buildMorphScene({
      .file = "million.json",
      .object = "Big",
      .points = kPoints,
      .morphs = kMorphs,
      .position =
          [](std::size_t i) {
            return std::array<double, 3>{0.001 * double(i % 1000), 0.001 * double(i / 1000), 0.0};
          },
      .group = [](int m) { return "G" + std::to_string(m % 5); },
      .offset =
          [](int m, std::size_t i, float v[3]) {
            v[0] = 0.001f * float(m + 1);
            v[1] = -0.0005f * float(i % 7);
            v[2] = 0.0002f * float(m);
            return true;
          },
      .keys =
          [](int) {
            return std::vector<zq::KeyDoc>{{0.0, 0.5}};
          },
  });
}

void MillionPointScene(benchmark::State &state) {
  const double before = peakBytes();
  for (auto _ : state) {
    zq::Host host;
    zq::RunSettings settings;
    settings.pluginDir = ZQ_BENCH_PLUGIN_DIR;
    settings.threads = zq::usableCores();
    settings.render = false;
    zq::SceneRun run(host, millionPoints(), settings);
    zq::FrameResult frame = run.evaluate(1);
    benchmark::DoNotOptimize(frame.objects.data());
  }
  const double offsets = double(kPoints) * kMorphs * 3 * sizeof(float);
  const double positions = double(kPoints) * 3 * sizeof(double);
  state.counters["peak_MB"] = peakBytes() / 1e6;
  state.counters["before_MB"] = before / 1e6;
  state.counters["data_MB"] = (offsets + positions) / 1e6;
  state.counters["ratio"] = peakBytes() / (offsets + positions);
}

BENCHMARK(MillionPointScene)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
