/*
 * Converts a calibration record into register values and runs the first raw AWB statistics model
 * on a Bayer image. rawawb_model_set_params fills the register set it is handed, while the run
 * functions read model->registers, so the values must be there before a run. rawawb_model_process
 * averages the main window into small 10-bit BGR blocks, derives limited YUV, rotated YUV and xy
 * values from them, and passes these to rawawb_detect_white_points, which tests each block against
 * the lights and sums gains, histograms and block results. Steps common to other models come from
 * rawawb_state.
 */
#include "calibration/awbsim/rawawb_model.h"

#include "calibration/awbsim/rawawb_model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kV21Lights = kAwbV21LightSources;

using rawawb_state::DetectLayout;
using rawawb_state::kQuad;
using rawawb_state::release;
using rawawb_state::zeroed;

// The cap keeps the loops over lights within kV21Lights entries even if the record claims more.
int light_count(const AwbCalibDataV21 &record)
{
    return std::min<int>(record.lightSourceNum, kV21Lights);
}

// Compares at most kAwbNameSize characters, so names that fill their field without a terminating
// zero still compare correctly.
bool same_name(const char *a, const char *b)
{
    return std::strncmp(a, b, kAwbNameSize) == 0;
}

void pack_extra_ranges_enables(const AwbCalibDataV21 &record, RawAwbRegs *regs)
{
    for (int r = 0; r < 7; ++r) {
        // Mode 1 means exclude, and it applies to both detection sets alike; other modes clear
        // both enables.
        const uint8_t exclude = record.extraWpRange[r].mode == 1 ? 1 : 0;
        regs->excRange[r].excen0 = exclude;
        regs->excRange[r].excen1 = exclude;
    }
}

} // namespace

RawAwbStatModel *rawawb_model_init(RawAwbStatModel *model)
{
    return rawawb_state::init_model(model);
}

void rawawb_model_free(RawAwbStatModel *model)
{
    rawawb_state::free_model(model);
}

// Returns 0 on success, -1 when a light named for 3D-YUV detection is not among the record's
// lights, and -2 for a mode out of range. The registers are written step by step, so after an
// error they hold a mix of new and old values. The model's image size must be set beforehand,
// because the main window depends on it.
int rawawb_model_set_params(RawAwbStatModel *model, const AwbCalibDataV21 &record, RawAwbRegs *regs)
{
    const int lights = light_count(record);

    // 1. Enables.
    rawawb_state::set_enables(regs, record);
    pack_extra_ranges_enables(record, regs);

    // 2. 3D-YUV light list.
    for (auto &index : regs->sw_rawawb_3dyuv_ls_idx)
        index = kRawAwbNoLight;
    // With detection off, all slots keep kRawAwbNoLight from the loop above.
    if (record.yuvDetectionEnable) {
        const int names = std::min(std::max<int>(record.lsUsedForYuvDetNum, 0), kV21Lights);
        for (int i = 0; i < names; ++i) {
            int found = -1;
            // The search stops at the first match, so of two lights with the same name the lower
            // index is used.
            for (int l = 0; l < lights && found < 0; ++l)
                if (same_name(record.lsUsedForYuvDet[i], record.lightSourceName[l]))
                    found = l;
            // A name that matches no light ends the whole call; the slot is not skipped.
            if (found < 0)
                return -1;
            regs->sw_rawawb_3dyuv_ls_idx[i] = uint16_t(found);
        }
    }

    // 3, 4, 5, 6.
    if (record.downScaleMode >= 3)
        return -2;
    // Modes 0, 1 and 2 are kept as they are; downscale_factor later treats both nonzero modes as 8
    // x 8.
    regs->sw_rawawb_wind_size = record.downScaleMode;
    if (record.blkMeasureMode >= 2)
        return -2;
    regs->sw_rawawb_blk_measure_mode = record.blkMeasureMode;
    regs->sw_rawawb_blk_with_luma_wei_en = record.blkMeasureMode != 0;
    regs->sw_rawawb_multiwindow_en = record.multiWindowEnable;
    // The window mode is checked for range here but not stored by this function.
    if (record.mainWindowMode < 0 || record.mainWindowMode > 1)
        return -2;

    // 7. Main window named after the image size, else the whole image.
    char name[32];
    rawawb_resolution_name(model->image.width, model->image.height, name);
    // At most five resolution entries are searched, whatever number the record gives.
    const int entries = std::min(std::max<int>(record.resolutionNum, 0), 5);
    int entry = -1;
    for (int i = 0; i < entries && entry < 0; ++i)
        if (same_name(record.resolutionName[i], name))
            entry = i;
    // Stays zero when no entry matches; the flag passed to set_main_window tells it whether these
    // numbers count.
    uint16_t window[4] = {};
    if (entry >= 0)
        std::copy(record.mainWindow[entry], record.mainWindow[entry] + 4, window);
    rawawb_state::set_main_window(regs, entry >= 0, window, model->image.width, model->image.height);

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
            // Clamping comes before the conversion, so the doubled coordinate stays within 0..510
            // plus the rounding half. For example 100.25 becomes 200.5, and with 0.5 added 201.0
            // is converted.
            const float u = std::min(std::max(record.uvRegion[i].u[k], 0.0f), 255.0f);
            const float v = std::min(std::max(record.uvRegion[i].v[k], 0.0f), 255.0f);
            region.u[k] = rawawb_register_from<uint16_t>(double(2.0f * u) + 0.5);
            region.v[k] = rawawb_register_from<uint16_t>(double(2.0f * v) + 0.5);
        }
        // The slopes are worked out from the region itself, so its vertices and edge count have to
        // be in place before the packing call.
        region.edgeCount = 4;
        rawawb_pack_uv_slopes(&region);
    }

    // 10, 11. XY weights and matrix, rotated YUV matrix; XY ranges and the 3D-YUV slots.
    rawawb_state::set_matrices(regs, record);
    for (int i = 0; i < lights; ++i) {
        const AwbXyRegion &xy = record.xyRegion[i];
        const float *values[12] = {&xy.normal[0], &xy.normal[1], &xy.normal[2], &xy.normal[3],
                                   &xy.big[0],    &xy.big[1],    &xy.big[2],    &xy.big[3],
                                   &xy.small[0],  &xy.small[1],  &xy.small[2],  &xy.small[3]};
        // The twelve values are written through a pointer to the first field. This relies on the
        // fields of xyRange lying one after another as 32-bit integers in the order normal, big,
        // small; reordering that struct would scramble the ranges.
        int32_t *target = &regs->xyRange[i].nor_x0;
        // Each fixed-point value passes through int16_t, so the 32-bit field holds a sign-extended
        // 16-bit number.
        for (int k = 0; k < 12; ++k)
            target[k] = int16_t(awb_calib::UtlFloatToFix_S0310(*values[k]));
    }
    for (int s = 0; s < lights; ++s) {
        // Uses the light list of step 2, which must therefore be filled first. The index is capped
        // at the last light before it reads the record's regions, since a slot may hold the
        // kRawAwbNoLight marker.
        const int l = std::min<int>(regs->sw_rawawb_3dyuv_ls_idx[s], kV21Lights - 1);
        const AwbRtYuvRegion &rt = record.rtYuvRegion[l];
        rawawb_pack_yuv_slot(rt.thcurve_u, rt.thcure_th, rt.lineVector, rt.disP1P2, &regs->yuvSlot[s]);
    }

    // 12. Multi-windows.
    for (int w = 0; w < 4; ++w) {
        // The record stores each window as horizontal offset, vertical offset, width, height.
        regs->multiwindow[w].h_offs = record.multiWindow[w][0];
        regs->multiwindow[w].v_offs = record.multiWindow[w][1];
        regs->multiwindow[w].h_size = record.multiWindow[w][2];
        regs->multiwindow[w].v_size = record.multiWindow[w][3];
    }

    // 13. Extra ranges: excluded or (ranges 0..3) measured.
    pack_extra_ranges_enables(record, regs);
    // Mode 0 leaves a range idle, 1 excludes and other values measure. Measuring exists for ranges
    // 0 to 3: mode 2 on range 5 sets no enable here, and measen of ranges 4 to 6 is not written.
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
    rawawb_state::set_weights_and_fixed_values(regs, record);
    return 0;
}

// ------------------------------------------------------------------ run

namespace {

// Gives the block edge in pixels. A window over 2560 in either direction forces 8 even if the
// register asks for 4: a width of 2592 then gives 324 blocks per row instead of 648. The register
// keeps its value, so code that needs the real block size must call this function.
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
    const int ds = downscale_factor(model->registers);
    cv::Mat samples;
    // A nonzero code means the image was not accepted; it goes back to the caller and neither the
    // statistics nor the output copy are made.
    const int refused = rawawb_state::start_raw_run(model, input, ds, ds, samples);
    if (refused != 0)
        return refused;
    // The column count doubles as the row stride, so the samples must lie in memory without
    // padding between rows.
    const int status = rawawb_model_process(model, samples.ptr<uint16_t>(), samples.cols,
                                            std::min(model->image.height, input.rows), model->image.bitDepth);
    // The output is a plain copy of the input; the model changes no pixels, and a null pointer
    // skips the copy.
    if (output)
        input.copyTo(*output);
    return status;
}

int rawawb_model_process(RawAwbStatModel *model, const uint16_t *raw, int width, int /*height*/, int bitDepth)
{
    const RawAwbRegs &regs = model->registers;
    const int ds = downscale_factor(regs);
    // Integer division drops a partial block at the right or bottom edge of the window.
    const int bw = regs.sw_rawawb_h_size / ds, bh = regs.sw_rawawb_v_size / ds;
    const size_t count = size_t(bw) * size_t(bh);

    // Comes before the downscale, which already writes per-block values into the model's arrays.
    rawawb_state::allocate_raw_run_buffers(model, count);
    uint16_t *bgr = zeroed<uint16_t>(count * 3);
    rawawb_downscale(model, raw, width, bitDepth, ds, bgr, model->results.multiWindowFlags);

    // Scales 10-bit values to 8 bits for display; 1023 * 0.25 = 255.75 rounds to 256 and saturates
    // at 255. The wrapping Mat does not own bgr, and the conversion makes its own pixels, so bgr
    // can be freed below.
    cv::Mat(bh, bw, CV_16UC3, bgr).convertTo(model->previewImage, CV_8UC3, 0.25);
    model->previewWidth = bw;
    model->previewHeight = bh;

    // This buffer and xyBuf stay with the model, and detection reads them from there; bgr and ryuv
    // are working copies freed at the end.
    model->limitYuvBuf = zeroed<uint16_t>(count * 3);
    rawawb_rgb2yuv_limit(bgr, int(count), model->limitYuvBuf);
    uint16_t *ryuv = zeroed<uint16_t>(count * 3);
    rawawb_rgb2ryuv(regs, bgr, int(count), ryuv);
    model->xyBuf = zeroed<int32_t>(count * 2);
    rawawb_rgb2xy(regs, bgr, int(count), bitDepth, model->xyBuf);

    // Needs every buffer filled above, so it runs last.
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
    // The mask keeps the pattern index within 0..3. Each table row gives the x and y offset of one
    // sample in a 2 x 2 cell, in the order red, green, green, blue.
    const int (*quad)[2] = kQuad[regs.rawBayerPattern & 3u];
    // Number of 2 x 2 cells in a block: 4 for a 4 x 4 block, 16 for an 8 x 8 block.
    const int n = ds * ds / 4;
    const int bw = regs.sw_rawawb_h_size / ds, bh = regs.sw_rawawb_v_size / ds;
    for (int by = 0; by < bh; ++by) {
        const int top = regs.sw_rawawb_v_offs + by * ds;
        for (int bx = 0; bx < bw; ++bx) {
            const int left = regs.sw_rawawb_h_offs + bx * ds;
            uint32_t sumR = 0, sumG = 0, sumB = 0;
            for (int qy = 0; qy < ds; qy += 2) {
                // The window offsets are already part of top and left, so the address is in
                // whole-image coordinates.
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
            // With samples of at most 10 bits the largest sum is green's in an 8 x 8 block, 32 *
            // 1023 = 32736, so the mask changes nothing; larger samples wrap around.
            sumG &= 0xFFFFu;
            sumB &= 0xFFFFu;
            // The gain has 8 fractional bits, so 256 means 1.0, and 128 rounds to nearest. A mean
            // of 400 with gain 384 gives 153728 >> 8 = 600. Results stop at 1023 to stay within 10
            // bits.
            const uint32_t r10 = std::min<uint32_t>(1023, ((sumR / n) * regs.sw_rawawb_pre_wbgain_inv_r + 128) >> 8);
            // Green has two samples per cell, hence the second division. Both divisions truncate:
            // a 4 x 4 sum of 3210 gives 802, then 401.
            const uint32_t g10 =
                std::min<uint32_t>(1023, (((sumG / n) / 2) * regs.sw_rawawb_pre_wbgain_inv_g + 128) >> 8);
            const uint32_t b10 = std::min<uint32_t>(1023, ((sumB / n) * regs.sw_rawawb_pre_wbgain_inv_b + 128) >> 8);
            const size_t i = size_t(by) * size_t(bw) + size_t(bx);
            bgr[3 * i] = uint16_t(b10);
            bgr[3 * i + 1] = uint16_t(g10);
            bgr[3 * i + 2] = uint16_t(r10);
            // A zero red or blue mean makes this float division yield infinity, or NaN if green is
            // zero too, instead of stopping the run.
            model->gOverR[i] = float(g10) / float(r10);
            model->gOverB[i] = float(g10) / float(b10);
            if (multiWindowFlags && regs.sw_rawawb_multiwindow_en)
                multiWindowFlags[i] = rawawb_state::multi_window_flag(regs, left, top, ds, ds);
        }
    }
}

void rawawb_rgb2yuv_limit(const uint16_t *bgr, int count, uint16_t *yuv)
{
    rawawb_state::rgb2yuv_limit(bgr, count, yuv, rawawb_limit_yuv_v21);
}

void rawawb_rgb2ryuv(const RawAwbRegs &regs, const uint16_t *bgr, int count, uint16_t *ryuv)
{
    rawawb_state::rgb2ryuv(regs, bgr, count, ryuv, 5);
}

void rawawb_rgb2xy(const RawAwbRegs &regs, const uint16_t *bgr, int count, int bitDepth, int32_t *xy)
{
    // The shared conversion takes two callables for what this model decides itself: luma is capped
    // at 1023, and the logarithm depends on the bit depth.
    rawawb_state::rgb2xy(
        regs, bgr, count, xy, [](int luma) { return std::min(1023, luma); },
        [bitDepth](uint16_t v) { return rawawb_log2_fixed(v, bitDepth); });
}

void rawawb_uv_test(const RawAwbRegs &regs, int light, int u2, int v2, int uv[2])
{
    rawawb_uv_test_of(regs, light, u2, v2, uv);
}

void rawawb_xy_test(const RawAwbRegs &regs, int light, int x, int y, int xy[2])
{
    rawawb_xy_test_of(regs, light, x, y, xy);
}

// Tests one block against the seven extra ranges. It reports exclusions per detection set and
// domain, and returns true if a measuring range was hit. It also adds to the model's region sums,
// so it must run once per block; a second call would count the block twice.
bool rawawb_exclusion_test(RawAwbStatModel *model, int r8, int g8, int b8, int u2, int v2, int x, int y,
                           int uvExcl[2], int xyExcl[2])
{
    const RawAwbRegs &regs = model->registers;
    uvExcl[0] = uvExcl[1] = xyExcl[0] = xyExcl[1] = 0;
    bool measured = false;
    for (int r = 0; r < 7; ++r) {
        const RawAwbExtraRange &range = regs.excRange[r];
        // A range with no enable set has nothing to exclude or measure.
        if (range.excen0 != 1 && range.excen1 != 1 && range.measen != 1)
            continue;
        int hit = 0;
        // Both ends belong to the rectangle, hence the + 1: yv0 = 300 and yv1 = 201 span 100
        // values. yv0 is the upper bound, whereas xu0 is the lower one. The 64-bit type keeps the
        // differences from overflowing.
        const int64_t w = int64_t(range.yv0) - range.yv1 + 1, h = int64_t(range.xu1) - range.xu0 + 1;
        // A range is tested only if detection in its own domain is on for at least one set;
        // otherwise hit stays 0 and it neither excludes nor measures.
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
        // Counts are unweighted here: each hit adds 1 and the plain gains, unlike the light sums,
        // which use luma and block weights.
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
    const DetectLayout d = rawawb_state::detect_layout(model, bw, bh, ds, ds, kV21Lights);
    const int lights = d.lights;

    for (int r = 0; r < bh; ++r) {
        for (int c = 0; c < bw; ++c) {
            const size_t p = size_t(r) * size_t(bw) + size_t(c);
            int k, lcol;
            rawawb_state::block_of(regs, d, r, c, k, lcol);
            // Rounds 10 bits to 8. The cap is needed because 1023 + 2 shifts down to 256.
            const int r8 = std::min(255, (bgr[3 * p + 2] + 2) >> 2);
            const int g8 = std::min(255, (bgr[3 * p + 1] + 2) >> 2);
            const int b8 = std::min(255, (bgr[3 * p] + 2) >> 2);
            const int y8 = model->limitYuvBuf[3 * p], u8 = model->limitYuvBuf[3 * p + 1],
                      v8 = model->limitYuvBuf[3 * p + 2];
            // Doubled to match the UV regions, which the registers hold in half steps.
            const int u2 = 2 * u8, v2 = 2 * v8;
            const int x = model->xyBuf[2 * p], y = model->xyBuf[2 * p + 1];

            int lumaW[2], blockW[2], weight[2];
            rawawb_state::pixel_weights(regs, k, lcol, y8, lumaW, blockW);
            // The two weights multiply, so a zero in either removes the block from the weighted
            // sums while it still counts in the histograms.
            for (int s = 0; s < 2; ++s)
                weight[s] = lumaW[s] * blockW[s];

            const bool valid = rawawb_state::within_limits(regs, r8, g8, b8, y8);
            bool whiteOf[kRawAwbSlots][2] = {};
            bool whiteAny[2] = {false, false};
            if (valid) {
                const int bin = rawawb_luma_bin(regs.sw_rawawb_wp_luma_weicurve_y, d.lumaEnabled, y8);
                int uvExcl[2], xyExcl[2];
                // Plane 32 marks blocks hit by a measuring range. Planes 0 to 31 hold the white
                // points, 16 per detection set, and from 48 on come the excluded ones, one per
                // light.
                if (rawawb_exclusion_test(model, r8, g8, b8, u2, v2, x, y, uvExcl, xyExcl))
                    model->wpPlanes[32][p] = 1;
                const int rGain = rawawb_gain_of(g8, r8), bGain = rawawb_gain_of(g8, b8);
                const bool windowFlag = res.multiWindowFlags && res.multiWindowFlags[p];
                for (int l = 0; l < lights; ++l) {
                    int uv[2], yuv[2], xy[2];
                    rawawb_state::light_tests(model, d, l, p, u2, v2, x, y, ryuv + 3 * p, uv, yuv, xy);
                    // A hit in either domain is enough to exclude the block from that set.
                    const int excluded[2] = {uvExcl[0] || xyExcl[0], uvExcl[1] || xyExcl[1]};
                    for (int s = 0; s < 2; ++s) {
                        // All three tests must pass for the same set; passing xy in one set and uv
                        // in the other does not count.
                        if (!(xy[s] && uv[s] && yuv[s]))
                            continue;
                        // Drops the block for this set only; the other set is still judged on its
                        // own enables.
                        if (excluded[s]) {
                            model->wpPlanes[48 + l][p] = 1;
                            continue;
                        }
                        model->wpPlanes[16 * s + l][p] = 1;
                        // A block inside a multi-window adds to the window sums as well as the
                        // light sums; otherwise the second target is null and is skipped.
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
                    // A looser count than the sums above: it needs neither the 3D-YUV test nor
                    // freedom from exclusion.
                    if (xy[d.histSet] && uv[d.histSet])
                        res.wpNum2[l] += 1;
                }
                // Adds one per block even if several lights accepted it, because it stands outside
                // the loop over lights.
                if (d.lumaEnabled && whiteAny[d.histSet])
                    res.WpNoHist[bin] += 1;
            }

            // Blocks whose row or column index reaches kRawAwbBlocks lie past the grid and are
            // left out.
            if (regs.sw_rawawb_blk_measure_enable && k < kRawAwbBlocks && lcol < kRawAwbBlocks) {
                // In mode 0 every block inside the grid counts, even one that failed the limits;
                // the other mode asks counts_in_block.
                const bool counts = regs.sw_rawawb_blk_measure_mode == 0 ||
                                    rawawb_state::counts_in_block(regs, d, valid, whiteOf, whiteAny);
                if (counts) {
                    // Without luma weighting each block gets the fixed weight 63. The same factor
                    // goes into blk_sum_num, so dividing a sum by it still gives a weighted mean.
                    const int g = regs.sw_rawawb_blk_with_luma_wei_en ? lumaW[d.blockSet] : 63;
                    RawAwbBlockStats &blockStats = res.blockStats[k][lcol];
                    blockStats.blk_sum_r += int64_t(r8) * g;
                    blockStats.blk_sum_g += int64_t(g8) * g;
                    blockStats.blk_sum_b += int64_t(b8) * g;
                    blockStats.blk_sum_num += g;
                }
            }
        }
    }

    // Bins above 15 bits are stored in eighths with bit 15 as the marker: 40000 becomes 5000 |
    // 32768 = 37768. A reader must clear that bit and multiply by 8.
    for (uint32_t &bin : res.WpNoHist)
        if (bin > 32767)
            bin = (bin >> 3) | 32768u;
    for (int l = 0; l < lights; ++l)
        for (int s = 0; s < 2; ++s)
            for (RawAwbLightStats *stats : {&res.lightStats[l][s], &res.windowStats[l][s]}) {
                // The gain sums lose eight bits more than the count, so their quotient shrinks by
                // 256: a constant gain of 512 over a weight total of 4096 ends as 2048 / 1024 = 2.
                // The shifts must wait until all blocks are added.
                stats->wpNum >>= 2;
                stats->sumRGain >>= 10;
                stats->sumBGain >>= 10;
            }
    if (regs.sw_rawawb_blk_measure_enable)
        rawawb_state::finish_block_sums(res, 6, 6);
    // The flags were filled by the downscale and last read in the loop above; the window sums made
    // from them remain.
    release(res.multiWindowFlags);
}
