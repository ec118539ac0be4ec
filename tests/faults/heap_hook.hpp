// The general heap of a module linked into the test program: the program is linked with
// -Wl,--wrap=calloc,--wrap=free, so every calloc and free of the objects linked in
// statically (the module's sources) goes through the hook below, while the host (a shared
// library) and the sanitizers' own allocator are untouched. This works alike in the
// native, AddressSanitizer and i386 builds, where replacing calloc itself would fight the
// sanitizer's interceptors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::faults::heap {

// From now on, count calloc calls; the n-th (counted from 1) gives null. 0: none fails.
void failNth(std::uint64_t n);
// Counting stops; nothing fails.
void clear();
// calloc calls since the last failNth or clear.
std::uint64_t calls();
// Blocks the hook handed out and that were not freed yet.
std::size_t live();

}  // namespace zq::faults::heap
