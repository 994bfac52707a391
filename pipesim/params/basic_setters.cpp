/*
 * Moves plain arguments and parameter-page cells into register and image-header fields,
 * overwriting the old values. The DPCC step is split in two: a page read that fills nine modes,
 * and a lookup by ISO that needs no page and can be repeated on the same modes.
 */
#include "pipesim/params/basic_setters.h"

#include <algorithm>

#include "pipesim/params/param_values.h"

namespace pipesim {

void set_blc_regs(IspRegs* regs, int32_t level0, int32_t level1, int32_t level2, int32_t level3) {
  const int32_t levels[4] = {level0, level1, level2, level3};
  for (auto& exposure : regs->blc.level) {
    // Only the low 16 bits survive, so a level of 65535 is stored as -1.
    for (int c = 0; c < 4; ++c) exposure[c] = static_cast<int16_t>(static_cast<uint16_t>(levels[c]));
  }
}

void set_awb_gain_regs(ImageHeaderCommon*, IspRegs* regs, int32_t dGain, int32_t rGain, int32_t bGain,
                       int32_t grGain, int32_t gbGain, int exposure, int perExposure) {
  // The rows are stored as R, Gr, Gb, B, while the parameters arrive as R, B, Gr, Gb.
  const int32_t gains[4] = {rGain, grGain, gbGain, bGain};
  int32_t values[4];
  for (int c = 0; c < 4; ++c) {
    const double q = static_cast<double>(static_cast<int64_t>(dGain) * gains[c]) / 1024.0;
    values[c] = static_cast<int32_t>(std::clamp(q, 0.0, 65532.0));
  }
  for (int e = 0; e < 3; ++e) {
    if (perExposure && e != exposure) continue;
    for (int c = 0; c < 4; ++c) regs->awbg.gain[e][c] = values[c];
  }
  // Covers all three rows, even those skipped above. Repeated calls do not drift, because a
  // multiple of 4 maps to itself, while 2050 becomes 2052.
  for (auto& row : regs->awbg.gain) {
    for (int32_t& g : row) g = (g + 2) & ~3;
  }
}

void read_dpcc_modes(ParamDoc* doc, int32_t modes[kDpccModeColumns]) {
  for (int k = 0; k < kDpccModeColumns; ++k) modes[k] = cell_int(doc, "DPCC", "sw_dpcc_mode", 1, k + 1);
}

void select_dpcc_mode(IspRegs* regs, const int32_t modes[kDpccModeColumns], int iso) {
  for (int k = 0; k < kDpccModeColumns; ++k) {
    // ISO 101 fails 50 and 100 and takes column 2 (ISO 200).
    if ((50 << k) >= iso) {
      regs->dpc.sw_dpcc_mode = modes[k];
      return;
    }
  }
}

void set_dpcc_mode_by_iso(ParamDoc* doc, IspRegs* regs, int iso) {
  int32_t modes[kDpccModeColumns];
  read_dpcc_modes(doc, modes);
  select_dpcc_mode(regs, modes, iso);
}

void set_image_word9(ImageHeaderCommon* image, int32_t value) { image->inputKind = value; }

void set_image_yuv_format(ImageHeaderCommon* image, uint32_t yuvFormatWord, int32_t yuvBits, int32_t rawDepth,
                          int32_t yuvLayout) {
  image->outFormatWord = yuvFormatWord;
  image->outBits = yuvBits;
  image->yuvLayoutValue = yuvLayout;
  image->rawProcBits = rawDepth;
}

int32_t cgc_ratio_en_from_page(ParamDoc* doc) {
  // Null marks a missing key, so a 0 written on the page is kept.
  const char* text = page_value(doc, "CGC", "cgc_ratio_en");
  return text ? text_int(text) : 1;
}

void read_cgc_ratio_en(ParamDoc* doc, IspRegs* regs) { regs->cgc.cgc_ratio_en = cgc_ratio_en_from_page(doc); }

void set_golden_dump_flag(ImageHeaderCommon* image, int32_t on) { image->goldenDump = on; }

}  // namespace pipesim
