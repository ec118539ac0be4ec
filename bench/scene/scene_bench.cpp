// A frame of `zqhost run` without rendering: the mixer's new time and the displacement of
// every point of a 100,000-point object with 50 morphs, all weights non-zero, at 1, 2, 4
// and 8 threads and on every core. Reported per frame, with the time inside module calls
// and the host's own time apart.
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

#include "zqhost/scene_run.hpp"

namespace {

constexpr int kPoints = 100000;
constexpr int kMorphs = 50;
constexpr int kGroups = 5;

zq::SceneDocument bigScene() {
  zq::MeshData mesh;
  for (int i = 0; i < kPoints; ++i) {
    const double a = 0.001 * i;
    mesh.points.push_back({std::cos(a), std::sin(1.7 * a), 0.001 * (i % 1000)});
  }
  for (int i = 0; i + 2 < kPoints; i += 3)
    mesh.polygons.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                             static_cast<std::uint32_t>(i + 2)});
  zq::PluginDoc mixer;
  mixer.className = "DisplacementHandler";
  mixer.server = "ZQ_MorphMixer";
  for (int m = 0; m < kMorphs; ++m) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = "G" + std::to_string(m % kGroups) + ".m" + std::to_string(m);
    map.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const float v[3] = {0.001f * (m + 1), -0.0005f * (i % 7), 0.0002f * m};
      map.set(i, v);
    }
    mesh.maps.push_back(std::move(map));
    mixer.envelopes.push_back({"G" + std::to_string(m % kGroups) + "/m" + std::to_string(m),
                               {{0.0, 0.1 + 0.01 * m}, {2.0, 0.9}}});
  }
  zq::SceneDocument doc;
  doc.file = "bench.json";
  zq::ItemDoc item;
  item.name = "Big";
  item.kind = zq::ItemKind::Object;
  item.mesh = zq::MeshSourceDoc{};
  item.mesh->inlineMesh = std::move(mesh);
  item.plugins.push_back(std::move(mixer));
  doc.items.push_back(std::move(item));
  return doc;
}

void FrameWithoutRendering(benchmark::State &state) {
  zq::Host host;
  zq::RunSettings settings;
  settings.pluginDir = ZQ_BENCH_PLUGIN_DIR;
  settings.threads = static_cast<int>(state.range(0));
  settings.render = false;
  zq::SceneRun run(host, bigScene(), settings);
  double host_s = 0, modules_s = 0;
  std::int32_t frame = 0;
  for (auto _ : state) {
    zq::FrameResult r = run.evaluate(frame++ % 60);
    benchmark::DoNotOptimize(r.objects.data());
    host_s += r.hostSeconds;
    modules_s += r.moduleSeconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["threads"] = static_cast<double>(settings.threads);
  state.counters["modules_ms"] = 1000 * modules_s / n;
  state.counters["host_ms"] = 1000 * host_s / n;
  state.counters["ns_per_point_morph"] = 1e9 * (host_s + modules_s) / n / (double(kPoints) * kMorphs);
}

void Threads(benchmark::internal::Benchmark *b) {
  for (int t : {1, 2, 4, 8}) b->Arg(t);
  b->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

BENCHMARK(FrameWithoutRendering)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
