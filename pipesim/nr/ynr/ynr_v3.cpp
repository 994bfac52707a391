// V3: whole-frame luma denoising. A 3x3 prefilter and bilateral filter, a blend
// toward the previous run's low-resolution guide weighted by the guide's edge
// map, a clipped merge, and a detail filter choosing among eight directional
// smoothings. Noise levels follow the brightness and the distance from the
// frame centre.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/plane_pool.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

constexpr int32_t kGuideKernel[16] = {4, 5, 6, 7, 9, 13, 21, 63, 63, 21, 13, 9, 7, 6, 5, 4};
constexpr int32_t kEdgeCurve[33] = {1, 1,  1,  1,  1,  1,   1,   1,   1,    1,    1,    1,    1,    2,    2,    3,   4,
                                    7, 14, 30, 68, 182, 455, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023};
constexpr int32_t kBilateralSpatial[9] = {19, 32, 19, 32, 52, 32, 19, 32, 19};

// Directional index tables: 1 centre, 2 distance 1, 3 distance 2.
constexpr int8_t kDirections[8][25] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0},
    {3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3},
    {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0},
    {0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0},
};
constexpr int32_t kCostWeight[4] = {0, 2, 2, 1};

struct ExpTable {
  int16_t w[16384];
  ExpTable() {
    for (int u = 0; u < 16384; ++u) {
      const int32_t a = u * 23;
      w[u] = static_cast<int16_t>((1024 - ((a >> 5) & 511)) >> ((a >> 14) & 31));
    }
  }
};
const ExpTable& exp_table() {
  static const ExpTable t;
  return t;
}

// Direction curve f(z): break points and values.
constexpr int32_t kDirectionX[18] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 14, 18, 22, 30, 38, 54, 86, 150, 214};
constexpr int32_t kDirectionY[18] = {0, 255, 128, 85, 64, 43, 32, 26, 21, 18, 14, 12, 9, 7, 5, 3, 2, 1};

// Direction curve f(z) for z up to 214.
struct DirectionCurve {
  int32_t f[215];
  DirectionCurve() {
    for (int z = 0; z <= 214; ++z) {
      if (z <= 1) {
        f[z] = 255;
        continue;
      }
      int k = 1;
      while (!(kDirectionX[k] < z && z <= kDirectionX[k + 1])) ++k;
      f[z] = kDirectionY[k] + ((kDirectionY[k + 1] - kDirectionY[k]) * (z - kDirectionX[k])) /
                                  (kDirectionX[k + 1] - kDirectionX[k]);
    }
  }
};
const DirectionCurve& direction_curve() {
  static const DirectionCurve c;
  return c;
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Products with register values are formed in 64 bits and kept to 32 as the
// 32-bit model keeps them: a page value the loader saturates (a division by a
// tuning value of 0) must not overflow.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The clamped 3x3 neighbourhood of (y, x), row-major.
inline void neighbourhood(const uint16_t* p, int W, int H, int y, int x, int32_t n[9]) {
  const int ys[3] = {clampi(y - 1, 0, H - 1), y, clampi(y + 1, 0, H - 1)};
  const int xs[3] = {clampi(x - 1, 0, W - 1), x, clampi(x + 1, 0, W - 1)};
  for (int i = 0; i < 3; ++i) {
    const uint16_t* row = p + static_cast<size_t>(ys[i]) * W;
    for (int j = 0; j < 3; ++j) n[i * 3 + j] = row[xs[j]];
  }
}

// corner x diagonals + edge x direct neighbours + centre x pixel, >> 8.
inline int32_t gauss3(const int32_t n[9], const int32_t k[3]) {
  return low32((int64_t{k[0]} * (n[0] + n[2] + n[6] + n[8]) + int64_t{k[1]} * (n[1] + n[3] + n[5] + n[7]) +
                int64_t{k[2]} * n[4]) >> 8);
}

// X16: the last break point, 1023 when it is 1024.
inline int32_t last_point(const int32_t* X) { return X[16] == 1024 ? 1023 : X[16]; }

// The normalised reciprocal q and bit length F of sixteen noise levels of 1
// to 65535 (max(level, 1) of a curve gain): F from the exponent of the exact
// float; 262144 / N for N of 128 to 255 in single precision truncates to the
// integer quotient, as a fraction is at least 1 / 255 from the next integer and
// the rounding error below 2^-13.
__attribute__((always_inline)) inline void reciprocal16(I32x16 v, I32x16& q, I32x16& F) {
  F = (((I32x16)__builtin_convertvector(v, F32x16) >> 23) & 255) - 126;
  const I32x16 up = 8 - F, down = F - 8;
  const I32x16 N = F < 9 ? v << (up < 0 ? I32x16{} + 0 : up) : v >> (down < 0 ? I32x16{} + 0 : down);
  const I32x16 quotient = __builtin_convertvector(262144.0f / __builtin_convertvector(N, F32x16), I32x16);
  q = quotient > 2047 ? I32x16{} + 2047 : quotient;
}

}  // namespace

int32_t ynr_v3_expw(int32_t u) {
  if (u >= 0 && u < 16384) return exp_table().w[u];
  const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(u) * 23u);
  return (1024 - ((a >> 5) & 511)) >> ((a >> 14) & 31);
}

int32_t ynr_v3_reciprocal(int32_t v, int* F) {
  const int f = ynr_bit_length(static_cast<uint32_t>(v));
  *F = f;
  const int32_t N = f < 9 ? v << (8 - f) : v >> (f - 8);
  return N > 0 ? std::min(262144 / N, 2047) : 2047;
}

namespace {

// The curve at an input already clamped to X0..X16.
int32_t curve_value(const int32_t* Y, const int32_t* X, int32_t c) {
  int k = 0;
  while (k < 16 && !(c < X[k + 1])) ++k;
  if (k == 16) return Y[16];
  const int32_t d = X[k + 1] - X[k];
  return Y[k] + (d != 0 ? static_cast<int32_t>((static_cast<int64_t>(Y[k + 1] - Y[k]) * (c - X[k])) / d) : 0);
}

// y times the gain in 1/16, rounded half away from zero, at most 65535.
int32_t apply_gain(int32_t y, int32_t g) {
  const int64_t p = static_cast<int64_t>(y) * g;
  int64_t r = (std::llabs(p) + 8) >> 4;
  if (p <= 0) r = -r;
  return static_cast<int32_t>(std::min<int64_t>(r, 65535));
}

// Places of n values clamped to lo .. hi in a table starting at lo; taken
// apart from the table reads, so that both loops go into lanes.
inline void table_places(const uint16_t* __restrict v, int n, int32_t lo, int32_t hi, int32_t* __restrict at) {
  for (int x = 0; x < n; ++x) at[x] = std::min(std::max(int32_t{v[x]}, lo), hi) - lo;
}
inline void table_places(const int32_t* __restrict v, int n, int32_t lo, int32_t hi, int32_t* __restrict at) {
  for (int x = 0; x < n; ++x) at[x] = std::min(std::max(v[x], lo), hi) - lo;
}

// apply_gain of the table values at n clamped samples, in 64 bits.
PIPESIM_INT_ROW_LOOP
void gain_of_table(const uint16_t* __restrict v, const int32_t* __restrict g, int n, const int32_t* __restrict values,
                   int32_t lo, int32_t hi, int32_t* __restrict out) {
  for (int x0 = 0; x0 < n; x0 += 64) {
    const int count = std::min(64, n - x0);
    int32_t at[64];
    table_places(v + x0, count, lo, hi, at);
    for (int x = 0; x < count; ++x) {
      const int64_t p = int64_t{values[at[x]]} * g[x0 + x];
      const int64_t r = ((p < 0 ? -p : p) + 8) >> 4;
      const int64_t q = p <= 0 ? -r : r;
      out[x0 + x] = static_cast<int32_t>(q < 65535 ? q : 65535);
    }
  }
}

// A curve's value at every clamped input, built once per frame so that a
// pixel needs no search; curves spanning more than 2^16 inputs are searched.
class CurveTable {
 public:
  CurveTable(const int32_t* Y, const int32_t* X) : Y_(Y), X_(X), lo_(X[0]), hi_(last_point(X)) {
    if (hi_ < lo_ || static_cast<int64_t>(hi_) - lo_ >= 65536) return;
    values_.resize(static_cast<size_t>(hi_ - lo_) + 1);
    for (int32_t c = lo_; c <= hi_; ++c) values_[static_cast<size_t>(c - lo_)] = curve_value(Y, X, c);
  }
  int32_t gain(int32_t v, int32_t g) const {
    if (values_.empty()) return ynr_v3_curve_gain(v, Y_, X_, g);
    const int32_t c = v < lo_ ? lo_ : std::min(v, hi_);
    return apply_gain(values_[static_cast<size_t>(c - lo_)], g);
  }
  // gain() of n samples with their gains.
  void gain_row(const uint16_t* v, const int32_t* g, int n, int32_t* out) const {
    if (values_.empty()) {
      for (int x = 0; x < n; ++x) out[x] = ynr_v3_curve_gain(v[x], Y_, X_, g[x]);
    } else {
      gain_of_table(v, g, n, values_.data(), lo_, hi_, out);
    }
  }

 private:
  const int32_t* Y_;
  const int32_t* X_;
  int32_t lo_, hi_;
  std::vector<int32_t> values_;
};

}  // namespace

int32_t ynr_v3_curve_gain(int32_t v, const int32_t* Y, const int32_t* X, int32_t g) {
  const int32_t c = v < X[0] ? X[0] : std::min(v, last_point(X));
  return apply_gain(curve_value(Y, X, c), g);
}

int32_t ynr_v3_radial_gain(const YnrRegs& r, int y, int x, int W, int H) {
  const int64_t dy = std::abs((y >> 1) - (H >> 2)), dx = std::abs((x >> 1) - (W >> 2));
  const int64_t m = r.ynr3_rnr_norm >> 5;
  const int e = r.ynr3_rnr_norm & 31;
  // 64-bit: at the corners of frames wider than about 6,000 samples the 32-bit
  // product would wrap and index outside the curve.
  const int64_t rr = (dx * dx + dy * dy) * m;
  const int64_t i = rr >> std::min(e + 4, 63);
  const int i0 = static_cast<int>(std::clamp<int64_t>(i, 0, 16));
  const int i1 = static_cast<int>(std::clamp<int64_t>(i + 1, 0, 16));
  const int32_t f = static_cast<int32_t>((rr >> e) & 15);
  const int32_t* S = r.ynr3_rnr_strength;
  const int64_t g = ((((int64_t{S[i1]} - S[i0]) * f + int64_t{S[i0]} * 16) >> 4) * r.ynr3_rnr_scale) >> 4;
  return low32(std::min<int64_t>(g, 1023));
}

namespace {

// The radial gain's registers for sixteen lanes: the strength curve in two
// tables of sixteen (entries past 16 repeat the last).
struct RadialRegs {
  int32_t m, e, shift, scale;
  int32_t strength[32];
};

// Radial gains of columns x0 .. x0 + 15 of a row, all in 32 bits.
PIPESIM_INT_ROW_LOOP
void radial_lanes(const int32_t* __restrict dx2, int n, int32_t dy2, const RadialRegs& k, int32_t* __restrict g) {
  const I32x16 lo = load16(k.strength), hi = load16(k.strength + 16);
  for (int x0 = 0; x0 < n; x0 += 16) {
    const I32x16 rr = (load16(dx2 + x0) + dy2) * k.m;
    const I32x16 i = rr >> k.shift;
    I32x16 i0 = i < 0 ? I32x16{} + 0 : i, i1 = i + 1 < 0 ? I32x16{} + 0 : i + 1;
    i0 = i0 > 16 ? I32x16{} + 16 : i0;
    i1 = i1 > 16 ? I32x16{} + 16 : i1;
    const I32x16 f = (rr >> k.e) & 15;
    const I32x16 s0 = permute_lanes(lo, hi, i0), s1 = permute_lanes(lo, hi, i1);
    const I32x16 v = ((((s1 - s0) * f + s0 * 16) >> 4) * k.scale) >> 4;
    const I32x16 out = v > 1023 ? I32x16{} + 1023 : v;
    std::memcpy(g + x0, &out, sizeof out);
  }
}

// The radial gains of a frame row by row. Rows 2k and 2k + 1 share their
// distance from the centre and so their gains; the row is computed once for
// both, in lanes when every product fits in 32 bits.
class RadialGains {
 public:
  RadialGains(const YnrRegs& r, int W, int H) : r_(r), W_(W), H_(H), row_((W + 15) / 16 * 16) {
    const int64_t m = r.ynr3_rnr_norm >> 5;
    const int e = r.ynr3_rnr_norm & 31;
    const int64_t dxMax = std::max(std::abs(0 - (W >> 2)), std::abs(((W - 1) >> 1) - (W >> 2)));
    const int64_t dyMax = std::max(std::abs(0 - (H >> 2)), std::abs(((H - 1) >> 1) - (H >> 2)));
    int64_t sMax = 0;
    for (int32_t s : r.ynr3_rnr_strength) sMax = std::max<int64_t>(sMax, std::llabs(s));
    constexpr int64_t kLimit = int64_t{1} << 31;
    const int64_t interpolated = ((2 * sMax * 15 + sMax * 16) >> 4) + 1;
    lanes_ = sMax < (int64_t{1} << 25) && (dxMax * dxMax + dyMax * dyMax) * std::llabs(m) < kLimit &&
             interpolated * std::llabs(int64_t{r.ynr3_rnr_scale}) < kLimit;
    if (!lanes_) return;
    k_.m = static_cast<int32_t>(m);
    k_.e = e;
    k_.shift = std::min(e + 4, 31);  // |rr| < 2^31: any larger shift gives the same
    k_.scale = r.ynr3_rnr_scale;
    for (int i = 0; i < 32; ++i) k_.strength[i] = r.ynr3_rnr_strength[std::min(i, 16)];
    dx2_.resize(row_.size());
    for (size_t x = 0; x < dx2_.size(); ++x) {
      const int32_t dx = std::abs((std::min(static_cast<int>(x), W - 1) >> 1) - (W >> 2));
      dx2_[x] = dx * dx;
    }
  }
  const int32_t* row(int y) {
    const int dy = std::abs((y >> 1) - (H_ >> 2));
    if (dy == heldDy_) return row_.data();
    heldDy_ = dy;
    if (lanes_) {
      radial_lanes(dx2_.data(), W_, dy * dy, k_, row_.data());
    } else {
      for (int x = 0; x < W_; ++x) row_[x] = ynr_v3_radial_gain(r_, y, x, W_, H_);
    }
    return row_.data();
  }

 private:
  const YnrRegs& r_;
  int W_, H_;
  std::vector<int32_t> row_, dx2_;
  RadialRegs k_{};
  bool lanes_ = false;
  int heldDy_ = -1;
};

}  // namespace

YnrV3Grid ynr_v3_grid(const YnrRegs& r, int W, int H) {
  YnrV3Grid g;
  const bool wide = r.ynr3_wide_mode == 1;
  g.shift = wide ? 5 : 4;
  g.block = 1 << g.shift;
  g.tap = wide ? 2 : 1;
  g.gw = (W + g.block - 1) >> g.shift;
  g.gh = (H + g.block - 1) >> g.shift;
  return g;
}

size_t ynr_v3_guide_bytes(int W, int H) {
  return static_cast<size_t>((std::max(W, 0) + 15) >> 4) * static_cast<size_t>((std::max(H, 0) + 15) >> 4) *
         sizeof(uint16_t);
}

void ynr_v3_guide(const uint16_t* in, int W, int H, const YnrV3Grid& grid, uint16_t* guide) {
  for (int i = 0; i < grid.gh; ++i) {
    for (int j = 0; j < grid.gw; ++j) {
      int32_t cols[16];
      for (int c = 0; c < 16; ++c) cols[c] = std::min(j * grid.block + c * grid.tap, W - 1);
      int32_t sum = 0;
      for (int a = 0; a < 16; ++a) {
        const uint16_t* row = in + static_cast<size_t>(std::min(i * grid.block + a * grid.tap, H - 1)) * W;
        int32_t rs = 0;
        for (int c = 0; c < 16; ++c) rs += row[cols[c]] * kGuideKernel[c];
        sum += rs * kGuideKernel[a];
      }
      const int32_t v = sum >> 16;
      guide[i * grid.gw + j] = static_cast<uint16_t>(v == 1023 ? 511 : (v + 1) >> 1);
    }
  }
}

void ynr_v3_edge_map(const YnrRegs& r, const uint16_t* G, const YnrV3Grid& grid, uint16_t* edge) {
  const int gw = grid.gw, gh = grid.gh;
  for (int i = 0; i < gh; ++i) {
    const int rows[3] = {clampi(i - 1, 0, gh - 1), i, clampi(i + 1, 0, gh - 1)};
    for (int j = 0; j < gw; ++j) {
      const int cols[3] = {clampi(j - 1, 0, gw - 1), j, clampi(j + 1, 0, gw - 1)};
      int32_t n[3][3];
      for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 3; ++c) n[a][c] = G[rows[a] * gw + cols[c]];
      }
      const int32_t gx = -n[0][0] + n[0][2] - 2 * n[1][0] + 2 * n[1][2] - n[2][0] + n[2][2];
      const int32_t gy = -n[0][0] - 2 * n[0][1] - n[0][2] + n[2][0] + 2 * n[2][1] + n[2][2];
      const int32_t u = std::min((std::abs(gx) + std::abs(gy)) >> 1, 128);
      const int k = u >> 2;
      const int k2 = k < 32 ? k + 1 : 32;
      const int32_t v = ((4 * k + 4 - u) * kEdgeCurve[k] + (u - 4 * k) * kEdgeCurve[k2]) >> 2;
      edge[i * gw + j] = static_cast<uint16_t>(std::min(v, r.ynr3_low_edge_adj_thresh));
    }
  }
}

namespace {

// gauss3 of every pixel of row y of a plane, the clamped rows above and below
// read as the neighbourhood reads them.
PIPESIM_INT_ROW_LOOP
void gauss3_interior(const uint16_t* __restrict up, const uint16_t* __restrict mid, const uint16_t* __restrict down,
                     int x0, int x1, int32_t k0, int32_t k1, int32_t k2, int32_t* __restrict out) {
  for (int x = x0; x < x1; ++x) {
    const int32_t corners = up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1];
    const int32_t edges = up[x] + mid[x - 1] + mid[x + 1] + down[x];
    out[x] = low32((int64_t{k0} * corners + int64_t{k1} * edges + int64_t{k2} * mid[x]) >> 8);
  }
}

void gauss3_row(const uint16_t* plane, int W, int H, int y, const int32_t k[3], int32_t* out) {
  const uint16_t* up = plane + static_cast<size_t>(clampi(y - 1, 0, H - 1)) * W;
  const uint16_t* mid = plane + static_cast<size_t>(y) * W;
  const uint16_t* down = plane + static_cast<size_t>(clampi(y + 1, 0, H - 1)) * W;
  if (W > 2) gauss3_interior(up, mid, down, 1, W - 1, k[0], k[1], k[2], out);
  for (int x : {0, W - 1}) {
    int32_t n[9];
    neighbourhood(plane, W, H, y, x, n);
    out[x] = gauss3(n, k);
  }
}

}  // namespace

void ynr_v3_prefilter(const YnrRegs& r, const YnrV3Planes& p) {
  const int W = p.W, H = p.H;
  if (r.ynr3_bypass[0] != 0) {
    std::memcpy(p.P, p.in, sizeof(uint16_t) * W * H);
    return;
  }
  for_row_bands(H, W, 1, [&](int first, int end) {
    std::vector<int32_t> row(static_cast<size_t>(W));
    for (int y = first; y < end; ++y) {
      gauss3_row(p.in, W, H, y, r.ynr3_low_filt1, row.data());
      uint16_t* P = p.P + static_cast<size_t>(y) * W;
      for (int x = 0; x < W; ++x) P[x] = static_cast<uint16_t>(row[x]);
    }
  });
}

void ynr_v3_low_noise(const YnrRegs& r, const YnrV3Planes& p, int32_t* noise) {
  const CurveTable curve(r.ynr3_low_sigma, r.ynr3_luma_point);
  // Bands of rows, each with the radial gains of its own rows.
  for_row_bands(p.H, p.W, 1, [&](int first, int end) {
    RadialGains radial(r, p.W, p.H);
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * p.W;
      curve.gain_row(p.P + row, radial.row(y), p.W, noise + row);
    }
  });
}

namespace {


// The guided blend of sixteen pixels of one cell column into E: guide values
// gv, edge values mv and the row's distance terms rt are shared, v = D, sc and
// the shift F - 1 (from the noise level) and the column terms ct are per
// pixel. The steps of the scalar blend, with the exponential worked out
// instead of read from its table (the table holds the same formula); |ct|,
// |rt| <= 2^28, so the sum needs no 64 bits; with a fall-off of 0 or more the
// terms are not negative and need no lower clamp. The unsigned quotient is
// exact in double precision.
template <bool termsNonNegative>
PIPESIM_INT_ROW_LOOP void guided_lanes(const uint16_t* D, const int32_t* noise, int32_t scale, uint32_t cw,
                                       const int32_t* const* ct, const int32_t* gv, const uint16_t* const* mv,
                                       const int32_t* rt, uint16_t* E) {
  U16x16 v16;
  std::memcpy(&v16, D, sizeof v16);
  const I32x16 vv = __builtin_convertvector(v16, I32x16);
  I32x16 level = load16(noise), q, F, ctv;
  level = level < 1 ? I32x16{} + 1 : level;
  reciprocal16(level, q, F);
  // sc x 16 wraps as the product with the difference would.
  const U32x16 sc16 = (U32x16)((q * scale) >> 9) * 16u, shv = (U32x16)(F - 1);
  U32x16 sw = U32x16{} + 0u, ac = U32x16{} + 0u;
  for (int di = 0; di < 5; ++di) {
    for (int dj = 0; dj < 5; ++dj) {
      const int32_t g2 = 2 * gv[di * 5 + dj];
      const uint32_t m = *mv[di * 5 + dj];
      std::memcpy(&ctv, ct[dj], sizeof ctv);
      const I32x16 diff = vv - g2;
      U32x16 d = ((U32x16)(diff < 0 ? -diff : diff) * sc16) >> shv;
      d = d > 32767u ? U32x16{} + 32767u : d;
      U32x16 u0 = ((d * d) >> 15) * m;
      u0 = u0 > 16383u ? U32x16{} + 16383u : u0;
      I32x16 u = (I32x16)u0 + ctv + rt[di];
      u = u > 16383 ? I32x16{} + 16383 : u;
      if (!termsNonNegative) u = u < -(1 << 30) ? I32x16{} - (1 << 30) : u;
      const I32x16 aa = (I32x16)((U32x16)u * 23u);
      const U32x16 w = (U32x16)((1024 - ((aa >> 5) & 511)) >> ((aa >> 14) & 31));
      sw += w;
      ac += w * (uint32_t)g2;
    }
  }
  const U32x16 num = (U32x16)vv * cw + ac, den = sw + cw;
  uint32_t n[16], d[16];
  std::memcpy(n, &num, sizeof n);
  std::memcpy(d, &den, sizeof d);
  for (int l = 0; l < 16; ++l) {
    // A zero sum (centre weight 0 with every cell weight 0) keeps the value.
    const double quotient = static_cast<double>(n[l]) / static_cast<double>(d[l] ? d[l] : 1u);
    E[l] = static_cast<uint16_t>(d[l] ? static_cast<uint32_t>(quotient) : D[l]);
  }
}

}  // namespace

namespace {

// Registers of the bilateral lanes.
struct BilateralRegs {
  int32_t peak;   // ynr3_low_peak_supress
  int32_t scale;  // ynr3_low_bf[0]
};

// Whether ref and sc of the bilateral filter stay inside 32 bits for 16-bit samples.
bool bilateral_fits_lanes(const BilateralRegs& k) {
  constexpr int64_t kLimit = int64_t{1} << 31;
  return (std::llabs(k.peak) + std::llabs(128 - int64_t{k.peak})) * 65535 < kLimit &&
         std::llabs(k.scale) * 2047 < kLimit;
}

// The 3 x 3 bilateral filter of sixteen pixels x0 .. x0 + 15 away from the
// frame's left and right edges (rows: the clamped rows above, at and below):
// ref, sc and the shift F - 1 per pixel, the exponential worked out instead of
// read from its table, and the unsigned quotient exact in double precision.
PIPESIM_INT_ROW_LOOP
void bilateral_lanes(const uint16_t* const* rows, int x0, const uint16_t* P, const int32_t* noise,
                     const BilateralRegs& k, uint16_t* D) {
  U16x16 p16, c16;
  std::memcpy(&p16, P + x0, sizeof p16);
  std::memcpy(&c16, rows[1] + x0, sizeof c16);
  const I32x16 centre = __builtin_convertvector(c16, I32x16);
  const I32x16 refv = ((__builtin_convertvector(p16, I32x16) * k.peak) + centre * (128 - k.peak)) >> 7;
  I32x16 level = load16(noise + x0), q, F;
  level = level < 1 ? I32x16{} + 1 : level;
  reciprocal16(level, q, F);
  const U32x16 scv = (U32x16)((q * k.scale) >> 9), shv = (U32x16)(F - 1);
  U32x16 sw = U32x16{} + 0u, ac = U32x16{} + 0u;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      U16x16 n16;
      std::memcpy(&n16, rows[i] + x0 + j - 1, sizeof n16);
      const I32x16 n = __builtin_convertvector(n16, I32x16);
      const I32x16 diff = refv - n;
      U32x16 d = ((U32x16)(diff < 0 ? -diff : diff) * scv * 16u) >> shv;
      d = d > 32767u ? U32x16{} + 32767u : d;
      U32x16 u = (d * d) >> 15;
      u = u > 16383u ? U32x16{} + 16383u : u;
      const I32x16 aa = (I32x16)(u * 23u);
      const U32x16 e = (U32x16)((1024 - ((aa >> 5) & 511)) >> ((aa >> 14) & 31));
      const U32x16 w = e * static_cast<uint32_t>(kBilateralSpatial[i * 3 + j]);
      sw += w;
      ac += w * (U32x16)n;
    }
  }
  uint32_t sumW[16], acc[16];
  std::memcpy(sumW, &sw, sizeof sw);
  std::memcpy(acc, &ac, sizeof ac);
  for (int l = 0; l < 16; ++l) {
    const double quotient = static_cast<double>(acc[l]) / static_cast<double>(sumW[l] ? sumW[l] : 1u);
    D[x0 + l] = static_cast<uint16_t>(sumW[l] ? static_cast<uint32_t>(quotient) : rows[1][x0 + l]);
  }
}

}  // namespace

void ynr_v3_bilateral(const YnrRegs& r, const YnrV3Planes& p) {
  const int W = p.W, H = p.H;
  const BilateralRegs k{r.ynr3_low_peak_supress, r.ynr3_low_bf[0]};
  const bool lanes = bilateral_fits_lanes(k);
  const ExpTable& ex = exp_table();
  for_each_row(H, W, [&](int y) {
    const size_t row = static_cast<size_t>(y) * W;
    auto pixel = [&](int x) {
      const size_t at = row + x;
      const int32_t iv = p.in[at];
      const int32_t ref = low32((int64_t{p.P[at]} * k.peak + int64_t{iv} * (128 - int64_t{k.peak})) >> 7);
      int F;
      const int32_t q = ynr_v3_reciprocal(std::max(p.lowNoise[at], 1), &F);
      const uint32_t sc = static_cast<uint32_t>(low32((int64_t{k.scale} * q) >> 9));
      int32_t n[9];
      neighbourhood(p.in, W, H, y, x, n);
      uint32_t sumW = 0, acc = 0;
      for (int i = 0; i < 9; ++i) {
        uint32_t d = (static_cast<uint32_t>(std::abs(ref - n[i])) * sc * 16u) >> (F - 1);
        if (d > 32767u) d = 32767u;
        const uint32_t u = std::min<uint32_t>((d * d) >> 15, 16383u);
        const uint32_t w = static_cast<uint32_t>(ex.w[u]) * static_cast<uint32_t>(kBilateralSpatial[i]);
        sumW += w;
        acc += w * static_cast<uint32_t>(n[i]);
      }
      p.D[at] = static_cast<uint16_t>(sumW ? acc / sumW : static_cast<uint32_t>(iv));
    };
    const uint16_t* rows[3] = {p.in + static_cast<size_t>(clampi(y - 1, 0, H - 1)) * W, p.in + row,
                               p.in + static_cast<size_t>(clampi(y + 1, 0, H - 1)) * W};
    pixel(0);
    int x = 1;
    if (lanes) {
      for (; x + 16 <= W - 1; x += 16) bilateral_lanes(rows, x, p.P + row, p.lowNoise + row, k, p.D + row);
    }
    for (; x < W; ++x) pixel(x);
  });
}

void ynr_v3_guided_blend(const YnrRegs& r, const YnrV3Planes& p) {
  const int W = p.W, H = p.H, s = p.grid.shift, b = p.grid.block, gw = p.grid.gw, gh = p.grid.gh;
  const int32_t dist = r.ynr3_low_dist_adj;
  const uint32_t cw = static_cast<uint32_t>(r.ynr3_low_center_weight);
  const int sh = 2 * s - 3;
  const ExpTable& ex = exp_table();
  // Per column: the five clamped cell columns and their spatial terms (64-bit,
  // so that a large fall-off register saturates the weight instead of wrapping).
  std::vector<int32_t> colCell(static_cast<size_t>(W) * 5);
  std::vector<int64_t> colTerm(static_cast<size_t>(W) * 5);
  // The same terms by cell offset, for sixteen columns at a time.
  std::vector<int32_t> colTerm32(static_cast<size_t>(W) * 5);
  // The sixteen columns of a group share their cells; sc stays inside 32 bits.
  bool smallTerms = b >= 16 && std::llabs(r.ynr3_low_bf[1]) * 2047 < (int64_t{1} << 31);
  for (int x = 0; x < W; ++x) {
    for (int dj = 0; dj < 5; ++dj) {
      const int j = clampi((x >> s) + dj - 2, 0, gw - 1);
      const int64_t ox = (x - j * b) * 2 - b + 1;
      colCell[x * 5 + dj] = j;
      colTerm[x * 5 + dj] = (ox * ox * dist) >> sh;
      smallTerms = smallTerms && std::llabs(colTerm[x * 5 + dj]) <= (int64_t{1} << 28);
      colTerm32[static_cast<size_t>(dj) * W + x] = static_cast<int32_t>(colTerm[x * 5 + dj]);
    }
  }
  const int lanes = smallTerms ? W / 16 * 16 : 0;  // columns of the sixteen-lane groups
  for_each_row(H, W, [&](int y) {
    int rowCell[5];
    int64_t rowTerm[5];
    int32_t rowTerm32[5];
    bool rowSmall = true;
    for (int di = 0; di < 5; ++di) {
      const int i = clampi((y >> s) + di - 2, 0, gh - 1);
      const int64_t oy = (y - i * b) * 2 - b + 1;
      rowCell[di] = i;
      rowTerm[di] = (oy * oy * dist) >> sh;
      rowSmall = rowSmall && std::llabs(rowTerm[di]) <= (int64_t{1} << 28);
      rowTerm32[di] = static_cast<int32_t>(rowTerm[di]);
    }
    auto pixel = [&](int x) {
      const size_t at = static_cast<size_t>(y) * W + x;
      const int32_t v = p.D[at];
      int F;
      const int32_t q = ynr_v3_reciprocal(std::max(p.lowNoise[at], 1), &F);
      const uint32_t sc = static_cast<uint32_t>(low32((int64_t{r.ynr3_low_bf[1]} * q) >> 9));
      uint32_t sumW = 0, acc = 0;
      for (int di = 0; di < 5; ++di) {
        const uint16_t* gRow = p.G + rowCell[di] * gw;
        const uint16_t* mRow = p.M + rowCell[di] * gw;
        for (int dj = 0; dj < 5; ++dj) {
          const int j = colCell[x * 5 + dj];
          const int32_t gv = gRow[j];
          uint32_t d = (static_cast<uint32_t>(std::abs(v - 2 * gv)) * sc * 16u) >> (F - 1);
          if (d > 32767u) d = 32767u;
          const int64_t u0 = std::min<uint32_t>(((d * d) >> 15) * mRow[j], 16383u);
          const int32_t u =
              static_cast<int32_t>(std::clamp<int64_t>(u0 + colTerm[x * 5 + dj] + rowTerm[di], -(int64_t{1} << 30), 16383));
          const uint32_t w = static_cast<uint32_t>(u >= 0 ? ex.w[u] : ynr_v3_expw(u));
          sumW += w;
          acc += w * 2u * static_cast<uint32_t>(gv);
        }
      }
      const uint32_t den = sumW + cw;
      // A zero sum (centre weight 0 with every cell weight 0) keeps the value.
      p.E[at] = static_cast<uint16_t>(den ? (static_cast<uint32_t>(v) * cw + acc) / den : static_cast<uint32_t>(v));
    };
    const int groupEnd = rowSmall ? lanes : 0;
    for (int x0 = 0; x0 < groupEnd; x0 += 16) {
      int32_t gv[25];
      const uint16_t* mv[25];
      const int32_t* ct[5];
      const size_t row = static_cast<size_t>(y) * W + x0;
      for (int di = 0; di < 5; ++di) {
        for (int dj = 0; dj < 5; ++dj) {
          const size_t cell = static_cast<size_t>(rowCell[di]) * gw + colCell[x0 * 5 + dj];
          gv[di * 5 + dj] = p.G[cell];
          mv[di * 5 + dj] = p.M + cell;
        }
      }
      for (int dj = 0; dj < 5; ++dj) ct[dj] = colTerm32.data() + static_cast<size_t>(dj) * W + x0;
      if (dist >= 0) {
        guided_lanes<true>(p.D + row, p.lowNoise + row, r.ynr3_low_bf[1], cw, ct, gv, mv, rowTerm32, p.E + row);
      } else {
        guided_lanes<false>(p.D + row, p.lowNoise + row, r.ynr3_low_bf[1], cw, ct, gv, mv, rowTerm32, p.E + row);
      }
    }
    for (int x = groupEnd; x < W; ++x) pixel(x);
  });
}

namespace {

// Registers of the merge.
struct MergeRegs {
  int32_t clip;       // ynr3_low_thred_adj
  int32_t biWeight;   // ynr3_low_bi_weight
  int32_t weight;     // ynr3_low_weight
  bool takeSmoothed;  // ynr3_bypass[3]: F is B
};

// The merge of n pixels of a row from the smoothed guided result B.
PIPESIM_INT_ROW_LOOP
void merge_row(const uint16_t* __restrict in, const uint16_t* __restrict P, const uint16_t* __restrict D,
               const int32_t* __restrict B, const int32_t* __restrict noise, int n, const MergeRegs& k,
               uint16_t* __restrict F) {
  for (int x = 0; x < n; ++x) {
    const int32_t lim = low32((int64_t{noise[x]} * k.clip) >> 9);
    const int32_t diff = P[x] - B[x];
    const int32_t ad = diff < 0 ? -diff : diff;
    int32_t m = ad < lim ? ad : lim;
    m = diff <= 0 ? -m : m;
    const int32_t c = low32((int64_t{in[x]} * (128 - int64_t{k.biWeight}) + int64_t{D[x]} * k.biWeight + 64) >> 7);
    const int64_t o = c - ((int64_t{m} * k.weight) >> 7);
    const int32_t out = static_cast<int32_t>(o < 0 ? 0 : (o > 1023 ? 1023 : o));
    F[x] = static_cast<uint16_t>(k.takeSmoothed ? B[x] : out);
  }
}

}  // namespace

void ynr_v3_merge(const YnrRegs& r, const YnrV3Planes& p) {
  const int W = p.W, H = p.H;
  const MergeRegs k{r.ynr3_low_thred_adj, r.ynr3_low_bi_weight, r.ynr3_low_weight, r.ynr3_bypass[3] != 0};
  for_row_bands(H, W, 1, [&](int first, int end) {
    std::vector<int32_t> smooth(static_cast<size_t>(W));
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * W;
      if (r.ynr3_bypass[2] == 0) {
        gauss3_row(p.E, W, H, y, r.ynr3_low_filt2, smooth.data());
      } else {
        std::copy(p.E + row, p.E + row + W, smooth.begin());
      }
      merge_row(p.in + row, p.P + row, p.D + row, smooth.data(), p.lowNoise + row, W, k, p.F + row);
    }
  });
}

namespace {

// The taking part samples of each direction: window row, column and table entry.
struct DirectionTap {
  int row, col, index;
};
struct DirectionTaps {
  DirectionTap t[8][5];
};
constexpr DirectionTaps direction_taps() {
  DirectionTaps d{};
  for (int dir = 0; dir < 8; ++dir) {
    int n = 0;
    for (int k = 0; k < 25; ++k) {
      if (kDirections[dir][k]) d.t[dir][n++] = DirectionTap{k / 5, k % 5, kDirections[dir][k]};
    }
  }
  return d;
}
constexpr DirectionTaps kDirectionTaps = direction_taps();

// The direction curve for sixteen lanes: up to z = 31 straight from the table;
// beyond, every segment starts at 6 mod 8 and spans a power of two, so
// (z - 31) / 8 names the segment, packed as y0 | fall << 8 | x0 << 16 | shift << 24,
// and the truncating division is a shift of the fall. `exact` is the check of
// every z against the table.
struct DirectionCurveLanes {
  int32_t low[32];
  int32_t segment[32] = {};
  bool exact = true;
  DirectionCurveLanes() {
    const DirectionCurve& c = direction_curve();
    for (int z = 0; z < 32; ++z) low[z] = c.f[z];
    for (int b = 0; 31 + 8 * b <= 214; ++b) {
      const int z0 = 31 + 8 * b;
      int k = 1;
      while (!(kDirectionX[k] < z0 && z0 <= kDirectionX[k + 1])) ++k;
      const int span = kDirectionX[k + 1] - kDirectionX[k];
      const int fall = kDirectionY[k] - kDirectionY[k + 1];
      segment[b] = kDirectionY[k] | fall << 8 | kDirectionX[k] << 16 | __builtin_ctz(static_cast<unsigned>(span)) << 24;
    }
    for (int z = 32; z <= 214; ++z) exact = exact && at(z) == c.f[z];
  }
  int32_t at(int z) const {
    const int32_t seg = segment[(z - 31) >> 3];
    return (seg & 255) - ((((seg >> 8) & 255) * (z - ((seg >> 16) & 255))) >> (seg >> 24));
  }
};
const DirectionCurveLanes& direction_curve_lanes() {
  static const DirectionCurveLanes c;
  return c;
}

__attribute__((always_inline)) inline I32x16 direction_weight16(I32x16 z, const DirectionCurveLanes& c) {
  const I32x16 direct = permute_lanes(load16(c.low), load16(c.low + 16), z);
  const I32x16 seg = permute_lanes(load16(c.segment), load16(c.segment + 16), (z - 31) >> 3);
  const I32x16 beyond = (seg & 255) - ((((seg >> 8) & 255) * (z - ((seg >> 16) & 255))) >> (seg >> 24));
  return z <= 31 ? direct : beyond;
}

// Marks a pixel whose direction weights sum to 0: it keeps its merged value.
constexpr int32_t kKeepMerged = INT32_MIN;

// Registers of the direction estimate.
struct DirectionalRegs {
  int32_t filter[4];  // by table entry
  int32_t minAdj;     // ynr3_hi_min_adj
  int32_t zCap;       // min(ynr3_hi_edge_thed, 214)
  int32_t weight[8];  // ynr3_high_direction_weight
};

// Whether every sum of the lanes stays inside 32 bits for samples up to maxF:
// the direction sums, their costs, the cut by the smallest cost, the weights,
// their total and the weighted sum of the estimates.
bool directional_fits_lanes(const DirectionalRegs& k, int64_t maxF) {
  constexpr int64_t kLimit = int64_t{1} << 31;
  const int64_t taps = std::llabs(k.filter[1]) + 2 * std::llabs(k.filter[2]) + 2 * std::llabs(k.filter[3]);
  const int64_t sum = maxF * taps;
  if (sum >= kLimit) return false;
  const int64_t bMax = (sum >> 6) + 1;
  const int64_t dMax = bMax + maxF;  // |B - w| and every cost
  if (8 * dMax >= kLimit || dMax * std::llabs(k.minAdj) >= kLimit) return false;
  if (dMax + ((dMax * std::llabs(k.minAdj)) >> 6) + 1 >= kLimit) return false;
  int64_t total = 0;
  for (int32_t w : k.weight) {
    if (std::llabs(w) * 255 >= kLimit) return false;
    total += ((std::llabs(w) * 255) >> 3) + 1;
  }
  return total < kLimit && bMax * total < kLimit;
}

// The estimate of sixteen pixels x0 .. x0 + 15 from padded rows (column x at
// x + 2, rows y - 2 .. y + 2): the eight direction sums tap by tap, their
// costs, the curve weights and the weighted mean of the sums (exact double
// quotient of 32-bit integers), or kKeepMerged.
PIPESIM_INT_ROW_LOOP
void directional_lanes(const int32_t* const* rows, int n, const DirectionalRegs& k, const DirectionCurveLanes& curve,
                       int32_t* __restrict est) {
  for (int x0 = 0; x0 < n; x0 += 16) {
    I32x16 w[5][5];
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) w[i][j] = load16(rows[i] + x0 + j);
    }
    I32x16 B[8], cost[8];
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d) {
      I32x16 sum = I32x16{} + 0;
#pragma GCC unroll 5
      for (const DirectionTap& t : kDirectionTaps.t[d]) sum += w[t.row][t.col] * k.filter[t.index];
      B[d] = sum >> 6;
      I32x16 c = I32x16{} + 0;
#pragma GCC unroll 5
      for (const DirectionTap& t : kDirectionTaps.t[d]) {
        const I32x16 diff = B[d] - w[t.row][t.col];
        c += (diff < 0 ? -diff : diff) * kCostWeight[t.index];
      }
      cost[d] = c >> 3;
    }
    I32x16 cmin = cost[0];
    for (int d = 1; d < 8; ++d) cmin = cost[d] < cmin ? cost[d] : cmin;
    const I32x16 cut = (cmin * k.minAdj) >> 6;
    I32x16 total = I32x16{} + 0, acc = I32x16{} + 0;
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d) {
      I32x16 z = cost[d] - cut;
      z = z > k.zCap ? I32x16{} + k.zCap : z;
      z = z < 0 ? I32x16{} + 0 : z;  // f is 255 up to 1
      const I32x16 Wd = (direction_weight16(z, curve) * k.weight[d]) >> 3;
      total += Wd;
      acc += B[d] * Wd;
    }
    int32_t t[16], a[16];
    std::memcpy(t, &total, sizeof t);
    std::memcpy(a, &acc, sizeof a);
    for (int l = 0; l < 16; ++l) {
      const int32_t q = static_cast<int32_t>(static_cast<double>(a[l]) / static_cast<double>(t[l] ? t[l] : 1));
      est[x0 + l] = t[l] ? std::min(q, 1023) : kKeepMerged;
    }
  }
}

// The same for one pixel in 64 bits, for registers the lanes cannot hold.
int32_t directional_estimate(const int32_t* const* rows, int x, const DirectionalRegs& k, const DirectionCurve& curve) {
  int32_t Bd[8], cost[8];
  for (int d = 0; d < 8; ++d) {
    int64_t sum = 0;
    for (const DirectionTap& t : kDirectionTaps.t[d]) sum += int64_t{rows[t.row][x + t.col]} * k.filter[t.index];
    Bd[d] = low32(sum >> 6);
    int64_t c = 0;
    for (const DirectionTap& t : kDirectionTaps.t[d]) {
      c += std::abs(int64_t{Bd[d]} - rows[t.row][x + t.col]) * kCostWeight[t.index];
    }
    cost[d] = low32(c >> 3);
  }
  const int32_t cmin = *std::min_element(cost, cost + 8);
  const int64_t cut = (int64_t{cmin} * k.minAdj) >> 6;
  int64_t total = 0, acc = 0;
  for (int d = 0; d < 8; ++d) {
    const int64_t z = std::min<int64_t>(cost[d] - cut, k.zCap);
    const int64_t Wd = (int64_t{k.weight[d]} * (z <= 1 ? 255 : curve.f[z])) >> 3;
    total += Wd;
    acc += Bd[d] * Wd;
  }
  return total == 0 ? kKeepMerged : low32(std::min<int64_t>(acc / total, 1023));
}

// The clip levels of n estimates from the table of clamped estimates lo .. hi.
PIPESIM_INT_ROW_LOOP
void clip_levels(const int32_t* __restrict est, int n, const int32_t* __restrict limOf, int32_t lo, int32_t hi,
                 int32_t* __restrict lim) {
  for (int x0 = 0; x0 < n; x0 += 64) {
    const int count = std::min(64, n - x0);
    int32_t at[64];
    table_places(est + x0, count, lo, hi, at);
    for (int x = 0; x < count; ++x) lim[x0 + x] = limOf[at[x]];
  }
}

// The last steps of the detail filter for n pixels: F pulled toward its
// estimate by at most lim, weighted by the high-band share of the radial gain;
// pixels marked kKeepMerged keep F.
PIPESIM_INT_ROW_LOOP
void directional_pull(const uint16_t* __restrict F, const int32_t* __restrict est, const int32_t* __restrict lim,
                      const int32_t* __restrict gain, const int32_t* __restrict hOf, int n, uint16_t* __restrict out) {
  for (int x = 0; x < n; ++x) {
    const int32_t Fv = F[x];
    const bool keep = est[x] == kKeepMerged;
    const int32_t diff = Fv - (keep ? Fv : est[x]);
    const int32_t h = hOf[gain[x] < 0 ? 0 : gain[x]];
    int32_t m = keep ? 0 : std::min(diff < 0 ? -diff : diff, lim[x]);
    m = diff <= 0 ? -m : m;
    const int32_t o = Fv - (((128 - h) * m) >> 7);
    out[x] = static_cast<uint16_t>(keep ? Fv : (o < 0 ? 0 : (o > 1023 ? 1023 : o)));
  }
}

// Row y of F with its columns clamped: column x at x + 2, two more on the left
// and the rest of the stride on the right.
void pad_row(const uint16_t* row, int W, int stride, int32_t* out) {
  out[0] = out[1] = row[0];
  for (int x = 0; x < W; ++x) out[x + 2] = row[x];
  for (int x = W + 2; x < stride; ++x) out[x] = row[W - 1];
}

}  // namespace

void ynr_v3_directional(const YnrRegs& r, const YnrV3Planes& p, uint16_t* out) {
  const int W = p.W, H = p.H;
  DirectionalRegs k{};
  k.filter[1] = r.ynr3_base_filter[0];
  k.filter[2] = r.ynr3_base_filter[1];
  k.filter[3] = r.ynr3_base_filter[2];
  k.minAdj = r.ynr3_hi_min_adj;
  k.zCap = std::min(r.ynr3_hi_edge_thed, 214);
  std::memcpy(k.weight, r.ynr3_high_direction_weight, sizeof k.weight);
  const DirectionCurve& curve = direction_curve();
  const DirectionCurveLanes& curveLanes = direction_curve_lanes();
  const int32_t maxF = *std::max_element(p.F, p.F + static_cast<size_t>(W) * H);
  const bool lanes = curveLanes.exact && directional_fits_lanes(k, maxF);
  // The clip level of every clamped estimate, and the high-band share of every
  // radial gain (at most 1023; a gain below 1 counts as 1).
  const int32_t lo = r.ynr3_luma_point[0], hi = last_point(r.ynr3_luma_point);
  const CurveTable highCurve(r.ynr3_high_sigma, r.ynr3_luma_point);
  auto clip_level = [&](int32_t est) {
    const int32_t lp = est < lo ? lo : std::min(est, hi);
    return low32((int64_t{highCurve.gain(lp, 16)} * r.ynr3_high_thred_adj) >> 9);
  };
  std::vector<int32_t> limOf;
  if (lo <= hi && int64_t{hi} - lo < 65536) {
    limOf.resize(static_cast<size_t>(hi - lo) + 1);
    for (int32_t lp = lo; lp <= hi; ++lp) limOf[static_cast<size_t>(lp - lo)] = clip_level(lp);
  }
  std::vector<int32_t> hOf(1024);
  for (int gain = 0; gain < 1024; ++gain) {
    hOf[static_cast<size_t>(gain)] =
        low32(std::min<int64_t>((int64_t{r.ynr3_high_weight} * 16) / std::max(gain, 1), 128));
  }
  // Bands of rows, each with its radial gains and five padded rows (row y held
  // in slot y % 5) of its own.
  const int groups = (W + 15) / 16 * 16;
  const int stride = groups + 4;
  for_row_bands(H, W, 1, [&](int first, int end) {
    RadialGains radial(r, W, H);
    std::vector<int32_t> padded(static_cast<size_t>(stride) * 5);
    int held[5] = {-1, -1, -1, -1, -1};
    std::vector<int32_t> est(static_cast<size_t>(groups)), lim(static_cast<size_t>(W));
    for (int y = first; y < end; ++y) {
      const int32_t* rows[5];
      for (int i = 0; i < 5; ++i) {
        const int src = clampi(y + i - 2, 0, H - 1);
        int32_t* slot = padded.data() + static_cast<size_t>(src % 5) * stride;
        if (held[src % 5] != src) {
          pad_row(p.F + static_cast<size_t>(src) * W, W, stride, slot);
          held[src % 5] = src;
        }
        rows[i] = slot;
      }
      if (lanes) {
        directional_lanes(rows, W, k, curveLanes, est.data());
      } else {
        for (int x = 0; x < W; ++x) est[x] = directional_estimate(rows, x, k, curve);
      }
      if (limOf.empty()) {
        for (int x = 0; x < W; ++x) lim[x] = est[x] == kKeepMerged ? 0 : clip_level(est[x]);
      } else {
        clip_levels(est.data(), W, limOf.data(), lo, hi, lim.data());
      }
      const size_t at = static_cast<size_t>(y) * W;
      directional_pull(p.F + at, est.data(), lim.data(), radial.row(y), hOf.data(), W, out + at);
    }
  });
}

void ynr_v3_process(vxisp_ynr* m, const uint16_t* in, int W, int H, int /*bitDepth*/, uint16_t* out) {
  const YnrRegs& r = m->regs;
  const YnrV3Grid grid = ynr_v3_grid(r, W, H);
  const size_t pixels = static_cast<size_t>(W) * H;
  const size_t cells = static_cast<size_t>(grid.gw) * grid.gh;
  const int32_t runs = m->handover.counter;

  // The guide lives in the engine's buffer; without one (or too small) it
  // lasts only this call and is taken from the input.
  uint16_t* guide = static_cast<uint16_t*>(m->handover.buffers[0]);
  void* ownGuide = nullptr;
  if (!guide || cells * sizeof(uint16_t) > m->handover.bytes[0]) {
    ownGuide = checked_calloc(cells, sizeof(uint16_t));
    guide = static_cast<uint16_t*>(ownGuide);
  }
  // Every plane is written whole by its step before any read: none is cleared.
  auto* P = static_cast<uint16_t*>(plane_alloc(pixels, sizeof(uint16_t)));
  auto* D = static_cast<uint16_t*>(plane_alloc(pixels, sizeof(uint16_t)));
  auto* E = static_cast<uint16_t*>(plane_alloc(pixels, sizeof(uint16_t)));
  auto* F = static_cast<uint16_t*>(plane_alloc(pixels, sizeof(uint16_t)));
  auto* M = static_cast<uint16_t*>(plane_alloc(cells, sizeof(uint16_t)));
  auto* noise = static_cast<int32_t*>(plane_alloc(pixels, sizeof(int32_t)));

  YnrV3Planes p{in, P, D, E, F, guide, M, noise, W, H, grid, runs};
  ynr_v3_prefilter(r, p);
  if (runs == 0 || ownGuide) ynr_v3_guide(in, W, H, grid, guide);
  ynr_v3_edge_map(r, guide, grid, M);
  ynr_v3_low_noise(r, p, noise);
  if (r.ynr3_bypass[0] == 0) {
    ynr_v3_bilateral(r, p);
  } else {
    std::memcpy(D, in, pixels * sizeof(uint16_t));
  }
  if (r.ynr3_bypass[1] == 0 && runs > 0) {
    ynr_v3_guided_blend(r, p);
  } else {
    std::memcpy(E, D, pixels * sizeof(uint16_t));
  }
  ynr_v3_merge(r, p);
  if (r.ynr3_bypass[4] == 0) {
    ynr_v3_directional(r, p, out);
  } else {
    std::memcpy(out, F, pixels * sizeof(uint16_t));
  }
  ynr_v3_guide(in, W, H, grid, guide);

  plane_free(P);
  plane_free(D);
  plane_free(E);
  plane_free(F);
  plane_free(M);
  plane_free(noise);
  std::free(ownGuide);
}

}  // namespace pipesim
