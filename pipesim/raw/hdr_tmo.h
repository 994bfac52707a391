#pragma once
// HDR_TMO: brings a merged wide frame (32-bit samples) or a 12-bit frame down to
// 12 bits with a per-pixel gain built in the log2 domain from the frame's
// statistics, a bilateral-grid base layer and a photographic curve. Statistics,
// scales and grid travel between frames in the state record.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// The tone-mapping registers, in their order in the block, and the merge mode.
struct HdrTmoParams {
  int32_t sw_hdrmge_mode;
  int32_t sw_hdrtmo_clipratio0, sw_hdrtmo_clipratio1, sw_hdrtmo_clipgap0, sw_hdrtmo_clipgap1;
  int32_t sw_hdrtmo_ratiol;
  int32_t sw_hdrtmo_hist_min, sw_hdrtmo_hist_low, sw_hdrtmo_hist_high, sw_hdrtmo_hist_0p3, sw_hdrtmo_hist_shift;
  int32_t sw_hdrtmo_palpha_0p18, sw_hdrtmo_palpha_lw0p5, sw_hdrtmo_palpha_lwscl;
  int32_t sw_hdrtmo_maxpalpha, sw_hdrtmo_maxgain, sw_hdrtmo_cfg_alpha;
  int32_t sw_hdrtmo_set_gainoff, sw_hdrtmo_set_lgmin, sw_hdrtmo_set_lgmax, sw_hdrtmo_set_lgmean;
  int32_t sw_hdrtmo_set_weightkey, sw_hdrtmo_set_lgrange0, sw_hdrtmo_set_lgrange1, sw_hdrtmo_set_lgavgmax;
  int32_t sw_hdrtmo_set_palpha;
  int32_t sw_hdrtmo_gain_ld_off1, sw_hdrtmo_gain_ld_off2;
  int32_t sw_hdrtmo_big_en, sw_hdrtmo_nobig_en, hdrtmo_reserved_switch;
  int32_t sw_hdrtmo_expl_lgratio, sw_hdrtmo_lgscl_ratio, sw_hdrtmo_lgscl_inv, sw_hdrtmo_lgscl, sw_hdrtmo_lgmax;
  int32_t sw_hdrtmo_newhist_en;
};

HdrTmoParams hdr_tmo_params(const HdrRegs& regs);

// State record words: the ten statistics, lgscl, lgscl_inv, the exposure product
// (float bits), two unused words, then the grid from this word on.
constexpr int kTmoStateGridWord = 15;

struct vxisp_hdr_tmo {
  ImageHeaderCommon hdr;
  // buffers[0] is drc_state, counter the frame index (earlier HDR_TMO runs).
  ModuleHandover handover;
  int32_t usePreset;  // manual mode; the dispatcher keeps it 0
  HdrRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// One frame. state: the record of the run (read when frameIndex > 0, written
// always). exposureProduct: time x gain of the longest exposure. out gets the
// 12-bit samples, gainPlane the smoothed gains (12 fraction bits). Returns the
// mean of the output, truncated.
int hdr_tmo_kernel_wide(const HdrTmoParams& p, const uint32_t* in, uint16_t* out, int width, int height,
                        int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                        uint16_t* gainPlane);
int hdr_tmo_kernel_12bit(const HdrTmoParams& p, const uint16_t* in, uint16_t* out, int width, int height,
                         int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                         uint16_t* gainPlane);

}  // namespace pipesim
