// Generation-checked handle tables. A handle is a 32-bit value (kept in a pointer-sized
// opaque type): bits 28-31 the kind, bits 16-27 the slot's generation, bits 0-15 the slot
// index. Destroying an object bumps its slot's generation, so every handle to it goes
// stale at once and is recognised as such; the table is never indexed by a handle that
// failed the check, and objects are never reached through raw pointers kept by callers.
#ifndef ZQTOOLS3_HANDLES_H
#define ZQTOOLS3_HANDLES_H

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zqt::detail {

enum class HandleKind : std::uint32_t { Window = 1, Pane = 2, Comp = 3, Display = 4 };

enum class Lookup { Live, Null, Stale, Unknown, WrongKind };

struct HandleBits {
  std::uint32_t kind, generation, index;
};

constexpr std::uint32_t kGenerationBits = 12;
constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
constexpr std::uint32_t kMaxSlots = 1u << 16;

inline std::uint32_t PackHandle(HandleKind kind, std::uint32_t generation, std::uint32_t index) {
  return static_cast<std::uint32_t>(kind) << 28 | (generation & kGenerationMask) << 16 | index;
}

inline HandleBits UnpackHandle(std::uint32_t h) {
  return {h >> 28, (h >> 16) & kGenerationMask, h & 0xFFFFu};
}

template <class T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : kind_(kind) {}

  // Stores the object and gives its handle; 0 when the table is full.
  std::uint32_t Insert(T object) {
    std::uint32_t index;
    if (!free_.empty()) {
      // Oldest freed slot first, so a slot's generations are spread out over time.
      index = free_.front();
      free_.pop_front();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot &slot = slots_[index];
    slot.object.emplace(std::move(object));
    slot.serial = ++serial_;
    return PackHandle(kind_, slot.generation, index);
  }

  Lookup Check(std::uint32_t h) const { return CheckAs(h, kind_); }

  // As Check, but for a handle of another kind that names the same slots (a window's
  // display names the window's slot).
  Lookup CheckAs(std::uint32_t h, HandleKind kind) const {
    if (h == 0) return Lookup::Null;
    HandleBits bits = UnpackHandle(h);
    if (bits.kind != static_cast<std::uint32_t>(kind)) {
      return bits.kind >= 1 && bits.kind <= 4 ? Lookup::WrongKind : Lookup::Unknown;
    }
    if (bits.index >= slots_.size()) return Lookup::Unknown;
    const Slot &slot = slots_[bits.index];
    if (bits.generation == slot.generation && slot.object) return Lookup::Live;
    // Generations only grow (modulo wrap), so an older one was destroyed and a newer one
    // was never given out.
    std::uint32_t age = (slot.generation - bits.generation) & kGenerationMask;
    return age != 0 && age < kGenerationMask / 2 ? Lookup::Stale : Lookup::Unknown;
  }

  T *Find(std::uint32_t h) { return FindAs(h, kind_); }
  const T *Find(std::uint32_t h) const {
    return CheckAs(h, kind_) == Lookup::Live ? &*slots_[UnpackHandle(h).index].object : nullptr;
  }
  T *FindAs(std::uint32_t h, HandleKind kind) {
    return CheckAs(h, kind) == Lookup::Live ? &*slots_[UnpackHandle(h).index].object : nullptr;
  }

  // Removes a live object; its handles go stale.
  void Erase(std::uint32_t h) {
    if (Check(h) != Lookup::Live) return;
    std::uint32_t index = UnpackHandle(h).index;
    Slot &slot = slots_[index];
    slot.object.reset();
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0) slot.generation = 1;
    free_.push_back(index);
  }

  // Handles of every live object, oldest first.
  std::vector<std::uint32_t> Live() const {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> live;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object) {
        live.emplace_back(slots_[i].serial, PackHandle(kind_, slots_[i].generation, i));
      }
    }
    std::sort(live.begin(), live.end());
    std::vector<std::uint32_t> out;
    out.reserve(live.size());
    for (auto &entry : live) out.push_back(entry.second);
    return out;
  }

  // Drops every object; existing handles go stale (slots and generations are kept).
  void Clear() {
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object) Erase(PackHandle(kind_, slots_[i].generation, i));
    }
  }

 private:
  struct Slot {
    std::uint32_t generation = 1;
    std::uint64_t serial = 0;
    std::optional<T> object;
  };
  HandleKind kind_;
  std::vector<Slot> slots_;
  std::deque<std::uint32_t> free_;
  std::uint64_t serial_ = 0;
};

} // namespace zqt::detail

#endif
