#pragma once
// CGC: full-range semi-planar YUV to limited range.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct CgcModule {
  ImageHeaderCommon hdr;
  CgcRegs regs;
  int32_t offset;       // 16
  int32_t lumaRatio;    // 219, or 256 without cgc_ratio_en
  int32_t chromaRatio;  // 224, or 256 without cgc_ratio_en
  uint16_t width, height;
  int32_t bitDepth;
  uint32_t yuvFormatWord;
};

// Chroma samples converted after the Y plane: half the pixels for the 8-bit
// 4:2:0 word 0x1000c221, all of them for every other word.
size_t cgc_chroma_count(int width, int height, uint32_t yuvFormatWord);

// Converts the Y plane and the chroma that follows it from in to out (which may
// be in). bits is the sample depth (8 or more).
void cgc_convert(const uint16_t* in, uint16_t* out, int width, int height, int bits, uint32_t yuvFormatWord,
                 int ratioEn);

int cgc_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
