// A frame of `zqhost run` without rendering: the mixer's new time and the displacement of
// every point of a 100,000-point object with 50 morphs, every weight non-zero, through
// the loaded module and the host's accessors, at 1, 2, 4 and 8 threads and on every core
// the benchmark may run on.
//
// Every iteration also runs, in turns first, the same frame on one thread, the floor of
// the accessor ABI on one thread (abi_floor.hpp: the same blend through the table over a
// minimal accessor, with the maps' values asked for ahead as the host's loop does) and a
// plain read of the frame's offsets by the same number of threads, so each ratio
// compares figures measured under the same load:
//   speedup        one-thread frame / this frame
//   one_vs_floor   one-thread frame / the ABI floor            (target: at most 1.15)
//   vs_target      this frame / max(one-thread frame / (0.8 T), 2 x the offsets' read)
//                                                              (target: at most 1)
//                  with both parts printed: scaling_target_ms (one-thread frame /
//                  (0.8 T)) and read_target_ms (2 x the offsets' read)
// A one-thread frame faster than the floor (one_vs_floor below 0.97, more than the
// iterations' noise) in the one-thread run means the floor is not the least a host can
// do: the benchmark then fails, and the program exits with 1. (In the runs of more
// threads the pool's threads, waiting between frames, share the machine with both, and
// the ratio is shown only.)
// and, to tell this code's scaling from a busy machine's, the processor time of the
// frames (every thread's, from the process's clock):
//   cpu_ratio      this frame's processor time / the one-thread frame's: above 1 is
//                  work the threads add (waiting on memory or on each other)
//   cores_used     this frame's processor time / its wall time: below `threads` the
//                  machine did not give the frame that many cores
// Times are the iterations' medians. FrameFixedCost is what a frame costs beside its
// points: the same 50 morphs (new time, 50 envelopes, 50 maps selected by name) on a
// 64-point object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "abi_floor.hpp"
#include "morph_scene.hpp"
#include "zqhost/scene_run.hpp"

namespace {

constexpr int kMorphs = 50;
constexpr int kGroups = 5;

// Below this ratio to the floor a path is faster than the floor by more than noise.
constexpr double kFloorSlack = 0.97;
bool floorBeaten = false;

double weightAtZero(int m) { return 0.1 + 0.01 * m; }

// The scene, and the same maps and points in the floor's form.
struct Scene {
  zq::SceneDocument doc;
  abifloor::Maps maps;
  abifloor::Blend blend;
  std::vector<std::array<double, 3>> rest;
};

Scene bigScene(int points) {
  Scene s;
  s.doc = zq::test::buildMorphScene({
      .file = "bench.json",
      .object = "Big",
      .points = static_cast<std::size_t>(points),
      .morphs = kMorphs,
      .position =
          [](std::size_t point) {
            const int i = static_cast<int>(point);
            const double a = 0.001 * i;
            return std::array<double, 3>{std::cos(a), std::sin(1.7 * a), 0.001 * (i % 1000)};
          },
      .group = [](int m) { return "G" + std::to_string(m % kGroups); },
      .offset =
          [](int m, std::size_t point, float v[3]) {
            const int i = static_cast<int>(point);
            v[0] = 0.001f * (m + 1);
            v[1] = -0.0005f * (i % 7);
            v[2] = 0.0002f * m;
            return true;
          },
      .keys =
          [](int m) {
            return std::vector<zq::KeyDoc>{{0.0, weightAtZero(m)}, {2.0, 0.9}};
          },
      .triangles = true,
  });
  // The same maps and points in the floor's form.
  const zq::MeshData &mesh = *s.doc.items[0].mesh->inlineMesh;
  for (int m = 0; m < kMorphs; ++m) {
    s.maps.add(mesh.maps[static_cast<std::size_t>(m)].has, mesh.maps[static_cast<std::size_t>(m)].values);
    s.blend.weights.push_back(weightAtZero(m));
    s.blend.handles.push_back(reinterpret_cast<ZqVMapID>(static_cast<std::uintptr_t>(m + 1)));
  }
  s.rest = mesh.points;
  return s;
}

zq::RunSettings settings(int threads) {
  zq::RunSettings s;
  s.pluginDir = ZQ_BENCH_PLUGIN_DIR;
  s.threads = threads;
  s.render = false;
  return s;
}

double timed(const std::function<void()> &f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// f's wall time, and the processor time every thread of the process spent meanwhile.
double timed(const std::function<void()> &f, std::vector<double> &processor) {
  const double c0 = processorSeconds();
  const double wall = timed(f);
  processor.push_back(processorSeconds() - c0);
  return wall;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void ScenePath(benchmark::State &state) {
  constexpr int kPoints = 100000;
  const int threads = static_cast<int>(state.range(0));
  Scene scene = bigScene(kPoints);
  abifloor::Maps floorMaps = std::move(scene.maps);
  zq::Host host;
  zq::SceneRun run(host, std::move(scene.doc), settings(threads));
  abifloor::OffsetRead read(floorMaps, threads);
  std::vector<std::array<double, 3>> floorOut(kPoints);
  zq::FrameResult one, mine;
  std::vector<double> t1, tT, floor, reads, c1, cT;
  std::int32_t frame = 0;
  const std::function<void()> tasks[4] = {[&] {
                                            run.setThreads(1);
                                            t1.push_back(timed([&] { run.evaluate(frame, one); }, c1));
                                          },
                                          [&] {
                                            run.setThreads(threads);
                                            tT.push_back(timed([&] { run.evaluate(frame, mine); }, cT));
                                          },
                                          [&] {
                                            abifloor::MinimalAccessor minimal(floorMaps);
                                            floor.push_back(timed([&] {
                                              abifloor::abiLoopAhead(&abifloor::blendPoint, &scene.blend, minimal.get(),
                                                                     floorMaps, scene.rest, floorOut.data());
                                            }));
                                            benchmark::DoNotOptimize(floorOut.data());
                                          },
                                          [&] {
                                            std::uint32_t x = 0;
                                            reads.push_back(timed([&] { x = read.run(); }));
                                            benchmark::DoNotOptimize(x);
                                          }};
  std::size_t turn = 0;
  for (auto _ : state) {
    frame = static_cast<std::int32_t>(turn % 60);
    for (std::size_t k = 0; k < 4; ++k) tasks[(turn + k) % 4]();
    ++turn;
    state.SetIterationTime(tT.back());
    const auto &a = one.objects.at(0), &b = mine.objects.at(0);
    if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) != 0) {
      state.SkipWithError("the frame differs from the one-thread frame");
      break;
    }
  }
  const double mT = median(tT), m1 = median(t1), mf = median(floor), mr = median(reads);
  const double scalingTarget = m1 / (0.8 * threads), readTarget = 2 * mr;
  const double target = std::max(scalingTarget, readTarget);
  const double pm = double(kPoints) * kMorphs;
  state.counters["threads"] = threads;
  state.counters["frame_ms"] = 1e3 * mT;
  state.counters["ns_per_point_morph"] = 1e9 * mT / pm;
  state.counters["one_thread_ms"] = 1e3 * m1;
  state.counters["speedup"] = m1 / mT;
  state.counters["floor_ms"] = 1e3 * mf;
  state.counters["one_vs_floor"] = m1 / mf;
  state.counters["read_ms"] = 1e3 * mr;
  state.counters["scaling_target_ms"] = 1e3 * scalingTarget;
  state.counters["read_target_ms"] = 1e3 * readTarget;
  state.counters["target_ms"] = 1e3 * target;
  state.counters["vs_target"] = mT / target;
  state.counters["cpu_ratio"] = median(cT) / median(c1);
  state.counters["cores_used"] = median(cT) / mT;
  if (threads == 1 && m1 / mf < kFloorSlack) {
    std::fprintf(stderr,
                 "scene_bench: THE FLOOR IS NOT THE FLOOR: the one-thread frame (%.2f ms) is faster than the "
                 "ABI floor (%.2f ms), ratio %.3f\n",
                 1e3 * m1, 1e3 * mf, m1 / mf);
    state.SkipWithError("the one-thread frame is faster than the ABI floor");
    floorBeaten = true;
  }
}

void FrameFixedCost(benchmark::State &state) {
  Scene scene = bigScene(64);
  zq::Host host;
  zq::SceneRun run(host, std::move(scene.doc), settings(1));
  zq::FrameResult kept;
  std::int32_t frame = 0;
  for (auto _ : state) run.evaluate(frame++ % 60, kept);
  benchmark::DoNotOptimize(kept.objects.data());
}

void Threads(benchmark::internal::Benchmark *b) {
  for (int t : {1, 2, 4, 8}) b->Arg(t);
  b->Arg(zq::usableCores());
}

BENCHMARK(ScenePath)->Apply(Threads)->ArgName("threads")->Iterations(12)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(FrameFixedCost)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return floorBeaten ? 1 : 0;
}
