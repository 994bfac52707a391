/*
 * Measures how long the GIC, HDR merge, tone mapping and ADRC kernels take on one Bayer frame.
 * Helper functions fill fixed register sets, and the timing function hands each kernel call to the
 * caller's median callback, collecting one row per stage that stage_wanted accepts. The stages
 * form a chain: three exposures derived from the frame are merged, and the merged frame feeds both
 * tone mapping and ADRC. Those two also share one state buffer and one gain plane, so the order of
 * the calls matters, and untimed calls prepare whatever a later stage needs.
 */
#include "hdr_gic_timings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "pipesim/raw/adrc.h"
#include "pipesim/raw/gic.h"
#include "pipesim/raw/hdr_merge.h"
#include "pipesim/raw/hdr_tmo.h"

using namespace pipesim;

namespace {

GicRegs gic_regs() {
  // Value-initialised, so registers not set below are 0; the per-index arrays mostly get just
  // their entry 0.
  GicRegs r{};
  r.min_busy_thre[0] = 20, r.min_grad_thr1[0] = r.min_grad_thr2[0] = 8, r.k_grad1[0] = r.k_grad2[0] = 32;
  r.gb_thre[0] = 4, r.maxCorV[0] = r.maxCorVboth[0] = 10, r.dark_thre[0] = 64, r.dark_threHi[0] = 128;
  r.k_grad1_dark[0] = r.k_grad2_dark[0] = 64, r.min_grad_thr_dark1[0] = r.min_grad_thr_dark2[0] = 16;
  for (int i = 0; i < kGicNoisePoints; ++i) r.noise_sigma_fix[0][i] = 1024;
  r.GValueLimitHi_fix[0] = 4000, r.GValueLimitLo_fix[0] = 3000, r.textureStrength_fix[0] = 128;
  r.globalStrength_fix[0] = 100, r.ScaleHi_fix[0] = 256, r.ScaleLo_fix[0] = 128, r.sw_diff_clip = 400;
  r.noiseParam[0] = 4, r.noiseParam[1] = 256;
  // Each entry is 256 * sqrt(k / 8) rounded down for k = 2 to 8; k = 3 gives 156.8, stored as 156.
  const int32_t sq[7] = {128, 156, 181, 202, 221, 239, 256};
  std::copy(sq, sq + 7, r.gic_sqrt_table);
  return r;
}

HdrRegs merge_params() {
  HdrRegs p{};
  p.sw_hdrmge_mode = 2;
  p.sw_hdrmge_ms_dif_0p8 = 255, p.sw_hdrmge_lm_dif_0p9 = 255;
  p.sw_hdrmge_ms_dif_0p15 = 4, p.sw_hdrmge_lm_dif_0p15 = 4;
  // These gains must stay in step with the divisors that build the exposures in
  // time_hdr_gic_stages: 1024, 256 and 64.
  p.sw_hdrmge_gain0 = 1024, p.sw_hdrmge_gain0_inv = 256;
  p.sw_hdrmge_gain1 = 256, p.sw_hdrmge_gain1_inv = 1024;
  p.sw_hdrmge_gain2 = 64;
  // The clamps act just at the last point: for i = 16 the falling curves would reach -1 and become
  // 0, and the rising one would reach 1024 and becomes 1023.
  for (int i = 0; i < 17; ++i) {
    p.sw_hdrmge_l0_y[i] = std::max(0, 1023 - 64 * i);
    p.sw_hdrmge_l1_y[i] = std::max(0, 1023 - 64 * i);
    p.sw_hdrmge_e_y[i] = std::min(1023, 64 * i);
  }
  return p;
}

HdrRegs tmo_params() {
  HdrRegs p{};
  p.sw_hdrmge_mode = 2;
  p.sw_hdrtmo_clipratio0 = 128, p.sw_hdrtmo_clipratio1 = 200, p.sw_hdrtmo_clipgap0 = 2, p.sw_hdrtmo_clipgap1 = 2;
  p.sw_hdrtmo_ratiol = 16, p.sw_hdrtmo_hist_min = 1, p.sw_hdrtmo_hist_low = 4, p.sw_hdrtmo_hist_high = 1;
  p.sw_hdrtmo_hist_0p3 = 2048, p.sw_hdrtmo_palpha_0p18 = 46, p.sw_hdrtmo_palpha_lw0p5 = 300;
  p.sw_hdrtmo_palpha_lwscl = 16, p.sw_hdrtmo_maxpalpha = 500, p.sw_hdrtmo_maxgain = 16383, p.sw_hdrtmo_cfg_alpha = 128;
  p.sw_hdrtmo_set_gainoff = 1, p.sw_hdrtmo_set_lgmin = 1, p.sw_hdrtmo_set_lgmax = 32768, p.sw_hdrtmo_set_lgmean = 1;
  // The two range values add up to the 32768 set as lgmax: 1024 + 31744.
  p.sw_hdrtmo_set_weightkey = 76, p.sw_hdrtmo_set_lgrange0 = 1024, p.sw_hdrtmo_set_lgrange1 = 31744;
  p.sw_hdrtmo_set_lgavgmax = 10338, p.sw_hdrtmo_set_palpha = 46;
  p.sw_hdrtmo_big_en = 1, p.sw_hdrtmo_lgscl_ratio = 128;
  p.sw_hdrtmo_lgscl_inv = 4096, p.sw_hdrtmo_lgscl = 4096, p.sw_hdrtmo_lgmax = 32768;
  return p;
}

HdrRegs adrc_params_for_bench() {
  HdrRegs p{};
  p.sw_adrc_big_en = 1;
  p.sw_adrc_position = 300, p.sw_adrc_compres_scl = 1536, p.sw_adrc_offset_pow2 = 2;
  p.sw_adrc_lpdetail_ratio = 512, p.sw_adrc_hpdetail_ratio = 256, p.sw_adrc_lgrange_inv = 21;
  p.sw_adrc_iir_weight = 32, p.sw_adrc_min_ogain = 1024, p.sw_adrc_weipre_frame = 160, p.sw_adrc_weicur_pix = 3;
  p.sw_adrc_edge_scl = 40, p.sw_adrc_motion_scl = 24;
  // Two values share one word, the upper one starting at bit 8, so the lower one must stay below
  // 256; the first word is 16 * 256 + 128 = 4224.
  p.sw_adrc_space_sgm_inv0 = (16 << 8) | 128, p.sw_adrc_space_sgm_inv1 = (15 << 8) | 100;
  p.sw_adrc_range_sgm_inv0 = 1200, p.sw_adrc_range_sgm_inv1 = 900, p.sw_adrc_weig_bilat = 12, p.sw_adrc_weig_maxl = 4;
  for (int k = 0; k < 17; ++k) {
    p.sw_adrc_gain_y[k] = 1024 + 40 * k;
    // The slope doubles after k = 8, where both branches meet at 8192. Multiplying by 6 before
    // dividing by 5 keeps the precision: k = 1 gives 1228, k = 8 gives 9830 and k = 16 gives
    // 29491.
    p.sw_adrc_compres_y[k] = (k <= 8 ? 1024 * k : 8192 + (k - 8) * 2048) * 6 / 5;
    p.sw_adrc_scale_y0[k] = 2048 - 60 * k;
  }
  return p;
}

}  // namespace

// The frame must hold at least width * height samples, since the exposure loop indexes that many.
std::vector<StageTiming> time_hdr_gic_stages(const std::vector<uint16_t>& bayer, int width, int height,
                                             const std::function<double(const std::function<void()>&)>& median) {
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<StageTiming> rows;

  // GIC on the frame as signed samples; V1 writes its outliers into a temporary folder.
  const std::vector<int16_t> in(bayer.begin(), bayer.end());
  std::vector<int16_t> out(n);
  const GicRegs regs = gic_regs();
  const auto folder = std::filesystem::temp_directory_path() / "pipesim_raw_bench_gic";
  std::filesystem::create_directories(folder);
  const std::string caseText = (folder / "case.txt").string();
  if (stage_wanted("GIC V1"))
    rows.push_back({"GIC V1 (case.txt)", median([&] {
                      // The work struct is rebuilt inside the timed body, so no run inherits
                      // anything from the one before and the register step counts towards the
                      // time.
                      GicWork w{};
                      gic_register_step_v1(regs, w);
                      // Opening with "w+" empties the file on each run, so it does not grow with
                      // the number of repeats; opening and closing are part of the measured time.
                      std::FILE* f = std::fopen(caseText.c_str(), "w+");
                      gic_v1_kernel(w, in.data(), out.data(), width, height, 3, f);
                      if (f) std::fclose(f);
                    }),
                    10});
  if (stage_wanted("GIC V2"))
    rows.push_back({"GIC V2", median([&] {
                      GicWork w{};
                      gic_register_step_v2(regs, w);
                      gic_v2_kernel(w, in.data(), out.data(), width, height, 3);
                    }),
                    8});
  std::filesystem::remove_all(folder);

  // Three exposures at 1/16, 1/4 and 1 of the long one.
  std::vector<std::vector<uint16_t>> exposures(3, std::vector<uint16_t>(n));
  const uint32_t gains[3] = {1024, 256, 64};
  // A sample of 4000 becomes 250, 1000 and 4000 in the three exposures; anything above 4095 is
  // clamped to the 12-bit range passed to the merge.
  for (int f = 0; f < 3; ++f)
    for (size_t i = 0; i < n; ++i) exposures[f][i] = static_cast<uint16_t>(std::min<uint32_t>(bayer[i] * 64 / gains[f], 4095));
  const uint16_t* slots[3] = {exposures[0].data(), exposures[1].data(), exposures[2].data()};
  std::vector<uint32_t> merged(n);
  std::vector<uint16_t> weights(3 * n);
  const HdrRegs mp = merge_params();
  // Tone mapping and ADRC read the merged frame, so the merge still runs once, untimed, when its
  // own row is not wanted.
  if (stage_wanted("HDR_MERGE"))
    rows.push_back({"HDR_MERGE (3 exposures)",
                    median([&] { hdr_merge_kernel(mp, slots, merged.data(), width, height, 12, weights.data()); }), 12});
  else
    hdr_merge_kernel(mp, slots, merged.data(), width, height, 12, weights.data());

  std::vector<uint16_t> out16(n), gainPlane(n);
  // 1048576 words, shared by tone mapping and ADRC; the kernels receive a bare pointer without a
  // size, so the buffer must be large enough for both.
  std::vector<uint32_t> state(size_t{1} << 20);
  const HdrRegs tp = tmo_params();
  // Frame 0 runs untimed to leave the state that frame 1 starts from; the copy taken next
  // preserves it.
  hdr_tmo_kernel_wide(tp, merged.data(), out16.data(), width, height, 20, 0, state.data(), 1.0f, gainPlane.data());
  const std::vector<uint32_t> tmoState = state;
  if (stage_wanted("HDR_TMO"))
    rows.push_back({"HDR_TMO wide, frame 1", median([&] {
                      // Restoring the snapshot makes each repeat start from the same frame 0
                      // state; the copy is included in the time.
                      std::copy(tmoState.begin(), tmoState.end(), state.begin());
                      hdr_tmo_kernel_wide(tp, merged.data(), out16.data(), width, height, 20, 1, state.data(), 1.0f,
                                          gainPlane.data());
                    }),
                    20});

  const HdrRegs ap = adrc_params_for_bench();
  std::vector<uint32_t> work(n);
  // Clears what tone mapping left behind, so that ADRC starts from a zeroed state.
  std::fill(state.begin(), state.end(), 0);
  for (int frame : {0, 2}) {
    if (!stage_wanted(frame == 0 ? "ADRC merged, frame 0" : "ADRC merged, frame 2 (bilateral)")) continue;
    // Frame 2 needs the state of frames 0 and 1, so both run here untimed, whether or not the
    // frame 0 row was measured.
    if (frame == 2) {
      // The kernel takes a writable input, so it gets a fresh copy each time and merged stays
      // intact for later runs.
      work = merged;
      adrc_kernel_wide(ap, work.data(), out16.data(), width, height, 0, state.data(), gainPlane.data());
      work = merged;
      adrc_kernel_wide(ap, work.data(), out16.data(), width, height, 1, state.data(), gainPlane.data());
    }
    // The starting state for the repeats: all zeros for frame 0, the state after frame 1 for frame
    // 2.
    const std::vector<uint32_t> before = state;
    rows.push_back({frame == 0 ? "ADRC merged, frame 0" : "ADRC merged, frame 2 (bilateral)", median([&] {
                      work = merged;
                      std::copy(before.begin(), before.end(), state.begin());
                      adrc_kernel_wide(ap, work.data(), out16.data(), width, height, frame, state.data(),
                                       gainPlane.data());
                    }),
                    frame == 0 ? 15.0 : 50.0});
  }
  return rows;
}
