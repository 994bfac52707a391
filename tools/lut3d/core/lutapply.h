#pragma once
// The two LUT appliers of the previews and the picture rearrangements.
//
// apply_lut3d: 10-bit fixed point over pixels of three 16-bit samples B, G, R
// (the simulator's 3DLUT kernel: lutR, lutG, lutB are its first, second and
// third tables). apply_lut3d_rgb8: floating-point interpolation over pixels of
// three 8-bit samples R, G, B with a LUT of three float planes (0..1).

#include "luttypes.h"

#include <cstdint>
#include <vector>

namespace lut3d {

// src and dst may be the same buffer. bypass or !enable copies. Returns 0.
int apply_lut3d(const uint16_t *src, uint16_t *dst, int width, int height, const uint16_t *lutR,
                const uint16_t *lutG, const uint16_t *lutB, bool bypass, bool enable, int bitDepth);

// lut: R plane, G plane, B plane, each gridR*gridG*gridB values; grid point
// (iR, iG, iB) at iR + iG*gridR + iB*gridR*gridG. Rows are packed.
void apply_lut3d_rgb8(const uint8_t *src, uint8_t *dst, int width, int height, int gridR, int gridG, int gridB,
                      const float *lut);

// The float planes of a LUT as the HSV preview feeds them (outputs / 1023, 4095, 1023).
std::vector<float> floatPlanes(const Lut &lut);

// Rearrangements of an interleaved picture of `channels` samples a pixel
// (the sample order inside a pixel is kept). Rotations swap width and height.
enum class Turn { FlipHorizontal, FlipVertical, RotateLeft, RotateRight };
template <typename T>
std::vector<T> rearranged(const T *src, int width, int height, int channels, Turn turn);
// The size after the turn.
void turnedSize(int width, int height, Turn turn, int *newWidth, int *newHeight);

} // namespace lut3d
