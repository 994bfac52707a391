#include "pipesim/color/demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "pipesim/color/demosaic_sites.h"
#include "pipesim/color/work_buffer.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/plane_pool.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

const int16_t kDirectionWeights[128] = {
    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,
    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,    2,    2,    2,
    15,   15,   28,   28,   50,   50,   83,   83,   117,  145,  177,  215,  258,  306,  360,  420,
    485,  556,  633,  715,  803,  895,  992,  1093, 1197, 1304, 1414, 1526, 1639, 1753, 1867, 1981,
    2094, 2205, 2315, 2423, 2528, 2630, 2729, 2824, 2916, 3004, 3088, 3168, 3244, 3316, 3384, 3447,
    3507, 3562, 3614, 3662, 3706, 3747, 3785, 3820, 3866, 3866, 3918, 3918, 3960, 3960, 3995, 3995,
    4051, 4051, 4051, 4051, 4051, 4051, 4051, 4051, 4088, 4088, 4088, 4088, 4088, 4088, 4088, 4088,
    4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095,
};

int dm_direction_ratio(int64_t sh, int64_t sv) {
  const int64_t sum = sh + sv;
  if (sum == 0) return 64;  // the value of equal measures
  const int64_t ratio = (sh * 128) / sum;
  return static_cast<int>(std::clamp<int64_t>(ratio, 0, 127));
}

int32_t dm_gain_ratio(int32_t scale, int64_t num, int64_t den, int64_t cap) {
  if (den == 0) return static_cast<int32_t>(std::clamp<int64_t>(cap, INT32_MIN, INT32_MAX));
  const float q = static_cast<float>(scale) * static_cast<float>(num) / static_cast<float>(den);
  const float up = std::ceil(q);
  if (up >= static_cast<float>(cap)) return static_cast<int32_t>(std::clamp<int64_t>(cap, INT32_MIN, INT32_MAX));
  if (up <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(up);
}

namespace {

// Border rule of version 1: mirror by two so that the colour is kept.
inline int mirror2(int i, int n) {
  if (i < 0) {
    i += i <= -3 ? 4 : 2;
  } else if (i >= n) {
    i -= i >= n + 2 ? 4 : 2;
  }
  return std::clamp(i, 0, n - 1);
}

// Fills the border of pad around a width x height interior by the mirror
// rule, columns of the interior rows first, then whole rows.
template <class T>
void fill_mirror_border(T* plane, int width, int height, int pad) {
  const size_t pw = static_cast<size_t>(width) + 2 * pad;
  for (int r = 0; r < height; ++r) {
    T* row = plane + (r + pad) * pw + pad;
    for (int c = -pad; c < 0; ++c) row[c] = row[mirror2(c, width)];
    for (int c = width; c < width + pad; ++c) row[c] = row[mirror2(c, width)];
  }
  for (int r = -pad; r < 0; ++r) {
    std::memcpy(plane + (r + pad) * pw, plane + (mirror2(r, height) + pad) * pw, pw * sizeof(T));
  }
  for (int r = height; r < height + pad; ++r) {
    std::memcpy(plane + (r + pad) * pw, plane + (mirror2(r, height) + pad) * pw, pw * sizeof(T));
  }
}

// A plane with a mirrored border of pad on every side.
template <class T, class S>
WorkBuffer<T> pad_mirror(const S* src, int width, int height, int pad) {
  const size_t pw = static_cast<size_t>(width) + 2 * pad;
  WorkBuffer<T> out(pw * (height + 2 * pad));
  for (int r = 0; r < height; ++r) {
    const S* row = src + static_cast<size_t>(r) * width;
    T* dst = out.data() + (r + pad) * pw + pad;
    for (int c = 0; c < width; ++c) dst[c] = static_cast<T>(row[c]);
  }
  fill_mirror_border(out.data(), width, height, pad);
  return out;
}

// Comparators (lower index, higher index) of Batcher's odd-even merge sort of
// 32 values, less those that touch an index of 20 or more: with the 12 values
// past the first 20 at the largest value those never change anything, so the
// rest sorts 20 values.
struct Comparator {
  uint8_t lo, hi;
};

constexpr int kNetworkMax = 160;
struct Network20 {
  Comparator pairs[kNetworkMax];
  int size;
};

constexpr Network20 make_sort20() {
  Network20 net{};
  constexpr int n = 32;
  for (int p = 1; p < n; p *= 2) {
    for (int k = p; k >= 1; k /= 2) {
      for (int j = k % p; j + k < n; j += 2 * k) {
        for (int i = 0; i < k && i + j + k < n; ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < 20) {
            net.pairs[net.size++] = {static_cast<uint8_t>(i + j), static_cast<uint8_t>(i + j + k)};
          }
        }
      }
    }
  }
  return net;
}
constexpr Network20 kSort20 = make_sort20();
static_assert(kSort20.size < kNetworkMax);

// Lanes of the chroma clean-up: the 20 values of each of up to kRankLanes
// pixels, value k of lane l at values[k][l].
constexpr int kRankLanes = 64;

// Sorts each lane's 20 values with the network (vectorised across lanes), and
// gives each lane's values of two ranks. Equal values are alike, so the
// value at a rank is the same whatever order ties take.
PIPESIM_INT_ROW_LOOP
void rank_pair_lanes(int16_t (*values)[kRankLanes], const Comparator* network, size_t comparators, int lowRank,
                     int highRank, int16_t* lo, int16_t* hi) {
  for (size_t q = 0; q < comparators; ++q) {
    int16_t* __restrict a = values[network[q].lo];
    int16_t* __restrict b = values[network[q].hi];
    for (int l = 0; l < kRankLanes; ++l) {
      // The smaller as x ^ y ^ larger: written as a minimum, GCC turns the
      // store into a conditional one, which it does not vectorise.
      const int16_t x = a[l], y = b[l];
      const int16_t larger = std::max(x, y);
      a[l] = static_cast<int16_t>(x ^ y ^ larger);
      b[l] = larger;
    }
  }
  for (int l = 0; l < kRankLanes; ++l) {
    lo[l] = values[lowRank][l];
    hi[l] = values[highRank][l];
  }
}

struct V1Params {
  const int32_t* f1;
  const int32_t* f2;
  int32_t gainOffset, sharp, offset, hfOffset, clipEn, filterG, filterC, thed0, thed1, distScale, cnr, shift;
};

// Version 1 tap by tap in 64-bit arithmetic: the exact path for registers
// whose intermediates may leave 32 bits.
void dm_core_v1_taps(const V1Params& p, const uint16_t* in, int width, int height, const BayerSites& sites,
                     int32_t maxval, uint16_t* out) {
  const int W = width, H = height;
  const size_t n = static_cast<size_t>(W) * H;

  // Input with the mirrored border of four.
  constexpr int kPad = 4;
  const int pw = W + 2 * kPad;
  const WorkBuffer<uint16_t> padded = pad_mirror<uint16_t>(in, W, H, kPad);
  auto at = [&](int r, int c) -> int32_t { return padded[static_cast<size_t>(r + kPad) * pw + c + kPad]; };

  // 1-3: direction measures over rows -2..H+1 and columns -1..W, kept three rows
  // at a time; smoothed measures, mask and weight for rows -1..H.
  const int ew = W + 2;
  WorkBuffer<int64_t> mrows(static_cast<size_t>(3) * 4 * ew);
  auto mrow = [&](int r, int k) { return mrows.data() + (static_cast<size_t>((r + 3) % 3) * 4 + k) * ew; };
  auto measure_row = [&](int r) {
    int64_t* m0 = mrow(r, 0);
    int64_t* m1 = mrow(r, 1);
    int64_t* m2 = mrow(r, 2);
    int64_t* m3 = mrow(r, 3);
    for (int c = -1; c <= W; ++c) {
      int64_t h2 = 0, v2 = 0, h1 = 0, v1 = 0;
      for (int k = 0; k < 5; ++k) {
        const int64_t hk = at(r, c - 2 + k);
        const int64_t vk = at(r - 2 + k, c);
        h2 += p.f2[k] * hk;
        v2 += p.f2[k] * vk;
        h1 += p.f1[k] * hk;
        v1 += p.f1[k] * vk;
      }
      m0[c + 1] = std::llabs(h2);
      m1[c + 1] = std::llabs(v2);
      m2[c + 1] = std::llabs(h1);
      m3[c + 1] = std::llabs(v1);
    }
  };
  WorkBuffer<uint16_t> weight(static_cast<size_t>(H + 2) * W);  // rows -1..H
  measure_row(-2);
  measure_row(-1);
  for (int r = -1; r <= H; ++r) {
    measure_row(r + 1);
    uint16_t* wrow = weight.data() + static_cast<size_t>(r + 1) * W;
    for (int c = 0; c < W; ++c) {
      int64_t s[4];
      for (int k = 0; k < 4; ++k) {
        const int64_t* a = mrow(r - 1, k) + c;
        const int64_t* b = mrow(r, k) + c;
        const int64_t* d = mrow(r + 1, k) + c;
        s[k] = a[0] + 2 * a[1] + a[2] + 2 * (b[0] + 2 * b[1] + b[2]) + d[0] + 2 * d[1] + d[2] + p.hfOffset;
      }
      int64_t a, d;
      dm_site_activity(at, r, c, sites.green(r, c), &a, &d);
      const bool strong2 = dm_threshold_sign(s[0], s[1], p.thed0) > 0;
      const bool weak1 = dm_threshold_sign(s[2], s[3], p.thed1) < 0;
      const bool mask = a > (d * p.distScale) / 8 && strong2 && weak1;
      const int ratio = mask ? dm_direction_ratio(s[0], s[1]) : dm_direction_ratio(s[2], s[3]);
      wrow[c] = static_cast<uint16_t>(kDirectionWeights[ratio]);
    }
  }
  auto weight_at = [&](int r, int c) {
    if (c < 0) c = 1;
    if (c >= W) c = W - 2;
    c = std::clamp(c, 0, W - 1);
    return static_cast<int32_t>(weight[static_cast<size_t>(r + 1) * W + c]);
  };

  // 4-5: green.
  WorkBuffer<uint16_t> green(n);
  const int64_t capH = static_cast<int64_t>(p.sharp) * 8;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const int32_t centre = at(r, c);
      if (sites.green(r, c)) {
        green[static_cast<size_t>(r) * W + c] = static_cast<uint16_t>(centre);
        continue;
      }
      int32_t ws = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) ws += (dy == 0 ? 2 : 1) * (dx == 0 ? 2 : 1) * weight_at(r + dy, c + dx);
      }
      ws >>= 4;
      const int32_t l1 = at(r, c - 1), r1 = at(r, c + 1), l2 = at(r, c - 2), r2 = at(r, c + 2);
      const int32_t u1 = at(r - 1, c), d1 = at(r + 1, c), u2 = at(r - 2, c), d2 = at(r + 2, c);
      const int32_t qh = dm_gain_ratio(32, std::abs(l1 - r1) + int64_t{p.gainOffset},
                                       std::abs(l2 - r2) + int64_t{p.gainOffset}, capH);
      const int32_t qv = dm_gain_ratio(32, std::abs(u1 - d1) + int64_t{p.gainOffset},
                                       std::abs(u2 - d2) + int64_t{p.gainOffset}, capH);
      const int64_t eh = 64 * int64_t{l1 + r1} + int64_t{qh} * (2 * centre - l2 - r2);
      const int64_t ev = 64 * int64_t{u1 + d1} + int64_t{qv} * (2 * centre - u2 - d2);
      auto estimate = [&](int64_t e) {
        return e < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>((e + 64) >> 7, maxval));
      };
      int32_t gh = estimate(eh), gv = estimate(ev);
      if (p.clipEn != 0) {
        const int32_t gmin = std::min({maxval, l1, r1, u1, d1});
        const int32_t gmax = std::max({0, l1, r1, u1, d1});
        gh = std::max(std::min(gh, gmax), gmin);
        gv = std::max(std::min(gv, gmax), gmin);
      }
      green[static_cast<size_t>(r) * W + c] =
          static_cast<uint16_t>(((4096 - int64_t{ws}) * gh + int64_t{ws} * gv + 2048) >> 12);
    }
  }

  // 6: green clean-up against the unclamped plane (its padded copy gp), in
  // place.
  WorkBuffer<uint16_t>& outGreen = green;
  if (p.filterG != 0) {
    const WorkBuffer<uint16_t> gp = pad_mirror<uint16_t>(green.data(), W, H, 1);
    const int gw = W + 2;
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        int32_t mx = 0, mn = maxval;
        for (int dy = -1; dy <= 1; ++dy) {
          const uint16_t* row = gp.data() + static_cast<size_t>(r + 1 + dy) * gw + c + 1;
          for (int dx = -1; dx <= 1; ++dx) {
            if (dy == 0 && dx == 0) continue;
            mx = std::max(mx, static_cast<int32_t>(row[dx]));
            mn = std::min(mn, static_cast<int32_t>(row[dx]));
          }
        }
        const int32_t t = ((mx - mn) >> 3) + p.offset;
        const int32_t lo = std::max(mn - t, 0), hi = std::min(mx + t, maxval);
        uint16_t& g = outGreen[static_cast<size_t>(r) * W + c];
        g = static_cast<uint16_t>(std::min(std::max(static_cast<int32_t>(g), lo), hi));
      }
    }
  }

  // 7: colour differences, in 16 bits.
  WorkBuffer<int16_t> diff(n);
  for (size_t k = 0; k < n; ++k) diff[k] = static_cast<int16_t>(outGreen[k] - in[k]);

  // 8: chroma clean-up from the unchanged differences.
  if (p.filterC != 0) {
    const WorkBuffer<int16_t> dp = pad_mirror<int16_t>(diff.data(), W, H, 4);
    const int dw = W + 8;
    const int lowRank = p.cnr, highRank = 19 - p.cnr;
    int16_t values[20][kRankLanes];
    int16_t los[kRankLanes], his[kRankLanes];
    for (int r = 0; r < H; ++r) {
      for (int c0 = 0; c0 < W; c0 += kRankLanes) {
        const int lanes = std::min(kRankLanes, W - c0);
        int k = 0;
        for (int dy = -4; dy <= 4; dy += 2) {
          const int16_t* row = dp.data() + static_cast<size_t>(r + 4 + dy) * dw + c0 + 4;
          for (int dx = -4; dx <= 4; dx += 2) {
            if ((dy == 0 && dx == 0) || (std::abs(dy) == 4 && std::abs(dx) == 4)) continue;
            std::copy(row + dx, row + dx + lanes, values[k]);
            std::fill(values[k] + lanes, values[k] + kRankLanes, int16_t{0});
            ++k;
          }
        }
        rank_pair_lanes(values, kSort20.pairs, static_cast<size_t>(kSort20.size), lowRank, highRank, los, his);
        for (int l = 0; l < lanes; ++l) {
          const int c = c0 + l;
          if (sites.green(r, c)) continue;
          const int32_t lo = los[l], hi = his[l];
          const int32_t m = (hi - lo) >> p.shift;
          const int32_t d = diff[static_cast<size_t>(r) * W + c];
          const int32_t x = std::min(std::max(d, lo - m), hi + m);
          if (std::abs(x) < std::abs(d)) diff[static_cast<size_t>(r) * W + c] = static_cast<int16_t>(x);
        }
      }
    }
  }

  // 9: reconstruction.
  const WorkBuffer<int16_t> pp = pad_mirror<int16_t>(diff.data(), W, H, 1);
  const int ppw = W + 2;
  auto clampv = [&](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, maxval)); };
  for (int r = 0; r < H; ++r) {
    const int16_t* up = pp.data() + static_cast<size_t>(r) * ppw + 1;
    const int16_t* mid = up + ppw;
    const int16_t* down = mid + ppw;
    for (int c = 0; c < W; ++c) {
      const int32_t g = outGreen[static_cast<size_t>(r) * W + c];
      uint16_t* px = out + 3 * (static_cast<size_t>(r) * W + c);
      px[1] = clampv(g);
      const int site = sites.site(r, c);
      if (site == kSiteGreen) {
        const int32_t xh = clampv(g - ((mid[c - 1] + mid[c + 1]) >> 1));
        const int32_t xv = clampv(g - ((up[c] + down[c]) >> 1));
        const bool redBeside = sites.site(r, c + 1) == kSiteRed;
        px[2] = static_cast<uint16_t>(redBeside ? xh : xv);
        px[0] = static_cast<uint16_t>(redBeside ? xv : xh);
      } else {
        const uint16_t xc = clampv(g - mid[c]);
        const uint16_t xd = clampv(g - ((up[c - 1] + up[c + 1] + down[c - 1] + down[c + 1] + 2) >> 2));
        px[site == kSiteRed ? 2 : 0] = xc;
        px[site == kSiteRed ? 0 : 2] = xd;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Version 1 by rows, in 32-bit lanes. Every row loop handles both colour
// sites of its row through the column parity, so the compiler vectorises it.

// Any 16-bit sample: the bounds below hold whatever the frame holds.
constexpr int64_t kAnySample = 65535;

// Whether every intermediate of the row path fits 32 bits: the smoothed
// measures S lie within 16 x (sum of |taps|) x sample + |hf_offset|, their
// threshold products and 128 S with them; d of the neighbour test is at most
// two samples; with a gain offset of 0 or more the gain ratio lies between 0
// and the cap (or is the cap), so with |cap| < 2^13 the estimates' products
// stay below 2^31.
bool v1_rows_fit(const V1Params& p) {
  constexpr int64_t kLimit = int64_t{1} << 31;
  auto taps = [](const int32_t* f) {
    int64_t sum = 0;
    for (int k = 0; k < 5; ++k) sum += std::llabs(int64_t{f[k]});
    return sum;
  };
  auto factor = [](int32_t thed) { return std::max(std::llabs(16 - int64_t{thed}), std::llabs(16 + int64_t{thed})); };
  const int64_t s1 = 16 * taps(p.f1) * kAnySample + std::llabs(int64_t{p.hfOffset});
  const int64_t s2 = 16 * taps(p.f2) * kAnySample + std::llabs(int64_t{p.hfOffset});
  return s1 * 128 < kLimit && s2 * 128 < kLimit && factor(p.thed0) < kLimit && factor(p.thed1) < kLimit &&
         s2 * factor(p.thed0) < kLimit && s1 * factor(p.thed1) < kLimit &&
         2 * kAnySample * std::llabs(int64_t{p.distScale}) < kLimit && p.gainOffset >= 0 &&
         p.gainOffset <= INT32_MAX - kAnySample && std::llabs(int64_t{p.sharp}) <= 1023;
}

// A work plane from the plane pool.
template <class T>
using PoolPlane = std::unique_ptr<T[], void (*)(void*)>;
template <class T>
PoolPlane<T> pool_plane(size_t count) {
  return PoolPlane<T>(static_cast<T*>(plane_alloc(count, sizeof(T))), plane_free);
}

struct V1Taps {
  int32_t f1[5], f2[5];
};

// The four direction measures of a row at columns -1..width (rows point at
// column -1 of rows r-2..r+2) into raw, then their horizontal [1 2 1] sums at
// columns 0..width-1 into hm (measure k at k x width).
PIPESIM_INT_ROW_LOOP
void v1_measure_row(const uint16_t* __restrict u2, const uint16_t* __restrict u1, const uint16_t* __restrict c0,
                    const uint16_t* __restrict d1, const uint16_t* __restrict d2, int width, const V1Taps& taps,
                    int32_t* __restrict raw, int32_t* __restrict hm) {
  const int n = width + 2;
  const int32_t a0 = taps.f2[0], a1 = taps.f2[1], a2 = taps.f2[2], a3 = taps.f2[3], a4 = taps.f2[4];
  const int32_t b0 = taps.f1[0], b1 = taps.f1[1], b2 = taps.f1[2], b3 = taps.f1[3], b4 = taps.f1[4];
  for (int i = 0; i < n; ++i) {
    const int32_t h0 = c0[i - 2], h1 = c0[i - 1], h2 = c0[i], h3 = c0[i + 1], h4 = c0[i + 2];
    const int32_t v0 = u2[i], v1 = u1[i], v3 = d1[i], v4 = d2[i];
    raw[i] = std::abs(a0 * h0 + a1 * h1 + a2 * h2 + a3 * h3 + a4 * h4);
    raw[n + i] = std::abs(a0 * v0 + a1 * v1 + a2 * h2 + a3 * v3 + a4 * v4);
    raw[2 * n + i] = std::abs(b0 * h0 + b1 * h1 + b2 * h2 + b3 * h3 + b4 * h4);
    raw[3 * n + i] = std::abs(b0 * v0 + b1 * v1 + b2 * h2 + b3 * v3 + b4 * v4);
  }
  for (int k = 0; k < 4; ++k) {
    const int32_t* __restrict m = raw + k * n;
    int32_t* __restrict h = hm + k * width;
    for (int c = 0; c < width; ++c) h[c] = m[c] + 2 * m[c + 1] + m[c + 2];
  }
}

// 32 lanes of 16-bit values; the helpers taking them are inlined, so no
// vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef int16_t Lanes16 __attribute__((vector_size(64)));

struct V1WeightConsts {
  int32_t hf, strongHi, strongLo, weakHi, weakLo, distScale;
};

// Direction weights of row r from the horizontal measure sums of rows r-1, r,
// r+1 (top, mid, bot) and the input rows r-1, r, r+1 at column 0. Green sites
// are the columns of parity greenParity.
PIPESIM_INT_ROW_LOOP
void v1_weight_row(const int32_t* __restrict top, const int32_t* __restrict mid, const int32_t* __restrict bot,
                   const uint16_t* __restrict up, const uint16_t* __restrict row, const uint16_t* __restrict down,
                   int width, int greenParity, const V1WeightConsts& k, int16_t* __restrict ratios,
                   uint16_t* __restrict weight) {
  const int32_t hf = k.hf, strongHi = k.strongHi, strongLo = k.strongLo, weakHi = k.weakHi, weakLo = k.weakLo,
                dist = k.distScale;
  const int W = width;
  for (int c = 0; c < W; ++c) {
    const int32_t s0 = top[c] + 2 * mid[c] + bot[c] + hf;
    const int32_t s1 = top[W + c] + 2 * mid[W + c] + bot[W + c] + hf;
    const int32_t s2 = top[2 * W + c] + 2 * mid[2 * W + c] + bot[2 * W + c] + hf;
    const int32_t s3 = top[3 * W + c] + 2 * mid[3 * W + c] + bot[3 * W + c] + hf;
    const int32_t centre = row[c], u = up[c], d = down[c], l = row[c - 1], r = row[c + 1];
    const int32_t ul = up[c - 1], ur = up[c + 1], dl = down[c - 1], dr = down[c + 1];
    // Green site: against the diagonal average; other sites: across the cross.
    const int32_t avg = (ul + ur + dl + dr) >> 2;
    const int32_t aGreen = 2 * std::abs(centre - avg);
    const int32_t dGreen = 2 * std::max(std::max(std::abs(ul - avg), std::abs(ur - avg)),
                                        std::max(std::abs(dl - avg), std::abs(dr - avg)));
    const int32_t aCross = std::abs(l + r - u - d);
    const int32_t dCross = std::abs(l - r) + std::abs(u - d);
    const bool green = ((c ^ greenParity) & 1) == 0;
    const int32_t a = green ? aGreen : aCross, dd = green ? dGreen : dCross;
    const bool strong2 = std::max(s0, s1) * strongHi > std::min(s0, s1) * strongLo;
    const bool weak1 = std::max(s2, s3) * weakHi < std::min(s2, s3) * weakLo;
    const bool mask = (a > (dd * dist) / 8) & strong2 & weak1;
    const int32_t sh = mask ? s0 : s2, sv = mask ? s1 : s3;
    const int32_t sum = sh + sv;
    // The truncated double quotient of 32-bit integers is the integer one. A
    // zero sum divides 64 by 1, chosen by mask so that no branch holds the
    // conversions.
    const int32_t zero = -static_cast<int32_t>(sum == 0);
    const int32_t num = ((sh * 128) & ~zero) | (64 & zero), den = sum | (1 & zero);
    const int32_t q = static_cast<int32_t>(static_cast<double>(num) / static_cast<double>(den));
    ratios[c] = static_cast<int16_t>(std::min(std::max(q, 0), 127));
  }
  dm_lookup128(kDirectionWeights, ratios, W, weight);
}

struct V1GreenConsts {
  int32_t gainOffset, maxval, clip;
  float capF;
};

// Laplacian gain ratio of the row path: num, den >= 0 and |cap| < 2^13, so
// the ratio is min(ceil(q), cap), the cap an exact float. A zero den divides
// 2^20 (above every cap) by 1, chosen by mask so that no branch holds the
// float steps. The ceiling: r, q rounded to an integer by adding and taking
// away 2^23, plus one when r lies below q; exact below 2^23, and above it far
// beyond every cap. Unlike std::ceil it vectorises without SSE4.1 rounding.
inline int32_t v1_gain(int32_t num, int32_t den, float capF) {
  const int32_t zero = -static_cast<int32_t>(den == 0);
  const int32_t n = (num & ~zero) | ((1 << 20) & zero), d = den | (1 & zero);
  const float q = 32.0f * static_cast<float>(n) / static_cast<float>(d);
  const float r = (q + 8388608.0f) - 8388608.0f;
  const float up = r + (r < q ? 1.0f : 0.0f);
  return static_cast<int32_t>(up < capF ? up : capF);
}

inline int32_t v1_estimate(int32_t e, int32_t maxval) { return e < 0 ? 0 : std::min((e + 64) >> 7, maxval); }

struct V1GreenRows {
  const uint16_t *u2, *u1, *row, *d1, *d2;  // input rows r-2..r+2 at column 0
  const uint16_t *wu, *wm, *wd;             // weight rows r-1..r+1, padded by one column
};

// Green estimate blend at the non-green site c.
[[gnu::always_inline]] inline int32_t v1_green_at(const V1GreenRows& g, int c, const V1GreenConsts& k, int32_t openLo,
                                                  int32_t openHi) {
  const int32_t go = k.gainOffset, maxval = k.maxval;
  const float capF = k.capF;
  const uint16_t *wu = g.wu, *wm = g.wm, *wd = g.wd, *row = g.row;
  const int32_t ws = (wu[c - 1] + 2 * wu[c] + wu[c + 1] + 2 * (wm[c - 1] + 2 * wm[c] + wm[c + 1]) + wd[c - 1] +
                      2 * wd[c] + wd[c + 1]) >> 4;
  const int32_t centre = row[c];
  const int32_t l1 = row[c - 1], r1 = row[c + 1], l2 = row[c - 2], r2 = row[c + 2];
  const int32_t t1 = g.u1[c], b1 = g.d1[c], t2 = g.u2[c], b2 = g.d2[c];
  const int32_t qh = v1_gain(std::abs(l1 - r1) + go, std::abs(l2 - r2) + go, capF);
  const int32_t qv = v1_gain(std::abs(t1 - b1) + go, std::abs(t2 - b2) + go, capF);
  int32_t gh = v1_estimate(64 * (l1 + r1) + qh * (2 * centre - l2 - r2), maxval);
  int32_t gv = v1_estimate(64 * (t1 + b1) + qv * (2 * centre - t2 - b2), maxval);
  const int32_t gmin = std::min(std::min(std::min(maxval, std::min(l1, r1)), std::min(t1, b1)), openLo);
  const int32_t gmax = std::max(std::max(std::max(0, std::max(l1, r1)), std::max(t1, b1)), openHi);
  gh = std::max(std::min(gh, gmax), gmin);
  gv = std::max(std::min(gv, gmax), gmin);
  return ((4096 - ws) * gh + ws * gv + 2048) >> 12;
}

// Green of a row by column pairs: the non-green site of each pair (column
// parity Colour) takes the blend, the green site its sample.
template <int Colour>
[[gnu::always_inline]] inline void v1_green_pairs(const V1GreenRows& rows, int width, const V1GreenConsts& consts,
                                                  uint16_t* __restrict green) {
  const V1GreenRows g = rows;  // local copies, kept in registers through the loop
  const V1GreenConsts k = consts;
  // Without clipping the range of the green neighbours opens to all of int32.
  const int32_t openLo = k.clip != 0 ? INT32_MAX : INT32_MIN, openHi = k.clip != 0 ? INT32_MIN : INT32_MAX;
  const int pairs = width / 2;
  for (int j = 0; j < pairs; ++j) {
    const int c = 2 * j + Colour;
    green[c] = static_cast<uint16_t>(v1_green_at(g, c, k, openLo, openHi));
    green[2 * j + 1 - Colour] = g.row[2 * j + 1 - Colour];
  }
  if (width % 2 != 0) {
    const int c = width - 1;
    green[c] = static_cast<uint16_t>(c % 2 == Colour ? v1_green_at(g, c, k, openLo, openHi) : g.row[c]);
  }
}

// Green of row r (its non-green sites at columns of parity colourParity).
PIPESIM_ROW_LOOP
void v1_green_row(const V1GreenRows& rows, int width, int colourParity, const V1GreenConsts& k,
                  uint16_t* __restrict green) {
  if (colourParity == 0) {
    v1_green_pairs<0>(rows, width, k, green);
  } else {
    v1_green_pairs<1>(rows, width, k, green);
  }
}

// Green clean-up (when on) and colour differences of a row: green rows r-1..r+1
// padded by one column, input row r.
PIPESIM_INT_ROW_LOOP
void v1_clean_row(const uint16_t* __restrict gu, const uint16_t* __restrict gm, const uint16_t* __restrict gd,
                  const uint16_t* __restrict in, int width, int32_t offset, int32_t maxval, bool filter,
                  uint16_t* __restrict outGreen, int16_t* __restrict diff) {
  // With the clean-up off the range opens to all of int32.
  const int32_t openLo = filter ? INT32_MAX : INT32_MIN, openHi = filter ? INT32_MIN : INT32_MAX;
  for (int c = 0; c < width; ++c) {
    const int32_t n0 = gu[c - 1], n1 = gu[c], n2 = gu[c + 1], n3 = gm[c - 1], n4 = gm[c + 1], n5 = gd[c - 1],
                  n6 = gd[c], n7 = gd[c + 1];
    const int32_t mx = std::max(
        std::max(std::max(std::max(n0, n1), std::max(n2, n3)), std::max(std::max(n4, n5), std::max(n6, n7))), 0);
    const int32_t mn = std::min(
        std::min(std::min(std::min(n0, n1), std::min(n2, n3)), std::min(std::min(n4, n5), std::min(n6, n7))), maxval);
    const int32_t t = ((mx - mn) >> 3) + offset;
    const int32_t lo = std::max(mn - t, 0), hi = std::min(mx + t, maxval);
    const int32_t g = gm[c];
    const int32_t v = std::min(std::max(g, std::min(lo, openLo)), std::max(hi, openHi));
    outGreen[c] = static_cast<uint16_t>(v);
    diff[c] = static_cast<int16_t>(v - static_cast<int32_t>(in[c]));
  }
}

// The comparators that the values of ranks s and 19 - s depend on: from the
// last comparator back, one that writes a needed index makes both of its
// inputs needed.
struct NetworkUse {
  bool used[kNetworkMax];
};
constexpr NetworkUse network_use(int s) {
  NetworkUse use{};
  bool needed[20] = {};
  needed[s] = needed[19 - s] = true;
  for (int q = kSort20.size - 1; q >= 0; --q) {
    const Comparator c = kSort20.pairs[q];
    if (needed[c.lo] || needed[c.hi]) {
      use.used[q] = true;
      needed[c.lo] = needed[c.hi] = true;
    }
  }
  return use;
}

// Runs the comparators that ranks S and 19 - S need, in network order, on 20
// vectors of lanes.
template <int S, size_t... Q>
[[gnu::always_inline]] inline void rank_network(Lanes16* v, std::index_sequence<Q...>) {
  constexpr NetworkUse use = network_use(S);
  auto compare = [](Lanes16& a, Lanes16& b) {
    const Lanes16 smaller = a < b ? a : b;
    const Lanes16 larger = a < b ? b : a;
    a = smaller;
    b = larger;
  };
  ((use.used[Q] ? compare(v[kSort20.pairs[Q].lo], v[kSort20.pairs[Q].hi]) : void()), ...);
}

// Ranks S and 19 - S of the 20 differences around each non-green site of a
// row, 32 sites a block: lanes l of a block are columns c0 + 2 l. Rows of dp
// may be read up to 64 samples past their end (the plane has that slack).
template <int S>
[[gnu::always_inline]] inline void rank_blocks(const int16_t* dp, ptrdiff_t stride, int width, int colourParity,
                                               int16_t* lo, int16_t* hi) {
  constexpr int kLanes = 32;
  const Lanes16 even = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                        32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62};
  const int count = (width - colourParity + 1) / 2;
  for (int b = 0; b < count; b += kLanes) {
    const int c0 = colourParity + 2 * b;
    Lanes16 v[20];
    int k = 0;
    for (int dy = -4; dy <= 4; dy += 2) {
      const int16_t* row = dp + dy * stride + c0;
      for (int dx = -4; dx <= 4; dx += 2) {
        if ((dy == 0 && dx == 0) || (std::abs(dy) == 4 && std::abs(dx) == 4)) continue;
        Lanes16 first, second;
        std::memcpy(&first, row + dx, sizeof first);
        std::memcpy(&second, row + dx + kLanes, sizeof second);
        v[k++] = permute_lanes(first, second, even);
      }
    }
    rank_network<S>(v, std::make_index_sequence<kSort20.size>{});
    int16_t los[kLanes], his[kLanes];
    std::memcpy(los, &v[S], sizeof los);
    std::memcpy(his, &v[19 - S], sizeof his);
    const int lanes = std::min(kLanes, count - b);
    for (int l = 0; l < lanes; ++l) {
      lo[b + l] = los[l];
      hi[b + l] = his[l];
    }
  }
}

// Chroma clean-up of row r: unchanged differences from dp (padded by 4, row r
// at column 0), the row's cleaned differences into out; lo and hi hold the
// ranks of the row's non-green sites (columns of parity colourParity).
PIPESIM_INT_ROW_LOOP
void v1_chroma_row(const int16_t* __restrict dp, ptrdiff_t stride, int width, int colourParity, int rank, int shift,
                   int16_t* __restrict lo, int16_t* __restrict hi, int16_t* __restrict out) {
  switch (rank) {
    case 0: rank_blocks<0>(dp, stride, width, colourParity, lo, hi); break;
    case 1: rank_blocks<1>(dp, stride, width, colourParity, lo, hi); break;
    case 2: rank_blocks<2>(dp, stride, width, colourParity, lo, hi); break;
    case 3: rank_blocks<3>(dp, stride, width, colourParity, lo, hi); break;
    case 4: rank_blocks<4>(dp, stride, width, colourParity, lo, hi); break;
    case 5: rank_blocks<5>(dp, stride, width, colourParity, lo, hi); break;
    case 6: rank_blocks<6>(dp, stride, width, colourParity, lo, hi); break;
    case 7: rank_blocks<7>(dp, stride, width, colourParity, lo, hi); break;
    case 8: rank_blocks<8>(dp, stride, width, colourParity, lo, hi); break;
    default: rank_blocks<9>(dp, stride, width, colourParity, lo, hi); break;
  }
  for (int c = 0; c < width; ++c) out[c] = dp[c];
  const int count = (width - colourParity + 1) / 2;
  for (int l = 0; l < count; ++l) {
    const int c = colourParity + 2 * l;
    const int32_t low = lo[l], high = hi[l];
    const int32_t m = (high - low) >> shift;
    const int32_t d = dp[c];
    const int32_t x = std::min(std::max(d, low - m), high + m);
    out[c] = static_cast<int16_t>(std::abs(x) < std::abs(d) ? x : d);
  }
}

// Red and blue of a row from the cleaned differences (rows r-1..r+1 padded by
// one column) and the output green, written with it as B, G, R. The row's
// colour sites are red when redRow.
PIPESIM_INT_ROW_LOOP
void v1_rebuild_row(const int16_t* __restrict pu, const int16_t* __restrict pm, const int16_t* __restrict pd,
                    const uint16_t* __restrict green, int width, int greenParity, bool redRow, int32_t maxval,
                    uint16_t* __restrict out) {
  const int32_t redMask = redRow ? -1 : 0;
  for (int c = 0; c < width; ++c) {
    const int32_t g = green[c];
    const int32_t xh = std::min(std::max(g - ((pm[c - 1] + pm[c + 1]) >> 1), 0), maxval);
    const int32_t xv = std::min(std::max(g - ((pu[c] + pd[c]) >> 1), 0), maxval);
    const int32_t xc = std::min(std::max(g - pm[c], 0), maxval);
    const int32_t xd = std::min(std::max(g - ((pu[c - 1] + pu[c + 1] + pd[c - 1] + pd[c + 1] + 2) >> 2), 0), maxval);
    const bool greenSite = ((c ^ greenParity) & 1) == 0;
    // The row's colour: Xh at green sites (its sites lie left and right), Xc at its own.
    const int32_t own = greenSite ? xh : xc, other = greenSite ? xv : xd;
    out[3 * c] = static_cast<uint16_t>((other & redMask) | (own & ~redMask));
    out[3 * c + 1] = static_cast<uint16_t>(std::min(g, maxval));
    out[3 * c + 2] = static_cast<uint16_t>((own & redMask) | (other & ~redMask));
  }
}

void dm_core_v1_rows(const V1Params& p, const uint16_t* in, int width, int height, const BayerSites& sites,
                     int32_t maxval, uint16_t* out) {
  const int W = width, H = height;
  // Column parity of the green sites of row r.
  auto green_parity = [&](int r) { return sites.green(r, 0) ? 0 : 1; };

  // Input with the mirrored border of four.
  constexpr int kPad = 4;
  const size_t pw = static_cast<size_t>(W) + 2 * kPad;
  PoolPlane<uint16_t> padded = pool_plane<uint16_t>(pw * (H + 2 * kPad));
  for_each_row(H, W, [&](int r) {
    std::memcpy(padded.get() + (r + kPad) * pw + kPad, in + static_cast<size_t>(r) * W, W * sizeof(uint16_t));
  });
  fill_mirror_border(padded.get(), W, H, kPad);
  auto in_row = [&](int r) -> const uint16_t* { return padded.get() + (r + kPad) * pw + kPad; };

  // 1-5 in one pass: measure sums for three rows, weights for three rows
  // (padded by one column), green a row behind the weights. Bands of green
  // rows, each with rings of its own filled from the rows above its first.
  const V1Taps taps = {{p.f1[0], p.f1[1], p.f1[2], p.f1[3], p.f1[4]}, {p.f2[0], p.f2[1], p.f2[2], p.f2[3], p.f2[4]}};
  const size_t gw = static_cast<size_t>(W) + 2;
  PoolPlane<uint16_t> greenPlane = pool_plane<uint16_t>(gw * (H + 2));
  auto green_row = [&](int r) { return greenPlane.get() + (r + 1) * gw + 1; };
  const V1WeightConsts wk{p.hfOffset, 16 - p.thed0, 16 + p.thed0, 16 - p.thed1, 16 + p.thed1, p.distScale};
  const int64_t cap = static_cast<int64_t>(p.sharp) * 8;
  const V1GreenConsts gk{p.gainOffset, maxval, p.clipEn, static_cast<float>(cap)};
  for_row_bands(H, W, 1, [&](int first, int end) {
    PoolPlane<int32_t> raw = pool_plane<int32_t>(4 * (static_cast<size_t>(W) + 2));
    PoolPlane<int32_t> sums = pool_plane<int32_t>(3 * 4 * static_cast<size_t>(W));
    auto sum_rows = [&](int r) { return sums.get() + static_cast<size_t>((r + 3) % 3) * 4 * W; };
    const size_t ww = static_cast<size_t>(W) + 2;
    PoolPlane<uint16_t> weights = pool_plane<uint16_t>(3 * ww);
    auto weight_row = [&](int r) { return weights.get() + static_cast<size_t>((r + 3) % 3) * ww + 1; };
    PoolPlane<int16_t> ratios = pool_plane<int16_t>(W);
    auto measure = [&](int r) {
      v1_measure_row(in_row(r - 2) - 1, in_row(r - 1) - 1, in_row(r) - 1, in_row(r + 1) - 1, in_row(r + 2) - 1, W,
                     taps, raw.get(), sum_rows(r));
    };
    measure(first - 2);
    measure(first - 1);
    for (int r = first - 1; r <= end; ++r) {
      measure(r + 1);
      uint16_t* w = weight_row(r);
      v1_weight_row(sum_rows(r - 1), sum_rows(r), sum_rows(r + 1), in_row(r - 1), in_row(r), in_row(r + 1), W,
                    green_parity(r), wk, ratios.get(), w);
      // Column -1 reads column 1, column W reads column W - 2.
      w[-1] = w[std::clamp(1, 0, W - 1)];
      w[W] = w[std::clamp(W - 2, 0, W - 1)];
      if (r >= first + 1) {
        const int g = r - 1;
        const V1GreenRows rows{in_row(g - 2), in_row(g - 1),  in_row(g),         in_row(g + 1),
                               in_row(g + 2), weight_row(g - 1), weight_row(g), weight_row(g + 1)};
        v1_green_row(rows, W, 1 - green_parity(g), gk, green_row(g));
      }
    }
  });
  fill_mirror_border(greenPlane.get(), W, H, 1);

  // 6-7: output green and the differences, these with the border of four.
  PoolPlane<uint16_t> outGreen = pool_plane<uint16_t>(static_cast<size_t>(W) * H);
  const size_t dw = static_cast<size_t>(W) + 8;
  PoolPlane<int16_t> diff = pool_plane<int16_t>(dw * (H + 8) + 64);  // slack for the rank blocks' reads
  auto diff_row = [&](int r) { return diff.get() + (r + 4) * dw + 4; };
  for_each_row(H, W, [&](int r) {
    v1_clean_row(green_row(r - 1), green_row(r), green_row(r + 1), in + static_cast<size_t>(r) * W, W, p.offset,
                 maxval, p.filterG != 0, outGreen.get() + static_cast<size_t>(r) * W, diff_row(r));
  });
  fill_mirror_border(diff.get(), W, H, 4);

  // 8: chroma clean-up into a plane with a border of one.
  const int16_t* cleaned = diff.get();
  size_t cw = dw;
  int cpad = 4;
  PoolPlane<int16_t> cleanPlane(nullptr, plane_free);
  if (p.filterC != 0) {
    cw = static_cast<size_t>(W) + 2;
    cpad = 1;
    cleanPlane = pool_plane<int16_t>(cw * (H + 2));
    for_row_bands(H, W, 1, [&](int first, int end) {
      PoolPlane<int16_t> ranks = pool_plane<int16_t>(2 * (static_cast<size_t>(W) / 2 + 1));
      for (int r = first; r < end; ++r) {
        v1_chroma_row(diff_row(r), static_cast<ptrdiff_t>(dw), W, 1 - green_parity(r), p.cnr, p.shift, ranks.get(),
                      ranks.get() + W / 2 + 1, cleanPlane.get() + (r + 1) * cw + 1);
      }
    });
    fill_mirror_border(cleanPlane.get(), W, H, 1);
    cleaned = cleanPlane.get();
  }

  // 9: reconstruction.
  auto clean_row = [&](int r) { return cleaned + (r + cpad) * cw + cpad; };
  for_each_row(H, W, [&](int r) {
    const bool redRow = sites.site(r, 1 - green_parity(r)) == kSiteRed;
    v1_rebuild_row(clean_row(r - 1), clean_row(r), clean_row(r + 1), outGreen.get() + static_cast<size_t>(r) * W, W,
                   green_parity(r), redRow, maxval, out + 3 * static_cast<size_t>(r) * W);
  });
}

}  // namespace

void dm_core_v1(const VxdmRegs& regs, const uint16_t* in, int width, int height, int pattern, int bits,
                uint16_t* out) {
  if (width <= 0 || height <= 0) return;
  const V1Params p{regs.sw_debayer_filter1,   regs.sw_debayer_filter2,    regs.sw_debayer_gain_offset,
                   regs.sw_debayer_sharp_strength, regs.sw_debayer_offset, regs.sw_debayer_hf_offset,
                   regs.sw_debayer_clip_en,   regs.sw_debayer_filter_g_en, regs.sw_debayer_filter_c_en,
                   regs.sw_debayer_thed0,     regs.sw_debayer_thed1,      regs.sw_debayer_dist_scale,
                   std::clamp(regs.debayer_cnr, 0, 9), std::clamp(regs.sw_debayer_shift_num + 1, 0, 31)};
  const int32_t maxval = static_cast<int32_t>((1u << std::clamp(bits, 1, 16)) - 1);
  const BayerSites sites(pattern);
  if (v1_rows_fit(p)) {
    dm_core_v1_rows(p, in, width, height, sites, maxval, out);
  } else {
    dm_core_v1_taps(p, in, width, height, sites, maxval, out);
  }
}

bool dm_run_core(const VxdmRegs& regs, const char* version, const uint16_t* in, int width, int height,
                 int pattern, int bits, uint16_t* out) {
  if (std::strcmp(version, "V1") == 0) {
    dm_core_v1(regs, in, width, height, pattern, bits, out);
    return true;
  }
  if (std::strcmp(version, "V2") == 0) {
    dm_core_v2(regs, in, width, height, pattern, bits, out);
    return true;
  }
  return false;
}

int dm_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxdmModule*>(object);
  module_enter(m, in, out);
  out->formatCode = 4;
  char version[kVersionTextBytes + 1] = {};
  std::memcpy(version, m->hdr.vxdmVersion, kVersionTextBytes);
  const bool ran = dm_run_core(m->regs, version, in->slotData[0], m->hdr.width, m->hdr.height,
                               m->hdr.bayerPattern, m->hdr.bitDepth, out->slotData[0]);
  m->hdr.formatWord = rgb_format_word(m->hdr.bitDepth);
  module_leave(m, out);
  if (!ran) {
    sim_log(TR_ERROR, "VXDM version \"%s\" is not V1 or V2, frame dropped", version);
    out->formatCode = 0;
  }
  return 0;
}

}  // namespace pipesim
