/*
 * Builds the LUT from the curves and recovers the curves from a LUT, in integer fixed point with
 * float steps between. The grid points' constant hue and saturation positions are computed once,
 * on first use, and the per-node tables are derived from them. lutFromCurves interpolates the
 * curves at those positions; measureLut converts entries back to hue and saturation, and
 * curvesFromMeasured reads the curves off the points that lie exactly on a hue node.
 * refitSatColumn works on the same row segments, so a change to the segments affects both recovery
 * and editing.
 */
#include "hsvlut.h"

#include <algorithm>
#include <cmath>

namespace lut3d {

namespace {

// n/d to the nearest integer, halves up (n >= 0, d > 0).
int roundHalfUp(int n, int d) { return (2 * n + d) / (2 * d); }

std::array<GridPoint, kEntries> makeGridPoints()
{
    std::array<GridPoint, kEntries> points{};
    for (int j = 0; j < kEntries; ++j) {
        // Red runs fastest: j = r + 9g + 81b. Entry (8, 4, 0) is j = 44, with hue 30, column 2,
        // hue weight 0, saturation 100, row 10 and row weight 1024.
        const int r = j % 9, g = (j / 9) % 9, b = j / 81;
        const int mx = std::max(r, std::max(g, b));
        const int mn = std::min(r, std::min(g, b));
        const int d = mx - mn;
        int hue = 0;
        if (d != 0) {
            int num;
            if (mx == r)
                num = 60 * (g - b) + (g < b ? 360 * d : 0);
            else if (mx == g)
                num = 120 * d + 60 * (b - r);
            else
                num = 240 * d + 60 * (r - g);
            hue = roundHalfUp(num, d);
            // These three exact halves were measured a hair low when the
            // table was made; the table keeps them so.
            if ((r == 5 && g == 8 && b == 0) || (r == 7 && g == 8 && b == 0) || (r == 0 && g == 8 && b == 1))
                --hue;
        }
        const int sat = mx == 0 ? 0 : roundHalfUp(100 * d, mx);
        GridPoint &p = points[size_t(j)];
        p.value = float(mx) / 8.0f;
        p.hue = hue;
        p.sat = sat;
        p.hueColumn = hue / 15;
        p.hueWeight = roundHalfUp((hue - 15 * p.hueColumn) * 128, 15);
        // Rows cover (10, 20], (20, 30] and so on, so a saturation of 13 gives row 2 with weight
        // 307. The lower limit of 1 puts grey points in row 1 with weight 0, so that satRow - 1 is
        // a valid row.
        p.satRow = std::max(1, (sat + 9) / 10);
        p.satWeight = roundHalfUp((sat - 10 * (p.satRow - 1)) * 1024, 10);
    }
    return points;
}

// Bands and rows are offset by one: buckets and gains are indexed by band, segments by row, and
// band t belongs to row t + 1.
struct NodeTables
{
    std::vector<int> buckets[kSatRows][kHueNodes];
    RowSegment segments[kHueNodes - 1][kSatRows]; // [node][row 1..10]
    int gains[kSatRows][kHueNodes] = {};
};

NodeTables makeNodeTables()
{
    NodeTables t;
    const auto &points = gridPoints();
    for (int j = 0; j < kEntries; ++j) {
        const GridPoint &p = points[size_t(j)];
        // Grey points carry hue 0 only as a placeholder, so they must not count as points of node
        // 0.
        if (p.sat == 0 || p.hue % 15 != 0)
            continue;
        const int band = (p.sat - 1) / 10;
        t.buckets[band][p.hue / 15].push_back(j);
    }
    for (int c = 0; c < kHueNodes - 1; ++c) {
        bool measured[kSatRows] = {};
        for (int band = 0; band < kSatRows; ++band)
            if (!t.buckets[band][c].empty() && band + 1 < kSatRows)
                measured[band + 1] = true;
        // With measured rows 5 and 10, row 3 gets the segment 0 to 5 and row 7 the segment 5 to
        // 10. Each node has fully saturated points, such as (8, 2, 0) at 15 degrees, so row 10 is
        // measured and each segment ends on a row with a non-empty band.
        for (int row = 1; row < kSatRows; ++row) {
            int end = row;
            while (end < kSatRows - 1 && !measured[end])
                ++end;
            int start = end - 1;
            while (start > 0 && !measured[start])
                --start;
            t.segments[c][row] = {std::max(start, 0), end};
        }
        t.segments[c][0] = t.segments[c][1];
        for (int band = 0; band < kSatRows; ++band) {
            if (t.buckets[band][c].empty())
                continue;
            const RowSegment seg = t.segments[c][band + 1];
            const int s = points[size_t(t.buckets[band][c].front())].sat;
            // The divisor is positive: a point in this band has a saturation above 10 * band, and
            // the segment starts at row band or lower.
            t.gains[band][c] = roundHalfUp(10240 * (seg.end - seg.start), s - 10 * seg.start);
        }
    }
    return t;
}

const NodeTables &nodeTables()
{
    static const NodeTables tables = makeNodeTables();
    return tables;
}

uint16_t quantise(float channel, float scale, int maximum)
{
    const float product = channel * scale;
    const double v = std::trunc(double(product) + 0.5);
    // A saturation above 100 % gives negative channels: they are black, not full scale.
    if (v <= 0.0)
        return 0;
    return uint16_t(std::min(v, double(maximum)));
}

} // namespace

HueCurve identityHueCurve() { return HueCurve{}; }

SatTable identitySatTable()
{
    SatTable sat{};
    for (int t = 0; t < kSatRows; ++t)
        for (int i = 0; i < kHueNodes; ++i)
            satAt(sat, t, i) = uint16_t(10 * t);
    return sat;
}

const std::array<GridPoint, kEntries> &gridPoints()
{
    static const std::array<GridPoint, kEntries> points = makeGridPoints();
    return points;
}

const std::vector<int> &nodeBucket(int band, int node)
{
    static const std::vector<int> none;
    if (band < 0 || band >= kSatRows || node < 0 || node >= kHueNodes)
        return none;
    return nodeTables().buckets[band][node];
}

std::vector<int> measuredRows(int node)
{
    std::vector<int> rows;
    for (int band = 0; band < kSatRows; ++band)
        if (!nodeBucket(band, node).empty())
            rows.push_back(band + 1);
    return rows;
}

RowSegment rowSegment(int node, int row)
{
    if (node == kHueNodes - 1)
        node = 0;
    return nodeTables().segments[node][std::clamp(row, 0, kSatRows - 1)];
}

int bandGain(int band, int node) { return nodeTables().gains[band][node]; }

Lut lutFromCurves(const HueCurve &hue, const SatTable &sat)
{
    // Node hues in sixteenths of a degree, unreduced (-60..420): a node
    // shifted past its neighbour gives a negative width, and the hue wraps
    // once at the end.
    int nodeHue[kHueNodes];
    for (int i = 0; i < kHueNodes; ++i)
        nodeHue[i] = 16 * (15 * i + hue[size_t(i)]);
    int width[kHueNodes - 1];
    for (int k = 0; k < kHueNodes - 2; ++k)
        width[k] = nodeHue[k + 1] - nodeHue[k];
    // The last width closes the circle from node 23 to node 0; 5760 is 360 degrees in sixteenths.
    width[kHueNodes - 2] = nodeHue[0] - nodeHue[kHueNodes - 2] + 5760;

    Lut lut;
    const auto &points = gridPoints();
    for (int j = 0; j < kEntries; ++j) {
        const GridPoint &p = points[size_t(j)];
        const int k = p.hueColumn;
        // The first shift removes the 1/128 weight, the second the sixteenths, both with rounding.
        // On the identity curve hue 20 has column 1 and weight 43: (240 + 81 + 8) >> 4 = 20.
        int h = (nodeHue[k] + ((width[k] * p.hueWeight + 64) >> 7) + 8) >> 4;
        if (h > 360)
            h -= 360;
        else if (h < 0)
            h += 360;
        const float hs = float(double(h) / 60.0);

        const uint32_t ws = uint32_t(p.satWeight), wh = uint32_t(p.hueWeight);
        const int s = p.satRow;
        // A and B are the saturations at the two neighbouring hue columns, in sixteenths of a
        // percent. At 25 % on the identity table, rows 3 and 2 with weight 512 each give 400. For
        // k = 23, B reads column 24, so that column must repeat column 0.
        const uint32_t A = (16u * satAt(sat, s, k) * ws + 16u * satAt(sat, s - 1, k) * (1024u - ws) + 512u) >> 10;
        const uint32_t B =
            (16u * satAt(sat, s, k + 1) * ws + 16u * satAt(sat, s - 1, k + 1) * (1024u - ws) + 512u) >> 10;
        const uint32_t sigma = (A * (128u - wh) + B * wh + 64u) >> 7;
        const float ss = float(sigma) / 1600.0f;

        const float v = p.value;
        int sector = int(hs);
        const float f = hs - float(sector);
        // A hue of exactly 360 passes the wrap above and arrives here as 6.0; with f = 0 it is the
        // same red as sector 0.
        if (sector == 6)
            sector = 0;
        const float P = (1.0f - ss) * v;
        const float Q = (1.0f - f * ss) * v;
        const float T = (1.0f - (1.0f - f) * ss) * v;
        float R, G, Bc;
        switch (sector) {
        case 0: R = v; G = T; Bc = P; break;
        case 1: R = Q; G = v; Bc = P; break;
        case 2: R = P; G = v; Bc = T; break;
        case 3: R = P; G = Q; Bc = v; break;
        case 4: R = T; G = P; Bc = v; break;
        default: R = v; G = P; Bc = Q; break;
        }
        lut.r[size_t(j)] = quantise(R, 1023.0f, kMaxRB);
        lut.g[size_t(j)] = quantise(G, 4095.0f, kMaxG);
        lut.b[size_t(j)] = quantise(Bc, 1023.0f, kMaxRB);
    }
    return lut;
}

Measured measureLut(const Lut &lut)
{
    Measured m;
    for (int j = 0; j < kEntries; ++j) {
        const float R = float(lut.r[size_t(j)] / 1023.0);
        const float G = float(lut.g[size_t(j)] / 4095.0);
        const float B = float(lut.b[size_t(j)] / 1023.0);
        const float mx = std::max(R, std::max(G, B));
        const float mn = std::min(R, std::min(G, B));
        int sat = 0;
        // Black would divide by zero here, and grey would in the hue step below; they keep
        // saturation 0 and hue 0.
        if (mx != 0.0f) {
            const float spread = (mx - mn) * 1600.0f;
            sat = int(std::trunc(double(spread / mx) + 0.5));
        }
        int hue = 0;
        if (mx != mn) {
            const double d = double(mx - mn);
            float h;
            if (R == mx)
                h = float(double(G - B) * 60.0 / d + (G < B ? 360.0 : 0.0));
            else if (G == mx)
                h = float(double(B - R) * 60.0 / d + 120.0);
            else
                h = float(double(R - G) * 60.0 / d + 240.0);
            hue = int(std::trunc(double(h) + 0.5));
        }
        m.hue[size_t(j)] = hue;
        m.sat[size_t(j)] = sat;
    }
    return m;
}

// Inverts lutFromCurves at the node points only. A node's hue shift is the largest one found among
// its points over all bands, while each saturation segment is read from the first point in the
// band at its end.
void curvesFromMeasured(const Measured &measured, HueCurve *hueOut, SatTable *satOut)
{
    const auto &points = gridPoints();
    HueCurve hue{};
    for (int c = 0; c < kHueNodes - 1; ++c) {
        int best = -60;
        for (int band = 0; band < kSatRows; ++band) {
            for (int p : nodeBucket(band, c)) {
                int d = int16_t(measured.hue[size_t(p)] - points[size_t(p)].hue);
                // The shift is taken the short way round the circle: a point at 0 measured at 350
                // gives 350, which becomes -10.
                if (d > 60)
                    d -= 360;
                else if (d < -60)
                    d += 360;
                best = std::max(best, d);
            }
        }
        hue[size_t(c)] = int16_t(best);
    }
    hue[kHueNodes - 1] = hue[0];

    SatTable sat{};
    for (int c = 0; c < kHueNodes - 1; ++c) {
        for (int t = 0; t < kSatRows; ++t)
            satAt(sat, t, c) = uint16_t(10 * t);
        int t = 1;
        while (t < kSatRows) {
            const RowSegment seg = rowSegment(c, t);
            // Segments must be handled in ascending order, because the start value is the row the
            // previous segment has just written.
            const int f = 16 * satAt(sat, seg.start, c);
            const int p = nodeBucket(seg.end - 1, c).front();
            const int gain = bandGain(seg.end - 1, c);
            for (int u = seg.start + 1; u <= seg.end; ++u) {
                // The gain extends the rise measured at the point's own saturation to the
                // segment's end row. For node 0, rows 0 to 2, the point is (5, 4, 4) with
                // saturation 20 and gain 1024; a measured 320 gives a = 320, and row 1 becomes
                // (160 + 8) >> 4 = 10.
                const int a = ((measured.sat[size_t(p)] - f) * gain + 512) >> 10;
                const float ratio = float(u - seg.start) / float(seg.end - seg.start);
                const int w = int(std::trunc(double(ratio) * 1024.0 + 0.5));
                const int v = (((w * a + 512) >> 10) + f) & 0xFFFF;
                satAt(sat, u, c) = uint16_t((v + 8) >> 4);
            }
            t = seg.end + 1;
        }
    }
    for (int t = 0; t < kSatRows; ++t)
        satAt(sat, t, kHueNodes - 1) = satAt(sat, t, 0);
    *hueOut = hue;
    *satOut = sat;
}

void curvesFromLut(const Lut &lut, HueCurve *hue, SatTable *sat) { curvesFromMeasured(measureLut(lut), hue, sat); }

// Walks the segments upward, each starting from the out value the previous one ended on. The slope
// is the rise over the whole segment in tenths of a percent.
void refitSatColumn(SatTable &sat, int c, uint16_t out[kSatRows])
{
    int t = 0;
    while (t < kSatRows) {
        const RowSegment seg = rowSegment(c, t);
        const int e = seg.start, end = seg.end;
        const int pe = std::min<int>(satAt(sat, end, c), 100);
        satAt(sat, end, c) = uint16_t(pe);
        const int base = out[e];
        const int n = end - e;
        int slope;
        if (base != 10 * e || pe != 10 * end) {
            slope = (pe - base) * 10;
        } else if (t != e && satAt(sat, t, c) != 10 * t) {
            // Both ends are at their identity values here, so an edited inner row sets the slope,
            // extended to the whole segment. With e = 5, end = 10, base 50 and row 6 at 58 the
            // slope is 400, and rows 6 to 10 become 58, 66, 74, 82, 90.
            slope = (satAt(sat, t, c) - base) * n * 10 / (t - e);
        } else {
            // Row 0 has no segment of its own: a changed row 0 falls through to
            // the rows after it.
            slope = n * 100;
            for (int u = t + 1; u < end; ++u) {
                if (satAt(sat, u, c) != 10 * u) {
                    slope = (satAt(sat, u, c) - base) * n * 10 / (u - e);
                    break;
                }
            }
        }
        // Keeps the segment from falling and its end from passing 100.
        slope = std::clamp(slope, 0, (100 - base) * 10);
        for (int u = e + 1; u <= end; ++u)
            out[u] = uint16_t(base + (((u - e) * 100 / n) * slope + 500) / 1000);
        t = end + 1;
    }
}

} // namespace lut3d
