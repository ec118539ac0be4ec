// Host-object accounting: every host object a module creates is tracked from creation to
// release, so a test can assert that nothing is left after destroy and unload, and misuse
// (a double release, a callback reaching freed user data) is recorded, never ignored.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

enum class ObjectKind {
  Envelope,
  ChannelGroup,
  Texture,
  EditorEntry,
  Panel,
  XPanel,
  Wave,
  ToolkitBlock,
  Window,
};

std::string_view toString(ObjectKind kind);

struct TrackedObject {
  ObjectKind kind;
  const void *handle;
  std::string label;  // e.g. the envelope's name
};

class Accounting {
 public:
  void created(ObjectKind kind, const void *handle, std::string label = {});
  // False, with a violation recorded, when the object was not live.
  bool released(ObjectKind kind, const void *handle, std::string_view by = {});
  bool live(ObjectKind kind, const void *handle) const;
  std::size_t liveCount(ObjectKind kind) const;
  std::vector<TrackedObject> liveObjects() const;

  // A misuse seen by a service: recorded, and reported by leftovers().
  void violation(std::string message);
  const std::vector<std::string> &violations() const { return violations_; }

  // Sources of live objects outside the host (toolkit blocks, waves), asked by leftovers().
  using ExternalCount = std::function<std::vector<std::string>()>;
  void addExternalSource(std::string name, ExternalCount source);

  // Everything left behind, one line each: live objects, external leftovers, violations.
  // Empty when a module cleaned up after itself.
  std::vector<std::string> leftovers() const;
  void clear();

 private:
  std::map<std::pair<ObjectKind, const void *>, TrackedObject> live_;
  std::vector<std::string> violations_;
  std::vector<std::pair<std::string, ExternalCount>> external_;
};

}  // namespace zq
