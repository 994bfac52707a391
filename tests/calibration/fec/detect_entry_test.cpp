// The detector's entry on rendered chessboards: results, buffer layout, the order of four
// boards, accuracy against the known corners, and the corner drawing.
#include "chessboard_render.h"
#include "detectPoint_app.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace chessboard;

namespace {

// Runs the detector on rendered chessboards and compares the corners it returns with the positions
// the renderer knows. detect() fills the output buffer with this marker value before the call, so
// untouched() can tell whether an unsuccessful detection wrote into it. errorsAgainst() first
// brings the rendered corners into the detector's layout, then measures one board's slice of the
// buffer. The drawing tests go the other way: they hand such a buffer to the drawing code and read
// the pixels back.
constexpr double kUntouched = 7.0;

struct Detection
{
    // Starts at a value that no case here expects (they expect 1, 0 or -1), so an entry that
    // leaves the result unset fails the comparison.
    int result = -2;
    std::vector<double> buffer;
};

// Sizes the buffer for the boards asked for, not for those in the picture, since the entry lays
// its output out by the requested count.
Detection detect(const cv::Mat &image, int horizontal, int vertical, int boards)
{
    Detection d;
    // Two doubles per corner: 11 x 8 corners on four boards take 2 * 11 * 8 * 4 = 704 values. The
    // cast comes early so that the whole product is computed as size_t.
    d.buffer.assign(2 * static_cast<std::size_t>(horizontal) * vertical * boards, kUntouched);
    detect_chessboards(image, horizontal, vertical, boards, d.buffer.data(), &d.result);
    return d;
}

// Distances between expected and detected corners in pixels; max catches a single stray corner
// that the RMS over a whole board would hide.
struct Errors
{
    double rms = 0.0;
    double max = 0.0;
};

// Errors of board b of the buffer against rendered board k, pair by pair.
Errors errorsAgainst(const Detection &d, int b, const std::vector<cv::Point2d> &truth, int horizontal, int vertical)
{
    const std::vector<double> expected = fectest::bufferLayout(truth, horizontal, vertical);
    // One board fills expected.size() doubles, so an 11 x 8 board takes 176 and board 2 starts at
    // offset 352.
    const double *got = d.buffer.data() + expected.size() * b;
    Errors e;
    double sum = 0.0;
    for (std::size_t k = 0; k < expected.size() / 2; ++k) {
        // Corners are compared by position in the list, not by nearest neighbour, so the right
        // corners in a wrong order give large errors.
        const double dist = std::hypot(expected[2 * k] - got[2 * k], expected[2 * k + 1] - got[2 * k + 1]);
        sum += dist * dist;
        e.max = std::max(e.max, dist);
    }
    // Half the number of doubles is the number of corners: 176 / 2 = 88.
    e.rms = std::sqrt(sum / (expected.size() / 2));
    return e;
}

bool untouched(const Detection &d)
{
    // Exact comparison works because the marker is stored and read back without arithmetic.
    for (double v : d.buffer) {
        if (v != kUntouched)
            return false;
    }
    return true;
}

// Top row of the red pixels above the corner (the index label rises from its baseline there).
int labelTop(const cv::Mat &image, cv::Point corner)
{
    // Stops short of the corner so that its own red mark is not taken for the label. For a corner
    // at (300, 300) the scan covers rows 0 to 295 and columns 298 to 329.
    for (int y = 0; y < corner.y - 4; ++y) {
        for (int x = corner.x - 2; x < corner.x + 30; ++x) {
            if (image.at<cv::Vec3b>(y, x)[2] > 0)
                return y;
        }
    }
    // With no red found the height computed from this becomes 0.
    return corner.y;
}

} // namespace

struct ResultCase
{
    const char *name;
    int renderedBoards; // 0: a uniform grey picture
    int renderedRows;
    int wanted;
    // What the entry must report: 1 when the wanted boards are found, 0 when their number differs
    // or there is no grid, -1 when the grid has another size than the pattern.
    int result;
};

class DetectChessboardsResult : public ::testing::TestWithParam<ResultCase>
{
};

TEST_P(DetectChessboardsResult, ByCase)
{
    const ResultCase &c = GetParam();
    // Stays in use as the picture when renderedBoards is 0; otherwise the rendering replaces it.
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    if (c.renderedBoards > 0) {
        fectest::RenderOptions o;
        o.boards = c.renderedBoards;
        o.vertical = c.renderedRows;
        image = fectest::renderChessboards(o).image;
    }
    const Detection d = detect(image, 11, 8, c.wanted);
    EXPECT_EQ(d.result, c.result) << c.name;
    // A detection that falls short must not leave partial output: with one board found and four
    // wanted, even the first board's slice keeps the marker.
    if (c.result != 1)
        EXPECT_TRUE(untouched(d)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectChessboardsResult,
    ::testing::Values(ResultCase{"one board, one wanted", 1, 8, 1, 1}, ResultCase{"one board, four wanted", 1, 8, 4, 0},
                      ResultCase{"four boards, one wanted", 4, 8, 1, 0}, ResultCase{"four boards, four wanted", 4, 8, 4, 1},
                      ResultCase{"uniform picture: no grid", 0, 8, 1, 0},
                      ResultCase{"grid of 11 x 9 for a pattern of 11 x 8", 1, 9, 1, -1}));

TEST(DetectChessboards, TakesAGreyPictureAsItIs)
{
    const fectest::Rendering r = fectest::renderChessboards(fectest::RenderOptions());
    cv::Mat grey;
    cv::cvtColor(r.image, grey, cv::COLOR_BGR2GRAY);
    // The same entry takes one channel here and three in the other tests, with the same layout and
    // accuracy expected.
    const Detection d = detect(grey, 11, 8, 1);
    ASSERT_EQ(d.result, 1);
    EXPECT_LT(errorsAgainst(d, 0, r.corners[0], 11, 8).max, 0.5);
}

// Pair i x V + j of a board is the corner in column i and row j, whatever the board's turn.
TEST(DetectChessboards, ColumnByColumnLayout)
{
    // Turns in both directions, one of them large, must not change which corner counts as the
    // first.
    for (double spin : {8.0, 40.0, -30.0}) {
        fectest::RenderOptions o;
        o.spinDegrees = spin;
        const fectest::Rendering r = fectest::renderChessboards(o);
        const Detection d = detect(r.image, 11, 8, 1);
        ASSERT_EQ(d.result, 1) << "spin " << spin;
        for (int i = 0; i < 11; ++i) {
            for (int j = 0; j < 8; ++j) {
                // The renderer lists corners row by row, the detector column by column. For column
                // 2 and row 3 the truth is at 11 * 3 + 2 = 35, while the buffer has pair 2 * 8 + 3
                // = 19, at doubles 38 and 39.
                const cv::Point2d truth = r.corners[0][11 * j + i];
                EXPECT_NEAR(d.buffer[2 * (i * 8 + j)], truth.x, 0.5) << "spin " << spin << " column " << i << " row " << j;
                EXPECT_NEAR(d.buffer[2 * (i * 8 + j) + 1], truth.y, 0.5) << "spin " << spin << " column " << i << " row " << j;
            }
        }
    }
}

TEST(DetectChessboards, FourBoardsByDistanceOfTheirFirstCornerFromTheOrigin)
{
    fectest::RenderOptions o;
    o.boards = 4;
    const fectest::Rendering r = fectest::renderChessboards(o);
    const Detection d = detect(r.image, 11, 8, 4);
    ASSERT_EQ(d.result, 1);
    // Below any distance, so the first board passes the strictly increasing check.
    double previous = -1.0;
    std::vector<bool> matched(4, false);
    for (int b = 0; b < 4; ++b) {
        // 176 is 2 * 11 * 8, the doubles of one board.
        const double *first = d.buffer.data() + 176 * b;
        const double distance = std::hypot(first[0], first[1]);
        EXPECT_GT(distance, previous) << b;
        previous = distance;
        for (int k = 0; k < 4; ++k) {
            // The detector's order need not be the renderer's, so each detected board is tried
            // against the four rendered ones. The flags make sure that no rendered board is
            // matched twice, and the count after the loop that none is left out.
            if (errorsAgainst(d, b, r.corners[k], 11, 8).max < 1.0) {
                EXPECT_FALSE(matched[k]);
                matched[k] = true;
            }
        }
    }
    EXPECT_EQ(std::count(matched.begin(), matched.end(), true), 4);
}

TEST(SortBoardsByFirstPoint, NearestToTheOriginFirst)
{
    // The distances of the first points are about 300.2, 7.1, 141.4 and 200. The first board also
    // holds (0, 0) as its second point, which would bring it to the front if later points counted;
    // sorting by x alone would put (0, 200) first.
    std::vector<std::vector<cv::Point2f>> boards = {{{300, 10}, {0, 0}}, {{5, 5}}, {{100, 100}}, {{0, 200}}};
    sort_boards_by_first_point(boards);
    ASSERT_EQ(boards.size(), 4u);
    EXPECT_EQ(boards[0][0], cv::Point2f(5, 5));
    EXPECT_EQ(boards[1][0], cv::Point2f(100, 100));
    EXPECT_EQ(boards[2][0], cv::Point2f(0, 200));
    EXPECT_EQ(boards[3][0], cv::Point2f(300, 10));
}

// Accuracy against the known corners. Clean renders: RMS at most 0.3 px and no corner beyond
// 1 px. The other bounds are about twice the measured errors (given per row: RMS / max).
struct AccuracyCase
{
    const char *name;
    fectest::Lens lens;
    int boards;
    double blur;
    double noise;
    int jpeg;
    // Upper bounds in pixels for the RMS and for the worst corner of a board.
    double rms;
    double max;
};

class DetectChessboardsAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

TEST_P(DetectChessboardsAccuracy, AgainstTheKnownCorners)
{
    const AccuracyCase &c = GetParam();
    fectest::RenderOptions o;
    o.lens = c.lens;
    o.boards = c.boards;
    o.blur = c.blur;
    o.noise = c.noise;
    o.jpegQuality = c.jpeg;
    const fectest::Rendering r = fectest::renderChessboards(o);
    const Detection d = detect(r.image, 11, 8, c.boards);
    ASSERT_EQ(d.result, 1) << c.name;
    for (int b = 0; b < c.boards; ++b) {
        // Starts far above any real error, so the first rendered board always replaces it. The
        // match is chosen by RMS, and the maximum then checked belongs to that same board.
        Errors best{1e9, 1e9};
        for (int k = 0; k < c.boards; ++k) {
            const Errors e = errorsAgainst(d, b, r.corners[k], 11, 8);
            if (e.rms < best.rms)
                best = e;
        }
        EXPECT_LE(best.rms, c.rms) << c.name << " board " << b;
        EXPECT_LE(best.max, c.max) << c.name << " board " << b;
    }
}

// The four numbers after the lens are boards, blur, noise and JPEG quality; the last two are the
// bounds.
INSTANTIATE_TEST_SUITE_P(
    Renders, DetectChessboardsAccuracy,
    ::testing::Values(AccuracyCase{"pinhole clean", fectest::Lens::Pinhole, 1, 0, 0, 0, 0.3, 1.0},        // 0.04 / 0.08
                      AccuracyCase{"fisheye clean", fectest::Lens::Fisheye, 1, 0, 0, 0, 0.3, 1.0},        // 0.06 / 0.10
                      AccuracyCase{"strong clean", fectest::Lens::StrongFisheye, 1, 0, 0, 0, 0.3, 1.0},   // 0.11 / 0.28
                      AccuracyCase{"four boards clean", fectest::Lens::Fisheye, 4, 0, 0, 0, 0.3, 1.0},    // 0.14 / 0.33
                      AccuracyCase{"blur 1", fectest::Lens::Fisheye, 1, 1, 0, 0, 0.2, 0.4},               // 0.08 / 0.15
                      AccuracyCase{"blur 2", fectest::Lens::Fisheye, 1, 2, 0, 0, 0.3, 0.6},               // 0.16 / 0.28
                      AccuracyCase{"noise 3", fectest::Lens::Fisheye, 1, 0, 3, 0, 0.15, 0.3},             // 0.06 / 0.11
                      AccuracyCase{"noise 8", fectest::Lens::Fisheye, 1, 0, 8, 0, 0.2, 0.4},              // 0.09 / 0.18
                      AccuracyCase{"JPEG 75", fectest::Lens::Fisheye, 1, 0, 0, 75, 0.15, 0.3}));          // 0.06 / 0.10

// Drawing on a blank picture: red at every corner, nothing far from them.
TEST(DrawChessboardCorners, RedMarksAtTheCorners)
{
    // Black to start with, so every non-zero value found later was drawn.
    cv::Mat image = cv::Mat::zeros(480, 640, CV_8UC3);
    // Given row by row, three to a row; bufferLayout() turns them into the column by column order
    // that the drawing reads.
    const std::vector<cv::Point2d> corners = {{100.2, 100.4}, {150.0, 101.0}, {200.6, 99.7},
                                              {101.0, 150.0}, {150.4, 150.5}, {199.5, 151.0}};
    const std::vector<double> buffer = fectest::bufferLayout(corners, 3, 2);
    draw_chessboard_corners(image.data, image.cols, image.rows, 3, 2, 1, buffer.data(), 1);
    for (const cv::Point2d &c : corners) {
        // at() takes the row first, hence y before x; the position is rounded to the nearest
        // pixel.
        const cv::Vec3b px = image.at<cv::Vec3b>(cvRound(c.y), cvRound(c.x));
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1], 0);
        EXPECT_GT(px[2], 128) << c;
    }
    // The grid lines join the corners: midway between neighbours of a row and of a column.
    EXPECT_GT(image.at<cv::Vec3b>(100, 125)[2], 0);
    // Row 125, column 100 lies between the first corners of the two rows, at about y = 100 and y =
    // 150.
    EXPECT_GT(image.at<cv::Vec3b>(125, 100)[2], 0);
    // Blue and green stay empty everywhere; the far corner of the picture untouched.
    std::vector<cv::Mat> planes;
    // countNonZero() accepts a single channel only, so the channels are checked one by one.
    cv::split(image, planes);
    EXPECT_EQ(cv::countNonZero(planes[0]), 0);
    EXPECT_EQ(cv::countNonZero(planes[1]), 0);
    // Covers columns 300 to 639 and rows 250 to 479, well away from the corners, which end near
    // (200, 151).
    EXPECT_EQ(cv::countNonZero(planes[2](cv::Rect(300, 250, 340, 230))), 0);
    // Four boards: each drawn from its own part of the buffer.
    cv::Mat four = cv::Mat::zeros(480, 640, CV_8UC3);
    std::vector<double> fourBuffer;
    for (int b = 0; b < 4; ++b) {
        // Boards 1 and 3 move 300 to the right, boards 2 and 3 move 250 down. The first corner of
        // board 3 thus lands at (400.2, 350.4), which is the pixel in row 350 and column 400
        // checked below.
        for (std::size_t k = 0; k < buffer.size(); k += 2) {
            fourBuffer.push_back(buffer[k] + (b % 2) * 300.0);
            fourBuffer.push_back(buffer[k + 1] + (b / 2) * 250.0);
        }
    }
    draw_chessboard_corners(four.data, four.cols, four.rows, 3, 2, 4, fourBuffer.data(), 1);
    EXPECT_GT(four.at<cv::Vec3b>(100, 100)[2], 128);
    EXPECT_GT(four.at<cv::Vec3b>(350, 400)[2], 128);
}

// The index labels: plain Hershey under 1000 pixels wide or high, duplex otherwise; told
// apart by the height of the label "0" above its corner.
TEST(DrawChessboardCorners, LabelFontBySize)
{
    struct Case
    {
        cv::Size size;
        int font;
    };
    // 1280 x 720 and 999 x 1200 each have just one side under 1000 and still get the plain font;
    // 1000 x 1000 sits exactly on the limit and gets duplex.
    for (const Case &c : {Case{{640, 480}, cv::FONT_HERSHEY_PLAIN}, Case{{1280, 720}, cv::FONT_HERSHEY_PLAIN},
                          Case{{999, 1200}, cv::FONT_HERSHEY_PLAIN}, Case{{1920, 1080}, cv::FONT_HERSHEY_DUPLEX},
                          Case{{1000, 1000}, cv::FONT_HERSHEY_DUPLEX}}) {
        cv::Mat image = cv::Mat::zeros(c.size, CV_8UC3);
        const cv::Point corner(300, 300);
        // A pattern of 1 x 1 needs a single pair and leaves just the label "0" to measure.
        const double buffer[2] = {corner.x + 0.0, corner.y + 0.0};
        draw_chessboard_corners(image.data, image.cols, image.rows, 1, 1, 1, buffer, 1);
        int baseline = 0;
        const cv::Size plain = cv::getTextSize("0", cv::FONT_HERSHEY_PLAIN, 0.5, 1, &baseline);
        const cv::Size duplex = cv::getTextSize("0", cv::FONT_HERSHEY_DUPLEX, 0.5, 1, &baseline);
        // Telling the fonts apart by height works only while their heights differ clearly, so this
        // is checked first.
        ASSERT_LT(plain.height + 2, duplex.height);
        const int height = corner.y - labelTop(image, corner);
        const int expected = c.font == cv::FONT_HERSHEY_PLAIN ? plain.height : duplex.height;
        const int other = c.font == cv::FONT_HERSHEY_PLAIN ? duplex.height : plain.height;
        // Asks which font's height is nearer instead of demanding equality, since the drawn pixels
        // need not fill the size that getTextSize() reports.
        EXPECT_LT(std::abs(height - expected), std::abs(height - other)) << c.size << ": label " << height << " high";
    }
}

TEST(DrawChessboardCorners, NothingForAnEmptyList)
{
    cv::Mat image = cv::Mat::zeros(50, 50, CV_8UC3);
    vx710x_detectPoint_app::plotChessboardCorners(image, cv::Size(11, 8), {}, 1);
    // reshape(1) views the three channels as one wider channel, which countNonZero() requires.
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
}
