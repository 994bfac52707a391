#pragma once
// Fixed-point log2/exp2 and the 3x3 plane filters that HDR merge, HDR tone
// mapping and ADRC share. Log values carry 2048 units per octave. Filters clamp
// neighbour coordinates to the picture.

#include <cstddef>
#include <cstdint>

namespace pipesim {

constexpr int kDrcTablePoints = 33;

struct DrcTables {
  int32_t log2[kDrcTablePoints];    // round(2048 log2(1 + k/32)), last entry 2047
  int32_t exp2[kDrcTablePoints];    // round(8192 2^(k/32)), last entry 16383
  int32_t exp2neg[kDrcTablePoints]; // round(32768 2^(-k/32))
  int32_t halfOctave[9];            // round(64 2^(k/2)) for k = 0..7, then 1023
};

// Built once from their definitions.
const DrcTables& drc_tables();

// 2048 log2(c) for c < 2^20 (0 counts as 1; larger values are cut to 2^20 - 1).
int32_t drc_log2(uint32_t c);
// The same with the tables in hand, for per-pixel loops.
inline int32_t drc_log2_with(const DrcTables& t, uint32_t c) {
  if (c == 0) c = 1;
  if (c > 0xFFFFF) c = 0xFFFFF;
  const int e = 31 - __builtin_clz(c);
  const uint32_t j = ((static_cast<uint64_t>(c) * 32) >> e) - 32;
  const uint32_t r = ((static_cast<uint64_t>(c) * 256) >> e) & 7;
  return e * 2048 + static_cast<int32_t>((t.log2[j] * (8 - r) + t.log2[j + 1] * r + 4) >> 3);
}

// Mantissa of the tone-mapping exp2: (X[i](64 - r) + X[i+1] r + 32) >> 6.
inline int32_t drc_exp2_mantissa(uint32_t a) {
  const DrcTables& t = drc_tables();
  const uint32_t i = (a >> 6) & 31, r = a & 63;
  return static_cast<int32_t>((t.exp2[i] * (64 - r) + t.exp2[i + 1] * r + 32) >> 6);
}
// 2^(a/2048) of a 16-bit log value, in 64 bits: (m << (a >> 11)) >> 13.
inline uint64_t drc_exp2_wide(uint16_t a) {
  return (static_cast<uint64_t>(drc_exp2_mantissa(a)) << (a >> 11)) >> 13;
}
// The same computed in unsigned 32 bits (the shift may drop high bits).
inline uint32_t drc_exp2_narrow(uint16_t a) {
  return (static_cast<uint32_t>(drc_exp2_mantissa(a)) << (a >> 11)) >> 13;
}
// 8192 2^(u/2048) for u >= 0 (ADRC form, no final shift).
inline uint64_t drc_exp2_pos(uint32_t u) {
  return static_cast<uint64_t>(drc_exp2_mantissa(u)) << (u >> 11);
}
// 32768 2^(-d/2048) for d >= 0.
inline uint32_t drc_exp2_neg(uint32_t d) {
  const DrcTables& t = drc_tables();
  const uint32_t i = (d >> 6) & 31, r = d & 63;
  const uint32_t m = static_cast<uint32_t>((t.exp2neg[i] * (64 - r) + t.exp2neg[i + 1] * r + 32) >> 6);
  const uint32_t s = d >> 11;
  return s >= 32 ? 0 : m >> s;
}

// Half-octave power of u in 0..1023 (64 at 0, 1023 at 1023).
int32_t drc_half_octave(int32_t u);

// Highest set bit of v among bits 0..top, or `none` when none is set.
inline int highest_bit_from(uint64_t v, int top, int none) {
  const uint64_t m = top >= 63 ? v : v & ((uint64_t{2} << top) - 1);
  return m == 0 ? none : 63 - __builtin_clzll(m);
}

// 3x3 filters over a width x height plane, neighbours clamped. dst must not
// alias src. smooth: kernel 1 2 1 / 2 4 2 / 1 2 1, sum >> 4 (the sum is formed in
// 64 bits). Types: uint16_t and uint32_t planes.
template <class In, class Out>
void drc_smooth3(const In* src, Out* dst, int width, int height);
template <class T>
void drc_dilate3(const T* src, T* dst, int width, int height);

// Unshifted 3x3 smoothing sum (kernel total 16) of one pixel, neighbours clamped.
// The step-by-step form the fast filters must agree with.
template <class In>
uint64_t drc_smooth_sum_at(const In* src, int width, int height, int y, int x) {
  static const int k[3] = {1, 2, 1};
  uint64_t s = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    const int yy = y + dy < 0 ? 0 : (y + dy >= height ? height - 1 : y + dy);
    for (int dx = -1; dx <= 1; ++dx) {
      const int xx = x + dx < 0 ? 0 : (x + dx >= width ? width - 1 : x + dx);
      s += static_cast<uint64_t>(k[dy + 1] * k[dx + 1]) * src[static_cast<size_t>(yy) * width + xx];
    }
  }
  return s;
}

}  // namespace pipesim

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pipesim/console.h"

namespace pipesim {

// A zeroed work plane of one call (checked_calloc: no memory ends the process).
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using WorkPlane = std::unique_ptr<T[], FreeDeleter>;
template <class T>
WorkPlane<T> work_plane(size_t count) {
  return WorkPlane<T>(static_cast<T*>(checked_calloc(count, sizeof(T))));
}

// Rows of the 3x3 dilation of a plane (neighbours clamped), made one by one as
// a row loop asks for them; a row stays valid until the next call.
template <class T>
class DilatedRowStream {
 public:
  DilatedRowStream(const T* src, int width, int height)
      : src_(src), width_(width), height_(height), w_(static_cast<size_t>(width)), maxRows_(3 * w_), out_(w_) {}

  const T* row(int y) {
    const T* a = max_row(y > 0 ? y - 1 : 0);
    const T* b = max_row(y);
    const T* c = max_row(y + 1 < height_ ? y + 1 : height_ - 1);
    for (size_t x = 0; x < w_; ++x) out_[x] = std::max(std::max(a[x], b[x]), c[x]);
    return out_.data();
  }

 private:
  const T* max_row(int r) {
    const int slot = r % 3;
    T* m = &maxRows_[slot * w_];
    if (loaded_[slot] != r) {
      const T* s = src_ + static_cast<size_t>(r) * w_;
      if (width_ == 1) {
        m[0] = s[0];
      } else {
        m[0] = std::max(s[0], s[1]);
        for (int x = 1; x < width_ - 1; ++x) m[x] = std::max(std::max(s[x - 1], s[x]), s[x + 1]);
        m[width_ - 1] = std::max(s[width_ - 2], s[width_ - 1]);
      }
      loaded_[slot] = r;
    }
    return m;
  }

  const T* src_;
  int width_, height_;
  size_t w_;
  std::vector<T> maxRows_, out_;
  int loaded_[3] = {-1, -1, -1};
};

// One row of the 1 2 1 smoothing from its three neighbour rows (columns
// clamped); vsum holds width + 2 values.
inline void drc_smooth_row(const uint16_t* a, const uint16_t* b, const uint16_t* c, int width, uint32_t* vsum,
                           uint16_t* out) {
  for (int x = 0; x < width; ++x) vsum[x + 1] = uint32_t{a[x]} + 2u * b[x] + c[x];
  vsum[0] = vsum[1];
  vsum[width + 1] = vsum[width];
  for (int x = 0; x < width; ++x) out[x] = static_cast<uint16_t>((vsum[x] + 2 * vsum[x + 1] + vsum[x + 2]) >> 4);
}

}  // namespace pipesim
