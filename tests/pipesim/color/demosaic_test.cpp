// VXDM: both versions on synthetic mosaics, the border rules by symmetry, the
// version strings, the mends of zero divisors and the tables of version 2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../sample_hash.h"
#include "../console_capture.h"
#include "colour_test_util.h"
#include "pipesim/color/demosaic.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

namespace {

// Drives the two demosaic cores with synthetic mosaics, 12 x 10 samples unless a case gives its
// own size, and checks the three-channel result, which is stored blue first. The usual path is
// typical_regs, a mosaic builder, run, then a comparison with an expected value, with a second
// run, or with a stored hash of the whole output. Version 2 works on logarithms, so its flat
// values are predicted with log_formula and exp_formula. Many registers exist in a version 1 and a
// version 2 form, and a case meant for both must set the pair. The remaining cases call the
// helpers, tables and frame-level entry directly.
constexpr int kW = 12, kH = 10;

// Typical registers: symmetric filters, positive offsets, every switch on.
VxdmRegs typical_regs() {
  // Starts from all zeros, so a register this function does not name is 0. Both filters read the
  // same from either end; the flip tests rely on that, as an uneven filter would weigh the left
  // and right neighbours differently. f2 sums to 1 - 2 + 1 = 0 and gives nothing on flat input,
  // while f1 sums to 2.
  VxdmRegs r{};
  const int32_t f1[5] = {-1, 2, 0, 2, -1}, f2[5] = {1, 0, -2, 0, 1};
  for (int k = 0; k < 5; ++k) {
    r.sw_debayer_filter1[k] = r.sw_debayer_v2_hf_filter1[k] = f1[k];
    r.sw_debayer_filter2[k] = r.sw_debayer_v2_hf_filter2[k] = f2[k];
  }
  // Each chained assignment gives the version 1 field and its v2 counterpart one value, so a
  // single register set drives either core. The last three registers below are set in one form
  // alone.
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
  // The rows of the table are the pattern codes, and the index inside a row is the row parity
  // times 2 plus the column parity. Pattern 3 at row 2, column 5 gives index 0 * 2 + 1 = 1, a
  // green site. Each pattern holds green twice, on one of the diagonals.
  static const int kSites[4][4] = {{2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}};
  return kSites[pattern][((r & 1) << 1) | (c & 1)];
}

// A mosaic of one colour: each site holds its channel's value.
std::vector<uint16_t> colour_mosaic(int pattern, uint16_t red, uint16_t green, uint16_t blue, int w = kW,
                                    int h = kH) {
  // The colours are passed red first, whereas the cores write blue first, so callers have to
  // reverse the order when they state what they expect.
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
  // Three output samples for each input site. The fill value 0xDEAD is 57005, above the top of a
  // 10- or 12-bit frame, so a sample the core leaves unwritten fails the range and value checks at
  // those depths.
  std::vector<uint16_t> out(3 * in.size(), 0xDEAD);
  // Any version number other than 1 selects version 2; the number is not checked here.
  if (version == 1) {
    dm_core_v1(regs, in.data(), w, h, pattern, bits, out.data());
  } else {
    dm_core_v2(regs, in.data(), w, h, pattern, bits, out.data());
  }
  return out;
}

// The direct formulas of version 2's logarithm and exponential.
int32_t log_formula(uint32_t x) {
  // Adding 0.5 before the cast rounds to nearest, which works because x of 1 or more has a
  // logarithm of 0 or more. Zero must not be passed: its logarithm is minus infinity, which no
  // integer can hold. For x = 3 the sum is 1.58496 * 1024 + 0.5, about 1623.5, so the result is
  // 1623.
  return static_cast<int32_t>(std::log(static_cast<double>(static_cast<float>(x))) / std::log(2.0) * 1024.0 + 0.5);
}
// Undoes the logarithm and then takes off the 1 that v2_flat_value adds to the sample. The clamp
// has to come before the cast, since the power can exceed what 16 bits hold, and the cast
// truncates instead of rounding. Exponent 2048 gives 4 - 1 = 3.
uint16_t exp_formula(int32_t e, int32_t maxval) {
  float v = std::pow(2.0f, static_cast<float>(e) / 1024.0f) - 1.0f;
  v = std::min(std::max(v, 0.0f), static_cast<float>(maxval));
  return static_cast<uint16_t>(static_cast<int32_t>(v));
}
// What version 2 makes of a flat sample v: a round trip through both formulas, which need not give
// v back. For v = 2, log_formula(3) is 1623, 2 to the power 1623 / 1024 lies just under 3, and
// truncating 1.999997 gives 1. The added 1 keeps v = 0 away from the logarithm of zero:
// log_formula(1) is 0 and the result is 0.
uint16_t v2_flat_value(uint16_t v, int bits) { return exp_formula(log_formula(v + 1u), (1 << bits) - 1); }

// Mirrors the pixel positions and leaves the order of channels inside a pixel alone, so that a
// three-channel output can be compared sample by sample. channels is 1 for a mosaic and 3 for an
// output.
std::vector<uint16_t> flip_columns(const std::vector<uint16_t>& frame, int w, int h, int channels) {
  std::vector<uint16_t> out(frame.size());
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      for (int k = 0; k < channels; ++k) out[(r * w + c) * channels + k] = frame[(r * w + (w - 1 - c)) * channels + k];
    }
  }
  return out;
}

// Copies whole rows, source row h - 1 - r to row r, so neither the column order nor the channel
// order changes.
std::vector<uint16_t> flip_rows(const std::vector<uint16_t>& frame, int w, int h, int channels) {
  std::vector<uint16_t> out(frame.size());
  for (int r = 0; r < h; ++r) {
    std::copy(frame.begin() + (h - 1 - r) * w * channels, frame.begin() + (h - r) * w * channels,
              out.begin() + r * w * channels);
  }
  return out;
}

// Takes the generator by reference, so successive calls give different frames from one seed.
// uniform_int_distribution may map the same draws differently in another standard library, so
// these frames suit comparisons between runs and not stored hashes. The pinned cases use the raw
// output of mt19937, whose sequence the C++ standard fixes.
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

// Builds names such as V2_GBRG_12. gtest needs parameter names that are unique and made of
// letters, digits and underscores, hence no spaces or dashes. The order of kNames must stay that
// of the pattern codes in site_of, or a failure would be reported under the wrong pattern.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  static const char* kNames[] = {"BGGR", "GBRG", "GRBG", "RGGB"};
  return "V" + std::to_string(info.param.version) + "_" + kNames[info.param.pattern] + "_" +
         std::to_string(info.param.bits);
}

// Two versions, four patterns and two depths give 2 * 4 * 2 = 16 cases for each parameterised
// test.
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
  // 341 at 10 bits and 1365 at 12. With no difference between neighbours there is no detail to
  // add, so version 1 must return the sample itself, while version 2 still sends it through the
  // logarithm and back.
  const uint16_t v = static_cast<uint16_t>((1 << c.bits) / 3);
  const std::vector<uint16_t> out = run(c.version, typical_regs(), std::vector<uint16_t>(kW * kH, v), c.pattern, c.bits);
  const uint16_t expected = c.version == 1 ? v : v2_flat_value(v, c.bits);
  EXPECT_EQ(out, std::vector<uint16_t>(3 * kW * kH, expected));
}

TEST_P(Demosaic, OneColourMosaicGivesThatColourEverywhereBlueFirst) {
  // The checkerboard of sites: every red site r, green g, blue b.
  const Case& c = GetParam();
  const int top = (1 << c.bits) - 1;
  // Three well separated levels, 767, 511 and 204 at 10 bits, so that swapped channels, or one
  // colour leaking into another, cannot pass unnoticed.
  const uint16_t red = static_cast<uint16_t>(top * 3 / 4), green = static_cast<uint16_t>(top / 2),
                 blue = static_cast<uint16_t>(top / 5);
  // Version 2's replicated border puts copies under other colours, so it is
  // checked away from the border (the reach of its 15 x 15 filter and more).
  const int w = c.version == 1 ? kW : 36, h = c.version == 1 ? kH : 34, margin = c.version == 1 ? 0 : 12;
  const std::vector<uint16_t> out =
      run(c.version, typical_regs(), colour_mosaic(c.pattern, red, green, blue, w, h), c.pattern, c.bits, w, h);
  // Because each channel is flat in itself, its expected value is that of a flat frame at its own
  // level, sent through the round trip for version 2.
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
  // 128 and 768 at 10 bits, 512 and 3072 at 12. Six columns lie on either side of the step.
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
        // Version 1 must give back the untouched level in the outermost columns, which are six
        // columns from the nearest sample of the other level.
        EXPECT_EQ(out[3 * (r * kW + 0) + k], elo) << r;
        EXPECT_EQ(out[3 * (r * kW + kW - 1) + k], ehi) << r;
      }
    }
    // Every sample lies between the two sides.
    for (int col = 0; col < kW; ++col) {
      for (int k = 0; k < 3; ++k) {
        // These bounds are loose: half of the lower level at the bottom and the top of the depth
        // above. They admit some overshoot around the step, but not a value that wrapped below
        // zero or a fill value that was left in place.
        EXPECT_GE(out[3 * (r * kW + col) + k], std::min(elo, ehi) / 2);
        EXPECT_LE(out[3 * (r * kW + col) + k], (1 << c.bits) - 1);
      }
    }
  }
}

TEST_P(Demosaic, RampStaysOnItsScaleAndRisesLeftToRight) {
  const Case& c = GetParam();
  std::vector<uint16_t> in(kW * kH);
  // 85 at 10 bits and 341 at 12. At 12 bits the last column holds 341 * 11 + 170 = 3921, so the
  // ramp ends inside the depth and nothing has to be clipped.
  const int step = ((1 << c.bits) - 1) / kW;
  for (int r = 0; r < kH; ++r) {
    for (int col = 0; col < kW; ++col) in[r * kW + col] = static_cast<uint16_t>(step * col + step / 2);
  }
  const std::vector<uint16_t> out = run(c.version, typical_regs(), in, c.pattern, c.bits);
  // Two rows and two columns are left out along the border, where mirrored or replicated samples
  // break the even slope.
  for (int r = 2; r < kH - 2; ++r) {
    // Green of the middle rows follows the ramp within one step.
    for (int col = 2; col < kW - 2; ++col) {
      const int g = out[3 * (r * kW + col) + 1];
      // A whole step of tolerance also covers what version 2 loses by rounding its logarithms,
      // which comes to a few codes at these levels.
      EXPECT_NEAR(g, in[r * kW + col], step) << r << "," << col;
    }
    // Compares column 1 with column 10. The test is strict, so an output that came out level along
    // the row would fail here.
    EXPECT_LT(out[3 * (r * kW + 1) + 1], out[3 * (r * kW + kW - 2) + 1]);
  }
}

TEST_P(Demosaic, BordersAreSymmetricUnderFlips) {
  // Flipping the columns of an even-width mosaic swaps the pattern's columns;
  // both border rules are symmetric, so the output flips with the input.
  const Case& c = GetParam();
  // The pattern code after a flip. Column c moves to w - 1 - c, which changes its parity when w is
  // even, so BGGR (0) becomes GBRG (1); flipping an even number of rows turns BGGR into GRBG (2).
  // With an odd width or height the parity would stay as it was and the table for that direction
  // would not apply.
  static const int kColumnFlip[4] = {1, 0, 3, 2}, kRowFlip[4] = {2, 3, 0, 1};
  std::mt19937 rng(1234 + c.pattern);
  const std::vector<uint16_t> in = random_frame(rng, c.bits);
  const std::vector<uint16_t> out = run(c.version, typical_regs(), in, c.pattern, c.bits);
  // Flipping and then demosaicing must equal demosaicing and then flipping. The comparison is
  // exact, so a core that settled a tie in favour of the left or the upper neighbour would fail on
  // some random frame. Registers with uneven filters could not be used here.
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
    // Writes the registers as one run of 32-bit words, so a field added later is covered without a
    // change here. This holds as long as the struct is made of 32-bit integers alone. Values from
    // -40 to 40 include zeros and negatives, which can make sums used as divisors cancel.
    int32_t* words = reinterpret_cast<int32_t*>(&r);
    for (size_t k = 0; k < sizeof r / 4; ++k) words[k] = reg(rng);
    const std::vector<uint16_t> in = random_frame(rng, c.bits);
    const std::vector<uint16_t> out = run(c.version, r, in, c.pattern, c.bits);
    // Samples are unsigned, so the upper bound is enough: a small negative result stored without a
    // clamp would show up near 65535.
    for (uint16_t v : out) ASSERT_LE(v, (1 << c.bits) - 1);
  }
}

// The prefix becomes part of the suite name, as in VersionsPatternsDepths/Demosaic. The plain TEST
// cases named Demosaic further down therefore form a suite of their own and do not clash with the
// fixture class.
INSTANTIATE_TEST_SUITE_P(VersionsPatternsDepths, Demosaic, ::testing::ValuesIn(all_cases()), case_name);

// ---------------------------------------------------------------------------
TEST(DemosaicV1, ColumnZeroSeesNoHorizontalDifference) {
  // Column -1 mirrors to column 1, so |L1 - R1| = 0 at column 0: a red site
  // there takes the horizontal gain ratio ceil(32 go / (|L2 - R2| + go)) with
  // L2 = R2, i.e. 32, whatever column 1 holds. Its green then follows only
  // columns 1 and 2.
  VxdmRegs regs = typical_regs();
  // With the green clean-up and the clip off, the green at (0, 0) is left as the blend of the
  // horizontal and the vertical estimate, which the range check below depends on.
  regs.sw_debayer_filter_g_en = 0;
  regs.sw_debayer_clip_en = 0;
  // RGGB: (0,0) red. Rows alike so the vertical estimate equals the sample's column.
  std::vector<uint16_t> in(kW * kH, 100);
  // Columns 0 and 2 stay at 100, so |L2 - R2| is 0, while the 300 in column 1 sets the horizontal
  // estimate well apart from the vertical one.
  for (int r = 0; r < kH; ++r) in[r * kW + 1] = 300;
  const std::vector<uint16_t> out = run(1, regs, in, 3, 12);
  // Gh = 64 (300 + 300) + 32 (200 - 100 - 100) = 38400 -> 300; Gv: all rows 100 -> 100.
  const int gh = 300, gv = 100;
  // Index 1 is the green of pixel (0, 0), since a pixel is stored blue, green, red. The weight
  // between the two estimates is not fixed by this test, so the check is a range, from 100 to 300.
  const int g = out[1];
  EXPECT_GE(g, std::min(gh, gv));
  EXPECT_LE(g, std::max(gh, gv));
  // Symmetric counterpart: the same at the last column of a flipped frame.
  const std::vector<uint16_t> flipped = run(1, regs, flip_columns(in, kW, kH, 1), 2, 12);
  EXPECT_EQ(flipped[3 * (kW - 1) + 1], g);
}

// The 12 x 10 frames of the parameterised flip test are smaller than the 15 x 15 window, so there
// the window of each pixel crosses the border. At 40 x 36 it fits inside for (40 - 14) x (36 - 14)
// = 26 x 22 pixels.
TEST(DemosaicV2, LargeRandomFrameIsSymmetricUnderColumnFlips) {
  // Large enough for pixels whose 15 x 15 window lies inside the image.
  const int w = 40, h = 36;
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> d(0, 4095);
  std::vector<uint16_t> in(w * h);
  for (auto& v : in) v = static_cast<uint16_t>(d(rng));
  for (int pattern = 0; pattern < 4; ++pattern) {
    static const int kColumnFlip[4] = {1, 0, 3, 2};
    // One random frame serves the four patterns, since the pattern merely says which colour a site
    // stands for and no sample depends on it.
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
  // A frame of 1600 throughout is the reference. In pattern 0 the green sites of row 0 are the odd
  // columns, and if these match the reference, nothing of the 800s below has leaked into them.
  const std::vector<uint16_t> flat = run(2, regs, std::vector<uint16_t>(kW * kH, 1600), 0, 12);
  // Green sites of row 0 keep their sample's log value exactly.
  for (int c = 1; c < kW; c += 2) EXPECT_EQ(out[3 * c + 1], flat[3 * c + 1]) << c;
}

TEST(Demosaic, VersionStringMustBeExact) {
  const std::vector<uint16_t> in(kW * kH, 500);
  // The fill of 7 shows whether a refused call touched the buffer; the caller's output must be
  // left as it was.
  std::vector<uint16_t> out(3 * kW * kH, 7);
  // Near misses: the comparison has to respect case and length. V1 with a trailing space and V2
  // with a line break both begin with a valid version and must still be refused.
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
    // The version travels with the image as text in a fixed array, not in the module, so the same
    // registers serve both passes of the loop. snprintf keeps the copy inside the array and
    // terminates it.
    std::snprintf(in->common.vxdmVersion, sizeof in->common.vxdmVersion, "%s", version);
    pipesim_test::put_slot(*in, std::vector<uint16_t>(kW * kH, 1000));
    VxdmModule m{};
    m.regs = typical_regs();
    ASSERT_EQ(dm_processing(&m, in.get(), out.get()), 0);
    // The call must turn format code 3 of the mosaic into 4 and describe three samples of 12 bits,
    // hence 36 bits a pixel, while bitDepth remains the depth of a single sample.
    EXPECT_EQ(out->formatCode, 4);
    EXPECT_EQ(out->common.formatWord, 0x20024010u);  // 36 bits a pixel
    EXPECT_EQ(out->common.bitDepth, 12);
    // The digit after the V picks the expectation: a flat 1000 comes back unchanged from version 1
    // and by way of the logarithm from version 2.
    const uint16_t expected = version[1] == '1' ? 1000 : v2_flat_value(1000, 12);
    EXPECT_EQ(pipesim_test::slot(*out, 3 * kW * kH), std::vector<uint16_t>(3 * kW * kH, expected));
  }
}

TEST(Demosaic, UnknownVersionDropsTheFrame) {
  // Has to exist before the call, or the message would be printed without being captured.
  ConsoleCapture console;
  auto in = pipesim_test::make_image();
  auto out = pipesim_test::make_image();
  in->common.width = kW;
  in->common.height = kH;
  in->common.bitDepth = 12;
  in->formatCode = 3;
  std::snprintf(in->common.vxdmVersion, sizeof in->common.vxdmVersion, "V3");
  VxdmModule m{};
  // A refused frame is not reported through the return value, which is 0 as on success. A caller
  // can tell it by the format code of 0, and a user by the console line.
  ASSERT_EQ(dm_processing(&m, in.get(), out.get()), 0);
  EXPECT_EQ(out->formatCode, 0);
  EXPECT_EQ(console.text(), "TR_ERROR: VXDM version \"V3\" is not V1 or V2, frame dropped\n");
}

// ---------------------------------------------------------------------------
TEST(DemosaicMends, ZeroDivisors) {
  // The values fit 128 a / (a + b) held to the range 0 to 127: 5 and 5 give 64, -5 and 10 give
  // -128 and so 0, 10 and 0 give 128 and so 127. When a + b is 0 there is no quotient, and 64, the
  // even split, stands in for it.
  EXPECT_EQ(dm_direction_ratio(0, 0), 64);
  EXPECT_EQ(dm_direction_ratio(10, -10), 64);
  EXPECT_EQ(dm_direction_ratio(5, 5), 64);
  EXPECT_EQ(dm_direction_ratio(-5, 10), 0);
  EXPECT_EQ(dm_direction_ratio(10, 0), 127);
  // The arguments are scale, numerator, divisor and cap. The result is scale * numerator /
  // divisor, rounded up and held to the cap: 32 * 3 / 2 = 48, while 32 * 100 / 1 = 3200 is cut to
  // 40. A divisor of 0 gives the cap itself.
  EXPECT_EQ(dm_gain_ratio(32, 7, 0, 40), 40);
  EXPECT_EQ(dm_gain_ratio(1024, 7, 0, 4096), 4096);
  EXPECT_EQ(dm_gain_ratio(32, 3, 2, 1000), 48);
  EXPECT_EQ(dm_gain_ratio(32, 1, 3, 1000), 11);  // ceil(10.67)
  EXPECT_EQ(dm_gain_ratio(32, 100, 1, 40), 40);
}

TEST(DemosaicMends, FlatFrameWithZeroOffsetsStillGivesV) {
  VxdmRegs regs = typical_regs();
  // On a flat frame the differences are 0, so it is the offsets that keep divisors such as |L2 -
  // R2| + go above 0. With the offsets at 0 as well, the values standing in for a zero divisor
  // have to carry the result, and the frame must still come out flat at the usual value.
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
  // Ranks of 50 and -3 must act as 9 and 0. Comparing whole outputs with those of the limits pins
  // the clamp without fixing what rank 9 or rank 0 yields.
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
  // The last index compared is 65536 + 1024 = 66560, beyond 65536, which is v + 1 for the largest
  // 16-bit sample. Entry 0 is skipped, as zero has no logarithm to compare with.
  const std::vector<int32_t> table = dm_log_table(65536 + 1024 + 1);
  for (uint32_t x = 1; x < table.size(); ++x) ASSERT_EQ(table[x], log_formula(x)) << x;
}

TEST(DemosaicTables, ExpTableEqualsTheFormulaEverywhere) {
  for (int bits : {10, 12}) {
    const int32_t maxval = (1 << bits) - 1;
    const std::vector<uint16_t> table = dm_exp_table(maxval);
    ASSERT_EQ(table.size(), static_cast<size_t>(kDmExpEntries));
    // Entry i stands for exponent i - kDmExpOffset, which gives negative exponents a place in the
    // table; they come out as 0. At 12 bits the upper end is reached at exponent 12 * 1024 =
    // 12288, where 4096 - 1 equals the maximum of 4095.
    for (int i = 0; i < kDmExpEntries; ++i) ASSERT_EQ(table[i], exp_formula(i - kDmExpOffset, maxval)) << i;
    // Beyond the table the formula is saturated at both ends.
    EXPECT_EQ(exp_formula(-kDmExpOffset - 1000, maxval), 0);
    EXPECT_EQ(exp_formula(kDmExpEntries - kDmExpOffset + 1000, maxval), maxval);
  }
}

TEST(DemosaicTables, RangeWeightTableAndItsCutOff) {
  const std::vector<float> table = dm_range_table();
  for (int t = 0; t < kDmRangeEntries; ++t) {
    // The weight is exp(-t * t / 2^20), so t = 1024 gives about 0.368. The square is formed in 64
    // bits because t reaches 65535 in the second loop, where it would overflow a signed 32-bit
    // integer. The floats are compared exactly, so the table has to match to the last bit.
    const float direct = std::exp(-static_cast<float>(static_cast<int64_t>(t) * t) / static_cast<float>(1024 * 1024));
    ASSERT_EQ(table[t], direct) << t;
  }
  for (int t = kDmRangeEntries; t < 65536; ++t) {
    const float direct = std::exp(-static_cast<float>(static_cast<int64_t>(t) * t) / static_cast<float>(1024 * 1024));
    // Scaled by 1024 and truncated, the weight is 0 once t * t / 2^20 exceeds ln 1024, about 6.93,
    // that is from t = 2696 on. The table needs at least 2696 entries for this loop to pass, and a
    // weight beyond its end may then be taken as 0.
    ASSERT_EQ(static_cast<int32_t>(direct * 1024.0f), 0) << t;
  }
}

namespace {

// Textured mosaic from a fixed seed: a gradient with noise, a few hard edges
// and a saturated patch, so every branch of both versions is taken.
std::vector<uint16_t> textured_mosaic(int w, int h, int bits, uint32_t seed) {
  // One number is drawn per sample, in row order. The stored hashes depend on that sequence, so an
  // extra draw or another loop order would change them even if the cores stayed the same.
  std::mt19937 rng(seed);
  const int top = (1 << bits) - 1;
  std::vector<uint16_t> f(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // Rises from top / 8 at the left to top / 8 + top / 2 at the right, with noise from -48 to
      // 48 added. max(w - 1, 1) keeps the divisor above 0 for a frame one column wide.
      int v = top / 8 + (top / 2) * c / std::max(w - 1, 1) + static_cast<int>(rng() % 97) - 48;
      // Divides the frame into blocks of 5 columns by 3 rows and raises one block in four by a
      // third of the range; the block borders are the hard edges.
      if ((c / 5 + r / 3) % 4 == 0) v += top / 3;
      // Three saturated columns right of the middle, below the middle row: for w = 64 these are
      // columns 33 to 35. Very small frames have no such patch.
      if (r > h / 2 && c > w / 2 && c < w / 2 + 4) v = top;
      // The clamp is needed at both ends. At 8 bits the ramp starts at 31, and noise of -48 takes
      // it below 0; at 10 bits 127 + 511 + 341 + 48 = 1027 passes the top of 1023.
      f[static_cast<size_t>(r) * w + c] = static_cast<uint16_t>(std::clamp(v, 0, top));
    }
  }
  return f;
}

using pipesim_test::fnv1a;

}  // namespace

// The whole output of both versions on textured mosaics of odd and even sizes
// (down to fewer columns than the widest window), all four codes and several
// register sets, pinned by a hash of every sample: the cores are organised for
// speed and must not change a single value.
TEST(Demosaic, OutputsArePinnedOnTexturedFrames) {
  // regsSet selects one of the register changes made in the loop below, with 0 for typical_regs as
  // it stands. The hash covers the three channels of the whole output.
  struct Row {
    int version, w, h, pattern, bits, regsSet;
    uint64_t hash;
  };
  // On 1 x 1 frames the four register sets share one hash for a given version, pattern and depth,
  // as a lone sample has nothing but itself to be compared with. Version 2 has just sets 0 and 1
  // at 3 x 2, 9 x 4 and 64 x 54, and four sets at its other sizes.
  const Row rows[] = {
      {1, 1, 1, 0, 10, 0, 0x1231168fd7a90ce3ull},
      {1, 1, 1, 0, 10, 1, 0x1231168fd7a90ce3ull},
      {1, 1, 1, 0, 10, 2, 0x1231168fd7a90ce3ull},
      {1, 1, 1, 0, 10, 3, 0x1231168fd7a90ce3ull},
      {1, 1, 1, 0, 12, 0, 0xc385fb99a9854e97ull},
      {1, 1, 1, 0, 12, 1, 0xc385fb99a9854e97ull},
      {1, 1, 1, 0, 12, 2, 0xc385fb99a9854e97ull},
      {1, 1, 1, 0, 12, 3, 0xc385fb99a9854e97ull},
      {1, 1, 1, 1, 10, 0, 0xd7e6e52725fc02faull},
      {1, 1, 1, 1, 10, 1, 0xd7e6e52725fc02faull},
      {1, 1, 1, 1, 10, 2, 0xd7e6e52725fc02faull},
      {1, 1, 1, 1, 10, 3, 0xd7e6e52725fc02faull},
      {1, 1, 1, 1, 12, 0, 0xbb14d0bd7aab228bull},
      {1, 1, 1, 1, 12, 1, 0xbb14d0bd7aab228bull},
      {1, 1, 1, 1, 12, 2, 0xbb14d0bd7aab228bull},
      {1, 1, 1, 1, 12, 3, 0xbb14d0bd7aab228bull},
      {1, 1, 1, 2, 10, 0, 0x91b2303ba159fa2dull},
      {1, 1, 1, 2, 10, 1, 0x91b2303ba159fa2dull},
      {1, 1, 1, 2, 10, 2, 0x91b2303ba159fa2dull},
      {1, 1, 1, 2, 10, 3, 0x91b2303ba159fa2dull},
      {1, 1, 1, 2, 12, 0, 0x1eefb55b8a87b2c1ull},
      {1, 1, 1, 2, 12, 1, 0x1eefb55b8a87b2c1ull},
      {1, 1, 1, 2, 12, 2, 0x1eefb55b8a87b2c1ull},
      {1, 1, 1, 2, 12, 3, 0x1eefb55b8a87b2c1ull},
      {1, 1, 1, 3, 10, 0, 0xf27eaafa1e418e11ull},
      {1, 1, 1, 3, 10, 1, 0xf27eaafa1e418e11ull},
      {1, 1, 1, 3, 10, 2, 0xf27eaafa1e418e11ull},
      {1, 1, 1, 3, 10, 3, 0xf27eaafa1e418e11ull},
      {1, 1, 1, 3, 12, 0, 0x3a2d2406ccbe7ec9ull},
      {1, 1, 1, 3, 12, 1, 0x3a2d2406ccbe7ec9ull},
      {1, 1, 1, 3, 12, 2, 0x3a2d2406ccbe7ec9ull},
      {1, 1, 1, 3, 12, 3, 0x3a2d2406ccbe7ec9ull},
      {1, 3, 2, 0, 10, 0, 0x5a49cf29fe5e81d6ull},
      {1, 3, 2, 0, 10, 1, 0x5a49cf29fe5e81d6ull},
      {1, 3, 2, 0, 10, 2, 0x141ac46828d03144ull},
      {1, 3, 2, 0, 10, 3, 0xa4a74d9d5b3a36caull},
      {1, 3, 2, 0, 12, 0, 0x6cc04026f545da0aull},
      {1, 3, 2, 0, 12, 1, 0x6cc04026f545da0aull},
      {1, 3, 2, 0, 12, 2, 0x9f8f169576aa582full},
      {1, 3, 2, 0, 12, 3, 0x70f4414f367381fbull},
      {1, 3, 2, 1, 10, 0, 0x4f92134d7f81481ull},
      {1, 3, 2, 1, 10, 1, 0x4f92134d7f81481ull},
      {1, 3, 2, 1, 10, 2, 0x88b39f17ef4ef654ull},
      {1, 3, 2, 1, 10, 3, 0x864ab57448200a51ull},
      {1, 3, 2, 1, 12, 0, 0x663f79ed669e3ddcull},
      {1, 3, 2, 1, 12, 1, 0x663f79ed669e3ddcull},
      {1, 3, 2, 1, 12, 2, 0x7f6db99aacca53eull},
      {1, 3, 2, 1, 12, 3, 0xef37928cdf8678baull},
      {1, 3, 2, 2, 10, 0, 0x84866e8923657885ull},
      {1, 3, 2, 2, 10, 1, 0x84866e8923657885ull},
      {1, 3, 2, 2, 10, 2, 0x24fbbcd90a6606d3ull},
      {1, 3, 2, 2, 10, 3, 0x65ff8fe438b79ef5ull},
      {1, 3, 2, 2, 12, 0, 0x99d4820a1426d563ull},
      {1, 3, 2, 2, 12, 1, 0x99d4820a1426d563ull},
      {1, 3, 2, 2, 12, 2, 0x2aace6c9fad10078ull},
      {1, 3, 2, 2, 12, 3, 0xc3e0adcfe5d130f6ull},
      {1, 3, 2, 3, 10, 0, 0xe7916f441711ac11ull},
      {1, 3, 2, 3, 10, 1, 0xe7916f441711ac11ull},
      {1, 3, 2, 3, 10, 2, 0x7c872f48c85bc25eull},
      {1, 3, 2, 3, 10, 3, 0x23246edefdd4c265ull},
      {1, 3, 2, 3, 12, 0, 0x74e53cc317922ffdull},
      {1, 3, 2, 3, 12, 1, 0x74e53cc317922ffdull},
      {1, 3, 2, 3, 12, 2, 0xc598fbcdfb873e1eull},
      {1, 3, 2, 3, 12, 3, 0x4abb6d6a010409e5ull},
      {1, 5, 7, 0, 10, 0, 0x3561917387dcc5b4ull},
      {1, 5, 7, 0, 10, 1, 0x17bdf2e2dafb3087ull},
      {1, 5, 7, 0, 10, 2, 0xa95461885b1d610aull},
      {1, 5, 7, 0, 10, 3, 0xdb7b003b98534e82ull},
      {1, 5, 7, 0, 12, 0, 0x6e8cc8e079783eaeull},
      {1, 5, 7, 0, 12, 1, 0xcaf011222ea56befull},
      {1, 5, 7, 0, 12, 2, 0x3758a7b573f80f41ull},
      {1, 5, 7, 0, 12, 3, 0xd7d1fc6a762c9723ull},
      {1, 5, 7, 1, 10, 0, 0x555592687a4d04a6ull},
      {1, 5, 7, 1, 10, 1, 0xb3019d698c784b6cull},
      {1, 5, 7, 1, 10, 2, 0x9e5165f60a61e0c2ull},
      {1, 5, 7, 1, 10, 3, 0x955ddb11e3a4ff7aull},
      {1, 5, 7, 1, 12, 0, 0xcab1bb27d734525aull},
      {1, 5, 7, 1, 12, 1, 0x7b9ae4e88d39349eull},
      {1, 5, 7, 1, 12, 2, 0x92b09cec587c8e0ull},
      {1, 5, 7, 1, 12, 3, 0x4cc9ec731b947e79ull},
      {1, 5, 7, 2, 10, 0, 0x53b6b871a9f1b99aull},
      {1, 5, 7, 2, 10, 1, 0xe901fe9717b964eull},
      {1, 5, 7, 2, 10, 2, 0xb3329049568b1996ull},
      {1, 5, 7, 2, 10, 3, 0xf38cc69b368dcee0ull},
      {1, 5, 7, 2, 12, 0, 0xe710e91f5d3ffd90ull},
      {1, 5, 7, 2, 12, 1, 0x1bbfa78b4d5fbaa3ull},
      {1, 5, 7, 2, 12, 2, 0x802d8f9e21f074ceull},
      {1, 5, 7, 2, 12, 3, 0xc0139bd92eeb3edaull},
      {1, 5, 7, 3, 10, 0, 0xf679c36a19e0e07aull},
      {1, 5, 7, 3, 10, 1, 0xd0ffc43af4202f5aull},
      {1, 5, 7, 3, 10, 2, 0xc870f875bd1c740eull},
      {1, 5, 7, 3, 10, 3, 0x9534aab3b0392b19ull},
      {1, 5, 7, 3, 12, 0, 0x7cc30b75517a2e23ull},
      {1, 5, 7, 3, 12, 1, 0x82e1f74a93ce2dfdull},
      {1, 5, 7, 3, 12, 2, 0xf6fc6fab2131d1ebull},
      {1, 5, 7, 3, 12, 3, 0xf38dc49df09a87a0ull},
      {1, 9, 4, 0, 10, 0, 0x1ff43c39c49acd27ull},
      {1, 9, 4, 0, 10, 1, 0xb0813af5454bebb5ull},
      {1, 9, 4, 0, 10, 2, 0x62d9c56da7b4468eull},
      {1, 9, 4, 0, 10, 3, 0xc1827745da32d87bull},
      {1, 9, 4, 0, 12, 0, 0x86df7e90ab8056e0ull},
      {1, 9, 4, 0, 12, 1, 0xe17bfeb3afac6136ull},
      {1, 9, 4, 0, 12, 2, 0x74a0fa6c26efb997ull},
      {1, 9, 4, 0, 12, 3, 0x1bfc9260a865bf56ull},
      {1, 9, 4, 1, 10, 0, 0x222ec4521ea2bb0cull},
      {1, 9, 4, 1, 10, 1, 0x9f4e681d9f4ba8dfull},
      {1, 9, 4, 1, 10, 2, 0x5a547c21ce260044ull},
      {1, 9, 4, 1, 10, 3, 0x751ee51164900800ull},
      {1, 9, 4, 1, 12, 0, 0xd7a1405206f5ccc1ull},
      {1, 9, 4, 1, 12, 1, 0xf50752780e52a4f8ull},
      {1, 9, 4, 1, 12, 2, 0x5c040dc3daa1c2d5ull},
      {1, 9, 4, 1, 12, 3, 0x702962d90931706full},
      {1, 9, 4, 2, 10, 0, 0x90ca4e7d4334c25aull},
      {1, 9, 4, 2, 10, 1, 0x2bbfe0fed65bcdd9ull},
      {1, 9, 4, 2, 10, 2, 0x846b6a40d911d727ull},
      {1, 9, 4, 2, 10, 3, 0x929e13adbcf38b48ull},
      {1, 9, 4, 2, 12, 0, 0x7d5ff59ec232806full},
      {1, 9, 4, 2, 12, 1, 0x777524f065dce9cdull},
      {1, 9, 4, 2, 12, 2, 0x74a96ad19fc5ac5bull},
      {1, 9, 4, 2, 12, 3, 0x745b13c8d4179522ull},
      {1, 9, 4, 3, 10, 0, 0xfb689020233741a8ull},
      {1, 9, 4, 3, 10, 1, 0x8acd8de3d1f4c76aull},
      {1, 9, 4, 3, 10, 2, 0x696ee66b238f2d81ull},
      {1, 9, 4, 3, 10, 3, 0x291d063306a21234ull},
      {1, 9, 4, 3, 12, 0, 0xe09580fe607041c1ull},
      {1, 9, 4, 3, 12, 1, 0xd6d53cba2b8ab8dbull},
      {1, 9, 4, 3, 12, 2, 0x59ff3d801c2c121dull},
      {1, 9, 4, 3, 12, 3, 0x17fc645658c8dc8full},
      {1, 17, 13, 0, 10, 0, 0xd06fe3a9fbc6b078ull},
      {1, 17, 13, 0, 10, 1, 0x71905ab4e11e666ull},
      {1, 17, 13, 0, 10, 2, 0xccc8ba7785b56bd2ull},
      {1, 17, 13, 0, 10, 3, 0xc4007e2af436315bull},
      {1, 17, 13, 0, 12, 0, 0x3787a1864c6ae610ull},
      {1, 17, 13, 0, 12, 1, 0x537226dd4a7968afull},
      {1, 17, 13, 0, 12, 2, 0x7959cca442b20241ull},
      {1, 17, 13, 0, 12, 3, 0x5ab3f101bf33e189ull},
      {1, 17, 13, 1, 10, 0, 0xa988468fd9f6024aull},
      {1, 17, 13, 1, 10, 1, 0xdee85780a59ccf79ull},
      {1, 17, 13, 1, 10, 2, 0x50c9d5f3e7943b8cull},
      {1, 17, 13, 1, 10, 3, 0x94d541fcb46bf887ull},
      {1, 17, 13, 1, 12, 0, 0x84665eff6d73fa32ull},
      {1, 17, 13, 1, 12, 1, 0x6ebdc1777199be0dull},
      {1, 17, 13, 1, 12, 2, 0x5768919c26d43553ull},
      {1, 17, 13, 1, 12, 3, 0xa3f0ab08dc927035ull},
      {1, 17, 13, 2, 10, 0, 0x557d3f250b71e305ull},
      {1, 17, 13, 2, 10, 1, 0x15d791b69b88bd9dull},
      {1, 17, 13, 2, 10, 2, 0x32872bbb7baca473ull},
      {1, 17, 13, 2, 10, 3, 0xdf9b26273ed9472aull},
      {1, 17, 13, 2, 12, 0, 0xa4e53684fdd82119ull},
      {1, 17, 13, 2, 12, 1, 0x8f4d993faf776a26ull},
      {1, 17, 13, 2, 12, 2, 0x86722a0cb73e8326ull},
      {1, 17, 13, 2, 12, 3, 0xf4bc37f3a357161dull},
      {1, 17, 13, 3, 10, 0, 0x3bb12ae02e89d6e5ull},
      {1, 17, 13, 3, 10, 1, 0x398314bae374c9f8ull},
      {1, 17, 13, 3, 10, 2, 0x7531bc80f0d36704ull},
      {1, 17, 13, 3, 10, 3, 0xf5248e6512047426ull},
      {1, 17, 13, 3, 12, 0, 0x10e3cce311933680ull},
      {1, 17, 13, 3, 12, 1, 0x5ba860ef366553c5ull},
      {1, 17, 13, 3, 12, 2, 0x9812849dc667cceull},
      {1, 17, 13, 3, 12, 3, 0xef3f6e7c6ce1d163ull},
      {1, 64, 54, 0, 10, 0, 0x2dd60a2220817c95ull},
      {1, 64, 54, 0, 10, 1, 0x70f5b17b472f3cb5ull},
      {1, 64, 54, 0, 10, 2, 0xcfb77d5dd6860362ull},
      {1, 64, 54, 0, 10, 3, 0x4b9e4642ed19862aull},
      {1, 64, 54, 0, 12, 0, 0xfb397ba6e403f6a2ull},
      {1, 64, 54, 0, 12, 1, 0xaf4f8b870c8c5f41ull},
      {1, 64, 54, 0, 12, 2, 0xe696917453050518ull},
      {1, 64, 54, 0, 12, 3, 0x648d55c9e1942249ull},
      {1, 64, 54, 1, 10, 0, 0xb7a0b2c2021d76abull},
      {1, 64, 54, 1, 10, 1, 0x7d561f463e30dee4ull},
      {1, 64, 54, 1, 10, 2, 0x8f17e222f3a1c8ecull},
      {1, 64, 54, 1, 10, 3, 0x7dc7aab1279c4cf5ull},
      {1, 64, 54, 1, 12, 0, 0xed677b67d0c59a87ull},
      {1, 64, 54, 1, 12, 1, 0xfd3f34055ca1c4aeull},
      {1, 64, 54, 1, 12, 2, 0x45f0d0d0b60db3c0ull},
      {1, 64, 54, 1, 12, 3, 0xc0df8583c183718aull},
      {1, 64, 54, 2, 10, 0, 0xe710da66859281a3ull},
      {1, 64, 54, 2, 10, 1, 0xe2a0efcb8ac4b153ull},
      {1, 64, 54, 2, 10, 2, 0x55c2bf4774053212ull},
      {1, 64, 54, 2, 10, 3, 0x450f08e40b31bae3ull},
      {1, 64, 54, 2, 12, 0, 0x1d0076e534d5da0full},
      {1, 64, 54, 2, 12, 1, 0x41a923491467ff2aull},
      {1, 64, 54, 2, 12, 2, 0xff3073845753fa58ull},
      {1, 64, 54, 2, 12, 3, 0x640732218d8095ccull},
      {1, 64, 54, 3, 10, 0, 0x13ae2cb2946870c6ull},
      {1, 64, 54, 3, 10, 1, 0x564bd8e9982de6fdull},
      {1, 64, 54, 3, 10, 2, 0xc0f1f78173547b6bull},
      {1, 64, 54, 3, 10, 3, 0xdb98540379a031dbull},
      {1, 64, 54, 3, 12, 0, 0x741a9926e2a36a26ull},
      {1, 64, 54, 3, 12, 1, 0x1bd4869bf4aef2f3ull},
      {1, 64, 54, 3, 12, 2, 0x7cf17170a6d99390ull},
      {1, 64, 54, 3, 12, 3, 0x32cee99d5c270fd1ull},
      {1, 130, 37, 0, 10, 0, 0x3b9a52292870330dull},
      {1, 130, 37, 0, 10, 1, 0xb77cd3825d5426e7ull},
      {1, 130, 37, 0, 10, 2, 0xa79a6d38f009c38dull},
      {1, 130, 37, 0, 10, 3, 0x2d02dec1affa19f8ull},
      {1, 130, 37, 0, 12, 0, 0x94f178e9c4633159ull},
      {1, 130, 37, 0, 12, 1, 0xe180b63c8ed66959ull},
      {1, 130, 37, 0, 12, 2, 0x2f6e3d33a4345ed3ull},
      {1, 130, 37, 0, 12, 3, 0xacbdcc3d70eb787cull},
      {1, 130, 37, 1, 10, 0, 0xbde16f1f3fba3b3eull},
      {1, 130, 37, 1, 10, 1, 0xf9ffa4bff8cc18d4ull},
      {1, 130, 37, 1, 10, 2, 0xce8601ca4684c496ull},
      {1, 130, 37, 1, 10, 3, 0x92e9baaa3a4a5f51ull},
      {1, 130, 37, 1, 12, 0, 0x7fb3dccf243c5facull},
      {1, 130, 37, 1, 12, 1, 0xa79d697eb539f54aull},
      {1, 130, 37, 1, 12, 2, 0x1f97cac4478af464ull},
      {1, 130, 37, 1, 12, 3, 0x4895597586d9772eull},
      {1, 130, 37, 2, 10, 0, 0x6d64de5f81e7e000ull},
      {1, 130, 37, 2, 10, 1, 0xc5f0972c919144b1ull},
      {1, 130, 37, 2, 10, 2, 0xc9ee690a998c997full},
      {1, 130, 37, 2, 10, 3, 0x5a8b7aade1a6a10ull},
      {1, 130, 37, 2, 12, 0, 0x5868b19b3b924182ull},
      {1, 130, 37, 2, 12, 1, 0xbd7bf8b6736d58f5ull},
      {1, 130, 37, 2, 12, 2, 0x2f760d5c1d59747eull},
      {1, 130, 37, 2, 12, 3, 0xdad764bcbcdddedcull},
      {1, 130, 37, 3, 10, 0, 0x45baa5f069114aa9ull},
      {1, 130, 37, 3, 10, 1, 0x462b68b132ec1c5eull},
      {1, 130, 37, 3, 10, 2, 0xd9c1f1ffc4a317f1ull},
      {1, 130, 37, 3, 10, 3, 0xb84053eca40d4357ull},
      {1, 130, 37, 3, 12, 0, 0xbf2abfb7b181a481ull},
      {1, 130, 37, 3, 12, 1, 0x2c8da805e6ef0241ull},
      {1, 130, 37, 3, 12, 2, 0xf698f5e315bbb929ull},
      {1, 130, 37, 3, 12, 3, 0x6d7f57d1d5870eeull},
      {2, 1, 1, 0, 10, 0, 0x1231168fd7a90ce3ull},
      {2, 1, 1, 0, 10, 1, 0x1231168fd7a90ce3ull},
      {2, 1, 1, 0, 10, 2, 0x1231168fd7a90ce3ull},
      {2, 1, 1, 0, 10, 3, 0x1231168fd7a90ce3ull},
      {2, 1, 1, 0, 12, 0, 0xc385fb99a9854e97ull},
      {2, 1, 1, 0, 12, 1, 0xc385fb99a9854e97ull},
      {2, 1, 1, 0, 12, 2, 0xc385fb99a9854e97ull},
      {2, 1, 1, 0, 12, 3, 0xc385fb99a9854e97ull},
      {2, 1, 1, 1, 10, 0, 0xd7e6e52725fc02faull},
      {2, 1, 1, 1, 10, 1, 0xd7e6e52725fc02faull},
      {2, 1, 1, 1, 10, 2, 0xd7e6e52725fc02faull},
      {2, 1, 1, 1, 10, 3, 0xd7e6e52725fc02faull},
      {2, 1, 1, 1, 12, 0, 0xbb14d0bd7aab228bull},
      {2, 1, 1, 1, 12, 1, 0xbb14d0bd7aab228bull},
      {2, 1, 1, 1, 12, 2, 0xbb14d0bd7aab228bull},
      {2, 1, 1, 1, 12, 3, 0xbb14d0bd7aab228bull},
      {2, 1, 1, 2, 10, 0, 0x91b2303ba159fa2dull},
      {2, 1, 1, 2, 10, 1, 0x91b2303ba159fa2dull},
      {2, 1, 1, 2, 10, 2, 0x91b2303ba159fa2dull},
      {2, 1, 1, 2, 10, 3, 0x91b2303ba159fa2dull},
      {2, 1, 1, 2, 12, 0, 0x4edf331d420326b0ull},
      {2, 1, 1, 2, 12, 1, 0x4edf331d420326b0ull},
      {2, 1, 1, 2, 12, 2, 0x4edf331d420326b0ull},
      {2, 1, 1, 2, 12, 3, 0x4edf331d420326b0ull},
      {2, 1, 1, 3, 10, 0, 0xf27eaafa1e418e11ull},
      {2, 1, 1, 3, 10, 1, 0xf27eaafa1e418e11ull},
      {2, 1, 1, 3, 10, 2, 0xf27eaafa1e418e11ull},
      {2, 1, 1, 3, 10, 3, 0xf27eaafa1e418e11ull},
      {2, 1, 1, 3, 12, 0, 0x3a2d2406ccbe7ec9ull},
      {2, 1, 1, 3, 12, 1, 0x3a2d2406ccbe7ec9ull},
      {2, 1, 1, 3, 12, 2, 0x3a2d2406ccbe7ec9ull},
      {2, 1, 1, 3, 12, 3, 0x3a2d2406ccbe7ec9ull},
      {2, 3, 2, 0, 10, 0, 0xbcca0a24a784365full},
      {2, 3, 2, 0, 10, 1, 0xbcca0a24a784365full},
      {2, 3, 2, 0, 12, 0, 0xf476e8c45ca81fd0ull},
      {2, 3, 2, 0, 12, 1, 0xf476e8c45ca81fd0ull},
      {2, 3, 2, 1, 10, 0, 0xeaa957197439fcc9ull},
      {2, 3, 2, 1, 10, 1, 0xeaa957197439fcc9ull},
      {2, 3, 2, 1, 12, 0, 0x9b8315dfbff893f4ull},
      {2, 3, 2, 1, 12, 1, 0x9b8315dfbff893f4ull},
      {2, 3, 2, 2, 10, 0, 0xc5487c42c2dd6d7bull},
      {2, 3, 2, 2, 10, 1, 0xc5487c42c2dd6d7bull},
      {2, 3, 2, 2, 12, 0, 0xbb2e523bc50151f2ull},
      {2, 3, 2, 2, 12, 1, 0xbb2e523bc50151f2ull},
      {2, 3, 2, 3, 10, 0, 0xf7f5cfa430f70f7eull},
      {2, 3, 2, 3, 10, 1, 0xf7f5cfa430f70f7eull},
      {2, 3, 2, 3, 12, 0, 0xd50e067a75add3cdull},
      {2, 3, 2, 3, 12, 1, 0xd50e067a75add3cdull},
      {2, 5, 7, 0, 10, 0, 0xed85549f1dd5927ull},
      {2, 5, 7, 0, 10, 1, 0xa209875abdf096abull},
      {2, 5, 7, 0, 10, 2, 0x78748567e014055bull},
      {2, 5, 7, 0, 10, 3, 0x1ed2965d5ee5ea27ull},
      {2, 5, 7, 0, 12, 0, 0x2faa1bfcbf59b475ull},
      {2, 5, 7, 0, 12, 1, 0x27acc8aa366ef870ull},
      {2, 5, 7, 0, 12, 2, 0x4da23b6e5b7a3bf9ull},
      {2, 5, 7, 0, 12, 3, 0x18403af4796ebde5ull},
      {2, 5, 7, 1, 10, 0, 0xbc5ad37ead780dc2ull},
      {2, 5, 7, 1, 10, 1, 0xf7f3252e5d08c3b3ull},
      {2, 5, 7, 1, 10, 2, 0x1d116ca13f26c124ull},
      {2, 5, 7, 1, 10, 3, 0x4674e2d928508a78ull},
      {2, 5, 7, 1, 12, 0, 0x730989086c9ae147ull},
      {2, 5, 7, 1, 12, 1, 0xcc697adb14fdca5aull},
      {2, 5, 7, 1, 12, 2, 0x3007ecf5218ff0f5ull},
      {2, 5, 7, 1, 12, 3, 0xb57fb50d5716a5c0ull},
      {2, 5, 7, 2, 10, 0, 0x5d65d2445a7089b9ull},
      {2, 5, 7, 2, 10, 1, 0x5d65d2445a7089b9ull},
      {2, 5, 7, 2, 10, 2, 0xe78353a9d9f62bf1ull},
      {2, 5, 7, 2, 10, 3, 0xc4e2f370572ac536ull},
      {2, 5, 7, 2, 12, 0, 0xc3cd9be3a7ccb346ull},
      {2, 5, 7, 2, 12, 1, 0xcd9356cf3b0320dcull},
      {2, 5, 7, 2, 12, 2, 0xa616dbbc49e3d9e9ull},
      {2, 5, 7, 2, 12, 3, 0x99ecf4e58a46d16eull},
      {2, 5, 7, 3, 10, 0, 0xf2897ba30ae6893eull},
      {2, 5, 7, 3, 10, 1, 0xa192c324728b35d7ull},
      {2, 5, 7, 3, 10, 2, 0x65a517445fe1bf96ull},
      {2, 5, 7, 3, 10, 3, 0x5d30668d16ad639eull},
      {2, 5, 7, 3, 12, 0, 0x625b85a894f1fbf9ull},
      {2, 5, 7, 3, 12, 1, 0x58837b41603fd96dull},
      {2, 5, 7, 3, 12, 2, 0x20085b0e8ca3b786ull},
      {2, 5, 7, 3, 12, 3, 0x5ae02e6cd82038d7ull},
      {2, 9, 4, 0, 10, 0, 0x9e43d679f2cbb80cull},
      {2, 9, 4, 0, 10, 1, 0xfff6bfff46f867c7ull},
      {2, 9, 4, 0, 12, 0, 0x8d59ef0122d7fc18ull},
      {2, 9, 4, 0, 12, 1, 0xeb5edc4793e4c3eaull},
      {2, 9, 4, 1, 10, 0, 0xc77fa5f32526863full},
      {2, 9, 4, 1, 10, 1, 0x249d899b8135cf3bull},
      {2, 9, 4, 1, 12, 0, 0x71e1bedcaaf6633dull},
      {2, 9, 4, 1, 12, 1, 0xe69a256a5e0d9566ull},
      {2, 9, 4, 2, 10, 0, 0xd80f614226c6c96aull},
      {2, 9, 4, 2, 10, 1, 0xd28b312adedb24bull},
      {2, 9, 4, 2, 12, 0, 0x7456632757d0c1a3ull},
      {2, 9, 4, 2, 12, 1, 0x5f9671f9d041745full},
      {2, 9, 4, 3, 10, 0, 0x182ec89d4b22312eull},
      {2, 9, 4, 3, 10, 1, 0xb3418c81d31d0aedull},
      {2, 9, 4, 3, 12, 0, 0x94322ab9728a4252ull},
      {2, 9, 4, 3, 12, 1, 0xb84ebe328943d70full},
      {2, 17, 13, 0, 10, 0, 0xc7f4ef7b524654b1ull},
      {2, 17, 13, 0, 10, 1, 0xbce22e760bc94083ull},
      {2, 17, 13, 0, 10, 2, 0x6a983edb10462bbbull},
      {2, 17, 13, 0, 10, 3, 0xdc64d7cb9528a512ull},
      {2, 17, 13, 0, 12, 0, 0x2827ae45da23a8e3ull},
      {2, 17, 13, 0, 12, 1, 0xfa00be93913a48a8ull},
      {2, 17, 13, 0, 12, 2, 0xa57e07320347e8fdull},
      {2, 17, 13, 0, 12, 3, 0x4071eba366fe4e06ull},
      {2, 17, 13, 1, 10, 0, 0x4329f7c936a881d5ull},
      {2, 17, 13, 1, 10, 1, 0xb07c8d9c82025715ull},
      {2, 17, 13, 1, 10, 2, 0x3916beb860ecc53dull},
      {2, 17, 13, 1, 10, 3, 0xa9b8378f19097f5dull},
      {2, 17, 13, 1, 12, 0, 0x6ead66f27b0e6b11ull},
      {2, 17, 13, 1, 12, 1, 0xdcc408a7f81fecedull},
      {2, 17, 13, 1, 12, 2, 0xcc859f085467fbf6ull},
      {2, 17, 13, 1, 12, 3, 0x27354d49e331bb16ull},
      {2, 17, 13, 2, 10, 0, 0x42700761ccd63e99ull},
      {2, 17, 13, 2, 10, 1, 0x89f795b500c22f78ull},
      {2, 17, 13, 2, 10, 2, 0xc0b76b15c488f30eull},
      {2, 17, 13, 2, 10, 3, 0x968449637aa25268ull},
      {2, 17, 13, 2, 12, 0, 0xcf148020e19e342eull},
      {2, 17, 13, 2, 12, 1, 0x9be18a5499e4721full},
      {2, 17, 13, 2, 12, 2, 0xbb1bb4cb9454f256ull},
      {2, 17, 13, 2, 12, 3, 0xbd14094879e02f2ull},
      {2, 17, 13, 3, 10, 0, 0xf7bdf959527338e6ull},
      {2, 17, 13, 3, 10, 1, 0xd3ff2b4fcc5419afull},
      {2, 17, 13, 3, 10, 2, 0x5a9444e401fb49afull},
      {2, 17, 13, 3, 10, 3, 0x49d807fbff4fffb6ull},
      {2, 17, 13, 3, 12, 0, 0xb18c2a34217730b2ull},
      {2, 17, 13, 3, 12, 1, 0x2802141e8254e76ull},
      {2, 17, 13, 3, 12, 2, 0xcadf8a50fd65b63full},
      {2, 17, 13, 3, 12, 3, 0x6295e9486d8a4002ull},
      {2, 64, 54, 0, 10, 0, 0xaee8ee540f5d766dull},
      {2, 64, 54, 0, 10, 1, 0x7c6e529e2969f20eull},
      {2, 64, 54, 0, 12, 0, 0x4e5bc2a7163cc473ull},
      {2, 64, 54, 0, 12, 1, 0x5121c8e3afe69fdeull},
      {2, 64, 54, 1, 10, 0, 0x1556f402e06c0171ull},
      {2, 64, 54, 1, 10, 1, 0xa274e40f33e6e6eull},
      {2, 64, 54, 1, 12, 0, 0xac7159cd6da1b0bbull},
      {2, 64, 54, 1, 12, 1, 0xbd5c02d64b8548d6ull},
      {2, 64, 54, 2, 10, 0, 0x35bf14e35f83094ull},
      {2, 64, 54, 2, 10, 1, 0x94d9bbfd843ea56eull},
      {2, 64, 54, 2, 12, 0, 0xfa6238f8fb81a9dbull},
      {2, 64, 54, 2, 12, 1, 0x2a791a2c78c6fc1eull},
      {2, 64, 54, 3, 10, 0, 0x7e0bffb75347b5c6ull},
      {2, 64, 54, 3, 10, 1, 0x7c3e34381889f642ull},
      {2, 64, 54, 3, 12, 0, 0xd9e84be07d0c772ull},
      {2, 64, 54, 3, 12, 1, 0x4e5194cfe4f0528dull},
      {2, 130, 37, 0, 10, 0, 0xb22482b28f77700eull},
      {2, 130, 37, 0, 10, 1, 0x27d2f837c32f04adull},
      {2, 130, 37, 0, 10, 2, 0xe35e365764628994ull},
      {2, 130, 37, 0, 10, 3, 0x65aa0d76b4c4a7b0ull},
      {2, 130, 37, 0, 12, 0, 0xc31c8adfc119ac08ull},
      {2, 130, 37, 0, 12, 1, 0x65d7c4b774604756ull},
      {2, 130, 37, 0, 12, 2, 0xf0c6601811282713ull},
      {2, 130, 37, 0, 12, 3, 0xe8d5087327b8a938ull},
      {2, 130, 37, 1, 10, 0, 0xee70a1d4c6cc3b44ull},
      {2, 130, 37, 1, 10, 1, 0xe8d6ae77a46ef644ull},
      {2, 130, 37, 1, 10, 2, 0xd470465a88860c78ull},
      {2, 130, 37, 1, 10, 3, 0x28a796358d0645f7ull},
      {2, 130, 37, 1, 12, 0, 0x4efad547fb9bd4abull},
      {2, 130, 37, 1, 12, 1, 0xb902f9eea7691562ull},
      {2, 130, 37, 1, 12, 2, 0xfd551e4c11563b00ull},
      {2, 130, 37, 1, 12, 3, 0xf9726e308b29635ull},
      {2, 130, 37, 2, 10, 0, 0x6e56a482933fc0adull},
      {2, 130, 37, 2, 10, 1, 0xa4c7f1a9a662114ull},
      {2, 130, 37, 2, 10, 2, 0x413cced945dfb43aull},
      {2, 130, 37, 2, 10, 3, 0x79f90a2c47c03875ull},
      {2, 130, 37, 2, 12, 0, 0x2a94987a50aadd07ull},
      {2, 130, 37, 2, 12, 1, 0x896a179444f50f29ull},
      {2, 130, 37, 2, 12, 2, 0xa3cb5b7ec3ecf1a6ull},
      {2, 130, 37, 2, 12, 3, 0x6a19d570e138df3cull},
      {2, 130, 37, 3, 10, 0, 0x5273f431300fefebull},
      {2, 130, 37, 3, 10, 1, 0x59feefa539f2555ull},
      {2, 130, 37, 3, 10, 2, 0x94fad6cc6ad78ce2ull},
      {2, 130, 37, 3, 10, 3, 0x5ccbbe17392f11d8ull},
      {2, 130, 37, 3, 12, 0, 0xb6ae40451f163401ull},
      {2, 130, 37, 3, 12, 1, 0x7b5603f1ea1956a9ull},
      {2, 130, 37, 3, 12, 2, 0x56013bae25437077ull},
      {2, 130, 37, 3, 12, 3, 0x432c092e5e5afbeeull},
  };
  for (const Row& row : rows) {
    // A fresh set per row, so that the changes made for one row do not carry over into the next.
    VxdmRegs regs = typical_regs();
    if (row.regsSet == 1) {
      // Set 1 takes the chroma rank to 0, the lowest it can act as, and lowers the first threshold
      // from 4 to 1 with the clip off.
      regs.debayer_cnr = 0;
      regs.sw_debayer_shift_num = 0;
      regs.sw_debayer_clip_en = regs.sw_debayer_v2_clip_en = 0;
      regs.sw_debayer_thed0 = regs.sw_debayer_v2_thed0 = 1;
    } else if (row.regsSet == 2) {
      regs.debayer_cnr = 9;
      regs.sw_debayer_filter_g_en = regs.sw_debayer_v2_filter_g_en = 0;
      regs.sw_debayer_gain_offset = regs.sw_debayer_v2_gain_offset = 0;
      regs.sw_debayer_dist_scale = regs.sw_debayer_v2_dist_scale = 2;
    } else if (row.regsSet == 3) {
      regs.sw_debayer_filter_c_en = 0;
      // Set 3 zeroes the sharpening strength and the hf offset, which the other sets leave at 4
      // and 8.
      regs.sw_debayer_sharp_strength = regs.sw_debayer_v2_sharp_strength = 0;
      regs.sw_debayer_hf_offset = regs.sw_debayer_v2_hf_offset = 0;
    }
    // Built from size, pattern and depth, and not from version or register set, so rows that
    // differ in those two alone are given the same mosaic. For 17 x 13, pattern 2 and 12 bits the
    // seed is 2227 + 91 + 2 + 12 = 2332.
    const uint32_t seed = static_cast<uint32_t>(row.w * 131 + row.h * 7 + row.pattern + row.bits);
    const std::vector<uint16_t> in = textured_mosaic(row.w, row.h, row.bits, seed);
    const uint64_t hash = fnv1a(run(row.version, regs, in, row.pattern, row.bits, row.w, row.h));
    // On failure the message prints the row in the syntax of the table, so it can replace the old
    // one when a change of the output is intended. std::hex comes last because it stays in force
    // for the integers that follow it.
    EXPECT_EQ(hash, row.hash) << "{" << row.version << ", " << row.w << ", " << row.h << ", " << row.pattern << ", "
                              << row.bits << ", " << row.regsSet << ", 0x" << std::hex << hash << "ull},";
  }
}

// Version 1 beyond the typical registers, pinned by a hash of every sample:
// negative and zero offsets, thresholds past 16, taps and caps large enough
// for 64-bit products, depths of 14 and 16 bits and samples above the stated
// depth.
TEST(DemosaicV1, OutputsArePinnedOnUnusualRegistersAndDepths) {
  // bits is the depth the core is told, sampleBits the depth the mosaic is made with. In the two
  // rows with 10 and 16 the samples can reach 65535 although the stated top is 1023.
  struct Row {
    int w, h, pattern, bits, sampleBits, regsSet;
    uint64_t hash;
  };
  const Row rows[] = {
      {37, 29, 0, 12, 12, 0, 0x68dfccb5ca9622baull}, {37, 29, 1, 12, 12, 1, 0x7988b1c11b1a439dull},
      {37, 29, 2, 12, 12, 2, 0x7304477b8bd85f2ull},  {37, 29, 3, 12, 12, 3, 0xe1757c71ebf47788ull},
      {37, 29, 0, 12, 12, 4, 0x93175fca1e4bb7baull}, {70, 21, 1, 14, 14, 0, 0xff68196a1a312553ull},
      {70, 21, 2, 16, 16, 0, 0x9894ea9e16cbda1aull}, {70, 21, 3, 16, 16, 1, 0xfa3070ee9cda704aull},
      {70, 21, 0, 16, 16, 3, 0xfe84dbffce2caa1bull}, {70, 21, 1, 10, 16, 0, 0xa382e80ed28e8c4bull},
      {70, 21, 2, 10, 16, 2, 0x116a69a89727a2f3ull}, {33, 40, 3, 16, 16, 4, 0x2ca5bfada2f3c28eull},
  };
  for (const Row& row : rows) {
    VxdmRegs regs = typical_regs();
    if (row.regsSet == 0) {  // negative hf offset, dist scale, threshold and margin
      regs.sw_debayer_hf_offset = -2000;
      regs.sw_debayer_dist_scale = -3;
      regs.sw_debayer_thed0 = 20;
      regs.sw_debayer_thed1 = -5;
      regs.sw_debayer_offset = -7;
      regs.sw_debayer_shift_num = 31;
      regs.debayer_cnr = 5;
    } else if (row.regsSet == 1) {  // negative cap, no gain offset, clip and green clean-up off
      regs.sw_debayer_sharp_strength = -3;
      regs.sw_debayer_gain_offset = 0;
      regs.sw_debayer_clip_en = 0;
      regs.sw_debayer_filter_g_en = 0;
      regs.sw_debayer_hf_offset = 0;
    } else if (row.regsSet == 2) {  // taps whose sums need 64 bits
      // The positive tap of f2 alone gives 90000 * 65535, about 5.9e9, which no 32-bit integer
      // holds. f1 is not the same from both ends, so this set also pins which end of the filter
      // meets which neighbour; the symmetric typical taps cannot show that.
      const int32_t f1[5] = {300, -1000, 50, 700, -2}, f2[5] = {-40000, 0, 90000, 0, -40000};
      for (int k = 0; k < 5; ++k) {
        regs.sw_debayer_filter1[k] = f1[k];
        regs.sw_debayer_filter2[k] = f2[k];
      }
      regs.sw_debayer_hf_offset = 100000;
    } else if (row.regsSet == 3) {  // negative gain offset, large cap and thresholds
      // With an offset of -5 the gain divisor, difference plus offset, is 0 where the difference
      // is 5 and negative where it is smaller, so one frame can bring up both cases.
      regs.sw_debayer_gain_offset = -5;
      regs.sw_debayer_sharp_strength = 100000;
      regs.sw_debayer_thed0 = 100000;
      regs.sw_debayer_thed1 = 3000;
      regs.sw_debayer_dist_scale = 1 << 20;
    } else {  // large positive gain offset and cap, chroma rank 0
      // An offset of 1 << 24 outweighs a 16-bit difference: even at 65535 the ratio 32 * go /
      // (difference + go) is about 31.9, which rounds up to 32, the same as for equal neighbours.
      regs.sw_debayer_gain_offset = 1 << 24;
      regs.sw_debayer_sharp_strength = 1 << 20;
      regs.debayer_cnr = 0;
      regs.sw_debayer_offset = 1000;
    }
    // Here the register set enters the seed, so two rows that differ in the set alone are given
    // different mosaics, unlike the textured frames above.
    const uint32_t seed = static_cast<uint32_t>(row.w * 17 + row.h + row.pattern * 5 + row.regsSet);
    const std::vector<uint16_t> in = textured_mosaic(row.w, row.h, row.sampleBits, seed);
    const uint64_t hash = fnv1a(run(1, regs, in, row.pattern, row.bits, row.w, row.h));
    EXPECT_EQ(hash, row.hash) << "{" << row.w << ", " << row.h << ", " << row.pattern << ", " << row.bits << ", "
                              << row.sampleBits << ", " << row.regsSet << ", 0x" << std::hex << hash << "ull},";
  }
}

// Version 1 on frames of extreme samples (each 0 or the depth's top, or
// uniform noise) with registers at the edges of what the fast path takes:
// taps, hf offset, thresholds and dist scale whose products come close to
// 2^31 with 16-bit samples, the largest gain offset, caps of -8184 and 8184.
// Pinned by a hash of every sample.
TEST(DemosaicV1, OutputsArePinnedOnExtremeFramesAtRegisterLimits) {
  // frame picks the content: 0 sets each sample to either 0 or the top of the depth at random, 1
  // spreads the samples evenly over the range.
  struct Row {
    int w, h, pattern, bits, frame, regsSet;
    uint64_t hash;
  };
  const Row rows[] = {
      {45, 23, 0, 16, 0, 0, 0xc2d130d001f4f3f6ull}, {45, 23, 1, 16, 1, 0, 0xf2768340647d7e88ull},
      {45, 23, 2, 16, 0, 1, 0x6221682c04e616efull}, {45, 23, 3, 16, 1, 1, 0x4553e792f9a64932ull},
      {45, 23, 0, 16, 0, 2, 0x9fa22168117be145ull}, {45, 23, 1, 16, 1, 2, 0xeeeb695fd0935b86ull},
      {45, 23, 2, 12, 0, 0, 0x6c9b8dde6501eabeull}, {45, 23, 3, 12, 1, 3, 0x3bd2c4db77472903ull},
      {45, 23, 0, 16, 0, 3, 0x6453b4cde53d41baull},
  };
  for (const Row& row : rows) {
    VxdmRegs regs = typical_regs();
    if (row.regsSet == 0) {  // taps of |sum| 16 each, measures' products near 2^31
      // In both filters the positive taps sum to 8 and the negative ones to -8. With 16-bit
      // samples a response therefore lies within 8 * 65535 = 524280 of zero, and flat input gives
      // 0. f2 is uneven, so its direction matters here too.
      const int32_t f1[5] = {-4, 4, 0, 4, -4}, f2[5] = {3, -5, 4, -3, 1};
      for (int k = 0; k < 5; ++k) {
        regs.sw_debayer_filter1[k] = f1[k];
        regs.sw_debayer_filter2[k] = f2[k];
      }
      regs.sw_debayer_hf_offset = 200;
      regs.sw_debayer_thed0 = 100;
      regs.sw_debayer_thed1 = -100;
      regs.sw_debayer_dist_scale = 16000;
    } else if (row.regsSet == 1) {  // the largest cap, no gain offset
      regs.sw_debayer_gain_offset = 0;
      // A strength of 1023 corresponds to the cap of 8 * 1023 = 8184 named above; set 2 uses the
      // same size with a minus sign.
      regs.sw_debayer_sharp_strength = 1023;
      regs.sw_debayer_clip_en = 0;
    } else if (row.regsSet == 2) {  // the most negative cap, the largest gain offset
      // Leaves room for exactly one 16-bit difference: this offset plus 65535 is 2147483647, the
      // largest signed 32-bit integer. An offset larger by 1 could overflow the sum.
      regs.sw_debayer_gain_offset = 2147483647 - 65535;
      regs.sw_debayer_sharp_strength = -1023;
      regs.sw_debayer_dist_scale = -16000;
    } else {  // the largest cap with clipping, negative hf offset at its limit
      regs.sw_debayer_sharp_strength = 1023;
      // With an offset of 1 the gain ratio falls steeply: equal neighbours give 32, and a
      // difference of 31 already brings it down to 32 * 1 / (31 + 1) = 1.
      regs.sw_debayer_gain_offset = 1;
      regs.sw_debayer_hf_offset = -200;
      const int32_t f2[5] = {-4, 4, 0, 4, -4};
      for (int k = 0; k < 5; ++k) regs.sw_debayer_filter2[k] = f2[k];
      regs.sw_debayer_thed0 = -100;
    }
    std::mt19937 rng(static_cast<uint32_t>(row.pattern * 11 + row.regsSet * 3 + row.frame));
    const int top = (1 << row.bits) - 1;
    std::vector<uint16_t> in(static_cast<size_t>(row.w) * row.h);
    // Draws one number per sample in either mode. top + 1 is a power of two, so the remainder
    // keeps the low bits and favours no value. The frames of 0 and top put full-scale jumps
    // between neighbours, which pushes the filters towards their largest responses.
    for (auto& v : in) v = static_cast<uint16_t>(row.frame == 0 ? (rng() & 1) * top : rng() % (top + 1));
    const uint64_t hash = fnv1a(run(1, regs, in, row.pattern, row.bits, row.w, row.h));
    EXPECT_EQ(hash, row.hash) << "{" << row.w << ", " << row.h << ", " << row.pattern << ", " << row.bits << ", "
                              << row.frame << ", " << row.regsSet << ", 0x" << std::hex << hash << "ull},";
  }
}

// Filters so large that the smoothed measures come near 2^53 (version 1's
// 64-bit path) or 2^54 (version 2): a threshold past 16 (or below -16) decides
// the mask as 16 (or -16) does, since the measures are never negative, so the
// outputs agree. The products of the wide thresholds do not fit 64 bits; the
// sanitizer build traps any overflow there.
TEST(Demosaic, WideThresholdsWithHugeFiltersDecideAsTheirLimits) {
  // Pointers to members let one loop set filters and thresholds in the fields of either version,
  // so both cores are given the same values.
  struct Fields {
    int version;
    int32_t (VxdmRegs::*filter1)[5];
    int32_t (VxdmRegs::*filter2)[5];
    int32_t VxdmRegs::*thed0;
    int32_t VxdmRegs::*thed1;
  };
  const Fields versions[] = {
      {1, &VxdmRegs::sw_debayer_filter1, &VxdmRegs::sw_debayer_filter2, &VxdmRegs::sw_debayer_thed0,
       &VxdmRegs::sw_debayer_thed1},
      {2, &VxdmRegs::sw_debayer_v2_hf_filter1, &VxdmRegs::sw_debayer_v2_hf_filter2, &VxdmRegs::sw_debayer_v2_thed0,
       &VxdmRegs::sw_debayer_v2_thed1},
  };
  // The first pair holds the wide thresholds, the second the values at the limit that must lead to
  // the same output. A threshold that is not under test is equal in both pairs.
  struct Row {
    int32_t thed0, thed1, sameThed0, sameThed1;
  };
  // INT32_MIN is the hard case for code that changes the sign of a threshold: its negative does
  // not fit 32 bits, so the value must be widened first.
  const Row rows[] = {
      {INT32_MAX, 4, 16, 4},
      {INT32_MIN, 4, -16, 4},
      {4, INT32_MIN, 4, -16},
      {1 << 30, -(1 << 30), 16, -16},
  };
  const int w = 24, h = 20;
  // In each filter the taps cancel, 2^31 against 2^31, so flat areas still give 0, while a full
  // 16-bit step can give up to 2^31 * 65535, close to 2^47. INT32_MIN is used as a tap because
  // +2^31 or -2^31 as a single tap is possible with the minus sign alone.
  const int32_t f1[5] = {-(1 << 30), 1 << 30, 0, 1 << 30, -(1 << 30)};
  const int32_t f2[5] = {1 << 30, 0, INT32_MIN, 0, 1 << 30};
  const std::vector<uint16_t> in = textured_mosaic(w, h, 16, 7);
  for (const Fields& v : versions) {
    VxdmRegs regs = typical_regs();
    std::copy(f1, f1 + 5, regs.*v.filter1);
    std::copy(f2, f2 + 5, regs.*v.filter2);
    for (const Row& row : rows) {
      // Both copies start from the same registers and differ in the thresholds alone, so a
      // difference in the output can come from nothing else. This needs no stored hash, since the
      // two runs check each other.
      VxdmRegs wide = regs, limit = regs;
      wide.*v.thed0 = row.thed0;
      wide.*v.thed1 = row.thed1;
      limit.*v.thed0 = row.sameThed0;
      limit.*v.thed1 = row.sameThed1;
      EXPECT_EQ(run(v.version, wide, in, 0, 16, w, h), run(v.version, limit, in, 0, 16, w, h))
          << "version " << v.version << ": " << row.thed0 << " " << row.thed1;
    }
  }
}

// Version 2 beyond the pinned textured frames: other sample depths (the range
// of the logarithms and of the guide differences changes with them) and
// frames of uniform noise, whose guide differences cover the whole range
// weight table. Widths give full and partial runs of sixteen columns of each
// parity.
TEST(DemosaicV2, OutputsArePinnedAtOtherDepthsAndOnNoise) {
  struct Row {
    int w, h, pattern, bits;
    bool noise;
    int regsSet;
    uint64_t hash;
  };
  // Width 96 has 48 columns of each parity, three full runs of sixteen. Width 131 has 66 even and
  // 65 odd columns, four runs with 2 and 1 left over, and width 77 has 39 and 38, two runs with 7
  // and 6 left over.
  const Row rows[] = {
      {131, 38, 0, 8, false, 0, 0x5f54aaddc338392eull}, {131, 38, 1, 14, false, 0, 0xcba3ac1647a3a58eull},
      {131, 38, 2, 16, false, 2, 0xfc224df1daa6329eull}, {96, 41, 3, 16, true, 0, 0x1dd28218347a412bull},
      {96, 41, 0, 12, true, 2, 0xd65298d9d309a083ull},   {77, 30, 1, 10, true, 0, 0x196770e7a6727f54ull},
  };
  for (const Row& row : rows) {
    VxdmRegs regs = typical_regs();
    // The rows use sets 0 and 2. Set 2 repeats, for the fields with a v2 name, the changes that
    // set 2 makes for the textured frames.
    if (row.regsSet == 2) {
      regs.sw_debayer_v2_filter_g_en = 0;
      regs.sw_debayer_v2_gain_offset = 0;
      regs.sw_debayer_v2_dist_scale = 2;
    }
    const uint32_t seed = static_cast<uint32_t>(row.w * 131 + row.h * 7 + row.pattern + row.bits);
    std::vector<uint16_t> in = textured_mosaic(row.w, row.h, row.bits, seed);
    if (row.noise) {
      std::mt19937 rng(seed);
      // mt19937 yields 32-bit numbers, so the shift keeps the upper row.bits bits: at 12 bits
      // rng() >> 20 runs from 0 to 4095. The noise replaces the texture completely.
      for (auto& v : in) v = static_cast<uint16_t>(rng() >> (32 - row.bits));
    }
    const uint64_t hash = fnv1a(run(2, regs, in, row.pattern, row.bits, row.w, row.h));
    EXPECT_EQ(hash, row.hash) << "{" << row.w << ", " << row.h << ", " << row.pattern << ", " << row.bits << ", "
                              << row.noise << ", " << row.regsSet << ", 0x" << std::hex << hash << "ull},";
  }
}

// Version 2 with registers far outside their usual range (large filters and
// thresholds, a large gain offset and strength): the same values whatever
// path the core takes for them.
TEST(DemosaicV2, OutputsArePinnedWithExtremeRegisters) {
  struct Row {
    int regsSet, pattern, bits;
    uint64_t hash;
  };
  const Row rows[] = {
      {0, 0, 12, 0xcbbd25a8e5f7f579ull},
      {1, 1, 12, 0x8b92e284685aa064ull},
      {2, 2, 10, 0x665c5649257f8765ull},
      {3, 3, 16, 0xb94e8cf97322f413ull},
  };
  const int w = 48, h = 40;
  for (const Row& row : rows) {
    VxdmRegs regs = typical_regs();
    if (row.regsSet == 0) {
      // Takes the typical taps of -1 and 2 to -524288 and 1048576. A value of 2048 times the
      // larger tap is already 2^31, one more than a signed 32-bit integer holds.
      for (int k = 0; k < 5; ++k) regs.sw_debayer_v2_hf_filter1[k] *= 1 << 19;
    } else if (row.regsSet == 1) {
      // Going by the rule of the wide thresholds above, these decide as 16 and -16 would, but
      // their products with the measures are far larger.
      regs.sw_debayer_v2_thed0 = 1 << 21;
      regs.sw_debayer_v2_thed1 = -(1 << 21);
    } else if (row.regsSet == 2) {
      regs.sw_debayer_v2_gain_offset = 1 << 17;
    } else {
      // A large strength together with a negative gain offset: the divisor, difference plus
      // offset, is 0 where the difference is 3 and negative where it is smaller.
      regs.sw_debayer_v2_sharp_strength = 1 << 14;
      regs.sw_debayer_v2_gain_offset = -3;
    }
    const uint32_t seed = static_cast<uint32_t>(row.regsSet * 17 + row.pattern);
    std::vector<uint16_t> in = textured_mosaic(w, h, row.bits, seed);
    std::mt19937 rng(seed);
    // Overwrites one sample in three with noise. The width of 48 is a multiple of 3, so the noise
    // falls in columns 0, 3, 6 and so on of each row, which takes in both column parities and
    // leaves two textured columns between.
    for (size_t i = 0; i < in.size(); i += 3) in[i] = static_cast<uint16_t>(rng() >> (32 - row.bits));
    const uint64_t hash = fnv1a(run(2, regs, in, row.pattern, row.bits, w, h));
    EXPECT_EQ(hash, row.hash) << "{" << row.regsSet << ", " << row.pattern << ", " << row.bits << ", 0x" << std::hex
                              << hash << "ull},";
  }
}

// Version 2 on one-colour mosaics of extreme colours (red and blue at full
// scale, green 0): flat detail gives full site weights and the colour
// differences are the largest there are, so near the border, where the
// replicated weights fill the whole window, the weighted sums pass 32 bits.
TEST(DemosaicV2, OutputsArePinnedOnExtremeColourMosaics) {
  struct Row {
    int pattern, bits;
    uint64_t hash;
  };
  const Row rows[] = {
      {0, 12, 0x8e4d5cbb490e129full},
      {3, 16, 0x1a048d13c90dcc13ull},
  };
  // Large enough for some pixels to have their whole 15 x 15 window inside the frame, so the hash
  // covers the interior as well as the border.
  const int w = 40, h = 36;
  for (const Row& row : rows) {
    const uint16_t top = static_cast<uint16_t>((1 << row.bits) - 1);
    // There is no seed here: pattern and depth fix the input completely. The arguments are red,
    // green and blue in that order, so the 0 in the middle is the green.
    const uint64_t hash =
        fnv1a(run(2, typical_regs(), colour_mosaic(row.pattern, top, 0, top, w, h), row.pattern, row.bits, w, h));
    EXPECT_EQ(hash, row.hash) << "{" << row.pattern << ", " << row.bits << ", 0x" << std::hex << hash << "ull},";
  }
}

// The site lanes' quotient stands in for an integer division: compared with
// it for every weight sum up to 2^16, at sums just below, at and above each
// multiple (where a float quotient rounds across an integer), for quotients
// up to the bound and sums up to 2^30, both signs, and with no weight left.
TEST(DemosaicV2, SiteQuotientsMatchTheIntegerDivision) {
  // Parallel arrays with one lane per index. An entry has to be pushed to all three together, or
  // the later lanes would pair a sum with the wrong weight.
  std::vector<int32_t> wsum, sum;
  std::vector<int16_t> centre;
  std::mt19937 rng(34);
  for (int32_t n = 1; n <= 65536; ++n) {
    // Keeps a quotient within 16384 and a sum within 2^30. The two limits meet at the last weight:
    // 2^30 / 65536 = 16384.
    const int32_t most = std::min<int32_t>(16384, (1 << 30) / n);
    for (const int32_t q : {0, 1, most / 2, most - 1, most, static_cast<int32_t>(rng() % (most + 1))}) {
      // Places the sum just below, at and just above a multiple of n, and at the last value before
      // the next one. For n = 3 and q = 5 these are 14, 15, 16 and 17, with quotients 4, 5, 5 and
      // 5.
      for (const int32_t delta : {-1, 0, 1, n - 1}) {
        const int64_t magnitude = int64_t{q} * n + delta;
        // Drops combinations outside the stated bounds, such as q = 0 with delta -1, or n = 1 with
        // q = 16384 and delta 1, whose quotient would be 16385.
        if (magnitude < 0 || magnitude > (int64_t{1} << 30) || magnitude / n > 16384) continue;
        for (const int sign : {1, -1}) {
          wsum.push_back(n);
          sum.push_back(static_cast<int32_t>(sign * magnitude));
          // The centre is random because a lane with some weight must ignore it; a routine that
          // let it through would give a wrong quotient.
          centre.push_back(static_cast<int16_t>(rng() % 32769) - 16384);
        }
      }
    }
  }
  // With a weight sum of 0 the result must be the centre itself, at both ends of its range too.
  // The sum of 12345 is a decoy that must not reach the output.
  for (const int16_t c : {-16384, -1, 0, 7, 16384}) {
    wsum.push_back(0);
    sum.push_back(12345);
    centre.push_back(c);
  }
  std::vector<int16_t> out(wsum.size());
  dm_site_quotient_row(static_cast<int>(wsum.size()), wsum.data(), sum.data(), centre.data(), out.data());
  size_t wrong = 0;
  for (size_t j = 0; j < wsum.size(); ++j) {
    // The reference treats a lane without weight as its centre divided by 1, which also keeps the
    // integer division below away from a zero divisor.
    const int64_t s = wsum[j] == 0 ? centre[j] : sum[j];
    const int64_t q = std::llabs(s) / (wsum[j] == 0 ? 1 : wsum[j]);
    // The magnitude is divided first and the sign put back afterwards, so the quotient is cut
    // towards zero: a sum of -7 with weight 2 gives -3, not -4.
    const int16_t expected = static_cast<int16_t>(s <= 0 ? -q : q);
    // wrong goes up at each mismatch, but just the first five are described. There are about three
    // million lanes, and a systematic error would otherwise flood the log; the final check still
    // sees the full count.
    if (out[j] != expected && wrong++ < 5) {
      ADD_FAILURE() << "wsum " << wsum[j] << " sum " << sum[j] << " centre " << centre[j] << ": " << out[j]
                    << " instead of " << expected;
    }
  }
  EXPECT_EQ(wrong, 0u);
}
