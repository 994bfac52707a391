// Row forms of the MFNR fx_ kernels.
//
// Records of 32-bit operands and results (neither wide flag) take a lane form
// that the compiler vectorises: the operand quantisation clamps in double and
// converts to 32-bit lanes, the integer operation wraps in 32 bits as the
// sample kernel's wrap does, and the requantisation splits (v + round) >> shift
// into (v >> shift) + (((v & mask) + round) >> shift) so that no lane leaves 32
// bits. Where the operand scales and the result step are powers of two (all
// records today) the quantisation and the requantisation run in single
// precision, exactly (see QuantSingle and RequantSingle), twice as many lanes
// as double. Multiplications with a 64-bit product and the integer division
// run in double lanes where those are exact; the float division, the
// exponential table and the rounding to fraction bits have lane forms of their
// own (see there). Every other record, and every kernel without a lane form,
// runs the sample kernels of mfnr_fx.h. The rows get AVX-512 copies too: with
// no contraction every copy rounds as the plain one.
#include "pipesim/nr/mfnr/mfnr_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// The constants of quant32_single as values the compiler cannot fold (taken
// from quant_bounds): with constants it turns the selects into branches and
// the loops stop vectorising.
struct QuantBounds {
  float nan = 0.0f, lo = -2147483648.0f, hi = 2147483520.0f /* the largest float below 2^31 */, top = 2147483648.0f;
  float half = 0.5f;
  int32_t one = 1, max = INT32_MAX;
};

// Out of line and opaque to the optimiser.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noipa))
#endif
QuantBounds quant_bounds() {
  return QuantBounds();
}

// The fields of a 32-bit record as the lane form reads them.
struct Lanes32 {
  float fscale[4];
  double dscale[4];
  int32_t shift, round, mask;
  double resInv;
  int32_t satLimit;
  QuantBounds bounds;
  // The first `operands` scales and the result step are powers of two that
  // single precision holds (see QuantSingle and RequantSingle).
  bool single(int operands) const {
    for (int i = 0; i < operands; ++i) {
      if (!fx_detail::single_scale(static_cast<int32_t>(dscale[i]))) return false;
    }
    return fx_detail::single_inverse(resInv);
  }
};

// A record takes the lane form: active, neither wide flag, a requantisation
// shift and a saturation limit that stay inside 32 bits.
bool lanes32(const vxisp_mfnr& m, const FxOp* op, Lanes32& l) {
  if (!fx_detail::active(m, op) || op->wide || op->wide_ext) return false;
  if (op->mul_shift < 0 || op->mul_shift > 30 || op->sat_limit < 0 || op->sat_limit > INT32_MAX) return false;
  const int64_t round = op->mul_shift > 0 ? op->mul_round64 : 0;
  if (round < 0 || round >= (int64_t{1} << 30)) return false;
  for (int i = 0; i < 4; ++i) {
    l.fscale[i] = static_cast<float>(op->in_scale[i]);
    l.dscale[i] = static_cast<double>(op->in_scale[i]);
  }
  l.shift = op->mul_shift;
  l.round = static_cast<int32_t>(round);
  l.mask = static_cast<int32_t>((int64_t{1} << op->mul_shift) - 1);
  l.resInv = op->res_inv;
  l.satLimit = static_cast<int32_t>(op->sat_limit);
  l.bounds = quant_bounds();
  return true;
}

// fx_detail::to_int<int32_t> in mode 0.
MFNR_FX_INLINE int32_t quant32(float x, float fscale, double dscale) {
  const double offset = fscale * x > 0.0f ? 0.5 : -0.5;
  double v = dscale * static_cast<double>(x) + offset;
  v = v == v ? v : 0.0;
  v = v < -2147483648.0 ? -2147483648.0 : v;
  v = v > 2147483647.0 ? 2147483647.0 : v;
  return static_cast<int32_t>(v);
}

// The rounding shift of fx_detail::requant in 32 bits (see the top).
MFNR_FX_INLINE int32_t requant_shift(int32_t v, int32_t shift, int32_t round, int32_t mask) {
  return (v >> shift) + (((v & mask) + round) >> shift);
}

// fx_detail::requant of a 32-bit value, rounded to single precision.
MFNR_FX_INLINE float requant32(const Lanes32& l, int32_t v) {
  const int32_t r = requant_shift(v, l.shift, l.round, l.mask);
  return static_cast<float>(static_cast<double>(r) * l.resInv);
}

// quant32 in single precision, for a power-of-two scale: the product is then
// exact (or infinite past float's range, which saturates as in double), and
// rounding half away from zero goes by the fraction y - trunc(y), which is
// exact too. (y + 0.5f would round up just below a half.)
MFNR_FX_INLINE int32_t quant32_single(float x, float scale, const QuantBounds& b) {
  const float y = scale * x;
  float c = y == y ? y : b.nan;
  c = c < b.lo ? b.lo : c;
  c = c > b.hi ? b.hi : c;
  const int32_t r = fx_detail::round_half_away_single(c, b.half, b.one);
  return y >= b.top ? b.max : r;
}

struct QuantDouble {
  float fscale;
  double dscale;
  MFNR_FX_INLINE int32_t operator()(float x) const { return quant32(x, fscale, dscale); }
};

struct QuantSingle {
  float scale;
  QuantBounds bounds;
  MFNR_FX_INLINE int32_t operator()(float x) const { return quant32_single(x, scale, bounds); }
};

struct RequantDouble {
  int32_t shift, round, mask;
  double inv;
  MFNR_FX_INLINE float operator()(int32_t v) const {
    return static_cast<float>(static_cast<double>(requant_shift(v, shift, round, mask)) * inv);
  }
};

// With a power-of-two step in float's normal range (fx_detail::single_inverse)
// rounding to 24 bits and then scaling gives what scaling in double and then
// rounding gives: the scaled values of 32-bit integers stay normal, and both
// overflow alike.
struct RequantSingle {
  int32_t shift, round, mask;
  float inv;
  MFNR_FX_INLINE float operator()(int32_t v) const {
    return static_cast<float>(requant_shift(v, shift, round, mask)) * inv;
  }
};

MFNR_FX_INLINE int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
MFNR_FX_INLINE int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
MFNR_FX_INLINE int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// floor(y) for |y| < 2^51 without std::floor (which the compiler does not
// vectorise): y rounded to an integer by the 1.5 * 2^52 bias, minus one where
// that rounded up. A zero result is +0, as from an integer.
MFNR_FX_INLINE double floor_small(double y) {
  constexpr double kBias = 6755399441055744.0;
  const double t = (y + kBias) - kBias;
  const double step = t > y ? -1.0 : 0.0;  // in this form the compiler keeps it a select
  return t + step;
}

// Records with 32-bit operands and a 64-bit product (wide_ext alone): while
// every operand stays below 2^24 the products and their sum are exact in
// double precision, and so are the rounding shift (a floor) and the scaling.
// The lanes with a larger operand are redone with the sample kernel.
struct Products64 {
  float fscale[4];
  double dscale[4];
  double round, shiftScale, resInv;
};

bool products64(const vxisp_mfnr& m, const FxOp* op, Products64& l) {
  if (!fx_detail::active(m, op) || op->wide || !op->wide_ext) return false;
  if (op->mul_shift < 0 || op->mul_shift > 62) return false;
  const int64_t round = op->mul_shift > 0 ? op->mul_round64 : 0;
  if (round < 0 || round >= (int64_t{1} << 49)) return false;
  for (int i = 0; i < 4; ++i) {
    l.fscale[i] = static_cast<float>(op->in_scale[i]);
    l.dscale[i] = static_cast<double>(op->in_scale[i]);
  }
  l.round = static_cast<double>(round);
  l.shiftScale = fx_detail::pow2(-op->mul_shift);
  l.resInv = op->res_inv;
  return true;
}

constexpr int32_t kExactOperand = 1 << 24;

// |q| >= 2^24, without a branch: q + 2^24 - 1 outside [0, 2^25 - 2].
MFNR_FX_INLINE int large(int32_t q) {
  return static_cast<uint32_t>(q) + static_cast<uint32_t>(kExactOperand - 1) >
                 static_cast<uint32_t>(2 * kExactOperand - 2)
             ? 1
             : 0;
}

MFNR_FX_INLINE float requant_exact(const Products64& l, double product) {
  return static_cast<float>(floor_small((product + l.round) * l.shiftScale) * l.resInv);
}

constexpr int kChunk = 256;

MFNR_FX_INLINE void quant_lanes(const float* x, float fscale, double dscale, const QuantBounds& b,
                                int32_t* __restrict q, int n) {
  if (fx_detail::single_scale(static_cast<int32_t>(dscale))) {
    for (int i = 0; i < n; ++i) q[i] = quant32_single(x[i], fscale, b);
  } else {
    for (int i = 0; i < n; ++i) q[i] = quant32(x[i], fscale, dscale);
  }
}

// The lanes of a 32-bit record, in single precision where the record allows.
template <class Kernel>
MFNR_FX_INLINE void lanes32_row(const Lanes32& l, const Kernel& kernel, int operands) {
  if (l.single(operands)) {
    kernel(QuantSingle{l.fscale[0], l.bounds}, QuantSingle{l.fscale[1], l.bounds}, QuantSingle{l.fscale[2], l.bounds},
           QuantSingle{l.fscale[3], l.bounds},
           RequantSingle{l.shift, l.round, l.mask, static_cast<float>(l.resInv)});
  } else {
    kernel(QuantDouble{l.fscale[0], l.dscale[0]}, QuantDouble{l.fscale[1], l.dscale[1]},
           QuantDouble{l.fscale[2], l.dscale[2]}, QuantDouble{l.fscale[3], l.dscale[3]},
           RequantDouble{l.shift, l.round, l.mask, l.resInv});
  }
}

}  // namespace

PIPESIM_INT_ROW_LOOP
void fx_row_quant(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) out[i] = rq(qa(x[i]));
    }, 1);
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_quant(m, x[i], op, 0);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_saturate(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    const int32_t hi = l.satLimit, lo = -l.satLimit;
    lanes32_row(l, [&](auto qa, auto, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) {
        int32_t v = qa(x[i]);
        v = v < lo ? lo : (v > hi ? hi : v);
        out[i] = rq(v);
      }
    }, 1);
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_saturate(m, x[i], op);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_round_half_up(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    const double scale = static_cast<double>(op->in_scale64[0]);
    double v[kChunk];
    for (int base = 0; base < n; base += kChunk) {
      const int len = std::min(kChunk, n - base);
      // floor, saturated to 64 and then 32 bits (NaN: 0); clamping before the
      // floor gives the same. Two loops: one of both does not vectorise.
      for (int i = 0; i < len; ++i) {
        double y = scale * static_cast<double>(x[base + i]) + 0.5;
        y = y == y ? y : 0.0;
        y = y < -2147483648.0 ? -2147483648.0 : y;
        v[i] = y > 2147483647.0 ? 2147483647.0 : y;
      }
      for (int i = 0; i < len; ++i) out[base + i] = requant32(l, static_cast<int32_t>(floor_small(v[i])));
    }
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_round_half_up(m, x[i], op);
  }
}

// In single precision (bits in 0..60): x 2^bits is exact in float, and while
// it stays below 2^31 in magnitude quant32_single rounds it as the 64-bit
// integer does (to +0 for a negative zero), and the result scales back
// exactly. Other samples (huge, non-finite) are redone with the sample form.
PIPESIM_INT_ROW_LOOP
void mfnr_row_round_to_bits(const float* x, int bits, float* out, int n) {
  if (bits < 0 || bits > 60) {
    for (int i = 0; i < n; ++i) out[i] = mfnr_round_to_bits(x[i], bits);
    return;
  }
  const float up = static_cast<float>(fx_detail::pow2(bits)), down = static_cast<float>(fx_detail::pow2(-bits));
  const QuantBounds b = quant_bounds();
  int redo = 0;
  for (int i = 0; i < n; ++i) {
    const float y = up * x[i];
    redo |= static_cast<int>(!(y < b.top)) | static_cast<int>(!(y > -b.top));  // NaN too
    out[i] = static_cast<float>(quant32_single(x[i], up, b)) * down;
  }
  for (int i = 0; redo && i < n; ++i) {
    const float y = up * x[i];
    if (!(y < 2147483648.0f && y > -2147483648.0f)) out[i] = mfnr_round_to_bits(x[i], bits);
  }
}

void fx_row_shift(const vxisp_mfnr& m, const FxOp* op, const float* x, int shift, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_shift(m, x[i], shift, op);
}

// The lane form of fx_row_sqrt over one chunk of operands; returns whether
// an operand has a bit above the range.
template <class Real>
MFNR_FX_INLINE int sqrt_lanes(const int32_t* q, float* __restrict o, int len, uint32_t range, Real base) {
  const int32_t* roots = fx_detail::kSqrtRoots;
  int redo = 0;
  for (int i = 0; i < len; ++i) {
    const int32_t d = q[i];
    const uint32_t u = d > 0 ? static_cast<uint32_t>(d) : 1u;
    redo |= (u & ~range) != 0 ? 1 : 0;
    const float fu = static_cast<float>(u);
    uint32_t bits;
    std::memcpy(&bits, &fu, sizeof bits);
    int h = static_cast<int>(bits >> 23) - 127;
    h -= (1u << h) > u ? 1 : 0;
    const int shift = (h & 1) != 0 ? h - 9 : h - 8;
    const int right = shift > 0 ? shift : 0, left = shift > 0 ? 0 : -shift;
    uint32_t v = ((u + ((1u << right) >> 1)) >> right) << left;
    v = v < 1023u ? v : 1023u;
    const int32_t k = static_cast<int32_t>(v >> 7), f = static_cast<int32_t>(v & 127);
    // Zero for d <= 0 by an integer mask (selects around the table reads or
    // the float result do not vectorise). k <= 7: the reads stay in the table.
    const int32_t keep = d > 0 ? -1 : 0;
    const int32_t s = (roots[k] * (128 - f) + roots[k + 1] * f) & keep;
    const Real scale = static_cast<Real>(1 << (shift / 2 + 4)) * base;
    o[i] = static_cast<float>(static_cast<Real>(s) * scale);
  }
  return redo;
}

// The 32-bit operand in lanes while it has no bit above the record's range
// (then its highest bit is the one the sample kernel finds, and the reduced
// operand stays below 1024): the highest bit from the operand as a float (one
// less where that rounded up to the next power of two), the table read in
// lanes, and 2^-b as an integer power of two times a constant. Other operands
// are redone with the sample kernel.
PIPESIM_INT_ROW_LOOP
void fx_row_sqrt(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  const int from = op ? op->in_int[0] + op->in_frac[0] - 1 : -1;
  if (!fx_detail::active(m, op) || from < 0 || from > 30) {
    for (int i = 0; i < n; ++i) out[i] = fx_sqrt(m, x[i], op);
    return;
  }
  const uint32_t range = (2u << from) - 1;
  const float fscale = static_cast<float>(op->in_scale[0]);
  const double dscale = static_cast<double>(op->in_scale[0]);
  // 2^-b = 2^(shift / 2) * 2^((8 - in_frac) / 2 - 14); shift / 2 >= -4.
  const int baseExp = (8 - op->in_frac[0]) / 2 - 14 - 4;
  const double base = fx_detail::pow2(baseExp);
  // s < 2^16 and 2^(shift / 2 + 4) <= 2^15: in single precision the result
  // is the same exact product while the base keeps it in float's normal range.
  const bool single = baseExp >= -100 && baseExp <= 60;
  // In chunks: the operands first (one loop of both does not vectorise).
  const QuantBounds bounds = quant_bounds();
  int32_t q[kChunk];
  for (int start = 0; start < n; start += kChunk) {
    const int len = std::min(kChunk, n - start);
    quant_lanes(x + start, fscale, dscale, bounds, q, len);
    float* o = out + start;
    const int redo = single ? sqrt_lanes<float>(q, o, len, range, static_cast<float>(base))
                            : sqrt_lanes<double>(q, o, len, range, base);
    for (int i = 0; redo && i < len; ++i) {
      if (q[i] > 0 && (static_cast<uint32_t>(q[i]) & ~range) != 0) o[i] = fx_sqrt(m, x[start + i], op);
    }
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) out[i] = rq(wrap_add(qa(a[i]), qb(b[i])));
    }, 2);
  } else if (!fx_detail::active(m, op)) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_add(m, a[i], b[i], op);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_sub(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) out[i] = rq(wrap_sub(qa(a[i]), qb(b[i])));
    }, 2);
  } else if (!fx_detail::active(m, op)) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_sub(m, a[i], b[i], op);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_max(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) {
        const int32_t x = qa(a[i]), y = qb(b[i]);
        out[i] = rq(x > y ? x : y);
      }
    }, 2);
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_max(m, a[i], b[i], op);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_min(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) {
        const int32_t x = qa(a[i]), y = qb(b[i]);
        out[i] = rq(x < y ? x : y);
      }
    }, 2);
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_min(m, a[i], b[i], op);
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_mul(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto, auto, auto rq) {
      for (int i = 0; i < n; ++i) out[i] = rq(wrap_mul(qa(a[i]), qb(b[i])));
    }, 2);
    return;
  }
  Products64 w;
  if (products64(m, op, w)) {
    // In chunks: the operands first, then the products (one loop of both
    // does not vectorise).
    const QuantBounds bounds = quant_bounds();
    int32_t qa[kChunk], qb[kChunk];
    for (int base = 0; base < n; base += kChunk) {
      const int len = std::min(kChunk, n - base);
      quant_lanes(a + base, w.fscale[0], w.dscale[0], bounds, qa, len);
      quant_lanes(b + base, w.fscale[1], w.dscale[1], bounds, qb, len);
      int redo = 0;
      for (int i = 0; i < len; ++i) {
        redo |= large(qa[i]) | large(qb[i]);
        out[base + i] = requant_exact(w, static_cast<double>(qa[i]) * static_cast<double>(qb[i]));
      }
      for (int i = 0; redo && i < len; ++i) {
        if (large(qa[i]) | large(qb[i])) out[base + i] = static_cast<float>(fx_mul(m, a[base + i], b[base + i], op));
      }
    }
  } else {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(fx_mul(m, a[i], b[i], op));
  }
}

PIPESIM_INT_ROW_LOOP
void fx_row_mul_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, const float* c,
                    const float* d, float* out, int n) {
  Lanes32 l;
  if (lanes32(m, op, l)) {
    lanes32_row(l, [&](auto qa, auto qb, auto qc, auto qd, auto rq) {
      for (int i = 0; i < n; ++i) {
        out[i] = rq(wrap_add(wrap_mul(qa(a[i]), qb(b[i])), wrap_mul(qc(c[i]), qd(d[i]))));
      }
    }, 4);
    return;
  }
  Products64 w;
  if (products64(m, op, w)) {
    const QuantBounds bounds = quant_bounds();
    int32_t qa[kChunk], qb[kChunk], qc[kChunk], qd[kChunk];
    for (int base = 0; base < n; base += kChunk) {
      const int len = std::min(kChunk, n - base);
      quant_lanes(a + base, w.fscale[0], w.dscale[0], bounds, qa, len);
      quant_lanes(b + base, w.fscale[1], w.dscale[1], bounds, qb, len);
      quant_lanes(c + base, w.fscale[2], w.dscale[2], bounds, qc, len);
      quant_lanes(d + base, w.fscale[3], w.dscale[3], bounds, qd, len);
      int redo = 0;
      for (int i = 0; i < len; ++i) {
        redo |= large(qa[i]) | large(qb[i]) | large(qc[i]) | large(qd[i]);
        const double sum = static_cast<double>(qa[i]) * static_cast<double>(qb[i]) +
                           static_cast<double>(qc[i]) * static_cast<double>(qd[i]);
        out[base + i] = requant_exact(w, sum);
      }
      for (int i = 0; redo && i < len; ++i) {
        if (large(qa[i]) | large(qb[i]) | large(qc[i]) | large(qd[i])) {
          const int k = base + i;
          out[k] = fx_mul_add(m, a[k], b[k], c[k], d[k], op);
        }
      }
    }
  } else {
    for (int i = 0; i < n; ++i) out[i] = fx_mul_add(m, a[i], b[i], c[i], d[i], op);
  }
}

// The division of two 32-bit operands as unsigned 32-bit values, the dividend
// shifted: while the shifted dividend stays below 2^50 its quotient in double
// precision never rounds across an integer (the rounding error is below
// 1 / divisor), so its floor is the integer quotient.
PIPESIM_INT_ROW_LOOP
void fx_row_div(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  if (!fx_detail::active(m, op)) {
    for (int i = 0; i < n; ++i) out[i] = a[i] / b[i];
    return;
  }
  const int shift = op->in_frac[1] + op->out_frac - op->in_frac[0];
  const int limitBits = op->out_int + op->out_frac;
  if (shift < -31 || shift > 18 || limitBits < 0 || limitBits > 50) {
    for (int i = 0; i < n; ++i) out[i] = fx_div(m, a[i], b[i], op);
    return;
  }
  const float fa = static_cast<float>(op->in_scale[0]), fb = static_cast<float>(op->in_scale[1]);
  const double da = static_cast<double>(op->in_scale[0]), db = static_cast<double>(op->in_scale[1]);
  const double scale = fx_detail::pow2(shift), limit = fx_detail::pow2(limitBits) - 1.0, limitPlusOne = limit + 1.0;
  const double outScale = fx_detail::pow2(-op->out_frac);
  const QuantBounds bounds = quant_bounds();
  int32_t qa[kChunk], qb[kChunk];
  for (int base = 0; base < n; base += kChunk) {
    const int len = std::min(kChunk, n - base);
    quant_lanes(a + base, fa, da, bounds, qa, len);
    quant_lanes(b + base, fb, db, bounds, qb, len);
    for (int i = 0; i < len; ++i) {
      // Unsigned operands; a zero divisor becomes 1 under a dividend past the
      // limit, so that the limit comes out. Plain selects, which vectorise.
      const double num = static_cast<double>(qa[i]) + (qa[i] < 0 ? 4294967296.0 : 0.0);
      const double wrap = qb[i] < 0 ? 4294967296.0 : 0.0;
      const double one = qb[i] == 0 ? 1.0 : 0.0;
      const double past = qb[i] == 0 ? limitPlusOne : 0.0;
      const double den = static_cast<double>(qb[i]) + wrap + one;
      const double scaled = floor_small(num * scale) + past;  // the shift: exact
      double r = floor_small(scaled / den);
      r = r < limit ? r : limit;
      out[base + i] = static_cast<float>(r * outScale);
    }
  }
}

// The float division in lanes. An operand's encoding (float_encode) takes
// its highest bit and its mantissa straight from the bits of 2^F x, which is
// exact: the exponent field gives the highest bit of the integer part, and the
// 24 (53) significant bits rounded half away at the format's width give the
// mantissa. The integer quotient of the clamped mantissas, the scaling by 2^c
// and the rounding to the output's fraction bits then run in single precision,
// where the record keeps both mantissas small enough for that to be exact.
// Operands with bits above their format's range (infinities too) are redone
// with the sample kernel.
namespace {

MFNR_FX_INLINE float pow2_single(int32_t k) {  // k in [-126, 127]
  const uint32_t bits = static_cast<uint32_t>(k + 127) << 23;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Truncation to int32 as the x86 conversion gives it: a value outside the range (or NaN), which
// lanes that are redone or clamped later can hold, gives INT32_MIN instead of undefined behaviour.
// Masks rather than selects, so that the loops around it still vectorise.
MFNR_FX_INLINE int32_t truncate_to_int32(float x) {
  const uint32_t inside = static_cast<uint32_t>(x >= -2147483648.0f) & static_cast<uint32_t>(x < 2147483648.0f);
  const uint32_t keep = 0u - inside;
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= keep;
  float safe;
  std::memcpy(&safe, &bits, sizeof safe);
  const uint32_t truncated = static_cast<uint32_t>(static_cast<int32_t>(safe));
  return static_cast<int32_t>((truncated & keep) | (0x80000000u & ~keep));
}

// One operand's format as the encoding reads it.
struct FdivOperand {
  double scale;  // 2^F
  int32_t oneMinusF, topBit;  // 1 - F; I + F, the highest bit of the range
  uint64_t roundAdd;  // half a unit of the mantissa
  int32_t roundShift;  // the mantissa's position in the significand
  int32_t mantMax;  // 2^w - 1
};

struct FdivLanes {
  FdivOperand in[2];
  int32_t shl, shr;  // the dividend's shift
  int32_t k;  // c = k + e0 - e1
  int32_t outFrac;
  float top;
};

// The range's highest bit stays below 63, where the sample kernel's 64-bit
// saturation would not reach.
bool fdiv_operand(const FxFormat& f, int width, int significand, FdivOperand& o) {
  if (f.M < 1 || f.M >= significand || width < 1 || width > 24) return false;
  if (f.F < -100 || f.F > 100 || f.I + f.F < 0 || f.I + f.F > 62) return false;
  o.scale = fx_detail::pow2(f.F);
  o.oneMinusF = 1 - f.F;
  o.topBit = f.I + f.F;
  o.roundShift = significand - f.M;
  o.roundAdd = uint64_t{1} << (o.roundShift - 1);
  o.mantMax = (1 << width) - 1;
  return true;
}

// A record takes the lane form: both formats with a mantissa, the quotient of
// the clamped mantissas exact in single precision (dividend + divisor < 2^24,
// see fdiv_quotients), and every scaling inside float's normal range.
bool fdiv_lanes(const vxisp_mfnr& m, const FxOp* op, const FxFormat& f0, const FxFormat& f1, int significand1,
                FdivLanes& l) {
  if (!fx_detail::active(m, op)) return false;
  const int w0 = op->in_mant[0], w1 = op->in_mant[1];
  if (!fdiv_operand(f0, w0, 24, l.in[0]) || !fdiv_operand(f1, w1, significand1, l.in[1])) return false;
  const int sh = op->out_width - op->div_mode - w0 + w1;
  if (sh < -24 || sh > 24) return false;
  const int64_t maxNum = sh >= 0 ? ((int64_t{1} << w0) - 1) << sh : ((int64_t{1} << w0) - 1) >> -sh;
  if (maxNum + ((int64_t{1} << w1) - 1) >= (int64_t{1} << 24)) return false;
  l.shl = sh > 0 ? sh : 0;
  l.shr = sh < 0 ? -sh : 0;
  l.k = op->in_int[0] - f0.I - w0 - (op->in_int[1] - f1.I - w1) - sh;
  // e = n + 1 - F with n in [0, I + F], or 1 - F for a zero encoding.
  const int cMin = l.k + (1 - f0.F) - (f1.I + 1), cMax = l.k + (f0.I + 1) - (1 - f1.F);
  if (cMin < -100 || cMax > 100 || op->out_frac < -20 || op->out_frac > 20) return false;
  l.outFrac = op->out_frac;
  l.top = op->out_max;
  return true;
}

// float_encode of single-precision operands: the clamped mantissa (the
// maximum for a negative operand, whose encoding wraps) and the exponent.
// Marks the operands with bits above the range in `outside` and returns
// whether there is one.
MFNR_FX_INLINE int fdiv_encode(const FdivOperand& f, const float* x, int32_t* __restrict mant, int32_t* __restrict e,
                               int32_t* __restrict outside, int n) {
  const float scale = static_cast<float>(f.scale);
  int redo = 0;
  for (int i = 0; i < n; ++i) {
    const float y = scale * x[i];
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const uint32_t mag = bits & 0x7fffffffu;
    const int32_t high = static_cast<int32_t>(mag >> 23) - 127;
    // Below one (no bit in the range) or NaN: a zero encoding.
    const int32_t zero = static_cast<int32_t>(mag < 0x3f800000u) | static_cast<int32_t>(mag > 0x7f800000u);
    const int32_t past = (zero ^ 1) & static_cast<int32_t>(high > f.topBit);
    outside[i] |= past;
    redo |= past;
    const uint32_t full = (mag & 0x7fffffu) | 0x800000u;
    int32_t v = static_cast<int32_t>((full + static_cast<uint32_t>(f.roundAdd)) >> f.roundShift);
    v = v < f.mantMax ? v : f.mantMax;
    v = (bits >> 31) != 0 ? f.mantMax : v;
    mant[i] = zero != 0 ? 0 : v;
    e[i] = zero != 0 ? f.oneMinusF : high + f.oneMinusF;
  }
  return redo;
}

// The same for double-precision operands.
MFNR_FX_INLINE int fdiv_encode(const FdivOperand& f, const double* x, int32_t* __restrict mant, int32_t* __restrict e,
                               int32_t* __restrict outside, int n) {
  int redo = 0;
  for (int i = 0; i < n; ++i) {
    const double y = f.scale * x[i];
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const uint64_t mag = bits & 0x7fffffffffffffffu;
    const int32_t high = static_cast<int32_t>(mag >> 52) - 1023;
    const int32_t zero =
        static_cast<int32_t>(mag < 0x3ff0000000000000u) | static_cast<int32_t>(mag > 0x7ff0000000000000u);
    const int32_t past = (zero ^ 1) & static_cast<int32_t>(high > f.topBit);
    outside[i] |= past;
    redo |= past;
    const uint64_t full = (mag & 0xfffffffffffffu) | 0x10000000000000u;
    int32_t v = static_cast<int32_t>((full + f.roundAdd) >> f.roundShift);
    v = v < f.mantMax ? v : f.mantMax;
    v = (bits >> 63) != 0 ? f.mantMax : v;
    mant[i] = zero != 0 ? 0 : v;
    e[i] = zero != 0 ? f.oneMinusF : high + f.oneMinusF;
  }
  return redo;
}

// The quotients: dividend and divisor below 2^24 together, so the rounded
// single-precision quotient never reaches the next integer and its truncation
// is the integer quotient. Where c <= 0 and out_frac + c < 0 the quotient is
// rounded half away (up: it is not negative) to out_frac fraction bits, by its
// exact fraction as in quant32_single. Every product is exact in float.
MFNR_FX_INLINE void fdiv_quotients(const FdivLanes& l, const int32_t* m0, const int32_t* e0, const int32_t* m1,
                                   const int32_t* e1, float* __restrict out, int n) {
  for (int i = 0; i < n; ++i) {
    const int32_t num = (m0[i] << l.shl) >> l.shr;
    const int32_t den = m1[i] > 1 ? m1[i] : 1;
    const float q = static_cast<float>(truncate_to_int32(static_cast<float>(num) / static_cast<float>(den)));
    const int32_t c = l.k + e0[i] - e1[i];
    const int32_t fine = c + l.outFrac;
    // Rounded where c <= 0 and fine < 0: round(q 2^fine) 2^-out_frac; else
    // q 2^c, as round(q) 2^c. Integer selects only (selects of float values
    // here stop the loop vectorising).
    const int32_t worst = c - 1 > fine ? c - 1 : fine;
    const int32_t pre = (fine < 0 ? fine : 0) & (c > 0 ? 0 : -1), post = worst < 0 ? -l.outFrac : c;
    const float quotient = q * pow2_single(pre);
    const int32_t t = truncate_to_int32(quotient);
    const int32_t r = t + (quotient - static_cast<float>(t) >= 0.5f ? 1 : 0);
    const float value = static_cast<float>(r) * pow2_single(post);
    out[i] = value < l.top ? value : l.top;
  }
}

template <class Real>
MFNR_FX_INLINE void fdiv_row(const vxisp_mfnr& m, const FxOp* op, const float* a, const Real* b, float* out, int n) {
  const FxFormat* table = mfnr_format_table();
  const FxFormat f0 = table[op->in_format[0]], f1 = table[op->in_format[1]];
  FdivLanes l;
  if (!fdiv_lanes(m, op, f0, f1, sizeof(Real) == sizeof(float) ? 24 : 53, l)) {
    for (int i = 0; i < n; ++i) out[i] = fx_detail::fdiv_formats<Real>(f0, f1, a[i], b[i], *op);
    return;
  }
  int32_t m0[kChunk], e0[kChunk], m1[kChunk], e1[kChunk], outside[kChunk];
  for (int base = 0; base < n; base += kChunk) {
    const int len = std::min(kChunk, n - base);
    std::fill_n(outside, len, 0);
    int redo = fdiv_encode(l.in[0], a + base, m0, e0, outside, len);
    redo |= fdiv_encode(l.in[1], b + base, m1, e1, outside, len);
    fdiv_quotients(l, m0, e0, m1, e1, out + base, len);
    for (int i = 0; redo && i < len; ++i) {
      const int k = base + i;
      if (outside[i] != 0) out[k] = fx_detail::fdiv_formats<Real>(f0, f1, a[k], b[k], *op);
    }
  }
}

}  // namespace

PIPESIM_INT_ROW_LOOP
void fx_row_fdiv(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  if (!fx_detail::active(m, op)) {
    for (int i = 0; i < n; ++i) out[i] = fx_fdiv(m, a[i], b[i], op);
    return;
  }
  fdiv_row<float>(m, op, a, b, out, n);
}

PIPESIM_INT_ROW_LOOP
void fx_row_fdiv_fd(const vxisp_mfnr& m, const FxOp* op, const float* a, const double* b, float* out, int n) {
  if (!fx_detail::active(m, op)) {
    for (int i = 0; i < n; ++i) out[i] = fx_fdiv_fd(m, a[i], b[i], op);
    return;
  }
  fdiv_row<double>(m, op, a, b, out, n);
}

namespace {

MFNR_FX_INLINE uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

MFNR_FX_INLINE float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The segment of u in ascending knots: the last of knots 1..K below u moves
// it on, by selects on the bits (lookups by a per-lane index are read lane by
// lane, and a loop here stops the row loop vectorising).
struct ExpSegment {
  uint32_t lo, hi, v0, v1;  // the end knots and the bits of their values
};

MFNR_FX_INLINE void exp_segment_step(const uint32_t* knot, const uint32_t* value, uint32_t u, int k, ExpSegment& s) {
  const bool past = knot[k] < u;
  s.lo = past ? knot[k] : s.lo;
  s.hi = past ? knot[k + 1] : s.hi;
  s.v0 = past ? value[k] : s.v0;
  s.v1 = past ? value[k + 1] : s.v1;
}

template <size_t... K>
MFNR_FX_INLINE ExpSegment exp_segment(const uint32_t* knot, const uint32_t* value, uint32_t u,
                                      std::index_sequence<K...>) {
  ExpSegment s{knot[0], knot[1], value[0], value[1]};
  (exp_segment_step(knot, value, u, static_cast<int>(K) + 1, s), ...);
  return s;
}

}  // namespace

// The table lookup in lanes for a 32-bit record with a power-of-two scale and
// knots in ascending order: the segment is then the one after the last inner
// knot below the operand, and the lanes below the first knot and above the
// last take their end values by masks on the bits (a select of float values
// here turns into a branch). The division runs
// in single precision: a quotient of floats rounded once to double and then
// to float is the one rounded to float directly, as double has more than
// 2 * 24 + 2 bits.
PIPESIM_INT_ROW_LOOP
void fx_row_exp(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  const float* values = m.exp_values;
  const uint32_t* knots = m.exp_knots;
  constexpr int count = kMfnrExpKnots;
  bool lanes = fx_detail::active(m, op) && !op->wide && fx_detail::single_scale(op->in_scale[0]);
  for (int k = 1; lanes && k < count; ++k) lanes = knots[k - 1] <= knots[k];
  if (!lanes) {
    for (int i = 0; i < n; ++i) out[i] = fx_exp_lut(m, x[i], op, 1, values, knots, count);
    return;
  }
  // Local copies: the stores to out could otherwise alias the tables.
  uint32_t value[count], knot[count];
  for (int k = 0; k < count; ++k) {
    value[k] = float_bits(values[k]);
    knot[k] = knots[k];
  }
  float* __restrict o = out;
  const QuantSingle quant{static_cast<float>(op->in_scale[0]), quant_bounds()};
  const uint32_t first = knot[0], last = knot[count - 1];
  for (int i = 0; i < n; ++i) {
    const uint32_t uq = static_cast<uint32_t>(quant(x[i]));
    const ExpSegment s = exp_segment(knot, value, uq, std::make_index_sequence<count - 2>());
    const float num =
        static_cast<float>(s.hi - uq) * bits_float(s.v0) + static_cast<float>(uq - s.lo) * bits_float(s.v1);
    const float inner = num / static_cast<float>(s.hi - s.lo);
    // Between the ends lo < uq <= hi: the segment is never of zero width.
    const uint32_t above = 0u - static_cast<uint32_t>(uq > last), under = 0u - static_cast<uint32_t>(uq <= first);
    uint32_t r = (float_bits(inner) & ~above) | (value[count - 1] & above);
    r = (r & ~under) | (value[0] & under);
    o[i] = bits_float(r);
  }
}

}  // namespace pipesim
