#include "pipesim/nr/edgefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/curve_interp.h"
#include "pipesim/plane_pool.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// A zero-filled work plane; a failed allocation ends the process.
template <class T>
class ZeroPlane {
 public:
  explicit ZeroPlane(size_t count) : data_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))) {
    if (!data_) {
      console_printf("Malloc Fail!\n");
      throw RunStopped(kExitModuleFailed);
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
// Knots of the weight table.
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

// A work plane from the pool, not cleared: every sample that is read is
// written first. A failed allocation ends the process.
class WorkPlane {
 public:
  explicit WorkPlane(size_t count) : data_(static_cast<uint16_t*>(plane_alloc(count ? count : 1, sizeof(uint16_t)))) {}
  WorkPlane(const WorkPlane&) = delete;
  WorkPlane& operator=(const WorkPlane&) = delete;
  ~WorkPlane() { plane_free(data_); }
  uint16_t* data() { return data_; }

 private:
  uint16_t* data_;
};

// rnd for 32-bit values whose sums cannot overflow.
inline int32_t rnd32(int32_t x, int32_t a, int n) { return x > 0 ? (x + a) >> n : -((-x + a) >> n); }

// Sharpened guide row: the 3x3 kernel over G as a wrapping 16-bit sum,
// rounded by 4 bits and limited to 0..M.
PIPESIM_INT_ROW_LOOP
void guide_row(int n, const uint16_t* __restrict up, const uint16_t* __restrict mid, const uint16_t* __restrict down,
               uint32_t centre, uint32_t side, uint32_t corner, int32_t maxValue, uint16_t* __restrict q) {
  for (int x = 0; x < n; ++x) {
    const uint32_t sides = static_cast<uint32_t>(mid[x - 1]) + mid[x + 1] + up[x] + down[x];
    const uint32_t corners = static_cast<uint32_t>(up[x - 1]) + up[x + 1] + down[x - 1] + down[x + 1];
    const int32_t sum = static_cast<int16_t>(centre * mid[x] + side * sides + corner * corners);
    const int32_t r = rnd32(sum, 8, 4);
    q[x] = static_cast<uint16_t>(r < 0 ? 0 : (r > maxValue ? maxValue : r));
  }
}

// Direction average row: taps c2 c1 c0 c1 c2 over five samples along the
// direction, as a wrapping 16-bit sum.
PIPESIM_INT_ROW_LOOP
void direction_row(int n, const uint16_t* __restrict m2, const uint16_t* __restrict m1, const uint16_t* __restrict s,
                   const uint16_t* __restrict p1, const uint16_t* __restrict p2, uint32_t c0, uint32_t c1, uint32_t c2,
                   int16_t* __restrict d) {
  for (int x = 0; x < n; ++x) {
    d[x] = static_cast<int16_t>(c0 * s[x] + c1 * (static_cast<uint32_t>(m1[x]) + p1[x]) +
                                c2 * (static_cast<uint32_t>(m2[x]) + p2[x]));
  }
}

// Mean-deviation activity row over five samples along a direction, weights 1 2 2 2 1.
PIPESIM_INT_ROW_LOOP
void deviation_row(int n, const uint16_t* __restrict s0, const uint16_t* __restrict s1, const uint16_t* __restrict s2,
                   const uint16_t* __restrict s3, const uint16_t* __restrict s4, uint16_t* __restrict a) {
  for (int x = 0; x < n; ++x) {
    const int32_t v0 = s0[x], v1 = s1[x], v2 = s2[x], v3 = s3[x], v4 = s4[x];
    const int32_t mean = (v0 + 2 * v1 + 2 * v2 + 2 * v3 + v4) >> 3;
    const int32_t dev = std::abs(v0 - mean) + 2 * std::abs(v1 - mean) + 2 * std::abs(v2 - mean) +
                        2 * std::abs(v3 - mean) + std::abs(v4 - mean);
    a[x] = static_cast<uint16_t>(dev);
  }
}

// Difference-kernel activity row: |1 -2 2 -2 1| + |1 -2 0 2 -1|, each a wrapping 16-bit sum.
PIPESIM_INT_ROW_LOOP
void difference_row(int n, const uint16_t* __restrict s0, const uint16_t* __restrict s1, const uint16_t* __restrict s2,
                    const uint16_t* __restrict s3, const uint16_t* __restrict s4, uint16_t* __restrict a) {
  for (int x = 0; x < n; ++x) {
    const int32_t v0 = s0[x], v1 = s1[x], v2 = s2[x], v3 = s3[x], v4 = s4[x];
    const int32_t h1 = static_cast<int16_t>(v0 - 2 * v1 + 2 * v2 - 2 * v3 + v4);
    const int32_t h2 = static_cast<int16_t>(v0 - 2 * v1 + 2 * v3 - v4);
    a[x] = static_cast<uint16_t>(std::abs(h1) + std::abs(h2));
  }
}

// The rows of a symmetric 5x5 window: the centre row, the rows one above and
// below, the rows two above and below.
struct FiveRows {
  const uint16_t* centre;
  const uint16_t* up1;
  const uint16_t* down1;
  const uint16_t* up2;
  const uint16_t* down2;
};

// Symmetric 5x5 kernel sum at x, in wrapping 32-bit arithmetic; taps t0 (centre)
// .. t5 (corners) multiply the sums of the samples that share them.
[[gnu::always_inline]] inline uint32_t symmetric_sum(const uint16_t* __restrict r0, const uint16_t* __restrict u1,
                                                     const uint16_t* __restrict d1, const uint16_t* __restrict u2,
                                                     const uint16_t* __restrict d2, int x, const uint32_t* t) {
  const uint32_t near = static_cast<uint32_t>(r0[x - 1]) + r0[x + 1] + u1[x] + d1[x];
  const uint32_t diagonal = static_cast<uint32_t>(u1[x - 1]) + u1[x + 1] + d1[x - 1] + d1[x + 1];
  const uint32_t far = static_cast<uint32_t>(r0[x - 2]) + r0[x + 2] + u2[x] + d2[x];
  const uint32_t knight = static_cast<uint32_t>(u1[x - 2]) + u1[x + 2] + d1[x - 2] + d1[x + 2] + u2[x - 1] + u2[x + 1] +
                          d2[x - 1] + d2[x + 1];
  const uint32_t corner = static_cast<uint32_t>(u2[x - 2]) + u2[x + 2] + d2[x - 2] + d2[x + 2];
  return t[0] * r0[x] + t[1] * near + t[2] * diagonal + t[3] * far + t[4] * knight + t[5] * corner;
}

// Smoothed activity row: the 32-bit sum limited to 0..65535.
PIPESIM_INT_ROW_LOOP
void smooth_row(int n, FiveRows a, const uint32_t* __restrict taps, uint16_t* __restrict s) {
  const uint32_t t[6] = {taps[0], taps[1], taps[2], taps[3], taps[4], taps[5]};
  const uint16_t* __restrict r0 = a.centre;
  const uint16_t* __restrict u1 = a.up1;
  const uint16_t* __restrict d1 = a.down1;
  const uint16_t* __restrict u2 = a.up2;
  const uint16_t* __restrict d2 = a.down2;
  for (int x = 0; x < n; ++x) {
    const auto v = static_cast<int32_t>(symmetric_sum(r0, u1, d1, u2, d2, x, t));
    s[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
  }
}

// Detail row: the wrapping 16-bit sum.
PIPESIM_INT_ROW_LOOP
void detail_row(int n, FiveRows g, const uint32_t* __restrict taps, int16_t* __restrict v) {
  const uint32_t t[6] = {taps[0], taps[1], taps[2], taps[3], taps[4], taps[5]};
  const uint16_t* __restrict r0 = g.centre;
  const uint16_t* __restrict u1 = g.up1;
  const uint16_t* __restrict d1 = g.down1;
  const uint16_t* __restrict u2 = g.up2;
  const uint16_t* __restrict d2 = g.down2;
  for (int x = 0; x < n; ++x) v[x] = static_cast<int16_t>(symmetric_sum(r0, u1, d1, u2, d2, x, t));
}

// Per-call constants of the combination.
struct CombineConsts {
  int32_t floor;         // edge_thed, at least 1
  int32_t ceiling;       // C
  int32_t inverseLimit;  // L
  int32_t noiseRatio;
  int32_t srcWgt;
  int32_t adaptive;  // alpha_adp_en
  int32_t strength1;
  int32_t strength2;
};

// Tables of the combination and the detail term, indexed by a sample of the
// processing scale (0..255) or by the clamped ratio and edge strength.
struct RowTables {
  const int32_t* weights;     // weight_table, by k 0..255
  const int32_t* alphaOfZ;    // blend amount by z 128..255
  const int32_t* noiseLimit;  // noise_clip curve by c
  const int32_t* clipPos;     // dog_clip_pos curve by u
  const int32_t* clipNeg;     // dog_clip_neg curve by u
  const int32_t* dogGain;     // dog_alpha curve by u
};

// The combination for one row in 32-bit lanes. Valid under the bounds that
// combine_fits checks: samples of at most 255, no sum that overflows, positive
// blend denominators. The single-precision divisions are the formula's own
// (a ratio below 2^23 truncates exactly; the blend factor and the normaliser
// are positive, so truncation is their floor).
PIPESIM_ROW_LOOP
void combine_row(int n, const uint16_t* __restrict yrow, const uint16_t* __restrict s0, const uint16_t* __restrict s1,
                 const uint16_t* __restrict s2, const uint16_t* __restrict s3, const int16_t* __restrict d0,
                 const int16_t* __restrict d1, const int16_t* __restrict d2, const int16_t* __restrict d3,
                 const int32_t* __restrict weights, const int32_t* __restrict alphaOfZ,
                 const int32_t* __restrict noiseLimit, CombineConsts k, int16_t* __restrict r) {
  const int32_t b = k.floor, C = k.ceiling, L = k.inverseLimit;
  for (int x = 0; x < n; ++x) {
    const int32_t c = yrow[x];
    int32_t a0 = s0[x] >> 6, a1 = s1[x] >> 6, a2 = s2[x] >> 6, a3 = s3[x] >> 6;
    a0 = C <= a0 ? C : a0, a1 = C <= a1 ? C : a1, a2 = C <= a2 ? C : a2, a3 = C <= a3 ? C : a3;
    a0 = b >= a0 ? b : a0, a1 = b >= a1 ? b : a1, a2 = b >= a2 ? b : a2, a3 = b >= a3 ? b : a3;
    const int32_t l = std::min(std::min(a0, a1), std::min(a2, a3));
    const int32_t noise = static_cast<uint16_t>(rnd32(k.noiseRatio * l, 32, 6));
    const int32_t e0 = std::max(a0 - noise, b), e1 = std::max(a1 - noise, b);
    const int32_t e2 = std::max(a2 - noise, b), e3 = std::max(a3 - noise, b);
    const int32_t o = std::max(l - noise, b);
    const float fo = static_cast<float>(o);
    const int32_t k0 = std::min(static_cast<int32_t>(static_cast<float>(16 * (e0 - o)) / fo), 255);
    const int32_t k1 = std::min(static_cast<int32_t>(static_cast<float>(16 * (e1 - o)) / fo), 255);
    const int32_t k2 = std::min(static_cast<int32_t>(static_cast<float>(16 * (e2 - o)) / fo), 255);
    const int32_t k3 = std::min(static_cast<int32_t>(static_cast<float>(16 * (e3 - o)) / fo), 255);
    const int32_t w0 = weights[k0], w1 = weights[k1], w2 = weights[k2], w3 = weights[k3];
    const int32_t F = static_cast<int32_t>(262144.0f / static_cast<float>(w0 + w1 + w2 + w3 + k.srcWgt));
    const int32_t t0 = ((((w0 * static_cast<uint16_t>(d0[x]) + 32) >> 6) * F) + 512) >> 10;
    const int32_t t1 = ((((w1 * static_cast<uint16_t>(d1[x]) + 32) >> 6) * F) + 512) >> 10;
    const int32_t t2 = ((((w2 * static_cast<uint16_t>(d2[x]) + 32) >> 6) * F) + 512) >> 10;
    const int32_t t3 = ((((w3 * static_cast<uint16_t>(d3[x]) + 32) >> 6) * F) + 512) >> 10;
    const int32_t tc = (c * k.srcWgt * F + 512) >> 10;
    const int32_t v = static_cast<uint16_t>((t0 + t1 + t2 + t3 + tc + 128) >> 8);

    const int32_t r0 = static_cast<int32_t>(256.0f / static_cast<float>(std::min(e0, L)) + 0.5f);
    const int32_t r1 = static_cast<int32_t>(256.0f / static_cast<float>(std::min(e1, L)) + 0.5f);
    const int32_t r2 = static_cast<int32_t>(256.0f / static_cast<float>(std::min(e2, L)) + 0.5f);
    const int32_t r3 = static_cast<int32_t>(256.0f / static_cast<float>(std::min(e3, L)) + 0.5f);
    // A sum of 0 counts as 1; the sum is never negative.
    const int32_t sum = std::max(r0 + r1 + r2 + r3, 1);
    const int32_t inv = static_cast<int32_t>(65536.0f / static_cast<float>(sum));
    const int32_t rMax = std::max(std::max(r0, r1), std::max(r2, r3));
    int32_t z = (inv * rMax + 128) >> 8;
    z = z < 128 ? 128 : (z > 255 ? 255 : z);
    const int32_t adaptiveAlpha = alphaOfZ[z];
    const int32_t alpha = k.adaptive ? adaptiveAlpha : k.strength1;

    const int32_t lim = noiseLimit[c];
    int32_t g = static_cast<int16_t>(c - rnd32(alpha * v + (256 - alpha) * c, 128, 8));
    g = g < -lim ? -lim : (g > lim ? lim : g);
    r[x] = static_cast<int16_t>(rnd32((256 - k.strength2) * c + k.strength2 * (c - g), 128, 8));
  }
}

// The output row: R plus the clipped detail term, limited to 0..M. Guide
// samples of at most 255.
PIPESIM_INT_ROW_LOOP
void add_dog_row(int n, const uint16_t* __restrict grow, const int16_t* __restrict v, const int16_t* __restrict r,
                 const int32_t* __restrict clipPos, const int32_t* __restrict clipNeg, const int32_t* __restrict dogGain,
                 int32_t maxValue, uint16_t* __restrict out) {
  for (int x = 0; x < n; ++x) {
    const int32_t u = grow[x];
    const int32_t up = clipPos[u], dn = clipNeg[u];
    const int32_t t = rnd32(dogGain[u] * v[x], 2048, 12);
    const int32_t term = t > up ? up : (t > -dn ? t : -dn);
    const int32_t sum = static_cast<int16_t>(r[x] + term);
    out[x] = static_cast<uint16_t>(sum < 0 ? 0 : (sum > maxValue ? maxValue : sum));
  }
}

// Largest sample of n.
PIPESIM_INT_ROW_LOOP
uint16_t largest_sample(size_t n, const uint16_t* __restrict s) {
  uint16_t m = 0;
  for (size_t i = 0; i < n; ++i) m = s[i] > m ? s[i] : m;
  return m;
}

// The combination and the detail term with 64-bit sums and the curves for any
// sample: the path for registers or samples outside combine_fits' bounds.
class ExactCombine {
 public:
  ExactCombine(const VxedgefilterRegs& regs, const EdgefilterTables& t, const int32_t* alphaOfZ)
      : regs_(regs),
        t_(t),
        alphaOfZ_(alphaOfZ),
        noiseClip_(t.lumaKnots, regs.noise_clip),
        clipPos_(t.lumaKnots, regs.dog_clip_pos),
        clipNeg_(t.lumaKnots, regs.dog_clip_neg),
        dogAlpha_(t.lumaKnots, regs.dog_alpha) {
    // The single-precision divisions, tabulated over their integer arguments:
    // the blend factor by its 16-bit denominator, the inverse activity by
    // min(e, L) (1..L) and the normaliser by the inverse sum.
    const int L = t.inverseLimit;
    blendFactor_.resize(65536);
    for (int k = 0; k < 65536; ++k) {
      blendFactor_[k] = saturate_float_to_int(std::floor(262144.0f / static_cast<float>(static_cast<int16_t>(k))));
    }
    inverseActivity_.assign(L + 1, 0);
    for (int e = 1; e <= L; ++e) inverseActivity_[e] = saturate_float_to_int(256.0f / static_cast<float>(e) + 0.5f);
    const int32_t sumLimit = 4 * *std::max_element(inverseActivity_.begin(), inverseActivity_.end());
    normaliser_.resize(sumLimit + 1);
    for (int T = 0; T <= sumLimit; ++T) {
      normaliser_[T] = saturate_float_to_int(std::floor(65536.0f / static_cast<float>(T == 0 ? 1 : T)));
    }
  }

  void combine(int n, const uint16_t* yrow, const uint16_t* const s[4], const int16_t* const dd[4], int16_t* out) const {
    const int b = std::max(1, regs_.edge_thed);
    const int C = t_.activityCeiling;
    const int L = t_.inverseLimit;
    const int32_t srcWgt = regs_.src_wgt;
    for (int x = 0; x < n; ++x) {
      const int32_t c = yrow[x];
      int32_t a[4];
      for (int d = 0; d < 4; ++d) {
        int32_t v = s[d][x] >> 6;
        if (C <= v) v = C;
        if (b >= v) v = b;
        a[d] = v;
      }
      const int32_t l = std::min(std::min(a[0], a[1]), std::min(a[2], a[3]));
      const auto noise = static_cast<uint16_t>(rnd(static_cast<int64_t>(regs_.noise_ratio) * l, 32, 6));
      int32_t e[4];
      for (int d = 0; d < 4; ++d) e[d] = std::max(a[d] - noise, b);
      const int32_t o = std::max(l - noise, b);
      int32_t w[4];
      for (int d = 0; d < 4; ++d) w[d] = t_.weightTable[std::clamp(16 * (e[d] - o) / o, 0, 255)];
      const auto denom = static_cast<int16_t>(w[0] + w[1] + w[2] + w[3] + srcWgt);
      const int64_t F = blendFactor_[static_cast<uint16_t>(denom)];
      int64_t blend = rnd(static_cast<int64_t>(c) * srcWgt * F, 512, 10);
      for (int d = 0; d < 4; ++d) {
        const auto dv = static_cast<uint16_t>(dd[d][x]);
        blend += rnd(rnd(static_cast<int64_t>(w[d]) * dv, 32, 6) * F, 512, 10);
      }
      const auto v = static_cast<uint16_t>(rnd(blend, 128, 8));

      int32_t alpha;
      if (regs_.alpha_adp_en != 0) {
        int32_t T = 0, rMax = 0;
        for (int d = 0; d < 4; ++d) {
          const int32_t r = inverseActivity_[std::min(e[d], L)];
          T += r;
          rMax = std::max(rMax, r);
        }
        const int64_t inv = normaliser_[T];
        alpha = alphaOfZ_[std::clamp<int64_t>(rnd(inv * rMax, 128, 8), 128, 255)];
      } else {
        alpha = regs_.denoise_strength_1;
      }
      const int32_t lim = noiseClip_(static_cast<int16_t>(c));
      int32_t g = static_cast<int16_t>(c - rnd(static_cast<int64_t>(alpha) * v + static_cast<int64_t>(256 - alpha) * c, 128, 8));
      if (g < -lim) {
        g = -lim;
      } else if (g > lim) {
        g = lim;
      }
      const int64_t ds2 = regs_.denoise_strength_2;
      out[x] = static_cast<int16_t>(rnd((256 - ds2) * c + ds2 * (c - g), 128, 8));
    }
  }

  void add_dog(int n, const uint16_t* grow, const int16_t* v, const int16_t* r, uint16_t* out) const {
    for (int x = 0; x < n; ++x) {
      const auto u = static_cast<int16_t>(grow[x]);
      const int32_t up = clipPos_(u), dn = clipNeg_(u), gain = dogAlpha_(u);
      const int64_t term0 = rnd(static_cast<int64_t>(gain) * v[x], 2048, 12);
      const int64_t term = term0 > up ? up : std::max<int64_t>(term0, -dn);
      const auto sum = static_cast<int16_t>(r[x] + term);
      out[x] = static_cast<uint16_t>(std::clamp<int32_t>(sum, 0, t_.maxValue));
    }
  }

 private:
  const VxedgefilterRegs& regs_;
  const EdgefilterTables& t_;
  const int32_t* alphaOfZ_;
  KnotCurve noiseClip_, clipPos_, clipNeg_, dogAlpha_;
  std::vector<int32_t> blendFactor_, inverseActivity_, normaliser_;
};

// Whether combine_row and add_dog_row compute exactly what ExactCombine does:
// samples of Y and G of at most 255 (the curve tables' range), and bounds on
// the registers under which no 32-bit sum overflows and every blend
// denominator is positive.
bool combine_fits(const VxedgefilterRegs& regs, const EdgefilterTables& t, int32_t maxY, int32_t maxG) {
  const int64_t b = std::max(1, regs.edge_thed);
  if (maxY > 255 || maxG > 255 || b > 32768) return false;
  if (std::abs(int64_t{regs.noise_ratio}) > 32768 || regs.src_wgt < 0 || regs.src_wgt > 16384) return false;
  if (std::abs(int64_t{regs.denoise_strength_2}) > 4096) return false;
  if (regs.alpha_adp_en == 0 && std::abs(int64_t{regs.denoise_strength_1}) > 4096) return false;
  const int32_t* w = t.weightTable;
  const int64_t wMin = *std::min_element(w, w + 256), wMax = *std::max_element(w, w + 256);
  if (wMin < 0 || wMax > 255) return false;
  if (4 * wMin + regs.src_wgt <= 0) return false;
  // The blend factor at the smallest denominator, and the largest unsigned
  // direction average: the exact sum when the taps are not negative and it
  // stays below 2^15, else any 16-bit value.
  const int64_t fMax = static_cast<int64_t>(262144.0f / static_cast<float>(4 * wMin + regs.src_wgt));
  const int64_t c0 = t.directionTaps[2], c1 = t.directionTaps[1], c2 = t.directionTaps[0];
  const int64_t tapSum = c0 + 2 * c1 + 2 * c2;
  const int64_t dMax = (c0 >= 0 && c1 >= 0 && c2 >= 0 && tapSum * maxY < 32768) ? tapSum * maxY : 65535;
  const int64_t limit = (int64_t{1} << 31) - 1024;
  return ((wMax * dMax + 32) >> 6) * fMax < limit && int64_t{maxY} * regs.src_wgt * fMax < limit;
}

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

  // Y and G are written whole; Q and the activities are written over every
  // sample that a later window reads (4 and 2 beyond the image).
  WorkPlane yPlane(padded), gPlane(padded), qPlane(padded);
  fill_padded(in, yPlane.data(), width, height, t.inputShift, M);
  fill_padded(guide, gPlane.data(), width, height, t.inputShift, M);
  const uint16_t* Y = yPlane.data() + origin;
  const uint16_t* G = gPlane.data() + origin;
  uint16_t* Q = qPlane.data() + origin;

  // Sharpened guide, four samples beyond every edge.
  const auto gc = static_cast<uint32_t>(t.guideKernel[4]), gn = static_cast<uint32_t>(t.guideKernel[1]);
  const auto gd = static_cast<uint32_t>(t.guideKernel[0]);
  for (int y = -4; y < height + 4; ++y) {
    const uint16_t* g = G + y * stride - 4;
    guide_row(width + 8, g - stride, g, g + stride, gc, gn, gd, M, Q + y * stride - 4);
  }

  // Activities, two samples beyond every edge.
  WorkPlane aPlanes[4] = {WorkPlane(padded), WorkPlane(padded), WorkPlane(padded), WorkPlane(padded)};
  const uint16_t* A[4];
  for (int d = 0; d < 4; ++d) {
    const ptrdiff_t step = kStepY[d] * stride + kStepX[d];
    uint16_t* plane = aPlanes[d].data() + origin;
    A[d] = plane;
    for (int y = -2; y < height + 2; ++y) {
      const uint16_t* q = Q + y * stride - 2;
      uint16_t* arow = plane + y * stride - 2;
      if (regs.avg_en != 0) {
        deviation_row(width + 4, q - 2 * step, q - step, q, q + step, q + 2 * step, arow);
      } else {
        difference_row(width + 4, q - 2 * step, q - step, q, q + step, q + 2 * step, arow);
      }
    }
  }

  int32_t alphaOfZ[256] = {};
  for (int z = 128; z < 256; ++z) {
    const int k = z / 16 - 8;
    alphaOfZ[z] = (16 * t.alphaTable[k] + (t.alphaTable[k + 1] - t.alphaTable[k]) * (z % 16)) / 16;
  }
  // Sample maxima: after a depth reduction the samples are at most M.
  const int32_t maxY = t.inputShift > 0 ? M : largest_sample(pixels, in);
  const int32_t maxG = t.inputShift > 0 ? M : largest_sample(pixels, guide);
  const bool rowLanes = combine_fits(regs, t, maxY, maxG);
  std::unique_ptr<ExactCombine> exact;
  int32_t curves[4][256];
  if (rowLanes) {
    const int32_t* values[4] = {regs.noise_clip, regs.dog_clip_pos, regs.dog_clip_neg, regs.dog_alpha};
    for (int k = 0; k < 4; ++k) {
      for (int x = 0; x < 256; ++x) {
        curves[k][x] = static_cast<int16_t>(curve_interp_fixed(static_cast<int16_t>(x), t.lumaKnots, values[k], 8, 0));
      }
    }
  } else {
    exact = std::make_unique<ExactCombine>(regs, t, alphaOfZ);
  }
  const CombineConsts consts{std::max(1, regs.edge_thed), t.activityCeiling, t.inverseLimit,
                             regs.noise_ratio,            regs.src_wgt,      regs.alpha_adp_en,
                             regs.denoise_strength_1,     regs.denoise_strength_2};

  uint32_t activityTaps[6], dogTaps[6];
  for (int k = 0; k < 6; ++k) {
    activityTaps[k] = static_cast<uint32_t>(static_cast<int16_t>(regs.activity_kernel[k]));
    dogTaps[k] = static_cast<uint32_t>(static_cast<int16_t>(regs.dog_kernel[k]));
  }
  const auto c0 = static_cast<uint32_t>(t.directionTaps[2]), c1 = static_cast<uint32_t>(t.directionTaps[1]);
  const auto c2 = static_cast<uint32_t>(t.directionTaps[0]);

  // Row by row: direction averages, smoothed activities and the detail term of
  // the row, then the combination and the output.
  std::vector<int16_t> dRows(4 * static_cast<size_t>(width)), vRow(width), rRow(width);
  std::vector<uint16_t> sRows(4 * static_cast<size_t>(width));
  int16_t* D[4];
  uint16_t* S[4];
  for (int d = 0; d < 4; ++d) D[d] = dRows.data() + d * static_cast<size_t>(width), S[d] = sRows.data() + d * static_cast<size_t>(width);
  const auto rows_at = [stride](const uint16_t* plane, int y) {
    const uint16_t* c = plane + y * stride;
    return FiveRows{c, c - stride, c + stride, c - 2 * stride, c + 2 * stride};
  };
  for (int y = 0; y < height; ++y) {
    const uint16_t* yrow = Y + y * stride;
    for (int d = 0; d < 4; ++d) {
      const ptrdiff_t step = kStepY[d] * stride + kStepX[d];
      direction_row(width, yrow - 2 * step, yrow - step, yrow, yrow + step, yrow + 2 * step, c0, c1, c2, D[d]);
      smooth_row(width, rows_at(A[d], y), activityTaps, S[d]);
    }
    detail_row(width, rows_at(G, y), dogTaps, vRow.data());
    uint16_t* orow = out + static_cast<ptrdiff_t>(y) * width;
    if (rowLanes) {
      combine_row(width, yrow, S[0], S[1], S[2], S[3], D[0], D[1], D[2], D[3], t.weightTable, alphaOfZ, curves[0],
                  consts, rRow.data());
      add_dog_row(width, G + y * stride, vRow.data(), rRow.data(), curves[1], curves[2], curves[3], M, orow);
    } else {
      exact->combine(width, yrow, S, D, rRow.data());
      exact->add_dog(width, G + y * stride, vRow.data(), rRow.data(), orow);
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
  if (pixels > 0 && pixels <= in->slotSamples) {
    // Both copies stop at the end of the slot: a large 4:2:2 frame's 3 W H
    // samples do not fit in one.
    const size_t count = std::min(3 * pixels, in->slotSamples);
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
