// Version 2 grid filter: a joint bilateral filter whose guides are the block
// grid of earlier frames and the grid of this frame, built row by row in the
// same pass from the statistics-resolution plane.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/color/dehaze/dehaze_v2.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

namespace {

constexpr uint32_t kMaxT = 495;

inline int32_t clamp_to(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// One tap over a pixel row: with the tap's guide value v and distance term d
// of each pixel, o = (|p - v| range) >> 8, t = min(d + o^2, kMaxT), and the
// weight w = dehaze_curve_interp(bilateral table, t, 4) is added to ws, w v to
// ss. o is cut to 23 first (23^2 already passes kMaxT), so o^2 fits 32 bits.
// Sixteen pixels at a time in vectors: the 32 knots of the weight table sit in
// two vectors and are picked by a permutation instead of a table load per
// pixel. The arithmetic is the same 32-bit arithmetic as the table's.

PIPESIM_INT_ROW_LOOP
void accumulate_tap(const unsigned short* __restrict p, int len, const uint32_t* __restrict v,
                    const uint16_t* __restrict d, uint32_t range, const uint32_t* __restrict weight,
                    uint32_t* __restrict ws, uint32_t* __restrict ss) {
  U32x16 knotsLo, knotsHi;
  for (int k = 0; k < 16; ++k) {
    knotsLo[k] = kDehazeBilateralWeights[k];
    knotsHi[k] = kDehazeBilateralWeights[16 + k];
  }
  int x = 0;
  for (; x + 16 <= len; x += 16) {
    U16x16 p16, d16;
    U32x16 vv, wsv, ssv;
    std::memcpy(&p16, p + x, sizeof p16);
    std::memcpy(&d16, d + x, sizeof d16);
    std::memcpy(&vv, v + x, sizeof vv);
    const I32x16 diff = __builtin_convertvector(p16, I32x16) - (I32x16)vv;
    const I32x16 absDiff = diff < 0 ? -diff : diff;
    U32x16 o = ((U32x16)absDiff * range) >> 8;
    o = o < 23u ? o : U32x16{} + 23u;
    U32x16 t = __builtin_convertvector(d16, U32x16) + o * o;
    t = t < kMaxT ? t : U32x16{} + kMaxT;
    const U32x16 i = t >> 4, f = t & 15u;
    const U32x16 at = permute_lanes(knotsLo, knotsHi, i);
    const U32x16 next = permute_lanes(knotsLo, knotsHi, i + 1u);
    const U32x16 w = (16u + 2u * next * f + 2u * at * (16u - f)) >> 5;
    std::memcpy(&wsv, ws + x, sizeof wsv);
    std::memcpy(&ssv, ss + x, sizeof ssv);
    wsv += w;
    ssv += w * vv;
    std::memcpy(ws + x, &wsv, sizeof wsv);
    std::memcpy(ss + x, &ssv, sizeof ssv);
  }
  for (; x < len; ++x) {
    const int32_t diff = static_cast<int32_t>(p[x]) - static_cast<int32_t>(v[x]);
    const uint32_t absDiff = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    const uint32_t o = std::min<uint32_t>((absDiff * range) >> 8, 23);
    const uint32_t t = std::min<uint32_t>(d[x] + o * o, kMaxT);
    const uint32_t w = weight[t];
    ws[x] += w;
    ss[x] += w * v[x];
  }
}

// Writes one value of the current grid; rows outside the grid (small frames) are skipped.
inline void put_current(MAT<unsigned short>& current, int32_t row, int32_t x, unsigned short v) {
  if (row >= 0 && row < current.rows) current.row(row)[x] = v;
}

void smooth_row(DehazeV2State& s, int32_t f, int32_t centre) {
  const int bh = s.geo.bh, bw = s.geo.bw;
  if (f < 0 || f >= bh) return;
  for (int x = 0; x < bw; ++x) {
    uint32_t sum = 0;
    for (int k = 0; k < 3; ++k) {
      const unsigned short* r = s.raw.row(clamp_to(centre - 1 + k, bh));
      for (int l = 0; l < 3; ++l) sum += s.gauss.at(k, l) * r[clamp_to(x - 1 + l, bw)];
    }
    s.current.row(f)[x] = static_cast<unsigned short>((sum + 16) / 32);
  }
}

// Adds source row a to the line buffers and writes the grid rows it completes.
void grid_row(DehazeV2State& s, const MAT<unsigned short>& q, int32_t a) {
  const int32_t Hs = q.rows, Ws = q.cols;
  const int32_t q4 = (Hs + 3) / 4, q16 = (Hs + 15) / 16;
  const int32_t w4 = s.P1.cols, bw = s.P2.cols;
  const int32_t f = a / 16;
  if (a < Hs) {
    const unsigned short* src = q.row(a);
    unsigned short* p1 = s.P1.row(a);
    for (int x = 0; x < w4; ++x) {
      unsigned short m = 0;
      for (int k = 0; k < 4; ++k) m = std::max(m, src[std::min(4 * x + k, Ws - 1)]);
      p1[x] = m;
    }
    unsigned short* p2 = s.P2.row(a);
    for (int x = 0; x < bw; ++x) {
      uint32_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += p1[std::min(4 * x + k, w4 - 1)];
      p2[x] = static_cast<unsigned short>((sum + 2) >> 2);
    }
  }
  const int32_t phase = a % 16;
  const bool early = a < 32;
  auto write = [&](int32_t x, unsigned short v) {
    put_current(s.current, f, x, v);
    if (early) put_current(s.current, f + 1, x, v);
  };
  if (phase == 0) {
    const unsigned short* p2 = s.P2.row(std::min(a, Hs - 1));
    for (int x = 0; x < bw; ++x) write(x, p2[x]);
  }
  if (phase % 4 == 3) {
    if (a / 4 < q4) {
      unsigned short* p3 = s.P3.row(a / 4);
      for (int x = 0; x < bw; ++x) {
        unsigned short m = 0;
        for (int k = 0; k < 4; ++k) m = std::max(m, s.P2.row(clamp_to(a - k, Hs))[x]);
        p3[x] = m;
      }
    }
    if (phase == 3) {
      const unsigned short* p3 = s.P3.row(std::min(a / 4, q4 - 1));
      for (int x = 0; x < bw; ++x) write(x, p3[x]);
    }
    if (phase == 15 && f < q16) {
      unsigned short* p4 = s.P4.row(f);
      unsigned short* raw = s.raw.row(f);
      for (int x = 0; x < bw; ++x) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += s.P3.row(clamp_to(a / 4 - k, q4))[x];
        p4[x] = static_cast<unsigned short>((sum + 2) >> 2);
        raw[x] = p4[x];
        write(x, p4[x]);
      }
    }
  }
  if (a > 30 && phase == 15) {
    smooth_row(s, f - 1, f - 1);
    if (a == q16 * 16 - 1) smooth_row(s, f, f);
  }
}

}  // namespace

const uint16_t kDehazeBilateralWeights[32] = {1023, 797, 621, 484, 377, 293, 228, 178, 139, 108, 84,
                                              65,   51,  40,  31,  24,  19,  15,  11,  9,   7,   5,
                                              4,    3,   3,   2,   2,   1,   1,   1,   1,   1};

int dehaze_v2_bilateral(DehazeV2State& s, const MAT<unsigned short>& P, const MAT<unsigned short>& Q, uint32_t c,
                        const BilateralRowFn& rowDone) {
  const DehazeV2Geometry& g = s.geo;
  const int H = P.rows, W = P.cols, bs = g.block, half = bs / 2;
  const int bh = g.bh, bw = g.bw;
  const uint32_t s4 = g.big ? 4 : 1;
  const int32_t Hs = Q.rows, Ws = Q.cols;
  s.P1 = MAT<unsigned short>(Hs, (Ws + 3) / 4);
  s.P2 = MAT<unsigned short>(Hs, (Ws + 15) / 16);
  s.P3 = MAT<unsigned short>((Hs + 3) / 4, (Ws + 15) / 16);
  s.P4 = MAT<unsigned short>((Hs + 15) / 16, (Ws + 15) / 16);
  s.N = MAT<unsigned long long>(rowDone ? 1 : H, W);
  s.M = MAT<unsigned long long>(rowDone ? 1 : H, W);

  // Weights for every capped t.
  uint32_t weight[kMaxT + 1];
  for (uint32_t t = 0; t <= kMaxT; ++t) weight[t] = dehaze_curve_interp(kDehazeBilateralWeights, t, 4);
  // |p - v| < 2^16 and the range scale has 9 bits: their product fits 32 bits.
  const uint32_t range = s.regs.bi_range & 0x1FFu;
  // Distance terms by position in the block: 5 x 5 previous-grid blocks and
  // 3 x 3 current-grid blocks.
  auto dist = [&](int32_t dy, int32_t dx, uint32_t scale) {
    const uint64_t d = ((static_cast<uint64_t>(dx * dx + dy * dy) * scale) / s4) >> 8;
    return static_cast<uint16_t>(std::min<uint64_t>(d, kMaxT));
  };
  const size_t area = static_cast<size_t>(bs) * bs;
  std::vector<uint16_t> dPrev(25 * area), dCur(9 * area);
  for (int k = -2; k <= 2; ++k) {
    for (int l = -2; l <= 2; ++l) {
      uint16_t* d = dPrev.data() + static_cast<size_t>((k + 2) * 5 + l + 2) * area;
      for (int iy = 0; iy < bs; ++iy)
        for (int jx = 0; jx < bs; ++jx) d[iy * bs + jx] = dist(iy - k * bs - half, jx - l * bs - half, s.regs.bi_dist_pre);
    }
  }
  for (int m = -1; m <= 1; ++m) {
    for (int n = -1; n <= 1; ++n) {
      uint16_t* d = dCur.data() + static_cast<size_t>((m + 1) * 3 + n + 1) * area;
      for (int iy = 0; iy < bs; ++iy)
        for (int jx = 0; jx < bs; ++jx) d[iy * bs + jx] = dist(iy - m * bs - half, jx - n * bs - half, s.regs.bi_dist_cur);
    }
  }
  const uint32_t e = std::min<uint32_t>(s.regs.bi_wt_pre, 256);  // a 9-bit share above 1.0 counts as 1.0
  const uint64_t self = static_cast<uint64_t>(c) * 1024;

  auto run_rows = [&](int32_t i) {
    if (!g.big) {
      grid_row(s, Q, i);
    } else if (i % 2 == 1) {
      grid_row(s, Q, i / 2);
    }
  };

  // Tap by tap over the whole row: a tap's grid value is the same for every
  // pixel of a block, and its distance term repeats from block to block.
  const bool usePrev = e != 0, useCur = e != 256;  // a share of 0 or 256 ignores one grid exactly
  const size_t wide = static_cast<size_t>(bw) * bs;  // whole blocks cover the row
  std::vector<uint32_t> w1(wide), s1(wide), w2(wide), s2(wide), v(wide);
  std::vector<uint16_t> d(wide);
  // Adds tap (ty, tx) of a group, tx relative to the pixel's block.
  auto add_tap = [&](const unsigned short* prow, const unsigned short* gridRow, int tx, const uint16_t* dist,
                     uint32_t* ws, uint32_t* ss) {
    for (int bx = 0; bx < bw; ++bx) {
      std::fill(v.data() + static_cast<size_t>(bx) * bs, v.data() + static_cast<size_t>(bx + 1) * bs,
                static_cast<uint32_t>(gridRow[clamp_to(bx + tx, bw)]));
      std::copy(dist, dist + bs, d.data() + static_cast<size_t>(bx) * bs);
    }
    accumulate_tap(prow, W, v.data(), d.data(), range, weight, ws, ss);
  };
  for (int i = 0; i < H; ++i) {
    const int by = i / bs, iy = i % bs;
    const int q = i < 2 * bs ? -(i / bs) - 1 : -3;
    const unsigned short* prow = P.row(i);
    unsigned long long* nrow = s.N.row(rowDone ? 0 : i);
    unsigned long long* mrow = s.M.row(rowDone ? 0 : i);
    std::fill(w1.begin(), w1.end(), 0u);
    std::fill(s1.begin(), s1.end(), 0u);
    std::fill(w2.begin(), w2.end(), 0u);
    std::fill(s2.begin(), s2.end(), 0u);
    if (usePrev) {
      for (int k = 0; k < 5; ++k) {
        const unsigned short* gridRow = s.grid.row(clamp_to(by + k - 2, bh));
        for (int l = 0; l < 5; ++l) {
          const uint16_t* dist = dPrev.data() + static_cast<size_t>(k * 5 + l) * area + static_cast<size_t>(iy) * bs;
          add_tap(prow, gridRow, l - 2, dist, w1.data(), s1.data());
        }
      }
    }
    if (useCur) {
      for (int m = 0; m < 3; ++m) {
        const unsigned short* gridRow = s.current.row(clamp_to(by + q - 1 + m, bh));
        for (int n = 0; n < 3; ++n) {
          const uint16_t* dist = dCur.data() + static_cast<size_t>(m * 3 + n) * area + static_cast<size_t>(iy) * bs;
          add_tap(prow, gridRow, n - 1, dist, w2.data(), s2.data());
        }
      }
    }
    for (int j = 0; j < W; ++j) {
      const uint32_t wb = (w2[j] * (256 - e) + w1[j] * e + 128) / 256;
      const uint32_t sb = (s2[j] * (256 - e) + s1[j] * e + 128) / 256;
      nrow[j] = sb + self * static_cast<uint64_t>(prow[j]);
      const uint64_t mv = wb + self;
      mrow[j] = mv <= 1 ? 1 : mv;
    }
    if (rowDone) rowDone(i, nrow, mrow);
    run_rows(i);
  }
  const int32_t end = (H + bs - 1) / bs * bs;
  for (int i = H; i < end; ++i) run_rows(i);
  return 0;
}

}  // namespace pipesim
