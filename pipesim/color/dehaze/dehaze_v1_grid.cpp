// Version 1 block grids: the current frame's block grid and the range filter
// of each pixel against the upsampled grid of the previous frame.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pipesim/color/dehaze/dehaze_v1.h"

namespace pipesim {

namespace {

inline int32_t clamp_to(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Upsampled previous grid, W x H, with a block step of U (16 or 32); the
// divisions truncate towards zero.
template <int32_t U>
void upsample_previous(const uint16_t* prev, const DehazeV1Geometry& g, uint16_t* up) {
  const int W = g.width, H = g.height;
  constexpr int32_t h = U / 2;
  std::vector<int32_t> left(W), right(W), fx(W);
  for (int x = 0; x < W; ++x) {
    const int32_t l = x >= h ? (x - h) / U : 0;
    left[x] = std::min(l, g.bw - 1);
    right[x] = std::min(x >= h ? l + 1 : l, g.bw - 1);
    fx[x] = (x + h) & (U - 1);
  }
  for (int y = 0; y < H; ++y) {
    const int32_t t = y >= h ? (y - h) / U : 0;
    const int32_t top = std::min(t, g.bh - 1);
    const int32_t bottom = std::min(y >= h ? t + 1 : t, g.bh - 1);
    const int32_t fy = (y + h) & (U - 1);
    const uint16_t* gt = prev + static_cast<size_t>(top) * g.bw;
    const uint16_t* gb = prev + static_cast<size_t>(bottom) * g.bw;
    uint16_t* row = up + static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) {
      const int32_t tl = static_cast<int16_t>(gt[left[x]]), tr = static_cast<int16_t>(gt[right[x]]);
      const int32_t bl = static_cast<int16_t>(gb[left[x]]), br = static_cast<int16_t>(gb[right[x]]);
      const int32_t a = tl * 64 + (fx[x] * (tr - tl) * 64) / U;
      const int32_t b = bl * 64 + (fx[x] * (br - bl) * 64) / U;
      const int32_t v = a < b ? a + (fy * (b - a)) / U : a + (fy * (b - a) - (U - 1)) / U;
      row[x] = static_cast<uint16_t>(v / 64);
    }
  }
}

void upsample_previous(const uint16_t* prev, const DehazeV1Geometry& g, int32_t counter, uint16_t* up) {
  if (counter == 0) {  // all 255 on the first run
    std::fill(up, up + static_cast<size_t>(g.width) * g.height, uint16_t{255});
  } else if (g.big) {
    upsample_previous<32>(prev, g, up);
  } else {
    upsample_previous<16>(prev, g, up);
  }
}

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

void dehaze_v1_grid_stage(const DehazeV1GridStage& st, const DehazeV1Geometry& g, const VxdehazeRegs& regs,
                          const DehazeWork& work, int p, int32_t counter, const DehazeV1FactorRowFn& rowDone) {
  const bool air = st.air;
  const bool enhance = regs.enhance_en == 1;
  const int k1 = air ? 8 : 4, k2 = air ? 2 : 4;
  const int aw = (g.statWidth + k1 - 1) / k1, ah = (g.statHeight + k1 - 1) / k1;
  const size_t cells = static_cast<size_t>(g.bw) * g.bh;

  // 1-2: this frame's grid, smoothed with the 3 x 3 taps over 32.
  std::vector<uint16_t> a(static_cast<size_t>(aw) * ah), grid0(cells);
  if (air && enhance) {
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

  // 3: the previous grid at full resolution.
  const int W = g.width, H = g.height;
  DehazePlane<uint16_t> up(static_cast<size_t>(W) * H);
  upsample_previous(st.previous, g, counter, up.data());

  // 4: range filter. Per-tap weights for every r and, for the usual small
  // differences, for every difference directly.
  const int gr = air ? 1 : 2;
  const int side = 2 * gr + 1, taps = side * side;
  const int32_t* tapRegs = air ? regs.air_bf_h_3x3 : regs.dc_bf_h_5x5;
  const int32_t spacing = (air ? 32 : 16) * (g.big ? 2 : 1);
  const int32_t rs = static_cast<int16_t>(air ? regs.air_thed : regs.dc_thed);
  const uint32_t cw = static_cast<uint32_t>(air ? regs.air_weitcur : regs.dc_weitcur);
  // A negative range scale would index below the table: it weighs as r = 0.
  auto r_of = [rs](int64_t diff) {
    const int64_t r = (rs * diff) / 2;
    return static_cast<int>(r < 0 ? 0 : (r > 79 ? 79 : r));
  };
  constexpr int kDirect = 256;
  std::vector<uint32_t> weight(static_cast<size_t>(taps) * 80), direct(static_cast<size_t>(taps) * kDirect);
  for (int t = 0; t < taps; ++t) {
    const uint32_t tap = static_cast<uint16_t>(tapRegs[t]);
    for (int r = 0; r < 80; ++r) {
      weight[static_cast<size_t>(t) * 80 + r] = (dehaze_lut_floor(kDehazeRangeWeights, r, 3) * tap + 16) >> 5;
    }
    for (int diff = 0; diff < kDirect; ++diff) {
      direct[static_cast<size_t>(t) * kDirect + diff] = weight[static_cast<size_t>(t) * 80 + r_of(diff)];
    }
  }
  const uint32_t tmaxCap = work.tmax_iir == 0 ? 0xFFFFFFFFu : 1048576u / work.tmax_iir;
  const uint32_t k = 1u << (p - 8);
  std::vector<uint32_t> num(W), den(W), factorRow(rowDone ? W : 0);
  for (int y = 0; y < H; ++y) {
    const uint16_t* prow = st.plane + static_cast<size_t>(y) * W;
    std::fill(num.begin(), num.end(), 0u);
    std::fill(den.begin(), den.end(), 0u);
    for (int dy = -gr; dy <= gr; ++dy) {
      const uint16_t* urow = up.data() + static_cast<size_t>(clamp_to(y + dy * spacing, H)) * W;
      for (int dx = -gr; dx <= gr; ++dx) {
        const int t = (dy + gr) * side + dx + gr;
        const uint32_t* dw = direct.data() + static_cast<size_t>(t) * kDirect;
        const uint32_t* rw = weight.data() + static_cast<size_t>(t) * 80;
        const int32_t off = dx * spacing;
        // Columns whose tap lies inside the row, and the clamped ones on either side.
        const int lo = std::min(std::max(-off, 0), W), hi = std::max(std::min(W - off, W), lo);
        auto add = [&](int x, int32_t u) {
          const int32_t diff = std::abs(u - static_cast<int32_t>(prow[x]));
          const uint32_t w = diff < kDirect ? dw[diff] : rw[r_of(diff)];
          num[x] += w * static_cast<uint32_t>(u);
          den[x] += w;
        };
        for (int x = 0; x < lo; ++x) add(x, urow[0]);
        for (int x = lo; x < hi; ++x) add(x, urow[x + off]);
        for (int x = hi; x < W; ++x) add(x, urow[W - 1]);
      }
    }
    for (int x = 0; x < W; ++x) {
      const int32_t c0 = prow[x];
      const uint32_t xsum = num[x] + cw * static_cast<uint32_t>(c0);
      const size_t i = static_cast<size_t>(y) * W + x;
      if (st.filtered) {
        const uint32_t dd = (cw + den[x]) / 4;
        const uint32_t m = dd == 0 ? 0 : std::min<uint32_t>(xsum / dd, 1023);
        st.filtered[i] = static_cast<uint16_t>(enhance ? k * (m / 4) : k * std::max<uint32_t>(m / 4, work.air_iir));
      }
      if (st.factor || rowDone) {
        uint32_t f;
        if (enhance) {
          f = static_cast<uint32_t>(regs.enhance_value);
        } else {
          const uint32_t q = xsum == 0 ? 0 : ((cw + den[x]) * 262144u) / xsum;
          f = std::min(q, tmaxCap);
        }
        (rowDone ? factorRow[x] : st.factor[i]) = f;
      }
    }
    if (rowDone) rowDone(y, factorRow.data());
  }
}

}  // namespace pipesim
