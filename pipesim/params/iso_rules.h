#pragma once
// The ISO rules the parameter selectors share. Ladder position k stands for
// ISO 50 x 2^k (50 ... 409600, positions 0..13). Arithmetic in single precision
// where the selectors interpolate.

namespace pipesim {

constexpr int kIsoLadderPositions = 14;

// The ladder step of an ISO: k, the smallest k in 0..13 with iso < 100 x 2^k
// (13 when none), and lo = 50 x 2^k, hi = 100 x 2^k (not capped).
struct IsoLadderStep {
  int k;
  int lo;
  int hi;
};
IsoLadderStep iso_ladder_step(int iso);

// Ladder rule: v[k] at or below lo, linear in ISO up to hi, v[k + 1] from hi
// (lo and hi capped at 409600).
float iso_ladder_value(const float v[kIsoLadderPositions], int iso);

// Position of a stepped (not interpolated) parameter: the ladder step at or
// below the ISO, 0 below 100.
int iso_ladder_stepped_position(int iso);

// Ladder ratio rule with the positions clamped to 0..maxPosition: an ISO below
// 50 extrapolates from positions 0 and 1.
float iso_ladder_ratio_value(const float v[kIsoLadderPositions], int iso, int maxPosition);

// Header-row rule over the table's own ISO row x[0..n-1] and values y[0..n-1].
float iso_header_row_value(const float* x, const float* y, int n, int iso);

// Clamped piecewise-linear lookup over ascending xs (count >= 1).
void interp_clamped(const float* xs, const float* ys, int count, float x, float* y);

}  // namespace pipesim
