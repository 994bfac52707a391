/*
 * Sharpens the luma of a frame by one of three algorithms, which sharpen_processing picks from the
 * version text in the module header. Each version loads the luma into padded working planes (8
 * bits for V1 and V2, 10 bits for V3), maps it to per-pixel sigma, clip or strength planes,
 * separates detail from a smoothed base, weights the detail by its local strength and adds it
 * back. The result is then clipped and scaled to the sample depth of the frame. The stages hand
 * planes to each other, so the order of calls matters, and each stage has to cover the image plus
 * the reach of the filters that follow it.
 */
#include "pipesim/nr/sharpen/sharpen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/sharpen/sharpen_kernels.h"
#include "pipesim/plane_pool.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// Keeps the low 16 bits, so a value out of range wraps instead of saturating: 32768 becomes
// -32768.
inline int16_t s16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// s / 2^k rounded half away from zero, for row loops.
inline int64_t round_shift64(int64_t s, int k) {
  // k must be at least 1, or the shift by k - 1 is undefined. Negative sums are negated around the
  // shift to keep the rounding symmetric: with k = 1, 3 gives 2 and -3 gives -2, where adding half
  // and shifting directly would give -1.
  const int64_t half = int64_t{1} << (k - 1);
  return s > 0 ? (s + half) >> k : -((-s + half) >> k);
}

// The row loops below vectorise; their arithmetic is that of the per-pixel
// formulas they replace.

// (a (128 - ratio) + b ratio) / 128, rounded half away from zero.
PIPESIM_INT_ROW_LOOP
void blend128_row(size_t n, const int16_t* __restrict a, const int16_t* __restrict b, int64_t ratio,
                  int16_t* __restrict out) {
  // Ratio 0 returns a and 128 returns b unchanged. For a = 100, b = 50 and ratio 32 the sum is
  // 11200, or 87.5, which rounds to 88.
  for (size_t k = 0; k < n; ++k) out[k] = s16(round_shift64(a[k] * (128 - ratio) + b[k] * ratio, 7));
}

// Working luma: rounded down by s bits, or shifted up by -s bits.
PIPESIM_INT_ROW_LOOP
void load_luma_row(int n, const uint16_t* __restrict in, int down, int up, int16_t* __restrict out) {
  // The test avoids a shift by -1 when nothing is rounded off. Rounding can carry past the nominal
  // range: the 10-bit sample 1023 becomes (1023 + 2) >> 2 = 256 at 8 bits, not 255.
  const int32_t half = down >= 1 ? 1 << (down - 1) : 0;
  for (int j = 0; j < n; ++j) out[j] = s16(((static_cast<int32_t>(in[j]) + half) >> down) << up);
}

// Results clipped to 0..top, moved from the working precision by up or down
// bits, clipped to the sample range.
PIPESIM_INT_ROW_LOOP
void scale_back_row(int n, const int32_t* __restrict r, int32_t top, int up, int down, int64_t ceiling,
                    uint16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    // Clipping comes before the shift, so v is not negative there, and the 64-bit type leaves room
    // for a shift of up to 31 bits. Moving up fills the low bits with zeros: 255 moved up by 2
    // gives 1020, not 1023.
    int64_t v = r[j] < 0 ? 0 : (r[j] > top ? top : r[j]);
    v = (v << up) >> down;
    out[j] = static_cast<uint16_t>(v < 0 ? 0 : (v > ceiling ? ceiling : v));
  }
}

// A plane of width x height with padX columns and padY rows on each side, not
// cleared: every sample a version reads it has written before.
class Plane {
 public:
  Plane(int width, int height, int padX, int padY)
      : stride(static_cast<ptrdiff_t>(width) + 2 * padX),
        rows(height + 2 * padY),
        padX_(padX),
        padY_(padY),
        data_(static_cast<int16_t*>(plane_alloc(static_cast<size_t>(stride) * rows, sizeof(int16_t)))) {}
  // The plane owns its buffer and the destructor frees it, so a copy would free the same memory
  // twice.
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() { plane_free(data_); }
  int16_t* data() { return data_; }
  // Coordinates are relative to the image, so negative ones reach the margin: y runs from -padY to
  // height + padY - 1, and x likewise with padX.
  int16_t* at(int y, int x) { return data_ + (y + padY_) * stride + x + padX_; }
  size_t size() const { return static_cast<size_t>(stride) * rows; }
  // Fills the margin from the image edge, so it has to run after the image rows are written and
  // before a filter reads past the edge.
  void pad() { pad_replicate(data_, stride, rows, padX_, padY_); }

  // Both are declared ahead of data_ because members are initialised in declaration order and the
  // allocation uses them. The stride counts samples, not bytes.
  const ptrdiff_t stride;
  const int rows;

 private:
  int padX_, padY_;
  int16_t* data_;
};

// Working luma at `workBits` precision: rounded down from deeper samples,
// shifted up from shallower ones.
void load_luma(const SharpenFrame& f, int workBits, Plane& y) {
  // At most one of the two shifts is non-zero: 12-bit input at 10 working bits gives down = 2,
  // 8-bit input gives up = 2. The limits keep the shift counts valid for 32-bit values.
  const int s = f.bits - workBits;
  const int down = s >= 1 ? std::min(s, 31) : 0, up = s < 0 ? std::min(-s, 16) : 0;
  for_each_row(f.height, f.width,
               [&](int i) { load_luma_row(f.width, f.in + static_cast<size_t>(i) * f.width, down, up, y.at(i, 0)); });
  // The luma maps and filters read beyond the image, so the margin is filled as part of loading.
  y.pad();
}

// Output samples from results at `workBits` precision clipped to 0..top.
void scale_back(int n, const int32_t* r, int32_t top, int bits, int workBits, uint16_t* out) {
  // The reverse of load_luma: samples deeper than the working precision are shifted up, shallower
  // ones down. The ceiling is the largest sample of the output depth, 1023 for 10 bits.
  const int s = bits - workBits;
  const int up = s >= 0 ? std::min(s, 31) : 0, down = s < 0 ? std::min(-s, 31) : 0;
  const int64_t ceiling = (int64_t{1} << std::clamp(bits, 0, 32)) - 1;
  scale_back_row(n, r, top, up, down, ceiling, out);
}

void luma_points(const int32_t fields[6], int fullScale, int16_t points[8]) {
  // The six register fields are the inner points; the ends are fixed at 0 and full scale so that
  // the curve spans the whole luma range.
  points[0] = 0;
  for (int k = 0; k < 6; ++k) points[k + 1] = s16(fields[k]);
  points[7] = s16(fullScale);
}

void map_plane(const int16_t points[8], const int32_t values[8], int fullScale, Plane& luma, Plane& out) {
  // Fills the margins too, from the margins of luma, so luma must already be padded. The row count
  // and width come from luma, hence out needs the same size and padding.
  SharpLumaMap map(points, values, fullScale);
  map.fill(luma.data(), luma.stride, out.data(), out.stride, luma.rows, static_cast<int>(luma.stride));
}

SharpBilateralArgs bilateral_args(Plane& values, Plane& guide, Plane& out, Plane& sigma, int y0, int x0, int rows,
                                  int cols, const int16_t* kernel, int colRadius, int rowRadius, const int16_t* mask,
                                  const int16_t* range, int32_t shift) {
  // The region starts at (y0, x0) in all four planes, which may have different strides. A negative
  // start lies in the margin, and values and guide need a further rowRadius rows and colRadius
  // columns around the region.
  SharpBilateralArgs a;
  a.values = values.at(y0, x0);
  a.guide = guide.at(y0, x0);
  a.out = out.at(y0, x0);
  a.sigma = sigma.at(y0, x0);
  a.valuesStride = values.stride, a.guideStride = guide.stride, a.outStride = out.stride;
  a.sigmaStride = sigma.stride;
  a.rows = rows, a.cols = cols;
  a.kernel = kernel;
  a.colRadius = colRadius, a.rowRadius = rowRadius;
  a.mask = mask;
  a.range = range;
  a.shift = shift;
  return a;
}

// (a (128 - ratio) + b ratio) / 128, rounded half away from zero, everywhere.
void blend128(Plane& a, Plane& b, int32_t ratio, Plane& out) {
  // Runs over whole rows, margins included, with one offset for all three planes, so they must
  // share the same size and padding. Planes that differ have to be blended row by row with
  // blend128_row, as sharpen_v3 does.
  const size_t n = static_cast<size_t>(out.stride);
  for_each_row(out.rows, static_cast<int>(n), [&](int r) {
    const size_t at = static_cast<size_t>(r) * n;
    blend128_row(n, a.data() + at, b.data() + at, ratio, out.data() + at);
  });
}

// Hm from Hb and Hd, and the detail magnitude.
PIPESIM_INT_ROW_LOOP
void hf_mix_row(size_t n, const int16_t* __restrict hb, const int16_t* __restrict hd, int64_t hbfRatio,
                int64_t strength, int64_t cap, int16_t* __restrict hm, int16_t* __restrict magnitude) {
  for (size_t k = 0; k < n; ++k) {
    // hbfRatio is the share of hb in 256ths: 256 takes hb alone, 0 takes hd alone.
    const int16_t h = s16(round_shift64(hbfRatio * hb[k] + (256 - hbfRatio) * hd[k], 8));
    hm[k] = h;
    int64_t a = h * strength;
    a = a < 0 ? -a : a;
    // The magnitude is |h| times strength / 128, rounded and capped: h = -20 with strength 256
    // gives (5120 + 64) >> 7 = 40.
    magnitude[k] = s16(((a < cap ? a : cap) + 64) >> 7);
  }
}

// Serves both as the mask that admits all nine neighbours of a 3 x 3 bilateral filter and as the
// kernel of the plain 3 x 3 sums.
constexpr int16_t kOnes3x3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// The high-frequency gain stage shared by V1 and V2: Hm from Hb and Hd, the
// detail magnitude m, and the activity X over the image.
void hf_activity(Plane& hb, Plane& hd, int32_t hbfRatio, int32_t strength, int depth, Plane& hm, Plane& magnitude,
                 Plane& activity, int width, int height) {
  // The cap is the largest value of the given depth in 128ths: for depth 8 it is 32640, which
  // hf_mix_row turns into 255.
  const int64_t cap = (int64_t{1} << depth) * 128 - 128;
  const size_t n = static_cast<size_t>(hm.stride);
  for_each_row(hm.rows, static_cast<int>(n), [&](int r) {
    const size_t at = static_cast<size_t>(r) * n;
    hf_mix_row(n, hb.data() + at, hd.data() + at, hbfRatio, strength, cap, hm.data() + at, magnitude.data() + at);
  });
  // The sum at an image edge reads one pixel outside it, so hb and hd must be valid there. This is
  // why the callers filter hb from (-1, -1) over H + 2 rows and W + 2 columns.
  conv2d_s16(magnitude.at(0, 0), activity.at(0, 0), static_cast<int>(magnitude.stride),
             static_cast<int>(activity.stride), height, width, kOnes3x3, 1);
  for_each_row(height, width, [&](int i) {
    int16_t* x = activity.at(i, 0);
    // 7/64 stands in for 1/9 to turn the sum of nine into an average slightly below the true one:
    // nine magnitudes of 255 sum to 2295 and give 251.
    for (int j = 0; j < width; ++j) x[j] = s16((7 * static_cast<int32_t>(x[j])) >> 6);
  });
}

// w = floor((16 T[i] - f (T[i] - T[i+1])) / 16) for an activity X.
inline int32_t activity_weight(int32_t x, const int32_t* t) {
  const int i = std::min(x, 239) >> 4;
  const int32_t f = x & 15;
  // Interpolates between two curve entries 16 apart in x. For x = 40, i is 2 and f is 8, so
  // entries 100 and 60 give (1600 - 8 * 40) >> 4 = 80.
  return (16 * t[i] - f * (t[i] - t[i + 1])) >> 4;
}

// V1 and V2 results: the base plus the mid band (V1; zeros for V2) and the high
// band gained by its activity weight.
PIPESIM_INT_ROW_LOOP
void gained_row(int n, const int16_t* __restrict base, const int16_t* __restrict mid, const int16_t* __restrict high,
                const int16_t* __restrict x, const int32_t* __restrict strength, int32_t* __restrict r) {
  for (int j = 0; j < n; ++j) {
    const int32_t w = activity_weight(x[j], strength);
    const int32_t gain = (high[j] * w) >> 8;
    // mid and high are in 128ths of a luma step, and a weight of 256 passes high unchanged. With
    // base 100, mid 0, high 640 and w = 256 the result is (12800 + 640) >> 7 = 105.
    r[j] = s16((128 * base[j] + mid[j] + gain) >> 7);
  }
}

// V3's guide: Y10 blended with the low-pass at 1/32.
PIPESIM_INT_ROW_LOOP
void guide_row(int n, const int16_t* __restrict y, const int16_t* __restrict low, int64_t ratio,
               int16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    // The low-pass is brought back to the scale of Y10 before the blend: low = 16000 is 500, and
    // with y = 512 and ratio 64 the guide is 506.
    const int64_t l = round_shift64(low[j], 5);
    out[j] = s16(round_shift64(y[j] * (128 - ratio) + l * ratio, 7));
  }
}

// V3's blended detail Dm and the weight of its magnitude.
PIPESIM_INT_ROW_LOOP
void detail_weight_row(int n, const int16_t* __restrict d, const int16_t* __restrict fd,
                       const int16_t* __restrict local, int64_t ratio, const int32_t* __restrict strength,
                       int16_t* __restrict dm, int16_t* __restrict weight) {
  for (int j = 0; j < n; ++j) {
    // A half rounds up here, not away from zero as in blend128_row: a sum of -64 gives 0 here and
    // -1 there, so the two are not interchangeable.
    const int16_t o = s16((d[j] * (128 - ratio) + fd[j] * ratio + 64) >> 7);
    dm[j] = o;
    // A negative strength counts as none: the curve has no entries below 0.
    int64_t a = (o < 0 ? -static_cast<int64_t>(o) : static_cast<int64_t>(o)) * local[j];
    // 32736 is 1023 * 32, so q stays within 0..1023, k within 0..15, and strength[k + 1] ends at
    // the last of the 17 entries.
    a = a < 0 ? 0 : (a > 32736 ? 32736 : a);
    const int32_t q = static_cast<int32_t>(a >> 5);
    const int k = (q < 960 ? q : 960) >> 6;
    const int32_t fr = q & 63;
    // Interpolates between entries 64 apart. For q = 100, k is 1 and fr is 36, so entries 640 and
    // 576 give 604.
    weight[j] = s16((64 * strength[k] - fr * (strength[k] - strength[k + 1])) >> 6);
  }
}

// V3's results: the base plus the clipped detail times the averaged weight.
PIPESIM_INT_ROW_LOOP
void weighted_detail_row(int n, const int16_t* __restrict average, const int16_t* __restrict clip,
                         const int16_t* __restrict detail, const int16_t* __restrict base, int64_t ratio,
                         int32_t* __restrict r) {
  for (int j = 0; j < n; ++j) {
    // average holds a sum of nine weights, and 113/1024 approximates 1/9: nine weights of 1024
    // give 1017.
    const int64_t avg = (113 * static_cast<int64_t>(average[j])) >> 10;
    // clip is in luma steps while detail times ratio is in 128ths of one, so the limit is scaled
    // to match.
    const int64_t limit = 128 * static_cast<int64_t>(clip[j]);
    int64_t v = detail[j] * ratio;
    v = v < limit ? v : limit;
    v = v > -limit ? v : -limit;
    // A weight of 1024 counts as one, the scale passed to sharp_strength_curve by sharpen_v3.
    const int64_t k = (avg * v) >> 10;
    const int64_t x = (128 * static_cast<int64_t>(base[j]) + k) >> 7;
    r[j] = static_cast<int32_t>(x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : x));
  }
}

}  // namespace

// The unsigned comparison sends negative depths to 8 along with those above it: 6 stays 6, while
// 10 and -1 both give 8.
int sharpen_depth(int yuvBits) { return static_cast<unsigned>(yuvBits) < 8u ? yuvBits : 8; }

// Spreads twelve fields over a sparse, symmetric kernel centred at row 6, column 8. The mask marks
// positions by the tables, not by value, so a field of zero keeps its place in the mask.
void sharpen_v1_mbf_kernel(const int32_t fields[12], int16_t kernel[13 * 17], int16_t mask[13 * 17]) {
  // Quadrant positions (rows 0..6, columns 0..8) of the twelve fields, then of
  // the six copies with the field they repeat.
  const int at[12][2] = {{6, 8}, {5, 8}, {5, 7}, {4, 8}, {3, 7}, {3, 5}, {1, 8}, {1, 6}, {2, 4}, {0, 4}, {4, 1}, {6, 0}};
  // Each entry is row, column and field index. Field 1, for example, sits directly above the
  // centre at (5, 8) and is repeated beside it at (6, 7).
  const int copies[6][3] = {{2, 2, 9}, {4, 3, 7}, {5, 5, 4}, {6, 3, 6}, {6, 6, 3}, {6, 7, 1}};
  int16_t qk[7][9] = {}, qm[7][9] = {};
  for (int k = 0; k < 12; ++k) qk[at[k][0]][at[k][1]] = s16(fields[k]), qm[at[k][0]][at[k][1]] = 1;
  for (const auto& c : copies) qk[c[0]][c[1]] = s16(fields[c[2]]), qm[c[0]][c[1]] = 1;
  for (int r = 0; r < 13; ++r) {
    for (int c = 0; c < 17; ++c) {
      // Mirrors the quadrant about the centre: rows 5 and 7 both read quadrant row 5, and columns
      // 7 and 9 both read column 7.
      const int qr = std::min(r, 12 - r), qc = std::min(c, 16 - c);
      kernel[r * 17 + c] = qk[qr][qc];
      mask[r * 17 + c] = qm[qr][qc];
    }
  }
}

// Spreads nine fields over a 9 x 9 kernel by mirroring a 5 x 5 quadrant, so the field at (0, 0)
// lands on four corners and the one at (4, 4) on the centre alone. Here the mask follows the
// values: a coefficient of zero is masked out, unlike in sharpen_v1_mbf_kernel.
void sharpen_v2_hbf_kernel(const int32_t fields[9], int16_t kernel[81], int16_t mask[81]) {
  const int at[9][2] = {{4, 4}, {4, 2}, {4, 0}, {3, 3}, {2, 4}, {2, 1}, {1, 2}, {0, 4}, {0, 0}};
  int16_t qk[5][5] = {};
  for (int k = 0; k < 9; ++k) qk[at[k][0]][at[k][1]] = s16(fields[k]);
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) {
      kernel[r * 9 + c] = qk[std::min(r, 8 - r)][std::min(c, 8 - c)];
      mask[r * 9 + c] = kernel[r * 9 + c] != 0 ? 1 : 0;
    }
  }
}

// Adds a mid and a high band to the luma. Returns false for samples shallower than 8 bits, before
// anything is written; an empty frame of sufficient depth counts as success.
bool sharpen_v1(const SharpenV1Regs& g, const SharpenFrame& f) {
  if (f.bits < 8) return false;
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return true;
  const int depth = sharpen_depth(f.yuvBits);
  const int32_t top = (1 << depth) - 1;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(256, strength);
  const int32_t strength32[17] = {strength[0], strength[1], strength[2],  strength[3],  strength[4],  strength[5],
                                  strength[6], strength[7], strength[8],  strength[9],  strength[10], strength[11],
                                  strength[12], strength[13], strength[14], strength[15], strength[16]};
  luma_points(g.luma_point, 256, points);
  int16_t pbfKernel[9], hbfKernel[9], mfKernel[25], hfKernel[25], mbfKernel[13 * 17], mbfMask[13 * 17];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_3x3(g.hbf_kernel, hbfKernel);
  sharp_kernel_5x5(g.mf_kernel, mfKernel);
  sharp_kernel_5x5(g.hf_kernel, hfKernel);
  sharpen_v1_mbf_kernel(g.mbf_kernel, mbfKernel, mbfMask);

  // The margin covers the longest chain of filters. The 13 x 17 filter reaches 6 rows and 8
  // columns beyond the image, and the 5 x 5 kernel that feeds it adds 2 to each, which makes 8 and
  // 10.
  constexpr int kPadX = 10, kPadY = 8;
  Plane y8(W, H, kPadX, kPadY);
  load_luma(f, 8, y8);
  Plane sp(W, H, kPadX, kPadY), sm(W, H, kPadX, kPadY), sh(W, H, kPadX, kPadY), cp(W, H, kPadX, kPadY),
      cn(W, H, kPadX, kPadY), ch(W, H, kPadX, kPadY);
  map_plane(points, g.pbf_sigma_inv, 256, y8, sp);
  map_plane(points, g.mbf_sigma_inv, 256, y8, sm);
  map_plane(points, g.hbf_sigma_inv, 256, y8, sh);
  map_plane(points, g.mf_clip_pos, 256, y8, cp);
  map_plane(points, g.mf_clip_neg, 256, y8, cn);
  map_plane(points, g.hf_clip, 256, y8, ch);

  // Base: Y8 blended with its bilateral pre-filter.
  Plane b(W, H, kPadX, kPadY), bb(W, H, kPadX, kPadY);
  // Covers 7 rows and 9 columns beyond the image on each side; the 3 x 3 kernel reads one pixel
  // more, up to the end of the margin.
  sharp_bilateral(bilateral_args(y8, y8, b, sp, -7, -9, H + 14, W + 18, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  blend128(y8, b, g.pbf_ratio, bb);

  // Mid-frequency band, smoothed by the sparse 13 x 17 bilateral.
  Plane m(W, H, kPadX, kPadY), mb(W, H, kPadX, kPadY);
  // The band is formed 6 rows and 8 columns beyond the image because the following bilateral
  // filter reads that far from an edge pixel.
  sharp_mf_detail(y8.at(-6, -8), y8.at(-6, -8), m.at(-6, -8), y8.stride, m.stride, H + 12, W + 16, mfKernel, 2,
                  g.lratio, g.hratio, g.mf_sharp_ratio, cp.at(-6, -8), cn.at(-6, -8), depth);
  sharp_bilateral(bilateral_args(m, y8, mb, sm, 0, 0, H, W, mbfKernel, 8, 6, mbfMask, range, g.mbf_shift));

  // High-frequency band and its activity gain.
  Plane hd(W, H, kPadX, kPadY), hb(W, H, kPadX, kPadY), hm(W, H, kPadX, kPadY), mag(W, H, kPadX, kPadY),
      activity(W, H, 0, 0);
  // Starts two pixels outside the image: the activity sum needs hb one pixel out, and the 3 x 3
  // filter producing hb reads one pixel further.
  sharp_hf_detail(y8.at(-2, -2), bb.at(-2, -2), hd.at(-2, -2), y8.stride, hd.stride, H + 4, W + 4, hfKernel, 2,
                  g.lratio, g.hratio, g.hf_sharp_ratio, ch.at(-2, -2), depth);
  sharp_bilateral(bilateral_args(hd, y8, hb, sh, -1, -1, H + 2, W + 2, hbfKernel, 1, 1, kOnes3x3, range, g.hbf_shift));
  hf_activity(hb, hd, g.hbf_ratio, g.local_sharp_strength, depth, hm, mag, activity, W, H);

  // Each band has its own result buffer and writes just its own output rows, so bands share no
  // data that is written.
  for_row_bands(H, W, 1, [&](int first, int end) {
    std::vector<int32_t> r(static_cast<size_t>(W));
    for (int i = first; i < end; ++i) {
      // The switch changes the base to which the detail is added; the bands were computed
      // beforehand and are the same either way.
      const int16_t* base = g.yin_flt_en != 0 ? bb.at(i, 0) : y8.at(i, 0);
      gained_row(W, base, mb.at(i, 0), hm.at(i, 0), activity.at(i, 0), strength32, r.data());
      scale_back(W, r.data(), top, f.bits, 8, f.out + static_cast<size_t>(i) * W);
    }
  });
  return true;
}

// Follows sharpen_v1 without the mid band, with a 9 x 9 filter on the high band and the unfiltered
// Y8 as the base. The pre-filtered luma goes into the detail extraction alone. The return value
// has the same meaning as in sharpen_v1.
bool sharpen_v2(const SharpenV2Regs& g, const SharpenFrame& f) {
  if (f.bits < 8) return false;
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return true;
  const int depth = sharpen_depth(f.yuvBits);
  const int32_t top = (1 << depth) - 1;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(256, strength);
  const int32_t strength32[17] = {strength[0], strength[1], strength[2],  strength[3],  strength[4],  strength[5],
                                  strength[6], strength[7], strength[8],  strength[9],  strength[10], strength[11],
                                  strength[12], strength[13], strength[14], strength[15], strength[16]};
  luma_points(g.luma_point, 256, points);
  int16_t pbfKernel[9], hfKernel[25], hbfKernel[81], hbfMask[81];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_5x5(g.hf_kernel, hfKernel);
  sharpen_v2_hbf_kernel(g.hbf_kernel, hbfKernel, hbfMask);

  // One pixel for the activity sum, four for the 9 x 9 filter and two for the 5 x 5 kernel make
  // seven. A larger kernel needs a larger margin and wider regions in the calls below.
  constexpr int kPad = 7;
  Plane y8(W, H, kPad, kPad);
  load_luma(f, 8, y8);
  Plane sp(W, H, kPad, kPad), sh(W, H, kPad, kPad), ch(W, H, kPad, kPad);
  map_plane(points, g.pbf_sigma_inv, 256, y8, sp);
  map_plane(points, g.hbf_sigma_inv, 256, y8, sh);
  map_plane(points, g.hf_clip, 256, y8, ch);

  Plane b(W, H, kPad, kPad), bb(W, H, kPad, kPad);
  sharp_bilateral(bilateral_args(y8, y8, b, sp, -5, -5, H + 10, W + 10, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  blend128(y8, b, g.pbf_ratio, bb);

  Plane hd(W, H, kPad, kPad), hb(W, H, kPad, kPad), hm(W, H, kPad, kPad), mag(W, H, kPad, kPad), activity(W, H, 0, 0);
  sharp_hf_detail(y8.at(-5, -5), bb.at(-5, -5), hd.at(-5, -5), y8.stride, hd.stride, H + 10, W + 10, hfKernel, 2,
                  g.lratio, g.hratio, g.sharp_ratio, ch.at(-5, -5), depth);
  sharp_bilateral(bilateral_args(hd, y8, hb, sh, -1, -1, H + 2, W + 2, hbfKernel, 4, 4, hbfMask, range, g.hbf_shift));
  hf_activity(hb, hd, g.hbf_ratio, g.local_sharp_strength, depth, hm, mag, activity, W, H);

  // Zeros take the place of the mid band of V1 so that gained_row serves both; the row is
  // read-only and shared by the bands.
  const std::vector<int16_t> noMid(static_cast<size_t>(W), 0);
  for_row_bands(H, W, 1, [&](int first, int end) {
    std::vector<int32_t> r(static_cast<size_t>(W));
    for (int i = first; i < end; ++i) {
      gained_row(W, y8.at(i, 0), noMid.data(), hm.at(i, 0), activity.at(i, 0), strength32, r.data());
      scale_back(W, r.data(), top, f.bits, 8, f.out + static_cast<size_t>(i) * W);
    }
  });
  return true;
}

// Works at 10 bits whatever the input depth, shifting shallower samples up (an 8-bit 200 becomes
// 800), so it has no depth to reject and returns nothing. It does not use yuvBits.
void sharpen_v3(const SharpenV3Regs& g, const SharpenFrame& f) {
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(1024, strength);
  const int32_t strength32[17] = {strength[0], strength[1], strength[2],  strength[3],  strength[4],  strength[5],
                                  strength[6], strength[7], strength[8],  strength[9],  strength[10], strength[11],
                                  strength[12], strength[13], strength[14], strength[15], strength[16]};
  luma_points(g.luma_point, 1024, points);
  int16_t pbfKernel[9], splitKernel[9], bfKernel[9];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_3x3(g.split_kernel, splitKernel);
  sharp_kernel_3x3(g.bf_kernel, bfKernel);

  // One pixel of margin is enough because each filter here is 3 x 3 and the planes it reads are
  // padded again between stages.
  Plane y10(W, H, 1, 1);
  load_luma(f, 10, y10);
  // Luma maps over the image.
  Plane sp(W, H, 0, 0), clip(W, H, 0, 0), sb(W, H, 0, 0), local(W, H, 0, 0);
  {
    const int32_t* curves[4] = {g.pbf_sigma_inv, g.hf_clip, g.bf_sigma_inv, g.local_sharp_strength};
    Plane* maps[4] = {&sp, &clip, &sb, &local};
    // map_plane does not fit here: it fills the padded size of the luma plane, which is more than
    // these maps without margins hold.
    for (int k = 0; k < 4; ++k) {
      SharpLumaMap map(points, curves[k], 1024);
      map.fill(y10.at(0, 0), y10.stride, maps[k]->data(), maps[k]->stride, H, W);
    }
  }

  // Pre-filter and blend.
  Plane b(W, H, 0, 0), bb(W, H, 0, 0);
  sharp_bilateral_fine(bilateral_args(y10, y10, b, sp, 0, 0, H, W, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  for_each_row(H, W, [&](int i) { blend128_row(static_cast<size_t>(W), y10.at(i, 0), b.at(i, 0), g.pbf_ratio, bb.at(i, 0)); });

  // Split into low-pass and detail; the guide blends the low-pass with Y10.
  Plane detail(W, H, 1, 1), low(W, H, 1, 1), guide(W, H, 1, 1);
  // Only the stride of detail is passed for the two outputs, so detail and low must keep the same
  // padding.
  sharp_split(y10.at(0, 0), bb.at(0, 0), detail.at(0, 0), low.at(0, 0), y10.stride, bb.stride, detail.stride, H, W,
              splitKernel, 1);
  for_each_row(H, W, [&](int i) { guide_row(W, y10.at(i, 0), low.at(i, 0), g.gaus_ratio, guide.at(i, 0)); });
  // The guided filter reads one pixel beyond the image in both planes, while the loops above wrote
  // the image area, so both margins must be filled first.
  guide.pad();
  detail.pad();

  // Guided detail filter, blend, and the weight of each pixel.
  Plane db(W, H, 0, 0), dm(W, H, 0, 0), weight(W, H, 1, 1), average(W, H, 0, 0);
  sharp_bilateral_fine(bilateral_args(detail, guide, db, sb, 0, 0, H, W, bfKernel, 1, 1, kOnes3x3, range, g.bf_shift));
  for_each_row(H, W, [&](int i) {
    detail_weight_row(W, detail.at(i, 0), db.at(i, 0), local.at(i, 0), g.bf_ratio, strength32, dm.at(i, 0),
                      weight.at(i, 0));
  });
  // The 3 x 3 sum below reads the weights just outside the image, so they are replicated first.
  // Its output is the sum; weighted_detail_row does the division by nine.
  weight.pad();
  conv2d_s16(weight.at(0, 0), average.at(0, 0), static_cast<int>(weight.stride), static_cast<int>(average.stride), H,
             W, kOnes3x3, 1);

  for_row_bands(H, W, 1, [&](int first, int end) {
    std::vector<int32_t> r(static_cast<size_t>(W));
    for (int i = first; i < end; ++i) {
      weighted_detail_row(W, average.at(i, 0), clip.at(i, 0), dm.at(i, 0), bb.at(i, 0), g.sharp_ratio, r.data());
      scale_back(W, r.data(), 1023, f.bits, 10, f.out + static_cast<size_t>(i) * W);
    }
  });
}

// Runs the chosen version between module_enter and module_leave, and returns 0 even when a frame
// is passed through or rejected. With the module disabled, no samples are copied or changed here
// between those two calls.
int sharpen_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxsharpenModule*>(object);
  module_enter(m, in, out);
  if (m->enable != 0) {
    // The sizes are taken as signed 16-bit values. One that is zero or negative makes count 0, and
    // the versions then write no samples.
    const int width = static_cast<int16_t>(m->hdr.width);
    const int height = static_cast<int16_t>(m->hdr.height);
    // The frame and whatever chroma follows, but never past the slot.
    const size_t count =
        width > 0 && height > 0 ? std::min(size_t{3} * width * height, in->slotSamples) : 0;
    // Copying first keeps the chroma and leaves the input picture in place if no version runs.
    // When in and out are the same image no copy is needed, as the versions load the luma into
    // their own plane before writing.
    if (in != out && count > 0) std::memcpy(out->slotData[0], in->slotData[0], count * sizeof(uint16_t));
    SharpenFrame frame{in->slotData[0], out->slotData[0], width, height, static_cast<int16_t>(m->hdr.bitDepth),
                       m->hdr.outBits};
    // A frame whose luma does not fit the slot is made empty, so the versions return without
    // reading or writing samples.
    if (static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) > in->slotSamples) frame.width = frame.height = 0;
    const char* version = m->hdr.vxsharpenVersion;
    // Comparing up to the field size asks for the whole text to match, so "V1x" is not V1, and
    // does not read past a field that has no terminator. The same bound limits the text in the log
    // message.
    const size_t textBytes = sizeof m->hdr.vxsharpenVersion;
    bool ok = true;
    if (std::strncmp(version, "V1", textBytes) == 0) {
      ok = sharpen_v1(m->regs.v1, frame);
    } else if (std::strncmp(version, "V2", textBytes) == 0) {
      ok = sharpen_v2(m->regs.v2, frame);
    } else if (std::strncmp(version, "V3", textBytes) == 0) {
      sharpen_v3(m->regs.v3, frame);
    } else {
      sim_log(TR_ERROR, "VXSHARPEN version \"%.*s\" is not V1, V2 or V3, frame passed through",
              static_cast<int>(strnlen(version, textBytes)), version);
    }
    if (!ok) sim_log(TR_ERROR, "vx_sharpen input bit must > VX_SHARPEN2_BIT(%d)", 8);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
