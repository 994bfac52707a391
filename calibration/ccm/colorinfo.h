#pragma once
// The 24 patch means of one colour-chart image, in 16-bit RAW units: patches
// 0 to 23 row by row (six per row), 18 to 23 the neutral row from white to
// black. A channel mean of exactly 1.0 marks a patch without usable pixels.
// Plain data: the chart finder fills it, the CCM and AWB calibrations read it.

struct ColorInfo {
  float R[24];
  float G[24];
  float B[24];
};
