/*
 * Places the 24 patches of a colour chart in an image and averages the pixels inside them, keeping
 * no state between calls. Centres start in default_mesh, change through drag_corner and become
 * integer rectangles in measuring_rect; plain_means and measure_patches clip these to the image
 * before reading. Functions that look patches up by index first check that the list holds 24.
 */
#include "chartmesh.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace chartmesh {

const char *const kExceedsImageText = "The color patch mesh grid coordinates exceed image resolution!";

Points default_mesh(int width, int height)
{
    const int x0 = width / 4, y0 = height / 4, x1 = 3 * width / 4, y1 = 3 * height / 4;
    // The integer steps drop remainders, so the last column can fall short of x1: for width 1032,
    // x0 = 258, x1 = 774 and dx = 516 / 5 = 103, which puts column 5 at 773.
    const int dx = (x1 - x0) / 5, dy = (y1 - y0) / 3;
    Points centres;
    centres.reserve(kPatchCount);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            centres.emplace_back(x0 + c * dx, y0 + r * dy);
    return centres;
}

Points mesh_corners(const Points &centres)
{
    Points corners;
    if (centres.size() != size_t(kPatchCount))
        return corners;
    for (int k : kCornerPatch)
        corners.push_back(centres[k]);
    return corners;
}

void drag_corner(Points &c, int position, cv::Point2d p)
{
    if (c.size() != size_t(kPatchCount) || position < 0 || position > 3)
        return;
    c[kCornerPatch[position]] = p;
    // Positions 0 and 2 are patches 0 and 18, the ends of the left column; 1 and 3 are the ends of
    // the right one. The other column keeps its spacing.
    if (position == 0 || position == 2) {
        c[6] = c[0] + (c[18] - c[0]) / 3;
        c[12] = c[0] + 2 * (c[18] - c[0]) / 3;
    } else {
        c[11] = c[5] + (c[23] - c[5]) / 3;
        c[17] = c[5] + 2 * (c[23] - c[5]) / 3;
    }
    // Must follow the column step, because each row is interpolated between its two end patches:
    // with ends at x = 100 and 600, patch j lands at 100 + j x 100.
    for (int r = 0; r < 4; ++r)
        for (int j = 1; j <= 4; ++j)
            c[6 * r + j] = c[6 * r] + j * (c[6 * r + 5] - c[6 * r]) / 5;
}

cv::Point2d clamp_point(cv::Point2d p, int imageWidth, int imageHeight, int patchWidth, int patchHeight,
                        int markerSize)
{
    const int hw = patchWidth / 2, hh = patchHeight / 2;
    cv::Point2d q;
    // For image width 1000, patch width 40 and marker 5, x is held between 20 and 975; at 975 the
    // drawn rectangle spans 955 to 1000. The marker counts on this side only, since patch_rect
    // grows to the right and downwards.
    q.x = p.x <= hw ? hw : std::min(p.x, double(imageWidth - hw - markerSize));
    q.y = p.y <= hh ? hh : std::min(p.y, double(imageHeight - hh - markerSize));
    return q;
}

int pick_corner(const Points &corners, cv::Point2d p)
{
    if (corners.size() != 4)
        return -1;
    for (int k = 0; k < 4; ++k)
        if (std::hypot(corners[k].x - p.x, corners[k].y - p.y) <= kPickRadius)
            return k;
    return -1;
}

cv::Rect2d patch_rect(cv::Point2d centre, int patchWidth, int patchHeight, int markerSize)
{
    return cv::Rect2d(centre.x - patchWidth / 2, centre.y - patchHeight / 2, patchWidth + markerSize,
                      patchHeight + markerSize);
}

cv::Rect measuring_rect(cv::Point2d centre, int patchWidth, int patchHeight, int markerSize)
{
    const cv::Rect2d r = patch_rect(centre, patchWidth, patchHeight, markerSize);
    // The size comes from the integers, not from rounded right and bottom edges, so all patches
    // have equal size before clipping, whatever the fraction of their centre.
    return cv::Rect(int(std::nearbyint(r.x)), int(std::nearbyint(r.y)), patchWidth + markerSize,
                    patchHeight + markerSize);
}

bool mesh_exceeds_image(const Points &centres, int imageWidth, int imageHeight, int patchWidth, int patchHeight)
{
    for (const cv::Point2d &c : centres)
        if (c.x - patchWidth < 0 || c.x + patchWidth > imageWidth || c.y - patchHeight < 0 ||
            c.y + patchHeight > imageHeight)
            return true;
    return false;
}

bool plain_means(const cv::Mat &image, const Points &centres, int patchWidth, int patchHeight, int markerSize,
                 std::vector<cv::Scalar> &means)
{
    means.clear();
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    for (const cv::Point2d &c : centres) {
        const cv::Rect rect = measuring_rect(c, patchWidth, patchHeight, markerSize) & bounds;
        if (rect.area() <= 0) {
            // All or nothing: a caller never gets means for only some of the centres.
            means.clear();
            return false;
        }
        means.push_back(cv::mean(image(rect)));
    }
    return true;
}

cv::Mat preview8(const cv::Mat &image16)
{
    cv::Mat out;
    // 65535 / 256 rounds to 256 and saturates to 255; kThreshold, 768, becomes 3.
    image16.convertTo(out, CV_8U, 1.0 / 256.0);
    return out;
}

Measurement measure_patches(const cv::Mat &bgr16, const Points &centres, int patchWidth, int patchHeight,
                            int markerSize, int mode)
{
    Measurement m;
    // Unusable input gives measured = false without an error text, unlike the rectangle check
    // below.
    if (bgr16.empty() || bgr16.type() != CV_16UC3 || centres.size() != size_t(kPatchCount))
        return m;
    m.preview = preview8(bgr16);
    const cv::Rect bounds(0, 0, bgr16.cols, bgr16.rows);
    static const char *const prefix[3] = {"The value of R ", "The value of G ", "The value of B "};
    for (int i = 0; i < kPatchCount; ++i) {
        const cv::Rect rect = measuring_rect(centres[i], patchWidth, patchHeight, markerSize) & bounds;
        if (rect.area() <= 0) {
            // The reset drops the means, preview and messages of earlier patches, leaving this one
            // text.
            m = Measurement();
            m.errors.push_back(kExceedsImageText);
            return m;
        }
        const cv::Mat roi = bgr16(rect);
        if (mode == int(MeasureMode::Plain)) {
            const cv::Scalar mean = cv::mean(roi);
            m.info.R[i] = float(mean[2]);
            m.info.G[i] = float(mean[1]);
            m.info.B[i] = float(mean[0]);
        } else {
            // Counted per channel: a pixel may add to R and be left out of B.
            double sum[3] = {0, 0, 0};
            long long count[3] = {0, 0, 0};
            for (int y = 0; y < roi.rows; ++y) {
                const uint16_t *row = roi.ptr<uint16_t>(y);
                for (int x = 0; x < roi.cols; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (row[3 * x + c] >= kThreshold) {
                            sum[c] += row[3 * x + c];
                            ++count[c];
                        }
            }
            // channel order of the messages: R, G, B (planes 2, 1, 0)
            for (int k = 0; k < 3; ++k) {
                const int plane = 2 - k;
                if (count[plane] == 0) {
                    // One sample of value 1 avoids a division by zero and makes the mean exactly
                    // 1.0, the mark for a patch without usable pixels.
                    sum[plane] = 1;
                    count[plane] = 1;
                    char text[160];
                    std::snprintf(text, sizeof text, "channel in patch(%d) is too low(<%d)! \n(PatchIndex = 1 - 24)",
                                  i + 1, kThreshold / 256);
                    m.errors.push_back(std::string(prefix[k]) + text);
                }
            }
            m.info.R[i] = float(sum[2] / double(count[2]));
            m.info.G[i] = float(sum[1] / double(count[1]));
            m.info.B[i] = float(sum[0] / double(count[0]));
        }
        // Painted on the preview only, so overlapping rectangles do not change each other's means.
        m.preview(rect).setTo(cv::Scalar(0, 255, 0));
    }
    m.measured = true;
    return m;
}

} // namespace chartmesh
