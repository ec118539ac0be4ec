// The call trace: when switched on, every service call a module makes is appended in
// order, with its arguments and result, so tests can check order and arguments; so is
// every call the host makes into a handler instance (through HandlerInstance), named by
// the table it went through ("InstanceHooks", "ItemHooks", "FrameHooks", "HandlerRecord")
// and its slot.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zq {

// One traced value: nothing, an integer, a double, a text, or an address/handle.
using TraceValue = std::variant<std::monostate, std::int64_t, double, std::string, const void *>;

struct TraceEntry {
  std::string service;
  int slot = 0;
  std::vector<TraceValue> args;
  TraceValue result;

  std::string toString() const;
};

class CallTrace {
 public:
  bool on() const { return on_; }
  void setOn(bool on) {
    on_ = on;
    if (watcher_) watcher_();
  }
  // Told each time the switch is set, so that a path taken per point can fold the switch
  // into a test it makes anyway (the mesh accessor's does) instead of testing it per call.
  void watch(std::function<void()> watcher) { watcher_ = std::move(watcher); }
  void clear() { entries_.clear(); }

  // Takes its arguments as a list on the caller's stack, so that a call made while the
  // trace is off allocates nothing.
  void record(std::string_view service, int slot, std::initializer_list<TraceValue> args, TraceValue result = {});
  const std::vector<TraceEntry> &entries() const { return entries_; }
  // Entries of one service (and slot, unless slot < 0), in order.
  std::vector<TraceEntry> of(std::string_view service, int slot = -1) const;
  std::string dump() const;

 private:
  bool on_ = false;
  std::vector<TraceEntry> entries_;
  std::function<void()> watcher_;
};

// A handle or address as messages and the trace show it ("0x55d0c3a0", "(nil)").
std::string handleText(const void *handle);

// Traced values from plain arguments.
inline TraceValue traced(const char *text) {
  return text ? TraceValue{std::string(text)} : TraceValue{static_cast<const void *>(nullptr)};
}
inline TraceValue traced(const std::string &text) { return TraceValue{text}; }
inline TraceValue traced(double v) { return TraceValue{v}; }
inline TraceValue traced(float v) { return TraceValue{static_cast<double>(v)}; }
template <class T>
requires std::is_integral_v<T>
inline TraceValue traced(T v) { return TraceValue{static_cast<std::int64_t>(v)}; }
template <class T>
inline TraceValue traced(T *p) {
  if constexpr (std::is_function_v<T>)
    return TraceValue{reinterpret_cast<const void *>(p)};  // callbacks are traced by address
  else
    return TraceValue{static_cast<const void *>(p)};
}

}  // namespace zq
