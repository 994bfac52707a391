/*
 * Builds the shared fixed-point tables and filters planes with 3 x 3 smoothing and dilation. Both
 * filters split into a horizontal pass, kept for three rows at a time, and a vertical pass over
 * those rows, so each source row is processed horizontally only once.
 */
#include "pipesim/raw/drc_fixed.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace pipesim {

namespace {

DrcTables build_tables() {
  DrcTables t{};
  for (int k = 0; k < kDrcTablePoints; ++k) {
    // 33 points bound the 32 steps of one octave, because interpolation in the last step reads the
    // entry after it.
    t.log2[k] = static_cast<int32_t>(std::lround(2048.0 * std::log2(1.0 + k / 32.0)));
    t.exp2[k] = static_cast<int32_t>(std::lround(8192.0 * std::exp2(k / 32.0)));
    t.exp2neg[k] = static_cast<int32_t>(std::lround(32768.0 * std::exp2(-k / 32.0)));
  }
  // The exact end values would be 2048 and 16384; one less keeps them within 11 and 14 bits.
  t.log2[32] = 2047;
  t.exp2[32] = 16383;
  for (int k = 0; k < 8; ++k) t.halfOctave[k] = static_cast<int32_t>(std::lround(64.0 * std::exp2(k / 2.0)));
  t.halfOctave[8] = 1023;
  return t;
}

inline int clamp_index(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

}  // namespace

const DrcTables& drc_tables() {
  // A function-local static is built on first use, and concurrent first callers wait for that one
  // build.
  static const DrcTables tables = build_tables();
  return tables;
}

int32_t drc_log2(uint32_t c) { return drc_log2_with(drc_tables(), c); }

int32_t drc_half_octave(int32_t u) {
  const DrcTables& t = drc_tables();
  for (int k = 0; k < 8; ++k) {
    if (u < 128 * (k + 1)) {
      const int32_t d = 128 * (k + 1) - u;
      // Each table step spans 128 units. For u = 64, d is 64 and the result is (91 * 64 + 64 * 64
      // + 64) >> 7 = 78.
      return (t.halfOctave[k + 1] * (128 - d) + t.halfOctave[k] * d + 64) >> 7;
    }
  }
  return t.halfOctave[8];
}

template <class In, class Out>
void drc_smooth3(const In* src, Out* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  using Acc = std::conditional_t<sizeof(In) <= 2, uint32_t, uint64_t>;
  const size_t w = static_cast<size_t>(width);
  // Horizontal 1 2 1 sums of three rows, rolling.
  std::vector<Acc> rows(3 * w);
  auto horizontal = [&](int y, Acc* out) {
    const In* s = src + static_cast<size_t>(y) * w;
    if (width == 1) {
      // A single column is its own left and right neighbour, so its weights 1 2 1 add up to 4.
      out[0] = Acc{4} * s[0];
      return;
    }
    // The clamped neighbour repeats the edge sample, which turns its weight 2 into 3.
    out[0] = Acc{3} * s[0] + s[1];
    for (int x = 1; x < width - 1; ++x) out[x] = Acc{s[x - 1]} + Acc{2} * s[x] + s[x + 1];
    out[width - 1] = Acc{s[width - 2]} + Acc{3} * s[width - 1];
  };
  int loaded[3] = {-1, -1, -1};
  auto row_of = [&](int y) -> const Acc* {
    // Three consecutive rows fall into different slots, so loading y + 1 replaces y - 2 and leaves
    // the up and mid pointers valid.
    const int slot = y % 3;
    if (loaded[slot] != y) {
      horizontal(y, &rows[slot * w]);
      loaded[slot] = y;
    }
    return &rows[slot * w];
  };
  for (int y = 0; y < height; ++y) {
    const Acc* up = row_of(clamp_index(y - 1, height));
    const Acc* mid = row_of(y);
    const Acc* down = row_of(clamp_index(y + 1, height));
    Out* d = dst + static_cast<size_t>(y) * w;
    // The weights total 16, and the division rounds down. A narrower Out keeps just the low 16
    // bits of the mean.
    for (int x = 0; x < width; ++x) d[x] = static_cast<Out>((up[x] + 2 * mid[x] + down[x]) >> 4);
  }
}

template <class T>
void drc_dilate3(const T* src, T* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  std::vector<T> rows(3 * w);
  auto horizontal = [&](int y, T* out) {
    const T* s = src + static_cast<size_t>(y) * w;
    for (int x = 0; x < width; ++x) {
      T m = s[x];
      if (x > 0) m = std::max(m, s[x - 1]);
      if (x + 1 < width) m = std::max(m, s[x + 1]);
      out[x] = m;
    }
  };
  int loaded[3] = {-1, -1, -1};
  auto row_of = [&](int y) -> const T* {
    const int slot = y % 3;
    if (loaded[slot] != y) {
      horizontal(y, &rows[slot * w]);
      loaded[slot] = y;
    }
    return &rows[slot * w];
  };
  for (int y = 0; y < height; ++y) {
    const T* up = row_of(clamp_index(y - 1, height));
    const T* mid = row_of(y);
    const T* down = row_of(clamp_index(y + 1, height));
    T* d = dst + static_cast<size_t>(y) * w;
    // The maximum of three row maxima equals the maximum over the full 3 x 3 square.
    for (int x = 0; x < width; ++x) d[x] = std::max(std::max(up[x], mid[x]), down[x]);
  }
}

// The template bodies live in this source file, so another type combination needs its own line
// here or callers will not link.
template void drc_smooth3<uint16_t, uint16_t>(const uint16_t*, uint16_t*, int, int);
template void drc_smooth3<uint32_t, uint32_t>(const uint32_t*, uint32_t*, int, int);
template void drc_smooth3<uint32_t, uint16_t>(const uint32_t*, uint16_t*, int, int);
template void drc_dilate3<uint16_t>(const uint16_t*, uint16_t*, int, int);
template void drc_dilate3<uint32_t>(const uint32_t*, uint32_t*, int, int);

}  // namespace pipesim
