#pragma once
// HDR merge, HDR tone-mapping and ADRC registers. The sections MERGE, HDRTMO and
// ADRC and the modules' PipeLine switches are read once per input
// (read_hdr_pages); the three per-frame loaders derive the registers from them,
// the frame's exposures, the digital gain and the frame index.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kHdrTmoPageKeys = 18;
constexpr int kAdrcPageKeys = 17;

struct HdrMergePage {
  int32_t enabled;
  int32_t ms_dif_0p8, lm_dif_0p9, ms_dif_0p15, lm_dif_0p15;
  int32_t mode;  // clamped to 0..2
  int32_t l0_y[kHdrCurvePoints], l1_y[kHdrCurvePoints], e_y[kHdrCurvePoints];
};

// Page values in the key order of kHdrTmoKeys / kAdrcKeys (hdr_params.cpp).
struct HdrTmoPage {
  int32_t enabled;
  int32_t values[kHdrTmoPageKeys];
};

struct AdrcPage {
  int32_t enabled;
  int32_t values[kAdrcPageKeys];
  int32_t iir_frame;
  int32_t scale_y0[kHdrCurvePoints];
};

struct HdrPages {
  HdrMergePage merge;
  HdrTmoPage tmo;
  AdrcPage adrc;
};

// A module counts as enabled unless the first of PipeLine rows 1..19 that bears
// its name says "disable".
void read_hdr_pages(ParamDoc* doc, HdrPages* pages);

void load_hdr_merge_regs(ImageHeaderCommon* header, HdrRegs* regs, void* mergeBuffer, const HdrMergePage& page);
// frameIndex counts the frame sets of the input from 0.
void load_hdr_tmo_regs(ImageHeaderCommon* header, HdrRegs* regs, uint16_t* toneBuffer, const HdrTmoPage& page,
                       int frameIndex);
void load_adrc_regs(ImageHeaderCommon* header, HdrRegs* regs, uint16_t* toneBuffer, const AdrcPage& page,
                    int32_t dGain, int frameIndex);
// dGain x (dGain / 1024)^(-u / 4096), u = (4096 - 256 k)^2 >> 12.
void adrc_gain_curve_fill(int32_t out[kHdrCurvePoints], int32_t dGain);

// E[m] / E[0] of the header's exposures for merge mode m (1 for mode 0); an
// exposure product of 0 or less makes the quotient 1.
float hdr_exposure_ratio(const ImageHeaderCommon& header, int mode);

}  // namespace pipesim
