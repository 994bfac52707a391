/*
 * Blends three exposures into one 32-bit frame in a single pass down the rows. DilatedRows
 * supplies dilated rows, which are smoothed and closed. The smoothed levels of neighbouring
 * exposures give a motion weight through pair_difference, the closed level gives an exposure
 * weight, and their product is the pair's weight. blend_row runs one row behind, since smoothing
 * the pair weights of row y needs row y + 1. The processing entry checks the exposures, picks the
 * buffer for the weight planes, runs the kernel and then raises the header's bit depth.
 */
#include "pipesim/raw/hdr_merge.h"

#include <algorithm>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// The warning of a bad exposure set-up, as GBK bytes.
const char kExposureWarning[] =
    "\xc6\xd8\xb9\xe2\xb2\xce\xca\xfd\xbb\xf2\xd6\xa1\xca\xfd\xc5\xe4\xd6\xc3\xd3\xd0\xce\xf3\xa3\xa1\n";

int merge_mode(const HdrRegs& p) { return std::clamp(p.sw_hdrmge_mode, 0, 2); }

// 255 stands for 256 in the difference scales.
uint32_t dif_scale(int32_t reg) {
  // The scale is applied with a shift by 8, so 256 leaves the gain exactly as it is, which 255
  // would not.
  const uint32_t v = static_cast<uint32_t>(reg) & 0xFFFF;
  return v == 255 ? 256 : v;
}

inline int clamp_index(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Rows of one exposure's dilation of the edge-replicated slot, over the picture
// and a one-sample frame around it (rows -1..height, width + 2 samples each),
// made as the row loop needs them from a ring of horizontal row maxima.
class DilatedRows {
 public:
  DilatedRows(const uint16_t* slot, int width, int height)
      : slot_(slot), width_(width), height_(height), pw_(static_cast<size_t>(width) + 2),
        rowMax_(3 * pw_), dil_(3 * pw_) {}

  // Padded dilation row Y (-1..height); valid until three later rows are asked for.
  const uint16_t* row(int Y) {
    // Y + 1 keeps the index non-negative for row -1. Three consecutive rows land in different
    // slots, so the pointers for y - 1, y and y + 1 can be held together.
    const int slot = (Y + 1) % 3;
    if (dilRow_[slot] != Y) {
      const uint16_t* a = max_row(clamp_index(Y - 1, height_));
      const uint16_t* b = max_row(clamp_index(Y, height_));
      const uint16_t* c = max_row(clamp_index(Y + 1, height_));
      uint16_t* d = &dil_[slot * pw_];
      for (size_t X = 0; X < pw_; ++X) d[X] = std::max(std::max(a[X], b[X]), c[X]);
      dilRow_[slot] = Y;
    }
    return &dil_[slot * pw_];
  }

 private:
  const uint16_t* max_row(int R) {
    const int slot = R % 3;
    if (maxRow_[slot] != R) {
      const uint16_t* s = slot_ + static_cast<size_t>(R) * width_;
      uint16_t* r = &rowMax_[slot * pw_];
      // A single column has no s[1] or s[width - 2], so the three padded samples take its one
      // value.
      if (width_ == 1) {
        r[0] = r[1] = r[2] = s[0];
      } else {
        // Padded sample X stands for picture column X - 1. The outermost samples see just the
        // border sample, as their other neighbours are replicas of it.
        r[0] = s[0];
        r[1] = std::max(s[0], s[1]);
        for (int x = 1; x < width_ - 1; ++x) r[x + 1] = std::max(std::max(s[x - 1], s[x]), s[x + 1]);
        r[width_] = std::max(s[width_ - 2], s[width_ - 1]);
        r[width_ + 1] = s[width_ - 1];
      }
      maxRow_[slot] = R;
    }
    return &rowMax_[slot * pw_];
  }

  const uint16_t* slot_;
  int width_, height_;
  size_t pw_;
  std::vector<uint16_t> rowMax_, dil_;
  // -9 matches no row that is asked for, so the first request fills its slot.
  int maxRow_[3] = {-9, -9, -9};
  int dilRow_[3] = {-9, -9, -9};
};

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
  // At m = 256, i is 16 and r is 0; skipping the term keeps l[17] from being read. For m = 20 the
  // result is (12 l[1] + 4 l[2] + 8) >> 4.
  const int64_t next = r == 0 ? 0 : int64_t{l[i + 1]} * r;
  return (int64_t{l[i]} * (16 - r) + next + 8) >> 4;
}

// Normalised difference of a pair: shortS, longS smoothed levels.
uint32_t pair_difference(uint32_t shortS, uint32_t longS, uint64_t gShort, uint64_t longScale, uint64_t offset,
                         uint32_t inv, int shift) {
  const int64_t a = static_cast<int64_t>((shortS * gShort) >> shift);
  const int64_t b = static_cast<int64_t>((longS * longScale) >> shift);
  // Signed, so that a longer exposure brighter than the shorter one gives 0 instead of a huge
  // unsigned value.
  int64_t t = a - b + static_cast<int64_t>(offset);
  if (t < 0) t = 0;
  return static_cast<uint32_t>(std::min<uint64_t>((static_cast<uint64_t>(t) * inv) >> 12, 1023));
}

}  // namespace

void hdr_merge_check_exposures(const HdrRegs& p, const float time[3], const float gain[3]) {
  const int mode = merge_mode(p);
  for (int k = 0; k <= mode; ++k) {
    // The comparison is in double, so a time of 0.1f warns too: as a double it lies slightly above
    // 0.1. A failing exposure prints a line but does not stop the merge.
    if (time[k] <= 0 || static_cast<double>(time[k]) > 0.1 || gain[k] < 1.0f || gain[k] > 256.0f) {
      console_printf("%s", kExposureWarning);
    }
  }
  // Gains carry 6 fractional bits, so 64 is a gain of 1.0.
  if (static_cast<uint32_t>(p.sw_hdrmge_gain0) < 64) console_printf("%s", kExposureWarning);
  console_printf("|||||||||||||| Exposure Time: %f %f %f\n", time[0], time[1], time[2]);
  console_printf("|||||||||||||| Exposure Gain: %f %f %f\n", gain[0], gain[1], gain[2]);
}

PIPESIM_ROW_LOOP
int hdr_merge_kernel(const HdrRegs& p, const uint16_t* const slots[3], uint32_t* out, int width,
                     int height, int bitDepth, uint16_t* weights) {
  if (width <= 0 || height <= 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  const size_t w = static_cast<size_t>(width);
  const int mode = merge_mode(p);
  const int levelShift = std::max(bitDepth - 10, 0);
  // The gain adds 6 bits and the shift leaves about 10: at 12 bits and gain 64, 4095 x 64 >> 8 =
  // 1023.
  const int diffShift = std::max(bitDepth - 4, 0);
  const uint64_t g[3] = {static_cast<uint32_t>(p.sw_hdrmge_gain0), static_cast<uint32_t>(p.sw_hdrmge_gain1),
                         static_cast<uint32_t>(p.sw_hdrmge_gain2)};
  // Pair 0/1 and pair 1/2: gain of the shorter exposure, scale of the longer one,
  // offset, normaliser and motion curve.
  const uint64_t pairGain[2] = {g[0], g[1]};
  const uint64_t longScale[2] = {(dif_scale(p.sw_hdrmge_ms_dif_0p8) * g[1]) >> 8,
                                 (dif_scale(p.sw_hdrmge_lm_dif_0p9) * g[2]) >> 8};
  const uint64_t offset[2] = {((static_cast<uint32_t>(p.sw_hdrmge_ms_dif_0p15) & 0xFFFF) * g[0]) >> 4,
                              ((static_cast<uint32_t>(p.sw_hdrmge_lm_dif_0p15) & 0xFFFF) * g[1]) >> 4};
  const uint32_t inv[2] = {static_cast<uint32_t>(p.sw_hdrmge_gain0_inv) & 0xFFFF,
                           static_cast<uint32_t>(p.sw_hdrmge_gain1_inv) & 0xFFFF};
  const int32_t* curve[2] = {p.sw_hdrmge_l0_y, p.sw_hdrmge_l1_y};

  // Rows stream through: the dilations, smoothed levels and exposure-level
  // weights of row y give the pair weights of row y; their smoothing and the
  // blend follow one row behind.
  DilatedRows dil[3] = {DilatedRows(slots[0], width, height), DilatedRows(slots[1], width, height),
                        DilatedRows(slots[2], width, height)};
  std::vector<uint16_t> smooth(3 * w), level(3 * w), pairRows(2 * 3 * w), smoothedPair(2 * w);
  // Both weights as tables over their whole inputs: closed levels 0..4095 and
  // pair differences 0..1023.
  std::vector<uint16_t> levelOf(4096), motionOf(2 * 1024);
  for (uint32_t v = 0; v < 4096; ++v) levelOf[v] = level_weight(v, levelShift, p.sw_hdrmge_e_y);
  for (int k = 0; k < 2; ++k)
    for (uint32_t m = 0; m < 1024; ++m) motionOf[k * 1024 + m] = static_cast<uint16_t>(motion_weight(m, curve[k]));
  std::vector<uint32_t> vsum(w + 2);
  std::vector<uint16_t> vmin(w + 2);
  uint16_t* w0 = weights;
  uint16_t* w1 = weights + n;
  uint16_t* w2 = weights + 2 * n;
  uint64_t total = 0;

  auto pair_row = [&](int k, int y) { return &pairRows[(static_cast<size_t>(k) * 3 + y % 3) * w]; };
  auto blend_row = [&](int y) {
    for (int k = 0; k < 2; ++k) {
      drc_smooth_row(pair_row(k, clamp_index(y - 1, height)), pair_row(k, y), pair_row(k, clamp_index(y + 1, height)),
                 width, vsum.data(), &smoothedPair[k * w]);
    }
    const size_t base = static_cast<size_t>(y) * w;
    for (int x = 0; x < width; ++x) {
      const size_t i = base + x;
      const uint32_t p01 = smoothedPair[x], p12 = smoothedPair[w + x];
      // 1023 counts as 1024 so that a full share can be reached. In mode 1 Q is fixed at 1024,
      // which makes b = 1024 - a and c = 0: exposure 2 adds nothing, yet its plane is still read
      // and must exist.
      const uint32_t Q = (p12 == 1023 || mode == 1) ? 1024 : p12;
      const uint32_t P = p01 == 1023 ? 1024 : p01;
      const uint16_t a = static_cast<uint16_t>((P * Q) >> 10);
      const uint16_t b = static_cast<uint16_t>(((1024u - a) * Q) >> 10);
      // The remainder goes to c, so the shares sum to 1024 whatever the rounding. P = Q = 512
      // gives a = 256, b = 768 x 512 >> 10 = 384 and c = 384.
      const uint16_t c = static_cast<uint16_t>(1024u - b - a);
      const uint64_t acc = ((g[0] * slots[0][i]) >> 6) * a + ((g[1] * slots[1][i]) >> 6) * b +
                           ((g[2] * slots[2][i]) >> 6) * c;
      // The stored weights are capped to 10 bits, while the blend above uses the full 1024.
      w0[i] = std::min<uint16_t>(a, 1023);
      w1[i] = std::min<uint16_t>(b, 1023);
      w2[i] = std::min<uint16_t>(c, 1023);
      out[i] = static_cast<uint32_t>(acc >> 10);
      total += out[i];
    }
  };

  for (int y = 0; y < height; ++y) {
    for (int f = 0; f < 3; ++f) {
      const uint16_t* a = dil[f].row(y - 1);
      const uint16_t* b = dil[f].row(y);
      const uint16_t* c = dil[f].row(y + 1);
      const size_t pw = w + 2;
      for (size_t X = 0; X < pw; ++X) {
        vsum[X] = uint32_t{a[X]} + 2u * b[X] + c[X];
        vmin[X] = std::min(std::min(a[X], b[X]), c[X]);
      }
      uint16_t* s = &smooth[f * w];
      // The taps 1 2 1 in both directions sum to 16, hence the shift by 4.
      for (int x = 0; x < width; ++x) s[x] = static_cast<uint16_t>((vsum[x] + 2 * vsum[x + 1] + vsum[x + 2]) >> 4);
      // Pair k takes the exposure weight of its longer exposure, k + 1, so exposure 0 needs no
      // level row.
      if (f == 0) continue;
      uint16_t* lv = &level[f * w];
      for (int x = 0; x < width; ++x) {
        // The minimum of the dilation over 3 x 3 samples completes the closing; the cap keeps the
        // index inside levelOf.
        const uint32_t closed = std::min<uint32_t>(std::min(std::min(vmin[x], vmin[x + 1]), vmin[x + 2]), 4095);
        lv[x] = levelOf[closed];
      }
    }
    for (int k = 0; k < 2; ++k) {
      const uint16_t* shortS = &smooth[k * w];
      const uint16_t* longS = &smooth[(k + 1) * w];
      const uint16_t* lv = &level[(k + 1) * w];
      uint16_t* row = pair_row(k, y);
      const uint16_t* motion = &motionOf[k * 1024];
      for (int x = 0; x < width; ++x) {
        const uint32_t m = pair_difference(shortS[x], longS[x], pairGain[k], longScale[k], offset[k], inv[k], diffShift);
        const uint16_t L = motion[m];
        const uint32_t xl = lv[x] == 1023 ? 1024 : lv[x];
        row[x] = static_cast<uint16_t>((xl * L) >> 10);
      }
    }
    if (y > 0) blend_row(y - 1);
  }
  // No later row triggers the blend of the last one. With height 1 this is the only call, and the
  // clamped neighbours are all row 0.
  blend_row(height - 1);
  return static_cast<int>(static_cast<double>(total) / static_cast<double>(n));
}

int vxisp_hdr_merge::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_hdr_merge*>(object);
  module_enter(m, in, out);
  ImageHeaderCommon& h = m->hdr;
  const HdrRegs& p = m->regs;
  hdr_merge_check_exposures(p, h.expTime, h.expGain);
  const uint16_t* slots[3] = {in->slotData[0], in->slotData[1], in->slotData[2]};
  const size_t n = static_cast<size_t>(std::max(h.width, 0)) * static_cast<size_t>(std::max(h.height, 0));
  // Without a header buffer the weights go to a local plane that ends with this call, and the gain
  // step below is skipped.
  WorkPlane<uint16_t> ownWeights;
  auto* weights = static_cast<uint16_t*>(h.hdrMergeWork);
  if (!weights) {
    ownWeights = work_plane<uint16_t>(3 * n);
    weights = ownWeights.get();
  }
  const int mean = hdr_merge_kernel(p, slots, reinterpret_cast<uint32_t*>(out->slotData[0]), h.width, h.height,
                                    h.bitDepth, weights);
  console_printf("The mean value of merge result is : %d\n", mean);
  // Raised only after the kernel has used the input depth for its shifts.
  h.bitDepth += 8;
  if (!ownWeights) gain_collect_hdr_merge(h);
  out->formatCode = 2;
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
