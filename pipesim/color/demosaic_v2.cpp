// Version 2 of the demosaic: green along the edge direction, then red and blue
// from log-ratio differences smoothed by a joint bilateral filter on green.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pipesim/color/demosaic.h"
#include "pipesim/color/demosaic_sites.h"
#include "pipesim/color/work_buffer.h"
#include "pipesim/plane_pool.h"
#include "pipesim/nr/sharpen/sharpen_kernels.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr int kExpOffset = kDmExpOffset;  // LG + D runs over -32768..49151
constexpr int kExpEntries = kDmExpEntries;
constexpr int kRangeEntries = kDmRangeEntries;

// A work plane from the plane pool, not cleared: every user writes it whole
// before reading it.
template <class T>
class PoolPlane {
 public:
  explicit PoolPlane(size_t count) : data_(static_cast<T*>(plane_alloc(count ? count : 1, sizeof(T)))) {}
  PoolPlane(const PoolPlane&) = delete;
  PoolPlane& operator=(const PoolPlane&) = delete;
  ~PoolPlane() { plane_free(data_); }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_;
};

// A plane of width x height with a replicated border of pad on every side.
template <class T>
class Padded {
 public:
  Padded(int width, int height, int pad)
      : w_(width), h_(height), pad_(pad), stride_(width + 2 * pad),
        data_(static_cast<size_t>(width + 2 * pad) * (height + 2 * pad)) {}
  T& at(int r, int c) { return data_[static_cast<size_t>(r + pad_) * stride_ + c + pad_]; }
  T at(int r, int c) const { return data_[static_cast<size_t>(r + pad_) * stride_ + c + pad_]; }
  const T* row(int r) const { return data_.data() + static_cast<size_t>(r + pad_) * stride_ + pad_; }
  T* row(int r) { return data_.data() + static_cast<size_t>(r + pad_) * stride_ + pad_; }
  // Border rows copy the nearest image row, then border columns the nearest column.
  void fill_border() {
    for (int r = -pad_; r < 0; ++r) std::copy(row(0) - pad_, row(0) + w_ + pad_, row(r) - pad_);
    for (int r = h_; r < h_ + pad_; ++r) std::copy(row(h_ - 1) - pad_, row(h_ - 1) + w_ + pad_, row(r) - pad_);
    for (int r = -pad_; r < h_ + pad_; ++r) {
      T* p = row(r);
      for (int c = -pad_; c < 0; ++c) p[c] = p[0];
      for (int c = w_; c < w_ + pad_; ++c) p[c] = p[w_ - 1];
    }
  }

 private:
  int w_, h_, pad_, stride_;
  PoolPlane<T> data_;
};

// The four joint bilateral passes of one pixel share the guide and the values.
int16_t joint_bilateral(const Padded<int16_t>& values, const Padded<int16_t>& guide,
                        const Padded<int16_t>& siteWeight, const std::vector<float>& rangeWeight, int r, int c,
                        int radius) {
  const int32_t g0 = guide.at(r, c);
  int64_t n = 0, s = 0;
  for (int dy = -radius; dy <= radius; ++dy) {
    const int16_t* grow = guide.row(r + dy);
    const int16_t* orow = siteWeight.row(r + dy);
    const int16_t* vrow = values.row(r + dy);
    for (int dx = -radius; dx <= radius; ++dx) {
      const int32_t o = orow[c + dx];
      if (o == 0) continue;
      const int32_t t = std::abs(grow[c + dx] - g0);
      const float e = t < kRangeEntries ? rangeWeight[static_cast<size_t>(t)] : 0.0f;
      const int32_t w = static_cast<int32_t>(e * static_cast<float>(o));
      n += w;
      s += static_cast<int64_t>(w) * vrow[c + dx];
    }
  }
  if (n == 0) return values.at(r, c);
  const int64_t q = std::llabs(s) / n;
  return static_cast<int16_t>(s <= 0 ? -q : q);
}

// The same filter where every site of one colour lies inside the image: only
// positions of parity (rowParity, colParity) carry a weight, so only they are
// visited.
int16_t joint_bilateral_sites(const Padded<int16_t>& values, const Padded<int16_t>& guide,
                              const Padded<int16_t>& siteWeight, const std::vector<float>& rangeWeight, int r, int c,
                              int radius, int rowParity, int colParity) {
  const int32_t g0 = guide.at(r, c);
  int64_t n = 0, s = 0;
  const int dy0 = -radius + (((r - radius) & 1) != rowParity ? 1 : 0);
  const int dx0 = -radius + (((c - radius) & 1) != colParity ? 1 : 0);
  for (int dy = dy0; dy <= radius; dy += 2) {
    const int16_t* grow = guide.row(r + dy) + c;
    const int16_t* orow = siteWeight.row(r + dy) + c;
    const int16_t* vrow = values.row(r + dy) + c;
    for (int dx = dx0; dx <= radius; dx += 2) {
      const int32_t t = std::abs(grow[dx] - g0);
      const float e = t < kRangeEntries ? rangeWeight[static_cast<size_t>(t)] : 0.0f;
      const int32_t w = static_cast<int32_t>(e * static_cast<float>(orow[dx]));
      n += w;
      s += static_cast<int64_t>(w) * vrow[dx];
    }
  }
  if (n == 0) return values.at(r, c);
  const int64_t q = std::llabs(s) / n;
  return static_cast<int16_t>(s <= 0 ? -q : q);
}

// Sixteen lanes: one AVX-512 register of 32-bit numbers.
using Lanes = int32_t __attribute__((vector_size(64)));
using UnsignedLanes = uint32_t __attribute__((vector_size(64)));
using FloatLanes = float __attribute__((vector_size(64)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
constexpr int kLanes = 16;

// 2^(j / 32) for j = 0..31, read by the low five bits of an index: from an
// array for one value, by a lane permutation for sixteen. With them the guard
// band of the range weight estimate below (1 -+ band).
struct PowerTable {
  float values[32];
  float below = 1.0f, above = 1.0f;
  PowerTable() {
    for (int j = 0; j < 32; ++j) values[j] = static_cast<float>(std::exp2(j / 32.0));
  }
  float operator()(uint32_t index) const { return values[index & 31]; }
};
struct PowerLanes {
  FloatLanes low, high, below, above;
  [[gnu::always_inline]] explicit PowerLanes(const PowerTable& table) {
    std::memcpy(&low, table.values, sizeof low);
    std::memcpy(&high, table.values + kLanes, sizeof high);
    below = FloatLanes{} + table.below;
    above = FloatLanes{} + table.above;
  }
  [[gnu::always_inline]] FloatLanes operator()(UnsignedLanes index) const { return permute_lanes(low, high, index); }
};

// The range weight without its table: e^x for x = -X / 2^20 in [-16, 0]
// (X = t^2, a whole number below 2^24) as 2^(k / 32) e^r with k the nearest
// integer to 32 x / ln 2, and e^r from a cubic in R = -2^20 r (|r| <= ln 2 /
// 64), in single precision. Working on X and R leaves out the scaling of x.
// The same operations on a float or on lanes give the same values, so the
// table check below holds for the lanes too. U is the unsigned integer of F's
// size.
template <class F, class U, class Powers>
[[gnu::always_inline]] inline F exp_estimate(F X, const Powers& powers) {
  const float magic = 12582912.0f;  // 1.5 x 2^23: adding it rounds to an integer
  const F k = X * (-46.1662413084468283f * 0x1p-20f) + magic;
  U kBits;
  std::memcpy(&kBits, &k, sizeof kBits);
  const F kf = k - magic;
  // 2^20 ln 2 / 32 in two parts: the first product and the sum are whole
  // numbers below 2^24, so exact.
  F R = X + kf * 22712.0f;
  R = R + kf * (9.983182795e-7f * 0x1p20f);
  const F em1 = R * (R * (R * (-0x1p-60f / 6.0f) + 0x1p-41f) - 0x1p-20f);
  const F scale = powers(kBits);
  const F y = scale + scale * em1;
  U bits;
  std::memcpy(&bits, &y, sizeof bits);
  bits = bits + ((kBits >> 5) << 23);  // times 2^(k >> 5): magic's bits shift out
  F out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

float exp_estimate_at(int32_t t, const PowerTable& powers) {
  return exp_estimate<float, uint32_t>(static_cast<float>(t * t), powers);
}

// The estimate's bounds, checked against the whole table: it equals the table
// for differences below 32 (where weight x site weight lies close to an
// integer), and elsewhere every table weight lies within a relative bound B
// of it, 2^-23 or else 2^-22. With the band B + 2^-22 (B plus two roundings
// of at most 2^-24, and room), trunc(weight x site weight) is
// trunc(estimate x site weight) wherever the latter moved by the band either
// way truncates to the same integer. At the table's last difference the
// estimate is below 1/1024 with the band, so differences clamped there get
// weight 0 as the ones past the table do. Sets the band; false when no bound
// holds.
constexpr int kExactDifferences = 32;
bool exp_estimate_holds(const std::vector<float>& rangeWeight, PowerTable* powers) {
  if (rangeWeight.size() != static_cast<size_t>(kRangeEntries)) return false;
  for (const double bound : {0x1p-23, 0x1p-22}) {
    bool holds = true;
    for (int t = 0; t < kRangeEntries && holds; ++t) {
      const float estimate = exp_estimate_at(t, *powers);
      const double e = estimate, weight = rangeWeight[static_cast<size_t>(t)];
      holds = t < kExactDifferences ? weight == e : std::fabs(weight - e) <= e * bound;
    }
    const float band = static_cast<float>(bound + 0x1p-22);
    if (holds && exp_estimate_at(kRangeEntries - 1, *powers) * 1024.0f * (1.0f + band) < 1.0f) {
      powers->below = 1.0f - band;
      powers->above = 1.0f + band;
      return true;
    }
  }
  return false;
}

// Sums of the joint bilateral filter over sixteen centres: the weight n (with
// the estimate lowered by the band), the weight had it been raised by the
// band (nHigh), and the weighted values s.
struct SiteSums {
  Lanes n = {}, nHigh = {}, s = {};
  [[gnu::always_inline]] void add(Lanes w, Lanes wHigh, Lanes wv) {
    n += w;
    nHigh += wHigh;
    s += wv;
  }
};

// The weights of one site for sixteen centres: w, wHigh and w x value.
struct SiteWeights {
  Lanes w, wHigh, wv;
};
[[gnu::always_inline]] inline SiteWeights site_weights(Lanes g, Lanes v, FloatLanes o, Lanes g0,
                                                       const PowerLanes& powers) {
  // The squared difference (guides lie in 0..16384), clamped to the table's last.
  const Lanes last = Lanes{} + (kRangeEntries - 1) * (kRangeEntries - 1);
  const Lanes d = g - g0;
  Lanes t = d * d;
  t = t > last ? last : t;  // this form becomes one min instruction
  const FloatLanes e = exp_estimate<FloatLanes, UnsignedLanes>(__builtin_convertvector(t, FloatLanes), powers);
  const FloatLanes p = e * o;
  // At difference 0 the estimate is 1 and p the site weight itself, which the
  // raised estimate truncates to; below 32 the estimate equals the table and
  // p lies too far from an integer for the band to matter.
  SiteWeights out;
  out.wHigh = __builtin_convertvector(p * powers.above, Lanes);
  out.w = t == 0 ? out.wHigh : __builtin_convertvector(p * powers.below, Lanes);
  out.wv = out.w * v;
  return out;
}

// N sites' lanes side by side: every step of the estimate runs on all N
// before the next, so the long chains of N sites overlap.
template <class V, int N>
struct Group {
  V v[N];
};
#define PIPESIM_GROUP_OP(op)                                                                      \
  template <class V, int N>                                                                       \
  [[gnu::always_inline]] inline Group<V, N> operator op(const Group<V, N>& a, const Group<V, N>& b) { \
    Group<V, N> r;                                                                                \
    for (int k = 0; k < N; ++k) r.v[k] = a.v[k] op b.v[k];                                        \
    return r;                                                                                     \
  }                                                                                               \
  template <class V, int N, class S>                                                              \
  [[gnu::always_inline]] inline Group<V, N> operator op(const Group<V, N>& a, S b) {              \
    Group<V, N> r;                                                                                \
    for (int k = 0; k < N; ++k) r.v[k] = a.v[k] op b;                                             \
    return r;                                                                                     \
  }
PIPESIM_GROUP_OP(+)
PIPESIM_GROUP_OP(-)
PIPESIM_GROUP_OP(*)
PIPESIM_GROUP_OP(>>)
PIPESIM_GROUP_OP(<<)
#undef PIPESIM_GROUP_OP
template <int N>
struct GroupPowers {
  const PowerLanes& powers;
  [[gnu::always_inline]] Group<FloatLanes, N> operator()(const Group<UnsignedLanes, N>& index) const {
    Group<FloatLanes, N> r;
    for (int k = 0; k < N; ++k) r.v[k] = powers(index.v[k]);
    return r;
  }
};

// site_weights for N sites at once.
template <int N>
[[gnu::always_inline]] inline void site_weights_of(const Lanes* g, const Lanes* v, const FloatLanes* o, const Lanes* g0,
                                                   const PowerLanes& powers, SiteWeights* out) {
  const Lanes last = Lanes{} + (kRangeEntries - 1) * (kRangeEntries - 1);
  Lanes t[N];
  Group<FloatLanes, N> X;
  for (int k = 0; k < N; ++k) t[k] = g[k] - g0[k];
  for (int k = 0; k < N; ++k) t[k] = t[k] * t[k];
  for (int k = 0; k < N; ++k) t[k] = t[k] > last ? last : t[k];
  for (int k = 0; k < N; ++k) X.v[k] = __builtin_convertvector(t[k], FloatLanes);
  const Group<FloatLanes, N> e = exp_estimate<Group<FloatLanes, N>, Group<UnsignedLanes, N>>(X, GroupPowers<N>{powers});
  FloatLanes p[N];
  for (int k = 0; k < N; ++k) p[k] = e.v[k] * o[k];
  for (int k = 0; k < N; ++k) out[k].wHigh = __builtin_convertvector(p[k] * powers.above, Lanes);
  for (int k = 0; k < N; ++k) out[k].w = t[k] == 0 ? out[k].wHigh : __builtin_convertvector(p[k] * powers.below, Lanes);
  for (int k = 0; k < N; ++k) out[k].wv = out[k].w * v[k];
}

// Where the sums of the joint bilateral filter over sites of one colour go
// for centres [0, count) of one column parity.
struct SiteSumRows {
  int32_t* wsum;
  int32_t* sum;
  int32_t* unsure;  // non-zero where a site weight was not certain
};

// Stores the sums of sixteen centres from centre m on, with `bad` marking
// centres to compute again besides those whose weight was not certain.
[[gnu::always_inline]] inline void store_sums(const SiteSums& sums, Lanes bad, const SiteSumRows& out, int m) {
  bad |= sums.n != sums.nHigh;
  std::memcpy(out.wsum + m, &sums.n, sizeof sums.n);
  std::memcpy(out.sum + m, &sums.s, sizeof sums.s);
  std::memcpy(out.unsure + m, &bad, sizeof bad);
}

// Sums of the joint bilateral filter of radius 7 and of radius 1 for centres
// [0, count) of one column parity (count rounded up to 32; the planes are
// padded), from the sites of one colour: kRows window rows of kCols sites
// from site column m + firstCol, the radius-1 window the sites from row 3 and
// column 3 on. The range weight is the estimate above, exact for small
// differences and bounded elsewhere; a centre where a site weight is not
// certain is marked for its caller to compute again. Two runs of sixteen
// centres at a time keep the long chain of the estimate from stalling. Float
// lanes as well: nothing here contracts, so every copy rounds alike. The
// window's size is a constant, so the loops unroll with the radius-1 choice
// made.
template <int kRows, int kCols>
[[gnu::always_inline]] inline void site_sums_of(int count, const int32_t* __restrict centreGuide,
                                                const int32_t* const* guideRows, const int32_t* const* valueRows,
                                                const float* const* weightRows, int firstCol,
                                                const PowerLanes& powers, const SiteSumRows& wide,
                                                const SiteSumRows& narrow) {
  for (int m = 0; m < count; m += 2 * kLanes) {
    Lanes g0, g1;
    std::memcpy(&g0, centreGuide + m, sizeof g0);
    std::memcpy(&g1, centreGuide + m + kLanes, sizeof g1);
    SiteSums wide0, wide1, narrow0, narrow1;
    for (int i = 0; i < kRows; ++i) {
      const int32_t* grow = guideRows[i] + m + firstCol;
      const int32_t* vrow = valueRows[i] + m + firstCol;
      const float* orow = weightRows[i] + m + firstCol;
      // Two sites of both runs at a time, then the last site of an odd count.
      auto sites_from = [&](auto count, int a) __attribute__((always_inline)) {
        constexpr int n = decltype(count)::value;
        Lanes gs[2 * n], vs[2 * n], g0s[2 * n];
        FloatLanes os[2 * n];
        for (int k = 0; k < 2 * n; ++k) {
          const int at = a + k / 2 + (k & 1) * kLanes;
          std::memcpy(&gs[k], grow + at, sizeof gs[k]);
          std::memcpy(&vs[k], vrow + at, sizeof vs[k]);
          std::memcpy(&os[k], orow + at, sizeof os[k]);
          g0s[k] = (k & 1) ? g1 : g0;
        }
        SiteWeights sw[2 * n];
        site_weights_of<2 * n>(gs, vs, os, g0s, powers, sw);
        for (int k = 0; k < 2 * n; k += 2) {
          wide0.add(sw[k].w, sw[k].wHigh, sw[k].wv);
          wide1.add(sw[k + 1].w, sw[k + 1].wHigh, sw[k + 1].wv);
          const int col = a + k / 2;
          if (i >= 3 && i < kRows - 3 && col >= 3 && col < kCols - 3) {
            narrow0.add(sw[k].w, sw[k].wHigh, sw[k].wv);
            narrow1.add(sw[k + 1].w, sw[k + 1].wHigh, sw[k + 1].wv);
          }
        }
      };
#pragma GCC unroll 4
      for (int a = 0; a + 1 < kCols; a += 2) sites_from(std::integral_constant<int, 2>{}, a);
      if (kCols & 1) sites_from(std::integral_constant<int, 1>{}, kCols - 1);
    }
    store_sums(wide0, Lanes{}, wide, m);
    store_sums(wide1, Lanes{}, wide, m + kLanes);
    store_sums(narrow0, Lanes{}, narrow, m);
    store_sums(narrow1, Lanes{}, narrow, m + kLanes);
  }
}

// The sums above for a window of 7 or 8 rows and 7 or 8 columns of sites.
PIPESIM_INT_ROW_LOOP
void bilateral_site_sums(int count, const int32_t* __restrict centreGuide, const int32_t* const* guideRows,
                         const int32_t* const* valueRows, const float* const* weightRows, int rows, int firstCol,
                         int cols, const PowerTable& powerTable, const SiteSumRows& wide, const SiteSumRows& narrow) {
  const PowerLanes powers(powerTable);
  if (rows == 8 && cols == 8) {
    site_sums_of<8, 8>(count, centreGuide, guideRows, valueRows, weightRows, firstCol, powers, wide, narrow);
  } else if (rows == 8) {
    site_sums_of<8, 7>(count, centreGuide, guideRows, valueRows, weightRows, firstCol, powers, wide, narrow);
  } else if (cols == 8) {
    site_sums_of<7, 8>(count, centreGuide, guideRows, valueRows, weightRows, firstCol, powers, wide, narrow);
  } else {
    site_sums_of<7, 7>(count, centreGuide, guideRows, valueRows, weightRows, firstCol, powers, wide, narrow);
  }
}

// The same sums for sixteen consecutive centres near the border, over every
// position of the 15 x 15 window in the padded planes (rows[k] is window row
// k, read from the first centre's column - 7): near the border the
// replicated site weights are not confined to one parity. Only the window
// rows listed in `live` (rowCount of them, ascending) are visited: the
// caller leaves out rows whose site weights are all zero, which add nothing. The weighted
// values may pass 32 bits over the whole window: they add up in 64 bits per
// window row, and a centre whose sum does not fit 32 bits is marked as well.
PIPESIM_INT_ROW_LOOP
void bilateral_window_sums(const int16_t* __restrict centreGuide, const int16_t* const* guideRows,
                           const int16_t* const* valueRows, const int16_t* const* weightRows, const int* live,
                           int rowCount, const PowerTable& powerTable, const SiteSumRows& wide,
                           const SiteSumRows& narrow) {
  using WideLanes = int64_t __attribute__((vector_size(128)));
  const PowerLanes powers(powerTable);
  Lanes16 raw;
  std::memcpy(&raw, centreGuide, sizeof raw);
  const Lanes g0 = __builtin_convertvector(raw, Lanes);
  SiteSums wideSums, narrowSums;
  WideLanes wideValues = {};
  for (int k = 0; k < rowCount; ++k) {
    const int i = live[k];
    wideSums.s = Lanes{};
    for (int a = 0; a < 15; ++a) {
      std::memcpy(&raw, weightRows[i] + a, sizeof raw);
      const FloatLanes o = __builtin_convertvector(__builtin_convertvector(raw, Lanes), FloatLanes);
      std::memcpy(&raw, guideRows[i] + a, sizeof raw);
      const Lanes g = __builtin_convertvector(raw, Lanes);
      std::memcpy(&raw, valueRows[i] + a, sizeof raw);
      const SiteWeights sw = site_weights(g, __builtin_convertvector(raw, Lanes), o, g0, powers);
      wideSums.add(sw.w, sw.wHigh, sw.wv);
      if (static_cast<unsigned>(i - 6) < 3u && static_cast<unsigned>(a - 6) < 3u) narrowSums.add(sw.w, sw.wHigh, sw.wv);
    }
    wideValues += __builtin_convertvector(wideSums.s, WideLanes);
  }
  const WideLanes limit = WideLanes{} + int64_t{INT32_MAX};
  const WideLanes outside = (wideValues > limit) | (wideValues < -limit);
  wideSums.s = __builtin_convertvector(wideValues, Lanes);
  store_sums(wideSums, __builtin_convertvector(outside, Lanes), wide, 0);
  store_sums(narrowSums, Lanes{}, narrow, 0);
}

// Entries 0, 2, ... of a row (count of them).
PIPESIM_INT_ROW_LOOP
void every_other_of(const int16_t* __restrict row, int count, int16_t* __restrict out) {
  for (int j = 0; j < count; ++j) out[j] = row[2 * j];
}

// Two rows of values woven into one: first[j] to entry 2j, second[j] to
// entry 2j + 1.
PIPESIM_INT_ROW_LOOP
void interleave_row(const int16_t* __restrict first, const int16_t* __restrict second, int pairs,
                    int16_t* __restrict out) {
  for (int j = 0; j < pairs; ++j) {
    out[2 * j] = first[j];
    out[2 * j + 1] = second[j];
  }
}
PIPESIM_ROW_LOOP
void phase_row_float(const int16_t* __restrict row, int first, int count, int padded, float* __restrict out) {
  for (int j = 0; j < count; ++j) out[j] = static_cast<float>(row[first + 2 * j]);
  for (int j = count; j < padded; ++j) out[j] = 0.0f;
}

// Direction measures of one row: the 5-tap filters f2 and f1 along the row
// and down the column (rows[k] is row k - 2 of the padded input, read from
// column -2), as magnitudes. The callers have bounded the filters so that no
// sum leaves 64 bits.
PIPESIM_INT_ROW_LOOP
void direction_measure_row(int width, const uint16_t* const* rows, const int64_t* f1, const int64_t* f2,
                           int64_t* __restrict h2Out, int64_t* __restrict v2Out, int64_t* __restrict h1Out,
                           int64_t* __restrict v1Out) {
  const uint16_t* __restrict centre = rows[2];
  const uint16_t* __restrict up2 = rows[0];
  const uint16_t* __restrict up1 = rows[1];
  const uint16_t* __restrict down1 = rows[3];
  const uint16_t* __restrict down2 = rows[4];
  const int64_t a0 = f1[0], a1 = f1[1], a2 = f1[2], a3 = f1[3], a4 = f1[4];
  const int64_t b0 = f2[0], b1 = f2[1], b2 = f2[2], b3 = f2[3], b4 = f2[4];
  for (int c = 0; c < width; ++c) {
    const int64_t h0 = centre[c - 2], h1 = centre[c - 1], h2 = centre[c], h3 = centre[c + 1], h4 = centre[c + 2];
    const int64_t v0 = up2[c], v1 = up1[c], v3 = down1[c], v4 = down2[c];
    const int64_t sh2 = b0 * h0 + b1 * h1 + b2 * h2 + b3 * h3 + b4 * h4;
    const int64_t sv2 = b0 * v0 + b1 * v1 + b2 * h2 + b3 * v3 + b4 * v4;
    const int64_t sh1 = a0 * h0 + a1 * h1 + a2 * h2 + a3 * h3 + a4 * h4;
    const int64_t sv1 = a0 * v0 + a1 * v1 + a2 * h2 + a3 * v3 + a4 * v4;
    h2Out[c] = sh2 < 0 ? -sh2 : sh2;
    v2Out[c] = sv2 < 0 ? -sv2 : sv2;
    h1Out[c] = sh1 < 0 ? -sh1 : sh1;
    v1Out[c] = sv1 < 0 ? -sv1 : sv1;
  }
}

// The 1 2 1 by 1 2 1 sum of three measure rows (read from column -1) plus an
// offset.
[[gnu::always_inline]] inline int64_t smooth_at(const int64_t* a, const int64_t* b, const int64_t* d, int c,
                                                int64_t offset) {
  return a[c - 1] + 2 * a[c] + a[c + 1] + 2 * (b[c - 1] + 2 * b[c] + b[c + 1]) + d[c - 1] + 2 * d[c] + d[c + 1] +
         offset;
}

// (sh x 128) / (sh + sv) clamped to 0..127, 64 where sh + sv is 0, with the
// quotient through doubles: exact while |sh x 128| stays below 2^53.
[[gnu::always_inline]] inline int64_t direction_ratio_of(int64_t sh, int64_t sv) {
  const int64_t sum = sh + sv;
  // 64 / 1 when the sum is 0, picked by arithmetic: a selection feeding the
  // division keeps the loop from vectorising.
  const int64_t none = sum == 0;
  const int64_t q = static_cast<int64_t>(static_cast<double>(sh * 128 * (1 - none) + 64 * none) /
                                         static_cast<double>(sum + none));
  return q < 0 ? 0 : (q > 127 ? 127 : q);
}

// The measure pair of every pixel of a row that its direction weight comes
// from: the smoothed measures (each of the four from three measure rows), the
// activity of the site (green sites at columns of parity greenParity) and the
// mask that picks the first or the second pair. rows[k] is padded input row
// k - 1 around the row.
struct DirectionRowArgs {
  const int64_t* const* measures[3];  // per measure row above, at, below: h2, v2, h1, v1
  const uint16_t* rows[3];
  int greenParity;
  int64_t offset, distScale, thed0, thed1;
};
PIPESIM_INT_ROW_LOOP
void direction_pair_row(int width, const DirectionRowArgs& a, int64_t* __restrict shOut, int64_t* __restrict svOut) {
  const int64_t* __restrict h2a = a.measures[0][0];
  const int64_t* __restrict h2b = a.measures[1][0];
  const int64_t* __restrict h2d = a.measures[2][0];
  const int64_t* __restrict v2a = a.measures[0][1];
  const int64_t* __restrict v2b = a.measures[1][1];
  const int64_t* __restrict v2d = a.measures[2][1];
  const int64_t* __restrict h1a = a.measures[0][2];
  const int64_t* __restrict h1b = a.measures[1][2];
  const int64_t* __restrict h1d = a.measures[2][2];
  const int64_t* __restrict v1a = a.measures[0][3];
  const int64_t* __restrict v1b = a.measures[1][3];
  const int64_t* __restrict v1d = a.measures[2][3];
  const uint16_t* __restrict up = a.rows[0];
  const uint16_t* __restrict at = a.rows[1];
  const uint16_t* __restrict down = a.rows[2];
  const int64_t offset = a.offset, dist = a.distScale, t0 = a.thed0, t1 = a.thed1;
  const int greenParity = a.greenParity;
  for (int c = 0; c < width; ++c) {
    const int64_t s0 = smooth_at(h2a, h2b, h2d, c, offset), s1 = smooth_at(v2a, v2b, v2d, c, offset);
    const int64_t s2 = smooth_at(h1a, h1b, h1d, c, offset), s3 = smooth_at(v1a, v1b, v1d, c, offset);
    const int32_t centre = at[c], left = at[c - 1], right = at[c + 1], u = up[c], d = down[c];
    const int32_t ul = up[c - 1], ur = up[c + 1], dl = down[c - 1], dr = down[c + 1];
    // Both activities, the site's picked without a branch.
    const int32_t avg = (ul + ur + dl + dr) >> 2;
    const int32_t gc = centre - avg, g0 = ul - avg, g1 = ur - avg, g2 = dl - avg, g3 = dr - avg;
    const int32_t m01 = std::max(g0 < 0 ? -g0 : g0, g1 < 0 ? -g1 : g1);
    const int32_t m23 = std::max(g2 < 0 ? -g2 : g2, g3 < 0 ? -g3 : g3);
    const int32_t greenA = 2 * (gc < 0 ? -gc : gc), greenD = 2 * std::max(m01, m23);
    const int32_t x = left + right - u - d, lr = left - right, ud = u - d;
    const int32_t crossA = x < 0 ? -x : x, crossD = (lr < 0 ? -lr : lr) + (ud < 0 ? -ud : ud);
    const bool green = (c & 1) == greenParity;
    const int64_t act = green ? greenA : crossA, spread = green ? greenD : crossD;
    const bool mask = (act > (spread * dist) / 8) & (std::max(s0, s1) * (16 - t0) > std::min(s0, s1) * (16 + t0)) &
                      (std::max(s2, s3) * (16 - t1) < std::min(s2, s3) * (16 + t1));
    shOut[c] = mask ? s0 : s2;
    svOut[c] = mask ? s1 : s3;
  }
}

// Direction weights of a row of picked pairs through their indexes (a loop
// of its own: with the picking in the same loop the compiler keeps a branch).
PIPESIM_INT_ROW_LOOP
void direction_weight_row(int width, const int64_t* __restrict sh, const int64_t* __restrict sv,
                          int16_t* __restrict index, int16_t* __restrict weight) {
  for (int c = 0; c < width; ++c) index[c] = static_cast<int16_t>(direction_ratio_of(sh[c], sv[c]));
  // The weights lie in 0..4096, so the same as signed.
  dm_lookup128(kDirectionWeights, index, width, reinterpret_cast<uint16_t*>(weight));
}

// The 1 2 1 by 1 2 1 sum of three 16-bit rows (read from column -1), over 16
// (the rounding of each caller added to the sum first).
PIPESIM_INT_ROW_LOOP
void smooth_row_16(int width, const int16_t* __restrict a, const int16_t* __restrict b, const int16_t* __restrict d,
                   int32_t round, int16_t* __restrict out) {
  for (int c = 0; c < width; ++c) {
    out[c] = static_cast<int16_t>(
        (a[c - 1] + 2 * a[c] + a[c + 1] + 2 * (b[c - 1] + 2 * b[c] + b[c + 1]) + d[c - 1] + 2 * d[c] + d[c + 1] + round) >>
        4);
  }
}

// The laplacian gain ratio of dm_gain_ratio at scale 1024 where the callers
// have bounded num, den and cap below 2^18, 2^18 and 2^23: every float step is
// then the scalar one's, and ceil is the truncation plus one below a fraction.
// (No selection feeds a float operation: that keeps the loop from vectorising.)
[[gnu::always_inline]] inline int32_t gain_ratio_bounded(int32_t num, int32_t den, int32_t cap) {
  const int32_t none = den == 0;
  const float q = 1024.0f * static_cast<float>(num) / static_cast<float>(den + none);
  const int32_t whole = static_cast<int32_t>(q);
  const int32_t up = whole + (static_cast<float>(whole) < q);  // exact: q is whole from 2^24 on
  return (none | (static_cast<float>(up) >= static_cast<float>(cap))) ? cap : up;
}

// Green of a row: the sample at green sites (columns of parity greenParity),
// elsewhere the blend by the smoothed weight of the horizontal and vertical
// estimates, each clipped by its neighbours where that moves it by 8 or more.
// rows[k] is padded input row k - 2 around the row.
struct GreenRowArgs {
  const uint16_t* rows[5];
  const int16_t* weight;
  int greenParity;
  int32_t gainOffset, cap, maxval, clip;
};
PIPESIM_INT_ROW_LOOP
void green_row(int width, const GreenRowArgs& a, uint16_t* __restrict out) {
  const uint16_t* __restrict at = a.rows[2];
  const uint16_t* __restrict up2 = a.rows[0];
  const uint16_t* __restrict up1 = a.rows[1];
  const uint16_t* __restrict down1 = a.rows[3];
  const uint16_t* __restrict down2 = a.rows[4];
  const int16_t* __restrict weight = a.weight;
  const int32_t go = a.gainOffset, cap = a.cap, maxval = a.maxval, clip = a.clip;
  const int greenParity = a.greenParity;
  for (int c = 0; c < width; ++c) {
    const int32_t centre = at[c];
    const int32_t l1 = at[c - 1], r1 = at[c + 1], l2 = at[c - 2], r2 = at[c + 2];
    const int32_t u1 = up1[c], d1 = down1[c], u2 = up2[c], d2 = down2[c];
    const int32_t dh1 = l1 - r1, dh2 = l2 - r2, dv1 = u1 - d1, dv2 = u2 - d2;
    const int64_t fh = gain_ratio_bounded((dh1 < 0 ? -dh1 : dh1) + go, (dh2 < 0 ? -dh2 : dh2) + go, cap);
    const int64_t fv = gain_ratio_bounded((dv1 < 0 ? -dv1 : dv1) + go, (dv2 < 0 ? -dv2 : dv2) + go, cap);
    const int64_t eh = 64 * int64_t{l1 + r1} + ((64 * int64_t{centre} - 32 * l2 - 32 * r2) * fh >> 10);
    const int64_t ev = 64 * int64_t{u1 + d1} + ((64 * int64_t{centre} - 32 * u2 - 32 * d2) * fv >> 10);
    const int64_t gmin = std::min(std::min(std::min(maxval, l1), std::min(r1, u1)), d1);
    const int64_t gmax = std::max(std::max(std::max(0, l1), std::max(r1, u1)), d1);
    const int64_t gh = eh < 0 ? 0 : (eh + 64) >> 7, gv = ev < 0 ? 0 : (ev + 64) >> 7;
    const int64_t ch = clip != 0 ? std::max(std::min(gh, gmax), gmin) : std::min<int64_t>(std::max<int64_t>(gh, 0), maxval);
    const int64_t cv = clip != 0 ? std::max(std::min(gv, gmax), gmin) : std::min<int64_t>(std::max<int64_t>(gv, 0), maxval);
    const int64_t mh = centre - ch, nh = centre - gh, mv = centre - cv, nv = centre - gv;
    const int64_t kh = (mh < 0 ? -mh : mh) + 8 <= (nh < 0 ? -nh : nh) ? ch : gh;
    const int64_t kv = (mv < 0 ? -mv : mv) + 8 <= (nv < 0 ? -nv : nv) ? cv : gv;
    const int64_t w = weight[c];
    const int64_t g = ((4096 - w) * kh + w * kv + 2048) >> 12;
    out[c] = static_cast<uint16_t>((c & 1) == greenParity ? centre : g);
  }
}

// The 3 x 3 clean-up of green over a row: each value clamped to the range of
// its eight neighbours widened by an eighth of that range plus offset (and
// kept inside 0..maxval). up, at and down are read from column -1.
PIPESIM_INT_ROW_LOOP
void green_cleanup_row(int width, const uint16_t* __restrict up, const uint16_t* __restrict at,
                       const uint16_t* __restrict down, int32_t offset, int32_t maxval, uint16_t* __restrict out) {
  for (int c = 0; c < width; ++c) {
    const int32_t a0 = up[c - 1], a1 = up[c], a2 = up[c + 1], b0 = at[c - 1], b2 = at[c + 1];
    const int32_t d0 = down[c - 1], d1 = down[c], d2 = down[c + 1];
    const int32_t mx = std::max(std::max(std::max(std::max(a0, a1), std::max(a2, b0)), std::max(std::max(b2, d0), std::max(d1, d2))), 0);
    const int32_t mn = std::min(std::min(std::min(std::min(a0, a1), std::min(a2, b0)), std::min(std::min(b2, d0), std::min(d1, d2))), maxval);
    const int32_t t = ((mx - mn) >> 3) + offset;
    const int32_t lo = std::max(mn - t, 0), hi = std::min(mx + t, maxval);
    out[c] = static_cast<uint16_t>(std::min(std::max<int32_t>(at[c], lo), hi));
  }
}

// Detail of the colour logarithms over a row: the 1 2 1 by 1 2 1 sum of the
// same-colour neighbours two away (rows two above, at and two below, read
// from column -2), rounded over 16, less the centre, at least 0.
PIPESIM_INT_ROW_LOOP
void colour_detail_row(int width, const int16_t* __restrict up, const int16_t* __restrict at,
                       const int16_t* __restrict down, int16_t* __restrict out) {
  for (int c = 0; c < width; ++c) {
    const int32_t sum = up[c - 2] + 2 * up[c] + up[c + 2] + 2 * (at[c - 2] + 2 * at[c] + at[c + 2]) + down[c - 2] +
                        2 * down[c] + down[c + 2];
    out[c] = static_cast<int16_t>(std::max(0, ((sum + 8) >> 4) - at[c]));
  }
}

// The texture weight of the largest detail m around a pixel,
// trunc(1024 (1 - min(2 m / 1024, 0.99)) + 0.5), is 1024 - 2 m up to m = 506
// and 10 from 507 on (checked against the formula before use).
[[gnu::always_inline]] inline int32_t texture_of_max(int32_t m) { return m <= 506 ? 1024 - 2 * m : 10; }

int32_t texture_formula(int32_t m) {
  const double ratio = std::min(2.0 * m / 1024.0, 0.99);
  return static_cast<int32_t>(1024.0 * (1.0 - ratio) + 0.5);
}

bool texture_of_max_holds() {
  for (int32_t m = 0; m <= 32767; ++m) {
    if (texture_of_max(m) != texture_formula(m)) return false;
  }
  return true;
}

// Texture weights of a row from the 3 x 3 maximum of the detail (rows read
// from column -1), and the site weights: the texture at sites of their colour
// (columns of parity blueCol on a blue row, redCol on a red row), 0 elsewhere.
PIPESIM_INT_ROW_LOOP
void texture_row(int width, const int16_t* __restrict up, const int16_t* __restrict at, const int16_t* __restrict down,
                 int blueCol, int redCol, int16_t* __restrict texture, int16_t* __restrict blue,
                 int16_t* __restrict red) {
  for (int c = 0; c < width; ++c) {
    const int32_t a = std::max<int32_t>(std::max<int32_t>(up[c - 1], up[c]), up[c + 1]);
    const int32_t b = std::max<int32_t>(std::max<int32_t>(at[c - 1], at[c]), at[c + 1]);
    const int32_t d = std::max<int32_t>(std::max<int32_t>(down[c - 1], down[c]), down[c + 1]);
    const int32_t t = texture_of_max(std::max(std::max(a, b), std::max(d, 0)));
    texture[c] = static_cast<int16_t>(t);
    blue[c] = static_cast<int16_t>((c & 1) == blueCol ? t : 0);
    red[c] = static_cast<int16_t>((c & 1) == redCol ? t : 0);
  }
}

// Exponential table indexes of a row's blue, green and red: the green
// logarithm plus the texture blends of the two blue and the two red
// differences, offset into the table and kept inside it.
PIPESIM_INT_ROW_LOOP
void output_index_row(int width, const int16_t* __restrict logGreen, const int16_t* __restrict texture,
                      const int16_t* __restrict db1, const int16_t* __restrict db7, const int16_t* __restrict dr1,
                      const int16_t* __restrict dr7, int32_t* __restrict blue, int32_t* __restrict green,
                      int32_t* __restrict red) {
  for (int c = 0; c < width; ++c) {
    const int32_t t = texture[c], lg = logGreen[c] + kExpOffset;
    const int32_t xb = db7[c] * (1024 - t) + db1[c] * t, xr = dr7[c] * (1024 - t) + dr1[c] * t;
    const int32_t vb = ((xb < 0 ? -xb : xb) + 512) >> 10, vr = ((xr < 0 ? -xr : xr) + 512) >> 10;
    const int32_t b = lg + (xb > 0 ? vb : -vb), r = lg + (xr > 0 ? vr : -vr);
    blue[c] = std::min(std::max(b, 0), kExpEntries - 1);
    green[c] = std::min(std::max(lg, 0), kExpEntries - 1);
    red[c] = std::min(std::max(r, 0), kExpEntries - 1);
  }
}

}  // namespace

// The site lanes' sums are weighted means of logarithm differences (at most
// 16384) with at most 64 weights of at most 1024: |sum| <= 2^30. The float
// quotient then lies within 2^-9 of the true one.
PIPESIM_INT_ROW_LOOP
void dm_site_quotient_row(int n, const int32_t* __restrict wsum, const int32_t* __restrict sum,
                          const int16_t* __restrict centre, int16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    const int32_t zero = wsum[j] == 0;
    const int32_t s = sum[j] + zero * (centre[j] - sum[j]);  // no selection before the division
    const int32_t w = wsum[j] + zero;
    const int32_t magnitude = s < 0 ? -s : s;
    int32_t q = static_cast<int32_t>(static_cast<float>(magnitude) / static_cast<float>(w));
    const int32_t rest = magnitude - q * w;
    q += static_cast<int32_t>(rest >= w) - static_cast<int32_t>(rest < 0);
    out[j] = static_cast<int16_t>(s <= 0 ? -q : q);
  }
}

// Every other entry of a row from entry `first` on (count of them), then
// zeros up to `padded` entries: one row of a phase plane.
PIPESIM_INT_ROW_LOOP
void phase_row(const int16_t* __restrict row, int first, int count, int padded, int32_t* __restrict out) {
  for (int j = 0; j < count; ++j) out[j] = row[first + 2 * j];
  for (int j = count; j < padded; ++j) out[j] = 0;
}
int32_t dm_log2_fixed(uint32_t x) {
  const double l = std::log(static_cast<double>(static_cast<float>(x)));
  return static_cast<int32_t>(l / kLn2 * 1024.0 + 0.5);
}

uint16_t dm_exp2_sample(int32_t e, int32_t maxval) {
  const float v = std::pow(2.0f, static_cast<float>(e) / 1024.0f) - 1.0f;
  const float clamped = std::min(std::max(v, 0.0f), static_cast<float>(maxval));
  return static_cast<uint16_t>(static_cast<int32_t>(clamped));
}

float dm_range_weight(int32_t t) {
  const float arg = -static_cast<float>(static_cast<int64_t>(t) * t) / static_cast<float>(1024 * 1024);
  return std::exp(arg);
}

std::vector<int32_t> dm_log_table(size_t size) {
  std::vector<int32_t> table(size);
  for (size_t x = 1; x < size; ++x) table[x] = dm_log2_fixed(static_cast<uint32_t>(x));
  return table;
}

std::vector<uint16_t> dm_exp_table(int32_t maxval) {
  std::vector<uint16_t> table(kExpEntries);
  for (int e = 0; e < kExpEntries; ++e) table[static_cast<size_t>(e)] = dm_exp2_sample(e - kExpOffset, maxval);
  return table;
}

std::vector<float> dm_range_table() {
  std::vector<float> table(kRangeEntries);
  for (int t = 0; t < kRangeEntries; ++t) table[static_cast<size_t>(t)] = dm_range_weight(t);
  return table;
}

void dm_core_v2(const VxdmRegs& regs, const uint16_t* in, int width, int height, int pattern, int bits,
                uint16_t* out) {
  if (width <= 0 || height <= 0) return;
  const int W = width, H = height;
  const int depth = std::clamp(bits, 1, 16);
  const int32_t maxval = static_cast<int32_t>((1u << depth) - 1);
  const BayerSites sites(pattern);
  const int32_t* f1 = regs.sw_debayer_v2_hf_filter1;
  const int32_t* f2 = regs.sw_debayer_v2_hf_filter2;

  // Tables of the logarithm, the exponential and the range weight, each the
  // formula at every argument the frame can produce.
  const uint32_t colourOffset = depth >= 6 ? 1u << (depth - 6) : 1u;
  const std::vector<int32_t> logTable = dm_log_table(65536 + colourOffset + 1);
  const std::vector<uint16_t> expTable = dm_exp_table(maxval);
  const std::vector<float> rangeWeight = dm_range_table();

  // The work planes hold 16-bit values: samples and green up to 65535, the
  // weights up to 4095, texture and site weights up to 1024, and logarithms
  // (with the guide and texture measure made from them) below 16500. Every
  // step still computes in 32 or 64 bits.

  // 1. Input padded by 2.
  Padded<uint16_t> b0(W, H, 2);
  for (int r = 0; r < H; ++r) std::copy(in + static_cast<size_t>(r) * W, in + static_cast<size_t>(r + 1) * W, b0.row(r));
  b0.fill_border();

  // 2. Direction measures with a replicated border of one, smoothed. Three
  // measure rows are kept at a time: row r of the smoothed measures needs the
  // image rows r - 1 .. r + 1 (the border rows copy rows 0 and H - 1).
  const int mw = W + 2;
  WorkBuffer<int64_t> measRows(static_cast<size_t>(3) * 4 * mw);
  auto meas_row = [&](int r, int k) { return measRows.data() + (static_cast<size_t>((r + 3) % 3) * 4 + k) * mw + 1; };
  auto measure_row = [&](int r) {
    const int src = std::clamp(r, 0, H - 1);
    int64_t* m[4] = {meas_row(r, 0), meas_row(r, 1), meas_row(r, 2), meas_row(r, 3)};
    for (int c = 0; c < W; ++c) {
      int64_t h2 = 0, v2 = 0, h1 = 0, v1 = 0;
      for (int k = 0; k < 5; ++k) {
        const int64_t hk = b0.at(src, c - 2 + k), vk = b0.at(src - 2 + k, c);
        h2 += f2[k] * hk;
        v2 += f2[k] * vk;
        h1 += f1[k] * hk;
        v1 += f1[k] * vk;
      }
      m[0][c] = std::llabs(h2);
      m[1][c] = std::llabs(v2);
      m[2][c] = std::llabs(h1);
      m[3][c] = std::llabs(v1);
    }
    for (int k = 0; k < 4; ++k) {
      m[k][-1] = m[k][0];
      m[k][W] = m[k][W - 1];
    }
  };
  auto smooth_row = [&](int r, int k, int64_t* out) {
    const int64_t* a = meas_row(r - 1, k);
    const int64_t* b = meas_row(r, k);
    const int64_t* d = meas_row(r + 1, k);
    for (int c = 0; c < W; ++c) {
      out[c] = a[c - 1] + 2 * a[c] + a[c + 1] + 2 * (b[c - 1] + 2 * b[c] + b[c + 1]) + d[c - 1] + 2 * d[c] + d[c + 1] +
               regs.sw_debayer_v2_hf_offset;
    }
  };
  WorkBuffer<int64_t> smoothRow(static_cast<size_t>(4) * W);

  // 3. Mask and weight at every pixel, then the smoothed weight.
  Padded<int16_t> weight(W, H, 1);
  const int32_t thed0 = regs.sw_debayer_v2_thed0, thed1 = regs.sw_debayer_v2_thed1;
  // Row loops where the registers keep every sum and product in 64 bits and
  // every ratio numerator below 2^53; the plain loop otherwise.
  auto filter_sum = [](const int32_t* f) {
    int64_t sum = 0;
    for (int k = 0; k < 5; ++k) sum += std::llabs(int64_t{f[k]});
    return sum;
  };
  const bool directionRows = filter_sum(f1) <= (int64_t{1} << 20) && filter_sum(f2) <= (int64_t{1} << 20) &&
                             std::llabs(int64_t{thed0}) <= (int64_t{1} << 20) &&
                             std::llabs(int64_t{thed1}) <= (int64_t{1} << 20);
  if (directionRows) {
    const int64_t f1w[5] = {f1[0], f1[1], f1[2], f1[3], f1[4]}, f2w[5] = {f2[0], f2[1], f2[2], f2[3], f2[4]};
    auto measure_lanes = [&](int r) {
      const int src = std::clamp(r, 0, H - 1);
      const uint16_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = b0.row(src - 2 + k);
      int64_t* m[4] = {meas_row(r, 0), meas_row(r, 1), meas_row(r, 2), meas_row(r, 3)};
      direction_measure_row(W, rows, f1w, f2w, m[0], m[1], m[2], m[3]);
      for (int k = 0; k < 4; ++k) {
        m[k][-1] = m[k][0];
        m[k][W] = m[k][W - 1];
      }
    };
    std::vector<int16_t> index(static_cast<size_t>(W));
    std::vector<int64_t> pairs(static_cast<size_t>(2) * W);
    measure_lanes(-1);
    measure_lanes(0);
    for (int r = 0; r < H; ++r) {
      measure_lanes(r + 1);
      DirectionRowArgs args;
      int64_t* rowsOf[3][4];
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 4; ++k) rowsOf[j][k] = meas_row(r - 1 + j, k);
        args.measures[j] = rowsOf[j];
      }
      for (int j = 0; j < 3; ++j) args.rows[j] = b0.row(r - 1 + j);
      args.greenParity = sites.green(r, 0) ? 0 : 1;
      args.offset = regs.sw_debayer_v2_hf_offset;
      args.distScale = regs.sw_debayer_v2_dist_scale;
      args.thed0 = thed0;
      args.thed1 = thed1;
      direction_pair_row(W, args, pairs.data(), pairs.data() + W);
      direction_weight_row(W, pairs.data(), pairs.data() + W, index.data(), weight.row(r));
    }
  }
  if (!directionRows) {
    measure_row(-1);
    measure_row(0);
    for (int r = 0; r < H; ++r) {
      measure_row(r + 1);
      for (int k = 0; k < 4; ++k) smooth_row(r, k, smoothRow.data() + static_cast<size_t>(k) * W);
      for (int c = 0; c < W; ++c) {
        const int64_t s0 = smoothRow[c], s1 = smoothRow[W + c], s2 = smoothRow[2 * W + c], s3 = smoothRow[3 * W + c];
        int64_t a, d;
        dm_site_activity([&b0](int rr, int cc) { return b0.at(rr, cc); }, r, c, sites.green(r, c), &a, &d);
        const bool mask = a > (d * regs.sw_debayer_v2_dist_scale) / 8 && dm_threshold_sign(s0, s1, thed0) > 0 &&
                          dm_threshold_sign(s2, s3, thed1) < 0;
        weight.at(r, c) = kDirectionWeights[mask ? dm_direction_ratio(s0, s1) : dm_direction_ratio(s2, s3)];
      }
    }
  }
  weight.fill_border();
  PoolPlane<int16_t> ws(static_cast<size_t>(W) * H);
  for (int r = 0; r < H; ++r) {
    smooth_row_16(W, weight.row(r - 1), weight.row(r), weight.row(r + 1), 0, ws.data() + static_cast<size_t>(r) * W);
  }

  // 4. Green.
  Padded<uint16_t> green(W, H, 1);
  const int32_t go = regs.sw_debayer_v2_gain_offset;
  const int64_t cap = static_cast<int64_t>(regs.sw_debayer_v2_sharp_strength) * 1024;
  // Row loops where the offset and strength keep the gain ratio's operands
  // exact in single precision; the plain loop otherwise.
  const bool greenRows = std::llabs(int64_t{go}) <= (int64_t{1} << 16) && std::llabs(cap) <= (int64_t{1} << 23);
  for (int r = 0; greenRows && r < H; ++r) {
    GreenRowArgs args;
    for (int k = 0; k < 5; ++k) args.rows[k] = b0.row(r - 2 + k);
    args.weight = ws.data() + static_cast<size_t>(r) * W;
    args.greenParity = sites.green(r, 0) ? 0 : 1;
    args.gainOffset = go;
    args.cap = static_cast<int32_t>(cap);
    args.maxval = maxval;
    args.clip = regs.sw_debayer_v2_clip_en != 0;
    green_row(W, args, green.row(r));
  }
  if (!greenRows) {
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        const int32_t centre = b0.at(r, c);
        if (sites.green(r, c)) {
          green.at(r, c) = centre;
          continue;
        }
        const int32_t l1 = b0.at(r, c - 1), r1 = b0.at(r, c + 1), l2 = b0.at(r, c - 2), r2 = b0.at(r, c + 2);
        const int32_t u1 = b0.at(r - 1, c), d1 = b0.at(r + 1, c), u2 = b0.at(r - 2, c), d2 = b0.at(r + 2, c);
        const int32_t fh = dm_gain_ratio(1024, std::abs(l1 - r1) + int64_t{go}, std::abs(l2 - r2) + int64_t{go}, cap);
        const int32_t fv = dm_gain_ratio(1024, std::abs(u1 - d1) + int64_t{go}, std::abs(u2 - d2) + int64_t{go}, cap);
        const int64_t eh = 64 * int64_t{l1 + r1} + ((64 * int64_t{centre} - 32 * l2 - 32 * r2) * fh >> 10);
        const int64_t ev = 64 * int64_t{u1 + d1} + ((64 * int64_t{centre} - 32 * u2 - 32 * d2) * fv >> 10);
        const int64_t gmin = std::min<int64_t>({maxval, l1, r1, u1, d1});
        const int64_t gmax = std::max<int64_t>({0, l1, r1, u1, d1});
        auto kept = [&](int64_t e) {
          const int64_t g = e < 0 ? 0 : (e + 64) >> 7;
          const int64_t clipped = regs.sw_debayer_v2_clip_en != 0 ? std::max(std::min(g, gmax), gmin)
                                                                  : std::clamp<int64_t>(g, 0, maxval);
          return std::llabs(centre - clipped) + 8 <= std::llabs(centre - g) ? clipped : g;
        };
        const int64_t w = ws[static_cast<size_t>(r) * W + c];
        const int64_t g = ((4096 - w) * kept(eh) + w * kept(ev) + 2048) >> 12;
        green.at(r, c) = static_cast<uint16_t>(g);
      }
    }
  }
  green.fill_border();

  // 5. Green clean-up.
  if (regs.sw_debayer_v2_filter_g_en != 0) {
    PoolPlane<uint16_t> cleaned(static_cast<size_t>(W) * H);
    for (int r = 0; r < H; ++r) {
      green_cleanup_row(W, green.row(r - 1), green.row(r), green.row(r + 1), regs.sw_debayer_v2_offset, maxval,
                        cleaned.data() + static_cast<size_t>(r) * W);
    }
    for (int r = 0; r < H; ++r) std::copy(cleaned.data() + static_cast<size_t>(r) * W, cleaned.data() + static_cast<size_t>(r + 1) * W, green.row(r));
  }

  // 6. Logarithms.
  Padded<int16_t> logGreen(W, H, 1);
  Padded<int16_t> logDiff(W, H, 7);
  Padded<int16_t> logColour(W, H, 4);
  for (int r = 0; r < H; ++r) {
    const uint16_t* sampleRow = in + static_cast<size_t>(r) * W;
    const uint16_t* greenRow = green.row(r);
    int16_t* lgRow = logGreen.row(r);
    int16_t* diffRow = logDiff.row(r);
    int16_t* colourRow = logColour.row(r);
    for (int c = 0; c < W; ++c) {
      const uint32_t sample = sampleRow[c];
      const int32_t lg = logTable[static_cast<uint32_t>(greenRow[c]) + 1];
      lgRow[c] = static_cast<int16_t>(lg);
      diffRow[c] = static_cast<int16_t>(logTable[sample + 1] - lg);
      colourRow[c] = static_cast<int16_t>(logTable[sample + colourOffset]);
    }
  }
  logGreen.fill_border();
  logDiff.fill_border();
  logColour.fill_border();

  // 7. Texture and the site weights.
  Padded<int16_t> hf(W, H, 1);
  for (int r = 0; r < H; ++r) colour_detail_row(W, logColour.row(r - 2), logColour.row(r), logColour.row(r + 2), hf.row(r));
  hf.fill_border();
  PoolPlane<int16_t> texture(static_cast<size_t>(W) * H);
  Padded<int16_t> blueWeight(W, H, 7), redWeight(W, H, 7);
  const bool textureRows = texture_of_max_holds();
  int blueSiteRow = 0, blueSiteCol = 0, redSiteRow = 0, redSiteCol = 0;
  for (int k = 0; k < 4; ++k) {
    if (sites.site(k >> 1, k & 1) == kSiteBlue) blueSiteRow = k >> 1, blueSiteCol = k & 1;
    if (sites.site(k >> 1, k & 1) == kSiteRed) redSiteRow = k >> 1, redSiteCol = k & 1;
  }
  for (int r = 0; textureRows && r < H; ++r) {
    // A column parity of 2 matches no column.
    texture_row(W, hf.row(r - 1), hf.row(r), hf.row(r + 1), (r & 1) == blueSiteRow ? blueSiteCol : 2,
                (r & 1) == redSiteRow ? redSiteCol : 2, texture.data() + static_cast<size_t>(r) * W, blueWeight.row(r),
                redWeight.row(r));
  }
  if (!textureRows) {
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        int32_t mx = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) mx = std::max<int32_t>(mx, hf.at(r + dy, c + dx));
        }
        const double ratio = std::min(2.0 * mx / 1024.0, 0.99);
        const int32_t t = static_cast<int32_t>(1024.0 * (1.0 - ratio) + 0.5);
        texture[static_cast<size_t>(r) * W + c] = t;
        const int site = sites.site(r, c);
        blueWeight.at(r, c) = site == kSiteBlue ? t : 0;
        redWeight.at(r, c) = site == kSiteRed ? t : 0;
      }
    }
  }
  blueWeight.fill_border();
  redWeight.fill_border();

  // 8. Guide.
  Padded<int16_t> guide(W, H, 7);
  for (int r = 0; r < H; ++r) smooth_row_16(W, logGreen.row(r - 1), logGreen.row(r), logGreen.row(r + 1), 8, guide.row(r));
  guide.fill_border();

  // 9-11. Bilateral differences, blend by texture, output.
  int blueRow = 0, blueCol = 0, redRow = 0, redCol = 0;
  for (int k = 0; k < 4; ++k) {
    if (sites.site(k >> 1, k & 1) == kSiteBlue) blueRow = k >> 1, blueCol = k & 1;
    if (sites.site(k >> 1, k & 1) == kSiteRed) redRow = k >> 1, redCol = k & 1;
  }
  // Inside (every window within the image), sixteen centres of one column
  // parity at a time over phase planes: entry (i, j) of phase k is position
  // (2i + (k >> 1), 2j + (k & 1)). Columns past the image are zero.
  PowerTable powers;
  const bool lanesHold = exp_estimate_holds(rangeWeight, &powers);
  const int phaseRows = (H + 1) / 2;
  const ptrdiff_t phaseStride = (W + 1) / 2 + 48;
  const size_t phaseSize = static_cast<size_t>(phaseRows) * phaseStride;
  PoolPlane<int32_t> guidePhase(4 * phaseSize), diffPhase(4 * phaseSize);
  PoolPlane<float> weightPhase(4 * phaseSize);
  for (int i = 0; i < phaseRows; ++i) {
    for (int k = 0; k < 4; ++k) {
      const int r = 2 * i + (k >> 1), q = k & 1;
      const int count = r < H ? (W - q + 1) / 2 : 0;  // an odd height leaves the last row of odd phases empty
      const size_t at = static_cast<size_t>(k) * phaseSize + static_cast<size_t>(i) * phaseStride;
      const int rr = std::min(r, H - 1);
      phase_row(guide.row(rr), q, count, static_cast<int>(phaseStride), guidePhase.data() + at);
      // The values and site weights are read at red and blue sites only.
      if (sites.site(k >> 1, q) != kSiteGreen) {
        phase_row(logDiff.row(rr), q, count, static_cast<int>(phaseStride), diffPhase.data() + at);
        phase_row_float(texture.data() + static_cast<size_t>(rr) * W, q, count, static_cast<int>(phaseStride),
                        weightPhase.data() + at);
      }
    }
  }
  const size_t laneRow = static_cast<size_t>(phaseStride);
  std::vector<int32_t> wsum(2 * laneRow), sum(2 * laneRow), unsure(2 * laneRow);
  std::vector<int16_t> quotient(laneRow), centreDiff(laneRow);
  // The inside quotients of a row per colour, radius (7, 1) and column parity.
  std::vector<int16_t> insideQuotients(static_cast<size_t>(8) * laneRow);
  auto inside_quotients = [&](int colour, int radius, int q) {
    return insideQuotients.data() + static_cast<size_t>((colour * 2 + (radius == 7 ? 0 : 1)) * 2 + q) * laneRow;
  };
  std::vector<int16_t> bilateralRows(static_cast<size_t>(4) * W);
  std::vector<int32_t> outIndex(static_cast<size_t>(3) * W);
  int16_t* db1Row = bilateralRows.data();
  int16_t* db7Row = db1Row + W;
  int16_t* dr1Row = db7Row + W;
  int16_t* dr7Row = dr1Row + W;
  const bool insideRowsExist = H >= 15 && W >= 15;
  // Border centres sixteen at a time as well, where a row holds sixteen.
  const bool borderLanes = lanesHold && W >= kLanes;
  auto border_block = [&](int r, int c0, int from, int to) {
    for (int colour = 0; colour < 2; ++colour) {
      const Padded<int16_t>& weights = colour == 0 ? blueWeight : redWeight;
      const int16_t* guideRows[15];
      const int16_t* valueRows[15];
      const int16_t* weightRows[15];
      int live[15];
      int rowCount = 0;
      for (int i = 0; i < 15; ++i) {
        guideRows[i] = guide.row(r - 7 + i) + c0 - 7;
        valueRows[i] = logDiff.row(r - 7 + i) + c0 - 7;
        weightRows[i] = weights.row(r - 7 + i) + c0 - 7;
        // The 30 site weights the sixteen windows read from this row.
        const int16_t* w = weightRows[i];
        if (std::any_of(w, w + kLanes + 14, [](int16_t o) { return o != 0; })) live[rowCount++] = i;
      }
      const SiteSumRows wide{wsum.data(), sum.data(), unsure.data()};
      const SiteSumRows narrow{wsum.data() + laneRow, sum.data() + laneRow, unsure.data() + laneRow};
      bilateral_window_sums(guide.row(r) + c0, guideRows, valueRows, weightRows, live, rowCount, powers, wide,
                            narrow);
      for (int radius : {7, 1}) {
        const SiteSumRows& sums = radius == 7 ? wide : narrow;
        int16_t* outRow = colour == 0 ? (radius == 1 ? db1Row : db7Row) : (radius == 1 ? dr1Row : dr7Row);
        bilateral_quotient_row(kLanes, sums.wsum, sums.sum, logDiff.row(r) + c0, 1, quotient.data());
        for (int c = from; c < to; ++c) {
          outRow[c] = sums.unsure[c - c0] == 0 ? quotient[static_cast<size_t>(c - c0)]
                                               : joint_bilateral(logDiff, guide, weights, rangeWeight, r, c, radius);
        }
      }
    }
  };
  for (int r = 0; r < H; ++r) {
    const bool insideRow = insideRowsExist && r >= 7 && r + 7 < H;
    if (borderLanes && !insideRow) {
      for (int c0 = 0; c0 < W; c0 += kLanes) {
        const int start = std::min(c0, W - kLanes);
        border_block(r, start, c0, std::min(c0 + kLanes, W));
      }
    } else if (borderLanes) {
      border_block(r, 0, 0, 7);
      border_block(r, W - kLanes, W - 7, W);
    } else {
      for (int c = 0; c < W; ++c) {
        const bool inside = insideRow && c >= 7 && c + 7 < W;
        if (inside && lanesHold) continue;  // the site lanes below
        if (inside) {
          db1Row[c] = joint_bilateral_sites(logDiff, guide, blueWeight, rangeWeight, r, c, 1, blueRow, blueCol);
          db7Row[c] = joint_bilateral_sites(logDiff, guide, blueWeight, rangeWeight, r, c, 7, blueRow, blueCol);
          dr1Row[c] = joint_bilateral_sites(logDiff, guide, redWeight, rangeWeight, r, c, 1, redRow, redCol);
          dr7Row[c] = joint_bilateral_sites(logDiff, guide, redWeight, rangeWeight, r, c, 7, redRow, redCol);
        } else {
          db1Row[c] = joint_bilateral(logDiff, guide, blueWeight, rangeWeight, r, c, 1);
          db7Row[c] = joint_bilateral(logDiff, guide, blueWeight, rangeWeight, r, c, 7);
          dr1Row[c] = joint_bilateral(logDiff, guide, redWeight, rangeWeight, r, c, 1);
          dr7Row[c] = joint_bilateral(logDiff, guide, redWeight, rangeWeight, r, c, 7);
        }
      }
    }
    if (insideRow && lanesHold) {
      for (int q = 0; q < 2; ++q) {
        const int m0 = (8 - q) / 2, m1 = (W - 8 - q) / 2 + 1;
        const int count = m1 - m0;
        if (count <= 0) continue;
        const int centrePhase = ((r & 1) << 1) | q;
        const int32_t* centreGuide = guidePhase.data() + centrePhase * phaseSize + static_cast<size_t>(r >> 1) * phaseStride + m0;
        const int16_t* diffRow = logDiff.row(r);
        every_other_of(diffRow + 2 * m0 + q, count, centreDiff.data());
        for (int colour = 0; colour < 2; ++colour) {
          const bool blue = colour == 0;
          const int rowParity = blue ? blueRow : redRow, colParity = blue ? blueCol : redCol;
          const int sitePhase = (rowParity << 1) | colParity;
          // The radius-7 window's site rows and columns; the radius-1 window's
          // are the ones from index 3 on (1 or 2 of them).
          const int firstRow = r - 7 + (((r - 7) & 1) != rowParity ? 1 : 0);
          const int lastRow = r + 7 - (((r + 7) & 1) != rowParity ? 1 : 0);
          const int rows = (lastRow - firstRow) / 2 + 1;
          const int firstDx = -7 + (((q - 7) & 1) != colParity ? 1 : 0);
          const int lastDx = 7 - (((q + 7) & 1) != colParity ? 1 : 0);
          const int cols = (lastDx - firstDx) / 2 + 1;
          const int firstCol = (q + firstDx - colParity) >> 1;
          const int32_t* guideRows[8];
          const int32_t* valueRows[8];
          const float* weightRows[8];
          for (int i = 0; i < rows; ++i) {
            const size_t at = sitePhase * phaseSize + static_cast<size_t>((firstRow + 2 * i) >> 1) * phaseStride + m0;
            guideRows[i] = guidePhase.data() + at;
            valueRows[i] = diffPhase.data() + at;
            weightRows[i] = weightPhase.data() + at;
          }
          // A centre the lanes left unsure, from the table (the plain filter
          // over the same sites): window rows [i0, i0 + ni), columns [a0, a0 + na).
          auto exact_site_sum = [&](int k, int i0, int ni, int a0, int na) {
            const int32_t g0 = centreGuide[k];
            int64_t n = 0, sumOfValues = 0;
            for (int i = i0; i < i0 + ni; ++i) {
              for (int a = a0; a < a0 + na; ++a) {
                const ptrdiff_t j = k + firstCol + a;
                const int32_t t = std::abs(guideRows[i][j] - g0);
                const float e = t < kRangeEntries ? rangeWeight[static_cast<size_t>(t)] : 0.0f;
                const int32_t w = static_cast<int32_t>(e * weightRows[i][j]);
                n += w;
                sumOfValues += static_cast<int64_t>(w) * valueRows[i][j];
              }
            }
            if (n == 0) return centreDiff[static_cast<size_t>(k)];
            const int64_t quotientOf = std::llabs(sumOfValues) / n;
            return static_cast<int16_t>(sumOfValues <= 0 ? -quotientOf : quotientOf);
          };
          const SiteSumRows wide{wsum.data(), sum.data(), unsure.data()};
          const SiteSumRows narrow{wsum.data() + laneRow, sum.data() + laneRow, unsure.data() + laneRow};
          bilateral_site_sums(count, centreGuide, guideRows, valueRows, weightRows, rows, firstCol, cols, powers, wide,
                              narrow);
          for (int radius : {7, 1}) {
            const SiteSumRows& sums = radius == 7 ? wide : narrow;
            int16_t* quotients = inside_quotients(colour, radius, q);
            dm_site_quotient_row(count, sums.wsum, sums.sum, centreDiff.data(), quotients);
            // Unsure centres are rare: runs of sixteen without one are passed
            // over whole (the sums are written up to count rounded to 32).
            for (int k0 = 0; k0 < count; k0 += kLanes) {
              int32_t anyUnsure = 0;
              for (int l = 0; l < kLanes; ++l) anyUnsure |= sums.unsure[k0 + l];
              if (anyUnsure == 0) continue;
              for (int k = k0; k < std::min(k0 + kLanes, count); ++k) {
                if (sums.unsure[k] == 0) continue;
                quotients[k] = exact_site_sum(k, radius == 7 ? 0 : 3, radius == 7 ? rows : rows - 6,
                                              radius == 7 ? 0 : 3, radius == 7 ? cols : cols - 6);
              }
            }
          }
        }
      }
      // Into the rows: odd columns from 7 on, even ones from 8 on.
      const int oddCount = std::max((W - 9) / 2 + 1 - 3, 0), evenCount = std::max((W - 8) / 2 + 1 - 4, 0);
      const int pairs = std::min(oddCount, evenCount);
      for (int colour = 0; colour < 2; ++colour) {
        for (int radius : {7, 1}) {
          int16_t* outRow = colour == 0 ? (radius == 1 ? db1Row : db7Row) : (radius == 1 ? dr1Row : dr7Row);
          const int16_t* odd = inside_quotients(colour, radius, 1);
          const int16_t* even = inside_quotients(colour, radius, 0);
          interleave_row(odd, even, pairs, outRow + 7);
          if (oddCount > pairs) outRow[7 + 2 * pairs] = odd[pairs];
          if (evenCount > pairs) outRow[8 + 2 * pairs] = even[pairs];
        }
      }
    }
    output_index_row(W, logGreen.row(r), texture.data() + static_cast<size_t>(r) * W, db1Row, db7Row, dr1Row, dr7Row,
                     outIndex.data(), outIndex.data() + W, outIndex.data() + 2 * W);
    uint16_t* px = out + 3 * static_cast<size_t>(r) * W;
    for (int c = 0; c < W; ++c, px += 3) {
      px[0] = expTable[static_cast<size_t>(outIndex[static_cast<size_t>(c)])];
      px[1] = expTable[static_cast<size_t>(outIndex[static_cast<size_t>(W + c)])];
      px[2] = expTable[static_cast<size_t>(outIndex[static_cast<size_t>(2 * W + c)])];
    }
  }
}

}  // namespace pipesim
