// The references the displacement benchmarks measure against, written here and nowhere
// else: the least a host can do behind the mesh accessor's table, and the least a
// displacement can do through it.
//
// MinimalAccessor: maps as dense float triples with a presence bitmap, handles 1..N
// indexing them, no check beyond bounds. AbiLoop: what any displacement handler must do
// per point through the table (one call per point; per morph, select by handle, read the
// selected map's value, add weight times offset in double precision), with the output
// written to an array. OffsetRead: T threads reading the offsets once, the memory floor.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "zq_eval.h"
#include "zq_object_info.h"

namespace abifloor {

struct Map {
  std::vector<float> values;          // three per point, zeros where none
  std::vector<std::uint64_t> present;  // a bit per point
};

// A mesh's MORF maps in the form the minimal accessor reads.
struct Maps {
  std::size_t points = 0;
  std::vector<Map> maps;

  void add(const std::vector<std::uint8_t> &has, const std::vector<float> &values) {
    Map m;
    m.values = values;
    m.present.assign((has.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < has.size(); ++i)
      if (has[i]) m.present[i / 64] |= std::uint64_t{1} << (i % 64);
      else std::fill_n(m.values.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, 0.0f);
    points = has.size();
    maps.push_back(std::move(m));
  }
  std::size_t offsetBytes() const { return maps.size() * points * 3 * sizeof(float); }
};

struct MinimalAccessor {
  MeshAccessor table{};
  const float *values = nullptr;
  const std::uint64_t *present = nullptr;
  const Maps *maps = nullptr;

  // The table is const to its callers; the selection behind it is this accessor's own.
  static MinimalAccessor &of(const ::MeshAccessor *m) {
    return *reinterpret_cast<MinimalAccessor *>(const_cast<::MeshAccessor *>(m));
  }
  static std::int32_t select(const ::MeshAccessor *m, ZqVMapID handle) {
    MinimalAccessor &a = of(m);
    const std::size_t i = reinterpret_cast<std::uintptr_t>(handle) - 1;
    if (i >= a.maps->maps.size()) return -1;
    a.values = a.maps->maps[i].values.data();
    a.present = a.maps->maps[i].present.data();
    return 0;
  }
  static std::int32_t value(const ::MeshAccessor *m, ZqPointID point, float *out) {
    MinimalAccessor &a = of(m);
    const std::size_t i = reinterpret_cast<std::uintptr_t>(point) - 1;
    if (i >= a.maps->points || !((a.present[i / 64] >> (i % 64)) & 1u)) return 0;
    const float *v = a.values + 3 * i;
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return 1;
  }
  explicit MinimalAccessor(const Maps &m) : maps(&m) {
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
    const std::size_t b = n * static_cast<std::size_t>(t) / threads_, e = n * static_cast<std::size_t>(t + 1) / threads_;
    // The bits folded together: every byte read, nothing between the reads and the bus.
    std::uint32_t s = 0;
    for (const Map &m : maps_.maps)
      for (std::size_t i = b; i < e; ++i) s ^= std::bit_cast<std::uint32_t>(m.values[i]);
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
