// The memory a 1,000,000-point object with 50 morphs takes through `zqhost run` without
// rendering: the scene built, its run made and one frame evaluated, in a process of its
// own so that nothing else has touched its peak. Reports the peak resident size beside
// the bytes of the scene's offsets (three floats per point and morph) and positions
// (three doubles per point), and their ratio (target: at most 2).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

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
  zq::MeshData mesh;
  mesh.points.reserve(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) mesh.points.push_back({0.001 * double(i % 1000), 0.001 * double(i / 1000), 0.0});
  zq::PluginDoc mixer;
  mixer.className = "DisplacementHandler";
  mixer.server = "ZQ_MorphMixer";
  for (int m = 0; m < kMorphs; ++m) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = "G" + std::to_string(m % 5) + ".m" + std::to_string(m);
    map.resize(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
      const float v[3] = {0.001f * float(m + 1), -0.0005f * float(i % 7), 0.0002f * float(m)};
      map.set(i, v);
    }
    mesh.maps.push_back(std::move(map));
    mixer.envelopes.push_back({"G" + std::to_string(m % 5) + "/m" + std::to_string(m), {{0.0, 0.5}}});
  }
  zq::SceneDocument doc;
  doc.file = "million.json";
  zq::ItemDoc item;
  item.name = "Big";
  item.kind = zq::ItemKind::Object;
  item.mesh = zq::MeshSourceDoc{};
  item.mesh->inlineMesh = std::move(mesh);
  item.plugins.push_back(std::move(mixer));
  doc.items.push_back(std::move(item));
  return doc;
}

void MillionPointScene(benchmark::State &state) {
  const double before = peakBytes();
  for (auto _ : state) {
    zq::Host host;
    zq::RunSettings settings;
    settings.pluginDir = ZQ_BENCH_PLUGIN_DIR;
    settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
