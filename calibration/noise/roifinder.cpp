/*
 * Computes the ROI rectangle's geometry and the pictures it is shown on. The rectangle is read
 * from corners 0 and 3 alone; 1 and 2 matter only to the pick and hover tests. Both previews
 * demosaic the capture and share eightBit, and the result preview then paints the rectangle.
 * Unusable input gives a neutral value, such as an empty matrix or -1, and not an error.
 */
#include "roifinder.h"

#include "bayerimage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

RoiCorners roi_corners(double left, double top, double right, double bottom)
{
    return RoiCorners{QPointF(left, top), QPointF(right, top), QPointF(left, bottom), QPointF(right, bottom)};
}

RoiCorners roi_start_corners(int width, int height)
{
    return roi_corners(width / 4, height / 4, 3 * width / 4, 3 * height / 4);
}

RoiCorners roi_drag_corner(const RoiCorners &corners, int position, QPointF point)
{
    if (corners.size() != 4 || position < 0 || position > 3)
        return corners;
    double L = corners[0].x(), T = corners[0].y();
    double R = corners[3].x(), B = corners[3].y();
    const double a = point.x(), b = point.y();
    // The dragged edges give way to the opposite ones, which stay put: with R = 100, dragging
    // corner 0 to x = 97 sets L to 90.
    switch (position) {
    case 0:
        L = std::min(a, R - kRoiMinimumSize);
        T = std::min(b, B - kRoiMinimumSize);
        break;
    case 1:
        T = std::min(b, B - kRoiMinimumSize);
        R = std::max(a, L + kRoiMinimumSize);
        break;
    case 2:
        L = std::min(a, R - kRoiMinimumSize);
        B = std::max(b, T + kRoiMinimumSize);
        break;
    default:
        R = std::max(a, L + kRoiMinimumSize);
        B = std::max(b, T + kRoiMinimumSize);
        break;
    }
    return roi_corners(L, T, R, B);
}

QRectF roi_rect(const RoiCorners &corners)
{
    if (corners.size() != 4)
        return QRectF();
    return QRectF(corners[0].x(), corners[0].y(), corners[3].x() - corners[0].x(), corners[3].y() - corners[0].y());
}

int roi_pen_width(int imageWidth, int imageHeight, int viewWidth, int viewHeight)
{
    if (viewWidth < 1 || viewHeight < 1)
        return 0;
    // Whole-number ratios: 4000 x 3000 in an 800 x 600 view gives 2 * 5 = 10, and an image smaller
    // than the view in both directions gives 0.
    return 2 * std::max(imageWidth / viewWidth, imageHeight / viewHeight);
}

QPointF roi_clamp(QPointF scene, int width, int height)
{
    float x = float(scene.x());
    float y = float(scene.y());
    // The lower bound is applied last, so a size of 0, whose upper bound is -1, still yields 0.
    x = std::max(std::min(x, float(width - 1)), 0.0f);
    y = std::max(std::min(y, float(height - 1)), 0.0f);
    return QPointF(x, y);
}

int roi_pick_corner(const RoiCorners &corners, QPointF point)
{
    if (corners.size() != 4)
        return -1;
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i].x() - point.x();
        const double dy = corners[i].y() - point.y();
        if (std::sqrt(dx * dx + dy * dy) <= kRoiPickRadius)
            return i;
    }
    return -1;
}

bool roi_near_corner(const RoiCorners &corners, QPointF point, int height)
{
    if (corners.size() != 4)
        return false;
    // Grows with the image, unlike the fixed pick radius: 1080 rows give 54 pixels.
    const double radius = std::round(0.05 * height);
    for (const QPointF &c : corners) {
        const double dx = c.x() - point.x();
        const double dy = c.y() - point.y();
        if (std::sqrt(dx * dx + dy * dy) <= radius)
            return true;
    }
    return false;
}

namespace {

cv::Mat eightBit(const cv::Mat &wide)
{
    cv::Mat out;
    // convertTo rounds and saturates: 65535 / 256 = 255.996 would round to 256 and is held at 255.
    wide.convertTo(out, CV_8UC3, 1.0 / 256.0);
    return out;
}

} // namespace

cv::Mat roi_raw_preview(const cv::Mat &raw, int bayer)
{
    cv::Mat colour;
    if (raw.empty() || !demosaic_to_bgr(raw, colour, bayer))
        return cv::Mat();
    return eightBit(colour);
}

cv::Mat roi_result_preview(const cv::Mat &raw, int bayer, const RoiCorners &corners)
{
    cv::Mat colour;
    if (raw.empty() || !demosaic_to_rgb(raw, colour, bayer))
        return cv::Mat();
    cv::Mat preview = eightBit(colour);
    if (corners.size() != 4)
        return preview;
    // Truncated toward zero, as the ROI's integer ranges are; what lies past the capture is left out.
    const long long x = (long long)(corners[0].x());
    const long long y = (long long)(corners[0].y());
    // The size is cut on its own, not taken between cut corners: x from 10.6 to 20.4 gives x = 10
    // and w = 9, so columns 10 to 18.
    const long long w = (long long)(corners[3].x() - corners[0].x());
    const long long h = (long long)(corners[3].y() - corners[0].y());
    const long long x0 = std::max(0LL, x), y0 = std::max(0LL, y);
    // The far edge uses the unclipped x, so x = -5 with w = 20 paints columns 0 to 14.
    const long long x1 = std::min<long long>(preview.cols, x + w), y1 = std::min<long long>(preview.rows, y + h);
    if (x1 > x0 && y1 > y0)
        preview(cv::Rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0))).setTo(cv::Scalar(0, 255, 0));
    return preview;
}

cv::Mat roi_result_display(const cv::Mat &result)
{
    cv::Mat shown;
    // cvtColor throws on an empty matrix, so an empty result is passed on as empty.
    if (!result.empty())
        cv::cvtColor(result, shown, cv::COLOR_BGR2RGB);
    return shown;
}
