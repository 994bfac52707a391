/*
 * Removes haze from a frame or enhances its contrast, with register packing and frame-to-frame
 * smoothing around it. dehaze_v2_run checks the frame and hands it to dehaze_v2_frame, which
 * unpacks the registers, splits the pixels into planes, runs one of the two modes, applies the
 * optional histogram curve and interleaves the result again. DehazeV2State holds the planes and
 * settings of one frame, while DehazeWork brings in the grid, the curve and the smoothed estimates
 * of earlier frames. The dehaze mode works with those earlier estimates, and iir_update blends in
 * the new ones only after the pixels are done.
 */
#include "pipesim/color/dehaze/dehaze_v2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"

namespace pipesim {

namespace {

// A relative path, so the file lands in the working folder. The first frame opens it for writing
// and closes it at once, which creates it or empties an existing one.
constexpr const char* kParaFile = "dh_para.dat";

// Masking keeps the low n bits and does not saturate: -1 in 5 bits becomes 31, and 300 in 8 bits
// becomes 44. n must stay below 32 for the shift to be defined.
inline uint32_t bits_of(int32_t v, int n) { return static_cast<uint32_t>(v) & ((1u << n) - 1); }
inline uint32_t field(uint32_t word, int low, int n) { return (word >> low) & ((1u << n) - 1); }
inline uint32_t absdiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
inline int32_t clamp_to(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Frame count ramp of an IIR: (64 n - 64) / n with n = min(counter + 1, frames); 0 frames act as 1.
uint32_t ramp_weight(int32_t counter, uint32_t frames) {
  // Counter 0 gives n = 1 and weight 0, so the first frame ignores history. Counter 1 gives 32,
  // and with 8 frames the weight stops rising at 56, always short of 64.
  uint32_t n = std::min(static_cast<uint32_t>(counter) + 1u, frames);
  if (n == 0) n = 1;
  return (64 * n - 64) / n;
}

// Blends the previous value with weight d / 256 and the current one with the rest: previous 200,
// current 100 and d 192 give 175. The table is read at the difference a, held to 79, and g scales
// the result, so g = 0 returns the current value unchanged. d must not exceed 256, or the unsigned
// 256 - d wraps.
uint16_t iir_step(uint32_t a, uint32_t previous, uint32_t current, uint32_t g) {
  const uint32_t d = (g * dehaze_curve_interp(kDehazeIirWeights, std::min<uint32_t>(a, 79), 3) + 32) >> 6;
  return static_cast<uint16_t>((previous * d + (256 - d) * current + 128) >> 8);
}

// The four state updates that a zero difference scale turns into "take the new value".
uint32_t scaled_difference(uint32_t diff, uint32_t scale, int shift) {
  return scale == 0 ? 79 : (diff * scale) >> shift;
}

}  // namespace

// Prepares the kernels, the smoothing weights and the enhancement curve. It reads s.regs,
// s.counter and s.work, so these have to be set first.
void dehaze_v2_setup(DehazeV2State& s) {
  // The dehaze mode uses the smoothed values before iir_update replaces them, so the first frame
  // runs on these seeds.
  if (s.counter == 0 && s.work) {
    s.work->wt_iir = 3;
    s.work->air_iir = 200;
    s.work->tmax_iir = 205;
  }
  // The weights of each kernel sum to zero, so a flat area gives no response, and the last row is
  // zero, so only two pixel rows take part.
  static const int kernels[3][9] = {{1, 2, 1, -1, -2, -1, 0, 0, 0}, {1, 0, -1, 2, 0, -2, 0, 0, 0},
                                    {1, -2, 1, 2, -4, 2, 0, 0, 0}};
  for (int k = 0; k < 3; ++k) {
    s.K[k] = MAT<int>(3, 3);
    for (int i = 0; i < 9; ++i) s.K[k].at(i / 3, i % 3) = kernels[k][i];
  }
  s.gauss = MAT<unsigned int>(3, 3);
  const uint32_t corner = s.regs.gauss_corner, edge = s.regs.gauss_edge, centre = s.regs.gauss_centre;
  const unsigned int g[9] = {corner, edge, corner, edge, centre, edge, corner, edge, corner};
  s.gauss.copy_from(g);
  std::memcpy(s.enh, s.regs.enh_curve, sizeof s.enh);
}

namespace {

// Averages the statistics luma in 16x16 blocks and leaves the minimum, maximum, mean and a
// histogram of block levels. Fractions are kept along the way: for a flat block of 100, v is 1600
// (sixteenths), yb is 100, and acc grows by 400 (quarters), which the last line divides back to
// 100.
void block_stats(DehazeV2State& s, uint32_t hY[256]) {
  const int Ws = s.geo.statWidth, Hs = s.geo.statHeight;
  const int bcols = (Ws + 15) / 16, brows = (Hs + 15) / 16;
  // The size is rounded up to whole blocks, so a partial block at the right or bottom edge counts
  // as much as a full one.
  MAT<unsigned short> padded = s.Y.resize(bcols * 16, brows * 16);
  uint32_t bmax = 0, bmin = 255;
  uint64_t acc = 0;
  std::fill(hY, hY + 256, 0u);
  for (int by = 0; by < brows; ++by) {
    for (int bx = 0; bx < bcols; ++bx) {
      uint32_t vsum = 0;
      for (int r = 0; r < 16; ++r) {
        const unsigned short* row = padded.row(by * 16 + r) + bx * 16;
        uint32_t sum = 0;
        for (int c = 0; c < 16; ++c) sum += row[c];
        vsum += (4 * sum + 8) / 16;
      }
      const uint32_t v = (4 * vsum + 8) / 16;
      const uint32_t yb = (v + 8) / 16;
      acc += (v + 2) / 4;
      bmax = std::max(bmax, yb);
      bmin = std::min(bmin, yb);
      ++hY[std::min<uint32_t>(yb, 255)];
    }
  }
  const uint64_t blocks = static_cast<uint64_t>(bcols) * brows;
  s.blockMax = bmax;
  s.blockMin = bmin;
  s.blockMean = static_cast<uint32_t>((acc / blocks + 2) / 4);
}

// Derives this frame's haze weight, air light and tmax from the dark-channel histogram hD and the
// block histogram hY. It needs the results of block_stats and changes blockMin and blockMean
// before using them further down.
void estimate(DehazeV2State& s, MAT<unsigned int>& hD, const uint32_t hY[256]) {
  const DehazeV2Params& r = s.regs;
  const uint64_t blocks = static_cast<uint64_t>((s.geo.statWidth + 15) / 16) * ((s.geo.statHeight + 15) / 16);
  // Bright correction.
  uint64_t bright = 0;
  // Spreads the levels of the bright blocks over all blocks: 5 blocks at level 199 out of 100 give
  // 5 * 200 / 100 = 10. If that is below the minimum, the minimum rises by it and the mean drops
  // by it, so 20 and 90 become 30 and 80.
  for (uint32_t i = r.yhist_th; i < 256; ++i) bright += static_cast<uint64_t>(i + 1) * hY[i];
  const uint32_t m = static_cast<uint32_t>(bright / blocks);
  if (m < s.blockMin) {
    s.blockMin += m;
    s.blockMean = s.blockMean == m ? 1 : s.blockMean - m;
  }
  // Haze weight from the dark channel and from the dark blocks.
  uint32_t lo = 0, hi = 0;
  for (uint32_t i = 0; i < r.dc_min_th; ++i) lo += hD.at(static_cast<int32_t>(i));
  for (uint32_t i = r.dc_max_th; i < 256; ++i) hi += hD.at(static_cast<int32_t>(i));
  // The bright count is treated as if spread evenly over 256 levels, and dc_min_th of those levels
  // are added to the dark count. A bright count under 256 adds nothing.
  const uint32_t c = lo + r.dc_min_th * (hi / 256);
  const uint32_t Ws = static_cast<uint32_t>(s.geo.statWidth), Hs = static_cast<uint32_t>(s.geo.statHeight);
  // Rounded reciprocals stand in for dividing by the picture size: ex * ey is about 2^31 / (Ws *
  // Hs), so after >> 23 x is the share of c in 256ths. For 1024x512 both are 64, and c = 131072, a
  // quarter of the pixels, gives x = 64 and w1 = 144.
  const uint32_t ex = ((Ws >> 1) + 65536) / Ws, ey = ((Hs >> 1) + 32768) / Hs;
  const uint32_t x = std::min<uint32_t>((c * ex * ey) >> 23, 256);
  const uint32_t w1 = ((256 - x) * (256 - x) + 128) >> 8;

  // Finds the lowest and highest levels below yhist_th that hold at least yblk_th blocks. A third
  // of that span above blockMin bounds the dark blocks: levels 20 to 79 with blockMin 18 give 60 /
  // 3 + 18 = 38, unless dark_th is lower.
  const uint32_t n = std::min<uint32_t>(r.yhist_th, 256);
  int32_t first = -1, last = -1;
  for (uint32_t k = 0; k < n; ++k) {
    if (hY[k] >= r.yblk_th) {
      if (first < 0) first = static_cast<int32_t>(k);
      last = static_cast<int32_t>(k);
    }
  }
  // With no level filled enough the span is 1, whose third rounds to 0, so the bound falls back to
  // blockMin.
  if (first < 0) first = last = 0;
  const uint32_t top = std::min<uint32_t>(r.dark_th, static_cast<uint32_t>((last - first + 1) / 3) + s.blockMin);
  uint64_t dsum = 0, dcount = 0;
  for (uint32_t k = 0; k < std::min<uint32_t>(top, 256); ++k) {
    dsum += static_cast<uint64_t>(k + 1) * hY[k];
    dcount += hY[k];
  }
  // Weighs the mean of the dark blocks against the overall mean: 30 against 120 gives 30 * 256 /
  // 120 = 64. The lower bounds of 1 here and in rr prevent a division by zero.
  const uint64_t dm = dsum / std::max<uint64_t>(1, dcount);
  const uint64_t rr = s.blockMean < 2 ? 1 : s.blockMean;
  const uint64_t w2raw = dm * 256 / rr;
  const uint32_t w2 = w2raw < r.wt_max ? static_cast<uint32_t>(w2raw) : r.wt_max;
  uint32_t wt = std::min(w1, w2);

  // Air light.
  const uint32_t start =
      std::min(std::max(s.blockMean + s.blockMin, r.bright_min), std::min(r.bright_max, s.blockMax));
  // The air light is the mean level of the blocks from start upwards. Capping start at blockMax
  // keeps the brightest block in the sum.
  uint64_t asum = 0, acount = 0;
  for (uint32_t k = start; k < 256; ++k) {
    asum += static_cast<uint64_t>(k) * hY[k];
    acount += hY[k];
  }
  const uint32_t a = static_cast<uint32_t>(asum / std::max<uint64_t>(1, acount));
  uint32_t air = a < r.air_min ? r.air_min : std::min(a, r.air_max);
  const uint32_t t = r.tmax_off + r.tmax_base * air / 256;
  uint32_t tmax = t < r.tmax_max ? t : r.tmax_max;

  // Mixes the configured values with the estimates in 256ths: alpha 64, cfg_wt 200 and an estimate
  // of 100 give 125. At alpha 256 the estimates drop out altogether.
  const uint32_t al = s.alpha;
  wt = (al * r.cfg_wt + (256 - al) * wt) / 256;
  air = static_cast<uint16_t>((al * r.cfg_air + (256 - al) * air) / 256);
  tmax = (al * r.cfg_tmax + (256 - al) * tmax) / 256;
  s.newWt = wt;
  s.newAir = air;
  s.newTmax = tmax;
}

// Blends the grid of this frame into the running grid, with weights that add up to 64. It has to
// follow the bilateral pass, because the modes clear s.current just before that call. On the first
// frame g is 0 and the grid becomes a copy of the current one.
void grid_iir(DehazeV2State& s) {
  const uint32_t g = ramp_weight(s.counter, s.regs.grid_fnum);
  for (int y = 0; y < s.geo.bh; ++y) {
    unsigned short* prev = s.grid.row(y);
    const unsigned short* cur = s.current.row(y);
    for (int x = 0; x < s.geo.bw; ++x) prev[x] = static_cast<unsigned short>((g * prev[x] + (64 - g) * cur[x] + 32) / 64);
  }
}

// Row i of the big-mode statistics copy of a plane shifted right by `shift`
// (MAT::half of the shifted plane): (plane.cols + 1) / 2 values.
void shifted_stat_row(const MAT<unsigned short>& plane, int i, int shift, unsigned short* d) {
  // Only the odd row of each pair is read, so there is no averaging between rows. Across, three
  // neighbours are weighted 5, 6, 5: 100, 116, 132 give 116. Indices are held at the last row and
  // column for odd sizes.
  const int last = plane.cols - 1, cols = (plane.cols + 1) / 2;
  const unsigned short* src = plane.row(std::min(2 * i + 1, plane.rows - 1));
  for (int j = 0; j < cols; ++j) {
    const uint32_t a = src[2 * j] >> shift, b = src[std::min(2 * j + 1, last)] >> shift,
                   c = src[std::min(2 * j + 2, last)] >> shift;
    d[j] = static_cast<unsigned short>((5 * a + 6 * b + 5 * c) / 16);
  }
}

// min(a / b, cap) for cap < 1024, a quotient of 0 giving cap: a / b only matters
// below the cap, where a < 2^10 b and, for b < 2^43, both are exact doubles and
// the truncated double quotient is the integer one (its error is below 2^-43,
// a fraction's distance from an integer at least 1 / b).
inline uint64_t capped_quotient(uint64_t a, uint64_t b, uint64_t cap) {
  if (b == 0) return cap;
  // This test has to come before the product below: with b under 2^43 and cap under 2^10, cap * b
  // stays under 2^53 and cannot overflow.
  if (b >= (uint64_t{1} << 43)) return std::min(a / b, cap);
  if (a >= cap * b) return cap;
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(a)) /
                                                    static_cast<double>(static_cast<int64_t>(b))));
}

// Builds the filter seed and the statistics, estimates the values for later frames, then recovers
// the pixels row by row through the callback given to the bilateral filter. The weights applied
// here come from s.work; the new estimates stay in s until iir_update.
int dehaze_mode(DehazeV2State& s) {
  const int W = s.geo.width, H = s.geo.height, sh = s.b - 8;
  const uint32_t wtIir = s.work->wt_iir;
  MAT<unsigned short> seed(H, W, 8, MAT<unsigned short>::Uncleared{});  // written whole, as are the planes below
  // The dark-channel histogram of mn' is gathered as mn' is made.
  MAT<unsigned int> hD(1, 256);
  hD.fill(0);
  unsigned int* hd = hD.begin();
  for (int i = 0; i < H; ++i) {
    const unsigned short *r = s.R.row(i), *g = s.G.row(i), *b = s.B.row(i);
    unsigned short* sd = seed.row(i);
    for (int j = 0; j < W; ++j) {
      const uint32_t mnv = std::min(r[j] >> sh, std::min(g[j] >> sh, b[j] >> sh));
      // The seed falls as the darkest channel rises: weight 128 and minimum 200 give 255 - 100 =
      // 155. The smoothed weight must not exceed 256, or the result could go below zero.
      sd[j] = static_cast<unsigned short>(255 - ((wtIir * mnv + 128) >> 8));
      // In big mode the half-size loop below counts instead. estimate divides by the statistics
      // size, so the histogram must hold exactly that many pixels.
      if (!s.geo.big) ++hd[mnv & 255];
    }
  }
  MAT<unsigned short> seedS = seed;
  if (s.geo.big) {
    const int rowsS = (H + 1) / 2, colsS = (W + 1) / 2;
    seedS = MAT<unsigned short>(rowsS, colsS, 8, MAT<unsigned short>::Uncleared{});
    s.Y = MAT<unsigned short>(rowsS, colsS, 8, MAT<unsigned short>::Uncleared{});
    std::vector<unsigned short> r(static_cast<size_t>(colsS)), g(r.size()), b(r.size());
    for (int i = 0; i < rowsS; ++i) {
      shifted_stat_row(s.R, i, sh, r.data());
      shifted_stat_row(s.G, i, sh, g.data());
      shifted_stat_row(s.B, i, sh, b.data());
      unsigned short *y = s.Y.row(i), *sd = seedS.row(i);
      for (int j = 0; j < colsS; ++j) {
        // The weights add up to 256, so 8-bit channels give an 8-bit luma.
        y[j] = static_cast<unsigned short>((77u * r[j] + 150u * g[j] + 29u * b[j] + 128) >> 8);
        const uint32_t mnv = std::min(r[j], std::min(g[j], b[j]));
        ++hd[mnv & 255];
        sd[j] = static_cast<unsigned short>(255 - ((wtIir * mnv + 128) >> 8));
      }
    }
  } else {
    s.Y = MAT<unsigned short>(H, W, 8, MAT<unsigned short>::Uncleared{});
    for (int i = 0; i < H; ++i) {
      const unsigned short *r = s.R.row(i), *g = s.G.row(i), *b = s.B.row(i);
      unsigned short* y = s.Y.row(i);
      for (int j = 0; j < W; ++j) {
        y[j] = static_cast<unsigned short>((77u * (r[j] >> sh) + 150u * (g[j] >> sh) + 29u * (b[j] >> sh) + 128) >> 8);
      }
    }
  }
  uint32_t hY[256];
  block_stats(s, hY);
  estimate(s, hD, hY);

  const uint32_t tmaxIir = s.work->tmax_iir;
  // The cap drops below 1023 only from tmax_iir 1026 up: 1026 gives 1022 and 2047 gives 512. Zero
  // is handled apart to avoid dividing by it.
  uint64_t cap = tmaxIir == 0 ? 1023 : (uint64_t{1} << 20) / tmaxIir;
  if (cap >= 1023) cap = 1023;
  // s.b is at most 10 and dehaze_v2_run turns away depths below 10, so this shift is 0. A smaller
  // b would make it negative, which is undefined.
  const int down = s.b - 10;
  const int32_t top = (1 << s.b) - 1;
  const uint32_t airIir = s.work->air_iir;
  const bool perPixelAir = s.regs.gain_en != 0;
  // Factor and recovery of each row as soon as the filter has it.
  const int32_t fixedF = dehaze_curve_interp(s.enh, 4 * std::min<uint32_t>(airIir, 255), 6);
  // Computes the factor dv from the filter's two sums, m * 2^18 / n, and scales each channel's
  // distance from f by dv / 1024. With c 600, f 800 and dv 512 the result is 700, so a smaller
  // factor pulls the channel closer to f. Where n is zero, dv is the cap.
  auto recover = [&](int i, const unsigned long long* n, const unsigned long long* m) {
    const unsigned short *r = s.R.row(i), *g = s.G.row(i), *b = s.B.row(i);
    unsigned short *jr = s.JR.row(i), *jg = s.JG.row(i), *jb = s.JB.row(i), *gain = s.gainMap.row(i);
    for (int j = 0; j < W; ++j) {
      const int32_t dv = static_cast<int32_t>(capped_quotient(static_cast<uint64_t>(m[j]) << 18, n[j], cap));
      gain[j] = static_cast<unsigned short>(dv);
      int32_t f = fixedF;
      if (perPixelAir) {
        // A pixel whose brightest channel exceeds the air light uses that channel in its place, so
        // f can differ from pixel to pixel.
        const uint32_t mx = std::max(r[j] >> sh, std::max(g[j] >> sh, b[j] >> sh));
        f = dehaze_curve_interp(s.enh, 4 * std::min<uint32_t>(std::max<uint32_t>(airIir, mx), 255), 6);
      }
      const int32_t c[3] = {r[j] >> down, g[j] >> down, b[j] >> down};
      unsigned short* outs[3] = {jr + j, jg + j, jb + j};
      for (int k = 0; k < 3; ++k) {
        const int32_t v = ((c[k] - f) * dv + 1024 * f + 512) / 1024;
        *outs[k] = static_cast<unsigned short>(v < 0 ? 0 : (v > top ? top : v));
      }
    }
  };
  s.current.fill(0);
  dehaze_v2_bilateral(s, seed, seedS, s.regs.dc_weitcur, recover);
  grid_iir(s);
  return 0;
}

// Filters a luma plane and uses the result as the local base level, keeping detail and colour as
// separate distances from it. It gathers no block statistics and leaves newWt, newAir and newTmax
// alone.
int enhance_mode(DehazeV2State& s) {
  const int W = s.geo.width, H = s.geo.height, sh = s.b - 8;
  MAT<unsigned short> L(H, W, 8, MAT<unsigned short>::Uncleared{});
  for (int i = 0; i < H; ++i) {
    const unsigned short *r = s.R.row(i), *g = s.G.row(i), *b = s.B.row(i);
    unsigned short* l = L.row(i);
    for (int j = 0; j < W; ++j) {
      l[j] = static_cast<unsigned short>((5u * (r[j] >> sh) + 8u * (g[j] >> sh) + 3u * (b[j] >> sh) + 8) >> 4);
    }
  }
  // The filter takes a full-size plane and a statistics-size plane; they are the same picture
  // unless big mode replaces the second with a half-size one.
  MAT<unsigned short> Ls = L;
  if (s.geo.big) {
    const int rowsS = (H + 1) / 2, colsS = (W + 1) / 2;
    Ls = MAT<unsigned short>(rowsS, colsS, 8, MAT<unsigned short>::Uncleared{});
    std::vector<unsigned short> r(static_cast<size_t>(colsS)), g(r.size()), b(r.size());
    for (int i = 0; i < rowsS; ++i) {
      shifted_stat_row(s.R, i, sh, r.data());
      shifted_stat_row(s.G, i, sh, g.data());
      shifted_stat_row(s.B, i, sh, b.data());
      unsigned short* l = Ls.row(i);
      for (int j = 0; j < colsS; ++j) l[j] = static_cast<unsigned short>((5u * r[j] + 8u * g[j] + 3u * b[j] + 8) >> 4);
    }
  }
  // D is enhance_value everywhere, and so is the gain map.
  s.gainMap.fill(static_cast<unsigned short>(s.regs.enhance_value));
  const int down = s.b - 10;
  const int32_t top = (1 << s.b) - 1;
  const int32_t chroma = static_cast<int32_t>(s.regs.enhance_chroma), value = static_cast<int32_t>(s.regs.enhance_value);
  auto enhance = [&](int i, const unsigned long long* n, const unsigned long long* m) {
    const unsigned short *r = s.R.row(i), *g = s.G.row(i), *b = s.B.row(i);
    unsigned short *jr = s.JR.row(i), *jg = s.JG.row(i), *jb = s.JB.row(i);
    for (int j = 0; j < W; ++j) {
      // The quotient is the other way up from the one in dehaze_mode: n / m, times 4 to go from 8
      // to 10 bits. Where m is zero the base is 1023.
      const uint32_t base = static_cast<uint32_t>(capped_quotient(4 * static_cast<uint64_t>(n[j]), m[j], 1023));
      const int32_t c[3] = {r[j] >> down, g[j] >> down, b[j] >> down};
      const int32_t yp = (77 * c[0] + 150 * c[1] + 29 * c[2] + 128) / 256;
      const int32_t lb = dehaze_curve_interp(s.enh, base, 6);
      unsigned short* outs[3] = {jr + j, jg + j, jb + j};
      for (int k = 0; k < 3; ++k) {
        // Adds colour distance and luma detail back onto the mapped base, each with its own gain
        // in 1024ths. With c 700, yp 600, lb 500, chroma 1024 and value 2048 this is 500 + 200 +
        // 100 = 800.
        const int32_t v = ((c[k] - yp) * chroma + (yp - lb) * value + 512 + 1024 * lb) / 1024;
        *outs[k] = static_cast<unsigned short>(v < 0 ? 0 : (v > top ? top : v));
      }
    }
  };
  s.current.fill(0);
  dehaze_v2_bilateral(s, L, Ls, s.regs.dc_weitcur, enhance);
  grid_iir(s);
  return 0;
}

// Moves the three smoothed values towards the new estimates, sharing one ramp weight. The size of
// each change selects its table position: air going from 180 to 200 with air_sigma 64 gives 20 *
// 64 >> 5 = 40. The estimates must come from estimate in the same frame.
void iir_update(DehazeV2State& s) {
  DehazeWork& w = *s.work;
  const uint32_t g = ramp_weight(s.counter, s.regs.stab_fnum);
  w.wt_iir = iir_step(scaled_difference(absdiff(s.newWt, w.wt_iir), s.regs.wt_sigma, 10), w.wt_iir, s.newWt, g);
  w.air_iir = iir_step(scaled_difference(absdiff(s.newAir, w.air_iir), s.regs.air_sigma, 5), w.air_iir, s.newAir, g);
  w.tmax_iir =
      iir_step(scaled_difference(absdiff(s.newTmax, w.tmax_iir), s.regs.tmax_sigma, 5), w.tmax_iir, s.newTmax, g);
}

}  // namespace

// Packs the register fields into words, cutting each to its bit width. Positions and widths have
// to match dehaze_v2_unpack, so a change here needs the same change there.
DehazeV2Regs dehaze_v2_pack(const VxdehazeRegs& r) {
  DehazeV2Regs p{};
  p.word[0] = bits_of(r.dehaze_en, 1) | bits_of(r.hist_channel, 1) << 3 | bits_of(r.dc_en, 1) << 4 |
              bits_of(r.hist_en, 1) << 8 | bits_of(r.hist_para_en, 1) << 12 | bits_of(r.gain_en, 1) << 16 |
              bits_of(r.enhance_en, 1) << 20;
  p.word[1] = bits_of(r.dc_min_th, 8) | bits_of(r.dc_max_th, 8) << 8 | bits_of(r.yhist_th, 8) << 16 |
              bits_of(r.yblk_th, 8) << 24;
  p.word[2] = bits_of(r.bright_min, 8) | bits_of(r.bright_max, 8) << 8 | bits_of(r.wt_max, 9) << 16;
  p.word[3] = bits_of(r.air_min, 8) | bits_of(r.air_max, 8) << 8 | bits_of(r.dark_th, 8) << 16 |
              bits_of(r.tmax_base, 8) << 24;
  p.word[4] = bits_of(r.tmax_off, 10) | bits_of(r.tmax_max, 10) << 16;
  p.word[5] = bits_of(r.hist_k, 5) | bits_of(r.hist_th_off, 8) << 8 | bits_of(r.hist_min, 9) << 16;
  p.word[6] = bits_of(r.hist_scale, 13) | bits_of(r.hist_gratio, 8) << 16;
  p.word[7] = bits_of(r.enhance_chroma, 14) | bits_of(r.enhance_value, 14) << 16;
  p.word[8] = bits_of(r.stab_fnum, 5) | bits_of(r.sigma, 8) << 8 | bits_of(r.wt_sigma, 11) << 16;
  p.word[9] = bits_of(r.air_sigma, 8) | bits_of(r.tmax_sigma, 11) << 8 | bits_of(r.grid_fnum, 4) << 24;
  p.word[10] = bits_of(r.cfg_alpha, 8) | bits_of(r.cfg_air, 8) << 8 | bits_of(r.cfg_wt, 8) << 16;
  p.word[11] = bits_of(r.cfg_tmax, 11) | bits_of(r.cfg_gratio, 13) << 16;
  p.word[12] = bits_of(r.bi_dist_cur, 16) | bits_of(r.bi_dist_pre, 16) << 16;
  p.word[13] = bits_of(r.bi_range, 9);
  p.word[14] = bits_of(r.bi_wt_pre, 9) | bits_of(r.dc_weitcur, 9) << 16;
  // The 17 curve points fill words 15 to 23, two to a word with the even point in the low half;
  // the last point has word 23 to itself.
  for (int k = 0; k < 8; ++k) p.word[15 + k] = bits_of(r.enh_curve[2 * k], 10) | bits_of(r.enh_curve[2 * k + 1], 10) << 16;
  p.word[23] = bits_of(r.enh_curve[16], 10);
  // The smoothing weights are constants and not taken from r: centre 8, edges 4 and corners 2 add
  // up to 32 over the 3x3 kernel.
  p.word[24] = 8u | 4u << 8 | 2u << 16;
  return p;
}

DehazeV2Params dehaze_v2_unpack(const DehazeV2Regs& regs) {
  const uint32_t* w = regs.word;
  DehazeV2Params p{};
  p.dehaze_en = field(w[0], 0, 1);
  p.hist_channel = field(w[0], 3, 1);
  p.dc_en = field(w[0], 4, 1);
  p.hist_en = field(w[0], 8, 1);
  p.hist_para_en = field(w[0], 12, 1);
  p.gain_en = field(w[0], 16, 1);
  p.enhance_en = field(w[0], 20, 1);
  p.dc_min_th = field(w[1], 0, 8);
  p.dc_max_th = field(w[1], 8, 8);
  p.yhist_th = field(w[1], 16, 8);
  p.yblk_th = field(w[1], 24, 8);
  p.bright_min = field(w[2], 0, 8);
  p.bright_max = field(w[2], 8, 8);
  p.wt_max = field(w[2], 16, 9);
  p.air_min = field(w[3], 0, 8);
  p.air_max = field(w[3], 8, 8);
  p.dark_th = field(w[3], 16, 8);
  p.tmax_base = field(w[3], 24, 8);
  p.tmax_off = field(w[4], 0, 10);
  p.tmax_max = field(w[4], 16, 10);
  p.hist_k = field(w[5], 0, 5);
  p.hist_th_off = field(w[5], 8, 8);
  p.hist_min = field(w[5], 16, 9);
  p.hist_scale = field(w[6], 0, 13);
  p.hist_gratio = field(w[6], 16, 8);
  p.enhance_chroma = field(w[7], 0, 14);
  p.enhance_value = field(w[7], 16, 14);
  p.stab_fnum = field(w[8], 0, 5);
  p.sigma = field(w[8], 8, 8);
  p.wt_sigma = field(w[8], 16, 11);
  p.air_sigma = field(w[9], 0, 8);
  p.tmax_sigma = field(w[9], 8, 11);
  p.grid_fnum = field(w[9], 24, 4);
  p.cfg_alpha = field(w[10], 0, 8);
  p.cfg_air = field(w[10], 8, 8);
  p.cfg_wt = field(w[10], 16, 8);
  p.cfg_tmax = field(w[11], 0, 11);
  p.cfg_gratio = field(w[11], 16, 13);
  p.bi_dist_cur = field(w[12], 0, 16);
  p.bi_dist_pre = field(w[12], 16, 16);
  p.bi_range = field(w[13], 0, 9);
  p.bi_wt_pre = field(w[14], 0, 9);
  p.dc_weitcur = field(w[14], 16, 9);
  for (int k = 0; k < 8; ++k) {
    p.enh_curve[2 * k] = static_cast<uint16_t>(field(w[15 + k], 0, 10));
    p.enh_curve[2 * k + 1] = static_cast<uint16_t>(field(w[15 + k], 16, 10));
  }
  p.enh_curve[16] = static_cast<uint16_t>(field(w[23], 0, 10));
  p.gauss_centre = field(w[24], 0, 6);
  p.gauss_edge = field(w[24], 8, 6);
  p.gauss_corner = field(w[24], 16, 6);
  return p;
}

// Big mode halves the statistics, rounding up, and doubles the block, so a block still covers
// 16x16 statistics pixels. A 3840x2160 frame gets 1920x1080 statistics and a 120x68 grid, the same
// grid as 1920x1080 in normal mode.
DehazeV2Geometry dehaze_v2_geometry(int width, int height, const DehazeV2Params& p) {
  DehazeV2Geometry g;
  g.width = width;
  g.height = height;
  g.big = p.hist_channel != 0 || width > 2560;
  g.statWidth = g.big ? (width + 1) / 2 : width;
  g.statHeight = g.big ? (height + 1) / 2 : height;
  g.block = g.big ? 32 : 16;
  g.bw = (width + g.block - 1) / g.block;
  g.bh = (height + g.block - 1) / g.block;
  return g;
}

int dehaze_v2_frame(DehazeV2State& s, const uint16_t* in, uint16_t* out, int W, int H, int bitDepth,
                    const DehazeV2Regs& regs, DehazeWork& work, int32_t counter) {
  s.regs = dehaze_v2_unpack(regs);
  s.geo = dehaze_v2_geometry(W, H, s.regs);
  s.b = std::min(bitDepth, 10);
  s.counter = counter;
  s.work = &work;
  // 255 is the largest value the 8-bit field can hold, so it is raised to 256 to let the
  // configured values take over fully.
  s.alpha = s.regs.cfg_alpha == 255 ? 256 : s.regs.cfg_alpha;
  const DehazeV2Geometry& g = s.geo;
  const int b = s.b;

  // Every plane of the frame is written whole before it is read.
  s.R = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
  s.G = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
  s.B = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
  s.grid = MAT<unsigned short>(g.bh, g.bw, 16, work.haze_grid);
  s.curve = MAT<unsigned short>(1, kDehazeCurvePoints, 16, work.curve_r);

  // Samples are handled as 12-bit values in the image, so with b = 10 two low bits are dropped
  // here and come back as zeros on output.
  const int down = 12 - b;
  for (int i = 0; i < H; ++i) {
    const uint16_t* px = in + static_cast<size_t>(i) * W * 3;
    unsigned short *r = s.R.row(i), *gg = s.G.row(i), *bb = s.B.row(i);
    for (int j = 0; j < W; ++j) {
      // Pixels are interleaved with blue first and red last; the output loop uses the same order.
      r[j] = static_cast<unsigned short>(px[3 * j + 2] >> down);
      gg[j] = static_cast<unsigned short>(px[3 * j + 1] >> down);
      bb[j] = static_cast<unsigned short>(px[3 * j] >> down);
    }
  }

  if (counter == 0) {
    if (FILE* f = std::fopen(kParaFile, "w")) std::fclose(f);  // a folder we cannot write is skipped
    s.grid.fill(255);
    // The starting curve is close to the identity: for 10 bits the step is 16, giving 16, 32, up
    // to 1008, and the last point is set to 1023 because 1024 would not fit.
    const uint32_t step = (1u << b) / 64;
    for (int i = 0; i < 63; ++i) s.curve.at(i) = static_cast<unsigned short>((i + 1) * step);
    s.curve.at(63) = 1023;
  }
  dehaze_v2_setup(s);

  // With dehaze_en off these pointers stay on the input planes, so the frame passes through apart
  // from the dropped low bits.
  const MAT<unsigned short>* outPlanes[3] = {&s.R, &s.G, &s.B};
  if (s.regs.dehaze_en == 1) {
    if (s.regs.dc_en == 1) {
      s.JR = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
      s.JG = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
      s.JB = MAT<unsigned short>(H, W, b, MAT<unsigned short>::Uncleared{});
      s.current = MAT<unsigned short>(g.bh, g.bw, 16);
      s.raw = MAT<unsigned short>(g.bh, g.bw, 16);
      s.gainMap = MAT<unsigned short>(H, W, 16, MAT<unsigned short>::Uncleared{});  // the factor D, written by the mode
      if (s.regs.enhance_en == 1) {
        enhance_mode(s);
      } else {
        dehaze_mode(s);
      }
    } else {
      s.JR = s.R;  // the dehazed planes are the input
      s.JG = s.G;
      s.JB = s.B;
    }
    if (s.regs.hist_en == 1) {
      dehaze_v2_hist(s);  // OR, OG, OB: the stored curve's table over JR, JG, JB
    } else {
      s.OR = s.JR;
      s.OG = s.JG;
      s.OB = s.JB;
    }
    // Runs after the pixels are done, as the mode still needed the old values. Enhancement is left
    // out because it makes no new estimates.
    if (s.regs.dc_en == 1 && s.regs.enhance_en == 0) iir_update(s);
    outPlanes[0] = &s.OR;
    outPlanes[1] = &s.OG;
    outPlanes[2] = &s.OB;

    if (s.regs.dc_en != 1) {
      // By the recovery formula a factor of 1024 returns the pixel unchanged, so the map matches
      // planes that were not dehazed.
      s.gainMap = MAT<unsigned short>(H, W, 16, MAT<unsigned short>::Uncleared{});
      s.gainMap.fill(1024);
    }
  }

  for (int i = 0; i < H; ++i) {
    const unsigned short *r = outPlanes[0]->row(i), *gg = outPlanes[1]->row(i), *bb = outPlanes[2]->row(i);
    uint16_t* px = out + static_cast<size_t>(i) * W * 3;
    for (int j = 0; j < W; ++j) {
      px[3 * j + 2] = static_cast<uint16_t>(r[j] << down);
      px[3 * j + 1] = static_cast<uint16_t>(gg[j] << down);
      px[3 * j] = static_cast<uint16_t>(bb[j] << down);
    }
  }
  return 0;
}

void dehaze_v2_run(ImageHeaderCommon* head, const DehazeV2Regs& regs, DehazeWork& work, int32_t counter, IspImage* in,
                   IspImage* out) {
  module_enter(head, in, out);
  console_printf("DEHAZE_V2 run\n");
  const int W = head->width, H = head->height, depth = head->bitDepth;
  // A width or height of zero or less makes n zero, so fits is false and nothing is copied from
  // the slot.
  const size_t n = W > 0 && H > 0 ? static_cast<size_t>(W) * H : 0;
  const bool fits = n > 0 && 3 * n <= in->slotSamples;
  // Counted with 16-pixel blocks, the finer of the two grids, so the limit covers big mode as
  // well.
  const size_t cells = fits ? static_cast<size_t>((W + 15) / 16) * ((H + 15) / 16) : 0;
  if (!fits || depth < 10 || cells > kDehazeGridEntries) {
    sim_log(TR_ERROR, "VXDEHAZE: %dx%d frame of %d bits not processed, frame passed through", W, H, depth);
    if (fits) std::memcpy(out->slotData[0], in->slotData[0], 3 * n * sizeof(uint16_t));
    module_leave(head, out);
    return;
  }
  {
    DehazeV2State s;
    dehaze_v2_frame(s, in->slotData[0], out->slotData[0], W, H, depth, regs, work, counter);
    // The J and O planes and the gain map are filled only with dehaze_en set, so the gain is
    // collected only then. One curve serves all three channels.
    if (s.regs.dehaze_en == 1) {
      const uint16_t* j[3] = {s.JR.begin(), s.JG.begin(), s.JB.begin()};
      const uint16_t* o[3] = {s.OR.begin(), s.OG.begin(), s.OB.begin()};
      const uint16_t* c[3] = {s.curve.begin(), s.curve.begin(), s.curve.begin()};
      gain_collect_dehaze(*head, s.gainMap.begin(), in->slotData[0], j, o, c, s.OR.bits, s.JR.bits,
                          kDehazeCurvePoints, 1);
    }
  }
  module_leave(head, out);
}

}  // namespace pipesim
