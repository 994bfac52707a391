// The V32 raw AWB statistics model: the register conversion, the 20-bit chain with its
// over-exposure check and weighted exclusion ranges, and the run on a board dump.
#include "awbsim_fixture.h"
#include "bayerfixtures.h"

#include <gtest/gtest.h>

using namespace awbsimtest;

// Loads one record with values that tell the conversion rules apart, such as fractions, negatives
// and weights above 1, converts it once and reads the registers back. Registers that look alike
// can follow different rules: some truncate, some round, some clamp and some keep only the low
// bits.
TEST(RawAwbV32SetParams, EveryRegisterFromItsField)
{
    ModelV32 model;
    model.m.image = RawAwbImageDesc{640, 480, 16, 0};
    auto r = grey_record_v32();
    r->xyDetectionEnable = false;
    r->yuvDetectionEnable = true;
    r->wpDiffLumaWeightEnable = false;
    r->downScaleMode = 2;
    r->blkMeasureMode = 1;
    r->mainWindowMode = 1;
    copy_name(r->resolutionName, "640x480");
    // The fractions are dropped, not rounded: 460.99 must arrive as 460.
    const float window[4] = {8.9f, 6.2f, 600.5f, 460.99f};
    std::copy(window, window + 4, r->mainWindow);
    r->lightSourceNum = 3;
    r->maxR[0] = 200.7f;
    r->minR[0] = 1.5f;
    r->maxY[0] = 250.0f;
    r->minY[0] = -1.0f;
    AwbLightSourceV32 &light = r->lightSource[2];
    // The first two v values are equal, which makes edge 0 flat; the negative u shows that nothing
    // is clamped at zero.
    const float u[4] = {100.3f, -1.0f, 300.0f, 100.3f}, v[4] = {10, 10, 20, 30};
    std::copy(u, u + 4, light.u);
    std::copy(v, v + 4, light.v);
    const float normal[4] = {-1.5f, 0.25f, 0.75f, -0.125f};
    std::copy(normal, normal + 4, light.normal);
    light.thcurve_u[0] = 33.9f;
    light.lineVector[3] = 2.5f;
    light.disP1P2 = 6;
    const float weights[7] = {0.5f, 1.5f, -0.2f, 0.0f, 1.0f, 0.25f, 0.5f};
    const int modes[7] = {1, 3, 0, 1, 3, 1, 1};
    for (int e = 0; e < 7; ++e) {
        r->extraWpRange[e].weight[0] = weights[e];
        r->extraWpRange[e].mode = modes[e];
        r->extraWpRange[e].domain = e & 1;
    }
    // Each entry exceeds one byte, so the check on the last block shows that only the low byte is
    // kept: 0x1200 + 224 = 0x12E0 gives 0xE0.
    for (int b = 0; b < 225; ++b)
        r->wpDiffBlkWeight[b] = uint16_t(0x1200 + b);

    RawAwbRegsV32 regs = {};
    ASSERT_EQ(rawawb_v32_model_set_params(&model.m, *r, &regs), 0);
    EXPECT_EQ(regs.sw_rawawb_wind_size, 1u); // 16 x 8 runs at 8 x 8
    EXPECT_EQ(regs.sw_rawawb_blk_measure_mode, 1u);
    EXPECT_EQ(regs.sw_rawawb_blk_with_luma_wei_en, 1);
    // Each detection has two enable bits that are switched together, so the sum is 0 for off and 2
    // for on.
    EXPECT_EQ(regs.sw_rawawb_xy_en0 + regs.sw_rawawb_xy_en1, 0);
    EXPECT_EQ(regs.sw_rawawb_3dyuv_en0 + regs.sw_rawawb_3dyuv_en1, 2);
    EXPECT_EQ(regs.sw_rawawb_h_offs, 8);
    EXPECT_EQ(regs.sw_rawawb_v_offs, 6);
    EXPECT_EQ(regs.sw_rawawb_h_size, 600);
    EXPECT_EQ(regs.sw_rawawb_v_size, 460);
    // The main window also fills entry 0 of the multi-window list, while the multi-window enable
    // stays off.
    EXPECT_EQ(regs.multiwindow[0].h_size, 600);
    EXPECT_EQ(regs.multiwindow[1].h_size, 0);
    EXPECT_EQ(regs.sw_rawawb_multiwindow_en, 0);
    EXPECT_EQ(regs.sw_rawawb_light_num, 3);
    // The lights in use map to slots of the same number; the entry after the last one stays 0.
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(regs.sw_rawawb_3dyuv_ls_idx[l], l);
    EXPECT_EQ(regs.sw_rawawb_3dyuv_ls_idx[3], 0);
    // Limits: 16 x the first value, truncated; a negative one keeps the low bits.
    EXPECT_EQ(regs.sw_rawawb_r_max, 3211);
    EXPECT_EQ(regs.sw_rawawb_r_min, 24);
    EXPECT_EQ(regs.sw_rawawb_y_max, 4000);
    EXPECT_EQ(regs.sw_rawawb_y_min, 65520);
    // UV x16 without clamping; vertex 4 repeats vertex 0.
    const RawAwbUvRegion &uv = regs.uvRegion[2];
    // Here a half is added before truncation: 100.3 x 16 = 1604.8 becomes 1605, where the limit
    // rule would give 1604.
    EXPECT_EQ(uv.u[0], 1605);
    EXPECT_EQ(uv.u[1], 65521); // -16 + 0.5 -> -15
    EXPECT_EQ(uv.u[2], 4800);
    EXPECT_EQ(uv.u[4], uv.u[0]);
    EXPECT_EQ(uv.v[4], uv.v[0]);
    EXPECT_EQ(uv.islope[0], kRawAwbFlatEdgeSlope);
    // The normal ranges are scaled by 1024: -1.5 gives -1536 and -0.125 gives -128.
    EXPECT_EQ(regs.xyRange[2].nor_x0, -1536);
    EXPECT_EQ(regs.xyRange[2].nor_y1, -128);
    EXPECT_EQ(regs.xyRange[2].sma_x0, 0);
    EXPECT_EQ(regs.yuvSlot[2].rotu[0], 33);
    // The direction starts at index 3 of lineVector and is scaled by 16, so 2.5 gives 40. The
    // shift disP1P2 passes unscaled.
    EXPECT_EQ(regs.yuvSlot[2].vec_x21[0], 40);
    EXPECT_EQ(regs.yuvSlot[2].dis_x1x2, 6);
    // Weights: 0.5 -> 32, 1.5 -> 63, negative -> 63; mode 3 is measured, never weighted.
    const uint32_t weight[7] = {32, 63, 63, 0, 63, 16, 32};
    // Mode 0 sets the same enables as mode 1; what turns it off in practice is its region or its
    // weight, so only mode 3 swaps exclusion for measurement here.
    const uint8_t measen[7] = {0, 1, 0, 0, 1, 0, 0};
    for (int e = 0; e < 7; ++e) {
        EXPECT_EQ(regs.excRange[e].weight, weight[e]) << e;
        EXPECT_EQ(regs.excRange[e].measen, measen[e]) << e;
        EXPECT_EQ(regs.excRange[e].excen0, 1 - measen[e]) << e;
        EXPECT_EQ(regs.excRange[e].domain, uint32_t(e & 1)) << e;
    }
    EXPECT_EQ(regs.sw_rawawb_wp_blk_wei_w[224], 0xE0);
    EXPECT_EQ(regs.sw_rawawb_overexposure_check_en, 1);
    EXPECT_EQ(regs.sw_rawawb_in_overexposure_thr, 254u);
    EXPECT_EQ(regs.sw_rawawb_rshift_to_12bit_en, 0);
    EXPECT_EQ(regs.sw_rawawb_blk_measure_illu_idx, 7u);
}

// Two policies for bad input: a mode outside its range refuses the whole conversion with -2 and
// leaves the light count at 0, while a light count outside 0 to 13 is clamped and the conversion
// succeeds.
TEST(RawAwbV32SetParams, OutOfRangeModesAndLightCounts)
{
    struct Case
    {
        const char *what;
        std::function<void(AwbCalibDataV32 &)> change;
        int status;
        int lights;
    } cases[] = {
        {"downscale 3", [](AwbCalibDataV32 &r) { r.downScaleMode = 3; }, -2, 0},
        {"downscale -1", [](AwbCalibDataV32 &r) { r.downScaleMode = -1; }, -2, 0},
        {"block mode 2", [](AwbCalibDataV32 &r) { r.blkMeasureMode = 2; }, -2, 0},
        {"window mode -1", [](AwbCalibDataV32 &r) { r.mainWindowMode = -1; }, -2, 0},
        {"forty lights", [](AwbCalibDataV32 &r) { r.lightSourceNum = 40; }, 0, 13},
        {"negative lights", [](AwbCalibDataV32 &r) { r.lightSourceNum = -3; }, 0, 0},
    };
    for (const Case &c : cases) {
        // A fresh model, record and register set per case keeps one change from reaching the next.
        ModelV32 model;
        model.m.image = RawAwbImageDesc{64, 64, 16, 0};
        auto record = grey_record_v32();
        c.change(*record);
        RawAwbRegsV32 regs = {};
        EXPECT_EQ(rawawb_v32_model_set_params(&model.m, *record, &regs), c.status) << c.what;
        EXPECT_EQ(regs.sw_rawawb_light_num, c.lights) << c.what;
    }
}

namespace {

// Converts the record, lets the caller patch single registers and runs the model on the RAW. The
// patch has to come after the conversion, which would otherwise overwrite it. The run's status is
// returned unchecked so that callers can also expect a refusal.
int run_v32(RawAwbStatModelV32 *m, const AwbCalibDataV32 &record, const cv::Mat &raw, int bits,
            const std::function<void(RawAwbRegsV32 &)> &adjust = nullptr)
{
    m->image = RawAwbImageDesc{raw.cols, raw.rows, bits, 3};
    // Some tests run the same model several times, so no register value may survive from the run
    // before.
    std::memset(&m->registers, 0, sizeof m->registers);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // int cannot do.
    EXPECT_EQ(rawawb_v32_model_set_params(m, record, &m->registers), 0);
    if (adjust)
        adjust(m->registers);
    return rawawb_v32_model_run(m, raw, nullptr, 1);
}

} // namespace

TEST(RawAwbV32Chain, FlatGreyAtTwelveBits)
{
    ModelV32 model;
    auto record = grey_record_v32();
    // 16-bit samples 32768 -> 20-bit 524288 -> 12-bit 2048.
    ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(60, 60, 3, {32768, 32768, 32768}), 16), 0);
    const RawAwbResultsV32 &res = model.m.results;
    // 225 points of weight 63 x 63 x 63: >> 8.
    for (int set = 0; set < 2; ++set) {
        EXPECT_EQ(res.lightStats[0][set].wpNum, (225LL * 63 * 63 * 63) >> 8);
        // Equal channels have a gain ratio of 1.0, which is 256 in this fixed point.
        EXPECT_EQ(res.lightStats[0][set].sumRGain, (225LL * 256 * 63 * 63 * 63) >> 16);
        EXPECT_EQ(res.lightStats[0][set].lumaHist[5], 225u); // Y8 = 2048 >> 4 = 128
        // The points belong to light 0, so light 1 must collect nothing.
        EXPECT_EQ(res.lightStats[1][set].wpNum, 0);
    }
    // This histogram applies only the exclusion weight: 225 x 63 = 14175, and >> 6 gives 221. The
    // next check is the plain point count.
    EXPECT_EQ(res.WpNoHist[5], (225u * 63) >> 6);
    EXPECT_EQ(res.wpNum2[0], 225u);
    // One pixel per block: 2048 x 63 x 63 -> (v + 32768) >> 16; 3969 -> (3969 + 2048) >> 12.
    EXPECT_EQ(res.blockStats[3][9].blk_sum_g, (2048LL * 3969 + 32768) >> 16);
    EXPECT_EQ(res.blockStats[3][9].blk_sum_num, 1);
    EXPECT_EQ(model.m.limitYuvBuf[1], 2048);
    EXPECT_EQ(model.m.previewImage.at<cv::Vec3b>(0, 0)[1], 128);
}

TEST(RawAwbV32Chain, TenBitSampleWidensTo4092)
{
    ModelV32 model;
    auto record = grey_record_v32();
    // The check has to be off: 1047552 >> 12 = 255 reaches the threshold 254, so every cell would
    // count as over-exposed.
    ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(60, 60, 3, {1023, 1023, 1023}), 10, [](RawAwbRegsV32 &r) {
                  r.sw_rawawb_overexposure_check_en = 0;
              }),
              0);
    // 1023 << 10 = 1047552; with unit gains 1047552 >> 8 = 4092.
    EXPECT_FLOAT_EQ(model.m.gOverR[0], 1.0f);
    // The result is 4092 and not 4095 because widening fills the low bits with zeros.
    EXPECT_EQ(model.m.limitYuvBuf[0], 4092);
}

TEST(RawAwbV32Chain, OverExposedBlockHasNoValidPoint)
{
    ModelV32 model;
    auto record = grey_record_v32();
    cv::Mat raw = bayer_flat(60, 60, 3, {32768, 32768, 32768});
    raw.at<uint16_t>(1, 2) = 65024; // 20-bit 1040384, top byte 254: block (0, 0)
    // 65008 << 4 = 1040128, just below 254 x 4096 = 1040384.
    raw.at<uint16_t>(5, 6) = 65008; // top byte 253 in block (1, 1): not flagged
    ASSERT_EQ(run_v32(&model.m, *record, raw, 16), 0);
    EXPECT_EQ(model.m.wpPlanes[0][0], 0);
    EXPECT_EQ(model.m.wpPlanes[0][1], 1);
    // The planes are stored row by row with 15 points to a row, so point (1, 1) is at 15 + 1 = 16.
    EXPECT_EQ(model.m.wpPlanes[0][16], 1);
    EXPECT_EQ(model.m.results.wpNum2[0], 224u);
}

TEST(RawAwbV32Chain, SixteenByEightBlocks)
{
    ModelV32 model;
    auto record = grey_record_v32();
    // The conversion turns the 16 x 8 mode into 8 x 8, so this size is reached only by patching
    // the register afterwards. The 240 wide, 120 high picture then gives 240 / 16 = 15 by 120 / 8
    // = 15 points.
    ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(240, 120, 3, {32768, 32768, 32768}), 16,
                      [](RawAwbRegsV32 &r) { r.sw_rawawb_wind_size = 2; }),
              0);
    EXPECT_EQ(model.m.previewImage.cols, 15);
    EXPECT_EQ(model.m.previewImage.rows, 15);
}

// Follows the points of light 0 through an exclusion range. A matching weighted range moves them
// from plane 0 to plane 48 and scales their sum; a measured range counts them separately and
// leaves both the plane and the sum alone.
TEST(RawAwbV32Chain, ExclusionWeights)
{
    struct Case
    {
        const char *what;
        float weight;
        int mode;
        int64_t wpNum;
        int plane; // which plane the points of light 0 land in
    } cases[] = {
        {"weight 0 keeps the points in plane 48 and adds nothing", 0.0f, 1, 0, 48},
        {"weight 0.5", 0.5f, 1, (225LL * 3969 * 32) >> 8, 48},
        {"no range matches: full weight", -1.0f, 0, (225LL * 3969 * 63) >> 8, 0},
        {"measured ranges weight nothing", 0.0f, 3, (225LL * 3969 * 63) >> 8, 0},
    };
    for (const Case &c : cases) {
        ModelV32 model;
        auto record = grey_record_v32();
        AwbExtraWpRangeV32 &range = record->extraWpRange[2];
        range.mode = c.mode;
        range.weight[0] = c.weight;
        if (c.weight >= 0) {
            // The bounds 2000 and 2100 enclose 2048, the level of the flat grey, so the points
            // match. The case with a negative weight leaves the region as the record has it.
            range.region[0] = 2000;
            range.region[1] = 2100;
            range.region[2] = 2100;
            range.region[3] = 2000;
        }
        ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(60, 60, 3, {32768, 32768, 32768}), 16), 0) << c.what;
        EXPECT_EQ(model.m.results.lightStats[0][0].wpNum, c.wpNum) << c.what;
        EXPECT_EQ(model.m.wpPlanes[c.plane][7], 1) << c.what;
        // A point lands in one of the two planes, never in both.
        EXPECT_EQ(model.m.wpPlanes[c.plane == 0 ? 48 : 0][7], 0) << c.what;
        if (c.mode == 3) {
            // The range's own statistics hold 225 points while the light's sum keeps its full
            // weight of 63.
            EXPECT_EQ(model.m.results.regionStats[2].wpNum, 225) << c.what;
            EXPECT_EQ(model.m.wpPlanes[32][7], 1) << c.what;
        }
    }
}

TEST(RawAwbV32Chain, GainAboveTheTopCountsAs4095)
{
    ModelV32 model;
    auto record = grey_record_v32();
    // With both detections off the strongly coloured points still count for light 0; otherwise the
    // gain sum could be empty for a reason that has nothing to do with the cap.
    record->uvDetectionEnable = false;
    record->xyDetectionEnable = false;
    // G 12-bit 2048, B 12-bit 64: 2048 x 256 / 64 = 8192 -> 4095.
    ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(60, 60, 3, {32768, 32768, 1024}), 16), 0);
    EXPECT_EQ(model.m.results.lightStats[0][0].sumBGain, (225LL * 4095 * 250047) >> 16);
}

TEST(RawAwbV32Chain, WindowOutsideTheImageOrTooSmallIsRefused)
{
    ModelV32 model;
    auto record = grey_record_v32();
    const cv::Mat raw = bayer_flat(64, 64, 3, {32768, 32768, 32768});
    // This good run comes first on purpose: it fills the results, so the checks below prove that a
    // refused run clears them instead of leaving old numbers.
    ASSERT_EQ(run_v32(&model.m, *record, raw, 16), 0);
    EXPECT_EQ(run_v32(&model.m, *record, raw, 16, [](RawAwbRegsV32 &r) { r.sw_rawawb_h_offs = 2; }),
              kRawAwbWindowRefused);
    EXPECT_TRUE(model.m.previewImage.empty());
    EXPECT_EQ(model.m.results.lightStats[0][0].wpNum, 0);
    // 56 columns make 56 / 4 = 14 points, one short of the 15 that the block grid needs.
    EXPECT_EQ(run_v32(&model.m, *record, bayer_flat(56, 64, 3, {32768, 32768, 32768}), 16), kRawAwbWindowRefused);
}

namespace {

// A dump has one three-channel pixel per point, already reduced from the RAW and at 12-bit scale.
// The arguments are rows then columns, the reverse of the width-first order bayer_flat takes.
cv::Mat grey_dump(int rows, int cols, int value)
{
    return cv::Mat(rows, cols, CV_16UC3, cv::Scalar::all(value));
}

} // namespace

TEST(RawAwbV32Online, RunsOnTheDumpPixels)
{
    ModelV32 model;
    auto record = grey_record_v32();
    // This is the size of the RAW behind the dump, not of the dump: 60 / 4 = 15.
    model.m.image = RawAwbImageDesc{60, 60, 16, 3};
    std::memset(&model.m.registers, 0, sizeof model.m.registers);
    ASSERT_EQ(rawawb_v32_model_set_params(&model.m, *record, &model.m.registers), 0);
    ASSERT_EQ(rawawb_v32_model_run_online(&model.m, grey_dump(15, 15, 2048)), 0);
    // The same sum as the flat grey RAW gives, since both paths weigh 225 points by 63 x 63 x 63.
    EXPECT_EQ(model.m.results.lightStats[0][0].wpNum, (225LL * 250047) >> 8);
    EXPECT_EQ(model.m.previewImage.cols, 15);
    EXPECT_EQ(model.m.previewImage.at<cv::Vec3b>(2, 2)[0], 128);
}

// The registers ask for 30 x 30 points. A smaller dump limits the run to its own size, a larger
// one is cut to 30 x 30, and a side below 15 is refused with an empty preview.
TEST(RawAwbV32Online, ReadsAtMostTheImageItIsGiven)
{
    struct Case
    {
        const char *what;
        int rows, cols;
        int status;
        int previewCols, previewRows;
    } cases[] = {
        {"smaller than the registers", 20, 18, 0, 18, 20},
        {"larger than the registers", 40, 40, 0, 30, 30},
        {"under 15 pixels", 14, 30, kRawAwbWindowRefused, 0, 0},
        {"empty", 0, 0, kRawAwbWindowRefused, 0, 0},
    };
    for (const Case &c : cases) {
        ModelV32 model;
        auto record = grey_record_v32();
        model.m.image = RawAwbImageDesc{120, 120, 16, 3}; // 30 x 30 at 4 x 4
        std::memset(&model.m.registers, 0, sizeof model.m.registers);
        ASSERT_EQ(rawawb_v32_model_set_params(&model.m, *record, &model.m.registers), 0);
        // Even the empty dump keeps the three-channel 16-bit type, so its size is the one thing
        // that can cause the refusal.
        const cv::Mat dump = c.rows > 0 ? grey_dump(c.rows, c.cols, 2048) : cv::Mat(0, 0, CV_16UC3);
        EXPECT_EQ(rawawb_v32_model_run_online(&model.m, dump), c.status) << c.what;
        EXPECT_EQ(model.m.previewImage.cols, c.previewCols) << c.what;
        EXPECT_EQ(model.m.previewImage.rows, c.previewRows) << c.what;
    }
}

TEST(RawAwbV32Chain, LumaHistogramScales)
{
    // 185 x 185 points of exclusion weight 63 in one bin: 2156175 >= 2097152 -> (v >> 9) | 32768.
    ModelV32 model;
    auto record = grey_record_v32();
    ASSERT_EQ(run_v32(&model.m, *record, bayer_flat(740, 740, 3, {32768, 32768, 32768}), 16), 0);
    // The normal >> 6 would give 33690 here and run into bit 15. From 2097152 = 32768 x 64 on, the
    // coarser shift is used and bit 15 marks it: 2156175 >> 9 = 4211, and with the mark 36979.
    EXPECT_EQ(model.m.results.WpNoHist[5], (2156175u >> 9) | 32768u);
    EXPECT_EQ(model.m.results.WpNoHist[4], 0u);
}
