// Dehaze version 1: the frame algorithm on small synthetic frames, its block
// grids and range filter, its histogram curves, and the mended edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../console_capture.h"
#include "../colour_test_util.h"
#include "dehaze_test_util.h"
#include "pipesim/color/dehaze/dehaze.h"
#include "pipesim/color/dehaze/dehaze_v1.h"

using namespace pipesim;
using namespace dehaze_test;
using pipesim_test::ConsoleCapture;
using pipesim_test::ImagePtr;
using pipesim_test::make_image;

namespace {

struct V1Result {
  std::vector<uint16_t> r, g, b;
  DehazeV1Trace trace{};
};

// Runs the core on a frame whose triples are R, G, B of d bits.
V1Result run_core(const VxdehazeRegs& regs, const Frame& f, int d, OwnWork& w, int32_t counter) {
  V1Result out;
  const size_t n = f.pixels();
  out.r.assign(n, 0);
  out.g.assign(n, 0);
  out.b.assign(n, 0);
  dehaze_v1_core(regs, f.samples.data(), f.width, f.height, d, w.work, counter, out.r.data(), out.g.data(),
                 out.b.data(), nullptr, &out.trace);
  return out;
}

TEST(DehazeV1, BigModeStartsAboveWidth2560) {
  const DehazeV1Geometry normal = dehaze_v1_geometry(2560, 40);
  EXPECT_FALSE(normal.big);
  EXPECT_EQ(normal.statWidth, 2560);
  EXPECT_EQ(normal.bw, 160);
  EXPECT_EQ(normal.bh, 3);
  const DehazeV1Geometry big = dehaze_v1_geometry(2561, 65);
  EXPECT_TRUE(big.big);
  EXPECT_EQ(big.statWidth, 1281);
  EXPECT_EQ(big.statHeight, 33);
  EXPECT_EQ(big.bw, 81);
  EXPECT_EQ(big.bh, 3);
}

TEST(DehazeV1, FrameCountRampOfTheIirs) {
  // stab_fnum 8: 32 on the first run, 42 on the second, 56 from the seventh.
  const uint32_t expected[9] = {32, 42, 48, 51, 53, 54, 56, 56, 56};
  for (int run = 0; run < 9; ++run) EXPECT_EQ(dehaze_v1_iir_factor(run, 8), expected[run]) << run;
  EXPECT_EQ(dehaze_v1_iir_factor(0, 1), 0u);
  EXPECT_EQ(dehaze_v1_iir_factor(20, 1), 0u);
  EXPECT_EQ(dehaze_v1_iir_factor(5, 0), 0u);  // zero frame count: the run's own value
}

TEST(DehazeV1, FirstRunSetsTheWorkBlockAndStaysNearTheInput) {
  OwnWork w;
  VxdehazeRegs regs = v1_regs();
  regs.hist_en = 0;
  const Frame f = hazy_frame(64, 48, 3);
  const V1Result res = run_core(regs, f, 12, w, 0);
  // The work block holds this run's grids and the states moved from 3, 200, 205.
  EXPECT_NE(w.work.wt_iir, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(w.work.curve_r[i], 16 * i);  // ramps moved towards ramps
  size_t close = 0;
  for (size_t i = 0; i < f.pixels(); ++i) {
    const int diffs[3] = {res.r[i] - f.samples[3 * i], res.g[i] - f.samples[3 * i + 1], res.b[i] - f.samples[3 * i + 2]};
    if (std::all_of(diffs, diffs + 3, [](int v) { return std::abs(v) <= 64; })) ++close;
  }
  EXPECT_GT(close, f.pixels() * 95 / 100);
}

TEST(DehazeV1, WithoutRecoveryAndCurvesOnlyTheTwoLowBitsGo) {
  OwnWork w;
  VxdehazeRegs regs = v1_regs();
  regs.dc_en = 0;
  regs.hist_en = 0;
  const Frame f = hazy_frame(40, 36, 9);
  for (int32_t counter : {0, 1}) {
    const V1Result res = run_core(regs, f, 12, w, counter);
    for (size_t i = 0; i < f.pixels(); ++i) {
      ASSERT_EQ(res.r[i], f.samples[3 * i] & ~3) << i;
      ASSERT_EQ(res.g[i], f.samples[3 * i + 1] & ~3) << i;
      ASSERT_EQ(res.b[i], f.samples[3 * i + 2] & ~3) << i;
    }
  }
}

TEST(DehazeV1, FullUserShareReplacesTheEstimates) {
  OwnWork w;
  VxdehazeRegs regs = v1_regs();
  regs.cfg_alpha = 255;  // counts as 256
  regs.hist_para_en = 1;
  regs.stab_fnum = 1;
  const Frame f = hazy_frame(48, 48, 5);
  const V1Result res = run_core(regs, f, 12, w, 0);
  EXPECT_EQ(res.trace.wt, regs.cfg_wt);
  EXPECT_EQ(res.trace.air, regs.cfg_air);
  EXPECT_EQ(res.trace.tmax, regs.cfg_tmax);
  EXPECT_EQ(res.trace.strength, static_cast<uint32_t>(regs.cfg_gratio));
  // stab_fnum 1: every state takes the run's value.
  EXPECT_EQ(w.work.wt_iir, regs.cfg_wt);
  EXPECT_EQ(w.work.air_iir, regs.cfg_air);
  EXPECT_EQ(w.work.tmax_iir, regs.cfg_tmax);
}

TEST(DehazeV1, StatesFollowTheWeightRampOverRuns) {
  OwnWork w;
  VxdehazeRegs regs = v1_regs();
  regs.cfg_alpha = 255;
  regs.wt_sigma = 4096;  // x = (dlt + 2048) >> 12 = 0 for small steps: w = 4 v
  regs.cfg_wt = 100;
  const Frame f = hazy_frame(32, 32, 1);
  run_core(regs, f, 12, w, 0);  // v 32: w 128
  EXPECT_EQ(w.work.wt_iir, (128 * 3 + 128 * 100 + 128) / 256);
  const uint16_t before = w.work.wt_iir;
  regs.cfg_wt = 110;
  run_core(regs, f, 12, w, 1);  // v 42: w 168
  EXPECT_EQ(w.work.wt_iir, (168 * before + 88 * 110 + 128) / 256);
}

TEST(DehazeV1, MergedChannelsGiveOneCurveOfTheMergedHistogram) {
  OwnWork w;
  VxdehazeRegs regs = v1_regs();
  regs.dc_en = 0;  // dehazed planes are the input: three equal planes
  regs.hist_channel = 1;
  regs.stab_fnum = 1;
  Frame f = hazy_frame(48, 40, 2);
  for (size_t i = 0; i < f.pixels(); ++i) f.samples[3 * i + 1] = f.samples[3 * i + 2] = f.samples[3 * i];
  run_core(regs, f, 12, w, 0);
  std::vector<uint16_t> plane(f.pixels());
  for (size_t i = 0; i < f.pixels(); ++i) plane[i] = f.samples[3 * i] >> 2;
  uint32_t bins[64];
  dehaze_v1_edge_hist(plane.data(), 48, 40, 10, dehaze_v1_kernels(regs), 23, regs, bins);
  uint32_t merged[64];
  for (int k = 0; k < 64; ++k) merged[k] = bins[k] * 3 * 5 / 16;
  uint16_t expected[64];
  dehaze_v1_cdf_curve(merged, 10, expected);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(w.work.curve_r[k], expected[k]) << k;
    EXPECT_EQ(w.work.curve_g[k], expected[k]) << k;
    EXPECT_EQ(w.work.curve_b[k], expected[k]) << k;
  }
}

// A luma plane of two levels, one per block row.
std::vector<uint16_t> two_level_luma(int w, int h, uint16_t top, uint16_t bottom) {
  std::vector<uint16_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::fill(p.begin() + static_cast<size_t>(y) * w, p.begin() + static_cast<size_t>(y + 1) * w, y < h / 2 ? top : bottom);
  return p;
}

TEST(DehazeV1, LumaBlockStatisticsWeightBinsOneAbove) {
  VxdehazeRegs regs = v1_regs();
  regs.air_min = 0;
  const std::vector<uint16_t> luma = two_level_luma(64, 32, 60, 120);  // 4 blocks of each
  struct Row {
    int32_t yblk;
    uint32_t wt1;
  };
  // bmin 60, gmean 90; bins 60 and 120 reach 4 blocks: spread 20, dark range up
  // to 80 -> dmean 61, wt1 = 61 * 256 / 90. No bin reaching: spread 0, none dark.
  const Row rows[] = {{4, 61 * 256 / 90}, {5, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.yblk);
    regs.yblk_th = r.yblk;
    const DehazeV1AirEstimate est = dehaze_v1_estimate_air(luma.data(), 64, 32, regs);
    EXPECT_EQ(est.wt1, r.wt1);
    EXPECT_EQ(est.air, 121u);  // bright bins from min(120, max(240, 150)) - 1: 120 weighs 121
  }
}

TEST(DehazeV1, BigModeCountsBlocksOfTheHalvedFrame) {
  // 2576 x 64: the statistics are 1288 x 32, two block rows of 81 blocks.
  const int W = 2576, H = 64;
  Frame f{W, H, std::vector<uint16_t>(3 * static_cast<size_t>(W) * H)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) f.samples[3 * (static_cast<size_t>(y) * W + x) + c] = y < 32 ? 60 << 4 : 120 << 4;
  VxdehazeRegs regs = v1_regs();
  regs.air_min = 0;
  regs.hist_en = 0;
  for (int32_t yblk : {81, 82}) {
    SCOPED_TRACE(yblk);
    OwnWork w;
    regs.yblk_th = yblk;
    const V1Result res = run_core(regs, f, 12, w, 0);
    if (yblk == 81) {
      EXPECT_EQ(res.trace.wt1, 61u * 256 / 90);
    } else {
      EXPECT_EQ(res.trace.wt1, 0u);
    }
  }
}

TEST(DehazeV1, HistogramBoundsOutsideTheBinsAreClamped) {
  VxdehazeRegs regs = v1_regs();
  std::vector<uint16_t> dark(32 * 32, 10);
  regs.dc_min_th = 300;  // counts as 256: every value is below it
  regs.dc_max_th = -5;   // every value counts as bright
  // lo = 1024, hi = 1024 / 256 = 4, N = 2048; N x rx x ry = 2^32 wraps to 0: q = 0.
  EXPECT_EQ(dehaze_v1_dark_weight(dark.data(), 32, 32, regs), static_cast<uint32_t>((256 * 256 + 128) / 256));
  const std::vector<uint16_t> luma = two_level_luma(64, 32, 60, 120);
  regs.yhist_th = 400;  // counts as 255
  regs.yblk_th = 4;
  regs.air_min = 0;
  EXPECT_EQ(dehaze_v1_estimate_air(luma.data(), 64, 32, regs).wt1, 61u * 256 / 90);
  regs.yhist_th = -3;  // counts as 0: the bright correction takes every block
  const DehazeV1AirEstimate est = dehaze_v1_estimate_air(luma.data(), 64, 32, regs);
  EXPECT_LE(est.wt1, static_cast<uint32_t>(regs.wt_max));
}

// --- Block grids and range filter -----------------------------------------

TEST(DehazeV1Grid, BlocksPastTheEdgeRepeatTheLastRowAndColumn) {
  // 5 x 5 plane, 4 x 4 blocks: block (1, 1) is the corner value repeated.
  std::vector<uint16_t> p(25);
  for (int i = 0; i < 25; ++i) p[i] = static_cast<uint16_t>(i);
  p[24] = 0x1FF;  // its low 8 bits are 255
  uint16_t mx[4], mean[4];
  dehaze_block_max(p.data(), 5, 5, 4, mx);
  dehaze_block_mean(p.data(), 5, 5, 4, mean);
  EXPECT_EQ(mx[0], 18);
  EXPECT_EQ(mx[3], 255);
  EXPECT_EQ(mean[3], 0x1FF);
  EXPECT_EQ(mean[1], (4 * (4 + 9 + 14 + 19) + 8) / 16);  // column 4 repeated
  EXPECT_EQ(mean[2], (4 * (20 + 21 + 22 + 23) + 8) / 16);  // row 4 repeated
}

struct GridRun {
  std::vector<uint16_t> airMap, grid;
  std::vector<uint32_t> factor;
};

GridRun run_stage(bool air, const std::vector<uint16_t>& plane, int W, int H, const VxdehazeRegs& regs,
                  const DehazeWork& work, const std::vector<uint16_t>& previous, int32_t counter) {
  const DehazeV1Geometry g = dehaze_v1_geometry(W, H);
  GridRun out;
  out.airMap.assign(plane.size(), 0);
  out.factor.assign(plane.size(), 0);
  out.grid.assign(static_cast<size_t>(g.bw) * g.bh, 0);
  DehazeV1RangeFilter stage({air, plane.data(), previous.data(), out.grid.data()}, g, regs, work, 10, counter);
  for (int y = 0; y < H; ++y) {
    const size_t row = static_cast<size_t>(y) * W;
    stage.row(y, plane.data() + row, air ? out.airMap.data() + row : nullptr, out.factor.data() + row);
  }
  return out;
}

TEST(DehazeV1Grid, FirstRunFactorOnAFullHazePlane) {
  OwnWork w;
  w.work.tmax_iir = 205;
  const VxdehazeRegs regs = v1_regs();
  const std::vector<uint16_t> haze(48 * 40, 255), prev(12, 0);
  const GridRun run = run_stage(false, haze, 48, 40, regs, w.work, prev, 0);
  for (uint32_t f : run.factor) ASSERT_EQ(f, 262144u / 255);  // 1028
}

TEST(DehazeV1Grid, BorderPixelsClampTheirTaps) {
  OwnWork w;
  w.work.air_iir = 0;
  VxdehazeRegs regs = v1_regs();
  regs.enhance_en = 1;
  regs.air_thed = 0;  // range weights all 256
  regs.air_weitcur = 0;
  for (int32_t& t : regs.air_bf_h_3x3) t = 4;  // w = 32 for every tap
  const int W = 64, H = 64;
  // Previous grid (4 x 4) with rows 50, 60, 70, 80.
  std::vector<uint16_t> prev(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) prev[r * 4 + c] = static_cast<uint16_t>(50 + 10 * r);
  const std::vector<uint16_t> plane(W * H, 90);
  const GridRun run = run_stage(true, plane, W, H, regs, w.work, prev, 1);
  // Pixel (0, 0): tap rows 0, 0 (clamped) and 32 hold 50, 50, 65 in every tap
  // column: m = 32 x 3 x 165 / 72 = 220, air = 4 x (220 / 4).
  EXPECT_EQ(run.airMap[0], 4 * (220 / 4));
  EXPECT_EQ(run.factor[0], 1024u);  // enhance mode: enhance_value
}

TEST(DehazeV1Grid, EnhanceModeDropsTheAirFloor) {
  VxdehazeRegs regs = v1_regs();
  regs.air_thed = 0;
  OwnWork w;
  w.work.air_iir = 200;
  const std::vector<uint16_t> prev(16, 100), plane(64 * 64, 100);
  for (int enhance : {0, 1}) {
    SCOPED_TRACE(enhance);
    regs.enhance_en = enhance;
    regs.enhance_value = 1500;
    const GridRun run = run_stage(true, plane, 64, 64, regs, w.work, prev, 1);
    // Range scale 0: the plain weighted mean of taps (100) and centre (100) = 400 / 4.
    for (size_t i = 0; i < plane.size(); i += 97) ASSERT_EQ(run.airMap[i], enhance ? 4 * 100 : 4 * 200);
  }
  regs.enhance_en = 1;
  const GridRun haze = run_stage(false, plane, 64, 64, regs, w.work, prev, 1);
  for (uint32_t f : haze.factor) ASSERT_EQ(f, 1500u);
}

TEST(DehazeV1Grid, NoWeightAtAllGivesZero) {
  VxdehazeRegs regs = v1_regs();
  regs.air_weitcur = 0;
  regs.dc_weitcur = 0;
  for (int32_t& t : regs.air_bf_h_3x3) t = 0;
  for (int32_t& t : regs.dc_bf_h_5x5) t = 0;
  OwnWork w;
  w.work.air_iir = 0;
  w.work.tmax_iir = 205;
  const std::vector<uint16_t> prev(16, 100), plane(64 * 64, 120);
  const GridRun air = run_stage(true, plane, 64, 64, regs, w.work, prev, 1);
  const GridRun haze = run_stage(false, plane, 64, 64, regs, w.work, prev, 1);
  for (size_t i = 0; i < plane.size(); ++i) {
    ASSERT_EQ(air.airMap[i], 0);
    ASSERT_EQ(haze.factor[i], 0u);
  }
}

TEST(DehazeV1Grid, ZeroTransmissionStateMeansNoCap) {
  VxdehazeRegs regs = v1_regs();
  OwnWork w;
  const std::vector<uint16_t> prev(16, 1), plane(64 * 64, 1);  // nearly no haze left: a large 1/t
  w.work.tmax_iir = 205;
  const uint32_t capped = run_stage(false, plane, 64, 64, regs, w.work, prev, 1).factor[300];
  EXPECT_EQ(capped, 1048576u / 205);
  w.work.tmax_iir = 0;
  const uint32_t free = run_stage(false, plane, 64, 64, regs, w.work, prev, 1).factor[300];
  EXPECT_GT(free, capped);
}

// --- Histogram curves ------------------------------------------------------

TEST(DehazeV1Hist, FlatPlaneFillsOneBinThenClipsAndSpreads) {
  VxdehazeRegs regs = v1_regs();
  regs.hist_min = 256;  // every pixel weighs (256 + 8) >> 4 = 16
  const std::vector<uint16_t> plane(16 * 16, 512);
  uint32_t bins[64];
  dehaze_v1_edge_hist(plane.data(), 16, 16, 10, dehaze_v1_kernels(regs), 640, regs, bins);
  // 256 pixels -> bin 32 holds 256 after rounding; limit 256 x 640 / 64 / 256 = 10,
  // excess 246 spread as 3 per bin; bin 0 cleared.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(bins[k], k == 0 ? 0u : (k == 32 ? 13u : 3u)) << k;
  regs.hist_min = 3;  // a flat area weighs hist_min: (3 + 8) >> 4 = 0
  dehaze_v1_edge_hist(plane.data(), 16, 16, 10, dehaze_v1_kernels(regs), 640, regs, bins);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(bins[k], 0u);
}

TEST(DehazeV1Hist, ZeroNoiseThresholdCountsAsAFullEdge) {
  VxdehazeRegs regs = v1_regs();
  regs.hist_k = 0;  // threshold 0 everywhere
  regs.hist_min = 0;
  std::vector<uint16_t> plane(8 * 8, 0);
  uint32_t bins[64];
  dehaze_v1_edge_hist(plane.data(), 8, 8, 10, dehaze_v1_kernels(regs), 256 * 64, regs, bins);
  // 64 pixels of weight (256 + 8) >> 4 = 16 in bin 0, rounded to 64, then cleared;
  // the limit (64) keeps everything, so the sum outside bin 0 stays 0.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(bins[k], 0u);
  std::vector<uint16_t> mid(8 * 8, 400);
  dehaze_v1_edge_hist(mid.data(), 8, 8, 10, dehaze_v1_kernels(regs), 256 * 64, regs, bins);
  EXPECT_EQ(bins[25], 64u);
}

TEST(DehazeV1Hist, OffsetsPastTheNoiseTableTakeItsLastKnot) {
  VxdehazeRegs regs = v1_regs();
  regs.hist_min = 0;
  regs.hist_k = 256;  // thr = table value
  // A step of 1 level between rows: |G0| = 4 (1 2 1 above minus the pixel row).
  std::vector<uint16_t> plane(4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) plane[y * 4 + x] = static_cast<uint16_t>((200 + (y == 0 ? 1 : 0)) * 4);
  uint32_t at[64], beyond[64];
  regs.hist_th_off = 511 - 200;  // l + off = 511, the last interpolated point
  dehaze_v1_edge_hist(plane.data(), 4, 4, 10, dehaze_v1_kernels(regs), 1 << 20, regs, at);
  regs.hist_th_off = 20000;  // far past the table
  dehaze_v1_edge_hist(plane.data(), 4, 4, 10, dehaze_v1_kernels(regs), 1 << 20, regs, beyond);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(at[k], beyond[k]) << k;
}

TEST(DehazeV1Hist, RampCurveIsTheIdentityUpToItsFlatLastSegment) {
  uint16_t ramp[64], table[1024];
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<uint16_t>(16 * i);
  dehaze_v1_curve_table(ramp, 10, table);
  for (int x = 0; x < 1008; ++x) ASSERT_EQ(table[x], x);
  for (int x = 1008; x < 1024; ++x) ASSERT_EQ(table[x], 1008);
  const uint16_t values[3] = {5, 1007, 1023};
  uint16_t result[3];
  dehaze_v1_apply_curve(ramp, values, 3, 10, 12, result);
  EXPECT_EQ(result[0], 20);
  EXPECT_EQ(result[1], 4028);
  EXPECT_EQ(result[2], 4032);
}

TEST(DehazeV1Hist, FallingSegmentFallsByFloor) {
  uint16_t curve[64], table[1024];
  for (int i = 0; i < 64; ++i) curve[i] = static_cast<uint16_t>(16 * i);
  curve[10] = 200;
  curve[11] = 196;
  dehaze_v1_curve_table(curve, 10, table);
  const uint16_t expected[6] = {200, 199, 199, 199, 199, 198};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(table[160 + j], expected[j]) << j;
  EXPECT_EQ(table[175], 200 - 4);  // floor(15 x -4 / 16) = -4
}

TEST(DehazeV1Hist, CdfCurveScalesByTheTotal) {
  uint32_t bins[64] = {};
  bins[10] = 2048;
  bins[40] = 2048;  // total 4096, s = 4
  uint16_t curve[64];
  dehaze_v1_cdf_curve(bins, 10, curve);
  EXPECT_EQ(curve[9], 0);
  EXPECT_EQ(curve[10], 512);
  EXPECT_EQ(curve[39], 512);
  EXPECT_EQ(curve[63], 1023);  // 1024 capped
  uint32_t few[64] = {};
  few[0] = 3;  // total >> 10 = 0 -> s = 1
  dehaze_v1_cdf_curve(few, 10, curve);
  EXPECT_EQ(curve[63], 3);
}

// --- Zero divisors of the page -------------------------------------------

TEST(DehazeV1, ZeroScalesAndFrameCountsTakeTheRunsValues) {
  VxdehazeRegs regs = v1_regs();
  regs.stab_fnum = 0;
  regs.sigma = 0;
  regs.wt_sigma = 0;
  regs.air_sigma = 0;
  regs.tmax_sigma = 0;
  regs.cfg_alpha = 255;
  const Frame f = hazy_frame(32, 32, 4);
  OwnWork w;
  run_core(regs, f, 12, w, 0);
  regs.stab_fnum = 8;  // large weight, but zero scales give x = 79, weight 0
  regs.cfg_wt = 77;
  regs.cfg_air = 180;
  regs.cfg_tmax = 300;
  run_core(regs, f, 12, w, 5);
  EXPECT_EQ(w.work.wt_iir, 77);
  EXPECT_EQ(w.work.air_iir, 180);
  EXPECT_EQ(w.work.tmax_iir, 300);
}

TEST(DehazeV1, AllZeroTransmissionRegistersRunOn) {
  VxdehazeRegs regs = v1_regs();
  regs.tmax_base = regs.tmax_off = regs.tmax_max = regs.cfg_tmax = 0;
  regs.stab_fnum = 1;
  const Frame f = hazy_frame(32, 32, 6);
  OwnWork w;
  run_core(regs, f, 12, w, 0);
  EXPECT_EQ(w.work.tmax_iir, 0);
  const V1Result second = run_core(regs, f, 12, w, 1);  // tmax_iir 0: no cap
  EXPECT_EQ(second.r.size(), f.pixels());
}

// --- The adapter on image records -------------------------------------------

void put_frame(IspImage& img, const Frame& f, const char* version, int depth = 12) {
  img.common.width = f.width;
  img.common.height = f.height;
  img.common.bitDepth = depth;
  img.formatCode = 4;
  std::snprintf(img.common.vxdehazeVersion, sizeof img.common.vxdehazeVersion, "%s", version);
  std::memcpy(img.slotData[0], f.samples.data(), f.samples.size() * 2);
}

int run_module(DehazeModule& m, IspImage& in, IspImage& out, OwnWork& w, int32_t counter) {
  dehaze_work_store(w.work, &m.handover);
  m.handover.counter = counter;
  const int rc = dehaze_processing(&m, &in, &out);
  w.work = dehaze_work_from(m.handover);
  return rc;
}

TEST(DehazeV1Module, SwitchedOffStagePassesTheInputOn) {
  ImagePtr in = make_image(), out = make_image();
  const Frame f = hazy_frame(24, 20, 8);
  put_frame(*in, f, "V1");
  std::fill(out->slotData[0], out->slotData[0] + f.samples.size(), uint16_t{0xABCD});
  DehazeModule m{};
  m.regs = v1_regs();
  m.regs.dehaze_en = 0;
  OwnWork w;
  EXPECT_EQ(run_module(m, *in, *out, w, 0), 0);
  EXPECT_EQ(0, std::memcmp(out->slotData[0], f.samples.data(), f.samples.size() * 2));
  EXPECT_EQ(out->common.width, 24);
}

TEST(DehazeV1Module, ChannelsOfTheSlotAreBlueGreenRed) {
  ImagePtr in = make_image(), out = make_image();
  Frame f = flat_frame(32, 32, 1000, 2000, 3000);  // B, G, R
  put_frame(*in, f, "V1");
  DehazeModule m{};
  m.regs = v1_regs();
  m.regs.dc_en = 0;
  m.regs.hist_en = 0;
  OwnWork w;
  run_module(m, *in, *out, w, 0);
  EXPECT_EQ(out->slotData[0][0], 1000);
  EXPECT_EQ(out->slotData[0][1], 2000);
  EXPECT_EQ(out->slotData[0][2], 3000);
  EXPECT_EQ(out->formatCode, 4);
}

TEST(DehazeV1Module, UnknownVersionPassesTheFrameThroughWithAnError) {
  ImagePtr in = make_image(), out = make_image();
  const Frame f = hazy_frame(16, 16, 7);
  put_frame(*in, f, "V3");
  DehazeModule m{};
  m.regs = v1_regs();
  OwnWork w;
  w.work.wt_iir = 11;
  ConsoleCapture capture;
  EXPECT_EQ(run_module(m, *in, *out, w, 0), 0);
  EXPECT_NE(capture.text().find("TR_ERROR: VXDEHAZE version \"V3\" is not V1 or V2, frame passed through"),
            std::string::npos)
      << capture.text();
  EXPECT_EQ(0, std::memcmp(out->slotData[0], f.samples.data(), f.samples.size() * 2));
  EXPECT_EQ(w.work.wt_iir, 11);  // the work block is untouched
}

}  // namespace
