/*
 * Places an ISO on a ladder of doubling values and picks or interpolates a parameter there.
 * iso_ladder_step supplies the bracket for the two interpolating ladder rules, while the stepped
 * rule finds its position by shifting. The last two functions search a caller's own ascending axis
 * instead.
 */
#include "pipesim/params/iso_rules.h"

#include <algorithm>

namespace pipesim {

namespace {

constexpr int kIsoCap = 409600;

}  // namespace

IsoLadderStep iso_ladder_step(int iso) {
  int k = kIsoLadderPositions - 1;
  // Scanning downwards leaves the smallest match in k. ISO 100 is not below 100, so it gets k = 1
  // with lo 100 and hi 200.
  for (int i = kIsoLadderPositions - 1; i >= 0; --i) {
    if (static_cast<long long>(iso) < 100LL << i) k = i;
  }
  return {k, 50 << k, 100 << k};
}

float iso_ladder_value(const float v[kIsoLadderPositions], int iso) {
  const IsoLadderStep s = iso_ladder_step(iso);
  // At k = 13 both ends become 409600, so the interpolation branch, and its division by hi - lo,
  // cannot be reached.
  const int lo = std::min(s.lo, kIsoCap);
  const int hi = std::min(s.hi, kIsoCap);
  const int pLo = s.k;
  const int pHi = std::min(s.k + 1, kIsoLadderPositions - 1);
  if (iso <= lo) return v[pLo];
  if (iso < hi) {
    const float t = static_cast<float>(iso - lo) / static_cast<float>(hi - lo);
    return v[pLo] + t * (v[pHi] - v[pLo]);
  }
  return v[pHi];
}

int iso_ladder_stepped_position(int iso) {
  // ISO 399 gives 7 steps, hence position 2 (ISO 200).
  const int steps = std::max(iso / 50, 1);
  int k = 0;
  while (k + 1 < kIsoLadderPositions && (steps >> (k + 1)) != 0) ++k;
  return k;
}

float iso_ladder_ratio_value(const float v[kIsoLadderPositions], int iso, int maxPosition) {
  const IsoLadderStep s = iso_ladder_step(iso);
  const float ratio = iso == s.lo ? 0.0f : static_cast<float>(iso - s.lo) / static_cast<float>(s.hi - s.lo);
  const int top = std::clamp(maxPosition, 0, kIsoLadderPositions - 1);
  const int pLo = std::clamp(s.k, 0, top);
  const int pHi = std::clamp(s.k + 1, 0, top);
  return v[pLo] + ratio * (v[pHi] - v[pLo]);
}

float iso_header_row_value(const float* x, const float* y, int n, int iso) {
  if (n <= 0) return 0.0f;
  const float f = static_cast<float>(iso);
  if (f >= x[n - 1]) return y[n - 1];
  if (f <= x[0]) return y[0];
  int i = 1;
  while (i < n - 1 && !(x[i] > f)) ++i;
  return y[i - 1] + (y[i] - y[i - 1]) / (x[i] - x[i - 1]) * (f - x[i - 1]);
}

void interp_clamped(const float* xs, const float* ys, int count, float x, float* y) {
  if (count <= 0) {
    *y = 0.0f;
    return;
  }
  if (x <= xs[0]) {
    *y = ys[0];
    return;
  }
  if (x >= xs[count - 1]) {
    *y = ys[count - 1];
    return;
  }
  int i = 1;
  while (i < count - 1 && !(xs[i] > x)) ++i;
  const int j = i - 1;
  // Knots closer than 0.001 return the lower value instead of dividing by a tiny gap.
  if (xs[i] - xs[j] < 0.001f) {
    *y = ys[j];
    return;
  }
  *y = ys[j] + (x - xs[j]) / (xs[i] - xs[j]) * (ys[i] - ys[j]);
}

}  // namespace pipesim
