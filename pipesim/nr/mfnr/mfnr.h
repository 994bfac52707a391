#pragma once
// MFNR: multi-frame noise reduction of YUV frames, a fixed-point model of a
// Kalman filter over luma and chroma pyramids. One object per input lives in
// the engine (set up on the first frame that reaches the module, released at
// teardown). Every arithmetic step runs through an FxOp record built once at
// set-up from the fixed-point format table.
//
// Files: mfnr_setup.cpp (object, formats, records, buffers), mfnr_kernels.cpp
// (fx_ family, resamplers, convolution), mfnr_prepare.cpp (per-frame roles,
// tables and noise maps), mfnr_tiles.cpp (tile geometry, per-tile state, ratio
// floors and expansion), mfnr_frame.cpp (frame algorithm and processing).

#include <cstdint>

#include "pipesim/plane_pool.h"
#include "pipesim/isp_image.h"

namespace pipesim {

constexpr int kMfnrFormatCount = 217;
constexpr int kMfnrOpCount = 602;
constexpr int kMfnrLvlMax = 4;
constexpr int kMfnrBands = 2;
constexpr int kMfnrFrameRecordsMax = 6;  // back_ref_num 1: ring of 3 plus 3
constexpr int kMfnrExpKnots = 17;
constexpr int kMfnrNoiseLut = 4096;

// One row of the fixed-point format table: I integer bits, F fraction bits,
// E further fraction bits, M mantissa width (0: plain fixed point), T = I + F + E.
struct FxFormat {
  int32_t index, I, F, E, reserved0;
  float hi, lo;
  int32_t M, reserved1, T;
};

// The 217 formats with T filled in.
const FxFormat* mfnr_format_table();

// A fixed-point operation record, filled once by fxop_init.
struct FxOp {
  int32_t in_format[4];
  int32_t out_format;
  int32_t enabled;
  int32_t op_type;
  int32_t ready;
  int32_t saturate;
  int64_t out_hi, out_lo;
  float out_max;
  int32_t in_total[4], in_int[4], in_frac[4], in_mant[4], in_aligned_frac[4];
  int32_t max_in_frac, out_width, out_frac, out_int, div_mode;
  int32_t in_scale[4];
  int64_t in_scale64[4];
  // Values of the record's own kind.
  int32_t mul_shift, mul_round;
  int64_t mul_round64;
  int32_t mul_mask;
  int64_t mul_mask64;
  int32_t res_scale;
  int64_t res_scale64, res_frac;
  int32_t wide, wide_ext, wide128, op_frac, op_int;
  int32_t kind_int_ext;
  // Derived once for the kernels: 1 / res_scale64 and fx_saturate's limit.
  double res_inv;
  int64_t sat_limit;
};

// Builds one record (operand formats, -1 for none).
void fxop_init(FxOp& op, const FxFormat* formats, int in0, int in1, int in2, int in3, int out, int kind,
               int enabled);

struct MfnrFrameRecord {
  uint16_t* y_plane;
  uint16_t* u_plane;
  uint16_t* v_plane;
  float* pyr_y[kMfnrLvlMax][kMfnrBands];
  float* pyr_u[kMfnrLvlMax][kMfnrBands];
  float* pyr_v[kMfnrLvlMax][kMfnrBands];
  float* noise_y[kMfnrLvlMax];
  float* noise_uv[kMfnrLvlMax];
  int32_t first_flag;
};

struct MfnrRefState {
  // Per frame.
  float* diff_y[kMfnrLvlMax][kMfnrBands];
  float* diff_uv_a[kMfnrLvlMax][kMfnrBands];
  float* diff_uv_b[kMfnrLvlMax][kMfnrBands];
  float* diff_uv_c[kMfnrLvlMax][kMfnrBands];
  float* floor_y[kMfnrLvlMax];
  float* floor_uv[kMfnrLvlMax];
  // From set-up.
  float* qratio_y[kMfnrLvlMax][kMfnrBands];
  float* qratio_uv[kMfnrLvlMax][kMfnrBands];
  float* rawratio_y[kMfnrLvlMax][kMfnrBands];
  float* rawratio_uv[kMfnrLvlMax][kMfnrBands];
  float* ratio2_y[kMfnrLvlMax];
};

struct MfnrKalmanState {
  float* gain_y[kMfnrLvlMax];
  float* gain_uv[kMfnrLvlMax];
  float* sigma_y[kMfnrLvlMax][kMfnrBands];
  float* sigma_uv[kMfnrLvlMax][kMfnrBands];
};

// Names of the records the frame algorithm and the preparation use.
namespace mfnr_op {
constexpr int kSigmaSq = 2, kStateVar = 3, kSqrtY = 6, kSqrtUv = 7;
constexpr int gain_down(int l) { return 8 + 2 * l; }
constexpr int pyr_down(int l) { return 16 + 2 * l; }
constexpr int state_down_sigma(int l) { return 32 + 2 * l; }
constexpr int state_down_gain(int l) { return 40 + 2 * l; }
constexpr int pyr_up(int l) { return 48 + 12 * l; }
constexpr int recon_up(int l) { return 96 + 12 * l; }
constexpr int state_up_sigma(int l) { return 144 + 12 * l; }
constexpr int state_up_gain(int l) { return 192 + 12 * l; }
constexpr int gain_up(int l) { return 240 + 12 * l; }
constexpr int kRatioUp = 288;
constexpr int diff_sub(int l, int b) { return 300 + 2 * l + b; }
constexpr int diff_abs(int l, int b) { return 308 + 2 * l + b; }
constexpr int diff_conv(int l, int b) { return 316 + 10 * l + 5 * b; }
constexpr int kScaleDiv = 455, kRatioDiv = 459, kRatioSat = 462, kClip = 463, kClipSub = 465, kBlendNorm = 466,
              kRatioMax = 468, kRatioWeight = 469, kWeightedSat = 470, kRatioSq = 471, kTopSat = 472,
              kBandBlend = 473, kExp = 474, kVarSum = 475, kGainDiv = 476, kDouble = 477, kMinOne = 478,
              kSecondWeight = 479, kGainBlend = 483, kOneMinus = 484, kGainRatio = 485, kGainSq = 487,
              kPostVar = 488, kSecondGain = 490;
constexpr int merge(int r, int l) { return 492 + 4 * r + l; }
constexpr int recon_add(int l) { return 500 + l; }
constexpr int pyr_sub(int l) { return 504 + l; }
constexpr int out_quant(int b) { return 516 + b; }
constexpr int pyr_uv_quant(int l) { return 524 + 2 * l; }
constexpr int merge_round(int l, int i) { return 532 + 2 * l + i; }
constexpr int kVarSat = 540, kStateSigmaQuant = 541, kSigmaQuant = 542, kStateGainQuant = 544, kGainQuant = 545;
// Per-frame quantisation of the register values.
constexpr int kScaleY = 597, kScaleUv = 589, kNrCurve = 593, kRatioLimit = 594, kNoiseCurve = 598,
              kFrameGain = 590, kSqrtGain = 591, kInvSqrtGain = 592, kLumaW = 599, kKernelCentre = 596,
              kKernelCoef = 601;
}  // namespace mfnr_op

// The per-frame planes a frame gave back, for the next frame (mfnr_setup.cpp).
struct MfnrKeptBlocks;

struct vxisp_mfnr {
  ImageHeaderCommon hdr;
  uint8_t initialized;
  // conv2 working copies and symmetric-kernel tables.
  int32_t conv_index[25];
  float conv_coef[6];
  int32_t sym3_count, sym5_count;
  int32_t sym3_index[9], sym5_index[25];
  int32_t sym3_pos[3], sym5_pos[6];
  int32_t sym3_mult[3], sym5_mult[6];
  FxOp ops[kMfnrOpCount];
  int32_t fixed_point_mode;
  float exp_base;
  int32_t back_ref_num;
  int32_t yuv422_input;
  int32_t uv_full_height;
  int32_t gain_win_shift_x, gain_win_shift_y;
  int32_t gain_lvl_shift[2][kMfnrLvlMax][2];
  int32_t shift_base[6];
  int32_t shift_pair[2][2][2];
  int32_t shift_lvl[2][2][kMfnrLvlMax][2];
  int32_t gain_grid[3][2];
  int32_t has_back_ref, slot_count, state_count, ref_count;
  int32_t lvl_y, lvl_uv, lvl_max;
  int32_t band_count, band_gauss, band_laplace;
  int32_t output_valid, advance_read, frames_seen, target_idx, newest_idx, state_idx, state_idx2;
  int32_t out0_slot, out1_slot, prev_out_slot, spare_slot, ref_main, ref_second;
  // Level geometry.
  int32_t* lvl_w;
  int32_t* lvl_h;
  int32_t* lvl_uv_w;
  int32_t* lvl_uv_h;
  int32_t* tile_w;
  int32_t* tile_h;
  int32_t* tile_uv_w;
  int32_t* tile_uv_h;
  int32_t tile_area_y[4], tile_area_uv[4], tiles_x[4], tiles_y[4], tiles_uv_x[4], tiles_uv_y[4], tile_pad[4],
      tile_pad_uv[4];
  int32_t plane_size_y[10], plane_size_uv[10], tile_buf_size_y[10], tile_buf_size_uv[10];
  int32_t dims_lvl_band[2];
  // Kernels.
  int32_t* radius_y;  // [band][level], 2 x 4
  int32_t* sigma_y;
  int32_t* radius_uv;  // [band][level], 2 x 3
  int32_t* sigma_uv;
  float* gauss1d_y[kMfnrLvlMax][kMfnrBands];
  float* gauss2d_y[kMfnrLvlMax][kMfnrBands];
  float* gauss1d_uv[kMfnrLvlMax][kMfnrBands];
  float* gauss2d_uv[kMfnrLvlMax][kMfnrBands];
  int32_t* box_radius;
  float* box1d[kMfnrLvlMax];
  float* box2d[kMfnrLvlMax];
  // Buffers from set-up.
  MfnrFrameRecord** frame_records;
  MfnrRefState* ref_states;
  MfnrKalmanState kalman_states[2];
  float* upscale_buffer;
  int64_t upscale_capacity;  // floats in upscale_buffer
  MfnrKeptBlocks* kept_blocks;  // null until a frame gives its planes back
  // Per-frame buffers.
  float* work_y_a;
  float* work_y_b;
  float* work_uv[3];
  float* noise_lut_y[kMfnrLvlMax];
  float* band_gain_y[kMfnrLvlMax];
  int32_t enabled;

  // Written by the per-frame preparation.
  MfnrKalmanState* state_out;
  MfnrKalmanState* state_prev;
  MfnrKalmanState* state_newest;
  MfnrFrameRecord* target;
  MfnrFrameRecord* newest;
  MfnrFrameRecord* next_frame;
  MfnrFrameRecord* prev_frame;
  MfnrFrameRecord* out_rec[2];
  MfnrFrameRecord* prev_output;
  float gain_target, gain_next, sqrt_gain_target, sqrt_gain_newest, inv_sqrt_gain_target;
  float inv_ratio_range[2];
  float exp_values[kMfnrExpKnots];
  uint32_t exp_knots[kMfnrExpKnots];
  float scale_y[2][4];
  float scale_uv[2][2][3];  // [0] the luma-noise scales (a), [1] the chroma-noise scales (b)
  float noise_lut[kMfnrNoiseLut];
  float luma_index_scale;
  int32_t ref0_active, ref1_active, ref_valid[2], refs_used;
  int32_t last_format_code;  // the format code of the last frame with an image (flush passes)
};

static_assert(module_layout_ok<vxisp_mfnr>(), "module objects begin with the header");

// --- Set-up and buffers -----------------------------------------------------
void mfnr_init_tables(vxisp_mfnr& m);
void mfnr_gauss_kernel(float* out, int radius, int sigma, int mode);
void mfnr_config_ops(vxisp_mfnr& m);
void mfnr_setup(vxisp_mfnr& m);
void mfnr_alloc_frame_buffers(vxisp_mfnr& m);
void mfnr_free_frame_buffers(vxisp_mfnr& m);
// Frees what the set-up allocated and prints "step1" when the object was set up.
void mfnr_release_buffers(vxisp_mfnr& m);
// Zero-filled block of count elements; prints the allocation message and ends
// the process with exit code 1 when it cannot be had.
void* mfnr_alloc_block(int64_t count, size_t elemSize);
// Tests: the n-th following block allocation fails (0: none).
void mfnr_fail_allocation_after(int n);

// --- Kernels ------------------------------------------------------------------
// The fx_ family: pipesim/nr/mfnr/mfnr_fx.h (inline).

void mfnr_downscale(const vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH,
                    int bx, int by, const FxOp* op);
void mfnr_downscale_d(const vxisp_mfnr& m, const float* src, double* dst, int srcW, int srcH, int dstW, int dstH,
                      int bx, int by, const FxOp* op);
// ops: the first record of consecutive triples (or null for the float form).
void mfnr_upscale(vxisp_mfnr& m, const float* src, float* dst, int srcW, int srcH, int dstW, int dstH, int cx,
                  int cy, const FxOp* ops, int reserved);
// out = fx_sub(a, mfnr_upscale's result, sub) over its dstW x dstH samples.
void mfnr_upscale_sub(vxisp_mfnr& m, const float* src, int srcW, int srcH, int dstW, int dstH, int cx, int cy,
                      const FxOp* ops, const FxOp* sub, const float* a, float* out);
// Rows y0.. and columns x0.. (w x h, inside dstW x dstH) of mfnr_upscale's
// result, to out with row stride w; only those samples are formed.
void mfnr_upscale_window(vxisp_mfnr& m, const float* src, int srcW, int srcH, int dstW, int dstH, int cx, int cy,
                         const FxOp* ops, int x0, int y0, int w, int h, float* out);
void mfnr_conv2(vxisp_mfnr& m, const float* src, float* dst, const float* kernel, int radius, int width,
                int height, const FxOp* op, int type);

// out[k] = fx_abs(fx_sub(a[k], b[k], sub), abs) over n samples.
void mfnr_abs_diff_row(const vxisp_mfnr& m, const float* a, const float* b, float* out, size_t n, const FxOp* sub,
                       const FxOp* abs);

// A work plane from the plane pool, not cleared (the user writes it in full
// before reading it), freed with its owner.
template <class T>
class MfnrScratch {
 public:
  explicit MfnrScratch(size_t count) : data_(static_cast<T*>(plane_alloc(count, sizeof(T)))) {}
  ~MfnrScratch() { plane_free(data_); }
  MfnrScratch(const MfnrScratch&) = delete;
  MfnrScratch& operator=(const MfnrScratch&) = delete;
  T* data() const { return data_; }

 private:
  T* data_;
};

// --- Tiles ---------------------------------------------------------------------
// A level's tiles: level size, tile size, margin on every side and tile counts.
// Tile-layout planes hold the tiles in visiting order (rows of tiles top to
// bottom, left to right), each with its margin, row by row.
struct MfnrTileGrid {
  int w, h, tw, th, pad, tilesX, tilesY;
};
MfnrTileGrid mfnr_tile_grid(const vxisp_mfnr& m, bool chroma, int level);
// The previous state read for tile (tx, ty), tile width x height: at the top
// level the level's own values; below it level 0 (level0) block-averaged over
// the tile's area and expanded back to the tile.
void mfnr_state_tile(vxisp_mfnr& m, const float* level0, const float* top, bool chroma, int level, int tx, int ty,
                     const FxOp* down, const FxOp* up, float* dst);
// The same in two steps: the block averages of every tile at once (a grid of
// 2 x 16 blocks per tile), then the expansion of one tile's blocks.
void mfnr_state_blocks(vxisp_mfnr& m, const float* level0, bool chroma, const FxOp* down, float* blocks);
void mfnr_state_tile_from_blocks(vxisp_mfnr& m, const float* blocks, const float* top, bool chroma, int level,
                                 int tx, int ty, const FxOp* up, float* dst);
// The ratio floor of tile (tx, ty) with its margin, expanded from the same
// tile's quantised ratios one level up (tile layout).
void mfnr_ratio_floor_tile(vxisp_mfnr& m, const float* qratioAbove, bool chroma, int level, int tx, int ty,
                           float* dst);
// A tile's results with its margin of 1 ((tw + 2) x (th + 2)), repeated one
// pixel further out and expanded 2 x 2: the matching tile of the level below
// with its margin padBelow, (2 tw + 2 padBelow) x (2 th + 2 padBelow).
void mfnr_expand_tile(vxisp_mfnr& m, const float* tileBuf, int tw, int th, int padBelow, float* dst,
                      const FxOp* ops);

// --- Frame preparation --------------------------------------------------------
void mfnr_prepare_frame(vxisp_mfnr& m, const uint16_t* yuv);
void mfnr_luma_noise_maps(vxisp_mfnr& m, MfnrFrameRecord& target);

// --- Frame algorithm ----------------------------------------------------------
void mfnr_build_pyramids(vxisp_mfnr& m, MfnrFrameRecord& rec, bool previousOutput);
void mfnr_frame_differences(vxisp_mfnr& m, MfnrFrameRecord& ref, MfnrRefState& state);
// yuv: 4:2:2 semi-planar samples; out: the output slot.
int mfnr_process_frame(vxisp_mfnr& m, const uint16_t* yuv, uint16_t* out);
void mfnr_print_frame_marker(const vxisp_mfnr& m);
int mfnr_processing(void* object, IspImage* in, IspImage* out);
void mfnr_destroy(void* object);

// The GAIN-block calls of the module, replaceable by tests.
struct MfnrGainHooks {
  void (*store)(ImageHeaderCommon& h, double value, int row, int column, int map);
  void (*write_tables)(ImageHeaderCommon& h, int enabled);
  void (*advance_write)(ImageHeaderCommon& h);
  void (*advance_read)(ImageHeaderCommon& h);
};
MfnrGainHooks& mfnr_gain_hooks();

}  // namespace pipesim

#include "pipesim/nr/mfnr/mfnr_fx.h"
