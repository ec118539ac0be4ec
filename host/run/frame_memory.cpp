/*
 * Has glibc's malloc serve blocks under 32 MiB from its heap and keep up to 512 MiB free at the
 * top.
 */
#include "zqhost/frame_memory.hpp"

#include <malloc.h>

namespace zq {

void keepFrameMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace zq
