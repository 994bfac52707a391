#pragma once
// Row forms of the MFNR fx_ kernels: one record applied to n samples at once,
// with the same arithmetic in the same order as the sample kernels of
// mfnr_fx.h. The record's switches are read once per call. Outputs must not
// overlap the inputs.

#include "pipesim/nr/mfnr/mfnr.h"

namespace pipesim {

// x rounded half away from zero to `bits` fraction bits.
inline float mfnr_round_to_bits(float x, int bits) {
  const double s = static_cast<double>(x) * fx_detail::pow2(bits);
  return static_cast<float>(static_cast<double>(static_cast<int64_t>(s >= 0 ? s + 0.5 : s - 0.5)) *
                            fx_detail::pow2(-bits));
}

// mfnr_round_to_bits over a row.
void mfnr_row_round_to_bits(const float* x, int bits, float* out, int n);

void fx_row_quant(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n);
void fx_row_saturate(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n);
void fx_row_round_half_up(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n);
void fx_row_shift(const vxisp_mfnr& m, const FxOp* op, const float* x, int shift, float* out, int n);
void fx_row_sqrt(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n);
void fx_row_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_sub(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_max(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_min(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
// fx_mul rounded to single precision, as every caller takes it.
void fx_row_mul(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_mul_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, const float* c,
                    const float* d, float* out, int n);
void fx_row_div(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_fdiv(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n);
void fx_row_fdiv_fd(const vxisp_mfnr& m, const FxOp* op, const float* a, const double* b, float* out, int n);
// fx_exp_lut with the frame's table and a negated exponent.
void fx_row_exp(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n);

}  // namespace pipesim
