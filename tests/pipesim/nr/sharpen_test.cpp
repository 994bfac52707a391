// VXSHARPEN: its tables and kernels, the three versions and the module through
// the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/nr/curve_interp.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/nr/sharpen/sharpen.h"
#include "pipesim/nr/sharpen/sharpen_kernels.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

namespace {

// ---------------------------------------------------------------------------
// Tables

TEST(SharpTables, RangeWeightsAndStrengthCurves) {
  // The eleven weights equal 256 x exp(-i^2 / 16) rounded to the nearest integer: i = 4 gives 94.2
  // and so 94, and i = 10 gives 0.49, which rounds to 0. That last zero is what lets a sample drop
  // out of a filter completely.
  int16_t r[11];
  sharp_range_table(r);
  EXPECT_EQ(std::vector<int16_t>(r, r + 11), (std::vector<int16_t>{256, 240, 199, 146, 94, 54, 27, 12, 5, 2, 0}));
  int16_t t[17];
  sharp_strength_curve(256, t);
  EXPECT_EQ(std::vector<int16_t>(t, t + 17),
            (std::vector<int16_t>{0, 1, 8, 26, 56, 93, 132, 168, 198, 220, 236, 246, 252, 255, 256, 256, 256}));
  // This table is not four times the one for 256: it has 3 and 30 where scaling would give 4 and
  // 32. Each strength therefore has to be rounded from its own curve, and one table cannot be
  // derived from the other by a shift.
  sharp_strength_curve(1024, t);
  EXPECT_EQ(std::vector<int16_t>(t, t + 17), (std::vector<int16_t>{0, 3, 30, 104, 224, 372, 528, 672, 791, 882, 945,
                                                                   985, 1008, 1019, 1023, 1024, 1024}));
}

// Compares the lookup object with a direct curve_interp_fixed call for each sample value, so the
// interpolation function is the reference and the table must follow any change to it, rounding
// included.
TEST(SharpLumaMap, TableEqualsPerPixelCurveCalls) {
  std::mt19937 rng(3);
  for (int fullScale : {256, 1024}) {
    SCOPED_TRACE(fullScale);
    for (int trial = 0; trial < 20; ++trial) {
      // The first and last breakpoints stay pinned to 0 and full scale. Only the six inner ones
      // are random, and they are sorted because the curve needs ascending breakpoints.
      int16_t points[8] = {0, 0, 0, 0, 0, 0, 0, static_cast<int16_t>(fullScale)};
      for (int k = 1; k < 7; ++k) points[k] = static_cast<int16_t>(rng() % (fullScale + 1));
      std::sort(points + 1, points + 7);
      if (trial == 0) points[3] = points[4];  // a zero-width segment
      int32_t values[8];
      // Values run from -100000 to 99999, well beyond int16_t. The expected result is cast to
      // int16_t below, so the map has to narrow an oversized value in the same way as the cast
      // does.
      for (int32_t& v : values) v = static_cast<int32_t>(rng() % 200000) - 100000;
      SharpLumaMap map(points, values, fullScale);
      // Three steps beyond either end cover samples below the first breakpoint and above the last,
      // where the map must still agree with the curve.
      for (int x = -3; x <= fullScale + 3; ++x) {
        ASSERT_EQ(map(static_cast<int16_t>(x)),
                  static_cast<int16_t>(curve_interp_fixed(static_cast<int16_t>(x), points, values, 8, 0)))
            << x;
      }
    }
  }
}

// Expands the short coefficient lists into full windows and compares them cell by cell. The
// participation mask is checked separately from the weights because a position can take part with
// weight 0.
TEST(SharpKernels, ExpandedWindowsMatchTheFixedTables) {
  const int32_t mbf[12] = {0, 7, 9, 11, 15, 19, 21, 22, 23, 26, 26, 28};
  int16_t k[13 * 17], mask[13 * 17];
  sharpen_v1_mbf_kernel(mbf, k, mask);
  // Only the top seven of the 13 rows are listed. The window is symmetric about row 6, so the loop
  // folds row r onto min(r, 12 - r); row 12, for instance, is compared with row 0.
  const std::vector<std::vector<int>> rows = {
      {0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 22, 0, 21, 0, 22, 0, 0, 0, 0, 0, 0},
      {0, 0, 26, 0, 23, 0, 0, 0, 0, 0, 0, 0, 23, 0, 26, 0, 0},
      {0, 0, 0, 0, 0, 19, 0, 15, 0, 15, 0, 19, 0, 0, 0, 0, 0},
      {0, 26, 0, 22, 0, 0, 0, 0, 11, 0, 0, 0, 0, 22, 0, 26, 0},
      {0, 0, 0, 0, 0, 15, 0, 9, 7, 9, 0, 15, 0, 0, 0, 0, 0},
      {28, 0, 0, 21, 0, 0, 11, 7, 0, 7, 11, 0, 0, 21, 0, 0, 28}};
  int sum = 0, positions = 0;
  for (int r = 0; r < 13; ++r) {
    for (int c = 0; c < 17; ++c) {
      ASSERT_EQ(k[r * 17 + c], rows[std::min(r, 12 - r)][c]) << r << "," << c;
      sum += k[r * 17 + c];
      positions += mask[r * 17 + c] != 0;
    }
  }
  // The weights add up to 1024, a power of two. Rows 0 to 5 contribute 445, rows 7 to 12 the same
  // again, and the middle row 134.
  EXPECT_EQ(sum, 1024);
  EXPECT_EQ(positions, 55) << "54 non-zero weights and the centre";
  EXPECT_NE(mask[6 * 17 + 8], 0) << "the centre takes part with weight 0";

  // Nine coefficients fill a 9x9 window. Here the centre has a weight of its own, 56, so the 25
  // masked positions are exactly the 25 non-zero weights, unlike the 13x17 window above.
  const int32_t hbf[9] = {56, 52, 35, 55, 52, 39, 39, 35, 22};
  int16_t k9[81], m9[81];
  sharpen_v2_hbf_kernel(hbf, k9, m9);
  const int expected9[9][9] = {{22, 0, 0, 0, 35, 0, 0, 0, 22}, {0, 0, 39, 0, 0, 0, 39, 0, 0},
                               {0, 39, 0, 0, 52, 0, 0, 39, 0}, {0, 0, 0, 55, 0, 55, 0, 0, 0},
                               {35, 0, 52, 0, 56, 0, 52, 0, 35}, {0, 0, 0, 55, 0, 55, 0, 0, 0},
                               {0, 39, 0, 0, 52, 0, 0, 39, 0}, {0, 0, 39, 0, 0, 0, 39, 0, 0},
                               {22, 0, 0, 0, 35, 0, 0, 0, 22}};
  sum = positions = 0;
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) {
      ASSERT_EQ(k9[r * 9 + c], expected9[r][c]) << r << "," << c;
      sum += k9[r * 9 + c];
      positions += m9[r * 9 + c] != 0;
    }
  }
  EXPECT_EQ(sum, 1024);
  EXPECT_EQ(positions, 25);

  // The six coefficients go outwards from the centre: 12 at the centre, 7 beside it, 6 on the
  // diagonal, 5 two steps away, 4 at the eight cells one step by two, 3 in the corners. Counted
  // with their repeats they sum to 128.
  const int32_t five[6] = {12, 7, 6, 5, 4, 3};
  int16_t k5[25];
  sharp_kernel_5x5(five, k5);
  EXPECT_EQ(std::vector<int16_t>(k5, k5 + 25), (std::vector<int16_t>{3, 4, 5, 4, 3, 4, 6, 7, 6, 4, 5, 7, 12, 7, 5,
                                                                      4, 6, 7, 6, 4, 3, 4, 5, 4, 3}));
  // Centre, edge and corner weights, in that order: 24 + 4 x 16 + 4 x 10 = 128, the same total as
  // the 5x5 kernel.
  const int32_t three[3] = {24, 16, 10};
  int16_t k3[9];
  sharp_kernel_3x3(three, k3);
  EXPECT_EQ(std::vector<int16_t>(k3, k3 + 9), (std::vector<int16_t>{10, 16, 10, 16, 24, 16, 10, 16, 10}));
}

// ---------------------------------------------------------------------------
// Kernels on small padded planes

struct TestPlane {
  // The padding is stored inside data on all four sides, so a filter can read up to pad samples
  // outside the image without a bounds test. The plane owns the storage, and pointers from at()
  // are valid only while it lives.
  int width, height, pad;
  std::vector<int16_t> data;
  TestPlane(int w, int h, int p, int16_t fill = 0)
      : width(w), height(h), pad(p), data(static_cast<size_t>(w + 2 * p) * (h + 2 * p), fill) {}
  // Counted in samples, not bytes, and includes the left and right padding.
  ptrdiff_t stride() const { return width + 2 * pad; }
  // Accepts coordinates from -pad to height + pad - 1 and from -pad to width + pad - 1. Nothing
  // checks them, so anything outside that range leaves the row or the buffer.
  int16_t* at(int y, int x) { return data.data() + (y + pad) * stride() + x + pad; }
  // Works on the whole buffer, hence the padded height. It overwrites the padding with the nearest
  // image sample, so it must run after the image is filled.
  void replicate() { pad_replicate(data.data(), stride(), height + 2 * pad, pad, pad); }
};

// A mask that lets all nine positions of a 3x3 window take part.
const int16_t kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
// The 3x3 expansion of 24, 16, 10, the same coefficients that the register sets below use for
// pbf_kernel.
const int16_t kPbf[9] = {10, 16, 10, 16, 24, 16, 10, 16, 10};

// Bundles the planes into the argument struct, with each pointer at image sample (0, 0) rather
// than at the start of the buffer. The struct only borrows the planes, tables and kernel, so they
// must outlive the call, and the planes that are read around a pixel need padding of at least
// radius.
SharpBilateralArgs args_for(TestPlane& values, TestPlane& guide, TestPlane& out, TestPlane& sigma,
                            const int16_t* kernel, int radius, const int16_t* mask, const int16_t* range, int shift) {
  SharpBilateralArgs a;
  a.values = values.at(0, 0), a.guide = guide.at(0, 0), a.out = out.at(0, 0), a.sigma = sigma.at(0, 0);
  a.valuesStride = values.stride(), a.guideStride = guide.stride(), a.outStride = out.stride();
  a.sigmaStride = sigma.stride();
  // The size comes from values alone; the other planes have to cover at least the same area.
  a.rows = values.height, a.cols = values.width;
  a.kernel = kernel;
  // One radius serves both directions, so kernel and mask must hold (2 x radius + 1)^2 entries.
  a.colRadius = a.rowRadius = radius;
  a.mask = mask;
  a.range = range;
  a.shift = shift;
  return a;
}

// With a constant guide the differences are 0 and the range weight is 256 everywhere, so the
// result depends on the spatial kernel only. The value given for sigma has no influence.
TEST(SharpBilateral, FlatGuideGivesTheSpatiallyWeightedMean) {
  int16_t range[11];
  sharp_range_table(range);
  TestPlane values(6, 5, 1), guide(6, 5, 1, 77), out(6, 5, 1), sigma(6, 5, 1, 800);
  std::mt19937 rng(1);
  // Fills the padding with random samples too, so the border pixels are checked against real
  // neighbours and not against zeros.
  for (auto& v : values.data) v = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
  sharp_bilateral(args_for(values, guide, out, sigma, kPbf, 1, kOnes, range, 8));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      int32_t w = 0, s = 0;
      for (int a = -1; a <= 1; ++a) {
        for (int b = -1; b <= 1; ++b) {
          // Combines the range weight 256 with the spatial weight, rounded to nearest. Centre,
          // edge and corner become 96, 64 and 40, and the nine weights add up to 512.
          const int32_t wk = (256 * kPbf[(a + 1) * 3 + b + 1] + 32) >> 6;
          w += wk;
          s += *values.at(y + a, x + b) * wk;
        }
      }
      // Dividing the magnitude and then restoring the sign truncates towards zero: -1000 / 512
      // gives -1, not the -2 of a floor division.
      const int32_t q = std::abs(s) / w;
      EXPECT_EQ(*out.at(y, x), s <= 0 ? -q : q) << x << "," << y;
    }
  }
}

TEST(SharpBilateral, FarSideOfAStepBeyondTwoAndAHalfSigmaIsLeftOut) {
  int16_t range[11];
  sharp_range_table(range);
  // Inverse sigma for sigma 40 at shift 8: u = 32 |d| / 40. A step of 100 is
  // 2.5 sigma (u = 80 -> 79, weight 0); a difference of 20 is half a sigma.
  const int16_t inv = 32 * 256 / 40;
  TestPlane values(8, 3, 1), guide(8, 3, 1), out(8, 3, 1), sigma(8, 3, 1, inv);
  for (int y = -1; y <= 3; ++y) {
    for (int x = -1; x <= 8; ++x) {
      *guide.at(y, x) = x < 4 ? 10 : 110;
      *values.at(y, x) = static_cast<int16_t>(x < 4 ? 100 + x : 900);
    }
  }
  sharp_bilateral(args_for(values, guide, out, sigma, kPbf, 1, kOnes, range, 8));
  // Column 3 sees columns 2..4; column 4 is 100 away and weighs nothing.
  const int32_t wc = (256 * 24 + 32) >> 6, we = (256 * 16 + 32) >> 6, wd = (256 * 10 + 32) >> 6;
  // The weights are 96, 64 and 40, so s = 8160 + 6528 + 13184 + 9888 = 37760 over a total of 368,
  // which truncates to 102. The missing right column is left out of the divisor as well; otherwise
  // the mean would be pulled towards zero.
  const int32_t s = 2 * wd * 102 + we * 102 + we * 103 * 2 + wc * 103;
  EXPECT_EQ(*out.at(1, 3), s / (2 * wd + we + 2 * we + wc));
  EXPECT_LT(*out.at(1, 3), 104);
  // Column 4 loses its left neighbours in the same way, and what remains is 900 throughout, so the
  // mean is exact.
  EXPECT_EQ(*out.at(1, 4), 900);

  // A difference of 20 (half a sigma) still weighs in.
  for (int y = -1; y <= 3; ++y) *guide.at(y, 5) = 130, *values.at(y, 5) = 0;
  sharp_bilateral(args_for(values, guide, out, sigma, kPbf, 1, kOnes, range, 8));
  EXPECT_LT(*out.at(1, 4), 900);
  // Even at full range weight column 5 would count 144 against 224 for column 4, which gives 900 x
  // 224 / 368 = 547. The result must therefore stay above 450 while still falling below 900.
  EXPECT_GT(*out.at(1, 4), 450);
}

// The centre has no spatial weight and its guide differs by 1000 from all neighbours, so the
// weight total is 0 and there is nothing to divide by. The two kernels settle this case
// differently, and exchanging one for the other would change such pixels.
TEST(SharpBilateral, AllZeroWeightsWriteZeroOrKeepTheCentre) {
  int16_t range[11];
  sharp_range_table(range);
  const int16_t ring[9] = {16, 16, 16, 16, 0, 16, 16, 16, 16};  // no centre weight
  TestPlane values(3, 3, 1, 55), guide(3, 3, 1, 1000), out(3, 3, 1), sigma(3, 3, 1, 2048);
  *guide.at(1, 1) = 0;
  *values.at(1, 1) = -321;
  sharp_bilateral(args_for(values, guide, out, sigma, ring, 1, kOnes, range, 8));
  EXPECT_EQ(*out.at(1, 1), 0);
  sharp_bilateral_fine(args_for(values, guide, out, sigma, ring, 1, kOnes, range, 8));
  EXPECT_EQ(*out.at(1, 1), -321);
}

TEST(SharpBilateral, ShiftCountsOutsideTheRegisterRangeAreClamped) {
  int16_t range[11];
  sharp_range_table(range);
  TestPlane values(4, 4, 1), guide(4, 4, 1), a(4, 4, 1), b(4, 4, 1), sigma(4, 4, 1, 3000);
  std::mt19937 rng(2);
  for (auto& v : values.data) v = static_cast<int16_t>(rng() % 500);
  for (auto& v : guide.data) v = static_cast<int16_t>(rng() % 300);
  // A negative shift acts as 0, one of 40 as 31 (which leaves every u at 0).
  sharp_bilateral(args_for(values, guide, a, sigma, kPbf, 1, kOnes, range, -5));
  sharp_bilateral(args_for(values, guide, b, sigma, kPbf, 1, kOnes, range, 0));
  // Compares the whole buffers, padding included. Both outputs start at zero, so a write outside
  // the image by just one of the runs would also show up.
  EXPECT_EQ(a.data, b.data);
  sharp_bilateral(args_for(values, guide, a, sigma, kPbf, 1, kOnes, range, 40));
  // The largest product is 299 x 3000 = 897000, below 2^31, which is why a shift of 31 leaves
  // nothing of it.
  sharp_bilateral(args_for(values, guide, b, sigma, kPbf, 1, kOnes, range, 31));
  EXPECT_EQ(a.data, b.data);
}

// The 5x5 weights sum to 128, so on flat luma the weighted sum equals 128 times the centre and the
// difference vanishes. The outputs start at 99 to show that the zero is really written.
TEST(SharpDetail, FlatLumaGivesNoDetail) {
  int16_t k5[25];
  const int32_t mf[6] = {12, 7, 6, 5, 4, 3};
  sharp_kernel_5x5(mf, k5);
  // The calls pass no stride for pos, neg or clip, so these planes are given the same width and
  // padding as luma and out.
  TestPlane luma(5, 5, 2, 120), out(5, 5, 2, 99), pos(5, 5, 2, 200), neg(5, 5, 2, -16), clip(5, 5, 2, 200);
  sharp_mf_detail(luma.at(0, 0), luma.at(0, 0), out.at(0, 0), luma.stride(), out.stride(), 5, 5, k5, 2, 200, 300, 8,
                  pos.at(0, 0), neg.at(0, 0), 8);
  EXPECT_EQ(*out.at(2, 2), 0);
  sharp_hf_detail(luma.at(0, 0), luma.at(0, 0), out.at(0, 0), luma.stride(), out.stride(), 5, 5, k5, 2, 200, 300, 8,
                  clip.at(0, 0), 8);
  EXPECT_EQ(*out.at(2, 2), 0);
}

// Uses a kernel with just two non-zero weights so that each expected value can be worked out by
// hand. The bounds are lo = lratio x centre / 256 and hi = hratio x centre / 256; a centre of 100
// with 128 and 512 gives 50 and 200.
TEST(SharpDetail, ClampBoundsCapsAndClips) {
  int16_t box[25];
  std::fill(box, box + 25, 0);
  box[12] = 64, box[11] = 64;  // centre and its left neighbour, sum 128
  struct Row {
    const char* what;
    int16_t centre, left;
    int32_t lratio, hratio;
    int16_t clip;
    int16_t expected;
  };
  // E = 4 (32 Q - round(l / 4)), l = 64 (clamp(centre) + clamp(left)); Q = centre.
  const Row rows[] = {
      {"inside the bounds", 100, 60, 128, 512, 255, 4 * (3200 - 2560)},
      {"left below lo", 100, 20, 128, 512, 255, 4 * (3200 - 2400)},
      // lo = 200 > hi = 50: samples below lo become lo, the others hi.
      {"lo above hi, both below lo", 100, 20, 512, 128, 255, 4 * (3200 - 16 * 400)},
      {"lo above hi, left not below lo", 100, 250, 512, 128, 255, 4 * (3200 - (16 * 200 + 16 * 50))},
      // hratio x c0 / 256 = 800 is capped at 255.
      {"hi capped at 2^P - 1", 200, 300, 128, 1024, 255, 4 * (6400 - (16 * 200 + 16 * 255))},
      {"symmetric clip", 100, 20, 128, 512, 10, 1280},
      {"symmetric clip, negative side", 20, 100, 128, 1024, 3, -384},
  };
  // In the clip rows the difference before the factor 4 is limited to 32 x clip. For centre 20 and
  // left 100, hi is 80, so the difference is 640 - 1600 = -960; a clip of 3 limits it to -96, and
  // times 4 that is -384.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TestPlane luma(1, 1, 2, 0), out(1, 1, 2), clip(1, 1, 2, r.clip);
    *luma.at(0, 0) = r.centre;
    *luma.at(0, -1) = r.left;
    sharp_hf_detail(luma.at(0, 0), luma.at(0, 0), out.at(0, 0), luma.stride(), out.stride(), 1, 1, box, 2, r.lratio,
                    r.hratio, 4, clip.at(0, 0), 8);
    EXPECT_EQ(*out.at(0, 0), r.expected);
  }
}

// The mid band has separate upper and lower limits. The upper one also depends on the headroom
// left above the centre sample, so a pixel already at full scale gets no positive detail.
TEST(SharpDetail, MidBandHeadroomAndNegativeClip) {
  int16_t box[25];
  std::fill(box, box + 25, 0);
  box[12] = 64, box[11] = 64;
  struct Row {
    const char* what;
    int16_t centre, left, negClip;
    int depth;
    int16_t expected;
  };
  // For centre 100 and left 250 the unlimited result is 4 x (3200 - 5600) = -9600, and the lower
  // bound 8 x -2 x 100 raises it to -1600. With 100 and 100 the difference is 0, yet a lower bound
  // of 8 x 3 x 100 lifts the result to 2400.
  const Row rows[] = {
      // 256 (a rounded-up 12-bit white): head = 2^15 - 128 x 256 = 0.
      {"full scale has no headroom", 256, 100, -16, 8, 0},
      {"below full scale", 200, 100, -16, 8, 4 * (6400 - 16 * 200 - 16 * 100)},
      // K is negative: the lower bound 8 x clip x G decides.
      {"negative clip bound", 100, 250, -2, 8, -1600},
      {"positive clip forces a rise", 100, 100, 3, 8, 2400},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A 1x1 image with a padding of 2 is just large enough for the 5x5 window around its only
    // pixel. Samples that are not set stay 0 and meet zero weights.
    TestPlane luma(1, 1, 2, 0), out(1, 1, 2), pos(1, 1, 2, 255), neg(1, 1, 2, r.negClip);
    *luma.at(0, 0) = r.centre;
    *luma.at(0, -1) = r.left;
    sharp_mf_detail(luma.at(0, 0), luma.at(0, 0), out.at(0, 0), luma.stride(), out.stride(), 1, 1, box, 2, 0, 1024, 4,
                    pos.at(0, 0), neg.at(0, 0), r.depth);
    EXPECT_EQ(*out.at(0, 0), r.expected);
  }
}

TEST(SharpPad, ZeroPadChangesNothingAndReplicationClamps) {
  TestPlane p(3, 2, 0);
  std::iota(p.data.begin(), p.data.end(), 1);
  const std::vector<int16_t> before = p.data;
  pad_replicate(p.data.data(), 3, 2, 0, 0);
  EXPECT_EQ(p.data, before);
  TestPlane q(2, 2, 1);
  *q.at(0, 0) = 1, *q.at(0, 1) = 2, *q.at(1, 0) = 3, *q.at(1, 1) = 4;
  q.replicate();
  EXPECT_EQ(q.data, (std::vector<int16_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

// ---------------------------------------------------------------------------
// Versions

// 32 x 256 / sigma at shift 8.
int32_t inverse_sigma(int sigma) { return 32 * 256 / sigma; }

// A V1 register set with both bands and both blends active, which the tests then alter one field
// at a time. Fields not assigned here are zero from the value initialisation.
SharpenV1Regs v1_regs() {
  SharpenV1Regs r{};
  r.yin_flt_en = 1;
  r.lratio = 200, r.hratio = 320;
  r.mf_sharp_ratio = 4, r.hf_sharp_ratio = 6;
  // Only the six inner breakpoints are registers. With the fixed ends 0 and 256 they make eight,
  // matching the eight entries of each table filled below.
  const int32_t points[6] = {32, 64, 96, 128, 160, 192};
  std::copy(points, points + 6, r.luma_point);
  for (int k = 0; k < 8; ++k) {
    r.pbf_sigma_inv[k] = inverse_sigma(6 + k);
    r.mbf_sigma_inv[k] = inverse_sigma(8 + k);
    r.hbf_sigma_inv[k] = inverse_sigma(5 + k);
    r.mf_clip_pos[k] = 24;
    r.mf_clip_neg[k] = -4;
    r.hf_clip[k] = 32;
  }
  r.pbf_ratio = 64;
  r.hbf_ratio = 128;
  r.local_sharp_strength = 40;
  const int32_t pre[3] = {32, 16, 8}, bf3[3] = {24, 16, 10}, mf[6] = {12, 7, 6, 5, 4, 3}, hf[6] = {16, 13, 8, 3, 2, 0},
                mbf[12] = {0, 7, 9, 11, 15, 19, 21, 22, 23, 26, 26, 28};
  std::copy(pre, pre + 3, r.prefilter_kernel);
  std::copy(bf3, bf3 + 3, r.pbf_kernel);
  std::copy(bf3, bf3 + 3, r.hbf_kernel);
  std::copy(mf, mf + 6, r.mf_kernel);
  std::copy(hf, hf + 6, r.hf_kernel);
  std::copy(mbf, mbf + 12, r.mbf_kernel);
  // The shift must match the 256 in inverse_sigma: a sigma of 8 gives 1024, and a difference of 8
  // then yields 8 x 1024 >> 8 = 32.
  r.pbf_shift = r.mbf_shift = r.hbf_shift = 8;
  return r;
}

SharpenV2Regs v2_regs() {
  SharpenV2Regs r{};
  const int32_t points[6] = {32, 64, 96, 128, 160, 192};
  std::copy(points, points + 6, r.luma_point);
  for (int k = 0; k < 8; ++k) {
    r.pbf_sigma_inv[k] = inverse_sigma(6 + k);
    r.hbf_sigma_inv[k] = inverse_sigma(5 + k);
    r.hf_clip[k] = 32;
  }
  r.pbf_ratio = 64;
  r.lratio = 200, r.hratio = 320;
  r.sharp_ratio = 6;
  r.hbf_ratio = 128;
  r.local_sharp_strength = 40;
  const int32_t pre[3] = {32, 16, 8}, bf3[3] = {24, 16, 10}, hf[6] = {12, 7, 6, 5, 4, 3},
                hbf[9] = {56, 52, 35, 55, 52, 39, 39, 35, 22};
  std::copy(pre, pre + 3, r.prefilter_kernel);
  std::copy(bf3, bf3 + 3, r.pbf_kernel);
  std::copy(hf, hf + 6, r.hf_kernel);
  std::copy(hbf, hbf + 9, r.hbf_kernel);
  r.pbf_shift = r.hbf_shift = 8;
  return r;
}

SharpenV3Regs v3_regs() {
  SharpenV3Regs r{};
  // V3 works on 10-bit luma, so these breakpoints are four times those of V1 and V2.
  const int32_t points[6] = {128, 256, 384, 512, 640, 768};
  std::copy(points, points + 6, r.luma_point);
  for (int k = 0; k < 8; ++k) {
    r.pbf_sigma_inv[k] = inverse_sigma(20 + 2 * k);
    r.bf_sigma_inv[k] = inverse_sigma(30 + k);
    r.hf_clip[k] = 40;
    // V3 holds a strength for each luma breakpoint, where V1 and V2 have a single value, so tests
    // that change it have to loop.
    r.local_sharp_strength[k] = 6;
  }
  r.pbf_ratio = 64;
  r.gaus_ratio = 64;
  r.sharp_ratio = 6;
  r.bf_ratio = 64;
  const int32_t bf3[3] = {24, 16, 10};
  std::copy(bf3, bf3 + 3, r.pbf_kernel);
  std::copy(bf3, bf3 + 3, r.split_kernel);
  std::copy(bf3, bf3 + 3, r.bf_kernel);
  r.pbf_shift = r.bf_shift = 8;
  return r;
}

// A textured luma plane: a ramp, a bright square and noise, at `bits`.
std::vector<uint16_t> textured(int w, int h, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  const int top = (1 << bits) - 1;
  std::vector<uint16_t> y(static_cast<size_t>(w) * h);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // The ramp runs from 0.2 up to nearly 0.7 of full scale and the square adds 0.25. With noise
      // of at most 4/255 either way the samples stay clear of black and white, so clipping does
      // not hide filter differences.
      double v = 0.2 + 0.5 * j / w + ((i > h / 3 && i < 2 * h / 3 && j > w / 3 && j < 2 * w / 3) ? 0.25 : 0.0);
      v = v * top + static_cast<int>(rng() % 9) * (top / 255.0) - 4 * (top / 255.0);
      y[static_cast<size_t>(i) * w + j] = static_cast<uint16_t>(std::clamp(v, 0.0, static_cast<double>(top)));
    }
  }
  return y;
}

// Selects the version function in run() and labels the rows of the dispatcher test.
enum class Version { V1, V2, V3 };

std::vector<uint16_t> run(Version v, const VxsharpenRegs& regs, const std::vector<uint16_t>& luma, int w, int h,
                          int bits, int yuvBits = 8) {
  // The fill value makes a sample that a version leaves unwritten stand out in the comparisons.
  std::vector<uint16_t> out(luma.size(), 0xBEEF);
  SharpenFrame f{luma.data(), out.data(), w, h, bits, yuvBits};
  switch (v) {
    // EXPECT is needed here because the ASSERT macros return without a value and so cannot be used
    // in a function that returns a vector.
    case Version::V1: EXPECT_TRUE(sharpen_v1(regs.v1, f)); break;
    case Version::V2: EXPECT_TRUE(sharpen_v2(regs.v2, f)); break;
    case Version::V3: sharpen_v3(regs.v3, f); break;
  }
  return out;
}

VxsharpenRegs all_regs() {
  VxsharpenRegs r{};
  r.v1 = v1_regs();
  r.v2 = v2_regs();
  r.v3 = v3_regs();
  return r;
}

// Models the trip to the working depth and back when no detail is added. From 12 to 8 bits, 4095
// becomes 4103 >> 4 = 256, is capped at 255 and returns as 4080. Going from 8 to 10 bits just
// shifts up and down again, and equal depths change nothing.
std::vector<uint16_t> rounded_to(const std::vector<uint16_t>& luma, int bits, int workBits) {
  std::vector<uint16_t> out(luma.size());
  const int s = bits - workBits;
  const int top = (1 << workBits) - 1;
  for (size_t i = 0; i < luma.size(); ++i) {
    const int v = s > 0 ? (luma[i] + (1 << (s - 1))) >> s : luma[i] << -s;
    const int c = std::min(v, top);
    out[i] = static_cast<uint16_t>(s > 0 ? c << s : c >> -s);
  }
  return out;
}

// Switching off the bands and the base filter leaves only the depth conversion, so any other
// arithmetic that touches the luma would show here.
TEST(SharpenVersions, ZeroRatiosGiveTheWorkingLumaScaledBack) {
  const int w = 24, h = 18;
  for (int bits : {8, 10, 12}) {
    SCOPED_TRACE(bits);
    const std::vector<uint16_t> luma = textured(w, h, bits, 7);
    VxsharpenRegs r = all_regs();
    r.v1.yin_flt_en = 0;
    r.v1.mf_sharp_ratio = r.v1.hf_sharp_ratio = 0;
    r.v2.sharp_ratio = 0;
    r.v3.sharp_ratio = 0;
    r.v3.pbf_ratio = 0;
    const std::vector<uint16_t> y8 = rounded_to(luma, bits, 8);
    EXPECT_EQ(run(Version::V1, r, luma, w, h, bits), y8);
    EXPECT_EQ(run(Version::V2, r, luma, w, h, bits), y8);
    EXPECT_EQ(run(Version::V3, r, luma, w, h, bits), rounded_to(luma, bits, 10));
    if (bits == 10) EXPECT_EQ(run(Version::V3, r, luma, w, h, bits), luma) << "10-bit frames come back exactly";
    // V2's pre-filter only feeds the band that is off.
    r.v2.pbf_ratio = 128;
    EXPECT_EQ(run(Version::V2, r, luma, w, h, bits), y8);
  }
}

TEST(SharpenVersions, TwelveBitRoundingAndTopSample) {
  const int w = 12, h = 6;
  std::vector<uint16_t> luma = textured(w, h, 12, 8);
  luma[0] = 4095;  // Y8 = 256, written back as 255 << 4
  luma[1] = 4087;  // (4087 + 8) >> 4 = 255
  luma[2] = 8;     // rounds up to 1
  luma[3] = 7;     // rounds down to 0
  VxsharpenRegs r = all_regs();
  r.v1.yin_flt_en = 0;
  r.v1.mf_sharp_ratio = r.v1.hf_sharp_ratio = 0;
  const std::vector<uint16_t> out = run(Version::V1, r, luma, w, h, 12);
  EXPECT_EQ(out[0], 4080);
  EXPECT_EQ(out[1], 4080);
  EXPECT_EQ(out[2], 16);
  EXPECT_EQ(out[3], 0);
  // With all filters active the output must still be a working-depth value shifted up, so the low
  // four bits are 0 for V1 and the low two bits for V3.
  for (uint16_t v : run(Version::V1, all_regs(), luma, w, h, 12)) ASSERT_EQ(v % 16, 0);
  for (uint16_t v : run(Version::V3, all_regs(), luma, w, h, 12)) ASSERT_EQ(v % 4, 0);
}

TEST(SharpenVersions, FlatFramesStayFlatUpToTheBorder) {
  const int w = 20, h = 14;
  for (int bits : {8, 10}) {
    // 560 is a multiple of 4 and so survives the rounding to 8 bits: (560 + 2) >> 2 = 140, and 140
    // << 2 = 560. A level such as 561 would come back as 560 from V1 and V2.
    const std::vector<uint16_t> flat(w * h, static_cast<uint16_t>(bits == 8 ? 140 : 560));
    for (Version v : {Version::V1, Version::V2, Version::V3}) {
      SCOPED_TRACE(static_cast<int>(v));
      EXPECT_EQ(run(v, all_regs(), flat, w, h, bits), flat);
    }
  }
}

TEST(SharpenVersions, SharpeningRaisesTheContrastOfAnEdge) {
  const int w = 24, h = 8;
  std::vector<uint16_t> luma(w * h);
  for (int i = 0; i < h; ++i) {
    // The edge lies between columns 11 and 12, the two columns checked below; column 1 is far out
    // on the dark side.
    for (int j = 0; j < w; ++j) luma[i * w + j] = j < w / 2 ? 80 : 160;
  }
  for (Version v : {Version::V1, Version::V2, Version::V3}) {
    SCOPED_TRACE(static_cast<int>(v));
    VxsharpenRegs r = all_regs();
    r.v1.local_sharp_strength = r.v2.local_sharp_strength = 400;
    for (int32_t& l : r.v3.local_sharp_strength) l = 60;
    const std::vector<uint16_t> out = run(v, r, luma, w, h, 8);
    EXPECT_LT(out[4 * w + w / 2 - 1], 80) << "dark side darker";
    EXPECT_GT(out[4 * w + w / 2], 160) << "bright side brighter";
    EXPECT_EQ(out[4 * w + 1], 80) << "far from the edge nothing changes";
  }
}

TEST(SharpenVersions, BlendRatioEnds) {
  const int w = 20, h = 12;
  const std::vector<uint16_t> luma = textured(w, h, 8, 9);
  VxsharpenRegs r = all_regs();
  // Base only (no bands): pbf_ratio 0 is Y8, 128 the pre-filtered luma.
  r.v1.mf_sharp_ratio = r.v1.hf_sharp_ratio = 0;
  r.v1.pbf_ratio = 0;
  EXPECT_EQ(run(Version::V1, r, luma, w, h, 8), luma);
  r.v1.pbf_ratio = 128;
  // Not numbered
  const std::vector<uint16_t> prefiltered = run(Version::V1, r, luma, w, h, 8);
  {
    int16_t range[11];
    sharp_range_table(range);
    // Rebuilds the pre-filtered luma from the individual kernels, as a reference independent of
    // sharpen_v1. The padding of 1 matches the 3x3 filter.
    TestPlane y(w, h, 1), sigma(w, h, 1), b(w, h, 1);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) *y.at(i, j) = static_cast<int16_t>(luma[i * w + j]);
    }
    // Must come before map.fill, which derives the sigma plane from the padded luma.
    y.replicate();
    // The register breakpoints with both ends added. The upper end is 256, not 255, because
    // rounding from deeper frames can produce 256.
    int16_t points[8] = {0, 32, 64, 96, 128, 160, 192, 256};
    SharpLumaMap map(points, r.v1.pbf_sigma_inv, 256);
    map.fill(y.data.data(), y.stride(), sigma.data.data(), sigma.stride(), h + 2, w + 2);
    sharp_bilateral(args_for(y, y, b, sigma, kPbf, 1, kOnes, range, 8));
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) ASSERT_EQ(prefiltered[i * w + j], std::clamp<int>(*b.at(i, j), 0, 255)) << i << "," << j;
    }
  }
  // hbf_ratio 0 ignores the smoothed band (and so its sigmas); 256 uses only it.
  VxsharpenRegs s = all_regs();
  s.v1.mf_sharp_ratio = 0;
  s.v1.local_sharp_strength = 400;
  s.v1.hbf_ratio = 0;
  // The two sets differ only in the smoothing sigmas. An inverse sigma of 1 at shift 8 leaves u at
  // 0 for guide differences below 256, which makes the smoothing as wide as it can get.
  VxsharpenRegs s2 = s;
  for (int32_t& v : s2.v1.hbf_sigma_inv) v = 1;
  EXPECT_EQ(run(Version::V1, s, luma, w, h, 8), run(Version::V1, s2, luma, w, h, 8));
  s.v1.hbf_ratio = s2.v1.hbf_ratio = 256;
  // The counterpart of the equality above: it shows that the sigmas do matter once the smoothed
  // band is used.
  EXPECT_NE(run(Version::V1, s, luma, w, h, 8), run(Version::V1, s2, luma, w, h, 8));
}

// Strength 0 must remove the high band even though its ratio stays at 6. The base filters are off,
// so the luma has to come back unchanged.
TEST(SharpenVersions, LocalStrengthZeroDropsTheHighBandOnly) {
  const int w = 20, h = 12;
  const std::vector<uint16_t> luma = textured(w, h, 8, 10);
  VxsharpenRegs r = all_regs();
  r.v1.local_sharp_strength = r.v2.local_sharp_strength = 0;
  for (int32_t& l : r.v3.local_sharp_strength) l = 0;
  r.v1.yin_flt_en = 0;
  r.v1.mf_sharp_ratio = 0;
  EXPECT_EQ(run(Version::V1, r, luma, w, h, 8), luma);
  EXPECT_EQ(run(Version::V2, r, luma, w, h, 8), luma);
  r.v3.pbf_ratio = 0;
  EXPECT_EQ(run(Version::V3, r, luma, w, h, 8), luma);
  // The mid band does not depend on local_sharp_strength, so turning its ratio back on changes the
  // picture while the strength is still 0.
  r.v1.mf_sharp_ratio = 4;
  EXPECT_NE(run(Version::V1, r, luma, w, h, 8), luma) << "the mid band still applies";
}

TEST(SharpenVersions, DetailMagnitudeIsCappedAtFullScale) {
  const int w = 20, h = 12;
  const std::vector<uint16_t> luma = textured(w, h, 8, 11);
  VxsharpenRegs a = all_regs(), b = all_regs(), c = all_regs();
  // |Hm| >= 1 wherever it is not 0: 32640 already reaches the cap.
  a.v1.local_sharp_strength = 32640;
  b.v1.local_sharp_strength = 1000000;
  c.v1.local_sharp_strength = 20;
  EXPECT_EQ(run(Version::V1, a, luma, w, h, 8), run(Version::V1, b, luma, w, h, 8));
  // Strength 20 stays below the cap and gives another picture, so the equality above is not simply
  // the result of the strength being ignored.
  EXPECT_NE(run(Version::V1, a, luma, w, h, 8), run(Version::V1, c, luma, w, h, 8));
  a.v2.local_sharp_strength = 32640;
  b.v2.local_sharp_strength = 1000000;
  EXPECT_EQ(run(Version::V2, a, luma, w, h, 8), run(Version::V2, b, luma, w, h, 8));
}

// The guide differs by 180 and the inverse sigma is 819, so u is about 575, far beyond the 80 at
// which weights reach 0. Only the centre is left, and its weight of 56 cancels in the division. A
// window with centre weight 0 would write 0 here.
TEST(SharpenVersions, IsolatedPixelKeepsItsOwnWeightInTheNineByNineFilter) {
  int16_t range[11];
  sharp_range_table(range);
  int16_t kernel[81], mask[81];
  const int32_t hbf[9] = {56, 52, 35, 55, 52, 39, 39, 35, 22};
  sharpen_v2_hbf_kernel(hbf, kernel, mask);
  TestPlane values(1, 1, 4), guide(1, 1, 4, 200), out(1, 1, 4), sigma(1, 1, 4, static_cast<int16_t>(inverse_sigma(10)));
  std::mt19937 rng(4);
  for (auto& v : values.data) v = static_cast<int16_t>(static_cast<int>(rng() % 400) - 200);
  *guide.at(0, 0) = 20;
  *values.at(0, 0) = -137;
  SharpBilateralArgs a = args_for(values, guide, out, sigma, kernel, 4, mask, range, 8);
  sharp_bilateral(a);
  EXPECT_EQ(*out.at(0, 0), -137);
}

TEST(SharpenVersions, AveragedWeightTopsOutAt1017) {
  // 10-bit checkerboard 400/600: D = +-3200 inside, |D| x L saturates every
  // weight at 1024, so A = floor(113 x 9216 / 1024) = 1017, not 1024.
  const int w = 10, h = 10;
  std::vector<uint16_t> luma(w * h);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) luma[i * w + j] = (i + j) % 2 ? 600 : 400;
  }
  VxsharpenRegs r = all_regs();
  // Turns off the base filter and the smoothed band and raises the clip, so that the averaged
  // weight is the one thing that limits the detail.
  r.v3.pbf_ratio = 0;
  r.v3.bf_ratio = 0;
  r.v3.sharp_ratio = 4;
  for (int k = 0; k < 8; ++k) r.v3.hf_clip[k] = 1000, r.v3.local_sharp_strength[k] = 100;
  const std::vector<uint16_t> out = run(Version::V3, r, luma, w, h, 10);
  // Two rows and columns are skipped on each side, since replicated borders break the checkerboard
  // pattern for the pixels next to them.
  for (int i = 2; i < h - 2; ++i) {
    for (int j = 2; j < w - 2; ++j) {
      // 600: (76800 + floor(1017 x 12800 / 1024)) / 128 = 699.3; 400: 300.7.
      ASSERT_EQ(out[i * w + j], luma[i * w + j] == 600 ? 699 : 300) << i << "," << j;
    }
  }
}

TEST(SharpenVersions, EightBitFramesInVersionThree) {
  const int w = 16, h = 10;
  const std::vector<uint16_t> luma = textured(w, h, 8, 12);
  VxsharpenRegs r = all_regs();
  r.v3.sharp_ratio = 0;
  r.v3.pbf_ratio = 0;
  EXPECT_EQ(run(Version::V3, r, luma, w, h, 8), luma) << "Y10 = 4 Y, the result >> 2";
  // With sharpening the low bits are truncated, not rounded: never above 255.
  for (uint16_t v : run(Version::V3, all_regs(), luma, w, h, 8)) ASSERT_LE(v, 255);
}

// Both versions refuse the frame before writing, so the output keeps its fill value of 9 and the
// caller has to deal with the false result.
TEST(SharpenVersions, DepthBelowEightBitsIsRefusedByV1AndV2) {
  const std::vector<uint16_t> luma(16, 3);
  std::vector<uint16_t> out(16, 9);
  SharpenFrame f{luma.data(), out.data(), 4, 4, 7, 8};
  EXPECT_FALSE(sharpen_v1(v1_regs(), f));
  EXPECT_FALSE(sharpen_v2(v2_regs(), f));
  EXPECT_EQ(out, std::vector<uint16_t>(16, 9));
  // The working depth is the smaller of the frame depth and 8. Taken as unsigned, -1 is a huge
  // number, so 8 wins.
  EXPECT_EQ(sharpen_depth(10), 8);
  EXPECT_EQ(sharpen_depth(6), 6);
  EXPECT_EQ(sharpen_depth(-1), 8) << "compared as unsigned";
}

// ---------------------------------------------------------------------------
// Through the dispatcher

class SharpenDispatch : public ::testing::Test {
 protected:
  // Each test gets its own simulator, since the fixture object is created anew for every test.
  Simulator sim{1};

  // Redirects the engine to its images A and B, and loads the same register set that run() is
  // given, so that dispatcher output can be compared with direct calls. The previous pointers are
  // kept for TearDown.
  void SetUp() override {
    register_nr_modules(sim.modules());
    IspEngine& e = sim.engine();
    savedIn_ = e.input, savedOut_ = e.output;
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.regs.vxsharpen = all_regs();
  }
  void TearDown() override {
    sim.engine().input = savedIn_;
    sim.engine().output = savedOut_;
  }
  // A 4:2:2 frame: luma, then chroma tagged by position.
  void prepare(const char* version, const std::vector<uint16_t>& luma, int w, int h, int bits) {
    IspImage& in = *sim.engine().input;
    in.common.width = w;
    in.common.height = h;
    in.common.bitDepth = bits;
    in.common.outBits = bits;
    in.common.outFormatWord = kYuv422SpWord;
    std::snprintf(in.common.vxsharpenVersion, sizeof in.common.vxsharpenVersion, "%s", version);
    in.formatCode = bits > 8 ? 6 : 5;
    // The image refers to the engine's registers instead of holding a copy, so register changes
    // made after prepare() still apply.
    in.regs = &sim.engine().regs;
    // The factor 2 is the size of a uint16_t sample. Luma must hold w x h samples, because the
    // chroma below starts straight after it.
    std::memcpy(in.slotData[0], luma.data(), luma.size() * 2);
    // In 4:2:2 the two chroma components together take as many samples as the luma. The values 7
    // to 206 depend on the position, so shifted or missing chroma is noticed.
    for (size_t i = 0; i < luma.size(); ++i) in.slotData[0][luma.size() + i] = static_cast<uint16_t>(7 + i % 200);
  }
  // Copies the first n samples of slot 0. A caller that passes more than w x h also gets the
  // chroma that follows.
  std::vector<uint16_t> out_luma(size_t n) const {
    const IspImage& out = *sim.engine().output;
    return std::vector<uint16_t>(out.slotData[0], out.slotData[0] + n);
  }
  IspImage* savedIn_ = nullptr;
  IspImage* savedOut_ = nullptr;
};

TEST_F(SharpenDispatch, RunsTheVersionOfTheHeaderAndKeepsChroma) {
  const int w = 20, h = 12;
  const std::vector<uint16_t> luma = textured(w, h, 10, 13);
  const struct {
    const char* text;
    Version v;
  } rows[] = {{"V1", Version::V1}, {"V2", Version::V2}, {"V3", Version::V3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    prepare(r.text, luma, w, h, 10);
    ConsoleCapture console;
    ASSERT_EQ(dispatch_module(sim, "VXSHARPEN", ""), 0);
    EXPECT_EQ(console.text(), "");
    // The direct call uses the same registers and gets 10 for both depths, matching the bitDepth
    // and outBits set by prepare().
    EXPECT_EQ(out_luma(w * h), run(r.v, all_regs(), luma, w, h, 10, 10));
    const IspImage& out = *sim.engine().output;
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(out.slotData[0][w * h + i], 7 + i % 200) << "chroma kept";
    EXPECT_EQ(out.common.bitDepth, 10);
  }
}

// Faulty headers and depths are reported on the console while the dispatcher still returns 0. The
// version text must match exactly, and "V1 " with a trailing blank is refused.
TEST_F(SharpenDispatch, UnknownVersionAndShallowFramesPassThrough) {
  const int w = 8, h = 4;
  const struct {
    const char* version;
    int bits;
    const char* line;
  } rows[] = {
      {"V4", 8, "TR_ERROR: VXSHARPEN version \"V4\" is not V1, V2 or V3, frame passed through\n"},
      {"", 8, "TR_ERROR: VXSHARPEN version \"\" is not V1, V2 or V3, frame passed through\n"},
      {"V1 ", 8, "TR_ERROR: VXSHARPEN version \"V1 \" is not V1, V2 or V3, frame passed through\n"},
      {"V1", 7, "TR_ERROR: vx_sharpen input bit must > VX_SHARPEN2_BIT(8)\n"},
      {"V2", 6, "TR_ERROR: vx_sharpen input bit must > VX_SHARPEN2_BIT(8)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    const std::vector<uint16_t> luma = textured(w, h, r.bits, 14);
    prepare(r.version, luma, w, h, r.bits);
    // Marks 4 x w x h samples, one plane more than the copy may touch, so the sample just after
    // the copied range can be checked.
    std::fill(sim.engine().output->slotData[0], sim.engine().output->slotData[0] + 4 * w * h, 0x7777);
    ConsoleCapture console;
    ASSERT_EQ(dispatch_module(sim, "VXSHARPEN", ""), 0);
    EXPECT_EQ(console.text(), r.line);
    const IspImage& in = *sim.engine().input;
    EXPECT_EQ(out_luma(3 * w * h), std::vector<uint16_t>(in.slotData[0], in.slotData[0] + 3 * w * h));
    EXPECT_EQ(sim.engine().output->slotData[0][3 * w * h], 0x7777) << "3 W H samples copied";
  }
  // V3 has no depth test: a 7-bit frame is scaled up and back.
  const std::vector<uint16_t> luma = textured(w, h, 7, 15);
  prepare("V3", luma, w, h, 7);
  ConsoleCapture console;
  ASSERT_EQ(dispatch_module(sim, "VXSHARPEN", ""), 0);
  EXPECT_EQ(console.text(), "");
}

TEST_F(SharpenDispatch, LargeFrameCopiesAtMostOneSlot) {
  // Copying all 3 x w x h samples would run 40,960 samples past the limit that the comment here
  // gives.
  const int w = 3840, h = 1824;  // 3 W H = 21,012,480 > 20,971,520
  ASSERT_GT(size_t{3} * w * h, kMinSlotSamples);
  prepare("V2", std::vector<uint16_t>(static_cast<size_t>(w) * h, 90), w, h, 8);
  IspImage& out = *sim.engine().output;
  // Marks the start of the next slot, where an uncapped copy would be expected to spill over.
  std::fill(out.slotData[1], out.slotData[1] + 4096, 0x5A5A);
  ASSERT_EQ(dispatch_module(sim, "VXSHARPEN", ""), 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(out.slotData[1][i], 0x5A5A) << i;
  // Flat luma of 90 comes through V2 unchanged, so the first and last luma samples show that the
  // whole plane was processed.
  EXPECT_EQ(out.slotData[0][0], 90);
  EXPECT_EQ(out.slotData[0][size_t{w} * h - 1], 90);
  EXPECT_EQ(out.slotData[0][kMinSlotSamples - 1], sim.engine().input->slotData[0][kMinSlotSamples - 1]);
}

}  // namespace
