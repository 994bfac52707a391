#pragma once
// GAIN block model: per-block gain maps that follow the gains the image receives
// on its way through the RAW and colour modules, finalized to a square-root map
// for the noise-reduction modules. The state lives in the header's
// GainBlockState; the maps are heap buffers set up per input (gain_tables.h).
// Module calls take the header at the head of the module object.

#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

// Highest set bit of v as a 32-bit unsigned value, counting from 1; 0 for 0.
int bit_length(uint32_t v);
// Keeps m significant bits of an integer value (see the GAIN block notes).
int64_t round_to_precision(int64_t value, int m);
void build_sqrt_lut(GainBlockState& g);
// About 16 x sqrt(v / 512) from the 19-knot table.
int sqrt_lut_lookup(const GainBlockState& g, int64_t v);
void build_curve_lut(GainBlockState& g);

// Window defaults for values below 1 (map 0 across: 4; all others: 8), then the
// block counts of maps 0..4 and MFNR's aligned counts for map_width x map_height.
void compute_gain_block_counts(GainBlockState& g);
// Entries allocated for map k (ring buffers and maps 1, 2 hold twice their blocks).
int64_t gain_map_capacity(const GainBlockState& g, int k);

// Gain-source flags of a flow by its module names: both flag sets cleared, the
// gain-block switch on, then each source's flags ("LSC" and "LSC2" share one;
// "CONV422" has a first-set flag only).
void set_flow_gain_flags(GainBlockState& g, const char* const* names, int count);

// Start of every frame flow, on the flow's input image.
void prepare_frame_gains(IspImage& image);

// Module intake. `bits` is the plane's number of fraction bits.
void gain_collect(ImageHeaderCommon& h, const uint16_t* plane, const char* source, int bits);
void gain_collect_hdr_merge(ImageHeaderCommon& h);
void gain_collect_wdr(ImageHeaderCommon& h, const uint16_t* gainPlane, const uint16_t* rgbBefore,
                      const uint16_t* rgbAfter, int bits);
void gain_collect_dehaze(ImageHeaderCommon& h, const uint16_t* gainPlane, const uint16_t* rgbBefore,
                         const uint16_t* const planesA[3], const uint16_t* const planesB[3],
                         const uint16_t* const curves[3], int bitsB, int bitsA, int curveLength,
                         int flag);

// Square-root map of gain_cur (1/16 .. 16); appended to the plain gain table
// when CONV422 is in the flow.
void gain_finalize_map(ImageHeaderCommon& h);

void mfnr_store_gain(ImageHeaderCommon& h, double value, int row, int column, int map);
void mfnr_advance_gain_write_slot(ImageHeaderCommon& h);
void mfnr_advance_gain_read_slot(ImageHeaderCommon& h);

// Block averaging and accumulation into gain_cur (exposed for tests).
void gain_block_average(const ImageHeaderCommon& h, const uint32_t* plane, double* blocks, int a,
                        int fractionBits, int precision, int mode);
void gain_accumulate(ImageHeaderCommon& h, const double* blocks, int fractionBits, int mode,
                     unsigned flags);
constexpr unsigned kAccumulateWindowMean = 1;   // flag 1
constexpr unsigned kAccumulateRound10 = 16;     // flag 16

}  // namespace pipesim
