/*
 * Removes haze from a frame with what earlier frames measured, and measures this frame for the
 * next one. dehaze_v1_run turns the B, G, R slot into R, G, B triples and calls dehaze_v1_core,
 * which gathers statistics, estimates haze weight and air light, recovers the pixels row by row
 * and then applies the tone curves or only rescales. Grids, curves and IIR states in DehazeWork
 * link the frames: the pixel work reads the old ones, so they are replaced only after the last
 * pixel and the GAIN hand-over. A counter of 0 seeds them.
 */
#include "pipesim/color/dehaze/dehaze_v1.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"

namespace pipesim {

namespace {

inline int32_t clamp_index(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Histogram bin bounds from registers: dc_min_th 0..256, yhist_th 0..255.
inline int32_t clamp_range(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct PrepassPlanes {
  DehazePlane<uint16_t> brightS, darkS, hazeS, lumaS;
};

// Brightness (max of R, G, B, or a luma in enhance mode) and haze of a pixel.
struct PixelMeasures {
  bool enhance;
  // The weight left by earlier runs, copied at the start of the core; this frame's own estimate
  // reaches it only through the IIR at the end.
  uint16_t wtIir;
  int32_t bright(int32_t r, int32_t g, int32_t b) const {
    return enhance ? (5 * r + 8 * g + 3 * b + 8) >> 4 : std::max(r, std::max(g, b));
  }
  // The brighter the smallest channel, the lower the result: wtIir 128 and mn 100 give (12800 +
  // 128) / 256 = 50, hence 205.
  int32_t haze(int32_t mn) const { return 255 - static_cast<int32_t>((wtIir * static_cast<uint32_t>(mn) + 128) / 256); }
};

// One row of the bright and haze planes.
void measure_row(const uint16_t* px, int W, int s8, const PixelMeasures& m, uint16_t* br, uint16_t* hz) {
  for (int x = 0; x < W; ++x) {
    const int32_t r = px[3 * x] >> s8, gg = px[3 * x + 1] >> s8, b = px[3 * x + 2] >> s8;
    const int32_t mn = std::min(r, std::min(gg, b));
    br[x] = static_cast<uint16_t>(m.bright(r, gg, b));
    hz[x] = static_cast<uint16_t>(m.haze(mn));
  }
}

// The statistics planes: the whole frame, or in big mode (5, 6, 5) / 16 samples.
void prepass(const uint16_t* rgb, const DehazeV1Geometry& g, int d, const PixelMeasures& m, PrepassPlanes& pl) {
  const int W = g.width, H = g.height, Ws = g.statWidth;
  const int s8 = d - 8;
  if (!g.big) {
    const size_t n = static_cast<size_t>(W) * H;
    for (int y = 0; y < H; ++y) {
      const size_t row = static_cast<size_t>(y) * W;
      measure_row(rgb + 3 * row, W, s8, m, pl.brightS.data() + row, pl.hazeS.data() + row);
    }
    // measure_row leaves the dark and luma planes alone, so this pass fills them; the planes are
    // not cleared beforehand and need every value written. The luma weights add up to 256, which
    // keeps 8-bit input within 0..255.
    for (size_t i = 0; i < n; ++i) {
      const int32_t r = rgb[3 * i] >> s8, gg = rgb[3 * i + 1] >> s8, b = rgb[3 * i + 2] >> s8;
      pl.darkS[i] = static_cast<uint16_t>(std::min(r, std::min(gg, b)));
      pl.lumaS[i] = static_cast<uint16_t>((77 * r + 150 * gg + 29 * b + 128) >> 8);
    }
    return;
  }
  // Big mode: each statistics value is that of pixel (2y'+1, 2x'+1), clamped,
  // after the horizontal (5, 6, 5) / 16 filter.
  for (int ys = 0; ys < g.statHeight; ++ys) {
    // The clamp matters for odd sizes: with H = 5 there are 3 statistics rows, and the last one
    // asks for row 5 but gets row 4.
    const int y = std::min(2 * ys + 1, H - 1);
    const uint16_t* px = rgb + static_cast<size_t>(y) * W * 3;
    for (int xs = 0; xs < Ws; ++xs) {
      const int x = std::min(2 * xs + 1, W - 1);
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, W - 1);
      int32_t f[3];
      for (int c = 0; c < 3; ++c) {
        f[c] = (5 * (px[3 * xl + c] >> s8) + 6 * (px[3 * x + c] >> s8) + 5 * (px[3 * xr + c] >> s8)) >> 4;
      }
      const int32_t mn = std::min(f[0], std::min(f[1], f[2]));
      const size_t i = static_cast<size_t>(ys) * Ws + xs;
      pl.brightS[i] = static_cast<uint16_t>(m.bright(f[0], f[1], f[2]));
      pl.darkS[i] = static_cast<uint16_t>(mn);
      pl.lumaS[i] = static_cast<uint16_t>((77 * f[0] + 150 * f[1] + 29 * f[2] + 128) >> 8);
      pl.hazeS[i] = static_cast<uint16_t>(m.haze(mn));
    }
  }
}

// Statistics copy of a dehazed plane: big mode filters (5, 6, 5) / 16 at (2y+1, 2x+1).
void stat_copy(const uint16_t* j, const DehazeV1Geometry& g, uint16_t* out) {
  const int W = g.width, H = g.height;
  if (!g.big) {
    std::memcpy(out, j, static_cast<size_t>(W) * H * 2);
    return;
  }
  for (int ys = 0; ys < g.statHeight; ++ys) {
    const uint16_t* row = j + static_cast<size_t>(std::min(2 * ys + 1, H - 1)) * W;
    for (int xs = 0; xs < g.statWidth; ++xs) {
      const int x = std::min(2 * xs + 1, W - 1);
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, W - 1);
      out[static_cast<size_t>(ys) * g.statWidth + xs] = static_cast<uint16_t>((5 * row[xl] + 6 * row[x] + 5 * row[xr]) >> 4);
    }
  }
}

// One IIR step of the scalar and curve updates.
inline uint16_t iir_blend(uint32_t v, uint32_t x, int64_t s, int64_t e) {
  // v is in 64ths and the table in 256ths, so w is the old value's share of 256. With v = 48 and x
  // = 0, w is 192, and going from 200 to 100 gives (38400 + 6400 + 128) / 256 = 175. At x = 79 the
  // table gives 0 and the new value is taken at once, so small changes are smoothed and large
  // jumps are followed.
  const int64_t w = (v * dehaze_lut_floor(kDehazeIirWeights, static_cast<int32_t>(x), 3) + 32) >> 6;
  return static_cast<uint16_t>((w * s + (256 - w) * e + 128) / 256);
}

// x of a scalar state: min(((4096 / sigma) * dlt + round) >> shift, 79); a zero
// scale gives 79 (weight 0).
inline uint32_t scalar_x(int32_t sigma, uint32_t dlt, uint32_t round, int shift) {
  if (sigma == 0) return 79;
  const uint32_t scale = static_cast<uint32_t>(4096 / sigma);
  const uint16_t x = static_cast<uint16_t>((scale * dlt + round) >> shift);
  // The cap keeps the table lookup in bounds: 79 is index 9 with fraction 7, which reads knot 10,
  // the last one. For the air state, a sigma of 32 and a difference of 10 give (128 * 10 + 64) >>
  // 7 = 10.
  return std::min<uint32_t>(x, 79);
}

}  // namespace

// Unlike the IIR table this one ends in 2, not 0, so a lookup at the capped index 79 still gives a
// weight of 2.
const uint16_t kDehazeRangeWeights[11] = {256, 240, 199, 146, 94, 54, 27, 12, 5, 2, 2};
const uint16_t kDehazeEdgeNoise[17] = {0,    362,  512,  627,  724,  810,  887,  958, 1024,
                                       1086, 1145, 1201, 1254, 1305, 1355, 1402, 1448};

DehazeV1Geometry dehaze_v1_geometry(int width, int height) {
  DehazeV1Geometry g;
  g.width = width;
  g.height = height;
  // Sizes round up so that edge samples and partial blocks are kept. A 3840 x 2160 frame has 1920
  // x 1080 statistics and 120 x 68 blocks, the same grid as a 1920 x 1080 frame, whose blocks then
  // cover 16 pixels instead of 32.
  g.big = width > 2560;
  g.statWidth = g.big ? (width + 1) / 2 : width;
  g.statHeight = g.big ? (height + 1) / 2 : height;
  g.bw = (g.statWidth + 15) / 16;
  g.bh = (g.statHeight + 15) / 16;
  return g;
}

void dehaze_hist256(const uint16_t* plane, int width, int height, int n, uint32_t* counts) {
  const size_t total = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < total; ++i) {
    // Larger values are skipped, which keeps the index inside counts. The array is added to and
    // not cleared, so callers pass it zeroed.
    if (plane[i] < n) ++counts[plane[i]];
  }
}

uint32_t dehaze_v1_dark_weight(const uint16_t* dark, int width, int height, const VxdehazeRegs& regs) {
  uint32_t hd[256] = {};
  dehaze_hist256(dark, width, height, 256, hd);
  const int32_t minTh = clamp_range(regs.dc_min_th, 0, 256);
  uint32_t hi = 0, lo = 0;
  // A negative threshold would index before the histogram, so the sum starts at 0 then; a
  // threshold above 255 leaves hi at 0. Dividing by 256 makes minTh * hi count about minTh / 256
  // of the bright pixels.
  for (int v = std::max(regs.dc_max_th, 0); v < 256; ++v) hi += hd[v];
  hi /= 256;
  for (int v = 0; v < minTh; ++v) lo += hd[v];
  const uint32_t n = lo + static_cast<uint32_t>(minTh) * hi;
  // rx and ry are rounded reciprocals, so q is about 256 n / (width * height) without a division
  // by the area. For 1920 x 1080 and n = 518400, a quarter of the pixels, rx is 34, ry 30 and q
  // 63, and the result is (193 * 193 + 128) / 256 = 146.
  const uint32_t rx = (65536u + width / 2) / width, ry = (32768u + height / 2) / height;
  const uint32_t q = (n * rx * ry) >> 23;
  const int64_t t = 256 - static_cast<int64_t>(q);
  return static_cast<uint32_t>((t * t + 128) / 256);
}

DehazeV1AirEstimate dehaze_v1_estimate_air(const uint16_t* luma, int width, int height, const VxdehazeRegs& regs) {
  const int bw = (width + 15) / 16, bh = (height + 15) / 16;
  const int nBlocks = bw * bh;
  std::vector<uint16_t> means(static_cast<size_t>(nBlocks));
  int32_t bmin = 255, bmax = 0;
  uint64_t tSum = 0;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      uint32_t s = 0;
      for (int r = 0; r < 16; ++r) {
        const uint16_t* row = luma + static_cast<size_t>(std::min(by * 16 + r, height - 1)) * width;
        uint32_t rowSum = 0;
        for (int c = 0; c < 16; ++c) rowSum += row[std::min(bx * 16 + c, width - 1)];
        // Each row adds four times its mean, so s ends as 64 times the block mean. A flat block of
        // 100 gives 400 a row and s = 6400; the mean is 100, and tSum gets 1600, keeping 4
        // fraction bits for the frame mean.
        s += (rowSum * 4 + 8) / 16;
      }
      const int32_t m = static_cast<int32_t>((s + 32) / 64);
      means[static_cast<size_t>(by) * bw + bx] = static_cast<uint16_t>(m);
      bmin = std::min(bmin, m);
      bmax = std::max(bmax, m);
      tSum += (s + 2) / 4;
    }
  }
  const uint16_t t = static_cast<uint16_t>(tSum / static_cast<uint64_t>(nBlocks));
  int32_t gmean = (t + 8) / 16;
  uint32_t hb[256] = {};
  dehaze_hist256(means.data(), bw, bh, 256, hb);

  const int32_t yhist = clamp_range(regs.yhist_th, 0, 255);
  uint64_t pSum = 0;
  // Only bins from yhist up are summed, but the divisor is the number of all blocks, so pMean is
  // the part of the frame mean that the bright blocks bring in.
  for (int v = yhist; v < 256; ++v) pSum += static_cast<uint64_t>(v + 1) * hb[v];
  const int32_t pMean = static_cast<int32_t>(pSum / static_cast<uint64_t>(nBlocks));
  int32_t loBin = 0, hiBin = 0;
  const int64_t blkTh = regs.yblk_th;
  // Finds the lowest and highest bins up to yhist that hold at least yblk_th blocks, so sparse
  // bins do not widen the range. Where no bin qualifies, the bound stays 0. Bounds of 30 and 150
  // give a spread of 121 / 3 = 40.
  for (int v = 0; v < yhist; ++v) {
    if (hb[v] >= blkTh) {
      loBin = v;
      break;
    }
  }
  for (int v = yhist; v >= 1; --v) {
    if (hb[v] >= blkTh) {
      hiBin = v;
      break;
    }
  }
  const int32_t spread = static_cast<int16_t>((hiBin - loBin + 1) / 3);
  // Moves the bright blocks' part from the mean to the minimum: bmin 60, gmean 90 and pMean 20
  // become 80 and 70. Both limits below use the moved values.
  if (pMean < bmin) {
    bmin = std::min(bmin + pMean, 255);
    gmean -= pMean;
  }
  // A black frame has mean 0, which would otherwise divide by zero in wt1.
  const int32_t gm = gmean == 0 ? 1 : gmean;

  // The limit of 256 keeps the loop inside the histogram. If no block lies below dLimit, the
  // divisor 1 gives dmean 0 and so wt1 0. With dmean 40 and gm 100, wt1 is 10240 / 100 = 102
  // before the wt_max cap.
  const int32_t dLimit = std::min(std::min(regs.dark_th, spread + bmin), 256);
  uint64_t ds = 0, dc = 0;
  for (int v = 0; v < dLimit; ++v) {
    ds += static_cast<uint64_t>(v + 1) * hb[v];
    dc += hb[v];
  }
  const uint32_t dmean = static_cast<uint32_t>(ds / std::max<uint64_t>(dc, 1));
  DehazeV1AirEstimate est;
  est.wt1 = std::min(static_cast<uint32_t>(regs.wt_max), dmean * 256u / static_cast<uint32_t>(gm));

  // b never exceeds bmax, so the average below takes in at least the brightest block.
  const int32_t b = std::min(std::min(regs.bright_max, bmax), std::max(regs.bright_min, gmean + bmin));
  uint64_t bs = 0, bc = 0;
  for (int v = std::max(b - 1, 0); v < 256; ++v) {
    bs += static_cast<uint64_t>(v + 1) * hb[v];
    bc += hb[v];
  }
  const uint32_t bmean = static_cast<uint32_t>(bs / std::max<uint64_t>(bc, 1));
  // air_min is applied last and wins if it is larger than air_max.
  est.air = std::max(static_cast<uint32_t>(regs.air_min), std::min(bmean, static_cast<uint32_t>(regs.air_max)));
  return est;
}

uint32_t dehaze_v1_iir_factor(int32_t counter, int32_t stabFnum) {
  uint32_t n = std::min(static_cast<uint32_t>(counter) + 2u, static_cast<uint32_t>(stabFnum));
  if (n == 0) n = 1;  // a zero frame count takes the frame's own value
  // The old value's share grows as frames arrive: with stab_fnum 8, counter 0 gives n = 2 and 32
  // of 64, and from counter 6 on it stays at 56 of 64.
  return ((n - 1) * 64) / n;
}

int dehaze_v1_core(const VxdehazeRegs& regs, const uint16_t* rgb, int W, int H, int d, DehazeWork& work,
                   int32_t counter, uint16_t* outR, uint16_t* outG, uint16_t* outB, ImageHeaderCommon* gainHeader,
                   DehazeV1Trace* trace) {
  const DehazeV1Geometry g = dehaze_v1_geometry(W, H);
  const int p = std::min(d, 10);
  const size_t n = static_cast<size_t>(W) * H;
  const size_t ns = static_cast<size_t>(g.statWidth) * g.statHeight;
  const size_t cells = static_cast<size_t>(g.bw) * g.bh;
  const uint16_t pMax = static_cast<uint16_t>((1 << p) - 1);

  // Seeds what the first frame reads and what its IIR steps start from. The curves are straight
  // lines: at p = 10 knot i holds 16 i.
  if (counter == 0) {
    work.wt_iir = 3;
    work.air_iir = 200;
    work.tmax_iir = 205;
    std::fill(work.air_grid, work.air_grid + cells, uint16_t{255});
    std::fill(work.haze_grid, work.haze_grid + cells, uint16_t{255});
    for (int i = 0; i < kDehazeCurvePoints; ++i) {
      work.curve_r[i] = work.curve_g[i] = work.curve_b[i] = static_cast<uint16_t>(((1 << p) / 64) * i);
    }
  }

  const PixelMeasures measures{regs.enhance_en == 1, work.wt_iir};
  PrepassPlanes pl;
  pl.brightS.reset_uncleared(ns);  // the prepass writes every value
  pl.darkS.reset_uncleared(ns);
  pl.hazeS.reset_uncleared(ns);
  pl.lumaS.reset_uncleared(ns);
  prepass(rgb, g, d, measures, pl);

  const uint32_t wt0 = dehaze_v1_dark_weight(pl.darkS.data(), g.statWidth, g.statHeight, regs);
  const DehazeV1AirEstimate est = dehaze_v1_estimate_air(pl.lumaS.data(), g.statWidth, g.statHeight, regs);
  int64_t wt = std::min(wt0, est.wt1);
  int64_t air = est.air;
  // Uses the estimated air, before the register value is mixed in below.
  int64_t tmax = std::min(static_cast<uint32_t>(regs.tmax_base) * static_cast<uint32_t>(air) / 256 +
                              static_cast<uint32_t>(regs.tmax_off),
                          static_cast<uint32_t>(regs.tmax_max));
  // 255 counts as 256 so that full override is exact: with cfg_wt 200 and an estimate of 0, 255
  // would give 51000 >> 8 = 199.
  const int64_t alpha = regs.cfg_alpha == 255 ? 256 : regs.cfg_alpha;
  wt = (alpha * regs.cfg_wt + (256 - alpha) * wt) >> 8;
  air = (alpha * regs.cfg_air + (256 - alpha) * air) >> 8;
  tmax = (alpha * regs.cfg_tmax + (256 - alpha) * tmax) >> 8;

  DehazePlane<uint16_t> airGrid(cells), hazeGrid(cells);
  // Each constructor builds this frame's grid in the local plane and prepares the previous grid
  // for row(). The filters keep references to regs and work, and row() reads air_iir, so the
  // states must stay unchanged until the last row.
  DehazeV1RangeFilter airStage({true, pl.brightS.data(), work.air_grid, airGrid.data()}, g, regs, work, p, counter);
  DehazeV1RangeFilter hazeStage({false, pl.hazeS.data(), work.haze_grid, hazeGrid.data()}, g, regs, work, p, counter);

  // Row by row: the bright and haze rows, the air stage's air_map row, the haze
  // stage's factors (t_map), then the recovery in signed 32-bit arithmetic
  // wrapping as the hardware does; the gain map takes the factors' low 16 bits.
  // The dehazed planes are kept apart only for the GAIN block, which reads them
  // beside the results; otherwise the result planes hold them and the curves
  // (or the rescaling) then work in place.
  const bool keepDehazed = regs.gain_en != 0 && gainHeader;
  DehazePlane<uint16_t> jr, jg, jb, gain;
  if (keepDehazed) {  // the rows below write every value of these planes
    jr.reset_uncleared(n);
    jg.reset_uncleared(n);
    jb.reset_uncleared(n);
  }
  if (regs.gain_en != 0) gain.reset_uncleared(n);
  uint16_t* jp[3] = {outR, outG, outB};
  if (keepDehazed) {
    jp[0] = jr.data();
    jp[1] = jg.data();
    jp[2] = jb.data();
  }
  const int shift = d - p;
  const bool dc = regs.dc_en == 1;
  std::vector<uint16_t> brightRow(static_cast<size_t>(W)), hazeRow(brightRow.size()), airRow(brightRow.size());
  std::vector<uint32_t> factors(brightRow.size());
  for (int y = 0; y < H; ++y) {
    const size_t row = static_cast<size_t>(y) * W;
    measure_row(rgb + 3 * row, W, d - 8, measures, brightRow.data(), hazeRow.data());
    airStage.row(y, brightRow.data(), airRow.data(), nullptr);
    hazeStage.row(y, hazeRow.data(), nullptr, factors.data());
    for (int x = 0; x < W; ++x) {
      const size_t i = row + x;
      const uint32_t a = airRow[x], t = factors[x];
      // A factor of 1024 means no change, which is what the gain map gets when recovery is off.
      if (gain.size()) gain[i] = dc ? static_cast<uint16_t>(t) : uint16_t{1024};
      for (int c = 0; c < 3; ++c) {
        const int32_t v = rgb[3 * i + c] >> shift;
        if (!dc) {
          jp[c][i] = static_cast<uint16_t>(v);
          continue;
        }
        // Stretches the pixel's distance from the air value by t / 1024, with both at p bits. For
        // a = 800, v = 700 and t = 2048 the sum is 614912, and 614912 / 1024 = 600: the distance
        // of 100 has become 200.
        const uint32_t sum = a * 1024u + static_cast<uint32_t>(v - static_cast<int32_t>(a)) * t + 512u;
        const int32_t j = static_cast<int16_t>(static_cast<int32_t>(sum) / 1024);
        jp[c][i] = static_cast<uint16_t>(j < 0 ? 0 : (j > pMax ? pMax : j));
      }
    }
  }

  uint32_t strength;
  if (regs.hist_para_en == 1) {
    strength = static_cast<uint32_t>(regs.hist_scale);
  } else {
    // Follows the square of the weight from earlier runs: wt_iir 128 gives 64, and a hist_gratio
    // of 32 then gives (2048 + 4) / 8 = 256.
    strength = (((static_cast<uint32_t>(work.wt_iir) * work.wt_iir + 128) >> 8) * static_cast<uint32_t>(regs.hist_gratio) + 4) / 8;
  }
  strength = static_cast<uint32_t>((alpha * regs.cfg_gratio + (256 - alpha) * static_cast<int64_t>(strength)) / 256);

  if (trace) *trace = DehazeV1Trace{wt0, est.wt1, est.air, wt, air, tmax, strength};

  uint16_t newCurves[3][kDehazeCurvePoints];
  uint16_t* curves[3] = {work.curve_r, work.curve_g, work.curve_b};
  uint16_t* outs[3] = {outR, outG, outB};
  if (regs.hist_en == 1) {
    const DehazeV1Kernels kernels = dehaze_v1_kernels(regs);
    DehazePlane<uint16_t> js;
    js.reset_uncleared(ns);  // each statistics copy is written whole
    uint32_t bins[3][64] = {};
    // All histograms are taken before any curve is applied, because jp may be the result planes
    // and the curves then overwrite them.
    for (int c = 0; c < 3; ++c) {
      stat_copy(jp[c], g, js.data());
      dehaze_v1_edge_hist(js.data(), g.statWidth, g.statHeight, p, kernels, strength, regs, bins[c]);
    }
    if (regs.hist_channel != 0) {
      uint32_t merged[64];
      // One curve for all channels keeps them in step. The factor 5 / 16 stands close to a third:
      // three bins of 160 give 150.
      for (int k = 0; k < 64; ++k) merged[k] = (bins[0][k] + bins[1][k] + bins[2][k]) * 5 / 16;
      dehaze_v1_cdf_curve(merged, p, newCurves[0]);
      std::memcpy(newCurves[1], newCurves[0], sizeof newCurves[0]);
      std::memcpy(newCurves[2], newCurves[0], sizeof newCurves[0]);
    } else {
      for (int c = 0; c < 3; ++c) dehaze_v1_cdf_curve(bins[c], p, newCurves[c]);
    }
    // The frame gets the curves from earlier runs; newCurves only feed the IIR below.
    for (int c = 0; c < 3; ++c) dehaze_v1_apply_curve(curves[c], jp[c], n, p, d, outs[c]);
  } else {
    for (int c = 0; c < 3; ++c) {
      // With the histogram off the target is the straight line, so the stored curves move back to
      // it over the following frames.
      for (int i = 0; i < kDehazeCurvePoints; ++i) newCurves[c][i] = static_cast<uint16_t>(((1 << p) / 64) * i);
      for (size_t i = 0; i < n; ++i) {
        outs[c][i] = p < d ? static_cast<uint16_t>(jp[c][i] << (d - p)) : static_cast<uint16_t>(jp[c][i] >> (p - d));
      }
    }
  }

  if (regs.gain_en != 0) {
    if (gainHeader) {
      const uint16_t* a[3] = {jp[0], jp[1], jp[2]};
      const uint16_t* b[3] = {outR, outG, outB};
      const uint16_t* cv[3] = {work.curve_r, work.curve_g, work.curve_b};
      // Must come before the IIR loop, so that the curves passed are those this frame was
      // processed with.
      gain_collect_dehaze(*gainHeader, gain.data(), rgb, a, b, cv, d, p, kDehazeCurvePoints, regs.gain_en);
    }
  }

  std::memcpy(work.air_grid, airGrid.data(), cells * 2);
  std::memcpy(work.haze_grid, hazeGrid.data(), cells * 2);

  const uint32_t v = dehaze_v1_iir_factor(counter, regs.stab_fnum);
  // A sigma of 8 gives 32: a knot that differs by 5 gets x = 164 >> 3 = 20, and one that differs
  // by 20 reaches the cap and jumps to the new value. A sigma above 256 gives 0, the strongest
  // smoothing.
  const uint16_t sw = regs.sigma == 0 ? 0 : static_cast<uint16_t>(256 / regs.sigma);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kDehazeCurvePoints; ++i) {
      const int32_t old = curves[c][i], now = newCurves[c][i];
      const uint32_t dlt = static_cast<uint32_t>(old > now ? old - now : now - old);
      const uint32_t x = regs.sigma == 0 ? 79 : std::min<uint32_t>((sw * dlt + 4) >> 3, 79);
      curves[c][i] = iir_blend(v, x, old, now);
    }
  }

  auto absdiff16 = [](int64_t s, int64_t e) { return static_cast<uint16_t>(s > e ? s - e : e - s); };
  // The weight is measured on a coarser scale than air and tmax: with a sigma of 2 and a
  // difference of 2, x is 1 here and 32 for the other two.
  work.wt_iir = iir_blend(v, scalar_x(regs.wt_sigma, absdiff16(work.wt_iir, wt), 2048, 12), work.wt_iir, wt);
  work.air_iir = iir_blend(v, scalar_x(regs.air_sigma, absdiff16(work.air_iir, air), 64, 7), work.air_iir, air);
  work.tmax_iir = iir_blend(v, scalar_x(regs.tmax_sigma, absdiff16(work.tmax_iir, tmax), 64, 7), work.tmax_iir, tmax);
  return 1;
}

void dehaze_v1_run(ImageHeaderCommon* head, const VxdehazeRegs& regs, DehazeWork& work, int32_t counter, IspImage* in,
                   IspImage* out) {
  module_enter(head, in, out);
  const int W = head->width, H = head->height, d = head->bitDepth;
  const size_t n = W > 0 && H > 0 ? static_cast<size_t>(W) * H : 0;
  const bool fits = n > 0 && 3 * n <= in->slotSamples;
  // The core shifts by d - 8, so fewer than 8 bits cannot be processed. Frames turned away here
  // leave the work block as it was, and one that does not fit the input slot is not copied either.
  if (regs.dehaze_en == 0 || !fits || d < 8 || d > 16) {
    if (regs.dehaze_en != 0) {
      sim_log(TR_ERROR, "VXDEHAZE: %dx%d frame of %d bits not processed, frame passed through", W, H, d);
    }
    // A switched-off stage passes its input on.
    if (fits) std::memcpy(out->slotData[0], in->slotData[0], 3 * n * sizeof(uint16_t));
    module_leave(head, out);
    return;
  }
  DehazePlane<uint16_t> rgb, outR, outG, outB;  // all written whole
  rgb.reset_uncleared(3 * n);
  outR.reset_uncleared(n);
  outG.reset_uncleared(n);
  outB.reset_uncleared(n);
  // Input below 12 bits is read at 12-bit scale and brought down to d bits: at d = 10, 4092
  // becomes 1023.
  const int down = d < 12 ? 12 - d : 0;
  const uint16_t* s = in->slotData[0];
  for (size_t i = 0; i < n; ++i) {
    rgb[3 * i] = static_cast<uint16_t>(s[3 * i + 2] >> down);
    rgb[3 * i + 1] = static_cast<uint16_t>(s[3 * i + 1] >> down);
    rgb[3 * i + 2] = static_cast<uint16_t>(s[3 * i] >> down);
  }
  dehaze_v1_core(regs, rgb.data(), W, H, d, work, counter, outR.data(), outG.data(), outB.data(), head);
  // Results are limited to d bits, then go back to B, G, R order.
  const uint16_t top = static_cast<uint16_t>((1u << d) - 1);
  uint16_t* o = out->slotData[0];
  for (size_t i = 0; i < n; ++i) {
    o[3 * i + 2] = std::min(outR[i], top);
    o[3 * i + 1] = std::min(outG[i], top);
    o[3 * i] = std::min(outB[i], top);
  }
  module_leave(head, out);
}

}  // namespace pipesim
