#include "calibration/awbsim/rawawb_model.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awbsim/rawawb_model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kV21Lights = kAwbV21LightSources;

using rawawb_state::block_touches_window;
using rawawb_state::release;
using rawawb_state::release_run_buffers;
using rawawb_state::zeroed;

int light_count(const AwbCalibDataV21 &record)
{
    return std::min<int>(record.lightSourceNum, kV21Lights);
}

bool same_name(const char *a, const char *b)
{
    return std::strncmp(a, b, kAwbNameSize) == 0;
}

void pack_extra_ranges_enables(const AwbCalibDataV21 &record, RawAwbRegs *regs)
{
    for (int r = 0; r < 7; ++r) {
        const uint8_t exclude = record.extraWpRange[r].mode == 1 ? 1 : 0;
        regs->excRange[r].excen0 = exclude;
        regs->excRange[r].excen1 = exclude;
    }
}

// Bayer positions (column, row) in the quad for R, G1, G2, B per rawBayerPattern.
const int kQuad[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}},
};

} // namespace

RawAwbStatModel *rawawb_model_init(RawAwbStatModel *model)
{
    return rawawb_state::init_model(model);
}

void rawawb_model_free(RawAwbStatModel *model)
{
    rawawb_state::free_model(model);
}

int rawawb_model_set_params(RawAwbStatModel *model, const AwbCalibDataV21 &record, RawAwbRegs *regs)
{
    const int lights = light_count(record);

    // 1. Enables.
    regs->sw_rawawb_en = 1;
    regs->sw_rawawb_uv_en0 = regs->sw_rawawb_uv_en1 = record.uvDetectionEnable;
    regs->sw_rawawb_xy_en0 = regs->sw_rawawb_xy_en1 = record.xyDetectionEnable;
    regs->sw_rawawb_3dyuv_en0 = regs->sw_rawawb_3dyuv_en1 = record.yuvDetectionEnable;
    regs->sw_rawawb_wp_luma_wei_en0 = regs->sw_rawawb_wp_luma_wei_en1 = record.wpDiffLumaWeightEnable;
    regs->sw_rawawb_wp_blk_wei_en0 = regs->sw_rawawb_wp_blk_wei_en1 = record.wpDiffBlkWeiEnable;
    regs->sw_rawawb_blk_measure_enable = record.blkStatisticsEnable;
    pack_extra_ranges_enables(record, regs);

    // 2. 3D-YUV light list.
    for (auto &index : regs->sw_rawawb_3dyuv_ls_idx)
        index = kRawAwbNoLight;
    if (record.yuvDetectionEnable) {
        const int names = std::min(std::max<int>(record.lsUsedForYuvDetNum, 0), kV21Lights);
        for (int i = 0; i < names; ++i) {
            int found = -1;
            for (int l = 0; l < lights && found < 0; ++l)
                if (same_name(record.lsUsedForYuvDet[i], record.lightSourceName[l]))
                    found = l;
            if (found < 0)
                return -1;
            regs->sw_rawawb_3dyuv_ls_idx[i] = uint16_t(found);
        }
    }

    // 3, 4, 5, 6.
    if (record.downScaleMode >= 3)
        return -2;
    regs->sw_rawawb_wind_size = record.downScaleMode;
    if (record.blkMeasureMode >= 2)
        return -2;
    regs->sw_rawawb_blk_measure_mode = record.blkMeasureMode;
    regs->sw_rawawb_blk_with_luma_wei_en = record.blkMeasureMode != 0;
    regs->sw_rawawb_multiwindow_en = record.multiWindowEnable;
    if (record.mainWindowMode < 0 || record.mainWindowMode > 1)
        return -2;

    // 7. Main window named after the image size, else the whole image.
    char name[32];
    rawawb_resolution_name(model->image.width, model->image.height, name);
    const int entries = std::min(std::max<int>(record.resolutionNum, 0), 5);
    int entry = -1;
    for (int i = 0; i < entries && entry < 0; ++i)
        if (same_name(record.resolutionName[i], name))
            entry = i;
    if (entry >= 0) {
        regs->sw_rawawb_h_offs = record.mainWindow[entry][0];
        regs->sw_rawawb_v_offs = record.mainWindow[entry][1];
        regs->sw_rawawb_h_size = record.mainWindow[entry][2];
        regs->sw_rawawb_v_size = record.mainWindow[entry][3];
    } else {
        regs->sw_rawawb_h_offs = 0;
        regs->sw_rawawb_v_offs = 0;
        regs->sw_rawawb_h_size = uint16_t(model->image.width);
        regs->sw_rawawb_v_size = uint16_t(model->image.height);
    }

    // 8. Lights and limits.
    regs->sw_rawawb_light_num = uint8_t(lights);
    regs->sw_rawawb_r_max = record.maxR;
    regs->sw_rawawb_r_min = record.minR;
    regs->sw_rawawb_g_max = record.maxG;
    regs->sw_rawawb_g_min = record.minG;
    regs->sw_rawawb_b_max = record.maxB;
    regs->sw_rawawb_b_min = record.minB;
    regs->sw_rawawb_y_max = record.maxY;
    regs->sw_rawawb_y_min = record.minY;

    // 9. UV regions in half steps.
    for (int i = 0; i < lights; ++i) {
        RawAwbUvRegion &region = regs->uvRegion[i];
        for (int k = 0; k < 5; ++k) {
            const float u = std::min(std::max(record.uvRegion[i].u[k], 0.0f), 255.0f);
            const float v = std::min(std::max(record.uvRegion[i].v[k], 0.0f), 255.0f);
            region.u[k] = rawawb_register_from<uint16_t>(double(2.0f * u) + 0.5);
            region.v[k] = rawawb_register_from<uint16_t>(double(2.0f * v) + 0.5);
        }
        region.edgeCount = 4;
        rawawb_pack_uv_slopes(&region);
    }

    // 10. XY weights, matrix and ranges.
    regs->sw_rawawb_wt0 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[0]);
    regs->sw_rawawb_wt1 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[1]);
    regs->sw_rawawb_wt2 = awb_calib::UtlFloatToFix_U0012(record.pseudoLuminanceWeight[2]);
    int16_t *matrix[9] = {&regs->sw_rawawb_mat0_x,     &regs->sw_rawawb_mat1_x,     &regs->sw_rawawb_mat2_x,
                          &regs->sw_rawawb_mat0_y,     &regs->sw_rawawb_mat1_y,     &regs->sw_rawawb_mat2_y,
                          &regs->sw_rawawb_mat_rest[0], &regs->sw_rawawb_mat_rest[1], &regs->sw_rawawb_mat_rest[2]};
    for (int k = 0; k < 9; ++k)
        *matrix[k] = int16_t(awb_calib::UtlFloatToFix_S0312(record.rotationMat[k]));
    for (int i = 0; i < lights; ++i) {
        const AwbXyRegion &xy = record.xyRegion[i];
        const float *values[12] = {&xy.normal[0], &xy.normal[1], &xy.normal[2], &xy.normal[3],
                                   &xy.big[0],    &xy.big[1],    &xy.big[2],    &xy.big[3],
                                   &xy.small[0],  &xy.small[1],  &xy.small[2],  &xy.small[3]};
        int32_t *target = &regs->xyRange[i].nor_x0;
        for (int k = 0; k < 12; ++k)
            target[k] = int16_t(awb_calib::UtlFloatToFix_S0310(*values[k]));
    }

    // 11. Rotated YUV matrix and the 3D-YUV slots.
    int16_t *ryuv[12] = {&regs->sw_rawawb_rgb2ryuvmat0_u, &regs->sw_rawawb_rgb2ryuvmat1_u,
                         &regs->sw_rawawb_rgb2ryuvmat2_u, &regs->sw_rawawb_rgb2ryuvofs_u,
                         &regs->sw_rawawb_rgb2ryuvmat0_v, &regs->sw_rawawb_rgb2ryuvmat1_v,
                         &regs->sw_rawawb_rgb2ryuvmat2_v, &regs->sw_rawawb_rgb2ryuvofs_v,
                         &regs->sw_rawawb_rgb2ryuvmat0_y, &regs->sw_rawawb_rgb2ryuvmat1_y,
                         &regs->sw_rawawb_rgb2ryuvmat2_y, &regs->sw_rawawb_rgb2ryuvofs_y};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            *ryuv[4 * r + c] = rawawb_rounded_register(record.rgb2RotationYuvMat[4 * r + c], c < 3 ? 512.0 : 16.0);
    for (int s = 0; s < lights; ++s) {
        const int l = std::min<int>(regs->sw_rawawb_3dyuv_ls_idx[s], kV21Lights - 1);
        const AwbRtYuvRegion &rt = record.rtYuvRegion[l];
        rawawb_pack_yuv_slot(rt.thcurve_u, rt.thcure_th, rt.lineVector, rt.disP1P2, &regs->yuvSlot[s]);
    }

    // 12. Multi-windows.
    for (int w = 0; w < 4; ++w) {
        regs->multiwindow[w].h_offs = record.multiWindow[w][0];
        regs->multiwindow[w].v_offs = record.multiWindow[w][1];
        regs->multiwindow[w].h_size = record.multiWindow[w][2];
        regs->multiwindow[w].v_size = record.multiWindow[w][3];
    }

    // 13. Extra ranges: excluded or (ranges 0..3) measured.
    pack_extra_ranges_enables(record, regs);
    for (int r = 0; r < 7; ++r) {
        const AwbExtraWpRangeV21 &range = record.extraWpRange[r];
        RawAwbExtraRange &target = regs->excRange[r];
        target.domain = range.domain;
        if (r < 4)
            target.measen = range.mode != 0 && range.mode != 1 ? 1 : 0;
        target.xu0 = range.region[0];
        target.xu1 = range.region[1];
        target.yv0 = range.region[2];
        target.yv1 = range.region[3];
    }

    // 14. Luma curve, block weights and the fixed values.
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
    return 0;
}

// ------------------------------------------------------------------ run

namespace {

int downscale_factor(const RawAwbRegs &regs)
{
    int ds = regs.sw_rawawb_wind_size != 0 ? 8 : 4;
    if (regs.sw_rawawb_h_size > 2560 || regs.sw_rawawb_v_size > 2560)
        ds = 8;
    return ds;
}

} // namespace

int rawawb_model_run(RawAwbStatModel *model, const cv::Mat &input, cv::Mat *output, int /*flag*/)
{
    const int width = model->image.width, height = model->image.height, bits = model->image.bitDepth;
    std::memset(&model->results, 0, sizeof model->results);

    static const uint32_t kPattern[4] = {3, 2, 1, 0};
    if (model->image.bayerOrder < 0 || model->image.bayerOrder > 3) {
        std::printf("Failed BayerPatern!!!\n");
        return 1;
    }
    model->registers.rawBayerPattern = kPattern[model->image.bayerOrder];

    const RawAwbRegs &regs = model->registers;
    const int ds = downscale_factor(regs);
    const int usableWidth = std::min(width, input.cols), usableHeight = std::min(height, input.rows);
    const bool inside = input.type() == CV_16UC1 && int(regs.sw_rawawb_h_offs) + regs.sw_rawawb_h_size <= usableWidth &&
                        int(regs.sw_rawawb_v_offs) + regs.sw_rawawb_v_size <= usableHeight;
    if (!inside || regs.sw_rawawb_h_size / ds < kRawAwbBlocks || regs.sw_rawawb_v_size / ds < kRawAwbBlocks) {
        std::printf("STAT3A_AWB: statistics window does not fit the image!\n");
        release_run_buffers(model);
        model->previewImage.release();
        model->previewWidth = model->previewHeight = 0;
        return kRawAwbWindowRefused;
    }

    cv::Mat samples = input;
    if (!samples.isContinuous() || samples.cols != width)
        samples = input(cv::Rect(0, 0, usableWidth, usableHeight)).clone();
    const int status = rawawb_model_process(model, samples.ptr<uint16_t>(), samples.cols, usableHeight, bits);
    if (output)
        input.copyTo(*output);
    return status;
}

int rawawb_model_process(RawAwbStatModel *model, const uint16_t *raw, int width, int /*height*/, int bitDepth)
{
    const RawAwbRegs &regs = model->registers;
    const int ds = downscale_factor(regs);
    const int bw = regs.sw_rawawb_h_size / ds, bh = regs.sw_rawawb_v_size / ds;
    const size_t count = size_t(bw) * size_t(bh);

    release_run_buffers(model);
    uint16_t *bgr = zeroed<uint16_t>(count * 3);
    model->gOverR = zeroed<float>(count);
    model->gOverB = zeroed<float>(count);
    for (auto &plane : model->yuvDetectPlanes)
        plane = zeroed<yuvDetectResult_t>(count);
    if (regs.sw_rawawb_multiwindow_en)
        model->results.multiWindowFlags = zeroed<uint8_t>(count);
    rawawb_downscale(model, raw, width, bitDepth, ds, bgr, model->results.multiWindowFlags);

    cv::Mat(bh, bw, CV_16UC3, bgr).convertTo(model->previewImage, CV_8UC3, 0.25);
    model->previewWidth = bw;
    model->previewHeight = bh;

    model->limitYuvBuf = zeroed<uint16_t>(count * 3);
    rawawb_rgb2yuv_limit(bgr, int(count), model->limitYuvBuf);
    uint16_t *ryuv = zeroed<uint16_t>(count * 3);
    rawawb_rgb2ryuv(regs, bgr, int(count), ryuv);
    model->xyBuf = zeroed<int32_t>(count * 2);
    rawawb_rgb2xy(regs, bgr, int(count), bitDepth, model->xyBuf);

    rawawb_detect_white_points(model, bgr, ryuv, bw, bh, ds);
    std::free(ryuv);
    std::free(bgr);
    return 0;
}

void rawawb_downscale(RawAwbStatModel *model, const uint16_t *raw, int width, int bitDepth, int ds, uint16_t *bgr,
                      uint8_t *multiWindowFlags)
{
    const RawAwbRegs &regs = model->registers;
    // Depths under 10 bits are not produced; they read unshifted.
    const int shift = std::max(bitDepth - 10, 0);
    const int (*quad)[2] = kQuad[regs.rawBayerPattern & 3u];
    const int n = ds * ds / 4;
    const int bw = regs.sw_rawawb_h_size / ds, bh = regs.sw_rawawb_v_size / ds;
    for (int by = 0; by < bh; ++by) {
        const int top = regs.sw_rawawb_v_offs + by * ds;
        for (int bx = 0; bx < bw; ++bx) {
            const int left = regs.sw_rawawb_h_offs + bx * ds;
            uint32_t sumR = 0, sumG = 0, sumB = 0;
            for (int qy = 0; qy < ds; qy += 2) {
                const uint16_t *row0 = raw + size_t(top + qy) * size_t(width) + left;
                const uint16_t *row1 = row0 + width;
                const uint16_t *rows[2] = {row0, row1};
                for (int qx = 0; qx < ds; qx += 2) {
                    sumR += uint32_t(rows[quad[0][1]][qx + quad[0][0]] >> shift);
                    sumG += uint32_t(rows[quad[1][1]][qx + quad[1][0]] >> shift);
                    sumG += uint32_t(rows[quad[2][1]][qx + quad[2][0]] >> shift);
                    sumB += uint32_t(rows[quad[3][1]][qx + quad[3][0]] >> shift);
                }
            }
            // The block sums are 16-bit.
            sumR &= 0xFFFFu;
            sumG &= 0xFFFFu;
            sumB &= 0xFFFFu;
            const uint32_t r10 = std::min<uint32_t>(1023, ((sumR / n) * regs.sw_rawawb_pre_wbgain_inv_r + 128) >> 8);
            const uint32_t g10 =
                std::min<uint32_t>(1023, (((sumG / n) / 2) * regs.sw_rawawb_pre_wbgain_inv_g + 128) >> 8);
            const uint32_t b10 = std::min<uint32_t>(1023, ((sumB / n) * regs.sw_rawawb_pre_wbgain_inv_b + 128) >> 8);
            const size_t i = size_t(by) * size_t(bw) + size_t(bx);
            bgr[3 * i] = uint16_t(b10);
            bgr[3 * i + 1] = uint16_t(g10);
            bgr[3 * i + 2] = uint16_t(r10);
            model->gOverR[i] = float(g10) / float(r10);
            model->gOverB[i] = float(g10) / float(b10);
            if (multiWindowFlags && regs.sw_rawawb_multiwindow_en) {
                uint8_t flag = 0;
                for (const RawAwbWindow &w : regs.multiwindow)
                    flag |= block_touches_window(w, left, top, ds, ds) ? 1 : 0;
                multiWindowFlags[i] = flag;
            }
        }
    }
}

void rawawb_rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv)
{
    for (int i = 0; i < count; ++i)
        rawawb_limit_yuv_v21(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], yuv + 3 * i);
}

namespace {

uint16_t ryuv_component(int value)
{
    const uint16_t stored = uint16_t(value);
    if (stored & 0x8000u)
        return 0;
    return std::min<uint16_t>(stored, 4095);
}

} // namespace

void rawawb_rgb2ryuv(const RawAwbRegs &regs, const uint16_t *bgr, int count, uint16_t *ryuv)
{
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int u = ((r * regs.sw_rawawb_rgb2ryuvmat0_u + g * regs.sw_rawawb_rgb2ryuvmat1_u +
                        b * regs.sw_rawawb_rgb2ryuvmat2_u + 16) >>
                       5) +
                      regs.sw_rawawb_rgb2ryuvofs_u;
        const int v = ((r * regs.sw_rawawb_rgb2ryuvmat0_v + g * regs.sw_rawawb_rgb2ryuvmat1_v +
                        b * regs.sw_rawawb_rgb2ryuvmat2_v + 16) >>
                       5) +
                      regs.sw_rawawb_rgb2ryuvofs_v;
        const int y = ((r * regs.sw_rawawb_rgb2ryuvmat0_y + g * regs.sw_rawawb_rgb2ryuvmat1_y +
                        b * regs.sw_rawawb_rgb2ryuvmat2_y + 16) >>
                       5) +
                      regs.sw_rawawb_rgb2ryuvofs_y;
        ryuv[3 * i] = ryuv_component(u);
        ryuv[3 * i + 1] = ryuv_component(v);
        ryuv[3 * i + 2] = ryuv_component(y);
    }
}

void rawawb_rgb2xy(const RawAwbRegs &regs, const uint16_t *bgr, int count, int bitDepth, int32_t *xy)
{
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int luma = std::min(
            1023, ((r * regs.sw_rawawb_wt0 >> 10) + (g * regs.sw_rawawb_wt1 >> 10) + (b * regs.sw_rawawb_wt2 >> 10) + 2) >>
                      2);
        const int logY = rawawb_log2_fixed(uint16_t(luma), bitDepth);
        const int64_t dR = int(rawawb_log2_fixed(uint16_t(r), bitDepth)) - logY;
        const int64_t dB = int(rawawb_log2_fixed(uint16_t(b), bitDepth)) - logY;
        const int64_t x =
            ((dR * regs.sw_rawawb_mat0_x >> 12) + (dB * regs.sw_rawawb_mat1_x >> 12) + regs.sw_rawawb_mat2_x + 2) >> 2;
        const int64_t y =
            ((dR * regs.sw_rawawb_mat0_y >> 12) + (dB * regs.sw_rawawb_mat1_y >> 12) + regs.sw_rawawb_mat2_y + 2) >> 2;
        xy[2 * i] = int32_t(std::min<int64_t>(std::max<int64_t>(x, -16384), 16383));
        xy[2 * i + 1] = int32_t(std::min<int64_t>(std::max<int64_t>(y, -16384), 16383));
    }
}

void rawawb_uv_test(const RawAwbRegs &regs, int light, int u2, int v2, int uv[2])
{
    rawawb_uv_test_of(regs, light, u2, v2, uv);
}

void rawawb_xy_test(const RawAwbRegs &regs, int light, int x, int y, int xy[2])
{
    rawawb_xy_test_of(regs, light, x, y, xy);
}

bool rawawb_exclusion_test(RawAwbStatModel *model, int r8, int g8, int b8, int u2, int v2, int x, int y,
                           int uvExcl[2], int xyExcl[2])
{
    const RawAwbRegs &regs = model->registers;
    uvExcl[0] = uvExcl[1] = xyExcl[0] = xyExcl[1] = 0;
    bool measured = false;
    for (int r = 0; r < 7; ++r) {
        const RawAwbExtraRange &range = regs.excRange[r];
        if (range.excen0 != 1 && range.excen1 != 1 && range.measen != 1)
            continue;
        int hit = 0;
        const int64_t w = int64_t(range.yv0) - range.yv1 + 1, h = int64_t(range.xu1) - range.xu0 + 1;
        if (range.domain == 0 && (regs.sw_rawawb_uv_en0 || regs.sw_rawawb_uv_en1)) {
            hit = rawawb_in_rect(v2, u2, range.yv1, range.xu0, w, h) ? 1 : 0;
            if (range.excen0 == 1)
                uvExcl[0] |= hit;
            if (range.excen1 == 1)
                uvExcl[1] |= hit;
        } else if (range.domain == 1 && (regs.sw_rawawb_xy_en0 || regs.sw_rawawb_xy_en1)) {
            hit = rawawb_in_rect(y, x, range.yv1, range.xu0, w, h) ? 1 : 0;
            if (range.excen0 == 1)
                xyExcl[0] |= hit;
            if (range.excen1 == 1)
                xyExcl[1] |= hit;
        }
        if (range.measen == 1 && hit && r < 4) {
            RawAwbLightStats &stats = model->results.regionStats[r];
            stats.wpNum += 1;
            stats.sumRGain += rawawb_gain_of(g8, r8);
            stats.sumBGain += rawawb_gain_of(g8, b8);
            measured = true;
        }
    }
    return measured;
}

void rawawb_detect_white_points(RawAwbStatModel *model, const uint16_t *bgr, const uint16_t *ryuv, int bw, int bh,
                                int ds)
{
    RawAwbRegs &regs = model->registers;
    RawAwbResults &res = model->results;
    const int lights = std::min<int>(regs.sw_rawawb_light_num, kV21Lights);
    const size_t count = size_t(bw) * size_t(bh);
    for (int l = 0; l < lights; ++l)
        for (int set = 0; set < 4; ++set)
            model->wpPlanes[16 * set + l] = zeroed<uint8_t>(count);
    // The measured-range plane exists whatever the light count.
    if (!model->wpPlanes[32])
        model->wpPlanes[32] = zeroed<uint8_t>(count);

    const int rowsPerBlock = std::max((regs.sw_rawawb_v_size / ds) / kRawAwbBlocks, 1);
    const int colsPerBlock = std::max((regs.sw_rawawb_h_size / ds) / kRawAwbBlocks, 1);
    const int histSet = std::min<uint32_t>(regs.sw_rawawb_wp_hist_xytype, 1);
    const int blockSet = std::min<uint32_t>(regs.sw_rawawb_blk_measure_xytype, 1);
    const bool lumaEnabled = regs.sw_rawawb_wp_luma_wei_en0 || regs.sw_rawawb_wp_luma_wei_en1;
    const bool yuvEnabled = regs.sw_rawawb_3dyuv_en0 || regs.sw_rawawb_3dyuv_en1;
    int slotOf[kRawAwbSlots];
    for (int l = 0; l < kRawAwbSlots; ++l) {
        slotOf[l] = -1;
        for (int h = 0; h < kRawAwbSlots && slotOf[l] < 0; ++h)
            if (regs.sw_rawawb_3dyuv_ls_idx[h] == l)
                slotOf[l] = h;
    }

    for (int r = 0; r < bh; ++r) {
        for (int c = 0; c < bw; ++c) {
            const size_t p = size_t(r) * size_t(bw) + size_t(c);
            int k = r / rowsPerBlock, lcol = c / colsPerBlock;
            if (regs.sw_rawawb_blk_rtdw_measure_en) {
                k = std::min(k, kRawAwbBlocks - 1);
                lcol = std::min(lcol, kRawAwbBlocks - 1);
            }
            const int r8 = std::min(255, (bgr[3 * p + 2] + 2) >> 2);
            const int g8 = std::min(255, (bgr[3 * p + 1] + 2) >> 2);
            const int b8 = std::min(255, (bgr[3 * p] + 2) >> 2);
            const int y8 = model->limitYuvBuf[3 * p], u8 = model->limitYuvBuf[3 * p + 1],
                      v8 = model->limitYuvBuf[3 * p + 2];
            const int u2 = 2 * u8, v2 = 2 * v8;
            const int x = model->xyBuf[2 * p], y = model->xyBuf[2 * p + 1];
            const uint16_t *rotated = ryuv + 3 * p;

            const int block = std::min(k, 14) * 15 + std::min(lcol, 14);
            int lumaW[2], weight[2];
            const uint8_t lumaEnable[2] = {regs.sw_rawawb_wp_luma_wei_en0, regs.sw_rawawb_wp_luma_wei_en1};
            const uint8_t blockEnable[2] = {regs.sw_rawawb_wp_blk_wei_en0, regs.sw_rawawb_wp_blk_wei_en1};
            for (int s = 0; s < 2; ++s) {
                lumaW[s] = lumaEnable[s] ? rawawb_weight_interp_pow2(regs.sw_rawawb_wp_luma_weicurve_y,
                                                                     regs.sw_rawawb_wp_luma_weicurve_w, 9, y8)
                                         : 63;
                const int blkW = blockEnable[s] ? regs.sw_rawawb_wp_blk_wei_w[block] : 63;
                weight[s] = lumaW[s] * blkW;
            }

            const bool valid = regs.sw_rawawb_r_min <= r8 && r8 <= regs.sw_rawawb_r_max &&
                               regs.sw_rawawb_g_min <= g8 && g8 <= regs.sw_rawawb_g_max &&
                               regs.sw_rawawb_b_min <= b8 && b8 <= regs.sw_rawawb_b_max &&
                               regs.sw_rawawb_y_min <= y8 && y8 <= regs.sw_rawawb_y_max;
            bool whiteOf[kRawAwbSlots][2] = {};
            bool whiteAny[2] = {false, false};
            if (valid) {
                const int bin = rawawb_luma_bin(regs.sw_rawawb_wp_luma_weicurve_y, lumaEnabled, y8);
                int uvExcl[2], xyExcl[2];
                if (rawawb_exclusion_test(model, r8, g8, b8, u2, v2, x, y, uvExcl, xyExcl))
                    model->wpPlanes[32][p] = 1;
                const int rGain = rawawb_gain_of(g8, r8), bGain = rawawb_gain_of(g8, b8);
                const bool windowFlag = res.multiWindowFlags && res.multiWindowFlags[p];
                for (int l = 0; l < lights; ++l) {
                    int uv[2], xy[2], yuv[2] = {1, 1};
                    rawawb_uv_test(regs, l, u2, v2, uv);
                    if (yuvEnabled && slotOf[l] >= 0) {
                        const int result =
                            rawawb_3dyuv_test(regs.yuvSlot[slotOf[l]], rotated, &model->yuvDetectPlanes[l][p]);
                        if (regs.sw_rawawb_3dyuv_en0)
                            yuv[0] = result;
                        if (regs.sw_rawawb_3dyuv_en1)
                            yuv[1] = result;
                    }
                    rawawb_xy_test(regs, l, x, y, xy);
                    const int excluded[2] = {uvExcl[0] || xyExcl[0], uvExcl[1] || xyExcl[1]};
                    for (int s = 0; s < 2; ++s) {
                        if (!(xy[s] && uv[s] && yuv[s]))
                            continue;
                        if (excluded[s]) {
                            model->wpPlanes[48 + l][p] = 1;
                            continue;
                        }
                        model->wpPlanes[16 * s + l][p] = 1;
                        RawAwbLightStats *targets[2] = {&res.lightStats[l][s],
                                                        windowFlag ? &res.windowStats[l][s] : nullptr};
                        for (RawAwbLightStats *stats : targets) {
                            if (!stats)
                                continue;
                            stats->wpNum += weight[s];
                            stats->sumRGain += int64_t(rGain) * weight[s];
                            stats->sumBGain += int64_t(bGain) * weight[s];
                            stats->lumaHist[bin] += 1;
                        }
                        whiteOf[l][s] = true;
                        whiteAny[s] = true;
                    }
                    if (xy[histSet] && uv[histSet])
                        res.wpNum2[l] += 1;
                }
                if (lumaEnabled && whiteAny[histSet])
                    res.WpNoHist[bin] += 1;
            }

            if (regs.sw_rawawb_blk_measure_enable && k < kRawAwbBlocks && lcol < kRawAwbBlocks) {
                bool counts = regs.sw_rawawb_blk_measure_mode == 0;
                if (regs.sw_rawawb_blk_measure_mode == 1 && valid) {
                    const uint32_t chosen = regs.sw_rawawb_blk_measure_illu_idx;
                    counts = chosen == kRawAwbNoLight ? whiteAny[blockSet]
                                                      : chosen < kRawAwbSlots && whiteOf[chosen][blockSet];
                }
                if (counts) {
                    const int g = regs.sw_rawawb_blk_with_luma_wei_en ? lumaW[blockSet] : 63;
                    RawAwbBlockStats &blockStats = res.blockStats[k][lcol];
                    blockStats.blk_sum_r += int64_t(r8) * g;
                    blockStats.blk_sum_g += int64_t(g8) * g;
                    blockStats.blk_sum_b += int64_t(b8) * g;
                    blockStats.blk_sum_num += g;
                }
            }
        }
    }

    for (uint32_t &bin : res.WpNoHist)
        if (bin > 32767)
            bin = (bin >> 3) | 32768u;
    for (int l = 0; l < lights; ++l)
        for (int s = 0; s < 2; ++s)
            for (RawAwbLightStats *stats : {&res.lightStats[l][s], &res.windowStats[l][s]}) {
                stats->wpNum >>= 2;
                stats->sumRGain >>= 10;
                stats->sumBGain >>= 10;
            }
    if (regs.sw_rawawb_blk_measure_enable)
        for (auto &row : res.blockStats)
            for (RawAwbBlockStats &b : row) {
                b.blk_sum_r = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_r + 32) >> 6)), 262143);
                b.blk_sum_g = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_g + 32) >> 6)), 262143);
                b.blk_sum_b = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_b + 32) >> 6)), 262143);
                b.blk_sum_num = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_num + 32) >> 6)), 1023);
            }
    release(res.multiWindowFlags);
}
