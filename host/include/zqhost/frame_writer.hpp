// A run's per-frame files (the displaced objects' OBJ text, the frame's PNG), made on
// worker threads while the next frames are evaluated, and written in the order the frames
// were queued: a frame's files are put in place only after every earlier frame's, so that
// a run that stops (a signal, a failed write) leaves a whole prefix of its frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zq {

// One file of a frame: where it goes and its bytes.
struct FrameFile {
  std::filesystem::path path;
  std::string bytes;
};

class FrameWriter {
 public:
  // Makes a frame's files (encodes them); runs on a worker. May throw HostError.
  using Make = std::function<std::vector<FrameFile>()>;

  // `workers` threads; at most `pending` frames queued or in progress at once, so that
  // the frames waiting to be written hold a bounded amount of memory.
  FrameWriter(int workers, std::size_t pending);
  // Waits for the frames in progress; a failure not yet passed on is dropped (the run is
  // ending on another error).
  ~FrameWriter();
  FrameWriter(const FrameWriter &) = delete;
  FrameWriter &operator=(const FrameWriter &) = delete;

  // Queues a frame, after waiting while `pending` are in flight. Throws the first failure
  // of an earlier frame (the frames after a failed one are not written).
  void add(Make make);
  // Waits until every queued frame is written; throws the first failure.
  void finish();

 private:
  struct Job {
    std::uint64_t turn;
    Make make;
  };
  void loop();
  void rethrow();  // with the lock held

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::uint64_t queued_ = 0;   // frames added
  std::uint64_t written_ = 0;  // frames whose files are in place (or passed over after a failure)
  std::size_t pending_;
  bool failed_ = false;         // a frame failed: no later frame writes
  std::exception_ptr failure_;  // its failure, until passed on
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zq
