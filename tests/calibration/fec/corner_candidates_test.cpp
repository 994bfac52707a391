// The corner stage of the chessboard detector: templates, convolution, likelihood, maxima,
// orientation histograms, refinement and scoring.
#include "chessboard_render.h"
#include "corner_candidates.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace chessboard;

namespace {

constexpr float kPi = static_cast<float>(CV_PI);

// A float picture in [0, 1] of one chessboard corner at `centre` whose edges run at the two
// angles, supersampled 4 x 4 and blurred a little as a lens would.
cv::Mat saddlePicture(cv::Size size, cv::Point2f centre, float angle1, float angle2)
{
    cv::Mat picture(size, CV_32F);
    const cv::Point2f n1(-std::sin(angle1), std::cos(angle1));
    const cv::Point2f n2(-std::sin(angle2), std::cos(angle2));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            float sum = 0.0f;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const cv::Point2f v(x + (sx + 0.5f) / 4 - 0.5f - centre.x, y + (sy + 0.5f) / 4 - 0.5f - centre.y);
                    sum += ((v.dot(n1) > 0) == (v.dot(n2) > 0)) ? 1.0f : 0.0f;
                }
            }
            picture.at<float>(y, x) = sum / 16;
        }
    }
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.0);
    return picture;
}

cv::Mat randomFloatPicture(cv::Size size, unsigned seed)
{
    cv::Mat m(size, CV_32F);
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x)
            m.at<float>(y, x) = value(engine);
    }
    return m;
}

CornerCandidates oneCandidate(cv::Point2f p)
{
    CornerCandidates c;
    c.append(p, {0, 0}, {0, 0}, 0.0f);
    return c;
}

} // namespace

TEST(CornerTemplate, KernelsSumToOneAndKeepToTheirQuadrants)
{
    const CornerTemplate t = make_corner_template(0.0f, kPi / 2, 4);
    for (const cv::Mat *k : {&t.a1, &t.a2, &t.b1, &t.b2}) {
        ASSERT_EQ(k->size(), cv::Size(9, 9));
        EXPECT_NEAR(cv::sum(*k)[0], 1.0, 1e-6);
        // The two lines through the centre (row 4, column 4) stay empty.
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(k->at<float>(4, i), 0.0f);
            EXPECT_EQ(k->at<float>(i, 4), 0.0f);
        }
    }
    // Angles 0 and pi/2: a1 above and right of the centre, a2 below and left, b1 above and
    // left, b2 below and right.
    EXPECT_GT(t.a1.at<float>(1, 7), 0.0f);
    EXPECT_EQ(t.a1.at<float>(7, 1), 0.0f);
    EXPECT_GT(t.a2.at<float>(7, 1), 0.0f);
    EXPECT_GT(t.b1.at<float>(1, 1), 0.0f);
    EXPECT_GT(t.b2.at<float>(7, 7), 0.0f);
    // The Gaussian falls off with the distance from the centre (sigma r / 2 = 2).
    EXPECT_GT(t.a1.at<float>(3, 5), t.a1.at<float>(0, 8));
}

TEST(CornerTemplate, SetHoldsSixTemplatesOverThreeRadii)
{
    const CornerTemplateSet set = make_template_set();
    EXPECT_EQ(set.radii, (std::vector<int>{4, 8, 12}));
    ASSERT_EQ(set.properties.size(), 6u);
    ASSERT_EQ(set.mirroredKernels.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(set.properties[k].radius, set.radii[k / 2]);
        EXPECT_EQ(set.mirroredKernels[k].a1.rows, 2 * set.radii[k / 2] + 1);
    }
    EXPECT_FLOAT_EQ(set.properties[1].angle1, kPi / 4);
    EXPECT_FLOAT_EQ(set.properties[1].angle2, -kPi / 4);
}

// convolve_same against the textbook convolution with zero outside the picture, for odd and
// even kernels and for one large enough that OpenCV takes its DFT path.
TEST(ConvolveSame, MatchesDirectConvolution)
{
    const cv::Mat image = randomFloatPicture(cv::Size(41, 29), 7);
    struct Case
    {
        cv::Size kernel;
        double tolerance;
    };
    for (const Case &c : {Case{{3, 3}, 1e-5}, Case{{5, 3}, 1e-5}, Case{{4, 4}, 1e-5}, Case{{2, 5}, 1e-5},
                          Case{{25, 25}, 1e-4}}) {
        const cv::Mat kernel = randomFloatPicture(c.kernel, 11) - 0.5f;
        const cv::Mat got = convolve_same(image, kernel);
        ASSERT_EQ(got.size(), image.size());
        ASSERT_EQ(got.type(), CV_32F);
        const int cr = kernel.rows / 2;
        const int cc = kernel.cols / 2;
        double worst = 0.0;
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                double sum = 0.0;
                for (int r = 0; r < kernel.rows; ++r) {
                    for (int k = 0; k < kernel.cols; ++k) {
                        const int yy = y + cr - r;
                        const int xx = x + cc - k;
                        if (yy >= 0 && yy < image.rows && xx >= 0 && xx < image.cols)
                            sum += kernel.at<float>(r, k) * image.at<float>(yy, xx);
                    }
                }
                worst = std::max(worst, std::abs(sum - got.at<float>(y, x)));
            }
        }
        EXPECT_LT(worst, c.tolerance) << "kernel " << c.kernel;
    }
}

TEST(MinMaxImages, ElementWiseAndNothingForDifferentSizes)
{
    const cv::Mat a = (cv::Mat_<float>(1, 3) << 1, 5, -2);
    const cv::Mat b = (cv::Mat_<float>(1, 3) << 3, 4, -7);
    EXPECT_EQ(cv::countNonZero(min_images(a, b) != (cv::Mat_<float>(1, 3) << 1, 4, -7)), 0);
    EXPECT_EQ(cv::countNonZero(max_images(a, b) != (cv::Mat_<float>(1, 3) << 3, 5, -2)), 0);
    EXPECT_TRUE(min_images(a, cv::Mat::zeros(2, 3, CV_32F)).empty());
    EXPECT_TRUE(max_images(a, cv::Mat::zeros(1, 4, CV_32F)).empty());
}

// The likelihood map, built in one pass per template, equals its plain composition from
// convolve_same, min_images and max_images.
TEST(CornerLikelihood, EqualsThePlainComposition)
{
    fectest::RenderOptions o;
    o.width = 160;
    o.height = 120;
    o.horizontal = 5;
    o.vertical = 4;
    o.square = 20;
    const fectest::Rendering r = fectest::renderChessboards(o);
    cv::Mat grey;
    cv::Mat picture;
    cv::cvtColor(r.image, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(picture, CV_32F, 1.0 / 255);

    const CornerTemplateSet set = make_template_set();
    cv::Mat expected = cv::Mat::zeros(picture.size(), CV_32F);
    for (const CornerTemplateSet::Property &p : set.properties) {
        const CornerTemplate t = make_corner_template(p.angle1, p.angle2, p.radius);
        const cv::Mat a1 = convolve_same(picture, t.a1);
        const cv::Mat a2 = convolve_same(picture, t.a2);
        const cv::Mat b1 = convolve_same(picture, t.b1);
        const cv::Mat b2 = convolve_same(picture, t.b2);
        const cv::Mat mu = (a1 + a2 + b1 + b2) / 4;
        const cv::Mat case1 = min_images(min_images(a1 - mu, a2 - mu), min_images(mu - b1, mu - b2));
        const cv::Mat case2 = min_images(min_images(mu - a1, mu - a2), min_images(b1 - mu, b2 - mu));
        expected = max_images(max_images(expected, case1), case2);
    }
    const cv::Mat got = corner_likelihood(set, picture);
    EXPECT_EQ(cv::countNonZero(got != expected), 0);
    double peak = 0.0;
    cv::minMaxLoc(got, nullptr, &peak);
    EXPECT_GT(peak, 0.1);
}

TEST(DetectCornerCandidates, UniformPictureHasAZeroMapAndNoCorners)
{
    const CornerTemplateSet set = make_template_set();
    for (int level : {0, 128, 255}) {
        const cv::Mat grey(90, 120, CV_8U, cv::Scalar(level));
        cv::Mat normalised;
        cv::normalize(grey, normalised, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);
        EXPECT_EQ(cv::countNonZero(corner_likelihood(set, normalised)), 0) << level;
        CornerCandidates corners;
        corners.append({1, 1}, {1, 0}, {0, 1}, 1.0f); // cleared by the call
        detect_corner_candidates(set, grey, corners, 0.01f, true);
        EXPECT_EQ(corners.size(), 0) << level;
    }
}

// One peak in an otherwise zero map of 41 x 37: the block grid starts 8 pixels in and its
// last block ends 6 pixels before the far border.
TEST(SuppressNonMaxima, NoCornerInTheFirstEightOrLastFiveColumnsAndRows)
{
    struct Case
    {
        cv::Point peak;
        bool found;
    };
    const cv::Size size(41, 37); // blocks at columns 8 .. 32, rows 8 .. 28
    for (const Case &c : {Case{{7, 20}, false}, Case{{8, 20}, true}, Case{{35, 20}, true}, Case{{36, 20}, false},
                          Case{{20, 7}, false}, Case{{20, 8}, true}, Case{{20, 31}, true}, Case{{20, 32}, false}}) {
        cv::Mat map = cv::Mat::zeros(size, CV_32F);
        map.at<float>(c.peak) = 0.5f;
        CornerCandidates corners;
        suppress_non_maxima(map, 3, 0.025f, 5, corners);
        ASSERT_EQ(corners.size(), c.found ? 1 : 0) << c.peak;
        if (c.found) {
            EXPECT_EQ(corners.p[0], cv::Point2f(c.peak)) << c.peak;
            EXPECT_EQ(corners.e1[0], cv::Point2f(0, 0));
        }
    }
    // Anywhere in a random map: never outside columns 8 .. width - 6, rows 8 .. height - 6.
    CornerCandidates corners;
    suppress_non_maxima(randomFloatPicture(cv::Size(97, 83), 3), 3, 0.025f, 5, corners);
    ASSERT_GT(corners.size(), 10);
    for (const cv::Point2f &p : corners.p) {
        EXPECT_GE(p.x, 8);
        EXPECT_LE(p.x, 97 - 6);
        EXPECT_GE(p.y, 8);
        EXPECT_LE(p.y, 83 - 6);
    }
}

TEST(SuppressNonMaxima, TiesThresholdAndGreaterNeighbours)
{
    cv::Mat map = cv::Mat::zeros(41, 41, CV_32F);
    // Two equal maxima in the block at columns 8..11, rows 8..11: the column-major scan meets
    // (8, 11) before (9, 10).
    map.at<float>(10, 9) = 0.4f;
    map.at<float>(11, 8) = 0.4f;
    // Below the threshold: nothing.
    map.at<float>(9, 29) = 0.02f;
    // A peak whose neighbour in the next block is greater gives way to it.
    map.at<float>(30, 10) = 0.5f;
    map.at<float>(30, 13) = 0.6f;
    CornerCandidates corners;
    suppress_non_maxima(map, 3, 0.025f, 5, corners);
    ASSERT_EQ(corners.size(), 2);
    EXPECT_EQ(corners.p[0], cv::Point2f(8, 11));
    EXPECT_EQ(corners.p[1], cv::Point2f(13, 30));

    suppress_non_maxima(cv::Mat(), 3, 0.025f, 5, corners);
    EXPECT_EQ(corners.size(), 0);
}

TEST(ImageGradients, AnglesFoldIntoZeroToPi)
{
    const cv::Mat picture = saddlePicture(cv::Size(40, 40), cv::Point2f(20.2f, 19.7f), 0.3f, 1.9f);
    const ImageGradients g = image_gradients(picture);
    double lowest = 0.0;
    double highest = 0.0;
    cv::minMaxLoc(g.angle, &lowest, &highest);
    EXPECT_GE(lowest, 0.0);
    EXPECT_LE(highest, CV_PI + 1e-6);
    // weight is the magnitude of (du, dv).
    for (cv::Point p : {cv::Point(10, 20), cv::Point(20, 10), cv::Point(30, 25)}) {
        const float du = g.du.at<float>(p);
        const float dv = g.dv.at<float>(p);
        EXPECT_NEAR(g.weight.at<float>(p), std::sqrt(du * du + dv * dv), 1e-5);
    }
}

TEST(HistogramModes, TableOfShapes)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, double>> bins; // bin, weight
        std::vector<int> modes;                   // bins, strongest first
    };
    const std::vector<Case> cases = {
        {"flat", {}, {}},
        {"one peak", {{10, 5.0}}, {10}},
        {"two peaks, the stronger first", {{4, 2.0}, {20, 6.0}}, {20, 4}},
        {"a plateau climbs to its right end", {{5, 3.0}, {6, 3.0}}, {6}},
        {"a peak across the wrap at 31", {{31, 10.0}, {0, 4.0}}, {31}},
        {"a peak across the wrap at 0", {{31, 4.0}, {0, 10.0}, {16, 3.0}}, {0, 16}},
    };
    for (const Case &c : cases) {
        std::vector<double> h(32, 1.0);
        for (const auto &[bin, weight] : c.bins)
            h[bin] += weight;
        const std::vector<std::pair<double, int>> modes = find_histogram_modes(h, 1.0f);
        std::vector<int> bins;
        for (const auto &m : modes)
            bins.push_back(m.second);
        EXPECT_EQ(bins, c.modes) << c.name;
        for (std::size_t k = 1; k < modes.size(); ++k)
            EXPECT_GE(modes[k - 1].first, modes[k].first) << c.name;
    }
    // Smoothing: the mode's value is the histogram under the 5-tap Gaussian of sigma 1.
    std::vector<double> h(32, 0.0);
    h[10] = 1.0;
    const auto modes = find_histogram_modes(h, 1.0f);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_NEAR(modes[0].first, 1.0 / std::sqrt(2.0 * CV_PI), 1e-6);
}

TEST(EstimateEdgeDirections, NeedsTwoModesFartherThanPointThreeRadians)
{
    struct Case
    {
        const char *name;
        float angle1; // gradient angles of the two halves of the patch
        float angle2;
        bool set;
    };
    for (const Case &c : {Case{"one orientation", 0.5f, 0.5f, false}, Case{"modes 0.2 rad apart", 0.5f, 0.7f, false},
                          Case{"right angle", kPi / 4, 3 * kPi / 4, true}, Case{"60 degrees", 0.2f, 0.2f + kPi / 3, true}}) {
        cv::Mat angle(21, 21, CV_32F);
        const cv::Mat weight(21, 21, CV_32F, cv::Scalar(1.0f));
        for (int y = 0; y < 21; ++y) {
            for (int x = 0; x < 21; ++x)
                angle.at<float>(y, x) = x < 10 ? c.angle1 : c.angle2;
        }
        CornerCandidates corners = oneCandidate({10, 10});
        estimate_edge_directions(angle, weight, corners, 0);
        if (!c.set) {
            EXPECT_EQ(corners.e1[0], cv::Point2f(0, 0)) << c.name;
            EXPECT_EQ(corners.e2[0], cv::Point2f(0, 0)) << c.name;
            continue;
        }
        // Each edge runs across its gradient: the directions are the gradient angles plus
        // pi/2, to the 32 bins over [0, pi).
        const float binWidth = kPi / 32;
        for (cv::Point2f e : {corners.e1[0], corners.e2[0]}) {
            EXPECT_NEAR(std::hypot(e.x, e.y), 1.0f, 1e-6) << c.name;
            const float edge = std::atan2(e.y, e.x);
            const float a = std::fmod(c.angle1 + kPi / 2, kPi);
            const float b = std::fmod(c.angle2 + kPi / 2, kPi);
            const float nearest = std::min(std::abs(edge - a), std::abs(edge - b));
            EXPECT_LE(nearest, binWidth + 1e-5f) << c.name;
        }
        EXPECT_LE(std::atan2(corners.e1[0].y, corners.e1[0].x), std::atan2(corners.e2[0].y, corners.e2[0].x)) << c.name;
    }
}

// A candidate near the corner moves onto it; one whose refined position lies 4 pixels or more
// away is invalidated and keeps its position. The refinement weighs only edge pixels within 3
// pixels of the candidate's own lines, so a far candidate that still sees both edges lies
// along the bisector of edges crossing at a narrow angle (here 40 degrees).
TEST(RefineCornerCandidates, MovesOntoTheCornerOrInvalidates)
{
    struct Case
    {
        cv::Point2f truth;
        float angle;
        float between; // angle between the edges
        cv::Point2f start;
        bool valid;
    };
    const cv::Point2f truth(30.3f, 30.6f);
    for (const Case &c : {Case{truth, 0.15f, kPi / 2, {30, 30}, true}, Case{truth, 0.15f, kPi / 2, {29, 32}, true},
                          Case{truth, 0.5f, 0.7f, {32, 32}, true}, Case{truth, 0.5f, 0.7f, {33, 33}, true},
                          Case{truth, 0.5f, 0.7f, {34, 35}, false},
                          Case{truth, 0.15f, kPi / 2, {24, 37}, false}}) {
        const cv::Mat picture = saddlePicture(cv::Size(64, 64), c.truth, c.angle, c.angle + c.between);
        const ImageGradients g = image_gradients(picture);
        CornerCandidates corners = oneCandidate(c.start);
        refine_corner_candidates(corners, g.du, g.dv, g.angle, g.weight, 10.0f);
        if (c.valid) {
            // Edge pixels count on the candidate's side only, so a far start lands a little short.
            EXPECT_LT(cv::norm(corners.p[0] - c.truth), 0.35) << c.start << " -> " << corners.p[0];
            // The refined directions lie along the two edges (up to sign).
            for (float a : {c.angle, c.angle + c.between}) {
                const cv::Point2f edge(std::cos(a), std::sin(a));
                const float along = std::max(std::abs(corners.e1[0].dot(edge)), std::abs(corners.e2[0].dot(edge)));
                EXPECT_NEAR(along, 1.0f, 2e-3) << c.start;
            }
        } else {
            EXPECT_EQ(corners.p[0], c.start);
            EXPECT_EQ(corners.e1[0], cv::Point2f(0, 0)) << c.start;
            EXPECT_EQ(corners.e2[0], cv::Point2f(0, 0)) << c.start;
        }
    }
    // A flat region has no edge modes: the directions stay (0, 0).
    const cv::Mat flat(40, 40, CV_32F, cv::Scalar(0.5f));
    const ImageGradients f = image_gradients(flat);
    CornerCandidates corners = oneCandidate({20, 20});
    refine_corner_candidates(corners, f.du, f.dv, f.angle, f.weight, 10.0f);
    EXPECT_EQ(corners.e1[0], cv::Point2f(0, 0));
}

// Scores near the border of a 64 x 64 picture: radius r counts only for r < u <= width - r - 1
// (and the same for rows), u the position rounded.
TEST(ScoreCornerCandidates, RadiiThatFitInsideThePicture)
{
    const cv::Mat picture = saddlePicture(cv::Size(64, 64), cv::Point2f(32, 32), 0.0f, kPi / 2);
    const ImageGradients g = image_gradients(picture);
    const cv::Point2f e1(1, 0);
    const cv::Point2f e2(0, -1);
    auto at = [&](int u, int v, int r) {
        const cv::Rect patch(u - r, v - r, 2 * r + 1, 2 * r + 1);
        return corner_candidate_score(picture(patch), g.weight(patch), e1, e2);
    };
    struct Case
    {
        float x;
        std::vector<int> radii;
    };
    for (const Case &c : {Case{4.4f, {}}, Case{4.6f, {4}}, Case{8.0f, {4}}, Case{9.0f, {4, 8}}, Case{13.0f, {4, 8, 12}},
                          Case{59.0f, {4}}, Case{59.5f, {}}, Case{51.0f, {4, 8, 12}}, Case{52.0f, {4, 8}}}) {
        CornerCandidates corners;
        corners.append({c.x, 32.0f}, e1, e2, 0.0f);
        const std::vector<float> scores = score_corner_candidates(picture, g.angle, g.weight, corners, {4, 8, 12});
        const int u = static_cast<int>(c.x + 0.5f);
        float expected = 0.0f;
        for (int r : c.radii)
            expected = std::max(expected, at(u, 32, r));
        ASSERT_EQ(scores.size(), 1u);
        EXPECT_EQ(scores[0], expected) << "x " << c.x;
    }
    // The true corner scores high, a point on a single edge low.
    CornerCandidates corners;
    corners.append({32, 32}, e1, e2, 0.0f);
    corners.append({32, 20}, e1, e2, 0.0f);
    const std::vector<float> scores = score_corner_candidates(picture, g.angle, g.weight, corners, {4, 8, 12});
    EXPECT_GT(scores[0], 0.1f);
    EXPECT_LT(scores[1], 0.01f);
}

TEST(CornerCandidateScore, FlatPatchScoresZero)
{
    const cv::Mat flat(9, 9, CV_32F, cv::Scalar(0.3f));
    const cv::Mat noWeight = cv::Mat::zeros(9, 9, CV_32F);
    EXPECT_EQ(corner_candidate_score(flat, noWeight, {1, 0}, {0, -1}), 0.0f);
}

// Every corner of a fisheye render: score above the threshold, unit directions with
// e1.x + e1.y >= 0 and e1 . e2 <= 0, each near a true corner.
TEST(DetectCornerCandidates, DirectionInvariantsOnARender)
{
    fectest::RenderOptions o;
    o.spinDegrees = 35.0;
    const fectest::Rendering r = fectest::renderChessboards(o);
    CornerCandidates corners;
    detect_corner_candidates(make_template_set(), r.image, corners, 0.01f, true);
    ASSERT_EQ(corners.size(), 88);
    for (int i = 0; i < corners.size(); ++i) {
        const cv::Point2f e1 = corners.e1[i];
        const cv::Point2f e2 = corners.e2[i];
        EXPECT_GT(corners.score[i], 0.01f);
        EXPECT_GE(e1.x + e1.y, 0.0f) << i;
        EXPECT_LE(e1.dot(e2), 0.0f) << i;
        EXPECT_NEAR(std::hypot(e1.x, e1.y), 1.0f, 1e-5) << i;
        EXPECT_NEAR(std::hypot(e2.x, e2.y), 1.0f, 1e-5) << i;
        double nearest = 1e9;
        for (const cv::Point2d &truth : r.corners[0])
            nearest = std::min(nearest, cv::norm(cv::Point2d(corners.p[i]) - truth));
        EXPECT_LT(nearest, 0.5) << i;
    }
}
