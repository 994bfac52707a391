#pragma once
// Fixtures of the Y_NR tests: a zeroed module object with the header fields the
// cores read, register blocks as the loaders would fill them, gain maps, and
// synthetic luma planes (flat, ramp, step, seeded noise).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/isp_image.h"
#include "pipesim/nr/ynr/ynr.h"

namespace ynr_test {

using namespace pipesim;

struct Freed {
  void operator()(void* p) const { std::free(p); }
};
using ModulePtr = std::unique_ptr<vxisp_ynr, Freed>;

// 4:2:2 semi-planar format words at 8 and 10 bits.
constexpr uint32_t kWord422x8 = 0x10010241u;
constexpr uint32_t kWord422x10 = 0x10014241u;
constexpr uint32_t kWord420x10 = 0x1000f221u;

// V1 and V2 registers of a mid ISO: unit noise scales, sigma 4 codes (x8),
// moderate strengths.
inline void fill_v12_regs(YnrRegs& r) {
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) r.ciISO_fix[l][b] = 32;
    r.loFreqNoiseCi_fix[l] = 32;
    r.loFreqDenoiseWeight_fix[l] = 96;
    r.loFreqBfScale_fix[l] = 16;
    r.hiFreqDenoiseWeight_fix[l] = 128;
    r.hiFreqBfScale_fix[l] = 16;
    r.hiFreqSoftThreScale_fix[l] = 64;
    r.loFreqMode_fix[l] = 0;
    r.hiFreqMode_fix[l] = 0;
    // 128 exp(-D / (2 h^2)) at squared distances 1, 2, 4, 5, 8 with h = 1.
    const int32_t site[6] = {77, 47, 17, 10, 2, 0};
    for (int k = 0; k < 6; ++k) r.HiFreqBfSiteWeight5x5[l][k] = site[k];
  }
  for (int k = 0; k < kYnrCurvePoints; ++k) {
    const int32_t point = 64 * k;
    r.noiseLumaPoint_fix[k] = r.loFreqLumaPoint_fix[k] = r.hiFreqLumaPoint_fix[k] = point;
    r.noiseSigma_fix[k] = 32 + 2 * k;
    r.loFreqNoiseSigma_fix[k] = 32 + 2 * k;
    r.hiFreqLumaNoiseSigma_fix[k] = 40 + 2 * k;
  }
  r.loFreqDenoiseStrength_fix[0] = 16;  // lmerge 1.0
  r.loFreqDenoiseStrength_fix[1] = 8;   // 16 / (2 x 1.0)
  r.loFreqDirectionStrength_fix = 32;
  r.hiFreqDenoiseStrength_fix = 24;
  r.detailMinAdjDnW_fix = 4;
  const int32_t points[6] = {16, 32, 64, 128, 192, 255};
  for (int k = 0; k < 6; ++k) {
    r.detailThreLevel_fix[k] = points[k];
    r.detailThreLevel4_fix[k] = points[k];
    r.detailThreRatioLevel4_fix[k] = 8 + 8 * k;
    for (int l = 0; l < 3; ++l) r.detailThreRatioLevel_fix[l][k] = 16 + 8 * k;
  }
  const int32_t constants[8] = {24, 5, 1, 58, 26, 11, 13, 128};
  for (int k = 0; k < 8; ++k) r.ll_const[2 * k] = r.ll_const[2 * k + 1] = constants[k];
  r.ynr_level4_max_gain = 32;
}

// V3 registers for a W x H frame as the loader converts moderate tuning values.
inline void fill_v3_regs(YnrRegs& r, int W, int H) {
  r.ynr3_wide_mode = W > 2560 ? 1 : 0;
  for (int k = 0; k < 5; ++k) r.ynr3_bypass[k] = 0;
  r.ynr3_rnr_scale = 16;
  for (int k = 0; k < kYnrCurvePoints; ++k) {
    r.ynr3_rnr_strength[k] = 16 + k;  // 1.0 at the centre rising to 2.0
    r.ynr3_luma_point[k] = 64 * k;
    r.ynr3_low_sigma[k] = 32;
    r.ynr3_high_sigma[k] = 32;
  }
  const double c = std::log2(16.0 / (static_cast<double>(W) * W + static_cast<double>(H) * H));
  const int e = static_cast<int>(std::fabs(std::floor(c)));
  const int m = static_cast<int>(std::lround(256.0 * std::exp2(c + e)));
  r.ynr3_rnr_norm = m * 32 + e;
  r.ynr3_low_bf[0] = r.ynr3_low_bf[1] = 512;
  r.ynr3_low_thred_adj = 64;
  r.ynr3_low_peak_supress = 64;
  r.ynr3_low_edge_adj_thresh = 1023;
  r.ynr3_low_center_weight = 512;
  r.ynr3_low_dist_adj = 4;
  r.ynr3_low_weight = 64;
  const int32_t gauss[3] = {19, 32, 52};  // strength 1.0
  for (int k = 0; k < 3; ++k) r.ynr3_low_filt1[k] = r.ynr3_low_filt2[k] = gauss[k];
  r.ynr3_low_bi_weight = 64;
  r.ynr3_base_filter[0] = 40;
  r.ynr3_base_filter[1] = 8;
  r.ynr3_base_filter[2] = 4;
  r.ynr3_high_thred_adj = 64;
  r.ynr3_high_weight = 64;
  for (int k = 0; k < 8; ++k) r.ynr3_high_direction_weight[k] = 16;
  r.ynr3_hi_min_adj = 32;
  r.ynr3_hi_edge_thed = 100;
}

inline ModulePtr make_module(int width, int height, int bits, uint32_t formatWord, const char* version = "V1") {
  ModulePtr m(static_cast<vxisp_ynr*>(std::calloc(1, sizeof(vxisp_ynr))));
  m->hdr.width = width;
  m->hdr.height = height;
  m->hdr.bitDepth = bits;
  m->hdr.outBits = bits;
  m->hdr.outFormatWord = formatWord;
  std::strncpy(m->hdr.ynrVersion, version, sizeof m->hdr.ynrVersion - 1);
  m->enable = 1;
  fill_v12_regs(m->regs);
  fill_v3_regs(m->regs, width, height);
  return m;
}

// Gain maps held for a module's header: map 0 (the previous frame's gains) and
// maps 1 and 2, each of uniform value unless changed.
struct GainMaps {
  std::vector<double> maps[3];
  void attach(vxisp_ynr& m, int width, int height, int block, double v0, double v1, double v2, int switchOn) {
    GainBlockState& g = m.hdr.gain;
    g.map_width = width;
    g.map_height = height;
    const double values[3] = {v0, v1, v2};
    for (int k = 0; k < 3; ++k) {
      g.win_x[k] = g.win_y[k] = block;
      const size_t n = static_cast<size_t>((width + block - 1) / block) * ((height + block - 1) / block);
      maps[k].assign(n, values[k]);
    }
    g.gain_prev = maps[0].data();
    g.gain_map[1] = maps[1].data();
    g.gain_map[2] = maps[2].data();
    g.mfnr_table_gains = switchOn;
  }
};

// The work area of the band stages, carved as the frame loop carves it.
struct StageWork {
  std::vector<int32_t> area;
  YnrWork w{};
  explicit StageWork(vxisp_ynr& m, int width = 64) : area(ynr_work_words(width)) {
    ynr_range_weight_init(&m);
    ynr_work_setup(&m, area.data(), width, w);
  }
};

// Seeded generator (a 32-bit LCG) so every run sees the same data.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

enum class Pattern { Flat, Ramp, Step, Noise };

// A luma plane of the pattern at a depth: flat mid-grey, a horizontal ramp, a
// vertical step edge, or mid-grey with seeded noise of amplitude 2^(bits - 5).
inline std::vector<uint16_t> luma(Pattern p, int W, int H, int bits, uint32_t seed = 1) {
  std::vector<uint16_t> y(static_cast<size_t>(W) * H);
  const int top = (1 << bits) - 1, mid = 1 << (bits - 1), amp = 1 << (bits - 5);
  Lcg rng(seed);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      int v = mid;
      if (p == Pattern::Ramp) v = static_cast<int>(static_cast<int64_t>(top) * c / std::max(W - 1, 1));
      if (p == Pattern::Step) v = c < W / 2 ? mid / 2 : mid + mid / 2;
      if (p == Pattern::Noise) v = mid + rng.range(-amp, amp);
      y[static_cast<size_t>(r) * W + c] = static_cast<uint16_t>(v);
    }
  }
  return y;
}

// Mean squared difference of a plane from a constant.
inline double variance_about(const std::vector<uint16_t>& y, size_t count, double mean) {
  double s = 0;
  for (size_t i = 0; i < count; ++i) s += (y[i] - mean) * (y[i] - mean);
  return s / static_cast<double>(count);
}

}  // namespace ynr_test
