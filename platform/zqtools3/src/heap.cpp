// The toolkit heap: StdAlloc and FreeHeap over the general heap, with every live block
// tracked (address, size, serial), misuse reported, and faults injected on demand.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frames.h"
#include "state.h"

using namespace zqt;
using namespace zqt::detail;

namespace {

// New blocks are filled with this byte, so a caller that relies on zero-filled memory
// shows it at once.
constexpr unsigned char kFreshFill = 0xA5;

// Larger requests fail as if memory ran out (a caller's size gone wrong, not a need).
constexpr std::size_t kMaxBlock = std::size_t{256} << 20;

void RememberFreed(ToolkitState &s, std::uintptr_t address) {
  if (s.freedRing.empty()) s.freedRing.assign(ToolkitState::kFreedRemembered, 0);
  s.freedRing[s.freedNext] = address;
  s.freedNext = (s.freedNext + 1) % s.freedRing.size();
}

// Whether the address was freed lately. Called only for an address that is not live, so
// an address freed, given out again and still live is never taken for a second free.
bool FreedLately(const ToolkitState &s, std::uintptr_t address) {
  return std::find(s.freedRing.begin(), s.freedRing.end(), address) != s.freedRing.end();
}

bool InjectFailure(ToolkitState &s) {
  if (s.failAt == 0 || s.allocCalls < s.failAt) return false;
  if (s.allocCalls != s.failAt && !s.failOnwards) return false;
  if (!s.failOnwards) s.failAt = 0;
  ++s.injectedFailures;
  return true;
}

// The block, or null when the allocation must fail. Every object with a destructor
// lives and dies in here, before StdAlloc may leave by longjmp.
void *TryAlloc(std::size_t size) {
  ToolkitState &s = State();
  std::uint64_t serial = ++s.allocCalls;
  if (InjectFailure(s) || size > kMaxBlock) return nullptr;
  void *block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  std::memset(block, kFreshFill, size);
  auto address = reinterpret_cast<std::uintptr_t>(block);
  s.blocks[address] = Block{size, serial};
  if (s.frames.empty()) {
    Report(Rule::AllocOutsideFrame, "StdAlloc",
           "StdAlloc(" + std::to_string(size) + "): called with no recovery frame open");
  }
  return block;
}

const std::pair<const std::uintptr_t, Block> *Containing(std::uintptr_t address) {
  ToolkitState &s = State();
  auto it = s.blocks.upper_bound(address);
  if (it == s.blocks.begin()) return nullptr;
  --it;
  bool inside = address == it->first || address - it->first < it->second.size;
  return inside ? &*it : nullptr;
}

zqt::BlockInfo Info(const std::pair<const std::uintptr_t, Block> &entry) {
  return {reinterpret_cast<const void *>(entry.first), entry.second.size, entry.second.serial};
}

} // namespace

namespace zqt::detail {

bool WidgetFaultDue() {
  ToolkitState &s = State();
  ++s.widgetCalls;
  if (s.widgetFailAt == 0 || s.widgetCalls != s.widgetFailAt) return false;
  s.widgetFailAt = 0;
  ++s.widgetInjected;
  return true;
}

void ResetHeap() {
  ToolkitState &s = State();
  s.widgetCalls = 0;
  s.widgetFailAt = 0;
  s.widgetInjected = 0;
  for (auto &entry : s.blocks) std::free(reinterpret_cast<void *>(entry.first));
  s.blocks.clear();
  s.freedRing.clear();
  s.freedNext = 0;
  s.allocCalls = 0;
  s.failAt = 0;
  s.failOnwards = false;
  s.injectedFailures = 0;
}

} // namespace zqt::detail

extern "C" {

void *StdAlloc(size_t size) {
  void *block = TryAlloc(size);
  if (block) return block;
  FailToInnermostFrame("StdAlloc");
}

void FreeHeap(void *block, size_t size) {
  if (!block) return;
  ToolkitState &s = State();
  auto address = reinterpret_cast<std::uintptr_t>(block);
  auto it = s.blocks.find(address);
  if (it != s.blocks.end()) {
    if (it->second.size != size) {
      Report(Rule::HeapSizeMismatch, "FreeHeap",
             "FreeHeap(" + Hex(address) + ", " + std::to_string(size) +
                 "): the block was allocated with size " + std::to_string(it->second.size));
    }
    s.blocks.erase(it);
    RememberFreed(s, address);
    std::free(block);
    return;
  }
  std::string call = "FreeHeap(" + Hex(address) + ", " + std::to_string(size) + "): ";
  if (const auto *holder = Containing(address)) {
    Report(Rule::HeapInteriorFree, "FreeHeap",
           call + "points " + std::to_string(address - holder->first) +
               " bytes into the live block at " + Hex(holder->first) + "; nothing freed");
  } else if (FreedLately(s, address)) {
    Report(Rule::HeapDoubleFree, "FreeHeap", call + "the block was already freed");
  } else {
    Report(Rule::HeapForeignFree, "FreeHeap",
           call + "StdAlloc never gave this block; nothing freed");
  }
}

} // extern "C"

namespace zqt {

std::size_t LiveBlockCount() { return State().blocks.size(); }

std::vector<BlockInfo> LiveBlocks() {
  std::vector<BlockInfo> out;
  for (const auto &entry : State().blocks) out.push_back(Info(entry));
  return out;
}

std::optional<BlockInfo> BlockContaining(const void *address) {
  const auto *entry = Containing(reinterpret_cast<std::uintptr_t>(address));
  if (!entry) return std::nullopt;
  return Info(*entry);
}

bool IsInsideLiveBlock(const void *address) { return BlockContaining(address).has_value(); }

std::uint64_t AllocCalls() { return State().allocCalls; }

void FailNthAlloc(std::uint64_t n) {
  ToolkitState &s = State();
  s.failAt = n ? s.allocCalls + n : 0;
  s.failOnwards = false;
}

void FailAllocsFrom(std::uint64_t n) {
  ToolkitState &s = State();
  s.failAt = n ? s.allocCalls + n : 0;
  s.failOnwards = n != 0;
}

void ClearAllocFaults() {
  State().failAt = 0;
  State().failOnwards = false;
}

std::uint64_t InjectedFailures() { return State().injectedFailures; }

std::uint64_t WidgetAllocCalls() { return State().widgetCalls; }

void FailNthWidgetAlloc(std::uint64_t n) {
  ToolkitState &s = State();
  s.widgetFailAt = n ? s.widgetCalls + n : 0;
}

std::uint64_t InjectedWidgetFailures() { return State().widgetInjected; }

} // namespace zqt
