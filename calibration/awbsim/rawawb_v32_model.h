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

struct RawAwbExtraRangeV32 : RawAwbExtraRange
{
    uint32_t weight; // 0..63: the weight of a matching point in the sets enabled by excen
};

struct RawAwbRegsV32 : RawAwbRegisterSet<RawAwbExtraRangeV32>
{
    uint8_t sw_rawawb_rshift_to_12bit_en;
    uint8_t sw_rawawb_overexposure_check_en; // no dump line
    uint32_t sw_3a_rawawb_sel;               // only dumped
    uint32_t sw_rawawb_in_overexposure_thr;  // on the top 8 bits of a 20-bit sample
};

struct RawAwbResultsV32 : RawAwbResultSet
{
};

struct RawAwbStatModelV32 : RawAwbModelState<RawAwbRegsV32, RawAwbResultsV32>
{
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
