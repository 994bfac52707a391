// pipesim_chart_capture: writes the synthetic colour-chart capture (12-bit RGGB:
// gradients, colour patches, fine texture, shading, shot and read noise) of a
// given size into a folder, under the name pipesim reads, white-balance gains
// from the neutral row, and prints that name. For trying pipesim by hand on a
// realistic capture:
//
//   pipesim_chart_capture WIDTH HEIGHT [FOLDER] [ISO]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chart_scene.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pipesim_chart_capture WIDTH HEIGHT [FOLDER] [ISO]\n");
    return 2;
  }
  chart_scene::CaptureParams params;
  params.width = std::atoi(argv[1]);
  params.height = std::atoi(argv[2]);
  if (params.width < 64 || params.height < 64 || params.width % 2 || params.height % 2) {
    std::fprintf(stderr, "pipesim_chart_capture: the size must be even and at least 64 x 64\n");
    return 2;
  }
  const std::string folder = argc > 3 ? argv[3] : ".";
  const int iso = argc > 4 ? std::atoi(argv[4]) : 100;
  const chart_scene::Capture capture = chart_scene::render_capture(params);
  int rGain = 1024, bGain = 1024;
  chart_scene::neutral_gains(capture, &rGain, &bGain);
  const std::string name = chart_scene::raw_file_name(params, iso, rGain, bGain);
  std::vector<unsigned char> bytes;
  bytes.reserve(capture.mosaic.size() * 2);
  for (uint16_t v : capture.mosaic) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "pipesim_chart_capture: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return 0;
}
