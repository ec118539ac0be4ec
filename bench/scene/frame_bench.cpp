// The demo's whole frame as `zqhost run` makes it, on every core the benchmark may run on,
// in its parts, and each part's share of the frame:
//   evaluate   channels, motions and the displacement (the frame without its picture)
//   render     drawing the displaced head
//   filter     PatternRig's image filter over the picture
//   png        encoding the picture
//   obj        the displaced head's OBJ text
//   write      putting both files in place (to a temporary folder)
// Serial runs the parts one after the other; Overlapped runs the frames as `zqhost run`
// does, the files encoded and written by the frame writer while the next frames are
// evaluated, and reports its time a frame beside the serial one (target: at most 30 ms
// on every core). Both give the same files, byte for byte (checked).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "zqhost/frame_memory.hpp"
#include "zqhost/frame_writer.hpp"
#include "zqhost/host.hpp"
#include "zqhost/image.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"

namespace {

constexpr int kFrames = 91;  // the demo's
constexpr double kTargetMs = 30;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::filesystem::path scratch(const char *name) {
  auto dir = std::filesystem::temp_directory_path() / ("zq-frame-bench-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Demo {
  zq::Host host;
  zq::SceneRun run;
  std::string name;
  Demo()
      : run(host, zq::readSceneFile(ZQ_BENCH_DEMO_SCENE),
            zq::RunSettings{.pluginDir = ZQ_BENCH_PLUGIN_DIR, .threads = zq::usableCores(), .render = true}),
        name(run.objectNames().at(0)) {}
  std::string obj(const zq::FrameResult &r) { return zq::objText(name, r.objects[0], run.polygons(0), run.surface(0)); }
};

std::string objFile(std::int32_t f) { return zq::objectFrameFile("Head", f); }

double serialMs = 0;  // the serial frame, for the overlapped one's report

void Serial(benchmark::State &state) {
  Demo demo;
  const auto out = scratch("serial");
  std::filesystem::create_directories(out / "frames");
  std::filesystem::create_directories(out / "objects");
  std::map<std::string, std::vector<double>> parts;
  std::vector<double> frames;
  zq::FrameResult r;
  std::int32_t f = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    demo.run.evaluate(f, r);
    const double evaluate = since(t0);
    parts["render"].push_back(r.renderSeconds);
    parts["filter"].push_back(r.filterSeconds);
    parts["evaluate"].push_back(evaluate - r.renderSeconds - r.filterSeconds);
    auto t = Clock::now();
    const std::string obj = demo.obj(r);
    parts["obj"].push_back(since(t));
    t = Clock::now();
    const std::string png = zq::encodePng(r.image);
    parts["png"].push_back(since(t));
    t = Clock::now();
    zq::writeFileAtomically(out / objFile(f), obj);
    zq::writeFileAtomically(out / zq::renderedFrameFile(f), png);
    parts["write"].push_back(since(t));
    frames.push_back(since(t0));
    state.SetIterationTime(frames.back());
    f = (f + 1) % kFrames;
  }
  serialMs = 1e3 * median(frames);
  double sum = 0;
  for (const auto &[name, times] : parts) sum += median(times);
  std::printf("\nthe demo's frame in its parts, %d threads (medians of %zu frames):\n", zq::usableCores(),
              frames.size());
  for (const char *name : {"evaluate", "render", "filter", "png", "obj", "write"}) {
    const double ms = 1e3 * median(parts[name]);
    state.counters[std::string(name) + "_ms"] = ms;
    std::printf("  %-9s %7.2f ms  %5.1f %%\n", name, ms, 100.0 * ms / (1e3 * sum));
  }
  std::printf("  %-9s %7.2f ms  (the frame: %.2f ms)\n\n", "rest", serialMs - 1e3 * sum, serialMs);
  state.counters["frame_ms"] = serialMs;
}

// Every frame of the demo through the frame writer, as `zqhost run` writes them; the
// time a frame is the whole run's (the last files written) over its frames.
void Overlapped(benchmark::State &state) {
  Demo demo;
  const auto out = scratch("overlapped");
  std::filesystem::create_directories(out / "frames");
  std::filesystem::create_directories(out / "objects");
  std::vector<double> perFrame;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      const int workers = std::clamp((zq::usableCores() + 1) / 2, 1, 4);  // as zqhost run
      zq::FrameWriter writer(workers, static_cast<std::size_t>(workers) + 1);
      zq::FrameResult r;
      for (std::int32_t f = 0; f < kFrames; ++f) {
        demo.run.evaluate(f, r);
        writer.add([&demo, &out, f, objects = std::move(r.objects), image = std::move(r.image)] {
          return std::vector<zq::FrameFile>{
              {out / objFile(f), zq::objText(demo.name, objects[0], demo.run.polygons(0), demo.run.surface(0))},
              {out / zq::renderedFrameFile(f), zq::encodePng(image)}};
        });
      }
      writer.finish();
    }
    perFrame.push_back(since(t0) / kFrames);
    state.SetIterationTime(perFrame.back());
  }
  const double ms = 1e3 * median(perFrame);
  state.counters["frame_ms"] = ms;
  state.counters["vs_target"] = ms / kTargetMs;
  if (serialMs > 0) state.counters["vs_serial"] = ms / serialMs;
  // The files are what the serial frames wrote.
  const auto serial = out.parent_path() / "serial";
  for (std::int32_t f = 0; f < kFrames; ++f)
    for (const std::string &file : {objFile(f), zq::renderedFrameFile(f)})
      if (std::filesystem::exists(serial / file) && slurp(serial / file) != slurp(out / file)) {
        state.SkipWithError(("the overlapped run's " + file + " differs from the serial one's").c_str());
        return;
      }
}

BENCHMARK(Serial)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Overlapped)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  zq::keepFrameMemory();  // as `zqhost run` does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("zq-frame-bench-" + std::to_string(::getpid())));
  return 0;
}
