#pragma once
// The 6 x 4 chart mesh without widgets: the default placement, the respacing after a corner drag,
// the view's clamp and pick rules, the patch rectangles and the measurement of the 24 patch means.
// Patch index = row x 6 + column; the corners are patches 0, 5, 18 and 23 (top-left, top-right,
// bottom-left, bottom-right). Coordinates are image pixels.

#include "colorinfo.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace chartmesh {

using Points = std::vector<cv::Point2d>;

constexpr int kPatchCount = 24;
constexpr int kCornerPatch[4] = {0, 5, 18, 23};
constexpr double kPickRadius = 30.0;
constexpr int kThreshold = 768; // samples below it do not count in the thresholded mode

// Default mesh of a W x H image: columns from W/4 to 3W/4, rows from H/4 to 3H/4, integer steps.
Points default_mesh(int width, int height);
// The corners (patches 0, 5, 18, 23) of 24 centres.
Points mesh_corners(const Points &centres);
// Corner `position` (0-3) moved to p: its column is respaced in thirds, every row in fifths.
void drag_corner(Points &centres, int position, cv::Point2d p);

// The view's clamp of a scene point to where a patch rectangle stays inside the image.
cv::Point2d clamp_point(cv::Point2d p, int imageWidth, int imageHeight, int patchWidth, int patchHeight,
                        int markerSize);
// Index of the first corner within the pick radius of p, or -1 (also when corners are not four).
int pick_corner(const Points &corners, cv::Point2d p);

// The drawn patch rectangle of a centre: (cx - pw/2, cy - ph/2, pw + marker, ph + marker).
cv::Rect2d patch_rect(cv::Point2d centre, int patchWidth, int patchHeight, int markerSize);
// The measuring rectangle: the drawn one with left and top rounded (ties to even).
cv::Rect measuring_rect(cv::Point2d centre, int patchWidth, int patchHeight, int markerSize);
// The check before a find: a centre closer than the full patch size to an edge.
bool mesh_exceeds_image(const Points &centres, int imageWidth, int imageHeight, int patchWidth, int patchHeight);

extern const char *const kExceedsImageText;

enum class MeasureMode { Thresholded = 0, Plain = 1 };

struct Measurement
{
    bool measured = false;   // false: a rectangle lies wholly outside the image, no result
    ColorInfo info{};
    cv::Mat preview;         // 8-bit B, G, R, measured rectangles painted green
    std::vector<std::string> errors; // texts for the error box, in order
};

// The 24 means of a 16-bit B, G, R image. Each rectangle is clipped to the image first.
Measurement measure_patches(const cv::Mat &bgr16, const Points &centres, int patchWidth, int patchHeight,
                            int markerSize, int mode);

// Plain channel means of each patch's measuring rectangle, clipped to the image (any depth and
// channel count). false when a rectangle lies wholly outside the image.
bool plain_means(const cv::Mat &image, const Points &centres, int patchWidth, int patchHeight, int markerSize,
                 std::vector<cv::Scalar> &means);

// The 8-bit preview of a 16-bit image: divided by 256, rounded, saturated.
cv::Mat preview8(const cv::Mat &image16);

} // namespace chartmesh
