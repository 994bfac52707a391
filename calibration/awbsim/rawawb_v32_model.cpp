/*
 * Simulates the white balance statistics on 12-bit pixels. Calibration values become register
 * values first; both entries then read those registers, never the calibration record. A RAW is
 * shrunk to one B, G, R triple per block of samples, while a dump already holds such triples and
 * skips that stage. From there the two paths share one chain: limit YUV, rotated YUV and XY are
 * computed for the whole image, then one pass over the pixels tests them against the lights and
 * fills the results. The stages hand data on through buffers on the model, so their order is
 * fixed.
 */
#include "calibration/awbsim/rawawb_v32_model.h"

#include "calibration/awbsim/rawawb_model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kV32Lights = kAwbV32LightSources;

using rawawb_state::DetectLayout;
using rawawb_state::kQuad;
using rawawb_state::refuse_run;
using rawawb_state::release;
using rawawb_state::release_run_buffers;
using rawawb_state::zeroed;

// Clamps the record's light count to 0..kV32Lights, so a negative count means no lights and a
// large one cannot index past the per-light registers.
int light_count(const AwbCalibDataV32 &record)
{
    return std::min(std::max<int>(record.lightSourceNum, 0), kV32Lights);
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

// Fills the registers in numbered steps and stops at the first mode out of range. Steps already
// done stay written: a bad blkMeasureMode returns -2 with the enables and the window size set, so
// a caller must not run on the registers after a non-zero result. The image size in the model has
// to be set before the call, because step 5 compares it with the record.
int rawawb_v32_model_set_params(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, RawAwbRegsV32 *regs)
{
    const int lights = light_count(record);

    // 1, 2.
    rawawb_state::set_enables(regs, record);
    // Each light uses the 3D-YUV slot of its own number, which is why step 7 packs light l into
    // yuvSlot[l].
    for (int l = 0; l < lights; ++l)
        regs->sw_rawawb_3dyuv_ls_idx[l] = uint16_t(l);

    // 3, 4.
    if (record.downScaleMode < 0 || record.downScaleMode > 2)
        return -2;
    // Modes 1 and 2 both store 1, which rawawb_v32_downscale_factors reads as 8 x 8. Mode 0 stores
    // 0, meaning 4 x 4 unless the window is too large.
    regs->sw_rawawb_wind_size = record.downScaleMode == 2 ? 1 : uint32_t(record.downScaleMode);
    if (record.blkMeasureMode < 0 || record.blkMeasureMode > 1)
        return -2;
    regs->sw_rawawb_blk_measure_mode = uint32_t(record.blkMeasureMode);
    // Only mode 1 lets the luma weight scale the block sums; in mode 0 the detection puts a
    // constant 63 in its place.
    regs->sw_rawawb_blk_with_luma_wei_en = record.blkMeasureMode != 0;
    if (record.mainWindowMode < 0 || record.mainWindowMode > 1)
        return -2;

    // 5. Main window when the record names the image size; multi-window 0 always.
    char name[32];
    rawawb_resolution_name(model->image.width, model->image.height, name);
    uint16_t window[4];
    for (int k = 0; k < 4; ++k)
        window[k] = rawawb_register_from<uint16_t>(record.mainWindow[k]);
    // The match is by name: the record's window counts as meant for this image only if its
    // resolution name equals the one built from the image size.
    rawawb_state::set_main_window(regs, std::strncmp(record.resolutionName, name, kAwbNameSize) == 0, window,
                                  model->image.width, model->image.height);
    // Takes the record's window whether or not the resolution names matched above.
    regs->multiwindow[0] = RawAwbWindow{window[0], window[1], window[2], window[3]};

    // 6. Lights and limits on the 12-bit scale.
    regs->sw_rawawb_light_num = uint8_t(lights);
    // This list and limitRegs are paired by index, so an entry added or moved in one must be added
    // or moved in the other. Only element 0 of each limit is used, and the factor 16 takes it from
    // 8 to 12 bits: 230 becomes 3680.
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
            // The scaled coordinate gets a half added before the conversion to a register: 128.5
            // gives 2056 + 0.5.
            region.u[k] = rawawb_register_from<uint16_t>(double(light.u[k] * 16.0f) + 0.5);
            region.v[k] = rawawb_register_from<uint16_t>(double(light.v[k] * 16.0f) + 0.5);
        }
        // Repeats the first corner as a fifth, so that edge k runs from corner k to k + 1 for the
        // last edge too. It has to be in place before the slopes are packed from the region.
        region.u[4] = region.u[0];
        region.v[4] = region.v[0];
        region.edgeCount = 4;
        rawawb_pack_uv_slopes(&region);
        // Treats the eight range fields from nor_x0 on as one run of int32_t: the normal range
        // fills the first four, the big range the next four. Adding or reordering fields there
        // would send values to the wrong limits. The int16_t cast keeps the sign when the
        // fixed-point value is widened.
        int32_t *target = &regs->xyRange[l].nor_x0;
        for (int k = 0; k < 4; ++k) {
            target[k] = int16_t(awb_calib::UtlFloatToFix_S0310(light.normal[k]));
            target[4 + k] = int16_t(awb_calib::UtlFloatToFix_S0310(light.big[k]));
        }
        rawawb_pack_yuv_slot(light.thcurve_u, light.thcure_th, light.lineVector, light.disP1P2, &regs->yuvSlot[l]);
    }

    // 8. XY weights and matrix, rotated YUV matrix.
    rawawb_state::set_matrices(regs, record);

    // 9. Extra ranges: measured (mode 3) or weighting.
    for (int r = 0; r < 7; ++r) {
        const AwbExtraWpRangeV32 &range = record.extraWpRange[r];
        RawAwbExtraRangeV32 &target = regs->excRange[r];
        target.domain = uint32_t(range.domain);
        // A range either measures or weights, not both: mode 3 sets measen alone, any other mode
        // enables the weight for both sets.
        const bool measured = range.mode == 3;
        target.measen = measured ? 1 : 0;
        target.excen0 = target.excen1 = measured ? 0 : 1;
        target.xu0 = range.region[0];
        target.xu1 = range.region[1];
        target.yv0 = range.region[2];
        target.yv1 = range.region[3];
        // Maps a weight of 0..1 to 0..63 with a half added: 0.5 gives 31.5 + 0.5 = 32. Values
        // above 63 are held there, since 63 is the full weight that also stands for "no range
        // matched" in the detection.
        const uint32_t weight = rawawb_register_from<uint32_t>(double(63.0f * range.weight[0]) + 0.5);
        target.weight = weight > 63 ? 63 : weight;
    }

    // 10. Luma curve, block weights and the fixed values.
    rawawb_state::set_weights_and_fixed_values(regs, record);
    regs->sw_rawawb_overexposure_check_en = 1;
    // Compared with the top 8 of 20 bits. A 12-bit sample is shifted up by 8 first, so samples
    // from 4064 on (4064 / 16 = 254) mark their pixel as over-exposed.
    regs->sw_rawawb_in_overexposure_thr = 254;
    regs->sw_rawawb_rshift_to_12bit_en = 0;
    return 0;
}

// The stages get their image size by dividing the register window by these factors, so the RAW and
// the dump entry must both take them from here.
void rawawb_v32_downscale_factors(const RawAwbRegsV32 &regs, int *dx, int *dy)
{
    if (regs.sw_rawawb_wind_size == 0)
        *dx = *dy = 4;
    else if (regs.sw_rawawb_wind_size == 2) {
        *dx = 16;
        *dy = 8;
    } else
        *dx = *dy = 8;
    // Comes last because it overrides the window size setting. A 2688 x 1520 window with setting 0
    // gives 336 x 190 pixels instead of 672 x 380.
    if (regs.sw_rawawb_h_size > 2560 || regs.sw_rawawb_v_size > 2560)
        *dx = *dy = 8;
}

int rawawb_v32_model_run(RawAwbStatModelV32 *model, const cv::Mat &input, cv::Mat *output, int /*flag*/)
{
    int dx, dy;
    rawawb_v32_downscale_factors(model->registers, &dx, &dy);
    cv::Mat samples;
    // A refusal returns before the chain starts, so neither the failure line nor the output copy
    // happens in that case.
    const int refused = rawawb_state::start_raw_run(model, input, dx, dy, samples);
    if (refused != 0)
        return refused;
    // The column count doubles as the row stride: the downscale finds a row at raw + row * width.
    const int status = rawawb_v32_model_process(model, samples.ptr<uint16_t>(), samples.cols,
                                                std::min(model->image.height, input.rows), model->image.bitDepth);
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
    // The const_cast only lets a cv::Mat header wrap the buffer, which is read and not written.
    // Dividing by 16 brings 12 bits to 8, and the conversion saturates, so 4095 (255.9) ends as
    // 255.
    cv::Mat(bh, bw, CV_16UC3, const_cast<uint16_t *>(bgr)).convertTo(model->previewImage, CV_8UC3, 1.0 / 16.0);
    model->previewWidth = bw;
    model->previewHeight = bh;
    // This buffer and xyBuf stay on the model, where the detection reads them, so both must be
    // filled before it runs. The rotated YUV is passed as an argument instead and freed at the end
    // of this function.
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
    // Integer division drops an incomplete block at the right or bottom edge. The downscale
    // computes the same two sizes, and the buffers allocated here must match them.
    const int bw = regs.sw_rawawb_h_size / dx, bh = regs.sw_rawawb_v_size / dy;
    const size_t count = size_t(bw) * size_t(bh);

    rawawb_state::allocate_raw_run_buffers(model, count);
    uint8_t *overexposed = zeroed<uint8_t>(count);
    uint16_t *bgr = zeroed<uint16_t>(count * 3);
    rawawb_v32_downscale(model, raw, width, bitDepth, dx, dy, bgr, overexposed, model->results.multiWindowFlags);
    convert_and_detect(model, bgr, overexposed, bw, bh, dx, dy);
    std::free(bgr);
    std::free(overexposed);
    return 0;
}

// The dump is taken as already downscaled, so the factors serve only to find how many pixels the
// register window covers and how they map to blocks. The smaller of that size and the dump is
// used.
int rawawb_v32_model_run_online(RawAwbStatModelV32 *model, const cv::Mat &dump)
{
    const RawAwbRegsV32 &regs = model->registers;
    int dx, dy;
    rawawb_v32_downscale_factors(regs, &dx, &dy);
    const int bw = std::min(regs.sw_rawawb_h_size / dx, dump.cols);
    const int bh = std::min(regs.sw_rawawb_v_size / dy, dump.rows);
    std::memset(&model->results, 0, sizeof model->results);
    // Below kRawAwbBlocks pixels in a direction, some blocks of the grid would get no pixel. The
    // results are cleared before this check, so a refused dump leaves no old statistics behind.
    if (dump.type() != CV_16UC3 || bw < kRawAwbBlocks || bh < kRawAwbBlocks) {
        refuse_run(model);
        return kRawAwbWindowRefused;
    }

    release_run_buffers(model);
    const size_t count = size_t(bw) * size_t(bh);
    // The clone packs the cropped rows without gaps, which lets the later stages index the pixels
    // as one array of bw * bh triples. It must live until convert_and_detect returns, since bgr
    // points into it.
    cv::Mat pixels = dump(cv::Rect(0, 0, bw, bh)).clone();
    const uint16_t *bgr = pixels.ptr<uint16_t>();
    model->gOverR = zeroed<float>(count);
    model->gOverB = zeroed<float>(count);
    for (size_t i = 0; i < count; ++i) {
        // The triple is B, G, R, so index 2 is red and index 0 blue. The division is in float: a
        // zero sample yields infinity or NaN and does not trap.
        model->gOverR[i] = float(bgr[3 * i + 1]) / float(bgr[3 * i + 2]);
        model->gOverB[i] = float(bgr[3 * i + 1]) / float(bgr[3 * i]);
    }
    for (auto &plane : model->yuvDetectPlanes)
        plane = zeroed<yuvDetectResult_t>(count);
    // No pixel of a dump is over-exposed or in a multi-window.
    uint8_t *overexposed = zeroed<uint8_t>(count);
    // Allocated for each run, because the detection releases it when it ends.
    model->results.multiWindowFlags = zeroed<uint8_t>(count);
    convert_and_detect(model, bgr, overexposed, bw, bh, dx, dy);
    std::free(overexposed);
    return 0;
}

void rawawb_v32_downscale(RawAwbStatModelV32 *model, const uint16_t *raw, int width, int bitDepth, int dx, int dy,
                          uint16_t *bgr, uint8_t *overexposed, uint8_t *multiWindowFlags)
{
    const RawAwbRegsV32 &regs = model->registers;
    // Brings samples to 20 bits: 10-bit input shifts by 10, 12-bit by 8, and depths above 20 are
    // left as they are.
    const int widen = std::max(20 - bitDepth, 0);
    const int (*quad)[2] = kQuad[regs.rawBayerPattern & 3u];
    // Number of 2 x 2 Bayer cells in a block: 4 for 4 x 4, 16 for 8 x 8 and 32 for 16 x 8. Even
    // the green sum of 64 samples of 20 bits stays within 26 bits, so uint32_t suffices.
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
                    // The quad table gives column and row of R, the two greens and B within a
                    // cell. Both factors are even, so each block starts at the same place in the
                    // pattern.
                    const uint32_t r = uint32_t(rows[quad[0][1]][qx + quad[0][0]]) << widen;
                    const uint32_t g1 = uint32_t(rows[quad[1][1]][qx + quad[1][0]]) << widen;
                    const uint32_t g2 = uint32_t(rows[quad[2][1]][qx + quad[2][0]]) << widen;
                    const uint32_t b = uint32_t(rows[quad[3][1]][qx + quad[3][0]]) << widen;
                    sumR += r;
                    sumG += g1 + g2;
                    sumB += b;
                    // Keeps the brightest single sample, not the mean, so one clipped sample is
                    // enough to flag the whole pixel.
                    top8 = std::max({top8, r >> 12, g1 >> 12, g2 >> 12, b >> 12});
                }
            }
            const size_t i = size_t(by) * size_t(bw) + size_t(bx);
            overexposed[i] = regs.sw_rawawb_overexposure_check_en && top8 >= threshold ? 1 : 0;
            if (multiWindowFlags && regs.sw_rawawb_multiwindow_en)
                multiWindowFlags[i] = rawawb_state::multi_window_flag(regs, left, top, dx, dy);
            // Green has two samples per cell but is divided by the cell count, so meanG is twice
            // the mean and is halved below. The gains have 8 fraction bits, with 128 added for
            // rounding: a flat 12-bit level of 1000 is 256000 here, stays 256000 at gain 256, and
            // the last shift by 8 returns 1000. The cap at 1048575 keeps a large gain from
            // wrapping in the 12-bit mask.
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
    rawawb_state::rgb2yuv_limit(bgr, count, yuv, rawawb_limit_yuv_v32);
}

void rawawb_v32_rgb2ryuv(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, uint16_t *ryuv)
{
    rawawb_state::rgb2ryuv(regs, bgr, count, ryuv, 7);
}

// The lower bound of 1 matters because a logarithm of 0 has no value; 4095 is the top of the
// 12-bit scale.
void rawawb_v32_rgb2xy(const RawAwbRegsV32 &regs, const uint16_t *bgr, int count, int32_t *xy)
{
    // V32 takes a luminance of 0 as 1.
    rawawb_state::rgb2xy(
        regs, bgr, count, xy, [](int luma) { return luma == 0 ? 1 : std::min(luma, 4095); }, rawawb_v32_log2_fixed);
}

void rawawb_v32_uv_test(const RawAwbRegsV32 &regs, int light, int u, int v, int uv[2])
{
    rawawb_uv_test_of(regs, light, u, v, uv);
}

void rawawb_v32_xy_test(const RawAwbRegsV32 &regs, int light, int x, int y, int xy[2])
{
    rawawb_xy_test_of(regs, light, x, y, xy);
}

// Goes through the seven ranges in order without stopping at a hit, so where ranges overlap the
// last matching one sets the weight. It also changes the model: a measured hit adds to the region
// statistics, so it must be called just once per pixel.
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
        // yv1 and xu0 are the low ends, yv0 and xu1 the high ones. Both ends count, so 10 to 20 is
        // 11 wide, and the 64-bit type keeps the difference from wrapping.
        const int64_t w = int64_t(range.yv0) - range.yv1 + 1, h = int64_t(range.xu1) - range.xu0 + 1;
        // A range applies only while its domain's test is enabled for at least one set; a domain
        // other than 0 or 1 never matches.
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
        // Only the first four ranges have region statistics, so a measuring range beyond them has
        // no effect.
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

// Makes one pass over the pixels, adding raw weighted sums, and scales them down after the loop so
// that small contributions are not lost to rounding pixel by pixel. Both the limit YUV and XY
// buffers of the model must be filled for the same bw x bh.
void rawawb_v32_detect_white_points(RawAwbStatModelV32 *model, const uint16_t *bgr, const uint16_t *ryuv,
                                    const uint8_t *overexposed, int bw, int bh, int dx, int dy)
{
    RawAwbRegsV32 &regs = model->registers;
    RawAwbResultsV32 &res = model->results;
    const DetectLayout d = rawawb_state::detect_layout(model, bw, bh, dx, dy, kV32Lights);
    const int lights = d.lights;
    const uint8_t *windowFlags = res.multiWindowFlags;

    for (int r = 0; r < bh; ++r) {
        for (int c = 0; c < bw; ++c) {
            const size_t p = size_t(r) * size_t(bw) + size_t(c);
            int k, lcol;
            rawawb_state::block_of(regs, d, r, c, k, lcol);
            const int r12 = bgr[3 * p + 2], g12 = bgr[3 * p + 1], b12 = bgr[3 * p];
            const int y12 = model->limitYuvBuf[3 * p], u12 = model->limitYuvBuf[3 * p + 1],
                      v12 = model->limitYuvBuf[3 * p + 2];
            const int y8 = y12 >> 4;
            const int x = model->xyBuf[2 * p], y = model->xyBuf[2 * p + 1];
            // Full weight is preset because the exclusion test is skipped for invalid pixels,
            // which may still reach the block sums.
            int excW[2] = {63, 63};

            int lumaW[2], blockW[2];
            uint32_t weight[2];
            rawawb_state::pixel_weights(regs, k, lcol, y8, lumaW, blockW);
            for (int s = 0; s < 2; ++s)
                weight[s] = uint32_t(lumaW[s]) * uint32_t(blockW[s]);

            const bool valid = !overexposed[p] && !(windowFlags && windowFlags[p]) &&
                               rawawb_state::within_limits(regs, r12, g12, b12, y12);
            bool whiteOf[kRawAwbSlots][2] = {};
            bool whiteAny[2] = {false, false};
            if (valid) {
                const int bin = rawawb_luma_bin(regs.sw_rawawb_wp_luma_weicurve_y, d.lumaEnabled, y8);
                // Runs before the light loop, since its weights decide both the plane a white
                // point is marked in and how much it counts.
                if (rawawb_v32_exclusion_test(model, r12, g12, b12, u12, v12, x, y, excW))
                    model->wpPlanes[32][p] = 1;
                const uint32_t bGain = uint32_t(rawawb_gain_of(g12, b12)), rGain = uint32_t(rawawb_gain_of(g12, r12));
                for (int l = 0; l < lights; ++l) {
                    int uv[2], yuv[2], xy[2];
                    rawawb_state::light_tests(model, d, l, p, u12, v12, x, y, ryuv + 3 * p, uv, yuv, xy);
                    for (int s = 0; s < 2; ++s) {
                        // A white point of a set has to pass the XY, UV and YUV tests of the same
                        // light.
                        if (!(xy[s] && uv[s] && yuv[s]))
                            continue;
                        // Planes 0 and up hold set 0 by light, 16 and up set 1, and 48 and up
                        // points of either set whose weight a range lowered. Plane 32 belongs to
                        // the measured ranges.
                        if (excW[s] == 63)
                            model->wpPlanes[16 * s + l][p] = 1;
                        else
                            model->wpPlanes[48 + l][p] = 1;
                        // Each product is 32 bits wide.
                        const uint32_t weighted = weight[s] * uint32_t(excW[s]);
                        RawAwbLightStats &stats = res.lightStats[l][s];
                        stats.wpNum += weighted;
                        // With luma, block and exclusion weight at 63 each, weighted is 250047, so
                        // the product fits 32 bits for gains up to 17176. The cast keeps the
                        // 32-bit width before the sum is widened.
                        stats.sumRGain += uint32_t(rGain * weighted);
                        stats.sumBGain += uint32_t(bGain * weighted);
                        stats.lumaHist[bin] += 1;
                        whiteOf[l][s] = true;
                        whiteAny[s] = true;
                    }
                    // Counts points that pass XY and UV whatever the YUV test says, unweighted and
                    // for one set only.
                    if (xy[d.histSet] && uv[d.histSet])
                        res.wpNum2[l] += 1;
                }
                // Outside the light loop, so a pixel accepted by several lights enters the
                // histogram once.
                if (d.lumaEnabled && whiteAny[d.histSet])
                    res.WpNoHist[bin] += uint32_t(excW[d.histSet]);
            }

            // The window need not divide evenly into blocks, so pixels past the last block row or
            // column are left out.
            if (regs.sw_rawawb_blk_measure_enable && k < kRawAwbBlocks && lcol < kRawAwbBlocks) {
                // Mode 0 counts every pixel at the full exclusion weight.
                const bool counts = regs.sw_rawawb_blk_measure_mode == 0 ||
                                    rawawb_state::counts_in_block(regs, d, valid, whiteOf, whiteAny);
                // Safe to overwrite only here, after the light statistics have used the weight.
                if (regs.sw_rawawb_blk_measure_mode == 0)
                    excW[d.blockSet] = 63;
                if (counts) {
                    // Both factors reach 63, so a full pixel adds 3969 to the block count and 3969
                    // times its value to each colour sum.
                    const int64_t g =
                        int64_t(regs.sw_rawawb_blk_with_luma_wei_en ? lumaW[d.blockSet] : 63) * excW[d.blockSet];
                    RawAwbBlockStats &blockStats = res.blockStats[k][lcol];
                    blockStats.blk_sum_r += r12 * g;
                    blockStats.blk_sum_g += g12 * g;
                    blockStats.blk_sum_b += b12 * g;
                    blockStats.blk_sum_num += g;
                }
            }
        }
    }

    // Packs each bin into a form with bit 15 as a scale flag. Below 2097152 the value is shifted
    // by 6 and stays under 32768: ten full points, 630, give 9. From there on it is shifted by 9
    // and the flag is set: 2097152 gives 4096 + 32768 = 36864.
    for (uint32_t &bin : res.WpNoHist)
        bin = bin >= 2097152u ? (bin >> 9) | 32768u : bin >> 6;
    for (int l = 0; l < lights; ++l)
        for (int s = 0; s < 2; ++s) {
            RawAwbLightStats &stats = res.lightStats[l][s];
            // The gain sums lose 8 bits more than the count, so a gain sum divided by wpNum is
            // about the mean gain value over 256.
            stats.wpNum >>= 8;
            stats.sumRGain >>= 16;
            stats.sumBGain >>= 16;
        }
    if (regs.sw_rawawb_blk_measure_enable)
        rawawb_state::finish_block_sums(res, 16, 12);
    // The flags last only for one run; windowFlags points at the same buffer and must not be read
    // after this.
    release(res.multiWindowFlags);
}
