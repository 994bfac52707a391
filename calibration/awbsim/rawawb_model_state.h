#pragma once
// What the two raw AWB statistics models do the same way, over either model's types: the run state
// (buffers from calloc owned by the model, freed on every way out, the empty model that init
// leaves), the register set-up steps both take from their records alike, the checks of a RAW run,
// the colour conversions' shared arithmetic and the white-point detection's layout. Where the
// versions differ (precision, over-exposure, weighting exclusion ranges) each model keeps its own
// code. Internal to the two models.

#include "calibration/awbsim/rawawb_common.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rawawb_state {

template <typename T> void release(T *&buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// count zeroed values; one for a count of 0, so a null pointer always means "no buffer".
template <typename T> T *zeroed(size_t count)
{
    return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

template <typename Model> void release_run_buffers(Model *m)
{
    release(m->limitYuvBuf);
    release(m->xyBuf);
    release(m->gOverR);
    release(m->gOverB);
    for (auto &plane : m->wpPlanes)
        release(plane);
    for (auto &plane : m->yuvDetectPlanes)
        release(plane);
    release(m->results.multiWindowFlags);
}

// Registers, results and image zeroed, no buffers, no preview.
template <typename Model> Model *init_model(Model *model)
{
    std::memset(&model->registers, 0, sizeof model->registers);
    std::memset(&model->results, 0, sizeof model->results);
    std::memset(&model->image, 0, sizeof model->image);
    model->previewImage = cv::Mat();
    model->spareImage = cv::Mat();
    model->limitYuvBuf = nullptr;
    model->xyBuf = nullptr;
    model->gOverR = nullptr;
    model->gOverB = nullptr;
    for (auto &plane : model->wpPlanes)
        plane = nullptr;
    for (auto &plane : model->yuvDetectPlanes)
        plane = nullptr;
    model->previewWidth = 0;
    model->previewHeight = 0;
    return model;
}

template <typename Model> void free_model(Model *model)
{
    release_run_buffers(model);
    model->previewImage.release();
    model->spareImage.release();
}

// Whether the block of dx x dy samples at (left, top) shares a sample with the window.
inline bool block_touches_window(const RawAwbWindow &w, int left, int top, int dx, int dy)
{
    if (w.h_size == 0 || w.v_size == 0)
        return false;
    const int x0 = std::max<int>(left, w.h_offs), x1 = std::min<int>(left + dx - 1, w.h_offs + w.h_size - 1);
    const int y0 = std::max<int>(top, w.v_offs), y1 = std::min<int>(top + dy - 1, w.v_offs + w.v_size - 1);
    return x0 <= x1 && y0 <= y1;
}

// 1 when the block of dx x dy samples at (left, top) touches one of the four multi-windows.
template <typename Regs> uint8_t multi_window_flag(const Regs &regs, int left, int top, int dx, int dy)
{
    uint8_t flag = 0;
    for (const RawAwbWindow &w : regs.multiwindow)
        flag |= block_touches_window(w, left, top, dx, dy) ? 1 : 0;
    return flag;
}

// Bayer positions (column, row) in the quad for R, G1, G2, B per rawBayerPattern.
constexpr int kQuad[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}},
};

// ------------------------------------------------------------------ register set-up

// The detection enables of both sets (the extra ranges' are the version's own).
template <typename Regs, typename Record> void set_enables(Regs *regs, const Record &record)
{
    regs->sw_rawawb_en = 1;
    regs->sw_rawawb_uv_en0 = regs->sw_rawawb_uv_en1 = record.uvDetectionEnable;
    regs->sw_rawawb_xy_en0 = regs->sw_rawawb_xy_en1 = record.xyDetectionEnable;
    regs->sw_rawawb_3dyuv_en0 = regs->sw_rawawb_3dyuv_en1 = record.yuvDetectionEnable;
    regs->sw_rawawb_wp_luma_wei_en0 = regs->sw_rawawb_wp_luma_wei_en1 = record.wpDiffLumaWeightEnable;
    regs->sw_rawawb_wp_blk_wei_en0 = regs->sw_rawawb_wp_blk_wei_en1 = record.wpDiffBlkWeiEnable;
    regs->sw_rawawb_blk_measure_enable = record.blkStatisticsEnable;
}

// The main window: `window` (offsets, sizes) when the record names the image size, else the whole
// width x height image.
template <typename Regs> void set_main_window(Regs *regs, bool named, const uint16_t window[4], int width, int height)
{
    regs->sw_rawawb_h_offs = named ? window[0] : 0;
    regs->sw_rawawb_v_offs = named ? window[1] : 0;
    regs->sw_rawawb_h_size = named ? window[2] : uint16_t(width);
    regs->sw_rawawb_v_size = named ? window[3] : uint16_t(height);
}

// The XY weights, the XY matrix and the rotated YUV matrix.
template <typename Regs, typename Record> void set_matrices(Regs *regs, const Record &record)
{
    regs->sw_rawawb_wt0 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[0]);
    regs->sw_rawawb_wt1 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[1]);
    regs->sw_rawawb_wt2 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[2]);
    int16_t *matrix[9] = {&regs->sw_rawawb_mat0_x,     &regs->sw_rawawb_mat1_x,     &regs->sw_rawawb_mat2_x,
                          &regs->sw_rawawb_mat0_y,     &regs->sw_rawawb_mat1_y,     &regs->sw_rawawb_mat2_y,
                          &regs->sw_rawawb_mat_rest[0], &regs->sw_rawawb_mat_rest[1], &regs->sw_rawawb_mat_rest[2]};
    for (int k = 0; k < 9; ++k)
        *matrix[k] = int16_t(awb_calib::UtlFloatToFix_S0312(record.rotationMat[k]));
    int16_t *ryuv[12] = {&regs->sw_rawawb_rgb2ryuvmat0_u, &regs->sw_rawawb_rgb2ryuvmat1_u,
                         &regs->sw_rawawb_rgb2ryuvmat2_u, &regs->sw_rawawb_rgb2ryuvofs_u,
                         &regs->sw_rawawb_rgb2ryuvmat0_v, &regs->sw_rawawb_rgb2ryuvmat1_v,
                         &regs->sw_rawawb_rgb2ryuvmat2_v, &regs->sw_rawawb_rgb2ryuvofs_v,
                         &regs->sw_rawawb_rgb2ryuvmat0_y, &regs->sw_rawawb_rgb2ryuvmat1_y,
                         &regs->sw_rawawb_rgb2ryuvmat2_y, &regs->sw_rawawb_rgb2ryuvofs_y};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            *ryuv[4 * r + c] = rawawb_rounded_register(record.rgb2RotationYuvMat[4 * r + c], c < 3 ? 512.0 : 16.0);
}

// The luma curve, the block weights and the values the record does not hold.
template <typename Regs, typename Record> void set_weights_and_fixed_values(Regs *regs, const Record &record)
{
    for (int k = 0; k < 9; ++k) {
        regs->sw_rawawb_wp_luma_weicurve_y[k] = record.wpDiffwei_y[k];
        regs->sw_rawawb_wp_luma_weicurve_w[k] = 63;
    }
    regs->sw_rawawb_wp_hist_xytype = 0;
    for (int b = 0; b < 225; ++b)
        regs->sw_rawawb_wp_blk_wei_w[b] = uint8_t(record.wpDiffBlkWeight[b] & 0xFFu);
    regs->sw_rawawb_blk_measure_illu_idx = kRawAwbNoLight;
    regs->sw_rawawb_blk_measure_xytype = 0;
    regs->sw_rawawb_blk_rtdw_measure_en = 1;
    regs->sw_rawawb_pre_wbgain_inv_r = 256;
    regs->sw_rawawb_pre_wbgain_inv_g = 256;
    regs->sw_rawawb_pre_wbgain_inv_b = 256;
}

// ------------------------------------------------------------------ run

// A refused window: the line, no buffers, no preview.
template <typename Model> void refuse_run(Model *m)
{
    std::printf("STAT3A_AWB: statistics window does not fit the image!\n");
    release_run_buffers(m);
    m->previewImage.release();
    m->previewWidth = m->previewHeight = 0;
}

// The checks of a RAW run with downscale factors dx x dy, results cleared first: 1 for a Bayer
// order outside 0..3, kRawAwbWindowRefused (refuse_run) for a window outside the RAW or with fewer
// than 15 blocks in a direction. 0 with the rawBayerPattern register set and `samples` the RAW rows
// the chain reads (continuous, the image description's width).
template <typename Model> int start_raw_run(Model *model, const cv::Mat &input, int dx, int dy, cv::Mat &samples)
{
    const int width = model->image.width, height = model->image.height;
    std::memset(&model->results, 0, sizeof model->results);

    static const uint32_t kPattern[4] = {3, 2, 1, 0};
    if (model->image.bayerOrder < 0 || model->image.bayerOrder > 3) {
        std::printf("Failed BayerPatern!!!\n");
        return 1;
    }
    model->registers.rawBayerPattern = kPattern[model->image.bayerOrder];

    const auto &regs = model->registers;
    const int usableWidth = std::min(width, input.cols), usableHeight = std::min(height, input.rows);
    const bool inside = input.type() == CV_16UC1 && int(regs.sw_rawawb_h_offs) + regs.sw_rawawb_h_size <= usableWidth &&
                        int(regs.sw_rawawb_v_offs) + regs.sw_rawawb_v_size <= usableHeight;
    if (!inside || regs.sw_rawawb_h_size / dx < kRawAwbBlocks || regs.sw_rawawb_v_size / dy < kRawAwbBlocks) {
        refuse_run(model);
        return kRawAwbWindowRefused;
    }
    samples = input;
    if (!samples.isContinuous() || samples.cols != width)
        samples = input(cv::Rect(0, 0, usableWidth, usableHeight)).clone();
    return 0;
}

// The buffers of a RAW chain over `count` downscaled pixels, the previous ones freed: the colour
// ratios, the 3D-YUV planes and (when enabled) the multi-window flags.
template <typename Model> void allocate_raw_run_buffers(Model *model, size_t count)
{
    release_run_buffers(model);
    model->gOverR = zeroed<float>(count);
    model->gOverB = zeroed<float>(count);
    for (auto &plane : model->yuvDetectPlanes)
        plane = zeroed<yuvDetectResult_t>(count);
    if (model->registers.sw_rawawb_multiwindow_en)
        model->results.multiWindowFlags = zeroed<uint8_t>(count);
}

// A rotated YUV component as stored: 0 when negative as 16 bits, else at most 4095.
inline uint16_t ryuv_component(int value)
{
    const uint16_t stored = uint16_t(value);
    if (stored & 0x8000u)
        return 0;
    return std::min<uint16_t>(stored, 4095);
}

// The rotated YUV of B, G, R pixels: each row of the matrix, rounded and shifted right by `shift`,
// plus its offset.
template <typename Regs> void rgb2ryuv(const Regs &regs, const uint16_t *bgr, int count, uint16_t *ryuv, int shift)
{
    const int half = 1 << (shift - 1);
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int u = ((r * regs.sw_rawawb_rgb2ryuvmat0_u + g * regs.sw_rawawb_rgb2ryuvmat1_u +
                        b * regs.sw_rawawb_rgb2ryuvmat2_u + half) >>
                       shift) +
                      regs.sw_rawawb_rgb2ryuvofs_u;
        const int v = ((r * regs.sw_rawawb_rgb2ryuvmat0_v + g * regs.sw_rawawb_rgb2ryuvmat1_v +
                        b * regs.sw_rawawb_rgb2ryuvmat2_v + half) >>
                       shift) +
                      regs.sw_rawawb_rgb2ryuvofs_v;
        const int y = ((r * regs.sw_rawawb_rgb2ryuvmat0_y + g * regs.sw_rawawb_rgb2ryuvmat1_y +
                        b * regs.sw_rawawb_rgb2ryuvmat2_y + half) >>
                       shift) +
                      regs.sw_rawawb_rgb2ryuvofs_y;
        ryuv[3 * i] = ryuv_component(u);
        ryuv[3 * i + 1] = ryuv_component(v);
        ryuv[3 * i + 2] = ryuv_component(y);
    }
}

// The limit YUV of B, G, R pixels by the version's pixel rule.
inline void rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv, void (*limit)(int r, int g, int b, uint16_t out[3]))
{
    for (int i = 0; i < count; ++i)
        limit(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], yuv + 3 * i);
}

// x, y of B, G, R pixels: the pseudo luminance by the XY weights, held by the version's `limit`,
// the log differences log R - log Y and log B - log Y by the version's `log2`, through the XY
// matrix, limited to 15 bits.
template <typename Regs, typename Limit, typename Log2>
void rgb2xy(const Regs &regs, const uint16_t *bgr, int count, int32_t *xy, Limit limit, Log2 log2)
{
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int luma = limit(
            ((r * regs.sw_rawawb_wt0 >> 10) + (g * regs.sw_rawawb_wt1 >> 10) + (b * regs.sw_rawawb_wt2 >> 10) + 2) >> 2);
        const int logY = log2(uint16_t(luma));
        const int64_t dR = int(log2(uint16_t(r))) - logY;
        const int64_t dB = int(log2(uint16_t(b))) - logY;
        const int64_t x =
            ((dR * regs.sw_rawawb_mat0_x >> 12) + (dB * regs.sw_rawawb_mat1_x >> 12) + regs.sw_rawawb_mat2_x + 2) >> 2;
        const int64_t y =
            ((dR * regs.sw_rawawb_mat0_y >> 12) + (dB * regs.sw_rawawb_mat1_y >> 12) + regs.sw_rawawb_mat2_y + 2) >> 2;
        xy[2 * i] = int32_t(std::min<int64_t>(std::max<int64_t>(x, -16384), 16383));
        xy[2 * i + 1] = int32_t(std::min<int64_t>(std::max<int64_t>(y, -16384), 16383));
    }
}

// ------------------------------------------------------------------ white-point detection

// What the detection loop of both versions reads besides the pixels: the block grid, the sets the
// histogram and the block statistics follow, the enables and each light's 3D-YUV slot.
struct DetectLayout
{
    int lights = 0;
    int rowsPerBlock = 1;
    int colsPerBlock = 1;
    int histSet = 0;
    int blockSet = 0;
    bool lumaEnabled = false;
    bool yuvEnabled = false;
    int slotOf[kRawAwbSlots];
};

// The layout of a detection over bw x bh pixels of dx x dy samples, at most maxLights lights; the
// white-point planes of those lights (and the measured-range plane, whatever the light count) are
// allocated.
template <typename Model> DetectLayout detect_layout(Model *model, int bw, int bh, int dx, int dy, int maxLights)
{
    const auto &regs = model->registers;
    DetectLayout d;
    d.lights = std::min<int>(regs.sw_rawawb_light_num, maxLights);
    const size_t count = size_t(bw) * size_t(bh);
    for (int l = 0; l < d.lights; ++l)
        for (int set = 0; set < 4; ++set)
            model->wpPlanes[16 * set + l] = zeroed<uint8_t>(count);
    if (!model->wpPlanes[32])
        model->wpPlanes[32] = zeroed<uint8_t>(count);
    d.rowsPerBlock = std::max((regs.sw_rawawb_v_size / dy) / kRawAwbBlocks, 1);
    d.colsPerBlock = std::max((regs.sw_rawawb_h_size / dx) / kRawAwbBlocks, 1);
    d.histSet = std::min<uint32_t>(regs.sw_rawawb_wp_hist_xytype, 1);
    d.blockSet = std::min<uint32_t>(regs.sw_rawawb_blk_measure_xytype, 1);
    d.lumaEnabled = regs.sw_rawawb_wp_luma_wei_en0 || regs.sw_rawawb_wp_luma_wei_en1;
    d.yuvEnabled = regs.sw_rawawb_3dyuv_en0 || regs.sw_rawawb_3dyuv_en1;
    for (int l = 0; l < kRawAwbSlots; ++l) {
        d.slotOf[l] = -1;
        for (int h = 0; h < kRawAwbSlots && d.slotOf[l] < 0; ++h)
            if (regs.sw_rawawb_3dyuv_ls_idx[h] == l)
                d.slotOf[l] = h;
    }
    return d;
}

// The block (row k, column c of the 15 x 15 grid, held inside it when the registers say so) of
// pixel (r, column).
template <typename Regs> void block_of(const Regs &regs, const DetectLayout &d, int r, int column, int &k, int &c)
{
    k = r / d.rowsPerBlock;
    c = column / d.colsPerBlock;
    if (regs.sw_rawawb_blk_rtdw_measure_en) {
        k = std::min(k, kRawAwbBlocks - 1);
        c = std::min(c, kRawAwbBlocks - 1);
    }
}

// The luma weight and the block weight of a pixel per set (63 where disabled).
template <typename Regs> void pixel_weights(const Regs &regs, int k, int c, int y8, int lumaW[2], int blockW[2])
{
    const int block = std::min(k, 14) * 15 + std::min(c, 14);
    const uint8_t lumaEnable[2] = {regs.sw_rawawb_wp_luma_wei_en0, regs.sw_rawawb_wp_luma_wei_en1};
    const uint8_t blockEnable[2] = {regs.sw_rawawb_wp_blk_wei_en0, regs.sw_rawawb_wp_blk_wei_en1};
    for (int s = 0; s < 2; ++s) {
        lumaW[s] = lumaEnable[s] ? rawawb_weight_interp_pow2(regs.sw_rawawb_wp_luma_weicurve_y,
                                                             regs.sw_rawawb_wp_luma_weicurve_w, 9, y8)
                                 : 63;
        blockW[s] = blockEnable[s] ? regs.sw_rawawb_wp_blk_wei_w[block] : 63;
    }
}

// Whether R, G, B and Y lie within the limits.
template <typename Regs> bool within_limits(const Regs &regs, int r, int g, int b, int y)
{
    return regs.sw_rawawb_r_min <= r && r <= regs.sw_rawawb_r_max && regs.sw_rawawb_g_min <= g &&
           g <= regs.sw_rawawb_g_max && regs.sw_rawawb_b_min <= b && b <= regs.sw_rawawb_b_max &&
           regs.sw_rawawb_y_min <= y && y <= regs.sw_rawawb_y_max;
}

// The UV, 3D-YUV and XY tests of one light at a pixel, per set.
template <typename Model>
void light_tests(Model *model, const DetectLayout &d, int light, size_t p, int u, int v, int x, int y,
                 const uint16_t *rotated, int uv[2], int yuv[2], int xy[2])
{
    const auto &regs = model->registers;
    rawawb_uv_test_of(regs, light, u, v, uv);
    yuv[0] = yuv[1] = 1;
    if (d.yuvEnabled && d.slotOf[light] >= 0) {
        const int result = rawawb_3dyuv_test(regs.yuvSlot[d.slotOf[light]], rotated, &model->yuvDetectPlanes[light][p]);
        if (regs.sw_rawawb_3dyuv_en0)
            yuv[0] = result;
        if (regs.sw_rawawb_3dyuv_en1)
            yuv[1] = result;
    }
    rawawb_xy_test_of(regs, light, x, y, xy);
}

// Whether a pixel counts in the block statistics of a block measure mode other than 0 (mode 0
// counts every pixel): only valid ones, white for the chosen light or for any.
template <typename Regs>
bool counts_in_block(const Regs &regs, const DetectLayout &d, bool valid, const bool whiteOf[][2],
                     const bool whiteAny[2])
{
    if (regs.sw_rawawb_blk_measure_mode != 1 || !valid)
        return false;
    const uint32_t chosen = regs.sw_rawawb_blk_measure_illu_idx;
    return chosen == kRawAwbNoLight ? whiteAny[d.blockSet] : chosen < kRawAwbSlots && whiteOf[chosen][d.blockSet];
}

// The block sums rounded and shifted right by `shift` (the count by `countShift`), held to 18 bits
// (the count to 10).
template <typename Results> void finish_block_sums(Results &res, int shift, int countShift)
{
    const auto scaled = [](int64_t sum, int by, int64_t limit) {
        return std::min<int64_t>(uint32_t(uint64_t((sum + (int64_t(1) << (by - 1))) >> by)), limit);
    };
    for (auto &row : res.blockStats)
        for (RawAwbBlockStats &b : row) {
            b.blk_sum_r = scaled(b.blk_sum_r, shift, 262143);
            b.blk_sum_g = scaled(b.blk_sum_g, shift, 262143);
            b.blk_sum_b = scaled(b.blk_sum_b, shift, 262143);
            b.blk_sum_num = scaled(b.blk_sum_num, countShift, 1023);
        }
}

} // namespace rawawb_state
