#pragma once
// The V32 raw AWB statistics model (ISP generations 2 to 4): the first version's shape (context,
// free functions, status codes, buffers owned by the context; see rawawb_model.h) at 12-bit
// precision, with an over-exposure check, exclusion ranges that weight points, and a second
// entry that runs on the RGB dump the board sends.
//
// Calling order: `rawawb_v32_model_init` once; per run: set the image description, clear the
// register set, `rawawb_v32_model_set_params`, `rawawb_v32_model_dump_config`, then
// `rawawb_v32_model_run` on a RAW or `rawawb_v32_model_run_online` on a dump followed by
// `rawawb_v32_dump_measure_result`; `rawawb_v32_model_free` at the end.

#include "calibration/awbsim/rawawb_model.h"

struct RawAwbExtraRangeV32
{
    uint32_t domain; // 0 UV, 1 XY
    uint8_t excen0;
    uint8_t excen1;
    uint8_t measen;
    int32_t xu0, xu1, yv0, yv1;
    uint32_t weight; // 0..63: the weight of a matching point in the sets enabled by excen
};

struct RawAwbRegsV32
{
    uint8_t sw_rawawb_en;
    uint8_t sw_rawawb_uv_en0, sw_rawawb_uv_en1;
    uint8_t sw_rawawb_xy_en0, sw_rawawb_xy_en1;
    uint8_t sw_rawawb_3dyuv_en0, sw_rawawb_3dyuv_en1;
    uint8_t sw_rawawb_wp_luma_wei_en0, sw_rawawb_wp_luma_wei_en1;
    uint8_t sw_rawawb_wp_blk_wei_en0, sw_rawawb_wp_blk_wei_en1;
    uint8_t sw_rawawb_blk_measure_enable;
    uint8_t sw_rawawb_rshift_to_12bit_en;
    uint8_t sw_rawawb_overexposure_check_en; // no dump line
    uint32_t sw_3a_rawawb_sel;               // only dumped
    uint32_t sw_rawawb_in_overexposure_thr;  // on the top 8 bits of a 20-bit sample
    uint32_t sw_rawawb_wind_size;            // 0: 4 x 4, 2: 16 x 8 (columns x rows), other: 8 x 8
    uint32_t rawBayerPattern;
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
    int16_t sw_rawawb_mat_rest[3];
    RawAwbXyRange xyRange[kRawAwbSlots];
    uint8_t sw_rawawb_multiwindow_en;
    RawAwbWindow multiwindow[4];
    RawAwbExtraRangeV32 excRange[7];
    uint16_t sw_rawawb_3dyuv_ls_idx[kRawAwbSlots];
    uint8_t sw_rawawb_wp_luma_weicurve_y[9];
    uint8_t sw_rawawb_wp_luma_weicurve_w[9];
    uint32_t sw_rawawb_wp_hist_xytype;
    uint8_t sw_rawawb_wp_blk_wei_w[225];
    uint32_t sw_rawawb_blk_measure_xytype;
    uint32_t sw_rawawb_blk_measure_illu_idx;
    uint8_t sw_rawawb_blk_with_luma_wei_en;
};

struct RawAwbResultsV32
{
    RawAwbLightStats lightStats[kRawAwbSlots][2];
    uint32_t wpNum2[kRawAwbSlots];
    RawAwbBlockStats blockStats[kRawAwbBlocks][kRawAwbBlocks];
    uint8_t *multiWindowFlags;
    RawAwbLightStats regionStats[4];
    uint32_t WpNoHist[8];
};

struct RawAwbStatModelV32
{
    RawAwbRegsV32 registers;
    RawAwbResultsV32 results;
    RawAwbImageDesc image;
    cv::Mat previewImage; // 8-bit B, G, R
    cv::Mat spareImage;
    uint16_t *limitYuvBuf; // per downscaled pixel Y, U, V (12-bit values)
    int32_t *xyBuf;
    uint8_t *wpPlanes[kRawAwbPlaneEntries];
    float *gOverR;
    float *gOverB;
    yuvDetectResult_t *yuvDetectPlanes[kRawAwbYuvPlanes];
    int32_t previewWidth;
    int32_t previewHeight;
};

RawAwbStatModelV32 *rawawb_v32_model_init(RawAwbStatModelV32 *model);
void rawawb_v32_model_free(RawAwbStatModelV32 *model);

// 0, or -2 for an enumerated value out of range. At most 13 lights are taken from the record.
int rawawb_v32_model_set_params(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, RawAwbRegsV32 *regs);

// Writes "./tmp/config_vxisp_demo_s.txt" (skipped when it cannot be created).
void rawawb_v32_model_dump_config(RawAwbStatModelV32 *model, const RawAwbRegsV32 &regs);

// As rawawb_model_run on the V32 chain; prints the failure line for a non-zero chain status.
int rawawb_v32_model_run(RawAwbStatModelV32 *model, const cv::Mat &input, cv::Mat *output, int flag);

// The detection on a board dump: three 16-bit channels B, G, R with 12-bit values. Reads at most
// the image it is given (the smaller of the register geometry and the image). 0, or
// kRawAwbWindowRefused when fewer than 15 pixels remain in a direction or the image is not
// three-channel 16-bit (results cleared, no preview).
int rawawb_v32_model_run_online(RawAwbStatModelV32 *model, const cv::Mat &dump);

// Appends the measurement dump "./tmp/MeasureResult.txt": a process-wide counter starts at -1 and
// rises at every call; calls 0, 400, 800, ... start a new file.
void rawawb_v32_dump_measure_result(RawAwbStatModelV32 *model, const RawAwbResultsV32 &results,
                                    const AwbCalibDataV32 &record);
// Puts the counter back to its start (tests).
void rawawb_v32_reset_measure_counter();

// Downscale factors of the register set (16 x 8 for wind_size 2, 8 x 8 forced above 2560).
void rawawb_v32_downscale_factors(const RawAwbRegsV32 &regs, int *dx, int *dy);

int rawawb_v32_model_process(RawAwbStatModelV32 *model, const uint16_t *raw, int width, int height, int bitDepth);

// Stages, exposed for tests.
// Downscales the window (samples widened to 20 bits) into B, G, R 12-bit triples; fills the
// over-exposure flags, the multi-window flags (when given) and gOverR, gOverB of the model.
void rawawb_v32_downscale(RawAwbStatModelV32 *model, const uint16_t *raw, int width, int bitDepth, int dx, int dy,
                          uint16_t *bgr, uint8_t *overexposed, uint8_t *multiWindowFlags);
void rawawb_v32_rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv);
void rawawb_v32_rgb2ryuv(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, uint16_t *ryuv);
void rawawb_v32_rgb2xy(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, int32_t *xy);
void rawawb_v32_uv_test(const RawAwbRegsV32 &regs, int light, int u, int v, int uv[2]);
void rawawb_v32_xy_test(const RawAwbRegsV32 &regs, int light, int x, int y, int xy[2]);
// Sets the exclusion weights (63 when no range matches); true on a measured match.
bool rawawb_v32_exclusion_test(RawAwbStatModelV32 *model, int r12, int g12, int b12, int u12, int v12, int x, int y,
                               int excW[2]);
// rowsPerBlock and colsPerBlock follow the register window; bw x bh pixels are read.
void rawawb_v32_detect_white_points(RawAwbStatModelV32 *model, const uint16_t *bgr, const uint16_t *ryuv,
                                    const uint8_t *overexposed, int bw, int bh, int dx, int dy);
