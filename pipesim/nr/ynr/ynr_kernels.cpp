// Kernels V1 and V2 share: the 5/3 wavelet, the coarsest-level seam between
// tiles, the range-weight curve and the noise and gain lookups.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

int32_t* ynr_lift_forward(const int32_t* in, int n, int32_t* out) {
  const int m = n / 2;
  int32_t* s = out;
  int32_t* d = out + m;
  for (int i = 0; i < m; ++i) {
    s[i] = in[2 * i];
    d[i] = in[2 * i + 1];
  }
  for (int i = 0; i < m - 1; ++i) d[i] -= (s[i] + s[i + 1]) >> 1;
  d[m - 1] -= (2 * s[m - 1]) >> 1;
  s[0] += (2 * d[0]) >> 2;
  for (int i = 1; i < m; ++i) s[i] += (d[i - 1] + d[i]) >> 2;
  return out;
}

void ynr_lift_inverse(const int32_t* in, int n, int32_t* out) {
  const int m = n / 2;
  const int32_t* d = in + m;
  // Even outputs first (the updated low-pass), then the odd ones from them.
  out[0] = in[0] - ((2 * d[0]) >> 2);
  for (int i = 1; i < m; ++i) out[2 * i] = in[i] - ((d[i - 1] + d[i]) >> 2);
  for (int i = 0; i < m - 1; ++i) out[2 * i + 1] = d[i] + ((out[2 * i] + out[2 * i + 2]) >> 1);
  out[2 * m - 1] = d[m - 1] + ((2 * out[2 * m - 2]) >> 1);
}

namespace {

// Lifts every column of a W x H array (H even) in place, all columns at once
// row by row: the same steps as ynr_lift_forward / ynr_lift_inverse on each
// column (the inverse clamps to lo..hi). tmp holds W x H values.
PIPESIM_INT_ROW_LOOP
void lift_columns_forward(int32_t* a, int W, int H, int32_t* tmp) {
  const int m = H / 2;
  auto row = [&](int32_t* base, int r) { return base + static_cast<size_t>(r) * W; };
  // Detail rows d[i] = odd row - mean of the even rows beside it.
  for (int i = 0; i < m; ++i) {
    const int32_t* s0 = row(a, 2 * i);
    const int32_t* s1 = row(a, i < m - 1 ? 2 * i + 2 : 2 * i);
    const int32_t* odd = row(a, 2 * i + 1);
    int32_t* d = row(tmp, m + i);
    for (int c = 0; c < W; ++c) d[c] = odd[c] - ((s0[c] + s1[c]) >> 1);
  }
  // Smooth rows s[i] = even row + a quarter of the details beside it.
  for (int i = 0; i < m; ++i) {
    const int32_t* even = row(a, 2 * i);
    const int32_t* d0 = row(tmp, m + (i > 0 ? i - 1 : 0));
    const int32_t* d1 = row(tmp, m + i);
    int32_t* s = row(tmp, i);
    for (int c = 0; c < W; ++c) s[c] = even[c] + ((d0[c] + d1[c]) >> 2);
  }
  std::copy(tmp, tmp + static_cast<size_t>(W) * 2 * m, a);
}

PIPESIM_INT_ROW_LOOP
void lift_columns_inverse(int32_t* a, int W, int H, int32_t* tmp, int32_t lo, int32_t hi) {
  const int m = H / 2;
  auto row = [&](int32_t* base, int r) { return base + static_cast<size_t>(r) * W; };
  for (int i = 0; i < m; ++i) {
    const int32_t* s = row(a, i);
    const int32_t* d0 = row(a, m + (i > 0 ? i - 1 : 0));
    const int32_t* d1 = row(a, m + i);
    int32_t* even = row(tmp, 2 * i);
    for (int c = 0; c < W; ++c) even[c] = s[c] - ((d0[c] + d1[c]) >> 2);
  }
  for (int i = 0; i < m; ++i) {
    const int32_t* d = row(a, m + i);
    const int32_t* e0 = row(tmp, 2 * i);
    const int32_t* e1 = row(tmp, i < m - 1 ? 2 * i + 2 : 2 * i);
    int32_t* odd = row(tmp, 2 * i + 1);
    for (int c = 0; c < W; ++c) odd[c] = d[c] + ((e0[c] + e1[c]) >> 1);
  }
  const size_t n = static_cast<size_t>(W) * 2 * m;
  for (size_t k = 0; k < n; ++k) a[k] = std::clamp(tmp[k], lo, hi);
}

// Room for the column lifting of the largest array (the first level's).
int32_t* lift_scratch(int W, int H) {
  static thread_local std::vector<int32_t> buffer;
  const size_t n = static_cast<size_t>(W) * H;
  if (buffer.size() < n) buffer.resize(std::max(n, static_cast<size_t>(kYnrWinW) * kYnrCopyH));
  return buffer.data();
}

// The row step of one analysis level: the high half from the odd samples, the
// 5-tap low-pass of the even ones, both from the unchanged row (in != out).
PIPESIM_INT_ROW_LOOP
void analyse_rows(const int32_t* in, int W, int H, int32_t* out) {
  const int m = W / 2;
  for (int r = 0; r < H; ++r) {
    const int32_t* __restrict x = in + r * W;
    int32_t* __restrict o = out + r * W;
    for (int j = 0; j < m - 1; ++j) o[m + j] = x[2 * j + 1] - ((x[2 * j] + x[2 * j + 2]) >> 1);
    o[2 * m - 1] = x[W - 1] - ((2 * x[W - 2]) >> 1);
    // The 5-tap low-pass, mirrored without repeating the edge sample.
    auto low = [&](int k) {
      const int32_t xm2 = k - 2 < 0 ? x[2 - k] : x[k - 2];
      const int32_t xm1 = k - 1 < 0 ? x[1] : x[k - 1];
      const int32_t xp2 = k + 2 >= W ? x[W - 2] : x[k + 2];
      o[k / 2] = (6 * x[k] + 2 * xm1 + 2 * x[k + 1] - xm2 - xp2 + 4) >> 3;
    };
    low(0);
    const int inner = (W - 1) / 2;  // k = 2 .. 2 (inner - 1) have both neighbours
    for (int j = 1; j < inner; ++j) {
      o[j] = (6 * x[2 * j] + 2 * x[2 * j - 1] + 2 * x[2 * j + 1] - x[2 * j - 2] - x[2 * j + 2] + 4) >> 3;
    }
    for (int k = 2 * std::max(inner, 1); k < W; k += 2) low(k);
  }
}

// The row step of one synthesis level into rowBuf, clamped into out's row.
PIPESIM_INT_ROW_LOOP
void synthesise_rows(const int32_t* in, int W, int H, int32_t* out, int32_t* __restrict o) {
  const int m = W / 2;
  for (int r = 0; r < H; ++r) {
    const int32_t* __restrict p = in + r * W;
    o[0] = p[0] - ((2 * p[m]) >> 2);
    for (int j = 1; j < m; ++j) o[2 * j] = p[j] - ((p[m + j - 1] + p[m + j]) >> 2);
    // Odd samples from the interleaved coefficients b[2j] = p[j], b[2j + 1] = p[m + j].
    auto b = [&](int k) {
      if (k < 0) k = -k;
      if (k == W) k = W - 2;
      else if (k == W + 1) k = W - 3;
      return (k & 1) ? p[m + k / 2] : p[k / 2];
    };
    auto odd = [&](int k) { o[k] = (6 * b(k) + 4 * b(k - 1) + 4 * b(k + 1) - b(k - 2) - b(k + 2) + 4) >> 3; };
    // Samples 2j + 1 whose five coefficients all lie inside need no mirror.
    odd(1);
    for (int j = 1; j < m - 1; ++j) {
      o[2 * j + 1] = (6 * p[m + j] + 4 * p[j] + 4 * p[j + 1] - p[m + j - 1] - p[m + j + 1] + 4) >> 3;
    }
    if (m > 1) odd(W - 1);
    int32_t* dst = out + r * W;
    for (int k = 0; k < W; ++k) dst[k] = std::clamp(o[k], -4096, 4095);
  }
}

// Rows of up to this many samples split into their halves on the stack.
constexpr int kSplitRowMax = 256;

// The row step of one analysis level for rows of 6 .. kSplitRowMax samples:
// even and odd samples split into arrays whose ends hold the mirrored
// neighbours, so every output is one expression without edge cases.
PIPESIM_INT_ROW_LOOP
void analyse_split_rows(const int32_t* in, int W, int H, int32_t* out) {
  const int m = W / 2;
  // e[j + 1] = x[2j] with e[0] = x[2], e[m + 1] = x[W - 2]; o[j + 1] = x[2j + 1] with o[0] = x[1].
  int32_t e[kSplitRowMax / 2 + 2], o[kSplitRowMax / 2 + 1];
  for (int r = 0; r < H; ++r) {
    const int32_t* __restrict x = in + r * W;
    int32_t* __restrict y = out + r * W;
    for (int j = 0; j < m; ++j) {
      e[j + 1] = x[2 * j];
      o[j + 1] = x[2 * j + 1];
    }
    e[0] = e[2];
    e[m + 1] = e[m];
    o[0] = o[1];
    for (int j = 0; j < m; ++j) y[m + j] = o[j + 1] - ((e[j + 1] + e[j + 2]) >> 1);
    for (int j = 0; j < m; ++j) y[j] = (6 * e[j + 1] + 2 * o[j] + 2 * o[j + 1] - e[j] - e[j + 2] + 4) >> 3;
  }
}

// The row step of one synthesis level for rows of 6 .. kSplitRowMax samples,
// the mirrored coefficients past both ends of each half stored beside it.
PIPESIM_INT_ROW_LOOP
void synthesise_split_rows(const int32_t* in, int W, int H, int32_t* out) {
  const int m = W / 2;
  // s[j] = p[j] with s[m] = p[m - 1]; d[j + 1] = p[m + j] with d[0] = p[m], d[m + 1] = p[W - 2].
  int32_t s[kSplitRowMax / 2 + 1], d[kSplitRowMax / 2 + 2], even[kSplitRowMax / 2], odd[kSplitRowMax / 2];
  for (int r = 0; r < H; ++r) {
    const int32_t* p = in + r * W;
    int32_t* y = out + r * W;
    for (int j = 0; j < m; ++j) {
      s[j] = p[j];
      d[j + 1] = p[m + j];
    }
    s[m] = s[m - 1];
    d[0] = d[1];
    d[m + 1] = d[m - 1];
    for (int j = 0; j < m; ++j) {
      even[j] = s[j] - ((d[j] + d[j + 1]) >> 2);
      odd[j] = (6 * d[j + 1] + 4 * s[j] + 4 * s[j + 1] - d[j] - d[j + 2] + 4) >> 3;
    }
    for (int j = 0; j < m; ++j) {
      y[2 * j] = std::clamp(even[j], -4096, 4095);
      y[2 * j + 1] = std::clamp(odd[j], -4096, 4095);
    }
  }
}

}  // namespace

int32_t* ynr_wavelet_forward(vxisp_ynr*, const int32_t* in, int W, int H, int32_t* out, int32_t* colBuf,
                             int32_t* colOut) {
  if (W >= 6 && W <= kSplitRowMax) {
    analyse_split_rows(in, W, H, out);
  } else {
    analyse_rows(in, W, H, out);
  }
  (void)colBuf;
  (void)colOut;
  lift_columns_forward(out, W, H, lift_scratch(W, H));
  return out;
}

void ynr_wavelet_first_level(vxisp_ynr* m, const int32_t* in, int32_t* scratch, int32_t* out, int W, int H,
                             int32_t* colBuf, int32_t* colOut) {
  ynr_wavelet_forward(m, in, W, H + 4, scratch, colBuf, colOut);
  const int half = H / 2;
  // Low-pass rows 1..H/2 and high-pass rows 1..H/2 of the H/2 + 2 of each.
  std::copy(scratch + W, scratch + W * (half + 1), out);
  std::copy(scratch + W * (half + 3), scratch + W * (H + 3), out + W * half);
}

int32_t* ynr_wavelet_inverse(vxisp_ynr*, const int32_t* in, int W, int H, int32_t* out, int32_t* colBuf,
                             int32_t* colOut, int32_t* rowBuf) {
  if (W >= 6 && W <= kSplitRowMax) {
    synthesise_split_rows(in, W, H, out);
  } else {
    synthesise_rows(in, W, H, out, rowBuf);
  }
  (void)colBuf;
  (void)colOut;
  lift_columns_inverse(out, W, H, lift_scratch(W, H), -2048, 2047);
  return out;
}

void ynr_tile_seam(vxisp_ynr* m, int32_t* a, int W) {
  const int tr = m->tileRow, tc = m->tileCol;
  const bool last = m->tileLast != 0;
  int32_t(*lr)[2] = m->seamLeftRight;
  auto slot = [&](int s, int row) { return m->seamRowStore + (s * 2 + row) * 2; };
  if (tc > 0) {
    for (int r = 2; r < 12; ++r) {
      a[r * W] = lr[r][0];
      a[r * W + 1] = lr[r][1];
    }
  }
  for (int r = 0; r < 12; ++r) {
    lr[r][0] = a[r * W + 2];
    lr[r][1] = a[r * W + 3];
  }
  if (tr > 0) {
    auto take = [&](int column, int s) {
      for (int row = 0; row < 2; ++row) {
        a[row * W + column] = slot(s, row)[0];
        a[row * W + column + 1] = slot(s, row)[1];
      }
    };
    if (tc > 0) take(0, tc - 1);
    take(2, tc);
    if (!last) take(4, tc + 1);
  }
  if (tc > 0) {
    for (int row = 0; row < 2; ++row) {
      slot(tc - 1, row)[0] = m->seamHold[row][0];
      slot(tc - 1, row)[1] = m->seamHold[row][1];
    }
  }
  for (int row = 0; row < 2; ++row) {
    int32_t* dst = last ? slot(tc, row) : m->seamHold[row];
    dst[0] = a[(8 + row) * W + 2];
    dst[1] = a[(8 + row) * W + 3];
  }
}

void ynr_range_weight_init(vxisp_ynr* m) {
  static constexpr int32_t kX[kYnrRangePoints] = {0,   16,  32,  48,  64,  96,  128, 160, 192,
                                                  224, 256, 288, 320, 352, 384, 448, 512};
  YnrRangeCurve& c = m->range;
  c.shift = 7;
  const double scale = std::ldexp(1.0, c.shift);
  for (int i = 0; i < kYnrRangePoints; ++i) {
    c.x[i] = kX[i];
    const double x = kX[i];
    c.y[i] = static_cast<int32_t>(scale * std::exp(-(x * x) / (2.0 * scale * scale)));
  }
  c.count = kYnrRangePoints;
}

namespace {

// A 32-bit product with the wrap of the 32-bit model.
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

namespace {

// The sigma curve at an input already clamped to X0..X16 - 1, clamped to 1..16383.
int32_t sigma_curve(int32_t v, const int32_t* Y, const int32_t* X) {
  int k = 0;
  while (k < 16 && v >= X[k + 1]) ++k;
  int32_t s;
  if (k == 16) {
    s = Y[16];
  } else {
    const int32_t d = X[k + 1] - X[k];
    s = Y[k] + (d > 0 ? ynr_rdiv(mul32(Y[k + 1] - Y[k], v - X[k]), d) : 0);
  }
  return std::clamp(s, 1, 16383);
}

}  // namespace

int32_t ynr_sigma_lookup(int32_t v, const int32_t* Y, const int32_t* X, int32_t g) {
  if (v <= X[16] - 1) {
    v = std::max(v, X[0]);
  } else {
    v = X[16] - 1;
  }
  return ynr_sigma_gain(sigma_curve(v, Y, X), g);
}

void ynr_sigma_table_setup(YnrSigmaTable& t, const int32_t* curveValues, const int32_t* curvePoints) {
  std::memcpy(t.values, curveValues, sizeof t.values);
  std::memcpy(t.points, curvePoints, sizeof t.points);
  t.lo = curvePoints[0];
  t.hi = curvePoints[16] - 1;
  t.tabled = t.hi >= t.lo && static_cast<int64_t>(t.hi) - t.lo < kYnrSigmaTableSize;
  if (!t.tabled) return;
  for (int32_t v = t.lo; v <= t.hi; ++v) t.sigma[v - t.lo] = sigma_curve(v, curveValues, curvePoints);
}

void ynr_sigma_table_follow(YnrSigmaTable& t, const int32_t* curveValues, const int32_t* curvePoints) {
  if (std::memcmp(t.values, curveValues, sizeof t.values) != 0 ||
      std::memcmp(t.points, curvePoints, sizeof t.points) != 0) {
    ynr_sigma_table_setup(t, curveValues, curvePoints);
  }
}

void ynr_six_point_follow(YnrSixPointTable& t, const int32_t* X, const int32_t* Y) {
  if (t.built && std::memcmp(t.X, X, sizeof t.X) == 0 && std::memcmp(t.Y, Y, sizeof t.Y) == 0) return;
  t.built = true;
  std::memcpy(t.X, X, sizeof t.X);
  std::memcpy(t.Y, Y, sizeof t.Y);
  t.lo = X[0];
  t.hi = *std::max_element(X, X + 6);
  t.tabled = static_cast<int64_t>(t.hi) - t.lo <= kYnrSixPointTableSize;
  if (!t.tabled) return;
  for (int32_t v = t.lo; v < t.hi; ++v) t.weight[v - t.lo] = ynr_six_point_curve(v, X, Y);
}

namespace {

// Map values around positions of a row: columns bx0 and bx1 of the rows above
// and below, with the column fractions.
struct BilinearTaps {
  int32_t fx[64];
  double top0[64], top1[64], bottom0[64], bottom1[64];
};

// The bilinear step of n positions and its gain in 1/16, 0 .. 255.
PIPESIM_ROW_LOOP
void bilinear_gains(const BilinearTaps& t, int n, int bw, int bh, int fy, double area, int32_t* __restrict out) {
  for (int i = 0; i < n; ++i) {
    const int fx = t.fx[i];
    const double G =
        ((fx * t.top1[i] + (bw - fx) * t.top0[i]) * (bh - fy) + (fx * t.bottom1[i] + (bw - fx) * t.bottom0[i]) * fy) /
        area;
    const double v = 16.0 * G;
    out[i] = !(v > 0.0) ? 0 : (v >= 255.0 ? 255 : static_cast<int32_t>(v));
  }
}

}  // namespace

void ynr_gain_row(const vxisp_ynr* m, int x0, int x1, int y, int colOrigin, int rowOrigin, int level, int mode,
                  int32_t* out) {
  const GainBlockState& gs = m->hdr.gain;
  int map = level == 0 ? mode : 2;
  if (gs.mfnr_table_gains == 0) map = 0;
  const double* M = map >= 0 && map < kGainMaps ? (map == 0 ? gs.gain_prev : gs.gain_map[map]) : nullptr;
  const int bw = M ? gs.win_x[map] : 0, bh = M ? gs.win_y[map] : 0;
  const int W = gs.map_width, H = gs.map_height;
  // Without gain maps the local gain is 1.0.
  if (!M || bw <= 0 || bh <= 0 || W <= 0 || H <= 0) {
    std::fill(out, out + (x1 - x0 + 1), 16);
    return;
  }
  const int nbx = (W + bw - 1) / bw, nby = (H + bh - 1) / bh;
  const int s = 2 << level;
  const int Y = std::min(std::max(s * y, 2 * bh), 22 * bh - 1) + rowOrigin;
  auto gain_of = [](double G) {
    const double v = 16.0 * G;
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<int32_t>(v);
  };
  // Blocks of 2^k columns (the usual maps) divide by shifts: the positions are not negative.
  const int bwShift = (bw & (bw - 1)) == 0 ? ynr_bit_length(static_cast<uint32_t>(bw)) - 1 : -1;
  if (s >= bw && s >= bh) {
    const int by = std::min(std::clamp(Y, 0, H - 1) / bh, nby - 1);
    const double* row = M + static_cast<size_t>(by) * nbx;
    for (int x = x0; x <= x1; ++x) {
      const int X = std::clamp(s * x + colOrigin, 0, W - 1);
      const int bx = std::min(bwShift >= 0 ? X >> bwShift : X / bw, nbx - 1);
      out[x - x0] = gain_of(row[bx]);
    }
    return;
  }
  // The row's part of the bilinear step, the same for every x.
  const int yp = std::clamp(s == bh ? Y : Y - bh / 2, 0, H - 1);
  const int by0 = yp / bh;
  int by1 = by0 < nby - 1 ? by0 + 1 : nby - 1;
  if (Y < bh / 2) by1 = 0;
  const int fy = s == bh ? 0 : yp % bh + 1;
  const double* r0 = M + static_cast<size_t>(by0) * nbx;
  const double* r1 = M + static_cast<size_t>(by1) * nbx;
  const double area = static_cast<double>(bh) * bw;
  // The four block values and the fraction of each position, then the blends.
  constexpr int kChunk = 64;
  BilinearTaps taps;
  for (int c0 = x0; c0 <= x1; c0 += kChunk) {
    const int n = std::min(kChunk, x1 - c0 + 1);
    for (int i = 0; i < n; ++i) {
      const int X = s * (c0 + i) + colOrigin;
      const int xp = std::clamp(s == bw ? X : X - bw / 2, 0, W - 1);
      const int bx0 = bwShift >= 0 ? xp >> bwShift : xp / bw;
      int bx1 = bx0 < nbx - 1 ? bx0 + 1 : nbx - 1;
      if (X < bw / 2) bx1 = 0;
      const int fx = s == bw ? 0 : (bwShift >= 0 ? xp & (bw - 1) : xp % bw) + 1;
      taps.fx[i] = fx;
      taps.top0[i] = r0[bx0];
      taps.top1[i] = r0[bx1];
      taps.bottom0[i] = r1[bx0];
      taps.bottom1[i] = r1[bx1];
    }
    bilinear_gains(taps, n, bw, bh, fy, area, out + (c0 - x0));
  }
}

int32_t ynr_gain_lookup(const vxisp_ynr* m, int x, int y, int colOrigin, int rowOrigin, int level, int mode) {
  int32_t g;
  ynr_gain_row(m, x, x, y, colOrigin, rowOrigin, level, mode, &g);
  return g;
}

int32_t ynr_curve_lookup(int32_t v, const int32_t* X, const int32_t* Y, int n, int32_t lo, int32_t hi) {
  if (v <= X[n - 1] - 1) {
    v = std::max(v, X[0]);
  } else {
    v = X[n - 1] - 1;
  }
  int i = 0;
  while (i < n - 1 && v >= X[i + 1]) ++i;
  int32_t y;
  if (i == n - 1) {
    y = Y[n - 1];
  } else {
    const int32_t d = X[i + 1] - X[i];
    y = Y[i] + (d > 0 ? ynr_rdiv(mul32(Y[i + 1] - Y[i], v - X[i]), d) : 0);
  }
  if (y > hi) return hi;
  if (y < lo) return lo;
  return y;
}

int ynr_band_index(int level, int band) {
  if (level < 0 || level > 3 || band < 0 || band > 2) return -1;
  return 3 * level + band;
}

}  // namespace pipesim
