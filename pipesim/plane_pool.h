#pragma once
// Zeroed work planes for the frame stages. Planes of 1 MiB and more are kept
// when freed and handed out again, cleared, for a request of the same size: a
// frame allocates the same planes as the one before, and clearing pages
// already written costs far less than the first touch of fresh ones. At most
// kPlanePoolBytes are kept, the most recently freed first. Address-sanitizer
// builds keep nothing, so every plane stays watched.
//
// Ownership: a PlanePool belongs to one simulator (simulator.h), which binds it
// on the thread it runs on and on its workers while they run its bands
// (PlanePoolBinding). Without a bound pool planes are plain allocations.

#include <cstddef>
#include <mutex>
#include <vector>

namespace pipesim {

constexpr size_t kPlanePoolBytes = size_t{384} << 20;

// Whether freed planes are kept: not under the address sanitizer (GCC says so
// with a macro, Clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlanesKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlanesKept = false;
#else
constexpr bool kPlanesKept = true;
#endif
#else
constexpr bool kPlanesKept = true;
#endif

class PlanePool {
 public:
  PlanePool() = default;
  ~PlanePool();
  PlanePool(const PlanePool&) = delete;
  PlanePool& operator=(const PlanePool&) = delete;

  // The bytes of the planes kept now.
  size_t kept_bytes();
  // Gives every kept plane back to the system.
  void release();

  // A kept block of `bytes` bytes taken out of the pool, or null.
  void* take(size_t bytes);
  // Keeps a block of `bytes` bytes, dropping the ones kept longest to make room;
  // false when the pool does not keep it (the caller frees it).
  bool keep(void* block, size_t bytes);

 private:
  struct Kept {
    void* block;
    size_t bytes;
  };
  std::mutex lock_;
  std::vector<Kept> kept_;  // oldest first
  size_t bytes_ = 0;
};

// While alive, the planes of this thread come from `pool` and go back to it
// (null: plain allocations); the binding before it comes back afterwards.
class PlanePoolBinding {
 public:
  explicit PlanePoolBinding(PlanePool* pool);
  ~PlanePoolBinding();
  PlanePoolBinding(const PlanePoolBinding&) = delete;
  PlanePoolBinding& operator=(const PlanePoolBinding&) = delete;

 private:
  PlanePool* previous_;
};

// The pool bound on this thread, or null.
PlanePool* bound_plane_pool();

// count x size zeroed bytes (checked_calloc: no memory ends the process).
void* plane_calloc(size_t count, size_t size);
// The same for a plane the caller writes in full before reading it: a kept
// plane comes back as the last user left it.
void* plane_alloc(size_t count, size_t size);
// Frees what plane_calloc or plane_alloc returned (null is ignored).
void plane_free(void* p);

}  // namespace pipesim
