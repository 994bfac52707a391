#pragma once
// The drag rules of the two curve charts ("HSV Adjust") over the curve
// tables, and the curve points a preview colour belongs to. Hue node 24 and
// saturation column 24 always equal node / column 0: every edit of one edits
// both. The chart mirrors the tables after each call.

#include "hsvlut.h"

namespace lut3d {

// The Y range of a curve chart.
struct CurveRange
{
    double min;
    double max;
};
constexpr CurveRange kHueRange{-60, 60};
constexpr CurveRange kSatRange{0, 100};

// Hue node i takes y limited to the range (nodes 0 and 24 together).
// Returns the value stored.
int dragHueNode(HueCurve &hue, int node, double y, CurveRange range = kHueRange);

// Linked mode: column c becomes a straight line from row 0 through row k at
// y (limited to the range) to row 10, each segment rounded to whole percent
// and kept between the column's old bottom and top. Returns the limited y.
double dragSatLinked(SatTable &sat, int column, int row, double y, CurveRange range = kSatRange);

// Single mode: the value row k of column c takes for y, limited to the range
// and to the rows above and below.
int satSingleValue(const SatTable &sat, int column, int row, double y, CurveRange range = kSatRange);
// Row k of column c (and of its twin column) set to v.
void setSatValue(SatTable &sat, int column, int row, int v);

// Single-mode release: v stored, the column written to "./lastsattable.txt",
// refitted (refitSatColumn) and written to "./newsattable.txt", then the
// column (and its twin) replaced by the refit.
void releaseSatSingle(SatTable &sat, int column, int row, int v);

// The curve points of a colour (hue in degrees 0..360, saturation 0..1):
// the hue column nearest to the hue and, in it, the first row nearest to the
// saturation.
void curvePointOf(float hue, float saturation, const SatTable &sat, int *column, int *row);

} // namespace lut3d
