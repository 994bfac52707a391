// pipesim_process_capture: the inputs and checks of the whole-process benchmark.
//
//   pipesim_process_capture WxH FOLDER    writes a realistic 12-bit RGGB capture
//                                          (colour chart, gradients, fine texture,
//                                          shot and read noise, fixed seed) into
//                                          FOLDER under a name pipesim reads, and
//                                          prints that name
//   pipesim_process_capture --pixels PNG  prints "WxH channels hash" of the PNG's
//                                          decoded pixels (OpenCV's decoder)
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "chart_scene.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: pipesim_process_capture WxH FOLDER | --pixels FILE.png\n");
  return 2;
}

// FNV-1a over the decoded bytes: enough to tell two pictures apart.
uint64_t pixel_hash(const cv::Mat& image) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    const size_t bytes = image.cols * image.elemSize();
    for (size_t i = 0; i < bytes; ++i) {
      h ^= row[i];
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string first = argv[1];
  if (first == "--pixels") {
    const cv::Mat image = cv::imread(argv[2], cv::IMREAD_UNCHANGED);
    if (image.empty()) {
      std::fprintf(stderr, "cannot decode %s\n", argv[2]);
      return 1;
    }
    std::printf("%dx%d %d %016llx\n", image.cols, image.rows, image.channels(),
                static_cast<unsigned long long>(pixel_hash(image)));
    return 0;
  }
  chart_scene::CaptureParams params;
  if (std::sscanf(argv[1], "%dx%d", &params.width, &params.height) != 2 || params.width < 64 ||
      params.height < 64 || (params.width & 1) || (params.height & 1)) {
    return usage();
  }
  const chart_scene::Capture capture = chart_scene::render_capture(params);
  int rGain = 1024, bGain = 1024;
  chart_scene::neutral_gains(capture, &rGain, &bGain);
  const std::string name = chart_scene::raw_file_name(params, 100, rGain, bGain);
  std::ofstream out(std::string(argv[2]) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(capture.mosaic.data()),
            static_cast<std::streamsize>(capture.mosaic.size() * sizeof(uint16_t)));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", argv[2], name.c_str());
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return 0;
}
