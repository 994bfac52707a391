#pragma once
// Raw NV12 frames: a luma plane of width*height bytes, then (height/2) rows of
// width bytes holding width/2 (U, V) pairs, one pair per 2 x 2 block.

#include <cstddef>
#include <cstdint>

namespace lut3d {

constexpr int64_t kMaxPicturePixels = int64_t(8192) * 8192;

int64_t nv12FrameBytes(int width, int height);
// True when a frame of that size fits the layout (both even and at least 1,
// at most 8192 x 8192 pixels) and `available` bytes hold it.
bool nv12FrameFits(int width, int height, uint64_t available);

// Decodes the frame into width*height 32-bit pixels, bytes B, G, R, 255
// (ITU-R BT.601 video range). The caller checks the size with nv12FrameFits.
void decodeNv12ToRgb32(uint8_t *dst, int width, int height, const uint8_t *src);

} // namespace lut3d
