/*
 * Keeps the task list and the stop flag under one mutex, which is released before a task runs, so
 * a running task may itself post or stop the queue.
 */
#include "host_queue.hpp"

namespace zq::serve {

bool HostQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

bool HostQueue::runNext(std::chrono::milliseconds wait) {
  Task task;
  {
    std::unique_lock lock(mutex_);
    // Stopping wins over tasks still queued, and a spurious wake-up just waits on.
    if (!ready_.wait_for(lock, wait, [&] { return stopped_ || !tasks_.empty(); }) || stopped_) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

void HostQueue::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  ready_.notify_all();
}

bool HostQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace zq::serve
