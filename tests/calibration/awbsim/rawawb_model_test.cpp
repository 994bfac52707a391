// The first-version raw AWB statistics model: the register conversion, the chain on small
// synthetic windows, the full-size geometries and the refused windows.
#include "awbsim_fixture.h"
#include "bayerfixtures.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <gtest/gtest.h>

using namespace awbsimtest;

namespace {

// A record with a distinct value in every field the conversion reads.
std::unique_ptr<AwbCalibDataV21> distinct_record()
{
    // The grey record supplies what is not set here, such as the luma curve weights of 63 that the
    // test expects.
    auto r = grey_record_v21();
    // Neighbouring switches get opposite values, so a register that reads the wrong switch is
    // noticed.
    r->uvDetectionEnable = true;
    r->xyDetectionEnable = false;
    r->yuvDetectionEnable = true;
    r->wpDiffLumaWeightEnable = false;
    r->wpDiffBlkWeiEnable = true;
    r->blkStatisticsEnable = false;
    r->downScaleMode = 1;
    r->blkMeasureMode = 1;
    r->multiWindowEnable = 1;
    r->mainWindowMode = 1;
    // Two named resolutions with different windows show that the entry is chosen by the image
    // size. The test describes a 640 x 480 image and so expects the second window.
    r->resolutionNum = 2;
    copy_name(r->resolutionName[0], "64x48");
    copy_name(r->resolutionName[1], "640x480");
    const uint16_t window0[4] = {1, 2, 3, 4}, window1[4] = {8, 6, 600, 460};
    std::copy(window0, window0 + 4, r->mainWindow[0]);
    std::copy(window1, window1 + 4, r->mainWindow[1]);
    r->lightSourceNum = 3;
    copy_name(r->lightSourceName[2], "TL84");
    r->lsUsedForYuvDetNum = 2;
    // The lights are named in another order than in the light list, so slot 0 must come out as
    // light 2 and slot 1 as light 0. Copying the position instead of looking up the name would
    // fail.
    copy_name(r->lsUsedForYuvDet[0], "TL84");
    copy_name(r->lsUsedForYuvDet[1], "D65");
    r->maxR = 201;
    r->minR = 11;
    r->maxG = 202;
    r->minG = 12;
    r->maxB = 203;
    r->minB = 13;
    r->maxY = 204;
    r->minY = 14;
    // The points cover the edge cases of the conversion: -5 and 300 lie outside 0..255, the first
    // edge is flat, the last is vertical, and the fifth point repeats the first to close the
    // outline.
    const float u[5] = {100.3f, -5.0f, 300.0f, 100.3f, 100.3f}, v[5] = {10.0f, 10.0f, 20.0f, 30.0f, 10.0f};
    std::copy(u, u + 5, r->uvRegion[2].u);
    std::copy(v, v + 5, r->uvRegion[2].v);
    const float xy[4] = {-1.5f, 0.25f, 0.75f, -0.125f};
    std::copy(xy, xy + 4, r->xyRegion[2].normal);
    const float big[4] = {-2.0f, 2.0f, 1.0f, -1.0f};
    std::copy(big, big + 4, r->xyRegion[2].big);
    const float small[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    std::copy(small, small + 4, r->xyRegion[2].small);
    r->pseudoLuminanceWeight[0] = 1.0f; // the 12-bit mask turns it into 0
    r->pseudoLuminanceWeight[1] = 0.5f;
    r->pseudoLuminanceWeight[2] = 0.125f;
    const float rotation[9] = {-0.25f, 0.5f, 1.0f, 0.125f, -1.0f, 2.0f, 0.0625f, -0.0625f, 3.0f};
    std::copy(rotation, rotation + 9, r->rotationMat);
    // The second value becomes exactly -0.5 after scaling by 512, which tests the rounding of
    // negative halves. The 9s in the last row match none of the values expected in the matrix
    // registers.
    const float ryuv[16] = {0.5f, -0.5f / 512.0f, 1.0f, 1.5f, 0.25f, 0.75f, -1.0f, -2.0f,
                            0.125f, 0.0f,          2.0f, 3.25f, 9.0f, 9.0f, 9.0f, 9.0f};
    std::copy(ryuv, ryuv + 16, r->rgb2RotationYuvMat);
    AwbRtYuvRegion &rt = r->rtYuvRegion[2];
    // 10.7 and 2.3 separate the two roundings: the curve position is cut to 10, while the
    // threshold becomes 2.3 x 16 = 36.8 and is rounded to 37.
    const float curve[6] = {10.7f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f}, th[6] = {2.3f, 1, 2, 3, 4, 5};
    const float line[6] = {1.0f, 2.0f, 3.0f, 2.5f, 2.0f, 5.0f};
    std::copy(curve, curve + 6, rt.thcurve_u);
    std::copy(th, th + 6, rt.thcure_th);
    std::copy(line, line + 6, rt.lineVector);
    rt.disP1P2 = 5;
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k)
            r->multiWindow[w][k] = uint16_t(100 * w + k);
    // Mode 3 is given to ranges 1, 3 and 5, so that one of them lies above the last range that can
    // be measured.
    const uint8_t modes[7] = {1, 3, 0, 3, 1, 3, 2};
    for (int e = 0; e < 7; ++e) {
        r->extraWpRange[e].domain = uint8_t(e & 1);
        r->extraWpRange[e].mode = modes[e];
        for (int k = 0; k < 4; ++k)
            r->extraWpRange[e].region[k] = -10 * e + k;
    }
    for (int k = 0; k < 9; ++k)
        r->wpDiffwei_y[k] = uint8_t(3 * k + 1);
    for (int b = 0; b < 225; ++b)
        r->wpDiffBlkWeight[b] = uint16_t(0x1200 + b);
    return r;
}

} // namespace

TEST(RawAwbSetParams, EveryRegisterFromItsField)
{
    ModelV21 model;
    // The image description has to be set before the conversion, which picks the main window by
    // the image size.
    model.m.image = RawAwbImageDesc{640, 480, 16, 0};
    RawAwbRegs regs = {};
    auto record = distinct_record();
    ASSERT_EQ(rawawb_model_set_params(&model.m, *record, &regs), 0);

    EXPECT_EQ(regs.sw_rawawb_en, 1);
    // Weighting the second bit by 2 makes the sum 3 just when both enables are 1. Where a switch
    // is off, the plain sum must be 0.
    EXPECT_EQ(regs.sw_rawawb_uv_en0 + 2 * regs.sw_rawawb_uv_en1, 3);
    EXPECT_EQ(regs.sw_rawawb_xy_en0 + regs.sw_rawawb_xy_en1, 0);
    EXPECT_EQ(regs.sw_rawawb_3dyuv_en0 + 2 * regs.sw_rawawb_3dyuv_en1, 3);
    EXPECT_EQ(regs.sw_rawawb_wp_luma_wei_en0 + regs.sw_rawawb_wp_luma_wei_en1, 0);
    EXPECT_EQ(regs.sw_rawawb_wp_blk_wei_en0 + 2 * regs.sw_rawawb_wp_blk_wei_en1, 3);
    EXPECT_EQ(regs.sw_rawawb_blk_measure_enable, 0);
    // TL84 is light 2, D65 light 0; the rest serve no light.
    const uint16_t idx[16] = {2, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(regs.sw_rawawb_3dyuv_ls_idx[s], idx[s]) << s;
    EXPECT_EQ(regs.sw_rawawb_wind_size, 1u);
    EXPECT_EQ(regs.sw_rawawb_blk_measure_mode, 1u);
    EXPECT_EQ(regs.sw_rawawb_blk_with_luma_wei_en, 1);
    EXPECT_EQ(regs.sw_rawawb_multiwindow_en, 1);
    // The second entry names 640x480.
    EXPECT_EQ(regs.sw_rawawb_h_offs, 8);
    EXPECT_EQ(regs.sw_rawawb_v_offs, 6);
    EXPECT_EQ(regs.sw_rawawb_h_size, 600);
    EXPECT_EQ(regs.sw_rawawb_v_size, 460);
    EXPECT_EQ(regs.sw_rawawb_light_num, 3);
    EXPECT_EQ(regs.sw_rawawb_r_max, 201);
    EXPECT_EQ(regs.sw_rawawb_r_min, 11);
    EXPECT_EQ(regs.sw_rawawb_g_max, 202);
    EXPECT_EQ(regs.sw_rawawb_g_min, 12);
    EXPECT_EQ(regs.sw_rawawb_b_max, 203);
    EXPECT_EQ(regs.sw_rawawb_b_min, 13);
    EXPECT_EQ(regs.sw_rawawb_y_max, 204);
    EXPECT_EQ(regs.sw_rawawb_y_min, 14);
    // Three neutral gains of 256 each. The gain is applied as (x * gain + 128) >> 8, so 256 leaves
    // a value as it is.
    EXPECT_EQ(regs.sw_rawawb_pre_wbgain_inv_r + regs.sw_rawawb_pre_wbgain_inv_g + regs.sw_rawawb_pre_wbgain_inv_b,
              768);

    // UV of light 2: 2u + 0.5 truncated, u held to 0..255.
    const RawAwbUvRegion &uv = regs.uvRegion[2];
    const uint16_t us[5] = {201, 0, 510, 201, 201}, vs[5] = {20, 20, 40, 60, 20};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(uv.u[k], us[k]) << k;
        EXPECT_EQ(uv.v[k], vs[k]) << k;
    }
    EXPECT_EQ(uv.edgeCount, 4);
    // Both ends of the first edge have v = 20, so there is no height to divide by and a fixed
    // slope stands in for the quotient.
    EXPECT_EQ(uv.islope[0], kRawAwbFlatEdgeSlope);
    EXPECT_EQ(uv.islope[1], 26112); // 510 / 20 x 1024 + 0.5
    EXPECT_EQ(uv.islope[2], -15821); // -309 / 20 x 1024 - 0.5
    EXPECT_EQ(uv.islope[3], 0);

    // The weights are scaled by 4096 and masked to 12 bits: 1.0 gives 4096, which the mask turns
    // into 0, while 0.5 gives 2048 and 0.125 gives 512.
    EXPECT_EQ(regs.sw_rawawb_wt0, 0);
    EXPECT_EQ(regs.sw_rawawb_wt1, 2048);
    EXPECT_EQ(regs.sw_rawawb_wt2, 512);
    const int16_t matrix[9] = {-1024, 2048, 4096, 512, -4096, 8192, 256, -256, 12288};
    const int16_t got[9] = {regs.sw_rawawb_mat0_x, regs.sw_rawawb_mat1_x, regs.sw_rawawb_mat2_x,
                            regs.sw_rawawb_mat0_y, regs.sw_rawawb_mat1_y, regs.sw_rawawb_mat2_y,
                            regs.sw_rawawb_mat_rest[0], regs.sw_rawawb_mat_rest[1], regs.sw_rawawb_mat_rest[2]};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(got[k], matrix[k]) << k;
    // XY of light 2 sign-extended from 16 bits.
    const RawAwbXyRange &xy = regs.xyRange[2];
    const int32_t xys[12] = {-1536, 256, 768, -128, -2048, 2048, 1024, -1024, -512, 512, 512, -512};
    // The loop walks the twelve limits as one array starting at nor_x0, so it depends on their
    // declared order: the normal, big and small region with four values each. A field put between
    // them breaks the comparison.
    const int32_t *gotXy = &xy.nor_x0;
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(gotXy[k], xys[k]) << k;

    // Rotated YUV: x512 for coefficients, x16 for offsets, half away from zero.
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvmat0_u, 256);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvmat1_u, -1);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvmat2_u, 512);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvofs_u, 24);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvofs_v, -32);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvmat2_y, 1024);
    EXPECT_EQ(regs.sw_rawawb_rgb2ryuvofs_y, 52);
    // Slot 0 serves TL84 (light 2).
    const RawAwbYuvSlot &slot = regs.yuvSlot[0];
    EXPECT_EQ(slot.rotu[0], 10);
    EXPECT_EQ(slot.th[0], 37);
    EXPECT_EQ(slot.th[5], 80);
    EXPECT_EQ(slot.coor_x1[0], 16);
    EXPECT_EQ(slot.coor_x1[1], 32);
    EXPECT_EQ(slot.coor_x1[2], 48);
    // The vector is the second point minus the first, scaled by 16: (2.5 - 1.0) x 16 = 24, (2.0 -
    // 2.0) x 16 = 0 and (5.0 - 3.0) x 16 = 32.
    EXPECT_EQ(slot.vec_x21[0], 24);
    EXPECT_EQ(slot.vec_x21[1], 0);
    EXPECT_EQ(slot.vec_x21[2], 32);
    EXPECT_EQ(slot.dis_x1x2, 5);
    // Slot 2 (index 7) takes light 7's values: all zero in this record.
    EXPECT_EQ(regs.yuvSlot[2].coor_x1[0], 0);

    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(regs.multiwindow[w].h_offs, 100 * w);
        EXPECT_EQ(regs.multiwindow[w].v_size, 100 * w + 3);
    }
    // Ranges: mode 1 excludes; mode 3 is measured in ranges 0..3 only.
    const uint8_t excen[7] = {1, 0, 0, 0, 1, 0, 0}, measen[7] = {0, 1, 0, 1, 0, 0, 0};
    for (int e = 0; e < 7; ++e) {
        EXPECT_EQ(regs.excRange[e].excen0, excen[e]) << e;
        EXPECT_EQ(regs.excRange[e].excen1, excen[e]) << e;
        EXPECT_EQ(regs.excRange[e].measen, measen[e]) << e;
        EXPECT_EQ(regs.excRange[e].domain, uint32_t(e & 1)) << e;
        EXPECT_EQ(regs.excRange[e].xu0, -10 * e);
        EXPECT_EQ(regs.excRange[e].yv1, -10 * e + 3);
    }
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(regs.sw_rawawb_wp_luma_weicurve_y[k], 3 * k + 1);
        EXPECT_EQ(regs.sw_rawawb_wp_luma_weicurve_w[k], 63);
    }
    EXPECT_EQ(regs.sw_rawawb_wp_blk_wei_w[0], 0x00);
    EXPECT_EQ(regs.sw_rawawb_wp_blk_wei_w[224], 0xE0);
    EXPECT_EQ(regs.sw_rawawb_blk_measure_illu_idx, 7u);
    EXPECT_EQ(regs.sw_rawawb_blk_rtdw_measure_en, 1);
}

// A refused setting stops the conversion halfway and does not roll back: registers written before
// the check keep their values, and later ones stay as the caller left them. An unknown light name
// gives -1 and an unsupported mode -2.
TEST(RawAwbSetParams, EarlyReturnsKeepWhatWasWritten)
{
    struct Case
    {
        const char *what;
        std::function<void(AwbCalibDataV21 &)> change;
        int status;
    } cases[] = {
        {"unknown 3D-YUV light", [](AwbCalibDataV21 &r) {
             r.yuvDetectionEnable = true;
             r.lsUsedForYuvDetNum = 1;
             copy_name(r.lsUsedForYuvDet[0], "CWF");
         }, -1},
        {"downscale 3", [](AwbCalibDataV21 &r) { r.downScaleMode = 3; }, -2},
        {"block mode 2", [](AwbCalibDataV21 &r) { r.blkMeasureMode = 2; }, -2},
        {"window mode 2", [](AwbCalibDataV21 &r) { r.mainWindowMode = 2; }, -2},
    };
    for (const Case &c : cases) {
        ModelV21 model;
        model.m.image = RawAwbImageDesc{64, 64, 16, 0};
        auto record = grey_record_v21();
        c.change(*record);
        // Cleared registers make the next checks meaningful: a 1 was written before the return,
        // and a 0 was never reached.
        RawAwbRegs regs = {};
        EXPECT_EQ(rawawb_model_set_params(&model.m, *record, &regs), c.status) << c.what;
        EXPECT_EQ(regs.sw_rawawb_en, 1) << c.what;
        EXPECT_EQ(regs.sw_rawawb_light_num, 0) << c.what; // step 8 not reached
    }
}

TEST(RawAwbSetParams, NoYuvDetectionMeansNoSlotsAndWholeImageWithoutName)
{
    ModelV21 model;
    model.m.image = RawAwbImageDesc{320, 240, 16, 0};
    auto record = grey_record_v21();
    // The light count is held to 14, and the window falls back to the whole image when no
    // resolution name fits.
    record->lightSourceNum = 20; // more than the record holds
    RawAwbRegs regs = {};
    ASSERT_EQ(rawawb_model_set_params(&model.m, *record, &regs), 0);
    for (uint16_t index : regs.sw_rawawb_3dyuv_ls_idx)
        EXPECT_EQ(index, 7);
    EXPECT_EQ(regs.sw_rawawb_light_num, 14);
    EXPECT_EQ(regs.sw_rawawb_h_size, 320);
    EXPECT_EQ(regs.sw_rawawb_v_size, 240);
}

namespace {

// Runs the grey record on a mosaic the way the window does (description, cleared registers,
// set_params, run), with the luma and block weights of the record.
int run_v21(RawAwbStatModel *m, const AwbCalibDataV21 &record, const cv::Mat &raw, int bits, int bayer,
            const std::function<void(RawAwbRegs &)> &adjust = nullptr)
{
    // The order matters: the conversion reads the image size for the window, and adjust runs after
    // it, since set_params would otherwise overwrite the registers changed by the test.
    m->image = RawAwbImageDesc{raw.cols, raw.rows, bits, bayer};
    std::memset(&m->registers, 0, sizeof m->registers);
    EXPECT_EQ(rawawb_model_set_params(m, record, &m->registers), 0);
    if (adjust)
        adjust(m->registers);
    return rawawb_model_run(m, raw, nullptr, 1);
}

} // namespace

TEST(RawAwbChain, FlatGreyIsAWhitePointOfLightZero)
{
    ModelV21 model;
    auto record = grey_record_v21();
    // 60 x 60 pixels at 4 x 4 give 15 x 15 downscaled pixels, the smallest size that still leaves
    // one pixel for each of the 15 x 15 blocks. The 10-bit value 512 is 128 in 8 bits.
    const cv::Mat raw = bayer_flat(60, 60, 3, {512, 512, 512});
    ASSERT_EQ(run_v21(&model.m, *record, raw, 10, 3), 0);
    const RawAwbResults &res = model.m.results;
    // 15 x 15 pixels, each weighted 63 x 63: 893025 >> 2; gains 256 -> the same after >> 10.
    for (int set = 0; set < 2; ++set) {
        EXPECT_EQ(res.lightStats[0][set].wpNum, 223256);
        EXPECT_EQ(res.lightStats[0][set].sumRGain, 223256);
        EXPECT_EQ(res.lightStats[0][set].sumBGain, 223256);
        EXPECT_EQ(res.lightStats[0][set].lumaHist[5], 225u); // Y8 128 lies in bin 5
        EXPECT_EQ(res.lightStats[1][set].wpNum, 0);
    }
    // This count is not weighted: it is the plain number of pixels, 15 x 15 = 225, unlike wpNum
    // above.
    EXPECT_EQ(res.wpNum2[0], 225u);
    EXPECT_EQ(res.wpNum2[1], 0u);
    EXPECT_EQ(res.WpNoHist[5], 225u);
    // One pixel per block: 128 x 63 -> (8064 + 32) >> 6, the count 63 -> 1.
    EXPECT_EQ(res.blockStats[7][7].blk_sum_r, 126);
    EXPECT_EQ(res.blockStats[7][7].blk_sum_num, 1);
    EXPECT_EQ(model.m.previewImage.cols, 15);
    EXPECT_EQ(model.m.previewImage.rows, 15);
    // Planes 0 and 16 mark the points of light 0 in the two sets, and plane 1 belongs to light 1.
    // Pixel 100 is row 6, column 10 of the 15 x 15 picture.
    EXPECT_EQ(model.m.wpPlanes[0][100], 1);
    EXPECT_EQ(model.m.wpPlanes[16][100], 1);
    EXPECT_EQ(model.m.wpPlanes[1][100], 0);
    EXPECT_EQ(model.m.limitYuvBuf[3 * 100 + 1], 128);
    EXPECT_FLOAT_EQ(model.m.gOverR[100], 1.0f);
}

TEST(RawAwbChain, BayerPositionsOfEveryOrderAndDepth)
{
    struct Case
    {
        int order;
        int bits;
    } cases[] = {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {0, 12}, {3, 16}};
    for (const Case &c : cases) {
        ModelV21 model;
        auto record = grey_record_v21();
        // Scales the colours to the bit depth, by 4 for 12 bits and 64 for 16, so the same 8-bit
        // picture is expected in each case. A depth that is not brought back to 10 bits would show
        // as a wrong pixel.
        const int scale = 1 << (c.bits - 10);
        const cv::Mat raw = bayer_flat(60, 60, c.order, {400 * scale, 512 * scale, 600 * scale});
        ASSERT_EQ(run_v21(&model.m, *record, raw, c.bits, c.order), 0) << c.order;
        const cv::Vec3b pixel = model.m.previewImage.at<cv::Vec3b>(3, 4);
        // The three colours differ, so a mixed-up Bayer order swaps values here. The preview holds
        // them as B, G, R.
        EXPECT_EQ(pixel[0], 150) << c.order << " " << c.bits; // B 600 / 4
        EXPECT_EQ(pixel[1], 128) << c.order << " " << c.bits;
        EXPECT_EQ(pixel[2], 100) << c.order << " " << c.bits;
        EXPECT_FLOAT_EQ(model.m.gOverR[0], 512.0f / 400.0f);
        EXPECT_FLOAT_EQ(model.m.gOverB[0], 512.0f / 600.0f);
    }
}

TEST(RawAwbChain, PreWhiteBalanceAndTheTenBitLimit)
{
    ModelV21 model;
    auto record = grey_record_v21();
    const cv::Mat raw = bayer_flat(60, 60, 0, {1000, 1000, 100});
    ASSERT_EQ(run_v21(&model.m, *record, raw, 10, 0, [](RawAwbRegs &r) {
                  r.sw_rawawb_pre_wbgain_inv_r = 512; // (1000 x 512 + 128) >> 8 = 2000 -> 1023
                  r.sw_rawawb_pre_wbgain_inv_b = 384; // (100 x 384 + 128) >> 8 = 150
              }),
              0);
    // The preview is the block means scaled by 0.25, ties to even: 1023 -> 255.75 -> 256 -> 255.
    const cv::Vec3b pixel = model.m.previewImage.at<cv::Vec3b>(0, 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[0], 38); // 150 / 4 = 37.5 -> 38 (even)
    // The ratio is taken after the gain and the limit: R is the limited 1023, not 2000 and not the
    // original 1000.
    EXPECT_FLOAT_EQ(model.m.gOverR[0], 1000.0f / 1023.0f);
}

TEST(RawAwbChain, RotatedYuvDropsValuesWithBitFifteen)
{
    RawAwbRegs regs = {};
    regs.sw_rawawb_rgb2ryuvmat0_u = -512; // U = (100 x -512 + 16) >> 5 = -1600: bit 15 set -> 0
    regs.sw_rawawb_rgb2ryuvmat0_v = 512;  // V = 1600
    regs.sw_rawawb_rgb2ryuvmat0_y = 4096; // Y = 12800 -> 4095
    // The order is B, G, R, so the 100 is red and just the mat0 coefficients take part. The blue
    // and green terms are zero.
    const uint16_t bgr[3] = {0, 0, 100};
    uint16_t ryuv[3];
    rawawb_rgb2ryuv(regs, bgr, 1, ryuv);
    EXPECT_EQ(ryuv[0], 0);
    EXPECT_EQ(ryuv[1], 1600);
    EXPECT_EQ(ryuv[2], 4095);
}

TEST(RawAwbChain, XyFromLogDifferences)
{
    RawAwbRegs regs = {};
    regs.sw_rawawb_wt0 = regs.sw_rawawb_wt1 = regs.sw_rawawb_wt2 = 1365; // a third each
    // 4096 stands for 1.0. With this matrix x is the red log difference plus the constant 100, and
    // y is the negated blue one.
    regs.sw_rawawb_mat0_x = 4096;
    regs.sw_rawawb_mat1_y = -4096;
    regs.sw_rawawb_mat2_x = 100;
    // R 1000, G 500, B 250: Y' = ((1333 >> 0 ...) -> (1333 + 666 + 333 + 2) >> 2 = 583.
    const uint16_t bgr[3] = {250, 500, 1000};
    int32_t xy[2];
    rawawb_rgb2xy(regs, bgr, 1, 16, xy);
    const int logY = rawawb_log2_fixed(583, 16);
    const int dR = rawawb_log2_fixed(1000, 16) - logY, dB = rawawb_log2_fixed(250, 16) - logY;
    // Adding 2 before the shift by 2 rounds the quarter to the nearest value. The exact checks
    // repeat the formula with the model's own logarithm, while the two below compare with real
    // logarithms and so would catch an error in the logarithm itself.
    EXPECT_EQ(xy[0], (dR + 100 + 2) >> 2);
    EXPECT_EQ(xy[1], ((-dB) + 2) >> 2);
    // Log differences near 0.78 and -1.2 in 4.12, a quarter of them in the x/y format.
    EXPECT_NEAR(xy[0], (0.779 * 4096 + 100) / 4, 8);
    EXPECT_NEAR(xy[1], 1.221 * 4096 / 4, 8);
}

TEST(RawAwbChain, ExclusionAndMeasuredRanges)
{
    struct Case
    {
        const char *what;
        uint8_t mode;
        int range;
    } cases[] = {{"excluded", 1, 0}, {"measured", 3, 2}, {"range 5 is never measured", 3, 5}};
    for (const Case &c : cases) {
        ModelV21 model;
        auto record = grey_record_v21();
        // A UV rectangle holding U2 = V2 = 256.
        AwbExtraWpRangeV21 &range = record->extraWpRange[c.range];
        // Domain 0 selects U and V, and the limits are the lower and upper U, then the upper and
        // lower V. A grey point has 2 x 128 = 256 in both, which lies between 250 and 260.
        range.domain = 0;
        range.mode = c.mode;
        range.region[0] = 250;
        range.region[1] = 260;
        range.region[2] = 260;
        range.region[3] = 250;
        ASSERT_EQ(run_v21(&model.m, *record, bayer_flat(60, 60, 3, {512, 512, 512}), 10, 3), 0);
        const RawAwbResults &res = model.m.results;
        if (c.mode == 1) {
            // The exclusion takes the point away from the light: it is marked in plane 48 and no
            // longer in plane 0.
            EXPECT_EQ(res.lightStats[0][0].wpNum, 0) << c.what;
            EXPECT_EQ(model.m.wpPlanes[48][0], 1) << c.what;
            EXPECT_EQ(model.m.wpPlanes[0][0], 0) << c.what;
        } else if (c.range < 4) {
            // Measured ranges count without weights, 225 points with a gain of 256 each, whereas
            // the light keeps its weighted 223256. Measuring a range does not take points away
            // from the light.
            EXPECT_EQ(res.regionStats[c.range].wpNum, 225) << c.what;
            EXPECT_EQ(res.regionStats[c.range].sumRGain, 225 * 256) << c.what;
            EXPECT_EQ(model.m.wpPlanes[32][0], 1) << c.what;
            EXPECT_EQ(res.lightStats[0][0].wpNum, 223256) << c.what;
        } else {
            EXPECT_EQ(model.m.wpPlanes[32][0], 0) << c.what;
            // Mode 3 in range 5 is accepted but has no effect, because the conversion sets the
            // measure switch just for ranges 0 to 3.
            EXPECT_EQ(res.regionStats[0].wpNum + res.regionStats[3].wpNum, 0) << c.what;
        }
    }
}

TEST(RawAwbChain, ZeroBlueCountsWithTheTopGainInMeasuredRanges)
{
    ModelV21 model;
    auto record = grey_record_v21();
    AwbExtraWpRangeV21 &range = record->extraWpRange[0];
    range.domain = 0;
    range.mode = 3;
    // The range is made wide enough to hold the point that has no blue, so the sum depends on the
    // gain alone.
    range.region[0] = 0;
    range.region[1] = 1000;
    range.region[2] = 1000;
    range.region[3] = 0;
    ASSERT_EQ(run_v21(&model.m, *record, bayer_flat(60, 60, 3, {512, 512, 0}), 10, 3), 0);
    // G divided by a blue of zero has no value, so each of the 225 points adds the largest gain,
    // 4095.
    EXPECT_EQ(model.m.results.regionStats[0].sumBGain, 225 * 4095);
}

TEST(RawAwbChain, LumaHistogramStoresLargeBinsDividedByEight)
{
    // 200 x 200 downscaled pixels in one bin: 40000 -> (40000 >> 3) | 32768.
    ModelV21 model;
    auto record = grey_record_v21();
    ASSERT_EQ(run_v21(&model.m, *record, bayer_flat(800, 800, 3, {512, 512, 512}), 10, 3), 0);
    // Bit 15 marks a stored count that was divided by 8, so a reader has to test it first: 5000 +
    // 32768 stands for 40000 points. The 225 points of the small picture are stored without it.
    EXPECT_EQ(model.m.results.WpNoHist[5], 5000u + 32768u);
}

TEST(RawAwbChain, FullSizeGeometries)
{
    struct Case
    {
        int width, height;
        int cols, rows;
        int firstBlock, lastRowFirstBlock, lastBlock; // blk_sum_num after rounding
    } cases[] = {
        // 480 x 270 at 4 x 4: blocks of 18 rows x 32 columns.
        {1920, 1080, 480, 270, (18 * 32 * 63 + 32) >> 6, (18 * 32 * 63 + 32) >> 6, (18 * 32 * 63 + 32) >> 6},
        // 8 x 8 forced: 324 x 243, 16 rows x 21 columns; the last row takes 224..242, the last
        // column 294..323.
        {2592, 1944, 324, 243, (16 * 21 * 63 + 32) >> 6, (19 * 21 * 63 + 32) >> 6, (19 * 30 * 63 + 32) >> 6},
    };
    for (const Case &c : cases) {
        ModelV21 model;
        auto record = grey_record_v21();
        ASSERT_EQ(run_v21(&model.m, *record, bayer_flat(c.width, c.height, 3, {512, 512, 512}), 10, 3), 0);
        EXPECT_EQ(model.m.previewImage.cols, c.cols);
        EXPECT_EQ(model.m.previewImage.rows, c.rows);
        const RawAwbResults &res = model.m.results;
        // The blocks are the size divided by 15, rounded down, and the last row and column take
        // the rest. For 324 x 243 that is 21 x 16, with 243 - 14 x 16 = 19 rows and 324 - 14 x 21
        // = 30 columns at the end, so the first count is (21168 + 32) >> 6 = 331 and the last 561.
        EXPECT_EQ(res.blockStats[0][0].blk_sum_num, c.firstBlock) << c.width;
        EXPECT_EQ(res.blockStats[14][0].blk_sum_num, c.lastRowFirstBlock) << c.width;
        EXPECT_EQ(res.blockStats[14][14].blk_sum_num, c.lastBlock) << c.width;
    }
}

TEST(RawAwbChain, WindowOutsideTheImageOrTooSmallIsRefused)
{
    struct Case
    {
        const char *what;
        int width, height;
        std::function<void(RawAwbRegs &)> adjust;
    } cases[] = {
        {"past the right edge", 64, 64, [](RawAwbRegs &r) { r.sw_rawawb_h_offs = 8; }},
        {"56 pixels wide at 4 x 4", 56, 64, nullptr},
        {"below the image", 64, 64, [](RawAwbRegs &r) { r.sw_rawawb_v_size = 80; }},
    };
    for (const Case &c : cases) {
        ModelV21 model;
        auto record = grey_record_v21();
        // A successful run first, so that the refusal has something to clear.
        ASSERT_EQ(run_v21(&model.m, *record, bayer_flat(64, 64, 3, {512, 512, 512}), 10, 3), 0);
        ASSERT_FALSE(model.m.previewImage.empty());
        const cv::Mat raw = bayer_flat(c.width, c.height, 3, {512, 512, 512});
        // A refusal must also drop what the run before left behind: the preview, the statistics
        // and the planes. A caller that ignores the status then finds no old results.
        EXPECT_EQ(run_v21(&model.m, *record, raw, 10, 3, c.adjust), kRawAwbWindowRefused) << c.what;
        EXPECT_TRUE(model.m.previewImage.empty()) << c.what;
        EXPECT_EQ(model.m.results.lightStats[0][0].wpNum, 0) << c.what;
        EXPECT_EQ(model.m.wpPlanes[0], nullptr) << c.what;
    }
}

TEST(RawAwbChain, BadBayerOrder)
{
    ModelV21 model;
    auto record = grey_record_v21();
    // The orders run from 0 to 3. An order of 4 passes the conversion and is turned down by the
    // run with status 1.
    EXPECT_EQ(run_v21(&model.m, *record, bayer_flat(60, 60, 3, {512, 512, 512}), 10, 4), 1);
}
