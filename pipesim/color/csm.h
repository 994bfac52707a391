#pragma once
// CSM: interleaved B, G, R (12-bit scale) to interleaved Y, U, V 4:4:4 through
// a fixed matrix with 7 fraction bits at 10-bit precision.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

struct CsmModule {
  ImageHeaderCommon hdr;
  int32_t usePreset;     // cleared before every run: the fixed matrix is loaded
  int32_t weights[9];    // rows Y, U, V; columns R, G, B
  int32_t fullRangeLuma;
  int32_t fullRangeChroma;
};

// Converts width x height pixels of in to out (not the same buffer), then
// rescales the result from srcBits to procBits.
void csm_convert(const uint16_t* in, uint16_t* out, int width, int height, int srcBits, int procBits);

int csm_processing(void* object, IspImage* in, IspImage* out);

// YUV 4:4:4 word with 3 x bits in the bits-per-pixel field.
constexpr uint32_t csm_format_word(int bits) { return 0x10000440u | ((static_cast<uint32_t>(3 * bits) & 0x3F) << 12); }

}  // namespace pipesim
