// Version 1 histogram curves: edge-weighted, clipped 64-bin histograms, their
// cumulative curves and the curve lookup.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pipesim/color/dehaze/dehaze_v1.h"

namespace pipesim {

// Turns the low byte of each register into a signed kernel weight. A byte with its top bit set is
// already negative, so 0xFF and 15 both give -1, while 8 stays 8.
DehazeV1Kernels dehaze_v1_kernels(const VxdehazeRegs& regs) {
  DehazeV1Kernels k;
  const int32_t* src[3] = {regs.hist_conv_t0, regs.hist_conv_t1, regs.hist_conv_t2};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 6; ++j) {
      const int32_t v = static_cast<int8_t>(src[i][j] & 0xFF);
      k.k[i][j] = v > 8 ? v - 16 : v;  // 9..15 stand for -7..-1
    }
  }
  return k;
}

// Counts pixels by level, weighted by local edge strength: a full edge adds (256 + 8) >> 4 = 16 to
// its bin, and the later division by 16 makes that one pixel. Expects p of at least 8, since
// lshift is p - 8.
void dehaze_v1_edge_hist(const uint16_t* plane, int width, int height, int p, const DehazeV1Kernels& kern,
                         uint32_t strength, const VxdehazeRegs& regs, uint32_t bins[64]) {
  // Noise threshold of every level: table index (l + hist_th_off) as 16 bits,
  // beyond the table its last knot.
  uint32_t thr[256];
  for (int l = 0; l < 256; ++l) {
    const uint16_t x = static_cast<uint16_t>(l + regs.hist_th_off);
    const uint32_t f = x >= 512 ? kDehazeEdgeNoise[16] : dehaze_lut_round(kDehazeEdgeNoise, x, 5);
    thr[l] = static_cast<uint16_t>((static_cast<int64_t>(regs.hist_k) * f + 128) / 256);
  }
  const int lshift = p - 8, bshift = p - 6;
  const int64_t histMin = regs.hist_min;
  std::fill(bins, bins + 64, 0u);
  for (int y = 0; y < height; ++y) {
    const uint16_t* above = plane + static_cast<size_t>(y > 0 ? y - 1 : 0) * width;
    const uint16_t* row = plane + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const int xl = x > 0 ? x - 1 : 0, xr = x + 1 < width ? x + 1 : width - 1;
      const int32_t n[6] = {above[xl] >> lshift, above[x] >> lshift, above[xr] >> lshift,
                            row[xl] >> lshift,   row[x] >> lshift,   row[xr] >> lshift};
      uint32_t sum = 0;
      for (int k = 0; k < 3; ++k) {
        int32_t gk = 0;
        for (int j = 0; j < 6; ++j) gk += kern.k[k][j] * n[j];
        sum += static_cast<uint32_t>(std::abs(gk));
      }
      const uint32_t t = thr[n[4] & 0xFF];
      uint32_t e = t == 0 ? 256 : (sum * 256u) / t;  // a zero threshold counts as a full edge
      if (e >= 256) e = 256;
      // From 8 up, hist_min keeps flat pixels in the histogram, as (8 + 8) >> 4 is 1.
      const int64_t ew = std::max<int64_t>(e, histMin);
      bins[(row[x] >> bshift) & 63] += static_cast<uint32_t>((ew + 8) >> 4);
    }
  }
  uint32_t total = 0;
  for (int k = 0; k < 64; ++k) {
    bins[k] = (bins[k] + 8) / 16;
    total += bins[k];
  }
  // The limit is the mean bin times strength / 256: a total of 64000 with strength 512 gives 2000,
  // twice the mean of 1000.
  uint32_t limit = ((total * strength) / 64) / 256;
  if (limit == 0) limit = 1;
  uint32_t kept = 0;
  for (int k = 0; k < 64; ++k) {
    bins[k] = std::min(bins[k], limit);
    kept += bins[k];
  }
  const uint32_t share = (total - kept) / 64;
  for (int k = 0; k < 64; ++k) bins[k] += share;
  // Cleared after the clipped excess is shared out, so that the cumulative curve starts from 0.
  bins[0] = 0;
}

// Scales the running sum so that the last knot lands near 2^p: with p 10 and a total of 102400, s
// is 100 and knot 63 comes to 1024, cut to 1023. A total below 2^p is divided by 1.
void dehaze_v1_cdf_curve(const uint32_t bins[64], int p, uint16_t curve[64]) {
  uint64_t total = 0;
  for (int k = 0; k < 64; ++k) total += bins[k];
  uint64_t s = total >> p;
  if (s == 0) s = 1;
  uint64_t cum = 0;
  for (int k = 0; k < 64; ++k) {
    cum += bins[k];
    curve[k] = static_cast<uint16_t>(std::min<uint64_t>(cum / s, 1023));
  }
}

// Each knot spans 16 entries, and the last segment is flat because knot 63 is its own neighbour.
void dehaze_v1_curve_table(const uint16_t curve[64], int p, uint16_t table[1024]) {
  const int32_t top = (1 << p) - 1;
  for (int i = 0; i < 64; ++i) {
    const int32_t q0 = curve[i], q1 = curve[i < 63 ? i + 1 : 63];
    for (int j = 0; j < 16; ++j) {
      const int32_t step = (j * (q1 - q0)) >> 4;  // floor, also when falling
      table[16 * i + j] = static_cast<uint16_t>(std::min(q0 + step, top));
    }
  }
}

void dehaze_v1_apply_curve(const uint16_t curve[64], const uint16_t* plane, size_t count, int p, int d,
                           uint16_t* result) {
  uint16_t table[1024];
  dehaze_v1_curve_table(curve, p, table);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t t = table[plane[i] & 1023];
    result[i] = p < d ? static_cast<uint16_t>(t << (d - p)) : static_cast<uint16_t>(t >> (p - d));
  }
}

}  // namespace pipesim
