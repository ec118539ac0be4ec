/*
 * Keeps a ledger of live objects keyed by kind and address together, so one address can be live
 * under two kinds at once. created and released move entries in and out, and a call that does not
 * fit the ledger becomes a violation text instead of an exception. leftovers then joins what is
 * still live, what the external sources report and the violations into lines.
 */
#include "zqhost/accounting.hpp"

#include <cstdio>

namespace zq {

std::string_view toString(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Envelope: return "envelope";
    case ObjectKind::ChannelGroup: return "channel group";
    case ObjectKind::Texture: return "texture";
    case ObjectKind::EditorEntry: return "texture editor entry";
    case ObjectKind::Panel: return "panel";
    case ObjectKind::XPanel: return "value panel";
    case ObjectKind::Wave: return "wave";
    case ObjectKind::ToolkitBlock: return "toolkit block";
    case ObjectKind::Window: return "window";
  }
  // Reached by a value outside the cases above; the switch has no default.
  return "object";
}

namespace {
std::string describe(ObjectKind kind, const void *handle, std::string_view label) {
  char addr[32];
  std::snprintf(addr, sizeof addr, "%p", handle);
  std::string out{toString(kind)};
  out += " ";
  out += addr;
  if (!label.empty()) {
    out += " \"";
    out += label;
    out += "\"";
  }
  return out;
}
}  // namespace

void Accounting::created(ObjectKind kind, const void *handle, std::string label) {
  auto key = std::make_pair(kind, handle);
  // Described before the label is moved from below. A duplicate is noted, then replaces the older
  // entry, so a single release settles both.
  if (live_.contains(key)) violation("host handed out " + describe(kind, handle, label) + " twice");
  live_[key] = {kind, handle, std::move(label)};
}

bool Accounting::released(ObjectKind kind, const void *handle, std::string_view by) {
  auto it = live_.find({kind, handle});
  if (it == live_.end()) {
    std::string what = describe(kind, handle, {});
    // The label is unknown here, as it was kept in the entry that is missing, so only kind and
    // address are named.
    violation(std::string(by.empty() ? "release" : by) + " of " + what +
              ", which is not live (released twice, or never made)");
    return false;
  }
  live_.erase(it);
  return true;
}

bool Accounting::live(ObjectKind kind, const void *handle) const { return live_.contains({kind, handle}); }

std::size_t Accounting::liveCount(ObjectKind kind) const {
  std::size_t n = 0;
  for (const auto &[key, obj] : live_) n += key.first == kind;
  return n;
}

std::vector<TrackedObject> Accounting::liveObjects() const {
  std::vector<TrackedObject> out;
  for (const auto &[key, obj] : live_) out.push_back(obj);
  return out;
}

void Accounting::violation(std::string message) { violations_.push_back(std::move(message)); }

void Accounting::addExternalSource(std::string name, ExternalCount source) {
  external_.emplace_back(std::move(name), std::move(source));
}

// Clears nothing, and calls each external source afresh every time it is asked.
std::vector<std::string> Accounting::leftovers() const {
  std::vector<std::string> out;
  for (const auto &[key, obj] : live_) out.push_back("left behind: " + describe(obj.kind, obj.handle, obj.label));
  for (const auto &[name, source] : external_)
    for (auto &line : source()) out.push_back(name + ": " + line);
  for (const auto &v : violations_) out.push_back("misuse: " + v);
  return out;
}

// The external sources stay registered.
void Accounting::clear() {
  live_.clear();
  violations_.clear();
}

}  // namespace zq
