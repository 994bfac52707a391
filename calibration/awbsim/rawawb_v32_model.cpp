#include "calibration/awbsim/rawawb_v32_model.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awbsim/rawawb_model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kV32Lights = kAwbV32LightSources;

using rawawb_state::block_touches_window;
using rawawb_state::release;
using rawawb_state::release_run_buffers;
using rawawb_state::zeroed;

void refuse_run(RawAwbStatModelV32 *m)
{
    std::printf("STAT3A_AWB: statistics window does not fit the image!\n");
    release_run_buffers(m);
    m->previewImage.release();
    m->previewWidth = m->previewHeight = 0;
}

int light_count(const AwbCalibDataV32 &record)
{
    return std::min(std::max<int>(record.lightSourceNum, 0), kV32Lights);
}

const int kQuad[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}},
};

uint16_t ryuv_component(int value)
{
    const uint16_t stored = uint16_t(value);
    if (stored & 0x8000u)
        return 0;
    return std::min<uint16_t>(stored, 4095);
}

} // namespace

RawAwbStatModelV32 *rawawb_v32_model_init(RawAwbStatModelV32 *model)
{
    return rawawb_state::init_model(model);
}

void rawawb_v32_model_free(RawAwbStatModelV32 *model)
{
    rawawb_state::free_model(model);
}

int rawawb_v32_model_set_params(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, RawAwbRegsV32 *regs)
{
    const int lights = light_count(record);

    // 1, 2.
    regs->sw_rawawb_en = 1;
    regs->sw_rawawb_uv_en0 = regs->sw_rawawb_uv_en1 = record.uvDetectionEnable;
    regs->sw_rawawb_xy_en0 = regs->sw_rawawb_xy_en1 = record.xyDetectionEnable;
    regs->sw_rawawb_3dyuv_en0 = regs->sw_rawawb_3dyuv_en1 = record.yuvDetectionEnable;
    regs->sw_rawawb_wp_blk_wei_en0 = regs->sw_rawawb_wp_blk_wei_en1 = record.wpDiffBlkWeiEnable;
    regs->sw_rawawb_wp_luma_wei_en0 = regs->sw_rawawb_wp_luma_wei_en1 = record.wpDiffLumaWeightEnable;
    regs->sw_rawawb_blk_measure_enable = record.blkStatisticsEnable;
    for (int l = 0; l < lights; ++l)
        regs->sw_rawawb_3dyuv_ls_idx[l] = uint16_t(l);

    // 3, 4.
    if (record.downScaleMode < 0 || record.downScaleMode > 2)
        return -2;
    regs->sw_rawawb_wind_size = record.downScaleMode == 2 ? 1 : uint32_t(record.downScaleMode);
    if (record.blkMeasureMode < 0 || record.blkMeasureMode > 1)
        return -2;
    regs->sw_rawawb_blk_measure_mode = uint32_t(record.blkMeasureMode);
    regs->sw_rawawb_blk_with_luma_wei_en = record.blkMeasureMode != 0;
    if (record.mainWindowMode < 0 || record.mainWindowMode > 1)
        return -2;

    // 5. Main window when the record names the image size; multi-window 0 always.
    char name[32];
    rawawb_resolution_name(model->image.width, model->image.height, name);
    uint16_t window[4];
    for (int k = 0; k < 4; ++k)
        window[k] = rawawb_register_from<uint16_t>(record.mainWindow[k]);
    if (std::strncmp(record.resolutionName, name, kAwbNameSize) == 0) {
        regs->sw_rawawb_h_offs = window[0];
        regs->sw_rawawb_v_offs = window[1];
        regs->sw_rawawb_h_size = window[2];
        regs->sw_rawawb_v_size = window[3];
    } else {
        regs->sw_rawawb_h_offs = 0;
        regs->sw_rawawb_v_offs = 0;
        regs->sw_rawawb_h_size = uint16_t(model->image.width);
        regs->sw_rawawb_v_size = uint16_t(model->image.height);
    }
    regs->multiwindow[0] = RawAwbWindow{window[0], window[1], window[2], window[3]};

    // 6. Lights and limits on the 12-bit scale.
    regs->sw_rawawb_light_num = uint8_t(lights);
    const float *limits[8] = {record.maxR, record.minR, record.maxG, record.minG,
                              record.maxB, record.minB, record.maxY, record.minY};
    uint16_t *limitRegs[8] = {&regs->sw_rawawb_r_max, &regs->sw_rawawb_r_min, &regs->sw_rawawb_g_max,
                              &regs->sw_rawawb_g_min, &regs->sw_rawawb_b_max, &regs->sw_rawawb_b_min,
                              &regs->sw_rawawb_y_max, &regs->sw_rawawb_y_min};
    for (int k = 0; k < 8; ++k)
        *limitRegs[k] = rawawb_register_from<uint16_t>(16.0f * limits[k][0]);

    // 7. Per light: UV polygon (16 register units per unit), XY ranges, 3D-YUV slot.
    for (int l = 0; l < lights; ++l) {
        const AwbLightSourceV32 &light = record.lightSource[l];
        RawAwbUvRegion &region = regs->uvRegion[l];
        for (int k = 0; k < 4; ++k) {
            region.u[k] = rawawb_register_from<uint16_t>(double(light.u[k] * 16.0f) + 0.5);
            region.v[k] = rawawb_register_from<uint16_t>(double(light.v[k] * 16.0f) + 0.5);
        }
        region.u[4] = region.u[0];
        region.v[4] = region.v[0];
        region.edgeCount = 4;
        rawawb_pack_uv_slopes(&region);
        int32_t *target = &regs->xyRange[l].nor_x0;
        for (int k = 0; k < 4; ++k) {
            target[k] = int16_t(awb_calib::UtlFloatToFix_S0310(light.normal[k]));
            target[4 + k] = int16_t(awb_calib::UtlFloatToFix_S0310(light.big[k]));
        }
        rawawb_pack_yuv_slot(light.thcurve_u, light.thcure_th, light.lineVector, light.disP1P2, &regs->yuvSlot[l]);
    }

    // 8. XY weights and matrix, rotated YUV matrix.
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

    // 9. Extra ranges: measured (mode 3) or weighting.
    for (int r = 0; r < 7; ++r) {
        const AwbExtraWpRangeV32 &range = record.extraWpRange[r];
        RawAwbExtraRangeV32 &target = regs->excRange[r];
        target.domain = uint32_t(range.domain);
        const bool measured = range.mode == 3;
        target.measen = measured ? 1 : 0;
        target.excen0 = target.excen1 = measured ? 0 : 1;
        target.xu0 = range.region[0];
        target.xu1 = range.region[1];
        target.yv0 = range.region[2];
        target.yv1 = range.region[3];
        const uint32_t weight = rawawb_register_from<uint32_t>(double(63.0f * range.weight[0]) + 0.5);
        target.weight = weight > 63 ? 63 : weight;
    }

    // 10. Luma curve, block weights and the fixed values.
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
    regs->sw_rawawb_overexposure_check_en = 1;
    regs->sw_rawawb_in_overexposure_thr = 254;
    regs->sw_rawawb_rshift_to_12bit_en = 0;
    return 0;
}

void rawawb_v32_downscale_factors(const RawAwbRegsV32 &regs, int *dx, int *dy)
{
    if (regs.sw_rawawb_wind_size == 0)
        *dx = *dy = 4;
    else if (regs.sw_rawawb_wind_size == 2) {
        *dx = 16;
        *dy = 8;
    } else
        *dx = *dy = 8;
    if (regs.sw_rawawb_h_size > 2560 || regs.sw_rawawb_v_size > 2560)
        *dx = *dy = 8;
}

int rawawb_v32_model_run(RawAwbStatModelV32 *model, const cv::Mat &input, cv::Mat *output, int /*flag*/)
{
    const int width = model->image.width, height = model->image.height, bits = model->image.bitDepth;
    std::memset(&model->results, 0, sizeof model->results);

    static const uint32_t kPattern[4] = {3, 2, 1, 0};
    if (model->image.bayerOrder < 0 || model->image.bayerOrder > 3) {
        std::printf("Failed BayerPatern!!!\n");
        return 1;
    }
    model->registers.rawBayerPattern = kPattern[model->image.bayerOrder];

    const RawAwbRegsV32 &regs = model->registers;
    int dx, dy;
    rawawb_v32_downscale_factors(regs, &dx, &dy);
    const int usableWidth = std::min(width, input.cols), usableHeight = std::min(height, input.rows);
    const bool inside = input.type() == CV_16UC1 && int(regs.sw_rawawb_h_offs) + regs.sw_rawawb_h_size <= usableWidth &&
                        int(regs.sw_rawawb_v_offs) + regs.sw_rawawb_v_size <= usableHeight;
    if (!inside || regs.sw_rawawb_h_size / dx < kRawAwbBlocks || regs.sw_rawawb_v_size / dy < kRawAwbBlocks) {
        refuse_run(model);
        return kRawAwbWindowRefused;
    }

    cv::Mat samples = input;
    if (!samples.isContinuous() || samples.cols != width)
        samples = input(cv::Rect(0, 0, usableWidth, usableHeight)).clone();
    const int status = rawawb_v32_model_process(model, samples.ptr<uint16_t>(), samples.cols, usableHeight, bits);
    if (status != 0)
        std::printf("STAT3A_AWB:Fail to run STAT3A_AWB! %d\n", status);
    if (output)
        input.copyTo(*output);
    return status;
}

namespace {

// Buffers and conversions shared by the RAW and the dump entries, from the B, G, R 12-bit pixels
// on. Takes ownership of nothing.
void convert_and_detect(RawAwbStatModelV32 *model, const uint16_t *bgr, const uint8_t *overexposed, int bw, int bh,
                        int dx, int dy)
{
    const size_t count = size_t(bw) * size_t(bh);
    cv::Mat(bh, bw, CV_16UC3, const_cast<uint16_t *>(bgr)).convertTo(model->previewImage, CV_8UC3, 1.0 / 16.0);
    model->previewWidth = bw;
    model->previewHeight = bh;
    model->limitYuvBuf = zeroed<uint16_t>(count * 3);
    rawawb_v32_rgb2yuv_limit(bgr, int(count), model->limitYuvBuf);
    uint16_t *ryuv = zeroed<uint16_t>(count * 3);
    rawawb_v32_rgb2ryuv(model->registers, bgr, int(count), ryuv);
    model->xyBuf = zeroed<int32_t>(count * 2);
    rawawb_v32_rgb2xy(model->registers, bgr, int(count), model->xyBuf);
    rawawb_v32_detect_white_points(model, bgr, ryuv, overexposed, bw, bh, dx, dy);
    std::free(ryuv);
}

} // namespace

int rawawb_v32_model_process(RawAwbStatModelV32 *model, const uint16_t *raw, int width, int /*height*/, int bitDepth)
{
    const RawAwbRegsV32 &regs = model->registers;
    int dx, dy;
    rawawb_v32_downscale_factors(regs, &dx, &dy);
    const int bw = regs.sw_rawawb_h_size / dx, bh = regs.sw_rawawb_v_size / dy;
    const size_t count = size_t(bw) * size_t(bh);

    release_run_buffers(model);
    uint8_t *overexposed = zeroed<uint8_t>(count);
    uint16_t *bgr = zeroed<uint16_t>(count * 3);
    model->gOverR = zeroed<float>(count);
    model->gOverB = zeroed<float>(count);
    for (auto &plane : model->yuvDetectPlanes)
        plane = zeroed<yuvDetectResult_t>(count);
    if (regs.sw_rawawb_multiwindow_en)
        model->results.multiWindowFlags = zeroed<uint8_t>(count);
    rawawb_v32_downscale(model, raw, width, bitDepth, dx, dy, bgr, overexposed, model->results.multiWindowFlags);
    convert_and_detect(model, bgr, overexposed, bw, bh, dx, dy);
    std::free(bgr);
    std::free(overexposed);
    return 0;
}

int rawawb_v32_model_run_online(RawAwbStatModelV32 *model, const cv::Mat &dump)
{
    const RawAwbRegsV32 &regs = model->registers;
    int dx, dy;
    rawawb_v32_downscale_factors(regs, &dx, &dy);
    const int bw = std::min(regs.sw_rawawb_h_size / dx, dump.cols);
    const int bh = std::min(regs.sw_rawawb_v_size / dy, dump.rows);
    std::memset(&model->results, 0, sizeof model->results);
    if (dump.type() != CV_16UC3 || bw < kRawAwbBlocks || bh < kRawAwbBlocks) {
        refuse_run(model);
        return kRawAwbWindowRefused;
    }

    release_run_buffers(model);
    const size_t count = size_t(bw) * size_t(bh);
    cv::Mat pixels = dump(cv::Rect(0, 0, bw, bh)).clone();
    const uint16_t *bgr = pixels.ptr<uint16_t>();
    model->gOverR = zeroed<float>(count);
    model->gOverB = zeroed<float>(count);
    for (size_t i = 0; i < count; ++i) {
        model->gOverR[i] = float(bgr[3 * i + 1]) / float(bgr[3 * i + 2]);
        model->gOverB[i] = float(bgr[3 * i + 1]) / float(bgr[3 * i]);
    }
    for (auto &plane : model->yuvDetectPlanes)
        plane = zeroed<yuvDetectResult_t>(count);
    // No pixel of a dump is over-exposed or in a multi-window.
    uint8_t *overexposed = zeroed<uint8_t>(count);
    model->results.multiWindowFlags = zeroed<uint8_t>(count);
    convert_and_detect(model, bgr, overexposed, bw, bh, dx, dy);
    std::free(overexposed);
    return 0;
}

void rawawb_v32_downscale(RawAwbStatModelV32 *model, const uint16_t *raw, int width, int bitDepth, int dx, int dy,
                          uint16_t *bgr, uint8_t *overexposed, uint8_t *multiWindowFlags)
{
    const RawAwbRegsV32 &regs = model->registers;
    const int widen = std::max(20 - bitDepth, 0);
    const int (*quad)[2] = kQuad[regs.rawBayerPattern & 3u];
    const uint32_t n = uint32_t(dx * dy / 4);
    const int bw = regs.sw_rawawb_h_size / dx, bh = regs.sw_rawawb_v_size / dy;
    const uint32_t threshold = regs.sw_rawawb_in_overexposure_thr;
    for (int by = 0; by < bh; ++by) {
        const int top = regs.sw_rawawb_v_offs + by * dy;
        for (int bx = 0; bx < bw; ++bx) {
            const int left = regs.sw_rawawb_h_offs + bx * dx;
            uint32_t sumR = 0, sumG = 0, sumB = 0, top8 = 0;
            for (int qy = 0; qy < dy; qy += 2) {
                const uint16_t *row0 = raw + size_t(top + qy) * size_t(width) + left;
                const uint16_t *rows[2] = {row0, row0 + width};
                for (int qx = 0; qx < dx; qx += 2) {
                    const uint32_t r = uint32_t(rows[quad[0][1]][qx + quad[0][0]]) << widen;
                    const uint32_t g1 = uint32_t(rows[quad[1][1]][qx + quad[1][0]]) << widen;
                    const uint32_t g2 = uint32_t(rows[quad[2][1]][qx + quad[2][0]]) << widen;
                    const uint32_t b = uint32_t(rows[quad[3][1]][qx + quad[3][0]]) << widen;
                    sumR += r;
                    sumG += g1 + g2;
                    sumB += b;
                    top8 = std::max({top8, r >> 12, g1 >> 12, g2 >> 12, b >> 12});
                }
            }
            const size_t i = size_t(by) * size_t(bw) + size_t(bx);
            overexposed[i] = regs.sw_rawawb_overexposure_check_en && top8 >= threshold ? 1 : 0;
            if (multiWindowFlags && regs.sw_rawawb_multiwindow_en) {
                uint8_t flag = 0;
                for (const RawAwbWindow &w : regs.multiwindow)
                    flag |= block_touches_window(w, left, top, dx, dy) ? 1 : 0;
                multiWindowFlags[i] = flag;
            }
            const uint64_t meanR = sumR / n, meanG = sumG / n, meanB = sumB / n;
            const uint64_t r20 = std::min<uint64_t>(1048575, (meanR * regs.sw_rawawb_pre_wbgain_inv_r + 128) >> 8);
            const uint64_t g20 =
                std::min<uint64_t>(1048575, ((meanG / 2) * regs.sw_rawawb_pre_wbgain_inv_g + 128) >> 8);
            const uint64_t b20 = std::min<uint64_t>(1048575, (meanB * regs.sw_rawawb_pre_wbgain_inv_b + 128) >> 8);
            const uint16_t r12 = uint16_t((r20 >> 8) & 4095u), g12 = uint16_t((g20 >> 8) & 4095u),
                           b12 = uint16_t((b20 >> 8) & 4095u);
            bgr[3 * i] = b12;
            bgr[3 * i + 1] = g12;
            bgr[3 * i + 2] = r12;
            model->gOverR[i] = float(g12) / float(r12);
            model->gOverB[i] = float(g12) / float(b12);
        }
    }
}

void rawawb_v32_rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv)
{
    for (int i = 0; i < count; ++i)
        rawawb_limit_yuv_v32(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], yuv + 3 * i);
}

void rawawb_v32_rgb2ryuv(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, uint16_t *ryuv)
{
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int u = ((r * regs.sw_rawawb_rgb2ryuvmat0_u + g * regs.sw_rawawb_rgb2ryuvmat1_u +
                        b * regs.sw_rawawb_rgb2ryuvmat2_u + 64) >>
                       7) +
                      regs.sw_rawawb_rgb2ryuvofs_u;
        const int v = ((r * regs.sw_rawawb_rgb2ryuvmat0_v + g * regs.sw_rawawb_rgb2ryuvmat1_v +
                        b * regs.sw_rawawb_rgb2ryuvmat2_v + 64) >>
                       7) +
                      regs.sw_rawawb_rgb2ryuvofs_v;
        const int y = ((r * regs.sw_rawawb_rgb2ryuvmat0_y + g * regs.sw_rawawb_rgb2ryuvmat1_y +
                        b * regs.sw_rawawb_rgb2ryuvmat2_y + 64) >>
                       7) +
                      regs.sw_rawawb_rgb2ryuvofs_y;
        ryuv[3 * i] = ryuv_component(u);
        ryuv[3 * i + 1] = ryuv_component(v);
        ryuv[3 * i + 2] = ryuv_component(y);
    }
}

void rawawb_v32_rgb2xy(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, int32_t *xy)
{
    for (int i = 0; i < count; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        int luma =
            ((r * regs.sw_rawawb_wt0 >> 10) + (g * regs.sw_rawawb_wt1 >> 10) + (b * regs.sw_rawawb_wt2 >> 10) + 2) >> 2;
        if (luma == 0)
            luma = 1;
        if (luma > 4095)
            luma = 4095;
        const int logY = rawawb_v32_log2_fixed(uint16_t(luma));
        const int64_t dR = int(rawawb_v32_log2_fixed(uint16_t(r))) - logY;
        const int64_t dB = int(rawawb_v32_log2_fixed(uint16_t(b))) - logY;
        const int64_t x =
            ((dR * regs.sw_rawawb_mat0_x >> 12) + (dB * regs.sw_rawawb_mat1_x >> 12) + regs.sw_rawawb_mat2_x + 2) >> 2;
        const int64_t y =
            ((dR * regs.sw_rawawb_mat0_y >> 12) + (dB * regs.sw_rawawb_mat1_y >> 12) + regs.sw_rawawb_mat2_y + 2) >> 2;
        xy[2 * i] = int32_t(std::min<int64_t>(std::max<int64_t>(x, -16384), 16383));
        xy[2 * i + 1] = int32_t(std::min<int64_t>(std::max<int64_t>(y, -16384), 16383));
    }
}

void rawawb_v32_uv_test(const RawAwbRegsV32 &regs, int light, int u, int v, int uv[2])
{
    rawawb_uv_test_of(regs, light, u, v, uv);
}

void rawawb_v32_xy_test(const RawAwbRegsV32 &regs, int light, int x, int y, int xy[2])
{
    rawawb_xy_test_of(regs, light, x, y, xy);
}

bool rawawb_v32_exclusion_test(RawAwbStatModelV32 *model, int r12, int g12, int b12, int u12, int v12, int x, int y,
                               int excW[2])
{
    const RawAwbRegsV32 &regs = model->registers;
    excW[0] = excW[1] = 63;
    bool measured = false;
    for (int r = 0; r < 7; ++r) {
        const RawAwbExtraRangeV32 &range = regs.excRange[r];
        if (range.excen0 != 1 && range.excen1 != 1 && range.measen != 1)
            continue;
        bool hit = false;
        const int64_t w = int64_t(range.yv0) - range.yv1 + 1, h = int64_t(range.xu1) - range.xu0 + 1;
        if (range.domain == 0 && (regs.sw_rawawb_uv_en0 || regs.sw_rawawb_uv_en1))
            hit = rawawb_in_rect(v12, u12, range.yv1, range.xu0, w, h);
        else if (range.domain == 1 && (regs.sw_rawawb_xy_en0 || regs.sw_rawawb_xy_en1))
            hit = rawawb_in_rect(y, x, range.yv1, range.xu0, w, h);
        if (!hit)
            continue;
        if (range.excen0 == 1)
            excW[0] = int(range.weight);
        if (range.excen1 == 1)
            excW[1] = int(range.weight);
        if (range.measen == 1 && r < 4) {
            RawAwbLightStats &stats = model->results.regionStats[r];
            stats.wpNum += 1;
            stats.sumRGain += rawawb_gain_of(g12, r12);
            stats.sumBGain += rawawb_gain_of(g12, b12);
            measured = true;
        }
    }
    return measured;
}

void rawawb_v32_detect_white_points(RawAwbStatModelV32 *model, const uint16_t *bgr, const uint16_t *ryuv,
                                    const uint8_t *overexposed, int bw, int bh, int dx, int dy)
{
    RawAwbRegsV32 &regs = model->registers;
    RawAwbResultsV32 &res = model->results;
    const int lights = std::min<int>(regs.sw_rawawb_light_num, kV32Lights);
    const size_t count = size_t(bw) * size_t(bh);
    for (int l = 0; l < lights; ++l)
        for (int set = 0; set < 4; ++set)
            model->wpPlanes[16 * set + l] = zeroed<uint8_t>(count);
    if (!model->wpPlanes[32])
        model->wpPlanes[32] = zeroed<uint8_t>(count);

    const int rowsPerBlock = std::max((regs.sw_rawawb_v_size / dy) / kRawAwbBlocks, 1);
    const int colsPerBlock = std::max((regs.sw_rawawb_h_size / dx) / kRawAwbBlocks, 1);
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
    const uint8_t lumaEnable[2] = {regs.sw_rawawb_wp_luma_wei_en0, regs.sw_rawawb_wp_luma_wei_en1};
    const uint8_t blockEnable[2] = {regs.sw_rawawb_wp_blk_wei_en0, regs.sw_rawawb_wp_blk_wei_en1};
    const uint8_t *windowFlags = res.multiWindowFlags;

    for (int r = 0; r < bh; ++r) {
        for (int c = 0; c < bw; ++c) {
            const size_t p = size_t(r) * size_t(bw) + size_t(c);
            int k = r / rowsPerBlock, lcol = c / colsPerBlock;
            if (regs.sw_rawawb_blk_rtdw_measure_en) {
                k = std::min(k, kRawAwbBlocks - 1);
                lcol = std::min(lcol, kRawAwbBlocks - 1);
            }
            const int r12 = bgr[3 * p + 2], g12 = bgr[3 * p + 1], b12 = bgr[3 * p];
            const int y12 = model->limitYuvBuf[3 * p], u12 = model->limitYuvBuf[3 * p + 1],
                      v12 = model->limitYuvBuf[3 * p + 2];
            const int y8 = y12 >> 4;
            const int x = model->xyBuf[2 * p], y = model->xyBuf[2 * p + 1];
            int excW[2] = {63, 63};

            const int block = std::min(k, 14) * 15 + std::min(lcol, 14);
            int lumaW[2];
            uint32_t weight[2];
            for (int s = 0; s < 2; ++s) {
                lumaW[s] = lumaEnable[s] ? rawawb_weight_interp_pow2(regs.sw_rawawb_wp_luma_weicurve_y,
                                                                     regs.sw_rawawb_wp_luma_weicurve_w, 9, y8)
                                         : 63;
                const uint32_t blkW = blockEnable[s] ? regs.sw_rawawb_wp_blk_wei_w[block] : 63;
                weight[s] = uint32_t(lumaW[s]) * blkW;
            }

            const bool valid = !overexposed[p] && !(windowFlags && windowFlags[p]) && regs.sw_rawawb_r_min <= r12 &&
                               r12 <= regs.sw_rawawb_r_max && regs.sw_rawawb_g_min <= g12 &&
                               g12 <= regs.sw_rawawb_g_max && regs.sw_rawawb_b_min <= b12 &&
                               b12 <= regs.sw_rawawb_b_max && regs.sw_rawawb_y_min <= y12 &&
                               y12 <= regs.sw_rawawb_y_max;
            bool whiteOf[kRawAwbSlots][2] = {};
            bool whiteAny[2] = {false, false};
            if (valid) {
                const int bin = rawawb_luma_bin(regs.sw_rawawb_wp_luma_weicurve_y, lumaEnabled, y8);
                if (rawawb_v32_exclusion_test(model, r12, g12, b12, u12, v12, x, y, excW))
                    model->wpPlanes[32][p] = 1;
                const uint32_t bGain = uint32_t(rawawb_gain_of(g12, b12)), rGain = uint32_t(rawawb_gain_of(g12, r12));
                for (int l = 0; l < lights; ++l) {
                    int uv[2], xy[2], yuv[2] = {1, 1};
                    rawawb_uv_test_of(regs, l, u12, v12, uv);
                    if (yuvEnabled && slotOf[l] >= 0) {
                        const int result =
                            rawawb_3dyuv_test(regs.yuvSlot[slotOf[l]], ryuv + 3 * p, &model->yuvDetectPlanes[l][p]);
                        if (regs.sw_rawawb_3dyuv_en0)
                            yuv[0] = result;
                        if (regs.sw_rawawb_3dyuv_en1)
                            yuv[1] = result;
                    }
                    rawawb_xy_test_of(regs, l, x, y, xy);
                    for (int s = 0; s < 2; ++s) {
                        if (!(xy[s] && uv[s] && yuv[s]))
                            continue;
                        if (excW[s] == 63)
                            model->wpPlanes[16 * s + l][p] = 1;
                        else
                            model->wpPlanes[48 + l][p] = 1;
                        // Each product is 32 bits wide.
                        const uint32_t weighted = weight[s] * uint32_t(excW[s]);
                        RawAwbLightStats &stats = res.lightStats[l][s];
                        stats.wpNum += weighted;
                        stats.sumRGain += uint32_t(rGain * weighted);
                        stats.sumBGain += uint32_t(bGain * weighted);
                        stats.lumaHist[bin] += 1;
                        whiteOf[l][s] = true;
                        whiteAny[s] = true;
                    }
                    if (xy[histSet] && uv[histSet])
                        res.wpNum2[l] += 1;
                }
                if (lumaEnabled && whiteAny[histSet])
                    res.WpNoHist[bin] += uint32_t(excW[histSet]);
            }

            if (regs.sw_rawawb_blk_measure_enable && k < kRawAwbBlocks && lcol < kRawAwbBlocks) {
                bool counts = false;
                if (regs.sw_rawawb_blk_measure_mode == 0) {
                    counts = true;
                    excW[blockSet] = 63;
                } else if (regs.sw_rawawb_blk_measure_mode == 1 && valid) {
                    const uint32_t chosen = regs.sw_rawawb_blk_measure_illu_idx;
                    counts = chosen == kRawAwbNoLight ? whiteAny[blockSet]
                                                      : chosen < kRawAwbSlots && whiteOf[chosen][blockSet];
                }
                if (counts) {
                    const int64_t g =
                        int64_t(regs.sw_rawawb_blk_with_luma_wei_en ? lumaW[blockSet] : 63) * excW[blockSet];
                    RawAwbBlockStats &blockStats = res.blockStats[k][lcol];
                    blockStats.blk_sum_r += r12 * g;
                    blockStats.blk_sum_g += g12 * g;
                    blockStats.blk_sum_b += b12 * g;
                    blockStats.blk_sum_num += g;
                }
            }
        }
    }

    for (uint32_t &bin : res.WpNoHist)
        bin = bin >= 2097152u ? (bin >> 9) | 32768u : bin >> 6;
    for (int l = 0; l < lights; ++l)
        for (int s = 0; s < 2; ++s) {
            RawAwbLightStats &stats = res.lightStats[l][s];
            stats.wpNum >>= 8;
            stats.sumRGain >>= 16;
            stats.sumBGain >>= 16;
        }
    if (regs.sw_rawawb_blk_measure_enable)
        for (auto &row : res.blockStats)
            for (RawAwbBlockStats &b : row) {
                b.blk_sum_r = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_r + 32768) >> 16)), 262143);
                b.blk_sum_g = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_g + 32768) >> 16)), 262143);
                b.blk_sum_b = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_b + 32768) >> 16)), 262143);
                b.blk_sum_num = std::min<int64_t>(uint32_t(uint64_t((b.blk_sum_num + 2048) >> 12)), 1023);
            }
    release(res.multiWindowFlags);
}
