// Built with -ffp-contract=off: the same bits in every build type.
#include "corner_candidates.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chessboard {

namespace {

// Finds chessboard corners in an image and gives them sub-pixel positions, two edge directions and
// a score. The image is blurred and scaled to 0..1, correlated with corner templates, and the
// local maxima of the response become candidates. Refinement then reads the gradients around each
// one, and a zero direction vector marks those that failed. Survivors are scored against a
// template built from their own directions, and those above the threshold are returned. The arrays
// in CornerCandidates run in parallel, one index per candidate, so they must be changed together.
constexpr double kPi = CV_PI;
constexpr int kHistogramBins = 32;

// The anchor convolve_same correlates with: the centre for odd sizes.
cv::Point convolutionAnchor(const cv::Size &kernel)
{
    // Width 9 gives 9 - 4 - 1 = 4, the centre; width 4 gives 1, the left one of the two middle
    // columns. This is the anchor that fits a kernel already turned round.
    return {kernel.width - kernel.width / 2 - 1, kernel.height - kernel.height / 2 - 1};
}

// Flips about both axes. filter2D correlates, so the turned kernel makes it perform a true
// convolution.
cv::Mat mirrored(const cv::Mat &kernel)
{
    cv::Mat out;
    cv::flip(kernel, out, -1);
    return out;
}

// Correlation with an already mirrored kernel: convolve_same without the flip.
void correlateMirrored(const cv::Mat &image, const cv::Mat &mirroredKernel, cv::Mat &out)
{
    // Depth -1 keeps the depth of the input, so a float image gives the float output that later
    // code reads. Pixels beyond the border count as zero.
    cv::filter2D(image, out, -1, mirroredKernel, convolutionAnchor(mirroredKernel.size()), 0, cv::BORDER_CONSTANT);
}

// The two template cases at one pixel: the larger of them.
inline float templateResponse(float a1, float a2, float b1, float b2)
{
    // Case 1 wants both a quadrants brighter than the mean and both b quadrants darker, case 2 the
    // reverse. Taking the minimum demands that all four agree. Values 0.9, 0.9, 0.1, 0.1 give 0.4,
    // while a straight edge with 0.9, 0.1, 0.9, 0.1 gives -0.4 in both cases.
    const float mu = (a1 + a2 + b1 + b2) / 4;
    const float case1 = std::min(std::min(a1 - mu, a2 - mu), std::min(mu - b1, mu - b2));
    const float case2 = std::min(std::min(mu - a1, mu - a2), std::min(b1 - mu, b2 - mu));
    return std::max(case1, case2);
}

// An exact comparison works because the zero vector is assigned as a marker for missing
// directions, not reached by calculation.
bool isZero(cv::Point2f v) { return v.x == 0.0f && v.y == 0.0f; }

float length(cv::Point2f v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Eigenvector of the smaller eigenvalue of a symmetric 2 x 2 matrix, negated (OpenCV orders
// the eigenvalues from largest to smallest, so this is the second row).
cv::Point2f smallerEigenvectorNegated(const cv::Matx22d &a)
{
    cv::Mat values;
    cv::Mat vectors;
    cv::eigen(cv::Mat(a), values, vectors);
    // Applied to summed outer products of gradients, the larger eigenvalue belongs to the
    // direction across the edge, so the smaller one gives the direction along it. The sign has no
    // meaning at this stage; detect_corner_candidates settles it.
    return {static_cast<float>(-vectors.at<double>(1, 0)), static_cast<float>(-vectors.at<double>(1, 1))};
}

} // namespace

void CornerCandidates::clear()
{
    p.clear();
    e1.clear();
    e2.clear();
    score.clear();
}

void CornerCandidates::append(cv::Point2f position, cv::Point2f dir1, cv::Point2f dir2, float value)
{
    p.push_back(position);
    e1.push_back(dir1);
    e2.push_back(dir2);
    score.push_back(value);
}

// The normal density, used both for the template weights and for histogram smoothing. sigma must
// not be zero, as it is a divisor.
float gaussian_density(float x, float mean, float sigma)
{
    const float d = x - mean;
    return std::exp(-0.5f * d * d / (sigma * sigma)) / (std::sqrt(2.0f * static_cast<float>(kPi)) * sigma);
}

// Splits a square of side 2 * radius + 1 into four sectors by two lines through its centre at the
// given angles. Each sector gets its own kernel with weights that fall off from the centre. The
// angles must differ enough for every sector to contain pixels, because each kernel is divided by
// its sum.
CornerTemplate make_corner_template(float angle1, float angle2, int radius)
{
    const int side = 2 * radius + 1;
    CornerTemplate t;
    for (cv::Mat *k : {&t.a1, &t.a2, &t.b1, &t.b2})
        *k = cv::Mat::zeros(side, side, CV_32F);
    // This is an integer division: radius 4 gives 2 and radius 12 gives 6. A radius below 2 would
    // give 0, which gaussian_density cannot divide by.
    const float sigma = static_cast<float>(radius / 2);
    // The normals of the two lines; the products with them below are signed distances from each
    // line, and their signs select the sector. With angles 0 and pi / 2, pixel (2, 3) from the
    // centre has s1 = 3 and s2 = -2 and goes to b2, while (2, -3) goes to a1. a1 and a2 lie
    // opposite each other, as do b1 and b2.
    const cv::Point2f q1(-std::sin(angle1), std::cos(angle1));
    const cv::Point2f q2(-std::sin(angle2), std::cos(angle2));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const cv::Point2f v(static_cast<float>(x - radius), static_cast<float>(y - radius));
            const float d = length(v);
            const float s1 = v.x * q1.x + v.y * q1.y;
            const float s2 = v.x * q2.x + v.y * q2.y;
            // Stays null for pixels closer than 0.1 to a line, the centre among them, so these
            // carry no weight in any kernel.
            cv::Mat *target = nullptr;
            if (s1 <= -0.1f && s2 <= -0.1f)
                target = &t.a1;
            else if (s1 >= 0.1f && s2 >= 0.1f)
                target = &t.a2;
            else if (s1 <= -0.1f && s2 >= 0.1f)
                target = &t.b1;
            else if (s1 >= 0.1f && s2 <= -0.1f)
                target = &t.b2;
            if (target)
                target->at<float>(y, x) = gaussian_density(d, 0.0f, sigma);
        }
    }
    // With a sum of 1, each kernel yields a weighted mean of its sector. Sectors of different size
    // become comparable, and an even area gives four equal values and hence no response.
    for (cv::Mat *k : {&t.a1, &t.a2, &t.b1, &t.b2}) {
        double sum = 0.0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                sum += k->at<float>(y, x);
        }
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                k->at<float>(y, x) = static_cast<float>(k->at<float>(y, x) / sum);
        }
    }
    return t;
}

// Combines three radii with two orientations, upright and turned by 45 degrees, into six
// templates. properties and mirroredKernels share their order. The kernels are turned round once
// here, so that processing an image needs no further flips.
CornerTemplateSet make_template_set()
{
    const float quarter = static_cast<float>(kPi / 4);
    const float half = static_cast<float>(kPi / 2);
    CornerTemplateSet set;
    set.radii = {4, 8, 12};
    for (int r : set.radii) {
        set.properties.push_back({0.0f, half, r});
        set.properties.push_back({quarter, -quarter, r});
    }
    for (const CornerTemplateSet::Property &prop : set.properties) {
        const CornerTemplate t = make_corner_template(prop.angle1, prop.angle2, prop.radius);
        set.mirroredKernels.push_back({mirrored(t.a1), mirrored(t.a2), mirrored(t.b1), mirrored(t.b2)});
    }
    return set;
}

// The result has the size of the image. The kernel is given unturned, unlike those stored in a
// template set.
cv::Mat convolve_same(const cv::Mat &image, const cv::Mat &kernel)
{
    cv::Mat out;
    correlateMirrored(image, mirrored(kernel), out);
    return out;
}

// An empty result reports inputs that differ in size or are not single-channel float.
cv::Mat min_images(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != CV_32F || b.type() != CV_32F)
        return {};
    cv::Mat out;
    cv::min(a, b, out);
    return out;
}

// Follows the same rule for unsuitable inputs as min_images.
cv::Mat max_images(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != CV_32F || b.type() != CV_32F)
        return {};
    cv::Mat out;
    cv::max(a, b, out);
    return out;
}

// Keeps the strongest response of any template at each pixel. The map starts at zero, so negative
// responses, such as those of straight edges, end up as 0. The input must be single-channel float,
// because the responses inherit its type and are read as float.
cv::Mat corner_likelihood(const CornerTemplateSet &templates, const cv::Mat &normalised)
{
    cv::Mat map = cv::Mat::zeros(normalised.size(), CV_32F);
    // One set of response buffers for all six templates.
    cv::Mat ra1, ra2, rb1, rb2;
    for (const CornerTemplate &k : templates.mirroredKernels) {
        correlateMirrored(normalised, k.a1, ra1);
        correlateMirrored(normalised, k.a2, ra2);
        correlateMirrored(normalised, k.b1, rb1);
        correlateMirrored(normalised, k.b2, rb2);
        for (int y = 0; y < map.rows; ++y) {
            const float *a1 = ra1.ptr<float>(y);
            const float *a2 = ra2.ptr<float>(y);
            const float *b1 = rb1.ptr<float>(y);
            const float *b2 = rb2.ptr<float>(y);
            float *m = map.ptr<float>(y);
            for (int x = 0; x < map.cols; ++x)
                m[x] = std::max(m[x], templateResponse(a1[x], a2[x], b1[x], b2[x]));
        }
    }
    return map;
}

// Divides the map into blocks of n + 1 pixels a side, takes the largest value of each, and keeps
// it if nothing within n pixels is greater. This avoids testing the full neighbourhood of every
// pixel; a block yields at most one candidate.
void suppress_non_maxima(const cv::Mat &map, int n, float threshold, int margin, CornerCandidates &out)
{
    out.clear();
    if (map.empty())
        return;
    const int width = map.cols;
    const int height = map.rows;
    // With n = 3 and margin 5 the blocks start at 8, 12, 16 and so on. The largest allowed start
    // is width - 9, whose block ends at width - 6, still outside the margin.
    const int d = n + margin;
    for (int x = d; x <= width - d - 1; x += n + 1) {
        for (int y = d; y <= height - d - 1; y += n + 1) {
            int mx = x;
            int my = y;
            float m = map.at<float>(y, x);
            for (int u = x; u <= x + n; ++u) {
                for (int v = y; v <= y + n; ++v) {
                    // The strict comparison keeps the first of several equal values within a
                    // block.
                    if (map.at<float>(v, u) > m) {
                        m = map.at<float>(v, u);
                        mx = u;
                        my = v;
                    }
                }
            }
            if (m < threshold)
                continue;
            // Inside the block nothing exceeds m, so any greater value lies outside it.
            bool isMaximum = true;
            // Only the upper ends need limiting: mx is at least n + margin, so mx - n cannot drop
            // below the margin.
            const int lastU = std::min(mx + n, width - margin - 1);
            const int lastV = std::min(my + n, height - margin - 1);
            for (int u = mx - n; isMaximum && u <= lastU; ++u) {
                for (int v = my - n; v <= lastV; ++v) {
                    // An equal value does not count as greater, so two equal peaks in neighbouring
                    // blocks are both kept.
                    if (map.at<float>(v, u) > m) {
                        isMaximum = false;
                        break;
                    }
                }
            }
            // The zero directions mean not yet known. Refinement replaces them, and where it
            // cannot, they cause the candidate to be dropped later.
            if (isMaximum)
                out.append(cv::Point2f(static_cast<float>(mx), static_cast<float>(my)), {0, 0}, {0, 0}, 0.0f);
        }
    }
}

// Computes differences across 3 x 3 windows together with their magnitude and angle. Convolution
// turns the kernel round, so du is left minus right. The reversed sign does not matter to the
// later steps, which use outer products, absolute values and angles without orientation.
ImageGradients image_gradients(const cv::Mat &image)
{
    const cv::Mat ku = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
    const cv::Mat kv = ku.t();
    ImageGradients g;
    g.du = convolve_same(image, ku);
    g.dv = convolve_same(image, kv);
    cv::cartToPolar(g.du, g.dv, g.weight, g.angle, false);
    // cartToPolar yields angles over a full turn, but opposite gradients belong to the same edge
    // line. Folding to 0..pi joins them: 3 pi / 2 becomes pi / 2.
    const float pi = static_cast<float>(kPi);
    for (int y = 0; y < g.angle.rows; ++y) {
        float *a = g.angle.ptr<float>(y);
        for (int x = 0; x < g.angle.cols; ++x) {
            if (a[x] < 0.0f)
                a[x] += pi;
            else if (a[x] > pi)
                a[x] -= pi;
        }
    }
    return g;
}

// Returns the peaks of the smoothed histogram as (height, bin), highest first. The histogram is
// treated as a ring, because its last bin borders on the first when angles are taken modulo pi.
// The result is empty for an empty or flat histogram.
std::vector<std::pair<double, int>> find_histogram_modes(const std::vector<double> &histogram, float sigma)
{
    const int bins = static_cast<int>(histogram.size());
    std::vector<std::pair<double, int>> modes;
    if (bins == 0)
        return modes;
    // Smoothing reaches two sigma to each side; sigma 1 gives five bins in total.
    const int reach = static_cast<int>(std::lround(2.0f * sigma));
    std::vector<double> smoothed(bins, 0.0);
    for (int i = 0; i < bins; ++i) {
        for (int j = -reach; j <= reach; ++j) {
            // The remainder of a negative number is negative in C++, so bins is added before the
            // second one. For i = 0, j = -2 and 32 bins this gives bin 30.
            const int k = ((i + j) % bins + bins) % bins;
            smoothed[i] += histogram[k] * gaussian_density(static_cast<float>(j), 0.0f, sigma);
        }
    }
    bool flat = true;
    for (double s : smoothed)
        flat = flat && std::abs(s - smoothed[0]) <= 1e-4;
    if (flat)
        return modes;

    std::vector<char> recorded(bins, 0);
    // Every bin is a starting point for a climb to the higher neighbour, so each peak is reached
    // at least from itself; recorded keeps it from being listed again.
    for (int start = 0; start < bins; ++start) {
        int j = start;
        // A climb never revisits a bin (the histogram is not flat), so it ends within `bins` steps.
        for (int step = 0; step < bins; ++step) {
            const double h0 = smoothed[j];
            const int next = (j + 1) % bins;
            const int previous = (j + bins - 1) % bins;
            const double h1 = smoothed[next];
            const double h2 = smoothed[previous];
            // Equal heights lead to the right, while a step to the left needs a strict rise. A
            // level top therefore ends in one bin, its right end, and is not reported several
            // times.
            if (h1 >= h0 && h1 >= h2)
                j = next;
            else if (h2 > h0 && h2 > h1)
                j = previous;
            else
                break;
        }
        if (!recorded[j]) {
            recorded[j] = 1;
            modes.emplace_back(smoothed[j], j);
        }
    }
    std::stable_sort(modes.begin(), modes.end(),
                     [](const std::pair<double, int> &a, const std::pair<double, int> &b) { return a.first > b.first; });
    return modes;
}

void estimate_edge_directions(const cv::Mat &anglePatch, const cv::Mat &weightPatch, CornerCandidates &corners,
                              int index)
{
    const float pi = static_cast<float>(kPi);
    const float binWidth = static_cast<float>(kPi / kHistogramBins);
    std::vector<double> histogram(kHistogramBins, 0.0);
    for (int y = 0; y < anglePatch.rows; ++y) {
        const float *angle = anglePatch.ptr<float>(y);
        const float *weight = weightPatch.ptr<float>(y);
        for (int x = 0; x < anglePatch.cols; ++x) {
            // The gradient points across an edge, so a quarter turn gives the direction along it.
            // The result is folded back to 0..pi to match the histogram.
            float a = angle[x] + pi / 2;
            if (a > pi)
                a -= pi;
            // An angle of exactly pi would fall in bin 32, one past the end; the clamp puts it in
            // bin 31.
            const int bin = std::clamp(static_cast<int>(std::floor(a / binWidth)), 0, kHistogramBins - 1);
            histogram[bin] += weight[x];
        }
    }
    const std::vector<std::pair<double, int>> modes = find_histogram_modes(histogram, 1.0f);
    // A corner needs two edges. Returning here leaves the directions as they were, which for new
    // candidates is the zero marker.
    if (modes.size() < 2)
        return;
    double alpha1 = modes[0].second * kPi / kHistogramBins;
    double alpha2 = modes[1].second * kPi / kHistogramBins;
    if (alpha1 > alpha2)
        std::swap(alpha1, alpha2);
    // The distance between the two directions is measured round the ring. Bins 1 and 31 are 30
    // bins apart one way but only 2 the other, about 0.2, so they count as one edge and are
    // rejected.
    const double delta = std::min(alpha2 - alpha1, alpha1 + kPi - alpha2);
    if (delta <= 0.3)
        return;
    corners.e1[index] = cv::Point2f(static_cast<float>(std::cos(alpha1)), static_cast<float>(std::sin(alpha1)));
    corners.e2[index] = cv::Point2f(static_cast<float>(std::cos(alpha2)), static_cast<float>(std::sin(alpha2)));
}

// Works on each candidate in turn: rough directions from the histogram, finer ones from the
// gradients, then a new position. A candidate that fails keeps or receives zero directions rather
// than being removed, so indices stay stable during the loop.
void refine_corner_candidates(CornerCandidates &corners, const cv::Mat &du, const cv::Mat &dv, const cv::Mat &angle,
                              const cv::Mat &weight, float radius)
{
    const int width = du.cols;
    const int height = du.rows;
    const int r = static_cast<int>(radius);
    for (int i = 0; i < corners.size(); ++i) {
        const int cu = static_cast<int>(corners.p[i].x);
        const int cv_ = static_cast<int>(corners.p[i].y);
        const int u0 = std::max(cu - r, 0);
        const int u1 = std::min(cu + r + 1, width - 1); // exclusive
        const int v0 = std::max(cv_ - r, 0);
        const int v1 = std::min(cv_ + r + 1, height - 1);
        // Nothing of the window lies inside the image, so the directions are left as they are.
        if (u1 <= u0 || v1 <= v0)
            continue;
        const cv::Rect region(u0, v0, u1 - u0, v1 - v0);
        estimate_edge_directions(angle(region), weight(region), corners, i);
        if (isZero(corners.e1[i]) || isZero(corners.e2[i]))
            continue;

        // Edge directions from the gradients lying across each edge.
        cv::Matx22d a1 = cv::Matx22d::zeros();
        // One matrix per edge gathers the gradients that belong to it.
        cv::Matx22d a2 = cv::Matx22d::zeros();
        for (int v = v0; v < v1; ++v) {
            const float *gu = du.ptr<float>(v);
            const float *gv = dv.ptr<float>(v);
            const float *w = weight.ptr<float>(v);
            for (int u = u0; u < u1; ++u) {
                // Weak gradients have an unreliable direction, and a magnitude of zero would make
                // the division below impossible.
                if (w[u] < 0.1f)
                    continue;
                const cv::Point2f o(gu[u], gv[u]);
                const cv::Point2f unit = o / w[u];
                const cv::Matx22d outer(o.x * o.x, o.x * o.y, o.x * o.y, o.y * o.y);
                // A pixel supports an edge if its gradient is nearly perpendicular to it; 0.25
                // allows about 14.5 degrees of deviation. The outer product uses the unscaled
                // gradient, so strong edges weigh more.
                if (std::abs(unit.dot(corners.e1[i])) < 0.25f)
                    a1 += outer;
                if (std::abs(unit.dot(corners.e2[i])) < 0.25f)
                    a2 += outer;
            }
        }
        corners.e1[i] = smallerEigenvectorNegated(a1);
        corners.e2[i] = smallerEigenvectorNegated(a2);
        const cv::Point2f e1 = corners.e1[i];
        const cv::Point2f e2 = corners.e2[i];

        // Position: the point every edge pixel's gradient is orthogonal to.
        cv::Matx22d g = cv::Matx22d::zeros();
        cv::Vec2d b(0.0, 0.0);
        for (int v = v0; v < v1; ++v) {
            const float *gu = du.ptr<float>(v);
            const float *gv = dv.ptr<float>(v);
            const float *w = weight.ptr<float>(v);
            for (int u = u0; u < u1; ++u) {
                if (w[u] < 0.1f)
                    continue;
                // The centre has distance 0 from both lines and would pass both distance tests
                // wherever the true edges run.
                if (u == cu && v == cv_)
                    continue;
                const cv::Point2f o(gu[u], gv[u]);
                const cv::Point2f unit = o / w[u];
                const cv::Point2f wv(static_cast<float>(u - cu), static_cast<float>(v - cv_));
                // Removing the part along the edge leaves the distance from the pixel to the line
                // through the old centre. Only pixels within 3 of a line take part, which keeps
                // out neighbouring edges in the window.
                const float d1 = length(wv - wv.dot(e1) * e1);
                const float d2 = length(wv - wv.dot(e2) * e2);
                if ((d1 < 3.0f && std::abs(unit.dot(e1)) < 0.25f) || (d2 < 3.0f && std::abs(unit.dot(e2)) < 0.25f)) {
                    const cv::Matx22d h(o.x * o.x, o.x * o.y, o.x * o.y, o.y * o.y);
                    g += h;
                    // g and b form the least-squares equations for the point whose offset from
                    // each edge pixel is orthogonal to that pixel's gradient. A gradient (1, 0) at
                    // u = 10 and a gradient (0, 1) at v = 20 give g as the identity and b = (10,
                    // 20), so the corner is (10, 20). Coordinates are those of the full image.
                    b += h * cv::Vec2d(u, v);
                }
            }
        }
        cv::Mat singular;
        cv::SVD::compute(cv::Mat(g), singular, cv::SVD::NO_UV);
        int rank = 0;
        for (int k = 0; k < singular.rows; ++k)
            rank += std::abs(singular.at<double>(k)) > 1e-4 ? 1 : 0;
        // If the gradients share one direction, the point may slide along the edge and g has no
        // usable inverse. The candidate is marked as failed before inv() is reached.
        if (rank < 2) {
            corners.e1[i] = corners.e2[i] = cv::Point2f(0, 0);
            continue;
        }
        const cv::Vec2d refined = g.inv() * b;
        const double moved = std::hypot(refined[0] - cu, refined[1] - cv_);
        // A solution 4 or more pixels from the start probably belongs to another feature, so the
        // candidate is dropped instead of being moved.
        if (moved >= 4.0)
            corners.e1[i] = corners.e2[i] = cv::Point2f(0, 0);
        else
            corners.p[i] = cv::Point2f(static_cast<float>(refined[0]), static_cast<float>(refined[1]));
    }
}

// Multiplies two measures, one for edges and one for brightness, so a patch has to satisfy both.
// Both patches must be squares of the same odd side centred on the candidate, and e1 and e2 must
// have unit length for the projections to work.
float corner_candidate_score(const cv::Mat &imagePatch, const cv::Mat &weightPatch, cv::Point2f e1, cv::Point2f e2)
{
    const int side = imagePatch.cols;
    const int c = side / 2;
    const int cells = side * side;

    // Expected gradient pattern: +1 near both edge lines, -1 elsewhere.
    cv::Mat filter(side, side, CV_32F, cv::Scalar(-1.0f));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const cv::Point2f p1(static_cast<float>(x - c), static_cast<float>(y - c));
            const cv::Point2f p2 = p1.dot(e1) * e1;
            const cv::Point2f p3 = p1.dot(e2) * e2;
            // Marks a band of 1.5 pixels on either side of each edge line, by the distance left
            // after projecting onto its direction.
            if (length(p1 - p2) <= 1.5f || length(p1 - p3) <= 1.5f)
                filter.at<float>(y, x) = 1.0f;
        }
    }
    cv::Scalar weightMean, weightStd, filterMean, filterStd;
    cv::meanStdDev(weightPatch, weightMean, weightStd);
    cv::meanStdDev(filter, filterMean, filterStd);
    // A flat patch has nothing to correlate: its normalised values stay 0 (not 0 / 0).
    const double weightScale = weightStd[0] > 0.0 ? 1.0 / weightStd[0] : 0.0;
    const double filterScale = filterStd[0] > 0.0 ? 1.0 / filterStd[0] : 0.0;
    double correlation = 0.0;
    for (int y = 0; y < side; ++y) {
        const float *w = weightPatch.ptr<float>(y);
        const float *f = filter.ptr<float>(y);
        for (int x = 0; x < side; ++x)
            correlation += ((w[x] - weightMean[0]) * weightScale) * ((f[x] - filterMean[0]) * filterScale);
    }
    // A negative correlation is raised to 0. Otherwise two negative factors could multiply to a
    // good score.
    const double gradientScore = std::max(correlation / (cells - 1), 0.0);

    // The template follows the measured directions and the patch radius, so a slanted corner is
    // compared with sectors of its own shape.
    const CornerTemplate t = make_corner_template(std::atan2(e1.y, e1.x), std::atan2(e2.y, e2.x), c);
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    const cv::Mat *kernels[4] = {&t.a1, &t.a2, &t.b1, &t.b2};
    for (int y = 0; y < side; ++y) {
        const float *image = imagePatch.ptr<float>(y);
        for (int k = 0; k < 4; ++k) {
            const float *kernel = kernels[k]->ptr<float>(y);
            // Kernel and patch are multiplied pixel by pixel in the same orientation, so these
            // kernels are not turned round.
            for (int x = 0; x < side; ++x)
                sums[k] += kernel[x] * image[x];
        }
    }
    // The same two cases as in templateResponse, calculated in double.
    const double mu = (sums[0] + sums[1] + sums[2] + sums[3]) / 4;
    const double case1 = std::min(std::min(sums[0] - mu, sums[1] - mu), std::min(mu - sums[2], mu - sums[3]));
    const double case2 = std::min(std::min(mu - sums[0], mu - sums[1]), std::min(sums[2] - mu, sums[3] - mu));
    const double intensityScore = std::max(std::max(case1, case2), 0.0);
    return static_cast<float>(gradientScore * intensityScore);
}

// Scores each candidate at every radius and keeps the best, so both small and large squares can do
// well. The result runs parallel to the candidates.
std::vector<float> score_corner_candidates(const cv::Mat &image, const cv::Mat & /*angle*/, const cv::Mat &weight,
                                           const CornerCandidates &corners, const std::vector<int> &radii)
{
    const int width = image.cols;
    const int height = image.rows;
    std::vector<float> scores(corners.size(), 0.0f);
    for (int i = 0; i < corners.size(); ++i) {
        // Adding a half before truncation rounds the refined position to the nearest pixel, the
        // centre of the patch.
        const int u = static_cast<int>(corners.p[i].x + 0.5f);
        const int v = static_cast<int>(corners.p[i].y + 0.5f);
        float best = 0.0f;
        for (std::size_t k = 0; k < radii.size(); ++k) {
            const int r = radii[k];
            float score = 0.0f;
            // A patch that would leave the image scores 0 for that radius, but smaller ones may
            // still count. For radius 12 and width 640, u must lie in 13..627.
            if (r < u && u <= width - r - 1 && r < v && v <= height - r - 1) {
                const cv::Rect patch(u - r, v - r, 2 * r + 1, 2 * r + 1);
                score = corner_candidate_score(image(patch), weight(patch), corners.e1[i], corners.e2[i]);
            }
            best = k == 0 ? score : std::max(best, score);
        }
        scores[i] = best;
    }
    return scores;
}

void detect_corner_candidates(const CornerTemplateSet &templates, const cv::Mat &image, CornerCandidates &out,
                              float tau, bool refine)
{
    // Cleared before the test for an empty image, so results of an earlier call do not survive.
    out.clear();
    if (image.empty())
        return;
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image;
    cv::Mat blurred;
    cv::GaussianBlur(grey, blurred, cv::Size(9, 9), 1.5, 1.5, cv::BORDER_REFLECT_101);
    cv::Mat normalised;
    // Stretching to 0..1 makes the fixed thresholds below independent of the brightness range of
    // the image, and the float type is what the template and gradient steps read.
    cv::normalize(blurred, normalised, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);

    const cv::Mat map = corner_likelihood(templates, normalised);
    CornerCandidates corners;
    suppress_non_maxima(map, 3, 0.025f, 5, corners);
    const ImageGradients g = image_gradients(normalised);
    if (refine)
        refine_corner_candidates(corners, g.du, g.dv, g.angle, g.weight, 10.0f);

    CornerCandidates directed;
    for (int i = 0; i < corners.size(); ++i) {
        // Testing e1 is enough, because the earlier steps set or clear both directions together.
        // Scoring needs valid directions to build its template.
        if (!isZero(corners.e1[i]))
            directed.append(corners.p[i], corners.e1[i], corners.e2[i], 0.0f);
    }
    const std::vector<float> scores = score_corner_candidates(normalised, g.angle, g.weight, directed, templates.radii);
    for (int i = 0; i < directed.size(); ++i) {
        // The negated form also drops a score that is NaN.
        if (!(scores[i] > tau))
            continue;
        cv::Point2f e1 = directed.e1[i];
        cv::Point2f e2 = directed.e2[i];
        // A direction and its opposite describe the same edge, so one sign is chosen: e1 gets a
        // non-negative coordinate sum. e2 is then turned so that it does not lean towards e1,
        // which must happen second because it depends on the final e1. For example, (-1, 0) and
        // (0.2, 0.98) become (1, 0) and (-0.2, -0.98).
        if (e1.x + e1.y < 0.0f)
            e1 = -e1;
        if (e1.dot(e2) > 0.0f)
            e2 = -e2;
        out.append(directed.p[i], e1, e2, scores[i]);
    }
}

} // namespace chessboard
