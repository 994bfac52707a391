#pragma once
// BAYER_NR: Bayer-domain noise reduction in the log sample domain
// L = 4096 x (log2(x + 256) - 8). V1 is a 5x5 non-local-means filter; V2 a
// bilateral filter followed, when switched on, by a temporal filter against the
// stage's own result of the previous frame, kept in the engine's work buffer.
//
// The kernels work on plain buffers and the parameter structs below; the module
// object holds them, refilled from its register block copy on every run.

#include <cstddef>
#include <cstdint>

#include "pipesim/raw/bayernr/bayernrlog.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// ---------------------------------------------------------------------------
// Shared helpers.

// The log-domain tables and conversions, shared with the Bayer noise calibration.
using bayernr_log::BayerNrLogTables;
using bayernr_log::bayernr_lin2log;
using bayernr_log::bayernr_lin2log_nearest;
using bayernr_log::bayernr_log2lin;
using bayernr_log::build_log_tables;
using bayernr_log::kLog2LinMax;
using bayernr_log::kLogTableEntries;

constexpr int kExpWeightKnots = 77;

// 0 green, 1 red, 2 blue; any other pattern code gives 0.
inline int bayernr_color_class(int pattern, int row, int column) {
  static constexpr int8_t kClass[4][4] = {
      {2, 0, 0, 1},  // BGGR
      {0, 2, 1, 0},  // GBRG
      {0, 1, 2, 0},  // GRBG
      {1, 0, 0, 2},  // RGGB
  };
  if (pattern < 0 || pattern > 3) return 0;
  return kClass[pattern][2 * (row & 1) + (column & 1)];
}

struct ExpWeightTable {
  int32_t knots[kExpWeightKnots];
  int32_t values[kExpWeightKnots];
  int32_t head_bits;  // 3: eight unit-spaced knots
  int32_t sub_bits;   // 2: four knots per octave
  int32_t count;      // 77
};
void build_exp_weight_table(ExpWeightTable& e, int32_t scale);
// Knot by the bit length of t (bits 19..3), then linear between two knots with
// the decrement rounded down.
inline int32_t exp_weight_lookup(const ExpWeightTable& e, int32_t t) {
  if (t < e.knots[0]) return e.values[0];
  const uint32_t ut = static_cast<uint32_t>(t);
  const uint32_t bits = ut & 0xFFFF8u;
  const int m = bits ? 31 - __builtin_clz(bits) : 3;
  int k = 0, s = 0;
  uint32_t f = 0;
  if (t <= 8) {
    k = t;
  } else {
    s = m - 2;
    k = static_cast<int>((ut >> s) & 3u) + 4 * (s + 1);
    f = ut & ((1u << s) - 1u);
  }
  if (k > 75) k = 75;
  const uint32_t yk = static_cast<uint32_t>(e.values[k]);
  const uint32_t yn = static_cast<uint32_t>(e.values[k + 1]);
  return static_cast<int32_t>(yk - (((yk - yn) * f) >> s));
}

// p points at the centre of a row-major plane of log values with `pitch` values a
// row; gaussEn selects the pixels it applies to (0 none, 1 all, 2 green, 3 red
// and blue).
int32_t prefilter_3x3(const int32_t* p, int colorClass, ptrdiff_t pitch, int32_t gaussEn);

// (a x b) >> c over the exact 128-bit product, low 64 bits; 0 when c < 34.
inline int64_t mul_shift(int64_t a, int64_t b, int32_t c) {
  if (c < 34 || c >= 128) return 0;
  const unsigned __int128 prod = static_cast<unsigned __int128>(static_cast<uint64_t>(a)) * static_cast<uint64_t>(b);
  return static_cast<int64_t>(static_cast<uint64_t>(prod >> c));
}

// Number of significant bits of a value taken as unsigned (0 for 0).
inline int bit_length64(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

// ---------------------------------------------------------------------------
// V1.

// The register words V1 reads.
struct BayerNrV1Params {
  int32_t framenum_hdr;
  int32_t fix_dgains[3];
  int32_t fix_half_patch, fix_half_block;
  int32_t filt_par[3];
  int32_t lu_level[8];
  int32_t lu_ratio[8];
  int32_t peak_noise_sigma;
  int32_t gauss_en;
  int32_t fix_w[4];
  int32_t w_lamda[3];
  int32_t gauss_kparsq;
  int32_t thld_diff;
  int32_t thld_chanelw;
  int32_t pix_diff;
  int32_t rgain_filp, bgain_filp;
  int32_t gauss_weight0, gauss_weight1;
};

// Per-call tables of V1.
struct BayerNrV1Tables {
  BayerNrLogTables log;
  ExpWeightTable exp_weight;
  int32_t level_count;  // 8
};
void bayernr_v1_setup(BayerNrV1Tables& t, int32_t scale);

constexpr int kBayerNrV1MinHeight = 5;

// Filters a 16-bit frame in place (samples read as signed). Frames lower than 5
// rows are left as they are (the caller reports them).
void bayernr_v1_filter16(const BayerNrV1Params& p, const BayerNrV1Tables& t, uint16_t* frame, int width,
                         int height, int pattern, int bitDepth);
// The same from `in` into `out` (separate frames; `in` is only read).
void bayernr_v1_filter16(const BayerNrV1Params& p, const BayerNrV1Tables& t, const uint16_t* in, uint16_t* out,
                         int width, int height, int pattern, int bitDepth);
// Wide path: 32-bit samples of a merged frame, weights = three W x H planes of
// 16-bit HDR blend weights (nullptr reads as all zero).
void bayernr_v1_filter32(const BayerNrV1Params& p, const BayerNrV1Tables& t, const uint32_t* in, uint32_t* out,
                         int width, int height, int pattern, int bitDepth, const uint16_t* weights);

// ---------------------------------------------------------------------------
// V2.

constexpr int kRangeWeightKnotsMax = 256;

// A piecewise-linear curve: knots ascending, values and count.
struct CurveTable {
  int32_t knots[kRangeWeightKnotsMax];
  int32_t values[kRangeWeightKnotsMax];
  int32_t count;
};
// First knot above x; below the first knot the first value, past the last the
// last value, else linear interpolation truncating toward zero (64-bit products
// when wide, else 32-bit).
int32_t curve_lookup(const CurveTable& c, int64_t x, bool wideProducts);

// The spatial filter's configuration.
struct BayerNrV2Config {
  int32_t bltflt_strength;
  int32_t soft_threshold;
  int32_t output_weight;
  int32_t nr_border;
  int32_t green_mask[81];
  int32_t rb_mask[81];
  int32_t spatial_weight[81];
  int32_t prefilter_kernel[9];
  int32_t prefilter_on;
  int32_t sigma_luma_point[16];
  int32_t sigma_value[16];
  int32_t range_scale;
  int32_t pix_diff_clip;
  int32_t range_weight_cut;
  CurveTable range_weight_table;
  int32_t hdr_frame_gain[3];
};

// The register words V2 reads.
struct BayerNrV2Params {
  int32_t framenum_hdr;
  int32_t bltflt_streng;
  int32_t baynr_gaus_en;
  int32_t sigma_x[16];
  int32_t sigma_y[16];
  int32_t weit_d[3];
  int32_t baynr_softthld;
  int32_t baynr_reg_w1;
  int32_t sw_dgains[3];
  int32_t baynr_diff_thld;
  int32_t baynr_pix_diff;
  int32_t bayertnr_enable;
  int32_t bayer2dnr_enable;
  int32_t bayertnr_sigratio;
  int32_t bayertnr_lo_clipwgt;
  int32_t bayertnr_hi_clipwgt;
  int32_t bayertnr_strength;
  int32_t bayertnr_softwgt;
  int32_t bayertnr_luma_point[16];
  int32_t bayertnr_sigma[16];
};

void build_range_weight_table(CurveTable& table, int32_t scale);
void bayernr_v2_config(BayerNrV2Config& c, const BayerNrV2Params& p, bool hdr);

// Geometry, tables and temporal fields of one V2 call.
struct BayerNrV2Setup {
  int32_t nr_width;
  int32_t nr_height;
  int32_t nr_height_copy;
  int32_t nr_pad_width;
  int32_t nr_stride;
  int32_t nr_rows;
  int32_t nr_border;
  int32_t* tnr_reference_plane;
  int32_t* tnr_sigma_plane;
  int32_t sigma_block_width;
  int32_t tnr_strength;
  int32_t tnr_softwgt;
  int32_t range_scale;
  BayerNrLogTables log;
  CurveTable motion_weight_curve;  // 16 knots
  CurveTable sqrt_curve;           // 32 knots
  int32_t tnr_gain[3];
  int32_t smooth_kernel_green[25];
  int32_t smooth_kernel_rb[25];
};

// The engine's work area as the stage sees it.
struct BayerNrWork {
  void* base = nullptr;
  size_t bytes = 0;
};

// Writes every set-up field (prints the temporal lines when the stage is on);
// builds the configuration too.
void bayernr_v2_setup(BayerNrV2Setup& s, BayerNrV2Config& c, const BayerNrV2Params& p, const BayerNrWork& work,
                      int width, int height);

// Receives the temporal gain plane (W x H, 8 fraction bits) of a frame.
using TnrGainSink = void (*)(void* module, ImageHeaderCommon& header, const uint16_t* plane, int32_t frameIndex);
// The hand-over a run uses: bayertnr_gain_hook, then gain_collect "bayertnr" / 8.
void bayertnr_hand_over(void* module, ImageHeaderCommon& header, const uint16_t* plane, int32_t frameIndex);

struct BayerNrV2Frame {
  const void* in;         // 16-bit samples, or 32-bit when wide
  void* out;
  int width, height, pattern, bitDepth;
  bool wide;
  const uint16_t* hdrWeights;  // three W x H planes; nullptr reads as zero
  int32_t frameIndex;          // tnr_frame_index
  BayerNrWork work;
  void* module;                // passed to the gain sink
  ImageHeaderCommon* header;   // likewise
  TnrGainSink gainSink;        // nullptr: no hand-over
};

// One frame: log conversion, spatial filter, temporal filter when switched on,
// conversion back. The reference-valid flag is the last word of the work area.
void bayernr_v2_frame(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p,
                      const BayerNrV2Frame& f);

// Bytes of work area a frame needs beyond the five planes (carved from the
// area when it fits, else allocated for the call).
size_t bayernr_v2_scratch_bytes(int width, int height);
// Bytes of a work area that holds the five planes, the scratch images and the
// reference-valid flag of a W x H frame.
size_t bayernr_work_bytes(int width, int height);

// Spatial stage alone: padded log image (stride S, image at row 4, column 4) to
// P x H log values.
void bayernr_v2_spatial(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p,
                        const int32_t* padded, int32_t* out, int pattern, int bitDepth,
                        const uint16_t* hdrWeights);

// Pieces of the temporal stage, exposed for tests.
int64_t ratio_q10(int64_t a, int64_t b);
void tnr_sigma_upsample(const int32_t* sigmaPlane, int32_t* out, int padWidth, int height);
void tnr_sigma_downsample(const int32_t* lowSigma, int32_t* sigmaPlane, int padWidth, int height);

// ---------------------------------------------------------------------------
// The module object.

struct vxisp_bayernr {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t preset_mode;  // the further stage word; the shell writes 0
  // buffers[0] is nr_work_buffer, counter is tnr_frame_index (earlier BAYER_NR
  // runs of the input).
  ModuleHandover handover;
  BayerNrV1Params v1_params;
  BayerNrV1Tables v1_tables;
  BayerNrV2Params v2_params;
  BayerNrV2Config v2_config;
  BayerNrV2Setup v2_setup;
  BayerNrRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

BayerNrV1Params bayernr_v1_params(const BayerNrRegs& regs);
BayerNrV2Params bayernr_v2_params(const BayerNrRegs& regs);

// True when the header's version text chooses V2 (its first two characters).
bool bayernr_runs_v2(const char* version);

// The temporal gain hand-over of runs; tests put a recorder in its place.
// Returns the sink it replaced.
TnrGainSink set_bayertnr_gain_sink(TnrGainSink sink);

}  // namespace pipesim
