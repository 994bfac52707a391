// Y_NR V3: grid, guide and edge map, radial gain, the curve lookup, the four
// stages, the bypass switches and the guide kept across runs of an input.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ynr_test_support.h"

using namespace pipesim;
using namespace ynr_test;

namespace {

// A V3 run with the module's own guide buffer standing in for the engine's.
struct V3Run {
  ModulePtr m;
  std::vector<uint16_t> guide;
  int W, H;
  V3Run(int w, int h) : m(make_module(w, h, 10, kWord422x10, "V3")), guide(1 << 16), W(w), H(h) {
    m->handover.buffers[0] = guide.data();
    m->handover.bytes[0] = guide.size() * sizeof(guide[0]);
  }
  std::vector<uint16_t> run(const std::vector<uint16_t>& in, int counter) {
    m->handover.counter = counter;
    std::vector<uint16_t> out(in.size());
    ynr_v3_process(m.get(), in.data(), W, H, 10, out.data());
    return out;
  }
};

TEST(YnrV3Grid, WideFramesUseLargerCellsSampledEveryOtherPixel) {
  const struct {
    int W, H, shift, block, tap, gw, gh;
  } rows[] = {{2560, 1440, 4, 16, 1, 160, 90}, {2561, 1440, 5, 32, 2, 81, 45}, {64, 54, 4, 16, 1, 4, 4},
              {3840, 2160, 5, 32, 2, 120, 68}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.W);
    YnrRegs r{};
    fill_v3_regs(r, row.W, row.H);
    const YnrV3Grid g = ynr_v3_grid(r, row.W, row.H);
    EXPECT_EQ(g.shift, row.shift);
    EXPECT_EQ(g.block, row.block);
    EXPECT_EQ(g.tap, row.tap);
    EXPECT_EQ(g.gw, row.gw);
    EXPECT_EQ(g.gh, row.gh);
  }
}

TEST(YnrV3Guide, FlatMeansAtHalfScale) {
  const struct {
    int value, guide;
  } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {1000, 500}, {1021, 511}, {1022, 511}, {1023, 511}};
  YnrRegs r{};
  fill_v3_regs(r, 40, 40);
  const YnrV3Grid grid = ynr_v3_grid(r, 40, 40);
  for (const auto& row : rows) {
    const std::vector<uint16_t> in(40 * 40, static_cast<uint16_t>(row.value));
    std::vector<uint16_t> g(grid.gw * grid.gh);
    ynr_v3_guide(in.data(), 40, 40, grid, g.data());
    for (uint16_t v : g) ASSERT_EQ(v, row.guide) << row.value;
  }
}

// The last cell row of a 40-row frame covers rows 32..47: rows 40..47 repeat
// row 39 (taps 7..15 of the kernel, weight 191 of 256).
TEST(YnrV3Guide, LastCellsRepeatTheLastRowAndColumn) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    const int W = wide ? 2600 : 40, H = 40;
    YnrRegs r{};
    fill_v3_regs(r, W, H);
    const YnrV3Grid grid = ynr_v3_grid(r, W, H);
    std::vector<uint16_t> in(W * H, 0);
    for (int c = 0; c < W; ++c) in[(H - 1) * W + c] = 1000;
    std::vector<uint16_t> g(grid.gw * grid.gh);
    ynr_v3_guide(in.data(), W, H, grid, g.data());
    // 16-row cells: the last row is taps 7..15 (191); 32-row cells sampled every
    // second row from row 32: rows 32, 34, ..., 38 then 39 for taps 4..15 (234).
    const int weight = wide ? 256 - (4 + 5 + 6 + 7) : 191;
    const int v = (256 * weight * 1000) >> 16;
    EXPECT_EQ(g[(grid.gh - 1) * grid.gw], (v + 1) >> 1);
    EXPECT_EQ(g[0], 0);
  }
  // Columns: the same with a bright last column.
  YnrRegs r{};
  fill_v3_regs(r, 40, 40);
  const YnrV3Grid grid = ynr_v3_grid(r, 40, 40);
  std::vector<uint16_t> in(40 * 40, 0);
  for (int y = 0; y < 40; ++y) in[y * 40 + 39] = 1000;
  std::vector<uint16_t> g(grid.gw * grid.gh);
  ynr_v3_guide(in.data(), 40, 40, grid, g.data());
  EXPECT_EQ(g[grid.gw - 1], (((256 * 191 * 1000) >> 16) + 1) >> 1);
}

TEST(YnrV3Guide, EdgeMapRisesWithTheGradientUpToTheCeiling) {
  YnrRegs r{};
  fill_v3_regs(r, 128, 64);
  const YnrV3Grid grid = ynr_v3_grid(r, 128, 64);  // 8 x 4 cells
  std::vector<uint16_t> g(grid.gw * grid.gh, 100), e(grid.gw * grid.gh);
  ynr_v3_edge_map(r, g.data(), grid, e.data());
  for (uint16_t v : e) EXPECT_EQ(v, 1);  // flat
  // A step of s between cell columns 3 and 4: |gx| = 4 s at both sides.
  for (int step : {10, 35, 44, 60}) {
    for (int i = 0; i < grid.gh; ++i) {
      for (int j = 0; j < grid.gw; ++j) g[i * grid.gw + j] = j < 4 ? 100 : 100 + step;
    }
    for (int ceiling : {1023, 200}) {
      r.ynr3_low_edge_adj_thresh = ceiling;
      ynr_v3_edge_map(r, g.data(), grid, e.data());
      const int u = std::min(2 * step, 128), k = u >> 2;
      static const int T[34] = {1, 1,  1,  1,  1,  1,   1,   1,    1,    1,    1,    1,    1,    2,    2,    3,   4,
                                7, 14, 30, 68, 182, 455, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023};
      const int expected = std::min(((4 * k + 4 - u) * T[k] + (u - 4 * k) * T[std::min(k + 1, 32)]) >> 2, ceiling);
      EXPECT_EQ(e[3], expected) << step;
      EXPECT_EQ(e[4], expected) << step;
      EXPECT_EQ(e[0], 1);
    }
  }
}

TEST(YnrV3Radial, CentreTakesTheFirstStrengthAndCornersTheLast) {
  for (auto [W, H] : {std::pair{640, 480}, {3840, 2160}, {8192, 4320}, {64, 54}}) {
    SCOPED_TRACE(testing::Message() << W << "x" << H);
    YnrRegs r{};
    fill_v3_regs(r, W, H);
    EXPECT_EQ(ynr_v3_radial_gain(r, H / 2, W / 2, W, H), 16);
    // The corner (0, 0) lands on the last segment (the normalisation is
    // rounded); the other corners lie a sample or two nearer the centre.
    const int32_t corner = ynr_v3_radial_gain(r, 0, 0, W, H);
    EXPECT_GE(corner, 31);
    EXPECT_LE(corner, 32);
    for (auto [y, x] : {std::pair{H - 1, W - 1}, {0, W - 1}, {H - 1, 0}}) {
      EXPECT_GE(ynr_v3_radial_gain(r, y, x, W, H), 29);
    }
    r.ynr3_rnr_scale = 32;
    EXPECT_EQ(ynr_v3_radial_gain(r, H / 2, W / 2, W, H), 32);
    for (int32_t& s : r.ynr3_rnr_strength) s = 2000;
    EXPECT_EQ(ynr_v3_radial_gain(r, 0, 0, W, H), 1023);
  }
}

TEST(YnrV3Curve, Cases) {
  int32_t X[17], Y[17];
  for (int k = 0; k < 17; ++k) {
    X[k] = 64 * k;
    Y[k] = 40 + 4 * k;
  }
  const struct {
    const char* name;
    int32_t v, gain, expected;
  } rows[] = {
      {"gain 16 returns the curve", 96, 16, 46},
      {"between points truncates", 120, 16, 47},
      {"a last point of 1024 clamps to 1023", 5000, 16, 100 + 4 * 63 / 64},
      {"below the first point", -9, 16, 40},
      {"gain 32", 64, 32, 88},
      {"gain 0", 64, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ynr_v3_curve_gain(row.v, Y, X, row.gain), row.expected);
  }
  X[16] = 1000;
  EXPECT_EQ(ynr_v3_curve_gain(5000, Y, X, 16), 104);
  for (int32_t& y : Y) y = 60000;
  EXPECT_EQ(ynr_v3_curve_gain(10, Y, X, 100), 65535);
}

TEST(YnrV3Helpers, ExponentialAndReciprocal) {
  EXPECT_EQ(ynr_v3_expw(0), 1024);
  EXPECT_NEAR(ynr_v3_expw(1024), 1024 * std::exp(-1.0), 40);
  EXPECT_EQ(ynr_v3_expw(16383), 0);
  int F = 0;
  EXPECT_EQ(ynr_v3_reciprocal(1, &F), 2047);
  EXPECT_EQ(F, 1);
  EXPECT_EQ(ynr_v3_reciprocal(200, &F), 1310);
  EXPECT_EQ(F, 8);
  EXPECT_EQ(ynr_v3_reciprocal(4000, &F), 262144 / 250);
  EXPECT_EQ(F, 12);
}

TEST(YnrV3Frame, FlatInputFirstRunExactLaterRunsWithinOneCode) {
  const int W = 80, H = 64;
  for (int v : {0, 1, 200, 513, 1023}) {
    SCOPED_TRACE(v);
    V3Run run(W, H);
    const std::vector<uint16_t> in(W * H, static_cast<uint16_t>(v));
    EXPECT_EQ(run.run(in, 0), in);
    for (int n = 1; n < 3; ++n) {
      for (uint16_t o : run.run(in, n)) ASSERT_LE(std::abs(o - v), 1);
    }
  }
}

TEST(YnrV3Frame, NoiseIsReducedAndEdgesKept) {
  const int W = 96, H = 80;
  V3Run run(W, H);
  for (int k = 0; k < kYnrCurvePoints; ++k) run.m->regs.ynr3_low_sigma[k] = run.m->regs.ynr3_high_sigma[k] = 160;
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 21);
  for (int n = 0; n < 2; ++n) {
    const std::vector<uint16_t> out = run.run(in, n);
    EXPECT_LT(variance_about(out, out.size(), 512), 0.7 * variance_about(in, in.size(), 512)) << n;
  }
  const std::vector<uint16_t> step = luma(Pattern::Step, W, H, 10);
  const std::vector<uint16_t> out = run.run(step, 0);
  EXPECT_EQ(out[40 * W + 5], 256);
  EXPECT_EQ(out[40 * W + W - 5], 768);
}

// The flow with each bypass switch against the stages composed by hand.
TEST(YnrV3Frame, BypassSwitchesSkipTheirSteps) {
  const int W = 72, H = 56;
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 31);
  const std::vector<uint16_t> previous = luma(Pattern::Ramp, W, H, 10);
  for (int mask = 0; mask < 32; ++mask) {
    SCOPED_TRACE(mask);
    V3Run run(W, H);
    YnrRegs& r = run.m->regs;
    for (int k = 0; k < kYnrCurvePoints; ++k) r.ynr3_low_sigma[k] = 120;
    for (int k = 0; k < 5; ++k) r.ynr3_bypass[k] = (mask >> k) & 1 ? 7 : 0;
    run.run(previous, 0);  // leaves the ramp's guide
    std::vector<uint16_t> keptGuide(run.guide.begin(), run.guide.end());
    const std::vector<uint16_t> out = run.run(in, 1);

    const YnrV3Grid grid = ynr_v3_grid(r, W, H);
    std::vector<uint16_t> P(W * H), D(W * H), E(W * H), F(W * H), M(grid.gw * grid.gh), expected(W * H);
    std::vector<int32_t> noise(W * H);
    YnrV3Planes p{in.data(), P.data(), D.data(), E.data(), F.data(), keptGuide.data(), M.data(), noise.data(),
                  W, H, grid, 1};
    ynr_v3_prefilter(r, p);
    ynr_v3_edge_map(r, keptGuide.data(), grid, M.data());
    ynr_v3_low_noise(r, p, noise.data());
    if (mask & 1) D = in; else ynr_v3_bilateral(r, p);
    if (mask & 2) E = D; else ynr_v3_guided_blend(r, p);
    ynr_v3_merge(r, p);
    if (mask & 16) expected = F; else ynr_v3_directional(r, p, expected.data());
    ASSERT_EQ(out, expected);
    if (mask == 31) EXPECT_EQ(out, in);  // every step skipped: the input itself

    // The guide is refreshed from this input whatever the switches.
    std::vector<uint16_t> fresh(grid.gw * grid.gh);
    ynr_v3_guide(in.data(), W, H, grid, fresh.data());
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), run.guide.begin()));
  }
}

// Merge with the guided result well below the prefiltered one: the correction
// is clipped at lim and weighted; with bypass 3 the smoothed result is taken.
TEST(YnrV3Stages, MergeClipsAtTheNoiseLevel) {
  const int W = 32, H = 32;
  YnrRegs r{};
  fill_v3_regs(r, W, H);
  const YnrV3Grid grid = ynr_v3_grid(r, W, H);
  std::vector<uint16_t> in(W * H, 500), P(W * H, 500), D(W * H, 500), E(W * H, 400), F(W * H);
  std::vector<int32_t> noise(W * H);
  YnrV3Planes p{in.data(), P.data(), D.data(), E.data(), F.data(), nullptr, nullptr, noise.data(), W, H, grid, 1};
  ynr_v3_low_noise(r, p, noise.data());
  ynr_v3_merge(r, p);
  // At the centre: noise 32, lim = 32 x 64 >> 9 = 4, correction 4 x 64 >> 7 = 2.
  EXPECT_EQ(noise[16 * W + 16], 32);
  EXPECT_EQ(F[16 * W + 16], 498);
  r.ynr3_low_weight = 128;
  ynr_v3_merge(r, p);
  EXPECT_EQ(F[16 * W + 16], 496);
  r.ynr3_bypass[3] = 1;
  ynr_v3_merge(r, p);
  EXPECT_EQ(F[16 * W + 16], 400);
}

// An impulse of 600 on 500: all eight directions have equal costs and the
// same estimate 562, whatever their weights; the pull toward it is clipped.
TEST(YnrV3Stages, DirectionalFilterOnEqualCostsAndItsClip) {
  const int W = 64, H = 64;
  YnrRegs r{};
  fill_v3_regs(r, W, H);
  const YnrV3Grid grid = ynr_v3_grid(r, W, H);
  std::vector<uint16_t> F(W * H, 500), out(W * H);
  F[32 * W + 32] = 600;
  YnrV3Planes p{nullptr, nullptr, nullptr, nullptr, F.data(), nullptr, nullptr, nullptr, W, H, grid, 1};
  const int32_t weights[2][8] = {{16, 16, 16, 16, 16, 16, 16, 16}, {64, 1, 9, 30, 2, 16, 100, 8}};
  for (const auto& w : weights) {
    std::memcpy(r.ynr3_high_direction_weight, w, sizeof w);
    ynr_v3_directional(r, p, out.data());
    // lim = (32 x 64) >> 9 = 4; h = 64 at the centre: 600 - (64 x 4 >> 7).
    EXPECT_EQ(out[32 * W + 32], 598);
    EXPECT_EQ(out[0], 500);
  }
  r.ynr3_high_thred_adj = 64 * 100;
  ynr_v3_directional(r, p, out.data());
  EXPECT_EQ(out[32 * W + 32], 600 - (((128 - 64) * 38) >> 7));
}

// Zero divisors: a centre weight of 0 with every cell weight 0 keeps the
// bilateral value; direction weights of 0 keep the merged value.
TEST(YnrV3Stages, ZeroSumsKeepTheStageInput) {
  const int W = 48, H = 40;
  V3Run run(W, H);
  YnrRegs& r = run.m->regs;
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 3);
  const YnrV3Grid grid = ynr_v3_grid(r, W, H);
  std::vector<uint16_t> P(W * H), D(W * H), E(W * H), F(W * H), M(grid.gw * grid.gh), G(grid.gw * grid.gh), out(W * H);
  std::vector<int32_t> noise(W * H);
  ynr_v3_guide(in.data(), W, H, grid, G.data());
  YnrV3Planes p{in.data(), P.data(), D.data(), E.data(), F.data(), G.data(), M.data(), noise.data(), W, H, grid, 1};
  ynr_v3_prefilter(r, p);
  ynr_v3_edge_map(r, G.data(), grid, M.data());
  ynr_v3_low_noise(r, p, noise.data());
  ynr_v3_bilateral(r, p);
  r.ynr3_low_center_weight = 0;
  r.ynr3_low_dist_adj = 1 << 20;  // every cell weight 0
  ynr_v3_guided_blend(r, p);
  EXPECT_EQ(E, D);
  for (int32_t& w : r.ynr3_high_direction_weight) w = 0;
  ynr_v3_merge(r, p);
  ynr_v3_directional(r, p, out.data());
  EXPECT_EQ(out, F);
  // The whole flow too, on a later run.
  run.run(in, 0);
  const std::vector<uint16_t> flowOut = run.run(in, 1);
  for (uint16_t v : flowOut) ASSERT_LE(v, 1023);
}

}  // namespace

namespace {

// Page values of 0 reach the block as saturated registers (512 / 0 and the
// like): the frame still runs through every stage and stays in range.
TEST(YnrV3Frame, SaturatedRegistersStayDefined) {
  const int W = 48, H = 40;
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 8);
  for (int which = 0; which < 6; ++which) {
    SCOPED_TRACE(which);
    V3Run run(W, H);
    YnrRegs& r = run.m->regs;
    const int32_t big = 2147483647;
    if (which == 0) r.ynr3_low_bf[0] = r.ynr3_low_bf[1] = big;
    if (which == 1) r.ynr3_low_peak_supress = big;
    if (which == 2) r.ynr3_low_thred_adj = r.ynr3_low_weight = r.ynr3_low_bi_weight = big;
    if (which == 3) r.ynr3_high_thred_adj = r.ynr3_high_weight = r.ynr3_hi_min_adj = big;
    if (which == 4) for (int32_t& v : r.ynr3_high_direction_weight) v = big;
    if (which == 5) r.ynr3_rnr_scale = big;
    for (int n = 0; n < 2; ++n) {
      for (uint16_t v : run.run(in, n)) ASSERT_LE(v, 1023);
    }
  }
}

}  // namespace
