#pragma once
// The fixed-point operation emulators of MFNR. Each takes real operands,
// quantises them with its record's scales, runs the integer operation with the
// hardware's rounding and hands the result back as a real value. Without the
// fixed-point switch, without a record or with a disabled record a kernel gives
// the plain floating-point result.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pipesim/nr/mfnr/mfnr.h"

// The small kernels run tens of times per pixel: always inlined.
#if defined(__GNUC__)
#define MFNR_FX_INLINE inline __attribute__((always_inline))
#else
#define MFNR_FX_INLINE inline
#endif

namespace pipesim {

namespace fx_detail {

MFNR_FX_INLINE bool active(const vxisp_mfnr& m, const FxOp* op) { return m.fixed_point_mode && op && op->enabled; }

// Saturating double -> integer conversion; NaN gives 0.
template <class Int>
MFNR_FX_INLINE Int saturate_to(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

template <class Int>
MFNR_FX_INLINE Int to_int(float x, Int scale, int mode) {
  if (mode == 1) {
    const float p = static_cast<float>(scale) * x;
    const double t = std::trunc(static_cast<double>(p));
    return saturate_to<Int>(t > p ? std::trunc(static_cast<double>(p) - 1.0) : t);
  }
  const double offset = static_cast<float>(scale) * x > 0.0f ? 0.5 : -0.5;
  // saturate_to truncates toward zero itself.
  return saturate_to<Int>(static_cast<double>(scale) * static_cast<double>(x) + offset);
}

// Operand i as an integer: 64-bit scales when wide, else the 32-bit form.
MFNR_FX_INLINE int64_t q(const FxOp& op, int i, float x, bool wide, int mode = 0) {
  return wide ? to_int<int64_t>(x, op.in_scale64[i], mode) : to_int<int32_t>(x, op.in_scale[i], mode);
}

MFNR_FX_INLINE int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Requantisation of an integer result that carries op_frac fraction bits.
MFNR_FX_INLINE double requant(const FxOp& op, int64_t v) {
  if (op.mul_shift > 0) v = (v + op.mul_round64) >> op.mul_shift;
  return static_cast<double>(v) * op.res_inv;  // exact: a power of two
}

// 2^e as a double, exact (built from its exponent field in the normal range).
MFNR_FX_INLINE double pow2(int e) {
  if (e < -1022 || e > 1023) return std::ldexp(1.0, e);
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline int64_t round_away(double v) { return saturate_to<int64_t>(v >= 0 ? v + 0.5 : v - 0.5); }

// floor(v) as an integer, saturated; NaN gives 0.
MFNR_FX_INLINE int64_t floor_to(double v) {
  if (v > -9.0e18 && v < 9.0e18) {
    const int64_t i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
  }
  return saturate_to<int64_t>(std::floor(v));
}

}  // namespace fx_detail

inline int32_t fx_to_int(float x, int32_t scale, int mode) { return fx_detail::to_int<int32_t>(x, scale, mode); }
inline int64_t fx_to_int64(float x, int64_t scale, int mode) { return fx_detail::to_int<int64_t>(x, scale, mode); }

MFNR_FX_INLINE float fx_quant(const vxisp_mfnr& m, float x, const FxOp* op, int mode) {
  if (!fx_detail::active(m, op)) return x;
  const bool wide = op->wide || op->wide_ext;
  return static_cast<float>(fx_detail::requant(*op, fx_detail::q(*op, 0, x, wide, mode)));
}

inline double fx_quant_d(const vxisp_mfnr& m, double x, const FxOp* op, int mode) {
  if (!fx_detail::active(m, op)) return x;
  const bool wide = op->wide || op->wide_ext;
  int64_t v;
  if (mode == 1) {
    v = fx_detail::saturate_to<int64_t>(std::floor(static_cast<double>(op->in_scale64[0]) * x));
  } else {
    const double p = static_cast<double>(op->in_scale64[0]) * x;
    v = fx_detail::saturate_to<int64_t>(p + (p > 0 ? 0.5 : -0.5));
  }
  if (!wide) v = fx_detail::saturate_to<int32_t>(static_cast<double>(v));
  return fx_detail::requant(*op, v);
}

inline float fx_quant_keep(const vxisp_mfnr& m, float x, const FxOp* op, int32_t* raw, int mode) {
  if (!fx_detail::active(m, op)) return x;
  const bool wide = op->wide || op->wide_ext;
  const int64_t v = fx_detail::q(*op, 0, x, wide, mode);
  if (raw) *raw = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  return static_cast<float>(fx_detail::requant(*op, v));
}

inline double fx_quant_keep_d(const vxisp_mfnr& m, double x, const FxOp* op, int32_t* raw, int mode) {
  if (!fx_detail::active(m, op)) return x;
  const double r = fx_quant_d(m, x, op, mode);
  if (raw) {
    const double p = static_cast<double>(op->in_scale64[0]) * x;
    const int64_t v = mode == 1 ? fx_detail::saturate_to<int64_t>(std::floor(p))
                                : fx_detail::saturate_to<int64_t>(std::trunc(p + (p > 0 ? 0.5 : -0.5)));
    *raw = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  }
  return r;
}

MFNR_FX_INLINE float fx_round_half_up(const vxisp_mfnr& m, float x, const FxOp* op) {
  if (!fx_detail::active(m, op)) return x;
  const bool wide = op->wide || op->wide_ext;
  int64_t v = fx_detail::floor_to(static_cast<double>(op->in_scale64[0]) * x + 0.5);
  if (!wide) v = fx_detail::saturate_to<int32_t>(static_cast<double>(v));
  return static_cast<float>(fx_detail::requant(*op, v));
}

MFNR_FX_INLINE float fx_shift(const vxisp_mfnr& m, float x, int n, const FxOp* op) {
  if (!fx_detail::active(m, op)) {
    return n > 0 ? x / std::ldexp(1.0f, n) : x * std::ldexp(1.0f, -n);
  }
  const int64_t v = fx_detail::q(*op, 0, x, op->wide || op->wide_ext);
  return static_cast<float>(static_cast<double>(v) * fx_detail::pow2(-(n + op->op_frac)));
}

MFNR_FX_INLINE float fx_abs(const vxisp_mfnr& m, float x, const FxOp* op) {
  if (!fx_detail::active(m, op)) return x > 0 ? x : -x;
  int64_t v = fx_detail::q(*op, 0, x, op->wide_ext);
  v = v < 0 ? -v : v;
  if (!op->wide_ext) v = fx_detail::wrap32(v);
  return static_cast<float>(fx_detail::requant(*op, v));
}

MFNR_FX_INLINE float fx_saturate(const vxisp_mfnr& m, float x, const FxOp* op) {
  if (!fx_detail::active(m, op)) return x;
  const int64_t l = op->sat_limit;
  int64_t v = fx_detail::q(*op, 0, x, op->wide_ext);
  v = v < -l ? -l : (v > l ? l : v);
  return static_cast<float>(fx_detail::requant(*op, v));
}

MFNR_FX_INLINE float fx_max(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a >= b ? a : b;
  const int64_t qa = fx_detail::q(*op, 0, a, op->wide_ext), qb = fx_detail::q(*op, 1, b, op->wide_ext);
  return static_cast<float>(fx_detail::requant(*op, qa > qb ? qa : qb));
}

MFNR_FX_INLINE float fx_min(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a <= b ? a : b;
  const int64_t qa = fx_detail::q(*op, 0, a, op->wide_ext), qb = fx_detail::q(*op, 1, b, op->wide_ext);
  return static_cast<float>(fx_detail::requant(*op, qa < qb ? qa : qb));
}

namespace fx_detail {
MFNR_FX_INLINE float add_sub(const FxOp& op, float a, float b, int sign) {
  const bool scales64 = op.wide && op.wide_ext;
  const int64_t qa = q(op, 0, a, scales64), qb = q(op, 1, b, scales64);
  int64_t v = sign > 0 ? qa + qb : qa - qb;
  if (!op.wide) v = wrap32(v);
  return static_cast<float>(requant(op, v));
}
MFNR_FX_INLINE double mul(const FxOp& op, float a, float b) {
  const bool wide = op.wide || op.wide_ext, scales64 = op.wide && op.wide_ext;
  const int64_t qa = q(op, 0, a, scales64), qb = q(op, 1, b, scales64);
  int64_t v = static_cast<int64_t>(static_cast<uint64_t>(qa) * static_cast<uint64_t>(qb));
  if (!wide) v = wrap32(v);
  return requant(op, v);
}
}  // namespace fx_detail

MFNR_FX_INLINE float fx_add(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a + b;
  return fx_detail::add_sub(*op, a, b, 1);
}

MFNR_FX_INLINE float fx_sub(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a - b;
  return fx_detail::add_sub(*op, a, b, -1);
}

MFNR_FX_INLINE double fx_mul(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return static_cast<double>(a * b);
  return fx_detail::mul(*op, a, b);
}

inline double fx_mul_fd(const vxisp_mfnr& m, float a, double b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return static_cast<double>(a) * b;
  return fx_detail::mul(*op, a, static_cast<float>(b));
}

MFNR_FX_INLINE float fx_mul_add(const vxisp_mfnr& m, float a, float b, float c, float d, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a * b + c * d;
  const bool wide = op->wide || op->wide_ext, scales64 = op->wide && op->wide_ext;
  const int64_t qa = fx_detail::q(*op, 0, a, scales64), qb = fx_detail::q(*op, 1, b, scales64);
  const int64_t qc = fx_detail::q(*op, 2, c, scales64), qd = fx_detail::q(*op, 3, d, scales64);
  int64_t v = static_cast<int64_t>(static_cast<uint64_t>(qa) * static_cast<uint64_t>(qb) +
                                   static_cast<uint64_t>(qc) * static_cast<uint64_t>(qd));
  if (!wide) v = fx_detail::wrap32(v);
  return static_cast<float>(fx_detail::requant(*op, v));
}

MFNR_FX_INLINE float fx_div(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a / b;
  const int64_t qa = fx_detail::q(*op, 0, a, false), qb = fx_detail::q(*op, 1, b, false);
  const uint64_t limit = (uint64_t{1} << (op->out_int + op->out_frac)) - 1;
  uint64_t r = limit;
  if (qb != 0) {
    const int shift = op->in_frac[1] + op->out_frac - op->in_frac[0];
    const uint64_t num = static_cast<uint64_t>(static_cast<uint32_t>(qa));
    const uint64_t scaled = shift >= 0 ? num << shift : num >> -shift;
    r = scaled / static_cast<uint64_t>(static_cast<uint32_t>(qb));
    if (r > limit) r = limit;
  }
  return static_cast<float>(static_cast<double>(r) * fx_detail::pow2(-op->out_frac));
}

namespace fx_detail {
inline int highest_bit(uint64_t u, int from) {
  if (from < 0) return -1;
  if (from < 63) u &= (uint64_t{2} << from) - 1;
  return u == 0 ? -1 : 63 - __builtin_clzll(u);
}

template <class Real>
inline int64_t float_encode(const FxFormat& f, Real x, int16_t* shift) {
  const Real scaled = static_cast<Real>(pow2(f.F)) * x;
  if (f.M == 0) {
    *shift = 0;
    return round_away(static_cast<double>(scaled));
  }
  int e = 1 - f.F;
  if (x != 0) {
    const int64_t u = saturate_to<int64_t>(static_cast<double>(scaled));
    // The magnitude in unsigned arithmetic: the saturated minimum has no
    // signed negation.
    const uint64_t mag = u < 0 ? uint64_t{0} - static_cast<uint64_t>(u) : static_cast<uint64_t>(u);
    const int n = highest_bit(mag, f.I + f.F);
    // No set bit in the format's range: encoded as zero.
    if (n < 0) {
      *shift = static_cast<int16_t>(f.I - e);
      return 0;
    }
    e = n + 1 - f.F;
  }
  *shift = static_cast<int16_t>(f.I - e);
  const Real mant = e > f.M ? x / static_cast<Real>(pow2(e - f.M))
                            : x * static_cast<Real>(pow2(f.M - e));
  return round_away(static_cast<double>(mant));
}

// fdiv with the operands' formats looked up (f0, f1: the table's entries of
// op.in_format[0] and [1]).
template <class Real>
MFNR_FX_INLINE float fdiv_formats(const FxFormat& f0, const FxFormat& f1, float a, Real b, const FxOp& op) {
  int16_t s0 = 0, s1 = 0;
  const int64_t e0 = float_encode<float>(f0, a, &s0);
  const int64_t e1 = float_encode<Real>(f1, b, &s1);
  const int w0 = op.in_mant[0], w1 = op.in_mant[1];
  const int16_t d0 = static_cast<int16_t>(op.in_int[0] - s0 - w0);
  const int16_t d1 = static_cast<int16_t>(op.in_int[1] - s1 - w1);
  uint64_t m0 = static_cast<uint32_t>(e0), m1 = static_cast<uint32_t>(e1);
  m0 = m0 < (uint64_t{1} << w0) - 1 ? m0 : (uint64_t{1} << w0) - 1;
  m1 = m1 < (uint64_t{1} << w1) - 1 ? m1 : (uint64_t{1} << w1) - 1;
  const int16_t sh = static_cast<int16_t>(op.out_width - op.div_mode - w0 + w1);
  const int16_t c = static_cast<int16_t>(d0 - d1 - sh);
  const uint64_t num = sh >= 0 ? m0 << sh : m0 >> -sh;
  const uint64_t q = num / (m1 <= 1 ? 1 : m1);
  double value;
  if (c > 0) {
    value = static_cast<double>(q) * pow2(c);
  } else if (op.out_frac + c < 0) {
    const double quotient = static_cast<double>(q) * pow2(op.out_frac + c);
    const float single = static_cast<float>(quotient);
    value = static_cast<double>(static_cast<int64_t>(quotient + (single > 0 ? 0.5 : -0.5))) * pow2(-op.out_frac);
  } else {
    value = static_cast<double>(q) * pow2(c);
  }
  const double top = static_cast<double>(op.out_max);
  return static_cast<float>(value < top ? value : top);
}

template <class Real>
inline float fdiv(const vxisp_mfnr&, float a, Real b, const FxOp& op) {
  const FxFormat* table = mfnr_format_table();
  return fdiv_formats<Real>(table[op.in_format[0]], table[op.in_format[1]], a, b, op);
}
}  // namespace fx_detail

inline int64_t fx_float_encode(const vxisp_mfnr&, float x, int format, int16_t* shift) {
  return fx_detail::float_encode<float>(mfnr_format_table()[format], x, shift);
}

inline int64_t fx_float_encode_d(const vxisp_mfnr&, double x, int format, int16_t* shift) {
  return fx_detail::float_encode<double>(mfnr_format_table()[format], x, shift);
}

inline float fx_fdiv(const vxisp_mfnr& m, float a, float b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return a / b;
  return fx_detail::fdiv<float>(m, a, b, *op);
}

inline float fx_fdiv_fd(const vxisp_mfnr& m, float a, double b, const FxOp* op) {
  if (!fx_detail::active(m, op)) return static_cast<float>(a / b);
  return fx_detail::fdiv<double>(m, a, b, *op);
}

namespace fx_detail {
// The root table of fx_sqrt: 16 sqrt(k / 8) rounded, over 0..8.
constexpr int32_t kSqrtRoots[9] = {0, 90, 128, 156, 181, 202, 221, 239, 256};
}  // namespace fx_detail

inline float fx_sqrt(const vxisp_mfnr& m, float x, const FxOp* op) {
  if (!fx_detail::active(m, op)) return std::sqrt(x);
  const int32_t* kRoots = fx_detail::kSqrtRoots;
  int64_t d = fx_detail::q(*op, 0, x, false);
  if (d <= 0) return 0.0f;
  int h = fx_detail::highest_bit(static_cast<uint64_t>(d), op->in_int[0] + op->in_frac[0] - 1);
  if (h < 0) h = fx_detail::highest_bit(static_cast<uint64_t>(d), 63);
  const int shift = (h % 2 != 0) ? h - 9 : h - 8;
  if (shift > 0) {
    d = (d + (int64_t{1} << (shift - 1))) >> shift;
    if (d > 1023) d = 1023;
  } else {
    d <<= -shift;
  }
  const int i = static_cast<int>(d >> 7), f = static_cast<int>(d & 127);
  const int32_t s = kRoots[i] * (128 - f) + kRoots[i + 1] * f;
  const int b = 14 - shift / 2 - (8 - op->in_frac[0]) / 2;
  return static_cast<float>(static_cast<double>(s) * fx_detail::pow2(-b));
}

inline float fx_exp_lut(const vxisp_mfnr& m, float x, const FxOp* op, int negate, const float* values,
                        const uint32_t* knots, uint32_t count) {
  if (!fx_detail::active(m, op) || !values || count == 0) {
    return std::pow(m.exp_base, negate ? -x : x);
  }
  const int64_t q = fx_detail::q(*op, 0, x, false);
  if (count == 1) return values[0];
  // Comparisons in the table's units: unsigned, or signed 64-bit for a wide record.
  auto above = [&](uint32_t knot) {
    return op->wide ? q > static_cast<int64_t>(knot) : static_cast<uint32_t>(q) > knot;
  };
  // Outside the knots the end segment's end value holds.
  if (!above(knots[0])) return values[0];
  if (above(knots[count - 1])) return values[count - 1];
  uint32_t i = 1;
  while (i < count && above(knots[i])) ++i;
  const uint32_t lo = knots[i - 1], hi = knots[i];
  if (hi == lo) return values[i];
  const uint32_t uq = static_cast<uint32_t>(q);
  const float num = static_cast<float>(hi - uq) * values[i - 1] + static_cast<float>(uq - lo) * values[i];
  return static_cast<float>(static_cast<double>(num) / static_cast<double>(static_cast<float>(hi - lo)));
}

// Lane forms for row loops. A record is "plain" when its operands and result
// are 32-bit integers and the result needs no rounding shift, as for most
// records of the resamplers and the frame differences; for such a record these
// helpers perform exactly the operations of the kernels above, written without
// branches so that a loop over a row vectorises. Callers check fx_plain_32 once
// per call and keep the kernels above for every other record.
namespace fx_detail {

// The saturation bounds of q32_lane as values the compiler cannot fold: a
// constant there lets it move the integer conversions into branches, and the
// row loops stop vectorising.
struct Int32Bounds {
  double lo = -2147483648.0, hi = 2147483647.0, nan = 0.0;
};

// q() of a 32-bit operand, mode 0: the same double product, offset, saturation
// (NaN gives 0) and truncation.
MFNR_FX_INLINE int32_t q32_lane(float x, int32_t scale, const Int32Bounds& b) {
  const double offset = static_cast<float>(scale) * x > 0.0f ? 0.5 : -0.5;
  double v = static_cast<double>(scale) * static_cast<double>(x) + offset;
  v = v < b.lo ? b.lo : v;
  v = v > b.hi ? b.hi : v;
  v = v == v ? v : b.nan;
  return static_cast<int32_t>(v);
}

// requant() without a rounding shift, rounded to float.
MFNR_FX_INLINE float requant32_lane(int32_t v, double resInv) {
  return static_cast<float>(static_cast<double>(v) * resInv);
}

}  // namespace fx_detail

MFNR_FX_INLINE bool fx_plain_32(const vxisp_mfnr& m, const FxOp* op) {
  return fx_detail::active(m, op) && !op->wide && !op->wide_ext && op->mul_shift <= 0;
}

// fx_add, fx_sub, fx_abs and fx_shift of a plain record.
template <bool Add>
struct FxAddSubLane {
  int32_t s0, s1;
  double inv;
  fx_detail::Int32Bounds bounds;
  explicit FxAddSubLane(const FxOp& op) : s0(op.in_scale[0]), s1(op.in_scale[1]), inv(op.res_inv) {}
  MFNR_FX_INLINE float operator()(float a, float b) const {
    const uint32_t qa = static_cast<uint32_t>(fx_detail::q32_lane(a, s0, bounds));
    const uint32_t qb = static_cast<uint32_t>(fx_detail::q32_lane(b, s1, bounds));
    const uint32_t v = Add ? qa + qb : qa - qb;
    return fx_detail::requant32_lane(static_cast<int32_t>(v), inv);
  }
};
using FxAddLane = FxAddSubLane<true>;
using FxSubLane = FxAddSubLane<false>;

struct FxAbsLane {
  int32_t s0;
  double inv;
  fx_detail::Int32Bounds bounds;
  explicit FxAbsLane(const FxOp& op) : s0(op.in_scale[0]), inv(op.res_inv) {}
  MFNR_FX_INLINE float operator()(float x) const {
    const int32_t v = fx_detail::q32_lane(x, s0, bounds);
    // The negation wraps: the most negative value stays itself.
    const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return fx_detail::requant32_lane(static_cast<int32_t>(a), inv);
  }
};

struct FxShiftLane {
  int32_t s0;
  double factor;  // 2^-(n + op_frac)
  fx_detail::Int32Bounds bounds;
  FxShiftLane(const FxOp& op, int n) : s0(op.in_scale[0]), factor(fx_detail::pow2(-(n + op.op_frac))) {}
  MFNR_FX_INLINE float operator()(float x) const {
    return static_cast<float>(static_cast<double>(fx_detail::q32_lane(x, s0, bounds)) * factor);
  }
};

// Single-precision lanes (twice as many per vector) for plain records whose
// operand scales are powers of two. While |scale * x| < 2^22 the product, the
// truncation and the fraction are exact in float, so the quantised
// integer equals q32_lane's, and the requantisation by a power of two rounds
// like the double form. Every lane ORs into `outside` whether it left that
// range (NaN included); the caller then redoes the samples with the lanes
// above.
namespace fx_detail {

struct SingleBounds {
  float lo = -4194304.0f, hi = 4194304.0f, nan = 0.0f;  // not folded, as Int32Bounds
  float half = 0.5f;
  int32_t one = 1;
};

// A finite float inside the int32 range rounded half away from zero. The
// fraction c - trunc(c) is exact, where c + 0.5 rounds up just below a half
// step (0.5 - 2^-25 + 0.5 gives 1). `half` and `one` are 0.5 and 1, passed in
// so that the compiler cannot fold them.
MFNR_FX_INLINE int32_t round_half_away_single(float c, float half, int32_t one) {
  const int32_t t = static_cast<int32_t>(c);
  const float frac = c - static_cast<float>(t);
  const int32_t up = frac >= half ? one : 0, down = frac <= -half ? one : 0;
  return t + up - down;
}

MFNR_FX_INLINE int32_t q32_single(float x, float scale, const SingleBounds& b, int& outside) {
  const float y = scale * x;
  outside |= static_cast<int>(!(y > b.lo)) | static_cast<int>(!(y < b.hi));
  float c = y < b.lo ? b.lo : y;
  c = c > b.hi ? b.hi : c;
  c = c == c ? c : b.nan;
  return round_half_away_single(c, b.half, b.one);
}

inline bool single_scale(int32_t scale) { return scale > 0 && scale <= (1 << 30) && (scale & (scale - 1)) == 0; }

// res_inv as a float, when it is a power of two in float's normal range.
inline bool single_inverse(double inv) {
  int e = 0;
  return std::frexp(inv, &e) == 0.5 && e > -120 && e < 120;
}

}  // namespace fx_detail

// The add or subtract record in single precision: false through `outside`
// when an operand left the exact range.
template <bool Add>
struct FxAddSubLaneSingle {
  float s0, s1, inv;
  fx_detail::SingleBounds bounds;
  explicit FxAddSubLaneSingle(const FxOp& op)
      : s0(static_cast<float>(op.in_scale[0])), s1(static_cast<float>(op.in_scale[1])),
        inv(static_cast<float>(op.res_inv)) {}
  static bool usable(const FxOp& op) {
    return fx_detail::single_scale(op.in_scale[0]) && fx_detail::single_scale(op.in_scale[1]) &&
           fx_detail::single_inverse(op.res_inv);
  }
  MFNR_FX_INLINE float operator()(float a, float b, int& outside) const {
    const uint32_t qa = static_cast<uint32_t>(fx_detail::q32_single(a, s0, bounds, outside));
    const uint32_t qb = static_cast<uint32_t>(fx_detail::q32_single(b, s1, bounds, outside));
    const uint32_t v = Add ? qa + qb : qa - qb;
    return static_cast<float>(static_cast<int32_t>(v)) * inv;
  }
};
using FxAddLaneSingle = FxAddSubLaneSingle<true>;
using FxSubLaneSingle = FxAddSubLaneSingle<false>;

struct FxAbsLaneSingle {
  float s0, inv;
  fx_detail::SingleBounds bounds;
  explicit FxAbsLaneSingle(const FxOp& op) : s0(static_cast<float>(op.in_scale[0])), inv(static_cast<float>(op.res_inv)) {}
  static bool usable(const FxOp& op) {
    return fx_detail::single_scale(op.in_scale[0]) && fx_detail::single_inverse(op.res_inv);
  }
  MFNR_FX_INLINE float operator()(float x, int& outside) const {
    const int32_t v = fx_detail::q32_single(x, s0, bounds, outside);
    return static_cast<float>(v < 0 ? -v : v) * inv;
  }
};

}  // namespace pipesim
