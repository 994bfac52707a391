// The calibration pages' Bayer plane, black-level, demosaic and fit helpers.
#include "bayerimage.h"
#include "calibmath.h"

#include "imageops.h"
#include "rawfixtures.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The tests compare the Bayer, filter and fit helpers with slow references, direct OpenCV calls or
// hand-worked numbers. randomMosaic supplies repeatable 16-bit input, referencePlanes sorts it
// pixel by pixel through bayer_channel_of, and valuesOf flattens a matrix for comparison. Since
// that reference relies on bayer_channel_of, the table test of that function carries the plane
// tests that follow. Refusals are checked as a pair: the result value, and what became of the
// outputs.
cv::Mat randomMosaic(int width, int height, uint32_t seed)
{
    // The standard fixes the sequence of mt19937, so a seed gives the same mosaic on different
    // platforms. The cast below keeps the low 16 bits of a draw.
    std::mt19937 gen(seed);
    cv::Mat m(height, width, CV_16UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<uint16_t>(y, x) = uint16_t(gen());
    return m;
}

// The plane of each channel by a per-pixel walk, as a reference.
std::vector<std::vector<uint16_t>> referencePlanes(const cv::Mat &mosaic, int order)
{
    std::vector<std::vector<uint16_t>> planes(4);
    // Halving and doubling drops a surplus odd row or column: 5 rows become 4, and a 1x1 mosaic
    // gives four empty planes.
    for (int y = 0; y < mosaic.rows / 2 * 2; ++y)
        for (int x = 0; x < mosaic.cols / 2 * 2; ++x)
            planes[size_t(bayer_channel_of(order, y, x))].push_back(mosaic.at<uint16_t>(y, x));
    return planes;
}

// Reads through at() row by row, so it also works on a region whose rows are not adjacent in
// memory.
std::vector<uint16_t> valuesOf(const cv::Mat &m)
{
    std::vector<uint16_t> v;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            v.push_back(m.at<uint16_t>(y, x));
    return v;
}

TEST(BayerChannel, TableOfEveryOrderAndPosition)
{
    // Order: even/even, even/odd, odd/even, odd/odd.
    const int expected[5][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}, {0, 0, 0, 0}};
    // 7 stands for an unknown order, which answers channel 0 at the four positions.
    const int orders[5] = {0, 1, 2, 3, 7};
    // The base position (4, 10) is even in both directions, so p = 0 to 3 visits the four
    // parities; p = 2, for instance, reads (5, 10).
    for (int k = 0; k < 5; ++k)
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(bayer_channel_of(orders[k], 4 + p / 2, 10 + p % 2), expected[k][p])
                << "order " << orders[k] << " position " << p;
    EXPECT_EQ(bayer_channel_of(-1, 1, 1), 0);
}

TEST(BayerPlanes, SplitOfTheFourByTwoExampleAndBack)
{
    const cv::Mat mosaic = (cv::Mat_<uint16_t>(2, 4) << 1, 2, 3, 4, 5, 6, 7, 8);
    cv::Mat planes[4];
    ASSERT_TRUE(split_bayer_planes(mosaic, planes, 4, 2, 3));
    // Order 3 has channel 0 at even rows and even columns, which in the first row 1, 2, 3, 4 picks
    // out 1 and 3.
    EXPECT_EQ(valuesOf(planes[0]), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(valuesOf(planes[1]), (std::vector<uint16_t>{2, 4}));
    EXPECT_EQ(valuesOf(planes[2]), (std::vector<uint16_t>{5, 7}));
    EXPECT_EQ(valuesOf(planes[3]), (std::vector<uint16_t>{6, 8}));
    cv::Mat back;
    ASSERT_TRUE(join_bayer_planes(planes, back, 4, 2, 3));
    EXPECT_EQ(valuesOf(back), valuesOf(mosaic));
}

TEST(BayerPlanes, EachOrderAndOddSizesAgainstThePerPixelWalk)
{
    struct Size
    {
        int width;
        int height;
    };
    // The sizes cover even, odd in one or both directions, and sides of 1, where a plane has no
    // rows or no columns but the split still succeeds.
    for (const Size size : {Size{8, 6}, Size{7, 5}, Size{5, 2}, Size{1, 1}, Size{2, 3}}) {
        for (int order = 0; order < 4; ++order) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " order " +
                         std::to_string(order));
            // The seed depends on order and width, so the cases do not share one pattern.
            const cv::Mat mosaic = randomMosaic(size.width, size.height, uint32_t(order + 10 * size.width));
            cv::Mat planes[4];
            ASSERT_TRUE(split_bayer_planes(mosaic, planes, size.width, size.height, order));
            const auto expected = referencePlanes(mosaic, order);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(planes[c].rows, size.height / 2);
                EXPECT_EQ(planes[c].cols, size.width / 2);
                EXPECT_EQ(valuesOf(planes[c]), expected[size_t(c)]) << "plane " << c;
            }
            cv::Mat back;
            ASSERT_TRUE(join_bayer_planes(planes, back, size.width, size.height, order));
            ASSERT_EQ(back.rows, size.height);
            ASSERT_EQ(back.cols, size.width);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    // A surplus row or column belongs to no plane, so its samples cannot come back
                    // and the join leaves zeros there. For 7x5 these are column 6 and row 4.
                    const bool surplus = y >= size.height / 2 * 2 || x >= size.width / 2 * 2;
                    EXPECT_EQ(back.at<uint16_t>(y, x), surplus ? 0 : mosaic.at<uint16_t>(y, x)) << y << "," << x;
                }
        }
    }
}

TEST(BayerPlanes, RefusesUnknownOrdersAndShortInputsLeavingTheOutputs)
{
    const cv::Mat mosaic = randomMosaic(6, 4, 3);
    // Copies of a cv::Mat share their data pointer. Comparing pointers after a refused call
    // therefore shows whether an output was replaced.
    const cv::Mat marker(1, 1, CV_16UC1, cv::Scalar(77));
    cv::Mat planes[4] = {marker, marker, marker, marker};
    for (int order : {-1, 4, 100}) {
        EXPECT_FALSE(split_bayer_planes(mosaic, planes, 6, 4, order)) << order;
        EXPECT_EQ(planes[0].data, marker.data);
    }
    EXPECT_FALSE(split_bayer_planes(mosaic, planes, 6, 6, 3)); // 36 samples asked of 24
    EXPECT_FALSE(split_bayer_planes(mosaic, planes, 0, 4, 3));
    // The size fits here, so the refusal is due to the 8-bit sample type.
    EXPECT_FALSE(split_bayer_planes(cv::Mat(4, 6, CV_8UC1, cv::Scalar(1)), planes, 6, 4, 3));
    EXPECT_EQ(planes[3].data, marker.data);

    cv::Mat good[4];
    ASSERT_TRUE(split_bayer_planes(mosaic, good, 6, 4, 1));
    cv::Mat out = marker;
    // The planes are valid in this call, which isolates the unknown order as the cause.
    EXPECT_FALSE(join_bayer_planes(good, out, 6, 4, 5));
    EXPECT_FALSE(join_bayer_planes(good, out, 8, 4, 1)); // planes of 3 columns for a width of 8
    EXPECT_EQ(out.data, marker.data);
}

TEST(BayerPlanes, PackedRowsOfALongMatrixAndTheRowsOfARegion)
{
    // A continuous 1 x 24 matrix is read as packed rows of the given width.
    const cv::Mat mosaic = randomMosaic(6, 4, 9);
    // reshape makes a new header over the same pixels, so the two calls read the same memory in
    // different shapes.
    const cv::Mat flat = mosaic.reshape(1, 1);
    cv::Mat fromFlat[4];
    cv::Mat fromMosaic[4];
    ASSERT_TRUE(split_bayer_planes(flat, fromFlat, 6, 4, 2));
    ASSERT_TRUE(split_bayer_planes(mosaic, fromMosaic, 6, 4, 2));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(valuesOf(fromFlat[c]), valuesOf(fromMosaic[c]));
    // A region of a larger image is read through its own rows.
    const cv::Mat big = randomMosaic(10, 8, 4);
    // The region keeps the row step of the 10-column image. Reading it as packed rows of 6 would
    // pull in pixels from outside; the clone below is packed and serves as the reference.
    const cv::Mat region = big(cv::Rect(2, 1, 6, 4));
    cv::Mat fromRegion[4];
    cv::Mat fromCopy[4];
    ASSERT_TRUE(split_bayer_planes(region, fromRegion, 6, 4, 0));
    ASSERT_TRUE(split_bayer_planes(region.clone(), fromCopy, 6, 4, 0));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(valuesOf(fromRegion[c]), valuesOf(fromCopy[c]));
}

TEST(BayerPlanes, TheViewersPlanesComeFromTheSameWalk)
{
    const cv::Mat mosaic = randomMosaic(10, 6, 21);
    for (int order : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(order);
        const BayerPlanes viewer = splitBayerPlanes(mosaic.ptr<uint16_t>(), 10, 6, order);
        cv::Mat planes[4];
        ASSERT_TRUE(split_bayer_planes(mosaic, planes, 10, 6, order > 3 ? 3 : order)); // the viewer reads 9 as RGGB
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(viewer.plane[c], valuesOf(planes[c]));
        std::vector<uint16_t> merged(60, 0);
        // Merging with the same order has to undo the split for the unknown order 9 too, so both
        // viewer functions must fall back in the same way.
        mergeBayerPlanes(viewer, merged.data(), 10, 6, order);
        EXPECT_EQ(merged, valuesOf(mosaic));
    }
}

TEST(BlackLevel, RescaledAndPlainExamples)
{
    const int black[4] = {4096, 4096, 4096, 4096};
    // With level 4096 the rescaled form maps 65535 to 61439 * 65535 / 61439 = 65535, while the
    // plain form leaves 61439. A sample of 4095 lies one below the level and is cut to 0 in both.
    const cv::Mat src = (cv::Mat_<uint16_t>(1, 4) << 4096, 65535, 4095, 0);
    cv::Mat out;
    ASSERT_TRUE(subtract_black_level_rescaled(src, out, black, 4, 1, 3));
    EXPECT_EQ(valuesOf(out), (std::vector<uint16_t>{0, 65535, 0, 0}));
    ASSERT_TRUE(subtract_black_level(src, out, black, 4, 1, 3));
    EXPECT_EQ(valuesOf(out), (std::vector<uint16_t>{0, 61439, 0, 0}));
}

// The 7x5 size shows that the surplus row and column are corrected as well, although a plane split
// would drop them.
TEST(BlackLevel, EachPixelTakesItsChannelsLevelInPlace)
{
    const int black[4] = {1000, 2000, 3000, 4000}; // R, Gr, Gb, B
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        const cv::Mat original = randomMosaic(7, 5, uint32_t(order + 50));
        // The in-place call overwrites its input, so it works on a clone and the original stays
        // available for the expected values.
        cv::Mat m = original.clone();
        ASSERT_TRUE(subtract_black_level_rescaled(m, m, black, 7, 5, order));
        cv::Mat plain;
        ASSERT_TRUE(subtract_black_level(original, plain, black, 7, 5, order));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const int p = original.at<uint16_t>(y, x);
                const int b = black[bayer_channel_of(order, y, x)];
                // Repeats the formula in single precision, with 0.5 added so that the cut to a
                // whole number rounds. Using double here could move a value by one and break the
                // exact comparison.
                const float v = (float(p) - float(b)) * 65535.0f / (65535.0f - float(b)) + 0.5f;
                const int expected = v < 0 ? 0 : v > 65535 ? 65535 : int(v);
                EXPECT_EQ(m.at<uint16_t>(y, x), expected) << y << "," << x;
                EXPECT_EQ(plain.at<uint16_t>(y, x), std::max(p - b, 0)) << y << "," << x;
            }
    }
}

TEST(BlackLevel, ExtremeLevelsGiveNoUndefinedValues)
{
    // A level of 65535 makes the divisor 65535 - 65535 zero. The sample 65535 would then give 0 /
    // 0, which has no defined conversion to an integer, so the expected result is a plain 0.
    const int full[4] = {65535, 65535, 65535, 65535};
    // Subtracting a negative level adds 100, so 65535 needs the upper limit to avoid wrapping
    // round to a small number.
    const int negative[4] = {-100, -100, -100, -100};
    const cv::Mat src = (cv::Mat_<uint16_t>(1, 3) << 0, 100, 65535);
    cv::Mat out;
    ASSERT_TRUE(subtract_black_level_rescaled(src, out, full, 3, 1, 0));
    EXPECT_EQ(valuesOf(out), (std::vector<uint16_t>{0, 0, 0}));
    ASSERT_TRUE(subtract_black_level(src, out, negative, 3, 1, 0));
    EXPECT_EQ(valuesOf(out), (std::vector<uint16_t>{100, 200, 65535}));
    EXPECT_FALSE(subtract_black_level(src, out, negative, 4, 1, 0)); // short source
}

TEST(PlaneFilters, MethodsMatchOpenCvAndAnUnknownMethodChangesNothing)
{
    cv::Mat planes[4];
    ASSERT_TRUE(split_bayer_planes(randomMosaic(24, 20, 5), planes, 24, 20, 3));
    // Kept apart because planes is filtered in place at the end, and the refused call has to be
    // checked against the untouched data.
    const cv::Mat before = planes[1].clone();
    cv::Mat expected[3];
    // The position in expected is the method number: 0 is Gaussian, 1 median and 2 box, each with
    // a 5x5 window. A sigma of 0 lets OpenCV derive it from the window size.
    cv::GaussianBlur(planes[1], expected[0], cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::medianBlur(planes[1], expected[1], 5);
    cv::blur(planes[1], expected[2], cv::Size(5, 5));
    for (int method = 0; method < 3; ++method) {
        cv::Mat out[4];
        ASSERT_TRUE(filter_bayer_planes(planes, out, method));
        // A maximum norm of 0 means that no pixel differs.
        EXPECT_EQ(cv::norm(out[1], expected[method], cv::NORM_INF), 0) << method;
    }
    EXPECT_FALSE(filter_bayer_planes(planes, planes, 3));
    EXPECT_EQ(cv::norm(planes[1], before, cv::NORM_INF), 0);
    ASSERT_TRUE(filter_bayer_planes(planes, planes, 1)); // in place, as the LSC page filters
    EXPECT_EQ(cv::norm(planes[1], expected[1], cv::NORM_INF), 0);
}

TEST(Demosaic, ChannelContentPerOrder)
{
    // A mosaic of flat colour levels: the result's interior shows them in each function's order.
    const uint16_t r = 40000, g = 20000, b = 9000;
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        const std::vector<uint16_t> samples = fixtures::bayerMosaic(8, 8, order, r, g, b);
        // The matrix wraps the vector's memory without copying it, so samples has to stay alive
        // for as long as mosaic is used.
        const cv::Mat mosaic(8, 8, CV_16UC1, const_cast<uint16_t *>(samples.data()));
        cv::Mat rgb;
        cv::Mat bgr;
        ASSERT_TRUE(demosaic_to_rgb(mosaic, rgb, order));
        ASSERT_TRUE(demosaic_to_bgr(mosaic, bgr, order));
        ASSERT_EQ(rgb.type(), CV_16UC3);
        // With flat colour levels, interpolation returns the levels themselves. The pixel (4, 4)
        // lies inside the 8x8 image, away from any special handling of the border.
        EXPECT_EQ(rgb.at<cv::Vec3w>(4, 4), cv::Vec3w(b, g, r)); // blue, green, red
        EXPECT_EQ(bgr.at<cv::Vec3w>(4, 4), cv::Vec3w(r, g, b)); // red, green, blue
    }
    const cv::Mat mosaic(4, 4, CV_16UC1, cv::Scalar(500));
    cv::Mat out;
    // An unknown order returns false but still delivers a three-channel image, filled with zeros,
    // unlike the plane split that leaves its outputs as they were.
    EXPECT_FALSE(demosaic_to_rgb(mosaic, out, 4));
    EXPECT_EQ(out.type(), CV_16UC3);
    // countNonZero takes one channel, so the three are first viewed as one.
    EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);
}

TEST(CenterGains, CentralFifthAndDegenerateImages)
{
    EXPECT_EQ(center_wb_gains(cv::Mat(10, 10, CV_16UC3, cv::Scalar(300, 300, 300))).at<float>(0, 1), 1.0f);
    // The image is filled with ones and the window with other values, so a window that is too
    // large or shifted changes the gains. A fifth of 30 by 20 is 6 by 4 pixels, centred at column
    // 12 and row 8.
    cv::Mat image(20, 30, CV_16UC3, cv::Scalar(1, 1, 1));
    // Window: columns 12..17, rows 8..11; outside it nothing counts.
    image(cv::Rect(12, 8, 6, 4)).setTo(cv::Scalar(100, 200, 400));
    const cv::Mat gains = center_wb_gains(image);
    ASSERT_EQ(gains.type(), CV_32FC1);
    EXPECT_FLOAT_EQ(gains.at<float>(0, 0), 0.5f); // G / R on a blue, green, red image
    EXPECT_FLOAT_EQ(gains.at<float>(0, 1), 2.0f); // G / B
    // A height of 9 is too small for a window, so the gains stay at 1 even though the levels 5, 6
    // and 7 would give other ratios.
    const cv::Mat tiny = center_wb_gains(cv::Mat(9, 40, CV_16UC3, cv::Scalar(5, 6, 7)));
    EXPECT_EQ(tiny.at<float>(0, 0), 1.0f);
    EXPECT_EQ(tiny.at<float>(0, 1), 1.0f);
    // Red and blue are zero here, so the ratio would divide by zero; the gain stays at 1 instead.
    const cv::Mat dark = center_wb_gains(cv::Mat(10, 10, CV_16UC3, cv::Scalar(0, 50, 0)));
    EXPECT_EQ(dark.at<float>(0, 0), 1.0f);
}

TEST(PolynomialFits, ExamplesAndRefusals)
{
    const double x[3] = {0, 1, 2};
    const double y[3] = {1, 6, 17}; // 1 + 2x + 3x^2
    double coef[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(fit_polynomial5(x, y, 3, 2, coef), 0);
    EXPECT_NEAR(coef[0], 1, 1e-9);
    EXPECT_NEAR(coef[1], 2, 1e-9);
    EXPECT_NEAR(coef[2], 3, 1e-9);
    // Degree 2 writes three coefficients, constant term first, and leaves the rest of the array
    // alone.
    EXPECT_EQ(coef[3], 9);

    double untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const double x5[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(fit_polynomial5(x5, x5, 5, 5, untouched), -1); // degree not below the point count
    const double x9[9] = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
    double y9[9];
    for (int i = 0; i < 9; ++i)
        y9[i] = 1 - x9[i] + 0.5 * x9[i] * x9[i] * x9[i];
    // Nine points would be enough for degree 6, so this refusal is the degree limit of the
    // function itself.
    EXPECT_EQ(fit_polynomial5(x9, y9, 9, 6, untouched), -1);
    const double sameX[3] = {2, 2, 2};
    // Points with one shared x do not determine a slope, so the equations have no unique solution.
    EXPECT_EQ(fit_polynomial5(sameX, y, 3, 1, untouched), -1); // a zero pivot
    // The three refused calls used the same array, and none of them may have written to it.
    for (double v : untouched)
        EXPECT_EQ(v, 9);
    // The data is a cubic, 1 - x + 0.5x^3, so a degree 7 fit has to find -1 and 0.5 again and no
    // more than rounding noise elsewhere. The array's 8 entries are just enough for degree 7.
    ASSERT_EQ(fit_polynomial7(x9, y9, 9, 7, coef), 0);
    EXPECT_NEAR(coef[3], 0.5, 1e-6);
    EXPECT_NEAR(coef[1], -1, 1e-6);
    // Eight points with degree 8 break the rule that the degree stays below the number of points.
    EXPECT_EQ(fit_polynomial7(x9, y9, 8, 8, coef), -1);
}

TEST(PolynomialEvaluation, CoefficientOrders)
{
    const double four[5] = {1, 0, 0, 0, 0};
    // eval_poly4 takes the highest power first, so a leading 1 at x = 2 gives 2^4 = 16. eval_poly6
    // takes the constant first and gives 1 for the same pattern; mixing up the two orders goes
    // unnoticed by the compiler.
    EXPECT_EQ(eval_poly4(2, four), 16);
    const double six[7] = {1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(eval_poly6(2, six), 1);
    const double mixed[7] = {1, 2, 0, 0, 0, 0, 3};
    // The sum is 1 + 2 * 2 + 3 * 2^6 = 197, which fixes both ends of the coefficient order.
    EXPECT_EQ(eval_poly6(2, mixed), 1 + 4 + 3 * 64);
}

TEST(HighestSetBit, Examples)
{
    EXPECT_EQ(highest_set_bit(0), 0);
    // Bits count from 0, so the values 0 and 1 give the same answer, and a caller that has to tell
    // them apart must test for 0 itself. The value -1 counts as its bit pattern, with bit 31 set.
    EXPECT_EQ(highest_set_bit(1), 0);
    EXPECT_EQ(highest_set_bit(8), 3);
    EXPECT_EQ(highest_set_bit(6), 2);
    EXPECT_EQ(highest_set_bit(-1), 31);
    EXPECT_EQ(highest_set_bit(1 << 30), 30);
}

} // namespace
