// Frames of a scene of many items, against the least such a frame can do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zqhost/envelopes.hpp"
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

// The same items, each channel through a texture channel handler whose texture the scene
// edits: building the scene finds each instance's texture, which must not take longer per
// item the more items there are.
zq::SceneDocument manyTexturedItems(int count) {
  zq::SceneDocument doc = manyItems(count);
  for (auto &item : doc.items) {
    zq::PluginDoc plugin;
    plugin.className = "ChannelHandler";
    plugin.server = "ZQ_TextureChannel";
    plugin.texture = nlohmann::json::parse(R"({"layers": [{"kind": "noise", "octaves": 2}]})");
    item.channels[0].plugins.push_back(std::move(plugin));
  }
  return doc;
}

void BuildOfManyTexturedItems(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  zq::RunSettings settings;
  settings.pluginDir = ZQ_BENCH_PLUGIN_DIR;
  settings.render = false;
  for (auto _ : state) {
    state.PauseTiming();
    zq::SceneDocument doc = manyTexturedItems(count);
    {
      zq::Host host;
      std::optional<zq::SceneRun> run;
      state.ResumeTiming();
      run.emplace(host, std::move(doc), settings);
      state.PauseTiming();  // the teardown is not the building
      benchmark::DoNotOptimize(run->instanceCount());
    }
    state.ResumeTiming();
  }
  state.counters["items"] = count;
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
  // Into one result kept from frame to frame, as zqhost run evaluates its frames.
  zq::FrameResult r;
  std::int32_t frame = 0;
  for (auto _ : state) {
    run.evaluate(frame++ % 60, r);
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.counters["items"] = count;
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["build_ms"] = 1000 * buildSeconds;
}

// The envelopes' values a frame gives, one envelope of two keys per item as an instance
// on each would make them: the envelope service's per-envelope work must not grow with
// the envelopes there are either.
void EnvelopesOfManyItems(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  zq::Host host;
  auto &envs = host.set<zq::EnvelopeServices>();
  std::vector<ZqEnvelopeID> envelopes;
  for (int i = 0; i < count; ++i) {
    const ZqEnvelopeID e = envs.create(nullptr, ("E" + std::to_string(i)).c_str(), 0);
    envs.setKey(e, 0.0, 0.0);
    envs.setKey(e, 2.0, static_cast<double>(i));
    envelopes.push_back(e);
  }
  std::vector<double> values(envelopes.size());
  std::int32_t frame = 0;
  for (auto _ : state) {
    const double t = (frame++ % 60) / 30.0;
    for (std::size_t i = 0; i < envelopes.size(); ++i) values[i] = envs.channelValue(envelopes[i], t);
    benchmark::DoNotOptimize(values.data());
  }
  for (ZqEnvelopeID e : envelopes) envs.destroy(e, "bench");
  state.counters["items"] = count;
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(FrameOfManyItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildOfManyTexturedItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EnvelopesOfManyItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceFrameOfManyItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
