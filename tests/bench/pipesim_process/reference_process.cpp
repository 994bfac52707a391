// opencv_reference_process: a plain OpenCV ISP process, the yardstick of the
// whole-process benchmark. On one thread it reads a 16-bit RGGB capture named
// as pipesim reads it (prefix_W_H_bits_order_iso_exposure_rgain_bgain.raw),
// then: black level, white balance (the name's gains), OpenCV's bilinear
// demosaic, a 3x3 colour matrix, the sRGB curve to 8 bits, RGB to YUV, a
// bilateral filter on luma, an unsharp mask on luma, back to RGB and a PNG.
//
//   opencv_reference_process CAPTURE.raw OUT.png [--black N] [--times]
//
// --times prints each step's milliseconds on stderr.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct CaptureName {
  int width = 0, height = 0, bits = 0, order = 0, iso = 0, exposure = 0, rGain = 1024, bGain = 1024;
};

// The eight numbers after the prefix of a capture's file name.
bool parse_capture_name(const std::string& path, CaptureName* out) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t first = name.find('_');
  if (first == std::string::npos) return false;
  return std::sscanf(name.c_str() + first, "_%d_%d_%d_%d_%d_%d_%d_%d", &out->width, &out->height, &out->bits,
                     &out->order, &out->iso, &out->exposure, &out->rGain, &out->bGain) == 8 &&
         out->width > 1 && out->height > 1 && out->bits > 8 && out->bits <= 16 && out->order == 3;
}

class StepClock {
 public:
  explicit StepClock(bool print) : print_(print), last_(std::chrono::steady_clock::now()) {}
  void step(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    if (print_) {
      std::fprintf(stderr, "%-10s %7.1f ms\n", name, std::chrono::duration<double, std::milli>(now - last_).count());
    }
    last_ = now;
  }

 private:
  bool print_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: opencv_reference_process CAPTURE.raw OUT.png [--black N] [--times]\n");
    return 2;
  }
  int black = 256;
  bool times = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--black") == 0 && i + 1 < argc) {
      black = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--times") == 0) {
      times = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  CaptureName cap;
  if (!parse_capture_name(argv[1], &cap)) {
    std::fprintf(stderr, "%s: not an RGGB capture name prefix_W_H_bits_3_iso_exp_rgain_bgain.raw\n", argv[1]);
    return 2;
  }
  cv::setNumThreads(1);
  StepClock clock(times);

  cv::Mat mosaic(cap.height, cap.width, CV_16UC1);
  {
    std::ifstream in(argv[1], std::ios::binary);
    in.read(reinterpret_cast<char*>(mosaic.data), static_cast<std::streamsize>(mosaic.total() * 2));
    if (!in) {
      std::fprintf(stderr, "%s: shorter than one %dx%d frame\n", argv[1], cap.width, cap.height);
      return 1;
    }
  }
  clock.step("read");

  // Black level and white balance per site, scaled to the 16-bit range.
  const double scale = 65535.0 / ((1 << cap.bits) - 1 - black);
  const float gains[2][2] = {{float(cap.rGain / 1024.0 * scale), float(scale)},
                             {float(scale), float(cap.bGain / 1024.0 * scale)}};
  for (int y = 0; y < cap.height; ++y) {
    uint16_t* row = mosaic.ptr<uint16_t>(y);
    const float* g = gains[y & 1];
    for (int x = 0; x < cap.width; ++x) {
      const float v = std::max(0, int(row[x]) - black) * g[x & 1];
      row[x] = static_cast<uint16_t>(std::min(65535.0f, v + 0.5f));
    }
  }
  clock.step("blc+wb");

  // OpenCV names a mosaic by its second row and column: R at (0,0) is "BG".
  cv::Mat bgr16;
  cv::demosaicing(mosaic, bgr16, cv::COLOR_BayerBG2BGR);
  clock.step("demosaic");

  // A camera-like colour matrix in B, G, R order; each row sums to 1.
  const cv::Matx33f ccm(1.45f, -0.35f, -0.10f,
                        -0.20f, 1.40f, -0.20f,
                        -0.05f, -0.40f, 1.45f);
  cv::transform(bgr16, bgr16, ccm);
  clock.step("ccm");

  std::vector<uint8_t> curve(65536);
  for (int i = 0; i < 65536; ++i) {
    const double l = i / 65535.0;
    const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    curve[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255 * e));
  }
  cv::Mat bgr8(cap.height, cap.width, CV_8UC3);
  for (int y = 0; y < cap.height; ++y) {
    const uint16_t* in = bgr16.ptr<uint16_t>(y);
    uint8_t* out = bgr8.ptr<uint8_t>(y);
    for (int x = 0; x < 3 * cap.width; ++x) out[x] = curve[in[x]];
  }
  clock.step("srgb");

  cv::Mat yuv;
  cv::cvtColor(bgr8, yuv, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> planes;
  cv::split(yuv, planes);
  clock.step("yuv");

  cv::Mat luma;
  cv::bilateralFilter(planes[0], luma, 5, 20.0, 2.0);
  clock.step("bilateral");

  cv::Mat blurred;
  cv::GaussianBlur(luma, blurred, cv::Size(0, 0), 1.5);
  cv::addWeighted(luma, 1.6, blurred, -0.6, 0, planes[0]);
  clock.step("unsharp");

  cv::merge(planes, yuv);
  cv::cvtColor(yuv, bgr8, cv::COLOR_YUV2BGR);
  if (!cv::imwrite(argv[2], bgr8)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  clock.step("png");
  return 0;
}
