// Y_NR V2: the detail-band soft threshold with gradient edge weights and the
// bilateral filter of the approximation band, on the V1 frame loop.

#include <gtest/gtest.h>

#include <vector>

#include "ynr_test_support.h"

using namespace pipesim;
using namespace ynr_test;

namespace {

// Checks the wavelet-domain denoise stages on synthetic level arrays, then runs whole frames. One
// array holds all four bands of a level: the approximation band in the top-left quarter, band 0
// below it, band 1 to its right and band 2 diagonally opposite, so in a 24x48 level sample (3, 2)
// of band 0 is a[26 * 24 + 3]. The stages filter in place, so the tests keep a copy and compare
// against it. Several tests also read the edge weights and thresholds a stage leaves in the work
// record, which hold only the latest call.
struct LevelArray {
  int W, H;
  std::vector<int32_t> a;
  LevelArray(int w, int h) : W(w), H(h), a(w * h, 0) {}
  int32_t& ll(int x, int y) { return a[y * W + x]; }
  int32_t ll(int x, int y) const { return a[y * W + x]; }
  int index(int band, int x, int y) const {
    const int dx = band == 0 ? 0 : W / 2, dy = band == 1 ? 0 : H / 2;
    return (y + dy) * W + x + dx;
  }
  int32_t& at(int band, int x, int y) { return a[index(band, x, y)]; }
  int32_t at(int band, int x, int y) const { return a[index(band, x, y)]; }
};

// Makes one draw per cell in raster order, whatever the ranges. Two arrays with the same seed and
// different detail amplitudes are therefore meant to share their approximation band, which the
// mirror check of the coarse low band relies on.
LevelArray noisy(int W, int H, uint32_t seed, int llLo, int llHi, int detail) {
  LevelArray l(W, H);
  Lcg rng(seed);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      l.a[r * W + c] = (r < H / 2 && c < W / 2) ? rng.range(llLo, llHi) : rng.range(-detail, detail);
    }
  }
  return l;
}

class YnrV2Stages : public ::testing::Test {
 protected:
  // The work record is built from the module, so m must stay declared before it. Each test gets a
  // new fixture, so register edits do not leak into the next test.
  ModulePtr m = make_module(256, 256, 10, kWord422x10, "V2");
  StageWork work{*m};
};

TEST_F(YnrV2Stages, SignsKeptZerosKeptOutsideUntouched) {
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    const int W = 96 >> level, H = 192 >> level;
    LevelArray l = noisy(W, H, 3 + level, 300, 600, 80);
    // Plants a zero in each band, at (4, 20), (5, 10) and (6, 5) for levels 0, 1 and 2, so a zero
    // coefficient exists whatever the noise draws.
    for (int b = 0; b < 3; ++b) l.at(b, 4 + level, 20 >> level) = 0;
    const LevelArray before = l;
    ynr_v2_detail_bands(m.get(), l.a.data(), W, H, level, -32, 0, work.w);
    const YnrRegion reg = ynr_detail_region(level);
    int changed = 0;
    for (int b = 0; b < 3; ++b) {
      for (int y = 0; y < H / 2; ++y) {
        for (int x = 0; x < W / 2; ++x) {
          const int32_t was = before.at(b, x, y), now = l.at(b, x, y);
          const bool inside = y >= reg.row0 && y <= reg.row1 && x >= reg.col0 && x <= reg.col1;
          if (!inside) {
            ASSERT_EQ(now, was) << b << " " << x << "," << y;
            continue;
          }
          if (was == 0) ASSERT_EQ(now, 0);
          ASSERT_TRUE(now == 0 || (now > 0) == (was > 0));
          // Together with the sign check this is the soft-threshold rule: a coefficient may shrink
          // or reach zero, but never grow or cross it.
          ASSERT_LE(std::abs(now), std::abs(was));
          changed += now != was;
        }
      }
    }
    // A stage that did nothing would pass all the checks above, so some coefficient must have
    // changed.
    EXPECT_GT(changed, 0);
    for (int y = 0; y < H / 2; ++y) {
      for (int x = 0; x < W / 2; ++x) ASSERT_EQ(l.ll(x, y), before.ll(x, y));
    }
  }
}

TEST_F(YnrV2Stages, DenoiseWeightBlendsBetweenKeepAndSoftThreshold) {
  const int W = 24, H = 48, level = 2;
  const LevelArray base = noisy(W, H, 12, 300, 600, 200);
  // Sets both registers on every call and starts from a fresh copy of base, so the order of the
  // runs does not matter.
  auto run = [&](int weight, int scale) {
    m->regs.hiFreqDenoiseWeight_fix[level] = weight;
    m->regs.hiFreqSoftThreScale_fix[level] = scale;
    LevelArray l = base;
    ynr_v2_detail_bands(m.get(), l.a.data(), W, H, level, 0, 0, work.w);
    return l;
  };
  // Two separate ways to get the input back: a blend weight of 0 with a live threshold, and full
  // weight with the threshold scaled to 0.
  EXPECT_EQ(run(0, 64).a, base.a);
  EXPECT_EQ(run(128, 0).a, base.a);
  // Full weight: each coefficient is its soft-thresholded value; the threshold
  // comes from the work record, so compare the blend identity at half weight.
  const LevelArray full = run(128, 200);
  const LevelArray half = run(64, 200);
  for (int b = 0; b < 3; ++b) {
    for (int y = 2; y <= 21; ++y) {
      for (int x = 2; x <= 9; ++x) {
        const int32_t c = base.at(b, x, y), s = full.at(b, x, y);
        // The weights add up to 128, and the added 64 rounds halves upward: 100 and 81 give 11648
        // >> 7 = 91, while -100 and -81 give -90.
        ASSERT_EQ(half.at(b, x, y), (64 * c + 64 * s + 64) >> 7) << b << " " << x << "," << y;
      }
    }
  }
}

TEST_F(YnrV2Stages, EdgeWeightZeroLeavesCoefficients) {
  for (int l = 0; l < 3; ++l) {
    for (int32_t& v : m->regs.detailThreRatioLevel_fix[l]) v = 0;
  }
  const LevelArray base = noisy(48, 96, 2, 100, 900, 300);
  LevelArray l = base;
  ynr_v2_detail_bands(m.get(), l.a.data(), 48, 96, 1, 0, 0, work.w);
  EXPECT_EQ(l.a, base.a);
}

// The gradient of a strong edge passes the last break point: its edge weight is
// the last curve value, not clamped to 63 (here 200 and -5).
TEST_F(YnrV2Stages, EdgeWeightPastTheLastPointIsNotClamped) {
  for (int last : {200, -5}) {
    SCOPED_TRACE(last);
    m->regs.detailThreRatioLevel_fix[2][5] = last;
    // The detail bands stay zero because only the approximation band feeds the gradients.
    LevelArray l(24, 48);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) l.ll(x, y) = y < 12 ? 0 : 1800;  // a horizontal edge: Gy large
    }
    ynr_v2_detail_bands(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
    // LH (with Gy) is the last band: its edge weights stay in the work record.
    EXPECT_EQ(work.w.edgeWeight[11 * 12 + 5], last);
    // Row 5 lies well inside the flat half, so its gradient is 0 and it keeps the ordinary weight.
    // Edge weights are stored with the band width 12 as stride, not the level width 24.
    EXPECT_EQ(work.w.edgeWeight[5 * 12 + 5], 16);
  }
}

TEST_F(YnrV2Stages, EveryThresholdIsAtLeastOne) {
  // Zero noise coefficients leave nothing but the lower bound of 1 to show in the thresholds.
  for (int l = 0; l < 4; ++l) {
    m->regs.loFreqNoiseCi_fix[l] = 0;
    for (int b = 0; b < 3; ++b) m->regs.ciISO_fix[l][b] = 0;
  }
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const int W = 96 >> level, H = 192 >> level;
    LevelArray l = noisy(W, H, 40 + level, 0, 1000, 100);
    if (level == 3) {
      ynr_v2_coarse_detail_bands(m.get(), l.a.data(), W, H, level, 0, 0, work.w);
    } else {
      ynr_v2_detail_bands(m.get(), l.a.data(), W, H, level, 0, 0, work.w);
    }
    const YnrRegion reg = ynr_detail_region(level);
    for (int y = reg.row0; y <= reg.row1; ++y) {
      for (int x = reg.col0; x <= reg.col1; ++x) {
        // Thresholds use the full level width as stride. This reads the approximation quarter and
        // the next line the band 2 quarter: at level 2, cell (2, 2) is index 50 and then 638.
        ASSERT_EQ(work.w.thresholds[y * W + x], 1);
        ASSERT_EQ(work.w.thresholds[(y + H / 2) * W + x + W / 2], 1);
      }
    }
  }
}

// Gradient windows mirror at the level's bounds: on level 1 the window at band
// row 6 reads row 7 for row 5; on level 3 row 12 reads 10 and column 6 reads 4.
TEST_F(YnrV2Stages, GradientWindowsMirrorAtTheBounds) {
  const struct {
    int level, bw, bh;
  } rows[] = {{1, 24, 48}, {2, 12, 24}, {0, 48, 96}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    std::vector<int32_t> ll(row.bw * row.bh), changed;
    Lcg rng(row.level + 50);
    for (int32_t& v : ll) v = rng.range(0, 1000);
    changed = ll;
    const YnrRegion reg = ynr_detail_region(row.level);
    // Rows and columns below this bound are overwritten with 5000, beyond the random range. On
    // level 1 that is 0 to 5, so a window at row 6 that read row 5 would give a different
    // gradient.
    const int low = row.level == 0 ? 14 : (row.level == 1 ? 6 : 2);
    for (int y = 0; y < row.bh; ++y) {
      for (int x = 0; x < row.bw; ++x) {
        if (y < low || x < low) changed[y * row.bw + x] = 5000;
      }
    }
    // Planes 0 to 2 come from the original band and 3 to 5 from the changed one, in the same
    // order.
    std::vector<int32_t> g[6];
    for (auto& v : g) v.assign(row.bw * row.bh, 0);
    ynr_v2_gradients(ll.data(), row.bw, row.level, g[0].data(), g[1].data(), g[2].data());
    ynr_v2_gradients(changed.data(), row.bw, row.level, g[3].data(), g[4].data(), g[5].data());
    for (int y = reg.row0; y <= reg.row1; ++y) {
      for (int x = reg.col0; x <= reg.col1; ++x) {
        const int i = y * row.bw + x;
        ASSERT_EQ(g[0][i], g[3][i]);
        ASSERT_EQ(g[1][i], g[4][i]);
        ASSERT_EQ(g[2][i], g[5][i]);
      }
    }
  }
  // Level 3: the vertical gradient at the last row (11) sees rows 10, 11, 10: zero.
  std::vector<int32_t> ll(6 * 12), gx(72), gy(72), gd(72);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 6; ++x) ll[y * 6 + x] = 10 * y + 100 * x;
  }
  ynr_v2_gradients(ll.data(), 6, 3, gx.data(), gy.data(), gd.data());
  EXPECT_EQ(gy[11 * 6 + 2], 0);
  // Rows 4 and 6 differ by 20, and the three columns of the window add up to 60. Likewise columns
  // 1 and 3 differ by 200, which gives 600 for gx.
  EXPECT_EQ(gy[5 * 6 + 2], 60);
  EXPECT_EQ(gx[3 * 6 + 5], 0);
  EXPECT_EQ(gx[3 * 6 + 2], 600);
  EXPECT_EQ(gy[0], 0);  // row -1 reads row 1
}

// ---------------------------------------------------------------------------
// Approximation band.

TEST_F(YnrV2Stages, FlatWindowComesBack) {
  for (int weight : {0, 64, 128}) {
    m->regs.loFreqDenoiseWeight_fix[1] = weight;
    for (int v : {0, 9, 555, 2047}) {
      LevelArray l(48, 96);
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 24; ++x) l.ll(x, y) = v;
      }
      ynr_v2_low_band(m.get(), l.a.data(), 48, 96, 1, 0, 0, work.w);
      for (int y = 0; y < 48; ++y) {
        // A normalised mean of equal samples is that sample, so no rounding drift is accepted at
        // any blend weight, borders included.
        for (int x = 0; x < 24; ++x) ASSERT_EQ(l.ll(x, y), v);
      }
    }
  }
}

TEST_F(YnrV2Stages, LowBandWeightAndSigns) {
  const LevelArray base = noisy(48, 96, 77, -20, 20, 0);
  m->regs.loFreqBfScale_fix[1] = 128;  // a range kernel wide enough for the spread
  m->regs.loFreqDenoiseWeight_fix[1] = 0;
  LevelArray l = base;
  ynr_v2_low_band(m.get(), l.a.data(), 48, 96, 1, 0, 0, work.w);
  EXPECT_EQ(l.a, base.a);
  m->regs.loFreqDenoiseWeight_fix[1] = 128;
  // Filters the same array again without a reset, which works because the zero-weight run must
  // have left it equal to base.
  ynr_v2_low_band(m.get(), l.a.data(), 48, 96, 1, 0, 0, work.w);
  int changed = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 24; ++x) {
      const int32_t was = base.ll(x, y), now = l.ll(x, y);
      // A zero stays zero even among non-zero neighbours, and other values may reach zero but not
      // change sign.
      if (was == 0) ASSERT_EQ(now, 0);
      if (was > 0) ASSERT_GE(now, 0);
      if (was < 0) ASSERT_LE(now, 0);
      changed += now != was;
    }
  }
  EXPECT_GT(changed, 50);
}

// A noise estimate of 1: only neighbours equal to the centre take part.
TEST_F(YnrV2Stages, NoiseOfOneUsesOnlyEqualNeighbours) {
  m->regs.loFreqNoiseCi_fix[1] = 0;
  // Full weight makes sure the unchanged result comes from the filter itself and not from the
  // blend keeping the input.
  m->regs.loFreqDenoiseWeight_fix[1] = 128;
  const LevelArray base = noisy(48, 96, 8, 100, 900, 0);
  LevelArray l = base;
  ynr_v2_low_band(m.get(), l.a.data(), 48, 96, 1, 0, 0, work.w);
  EXPECT_EQ(l.a, base.a);
}

TEST_F(YnrV2Stages, CoarseLowBandMirrorsAndCapsTheGain) {
  GainMaps maps;
  auto run = [&](double gain, int cap, int detail) {
    maps.attach(*m, 256, 256, 16, gain, gain, gain, 0);
    m->regs.ynr_level4_max_gain = cap;
    m->regs.loFreqDenoiseWeight_fix[3] = 128;
    LevelArray l = noisy(12, 24, 14, 300, 500, detail);
    const LevelArray before = l;
    ynr_v2_coarse_low_band(m.get(), l.a.data(), 12, 24, 3, 0, 0, work.w);
    // Row 0 and column 0 are not filtered; the detail bands are not touched.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(l.ll(x, 0), before.ll(x, 0));
    for (int y = 0; y < 12; ++y) EXPECT_EQ(l.ll(0, y), before.ll(0, y));
    for (int i = 0; i < 12 * 24; ++i) {
      if (i / 12 >= 12 || i % 12 >= 6) EXPECT_EQ(l.a[i], before.a[i]);
    }
    // Only the approximation quarter is returned, since the detail bands differ between the runs
    // compared below.
    std::vector<int32_t> quarter;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 6; ++x) quarter.push_back(l.ll(x, y));
    }
    return quarter;
  };
  // A cap of 16 brings gain 4.0 down to the result of gain 1.0. The next check raises the cap to
  // 255 and expects a difference, which shows that the cap caused the equality.
  EXPECT_EQ(run(4.0, 16, 0), run(1.0, 16, 0));
  EXPECT_NE(run(4.0, 255, 0), run(1.0, 255, 0));
  // Windows at row 11 and column 5 mirror (row 12 reads 10, column 6 reads 4)
  // instead of reading the detail bands beside the quarter.
  EXPECT_EQ(run(1.0, 16, 0), run(1.0, 16, 900));
}

// ---------------------------------------------------------------------------
// Frames.

TEST(YnrV2Frame, FlatFramesComeBackAndNoiseIsReduced) {
  // The sides 54, 100 and 130 are not multiples of 16, the factor of four halvings, so frames that
  // do not divide evenly must also come back exactly.
  for (auto [W, H] : {std::pair{64, 54}, {100, 130}}) {
    SCOPED_TRACE(testing::Message() << W << "x" << H);
    ModulePtr m = make_module(W, H, 10, kWord422x10, "V2");
    const std::vector<uint16_t> flat(W * H, 333);
    std::vector<uint16_t> out(W * H);
    ynr_v2_process(m.get(), flat.data(), W, H, 10, out.data());
    EXPECT_EQ(out, flat);
  }
  const int W = 96, H = 128;
  ModulePtr m = make_module(W, H, 10, kWord422x10, "V2");
  for (int k = 0; k < kYnrCurvePoints; ++k) {
    // Setting every point of the three curves to one value makes the noise level independent of
    // brightness.
    m->regs.noiseSigma_fix[k] = m->regs.loFreqNoiseSigma_fix[k] = m->regs.hiFreqLumaNoiseSigma_fix[k] = 160;
  }
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 4);
  std::vector<uint16_t> out(in.size());
  ynr_v2_process(m.get(), in.data(), W, H, 10, out.data());
  // Both variances are taken about 512, mid-scale for 10 bits, so a shifted mean would count
  // against the output. The filter has to remove more than a fifth of the variance.
  EXPECT_LT(variance_about(out, out.size(), 512), 0.8 * variance_about(in, in.size(), 512));
}

}  // namespace
