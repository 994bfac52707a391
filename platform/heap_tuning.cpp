#include "platform/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace iq_platform {

void keepLargeBlocksInHeap()
{
#if defined(__GLIBC__)
    // Fixed values also stop glibc's own threshold adjustment, which would let
    // the heap shrink again after every large free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

} // namespace iq_platform
