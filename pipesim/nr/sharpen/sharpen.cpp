#include "pipesim/nr/sharpen/sharpen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/sharpen/sharpen_kernels.h"
#include "pipesim/plane_pool.h"

namespace pipesim {

namespace {

inline int16_t s16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A zeroed plane of width x height with padX columns and padY rows on each side.
class Plane {
 public:
  Plane(int width, int height, int padX, int padY)
      : stride(static_cast<ptrdiff_t>(width) + 2 * padX),
        rows(height + 2 * padY),
        padX_(padX),
        padY_(padY),
        data_(static_cast<int16_t*>(plane_calloc(static_cast<size_t>(stride) * rows, sizeof(int16_t)))) {}
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() { plane_free(data_); }
  int16_t* data() { return data_; }
  int16_t* at(int y, int x) { return data_ + (y + padY_) * stride + x + padX_; }
  size_t size() const { return static_cast<size_t>(stride) * rows; }
  void pad() { pad_replicate(data_, stride, rows, padX_, padY_); }

  const ptrdiff_t stride;
  const int rows;

 private:
  int padX_, padY_;
  int16_t* data_;
};

// Working luma at `workBits` precision: rounded down from deeper samples,
// shifted up from shallower ones.
void load_luma(const SharpenFrame& f, int workBits, Plane& y) {
  const int s = f.bits - workBits;
  for (int i = 0; i < f.height; ++i) {
    const uint16_t* in = f.in + static_cast<size_t>(i) * f.width;
    int16_t* o = y.at(i, 0);
    for (int j = 0; j < f.width; ++j) {
      int32_t v = in[j];
      if (s >= 1) v = (v + (1 << (std::min(s, 31) - 1))) >> std::min(s, 31);
      else if (s < 0) v = v << std::min(-s, 16);
      o[j] = s16(v);
    }
  }
  y.pad();
}

// One output sample from a result r at `workBits` precision clipped to 0..top.
inline uint16_t scale_back(int32_t r, int32_t top, int bits, int workBits) {
  int64_t v = std::clamp<int32_t>(r, 0, top);
  const int s = bits - workBits;
  v = s >= 0 ? v << std::min(s, 31) : v >> std::min(-s, 31);
  const int64_t ceiling = (int64_t{1} << std::clamp(bits, 0, 32)) - 1;
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, ceiling));
}

void luma_points(const int32_t fields[6], int fullScale, int16_t points[8]) {
  points[0] = 0;
  for (int k = 0; k < 6; ++k) points[k + 1] = s16(fields[k]);
  points[7] = s16(fullScale);
}

void map_plane(const int16_t points[8], const int32_t values[8], int fullScale, Plane& luma, Plane& out) {
  SharpLumaMap map(points, values, fullScale);
  map.fill(luma.data(), luma.stride, out.data(), out.stride, luma.rows, static_cast<int>(luma.stride));
}

SharpBilateralArgs bilateral_args(Plane& values, Plane& guide, Plane& out, Plane& sigma, int y0, int x0, int rows,
                                  int cols, const int16_t* kernel, int colRadius, int rowRadius, const int16_t* mask,
                                  const int16_t* range, int32_t shift) {
  SharpBilateralArgs a;
  a.values = values.at(y0, x0);
  a.guide = guide.at(y0, x0);
  a.out = out.at(y0, x0);
  a.sigma = sigma.at(y0, x0);
  a.valuesStride = values.stride, a.guideStride = guide.stride, a.outStride = out.stride;
  a.sigmaStride = sigma.stride;
  a.rows = rows, a.cols = cols;
  a.kernel = kernel;
  a.colRadius = colRadius, a.rowRadius = rowRadius;
  a.mask = mask;
  a.range = range;
  a.shift = shift;
  return a;
}

// (a (128 - ratio) + b ratio) / 128, rounded half away from zero, everywhere.
void blend128(Plane& a, Plane& b, int32_t ratio, Plane& out) {
  const int16_t* pa = a.data();
  const int16_t* pb = b.data();
  int16_t* o = out.data();
  for (size_t k = 0; k < out.size(); ++k) {
    o[k] = s16(sharp_round_shift(static_cast<int64_t>(pa[k]) * (128 - static_cast<int64_t>(ratio)) +
                                     static_cast<int64_t>(pb[k]) * ratio,
                                 7));
  }
}

constexpr int16_t kOnes3x3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// The high-frequency gain stage shared by V1 and V2: Hm from Hb and Hd, the
// detail magnitude m, and the activity X over the image.
void hf_activity(Plane& hb, Plane& hd, int32_t hbfRatio, int32_t strength, int depth, Plane& hm, Plane& magnitude,
                 Plane& activity, int width, int height) {
  const int64_t cap = (int64_t{1} << depth) * 128 - 128;
  for (size_t k = 0; k < hm.size(); ++k) {
    const int64_t mix = static_cast<int64_t>(hbfRatio) * hb.data()[k] + (256 - static_cast<int64_t>(hbfRatio)) * hd.data()[k];
    hm.data()[k] = s16(sharp_round_shift(mix, 8));
    const int64_t a = std::min<int64_t>(std::abs(static_cast<int64_t>(hm.data()[k]) * strength), cap);
    magnitude.data()[k] = s16((a + 64) >> 7);
  }
  conv2d_s16(magnitude.at(0, 0), activity.at(0, 0), static_cast<int>(magnitude.stride),
             static_cast<int>(activity.stride), height, width, kOnes3x3, 1);
  for (int i = 0; i < height; ++i) {
    int16_t* x = activity.at(i, 0);
    for (int j = 0; j < width; ++j) x[j] = s16((7 * static_cast<int32_t>(x[j])) >> 6);
  }
}

// w = floor((16 T[i] - f (T[i] - T[i+1])) / 16) for an activity X.
inline int32_t activity_weight(int32_t x, const int16_t* t) {
  const int i = std::min(x, 239) >> 4;
  const int32_t f = x & 15;
  return (16 * t[i] - f * (t[i] - t[i + 1])) >> 4;
}

}  // namespace

int sharpen_depth(int yuvBits) { return static_cast<unsigned>(yuvBits) < 8u ? yuvBits : 8; }

void sharpen_v1_mbf_kernel(const int32_t fields[12], int16_t kernel[13 * 17], int16_t mask[13 * 17]) {
  // Quadrant positions (rows 0..6, columns 0..8) of the twelve fields, then of
  // the six copies with the field they repeat.
  const int at[12][2] = {{6, 8}, {5, 8}, {5, 7}, {4, 8}, {3, 7}, {3, 5}, {1, 8}, {1, 6}, {2, 4}, {0, 4}, {4, 1}, {6, 0}};
  const int copies[6][3] = {{2, 2, 9}, {4, 3, 7}, {5, 5, 4}, {6, 3, 6}, {6, 6, 3}, {6, 7, 1}};
  int16_t qk[7][9] = {}, qm[7][9] = {};
  for (int k = 0; k < 12; ++k) qk[at[k][0]][at[k][1]] = s16(fields[k]), qm[at[k][0]][at[k][1]] = 1;
  for (const auto& c : copies) qk[c[0]][c[1]] = s16(fields[c[2]]), qm[c[0]][c[1]] = 1;
  for (int r = 0; r < 13; ++r) {
    for (int c = 0; c < 17; ++c) {
      const int qr = std::min(r, 12 - r), qc = std::min(c, 16 - c);
      kernel[r * 17 + c] = qk[qr][qc];
      mask[r * 17 + c] = qm[qr][qc];
    }
  }
}

void sharpen_v2_hbf_kernel(const int32_t fields[9], int16_t kernel[81], int16_t mask[81]) {
  const int at[9][2] = {{4, 4}, {4, 2}, {4, 0}, {3, 3}, {2, 4}, {2, 1}, {1, 2}, {0, 4}, {0, 0}};
  int16_t qk[5][5] = {};
  for (int k = 0; k < 9; ++k) qk[at[k][0]][at[k][1]] = s16(fields[k]);
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) {
      kernel[r * 9 + c] = qk[std::min(r, 8 - r)][std::min(c, 8 - c)];
      mask[r * 9 + c] = kernel[r * 9 + c] != 0 ? 1 : 0;
    }
  }
}

bool sharpen_v1(const SharpenV1Regs& g, const SharpenFrame& f) {
  if (f.bits < 8) return false;
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return true;
  const int depth = sharpen_depth(f.yuvBits);
  const int32_t top = (1 << depth) - 1;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(256, strength);
  luma_points(g.luma_point, 256, points);
  int16_t pbfKernel[9], hbfKernel[9], mfKernel[25], hfKernel[25], mbfKernel[13 * 17], mbfMask[13 * 17];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_3x3(g.hbf_kernel, hbfKernel);
  sharp_kernel_5x5(g.mf_kernel, mfKernel);
  sharp_kernel_5x5(g.hf_kernel, hfKernel);
  sharpen_v1_mbf_kernel(g.mbf_kernel, mbfKernel, mbfMask);

  constexpr int kPadX = 10, kPadY = 8;
  Plane y8(W, H, kPadX, kPadY);
  load_luma(f, 8, y8);
  Plane sp(W, H, kPadX, kPadY), sm(W, H, kPadX, kPadY), sh(W, H, kPadX, kPadY), cp(W, H, kPadX, kPadY),
      cn(W, H, kPadX, kPadY), ch(W, H, kPadX, kPadY);
  map_plane(points, g.pbf_sigma_inv, 256, y8, sp);
  map_plane(points, g.mbf_sigma_inv, 256, y8, sm);
  map_plane(points, g.hbf_sigma_inv, 256, y8, sh);
  map_plane(points, g.mf_clip_pos, 256, y8, cp);
  map_plane(points, g.mf_clip_neg, 256, y8, cn);
  map_plane(points, g.hf_clip, 256, y8, ch);

  // Base: Y8 blended with its bilateral pre-filter.
  Plane b(W, H, kPadX, kPadY), bb(W, H, kPadX, kPadY);
  sharp_bilateral(bilateral_args(y8, y8, b, sp, -7, -9, H + 14, W + 18, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  blend128(y8, b, g.pbf_ratio, bb);

  // Mid-frequency band, smoothed by the sparse 13 x 17 bilateral.
  Plane m(W, H, kPadX, kPadY), mb(W, H, kPadX, kPadY);
  sharp_mf_detail(y8.at(-6, -8), y8.at(-6, -8), m.at(-6, -8), y8.stride, m.stride, H + 12, W + 16, mfKernel, 2,
                  g.lratio, g.hratio, g.mf_sharp_ratio, cp.at(-6, -8), cn.at(-6, -8), depth);
  sharp_bilateral(bilateral_args(m, y8, mb, sm, 0, 0, H, W, mbfKernel, 8, 6, mbfMask, range, g.mbf_shift));

  // High-frequency band and its activity gain.
  Plane hd(W, H, kPadX, kPadY), hb(W, H, kPadX, kPadY), hm(W, H, kPadX, kPadY), mag(W, H, kPadX, kPadY),
      activity(W, H, 0, 0);
  sharp_hf_detail(y8.at(-2, -2), bb.at(-2, -2), hd.at(-2, -2), y8.stride, hd.stride, H + 4, W + 4, hfKernel, 2,
                  g.lratio, g.hratio, g.hf_sharp_ratio, ch.at(-2, -2), depth);
  sharp_bilateral(bilateral_args(hd, y8, hb, sh, -1, -1, H + 2, W + 2, hbfKernel, 1, 1, kOnes3x3, range, g.hbf_shift));
  hf_activity(hb, hd, g.hbf_ratio, g.local_sharp_strength, depth, hm, mag, activity, W, H);

  for (int i = 0; i < H; ++i) {
    const int16_t* base = g.yin_flt_en != 0 ? bb.at(i, 0) : y8.at(i, 0);
    const int16_t* mid = mb.at(i, 0);
    const int16_t* high = hm.at(i, 0);
    const int16_t* x = activity.at(i, 0);
    uint16_t* out = f.out + static_cast<size_t>(i) * W;
    for (int j = 0; j < W; ++j) {
      const int32_t w = activity_weight(x[j], strength);
      const int32_t gain = (high[j] * w) >> 8;
      const int32_t r = s16((128 * base[j] + mid[j] + gain) >> 7);
      out[j] = scale_back(r, top, f.bits, 8);
    }
  }
  return true;
}

bool sharpen_v2(const SharpenV2Regs& g, const SharpenFrame& f) {
  if (f.bits < 8) return false;
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return true;
  const int depth = sharpen_depth(f.yuvBits);
  const int32_t top = (1 << depth) - 1;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(256, strength);
  luma_points(g.luma_point, 256, points);
  int16_t pbfKernel[9], hfKernel[25], hbfKernel[81], hbfMask[81];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_5x5(g.hf_kernel, hfKernel);
  sharpen_v2_hbf_kernel(g.hbf_kernel, hbfKernel, hbfMask);

  constexpr int kPad = 7;
  Plane y8(W, H, kPad, kPad);
  load_luma(f, 8, y8);
  Plane sp(W, H, kPad, kPad), sh(W, H, kPad, kPad), ch(W, H, kPad, kPad);
  map_plane(points, g.pbf_sigma_inv, 256, y8, sp);
  map_plane(points, g.hbf_sigma_inv, 256, y8, sh);
  map_plane(points, g.hf_clip, 256, y8, ch);

  Plane b(W, H, kPad, kPad), bb(W, H, kPad, kPad);
  sharp_bilateral(bilateral_args(y8, y8, b, sp, -5, -5, H + 10, W + 10, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  blend128(y8, b, g.pbf_ratio, bb);

  Plane hd(W, H, kPad, kPad), hb(W, H, kPad, kPad), hm(W, H, kPad, kPad), mag(W, H, kPad, kPad), activity(W, H, 0, 0);
  sharp_hf_detail(y8.at(-5, -5), bb.at(-5, -5), hd.at(-5, -5), y8.stride, hd.stride, H + 10, W + 10, hfKernel, 2,
                  g.lratio, g.hratio, g.sharp_ratio, ch.at(-5, -5), depth);
  sharp_bilateral(bilateral_args(hd, y8, hb, sh, -1, -1, H + 2, W + 2, hbfKernel, 4, 4, hbfMask, range, g.hbf_shift));
  hf_activity(hb, hd, g.hbf_ratio, g.local_sharp_strength, depth, hm, mag, activity, W, H);

  for (int i = 0; i < H; ++i) {
    const int16_t* base = y8.at(i, 0);
    const int16_t* high = hm.at(i, 0);
    const int16_t* x = activity.at(i, 0);
    uint16_t* out = f.out + static_cast<size_t>(i) * W;
    for (int j = 0; j < W; ++j) {
      const int32_t w = activity_weight(x[j], strength);
      const int32_t gain = (high[j] * w) >> 8;
      const int32_t r = s16((128 * base[j] + gain) >> 7);
      out[j] = scale_back(r, top, f.bits, 8);
    }
  }
  return true;
}

void sharpen_v3(const SharpenV3Regs& g, const SharpenFrame& f) {
  const int W = f.width, H = f.height;
  if (W <= 0 || H <= 0) return;
  int16_t range[11], strength[17], points[8];
  sharp_range_table(range);
  sharp_strength_curve(1024, strength);
  luma_points(g.luma_point, 1024, points);
  int16_t pbfKernel[9], splitKernel[9], bfKernel[9];
  sharp_kernel_3x3(g.pbf_kernel, pbfKernel);
  sharp_kernel_3x3(g.split_kernel, splitKernel);
  sharp_kernel_3x3(g.bf_kernel, bfKernel);

  Plane y10(W, H, 1, 1);
  load_luma(f, 10, y10);
  // Luma maps over the image.
  Plane sp(W, H, 0, 0), clip(W, H, 0, 0), sb(W, H, 0, 0), local(W, H, 0, 0);
  {
    const int32_t* curves[4] = {g.pbf_sigma_inv, g.hf_clip, g.bf_sigma_inv, g.local_sharp_strength};
    Plane* maps[4] = {&sp, &clip, &sb, &local};
    for (int k = 0; k < 4; ++k) {
      SharpLumaMap map(points, curves[k], 1024);
      map.fill(y10.at(0, 0), y10.stride, maps[k]->data(), maps[k]->stride, H, W);
    }
  }

  // Pre-filter and blend.
  Plane b(W, H, 0, 0), bb(W, H, 0, 0);
  sharp_bilateral_fine(bilateral_args(y10, y10, b, sp, 0, 0, H, W, pbfKernel, 1, 1, kOnes3x3, range, g.pbf_shift));
  for (int i = 0; i < H; ++i) {
    const int16_t* y = y10.at(i, 0);
    const int16_t* pb = b.at(i, 0);
    int16_t* o = bb.at(i, 0);
    for (int j = 0; j < W; ++j) {
      o[j] = s16(sharp_round_shift(static_cast<int64_t>(y[j]) * (128 - static_cast<int64_t>(g.pbf_ratio)) +
                                       static_cast<int64_t>(pb[j]) * g.pbf_ratio,
                                   7));
    }
  }

  // Split into low-pass and detail; the guide blends the low-pass with Y10.
  Plane detail(W, H, 1, 1), low(W, H, 1, 1), guide(W, H, 1, 1);
  sharp_split(y10.at(0, 0), bb.at(0, 0), detail.at(0, 0), low.at(0, 0), y10.stride, bb.stride, detail.stride, H, W,
              splitKernel, 1);
  for (int i = 0; i < H; ++i) {
    const int16_t* y = y10.at(i, 0);
    const int16_t* lo = low.at(i, 0);
    int16_t* o = guide.at(i, 0);
    for (int j = 0; j < W; ++j) {
      const int64_t l = sharp_round_shift(lo[j], 5);
      o[j] = s16(sharp_round_shift(static_cast<int64_t>(y[j]) * (128 - static_cast<int64_t>(g.gaus_ratio)) +
                                       l * g.gaus_ratio,
                                   7));
    }
  }
  guide.pad();
  detail.pad();

  // Guided detail filter, blend, and the weight of each pixel.
  Plane db(W, H, 0, 0), dm(W, H, 0, 0), weight(W, H, 1, 1), average(W, H, 0, 0);
  sharp_bilateral_fine(bilateral_args(detail, guide, db, sb, 0, 0, H, W, bfKernel, 1, 1, kOnes3x3, range, g.bf_shift));
  for (int i = 0; i < H; ++i) {
    const int16_t* d = detail.at(i, 0);
    const int16_t* fd = db.at(i, 0);
    const int16_t* l = local.at(i, 0);
    int16_t* o = dm.at(i, 0);
    int16_t* w = weight.at(i, 0);
    for (int j = 0; j < W; ++j) {
      const int64_t mix = static_cast<int64_t>(d[j]) * (128 - static_cast<int64_t>(g.bf_ratio)) +
                          static_cast<int64_t>(fd[j]) * g.bf_ratio;
      o[j] = s16((mix + 64) >> 7);
      // A negative strength counts as none: the curve has no entries below 0.
      const int64_t a = std::clamp<int64_t>(std::abs(static_cast<int64_t>(o[j])) * l[j], 0, 32736);
      const int32_t q = static_cast<int32_t>(a >> 5);
      const int k = std::min(q, 960) >> 6;
      const int32_t fr = q & 63;
      w[j] = s16((64 * strength[k] - fr * (strength[k] - strength[k + 1])) >> 6);
    }
  }
  weight.pad();
  conv2d_s16(weight.at(0, 0), average.at(0, 0), static_cast<int>(weight.stride), static_cast<int>(average.stride), H,
             W, kOnes3x3, 1);

  for (int i = 0; i < H; ++i) {
    const int16_t* a = average.at(i, 0);
    const int16_t* c = clip.at(i, 0);
    const int16_t* d = dm.at(i, 0);
    const int16_t* base = bb.at(i, 0);
    uint16_t* out = f.out + static_cast<size_t>(i) * W;
    for (int j = 0; j < W; ++j) {
      const int64_t avg = (113 * static_cast<int64_t>(a[j])) >> 10;
      const int64_t limit = 128 * static_cast<int64_t>(c[j]);
      const int64_t v = std::max(std::min(static_cast<int64_t>(d[j]) * g.sharp_ratio, limit), -limit);
      const int64_t k = (avg * v) >> 10;
      const int64_t r = (128 * static_cast<int64_t>(base[j]) + k) >> 7;
      out[j] = scale_back(static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX)), 1023, f.bits, 10);
    }
  }
}

int sharpen_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxsharpenModule*>(object);
  module_enter(m, in, out);
  if (m->enable != 0) {
    const int width = static_cast<int16_t>(m->hdr.width);
    const int height = static_cast<int16_t>(m->hdr.height);
    // The frame and whatever chroma follows, but never past the slot.
    const size_t count =
        width > 0 && height > 0 ? std::min(size_t{3} * width * height, kSlotSamples) : 0;
    if (in != out && count > 0) std::memcpy(out->slotData[0], in->slotData[0], count * sizeof(uint16_t));
    SharpenFrame frame{in->slotData[0], out->slotData[0], width, height, static_cast<int16_t>(m->hdr.bitDepth),
                       m->hdr.outBits};
    if (static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) > kSlotSamples) frame.width = frame.height = 0;
    const char* version = m->hdr.vxsharpenVersion;
    const size_t textBytes = sizeof m->hdr.vxsharpenVersion;
    bool ok = true;
    if (std::strncmp(version, "V1", textBytes) == 0) {
      ok = sharpen_v1(m->regs.v1, frame);
    } else if (std::strncmp(version, "V2", textBytes) == 0) {
      ok = sharpen_v2(m->regs.v2, frame);
    } else if (std::strncmp(version, "V3", textBytes) == 0) {
      sharpen_v3(m->regs.v3, frame);
    } else {
      sim_log(TR_ERROR, "VXSHARPEN version \"%.*s\" is not V1, V2 or V3, frame passed through",
              static_cast<int>(strnlen(version, textBytes)), version);
    }
    if (!ok) sim_log(TR_ERROR, "vx_sharpen input bit must > VX_SHARPEN2_BIT(%d)", 8);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
