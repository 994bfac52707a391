// Row forms of the MFNR fx_ kernels.
#include "pipesim/nr/mfnr/mfnr_rows.h"

namespace pipesim {

void fx_row_quant(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_quant(m, x[i], op, 0);
}

void fx_row_saturate(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_saturate(m, x[i], op);
}

void fx_row_round_half_up(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_round_half_up(m, x[i], op);
}

void fx_row_shift(const vxisp_mfnr& m, const FxOp* op, const float* x, int shift, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_shift(m, x[i], shift, op);
}

void fx_row_sqrt(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_sqrt(m, x[i], op);
}

void fx_row_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_add(m, a[i], b[i], op);
}

void fx_row_sub(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_sub(m, a[i], b[i], op);
}

void fx_row_max(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_max(m, a[i], b[i], op);
}

void fx_row_min(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_min(m, a[i], b[i], op);
}

void fx_row_mul(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(fx_mul(m, a[i], b[i], op));
}

void fx_row_mul_add(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, const float* c,
                    const float* d, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_mul_add(m, a[i], b[i], c[i], d[i], op);
}

void fx_row_div(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_div(m, a[i], b[i], op);
}

void fx_row_fdiv(const vxisp_mfnr& m, const FxOp* op, const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_fdiv(m, a[i], b[i], op);
}

void fx_row_fdiv_fd(const vxisp_mfnr& m, const FxOp* op, const float* a, const double* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_fdiv_fd(m, a[i], b[i], op);
}

void fx_row_exp(const vxisp_mfnr& m, const FxOp* op, const float* x, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = fx_exp_lut(m, x[i], op, 1, m.exp_values, m.exp_knots, kMfnrExpKnots);
}

}  // namespace pipesim
