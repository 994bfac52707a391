// MFNR row kernels against the sample kernels: every record of a set-up
// object, over values at and between quantisation steps, at the saturation
// limits, far outside them and non-finite, bit for bit. Rows of odd length
// reach the vector loops' remainders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mfnr_fixture.h"
#include "pipesim/nr/mfnr/mfnr_rows.h"

using namespace pipesim;
using mfnr_test::MfnrObject;

namespace {

// Records whose operands and results are 32-bit take every value; the others
// stay where their 64-bit arithmetic does not overflow.
bool narrow(const FxOp& op) { return !op.wide && !op.wide_ext; }

std::vector<float> values_for(const FxOp& op, int operand, unsigned seed) {
  const double scale = op.in_scale[operand] > 0 ? op.in_scale[operand] : 1.0;
  std::vector<float> v;
  for (int k = -6; k <= 6; ++k) {
    for (double f : {0.0, 0.4, 0.5, 0.6}) v.push_back(static_cast<float>((k + f) / scale));
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 40; ++i) v.push_back(static_cast<float>(unit(rng) * 4096.0 / scale));
  if (narrow(op)) {
    const double limit = static_cast<double>(op.sat_limit);
    for (double d : {-1.0, 0.0, 0.5, 1.0}) {
      v.push_back(static_cast<float>((limit + d) / scale));
      v.push_back(static_cast<float>(-(limit + d) / scale));
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (double big : {2147483647.0, 2147483648.0, 4294967296.0, 1e12}) {
      v.push_back(static_cast<float>(big / scale));
      v.push_back(static_cast<float>(-big / scale));
    }
    for (float x : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 1e-40f, -0.0f}) v.push_back(x);
    // The float neighbours of the halves, where a rounding of y + 0.5 in
    // single precision would step up, and of the largest 32-bit values.
    for (int k = -3; k <= 3; ++k) {
      const float h = static_cast<float>((k + 0.5) / scale);
      v.push_back(std::nextafter(h, 0.0f));
      v.push_back(std::nextafter(h, k < 0 ? -inf : inf));
    }
    for (double big : {2147483520.0, 2147483648.0, -2147483648.0, -2147483904.0}) {
      const float f = static_cast<float>(big / scale);
      v.push_back(std::nextafter(f, 0.0f));
      v.push_back(std::nextafter(f, big > 0 ? inf : -inf));
    }
  } else if (!op.wide) {
    // 32-bit operands of a 64-bit product: past the range where it is exact in double.
    for (double big : {16777215.0, 16777216.0, 67108864.0, 1073741824.0}) {
      v.push_back(static_cast<float>(big / scale));
      v.push_back(static_cast<float>(-big / scale));
    }
  }
  v.resize(v.size() | 1);  // odd length
  return v;
}

// Bit-for-bit equality, NaN included.
::testing::AssertionResult same_bits(const std::vector<float>& want, const std::vector<float>& got, int id,
                                     const char* kernel) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::memcmp(&want[i], &got[i], sizeof(float)) != 0) {
      return ::testing::AssertionFailure() << kernel << " record " << id << " sample " << i << ": " << want[i]
                                           << " != " << got[i];
    }
  }
  return ::testing::AssertionSuccess();
}

void compare_record(vxisp_mfnr& m, const FxOp* op, int id) {
  {
    const std::vector<float> a = values_for(*op, 0, 7u + id), b0 = values_for(*op, 1, 11u + id);
    const std::vector<float> c0 = values_for(*op, 2, 13u + id), d0 = values_for(*op, 3, 17u + id);
    const int n = static_cast<int>(a.size());
    // The other operands run over their values in another order.
    std::vector<float> b(a.size()), c(a.size()), d(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      b[i] = b0[(i * 7 + 3) % b0.size()];
      c[i] = c0[(i * 5 + 1) % c0.size()];
      d[i] = d0[(i * 3 + 2) % d0.size()];
    }
    std::vector<float> want(a.size()), got(a.size());
    auto check1 = [&](const char* name, float (*sample)(const vxisp_mfnr&, float, const FxOp*),
                      void (*row)(const vxisp_mfnr&, const FxOp*, const float*, float*, int)) {
      for (int i = 0; i < n; ++i) want[i] = sample(m, a[i], op);
      row(m, op, a.data(), got.data(), n);
      EXPECT_TRUE(same_bits(want, got, id, name));
    };
    auto check2 = [&](const char* name, float (*sample)(const vxisp_mfnr&, float, float, const FxOp*),
                      void (*row)(const vxisp_mfnr&, const FxOp*, const float*, const float*, float*, int)) {
      for (int i = 0; i < n; ++i) want[i] = sample(m, a[i], b[i], op);
      row(m, op, a.data(), b.data(), got.data(), n);
      EXPECT_TRUE(same_bits(want, got, id, name));
    };
    check1("quant", [](const vxisp_mfnr& mm, float x, const FxOp* o) { return fx_quant(mm, x, o, 0); }, fx_row_quant);
    check1("saturate", fx_saturate, fx_row_saturate);
    check1("round_half_up", fx_round_half_up, fx_row_round_half_up);
    check2("add", fx_add, fx_row_add);
    check2("sub", fx_sub, fx_row_sub);
    check2("max", fx_max, fx_row_max);
    check2("min", fx_min, fx_row_min);
    check2(
        "mul",
        [](const vxisp_mfnr& mm, float x, float y, const FxOp* o) { return static_cast<float>(fx_mul(mm, x, y, o)); },
        fx_row_mul);
    // The division, where its shifts stay inside 64 bits.
    const int shift = op->in_frac[1] + op->out_frac - op->in_frac[0];
    if (op->out_int + op->out_frac >= 0 && op->out_int + op->out_frac < 63 && shift > -64 && shift < 32) {
      check2("div", fx_div, fx_row_div);
    }
    for (int i = 0; i < n; ++i) want[i] = fx_mul_add(m, a[i], b[i], c[i], d[i], op);
    fx_row_mul_add(m, op, a.data(), b.data(), c.data(), d.data(), got.data(), n);
    EXPECT_TRUE(same_bits(want, got, id, "mul_add"));
  }
}

void compare_all_records(vxisp_mfnr& m) {
  for (int id = 0; id < kMfnrOpCount; ++id) compare_record(m, &m.ops[id], id);
}

TEST(MfnrRows, EveryRecordMatchesTheSampleKernels) {
  MfnrObject m;
  m.set_up();
  compare_all_records(*m);
}

// The records' scales and result steps are powers of two, which the single-
// precision lanes need: the same records with other scales, and with result
// steps at and past the bounds of those lanes, take the double lanes and
// must agree as well.
TEST(MfnrRows, OtherScalesAndStepsMatchTheSampleKernels) {
  MfnrObject m;
  m.set_up();
  for (int id = 0; id < kMfnrOpCount; ++id) {
    const FxOp& base = m->ops[id];
    FxOp op = base;
    for (int i = 0; i < 4; ++i) {
      if (op.in_scale[i] > 0 && op.in_scale[i] <= (1 << 28)) {
        op.in_scale[i] *= 3;
        op.in_scale64[i] *= 3;
      }
    }
    compare_record(*m, &op, id);
    for (double inv : {base.res_inv * 0.75, std::ldexp(1.0, -121), std::ldexp(1.0, -120), std::ldexp(1.0, 96),
                       std::ldexp(1.0, 118), std::ldexp(1.0, 119)}) {
      op = base;
      op.res_inv = inv;
      compare_record(*m, &op, id);
    }
  }
}

TEST(MfnrRows, FloatingPointFormMatchesTheSampleKernels) {
  MfnrObject m;
  m.set_up();
  m->fixed_point_mode = 0;
  compare_all_records(*m);
}

// fx_sqrt over a record's operands where the sample kernel is defined: no bit
// above the record's range, or none inside it.
void compare_sqrt(vxisp_mfnr& m, const FxOp* op) {
  const int from = op->in_int[0] + op->in_frac[0] - 1;
  const double scale = op->in_scale[0];
  std::vector<float> x;
  for (int k = 0; k <= 31; ++k) {
    for (double d : {-1.0, 0.0, 1.0}) x.push_back(static_cast<float>((std::ldexp(1.0, k) + d) / scale));
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(-0.1, 1.0);
  for (int i = 0; i < 300; ++i) x.push_back(static_cast<float>(unit(rng) * std::ldexp(1.0, from + 1) / scale));
  for (float v : {0.0f, -0.0f, -1.0f, 1e-40f}) x.push_back(v);
  std::vector<float> keep;
  const uint64_t range = (uint64_t{2} << from) - 1;
  for (float v : x) {
    const int64_t d = fx_to_int(v, op->in_scale[0], 0);
    if (d <= 0 || (static_cast<uint64_t>(d) & ~range) == 0 || (static_cast<uint64_t>(d) & range) == 0) keep.push_back(v);
  }
  keep.resize(keep.size() | 1);
  std::vector<float> want(keep.size()), got(keep.size());
  for (size_t i = 0; i < keep.size(); ++i) want[i] = fx_sqrt(m, keep[i], op);
  fx_row_sqrt(m, op, keep.data(), got.data(), static_cast<int>(keep.size()));
  EXPECT_TRUE(same_bits(want, got, from, "sqrt"));
}

// The two square-root records, and the same record with other ranges and
// fraction bits (odd and even), up to a 31-bit range.
TEST(MfnrRows, SqrtMatchesTheSampleKernel) {
  MfnrObject m;
  m.set_up();
  for (int id : {mfnr_op::kSqrtY, mfnr_op::kSqrtUv}) compare_sqrt(*m, &m->ops[id]);
  FxOp op = m->ops[mfnr_op::kSqrtY];
  for (int frac : {0, 3, 8, 11}) {
    for (int bits : {1, 9, 17, 24, 31}) {
      op.in_frac[0] = frac;
      op.in_int[0] = bits - frac;
      op.in_scale[0] = 1 << frac;
      compare_sqrt(*m, &op);
    }
  }
  // Fraction counts whose result scale leaves float's range (the row form's
  // double lanes), with a unit operand scale.
  for (int frac : {-180, -110, 220}) {
    for (int bits : {9, 24}) {
      op.in_frac[0] = frac;
      op.in_int[0] = bits - frac;
      op.in_scale[0] = 1;
      compare_sqrt(*m, &op);
    }
  }
  m->fixed_point_mode = 0;
  compare_sqrt(*m, &m->ops[mfnr_op::kSqrtY]);
}

// The ratio division, by float and by double divisors: zero, signs, values
// at and past the formats' ranges, non-finite.
TEST(MfnrRows, FloatDivisionMatchesTheSampleKernel) {
  MfnrObject m;
  m.set_up();
  const FxOp* op = &m->ops[mfnr_op::kRatioDiv];
  std::vector<float> a, b;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> special = {0.0f, -0.0f, 1.0f, -1.0f, 255.0f, 256.0f, 1e-3f, 1e-9f, 1e-40f, 4096.0f,
                                      1e6f, 1e12f, -1e12f, inf, -inf, nan};
  for (float x : special) {
    for (float y : special) {
      a.push_back(x);
      b.push_back(y);
    }
  }
  for (int i = 0; i < 500; ++i) {
    a.push_back(static_cast<float>(std::ldexp(unit(rng), static_cast<int>(rng() % 24) - 4)));
    b.push_back(static_cast<float>(std::ldexp(unit(rng), static_cast<int>(rng() % 24) - 12)));
  }
  a.resize(a.size() | 1);
  b.resize(a.size(), 1.0f);
  const int n = static_cast<int>(a.size());
  std::vector<double> bd(b.begin(), b.end());
  for (size_t i = 0; i < bd.size(); i += 3) bd[i] *= 1.0 + 1e-12;  // not a float
  std::vector<float> want(a.size()), got(a.size());
  for (int mode : {1, 0}) {
    m->fixed_point_mode = mode;
    for (int i = 0; i < n; ++i) want[i] = fx_fdiv(*m, a[i], b[i], op);
    fx_row_fdiv(*m, op, a.data(), b.data(), got.data(), n);
    EXPECT_TRUE(same_bits(want, got, mode, "fdiv"));
    for (int i = 0; i < n; ++i) want[i] = fx_fdiv_fd(*m, a[i], bd[i], op);
    fx_row_fdiv_fd(*m, op, a.data(), bd.data(), got.data(), n);
    EXPECT_TRUE(same_bits(want, got, mode, "fdiv_fd"));
  }
}

// Values where a format's encoding changes: the bottom of its range (below
// it the encoding is zero), the top (past it the row form hands the sample to
// the sample kernel), mantissas that round up to the next power of two or
// sit on a half, each with its float neighbours and both signs.
std::vector<float> fdiv_values(const FxFormat& f) {
  std::vector<float> v = {0.0f, -0.0f, 1e-40f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  const float inf = std::numeric_limits<float>::infinity();
  const int mbits = f.M > 0 && f.M < 22 ? f.M : 8;
  for (double x : {std::ldexp(1.0, -f.F), std::ldexp(1.0, f.I + 1), std::ldexp(1.0, f.I), 2.0 - std::ldexp(1.0, -mbits),
                   1.0 + std::ldexp(1.0, -mbits), 1.0 + std::ldexp(3.0, -mbits - 1), 1.0, 3.0, 1000.0}) {
    for (double sign : {1.0, -1.0}) {
      const float y = static_cast<float>(sign * x);
      v.push_back(y);
      v.push_back(std::nextafter(y, 0.0f));
      v.push_back(std::nextafter(y, sign > 0 ? inf : -inf));
    }
  }
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> unit(-0.2, 1.0);
  for (int i = 0; i < 40; ++i) {
    v.push_back(static_cast<float>(std::ldexp(unit(rng), static_cast<int>(rng() % (f.I + f.F + 4)) - f.F)));
  }
  return v;
}

// The division with other operand formats, widths and output fractions: the
// lane form's bounds (mantissas wide enough that the single-precision
// quotient stops being exact, shifts either way) and both rounding branches.
TEST(MfnrRows, FloatDivisionOfOtherFormatsMatchesTheSampleKernel) {
  MfnrObject m;
  m.set_up();
  const FxFormat* table = mfnr_format_table();
  const FxOp base = m->ops[mfnr_op::kRatioDiv];
  std::vector<int> formats = {base.in_format[0], base.in_format[1]};
  for (int f = 0; f < 217; f += 19) {
    if (table[f].I + table[f].F >= 0 && table[f].I + table[f].F < 40) formats.push_back(f);
  }
  int compared = 0;
  for (int f0 : formats) {
    for (int f1 : formats) {
      std::vector<float> a = fdiv_values(table[f0]), b0 = fdiv_values(table[f1]);
      // Each dividend against four divisors, in turn.
      std::vector<float> aa, b;
      for (size_t i = 0; i < a.size(); ++i) {
        for (size_t k : {i, i * 7 + 3, i * 13 + 5, i * 29 + 11}) {
          aa.push_back(a[i]);
          b.push_back(b0[k % b0.size()]);
        }
      }
      aa.resize(aa.size() | 1, 1.0f);
      b.resize(aa.size(), 1.0f);
      const int n = static_cast<int>(aa.size());
      std::vector<double> bd(b.begin(), b.end());
      std::vector<float> want(aa.size()), got(aa.size());
      for (int w : {3, 8, 12, 16}) {
        for (int outFrac : {-2, 0, 6, 14}) {
          for (int outWidth : {2, 6, 12}) {
            FxOp op = base;
            op.in_format[0] = f0;
            op.in_format[1] = f1;
            op.in_int[0] = table[f0].I;
            op.in_int[1] = table[f1].I + (w & 1);
            op.in_mant[0] = w;
            op.in_mant[1] = w == 16 ? 8 : w;
            op.out_frac = outFrac;
            op.out_width = outWidth;
            for (int i = 0; i < n; ++i) want[i] = fx_fdiv(*m, aa[i], b[i], &op);
            fx_row_fdiv(*m, &op, aa.data(), b.data(), got.data(), n);
            EXPECT_TRUE(same_bits(want, got, f0 * 1000 + f1, "fdiv"));
            for (int i = 0; i < n; ++i) want[i] = fx_fdiv_fd(*m, aa[i], bd[i], &op);
            fx_row_fdiv_fd(*m, &op, aa.data(), bd.data(), got.data(), n);
            EXPECT_TRUE(same_bits(want, got, f0 * 1000 + f1, "fdiv_fd"));
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// Mantissas shifted far: up to the bound where the single-precision quotient
// of the lane form is exact, and past it, where it would round up to the next
// integer for some pairs (145 << 17 by 129, for one).
TEST(MfnrRows, FloatDivisionWithLargeShiftsMatchesTheSampleKernel) {
  MfnrObject m;
  m.set_up();
  const FxFormat* table = mfnr_format_table();
  FxOp op = m->ops[mfnr_op::kRatioDiv];
  const int m0bits = table[op.in_format[0]].M, m1bits = table[op.in_format[1]].M;
  std::vector<float> a, b;
  // Operands in [1, 2] encode to their mantissa: x = mant 2^(1 - M).
  for (int m0 = 1 << (m0bits - 1); m0 <= (1 << m0bits); ++m0) {
    for (int m1 = 1 << (m1bits - 1); m1 <= (1 << m1bits); ++m1) {
      a.push_back(static_cast<float>(std::ldexp(m0, 1 - m0bits)));
      b.push_back(static_cast<float>(std::ldexp(m1, 1 - m1bits)));
    }
  }
  for (float x : {-1.5f, -3.0f, 0.0f}) {
    a.push_back(x);
    b.push_back(1.25f);
    a.push_back(1.25f);
    b.push_back(x);
  }
  a.resize(a.size() | 1, 1.0f);
  b.resize(a.size(), 1.0f);
  const int n = static_cast<int>(a.size());
  std::vector<double> bd(b.begin(), b.end());
  std::vector<float> want(a.size()), got(a.size());
  op.in_mant[0] = op.in_mant[1] = m0bits + 1;
  const int int0 = op.in_int[0];
  for (int shift = 10; shift <= 22; ++shift) {
    // The record's scaling (quotients rounded to its fraction bits) and one
    // that keeps every bit of the quotient (c = -10 with 20 fraction bits).
    for (bool exact : {false, true}) {
      op.out_width = shift + op.div_mode;
      op.in_int[0] = exact ? int0 + shift - 10 : int0;
      op.out_frac = exact ? 20 : m->ops[mfnr_op::kRatioDiv].out_frac;
      for (int i = 0; i < n; ++i) want[i] = fx_fdiv(*m, a[i], b[i], &op);
      fx_row_fdiv(*m, &op, a.data(), b.data(), got.data(), n);
      EXPECT_TRUE(same_bits(want, got, shift, "fdiv"));
      for (int i = 0; i < n; ++i) want[i] = fx_fdiv_fd(*m, a[i], bd[i], &op);
      fx_row_fdiv_fd(*m, &op, a.data(), bd.data(), got.data(), n);
      EXPECT_TRUE(same_bits(want, got, shift, "fdiv_fd"));
    }
  }
}

// The exponential table: ascending knots with zero-width segments, operands
// on, between, below and above the knots, negative and non-finite; knots out
// of order and records without the lane form's scale take the sample kernel.
TEST(MfnrRows, ExpTableMatchesTheSampleKernel) {
  MfnrObject m;
  m.set_up();
  const FxOp& base = m->ops[mfnr_op::kExp];
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const uint32_t knots[kMfnrExpKnots] = {40, 40, 100, 160, 161, 300, 300, 300, 500, 800, 1200, 1700, 2300, 3000,
                                         3800, 4700, 5700};
  for (int k = 0; k < kMfnrExpKnots; ++k) {
    m->exp_knots[k] = knots[k];
    m->exp_values[k] = std::exp(-static_cast<float>(k) / 4.0f) * (k % 3 == 1 ? 0.75f : 1.0f);
  }
  const double scale = base.in_scale[0];
  std::vector<float> x;
  for (uint32_t k : knots) {
    for (double d : {-1.0, -0.5, 0.0, 0.49, 0.5, 1.0}) x.push_back(static_cast<float>((k + d) / scale));
  }
  for (int i = 0; i < 300; ++i) x.push_back(unit(rng) * 6000.0f / static_cast<float>(scale));
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {0.0f, -0.0f, -1.0f, -100.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) x.push_back(v);
  x.resize(x.size() | 1);
  const int n = static_cast<int>(x.size());
  std::vector<float> want(x.size()), got(x.size());
  auto compare = [&](const FxOp* op, int what) {
    for (int i = 0; i < n; ++i) want[i] = fx_exp_lut(*m, x[i], op, 1, m->exp_values, m->exp_knots, kMfnrExpKnots);
    fx_row_exp(*m, op, x.data(), got.data(), n);
    EXPECT_TRUE(same_bits(want, got, what, "exp"));
  };
  compare(&base, 0);
  FxOp op = base;
  op.in_scale[0] = 3 * base.in_scale[0];
  op.in_scale64[0] = 3 * base.in_scale64[0];
  compare(&op, 1);
  op = base;
  op.wide = 1;
  compare(&op, 2);
  std::swap(m->exp_knots[3], m->exp_knots[4]);
  m->exp_knots[4] = 90;  // out of order
  compare(&base, 3);
  m->fixed_point_mode = 0;
  compare(&base, 4);
}

// Halves either side of zero, the smallest and the largest steps, and past
// 2^51 where the row form hands the sample to the sample form.
TEST(MfnrRows, RoundToBitsMatchesTheSampleForm) {
  std::vector<float> x;
  for (int k = -40; k <= 40; ++k) {
    for (float f : {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.875f}) x.push_back((k + f) / 64.0f);
  }
  for (float v : {-0.0f, 1e-40f, -1e-40f, 1e-30f, 3.0e5f, -3.0e5f}) x.push_back(v);
  for (float big : {0x1p48f, 0x1p49f, 0x1.fffffep48f, 0x1p50f, 0x1p53f, 0x1p56f, 0x1p25f, 0x1p29f, 0x1.fffffep28f,
                    0x1p30f, 0x1.fffffep24f}) {
    x.push_back(big);
    x.push_back(-big);
    x.push_back(big + 0x1p20f);
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-300.0f, 300.0f);
  for (int i = 0; i < 200; ++i) x.push_back(unit(rng));
  x.resize(x.size() | 1);
  std::vector<float> want(x.size()), got(x.size());
  // Near 2^31 after the scaling, where the row form hands over.
  for (float f : {0x1p25f, 0x1p29f}) {
    x.push_back(std::nextafter(f, 0.0f));
    x.push_back(-std::nextafter(f, 0.0f));
    x.push_back(-f);
  }
  x.resize(x.size() | 1);
  want.resize(x.size());
  got.resize(x.size());
  for (int bits : {0, 2, 6}) {
    for (size_t i = 0; i < x.size(); ++i) want[i] = mfnr_round_to_bits(x[i], bits);
    mfnr_row_round_to_bits(x.data(), bits, got.data(), static_cast<int>(x.size()));
    EXPECT_TRUE(same_bits(want, got, bits, "round_to_bits"));
  }
  // Negative values that round to zero give +0, as the integer does.
  float r = 1.0f;
  const float small = -0.1f;
  mfnr_row_round_to_bits(&small, 2, &r, 1);
  EXPECT_FALSE(std::signbit(r));
}

// With no fraction bits the row form is the output's rounding of a value to
// a whole sample (half away from zero through a 64-bit integer), the form
// the frame's output takes in rows.
TEST(MfnrRows, RoundToZeroBitsIsTheWholeSampleRounding) {
  std::vector<float> x;
  for (int k = -600; k <= 600; ++k) {
    for (float f : {0.0f, 0.25f, 0.5f, 0.75f}) x.push_back(static_cast<float>(k) + f);
  }
  for (float v : {-0.0f, 1e-40f, -1e-40f, 0.49999997f, -0.49999997f, 65535.5f, 65536.5f, 8388607.5f, -8388607.5f,
                  0x1p24f, 0x1p40f, -0x1p52f, 0x1p53f, 0x1p60f, -0x1p62f}) {
    x.push_back(v);
  }
  x.resize(x.size() | 1);
  std::vector<float> want(x.size()), got(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = static_cast<double>(x[i]);
    want[i] = static_cast<float>(static_cast<int64_t>(d >= 0 ? d + 0.5 : d - 0.5));
  }
  mfnr_row_round_to_bits(x.data(), 0, got.data(), static_cast<int>(x.size()));
  EXPECT_TRUE(same_bits(want, got, 0, "round_to_bits"));
}

}  // namespace
