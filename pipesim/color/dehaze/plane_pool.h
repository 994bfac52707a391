#pragma once
// Zeroed planes for the dehaze stages. Planes of 1 MiB and more are kept when
// freed and handed out again, cleared, for a request of the same size: a frame
// allocates the same planes as the one before, and clearing pages already
// written costs far less than the first touch of fresh ones. At most
// kPlanePoolBytes are kept. Address-sanitizer builds keep nothing, so every
// plane stays watched.

#include <cstddef>

namespace pipesim {

constexpr size_t kPlanePoolBytes = size_t{384} << 20;

// count x size zeroed bytes (checked_calloc: no memory ends the process).
void* dehaze_plane_calloc(size_t count, size_t size);
// The same for a plane its caller writes whole before reading it: a kept plane
// comes back as it was left, without the clearing.
void* dehaze_plane_alloc(size_t count, size_t size);
// Frees what dehaze_plane_calloc returned (null is ignored).
void dehaze_plane_free(void* p);

}  // namespace pipesim
