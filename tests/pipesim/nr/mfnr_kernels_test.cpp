// MFNR kernels: the fixed-point emulators, the resamplers and the convolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mfnr_fixture.h"

using namespace pipesim;
using mfnr_test::MfnrObject;

namespace {

FxOp record(int in0, int in1, int out, int kind) {
  // Builds a record apart from the object's own table, so a test can choose its formats by index
  // into mfnr_format_table(). The callers pass -1 as in1 because their operations take one
  // operand.
  FxOp op;
  fxop_init(op, mfnr_format_table(), in0, in1, -1, -1, out, kind, 1);
  return op;
}

// Each test gets a new object, set up before the body runs, so the records read through m_->ops
// are in place.
class MfnrKernels : public ::testing::Test {
 protected:
  void SetUp() override { m_.set_up(); }
  MfnrObject m_;
};

TEST_F(MfnrKernels, RoundingModesAtHalfAndNearHalfSteps) {
  const FxOp op = record(47, -1, 47, 0);  // 4.4: one step is 1/16
  const float lsb = 1.0f / 16;
  // Mode 0 rounds ties away from zero on both sides: -2.5 steps become -3 and 2.5 become 3.
  EXPECT_FLOAT_EQ(fx_quant(*m_, -2.5f * lsb, &op, 0), -3 * lsb);
  EXPECT_FLOAT_EQ(fx_quant(*m_, 2.5f * lsb, &op, 0), 3 * lsb);
  // Here ties go towards plus infinity, so -2.5 steps become -2. Only negative ties tell this
  // apart from mode 0.
  EXPECT_FLOAT_EQ(fx_round_half_up(*m_, -2.5f * lsb, &op), -2 * lsb);
  EXPECT_FLOAT_EQ(fx_round_half_up(*m_, 2.5f * lsb, &op), 3 * lsb);
  // Mode 1 rounds down: -2.4 steps become -3, where mode 0 takes the nearest, -2.
  EXPECT_FLOAT_EQ(fx_quant(*m_, -2.4f * lsb, &op, 1), -3 * lsb);
  EXPECT_FLOAT_EQ(fx_quant(*m_, -2.4f * lsb, &op, 0), -2 * lsb);
  int32_t raw = 0;
  EXPECT_FLOAT_EQ(fx_quant_keep(*m_, -2.5f * lsb, &op, &raw, 0), -3 * lsb);
  // The kept integer counts steps of 1/16, so -3 stands for -0.1875.
  EXPECT_EQ(raw, -3);
}

TEST_F(MfnrKernels, RequantisationRoundsTiesUpward) {
  const FxOp one = record(44, -1, 48, 0);  // 9 fraction bits in, 8 out: k = 1
  // -3/512 is -1.5 steps of 1/256 and the tie goes up to -1; 3/512 is 1.5 steps and goes up to 2.
  // Dropping a bit between formats thus follows another tie rule than rounding a float in mode 0.
  EXPECT_FLOAT_EQ(fx_quant(*m_, -3.0f / 512, &one, 0), -1.0f / 256);
  EXPECT_FLOAT_EQ(fx_quant(*m_, 3.0f / 512, &one, 0), 2.0f / 256);
  const FxOp none = record(48, -1, 48, 0);  // k = 0: unchanged
  EXPECT_FLOAT_EQ(fx_quant(*m_, -3.0f / 256, &none, 0), -3.0f / 256);
}

TEST_F(MfnrKernels, ShiftKeepsTheFraction) {
  const FxOp op = record(47, -1, 47, 2);
  // 1.0625 is 17 steps of 1/16, and half of it is 8.5 steps. The result keeps that half step, so a
  // caller who needs a value on the grid must round it afterwards.
  EXPECT_FLOAT_EQ(fx_shift(*m_, 1.0625f, 1, &op), 0.53125f);
  EXPECT_FLOAT_EQ(fx_shift(*m_, 1.0625f, 1, nullptr), 0.53125f);
  // A negative shift multiplies: -1 doubles the value.
  EXPECT_FLOAT_EQ(fx_shift(*m_, 1.5f, -1, nullptr), 3.0f);
}

TEST_F(MfnrKernels, DivisionByZeroAndPastTheMaximum) {
  const FxOp& op = m_->ops[476];  // 9.8 / 10.8 -> 1.8
  // The largest 1.8 value, nine set bits over 256, about 1.996. A zero divisor and a quotient that
  // is too large both end here instead of at infinity.
  const float top = 511.0f / 256;
  EXPECT_FLOAT_EQ(fx_div(*m_, 1.0f, 0.0f, &op), top);
  EXPECT_FLOAT_EQ(fx_div(*m_, 100.0f, 1.0f, &op), top);
  EXPECT_FLOAT_EQ(fx_div(*m_, 1.0f, 2.0f, &op), 0.5f);
  // 256 / 3 is 85.33 steps, and the fraction is dropped.
  EXPECT_FLOAT_EQ(fx_div(*m_, 1.0f, 3.0f, &op), 85.0f / 256);  // truncated
}

TEST_F(MfnrKernels, SquareRootOfZeroOneAndFour) {
  const FxOp& op = m_->ops[mfnr_op::kSqrtY];  // 9.8 in
  EXPECT_EQ(fx_sqrt(*m_, 0.0f, &op), 0.0f);
  EXPECT_EQ(fx_sqrt(*m_, 1.0f, &op), 1.0f);
  EXPECT_EQ(fx_sqrt(*m_, 4.0f, &op), 2.0f);
  // Exact squares must come out exactly; other roots are only approximated, hence the tolerance.
  EXPECT_NEAR(fx_sqrt(*m_, 2.0f, &op), std::sqrt(2.0f), 0.01f);
}

TEST_F(MfnrKernels, ExponentialTableAndItsFallback) {
  const FxOp& op = m_->ops[mfnr_op::kExp];
  const float values[3] = {1.0f, 0.5f, 0.25f};
  const uint32_t knots[3] = {0, 256, 512};  // t = 0, 1, 2 at 8 fraction bits
  // Halfway between the knots at 0 and 256 the result is interpolated: 1.0 + 0.5 * (0.5 - 1.0) =
  // 0.75.
  EXPECT_FLOAT_EQ(fx_exp_lut(*m_, 0.5f, &op, 1, values, knots, 3), 0.75f);
  EXPECT_FLOAT_EQ(fx_exp_lut(*m_, 1.0f, &op, 1, values, knots, 3), 0.5f);  // on a knot: the segment below
  EXPECT_FLOAT_EQ(fx_exp_lut(*m_, 6.0f, &op, 1, values, knots, 3), 0.25f);  // past the last knot: its value
  // With no knots the table is ignored and the power is computed directly, with the exponent
  // negated while the flag is 1. The next call has flag 0 and no values, and keeps the exponent
  // positive.
  EXPECT_FLOAT_EQ(fx_exp_lut(*m_, 1.0f, &op, 1, values, knots, 0), std::pow(m_->exp_base, -1.0f));
  EXPECT_FLOAT_EQ(fx_exp_lut(*m_, 1.0f, &op, 0, nullptr, knots, 3), std::pow(m_->exp_base, 1.0f));
}

TEST_F(MfnrKernels, ConversionsSaturateAndNanGivesZero) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so the functions
  // must settle these cases before the cast.
  EXPECT_EQ(fx_to_int(nan, 64, 0), 0);
  EXPECT_EQ(fx_to_int(inf, 64, 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(fx_to_int(-inf, 64, 1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(fx_to_int(1e12f, 64, 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(fx_to_int64(inf, 64, 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(fx_to_int64(nan, 64, 1), 0);
  // With a scale of 1 the rounding shows directly: mode 0 takes -2.5 to -3, and mode 1 rounds
  // down, -2.4 to -3 and 2.4 to 2.
  EXPECT_EQ(fx_to_int(-2.5f, 1, 0), -3);
  EXPECT_EQ(fx_to_int(-2.4f, 1, 1), -3);
  EXPECT_EQ(fx_to_int64(2.4f, 1, 1), 2);
}

TEST_F(MfnrKernels, FloatEncodeOfZeroAndOfValuesBelowTheFormat) {
  int16_t shift = 0;
  // Format 15: 8.10 with an 8-bit mantissa.
  EXPECT_EQ(fx_float_encode(*m_, 0.0f, 15, &shift), 0);
  // Zero takes the smallest exponent, 1 - 10 = -9, which makes the shift 17.
  EXPECT_EQ(shift, 8 - (1 - 10));
  EXPECT_EQ(fx_float_encode(*m_, 1e-6f, 15, &shift), 0);  // no set bit in range: zero
  const int64_t mant = fx_float_encode(*m_, 3.0f, 15, &shift);
  // The 8-bit mantissa is normalised so that its top bit is set, and the value is mantissa /
  // 2^shift: 192 / 2^6 = 3.
  EXPECT_EQ(mant, 192);  // 3 = 192 x 2^-6, e = 2
  EXPECT_EQ(shift, 8 - 2);
  EXPECT_EQ(fx_float_encode_d(*m_, 3.0, 15, &shift), 192);
  // A plain format has no exponent to report: 2.5 * 64 = 160, and the shift stays 0.
  EXPECT_EQ(fx_float_encode(*m_, 2.5f, 4, &shift), 160);  // plain 3.6
  EXPECT_EQ(shift, 0);
}

TEST_F(MfnrKernels, FloatingDivisionFollowsTheQuotient) {
  const FxOp& op = m_->ops[mfnr_op::kRatioDiv];
  for (float a : {1.0f, 3.0f, 10.0f, 0.5f}) {
    for (double b : {1.0, 2.0, 4.0, 8.0}) {
      SCOPED_TRACE(std::to_string(a) + " / " + std::to_string(b));
      const float got = fx_fdiv_fd(*m_, a, b, &op);
      // The quotient is capped at the record's maximum. The tolerance is 5 percent plus 0.02,
      // because the operands are rounded to short mantissas; for 0.5 / 8 the fixed part dominates,
      // about 0.003 against 0.02.
      EXPECT_NEAR(got, std::min(static_cast<double>(a) / b, static_cast<double>(op.out_max)), a / b * 0.05 + 0.02);
    }
  }
  EXPECT_EQ(fx_fdiv(*m_, 0.0f, 2.0f, &op), 0.0f);
}

TEST_F(MfnrKernels, DownscaleAutomaticFactorsAndEdgeRepeat) {
  std::vector<float> src(12 * 2);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 12);
  std::vector<float> dst(4 * 2);
  // 12 -> 4 columns: ceil 3, floor(log2 3) = 1, so blocks of 2 columns; 2 -> 2 rows: 1.
  mfnr_downscale(*m_, src.data(), dst.data(), 12, 2, 4, 2, -1, -1, nullptr);
  EXPECT_FLOAT_EQ(dst[0], 0.5f);
  EXPECT_FLOAT_EQ(dst[1], 2.5f);
  // Columns hold their own index, so block 3 averages 6 and 7. Four blocks of two read columns 0
  // to 7; the rest do not count.
  EXPECT_FLOAT_EQ(dst[3], 6.5f);

  std::vector<float> p(49);
  for (int i = 0; i < 49; ++i) p[static_cast<size_t>(i)] = static_cast<float>(i);
  std::vector<float> q(16);
  mfnr_downscale(*m_, p.data(), q.data(), 7, 7, 4, 4, 1, 1, nullptr);
  EXPECT_FLOAT_EQ(q[0], (0 + 1 + 7 + 8) / 4.0f);
  EXPECT_FLOAT_EQ(q[3], (6 + 6 + 13 + 13) / 4.0f);   // last column repeats
  EXPECT_FLOAT_EQ(q[15], 48.0f);                     // last row and column
  mfnr_downscale(*m_, p.data(), q.data(), 7, 7, 4, 4, 0, 0, nullptr);
  // With shift 0 the sample at row 1, column 1 is taken as it is: 1 * 7 + 1 = 8.
  EXPECT_FLOAT_EQ(q[5], 8.0f);  // nearest copy
  // With records the result is rounded to the shift record's fraction bits.
  mfnr_downscale(*m_, p.data(), q.data(), 7, 7, 4, 4, 1, 1, &m_->ops[mfnr_op::gain_down(0)]);
  EXPECT_FLOAT_EQ(q[0], 4.0f);
}

TEST_F(MfnrKernels, UpscaleOfTwoByTwo) {
  const float s[4] = {10, 20, 30, 50};
  const FxOp* choices[2] = {nullptr, &m_->ops[mfnr_op::pyr_up(0)]};
  for (const FxOp* ops : choices) {
    SCOPED_TRACE(ops ? "records" : "float");
    float d[16];
    mfnr_upscale(*m_, s, d, 2, 2, 4, 4, 1, 1, ops, 0);
    EXPECT_FLOAT_EQ(d[0], 10);
    EXPECT_FLOAT_EQ(d[3], 20);
    EXPECT_FLOAT_EQ(d[12], 30);
    EXPECT_FLOAT_EQ(d[15], 50);
    // The inner samples weigh the four neighbours 9, 3, 3 and 1, nearest first: 290 / 16 = 18.125.
    // The border bands blend only two samples, 3 to 1, and the corners copy their source.
    EXPECT_FLOAT_EQ(d[5], (9 * 10 + 3 * 20 + 3 * 30 + 50) / 16.0f);
    EXPECT_FLOAT_EQ(d[1], (3 * 10 + 1 * 20) / 4.0f);  // top band
    EXPECT_FLOAT_EQ(d[4], (3 * 10 + 1 * 30) / 4.0f);  // left band
  }
}

TEST_F(MfnrKernels, UpscaleIntoANarrowerPlaneWarnsAndStillWrites) {
  // A constant source makes the expected output 7 whatever the weights, so the check shows only
  // that all 24 samples are written after the warning.
  std::vector<float> s(16, 7.0f), d(3 * 8, 0.0f);
  pipesim_test::ConsoleCapture out;
  mfnr_upscale(*m_, s.data(), d.data(), 4, 4, 3, 8, 1, 1, nullptr, 0);
  EXPECT_EQ(out.text(), "buf size can't be less than src size\n");
  for (float v : d) EXPECT_FLOAT_EQ(v, 7.0f);
}

TEST_F(MfnrKernels, ConvolutionOfAConstantPlane) {
  std::vector<float> src(9 * 7, 42.0f), dst(src.size());
  // The 25 weights add up to 5.5, not 1, so 42 comes back only if the result is divided by the sum
  // of the weights used.
  const float lopsided[25] = {0.3f, 0.1f, 0.0f, 0.2f, 0.9f, 0.1f, 0.5f, 0.2f, 0.1f, 0.0f, 0.0f, 0.2f, 0.7f,
                              0.1f, 0.0f, 0.2f, 0.1f, 0.0f, 0.3f, 0.1f, 0.9f, 0.0f, 0.1f, 0.1f, 0.3f};
  for (int radius : {1, 2}) {
    mfnr_conv2(*m_, src.data(), dst.data(), lopsided, radius, 9, 7, nullptr, 0);
    for (float v : dst) EXPECT_NEAR(v, 42.0f, 1e-3f) << radius;
  }
}

TEST_F(MfnrKernels, ConvolutionWithABoxAverages) {
  std::vector<float> src(5 * 5, 0.0f), dst(src.size());
  // The single 9 sits in the centre of the 5 by 5 plane. Each 3 by 3 window holding it averages to
  // 9 / 9 = 1, as at index 6, while the window around the corner misses it.
  src[12] = 9.0f;
  mfnr_conv2(*m_, src.data(), dst.data(), m_->box2d[1], 1, 5, 5, nullptr, 1);
  EXPECT_NEAR(dst[12], 1.0f, 1e-6f);
  EXPECT_NEAR(dst[6], 1.0f, 1e-6f);
  EXPECT_NEAR(dst[0], 0.0f, 1e-6f);
}

TEST(MfnrKernelErrors, ConvolutionTypeErrorStopsTheRun) {
  MfnrObject m;
  m.set_up();
  float a[4] = {}, b[4] = {};
  pipesim_test::ConsoleCapture out;
  // 0 and 1 are the types used elsewhere; 2 is rejected with a message and the module's exit
  // status, which stop_status_of returns so that the test can go on.
  EXPECT_EQ(pipesim_test::stop_status_of([&] { mfnr_conv2(*m, a, b, m->box2d[1], 1, 2, 2, nullptr, 2); }),
            kExitModuleFailed);
  EXPECT_EQ(out.text(), "conv2 type error \n");
}

}  // namespace
