#include "platform/heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers: the tests below need it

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

void shareOneHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace iq_platform
