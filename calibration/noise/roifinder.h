#pragma once
// The ROI finder's computations without its window: the start rectangle, the corner rule of a
// drag, the outline's pen, the view's clamp, pick and hover rules, the two previews of a capture
// and the ROI a corner list stands for. Plain functions over Qt's value types and OpenCV
// matrices; every one is reentrant (the "Set" job calls the preview ones on its thread).
//
// A corner list holds four points in image pixels: 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right. Every function that changes corners rebuilds 1 and 2 from 0 and 3, so a list
// is always an axis-aligned rectangle.

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <opencv2/core.hpp>

using RoiCorners = QVector<QPointF>;

constexpr double kRoiMinimumSize = 10; // a dragged rectangle keeps at least this width and height
constexpr double kRoiPickRadius = 30;  // a press picks a corner within this distance (image pixels)

RoiCorners roi_corners(double left, double top, double right, double bottom);

// (W div 4, H div 4) to (3 W div 4, 3 H div 4).
RoiCorners roi_start_corners(int width, int height);

// Corner `position` moved to (a, b), the rectangle kept at least kRoiMinimumSize wide and high;
// any other position changes nothing.
RoiCorners roi_drag_corner(const RoiCorners &corners, int position, QPointF point);

// From corner 0 to corner 3, unrounded; an empty rectangle for a list without four corners.
QRectF roi_rect(const RoiCorners &corners);

// 2 x max(W div view width, H div view height); 0 for a view without size.
int roi_pen_width(int imageWidth, int imageHeight, int viewWidth, int viewHeight);

// The view's clamp of a scene point into [0, W - 1] x [0, H - 1], in single precision.
QPointF roi_clamp(QPointF scene, int width, int height);
// The first corner within kRoiPickRadius of the point, or -1 (and -1 without four corners).
int roi_pick_corner(const RoiCorners &corners, QPointF point);
// True when a corner lies within round(0.05 x height) of the point.
bool roi_near_corner(const RoiCorners &corners, QPointF point, int height);

// The capture's preview: demosaiced in red, green, blue order, samples / 256 rounded and
// saturated, 8 bits per channel (shown as it stands). An empty matrix when it cannot be made.
cv::Mat roi_raw_preview(const cv::Mat &raw, int bayer);
// The "Set" job's result: demosaiced in blue, green, red order, / 256, the ROI's pixels
// (columns trunc(x0) .. trunc(x0) + trunc(x3 - x0) - 1, rows likewise) painted green, clipped to
// the capture. Shown through roi_result_display.
cv::Mat roi_result_preview(const cv::Mat &raw, int bayer, const RoiCorners &corners);
// A copy with channels 0 and 2 exchanged.
cv::Mat roi_result_display(const cv::Mat &result);
