#pragma once
// 8-bit RGB PNG pictures: LodePNG's encoder with zlib's deflate in place of its
// own, at a fast level, and one fixed row filter instead of a search per row.
// The pictures decode to the same pixels as LodePNG's defaults give; only their
// bytes (and a few per cent of their size) differ.

#include <cstddef>
#include <cstdint>

namespace pipesim {

// zlib level of the pictures' deflate. Level 2 with the "up" filter: a tenth of
// the default encoder's work on a 1080p picture, files about 13 % larger.
constexpr int kPngDeflateLevel = 2;

// Encodes width x height pixels of R, G, B bytes (rows top to bottom) as a PNG
// of colour type RGB, 8 bits. Returns 0 and *png (malloc'd, the caller frees)
// with *pngBytes, or LodePNG's error code with *png null.
unsigned encode_png_rgb8(const uint8_t* rgb, int width, int height, unsigned char** png, size_t* pngBytes);

}  // namespace pipesim
