// VXCNR: its filters, the frame flow and the module through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/nr/cnr/cnr.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/row_bands.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

namespace {

// ---------------------------------------------------------------------------
// Filters

TEST(CnrBlockMean, RoundedCellMeanAndEdgeClamp) {
  const uint16_t cell[] = {1, 2, 3, 4};
  uint16_t out = 0;
  cnr_block_mean(cell, 2, 2, &out, 1, 1, 1, 2, 2);
  EXPECT_EQ(out, 3);  // (10 + 2) div 4

  // 3 columns in cells of 2: the second cell reads column 2 twice.
  const uint16_t row[] = {10, 20, 31};
  uint16_t two[2] = {};
  cnr_block_mean(row, 3, 1, two, 2, 1, 2, 2, 1);
  // The first cell gives (10 + 20 + 1) div 2 = 15. The second gives (31 + 31 + 1) div 2 = 31; with
  // a 0 in place of the repeated column it would be 16.
  EXPECT_EQ(two[0], 15);
  EXPECT_EQ(two[1], 31);

  // Rows past the end read the last row.
  const uint16_t column[] = {8, 16};
  uint16_t m = 0;
  cnr_block_mean(column, 1, 2, &m, 1, 1, 1, 1, 4);
  EXPECT_EQ(m, 14);  // (8 + 16 + 16 + 16 + 2) div 4
}

// The cut happens to the sum and not to the result, so the loss depends on the cell height. With
// 64 rows of 63 the sum goes 63 -> 32, then 95 -> 64, so each row adds 32 and the mean is 32.
TEST(CnrBlockMean, RunningSumLosesLowBitsForTallCells) {
  struct Row {
    int cellRows;
    uint16_t perRow;
    uint16_t expected;
  };
  // Each source row adds perRow to the running sum, which is then cut.
  const Row rows[] = {
      {2, 40, 40},   // no cut
      {16, 40, 32},  // 40 -> 32, 72 -> 64, ...: 32 a row
      {32, 40, 32},
      {64, 40, 32},  // cut to multiples of 32
      {64, 63, 32},
      {16, 15, 0},   // every row is cut away
      {32, 15, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cellRows);
    SCOPED_TRACE(r.perRow);
    // One column of equal samples: without the cut the mean would be perRow itself, so a
    // difference from perRow is the loss alone.
    const std::vector<uint16_t> src(r.cellRows, r.perRow);
    // 0xFFFF is in no expected row, so an output that was not written shows up.
    uint16_t out = 0xFFFF;
    cnr_block_mean(src.data(), 1, r.cellRows, &out, 1, 1, 1, 1, r.cellRows);
    EXPECT_EQ(out, r.expected);
  }
}

TEST(CnrFillBorder, ReplicatesRowsThenColumns) {
  // 2 x 2 interior in a border of 1 column and 2 rows.
  const int stride = 4, rows = 6;
  // The border starts at 0, a value the interior does not hold, so a border sample left unfilled
  // is seen in the comparison.
  std::vector<uint16_t> p(stride * rows, 0);
  p[2 * stride + 1] = 1, p[2 * stride + 2] = 2, p[3 * stride + 1] = 3, p[3 * stride + 2] = 4;
  // A corner must take the nearest interior sample, 1 at the top left and 4 at the bottom right.
  // The column pass therefore has to cover the border rows as well as the interior ones.
  cnr_fill_border(p.data(), stride, rows, 1, 2);
  const std::vector<uint16_t> expected = {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2,
                                          3, 3, 4, 4, 3, 3, 4, 4, 3, 3, 4, 4};
  EXPECT_EQ(p, expected);
}

TEST(CnrMedian, RatioAndKeep) {
  // 3 x 3 interior with an outlier at the centre, border of 1.
  const int stride = 5;
  std::vector<uint16_t> src(stride * 5, 10);
  src[2 * stride + 2] = 200;
  // Points at the first interior sample. The 3 x 3 window of the outer interior samples reads one
  // sample before and after it, which the border of 1 provides.
  const uint16_t* in = src.data() + stride + 1;
  struct Row {
    int ratio, keep;
    uint16_t centre;
  };
  // The ratio is in sixteenths: 16 takes the median (10), 0 leaves the sample (200), and 8 goes
  // half way, 200 + (10 - 200) x 8 / 16 = 105. A nonzero keep leaves the sample even at ratio 16.
  const Row rows[] = {{16, 0, 10}, {0, 0, 200}, {8, 0, 105}, {16, 1, 200}};
  for (const Row& r : rows) {
    // Packs both settings into one number for the failure message: 160, 0, 80 and 161.
    SCOPED_TRACE(r.ratio * 10 + r.keep);
    std::vector<uint16_t> dst(stride * 5, 0);
    cnr_median(in, dst.data() + stride + 1, 3, 3, stride, stride, r.ratio, r.keep);
    EXPECT_EQ(dst[2 * stride + 2], r.centre);
    // The window of the interior's first sample also contains the outlier, yet one high value
    // among nine does not move the median.
    EXPECT_EQ(dst[stride + 1], 10);
  }
}

TEST(CnrTables, RangeSpatialAndNoise) {
  // The weight halves from 0 to 128 and again to 256. The last two rows check both sides of index
  // 1024, which gives 0 like 1023.
  const int range[][2] = {{0, 128}, {1, 128}, {2, 127}, {127, 65}, {128, 64}, {256, 32}, {1023, 0}, {1024, 0}};
  for (const auto& r : range) EXPECT_EQ(cnr_range_weight(r[0]), r[1]) << "R " << r[0];
  // 128 stands for a weight of one. The bilateral tests below use the entries 61, 70 and 29 as
  // literal numbers, so a change to this table changes their expected values too.
  const int g[][2] = {{0, 128}, {2, 128}, {3, 127}, {5, 126}, {16, 108}, {30, 70}, {32, 64}, {33, 61}, {47, 29}};
  for (const auto& r : g) EXPECT_EQ(cnr_spatial_weight(r[0]), r[1]) << "j " << r[0];
  // The factor is held at 63 for small inputs and stays at 1 for large ones, so even 4000 does not
  // bring it to 0.
  const int noise[][2] = {{0, 63}, {3, 63}, {4, 63}, {6, 48}, {16, 16}, {20, 14}, {255, 1}, {256, 1}, {4000, 1}};
  for (const auto& r : noise) EXPECT_EQ(cnr_noise_factor(r[0]), r[1]) << "n " << r[0];
}

TEST(CnrGridUpsample, SixteenPixelCellsOnA960WideChromaPlane) {
  const int cw = 960, ch = 4, cbx = 16, cby = 16, bw = 60;
  std::vector<uint16_t> grid(bw * 1);
  // Column c holds 100 x (c + 1), so a value read back tells which columns were mixed.
  for (int c = 0; c < bw; ++c) grid[c] = static_cast<uint16_t>(100 * (c + 1));
  std::vector<uint16_t> m1(cw * ch), m3(cw * ch);
  cnr_grid_upsample(m1.data(), m3.data(), 16, 32, grid.data(), bw, cw, ch, cbx, cby);
  // gw = 60; x < 8 reads column 0 alone, then straight between block centres.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(m1[x], 100) << x;
  EXPECT_EQ(m1[8], 100);
  // Block centres lie at x = 8, 24, 40 and so on. x = 16 is half way from 100 to 200, giving 150,
  // and x = 20 is 12/16 of the way, giving 175.
  EXPECT_EQ(m1[16], 150);
  EXPECT_EQ(m1[20], 175);
  EXPECT_EQ(m3[16], 300);  // gain 32: twice
  // The last centre is at 59 x 16 + 8 = 952. Beyond it there is no right neighbour, so column 59
  // with 100 x 60 = 6000 stands alone.
  EXPECT_EQ(m1[cw - 1], 6000) << "past the last centre: the last column alone";
  EXPECT_EQ(m1[3 * cw + 16], 150) << "one grid row: every row alike";
}

TEST(CnrEdgeGrid, FlatLumaAndAStep) {
  VxcnrRegs regs{};
  regs.grad_ratio = 1;
  regs.grad_offset = 16;
  // The grid has a border of 4 cells on each side. Block 0 is therefore column 4 and block 1
  // column 5, which is why the step below starts at column 5.
  const int bw = 2, bh = 1, pw = bw + 8, ph = bh + 8;
  std::vector<uint16_t> y(pw * ph, 500);
  uint16_t s[2] = {};
  cnr_edge_grid(regs, y.data(), bw, bh, 8, s);
  // P = 0: q = -256, v = (-4096 + 4096) >> 4 = 0, S = 0.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0);
  // A step between the two blocks: every edge saturates at 2^12 - 1.
  for (int r = 0; r < ph; ++r) {
    for (int c = 5; c < pw; ++c) y[r * pw + c] = 3000;
  }
  cnr_edge_grid(regs, y.data(), bw, bh, 8, s);
  // E saturates at 4095 in columns 4 and 5 of the bordered grid: for the left
  // block P = 12 x 4095, q = 192 - 256 = -64.
  EXPECT_EQ(s[0], 12);  // v = (-64 x 16 + 4096) >> 4 = 192
  // The offset multiplies q: (-64 x 160 + 4096) >> 4 = -6144 >> 4 = -384, and a sixteenth of that
  // is -24. Stored in 16 bits it reads 65536 - 24 = 65512.
  regs.grad_offset = 160;
  cnr_edge_grid(regs, y.data(), bw, bh, 8, s);
  EXPECT_EQ(s[0], 65512) << "v = -384 has no lower bound; S = -24 wraps to 16 bits";
}

// Three bordered planes for the bilateral passes.
struct Bordered {
  int width, height, border;
  // Must stay declared after width, height and border. Members are initialised in declaration
  // order, and the constructor sizes data with plane(), which reads those three.
  std::vector<uint16_t> data;
  Bordered(int w, int h, int b, uint16_t fill) : width(w), height(h), border(b), data(3 * plane(), fill) {}
  // Samples in one plane, border included on both sides. The three planes lie one after another in
  // data, so this is also the step from one plane to the next.
  size_t plane() const { return static_cast<size_t>(width + 2 * border) * (height + 2 * border); }
  ptrdiff_t stride() const { return width + 2 * border; }
  uint16_t& at(int p, int x, int y) {
    // x and y count from the interior and may run from -border to the size + border - 1; nothing
    // checks them. A negative x can wrap the unsigned sum for a moment, and adding border brings
    // it back.
    return data[p * plane() + static_cast<size_t>(y + border) * stride() + x + border];
  }
  CnrPlanes planes() {
    // The pointers aim at the interior's first sample, so filters can index the border with
    // negative offsets. They point into data and are valid just as long as this object lives and
    // data is not resized.
    uint16_t* base = data.data() + border * stride() + border;
    return {{base, base + plane(), base + 2 * plane()}, stride()};
  }
};

CnrGeometry geometry_of(int w, int h, uint32_t word) {
  CnrFrame f;
  f.width = w, f.height = h, f.formatWord = word, f.yuvBits = 8;
  CnrGeometry g{};
  // ASSERT_TRUE needs a function that returns void, so a refused format is recorded as a failure
  // here and the caller still goes on with g.
  EXPECT_TRUE(cnr_geometry(f, &g));
  return g;
}

TEST(CnrBilateral, EqualGuideGivesTheSpatialMeanPlusCentreWeight) {
  // 4:2:0 stage 1 (cells of 1 x 1), weight map 0 so chroma differences weigh
  // nothing; luma equal everywhere, so r = 128 for every cell.
  const CnrGeometry g = geometry_of(20, 20, 0x1000C221);
  VxcnrRegs regs{};
  regs.hf_sigma = 300;
  regs.hf_ratio = 64;
  const std::vector<uint16_t> map(g.cw * g.ch, 0);
  CnrPassContext ctx{&regs, &g, 1, map.data(), 16};
  // Source and guide luma are both 50, so the luma difference is 0 and the range weight stays at
  // its full 128.
  Bordered src(g.cw, g.ch, 0, 50), guide(g.hw, g.hh, 3, 50), dst(g.cw, g.ch, 0, 0);
  std::mt19937 rng(5);
  // The random chroma covers the border too, because the taps of pixels 0 and 9 reach two samples
  // outside the 10 x 10 plane.
  for (int y = -3; y < g.hh + 3; ++y) {
    for (int x = -3; x < g.hw + 3; ++x) guide.at(1, x, y) = static_cast<uint16_t>(rng() % 1000);
  }
  const int32_t ones[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The last argument counts the stages from 0: 0 is stage 1 here, and the tests below pass 1 for
  // stage 2 and 2 for stage 3. Stages 1 and 2 get 25 kernel entries, stage 3 gets 9.
  cnr_bilateral(ctx, src.planes(), guide.planes(), dst.planes(), g.cw, g.ch, ones, 0);
  // Offsets -2..2 land on G indices 47, 33, 1, 30, 47.
  const int gx[5] = {29, 61, 128, 70, 29};
  for (int y : {0, 4, 9}) {
    for (int x : {0, 3, 9}) {
      int64_t ws = 0, su = 0;
      for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
          // Each product is brought back to the scale of 128 with the same roundings as the
          // filter. The centre tap gives 128 and a corner tap (29 x 29 + 64) >> 7 = 7, so summing
          // unrounded products would not match exactly.
          const int64_t w = ((gx[j + 2] * gx[i + 2] + 64) >> 7) * 128 >> 7;
          ws += w;
          su += w * guide.at(1, x + i, y + j);
        }
      }
      // hf_ratio is an extra weight on the source's own sample, which is 50, on top of the centre
      // tap already taken from the guide.
      ws += 64;
      su += 64 * 50;
      EXPECT_EQ(dst.at(1, x, y), (su + ws / 2) / ws) << x << "," << y;
      EXPECT_EQ(dst.at(0, x, y), 50);
    }
  }
}

// When the range weights remove every tap there is nothing to average from the guide. The result
// is then the rounded mean of x - 1, x and x + 1 in the source row, even though hf_ratio is 128.
TEST(CnrBilateral, ZeroWeightsInStageOneAverageTheRowNeighbours) {
  const CnrGeometry g = geometry_of(12, 4, 0x1000C221);  // cw 6, ch 2
  VxcnrRegs regs{};
  regs.hf_sigma = 1 << 20;  // every luma difference gives r = 0
  regs.hf_ratio = 128;
  const std::vector<uint16_t> map(g.cw * g.ch, 0);
  CnrPassContext ctx{&regs, &g, 1, map.data(), 16};
  // Source luma 0 against guide luma 1000 gives the difference that hf_sigma turns into a zero
  // weight.
  Bordered src(g.cw, g.ch, 0, 0), guide(g.hw, g.hh, 3, 1000), dst(g.cw, g.ch, 0, 0);
  // Row 1 stays 0, so a mean that took in a vertical neighbour would come out lower than expected.
  for (int x = 0; x < g.cw; ++x) src.at(1, x, 0) = static_cast<uint16_t>(10 * x + 10);
  const int32_t ones[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  cnr_bilateral(ctx, src.planes(), guide.planes(), dst.planes(), g.cw, g.ch, ones, 0);
  EXPECT_EQ(dst.at(1, 0, 0), (10 + 10 + 20 + 1) / 3) << "x - 1 limited to 0";
  EXPECT_EQ(dst.at(1, 2, 0), (20 + 30 + 40 + 1) / 3);
  EXPECT_EQ(dst.at(1, 5, 0), (50 + 60 + 60 + 1) / 3) << "x + 1 limited to width - 1";
  // The luma is the source's 0 and not the guide's 1000.
  EXPECT_EQ(dst.at(0, 2, 0), 0);

  // ctx holds a pointer to regs, so a register changed here counts in the next call without
  // building ctx again.
  regs.hf_bypass = 1;
  cnr_bilateral(ctx, src.planes(), guide.planes(), dst.planes(), g.cw, g.ch, ones, 0);
  EXPECT_EQ(dst.at(1, 2, 0), 30) << "bypass passes the pixel through";
}

TEST(CnrBilateral, ZeroMultipliersMakeStageTwoAKernelMean) {
  const CnrGeometry g = geometry_of(256, 256, 0x10010241);  // bw = bh = 8
  VxcnrRegs regs{};
  regs.lf_sigma = 100;
  regs.lf_ratio = 256;
  const int32_t kernel5[5] = {128, 96, 64, 32, 16};
  int32_t kernel[25];
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int d2 = dx * dx + dy * dy;
      // Squared distances in a 5 x 5 window are 0, 1, 2, 4, 5 and 8. Five entries cover them
      // because 4 and 5 share the fourth.
      kernel[(dy + 2) * 5 + dx + 2] = kernel5[d2 == 0 ? 0 : d2 == 1 ? 1 : d2 == 2 ? 2 : d2 <= 5 ? 3 : 4];
    }
  }
  CnrPassContext ctx{&regs, &g, 1, nullptr, 16};
  Bordered grid(g.bw, g.bh, 4, 0), out(g.bw, g.bh, 4, 0);
  std::mt19937 rng(9);
  // Fills the border as well, since cells on the rim take taps from it and the expected sums read
  // the same samples.
  for (auto& v : grid.data) v = static_cast<uint16_t>(rng() % 4000);
  // grid is handed over as source and guide through writable pointers. The expected values come
  // from this copy, so they do not depend on what a pass does to grid.
  Bordered before = grid;
  cnr_bilateral(ctx, grid.planes(), grid.planes(), out.planes(), g.bw, g.bh, kernel, 1);
  for (int p = 0; p < 3; ++p) {
    for (int y : {0, 3, 7}) {
      for (int x : {0, 5, 7}) {
        // The centre counts twice, once with lf_ratio and once with its own tap. The 25 taps add
        // up to 1216, so the divisor is 1216 + 256 = 1472.
        int64_t ws = regs.lf_ratio, sum = int64_t{regs.lf_ratio} * before.at(p, x, y);
        for (int j = -2; j <= 2; ++j) {
          for (int i = -2; i <= 2; ++i) {
            const int tap = kernel[(j + 2) * 5 + i + 2];
            ws += tap;
            sum += int64_t{tap} * before.at(p, x + i, y + j);
          }
        }
        EXPECT_EQ(out.at(p, x, y), (sum + ws / 2) / ws) << p << ":" << x << "," << y;
      }
    }
  }
  // Frame 0: every cell 128 and no Y copy.
  regs.lf_y_copy = 1;
  ctx.frameNumber = 0;
  cnr_bilateral(ctx, grid.planes(), grid.planes(), out.planes(), g.bw, g.bh, kernel, 1);
  EXPECT_EQ(out.at(0, 3, 3), 128);
  EXPECT_EQ(out.at(2, 7, 7), 128);
}

TEST(CnrBilateral, SixteenPixelCellsWeighTheirNeighboursBySixtyOneAndSeventy) {
  // 4:2:2 at B = 32: stage 3 cells of 16 x 32 chroma pixels.
  const CnrGeometry g = geometry_of(96, 64, 0x10010241);  // cw 48, ch 64, bw 3, bh 2
  VxcnrRegs regs{};
  regs.hflf_sigma = 1;  // A = Bf = 0: no range weighting
  // A zero ratio gives the source sample no weight, so the result comes from the grid cells alone.
  regs.hflf_ratio = 0;
  const std::vector<uint16_t> map(g.cw * g.ch, 0);
  CnrPassContext ctx{&regs, &g, 1, map.data(), 16};
  Bordered src(g.cw, g.ch, 0, 0), grid(g.bw, g.bh, 4, 0), dst(g.cw, g.ch, 0, 0);
  // Each column has one value over all rows, border included, so the vertical taps change the
  // weights but not the values they meet.
  for (int y = -4; y < g.bh + 4; ++y) {
    grid.at(1, 0, y) = 1000;  // left cell
    grid.at(1, 2, y) = 3000;  // right cell
  }
  const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  cnr_bilateral(ctx, src.planes(), grid.planes(), dst.planes(), g.cw, g.ch, ones, 2);
  // Pixel (24, 16): the centre of cell (1, 0); dx indices 33, 1, 30.
  const int sy[3] = {cnr_spatial_weight(32), cnr_spatial_weight(0), cnr_spatial_weight(31)};
  // The two sides are not symmetric: the left cell weighs 61 and the right one 70. Distinct values
  // of 1000 and 3000 make swapped sides visible.
  const int sx[3] = {61, 128, 70};
  int64_t ws = 0, sum = 0;
  const int values[3] = {1000, 0, 3000};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const int64_t w = (((sy[j] * sx[i] + 64) >> 7) * 128) >> 7;
      ws += w;
      sum += w * values[i];
    }
  }
  EXPECT_EQ(dst.at(1, 24, 16), (sum + ws / 2) / ws);
  // Frame 0: stage 3 returns its source.
  ctx.frameNumber = 0;
  // Set after the first pass, whose mean at this pixel is above 1000, so 77 can come only from the
  // source.
  src.at(1, 24, 16) = 77;
  cnr_bilateral(ctx, src.planes(), grid.planes(), dst.planes(), g.cw, g.ch, ones, 2);
  EXPECT_EQ(dst.at(1, 24, 16), 77);
}

TEST(CnrBilateral, RowFeedbackFeedsFilteredRowsToLaterRows) {
  const CnrGeometry g = geometry_of(256, 256, 0x10010241);
  VxcnrRegs regs{};
  regs.lf_sigma = 100;
  regs.lf_ratio = 128;
  // The single tap is at index 7, which is dx = 0 and dy = -1, the cell straight above. With a
  // weight of 128 against lf_ratio 128, a result is the plain mean of a cell and the one above it.
  const int32_t kernel[25] = {0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  CnrPassContext ctx{&regs, &g, 1, nullptr, 16};
  for (int iir : {0, 1}) {
    SCOPED_TRACE(iir);
    regs.lf_row_iir = iir;
    // New planes on each turn, so nothing that one pass writes can reach the next.
    Bordered grid(g.bw, g.bh, 4, 0), out(g.bw, g.bh, 4, 0);
    for (int x = -4; x < g.bw + 4; ++x) grid.at(1, x, -1) = 0, grid.at(1, x, 0) = 800;
    for (int y = 1; y < g.bh + 4; ++y) {
      for (int x = -4; x < g.bw + 4; ++x) grid.at(1, x, y) = 800;
    }
    for (int y = -4; y < 0; ++y) {
      for (int x = -4; x < g.bw + 4; ++x) grid.at(1, x, y) = 0;
    }
    cnr_bilateral(ctx, grid.planes(), grid.planes(), out.planes(), g.bw, g.bh, kernel, 1);
    // Row 0 averages its 800 with the 0 above; row 1 sees row 0's input (800)
    // or, with feedback, its output (400).
    EXPECT_EQ(out.at(1, 3, 0), 400);
    // With feedback row 1 gives (800 + 400) / 2 = 600, and without it (800 + 800) / 2 = 800.
    EXPECT_EQ(out.at(1, 3, 1), iir ? 600 : 800);
  }
}

// ---------------------------------------------------------------------------
// Frame flow

struct TestFrame {
  int w, h;
  uint32_t word;
  // One 16-bit entry per sample at any bit depth. Semi-planar frames hold w x h luma samples and
  // then interleaved chroma pairs; packed ones hold groups of four samples for two pixels.
  std::vector<uint16_t> samples;
};

// A 4:2:x semi-planar (or packed) frame of luma ramps and noisy chroma steps.
TestFrame make_frame(int w, int h, uint32_t word, int maxValue, unsigned seed) {
  TestFrame f{w, h, word, {}};
  // The seed drives the chroma noise alone. Two frames of the same size, word and maxValue but
  // different seeds have the same luma, which lets the tests below use them as frame and
  // reference.
  std::mt19937 rng(seed);
  const bool packed = word == 0x10010240;
  // These bits tell 4:2:0 from 4:2:2: 0x1000C221 gives 0x220 and halves the chroma rows,
  // 0x10010241 gives 0x240 and keeps them. Odd sizes round down, so 33 x 17 has 16 x 8 pairs.
  const int cw = w / 2, ch = (word & 0xFF0) == 0x220 ? h / 2 : h;
  const size_t n = static_cast<size_t>(w) * h;
  f.samples.assign(packed ? 2 * n : n + 2 * static_cast<size_t>(cw) * ch, 0);
  auto luma = [&](int x, int y) { return static_cast<uint16_t>(((x * 7 + y * 3) % (maxValue + 1))); };
  auto chroma = [&](int x, int k) {
    // One step in the middle of the row, from 63 to 191 for 8 bits. The noise of up to 10 either
    // way is small against it, so an edge and flat noisy areas occur in the same frame.
    const int base = x < cw / 2 ? maxValue / 4 : 3 * maxValue / 4;
    return static_cast<uint16_t>(std::clamp<int>(base + k * 3 + static_cast<int>(rng() % 21) - 10, 0, maxValue));
  };
  if (packed) {
    for (int y = 0; y < h; ++y) {
      for (int gi = 0; gi < cw; ++gi) {
        uint16_t* s = &f.samples[static_cast<size_t>(y) * 2 * w + 4 * gi];
        s[0] = luma(2 * gi, y), s[1] = chroma(gi, 0), s[2] = luma(2 * gi + 1, y), s[3] = chroma(gi, 1);
      }
    }
    return f;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f.samples[static_cast<size_t>(y) * w + x] = luma(x, y);
  }
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      f.samples[n + 2 * (static_cast<size_t>(y) * cw + x)] = chroma(x, 0);
      f.samples[n + 2 * (static_cast<size_t>(y) * cw + x) + 1] = chroma(x, 1);
    }
  }
  return f;
}

VxcnrRegs typical_regs() {
  // Fields not set below stay 0, which leaves the bypass, the Y copies and the row feedback off.
  // Tests switch them on in their own copy.
  VxcnrRegs r{};
  r.grad_ratio = 2;
  r.grad_offset = 16;
  r.fixed_gain_en = 1;
  r.fixed_gain = 16;
  r.gain_scale = 128;
  r.hf_med_ratio = 16;
  // The integer divisions here and below give 1739, 869 and 3478. None is 0, so each stage has a
  // sigma until a test clears it.
  r.hf_sigma = 13914 / 8;
  r.hf_edge_gain = 32;
  r.lf_y_mul = 3;
  r.lf_c_mul = 5;
  r.hf_ratio = 128;
  r.lf_med_ratio = 8;
  r.lf_sigma = 13914 / 16;
  r.lf_edge_gain = 16;
  r.lf_ratio = 64;
  r.hflf_sigma = 13914 / 4;
  r.hflf_edge_gain = 48;
  r.hflf_ratio = 96;
  const int32_t k5[5] = {128, 112, 96, 64, 32};
  std::copy(k5, k5 + 5, r.kernel5);
  return r;
}

std::vector<uint16_t> run_frame(const VxcnrRegs& regs, const TestFrame& f, int yuvBits, int frameNumber,
                                const TestFrame* ref = nullptr) {
  CnrFrame frame;
  frame.width = f.w, frame.height = f.h, frame.formatWord = f.word, frame.yuvBits = yuvBits;
  frame.frameNumber = frameNumber;
  // The 16 extra samples act as a guard. They are returned with the frame, so comparing two runs
  // also compares what lies past the end.
  std::vector<uint16_t> dst(f.samples.size() + 16, 0xABCD);
  // Without ref the frame serves as its own reference.
  EXPECT_TRUE(cnr_filter_frame(regs, frame, f.samples.data(), (ref ? ref : &f)->samples.data(), dst.data()));
  return dst;
}

TEST(CnrGeometry, SizesBlocksAndDepths) {
  struct Row {
    int w, h;
    uint32_t word;
    int yuvBits;
    CnrGeometry expected;
  };
  // Blocks round up and chroma sizes round down: 1080 / 32 gives 34 rows, and a width of 1921
  // gives cw 960 but hw 961 and 61 blocks. The block size is 32 at a width of 2560 and 64 at 2592.
  const Row rows[] = {
      {1920, 1080, 0x10010241, 8, {1920, 1080, 2, 1, 960, 1080, 960, 540, 32, 60, 34, 8, 0, false}},
      {2560, 1440, 0x1000C221, 8, {2560, 1440, 2, 2, 1280, 720, 1280, 720, 32, 80, 45, 8, 0, false}},
      {2592, 1944, 0x10010241, 8, {2592, 1944, 2, 1, 1296, 1944, 1296, 972, 64, 41, 31, 8, 0, false}},
      {1921, 11, 0x1000C221, 8, {1921, 11, 2, 2, 960, 5, 961, 6, 32, 61, 1, 8, 0, false}},
      {64, 8, 0x10014241, 8, {64, 8, 2, 1, 32, 8, 32, 4, 32, 2, 1, 10, 2, false}},
      {64, 8, 0x10010240, 8, {64, 8, 2, 1, 32, 8, 32, 4, 32, 2, 1, 8, 0, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    CnrFrame f;
    f.width = r.w, f.height = r.h, f.formatWord = r.word, f.yuvBits = r.yuvBits;
    CnrGeometry g{};
    ASSERT_TRUE(cnr_geometry(f, &g));
    const CnrGeometry& e = r.expected;
    // Compared as one vector, so a failure prints all the derived sizes together.
    EXPECT_EQ(std::vector<int>({g.cw, g.ch, g.hw, g.hh, g.block, g.bw, g.bh, g.depth, g.shift, g.packed}),
              std::vector<int>({e.cw, e.ch, e.hw, e.hh, e.block, e.bw, e.bh, e.depth, e.shift, e.packed}));
  }
  // Unlisted words and a depth below the YUV bit depth are refused.
  for (uint32_t word : {0x10018241u, 0x1000F221u, 0x10010242u, 0u}) {
    CnrFrame f;
    f.width = 16, f.height = 16, f.formatWord = word, f.yuvBits = 8;
    CnrGeometry g{};
    EXPECT_FALSE(cnr_geometry(f, &g)) << std::hex << word;
  }
  // The shift is the word's depth less the YUV depth, 10 - 8 = 2 in the table above. An 8-bit word
  // with 10 YUV bits would need a shift of -2.
  CnrFrame f;
  f.width = 16, f.height = 16, f.formatWord = 0x10010241, f.yuvBits = 10;
  CnrGeometry g{};
  EXPECT_FALSE(cnr_geometry(f, &g));
}

TEST(CnrFrameFlow, AllSigmasZeroPassLumaAndChroma) {
  VxcnrRegs regs = typical_regs();
  // Clearing the sigmas is enough to pass the samples through: the medians, gains and ratios of
  // the typical set stay nonzero.
  regs.hf_sigma = regs.lf_sigma = regs.hflf_sigma = 0;
  struct Row {
    int w, h;
    uint32_t word;
  };
  const Row rows[] = {{32, 16, 0x1000C221}, {32, 16, 0x10010241}, {33, 17, 0x1000C221}, {40, 6, 0x10010240}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    SCOPED_TRACE(r.word);
    const TestFrame f = make_frame(r.w, r.h, r.word, 255, 3);
    for (int frame : {0, 1}) {
      const std::vector<uint16_t> out = run_frame(regs, f, 8, frame);
      const size_t n = size_t{static_cast<size_t>(r.w)} * r.h;
      const int cw = r.w / 2, ch = (r.word & 0xFF0) == 0x220 ? r.h / 2 : r.h;
      if (r.word == 0x10010240) {
        // Packed input: a luma plane, then the pairs.
        for (int y = 0; y < r.h; ++y) {
          for (int gi = 0; gi < cw; ++gi) {
            const uint16_t* s = &f.samples[static_cast<size_t>(y) * 2 * r.w + 4 * gi];
            ASSERT_EQ(out[y * r.w + 2 * gi], s[0]);
            ASSERT_EQ(out[y * r.w + 2 * gi + 1], s[2]);
            ASSERT_EQ(out[n + 2 * (y * cw + gi)], s[1]);
            ASSERT_EQ(out[n + 2 * (y * cw + gi) + 1], s[3]);
          }
        }
      } else {
        // The chroma follows the luma without padding, even for odd sizes: 33 x 17 has 561 luma
        // samples and 2 x 16 x 8 = 256 chroma samples, 817 in all.
        const size_t total = n + 2 * static_cast<size_t>(cw) * ch;
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + total),
                  std::vector<uint16_t>(f.samples.begin(), f.samples.begin() + total));
        EXPECT_EQ(out[total], 0xABCD) << "nothing past the chroma";
      }
    }
  }
}

// Every layout (4:2:0 and 4:2:2 semi-planar, packed 4:2:2, an odd size) with the
// reference's maps and the row feedback of stage 3 on: the same to the sample
// whether its rows run on one thread or in bands on three or eight.
TEST(CnrFrameFlow, EveryLayoutIsTheSameOnAnyThreadCount) {
  struct Row {
    int w, h;
    uint32_t word;
  };
  const Row rows[] = {{160, 96, 0x1000C221}, {160, 96, 0x10010241}, {160, 96, 0x10010240}, {161, 99, 0x1000C221}};
  VxcnrRegs regs = typical_regs();
  // With feedback a row depends on the output of the rows above it, the case where splitting rows
  // into bands could change the result.
  regs.hflf_row_iir = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " " << std::hex << r.word);
    const TestFrame f = make_frame(r.w, r.h, r.word, 255, 11);
    const TestFrame ref = make_frame(r.w, r.h, r.word, 255, 12);
    const std::vector<uint16_t> serial = run_frame(regs, f, 8, 1, &ref);
    // Compares against frame 0 without feedback, so the equality below is checked on output that
    // the reference and later stages have really shaped.
    ASSERT_NE(serial, run_frame(typical_regs(), f, 8, 0, &ref)) << "the maps and feedback act";
    for (int threads : {3, 8}) {
      BandWorkers workers(threads);
      // Declared after workers, so it is destroyed first and the binding ends before the workers
      // do.
      const BandBinding bound(&workers);
      EXPECT_EQ(run_frame(regs, f, 8, 1, &ref), serial) << threads << " threads";
    }
  }
}

TEST(CnrFrameFlow, StageOneSmoothsChromaNoiseAndKeepsLuma) {
  const TestFrame f = make_frame(64, 32, 0x10010241, 255, 4);
  VxcnrRegs regs = typical_regs();
  regs.lf_sigma = regs.hflf_sigma = 0;
  const std::vector<uint16_t> out = run_frame(regs, f, 8, 1);
  const size_t n = 64 * 32;
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n),
            std::vector<uint16_t>(f.samples.begin(), f.samples.begin() + n));
  // Spread of U inside the flat left half shrinks.
  auto spread = [&](const std::vector<uint16_t>& s) {
    // Measures U alone, the even entries, in columns 2 to 11 of 32. That keeps clear of the
    // frame's rim and of the chroma step at column 16, so the spread is noise, at most 20 in the
    // input.
    int lo = 65535, hi = 0;
    for (int y = 4; y < 28; ++y) {
      for (int x = 2; x < 12; ++x) {
        lo = std::min<int>(lo, s[n + 2 * (y * 32 + x)]);
        hi = std::max<int>(hi, s[n + 2 * (y * 32 + x)]);
      }
    }
    return hi - lo;
  };
  EXPECT_LT(spread(out), spread(f.samples) / 2);
}

TEST(CnrFrameFlow, FrameZeroGivesStageOneOnly) {
  const TestFrame f = make_frame(64, 32, 0x1000C221, 255, 6);
  const TestFrame ref = make_frame(64, 32, 0x1000C221, 255, 7);
  VxcnrRegs stage1Only = typical_regs();
  stage1Only.lf_sigma = stage1Only.hflf_sigma = 0;
  const std::vector<uint16_t> expected = run_frame(stage1Only, f, 8, 0, &ref);
  VxcnrRegs all = typical_regs();
  // The Y copies and row feedback belong to the later stages, so on frame 0 they must change
  // nothing.
  all.lf_y_copy = all.hflf_y_copy = all.lf_row_iir = all.hflf_row_iir = 1;
  EXPECT_EQ(run_frame(all, f, 8, 0, &ref), expected);
  all.hflf_ratio = 1;
  EXPECT_EQ(run_frame(all, f, 8, 0, &ref), expected);
  // From frame 1 the reference's grid and edges act.
  EXPECT_NE(run_frame(all, f, 8, 1, &ref), expected);
  // f and ref differ in chroma noise alone, so it is the reference's chroma that shows here.
  EXPECT_NE(run_frame(all, f, 8, 1, &ref), run_frame(all, f, 8, 1, &f)) << "the reference matters";
}

TEST(CnrFrameFlow, TenBitWordWithEightBitOutputShiftsByTwo) {
  TestFrame f = make_frame(16, 4, 0x10014241, 1023, 8);
  // Values around the rounding: 1023 becomes 256, one above the 8-bit maximum, so the output is
  // not limited to 255. 2 is the smallest input that rounds up to 1.
  f.samples[0] = 1023;
  f.samples[1] = 2;
  f.samples[2] = 1;
  VxcnrRegs regs = typical_regs();
  regs.hf_sigma = regs.lf_sigma = regs.hflf_sigma = 0;
  const std::vector<uint16_t> out = run_frame(regs, f, 8, 1);
  EXPECT_EQ(out[0], 256);  // (1023 + 2) >> 2
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 0);
  const size_t n = 64;
  for (size_t i = 0; i < 2 * 8 * 4; ++i) ASSERT_EQ(out[n + i], (f.samples[n + i] + 2) >> 2) << i;
}

TEST(CnrFrameFlow, ReferenceSamplesAreSignedAndRoundedByMagnitude) {
  // Stage 3 averages the reference's block chroma, so the reference's reading shows.
  // Flat luma: stage 3 then averages the block chroma of the reference.
  TestFrame f = make_frame(64, 32, 0x10014241, 1023, 9);
  std::fill(f.samples.begin(), f.samples.begin() + 64 * 32, 400);
  // Changes the reference's chroma and leaves its luma and the filtered frame alone, so two
  // results can differ through that chroma value only.
  auto with_chroma = [&](uint16_t v) {
    TestFrame ref = f;
    for (size_t i = 64 * 32; i < ref.samples.size(); ++i) ref.samples[i] = v;
    return run_frame(typical_regs(), f, 8, 1, &ref);
  };
  // -1 >> 2 rounds to magnitude 0; read unsigned it would be 16384.
  EXPECT_EQ(with_chroma(0xFFFF), with_chroma(0));
  // -5 becomes -1.
  EXPECT_NE(with_chroma(0xFFFB), with_chroma(0));
  EXPECT_EQ(with_chroma(0xFFFB), with_chroma(0xFFFC)) << "-4 also becomes -1";
}

// ---------------------------------------------------------------------------
// Through the dispatcher

class CnrDispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    register_nr_modules(sim.modules());
    IspEngine& e = sim.engine();
    // Tests point altChromaBuffers at vectors local to their bodies, which are gone when TearDown
    // runs. Saving the engine's pointers here lets TearDown put them back before sim is destroyed.
    savedIn_ = e.input, savedOut_ = e.output;
    savedAlt_[0] = e.altChromaBuffers[0], savedAlt_[1] = e.altChromaBuffers[1];
    savedFrame_ = e.frameNumber;
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.regs.vxcnr = typical_regs();
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    e.input = savedIn_, e.output = savedOut_;
    e.altChromaBuffers[0] = savedAlt_[0], e.altChromaBuffers[1] = savedAlt_[1];
    e.frameNumber = savedFrame_;
  }
  // Loads the frame and its description into the engine's input. It has to run before each
  // dispatch; the reference buffers are set by the tests themselves.
  void prepare(const TestFrame& f, int outBits, int frameNumber, bool conv422) {
    IspEngine& e = sim.engine();
    IspImage& in = *e.input;
    in.common.width = f.w;
    in.common.height = f.h;
    in.common.outFormatWord = f.word;
    in.common.formatWord = f.word;
    in.common.outBits = outBits;
    in.common.bitDepth = outBits;
    in.common.frameNumber = frameNumber;
    in.common.gain.has_conv422 = conv422 ? 1 : 0;
    in.formatCode = outBits > 8 ? 6 : 5;
    // Links the image to the engine's registers, where SetUp has placed the typical set.
    in.regs = &e.regs;
    e.frameNumber = frameNumber;
    // The size is in bytes, two per sample, and the slot must be large enough for the whole frame.
    std::memcpy(in.slotData[0], f.samples.data(), f.samples.size() * 2);
  }
  IspImage* savedIn_ = nullptr;
  IspImage* savedOut_ = nullptr;
  void* savedAlt_[2] = {};
  int32_t savedFrame_ = 0;
};

TEST_F(CnrDispatch, ReadsTheParityBufferOnFramesZeroOneAndTwo) {
  const TestFrame f = make_frame(64, 32, 0x10010241, 255, 11);
  TestFrame refA = make_frame(64, 32, 0x10010241, 255, 12), refB = make_frame(64, 32, 0x10010241, 255, 13);
  // The engine gets copies, so refA and refB still hold their samples when the expected output is
  // computed from them.
  std::vector<uint16_t> bufA = refA.samples, bufB = refB.samples;
  sim.engine().altChromaBuffers[0] = bufA.data();
  sim.engine().altChromaBuffers[1] = bufB.data();
  sim.engine().chromaBytes = bufA.size() * sizeof(uint16_t);
  // From frame 1 on, odd frames read buffer 0 and even frames buffer 1. Frame 0 is the exception
  // to that parity and is paired with buffer 0.
  const struct {
    int frame;
    const TestFrame* ref;
  } rows[] = {{0, &refA}, {1, &refA}, {2, &refB}, {3, &refA}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.frame);
    prepare(f, 8, r.frame, true);
    ASSERT_EQ(dispatch_module(sim, "VXCNR", ""), 0);
    const std::vector<uint16_t> expected = run_frame(typical_regs(), f, 8, r.frame, r.ref);
    const IspImage& out = *sim.engine().output;
    EXPECT_EQ(std::vector<uint16_t>(out.slotData[0], out.slotData[0] + f.samples.size()),
              std::vector<uint16_t>(expected.begin(), expected.begin() + f.samples.size()));
    EXPECT_EQ(out.common.outFormatWord, 0x10010241u);
    EXPECT_EQ(out.formatCode, 5);
  }
  // The two references differ enough to tell apart on a later frame.
  EXPECT_NE(run_frame(typical_regs(), f, 8, 2, &refA), run_frame(typical_regs(), f, 8, 2, &refB));
}

TEST_F(CnrDispatch, WithoutConv422TheFrameIsItsOwnReference) {
  const TestFrame f = make_frame(64, 32, 0x1000C221, 255, 14);
  // Zeros differ from the frame's own chroma, so reading these buffers despite the cleared flag
  // would change the result.
  std::vector<uint16_t> stale(f.samples.size(), 0);
  sim.engine().altChromaBuffers[0] = stale.data();
  sim.engine().altChromaBuffers[1] = stale.data();
  prepare(f, 8, 2, false);
  ASSERT_EQ(dispatch_module(sim, "VXCNR", ""), 0);
  const std::vector<uint16_t> expected = run_frame(typical_regs(), f, 8, 2, &f);
  const IspImage& out = *sim.engine().output;
  EXPECT_EQ(std::vector<uint16_t>(out.slotData[0], out.slotData[0] + f.samples.size()),
            std::vector<uint16_t>(expected.begin(), expected.begin() + f.samples.size()));
  EXPECT_EQ(out.common.outFormatWord, 0x1000C221u) << "NV12 keeps its word";
}

TEST_F(CnrDispatch, UnsupportedFormatOrDepthPassesTheFrameThrough) {
  struct Row {
    uint32_t word;
    int outBits;
  };
  // The first two rows have words that are refused. The third has an accepted 8-bit word but asks
  // for 10 output bits.
  const Row rows[] = {{0x10018241, 12}, {0x1000F221, 10}, {0x10010241, 10}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    // The samples are laid out as 8-bit 4:2:2 and just the word is replaced afterwards, since
    // pass-through copies samples without interpreting them.
    TestFrame f = make_frame(32, 8, 0x10010241, 255, 15);
    f.word = r.word;
    prepare(f, r.outBits, 1, false);
    // Clears what the previous row left in the output. 1024 samples cover the 32 x 8 x 3 / 2 = 384
    // compared below.
    std::fill(sim.engine().output->slotData[0], sim.engine().output->slotData[0] + 1024, 0);
    ConsoleCapture console;
    // An unsupported format is not an error for the dispatcher: it returns 0 and the console line
    // is the sign of it.
    ASSERT_EQ(dispatch_module(sim, "VXCNR", ""), 0);
    char line[128];
    std::snprintf(line, sizeof line, "TR_ERROR: VXCNR format %x not supported, frame passed through\n", r.word);
    EXPECT_EQ(console.text(), line);
    const IspImage& out = *sim.engine().output;
    // At least the 4:2:0 extent of the frame is copied.
    EXPECT_EQ(std::vector<uint16_t>(out.slotData[0], out.slotData[0] + 32 * 8 * 3 / 2),
              std::vector<uint16_t>(f.samples.begin(), f.samples.begin() + 32 * 8 * 3 / 2));
  }
}

}  // namespace
