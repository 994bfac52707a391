#pragma once
// Heap settings for the GUI process.

namespace iq_platform {

// Serves blocks of up to 32 MB from the heap and keeps up to 64 MB of freed heap
// instead of handing it back to the system. Painting and Qt Charts build path and
// stroke buffers of several megabytes on every curve redraw; with the allocator's
// defaults each redraw maps fresh pages and pays a page fault per page. Call once
// at start, before threads start. No effect where the C library offers no such
// setting.
void keepLargeBlocksInHeap();

} // namespace iq_platform
