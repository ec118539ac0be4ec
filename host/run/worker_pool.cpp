/*
 * Runs one job on several threads by moving a generation counter on, which wakes the pool, and
 * waiting for a pending count to reach zero. The run's fields are plain variables, so runs must
 * not overlap, nor overlap the destructor.
 */
#include "worker_pool.hpp"

namespace zq {

WorkerPool::~WorkerPool() {
  // Set before the counter moves, so every woken thread sees it and leaves its loop.
  stop_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (auto &t : threads_) t.join();
}

void WorkerPool::run(int workers, Job job, void *data) {
  if (workers <= 1) {
    job(data, 0);
    return;
  }
  const std::uint64_t now = generation_.load(std::memory_order_relaxed);
  while (static_cast<int>(threads_.size()) + 1 < workers) {
    const int w = static_cast<int>(threads_.size()) + 1;
    // A new thread gets the generation from before this run, so even if it starts late it still
    // sees the change.
    threads_.emplace_back([this, w, now] { loop(w, now); });
  }
  job_ = job;
  data_ = data;
  active_ = workers;
  // Every thread of the pool checks in, the idle ones too: none is still reading this
  // run's fields when the next run writes them.
  pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
  generation_.store(now + 1, std::memory_order_release);
  generation_.notify_all();
  job(data, 0);
  for (int left = pending_.load(std::memory_order_acquire); left != 0; left = pending_.load(std::memory_order_acquire))
    pending_.wait(left, std::memory_order_acquire);
}

void WorkerPool::loop(int worker, std::uint64_t seen) {
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stop_) return;
    if (worker < active_) job_(data_, worker);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
  }
}

}  // namespace zq
