/*
 * Fills register blocks with fixed settings, so that the tone-mapping tests start from known
 * numbers and can work out expected results by hand. The two setters write separate groups of
 * fields and leave the others as they were, so either can be applied to a block that already holds
 * values. The two builders start from a zeroed block and run one setter on it; a test then
 * overwrites the few fields it is about.
 */
#pragma once
// Register settings of the tone-mapping tests: a 16x exposure ratio (log range
// of 16 octaves), curves that keep the gains spread between floor and unity.

#include "pipesim/raw/adrc.h"
#include "pipesim/raw/hdr_merge.h"
#include "pipesim/raw/hdr_tmo.h"

namespace pipesim_test {

using pipesim::HdrRegs;
using pipesim::kHdrCurvePoints;

inline void set_tmo_test_regs(HdrRegs& p) {
  p.sw_hdrmge_mode = 1;
  p.sw_hdrtmo_clipratio0 = 128;
  p.sw_hdrtmo_clipratio1 = 200;
  p.sw_hdrtmo_clipgap0 = 2;
  p.sw_hdrtmo_clipgap1 = 2;
  p.sw_hdrtmo_ratiol = 16;
  p.sw_hdrtmo_hist_min = 1;
  p.sw_hdrtmo_hist_low = 4;
  p.sw_hdrtmo_hist_high = 1;
  p.sw_hdrtmo_hist_0p3 = 2048;
  p.sw_hdrtmo_palpha_0p18 = 46;
  p.sw_hdrtmo_palpha_lw0p5 = 300;
  p.sw_hdrtmo_palpha_lwscl = 16;
  p.sw_hdrtmo_maxpalpha = 500;
  p.sw_hdrtmo_maxgain = 16383;
  p.sw_hdrtmo_cfg_alpha = 128;
  p.sw_hdrtmo_set_gainoff = 1;
  p.sw_hdrtmo_set_lgmin = 1;
  p.sw_hdrtmo_set_lgmax = 32768;
  p.sw_hdrtmo_set_lgmean = 1;
  p.sw_hdrtmo_set_weightkey = 76;
  p.sw_hdrtmo_set_lgrange0 = 1024;
  p.sw_hdrtmo_set_lgrange1 = 31744;
  p.sw_hdrtmo_set_lgavgmax = 10338;
  p.sw_hdrtmo_set_palpha = 46;
  // With big_en left at 0 this selects the grid's 64-pixel cells.
  p.sw_hdrtmo_nobig_en = 1;
  p.sw_hdrtmo_lgscl_ratio = 128;
  p.sw_hdrtmo_lgscl_inv = 4096;
  p.sw_hdrtmo_lgscl = 4096;
  p.sw_hdrtmo_lgmax = 32768;
}

inline void set_adrc_test_regs(HdrRegs& p) {
  p.sw_adrc_position = 300;
  p.sw_adrc_compres_scl = 1536;  // ratio 16: log range 16 octaves onto 0..24576
  p.sw_adrc_offset_pow2 = 2;
  p.sw_adrc_lpdetail_ratio = 512;
  p.sw_adrc_hpdetail_ratio = 256;
  p.sw_adrc_lgrange_inv = 21;
  p.sw_adrc_iir_weight = 32;
  p.sw_adrc_min_ogain = 1024;
  p.sw_adrc_weipre_frame = 160;
  p.sw_adrc_weicur_pix = 3;
  p.sw_adrc_edge_scl = 40;
  p.sw_adrc_motion_scl = 24;
  p.sw_adrc_space_sgm_inv0 = (16 << 8) | 128;  // 4 per squared pixel of distance
  p.sw_adrc_space_sgm_inv1 = (15 << 8) | 100;
  p.sw_adrc_range_sgm_inv0 = 1200;
  p.sw_adrc_range_sgm_inv1 = 900;
  p.sw_adrc_weig_bilat = 12;
  p.sw_adrc_weig_maxl = 4;
  for (int k = 0; k < kHdrCurvePoints; ++k) {
    p.sw_adrc_gain_y[k] = 1024 + 40 * k;
    // The curve climbs 1024 per point up to k = 8 and 2048 beyond, times 6/5. The product comes
    // before the division, so only the last step truncates: k = 8 gives 49152 / 5 = 9830.
    p.sw_adrc_compres_y[k] = (k <= 8 ? 1024 * k : 8192 + (k - 8) * 2048) * 6 / 5;
    p.sw_adrc_scale_y0[k] = 2048 - 60 * k;
  }
}

inline HdrRegs tmo_test_params() {
  HdrRegs p{};
  set_tmo_test_regs(p);
  return p;
}
inline HdrRegs adrc_test_params() {
  HdrRegs p{};
  set_adrc_test_regs(p);
  return p;
}

}  // namespace pipesim_test
