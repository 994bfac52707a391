#pragma once
// Zeroed work planes for the frame stages. Planes of 1 MiB and more are kept
// when freed and handed out again, cleared, for a request of the same size: a
// frame allocates the same planes as the one before, and clearing pages
// already written costs far less than the first touch of fresh ones. At most
// kPlanePoolBytes are kept, the most recently freed first. Address-sanitizer
// builds keep nothing, so every plane stays watched.

#include <cstddef>

namespace pipesim {

constexpr size_t kPlanePoolBytes = size_t{384} << 20;

// count x size zeroed bytes (checked_calloc: no memory ends the process).
void* plane_calloc(size_t count, size_t size);
// The same for a plane the caller writes in full before reading it: a kept
// plane comes back as the last user left it.
void* plane_alloc(size_t count, size_t size);
// Frees what plane_calloc or plane_alloc returned (null is ignored).
void plane_free(void* p);

}  // namespace pipesim
