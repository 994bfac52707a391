/*
 * Tone-maps a frame with a local gain per pixel. The kernel makes two passes: the first pre-gains
 * the input in place, keeps a smoothed log luminance plane and reduces the log to a coarse grid;
 * the second estimates a base level per pixel with a bilateral filter over the previous and
 * current grids, then turns base and detail into an output gain. The filtered grid and a motion
 * map live in the state buffer between frames, so frames must arrive in order with a matching
 * frame index. The module entry picks the sample width, supplies buffers and passes the gains on.
 */
#include "pipesim/raw/adrc.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

constexpr int kCurveSegments = 16;
constexpr int32_t kTermLimit = 32767;

// The widths add up to 24576, the largest abscissa the kernel looks up in this curve.
const int kCompresWidths[kCurveSegments] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                            2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048};
// These add up to 2048, so abscissas 0..2047 stay inside the curve; the narrow segments in the
// middle give it finer steps there.
const int kScaleWidths[kCurveSegments] = {256, 128, 128, 128, 128, 128, 64, 64, 64, 64, 128, 128, 128, 128, 128, 256};

// Piecewise-linear 17-point curve over segments of power-of-two widths.
int64_t curve_lookup(const int32_t* curve, const int* widths, int64_t x) {
  // Walks x down to a remainder r inside segment j. With the compression widths, x = 1536 gives j
  // = 1 and r = 512, so the result is the rounded mean of points 1 and 2. A remainder equal to the
  // width stays in its segment and yields the end point exactly. A negative x stays in segment 0
  // and extends its line to the left.
  int j = 0;
  int64_t r = x;
  while (j < kCurveSegments - 1 && r > widths[j]) r -= widths[j++];
  const int64_t w = widths[j];
  const int shift = highest_bit_from(static_cast<uint64_t>(w), 31, 0);
  const int64_t a = curve[j] & 0xFFFF, b = curve[std::min(j + 1, kCurveSegments)] & 0xFFFF;
  return (a * (w - r) + w / 2 + b * r) >> shift;
}

inline int clamp_index(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The grid from the rows of its source (A, or A sampled at odd rows and
// columns in large mode): sums of 4 x 4 blocks, coordinates past the edge
// clamped to the last row or column, then 4 x 4 block maxima of the means.
class GridBuilder {
 public:
  // Block counts round up, so a partial block at the right or bottom edge gets its own sum.
  GridBuilder(int width, int height)
      : width_(width), height_(height), bw_(((width - 1) >> 2) + 1), bh_(((height - 1) >> 2) + 1),
        sums_(static_cast<size_t>(bw_) * bh_, 0) {}

  // Source row r (0..height - 1), in order.
  void add_row(int r, const uint16_t* row) {
    // The last row stands in for the rows past the edge of its block.
    const int times = r == height_ - 1 ? 1 + (4 * (r >> 2) + 3 - r) : 1;
    // Each sum ends up holding 16 samples, whatever the picture size. With 1082 rows, the last
    // block has rows 1080 and 1081 only, so row 1081 counts three times; columns are repeated by
    // the index clamp. This is why finish() can take the mean with a plain shift by 4.
    uint32_t* sums = &sums_[static_cast<size_t>(r >> 2) * bw_];
    for (int bx = 0; bx < bw_; ++bx) {
      uint32_t s = 0;
      for (int dx = 0; dx < 4; ++dx) s += row[clamp_index(4 * bx + dx, width_)];
      sums[bx] += s * static_cast<uint32_t>(times);
    }
  }

  // One grid cell covers 4 x 4 blocks, that is 16 x 16 source samples. Needs every row added
  // first. Since a mean of 16-bit samples stays within 16 bits, so does each grid value, which the
  // 32-bit bilateral form relies on.
  void finish(int cols, int rows, uint32_t* grid) const {
    for (int gy = 0; gy < rows; ++gy) {
      for (int gx = 0; gx < cols; ++gx) {
        uint32_t m = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            m = std::max(m, sums_[static_cast<size_t>(clamp_index(4 * gy + dy, bh_)) * bw_ + clamp_index(4 * gx + dx, bw_)] >> 4);
        grid[static_cast<size_t>(gy) * cols + gx] = m;
      }
    }
  }

 private:
  int width_, height_, bw_, bh_;
  std::vector<uint32_t> sums_;
};

// Spatial term of a grid cell at offset (a, b) cells from the pixel's cell, for
// each position (fx, fy) inside a 16-wide cell: min(spatial, 32767).
std::vector<int32_t> spatial_table(int32_t sgm, int aFrom, int aTo, int bFrom, int bTo, int dyShift) {
  const int na = aTo - aFrom + 1, nb = bTo - bFrom + 1;
  std::vector<int32_t> t(static_cast<size_t>(256) * na * nb);
  // sgm packs a multiplier in its low 8 bits and a right shift in the next 6. With multiplier 1
  // and shift 8, a position 8 samples off the cell centre both ways has squared distance 128,
  // giving 128 x 2048 >> 8 = 1024.
  const int64_t mult = sgm & 255;
  const int shift = (sgm >> 8) & 63;
  for (int fy = 0; fy < 16; ++fy) {
    for (int fx = 0; fx < 16; ++fx) {
      for (int b = 0; b < nb; ++b) {
        for (int a = 0; a < na; ++a) {
          const int64_t dx = fx - 8 - 16 * (aFrom + a);
          // dyShift moves the rows for the distance only: the current grid's rows -3..-1 are
          // weighted as if they lay at -1..1.
          const int64_t dy = fy - 8 - 16 * (bFrom + b + dyShift);
          const uint64_t s = (static_cast<uint64_t>(dx * dx + dy * dy) * mult * 2048) >> shift;
          // Layout is position first, then term row, then term column; the value and sigma arrays
          // use the same term order and must keep matching it.
          t[((static_cast<size_t>(fy) * 16 + fx) * nb + b) * na + a] = static_cast<int32_t>(std::min<uint64_t>(s, kTermLimit));
        }
      }
    }
  }
  return t;
}

// 2^(-d/2048) x 32768 for d = 0..32767 (a term's weight is the value >> 4).
struct NegExpTable {
  std::vector<uint16_t> v;
  NegExpTable() : v(kTermLimit + 1) {
    for (int d = 0; d <= kTermLimit; ++d) v[d] = static_cast<uint16_t>(drc_exp2_neg(static_cast<uint32_t>(d)));
  }
};

// Weight of one grid term: the log difference is scaled by the inverse sigma, squared, and added
// to the spatial term as a negative exponent. With spatial 0, a difference of 2048 and sigma 2048,
// r1 and r2 are both 2048, so the weight is 16384 >> 4 = 1024, half of the maximum 2048. The caps
// keep the table index in range.
inline uint32_t term_weight(const NegExpTable& t, int32_t spatial, int64_t lg, int64_t value, int64_t sigma) {
  const int64_t diff = lg > value ? lg - value : value - lg;
  const int64_t r1 = std::min<int64_t>((diff * sigma) >> 11, kTermLimit);
  const int64_t r2 = std::min<int64_t>((r1 * r1) >> 11, kTermLimit);
  return t.v[std::min<int64_t>(spatial + r2, kTermLimit)] >> 4;
}

// The same weights in 32 bits over a run of pixels that share their grid cell,
// term by term. Valid for values, lg and sigmas in 0..65535, where every step
// fits 32 bits unsigned: diff x sigma < 2^32, a weight is at most 2048, and the
// value sums stay below 25 x 2048 x 65535 < 2^32. spatial holds each term's
// values for the run's positions (span apart); weightOf is the table >> 4.
PIPESIM_ROW_LOOP
void bilateral_run(const uint16_t* __restrict lg, int count, const int32_t* __restrict spatial, int span,
                   const int32_t* __restrict values, const int32_t* __restrict sigmas, int terms,
                   const uint32_t* __restrict weightOf, uint32_t* __restrict W, uint32_t* __restrict V) {
  // Terms form the outer loop and pixels the inner one, so the inner loop runs over contiguous
  // arrays with one value and one sigma. The sums are not normalised here; the caller blends the
  // two term sets first.
  for (int j = 0; j < count; ++j) W[j] = V[j] = 0;
  for (int k = 0; k < terms; ++k) {
    const uint32_t value = static_cast<uint32_t>(values[k]), sigma = static_cast<uint32_t>(sigmas[k]);
    const int32_t* sp = spatial + static_cast<size_t>(k) * span;
    for (int j = 0; j < count; ++j) {
      const uint32_t l = lg[j];
      const uint32_t diff = l > value ? l - value : value - l;
      const uint32_t r1 = std::min<uint32_t>((diff * sigma) >> 11, kTermLimit);
      const uint32_t r2 = std::min<uint32_t>((r1 * r1) >> 11, kTermLimit);
      const uint32_t w = weightOf[std::min<uint32_t>(static_cast<uint32_t>(sp[j]) + r2, kTermLimit)];
      W[j] += w;
      V[j] += w * value;
    }
  }
}

// A spatial table re-laid for runs: for each cell row position fy, each term's
// values at the pixel positions 0..span - 1 of a cell (two pixels per position
// in large mode).
std::vector<int32_t> run_spatial(const std::vector<int32_t>& t, int terms, int span, int shift) {
  // Moves the term index outside the pixel index, so a term's values for a run are contiguous. In
  // large mode shift is 1: pixel 5 of a cell takes position 2.
  std::vector<int32_t> r(static_cast<size_t>(16) * terms * span);
  for (int fy = 0; fy < 16; ++fy)
    for (int k = 0; k < terms; ++k)
      for (int px = 0; px < span; ++px)
        r[(static_cast<size_t>(fy) * terms + k) * span + px] = t[(static_cast<size_t>(fy) * 16 + (px >> shift)) * terms + k];
  return r;
}

// A curve sampled at every abscissa 0..last, once per run.
std::vector<int32_t> curve_table(const int32_t* curve, const int* widths, int last) {
  std::vector<int32_t> t(static_cast<size_t>(last) + 1);
  for (int x = 0; x <= last; ++x) t[x] = static_cast<int32_t>(curve_lookup(curve, widths, x));
  return t;
}

// Shared body for 32-bit and 16-bit samples. `in` is overwritten with the pre-gained picture,
// which the second pass then reads. `state` must hold adrc_state_words() words, and `gainPlane`
// one entry per pixel. Forced inline so that the loops are compiled inside each of the two
// wrappers below.
template <class T>
[[gnu::always_inline]] inline void adrc_kernel(const HdrRegs& p, T* in, uint16_t* out, int width, int height, int frameIndex, uint32_t* state,
                 uint16_t* gainPlane) {
  if (width <= 0 || height <= 0) return;
  constexpr bool wide = std::is_same_v<T, uint32_t>;
  const size_t n = static_cast<size_t>(width) * height;
  const size_t w = static_cast<size_t>(width);

  const bool large = p.sw_adrc_big_en == 1;
  const int cols = adrc_grid_cols(width, large), rows = adrc_grid_rows(height, large);
  const size_t cells = static_cast<size_t>(cols) * rows;
  const int sampledWidth = (width - 1) / 2 + 1, sampledHeight = (height - 1) / 2 + 1;
  GridBuilder grid = large ? GridBuilder(sampledWidth, sampledHeight) : GridBuilder(width, height);
  std::vector<uint16_t> sampled(static_cast<size_t>(sampledWidth));

  const uint64_t position = static_cast<uint32_t>(p.sw_adrc_position);
  const int32_t o = p.sw_adrc_offset_pow2;
  const uint64_t offset = o < 0 ? 0 : (o > 20 ? 1048575 : (uint64_t{1} << o));
  // The log values count 2048 per power of two. Taking this off places a zero sample, which
  // becomes 2^o once the offset is added, at log 0.
  const int64_t logOffset = 2048 * int64_t{o};
  const int64_t maxl = p.sw_adrc_weig_maxl;

  // Rows stream through: the original samples of rows y - 1..y + 1 (the wide ones
  // limited to 16383) give the pre-gain luminance of row y, row y is pre-gained
  // in place and its log taken; the smoothed and dilated log and the grid input
  // follow one row behind. The smoothed log is kept whole for the gains.
  auto Lg = work_plane<uint16_t>(n);
  std::vector<uint16_t> original(3 * w), logRows(3 * w), Y(w), dil(w), A(w);
  std::vector<uint32_t> vsum(w + 2);
  // Which picture row each slot of the ring holds, -1 for none. Three consecutive rows never share
  // a slot, because the slot is the row number modulo 3.
  int originalRow[3] = {-1, -1, -1};
  // Returns row r as it was before the pre-gain. The cache is needed for correctness, not just
  // speed: by the time row y asks for row y - 1, that row has been overwritten in `in`, and only
  // the copy still has its original samples. Row y + 1 is copied before its own turn to be
  // changed.
  auto original_row = [&](int r) -> const uint16_t* {
    uint16_t* dst = &original[(r % 3) * w];
    if (originalRow[r % 3] != r) {
      const T* src = in + static_cast<size_t>(r) * w;
      for (size_t x = 0; x < w; ++x) {
        if constexpr (wide) {
          dst[x] = static_cast<uint16_t>(std::min<uint32_t>(src[x], 16383));
        } else {
          dst[x] = src[x];
        }
      }
      originalRow[r % 3] = r;
    }
    return dst;
  };
  // Handles row y once the logs of rows y - 1..y + 1 exist. It stores the smoothed log, takes the
  // 3 x 3 maximum of the unsmoothed one (vertically into dil, then sideways), and mixes the two by
  // maxl sixteenths: maxl 0 feeds the grid the smoothed log, 16 the maximum.
  auto grid_input_row = [&](int y) {
    const uint16_t* a = &logRows[(clamp_index(y - 1, height) % 3) * w];
    const uint16_t* b = &logRows[(y % 3) * w];
    const uint16_t* c = &logRows[(clamp_index(y + 1, height) % 3) * w];
    uint16_t* lg = Lg.get() + static_cast<size_t>(y) * w;
    drc_smooth_row(a, b, c, width, vsum.data(), lg);
    for (size_t x = 0; x < w; ++x) dil[x] = std::max(std::max(a[x], b[x]), c[x]);
    for (int x = 0; x < width; ++x) {
      uint16_t m = dil[x];
      if (x > 0) m = std::max(m, dil[x - 1]);
      if (x + 1 < width) m = std::max(m, dil[x + 1]);
      A[x] = static_cast<uint16_t>((lg[x] * (16 - maxl) + m * maxl) >> 4);
    }
    if (!large) {
      grid.add_row(y, A.data());
      return;
    }
    // Sampled row k is picture row 2k + 1; with an odd height the last one is
    // clamped to the last picture row.
    int k = -1;
    // With 1080 rows, picture row 1079 becomes sampled row 539, the last. With 1081, row 1080 is
    // even but must still supply sampled row 540, otherwise the final sums would lack their
    // samples.
    if (y & 1) {
      k = (y - 1) / 2;
    } else if (y == height - 1) {
      k = sampledHeight - 1;
    }
    if (k < 0) return;
    for (int c = 0; c < sampledWidth; ++c) sampled[c] = A[std::min(2 * c + 1, width - 1)];
    grid.add_row(k, sampled.data());
  };

  const DrcTables& tables = drc_tables();
  for (int y = 0; y < height; ++y) {
    const uint16_t* a = original_row(clamp_index(y - 1, height));
    const uint16_t* b = original_row(y);
    const uint16_t* c = original_row(clamp_index(y + 1, height));
    drc_smooth_row(a, b, c, width, vsum.data(), Y.data());
    T* row = in + static_cast<size_t>(y) * w;
    uint16_t* L = &logRows[(y % 3) * w];
    for (size_t x = 0; x < w; ++x) {
      const uint64_t lum = wide ? std::min<uint16_t>(Y[x], 4095) : Y[x];
      // The luminance is scaled to a 0..4095 curve position: the top 4 bits pick one of 16
      // segments and the low 8 interpolate. With position 256, luminance 1000 stays 1000, so k = 3
      // and f = 232. The interpolated gain has 10 fraction bits, so 1024 leaves the sample
      // unchanged.
      const uint64_t bb = std::min<uint64_t>((lum * position) >> 8, 4095);
      const uint64_t k = bb >> 8, f = bb & 255;
      const uint64_t g = ((p.sw_adrc_gain_y[k] & 0xFFFF) * (256 - f) +
                          (p.sw_adrc_gain_y[std::min<uint64_t>(k + 1, 16)] & 0xFFFF) * f + 128) >> 8;
      const uint64_t v = (uint64_t{row[x]} * g) >> 10;
      if constexpr (wide) {
        row[x] = static_cast<uint32_t>(std::min<uint64_t>(v, 1048575));
      } else {
        row[x] = static_cast<uint16_t>(v);
      }
      const uint64_t cc = std::min<uint64_t>(row[x] + offset, 1048575);
      L[x] = static_cast<uint16_t>(drc_log2_with(tables, static_cast<uint32_t>(cc)) - logOffset);
    }
    // Row y - 1 needs the log of row y below it, so it is processed one row late; the final row
    // follows after the loop with its lower neighbour clamped to itself.
    if (y > 0) grid_input_row(y - 1);
  }
  grid_input_row(height - 1);

  std::vector<uint32_t> C(cells);
  grid.finish(cols, rows, C.data());

  // Temporal filter and motion.
  uint32_t* storedGrid = state + kAdrcStateGridWord;
  uint32_t* storedMotion = storedGrid + cells;
  std::vector<int64_t> P(cells), Mp(cells, 0);
  // Both histories are copied out before the code below overwrites them in place. Frame 0 has no
  // history and stores only a grid; frame 1 writes the first motion map, so frame 2 is the first
  // that may read one.
  if (frameIndex > 0) {
    for (size_t k = 0; k < cells; ++k) P[k] = storedGrid[k] & 0xFFFF;
    if (frameIndex >= 2)
      for (size_t k = 0; k < cells; ++k) Mp[k] = storedMotion[k];
  }
  const int64_t iir = p.sw_adrc_iir_weight;
  for (size_t k = 0; k < cells; ++k) {
    // Recursive filter in 64ths: with weight 48, a previous 1000 and a current 2000, the stored
    // value is (48000 + 32000) >> 6 = 1250. The bilateral step of this frame still uses the
    // unfiltered C and the old P; the new value serves the next frame.
    storedGrid[k] = frameIndex == 0 ? C[k] : static_cast<uint32_t>((iir * P[k] + (64 - iir) * int64_t{C[k]}) >> 6);
  }
  if (frameIndex > 0) {
    std::vector<uint32_t> motion(cells);
    for (size_t k = 0; k < cells; ++k) {
      const int64_t d = P[k] - int64_t{C[k]};
      motion[k] = static_cast<uint32_t>(std::min<int64_t>(d < 0 ? -d : d, 8191));
    }
    drc_dilate3(motion.data(), storedMotion, cols, rows);
  }

  const int64_t bilat = p.sw_adrc_weig_bilat;
  const int64_t compresScl = p.sw_adrc_compres_scl, lgrangeInv = p.sw_adrc_lgrange_inv;
  const int64_t hp = p.sw_adrc_hpdetail_ratio, lp = p.sw_adrc_lpdetail_ratio;
  const int64_t minGain = p.sw_adrc_min_ogain;

  // Per-cell inverse range sigma of the previous grid and the bilateral tables.
  std::vector<int64_t> sigma(cells);
  std::vector<int32_t> prevSpatial, curSpatial;
  const NegExpTable negExp;
  const std::vector<int32_t> compresTable = curve_table(p.sw_adrc_compres_y, kCompresWidths, 24576);
  const std::vector<int32_t> scaleTable = curve_table(p.sw_adrc_scale_y0, kScaleWidths, 2047);
  if (frameIndex > 0) {
    const int64_t edge = p.sw_adrc_edge_scl, motionScl = p.sw_adrc_motion_scl;
    const uint64_t range0 = static_cast<uint32_t>(p.sw_adrc_range_sgm_inv0);
    auto at = [&](int r, int c) { return P[static_cast<size_t>(clamp_index(r, rows)) * cols + clamp_index(c, cols)]; };
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Horizontal and vertical differences of the previous grid, with neighbours clamped at its
        // border. Together with the stored motion they adjust the cell's inverse sigma; a larger
        // one makes weights fall faster as a grid value departs from the pixel's log. The cap at
        // 65535 is what the 32-bit form needs.
        const int64_t gx = at(r, c - 1) - at(r, c + 1), gy = at(r - 1, c) - at(r + 1, c);
        const int64_t u = std::clamp<int64_t>(((edge * std::min<int64_t>(gx < 0 ? -gx : gx, 8191)) >> 4) +
                                                  ((edge * std::min<int64_t>(gy < 0 ? -gy : gy, 8191)) >> 4) +
                                                  ((Mp[static_cast<size_t>(r) * cols + c] * motionScl) >> 4),
                                              0, 8191);
        sigma[static_cast<size_t>(r) * cols + c] =
            static_cast<int64_t>(std::min<uint64_t>((range0 * drc_exp2_pos(static_cast<uint32_t>(u))) >> 13, 65535));
      }
    }
    // 5 x 5 terms around the cell in the previous grid, and 3 x 3 in the current grid from the
    // three rows above the cell.
    prevSpatial = spatial_table(p.sw_adrc_space_sgm_inv0, -2, 2, -2, 2, 0);
    curSpatial = spatial_table(p.sw_adrc_space_sgm_inv1, -1, 1, -3, -1, 2);
  }
  const int64_t force = p.sw_adrc_force_sgm_inv0, range1 = p.sw_adrc_range_sgm_inv1;
  // Register value 255 stands for 256, so the previous grid can take the whole weight and leave
  // 256 - e = 0 for the current one.
  const int64_t e = p.sw_adrc_weipre_frame == 255 ? 256 : p.sw_adrc_weipre_frame;
  // Weight of the pixel's own log in the average. A full grid term weighs 2048, so a register
  // value of 16 counts as much as one such term.
  const int64_t kPix = 128 * int64_t{p.sw_adrc_weicur_pix};

  // Values and sigmas of the grid terms of each cell column, for the cell row
  // of the pixels in hand: 25 of the previous grid, 9 of the current one.
  std::vector<int64_t> prevValue(static_cast<size_t>(cols) * 25), prevSigma(prevValue.size());
  std::vector<int64_t> curValue(static_cast<size_t>(cols) * 9);
  // The 32-bit run form needs sigmas within 0..65535 (grid values always are).
  const bool runs = frameIndex > 0 && range1 >= 0 && range1 <= 65535 && (force == 0 || (force > 0 && force <= 65535));
  const int span = large ? 32 : 16;
  std::vector<int32_t> prevRunSpatial, curRunSpatial, prevValue32, prevSigma32, curValue32, curSigma32(9, 0);
  std::vector<uint32_t> weightOf;
  if (runs) {
    prevRunSpatial = run_spatial(prevSpatial, 25, span, large ? 1 : 0);
    curRunSpatial = run_spatial(curSpatial, 9, span, large ? 1 : 0);
    prevValue32.resize(prevValue.size());
    prevSigma32.resize(prevValue.size());
    curValue32.resize(curValue.size());
    std::fill(curSigma32.begin(), curSigma32.end(), static_cast<int32_t>(range1));
    weightOf.resize(kTermLimit + 1);
    for (int d = 0; d <= kTermLimit; ++d) weightOf[d] = negExp.v[d] >> 4;
  }
  int termsRow = -1;
  // Gathers the neighbourhoods of all cells in row cy, in the term order of the spatial tables. A
  // non-zero `force` replaces every per-cell sigma.
  auto load_terms = [&](int cy) {
    for (int cx = 0; cx < cols; ++cx) {
      for (int b = 0; b < 5; ++b) {
        const size_t rowBase = static_cast<size_t>(clamp_index(cy + b - 2, rows)) * cols;
        for (int a = 0; a < 5; ++a) {
          const size_t cell = rowBase + clamp_index(cx + a - 2, cols);
          prevValue[cx * 25 + b * 5 + a] = P[cell];
          prevSigma[cx * 25 + b * 5 + a] = force != 0 ? force : sigma[cell];
        }
      }
      for (int b = 0; b < 3; ++b) {
        // Cell row 5 uses current rows 2, 3 and 4; cell row 0 has none above it and falls back to
        // the previous grid for all nine terms.
        const int r = cy - 3 + b;
        for (int a = 0; a < 3; ++a) {
          const int c = clamp_index(cx + a - 1, cols);
          // Rows above the grid take the previous grid's first row.
          curValue[cx * 9 + b * 3 + a] = r < 0 ? P[c] : int64_t{C[static_cast<size_t>(clamp_index(r, rows)) * cols + c]};
        }
      }
    }
    termsRow = cy;
    if (runs) {
      for (size_t k = 0; k < prevValue.size(); ++k) {
        prevValue32[k] = static_cast<int32_t>(prevValue[k]);
        prevSigma32[k] = static_cast<int32_t>(prevSigma[k]);
      }
      for (size_t k = 0; k < curValue.size(); ++k) curValue32[k] = static_cast<int32_t>(curValue[k]);
    }
  };
  std::vector<uint32_t> runW(2 * static_cast<size_t>(span)), runV(2 * static_cast<size_t>(span));

  for (int y = 0; y < height; ++y) {
    const int yy = large ? y >> 1 : y;
    const int cy = yy >> 4, fy = yy & 15;
    // Terms change only when the cell row does, once per 16 picture rows, or 32 in large mode.
    if (frameIndex > 0 && termsRow != cy) load_terms(cy);
    int runEnd = 0;
    uint32_t* Wp32 = runW.data();
    uint32_t* Wc32 = Wp32 + span;
    uint32_t* Vp32 = runV.data();
    uint32_t* Vc32 = Vp32 + span;
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int64_t lg = Lg[i];
      int64_t Bs = lg;
      if (runs) {
        // Computes the sums for the whole cell at its first pixel; later pixels only read entry j.
        // Runs start at multiples of span, so x % span is the position in the cell, and the last
        // run of a row may be shorter.
        if (x == runEnd) {
          // The pixels of this cell: both term sets at once.
          const int cx = x / span, count = std::min(span, width - x);
          const uint16_t* lgRun = Lg.get() + i;
          bilateral_run(lgRun, count, &prevRunSpatial[static_cast<size_t>(fy) * 25 * span], span,
                        &prevValue32[static_cast<size_t>(cx) * 25], &prevSigma32[static_cast<size_t>(cx) * 25], 25,
                        weightOf.data(), Wp32, Vp32);
          bilateral_run(lgRun, count, &curRunSpatial[static_cast<size_t>(fy) * 9 * span], span,
                        &curValue32[static_cast<size_t>(cx) * 9], curSigma32.data(), 9, weightOf.data(), Wc32, Vc32);
          runEnd = x + count;
        }
        const int j = x % span;
        // Blends the two weight sums by e and adds the pixel's own weight; the value sums below
        // are blended the same way. The divisor can be 0 when every weight vanishes and kPix is 0,
        // hence the replacement by 1.
        int64_t den = ((e * int64_t{Wp32[j]} + (256 - e) * int64_t{Wc32[j]}) >> 8) + kPix;
        if (den == 0) den = 1;
        Bs = static_cast<uint16_t>((((e * int64_t{Vp32[j]} + (256 - e) * int64_t{Vc32[j]}) >> 8) + kPix * lg) / den);
      } else if (frameIndex > 0) {
        const int xx = large ? x >> 1 : x;
        const int cx = xx >> 4, fx = xx & 15;
        const int32_t* sp = &prevSpatial[(static_cast<size_t>(fy) * 16 + fx) * 25];
        const int64_t* pv = &prevValue[static_cast<size_t>(cx) * 25];
        const int64_t* ps = &prevSigma[static_cast<size_t>(cx) * 25];
        uint64_t Wp = 0, Wc = 0;
        int64_t Vp = 0, Vc = 0;
        for (int k = 0; k < 25; ++k) {
          const uint32_t w = term_weight(negExp, sp[k], lg, pv[k], ps[k]);
          Wp += w;
          Vp += int64_t{w} * pv[k];
        }
        const int32_t* sc = &curSpatial[(static_cast<size_t>(fy) * 16 + fx) * 9];
        const int64_t* cv = &curValue[static_cast<size_t>(cx) * 9];
        for (int k = 0; k < 9; ++k) {
          const uint32_t w = term_weight(negExp, sc[k], lg, cv[k], range1);
          Wc += w;
          Vc += int64_t{w} * cv[k];
        }
        int64_t den = ((e * static_cast<int64_t>(Wp) + (256 - e) * static_cast<int64_t>(Wc)) >> 8) + kPix;
        if (den == 0) den = 1;
        Bs = static_cast<uint16_t>((((e * Vp + (256 - e) * Vc) >> 8) + kPix * lg) / den);
      }
      // Mixes the filtered base back with the pixel's log in sixteenths. On frame 0 there is no
      // previous grid, Bs equals lg, and so does Bb.
      const int64_t Bb = (lg * (16 - bilat) + Bs * bilat) >> 4;
      const int64_t cx = std::min<int64_t>((lg * compresScl) >> 11, 24576);
      // The tables start at abscissa 0, so a negative one, which a negative register scale can
      // produce, goes to the direct lookup. The caps just above match the tables' last entries.
      const int64_t Cp = cx >= 0 ? compresTable[cx] : curve_lookup(p.sw_adrc_compres_y, kCompresWidths, cx);
      const int64_t t = std::min<int64_t>((Bb * lgrangeInv) >> 8, 2047);
      const int64_t s = t >= 0 ? scaleTable[t] : curve_lookup(p.sw_adrc_scale_y0, kScaleWidths, t);
      // Pulls the scale s towards 2048, which stands for 1: hp = 0 keeps s, hp = 2048 ignores it,
      // and s = 1024 with hp = 1024 gives 512 + 1024 = 1536.
      const int64_t q = ((s * (2048 - hp)) >> 11) + hp;
      // G is the attenuation in log units, 2048 per halving: the base plus a share lp of the
      // base-to-pixel difference, less the compressed level, all scaled by q. Clamping at 0 means
      // the curve never brightens; only minGain can lift g above 32768. With G = 2048 the gain is
      // 16384, so a pre-gained 3000 becomes 1500.
      const int64_t G = std::clamp<int64_t>((q * (Bb + (((Bb - lg) * lp) >> 11) - Cp)) >> 11, 0, kTermLimit);
      int64_t g = std::min<int64_t>(negExp.v[G], 32768);
      g = std::max(g, minGain);
      out[i] = static_cast<uint16_t>(std::min<uint64_t>((uint64_t{in[i]} * static_cast<uint64_t>(g)) >> 15, 4095));
      gainPlane[i] = static_cast<uint16_t>(g);
    }
  }
}

}  // namespace

// Room for two grids after the leading words: the filtered grid, then the motion map, in the order
// the kernel addresses them.
size_t adrc_state_words(int width, int height, bool large) {
  return kAdrcStateGridWord + 2 * static_cast<size_t>(adrc_grid_cols(width, large)) * adrc_grid_rows(height, large);
}

// Rounded-up cell counts: 1920 columns give 120 cells, or 60 in large mode, and 1080 rows give 68
// or 34.
int adrc_grid_cols(int width, bool large) { return ((width - 1) >> (large ? 5 : 4)) + 1; }
int adrc_grid_rows(int height, bool large) { return ((height - 1) >> (large ? 5 : 4)) + 1; }

// Whole frames: an AVX2 copy too, the arithmetic unchanged.
PIPESIM_ROW_LOOP
void adrc_kernel_wide(const HdrRegs& p, uint32_t* in, uint16_t* out, int width, int height, int frameIndex,
                      uint32_t* state, uint16_t* gainPlane) {
  adrc_kernel(p, in, out, width, height, frameIndex, state, gainPlane);
}

// Whole frames: an AVX2 copy too, the arithmetic unchanged.
PIPESIM_ROW_LOOP
void adrc_kernel_12bit(const HdrRegs& p, uint16_t* in, uint16_t* out, int width, int height, int frameIndex,
                       uint32_t* state, uint16_t* gainPlane) {
  adrc_kernel(p, in, out, width, height, frameIndex, state, gainPlane);
}

int vxisp_adrc::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_adrc*>(object);
  module_enter(m, in, out);
  ImageHeaderCommon& h = m->hdr;
  // Negative sizes become 0, so the size_t product cannot turn into a huge count.
  const int width = std::max(h.width, 0), height = std::max(h.height, 0);
  const size_t n = static_cast<size_t>(width) * height;
  WorkPlane<uint16_t> ownPlane;
  // Gains go into the header's shared plane when one is set; otherwise into a local one that lives
  // until this call returns.
  uint16_t* gainPlane = h.toneWork;
  if (!gainPlane) {
    ownPlane = work_plane<uint16_t>(n);
    gainPlane = ownPlane.get();
  }
  // Format code 2 takes the tone-mapping path whatever its gain was, with dGain reset to 1024.
  // Other frames take it only when dGain exceeds 1024.
  if (in->formatCode == 2) h.dGain = 1024;
  if (in->formatCode == 2 || h.dGain > 1024) {
    const HdrRegs& p = m->regs;
    WorkPlane<uint32_t> ownState;
    auto* state = static_cast<uint32_t*>(m->handover.buffers[0]);
    const size_t stateWords = adrc_state_words(width, height, p.sw_adrc_big_en == 1);
    // A missing or undersized handover buffer is replaced by a temporary one. Its contents are not
    // history, so the frame index is forced to 0 below and the kernel neither reads it nor filters
    // over time.
    if (!state || m->handover.bytes[0] < stateWords * sizeof(uint32_t)) {
      ownState = work_plane<uint32_t>(stateWords);
      state = ownState.get();
    }
    const int frameIndex = ownState ? 0 : m->handover.counter;
    if (h.bitDepth == 12) {
      adrc_kernel_12bit(p, in->slotData[0], out->slotData[0], width, height, frameIndex, state, gainPlane);
    } else {
      adrc_kernel_wide(p, reinterpret_cast<uint32_t*>(in->slotData[0]), out->slotData[0], width, height, frameIndex,
                       state, gainPlane);
      // The wide kernel limits its output to 4095, so the recorded depth drops with it: 20 bits
      // in, 12 bits out.
      h.bitDepth -= 8;
    }
  } else {
    std::memcpy(out->slotData[0], in->slotData[0], n * 2);
    // The gains carry 15 fraction bits: unity for an unchanged frame.
    std::fill(gainPlane, gainPlane + n, uint16_t{32768});
  }
  // Runs on both paths, which is why the copy path fills the plane too. The 15 is the number of
  // fraction bits in the gains.
  if (h.gain.gain_en_adrc) {
    adrc_gain_hook(m, gainPlane);
    gain_collect(h, gainPlane, "adrc", 15);
  }
  module_leave(m, out);
  out->formatCode = 3;
  return 0;
}

}  // namespace pipesim
