// AWB block statistics on small synthetic frames.
#include <gtest/gtest.h>

#include "../console_capture.h"
#include "stat3a_awb_support.h"

namespace {

using namespace pipesim;
using namespace pipesim_test;

// The starting value -1 differs from both 0 (measured) and 1 (refused), so a call that leaves the
// result unset cannot pass as either. The statistics and block images stay alive together in one
// heap record.
struct Measured {
  AwbStats stats{};
  AwbBlockImages blocks;
  int result = -1;
};

// The frame is passed as a bare pointer, so w and h must be the dimensions it was built with. The
// same ds must also go to open_para, because the grid cell sizes there are derived from it.
std::unique_ptr<Measured> measure(const std::vector<uint16_t>& frame, int w, int h, const RawAwbPara& p, int ds = 4,
                                  int bits = 12, AwbMeasureFiles files = {}) {
  auto m = std::make_unique<Measured>();
  m->result = stat3a_measure(frame.data(), w, h, bits, ds, p, &m->stats, files, &m->blocks);
  return m;
}

TEST(AwbMeasure, LogarithmAtTheGivenPoints) {
  // The results are log2 with 12 fraction bits: 64 gives 6 x 4096, and log2(100) x 4096 is 27213.
  // Zero has no logarithm, so its result is pinned as a fixed value of its own. For 1023 the exact
  // figure is about 40954, so 40956 pins the approximation and not the mathematics.
  EXPECT_EQ(stat3a_lg(0, 12), 61474);
  EXPECT_EQ(stat3a_lg(1, 12), 0);
  EXPECT_EQ(stat3a_lg(1023, 12), 40956);
  EXPECT_EQ(stat3a_lg(64, 12), 6 * 4096);
  EXPECT_EQ(stat3a_lg(100, 12), 27213);
}

TEST(AwbMeasure, SquareRootLookup) {
  // The lookup returns 16 x sqrt(a): 25 gives 80 and 16384 gives 128 x 16 = 2048. It is
  // approximate, as 30000 gives 2770 where exact arithmetic gives 2771. From 32768 on the result
  // stays at 2896.
  const struct { uint32_t a; uint16_t v; } rows[] = {
      {0, 0}, {2, 23}, {3, 28}, {25, 80}, {16384, 2048}, {30000, 2770}, {32767, 2896}, {32768, 2896}, {65535, 2896}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a);
    EXPECT_EQ(stat3a_sqrt_lookup(r.a), r.v);
  }
}

TEST(AwbMeasure, CurveLookupUsesPowerOfTwoSpacing) {
  const uint16_t xs[4] = {16, 32, 40, 100};
  const uint8_t ys[4] = {10, 50, 30, 200};
  // Inputs outside the knots take the end values. Inside, the interpolation rounds: 31 gives 10 +
  // 40 x 15 / 16 = 47.5, so 48. At 70 the divisor is 32 instead of 60, which gives 30 + 159 = 189,
  // where a true linear blend would give 115. Knots therefore need power-of-two spacing for a
  // proper line.
  const struct { int a; int v; } rows[] = {
      {0, 10}, {16, 10}, {24, 30}, {31, 48}, {36, 40},  // spacings 16 and 8
      {70, 30 + ((170 * 30 + 16) >> 5)},              // spacing 60 counts as 32
      {100, 200}, {500, 200}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a);
    EXPECT_EQ(stat3a_curve(r.a, xs, ys, 4), static_cast<uint8_t>(r.v));
  }
}

TEST(AwbMeasure, BlockMeansYuvAndXyForEveryPattern) {
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(pattern);
    const auto frame = uniform_frame(64, 64, pattern, 400, 800, 1200, 1600);
    // A window of 60 in blocks of 4 pixels gives 15 blocks each way, so the last 4 rows and
    // columns of the 64 x 64 frame stay outside.
    RawAwbPara p = open_para(60, 60);
    p.rawBayerPattern = pattern;
    auto m = measure(frame, 64, 64, p);
    ASSERT_EQ(m->result, 0);
    ASSERT_EQ(m->blocks.bw, 15);
    ASSERT_EQ(m->blocks.bh, 15);
    EXPECT_EQ(m->blocks.rgb[0], 1600);  // B
    EXPECT_EQ(m->blocks.rgb[1], 1000);  // (800 + 1200) / 2
    EXPECT_EQ(m->blocks.rgb[2], 400);
    EXPECT_EQ(m->blocks.yuv[0], 56);
    EXPECT_EQ(m->blocks.yuv[1], 153);
    EXPECT_EQ(m->blocks.yuv[2], 106);
    // The coordinates are log ratios in steps of 1/1024, with the matrix of open_para passing them
    // through: log2(400 / 1000) x 1024 is about -1353.7 and log2(1600 / 1000) x 1024 about 694.3.
    EXPECT_EQ(m->blocks.xy[0], -1353);
    EXPECT_EQ(m->blocks.xy[1], 695);
    EXPECT_FLOAT_EQ(m->blocks.ratio_gr[0], 2.5f);
    EXPECT_FLOAT_EQ(m->blocks.ratio_gb[0], 0.625f);
  }
}

TEST(AwbMeasure, WeightingOffCountsEveryWhitePointAt255) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);
  const RawAwbPara p = open_para(60, 60, 2);
  auto m = measure(frame, 60, 60, p);
  ASSERT_EQ(m->result, 0);
  for (int j = 0; j < 2; ++j) {
    for (int c = 0; c < 3; ++c) {
      const WpSums& w = m->stats.light_stats[j][c];
      // 15 x 15 blocks each add the fixed weight 255. With weighting off there is no final shift
      // by 8, so the full product remains; wpnum2 counts the same blocks without a weight.
      EXPECT_EQ(w.wpnum, 255 * 225);
      EXPECT_EQ(w.sum_r, 255 * 225 * (400 >> 4));
      EXPECT_EQ(w.wpnum2, 225);
      EXPECT_EQ(w.wp_hist[0], 225);  // every white point in bin 0 without weighting
    }
  }
  // A block accepted by both lights counts once for each light here, but once in its grid cell, as
  // the next check shows.
  EXPECT_EQ(m->stats.wp_total_nor, 2 * 225);
  EXPECT_EQ(m->stats.blk_result[0].wpnum, 1);
  EXPECT_EQ(m->stats.blk_result[224].sum_g, 1000 >> 4);
  // Flag slot i reports light i, following the index list set in open_para. Slot 2 names light 2,
  // which is not in use when two lights are set, so it stays 0.
  EXPECT_EQ(m->stats.blk_result[0].wp_flag[0], 1);
  EXPECT_EQ(m->stats.blk_result[0].wp_flag[1], 1);
  EXPECT_EQ(m->stats.blk_result[0].wp_flag[2], 0);
  EXPECT_EQ(m->stats.light_stats[2][0].wpnum, 0);
}

TEST(AwbMeasure, WeightCurveLumaBinsAndFinishingShift) {
  // The bin is the 8-bit luma divided by 8: level 1600 becomes 100 and falls in bin 12, level 4095
  // becomes 255 and falls in bin 31.
  const struct { uint16_t level; int bin; } rows[] = {{0, 0}, {4095, 31}, {1600, 12}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.level);
    const auto frame = uniform_frame(60, 60, 0, r.level, r.level, r.level, r.level);
    RawAwbPara p = open_para(60, 60);
    p.sw_rawawb_wp_diff_wei_en = 1;
    for (int k = 0; k < 9; ++k) {
      p.sw_rawawb_wp_diff_weicurve_y[k] = static_cast<uint16_t>(32 * k);
      p.sw_rawawb_wp_diff_weicurve_w[k] = static_cast<uint8_t>(100 + 10 * k);
    }
    auto m = measure(frame, 60, 60, p);
    ASSERT_EQ(m->result, 0);
    const int y8 = m->blocks.yuv[0];
    const int w = stat3a_curve(y8, p.sw_rawawb_wp_diff_weicurve_y, p.sw_rawawb_wp_diff_weicurve_w, 9);
    EXPECT_EQ(m->stats.wp_weight_hist[r.bin], 225);
    EXPECT_EQ(m->stats.light_stats[0][0].wp_hist[r.bin], 225);
    // With weighting on, the sums are rounded and shifted right by 8 at the end. For luma 100 the
    // curve gives 130 + 1 = 131, so wpnum is (131 x 225 + 128) >> 8 = 115, while wpnum2 keeps the
    // plain 225.
    EXPECT_EQ(m->stats.light_stats[0][0].wpnum, (int64_t{w} * 225 + 128) >> 8);
    EXPECT_EQ(m->stats.light_stats[0][0].sum_g, (int64_t{w} * 225 * (r.level >> 4) + 128) >> 8);
    EXPECT_EQ(m->stats.light_stats[0][0].wpnum2, 225);
  }
}

TEST(AwbMeasure, UvCrossingTestWithEqualVEdges) {
  // The array holds five u values followed by five v values, with the first corner repeated to
  // close the outline. The builder doubles them, so this square spans 100 to 200 in both
  // directions.
  const float square[10] = {50, 100, 100, 50, 50, 50, 50, 100, 100, 50};
  AwbUvPolygon poly;
  stat3a_build_uv_polygon(square, &poly);
  EXPECT_EQ(poly.num, 5);
  EXPECT_EQ(poly.u[1], 200);
  EXPECT_EQ(poly.islope[0], 0x3FFFF);  // equal v at both ends
  EXPECT_EQ(poly.islope[1], 0);
  EXPECT_EQ(poly.islope[2], 0x3FFFF);
  // The v range is half open: a point at v = 100 is outside and one at v = 200 is inside. This
  // lets a crossing at a shared corner count for one edge instead of two.
  const struct { int u, v; bool in; } rows[] = {
      {150, 150, true}, {101, 199, true}, {250, 150, false}, {50, 150, false}, {150, 250, false}, {150, 100, false},
      {150, 200, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.u) + "," + std::to_string(r.v));
    EXPECT_EQ(stat3a_uv_test(poly, r.u, r.v), r.in);
  }
  const float slanted[10] = {10, 30, 20, 10, 10, 10, 10, 30, 30, 10};
  stat3a_build_uv_polygon(slanted, &poly);
  EXPECT_EQ(poly.islope[1], -511);  // trunc((40 - 60) / (60 - 20) x 1024 + 0.5)
  AwbUvPolygon few{};
  few.num = 1;
  EXPECT_FALSE(stat3a_uv_test(few, 0, 0));
}

TEST(AwbMeasure, ThreeDYuvSlotTest) {
  AwbYuvSlot s{};
  s.ref_v = 106;
  s.b_ydis = 56 + 3;
  s.th[0] = 3;
  for (int k = 0; k < 6; ++k) s.dis[k] = static_cast<uint16_t>(64 * k);
  // The reference luma is 59 and the block has 56, so the difference of 3 passes at threshold 3
  // and fails at 2.
  EXPECT_TRUE(stat3a_yuv3d_test(s, 56, 153, 106));
  s.th[0] = 2;
  EXPECT_FALSE(stat3a_yuv3d_test(s, 56, 153, 106));
  // A distance of 5 (16 x 5 = 80 in the lookup) reads th between 64 and 128.
  s.ref_u = 3;
  s.ref_v = 110;
  for (int k = 0; k < 6; ++k) s.th[k] = static_cast<uint8_t>(10 * (k + 1));
  s.slope_ydis = 16384;
  s.b_ydis = 0;
  // The offsets 3 and 4 make the distance 5, looked up as 80. The slope turns that into a
  // reference luma of 80, and the threshold is 20 + 10 x 16 / 64 = 22.5, rounded to 23. A luma 23
  // above passes and 24 above fails.
  EXPECT_TRUE(stat3a_yuv3d_test(s, 80 + 23, 153, 106));
  EXPECT_FALSE(stat3a_yuv3d_test(s, 80 + 24, 153, 106));
}

TEST(AwbMeasure, FailedThreeDYuvCountsInWpnum2Only) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);
  RawAwbPara p = open_para(60, 60, 2);
  p.sw_rawawb_3dyuv_ls_idx[1] = 1;  // slot 1 serves light 1 and rejects everything
  // The thresholds of this slot are zero, so only a luma of exactly 250 would pass. The frame is
  // far darker, yet wpnum2 still counts its blocks because it ignores this test.
  p.yuv3d[1].b_ydis = 250;
  p.sw_rawawb_3dyuv_ls_idx[2] = 0;  // light 0's slot passes
  p.yuv3d[2].b_ydis = 0;
  for (uint8_t& t : p.yuv3d[2].th) t = 255;
  auto m = measure(frame, 60, 60, p);
  EXPECT_EQ(m->stats.light_stats[1][0].wpnum, 0);
  EXPECT_EQ(m->stats.light_stats[1][0].wpnum2, 225);
  EXPECT_EQ(m->stats.light_stats[0][0].wpnum, 255 * 225);
}

TEST(AwbMeasure, InclusiveXyRangesAndTheXyMark) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);  // x -1353, y 695
  // The y bounds run from high to low, so y0 is the upper limit. The small range keeps its zeros
  // and cannot hold x = -1353.
  const struct { int x0, x1, y0, y1; bool in; } rows[] = {
      {-1353, -1353, 695, 695, true}, {-1352, 0, 695, 695, false}, {-2000, -1354, 695, 695, false},
      {-1353, -1353, 694, 600, false}, {-1353, -1353, 800, 696, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.x0);
    RawAwbPara p = open_para(60, 60);
    p.sw_rawawb_xy_en = 1;
    p.sw_rawawb_blk_measure_mode = 3;
    p.nor[0] = {r.x0, r.x1, r.y0, r.y1};
    p.big[0] = {-4096, 4096, 4096, -4096};
    auto m = measure(frame, 60, 60, p);
    EXPECT_EQ(m->stats.light_stats[0][kXyNormal].wpnum2, r.in ? 225 : 0);
    EXPECT_EQ(m->stats.light_stats[0][kXyBig].wpnum2, 225);
    EXPECT_EQ(m->stats.light_stats[0][kXySmall].wpnum2, 0);
    EXPECT_EQ(m->stats.blk_result[0].wpnum, r.in ? 1 : 0);  // mode 3 follows the normal range
  }
}

TEST(AwbMeasure, ExclusionRangesInBothDomains) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);  // U2 306, V2 212
  struct Row {
    const char* name;
    int domain, uvEn, xyEn;
    AwbExcRange range;
    int64_t wpnum2Nor, excCount;
  };
  // The three leading range fields are the domain, the exclude switch and the measure switch.
  // Excluding and measuring are independent, and a range has no effect while the test of its
  // domain is off.
  const Row rows[] = {
      {"uv exclude", 1, 1, 0, {1, 1, 1, 306, 306, 212, 212}, 0, 225},
      {"uv outside", 1, 1, 0, {1, 1, 1, 307, 400, 212, 212}, 225, 0},
      {"uv test off", 1, 0, 0, {1, 1, 1, 306, 306, 212, 212}, 225, 0},
      {"xy exclude", 2, 0, 1, {2, 1, 0, -1353, -1353, 695, 695}, 0, 0},
      {"xy measure only", 2, 0, 1, {2, 0, 1, -1353, -1353, 695, 695}, 225, 225},
      {"xy test off", 2, 0, 0, {2, 1, 1, -1353, -1353, 695, 695}, 225, 0},
      {"zero width", 1, 1, 0, {1, 1, 1, 306, 305, 212, 212}, 225, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RawAwbPara p = open_para(60, 60);
    p.sw_rawawb_uv_en = static_cast<uint8_t>(r.uvEn);
    p.sw_rawawb_xy_en = static_cast<uint8_t>(r.xyEn);
    const float all[10] = {0, 255, 255, 0, 0, 0, 0, 255, 255, 0};
    // With the uv test on, a block must lie in the light's polygon before it can count. This one
    // covers the whole plane, so a missing count can come only from the exclusion range.
    stat3a_build_uv_polygon(all, &p.uv[0]);
    p.nor[0] = p.big[0] = p.sma[0] = {-4096, 4096, 4096, -4096};
    p.exc[3] = r.range;
    auto m = measure(frame, 60, 60, p);
    EXPECT_EQ(m->stats.light_stats[0][kXyNormal].wpnum2, r.wpnum2Nor);
    EXPECT_EQ(m->stats.exc_result[3].wpnum, r.excCount);
    EXPECT_EQ(m->stats.exc_result[3].sum_r, r.excCount * (400 >> 4));
  }
}

TEST(AwbMeasure, GridSumsPerMeasureModeAndLimits) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);
  // Mode 1 counts a block even when it breaks the red limit or misses the polygon. Mode 2 needs
  // both to pass. Mode 3 follows the xy result, and with that test off it counts despite the
  // failed polygon.
  const struct { int mode; int rMax; bool uvPass; int64_t cell; } rows[] = {
      {1, 255, false, 1}, {2, 255, false, 0}, {2, 255, true, 1}, {3, 255, false, 1}, {1, 24, true, 1},
      {2, 24, true, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode * 1000 + r.rMax);
    RawAwbPara p = open_para(60, 60);
    p.sw_rawawb_blk_measure_mode = r.mode;
    p.sw_rawawb_r_max = static_cast<uint16_t>(r.rMax);  // R8 is 25
    p.sw_rawawb_uv_en = 1;
    const float box[10] = {0, 255, 255, 0, 0, 0, 0, 255, 255, 0};
    const float none[10] = {0, 1, 1, 0, 0, 0, 0, 1, 1, 0};
    stat3a_build_uv_polygon(r.uvPass ? box : none, &p.uv[0]);
    auto m = measure(frame, 60, 60, p);
    EXPECT_EQ(m->stats.blk_result[7 * 15 + 7].wpnum, r.cell);
  }
}

TEST(AwbMeasure, GridCoversOnlyFifteenCellsAndMultiWindowFlags) {
  // 64 blocks across with cells of 4 blocks: columns 60..63 are in no cell.
  const auto frame = uniform_frame(256, 64, 0, 400, 1000, 1000, 1600);
  RawAwbPara p = open_para(256, 64);
  EXPECT_EQ(p.sw_rawawb_blk_v_size, 4);
  p.sw_rawawb_multiwindow_en = 1;
  p.multiwindow[2] = {9, 0, 1, 8};  // touches block column 2 in block rows 0 and 1
  p.multiwindow[5] = {0, 0, 0, 64};  // zero width: ignored
  auto m = measure(frame, 256, 64, p);
  ASSERT_EQ(m->result, 0);
  int64_t inCells = 0;
  for (int i = 0; i < kAwbGridCells; ++i) inCells += m->stats.blk_result[i].wpnum;
  // The 16 block rows make cells one block high, so the last row is left out as well as the four
  // columns. The light statistics below still count all 64 x 16 blocks.
  EXPECT_EQ(inCells, 60 * 15);
  EXPECT_EQ(m->stats.light_stats[0][0].wpnum2, 64 * 16);
  int flagged = 0;
  for (int i = 0; i < 64 * 16; ++i) flagged += m->blocks.flags[i];
  EXPECT_EQ(flagged, 2);
  EXPECT_EQ(m->blocks.flags[2], 1);
  EXPECT_EQ(m->blocks.flags[64 + 2], 1);
  EXPECT_EQ(m->stats.mw_light_stats[0][0].wpnum2, 2);
  EXPECT_EQ(m->stats.mw_light_stats[0][0].wpnum, 2 * 255);
}

TEST(AwbMeasure, WindowThatCannotBeMeasuredIsRefused) {
  const auto frame = uniform_frame(64, 64, 0, 400, 1000, 1000, 1600);
  // The first two windows run past the frame (8 + 60 > 64). The other two fit but give fewer than
  // 15 blocks across: 56 / 4 = 14 and 64 / 8 = 8.
  const struct { int x, y, w, h, ds; } rows[] = {
      {8, 0, 60, 60, 4}, {0, 8, 60, 60, 4}, {0, 0, 56, 60, 4}, {0, 0, 64, 64, 8}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.x * 1000 + r.y * 100 + r.w);
    RawAwbPara p = open_para(r.w, r.h, 1, r.ds);
    p.sw_rawawb_h_offs = static_cast<uint16_t>(r.x);
    p.sw_rawawb_v_offs = static_cast<uint16_t>(r.y);
    ConsoleCapture console;
    auto m = measure(frame, 64, 64, p, r.ds);
    EXPECT_EQ(m->result, 1);
    EXPECT_NE(console.text().find("STAT3A_AWB: window"), std::string::npos);
    EXPECT_EQ(m->blocks.rgb, nullptr);
  }
}

TEST(AwbMeasure, LightsAboveEightCountAsEight) {
  const auto frame = uniform_frame(60, 60, 0, 400, 1000, 1000, 1600);
  RawAwbPara p = open_para(60, 60, 12);
  auto m = measure(frame, 60, 60, p);
  ASSERT_EQ(m->result, 0);
  // A count of 12 is cut to 8, so index 7 is the last light measured and the total holds 8 x 225
  // blocks.
  EXPECT_EQ(m->stats.light_stats[7][0].wpnum2, 225);
  EXPECT_EQ(m->stats.wp_total_nor, 8 * 225);
}

}  // namespace
