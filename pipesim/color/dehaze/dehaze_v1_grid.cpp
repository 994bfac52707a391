// Version 1 block grids: the current frame's block grid and the range filter
// of each pixel against the upsampled grid of the previous frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/color/dehaze/dehaze_v1.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

inline int32_t clamp_to(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The previous grid upsampled to W x H, one row at a time: every grid row is
// first interpolated across (x 64), then a row of the image between two of
// them. U, the block step (16 or 32), divides truncating towards zero. On the
// first run every value is 255.
class UpsampledPrevious {
 public:
  UpsampledPrevious(const uint16_t* prev, const DehazeV1Geometry& g, int32_t counter) : g_(g), first_(counter == 0) {
    if (first_) return;
    across_.resize(static_cast<size_t>(g.bh) * g.width);
    if (g.big) {
      interpolate_across<32>(prev);
    } else {
      interpolate_across<16>(prev);
    }
  }
  void row(int y, uint16_t* out) const {
    if (first_) {
      std::fill(out, out + g_.width, uint16_t{255});
    } else if (g_.big) {
      row_between<32>(y, out);
    } else {
      row_between<16>(y, out);
    }
  }

 private:
  template <int32_t U>
  void interpolate_across(const uint16_t* prev) {
    constexpr int32_t h = U / 2;
    for (int r = 0; r < g_.bh; ++r) {
      const uint16_t* gr = prev + static_cast<size_t>(r) * g_.bw;
      int32_t* a = across_.data() + static_cast<size_t>(r) * g_.width;
      for (int x = 0; x < g_.width; ++x) {
        const int32_t l = x >= h ? (x - h) / U : 0;
        const int32_t left = std::min(l, g_.bw - 1), right = std::min(x >= h ? l + 1 : l, g_.bw - 1);
        const int32_t fx = (x + h) & (U - 1);
        const int32_t vl = static_cast<int16_t>(gr[left]), vr = static_cast<int16_t>(gr[right]);
        a[x] = vl * 64 + (fx * (vr - vl) * 64) / U;
      }
    }
  }
  template <int32_t U>
  void row_between(int y, uint16_t* out) const {
    constexpr int32_t h = U / 2;
    const int32_t t = y >= h ? (y - h) / U : 0;
    const int32_t top = std::min(t, g_.bh - 1), bottom = std::min(y >= h ? t + 1 : t, g_.bh - 1);
    const int32_t fy = (y + h) & (U - 1);
    const int32_t* at = across_.data() + static_cast<size_t>(top) * g_.width;
    const int32_t* ab = across_.data() + static_cast<size_t>(bottom) * g_.width;
    for (int x = 0; x < g_.width; ++x) {
      const int32_t a = at[x], b = ab[x];
      const int32_t v = a < b ? a + (fy * (b - a)) / U : a + (fy * (b - a) - (U - 1)) / U;
      out[x] = static_cast<uint16_t>(v / 64);
    }
  }

  const DehazeV1Geometry& g_;
  bool first_;
  std::vector<int32_t> across_;
};

}  // namespace

void dehaze_block_max(const uint16_t* plane, int w, int h, int n, uint16_t* out) {
  const int ow = (w + n - 1) / n, oh = (h + n - 1) / n;
  for (int by = 0; by < oh; ++by) {
    for (int bx = 0; bx < ow; ++bx) {
      uint16_t m = 0;
      for (int r = 0; r < n; ++r) {
        const uint16_t* row = plane + static_cast<size_t>(std::min(by * n + r, h - 1)) * w;
        for (int c = 0; c < n; ++c) m = std::max<uint16_t>(m, row[std::min(bx * n + c, w - 1)] & 0xFF);
      }
      out[static_cast<size_t>(by) * ow + bx] = m;
    }
  }
}

void dehaze_block_mean(const uint16_t* plane, int w, int h, int n, uint16_t* out) {
  const int ow = (w + n - 1) / n, oh = (h + n - 1) / n;
  const uint32_t area = static_cast<uint32_t>(n) * n;
  for (int by = 0; by < oh; ++by) {
    for (int bx = 0; bx < ow; ++bx) {
      uint16_t total = 0;
      for (int r = 0; r < n; ++r) {
        const uint16_t* row = plane + static_cast<size_t>(std::min(by * n + r, h - 1)) * w;
        int16_t rowSum = 0;
        for (int c = 0; c < n; ++c) rowSum = static_cast<int16_t>(rowSum + row[std::min(bx * n + c, w - 1)]);
        total = static_cast<uint16_t>(total + static_cast<uint16_t>(rowSum));
      }
      out[static_cast<size_t>(by) * ow + bx] = static_cast<uint16_t>((total + area / 2) / area);
    }
  }
}

namespace {

constexpr int kDirect = 257;  // weights by difference; every difference from 256 on weighs as 256

// Adds one tap over a row: with diff = min(|u - c|, 256), r = (rs diff) / 2
// clamped to 0..79 and w = (dehaze_lut_floor(range weights, r, 3) tap + 16) >> 5,
// num += w u and den += w (32-bit words, wrapping). Sixteen pixels at a time:
// the eleven knots sit in one vector and are picked by a permutation; the
// remaining pixels read the same weights from direct[diff].
PIPESIM_INT_ROW_LOOP
void accumulate_tap(const uint16_t* __restrict centre, const uint16_t* __restrict guide, int n, int32_t rs,
                    uint32_t tap, const uint32_t* __restrict direct, uint32_t* __restrict num,
                    uint32_t* __restrict den) {
  I32x16 knots = I32x16{} + 0;
  for (int k = 0; k < 11; ++k) knots[k] = kDehazeRangeWeights[k];
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    U16x16 c16, u16;
    U32x16 nv, dv;
    std::memcpy(&c16, centre + x, sizeof c16);
    std::memcpy(&u16, guide + x, sizeof u16);
    const I32x16 u = __builtin_convertvector(u16, I32x16);
    const I32x16 diff = u - __builtin_convertvector(c16, I32x16);
    I32x16 ad = diff < 0 ? -diff : diff;
    ad = ad < 256 ? ad : I32x16{} + 256;
    I32x16 r = (ad * rs) >> 1;  // rs > 0 here, so the product is not negative
    r = r < 79 ? r : I32x16{} + 79;
    const I32x16 i = r >> 3, f = r & 7;
    const I32x16 t0 = permute_lanes(knots, i), t1 = permute_lanes(knots, i + 1);
    const U32x16 value = (U32x16)((16 * t0 - 2 * f * (t0 - t1)) >> 4);
    const U32x16 w = (value * tap + 16u) >> 5;
    std::memcpy(&nv, num + x, sizeof nv);
    std::memcpy(&dv, den + x, sizeof dv);
    nv += w * (U32x16)u;
    dv += w;
    std::memcpy(num + x, &nv, sizeof nv);
    std::memcpy(den + x, &dv, sizeof dv);
  }
  for (; x < n; ++x) {
    const int32_t u = guide[x];
    const int32_t diff = u - static_cast<int32_t>(centre[x]);
    const uint32_t ad = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    const uint32_t w = direct[ad < 256u ? ad : 256u];
    num[x] += w * static_cast<uint32_t>(u);
    den[x] += w;
  }
}

// The table form of the same tap, for range scales below 1 (r is then 0).
PIPESIM_INT_ROW_LOOP
void accumulate_tap_table(const uint16_t* __restrict centre, const uint16_t* __restrict guide, int n,
                          const uint32_t* __restrict direct, uint32_t* __restrict num, uint32_t* __restrict den) {
  for (int x = 0; x < n; ++x) {
    const int32_t u = guide[x];
    const int32_t diff = u - static_cast<int32_t>(centre[x]);
    const uint32_t ad = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    const uint32_t w = direct[ad < 256u ? ad : 256u];
    num[x] += w * static_cast<uint32_t>(u);
    den[x] += w;
  }
}

}  // namespace

struct DehazeV1RangeFilter::Impl {
  Impl(const DehazeV1Geometry& geometry, const VxdehazeRegs& r, const DehazeWork& w, const uint16_t* previous,
       int32_t counter)
      : g(geometry), regs(r), work(w), upsampled(previous, g, counter) {}
  const DehazeV1Geometry g;
  const VxdehazeRegs& regs;
  const DehazeWork& work;
  const UpsampledPrevious upsampled;
  bool air = false, enhance = false;
  int gr = 1, side = 3, taps = 9;
  int32_t spacing = 0, rs = 0;
  uint32_t cw = 0, tmaxCap = 0, k = 0;
  // Upsampled rows of the previous grid, each padded by `reach` columns of its
  // edge values, cached by row: the rows a pixel row reads lie within 2 reach + 1
  // consecutive rows, so a ring of that many slots holds them all.
  int32_t reach = 0, padded = 0;
  std::vector<uint16_t> ring;
  std::vector<int32_t> ringRow;
  std::vector<uint32_t> direct, num, den, tapWeights;

  const uint16_t* upsampled_row(int y) {
    const size_t slot = static_cast<size_t>(y) % ringRow.size();
    uint16_t* r = ring.data() + slot * padded;
    if (ringRow[slot] != y) {
      const int W = g.width;
      upsampled.row(y, r + reach);
      std::fill(r, r + reach, r[reach]);
      std::fill(r + reach + W, r + padded, r[reach + W - 1]);
      ringRow[slot] = y;
    }
    return r + reach;
  }
};

DehazeV1RangeFilter::DehazeV1RangeFilter(const DehazeV1GridStage& st, const DehazeV1Geometry& g,
                                         const VxdehazeRegs& regs, const DehazeWork& work, int p, int32_t counter)
    : impl_(std::make_unique<Impl>(g, regs, work, st.previous, counter)) {
  Impl& f = *impl_;
  const bool air = st.air;
  f.air = air;
  f.enhance = regs.enhance_en == 1;
  const int k1 = air ? 8 : 4, k2 = air ? 2 : 4;
  const int aw = (g.statWidth + k1 - 1) / k1, ah = (g.statHeight + k1 - 1) / k1;
  const size_t cells = static_cast<size_t>(g.bw) * g.bh;

  // 1-2: this frame's grid, smoothed with the 3 x 3 taps over 32.
  std::vector<uint16_t> a(static_cast<size_t>(aw) * ah), grid0(cells);
  if (air && f.enhance) {
    dehaze_block_mean(st.statPlane, g.statWidth, g.statHeight, k1, a.data());
  } else {
    dehaze_block_max(st.statPlane, g.statWidth, g.statHeight, k1, a.data());
  }
  dehaze_block_mean(a.data(), aw, ah, k2, grid0.data());
  uint32_t gaus[9];
  for (int k = 0; k < 9; ++k) gaus[k] = static_cast<uint16_t>(regs.gaus_h_3x3[k]);
  for (int y = 0; y < g.bh; ++y) {
    for (int x = 0; x < g.bw; ++x) {
      uint32_t s = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          s += gaus[(dy + 1) * 3 + dx + 1] *
               grid0[static_cast<size_t>(clamp_to(y + dy, g.bh)) * g.bw + clamp_to(x + dx, g.bw)];
        }
      }
      st.grid[static_cast<size_t>(y) * g.bw + x] = static_cast<uint16_t>((s + 16) / 32);
    }
  }

  // 3: the previous grid at full resolution comes row by row (the upsampler).
  const int W = g.width;

  // 4: range filter. Per-tap weights for every difference: r = (rs diff) / 2
  // clamped to 0..79; from a difference of 256 on r no longer changes (79 for
  // rs >= 1, 0 otherwise).
  f.gr = air ? 1 : 2;
  f.side = 2 * f.gr + 1;
  f.taps = f.side * f.side;
  const int32_t* tapRegs = air ? regs.air_bf_h_3x3 : regs.dc_bf_h_5x5;
  f.spacing = (air ? 32 : 16) * (g.big ? 2 : 1);
  f.rs = static_cast<int16_t>(air ? regs.air_thed : regs.dc_thed);
  f.cw = static_cast<uint32_t>(air ? regs.air_weitcur : regs.dc_weitcur);
  f.direct.resize(static_cast<size_t>(f.taps) * kDirect);
  const int32_t rs = f.rs;
  // A negative range scale would index below the table: it weighs as r = 0.
  auto r_of = [rs](int64_t diff) {
    const int64_t r = (rs * diff) / 2;
    return static_cast<int>(r < 0 ? 0 : (r > 79 ? 79 : r));
  };
  f.tapWeights.resize(static_cast<size_t>(f.taps));
  for (int t = 0; t < f.taps; ++t) {
    const uint32_t tap = static_cast<uint16_t>(tapRegs[t]);
    f.tapWeights[static_cast<size_t>(t)] = tap;
    for (int diff = 0; diff < kDirect; ++diff) {
      f.direct[static_cast<size_t>(t) * kDirect + diff] =
          (dehaze_lut_floor(kDehazeRangeWeights, r_of(diff), 3) * tap + 16) >> 5;
    }
  }
  f.tmaxCap = work.tmax_iir == 0 ? 0xFFFFFFFFu : 1048576u / work.tmax_iir;
  f.k = 1u << (p - 8);
  f.reach = f.gr * f.spacing;
  f.padded = W + 2 * f.reach;
  const size_t slots = static_cast<size_t>(2 * f.reach + 1);
  f.ring.resize(slots * static_cast<size_t>(f.padded));
  f.ringRow.assign(slots, -1);
  f.num.resize(static_cast<size_t>(W));
  f.den.resize(static_cast<size_t>(W));
}

DehazeV1RangeFilter::~DehazeV1RangeFilter() = default;

void DehazeV1RangeFilter::row(int y, const uint16_t* prow, uint16_t* filtered, uint32_t* factor) {
  Impl& f = *impl_;
  const int W = f.g.width, H = f.g.height;
  const int gr = f.gr, side = f.side;
  uint32_t* num = f.num.data();
  uint32_t* den = f.den.data();
  std::fill(num, num + W, 0u);
  std::fill(den, den + W, 0u);
  // Columns outside the frame take the edge column: the padding of the rows.
  for (int ty = 0; ty < side; ++ty) {
    const uint16_t* urow = f.upsampled_row(clamp_to(y + (ty - gr) * f.spacing, H));
    for (int tx = 0; tx < side; ++tx) {
      const int t = ty * side + tx;
      const uint32_t* direct = f.direct.data() + static_cast<size_t>(t) * kDirect;
      if (f.rs > 0) {
        accumulate_tap(prow, urow + (tx - gr) * f.spacing, W, f.rs, f.tapWeights[t], direct, num, den);
      } else {
        accumulate_tap_table(prow, urow + (tx - gr) * f.spacing, W, direct, num, den);
      }
    }
  }
  const uint32_t cw = f.cw;
  for (int x = 0; x < W; ++x) {
    const uint32_t c0 = prow[x];
    const uint32_t xsum = num[x] + cw * c0;
    if (filtered) {
      const uint32_t dd = (cw + den[x]) / 4;
      const uint32_t mm = dd == 0 ? 0 : std::min<uint32_t>(xsum / dd, 1023);
      filtered[x] = static_cast<uint16_t>(f.enhance ? f.k * (mm / 4) : f.k * std::max<uint32_t>(mm / 4, f.work.air_iir));
    }
    if (factor) {
      uint32_t fx;
      if (f.enhance) {
        fx = static_cast<uint32_t>(f.regs.enhance_value);
      } else {
        const uint32_t q = xsum == 0 ? 0 : ((cw + den[x]) * 262144u) / xsum;
        fx = std::min(q, f.tmaxCap);
      }
      factor[x] = fx;
    }
  }
}

}  // namespace pipesim
