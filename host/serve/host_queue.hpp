// The work the HTTP threads hand to the one thread that owns the host: tasks run there in
// the order they came, one at a time, while the thread that posted each waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zq::serve {

class HostQueue {
 public:
  using Task = std::function<void()>;

  // From any thread: the task is queued for the host thread. False once stopped (the
  // task is dropped then).
  bool post(Task task);
  // On the host thread: runs the oldest task, waiting up to `wait` for one. False when
  // none came or the queue is stopped.
  bool runNext(std::chrono::milliseconds wait);
  // Stops taking tasks and wakes the host thread; the tasks still queued are dropped.
  void stop();
  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopped_ = false;
};

}  // namespace zq::serve
