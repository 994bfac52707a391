/*
 * Evens out the two green channels of a Bayer frame held as signed 16-bit samples. A register step
 * turns the register block into the working fields, then a kernel copies the input to the output
 * and walks the Gr samples row by row, left to right. For each one the walker supplies direction
 * measures, a busy flag and the range of the input greens in a 5x5 window, and the kernel's pixel
 * function turns these into a step that is applied to five samples. Corrections land in the rows
 * that later pixels read, so the visiting order is part of the result, while the input must stay
 * unchanged because bounds and some samples come from it. The noise level is carried from pixel to
 * pixel as well.
 */
#include "pipesim/raw/gic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// Keeps the low 16 bits without saturating, so a register value of 40000 turns into -25536.
int16_t lo16(int32_t v) { return static_cast<int16_t>(v); }

// Rounded binary logarithm; 0 for v <= 0.
int16_t log2r(int32_t v) {
  if (v <= 0) return 0;
  // Adding 0.5 before the truncation rounds in the log domain: 5 gives 2, since 2.32 rounds down,
  // while 6 gives 3. The results serve as shift counts, so gains and limits become powers of two.
  return static_cast<int16_t>(static_cast<int>(std::log(static_cast<double>(v)) / std::log(2.0) + 0.5));
}

// Leaves first >= second by exchanging the caller's fields through the references. Equal values
// pass without a message.
void order_check(int16_t& first, int16_t& second, const char* message) {
  if (first < second) {
    console_printf("%s", message);
    std::swap(first, second);
  }
}

// The working fields from exposure 0 of the block.
void register_step(const GicRegs& r, GicWork& w, bool v2) {
  w.busyFloor = lo16(r.min_busy_thre[0]);
  w.regMinGradThr1 = lo16(r.min_grad_thr1[0]);
  // V1 uses one column for both the gradient and the mean threshold; V2 has a column for each.
  w.regMinGradThr2 = lo16(v2 ? r.min_grad_thr2[0] : r.min_grad_thr1[0]);
  w.kGrad1 = log2r(r.k_grad1[0]);
  w.regKGrad2 = log2r(r.k_grad2[0]);
  w.gbShift = log2r(r.gb_thre[0]);
  if (!v2) {
    w.maxCor1 = lo16(r.maxCorV[0]);
    w.maxCor2 = lo16(r.maxCorVboth[0]);
  }
  w.regDarkThre = lo16(r.dark_thre[0]);
  w.regDarkTthreHi = lo16(r.dark_threHi[0]);
  // Shifting by this replaces a division by the width of the transition band, so it is exact for
  // powers of two only: a width of 200 gives 8, a division by 256.
  w.transitionShift = log2r(w.regDarkTthreHi - w.regDarkThre);
  w.kGrad1Dark = log2r(r.k_grad1_dark[0]);
  w.regKGrad2Dark = log2r(r.k_grad2_dark[0]);
  w.regMinGradThrDark1 = lo16(r.min_grad_thr_dark1[0]);
  w.regMinGradThrDark2 = lo16(r.min_grad_thr_dark2[0]);
  for (int i = 0; i < kGicNoisePoints; ++i) w.noiseCurve[i] = r.noise_sigma_fix[0][i];
  w.textureStrength = r.textureStrength_fix[0];
  const int32_t global = r.globalStrength_fix[0];
  // The kernels subtract 2^globalShift / 128 of the correction. A strength of 0 gives shift 7 and
  // removes all of it, 64 gives 6 and leaves half, and 8 is the marker for subtracting nothing.
  w.globalShift = global > 127 ? 8 : log2r(128 - global);
  w.stepShiftLow = 7;
  w.stepShiftHigh = 9;
  for (int i = 0; i < kGicSqrtPoints; ++i) w.sqrtTable[i] = lo16(r.gic_sqrt_table[i]);
  w.grRatio = r.sw_gr_ration;
  // Both versions use this entry: V1 as the upper bound of its noise cut, V2 as the fixed part of
  // its cap.
  w.noiseCut[2] = r.sw_diff_clip;
  // Each version fills its own fields here and leaves those of the other as they were, so a work
  // block must be prepared by the step that matches the kernel.
  if (v2) {
    w.edgeRatioOffset = r.noiseParam[0];
    w.noiseScale = r.noiseParam[1];
  } else {
    w.gValueLimit2 = r.GValueLimitHi_fix[0];
    w.gValueLimit1 = r.GValueLimitLo_fix[0];
    w.scale2 = r.ScaleHi_fix[0];
    w.scale1 = r.ScaleLo_fix[0];
    // A share out of 128. For an outlier it takes away three quarters of the difference: 100
    // becomes 100 - 75 = 25.
    w.defaultStrength = 96;
    w.grRatioFlag = r.gr_ration_en;
    w.noiseCutEnable = r.sw_noise_cut_en;
    w.noiseCut[0] = r.sw_noise_coea;
    w.noiseCut[1] = r.sw_noise_coeb;
    w.edgeEnable = r.sw_edge_en;
  }
  // These run last because they exchange the derived fields, not the registers. Afterwards the
  // dark mean gain and the dark minima are no smaller than the normal ones, and the band's upper
  // end is not below its lower end.
  order_check(w.regKGrad2Dark, w.regKGrad2, "regKGrad2Dark regKGrad2 may be wrong swap \n");
  order_check(w.regMinGradThrDark1, w.regMinGradThr1, "regMinGradThrDark1 regMinGradThr1 may be wrong swap \n");
  order_check(w.regMinGradThrDark2, w.regMinGradThr2, "regMinGradThrDark2 regMinGradThr2 may be wrong swap \n");
  order_check(w.regDarkTthreHi, w.regDarkThre, "regDarkTthreHi regDarkThre may be wrong swap \n");
}

inline int iabs(int v) { return v < 0 ? -v : v; }
// Accepts shift counts outside the range the language defines: 63 or more leaves just the sign,
// zero or less leaves the value alone. Negative values round down, so -5 shifted by 1 is -3.
inline int64_t shr(int64_t v, int s) { return s >= 63 ? (v < 0 ? -1 : 0) : (s <= 0 ? v : v >> s); }

// The 5x5 windows of one pixel: working values and input values.
struct Window {
  int W[5][5];
  int I[5][5];
};

// Gh and Hm compare samples along rows, Gv and Vm along columns, so a large Gh against a small Gv
// means that brightness changes from left to right.
struct Measures {
  int Gh, Gv, Hm, Vm;
  bool busy;
};

// W and I below: a Window's arrays or views of the rows themselves.
template <class Win>
Measures measure(const Win& W) {
  // The walker rebuilds these sums from precomputed parts for pixels inside the picture. Any
  // change to a term or to the grouping of a division must be made in row_terms_of and
  // walk_gr_rows too, or border and inner pixels will be judged differently.
  Measures m;
  m.Gh = (iabs(2 * W[3][2] - W[3][0] - W[3][4]) + iabs(2 * W[1][2] - W[1][0] - W[1][4])) / 4 +
         (iabs(W[3][1] - W[3][3]) + iabs(W[1][1] - W[1][3])) / 2 +
         (iabs(W[4][1] - W[4][3]) + iabs(W[0][1] - W[0][3])) / 2 + iabs(2 * W[2][2] - W[2][0] - W[2][4]) +
         iabs(W[2][1] - W[2][3]);
  m.Gv = (iabs(2 * W[2][3] - W[0][3] - W[4][3]) + iabs(2 * W[2][1] - W[0][1] - W[4][1])) / 4 +
         (iabs(W[1][3] - W[3][3]) + iabs(W[1][1] - W[3][1])) / 2 +
         (iabs(W[1][4] - W[3][4]) + iabs(W[1][0] - W[3][0])) / 2 + iabs(2 * W[2][2] - W[0][2] - W[4][2]) +
         iabs(W[1][2] - W[3][2]);
  // Hm and Vm compare the average of alternate columns or rows, which hold different colours. The
  // middle line counts fully, the lines beside it by a quarter.
  m.Hm = iabs((W[1][1] + W[1][3]) / 4 - (W[1][0] + W[1][4] + 2 * W[1][2]) / 8) / 2 +
         iabs((W[2][1] + W[2][3]) / 2 - (W[2][0] + W[2][4] + 2 * W[2][2]) / 4) +
         iabs((W[3][1] + W[3][3]) / 4 - (2 * W[3][2] + W[3][0] + W[3][4]) / 8) / 2;
  m.Vm = iabs((W[3][2] + W[1][2]) / 2 - (W[0][2] + W[4][2] + 2 * W[2][2]) / 4) +
         iabs((W[3][1] + W[1][1]) / 4 - (W[0][1] + 2 * W[2][1] + W[4][1]) / 8) / 2 +
         iabs((W[3][3] + W[1][3]) / 4 - (W[0][3] + 2 * W[2][3] + W[4][3]) / 8) / 2;
  return m;
}

template <class Win>
bool is_busy(const Win& W, int busyFloor) {
  // The weights add up to 8 but the divisor is 16, so the limit is half the local brightness: a
  // flat window of 400 gives 200. The floor takes over in dark areas.
  const int L = std::max(busyFloor, (4 * W[2][2] + W[2][1] + W[2][3] + W[1][2] + W[3][2]) / 16);
  // Each entry is one side of the square ring of same-channel samples around the centre, so centre
  // and side form a triangle, eight in all.
  static const int kPairs[8][4] = {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 2, 0, 4}, {0, 4, 2, 4},
                                   {2, 0, 4, 0}, {4, 0, 4, 2}, {2, 4, 4, 4}, {4, 2, 4, 4}};
  int count = 0;
  for (const auto& t : kPairs) {
    const int c = W[2][2], a = W[t[0]][t[1]], b = W[t[2]][t[3]];
    // All three corners must differ from each other by more than L. A lone bright dot on an even
    // surround therefore scores 0, because a and b are equal there. The bitwise & evaluates every
    // test without branches.
    count += static_cast<int>(iabs(c - a) > L) & static_cast<int>(iabs(c - b) > L) & static_cast<int>(iabs(a - b) > L);
  }
  return count >= 5;
}

enum Band { kDark, kTransition, kNormal };
Band band_of(const GicWork& w, int v) {
  if (v < w.regDarkThre) return kDark;
  if (v < w.regDarkTthreHi) return kTransition;
  return kNormal;
}

// Each threshold is the smaller of the two directional measures times a power-of-two gain over 32,
// but not less than a minimum. With a measure of 100 and a shift of 3 it is 100 * 8 / 32 = 25. The
// smaller measure stands for the activity that is present in both directions.
[[gnu::always_inline]] inline void thresholds(const GicWork& w, const Measures& m, int v, int64_t& thrGrad, int64_t& thrMean) {
  const int64_t minGrad = std::min(m.Gh, m.Gv), minMean = std::min(m.Hm, m.Vm);
  const int64_t X = v - w.regDarkThre;
  const int s = w.transitionShift;
  switch (band_of(w, v)) {
    case kDark:
      thrGrad = std::max<int64_t>((minGrad << w.kGrad1Dark) / 32, w.regMinGradThrDark1);
      thrMean = std::max<int64_t>((minMean << w.regKGrad2Dark) / 32, w.regMinGradThrDark2);
      break;
    case kTransition: {
      const int64_t k1 = (int64_t{1} << w.kGrad1) + shr(((int64_t{1} << w.kGrad1Dark) - (int64_t{1} << w.kGrad1)) * X, s);
      thrGrad = std::max<int64_t>(minGrad * k1 / 32,
                                  w.regMinGradThr1 + shr((w.regMinGradThrDark1 - w.regMinGradThr1) * X, s));
      const int64_t k2 =
          (int64_t{1} << w.regKGrad2) + shr(((int64_t{1} << w.regKGrad2Dark) - (int64_t{1} << w.regKGrad2)) * X, s);
      thrMean = std::max<int64_t>(minMean * k2 / 32,
                                  w.regMinGradThr2 + shr((w.regMinGradThrDark2 - w.regMinGradThr2) * X, s));
      break;
    }
    case kNormal:
      thrGrad = std::max<int64_t>((minGrad << w.kGrad1) / 32, w.regMinGradThr1);
      thrMean = std::max<int64_t>((minMean << w.regKGrad2) / 32, w.regMinGradThr2);
      break;
  }
}

// Returns 0 when a leads by more than thr, 1 when b does and 2 when neither does. A lead of
// exactly thr counts as neither: 130 against 100 with thr 30 gives 2.
int direction(int64_t a, int64_t b, int64_t thr) {
  if (a > thr + b) return 0;
  if (b > thr + a) return 1;
  return 2;
}

// Noise at a level from the 15-point curve; other levels keep the previous value.
[[gnu::always_inline]] inline int64_t noise_at(const GicWork& w, int v, int64_t previous) {
  const int32_t* nc = w.noiseCurve;
  if (v >= 0 && v < 1024) {
    // Eight segments of 128 levels cover 0 to 1023 and six of 512 cover 1024 to 4095, which uses
    // points 0 to 14. Level 1600 gives u = 576 and j = 1, so the result lies 64/512 of the way
    // from point 9 to point 10.
    const int i = v >> 7;
    return nc[i] + ((int64_t{v - (i << 7)} * (nc[i + 1] - nc[i])) >> 7);
  }
  if (v >= 1024 && v < 4096) {
    const int u = v - 1024, j = u >> 9;
    return nc[8 + j] + ((int64_t{u - (j << 9)} * (nc[9 + j] - nc[8 + j])) >> 9);
  }
  return previous;
}

int highest_bit(uint64_t v) { return highest_bit_from(v, 63, 0); }

// Normalised quotient of a > 0 by b > 0.
uint64_t normalised_quotient(uint64_t a, uint64_t b) {
  int p = highest_bit(a);
  if (p > 11) {
    a >>= (p - 11);
  } else {
    p = 11;
  }
  const int q = highest_bit(b);
  if (q > 11) return (((a << 11) / (b >> (q - 11))) << (p - 11)) >> q;
  return (((a << q) / b) << (p - 11)) >> q;
}

// The variant for the limit ratio (numerator without the factor 128).
uint64_t limit_ratio(uint64_t a, uint64_t divisor) {
  // The extra shift by 7 divides by 128 as well. The caller's numerator is scaled by 16384, so the
  // result is a position out of 128: limits 100 and 200 with an interval of 150 * 16384 give
  // 819200 over 100, which comes out as 64, halfway.
  const int p = highest_bit(a);
  if (p > 11) a >>= (p - 11);
  const int q = highest_bit(divisor);
  const uint64_t quotient = (a << q) / divisor;
  if (p < 11) return quotient >> (q + 7);
  return (quotient << (p - 11)) >> (q + 7);
}

template <class In>
[[gnu::always_inline]] inline void green_bounds(const In& I, int& lo, int& hi) {
  // Greens sit where row plus column is even, counted from the window's corner. The other two
  // colours must stay out, since these bounds limit how far a green may move.
  static const int kGreens[13][2] = {{0, 0}, {0, 2}, {0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2},
                                     {2, 4}, {3, 1}, {3, 3}, {4, 0}, {4, 2}, {4, 4}};
  lo = hi = I[2][2];
  for (const auto& g : kGreens) {
    const int v = I[g[0]][g[1]];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// The rows of one Gr row's windows: working rows, where corrections land, and
// input rows.
struct Rows {
  int16_t* w[5];
  const int16_t* in[5];
};

// Window of pixel c with its columns clamped to the picture.
void fill(const Rows& rows, int width, Window& win, int c) {
  int cols[5];
  // At c = 0 the columns are 0, 0, 0, 1, 2, so one sample fills several window cells. The cells
  // are then corrected separately, which is why the order of writing in store decides which result
  // stays.
  for (int j = 0; j < 5; ++j) cols[j] = std::clamp(c - 2 + j, 0, width - 1);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      win.W[i][j] = rows.w[i][cols[j]];
      win.I[i][j] = rows.in[i][cols[j]];
    }
  }
}

// Columns in order c-2..c+2: past the right edge skipped, left of 0 onto column
// 0, so the real column 0 is written last.
void store(const Rows& rows, int width, const Window& win, int c) {
  for (int j = 0; j < 5; ++j) {
    const int col = c - 2 + j;
    // Cells past the right edge are copies of the last column. Writing them back would replace the
    // result of the real last column.
    if (col >= width) continue;
    const int dst = std::max(col, 0);
    for (int i = 0; i < 5; ++i) rows.w[i][dst] = static_cast<int16_t>(win.W[i][j]);
  }
}

// Inside the picture a pixel works on the rows themselves: row i of its window
// starts at column c - 2 of row i.
struct View {
  // Points to the caller's array of row pointers and owns nothing, so that array has to outlive
  // the view.
  int16_t* const* row;
  ptrdiff_t off;
  // Gives the same W[i][j] access as a Window's array, so one pixel function serves both cases;
  // here a write goes straight into the row.
  int16_t* operator[](int i) const { return row[i] + off; }
};
struct ConstView {
  const int16_t* const* row;
  ptrdiff_t off;
  const int16_t* operator[](int i) const { return row[i] + off; }
};

// Per-row state of a walk: the carried noise level, V1's previous W13 and its
// case.txt lines, written when the row ends.
struct RowState {
  Rows rows;
  // Not reset between rows: a level outside the curve at the start of a row takes the value left
  // by the row before. It starts at 0 on each kernel call.
  int64_t previousNoise = 0;
  int previousW13 = 0;
  std::string text;
};

// Within a row only three window samples can change before their pixel: W20
// (the previous centre) and W11, W31 (Gb samples the previous pixel moved).
// The measure and busy-test terms without them are made for the whole row
// first; the walk adds the rest pixel by pixel.
struct RowTerms {
  std::vector<int> gh, gv, h1, h2, h3, vm, v1, limit, pairs, lo, hi;  // lo, hi: green_bounds
  void resize(size_t n) {
    for (auto* v : {&gh, &gv, &h1, &h2, &h3, &vm, &v1, &limit, &pairs, &lo, &hi}) v->resize(n);
  }
};

inline int busy_pair(int c, int a, int b, int L) {
  return static_cast<int>(iabs(c - a) > L) & static_cast<int>(iabs(c - b) > L) & static_cast<int>(iabs(a - b) > L);
}

// Terms of the pixels c = c0, c0 + 2, ... (count of them, all inside the picture).
PIPESIM_ROW_LOOP
void row_terms_of(const int16_t* __restrict r0, const int16_t* __restrict r1, const int16_t* __restrict r2,
                  const int16_t* __restrict r3, const int16_t* __restrict r4, const int16_t* const* inRows, int c0,
                  int count, int busyFloor, int* __restrict gh, int* __restrict gv, int* __restrict h1,
                  int* __restrict h2, int* __restrict h3, int* __restrict vm, int* __restrict v1,
                  int* __restrict limit, int* __restrict pairs, int* __restrict lo, int* __restrict hi) {
  const int16_t* __restrict i0 = inRows[0];
  const int16_t* __restrict i1 = inRows[1];
  const int16_t* __restrict i2 = inRows[2];
  const int16_t* __restrict i3 = inRows[3];
  const int16_t* __restrict i4 = inRows[4];
  for (int k = 0; k < count; ++k) {
    // Needs x >= 0 and x + 4 < width for each k, as nothing is clamped here. The caller's k0 and
    // k1 ensure it.
    const int x = c0 + 2 * k - 2;  // column of window column 0
    const int W00 = r0[x], W01 = r0[x + 1], W02 = r0[x + 2], W03 = r0[x + 3], W04 = r0[x + 4];
    const int W10 = r1[x], W12 = r1[x + 2], W13 = r1[x + 3], W14 = r1[x + 4];
    const int W21 = r2[x + 1], W22 = r2[x + 2], W23 = r2[x + 3], W24 = r2[x + 4];
    const int W30 = r3[x], W32 = r3[x + 2], W33 = r3[x + 3], W34 = r3[x + 4];
    const int W40 = r4[x], W41 = r4[x + 1], W42 = r4[x + 2], W43 = r4[x + 3], W44 = r4[x + 4];
    gh[k] = (iabs(2 * W32 - W30 - W34) + iabs(2 * W12 - W10 - W14)) / 4 + (iabs(W41 - W43) + iabs(W01 - W03)) / 2 +
            iabs(W21 - W23);
    gv[k] = (iabs(2 * W23 - W03 - W43) + iabs(2 * W21 - W01 - W41)) / 4 + (iabs(W14 - W34) + iabs(W10 - W30)) / 2 +
            iabs(2 * W22 - W02 - W42) + iabs(W12 - W32);
    h1[k] = (W10 + W14 + 2 * W12) / 8;
    h2[k] = (W21 + W23) / 2;
    h3[k] = (2 * W32 + W30 + W34) / 8;
    vm[k] = iabs((W32 + W12) / 2 - (W02 + W42 + 2 * W22) / 4) + iabs((W33 + W13) / 4 - (W03 + 2 * W23 + W43) / 8) / 2;
    v1[k] = (W01 + 2 * W21 + W41) / 8;
    // None of these five samples is moved by earlier pixels of the row, so the limit can be fixed
    // in advance.
    const int L = std::max(busyFloor, (4 * W22 + W21 + W23 + W12 + W32) / 16);
    limit[k] = L;
    // Six of the eight triangles of is_busy. The two that touch W20 are added during the walk,
    // once the previous centre has its final value.
    pairs[k] = busy_pair(W22, W00, W02, L) + busy_pair(W22, W02, W04, L) + busy_pair(W22, W04, W24, L) +
               busy_pair(W22, W40, W42, L) + busy_pair(W22, W24, W44, L) + busy_pair(W22, W42, W44, L);
    // The input greens of the window (the input never changes).
    const int g[13] = {i0[x], i0[x + 2], i0[x + 4], i1[x + 1], i1[x + 3], i2[x], i2[x + 2],
                       i2[x + 4], i3[x + 1], i3[x + 3], i4[x], i4[x + 2], i4[x + 4]};
    int l = g[0], h = g[0];
    for (int n = 1; n < 13; ++n) l = std::min(l, g[n]), h = std::max(h, g[n]);
    lo[k] = l;
    hi[k] = h;
  }
}

void row_terms(const Rows& rows, int c0, int count, int busyFloor, RowTerms& t) {
  row_terms_of(rows.w[0], rows.w[1], rows.w[2], rows.w[3], rows.w[4], rows.in, c0, count, busyFloor, t.gh.data(),
               t.gv.data(), t.h1.data(), t.h2.data(), t.h3.data(), t.vm.data(), t.v1.data(), t.limit.data(),
               t.pairs.data(), t.lo.data(), t.hi.data());
}

// Walks the Gr rows in order. pixel(state, W, I, c, measures, busy, lo, hi)
// corrects one sample with its windows W (working values) and I (input values)
// and the bounds of its input greens;
// finish(state) ends a row. Rows two away from the top and bottom work on the
// picture in place; the others on a block of five copies (rows past the edge
// clamped), of which the middle three go back.
template <class Pixel, class Finish>
void walk_gr_rows(const int16_t* in, int16_t* out, int width, int height, int pattern, int busyFloor,
                  Pixel&& pixel, Finish&& finish) {
  const size_t w = static_cast<size_t>(width);
  // Scratch for the rows near the top and bottom: five copied rows each of working and input
  // values, reused from row to row.
  WorkPlane<int16_t> work = work_plane<int16_t>(5 * w), input = work_plane<int16_t>(5 * w);
  RowTerms terms;
  // A row holds at most (w + 1) / 2 Gr samples, so this size is enough for odd widths too.
  terms.resize(w / 2 + 1);
  RowState st;
  for (int r = 0; r < height; ++r) {
    // The Gr samples of a row: every other column from the first one. A row
    // without any leaves the picture as it is.
    int first = 0;
    while (first < 2 && bayer_channel_index(nullptr, pattern, r, first) != 1) ++first;
    if (first == 2) continue;
    const bool inPlace = r >= 2 && r + 2 < height;
    for (int i = 0; i < 5; ++i) {
      const size_t row = static_cast<size_t>(std::clamp(r - 2 + i, 0, height - 1)) * w;
      if (inPlace) {
        st.rows.w[i] = out + row;
        st.rows.in[i] = in + row;
      } else {
        st.rows.w[i] = &work[i * w];
        st.rows.in[i] = &input[i * w];
        // The copy comes from the output, not the input, so that corrections made by earlier rows
        // are kept.
        std::memcpy(st.rows.w[i], out + row, w * sizeof(int16_t));
        std::memcpy(&input[i * w], in + row, w * sizeof(int16_t));
      }
    }
    st.previousW13 = 0;
    // Pixels inside the picture: first + 2 k for k in [k0, k1).
    const int k0 = first >= 2 ? 0 : (2 - first + 1) / 2;
    // The last inner pixel is the one with c + 2 <= width - 1. For width 16 and first 0, k0 is 1
    // and k1 is 7, so columns 2 to 12 use the fast path while 0 and 14 go through a clamped
    // Window.
    const int k1 = width >= 3 ? std::max(k0, (width - 3 - first) / 2 + 1) : k0;
    // Has to run before the first pixel of the row is corrected and after the earlier rows are
    // finished, because it reads the working rows.
    if (k1 > k0) row_terms(st.rows, first + 2 * k0, k1 - k0, busyFloor, terms);
    int16_t* const wRows[5] = {st.rows.w[0], st.rows.w[1], st.rows.w[2], st.rows.w[3], st.rows.w[4]};
    const int16_t* const inRows[5] = {st.rows.in[0], st.rows.in[1], st.rows.in[2], st.rows.in[3], st.rows.in[4]};
    for (int c = first, k = 0; c < width; c += 2, ++k) {
      if (k >= k0 && k < k1) {
        const View W{wRows, c - 2};
        const ConstView I{inRows, c - 2};
        const int j = k - k0;
        const int W11 = W[1][1], W13 = W[1][3], W20 = W[2][0], W22 = W[2][2], W24 = W[2][4];
        const int W31 = W[3][1], W33 = W[3][3];
        Measures m;
        // Adds the terms with W11, W20 and W31, read now, after the previous pixel has moved them.
        // Each divided group is kept whole, because splitting it would change the truncation: (1 +
        // 1) / 2 is 1, but 1 / 2 + 1 / 2 is 0.
        m.Gh = terms.gh[j] + (iabs(W31 - W33) + iabs(W11 - W13)) / 2 + iabs(2 * W22 - W20 - W24);
        m.Gv = terms.gv[j] + (iabs(W13 - W33) + iabs(W11 - W31)) / 2;
        m.Hm = iabs((W11 + W13) / 4 - terms.h1[j]) / 2 + iabs(terms.h2[j] - (W20 + W24 + 2 * W22) / 4) +
               iabs((W31 + W33) / 4 - terms.h3[j]) / 2;
        m.Vm = terms.vm[j] + iabs((W31 + W11) / 4 - terms.v1[j]) / 2;
        const int L = terms.limit[j];
        const int count = terms.pairs[j] + busy_pair(W22, W[0][0], W20, L) + busy_pair(W22, W20, W[4][0], L);
        pixel(st, W, I, c, m, count >= 5, terms.lo[j], terms.hi[j]);
      } else {
        Window win;
        fill(st.rows, width, win, c);
        int lo, hi;
        green_bounds(win.I, lo, hi);
        pixel(st, win.W, win.I, c, measure(win.W), is_busy(win.W, busyFloor), lo, hi);
        store(st.rows, width, win, c);
      }
    }
    if (!inPlace) {
      std::memcpy(out + static_cast<size_t>(r) * w, st.rows.w[2], w * sizeof(int16_t));
      // The correction touches window rows 1 to 3 only, so rows 0 and 4 need no copy back. In the
      // first picture row, window row 1 is a clamped duplicate of row 0, and writing it would undo
      // the result just stored.
      if (r > 0) std::memcpy(out + static_cast<size_t>(r - 1) * w, st.rows.w[1], w * sizeof(int16_t));
      if (r + 1 < height) std::memcpy(out + static_cast<size_t>(r + 1) * w, st.rows.w[3], w * sizeof(int16_t));
    }
    finish(st);
  }
}

template <class Win>
[[gnu::always_inline]] inline void update(Win& W, int centreStep, int64_t gbStep, int lo, int hi) {
  // The results lie within [lo, hi], input samples: they fit the 16-bit block.
  using Sample = std::remove_reference_t<decltype(W[2][2])>;
  // The centre and its four diagonal greens move in opposite directions and so meet. A diagonal
  // sample belongs to the windows of up to four centres and collects a step from each, clamped
  // every time to the bounds of the current window. A step of 0 still applies that clamp.
  W[2][2] = static_cast<Sample>(std::clamp<int64_t>(int64_t{W[2][2]} - centreStep, lo, hi));
  for (const auto& p : {std::pair{3, 3}, std::pair{3, 1}, std::pair{1, 1}, std::pair{1, 3}}) {
    W[p.first][p.second] = static_cast<Sample>(std::clamp<int64_t>(W[p.first][p.second] + gbStep, lo, hi));
  }
}

[[gnu::always_inline]] inline uint64_t deviation_of(const GicWork& w, const int samples[9]) {
  int64_t sum = 0;
  for (int k = 0; k < 9; ++k) sum += samples[k];
  // 7/64 replaces the division by 9 and comes out slightly low: nine samples of 640 give a mean of
  // 630.
  const int64_t mean = (sum * 7) >> 6;
  uint64_t Q = 0;
  for (int k = 0; k < 9; ++k) Q += static_cast<uint64_t>((samples[k] - mean) * (samples[k] - mean));
  const uint64_t b = Q >> 3;
  if (b < 1) return 0;
  int e = highest_bit(b);
  // An even exponent makes the root of 2^e exactly 2^(e/2). The rest, b / 2^e, then lies from 1 up
  // to but not including 4, and the seven table points split that span into six steps of one half.
  // For b = 112, e is 6, f is 192, i is 1 and t is 64: 1.75, midway between the points for 1.5 and
  // 2.
  if (e & 1) --e;
  const uint64_t f = ((b - (uint64_t{1} << e)) << 8) >> e;
  const uint64_t i = f >> 7, t = f & 127;
  // Read as unsigned, so that table entries with the top bit set do not turn negative.
  const uint64_t T0 = static_cast<uint16_t>(w.sqrtTable[i]), T1 = static_cast<uint16_t>(w.sqrtTable[i + 1]);
  return ((T0 * (128 - t) + T1 * t) << (e / 2)) >> 7;
}

}  // namespace

void gic_register_step_v1(const GicRegs& regs, GicWork& work) { register_step(regs, work, false); }
void gic_register_step_v2(const GicRegs& regs, GicWork& work) { register_step(regs, work, true); }

void gic_v1_kernel(GicWork& w, const int16_t* in, int16_t* out, int width, int height, int pattern,
                   std::FILE* caseText) {
  if (width <= 0 || height <= 0) return;
  // The two planes must not overlap: the copy requires it, and the walk goes on reading untouched
  // input while the output changes.
  std::memcpy(out, in, static_cast<size_t>(width) * height * sizeof(int16_t));
  auto pixel = [&](RowState& st, auto& W, const auto& I, int c, const Measures& m, bool busy, int lo, int hi) {
    auto line = [&](const char* text) {
      if (caseText) st.text += text;
    };
    const int v = W[2][2];
    // Class 3 is a busy window, 0 and 1 have a clear direction, 4 has none, and 2 covers the mixed
    // results. Only 2 and 4 get separate means below; for the others the difference stays 0 and so
    // does the step.
    int cls = 3;
    if (!busy) {
      int64_t thrGrad, thrMean;
      thresholds(w, m, v, thrGrad, thrMean);
      const int dg = direction(m.Gh, m.Gv, thrGrad), dm = direction(m.Hm, m.Vm, thrMean);
      // The gradient picks the direction and the mean measure may be neutral but must not
      // contradict it.
      if (dg == 0 && dm != 1) cls = 0;
      else if (dg == 1 && dm != 0) cls = 1;
      else if (dg == 2 && dm == 2) cls = 4;
      else cls = 2;
    }
    int grMean = 0, gbMean = 0;
    if (cls == 2 || cls == 4) {
      // The centre weighs as much as its four same-channel neighbours together.
      grMean = (4 * W[2][2] + W[0][2] + W[4][2] + W[2][0] + W[2][4]) / 8;
      gbMean = (W[1][1] + W[1][3] + W[3][1] + W[3][3]) / 4;
    } else if (cls == 0 || cls == 1) {
      grMean = gbMean = W[2][2];
    }
    // Half the difference, because both sides move: means of 520 and 500 give 10, and both end up
    // at 510 when nothing reduces the step.
    const int16_t diff = static_cast<int16_t>((grMean - gbMean) >> 1);
    const int64_t M = grMean + gbMean;
    const int g = w.gbShift;
    int64_t bigLim, dLim;
    if (cls == 4) {
      // bigLim separates outliers from ordinary differences, and dLim caps the ordinary ones. With
      // M = 1000, gbShift 4 and maxCor2 40, M shifted is 62, so bigLim is 80 and dLim is 40 at
      // normal brightness and 80 in the dark.
      bigLim = std::max<int64_t>(shr(M, g), 2 * int64_t{w.maxCor2});
      const int64_t P = std::min<int64_t>(w.maxCor2, shr(M, g));
      switch (band_of(w, v)) {
        case kDark: dLim = std::min<int64_t>(2 * int64_t{w.maxCor2}, M); break;
        case kTransition:
          dLim = P + shr((int64_t{v} - w.regDarkThre) * (std::min<int64_t>(M, 2 * int64_t{w.maxCor2}) - P),
                         w.transitionShift);
          break;
        default: dLim = P; break;
      }
    } else {
      bigLim = std::max<int64_t>(shr(M, g), w.maxCor1);
      dLim = std::min<int64_t>(w.maxCor1, shr(M, g));
    }
    w.clampLimit = static_cast<int16_t>(bigLim);

    int64_t n = noise_at(w, v, st.previousNoise);
    n = n > 0 ? n : 0;
    st.previousNoise = n;

    // The nine greens are taken as they were before the previous pixel of this row changed them.
    // The input serves for W20 and W31, which earlier rows have not touched. W11 may already carry
    // a correction from the Gr row above, so its value comes from the previous pixel's W13, the
    // same picture sample.
    const int samples[9] = {W[0][2], W[4][2], W[2][4], W[2][2], W[1][3], W[3][3], I[2][0], I[3][1],
                            c < 2 ? W[1][1] : st.previousW13};
    // Must be saved before update moves W13.
    st.previousW13 = W[1][3];
    const int64_t D = static_cast<int64_t>(deviation_of(w, samples)) * 128;

    const int64_t S1 = n * w.scale1, S2 = n * w.scale2;
    int64_t d;
    // For an outlier, h is the share out of 128 to be taken off the difference: 0 keeps it whole,
    // 128 cancels it. A deviation D above S2 counts as real texture and gets no correction at all.
    if (iabs(diff) > bigLim) {
      bool hasH = true;
      int64_t h = 0;
      if (D > S2) {
        hasH = false;
        d = 0;
        line("case 1\n");
      } else if (D > S1) {
        if (S2 == S1) {
          hasH = false;
          d = 0;
          line("case 2\n");
        } else {
          const int64_t q = static_cast<int64_t>(
              normalised_quotient(static_cast<uint64_t>((D - S1) * 128), static_cast<uint64_t>(S2 - S1)));
          const int64_t E = S2 - S1;
          if (E > int64_t{w.gValueLimit2} * 16384) {
            h = q;
            line("case 3\n");
          } else if (E > int64_t{w.gValueLimit1} * 16384) {
            const int64_t y = static_cast<int64_t>(
                limit_ratio(static_cast<uint64_t>(E - int64_t{w.gValueLimit1} * 16384),
                            static_cast<uint64_t>(int64_t{w.gValueLimit2} - w.gValueLimit1)));
            // Joins the neighbouring cases without a jump: y = 0 gives 128 as in case 5 and y =
            // 128 gives q as in case 3. With q and y both 64 the result is 96.
            h = ((q - 128) * y + 16384) >> 7;
            line("case 4\n");
          } else {
            h = 128;
            line("case 5\n");
          }
        }
      } else if (v > w.gValueLimit2) {
        h = 0;
        line("case 6\n");
      } else if (v > w.gValueLimit1) {
        // The two tests above guarantee that the upper limit exceeds the lower, so the divisor is
        // positive. For limits 100 and 200 and a centre of 150 the ratio is 64, which halves the
        // default strength from 96 to 48.
        const uint64_t ratio = (static_cast<uint64_t>(int64_t{v} - w.gValueLimit1) * 128) /
                               static_cast<uint64_t>(int64_t{w.gValueLimit2} - w.gValueLimit1);
        if (caseText) {
          char text[48];
          std::snprintf(text, sizeof text, "case 7,\tratioTmp:%d\n", static_cast<int>(ratio));
          st.text += text;
        }
        h = ((128 - static_cast<int64_t>(ratio)) * w.defaultStrength) >> 7;
      } else {
        h = w.defaultStrength;
        line("case 8\n");
      }
      if (hasH) d = static_cast<int16_t>(diff + ((-h * diff) >> 7));
    } else {
      d = std::clamp<int64_t>(diff, -dLim, dLim);
    }

    int64_t a;
    if (D > S2) {
      a = w.textureStrength;
    } else if (D <= S1 || S2 == S1) {
      a = 128;
    } else {
      // Moves the gain evenly from 128 at S1 to textureStrength at S2. With a strength of 64 and D
      // halfway between, it is (-64 * 64 + 16384) >> 7 = 96.
      a = ((w.textureStrength - 128) *
               static_cast<int64_t>(normalised_quotient(static_cast<uint64_t>((D - S1) * 128),
                                                        static_cast<uint64_t>(S2 - S1))) +
           16384) >> 7;
    }

    const int64_t p = d * a;
    const int k = w.globalShift;
    int centre;
    int64_t gbStep;
    if (w.grRatioFlag == 0) {
      // Drops the gain's 7 fraction bits and takes off the global share. For d = 10, a = 128 and k
      // = 6, p is 1280 and the step is 10 - 5 = 5.
      const int16_t u = static_cast<int16_t>(k == 8 ? p >> 7 : (p >> 7) - shr(p, 14 - k));
      centre = std::clamp<int>(u, -2047, 2047);
      gbStep = centre;
    } else {
      // The same step with four more fraction bits, 80 instead of 5 in that example, so that the
      // Gb ratio is applied before rounding. The centre drops those bits at the end.
      int16_t u16 = static_cast<int16_t>(k == 8 ? p >> 3 : (p >> 3) - shr(p, 10 - k));
      if (w.noiseCutEnable != 0) {
        // The cut grows with the input centre up to noiseCut[2], in sixteenths of a level like
        // u16. A centre of 1024 with coefficients 64 and 32 gives (128 + 32) >> 3 = 20.
        const int64_t cut = std::min<int64_t>(
            ((((int64_t{w.noiseCut[0]} * I[2][2]) >> 9) + w.noiseCut[1]) >> 3), w.noiseCut[2]);
        if ((u16 >> 8) > (cut >> 8)) {
          u16 = static_cast<int16_t>(cut);
        } else if ((u16 >> 8) < -(cut >> 8)) {
          u16 = static_cast<int16_t>(-cut);
        }
      } else if (u16 == -32768) {
        u16 = -32767;
      }
      gbStep = (int64_t{w.grRatio} * u16) >> 7;
      centre = u16 >> 4;
    }
    update(W, centre, gbStep, lo, hi);
  };
  walk_gr_rows(in, out, width, height, pattern, w.busyFloor, pixel, [&](RowState& st) {
    if (caseText && !st.text.empty()) std::fwrite(st.text.data(), 1, st.text.size(), caseText);
    st.text.clear();
  });
}

void gic_v2_kernel(const GicWork& w, const int16_t* in, int16_t* out, int width, int height, int pattern) {
  if (width <= 0 || height <= 0) return;
  std::memcpy(out, in, static_cast<size_t>(width) * height * sizeof(int16_t));
  const int64_t e = w.edgeRatioOffset;
  // A ratio of 8 makes the Gb step (A * 8) >> 7, equal to the centre's A >> 4, so a register value
  // of 0 means equal steps.
  const int64_t grRatio = w.grRatio == 0 ? 8 : w.grRatio;
  auto pixel = [&](RowState& st, auto& W, const auto& I, int, const Measures& m, bool busy, int lo, int hi) {
    int grMean = 0, gbMean = 0;
    if (!busy) {
      int64_t thrGrad, thrMean;
      thresholds(w, m, W[2][2], thrGrad, thrMean);
      const int dg = direction(m.Gh, m.Gv, thrGrad), dm = direction(m.Hm, m.Vm, thrMean);
      if ((dg == 0 && dm != 1) || (dg == 1 && dm != 0)) {
        grMean = gbMean = W[2][2];
      } else {
        grMean = (4 * W[2][2] + W[0][2] + W[4][2] + W[2][0] + W[2][4]) / 8;
        gbMean = (W[1][1] + W[1][3] + W[3][1] + W[3][3]) / 4;
      }
    }
    // Cancels the correction when one direction is more than twice as strong as the other in
    // either measure. The offset e keeps weak signals from counting: 30 against 10 triggers with e
    // = 0, but with e = 16 it is 46 against 52 and passes.
    if (m.Gh + e > 2 * (m.Gv + e) || m.Gv + e > 2 * (m.Gh + e) || m.Hm + e > 2 * (m.Vm + e) ||
        m.Vm + e > 2 * (m.Hm + e)) {
      grMean = gbMean = 0;
    }
    const int64_t diff = static_cast<int16_t>((grMean - gbMean) >> 1);
    const int k = w.globalShift;
    int64_t a;
    if (k == 8) {
      a = diff * 16;
    } else {
      const int64_t t = diff * 128;
      // Equals diff * (128 - 2^k) / 8, which is in sixteenths of a level like the branch above. A
      // diff of 10 with k = 6 gives 80, a step of 5.
      a = (t * 128 - t * (int64_t{1} << k)) >> 10;
    }
    const int64_t n = noise_at(w, I[2][2], st.previousNoise);
    st.previousNoise = n;
    // The cap is in sixteenths too: noise 40 with scale 512 gives 80, so the centre moves by at
    // most 5 levels, or less if noiseCut[2] is lower.
    const int64_t cap = std::min<int64_t>(w.noiseCut[2], (n * w.noiseScale) >> 8);
    const int64_t A = a > cap ? cap : (a < -cap ? -cap : a);
    update(W, static_cast<int>(A >> 4), (A * grRatio) >> 7, lo, hi);
  };
  walk_gr_rows(in, out, width, height, pattern, w.busyFloor, pixel, [](RowState&) {});
}

int vxisp_gic::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_gic*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    module_leave(m, out);
    return 0;
  }
  if (in->formatCode != 1 && in->formatCode != 3) {
    console_printf("hdrraw fmt is not enable now\n");
    return kModuleFailed;
  }
  const ImageHeaderCommon& h = m->hdr;
  const auto* src = reinterpret_cast<const int16_t*>(in->slotData[0]);
  auto* dst = reinterpret_cast<int16_t*>(out->slotData[0]);
  // Comparing three characters includes the terminator, so a longer name that begins with V1 does
  // not match.
  if (std::strncmp(h.gicVersion, "V1", 3) == 0) {
    // With fixed_regs set, the work block is used as it stands and must already hold the fields of
    // the selected version.
    if (m->fixed_regs == 0) gic_register_step_v1(m->regs, m->work);
    // Each V1 call truncates the file, so it holds the lines of the latest frame. If it can't be
    // opened, the correction still runs and just the text is dropped.
    std::FILE* text = std::fopen("./case.txt", "w+");
    gic_v1_kernel(m->work, src, dst, h.width, h.height, h.bayerPattern, text);
    if (text) std::fclose(text);
  } else if (std::strncmp(h.gicVersion, "V2", 3) == 0) {
    if (m->fixed_regs == 0) gic_register_step_v2(m->regs, m->work);
    // The image's own pattern: the centres are its Gr samples, as in V1.
    console_printf("bayerPattern is %d\n", h.bayerPattern);
    gic_v2_kernel(m->work, src, dst, h.width, h.height, h.bayerPattern);
  } else {
    // An unknown version corrects nothing: the frame goes on unchanged.
    std::memcpy(dst, src, static_cast<size_t>(std::max(h.width, 0)) * std::max(h.height, 0) * sizeof(int16_t));
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
