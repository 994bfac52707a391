#pragma once
// First stage of the chessboard detector: saddle points where four squares meet, found by
// corner templates at three scales, non-maximum suppression, a structure-tensor refinement
// of position and edge directions, and a correlation score.
//
// Images are 32-bit float unless a comment says otherwise. Plain OpenCV, no Qt; every
// list and image is local to a call, so calls on different threads do not interact.

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace chessboard {

// The four kernels of one corner template, each (2r+1) x (2r+1) floats summing to 1.
struct CornerTemplate
{
    cv::Mat a1, a2, b1, b2;
};

// The radii (4, 8, 12) and the six template properties (angle 1, angle 2, radius).
// make_template_set also builds every template's kernels, mirrored in both axes for the
// correlation convolve_same performs, so a detection builds none.
struct CornerTemplateSet
{
    struct Property
    {
        float angle1;
        float angle2;
        int radius;
    };
    std::vector<int> radii;
    std::vector<Property> properties;
    std::vector<CornerTemplate> mirroredKernels; // one per property
};

// Parallel lists, one entry per corner. A direction (0, 0) means "no valid direction".
struct CornerCandidates
{
    std::vector<cv::Point2f> p;  // x = column, y = row
    std::vector<cv::Point2f> e1; // first edge direction
    std::vector<cv::Point2f> e2; // second edge direction
    std::vector<float> score;

    int size() const { return static_cast<int>(p.size()); }
    void clear();
    void append(cv::Point2f position, cv::Point2f dir1, cv::Point2f dir2, float value);
};

CornerTemplateSet make_template_set();

// Corners of a grey picture (three-channel input is taken as BGR) whose score exceeds tau.
void detect_corner_candidates(const CornerTemplateSet &templates, const cv::Mat &image, CornerCandidates &out,
                              float tau, bool refine);

CornerTemplate make_corner_template(float angle1, float angle2, int radius);
float gaussian_density(float x, float mean, float sigma);

// Convolution with zero outside the image; output of the input's size and depth.
cv::Mat convolve_same(const cv::Mat &image, const cv::Mat &kernel);
// Element-wise minimum / maximum of two float images of one size; an empty image otherwise.
cv::Mat min_images(const cv::Mat &a, const cv::Mat &b);
cv::Mat max_images(const cv::Mat &a, const cv::Mat &b);

// The corner likelihood map of the normalised picture: the largest template response.
cv::Mat corner_likelihood(const CornerTemplateSet &templates, const cv::Mat &normalised);

// Local maxima at least `threshold` on a grid of (n+1) x (n+1) blocks, `margin` pixels
// in from the border; directions (0, 0), score 0.
void suppress_non_maxima(const cv::Mat &map, int n, float threshold, int margin, CornerCandidates &out);

struct ImageGradients
{
    cv::Mat du, dv, angle, weight; // angle in [0, pi], weight the magnitude
};
ImageGradients image_gradients(const cv::Mat &image);

// Edge directions and sub-pixel positions; a corner that cannot be refined gets
// e1 = e2 = (0, 0).
void refine_corner_candidates(CornerCandidates &corners, const cv::Mat &du, const cv::Mat &dv,
                              const cv::Mat &angle, const cv::Mat &weight, float radius);

// The two dominant edge directions of a patch from its weighted orientation histogram;
// e1 and e2 of corner `index` stay unchanged without two distinct modes.
void estimate_edge_directions(const cv::Mat &anglePatch, const cv::Mat &weightPatch, CornerCandidates &corners,
                              int index);

// Modes of a circular histogram (value, bin), strongest first; none for a flat one.
std::vector<std::pair<double, int>> find_histogram_modes(const std::vector<double> &histogram, float sigma);

std::vector<float> score_corner_candidates(const cv::Mat &image, const cv::Mat &angle, const cv::Mat &weight,
                                           const CornerCandidates &corners, const std::vector<int> &radii);
float corner_candidate_score(const cv::Mat &imagePatch, const cv::Mat &weightPatch, cv::Point2f e1, cv::Point2f e2);

} // namespace chessboard
