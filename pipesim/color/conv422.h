#pragma once
// CONV422: interleaved YUV 4:4:4 to the semi-planar 4:2:2 or 4:2:0 output of the
// run, rescaled to the output depth, then published to the chroma-NR stages.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/modules.h"

namespace pipesim {

struct Conv422Module {
  ImageHeaderCommon hdr;
  int32_t usePreset;    // overrides the conversion mode; cleared before every run
  int32_t chromaOrder;  // 0: U before V
  int32_t mode;         // always the 4:2:2 semi-planar mode
  uint32_t outWord;
  int32_t outBits;
  ModuleHandover handover;  // [0] chroma-NR buffer, [1] history buffer of the frame's parity
};

// Where the two chroma planes start in the output slot, in samples from its
// start (n = width x height). False for a word outside the six output words.
bool conv422_layout(uint32_t outWord, size_t n, size_t* chroma422, size_t* chroma420);

// Converts width x height pixels of in (3 samples each, procBits) into out
// (not the same buffer): Y plane, both chroma planes, then rescales the first
// 2.5 n samples to outBits. A uvSampleMode other than 0 or 3 prints the mode
// once and takes mode 3's values. Returns false (nothing written) for a word
// outside the six.
bool conv422_convert(const uint16_t* in, uint16_t* out, int width, int height, int procBits,
                     uint32_t outWord, int outBits, int uvSampleMode);

// The publish copies: 2 x width x height samples into each destination present.
void conv422_publish(const uint16_t* out, size_t n, void* chromaBuffer, void* historyBuffer);

int conv422_processing(void* object, IspImage* in, IspImage* out);

// Format code of a YUV frame of that depth: 5 up to 8 bits, 6 above.
constexpr int yuv_format_code(int bits) { return bits <= 8 ? 5 : 6; }

}  // namespace pipesim
