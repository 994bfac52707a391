#pragma once
// Weights shared by the two chroma noise reducers (VXCNR, VXUVNR): the noise
// factor of a noise gain and the shift-based range weight of a squared
// difference; and their 3x3 median.

#include <algorithm>
#include <cstdint>

namespace pipesim {

// About 256 / noise gain: 63 below 4, 1 from 256 on, straight between the
// breakpoints 4, 8, 12, 16, 24, 32, 48, 64, 128, 256.
inline int chroma_noise_weight(int n) {
  constexpr int kBreaks[10] = {4, 8, 12, 16, 24, 32, 48, 64, 128, 256};
  constexpr int kWeights[10] = {63, 32, 21, 16, 11, 8, 5, 4, 2, 1};
  if (n < kBreaks[0]) return kWeights[0];
  if (n >= kBreaks[9]) return kWeights[9];
  int k = 0;
  while (!(kBreaks[k] <= n && n < kBreaks[k + 1])) ++k;
  const int b0 = kBreaks[k], b1 = kBreaks[k + 1];
  return (kWeights[k] * (b1 - n) + kWeights[k + 1] * (n - b0) + (b1 - b0) / 2) / (b1 - b0);
}

// 128 at 0, halving every 128, 0 at 1024 (q is clipped to 0..1024).
inline int chroma_range_weight(int q) {
  q = std::clamp(q, 0, 1024);
  return (128 - ((q >> 1) & 63)) >> (q >> 7);
}

// The median of nine values by a fixed exchange network.
inline void chroma_sort2(int32_t& a, int32_t& b) {
  const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
  a = lo, b = hi;
}

inline int32_t chroma_median9(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6,
                              int32_t p7, int32_t p8) {
  chroma_sort2(p1, p2), chroma_sort2(p4, p5), chroma_sort2(p7, p8);
  chroma_sort2(p0, p1), chroma_sort2(p3, p4), chroma_sort2(p6, p7);
  chroma_sort2(p1, p2), chroma_sort2(p4, p5), chroma_sort2(p7, p8);
  chroma_sort2(p0, p3), chroma_sort2(p5, p8), chroma_sort2(p4, p7);
  chroma_sort2(p3, p6), chroma_sort2(p1, p4), chroma_sort2(p2, p5);
  chroma_sort2(p4, p7), chroma_sort2(p4, p2), chroma_sort2(p6, p4);
  chroma_sort2(p4, p2);
  return p4;
}

}  // namespace pipesim
