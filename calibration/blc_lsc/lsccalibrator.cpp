/*
 * Turns the four Bayer planes of a flat-field capture into 17 x 17 gain tables in which 1024 is
 * unity gain. The constructor fixes the grid once: sector sizes over the full image, node
 * positions over a half-size plane. computeTables then samples, normalises, applies vignetting and
 * clamps, in that order, on that grid. The tables change type on the way: float as sampled,
 * unsigned 16-bit from normalizeTable on, and the later steps depend on this because they read
 * uint16_t elements.
 */
#include "lsccalibrator.h"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <cstdlib>
#include <vector>

namespace {

// Nearest unsigned 16-bit value, ties to even, saturated; a value that is not finite gives 0.
uint16_t to_u16(float v)
{
    // Must come before the range tests: NaN fails both comparisons and would reach the integer
    // cast, which is undefined for it.
    if (!std::isfinite(v))
        return 0;
    const float r = std::nearbyint(v);
    if (r <= 0.0f)
        return 0;
    if (r >= 65535.0f)
        return 65535;
    return uint16_t(r);
}

cv::Mat to_float(const cv::Mat &table)
{
    cv::Mat f(kLscGridNodes, kLscGridNodes, CV_32FC1);
    for (int i = 0; i < kLscGridNodes; ++i)
        for (int j = 0; j < kLscGridNodes; ++j)
            f.at<float>(i, j) = float(table.at<uint16_t>(i, j));
    return f;
}

cv::Mat to_u16_table(const cv::Mat &f)
{
    cv::Mat t(kLscGridNodes, kLscGridNodes, CV_16UC1);
    for (int i = 0; i < kLscGridNodes; ++i)
        for (int j = 0; j < kLscGridNodes; ++j)
            t.at<uint16_t>(i, j) = to_u16(f.at<float>(i, j));
    return t;
}

void sizes_from_positions(const int px[kLscGridNodes], const int py[kLscGridNodes], int x[kLscGridSectors],
                          int y[kLscGridSectors])
{
    for (int k = 0; k < kLscGridSectors; ++k) {
        x[k] = px[k + 1] - px[k];
        y[k] = py[k + 1] - py[k];
    }
    // Node 0 lies on pixel 0, while a later uniform node lies on the last pixel of its sector, so
    // the first difference is one short. For 1600 pixels the nodes are 0, 99, 199 ... 1599, and 99
    // + 1 makes the first sector 100 like the others.
    x[0] += 1;
    y[0] += 1;
}

} // namespace

void lsc_uniform_grid_positions(int size, int positions[kLscGridNodes])
{
    positions[0] = 0;
    for (int k = 1; k < kLscGridNodes; ++k) {
        const float percentage = 6.25f * float(k);
        // The cast truncates: size 100, k = 1 gives 6.25, then 6, then node 5. Below 16 pixels
        // node 1 becomes -1, which computeTables refuses.
        positions[k] = int((percentage / 100.0f) * float(size)) - 1;
    }
}

void lsc_nonuniform_grid_positions(int size, int knot, int positions[kLscGridNodes])
{
    const int n = size / 2;
    // With n = 1 the divisor size / 2 - 1 below would be 0.
    if (n < 2) {
        lsc_uniform_grid_positions(size, positions);
        return;
    }
    // The limits keep both curves finite: knot 0 would divide by zero at d = 0 in the first
    // formula, and knot 201 at d = 1 in the second.
    knot = std::clamp(knot, 1, 200);
    const bool rising = knot <= 100;
    std::vector<float> samples(size_t(n), 0.0f);
    float largest = 0.0f;
    float smallest = 100.0f;
    for (int i = 0; i < n; ++i) {
        const float d = float(i) / float(size / 2 - 1);
        const double v = rising ? 1.0 - 1.0 / (double(d) + 1.5 * knot / 100)
                                : 1.0 - 1.0 / ((1.0 + 1.5 * (201 - knot) / 100) - double(d));
        samples[size_t(i)] = float(v);
        largest = std::max(largest, samples[size_t(i)]);
        smallest = std::min(smallest, samples[size_t(i)]);
    }
    // Stretches the half-axis curve to 0..8, so that the whole numbers 0 to 8 mark its nine nodes.
    // The curve is strictly monotonic, so the divisor is not 0.
    for (float &s : samples)
        s = (s - smallest) * 8.0f / (largest - smallest);

    for (int k = 0; k <= 8; ++k) {
        const float target = rising ? float(k) : float(8 - k);
        // Both starting values exceed the largest possible distance, 8, so the first sample is
        // always accepted; on a tie the earlier sample stays.
        float best = rising ? 18.0f : 16.0f;
        int p = 1;
        for (int i = 0; i < n; ++i) {
            const float distance = std::fabs(samples[size_t(i)] - target);
            if (distance < best) {
                best = distance;
                p = i + 1;
            }
        }
        const float q = ::roundf(float(p) / float(n) * float(size) / 2.0f);
        positions[k] = int(q - 1.0f);
        // Mirrors the node into the other half. For size 100 and q = 10 the nodes are 9 and 89,
        // which makes both outer sectors 10 wide. At k = 8 both writes hit node 8 and this one
        // stands.
        positions[16 - k] = int((float(size) - q) - 1.0f);
    }
    // The mirror of node 0 came out as size - 2; the last node must be size - 1 for the sector
    // sizes to sum to the axis length.
    positions[16] = size - 1;
}

void lsc_uniform_sector_sizes(int width, int height, int x[kLscGridSectors], int y[kLscGridSectors])
{
    int px[kLscGridNodes];
    int py[kLscGridNodes];
    lsc_uniform_grid_positions(width, px);
    lsc_uniform_grid_positions(height, py);
    sizes_from_positions(px, py, x, y);
}

void lsc_uniform_sector_sizes_s16(int width, int height, int16_t x[kLscGridSectors], int16_t y[kLscGridSectors])
{
    int x32[kLscGridSectors];
    int y32[kLscGridSectors];
    lsc_uniform_sector_sizes(width, height, x32, y32);
    for (int k = 0; k < kLscGridSectors; ++k) {
        // Holds sectors of up to 32767 pixels; a larger one would not survive the narrowing.
        x[k] = int16_t(x32[k]);
        y[k] = int16_t(y32[k]);
    }
}

void lsc_nonuniform_sector_sizes(int width, int height, int knot, int x[kLscGridSectors], int y[kLscGridSectors])
{
    int px[kLscGridNodes];
    int py[kLscGridNodes];
    lsc_nonuniform_grid_positions(width, knot, px);
    lsc_nonuniform_grid_positions(height, knot, py);
    sizes_from_positions(px, py, x, y);
}

void lsc_apply_vignetting(cv::Mat &table, cv::Mat &ratio, float percentage, int width, int height)
{
    const float a = float(width) / float(height);
    const float span = 8.0f * a;
    const float diagonal = ::sqrtf(span * span + 8.0f * 8.0f);
    const float share = float(double(percentage) / 100.0);
    cv::Mat t = to_float(table);
    const cv::Mat original = t.clone();
    ratio.create(kLscGridNodes, kLscGridNodes, CV_32FC1);
    for (int i = 0; i < kLscGridNodes; ++i) {
        for (int j = 0; j < kLscGridNodes; ++j) {
            const float dx = a * float(std::abs(8 - j));
            const float dy = float(std::abs(8 - i));
            // The distance is 0 at the centre node and exactly 1 at the corners, where the root
            // repeats the computation of the diagonal.
            const float r = ::sqrtf(dx * dx + dy * dy) / diagonal;
            // This literal rounds to the float just below half of pi, so the corner cosine stays
            // slightly positive; a negative base would make powf return NaN.
            const float angle = r * 1.5707963f;
            const float w = ::powf(::cosf(angle), 0.885f);
            const float f = float(double(share) + (1.0 - double(share)) * double(w));
            float &v = t.at<float>(i, j);
            // Only the part above unity shrinks. At 80 percent a corner gain of 3072 becomes 2048
            // x 0.8 + 1024 = 2662.4.
            v = (v - 1024.0f) * f + 1024.0f;
            // Uses the unrounded gain, here 2662.4 / 3072 = 0.867. A table value of 0 gives an
            // infinite or NaN ratio, which lsc_multiply_tables turns into 0.
            ratio.at<float>(i, j) = v / original.at<float>(i, j);
        }
    }
    table = to_u16_table(t);
}

void lsc_multiply_tables(cv::Mat &table, cv::Mat ratio)
{
    cv::Mat t = to_float(table);
    for (int i = 0; i < kLscGridNodes; ++i)
        for (int j = 0; j < kLscGridNodes; ++j)
            t.at<float>(i, j) = t.at<float>(i, j) * ratio.at<float>(i, j);
    table = to_u16_table(t);
}

LscCalibrator::LscCalibrator(int maxGain, int width, int height, int vignettingPercent, int knotPosition,
                             bool nonlinear)
    : maxGain(maxGain), width(width), height(height), vignettingPercent(vignettingPercent),
      knotPosition(knotPosition), nonlinear(nonlinear)
{
    if (nonlinear) {
        lsc_nonuniform_sector_sizes(width, height, knotPosition, xSizes, ySizes);
        // Nodes are laid out on half the side because a plane holds one sample per 2 x 2 Bayer
        // cell, while the sector sizes above count mosaic pixels.
        lsc_nonuniform_grid_positions(width / 2, knotPosition, xPositions);
        lsc_nonuniform_grid_positions(height / 2, knotPosition, yPositions);
    } else {
        lsc_uniform_sector_sizes(width, height, xSizes, ySizes);
        lsc_uniform_grid_positions(width / 2, xPositions);
        lsc_uniform_grid_positions(height / 2, yPositions);
    }
}

bool LscCalibrator::computeTables(const cv::Mat planes[4])
{
    const int planeWidth = width / 2;
    const int planeHeight = height / 2;
    for (int c = 0; c < 4; ++c)
        if (planes[c].type() != CV_16UC1 || planes[c].rows < planeHeight || planes[c].cols < planeWidth)
            return false;
    // Checked before the first write to the tables, so a refused grid leaves them as they were.
    for (int k = 0; k < kLscGridNodes; ++k)
        if (xPositions[k] < 0 || xPositions[k] >= planeWidth || yPositions[k] < 0 || yPositions[k] >= planeHeight)
            return false;

    for (int c = 0; c < 4; ++c) {
        cv::Mat t(kLscGridNodes, kLscGridNodes, CV_32FC1);
        for (int i = 0; i < kLscGridNodes; ++i)
            for (int j = 0; j < kLscGridNodes; ++j)
                t.at<float>(i, j) = float(planes[c].at<uint16_t>(yPositions[i], xPositions[j]));
        tables[c] = t;
    }
    for (int c = 0; c < 4; ++c)
        normalizeTable(tables[c]);
    if (vignettingPercent != 100) {
        cv::Mat ratio = cv::Mat::zeros(kLscGridNodes, kLscGridNodes, CV_32FC1);
        // Gb alone defines the falloff, and its ratio is applied to the other three. Sharing one
        // factor per node keeps the proportions between channels, up to rounding; separate runs
        // would shrink higher gains more and shift colour towards the corners.
        lsc_apply_vignetting(tables.Gb, ratio, float(vignettingPercent), width, height);
        lsc_multiply_tables(tables.R, ratio);
        lsc_multiply_tables(tables.Gr, ratio);
        lsc_multiply_tables(tables.B, ratio);
    }
    // Clamping comes last so that the limit holds for the final gains; done earlier, vignetting
    // would scale gains that were already cut.
    for (int c = 0; c < 4; ++c)
        clampToMaxGain(tables[c]);
    return true;
}

void LscCalibrator::normalizeTable(cv::Mat &table)
{
    double largest = 0.0;
    cv::minMaxLoc(table, nullptr, &largest);
    const float m = float(largest);
    cv::Mat f(kLscGridNodes, kLscGridNodes, CV_32FC1);
    for (int i = 0; i < kLscGridNodes; ++i) {
        for (int j = 0; j < kLscGridNodes; ++j) {
            const float v = table.at<float>(i, j);
            // With a maximum of 40000, a node of 25000 gets 1.6 and is stored as 1638, while one
            // of 500 gets 80 and saturates at 65535. The zero test also covers an all-black plane,
            // where 0 / 0 would arise.
            const float gain = v == 0.0f ? 0.0f : float(double(m) / double(v));
            f.at<float>(i, j) = gain * 1024.0f;
        }
    }
    table = to_u16_table(f);
}

void LscCalibrator::clampToMaxGain(cv::Mat &table) const
{
    // maxGain is in table units, so 4096 means a gain of 4, and must not be negative. The
    // comparison is made in int, so a limit of 65535 or more changes nothing.
    for (int i = 0; i < kLscGridNodes; ++i)
        for (int j = 0; j < kLscGridNodes; ++j)
            if (int(table.at<uint16_t>(i, j)) > maxGain)
                table.at<uint16_t>(i, j) = uint16_t(maxGain);
}
