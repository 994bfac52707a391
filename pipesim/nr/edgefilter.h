#pragma once
// VXEDGEFILTER: edge-directed luma smoothing with a clipped difference-of-
// Gaussians detail term, at a processing depth of at most 8 bits. Chroma and
// header pass through.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

// Knots, kernels and tables rebuilt from the registers at every call.
struct EdgefilterTables {
  int procBits;        // P = min(yuv depth, 8)
  int maxValue;        // 2^P - 1
  int inputShift;      // bit depth - P
  int activityCeiling; // 2^(P+2)
  int inverseLimit;    // 2^(P+1) + 1
  int16_t lumaKnots[8];
  int16_t directionTaps[5];  // c2 c1 c0 c1 c2
  int16_t activityKernel[25];
  int16_t guideKernel[9];
  int16_t dogKernel[25];
  int32_t alphaTable[9];
  int32_t weightTable[256];
};

// The nine blend amounts 0, 1, 6, 20, 51, 105, 173, 232, 256.
void edgefilter_alpha_table(int32_t table[9]);
// 255, 227, 202, ... down to 1, straight between the fixed knots.
void edgefilter_weight_table(int32_t table[256]);

void edgefilter_build_tables(const VxedgefilterRegs& regs, int bitDepth, int yuvBitDepth, EdgefilterTables& t);

// Filters the luma plane in (width x height) with the luma plane guide into out
// (which may be in). Output luma is on the processing scale 0..2^P - 1.
void edgefilter_filter_luma(const VxedgefilterRegs& regs, const EdgefilterTables& t, const uint16_t* in,
                            const uint16_t* guide, uint16_t* out, int width, int height);

struct VxedgefilterModule {
  ImageHeaderCommon hdr;
  VxedgefilterRegs regs;
  int32_t enable;  // set before every run
};

int edgefilter_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
