/*
 * Renders a colour chart as a raw Bayer capture. render_chart first paints a three-channel picture
 * of linear camera colours, which camera_linear gets by taking target_linear back through the
 * inverse matrix. It then visits each pixel, keeps the one channel the Bayer order puts there, and
 * applies cast, falloff, black level and noise in that order before rounding. The noise generator
 * is seeded per call and drawn in row order, so a spec repeats its picture.
 */
#include "chartrender.h"

#include <cmath>

namespace chartrender {

namespace {

// Linear R, G, B of each patch on a 0 to 1 scale, six patches to a chart row.
const double kLinear[24][3] = {
    {0.1585, 0.0492, 0.0215}, {0.5807, 0.2655, 0.1947}, {0.0565, 0.1696, 0.3104}, {0.0769, 0.1193, 0.0186},
    {0.1649, 0.1877, 0.3995}, {0.0797, 0.4900, 0.3968}, {0.7940, 0.1777, 0.0},    {0.0, 0.0812, 0.3735},
    {0.5597, 0.0534, 0.0808}, {0.0642, 0.0150, 0.1061}, {0.3745, 0.4858, 0.0210}, {0.8215, 0.3308, 0.0},
    {0.0, 0.0226, 0.2493},    {0.0383, 0.2722, 0.0358}, {0.4544, 0.0, 0.0097},    {0.9197, 0.5512, 0.0},
    {0.5133, 0.0602, 0.2721}, {0.0, 0.2238, 0.3736},    {0.9160, 0.9336, 0.9166}, {0.5659, 0.5641, 0.5661},
    {0.3433, 0.3466, 0.3487}, {0.1859, 0.1868, 0.1864}, {0.0862, 0.0870, 0.0869}, {0.0188, 0.0203, 0.0214},
};

int channel_of(int bayer, int y, int x)
{
    // 0 R, 1 G, 2 B at (y, x) for 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
    static const int layout[4][2][2] = {{{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}, {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}};
    // The masks repeat the 2 x 2 cell over the picture and fold the order into 0 to 3, so 5 reads
    // as 1.
    return layout[bayer & 3][y & 1][x & 1];
}

} // namespace

cv::Vec3d target_linear(int p)
{
    // Kept off zero and below the top so that no camera value clips.
    cv::Vec3d v;
    // A zero entry gives 10.2 and the largest, 0.9336, about 212.6.
    for (int c = 0; c < 3; ++c)
        v[c] = 255.0 * (0.04 + 0.85 * kLinear[p][c]);
    return v;
}

cv::Vec3d camera_linear(const ChartSpec &spec, int p)
{
    // The matrix leads from camera to target, so it must be invertible to go back.
    return spec.cameraToTarget.inv() * target_linear(p);
}

cv::Mat render_chart(const ChartSpec &spec)
{
    const int W = spec.width, H = spec.height;
    const int x0 = W / 4, y0 = H / 4, x1 = 3 * W / 4, y1 = 3 * H / 4;
    // Six columns have five gaps and four rows have three. At 480 x 320 the steps are 48 and 53,
    // so patch 7 is centred at (168, 133).
    const int dx = (x1 - x0) / 5, dy = (y1 - y0) / 3;
    cv::Mat colour(H, W, CV_64FC3, cv::Scalar(0.18 * 255, 0.18 * 255, 0.18 * 255));
    for (int p = 0; p < 24; ++p) {
        const int cx = x0 + (p % 6) * dx, cy = y0 + (p / 6) * dy;
        // The intersection with the picture cuts off squares that reach over the edge, which would
        // otherwise make the submatrix call fail.
        const cv::Rect square = cv::Rect(cx - spec.patchHalf, cy - spec.patchHalf, 2 * spec.patchHalf + 1,
                                         2 * spec.patchHalf + 1) &
                                cv::Rect(0, 0, W, H);
        colour(square).setTo(camera_linear(spec, p));
    }
    cv::RNG rng(spec.seed);
    const double maxNative = double((1 << spec.bits) - 1);
    const double halfDiagonal = std::hypot(W / 2.0, H / 2.0);
    cv::Mat out(H, W, CV_16UC1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int c = channel_of(spec.bayer, y, x);
            const double r = std::hypot(x - W / 2.0, y - H / 2.0) / halfDiagonal;
            double v = colour.at<cv::Vec3d>(y, x)[c] * spec.cast[c] * (1.0 - spec.falloff * r * r);
            // Maps 0..255 onto black..maxNative, so a zero signal lands on the black level and 255
            // still on the top value.
            v = v / 255.0 * (maxNative - spec.black) + spec.black;
            if (spec.noise > 0)
                v += rng.gaussian(spec.noise);
            // Clamped before the rounding, since noise can push a value past either end and the
            // shift below would then lose high bits.
            const int native = int(std::lround(std::min(std::max(v, 0.0), maxNative)));
            out.at<uint16_t>(y, x) = uint16_t(native << (16 - spec.bits));
        }
    return out;
}

} // namespace chartrender
