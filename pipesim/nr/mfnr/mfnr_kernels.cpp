// MFNR image kernels: block-average down-scaler, bilinear up-scaler and the
// symmetric convolution; and the GAIN-block calls of the module.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/gain_block.h"
#include "pipesim/gain_tables.h"
#include "pipesim/nr/mfnr/mfnr.h"
#include "pipesim/nr/mfnr/mfnr_rows.h"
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

// next[j] = the block sums of add_block_row_fixed, a block column at a time;
// acc is left as it was.
template <int Step>
MFNR_FX_INLINE int add_blocks_single(const float* __restrict row, const float* __restrict acc,
                                     float* __restrict next, int n, int step, const FxAddLaneSingle& add) {
  const int s = Step > 0 ? Step : step;
  int outside = 0;
  for (int j = 0; j < n; ++j) next[j] = add(row[j * s], acc[j], outside);
  for (int l = 1; l < s; ++l) {
    for (int j = 0; j < n; ++j) next[j] = add(row[j * s + l], next[j], outside);
  }
  return outside;
}

PIPESIM_INT_ROW_LOOP
bool add_block_row_single(const float* __restrict row, const float* __restrict acc, float* __restrict next, int n,
                          int step, FxAddLaneSingle add) {
  switch (step) {
    case 2: return add_blocks_single<2>(row, acc, next, n, step, add) == 0;
    case 4: return add_blocks_single<4>(row, acc, next, n, step, add) == 0;
    case 8: return add_blocks_single<8>(row, acc, next, n, step, add) == 0;
    default: return add_blocks_single<0>(row, acc, next, n, step, add) == 0;
  }
}

// SingleBounds from out of line, opaque to the optimiser (see SingleBounds).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noipa))
#endif
fx_detail::SingleBounds single_bounds() {
  return fx_detail::SingleBounds();
}

// Block sums as integers. When the add record's second scale undoes its
// result step (s1 * res_inv = 1), each sum of the record is exact while its
// integers stay below 2^24: a block's sum is then the sum of its samples'
// quantised integers in any order. Per source row: sum[x] (+)= q(row[x]),
// mag[x] (+)= |q|; the count of samples outside the single-precision range.
PIPESIM_INT_ROW_LOOP
int quantised_column_sums(const float* __restrict row, int32_t* __restrict sum, int32_t* __restrict mag, int count,
                          float scale, bool first, fx_detail::SingleBounds bounds) {
  int outside = 0;
  if (first) {
    for (int x = 0; x < count; ++x) {
      const int32_t q = fx_detail::q32_single(row[x], scale, bounds, outside);
      sum[x] = q;
      mag[x] = q < 0 ? -q : q;
    }
  } else {
    for (int x = 0; x < count; ++x) {
      const int32_t q = fx_detail::q32_single(row[x], scale, bounds, outside);
      sum[x] += q;
      mag[x] += q < 0 ? -q : q;
    }
  }
  return outside;
}

template <int Step>
MFNR_FX_INLINE int block_sums(const int32_t* __restrict sum, const int32_t* __restrict mag, float* __restrict acc,
                              int n, int step, float inv) {
  const int s = Step > 0 ? Step : step;
  int outside = 0;
  for (int j = 0; j < n; ++j) {
    int32_t total = 0, size = 0;
    for (int l = 0; l < s; ++l) {
      total += sum[j * s + l];
      size += mag[j * s + l];
    }
    outside |= static_cast<int>(size >= (1 << 24));
    acc[j] = static_cast<float>(total) * inv;
  }
  return outside;
}

// acc[j] for the n blocks of bw columns; false when a block's integers reach 2^24.
PIPESIM_INT_ROW_LOOP
bool finish_block_sums(const int32_t* __restrict sum, const int32_t* __restrict mag, float* __restrict acc, int n,
                       int bw, float inv) {
  switch (bw) {
    case 2: return block_sums<2>(sum, mag, acc, n, bw, inv) == 0;
    case 4: return block_sums<4>(sum, mag, acc, n, bw, inv) == 0;
    case 8: return block_sums<8>(sum, mag, acc, n, bw, inv) == 0;
    default: return block_sums<0>(sum, mag, acc, n, bw, inv) == 0;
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
// then rounds the row again in 64 bits. fracScale is a power of two, so the
// division by it is the product with its exact inverse.
PIPESIM_ROW_LOOP
bool finish_blocks_fixed(const float* __restrict acc, float* __restrict out, int n, FxShiftLane shift,
                         double fracScale, double fracStep, fx_detail::Int32Bounds b) {
  int outside = 0;
  for (int j = 0; j < n; ++j) {
    const double s = static_cast<double>(shift(acc[j])) * fracScale;
    double t = s + (s >= 0 ? 0.5 : -0.5);
    outside |= static_cast<int>(t <= b.lo) | static_cast<int>(t >= b.hi);
    t = t < b.lo ? b.lo : t;
    t = t > b.hi ? b.hi : t;
    out[j] = static_cast<float>(static_cast<double>(static_cast<int32_t>(t)) * fracStep);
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
  const bool addSingle = addFixed && bw > 1 && FxAddLaneSingle::usable(*op);
  // Up to 256 samples a block: the magnitude sums stay inside 32 bits.
  const bool blocksInt = addSingle && bw * bh <= 256 &&
                         static_cast<double>(op->in_scale[1]) * op->res_inv == 1.0;
  std::vector<float> acc(static_cast<size_t>(dstW)), done(static_cast<size_t>(dstW)), next(static_cast<size_t>(dstW));
  std::vector<int32_t> colSum(blocksInt ? static_cast<size_t>(inside) * bw : 0), colMag(colSum.size());
  const fx_detail::SingleBounds bounds = single_bounds();
  for (int i = 0; i < dstH; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    bool insideDone = false;
    if (blocksInt && inside > 0) {
      int outside = 0;
      for (int k = 0; k < bh; ++k) {
        const float* row = src + static_cast<size_t>(std::min(i * bh + k, srcH - 1)) * srcW;
        outside |= quantised_column_sums(row, colSum.data(), colMag.data(), inside * bw,
                                         static_cast<float>(op->in_scale[0]), k == 0, bounds);
      }
      insideDone = outside == 0 && finish_block_sums(colSum.data(), colMag.data(), acc.data(), inside, bw,
                                                     static_cast<float>(op->res_inv));
      if (!insideDone) std::fill(acc.begin(), acc.end(), 0.0f);
    }
    for (int k = 0; k < bh; ++k) {
      const float* row = src + static_cast<size_t>(std::min(i * bh + k, srcH - 1)) * srcW;
      if (!insideDone) {
        if (addSingle && add_block_row_single(row, acc.data(), next.data(), inside, bw, FxAddLaneSingle(*op))) {
          std::copy(acc.begin() + inside, acc.end(), next.begin() + inside);
          acc.swap(next);
        } else if (addFixed) {
          add_block_row_fixed(row, acc.data(), inside, bw, FxAddLane(*op));
        } else if (addFloat) {
          add_block_row_float(row, acc.data(), inside, bw);
        } else {
          for (int l = 0; l < bw; ++l) {
            for (int j = 0; j < inside; ++j) acc[j] = fx_add(m, row[j * bw + l], acc[j], op);
          }
        }
      }
      // Blocks over the right edge, sample by sample.
      for (int j = inside; j < dstW; ++j) {
        for (int l = 0; l < bw; ++l) acc[j] = fx_add(m, row[std::min(j * bw + l, srcW - 1)], acc[j], op);
      }
    }
    Out* out = dst + static_cast<size_t>(i) * dstW;
    if (finishFixed) {
      // Float rows take the result in place; a row that fails is rewritten below.
      float* finished = done.data();
      if constexpr (std::is_same_v<Out, float>) finished = out;
      if (finish_blocks_fixed(acc.data(), finished, dstW, FxShiftLane(*shiftOp, d), fracScale,
                              std::ldexp(1.0, -fracBits), {})) {
        if constexpr (!std::is_same_v<Out, float>) std::copy_n(done.data(), dstW, out);
        continue;
      }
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
PIPESIM_INT_ROW_LOOP
void scale_to_ints(const float* __restrict src, int32_t* __restrict ints, size_t count, double scale) {
  for (size_t k = 0; k < count; ++k) {
    const double v = static_cast<double>(src[k]) * scale;
    ints[k] = static_cast<int32_t>(v + (v >= 0 ? 0.5 : -0.5));
  }
}

// fx_shift of a weighted sum (a 32-bit unsigned integer as a float) in single
// precision: the sum times a power-of-two operand scale is an integer, so the
// quantisation only saturates (32-bit records at 2^31, which is also the float
// of the largest int32), and the power-of-two scales multiply exactly. In the
// sum's units: min(sum, 2^31 / scale) * (scale * result factor).
struct SumShift {
  float cap, mult;
  MFNR_FX_INLINE float operator()(uint32_t sum) const {
    const float x = static_cast<float>(sum);
    return (x < cap ? x : cap) * mult;
  }
  // False when the record's scales are not of that form; the caller then
  // shifts sample by sample.
  static bool make(const vxisp_mfnr& m, const FxOp* op, int n, SumShift& s) {
    // Non-zero results stay between 2^-126 and 2^127.
    auto normal_pow2 = [](double v) {
      int e = 0;
      return v > 0 && std::frexp(v, &e) == 0.5 && e - 1 >= -126 && e - 1 <= 90;
    };
    constexpr float kNoCap = std::numeric_limits<float>::infinity();
    if (!fx_detail::active(m, op)) {
      s = {kNoCap, static_cast<float>(std::ldexp(1.0, -n))};
      return normal_pow2(std::ldexp(1.0, -n));
    }
    const bool wide = op->wide || op->wide_ext;
    const double scale = wide ? static_cast<double>(op->in_scale64[0]) : static_cast<double>(op->in_scale[0]);
    const double mult = scale * std::ldexp(1.0, -(n + op->op_frac));
    // A power of two from 1 to 2^30: the 64-bit product never saturates.
    int e = 0;
    if (!(scale >= 1 && scale <= 1073741824.0 && std::frexp(scale, &e) == 0.5) || !normal_pow2(mult)) return false;
    s = {wide ? kNoCap : static_cast<float>(2147483648.0 / scale), static_cast<float>(mult)};
    return true;
  }
};

// Horizontal pass over `rows` integer source rows: h[j] = wl[j] * row[c0[j]] +
// wr[j] * row[c1[j]] for the n output columns, wrapping in 32 bits like every
// sum of the expansion.
PIPESIM_INT_ROW_LOOP
void expand_columns(const int32_t* __restrict ints, int srcW, int rows, uint32_t* __restrict h, int n,
                    const int32_t* __restrict c0, const int32_t* __restrict c1, const uint32_t* __restrict wl,
                    const uint32_t* __restrict wr) {
  for (int i = 0; i < rows; ++i) {
    const int32_t* row = ints + static_cast<size_t>(i) * srcW;
    uint32_t* out = h + static_cast<size_t>(i) * n;
    for (int j = 0; j < n; ++j) {
      out[j] = wl[j] * static_cast<uint32_t>(row[c0[j]]) + wr[j] * static_cast<uint32_t>(row[c1[j]]);
    }
  }
}

MFNR_FX_INLINE void blend_shift_row(const uint32_t* __restrict top, const uint32_t* __restrict bottom,
                                    float* __restrict out, int n, uint32_t wt, uint32_t wb, SumShift shift) {
  for (int j = 0; j < n; ++j) out[j] = shift(wt * top[j] + wb * bottom[j]);
}

// Vertical pass and shift over output rows: row i blends the horizontal rows
// top[i] and bottom[i] (offsets into h) with weights wt[i], wb[i].
PIPESIM_INT_ROW_LOOP
void blend_shift_rows(const uint32_t* h, int n, const int32_t* top, const int32_t* bottom, const uint32_t* wt,
                      const uint32_t* wb, int rows, float* dst, int stride, SumShift shift) {
  for (int i = 0; i < rows; ++i) {
    blend_shift_row(h + static_cast<size_t>(top[i]) * n, h + static_cast<size_t>(bottom[i]) * n,
                    dst + static_cast<size_t>(i) * stride, n, wt[i], wb[i], shift);
  }
}

// The expansion with records: every weighted sum of the float form's four
// neighbours is formed on the integer plane. The products and sums wrap modulo
// 2^32, so any order of the two passes gives the same sums: each source row
// is expanded along the row once, then output rows blend two such rows.
class IntegerExpansion {
 public:
  IntegerExpansion(const vxisp_mfnr& m, const float* src, int srcW, int srcH, int fx, int fy, int wp, int hp,
                   const FxOp* first, int shiftBits)
      : m_(m), src_(src), srcW_(srcW), srcH_(srcH), fx_(fx), fy_(fy), cx_(log2_of(fx)), cy_(log2_of(fy)), wp_(wp),
        hp_(hp), shiftOp_(first + 2),
        shiftBits_(shiftBits) {
    const size_t count = static_cast<size_t>(srcW) * srcH;
    if (count <= kSmall) {
      small_.resize(std::max(small_.size(), count));
      ints_ = small_.data();
    } else {
      large_ = std::make_unique<MfnrScratch<int32_t>>(count);
      ints_ = large_->data();
    }
    scale_to_ints(src, ints_, count, static_cast<double>(first->in_scale[1]));
    laneShift_ = SumShift::make(m, shiftOp_, shiftBits, shift_);
  }

  // Columns x0 .. x0 + w - 1 of rows y0 .. y0 + h - 1 of the padded grid (wp x
  // hp), to dst with the given row stride.
  void fill(float* dst, int stride, int x0, int y0, int w, int h) {
    if (w <= 0 || h <= 0) return;
    column_tables(x0, w);
    row_tables(y0, h);
    for (int i = 0; i < h;) {
      const int end = chunk_end(i, h, w);
      fill_rows(i, end, dst + static_cast<size_t>(i) * stride, stride, w);
      i = end;
    }
  }

  // out = fx_sub(a, expansion) over whole rows of a dstW x dstH result, a
  // block of rows at a time: the expansion never exists as a whole plane.
  void fill_sub(const FxOp* sub, const float* a, float* out, int dstW, int dstH) {
    if (dstW <= 0 || dstH <= 0) return;
    column_tables(0, dstW);
    row_tables(0, dstH);
    for (int i = 0; i < dstH;) {
      const int end = chunk_end(i, dstH, dstW, kSubChunkSamples);
      const size_t at = static_cast<size_t>(i) * dstW, count = static_cast<size_t>(end - i) * dstW;
      if (rows_.size() < count) rows_.resize(count);
      fill_rows(i, end, rows_.data(), dstW, dstW);
      fx_row_sub(m_, sub, a + at, rows_.data(), out + at, static_cast<int>(count));
      i = end;
    }
  }

 private:
  static constexpr size_t kSmall = 1 << 16, kChunkSamples = 1 << 15;
  // fill_sub's blocks: their expansion stays in the cache for the subtraction.
  static constexpr size_t kSubChunkSamples = 1 << 13;

  // The end of the block of output rows from i whose horizontal rows fit the
  // buffer (the row tables are set).
  int chunk_end(int i, int h, int w, size_t samples = kChunkSamples) const {
    const int maxRows = std::max(2, static_cast<int>(samples / static_cast<size_t>(w)));
    const int lo = rTop_[static_cast<size_t>(i)];
    int end = i;
    while (end < h && rBottom_[static_cast<size_t>(end)] - lo < maxRows) ++end;
    return end;
  }

  // Output rows i .. end - 1 (w columns from the tables' first), row i at out.
  void fill_rows(int i, int end, float* out, int stride, int w) {
    const int lo = rTop_[static_cast<size_t>(i)], hi = rBottom_[static_cast<size_t>(end - 1)];
    const size_t need = static_cast<size_t>(hi - lo + 1) * w;
    if (horizontal_.size() < need) horizontal_.resize(need);
    uint32_t* horizontal = horizontal_.data();
    expand_columns(ints_ + static_cast<size_t>(lo) * srcW_, srcW_, hi - lo + 1, horizontal, w, c0_.data(),
                   c1_.data(), wl_.data(), wr_.data());
    int32_t* top = top_.data();
    int32_t* bottom = bottom_.data();
    for (int k = i; k < end; ++k) {
      top[k] = rTop_[static_cast<size_t>(k)] - lo;
      bottom[k] = rBottom_[static_cast<size_t>(k)] - lo;
    }
    if (laneShift_) {
      blend_shift_rows(horizontal, w, top + i, bottom + i, wt_.data() + i, wb_.data() + i, end - i, out, stride,
                       shift_);
    } else {
      for (int k = i; k < end; ++k) shift_row(k, out + static_cast<size_t>(k - i) * stride, w);
    }
    raw_samples(out, stride, w, i, end);
  }

  static int log2_of(int f) {
    int c = 0;
    while ((1 << c) < f) ++c;
    return c;
  }

  // Per output position along one axis (columns or rows) from `first`: the
  // two source positions and their weights. The bands of f/2 positions at
  // either end take twice f times the edge position (marked in `edge`); with
  // f 1 every position is twice its source position.
  static void axis_tables(int first, int count, int f, int shift, int srcLen, int padded, std::vector<int32_t>& i0,
                          std::vector<int32_t>& i1, std::vector<uint32_t>& w0, std::vector<uint32_t>& w1,
                          std::vector<uint8_t>& edge) {
    for (auto* v : {&i0, &i1}) v->resize(static_cast<size_t>(count));
    for (auto* v : {&w0, &w1}) v->resize(static_cast<size_t>(count));
    edge.resize(static_cast<size_t>(count));
    const int half = f / 2, last = srcLen - 1;
    for (int j = 0; j < count; ++j) {
      const int pos = first + j;
      int a, b;
      uint32_t l, r;
      bool atEdge = false;
      if (f == 1) {
        a = b = std::min(pos, last);
        l = 2;
        r = 0;
      } else if (pos < half || pos >= padded - half) {
        a = b = pos < half ? 0 : last;
        l = static_cast<uint32_t>(2 * f);
        r = 0;
        atEdge = true;
      } else {
        const int c = (pos - half) >> shift, k = (pos - half) & (f - 1);
        a = std::min(c, last);
        b = std::min(c + 1, last);
        l = static_cast<uint32_t>(2 * (f - k) - 1);
        r = static_cast<uint32_t>(2 * f) - l;
      }
      i0[static_cast<size_t>(j)] = a;
      i1[static_cast<size_t>(j)] = b;
      w0[static_cast<size_t>(j)] = l;
      w1[static_cast<size_t>(j)] = r;
      edge[static_cast<size_t>(j)] = atEdge ? 1 : 0;
    }
  }

  void column_tables(int x0, int w) { axis_tables(x0, w, fx_, cx_, srcW_, wp_, c0_, c1_, wl_, wr_, edgeCol_); }

  void row_tables(int y0, int h) {
    for (auto* v : {&top_, &bottom_}) v->resize(static_cast<size_t>(h));
    axis_tables(y0, h, fy_, cy_, srcH_, hp_, rTop_, rBottom_, wt_, wb_, edgeRow_);
  }

  // Output row k through the shift record sample by sample.
  void shift_row(int k, float* out, int w) {
    const uint32_t* top = horizontal_.data() + static_cast<size_t>(top_[static_cast<size_t>(k)]) * w;
    const uint32_t* bottom = horizontal_.data() + static_cast<size_t>(bottom_[static_cast<size_t>(k)]) * w;
    const uint32_t wt = wt_[static_cast<size_t>(k)], wb = wb_[static_cast<size_t>(k)];
    const bool plain = fx_plain_32(m_, shiftOp_);
    for (int j = 0; j < w; ++j) {
      const float x = static_cast<float>(wt * top[j] + wb * bottom[j]);
      out[j] = plain ? FxShiftLane(*shiftOp_, shiftBits_)(x) : fx_shift(m_, x, shiftBits_, shiftOp_);
    }
  }

  // Samples copied from the source unweighted: the corners (with Fx 1 the
  // whole top and bottom bands), and with Fy 1 the side bands.
  // Rows from .. to - 1, row `from` at dst.
  void raw_samples(float* dst, int stride, int w, int from, int to) {
    const uint8_t* edgeRow = edgeRow_.data();
    const uint8_t* edgeCol = edgeCol_.data();
    const int32_t* rTop = rTop_.data();
    const int32_t* c0 = c0_.data();
    for (int i = from; i < to; ++i) {
      if (fy_ > 1 && !edgeRow[i]) continue;
      const float* srcRow = src_ + static_cast<size_t>(rTop[i]) * srcW_;
      float* out = dst + static_cast<size_t>(i - from) * stride;
      for (int j = 0; j < w; ++j) {
        if (fx_ == 1 || edgeCol[j]) out[j] = srcRow[c0[j]];
      }
    }
  }

  const vxisp_mfnr& m_;
  const float* src_;
  int srcW_, srcH_, fx_, fy_, cx_, cy_, wp_, hp_;
  const FxOp* shiftOp_;
  int shiftBits_;
  SumShift shift_{};
  bool laneShift_ = false;
  int32_t* ints_ = nullptr;
  std::unique_ptr<MfnrScratch<int32_t>> large_;
  // Kept from call to call: the tiles expand thousands of small planes a frame.
  static thread_local std::vector<int32_t> small_, c0_, c1_, rTop_, rBottom_, top_, bottom_;
  static thread_local std::vector<uint32_t> wl_, wr_, wt_, wb_, horizontal_;
  static thread_local std::vector<uint8_t> edgeCol_, edgeRow_;
  static thread_local std::vector<float> rows_;
};

thread_local std::vector<int32_t> IntegerExpansion::small_, IntegerExpansion::c0_, IntegerExpansion::c1_,
    IntegerExpansion::rTop_, IntegerExpansion::rBottom_, IntegerExpansion::top_, IntegerExpansion::bottom_;
thread_local std::vector<uint32_t> IntegerExpansion::wl_, IntegerExpansion::wr_, IntegerExpansion::wt_,
    IntegerExpansion::wb_, IntegerExpansion::horizontal_;
thread_local std::vector<uint8_t> IntegerExpansion::edgeCol_, IntegerExpansion::edgeRow_;
thread_local std::vector<float> IntegerExpansion::rows_;

}  // namespace

void mfnr_downscale(const vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH,
                    int bx, int by, const FxOp* op) {
  downscale_impl(m, src, dst, srcW, srcH, dstW, dstH, bx, by, op);
}

void mfnr_downscale_d(const vxisp_mfnr& m, const float* src, double* dst, int srcW, int srcH, int dstW, int dstH,
                      int bx, int by, const FxOp* op) {
  downscale_impl(m, src, dst, srcW, srcH, dstW, dstH, bx, by, op);
}

namespace {

// The factors of an up-scale and the padded grid they expand to; false when
// the call is a plain copy.
struct UpscalePlan {
  int cx, cy, fx, fy, wp, hp;
};

bool plan_upscale(int srcW, int srcH, int dstW, int dstH, int cx, int cy, UpscalePlan& p) {
  if (cx == -1 && cy == -1) {
    cx = static_cast<int>(std::ceil(std::log2(static_cast<float>(dstW) / static_cast<float>(srcW))));
    cy = static_cast<int>(std::ceil(std::log2(static_cast<float>(dstH) / static_cast<float>(srcH))));
  }
  cx = std::clamp(cx, 0, 4);
  cy = std::clamp(cy, 0, 4);
  if ((cx == 0 && cy == 0) || (srcW == dstW && srcH == dstH)) return false;
  p.cx = cx;
  p.cy = cy;
  p.fx = 1 << cx;
  p.fy = 1 << cy;
  p.wp = p.fx * ((dstW + p.fx - 1) / p.fx);
  p.hp = p.fy * ((dstH + p.fy - 1) / p.fy);
  return true;
}

const FxOp* integer_records(const vxisp_mfnr& m, const FxOp* ops, const UpscalePlan& p) {
  const FxOp* first = ops ? ops + 3 * ((p.cx + p.cy + 1) / 2) : nullptr;
  return first && m.fixed_point_mode && first->enabled ? first : nullptr;
}

}  // namespace

void mfnr_upscale(vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH, int cx,
                  int cy, const FxOp* ops, int /*reserved*/) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  UpscalePlan p{};
  if (!plan_upscale(srcW, srcH, dstW, dstH, cx, cy, p)) {
    nearest_copy(src, dst, srcW, srcH, dstW, dstH);
    return;
  }
  if (dstW < srcW || dstH < srcH) console_printf("buf size can't be less than src size\n");
  const int total = p.cx + p.cy + 2;
  if (const FxOp* first = integer_records(m, ops, p)) {
    // Only the rows and columns inside dst are formed.
    IntegerExpansion expansion(m, src, srcW, srcH, p.fx, p.fy, p.wp, p.hp, first, total + first->in_frac[1]);
    expansion.fill(dst, dstW, 0, 0, dstW, dstH);
    return;
  }
  std::vector<float> own;
  float* grid = dst;
  if (p.wp != dstW || p.hp != dstH) {
    const int64_t need = static_cast<int64_t>(p.wp) * p.hp;
    if (m.upscale_buffer && m.upscale_capacity >= need) {
      grid = m.upscale_buffer;
    } else {
      own.resize(static_cast<size_t>(need));
      grid = own.data();
    }
  }
  float_expansion(m, src, grid, srcW, srcH, p.wp, p.hp, p.fx, p.fy, total);
  if (grid != dst) {
    for (int row = 0; row < dstH; ++row) {
      std::copy_n(grid + static_cast<size_t>(row) * p.wp, dstW, dst + static_cast<size_t>(row) * dstW);
    }
  }
}

void mfnr_upscale_sub(vxisp_mfnr& m, const float* src, int srcW, int srcH, int dstW, int dstH, int cx, int cy,
                      const FxOp* ops, const FxOp* sub, const float* a, float* out) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  UpscalePlan p{};
  const FxOp* first = plan_upscale(srcW, srcH, dstW, dstH, cx, cy, p) ? integer_records(m, ops, p) : nullptr;
  if (first && dstW >= srcW && dstH >= srcH) {
    IntegerExpansion expansion(m, src, srcW, srcH, p.fx, p.fy, p.wp, p.hp, first,
                               p.cx + p.cy + 2 + first->in_frac[1]);
    expansion.fill_sub(sub, a, out, dstW, dstH);
    return;
  }
  const size_t count = static_cast<size_t>(dstW) * dstH;
  MfnrScratch<float> expanded(count);
  mfnr_upscale(m, src, expanded.data(), srcW, srcH, dstW, dstH, cx, cy, ops, 0);
  fx_row_sub(m, sub, a, expanded.data(), out, static_cast<int>(count));
}

void mfnr_upscale_window(vxisp_mfnr& m, const float* src, int srcW, int srcH, int dstW, int dstH, int cx, int cy,
                         const FxOp* ops, int x0, int y0, int w, int h, float* out) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || w <= 0 || h <= 0) return;
  UpscalePlan p{};
  const FxOp* first = plan_upscale(srcW, srcH, dstW, dstH, cx, cy, p) ? integer_records(m, ops, p) : nullptr;
  if (first && dstW >= srcW && dstH >= srcH) {
    IntegerExpansion expansion(m, src, srcW, srcH, p.fx, p.fy, p.wp, p.hp, first,
                               p.cx + p.cy + 2 + first->in_frac[1]);
    expansion.fill(out, w, x0, y0, w, h);
    return;
  }
  std::vector<float> whole(static_cast<size_t>(dstW) * dstH);
  mfnr_upscale(m, src, whole.data(), srcW, srcH, dstW, dstH, cx, cy, ops, 0);
  for (int i = 0; i < h; ++i) {
    std::copy_n(whole.data() + static_cast<size_t>(y0 + i) * dstW + x0, w, out + static_cast<size_t>(i) * w);
  }
}

namespace {

PIPESIM_INT_ROW_LOOP
void abs_diff_row_fixed(const float* __restrict a, const float* __restrict b, float* __restrict out, size_t n,
                        FxSubLane sub, FxAbsLane abs) {
  for (size_t k = 0; k < n; ++k) out[k] = abs(sub(a[k], b[k]));
}

// The same in single precision: false when a sample left the exact range.
PIPESIM_INT_ROW_LOOP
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
PIPESIM_INT_ROW_LOOP
void conv3_row(const float* __restrict r0, const float* __restrict r1, const float* __restrict r2,
               float* __restrict out, int from, int to, double k0, double k1, double k2) {
  for (int j = from; j < to; ++j) {
    const float corners = r0[j - 1] + r0[j + 1] + r2[j - 1] + r2[j + 1];
    const float edges = r0[j] + r1[j - 1] + r1[j + 1] + r2[j];
    out[j] = static_cast<float>(k0 * corners + k1 * edges + k2 * r1[j]);
  }
}

PIPESIM_INT_ROW_LOOP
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
    throw RunStopped(kExitModuleFailed);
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
