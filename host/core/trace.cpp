/*
 * Collects calls to numbered service slots, with their arguments and result, and prints them as
 * text, one call per line. record adds entries only while the trace is on; of picks out copies for
 * one service, and dump joins everything in the order recorded.
 */
#include "zqhost/trace.hpp"

#include <cstdio>
#include <sstream>

namespace zq {

namespace {

std::string show(const TraceValue &v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "-"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[40];
      // Seventeen significant digits tell any two doubles apart, at the price of 0.1 showing as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    std::string operator()(const std::string &s) const { return "\"" + s + "\""; }
    // The text %p gives for a null pointer depends on the platform, so null gets a fixed word.
    std::string operator()(const void *p) const { return p ? handleText(p) : "null"; }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace

std::string handleText(const void *handle) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", handle);
  return buf;
}

std::string TraceEntry::toString() const {
  std::ostringstream out;
  out << service << "[" << slot << "](";
  for (std::size_t i = 0; i < args.size(); ++i) out << (i ? ", " : "") << show(args[i]);
  out << ")";
  // An empty result leaves out the arrow: a call reads draw[3](1, "a") or draw[3](1, "a") -> 0.
  if (!std::holds_alternative<std::monostate>(result)) out << " -> " << show(result);
  return out.str();
}

void CallTrace::record(std::string_view service, int slot, std::initializer_list<TraceValue> args, TraceValue result) {
  if (!on_) return;
  entries_.push_back({std::string(service), slot, std::vector<TraceValue>(args), std::move(result)});
}

std::vector<TraceEntry> CallTrace::of(std::string_view service, int slot) const {
  std::vector<TraceEntry> out;
  // A negative slot matches every slot of the service.
  for (const auto &e : entries_)
    if (e.service == service && (slot < 0 || e.slot == slot)) out.push_back(e);
  return out;
}

std::string CallTrace::dump() const {
  std::string out;
  for (const auto &e : entries_) out += e.toString() + "\n";
  return out;
}

}  // namespace zq
