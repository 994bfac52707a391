#include "pipesim/nr/edgefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/curve_interp.h"

namespace pipesim {

namespace {

// A zero-filled work plane; a failed allocation ends the process.
template <class T>
class ZeroPlane {
 public:
  explicit ZeroPlane(size_t count) : data_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))) {
    if (!data_) {
      console_printf("Malloc Fail!\n");
      pipesim_fatal(1);
    }
  }
  ZeroPlane(const ZeroPlane&) = delete;
  ZeroPlane& operator=(const ZeroPlane&) = delete;
  ~ZeroPlane() { std::free(data_); }
  T* data() { return data_; }

 private:
  T* data_;
};

// sign(x) * ((|x| + a) >> n), with sign(0) = -1.
inline int64_t rnd(int64_t x, int64_t a, int n) { return x > 0 ? (x + a) >> n : -((-x + a) >> n); }

constexpr int kPad = 5;
constexpr int kStepX[4] = {1, 0, 1, -1};
constexpr int kStepY[4] = {0, 1, 1, 1};
// Activities along a direction's five samples: the mean deviation with weights
// 1 2 2 2 1, or the difference kernels 1 -2 2 -2 1 and 1 -2 0 2 -1.
constexpr int kWeightKnots[16] = {0, 1, 2, 3, 5, 7, 11, 15, 23, 31, 47, 63, 95, 127, 191, 255};

// Symmetric 5x5 kernel from taps t0 (centre) .. t5 (corners).
void symmetric_5x5(const int32_t taps[6], int16_t kernel[25]) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int ay = std::abs(dy), ax = std::abs(dx);
      int k;
      if (ay + ax == 0) k = 0;
      else if (ay + ax == 1) k = 1;
      else if (ay == 1 && ax == 1) k = 2;
      else if (ay + ax == 2) k = 3;
      else if (ay + ax == 3) k = 4;
      else k = 5;
      kernel[(dy + 2) * 5 + dx + 2] = static_cast<int16_t>(taps[k]);
    }
  }
}

// The non-zero taps of a (2r+1)^2 kernel as plane offsets; zero taps add nothing.
struct Tap {
  ptrdiff_t offset;
  int32_t weight;
};
std::vector<Tap> kernel_taps(const int16_t* kernel, int radius, ptrdiff_t stride) {
  std::vector<Tap> taps;
  const int side = 2 * radius + 1;
  for (int k = -radius; k <= radius; ++k) {
    for (int l = -radius; l <= radius; ++l) {
      const int16_t w = kernel[(k + radius) * side + l + radius];
      if (w != 0) taps.push_back({k * stride + l, w});
    }
  }
  return taps;
}

// One row of a tap sum: acc[x] = sum of src[x + offset] * weight, in 32-bit
// unsigned arithmetic (wrapping; callers cut it to their width). Tap by tap
// over the whole row so the inner loop vectorises.
void tap_row(const uint16_t* src, const std::vector<Tap>& taps, uint32_t* acc, int count) {
  std::fill(acc, acc + count, 0u);
  // Four taps a pass: the sum wraps the same in any order.
  size_t k = 0;
  for (; k + 4 <= taps.size(); k += 4) {
    const uint16_t* s0 = src + taps[k].offset;
    const uint16_t* s1 = src + taps[k + 1].offset;
    const uint16_t* s2 = src + taps[k + 2].offset;
    const uint16_t* s3 = src + taps[k + 3].offset;
    const auto w0 = static_cast<uint32_t>(taps[k].weight), w1 = static_cast<uint32_t>(taps[k + 1].weight);
    const auto w2 = static_cast<uint32_t>(taps[k + 2].weight), w3 = static_cast<uint32_t>(taps[k + 3].weight);
    for (int x = 0; x < count; ++x) acc[x] += s0[x] * w0 + s1[x] * w1 + s2[x] * w2 + s3[x] * w3;
  }
  for (; k < taps.size(); ++k) {
    const uint16_t* s = src + taps[k].offset;
    const auto w = static_cast<uint32_t>(taps[k].weight);
    for (int x = 0; x < count; ++x) acc[x] += s[x] * w;
  }
}

// The image in the interior of a padded plane, reduced to the processing
// depth; the border replicates the nearest edge sample.
void fill_padded(const uint16_t* src, uint16_t* dst, int width, int height, int shift, int maxValue) {
  const ptrdiff_t stride = width + 2 * kPad;
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = src + static_cast<ptrdiff_t>(y) * width;
    uint16_t* d = dst + (y + kPad) * stride + kPad;
    if (shift <= 0) {
      std::memcpy(d, s, static_cast<size_t>(width) * sizeof(uint16_t));
    } else {
      const uint32_t half = 1u << (shift - 1);
      for (int x = 0; x < width; ++x) {
        d[x] = static_cast<uint16_t>(std::min<uint32_t>(maxValue, (s[x] + half) >> shift));
      }
    }
    for (int x = 1; x <= kPad; ++x) {
      d[-x] = d[0];
      d[width - 1 + x] = d[width - 1];
    }
  }
  for (int y = 0; y < kPad; ++y) {
    std::memcpy(dst + y * stride, dst + kPad * stride, stride * sizeof(uint16_t));
    std::memcpy(dst + (height + kPad + y) * stride, dst + (height + kPad - 1) * stride, stride * sizeof(uint16_t));
  }
}

// One curve of the knots for the sample range 0..255, the rest computed on demand.
class KnotCurve {
 public:
  KnotCurve(const int16_t* knots, const int32_t* values) : knots_(knots), values_(values) {
    for (int x = 0; x < 256; ++x) lut_[x] = lookup_slow(static_cast<int16_t>(x));
  }
  int16_t operator()(int16_t x) const { return x >= 0 && x < 256 ? lut_[x] : lookup_slow(x); }

 private:
  int16_t lookup_slow(int16_t x) const { return static_cast<int16_t>(curve_interp_fixed(x, knots_, values_, 8, 0)); }
  const int16_t* knots_;
  const int32_t* values_;
  int16_t lut_[256];
};

}  // namespace

void edgefilter_alpha_table(int32_t table[9]) {
  for (int i = 0; i < 9; ++i) {
    const double base = 1.0 - (128.0 + 16.0 * i) / 256.0;
    table[i] = static_cast<int32_t>(std::lround(256.0 * std::pow(1.0 - base * base, 25.0)));
  }
}

void edgefilter_weight_table(int32_t table[256]) {
  int32_t r[256];
  for (int j = 0; j < 256; ++j) {
    const float v = 1.0f + static_cast<float>(j) / 16.0f;
    const float inv = 256.0f / std::min(256.0f, v * v) + 0.5f;
    r[j] = std::min(255, static_cast<int32_t>(inv));
  }
  for (int j = 0; j < 256; ++j) {
    int i = 0;
    while (!(kWeightKnots[i] <= j && j <= kWeightKnots[i + 1])) ++i;
    const int k0 = kWeightKnots[i], k1 = kWeightKnots[i + 1];
    table[j] = (r[k0] * (k1 - j) + r[k1] * (j - k0)) / (k1 - k0);
  }
}

void edgefilter_build_tables(const VxedgefilterRegs& regs, int bitDepth, int yuvBitDepth, EdgefilterTables& t) {
  t.procBits = std::min(yuvBitDepth, 8);
  t.maxValue = (1 << t.procBits) - 1;
  t.inputShift = bitDepth - t.procBits;
  t.activityCeiling = 1 << (t.procBits + 2);
  t.inverseLimit = (1 << (t.procBits + 1)) + 1;
  t.lumaKnots[0] = 0;
  for (int i = 0; i < 6; ++i) t.lumaKnots[i + 1] = static_cast<int16_t>(regs.sharp_luma_point[i]);
  t.lumaKnots[7] = 256;
  const auto c0 = static_cast<int16_t>(regs.direct_filter_coeff[0]);
  const auto c1 = static_cast<int16_t>(regs.direct_filter_coeff[1]);
  const auto c2 = static_cast<int16_t>(regs.direct_filter_coeff[2]);
  const int16_t direction[5] = {c2, c1, c0, c1, c2};
  std::copy(direction, direction + 5, t.directionTaps);
  symmetric_5x5(regs.activity_kernel, t.activityKernel);
  symmetric_5x5(regs.dog_kernel, t.dogKernel);
  const auto gc = static_cast<int16_t>(regs.guide_kernel[0]);
  const auto gn = static_cast<int16_t>(regs.guide_kernel[1]);
  const auto gd = static_cast<int16_t>(regs.guide_kernel[2]);
  const int16_t guide[9] = {gd, gn, gd, gn, gc, gn, gd, gn, gd};
  std::copy(guide, guide + 9, t.guideKernel);
  edgefilter_alpha_table(t.alphaTable);
  edgefilter_weight_table(t.weightTable);
}

void edgefilter_filter_luma(const VxedgefilterRegs& regs, const EdgefilterTables& t, const uint16_t* in,
                            const uint16_t* guide, uint16_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t stride = width + 2 * kPad;
  const size_t padded = static_cast<size_t>(stride) * (height + 2 * kPad);
  const size_t pixels = static_cast<size_t>(width) * height;
  const ptrdiff_t origin = kPad * stride + kPad;
  const int M = t.maxValue;

  ZeroPlane<uint16_t> yPlane(padded), gPlane(padded), qPlane(padded);
  fill_padded(in, yPlane.data(), width, height, t.inputShift, M);
  fill_padded(guide, gPlane.data(), width, height, t.inputShift, M);
  const uint16_t* Y = yPlane.data() + origin;
  const uint16_t* G = gPlane.data() + origin;
  uint16_t* Q = qPlane.data() + origin;

  // Direction averages, 64 times the mean for taps summing to 64.
  ZeroPlane<int16_t> dPlanes[4] = {ZeroPlane<int16_t>(pixels), ZeroPlane<int16_t>(pixels),
                                   ZeroPlane<int16_t>(pixels), ZeroPlane<int16_t>(pixels)};
  std::vector<uint32_t> acc(static_cast<size_t>(width) + 8);
  for (int d = 0; d < 4; ++d) {
    const ptrdiff_t step = kStepY[d] * stride + kStepX[d];
    std::vector<Tap> taps;
    for (int k = -2; k <= 2; ++k) {
      if (t.directionTaps[k + 2] != 0) taps.push_back({k * step, t.directionTaps[k + 2]});
    }
    int16_t* D = dPlanes[d].data();
    for (int y = 0; y < height; ++y) {
      tap_row(Y + y * stride, taps, acc.data(), width);
      int16_t* drow = D + static_cast<ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) drow[x] = static_cast<int16_t>(acc[x]);
    }
  }

  // Sharpened guide, four samples beyond every edge.
  const std::vector<Tap> guideTaps = kernel_taps(t.guideKernel, 1, stride);
  for (int y = -4; y < height + 4; ++y) {
    tap_row(G + y * stride - 4, guideTaps, acc.data(), width + 8);
    uint16_t* qrow = Q + y * stride - 4;
    for (int x = 0; x < width + 8; ++x) {
      const int64_t q = rnd(static_cast<int16_t>(acc[x]), 8, 4);
      qrow[x] = static_cast<uint16_t>(std::clamp<int64_t>(q, 0, M));
    }
  }

  // Activities, two samples beyond every edge, then smoothed over the image.
  ZeroPlane<uint16_t> aPlanes[4] = {ZeroPlane<uint16_t>(padded), ZeroPlane<uint16_t>(padded),
                                    ZeroPlane<uint16_t>(padded), ZeroPlane<uint16_t>(padded)};
  ZeroPlane<uint16_t> sPlanes[4] = {ZeroPlane<uint16_t>(pixels), ZeroPlane<uint16_t>(pixels),
                                    ZeroPlane<uint16_t>(pixels), ZeroPlane<uint16_t>(pixels)};
  const std::vector<Tap> activityTaps = kernel_taps(t.activityKernel, 2, stride);
  for (int d = 0; d < 4; ++d) {
    const ptrdiff_t step = kStepY[d] * stride + kStepX[d];
    uint16_t* A = aPlanes[d].data() + origin;
    // Row by row, one loop per form, so that the compiler vectorises along x.
    for (int y = -2; y < height + 2; ++y) {
      const uint16_t* q = Q + y * stride - 2;
      const uint16_t* s0 = q - 2 * step;
      const uint16_t* s1 = q - step;
      const uint16_t* s3 = q + step;
      const uint16_t* s4 = q + 2 * step;
      uint16_t* arow = A + y * stride - 2;
      const int count = width + 4;
      if (regs.avg_en != 0) {
        for (int x = 0; x < count; ++x) {
          const int32_t v0 = s0[x], v1 = s1[x], v2 = q[x], v3 = s3[x], v4 = s4[x];
          const int32_t mean = (v0 + 2 * v1 + 2 * v2 + 2 * v3 + v4) >> 3;
          const int32_t dev = std::abs(v0 - mean) + 2 * std::abs(v1 - mean) + 2 * std::abs(v2 - mean) +
                              2 * std::abs(v3 - mean) + std::abs(v4 - mean);
          arow[x] = static_cast<uint16_t>(dev);
        }
      } else {
        for (int x = 0; x < count; ++x) {
          const int32_t v0 = s0[x], v1 = s1[x], v2 = q[x], v3 = s3[x], v4 = s4[x];
          const auto h1 = static_cast<int16_t>(v0 - 2 * v1 + 2 * v2 - 2 * v3 + v4);
          const auto h2 = static_cast<int16_t>(v0 - 2 * v1 + 2 * v3 - v4);
          arow[x] = static_cast<uint16_t>(std::abs(static_cast<int32_t>(h1)) + std::abs(static_cast<int32_t>(h2)));
        }
      }
    }
    uint16_t* S = sPlanes[d].data();
    for (int y = 0; y < height; ++y) {
      tap_row(A + y * stride, activityTaps, acc.data(), width);
      uint16_t* srow = S + static_cast<ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const auto v = static_cast<int32_t>(acc[x]);
        srow[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
      }
    }
  }

  // Combination: direction blend, edge-strength mix, clipped correction.
  ZeroPlane<int16_t> rPlane(pixels), vPlane(pixels);
  int16_t* R = rPlane.data();
  const int b = std::max(1, regs.edge_thed);  // below 1 the activity ratio divides by zero
  const int C = t.activityCeiling;
  const int L = t.inverseLimit;
  const int32_t srcWgt = regs.src_wgt;
  const KnotCurve noiseClip(t.lumaKnots, regs.noise_clip);
  // The single-precision divisions of the combination, tabulated over their
  // integer arguments: the blend factor by its 16-bit denominator, the inverse
  // activity by min(e, L) (1..L) and the normaliser by the inverse sum.
  std::vector<int32_t> blendFactor(65536);
  for (int k = 0; k < 65536; ++k) {
    blendFactor[k] = saturate_float_to_int(std::floor(262144.0f / static_cast<float>(static_cast<int16_t>(k))));
  }
  std::vector<int32_t> inverseActivity(L + 1, 0);
  for (int e = 1; e <= L; ++e) inverseActivity[e] = saturate_float_to_int(256.0f / static_cast<float>(e) + 0.5f);
  const int32_t sumLimit = 4 * *std::max_element(inverseActivity.begin(), inverseActivity.end());
  std::vector<int32_t> normaliser(sumLimit + 1);
  for (int T = 0; T <= sumLimit; ++T) {
    normaliser[T] = saturate_float_to_int(std::floor(65536.0f / static_cast<float>(T == 0 ? 1 : T)));
  }
  // The edge-strength ratio 16 (e - o) / o by a reciprocal: floor(q m / 2^32)
  // with m = floor(2^32 / o) + 1 is exact while q o < 2^32.
  const int32_t reciprocalTop = std::min(std::max(C, b), 4096);
  std::vector<uint64_t> reciprocal(static_cast<size_t>(reciprocalTop) + 1, 0);
  for (int k = 1; k <= reciprocalTop; ++k) reciprocal[static_cast<size_t>(k)] = (uint64_t{1} << 32) / k + 1;
  int32_t alphaOfZ[256] = {};
  for (int z = 128; z < 256; ++z) {
    const int k = z / 16 - 8;
    alphaOfZ[z] = (16 * t.alphaTable[k] + (t.alphaTable[k + 1] - t.alphaTable[k]) * (z % 16)) / 16;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int32_t c = Y[y * stride + x];
      int32_t a[4];
      for (int d = 0; d < 4; ++d) {
        int32_t v = sPlanes[d].data()[i] >> 6;
        if (C <= v) v = C;
        if (b >= v) v = b;
        a[d] = v;
      }
      const int32_t l = std::min(std::min(a[0], a[1]), std::min(a[2], a[3]));
      const auto n = static_cast<uint16_t>(rnd(static_cast<int64_t>(regs.noise_ratio) * l, 32, 6));
      int32_t e[4];
      for (int d = 0; d < 4; ++d) e[d] = std::max(a[d] - n, b);
      const int32_t o = std::max(l - n, b);
      int32_t w[4];
      const bool fastRatio = o <= reciprocalTop;
      for (int d = 0; d < 4; ++d) {
        const int32_t q = 16 * (e[d] - o);
        const int32_t ratio = (fastRatio && q >= 0 && q < (1 << 19))
                                  ? static_cast<int32_t>((static_cast<uint64_t>(q) * reciprocal[static_cast<size_t>(o)]) >> 32)
                                  : q / o;
        w[d] = t.weightTable[std::clamp(ratio, 0, 255)];
      }
      const auto denom = static_cast<int16_t>(w[0] + w[1] + w[2] + w[3] + srcWgt);
      const int64_t F = blendFactor[static_cast<uint16_t>(denom)];
      int64_t blend = rnd(static_cast<int64_t>(c) * srcWgt * F, 512, 10);
      for (int d = 0; d < 4; ++d) {
        const uint16_t dd = static_cast<uint16_t>(dPlanes[d].data()[i]);
        blend += rnd(rnd(static_cast<int64_t>(w[d]) * dd, 32, 6) * F, 512, 10);
      }
      const auto v = static_cast<uint16_t>(rnd(blend, 128, 8));

      int32_t alpha;
      if (regs.alpha_adp_en != 0) {
        int32_t T = 0, rMax = 0;
        for (int d = 0; d < 4; ++d) {
          const int32_t r = inverseActivity[std::min(e[d], L)];
          T += r;
          rMax = std::max(rMax, r);
        }
        const int64_t inv = normaliser[T];
        alpha = alphaOfZ[std::clamp<int64_t>(rnd(inv * rMax, 128, 8), 128, 255)];
      } else {
        alpha = regs.denoise_strength_1;
      }
      const int32_t lim = noiseClip(static_cast<int16_t>(c));
      int32_t g = static_cast<int16_t>(c - rnd(static_cast<int64_t>(alpha) * v + static_cast<int64_t>(256 - alpha) * c, 128, 8));
      if (g < -lim) {
        g = -lim;
      } else if (g > lim) {
        g = lim;
      }
      const int64_t ds2 = regs.denoise_strength_2;
      R[i] = static_cast<int16_t>(rnd((256 - ds2) * c + ds2 * (c - g), 128, 8));
    }
  }

  // Detail term from the guide.
  int16_t* V = vPlane.data();
  const std::vector<Tap> dogTaps = kernel_taps(t.dogKernel, 2, stride);
  for (int y = 0; y < height; ++y) {
    tap_row(G + y * stride, dogTaps, acc.data(), width);
    int16_t* vrow = V + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) vrow[x] = static_cast<int16_t>(acc[x]);
  }

  const KnotCurve clipPos(t.lumaKnots, regs.dog_clip_pos);
  const KnotCurve clipNeg(t.lumaKnots, regs.dog_clip_neg);
  const KnotCurve dogAlpha(t.lumaKnots, regs.dog_alpha);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const auto u = static_cast<int16_t>(G[y * stride + x]);
      const int32_t up = clipPos(u), dn = clipNeg(u), gain = dogAlpha(u);
      const int64_t term0 = rnd(static_cast<int64_t>(gain) * V[i], 2048, 12);
      const int64_t term = term0 > up ? up : std::max<int64_t>(term0, -dn);
      const auto sum = static_cast<int16_t>(R[i] + term);
      out[i] = static_cast<uint16_t>(std::clamp<int32_t>(sum, 0, M));
    }
  }
}

int edgefilter_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxedgefilterModule*>(object);
  module_enter(m, in, out);
  const int width = static_cast<int16_t>(m->hdr.width);
  const int height = static_cast<int16_t>(m->hdr.height);
  const int bitDepth = static_cast<uint16_t>(m->hdr.bitDepth);
  const size_t pixels = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  if (pixels > 0 && pixels <= kSlotSamples) {
    // Both copies stop at the end of the slot: a large 4:2:2 frame's 3 W H
    // samples do not fit in one.
    const size_t count = std::min(3 * pixels, kSlotSamples);
    ZeroPlane<uint16_t> guide(count);
    const IspImage* guideSource = m->regs.sharpen_enabled == 1 ? out : in;
    std::memcpy(guide.data(), guideSource->slotData[0], count * sizeof(uint16_t));
    if (in != out) std::memcpy(out->slotData[0], in->slotData[0], count * sizeof(uint16_t));
    EdgefilterTables tables;
    edgefilter_build_tables(m->regs, bitDepth, m->hdr.outBits, tables);
    edgefilter_filter_luma(m->regs, tables, in->slotData[0], guide.data(), out->slotData[0], width, height);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
