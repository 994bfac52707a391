/*
 * Serves work planes as blocks with a 64-byte header that records the data size, so a plane can be
 * freed from its data pointer alone. Large requests look first in the pool bound to the calling
 * thread, and a freed large plane is offered to whichever pool is bound then. Each pool guards its
 * list and byte total with one mutex; the binding itself is per thread and unlocked.
 */
#include "pipesim/plane_pool.h"

#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"

namespace pipesim {

namespace {

// Each plane starts with a header holding its size; the data follows, aligned.
constexpr size_t kPlaneHeader = 64;
constexpr size_t kPooledFrom = size_t{1} << 20;

thread_local PlanePool* t_pool = nullptr;

size_t& block_size(void* block) { return *static_cast<size_t*>(block); }

void* take(size_t count, size_t size, bool zero) {
  const size_t n = count * size;
  if (kPlanesKept && n >= kPooledFrom && t_pool) {
    // A pooled block still carries its size in the header, since only equal sizes match, so just
    // the data may need clearing.
    if (void* block = t_pool->take(n)) {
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

PlanePool::~PlanePool() { release(); }

size_t PlanePool::kept_bytes() {
  const std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

void PlanePool::release() {
  std::vector<Kept> kept;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    kept.swap(kept_);
    bytes_ = 0;
  }
  // The blocks are already off the list, so freeing them needs no lock and other threads are not
  // held up.
  for (const Kept& k : kept) std::free(k.block);
}

void* PlanePool::take(size_t bytes) {
  const std::lock_guard<std::mutex> guard(lock_);
  // Searching from the back finds the block freed last, and only an exact size matches.
  for (size_t i = kept_.size(); i-- > 0;) {
    if (kept_[i].bytes != bytes) continue;
    void* block = kept_[i].block;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
    bytes_ -= bytes;
    return block;
  }
  return nullptr;
}

bool PlanePool::keep(void* block, size_t bytes) {
  if (!kPlanesKept || bytes > kPlanePoolBytes) return false;
  std::vector<void*> dropped;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Room for this block by dropping the blocks kept longest.
    size_t oldest = 0;
    // The size check above guarantees an end: with every block dropped, bytes_ is 0 and the new
    // one fits.
    while (bytes_ + bytes > kPlanePoolBytes) {
      bytes_ -= kept_[oldest].bytes;
      dropped.push_back(kept_[oldest++].block);
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
    kept_.push_back({block, bytes});
    bytes_ += bytes;
  }
  for (void* old : dropped) std::free(old);
  return true;
}

PlanePoolBinding::PlanePoolBinding(PlanePool* pool) : previous_(t_pool) { t_pool = pool; }
PlanePoolBinding::~PlanePoolBinding() { t_pool = previous_; }

PlanePool* bound_plane_pool() { return t_pool; }

void* plane_calloc(size_t count, size_t size) { return take(count, size, true); }

void* plane_alloc(size_t count, size_t size) { return take(count, size, false); }

void plane_free(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kPlaneHeader;
  const size_t n = block_size(block);
  if (n >= kPooledFrom && t_pool && t_pool->keep(block, n)) return;
  std::free(block);
}

}  // namespace pipesim
