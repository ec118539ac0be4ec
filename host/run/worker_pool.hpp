// Threads kept for the frame loop's parallel work, so that a frame starts none.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zq {

class WorkerPool {
 public:
  using Job = void (*)(void *data, int worker);

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Calls job(data, w) for every w below workers, at once, and returns when all have
  // returned: worker 0 is the calling thread, the others are the pool's threads (started
  // the first time that many are needed, then kept). The job must not throw.
  void run(int workers, Job job, void *data);

 private:
  void loop(int worker, std::uint64_t seen);

  std::vector<std::thread> threads_;  // worker w is threads_[w - 1]
  // A run: its fields are written before generation_ moves on and read after it has;
  // pending_ counts the threads that have not yet finished with them.
  Job job_ = nullptr;
  void *data_ = nullptr;
  int active_ = 0;
  bool stop_ = false;
  alignas(64) std::atomic<std::uint64_t> generation_{0};
  alignas(64) std::atomic<int> pending_{0};
};

}  // namespace zq
