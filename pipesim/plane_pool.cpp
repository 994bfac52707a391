#include "pipesim/plane_pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipesim/console.h"

namespace pipesim {

namespace {

// Each plane starts with a header holding its size; the data follows, aligned.
constexpr size_t kPlaneHeader = 64;
constexpr size_t kPooledFrom = size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolPlanes = false;
#else
constexpr bool kPoolPlanes = true;
#endif

struct PlanePool {
  std::mutex lock;
  std::vector<void*> blocks;  // headers of kept planes, oldest first
  size_t bytes = 0;
};

PlanePool& plane_pool() {
  static PlanePool* pool = new PlanePool;  // kept to the end: planes may be freed late
  return *pool;
}

size_t& block_size(void* block) { return *static_cast<size_t*>(block); }

void* take(size_t count, size_t size, bool zero) {
  const size_t n = count * size;
  if (kPoolPlanes && n >= kPooledFrom) {
    PlanePool& pool = plane_pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    for (size_t i = pool.blocks.size(); i-- > 0;) {
      void* block = pool.blocks[i];
      if (block_size(block) != n) continue;
      pool.blocks.erase(pool.blocks.begin() + static_cast<std::ptrdiff_t>(i));
      pool.bytes -= n;
      char* data = static_cast<char*>(block) + kPlaneHeader;
      if (zero) std::memset(data, 0, n);
      return data;
    }
  }
  char* block = static_cast<char*>(checked_calloc(1, kPlaneHeader + (n ? n : 1)));
  block_size(block) = n;
  return block + kPlaneHeader;
}

}  // namespace

void* plane_calloc(size_t count, size_t size) { return take(count, size, true); }

void* plane_alloc(size_t count, size_t size) { return take(count, size, false); }

void plane_free(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kPlaneHeader;
  const size_t n = block_size(block);
  if (kPoolPlanes && n >= kPooledFrom && n <= kPlanePoolBytes) {
    std::vector<void*> dropped;
    {
      PlanePool& pool = plane_pool();
      std::lock_guard<std::mutex> guard(pool.lock);
      // Room for this plane by dropping the planes kept longest.
      size_t oldest = 0;
      while (pool.bytes + n > kPlanePoolBytes) {
        void* old = pool.blocks[oldest++];
        pool.bytes -= block_size(old);
        dropped.push_back(old);
      }
      pool.blocks.erase(pool.blocks.begin(), pool.blocks.begin() + static_cast<std::ptrdiff_t>(oldest));
      pool.blocks.push_back(block);
      pool.bytes += n;
    }
    for (void* old : dropped) std::free(old);
    return;
  }
  std::free(block);
}

}  // namespace pipesim
