#pragma once
// VXCNR: chroma noise reduction of a 4:2:0 or 4:2:2 YUV frame in three
// cross-bilateral stages steered by luma: stage 1 against a half-resolution
// guide of the frame, stage 2 over a grid of block means of a reference picture
// (the previous frame's CONV422 output), stage 3 blending the two. Luma passes
// through (after the input shift). Integer arithmetic, bit-exact.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// What the filter reads of the frame's header.
struct CnrFrame {
  int width = 0;
  int height = 0;
  uint32_t formatWord = 0;
  int yuvBits = 8;  // d
  int frameNumber = 0;
  size_t slotSamples = kMinSlotSamples;  // what the frame's slots hold
};

struct CnrGeometry {
  int width, height;
  int subX, subY;
  int cw, ch;        // chroma plane
  int hw, hh;        // half-resolution guide (border 3)
  int block;         // B: 32 up to 2560 columns, else 64
  int bw, bh;        // block grid (border 4)
  int depth;         // sample depth of the format word
  int shift;         // depth - yuvBits
  bool packed;       // 0x10010240: rows of Y0 U Y1 V
};

constexpr int kCnrGuideBorder = 3;
constexpr int kCnrGridBorder = 4;

// False when the format word is not one of 0x1000C221, 0x10010241, 0x10014241,
// 0x10010240, when its depth is below yuvBits, or when the frame is empty or
// larger than a slot.
bool cnr_geometry(const CnrFrame& frame, CnrGeometry* g);

// Rounded mean of fx x fy cells, reading past the source's last row/column from
// that row/column; the running sum loses its low 4 bits after each row for
// 16- or 32-row cells and 5 bits for 64-row cells.
void cnr_block_mean(const uint16_t* src, int srcW, int srcH, uint16_t* dst, int dstW, int dstH, ptrdiff_t dstStride,
                    int fx, int fy);

// Replicates the interior into a border of bx columns and by rows; plane points
// at the padded plane's first sample, rows counts the border rows too.
void cnr_fill_border(uint16_t* plane, ptrdiff_t stride, int rows, int bx, int by);

// 3x3 median blended with the sample in 1/16 (16: the median); keep 1 returns
// the input. src and dst point at interiors with a border of at least 1, in
// planes apart (rows run in bands).
void cnr_median(const uint16_t* src, uint16_t* dst, int width, int height, ptrdiff_t srcStride, ptrdiff_t dstStride,
                int ratio, int keep);

// The edge grid S (bw x bh) from the bordered block-grid luma plane
// ((bw + 8) x (bh + 8), plane points at its first sample).
void cnr_edge_grid(const VxcnrRegs& regs, const uint16_t* gridY, int bw, int bh, int yuvBits, uint16_t* s);

// Weight maps 1 and 3 (cw x ch) interpolated from the edge grid (bw columns)
// over cells of cbx x cby chroma pixels.
void cnr_grid_upsample(uint16_t* map1, uint16_t* map3, int gain1, int gain3, const uint16_t* grid, int bw, int cw,
                       int ch, int cbx, int cby);

// Three planes with one row stride; plane k starts at p[k].
struct CnrPlanes {
  uint16_t* p[3];
  ptrdiff_t stride;
};

// What one bilateral pass reads besides its planes.
struct CnrPassContext {
  const VxcnrRegs* regs;
  const CnrGeometry* geometry;
  int frameNumber;
  const uint16_t* weightMap;  // cw x ch; unused in mode 1
  int noise;                  // noise level n of the pass (16 = unity)
};

// Stage 1 (mode 0), 2 (mode 1) or 3 (mode 2) over width x height pixels. src
// rows are overwritten by the output rows when the pass's row feedback is on;
// in mode 1 src and guide are the same planes.
void cnr_bilateral(const CnrPassContext& ctx, CnrPlanes src, CnrPlanes guide, CnrPlanes dst, int width, int height,
                   const int32_t* kernel, int mode);

// Range weight r for a clipped squared difference R (0..1024).
int cnr_range_weight(int r);
// Spatial weight G[j], j = 0..47.
int cnr_spatial_weight(int j);
// Noise factor o for a noise level n.
int cnr_noise_factor(int n);

// Filters one frame: src and ref are frames of the input's layout, dst receives
// the luma plane then interleaved U, V pairs. Returns false (dst untouched) when
// cnr_geometry rejects the frame.
bool cnr_filter_frame(const VxcnrRegs& regs, const CnrFrame& frame, const uint16_t* src, const uint16_t* ref,
                      uint16_t* dst);

struct VxcnrModule {
  ImageHeaderCommon hdr;
  int32_t enable;           // set before every run
  ModuleHandover handover;  // buffers[0]: cnr_ref_pic
  VxcnrRegs regs;
};

int cnr_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
