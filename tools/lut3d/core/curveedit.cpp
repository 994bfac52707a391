/*
 * Turns drags on the hue and saturation charts into edits of the curve tables, and finds the curve
 * point a colour falls on. Chart positions are limited to the chart's range and then reduced to
 * whole numbers, and an edit of either end column reaches both. In single mode satSingleValue only
 * proposes a value and changes nothing; releaseSatSingle stores it and refits the column.
 */
#include "curveedit.h"

#include "valuedump.h"

#include <algorithm>
#include <cstdlib>

namespace lut3d {

namespace {

constexpr int kLastColumn = kHueNodes - 1;
constexpr int kTopRow = kSatRows - 1;

double limited(double y, CurveRange range)
{
    if (y > range.max)
        return range.max;
    if (y < range.min)
        return range.min;
    return y;
}

// x + 0.5 truncated (x in single precision).
int rounded(float x) { return int(x + 0.5f); }

} // namespace

// The limited y is cut toward zero, not rounded: -12.7 is stored as -12.
int dragHueNode(HueCurve &hue, int node, double y, CurveRange range)
{
    const int v = int(limited(y, range));
    if (node == 0 || node == kLastColumn) {
        hue[0] = int16_t(v);
        hue[kLastColumn] = int16_t(v);
    } else {
        hue[size_t(node)] = int16_t(v);
    }
    return v;
}

void setSatValue(SatTable &sat, int column, int row, int v)
{
    satAt(sat, row, column) = uint16_t(v);
    if (column == 0 || column == kLastColumn) {
        satAt(sat, row, 0) = uint16_t(v);
        satAt(sat, row, kLastColumn) = uint16_t(v);
    }
}

double dragSatLinked(SatTable &sat, int column, int row, double yIn, CurveRange range)
{
    const double shown = limited(yIn, range);
    const float y = float(shown);
    // Both old ends are read before the loop, because the loop overwrites the column they come
    // from.
    const int bottom = satAt(sat, 0, column);
    const int top = satAt(sat, kTopRow, column);
    const int k = row;
    float d = 0, e = 0;
    if (k == 0) {
        e = (float(top) - y) / 10.0f;
    } else if (k == kTopRow) {
        d = (y - float(bottom)) / 10.0f;
    } else {
        // d and e are the rises per row below and above row k. With bottom 0, top 100, k = 5 and y
        // = 80 they are 16 and 4, giving 0, 16, 32, 48, 64, 80, 84, 88, 92, 96, 100.
        d = (y - float(bottom)) / float(k);
        e = (float(top) - y) / float(kTopRow - k);
    }
    const int lowest = int(range.min);
    const int highest = int(range.max);
    for (int r = 0; r <= kTopRow; ++r) {
        int v;
        if (k == 0) {
            v = r < kTopRow ? rounded(y + float(r) * e) : top;
            v = v > top ? top : std::max(v, lowest);
        } else if (k == kTopRow) {
            v = rounded(float(bottom) + float(r) * d);
            v = v > highest ? highest : std::max(v, bottom);
        } else {
            if (r < k)
                v = rounded(float(bottom) + float(r) * d);
            else if (r < kTopRow)
                v = rounded(y + float(r - k) * e);
            else
                v = top;
            v = v > top ? top : std::max(v, bottom);
        }
        setSatValue(sat, column, r, v);
    }
    // This can differ from the value stored in row k: with an old top of 60, a y of 90 stores 60
    // but returns 90.
    return shown;
}

int satSingleValue(const SatTable &sat, int column, int row, double yIn, CurveRange range)
{
    const int y = int(yIn);
    const int highest = int(range.max);
    const int lowest = int(range.min);
    if (row == kTopRow)
        return y > highest ? highest : std::max<int>(y, satAt(sat, kTopRow - 1, column));
    if (row == 0) {
        const int above = satAt(sat, 1, column);
        return y > above ? above : std::max(y, lowest);
    }
    const int above = satAt(sat, row + 1, column);
    return y > above ? above : std::max<int>(y, satAt(sat, row - 1, column));
}

void releaseSatSingle(SatTable &sat, int column, int row, int v)
{
    satAt(sat, row, column) = uint16_t(v);
    uint16_t before[kSatRows];
    for (int t = 0; t < kSatRows; ++t)
        before[t] = satAt(sat, t, column);
    writeValueDump("./lastsattable.txt", before, kSatRows);
    // Must start at zero: refitSatColumn takes out[0] as the base of its first segment and never
    // writes it.
    uint16_t out[kSatRows] = {};
    refitSatColumn(sat, column, out);
    writeValueDump("./newsattable.txt", out, kSatRows);
    for (int t = 0; t < kSatRows; ++t)
        setSatValue(sat, column, t, out[t]);
}

void curvePointOf(float hue, float saturation, const SatTable &sat, int *column, int *row)
{
    const int u = std::min(int(hue / 15.0f + 0.5f), kLastColumn);
    const int s = std::min(int(saturation * 100.0f + 0.5f), 100);
    int best = 100;
    int chosen = 0;
    for (int t = 0; t < kSatRows; ++t) {
        // The strict comparison below keeps the lower row on a tie: in the identity table a
        // saturation of 0.25 is 5 away from rows 2 and 3, and row 2 wins.
        const int distance = std::abs(int(satAt(sat, t, u)) - s);
        if (distance < best) {
            best = distance;
            chosen = t;
        }
    }
    *column = u;
    *row = chosen;
}

} // namespace lut3d
