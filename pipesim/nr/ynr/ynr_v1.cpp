// V1 stages: the detail-band shrink (noise thresholds, edge weights, a 5x5
// bilateral estimate, the shrink; a soft-threshold blend on level 3) and the
// edge-aware 3x3 filter of the approximation band.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t range_weight(const YnrWork& w, int32_t r) { return w.rangeLut[std::clamp(r, 0, 511)]; }

// Eight leading bits of a positive value (128..255).
inline int32_t normalise8(int32_t v, int F) { return F < 9 ? v << (8 - F) : v >> (F - 8); }

// Band offsets in the array: LH 0, HL 1, HH 2.
struct BandPlace {
  int band, dx, dy;
};
inline BandPlace band_place(int band, int bw, int bh) {
  switch (band) {
    case 0: return {0, 0, bh};
    case 1: return {1, bw, 0};
    default: return {2, bw, bh};
  }
}

// A region of band positions with margins around it, row after row at a stride
// of the region's width and both margins: the positions of consecutive rows
// follow each other, so sixteen lanes read one window tap with one load (lanes
// on margin columns compute values nobody reads). Words past the last row are
// left for the last group's taps.
struct PaddedRegion {
  int row0, col0, n, rows, rowMargin, colMargin, stride;
  PaddedRegion(int r0, int r1, int c0, int c1, int rm, int cm)
      : row0(r0), col0(c0), n(c1 - c0 + 1), rows(r1 - r0 + 1), rowMargin(rm), colMargin(cm), stride(n + 2 * cm) {}
  int at(int x, int y) const { return (y - row0 + rowMargin) * stride + x - col0 + colMargin; }
  int first() const { return at(col0, row0); }
  int last() const { return at(col0 + n - 1, row0 + rows - 1); }
  int words() const { return (rows + 2 * rowMargin) * stride + 32; }
};

// The bilateral window of the detail bands: two positions on every side.
PaddedRegion bilateral_layout(const YnrRegion& reg) { return {reg.row0, reg.row1, reg.col0, reg.col1, 2, 2}; }

// A tabled sigma curve at v times a gain of 0 .. 255 (the product stays in 32 bits).
inline int32_t tabled_sigma(const YnrSigmaTable& t, int32_t v, int32_t g) {
  const int32_t c = v > t.hi ? t.hi : (v < t.lo ? t.lo : v);
  const int32_t r = (t.sigma[c - t.lo] * g + 8) >> 4;
  return r < 16383 ? r : 16383;
}

// The bilateral sigma and the three bands' thresholds of n positions of an LL
// row, from tabled curves, gains of 0 .. 255 and noise scales below 2^17.
PIPESIM_INT_ROW_LOOP
void threshold_row(const int32_t* __restrict ll, const int32_t* __restrict gains, int n, const YnrSigmaTable& high,
                   const YnrSigmaTable& noise, const int32_t* ci, int32_t* __restrict sigma,
                   int32_t* __restrict tLH, int32_t* __restrict tHL, int32_t* __restrict tHH) {
  const int32_t c0 = ci[0], c1 = ci[1], c2 = ci[2];
  auto threshold = [](int32_t c, int32_t s) {
    const int32_t t = std::min((c * s) >> 5, 16383) >> 5;
    return t > 1 ? t : 1;
  };
  for (int i = 0; i < n; ++i) {
    sigma[i] = tabled_sigma(high, ll[i], gains[i]);
    const int32_t s = tabled_sigma(noise, ll[i], gains[i]);
    tLH[i] = threshold(c0, s);
    tHL[i] = threshold(c1, s);
    tHH[i] = threshold(c2, s);
  }
}

// Noise thresholds of the three detail bands at the region positions; the
// mode-1 gains go to the gain cache.
void detail_thresholds(const vxisp_ynr* m, const int32_t* a, int W, int H, int level, int rowOrigin,
                       int colOrigin, const YnrRegion& reg, YnrWork& w) {
  const YnrRegs& r = m->regs;
  const int bw = W / 2, bh = H / 2;
  ynr_sigma_table_follow(w.sigmaHigh, r.hiFreqLumaNoiseSigma_fix, r.hiFreqLumaPoint_fix);
  ynr_sigma_table_follow(w.sigmaNoise, r.noiseSigma_fix, r.noiseLumaPoint_fix);
  // The bilateral step's sigma at its positions; margins 0.
  const PaddedRegion pad = bilateral_layout(reg);
  std::fill(w.bandSigma, w.bandSigma + pad.words(), 0);
  const int32_t* ci = r.ciISO_fix[level];
  bool rowLoop = w.sigmaHigh.tabled && w.sigmaNoise.tabled;
  for (int b = 0; b < 3; ++b) rowLoop = rowLoop && ci[b] > -(1 << 17) && ci[b] < (1 << 17);
  int32_t gains[kYnrWinW];
  for (int y = reg.row0; y <= reg.row1; ++y) {
    ynr_gain_row(m, reg.col0, reg.col1, y, colOrigin, rowOrigin, level, 1, gains);
    std::memcpy(w.gainCache + y * bw + reg.col0, gains, sizeof(int32_t) * (reg.col1 - reg.col0 + 1));
    if (rowLoop) {
      const int at = y * W + reg.col0;
      threshold_row(a + at, gains, reg.col1 - reg.col0 + 1, w.sigmaHigh, w.sigmaNoise, ci,
                    w.bandSigma + pad.at(reg.col0, y), w.thresholds + at + bh * W, w.thresholds + at + bw,
                    w.thresholds + at + bh * W + bw);
      continue;
    }
    for (int x = reg.col0; x <= reg.col1; ++x) {
      const int32_t g = gains[x - reg.col0];
      // The bilateral step of all three bands reads the same sigma.
      w.bandSigma[pad.at(x, y)] = ynr_sigma_from_table(w.sigmaHigh, a[y * W + x], g);
      const int32_t s = std::min(ynr_sigma_from_table(w.sigmaNoise, a[y * W + x], g), 16383);
      for (int b = 0; b < 3; ++b) {
        const BandPlace p = band_place(b, bw, bh);
        int64_t t = (static_cast<int64_t>(ci[b]) * s) >> 5;
        t = std::min<int64_t>(t, 16383) >> 5;
        w.thresholds[(y + p.dy) * W + x + p.dx] = static_cast<int32_t>(std::max<int64_t>(t, 1));
      }
    }
  }
}

// n / d truncated, for |n| and |d| below 2^52 (d != 0): the correctly rounded
// double quotient never reaches the next integer.
inline int64_t quotient(int64_t n, int64_t d) {
  return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
}

// Edge weights of the region positions into w.edgeWeight (band-sized).
void edge_weights(const vxisp_ynr* m, const int32_t* a, int W, int H, int level, YnrWork& w) {
  const int bw = W / 2, bh = H / 2;
  for (int y = 0; y < bh; ++y) std::memcpy(w.llCopy + y * bw, a + y * W, sizeof(int32_t) * bw);
  ynr_v1_edge_measure(w.llCopy, bw, bh, level, w.edgeWeight);
  const YnrRegs& r = m->regs;
  const int32_t* X = level == 3 ? r.detailThreLevel4_fix : r.detailThreLevel_fix;
  const int32_t* Y = level == 3 ? r.detailThreRatioLevel4_fix : r.detailThreRatioLevel_fix[level];
  YnrSixPointTable& curve = w.edgeCurve[std::clamp(level, 0, kYnrLevels - 1)];
  ynr_six_point_follow(curve, X, Y);
  const YnrRegion reg = ynr_detail_region(level);
  for (int y = reg.row0; y <= reg.row1; ++y) {
    for (int x = reg.col0; x <= reg.col1; ++x) {
      w.edgeWeight[y * bw + x] = ynr_six_point_from(curve, w.edgeWeight[y * bw + x]);
    }
  }
}

// Spatial index of the 5x5 window by squared distance; 5 marks the centre.
constexpr int kSiteIndex[25] = {4, 3, 2, 3, 4, 3, 1, 0, 1, 3, 2, 0, 5, 0, 2, 3, 1, 0, 1, 3, 4, 3, 2, 3, 4};

// Range weights of sixteen r in 0..511 from the falling curve's segments, by
// the block of sixteen r that lies in one segment: there the weight is
// y0 - rdiv(fall x (r - x0), 2^shift) = y0 - ((fall x r + offset) >> shift),
// offset = 2^shift / 2 - 1 - fall x x0 (the rounded quotient of a value that
// is never positive). Checked against the table when it is set up.
__attribute__((always_inline)) inline I32x16 range_weights16(I32x16 r, const YnrWork& w) {
  const I32x16 block = r >> 4;
  const I32x16 top = permute_lanes(load16(w.rangeTop), load16(w.rangeTop + 16), block);
  const I32x16 fall = permute_lanes(load16(w.rangeFall), load16(w.rangeFall + 16), block);
  const I32x16 offset = permute_lanes(load16(w.rangeOffset), load16(w.rangeOffset + 16), block);
  const I32x16 shift = permute_lanes(load16(w.rangeShift), load16(w.rangeShift + 16), block);
  return top - ((fall * r + offset) >> shift);
}

typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef double F64x8 __attribute__((vector_size(64)));

// Bit lengths of sixteen values of 1 .. 2^31 - 1 from their float exponents;
// values of 2^24 and above drop eight bits first, so no rounding can carry
// them to the next power of two.
__attribute__((always_inline)) inline I32x16 bit_length16(I32x16 v) {
  const I32x16 big = v >= (1 << 24);
  const F32x16 f = __builtin_convertvector(big ? v >> 8 : v, F32x16);
  return (((I32x16)f >> 23) - 126) + (big & 8);
}

// Eight leading bits of sixteen positive values of bit lengths F.
__attribute__((always_inline)) inline I32x16 normalise8_16(I32x16 v, I32x16 F) {
  const I32x16 up = 8 - F;
  return up > 0 ? v << (up > 0 ? up : 0) : v >> (up < 0 ? -up : 0);
}

// n / d truncated for 0 <= n, 1 <= d with n + d <= 2^23: the correctly
// rounded float quotient never reaches the next integer.
__attribute__((always_inline)) inline I32x16 small_quotient16(I32x16 n, I32x16 d) {
  return __builtin_convertvector(__builtin_convertvector(n, F32x16) / __builtin_convertvector(d, F32x16), I32x16);
}

// n / d truncated toward zero for 32-bit n and d >= 1 whose quotient fits, in
// exact double division, eight lanes at a time.
__attribute__((always_inline)) inline I32x16 quotient16(I32x16 n, I32x16 d) {
  I32x8 half[2][2];
  std::memcpy(half[0], &n, sizeof n);
  std::memcpy(half[1], &d, sizeof d);
  I32x8 q[2];
  for (int h = 0; h < 2; ++h) {
    const F64x8 nd = __builtin_convertvector(half[0][h], F64x8), dd = __builtin_convertvector(half[1][h], F64x8);
    q[h] = __builtin_convertvector(nd / dd, I32x8);
  }
  I32x16 out;
  std::memcpy(&out, q, sizeof out);
  return out;
}

// rdiv of sixteen n by one d >= 1.
__attribute__((always_inline)) inline I32x16 rdiv16(I32x16 n, int32_t d) {
  return quotient16(n + (n > 0 ? I32x16{} + d / 2 : I32x16{} + (1 - d / 2)), I32x16{} + d);
}

__attribute__((always_inline)) inline I32x16 abs16(I32x16 v) { return v < 0 ? -v : v; }
__attribute__((always_inline)) inline I32x16 min16(I32x16 a, I32x16 b) { return a < b ? a : b; }
__attribute__((always_inline)) inline I32x16 max16(I32x16 a, I32x16 b) { return a > b ? a : b; }

// The 5x5 sums of the positions first .. last of a padded band copy, sixteen
// at a time (inv and shift at the same positions, 0 on the margins).
PIPESIM_INT_ROW_LOOP
void bilateral_lanes(const int32_t* band, int stride, int first, int last, const int32_t* inv,
                     const int32_t* shift, const int32_t* S, const YnrWork& w, int32_t* sumW, int32_t* sum,
                     int32_t* w12) {
  for (int p = first; p <= last; p += 16) {
    const I32x16 c = load16(band + p);
    const U32x16 iv = (U32x16)load16(inv + p);
    const I32x16 sh = load16(shift + p);
    // Sums wrap as 32-bit words: margin lanes may read any values.
    U32x16 sw = U32x16{} + 0u, sv = U32x16{} + 0u;
    I32x16 centre = I32x16{} + 0;
    int k = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      const int32_t* row = band + p + dy * stride;
      for (int dx = -2; dx <= 2; ++dx, ++k) {
        const I32x16 v = load16(row + dx);
        const I32x16 diff = (I32x16)((U32x16)v - (U32x16)c);
        const I32x16 d = diff < 0 ? (I32x16)(0u - (U32x16)diff) : diff;
        I32x16 rr = ((I32x16)((U32x16)d * iv * 16u)) >> sh;
        rr = rr > 511 ? I32x16{} + 511 : rr;
        rr = rr < 0 ? I32x16{} + 0 : rr;
        I32x16 wk = (range_weights16(rr, w) * S[k]) >> 7;
        wk = wk > 127 ? I32x16{} + 127 : wk;
        if (k == 12) centre = wk;
        sw += (U32x16)wk;
        sv += (U32x16)wk * (U32x16)v;
      }
    }
    std::memcpy(sumW + p, &sw, sizeof sw);
    std::memcpy(sum + p, &sv, sizeof sv);
    std::memcpy(w12 + p, &centre, sizeof centre);
  }
}

// The range scale of the positions first .. last: D = (s x scale + 256) >> 9
// in 1 .. 16383 as a reciprocal of its eight leading bits and a shift, for
// |scale| <= 2^16 (s <= 16383 keeps the product in 32 bits).
PIPESIM_INT_ROW_LOOP
void range_scales_lanes(const int32_t* sigma, int first, int last, int32_t scale, int32_t* inv, int32_t* shift) {
  const I32x16 zero = I32x16{} + 0;
  for (int p = first; p <= last; p += 16) {
    I32x16 D = (load16(sigma + p) * scale + 256) >> 9;
    D = D < 1 ? zero + 1 : (D > 16383 ? zero + 16383 : D);
    const I32x16 F = bit_length16(D);
    const I32x16 q = small_quotient16(zero + 32768, normalise8_16(D, F));
    std::memcpy(inv + p, &q, sizeof q);
    const I32x16 sh = F - 1;
    std::memcpy(shift + p, &sh, sizeof sh);
  }
}

// The estimate B and the centre ratio U of lanes from their sums. The
// quotients of 32-bit integers in double precision truncate to the integer ones.
PIPESIM_INT_ROW_LOOP
void bilateral_means(const int32_t* __restrict band, const int32_t* __restrict sumW, const int32_t* __restrict sum,
                     const int32_t* __restrict w12, int n, int32_t* __restrict estimate,
                     int32_t* __restrict ratio) {
  for (int l = 0; l < n; ++l) {
    const int32_t c = band[l];
    const double sw = static_cast<double>(sumW[l]);
    int32_t J = (static_cast<int32_t>(static_cast<double>(std::abs(2 * sum[l])) / sw) + 1) >> 1;
    J = sum[l] < 0 ? -J : J;
    ratio[l] = static_cast<int32_t>(static_cast<double>(w12[l] * 16) / sw);
    estimate[l] = c == 0 || (c > 0 && J < 0) || (c < 0 && J > 0) ? 0 : J;
  }
}

// B and U of the region from the padded band copy (w.bandCopy) into w.estimate
// and w.centreRatio at the same positions.
void bilateral(const vxisp_ynr* m, int level, int ci, const YnrRegion& reg, YnrWork& w) {
  const YnrRegs& r = m->regs;
  const PaddedRegion pad = bilateral_layout(reg);
  int32_t S[25];
  for (int k = 0; k < 25; ++k) S[k] = kSiteIndex[k] == 5 ? 128 : r.HiFreqBfSiteWeight5x5[level][kSiteIndex[k]];
  const int32_t* band = w.bandCopy;
  const int first = pad.first(), last = pad.last(), words = pad.words();
  if (w.rangeBySegments) {
    // Five arrays of at most 70 x 22 + 32 words (level 0) in the LL array copy.
    int32_t* inv = w.llArrayCopy;
    int32_t* shift = inv + words;
    int32_t* sumW = shift + words;
    int32_t* sum = sumW + words;
    int32_t* w12 = sum + words;
    const int64_t scale = static_cast<int64_t>(ci) * r.hiFreqBfScale_fix[level];
    if (scale >= -(1 << 16) && scale <= (1 << 16)) {
      range_scales_lanes(w.bandSigma, first, last, static_cast<int32_t>(scale), inv, shift);
    } else {
      for (int p = first; p <= last + 15; ++p) {
        const int64_t D = std::clamp<int64_t>((w.bandSigma[p] * scale + 256) >> 9, 1, 16383);
        const int F = ynr_bit_length(static_cast<uint32_t>(D));
        inv[p] = kYnrReciprocal8[normalise8(static_cast<int32_t>(D), F) - 128];
        shift[p] = F - 1;
      }
    }
    bilateral_lanes(band, pad.stride, first, last, inv, shift, S, w, sumW, sum, w12);
    bilateral_means(band + first, sumW + first, sum + first, w12 + first, last - first + 1, w.estimate + first,
                    w.centreRatio + first);
    return;
  }
  for (int y = reg.row0; y <= reg.row1; ++y) {
    for (int x = reg.col0; x <= reg.col1; ++x) {
      const int at = pad.at(x, y);
      const int32_t c = band[at];
      const int32_t s = w.bandSigma[at];
      int64_t D = (static_cast<int64_t>(s) * ci * r.hiFreqBfScale_fix[level] + 256) >> 9;
      D = std::clamp<int64_t>(D, 1, 16383);
      const int F = ynr_bit_length(static_cast<uint32_t>(D));
      const int32_t inv = kYnrReciprocal8[normalise8(static_cast<int32_t>(D), F) - 128];
      int32_t sumW = 0, sum = 0, w12 = 0;
      int k = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        const int32_t* row = band + at + dy * pad.stride;
        for (int dx = -2; dx <= 2; ++dx, ++k) {
          const int32_t v = row[dx];
          const int32_t d = std::abs(v - c);
          const int32_t rr = std::min(mul32(mul32(d, inv), 16) >> (F - 1), 511);
          const int32_t Wk = std::min((range_weight(w, rr) * S[k]) >> 7, 127);
          if (k == 12) w12 = Wk;
          sumW += Wk;
          sum += Wk * v;
        }
      }
      int32_t J = ((std::abs(2 * sum) / sumW) + 1) >> 1;
      if (sum < 0) J = -J;
      w.centreRatio[at] = (w12 * 16) / sumW;
      int32_t B = J;
      if (c == 0 || (c > 0 && J < 0) || (c < 0 && J > 0)) B = 0;
      w.estimate[at] = B;
    }
  }
}

// The shrink of a band row: coef, T at array positions; the rest band-sized.
PIPESIM_INT_ROW_LOOP
void shrink_row(int32_t* __restrict coef, const int32_t* __restrict T, const int32_t* __restrict est,
                const int32_t* __restrict ratio, const int32_t* __restrict ew, int n, int32_t strength,
                int32_t weight, int32_t minAdj, int32_t softScale) {
  for (int i = 0; i < n; ++i) {
    const int32_t c = coef[i];
    const int32_t diff = c - est[i];
    const int32_t ad = std::abs(diff);
    int32_t P = std::min((ad * std::max(strength - ratio[i], 16) + 8) >> 4, 8191);
    int32_t wt = (ew[i] * weight) >> 7;
    wt = wt > 16 ? 16 : (wt < minAdj ? minAdj : wt);
    P = std::min((wt * P + 8) >> 4, 8191);
    // T >= 1: the double quotient truncates to the integer one.
    const int32_t o =
        std::min(static_cast<int32_t>(static_cast<double>(ad * 16) / static_cast<double>(T[i])), 16);
    P = std::min((o * P + 8) >> 4, 8191);
    const int32_t dd = diff < 0 ? -P : P;
    int32_t mm = std::clamp(c - dd, -4096, 4095);
    mm = (c < 0 && mm > 0) || (c >= 0 && mm < 0) ? 0 : mm;
    int32_t q = std::abs(mm) - ((T[i] * softScale) >> 8);
    q = q > 0 ? q : 0;
    coef[i] = mm < 0 ? -q : q;
  }
}

void band_shrink(const vxisp_ynr* m, int32_t* a, int W, int level, const BandPlace& p, const YnrRegion& reg,
                 YnrWork& w) {
  const YnrRegs& r = m->regs;
  const int bw = W / 2;
  const int n = reg.col1 - reg.col0 + 1;
  const PaddedRegion pad = bilateral_layout(reg);
  for (int y = reg.row0; y <= reg.row1; ++y) {
    const int i = y * bw + reg.col0, b = pad.at(reg.col0, y);
    const int at = (y + p.dy) * W + reg.col0 + p.dx;
    shrink_row(a + at, w.thresholds + at, w.estimate + b, w.centreRatio + b, w.edgeWeight + i, n,
               r.hiFreqDenoiseStrength_fix, r.hiFreqDenoiseWeight_fix[level], r.detailMinAdjDnW_fix,
               r.hiFreqSoftThreScale_fix[level]);
  }
}

}  // namespace

namespace {

// Edge measures of n positions of a row from the rows above, through and below
// it (the pointers at the first position; its neighbours lie inside).
PIPESIM_INT_ROW_LOOP
void edge_measure_row(const int32_t* __restrict up, const int32_t* __restrict mid, const int32_t* __restrict down,
                      int n, int32_t* __restrict out) {
  for (int i = 0; i < n; ++i) {
    const int32_t k1 = up[i - 1] + up[i] + mid[i - 1] - mid[i + 1] - down[i] - down[i + 1];
    const int32_t k2 = up[i] + up[i + 1] - mid[i - 1] + mid[i + 1] - down[i - 1] - down[i];
    const int32_t k3 = up[i - 1] + up[i] + up[i + 1] - down[i - 1] - down[i] - down[i + 1];
    const int32_t k4 = up[i - 1] - up[i + 1] + mid[i - 1] - mid[i + 1] + down[i - 1] - down[i + 1];
    out[i] = (std::abs(k1) + std::abs(k2) + std::abs(k3) + std::abs(k4) + 4) >> 3;
  }
}

}  // namespace

void ynr_v1_edge_measure(const int32_t* ll, int bw, int bh, int level, int32_t* out) {
  const YnrRegion reg = ynr_detail_region(level);
  if (reg.row0 >= 1 && reg.row1 + 1 < bh && reg.col0 >= 1 && reg.col1 + 1 < bw) {
    for (int y = reg.row0; y <= reg.row1; ++y) {
      const int32_t* mid = ll + y * bw + reg.col0;
      edge_measure_row(mid - bw, mid, mid + bw, reg.col1 - reg.col0 + 1, out + y * bw + reg.col0);
    }
    return;
  }
  // The coarsest band mirrors about its edges.
  auto mirror = [](int v, int n) { return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v); };
  for (int y = reg.row0; y <= reg.row1; ++y) {
    for (int x = reg.col0; x <= reg.col1; ++x) {
      int32_t n[3][3];
      for (int i = 0; i < 3; ++i) {
        const int32_t* row = ll + mirror(y + i - 1, bh) * bw;
        for (int j = 0; j < 3; ++j) n[i][j] = row[mirror(x + j - 1, bw)];
      }
      const int32_t k1 = n[0][0] + n[0][1] + n[1][0] - n[1][2] - n[2][1] - n[2][2];
      const int32_t k2 = n[0][1] + n[0][2] - n[1][0] + n[1][2] - n[2][0] - n[2][1];
      const int32_t k3 = n[0][0] + n[0][1] + n[0][2] - n[2][0] - n[2][1] - n[2][2];
      const int32_t k4 = n[0][0] - n[0][2] + n[1][0] - n[1][2] + n[2][0] - n[2][2];
      out[y * bw + x] = (std::abs(k1) + std::abs(k2) + std::abs(k3) + std::abs(k4) + 4) >> 3;
    }
  }
}

void ynr_v1_high_bands(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                       YnrWork& w) {
  const YnrRegion reg = ynr_detail_region(level);
  detail_thresholds(m, a, W, H, level, rowOrigin, colOrigin, reg, w);
  edge_weights(m, a, W, H, level, w);
  const int bw = W / 2, bh = H / 2;
  for (int b : {1, 0, 2}) {  // HL, LH, HH
    const BandPlace p = band_place(b, bw, bh);
    // The band around the region; the margins lie inside the band on every level.
    const PaddedRegion pad = bilateral_layout(reg);
    for (int i = 0; i < pad.rows + 4; ++i) {
      std::memcpy(w.bandCopy + i * pad.stride, a + (reg.row0 - 2 + i + p.dy) * W + reg.col0 - 2 + p.dx,
                  sizeof(int32_t) * pad.stride);
    }
    std::fill(w.bandCopy + (pad.rows + 4) * pad.stride, w.bandCopy + pad.words(), 0);
    bilateral(m, level, m->regs.ciISO_fix[level][b], reg, w);
    band_shrink(m, a, W, level, p, reg, w);
  }
}

void ynr_v1_coarse_high_bands(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin,
                              int16_t colOrigin, YnrWork& w) {
  const YnrRegion reg = ynr_detail_region(level);
  detail_thresholds(m, a, W, H, level, rowOrigin, colOrigin, reg, w);
  edge_weights(m, a, W, H, level, w);
  const int bw = W / 2, bh = H / 2;
  const int32_t hw = m->regs.hiFreqDenoiseWeight_fix[3];
  for (int b : {1, 0, 2}) {
    const BandPlace p = band_place(b, bw, bh);
    for (int y = 0; y < bh; ++y) {
      for (int x = 0; x < bw; ++x) {
        int32_t& coef = a[(y + p.dy) * W + x + p.dx];
        const int32_t c = coef;
        const int32_t T = w.thresholds[(y + p.dy) * W + x + p.dx];
        int32_t st = std::abs(c) - T;
        if (st <= 0) st = 0;
        if (c < 0) st = -st;
        const int32_t wt = std::clamp(mul32(w.edgeWeight[y * bw + x], hw), 1, 2048);
        coef = std::clamp(((((2048 - wt) * c) >> 10) + 1 + ((wt * st) >> 10)) >> 1, -4096, 4095);
      }
    }
  }
}

namespace {

// The edge-aware LL filter of one level, one position at a time.
void low_band_scalar(vxisp_ynr* m, int32_t* a, int W, int H, int level, int rowOrigin, int colOrigin,
                     YnrWork& w) {
  const YnrRegs& r = m->regs;
  const YnrLowRegion reg = ynr_low_region(level);
  const int bw = W / 2, bh = H / 2;
  int32_t* copy = w.llArrayCopy;  // stride W
  for (int y = 0; y < bh; ++y) std::memcpy(copy + y * W, a + y * W, sizeof(int32_t) * bw);
  // Levels 0..2 read the first copy of each constant, level 3 the second.
  const int c = level == 3 ? 1 : 0;
  const int32_t ceilingFactor = r.ll_const[0 + c], floorFactor = r.ll_const[2 + c];
  const int32_t kneeHigh = r.ll_const[6 + c], kneeLow = r.ll_const[8 + c];
  const int32_t gainFloor = r.ll_const[10 + c], weightMin = r.ll_const[12 + c], flatWeight = r.ll_const[14 + c];
  const int32_t wgt = r.loFreqDenoiseWeight_fix[level];
  const int32_t bfMin = r.loFreqBfScale_fix[level], bfMax = r.loFreqDirectionStrength_fix;
  const int32_t m0 = r.loFreqDenoiseStrength_fix[0], m1 = r.loFreqDenoiseStrength_fix[1];
  auto mr = [&](int v) { return v < reg.low ? 2 * reg.low - v : (v >= reg.rowHigh ? 2 * reg.rowHigh - v : v); };
  auto mc = [&](int v) { return v < reg.low ? 2 * reg.low - v : (v >= reg.colHigh ? 2 * reg.colHigh - v : v); };

  ynr_sigma_table_follow(w.sigmaLow, r.loFreqNoiseSigma_fix, r.loFreqLumaPoint_fix);
  int32_t gains[kYnrWinW];
  for (int y = reg.row0; y <= reg.row1; ++y) {
    ynr_gain_row(m, reg.col0, reg.col1, y, colOrigin, rowOrigin, level, 2, gains);
    const int32_t* rowUp = copy + mr(y - 1) * W;
    const int32_t* rowMid = copy + mr(y) * W;
    const int32_t* rowDown = copy + mr(y + 1) * W;
    for (int x = reg.col0; x <= reg.col1; ++x) {
      const int xl = mc(x - 1), xc = mc(x), xr = mc(x + 1), xl2 = mc(x - 2), xr2 = mc(x + 2);
      const int32_t s[9] = {rowUp[xl],   rowUp[xc],   rowUp[xr],   rowMid[xl], rowMid[xc],
                            rowMid[xr], rowDown[xl], rowDown[xc], rowDown[xr]};
      const int32_t sa = rowUp[xl2], sb = rowUp[xr2], sc = rowDown[xl2], sd = rowDown[xr2];
      const int32_t L = copy[y * W + x];

      int32_t g = gains[x - reg.col0];
      if (level == 3) g = std::min(g, r.ynr_level4_max_gain);
      const int32_t sg = ynr_sigma_from_table(w.sigmaLow, L, g);
      const int32_t sigmaLL = std::min(mul32(sg, r.loFreqNoiseCi_fix[level]) >> 5, 16383);

      // Flatness: about 6 sigma / total, in a floating form of exponent and mantissa.
      int32_t total = std::abs(s[0] - s[1]) + std::abs(s[1] - s[2]) + std::abs(s[3] - s[4]) +
                      std::abs(s[4] - s[5]) + std::abs(s[6] - s[7]) + std::abs(s[7] - s[8]) +
                      std::abs(s[0] - s[3]) + std::abs(s[3] - s[6]) + std::abs(s[1] - s[4]) +
                      std::abs(s[4] - s[7]) + std::abs(s[2] - s[5]) + std::abs(s[5] - s[8]);
      if (total < 1) total = 1;
      int32_t ns = 6 * sigmaLL, es = 0, et = 0;
      // A negative noise level (a negative scale register) has no exponent: no flat area.
      // Doubled until at least 2^16 (ns) and 2^15 (total), counted by bit lengths.
      if (ns > 0) {
        const int bits = ynr_bit_length(static_cast<uint32_t>(ns));
        es = bits < 17 ? 17 - bits : 0;
        ns = (ns << es) >> 1;
      }
      {
        const int bits = ynr_bit_length(static_cast<uint32_t>(total));
        et = bits < 16 ? 16 - bits : 0;
        total <<= et;
      }
      const int k = es - et + 8;
      int32_t flat = 0;
      if (k < 10 && ns > 0) {
        flat = k < 0 ? 511 : std::min((static_cast<int32_t>(quotient(ns, total >> 8)) * 2) >> k, 511);
      }

      const int32_t Dh = std::abs(2 * s[1] - s[0] - s[2]) + 2 * std::abs(2 * s[4] - s[3] - s[5]) +
                         std::abs(2 * s[7] - s[6] - s[8]);
      const int32_t Dv = std::abs(2 * s[3] - s[0] - s[6]) + 2 * std::abs(2 * s[4] - s[1] - s[7]) +
                         std::abs(2 * s[5] - s[2] - s[8]);
      const int32_t Da = std::abs(2 * s[3] - s[1] - sc) + 2 * std::abs(2 * s[4] - s[2] - s[6]) +
                         std::abs(2 * s[5] - s[7] - sb);
      const int32_t Dd = std::abs(2 * s[3] - s[7] - sa) + 2 * std::abs(2 * s[4] - s[0] - s[8]) +
                         std::abs(2 * s[5] - s[1] - sd);

      int32_t u = std::min(mul32(ceilingFactor, sigmaLL) >> 4, 16383);
      u = std::min(u, 4 * std::min({Dh, Dv, Da, Dd}));
      u = std::max(u, mul32(floorFactor, sigmaLL) >> 4);
      if (u < 2) u = 1;
      const int F = ynr_bit_length(static_cast<uint32_t>(u));
      const int64_t q = kYnrReciprocal8[normalise8(u, F) - 128];
      int32_t dw[4];
      const int32_t D[4] = {Dh, Dv, Da, Dd};
      for (int i = 0; i < 4; ++i) {
        const int64_t rr = std::min<int64_t>((static_cast<int64_t>(D[i]) * q * 8) >> F, 511);
        dw[i] = range_weight(w, static_cast<int32_t>(rr));
        if (dw[i] < weightMin) dw[i] = 0;
      }
      const int32_t wh = dw[0], wv = dw[1], wa = dw[2], wd = dw[3];
      const int32_t mx = std::max({wh, wv, wa, wd});
      int32_t kern[9];
      if (mx > 1) {
        const int sh = 8 - ynr_bit_length(static_cast<uint32_t>(mx));
        const int32_t k0[9] = {wd, wv, wa, wh, mx, wh, wa, wv, wd};
        for (int i = 0; i < 9; ++i) kern[i] = sh >= 0 ? k0[i] << sh : k0[i] >> -sh;
      } else {
        for (int32_t& v : kern) v = flatWeight;
      }
      int64_t ksum = 0;
      for (int32_t v : kern) ksum += v;
      const int64_t f = ksum != 0 ? quotient(static_cast<int64_t>(kern[4]) * 128, ksum) : 0;

      int32_t A;
      if (f >= kneeHigh) {
        A = bfMax;
      } else if (f < kneeLow) {
        A = bfMin;
      } else {
        A = bfMin + ynr_rdiv(mul32(static_cast<int32_t>(f) - kneeLow, bfMax - bfMin), kneeHigh - kneeLow);
        A = std::clamp(A, std::min(bfMin, bfMax), std::max(bfMin, bfMax));
      }

      const int32_t p = std::max(static_cast<int32_t>((f * A) >> 7), gainFloor);
      int32_t v = mul32(u, p) >> 4;
      if (v < 2) v = 1;
      v = std::min(v, 16383);
      const int F2 = ynr_bit_length(static_cast<uint32_t>(v));
      const int32_t q2 = kYnrReciprocal8[normalise8(v, F2) - 128];

      int64_t tsum = 0;
      int64_t acc = 0;
      for (int i = 0; i < 9; ++i) {
        const int32_t rr = std::min(mul32(mul32(std::abs(s[i] - s[4]), q2), 16) >> (F2 - 1), 511);
        const int32_t t = (range_weight(w, rr) * kern[i]) >> 7;
        tsum += t;
        acc += static_cast<int64_t>(t) * s[i];
      }
      const int32_t acc32 = static_cast<int32_t>(acc);
      int32_t e = L;
      if (tsum > 0) e = static_cast<int32_t>((quotient(std::llabs(2 * static_cast<int64_t>(acc32)), tsum) + 1) >> 1);
      if (acc32 < 0) e = -e;

      const int32_t gs = (s[0] + 2 * s[1] + s[2] + 2 * s[3] + 4 * s[4] + 2 * s[5] + s[6] + 2 * s[7] + s[8] + 8) >> 4;

      // The knees in 64 bits: a page without a smooth-area blend gives a knee
      // of 2^31 - 1, which must stay out of reach rather than wrap negative.
      int32_t merged;
      if (flat >= 2 * int64_t{m1}) {
        merged = gs;
      } else if (flat <= m1) {
        merged = e;
      } else {
        const int64_t j = std::clamp<int64_t>(((int64_t{flat} * m0 * 2) >> 4) - 16, 0, 15);
        merged = static_cast<int32_t>(((gs - e) * j + e * 16 + 8) >> 4);
      }

      int32_t o = ((128 - wgt) * L + wgt * merged + 64) >> 7;
      if (L == 0 || (L > 0 && o < 0) || (L < 0 && o > 0)) o = 0;
      a[y * W + x] = std::clamp(o, -2048, 2047);
    }
  }
  (void)H;
}

// The registers of the LL filter of one level, checked to lie in the ranges for
// which the lanes keep every intermediate in 32 bits.
struct LowBandConsts {
  int32_t ceilingFactor, floorFactor, kneeHigh, kneeLow, gainFloor, weightMin, flatWeight;
  int32_t weight, bfMin, bfMax, bfLo, bfHi, m0;
  int32_t m1, twoM1;  // the knees clamped to -1 .. 1024 (flat is 0 .. 511)
};

// The filter of the positions first .. last of the padded copy, sixteen at a
// time; sigma holds sigmaLL at the same positions. Bounded by the caller:
// |sample| <= 2^16, 0 <= sigmaLL <= 16383.
PIPESIM_INT_ROW_LOOP
void low_band_lanes(const int32_t* copy, const int32_t* sigma, int stride, int first, int last,
                    const LowBandConsts& k, const YnrWork& w, int32_t* out) {
  const I32x16 zero = I32x16{} + 0;
  for (int p = first; p <= last; p += 16) {
    const int32_t* up = copy + p - stride;
    const int32_t* mid = copy + p;
    const int32_t* down = copy + p + stride;
    const I32x16 s[9] = {load16(up - 1),  load16(up),  load16(up + 1),  load16(mid - 1), load16(mid),
                         load16(mid + 1), load16(down - 1), load16(down), load16(down + 1)};
    const I32x16 sa = load16(up - 2), sb = load16(up + 2), sc = load16(down - 2), sd = load16(down + 2);
    const I32x16 L = s[4];
    const I32x16 sigmaLL = load16(sigma + p);

    // Flatness, as the scalar filter forms it.
    I32x16 total = abs16(s[0] - s[1]) + abs16(s[1] - s[2]) + abs16(s[3] - s[4]) + abs16(s[4] - s[5]) +
                   abs16(s[6] - s[7]) + abs16(s[7] - s[8]) + abs16(s[0] - s[3]) + abs16(s[3] - s[6]) +
                   abs16(s[1] - s[4]) + abs16(s[4] - s[7]) + abs16(s[2] - s[5]) + abs16(s[5] - s[8]);
    total = max16(total, zero + 1);
    I32x16 ns = 6 * sigmaLL;
    const I32x16 noisy = ns > 0;
    const I32x16 nsBits = bit_length16(max16(ns, zero + 1));
    const I32x16 es = noisy & max16(17 - nsBits, zero);
    ns = (ns << es) >> 1;
    const I32x16 et = max16(16 - bit_length16(total), zero);
    total <<= et;
    const I32x16 kf = es - et + 8;
    const I32x16 ratio = small_quotient16(max16(ns, zero), total >> 8) * 2;
    I32x16 flat = min16(ratio >> max16(kf, zero), zero + 511);
    flat = kf < 0 ? zero + 511 : flat;
    flat = (kf < 10) & noisy ? flat : zero;

    const I32x16 Dh = abs16(2 * s[1] - s[0] - s[2]) + 2 * abs16(2 * s[4] - s[3] - s[5]) + abs16(2 * s[7] - s[6] - s[8]);
    const I32x16 Dv = abs16(2 * s[3] - s[0] - s[6]) + 2 * abs16(2 * s[4] - s[1] - s[7]) + abs16(2 * s[5] - s[2] - s[8]);
    const I32x16 Da = abs16(2 * s[3] - s[1] - sc) + 2 * abs16(2 * s[4] - s[2] - s[6]) + abs16(2 * s[5] - s[7] - sb);
    const I32x16 Dd = abs16(2 * s[3] - s[7] - sa) + 2 * abs16(2 * s[4] - s[0] - s[8]) + abs16(2 * s[5] - s[1] - sd);

    // u < 2^21 by the register bounds, so F <= 21.
    I32x16 u = min16((k.ceilingFactor * sigmaLL) >> 4, zero + 16383);
    u = min16(u, 4 * min16(min16(Dh, Dv), min16(Da, Dd)));
    u = max16(u, (k.floorFactor * sigmaLL) >> 4);
    u = u < 2 ? zero + 1 : u;
    const I32x16 F = bit_length16(u);
    const I32x16 q = small_quotient16(zero + 32768, normalise8_16(u, F));
    // D below 2^20 keeps D x q x 8 in 32 bits; larger D give 511 all the same.
    I32x16 dw[4];
    const I32x16 D[4] = {Dh, Dv, Da, Dd};
    for (int i = 0; i < 4; ++i) {
      const I32x16 rr = min16((min16(D[i], zero + ((1 << 20) - 1)) * q * 8) >> F, zero + 511);
      const I32x16 rw = range_weights16(rr, w);
      dw[i] = rw < k.weightMin ? zero : rw;
    }
    const I32x16 wh = dw[0], wv = dw[1], wa = dw[2], wd = dw[3];
    const I32x16 mx = max16(max16(wh, wv), max16(wa, wd));
    const I32x16 directed = mx > 1;
    // Weights are 0 .. 128: the shift is never negative.
    const I32x16 sh = 8 - bit_length16(max16(mx, zero + 1));
    const I32x16 flatW = zero + k.flatWeight;
    const I32x16 kd = directed ? wd << sh : flatW, kv = directed ? wv << sh : flatW;
    const I32x16 ka = directed ? wa << sh : flatW, kh = directed ? wh << sh : flatW;
    const I32x16 kc = directed ? mx << sh : flatW;
    const I32x16 kern[9] = {kd, kv, ka, kh, kc, kh, ka, kv, kd};
    const I32x16 ksum = 2 * (kd + kv + ka + kh) + kc;
    const I32x16 f = ksum != 0 ? small_quotient16(kc * 128, max16(ksum, zero + 1)) : zero;

    // Between the knees the divisor is at least 1; other lanes are replaced.
    I32x16 A = k.bfMin + rdiv16((f - k.kneeLow) * (k.bfMax - k.bfMin), std::max(k.kneeHigh - k.kneeLow, 1));
    A = min16(max16(A, zero + k.bfLo), zero + k.bfHi);
    A = f < k.kneeLow ? zero + k.bfMin : A;
    A = f >= k.kneeHigh ? zero + k.bfMax : A;

    const I32x16 pg = max16((f * A) >> 7, zero + k.gainFloor);
    I32x16 v = (I32x16)((U32x16)u * (U32x16)pg) >> 4;
    v = v < 2 ? zero + 1 : v;
    v = min16(v, zero + 16383);
    const I32x16 F2 = bit_length16(v);
    const I32x16 q2 = small_quotient16(zero + 32768, normalise8_16(v, F2));

    I32x16 tsum = zero, acc = zero;
    for (int i = 0; i < 9; ++i) {
      const I32x16 rr = min16((abs16(s[i] - L) * q2 * 16) >> (F2 - 1), zero + 511);
      const I32x16 t = (range_weights16(rr, w) * kern[i]) >> 7;
      tsum += t;
      acc += t * s[i];
    }
    // |acc| < 2^30 by the bounds, so 2 |acc| and the quotient fit.
    I32x16 e = (quotient16(abs16(2 * acc), max16(tsum, zero + 1)) + 1) >> 1;
    e = tsum > 0 ? e : L;
    e = acc < 0 ? -e : e;

    const I32x16 gs = (s[0] + 2 * s[1] + s[2] + 2 * s[3] + 4 * s[4] + 2 * s[5] + s[6] + 2 * s[7] + s[8] + 8) >> 4;
    const I32x16 j = min16(max16(((flat * k.m0 * 2) >> 4) - 16, zero), zero + 15);
    I32x16 merged = ((gs - e) * j + e * 16 + 8) >> 4;
    merged = flat <= k.m1 ? e : merged;
    merged = flat >= k.twoM1 ? gs : merged;

    I32x16 o = ((128 - k.weight) * L + k.weight * merged + 64) >> 7;
    o = (L == 0) | ((L > 0) & (o < 0)) | ((L < 0) & (o > 0)) ? zero : o;
    o = min16(max16(o, zero - 2048), zero + 2047);
    std::memcpy(out + p, &o, sizeof o);
  }
}

// The LL filter by sixteen positions at a time, when the registers and the
// band's values lie in the bounds of low_band_lanes; false leaves the array
// untouched.
bool low_band_by_lanes(vxisp_ynr* m, int32_t* a, int W, int level, int rowOrigin, int colOrigin, YnrWork& w) {
  if (!w.rangeBySegments) return false;
  const YnrRegs& r = m->regs;
  const int c = level == 3 ? 1 : 0;
  LowBandConsts k;
  k.ceilingFactor = r.ll_const[0 + c];
  k.floorFactor = r.ll_const[2 + c];
  k.kneeHigh = r.ll_const[6 + c];
  k.kneeLow = r.ll_const[8 + c];
  k.gainFloor = r.ll_const[10 + c];
  k.weightMin = r.ll_const[12 + c];
  k.flatWeight = r.ll_const[14 + c];
  k.weight = r.loFreqDenoiseWeight_fix[level];
  k.bfMin = r.loFreqBfScale_fix[level];
  k.bfMax = r.loFreqDirectionStrength_fix;
  k.bfLo = std::min(k.bfMin, k.bfMax);
  k.bfHi = std::max(k.bfMin, k.bfMax);
  k.m0 = r.loFreqDenoiseStrength_fix[0];
  const int32_t m1 = r.loFreqDenoiseStrength_fix[1];
  k.m1 = static_cast<int32_t>(std::clamp<int64_t>(m1, -1, 1024));
  k.twoM1 = static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{m1}, -1, 1024));
  auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  if (!within(k.ceilingFactor, 0, 1024) || !within(k.floorFactor, 0, 1024) || !within(k.flatWeight, 0, 1024) ||
      !within(k.kneeHigh, -1024, 1024) || !within(k.kneeLow, -1024, 1024) || !within(k.bfMin, -4096, 4096) ||
      !within(k.bfMax, -4096, 4096) || !within(k.weight, -1024, 1024) || !within(k.m0, -(1 << 20), 1 << 20)) {
    return false;
  }

  // The copy: rows row0 - 1 .. row1 + 1 and columns col0 - 2 .. col1 + 2 of the
  // LL band through the mirror rule.
  // Three arrays of at most 67 x 21 + 32 words (level 0) in the LL array copy.
  const YnrLowRegion reg = ynr_low_region(level);
  const PaddedRegion pad(reg.row0, reg.row1, reg.col0, reg.col1, 1, 2);
  const int words = pad.words(), copied = (pad.rows + 2) * pad.stride;
  int32_t* copy = w.llArrayCopy;
  int32_t* sigma = copy + words;
  int32_t* out = sigma + words;
  auto mr = [&](int v) { return v < reg.low ? 2 * reg.low - v : (v >= reg.rowHigh ? 2 * reg.rowHigh - v : v); };
  auto mc = [&](int v) { return v < reg.low ? 2 * reg.low - v : (v >= reg.colHigh ? 2 * reg.colHigh - v : v); };
  int cols[kYnrWinW];
  for (int j = 0; j < pad.stride; ++j) cols[j] = mc(reg.col0 - 2 + j);
  int32_t lo = 0, hi = 0;
  for (int i = 0; i < pad.rows + 2; ++i) {
    const int32_t* src = a + mr(reg.row0 - 1 + i) * W;
    int32_t* dst = copy + i * pad.stride;
    for (int j = 0; j < pad.stride; ++j) dst[j] = src[cols[j]];
    for (int j = 0; j < pad.stride; ++j) {
      lo = std::min(lo, dst[j]);
      hi = std::max(hi, dst[j]);
    }
  }
  if (lo < -(1 << 16) || hi > (1 << 16)) return false;
  std::fill(copy + copied, copy + words, 0);

  // sigmaLL at the centre positions; 0 on the margins.
  std::fill(sigma, sigma + words, 0);
  ynr_sigma_table_follow(w.sigmaLow, r.loFreqNoiseSigma_fix, r.loFreqLumaPoint_fix);
  const int32_t ci = r.loFreqNoiseCi_fix[level];
  int32_t gains[kYnrWinW];
  for (int y = reg.row0; y <= reg.row1; ++y) {
    ynr_gain_row(m, reg.col0, reg.col1, y, colOrigin, rowOrigin, level, 2, gains);
    const int at = pad.at(reg.col0, y);
    for (int i = 0; i < pad.n; ++i) {
      int32_t g = gains[i];
      if (level == 3) g = std::min(g, r.ynr_level4_max_gain);
      const int32_t sg = ynr_sigma_from_table(w.sigmaLow, copy[at + i], g);
      const int32_t s = std::min(mul32(sg, ci) >> 5, 16383);
      if (s < 0) return false;
      sigma[at + i] = s;
    }
  }

  low_band_lanes(copy, sigma, pad.stride, pad.first(), pad.last(), k, w, out);
  for (int y = reg.row0; y <= reg.row1; ++y) {
    std::memcpy(a + y * W + reg.col0, out + pad.at(reg.col0, y), sizeof(int32_t) * pad.n);
  }
  return true;
}

void low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int rowOrigin, int colOrigin, YnrWork& w) {
  if (!low_band_by_lanes(m, a, W, level, rowOrigin, colOrigin, w)) {
    low_band_scalar(m, a, W, H, level, rowOrigin, colOrigin, w);
  }
}

}  // namespace

void ynr_v1_low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                     YnrWork& w) {
  low_band(m, a, W, H, level, rowOrigin, colOrigin, w);
}

void ynr_v1_coarse_low_band(vxisp_ynr* m, int32_t* a, int W, int H, int level, int16_t rowOrigin,
                            int16_t colOrigin, YnrWork& w) {
  low_band(m, a, W, H, level, rowOrigin, colOrigin, w);
}

void ynr_range_segments_setup(YnrWork& w, const YnrRangeCurve& curve) {
  w.rangeBySegments = false;
  if (curve.count != kYnrRangePoints || curve.x[0] != 0 || curve.x[16] != 512) return;
  for (int i = 0; i < 16; ++i) {
    const int32_t x0 = curve.x[i], width = curve.x[i + 1] - x0, fall = curve.y[i] - curve.y[i + 1];
    // Falling segments of 2^k samples, at least 16, starting at multiples of 16.
    if (width < 16 || (width & (width - 1)) != 0 || x0 % 16 != 0 || fall < 0 || fall > 128) return;
    for (int b = x0 / 16; b < curve.x[i + 1] / 16; ++b) {
      w.rangeTop[b] = curve.y[i];
      w.rangeFall[b] = fall;
      w.rangeOffset[b] = width / 2 - 1 - fall * x0;
      w.rangeShift[b] = ynr_bit_length(static_cast<uint32_t>(width)) - 1;
    }
  }
  for (int r0 = 0; r0 < 512; r0 += 16) {
    I32x16 r;
    for (int l = 0; l < 16; ++l) r[l] = r0 + l;
    const I32x16 y = range_weights16(r, w);
    for (int l = 0; l < 16; ++l) {
      if (y[l] != w.rangeLut[r0 + l]) return;
    }
  }
  w.rangeBySegments = true;
}

void ynr_v1_process(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out) {
  static const YnrStageOps kOps = {ynr_v1_coarse_high_bands, ynr_v1_coarse_low_band, ynr_v1_high_bands,
                                   ynr_v1_low_band};
  ynr_tile_frame(m, in, width, height, bitDepth, out, kOps);
}

}  // namespace pipesim
