/*
 * Removes chroma noise from a frame tile by tile with joint bilateral filters that compare
 * full-resolution pixels with coarse grids of block means; luma is copied unchanged.
 * uvnr_processing gathers settings and guide for uvnr_filter_frame, which runs uvnr_prepare_frame
 * once to build the grids, gain maps and kernels that tiles then only read. Each tile gets a
 * padded window, a step 1 filter, a step 2 cleaned patch of the guide grid and a step 3 that
 * upsamples this patch. Results wait in site buffers until all tiles are done, because windows
 * overlap. UvnrState carries the chroma layout and mask index between frames.
 */
#include "pipesim/nr/uvnr/uvnr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/dispatch.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/chroma_weights.h"
#include "pipesim/nr/curve_interp.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// Counts a partly covered last cell as a whole one: 1080 rows in cells of 32 give 34. Holds for a
// >= 0 and b >= 1.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// -1 reads 0, -2 reads 1, n reads n - 1, n + 1 reads n - 2.
inline int reflect(int i, int n) {
  // One fold on each side is enough for offsets shorter than n. The final clamp covers windows
  // wider than the plane, as in a grid of one or two cells.
  if (i < 0) i = -i - 1;
  if (i >= n) i = 2 * n - i - 1;
  return std::clamp(i, 0, n - 1);
}

// clang-format off
constexpr int32_t kMasks[4][81] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0,
     1, 0, 0, 1, 1, 1, 0, 0, 1,
     0, 0, 1, 0, 0, 0, 1, 0, 0,
     1, 0, 0, 0, 1, 0, 0, 0, 1,
     0, 1, 0, 1, 1, 1, 0, 1, 0,
     1, 0, 0, 0, 1, 0, 0, 0, 1,
     0, 0, 1, 0, 0, 0, 1, 0, 0,
     1, 0, 0, 1, 1, 1, 0, 0, 1,
     0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 1, 0, 0, 1, 0, 0, 1, 0,
     0, 0, 0, 1, 0, 1, 0, 0, 0,
     0, 0, 1, 1, 1, 1, 1, 0, 0,
     1, 0, 0, 1, 1, 1, 0, 0, 1,
     0, 0, 1, 1, 1, 1, 1, 0, 0,
     0, 0, 0, 1, 0, 1, 0, 0, 0,
     0, 1, 0, 0, 1, 0, 0, 1, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0,
     1, 0, 1, 0, 1, 1, 0, 0, 1,
     0, 0, 0, 0, 1, 0, 0, 1, 0,
     0, 1, 0, 1, 0, 1, 0, 0, 0,
     1, 0, 1, 0, 1, 0, 1, 0, 1,
     0, 0, 0, 1, 0, 1, 0, 1, 0,
     0, 1, 0, 0, 1, 0, 0, 0, 0,
     1, 0, 0, 1, 1, 0, 1, 0, 1,
     0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0,
     1, 0, 1, 0, 1, 0, 0, 0, 1,
     0, 0, 0, 0, 1, 0, 0, 1, 0,
     0, 0, 0, 1, 1, 1, 0, 0, 0,
     1, 0, 1, 1, 1, 1, 1, 0, 1,
     0, 0, 0, 1, 1, 1, 0, 0, 0,
     0, 1, 0, 0, 1, 0, 0, 0, 0,
     1, 0, 0, 0, 1, 0, 1, 0, 1,
     0, 0, 0, 0, 0, 0, 0, 0, 0}};
// clang-format on

// Radial weight index of a squared distance for the 5x5 and 9x9 kernels.
int radial_index(int d2) {
  // The cases are the sums of two squares that offsets up to 4 can give. Offsets up to 2 stop at
  // 8, so a 5x5 kernel uses indices 0 to 4 and a 9x9 kernel uses 0 to 7.
  switch (d2) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4:
    case 5: return 3;
    case 8:
    case 9:
    case 10: return 4;
    case 13: return 5;
    case 16:
    case 17:
    case 18:
    case 20: return 6;
    default: return 7;  // 25, 32
  }
}

// Spatial falloff in 1/128: g[k] = round(128 * 2^(-k*k/1024)). It starts at 128, halves to 64 at k
// = 32 and ends at 29 for k = 47.
struct GaussianTable {
  int g[48];
  GaussianTable() {
    for (int k = 0; k < 48; ++k) {
      const float p = std::exp2(-static_cast<float>(k * k) / 1024.0f);
      g[k] = static_cast<int>(std::floor(static_cast<double>(128.0f * p) + 0.5));
    }
  }
};
// Built on the first call; C++ guarantees a single initialisation even when several threads arrive
// at once.
const GaussianTable& gaussian_table() {
  static const GaussianTable table;
  return table;
}

// A frame sample of plane p at (row, col) at the working precision: Y from
// the luma plane, U and V from the pair over the column's even neighbour.
struct FrameReader {
  const uint16_t* frame;
  size_t samples;
  // rowStep is the number of luma rows per chroma row. round is half of 1 << shift, or 0 when
  // nothing is shifted.
  int width, height, rowStep, shift, round;
  int32_t at(int p, int row, int col) const {
    size_t index;
    if (p == 0) {
      index = static_cast<size_t>(row) * width + col;
    } else {
      // The interleaved U/V plane starts after width * height luma samples and its rows are also
      // width samples long. With width 8, height 4 and rowStep 2, V at row 3, column 5 is 32 + 8 +
      // 4 + 1 = 45.
      index = static_cast<size_t>(width) * height + static_cast<size_t>(row / rowStep) * width + (col & ~1) +
              (p == 2 ? 1 : 0);
    }
    // An index past the end reads the last sample, so samples must be at least 1.
    if (index >= samples) index = samples - 1;
    // Rounding can carry past the 8-bit range: a 10-bit 1023 becomes (1023 + 2) >> 2 = 256. Later
    // code must accept 256 as well as 255.
    return (static_cast<int32_t>(frame[index]) + round) >> shift;
  }
};

FrameReader reader_for(const UvnrSetup& s, const uint16_t* frame, size_t samples) {
  // The test on the shift avoids shifting 1 by -1 for 8-bit frames.
  return {frame, samples, s.width, s.height, s.chroma422 ? 1 : 2, s.shift, s.shift >= 1 ? 1 << (s.shift - 1) : 0};
}

// Block mean over any plane accessor.
template <class Fetch>
void block_mean(Fetch fetch, int srcW, int srcH, int32_t* out, int gridW, int gridH, int cellW, int cellH,
                int window, bool fast = false) {
  // Cells taller than wide get a window narrowed by the same ratio. Cells of 8 x 32 with a window
  // of 32 give f = 4, hr = 16 and hc = 4, so 32 rows by 8 columns. cellH below cellW would make f
  // zero and the next division undefined.
  const int f = cellH / cellW;
  const int hr = window / 2;
  const int hc = hr / f;
  for (int i = 0; i < gridH; ++i) {
    for (int j = 0; j < gridW; ++j) {
      const int t = i * cellH + cellH / 2, l = j * cellW + cellW / 2;
      int64_t sum = 0, n = 0;
      // The loops are half open, so a window ending exactly at srcH or srcW still lies inside. The
      // result equals that of the clamped loop below; just the clamps and the counting are saved.
      if (fast && hr > 0 && hc > 0 && t - hr >= 0 && t + hr <= srcH && l - hc >= 0 && l + hc <= srcW) {
        for (int y = t - hr; y < t + hr; ++y) {
          for (int x = l - hc; x < l + hc; ++x) sum += fetch(y, x);
        }
        n = static_cast<int64_t>(2 * hr) * (2 * hc);
        out[static_cast<size_t>(i) * gridW + j] = n > 0 ? static_cast<int32_t>((sum + n / 2) / n) : 0;
        continue;
      }
      // Positions off the plane repeat the nearest edge sample and are counted each time, which
      // weights the edge more. A cell whose centre lies outside the plane still gets a value this
      // way.
      for (int y = t - hr; y < t + hr; ++y) {
        const int yy = std::clamp(y, 0, srcH - 1);
        for (int x = l - hc; x < l + hc; ++x) {
          sum += fetch(yy, std::clamp(x, 0, srcW - 1));
          ++n;
        }
      }
      // Rounds to nearest for non-negative sums. A half-width of zero leaves n at 0 and the cell
      // at 0 instead of dividing.
      out[static_cast<size_t>(i) * gridW + j] = n > 0 ? static_cast<int32_t>((sum + n / 2) / n) : 0;
    }
  }
}

// NaN is handled first because std::clamp would let it through and converting it to an integer is
// undefined.
int32_t saturate_to_int(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Adds each text once. The noise expansion runs twice per frame and may meet the same empty table
// both times, which would otherwise be logged twice.
void note(UvnrSetup& s, const char* name, int32_t value) {
  const std::string what = std::string(name) + " " + std::to_string(value);
  if (std::find(s.skipped.begin(), s.skipped.end(), what) == s.skipped.end()) s.skipped.push_back(what);
}

// Noise gain expansion of gain table k (or unit gain when the table's block is empty).
UvnrExpansion noise_expansion(UvnrSetup& s, const UvnrGainTables& gains, int k) {
  const int W = s.width, H = s.height;
  const int bw = gains.blockW[k], bh = gains.blockH[k];
  if (bw < 1 || bh < 1) {
    note(s, bw < 1 ? "gain table block width" : "gain table block height", bw < 1 ? bw : bh);
    // A single cell as large as the frame, so interpolation finds the same value at every
    // position.
    return UvnrExpansion({16}, W, H, W, H, 1, 1, 2, 0);
  }
  const int gw = ceil_div(W, bw), gh = ceil_div(H, bh);
  // The table is laid out for the area it covers, which may differ from the frame, so its row
  // length comes from coveredW and not from W. A covered size of zero or less means the frame's
  // own.
  const int coveredW = gains.coveredW > 0 ? gains.coveredW : W;
  const int coveredH = gains.coveredH > 0 ? gains.coveredH : H;
  const int stride = ceil_div(coveredW, bw), rows = ceil_div(coveredH, bh);
  // Gains are held in 1/16, so a missing table leaves a gain of 1.0 everywhere.
  std::vector<int32_t> grid(static_cast<size_t>(gw) * gh, 16);
  if (gains.table[k]) {
    for (int i = 0; i < gh; ++i) {
      for (int j = 0; j < gw; ++j) {
        // Blocks beyond the table repeat its last row or column. The product is truncated, so a
        // gain of 1.53 becomes 24, which is 1.5.
        const double v = gains.table[k][static_cast<size_t>(std::min(i, rows - 1)) * stride + std::min(j, stride - 1)];
        grid[static_cast<size_t>(i) * gw + j] = saturate_to_int(std::trunc(v * 16.0));
      }
    }
  }
  return UvnrExpansion(std::move(grid), W, H, bw, bh, 1, 1, 2, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks

UvnrExpansion::UvnrExpansion(std::vector<int32_t> grid, int width, int height, int cellW, int cellH, int cx, int cy,
                             int q, int mode)
    : grid_(std::move(grid)), cellW_(cellW), cellH_(cellH), mode_(mode) {
  // The grid handed in must hold this many columns and ceil_div(height, cellH) rows, stored row by
  // row. Lookup tables for each row and column are filled here so that at() needs no divisions to
  // find its cells.
  gw_ = ceil_div(width, cellW);
  const int gh = ceil_div(height, cellH);
  auto axis = [&](int n, int cell, int count, int offset, std::vector<int>& lo, std::vector<int>& hi,
                  std::vector<int>& w) {
    lo.resize(n), hi.resize(n), w.resize(n);
    const int half = cell / 2;
    for (int r = 0; r < n; ++r) {
      // Grid values sit at cell centres. Before the first centre and after the last one both
      // neighbours are the same cell, so the weight has no effect there and the value stays flat.
      if (r < half) {
        lo[r] = hi[r] = 0;
      } else if (r >= count * cell - half) {
        lo[r] = hi[r] = count - 1;
      } else {
        lo[r] = (r - half) / cell;
        hi[r] = std::min(lo[r] + 1, count - 1);  // cells of 1 reach one past the grid
      }
      // The weight of the farther cell, quantised to steps of q. With cell 32, q 2 and offset 0,
      // position 20 lies 4 past the first centre and takes 4/32 of the next cell; position 21 gets
      // the same 4. An offset of 1 puts the weight in the middle of its step.
      w[r] = offset + q * (((r + half) % cell) / q);
    }
  };
  axis(height, cellH, gh, cy, top_, bottom_, wy_);
  axis(width, cellW, gw_, cx, left_, right_, wx_);
}

// Bilinear interpolation from the tables of the constructor. row and col are not checked and must
// lie inside the width and height given there; uvnr_bilateral clamps them first.
int32_t UvnrExpansion::at(int row, int col) const {
  auto g = [&](int r, int c) { return static_cast<int64_t>(grid_[static_cast<size_t>(r) * gw_ + c]); };
  const int64_t wy = wy_[row], wx = wx_[col];
  const int t = top_[row], b = bottom_[row], l = left_[col], r = right_[col];
  const int64_t v = wy * ((cellW_ - wx) * g(b, l) + wx * g(b, r)) + (cellH_ - wy) * ((cellW_ - wx) * g(t, l) + wx * g(t, r));
  const int64_t area = static_cast<int64_t>(cellW_) * cellH_;
  // The weights sum to cellW_ * cellH_. Mode 1 divides that out with rounding and mode 0 with
  // truncation; any other mode returns the undivided sum, so a grid value of 16 with cells of 8 x
  // 8 reads as 1024.
  if (mode_ == 1) return static_cast<int32_t>((v + area / 2) / area);
  if (mode_ == 0) return static_cast<int32_t>(v / area);
  return static_cast<int32_t>(v);
}

// noiseScale is in 1/128, so 128 leaves the gain as it is and 64 halves it. The product is formed
// in 64 bits because the expansion is not divided by the cell area.
int32_t UvnrSetup::noise1(int row, int col) const {
  return static_cast<int32_t>((static_cast<int64_t>(noiseGain1.at(row, col)) * noiseScale) >> 7);
}

// Same scaling over the second gain map, which the type 3 pass reads where type 1 reads noise1.
int32_t UvnrSetup::noise2(int row, int col) const {
  return static_cast<int32_t>((static_cast<int64_t>(noiseGain2.at(row, col)) * noiseScale) >> 7);
}

// Needs cellH >= cellW >= 1, since the window is narrowed by cellH / cellW. uvnr_prepare_frame
// switches step 1 off when the registers break this.
void uvnr_block_mean(const int32_t* src, int srcW, int srcH, int32_t* out, int gridW, int gridH, int cellW,
                     int cellH, int window) {
  // Cells whose window lies inside the plane sum without clamping.
  block_mean([&](int y, int x) { return src[static_cast<size_t>(y) * srcW + x]; }, srcW, srcH, out, gridW, gridH,
             cellW, cellH, window, true);
}

// Unnormalised 3x3 convolution; the caller removes the kernel's gain. Borders are reflected with
// the edge sample repeated. out must not overlap src, as later sites still read the neighbours
// already passed.
void uvnr_conv3(const int32_t* src, int32_t* out, int cols, int rows, const int32_t kernel[9]) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int64_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          sum += static_cast<int64_t>(kernel[(dy + 1) * 3 + dx + 1]) *
                 src[static_cast<size_t>(reflect(r + dy, rows)) * cols + reflect(c + dx, cols)];
        }
      }
      out[static_cast<size_t>(r) * cols + c] = static_cast<int32_t>(sum);
    }
  }
}

// Turns block luma into a weight in 1/16 that is high on edges. uvnr_prepare_frame multiplies the
// chroma gains by it, so chroma differences count more near luma edges and less mixing happens
// there.
void uvnr_edge_weight(const int32_t* padded, int cols, int rows, int32_t ratio, int32_t offset, int32_t* out) {
  // The coefficients sum to zero, so flat luma and even ramps respond with 0 away from the
  // borders.
  const int32_t laplace[9] = {2, 2, 2, 2, -16, 2, 2, 2, 2};
  const int32_t smooth[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  const size_t n = static_cast<size_t>(cols) * rows;
  std::vector<int32_t> l(n), a(n), s(n);
  uvnr_conv3(padded, l.data(), cols, rows, laplace);
  for (size_t i = 0; i < n; ++i) {
    // The cap and the smoothing kernel's sum of 16 keep the smoothed value at or below 65520,
    // which the rounding shift by 8 turns into at most 256.
    a[i] = static_cast<int32_t>(std::min<int64_t>(std::abs(static_cast<int64_t>(l[i])) * ratio, 4095));
  }
  uvnr_conv3(a.data(), s.data(), cols, rows, smooth);
  for (size_t i = 0; i < n; ++i) {
    // A full edge gives 256 - 256 = 0, then t = 256, capped to 255, and a weight of 16. Flat luma
    // with offset 8 gives (-2048 + 4096) >> 4 = 128 and a weight of 8, so offset is what flat
    // areas lose from 16.
    const int64_t t = ((((static_cast<int64_t>(s[i]) + 128) >> 8) - 256) * offset + 4096) >> 4;
    out[i] = static_cast<int32_t>((std::min<int64_t>(t, 255) + 8) >> 4);
  }
}

// Blends each cell with the median around it; ratio is the median's share in 1/16. bounds gives
// the cells left untouched at the left, right, top and bottom. With iir set, src is overwritten as
// well, so callers must not need its old values afterwards.
void uvnr_median(int32_t* src, int32_t* dst, int cols, int rows, int size, int32_t ratio, int iir,
                 const int32_t bounds[4]) {
  // Cells outside the bounds are never written below, so they keep their source value from this
  // copy.
  std::copy(src, src + static_cast<size_t>(cols) * rows, dst);
  const int h = size / 2;
  std::vector<int32_t> window(static_cast<size_t>(size) * size);
  for (int r = bounds[2]; r < rows - bounds[3]; ++r) {
    if (r < 0) continue;
    for (int c = std::max(bounds[0], 0); c < cols - bounds[1]; ++c) {
      if (size == 3) {
        const int32_t* up = src + static_cast<size_t>(reflect(r - 1, rows)) * cols;
        const int32_t* mid = src + static_cast<size_t>(r) * cols;
        const int32_t* down = src + static_cast<size_t>(reflect(r + 1, rows)) * cols;
        const int cl = reflect(c - 1, cols), cr = reflect(c + 1, cols);
        const int64_t m = chroma_median9(up[cl], up[c], up[cr], mid[cl], mid[c], mid[cr], down[cl], down[c], down[cr]);
        // With ratio 12, a centre of 100 and a median of 80 the result is (400 + 960 + 8) >> 4 =
        // 85.
        const int64_t v = static_cast<int64_t>(mid[c]) * (16 - int64_t{ratio});
        dst[static_cast<size_t>(r) * cols + c] = static_cast<int32_t>((v + ratio * m + 8) >> 4);
        continue;
      }
      // For an odd size the loops fill the window exactly. For an even size they span size + 1
      // positions each way, and the test on k stops them at size * size samples before they write
      // past the buffer.
      size_t k = 0;
      for (int dy = -h; dy <= h && k < window.size(); ++dy) {
        for (int dx = -h; dx <= h && k < window.size(); ++dx) {
          window[k++] = src[static_cast<size_t>(reflect(r + dy, rows)) * cols + reflect(c + dx, cols)];
        }
      }
      // With an even number of samples this is the upper of the two middle values.
      const size_t mid = window.size() / 2;
      std::nth_element(window.begin(), window.begin() + mid, window.begin() + k);
      const int64_t m = window[mid];
      const int64_t v = static_cast<int64_t>(src[static_cast<size_t>(r) * cols + c]) * (16 - int64_t{ratio});
      dst[static_cast<size_t>(r) * cols + c] = static_cast<int32_t>((v + ratio * m + 8) >> 4);
    }
    // The row is fed back only once it is finished: its own cells all see unfiltered neighbours in
    // the row, while the rows below see filtered ones above them.
    if (iir == 1) std::copy(dst + static_cast<size_t>(r) * cols, dst + static_cast<size_t>(r + 1) * cols, src + static_cast<size_t>(r) * cols);
  }
}

// Distances past 47 use the last entry, so far taps fade no further than 29/128.
int uvnr_gaussian(int k) { return gaussian_table().g[std::clamp(k, 0, 47)]; }

// An index outside 0..3 takes the nearest mask. The pointer is to 81 constants that outlive the
// caller.
const int32_t* uvnr_mask9(int index) { return kMasks[std::clamp(index, 0, 3)]; }

namespace {

// One nonzero kernel entry: ty and tx are the cell offsets from the site's own cell, t its
// position in the kernel row by row, k its weight. The wide type 3 pass takes cells and distances
// from t and ignores ty and tx.
struct BilateralTap {
  int ty, tx, t;
  int64_t k;
};

using Lanes = int32_t __attribute__((vector_size(64)));
// Must stay the number of 32-bit values in the 64-byte vector above.
constexpr int kLanes = 16;

// Tap sums of sixteen sites: weight, Y, U and V. A tap's weight is
// weights[t] * spatial * range >> 7, its spatial weight the rounded product of
// a row part (rowGauss, per tap) and a column part (colGauss, per tap and
// lane); type 1 passes 128 and 1, a spatial weight of 1. The callers have
// checked that every product and sum fits 32 bits and that the range scales
// are not negative, so the clamp of a scaled difference is a cap at 255.
PIPESIM_INT_ROW_LOOP
void range_weighted_sums(const int32_t* __restrict g0, const int32_t* __restrict g1, const int32_t* __restrict g2,
                         const int32_t* __restrict rowOffset, const int32_t* __restrict cols,
                         const int32_t* __restrict weights, const int32_t* __restrict rowGauss,
                         const int32_t* __restrict colGauss, int taps, const int32_t* __restrict sites,
                         int32_t* __restrict sums) {
  // sites holds five runs of kLanes values in the order Y, U, V, Y scale, chroma scale, the layout
  // of SiteLanes::p. sums is written as four runs: weight, Y, U, V.
  Lanes p0, p1, p2, ys, cs;
  std::memcpy(&p0, sites, sizeof(Lanes));
  std::memcpy(&p1, sites + kLanes, sizeof(Lanes));
  std::memcpy(&p2, sites + 2 * kLanes, sizeof(Lanes));
  std::memcpy(&ys, sites + 3 * kLanes, sizeof(Lanes));
  std::memcpy(&cs, sites + 4 * kLanes, sizeof(Lanes));
  Lanes sw = {}, sy = {}, su = {}, sv = {};
  for (int t = 0; t < taps; ++t) {
    alignas(64) int32_t b0[kLanes], b1[kLanes], b2[kLanes];
    const int32_t* c = cols + t * kLanes;
    const int32_t r = rowOffset[t];
    // Each lane may read a different grid column, so the values are gathered one by one before the
    // vector work.
    for (int l = 0; l < kLanes; ++l) {
      b0[l] = g0[r + c[l]];
      b1[l] = g1[r + c[l]];
      b2[l] = g2[r + c[l]];
    }
    Lanes v0, v1, v2, gx;
    std::memcpy(&v0, b0, sizeof(Lanes));
    std::memcpy(&v1, b1, sizeof(Lanes));
    std::memcpy(&v2, b2, sizeof(Lanes));
    std::memcpy(&gx, colGauss + t * kLanes, sizeof(Lanes));
    Lanes d0 = v0 - p0, d1 = v1 - p1, d2 = v2 - p2;
    d0 = d0 < 0 ? -d0 : d0;
    d1 = d1 < 0 ? -d1 : d1;
    d2 = d2 < 0 ? -d2 : d2;
    Lanes ey = d0 * ys, eu = d1 * cs, ev = d2 * cs;
    ey = ey > 255 ? 255 : ey;
    eu = eu > 255 ? 255 : eu;
    ev = ev > 255 ? 255 : ev;
    Lanes q = (ey * ey + eu * eu + ev * ev) >> 5;
    // Three differences at 255 give q = 195075 >> 5 = 6096, whose shift of 47 below would be
    // undefined for 32-bit lanes. The cap limits the shift to 8, where the weight is already 0.
    q = q > 1024 ? 1024 : q;
    // Piecewise linear form of 128 * 2^(-q/128): q = 0 gives 128, q = 128 gives 64 and q = 192
    // gives (128 - 32) >> 1 = 48. The site-by-site path uses chroma_range_weight for this step,
    // and both must agree or rows would differ by the path they took.
    const Lanes z = (128 - ((q >> 1) & 63)) >> (q >> 7);
    const Lanes sp = (rowGauss[t] * gx + 64) >> 7;
    const Lanes tw = (weights[t] * sp * z) >> 7;
    sw += tw;
    sy += tw * v0, su += tw * v1, sv += tw * v2;
  }
  std::memcpy(sums, &sw, sizeof(Lanes));
  std::memcpy(sums + kLanes, &sy, sizeof(Lanes));
  std::memcpy(sums + 2 * kLanes, &su, sizeof(Lanes));
  std::memcpy(sums + 3 * kLanes, &sv, sizeof(Lanes));
}

// The distance of position v from a cell centre c as the spatial weights
// count it.
inline int centre_distance(int v, int c) { return v >= c ? v - c : c - v - 1; }

// Sixteen core sites of a row (x0, x0 + 2, ...; lanes past x1 repeat its
// last site) and the tap geometry they share, for the type 1 and type 3
// passes.
struct SiteLanes {
  // Passed to range_weighted_sums as one block starting at p[0], so the order of its rows and of
  // those in sums is part of that function's contract.
  alignas(64) int32_t p[5][kLanes];  // Y, U, V, Y scale, chroma scale
  alignas(64) int32_t sums[4][kLanes];
  // cols and colGauss depend on the columns alone and are filled once by setup; the three row
  // vectors are refilled by run for each row.
  std::vector<int32_t> cols, colGauss, rowOffset, rowWeights, rowGauss;
  const std::vector<BilateralTap>* taps = nullptr;
  const int32_t* g[3] = {};
  int gw = 0, gh = 0, type = 1, cellW = 1, cellH = 1;
  bool wide = false;
  int64_t bound = 0;  // largest magnitude of a grid or site value
  // Cleared by site when a scale is too large, then read and set again by run, so one bad row does
  // not affect the next.
  bool fits = true;

  // Decides whether the pass may use 32-bit lanes and prepares the column geometry. On false the
  // caller filters every row site by site in 64 bits, so refusing costs time but not correctness.
  // The object keeps pointers into the tap list and the grid, which must outlive it and not be
  // resized.
  bool setup(bool wanted, const UvnrBilateralArgs& a, bool wide3, const std::vector<BilateralTap>& tapList,
             const UvnrPlanes& guide, int x0, int x1, int y0, int y1) {
    const UvnrPlanes& grid = *a.grid;
    if (!wanted || x1 <= x0 || y1 <= y0 || a.cellW < 1 || a.cellH < 1 || tapList.empty()) return false;
    auto widen = [&](const int32_t* __restrict v, size_t n) {
      int32_t lo = 0, hi = 0;
      for (size_t i = 0; i < n; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
      bound = std::max({bound, -static_cast<int64_t>(lo), static_cast<int64_t>(hi)});
    };
    for (int k = 0; k < 3; ++k) {
      widen(grid.plane(k), static_cast<size_t>(grid.w) * grid.h);
      for (int y = y0; y < y1; ++y) widen(guide.plane(k) + static_cast<size_t>(y) * guide.w + x0, x1 - x0);
    }
    constexpr int64_t kMax = 2147483647;
    const int64_t spatialMax = a.type == 3 ? 128 : 1;
    // Keeps the difference of two values within 2^30, so subtracting lanes cannot overflow.
    if (bound > (int64_t{1} << 29)) return false;
    int64_t total = 0;
    for (const BilateralTap& tap : tapList) {
      const int64_t k = std::abs(tap.k);
      // The largest product before the shift by 7: tap weight times spatial weight times a range
      // weight of at most 128.
      if (k * spatialMax * 128 > kMax) return false;
      total += k * spatialMax;
    }
    // After that shift a tap weighs at most k * spatialMax, so total bounds the weight sum and
    // total * bound the value sums. Nine type 3 taps with values up to 256 give 9 * 128 * 256 =
    // 294912, far below the limit.
    if (total * std::max<int64_t>(bound, 1) > kMax) return false;
    taps = &tapList;
    type = a.type, wide = wide3, cellW = a.cellW, cellH = a.cellH;
    gw = grid.w, gh = grid.h;
    for (int k = 0; k < 3; ++k) g[k] = grid.plane(k);
    const int* gauss = gaussian_table().g;
    const size_t n = tapList.size();
    // These defaults serve type 1: 128 * 1 rounds to a spatial weight of 1, leaving the distance
    // weighting to the kernel.
    cols.assign(n * kLanes, 0), colGauss.assign(n * kLanes, 1);
    rowOffset.resize(n), rowWeights.resize(n), rowGauss.assign(n, 128);
    for (size_t t = 0; t < n; ++t) {
      const BilateralTap& tap = tapList[t];
      for (int l = 0; l < kLanes; ++l) {
        // Lanes past the end repeat the last column so that their reads stay inside the planes;
        // their sums are ignored by the caller.
        const int x = std::min(x0 + 2 * l, x1 - 1);
        int32_t& col = cols[t * kLanes + l];
        if (wide) {
          // In wide mode two tile columns share one patch of 64-pixel cells, so an odd tile column
          // starts half a cell further right. The distance is halved to bring it into the 48-entry
          // table. col stays 0 because rowOffset holds the full cell index.
          const int px = x + (a.tileCol % 2 != 0 ? 32 : 0);
          colGauss[t * kLanes + l] = gauss[std::min(centre_distance(px, (tap.t % 3) * 64) / 2, 47)];
          continue;
        }
        col = std::clamp(x / cellW + tap.tx, 0, gw - 1);
        if (type == 3) colGauss[t * kLanes + l] = gauss[std::min(centre_distance(x, col * cellW + cellW / 2), 47)];
      }
    }
    return true;
  }

  void site(int l, int64_t p0, int64_t p1, int64_t p2, int64_t ys, int64_t cs) {
    // A difference reaches at most 2 * bound, so a scale within this limit keeps difference *
    // scale inside 32 bits. With bound 256 the limit is 4186127.
    const int64_t limit = 2147483647 / (2 * bound + 1);
    if (ys < 0 || cs < 0 || ys > limit || cs > limit) {
      fits = false;
      return;
    }
    p[0][l] = static_cast<int32_t>(p0), p[1][l] = static_cast<int32_t>(p1), p[2][l] = static_cast<int32_t>(p2);
    p[3][l] = static_cast<int32_t>(ys), p[4][l] = static_cast<int32_t>(cs);
  }

  // The sums of row y's sites; false (row left to the caller) when a site's
  // scales could overflow.
  bool run(int y, int wideOffset) {
    // Returns before touching sums. Lanes that failed were not stored either, so the caller must
    // recompute the whole row.
    if (!fits) {
      fits = true;
      return false;
    }
    const int* gauss = gaussian_table().g;
    const int n = static_cast<int>(taps->size());
    const int by = y / cellH;
    for (int t = 0; t < n; ++t) {
      const BilateralTap& tap = (*taps)[t];
      rowWeights[t] = static_cast<int32_t>(tap.k);
      if (wide) {
        const int index = tap.t + wideOffset;
        if (index >= gw * gh) {
          rowOffset[t] = 0, rowWeights[t] = 0;  // a tap past the grid counts nothing
          continue;
        }
        rowOffset[t] = index;
        // From row 96 on, the caller's offset moves the taps one row of 64-pixel cells down;
        // subtracting 64 keeps the distances measured against the cells actually read.
        const int py = y < 96 ? y : y - 64;
        rowGauss[t] = gauss[std::min(centre_distance(py, (tap.t / 3) * 64) / 2, 47)];
        continue;
      }
      const int cy = std::clamp(by + tap.ty, 0, gh - 1);
      rowOffset[t] = cy * gw;
      if (type == 3) rowGauss[t] = gauss[std::min(centre_distance(y, cy * cellH + cellH / 2), 47)];
    }
    range_weighted_sums(g[0], g[1], g[2], rowOffset.data(), cols.data(), rowWeights.data(), rowGauss.data(),
                        colGauss.data(), n, p[0], sums[0]);
    return true;
  }
};

}  // namespace

// Replaces each site by a weighted mean of the grid cells around its own cell, where a cell counts
// less the more its Y, U and V differ from the guide pixel. Types 1 and 3 take the strength of
// that comparison from maps at the site's frame position, any other type from one chroma gain.
// Type 3 adds a spatial weight by pixel distance. guide is not const because row feedback writes
// into it.
void uvnr_bilateral(const UvnrSetup& s, const UvnrBilateralArgs& a) {
  UvnrPlanes& guide = *a.guide;
  const UvnrPlanes& grid = *a.grid;
  UvnrPlanes& out = *a.output;
  const int C = guide.w, D = guide.h, Gw = grid.w, Gh = grid.h;
  // Also sizes the output and gives sites outside the bounds or the core their guide value.
  out = guide;
  if (Gw < 1 || Gh < 1) return;
  const int r = a.n / 2;
  const bool wide3 = a.type == 3 && s.isWide;
  std::vector<BilateralTap> taps;
  // t advances for skipped entries too, so it stays the row-by-row position in the kernel. Zero
  // entries are dropped here because they could add nothing to a sum.
  for (int ty = -r, t = 0; ty <= r; ++ty) {
    for (int tx = -r; tx <= r; ++tx, ++t) {
      if (t >= a.kernelSize) continue;
      int64_t k = a.kernel[t];
      if (k == 0) continue;
      // In type 3 a positive kernel value only says that the tap takes part; its weight comes from
      // the distance instead.
      if (a.type == 3 && k >= 2) k = 1;
      taps.push_back({ty, tx, t, k});
    }
  }
  const int* gauss = gaussian_table().g;
  const int left = a.bounds[0], right = a.bounds[1], up = a.bounds[2], down = a.bounds[3];
  int y0 = std::max(up, 0), y1 = D - down, x0 = std::max(left, 0), x1 = C - right, xStep = 1, yStep = 1;
  if (a.area.coreOnly) {
    y0 = std::max(y0, kUvnrMargin);
    y1 = std::min(y1, kUvnrMargin + kUvnrTileH);
    x0 = std::max(x0, kUvnrMargin);
    x1 = std::min(x1, kUvnrMargin + kUvnrTileW);
    yStep = a.area.rowStep;
    // Rounds the start up to an even row when every second row is filtered, and the next line does
    // so for columns, to land on the chroma sites that uvnr_filter_frame reads.
    y0 += (y0 % yStep);
    x0 += (x0 & 1);
    xStep = 2;
  }
  // Two tile rows share a patch in wide mode. The odd one lies 128 pixels lower, two rows of
  // 64-pixel cells, which is 6 indices in a crop three cells wide.
  const int wideOffsetBase = (a.tileRow % 2 == 0) ? 0 : 6;
  // Range scales of the site at frame position (yi, xi).
  auto scales = [&](int yi, int xi, int64_t& ys, int64_t& cs) {
    int64_t gain, w;
    if (a.type == 1) {
      gain = s.chromaGain1.at(yi, xi);
      w = chroma_noise_weight(s.noise1(yi, xi));
    } else if (a.type == 3) {
      gain = s.chromaGain3.at(yi, xi);
      w = chroma_noise_weight(s.noise2(yi, xi));
    } else {
      gain = a.chromaGain;
      w = 16;
    }
    // A larger scale makes the same difference count more, so less is averaged. With w 16, gain 8
    // and f 4096 the luma scale is 16 and the chroma scale 8: a gain of 16 would treat both alike,
    // and 0 ignores chroma differences.
    ys = (std::min<int64_t>(w, 255) * a.f + 2048) >> 12;
    cs = (std::min<int64_t>((w * gain) >> 4, 255) * a.f + 2048) >> 12;
  };
  auto finish = [&](int y, int x, int64_t p0, int64_t p1, int64_t p2, int64_t sw, int64_t sy, int64_t su,
                    int64_t sv) {
    int64_t o0, o1, o2;
    if (a.type == 1 && sw < 1) {
      // No cell resembled the pixel, so the weighted mean has nothing to stand on. The mean of the
      // pixel and its left and right guide neighbours is used, with columns clamped at the
      // window's edges.
      const int l = std::max(x - 1, 0), rr = std::min(x + 1, C - 1);
      o0 = (guide.at(0, y, l) + p0 + guide.at(0, y, rr) + 1) / 3;
      o1 = (guide.at(1, y, l) + p1 + guide.at(1, y, rr) + 1) / 3;
      o2 = (guide.at(2, y, l) + p2 + guide.at(2, y, rr) + 1) / 3;
    } else {
      // a.g is the weight of the guide pixel itself. With g 32, a guide of 100 and cells of 80
      // weighing 96 together, the result is (3200 + 64 + 7680) / 128 = 85.
      const int64_t t = sw + a.g;
      if (t == 0) {
        o0 = p0, o1 = p1, o2 = p2;  // the guide pixel, as a centre weight of 1.0 gives
      } else {
        o0 = (a.g * p0 + t / 2 + sy) / t;
        o1 = (a.g * p1 + t / 2 + su) / t;
        o2 = (a.g * p2 + t / 2 + sv) / t;
      }
    }
    // On the core sites the fed-back row only matters to the Y copy.
    const bool keepGuideY = a.area.coreOnly && a.yCopy == 1 && a.rowFeedback != 1;
    out.at(0, y, x) = static_cast<int32_t>(keepGuideY ? p0 : o0);
    out.at(1, y, x) = static_cast<int32_t>(o1);
    out.at(2, y, x) = static_cast<int32_t>(o2);
  };
  // Type 1 and 3 core rows run sixteen sites at a time when every product and
  // sum provably fits 32 bits; any other row runs site by site.
  SiteLanes lanes;
  const bool laneRows = lanes.setup((a.type == 1 || a.type == 3) && a.area.coreOnly && xStep == 2 &&
                                        x1 - x0 <= 2 * kLanes,
                                    a, wide3, taps, guide, x0, x1, y0, y1);
  for (int y = y0; y < y1; y += yStep) {
    // Maps the window row to a frame row; margin rows outside the frame use the gains of its edge.
    // The step 2 patch has other coordinates, but its type never looks at the position.
    const int yi = std::clamp(a.tileRow * kUvnrTileH + y - kUvnrMargin, 0, s.height - 1);
    int xFrom = x0;
    if (laneRows) {
      for (int l = 0; l < kLanes; ++l) {
        const int x = std::min(x0 + 2 * l, x1 - 1);
        const int xi = std::clamp(a.tileCol * kUvnrTileW + x - kUvnrMargin, 0, s.width - 1);
        int64_t ys, cs;
        scales(yi, xi, ys, cs);
        lanes.site(l, guide.at(0, y, x), guide.at(1, y, x), guide.at(2, y, x), ys, cs);
      }
      // Past row 96 the taps move down one row of the wide crop, three indices. Without wide mode
      // the offset is ignored.
      if (lanes.run(y, wideOffsetBase + (y < 96 ? 0 : 3))) {
        for (int l = 0, x = x0; x < x1; ++l, x += 2) {
          finish(y, x, lanes.p[0][l], lanes.p[1][l], lanes.p[2][l], lanes.sums[0][l], lanes.sums[1][l],
                 lanes.sums[2][l], lanes.sums[3][l]);
        }
        // Leaves the loop below nothing to do; when run refuses the row, xFrom is still x0 and
        // that loop filters it in full.
        xFrom = x1;
      }
    }
    for (int x = xFrom; x < x1; x += xStep) {
      const int xi = std::clamp(a.tileCol * kUvnrTileW + x - kUvnrMargin, 0, s.width - 1);
      int64_t ys, cs;
      scales(yi, xi, ys, cs);
      const int64_t p0 = guide.at(0, y, x), p1 = guide.at(1, y, x), p2 = guide.at(2, y, x);
      const int by = y / a.cellH, bx = x / a.cellW;
      const int wideOffset = wideOffsetBase + (y < 96 ? 0 : 3);
      int64_t sw = 0, sy = 0, su = 0, sv = 0;
      for (const BilateralTap& tap : taps) {
        int64_t v0, v1, v2;
        int ay = 0, ax = 0;
        if (wide3) {
          const int index = tap.t + wideOffset;
          if (index >= Gw * Gh) continue;
          v0 = grid.plane(0)[index], v1 = grid.plane(1)[index], v2 = grid.plane(2)[index];
          const int cr = (tap.t / 3) * 64, cc = (tap.t % 3) * 64;
          const int py = y < 96 ? y : y - 64, px = x + (a.tileCol % 2 != 0 ? 32 : 0);
          // Halved so that distances over 64-pixel cells fit the table made for 32-pixel ones.
          ay = (py >= cr ? py - cr : cr - py - 1) / 2;
          ax = (px >= cc ? px - cc : cc - px - 1) / 2;
        } else {
          const int cy = std::clamp(by + tap.ty, 0, Gh - 1), cx = std::clamp(bx + tap.tx, 0, Gw - 1);
          v0 = grid.at(0, cy, cx), v1 = grid.at(1, cy, cx), v2 = grid.at(2, cy, cx);
          if (a.type == 3) {
            const int cr = cy * a.cellH + a.cellH / 2, cc = cx * a.cellW + a.cellW / 2;
            // The centre lies between two pixels, and the pixel on each side counts as distance 0.
            // With a centre at 16, rows 15 and 16 give 0 and row 10 gives 5.
            ay = y >= cr ? y - cr : cr - y - 1;
            ax = x >= cc ? x - cc : cc - x - 1;
          }
        }
        // The lower bound matters for negative scales, which the lanes refuse: it keeps the square
        // within 64 bits, and a large negative product then counts as a large difference.
        const int64_t ey = std::clamp<int64_t>(std::abs(v0 - p0) * ys, -65535, 255);
        const int64_t eu = std::clamp<int64_t>(std::abs(v1 - p1) * cs, -65535, 255);
        const int64_t ev = std::clamp<int64_t>(std::abs(v2 - p2) * cs, -65535, 255);
        const int q = static_cast<int>(std::min<int64_t>((ey * ey + eu * eu + ev * ev) >> 5, 1024));
        const int64_t z = chroma_range_weight(q);
        // Types 1 and 2 bring their distance falloff in the kernel weights, so their spatial
        // factor is 1.
        int64_t sp = 1;
        if (a.type == 3) sp = (gauss[std::min(ay, 47)] * gauss[std::min(ax, 47)] + 64) >> 7;
        const int64_t tw = (tap.k * sp * z) >> 7;
        sw += tw;
        sy += tw * v0, su += tw * v1, sv += tw * v2;
      }
      finish(y, x, p0, p1, p2, sw, sy, su, sv);
    }
    // The finished row replaces the guide row. In step 2 guide and grid are the same planes, so
    // later rows also average over filtered cells; this makes the row order matter.
    if (!a.area.coreOnly && a.rowFeedback == 1) {
      for (int p = 0; p < 3; ++p) {
        std::copy(out.plane(p) + static_cast<size_t>(y) * C, out.plane(p) + static_cast<size_t>(y + 1) * C,
                  guide.plane(p) + static_cast<size_t>(y) * C);
      }
    }
  }
  // Restores the luma of the guide. With row feedback on, the guide's filtered rows already hold
  // the new luma, so this copy then keeps the filtered values.
  if (!a.area.coreOnly && a.yCopy == 1) std::copy(guide.plane(0), guide.plane(0) + static_cast<size_t>(C) * D, out.plane(0));
}

// ---------------------------------------------------------------------------
// Frame set-up

void uvnr_prepare_frame(const VxuvnrRegs& regs, const UvnrFrameInfo& info, UvnrState& state, const uint16_t* guide,
                        size_t frameSamples, UvnrSetup& s) {
  s.regs = regs;
  s.width = info.width;
  s.height = info.height;
  const uint32_t f = info.formatWord;
  float divisor;
  switch (f & 0xff0) {
    case 0x220: divisor = 1.5f; break;
    case 0x240: divisor = 2.0f; break;
    case 0x440: divisor = 3.0f; break;
    default:
      sim_log(TR_ERROR, "write file fmt(%x) error\n", f);
      divisor = 3.0f;
  }
  // The 6-bit field holds bits per pixel, and the divisor is samples per pixel. In 0x1000f221 the
  // field is 15 and the divisor 1.5, which gives 10 bits.
  s.bits = static_cast<int>(static_cast<float>((f >> 12) & 0x3f) / divisor);
  // Tests the whole word, unlike the divisor above, so a word can have a known depth and still
  // leave the layout as it was.
  switch (f) {
    case 0x10010241:
    case 0x10014241:
    case 0x10018241: state.chroma422 = 1; break;
    case 0x1000c221:
    case 0x1000f221:
    case 0x10012221: state.chroma422 = 0; break;
    default: break;  // keeps the previous frame's layout
  }
  s.chroma422 = state.chroma422;
  // Depths below 8 bits are not shifted (there is no negative shift).
  s.shift = std::max(s.bits - 8, 0);
  // Wide frames use the 64-pixel grid throughout: for the edge weights, the chroma gains, the step
  // 2 patch and the tap geometry of step 3.
  s.isWide = s.width > 2560 ? 1 : 0;
  const int W = s.width, H = s.height;

  // Guide grids: rounded 8 x 8 means around each 32 x 32 block's centre.
  const FrameReader g = reader_for(s, guide, frameSamples);
  const int g32w = ceil_div(W, 32), g32h = ceil_div(H, 32);
  s.grid32 = UvnrPlanes(g32w, g32h);
  for (int p = 0; p < 3; ++p) {
    // Blocks cut off by the frame's edge are handled by clamping. At width 40 the second block has
    // its centre at column 48, so its mean is taken from column 39 alone.
    block_mean([&](int y, int x) { return g.at(p, y, x); }, W, H, s.grid32.plane(p), g32w, g32h, 32, 32, 8);
  }
  const int g64w = ceil_div(W, 64), g64h = ceil_div(H, 64);
  s.grid64 = UvnrPlanes(g64w, g64h);
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < g64h; ++i) {
      // Picks the top left of each two by two group of 32-pixel cells without averaging them, so a
      // cell describes the area around pixel (16, 16) of its 64-pixel block.
      for (int j = 0; j < g64w; ++j) s.grid64.at(p, i, j) = s.grid32.at(p, std::min(2 * i, g32h - 1), std::min(2 * j, g32w - 1));
    }
  }

  // Edge weight of the guide's block luma, padded by one repeated cell.
  const UvnrPlanes& source = s.isWide ? s.grid64 : s.grid32;
  const int gw = source.w, gh = source.h;
  std::vector<int32_t> padded(static_cast<size_t>(gw + 2) * (gh + 2)), edge(padded.size());
  for (int i = -1; i <= gh; ++i) {
    for (int j = -1; j <= gw; ++j) {
      // The repeated border makes the edge filter see no step at the frame's rim. The results are
      // read back one cell in from each side.
      padded[static_cast<size_t>(i + 1) * (gw + 2) + j + 1] = source.at(0, std::clamp(i, 0, gh - 1), std::clamp(j, 0, gw - 1));
    }
  }
  uvnr_edge_weight(padded.data(), gw + 2, gh + 2, regs.ratio, regs.offset, edge.data());
  s.edgeW = gw, s.edgeH = gh;
  s.edgeGrid.assign(static_cast<size_t>(gw) * gh, 0);
  std::vector<int32_t> g1(s.edgeGrid.size()), g3(s.edgeGrid.size());
  for (int i = 0; i < gh; ++i) {
    for (int j = 0; j < gw; ++j) {
      const int64_t e = edge[static_cast<size_t>(i + 1) * (gw + 2) + j + 1];
      const size_t k = static_cast<size_t>(i) * gw + j;
      s.edgeGrid[k] = static_cast<int32_t>(e);
      // The edge weight is in 1/16: on a full edge, 16, the register gain passes unchanged, and a
      // weight of 8 halves it.
      g1[k] = static_cast<int32_t>((e * regs.uvgain1 + 8) >> 4);
      g3[k] = static_cast<int32_t>((e * regs.uvgain3 + 8) >> 4);
    }
  }
  // Both choices give 16 weight steps per cell, so neighbouring pixels share a gain in groups of 2
  // or 4.
  const int cell = s.isWide ? 64 : 32, q = s.isWide ? 4 : 2;
  s.chromaGain1 = UvnrExpansion(std::move(g1), W, H, cell, cell, 0, 0, q, 1);
  s.chromaGain3 = UvnrExpansion(std::move(g3), W, H, cell, cell, 0, 0, q, 1);

  // Noise gains from the gain tables, normalised to ISO 50.
  s.noiseScale = saturate_float_to_int(std::sqrt(50.0f / static_cast<float>(info.iso)) * 128.0f);
  UvnrGainTables gains = info.gains;
  if (gains.mode != 1) gains.mode = 0;
  // In mode 0 both noise maps come from table 0; in mode 1 they come from tables 1 and 2.
  s.noiseGain1 = noise_expansion(s, gains, gains.mode == 0 ? 0 : 1);
  s.noiseGain2 = noise_expansion(s, gains, gains.mode == 0 ? 0 : 2);

  // Kernels in 1/128, radially weighted.
  for (int dy = -1; dy <= 1; ++dy) {
    // Within a 3x3 kernel the squared distance is 0, 1 or 2 and serves directly as the register
    // index.
    for (int dx = -1; dx <= 1; ++dx) s.kernel3[(dy + 1) * 3 + dx + 1] = regs.kernel_3x3[dy * dy + dx * dx];
  }
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) s.kernel5[(dy + 2) * 5 + dx + 2] = regs.kernel_5x5[radial_index(dy * dy + dx * dx)];
  }
  // An invalid number leaves the last valid mask in use, which may come from an earlier frame.
  if (regs.kernel_9x9_num >= 0 && regs.kernel_9x9_num <= 3) state.maskIndex = regs.kernel_9x9_num;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int t = (dy + 4) * 9 + dx + 4;
      // Masked positions become 0 and are dropped when uvnr_bilateral builds its tap list.
      s.mask9[t] = kMasks[state.maskIndex][t] * regs.kernel_9x9[radial_index(dy * dy + dx * dx)];
    }
  }

  // Registers that would divide by zero or empty a window skip their step.
  if (regs.wStep1 < 1 || regs.hStep1 < 1) {
    // The order of this chain matters, because each test divides by values that the ones before it
    // have shown to be nonzero.
    s.step1 = false;
    note(s, regs.wStep1 < 1 ? "wStep1" : "hStep1", regs.wStep1 < 1 ? regs.wStep1 : regs.hStep1);
  } else if (regs.hStep1 / regs.wStep1 == 0) {
    // Step 1 cells wider than high would give a ratio of 0, by which block_mean divides.
    s.step1 = false;
    note(s, "wStep1", regs.wStep1);
  } else if (regs.meansize1 / 2 == 0 || (regs.meansize1 / 2) / (regs.hStep1 / regs.wStep1) == 0) {
    // Here half the window, or its share across the columns, rounds down to nothing and every mean
    // would be empty.
    s.step1 = false;
    note(s, "meansize1", regs.meansize1);
  }
  if (s.step1 && regs.medSize1 < 1) {
    s.median1 = false;
    note(s, "medSize1", regs.medSize1);
  }
  const int32_t* ext = regs.block2_ext;
  if (regs.wStep2 < 1 || regs.hStep2 < 1) {
    s.step2 = false;
    note(s, regs.wStep2 < 1 ? "wStep2" : "hStep2", regs.wStep2 < 1 ? regs.wStep2 : regs.hStep2);
  } else if (32 / regs.wStep2 == 0 || 128 / regs.hStep2 == 0) {
    s.step2 = false;
    // The patch needs at least one cell across a 32-pixel tile and one down its 128 rows, so
    // larger steps are refused.
    note(s, 32 / regs.wStep2 == 0 ? "wStep2" : "hStep2", 32 / regs.wStep2 == 0 ? regs.wStep2 : regs.hStep2);
  } else if (ext[0] + ext[1] + 32 / regs.wStep2 < 1 || ext[2] + ext[3] + 128 / regs.hStep2 < 1) {
    s.step2 = false;
    // The extensions are added to the tile's cells to give the patch size, and negative ones could
    // bring it below one cell.
    note(s, "block2-ext", ext[0] + ext[1] < ext[2] + ext[3] ? ext[0] + ext[1] : ext[2] + ext[3]);
  } else if (2 * (regs.bfSize3 / 2) + 32 / regs.wStep2 < 1 || 2 * (regs.bfSize3 / 2) + 128 / regs.hStep2 < 1) {
    s.step2 = false;
    note(s, "bfSize3", regs.bfSize3);
  }
  if (s.step2 && regs.medSize2 < 1) {
    s.median2 = false;
    note(s, "medSize2", regs.medSize2);
  }
}

// ---------------------------------------------------------------------------
// Tiles

void uvnr_gather_window(const UvnrSetup& s, const uint16_t* frame, size_t frameSamples, int tileRow, int tileCol,
                        UvnrPlanes& window) {
  // The window is reused from tile to tile and allocated only when its size does not match.
  if (window.w != kUvnrWindowW || window.h != kUvnrWindowH) window = UvnrPlanes(kUvnrWindowW, kUvnrWindowH);
  const FrameReader rd = reader_for(s, frame, frameSamples);
  int cols[kUvnrWindowW];
  // Columns are the same for every row, so they are mapped once. Positions outside the frame
  // repeat its edge column.
  for (int x = 0; x < kUvnrWindowW; ++x) cols[x] = std::clamp(tileCol * kUvnrTileW + x - kUvnrMargin, 0, s.width - 1);
  for (int y = 0; y < kUvnrWindowH; ++y) {
    const int row = std::clamp(tileRow * kUvnrTileH + y - kUvnrMargin, 0, s.height - 1);
    for (int p = 0; p < 3; ++p) {
      int32_t* __restrict o = window.plane(p) + static_cast<size_t>(y) * kUvnrWindowW;
      // The row's samples straight from the frame when all lie inside it.
      const size_t base = p == 0 ? static_cast<size_t>(row) * rd.width
                                 : static_cast<size_t>(rd.width) * rd.height +
                                       static_cast<size_t>(row / rd.rowStep) * rd.width + (p == 2 ? 1 : 0);
      const int32_t pairMask = p == 0 ? ~0 : ~1;
      // The mapped columns never decrease, so checking the last one covers the whole row.
      // Otherwise at() clamps each sample on its own.
      if (base + static_cast<size_t>(cols[kUvnrWindowW - 1] & pairMask) < rd.samples) {
        const uint16_t* __restrict f = frame + base;
        for (int x = 0; x < kUvnrWindowW; ++x) {
          o[x] = (static_cast<int32_t>(f[cols[x] & pairMask]) + rd.round) >> rd.shift;
        }
      } else {
        for (int x = 0; x < kUvnrWindowW; ++x) o[x] = rd.at(p, row, cols[x]);
      }
    }
  }
}

void uvnr_step2_crop(const UvnrSetup& s, int tileRow, int tileCol, UvnrPlanes& crop) {
  const VxuvnrRegs& r = s.regs;
  // Step 2: a cleaned patch of the guide grid around the tile.
  const int e = s.isWide ? 2 : 1;
  // e is the number of tiles sharing one patch in each direction. It matches the offsets for odd
  // tiles in uvnr_bilateral, so the two must change together.
  const UvnrPlanes& gg = s.isWide ? s.grid64 : s.grid32;
  const int i2 = 32 / r.wStep2, l2 = 128 / r.hStep2;
  const int left = r.block2_ext[0], right = r.block2_ext[1], up = r.block2_ext[2], down = r.block2_ext[3];
  const int m2 = left + right + i2, n2 = up + down + l2;
  // With hStep2 32, tile row 3 starts at row 12 of grid32. In a wide frame 3 / 2 gives 1, so it
  // starts at row 4 of grid64, the patch of tile row 2.
  const int r0 = (tileRow / e) * 128 / r.hStep2, c0 = (tileCol / e) * 32 / r.wStep2;
  UvnrPlanes grid2(m2, n2);
  for (int p = 0; p < 3; ++p) {
    for (int yy = 0; yy < n2; ++yy) {
      const int gy = std::clamp(r0 - up + yy, 0, gg.h - 1);
      for (int xx = 0; xx < m2; ++xx) grid2.at(p, yy, xx) = gg.at(p, gy, std::clamp(c0 - left + xx, 0, gg.w - 1));
    }
  }
  // The copy supplies the luma, which the median leaves alone, and keeps the result apart from
  // grid2, which the median may overwrite while it runs.
  UvnrPlanes grid2m = grid2;
  if (s.median2) {
    for (int p = 1; p < 3; ++p) {
      uvnr_median(grid2.plane(p), grid2m.plane(p), m2, n2, r.medSize2, r.medRatio2, r.isMedIIR2, r.nonMed2);
    }
  }
  UvnrPlanes s2;
  if (r.sigmaR2 != 0) {
    // Guide and grid are the same patch with cells of 1 x 1, so this is an ordinary bilateral
    // filter over the patch itself. Type 2 makes it use the one gain uvgain2 instead of the maps.
    UvnrBilateralArgs a{&grid2m, &grid2m, 1, 1, &s2, r.bfSize2, r.sigmaR2, r.uvgain2, r.bfRatio2, r.isRowIIR2,
                        s.kernel5, 25, r.nonBf2, r.isYcopy2, 2, tileRow, tileCol, UvnrPassArea{}};
    uvnr_bilateral(s, a);
  } else {
    s2 = grid2m;
  }

  // The step 2 cells under the working window.
  const int o3 = 2 * (r.bfSize3 / 2) + i2, p3 = 2 * (r.bfSize3 / 2) + l2;
  crop = UvnrPlanes(o3, p3);
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < p3; ++y) {
      // The crop starts 32 pixels' worth of cells before the tile's first cell, while the patch
      // starts up cells before it. With up 2 and hStep2 32, crop row 0 is patch row 1; indices off
      // the patch repeat its edge.
      const int sy = std::clamp(y + up - 32 / r.hStep2, 0, n2 - 1);
      for (int x = 0; x < o3; ++x) crop.at(p, y, x) = s2.at(p, sy, std::clamp(x + left - 32 / r.wStep2, 0, m2 - 1));
    }
  }

}

// Filters only the core sites that the output needs; elsewhere result holds values passed through
// from the window. stepOne is working space that the caller keeps so that its memory can be
// reused.
void uvnr_process_tile(const UvnrSetup& s, UvnrPlanes& window, int tileRow, int tileCol, UvnrPlanes& stepOne,
                       UvnrPlanes& result) {
  const VxuvnrRegs& r = s.regs;
  UvnrPassArea core;
  core.coreOnly = true;
  core.rowStep = s.chroma422 ? 1 : 2;

  // Step 1: a median-cleaned block-mean grid of the window, back to full
  // resolution guided by the window.
  UvnrPlanes& s1 = stepOne;
  if (s.step1 && r.sigmaR1 != 0) {
    const int gw1 = ceil_div(kUvnrWindowW, r.wStep1), gh1 = ceil_div(kUvnrWindowH, r.hStep1);
    UvnrPlanes grid1(gw1, gh1);
    for (int p = 0; p < 3; ++p) {
      uvnr_block_mean(window.plane(p), kUvnrWindowW, kUvnrWindowH, grid1.plane(p), gw1, gh1, r.wStep1, r.hStep1,
                      r.meansize1);
    }
    UvnrPlanes grid1m = grid1;
    if (s.median1) {
      for (int p = 1; p < 3; ++p) {
        uvnr_median(grid1.plane(p), grid1m.plane(p), gw1, gh1, r.medSize1, r.medRatio1, r.isMedIIR1, r.nonMed1);
      }
    }
    UvnrBilateralArgs a{&window, &grid1m, r.wStep1, r.hStep1, &s1, 9, r.sigmaR1, 0, r.bfRatio1, r.isRowIIR1,
                        s.mask9, 81, r.nonBf1, r.isYcopy1, 1, tileRow, tileCol, core};
    uvnr_bilateral(s, a);
  } else {
    s1 = window;
  }

  // Must come before the crop, which divides by wStep2 and hStep2 and relies on the checks behind
  // step2.
  if (!s.step2 || r.sigmaR3 == 0) {
    result = s1;
    return;
  }

  UvnrPlanes crop;
  uvnr_step2_crop(s, tileRow, tileCol, crop);

  // Step 3: the crop back to full resolution guided by the step 1 output.
  UvnrBilateralArgs a{&s1, &crop, r.wStep2, r.hStep2, &result, r.bfSize3, r.sigmaR3, 0, r.bfRatio3, r.isRowIIR3,
                      s.kernel3, 9, r.nonBf3, r.isYcopy3, 3, tileRow, tileCol, core};
  uvnr_bilateral(s, a);
}

void uvnr_filter_frame(const VxuvnrRegs& regs, const UvnrFrameInfo& info, UvnrState& state, const uint16_t* in,
                       const uint16_t* guide, uint16_t* out, size_t frameSamples) {
  const int W = info.width, H = info.height;
  if (W <= 0 || H <= 0) return;
  UvnrSetup s;
  uvnr_prepare_frame(regs, info, state, guide, frameSamples, s);
  for (const std::string& what : s.skipped) {
    sim_log(TR_ERROR, "VXUVNR %s makes a zero divisor or an empty window, step skipped", what.c_str());
  }

  // Filtered chroma at the sites the output reads: even columns, every row
  // (4:2:2) or every second row (4:2:0).
  const int rowStep = s.chroma422 ? 1 : 2;
  const int siteCols = (W + 1) / 2, siteRows = ceil_div(H, rowStep);
  // Tiles read margins that belong to their neighbours. Writing straight into out would let later
  // tiles see filtered chroma whenever out and in are the same buffer.
  UvnrBuffer siteU(static_cast<size_t>(siteCols) * siteRows), siteV(siteU.size());
  const int tilesX = ceil_div(W, kUvnrTileW), tilesY = ceil_div(H, kUvnrTileH);
  // Tiles are independent and write sites of their own: runs of tiles in bands.
  for_row_bands(tilesX * tilesY, kUvnrTileW * kUvnrTileH, 1, [&](int first, int end) {
    // Working planes belong to one band and are reused for its tiles, so bands share nothing they
    // write except sites of different tiles.
    UvnrPlanes window(kUvnrWindowW, kUvnrWindowH), stepOne, result;
    for (int t = first; t < end; ++t) {
      const int tr = t / tilesX, tc = t % tilesX;
      uvnr_gather_window(s, in, frameSamples, tr, tc, window);
      uvnr_process_tile(s, window, tr, tc, stepOne, result);
      for (int y = kUvnrMargin; y < kUvnrMargin + kUvnrTileH; ++y) {
        const int row = tr * kUvnrTileH + y - kUvnrMargin;
        // Tiles at the right and bottom may reach past the frame; those sites have no place in the
        // buffers.
        if (row >= H) break;
        if (row % rowStep != 0) continue;
        for (int x = kUvnrMargin; x < kUvnrMargin + kUvnrTileW; x += 2) {
          const int col = tc * kUvnrTileW + x - kUvnrMargin;
          if (col >= W) break;
          const size_t k = static_cast<size_t>(row / rowStep) * siteCols + col / 2;
          siteU[k] = result.at(1, y, x);
          siteV[k] = result.at(2, y, x);
        }
      }
    }
  });

  // Back to the frame's depth, row by row as the layout runs.
  const int64_t top = (int64_t{1} << std::clamp(s.bits, 0, 16)) - 1;
  const size_t n = static_cast<size_t>(W) * H;
  for (int row = 0; row < H; row += rowStep) {
    for (int col = 0; col < W; col += 2) {
      const size_t site = static_cast<size_t>(row / rowStep) * siteCols + col / 2;
      // With an odd width the last V of a row falls on the first U of the next. Going down in
      // order, the next row then overwrites it with its own U.
      const size_t at = n + static_cast<size_t>(row / rowStep) * W + col;
      const int64_t u = std::clamp<int64_t>(static_cast<int64_t>(siteU[site]) << s.shift, 0, top);
      const int64_t v = std::clamp<int64_t>(static_cast<int64_t>(siteV[site]) << s.shift, 0, top);
      if (at < frameSamples) out[at] = static_cast<uint16_t>(u);
      if (at + 1 < frameSamples) out[at + 1] = static_cast<uint16_t>(v);
    }
  }
  // Luma reaches the output unfiltered. When filtering in place it is already there, and memcpy
  // must not be given the same range twice.
  if (out != in) std::memcpy(out, in, std::min(n, frameSamples) * sizeof(uint16_t));
}

// ---------------------------------------------------------------------------
// Module

int uvnr_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxuvnrModule*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    console_printf("uvnr off\n");
    module_leave(m, out);
    return 0;
  }
  // Kept from frame to frame of an input (the engine's, or this run's alone
  // without one); reset at its frame 0.
  UvnrState ownState;
  UvnrState& state = m->handover.kept ? *static_cast<UvnrState*>(m->handover.kept) : ownState;
  if (m->hdr.frameNumber == 0) state = UvnrState{};
  // Negative sizes count as 0, so the conversion to size_t cannot turn them into huge ones.
  const size_t pixels = static_cast<size_t>(std::max(m->hdr.width, 0)) * static_cast<size_t>(std::max(m->hdr.height, 0));
  const uint16_t* guide = static_cast<const uint16_t*>(m->handover.buffers[0]);
  if (guide && m->handover.bytes[0] < 2 * pixels * sizeof(uint16_t)) guide = nullptr;  // not the frame's size
  // The input then serves as its own guide, and the grids are built from the picture being
  // filtered.
  if (m->hdr.gain.has_conv422 == 0 || !guide) {
    console_printf("Lack of uvnr_down_pic, use uvnr input image instead!\n");
    guide = in->slotData[0];
  }
  UvnrFrameInfo info;
  info.width = m->hdr.width;
  info.height = m->hdr.height;
  info.formatWord = m->hdr.outFormatWord;
  info.iso = m->hdr.iso;
  const GainBlockState& g = m->hdr.gain;
  info.gains.mode = g.mfnr_table_gains;
  info.gains.table[0] = g.gain_prev;
  info.gains.table[1] = g.gain_map[1];
  info.gains.table[2] = g.gain_map[2];
  // The block sizes follow the order of the tables above, so entry k always describes table k.
  for (int k = 0; k < 3; ++k) info.gains.blockW[k] = g.win_x[k], info.gains.blockH[k] = g.win_y[k];
  info.gains.coveredW = g.map_width;
  info.gains.coveredH = g.map_height;
  // Asks for two samples per pixel in both layouts, which is the full size of 4:2:2 and more than
  // 4:2:0 fills. The product is formed in size_t so that large frames do not overflow int.
  if (info.width > 0 && info.height > 0 && static_cast<size_t>(info.width) * info.height * 2 <= in->slotSamples) {
    uvnr_filter_frame(m->regs, info, state, in->slotData[0], guide, out->slotData[0], in->slotSamples);
  } else {
    // A frame with no area or too small a buffer goes out unfiltered instead of being read past
    // its end.
    pass_image_through(*in, *out);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
