#pragma once
// WDR: tone mapping of the RGB frame (B, G, R samples, 12 significant bits).
// The first run of an input maps with the global tone curve; later runs compare
// each pixel's smoothed luminance with the 256 x 256 block means of the run
// before. The block means travel between runs in an engine buffer.

#include <cstdint>
#include <cstdio>

#include "pipesim/isp_image.h"
#include "pipesim/modules.h"
#include "pipesim/raw/wdr_luts.h"

namespace pipesim {

constexpr int kWdrScales = 4;

// The stage's fixed configuration, refilled on every run.
struct WdrConfig {
  int32_t sampleBits;        // 12; the curve and gains work at 14 bits
  int32_t lumaWeight[3];     // R, G, B in 1/256
  int32_t lumaOffset;
  int32_t radius[kWdrScales];
  int32_t kernelRows;        // 5
  int32_t acceptFactor;      // a larger scale is taken within factor/256
  int32_t acceptOffset;
  int32_t blockSize;         // 256
  int32_t blockMeanMax;      // 4095
  int32_t curveInputBits;    // 12
  int32_t curveSegmentOffset;  // 3
  int32_t localLumaOffset;
  int32_t localNumeratorOffset;
  int32_t toe;               // 192
  int32_t blockMeanFactor;   // 256 = 1.0
  int32_t gainClip;          // 0xFC00
  int32_t outputOffset;
  int32_t outputMax;         // 4095
  int32_t localMode;         // 0 global curve, 1 local operator
};

void wdr_fixed_config(WdrConfig& config, int32_t callCount);

struct vxisp_wdr {
  ImageHeaderCommon hdr;
  WdrConfig wdr_config;
  // buffers[0] is wdr_prev_stats (the block means of the previous run),
  // buffers[1] a second engine buffer the stage does not use, counter is
  // wdr_call_count (earlier WDR runs of this input).
  ModuleHandover handover;
  int32_t enable;
  int32_t use_registers;
  uint16_t* wdr_gain_plane;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Blocks across and down for a size (ceil(size / 256)).
int wdr_blocks(int size);
// Bytes of the block means a W x H frame hands to the next run.
size_t wdr_stats_bytes(int width, int height);

// LP x 4 smoothed at the accepted scale (S4), for one plane of low-pass values.
void wdr_smooth(const uint16_t* lp, uint32_t* s4, int width, int height, const WdrConfig& config);

// One int32 mean per block, row-major, from the luma plane.
void wdr_block_means(const uint16_t* luma, int width, int height, int32_t* means);

// Tone-maps the RGB pixels of one frame. prevStats holds the block means of the
// run before (read when callCount > 0) and receives this run's. gainPlane gets
// each pixel's gain in 1/1024. gainText, when open, receives the local
// operator's two gains per pixel, one line each. Allocation failure ends the
// process ("Malloc Fail!").
void wdr_kernel(const uint16_t* bgrIn, uint16_t* bgrOut, int width, int height, const WdrTables& tables,
                int32_t callCount, int32_t* prevStats, uint16_t* gainPlane, std::FILE* gainText);

}  // namespace pipesim
