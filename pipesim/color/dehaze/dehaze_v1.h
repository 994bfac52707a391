#pragma once
// VXDEHAZE version 1: statistics of one frame applied to the next. The core
// works on plain planes with the 125-word register block and the work block;
// dehaze_v1_run is the adapter on the image records.

#include <cstdint>
#include <functional>
#include <memory>

#include "pipesim/color/dehaze/dehaze_common.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

// Range weight table of the grid filter (last knot 2) and the edge-noise table.
extern const uint16_t kDehazeRangeWeights[11];
extern const uint16_t kDehazeEdgeNoise[17];

// Sizes of a frame: big mode above 2560 columns halves the statistics.
struct DehazeV1Geometry {
  int width, height;      // W, H
  int statWidth, statHeight;  // W', H'
  int bw, bh;             // block grid
  bool big;
};
DehazeV1Geometry dehaze_v1_geometry(int width, int height);

// Adds 1 to counts[v] for every value v < n of the plane.
void dehaze_hist256(const uint16_t* plane, int width, int height, int n, uint32_t* counts);

// Haze weight from the dark channel (dark_s, W' x H').
uint32_t dehaze_v1_dark_weight(const uint16_t* dark, int width, int height, const VxdehazeRegs& regs);

struct DehazeV1AirEstimate {
  uint32_t wt1;
  uint32_t air;
};
// Luma block statistics on luma_s (W' x H', 16 x 16 blocks).
DehazeV1AirEstimate dehaze_v1_estimate_air(const uint16_t* luma, int width, int height, const VxdehazeRegs& regs);

// Block maxima (low 8 bits) and block means over n x n blocks, edges padded;
// the result has ceil(h/n) rows of ceil(w/n) values.
void dehaze_block_max(const uint16_t* plane, int w, int h, int n, uint16_t* out);
void dehaze_block_mean(const uint16_t* plane, int w, int h, int n, uint16_t* out);

// One grid stage: the air stage (air = true) or the haze stage. Construction
// builds this run's grid from the statistics plane; row() then filters one
// pixel row of the stage's plane against the previous run's grid, so the
// planes of the frame never need to exist whole.
struct DehazeV1GridStage {
  bool air;
  const uint16_t* statPlane;  // W' x H'
  const uint16_t* previous;   // bh x bw grid of the previous run
  uint16_t* grid;             // bh x bw: this run's grid
};
class DehazeV1RangeFilter {
 public:
  DehazeV1RangeFilter(const DehazeV1GridStage& stage, const DehazeV1Geometry& g, const VxdehazeRegs& regs,
                      const DehazeWork& work, int p, int32_t counter);
  ~DehazeV1RangeFilter();
  DehazeV1RangeFilter(const DehazeV1RangeFilter&) = delete;
  DehazeV1RangeFilter& operator=(const DehazeV1RangeFilter&) = delete;
  // plane: row y of the stage's W x H plane. filtered gets the row of air_map,
  // factor the row of t_map; either may be null.
  void row(int y, const uint16_t* plane, uint16_t* filtered, uint32_t* factor);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Histogram curves.
struct DehazeV1Kernels {
  int32_t k[3][6];  // rows above and of the pixel
};
DehazeV1Kernels dehaze_v1_kernels(const VxdehazeRegs& regs);
void dehaze_v1_edge_hist(const uint16_t* plane, int width, int height, int p, const DehazeV1Kernels& kernels,
                         uint32_t strength, const VxdehazeRegs& regs, uint32_t bins[64]);
void dehaze_v1_cdf_curve(const uint32_t bins[64], int p, uint16_t curve[64]);
void dehaze_v1_curve_table(const uint16_t curve[64], int p, uint16_t table[1024]);
// result may be the plane itself.
void dehaze_v1_apply_curve(const uint16_t curve[64], const uint16_t* plane, size_t count, int p, int d,
                           uint16_t* result);

// IIR weight factor v of a run: n = min(counter + 2, stab_fnum), 0 treated as 1.
uint32_t dehaze_v1_iir_factor(int32_t counter, int32_t stabFnum);

// What a run estimated (for tests): the two haze weights, the air estimate,
// the blended wt, air and tmax that the IIRs move towards, the clip strength.
struct DehazeV1Trace {
  uint32_t wt0, wt1, airEstimate;
  int64_t wt, air, tmax;
  uint32_t strength;
};

// The frame algorithm. rgb: W x H interleaved R, G, B triples of d bits (d 8..16).
// Writes the three result planes; with gainHeader, hands the gain map to the
// GAIN block when gain_en is set.
int dehaze_v1_core(const VxdehazeRegs& regs, const uint16_t* rgb, int width, int height, int d, DehazeWork& work,
                   int32_t counter, uint16_t* outR, uint16_t* outG, uint16_t* outB, ImageHeaderCommon* gainHeader,
                   DehazeV1Trace* trace = nullptr);

// Version 1 on the image records (header of `in`, frame slot 0 to slot 0 of `out`).
void dehaze_v1_run(ImageHeaderCommon* moduleHead, const VxdehazeRegs& regs, DehazeWork& work, int32_t counter,
                   IspImage* in, IspImage* out);

}  // namespace pipesim
