#pragma once
// Weights shared by the two chroma noise reducers (VXCNR, VXUVNR): the noise
// factor of a noise gain and the shift-based range weight of a squared
// difference.

#include <algorithm>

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

}  // namespace pipesim
