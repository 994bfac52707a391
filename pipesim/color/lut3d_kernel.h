#pragma once
// The 3DLUT kernel: every pixel through a 9 x 9 x 9 lookup table per output
// sample with trilinear interpolation. Qt-free and alone in its library
// (lut3d_kernel), so that the simulator and the 3D-LUT tool run the same code.

#include <cstdint>

namespace pipesim {

constexpr int kLut3dEntries = 729;

// Maps width x height pixels (three samples a0, a1, a2 of `bits`, 10 or more)
// from in to out (which may be in). Entry 81 i + 9 j + k of each table belongs
// to cell corner (a0 = i, a1 = j, a2 = k). Output a0 comes from tableThird,
// a1 from tableSecond (12-bit scale), a2 from tableFirst. Without all three
// tables, or below 10 bits, the samples pass through unchanged.
void lut3d_apply(const uint16_t* in, uint16_t* out, int width, int height, int bits, const uint16_t* tableFirst,
                 const uint16_t* tableSecond, const uint16_t* tableThird);

}  // namespace pipesim
