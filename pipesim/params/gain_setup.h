#pragma once
// GAIN block set-up in the image header: the gain windows from section GAIN
// (read once per input, stored and printed every frame), and per frame the
// gain-source flags of the flow, the gain curve and the HDR exposure-ratio gains.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"

namespace pipesim {

// The windows as used: a missing or non-positive value takes its default.
struct GainWindowPage {
  int32_t ispX;  // 4 by default
  int32_t ppX;   // 8 by default
  int32_t y;     // 8 by default
};

// The flow as the GAIN block sees it: module names in order and the exposure count.
struct GainModuleList {
  const char* const* names;
  int count;
  int exposures;
};

int gain_window_stub(int width, int height);
void read_gain_window_page(ParamDoc* doc, GainWindowPage* page);
// Stores the ten window words and prints the four window lines.
void apply_gain_window(const GainWindowPage* page, ImageHeaderCommon* image);
// Both, as one per-frame step. Returns 0.
int read_gain_window(ParamDoc* doc, ImageHeaderCommon* image);

// value x 2^bits rounded half away from zero, kept within 32 bits.
int32_t gain_to_fixed(double value, int bits);

void setup_gain_block(ImageHeaderCommon* image, const GainModuleList& modules);

}  // namespace pipesim
