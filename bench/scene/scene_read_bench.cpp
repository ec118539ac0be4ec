// Reading a scene with a large inline mesh: one MORF map with a value at every point (40k
// to 1M points), and 1M points with 50 morphs of 20,000 points each, in both forms of a
// map's values. Beside each, the reference: the same text read by nlohmann::json::parse
// alone, the least any reader of it has to do. Reading is linear when the time per point
// stays flat as the points grow (items_per_second: points read per second), and the ratio
// to the reference holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"

namespace {

enum Form { kObjectForm, kParallelForm };

// A scene of one object with `points` points and `morphs` MORF maps that between them
// move every point once.
std::string sceneText(int points, int morphs, Form form) {
  std::string s = R"({"format": "zqscene", "items": [{"name": "Big", "type": "object", "mesh": {"points": [)";
  char buf[96];
  for (int i = 0; i < points; ++i) {
    std::snprintf(buf, sizeof buf, "%s[%d.25, %d.5, 0.125]", i ? ", " : "", i % 1000, i / 1000);
    s += buf;
  }
  s += R"(], "vmaps": [)";
  const int each = points / morphs;
  for (int m = 0; m < morphs; ++m) {
    std::snprintf(buf, sizeof buf, R"(%s{"type": "MORF", "name": "G%d.m%d", "values": {)", m ? ", " : "", m % 5, m);
    s += buf;
    std::string list, offsets;
    for (int k = 0; k < each; ++k) {
      const int p = m * each + k;
      if (form == kObjectForm) {
        std::snprintf(buf, sizeof buf, R"(%s"%d": [0.5, -0.25, %d.125])", k ? ", " : "", p, k % 10);
        s += buf;
      } else {
        std::snprintf(buf, sizeof buf, "%s%d", k ? ", " : "", p);
        list += buf;
        std::snprintf(buf, sizeof buf, "%s[0.5, -0.25, %d.125]", k ? ", " : "", k % 10);
        offsets += buf;
      }
    }
    if (form == kParallelForm) s += R"("points": [)" + list + R"(], "offsets": [)" + offsets + "]";
    s += "}}";
  }
  s += "]}}]}";
  return s;
}

const std::string &cachedText(int points, int morphs, Form form) {
  static std::map<std::tuple<int, int, Form>, std::string> texts;
  auto key = std::make_tuple(points, morphs, form);
  auto it = texts.find(key);
  if (it == texts.end()) it = texts.emplace(key, sceneText(points, morphs, form)).first;
  return it->second;
}

void count(benchmark::State &state, int points, std::size_t bytes) {
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * points);  // points per second
}

void ReadScene(benchmark::State &state) {
  const int points = static_cast<int>(state.range(0)), morphs = static_cast<int>(state.range(1));
  const std::string &text = cachedText(points, morphs, static_cast<Form>(state.range(2)));
  for (auto _ : state) {
    zq::SceneDocument doc = zq::parseScene(text, "bench.json");
    benchmark::DoNotOptimize(doc.items.data());
  }
  count(state, points, text.size());
}

void Reference(benchmark::State &state) {
  const int points = static_cast<int>(state.range(0)), morphs = static_cast<int>(state.range(1));
  const std::string &text = cachedText(points, morphs, static_cast<Form>(state.range(2)));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j.size());
  }
  count(state, points, text.size());
}

void Sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"points", "morphs", "parallel"});
  for (int points : {40000, 160000, 1000000}) b->Args({points, 1, kObjectForm});
  b->Args({1000000, 50, kObjectForm});
  b->Args({1000000, 50, kParallelForm});
}

BENCHMARK(ReadScene)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Reference)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each size's reading time over its reference's after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name][run.run_name.args] = run.GetAdjustedRealTime();
  }
  void printRatios() const {
    auto read = times_.find("ReadScene"), ref = times_.find("Reference");
    if (read == times_.end() || ref == times_.end()) return;
    for (const auto &[args, ms] : read->second)
      if (auto r = ref->second.find(args); r != ref->second.end())
        std::printf("%-40s read %9.1f ms, reference %9.1f ms, ratio %.2f\n", args.c_str(), ms, r->second,
                    ms / r->second);
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
