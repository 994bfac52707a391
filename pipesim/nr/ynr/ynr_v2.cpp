// V2 stages: a soft threshold of the detail bands that grows with the noise and
// with the approximation band's gradient in the band's direction, and a 3x3
// bilateral filter of the approximation band.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// The multiplication goes through uint32_t because signed overflow is undefined in C++. The
// product keeps its low 32 bits, so a large one can come back negative, and callers that need a
// range clamp afterwards.
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Limits at which ynr_v2_gradients reflects its window. Both ends count as readable: an index
// equal to the high bound maps to itself, and only those past it fold back. With rowHigh 11, row
// 12 reads row 10; with rowLow 0, row -1 reads row 1.
struct Bounds {
  int rowLow, rowHigh, colLow, colHigh;
};
constexpr Bounds kGradientBounds[kYnrLevels] = {{14, 82, 14, 34}, {6, 42, 6, 18}, {2, 22, 2, 10}, {0, 11, 0, 5}};

// Thresholds of the region positions of the LL quarter and of the three detail
// bands, at array positions.
void thresholds(const vxisp_ynr* m, const int32_t* a, int W, int H, int level, int rowOrigin, int colOrigin,
                YnrWork& w) {
  const YnrRegs& r = m->regs;
  const YnrRegion reg = ynr_detail_region(level);
  const int bw = W / 2, bh = H / 2;
  ynr_sigma_table_follow(w.sigmaNoise, r.noiseSigma_fix, r.noiseLumaPoint_fix);
  ynr_sigma_table_follow(w.sigmaHigh, r.hiFreqLumaNoiseSigma_fix, r.hiFreqLumaPoint_fix);
  int32_t gains[kYnrWinW];
  // The region is in LL coordinates. Each position sets four thresholds, one in the LL quarter and
  // one at the same offset in each detail quarter, all derived from the LL coefficient there. The
  // gain row starts at reg.col0, hence the x - reg.col0 index.
  for (int y = reg.row0; y <= reg.row1; ++y) {
    ynr_gain_row(m, reg.col0, reg.col1, y, colOrigin, rowOrigin, level, 1, gains);
    for (int x = reg.col0; x <= reg.col1; ++x) {
      const int32_t g = gains[x - reg.col0];
      const int32_t LL = a[y * W + x];
      const int32_t sl = ynr_sigma_from_table(w.sigmaNoise, LL, g);
      const int32_t tl = std::min(mul32(r.loFreqNoiseCi_fix[level], sl) >> 10, 16383);
      // The floor of 1 matters because edge_ratio_row later divides by this LL-quarter value.
      w.thresholds[y * W + x] = tl > 0 ? tl : 1;
      const int32_t sh =
          std::min(ynr_sigma_from_table(w.sigmaHigh, LL, g), 16383);
      // The product is widened to 64 bits here, so the multiplication by ciISO_fix below does not
      // wrap as mul32 would.
      const int64_t sb = static_cast<int64_t>(sh) * r.hiFreqBfScale_fix[level];
      for (int b = 0; b < 3; ++b) {
        // Index b runs bottom-left, top-right, bottom-right. This is the order of the ciISO_fix
        // entries and differs from the order of the passes in detail_bands.
        const int dx = b == 0 ? 0 : bw, dy = b == 1 ? 0 : bh;
        int64_t t = (r.ciISO_fix[level][b] * sb) >> 9;
        // The clamp comes before the shift, so a detail threshold ends up in 1..511. For example,
        // 20000 is cut to 16383 and becomes 511, while 20 shifts to 0 and is raised to 1.
        t = std::min<int64_t>(t, 16383) >> 5;
        w.thresholds[(y + dy) * W + x + dx] = static_cast<int32_t>(std::max<int64_t>(t, 1));
      }
    }
  }
}

// mul32(grad, 42) / T of a row (T >= 1). The quotient of two 32-bit integers
// in double precision truncates to the integer quotient exactly.
PIPESIM_INT_ROW_LOOP
void edge_ratio_row(const int32_t* __restrict grad, const int32_t* __restrict T, int n, int32_t* __restrict e) {
  for (int i = 0; i < n; ++i) {
    // With grad 100 and T 64, 4200 / 64 gives 65.
    e[i] = static_cast<int32_t>(static_cast<double>(mul32(grad[i], 42)) / static_cast<double>(T[i]));
  }
}

// The soft threshold of a band row, scaled by its edge weights, blended by hw.
PIPESIM_INT_ROW_LOOP
void shrink_row(int32_t* __restrict a, const int32_t* __restrict T, const int32_t* __restrict ew, int n,
                int32_t scale, int32_t hw) {
  for (int i = 0; i < n; ++i) {
    const int32_t c = a[i];
    // The edge weight and the scale each carry four fraction bits, so 16 stands for 1.0 in both. T
    // = 64 with both at 16 leaves t = 64.
    const int32_t t = std::min(mul32(mul32(T[i], ew[i]) >> 4, scale) >> 4, 4095);
    int32_t s = std::abs(c) - t;
    s = s > 0 ? s : 0;
    s = c < 0 ? -s : s;
    // hw is a share of 128: 0 keeps the coefficient and 128 takes the shrunk one. For c = -100 and
    // t = 64, s is -36; hw = 64 then gives (-6400 - 2304 + 64) >> 7 = -68.
    a[i] = std::clamp(((128 - hw) * c + hw * s + 64) >> 7, -4096, 4095);
  }
}

// Thresholds and gradients both come from the LL quarter of a, which low_band overwrites, so the
// order in which the two stages run on a level changes the result. Only the three detail quarters
// are modified here. The level must already be a valid index, since the register tables are
// indexed with it directly.
void detail_bands(vxisp_ynr* m, int32_t* a, int W, int H, int level, int rowOrigin, int colOrigin, YnrWork& w) {
  const YnrRegs& r = m->regs;
  const YnrRegion reg = ynr_detail_region(level);
  const int bw = W / 2, bh = H / 2;
  thresholds(m, a, W, H, level, rowOrigin, colOrigin, w);
  // The LL quarter is packed to stride bw, the layout ynr_v2_gradients reads and also uses for its
  // outputs.
  for (int y = 0; y < bh; ++y) std::memcpy(w.llCopy + y * bw, a + y * W, sizeof(int32_t) * bw);
  ynr_v2_gradients(w.llCopy, bw, level, w.gradX, w.gradY, w.gradD);

  // Level 3 has its own curve registers, so detailThreRatioLevel_fix is not indexed for it.
  const int32_t* X = level == 3 ? r.detailThreLevel4_fix : r.detailThreLevel_fix;
  const int32_t* Y = level == 3 ? r.detailThreRatioLevel4_fix : r.detailThreRatioLevel_fix[level];
  YnrSixPointTable& curve = w.edgeCurve[std::clamp(level, 0, kYnrLevels - 1)];
  ynr_six_point_follow(curve, X, Y);
  const int32_t hw = r.hiFreqDenoiseWeight_fix[level];
  const int32_t scale = r.hiFreqSoftThreScale_fix[level];
  struct Pass {
    int dx, dy;
    const int32_t* grad;
  };
  // Each band is paired with the gradient of its own direction: the top-right quarter with the
  // horizontal one, the bottom-left with the vertical one, the bottom-right with the diagonal one.
  const Pass passes[3] = {{bw, bh, w.gradD}, {bw, 0, w.gradX}, {0, bh, w.gradY}};  // HH, HL, LH
  const int n = reg.col1 - reg.col0 + 1;
  for (const Pass& p : passes) {
    for (int y = reg.row0; y <= reg.row1; ++y) {
      int32_t* ew = w.edgeWeight + y * bw + reg.col0;
      // The divisor is the LL-quarter threshold for all three bands, while shrink_row below takes
      // the band's own threshold. The row of ew first holds the ratio and is then replaced in
      // place by the curve's weight.
      edge_ratio_row(p.grad + y * bw + reg.col0, w.thresholds + y * W + reg.col0, n, ew);
      for (int i = 0; i < n; ++i) ew[i] = ynr_six_point_from(curve, ew[i]);
      const int at = (y + p.dy) * W + reg.col0 + p.dx;
      shrink_row(a + at, w.thresholds + at, ew, n, scale, hw);
    }
  }
}

constexpr int32_t kSpatial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

// The range-weighted 3x3 sums of interior positions of a row: weights (S) and
// weighted values (M, wrapping as 32-bit words). Range weights lie in 0..128,
// so S stays small.
PIPESIM_INT_ROW_LOOP
void low_taps_row(const int32_t* __restrict up, const int32_t* __restrict mid, const int32_t* __restrict down,
                  const int32_t* __restrict q, const int32_t* __restrict shift, const int32_t* __restrict lut, int n,
                  int32_t* __restrict sums, int32_t* __restrict means) {
  // Taps i - 1 and i + 1 are read without bounds checks, so the caller must pass only columns and
  // rows whose whole window is inside.
  for (int i = 0; i < n; ++i) {
    const int32_t s[9] = {up[i - 1],  up[i],  up[i + 1],  mid[i - 1], mid[i],
                          mid[i + 1], down[i - 1], down[i], down[i + 1]};
    int32_t S = 0;
    uint32_t M = 0;
    for (int k = 0; k < 9; ++k) {
      const int32_t d = std::abs(s[k] - s[4]);
      int32_t rr = mul32(mul32(d, q[i]), 16) >> shift[i];
      rr = rr < 511 ? rr : 511;
      // A wrapped product can be negative, and this keeps the table index in 0..511.
      rr = rr > 0 ? rr : 0;
      // The centre tap has d = 0 and so reads lut[0]; a positive entry there keeps S above zero
      // for the division in low_band. The spatial weights add up to 16, so S is at most 2048.
      const int32_t Wk = lut[rr] * kSpatial[k];
      S += Wk;
      M += static_cast<uint32_t>(mul32(s[k], Wk));
    }
    sums[i] = S;
    means[i] = static_cast<int32_t>(M);
  }
}

void low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int rowOrigin, int colOrigin, YnrWork& w) {
  const YnrRegs& r = m->regs;
  const YnrLowRegion reg = ynr_low_region(level);
  const int bh = H / 2;
  int32_t* copy = w.llArrayCopy;  // stride W
  // The filter writes its results into a, so the taps must come from this copy; otherwise later
  // positions would mix in already filtered neighbours.
  for (int y = 0; y < bh; ++y) std::memcpy(copy + y * W, a + y * W, sizeof(int32_t) * (W / 2));
  const int32_t wgt = r.loFreqDenoiseWeight_fix[level];
  const int64_t scale = static_cast<int64_t>(r.loFreqNoiseCi_fix[level]) * r.loFreqBfScale_fix[level];
  ynr_sigma_table_follow(w.sigmaLow, r.loFreqNoiseSigma_fix, r.loFreqLumaPoint_fix);
  int32_t gains[kYnrWinW], q[kYnrWinW], shifts[kYnrWinW], sums[kYnrWinW], means[kYnrWinW];
  // Columns whose window lies inside the column bounds.
  const int inLo = std::max(reg.col0, reg.low + 1), inHi = std::min(reg.col1, reg.colHigh - 2);
  for (int y = reg.row0; y <= reg.row1; ++y) {
    ynr_gain_row(m, reg.col0, reg.col1, y, colOrigin, rowOrigin, level, 2, gains);
    for (int x = reg.col0; x <= reg.col1; ++x) {
      const int32_t L = copy[y * W + x];
      int32_t g = gains[x - reg.col0];
      if (level == 3) g = std::min(g, r.ynr_level4_max_gain);
      const int32_t sg = ynr_sigma_from_table(w.sigmaLow, L, g);
      // The lower limit of 1 gives a bit length of at least 1, and the upper limit a length of at
      // most 14. The stored shift therefore stays in 0..13 and is valid for a right shift.
      const int32_t I = static_cast<int32_t>(std::clamp<int64_t>((sg * scale + 256) >> 9, 1, 16383));
      // ynr_norm_reciprocal(I, 32768, 8, &shift) with I >= 1, by the table.
      const int F = ynr_bit_length(static_cast<uint32_t>(I));
      const int shift = F - 8;
      q[x] = kYnrReciprocal8[(F > 8 ? I >> shift : I << -shift) - 128];
      shifts[x] = shift + 7;
    }
    const bool rowsInside = y - 1 >= reg.low && y + 1 < reg.rowHigh;
    if (rowsInside && inLo <= inHi) {
      low_taps_row(copy + (y - 1) * W + inLo, copy + y * W + inLo, copy + (y + 1) * W + inLo, q + inLo,
                   shifts + inLo, w.rangeLut, inHi - inLo + 1, sums + inLo, means + inLo);
    }
    for (int x = reg.col0; x <= reg.col1; ++x) {
      // Positions whose window crosses a bound gather mirrored taps here. The arithmetic must stay
      // the same as in low_taps_row, wrapping included, or the filter would behave differently at
      // the borders.
      if (!rowsInside || x < inLo || x > inHi) {
        int32_t s[9];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            int row = y + i - 1, col = x + j - 1;
            ynr_mirror_pair(&row, &col, reg.low, reg.rowHigh, reg.low, reg.colHigh);
            s[i * 3 + j] = copy[row * W + col];
          }
        }
        int32_t S = 0;
        int32_t M = 0;
        for (int k = 0; k < 9; ++k) {
          const int32_t d = std::abs(s[k] - s[4]);
          const int32_t rr = std::min(mul32(mul32(d, q[x]), 16) >> shifts[x], 511);
          const int32_t Wk = w.rangeLut[std::clamp(rr, 0, 511)] * kSpatial[k];
          S += Wk;
          M = static_cast<int32_t>(static_cast<uint32_t>(M) + static_cast<uint32_t>(mul32(s[k], Wk)));
        }
        sums[x] = S;
        means[x] = M;
      }
      const int32_t L = copy[y * W + x];
      const int32_t M = means[x];
      // |2M| < 2^33 and 0 < S < 2^53: the double quotient truncates to the integer one.
      const double q2 = static_cast<double>(std::llabs(2 * static_cast<int64_t>(M))) / static_cast<double>(sums[x]);
      // Dividing twice the magnitude and then halving with + 1 rounds to nearest, with halves away
      // from zero. M = -5120 and S = 2048 give 5, then 3, and N = -3 once the sign is restored.
      int32_t N = static_cast<int32_t>((static_cast<int64_t>(q2) + 1) >> 1);
      if (M < 0) N = -N;
      int32_t o = ((128 - wgt) * L + wgt * N + 64) >> 7;
      // The filter may not change a coefficient's sign, and a zero coefficient stays zero whatever
      // its neighbours hold.
      if (L == 0 || (L > 0 && o < 0) || (L < 0 && o > 0)) o = 0;
      a[y * W + x] = std::clamp(o, -2048, 2047);
    }
  }
}

}  // namespace

// Sums 3x3 differences of the LL band in four directions and stores absolute values at stride bw,
// for region positions only. A vertical edge with columns 10, 10, 0 gives gx = 30, gy = 0 and gd =
// 20.
void ynr_v2_gradients(const int32_t* ll, int bw, int level, int32_t* gx, int32_t* gy, int32_t* gd) {
  const YnrRegion reg = ynr_detail_region(level);
  const Bounds bd = kGradientBounds[std::clamp(level, 0, 3)];
  // This reflects once only, so an index must not lie further outside than the bounds are wide.
  auto mirror = [](int v, int low, int high) { return v < low ? 2 * low - v : (v >= high ? 2 * high - v : v); };
  // Rows and columns mirror apart: the window's columns once per region.
  int left[kYnrWinW], right[kYnrWinW];
  for (int x = reg.col0; x <= reg.col1; ++x) {
    left[x] = mirror(x - 1, bd.colLow, bd.colHigh);
    right[x] = mirror(x + 1, bd.colLow, bd.colHigh);
  }
  for (int y = reg.row0; y <= reg.row1; ++y) {
    const int32_t* up = ll + mirror(y - 1, bd.rowLow, bd.rowHigh) * bw;
    const int32_t* mid = ll + mirror(y, bd.rowLow, bd.rowHigh) * bw;
    const int32_t* down = ll + mirror(y + 1, bd.rowLow, bd.rowHigh) * bw;
    for (int x = reg.col0; x <= reg.col1; ++x) {
      // The centre column is mirrored too, as the centre row is above, because a region position
      // may itself lie outside the bounds.
      const int xc = mirror(x, bd.colLow, bd.colHigh), xl = left[x], xr = right[x];
      const int32_t n[3][3] = {{up[xl], up[xc], up[xr]}, {mid[xl], mid[xc], mid[xr]}, {down[xl], down[xc], down[xr]}};
      const int32_t kh = n[0][0] - n[0][2] + n[1][0] - n[1][2] + n[2][0] - n[2][2];
      const int32_t kv = n[0][0] + n[0][1] + n[0][2] - n[2][0] - n[2][1] - n[2][2];
      const int32_t k1 = n[0][0] + n[0][1] + n[1][0] - n[1][2] - n[2][1] - n[2][2];
      const int32_t k2 = n[0][1] + n[0][2] - n[1][0] + n[1][2] - n[2][0] - n[2][1];
      gx[y * bw + x] = std::abs(kh);
      gy[y * bw + x] = std::abs(kv);
      // The two diagonal responses are averaged, with halves rounded up.
      gd[y * bw + x] = (std::abs(k1) + std::abs(k2) + 1) >> 1;
    }
  }
}

void ynr_v2_detail_bands(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                         YnrWork& w) {
  detail_bands(m, a, W, H, level, rowOrigin, colOrigin, w);
}

// Runs the same code as ynr_v2_detail_bands; the level argument alone selects the registers,
// region and curve.
void ynr_v2_coarse_detail_bands(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin,
                                int16_t colOrigin, YnrWork& w) {
  detail_bands(m, a, W, H, level, rowOrigin, colOrigin, w);
}

void ynr_v2_low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                     YnrWork& w) {
  low_band(m, a, W, H, level, rowOrigin, colOrigin, w);
}

void ynr_v2_coarse_low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin,
                            int16_t colOrigin, YnrWork& w) {
  low_band(m, a, W, H, level, rowOrigin, colOrigin, w);
}

void ynr_v2_process(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out) {
  // The initialisers are positional, coarse pair first and detail before low in each pair, so they
  // must match the member order of YnrStageOps. The table is constant and can be shared between
  // calls; working state travels through m and the YnrWork argument.
  static const YnrStageOps kOps = {ynr_v2_coarse_detail_bands, ynr_v2_coarse_low_band, ynr_v2_detail_bands,
                                   ynr_v2_low_band};
  ynr_tile_frame(m, in, width, height, bitDepth, out, kOps);
}

}  // namespace pipesim
