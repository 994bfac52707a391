/*
 * Decodes PNG bytes with OpenCV into tightly packed RGB rows for pixel-by-pixel comparison; a
 * failed decode leaves the result untouched.
 */
#include "png_pixels.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace pipesim_test {

bool decode_png_rgb8(const std::vector<uint8_t>& png, DecodedPicture* out) {
  // imdecode also accepts other picture formats, so the signature letters are tested first.
  if (png.size() < 8 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return false;
  const cv::Mat bgr = cv::imdecode(png, cv::IMREAD_COLOR);
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  out->width = bgr.cols;
  out->height = bgr.rows;
  out->rgb.resize(static_cast<size_t>(bgr.cols) * bgr.rows * 3);
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* in = bgr.ptr<uint8_t>(y);
    uint8_t* rgb = &out->rgb[static_cast<size_t>(y) * bgr.cols * 3];
    for (int x = 0; x < bgr.cols; ++x) {
      // OpenCV stores B, G, R.
      rgb[3 * x + 0] = in[3 * x + 2];
      rgb[3 * x + 1] = in[3 * x + 1];
      rgb[3 * x + 2] = in[3 * x + 0];
    }
  }
  return true;
}

}  // namespace pipesim_test
