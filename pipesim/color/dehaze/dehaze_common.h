#pragma once
// What both VXDEHAZE versions share: the work block kept by the engine between
// frames, its packing into the dispatcher's hand-over, the knot-table lookups
// and the zeroed work planes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pipesim/color/dehaze/plane_pool.h"
#include "pipesim/console.h"
#include "pipesim/modules.h"

namespace pipesim {

// The engine's dehaze buffers (not owned here) and the three IIR states.
struct DehazeWork {
  uint16_t* air_grid;
  uint16_t* haze_grid;
  uint16_t* curve_r;
  uint16_t* curve_g;
  uint16_t* curve_b;
  uint16_t wt_iir;
  uint16_t air_iir;
  uint16_t tmax_iir;
};

constexpr int kDehazeCurvePoints = 64;
constexpr size_t kDehazeGridEntries = (size_t{16} << 20) / sizeof(uint16_t);

// buffers[0..4] are the five buffers; buffers[5] carries the three states as a
// value (memcpy), not as a pointer.
DehazeWork dehaze_work_from(const ModuleHandover& h);
void dehaze_work_store(const DehazeWork& work, ModuleHandover* h);

// IIR weight table, 256 exp(-k^2/16) at spacing 8.
extern const uint16_t kDehazeIirWeights[11];

// Knot table with spacing 2^n and denominator 2^(n+1): truncating and to nearest.
inline uint16_t dehaze_lut_floor(const uint16_t* t, int32_t x, int n) {
  const int32_t c = 2 << n;
  const int32_t i = x >> n, f = x & ((1 << n) - 1);
  return static_cast<uint16_t>((c * t[i] - 2 * f * (t[i] - t[i + 1])) / c);
}
inline uint16_t dehaze_lut_round(const uint16_t* t, int32_t x, int n) {
  const int32_t c = 2 << n;
  const int32_t i = x >> n, f = x & ((1 << n) - 1);
  return static_cast<uint16_t>((c * t[i] + 2 * f * (t[i + 1] - t[i]) + c / 2) / c);
}
// Linear between knots 2^s apart, to nearest with halves up.
inline uint16_t dehaze_curve_interp(const uint16_t* t, uint32_t x, int s) {
  const uint32_t i = x >> s, f = x & ((1u << s) - 1);
  return static_cast<uint16_t>(((1u << s) + 2u * t[i + 1] * f + 2u * t[i] * ((1u << s) - f)) >> (s + 1));
}

// A zeroed work plane of one run; allocation failure ends the process
// ("Malloc Fail!", exit 1).
template <class T>
class DehazePlane {
 public:
  DehazePlane() = default;
  explicit DehazePlane(size_t count) { reset(count); }
  DehazePlane(const DehazePlane&) = delete;
  DehazePlane& operator=(const DehazePlane&) = delete;
  ~DehazePlane() { dehaze_plane_free(data_); }
  void reset(size_t count) {
    dehaze_plane_free(data_);
    data_ = static_cast<T*>(dehaze_plane_calloc(count ? count : 1, sizeof(T)));
    size_ = count;
  }
  // For a plane the caller writes whole before reading: not cleared.
  void reset_uncleared(size_t count) {
    dehaze_plane_free(data_);
    data_ = static_cast<T*>(dehaze_plane_alloc(count ? count : 1, sizeof(T)));
    size_ = count;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pipesim
