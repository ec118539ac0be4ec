/*
 * Stands between the module and the C heap: the wrapped calloc counts calls, fails the chosen one
 * and notes each block it hands out in a fixed table, and the wrapped free takes the block out
 * again.
 */
#include "heap_hook.hpp"

#include <cstdlib>

extern "C" void *__real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void *block);

namespace zq::faults::heap {
namespace {

// Plain counters, no allocation: the hook runs inside calloc and free.
std::uint64_t failAt = 0;
std::uint64_t callCount = 0;
std::size_t liveCount = 0;
constexpr std::size_t kTracked = 4096;
void *tracked[kTracked];

void track(void *block) {
  for (void *&slot : tracked)
    if (!slot) {
      slot = block;
      ++liveCount;
      return;
    }
}

// A block that is not in the table leaves the count as it is.
void untrack(void *block) {
  for (void *&slot : tracked)
    if (slot == block) {
      slot = nullptr;
      --liveCount;
      return;
    }
}

}  // namespace

void failNth(std::uint64_t n) {
  failAt = n;
  callCount = 0;
}
void clear() { failNth(0); }
std::uint64_t calls() { return callCount; }
std::size_t live() { return liveCount; }

}  // namespace zq::faults::heap

using namespace zq::faults::heap;

extern "C" void *__wrap_calloc(std::size_t count, std::size_t size) {
  ++callCount;
  // The failed call is counted too, so just one fails: after failNth(2), calls 1 and 3 go through.
  if (failAt != 0 && callCount == failAt) return nullptr;
  void *block = __real_calloc(count, size);
  if (block) track(block);
  return block;
}

extern "C" void __wrap_free(void *block) {
  if (block) untrack(block);
  __real_free(block);
}
