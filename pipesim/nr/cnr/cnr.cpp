/*
 * Removes chroma noise from a YUV frame with three edge-aware smoothing passes, while luma is
 * output just as the input shift leaves it. cnr_processing picks the reference image and calls
 * cnr_filter_frame, which splits the frame into planes and builds a half-size guide from the
 * current frame and a coarse block grid from the reference. cnr_bilateral then filters the
 * chroma-size planes against the half guide, the grid against itself, and the first result against
 * the filtered grid. The grid's luma also yields weight maps that steer the chroma range scale.
 * Windows reach past the guide edges, so borders are refilled after guide interiors are rewritten.
 */
#include "pipesim/nr/cnr/cnr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/dispatch.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/chroma_weights.h"
#include "pipesim/plane_pool.h"
#include "pipesim/row_bands.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// A work buffer, zeroed unless the caller writes it in full before reading it;
// a failed allocation ends the process.
class WorkBuffer {
 public:
  explicit WorkBuffer(size_t count, bool zeroed = true)
      : data_(static_cast<uint16_t*>(zeroed ? plane_calloc(count, sizeof(uint16_t)) : plane_alloc(count, sizeof(uint16_t)))) {}
  // The destructor frees the plane, so a copied buffer would free it twice.
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  ~WorkBuffer() { plane_free(data_); }
  uint16_t* data() { return data_; }

 private:
  uint16_t* data_;
};

// G[j] = round(128 * 2^(-j^2 / 1024)).
struct SpatialTable {
  int g[48];
  SpatialTable() {
    // The curve halves at j = 32: g[0] is 128, g[32] is 64 and the last entry g[47] is 29.
    // Distances are therefore counted in units where one guide cell spans 32 steps.
    for (int j = 0; j < 48; ++j) {
      g[j] = static_cast<int>(128.0 * std::exp2(-static_cast<double>(j) * j / 1024.0) + 0.5);
    }
  }
};
const SpatialTable& spatial_table() {
  // Built on the first call; the language runs the constructor once even when several threads
  // arrive together.
  static const SpatialTable table;
  return table;
}

struct RangeTable {
  // One entry more than 1024, because readers cap the index at 1024 inclusive.
  int r[1025];
  RangeTable() {
    for (int v = 0; v <= 1024; ++v) r[v] = chroma_range_weight(v);
  }
};
const RangeTable& range_table() {
  static const RangeTable table;
  return table;
}

// The differences passed in are absolute, so a negative value comes from a negative multiplier.
// The upper cap loses nothing: a single component of 182 already gives 33124 >> 5 = 1035, past the
// last table index of 1024. The lower cap keeps the three squares far inside 64 bits.
inline int64_t limit_diff(int64_t v) { return std::clamp<int64_t>(v, -65535, 255); }

int stage_kernel_tap(const int32_t* kernel5, int dx, int dy) {
  // Taps are grouped by squared distance, so five coefficients describe a symmetric 5x5 window.
  // Offset (2, 1) has d2 = 5 and shares kernel5[3] with (2, 0); the corners (2, 2) have d2 = 8 and
  // take kernel5[4].
  const int d2 = dx * dx + dy * dy;
  if (d2 == 0) return kernel5[0];
  if (d2 == 1) return kernel5[1];
  if (d2 == 2) return kernel5[2];
  if (d2 == 4 || d2 == 5) return kernel5[3];
  return kernel5[4];
}

// One window tap over a row of the spatial stages: range weight from the
// guide's differences to the centre values, times the tap's spatial weight,
// into the row's sums. The scales are kept inside +-1024 and the scaled
// differences inside -256..255, which leaves every weight as it is and every
// product inside 32 bits. g0..g2 hold the tap's guide sample of each position.
inline int32_t spatial_tap_weight(int32_t c0, int32_t c1, int32_t c2, int32_t v0, int32_t v1, int32_t v2, int32_t bf,
                                  int32_t a, int32_t spatial) {
  int32_t dy = v0 - c0, du = v1 - c1, dv = v2 - c2;
  dy = dy < 0 ? -dy : dy;
  du = du < 0 ? -du : du;
  dv = dv < 0 ? -dv : dv;
  // A scale capped at 1024 still rejects the same samples: a difference of 1 gives 1024 >> 2 =
  // 256, which is cut to 255, and 255 * 255 >> 5 = 2032 is past the limit of 1024 below. A
  // difference of 0 stays 0 under any scale.
  int32_t py = (dy * bf) >> 2, pu = (du * a) >> 2, pv = (dv * a) >> 2;
  py = py < -256 ? -256 : py > 255 ? 255 : py;
  pu = pu < -256 ? -256 : pu > 255 ? 255 : pu;
  pv = pv < -256 ? -256 : pv > 255 ? 255 : pv;
  int32_t q = (py * py + pu * pu + pv * pv) >> 5;
  q = q > 1024 ? 1024 : q;
  // The weight halves every 128 steps of q and falls linearly in between. With bf = 4, a luma
  // difference of 100 and equal chroma, py is 100, q is 10000 >> 5 = 312 and r is (128 - 28) >> 2
  // = 25. At q = 1024 the shift is 8 and the weight is 0.
  const int32_t r = (128 - ((q >> 1) & 63)) >> (q >> 7);
  return (spatial * r) >> 7;
}

// A tap with one spatial weight for the whole row.
PIPESIM_INT_ROW_LOOP
void spatial_tap_row(int n, const int32_t* __restrict c0, const int32_t* __restrict c1, const int32_t* __restrict c2, const uint16_t* __restrict g0,
                     const uint16_t* __restrict g1, const uint16_t* __restrict g2, int32_t bf, const int32_t* __restrict a, int32_t spatial,
                     int32_t* __restrict ws, int32_t* __restrict s0, int32_t* __restrict s1, int32_t* __restrict s2) {
  // The sums fit 32 bits because a weight is at most 128 and the window has at most 25 taps: 25 *
  // 128 * 65535 is about 210 million. Larger kernel taps would break this, which is why
  // cnr_bilateral sends them through its 64-bit path.
  for (int x = 0; x < n; ++x) {
    const int32_t v0 = g0[x], v1 = g1[x], v2 = g2[x];
    const int32_t w = spatial_tap_weight(c0[x], c1[x], c2[x], v0, v1, v2, bf, a[x], spatial);
    ws[x] += w;
    s0[x] += w * v0;
    s1[x] += w * v1;
    s2[x] += w * v2;
  }
}

// A tap whose spatial weight changes along the row.
PIPESIM_INT_ROW_LOOP
void spatial_tap_row_varying(int n, const int32_t* __restrict c0, const int32_t* __restrict c1, const int32_t* __restrict c2, const uint16_t* __restrict g0,
                             const uint16_t* __restrict g1, const uint16_t* __restrict g2, int32_t bf, const int32_t* __restrict a,
                             const int32_t* __restrict spatial, int32_t* __restrict ws, int32_t* __restrict s0, int32_t* __restrict s1, int32_t* __restrict s2) {
  // Same sums and bounds as spatial_tap_row; here the weight depends on where x falls inside its
  // guide cell.
  for (int x = 0; x < n; ++x) {
    const int32_t v0 = g0[x], v1 = g1[x], v2 = g2[x];
    const int32_t w = spatial_tap_weight(c0[x], c1[x], c2[x], v0, v1, v2, bf, a[x], spatial[x]);
    ws[x] += w;
    s0[x] += w * v0;
    s1[x] += w * v1;
    s2[x] += w * v2;
  }
}

// n / d rounded toward zero, through doubles where that is exact (both below
// 2^51 in magnitude: the quotient's distance to the next integer is then far
// above the division's rounding error).
inline int64_t div_toward_zero(int64_t n, int64_t d) {
  constexpr int64_t kExact = int64_t{1} << 51;
  if (n > -kExact && n < kExact && d > -kExact && d < kExact) {
    return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
  }
  return n / d;
}

// One row of the blended 3x3 median; up and down are the rows above and below.
PIPESIM_INT_ROW_LOOP
void median_row(int n, const uint16_t* __restrict up, const uint16_t* __restrict s, const uint16_t* __restrict down, uint16_t* __restrict d, int32_t ratio) {
  // Reads one sample to the left of the row and one past its end, so the source needs a filled
  // border. The blend is in sixteenths: with ratio 4, a median of 100 and a sample of 140 give
  // (400 + 1680 + 8) >> 4 = 130.
  for (int x = 0; x < n; ++x) {
    const int32_t m = chroma_median9(up[x - 1], up[x], up[x + 1], s[x - 1], s[x], s[x + 1], down[x - 1], down[x], down[x + 1]);
    d[x] = static_cast<uint16_t>((ratio * m + (16 - ratio) * s[x] + 8) >> 4);
  }
}

// Centre samples of a row and their range scales from the weight map.
PIPESIM_INT_ROW_LOOP
void centre_row(int n, const uint16_t* __restrict s0, const uint16_t* __restrict s1, const uint16_t* __restrict s2,
                const uint16_t* __restrict map, int64_t o, int64_t sigma, int32_t* __restrict c0,
                int32_t* __restrict c1, int32_t* __restrict c2, int32_t* __restrict a) {
  for (int x = 0; x < n; ++x) {
    c0[x] = s0[x], c1[x] = s1[x], c2[x] = s2[x];
    // A map entry of 16 leaves the factor o unchanged; an entry of 0 makes the scale 512 >> 10 =
    // 0, so chroma differences no longer lower the weight and luma alone decides. For entry 16, o
    // = 100 and sigma = 512, ky is 100 and the scale is (51200 + 512) >> 10 = 50.
    int64_t ky = (map[x] * o) >> 4;
    ky = ky < 255 ? ky : 255;
    int64_t v = (ky * sigma + 512) >> 10;
    v = v < -1024 ? -1024 : (v > 1024 ? 1024 : v);
    a[x] = static_cast<int32_t>(v);
  }
}

// The weighted means (sum + ratio c + W / 2) / W, W = ws + ratio, of a row
// through doubles: every term is an integer below 2^50, so each step is exact
// and the quotient truncates as an integer division does. Returns non-zero
// when a position needs the caller (W = 0, or a quotient outside 0..2^31 - 1);
// a double quotient converted to an integer truncates as the division does.
PIPESIM_ROW_LOOP
int quotient_row(int n, const int32_t* __restrict ws, const int32_t* __restrict s0, const int32_t* __restrict s1,
                 const int32_t* __restrict s2, const int32_t* __restrict c0, const int32_t* __restrict c1,
                 const int32_t* __restrict c2, int32_t ratio, uint16_t* __restrict d0, uint16_t* __restrict d1,
                 uint16_t* __restrict d2) {
  const double r = ratio;
  int32_t odd = 0;
  for (int x = 0; x < n; ++x) {
    const int64_t wi = static_cast<int64_t>(ws[x]) + ratio;
    const double w = static_cast<double>(ws[x]) + r;
    // W / 2 toward zero: W / 2 less a half of W's sign when W is odd.
    const double halfOdd = ((ws[x] ^ ratio) & 1) ? (wi > 0 ? 0.5 : -0.5) : 0.0;
    const double half = w * 0.5 - halfOdd;
    const double q0 = (static_cast<double>(s0[x]) + r * static_cast<double>(c0[x]) + half) / w;
    const double q1 = (static_cast<double>(s1[x]) + r * static_cast<double>(c1[x]) + half) / w;
    const double q2 = (static_cast<double>(s2[x]) + r * static_cast<double>(c2[x]) + half) / w;
    // The zero test on the integer is needed as well as the ranges: 0 / 0 gives a NaN, for which
    // every comparison here is false. Quotients between -1 and 0 pass, since they truncate to 0.
    // The single | keeps the loop body free of branches.
    const int32_t bad = (wi == 0) | (q0 <= -1.0) | (q0 >= 2147483648.0) | (q1 <= -1.0) | (q1 >= 2147483648.0) |
                        (q2 <= -1.0) | (q2 >= 2147483648.0);
    odd |= bad;
    // Converting an out-of-range double to an integer is undefined, so bad positions store 0. The
    // caller then recomputes the whole row.
    d0[x] = static_cast<uint16_t>(bad ? 0 : static_cast<int32_t>(q0));
    d1[x] = static_cast<uint16_t>(bad ? 0 : static_cast<int32_t>(q1));
    d2[x] = static_cast<uint16_t>(bad ? 0 : static_cast<int32_t>(q2));
  }
  return odd;
}

// Samples after the input shift: rounded down by s bits; reference samples are
// signed and rounded by magnitude.
PIPESIM_INT_ROW_LOOP
void shift_current_row(size_t n, const uint16_t* __restrict in, size_t step, int32_t half, int s,
                       uint16_t* __restrict out) {
  // Adding half before the shift rounds to nearest: with s = 2 and half = 2, 103 becomes 105 >> 2
  // = 26. A step of 2 picks one component out of interleaved chroma.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((in[i * step] + half) >> s);
}

PIPESIM_INT_ROW_LOOP
void shift_reference_row(size_t n, const uint16_t* __restrict in, size_t step, int32_t half, int s,
                         uint16_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) {
    // Rounding the magnitude keeps both signs symmetric: with s = 2, 6 becomes 2 and -6 becomes
    // -2, where adding half to -6 and shifting would give -1. The result is stored back in two's
    // complement.
    const int32_t b = static_cast<int16_t>(in[i * step]);
    const int32_t m = ((b < 0 ? -b : b) + half) >> s;
    out[i] = static_cast<uint16_t>(b < 0 ? -m : m);
  }
}

// Block-mean rows: each cell's sum gains the row's samples under it and loses
// its low e bits.
PIPESIM_INT_ROW_LOOP
void cell_row_sums1(int cells, const uint16_t* __restrict row, int e, int32_t* __restrict sums) {
  // The low bits are dropped after each row, not once at the end, and this changes the result:
  // with e = 4, two rows of 30 give 16 and then 46 cut to 32, whereas cutting the full sum of 60
  // gives 48.
  for (int j = 0; j < cells; ++j) sums[j] = ((sums[j] + row[j]) >> e) << e;
}

PIPESIM_INT_ROW_LOOP
void cell_row_sums2(int cells, const uint16_t* __restrict row, int e, int32_t* __restrict sums) {
  for (int j = 0; j < cells; ++j) sums[j] = ((sums[j] + row[2 * j] + row[2 * j + 1]) >> e) << e;
}

inline int32_t cell_sum(const uint16_t* __restrict cells, int fx, int32_t s, int e) {
  // The columns of one row are added in full first; the cut happens once per row, as in the two
  // loops above.
  for (int a = 0; a < fx; ++a) s += cells[a];
  return (s >> e) << e;
}

// Vertical blends of the column blends, rounded and divided by the cell area
// through doubles (exact: every term is below 2^31).
PIPESIM_ROW_LOOP
void blend_rows(int n, const int64_t* __restrict top, const int64_t* __restrict bottom, int32_t wTop, int32_t wBottom,
                int32_t area, int32_t* __restrict level) {
  for (int x = 0; x < n; ++x) {
    // The 32-bit casts hold because the caller limits cells to 64 x 64: a column blend is at most
    // 65535 * 64, and the row weights add up to at most 64, so v stays near 268 million.
    const int32_t v = static_cast<int32_t>(top[x]) * wTop + static_cast<int32_t>(bottom[x]) * wBottom + area / 2;
    level[x] = static_cast<int32_t>(static_cast<double>(v) / static_cast<double>(area));
  }
}

PIPESIM_INT_ROW_LOOP
void gain_rows(int n, const int32_t* __restrict level, int64_t gain1, int64_t gain3, uint16_t* __restrict m1,
               uint16_t* __restrict m3) {
  for (int x = 0; x < n; ++x) {
    // Gains are in sixteenths, so 16 passes the level through unchanged.
    m1[x] = static_cast<uint16_t>((level[x] * gain1 + 8) >> 4);
    m3[x] = static_cast<uint16_t>((level[x] * gain3 + 8) >> 4);
  }
}

}  // namespace

// Out-of-range arguments take the nearest table end, here and in cnr_spatial_weight.
int cnr_range_weight(int r) { return range_table().r[std::clamp(r, 0, 1024)]; }

int cnr_spatial_weight(int j) { return spatial_table().g[std::clamp(j, 0, 47)]; }

int cnr_noise_factor(int n) { return chroma_noise_weight(n); }

// Derives the plane and grid sizes from the frame description. *g is written only on success; a
// false return tells the caller that the frame cannot be filtered.
bool cnr_geometry(const CnrFrame& frame, CnrGeometry* g) {
  CnrGeometry r{};
  r.width = frame.width;
  r.height = frame.height;
  switch (frame.formatWord) {
    case 0x1000C221: r.subX = 2, r.subY = 2; break;
    case 0x10010241:
    case 0x10014241: r.subX = 2, r.subY = 1; break;
    case 0x10010240: r.subX = 2, r.subY = 1, r.packed = true; break;
    default: return false;
  }
  r.depth = format_total_bits(frame.formatWord) * 2 / sampling_halves(frame.formatWord);
  r.shift = r.depth - frame.yuvBits;
  // The input shift can drop bits but not add them, so a container depth below yuvBits is refused.
  if (r.shift < 0 || frame.yuvBits < 1 || frame.yuvBits > 16) return false;
  // Guarantees at least one chroma column and one chroma row; the edge clamps and the fills
  // further down rely on non-empty planes.
  if (r.width < 2 || r.height < r.subY) return false;
  r.cw = r.width / r.subX;
  r.ch = r.height / r.subY;
  const size_t n = static_cast<size_t>(r.width) * r.height;
  // Packed layouts hold two samples per pixel, the others full luma plus two subsampled planes. A
  // 1920 x 1080 frame with chroma halved both ways needs 2073600 + 1036800 samples. The count is
  // taken in size_t so that the product does not overflow int.
  const size_t total = r.packed ? 2 * n : n + 2 * static_cast<size_t>(r.cw) * r.ch;
  if (total > frame.slotSamples) return false;
  // The guide rounds up where cw and ch round down: a width of 1919 gives hw = 960 but cw = 959.
  // cnr_block_mean fills the extra cell by repeating the last column.
  r.hw = (r.width + 1) >> 1;
  r.hh = (r.height + 1) >> 1;
  // Doubling the block for wide frames keeps the grid small: 1920 x 1080 and 3840 x 2160 both come
  // out at 60 x 34 cells. Partial blocks at the right and bottom count as full cells.
  r.block = r.width <= 2560 ? 32 : 64;
  r.bw = (r.width + r.block - 1) / r.block;
  r.bh = (r.height + r.block - 1) / r.block;
  *g = r;
  return true;
}

// Averages fx x fy cells of src into dst. srcW is also the source stride, and dst points at the
// first inner sample of a bordered plane with its own stride. Cells reaching past the source
// repeat its last column and row, so each mean divides by the full cell area.
void cnr_block_mean(const uint16_t* src, int srcW, int srcH, uint16_t* dst, int dstW, int dstH, ptrdiff_t dstStride,
                    int fx, int fy) {
  // Low bits are dropped for tall cells only; the one- and two-row cells of the half guide sum
  // exactly.
  const int e = (fy == 16 || fy == 32) ? 4 : fy == 64 ? 5 : 0;
  const int n = fx * fy;
  // Cells whose columns all lie inside the row, then the last ones, which
  // repeat the last column.
  const int inside = std::min(dstW, fx > 0 ? srcW / fx : 0);
  std::vector<int> columns(static_cast<size_t>(dstW) * fx);
  for (int j = 0; j < dstW; ++j) {
    for (int a = 0; a < fx; ++a) columns[static_cast<size_t>(j) * fx + a] = std::min(j * fx + a, srcW - 1);
  }
  // Output rows are independent: bands of them.
  for_row_bands(dstH, dstW * std::max(fx * fy, 1), 1, [&](int first, int end) {
    std::vector<int32_t> sums(static_cast<size_t>(dstW));
    for (int i = first; i < end; ++i) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int b = 0; b < fy; ++b) {
        // With 1080 rows and fy = 32, the last cell covers rows 1056 to 1087, and rows 1080 onward
        // read row 1079 again.
        const uint16_t* row = src + static_cast<ptrdiff_t>(std::min(i * fy + b, srcH - 1)) * srcW;
        if (fx == 1) {
          cell_row_sums1(inside, row, e, sums.data());
        } else if (fx == 2) {
          cell_row_sums2(inside, row, e, sums.data());
        } else {
          for (int j = 0; j < inside; ++j) sums[j] = cell_sum(row + static_cast<ptrdiff_t>(j) * fx, fx, sums[j], e);
        }
        for (int j = inside; j < dstW; ++j) {
          int32_t s = sums[j];
          const int* c = &columns[static_cast<size_t>(j) * fx];
          for (int a = 0; a < fx; ++a) s += row[c[a]];
          sums[j] = (s >> e) << e;
        }
      }
      uint16_t* out = dst + i * dstStride;
      // Half the area is added for rounding: a 2 x 2 cell summing to 43 gives (43 + 2) / 4 = 11.
      for (int j = 0; j < dstW; ++j) out[j] = static_cast<uint16_t>((sums[j] + n / 2) / n);
    }
  });
}

// Extends the inner samples outward by bx columns and by rows. plane points at the first sample of
// the bordered array, not at the first inner sample.
void cnr_fill_border(uint16_t* plane, ptrdiff_t stride, int rows, int bx, int by) {
  const size_t rowBytes = static_cast<size_t>(stride) * sizeof(uint16_t);
  // Rows go first, and their side columns may still hold unset values at this point. The column
  // loop then runs over every row, including the copied ones, which also gives the corners the
  // nearest inner corner sample.
  for (int r = 0; r < by; ++r) std::memcpy(plane + r * stride, plane + by * stride, rowBytes);
  for (int r = rows - by; r < rows; ++r) std::memcpy(plane + r * stride, plane + (rows - by - 1) * stride, rowBytes);
  for (int r = 0; r < rows; ++r) {
    uint16_t* row = plane + r * stride;
    for (int c = 0; c < bx; ++c) row[c] = row[bx];
    for (ptrdiff_t c = stride - bx; c < stride; ++c) row[c] = row[stride - bx - 1];
  }
}

// Blends each sample with the median of its 3x3 neighbourhood; keep == 1 copies the plane instead.
// Both pointers are inner samples, the source border must be filled beforehand, and dst must not
// overlap src, because neighbouring rows read the unfiltered values. The border of dst is left
// untouched.
void cnr_median(const uint16_t* src, uint16_t* dst, int width, int height, ptrdiff_t srcStride, ptrdiff_t dstStride,
                int ratio, int keep) {
  // Ratios inside 0..16 keep every term inside 32 bits.
  const bool narrow = ratio >= 0 && ratio <= 16;
  // Each row reads the source only: bands of rows.
  for_row_bands(height, width, 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint16_t* s = src + y * srcStride;
      uint16_t* d = dst + y * dstStride;
      if (keep == 1) {
        std::memcpy(d, s, static_cast<size_t>(width) * sizeof(uint16_t));
        continue;
      }
      if (narrow) {
        median_row(width, s - srcStride, s, s + srcStride, d, ratio);
        continue;
      }
      for (int x = 0; x < width; ++x) {
        const int64_t m = chroma_median9(s[x - srcStride - 1], s[x - srcStride], s[x - srcStride + 1], s[x - 1],
                                         s[x], s[x + 1], s[x + srcStride - 1], s[x + srcStride],
                                         s[x + srcStride + 1]);
        d[x] = static_cast<uint16_t>((ratio * m + (16 - static_cast<int64_t>(ratio)) * s[x] + 8) >> 4);
      }
    }
  });
}

// Turns the bordered luma grid into one edge strength per block, from 0 to 16 for typical register
// values, with 16 acting as unity in the maps. gridY starts at the border's corner, whereas s has
// no border and a stride of bw.
void cnr_edge_grid(const VxcnrRegs& regs, const uint16_t* gridY, int bw, int bh, int yuvBits, uint16_t* s) {
  const int pw = bw + 2 * kCnrGridBorder, ph = bh + 2 * kCnrGridBorder;
  const int d = std::clamp(yuvBits, 1, 16);
  const int64_t ceiling = (int64_t{1} << (d + 4)) - 1;
  std::vector<uint16_t> edge(static_cast<size_t>(pw) * ph, 0);
  for (int y = 1; y + 1 < ph; ++y) {
    for (int x = 1; x + 1 < pw; ++x) {
      const uint16_t* c = gridY + y * pw + x;
      const int32_t ring = c[-pw - 1] + c[-pw] + c[-pw + 1] + c[-1] + c[1] + c[pw - 1] + c[pw] + c[pw + 1];
      // A Laplacian: the eight neighbours less eight times the centre, doubled, so flat areas give
      // 0. A cell of 100 with three neighbours of 120 and five of 100 gives 2 * 860 - 1600 = 120.
      const int64_t l = 2 * static_cast<int64_t>(ring) - 16 * static_cast<int64_t>(c[0]);
      edge[static_cast<size_t>(y) * pw + x] = static_cast<uint16_t>(std::min(std::abs(l) * regs.grad_ratio, ceiling));
    }
  }
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      const uint16_t* c = edge.data() + static_cast<size_t>(by + kCnrGridBorder) * pw + bx + kCnrGridBorder;
      const int64_t p = c[-pw - 1] + 2 * c[-pw] + c[-pw + 1] + 2 * c[-1] + 4 * c[0] + 2 * c[1] + c[pw - 1] +
                        2 * c[pw] + c[pw + 1];
      // The 1-2-1 smoothing has a total weight of 16, so p reaches at most 16 times the ceiling
      // and, with a non-negative grad_ratio, q runs from -256 on flat areas up to 0 on strong
      // edges.
      const int64_t q = ((p + (int64_t{1} << (d - 1))) >> d) - 256;
      // With grad_offset = 8 a flat area gives (-2048 + 4096) >> 4 = 128 and an output of 8, while
      // a strong edge gives 256, cut to 255, and an output of 16. Flat areas thus get a lower
      // chroma scale and are smoothed more.
      const int64_t v = std::min<int64_t>((q * regs.grad_offset + 4096) >> 4, 255);
      s[static_cast<size_t>(by) * bw + bx] = static_cast<uint16_t>((v + 8) >> 4);
    }
  }
}

// Spreads the block grid over the chroma plane by bilinear blending between cell centres and
// writes two maps that differ in gain only. bw is the stride of the grid; both maps are cw wide.
void cnr_grid_upsample(uint16_t* map1, uint16_t* map3, int gain1, int gain3, const uint16_t* grid, int bw, int cw,
                       int ch, int cbx, int cby) {
  // Counted from the chroma size, since bw comes from the luma width and may be one larger: a
  // width of 1921 gives bw = 61 but cw = 960 and gw = 60 with 16-wide cells.
  const int gw = (cw + cbx - 1) / cbx, gh = (ch + cby - 1) / cby;
  const int64_t area = static_cast<int64_t>(cbx) * cby;
  // Column pairs and weights are the same on every row.
  std::vector<int> left(cw), right(cw), fw(cw);
  for (int x = 0; x < cw; ++x) {
    if (x < cbx / 2) {
      left[x] = right[x] = 0;
    } else if (x >= gw * cbx - cbx / 2) {
      left[x] = right[x] = gw - 1;
    } else {
      left[x] = (x - cbx / 2) / cbx;
      right[x] = left[x] + 1;
    }
    // The weight of the right cell. With cbx = 16, x = 20 lies between the centres 8 and 24, so
    // left = 0, right = 1 and fw = 28 % 16 = 12 sixteenths. Outside the outer centres both indices
    // are equal and the weight has no effect.
    fw[x] = (x + cbx / 2) % cbx;
  }
  std::vector<int64_t> top(cw), bottom(cw);
  std::vector<int32_t> level(cw);
  // No grid row has index -1, so the first row builds its column blends.
  int blendUpper = -1, blendLower = -1;
  // Cells of up to 64 x 64 keep every blend of 16-bit grid values inside 32 bits.
  const bool narrow = cbx >= 1 && cbx <= 64 && cby >= 1 && cby <= 64;
  for (int y = 0; y < ch; ++y) {
    int upper, lower;
    if (y < cby / 2) {
      upper = lower = 0;
    } else if (y >= gh * cby - cby / 2) {
      upper = lower = gh - 1;
    } else {
      upper = (y - cby / 2) / cby;
      lower = upper + 1;
    }
    const int64_t t = (y + cby / 2) % cby;
    // The rows' column blends change with the pair of grid rows only.
    if (upper != blendUpper || lower != blendLower) {
      blendUpper = upper, blendLower = lower;
      const uint16_t* up = grid + static_cast<ptrdiff_t>(upper) * bw;
      const uint16_t* lo = grid + static_cast<ptrdiff_t>(lower) * bw;
      for (int x = 0; x < cw; ++x) {
        const int64_t f = fw[x];
        top[x] = up[left[x]] * (cbx - f) + up[right[x]] * f;
        bottom[x] = lo[left[x]] * (cbx - f) + lo[right[x]] * f;
      }
    }
    uint16_t* m1 = map1 + static_cast<ptrdiff_t>(y) * cw;
    uint16_t* m3 = map3 + static_cast<ptrdiff_t>(y) * cw;
    if (narrow) {
      blend_rows(cw, top.data(), bottom.data(), static_cast<int32_t>(cby - t), static_cast<int32_t>(t),
                 static_cast<int32_t>(area), level.data());
      gain_rows(cw, level.data(), gain1, gain3, m1, m3);
      continue;
    }
    for (int x = 0; x < cw; ++x) {
      // Same formula as blend_rows in 64 bits, for cells too large for its bounds.
      const int64_t i = (top[x] * (cby - t) + bottom[x] * t + area / 2) / area;
      m1[x] = static_cast<uint16_t>((i * gain1 + 8) >> 4);
      m3[x] = static_cast<uint16_t>((i * gain3 + 8) >> 4);
    }
  }
}

// Weighted mean of the guide's window around each position plus ratio times the source sample.
// Mode 0 is stage 1 against the half guide, mode 1 stage 2 on the grid, and any other value stage
// 3 against the grid. All planes point at inner samples, and the guide needs a filled border of at
// least the window radius. With row feedback on, the source planes are overwritten too.
void cnr_bilateral(const CnrPassContext& ctx, CnrPlanes src, CnrPlanes guide, CnrPlanes dst, int width, int height,
                   const int32_t* kernel, int mode) {
  const VxcnrRegs& regs = *ctx.regs;
  const CnrGeometry& g = *ctx.geometry;
  int h = 1, e = 1, radius = 2, sigma, ratio, bypass = 0, rowIir, yCopy;
  if (mode == 0) {
    // h and e are the size of a guide cell in filtered positions. With chroma halved both ways
    // they are 1 x 1 here and 16 x 16 for 32-sample blocks in stage 3; with chroma halved across
    // only, e is 2 and 32.
    h = 2 / g.subX, e = 2 / g.subY;
    sigma = regs.hf_sigma, ratio = regs.hf_ratio, bypass = regs.hf_bypass;
    rowIir = regs.hf_row_iir, yCopy = regs.hf_y_copy;
  } else if (mode == 1) {
    sigma = regs.lf_sigma, ratio = regs.lf_ratio;
    rowIir = regs.lf_row_iir, yCopy = regs.lf_y_copy;
  } else {
    h = g.block / g.subX, e = g.block / g.subY, radius = 1;
    sigma = regs.hflf_sigma, ratio = regs.hflf_ratio, bypass = regs.hflf_bypass;
    rowIir = regs.hflf_row_iir, yCopy = regs.hflf_y_copy;
  }
  const int side = 2 * radius + 1;
  const bool frameZero = ctx.frameNumber == 0;

  // The window's non-zero taps, and per position inside a guide cell the tap
  // times its spatial factor.
  struct Tap {
    int i, j;
    ptrdiff_t offset;
  };
  std::vector<Tap> taps;
  for (int j = -radius; j <= radius; ++j) {
    for (int i = -radius; i <= radius; ++i) {
      // Skipped taps cost nothing later, and the order of this list is the order used by the
      // weight and guide tables below.
      if (kernel[(j + radius) * side + i + radius] != 0) taps.push_back({i, j, j * guide.stride + i});
    }
  }
  const size_t nt = taps.size();
  const SpatialTable& gt = spatial_table();
  std::vector<int64_t> weighted(static_cast<size_t>(h) * e * nt);
  for (int ym = 0; ym < e; ++ym) {
    for (int xm = 0; xm < h; ++xm) {
      for (size_t k = 0; k < nt; ++k) {
        const int tap = kernel[(taps[k].j + radius) * side + taps[k].i + radius];
        int64_t s = 1;
        if (mode != 1) {
          // Distance from the position to the tap's cell centre, rescaled to 32 steps per cell.
          // With h = 16 and xm = 0, the taps i = -1, 0 and 1 give 8, -8 and -24, then 17, 14 and
          // 46 after scaling, and weights of 105, 112 and 31.
          int dx = xm - taps[k].i * h - h / 2;
          int dy = ym - taps[k].j * e - e / 2;
          if (h < 32) dx = dx * (32 / h) + 1;
          if (e < 32) dy = dy * (32 / e) + 1;
          if (dx < 0) ++dx;
          if (dy < 0) ++dy;
          dx = std::abs(dx), dy = std::abs(dy);
          if (h > 32) dx /= h / 32;
          if (e > 32) dy /= e / 32;
          // Stays inside the 48-entry table; two cells away in stage 1 gives 62, which is cut to
          // 47.
          dx = std::min(dx, 47), dy = std::min(dy, 47);
          // Both factors have 128 as unity, so the shift by 7 brings the rounded product back to
          // that scale, at most 128.
          s = (gt.g[dy] * gt.g[dx] + 64) >> 7;
        }
        weighted[(static_cast<size_t>(ym) * h + xm) * nt + k] = tap * s;
      }
    }
  }

  // Rows are independent unless a row's feedback reaches the rows after it:
  // stage 2 filters its grid over itself, and so would any pass whose guide is
  // its source. Independent rows run in bands.
  const bool guideIsSource = src.p[0] == guide.p[0] || src.p[1] == guide.p[1] || src.p[2] == guide.p[2];
  // Feedback into a guide that is also the source makes later rows depend on earlier output, so
  // those rows must run in order in one call.
  const bool inBands = mode != 1 && !(rowIir != 0 && guideIsSource);
  const auto run_rows = [&](const std::function<void(int, int)>& rows) {
    if (inBands) {
      for_row_bands(height, width, 1, rows);
    } else {
      rows(0, height);
    }
  };

  const int o = cnr_noise_factor(mode == 1 ? 16 : ctx.noise);
  const int64_t kx = std::min(o, 255);
  // The luma scale is what centre_row computes for a map entry of 16. It is the same across the
  // frame; the weight map changes the chroma scale only.
  const int64_t bf = (kx * sigma + 512) >> 10;
  const int* rt = range_table().r;
  const int64_t yMul = regs.lf_y_mul, cMul = regs.lf_c_mul;

  // Stages 1 and 3 (taps of 0 or 1): row by row, tap by tap over the row.
  bool unitTaps = mode != 1 && bypass == 0;
  for (int k = 0; k < side * side; ++k) unitTaps = unitTaps && (kernel[k] == 0 || kernel[k] == 1);
  if (unitTaps && width > 0) {
    const size_t n = static_cast<size_t>(width);
    // Spatial weights: one per tap and row phase when a guide cell is one
    // position wide (stage 1), else a row of them per tap and row phase.
    const bool rowSpatial = h == 1;
    // Written in full below.
    const size_t spatialCount = static_cast<size_t>(e) * nt * (rowSpatial ? 1 : n);
    std::unique_ptr<int32_t, void (*)(void*)> spatialPlane(
        static_cast<int32_t*>(plane_alloc(spatialCount, sizeof(int32_t))), plane_free);
    int32_t* spatial = spatialPlane.get();
    for (int ym = 0; ym < e; ++ym) {
      for (size_t k = 0; k < nt; ++k) {
        if (rowSpatial) {
          spatial[static_cast<size_t>(ym) * nt + k] = static_cast<int32_t>(weighted[static_cast<size_t>(ym) * nt + k]);
          continue;
        }
        int32_t* row = &spatial[(static_cast<size_t>(ym) * nt + k) * n];
        for (int x = 0; x < width; ++x) row[x] = static_cast<int32_t>(weighted[(static_cast<size_t>(ym) * h + x % h) * nt + k]);
      }
    }
    const int32_t bfc = static_cast<int32_t>(std::clamp<int64_t>(bf, -1024, 1024));
    run_rows([&](int first, int end) {
      // Wider cells: each tap's guide samples spread over the row, once per row
      // of cells.
      std::vector<uint16_t> spread(rowSpatial ? 0 : 3 * nt * n);
      int spreadRow = -1;
      std::vector<int32_t> c0(n), c1(n), c2(n), a(n), ws(n), sum0(n), sum1(n), sum2(n);
      for (int y = first; y < end; ++y) {
        const int gy = y / e, ym = y % e;
        const uint16_t* s0 = src.p[0] + y * src.stride;
        const uint16_t* s1 = src.p[1] + y * src.stride;
        const uint16_t* s2 = src.p[2] + y * src.stride;
        const uint16_t* mapRow = ctx.weightMap + static_cast<ptrdiff_t>(y) * g.cw;
        centre_row(width, s0, s1, s2, mapRow, o, sigma, c0.data(), c1.data(), c2.data(), a.data());
        if (!rowSpatial && gy != spreadRow) {
          spreadRow = gy;
          for (size_t k = 0; k < nt; ++k) {
            // May point into the guide's border for cells at the edge, for which the border fill
            // supplies values.
            const ptrdiff_t at = (gy + taps[k].j) * guide.stride + taps[k].i;
            for (int p = 0; p < 3; ++p) {
              const uint16_t* cells = guide.p[p] + at;
              uint16_t* out = &spread[(k * 3 + p) * n];
              for (int x = 0; x < width; ++x) out[x] = cells[x / h];
            }
          }
        }
        std::fill(ws.begin(), ws.end(), 0);
        std::fill(sum0.begin(), sum0.end(), 0);
        std::fill(sum1.begin(), sum1.end(), 0);
        std::fill(sum2.begin(), sum2.end(), 0);
        for (size_t k = 0; k < nt; ++k) {
          if (rowSpatial) {
            const ptrdiff_t at = (gy + taps[k].j) * guide.stride + taps[k].i;
            spatial_tap_row(width, c0.data(), c1.data(), c2.data(), guide.p[0] + at, guide.p[1] + at, guide.p[2] + at,
                            bfc, a.data(), spatial[static_cast<size_t>(ym) * nt + k], ws.data(), sum0.data(),
                            sum1.data(), sum2.data());
          } else {
            const uint16_t* sp = &spread[k * 3 * n];
            spatial_tap_row_varying(width, c0.data(), c1.data(), c2.data(), sp, sp + n, sp + 2 * n, bfc, a.data(),
                                    &spatial[(static_cast<size_t>(ym) * nt + k) * n], ws.data(), sum0.data(),
                                    sum1.data(), sum2.data());
          }
        }
        uint16_t* d0 = dst.p[0] + y * dst.stride;
        uint16_t* d1 = dst.p[1] + y * dst.stride;
        uint16_t* d2 = dst.p[2] + y * dst.stride;
        // In stage 1 a position where every tap was rejected gets a neighbour average instead of
        // its own value, so one such position sends the whole row to the slower loop. The test
        // must come before quotient_row, which would return the centre sample.
        const bool zeroWeights = mode == 0 && std::find(ws.begin(), ws.end(), 0) != ws.end();
        if (!zeroWeights && !(frameZero && mode == 2) &&
            quotient_row(width, ws.data(), sum0.data(), sum1.data(), sum2.data(), c0.data(), c1.data(), c2.data(), ratio,
                         d0, d1, d2) == 0) {
          if (rowIir != 0) {
            const size_t bytes = n * sizeof(uint16_t);
            // Row feedback: the filtered row replaces the source row. This has to wait until the
            // row is finished, since the neighbour average below reads unfiltered samples to the
            // left and right.
            for (int p = 0; p < 3; ++p) std::memcpy(src.p[p] + y * src.stride, dst.p[p] + y * dst.stride, bytes);
          }
          continue;
        }
        for (int x = 0; x < width; ++x) {
          if (mode == 0 && ws[x] == 0) {
            // At the row ends the position stands in for its missing neighbour. Samples 10, 20 and
            // 32 give (62 + 1) / 3 = 21.
            const int l = std::max(x - 1, 0), rr = std::min(x + 1, width - 1);
            d0[x] = static_cast<uint16_t>((s0[l] + c0[x] + s0[rr] + 1) / 3);
            d1[x] = static_cast<uint16_t>((s1[l] + c1[x] + s1[rr] + 1) / 3);
            d2[x] = static_cast<uint16_t>((s2[l] + c2[x] + s2[rr] + 1) / 3);
            continue;
          }
          const int64_t wsum = static_cast<int64_t>(ws[x]) + ratio;
          // The total can be zero when ratio cancels the weights or both are zero; the sample is
          // then kept, which also avoids dividing by zero. Stage 3 keeps its source on frame 0.
          if (wsum == 0 || (frameZero && mode == 2)) {
            d0[x] = s0[x], d1[x] = s1[x], d2[x] = s2[x];
            continue;
          }
          d0[x] = static_cast<uint16_t>(div_toward_zero(sum0[x] + int64_t{ratio} * c0[x] + wsum / 2, wsum));
          d1[x] = static_cast<uint16_t>(div_toward_zero(sum1[x] + int64_t{ratio} * c1[x] + wsum / 2, wsum));
          d2[x] = static_cast<uint16_t>(div_toward_zero(sum2[x] + int64_t{ratio} * c2[x] + wsum / 2, wsum));
        }
        if (rowIir != 0) {
          const size_t bytes = n * sizeof(uint16_t);
          for (int p = 0; p < 3; ++p) std::memcpy(src.p[p] + y * src.stride, dst.p[p] + y * dst.stride, bytes);
        }
      }
    });
    if (yCopy != 0) {
      // When row feedback ran, the source already holds the filtered luma and this copy leaves the
      // output as it is.
      for (int y = 0; y < height; ++y) std::memcpy(dst.p[0] + y * dst.stride, src.p[0] + y * src.stride, n * sizeof(uint16_t));
    }
    return;
  }

  // General path with 64-bit sums, one position at a time. It follows the same steps as the row
  // functions but looks the range weight up in the table.
  run_rows([&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const int gy = y / e, ym = y % e;
      const uint16_t* s0 = src.p[0] + y * src.stride;
      const uint16_t* s1 = src.p[1] + y * src.stride;
      const uint16_t* s2 = src.p[2] + y * src.stride;
      uint16_t* d0 = dst.p[0] + y * dst.stride;
      uint16_t* d1 = dst.p[1] + y * dst.stride;
      uint16_t* d2 = dst.p[2] + y * dst.stride;
      const uint16_t* mapRow = mode == 1 ? nullptr : ctx.weightMap + static_cast<ptrdiff_t>(y) * g.cw;
      for (int x = 0; x < width; ++x) {
        const int32_t c0 = s0[x], c1 = s1[x], c2 = s2[x];
        if (bypass != 0) {
          d0[x] = s0[x], d1[x] = s1[x], d2[x] = s2[x];
          continue;
        }
        const int gx = x / h;
        const ptrdiff_t at = gy * guide.stride + gx;
        const uint16_t* g0 = guide.p[0] + at;
        const uint16_t* g1 = guide.p[1] + at;
        const uint16_t* g2 = guide.p[2] + at;
        int64_t a = 0;
        if (mode != 1) {
          const int64_t ky = std::min<int64_t>((static_cast<int64_t>(mapRow[x]) * o) >> 4, 255);
          a = (ky * sigma + 512) >> 10;
        }
        // No taps (a page that gives none): the row is empty and never read.
        const int64_t* wrow = weighted.data() + (static_cast<size_t>(ym) * h + x % h) * nt;
        int64_t ws = 0, sum0 = 0, sum1 = 0, sum2 = 0;
        for (size_t k = 0; k < nt; ++k) {
          const ptrdiff_t off = taps[k].offset;
          const int32_t v0 = g0[off], v1 = g1[off], v2 = g2[off];
          const int64_t dy = std::abs(v0 - c0), du = std::abs(v1 - c1), dv = std::abs(v2 - c2);
          int64_t py, pu, pv;
          if (mode == 1) {
            // Stage 2 multiplies the differences directly, with no noise factor or map. With yMul
            // = 2, a luma difference of 20 and equal chroma give py = 40 and table index 1600 >> 5
            // = 50.
            py = limit_diff(yMul * dy), pu = limit_diff(cMul * du), pv = limit_diff(cMul * dv);
          } else {
            py = limit_diff((dy * bf) >> 2), pu = limit_diff((du * a) >> 2), pv = limit_diff((dv * a) >> 2);
          }
          const int r = rt[std::min<int64_t>((py * py + pu * pu + pv * pv) >> 5, 1024)];
          const int64_t w = (wrow[k] * r) >> 7;
          ws += w;
          sum0 += w * v0, sum1 += w * v1, sum2 += w * v2;
        }
        if (mode == 0 && ws == 0) {
          const int l = std::max(x - 1, 0), rr = std::min(x + 1, width - 1);
          d0[x] = static_cast<uint16_t>((s0[l] + c0 + s0[rr] + 1) / 3);
          d1[x] = static_cast<uint16_t>((s1[l] + c1 + s1[rr] + 1) / 3);
          d2[x] = static_cast<uint16_t>((s2[l] + c2 + s2[rr] + 1) / 3);
          continue;
        }
        // The centre joins with weight ratio after the zero test above, which concerns the window
        // taps alone.
        ws += ratio;
        sum0 += static_cast<int64_t>(ratio) * c0, sum1 += static_cast<int64_t>(ratio) * c1;
        sum2 += static_cast<int64_t>(ratio) * c2;
        if (ws == 0 || (frameZero && mode == 2)) {
          d0[x] = s0[x], d1[x] = s1[x], d2[x] = s2[x];
        } else if (frameZero && mode == 1) {
          // On frame 0 stage 2 writes the constant 128 to the three planes; stage 3 copies its
          // source on that frame, so the constant does not reach the output.
          d0[x] = d1[x] = d2[x] = 128;
        } else {
          d0[x] = static_cast<uint16_t>((sum0 + ws / 2) / ws);
          d1[x] = static_cast<uint16_t>((sum1 + ws / 2) / ws);
          d2[x] = static_cast<uint16_t>((sum2 + ws / 2) / ws);
        }
      }
      if (rowIir != 0) {
        const size_t bytes = static_cast<size_t>(width) * sizeof(uint16_t);
        for (int p = 0; p < 3; ++p) std::memcpy(src.p[p] + y * src.stride, dst.p[p] + y * dst.stride, bytes);
      }
    }
  });
  // Skipped for stage 2 on frame 0, where copying the luma would replace the constant just
  // written.
  if (yCopy != 0 && !(mode == 1 && frameZero)) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(dst.p[0] + y * dst.stride, src.p[0] + y * src.stride, static_cast<size_t>(width) * sizeof(uint16_t));
    }
  }
}

// Runs the whole filter on one frame. A false return comes before anything is written to dst. On
// success dst holds full-size luma followed by interleaved U and V, also when the input is packed.
bool cnr_filter_frame(const VxcnrRegs& regs, const CnrFrame& frame, const uint16_t* src, const uint16_t* ref,
                      uint16_t* dst) {
  CnrGeometry g;
  if (!cnr_geometry(frame, &g)) return false;
  const int W = g.width, H = g.height, cw = g.cw, ch = g.ch;
  const size_t n = static_cast<size_t>(W) * H, cn = static_cast<size_t>(cw) * ch;
  const int s = g.shift;
  // Half of the last kept step; without a shift it is 0, which also avoids a shift by -1.
  const int half = s > 0 ? 1 << (s - 1) : 0;

  // Current and reference planes Y, U, V after the input shift.
  // Planar layouts write every sample; packed rows of an odd width leave one.
  WorkBuffer current(n + 2 * cn, g.packed), reference(n + 2 * cn, g.packed);
  uint16_t* cur[3] = {current.data(), current.data() + n, current.data() + n + cn};
  uint16_t* rf[3] = {reference.data(), reference.data() + n, reference.data() + n + cn};
  auto shift_current = [&](uint16_t a) { return static_cast<uint16_t>((a + half) >> s); };
  auto shift_reference = [&](uint16_t raw) {
    const int32_t b = static_cast<int16_t>(raw);
    const int32_t m = (std::abs(b) + half) >> s;
    return static_cast<uint16_t>(b < 0 ? -m : m);
  };
  // Rows are independent: bands of luma rows, each with the chroma rows it holds
  // (packed), or bands of luma rows and then of chroma rows (planar).
  if (g.packed) {
    for_row_bands(H, 2 * W, 1, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        const uint16_t* a = src + static_cast<size_t>(y) * 2 * W;
        const uint16_t* b = ref + static_cast<size_t>(y) * 2 * W;
        // Four input samples make one pair of pixels in the order Y, U, Y, V. The condition stops
        // before an unpaired last column.
        for (int gi = 0; 2 * gi + 1 < W; ++gi) {
          const size_t luma = static_cast<size_t>(y) * W + 2 * gi, chroma = static_cast<size_t>(y) * cw + gi;
          cur[0][luma] = shift_current(a[4 * gi]), cur[1][chroma] = shift_current(a[4 * gi + 1]);
          cur[0][luma + 1] = shift_current(a[4 * gi + 2]), cur[2][chroma] = shift_current(a[4 * gi + 3]);
          rf[0][luma] = shift_reference(b[4 * gi]), rf[1][chroma] = shift_reference(b[4 * gi + 1]);
          rf[0][luma + 1] = shift_reference(b[4 * gi + 2]), rf[2][chroma] = shift_reference(b[4 * gi + 3]);
        }
      }
      const size_t at = static_cast<size_t>(first) * W, count = static_cast<size_t>(end - first) * W;
      std::memcpy(dst + at, cur[0] + at, count * sizeof(uint16_t));
    });
  } else {
    for_row_bands(H, W, 1, [&](int first, int end) {
      const size_t at = static_cast<size_t>(first) * W, count = static_cast<size_t>(end - first) * W;
      shift_current_row(count, src + at, 1, half, s, cur[0] + at);
      shift_reference_row(count, ref + at, 1, half, s, rf[0] + at);
      std::memcpy(dst + at, cur[0] + at, count * sizeof(uint16_t));
    });
    for_row_bands(ch, 2 * cw, 1, [&](int first, int end) {
      const size_t at = static_cast<size_t>(first) * cw, count = static_cast<size_t>(end - first) * cw;
      // U and V alternate after the luma plane, so p - 1 selects the start and a step of 2 skips
      // the other component.
      for (int p = 1; p < 3; ++p) {
        shift_current_row(count, src + n + 2 * at + (p - 1), 2, half, s, cur[p] + at);
        shift_reference_row(count, ref + n + 2 * at + (p - 1), 2, half, s, rf[p] + at);
      }
    });
  }

  // Half guide (border 3) and block grid (border 4).
  const ptrdiff_t hs = g.hw + 2 * kCnrGuideBorder, gs = g.bw + 2 * kCnrGridBorder;
  const int hrows = g.hh + 2 * kCnrGuideBorder, grows = g.bh + 2 * kCnrGridBorder;
  const size_t hplane = static_cast<size_t>(hs) * hrows, gplane = static_cast<size_t>(gs) * grows;
  // The half planes can stay unset because the block means and border fills below cover them in
  // full, and halfClean is then copied or filtered from them.
  WorkBuffer halfGuide(3 * hplane, false), halfClean(3 * hplane, false), grid(3 * gplane), gridClean(3 * gplane),
      gridFiltered(3 * gplane);
  const ptrdiff_t hin = kCnrGuideBorder * hs + kCnrGuideBorder, gin = kCnrGridBorder * gs + kCnrGridBorder;
  for (int p = 0; p < 3; ++p) {
    const int fx = p == 0 ? 1 : g.subX, fy = p == 0 ? 1 : g.subY;
    // The three planes end at half the frame size: luma averages 2 x 2 samples, while chroma
    // halved both ways is copied 1 x 1 and chroma halved across only averages two rows.
    cnr_block_mean(cur[p], W / fx, H / fy, halfGuide.data() + p * hplane + hin, g.hw, g.hh, hs, 2 / fx, 2 / fy);
    cnr_block_mean(rf[p], W / fx, H / fy, grid.data() + p * gplane + gin, g.bw, g.bh, gs, g.block / fx,
                   g.block / fy);
    cnr_fill_border(halfGuide.data() + p * hplane, hs, hrows, kCnrGuideBorder, kCnrGuideBorder);
    cnr_fill_border(grid.data() + p * gplane, gs, grows, kCnrGridBorder, kCnrGridBorder);
  }

  // Weight maps from the reference's block luma; none on the first frame.
  WorkBuffer map1(cn, frame.frameNumber == 0), map3(cn, frame.frameNumber == 0);
  if (frame.frameNumber != 0) {
    WorkBuffer edges(static_cast<size_t>(g.bw) * g.bh);
    cnr_edge_grid(regs, grid.data(), g.bw, g.bh, frame.yuvBits, edges.data());
    cnr_grid_upsample(map1.data(), map3.data(), regs.hf_edge_gain, regs.hflf_edge_gain, edges.data(), g.bw, cw, ch,
                      g.block / g.subX, g.block / g.subY);
  }
  // Both noise maps are one level: the fixed gain (the gain-table path is not
  // modelled, so without it the level is unity).
  const int noise = regs.fixed_gain_en != 0
                        ? static_cast<int>((static_cast<int64_t>(regs.fixed_gain) * regs.gain_scale) >> 7)
                        : 16;

  // Y' (the odd luma sample of each chroma site), U, V at chroma resolution.
  WorkBuffer prime(3 * cn, false);
  uint16_t* pr[3] = {prime.data(), prime.data() + cn, prime.data() + 2 * cn};
  for_row_bands(ch, 3 * cw, 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint16_t* luma = cur[0] + static_cast<size_t>(g.subY == 2 ? 2 * y + 1 : y) * W;
      // The index 2x + 1 stays inside the row because cw is half the width rounded down; the same
      // holds for the row 2y + 1.
      for (int x = 0; x < cw; ++x) pr[0][static_cast<size_t>(y) * cw + x] = luma[2 * x + 1];
    }
    const size_t at = static_cast<size_t>(first) * cw, count = static_cast<size_t>(end - first) * cw;
    std::memcpy(pr[1] + at, cur[1] + at, count * sizeof(uint16_t));
    std::memcpy(pr[2] + at, cur[2] + at, count * sizeof(uint16_t));
  });

  CnrPassContext ctx{&regs, &g, frame.frameNumber, map1.data(), noise};
  const int32_t ones25[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int32_t kernel2[25];
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) kernel2[(dy + 2) * 5 + dx + 2] = stage_kernel_tap(regs.kernel5, dx, dy);
  }

  // Stage 1 against the cleaned half guide.
  std::memcpy(halfClean.data(), halfGuide.data(), hplane * sizeof(uint16_t));
  for (int p = 1; p < 3; ++p) {
    cnr_median(halfGuide.data() + p * hplane + hin, halfClean.data() + p * hplane + hin, g.hw, g.hh, hs, hs,
               regs.hf_med_ratio, regs.hf_med_keep);
    // The median wrote inner samples only, so the border has to be rebuilt before the 5x5 window
    // of stage 1 reads it.
    cnr_fill_border(halfClean.data() + p * hplane, hs, hrows, kCnrGuideBorder, kCnrGuideBorder);
  }
  WorkBuffer stage1(3 * cn, false);
  CnrPlanes primePlanes{{pr[0], pr[1], pr[2]}, cw};
  CnrPlanes stage1Planes{{stage1.data(), stage1.data() + cn, stage1.data() + 2 * cn}, cw};
  // A sigma of 0 turns a stage off, and its input is copied on so that the next stage reads the
  // same buffer either way.
  if (regs.hf_sigma == 0) {
    std::memcpy(stage1.data(), prime.data(), 3 * cn * sizeof(uint16_t));
  } else {
    uint16_t* hc = halfClean.data() + hin;
    CnrPlanes guidePlanes{{hc, hc + hplane, hc + 2 * hplane}, hs};
    cnr_bilateral(ctx, primePlanes, guidePlanes, stage1Planes, cw, ch, ones25, 0);
  }

  // Stage 2 over the cleaned block grid.
  std::memcpy(gridClean.data(), grid.data(), gplane * sizeof(uint16_t));
  for (int p = 1; p < 3; ++p) {
    cnr_median(grid.data() + p * gplane + gin, gridClean.data() + p * gplane + gin, g.bw, g.bh, gs, gs,
               regs.lf_med_ratio, regs.lf_med_keep);
    cnr_fill_border(gridClean.data() + p * gplane, gs, grows, kCnrGridBorder, kCnrGridBorder);
  }
  if (regs.lf_sigma == 0) {
    std::memcpy(gridFiltered.data(), gridClean.data(), 3 * gplane * sizeof(uint16_t));
  } else {
    uint16_t* gc = gridClean.data() + gin;
    uint16_t* gf = gridFiltered.data() + gin;
    CnrPlanes cleanPlanes{{gc, gc + gplane, gc + 2 * gplane}, gs};
    CnrPlanes filteredPlanes{{gf, gf + gplane, gf + 2 * gplane}, gs};
    // The grid is both source and guide here, so with row feedback later rows see the rows already
    // filtered.
    cnr_bilateral(ctx, cleanPlanes, cleanPlanes, filteredPlanes, g.bw, g.bh, kernel2, 1);
  }
  for (int p = 0; p < 3; ++p) {
    // Needed after either branch's result, as stage 3 looks one cell past the grid on each side.
    cnr_fill_border(gridFiltered.data() + p * gplane, gs, grows, kCnrGridBorder, kCnrGridBorder);
  }

  // Stage 3: the stage 1 result against the filtered grid.
  WorkBuffer stage3(3 * cn, false);
  if (regs.hflf_sigma == 0) {
    std::memcpy(stage3.data(), stage1.data(), 3 * cn * sizeof(uint16_t));
  } else {
    uint16_t* gf = gridFiltered.data() + gin;
    CnrPlanes guidePlanes{{gf, gf + gplane, gf + 2 * gplane}, gs};
    CnrPlanes stage3Planes{{stage3.data(), stage3.data() + cn, stage3.data() + 2 * cn}, cw};
    CnrPassContext ctx3 = ctx;
    // Stage 3 uses the second map; the copied context leaves the rest of the settings as stage 1
    // had them.
    ctx3.weightMap = map3.data();
    const int32_t ones9[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    cnr_bilateral(ctx3, stage1Planes, guidePlanes, stage3Planes, cw, ch, ones9, 2);
  }

  uint16_t* chroma = dst + n;
  // The first plane of the stage 3 result is not output: it served as the luma that the range
  // weights compare.
  const uint16_t* u = stage3.data() + cn;
  const uint16_t* v = stage3.data() + 2 * cn;
  for_row_bands(ch, 2 * cw, 1, [&](int first, int end) {
    for (size_t i = static_cast<size_t>(first) * cw; i < static_cast<size_t>(end) * cw; ++i) {
      chroma[2 * i] = u[i], chroma[2 * i + 1] = v[i];
    }
  });
  return true;
}

// Entry point of the module. It returns 0 in each case; an unsupported frame is logged and copied
// to the output instead of being filtered, and a disabled module does no filtering between enter
// and leave.
int cnr_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxcnrModule*>(object);
  module_enter(m, in, out);
  if (m->enable != 0) {
    CnrFrame frame;
    frame.width = m->hdr.width;
    frame.height = m->hdr.height;
    frame.formatWord = m->hdr.outFormatWord;
    frame.yuvBits = m->hdr.outBits;
    frame.frameNumber = m->hdr.frameNumber;
    frame.slotSamples = in->slotSamples;
    // Without CONV422 in the flow no reference is published: the frame is its
    // own reference.
    const auto* published = static_cast<const uint16_t*>(m->handover.buffers[0]);
    // Negative sizes count as 0, which keeps the conversion to size_t from wrapping; cnr_geometry
    // then refuses the frame.
    const size_t pixels = static_cast<size_t>(std::max(frame.width, 0)) * static_cast<size_t>(std::max(frame.height, 0));
    // Two 16-bit samples per pixel cover the largest layout accepted here: a 1920 x 1080 frame
    // needs 8294400 bytes.
    const bool fits = m->handover.bytes[0] >= 2 * pixels * sizeof(uint16_t);
    const uint16_t* ref = m->hdr.gain.has_conv422 != 0 && published && fits ? published : in->slotData[0];
    if (!cnr_filter_frame(m->regs, frame, in->slotData[0], ref, out->slotData[0])) {
      sim_log(TR_ERROR, "VXCNR format %x not supported, frame passed through", frame.formatWord);
      pass_image_through(*in, *out);
    }
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
