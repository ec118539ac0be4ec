#include "library.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace zqaudio3::impl {
namespace {

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

std::string Address(const void *pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

std::string HowReleased(const Wave &wave) {
  const char *by = wave.ReleasedBy();
  if (by == nullptr || std::string_view{by} == "close") {
    return "closed";
  }
  return std::string{"released by "} + by;
}

std::string Describe(inspect::ViolationKind kind, std::string_view call, const Wave *wave,
                     const AudioWave *record) {
  std::string message{call};
  switch (kind) {
    case inspect::ViolationKind::ClosedTwice:
    case inspect::ViolationKind::UsedAfterClose:
      return message + ": wave " + Quoted(wave->FileName()) + " was already " + HowReleased(*wave);
    case inspect::ViolationKind::NotAWave:
      return message + ": " + (record == nullptr ? std::string{"null"} : Address(record)) +
             " is not a wave of this library";
    case inspect::ViolationKind::LeftOpen:
      return message + ": wave " + Quoted(wave->FileName()) + " was still open";
  }
  return message;
}

} // namespace

// Made when the library is loaded, not at first use: it is then destroyed after every
// object its users make later, so that a host that unloads SoundRig from a destructor
// of its own at exit (and so calls AudioShutDown) still finds it.
Library Library::instance_;

AudioWave *Library::Add(std::unique_ptr<Wave> wave) {
  AudioWave *record = wave->Record();
  live_.emplace(record, std::move(wave));
  return record;
}

const Wave *Library::FindLiveSlow(const AudioWave *record, std::string_view call) {
  if (const auto found = live_.find(record); found != live_.end()) {
    lastRecord_ = record;
    lastWave_ = found->second.get();
    return lastWave_;
  }
  const Wave *closed = FindRetired(record);
  Report(
      closed != nullptr ? inspect::ViolationKind::UsedAfterClose : inspect::ViolationKind::NotAWave,
      call, closed, record);
  return nullptr;
}

const Wave *Library::Live(const AudioWave *record) const {
  const auto found = live_.find(record);
  return found != live_.end() ? found->second.get() : nullptr;
}

const Wave *Library::FindRetired(const AudioWave *record) const {
  const auto found = std::find_if(retired_.begin(), retired_.end(),
                                  [record](const auto &wave) { return wave->Record() == record; });
  return found != retired_.end() ? found->get() : nullptr;
}

void Library::Close(const AudioWave *record) {
  const auto found = live_.find(record);
  if (found == live_.end()) {
    const Wave *closed = FindRetired(record);
    Report(
        closed != nullptr ? inspect::ViolationKind::ClosedTwice : inspect::ViolationKind::NotAWave,
        "close", closed, record);
    return;
  }
  if (lastRecord_ == record) {
    lastRecord_ = nullptr;
    lastWave_ = nullptr;
  }
  std::unique_ptr<Wave> wave = std::move(found->second);
  live_.erase(found);
  wave->ReleaseSound("close");
  Retire(std::move(wave));
}

void Library::Retire(std::unique_ptr<Wave> wave) {
  retired_.push_back(std::move(wave));
  if (retired_.size() > kMaxRetired) {
    retired_.pop_front();
  }
}

void Library::Report(inspect::ViolationKind kind, std::string_view call, const Wave *wave,
                     const AudioWave *record) {
  violations_.push_back(inspect::Violation{kind, std::string{call},
                                           wave != nullptr ? wave->FileName() : std::string{},
                                           Describe(kind, call, wave, record)});
}

std::vector<const Wave *> Library::LiveInOpenOrder() const {
  std::vector<const Wave *> waves;
  waves.reserve(live_.size());
  for (const auto &[record, wave] : live_) {
    waves.push_back(wave.get());
  }
  std::sort(waves.begin(), waves.end(),
            [](const Wave *a, const Wave *b) { return a->Serial() < b->Serial(); });
  return waves;
}

void Library::ShutDown() {
  ++shutDowns_;
  for (const Wave *wave : LiveInOpenOrder()) {
    Report(inspect::ViolationKind::LeftOpen, "AudioShutDown", wave, wave->Record());
  }
  RetireAllLive("AudioShutDown");
}

void Library::Reset() {
  RetireAllLive("Reset");
  violations_.clear();
  startUps_ = 0;
  shutDowns_ = 0;
}

// Released waves are retired like closed ones rather than freed: whoever still holds a
// pointer reads the close operation out of the record itself, so the record must stay
// readable for that late close to be reported instead of reading freed memory.
void Library::RetireAllLive(const char *by) {
  lastRecord_ = nullptr;
  lastWave_ = nullptr;
  for (auto &[record, wave] : live_) {
    wave->ReleaseSound(by);
    Retire(std::move(wave));
  }
  live_.clear();
}

} // namespace zqaudio3::impl
