#pragma once
// The dehaze stages' planes come from the simulator's plane pool (plane_pool.h).

#include <cstddef>

#include "pipesim/plane_pool.h"

namespace pipesim {

// count x size zeroed bytes (checked_calloc: no memory ends the process).
inline void* dehaze_plane_calloc(size_t count, size_t size) { return plane_calloc(count, size); }
// The same for a plane its caller writes whole before reading it.
inline void* dehaze_plane_alloc(size_t count, size_t size) { return plane_alloc(count, size); }
// Frees what dehaze_plane_calloc returned (null is ignored).
inline void dehaze_plane_free(void* p) { plane_free(p); }

}  // namespace pipesim
