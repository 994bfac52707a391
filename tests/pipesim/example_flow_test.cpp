// The shipped example page: pipesim run as the README shows, on a small
// colour-chart capture (black level 256, a white-balance offset, noise), with
// the folder of the default pages as its configuration folder. The run ends
// well, writes the final picture as YUV and PNG, and the chart's neutral row
// comes out neutral.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chart_scene.h"
#include "iq_test_paths.h"
#include "temp_dir.h"

using namespace chart_scene;
namespace fs = std::filesystem;

namespace {

TEST(ExampleFlow, NeutralPatchesStayNeutral) {
  pipesim_test::TempDir dir;
  CaptureParams params;
  // Patches of 47 pixels: more than the chroma filters' 32-pixel cells.
  params.width = 512;
  params.height = 288;
  const Capture cap = render_capture(params);
  int rGain = 1024, bGain = 1024;
  neutral_gains(cap, &rGain, &bGain);
  const std::string raw = raw_file_name(params, 100, rGain, bGain);
  std::vector<uint8_t> bytes;
  for (uint16_t v : cap.mosaic) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  dir.write_bytes(raw, bytes);

  const std::string command = "cd '" + dir.path().string() + "' && '" + PIPESIM_BIN + "' " + raw + " '" +
                              PIPESIM_DATA_DIR + "' > console.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(dir.file("console.txt"));
  const std::string console{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(WIFEXITED(status)) << console;
  ASSERT_EQ(WEXITSTATUS(status), 0) << console;
  // Every stage of the flow runs, none with an error.
  for (const char* stage : {"DPC", "BLC", "LSC", "AWBG", "BAYER_NR", "VXDM", "CTK", "VXGAMMA", "CSM", "CONV422", "Y_NR",
                            "VXCNR", "VXUVNR", "VXSHARPEN"})
    EXPECT_NE(console.find(std::string("in flow ") + stage + "\n"), std::string::npos) << stage << "\n" << console;
  EXPECT_EQ(console.find("TR_ERROR"), std::string::npos) << console;

  const std::vector<uint8_t> yuv = pipesim_test::read_file(dir.file("result/" + raw + "_vxsharpen_422SP_8b.yuv"));
  ASSERT_EQ(yuv.size(), static_cast<size_t>(params.width) * params.height * 2) << console;
  EXPECT_TRUE(fs::exists(dir.file("result/" + raw + "_vxsharpen_0.png")));

  const Picture picture = yuv422sp8_to_rgb(yuv.data(), params.width, params.height);
  for (int p = kFirstNeutralPatch; p < 24; ++p) {
    const PatchStats s = measure_patch(picture, cap.patches[static_cast<size_t>(p)]);
    SCOPED_TRACE(colour_chart()[static_cast<size_t>(p)].name);
    EXPECT_LE(std::fabs(s.mean.a), 2.0);
    EXPECT_LE(std::fabs(s.mean.b), 2.0);
    // Lightness near the chart's (the capture is exposed at 0.9 with some shading).
    EXPECT_LE(std::fabs(s.mean.L - reference_lab(p).L), 12.0);
  }
}

}  // namespace
