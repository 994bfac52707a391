// Bayer NR V1: the row-organised kernel against the sliding-window reading of the
// rules, the behaviours the rules name (flat frames, outliers, padding, detail
// return), the wide path, the version choice through processing and the two
// frame-size mends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "bayernr_reference.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// The words a loader writes for one frame, with a noise ratio rising by level.
BayerNrV1Params loader_params(int frames = 1) {
  BayerNrV1Params p{};
  p.framenum_hdr = frames;
  p.fix_dgains[0] = 1024;
  p.fix_dgains[1] = 4096;
  p.fix_dgains[2] = 16384;
  p.fix_half_patch = p.fix_half_block = 1;
  p.filt_par[0] = 900;
  p.filt_par[1] = 1200;
  p.filt_par[2] = 1500;
  const int32_t levels[8] = {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16741};
  for (int i = 0; i < 8; ++i) {
    p.lu_level[i] = levels[i];
    p.lu_ratio[i] = 600 + 90 * i;
  }
  p.peak_noise_sigma = 200;
  p.gauss_en = 1;
  const int32_t fixw[4] = {300, 500, 800, 1000};
  for (int i = 0; i < 4; ++i) p.fix_w[i] = fixw[i];
  for (int i = 0; i < 3; ++i) p.w_lamda[i] = (p.fix_w[i] * p.peak_noise_sigma) >> 10;
  p.gauss_kparsq = frames > 1 ? 1354 : 173312;
  p.thld_diff = 307200;
  p.thld_chanelw = 102;
  p.pix_diff = 16383;
  p.rgain_filp = 120;
  p.bgain_filp = 60;
  p.gauss_weight0 = 180;
  p.gauss_weight1 = 220;
  return p;
}

std::vector<int64_t> as_signed(const std::vector<uint16_t>& f) {
  std::vector<int64_t> v(f.size());
  for (size_t i = 0; i < f.size(); ++i) v[i] = static_cast<int16_t>(f[i]);
  return v;
}

std::vector<uint16_t> run_single(const BayerNrV1Params& p, std::vector<uint16_t> frame, int W, int H, int pattern,
                                 int bits = 12) {
  BayerNrV1Tables t{};
  bayernr_v1_setup(t, 256);
  bayernr_v1_filter16(p, t, frame.data(), W, H, pattern, bits);
  return frame;
}

std::vector<uint32_t> run_wide(const BayerNrV1Params& p, const std::vector<uint32_t>& in, int W, int H, int pattern,
                               int bits, const uint16_t* weights) {
  BayerNrV1Tables t{};
  bayernr_v1_setup(t, 32768);
  std::vector<uint32_t> out(in.size(), 0xDEADu);
  bayernr_v1_filter32(p, t, in.data(), out.data(), W, H, pattern, bits, weights);
  return out;
}

struct Shape {
  int width, height;
};
const Shape kShapes[] = {{23, 13}, {40, 9}, {17, 5}, {6, 6}, {31, 7}, {2, 8}};

TEST(PipesimBayerNrV1, SinglePathMatchesTheWindowReading) {
  uint32_t seed = 100;
  for (const Shape& s : kShapes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      for (int gaussEn : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pattern " << pattern << " gauss " << gaussEn);
        BayerNrV1Params p = loader_params();
        p.gauss_en = gaussEn;
        p.pix_diff = (seed % 3 == 0) ? 300 : 16383;  // the clip takes part too
        const auto frame = seeded_frame(s.width, s.height, 12, ++seed);
        const auto got = run_single(p, frame, s.width, s.height, pattern);
        const auto want = bnr_ref::v1_filter(p, as_signed(frame), s.width, s.height, pattern, 12, false, nullptr);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at " << i;
      }
    }
  }
}

// Seeded HDR weight planes: exposure 0 and 1 weights, some cells below 16.
std::vector<uint16_t> seeded_weights(int W, int H, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> w(3 * static_cast<size_t>(W) * H);
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    const int a = static_cast<int>(rng() % 1025), b = static_cast<int>(rng() % (1025 - a));
    w[i] = static_cast<uint16_t>(rng() % 5 == 0 ? rng() % 16 : a);
    w[static_cast<size_t>(W) * H + i] = static_cast<uint16_t>(rng() % 5 == 0 ? rng() % 16 : b);
  }
  return w;
}

std::vector<uint32_t> wide_frame(int W, int H, uint32_t seed) {
  const auto f = seeded_frame(W, H, 12, seed);
  std::vector<uint32_t> v(f.size());
  for (size_t i = 0; i < f.size(); ++i) v[i] = static_cast<uint32_t>(f[i]) * (1u + (i * 2654435761u >> 24) % 200);
  return v;
}

TEST(PipesimBayerNrV1, WidePathMatchesTheWindowReading) {
  uint32_t seed = 300;
  for (const Shape& s : kShapes) {
    for (int frames : {2, 3}) {
      for (int pattern : {0, 3}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " frames " << frames << " pattern " << pattern);
        const BayerNrV1Params p = loader_params(frames);
        const auto in = wide_frame(s.width, s.height, ++seed);
        const auto weights = seeded_weights(s.width, s.height, seed);
        const auto got = run_wide(p, in, s.width, s.height, pattern, 20, weights.data());
        std::vector<int64_t> img(in.begin(), in.end());
        const auto want = bnr_ref::v1_filter(p, img, s.width, s.height, pattern, 20, true, weights.data());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(int64_t{got[i]}, want[i]) << "at " << i;
      }
    }
  }
}

TEST(PipesimBayerNrV1, FlatFramesComeBackThroughTheLogDomain) {
  BayerNrLogTables log{};
  build_log_tables(log);
  for (int value : {0, 5, 100, 1000, 4095}) {
    SCOPED_TRACE(value);
    const std::vector<uint16_t> flat(16 * 10, static_cast<uint16_t>(value));
    const auto out = run_single(loader_params(), flat, 16, 10, 3);
    const int expected = bayernr_log2lin(log, bayernr_lin2log(log, value));
    EXPECT_TRUE(expected == value || expected == value - 1);
    for (uint16_t v : out) ASSERT_EQ(v, expected);
  }
}

TEST(PipesimBayerNrV1, IsolatedBrightPixelKeepsItsValue) {
  // Every neighbour's distance reaches the threshold, so the mean is the pixel.
  BayerNrLogTables log{};
  build_log_tables(log);
  const int W = 16, H = 12;
  std::vector<uint16_t> f(W * H, 200);
  f[6 * W + 7] = 4000;
  BayerNrV1Params p = loader_params();
  p.thld_diff = 60;  // below the distance of any patch that holds the bright pixel once
  const auto out = run_single(p, f, W, H, 3);
  EXPECT_EQ(out[6 * W + 7], bayernr_log2lin(log, bayernr_lin2log(log, 4000)));
}

TEST(PipesimBayerNrV1, GaussOffTakesTheLevelFromTheCentre) {
  // Levels that only a prefiltered value would cross: with gauss_en 0 the
  // centre alone chooses, so a strong ratio on the level above shows no effect.
  const int W = 20, H = 10;
  auto f = seeded_frame(W, H, 12, 5);
  BayerNrV1Params p = loader_params();
  p.gauss_en = 0;
  const auto got = run_single(p, f, W, H, 2);
  const auto want = bnr_ref::v1_filter(p, as_signed(f), W, H, 2, 12, false, nullptr);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]);
  p.gauss_en = 1;
  EXPECT_NE(run_single(p, f, W, H, 2), got);
}

TEST(PipesimBayerNrV1, FullDetailReturnKeepsEveryPixel) {
  BayerNrLogTables log{};
  build_log_tables(log);
  const int W = 22, H = 11;
  const auto f = seeded_frame(W, H, 12, 9);
  BayerNrV1Params p = loader_params();
  for (int i = 0; i < 4; ++i) p.fix_w[i] = 1024;
  for (int i = 0; i < 3; ++i) p.w_lamda[i] = p.peak_noise_sigma;
  const auto out = run_single(p, f, W, H, 1);
  for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(out[i], bayernr_log2lin(log, bayernr_lin2log(log, f[i]))) << i;
  // All slopes 0: every pixel takes its mean, which differs on a noisy frame.
  for (int i = 0; i < 4; ++i) p.fix_w[i] = 0;
  for (int i = 0; i < 3; ++i) p.w_lamda[i] = 0;
  EXPECT_NE(run_single(p, f, W, H, 1), out);
}

TEST(PipesimBayerNrV1, OtherPatchAndBlockSizesKeepTheFixedGeometry) {
  const int W = 20, H = 9;
  const auto f = seeded_frame(W, H, 12, 17);
  const auto want = run_single(loader_params(), f, W, H, 3);
  for (int half : {0, 2, 3, -1}) {
    SCOPED_TRACE(half);
    BayerNrV1Params p = loader_params();
    p.fix_half_patch = p.fix_half_block = half;
    EXPECT_EQ(run_single(p, f, W, H, 3), want);
  }
}

TEST(PipesimBayerNrV1, EdgesArePaddedWithTheirOwnColours) {
  // Column 0 and row 0 of an RGGB frame filter as if the picture went on with
  // copies of columns 0, 1 (rows 0, 1): extend the frame that way by four and the
  // inner pixel gives the same result.
  const int W = 18, H = 12;
  const auto f = seeded_frame(W, H, 12, 21);
  const BayerNrV1Params p = loader_params();
  const auto out = run_single(p, f, W, H, 3);

  const int W2 = W + 4;
  std::vector<uint16_t> wider(static_cast<size_t>(W2) * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W2; ++x) wider[y * W2 + x] = f[y * W + (x < 4 ? (x & 1) : x - 4)];
  }
  const auto outWider = run_single(p, wider, W2, H, 3);
  for (int y = 0; y < H; ++y) EXPECT_EQ(outWider[y * W2 + 4], out[y * W]) << "row " << y;

  const int H2 = H + 4;
  std::vector<uint16_t> taller(static_cast<size_t>(W) * H2);
  for (int y = 0; y < H2; ++y) {
    for (int x = 0; x < W; ++x) taller[y * W + x] = f[(y < 4 ? (y & 1) : y - 4) * W + x];
  }
  const auto outTaller = run_single(p, taller, W, H2, 3);
  for (int x = 0; x < W; ++x) EXPECT_EQ(outTaller[4 * W + x], out[x]) << "column " << x;
}

TEST(PipesimBayerNrV1, WidePathTakesWeightOf1008WhenTheOtherWeightsAreZero) {
  const int W = 16, H = 10;
  const auto in = wide_frame(W, H, 33);
  BayerNrV1Params p = loader_params(2);
  p.filt_par[0] = 0;     // exposure 0 adds no strength
  p.fix_dgains[0] = 0;   // nor gain
  std::vector<uint16_t> zero(3 * W * H, 0), sixteen(3 * W * H, 0);
  std::fill(sixteen.begin(), sixteen.begin() + W * H, uint16_t{16});
  // w0 = 0 gives w1 = 1008, the same as w0 = 16.
  const auto a = run_wide(p, in, W, H, 3, 20, zero.data());
  EXPECT_EQ(a, run_wide(p, in, W, H, 3, 20, sixteen.data()));
  // A null weight buffer reads as zero weights.
  EXPECT_EQ(a, run_wide(p, in, W, H, 3, 20, nullptr));
  // Three exposures with w1 = 1024 give the full strength of exposure 1: not the same.
  BayerNrV1Params three = p;
  three.framenum_hdr = 3;
  three.filt_par[2] = 0;
  three.fix_dgains[2] = 0;
  std::vector<uint16_t> full(3 * W * H, 0);
  std::fill(full.begin() + W * H, full.begin() + 2 * W * H, uint16_t{1024});
  EXPECT_NE(a, run_wide(three, in, W, H, 3, 20, full.data()));
}

TEST(PipesimBayerNrV1, WidePathClampsAtTheRaisedDepth) {
  BayerNrLogTables log{};
  build_log_tables(log);
  const int W = 12, H = 8;
  const BayerNrV1Params p = loader_params(2);
  const std::vector<uint32_t> flat(W * H, 1000000);
  const int32_t expected = bayernr_log2lin(log, bayernr_lin2log(log, 1000000));
  for (uint32_t v : run_wide(p, flat, W, H, 3, 20, nullptr)) ASSERT_EQ(v, static_cast<uint32_t>(expected));
  for (uint32_t v : run_wide(p, flat, W, H, 3, 16, nullptr)) ASSERT_EQ(v, 65535u);
}

TEST(PipesimBayerNrV1, WidePathComparesLevelsWithTheGainOffset) {
  // Levels compared with v - Lg equal levels raised by Lg compared with v.
  BayerNrLogTables log{};
  build_log_tables(log);
  const int W = 20, H = 10;
  const auto in = wide_frame(W, H, 44);
  BayerNrV1Params p = loader_params(3);
  for (int i = 0; i < 8; ++i) p.lu_level[i] = 3000 + 1500 * i;
  p.fix_dgains[0] = p.fix_dgains[1] = 0;
  p.fix_dgains[2] = 1040000;  // w2 = 1008 everywhere: G = 1000
  const int32_t Lg = bayernr_lin2log_nearest(log, 1000);
  ASSERT_GT(Lg, 0);
  const auto withGain = run_wide(p, in, W, H, 0, 20, nullptr);
  BayerNrV1Params raised = p;
  raised.fix_dgains[2] = 0;
  for (int i = 0; i < 8; ++i) raised.lu_level[i] += Lg;
  EXPECT_EQ(withGain, run_wide(raised, in, W, H, 0, 20, nullptr));
  raised.fix_dgains[2] = p.fix_dgains[2];
  EXPECT_NE(withGain, run_wide(raised, in, W, H, 0, 20, nullptr));
}

// ---------------------------------------------------------------------------
// Through processing.

void load_regs(BayerNrRegs& regs, const BayerNrV1Params& p) {
  auto* w = reinterpret_cast<int32_t*>(&regs);
  w[1] = p.framenum_hdr;
  for (int i = 0; i < 3; ++i) w[2 + i] = p.fix_dgains[i];
  w[5] = p.fix_half_patch;
  w[6] = p.fix_half_block;
  for (int i = 0; i < 3; ++i) w[7 + i] = p.filt_par[i];
  for (int i = 0; i < 8; ++i) w[10 + i] = p.lu_level[i];
  for (int i = 0; i < 8; ++i) w[18 + i] = p.lu_ratio[i];
  w[26] = p.peak_noise_sigma;
  w[27] = p.gauss_en;
  for (int i = 0; i < 4; ++i) w[28 + i] = p.fix_w[i];
  for (int i = 0; i < 3; ++i) w[32 + i] = p.w_lamda[i];
  w[35] = p.gauss_kparsq;
  w[37] = p.thld_diff;
  w[38] = p.thld_chanelw;
  w[39] = p.pix_diff;
  w[42] = p.rgain_filp;
  w[44] = p.bgain_filp;
  w[47] = p.gauss_weight0;
  w[48] = p.gauss_weight1;
}

struct StageRun {
  std::string console;
};

StageRun process(ImagePair& im, const char* version, const BayerNrV1Params& p) {
  auto m = zeroed_module<vxisp_bayernr>();
  m->enable = 1;
  std::snprintf(im.in->common.bayerNrVersion, sizeof im.in->common.bayerNrVersion, "%s", version);
  load_regs(m->regs, p);
  ConsoleCapture capture;
  EXPECT_EQ(vxisp_bayernr::processing(m.get(), im.in.get(), im.out.get()), 0);
  return StageRun{capture.text()};
}

TEST(PipesimBayerNrV1, RegisterWordsReachTheParameters) {
  BayerNrRegs regs{};
  const BayerNrV1Params p = loader_params(3);
  load_regs(regs, p);
  const BayerNrV1Params q = bayernr_v1_params(regs);
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

TEST(PipesimBayerNrV1, VersionTextChoosesTheVersion) {
  struct Row {
    const char* version;
    bool v2;
  } rows[] = {{"V1", false}, {"V2", true}, {"V2.1", true}, {"V3", false}, {"v2", false}, {"", false}, {"V", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    EXPECT_EQ(bayernr_runs_v2(r.version), r.v2);
    ImagePair im(16, 8, 3);
    std::copy_n(seeded_frame(16, 8, 12, 1).data(), 16 * 8, im.in16(0));
    std::vector<int32_t> work;
    const StageRun run = process(im, r.version, loader_params());
    EXPECT_EQ(run.console, r.v2 ? "bayernr_nohdr_v2\n" : "bayernr v1\n");
  }
}

TEST(PipesimBayerNrV1, DisabledStageLeavesTheOutputSlots) {
  ImagePair im(16, 8, 3);
  auto m = zeroed_module<vxisp_bayernr>();
  m->enable = 0;
  ConsoleCapture capture;
  EXPECT_EQ(vxisp_bayernr::processing(m.get(), im.in.get(), im.out.get()), 0);
  EXPECT_TRUE(im.output_untouched(0, 16 * 8));
  EXPECT_EQ(capture.text(), "");
}

TEST(PipesimBayerNrV1, SeparateExposuresFilterSlotZeroOnly) {
  const int W = 20, H = 9;
  ImagePair im(W, H, 1, 3);
  for (int k = 0; k < 3; ++k) std::copy_n(seeded_frame(W, H, 12, 50 + k).data(), W * H, im.in16(k));
  const BayerNrV1Params p = loader_params();
  process(im, "V1", p);
  const auto want = run_single(p, seeded_frame(W, H, 12, 50), W, H, 3);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), im.out16(0)));
  EXPECT_TRUE(im.output_untouched(1, W * H));
  EXPECT_TRUE(im.output_untouched(2, W * H));
}

TEST(PipesimBayerNrV1, MergedFrameRunsTheWidePathWithTheHeaderWeights) {
  const int W = 14, H = 8;
  ImagePair im(W, H, 2, 2, 3, 20);
  const auto in = wide_frame(W, H, 61);
  std::copy(in.begin(), in.end(), im.in32());
  auto weights = seeded_weights(W, H, 61);
  im.in->common.hdrMergeWork = weights.data();
  const BayerNrV1Params p = loader_params(2);
  const StageRun run = process(im, "V1", p);
  EXPECT_EQ(run.console, "bayernr v1\n");
  const auto want = run_wide(p, in, W, H, 3, 20, weights.data());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), im.out32()));
}

TEST(PipesimBayerNrV1, FramesLowerThanFiveRowsPassUnchanged) {
  for (int H : {1, 3, 4}) {
    for (int format : {3, 2}) {
      SCOPED_TRACE(testing::Message() << "height " << H << " format " << format);
      const int W = 12;
      ImagePair im(W, H, format, format == 2 ? 2 : 1, 3, format == 2 ? 20 : 12);
      const auto f = seeded_frame(W, H, 12, 70 + H);
      std::vector<uint32_t> wide(f.begin(), f.end());
      if (format == 2) {
        std::copy(wide.begin(), wide.end(), im.in32());
      } else {
        std::copy(f.begin(), f.end(), im.in16(0));
      }
      const StageRun run = process(im, "V1", loader_params(format == 2 ? 2 : 1));
      EXPECT_EQ(run.console, "bayernr v1\nbayernr v1: frame height " + std::to_string(H) +
                                 " is below 5, frame passes unchanged\n");
      if (format == 2) {
        EXPECT_TRUE(std::equal(wide.begin(), wide.end(), im.out32()));
      } else {
        EXPECT_TRUE(std::equal(f.begin(), f.end(), im.out16(0)));
      }
    }
  }
}

TEST(PipesimBayerNrV1, FramesWiderThanTheFixedPlanes) {
  // 6000 samples a row overflowed fixed 9-row planes; the planes follow W.
  const int W = 6000, H = 6;
  ImagePair im(W, H, 3);
  const auto f = seeded_frame(W, H, 12, 80);
  std::copy(f.begin(), f.end(), im.in16(0));
  const BayerNrV1Params p = loader_params();
  process(im, "V1", p);
  const auto want = bnr_ref::v1_filter(p, as_signed(f), W, H, 3, 12, false, nullptr);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(int64_t{im.out16(0)[i]}, want[i]) << i;
}

}  // namespace
