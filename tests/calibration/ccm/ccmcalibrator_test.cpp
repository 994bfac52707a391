// CcmCalibrator's rules: the three curve kinds, the encodings, the search's row rule, the
// saturation window and the user's saturation, applyWbAndCcm, the plot, and the refusals of
// unusable gains.
#include "ccmcalibrator.h"
#include "ccmtest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

namespace {

// Holds the points together with a calibrator initialised from them, without automatic gain and
// with a digital gain of 1. `count` may be smaller than the vector, as in the 45-point test.
struct Lut
{
    int count;
    std::vector<float> y;
    CcmCalibrator calibrator;
    explicit Lut(int n, std::vector<float> points) : count(n), y(std::move(points))
    {
        calibrator.init(y.data(), count, false, 1.0f);
    }
};

TEST(CcmGammaLut, FortyFivePointsFollowTheLogSegments)
{
    std::vector<float> y(49, 0.0f);
    // The values always rise: the smallest step is 90 - 14 = 76, from i = 2 (194) to i = 3 (270).
    // A shifted or repeated point therefore shows up.
    for (int i = 0; i < 45; ++i)
        y[i] = float(i * 90 + (i % 3) * 7);
    Lut lut(45, y);
    const CcmCalibrator &c = lut.calibrator;
    // The first nine points lie one code apart, so the table takes them over directly.
    for (int x = 0; x <= 8; ++x)
        EXPECT_EQ(c.gammaLut[x], c.gammaY[x]) << x;
    // Code 9 lies halfway between two points, and the + 1 rounds the integer half up: for
    // neighbours 734 and 810, (76 + 1) / 2 = 38 gives 772.
    EXPECT_EQ(c.gammaLut[9], ((c.gammaY[9] - c.gammaY[8]) + 1) / 2 + c.gammaY[8]);
    EXPECT_EQ(c.gammaLut[4095], c.gammaY[44]);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(c.gammaLut[c.gammaX[i]], c.gammaY[i]) << "point " << i;
    // The last point sits on 4095 and not on 4096, which makes the last segment 511 codes long and
    // gives the top entry the exact end value.
    EXPECT_EQ(c.gammaX[44], 4095);
    EXPECT_EQ(c.gammaX[43], 3584);
}

TEST(CcmGammaLut, FortyNineAndThirtyThreePoints)
{
    Lut l49(49, ccmtest::srgb_like_curve(49));
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(l49.calibrator.gammaLut[l49.calibrator.gammaX[i]], l49.calibrator.gammaY[i]) << i;

    Lut l33(33, ccmtest::srgb_like_curve(33));
    const CcmCalibrator &c = l33.calibrator;
    // Points are 128 codes apart, so the last is at 32 x 128 = 4096, one past the last code. It
    // only serves as the right end of the final segment.
    EXPECT_EQ(c.gammaX[32], 4096);
    for (int x : {1, 100, 129, 1000, 2050, 4000, 4095}) {
        // For x = 129 this gives k = 1 and t = 1/128.
        const int k = x / 128;
        const float t = float(x - 128 * k) / 128.0f;
        // The sum is truncated as a whole; truncating the product alone could differ where the
        // curve falls.
        EXPECT_EQ(c.gammaLut[x], int(t * float(c.gammaY[k + 1] - c.gammaY[k]) + float(c.gammaY[k]))) << x;
    }
    EXPECT_EQ(c.gammaLogLine.substr(0, 3), "0, ");
}

TEST(CcmEncoding, TopCodesUseTheLastEntryAndKindsDiffer)
{
    Lut lut(49, ccmtest::srgb_like_curve(49));
    const CcmCalibrator &c = lut.calibrator;
    using E = CcmCalibrator::Encoding;
    // 16 v at or above 4093.5 encodes with the last entry.
    EXPECT_EQ(c.encode(4093.5 / 16.0, E::Search), c.gammaLut[4095] / 16.0);
    // The index is 16 v rounded, plus 1: 4093.4 rounds to 4093 and reads entry 4094, while 4093.5
    // rounds to 4094 and reads 4095.
    EXPECT_EQ(c.encode(4093.4 / 16.0, E::Search), c.gammaLut[4094] / 16.0);
    EXPECT_EQ(c.encode(1000.0, E::Search), c.gammaLut[4095] / 16.0);
    // Negative values and NaN both count as 0, which the added 1 turns into entry 1, not entry 0.
    EXPECT_EQ(c.encode(-5.0, E::Search), c.gammaLut[1] / 16.0);
    EXPECT_EQ(c.encode(std::nan(""), E::Search), c.gammaLut[1] / 16.0);
    // halves away from zero: 16 x 10.03125 = 160.5 -> 161 -> index 162
    EXPECT_EQ(c.encode(10.03125, E::Search), c.gammaLut[162] / 16.0);
    // Gain encoding drops the four fraction bits and caps at 255, where Search keeps sixteenths.
    EXPECT_EQ(c.encode(10.03125, E::Gain), double(std::min(c.gammaLut[162] >> 4, 255)));
    EXPECT_LE(c.encode(300.0, E::Evaluate), 255.0);
}

TEST(CcmSearch, RowClampAndNormalisation)
{
    // The row rule of a candidate, as the search applies it.
    const double row[3] = {0.5, 0.2, 4.3};
    // The sum is taken before the clamp: 4.3 becomes 3.99, but the divisor stays 5.0, so 3.99 / 5
    // = 0.798. A clamped row therefore no longer sums to 1 (here 0.938).
    const double sum = row[0] + row[1] + row[2];
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = std::min(std::max(row[c], -3.99), 3.99) / sum;
    EXPECT_NEAR(out[0], 0.1, 1e-12);
    EXPECT_NEAR(out[1], 0.04, 1e-12);
    EXPECT_NEAR(out[2], 0.798, 1e-12);
}

// A fit whose patches equal their reference (identity camera).
struct IdentityFit
{
    std::vector<float> curve = ccmtest::identity_curve(49);
    // Stored by channel: 24 values of R, then 24 of G, then 24 of B, hence the index c * 24 + p.
    float info[72];
    cv::Mat reference = cv::Mat(24, 3, CV_32F);
    cv::Mat weights = cv::Mat::ones(24, 1, CV_32F);
    IdentityFit()
    {
        for (int p = 0; p < 24; ++p)
            for (int c = 0; c < 3; ++c) {
                // Values spread over 20 to 219. Patch 5, channel 1 gives 20 + (185 + 61) % 200 =
                // 66, which is 66 x 257 = 16962 on the 16-bit scale.
                const float v = 20.0f + float((p * 37 + c * 61) % 200);
                reference.at<float>(p, c) = v;
                info[c * 24 + p] = v / 255.0f * 65535.0f;
            }
        // Overwrites the last six patches with greys from 230 down to 30. Automatic white balance
        // needs neutral patches, and equal channels ask for no correction.
        for (int p = 18; p < 24; ++p)
            for (int c = 0; c < 3; ++c) {
                const float v = 230.0f - 40.0f * float(p - 18);
                reference.at<float>(p, c) = v;
                info[c * 24 + p] = v / 255.0f * 65535.0f;
            }
    }
};

TEST(CcmFit, ManualGainsFillEveryRow)
{
    IdentityFit in;
    CcmCalibrator c;
    c.init(in.curve.data(), 49, false, 1.0f);
    const float gains[3] = {1.5f, 1.0f, 2.0f};
    // Mode 1 takes the gains from the array instead of the patches; the last argument is the
    // user's saturation in percent.
    ASSERT_TRUE(c.fit(in.info, in.reference, in.weights, 1, gains, 100));
    ASSERT_EQ(c.wbGains.rows, 24);
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(c.wbGains.at<cv::Vec3f>(r), cv::Vec3f(1.5f, 1.0f, 2.0f)) << r;
}

// With all weights 0 the patches give the search nothing to prefer, so the identity must come
// through it and the saturation steps unchanged.
TEST(CcmFit, ZeroWeightsKeepTheIdentity)
{
    IdentityFit in;
    // `solve` draws from this global generator, so the state is fixed before it runs.
    cv::theRNG().state = 0xffffffff;
    CcmCalibrator c;
    c.init(in.curve.data(), 49, false, 1.0f);
    const float gains[3] = {1, 1, 1};
    ASSERT_TRUE(c.fit(in.info, in.reference, cv::Mat::zeros(24, 1, CV_32F), 1, gains, 100));
    ASSERT_TRUE(c.solve());
    // Pins the length of the search; a change to its stepping shows here even when the matrix
    // stays the same.
    EXPECT_EQ(c.searchIterations, 115129);
    // the identity fits these patches: saturation 100 lies inside the window
    EXPECT_NEAR(c.saturation, 100.0f, 1.0f);
    EXPECT_LT(cv::norm(c.ccmMatrix, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-6);
    EXPECT_EQ(c.errorPlot.type(), CV_8UC3);
    EXPECT_EQ(c.errorPlot.cols, 1801);
    EXPECT_EQ(c.errorPlot.rows, 2001);
}

struct WindowRow
{
    float saturation;
    int user;
    float expectedScale; // chroma scale of the final matrix against the searched one
};

// googletest finds this by argument type, so it must stay in the namespace of `WindowRow`; without
// it a failure prints raw bytes.
void PrintTo(const WindowRow &row, std::ostream *os)
{
    *os << "saturation " << row.saturation << " user " << row.user;
}

class CcmSaturation : public testing::TestWithParam<WindowRow>
{
};

TEST_P(CcmSaturation, WindowAndUserScale)
{
    // The scale applied by solve's steps 5 and 6, for a given evaluated saturation.
    const WindowRow row = GetParam();
    // Saturations from 95 to 110, both included, keep the scale at 1. Outside, the nearer edge is
    // the goal: 120 gives 110 / 120 = 0.917. NaN fails both comparisons and so also keeps 1.
    float scale = 1.0f;
    if (95.0f > row.saturation || row.saturation > 110.0f)
        scale = (row.saturation < 95.0f ? 95.0f : 110.0f) / row.saturation;
    // The user's scale comes after the window and isn't limited by it: 100 with a user value of
    // 120 ends at 1.2, beyond the upper edge.
    if (row.user != 100)
        scale *= float(row.user) / 100.0f;
    EXPECT_NEAR(scale, row.expectedScale, 1e-6);
    // and scaleSaturation by s multiplies the chroma of a grey-free matrix by s
    const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
    const cv::Mat S = CcmCalibrator::scaleSaturation(I, scale);
    // rows keep summing to 1 (neutral stays neutral)
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(cv::sum(S.row(r))[0], 1.0, 2e-3) << r;
}

// Both edges, one value outside on each side, the user's scale alone, and NaN.
INSTANTIATE_TEST_SUITE_P(Rules, CcmSaturation,
                         testing::Values(WindowRow{95.0f, 100, 1.0f}, WindowRow{110.0f, 100, 1.0f},
                                         WindowRow{94.0f, 100, 95.0f / 94.0f}, WindowRow{120.0f, 100, 110.0f / 120.0f},
                                         WindowRow{100.0f, 120, 1.2f}, WindowRow{std::nanf(""), 100, 1.0f}));

TEST(CcmSaturation, UserSaturationRaisesTheMeasuredChroma)
{
    IdentityFit in;
    const float gains[3] = {1, 1, 1};
    float measured[2];
    for (int k = 0; k < 2; ++k) {
        // The same state and zero weights in both runs make the search end alike, so the user's
        // 100 or 120 is the only difference between the two measurements.
        cv::theRNG().state = 0xffffffff;
        CcmCalibrator c;
        c.init(in.curve.data(), 49, false, 1.0f);
        ASSERT_TRUE(c.fit(in.info, in.reference, cv::Mat::zeros(24, 1, CV_32F), 1, gains, k == 0 ? 100 : 120));
        ASSERT_TRUE(c.solve());
        measured[k] = c.saturation;
    }
    EXPECT_NEAR(measured[1] / measured[0], 1.2f, 0.06f);
}

TEST(CcmPlot, IndexTruncatesAndRefusesOutside)
{
    // The index is the value minus the lower bound, cut towards zero: -80.5 gives -0.5 and still
    // lands on 0, 99.9 gives 179. 100.2 gives 180, one past the end, and returns -1. Callers have
    // to test for -1 before indexing.
    EXPECT_EQ(CcmCalibrator::plotIndex(-80.5f, -80, 100), 0);
    EXPECT_EQ(CcmCalibrator::plotIndex(100.2f, -80, 100), -1);
    EXPECT_EQ(CcmCalibrator::plotIndex(99.9f, -80, 100), 179);
    EXPECT_EQ(CcmCalibrator::plotIndex(0.0f, -80, 120), 80);
    EXPECT_EQ(CcmCalibrator::plotIndex(std::nanf(""), -80, 120), -1);
    // the legend's percent sign is printed, not a conversion
    EXPECT_EQ(CcmCalibrator::saturationLegend(101.26f), "Mean camera chroma(saturation) = 101.3%");
}

TEST(CcmApply, IdentitySettingsClearTheLowBits)
{
    CcmCalibrator c;
    const std::vector<float> curve = ccmtest::identity_curve(49);
    c.init(curve.data(), 49, false, 1.0f);
    // Set by hand because no fit has run; a single row of gains is enough here.
    c.wbGains = (cv::Mat_<float>(1, 3) << 1.0f, 1.0f, 1.0f);
    cv::Mat image(4, 8, CV_16UC3);
    cv::randu(image, 0, 61440);
    // Fixed samples for the cut: 61439 becomes 61424, 17 becomes 16 and 15 becomes 0.
    image.at<cv::Vec3w>(0, 0) = cv::Vec3w(61439, 17, 15);
    const cv::Mat before = image.clone();
    const cv::Mat out = c.applyWbAndCcm(image, cv::Mat::eye(3, 3, CV_32F));
    // The input must stay untouched, since cv::Mat copies share their pixels.
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(out.at<cv::Vec3w>(y, x)[ch], image.at<cv::Vec3w>(y, x)[ch] & 0xfff0);
}

TEST(CcmApply, GainsPerChannelAndClampOfTheMatrix)
{
    CcmCalibrator c;
    const std::vector<float> curve = ccmtest::identity_curve(49);
    c.init(curve.data(), 49, false, 1.0f);
    // Gains are ordered R, G, B while pixels are B, G, R, so the unequal outer gains reveal a
    // swap.
    c.wbGains = (cv::Mat_<float>(1, 3) << 2.0f, 1.0f, 0.5f); // R, G, B
    cv::Mat image(1, 2, CV_16UC3);
    image.at<cv::Vec3w>(0, 0) = cv::Vec3w(1000, 1000, 1000); // B, G, R
    image.at<cv::Vec3w>(0, 1) = cv::Vec3w(40000, 100, 40000);
    cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
    m.at<float>(1, 0) = -1.0f; // G' = G - R
    const cv::Mat out = c.applyWbAndCcm(image, m);
    EXPECT_EQ(out.at<cv::Vec3w>(0, 0), cv::Vec3w(496, 0, 2000)); // B 500 -> 496, G 1000 - 2000 clamps to 0
    // R is 40000 x 2, held at 65535 before the matrix, and the table step leaves 65520. G is 100 -
    // 65535, which clamps to 0.
    EXPECT_EQ(out.at<cv::Vec3w>(0, 1), cv::Vec3w(20000 & 0xfff0, 0, 65520)); // R saturates at 65535
}

// The steps written out per sample with OpenCV's own rounding and saturation.
cv::Mat reference_apply(const cv::Mat &image, const cv::Mat &gains, const cv::Mat &ccm, const uint16_t *lut)
{
    cv::Mat out(image.size(), CV_16UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3w p = image.at<cv::Vec3w>(y, x);
            float v[3];
            // saturate_cast rounds halves to even and limits to 0..65535. This happens before the
            // matrix, so the matrix works on whole numbers.
            for (int c = 0; c < 3; ++c) // R, G, B from channels 2, 1, 0
                v[c] = cv::saturate_cast<uint16_t>(float(p[2 - c]) * gains.at<float>(0, c));
            for (int row = 0; row < 3; ++row) {
                const float t = ccm.at<float>(row, 0) * v[0] + ccm.at<float>(row, 1) * v[1] + ccm.at<float>(row, 2) * v[2];
                // The limit comes before the cast to int, which is undefined for values out of
                // range. It also keeps q >> 4 within 0..4095, the table's indices.
                const int q = t >= 65535.0f ? 65535 : (t > 0.0f ? int(t) : 0);
                // Matrix rows are R, G, B and go back to channels 2, 1, 0.
                out.at<cv::Vec3w>(y, x)[2 - row] = uint16_t(lut[q >> 4] * 16);
            }
        }
    return out;
}

TEST(CcmApply, MatchesTheStepsSampleBySample)
{
    CcmCalibrator c;
    const std::vector<float> curve = ccmtest::srgb_like_curve(45);
    c.init(curve.data(), 45, false, 1.0f);
    cv::RNG rng(7);
    cv::Mat image(48, 64, CV_16UC3);
    // The upper bound is exclusive, so 65536 lets 65535 occur.
    rng.fill(image, cv::RNG::UNIFORM, 0, 65536);
    image.at<cv::Vec3w>(0, 0) = cv::Vec3w(65535, 65535, 65535);
    image.at<cv::Vec3w>(0, 1) = cv::Vec3w(0, 0, 0);
    for (const float gR : {1.0f, 1.8765f, 2.5f})
        for (const float gB : {0.5f, 1.3333f, 4.0f}) {
            c.wbGains = (cv::Mat_<float>(1, 3) << gR, 1.0f, gB);
            const cv::Mat ccm = (cv::Mat_<float>(3, 3) << 1.61f, -0.43f, -0.18f, -0.27f, 1.52f, -0.25f, 0.02f,
                                 -0.71f, 1.69f);
            const cv::Mat got = c.applyWbAndCcm(image, ccm);
            // The expected difference is exactly 0, so a faster version of `applyWbAndCcm` has to
            // keep the rounding, the order of the float sums and the truncation.
            EXPECT_EQ(cv::norm(got, reference_apply(image, c.wbGains, ccm, c.gammaLut), cv::NORM_INF), 0.0)
                << gR << " " << gB;
        }
    // halves round to even: 31 x 0.5 = 15.5 -> 16 (one table step, not zero), 63 x 0.5 -> 32, 33 x 0.5 -> 16
    c.wbGains = (cv::Mat_<float>(1, 3) << 0.5f, 0.5f, 0.5f);
    const std::vector<float> identity = ccmtest::identity_curve(49);
    CcmCalibrator plain;
    plain.init(identity.data(), 49, false, 1.0f);
    plain.wbGains = c.wbGains;
    cv::Mat halves(1, 1, CV_16UC3, cv::Scalar(31, 63, 33));
    const cv::Mat h = plain.applyWbAndCcm(halves, cv::Mat::eye(3, 3, CV_32F));
    EXPECT_EQ(h.at<cv::Vec3w>(0), cv::Vec3w(16, 32, 16));
}

// `solveOk` is only looked at when the fit succeeds, so its value in rows with `fitOk` false has
// no effect.
struct RefusalRow
{
    const char *name;
    int wbMode;
    float gains[3];
    // When this is false, `digitalGain` is used as given, which is how the last two rows bring in
    // a bad one.
    bool autoGain;
    float digitalGain;
    bool zeroNeutral; // a neutral patch with a zero channel
    bool fitOk;
    bool solveOk;
};

void PrintTo(const RefusalRow &row, std::ostream *os)
{
    *os << row.name;
}

class CcmRefusal : public testing::TestWithParam<RefusalRow>
{
};

TEST_P(CcmRefusal, UnusableGainsAreRefused)
{
    const RefusalRow row = GetParam();
    IdentityFit in;
    if (row.zeroNeutral)
        in.info[0 * 24 + 20] = 0.0f; // R of patch 20
    CcmCalibrator c;
    c.init(in.curve.data(), 49, row.autoGain, row.digitalGain);
    const bool fitted = c.fit(in.info, in.reference, in.weights, row.wbMode, row.gains, 100);
    EXPECT_EQ(fitted, row.fitOk) << row.name;
    // `solve` builds on the results of a successful `fit`, so it isn't called after a refusal.
    if (fitted)
        EXPECT_EQ(c.solve(), row.solveOk) << row.name;
}

const float kInf = std::numeric_limits<float>::infinity();

// The rows show where each refusal happens: bad white balance gains stop `fit`, while a bad fixed
// digital gain passes `init` and `fit` and is only refused by `solve`. Callers therefore have to
// check both results.
INSTANTIATE_TEST_SUITE_P(
    Rows, CcmRefusal,
    testing::Values(RefusalRow{"auto wb, usable", 0, {1, 1, 1}, true, 1.0f, false, true, true},
                    RefusalRow{"auto wb, zero neutral channel", 0, {1, 1, 1}, true, 1.0f, true, false, false},
                    RefusalRow{"manual zero gain", 1, {0, 1, 1}, false, 1.0f, false, false, false},
                    RefusalRow{"manual infinite gain", 1, {1, 1, kInf}, false, 1.0f, false, false, false},
                    RefusalRow{"manual negative gain", 1, {1, -1, 1}, false, 1.0f, false, false, false},
                    RefusalRow{"fixed digital gain 0", 1, {1, 1, 1}, false, 0.0f, false, true, false},
                    RefusalRow{"fixed digital gain NaN", 1, {1, 1, 1}, false, std::nanf(""), false, true, false}));

} // namespace
