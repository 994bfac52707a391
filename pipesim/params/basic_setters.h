#pragma once
// Small per-frame steps that write registers and header words without a
// tuning record: black levels, white-balance gains, DPCC mode, CGC ratio
// enable, the header's image and YUV words and the golden-dump flag.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kDpccModeColumns = 9;  // ISO 50 ... 12800

// Same four levels for every exposure, each sign-extended from 16 bits.
void set_blc_regs(IspRegs* regs, int32_t level0, int32_t level1, int32_t level2, int32_t level3);

// Gains with 1024 = 1.0: dGain x gain / 1024 per channel (R, Gr, Gb, B), at
// most 65532 (a larger quotient would wrap to a black channel), then every
// entry rounded to a multiple of 4. With perExposure only that exposure's
// gains are written, else all three.
void set_awb_gain_regs(ImageHeaderCommon* image, IspRegs* regs, int32_t dGain, int32_t rGain, int32_t bGain,
                       int32_t grGain, int32_t gbGain, int exposure, int perExposure);

// DPCC modes of ISO 50 ... 12800 (DPCC sw_dpcc_mode, row 1, columns 1..9).
void read_dpcc_modes(ParamDoc* doc, int32_t modes[kDpccModeColumns]);
// The first column whose ISO is at or above iso; above 12800 the mode is kept.
void select_dpcc_mode(IspRegs* regs, const int32_t modes[kDpccModeColumns], int iso);
void set_dpcc_mode_by_iso(ParamDoc* doc, IspRegs* regs, int iso);

void set_image_word9(ImageHeaderCommon* image, int32_t value);
void set_image_yuv_format(ImageHeaderCommon* image, uint32_t yuvFormatWord, int32_t yuvBits, int32_t rawDepth,
                          int32_t yuvLayout);

// CGC cgc_ratio_en, 1 when the key is missing.
int32_t cgc_ratio_en_from_page(ParamDoc* doc);
void read_cgc_ratio_en(ParamDoc* doc, IspRegs* regs);

void set_golden_dump_flag(ImageHeaderCommon* image, int32_t on);

}  // namespace pipesim
