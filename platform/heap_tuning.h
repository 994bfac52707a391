#pragma once
// Heap settings: those of the GUI process, and pipesim's.

namespace iq_platform {

// Serves blocks of up to 32 MB from the heap and keeps up to 64 MB of freed heap
// instead of handing it back to the system. Painting and Qt Charts build path and
// stroke buffers of several megabytes on every curve redraw; with the allocator's
// defaults each redraw maps fresh pages and pays a page fault per page. Call once
// at start, before threads start. No effect where the C library offers no such
// setting.
void keepLargeBlocksInHeap();

// Makes every thread allocate from one heap: the blocks a worker frees serve
// the next allocation of any thread, and no worker keeps a heap of its own
// (with the allocator's defaults each thread gets one, and what a thread frees
// stays resident there). For processes whose workers make short-lived buffers
// of a stage (pipesim). Call once at start, before threads start. No effect
// where the C library offers no such setting.
void shareOneHeap();

} // namespace iq_platform
