#pragma once
// PNG pictures read back with OpenCV's decoder, a second decoder beside the
// LodePNG that pipesim encodes with: the tests check and pin what a picture
// shows, not how its bytes were compressed.

#include <cstdint>
#include <vector>

namespace pipesim_test {

struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel, rows top to bottom
};

// False when the bytes are not a PNG OpenCV can decode.
bool decode_png_rgb8(const std::vector<uint8_t>& png, DecodedPicture* out);

}  // namespace pipesim_test
