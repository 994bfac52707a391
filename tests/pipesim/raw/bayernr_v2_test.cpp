// Bayer NR V2: set-up and configuration, the bilateral spatial filter, and the
// frame flow with the temporal filter and its gain plane, each organised stage
// against the step-by-step reading kept in bayernr_reference.h.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "bayernr_reference.h"
#include "pipesim/engine.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/simulator.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Register words as a loader writes them, with a rising noise curve.
BayerNrV2Params loader_params(int frames = 1, bool temporal = false) {
  BayerNrV2Params p{};
  p.framenum_hdr = frames;
  p.bltflt_streng = 300;
  p.baynr_gaus_en = 1;
  for (int i = 0; i < 16; ++i) {
    p.sigma_x[i] = 1100 * i;
    p.sigma_y[i] = 40 + 9 * i + (i % 3) * 5;
  }
  p.weit_d[0] = 400;
  p.weit_d[1] = 700;
  p.weit_d[2] = 900;
  p.baynr_softthld = 200;
  p.baynr_reg_w1 = 900;
  p.sw_dgains[0] = 1024;
  p.sw_dgains[1] = 4096;
  p.sw_dgains[2] = 16384;
  p.baynr_diff_thld = 1024;
  p.baynr_pix_diff = 16383;
  p.bayertnr_enable = temporal ? 1 : 0;
  p.bayer2dnr_enable = 1;
  p.bayertnr_sigratio = 384;
  p.bayertnr_lo_clipwgt = 896;
  p.bayertnr_hi_clipwgt = 896;
  p.bayertnr_strength = 700;
  p.bayertnr_softwgt = 300;
  for (int i = 0; i < 16; ++i) {
    p.bayertnr_luma_point[i] = 1100 * i;
    p.bayertnr_sigma[i] = 120 + 30 * i;
  }
  return p;
}

struct V2Setup {
  BayerNrV2Setup s{};
  BayerNrV2Config c{};
};

V2Setup set_up(const BayerNrV2Params& p, int W, int H, const BayerNrWork& work = {}) {
  V2Setup r;
  ConsoleCapture quiet;
  bayernr_v2_setup(r.s, r.c, p, work, W, H);
  return r;
}

// ---------------------------------------------------------------------------
// Set-up and configuration.

TEST(PipesimBayerNrV2Setup, Geometry) {
  struct Row {
    int W, H, pad, stride, rows;
  } rows[] = {{70, 48, 80, 88, 88}, {64, 48, 64, 72, 88}, {1, 1, 16, 24, 41}, {3840, 2160, 3840, 3848, 2200}};
  std::vector<int32_t> area(16);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.W << "x" << r.H);
    BayerNrWork work{area.data(), area.size() * 4};
    const V2Setup u = set_up(loader_params(), r.W, r.H, work);
    EXPECT_EQ(u.s.nr_width, r.W);
    EXPECT_EQ(u.s.nr_height, r.H);
    EXPECT_EQ(u.s.nr_height_copy, r.H);
    EXPECT_EQ(u.s.nr_pad_width, r.pad);
    EXPECT_EQ(u.s.nr_stride, r.stride);
    EXPECT_EQ(u.s.nr_rows, r.rows);
    EXPECT_EQ(u.s.nr_border, 4);
    EXPECT_EQ(u.c.nr_border, 4);
    EXPECT_EQ(u.s.sigma_block_width, 8);
    EXPECT_EQ(u.s.range_scale, 256);
    EXPECT_EQ(u.s.tnr_reference_plane, area.data() + 2 * static_cast<size_t>(r.pad) * r.H);
    EXPECT_EQ(u.s.tnr_sigma_plane, area.data() + 4 * static_cast<size_t>(r.pad) * r.H);
  }
}

TEST(PipesimBayerNrV2Setup, PrintedLinesAndGainCopies) {
  struct Row {
    int enable, frames;
    const char* text;
    int copied;
  } rows[] = {
      {0, 1, "", 1},
      {0, 3, "", 3},
      {1, 1, "bayertnr is open\ntnr_gain[0]=1024\n", 1},
      {1, 2, "bayertnr is open\ntnr_gain[0]=1024\ntnr_gain[1]=4096\n", 2},
      {1, 5, "bayertnr is open\ntnr_gain[0]=1024\ntnr_gain[1]=4096\ntnr_gain[2]=16384\n", 3},
      {1, 0, "bayertnr is open\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "enable " << r.enable << " frames " << r.frames);
    BayerNrV2Params p = loader_params(r.frames, r.enable != 0);
    BayerNrV2Setup s{};
    BayerNrV2Config c{};
    for (int i = 0; i < 3; ++i) s.tnr_gain[i] = c.hdr_frame_gain[i] = -7;
    ConsoleCapture capture;
    bayernr_v2_setup(s, c, p, BayerNrWork{}, 32, 16);
    EXPECT_EQ(capture.text(), r.text);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.tnr_gain[i], i < r.copied ? p.sw_dgains[i] : -7) << i;
      // The HDR configuration (two or more frames) copies the same gains.
      EXPECT_EQ(c.hdr_frame_gain[i], (r.frames >= 2 && i < r.copied) ? p.sw_dgains[i] : -7) << i;
    }
  }
}

TEST(PipesimBayerNrV2Setup, CurvesAndKernels) {
  const V2Setup u = set_up(loader_params(), 32, 16);
  const int32_t motion[16] = {1024, 1023, 1022, 1020, 1016, 1008, 992, 961, 903, 797, 621, 376, 138, 18, 0, 0};
  const int32_t motionKnots[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16383};
  ASSERT_EQ(u.s.motion_weight_curve.count, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(u.s.motion_weight_curve.knots[i], motionKnots[i]) << i;
    EXPECT_EQ(u.s.motion_weight_curve.values[i], motion[i]) << i;
  }
  ASSERT_EQ(u.s.sqrt_curve.count, 32);
  const int32_t sqrtHead[12] = {0, 1, 1, 2, 3, 4, 6, 8, 11, 16, 23, 32};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(u.s.sqrt_curve.values[i], sqrtHead[i]) << i;
  EXPECT_EQ(u.s.sqrt_curve.knots[30], 1 << 29);
  EXPECT_EQ(u.s.sqrt_curve.values[30], 23170);
  EXPECT_EQ(u.s.sqrt_curve.knots[31], (1 << 30) - 1);
  EXPECT_EQ(u.s.sqrt_curve.values[31], 32768);
  int sg = 0, sr = 0;
  for (int i = 0; i < 25; ++i) {
    sg += u.s.smooth_kernel_green[i];
    sr += u.s.smooth_kernel_rb[i];
  }
  EXPECT_EQ(sg, 32);
  EXPECT_EQ(sr, 32);
  EXPECT_EQ(u.s.smooth_kernel_green[12], 8);
  EXPECT_EQ(u.s.smooth_kernel_green[6], 3);
  EXPECT_EQ(u.s.smooth_kernel_rb[2], 4);
  EXPECT_EQ(u.s.smooth_kernel_rb[6], 0);
}

TEST(PipesimBayerNrV2Setup, CurveLookupsBetweenKnots) {
  const V2Setup u = set_up(loader_params(), 32, 16);
  EXPECT_EQ(curve_lookup(u.s.motion_weight_curve, 0, false), 1024);
  EXPECT_EQ(curve_lookup(u.s.motion_weight_curve, 8192, false), 0);
  EXPECT_EQ(curve_lookup(u.s.motion_weight_curve, 16383, false), 0);
  EXPECT_EQ(curve_lookup(u.s.motion_weight_curve, 1536, false), 376 + (512 * (138 - 376)) / 1024);
  EXPECT_EQ(curve_lookup(u.s.sqrt_curve, (1 << 30) - 1, true), 32768);
  // Between 2^21 (1448) and 2^22 (2048).
  EXPECT_EQ(curve_lookup(u.s.sqrt_curve, 3 << 20, true), 1448 + (1 << 20) * (2048 - 1448) / (1 << 21));
  EXPECT_EQ(curve_lookup(u.s.sqrt_curve, -5, true), 0);
  CurveTable empty{};
  empty.values[0] = 77;
  EXPECT_EQ(curve_lookup(empty, 5, false), 77);
}

TEST(PipesimBayerNrV2Config, MasksAndSpatialWeights) {
  BayerNrV2Params p = loader_params();
  p.weit_d[0] = 100;
  p.weit_d[1] = 200;
  p.weit_d[2] = 300;
  BayerNrV2Config c{};
  bayernr_v2_config(c, p, false);
  int greens = 0, rbs = 0, zeros = 0;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int i = (dy + 4) * 9 + dx + 4;
      greens += c.green_mask[i];
      rbs += c.rb_mask[i];
      const int ady = std::abs(dy), adx = std::abs(dx);
      int32_t expected = 0;
      if (!dy && !dx) expected = 1024;
      else if (ady == 2 && adx == 2) expected = 100;
      else if (ady + adx == 2 && (ady == 0 || adx == 0)) expected = 200;
      else if (ady == 1 && adx == 1) expected = 300;
      zeros += expected == 0;
      EXPECT_EQ(c.spatial_weight[i], expected) << dy << "," << dx;
      if (ady == 1 && adx == 1) EXPECT_EQ(c.rb_mask[i], 0);
    }
  }
  EXPECT_EQ(greens, 13);
  EXPECT_EQ(rbs, 9);
  EXPECT_EQ(zeros, 68);
  EXPECT_EQ(c.green_mask[40], 1);
  EXPECT_EQ(c.rb_mask[40], 1);
  const int32_t kernel[9] = {1, 2, 1, 2, 20, 2, 1, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c.prefilter_kernel[i], kernel[i]);
}

TEST(PipesimBayerNrV2Config, RangeWeightTable) {
  const int32_t knots[24] = {0, 8, 16, 20, 28, 36, 40, 48, 56, 72, 88, 104,
                             120, 152, 168, 200, 232, 264, 296, 360, 424, 488, 616, 680};
  const int32_t values[24] = {1024, 1023, 1020, 1017, 1011, 1003, 999, 988, 976, 946, 909, 868,
                              822, 719, 665, 556, 450, 353, 268, 141, 65, 27, 3, 0};
  CurveTable t{};
  build_range_weight_table(t, 256);
  ASSERT_EQ(t.count, 24);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(t.knots[i], knots[i]) << i;
    EXPECT_EQ(t.values[i], values[i]) << i;
    if (i > 0) {
      const int gap = t.knots[i] - t.knots[i - 1];
      EXPECT_TRUE(gap > 0 && (gap & (gap - 1)) == 0) << i;
    }
  }
}

TEST(PipesimBayerNrV2Config, CopiesAndFixedWords) {
  BayerNrV2Params p{};
  p.baynr_diff_thld = 1024;
  p.baynr_pix_diff = 16383;
  BayerNrV2Config c{};
  bayernr_v2_config(c, p, false);
  EXPECT_EQ(c.bltflt_strength, 0);
  EXPECT_EQ(c.pix_diff_clip, 16383);
  EXPECT_EQ(c.range_weight_cut, 1024);
  EXPECT_EQ(c.range_scale, 256);
  p = loader_params(2);
  bayernr_v2_config(c, p, true);
  EXPECT_EQ(c.bltflt_strength, p.bltflt_streng);
  EXPECT_EQ(c.soft_threshold, p.baynr_softthld);
  EXPECT_EQ(c.output_weight, p.baynr_reg_w1);
  EXPECT_EQ(c.prefilter_on, 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(c.sigma_luma_point[i], p.sigma_x[i]);
    EXPECT_EQ(c.sigma_value[i], p.sigma_y[i]);
  }
  EXPECT_EQ(c.hdr_frame_gain[0], 1024);
  EXPECT_EQ(c.hdr_frame_gain[1], 4096);
  EXPECT_EQ(c.hdr_frame_gain[2], 0);  // two frames: two gains
}

TEST(PipesimBayerNrV2Config, RegisterWordsReachTheParameters) {
  BayerNrRegs regs{};
  auto* w = reinterpret_cast<int32_t*>(&regs);
  for (int i = 0; i < 166; ++i) w[i] = 1000 + i;
  const BayerNrV2Params p = bayernr_v2_params(regs);
  EXPECT_EQ(p.framenum_hdr, 1001);
  EXPECT_EQ(p.bltflt_streng, 1066);
  EXPECT_EQ(p.baynr_gaus_en, 1067);
  EXPECT_EQ(p.sigma_x[0], 1068);
  EXPECT_EQ(p.sigma_x[15], 1083);
  EXPECT_EQ(p.sigma_y[0], 1084);
  EXPECT_EQ(p.sigma_y[15], 1099);
  EXPECT_EQ(p.weit_d[0], 1114);
  EXPECT_EQ(p.weit_d[2], 1116);
  EXPECT_EQ(p.baynr_softthld, 1117);
  EXPECT_EQ(p.baynr_reg_w1, 1118);
  EXPECT_EQ(p.sw_dgains[0], 1120);
  EXPECT_EQ(p.sw_dgains[2], 1122);
  EXPECT_EQ(p.baynr_diff_thld, 1123);
  EXPECT_EQ(p.baynr_pix_diff, 1124);
  EXPECT_EQ(p.bayertnr_enable, 1125);
  EXPECT_EQ(p.bayer2dnr_enable, 1126);
  EXPECT_EQ(p.bayertnr_sigratio, 1127);
  EXPECT_EQ(p.bayertnr_lo_clipwgt, 1128);
  EXPECT_EQ(p.bayertnr_hi_clipwgt, 1129);
  EXPECT_EQ(p.bayertnr_strength, 1130);
  EXPECT_EQ(p.bayertnr_softwgt, 1131);
  EXPECT_EQ(p.bayertnr_luma_point[0], 1134);
  EXPECT_EQ(p.bayertnr_luma_point[15], 1149);
  EXPECT_EQ(p.bayertnr_sigma[0], 1150);
  EXPECT_EQ(p.bayertnr_sigma[15], 1165);
}

// ---------------------------------------------------------------------------
// Spatial filter.

// The padded log image of a frame, as the frame flow builds it.
std::vector<int32_t> padded_log(const BayerNrV2Setup& s, const std::vector<int64_t>& frame) {
  const int W = s.nr_width, H = s.nr_height, P = s.nr_pad_width, S = s.nr_stride;
  std::vector<int64_t> img(static_cast<size_t>(s.nr_rows) * S);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < P; ++j) img[static_cast<size_t>(i + 4) * S + j + 4] = bayernr_lin2log(s.log, static_cast<int32_t>(frame[static_cast<size_t>(i) * W + std::min(j, W - 1)]));
  }
  bnr_ref::pad(img, S, P, H);
  return std::vector<int32_t>(img.begin(), img.end());
}

std::vector<int64_t> frame_values(int W, int H, uint32_t seed, bool wide) {
  const auto f = seeded_frame(W, H, 12, seed);
  std::vector<int64_t> v(f.begin(), f.end());
  if (wide) {
    for (size_t i = 0; i < v.size(); ++i) v[i] *= 1 + static_cast<int64_t>((i * 2654435761u >> 24) % 200);
  }
  return v;
}

std::vector<uint16_t> seeded_weights(int W, int H, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> w(3 * static_cast<size_t>(W) * H);
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    const int a = static_cast<int>(rng() % 1025), b = static_cast<int>(rng() % (1025 - a));
    w[i] = static_cast<uint16_t>(rng() % 5 == 0 ? rng() % 16 : a);
    w[static_cast<size_t>(W) * H + i] = static_cast<uint16_t>(rng() % 5 == 0 ? rng() % 16 : b);
    w[2 * static_cast<size_t>(W) * H + i] = static_cast<uint16_t>(1024 - a - b);
  }
  return w;
}

std::vector<int32_t> spatial(const V2Setup& u, const BayerNrV2Params& p, const std::vector<int32_t>& padded, int pattern,
                             int bits, const uint16_t* weights) {
  std::vector<int32_t> out(static_cast<size_t>(u.s.nr_pad_width) * u.s.nr_height, -1);
  bayernr_v2_spatial(u.s, u.c, p, padded.data(), out.data(), pattern, bits, weights);
  return out;
}

struct Shape {
  int width, height;
};
const Shape kShapes[] = {{23, 13}, {40, 9}, {17, 5}, {16, 16}, {33, 1}, {1, 6}, {3, 3}};

TEST(PipesimBayerNrV2Spatial, MatchesThePerPixelReading) {
  uint32_t seed = 500;
  for (const Shape& sh : kShapes) {
    for (int frames : {1, 2, 3}) {
      for (int prefilter : {0, 1}) {
        const int pattern = static_cast<int>(seed % 4);
        SCOPED_TRACE(testing::Message() << sh.width << "x" << sh.height << " frames " << frames << " prefilter "
                                        << prefilter << " pattern " << pattern);
        BayerNrV2Params p = loader_params(frames);
        p.baynr_gaus_en = prefilter;
        if (seed % 2) p.baynr_pix_diff = 500;
        const V2Setup u = set_up(p, sh.width, sh.height);
        const bool wide = frames > 1;
        const auto f = frame_values(sh.width, sh.height, ++seed, wide);
        const auto weights = seeded_weights(sh.width, sh.height, seed);
        const int bits = wide ? 20 : 12;
        const auto padded = padded_log(u.s, f);
        const auto got = spatial(u, p, padded, pattern, bits, weights.data());
        // Reference input: the padded image's inner W columns.
        std::vector<int64_t> in(static_cast<size_t>(sh.width) * sh.height);
        for (int i = 0; i < sh.height; ++i) {
          for (int j = 0; j < sh.width; ++j) {
            const int64_t v = padded[static_cast<size_t>(i + 4) * u.s.nr_stride + j + 4];
            in[static_cast<size_t>(i) * sh.width + j] = wide ? v : static_cast<int16_t>(v);
          }
        }
        const auto want = bnr_ref::bilateral(u.c, p, in, sh.width, sh.height, pattern, bits, weights.data());
        for (int i = 0; i < sh.height; ++i) {
          for (int j = 0; j < u.s.nr_pad_width; ++j) {
            ASSERT_EQ(got[static_cast<size_t>(i) * u.s.nr_pad_width + j],
                      want[static_cast<size_t>(i) * sh.width + std::min(j, sh.width - 1)])
                << i << "," << j;
          }
        }
      }
    }
  }
}

TEST(PipesimBayerNrV2Spatial, SwitchedOffCopiesTheLogImage) {
  const int W = 21, H = 7;
  BayerNrV2Params p = loader_params();
  p.bayer2dnr_enable = 0;
  const V2Setup u = set_up(p, W, H);
  const auto padded = padded_log(u.s, frame_values(W, H, 3, false));
  const auto got = spatial(u, p, padded, 3, 12, nullptr);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < u.s.nr_pad_width; ++j) {
      ASSERT_EQ(got[static_cast<size_t>(i) * u.s.nr_pad_width + j], padded[static_cast<size_t>(i + 4) * u.s.nr_stride + 4 + j]);
    }
    EXPECT_EQ(got[static_cast<size_t>(i) * u.s.nr_pad_width + u.s.nr_pad_width - 1],
              padded[static_cast<size_t>(i + 4) * u.s.nr_stride + 4 + W - 1]);  // the last column repeated
  }
}

TEST(PipesimBayerNrV2Spatial, OutputWeightBlendsInputAndFilteredValue) {
  const int W = 20, H = 10;
  const auto f = frame_values(W, H, 8, false);
  BayerNrV2Params p = loader_params();
  p.baynr_reg_w1 = 0;
  V2Setup u = set_up(p, W, H);
  const auto padded = padded_log(u.s, f);
  const auto kept = spatial(u, p, padded, 3, 12, nullptr);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) ASSERT_EQ(kept[static_cast<size_t>(i) * u.s.nr_pad_width + j], padded[static_cast<size_t>(i + 4) * u.s.nr_stride + 4 + j]);
  }
  // Full weight, no soft threshold: the bilateral mean itself, within 0..Lmax.
  p.baynr_reg_w1 = 1024;
  p.baynr_softthld = 0;
  u = set_up(p, W, H);
  const auto mean = spatial(u, p, padded, 3, 12, nullptr);
  const int32_t Lmax = bayernr_lin2log(u.s.log, 4095);
  int changed = 0;
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const int32_t v = mean[static_cast<size_t>(i) * u.s.nr_pad_width + j];
      ASSERT_GE(v, 0);
      ASSERT_LE(v, Lmax);
      changed += v != padded[static_cast<size_t>(i + 4) * u.s.nr_stride + 4 + j];
    }
  }
  EXPECT_GT(changed, W * H / 2);
}

TEST(PipesimBayerNrV2Spatial, FlatImageAndStepEdgeStayAsTheyAre) {
  // Flat halves far apart: neighbours across the step get weight 0 and each side
  // averages equal values.
  const int W = 24, H = 12;
  for (int step : {0, 1}) {
    SCOPED_TRACE(step);
    std::vector<int64_t> f(static_cast<size_t>(W) * H);
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < W; ++j) f[static_cast<size_t>(i) * W + j] = (step && j >= 11) ? 3900 : 300;
    }
    BayerNrV2Params p = loader_params();
    p.baynr_softthld = 0;
    p.baynr_reg_w1 = 1024;
    const V2Setup u = set_up(p, W, H);
    const auto padded = padded_log(u.s, f);
    const auto got = spatial(u, p, padded, 3, 12, nullptr);
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < W; ++j) {
        ASSERT_EQ(got[static_cast<size_t>(i) * u.s.nr_pad_width + j], padded[static_cast<size_t>(i + 4) * u.s.nr_stride + 4 + j])
            << i << "," << j;
      }
    }
  }
}

TEST(PipesimBayerNrV2Spatial, ThreeExposuresWithWeightsBelowSixteenTakeTheLastGainAt1008) {
  // g = gain[2] x 1008 / 1024: with gain[2] = 261, g = 256 and the wide sigma is
  // the single variant's; with 260 (g = 255) it is not.
  const int W = 22, H = 10;
  const auto f = frame_values(W, H, 12, false);
  const std::vector<uint16_t> weights(3 * W * H, 15);
  BayerNrV2Params single = loader_params(1);
  single.bltflt_streng = 1000;
  V2Setup u = set_up(single, W, H);
  const auto padded = padded_log(u.s, f);
  const auto want = spatial(u, single, padded, 1, 12, nullptr);
  BayerNrV2Params three = single;
  three.framenum_hdr = 3;
  three.sw_dgains[2] = 261;
  u = set_up(three, W, H);
  EXPECT_EQ(spatial(u, three, padded, 1, 12, weights.data()), want);
  three.sw_dgains[2] = 260;
  u = set_up(three, W, H);
  EXPECT_NE(spatial(u, three, padded, 1, 12, weights.data()), want);
}

// ---------------------------------------------------------------------------
// Frame flow and temporal filter.

struct GainRecord {
  std::vector<uint16_t> plane;
  int32_t frameIndex;
};
std::vector<GainRecord>* g_records = nullptr;
void record_gain(void*, ImageHeaderCommon& h, const uint16_t* plane, int32_t frameIndex) {
  if (!g_records) return;
  g_records->push_back({std::vector<uint16_t>(plane, plane + static_cast<size_t>(h.width) * h.height), frameIndex});
}

// One input's BAYER_NR state: the work area and the reference of the rules.
struct Input {
  int W, H;
  std::vector<int32_t> area;
  bnr_ref::TnrState ref;
  ImageHeaderCommon header{};
  Input(int w, int h) : W(w), H(h) {
    area.assign(5 * static_cast<size_t>((w + 15) / 16 * 16) * h + bayernr_v2_scratch_bytes(w, h) / 4 + 64, 0);
    header.width = w;
    header.height = h;
  }
  BayerNrWork work() { return BayerNrWork{area.data(), area.size() * 4}; }
};

struct FrameResult {
  std::vector<int64_t> out, want;
  std::vector<uint16_t> gain, wantGain;
  size_t gainCalls;
};

FrameResult run_frame(Input& input, const BayerNrV2Params& p, const std::vector<int64_t>& frame, int pattern, bool wide,
                      int bits, const uint16_t* weights, int frameIndex) {
  const V2Setup u = set_up(p, input.W, input.H, input.work());
  const size_t n = static_cast<size_t>(input.W) * input.H;
  std::vector<uint16_t> in16(n), out16(n, 0xBEEF);
  std::vector<uint32_t> in32(n), out32(n, 0xBEEF);
  for (size_t i = 0; i < n; ++i) {
    in16[i] = static_cast<uint16_t>(frame[i]);
    in32[i] = static_cast<uint32_t>(frame[i]);
  }
  std::vector<GainRecord> records;
  g_records = &records;
  BayerNrV2Frame f{};
  f.in = wide ? static_cast<const void*>(in32.data()) : in16.data();
  f.out = wide ? static_cast<void*>(out32.data()) : out16.data();
  f.width = input.W;
  f.height = input.H;
  f.pattern = pattern;
  f.bitDepth = bits;
  f.wide = wide;
  f.hdrWeights = weights;
  f.frameIndex = frameIndex;
  f.work = input.work();
  f.header = &input.header;
  f.gainSink = &record_gain;
  bayernr_v2_frame(u.s, u.c, p, f);
  g_records = nullptr;
  FrameResult r;
  r.gainCalls = records.size();
  if (!records.empty()) r.gain = records.back().plane;
  for (size_t i = 0; i < n; ++i) r.out.push_back(wide ? int64_t{out32[i]} : int64_t{out16[i]});
  r.want = bnr_ref::frame(u.s, u.c, p, frame, input.W, input.H, pattern, bits, wide, weights, frameIndex, input.ref,
                          &r.wantGain);
  return r;
}

void expect_same(const FrameResult& r) {
  ASSERT_EQ(r.out.size(), r.want.size());
  for (size_t i = 0; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], r.want[i]) << "at " << i;
  if (r.gainCalls) {
    ASSERT_EQ(r.gain.size(), r.wantGain.size());
    for (size_t i = 0; i < r.gain.size(); ++i) ASSERT_EQ(r.gain[i], r.wantGain[i]) << "gain at " << i;
  }
}

// A frame of the sequence: the scene moves by `shift` columns, with fresh noise.
std::vector<int64_t> moving(int W, int H, int k, int shift, bool wide) {
  const auto base = frame_values(W + 16, H, 900, wide);
  const auto noise = seeded_frame(W, H, 12, 901 + k);
  std::vector<int64_t> f(static_cast<size_t>(W) * H);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const int64_t v = base[static_cast<size_t>(i) * (W + 16) + j + k * shift] + (noise[i * W + j] % 17) - 8;
      f[static_cast<size_t>(i) * W + j] = std::clamp<int64_t>(v, 0, wide ? (1 << 20) - 1 : 4095);
    }
  }
  return f;
}

TEST(PipesimBayerNrV2Frame, SequencesMatchTheBandReading) {
  struct Case {
    int W, H, frames, pattern, shift;
    bool wide;
  } cases[] = {
      {23, 13, 1, 3, 0, false}, {23, 13, 1, 0, 2, false}, {40, 9, 1, 1, 1, false}, {16, 6, 1, 2, 3, false},
      {35, 11, 2, 3, 1, true},  {19, 8, 3, 0, 2, true},   {18, 7, 2, 1, 0, false}, {1, 5, 1, 3, 0, false},
      {27, 9, 1, 2, 1, true},  // merged samples, single configuration: log values kept as 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " frames " << c.frames << " pattern " << c.pattern
                                    << " shift " << c.shift << (c.wide ? " wide" : ""));
    Input input(c.W, c.H);
    const auto weights = seeded_weights(c.W, c.H, 77);
    BayerNrV2Params p = loader_params(c.frames, true);
    p.baynr_gaus_en = c.W % 2;  // the guide with and without its prefilter
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      if (k == 2) p.bayertnr_softwgt = 0;  // the low band takes the rounded blend
      const FrameResult r = run_frame(input, p, moving(c.W, c.H, k, c.shift, c.wide), c.pattern, c.wide,
                                      c.wide ? 20 : 12, weights.data(), k);
      EXPECT_EQ(r.gainCalls, 1u);
      expect_same(r);
    }
  }
}

TEST(PipesimBayerNrV2Frame, FirstFrameIsTheSpatialResultWithUnitGain) {
  const int W = 29, H = 10;
  const auto f = moving(W, H, 0, 0, false);
  Input on(W, H), off(W, H);
  const FrameResult a = run_frame(on, loader_params(1, true), f, 3, false, 12, nullptr, 0);
  const FrameResult b = run_frame(off, loader_params(1, false), f, 3, false, 12, nullptr, 0);
  EXPECT_EQ(a.out, b.out);
  ASSERT_EQ(a.gainCalls, 1u);
  EXPECT_EQ(b.gainCalls, 0u);
  ASSERT_EQ(a.gain.size(), static_cast<size_t>(W) * H);
  for (uint16_t g : a.gain) ASSERT_EQ(g, 256);
}

TEST(PipesimBayerNrV2Frame, StaticSceneWithZeroClipWeightsIsTheSpatialResult) {
  const int W = 26, H = 9;
  const auto f = moving(W, H, 0, 0, false);
  BayerNrV2Params p = loader_params(1, true);
  p.bayertnr_lo_clipwgt = p.bayertnr_hi_clipwgt = 0;
  Input on(W, H), off(W, H);
  run_frame(on, p, f, 2, false, 12, nullptr, 0);
  const FrameResult second = run_frame(on, p, f, 2, false, 12, nullptr, 1);
  const FrameResult spatialOnly = run_frame(off, loader_params(1, false), f, 2, false, 12, nullptr, 1);
  EXPECT_EQ(second.out, spatialOnly.out);
  expect_same(second);
  // With the loader's clip weights the same static frame moves towards the reference.
  Input again(W, H);
  p = loader_params(1, true);
  run_frame(again, p, f, 2, false, 12, nullptr, 0);
  const FrameResult blended = run_frame(again, p, f, 2, false, 12, nullptr, 1);
  expect_same(blended);
  int reduced = 0;
  for (uint16_t g : blended.gain) reduced += g < 256;
  EXPECT_GT(reduced, W * H / 2);
}

TEST(PipesimBayerNrV2Frame, GainIsUnitWhenBothSigmasAreZero) {
  // A zero noise curve: the current sigma and every output sigma are 0.
  const int W = 20, H = 8;
  Input input(W, H);
  BayerNrV2Params p = loader_params(1, true);
  for (int32_t& v : p.bayertnr_sigma) v = 0;
  run_frame(input, p, moving(W, H, 0, 1, false), 3, false, 12, nullptr, 0);
  const FrameResult r = run_frame(input, p, moving(W, H, 1, 1, false), 3, false, 12, nullptr, 1);
  expect_same(r);
  ASSERT_EQ(r.gain.size(), static_cast<size_t>(W) * H);
  for (uint16_t g : r.gain) ASSERT_EQ(g, 256);
}

TEST(PipesimBayerNrV2Frame, StageOffThenOnTreatsTheFirstTemporalFrameAsFirst) {
  // Frame 0 runs without the temporal stage; frame 1 has no reference to read
  // (the planes were never written) and must come out as a first frame.
  const int W = 21, H = 11;
  Input input(W, H), plain(W, H);
  // Leftovers of another use of the area must not be read as a reference.
  for (size_t i = 0; i + 1 < input.area.size(); ++i) input.area[i] = static_cast<int32_t>(i * 7919 % 5000);
  input.area.back() = 0;
  const BayerNrV2Params off = loader_params(1, false), on = loader_params(1, true);
  std::vector<FrameResult> r;
  for (int k = 0; k < 3; ++k) {
    r.push_back(run_frame(input, k == 0 ? off : on, moving(W, H, k, 1, false), 3, false, 12, nullptr, k));
    expect_same(r.back());
  }
  EXPECT_EQ(r[0].gainCalls, 0u);
  ASSERT_EQ(r[1].gainCalls, 1u);
  for (uint16_t g : r[1].gain) ASSERT_EQ(g, 256);
  EXPECT_EQ(r[1].out, run_frame(plain, off, moving(W, H, 1, 1, false), 3, false, 12, nullptr, 1).out);
  // Frame 2 blends with frame 1's result.
  ASSERT_EQ(r[2].gainCalls, 1u);
  EXPECT_TRUE(std::any_of(r[2].gain.begin(), r[2].gain.end(), [](uint16_t g) { return g != 256; }));
}

TEST(PipesimBayerNrV2Frame, StageOffLeavesThePlanes) {
  const int W = 20, H = 8;
  Input input(W, H);
  const BayerNrV2Params on = loader_params(1, true), off = loader_params(1, false);
  run_frame(input, on, moving(W, H, 0, 1, false), 3, false, 12, nullptr, 0);
  const std::vector<int32_t> planes(input.area.begin(), input.area.begin() + 5 * 32 * H);
  const FrameResult r = run_frame(input, off, moving(W, H, 1, 1, false), 3, false, 12, nullptr, 1);
  expect_same(r);
  EXPECT_EQ(r.gainCalls, 0u);
  EXPECT_TRUE(std::equal(planes.begin(), planes.end(), input.area.begin()));
  expect_same(run_frame(input, on, moving(W, H, 2, 1, false), 3, false, 12, nullptr, 2));
}

TEST(PipesimBayerNrV2Frame, PlanesKeepTheirLayout) {
  // Reference plane: P values a row; sigma plane: P / 8 a row.
  const int W = 20, H = 7, P = 32;
  Input input(W, H);
  const FrameResult r = run_frame(input, loader_params(1, true), moving(W, H, 0, 0, false), 3, false, 12, nullptr, 0);
  expect_same(r);
  const int32_t* refPlane = input.area.data() + 2 * P * H;
  const int32_t* sigmaPlane = input.area.data() + 4 * P * H;
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < P; ++j) ASSERT_EQ(refPlane[i * P + j], input.ref.reference[static_cast<size_t>(i) * P + j]);
    for (int k = 0; k < P / 8; ++k) ASSERT_EQ(sigmaPlane[i * (P / 8) + k], input.ref.sigma[static_cast<size_t>(i) * (P / 8) + k]);
  }
}

TEST(PipesimBayerNrV2Frame, SigmaUpsampleRepeatsTheLastBlockRowOfAnOddHeight) {
  const int P = 16, H = 5, N = 2;
  std::vector<int32_t> plane(static_cast<size_t>(N) * H);
  for (int i = 0; i < H; ++i) {
    plane[i * N] = 100 * (i + 1);
    plane[i * N + 1] = 100 * (i + 1) + 80;
  }
  std::vector<int32_t> out(static_cast<size_t>(P) * H);
  tnr_sigma_upsample(plane.data(), out.data(), P, H);
  // Rows 0, 1 read block row 1; rows 2, 3 block row 3; row 4 block row 4.
  const int blockRow[5] = {1, 1, 3, 3, 4};
  for (int i = 0; i < H; ++i) {
    const int32_t a = plane[blockRow[i] * N], b = plane[blockRow[i] * N + 1];
    EXPECT_EQ(out[i * P + 0], a) << i;                       // left edge: (4 a + 4 a) / 8
    EXPECT_EQ(out[i * P + 4], a) << i;                       // block centre
    EXPECT_EQ(out[i * P + 6], (6 * a + 2 * b) / 8) << i;     // towards the right block
    EXPECT_EQ(out[i * P + 12], b) << i;
    EXPECT_EQ(out[i * P + 15], (5 * b + 3 * b) / 8) << i;    // right edge repeats the last block
  }
  std::vector<int32_t> back(static_cast<size_t>(N) * H);
  tnr_sigma_downsample(out.data(), back.data(), P, H);
  for (int i = 0; i < H; ++i) {
    for (int k = 0; k < N; ++k) {
      int64_t sum = 0;
      for (int j = 8 * k; j < 8 * k + 8; ++j) sum += out[i * P + j];
      EXPECT_EQ(back[i * N + k], sum / 8) << i << "," << k;
    }
  }
}

TEST(PipesimBayerNrV2Frame, RatioQ10) {
  struct Row {
    int64_t a, b, q;
  } rows[] = {{0, 0, 0}, {5, 5, 1024}, {1 << 20, 1 << 20, 1024}, {1, 2, 512}, {300, 1200, 256},
              {0, 1000, 0}, {1000, 0, 1024000}, {(1 << 28) - 1, (1 << 28) - 1 + 12345, 1023}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " / " << r.b);
    EXPECT_EQ(ratio_q10(r.a, r.b), r.q);
  }
}

TEST(PipesimBayerNrV2Frame, WideInputClampsAtItsDepth) {
  const int W = 18, H = 6;
  Input input(W, H);
  std::vector<int64_t> f(static_cast<size_t>(W) * H, 900000);
  const auto weights = seeded_weights(W, H, 5);
  FrameResult r = run_frame(input, loader_params(2, true), f, 3, true, 20, weights.data(), 0);
  expect_same(r);
  for (int64_t v : r.out) ASSERT_GT(v, 65535);
  r = run_frame(input, loader_params(2, true), f, 3, true, 16, weights.data(), 1);
  expect_same(r);
  for (int64_t v : r.out) ASSERT_EQ(v, 65535);
}

// ---------------------------------------------------------------------------
// Through processing, with the engine's hand-over.

TEST(PipesimBayerNrV2Frame, ProcessingPrintsItsLinesAndHandsOverOnTemporalFramesOnly) {
  const int W = 24, H = 10;
  void* area = std::calloc(1, bayernr_work_bytes(W, H));
  ASSERT_NE(area, nullptr);
  std::vector<GainRecord> records;
  g_records = &records;
  const TnrGainSink previous = set_bayertnr_gain_sink(&record_gain);
  struct Step {
    bool temporal;
    int format, frames;
    const char* text;
  } steps[] = {
      {false, 3, 1, "bayernr_nohdr_v2\n"},
      {true, 3, 1, "bayernr_nohdr_v2\nbayertnr is open\ntnr_gain[0]=1024\n"},
      {true, 2, 2, "bayernr_ishdr_v2 framenum_hdr=2\nbayertnr is open\ntnr_gain[0]=1024\ntnr_gain[1]=4096\n"},
      {true, 2, 1, "bayernr_ishdr_v2 framenum_hdr=1\nbayertnr is open\ntnr_gain[0]=1024\n"},
  };
  int index = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(index);
    ImagePair im(W, H, st.format, st.frames, 3, st.format == 2 ? 20 : 12);
    const auto f = moving(W, H, index, 1, false);
    for (size_t i = 0; i < f.size(); ++i) {
      if (st.format == 2) im.in32()[i] = static_cast<uint32_t>(f[i]);
      else im.in16(0)[i] = static_cast<uint16_t>(f[i]);
    }
    auto m = zeroed_module<vxisp_bayernr>();
    m->enable = 1;
    m->handover.buffers[0] = area;
    m->handover.bytes[0] = bayernr_work_bytes(W, H);
    m->handover.counter = index++;
    std::snprintf(im.in->common.bayerNrVersion, sizeof im.in->common.bayerNrVersion, "V2");
    auto* w = reinterpret_cast<int32_t*>(&m->regs);
    const BayerNrV2Params p = loader_params(st.frames, st.temporal);
    w[1] = p.framenum_hdr;
    w[66] = p.bltflt_streng;
    for (int i = 0; i < 16; ++i) w[68 + i] = p.sigma_x[i], w[84 + i] = p.sigma_y[i];
    for (int i = 0; i < 3; ++i) w[114 + i] = p.weit_d[i], w[120 + i] = p.sw_dgains[i];
    w[117] = p.baynr_softthld;
    w[118] = p.baynr_reg_w1;
    w[123] = 1024;
    w[124] = 16383;
    w[125] = p.bayertnr_enable;
    w[126] = 1;
    w[127] = 384;
    w[128] = w[129] = 896;
    w[130] = p.bayertnr_strength;
    for (int i = 0; i < 16; ++i) w[134 + i] = p.bayertnr_luma_point[i], w[150 + i] = p.bayertnr_sigma[i];
    ConsoleCapture capture;
    EXPECT_EQ(vxisp_bayernr::processing(m.get(), im.in.get(), im.out.get()), 0);
    EXPECT_EQ(capture.text(), st.text);
    EXPECT_TRUE(im.output_untouched(1, static_cast<size_t>(W) * H));
  }
  set_bayertnr_gain_sink(previous);
  g_records = nullptr;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].frameIndex, 1);
  EXPECT_EQ(records[1].frameIndex, 2);
  EXPECT_EQ(records[2].frameIndex, 3);
  // Frame 1 has no earlier temporal frame: unit gain; frame 2 blends.
  for (uint16_t g : records[0].plane) ASSERT_EQ(g, 256);
  EXPECT_TRUE(std::any_of(records[1].plane.begin(), records[1].plane.end(), [](uint16_t g) { return g < 256; }));
  std::free(area);
}

TEST(PipesimBayerNrV2Frame, DefaultHandOverReachesTheGainBlockWithoutAnEffect) {
  // The "bayertnr" switch of the gain block is never on: the hand-over leaves
  // the header's gain state as it was.
  ImageHeaderCommon h{};
  h.width = 8;
  h.height = 4;
  const ImageHeaderCommon before = h;
  std::vector<uint16_t> plane(32, 200);
  bayertnr_hand_over(nullptr, h, plane.data(), 1);
  EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
}

}  // namespace
