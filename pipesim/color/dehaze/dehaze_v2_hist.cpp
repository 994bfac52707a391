// Version 2 histogram stage: one gradient-weighted, clipped histogram of the
// three planes, its cumulative curve, the stored curve applied and moved.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pipesim/color/dehaze/dehaze_v2.h"

namespace pipesim {

namespace {

inline int32_t clamp_to(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Weights each pixel by its gradient against a threshold for its own level, so edges count more
// than flat areas. With firstRow 0, 1 and 2 for the three planes, each row position is read from
// just one of them.
void accumulate(const DehazeV2State& s, uint32_t h[64], const MAT<unsigned short>& plane, int32_t firstRow) {
  const DehazeV2Params& r = s.regs;
  const int b = s.b, rows = plane.rows, cols = plane.cols;
  uint32_t gOfLevel[256];
  for (uint32_t l = 0; l < 256; ++l) {
    const uint32_t f = dehaze_curve_interp(kDehazeSqrtKnots, l + r.hist_th_off, 5);
    // The floor of 1 keeps the division by this table defined, since the first knot is 0.
    gOfLevel[l] = std::max<uint32_t>((r.hist_k * f + 128) / 256, 1);
  }
  // Kernel rows top and middle (the bottom row is zero).
  int32_t k[3][2][3];
  for (int n = 0; n < 3; ++n)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) k[n][y][x] = const_cast<MAT<int>&>(s.K[n]).at(y, x);
  for (int y = firstRow; y < rows; y += 3) {
    const unsigned short* above = plane.row(clamp_to(y - 1, rows));
    const unsigned short* row = plane.row(y);
    for (int x = 0; x < cols; ++x) {
      const int xl = clamp_to(x - 1, cols), xr = clamp_to(x + 1, cols);
      // Samples drop to 8 bits to index gOfLevel, so b must be at least 8.
      const int32_t n[2][3] = {{above[xl] >> (b - 8), above[x] >> (b - 8), above[xr] >> (b - 8)},
                               {row[xl] >> (b - 8), row[x] >> (b - 8), row[xr] >> (b - 8)}};
      uint32_t m = 0;
      for (int kk = 0; kk < 3; ++kk) {
        int32_t sum = 0;
        for (int yy = 0; yy < 2; ++yy)
          for (int xx = 0; xx < 3; ++xx) sum += k[kk][yy][xx] * n[yy][xx];
        m += static_cast<uint32_t>(std::abs(sum));
      }
      const uint32_t o = std::min<uint32_t>(m, 256);
      const uint32_t t = o * 256 / gOfLevel[n[1][1] & 0xFF];
      const uint32_t u = t < r.hist_min ? r.hist_min : std::min<uint32_t>(t, 256);
      // A full weight of 256 adds 16; o = 64 at a threshold of 128 gives t = 128 and adds 8 if
      // hist_min is no higher.
      h[(row[x] >> (b - 6)) & 63] += (u + 8) / 16;
    }
  }
}

// The output plane has the source's size and depth.
void apply_curve(const DehazeV2State& s, const MAT<unsigned short>& src, MAT<unsigned short>& dst) {
  MAT<unsigned int> table(1, 1 << s.b);
  dehaze_v2_curve_lut(s.b, s.curve.begin(), table.begin());
  dst = src.lut(table);
}

}  // namespace

// Knot i is 64 times the square root of 32 i, rounded: knot 2 is 64 x 8 = 512.
const uint16_t kDehazeSqrtKnots[17] = {0,    362,  512,  627,  724,  810,  887,  958, 1024,
                                       1086, 1145, 1201, 1254, 1305, 1355, 1402, 1448};

void dehaze_v2_curve_lut(int b, const uint16_t curve[64], uint32_t* table) {
  // curve[i] is reached at x = (i + 1) seg, with a ramp from 0 before curve[0]. For b = 10, seg is
  // 16, so curve[0] = 32 gives table[8] = 16.
  const uint32_t seg = (1u << b) / 64;
  for (uint32_t x = 0; x < seg; ++x) table[x] = (x * curve[0] * 64) / (seg * 64);
  for (uint32_t i = 0; i < 63; ++i) {
    for (uint32_t j = 0; j < seg; ++j) {
      table[seg + i * seg + j] = (((seg - j) * curve[i] + j * curve[i + 1]) * 64) / (seg * 64);
    }
  }
  for (uint32_t x = 0; x < (1u << b); ++x) {
    if (table[x] > 1022) table[x] = 1023;
  }
}

void dehaze_v2_hist_cdf(DehazeV2State& s, uint32_t strength, uint32_t q[64]) {
  uint32_t h[64] = {};
  accumulate(s, h, s.HR, 0);
  accumulate(s, h, s.HG, 1);
  accumulate(s, h, s.HB, 2);
  uint64_t sum = 0;
  for (int k = 0; k < 64; ++k) {
    // Takes off the factor 16 that a full-weight pixel carries.
    h[k] = (h[k] + 8) >> 4;
    sum += h[k];
  }
  // Strength 256 puts the limit at the mean bin: a sum of 6400 at strength 512 gives 200.
  uint64_t limit = (static_cast<uint64_t>(strength) * sum / 64) / 256;
  if (limit == 0) limit = 1;
  uint64_t kept = 0;
  for (int k = 0; k < 64; ++k) {
    h[k] = static_cast<uint32_t>(std::min<uint64_t>(h[k], limit));
    kept += h[k];
  }
  // The clipped excess is spread evenly; a remainder below 64 counts is dropped.
  const uint32_t share = static_cast<uint32_t>((sum - kept) / 64);
  for (int k = 0; k < 64; ++k) h[k] += share;
  q[0] = h[0];
  for (int k = 1; k < 64; ++k) q[k] = q[k - 1] + h[k];
  // Scales the total towards 1023: 6400 gives dv = 6 and 1066, cut to 1023. Totals below 2048 use
  // 1, so dv is never 0.
  uint32_t dv = q[63] >> 10;
  if (dv < 2) dv = 1;
  for (int k = 0; k < 64; ++k) q[k] = std::min<uint32_t>(q[k] / dv, 1023);
}

int dehaze_v2_hist(DehazeV2State& s) {
  const DehazeV2Params& r = s.regs;
  if (s.geo.big) {
    s.HR = s.JR.half();
    s.HG = s.JG.half();
    s.HB = s.JB.half();
  } else {
    s.HR = s.JR;
    s.HG = s.JG;
    s.HB = s.JB;
  }
  uint32_t strength;
  if (r.hist_para_en) {
    strength = r.hist_scale;
  } else {
    const uint32_t wt = s.work->wt_iir;
    // hist_gratio counts in eighths: 16 with wt = 128 gives 16 x 64 / 8 = 128.
    strength = (r.hist_gratio * ((wt * wt + 128) >> 8) + 4) / 8;
  }
  strength = (s.alpha * r.cfg_gratio + (256 - s.alpha) * strength) / 256;
  if (FILE* f = std::fopen("dh_para.dat", "a")) {  // skipped when it cannot be opened
    std::fprintf(f, "%04x\n", strength);
    std::fclose(f);
  }

  uint32_t q[64];
  dehaze_v2_hist_cdf(s, strength, q);

  // The stored curve is applied before the loop below moves it, so this frame's histogram does not
  // affect this frame's output.
  apply_curve(s, s.JR, s.OR);
  apply_curve(s, s.JG, s.OG);
  apply_curve(s, s.JB, s.OB);

  uint32_t frames = r.stab_fnum;
  uint32_t n = std::min(static_cast<uint32_t>(s.counter) + 1u, frames);
  if (n == 0) n = 1;
  // Counter 0 gives n = 1 and g = 0, so w is 0 and the curve becomes q outright; n = 4 gives g =
  // 48.
  const uint32_t g = (64 * (n - 1)) / n;
  for (int k = 0; k < 64; ++k) {
    const uint32_t cur = s.curve.at(k);
    const uint16_t dl = static_cast<uint16_t>(cur > q[k] ? cur - q[k] : q[k] - cur);
    const uint32_t t = r.sigma == 0 ? 79 : std::min<uint32_t>(static_cast<uint16_t>((r.sigma * dl + 4) >> 3), 79);
    const uint32_t u = dehaze_curve_interp(kDehazeIirWeights, t, 3);
    const uint32_t w = (g * u + 32) >> 6;
    s.curve.at(k) = static_cast<unsigned short>((w * cur + 128 + (256 - w) * q[k]) / 256);
  }
  return 0;
}

}  // namespace pipesim
