// The library's state: the registry of live waves, the closed ones it still recognises,
// and the violations it has seen. One per process, used from the host's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wave.hpp"
#include "zqaudio3_inspect.h"

namespace zqaudio3::impl {

class Library {
 public:
  static Library &Instance() noexcept { return instance_; }

  void StartUp() noexcept { ++startUps_; }
  // Reports and releases every wave still open.
  void ShutDown();

  // Registers a newly opened wave and gives the record to hand out.
  AudioWave *Add(std::unique_ptr<Wave> wave);
  // Numbers waves in the order they were opened.
  std::uint64_t NextSerial() noexcept { return nextSerial_++; }

  // The live wave behind a record, or null after recording why the pointer cannot be
  // used by `call`. Fast for the record asked about last, which is the usual case.
  const Wave *FindLive(const AudioWave *record, std::string_view call) {
    if (record != nullptr && record == lastRecord_) {
      return lastWave_;
    }
    return FindLiveSlow(record, call);
  }

  // Releases a live wave; a pointer that is not one is recorded and left alone.
  void Close(const AudioWave *record);

  // Inspection.
  std::size_t LiveCount() const noexcept { return live_.size(); }
  // The live wave behind a record, or null; unlike FindLive, records nothing.
  const Wave *Live(const AudioWave *record) const;
  std::vector<const Wave *> LiveInOpenOrder() const;
  const std::vector<inspect::Violation> &Violations() const noexcept { return violations_; }
  std::size_t StartUps() const noexcept { return startUps_; }
  std::size_t ShutDowns() const noexcept { return shutDowns_; }
  void Reset();

  // Closed waves remembered at most. Older ones are freed: a pointer to one of those is
  // then truly dead, and the caller that reads its close operation reads freed memory.
  static constexpr std::size_t kMaxRetired = 4096;

 private:
  static Library instance_;

  const Wave *FindLiveSlow(const AudioWave *record, std::string_view call);
  const Wave *FindRetired(const AudioWave *record) const;
  void Retire(std::unique_ptr<Wave> wave);
  void Report(inspect::ViolationKind kind, std::string_view call, const Wave *wave,
              const AudioWave *record);
  void RetireAllLive(const char *by);

  std::unordered_map<const AudioWave *, std::unique_ptr<Wave>> live_;
  // Closed waves keep their record allocated, so that a stale pointer can still be read
  // and its address is not given to a new wave while such a pointer may be around.
  std::deque<std::unique_ptr<Wave>> retired_;
  std::vector<inspect::Violation> violations_;
  const AudioWave *lastRecord_ = nullptr;
  const Wave *lastWave_ = nullptr;
  std::uint64_t nextSerial_ = 0;
  std::size_t startUps_ = 0;
  std::size_t shutDowns_ = 0;
};

} // namespace zqaudio3::impl
