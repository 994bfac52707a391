/*
 * Sets the gain windows and the fixed-point exposure gains in the image header's gain state.
 * Window sizes come from the GAIN page, with defaults for unusable cells, and go through a small
 * record, so reading and applying can also run separately. setup_gain_block then fills a flat
 * curve and derives the gains from the exposures, depending on whether the flow contains an HDR
 * merge.
 */
#include "pipesim/params/gain_setup.h"

#include <algorithm>
#include <cmath>

#include "pipesim/console.h"
#include "pipesim/gain_block.h"
#include "pipesim/params/param_values.h"

namespace pipesim {

int gain_window_stub(int, int) { return 0; }

void read_gain_window_page(ParamDoc* doc, GainWindowPage* page) {
  const char* x = page_cell(doc, "GAIN", "gain_ds_win", 1, 0);
  const char* y = page_cell(doc, "GAIN", "gain_ds_win", 1, 1);
  const int32_t xv = text_int(x), yv = text_int(y);
  // A window below 1 is no window: the GAIN block would take its default anyway.
  page->ispX = (x && xv >= 1) ? xv : 4;
  // Both x windows come from the same cell and differ only in their defaults: a cell of 6 gives 6
  // and 6, an unusable one 4 and 8.
  page->ppX = (x && xv >= 1) ? xv : 8;
  page->y = (y && yv >= 1) ? yv : 8;
}

void apply_gain_window(const GainWindowPage* page, ImageHeaderCommon* image) {
  GainBlockState& g = image->gain;
  console_printf("gain_isp_winx=%d\n", page->ispX);
  console_printf("gain_isp_winy=%d\n", page->y);
  console_printf("gain_pp_winx=%d\n", page->ppX);
  console_printf("gain_pp_winy=%d\n", page->y);
  // Map 0 takes the ISP window and the remaining maps the PP window; the height is shared.
  g.win_x[0] = page->ispX;
  g.win_y[0] = page->y;
  for (int k = 1; k < kGainMaps; ++k) {
    g.win_x[k] = page->ppX;
    g.win_y[k] = page->y;
  }
}

int read_gain_window(ParamDoc* doc, ImageHeaderCommon* image) {
  GainWindowPage page;
  read_gain_window_page(doc, &page);
  apply_gain_window(&page, image);
  return 0;
}

int32_t gain_to_fixed(double value, int bits) {
  const double p = std::ldexp(value, bits);
  return saturate_to_int32(p > 0 ? p + 0.5 : p - 0.5);
}

void setup_gain_block(ImageHeaderCommon* image, const GainModuleList& modules) {
  GainBlockState& g = image->gain;
  for (int k = 0; k < kGainCurvePoints; ++k) {
    const int x = k * 4096 / 16;
    // Points lie 64 apart: k x 256 / 4, so k = 4 gives 256.
    g.curve_x[k] = x / 4;
    g.curve_values[k] = 512.0;
    g.curve_y[k] = 512;
  }
  // Has to run before the branch below, which reads has_hdr_merge from the same state.
  set_flow_gain_flags(g, modules.names, modules.count);

  const float* gain = image->expGain;
  if (g.has_hdr_merge) {
    const int n = std::clamp(modules.exposures, 1, 3);
    float e[3];
    // Exposures beyond the used count repeat the last used one, which the ascending loop has
    // already stored.
    for (int i = 0; i < 3; ++i) e[i] = i < n ? gain[i] * image->expTime[i] : e[n - 1];
    static const uint32_t kLimits[3] = {0x3FFFF, 0x3FFF, 0x3FFF};
    for (int i = 2; i >= 0; --i) {
      // Scales each exposure to the last used one. With gain 2 and time 10 against gain 1 and time
      // 80, the ratio is 80 / 20 = 4, and 4 x 2 in 1/64 units is 512.
      const float ratio = e[n - 1] / e[i];
      const uint32_t fixed = static_cast<uint32_t>(gain_to_fixed(ratio * gain[i], 6));
      // The limits are 18 bits for entry 0 and 14 bits for the others, so gains stop just below
      // 4096 and 256.
      g.hdr_ratio_gain[i] = std::min(fixed, kLimits[i]);
    }
  } else {
    g.hdr_ratio_gain[0] = 0;
    g.hdr_ratio_gain[1] = 0;
    // Without a merge only the last entry carries a gain, that of exposure 0, and no limit is
    // applied: a gain of 4 gives 256.
    g.hdr_ratio_gain[2] = static_cast<uint32_t>(gain_to_fixed(gain[0], 6));
  }
}

}  // namespace pipesim
