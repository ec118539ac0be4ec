#include "zqhost/frame_writer.hpp"

#include <algorithm>
#include <utility>

#include "zqhost/output_file.hpp"

namespace zq {

FrameWriter::FrameWriter(int workers, std::size_t pending) : pending_(std::max<std::size_t>(1, pending)) {
  for (int w = 0; w < std::max(1, workers); ++w) threads_.emplace_back([this] { loop(); });
}

FrameWriter::~FrameWriter() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_ == queued_; });
    stop_ = true;
  }
  changed_.notify_all();
  for (auto &t : threads_) t.join();
}

void FrameWriter::rethrow() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void FrameWriter::add(Make make) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_ - written_ < pending_ || failed_; });
  rethrow();
  queue_.push_back({queued_++, std::move(make)});
  lock.unlock();
  changed_.notify_all();
}

void FrameWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return written_ == queued_; });
  rethrow();
}

// A worker takes the frames in the order queued, makes a frame's files at once, and
// writes them at the frame's turn: the frames taken before it by other workers are then
// written. Once a frame has failed, no later frame writes anything.
void FrameWriter::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::vector<FrameFile> files;
    std::exception_ptr failed;
    try {
      files = job.make();
    } catch (...) {
      failed = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_ == job.turn; });
    bool stopped = failed_ || failed;
    lock.unlock();
    // Only the worker whose turn it is writes: the others wait above.
    for (std::size_t i = 0; i < files.size() && !stopped; ++i) {
      try {
        writeFileAtomically(files[i].path, files[i].bytes);
      } catch (...) {
        failed = std::current_exception();
        stopped = true;
      }
    }
    lock.lock();
    if (failed && !failed_) {
      failed_ = true;
      failure_ = failed;
    }
    ++written_;
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace zq
