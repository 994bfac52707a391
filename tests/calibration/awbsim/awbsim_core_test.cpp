// What the AWB simulation window computes: the statistics table and its share handlers, black
// levels by ISO, file names, OTP gains, the white-point map, pixel inspection and the runs.
#include "awbsim_fixture.h"
#include "bayerfixtures.h"

#include <gtest/gtest.h>

using namespace awbsimtest;

// ------------------------------------------------------------------ statistics table

TEST(AwbSimStatsTable, CountsGainsAndShares)
{
    // The second index separates the two ranges: 0 holds a light's normal-range sums and 1 its
    // big-range sums. A table cell joins both as "normal, big".
    RawAwbLightStats stats[16][2] = {};
    // WP Number shows the count divided by 1024 and cut to a whole number, so 1024 gives 1 and
    // 3072 gives 3. Gains are averages, the sum over the count: 2048 / 1024 = 2.000 for R and 3072
    // / 1024 = 3.000 for B.
    stats[0][0].wpNum = 1024;
    stats[0][0].sumRGain = 1024 * 2;
    stats[0][0].sumBGain = 1024 * 3;
    stats[1][0].wpNum = 3072;
    stats[1][0].sumRGain = 3072;
    stats[1][0].sumBGain = 3072 / 2;
    stats[1][1].wpNum = 1023; // shows 0 in WP Number, yet its share is not truncated
    stats[1][1].sumRGain = 1023 * 4;
    const AwbStatsCells cells = stats_table_cells(stats, 2);
    ASSERT_EQ(cells.rows.size(), 2u);
    EXPECT_EQ(cells.rows[0].wpNumber, "1, 0");
    EXPECT_EQ(cells.rows[1].wpNumber, "3, 0");
    EXPECT_EQ(cells.rows[0].rGain, "2.000, 0.000"); // no big-range point: 0
    EXPECT_EQ(cells.rows[1].rGain, "1.000, 4.000");
    EXPECT_EQ(cells.rows[1].bGain, "0.500, 0.000");
    EXPECT_EQ(cells.rows[0].normalProb, "0.250");
    EXPECT_EQ(cells.rows[1].normalProb, "0.750");
    // The big total is 0: shares show 0.000, not nan.
    EXPECT_EQ(cells.rows[1].bigProb, "0.000");
    EXPECT_EQ(cells.totals.wpNumber, "4, 0");
    EXPECT_EQ(cells.totals.normalProb, "1.000");
    EXPECT_EQ(cells.totals.bigProb, "0.000");
    // The total gain is the sum of the lights' gains weighted by their shares. The big half stays
    // 0.000 although light 1 has a big gain of 4.000, because the big shares are 0.000.
    EXPECT_EQ(cells.totals.rGain, "1.250, 0.000"); // 0.25 x 2 + 0.75 x 1
    // 0.25 x 3 + 0.75 x 0.5 = 0.75 + 0.375.
    EXPECT_EQ(cells.totals.bGain, "1.125, 0.000");
}

TEST(AwbSimStatsTable, SixtyFourBitCounts)
{
    RawAwbLightStats stats[16][2] = {};
    // Even after the division by 1024 the shown count of 5000000000 is above the 32-bit range, so
    // both the sums and the formatting have to stay 64-bit.
    stats[0][0].wpNum = 1024LL * 5000000000LL;
    stats[0][0].sumRGain = stats[0][0].wpNum;
    const AwbStatsCells cells = stats_table_cells(stats, 1);
    EXPECT_EQ(cells.rows[0].wpNumber, "5000000000, 0");
    EXPECT_EQ(cells.totals.wpNumber, "5000000000, 0");
}

namespace {

// Row fields go in the order WP number, R gain, B gain, normal share, big share. Totals may be
// left out where the handler under test fills them in itself.
AwbStatsCells cells_of(std::vector<AwbStatsRow> rows, AwbStatsRow totals = {})
{
    AwbStatsCells cells;
    cells.rows = std::move(rows);
    cells.totals = std::move(totals);
    return cells;
}

} // namespace

TEST(AwbSimShares, WpNumberEditRecomputesSharesAndTotals)
{
    // Only counts and gains are given; the empty shares must come from the counts. Normal: 30 / 40
    // = 0.750 and 10 / 40 = 0.250, so R totals 0.75 x 1 + 0.25 x 2 = 1.250 and B totals 0.75 x 1 +
    // 0.25 x 3 = 1.500. The big halves use the opposite weights, 0.25 and 0.75.
    AwbStatsCells cells = cells_of({{"30, 10", "1.000, 2.000", "1.000, 1.000", "", ""},
                                    {"10, 30", "2.000, 1.000", "3.000, 1.000", "", ""}});
    stats_wp_number_edited(&cells);
    EXPECT_EQ(cells.rows[0].normalProb, "0.750");
    EXPECT_EQ(cells.rows[1].normalProb, "0.250");
    EXPECT_EQ(cells.rows[0].bigProb, "0.250");
    EXPECT_EQ(cells.rows[1].bigProb, "0.750");
    EXPECT_EQ(cells.totals.wpNumber, "40, 40");
    EXPECT_EQ(cells.totals.rGain, "1.250, 1.250");
    EXPECT_EQ(cells.totals.bGain, "1.500, 1.000");
    EXPECT_EQ(cells.totals.normalProb, "1.000");
    EXPECT_EQ(cells.totals.bigProb, "1.000");
    EXPECT_EQ(cells.rows[0].wpNumber, "30, 10"); // not rewritten
}

TEST(AwbSimShares, WpNumberWithoutCommaAndZeroTotals)
{
    // A count without a comma stands for both ranges, hence the total of "120, 120". Text that is
    // no number counts as 0, and empty gain cells do not stop the recalculation.
    AwbStatsCells cells = cells_of({{"120", "1.0, 1.0", "1.0, 1.0", "", ""}, {"abc, 0", "", "", "", ""}});
    stats_wp_number_edited(&cells);
    EXPECT_EQ(cells.totals.wpNumber, "120, 120");
    EXPECT_EQ(cells.rows[0].normalProb, "1.000");
    // With a total of 0 there is nothing to divide by; the shares must read 0.000 and not nan.
    AwbStatsCells zero = cells_of({{"0, 0", "", "", "", ""}});
    stats_wp_number_edited(&zero);
    EXPECT_EQ(zero.rows[0].normalProb, "0.000");
    EXPECT_EQ(zero.totals.normalProb, "0.000");
}

TEST(AwbSimShares, NormalShareEdits)
{
    // The typed share is held to 0..1 and the other lights split what is left in their old
    // proportions: typing 0.5 over 0.400 leaves 0.5 for the others, so 0.600 becomes 0.600 x 0.5 /
    // 0.600 = 0.500. If the others are all 0 or there are none, nothing can take the rest and the
    // edited light gets 1.000. The shares therefore add up to 1 in each case.
    struct Case
    {
        const char *what;
        std::vector<std::string> shares;
        int k;
        std::string typed;
        std::vector<std::string> expected;
        std::string total;
    } cases[] = {
        {"others rescaled", {"0.400", "0.600", "0.000"}, 0, "0.5", {"0.500", "0.500", "0.000"}, "1.000"},
        {"above 1 held to 1", {"0.400", "0.600", "0.000"}, 1, "2", {"0.000", "1.000", "0.000"}, "1.000"},
        {"negative gives 0", {"0.400", "0.600", "0.000"}, 0, "-1", {"0.000", "1.000", "0.000"}, "1.000"},
        {"not a number gives 0", {"0.250", "0.250", "0.500"}, 2, "x", {"0.500", "0.500", "0.000"}, "1.000"},
        {"all others 0", {"0.300", "0.000"}, 0, "0.3", {"1.000", "0.000"}, "1.000"},
        {"single light", {"0.100"}, 0, "0.2", {"1.000"}, "1.000"},
    };
    for (const Case &c : cases) {
        std::vector<AwbStatsRow> rows;
        for (size_t i = 0; i < c.shares.size(); ++i)
            rows.push_back({"1, 1", "2.000, 5.000", "4.000, 6.000", c.shares[i], "0.123"});
        // The totals start with recognisable values: both 9.000 have to be replaced by the normal
        // sums, while 7.500, 8.250 and 0.999 belong to the big range and have to survive.
        AwbStatsCells cells = cells_of(rows, {"", "9.000, 7.500", "9.000, 8.250", "", "0.999"});
        // The typed text is put into the cell before the handler runs, as after an edit in the
        // table. The handler no longer sees the old share of row k and can only work from the
        // other rows.
        cells.rows[size_t(c.k)].normalProb = c.typed;
        stats_normal_prob_edited(&cells, c.k);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(cells.rows[i].normalProb, c.expected[i]) << c.what << " " << i;
        EXPECT_EQ(cells.totals.normalProb, c.total) << c.what;
        // Every light's normal gains are 2 and 4: the weighted sums are 2 x W and 4 x W; the big
        // parts and the big share stay.
        EXPECT_EQ(cells.totals.rGain, "2.000, 7.500") << c.what;
        EXPECT_EQ(cells.totals.bGain, "4.000, 8.250") << c.what;
        EXPECT_EQ(cells.totals.bigProb, "0.999") << c.what;
        EXPECT_EQ(cells.rows[0].bigProb, "0.123") << c.what;
    }
}

TEST(AwbSimShares, BigShareEditKeepsTheNormalParts)
{
    // The total of the normal R gain, 1.234, deliberately differs from what the rows would give
    // (1.000), so a handler that recomputed the normal half would be noticed. The big halves
    // become 0.5 x 2 + 0.5 x 4 = 3.000 and 0.5 x 3 + 0.5 x 5 = 4.000.
    AwbStatsCells cells = cells_of({{"1, 1", "1.000, 2.000", "1.000, 3.000", "0.500", "0.200"},
                                    {"1, 1", "1.000, 4.000", "1.000, 5.000", "0.500", "0.800"}},
                                   {"", "1.234, 0.000", "5.678, 0.000", "1.000", "1.000"});
    cells.rows[0].bigProb = "0.5";
    stats_big_prob_edited(&cells, 0);
    EXPECT_EQ(cells.rows[0].bigProb, "0.500");
    EXPECT_EQ(cells.rows[1].bigProb, "0.500");
    EXPECT_EQ(cells.totals.rGain, "1.234, 3.000");
    EXPECT_EQ(cells.totals.bGain, "5.678, 4.000");
    EXPECT_EQ(cells.totals.bigProb, "1.000");
    EXPECT_EQ(cells.rows[0].normalProb, "0.500");
    // A row index outside the table changes nothing.
    const AwbStatsCells before = cells;
    stats_big_prob_edited(&cells, 5);
    EXPECT_EQ(cells.totals.rGain, before.totals.rGain);
}

TEST(AwbSimShares, GainOfAStatisticsCell)
{
    // The normal gain is the text before the last comma, or the whole text if there is none. Text
    // that does not parse as a whole gives 0.
    EXPECT_FLOAT_EQ(stats_gain_of_cell("1.500, 1.700"), 1.5f);
    EXPECT_FLOAT_EQ(stats_gain_of_cell("1.25"), 1.25f);
    EXPECT_FLOAT_EQ(stats_gain_of_cell("abc"), 0.0f);
    EXPECT_FLOAT_EQ(stats_gain_of_cell(""), 0.0f);
    EXPECT_FLOAT_EQ(stats_gain_of_cell(" 2 , 1,3"), 0.0f); // "2 , 1" is no number
    EXPECT_EQ(stats_count_of(" -12 "), -12);
    // A count too large for 64 bits gives 0; it is not held to the largest value.
    EXPECT_EQ(stats_count_of("99999999999999999999"), 0);
    EXPECT_FLOAT_EQ(stats_float_of(" 1e2 "), 100.0f);
}

// ------------------------------------------------------------------ black level

TEST(AwbSimBlackLevel, InterpByIso)
{
    // ISO 200 appears twice with different values, which makes a segment of zero length that must
    // not lead to a division by 0. Outside the table the end values hold. Inside it is linear: ISO
    // 300 lies halfway from 200 to 400, so 30 + 10 x 0.5 = 35.
    const float iso[13] = {100, 200, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800};
    const float value[13] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130};
    EXPECT_FLOAT_EQ(interp_by_iso(50, iso, value, 13), 10);
    EXPECT_FLOAT_EQ(interp_by_iso(1e6f, iso, value, 13), 130);
    EXPECT_FLOAT_EQ(interp_by_iso(150, iso, value, 13), 15);
    // Between two equal ISO entries the left value of the last segment that starts at or below.
    EXPECT_FLOAT_EQ(interp_by_iso(200, iso, value, 13), 30);
    EXPECT_FLOAT_EQ(interp_by_iso(300, iso, value, 13), 35);
    // NaN compares false with each table entry, so neither end check can catch it by a plain
    // comparison; the expected result is the first value.
    EXPECT_FLOAT_EQ(interp_by_iso(std::nanf(""), iso, value, 13), 10);
    const float near[13] = {100, 100.0005f, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800, 409600};
    EXPECT_FLOAT_EQ(interp_by_iso(100.0002f, near, value, 13), 10); // step under 0.001
}

TEST(AwbSimBlackLevel, BlcForIso)
{
    BlcCalibData blc = {};
    AwbCalibDataV32 awb = {};
    for (int i = 0; i < 13; ++i) {
        // All four tables share the ISO steps 50, 100, 200 and so on, and each level is constant
        // along them. ISO 300 falls between two entries but interpolates to the same level, so the
        // cases differ only by the enable flags.
        blc.Blc0.iso[i] = blc.Blc1.iso[i] = blc.Ob.iso[i] = awb.blc2ForAwbIso[i] = float(50 << i);
        blc.Blc0.r[i] = 63.9f;
        blc.Blc0.gr[i] = 64.0f;
        blc.Blc0.gb[i] = 65.5f;
        blc.Blc0.b[i] = 66.0f;
        blc.Blc1.r[i] = blc.Blc1.gr[i] = blc.Blc1.gb[i] = blc.Blc1.b[i] = 10.0f;
        blc.Ob.isp_ob_Offset[i] = 4.0f;
        awb.blc2ForAwbR[i] = 1.5f;
    }
    // Levels are summed as floats, cut to whole numbers and then multiplied by 16. The order
    // matters with blc2ForAwb: 63.9 + 1.5 = 65.4 gives 65, whereas cutting each part first would
    // give 64. OB is subtracted with Blc0 alone (63.9 - 4 gives 59), has no effect when Blc1 is on
    // too (63.9 + 10 gives 73), and does not go below 0 by itself.
    struct Case
    {
        const char *what;
        bool blc0, blc1, ob, extra;
        int expected[4];
    } cases[] = {
        {"Blc0 alone", true, false, false, false, {63 * 16, 64 * 16, 65 * 16, 66 * 16}},
        {"Blc0 minus OB", true, false, true, false, {59 * 16, 60 * 16, 61 * 16, 62 * 16}},
        {"OB cancels with both", true, true, true, false, {73 * 16, 74 * 16, 75 * 16, 76 * 16}},
        {"blc2ForAwb added", true, false, false, true, {65 * 16, 64 * 16, 65 * 16, 66 * 16}},
        {"nothing enabled", false, false, true, false, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The records are shared by the cases, so all four flags are set each time and none
        // carries over from the case before.
        blc.Blc0.enable = c.blc0;
        blc.Blc1.enable = c.blc1;
        blc.Ob.enable = c.ob;
        awb.blc2ForAwbEnable = c.extra;
        int out[4];
        blc_for_iso(blc, awb, 300.0f, out);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], c.expected[k]) << c.what << " " << k;
    }
    int first[4];
    // Only entry 0 differs, which shows that the first ISO entry is the one read. The last case
    // left Blc0 and Blc1 disabled and OB enabled, yet 70 is expected: this function adds both
    // levels regardless of their flags and subtracts no OB.
    blc.Blc0.r[0] = 60.7f;
    blc_first_iso(blc, first);
    EXPECT_EQ(first[0], 70 * 16); // 60.7 + 10 truncated
    // The log shows the levels divided by 16 and rounded down: -20 gives -2, as an arithmetic
    // shift by 4 does, where an integer division would give -1.
    const int levels[4] = {1024, 1040, 1040, -20};
    EXPECT_EQ(blc_log_line(levels), "->INFO(AWB): BlcValue(12bit)= 64 ,65 ,65 ,-2 ");
}

// ------------------------------------------------------------------ names, OTP

TEST(AwbSimNames, LightNameAndIso)
{
    // The file name is split at underscores. After a lower-case "vxisp" the light is field 2 and
    // the gain field 6; otherwise the light is field 0 and no ISO is read. ISO is 50 times the
    // gain, with or without the "x": "4" gives 200. A missing gain field is an error with ISO 0,
    // while "0.5x" raises the error flag and still yields 25.
    struct Case
    {
        const char *path;
        bool v32;
        const char *light;
        float iso;
        bool error;
    } cases[] = {
        {"/d/vxisp_x_D65_a_b_c_1x_9.raw", true, "D65", 50, false},
        {"/d/vxisp_x_D65_a_b_c_0.5x_9.raw", true, "D65", 25, true},
        {"/d/vxisp_x_TL84_a_b_c_4_9.raw", true, "TL84", 200, false},
        {"/d/vxisp_x_D65_a_b_c.raw", true, "D65", 0, true},
        {"/d/vxisp_x_A_a_b_c_2x.raw", true, "A", 100, false}, // the extension stays on field 6
        {"vxisp__x__D65_a_b_c_8x_.raw", true, "D65", 400, false}, // empty fields skipped
        {"/d/A_1x_raw.raw", true, "A", 0, false},
        {"/d/d65_foo.raw", false, "d65", 0, false}, // no upper-casing
        {"/d/vxisp_x.raw", false, "", 0, false},
        {"/d/VXISP_x_D65.raw", false, "VXISP", 0, false},
        {"dir//vxisp_q_CWF.raw", false, "CWF.raw", 0, false},
    };
    for (const Case &c : cases) {
        const AwbSimNameInfo info = awbsim_name_info(c.path, c.v32);
        EXPECT_EQ(info.lightName, c.light) << c.path;
        EXPECT_FLOAT_EQ(info.iso, c.iso) << c.path;
        EXPECT_EQ(info.parseError, c.error) << c.path;
    }
}

TEST(AwbSimOtp, ScalesRGrAndBKeepsGb)
{
    cv::Mat planes[4];
    // Each plane gets its own matrix. Assigning one cv::Mat to all four would share the pixels,
    // and each gain would then act on all planes.
    for (auto &plane : planes)
        plane = cv::Mat(2, 2, CV_16UC1, cv::Scalar(1000));
    // 60000 x 1.2 = 72000 does not fit 16 bits; it has to stop at 65535 and not wrap round to
    // 6464.
    planes[3].at<uint16_t>(1, 1) = 60000;
    apply_otp_gains(planes, 1.5f, 0.999f, 1.2f);
    EXPECT_EQ(planes[0].at<uint16_t>(0, 0), 1500);
    EXPECT_EQ(planes[1].at<uint16_t>(0, 0), 999);
    EXPECT_EQ(planes[2].at<uint16_t>(0, 0), 1000);
    EXPECT_EQ(planes[3].at<uint16_t>(0, 0), 1200);
    EXPECT_EQ(planes[3].at<uint16_t>(1, 1), 65535);
}

// ------------------------------------------------------------------ map, inspection

TEST(AwbSimMap, PaintsLightsAndWhitensSharedPoints)
{
    // One byte per pixel of a 2 x 2 image, row by row. Pixel 0 belongs to light 0 alone, pixel 1
    // to lights 0 and 1, pixel 2 to plane 16, which mode 1 shows for light 0, and pixel 3 to
    // planes 32 and 48.
    std::vector<uint8_t> plane0(4, 0), plane1(4, 0), plane16(4, 0), plane32(4, 0), plane48(4, 0);
    plane0[0] = plane0[1] = 1;
    plane1[1] = 1;
    plane16[2] = 1;
    plane32[3] = 1;
    plane48[3] = 1;
    // Entries not assigned below stay null, and painting has to skip them.
    uint8_t *planes[kRawAwbPlaneEntries] = {};
    planes[0] = plane0.data();
    planes[1] = plane1.data();
    planes[16] = plane16.data();
    planes[32] = plane32.data();
    planes[48] = plane48.data();
    const cv::Mat grey(2, 2, CV_8UC3, cv::Scalar::all(50));
    auto paint = [&](const std::vector<int> &lights, int mode, bool exclude) {
        // A cv::Mat copy shares its pixels, so without the clone the paint of one call would still
        // be there in the next.
        cv::Mat image = grey.clone();
        paint_wp_map(&image, planes, lights, mode, exclude);
        std::vector<cv::Vec3b> pixels;
        for (int p = 0; p < 4; ++p)
            pixels.push_back(image.at<cv::Vec3b>(p / 2, p % 2));
        return pixels;
    };
    // Colours are in R, G, B order, like the preview image.
    const cv::Vec3b red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), plain(50, 50, 50);
    EXPECT_EQ(paint({0, 1}, 0, false), (std::vector<cv::Vec3b>{red, white, plain, plain}));
    // The colour follows the light's number and not its place in the list: light 1 is blue even
    // when it is the only one painted.
    EXPECT_EQ(paint({1}, 0, false), (std::vector<cv::Vec3b>{plain, blue, plain, plain}));
    EXPECT_EQ(paint({0}, 1, false), (std::vector<cv::Vec3b>{plain, plain, red, plain}));
    // With the exclude option light 0 keeps its normal points and pixel 3 is added in the same
    // colour.
    EXPECT_EQ(paint({0}, 0, true), (std::vector<cv::Vec3b>{red, red, plain, red}));
    EXPECT_EQ(paint({0}, 2, false), (std::vector<cv::Vec3b>{plain, plain, plain, white}));
    EXPECT_EQ(paint({}, 2, true), (std::vector<cv::Vec3b>{plain, plain, plain, plain}));
    EXPECT_EQ(paint({5}, 0, true), (std::vector<cv::Vec3b>{plain, plain, plain, plain})); // null planes
}

TEST(AwbSimInspection, PixelUnderTheLabelPoint)
{
    // The label point is scaled to the image, rounded and held to the last pixel: 1000 x 480 /
    // 1001 = 479.5 rounds to 480 and is held to 479. A point at x = 480 on a label 480 wide is
    // already outside, and an empty image has no pixel at all.
    struct Case
    {
        int x, y, labelW, labelH, cols, rows;
        bool inside;
        int ix, iy;
    } cases[] = {
        {0, 0, 480, 270, 480, 270, true, 0, 0},
        {479, 269, 480, 270, 480, 270, true, 479, 269},
        {1000, 10, 1001, 100, 480, 270, true, 479, 27},  // twice as wide: the last column
        {1, 0, 4, 4, 2, 2, true, 0, 0},                  // 0.5 rounds to even: 0
        {3, 1, 4, 4, 2, 2, true, 1, 0},                  // 1.5 rounds to 2, held to 1
        {480, 0, 480, 270, 480, 270, false, 0, 0},
        {-1, 0, 480, 270, 480, 270, false, 0, 0},
        {5, 5, 480, 270, 0, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        int ix = 0, iy = 0;
        EXPECT_EQ(preview_pixel_at(c.x, c.y, c.labelW, c.labelH, c.cols, c.rows, &ix, &iy), c.inside) << c.x;
        // The outputs are compared only for points inside; their values after a refusal are not
        // part of the contract.
        if (c.inside) {
            EXPECT_EQ(ix, c.ix) << c.x;
            EXPECT_EQ(iy, c.iy) << c.x;
        }
    }
}

// ------------------------------------------------------------------ runs

TEST(AwbSimRuns, RawRunsAndTheirTrackPoints)
{
    TmpWorkDir dir;
    std::vector<std::string> log;
    // All three runs write to the same log, so the comparison at the end also shows that the
    // second run added no line.
    auto collect = [&log](const std::string &line) { log.push_back(line); };
    ModelV21 v21;
    auto record21 = grey_record_v21();
    // 10-bit levels moved up to 16 bits. The 8-bit preview is this divided by 256: 400 x 64 / 256
    // = 100, and likewise 128 and 150. The R gain of the track point is G over R, 512 / 400.
    const cv::Mat raw = bayer_flat(64, 64, 3, {400 * 64, 512 * 64, 600 * 64});
    AwbSimRun run = awbsim_run_raw_v21(&v21.m, *record21, raw, 64, 64, 3, collect);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(read_file("tmp/out_conf2_s.c").empty());
    // The preview is R, G, B after the run.
    EXPECT_EQ(v21.m.previewImage.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 128, 150));
    const AwbTrackPoint point = track_point_v21(v21.m, 3, 2);
    EXPECT_EQ(point.r, 100);
    EXPECT_EQ(point.b, 150);
    // The buffer holds three values per pixel and 16 pixels per row, because the 64 x 64 image is
    // measured at a quarter of its size each way. Point (3, 2) therefore starts at 3 x (2 x 16 +
    // 3).
    EXPECT_EQ(point.y, float(v21.m.limitYuvBuf[3 * (2 * 16 + 3)]));
    EXPECT_FLOAT_EQ(point.rGain, 512.0f / 400.0f);

    ModelV32 v32;
    auto record32 = grey_record_v32();
    run = awbsim_run_raw_v32(&v32.m, *record32, raw, 64, 64, 3, collect);
    EXPECT_EQ(run.status, 0);
    const AwbTrackPoint point32 = track_point_v32(v32.m, 1, 1);
    // Point (1, 1) is pixel 17 and U is its second value. The V32 buffer is divided by 16 for
    // display, unlike the V21 luma above.
    EXPECT_FLOAT_EQ(point32.u, float(v32.m.limitYuvBuf[3 * 17 + 1]) / 16.0f);
    EXPECT_EQ(v32.m.previewImage.at<cv::Vec3b>(1, 1)[0], 100); // 1600 / 16

    // A RAW smaller than the options: the window does not fit.
    run = awbsim_run_raw_v32(&v32.m, *record32, bayer_flat(32, 64, 3, {100, 100, 100}), 64, 64, 3, collect);
    EXPECT_EQ(run.status, kRawAwbWindowRefused);
    EXPECT_EQ(log, std::vector<std::string>{kAwbSimWindowRefusedLine});
    // The preview of the successful run before must be gone, so that a refused RAW is not shown
    // with an old picture.
    EXPECT_TRUE(v32.m.previewImage.empty());
}

TEST(AwbSimRuns, DumpRunWritesTheMeasurement)
{
    TmpWorkDir dir;
    ModelV32 v32;
    auto record = grey_record_v32();
    // A dump run takes the size from the model, so this has to be set first. 60 x 60 at a quarter
    // each way matches the 15 x 15 dump.
    v32.m.image = RawAwbImageDesc{60, 60, 16, 3};
    const cv::Mat dump(15, 15, CV_16UC3, cv::Scalar(1024, 2048, 3072));
    const AwbSimRun run = awbsim_run_dump_v32(&v32.m, *record, dump, nullptr);
    EXPECT_EQ(run.status, 0);
    // The dump's channels are in reverse order: its third, 3072 / 16 = 192, comes first in the R,
    // G, B preview.
    EXPECT_EQ(v32.m.previewImage.at<cv::Vec3b>(0, 0), cv::Vec3b(192, 128, 64));
    EXPECT_NE(read_file("tmp/MeasureResult.txt").find("WpNoHist:"), std::string::npos);
}

TEST(AwbSimInspection, TrackRowsStopAtThePlanesAndTheLastRun)
{
    TmpWorkDir dir;
    ModelV21 model;
    auto record = grey_record_v21();
    record->yuvDetectionEnable = true;
    record->lsUsedForYuvDetNum = 1;
    copy_name(record->lsUsedForYuvDet[0], "D65");
    AwbRtYuvRegion &rt = record->rtYuvRegion[0];
    // The threshold is 100 at each curve point, so interpolation gives 100 wherever U falls
    // between 0 and 160. The result carries a factor of 16, hence 1600 below.
    for (int j = 0; j < 6; ++j) {
        rt.thcurve_u[j] = float(32 * j);
        rt.thcure_th[j] = 100.0f;
    }
    ASSERT_EQ(awbsim_run_raw_v21(&model.m, *record, bayer_flat(64, 64, 3, {512 * 64, 512 * 64, 512 * 64}), 64, 64, 3,
                                 nullptr)
                  .status,
              0);
    // 32 rows on the page, two lights in the last run: two values; only light 0 has a slot.
    std::vector<yuvDetectResult_t> values = track_lights_v21(model.m, 2, 3, 32);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Th_Interp, 1600);
    EXPECT_EQ(values[1].Th_Interp, 0);
    EXPECT_EQ(track_lights_v21(model.m, 2, 3, 1).size(), 1u);
    // The preview is 16 pixels wide, so x = 16 is the first column beyond it.
    EXPECT_TRUE(track_lights_v21(model.m, 16, 0, 32).empty()); // outside the preview
    // A model that has not run has no buffers or lights to read; the answer is an empty list.
    ModelV32 empty;
    EXPECT_TRUE(track_lights_v32(empty.m, 0, 0, 32).empty());
}

TEST(AwbSimRuns, NoLightsStillMarksMeasuredRanges)
{
    TmpWorkDir dir;
    ModelV21 model;
    auto record = grey_record_v21();
    record->lightSourceNum = 0;
    AwbExtraWpRangeV21 &range = record->extraWpRange[0];
    range.mode = 3;
    // The range spans 0 to 1000 on both axes, enough to take in all measured points.
    range.region[0] = 0;
    range.region[1] = 1000;
    range.region[2] = 1000;
    range.region[3] = 0;
    ASSERT_EQ(awbsim_run_raw_v21(&model.m, *record, bayer_flat(64, 64, 3, {512 * 64, 512 * 64, 512 * 64}), 64, 64, 3,
                                 nullptr)
                  .status,
              0);
    // ASSERT and not EXPECT, since the next line reads through this pointer.
    ASSERT_NE(model.m.wpPlanes[32], nullptr);
    EXPECT_EQ(model.m.wpPlanes[32][0], 1);
    // All 16 x 16 points of the quarter-size image are counted, even though no light is defined.
    EXPECT_EQ(model.m.results.regionStats[0].wpNum, 256);
}
