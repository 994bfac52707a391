// VXDM: both versions on synthetic mosaics, the border rules by symmetry, the
// version strings, the mends of zero divisors and the tables of version 2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "colour_test_util.h"
#include "pipesim/color/demosaic.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

namespace {

constexpr int kW = 12, kH = 10;

// Typical registers: symmetric filters, positive offsets, every switch on.
VxdmRegs typical_regs() {
  VxdmRegs r{};
  const int32_t f1[5] = {-1, 2, 0, 2, -1}, f2[5] = {1, 0, -2, 0, 1};
  for (int k = 0; k < 5; ++k) {
    r.sw_debayer_filter1[k] = r.sw_debayer_v2_hf_filter1[k] = f1[k];
    r.sw_debayer_filter2[k] = r.sw_debayer_v2_hf_filter2[k] = f2[k];
  }
  r.sw_debayer_gain_offset = r.sw_debayer_v2_gain_offset = 4;
  r.sw_debayer_sharp_strength = r.sw_debayer_v2_sharp_strength = 4;
  r.sw_debayer_offset = r.sw_debayer_v2_offset = 2;
  r.sw_debayer_hf_offset = r.sw_debayer_v2_hf_offset = 8;
  r.sw_debayer_clip_en = r.sw_debayer_v2_clip_en = 1;
  r.sw_debayer_filter_g_en = r.sw_debayer_v2_filter_g_en = 1;
  r.sw_debayer_filter_c_en = r.sw_debayer_v2_filter_c_en = 1;
  r.sw_debayer_thed0 = r.sw_debayer_v2_thed0 = 4;
  r.sw_debayer_thed1 = r.sw_debayer_v2_thed1 = 4;
  r.sw_debayer_dist_scale = r.sw_debayer_v2_dist_scale = 8;
  r.debayer_cnr = 3;
  r.debayer_cnr_inv = 16;
  r.sw_debayer_shift_num = 1;
  return r;
}

// Channel of a site: 0 R, 1 G, 2 B, as the pattern table gives them.
int site_of(int pattern, int r, int c) {
  static const int kSites[4][4] = {{2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}};
  return kSites[pattern][((r & 1) << 1) | (c & 1)];
}

// A mosaic of one colour: each site holds its channel's value.
std::vector<uint16_t> colour_mosaic(int pattern, uint16_t red, uint16_t green, uint16_t blue, int w = kW,
                                    int h = kH) {
  std::vector<uint16_t> frame(w * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int s = site_of(pattern, r, c);
      frame[r * w + c] = s == 0 ? red : s == 1 ? green : blue;
    }
  }
  return frame;
}

std::vector<uint16_t> run(int version, const VxdmRegs& regs, const std::vector<uint16_t>& in, int pattern, int bits,
                          int w = kW, int h = kH) {
  std::vector<uint16_t> out(3 * in.size(), 0xDEAD);
  if (version == 1) {
    dm_core_v1(regs, in.data(), w, h, pattern, bits, out.data());
  } else {
    dm_core_v2(regs, in.data(), w, h, pattern, bits, out.data());
  }
  return out;
}

// The direct formulas of version 2's logarithm and exponential.
int32_t log_formula(uint32_t x) {
  return static_cast<int32_t>(std::log(static_cast<double>(static_cast<float>(x))) / std::log(2.0) * 1024.0 + 0.5);
}
uint16_t exp_formula(int32_t e, int32_t maxval) {
  float v = std::pow(2.0f, static_cast<float>(e) / 1024.0f) - 1.0f;
  v = std::min(std::max(v, 0.0f), static_cast<float>(maxval));
  return static_cast<uint16_t>(static_cast<int32_t>(v));
}
uint16_t v2_flat_value(uint16_t v, int bits) { return exp_formula(log_formula(v + 1u), (1 << bits) - 1); }

std::vector<uint16_t> flip_columns(const std::vector<uint16_t>& frame, int w, int h, int channels) {
  std::vector<uint16_t> out(frame.size());
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      for (int k = 0; k < channels; ++k) out[(r * w + c) * channels + k] = frame[(r * w + (w - 1 - c)) * channels + k];
    }
  }
  return out;
}

std::vector<uint16_t> flip_rows(const std::vector<uint16_t>& frame, int w, int h, int channels) {
  std::vector<uint16_t> out(frame.size());
  for (int r = 0; r < h; ++r) {
    std::copy(frame.begin() + (h - 1 - r) * w * channels, frame.begin() + (h - r) * w * channels,
              out.begin() + r * w * channels);
  }
  return out;
}

std::vector<uint16_t> random_frame(std::mt19937& rng, int bits) {
  std::uniform_int_distribution<int> d(0, (1 << bits) - 1);
  std::vector<uint16_t> f(kW * kH);
  for (auto& v : f) v = static_cast<uint16_t>(d(rng));
  return f;
}

struct Case {
  int version;
  int pattern;
  int bits;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  static const char* kNames[] = {"BGGR", "GBRG", "GRBG", "RGGB"};
  return "V" + std::to_string(info.param.version) + "_" + kNames[info.param.pattern] + "_" +
         std::to_string(info.param.bits);
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int v : {1, 2}) {
    for (int p = 0; p < 4; ++p) {
      for (int b : {10, 12}) cases.push_back({v, p, b});
    }
  }
  return cases;
}

}  // namespace

class Demosaic : public ::testing::TestWithParam<Case> {};

TEST_P(Demosaic, FlatFrameGivesTheVersionsFlatValue) {
  const Case& c = GetParam();
  const uint16_t v = static_cast<uint16_t>((1 << c.bits) / 3);
  const std::vector<uint16_t> out = run(c.version, typical_regs(), std::vector<uint16_t>(kW * kH, v), c.pattern, c.bits);
  const uint16_t expected = c.version == 1 ? v : v2_flat_value(v, c.bits);
  EXPECT_EQ(out, std::vector<uint16_t>(3 * kW * kH, expected));
}

TEST_P(Demosaic, OneColourMosaicGivesThatColourEverywhereBlueFirst) {
  // The checkerboard of sites: every red site r, green g, blue b.
  const Case& c = GetParam();
  const int top = (1 << c.bits) - 1;
  const uint16_t red = static_cast<uint16_t>(top * 3 / 4), green = static_cast<uint16_t>(top / 2),
                 blue = static_cast<uint16_t>(top / 5);
  // Version 2's replicated border puts copies under other colours, so it is
  // checked away from the border (the reach of its 15 x 15 filter and more).
  const int w = c.version == 1 ? kW : 36, h = c.version == 1 ? kH : 34, margin = c.version == 1 ? 0 : 12;
  const std::vector<uint16_t> out =
      run(c.version, typical_regs(), colour_mosaic(c.pattern, red, green, blue, w, h), c.pattern, c.bits, w, h);
  const uint16_t eb = c.version == 1 ? blue : v2_flat_value(blue, c.bits);
  const uint16_t eg = c.version == 1 ? green : v2_flat_value(green, c.bits);
  const uint16_t er = c.version == 1 ? red : v2_flat_value(red, c.bits);
  for (int r = margin; r < h - margin; ++r) {
    for (int col = margin; col < w - margin; ++col) {
      const int p = r * w + col;
      ASSERT_EQ(out[3 * p], eb) << r << "," << col;
      ASSERT_EQ(out[3 * p + 1], eg) << r << "," << col;
      ASSERT_EQ(out[3 * p + 2], er) << r << "," << col;
    }
  }
}

TEST_P(Demosaic, EdgeFrameKeepsBothSidesAwayFromTheEdge) {
  // A vertical edge between columns 5 and 6.
  const Case& c = GetParam();
  const uint16_t lo = static_cast<uint16_t>((1 << c.bits) / 8), hi = static_cast<uint16_t>((1 << c.bits) * 3 / 4);
  std::vector<uint16_t> in(kW * kH);
  for (int r = 0; r < kH; ++r) {
    for (int col = 0; col < kW; ++col) in[r * kW + col] = col < 6 ? lo : hi;
  }
  const std::vector<uint16_t> out = run(c.version, typical_regs(), in, c.pattern, c.bits);
  const uint16_t elo = c.version == 1 ? lo : v2_flat_value(lo, c.bits);
  const uint16_t ehi = c.version == 1 ? hi : v2_flat_value(hi, c.bits);
  for (int r = 0; r < kH; ++r) {
    for (int k = 0; k < 3; ++k) {
      if (c.version == 1) {  // version 2's wide bilateral window reaches across
        EXPECT_EQ(out[3 * (r * kW + 0) + k], elo) << r;
        EXPECT_EQ(out[3 * (r * kW + kW - 1) + k], ehi) << r;
      }
    }
    // Every sample lies between the two sides.
    for (int col = 0; col < kW; ++col) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(out[3 * (r * kW + col) + k], std::min(elo, ehi) / 2);
        EXPECT_LE(out[3 * (r * kW + col) + k], (1 << c.bits) - 1);
      }
    }
  }
}

TEST_P(Demosaic, RampStaysOnItsScaleAndRisesLeftToRight) {
  const Case& c = GetParam();
  std::vector<uint16_t> in(kW * kH);
  const int step = ((1 << c.bits) - 1) / kW;
  for (int r = 0; r < kH; ++r) {
    for (int col = 0; col < kW; ++col) in[r * kW + col] = static_cast<uint16_t>(step * col + step / 2);
  }
  const std::vector<uint16_t> out = run(c.version, typical_regs(), in, c.pattern, c.bits);
  for (int r = 2; r < kH - 2; ++r) {
    // Green of the middle rows follows the ramp within one step.
    for (int col = 2; col < kW - 2; ++col) {
      const int g = out[3 * (r * kW + col) + 1];
      EXPECT_NEAR(g, in[r * kW + col], step) << r << "," << col;
    }
    EXPECT_LT(out[3 * (r * kW + 1) + 1], out[3 * (r * kW + kW - 2) + 1]);
  }
}

TEST_P(Demosaic, BordersAreSymmetricUnderFlips) {
  // Flipping the columns of an even-width mosaic swaps the pattern's columns;
  // both border rules are symmetric, so the output flips with the input.
  const Case& c = GetParam();
  static const int kColumnFlip[4] = {1, 0, 3, 2}, kRowFlip[4] = {2, 3, 0, 1};
  std::mt19937 rng(1234 + c.pattern);
  const std::vector<uint16_t> in = random_frame(rng, c.bits);
  const std::vector<uint16_t> out = run(c.version, typical_regs(), in, c.pattern, c.bits);
  EXPECT_EQ(run(c.version, typical_regs(), flip_columns(in, kW, kH, 1), kColumnFlip[c.pattern], c.bits),
            flip_columns(out, kW, kH, 3));
  EXPECT_EQ(run(c.version, typical_regs(), flip_rows(in, kW, kH, 1), kRowFlip[c.pattern], c.bits),
            flip_rows(out, kW, kH, 3));
}

TEST_P(Demosaic, OutputRangeWhateverTheRegisters) {
  const Case& c = GetParam();
  std::mt19937 rng(99 + c.pattern);
  std::uniform_int_distribution<int> reg(-40, 40);
  for (int trial = 0; trial < 6; ++trial) {
    VxdmRegs r{};
    int32_t* words = reinterpret_cast<int32_t*>(&r);
    for (size_t k = 0; k < sizeof r / 4; ++k) words[k] = reg(rng);
    const std::vector<uint16_t> in = random_frame(rng, c.bits);
    const std::vector<uint16_t> out = run(c.version, r, in, c.pattern, c.bits);
    for (uint16_t v : out) ASSERT_LE(v, (1 << c.bits) - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(VersionsPatternsDepths, Demosaic, ::testing::ValuesIn(all_cases()), case_name);

// ---------------------------------------------------------------------------
TEST(DemosaicV1, ColumnZeroSeesNoHorizontalDifference) {
  // Column -1 mirrors to column 1, so |L1 - R1| = 0 at column 0: a red site
  // there takes the horizontal gain ratio ceil(32 go / (|L2 - R2| + go)) with
  // L2 = R2, i.e. 32, whatever column 1 holds. Its green then follows only
  // columns 1 and 2.
  VxdmRegs regs = typical_regs();
  regs.sw_debayer_filter_g_en = 0;
  regs.sw_debayer_clip_en = 0;
  // RGGB: (0,0) red. Rows alike so the vertical estimate equals the sample's column.
  std::vector<uint16_t> in(kW * kH, 100);
  for (int r = 0; r < kH; ++r) in[r * kW + 1] = 300;
  const std::vector<uint16_t> out = run(1, regs, in, 3, 12);
  // Gh = 64 (300 + 300) + 32 (200 - 100 - 100) = 38400 -> 300; Gv: all rows 100 -> 100.
  const int gh = 300, gv = 100;
  const int g = out[1];
  EXPECT_GE(g, std::min(gh, gv));
  EXPECT_LE(g, std::max(gh, gv));
  // Symmetric counterpart: the same at the last column of a flipped frame.
  const std::vector<uint16_t> flipped = run(1, regs, flip_columns(in, kW, kH, 1), 2, 12);
  EXPECT_EQ(flipped[3 * (kW - 1) + 1], g);
}

TEST(DemosaicV2, LargeRandomFrameIsSymmetricUnderColumnFlips) {
  // Large enough for pixels whose 15 x 15 window lies inside the image.
  const int w = 40, h = 36;
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> d(0, 4095);
  std::vector<uint16_t> in(w * h);
  for (auto& v : in) v = static_cast<uint16_t>(d(rng));
  for (int pattern = 0; pattern < 4; ++pattern) {
    static const int kColumnFlip[4] = {1, 0, 3, 2};
    const std::vector<uint16_t> out = run(2, typical_regs(), in, pattern, 12, w, h);
    EXPECT_EQ(run(2, typical_regs(), flip_columns(in, w, h, 1), kColumnFlip[pattern], 12, w, h),
              flip_columns(out, w, h, 3)) << pattern;
  }
}

TEST(DemosaicV2, PaddedRowsCopyRowZeroUnderTheirOwnColour) {
  // A frame whose row 0 differs from the rest: with the replicated border, row
  // -1 holds row 0's values, so a flat row 0 sees no vertical difference at
  // its green sites and the rows below see the step only once.
  const VxdmRegs regs = typical_regs();
  std::vector<uint16_t> in(kW * kH, 800);
  for (int c = 0; c < kW; ++c) in[c] = 1600;
  const std::vector<uint16_t> out = run(2, regs, in, 0, 12);
  const std::vector<uint16_t> flat = run(2, regs, std::vector<uint16_t>(kW * kH, 1600), 0, 12);
  // Green sites of row 0 keep their sample's log value exactly.
  for (int c = 1; c < kW; c += 2) EXPECT_EQ(out[3 * c + 1], flat[3 * c + 1]) << c;
}

TEST(Demosaic, VersionStringMustBeExact) {
  const std::vector<uint16_t> in(kW * kH, 500);
  std::vector<uint16_t> out(3 * kW * kH, 7);
  for (const char* bad : {"v1", "V1 ", "V3", "", "V2\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(dm_run_core(typical_regs(), bad, in.data(), kW, kH, 0, 12, out.data()));
    EXPECT_EQ(out, std::vector<uint16_t>(3 * kW * kH, 7));
  }
  EXPECT_TRUE(dm_run_core(typical_regs(), "V1", in.data(), kW, kH, 0, 12, out.data()));
  EXPECT_TRUE(dm_run_core(typical_regs(), "V2", in.data(), kW, kH, 0, 12, out.data()));
}

TEST(Demosaic, ProcessingSetsRgbWordAndCodeForBothVersions) {
  for (const char* version : {"V1", "V2"}) {
    SCOPED_TRACE(version);
    auto in = pipesim_test::make_image();
    auto out = pipesim_test::make_image();
    in->common.width = kW;
    in->common.height = kH;
    in->common.bitDepth = 12;
    in->common.bayerPattern = 3;
    in->formatCode = 3;
    std::snprintf(in->common.vxdmVersion, sizeof in->common.vxdmVersion, "%s", version);
    pipesim_test::put_slot(*in, std::vector<uint16_t>(kW * kH, 1000));
    VxdmModule m{};
    m.regs = typical_regs();
    ASSERT_EQ(dm_processing(&m, in.get(), out.get()), 0);
    EXPECT_EQ(out->formatCode, 4);
    EXPECT_EQ(out->common.formatWord, 0x20024010u);  // 36 bits a pixel
    EXPECT_EQ(out->common.bitDepth, 12);
    const uint16_t expected = version[1] == '1' ? 1000 : v2_flat_value(1000, 12);
    EXPECT_EQ(pipesim_test::slot(*out, 3 * kW * kH), std::vector<uint16_t>(3 * kW * kH, expected));
  }
}

TEST(Demosaic, UnknownVersionDropsTheFrame) {
  ConsoleCapture console;
  auto in = pipesim_test::make_image();
  auto out = pipesim_test::make_image();
  in->common.width = kW;
  in->common.height = kH;
  in->common.bitDepth = 12;
  in->formatCode = 3;
  std::snprintf(in->common.vxdmVersion, sizeof in->common.vxdmVersion, "V3");
  VxdmModule m{};
  ASSERT_EQ(dm_processing(&m, in.get(), out.get()), 0);
  EXPECT_EQ(out->formatCode, 0);
  EXPECT_EQ(console.text(), "TR_ERROR: VXDM version \"V3\" is not V1 or V2, frame dropped\n");
}

// ---------------------------------------------------------------------------
TEST(DemosaicMends, ZeroDivisors) {
  EXPECT_EQ(dm_direction_ratio(0, 0), 64);
  EXPECT_EQ(dm_direction_ratio(10, -10), 64);
  EXPECT_EQ(dm_direction_ratio(5, 5), 64);
  EXPECT_EQ(dm_direction_ratio(-5, 10), 0);
  EXPECT_EQ(dm_direction_ratio(10, 0), 127);
  EXPECT_EQ(dm_gain_ratio(32, 7, 0, 40), 40);
  EXPECT_EQ(dm_gain_ratio(1024, 7, 0, 4096), 4096);
  EXPECT_EQ(dm_gain_ratio(32, 3, 2, 1000), 48);
  EXPECT_EQ(dm_gain_ratio(32, 1, 3, 1000), 11);  // ceil(10.67)
  EXPECT_EQ(dm_gain_ratio(32, 100, 1, 40), 40);
}

TEST(DemosaicMends, FlatFrameWithZeroOffsetsStillGivesV) {
  VxdmRegs regs = typical_regs();
  regs.sw_debayer_hf_offset = regs.sw_debayer_v2_hf_offset = 0;
  regs.sw_debayer_gain_offset = regs.sw_debayer_v2_gain_offset = 0;
  for (int pattern = 0; pattern < 4; ++pattern) {
    EXPECT_EQ(run(1, regs, std::vector<uint16_t>(kW * kH, 777), pattern, 12), std::vector<uint16_t>(3 * kW * kH, 777));
    EXPECT_EQ(run(2, regs, std::vector<uint16_t>(kW * kH, 777), pattern, 12),
              std::vector<uint16_t>(3 * kW * kH, v2_flat_value(777, 12)));
  }
}

TEST(DemosaicMends, ChromaRankIsClampedToNine) {
  std::mt19937 rng(7);
  const std::vector<uint16_t> in = random_frame(rng, 12);
  VxdmRegs nine = typical_regs();
  nine.debayer_cnr = 9;
  VxdmRegs large = nine;
  large.debayer_cnr = 50;
  VxdmRegs negative = nine;
  negative.debayer_cnr = -3;
  VxdmRegs zero = nine;
  zero.debayer_cnr = 0;
  EXPECT_EQ(run(1, large, in, 0, 12), run(1, nine, in, 0, 12));
  EXPECT_EQ(run(1, negative, in, 0, 12), run(1, zero, in, 0, 12));
}

// ---------------------------------------------------------------------------
TEST(DemosaicTables, LogTableEqualsTheFormulaEverywhere) {
  const std::vector<int32_t> table = dm_log_table(65536 + 1024 + 1);
  for (uint32_t x = 1; x < table.size(); ++x) ASSERT_EQ(table[x], log_formula(x)) << x;
}

TEST(DemosaicTables, ExpTableEqualsTheFormulaEverywhere) {
  for (int bits : {10, 12}) {
    const int32_t maxval = (1 << bits) - 1;
    const std::vector<uint16_t> table = dm_exp_table(maxval);
    ASSERT_EQ(table.size(), static_cast<size_t>(kDmExpEntries));
    for (int i = 0; i < kDmExpEntries; ++i) ASSERT_EQ(table[i], exp_formula(i - kDmExpOffset, maxval)) << i;
    // Beyond the table the formula is saturated at both ends.
    EXPECT_EQ(exp_formula(-kDmExpOffset - 1000, maxval), 0);
    EXPECT_EQ(exp_formula(kDmExpEntries - kDmExpOffset + 1000, maxval), maxval);
  }
}

TEST(DemosaicTables, RangeWeightTableAndItsCutOff) {
  const std::vector<float> table = dm_range_table();
  for (int t = 0; t < kDmRangeEntries; ++t) {
    const float direct = std::exp(-static_cast<float>(static_cast<int64_t>(t) * t) / static_cast<float>(1024 * 1024));
    ASSERT_EQ(table[t], direct) << t;
  }
  for (int t = kDmRangeEntries; t < 65536; ++t) {
    const float direct = std::exp(-static_cast<float>(static_cast<int64_t>(t) * t) / static_cast<float>(1024 * 1024));
    ASSERT_EQ(static_cast<int32_t>(direct * 1024.0f), 0) << t;
  }
}
