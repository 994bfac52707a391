// VXEDGEFILTER and the shared knot-curve lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/nr/curve_interp.h"
#include "pipesim/simulator.h"
#include "edgefilter_test_regs.h"
#include "pipesim/nr/edgefilter.h"
#include "pipesim/nr/nr_modules.h"

using namespace pipesim;

namespace {

// ---------------------------------------------------------------------------
// curve_interp_fixed

struct CurveCase {
  // Printed by SCOPED_TRACE when a row fails, so each text has to tell its row apart from the
  // others.
  const char* what;
  int16_t x;
  // Knots and values pair up by index and need equal lengths, because the test passes the size of
  // knots as the count for both arrays.
  std::vector<int16_t> knots;
  std::vector<int32_t> values;
  int shift;
  int32_t expected;
};

// Pins down the lookup rules on small hand-made curves. A segment includes both of its end knots,
// the first segment that contains x decides the result, and an x in no segment gives 0 rather than
// the nearest end value. Halves round away from zero, so 0.5 gives 1 and -1.5 gives -2.
TEST(CurveInterpFixed, SegmentsZeroWidthNoSegmentAndRounding) {
  // Two knots coincide at 20 while the value jumps from -50 to 7. At x 20 the segment 10..20
  // matches first and gives -50; at x 15 the same segment gives the middle of 100 and -50, which
  // is 25.
  const std::vector<int16_t> k5 = {0, 10, 20, 20, 40};
  const std::vector<int32_t> v5 = {0, 100, -50, 7, 7};
  // The shift multiplies by a power of two before the rounding: x 1 on knots 0..4 with values 0
  // and 1 is 0.25, which shift 1 doubles to 0.5 and rounding turns into 1. Rounding first would
  // give 0.
  const CurveCase cases[] = {
      {"inside the first segment", 5, k5, v5, 0, 50},
      {"shared knot takes the first segment", 10, k5, v5, 0, 100},
      {"falling segment", 15, k5, v5, 0, 25},
      {"end of a segment before a zero-width one", 20, k5, v5, 0, -50},
      {"last segment", 30, k5, v5, 0, 7},
      {"below every knot", -1, k5, v5, 0, 0},
      {"above every knot", 41, k5, v5, 0, 0},
      {"first matching segment of zero width", 0, {0, 0, 10}, {5, 9, 20}, 0, 0},
      {"positive half rounds up", 1, {0, 2}, {0, 1}, 0, 1},
      {"negative half rounds down", 1, {0, 2}, {0, -1}, 0, -1},
      {"1.5 rounds to 2", 1, {0, 2}, {0, 3}, 0, 2},
      {"-1.5 rounds to -2", 1, {0, 2}, {0, -3}, 0, -2},
      {"just below a half", 1, {0, 3}, {0, 1}, 0, 0},
      {"shift scales before rounding", 1, {0, 4}, {0, 1}, 1, 1},
      {"shift of a whole value", 4, {0, 4}, {0, 3}, 2, 12},
      {"zero stays zero", 0, {0, 4}, {0, 8}, 0, 0},
      {"negative knots", -5, {-10, 0}, {-100, 100}, 0, 0},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(curve_interp_fixed(c.x, c.knots.data(), c.values.data(), static_cast<int>(c.knots.size()), c.shift),
              c.expected);
  }
  // The count bounds the search: 15 lies in the third knot's segment only.
  const int16_t knots[] = {0, 10, 20};
  const int32_t values[] = {0, 10, 20};
  // With two knots the curve ends at 10, so 15 counts as above every knot.
  EXPECT_EQ(curve_interp_fixed(15, knots, values, 2, 0), 0);
  EXPECT_EQ(curve_interp_fixed(15, knots, values, 3, 0), 15);
}

// A scaled result outside int32_t has to stop at the limit of the type, on either side. At x 2 the
// interpolation gives the end value itself, and shift 4 multiplies it by 16, so both calls leave
// the range.
TEST(CurveInterpFixed, LargeValuesSaturateInsteadOfOverflowing) {
  const int16_t knots[] = {0, 2};
  const int32_t values[] = {0, 2147483647};
  EXPECT_EQ(curve_interp_fixed(2, knots, values, 2, 4), 2147483647);
  // The smallest int32_t is written as a difference because the literal 2147483648 does not fit an
  // int.
  const int32_t low[] = {0, -2147483647 - 1};
  EXPECT_EQ(curve_interp_fixed(2, knots, low, 2, 4), -2147483647 - 1);
}

// ---------------------------------------------------------------------------
// Tables

TEST(Edgefilter, AlphaTable) {
  // The nine entries climb from 0 to 256 but not in a straight line: the middle one is 51, not
  // 128.
  int32_t a[9];
  edgefilter_alpha_table(a);
  EXPECT_EQ(std::vector<int32_t>(a, a + 9), (std::vector<int32_t>{0, 1, 6, 20, 51, 105, 173, 232, 256}));
}

// Fixes exact values at eight positions and only the shape elsewhere. An entry between them can
// change without a failure as long as the table does not rise, for example to anything from 29
// down to 1 between positions 32 and 255.
TEST(Edgefilter, WeightTableLandmarks) {
  int32_t w[256];
  edgefilter_weight_table(w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 5), (std::vector<int32_t>{255, 227, 202, 182, 165}));
  EXPECT_EQ(w[16], 64);
  EXPECT_EQ(w[32], 29);
  EXPECT_EQ(w[255], 1);
  for (int j = 1; j < 256; ++j) EXPECT_LE(w[j], w[j - 1]) << j;
}

// ---------------------------------------------------------------------------
// Filter

VxedgefilterRegs typical_regs() { return pipesim_test::typical_edgefilter_regs(); }

// Test picture with 60 in the left half and 170 in the right, plus 2 per row, under Gaussian noise
// of sigma 6. Levels and noise are given on the 8-bit scale and multiplied by 1 << (bits - 8), so
// 10 bits quadruples both; bits must be at least 8 or the shift count turns negative.
std::vector<uint16_t> noisy_luma(int w, int h, int bits, uint32_t seed) {
  // A fixed seed makes the picture repeat from run to run. The C++ standard fixes the generator's
  // sequence but not the algorithm of normal_distribution, so another standard library may produce
  // other samples.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 6.0 * (1 << (bits - 8)));
  std::vector<uint16_t> y(static_cast<size_t>(w) * h);
  const int top = (1 << bits) - 1;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // A vertical edge and a ramp under the noise.
      const double base = (c < w / 2 ? 60.0 : 170.0) + r * 2.0;
      const double v = base * (1 << (bits - 8)) + noise(rng);
      // The clamp comes before the cast because a negative double cannot be converted to uint16_t.
      // The cast drops the fraction, so 99.9 becomes 99.
      y[static_cast<size_t>(r) * w + c] = static_cast<uint16_t>(std::clamp(v, 0.0, double(top)));
    }
  }
  return y;
}

// Runs the filter without the dispatcher: the tables are built from the registers and the two bit
// depths, then handed to the luma filter. The guide needs at least w * h samples, like the input;
// most callers pass the input itself.
std::vector<uint16_t> run_core(const VxedgefilterRegs& regs, const std::vector<uint16_t>& in,
                               const std::vector<uint16_t>& guide, int w, int h, int bits = 8, int yuvBits = 8) {
  EdgefilterTables t;
  edgefilter_build_tables(regs, bits, yuvBits, t);
  // The fill value lies above every luma result expected here, so a sample that the filter leaves
  // unwritten shows up in the comparison.
  std::vector<uint16_t> out(in.size(), 0xDEAD);
  edgefilter_filter_luma(regs, t, in.data(), guide.data(), out.data(), w, h);
  return out;
}

double mean_abs_diff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += std::abs(int(a[i]) - int(b[i]));
  return s / a.size();
}

// With no differences between neighbours there is nothing to smooth or sharpen, for either setting
// of avg_en. The values 0 and 255 test the ends of the range, while 17 and 100 would reveal a
// small offset of either sign that clipping could hide at an end.
TEST(Edgefilter, FlatImageComesOutUnchanged) {
  for (int avg : {0, 1}) {
    for (int value : {0, 17, 100, 255}) {
      SCOPED_TRACE(testing::Message() << "avg_en " << avg << " value " << value);
      VxedgefilterRegs regs = typical_regs();
      regs.avg_en = avg;
      const std::vector<uint16_t> in(12 * 9, static_cast<uint16_t>(value));
      EXPECT_EQ(run_core(regs, in, in, 12, 9), in);
    }
  }
}

// Compares the sum of horizontal differences before and after filtering, apart from the step
// between the halves. Noise has to shrink while the step stays within 10 percent, so a plain blur
// that flattens the edge does not pass.
TEST(Edgefilter, SmoothsNoiseAndKeepsTheEdge) {
  const int w = 32, h = 24;
  const std::vector<uint16_t> in = noisy_luma(w, h, 8, 7);
  struct Row {
    const char* what;
    int adaptive;
    double maxRatio;  // of the horizontal differences inside each half
  } rows[] = {{"full fixed blend", 0, 0.6}, {"adaptive blend", 1, 0.99}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VxedgefilterRegs regs = typical_regs();
    regs.alpha_adp_en = row.adaptive;
    regs.denoise_strength_1 = 256;
    for (int i = 0; i < 8; ++i) {
      // Raises the limits from the typical 6 to 13 up to 40 so that they hold back less of the
      // smoothing; a dog_alpha of 0 removes the detail term, which would add differences again.
      regs.noise_clip[i] = 40;
      regs.dog_alpha[i] = 0;
    }
    const std::vector<uint16_t> out = run_core(regs, in, in, w, h);
    double before = 0, after = 0, stepIn = 0, stepOut = 0;
    for (int r = 2; r < h - 2; ++r) {
      for (int c = 2; c < w - 2; ++c) {
        // Columns 15 and 16 lie on opposite sides of the edge. Their difference of about 110 would
        // swamp the noise being measured.
        if (c == w / 2 - 1) continue;
        before += std::abs(in[r * w + c] - in[r * w + c + 1]);
        after += std::abs(out[r * w + c] - out[r * w + c + 1]);
      }
      // Measured between columns 13 and 18, clear of the edge itself. Each of the 20 rows adds
      // about 110, so the sum is near 2200 and the tolerance near 220.
      stepIn += in[r * w + w / 2 + 2] - in[r * w + w / 2 - 3];
      stepOut += out[r * w + w / 2 + 2] - out[r * w + w / 2 - 3];
    }
    EXPECT_LT(after, row.maxRatio * before);
    EXPECT_NEAR(stepOut, stepIn, 0.1 * stepIn) << "the edge between the halves stays";
  }
}

// Ten-bit input comes out reduced to eight bits by adding 2 and shifting right by 2, which rounds
// to nearest: 401 gives 100 and 402 gives 101.
TEST(Edgefilter, TenBitLumaOnTheEightBitScale) {
  const int w = 10, h = 6;
  const std::vector<uint16_t> flat(w * h, 401);
  const std::vector<uint16_t> out = run_core(typical_regs(), flat, flat, w, h, 10, 10);
  EXPECT_EQ(out, std::vector<uint16_t>(w * h, 100)) << "(401 + 2) >> 2";
  const std::vector<uint16_t> top(w * h, 1023);
  EXPECT_EQ(run_core(typical_regs(), top, top, w, h, 10, 10), std::vector<uint16_t>(w * h, 255))
      << "(1023 + 2) >> 2 is capped at 255";

  // Without any correction or detail term the output is the reduced input.
  VxedgefilterRegs still = typical_regs();
  // Strength 0 switches off the correction and dog_alpha 0 the detail term, so only the depth
  // reduction is left to compare sample by sample.
  still.denoise_strength_2 = 0;
  for (int i = 0; i < 8; ++i) still.dog_alpha[i] = 0;
  const std::vector<uint16_t> noisy = noisy_luma(w, h, 10, 3);
  const std::vector<uint16_t> reduced = run_core(still, noisy, noisy, w, h, 10, 10);
  for (size_t i = 0; i < noisy.size(); ++i) {
    ASSERT_EQ(reduced[i], std::min(255, (noisy[i] + 2) >> 2)) << i;
  }
}

// Either strength can switch off the noise correction, but denoise_strength_1 is tested for this
// only with the adaptive blend off. Each row is run without the detail term, where the input must
// come back unchanged, and then with it.
TEST(Edgefilter, StrengthsOfZeroLeaveOnlyTheDetailTerm) {
  const int w = 20, h = 14;
  const std::vector<uint16_t> in = noisy_luma(w, h, 8, 11);
  VxedgefilterRegs base = typical_regs();
  for (int i = 0; i < 8; ++i) base.noise_clip[i] = 60;
  VxedgefilterRegs noDetail = base;
  for (int i = 0; i < 6; ++i) noDetail.dog_kernel[i] = 0;
  // Without this check the equalities below could hold merely because the registers never change
  // the picture.
  ASSERT_NE(run_core(noDetail, in, in, w, h), in) << "the fixture must be filtered at all";

  struct Row {
    const char* what;
    void (*set)(VxedgefilterRegs&);
  } rows[] = {
      {"denoise_strength_1 0 without adaptive blend",
       [](VxedgefilterRegs& r) {
         r.alpha_adp_en = 0;
         r.denoise_strength_1 = 0;
       }},
      {"denoise_strength_2 0", [](VxedgefilterRegs& r) { r.denoise_strength_2 = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts from a fresh copy so that the setting of one row does not carry over into the next.
    VxedgefilterRegs r = noDetail;
    row.set(r);
    EXPECT_EQ(run_core(r, in, in, w, h), in);
    // With the detail term, output minus input is exactly the clipped term.
    VxedgefilterRegs withDetail = base;
    row.set(withDetail);
    const std::vector<uint16_t> out = run_core(withDetail, in, in, w, h);
    EXPECT_NE(out, in);
    for (size_t i = 0; i < in.size(); ++i) {
      // The bounds are dog_clip_pos 8 and dog_clip_neg 6 of the typical registers: an input of 100
      // may come out anywhere from 94 to 108.
      ASSERT_LE(out[i] - in[i], 8) << i;
      ASSERT_GE(out[i] - in[i], -6) << i;
    }
  }
}

TEST(Edgefilter, ZeroWidthKnotSegmentGivesLimitZero) {
  const int w = 16, h = 12;
  std::vector<uint16_t> in = noisy_luma(w, h, 8, 5);
  // Plants 28 black samples among brighter neighbours, so that smoothing tends to pull them
  // upwards.
  for (size_t i = 0; i < in.size(); i += 7) in[i] = 0;
  VxedgefilterRegs regs = typical_regs();
  for (int i = 0; i < 8; ++i) {
    // The same limit at every knot makes the curve flat, so in the first run luma 0 also gets 120.
    // Only the moved knot in the second run can bring its limit to 0.
    regs.noise_clip[i] = 120;
    regs.dog_alpha[i] = 0;
  }
  const std::vector<uint16_t> open = run_core(regs, in, in, w, h);
  regs.sharp_luma_point[0] = 0;  // knots 0, 0, 64, ...: luma 0 meets the empty segment first
  const std::vector<uint16_t> closed = run_core(regs, in, in, w, h);
  int movedBefore = 0;
  for (size_t i = 0; i < in.size(); i += 7) {
    EXPECT_EQ(closed[i], 0) << i;
    movedBefore += open[i] != 0;
  }
  EXPECT_GT(movedBefore, 0) << "a zero sample is corrected when its limit is not 0";
}

// The typical registers already hold edge_thed 1, so they serve as the reference for 0 and for a
// negative value.
TEST(Edgefilter, EdgeThresholdBelowOneActsAsOne) {
  const int w = 16, h = 12;
  const std::vector<uint16_t> in = noisy_luma(w, h, 8, 9);
  VxedgefilterRegs one = typical_regs();
  const std::vector<uint16_t> expected = run_core(one, in, in, w, h);
  for (int thed : {0, -5}) {
    SCOPED_TRACE(thed);
    VxedgefilterRegs r = one;
    r.edge_thed = thed;
    EXPECT_EQ(run_core(r, in, in, w, h), expected);
  }
}

// Replicated borders: the image filtered alone equals the middle of the same
// image extended by replication and filtered, for both activity measures.
TEST(Edgefilter, BorderSeesReplicatedSamples) {
  // Eight extra samples on each side keep the compared middle out of reach of the large picture's
  // own borders.
  const int w = 9, h = 7, pad = 8;
  const std::vector<uint16_t> in = noisy_luma(w, h, 8, 21);
  const int bw = w + 2 * pad, bh = h + 2 * pad;
  std::vector<uint16_t> big(static_cast<size_t>(bw) * bh);
  for (int r = 0; r < bh; ++r) {
    for (int c = 0; c < bw; ++c) {
      // Positions in the margin fall back to the nearest edge sample: row 20 of the large picture
      // maps to 12 and is clamped to 6, the last input row.
      big[r * bw + c] = in[std::clamp(r - pad, 0, h - 1) * w + std::clamp(c - pad, 0, w - 1)];
    }
  }
  for (int avg : {0, 1}) {
    SCOPED_TRACE(avg);
    VxedgefilterRegs regs = typical_regs();
    regs.avg_en = avg;
    // The typical kernel has zeros in its last three entries, which would leave part of the reach
    // at the border untested.
    for (int i = 0; i < 6; ++i) regs.activity_kernel[i] = 3 + i;  // the full 5x5 reach
    const std::vector<uint16_t> small = run_core(regs, in, in, w, h);
    const std::vector<uint16_t> large = run_core(regs, big, big, bw, bh);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        ASSERT_EQ(small[r * w + c], large[(r + pad) * bw + c + pad]) << r << "," << c;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Through the dispatcher

class EdgefilterDispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  // Puts fixed images in place as input and output and loads the typical registers into the
  // engine. A test changes single registers afterwards and then calls prepare to fill the input.
  void SetUp() override {
    register_nr_modules(sim.modules());
    IspEngine& e = sim.engine();
    savedIn_ = e.input;
    savedOut_ = e.output;
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.regs.vxedgefilter = typical_regs();
  }
  void TearDown() override {
    sim.engine().input = savedIn_;
    sim.engine().output = savedOut_;
  }
  // A 4:2:2 YUV frame: luma then interleaved chroma.
  void prepare(int w, int h, int bits, const std::vector<uint16_t>& luma) {
    IspImage& in = *sim.engine().input;
    in.common.width = w;
    in.common.height = h;
    in.common.bitDepth = bits;
    in.common.outBits = bits;
    in.common.outFormatWord = kYuv422SpWord;
    in.formatCode = bits > 8 ? 6 : 5;
    in.regs = &sim.engine().regs;
    std::memcpy(in.slotData[0], luma.data(), luma.size() * 2);
    // Chroma takes as many samples as luma in 4:2:2. The pattern runs from 300 to 799, above the
    // 8-bit range, so clipping or rescaling it would be noticed.
    for (size_t i = 0; i < luma.size(); ++i) in.slotData[0][luma.size() + i] = static_cast<uint16_t>(300 + i % 500);
  }
  IspImage* savedIn_ = nullptr;
  IspImage* savedOut_ = nullptr;
};

// With sharpen_enabled set, the filter takes its guide from whatever the output slot holds when
// the module starts; otherwise the input luma guides itself and the old output content has no
// effect.
TEST_F(EdgefilterDispatch, GuideIsTheOutputSlotOnEntryWhenSharpenIsEnabled) {
  const int w = 16, h = 10;
  const std::vector<uint16_t> luma = noisy_luma(w, h, 8, 31);
  const std::vector<uint16_t> guide = noisy_luma(w, h, 8, 32);
  for (int sharpen : {0, 1}) {
    SCOPED_TRACE(sharpen);
    sim.engine().regs.vxedgefilter.sharpen_enabled = sharpen;
    prepare(w, h, 8, luma);
    // Has to be repeated in each round before the dispatch, which overwrites the output slot with
    // its result.
    std::memcpy(sim.engine().output->slotData[0], guide.data(), guide.size() * 2);
    ASSERT_EQ(dispatch_module(sim, "VXEDGEFILTER", ""), 0);
    const IspImage& out = *sim.engine().output;
    VxedgefilterRegs regs = typical_regs();
    regs.sharpen_enabled = sharpen;
    const std::vector<uint16_t> expected = run_core(regs, luma, sharpen ? guide : luma, w, h);
    EXPECT_EQ(std::vector<uint16_t>(out.slotData[0], out.slotData[0] + w * h), expected);
    // Makes sure the two guides give different results; if they agreed, the comparison above could
    // not tell which one was used.
    EXPECT_NE(run_core(regs, luma, guide, w, h), run_core(regs, luma, luma, w, h)) << "guides must matter";
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(out.slotData[0][w * h + i], 300 + i % 500) << "chroma kept";
  }
}

// Luma drops to the 8-bit scale, (801 + 2) >> 2 = 200, while the header still reports 10 bits and
// the chroma samples pass through unscaled.
TEST_F(EdgefilterDispatch, TenBitHeaderAndChromaKept) {
  const int w = 8, h = 4;
  prepare(w, h, 10, std::vector<uint16_t>(w * h, 801));
  ASSERT_EQ(dispatch_module(sim, "VXEDGEFILTER", ""), 0);
  const IspImage& out = *sim.engine().output;
  EXPECT_EQ(out.common.bitDepth, 10);
  EXPECT_EQ(out.common.outBits, 10);
  EXPECT_EQ(out.formatCode, 6);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(out.slotData[0][i], 200);
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(out.slotData[0][w * h + i], 300 + i % 500);
}

// A frame whose 3 W H samples exceed one slot: both copies stop at the slot's end.
TEST_F(EdgefilterDispatch, LargeFrameCopiesAtMostOneSlot) {
  const int w = 3840, h = 1824;  // 3 W H = 21,012,480 > 20,971,520
  // Guards the premise of the test: if slots grew beyond 3 W H samples, nothing would be limited
  // and the checks below would prove nothing.
  ASSERT_GT(size_t{3} * w * h, kMinSlotSamples);
  prepare(w, h, 8, std::vector<uint16_t>(static_cast<size_t>(w) * h, 90));
  IspImage& out = *sim.engine().output;
  // Marks the start of the next slot, so that a copy running on from slot 0 into slot 1 is
  // detected.
  std::fill(out.slotData[1], out.slotData[1] + 4096, 0x5A5A);
  ASSERT_EQ(dispatch_module(sim, "VXEDGEFILTER", ""), 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(out.slotData[1][i], 0x5A5A) << i;
  EXPECT_EQ(out.slotData[0][0], 90);
  EXPECT_EQ(out.slotData[0][size_t{w} * h - 1], 90);
}

}  // namespace
