// Y_NR shared kernels: lifting, wavelet levels, synthesis clamps, the seam of
// the coarsest level, the noise-curve and gain lookups.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ynr_test_support.h"

using namespace pipesim;
using namespace ynr_test;

namespace {

// Forward output goes straight into the inverse, and the result must equal the input bit for bit.
// The lengths are even, as the output splits into two equal halves, and start at 2, where there is
// a single sample in each half.
TEST(YnrLifting, ForwardThenInverseIsExact) {
  Lcg rng(7);
  for (int n : {2, 4, 6, 8, 12, 24, 48, 96, 196}) {
    SCOPED_TRACE(n);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<int32_t> in(n), mid(n), back(n);
      for (int32_t& v : in) v = rng.range(-4096, 4095);
      ynr_lift_forward(in.data(), n, mid.data());
      ynr_lift_inverse(mid.data(), n, back.data());
      ASSERT_EQ(back, in);
    }
  }
}

// The first half of the output holds the approximation and the second half the detail. A constant
// row is predicted perfectly, so the detail is 0 and adds no correction to the approximation,
// which stays at 300.
TEST(YnrLifting, FlatRowHasNoDetail) {
  const std::vector<int32_t> in(12, 300);
  std::vector<int32_t> out(12);
  ynr_lift_forward(in.data(), 12, out.data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 300) << i;
  for (int i = 6; i < 12; ++i) EXPECT_EQ(out[i], 0) << i;
}

// Work arrays for one band size, built anew for each W x H. The vectors start at zero, and
// SynthesisClampsToTheSampleRange relies on that for its detail bands. The column buffers hold
// four entries more than H.
struct WaveletBuffers {
  std::vector<int32_t> in, coef, back, colBuf, colOut, rowBuf;
  WaveletBuffers(int W, int H)
      : in(W * H), coef(W * H), back(W * H), colBuf(H + 4), colOut(H + 4), rowBuf(W) {}
};

// Flat input survives the rounding because the row filter weights 6 + 2 + 2 - 1 - 1 add up to 8:
// for 700 the low pass gives (5600 + 4) >> 3 = 700. The values stay within -2048..2047, since the
// inverse clamps anything beyond.
TEST(YnrWavelet, RoundTripOfFlatArraysIsExact) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  for (auto [W, H] : {std::pair{12, 24}, {24, 48}, {48, 96}, {96, 192}}) {
    for (int value : {0, 1, 700, 2047, -1500}) {
      SCOPED_TRACE(testing::Message() << W << "x" << H << " value " << value);
      WaveletBuffers b(W, H);
      std::fill(b.in.begin(), b.in.end(), value);
      ynr_wavelet_forward(m.get(), b.in.data(), W, H, b.coef.data(), b.colBuf.data(), b.colOut.data());
      // Only the approximation quarter carries the value.
      for (int r = 0; r < H; ++r) {
        // The coefficients share one W x H array: approximation at the top left, with detail in
        // the right half of the columns and the lower half of the rows. A non-zero value elsewhere
        // would mean that a filter leaks a constant into the detail.
        for (int c = 0; c < W; ++c) ASSERT_EQ(b.coef[r * W + c], (r < H / 2 && c < W / 2) ? value : 0);
      }
      ynr_wavelet_inverse(m.get(), b.coef.data(), W, H, b.back.data(), b.colBuf.data(), b.colOut.data(),
                          b.rowBuf.data());
      ASSERT_EQ(b.back, b.in);
    }
  }
}

// A ramp along rows or columns: the vertical lifting is exact, the row pass is
// the rounded 5-tap form, which leaves at most one code at the last columns.
TEST(YnrWavelet, RoundTripOfRampsStaysWithinOneCode) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  const int W = 24, H = 48;
  for (int slope : {1, 2, 3, 7}) {
    for (bool alongRows : {true, false}) {
      SCOPED_TRACE(testing::Message() << "slope " << slope << (alongRows ? " along rows" : " along columns"));
      WaveletBuffers b(W, H);
      for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) b.in[r * W + c] = 100 + slope * (alongRows ? c : r);
      }
      ynr_wavelet_forward(m.get(), b.in.data(), W, H, b.coef.data(), b.colBuf.data(), b.colOut.data());
      ynr_wavelet_inverse(m.get(), b.coef.data(), W, H, b.back.data(), b.colBuf.data(), b.colOut.data(),
                          b.rowBuf.data());
      int worst = 0;
      for (int i = 0; i < W * H; ++i) worst = std::max(worst, std::abs(b.back[i] - b.in[i]));
      // With the ramp along columns each row is constant, so the row pass loses nothing and the
      // exact column lifting returns the input.
      if (!alongRows) {
        EXPECT_EQ(worst, 0);
      } else {
        // The error comes from mirroring at the right end. With slope 7, column 22 holds 254; its
        // mirrored tap lifts the approximation to 2050 >> 3 = 256, and the last detail of 7 takes
        // off only 7 >> 2 = 1, so 255 comes back, one code high.
        EXPECT_LE(worst, slope);
        // Away from the right edge the interior samples come back exactly.
        for (int r = 0; r < H; ++r) {
          for (int c = 0; c < W - 4; ++c) ASSERT_EQ(b.back[r * W + c], b.in[r * W + c]) << r << "," << c;
        }
      }
    }
  }
}

// Two clamps act in turn: rows to -4096..4095, then columns to -2048..2047. So 6000 becomes 4095
// and then 2047, and -5000 becomes -4096 and then -2048. The rows 2047 and -2048 check that the
// limits themselves pass unchanged.
TEST(YnrWavelet, SynthesisClampsToTheSampleRange) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  const int W = 12, H = 24;
  const struct {
    int ll;
    int expected;
  } rows[] = {{2047, 2047}, {3000, 2047}, {6000, 2047}, {-2048, -2048}, {-5000, -2048}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ll);
    WaveletBuffers b(W, H);
    for (int r = 0; r < H / 2; ++r) {
      // Only the approximation quarter is filled. The detail stays at zero, so the synthesis would
      // return row.ll everywhere if it did not clamp.
      for (int c = 0; c < W / 2; ++c) b.coef[r * W + c] = row.ll;
    }
    ynr_wavelet_inverse(m.get(), b.coef.data(), W, H, b.back.data(), b.colBuf.data(), b.colOut.data(),
                        b.rowBuf.data());
    for (int32_t v : b.back) ASSERT_EQ(v, row.expected);
  }
}

// Both levels against the row filters written out with their mirrored ends and
// the one-dimensional lifting of every column, at widths from the smallest to
// past the widest rows any stage uses.
TEST(YnrWavelet, LevelsFollowTheMirroredRowFiltersAtEveryWidth) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  const int H = 6;
  Lcg rng(12);
  for (int W : {4, 6, 8, 10, 12, 24, 48, 96, 256, 258}) {
    SCOPED_TRACE(W);
    const int half = W / 2;
    // Reflects about the end sample without repeating it: -1 reads 1, and W reads W - 2. One
    // reflection is enough, because the filters reach at most two samples outside and the smallest
    // width is 4.
    auto mirror = [&](int i) { return i < 0 ? -i : (i >= W ? 2 * W - 2 - i : i); };
    auto lift_columns = [&](std::vector<int32_t>& a, bool inverse) {
      std::vector<int32_t> col(H), res(H);
      for (int c = 0; c < W; ++c) {
        for (int r = 0; r < H; ++r) col[r] = a[r * W + c];
        if (inverse) {
          ynr_lift_inverse(col.data(), H, res.data());
        } else {
          ynr_lift_forward(col.data(), H, res.data());
        }
        // Only the inverse clamps after the columns. The forward level keeps its full range, so
        // clamping there would make the reference differ for large detail values.
        for (int r = 0; r < H; ++r) a[r * W + c] = inverse ? std::clamp(res[r], -2048, 2047) : res[r];
      }
    };
    WaveletBuffers b(W, H);
    // The range goes past -2048..2047 on purpose, so that the inverse reference meets its clamps
    // and not just the filters.
    for (int32_t& v : b.in) v = rng.range(-3000, 3000);
    std::vector<int32_t> forward(W * H), inverse(W * H);
    for (int r = 0; r < H; ++r) {
      const int32_t* x = &b.in[r * W];
      auto at = [&](int i) { return x[mirror(i)]; };
      for (int j = 0; j < half; ++j) {
        // Detail is the odd sample minus the floored mean of its even neighbours, stored in the
        // right half. At the last j, 2j + 2 equals W and mirrors back to 2j, so the prediction is
        // the last even sample alone.
        forward[r * W + half + j] = x[2 * j + 1] - ((at(2 * j) + at(2 * j + 2)) >> 1);
        const int k = 2 * j;
        forward[r * W + j] = (6 * at(k) + 2 * at(k - 1) + 2 * at(k + 1) - at(k - 2) - at(k + 2) + 4) >> 3;
      }
      // The synthesis rows read the interleaved coefficients of the input row.
      auto coef = [&](int k) {
        // Mirroring has to come before the split into halves, as it works on interleaved
        // positions: even ones are approximation, odd ones detail. For W = 12, position 12 mirrors
        // to 10 and reads x[5].
        k = mirror(k);
        return (k & 1) ? x[half + k / 2] : x[k / 2];
      };
      for (int j = 0; j < half; ++j) {
        // The first even sample has no detail on its left and uses detail 0 twice, which is what
        // mirroring position -1 to 1 gives.
        const int32_t even = x[j] - ((x[half + (j > 0 ? j - 1 : 0)] + x[half + j]) >> 2);
        const int k = 2 * j + 1;
        const int32_t odd = (6 * coef(k) + 4 * coef(k - 1) + 4 * coef(k + 1) - coef(k - 2) - coef(k + 2) + 4) >> 3;
        // The row results are clamped before the columns are lifted. Leaving this to the final
        // clamp would change the column sums for large inputs.
        inverse[r * W + 2 * j] = std::clamp(even, -4096, 4095);
        inverse[r * W + k] = std::clamp(odd, -4096, 4095);
      }
    }
    // Rows are filtered first and columns second, in both directions. The order matters for exact
    // equality because each pass rounds.
    lift_columns(forward, false);
    lift_columns(inverse, true);
    ynr_wavelet_forward(m.get(), b.in.data(), W, H, b.coef.data(), b.colBuf.data(), b.colOut.data());
    EXPECT_EQ(b.coef, forward);
    // b.in serves here as a coefficient array, whatever its values mean. The inverse reference was
    // computed from it before the forward call, so the comparison also needs that call to leave
    // its input unchanged.
    ynr_wavelet_inverse(m.get(), b.in.data(), W, H, b.back.data(), b.colBuf.data(), b.colOut.data(),
                        b.rowBuf.data());
    EXPECT_EQ(b.back, inverse);
  }
}

// The input has H + 4 = 196 rows, so each half of the full transform has 98. The first level keeps
// 96 of them, dropping one at the top and one at the bottom: output row 0 is full row 1, and
// output row 96 is full row 99.
TEST(YnrWavelet, FirstLevelDropsTheExtraRows) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  const int W = 96, H = 192;
  std::vector<int32_t> in(W * (H + 4)), scratch(W * (H + 4)), out(W * H), expected(W * (H + 4));
  std::vector<int32_t> colBuf(H + 4), colOut(H + 4);
  Lcg rng(3);
  for (int32_t& v : in) v = rng.range(0, 1023);
  ynr_wavelet_first_level(m.get(), in.data(), scratch.data(), out.data(), W, H, colBuf.data(), colOut.data());
  ynr_wavelet_forward(m.get(), in.data(), W, H + 4, expected.data(), colBuf.data(), colOut.data());
  for (int r = 0; r < H / 2; ++r) {
    for (int c = 0; c < W; ++c) {
      ASSERT_EQ(out[r * W + c], expected[(r + 1) * W + c]);
      ASSERT_EQ(out[(r + H / 2) * W + c], expected[(r + H / 2 + 3) * W + c]);
    }
  }
}

// Weights are in units of 1/128, matching the shift of 7, and are cut down rather than rounded:
// one sigma out, 128 * exp(-0.5) = 77.6 is stored as 77. The last two entries are 0, so the table
// ends without a step.
TEST(YnrRangeWeights, GaussianOfSigma128) {
  ModulePtr m = make_module(64, 64, 10, kWord422x10);
  ynr_range_weight_init(m.get());
  const int32_t expected[17] = {128, 127, 124, 119, 112, 96, 77, 58, 41, 27, 17, 10, 5, 2, 1, 0, 0};
  EXPECT_EQ(m->range.shift, 7);
  EXPECT_EQ(m->range.count, 17);
  EXPECT_EQ(m->range.x[16], 512);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(m->range.y[i], expected[i]) << i;
}

// The curve is 100 + 10k at points 64k. At 96 it gives 115, and a gain of 8 sixteenths makes 57.5,
// rounded to 58. Raising the curve to at least 1 comes before the gain, which is why gain 0 can
// still return 0.
TEST(YnrSigmaLookup, Cases) {
  int32_t X[17], Y[17], zero[17] = {};
  for (int k = 0; k < 17; ++k) {
    X[k] = 64 * k;
    Y[k] = 100 + 10 * k;
  }
  const struct {
    const char* name;
    int32_t v;
    const int32_t* curve;
    int32_t gain;
    int32_t expected;
  } rows[] = {
      {"on a break point", 128, Y, 16, 120},
      {"between points, rounded", 96, Y, 16, 115},
      {"at the last point uses X[16] - 1", 1024, Y, 16, 260},
      {"beyond the last point", 5000, Y, 16, 260},
      {"below the first point", -50, Y, 16, 100},
      {"a curve of 0 is raised to 1", 500, zero, 16, 1},
      {"gain 16 returns the curve", 64, Y, 16, 110},
      {"gain 32 doubles", 64, Y, 32, 220},
      {"gain 8 halves, rounded", 96, Y, 8, 58},
      {"gain 0 gives 0", 500, Y, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ynr_sigma_lookup(row.v, row.curve, X, row.gain), row.expected);
  }
  int32_t big[17];
  for (int32_t& v : big) v = 20000;
  // The result is capped after the gain: 20000 * 255 / 16 is about 318750 and comes back as 16383.
  EXPECT_EQ(ynr_sigma_lookup(10, big, X, 255), 16383);
}

// Each test gets a fresh module and fresh maps, so a map attached in one test cannot reach
// another. WithoutMapsTheGainIsOne depends on this.
class YnrGainLookup : public ::testing::Test {
 protected:
  ModulePtr m = make_module(256, 512, 10, kWord422x10);
  GainMaps maps;
};

TEST_F(YnrGainLookup, SwitchOffAlwaysReadsMapZero) {
  // The three maps hold 1.0, 2.0 and 3.0, so a result of 16, 32 or 48 tells which map was read.
  maps.attach(*m, 256, 512, 8, 1.0, 2.0, 3.0, 0);
  for (int level = 0; level < 4; ++level) {
    for (int mode : {1, 2}) EXPECT_EQ(ynr_gain_lookup(m.get(), 3, 5, 0, 0, level, mode), 16) << level << mode;
  }
  m->hdr.gain.mfnr_table_gains = 1;
  EXPECT_EQ(ynr_gain_lookup(m.get(), 3, 5, 0, 0, 0, 1), 32);
  EXPECT_EQ(ynr_gain_lookup(m.get(), 3, 5, 0, 0, 0, 2), 48);
  // With the switch on, the level counts as well as the mode: mode 1 reads the second map at level
  // 0 but the third at level 2.
  EXPECT_EQ(ynr_gain_lookup(m.get(), 3, 5, 0, 0, 2, 1), 48);
}

// The gain is cut down to whole sixteenths and limited to 0..255: 1.99 gives 31.84 and so 31,
// while 16.0 would give 256 and is held at 255. Uniform maps keep the position out of the result.
TEST_F(YnrGainLookup, MapValuesToSixteenths) {
  const struct {
    double value;
    int32_t expected;
  } rows[] = {{1.0, 16}, {0.5, 8}, {1.99, 31}, {15.9, 254}, {16.0, 255}, {40.0, 255}, {-0.5, 0}, {-3.0, 0}, {0.0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    maps.attach(*m, 256, 512, 8, row.value, row.value, row.value, 0);
    EXPECT_EQ(ynr_gain_lookup(m.get(), 4, 9, -32, 96, 1, 1), row.expected);
  }
}

// Level 3 steps 16 samples a band position: with 16 x 16 blocks or smaller the
// lookup takes the block holding the position.
TEST_F(YnrGainLookup, LevelThreeTakesTheNearestBlock) {
  for (int block : {16, 8}) {
    SCOPED_TRACE(block);
    maps.attach(*m, 256, 512, block, 1.0, 1.0, 1.0, 0);
    const int nbx = 256 / block;
    // Neighbouring blocks differ by exactly one sixteenth, so a lookup one block off changes the
    // result. With blocks of 16 the index is 13 * 16 + 3 = 211, and 211 % 64 = 19 gives 16 + 19 =
    // 35.
    for (size_t i = 0; i < maps.maps[0].size(); ++i) maps.maps[0][i] = 1.0 + 0.0625 * static_cast<double>(i % 64);
    // (x, y) = (5, 7) at origins (-32, 96): X = 48, Y = 112 + 96 = 208.
    const size_t at = static_cast<size_t>(208 / block) * nbx + 48 / block;
    const int32_t expected = static_cast<int32_t>(16.0 * maps.maps[0][at]);
    EXPECT_EQ(ynr_gain_lookup(m.get(), 5, 7, -32, 96, 3, 1), expected);
    // A negative column clamps to the first block column.
    const size_t left = static_cast<size_t>(208 / block) * nbx;
    EXPECT_EQ(ynr_gain_lookup(m.get(), 1, 7, -32, 96, 3, 1), static_cast<int32_t>(16.0 * maps.maps[0][left]));
  }
}

// The row is clamped into 2 bh .. 22 bh - 1 before the tile origin is added.
TEST_F(YnrGainLookup, RowIsClampedBeforeTheOrigin) {
  // A band position at level 0 steps 2 samples, so with blocks of 2 each y step is one block row.
  maps.attach(*m, 256, 512, 2, 1.0, 1.0, 1.0, 0);
  const int nbx = 128;
  // The map holds the block row in sixteenths, so the lookup returns the row number it used.
  for (size_t i = 0; i < maps.maps[0].size(); ++i) maps.maps[0][i] = static_cast<double>(i / nbx) / 16.0;
  const struct {
    int y, rowOrigin, blockRow;
  } rows[] = {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {10, 0, 10}, {21, 0, 21}, {22, 0, 21}, {90, 0, 21}, {0, 100, 52},
              {90, 100, 71}};
  // With bh = 2 the clamp range is 4..43. For y = 90 and origin 100, 180 is held at 43, and 143 /
  // 2 gives row 71. Clamping after adding the origin would instead give row 21 for any tile this
  // far down.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "y " << row.y << " origin " << row.rowOrigin);
    EXPECT_EQ(ynr_gain_lookup(m.get(), 10, row.y, 0, row.rowOrigin, 0, 1), row.blockRow);
  }
}

TEST_F(YnrGainLookup, BilinearBetweenBlockCentres) {
  maps.attach(*m, 256, 512, 8, 1.5, 1.5, 1.5, 0);
  // Uniform maps interpolate to themselves anywhere.
  for (int x : {0, 3, 17, 60}) EXPECT_EQ(ynr_gain_lookup(m.get(), x, 30, -32, 0, 0, 1), 24) << x;
  // A map rising by 1.0 a block column rises with the position.
  const int nbx = 32;
  for (size_t i = 0; i < maps.maps[0].size(); ++i) maps.maps[0][i] = 1.0 + static_cast<double>(i % nbx);
  int previous = 0;
  for (int x = 8; x < 60; ++x) {
    const int g = ynr_gain_lookup(m.get(), x, 30, 0, 0, 0, 1);
    EXPECT_GE(g, previous) << x;
    previous = g;
  }
  // X = 28, so X' = 24: block column 3 (value 4) with one eighth of column 4 (value 5).
  EXPECT_EQ(ynr_gain_lookup(m.get(), 14, 30, 0, 0, 0, 1), 66);
}

TEST_F(YnrGainLookup, WithoutMapsTheGainIsOne) {
  EXPECT_EQ(ynr_gain_lookup(m.get(), 3, 3, 0, 0, 0, 1), 16);
}

// The seam over a frame of 3 x 2 tiles: every tile's code is 100000 tr +
// 10000 tc + 100 row + column, so each copied margin shows where it came from.
class YnrSeam : public ::testing::Test {
 protected:
  ModulePtr m = make_module(96, 256, 10, kWord422x10);
  std::vector<int32_t> store;

  static std::vector<int32_t> tile(int tr, int tc) {
    // A tile is 12 columns by 24 rows, with the approximation in the upper half. The lower half
    // repeats the codes with 5000000 added, so a detail value copied into a margin would stand
    // out.
    std::vector<int32_t> a(12 * 24);
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < 12; ++c) a[r * 12 + c] = code(tr, tc, r % 12, c) + (r >= 12 ? 5000000 : 0);
    }
    return a;
  }
  static int32_t code(int tr, int tc, int r, int c) { return 100000 * tr + 10000 * tc + 100 * r + c; }

  void frame(int tileRows, int tileCols, std::vector<std::vector<int32_t>>& results) {
    // The store has four values per slot and three slots more than there are tile columns. The
    // filler -7 cannot be a tile code, as those are never negative, so untouched entries can be
    // recognised.
    store.assign(static_cast<size_t>(4) * (tileCols + 3), -7);
    m->seamRowStore = store.data();
    m->seamRowSlots = tileCols;
    // Tiles must run left to right and top to bottom: the margins of a tile come from its left
    // neighbour and from the row above, which have to be processed first. Results are stored in
    // the same order, at tr * tileCols + tc.
    for (int tr = 0; tr < tileRows; ++tr) {
      for (int tc = 0; tc < tileCols; ++tc) {
        m->tileRow = tr;
        m->tileCol = tc;
        m->tileLast = tc == tileCols - 1;
        std::vector<int32_t> a = tile(tr, tc);
        ynr_tile_seam(m.get(), a.data(), 12);
        results.push_back(a);
      }
    }
  }
};

TEST_F(YnrSeam, MarginsComeFromTheNeighbours) {
  std::vector<std::vector<int32_t>> out;
  frame(2, 3, out);
  for (int tr = 0; tr < 2; ++tr) {
    for (int tc = 0; tc < 3; ++tc) {
      SCOPED_TRACE(testing::Message() << "tile " << tr << "," << tc);
      const std::vector<int32_t>& a = out[tr * 3 + tc];
      for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 6; ++c) {
          int32_t expected = code(tr, tc, r, c);
          if (r < 2 && tr > 0) {
            // Top margin: the kept rows 8, 9 of the tile above (columns 2, 3).
            const int from = c < 2 ? tc - 1 : (c < 4 ? tc : tc + 1);
            // Where the frame has no such neighbour, the tile keeps its own code.
            if (from >= 0 && from < 3) expected = code(tr - 1, from, r + 8, 2 + c % 2);
          } else if (r >= 2 && c < 2 && tc > 0) {
            // Left margin: the kept columns of the tile to the left.
            expected = code(tr, tc - 1, r, c + 2);
          }
          ASSERT_EQ(a[r * 12 + c], expected) << "row " << r << " column " << c;
        }
      }
      // Detail bands are not touched.
      for (int r = 12; r < 24; ++r) ASSERT_EQ(a[r * 12], 5000000 + code(tr, tc, r - 12, 0));
    }
  }
}

TEST_F(YnrSeam, OneTileWideUsesSlotZeroOnly) {
  std::vector<std::vector<int32_t>> out;
  frame(3, 1, out);
  for (int tr = 1; tr < 3; ++tr) {
    const std::vector<int32_t>& a = out[tr];
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(a[r * 12 + 2], code(tr - 1, 0, r + 8, 2));
      EXPECT_EQ(a[r * 12 + 3], code(tr - 1, 0, r + 8, 3));
      // Its own left and right margins stay.
      EXPECT_EQ(a[r * 12 + 0], code(tr, 0, r, 0));
      EXPECT_EQ(a[r * 12 + 5], code(tr, 0, r, 5));
    }
  }
  // The kept corner is 2 rows by 2 columns, so slot 0 is entries 0 to 3. Everything after it must
  // still hold the filler.
  for (size_t i = 4; i < store.size(); ++i) EXPECT_EQ(store[i], -7) << i;
}

// Interpolated values are limited to 0..63, but the last point is returned as it stands. So 190
// would give 60 + 10 * 62 / 64 = 69.7 and returns 63, while 255 and above return 90. Likewise the
// negative curve gives 0 inside and -9 past its end.
TEST(YnrHelpers, SixPointCurve) {
  const int32_t X[6] = {16, 32, 64, 128, 192, 255};
  const int32_t Y[6] = {10, 20, 40, 60, 70, 90};
  const struct {
    int32_t v, expected;
  } rows[] = {{0, 10}, {15, 10}, {16, 10}, {24, 15}, {48, 30}, {190, 63}, {255, 90}, {1000, 90}};
  for (const auto& row : rows) EXPECT_EQ(ynr_six_point_curve(row.v, X, Y), row.expected) << row.v;
  const int32_t Yneg[6] = {-5, -5, -5, -5, -5, -9};
  EXPECT_EQ(ynr_six_point_curve(20, X, Yneg), 0);
  EXPECT_EQ(ynr_six_point_curve(300, X, Yneg), -9);
}

// The per-frame tables give what the curves give, for every input and gain,
// also for curves the tables cannot hold (searched instead) and for curves
// changed after a table was built.
TEST(YnrCurveTables, SigmaTableMatchesTheCurve) {
  struct Curve {
    const char* name;
    int32_t firstPoint, step;
  } curves[] = {{"usual", 0, 64}, {"offset", 100, 16}, {"wider than the table", 0, 4096}, {"falling points", 900, -8}};
  for (const Curve& c : curves) {
    SCOPED_TRACE(c.name);
    int32_t X[kYnrCurvePoints], Y[kYnrCurvePoints];
    for (int k = 0; k < kYnrCurvePoints; ++k) {
      X[k] = c.firstPoint + c.step * k;
      // At k = 5 this is 30 + 1 - 40 = -9, which exercises the raise to 1 through the table as
      // well.
      Y[k] = 30 + ((k * 37) % 23) - (k == 5 ? 40 : 0);  // rising and falling, once below 1
    }
    auto table = std::make_unique<YnrSigmaTable>();
    ynr_sigma_table_setup(*table, Y, X);
    // Steps of 1 cover the narrow curves fully; the coarse steps then go past 65536, the last
    // point of the widest curve, without a very long loop.
    for (int32_t v = -50; v < 70000; v += (v < 2000 ? 1 : 997)) {
      for (int32_t g : {0, 1, 16, 37, 255}) {
        ASSERT_EQ(ynr_sigma_from_table(*table, v, g), ynr_sigma_lookup(v, Y, X, g)) << v << " " << g;
      }
    }
    Y[3] += 50;  // a changed curve rebuilds the table it follows
    // The same arrays are passed again, so the change shows only in their contents, not in the
    // pointers.
    ynr_sigma_table_follow(*table, Y, X);
    for (int32_t v = -50; v < 1200; ++v) {
      ASSERT_EQ(ynr_sigma_from_table(*table, v, 16), ynr_sigma_lookup(v, Y, X, 16)) << v;
    }
  }
}

TEST(YnrCurveTables, SixPointTableMatchesTheCurve) {
  const int32_t curves[][2][6] = {
      {{16, 32, 64, 128, 192, 255}, {16, 24, 32, 40, 48, 56}},
      {{0, 300, 100, 600, 200, 50}, {70, -5, 30, 10, 63, 20}},  // points out of order, values past 0..63
      {{0, 10, 20, 30, 40, 5000}, {1, 2, 3, 4, 5, 6}},          // wider than the table
  };
  for (const auto& c : curves) {
    auto table = std::make_unique<YnrSixPointTable>();
    // Marks the table as not filled, so the follow call has to build it before the first read.
    table->built = false;
    ynr_six_point_follow(*table, c[0], c[1]);
    // The range starts below every first point and ends beyond 5000, the largest one, so both ends
    // of each curve are compared too.
    for (int32_t v = -20; v < 6000; ++v) {
      ASSERT_EQ(ynr_six_point_from(*table, v), ynr_six_point_curve(v, c[0], c[1])) << v;
    }
  }
}

// The limits are inclusive and are not repeated: 5 reflects about 6 to 7, and 43 about 42 to 41.
// The band index is 3 * level + band, with -1 for a level above 3 or a band above 2.
TEST(YnrHelpers, MirrorPairAndBandIndex) {
  const struct {
    int row, column, outRow, outColumn;
  } rows[] = {{5, 5, 7, 7}, {6, 6, 6, 6}, {42, 18, 42, 18}, {43, 19, 41, 17}, {20, 10, 20, 10}};
  for (const auto& r : rows) {
    int row = r.row, column = r.column;
    ynr_mirror_pair(&row, &column, 6, 42, 6, 18);
    EXPECT_EQ(row, r.outRow);
    EXPECT_EQ(column, r.outColumn);
  }
  EXPECT_EQ(ynr_band_index(0, 0), 0);
  EXPECT_EQ(ynr_band_index(3, 2), 11);
  EXPECT_EQ(ynr_band_index(4, 0), -1);
  EXPECT_EQ(ynr_band_index(1, 3), -1);
}

// The value is shifted into 128..255 before dividing, so 8 bits of it count: 16383 >> 6 = 255, and
// 32768 / 255 is cut down to 128. Small values shift the other way, so 1 becomes 128 with shift
// -7.
TEST(YnrHelpers, NormalisedReciprocal) {
  const struct {
    int32_t v, q, shift;
  } rows[] = {{1, 256, -7}, {128, 256, 0}, {255, 128, 0}, {256, 256, 1}, {16383, 128, 6}};
  for (const auto& r : rows) {
    // 99 is none of the expected shifts, so a call that leaves the output unset fails the check.
    int shift = 99;
    EXPECT_EQ(ynr_norm_reciprocal(r.v, 32768, 8, &shift), r.q) << r.v;
    EXPECT_EQ(shift, r.shift) << r.v;
  }
}

}  // namespace
