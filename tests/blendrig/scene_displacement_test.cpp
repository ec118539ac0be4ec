// The frame loop's displacement of an object by the mixer, split over workers: the same
// bytes for any number of threads, each point the rest position plus the weighted offsets;
// and the inline mesh the run took over, given back whole by a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "module_fixture.hpp"
#include "morph_scene.hpp"
#include "zqhost/scene_run.hpp"

namespace {

constexpr std::size_t kPoints = 20011;  // not a multiple of any block
constexpr int kMorphs = 4;
const double kWeights[kMorphs] = {0.5, 1.0, -0.75, 2.0};

// Morph m holds a value at a point whose index is not a multiple of m + 2 (morph 0 has
// every other point, morph 3 four in five).
bool hasValue(int m, std::size_t i) { return i % static_cast<std::size_t>(m + 2) != 0; }
std::array<float, 3> offset(int m, std::size_t i) {
  return {0.001f * float(i % 97) + float(m), -0.01f * float(m + 1), 0.0003f * float(i % 13)};
}

zq::SceneDocument scene() {
  return zq::test::buildMorphScene({
      .file = "displacement.json", .object = "Body", .points = kPoints, .morphs = kMorphs,
      .position = [](std::size_t i) { return std::array<double, 3>{0.5 * double(i), 1.0 / double(i + 1), -2.0}; },
      .group = [](int) { return std::string("G"); },
      .offset =
          [](int m, std::size_t i, float v[3]) {
            const auto o = offset(m, i);
            std::copy(o.begin(), o.end(), v);
            return hasValue(m, i);
          },
      .keys = [](int m) { return std::vector<zq::KeyDoc>{{0.0, kWeights[m]}}; },
  });
}

std::vector<std::array<double, 3>> displaced(int threads) {
  zq::Host host;
  zq::RunSettings settings;
  settings.pluginDir = zq::test::pluginPath("blendrig").parent_path();
  settings.threads = threads;
  settings.render = false;
  zq::SceneRun run(host, scene(), settings);
  return run.evaluate(3).objects.at(0);
}

bool sameBytes(const std::vector<std::array<double, 3>> &a, const std::vector<std::array<double, 3>> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

TEST(SceneDisplacement, EveryPointIsItsRestPlusTheWeightedOffsets) {
  const auto points = displaced(1);
  ASSERT_EQ(points.size(), kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    std::array<double, 3> want = {0.5 * double(i), 1.0 / double(i + 1), -2.0};
    for (int m = 0; m < kMorphs; ++m)
      if (hasValue(m, i))
        for (int k = 0; k < 3; ++k) want[k] += kWeights[m] * double(offset(m, i)[k]);
    ASSERT_EQ(points[i], want) << "point " << i;
  }
}

TEST(SceneDisplacement, AnyNumberOfThreadsGivesTheSameBytes) {
  const auto one = displaced(1);
  for (int threads : {2, 3, 7, 16, 64}) EXPECT_TRUE(sameBytes(displaced(threads), one)) << threads << " threads";
}

TEST(SceneDisplacement, ThreadsChangedBetweenFramesAndAKeptResult) {
  const auto one = displaced(1);
  zq::Host host;
  zq::RunSettings settings;
  settings.pluginDir = zq::test::pluginPath("blendrig").parent_path();
  settings.render = false;
  zq::SceneRun run(host, scene(), settings);
  zq::FrameResult kept;
  for (int threads : {5, 1, 12, 2, 12}) {
    run.setThreads(threads);
    run.evaluate(3, kept);
    ASSERT_EQ(kept.objects.size(), 1u);
    EXPECT_TRUE(sameBytes(kept.objects[0], one)) << threads << " threads into a kept result";
  }
}

TEST(SceneDisplacement, AnInlineMeshIsSavedAsItWasRead) {
  zq::Host host;
  zq::RunSettings settings;
  settings.pluginDir = zq::test::pluginPath("blendrig").parent_path();
  settings.render = false;
  zq::SceneRun run(host, scene(), settings);
  run.evaluate(2);
  const zq::SceneDocument saved = run.save();
  const zq::SceneDocument read = scene();
  ASSERT_TRUE(saved.items.at(0).mesh && saved.items[0].mesh->inlineMesh);
  const zq::MeshData &got = *saved.items[0].mesh->inlineMesh, &want = *read.items[0].mesh->inlineMesh;
  EXPECT_EQ(got.points, want.points);
  EXPECT_EQ(got.polygons, want.polygons);
  ASSERT_EQ(got.maps.size(), want.maps.size());
  for (std::size_t m = 0; m < want.maps.size(); ++m) {
    EXPECT_EQ(got.maps[m].name, want.maps[m].name);
    EXPECT_EQ(got.maps[m].type, want.maps[m].type);
    EXPECT_EQ(got.maps[m].dimension, want.maps[m].dimension);
    EXPECT_EQ(got.maps[m].has, want.maps[m].has) << want.maps[m].name;
    EXPECT_EQ(got.maps[m].values, want.maps[m].values) << want.maps[m].name;
  }
}

}  // namespace
