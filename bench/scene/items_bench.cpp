// Frames of a scene of many items, against the least such a frame can do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "zqhost/scene_run.hpp"

namespace {

// A frame of a scene of many items, each a null with a keyed channel moving it: the
// host's per-item work (the channel, the item looked up and moved) must cost the same per
// item at 1,000 items as at 100,000. The reference is the least a frame can do per item:
// a channel's value from two keys written into a plain array of positions.
zq::SceneDocument manyItems(int count) {
  zq::SceneDocument doc;
  doc.file = "bench.json";
  for (int i = 0; i < count; ++i) {
    zq::ItemDoc item;
    item.name = "N" + std::to_string(i);
    item.kind = zq::ItemKind::Null;
    zq::ChannelDoc channel;
    channel.name = "Position.X";
    channel.keys = {{0.0, 0.0}, {2.0, static_cast<double>(i)}};
    item.channels.push_back(std::move(channel));
    doc.items.push_back(std::move(item));
  }
  return doc;
}

void FrameOfManyItems(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  zq::Host host;
  zq::RunSettings settings;
  settings.pluginDir = ZQ_BENCH_PLUGIN_DIR;
  settings.render = false;
  const auto built = std::chrono::steady_clock::now();
  zq::SceneRun run(host, manyItems(count), settings);
  const double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
  std::int32_t frame = 0;
  for (auto _ : state) {
    zq::FrameResult r = run.evaluate(frame++ % 60);
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.counters["items"] = count;
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
  state.counters["build_ms"] = 1000 * buildSeconds;
}

void ReferenceFrameOfManyItems(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::array<double, 2>> keys(count);
  for (int i = 0; i < count; ++i) keys[i] = {0.0, static_cast<double>(i)};
  std::vector<std::array<double, 3>> positions(count, {0, 0, 0});
  std::int32_t frame = 0;
  for (auto _ : state) {
    const double t = (frame++ % 60) / 30.0;
    for (int i = 0; i < count; ++i) positions[i][0] = keys[i][0] + (keys[i][1] - keys[i][0]) * std::min(1.0, t / 2.0);
    benchmark::DoNotOptimize(positions.data());
  }
  state.counters["items"] = count;
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
}

BENCHMARK(FrameOfManyItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceFrameOfManyItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
