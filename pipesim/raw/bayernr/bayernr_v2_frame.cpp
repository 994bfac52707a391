// BAYER_NR V2: the frame flow, the bilateral spatial filter and the temporal
// filter with its gain plane.
//
// Work images of a frame (padded current and reference images, guide) come from
// the work area beyond its five planes, or from one allocation when they do not
// fit there. The temporal filter runs row by row: the two bands of a row are
// formed where they are used, the sigma and reference planes are rewritten row
// by row (no later row reads what an earlier one rewrote), and the result goes
// straight to the output.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

constexpr int kBorder = 4;

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Noise curve over 16 knots: first knot above x, linear in 32 bits between.
int32_t noise_curve(const int32_t* point, const int32_t* sigma, int32_t x) {
  int k = 0;
  while (k < 16 && !(x < point[k])) ++k;
  if (k == 0) return sigma[0];
  if (k == 16) return sigma[15];
  const int64_t num = (int64_t{sigma[k]} - sigma[k - 1]) * (int64_t{x} - point[k - 1]);
  const int64_t den = int64_t{point[k]} - point[k - 1];
  return wrap32(sigma[k - 1] + num / den);
}

// A function of a log value, tabulated over the values a frame holds.
class DenseCurve {
 public:
  template <class Fn>
  void build(int32_t lo, int32_t hi, Fn fn) {
    lo_ = lo;
    const int64_t span = int64_t{hi} - lo + 1;
    table_.clear();
    if (span <= 0 || span > (1 << 20)) return;  // out of range: computed per value
    table_.resize(static_cast<size_t>(span));
    for (int64_t i = 0; i < span; ++i) table_[static_cast<size_t>(i)] = fn(static_cast<int32_t>(lo + i));
  }
  bool has(int32_t x) const { return !table_.empty() && x >= lo_ && int64_t{x} - lo_ < static_cast<int64_t>(table_.size()); }
  int32_t operator[](int32_t x) const { return table_[static_cast<size_t>(int64_t{x} - lo_)]; }

 private:
  int32_t lo_ = 0;
  std::vector<int32_t> table_;
};

// Value of a curve whose knots are 0, then powers of two from 1, then one last
// knot: the segment follows from the bit length of x.
int32_t pow2_curve(const CurveTable& c, int64_t x, bool wideProducts) {
  if (x < 0 || c.count < 2) return curve_lookup(c, x, wideProducts);
  int k = bit_length64(static_cast<uint64_t>(x)) + 1;  // first knot above x, when a power of two
  if (k >= c.count - 1) {
    k = c.count - 1;
    if (!(x < c.knots[k])) return c.values[k];
  }
  const int64_t x0 = c.knots[k - 1], y0 = c.values[k - 1];
  const int64_t dx = int64_t{c.knots[k]} - x0, dy = int64_t{c.values[k]} - y0;
  if (wideProducts) {
    const int64_t num = (x - x0) * dy;
    // A non-negative quotient by a power of two is the shift.
    if (num >= 0 && (dx & (dx - 1)) == 0) return static_cast<int32_t>(y0 + (num >> (bit_length64(static_cast<uint64_t>(dx)) - 1)));
    return static_cast<int32_t>(y0 + num / dx);
  }
  return static_cast<int32_t>(y0 + wrap32((x - x0) * dy) / dx);
}

void pad_replicate(int32_t* plane, int stride, int width, int height) {
  const size_t s = static_cast<size_t>(stride);
  for (int r = kBorder; r < kBorder + height; ++r) {
    int32_t* row = plane + r * s;
    std::fill(row, row + kBorder, row[kBorder]);
    std::fill(row + kBorder + width, row + 2 * kBorder + width, row[kBorder + width - 1]);
  }
  for (int r = 0; r < kBorder; ++r) std::memcpy(plane + r * s, plane + kBorder * s, s * sizeof(int32_t));
  for (int r = kBorder + height; r < 2 * kBorder + height; ++r) {
    std::memcpy(plane + r * s, plane + (kBorder + height - 1) * s, s * sizeof(int32_t));
  }
}

struct Tap {
  ptrdiff_t at;    // offset in a padded image
  int64_t weight;  // spatial weight
};

// Spatial filter; reads X (and the guide Y) with stride S, writes output row i
// through emit(i, row of W values) once no later row reads X row i any more.
template <class Emit>
void bilateral(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p, const int32_t* X,
               const int32_t* Y, int stride, int width, int height, int pattern, int bitDepth, bool wide,
               const uint16_t* weights, Emit emit) {
  const BayerNrLogTables& log = s.log;
  const int32_t Lmax = bayernr_lin2log(log, static_cast<int32_t>(sample_max(bitDepth)));
  const int n = std::min(p.framenum_hdr, 3);
  const size_t S = static_cast<size_t>(stride);
  std::vector<Tap> taps[2];  // 0 green, 1 red and blue
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int i = (dy + 4) * 9 + dx + 4;
      const Tap t{static_cast<ptrdiff_t>(dy) * stride + dx, c.spatial_weight[i]};
      if (c.green_mask[i]) taps[0].push_back(t);
      if (c.rb_mask[i]) taps[1].push_back(t);
    }
  }
  const int64_t K = static_cast<int64_t>(c.range_scale * 1.414 * 1024.0) >> 1;

  // Range weights for t = 0 .. the last knot, from the table's own interpolation.
  const CurveTable& rw = c.range_weight_table;
  // Range weight of every t from 0 to the cut (0 beyond the cut).
  const int32_t cut = c.range_weight_cut;
  const int32_t denseLast = std::clamp(cut, -1, 1 << 20);
  std::vector<int32_t> dense(static_cast<size_t>(denseLast + 1));
  for (int32_t t = 0; t <= denseLast; ++t) dense[static_cast<size_t>(t)] = curve_lookup(rw, t, false);
  auto range_weight = [&](int32_t t) -> int64_t {
    if (static_cast<uint32_t>(t) <= static_cast<uint32_t>(denseLast)) return dense[static_cast<size_t>(t)];
    if (t > cut) return 0;
    return curve_lookup(rw, t, false);
  };

  // Noise curve value y of a log value, and (for the single variant) the range
  // factor q and shift m that follow from it.
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int i = 0; i < height; ++i) {
    const int32_t* row = X + (i + kBorder) * S + kBorder;
    for (int j = 0; j < width; ++j) {
      lo = std::min(lo, row[j]);
      hi = std::max(hi, row[j]);
    }
  }
  auto curve_y = [&](int32_t v) { return noise_curve(c.sigma_luma_point, c.sigma_value, v); };
  struct Range {
    int64_t sigma;
    int32_t q, m;
  };
  auto range_of = [&](int64_t sigma) {
    sigma = std::clamp<int64_t>(sigma, 1, 4194303);
    const int m = bit_length64(static_cast<uint64_t>(sigma));
    const int64_t sn = m > 10 ? sigma >> (m - 10) : sigma << (10 - m);
    return Range{sigma, static_cast<int32_t>(K / sn), m};
  };
  DenseCurve ycurve;
  ycurve.build(lo, hi, curve_y);
  auto y_of = [&](int32_t v) { return ycurve.has(v) ? ycurve[v] : curve_y(v); };
  // Single variant: sigma, q and m follow from the value alone.
  std::vector<Range> ranges;
  if (n < 2 && int64_t{hi} - lo < (1 << 20)) {
    ranges.resize(static_cast<size_t>(int64_t{hi} - lo + 1));
    for (size_t k = 0; k < ranges.size(); ++k) {
      ranges[k] = range_of((int64_t{y_of(static_cast<int32_t>(lo + static_cast<int64_t>(k)))} * c.bltflt_strength) >> 8);
    }
  }

  const size_t plane = static_cast<size_t>(width) * height;
  const int64_t clip = c.pix_diff_clip;
  // 32-bit path: values in 0..2^17 (the guide too, being their weighted means),
  // clip below 2^16, spatial weights and range weights at most 1024; with at most
  // 13 taps every sum stays below 2^32.
  bool narrow = lo >= 0 && hi < (1 << 17) && clip >= 0 && clip < (1 << 16) && denseLast >= 0 && denseLast == cut;
  for (const auto& list : taps) {
    narrow = narrow && list.size() <= 13;
    for (const Tap& t : list) narrow = narrow && t.weight >= 0 && t.weight <= 1024;
  }
  for (int32_t w : dense) narrow = narrow && w >= 0 && w <= 1024;
  for (int k = 0; k < rw.count; ++k) narrow = narrow && rw.values[k] >= 0 && rw.values[k] <= 1024;
  // Narrow path: per tap, the weight (spatial x range >> 10) of every t up to
  // the cut, and 0 one past it (larger t read that entry).
  // The centre (distance 0, so t = 0) is taken apart: its weight is fixed.
  struct NarrowTaps {
    int count = 0;
    uint32_t centreWeight = 0;
    ptrdiff_t at[13];
    const uint32_t* weight[13];
  } narrowTaps[2];
  std::vector<std::vector<uint32_t>> weightTables;
  if (narrow) {
    for (int k = 0; k < 2; ++k) {
      for (const Tap& t : taps[k]) {
        std::vector<uint32_t> table(static_cast<size_t>(cut) + 2, 0);
        for (int32_t v = 0; v <= cut; ++v) table[static_cast<size_t>(v)] = static_cast<uint32_t>((t.weight * dense[static_cast<size_t>(v)]) >> 10);
        NarrowTaps& n = narrowTaps[k];
        if (t.at == 0) {
          n.centreWeight += table[0];
          continue;
        }
        weightTables.push_back(std::move(table));
        n.at[n.count] = t.at;
        n.weight[n.count] = weightTables.back().data();
        ++n.count;
      }
    }
  }
  const uint32_t cutNext = static_cast<uint32_t>(cut) + 1;
  std::vector<int32_t> ring(3 * static_cast<size_t>(width));
  for (int i = 0; i < height; ++i) {
    const int32_t* xrow = X + (i + kBorder) * S + kBorder;
    const int32_t* yrow = Y + (i + kBorder) * S + kBorder;
    int32_t* out = &ring[static_cast<size_t>(i % 3) * width];
    const int classes[2] = {bayernr_color_class(pattern, i, 0) == 0 ? 0 : 1, bayernr_color_class(pattern, i, 1) == 0 ? 0 : 1};
    for (int j = 0; j < width; ++j) {
      const int cls = classes[j & 1];
      const int32_t cv = xrow[j];
      Range r;
      if (n < 2) {
        r = ranges.empty() ? range_of((int64_t{y_of(cv)} * c.bltflt_strength) >> 8) : ranges[static_cast<size_t>(int64_t{cv} - lo)];
      } else {
        const size_t at = static_cast<size_t>(2 * (i / 2)) * width + static_cast<size_t>(2 * (j / 2) + 1);
        const int32_t w0 = weights ? (weights[at] / 16) * 16 : 0;
        const int32_t w1 = weights ? (weights[plane + at] / 16) * 16 : 0;
        int32_t a, c2;
        if (n == 2) {
          a = w0 == 0 ? 1008 : 1024 - w0;
          c2 = 0;
        } else {
          a = w1;
          c2 = (w0 == 0 && w1 == 0) ? 1008 : 1024 - w1 - w0;
        }
        const int64_t g =
            (int64_t{c.hdr_frame_gain[2]} * c2 + int64_t{c.hdr_frame_gain[1]} * a + int64_t{c.hdr_frame_gain[0]} * w0) >> 10;
        const int64_t sg = (int64_t{c.bltflt_strength} * g) >> 8;
        const __int128 sigma = (static_cast<__int128>(sg) * y_of(cv)) >> 8;
        r = range_of(static_cast<int64_t>(std::clamp<__int128>(sigma, 0, 4194303)));
      }
      const int32_t y0 = yrow[j];
      const Tap* tp = taps[cls].data();
      const size_t nt = taps[cls].size();
      int64_t F;
      if (narrow && static_cast<uint32_t>(r.q) <= 32767u) {
        // Every step below 2^32 and non-negative: the same sums in 32 bits.
        const NarrowTaps& nt2 = narrowTaps[cls];
        uint32_t acc = static_cast<uint32_t>(cv) * nt2.centreWeight, wsum = nt2.centreWeight;
        const uint32_t q = static_cast<uint32_t>(r.q), uclip = static_cast<uint32_t>(clip);
        const int m = r.m;
        for (int k = 0; k < nt2.count; ++k) {
          const ptrdiff_t at = nt2.at[k];
          const int32_t dd = y0 - yrow[j + at];
          uint32_t d = static_cast<uint32_t>(dd < 0 ? -dd : dd);
          d = d > uclip ? uclip : d;
          uint32_t tt = (q * d) >> m;
          tt = tt > cutNext ? cutNext : tt;
          const uint32_t ws = nt2.weight[k][tt];
          acc += static_cast<uint32_t>(xrow[j + at]) * ws;
          wsum += ws;
        }
        F = acc / std::max<uint32_t>(wsum, 1);
      } else {
        int64_t acc = 0, wsum = 0;
        for (size_t k = 0; k < nt; ++k) {
          const Tap& t = tp[k];
          int64_t d = int64_t{y0} - yrow[j + t.at];
          if (d < 0) d = -d;
          if (d > clip) d = clip;
          const int32_t tt = static_cast<int32_t>((int64_t{r.q} * d) >> r.m);
          const int64_t ws = (t.weight * range_weight(tt)) >> 10;
          acc += int64_t{xrow[j + t.at]} * ws;
          wsum += ws;
        }
        F = acc / std::max<int64_t>(wsum, 1);
      }
      const int32_t T = static_cast<int32_t>((int64_t{c.soft_threshold} * r.sigma) >> 10);
      const int64_t diff = cv > F ? cv - F : F - cv;
      const int64_t e = diff > T ? diff - T : 0;
      int64_t v = cv < F ? cv + e : cv - e;
      v = std::clamp<int64_t>(v, 0, Lmax);
      const int64_t o = ((1024 - int64_t{c.output_weight}) * cv + int64_t{c.output_weight} * v) >> 10;
      out[j] = wide ? wrap32(o) : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(o)));
    }
    if (i >= 2) emit(i - 2, &ring[static_cast<size_t>((i - 2) % 3) * width]);
  }
  for (int i = std::max(0, height - 2); i < height; ++i) emit(i, &ring[static_cast<size_t>(i % 3) * width]);
}

// Carves the frame's work images from the area beyond the planes, or allocates.
class Scratch {
 public:
  Scratch(const BayerNrWork& work, size_t planesBytes, size_t need) {
    const size_t start = (planesBytes + 63) & ~size_t{63};
    if (work.base && work.bytes >= 4 && start + need <= work.bytes - 4) {
      base_ = static_cast<unsigned char*>(work.base) + start;
    } else {
      own_.resize(need + 64);
      base_ = own_.data();
    }
  }
  int32_t* take(size_t count) {
    auto* p = reinterpret_cast<int32_t*>(base_ + used_);
    used_ += (count * sizeof(int32_t) + 63) & ~size_t{63};
    return p;
  }

 private:
  unsigned char* base_ = nullptr;
  size_t used_ = 0;
  std::vector<unsigned char> own_;
};

}  // namespace

size_t bayernr_work_bytes(int width, int height) {
  const size_t P = static_cast<size_t>((std::max(width, 0) + 15) / 16 * 16);
  const size_t planes = (5 * P * static_cast<size_t>(std::max(height, 0)) * sizeof(int32_t) + 63) & ~size_t{63};
  return planes + bayernr_v2_scratch_bytes(std::max(width, 0), std::max(height, 0)) + 64;
}

size_t bayernr_v2_scratch_bytes(int width, int height) {
  const size_t P = static_cast<size_t>((width + 15) / 16 * 16);
  const size_t S = P + 8;
  const size_t rows = static_cast<size_t>(height) + 2 * kBorder;
  const size_t padded = (rows * S * sizeof(int32_t) + 63) & ~size_t{63};
  // current, reference, guide and a truncated copy of the current image, the
  // gain plane (as 32-bit cells, over-counted) and row buffers.
  return 4 * padded + ((static_cast<size_t>(width) * height * 2 + 63) & ~size_t{63}) + 16 * S * sizeof(int32_t) + 1024;
}

namespace {

// The spatial stage over the padded current image: X and Y are two work images
// of the padded size; emit(i, row) receives the W values of output row i.
template <class Emit>
void spatial_into(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p, const int32_t* padded,
                  int32_t* X, int32_t* Y, int pattern, int bitDepth, const uint16_t* hdrWeights, bool mayAlias, Emit emit) {
  const int W = s.nr_width, H = s.nr_height, S = s.nr_stride;
  const size_t Sz = static_cast<size_t>(S);
  const bool wide = std::min(p.framenum_hdr, 3) >= 2;
  const size_t rows = static_cast<size_t>(H) + 2 * kBorder;
  // X: the W-wide image with its own border (columns from W on repeat column W - 1,
  // as they do in the padded image already); the single variant keeps the low 16
  // bits of each value. When that changes nothing the padded image is X itself
  // (the caller then writes a row back only once no later row reads it).
  bool same = wide;
  if (!wide && mayAlias) {
    same = true;
    for (size_t r = kBorder; same && r < rows - kBorder; ++r) {
      const int32_t* src = padded + r * Sz + kBorder;
      for (int j = 0; j < W; ++j) same = same && src[j] == static_cast<int16_t>(src[j]);
    }
  }
  const int32_t* Xv = padded;
  if (!(same && mayAlias)) {
    for (size_t r = 0; r < rows; ++r) {
      const int32_t* src = padded + r * Sz;
      int32_t* row = X + r * Sz;
      if (wide) {
        std::memcpy(row, src, (kBorder + W) * sizeof(int32_t));
      } else {
        for (int j = 0; j < kBorder + W; ++j) row[j] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(src[j])));
      }
      std::fill(row + kBorder + W, row + S, row[kBorder + W - 1]);
    }
    Xv = X;
  }
  const int32_t* guide = Xv;
  if (c.prefilter_on != 0) {
    // The outer ring of the guide is never read.
    const int32_t* k = c.prefilter_kernel;
    const int32_t fixed[9] = {1, 2, 1, 2, 20, 2, 1, 2, 1};
    const bool standard = std::equal(k, k + 9, fixed);
    int32_t ksum = 0;
    for (int i = 0; i < 9; ++i) ksum += k[i];
    if (ksum == 0) ksum = 1;
    for (size_t r = 1; r + 1 < rows; ++r) {
      const int32_t* a = Xv + (r - 1) * Sz;
      const int32_t* b = a + Sz;
      const int32_t* d = b + Sz;
      int32_t* out = Y + r * Sz;
      const int last = W + 2 * kBorder - 1;
      if (standard) {
        for (int col = 1; col < last; ++col) {
          const int32_t sum = a[col - 1] + 2 * a[col] + a[col + 1] + 2 * b[col - 1] + 20 * b[col] + 2 * b[col + 1] +
                              d[col - 1] + 2 * d[col] + d[col + 1];
          out[col] = sum / 32;
        }
      } else {
        for (int col = 1; col < last; ++col) {
          const int32_t sum = k[0] * a[col - 1] + k[1] * a[col] + k[2] * a[col + 1] + k[3] * b[col - 1] + k[4] * b[col] +
                              k[5] * b[col + 1] + k[6] * d[col - 1] + k[7] * d[col] + k[8] * d[col + 1];
          out[col] = sum / ksum;
        }
      }
    }
    guide = Y;
  }
  bilateral(s, c, p, Xv, guide, S, W, H, pattern, bitDepth, wide, hdrWeights, emit);
}

}  // namespace

void bayernr_v2_spatial(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p,
                        const int32_t* padded, int32_t* out, int pattern, int bitDepth, const uint16_t* hdrWeights) {
  const int W = s.nr_width, H = s.nr_height, P = s.nr_pad_width, S = s.nr_stride;
  const size_t Sz = static_cast<size_t>(S);
  if (p.bayer2dnr_enable == 0) {
    for (int i = 0; i < H; ++i) std::memcpy(out + static_cast<size_t>(i) * P, padded + (i + kBorder) * Sz + kBorder, P * sizeof(int32_t));
    return;
  }
  const size_t cells = (static_cast<size_t>(H) + 2 * kBorder) * Sz;
  std::vector<int32_t> X(cells), Y(cells);
  spatial_into(s, c, p, padded, X.data(), Y.data(), pattern, bitDepth, hdrWeights, false, [&](int i, const int32_t* row) {
    int32_t* o = out + static_cast<size_t>(i) * P;
    std::memcpy(o, row, W * sizeof(int32_t));
    std::fill(o + W, o + P, row[W - 1]);
  });
}

int64_t ratio_q10(int64_t a, int64_t b) {
  int64_t bn = std::max<int64_t>(b, 1);
  const int nb = bit_length64(static_cast<uint64_t>(bn));
  bn = nb > 10 ? bn >> (nb - 10) : bn << (10 - nb);
  const int na = a > 0 ? bit_length64(static_cast<uint64_t>(a)) : 0;
  const int64_t an = na > 10 ? a >> (na - 10) : a << (10 - na);
  // Both normalised to 10 bits: a 32-bit division when a is not negative.
  const int64_t q = an >= 0 && an < (int64_t{1} << 21) ? static_cast<int64_t>(static_cast<uint32_t>(an * 1024) / static_cast<uint32_t>(bn))
                                                       : (an * 1024) / bn;
  const int sh = (nb - 10) - (na - 10);
  return sh > 0 ? q >> sh : q << (-sh);
}

void tnr_sigma_upsample(const int32_t* plane, int32_t* out, int padWidth, int height) {
  const int N = (padWidth + 7) / 8;
  for (int i = 0; i < height; ++i) {
    int block = (i & ~1) + 1;
    if (block > height - 1) block = height - 1;  // odd height: the last row has no block row below
    const int32_t* b = plane + static_cast<size_t>(block) * N;
    int32_t* o = out + static_cast<size_t>(i) * padWidth;
    for (int j = 0; j < padWidth; ++j) {
      const int k = j / 8, m = j % 8;
      const int32_t cur = b[k];
      const int32_t left = b[k > 0 ? k - 1 : 0];
      const int32_t right = b[k < N - 1 ? k + 1 : N - 1];
      if (m < 4) {
        const int d = m + 4;
        o[j] = static_cast<int32_t>((int64_t{8 - d} * left + int64_t{d} * cur) / 8);
      } else {
        const int d = m - 4;
        o[j] = static_cast<int32_t>((int64_t{8 - d} * cur + int64_t{d} * right) / 8);
      }
    }
  }
}

void tnr_sigma_downsample(const int32_t* low, int32_t* plane, int padWidth, int height) {
  const int N = (padWidth + 7) / 8;
  for (int i = 0; i < height; ++i) {
    const int32_t* o = low + static_cast<size_t>(i) * padWidth;
    for (int k = 0; k < N; ++k) {
      int64_t sum = 0;
      for (int j = 8 * k; j < std::min(8 * k + 8, padWidth); ++j) sum += o[j];
      plane[static_cast<size_t>(i) * N + k] = static_cast<int32_t>(sum / 8);
    }
  }
}

namespace {

// Smoothed value of one row of a padded image, each sample with the kernel of its
// class. The padding repeats the edge samples, which is the clamped read.
void smooth_row(const BayerNrV2Setup& s, const int32_t* padded, size_t S, int row, int P, int pattern, int32_t* low) {
  struct K {
    ptrdiff_t at;
    int32_t w;
  };
  K green[13], rb[9];
  int ng = 0, nr = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int i = (dy + 2) * 5 + dx + 2;
      const ptrdiff_t at = static_cast<ptrdiff_t>(dy) * static_cast<ptrdiff_t>(S) + dx;
      if (s.smooth_kernel_green[i] && ng < 13) green[ng++] = {at, s.smooth_kernel_green[i]};
      if (s.smooth_kernel_rb[i] && nr < 9) rb[nr++] = {at, s.smooth_kernel_rb[i]};
    }
  }
  int64_t sumG = 0, sumR = 0;
  for (int i = 0; i < 25; ++i) {
    sumG += s.smooth_kernel_green[i];
    sumR += s.smooth_kernel_rb[i];
  }
  const int32_t* centre = padded + (static_cast<size_t>(row) + kBorder) * S + kBorder;
  static const int32_t kGreen[25] = {1, 0, 2, 0, 1, 0, 3, 0, 3, 0, 2, 0, 8, 0, 2, 0, 3, 0, 3, 0, 1, 0, 2, 0, 1};
  static const int32_t kRb[25] = {2, 0, 4, 0, 2, 0, 0, 0, 0, 0, 4, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 0, 2};
  if (std::equal(kGreen, kGreen + 25, s.smooth_kernel_green) && std::equal(kRb, kRb + 25, s.smooth_kernel_rb)) {
    // The two fixed kernels written out, each sample with its class's.
    const ptrdiff_t s1 = static_cast<ptrdiff_t>(S), s2 = 2 * s1;
    for (int parity = 0; parity < 2; ++parity) {
      const bool green = bayernr_color_class(pattern, row, parity) == 0;
      for (int j = parity; j < P; j += 2) {
        const int32_t* c = centre + j;
        int64_t acc;
        if (green) {
          acc = int64_t{c[-s2 - 2]} + c[-s2 + 2] + c[s2 - 2] + c[s2 + 2] +
                2 * (int64_t{c[-s2]} + c[s2] + c[-2] + c[2]) +
                3 * (int64_t{c[-s1 - 1]} + c[-s1 + 1] + c[s1 - 1] + c[s1 + 1]) + 8 * int64_t{c[0]};
        } else {
          acc = 2 * (int64_t{c[-s2 - 2]} + c[-s2 + 2] + c[s2 - 2] + c[s2 + 2]) +
                4 * (int64_t{c[-s2]} + c[s2] + c[-2] + c[2]) + 8 * int64_t{c[0]};
        }
        low[j] = static_cast<int32_t>(acc / 32);
      }
    }
    return;
  }
  const bool greens[2] = {bayernr_color_class(pattern, row, 0) == 0, bayernr_color_class(pattern, row, 1) == 0};
  for (int j = 0; j < P; ++j) {
    const bool g = greens[j & 1];
    const K* k = g ? green : rb;
    const int n = g ? ng : nr;
    int64_t acc = 0;
    for (int t = 0; t < n; ++t) acc += int64_t{centre[j + k[t].at]} * k[t].w;
    const int64_t sum = g ? sumG : sumR;
    low[j] = static_cast<int32_t>(sum ? acc / sum : 0);
  }
}

}  // namespace

void bayernr_v2_frame(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p,
                      const BayerNrV2Frame& f) {
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return;
  const int P = s.nr_pad_width, S = s.nr_stride;
  const size_t Sz = static_cast<size_t>(S), Pz = static_cast<size_t>(P), Wz = static_cast<size_t>(W);
  const size_t planeCells = Pz * static_cast<size_t>(H);
  const size_t planesBytes = 5 * planeCells * sizeof(int32_t);
  const bool planesFit = f.work.base && f.work.bytes >= planesBytes + 4;
  int32_t* validFlag = planesFit ? reinterpret_cast<int32_t*>(static_cast<unsigned char*>(f.work.base) + f.work.bytes - 4)
                                 : nullptr;
  const bool temporal = p.bayertnr_enable != 0;
  const bool haveReference = f.frameIndex != 0 && validFlag && *validFlag != 0;

  Scratch scratch(f.work, planesFit ? planesBytes : 0, bayernr_v2_scratch_bytes(W, H));
  const size_t paddedCells = (static_cast<size_t>(H) + 2 * kBorder) * Sz;
  int32_t* cur = scratch.take(paddedCells);

  // 1-2. Log conversion; columns W..P-1 repeat the last input column.
  const BayerNrLogTables& log = s.log;
  std::vector<int32_t> lut;
  if (!f.wide) {
    lut.resize(65536);
    for (int v = 0; v < 65536; ++v) lut[v] = bayernr_lin2log(log, static_cast<int16_t>(v));
  }
  for (int i = 0; i < H; ++i) {
    int32_t* row = cur + (static_cast<size_t>(i) + kBorder) * Sz + kBorder;
    if (f.wide) {
      const uint32_t* in = static_cast<const uint32_t*>(f.in) + static_cast<size_t>(i) * Wz;
      for (int j = 0; j < W; ++j) row[j] = bayernr_lin2log(log, static_cast<int32_t>(in[j]));
    } else {
      const uint16_t* in = static_cast<const uint16_t*>(f.in) + static_cast<size_t>(i) * Wz;
      for (int j = 0; j < W; ++j) row[j] = lut[in[j]];
    }
    std::fill(row + W, row + P, row[W - 1]);
  }
  pad_replicate(cur, S, P, H);

  // 4. Spatial stage, its result written back into the current image.
  if (p.bayer2dnr_enable != 0) {
    int32_t* X = scratch.take(paddedCells);
    int32_t* Y = scratch.take(paddedCells);
    spatial_into(s, c, p, cur, X, Y, f.pattern, f.bitDepth, f.hdrWeights, true, [&](int i, const int32_t* row) {
      int32_t* o = cur + (static_cast<size_t>(i) + kBorder) * Sz + kBorder;
      std::memcpy(o, row, Wz * sizeof(int32_t));
      std::fill(o + W, o + P, row[W - 1]);
    });
    pad_replicate(cur, S, P, H);
  }

  const int64_t outMax = sample_max(f.bitDepth);
  // Output sample of every log value 0..65535; others are converted one by one.
  std::vector<int64_t> linear(65536);
  for (int32_t L = 0; L < 65536; ++L) linear[static_cast<size_t>(L)] = std::clamp<int64_t>(bayernr_log2lin(log, L), 0, outMax);
  auto to_linear = [&](int32_t L) {
    return static_cast<uint32_t>(L) < 65536u ? linear[static_cast<size_t>(L)] : std::clamp<int64_t>(bayernr_log2lin(log, L), 0, outMax);
  };
  auto emit_output = [&](int i, const int32_t* result) {
    if (f.wide) {
      uint32_t* o = static_cast<uint32_t*>(f.out) + static_cast<size_t>(i) * Wz;
      for (int j = 0; j < W; ++j) o[j] = static_cast<uint32_t>(to_linear(result[j]));
    } else {
      uint16_t* o = static_cast<uint16_t*>(f.out) + static_cast<size_t>(i) * Wz;
      for (int j = 0; j < W; ++j) o[j] = static_cast<uint16_t>(to_linear(result[j]));
    }
  };

  if (!temporal) {
    for (int i = 0; i < H; ++i) emit_output(i, cur + (static_cast<size_t>(i) + kBorder) * Sz + kBorder);
    return;
  }

  // 5. Temporal stage.
  int32_t* ref = scratch.take(paddedCells);
  if (haveReference) {
    for (int i = 0; i < H; ++i) {
      std::memcpy(ref + (static_cast<size_t>(i) + kBorder) * Sz + kBorder, s.tnr_reference_plane + i * Pz,
                  Pz * sizeof(int32_t));
    }
    pad_replicate(ref, S, P, H);
  }
  auto* gainPlane = reinterpret_cast<uint16_t*>(scratch.take((Wz * static_cast<size_t>(H) + 1) / 2));
  std::vector<int32_t> curLow(Pz), refLow(Pz), expand(Pz * 2), outSigma(Pz), result(Pz);
  const int n = std::min(p.framenum_hdr, 3);
  const size_t plane = Wz * static_cast<size_t>(H);
  const int32_t loClip = p.bayertnr_lo_clipwgt, hiClip = p.bayertnr_hi_clipwgt;

  // Motion weight and noise sigma of every value they can take.
  std::vector<int32_t> motion(16384);
  for (int y = 0; y < 16384; ++y) motion[y] = std::clamp(pow2_curve(s.motion_weight_curve, y, false), 0, 1024);
  DenseCurve noise;
  {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < H; ++i) {
      const int32_t* row = cur + (static_cast<size_t>(i) + kBorder) * Sz + kBorder;
      for (int j = 0; j < P; ++j) {
        lo = std::min(lo, row[j]);
        hi = std::max(hi, row[j]);
      }
    }
    // Low-band values lie within the values they are averaged from.
    noise.build(lo, hi, [&](int32_t x) { return noise_curve(p.bayertnr_luma_point, p.bayertnr_sigma, x); });
  }
  auto sqrt_of = [&](int64_t x) { return std::clamp<int64_t>(pow2_curve(s.sqrt_curve, x, true), 0, 16383); };
  // sigratio x g / 1024 x sigma stays within 64 bits for |sigratio| < 2^24,
  // g < 2^32 and |sigma| < 2^17.
  bool sigmaFits64 = std::abs(int64_t{p.bayertnr_sigratio}) < (int64_t{1} << 24);
  for (int k = 0; k < 16; ++k) sigmaFits64 = sigmaFits64 && std::abs(int64_t{p.bayertnr_sigma[k]}) < (int64_t{1} << 17);

  for (int i = 0; i < H; ++i) {
    const int32_t* crow = cur + (static_cast<size_t>(i) + kBorder) * Sz + kBorder;
    const int32_t* rrow = ref + (static_cast<size_t>(i) + kBorder) * Sz + kBorder;
    smooth_row(s, cur, Sz, i, P, f.pattern, curLow.data());
    if (haveReference) {
      smooth_row(s, ref, Sz, i, P, f.pattern, refLow.data());
      // Reference sigma of the row, from the blocks of the previous frame (row i
      // reads block row i or i + 1, which this frame rewrites only later).
      int block = (i & ~1) + 1;
      if (block > H - 1) block = H - 1;
      tnr_sigma_upsample(s.tnr_sigma_plane + static_cast<size_t>(block) * ((Pz + 7) / 8), expand.data(), P, 1);
    }
    uint16_t* gainRow = gainPlane + static_cast<size_t>(i) * Wz;
    for (int j = 0; j < P; ++j) {
      const int32_t cl = curLow[j], ch = crow[j] - cl;
      // 1-2. Exposure gain.
      int64_t g = 1024;
      if (n > 1) {
        const size_t at = static_cast<size_t>(2 * (i / 2)) * Wz + static_cast<size_t>(2 * (std::min(j, W - 1) / 2) + 1);
        const int32_t w0 = f.hdrWeights ? (f.hdrWeights[at] / 16) * 16 : 0;
        const int32_t w1 = f.hdrWeights ? (f.hdrWeights[plane + at] / 16) * 16 : 0;
        if (n == 2) {
          g = (int64_t{s.tnr_gain[1]} * (w0 == 0 ? 1008 : 1024 - w0) + int64_t{s.tnr_gain[0]} * w0) >> 10;
        } else {
          g = (int64_t{s.tnr_gain[2]} * ((w0 == 0 && w1 == 0) ? 1008 : 1024 - w0 - w1) + int64_t{s.tnr_gain[1]} * w1 +
               int64_t{s.tnr_gain[0]} * w0) >> 10;
        }
        if (g < 1) g = 1;
      }
      if (g > 16384) g &= ~int64_t{63};
      else if (g > 4096) g &= ~int64_t{15};
      else if (g > 1024) g &= ~int64_t{3};
      // 3-4. Current sigma.
      const int32_t sv = noise.has(cl) ? noise[cl] : noise_curve(p.bayertnr_luma_point, p.bayertnr_sigma, cl);
      // 64-bit steps (128 when register values could overflow them).
      int32_t sigmaC;
      if (sigmaFits64 && g < (int64_t{1} << 32)) {
        sigmaC = static_cast<int32_t>(((int64_t{p.bayertnr_sigratio} * g / 1024) * sv) / 256);
      } else {
        const __int128 scaled = static_cast<__int128>(p.bayertnr_sigratio) * g / 1024;
        sigmaC = static_cast<int32_t>(static_cast<int64_t>(scaled * sv / 256));
      }
      const int64_t F = std::clamp<int64_t>(int64_t{sigmaC} * sigmaC, 0, (int64_t{1} << 28) - 1);

      if (!haveReference) {
        // 5. First frame: the bands pass; sigma of the current frame.
        result[j] = cl + ch;
        outSigma[j] = static_cast<int32_t>(sqrt_of(F));
        if (j < W) gainRow[j] = 256;
        continue;
      }
      const int32_t pl = refLow[j], ph = rrow[j] - pl;
      // 6-11. Reference weight per band.
      const int64_t sigmaP = expand[j];
      const int64_t Z = sigmaP * sigmaP;
      const int64_t dl = int64_t{cl} - pl;
      const int64_t d2 = std::min<int64_t>(dl * dl, 1048575);
      const int m = bit_length64(static_cast<uint64_t>(d2));
      const int t = m > 10 ? m - 10 : 0;
      const int64_t Ym = std::clamp<int64_t>(((d2 >> t) * s.tnr_strength) >> (16 - t), 0, 16383);
      const int64_t D = motion[static_cast<size_t>(Ym)];
      const int64_t ratio = ratio_q10(F, F + Z);
      auto blend = [&](int64_t clip, int32_t cv, int32_t pv, int64_t* wrOut) {
        const int64_t G = std::clamp<int64_t>(ratio, 0, std::max<int64_t>(clip, 0));
        const int64_t wr = std::clamp<int64_t>((G * D) >> 10, 0, 1024);
        *wrOut = wr;
        const int64_t v = int64_t{pv} * wr + int64_t{cv} * (1024 - wr);
        return static_cast<int32_t>((v >> 10) + ((v >> 9) & 1));
      };
      int64_t wrLow = 0, wrHigh = 0;
      const int32_t blLow = blend(loClip, cl, pl, &wrLow);
      const int32_t blHigh = blend(hiClip, ch, ph, &wrHigh);
      // 12. Output sigma of the low band and the gain.
      const int64_t J = ((wrLow * wrLow) / 1024) * Z + F * (((1024 - wrLow) * (1024 - wrLow)) / 1024);
      const int32_t O = static_cast<int32_t>(sqrt_of(J / 1024));
      outSigma[j] = O;
      if (j < W) {
        const int32_t den = std::max(O, std::min(sigmaC, 16383));
        gainRow[j] = static_cast<uint16_t>(den == 0 ? 256 : (O * 256) / den);
      }
      // 14. Soft threshold of the low band.
      const int32_t T = static_cast<int32_t>((int64_t{sigmaC} * p.bayertnr_softwgt) / (int64_t{1} << 20));
      const int64_t diff = cl > blLow ? int64_t{cl} - blLow : int64_t{blLow} - cl;
      const int64_t e = diff <= T ? 0 : diff - T;
      const int64_t lowResult = cl < blLow ? cl + e : cl - e;
      result[j] = wrap32(lowResult + blHigh);
    }
    // 16-17. The row's result becomes the reference, its low-band sigma the blocks.
    if (planesFit) {
      std::memcpy(s.tnr_reference_plane + static_cast<size_t>(i) * Pz, result.data(), Pz * sizeof(int32_t));
      tnr_sigma_downsample(outSigma.data(), s.tnr_sigma_plane + static_cast<size_t>(i) * ((Pz + 7) / 8), P, 1);
    }
    emit_output(i, result.data());
  }
  // 15. The gain plane to the gain block.
  if (f.gainSink) f.gainSink(f.module, *f.header, gainPlane, f.frameIndex);
  if (validFlag) *validFlag = 1;
}

}  // namespace pipesim
