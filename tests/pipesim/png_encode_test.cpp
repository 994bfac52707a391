// PNG pictures through zlib's deflate: every kind of picture decodes, in
// OpenCV's decoder, to exactly the pixels given, and to the pixels LodePNG's
// own encoder gives for them.

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pipesim/png_encode.h"
#include "png_pixels.h"

using namespace pipesim;
using pipesim_test::decode_png_rgb8;
using pipesim_test::DecodedPicture;

namespace {

struct Picture {
  const char* name;
  int width, height;
  std::vector<uint8_t> (*make)(int w, int h);
};

std::vector<uint8_t> flat_grey(int w, int h) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * 3, 118); }

// Uniform noise: deflate cannot shrink it, so the output buffer's bound is what holds it.
std::vector<uint8_t> noise(int w, int h) {
  std::mt19937 rng(83);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (uint8_t& v : rgb) v = static_cast<uint8_t>(rng());
  return rgb;
}

// Every byte value in every channel, ramps and a fine pattern.
std::vector<uint8_t> ramps(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(255 - y);
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 5 == 0 ? 255 : (x + y) / 2);
    }
  }
  return rgb;
}

// A few colours: LodePNG's own encoder would write these as a palette.
std::vector<uint8_t> four_colours(int w, int h) {
  static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 180}, {250, 250, 250}};
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::memcpy(&rgb[(static_cast<size_t>(y) * w + x) * 3], kColours[(x / 3 + y / 2) % 4], 3);
    }
  }
  return rgb;
}

const Picture kPictures[] = {
    {"OnePixel", 1, 1, ramps},
    {"OddSize", 3, 2, ramps},
    {"OneColumn", 1, 257, ramps},
    {"OneRow", 257, 1, ramps},
    {"FlatGrey", 64, 48, flat_grey},
    {"Noise", 97, 61, noise},
    {"FourColours", 40, 30, four_colours},
    {"Ramps", 256, 256, ramps},
    {"NoiseBeyondTheWindow", 400, 300, noise},  // more than deflate's 32 KiB window
};

class PngEncode : public ::testing::TestWithParam<Picture> {};

TEST_P(PngEncode, DecodesToThePixelsGivenAndToThoseOfLodepngsOwnEncoder) {
  const Picture& picture = GetParam();
  const std::vector<uint8_t> rgb = picture.make(picture.width, picture.height);

  unsigned char* png = nullptr;
  size_t pngBytes = 0;
  ASSERT_EQ(encode_png_rgb8(rgb.data(), picture.width, picture.height, &png, &pngBytes), 0u);
  const std::vector<uint8_t> ours(png, png + pngBytes);
  std::free(png);
  DecodedPicture decoded;
  ASSERT_TRUE(decode_png_rgb8(ours, &decoded));
  EXPECT_EQ(decoded.width, picture.width);
  EXPECT_EQ(decoded.height, picture.height);
  EXPECT_TRUE(decoded.rgb == rgb) << "pixels differ from the picture given";

  ASSERT_EQ(lodepng_encode_memory(&png, &pngBytes, rgb.data(), static_cast<unsigned>(picture.width),
                                  static_cast<unsigned>(picture.height), LCT_RGB, 8),
            0u);
  const std::vector<uint8_t> lodepngs(png, png + pngBytes);
  std::free(png);
  DecodedPicture before;
  ASSERT_TRUE(decode_png_rgb8(lodepngs, &before));
  EXPECT_TRUE(before.rgb == decoded.rgb) << "pixels differ from LodePNG's own encoding";
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngEncode, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

TEST(PngDecodeCheck, RefusesBytesThatAreNoPng) {
  DecodedPicture decoded;
  EXPECT_FALSE(decode_png_rgb8({}, &decoded));
  EXPECT_FALSE(decode_png_rgb8(std::vector<uint8_t>(64, 'B'), &decoded));
}

}  // namespace
