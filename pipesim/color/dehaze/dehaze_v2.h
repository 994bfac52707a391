#pragma once
// VXDEHAZE version 2: haze model or local-contrast enhancement over a block
// grid carried from frame to frame, then an edge-weighted histogram curve.
// Integer fixed point on MAT planes; dehaze_v2_frame is the core over plain
// frame samples, dehaze_v2_run the adapter on the image records.

#include <cstdint>
#include <functional>

#include "pipesim/color/dehaze/dehaze_common.h"
#include "pipesim/color/dehaze/mat.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

// 25 words: word 0 the switches, then packed fields (low bits of each register).
struct DehazeV2Regs {
  uint32_t word[25];
};

// The fields of DehazeV2Regs, unpacked.
struct DehazeV2Params {
  uint32_t dehaze_en, hist_channel, dc_en, hist_en, hist_para_en, gain_en, enhance_en;
  uint32_t dc_min_th, dc_max_th, yhist_th, yblk_th;
  uint32_t bright_min, bright_max, wt_max;
  uint32_t air_min, air_max, dark_th, tmax_base;
  uint32_t tmax_off, tmax_max;
  uint32_t hist_k, hist_th_off, hist_min;
  uint32_t hist_scale, hist_gratio;
  uint32_t enhance_chroma, enhance_value;
  uint32_t stab_fnum, sigma, wt_sigma;
  uint32_t air_sigma, tmax_sigma, grid_fnum;
  uint32_t cfg_alpha, cfg_air, cfg_wt;
  uint32_t cfg_tmax, cfg_gratio;
  uint32_t bi_dist_cur, bi_dist_pre, bi_range, bi_wt_pre, dc_weitcur;
  uint16_t enh_curve[17];
  uint32_t gauss_centre, gauss_edge, gauss_corner;
};

// Repacks the 125-word block; word 24 holds the fixed smoothing weights 8, 4, 2.
DehazeV2Regs dehaze_v2_pack(const VxdehazeRegs& regs);
DehazeV2Params dehaze_v2_unpack(const DehazeV2Regs& regs);

extern const uint16_t kDehazeBilateralWeights[32];
extern const uint16_t kDehazeSqrtKnots[17];

// Sizes of a frame.
struct DehazeV2Geometry {
  int width, height;
  int statWidth, statHeight;
  int block;  // 16, or 32 in big mode
  int bw, bh;
  bool big;
};
DehazeV2Geometry dehaze_v2_geometry(int width, int height, const DehazeV2Params& p);

// The per-run record.
struct DehazeV2State {
  DehazeV2Params regs;
  DehazeV2Geometry geo;
  int b = 10;  // stage depth
  int32_t counter = 0;
  uint32_t alpha = 0;
  DehazeWork* work = nullptr;
  MAT<unsigned short> R, G, B, JR, JG, JB, OR, OG, OB, HR, HG, HB, Y;
  MAT<unsigned short> grid, curve;  // wrap haze_grid and curve_r
  MAT<int> K[3];
  MAT<unsigned int> gauss;
  MAT<unsigned short> gainMap;  // the factor D truncated to 16 bits, or 1024
  MAT<unsigned short> P1, P2, P3, P4, current, raw;
  MAT<unsigned long long> N, M;
  uint16_t enh[17] = {};
  // Statistics of the dehaze mode.
  uint32_t blockMin = 0, blockMax = 0, blockMean = 0;
  uint32_t newWt = 0, newAir = 0, newTmax = 0;
};

// First-frame IIR states, kernels, smoothing weights and the enh_curve table.
void dehaze_v2_setup(DehazeV2State& s);

// The grid filter: fills N, M (H x W) and the current grid (cleared by the
// caller). With rowDone, N and M hold one row, handed over as soon as it is
// finished (before the grid rows that it completes are built).
using BilateralRowFn = std::function<void(int row, const unsigned long long* n, const unsigned long long* m)>;
int dehaze_v2_bilateral(DehazeV2State& s, const MAT<unsigned short>& pixel, const MAT<unsigned short>& source,
                        uint32_t c, const BilateralRowFn& rowDone = nullptr);
// The histogram stage, JR/JG/JB into OR/OG/OB; appends the strength to
// "dh_para.dat" in the working folder.
int dehaze_v2_hist(DehazeV2State& s);
// The 2^b-entry table of a 64-point curve.
void dehaze_v2_curve_lut(int b, const uint16_t curve[64], uint32_t* table);
// The frame's 64-bin weighted, clipped histogram and its 10-bit CDF.
void dehaze_v2_hist_cdf(DehazeV2State& s, uint32_t strength, uint32_t cdf[64]);

// The whole frame. in/out: interleaved B, G, R samples on a 12-bit scale.
// The gain map (when dehaze_en) is left in s.gainMap.
int dehaze_v2_frame(DehazeV2State& s, const uint16_t* in, uint16_t* out, int width, int height, int bitDepth,
                    const DehazeV2Regs& regs, DehazeWork& work, int32_t counter);

// Version 2 on the image records: prints "DEHAZE_V2 run", runs the frame and
// hands the gain map to the GAIN block.
void dehaze_v2_run(ImageHeaderCommon* moduleHead, const DehazeV2Regs& regs, DehazeWork& work, int32_t counter,
                   IspImage* in, IspImage* out);

}  // namespace pipesim
