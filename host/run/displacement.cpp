#include "scene_parts.hpp"

#include <algorithm>
#include <atomic>

#include "worker_pool.hpp"

namespace zq {

// One frame's displacement of one object, shared by its workers: the points in blocks,
// handed out in turn.
struct SceneRun::Displacement {
  const Object *object = nullptr;
  std::array<double, 3> *out = nullptr;
  std::size_t points = 0;
  std::size_t head = 0;   // points before the first cache-line boundary of the output
  std::size_t block = 0;  // points per block
  std::size_t blocks = 0;
  alignas(64) std::atomic<std::size_t> next{0};

  std::size_t boundary(std::size_t b) const { return b == 0 ? 0 : std::min(points, head + b * block); }

  // Block 0 also takes the few points before the output's first cache-line boundary, so
  // that no two workers write into one line.
  void plan(std::size_t n, int workers) {
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kPointsPerLines = 8;  // 8 points of 24 bytes are 3 lines
    points = n;
    const auto misalign = reinterpret_cast<std::uintptr_t>(out) % kLine;
    head = 0;
    while (head < kPointsPerLines && (misalign + head * sizeof(*out)) % kLine != 0) ++head;
    if (head == kPointsPerLines) head = 0;  // an output not on an 8-byte boundary: no line to keep
    // Blocks of at most 256 points (150 KB of values for 50 morphs, a core's cache holds
    // them), eight or more per worker, so that the workers finish together: the last
    // block taken is all that the others wait for.
    const std::size_t perWorker = n / (8 * static_cast<std::size_t>(workers));
    block = std::clamp<std::size_t>((perWorker + 7) / 8 * 8, 64, 256);
    blocks = n > head ? (n - head + block - 1) / block : 1;
    next.store(0, std::memory_order_relaxed);
  }

  // Worker w takes blocks until none is left, through its own accessor, and displaces
  // each a step of points at a time while the memory brings in each map's values kAhead
  // points on: the fetching overlaps the work (a whole block asked for at once would keep
  // the core waiting on the memory meanwhile), and a core's own prefetcher cannot follow
  // one stream per map. A block's first steps are asked for as it is taken, so that no
  // worker holds a block it has not started.
  static constexpr std::size_t kStep = 16;   // 192 bytes, three cache lines, of each map
  static constexpr std::size_t kAhead = 64;  // about 40 KB of 50 maps' values in flight

  void work(int worker) {
    const AccessorLease &lease = object->leases[static_cast<std::size_t>(worker)];
    MeshAccessor *mesh = lease.get();
    for (std::size_t b = take(); b < blocks; b = take()) {
      const std::size_t begin = boundary(b), end = boundary(b + 1);
      lease.prefetch(begin, std::min(end, begin + kAhead));
      for (std::size_t i = begin; i < end; i += kStep) {
        if (i + kAhead < end) lease.prefetch(i + kAhead, std::min(end, i + kAhead + kStep));
        displacePoints(mesh, i, std::min(end, i + kStep));
      }
    }
  }
  std::size_t take() { return next.fetch_add(1, std::memory_order_relaxed); }

  void displacePoints(MeshAccessor *mesh, std::size_t begin, std::size_t end) const {
    const auto &rest = object->rest;
    const auto &evaluators = object->evaluators;
    for (std::size_t i = begin; i < end; ++i) {
      PointAccess pa{};
      for (int k = 0; k < 3; ++k) pa.restPos[k] = pa.pos[k] = rest[i][k];
      pa.point = MeshServices::pointId(i);
      pa.mesh = mesh;
      for (const HandlerInstance *h : evaluators) h->displace(&pa);
      out[i] = {pa.pos[0], pa.pos[1], pa.pos[2]};
    }
  }
};

void SceneRun::displace(Object &object, std::int32_t frame, double time, std::vector<std::array<double, 3>> &into) {
  for (const auto &h : object.handlers) h->handler.newTime(frame, time);
  if (object.handlers.empty()) {
    into.assign(object.rest.begin(), object.rest.end());
    return;
  }
  const std::size_t n = object.rest.size();
  into.resize(n);
  // Below a thousand points a frame's work is too small to share.
  const int workers = static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, settings_.threads)),
                                                               1, std::max<std::size_t>(1, n / 1024)));
  auto &meshes = host_.set<MeshServices>();
  while (object.leases.size() < static_cast<std::size_t>(workers)) object.leases.push_back(meshes.lease(object.id));

  Displacement work;
  work.object = &object;
  work.out = into.data();
  work.plan(n, workers);
  auto job = [](void *data, int worker) { static_cast<Displacement *>(data)->work(worker); };
  // The workers run inside this call; with several handlers on one object the report
  // names the first.
  const ModuleCall call = object.handlers.front()->handler.displacing(frame);
  if (workers == 1) {
    job(&work, 0);
    return;
  }
  if (!pool_) pool_ = std::make_unique<WorkerPool>();
  pool_->run(workers, job, &work);
}

}  // namespace zq
