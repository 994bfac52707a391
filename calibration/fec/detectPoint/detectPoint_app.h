#pragma once
// Entry of the chessboard detector and the drawing of found corners: grey conversion, the
// pattern size, the board count check, the output layout and the order of several boards.
//
// Layout of a detection buffer: B boards of 2P doubles (P = H x V corners); within a board,
// column by column: pair i x V + j is (x, y) of the corner in column i, row j.

#include <opencv2/core.hpp>

#include <vector>

namespace chessboard {

// Finds `boards` chessboards of H x V interior corners. result: 1 when exactly that many were
// found and written into buffer; 0 when boards were found (none included) but not that many;
// -1 when the detection failed. The buffer is untouched unless the result is 1.
void detect_chessboards(const cv::Mat &image, int horizontal, int vertical, int boards, double *buffer, int *result);

// find_chessboard_grids, then the boards sorted by their first point; false when that fails.
bool detect_chessboard_grids(const cv::Mat &grey, cv::Size pattern, std::vector<std::vector<cv::Point2f>> &boards);
// The detector pipeline: corner candidates, grids, every grid in pattern order (row by row,
// first point top-left). False when a grid fits the pattern in neither orientation.
bool find_chessboard_grids(const cv::Mat &grey, cv::Size pattern, std::vector<std::vector<cv::Point2f>> &boards);
// Orders boards by the distance of their first point from the picture's origin.
void sort_boards_by_first_point(std::vector<std::vector<cv::Point2f>> &boards);

// Draws the B boards of a detection buffer into 8-bit three-channel pixels, rows back to back.
void draw_chessboard_corners(unsigned char *pixels, int width, int height, int horizontal, int vertical, int boards,
                             const double *buffer, int found);

class vx710x_detectPoint_app
{
public:
    // Corners in the buffer's column-by-column order; pattern = (H, V).
    static void plotChessboardCorners(cv::Mat &image, cv::Size pattern, const std::vector<cv::Point2f> &corners,
                                      int found);
    // Red grid lines, a cross, a circle and the index at every corner; the index in the plain
    // Hershey font on pictures under 1000 pixels wide or high, else the duplex one.
    static void plotChessboardCornerstmp(cv::Mat &image, cv::Size pattern, const cv::Point2f *corners, int count,
                                         int found);
};

} // namespace chessboard
