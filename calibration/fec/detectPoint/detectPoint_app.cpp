/*
 * Turns a picture into ordered chessboard corners and draws such corners back onto a picture. A
 * detection passes from grey conversion through corner candidates and grid recovery to boards in
 * pattern order, which are then sorted, counted and written to the caller's buffer. The buffer
 * writer and the drawing code depend on the same column-by-column order, so their index formulas
 * must change together. The template set is the one thing kept between calls.
 */
#include "detectPoint_app.h"

#include "board_grids.h"
#include "corner_candidates.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chessboard {

namespace {

constexpr float kScoreThreshold = 0.01f;
constexpr float kStructureWeight = 0.6f;

const CornerTemplateSet &templateSet()
{
    // Built on the first call and only read afterwards; C++ guarantees that a local static is
    // initialised once even when several threads arrive together.
    static const CornerTemplateSet set = make_template_set();
    return set;
}

} // namespace

bool find_chessboard_grids(const cv::Mat &grey, cv::Size pattern, std::vector<std::vector<cv::Point2f>> &boards)
{
    boards.clear();
    CornerCandidates corners;
    detect_corner_candidates(templateSet(), grey, corners, kScoreThreshold, true);
    std::vector<BoardGrid> grids;
    recover_boards(corners, grids, kStructureWeight);
    return order_board_points(corners, grids, pattern, cv::Point2f(0, 0), boards);
}

void sort_boards_by_first_point(std::vector<std::vector<cv::Point2f>> &boards)
{
    // An empty board counts as distance 0 and so sorts to the front; the stable sort keeps boards
    // of equal distance in their found order.
    auto distance = [](const std::vector<cv::Point2f> &board) {
        if (board.empty())
            return 0.0;
        const double x = board.front().x;
        const double y = board.front().y;
        return std::sqrt(x * x + y * y);
    };
    std::stable_sort(boards.begin(), boards.end(),
                     [&](const std::vector<cv::Point2f> &a, const std::vector<cv::Point2f> &b) {
                         return distance(a) < distance(b);
                     });
}

bool detect_chessboard_grids(const cv::Mat &grey, cv::Size pattern, std::vector<std::vector<cv::Point2f>> &boards)
{
    if (!find_chessboard_grids(grey, pattern, boards))
        return false;
    sort_boards_by_first_point(boards);
    return true;
}

void detect_chessboards(const cv::Mat &image, int horizontal, int vertical, int boards, double *buffer, int *result)
{
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image.clone();
    else
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    const cv::Size pattern(horizontal, vertical);
    std::vector<std::vector<cv::Point2f>> found;
    if (!detect_chessboard_grids(grey, pattern, found)) {
        *result = -1;
        return;
    }
    // Besides giving the result 0, this check keeps found[b] in range in the loop below, which
    // runs to boards.
    if (static_cast<int>(found.size()) != boards) {
        *result = 0;
        return;
    }
    const int points = horizontal * vertical;
    for (int b = 0; b < boards; ++b) {
        // The cast makes the whole offset a size_t product. With 9 x 6 corners a board takes 108
        // doubles, so board 1 starts at 108.
        double *out = buffer + 2 * static_cast<std::size_t>(points) * b;
        for (int i = 0; i < horizontal; ++i) {
            for (int j = 0; j < vertical; ++j) {
                // Transposes from row by row to column by column. With H = 9 and V = 6, the corner
                // in column 2, row 3 is read from 9 * 3 + 2 = 29 and written as pair 2 * 6 + 3 =
                // 15, that is doubles 30 and 31.
                const cv::Point2f &p = found[b][horizontal * j + i];
                out[2 * (i * vertical + j)] = p.x;
                out[2 * (i * vertical + j) + 1] = p.y;
            }
        }
    }
    *result = 1;
}

void draw_chessboard_corners(unsigned char *pixels, int width, int height, int horizontal, int vertical, int boards,
                             const double *buffer, int found)
{
    // Wraps the caller's pixels without a copy, so the drawing lands directly in them.
    cv::Mat image(height, width, CV_8UC3, pixels);
    const int points = horizontal * vertical;
    for (int b = 0; b < boards; ++b) {
        std::vector<cv::Point2f> corners;
        corners.reserve(points);
        for (int k = points * b; k < points * (b + 1); ++k)
            corners.emplace_back(static_cast<float>(buffer[2 * k]), static_cast<float>(buffer[2 * k + 1]));
        vx710x_detectPoint_app::plotChessboardCorners(image, cv::Size(horizontal, vertical), corners, found);
    }
}

void vx710x_detectPoint_app::plotChessboardCorners(cv::Mat &image, cv::Size pattern,
                                                   const std::vector<cv::Point2f> &corners, int found)
{
    if (!corners.empty())
        plotChessboardCornerstmp(image, pattern, corners.data(), static_cast<int>(corners.size()), found);
}

void vx710x_detectPoint_app::plotChessboardCornerstmp(cv::Mat &image, cv::Size pattern, const cv::Point2f *corners,
                                                      int count, int /*found*/)
{
    const cv::Scalar red(0, 0, 255);
    const int perColumn = pattern.height;
    const int font = image.cols < 1000 || image.rows < 1000 ? cv::FONT_HERSHEY_PLAIN : cv::FONT_HERSHEY_DUPLEX;
    std::vector<cv::Point> at(count);
    for (int i = 0; i < count; ++i)
        at[i] = cv::Point(cvRound(corners[i].x), cvRound(corners[i].y));
    for (int i = 0; i < count; ++i) {
        const cv::Point p = at[i];
        // Joins a corner to the one above it in its column. With 6 per column, corner 6 starts a
        // new column: it gets no line from 5, but the next test joins it to 0.
        if (perColumn > 0 && i % perColumn != 0)
            cv::line(image, at[i - 1], p, red, 2, cv::LINE_AA);
        if (perColumn > 0 && i >= perColumn)
            cv::line(image, at[i - perColumn], p, red, 2, cv::LINE_AA);
        cv::line(image, p + cv::Point(-2, -2), p + cv::Point(2, 2), red, 1, cv::LINE_AA);
        cv::line(image, p + cv::Point(-2, 2), p + cv::Point(2, -2), red, 1, cv::LINE_AA);
        cv::circle(image, p, 3, red, 1, cv::LINE_AA);
        char label[16];
        std::snprintf(label, sizeof label, "%d", i);
        cv::putText(image, label, p, font, 0.5, red, 1, cv::LINE_8);
    }
}

} // namespace chessboard
