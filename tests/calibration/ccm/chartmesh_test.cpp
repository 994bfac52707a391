// The chart mesh without widgets: default placement, respacing after a drag, the view's clamp and
// pick rules, the find check, and both measuring modes with their errors and clipping.
#include "chartmesh.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <ostream>

namespace {

using namespace chartmesh;

// The default mesh covers the middle half of the image in both directions. On 1920 x 1080 the
// columns run from 480 to 1440 in five steps of 192 and the rows from 270 to 810 in three steps of
// 180. Points are stored row by row, so point p sits in column p % 6 and row p / 6.
TEST(ChartMesh, DefaultMeshOfFullHd)
{
    const Points c = default_mesh(1920, 1080);
    ASSERT_EQ(c.size(), 24u);
    const double xs[6] = {480, 672, 864, 1056, 1248, 1440};
    const double ys[4] = {270, 450, 630, 810};
    for (int p = 0; p < 24; ++p)
        EXPECT_EQ(c[p], cv::Point2d(xs[p % 6], ys[p / 6])) << p;
    // Corners come out as points 0, 5, 18 and 23: top left, top right, bottom left, bottom right.
    // The index given to drag_corner counts in this order.
    const Points corners = mesh_corners(c);
    EXPECT_EQ(corners, (Points{{480, 270}, {1440, 270}, {480, 810}, {1440, 810}}));
}

TEST(ChartMesh, DragRespacesColumnAndRows)
{
    Points c = default_mesh(1920, 1080);
    // Corner 0 ends both the left column and the top row, so both are spaced evenly again. The
    // left column now runs from (600, 300) to (480, 810), which puts point 6 a third of the way
    // down at (560, 470).
    drag_corner(c, 0, {600, 300});
    EXPECT_EQ(c[0], cv::Point2d(600, 300));
    EXPECT_EQ(c[6], cv::Point2d(560, 470));
    EXPECT_EQ(c[12], cv::Point2d(520, 640));
    // The top row shares the 840 pixels between 600 and 1440 in steps of 168, while y falls by 6
    // per point from 300 to 270.
    const double row0x[6] = {600, 768, 936, 1104, 1272, 1440};
    for (int j = 0; j < 6; ++j) {
        EXPECT_DOUBLE_EQ(c[j].x, row0x[j]) << j;
        EXPECT_DOUBLE_EQ(c[j].y, 300 - 30.0 * j / 5) << j;
    }
    // the other corners did not move; the right column keeps its thirds
    EXPECT_EQ(c[5], cv::Point2d(1440, 270));
    EXPECT_EQ(c[23], cv::Point2d(1440, 810));
    EXPECT_EQ(c[11], cv::Point2d(1440, 450));
    // a right-column drag respaces 11 and 17
    drag_corner(c, 3, {1500, 900});
    // Two thirds of the way from (1440, 270) to (1500, 900) is (1480, 690).
    EXPECT_EQ(c[17], c[5] + 2 * (c[23] - c[5]) / 3);
    EXPECT_EQ(mesh_corners(c)[3], cv::Point2d(1500, 900));
}

struct ClampRow
{
    cv::Point2d in, out;
};

// GoogleTest finds this overload through the argument's namespace and prints the row with it when
// a case fails, instead of the struct's bytes.
void PrintTo(const ClampRow &row, std::ostream *os)
{
    *os << row.in << " -> " << row.out;
}

class ChartMeshClamp : public testing::TestWithParam<ClampRow>
{
};

TEST_P(ChartMeshClamp, StaysWherePatchRectFits)
{
    // A 40 x 40 patch keeps half its size, 20, free at the left and top. At the right and bottom
    // the last argument, 10, is taken off as well: 1920 - 20 - 10 = 1890 and 1080 - 20 - 10 =
    // 1050.
    const ClampRow row = GetParam();
    EXPECT_EQ(clamp_point(row.in, 1920, 1080, 40, 40, 10), row.out);
}

// Each axis is clamped on its own, and a position already in range keeps its fraction.
INSTANTIATE_TEST_SUITE_P(FullHd, ChartMeshClamp,
                         testing::Values(ClampRow{{-50, -50}, {20, 20}}, ClampRow{{20, 21}, {20, 21}},
                                         ClampRow{{5000, 5000}, {1890, 1050}}, ClampRow{{1890.5, 1049}, {1890, 1049}},
                                         ClampRow{{700.25, 300.5}, {700.25, 300.5}}));

// The two bounds are applied one after the other. 12 is not below 10, so it is cut to -4; 5 is
// below 10, so it is raised to 10 and not cut afterwards.
TEST(ChartMesh, TinyImageTakesTheUpperBound)
{
    // upper bound 10 - 10 - 4 = -4 lies below the lower one, 10
    EXPECT_EQ(clamp_point({12, 5}, 10, 10, 20, 20, 4), cv::Point2d(-4, 10));
}

TEST(ChartMesh, PickRadiusAndOrder)
{
    const Points corners = {{100, 100}, {120, 100}, {100, 300}, {300, 300}};
    EXPECT_EQ(pick_corner(corners, {110, 100}), 0);      // both within 30: the lower index
    // Corner 1 is only 10 away here, yet corner 0 wins: the first corner within the radius is
    // taken, not the nearest.
    EXPECT_EQ(pick_corner(corners, {130, 100}), 0);      // exactly 30 away
    EXPECT_EQ(pick_corner(corners, {145, 100}), 1);
    EXPECT_EQ(pick_corner(corners, {150.5, 100}), -1);
    EXPECT_EQ(pick_corner(corners, {200, 200}), -1);
    // The pick needs all four corners. With three it fails even for a point exactly on corner 0.
    EXPECT_EQ(pick_corner(Points(corners.begin(), corners.begin() + 3), {100, 100}), -1);
    EXPECT_EQ(pick_corner({}, {100, 100}), -1);
}

TEST(ChartMesh, FindCheckUsesTheFullPatchSize)
{
    // This mesh runs from (120, 80) to (360, 240), far enough from the borders to pass.
    Points c = default_mesh(480, 320);
    EXPECT_FALSE(mesh_exceeds_image(c, 480, 320, 40, 40));
    c[0] = {30, 100}; // its drawn rectangle starts at 10, the check at 30 - 40
    EXPECT_TRUE(mesh_exceeds_image(c, 480, 320, 40, 40));
    c[0] = {40, 100};
    EXPECT_FALSE(mesh_exceeds_image(c, 480, 320, 40, 40));
    // 450 + 40 = 490 is beyond the width of 480, and 290 + 40 = 330 beyond the height of 320.
    c[23] = {450, 290};
    EXPECT_TRUE(mesh_exceeds_image(c, 480, 320, 40, 40));
}

TEST(ChartMesh, MeasuringRectRoundsTiesToEven)
{
    // 100.5 - 20 = 80.5 goes to the even 80, and 101.5 - 20 = 81.5 to the even 82. For the odd
    // size 41 the half is the whole number 20. The last argument widens the rectangle: 40 + 4 =
    // 44.
    EXPECT_EQ(measuring_rect({100.5, 50.5}, 40, 40, 4), cv::Rect(80, 30, 44, 44));
    EXPECT_EQ(measuring_rect({101.5, 51.5}, 41, 41, 4), cv::Rect(82, 32, 45, 45));
    const cv::Rect2d drawn = patch_rect({101.5, 51.5}, 41, 41, 4);
    EXPECT_DOUBLE_EQ(drawn.x, 81.5);
}

cv::Mat flat_image(int w, int h, cv::Vec3w bgr)
{
    return cv::Mat(h, w, CV_16UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
}

TEST(ChartMeasure, PlainMeansAndGreenPreview)
{
    const cv::Mat image = flat_image(480, 320, cv::Vec3w(1000, 4096, 30000));
    // Mode 1 is the plain mean. The image is in BGR order, so info.R comes from the third channel.
    const Measurement m = measure_patches(image, default_mesh(480, 320), 20, 20, 2, 1);
    ASSERT_TRUE(m.measured);
    EXPECT_TRUE(m.errors.empty());
    for (int p = 0; p < 24; ++p) {
        EXPECT_FLOAT_EQ(m.info.R[p], 30000.0f);
        EXPECT_FLOAT_EQ(m.info.G[p], 4096.0f);
        EXPECT_FLOAT_EQ(m.info.B[p], 1000.0f);
    }
    ASSERT_EQ(m.preview.type(), CV_8UC3);
    // Mat::at takes the row first, so this is the centre of patch 0 at x = 120, y = 80.
    EXPECT_EQ(m.preview.at<cv::Vec3b>(80, 120), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(m.preview.at<cv::Vec3b>(0, 0), cv::Vec3b(4, 16, 117)); // 1000/256, 4096/256, 30000/256
}

TEST(ChartMeasure, ThresholdedModeSkipsLowSamplesAndReportsEmptyChannels)
{
    cv::Mat image = flat_image(480, 320, cv::Vec3w(2000, 2000, 2000));
    const Points mesh = default_mesh(480, 320);
    // patch 6: green all below 768; patch 0: half its red samples below
    const cv::Rect r6 = measuring_rect(mesh[6], 20, 20, 2);
    for (int y = r6.y; y < r6.y + r6.height; ++y)
        for (int x = r6.x; x < r6.x + r6.width; ++x)
            image.at<cv::Vec3w>(y, x)[1] = 700;
    const cv::Rect r0 = measuring_rect(mesh[0], 20, 20, 2);
    for (int y = r0.y; y < r0.y + r0.height; ++y)
        for (int x = r0.x; x < r0.x + r0.width / 2; ++x)
            image.at<cv::Vec3w>(y, x)[2] = 100;
    // Mode 0 leaves samples below the threshold out of the mean, so the red samples of 100 do not
    // pull patch 0 below 2000.
    Measurement m = measure_patches(image, mesh, 20, 20, 2, 0);
    ASSERT_TRUE(m.measured);
    EXPECT_FLOAT_EQ(m.info.R[0], 2000.0f);
    // A channel with no sample left reads 1 and adds an error, but the measurement as a whole
    // still counts. The message numbers patches from 1, so index 6 is patch 7.
    EXPECT_FLOAT_EQ(m.info.G[6], 1.0f);
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0], "The value of G channel in patch(7) is too low(<3)! \n(PatchIndex = 1 - 24)");
    // the plain mode takes every sample
    m = measure_patches(image, mesh, 20, 20, 2, 1);
    // The rectangle is 22 wide, so 11 columns hold 100 and 11 hold 2000, which averages to 1050.
    EXPECT_FLOAT_EQ(m.info.R[0], 1050.0f);
    EXPECT_FLOAT_EQ(m.info.G[6], 700.0f);
}

TEST(ChartMeasure, RectanglesAreClippedToTheImage)
{
    const cv::Mat image = flat_image(100, 80, cv::Vec3w(800, 900, 1000));
    Points mesh = default_mesh(100, 80);
    // The measuring rectangle starts at (88, 68), so clipping leaves 12 x 12 pixels of it.
    mesh[23] = {98, 78}; // rectangle reaches 20 pixels beyond the corner
    for (int mode : {0, 1}) {
        const Measurement m = measure_patches(image, mesh, 20, 20, 2, mode);
        ASSERT_TRUE(m.measured) << mode;
        EXPECT_FLOAT_EQ(m.info.B[23], 800.0f) << mode;
    }
    // One patch without pixels is enough to drop the whole measurement, with the same single error
    // in both modes.
    mesh[23] = {200, 200}; // nothing left after clipping
    for (int mode : {0, 1}) {
        const Measurement m = measure_patches(image, mesh, 20, 20, 2, mode);
        EXPECT_FALSE(m.measured) << mode;
        ASSERT_EQ(m.errors.size(), 1u);
        EXPECT_EQ(m.errors[0], "The color patch mesh grid coordinates exceed image resolution!");
    }
}

} // namespace
