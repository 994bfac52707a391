#include "pipesim/raw/hdr_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/drc_fixed.h"

namespace pipesim {

namespace {

// The warning of a bad exposure set-up, as GBK bytes.
const char kExposureWarning[] =
    "\xc6\xd8\xb9\xe2\xb2\xce\xca\xfd\xbb\xf2\xd6\xa1\xca\xfd\xc5\xe4\xd6\xc3\xd3\xd0\xce\xf3\xa3\xa1\n";

int merge_mode(const HdrMergeParams& p) { return std::clamp(p.sw_hdrmge_mode, 0, 2); }

// 255 stands for 256 in the difference scales.
uint32_t dif_scale(int32_t reg) {
  const uint32_t v = static_cast<uint32_t>(reg) & 0xFFFF;
  return v == 255 ? 256 : v;
}

inline int clamp_index(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Dilation of the edge-replicated slot over the picture and a one-sample frame
// around it: dil is (height + 2) x (width + 2). rowMax is height x (width + 2).
void dilate_replicated(const uint16_t* slot, int width, int height, uint16_t* rowMax, uint16_t* dil) {
  const size_t pw = static_cast<size_t>(width) + 2;
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = slot + static_cast<size_t>(y) * width;
    uint16_t* r = rowMax + static_cast<size_t>(y) * pw;
    for (int X = -1; X <= width; ++X) {
      uint16_t m = s[clamp_index(X - 1, width)];
      m = std::max(m, s[clamp_index(X, width)]);
      m = std::max(m, s[clamp_index(X + 1, width)]);
      r[X + 1] = m;
    }
  }
  for (int Y = -1; Y <= height; ++Y) {
    const uint16_t* a = rowMax + clamp_index(Y - 1, height) * pw;
    const uint16_t* b = rowMax + clamp_index(Y, height) * pw;
    const uint16_t* c = rowMax + clamp_index(Y + 1, height) * pw;
    uint16_t* d = dil + static_cast<size_t>(Y + 1) * pw;
    for (size_t X = 0; X < pw; ++X) d[X] = std::max(std::max(a[X], b[X]), c[X]);
  }
}

// Exposure-level weight from the closed level (4095 at most).
uint16_t level_weight(uint32_t closed, int shift, const int32_t* e) {
  uint32_t v = static_cast<uint16_t>(closed >> shift);
  if (v < 512) return 0;
  v = std::min<uint32_t>(v, 1023);  // only depths below 12 reach past the curve
  const uint32_t d = v - 512, i = d >> 5, r = d - 32 * i;
  const int64_t sum = int64_t{e[i]} * (32 - r) + int64_t{e[i + 1]} * r + 16;
  return static_cast<uint16_t>(sum >> 5);
}

// Motion weight of a pair from its normalised difference M (0..1023).
int64_t motion_weight(uint32_t m, const int32_t* l) {
  if (m > 256) return 1023;
  const uint32_t i = m >> 4, r = m - 16 * i;
  const int64_t next = r == 0 ? 0 : int64_t{l[i + 1]} * r;
  return (int64_t{l[i]} * (16 - r) + next + 8) >> 4;
}

// Normalised difference of a pair: shortS, longS smoothed levels.
uint32_t pair_difference(uint32_t shortS, uint32_t longS, uint64_t gShort, uint64_t longScale, uint64_t offset,
                         uint32_t inv, int shift) {
  const int64_t a = static_cast<int64_t>((shortS * gShort) >> shift);
  const int64_t b = static_cast<int64_t>((longS * longScale) >> shift);
  int64_t t = a - b + static_cast<int64_t>(offset);
  if (t < 0) t = 0;
  return static_cast<uint32_t>(std::min<uint64_t>((static_cast<uint64_t>(t) * inv) >> 12, 1023));
}

}  // namespace

HdrMergeParams hdr_merge_params(const HdrRegs& regs) {
  static_assert(sizeof(HdrMergeParams) == sizeof(regs.merge));
  HdrMergeParams p;
  std::memcpy(&p, regs.merge, sizeof p);
  return p;
}

void hdr_merge_check_exposures(const HdrMergeParams& p, const float time[3], const float gain[3]) {
  const int mode = merge_mode(p);
  for (int k = 0; k <= mode; ++k) {
    if (time[k] <= 0 || static_cast<double>(time[k]) > 0.1 || gain[k] < 1.0f || gain[k] > 256.0f) {
      console_printf("%s", kExposureWarning);
    }
  }
  if (static_cast<uint32_t>(p.sw_hdrmge_gain0) < 64) console_printf("%s", kExposureWarning);
  console_printf("|||||||||||||| Exposure Time: %f %f %f\n", time[0], time[1], time[2]);
  console_printf("|||||||||||||| Exposure Gain: %f %f %f\n", gain[0], gain[1], gain[2]);
}

int hdr_merge_kernel(const HdrMergeParams& p, const uint16_t* const slots[3], uint32_t* out, int width,
                     int height, int bitDepth, uint16_t* weights) {
  if (width <= 0 || height <= 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  const size_t pw = static_cast<size_t>(width) + 2;
  const int mode = merge_mode(p);
  const int levelShift = std::max(bitDepth - 10, 0);
  const int diffShift = std::max(bitDepth - 4, 0);
  const uint64_t g[3] = {static_cast<uint32_t>(p.sw_hdrmge_gain0), static_cast<uint32_t>(p.sw_hdrmge_gain1),
                         static_cast<uint32_t>(p.sw_hdrmge_gain2)};

  auto rowMax = work_plane<uint16_t>(static_cast<size_t>(height) * pw);
  auto dil = work_plane<uint16_t>((static_cast<size_t>(height) + 2) * pw);
  WorkPlane<uint16_t> smooth[3] = {work_plane<uint16_t>(n), work_plane<uint16_t>(n), work_plane<uint16_t>(n)};
  WorkPlane<uint16_t> level[3] = {nullptr, work_plane<uint16_t>(n), work_plane<uint16_t>(n)};
  std::vector<uint32_t> vsum(pw);
  std::vector<uint16_t> vmin(pw);

  for (int f = 0; f < 3; ++f) {
    dilate_replicated(slots[f], width, height, rowMax.get(), dil.get());
    for (int y = 0; y < height; ++y) {
      const uint16_t* a = dil.get() + static_cast<size_t>(y) * pw;  // row y - 1
      const uint16_t* b = a + pw;
      const uint16_t* c = b + pw;
      for (size_t X = 0; X < pw; ++X) {
        vsum[X] = uint32_t{a[X]} + 2u * b[X] + c[X];
        vmin[X] = std::min(std::min(a[X], b[X]), c[X]);
      }
      uint16_t* s = smooth[f].get() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) s[x] = static_cast<uint16_t>((vsum[x] + 2 * vsum[x + 1] + vsum[x + 2]) >> 4);
      if (f == 0) continue;
      uint16_t* lv = level[f].get() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const uint32_t closed = std::min<uint32_t>(std::min(std::min(vmin[x], vmin[x + 1]), vmin[x + 2]), 4095);
        lv[x] = level_weight(closed, levelShift, p.sw_hdrmge_e_y);
      }
    }
  }
  rowMax.reset();
  dil.reset();

  uint16_t* w0 = weights;
  uint16_t* w1 = weights + n;
  uint16_t* w2 = weights + 2 * n;
  auto p01 = work_plane<uint16_t>(n);
  auto p12 = work_plane<uint16_t>(n);
  // Pair weights: plane 0 for the pair 0/1, plane 1 for the pair 1/2.
  struct Pair {
    const uint16_t* shortS;
    const uint16_t* longS;
    uint64_t gShort, longScale, offset;
    uint32_t inv;
    const int32_t* curve;
    const uint16_t* level;
    uint16_t* plane;
    uint16_t* smoothed;
  };
  const Pair pairs[2] = {
      {smooth[0].get(), smooth[1].get(), g[0], (dif_scale(p.sw_hdrmge_ms_dif_0p8) * g[1]) >> 8,
       ((static_cast<uint32_t>(p.sw_hdrmge_ms_dif_0p15) & 0xFFFF) * g[0]) >> 4,
       static_cast<uint32_t>(p.sw_hdrmge_gain0_inv) & 0xFFFF, p.sw_hdrmge_l0_y, level[1].get(), w0, p01.get()},
      {smooth[1].get(), smooth[2].get(), g[1], (dif_scale(p.sw_hdrmge_lm_dif_0p9) * g[2]) >> 8,
       ((static_cast<uint32_t>(p.sw_hdrmge_lm_dif_0p15) & 0xFFFF) * g[1]) >> 4,
       static_cast<uint32_t>(p.sw_hdrmge_gain1_inv) & 0xFFFF, p.sw_hdrmge_l1_y, level[2].get(), w1, p12.get()},
  };
  for (const Pair& q : pairs) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t m = pair_difference(q.shortS[i], q.longS[i], q.gShort, q.longScale, q.offset, q.inv, diffShift);
      const uint16_t L = static_cast<uint16_t>(motion_weight(m, q.curve));
      const uint32_t x = q.level[i] == 1023 ? 1024 : q.level[i];
      q.plane[i] = static_cast<uint16_t>((x * L) >> 10);
    }
    drc_smooth3(q.plane, q.smoothed, width, height);
  }

  for (size_t i = 0; i < n; ++i) {
    const uint32_t Q = (p12[i] == 1023 || mode == 1) ? 1024 : p12[i];
    const uint32_t P = p01[i] == 1023 ? 1024 : p01[i];
    const uint16_t a = static_cast<uint16_t>((P * Q) >> 10);
    const uint16_t b = static_cast<uint16_t>(((1024u - a) * Q) >> 10);
    w0[i] = a;
    w1[i] = b;
    w2[i] = static_cast<uint16_t>(1024u - b - a);
  }

  uint64_t total = 0;
  uint16_t* w[3] = {w0, w1, w2};
  for (size_t i = 0; i < n; ++i) {
    uint64_t acc = 0;
    for (int f = 0; f < 3; ++f) {
      acc += ((g[f] * slots[f][i]) >> 6) * w[f][i];
      if (w[f][i] > 1023) w[f][i] = 1023;
    }
    out[i] = static_cast<uint32_t>(acc >> 10);
    total += out[i];
  }
  return static_cast<int>(static_cast<double>(total) / static_cast<double>(n));
}

int vxisp_hdr_merge::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_hdr_merge*>(object);
  module_enter(m, in, out);
  ImageHeaderCommon& h = m->hdr;
  const HdrMergeParams p = hdr_merge_params(m->regs);
  hdr_merge_check_exposures(p, h.expTime, h.expGain);
  const uint16_t* slots[3] = {in->slotData[0], in->slotData[1], in->slotData[2]};
  const size_t n = static_cast<size_t>(std::max(h.width, 0)) * static_cast<size_t>(std::max(h.height, 0));
  WorkPlane<uint16_t> ownWeights;
  auto* weights = static_cast<uint16_t*>(h.hdrMergeWork);
  if (!weights) {
    ownWeights = work_plane<uint16_t>(3 * n);
    weights = ownWeights.get();
  }
  const int mean = hdr_merge_kernel(p, slots, reinterpret_cast<uint32_t*>(out->slotData[0]), h.width, h.height,
                                    h.bitDepth, weights);
  console_printf("The mean value of merge result is : %d\n", mean);
  h.bitDepth += 8;
  if (!ownWeights) gain_collect_hdr_merge(h);
  out->formatCode = 2;
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
