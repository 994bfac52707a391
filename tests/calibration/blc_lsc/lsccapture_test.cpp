// One capture through the LSC calibration: its corrected preview equals the float-image path
// (white balance in float, 16 bits, then 8 bits), and captures of another size are refused.
#include "bayerimage.h"
#include "lscapply.h"
#include "lsccapture.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

namespace {

TEST(LscCapture, PreviewEqualsTheFloatImagePath)
{
    const int w = 64;
    const int h = 48;
    cv::Mat work(h, w, CV_16UC1);
    cv::RNG rng(5);
    rng.fill(work, cv::RNG::UNIFORM, 0, 65536);
    LscGainTables tables;
    for (int c = 0; c < 4; ++c) {
        tables[c] = cv::Mat(17, 17, CV_16UC1);
        rng.fill(tables[c], cv::RNG::UNIFORM, 900, 3000);
    }
    LscCaptureSettings s;
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.bayer = 1;
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(w, h, xs, ys);
    cv::Mat gains;
    cv::Mat preview;
    ASSERT_EQ(lsc_preview_of_capture(work, s, tables, xs, ys, gains, preview), LscCaptureResult::Done);

    cv::Mat corrected;
    ASSERT_TRUE(apply_lsc_tables_to_raw(work, corrected, tables, xs, ys, w, h, s.bayer, s.bits));
    cv::Mat colour;
    ASSERT_TRUE(demosaic_to_rgb(corrected, colour, s.bayer));
    const cv::Mat expectedGains = center_wb_gains(colour);
    ASSERT_EQ(cv::countNonZero(expectedGains != gains), 0);
    cv::Mat f;
    colour.convertTo(f, CV_32FC3);
    f.forEach<cv::Vec3f>([&](cv::Vec3f &p, const int *) {
        p[0] *= gains.at<float>(0, 1);
        p[2] *= gains.at<float>(0, 0);
    });
    cv::Mat balanced;
    cv::Mat expected;
    f.convertTo(balanced, CV_16UC3);
    balanced.convertTo(expected, CV_8UC3, 1.0 / 256.0);
    ASSERT_EQ(preview.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(preview, expected, cv::NORM_INF), 0.0);
}

TEST(LscCapture, OtherSizesDoNotFit)
{
    LscCaptureSettings s;
    s.width = 64;
    s.height = 48;
    s.bits = 10;
    LscCalibrator calibrator(8191, 64, 48, 100, 1, false);
    LscGainTables tables;
    cv::Mat work;
    EXPECT_EQ(lsc_tables_of_capture(cv::Mat::zeros(46, 64, CV_16UC1), s, calibrator, tables, work),
              LscCaptureResult::DoesNotFit);
    EXPECT_TRUE(tables.R.empty());
}

} // namespace
