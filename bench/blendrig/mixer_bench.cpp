// 100,000 points x 50 morphs, dense and with each morph holding values at 20% of the
// points, on one thread, each beside the floor measured in the same iterations:
//   AbiFloor     - the floor: one call per point through the accessor table (per morph,
//                  select by handle, read the value, add weight times offset) over a
//                  minimal accessor written in the benchmark (abi_floor.hpp);
//   HostAccessor - the same loop over the host's mesh accessor;
//   Mixer        - the module's new time, then its evaluation of every point, through
//                  the loaded module and the host's mesh accessor;
//   Dense        - a hand-written blend of the same data, no accessor at all.
// Each reports ns per point·morph ("ns_per_point_morph"); the paired ones also the
// floor's ("floor_ns") and their ratio to it ("ratio"), from the iterations' medians.
// HostAccessor below 0.97 of the floor (faster than it by more than the iterations'
// noise) means the floor is not the least a host can do: the benchmark then fails and
// the program exits with 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "abi_floor.hpp"
#include "loaded_handler.hpp"
#include "mixer.h"
#include "zqhost/envelopes.hpp"
#include "zqhost/host.hpp"
#include "zqhost/mesh.hpp"
#include "zqtools3_inspect.h"

namespace {

constexpr std::size_t kPoints = 100000;
constexpr std::size_t kMorphs = 50;
constexpr double kFloorSlack = 0.97;
bool floorBeaten = false;

// Whether morph m has a value at point i: every point, or a spread-out 20% of them.
bool hasValue(bool sparse, std::size_t m, std::size_t i) {
  if (!sparse) return true;
  std::uint32_t h = static_cast<std::uint32_t>(i * 2654435761u) ^ static_cast<std::uint32_t>(m * 40503u);
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h % 5 == 0;
}

float offset(std::size_t m, std::size_t i, int k) {
  // -0.08 to 0.08: the remainder is made signed before the 8 is taken off, so that it
  // does not wrap to a huge unsigned value.
  const auto step = static_cast<int>((m * 31 + i * 7 + static_cast<std::size_t>(k) * 3) % 17);
  return static_cast<float>(step - 8) * 0.01f;
}

// The scene, the loaded module and one mixer instance, made once per kind of data.
struct Rig : zq::test::LoadedHandler {
  explicit Rig(bool sparse) : LoadedHandler(ZQ_CLASS_DISPLACEMENT_HANDLER) {
    load(zq::test::pluginPath("blendrig"), "ZQ_MorphMixer");
    if (activate() != 0) {
      std::fprintf(stderr, "blendrig: activation failed\n");
      std::exit(1);
    }
    zq::MeshData mesh;
    for (std::size_t i = 0; i < kPoints; ++i) mesh.points.push_back({double(i) * 0.001, 1.0, -2.0});
    offsets.assign(kMorphs, std::vector<float>(kPoints * 3, 0.0f));
    for (std::size_t m = 0; m < kMorphs; ++m) {
      zq::VertexMapData map;
      map.type = zq::kMorfType;
      map.name = "Group" + std::to_string(m % 5) + ".Morph" + std::to_string(m);
      map.resize(kPoints);
      for (std::size_t i = 0; i < kPoints; ++i) {
        if (!hasValue(sparse, m, i)) continue;
        float v[3] = {offset(m, i, 0), offset(m, i, 1), offset(m, i, 2)};
        map.set(i, v);
        for (int k = 0; k < 3; ++k) offsets[m][i * 3 + static_cast<std::size_t>(k)] = v[k];
      }
      floorMaps.add(map.has, map.values);
      mesh.maps.push_back(std::move(map));
    }
    points = mesh.points;
    object = host.scene().addItem("Body", zq::ItemKind::Object);
    meshes().setMesh(object, std::move(mesh));
    const char *error = nullptr;
    instance = static_cast<MixerInstance *>(create(object, &error));
    if (!instance) {
      std::fprintf(stderr, "blendrig: create failed: %s\n", error ? error : "");
      std::exit(1);
    }
    for (std::size_t m = 0; m < kMorphs; ++m) {
      const double w = 0.25 + 0.01 * double(m);
      host.set<zq::EnvelopeServices>().userSetKey(instance->entries[m]->envelope, 0.0, w);
      weights.push_back(w);
      hostBlend.weights.push_back(w);
      hostBlend.handles.push_back(
          meshes().mapHandle(object, zq::kMorfType, "Group" + std::to_string(m % 5) + ".Morph" + std::to_string(m)));
      floorBlend.weights.push_back(w);
      floorBlend.handles.push_back(reinterpret_cast<ZqVMapID>(static_cast<std::uintptr_t>(m + 1)));
    }
    out.resize(kPoints);
    // Entries are in scene order, as the maps were made.
    call(instance).newTime(0, 0.0);
  }
  zq::MeshServices &meshes() { return host.set<zq::MeshServices>(); }

  ZqItemID object = nullptr;
  MixerInstance *instance = nullptr;
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<float>> offsets;
  std::vector<double> weights;
  abifloor::Maps floorMaps;
  abifloor::Blend floorBlend, hostBlend;
  std::vector<std::array<double, 3>> out;

  // The floor: the blend through the table over the minimal accessor.
  void floor() {
    abifloor::MinimalAccessor minimal(floorMaps);
    abifloor::abiLoop(&abifloor::blendPoint, &floorBlend, minimal.get(), points, out.data());
    benchmark::DoNotOptimize(out.data());
  }
};

Rig &rig(bool sparse) {
  static std::unique_ptr<Rig> rigs[2];
  auto &r = rigs[sparse ? 1 : 0];
  if (!r) {
    rigs[0].reset();  // one loaded scene at a time: one current host
    rigs[1].reset();
    r = std::make_unique<Rig>(sparse);
  }
  return *r;
}

double perPointMorph(double seconds) { return 1e9 * seconds / double(kPoints * kMorphs); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double timed(F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration runs the subject and the floor, in turns first, so that both meet the
// same load on a shared machine; the iteration's time is the subject's.
template <class F>
double againstFloor(benchmark::State &state, Rig &r, F &&subject) {
  std::vector<double> mine, floors;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (mine.size() % 2) {
      b = timed([&] { r.floor(); });
      a = timed(subject);
    } else {
      a = timed(subject);
      b = timed([&] { r.floor(); });
    }
    state.SetIterationTime(a);
    mine.push_back(a);
    floors.push_back(b);
  }
  state.counters["ns_per_point_morph"] = perPointMorph(median(mine));
  state.counters["floor_ns"] = perPointMorph(median(floors));
  state.counters["ratio"] = median(mine) / median(floors);
  return median(mine) / median(floors);
}

void AbiFloor(benchmark::State &state) {
  Rig &r = rig(state.range(0) != 0);
  std::vector<double> times;
  for (auto _ : state) {
    const double t = timed([&] { r.floor(); });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  state.counters["ns_per_point_morph"] = perPointMorph(median(times));
}

void HostAccessor(benchmark::State &state) {
  Rig &r = rig(state.range(0) != 0);
  MeshAccessor *mesh = r.meshes().accessor(r.object);
  const double ratio = againstFloor(state, r, [&] {
    abifloor::abiLoop(&abifloor::blendPoint, &r.hostBlend, mesh, r.points, r.out.data());
    benchmark::DoNotOptimize(r.out.data());
  });
  if (ratio < kFloorSlack) {
    std::fprintf(stderr,
                 "blendrig_bench: THE FLOOR IS NOT THE FLOOR: the host's accessor is faster than the minimal "
                 "one (ratio %.3f)\n",
                 ratio);
    state.SkipWithError("the host's accessor is faster than the floor");
    floorBeaten = true;
  }
}

void Mixer(benchmark::State &state) {
  Rig &r = rig(state.range(0) != 0);
  MeshAccessor *mesh = r.meshes().accessor(r.object);
  const std::uint64_t allocsBefore = zqt::AllocCalls();
  againstFloor(state, r, [&] {
    r.call(r.instance).newTime(0, 0.0);
    abifloor::abiLoop(r.record.displacement.evaluate, r.instance, mesh, r.points, r.out.data());
    benchmark::DoNotOptimize(r.out.data());
  });
  state.counters["toolkit_allocs"] = double(zqt::AllocCalls() - allocsBefore);
}

void Dense(benchmark::State &state) {
  Rig &r = rig(state.range(0) != 0);
  double checksum = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPoints; ++i) {
      const auto &p = r.points[i];
      double pos[3] = {p[0], p[1], p[2]};
      for (std::size_t m = 0; m < kMorphs; ++m) {
        const float *o = &r.offsets[m][i * 3];
        const double w = r.weights[m];
        pos[0] += w * double(o[0]);
        pos[1] += w * double(o[1]);
        pos[2] += w * double(o[2]);
      }
      checksum += pos[0] + pos[1] + pos[2];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["ns_per_point_morph"] = benchmark::Counter(
      double(kPoints * kMorphs) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg 0: dense morphs; arg 1: each morph with values at 20% of the points. All of one
// kind of data run before the other, so that each rig is made once: a rig made again
// takes the heap its predecessor freed, and the host's maps, packed there, were read up
// to 1.5 times slower through the accessor than in maps of their own (the scene path,
// which asks for the values ahead, is not slowed so).
void Kinds(benchmark::internal::Benchmark *b) { b->ArgName("sparse")->Unit(benchmark::kMillisecond); }
BENCHMARK(AbiFloor)->Apply(Kinds)->Arg(0)->UseManualTime();
BENCHMARK(HostAccessor)->Apply(Kinds)->Arg(0)->UseManualTime();
BENCHMARK(Mixer)->Apply(Kinds)->Arg(0)->UseManualTime();
BENCHMARK(Dense)->Apply(Kinds)->Arg(0);
BENCHMARK(AbiFloor)->Apply(Kinds)->Arg(1)->UseManualTime();
BENCHMARK(HostAccessor)->Apply(Kinds)->Arg(1)->UseManualTime();
BENCHMARK(Mixer)->Apply(Kinds)->Arg(1)->UseManualTime();
BENCHMARK(Dense)->Apply(Kinds)->Arg(1);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return floorBeaten ? 1 : 0;
}
