// Luma noise reduction: Y_NR V1, V2 and V3 cores on a 4K 4:2:2 frame at 8 and
// 10 bits, with gain maps attached as a run has them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pipesim/nr/ynr/ynr.h"
#include "stage_registry.h"
#include "stage_timing.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;

// Matches the calloc in ynr_group: the object must go back through free, and no destructor runs
// for it.
struct Freed {
  void operator()(void* p) const { std::free(p); }
};

// Writes only the registers the three versions are to be timed with and relies on the caller
// having zeroed the rest. Values do not depend on the bit depth, so one call covers both depths.
void fill_regs(YnrRegs& r) {
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) r.ciISO_fix[l][b] = 48;
    r.loFreqNoiseCi_fix[l] = 48;
    r.loFreqDenoiseWeight_fix[l] = 96;
    r.loFreqBfScale_fix[l] = 16;
    r.hiFreqDenoiseWeight_fix[l] = 128;
    r.hiFreqBfScale_fix[l] = 16;
    r.hiFreqSoftThreScale_fix[l] = 64;
    const int32_t site[6] = {77, 47, 17, 10, 2, 0};
    for (int k = 0; k < 6; ++k) r.HiFreqBfSiteWeight5x5[l][k] = site[k];
  }
  for (int k = 0; k < kYnrCurvePoints; ++k) {
    // The three luma axes share evenly spaced points and the sigmas rise gently along them: k = 3
    // puts sigma 46 at luma 192.
    r.noiseLumaPoint_fix[k] = r.loFreqLumaPoint_fix[k] = r.hiFreqLumaPoint_fix[k] = 64 * k;
    r.noiseSigma_fix[k] = r.loFreqNoiseSigma_fix[k] = r.hiFreqLumaNoiseSigma_fix[k] = 40 + 2 * k;
    r.ynr3_rnr_strength[k] = 16 + k;
    r.ynr3_luma_point[k] = 64 * k;
    r.ynr3_low_sigma[k] = r.ynr3_high_sigma[k] = 40;
  }
  r.loFreqDenoiseStrength_fix[0] = 16;
  r.loFreqDenoiseStrength_fix[1] = 8;
  r.loFreqDirectionStrength_fix = 32;
  r.hiFreqDenoiseStrength_fix = 24;
  r.detailMinAdjDnW_fix = 4;
  const int32_t points[6] = {16, 32, 64, 128, 192, 255};
  for (int k = 0; k < 6; ++k) {
    r.detailThreLevel_fix[k] = r.detailThreLevel4_fix[k] = points[k];
    // The ratios climb with the threshold index: 8 to 48 for level 4 here, and 16 to 56 for the
    // other three levels below.
    r.detailThreRatioLevel4_fix[k] = 8 + 8 * k;
    for (int l = 0; l < 3; ++l) r.detailThreRatioLevel_fix[l][k] = 16 + 8 * k;
  }
  const int32_t constants[8] = {24, 5, 1, 58, 26, 11, 13, 128};
  // Each constant fills two neighbouring entries, so 24 lands in entries 0 and 1, 5 in entries 2
  // and 3, and the eight values cover sixteen entries.
  for (int k = 0; k < 8; ++k) r.ll_const[2 * k] = r.ll_const[2 * k + 1] = constants[k];
  r.ynr_level4_max_gain = 32;

  r.ynr3_wide_mode = W > 2560;
  r.ynr3_rnr_scale = 16;
  // Packs 16 / (W * W + H * H) as a small floating-point number, because the value is far too
  // small for a plain integer register. For 3840 x 2160 the logarithm is about -20.21.
  const double c = std::log2(16.0 / (static_cast<double>(W) * W + static_cast<double>(H) * H));
  // The floor is negative, here -21, and its absolute value 21 is the exponent. Adding it to c
  // leaves a fraction from 0 up to 1, so the scaled value lies between 1 and 2.
  const int e = static_cast<int>(std::fabs(std::floor(c)));
  // The mantissa has 8 fractional bits and sits above the exponent's five bits. In the example 256
  // * 1.7286 rounds to 443, and 443 * 32 + 21 gives 14197. The exponent must stay below 32 or it
  // would spill into the mantissa.
  r.ynr3_rnr_norm = static_cast<int>(std::lround(256.0 * std::exp2(c + e))) * 32 + e;
  r.ynr3_low_bf[0] = r.ynr3_low_bf[1] = 512;
  r.ynr3_low_thred_adj = 64;
  r.ynr3_low_peak_supress = 64;
  r.ynr3_low_edge_adj_thresh = 1023;
  r.ynr3_low_center_weight = 512;
  r.ynr3_low_dist_adj = 4;
  r.ynr3_low_weight = 64;
  const int32_t gauss[3] = {19, 32, 52};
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

void ynr_group() {
  // Zeroed memory gives every field that is not set below a defined value of 0. The one object is
  // reused for all versions and both depths.
  std::unique_ptr<vxisp_ynr, Freed> m(static_cast<vxisp_ynr*>(std::calloc(1, sizeof(vxisp_ynr))));
  std::vector<uint16_t> scratch(ynr_work_words(W) * 2);
  std::vector<uint16_t> guide(static_cast<size_t>(W) * H / 64);
  m->hdr.width = W;
  m->hdr.height = H;
  m->hdr.scratch = scratch.data();
  // The object holds plain pointers into guide, scratch and the gain maps, so these vectors must
  // outlive the runs and must not be resized after this point.
  m->handover.buffers[0] = guide.data();
  m->handover.bytes[0] = guide.size() * sizeof(guide[0]);
  fill_regs(m->regs);
  // Gain maps as the run's defaults: 4 x 8 blocks for map 0, 8 x 8 for maps 1 and 2.
  GainBlockState& g = m->hdr.gain;
  g.map_width = W;
  g.map_height = H;
  std::vector<double> maps[3];
  for (int k = 0; k < 3; ++k) {
    g.win_x[k] = k == 0 ? 4 : 8;
    g.win_y[k] = 8;
    // Block counts round up so that a partial block at the border still has a gain. For 3840 x
    // 2160, map 0 has 960 x 270 entries and the others 480 x 270. The gains are 1.0, 1.25 and 1.5,
    // which keeps the maps distinct.
    maps[k].assign(static_cast<size_t>((W + g.win_x[k] - 1) / g.win_x[k]) * ((H + 7) / 8), 1.0 + 0.25 * k);
  }
  // Map 0 is handed over through gain_prev, whereas maps 1 and 2 go through their gain_map slots.
  g.gain_prev = maps[0].data();
  g.gain_map[1] = maps[1].data();
  g.gain_map[2] = maps[2].data();
  g.mfnr_table_gains = 1;

  for (int bits : {8, 10}) {
    const std::vector<uint16_t> frame = semi_planar_frame(W, H, static_cast<size_t>(W) * H, bits);
    std::vector<uint16_t> out(frame.size());
    // The header must describe the frame before any version runs, since the depth reaches the
    // cores both through it and as an argument.
    m->hdr.bitDepth = m->hdr.outBits = bits;
    m->hdr.outFormatWord = bits == 8 ? 0x10010241u : 0x10014241u;
    const std::string depth = " " + std::to_string(bits) + "-bit";
    double ms = best_ms([&] { ynr_v1_process(m.get(), frame.data(), W, H, bits, out.data()); }, 3);
    print_line("Y_NR V1" + depth, ms, "R", reference_r_ms(), 80.0);
    ms = best_ms([&] { ynr_v2_process(m.get(), frame.data(), W, H, bits, out.data()); }, 3);
    print_line("Y_NR V2" + depth, ms, "R", reference_r_ms(), 60.0);
    // Timed from the second run of the input on, which blends toward the
    // kept guide as every later frame does; the first run skips that step.
    m->handover.counter = 0;
    // This untimed run fills the guide for the current depth. With the counter back at 0, the
    // guide left over from the 8-bit pass is not blended into the 10-bit one.
    ynr_v3_process(m.get(), frame.data(), W, H, bits, out.data());
    int run = 1;
    ms = best_ms([&] {
      // The timed runs see 1, 2 and 3, never 0, so each of them includes the blend.
      m->handover.counter = run++;
      ynr_v3_process(m.get(), frame.data(), W, H, bits, out.data());
    }, 3);
    print_line("Y_NR V3" + depth, ms, "R", reference_r_ms(), 100.0);
  }
}

const StageGroupRegistrar kYnr("ynr", ynr_group);

}  // namespace

}  // namespace stage_bench
