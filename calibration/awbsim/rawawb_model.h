#pragma once
// The first-version raw AWB statistics model (ISP generations 0 and 1): a bit-exact software
// copy of the ISP's raw AWB statistics block. A context record, `RawAwbStatModel`, holds the
// register set, the results of the last run and its per-pixel buffers; free functions work on it.
//
// Calling order (all in one thread, the AWB simulation window's GUI thread): `rawawb_model_init`
// once; per run: set the image description, clear the register set, `rawawb_model_set_params`,
// `rawawb_model_dump_config`, `rawawb_model_run`; `rawawb_model_free` at the end. The buffers
// belong to the context: each run frees and reallocates them, `rawawb_model_free` frees them.
// Diagnostics go to standard output, files under "./tmp" of the working folder.

#include "calibration/awbsim/rawawb_common.h"
#include "calib/awbrecords.h"

#include <opencv2/core.hpp>

struct RawAwbExtraRange
{
    uint32_t domain; // 0 UV, 1 XY
    uint8_t excen0;
    uint8_t excen1;
    uint8_t measen;
    int32_t xu0, xu1, yv0, yv1;
};

// The register set both versions hold, with the version's extra range; V32 adds a few registers.
template <typename ExtraRange> struct RawAwbRegisterSet
{
    uint8_t sw_rawawb_en;
    uint8_t sw_rawawb_uv_en0, sw_rawawb_uv_en1;
    uint8_t sw_rawawb_xy_en0, sw_rawawb_xy_en1;
    uint8_t sw_rawawb_3dyuv_en0, sw_rawawb_3dyuv_en1;
    uint8_t sw_rawawb_wp_luma_wei_en0, sw_rawawb_wp_luma_wei_en1;
    uint8_t sw_rawawb_wp_blk_wei_en0, sw_rawawb_wp_blk_wei_en1;
    uint8_t sw_rawawb_blk_measure_enable;
    uint32_t sw_rawawb_wind_size; // 0: 4 x 4, other: 8 x 8 (V32: 2 is 16 x 8, columns x rows)
    uint32_t rawBayerPattern;     // position of R in the quad: 0 (0,0), 1 (0,1), 2 (1,0), 3 (1,1) as (row, column)
    uint32_t sw_rawawb_blk_measure_mode;
    uint8_t sw_rawawb_blk_rtdw_measure_en;
    uint16_t sw_rawawb_h_offs, sw_rawawb_v_offs, sw_rawawb_h_size, sw_rawawb_v_size;
    uint8_t sw_rawawb_light_num;
    uint16_t sw_rawawb_r_max, sw_rawawb_r_min, sw_rawawb_g_max, sw_rawawb_g_min;
    uint16_t sw_rawawb_b_max, sw_rawawb_b_min, sw_rawawb_y_max, sw_rawawb_y_min;
    uint16_t sw_rawawb_pre_wbgain_inv_r, sw_rawawb_pre_wbgain_inv_g, sw_rawawb_pre_wbgain_inv_b;
    int16_t sw_rawawb_rgb2ryuvmat0_u, sw_rawawb_rgb2ryuvmat1_u, sw_rawawb_rgb2ryuvmat2_u, sw_rawawb_rgb2ryuvofs_u;
    int16_t sw_rawawb_rgb2ryuvmat0_v, sw_rawawb_rgb2ryuvmat1_v, sw_rawawb_rgb2ryuvmat2_v, sw_rawawb_rgb2ryuvofs_v;
    int16_t sw_rawawb_rgb2ryuvmat0_y, sw_rawawb_rgb2ryuvmat1_y, sw_rawawb_rgb2ryuvmat2_y, sw_rawawb_rgb2ryuvofs_y;
    RawAwbYuvSlot yuvSlot[kRawAwbSlots];
    RawAwbUvRegion uvRegion[kRawAwbSlots];
    uint16_t sw_rawawb_wt0, sw_rawawb_wt1, sw_rawawb_wt2;
    int16_t sw_rawawb_mat0_x, sw_rawawb_mat1_x, sw_rawawb_mat2_x;
    int16_t sw_rawawb_mat0_y, sw_rawawb_mat1_y, sw_rawawb_mat2_y;
    int16_t sw_rawawb_mat_rest[3]; // the matrix's last three values, not used by the block
    RawAwbXyRange xyRange[kRawAwbSlots];
    uint8_t sw_rawawb_multiwindow_en;
    RawAwbWindow multiwindow[4];
    ExtraRange excRange[7];
    uint16_t sw_rawawb_3dyuv_ls_idx[kRawAwbSlots];
    uint8_t sw_rawawb_wp_luma_weicurve_y[9];
    uint8_t sw_rawawb_wp_luma_weicurve_w[9];
    uint32_t sw_rawawb_wp_hist_xytype;
    uint8_t sw_rawawb_wp_blk_wei_w[225];
    uint32_t sw_rawawb_blk_measure_xytype;
    uint32_t sw_rawawb_blk_measure_illu_idx;
    uint8_t sw_rawawb_blk_with_luma_wei_en;
};

struct RawAwbRegs : RawAwbRegisterSet<RawAwbExtraRange>
{
};

// The results both versions give; the first version adds the multi-window statistics.
struct RawAwbResultSet
{
    RawAwbLightStats lightStats[kRawAwbSlots][2]; // [light][0 normal, 1 big]
    uint32_t wpNum2[kRawAwbSlots];
    RawAwbBlockStats blockStats[kRawAwbBlocks][kRawAwbBlocks]; // [row][column]
    uint8_t *multiWindowFlags;                                 // during a run only
    RawAwbLightStats regionStats[4];
    uint32_t WpNoHist[8];
};

struct RawAwbResults : RawAwbResultSet
{
    RawAwbLightStats windowStats[kRawAwbSlots][2];
};

struct RawAwbImageDesc
{
    int32_t width;
    int32_t height;
    int32_t bitDepth;
    int32_t bayerOrder; // 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
};

// The context of either version: its register set and results, the image description, the
// preview and the per-pixel buffers of the last run.
template <typename Regs, typename Results> struct RawAwbModelState
{
    Regs registers;
    Results results;
    RawAwbImageDesc image;
    cv::Mat previewImage; // downscaled picture, 8-bit B, G, R (the window swaps it to R, G, B)
    cv::Mat spareImage;
    uint16_t *limitYuvBuf;  // per downscaled pixel Y, U, V (8-bit values; V32: 12-bit)
    int32_t *xyBuf;         // per downscaled pixel x, y
    uint8_t *wpPlanes[kRawAwbPlaneEntries];
    float *gOverR;
    float *gOverB;
    yuvDetectResult_t *yuvDetectPlanes[kRawAwbYuvPlanes];
    int32_t previewWidth;   // downscaled size of the last run (0 when refused)
    int32_t previewHeight;
};

struct RawAwbStatModel : RawAwbModelState<RawAwbRegs, RawAwbResults>
{
};

RawAwbStatModel *rawawb_model_init(RawAwbStatModel *model);
void rawawb_model_free(RawAwbStatModel *model);

// 0; -1 when a 3D-YUV light name is no light of the record; -2 for an enumerated value out of
// range. The registers written before an early return stay. Reads the image description's size.
// At most 14 lights are taken from the record.
int rawawb_model_set_params(RawAwbStatModel *model, const AwbCalibDataV21 &record, RawAwbRegs *regs);

// Writes "./tmp/config_vxisp_demo_s.txt" and "./tmp/out_conf2_s.c" (skipped when the folder
// cannot take them).
void rawawb_model_dump_config(RawAwbStatModel *model, const RawAwbRegs &regs);

// Runs the model on a one-channel 16-bit RAW of the image description's size. 0 on success;
// 1 for a Bayer order outside 0..3; kRawAwbWindowRefused when the statistics window does not lie
// inside the RAW or downscales to fewer than 15 pixels in a direction (results cleared, no
// preview). `output`, when given, receives a copy of the input; `flag` is not used.
int rawawb_model_run(RawAwbStatModel *model, const cv::Mat &input, cv::Mat *output, int flag);

// The chain (called by rawawb_model_run with the window checked): always 0.
int rawawb_model_process(RawAwbStatModel *model, const uint16_t *raw, int width, int height, int bitDepth);

// Stages, exposed for tests. Pixels run row-major, count = bw x bh.
// Downscales the window into B, G, R 10-bit triples; multi-window flags per pixel when flags is
// given. Fills gOverR and gOverB of the model.
void rawawb_downscale(RawAwbStatModel *model, const uint16_t *raw, int width, int bitDepth, int ds, uint16_t *bgr,
                      uint8_t *multiWindowFlags);
void rawawb_rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv);
void rawawb_rgb2ryuv(const RawAwbRegs &regs, const uint16_t *bgr, int count, uint16_t *ryuv);
void rawawb_rgb2xy(const RawAwbRegs &regs, const uint16_t *bgr, int count, int bitDepth, int32_t *xy);
void rawawb_uv_test(const RawAwbRegs &regs, int light, int u2, int v2, int uv[2]);
void rawawb_xy_test(const RawAwbRegs &regs, int light, int x, int y, int xy[2]);
// Sets uvExcl and xyExcl; adds measured matches to the model's regionStats; true on such a match.
bool rawawb_exclusion_test(RawAwbStatModel *model, int r8, int g8, int b8, int u2, int v2, int x, int y,
                           int uvExcl[2], int xyExcl[2]);
void rawawb_detect_white_points(RawAwbStatModel *model, const uint16_t *bgr, const uint16_t *ryuv, int bw, int bh,
                                int ds);
