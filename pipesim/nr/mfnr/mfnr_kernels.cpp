// MFNR image kernels: block-average down-scaler, bilinear up-scaler and the
// symmetric convolution; and the GAIN-block calls of the module.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/gain_block.h"
#include "pipesim/gain_tables.h"
#include "pipesim/nr/mfnr/mfnr.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

int floor_log2_of_ceil(int src, int dst) {
  if (dst <= 0) return 0;
  const int ratio = (src + dst - 1) / dst;
  return static_cast<int>(std::floor(std::log2(static_cast<float>(std::max(ratio, 1)))));
}

template <class Out>
void nearest_copy(const float* src, Out* dst, int srcW, int srcH, int dstW, int dstH) {
  for (int i = 0; i < dstH; ++i) {
    const float* row = src + static_cast<size_t>(std::min(i, srcH - 1)) * srcW;
    Out* out = dst + static_cast<size_t>(i) * dstW;
    const int inside = std::min(dstW, srcW);
    for (int j = 0; j < inside; ++j) out[j] = row[j];
    for (int j = inside; j < dstW; ++j) out[j] = row[srcW - 1];
  }
}

// Block sums of one source row into the accumulators of one output row:
// acc[j] = add(row[j * step + l], acc[j]) for the block columns l < step. The
// caller passes the n outputs whose whole block lies inside the row.
PIPESIM_ROW_LOOP
void add_block_row_fixed(const float* __restrict row, float* __restrict acc, int n, int step, FxAddLane add) {
  for (int l = 0; l < step; ++l) {
    for (int j = 0; j < n; ++j) acc[j] = add(row[j * step + l], acc[j]);
  }
}

PIPESIM_ROW_LOOP
void add_block_row_float(const float* __restrict row, float* __restrict acc, int n, int step) {
  for (int l = 0; l < step; ++l) {
    for (int j = 0; j < n; ++j) acc[j] = row[j * step + l] + acc[j];
  }
}

// The block average of a plain shift record: the fixed-point shift, then the
// rounding to the shift record's fraction bits, half away from zero, through
// 32-bit integers. False when a rounded value leaves their range: the caller
// then rounds the row again in 64 bits.
PIPESIM_ROW_LOOP
bool finish_blocks_fixed(const float* __restrict acc, float* __restrict out, int n, FxShiftLane shift,
                         double fracScale, fx_detail::Int32Bounds b) {
  int outside = 0;
  for (int j = 0; j < n; ++j) {
    const double s = static_cast<double>(shift(acc[j])) * fracScale;
    double t = s + (s >= 0 ? 0.5 : -0.5);
    outside |= static_cast<int>(t <= b.lo) | static_cast<int>(t >= b.hi);
    t = t < b.lo ? b.lo : t;
    t = t > b.hi ? b.hi : t;
    out[j] = static_cast<float>(static_cast<double>(static_cast<int32_t>(t)) / fracScale);
  }
  return outside == 0;
}

template <class Out>
void downscale_impl(const vxisp_mfnr& m, const float* src, Out* dst, int srcW, int srcH, int dstW, int dstH, int bx,
                    int by, const FxOp* op) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  if (bx == -1 && by == -1) {
    bx = floor_log2_of_ceil(srcW, dstW);
    by = floor_log2_of_ceil(srcH, dstH);
  }
  if (bx == 0 && by == 0) {
    nearest_copy(src, dst, srcW, srcH, dstW, dstH);
    return;
  }
  bx = std::max(bx, 0);
  by = std::max(by, 0);
  const int bw = 1 << bx, bh = 1 << by, d = bx + by;
  const FxOp* shiftOp = op ? op + 1 : nullptr;
  const int fracBits = shiftOp ? mfnr_format_table()[shiftOp->out_format].F : 0;
  const double fracScale = std::ldexp(1.0, fracBits);
  // Outputs whose block columns all lie inside the row; the rest repeat the last column.
  const int inside = std::min(dstW, srcW / bw);
  const bool addFixed = fx_plain_32(m, op), addFloat = !fx_detail::active(m, op);
  const bool finishFixed = op && d > 0 && m.fixed_point_mode && fx_plain_32(m, shiftOp);
  std::vector<float> acc(static_cast<size_t>(dstW)), done(static_cast<size_t>(dstW));
  for (int i = 0; i < dstH; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = 0; k < bh; ++k) {
      const float* row = src + static_cast<size_t>(std::min(i * bh + k, srcH - 1)) * srcW;
      if (addFixed) add_block_row_fixed(row, acc.data(), inside, bw, FxAddLane(*op));
      else if (addFloat) add_block_row_float(row, acc.data(), inside, bw);
      else {
        for (int l = 0; l < bw; ++l) {
          for (int j = 0; j < inside; ++j) acc[j] = fx_add(m, row[j * bw + l], acc[j], op);
        }
      }
      // Blocks over the right edge, sample by sample.
      for (int j = inside; j < dstW; ++j) {
        for (int l = 0; l < bw; ++l) acc[j] = fx_add(m, row[std::min(j * bw + l, srcW - 1)], acc[j], op);
      }
    }
    Out* out = dst + static_cast<size_t>(i) * dstW;
    if (finishFixed && finish_blocks_fixed(acc.data(), done.data(), dstW, FxShiftLane(*shiftOp, d), fracScale, {})) {
      for (int j = 0; j < dstW; ++j) out[j] = done[j];
      continue;
    }
    for (int j = 0; j < dstW; ++j) {
      float a = acc[j];
      if (op) {
        if (d > 0) a = fx_shift(m, a, d, shiftOp);
        if (m.fixed_point_mode) {
          const double s = static_cast<double>(a) * fracScale;
          a = static_cast<float>(static_cast<double>(static_cast<int64_t>(s >= 0 ? s + 0.5 : s - 0.5)) / fracScale);
        }
      } else {
        a = a / std::ldexp(1.0f, d);
      }
      out[j] = a;
    }
  }
}

// The float form: each weighted pair by fx_mul_add without a record, the pairs
// added in float, the sum divided by fx_shift without a record.
void float_expansion(const vxisp_mfnr& m, const float* src, float* grid, int srcW, int srcH, int wp, int hp, int fx,
                     int fy, int total) {
  int32_t wx[16], wy[16];
  for (int k = 0; k < fx; ++k) wx[k] = 2 * (fx - k) - 1;
  for (int k = 0; k < fy; ++k) wy[k] = 2 * (fy - k) - 1;
  auto at = [&](int r, int c) { return static_cast<size_t>(std::min(r, srcH - 1)) * srcW + std::min(c, srcW - 1); };
  auto blend = [&](size_t p0, int32_t w0, size_t p1, int32_t w1, size_t p2, int32_t w2, size_t p3, int32_t w3) {
    const float top = fx_mul_add(m, static_cast<float>(w0), src[p0], static_cast<float>(w1), src[p1], nullptr);
    const float bottom = fx_mul_add(m, static_cast<float>(w2), src[p2], static_cast<float>(w3), src[p3], nullptr);
    return fx_shift(m, top + bottom, total, nullptr);
  };
  const int hx = fx / 2, hy = fy / 2;
  for (int row = 0; row < hp; ++row) {
    const bool topEdge = row < hy, bottomEdge = row >= hp - hy;
    const int r = (row - hy) / fy, ky = (row - hy) % fy;
    float* outRow = grid + static_cast<size_t>(row) * wp;
    for (int col = 0; col < wp; ++col) {
      const bool leftEdge = col < hx, rightEdge = col >= wp - hx;
      const int c = (col - hx) / fx, kx = (col - hx) % fx;
      float v;
      if ((topEdge || bottomEdge) && (leftEdge || rightEdge)) {
        v = src[at(topEdge ? 0 : srcH - 1, leftEdge ? 0 : srcW - 1)];
      } else if (leftEdge || rightEdge) {
        const int sc = leftEdge ? 0 : srcW - 1;
        if (fy == 1) v = src[at(r, sc)];
        else v = blend(at(r, sc), 2 * fx * wy[ky], at(r, sc), 0, at(r + 1, sc), 2 * fx * (2 * fy - wy[ky]), at(r + 1, sc), 0);
      } else if (topEdge || bottomEdge) {
        const int sr = topEdge ? 0 : srcH - 1;
        if (fx == 1) v = src[at(sr, c)];
        else v = blend(at(sr, c), 2 * fy * wx[kx], at(sr, c + 1), 2 * fy * (2 * fx - wx[kx]), at(sr, c), 0, at(sr, c), 0);
      } else if (fx == 1) {
        v = blend(at(r, c), 2 * wy[ky], at(r, c), 0, at(r + 1, c), 2 * (2 * fy - wy[ky]), at(r + 1, c), 0);
      } else if (fy == 1) {
        v = blend(at(r, c), 2 * wx[kx], at(r, c + 1), 2 * (2 * fx - wx[kx]), at(r, c), 0, at(r, c), 0);
      } else {
        v = blend(at(r, c), wx[kx] * wy[ky], at(r, c + 1), (2 * fx - wx[kx]) * wy[ky], at(r + 1, c),
                  wx[kx] * (2 * fy - wy[ky]), at(r + 1, c + 1), (2 * fx - wx[kx]) * (2 * fy - wy[ky]));
      }
      outRow[col] = v;
    }
  }
}

// The source as integers of the given scale, rounded half away from zero.
PIPESIM_ROW_LOOP
void scale_to_ints(const float* __restrict src, int32_t* __restrict ints, size_t count, double scale) {
  for (size_t k = 0; k < count; ++k) {
    const double v = static_cast<double>(src[k]) * scale;
    ints[k] = static_cast<int32_t>(v + (v >= 0 ? 0.5 : -0.5));
  }
}

// Vertical pass of the integer expansion over one output row: v[c] = wTop *
// top[c] + wBottom * bottom[c] for c < n, wrapping in 32 bits like the sums it
// feeds; v has room for n + 1 values.
PIPESIM_INT_ROW_LOOP
void blend_rows_u32(const int32_t* __restrict top, const int32_t* __restrict bottom, uint32_t* __restrict v, int n,
                    uint32_t wTop, uint32_t wBottom) {
  for (int c = 0; c < n; ++c) {
    v[c] = wTop * static_cast<uint32_t>(top[c]) + wBottom * static_cast<uint32_t>(bottom[c]);
  }
  v[n] = v[n - 1];  // column c + 1 clamps at the last column
}

// Horizontal pass for one phase: sum[c] = wLeft * v[c] + wRight * v[c + 1].
PIPESIM_INT_ROW_LOOP
void blend_columns_u32(const uint32_t* __restrict v, uint32_t* __restrict sum, int n, uint32_t wLeft,
                       uint32_t wRight) {
  for (int c = 0; c < n; ++c) sum[c] = wLeft * v[c] + wRight * v[c + 1];
}

// The weighted sums through the triple's plain shift record.
PIPESIM_ROW_LOOP
void shift_sums(const uint32_t* __restrict sum, float* __restrict out, int n, FxShiftLane shift) {
  for (int c = 0; c < n; ++c) out[c] = shift(static_cast<float>(sum[c]));
}

// The expansion with records: every weighted sum of the float form's four
// neighbours is formed on the integer plane. The products and pair sums wrap
// modulo 2^32, so the sum is formed as a vertical pass then a horizontal one.
class IntegerExpansion {
 public:
  IntegerExpansion(const vxisp_mfnr& m, const float* src, int srcW, int srcH, int fx, int fy, int wp,
                   const FxOp* first, int shiftBits)
      : m_(m), src_(src), srcW_(srcW), srcH_(srcH), fx_(fx), fy_(fy), shiftOp_(first + 2), shiftBits_(shiftBits),
        plainShift_(fx_plain_32(m, first + 2)), intPlane_(static_cast<size_t>(srcW) * srcH), ints_(intPlane_.data()),
        v_(static_cast<size_t>(srcW) + 1), sums_(static_cast<size_t>(std::max(srcW, wp / fx + 1)) + 1),
        values_(sums_.size()) {
    scale_to_ints(src, ints_, static_cast<size_t>(srcW) * srcH, static_cast<double>(first->in_scale[1]));
    for (int k = 0; k < fx; ++k) wx_[k] = static_cast<uint32_t>(2 * (fx - k) - 1);
    for (int k = 0; k < fy; ++k) wy_[k] = static_cast<uint32_t>(2 * (fy - k) - 1);
  }

  // Row `row` of the padded grid of width wp.
  void fill_row(float* out, int row, int wp, int hp) {
    const int hx = fx_ / 2, hy = fy_ / 2;
    const bool topEdge = row < hy, bottomEdge = row >= hp - hy;
    if (topEdge || bottomEdge) {
      const int sr = topEdge ? 0 : srcH_ - 1;
      const float* srcRow = src_ + static_cast<size_t>(sr) * srcW_;
      std::fill(out, out + hx, srcRow[0]);
      std::fill(out + wp - hx, out + wp, srcRow[srcW_ - 1]);
      if (fx_ == 1) {
        for (int col = hx; col < wp - hx; ++col) out[col] = srcRow[std::min(col - hx, srcW_ - 1)];
        return;
      }
      const int32_t* ints = row_ints(sr);
      blend_rows_u32(ints, ints, v_.data(), srcW_, static_cast<uint32_t>(2 * fy_), 0);
      middle_columns(out, wp);
      return;
    }
    const int r = (row - hy) / fy_, ky = (row - hy) % fy_;
    const float* srcRow = src_ + static_cast<size_t>(std::min(r, srcH_ - 1)) * srcW_;
    if (fy_ == 1) {
      blend_rows_u32(row_ints(r), row_ints(r), v_.data(), srcW_, 2, 0);
      std::fill(out, out + hx, srcRow[0]);
      std::fill(out + wp - hx, out + wp, srcRow[srcW_ - 1]);
    } else {
      blend_rows_u32(row_ints(r), row_ints(r + 1), v_.data(), srcW_, wy_[ky], static_cast<uint32_t>(2 * fy_) - wy_[ky]);
      // Left and right bands: the vertical blend alone, times 2 Fx.
      const uint32_t edge[2] = {static_cast<uint32_t>(2 * fx_) * v_[0],
                                static_cast<uint32_t>(2 * fx_) * v_[static_cast<size_t>(srcW_ - 1)]};
      const float left = shift_one(edge[0]), right = shift_one(edge[1]);
      std::fill(out, out + hx, left);
      std::fill(out + wp - hx, out + wp, right);
    }
    if (fx_ == 1) {
      // One output column per source column (clamped): twice the vertical blend.
      const int inside = std::min(wp, srcW_);
      blend_columns_u32(v_.data(), sums_.data(), inside, 2, 0);
      for (int col = inside; col < wp; ++col) sums_[static_cast<size_t>(col)] = 2u * v_[static_cast<size_t>(srcW_ - 1)];
      emit(out, sums_.data(), wp);
      return;
    }
    middle_columns(out, wp);
  }

 private:
  const int32_t* row_ints(int r) const { return ints_ + static_cast<size_t>(std::min(r, srcH_ - 1)) * srcW_; }

  float shift_one(uint32_t sum) const {
    const float x = static_cast<float>(sum);
    return plainShift_ ? FxShiftLane(*shiftOp_, shiftBits_)(x) : fx_shift(m_, x, shiftBits_, shiftOp_);
  }

  void emit(float* out, const uint32_t* sums, int n) {
    if (plainShift_) {
      shift_sums(sums, out, n, FxShiftLane(*shiftOp_, shiftBits_));
    } else {
      for (int c = 0; c < n; ++c) out[c] = fx_shift(m_, static_cast<float>(sums[c]), shiftBits_, shiftOp_);
    }
  }

  // Columns Fx/2 .. wp - Fx/2 - 1 from the vertical blend v_ (source columns
  // c and c + 1, clamped); on edge rows v_ already holds 2 Fy times the row.
  void middle_columns(float* out, int wp) {
    const int hx = fx_ / 2;
    const int count = wp - 2 * hx;
    for (int kx = 0; kx < fx_ && kx < count; ++kx) {
      const int n = (count - kx + fx_ - 1) / fx_;
      if (n <= 0) continue;
      const uint32_t wl = wx_[kx], wr = static_cast<uint32_t>(2 * fx_) - wx_[kx];
      // Columns with c < srcW take v[c], v[c + 1] directly; past that both clamp to the last.
      const int direct = std::min(n, srcW_);  // v_[srcW] repeats the last column
      blend_columns_u32(v_.data(), sums_.data(), direct, wl, wr);
      for (int c = direct; c < n; ++c) sums_[static_cast<size_t>(c)] = (wl + wr) * v_[static_cast<size_t>(srcW_ - 1)];
      emit(values_.data(), sums_.data(), n);
      float* dst = out + hx + kx;
      for (int c = 0; c < n; ++c) dst[static_cast<size_t>(c) * fx_] = values_[static_cast<size_t>(c)];
    }
  }

  const vxisp_mfnr& m_;
  const float* src_;
  int srcW_, srcH_, fx_, fy_;
  const FxOp* shiftOp_;
  int shiftBits_;
  bool plainShift_;
  MfnrScratch<int32_t> intPlane_;
  int32_t* ints_;
  std::vector<uint32_t> v_, sums_;
  std::vector<float> values_;
  uint32_t wx_[16] = {}, wy_[16] = {};
};

}  // namespace

void mfnr_downscale(const vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH,
                    int bx, int by, const FxOp* op) {
  downscale_impl(m, src, dst, srcW, srcH, dstW, dstH, bx, by, op);
}

void mfnr_downscale_d(const vxisp_mfnr& m, const float* src, double* dst, int srcW, int srcH, int dstW, int dstH,
                      int bx, int by, const FxOp* op) {
  downscale_impl(m, src, dst, srcW, srcH, dstW, dstH, bx, by, op);
}

void mfnr_upscale(vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH, int cx,
                  int cy, const FxOp* ops, int /*reserved*/) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  if (cx == -1 && cy == -1) {
    cx = static_cast<int>(std::ceil(std::log2(static_cast<float>(dstW) / static_cast<float>(srcW))));
    cy = static_cast<int>(std::ceil(std::log2(static_cast<float>(dstH) / static_cast<float>(srcH))));
  }
  cx = std::clamp(cx, 0, 4);
  cy = std::clamp(cy, 0, 4);
  if ((cx == 0 && cy == 0) || (srcW == dstW && srcH == dstH)) {
    nearest_copy(src, dst, srcW, srcH, dstW, dstH);
    return;
  }
  if (dstW < srcW || dstH < srcH) console_printf("buf size can't be less than src size\n");
  const int fx = 1 << cx, fy = 1 << cy;
  const int wp = fx * ((dstW + fx - 1) / fx), hp = fy * ((dstH + fy - 1) / fy);
  std::vector<float> own;
  float* grid = dst;
  if (wp != dstW || hp != dstH) {
    const int64_t need = static_cast<int64_t>(wp) * hp;
    if (m.upscale_buffer && m.upscale_capacity >= need) {
      grid = m.upscale_buffer;
    } else {
      own.resize(static_cast<size_t>(need));
      grid = own.data();
    }
  }
  const int total = cx + cy + 2;
  const FxOp* first = ops ? ops + 3 * ((cx + cy + 1) / 2) : nullptr;
  if (first && m.fixed_point_mode && first->enabled) {
    IntegerExpansion expansion(m, src, srcW, srcH, fx, fy, wp, first, total + first->in_frac[1]);
    for (int row = 0; row < hp; ++row) expansion.fill_row(grid + static_cast<size_t>(row) * wp, row, wp, hp);
  } else {
    float_expansion(m, src, grid, srcW, srcH, wp, hp, fx, fy, total);
  }
  if (grid != dst) {
    for (int row = 0; row < dstH; ++row) {
      std::copy_n(grid + static_cast<size_t>(row) * wp, dstW, dst + static_cast<size_t>(row) * dstW);
    }
  }
}

namespace {

PIPESIM_ROW_LOOP
void abs_diff_row_fixed(const float* __restrict a, const float* __restrict b, float* __restrict out, size_t n,
                        FxSubLane sub, FxAbsLane abs) {
  for (size_t k = 0; k < n; ++k) out[k] = abs(sub(a[k], b[k]));
}

// The same in single precision: false when a sample left the exact range.
PIPESIM_ROW_LOOP
bool abs_diff_row_single(const float* __restrict a, const float* __restrict b, float* __restrict out, size_t n,
                         FxSubLaneSingle sub, FxAbsLaneSingle abs) {
  int outside = 0;
  for (size_t k = 0; k < n; ++k) out[k] = abs(sub(a[k], b[k], outside), outside);
  return outside == 0;
}

// Single-precision rows run in chunks; a chunk that leaves their range is redone.
constexpr size_t kSingleChunk = 4096;

}  // namespace

void mfnr_abs_diff_row(const vxisp_mfnr& m, const float* a, const float* b, float* out, size_t n, const FxOp* sub,
                       const FxOp* abs) {
  if (fx_plain_32(m, sub) && fx_plain_32(m, abs)) {
    if (!FxSubLaneSingle::usable(*sub) || !FxAbsLaneSingle::usable(*abs)) {
      abs_diff_row_fixed(a, b, out, n, FxSubLane(*sub), FxAbsLane(*abs));
      return;
    }
    for (size_t k = 0; k < n; k += kSingleChunk) {
      const size_t c = std::min(kSingleChunk, n - k);
      if (!abs_diff_row_single(a + k, b + k, out + k, c, FxSubLaneSingle(*sub), FxAbsLaneSingle(*abs))) {
        abs_diff_row_fixed(a + k, b + k, out + k, c, FxSubLane(*sub), FxAbsLane(*abs));
      }
    }
    return;
  }
  for (size_t k = 0; k < n; ++k) out[k] = fx_abs(m, fx_sub(m, a[k], b[k], sub), abs);
}

namespace {

// Columns from..to-1 of one output row whose windows lie inside the plane: the
// bin sums add their samples in row order, as the general path does.
PIPESIM_ROW_LOOP
void conv3_row(const float* __restrict r0, const float* __restrict r1, const float* __restrict r2,
               float* __restrict out, int from, int to, double k0, double k1, double k2) {
  for (int j = from; j < to; ++j) {
    const float corners = r0[j - 1] + r0[j + 1] + r2[j - 1] + r2[j + 1];
    const float edges = r0[j] + r1[j - 1] + r1[j + 1] + r2[j];
    out[j] = static_cast<float>(k0 * corners + k1 * edges + k2 * r1[j]);
  }
}

PIPESIM_ROW_LOOP
void conv5_row(const float* __restrict a, const float* __restrict b, const float* __restrict c,
               const float* __restrict d, const float* __restrict e, float* __restrict out, int from, int to,
               const double* __restrict k) {
  for (int j = from; j < to; ++j) {
    const float s0 = a[j - 2] + a[j + 2] + e[j - 2] + e[j + 2];
    const float s1 = a[j - 1] + a[j + 1] + b[j - 2] + b[j + 2] + d[j - 2] + d[j + 2] + e[j - 1] + e[j + 1];
    const float s2 = a[j] + c[j - 2] + c[j + 2] + e[j];
    const float s3 = b[j - 1] + b[j + 1] + d[j - 1] + d[j + 1];
    const float s4 = b[j] + c[j - 1] + c[j + 1] + d[j];
    out[j] = static_cast<float>(k[0] * s0 + k[1] * s1 + k[2] * s2 + k[3] * s3 + k[4] * s4 + k[5] * c[j]);
  }
}

void conv3_inside(const float* const* rows, float* out, int from, int to, const float* coef) {
  conv3_row(rows[0], rows[1], rows[2], out, from, to, static_cast<double>(coef[0]), static_cast<double>(coef[1]),
            static_cast<double>(coef[2]));
}

void conv5_inside(const float* const* rows, float* out, int from, int to, const float* coef) {
  double k[6];
  for (int b = 0; b < 6; ++b) k[b] = static_cast<double>(coef[b]);
  conv5_row(rows[0], rows[1], rows[2], rows[3], rows[4], out, from, to, k);
}

}  // namespace

void mfnr_conv2(vxisp_mfnr& m, const float* src, float* dst, const float* kernel, int radius, int width, int height,
                const FxOp* /*op*/, int type) {
  if (type != 0 && type != 1) {
    console_printf("conv2 type error \n");
    pipesim_fatal(1);
  }
  const bool small = radius == 1;
  const int r = small ? 1 : 2, n = 2 * r + 1;
  const int bins = small ? m.sym3_count : m.sym5_count;
  const int32_t* index = small ? m.sym3_index : m.sym5_index;
  const int32_t* pos = small ? m.sym3_pos : m.sym5_pos;
  const int32_t* mult = small ? m.sym3_mult : m.sym5_mult;
  std::copy_n(index, n * n, m.conv_index);
  float sum = 0.0f;
  for (int b = 0; b < bins; ++b) {
    m.conv_coef[b] = kernel[pos[b]];
    sum += static_cast<float>(mult[b]) * m.conv_coef[b];
  }
  m.conv_coef[bins - 1] = m.conv_coef[bins - 1] + 1.0f - sum;
  if (width <= 0 || height <= 0) return;
  std::vector<int> rowAt(static_cast<size_t>(height + 2 * r)), colAt(static_cast<size_t>(width + 2 * r));
  for (int i = -r; i < height + r; ++i) rowAt[static_cast<size_t>(i + r)] = std::clamp(i, 0, height - 1);
  for (int j = -r; j < width + r; ++j) colAt[static_cast<size_t>(j + r)] = std::clamp(j, 0, width - 1);
  const float* coef = m.conv_coef;
  for (int i = 0; i < height; ++i) {
    const float* rows[5];
    for (int k = 0; k < n; ++k) rows[k] = src + static_cast<size_t>(rowAt[static_cast<size_t>(i + k)]) * width;
    float* out = dst + static_cast<size_t>(i) * width;
    // Columns whose window lies inside the plane take fixed offsets; the bin
    // sums add their samples in row order, as the general path below does.
    const int inFrom = std::min(r, width), inTo = std::max(inFrom, width - r);
    if (inTo > inFrom) {
      if (small) conv3_inside(rows, out, inFrom, inTo, coef);
      else conv5_inside(rows, out, inFrom, inTo, coef);
    }
    for (int j = 0; j < width; ++j) {
      if (j == inFrom && inTo > inFrom) j = inTo;
      if (j >= width) break;
      float binSum[6] = {0, 0, 0, 0, 0, 0};
      const int* cols = &colAt[static_cast<size_t>(j)];
      for (int k = 0; k < n; ++k) {
        for (int l = 0; l < n; ++l) binSum[m.conv_index[k * n + l]] += rows[k][cols[l]];
      }
      double acc = 0.0;
      for (int b = 0; b < bins; ++b) acc += static_cast<double>(coef[b]) * binSum[b];
      out[j] = static_cast<float>(acc);
    }
  }
}

MfnrGainHooks& mfnr_gain_hooks() {
  static MfnrGainHooks hooks{mfnr_store_gain, mfnr_write_gain_tables, mfnr_advance_gain_write_slot,
                             mfnr_advance_gain_read_slot};
  return hooks;
}

}  // namespace pipesim
