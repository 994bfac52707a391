// One capture through the LSC calibration: its corrected preview equals the float-image path
// (white balance in float, 16 bits, then 8 bits), its tables and work mosaic equal the plain
// whole-image steps (the capture runs by bands of rows), and captures of another size are refused.
#include "bayerimage.h"
#include "lscapply.h"
#include "lsccapture.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LscCapture, PreviewEqualsTheFloatImagePath)
{
    const int w = 64;
    const int h = 48;
    cv::Mat work(h, w, CV_16UC1);
    cv::RNG rng(5);
    // The upper bound is exclusive, so this draws the full 16-bit range 0 to 65535, and bright
    // pixels can saturate once gains are applied.
    rng.fill(work, cv::RNG::UNIFORM, 0, 65536);
    LscGainTables tables;
    for (int c = 0; c < 4; ++c) {
        tables[c] = cv::Mat(17, 17, CV_16UC1);
        // Values run from 900 to 2999; with 1024 as a gain of one that is about 0.88 to 2.93, so
        // the correction darkens at some nodes and brightens at others.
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
    // The balancing below uses the gains the preview call returned, so they are first checked
    // against those of the plain path; otherwise wrong gains would go into the expected image too.
    ASSERT_EQ(cv::countNonZero(expectedGains != gains), 0);
    cv::Mat f;
    colour.convertTo(f, CV_32FC3);
    // Gain column 1 scales channel 0 and column 0 scales channel 2, so the gains are stored in the
    // opposite order to the channels; channel 1 stays as it is.
    f.forEach<cv::Vec3f>([&](cv::Vec3f &p, const int *) {
        p[0] *= gains.at<float>(0, 1);
        p[2] *= gains.at<float>(0, 0);
    });
    cv::Mat balanced;
    cv::Mat expected;
    // Rounding to 16 bits comes before the division and can change the result: 383.6 becomes 384,
    // then 1.5, which rounds to 2, while 383.6 divided directly gives 1.498 and rounds to 1.
    f.convertTo(balanced, CV_16UC3);
    balanced.convertTo(expected, CV_8UC3, 1.0 / 256.0);
    ASSERT_EQ(preview.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(preview, expected, cv::NORM_INF), 0.0);
}

// Height comes before width here, as in cv::Mat, while BandCase holds width first. One seed gives
// the same mosaic at each call.
cv::Mat random_mosaic(int h, int w, uint64_t seed)
{
    cv::Mat m(h, w, CV_16UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

LscGainTables random_tables(uint64_t seed)
{
    LscGainTables tables;
    cv::RNG rng(seed);
    for (int c = 0; c < 4; ++c) {
        tables[c] = cv::Mat(17, 17, CV_16UC1);
        rng.fill(tables[c], cv::RNG::UNIFORM, 900, 3000);
    }
    return tables;
}

// Size and type are compared before cv::norm because it throws when they differ; empty images of
// one type count as equal without reaching it.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

struct BandCase
{
    int width;
    int height;
};

// Odd and even sides, heights that leave a short last band.
const BandCase kBandCases[] = {{64, 48}, {67, 45}, {70, 38}, {35, 67}, {96, 130}};

TEST(LscCapture, BandedMediansEqualTwoWholePlanePasses)
{
    for (const BandCase &c : kBandCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        cv::Mat planes[4];
        for (int k = 0; k < 4; ++k)
            planes[k] = random_mosaic(c.height, c.width, 11 + k);
        cv::Mat plain[4];
        // The first pass writes to plain and leaves planes as the input for the banded call; the
        // second pass then filters plain in place.
        ASSERT_TRUE(filter_bayer_planes(planes, plain, 1));
        ASSERT_TRUE(filter_bayer_planes(plain, plain, 1));
        cv::Mat banded[4];
        lsc_median_twice(planes, banded);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(same(banded[k], plain[k])) << "plane " << k;

        // Listed rows only: edges, neighbours, a row twice, one outside the planes.
        const int last = c.height - 1;
        // For height 48 this is 0, 1, 4, 5, 24, 24, 44, 47, 48 and -1, so the last two must be
        // tolerated although they name no row.
        const std::vector<int> rows = {0, 1, 4, 5, c.height / 2, c.height / 2, last - 3, last, last + 1, -1};
        cv::Mat picked[4];
        lsc_median_twice(planes, picked, &rows);
        // Only listed rows are compared, so the content of the other rows of picked is left open.
        // The range check keeps row() from throwing on the two outside entries.
        for (int k = 0; k < 4; ++k)
            for (int row : rows)
                if (row >= 0 && row <= last)
                    EXPECT_TRUE(same(picked[k].row(row), plain[k].row(row))) << "plane " << k << " row " << row;
    }
}

TEST(LscCapture, TablesAndWorkEqualTheWholeImageSteps)
{
    const LscGainTables otp = random_tables(21);
    for (const BandCase &c : kBandCases) {
        for (int bayer = 0; bayer < 4; ++bayer) {
            // median, Gaussian, median after OTP, median on a non-uniform grid
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " order " +
                             std::to_string(bayer) + " variant " + std::to_string(variant));
                LscCaptureSettings s;
                s.width = c.width;
                s.height = c.height;
                s.bits = 12;
                s.bayer = bayer;
                // Four different levels let the comparison notice a level applied to the wrong
                // colour.
                const int black[4] = {4096, 3000, 3500, 5000};
                std::copy(black, black + 4, s.black);
                s.filter = variant == 1 ? 0 : 1;
                s.otpTables = variant == 2 ? &otp : nullptr;
                const cv::Mat raw = random_mosaic(c.height, c.width, 31 + bayer);

                cv::Mat image = raw.clone();
                ASSERT_TRUE(subtract_black_level_rescaled(image, image, s.black, c.width, c.height, bayer));
                if (s.otpTables) {
                    int xs[16];
                    int ys[16];
                    lsc_uniform_sector_sizes(c.width, c.height, xs, ys);
                    ASSERT_TRUE(apply_lsc_tables_to_raw(image, image, otp, xs, ys, c.width, c.height, bayer, s.bits));
                }
                cv::Mat planes[4];
                ASSERT_TRUE(split_bayer_planes(image, planes, c.width, c.height, bayer));
                // The median runs twice and the Gaussian once, and the capture call has to match
                // these passes.
                ASSERT_TRUE(filter_bayer_planes(planes, planes, s.filter == 1 ? 1 : 0));
                if (s.filter == 1)
                    ASSERT_TRUE(filter_bayer_planes(planes, planes, 1));
                const bool nonlinear = variant == 3;
                LscCalibrator plain(8191, c.width, c.height, 70, 30, nonlinear);
                ASSERT_TRUE(plain.computeTables(planes));

                LscCalibrator calibrator(8191, c.width, c.height, 70, 30, nonlinear);
                LscGainTables tables;
                cv::Mat work;
                ASSERT_EQ(lsc_tables_of_capture(raw, s, calibrator, tables, work), LscCaptureResult::Done);
                // The image was last written before the split into planes, so work must hold the
                // mosaic after black level and OTP gains but before any filtering.
                EXPECT_TRUE(same(work, image));
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(same(tables[k], plain.tables[k])) << "table " << k;
            }
        }
    }
}

TEST(LscCapture, BandedPreviewEqualsTheWholeImagePath)
{
    const LscGainTables tables = random_tables(41);
    for (const BandCase &c : kBandCases) {
        for (int bayer = 0; bayer < 4; ++bayer) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " order " + std::to_string(bayer));
            LscCaptureSettings s;
            s.width = c.width;
            s.height = c.height;
            s.bits = 10;
            s.bayer = bayer;
            int xs[16];
            int ys[16];
            lsc_uniform_sector_sizes(c.width, c.height, xs, ys);
            const cv::Mat work = random_mosaic(c.height, c.width, 51 + bayer);
            cv::Mat gains;
            cv::Mat preview;
            ASSERT_EQ(lsc_preview_of_capture(work, s, tables, xs, ys, gains, preview), LscCaptureResult::Done);

            cv::Mat corrected;
            ASSERT_TRUE(apply_lsc_tables_to_raw(work, corrected, tables, xs, ys, c.width, c.height, bayer, s.bits));
            cv::Mat colour;
            ASSERT_TRUE(demosaic_to_rgb(corrected, colour, bayer));
            EXPECT_TRUE(same(gains, center_wb_gains(colour)));
            cv::Mat expected(c.height, c.width, CV_8UC3);
            const float gr = gains.at<float>(0, 0);
            const float gb = gains.at<float>(0, 1);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const cv::Vec3w p = colour.at<cv::Vec3w>(y, x);
                    // saturate_cast rounds and clamps: 60000 with a gain of 1.5 gives 90000 and is
                    // held at 65535; the step to 8 bits then turns 255.996 into 256 and holds it
                    // at 255.
                    const uint16_t b = cv::saturate_cast<uint16_t>(float(p[0]) * gb);
                    const uint16_t r = cv::saturate_cast<uint16_t>(float(p[2]) * gr);
                    expected.at<cv::Vec3b>(y, x) = {cv::saturate_cast<uint8_t>(float(b) / 256.0f),
                                                    cv::saturate_cast<uint8_t>(float(p[1]) / 256.0f),
                                                    cv::saturate_cast<uint8_t>(float(r) / 256.0f)};
                }
            EXPECT_TRUE(same(preview, expected));
        }
    }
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
    // Two rows fewer than the settings and the calibrator expect, with the same width, are enough
    // for a refusal.
    EXPECT_EQ(lsc_tables_of_capture(cv::Mat::zeros(46, 64, CV_16UC1), s, calibrator, tables, work),
              LscCaptureResult::DoesNotFit);
    // A refused capture must leave the tables as they were, which is empty here because nothing
    // has filled them.
    EXPECT_TRUE(tables.R.empty());
}

} // namespace
