#pragma once
// Hue/saturation curves to the 9 x 9 x 9 LUT and back, in the tool's fixed
// point. The hue curve holds a shift in whole degrees per hue node (node i at
// 15*i degrees, node 24 repeating node 0); the saturation table an output
// saturation in percent per input row t (10*t percent) and hue node.

#include "luttypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lut3d {

constexpr int kHueNodes = 25;
constexpr int kSatRows = 11;

using HueCurve = std::array<int16_t, kHueNodes>;
// Row-major: row t, column i at t*25 + i.
using SatTable = std::array<uint16_t, kSatRows * kHueNodes>;

inline uint16_t &satAt(SatTable &sat, int row, int column) { return sat[size_t(row * kHueNodes + column)]; }
inline uint16_t satAt(const SatTable &sat, int row, int column) { return sat[size_t(row * kHueNodes + column)]; }

HueCurve identityHueCurve();
SatTable identitySatTable();

// The constant position of a grid point in hue/saturation/value space.
struct GridPoint
{
    float value;     // max(r, g, b) / 8
    int hue;         // whole degrees 0..353
    int sat;         // whole percent 0..100
    int hueColumn;   // hue div 15
    int hueWeight;   // 0..111, 1/128 steps towards the next column
    int satRow;      // 1..10
    int satWeight;   // 0..1024, 1/1024 steps from row satRow-1 to satRow
};
const std::array<GridPoint, kEntries> &gridPoints();

// The grid points lying exactly on a hue node, per saturation band
// (10*t < S <= 10*t + 10, band t on row t + 1), ascending.
const std::vector<int> &nodeBucket(int band, int node);
// The measured rows of a node: the rows with a non-empty band.
std::vector<int> measuredRows(int node);

struct RowSegment
{
    int start;
    int end;
};
// The segment of a saturation row (1..10; row 0 takes row 1's) at a hue node
// (0..24; node 24 takes node 0's): from the largest measured row below end
// (or 0) to the smallest measured row >= the row.
RowSegment rowSegment(int node, int row);
// 1024 * (end - start) * 10 / (S - 10*start) for the first point of a band, 1024 = 1.0.
int bandGain(int band, int node);

// The LUT of the curves (step by step as the tool computes it).
Lut lutFromCurves(const HueCurve &hue, const SatTable &sat);

// An output entry measured back: hue in whole degrees (0..360) and saturation
// in sixteenths of a percent (0..1600).
struct Measured
{
    std::array<int, kEntries> hue{};
    std::array<int, kEntries> sat{};
};
Measured measureLut(const Lut &lut);

// The curves a LUT implies, read off the node points.
void curvesFromMeasured(const Measured &measured, HueCurve *hue, SatTable *sat);
void curvesFromLut(const Lut &lut, HueCurve *hue, SatTable *sat);

// A new saturation column c for the curve editor: out (11 values, filled with
// 0 by the caller) gets straight segments through the measured rows of sat's
// column; values above 100 at segment ends are cut to 100 in sat too.
void refitSatColumn(SatTable &sat, int column, uint16_t out[kSatRows]);

} // namespace lut3d
