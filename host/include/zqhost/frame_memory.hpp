// How the process's allocator treats a run's per-frame buffers.
#pragma once

namespace zq {

// Every frame makes pictures, depth buffers and file texts of a few megabytes each and
// frees them. By default the C library maps each such block afresh and unmaps it when
// freed, so every frame paid for zeroing its pages again (a third of the demo's render
// and most of its file writing). Blocks up to 32 MB are kept in the heap instead, and
// the heap's top is given back only past 512 MB. Call once, before the frames.
void keepFrameMemory();

}  // namespace zq
