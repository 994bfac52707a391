// The shared fixed-point source (tables, log2/exp2, half-octave power, 3x3
// filters against their per-pixel forms) and HDR tone mapping: the first frame's
// global curve, the configured-value weight, a flat frame's statistics, the
// grid's splatting in both modes against a plain model, and the two paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/hdr_tmo.h"
#include "hdr_test_params.h"
#include "tmo_reference.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// ---- fixed-point source ---------------------------------------------------------
TEST(PipesimRawDrcFixed, TablesFollowTheirDefinitionsWithTheirLastEntries) {
  const DrcTables& t = drc_tables();
  // The loop stops at entry 31 because the closing entries of these two tables are one below the
  // formula, which would give 2048 and 16384. The table of negative powers follows its formula to
  // the end, so its loop includes 32.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(t.log2[k], std::lround(2048.0 * std::log2(1.0 + k / 32.0))) << k;
    EXPECT_EQ(t.exp2[k], std::lround(8192.0 * std::pow(2.0, k / 32.0))) << k;
  }
  for (int k = 0; k <= 32; ++k) EXPECT_EQ(t.exp2neg[k], std::lround(32768.0 * std::pow(2.0, -k / 32.0))) << k;
  EXPECT_EQ(t.log2[16], 1198);
  EXPECT_EQ(t.log2[32], 2047);  // not 2048
  EXPECT_EQ(t.exp2[16], 11585);
  EXPECT_EQ(t.exp2[32], 16383);  // not 16384
  EXPECT_EQ(t.exp2neg[32], 16384);
  // Each entry is 64 * 2^(k/2), rounded; the ninth would be 1024 and is held at 1023, which fits
  // 10 bits.
  const int32_t half[9] = {64, 91, 128, 181, 256, 362, 512, 724, 1023};
  EXPECT_TRUE(std::equal(half, half + 9, t.halfOctave));
}

TEST(PipesimRawDrcFixed, ConversionsAtTheirSegmentEnds) {
  struct Log {
    uint32_t c;
    int32_t want;
  };
  // A log step is 1/2048 octave, and both 0 and 1 map to 0. The top value lies in octave 19, its
  // mantissa weighted 7/8 towards entry 32 (2047) and 1/8 towards entry 31 (2001): 16334 >> 3 =
  // 2041, so the result is 38912 + 2041 = 40953.
  for (const Log r : {Log{0, 0}, Log{1, 0}, Log{2, 2048}, Log{3, 2048 + 1198}, Log{4096, 24576},
                      Log{0xFFFFF, 19 * 2048 + ((2001 + 7 * 2047 + 4) >> 3)}}) {
    EXPECT_EQ(drc_log2(r.c), r.want) << r.c;
  }
  EXPECT_EQ(drc_exp2_wide(0), 1u);
  EXPECT_EQ(drc_exp2_wide(24576), 4096u);
  // 40959 is 19 octaves plus 2047 steps, and 16378 is the interpolated mantissa on the 8192 scale.
  // The 64-bit form yields 16378 * 64 = 1048192; cut to 32 bits before the right shift, the same
  // value leaves 523904.
  EXPECT_EQ(drc_exp2_wide(40959), (uint64_t{16378} << 19) >> 13);
  // The 32-bit form drops the bits shifted past bit 31.
  EXPECT_EQ(drc_exp2_narrow(40959), static_cast<uint32_t>(uint64_t{16378} << 19) >> 13);
  EXPECT_EQ(drc_exp2_pos(0), 8192u);
  EXPECT_EQ(drc_exp2_pos(2048), 16384u);
  EXPECT_EQ(drc_exp2_neg(0), 32768u);
  EXPECT_EQ(drc_exp2_neg(64), 32066u);
  EXPECT_EQ(drc_exp2_neg(2048), 16384u);
  // Entries lie 64 steps apart, so 2047 weighs entry 31 (16743) by 1 and entry 32 (16384) by 63;
  // adding 32 rounds the quotient, giving 16390.
  EXPECT_EQ(drc_exp2_neg(2047), (16743u * 1 + 16384u * 63 + 32) >> 6);
  struct Pow {
    int32_t u, want;
  };
  for (const Pow r : {Pow{0, 64}, Pow{127, (91 * 127 + 64 + 64) >> 7}, Pow{128, 91}, Pow{896, 724},
                      Pow{1023, (1023 * 127 + 724 + 64) >> 7}}) {
    EXPECT_EQ(drc_half_octave(r.u), r.want) << r.u;
  }
}

TEST(PipesimRawDrcFixed, FiltersMatchTheirPerPixelForms) {
  for (const auto& [W, H] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{2, 2}, std::pair{37, 23}}) {
    SCOPED_TRACE(testing::Message() << W << "x" << H);
    const auto f16 = seeded_frame(W, H, 16, static_cast<uint32_t>(W * 100 + H));
    std::vector<uint32_t> f32(f16.size());
    // 16 times a 16-bit sample plus at most 12 stays at or below 1048572, inside the 20 bits of a
    // merged frame. The added remainder puts content into the low four bits.
    for (size_t i = 0; i < f16.size(); ++i) f32[i] = f16[i] * 16u + (i % 13);
    std::vector<uint16_t> s16(f16.size()), d16(f16.size());
    std::vector<uint32_t> s32(f16.size()), d32(f16.size());
    drc_smooth3(f16.data(), s16.data(), W, H);
    drc_dilate3(f16.data(), d16.data(), W, H);
    drc_smooth3(f32.data(), s32.data(), W, H);
    drc_dilate3(f32.data(), d32.data(), W, H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        uint16_t m16 = 0;
        uint32_t m32 = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const size_t j = static_cast<size_t>(std::clamp(y + dy, 0, H - 1)) * W + std::clamp(x + dx, 0, W - 1);
            m16 = std::max(m16, f16[j]);
            m32 = std::max(m32, f32[j]);
          }
        ASSERT_EQ(s16[i], drc_smooth_sum_at(f16.data(), W, H, y, x) >> 4) << x << "," << y;
        ASSERT_EQ(s32[i], drc_smooth_sum_at(f32.data(), W, H, y, x) >> 4) << x << "," << y;
        ASSERT_EQ(d16[i], m16);
        ASSERT_EQ(d32[i], m32);
      }
    }
    // The row-by-row forms give the same rows.
    DilatedRowStream<uint32_t> stream(f32.data(), W, H);
    std::vector<uint32_t> vsum(W + 2);
    std::vector<uint16_t> row(W);
    for (int y = 0; y < H; ++y) {
      const uint32_t* r = stream.row(y);
      ASSERT_TRUE(std::equal(r, r + W, d32.begin() + static_cast<size_t>(y) * W)) << y;
      // The single-row smoother gets its three rows from the caller, so the edge rule is applied
      // here: row 0 is passed as its own upper neighbour and the last row as its own lower one.
      const uint16_t* a = &f16[static_cast<size_t>(std::max(y - 1, 0)) * W];
      const uint16_t* b = &f16[static_cast<size_t>(y) * W];
      const uint16_t* c = &f16[static_cast<size_t>(std::min(y + 1, H - 1)) * W];
      drc_smooth_row(a, b, c, W, vsum.data(), row.data());
      ASSERT_TRUE(std::equal(row.begin(), row.end(), s16.begin() + static_cast<size_t>(y) * W)) << y;
    }
  }
}

// ---- tone mapping ---------------------------------------------------------------
// A merged-looking 20-bit frame: 12-bit scene times a 16x ratio in the bright part.
std::vector<uint32_t> wide_frame(int W, int H, uint32_t seed) {
  const auto f = seeded_frame(W, H, 12, seed);
  std::vector<uint32_t> w(f.size());
  // The factors 16 and 256 put the two parts a ratio of 16 apart, and the largest product, 4095 *
  // 256 = 1048320, still fits 20 bits. The comparison is strict, so column W / 2 belongs to the
  // dark part.
  for (size_t i = 0; i < f.size(); ++i) w[i] = f[i] * ((i % W) > static_cast<size_t>(W / 2) ? 256u : 16u);
  return w;
}

struct TmoRun {
  std::vector<uint16_t> out, gain;
  int mean = 0;
};

// State record carried from one frame to the next: words 0 to 9 hold the statistics, word 12 the
// exposure product as float bits, and the blurred grid starts at kTmoStateGridWord. Consecutive
// frames of a sequence must share one object.
struct TmoState {
  std::vector<uint32_t> words = std::vector<uint32_t>(1 << 16, 0);
};

TmoRun run_wide(const HdrRegs& p, const std::vector<uint32_t>& in, int W, int H, int frame, TmoState& s) {
  TmoRun r;
  r.out.assign(in.size(), 0xBEEF);
  r.gain.assign(in.size(), 0xBEEF);
  r.mean = hdr_tmo_kernel_wide(p, in.data(), r.out.data(), W, H, 20, frame, s.words.data(), 0.5f, r.gain.data());
  return r;
}

// The kernel and the reference each keep their own state, so a wrong word is caught by the state
// comparison in the frame that writes it. Frame 0 starts from the configured values; frames 1 and
// 2 also exercise what the previous frame left behind.
TEST(PipesimRawHdrTmo, KernelMatchesStepByStepModelOverThreeFrames) {
  struct Case {
    int W, H;
    bool large, wide;
    int cfg;
  };
  // 67 columns need two 64-pixel cells, and 301x141 needs 3x2 cells of 128. With 7x1 in large mode
  // no pixel has an odd row, so by the rule in model_grid nothing is splatted and the empty-cell
  // values fill the grid.
  for (const Case c : {Case{67, 45, false, true, 128}, Case{301, 141, true, true, 200}, Case{131, 67, false, false, 100},
                       Case{1, 9, false, true, 128}, Case{7, 1, true, false, 128}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << (c.large ? " large" : "") << (c.wide ? " wide" : " 12-bit"));
    HdrRegs p = tmo_test_params();
    // The two switches move together because large mode needs big_en set and nobig_en clear; with
    // both set the grid is the normal one.
    p.sw_hdrtmo_big_en = c.large ? 1 : 0;
    p.sw_hdrtmo_nobig_en = c.large ? 0 : 1;
    p.sw_hdrtmo_cfg_alpha = c.cfg;
    p.sw_hdrtmo_expl_lgratio = -300;
    p.sw_hdrtmo_gain_ld_off1 = 3;
    p.sw_hdrtmo_gain_ld_off2 = 20;  // limited to 15
    TmoState s, ref;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      const auto wide = wide_frame(c.W, c.H, 30 + frame);
      const auto narrow = seeded_frame(c.W, c.H, 12, 30 + frame);
      std::vector<uint16_t> out(wide.size()), gain(wide.size()), wantOut(wide.size()), wantGain(wide.size());
      int mean, wantMean;
      if (c.wide) {
        mean = hdr_tmo_kernel_wide(p, wide.data(), out.data(), c.W, c.H, 20, frame, s.words.data(), 0.5f, gain.data());
        wantMean = tmo_reference::reference_wide(p, wide.data(), wantOut.data(), c.W, c.H, 20, frame, ref.words.data(),
                                                 0.5f, wantGain.data());
      } else {
        mean = hdr_tmo_kernel_12bit(p, narrow.data(), out.data(), c.W, c.H, 12, frame, s.words.data(), 0.5f, gain.data());
        wantMean = tmo_reference::reference_12bit(p, narrow.data(), wantOut.data(), c.W, c.H, 12, frame,
                                                  ref.words.data(), 0.5f, wantGain.data());
      }
      ASSERT_EQ(out, wantOut);
      ASSERT_EQ(gain, wantGain);
      ASSERT_EQ(mean, wantMean);
      ASSERT_EQ(s.words, ref.words);
    }
  }
}

// Samples over the whole 20-bit range (0 and the top included) and page values that drive
// the gain's quotients to their limits: the kernel still equals the step-by-step model.
TEST(PipesimRawHdrTmo, KernelMatchesStepByStepModelAtTheQuotientLimits) {
  struct Row {
    const char* what;
    int palpha, maxpalpha, maxgain, gainoff, off1, off2, lwscl;
  };
  const Row rows[] = {
      {"test values", 46, 500, 16383, 1, 3, 15, 16},
      {"large key, no offsets", 65535, 65535, 65535, 0, 0, 0, 65535},
      {"small key, large offsets", 1, 1, 65535, 4095, 15, 15, 0},
      {"gain cut at 1", 4000, 4000, 1, 65535, 0, 15, 300},
  };
  const int W = 97, H = 37;
  // One fixed-seed generator serves the whole table, so the rows get different frames yet each run
  // repeats them. Inserting a row changes the input of the rows after it.
  std::mt19937 rng(4242);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HdrRegs p = tmo_test_params();
    p.sw_hdrtmo_set_palpha = r.palpha;
    p.sw_hdrtmo_palpha_0p18 = r.palpha;
    p.sw_hdrtmo_maxpalpha = r.maxpalpha;
    p.sw_hdrtmo_maxgain = r.maxgain;
    p.sw_hdrtmo_set_gainoff = r.gainoff;
    p.sw_hdrtmo_gain_ld_off1 = r.off1;
    p.sw_hdrtmo_gain_ld_off2 = r.off2;
    p.sw_hdrtmo_palpha_lwscl = r.lwscl;
    TmoState s, ref;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      std::vector<uint32_t> in(static_cast<size_t>(W) * H);
      for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t k = rng() % 8;
        // About one sample in eight is 0 and one in eight the 20-bit maximum. The others shift a
        // 32-bit draw right by 12 to 31, leaving between 20 bits and 1, which spreads them over
        // the octaves instead of crowding the top one.
        in[i] = k == 0 ? 0 : (k == 1 ? 0xFFFFF : rng() >> (12 + rng() % 20));
      }
      std::vector<uint16_t> out(in.size()), gain(in.size()), wantOut(in.size()), wantGain(in.size());
      const int mean =
          hdr_tmo_kernel_wide(p, in.data(), out.data(), W, H, 20, frame, s.words.data(), 1.5f, gain.data());
      const int wantMean = tmo_reference::reference_wide(p, in.data(), wantOut.data(), W, H, 20, frame,
                                                         ref.words.data(), 1.5f, wantGain.data());
      ASSERT_EQ(out, wantOut);
      ASSERT_EQ(gain, wantGain);
      ASSERT_EQ(mean, wantMean);
      ASSERT_EQ(s.words, ref.words);
    }
  }
}

TEST(PipesimRawHdrTmo, FirstFrameIsAGlobalCurveOfTheConfiguredValues) {
  const int W = 40, H = 30;
  const HdrRegs p = tmo_test_params();
  // Columns 0 to 19 are overwritten with the flat level and the rest keeps the scene. The
  // comparison below stops at column 16, whose neighbours up to three columns away are still flat.
  auto mixed = wide_frame(W, H, 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 20; ++x) mixed[static_cast<size_t>(y) * W + x] = 50000;
  const std::vector<uint32_t> flat(mixed.size(), 50000);
  TmoState s1, s2, garbage;
  // The odd multiplier, cut to 32 bits, makes the words after the first nonzero and different from
  // each other, so a read of old state on frame 0 should show up in the output.
  for (size_t i = 0; i < garbage.words.size(); ++i) garbage.words[i] = static_cast<uint32_t>(i * 2654435761u);
  const TmoRun a = run_wide(p, mixed, W, H, 0, s1);
  const TmoRun b = run_wide(p, flat, W, H, 0, s2);
  // Where the neighbourhood is the flat level, the gain is the flat frame's:
  // the first frame's curve depends on the pixel's level alone.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(a.gain[static_cast<size_t>(y) * W + x], b.gain[static_cast<size_t>(y) * W + x]);
  // Nothing of the state record or of cfg_alpha is read on the first frame.
  HdrRegs other = p;
  other.sw_hdrtmo_cfg_alpha = 0;
  const TmoRun c = run_wide(other, mixed, W, H, 0, garbage);
  EXPECT_EQ(c.out, a.out);
  EXPECT_EQ(c.gain, a.gain);
  // ... but it is written: statistics, scales, exposure product and the grid
  // of one cell by eight bins.
  EXPECT_TRUE(std::equal(s1.words.begin(), s1.words.begin() + 13, garbage.words.begin()));
  EXPECT_TRUE(std::equal(s1.words.begin() + kTmoStateGridWord, s1.words.begin() + kTmoStateGridWord + 8,
                         garbage.words.begin() + kTmoStateGridWord));
  float product;
  std::memcpy(&product, &s1.words[12], 4);
  EXPECT_EQ(product, 0.5f);
  EXPECT_EQ(s1.words[10], 4096u);
}

TEST(PipesimRawHdrTmo, CfgAlpha255CountsAs256) {
  const int W = 33, H = 27;
  const auto f0 = wide_frame(W, H, 4), f1 = wide_frame(W, H, 5);
  // Frame 0 runs first to fill a fresh state and frame 1 is the one returned, because the weight
  // has no effect on the first frame.
  auto frame1 = [&](int cfg, const std::vector<uint32_t>& first) {
    HdrRegs p = tmo_test_params();
    p.sw_hdrtmo_cfg_alpha = cfg;
    TmoState s;
    run_wide(p, first, W, H, 0, s);
    return run_wide(p, f1, W, H, 1, s);
  };
  const TmoRun a = frame1(255, f0), b = frame1(256, f0), c = frame1(128, f0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_NE(a.gain, c.gain);  // a real blend reads the previous statistics
}

TEST(PipesimRawHdrTmo, FlatFrameStatistics) {
  // 4096 everywhere: log 24576, normalised 49152, all pixels in bin 192.
  const int W = 16, H = 12;
  HdrRegs p = tmo_test_params();
  p.sw_hdrtmo_hist_low = 1;
  p.sw_hdrtmo_hist_0p3 = 10000;
  const std::vector<uint32_t> flat(static_cast<size_t>(W) * H, 4096);
  TmoState s;
  run_wide(p, flat, W, H, 0, s);
  // No upward count reaches 16: lgmin and lglow from bin 160. The downward count
  // of bin 192 does: the first candidate at or above it.
  const uint32_t lgmin = 160 * 4096 * 256 >> 13;
  // The product needs 36 bits, hence the 64-bit type; the 160 * 4096 * 256 of the lower bound fits
  // in 32.
  const uint32_t lgmax = static_cast<uint32_t>((uint64_t{192} * 256 * 4096 * 256) >> 21);
  EXPECT_EQ(lgmin, 20480u);
  EXPECT_EQ(lgmax, 24576u);
  // The ratio blend gives (200 * 24576 + 56 * 20480) >> 8 = 23680, above lgmax - 1024 = 23552, so
  // it wins. The key on the next line comes from the top of the half-octave curve: 1021 * 46 >> 8
  // = 183, under the limit of 500.
  const uint32_t lgrange1 = std::max<uint32_t>(lgmax - 1024, (200 * lgmax + 56 * lgmin) >> 8);
  const uint32_t palpha = std::min((((1023u * 127 + 724 + 64) >> 7) * 46) >> 8, 500u);
  // lgmax = lgmean gives d1 of 0, taken as 1: weightkey 0.
  const uint32_t want[10] = {lgmin, lgmin, lgmax, lgmax, 24576, 0, std::min(lgmin + 1024, (128 * lgmax + 128 * lgmin) >> 8),
                             lgrange1, std::min(lgrange1, 24576u), palpha};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s.words[k], want[k]) << k;
}

// Splat and blur of the grid, plainly.
std::vector<uint32_t> model_grid(const std::vector<uint32_t>& in, int W, int H, bool large) {
  std::vector<uint32_t> dil(in.size());
  drc_dilate3(in.data(), dil.data(), W, H);
  const int S = large ? 128 : 64, GW = (W - 1) / S + 1, GH = (H - 1) / S + 1;
  auto idx = [&](int z, int gy, int gx) { return static_cast<size_t>(gx + GW * (gy + GH * z)); };
  std::vector<int64_t> count(static_cast<size_t>(GW) * GH * 8), sum(count.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (large && !((y & 1) && (x & 1))) continue;
      // The dilated level is used, not the pixel's own. A level of 4096 has log 24576, so N =
      // 49152 and o = 12288, which is bin 6. Capping N at 65535 keeps o at 16383 or less, so the
      // bin index cannot pass 7.
      const int64_t N = std::min<int64_t>((4096 * int64_t{drc_log2(dil[static_cast<size_t>(y) * W + x])}) >> 11, 65535);
      const int64_t o = N >> 2;
      const size_t c = idx(static_cast<int>(o / 2048), y / S, x / S);
      // A full cell offers 4096 samples in both modes, 64 * 64 or a quarter of 128 * 128, one more
      // than the limit. Count and sum stop together, so their quotient remains the mean of the
      // samples taken.
      if (count[c] < 4095) ++count[c], sum[c] += o;
    }
  std::vector<uint32_t> g(count.size());
  for (int z = 0; z < 8; ++z)
    for (int gy = 0; gy < GH; ++gy)
      for (int gx = 0; gx < GW; ++gx) {
        int64_t wsum = 0, tsum = 0;
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              // The weight depends on the squared distance alone: 256 in the centre, then 155, 94
              // and 57 at squared distances 1, 2 and 3.
              const double k = std::round(256.0 * std::exp(-(dx * dx + dy * dy + dz * dz) / 2.0));
              const int nz = std::clamp(z + dz, 0, 7);
              const size_t c = idx(nz, std::clamp(gy + dy, 0, GH - 1), std::clamp(gx + dx, 0, GW - 1));
              // An empty cell counts as one sample at the centre of its bin, 1024 for bin 0 and
              // 3072 for bin 1. This keeps wsum above 0, so the division below is defined even
              // when nothing was splatted.
              const int64_t cnt = count[c] ? count[c] : 1, sm = count[c] ? sum[c] : 2048 * nz + 1024;
              wsum += static_cast<int64_t>(k) * cnt;
              tsum += static_cast<int64_t>(k) * sm;
            }
        // Counts and sums are blurred apart and divided last, so a neighbour weighs in by its
        // number of samples; the division truncates.
        g[idx(z, gy, gx)] = static_cast<uint32_t>(tsum / wsum);
      }
  return g;
}

TEST(PipesimRawHdrTmo, GridSplatsEveryPixelOrOddRowsAndColumnsInLargeMode) {
  const int W = 301, H = 141;
  const auto in = wide_frame(W, H, 6);
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "normal");
    HdrRegs p = tmo_test_params();
    p.sw_hdrtmo_big_en = large ? 1 : 0;
    p.sw_hdrtmo_nobig_en = large ? 0 : 1;
    TmoState s;
    run_wide(p, in, W, H, 0, s);
    const auto want = model_grid(in, W, H, large);
    EXPECT_EQ(want.size(), large ? 3u * 2 * 8 : 5u * 3 * 8);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.words.begin() + kTmoStateGridWord));
    // Frame 1 slices that grid and keeps its outputs within the 12-bit range.
    const TmoRun r = run_wide(p, wide_frame(W, H, 7), W, H, 1, s);
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](uint16_t v) { return v <= 4095; }));
  }
  // Big without "not big" alone is not large mode.
  HdrRegs both = tmo_test_params();
  both.sw_hdrtmo_big_en = 1;
  TmoState s;
  run_wide(both, in, W, H, 0, s);
  const auto normal = model_grid(in, W, H, false);
  EXPECT_TRUE(std::equal(normal.begin(), normal.end(), s.words.begin() + kTmoStateGridWord));
}

TEST(PipesimRawHdrTmo, TwelveBitAndWidePaths) {
  const int W = 26, H = 18;
  const size_t n = size_t{W} * H;
  struct Case {
    int bitDepth, formatCode;
    bool meanLine;
    int outDepth;
  };
  // Format 3 takes the 12-bit path silently; format 2 carries 20-bit samples in 32-bit words and
  // prints the mean. Both must leave 12-bit output in format 3.
  for (const Case c : {Case{12, 3, false, 12}, Case{20, 2, true, 12}}) {
    SCOPED_TRACE(c.bitDepth);
    ImagePair im(W, H, c.formatCode, 1, 3, c.bitDepth);
    if (c.bitDepth == 12) {
      const auto f = seeded_frame(W, H, 12, 12);
      std::copy(f.begin(), f.end(), im.in16(0));
    } else {
      const auto f = wide_frame(W, H, 12);
      std::copy(f.begin(), f.end(), im.in32());
    }
    std::vector<uint16_t> plane(n, 0xBEEF);
    im.in->common.toneWork = plane.data();
    auto m = zeroed_module<vxisp_hdr_tmo>();
    const HdrRegs p = tmo_test_params();
    m->regs = p;
    std::vector<uint32_t> state(1 << 12);
    m->handover.buffers[0] = state.data();
    // The module receives the state as a raw pointer with a size in bytes, so the vector has to
    // outlive the call. At 26x18 the grid is a single cell of eight bins.
    m->handover.bytes[0] = state.size() * sizeof(state[0]);
    ConsoleCapture cap;
    EXPECT_EQ(vxisp_hdr_tmo::processing(m.get(), im.in.get(), im.out.get()), 0);
    EXPECT_EQ(im.out->formatCode, 3);
    EXPECT_EQ(im.out->common.bitDepth, c.outDepth);
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_LE(im.out16(0)[i], 4095);
      sum += im.out16(0)[i];
    }
    // The division is an integer one, so the printed mean is the truncated mean of the output
    // samples.
    EXPECT_EQ(cap.text(), c.meanLine ? "The mean value of tmo result is : " + std::to_string(sum / n) + "\n" : "");
    EXPECT_NE(plane[0], 0xBEEF);
  }
}

}  // namespace
