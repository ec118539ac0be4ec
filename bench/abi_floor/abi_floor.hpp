// The references the displacement benchmarks measure against, written here and nowhere
// else: the least a host can do behind the mesh accessor's table, and the least a
// displacement can do through it.
//
// MinimalAccessor: every map's dense float triples in one allocation (faster, measured,
// than one allocation a map) with a presence bitmap, handles 1..N indexing a table of
// each map's place, a value copied with one memcpy, no check beyond bounds. AbiLoop:
// what any displacement handler must do per point through the table (one call per
// point; per morph, select by handle, read the selected map's value, add weight times
// offset in double precision), with the output written to an array; abiLoopAhead the
// same, asking for the maps' values ahead as a host's own loop may. OffsetRead: T
// threads reading the offsets once, the memory floor. Nothing here is the host's code:
// the benchmarks fail when the host beats it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "zq_eval.h"
#include "zq_object_info.h"

namespace abifloor {

// A mesh's MORF maps in the form the minimal accessor reads, all in one allocation each
// for the values and the presence bits: map after map, three floats per point (zeros
// where a map has none), and a presence bit per point, each map's bits starting a word.
struct Maps {
  std::size_t points = 0;
  std::size_t count = 0;
  std::vector<float> values;
  std::vector<std::uint64_t> present;

  std::size_t words() const { return (points + 63) / 64; }
  void add(const std::vector<std::uint8_t> &has, const std::vector<float> &from) {
    points = has.size();
    values.insert(values.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(3 * points));
    present.resize(present.size() + words(), 0);
    float *v = values.data() + count * 3 * points;
    std::uint64_t *bits = present.data() + count * words();
    for (std::size_t i = 0; i < points; ++i)
      if (has[i])
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
      else
        std::fill_n(v + 3 * i, 3, 0.0f);
    ++count;
  }
  const float *mapValues(std::size_t m) const { return values.data() + m * 3 * points; }
  std::size_t offsetBytes() const { return values.size() * sizeof(float); }
};

// The least a host can do behind the table, written as plainly as it can be: the table
// first, so that the table's address is the accessor's; the selected map's values and
// bits and the bounds beside it; every map's two pointers worked out once, so that
// select copies two words from a table; a value is a bounds test, a bit test and one
// memcpy of the three floats (an 8-byte and a 4-byte store, which a reader's 8-byte load
// of the first two takes straight from the store).
struct MinimalAccessor {
  struct Map {
    const float *values = nullptr;
    const std::uint64_t *present = nullptr;
  };
  MeshAccessor table{};
  Map selected;
  std::size_t points = 0;
  std::size_t count = 0;
  std::vector<Map> maps;

  // The table is const to its callers; the selection behind it is this accessor's own.
  static MinimalAccessor &of(const ::MeshAccessor *m) {
    return *reinterpret_cast<MinimalAccessor *>(const_cast<::MeshAccessor *>(m));
  }
  static std::int32_t select(const ::MeshAccessor *m, ZqVMapID handle) {
    MinimalAccessor &a = of(m);
    const std::size_t i = reinterpret_cast<std::uintptr_t>(handle) - 1;
    if (i >= a.count) return -1;
    a.selected = a.maps[i];
    return 0;
  }
  static std::int32_t value(const ::MeshAccessor *m, ZqPointID point, float *out) {
    const MinimalAccessor &a = of(m);
    const std::size_t i = reinterpret_cast<std::uintptr_t>(point) - 1;
    if (i >= a.points || !((a.selected.present[i / 64] >> (i % 64)) & 1u)) return 0;
    std::memcpy(out, a.selected.values + 3 * i, 3 * sizeof(float));
    return 1;
  }
  explicit MinimalAccessor(const Maps &m) : points(m.points), count(m.count) {
    for (std::size_t i = 0; i < m.count; ++i) maps.push_back({m.mapValues(i), m.present.data() + i * m.words()});
    table.selectVMapByHandle = &select;
    table.pointVGet = &value;
  }
  ::MeshAccessor *get() { return &table; }
};

// The handler side: weights and map handles, one call per point.
struct Blend {
  std::vector<double> weights;
  std::vector<ZqVMapID> handles;
};

[[gnu::noinline]] inline void blendPoint(void *data, PointAccess *pa) {
  const Blend &b = *static_cast<const Blend *>(data);
  const ::MeshAccessor *mesh = pa->mesh;
  double x = pa->pos[0], y = pa->pos[1], z = pa->pos[2];
  for (std::size_t m = 0; m < b.handles.size(); ++m) {
    if (mesh->selectVMapByHandle(mesh, b.handles[m]) < 0) continue;
    float v[3];
    if (!mesh->pointVGet(mesh, pa->point, v)) continue;
    const double w = b.weights[m];
    x += w * double(v[0]);
    y += w * double(v[1]);
    z += w * double(v[2]);
  }
  pa->pos[0] = x;
  pa->pos[1] = y;
  pa->pos[2] = z;
}

using Evaluate = void (*)(void *, PointAccess *);

// Every point through `evaluate`, as a host calls a displacement handler.
inline void abiLoop(Evaluate evaluate, void *handler, const ::MeshAccessor *mesh,
                    const std::vector<std::array<double, 3>> &rest, std::array<double, 3> *out) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    PointAccess pa{};
    for (int k = 0; k < 3; ++k) pa.restPos[k] = pa.pos[k] = rest[i][k];
    pa.point = reinterpret_cast<ZqPointID>(static_cast<std::uintptr_t>(i) + 1);
    pa.mesh = mesh;
    evaluate(handler, &pa);
    out[i] = {pa.pos[0], pa.pos[1], pa.pos[2]};
  }
}

// The same loop as a host that knows its maps' layout may write it: every 16 points it
// asks the memory for every map's values 64 points on, since a core's own prefetcher
// follows few streams and a frame reads one per map. The floor of a host's own loop.
inline void abiLoopAhead(Evaluate evaluate, void *handler, const ::MeshAccessor *mesh, const Maps &maps,
                         const std::vector<std::array<double, 3>> &rest, std::array<double, 3> *out) {
  constexpr std::size_t kStep = 16, kAhead = 64, kLine = 64;
  const std::size_t n = rest.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kStep == 0 && i + kAhead < n) {
      const std::size_t end = std::min(n, i + kAhead + kStep);
      for (std::size_t m = 0; m < maps.count; ++m) {
        const auto *from = reinterpret_cast<const char *>(maps.mapValues(m) + 3 * (i + kAhead));
        const auto *to = reinterpret_cast<const char *>(maps.mapValues(m) + 3 * end);
        for (const char *p = from; p < to; p += kLine) __builtin_prefetch(p);
      }
    }
    PointAccess pa{};
    for (int k = 0; k < 3; ++k) pa.restPos[k] = pa.pos[k] = rest[i][k];
    pa.point = reinterpret_cast<ZqPointID>(static_cast<std::uintptr_t>(i) + 1);
    pa.mesh = mesh;
    evaluate(handler, &pa);
    out[i] = {pa.pos[0], pa.pos[1], pa.pos[2]};
  }
}

// T threads (the caller one of them), each summing its share of every map's offsets.
class OffsetRead {
 public:
  OffsetRead(const Maps &maps, int threads) : maps_(maps), threads_(threads), start_(threads), done_(threads) {
    for (int t = 1; t < threads; ++t)
      pool_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          read(t);
          done_.arrive_and_wait();
        }
      });
  }
  ~OffsetRead() {
    stop_ = true;
    start_.arrive_and_wait();
    for (auto &t : pool_) t.join();
  }
  std::uint32_t run() {
    start_.arrive_and_wait();
    read(0);
    done_.arrive_and_wait();
    std::uint32_t s = 0;
    for (int t = 0; t < threads_; ++t) s ^= sums_[t].value;
    return s;
  }

 private:
  void read(int t) {
    const std::size_t n = maps_.points * 3;
    const std::size_t b = n * static_cast<std::size_t>(t) / threads_,
                      e = n * static_cast<std::size_t>(t + 1) / threads_;
    // The bits folded together: every byte read, nothing between the reads and the bus.
    std::uint32_t s = 0;
    for (std::size_t m = 0; m < maps_.count; ++m) {
      const float *v = maps_.mapValues(m);
      for (std::size_t i = b; i < e; ++i) s ^= std::bit_cast<std::uint32_t>(v[i]);
    }
    sums_[t].value = s;
  }
  struct alignas(64) Sum {
    std::uint32_t value = 0;
  };
  const Maps &maps_;
  int threads_;
  std::barrier<> start_, done_;
  std::vector<std::thread> pool_;
  bool stop_ = false;
  std::array<Sum, 256> sums_{};
};

}  // namespace abifloor
