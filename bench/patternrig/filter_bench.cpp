// The texture filter on a 1920 x 1080 image, with a constant, a fractal-noise and a
// checker texture, beside a bare loop that evaluates the same texture once per pixel
// through the same service slot. The filter's overhead over that loop is printed at the
// end of the run (target: at most +25 % for each texture).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "interleaved_runs.hpp"
#include "loaded_handler.hpp"
#include "zq_texture.h"
#include "zqhost/evaluation.hpp"
#include "zqhost/host.hpp"
#include "zqhost/textures.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

enum TextureChoice { kConstant = 0, kNoise = 1, kChecker = 2 };
const char *const kChoiceNames[] = {"constant", "fractal_noise", "checker"};

std::vector<zq::Layer> layersFor(int choice) {
  zq::Layer l;
  if (choice == kConstant) {
    l.colourA = {0.8f, 0.3f, 0.1f};
    l.opacity = 0.6f;
  } else if (choice == kChecker) {
    l.kind = zq::LayerKind::Checkerboard;
    l.colourA = {0.1f, 0.2f, 0.6f};
    l.colourB = {0.9f, 0.8f, 0.3f};
    l.size = {0.05f, 0.05f, 0.05f};
    l.opacity = 0.5f;
  } else {
    l.kind = zq::LayerKind::FractalNoise;
    l.colourA = {0.1f, 0.2f, 0.6f};
    l.colourB = {0.9f, 0.8f, 0.3f};
    l.size = {0.2f, 0.2f, 0.2f};
    l.octaves = 4;
    l.opacity = 0.7f;
  }
  return {l};
}

// One host with PatternRig loaded, a filter instance and its texture set up.
struct FilterRig : zq::test::LoadedHandler {
  void *instance = nullptr;
  ZqTextureID texture = nullptr;
  zq::Image image = zq::Image::make(kWidth, kHeight, true);

  explicit FilterRig(int choice) : LoadedHandler(ZQ_CLASS_IMAGE_FILTER_HANDLER) {
    load(zq::test::pluginPath("patternrig"), "ZQ_TextureFilter");
    if (activate() != 0) {
      std::fprintf(stderr, "patternrig_bench: the filter did not activate\n");
      std::abort();
    }
    instance = create(nullptr);
    auto &textures = host.set<zq::TextureServices>();
    texture = textures.handles().at(0);
    textures.setLayers(texture, layersFor(choice));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = image.index(x, y);
        image.red[i] = static_cast<float>(x) / kWidth;
        image.green[i] = static_cast<float>(y) / kHeight;
        image.blue[i] = 0.5f;
        image.alpha[i] = 1.0f;
      }
  }
};

void BM_Filter(benchmark::State &state) {
  FilterRig rig(static_cast<int>(state.range(0)));
  zq::FilterResult out;  // the host's output image, kept from image to image
  for (auto _ : state) {
    zq::runFilter(rig.call(rig.instance), rig.image, out);
    benchmark::DoNotOptimize(out.image.red.data());
  }
  state.SetLabel(kChoiceNames[state.range(0)]);
  state.counters["px/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

// The same samples the filter makes (the square at depth 0 across Z, scale 1), evaluated
// once per pixel through "Texture Functions" evaluate, with the same output buffer.
void BM_DirectTexture(benchmark::State &state) {
  FilterRig rig(static_cast<int>(state.range(0)));
  const auto &fns = *static_cast<const TextureFunctions *>(rig.host.services().peek(ZQ_TEXTURE_FUNCTIONS));
  SamplePoint sample{};
  for (double &s : sample.size) s = 1.0;
  sample.wNorm[2] = sample.oNorm[2] = 1.0;
  sample.axis = sample.sampleAxis = 2;
  const float sx = 1.0f / kWidth, sy = 1.0f / kHeight;
  for (auto _ : state) {
    double sum = 0.0;
    for (int y = 0; y < kHeight; ++y) {
      const float *r = rig.image.red.data() + rig.image.index(0, y);
      const double v = 0.5f - static_cast<float>(y) * sy;
      sample.wPos[1] = sample.oPos[1] = v;
      for (int x = 0; x < kWidth; ++x) {
        const double h = static_cast<float>(x) * sx - 0.5f;
        sample.wPos[0] = sample.oPos[0] = h;
        double output[ZQ_TEXTURE_OUTPUT_DOUBLES] = {r[x], r[x], r[x], 0.0};
        sum += fns.evaluate(rig.texture, &sample, output) + output[0];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(kChoiceNames[state.range(0)]);
  state.counters["px/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Filter)->Arg(kConstant)->Arg(kNoise)->Arg(kChecker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectTexture)->Arg(kConstant)->Arg(kNoise)->Arg(kChecker)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration (ms) by name, to print the overheads after the run.
class OverheadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  void printOverheads() const {
    for (int choice : {kConstant, kNoise, kChecker}) {
      const std::string arg = std::to_string(choice);
      auto f = times_.find("BM_Filter/" + arg), d = times_.find("BM_DirectTexture/" + arg);
      if (f == times_.end() || d == times_.end()) continue;
      std::printf(
          "%-14s filter %8.2f ms/image, texture alone %8.2f ms, ratio %.3f, overhead %+6.1f%%  "
          "(target: at most +25%%)\n",
          kChoiceNames[choice], f->second, d->second, f->second / d->second, 100.0 * (f->second / d->second - 1.0));
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  if (!zq::bench::initializeInterleaved(argc, argv)) return 1;
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printOverheads();
  benchmark::Shutdown();
  return 0;
}
