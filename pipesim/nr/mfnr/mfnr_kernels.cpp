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

namespace pipesim {

namespace {

int floor_log2_of_ceil(int src, int dst) {
  if (dst <= 0) return 0;
  const int ratio = (src + dst - 1) / dst;
  return static_cast<int>(std::floor(std::log2(static_cast<float>(std::max(ratio, 1)))));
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
    for (int i = 0; i < dstH; ++i) {
      const float* row = src + static_cast<size_t>(std::min(i, srcH - 1)) * srcW;
      for (int j = 0; j < dstW; ++j) dst[static_cast<size_t>(i) * dstW + j] = row[std::min(j, srcW - 1)];
    }
    return;
  }
  bx = std::max(bx, 0);
  by = std::max(by, 0);
  const int bw = 1 << bx, bh = 1 << by, d = bx + by;
  const FxOp* shiftOp = op ? op + 1 : nullptr;
  const int fracBits = shiftOp ? mfnr_format_table()[shiftOp->out_format].F : 0;
  const double fracScale = std::ldexp(1.0, fracBits);
  for (int i = 0; i < dstH; ++i) {
    for (int j = 0; j < dstW; ++j) {
      float acc = 0.0f;
      for (int k = 0; k < bh; ++k) {
        const float* row = src + static_cast<size_t>(std::min(i * bh + k, srcH - 1)) * srcW;
        for (int l = 0; l < bw; ++l) acc = fx_add(m, row[std::min(j * bw + l, srcW - 1)], acc, op);
      }
      if (op) {
        if (d > 0) acc = fx_shift(m, acc, d, shiftOp);
        if (m.fixed_point_mode) {
          const double s = static_cast<double>(acc) * fracScale;
          acc = static_cast<float>(static_cast<double>(static_cast<int64_t>(s >= 0 ? s + 0.5 : s - 0.5)) / fracScale);
        }
      } else {
        acc = acc / std::ldexp(1.0f, d);
      }
      dst[static_cast<size_t>(i) * dstW + j] = acc;
    }
  }
}

void nearest_copy(const float* src, float* dst, int srcW, int srcH, int dstW, int dstH) {
  for (int i = 0; i < dstH; ++i) {
    const float* row = src + static_cast<size_t>(std::min(i, srcH - 1)) * srcW;
    for (int j = 0; j < dstW; ++j) dst[static_cast<size_t>(i) * dstW + j] = row[std::min(j, srcW - 1)];
  }
}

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
  int32_t wx[16], wy[16];
  for (int k = 0; k < fx; ++k) wx[k] = 2 * (fx - k) - 1;
  for (int k = 0; k < fy; ++k) wy[k] = 2 * (fy - k) - 1;
  const int total = cx + cy + 2;

  // Fixed point: the source as integers of the triple's operand-1 scale.
  const FxOp* first = ops ? ops + 3 * ((cx + cy + 1) / 2) : nullptr;
  const bool fixed = first && m.fixed_point_mode && first->enabled;
  std::vector<int32_t> ints;
  const FxOp* shiftOp = fixed ? first + 2 : nullptr;
  const int shiftBits = fixed ? total + first->in_frac[1] : total;
  if (fixed) {
    ints.resize(static_cast<size_t>(srcW) * srcH);
    const double s = static_cast<double>(first->in_scale[1]);
    for (size_t k = 0; k < ints.size(); ++k) {
      const double v = static_cast<double>(src[k]) * s;
      ints[k] = static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
    }
  }
  auto at = [&](int r, int c) { return static_cast<size_t>(std::min(r, srcH - 1)) * srcW + std::min(c, srcW - 1); };
  // Weighted sum of up to four neighbours; weights (a, b) on the first pair, (c, d) on the second.
  auto blend = [&](size_t p0, int32_t w0, size_t p1, int32_t w1, size_t p2, int32_t w2, size_t p3, int32_t w3) {
    if (fixed) {
      const int32_t top = w0 * ints[p0] + w1 * ints[p1];
      const int32_t bottom = w2 * ints[p2] + w3 * ints[p3];
      const uint32_t sum = static_cast<uint32_t>(top) + static_cast<uint32_t>(bottom);
      return fx_shift(m, static_cast<float>(sum), shiftBits, shiftOp);
    }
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
  if (grid != dst) {
    for (int row = 0; row < dstH; ++row) {
      std::copy_n(grid + static_cast<size_t>(row) * wp, dstW, dst + static_cast<size_t>(row) * dstW);
    }
  }
}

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
    if (small) {
      for (int j = inFrom; j < inTo; ++j) {
        const float* a = rows[0] + j - 1;
        const float* b = rows[1] + j - 1;
        const float* c = rows[2] + j - 1;
        const float corners = a[0] + a[2] + c[0] + c[2];
        const float edges = a[1] + b[0] + b[2] + c[1];
        const double acc = static_cast<double>(coef[0]) * corners + static_cast<double>(coef[1]) * edges +
                           static_cast<double>(coef[2]) * b[1];
        out[j] = static_cast<float>(acc);
      }
    } else {
      for (int j = inFrom; j < inTo; ++j) {
        const float* a = rows[0] + j - 2;
        const float* b = rows[1] + j - 2;
        const float* c = rows[2] + j - 2;
        const float* d = rows[3] + j - 2;
        const float* e = rows[4] + j - 2;
        const float s0 = a[0] + a[4] + e[0] + e[4];
        const float s1 = a[1] + a[3] + b[0] + b[4] + d[0] + d[4] + e[1] + e[3];
        const float s2 = a[2] + c[0] + c[4] + e[2];
        const float s3 = b[1] + b[3] + d[1] + d[3];
        const float s4 = b[2] + c[1] + c[3] + d[2];
        const double acc = static_cast<double>(coef[0]) * s0 + static_cast<double>(coef[1]) * s1 +
                           static_cast<double>(coef[2]) * s2 + static_cast<double>(coef[3]) * s3 +
                           static_cast<double>(coef[4]) * s4 + static_cast<double>(coef[5]) * c[2];
        out[j] = static_cast<float>(acc);
      }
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
