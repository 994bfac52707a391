#include "pipesim/nr/sharpen/sharpen_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/nr/curve_interp.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

inline int16_t s16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// s / 2^k rounded half away from zero, for row loops.
inline int64_t round_shift64(int64_t s, int k) {
  const int64_t half = int64_t{1} << (k - 1);
  return s > 0 ? (s + half) >> k : -((-s + half) >> k);
}

// The range weight of a scaled difference u (before the cap at 79).
inline int32_t range_weight(int32_t u, const int16_t* r) {
  if (u >= 80) u = 79;
  int32_t v = u >> 3;
  if (v < 0) v = 0;
  if (v > 9) v = 9;
  return s16((8 * r[v] - (u & 7) * (r[v] - r[v + 1])) >> 3);
}

struct Tap {
  ptrdiff_t valueOffset, guideOffset;
  int32_t weight;
};

std::vector<Tap> masked_taps(const SharpBilateralArgs& a) {
  std::vector<Tap> taps;
  const int side = 2 * a.colRadius + 1;
  for (int y = -a.rowRadius; y <= a.rowRadius; ++y) {
    for (int x = -a.colRadius; x <= a.colRadius; ++x) {
      const int k = (y + a.rowRadius) * side + x + a.colRadius;
      if (a.mask[k] != 0) taps.push_back({y * a.valuesStride + x, y * a.guideStride + x, a.kernel[k]});
    }
  }
  return taps;
}

// A tap's weight table: u from 0 to 79 at 0..79, a negative u by its low
// three bits at 80..87 (the positions after the last sixteen read it).
constexpr int kTableEntries = 88;

}  // namespace

PIPESIM_ROW_LOOP
void bilateral_quotient_row(int n, const int32_t* __restrict wsum, const int32_t* __restrict sum,
                            const int16_t* __restrict centre, int32_t fine, int16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    const int32_t c = centre[j];
    int32_t s = sum[j];
    const int32_t w0 = wsum[j];
    const int32_t zero = w0 == 0;
    s = (zero & fine) ? c : s;
    s = s < -2147483647 ? -2147483647 : s;
    const int32_t w = w0 + zero;
    const int32_t magnitude = s < 0 ? -s : s;
    const int32_t q = static_cast<int32_t>(static_cast<double>(magnitude) / static_cast<double>(w));
    out[j] = static_cast<int16_t>(s <= 0 ? -q : q);
  }
}

namespace {

// Both variants: spatial scale 64 (rounding 32, shift 6) or 4 (2, 2); the fine
// one keeps the centre value when no weight is left.
// Sixteen positions at a time in GCC vector types: the range weight comes from
// the R table through a lane permutation instead of a table read per lane.
using Lanes = int32_t __attribute__((vector_size(64)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
constexpr int kLanes = 16;

// The sums of taps [0, count) over a row, sixteen positions at a time (the last
// n % 16 are left to the caller); per tap its spatial weight, and the rounding
// and shift of the variant.
PIPESIM_INT_ROW_LOOP
void bilateral_lanes(int n, const int16_t* __restrict guide, const int16_t* __restrict values,
                     const int16_t* __restrict sigma, const ptrdiff_t* guideOffsets, const ptrdiff_t* valueOffsets,
                     const int32_t* weights, int count, const int16_t* range, int shift, int round, int spatialShift,
                     int32_t* __restrict wsum, int32_t* __restrict sum) {
  Lanes r = {}, rNext = {};
  for (int k = 0; k < 11; ++k) r[k] = range[k];
  for (int k = 0; k < 10; ++k) rNext[k] = range[k + 1];
  for (int j = 0; j + kLanes <= n; j += kLanes) {
    Lanes16 raw;
    std::memcpy(&raw, guide + j, sizeof raw);
    const Lanes c = __builtin_convertvector(raw, Lanes);
    std::memcpy(&raw, sigma + j, sizeof raw);
    const Lanes h = __builtin_convertvector(raw, Lanes);
    Lanes ws = {}, s = {};
    for (int k = 0; k < count; ++k) {
      std::memcpy(&raw, guide + guideOffsets[k] + j, sizeof raw);
      const Lanes g = __builtin_convertvector(raw, Lanes);
      std::memcpy(&raw, values + valueOffsets[k] + j, sizeof raw);
      const Lanes v = __builtin_convertvector(raw, Lanes);
      Lanes d = g - c;
      d = d < 0 ? -d : d;
      d = __builtin_convertvector(__builtin_convertvector(d, Lanes16), Lanes);  // as a 16-bit number
      const Lanes u = (d * h) >> shift;
      // Negative u reads the first segment at (u & 7) - 8, the others stop at 79.
      const Lanes capped = u < 0 ? (u & 7) - 8 : (u > 79 ? 79 : u);
      Lanes seg = capped >> 3;
      seg = seg < 0 ? 0 : seg;
      const Lanes at = permute_lanes(r, seg), next = permute_lanes(rNext, seg);
      const Lanes rw =
          __builtin_convertvector(__builtin_convertvector((8 * at - (capped & 7) * (at - next)) >> 3, Lanes16), Lanes);
      const Lanes w =
          __builtin_convertvector(__builtin_convertvector((rw * weights[k] + round) >> spatialShift, Lanes16), Lanes);
      ws += w;
      s += v * w;
    }
    std::memcpy(wsum + j, &ws, sizeof ws);
    std::memcpy(sum + j, &s, sizeof s);
  }
}

// Both variants: spatial scale 64 (rounding 32, shift 6) or 4 (2, 2); the fine
// one keeps the centre value when no weight is left.
template <bool kFine>
void bilateral(const SharpBilateralArgs& a) {
  const std::vector<Tap> taps = masked_taps(a);
  const size_t n = taps.size();
  const int shift = sharp_shift(a.shift);
  constexpr int kRound = kFine ? 2 : 32, kShift = kFine ? 2 : 6;
  // Combined weight per tap for every capped u >= 0, then for u < 0 by u & 7,
  // for the positions after the last sixteen.
  std::vector<int32_t> combined(n * kTableEntries, 0);
  std::vector<ptrdiff_t> guideOffsets(n), valueOffsets(n);
  std::vector<int32_t> weights(n);
  for (size_t k = 0; k < n; ++k) {
    for (int u = 0; u < 80; ++u) combined[k * kTableEntries + u] = s16((range_weight(u, a.range) * taps[k].weight + kRound) >> kShift);
    for (int low = 0; low < 8; ++low) {
      combined[k * kTableEntries + 80 + low] = s16((range_weight(low - 8, a.range) * taps[k].weight + kRound) >> kShift);
    }
    guideOffsets[k] = taps[k].guideOffset, valueOffsets[k] = taps[k].valueOffset, weights[k] = taps[k].weight;
  }
  if (a.cols <= 0) return;
  const int body = a.cols - a.cols % kLanes;
  for_row_bands(a.rows, a.cols, 1, [&](int first, int end) {
    std::vector<int32_t> wsum(static_cast<size_t>(a.cols)), sum(static_cast<size_t>(a.cols));
    for (int i = first; i < end; ++i) {
      const int16_t* vRow = a.values + i * a.valuesStride;
      const int16_t* gRow = a.guide + i * a.guideStride;
      const int16_t* hRow = a.sigma + i * a.sigmaStride;
      int16_t* oRow = a.out + i * a.outStride;
      bilateral_lanes(a.cols, gRow, vRow, hRow, guideOffsets.data(), valueOffsets.data(), weights.data(),
                      static_cast<int>(n), a.range, shift, kRound, kShift, wsum.data(), sum.data());
      for (int j = body; j < a.cols; ++j) {
        int32_t ws = 0, sm = 0;
        for (size_t k = 0; k < n; ++k) {
          int32_t d = gRow[j + taps[k].guideOffset] - gRow[j];
          d = static_cast<int16_t>(d < 0 ? -d : d);
          const int32_t u = (d * hRow[j]) >> shift;
          const int32_t w = combined[k * kTableEntries + (u < 0 ? 80 + (u & 7) : (u > 79 ? 79 : u))];
          ws += w;
          sm += vRow[j + taps[k].valueOffset] * w;
        }
        wsum[j] = ws, sum[j] = sm;
      }
      bilateral_quotient_row(a.cols, wsum.data(), sum.data(), vRow, kFine ? 1 : 0, oRow);
    }
  });
}

// One tap of the clamped low-pass over a row: samples below lo become lo, the
// others at most hi.
PIPESIM_INT_ROW_LOOP
void clamped_tap_row(int n, const int16_t* __restrict src, const int32_t* __restrict lo, const int32_t* __restrict hi,
                     int32_t k, int32_t* __restrict sum) {
  for (int j = 0; j < n; ++j) {
    const int32_t x = src[j];
    sum[j] += (x < lo[j] ? lo[j] : (x < hi[j] ? x : hi[j])) * k;
  }
}

PIPESIM_INT_ROW_LOOP
void tap_row(int n, const int16_t* __restrict src, int32_t k, int32_t* __restrict sum) {
  for (int j = 0; j < n; ++j) sum[j] += src[j] * k;
}

// The clamped low-pass of every position of row i into sum: the window of
// (i, j) is centred on window + i * stride + j.
void clamped_lowpass_row(const int16_t* window, ptrdiff_t stride, int i, int cols, const int16_t* kernel, int radius,
                         const int32_t* lo, const int32_t* hi, int32_t* sum) {
  const int side = 2 * radius + 1;
  std::fill(sum, sum + cols, 0);
  for (int a = -radius; a <= radius; ++a) {
    const int16_t* row = window + (i + a) * stride;
    for (int b = -radius; b <= radius; ++b) {
      const int32_t k = kernel[(a + radius) * side + b + radius];
      if (k != 0) clamped_tap_row(cols, row + b, lo, hi, k, sum);
    }
  }
}

// The clamped low-pass of row i with its bounds from the centre samples: lo at
// lratio / 256 of the sample, hi at hratio / 256 of it and at most top; the
// high-frequency detail keeps the bounds in 16 bits (Wrap16).
template <bool Wrap16>
void bounded_lowpass_row(const int16_t* window, ptrdiff_t stride, int i, int cols, const int16_t* kernel, int radius,
                         int32_t lratio, int32_t hratio, int32_t top, int32_t* lo, int32_t* hi, int32_t* sum) {
  const int16_t* l = window + i * stride;
  for (int j = 0; j < cols; ++j) {
    const int32_t c0 = l[j];
    const int32_t low = (lratio * c0) >> 8, high = std::min(top, (hratio * c0) >> 8);
    lo[j] = Wrap16 ? s16(low) : low;
    hi[j] = Wrap16 ? s16(high) : high;
  }
  clamped_lowpass_row(window, stride, i, cols, kernel, radius, lo, hi, sum);
}

// Luma map values of a row from the table; returns non-zero when a luma lies
// outside the table (those positions are then left to the caller).
PIPESIM_INT_ROW_LOOP
int map_row(int n, const int16_t* __restrict luma, const int32_t* __restrict table, int32_t fullScale,
            int16_t* __restrict out) {
  int32_t outside = 0;
  for (int j = 0; j < n; ++j) {
    const int32_t l = luma[j];
    outside |= (l < 0) | (l > fullScale);
    const int32_t index = std::min(std::max(l, 0), fullScale);
    out[j] = static_cast<int16_t>(table[index]);
  }
  return outside;
}

// The high band: the prefiltered luma at 1/32 less the clamped low-pass,
// times the ratio, inside +-clip.
PIPESIM_INT_ROW_LOOP
void hf_clip_row(int n, const int32_t* __restrict sum, const int16_t* __restrict prefiltered,
                 const int16_t* __restrict clip, int64_t ratio, int16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    const int64_t e = ratio * (32 * prefiltered[j] - round_shift64(sum[j], 2));
    const int64_t c = s16(128 * clip[j]);
    int64_t v = e < c ? e : c;
    v = v > -c ? v : -c;
    out[j] = s16(v);
  }
}

// The low-pass (sum / 4, rounded half away from zero) and the detail.
PIPESIM_INT_ROW_LOOP
void split_row(int n, const int32_t* __restrict sum, const int16_t* __restrict prefiltered, int16_t* __restrict detail,
               int16_t* __restrict low) {
  for (int j = 0; j < n; ++j) {
    const int16_t o = s16(round_shift64(sum[j], 2));
    detail[j] = s16(32 * prefiltered[j] - o);
    low[j] = o;
  }
}

}  // namespace

void sharp_range_table(int16_t r[11]) {
  for (int k = 0; k < 11; ++k) {
    const double q = k / 4.0;
    r[k] = static_cast<int16_t>(round_half_away(256.0 * std::exp(-q * q)));
  }
}

void sharp_strength_curve(int scale, int16_t t[17]) {
  for (int k = 0; k < 17; ++k) {
    const double a = 1.0 - k / 16.0;
    const double b = 1.0 - a * a * a * a;
    t[k] = static_cast<int16_t>(round_half_away(scale * (b * b * b * b)));
  }
}

int sharp_shift(int32_t shift) { return std::clamp(shift, 0, 31); }

void pad_replicate(int16_t* plane, ptrdiff_t stride, int paddedRows, int padCols, int padRows) {
  const size_t rowBytes = static_cast<size_t>(stride) * sizeof(int16_t);
  for (int r = 0; r < padRows; ++r) std::memcpy(plane + r * stride, plane + padRows * stride, rowBytes);
  for (int r = paddedRows - padRows; r < paddedRows; ++r) {
    std::memcpy(plane + r * stride, plane + (paddedRows - padRows - 1) * stride, rowBytes);
  }
  for (int r = 0; r < paddedRows; ++r) {
    int16_t* row = plane + r * stride;
    for (int c = 0; c < padCols; ++c) row[c] = row[padCols];
    for (ptrdiff_t c = stride - padCols; c < stride; ++c) row[c] = row[stride - padCols - 1];
  }
}

SharpLumaMap::SharpLumaMap(const int16_t points[8], const int32_t values[8], int fullScale)
    : fullScale_(fullScale),
      table_(static_cast<int32_t*>(checked_calloc(static_cast<size_t>(fullScale) + 1, sizeof(int32_t)))) {
  std::copy(points, points + 8, points_);
  std::copy(values, values + 8, values_);
  for (int x = 0; x <= fullScale; ++x) table_[x] = slow(static_cast<int16_t>(x));
}

SharpLumaMap::~SharpLumaMap() { std::free(table_); }

int16_t SharpLumaMap::slow(int16_t luma) const { return s16(curve_interp_fixed(luma, points_, values_, 8, 0)); }

void SharpLumaMap::fill(const int16_t* luma, ptrdiff_t lumaStride, int16_t* out, ptrdiff_t outStride, int rows,
                        int cols) const {
  for_row_bands(rows, cols, 1, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const int16_t* l = luma + i * lumaStride;
      int16_t* o = out + i * outStride;
      if (map_row(cols, l, table_, fullScale_, o) == 0) continue;
      for (int j = 0; j < cols; ++j) o[j] = (*this)(l[j]);  // a row with lumas outside the table
    }
  });
}

void sharp_bilateral(const SharpBilateralArgs& a) { bilateral<false>(a); }

void sharp_bilateral_fine(const SharpBilateralArgs& a) { bilateral<true>(a); }

void sharp_mf_detail(const int16_t* window, const int16_t* centre, int16_t* out, ptrdiff_t lumaStride,
                     ptrdiff_t mapStride, int rows, int cols, const int16_t* kernel, int radius, int32_t lratio,
                     int32_t hratio, int32_t ratio, const int16_t* posClip, const int16_t* negClip, int depth) {
  if (cols <= 0) return;
  const int32_t top = (1 << depth) - 1;
  const int32_t fullScale = 1 << (depth + 7);
  for_row_bands(rows, cols, 1, [&](int first, int end) {
    std::vector<int32_t> lo(static_cast<size_t>(cols)), hi(lo.size()), sum(lo.size());
    for (int i = first; i < end; ++i) {
      bounded_lowpass_row<false>(window, lumaStride, i, cols, kernel, radius, lratio, hratio, top, lo.data(),
                                 hi.data(), sum.data());
      for (int j = 0; j < cols; ++j) {
        const int32_t m = sum[j];
        const int32_t g = centre[i * lumaStride + j];
        const int32_t head = fullScale - 128 * g;
        const int64_t k = static_cast<int64_t>(ratio) * (32 * g - sharp_round_shift(m, 2));
        const float product = 8.0f * static_cast<float>(negClip[i * mapStride + j]) * static_cast<float>(g);
        const int64_t lower = static_cast<int64_t>(round_half_away(product));
        const int64_t upper = std::min<int64_t>({k, head, 128 * static_cast<int64_t>(posClip[i * mapStride + j])});
        out[i * mapStride + j] = s16(std::max(upper, lower));
      }
    }
  });
}

void sharp_hf_detail(const int16_t* window, const int16_t* prefiltered, int16_t* out, ptrdiff_t lumaStride,
                     ptrdiff_t mapStride, int rows, int cols, const int16_t* kernel, int radius, int32_t lratio,
                     int32_t hratio, int32_t ratio, const int16_t* clip, int depth) {
  if (cols <= 0) return;
  const int32_t top = (1 << depth) - 1;
  for_row_bands(rows, cols, 1, [&](int first, int end) {
    std::vector<int32_t> lo(static_cast<size_t>(cols)), hi(lo.size()), sum(lo.size());
    for (int i = first; i < end; ++i) {
      bounded_lowpass_row<true>(window, lumaStride, i, cols, kernel, radius, lratio, hratio, top, lo.data(),
                                hi.data(), sum.data());
      hf_clip_row(cols, sum.data(), prefiltered + i * lumaStride, clip + i * mapStride, ratio, out + i * mapStride);
    }
  });
}

void sharp_split(const int16_t* luma, const int16_t* prefiltered, int16_t* detail, int16_t* low, ptrdiff_t lumaStride,
                 ptrdiff_t prefilteredStride, ptrdiff_t outStride, int rows, int cols, const int16_t* kernel,
                 int radius) {
  if (cols <= 0) return;
  const int side = 2 * radius + 1;
  for_row_bands(rows, cols, 1, [&](int first, int end) {
    std::vector<int32_t> sum(static_cast<size_t>(cols));
    for (int i = first; i < end; ++i) {
      std::fill(sum.begin(), sum.end(), 0);
      for (int a = -radius; a <= radius; ++a) {
        const int16_t* row = luma + (i + a) * lumaStride;
        for (int b = -radius; b <= radius; ++b) tap_row(cols, row + b, kernel[(a + radius) * side + b + radius], sum.data());
      }
      split_row(cols, sum.data(), prefiltered + i * prefilteredStride, detail + i * outStride, low + i * outStride);
    }
  });
}

void sharp_kernel_3x3(const int32_t fields[3], int16_t kernel[9]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int far = (r != 1) + (c != 1);
      kernel[r * 3 + c] = s16(fields[far]);  // 0 centre, 1 edge, 2 corner
    }
  }
}

void sharp_kernel_5x5(const int32_t fields[6], int16_t kernel[25]) {
  // Field index of the quadrant position (a, b), a <= b.
  const int index[3][3] = {{5, 4, 3}, {-1, 2, 1}, {-1, -1, 0}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      const int rr = std::min(r, 4 - r), cc = std::min(c, 4 - c);
      kernel[r * 5 + c] = s16(fields[index[std::min(rr, cc)][std::max(rr, cc)]]);
    }
  }
}

}  // namespace pipesim
