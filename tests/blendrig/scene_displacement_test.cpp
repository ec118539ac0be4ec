// The frame loop's displacement of an object by the mixer, split over workers: the same
// bytes for any number of threads, each point the rest position plus the weighted offsets;
// a frame into a kept result allocates nothing; and the inline mesh the run took over,
// given back whole by a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "module_fixture.hpp"
#include "morph_scene.hpp"
#include "zqhost/scene_run.hpp"

// Every allocation of this program through operator new is counted. Every form of it is
// replaced (plain, array, aligned, nothrow), taking through malloc or aligned_alloc and
// giving back through free, so that no block is made by one allocator and freed by
// another (the compiler, seeing free after operator new, would warn of a mismatch it
// cannot see is none).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};

void *counted(std::size_t size, std::size_t align = alignof(std::max_align_t)) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  size = std::max<std::size_t>(size, 1);
  return align <= alignof(std::max_align_t) ? std::malloc(size)
                                            : std::aligned_alloc(align, (size + align - 1) / align * align);
}
void *countedOrThrow(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
  if (void *p = counted(size, align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void *operator new(std::size_t n) { return countedOrThrow(n); }
void *operator new[](std::size_t n) { return countedOrThrow(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return counted(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return counted(n); }
void *operator new(std::size_t n, std::align_val_t a) { return countedOrThrow(n, static_cast<std::size_t>(a)); }
void *operator new[](std::size_t n, std::align_val_t a) { return countedOrThrow(n, static_cast<std::size_t>(a)); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return counted(n, static_cast<std::size_t>(a));
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }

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
      .file = "displacement.json",
      .object = "Body",
      .points = kPoints,
      .morphs = kMorphs,
      .position =
          [](std::size_t i) {
            return std::array<double, 3>{0.5 * double(i), 1.0 / double(i + 1), -2.0};
          },
      .group = [](int) { return std::string("G"); },
      .offset =
          [](int m, std::size_t i, float v[3]) {
            const auto o = offset(m, i);
            std::copy(o.begin(), o.end(), v);
            return hasValue(m, i);
          },
      .keys =
          [](int m) {
            return std::vector<zq::KeyDoc>{{0.0, kWeights[m]}};
          },
  });
}

// The scene's run through the built mixer, without rendering, on `threads` workers.
struct Running {
  zq::Host host;
  zq::SceneRun run;
  explicit Running(int threads = 1) : run(host, scene(), settings(threads)) {}
  static zq::RunSettings settings(int threads) {
    zq::RunSettings s;
    s.pluginDir = zq::test::pluginPath("blendrig").parent_path();
    s.threads = threads;
    s.render = false;
    return s;
  }
};

std::vector<std::array<double, 3>> displaced(int threads) { return Running(threads).run.evaluate(3).objects.at(0); }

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
  Running running;
  zq::SceneRun &run = running.run;
  zq::FrameResult kept;
  for (int threads : {5, 1, 12, 2, 12}) {
    run.setThreads(threads);
    run.evaluate(3, kept);
    ASSERT_EQ(kept.objects.size(), 1u);
    EXPECT_TRUE(sameBytes(kept.objects[0], one)) << threads << " threads into a kept result";
  }
}

TEST(SceneDisplacement, AFrameIntoAKeptResultAllocatesNothing) {
  Running running;
  zq::SceneRun &run = running.run;
  zq::FrameResult kept;
  for (int threads : {1, 4}) {
    run.setThreads(threads);
    run.evaluate(1, kept);  // the first frame at this count sizes the buffers and starts the workers
    const long before = allocations.load();
    for (std::int32_t frame = 2; frame < 6; ++frame) run.evaluate(frame, kept);
    EXPECT_EQ(allocations.load() - before, 0) << threads << " threads";
    EXPECT_EQ(kept.frame, 5);
    EXPECT_EQ(kept.objects.at(0).size(), kPoints);
  }
}

TEST(SceneDisplacement, AnInlineMeshIsSavedAsItWasRead) {
  Running running;
  zq::SceneRun &run = running.run;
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
