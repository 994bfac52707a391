#pragma once
// Heap settings for the GUI process.

namespace iq_platform {

// Keeps freed blocks of up to a few megabytes in the heap instead of handing them
// back to the system. Painting and Qt Charts build path and stroke buffers of that
// size on every curve redraw; with the allocator's defaults each redraw maps fresh
// pages and pays a page fault per page. Call once at start, before threads start.
// No effect where the C library offers no such setting.
void keepLargeBlocksInHeap();

} // namespace iq_platform
