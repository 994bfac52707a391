// The shipped pipesim with STAT3A_AWB on over two frame sets: the AWB pass
// decides gains, AWBG applies them, the verification texts are appended.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../page_writer.h"
#include "../temp_dir.h"
#include "iq_test_paths.h"

using namespace pipesim_test;

namespace {

const std::string kRaw = "cap_64_64_12_0_400_20_1500_1700.raw";

std::string run_pipesim(const TempDir& dir) {
  const std::string log = dir.file("console.txt");
  const std::string command =
      "cd '" + dir.path().string() + "' && '" + PIPESIM_BIN + "' " + kRaw + " cfg > '" + log + "' 2>&1";
  (void)std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string cell(const std::string& key, const std::string& value) { return html_table(key, {{value}}); }

// Two frames of a warm grey (R low, B lower) on RGGB.
void write_frames(const TempDir& dir) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < 2; ++f) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const int v = (y % 2 == 0) ? (x % 2 == 0 ? 900 : 1600) : (x % 2 == 0 ? 1600 : 600 + 100 * f);
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  dir.write_bytes(kRaw, bytes);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(AwbEndToEnd, TwoFrameSetsDecideAndApplyGains) {
  TempDir dir;
  write_frames(dir);
  const std::string awb =
      cell("frameChoose", "0") + cell("stat3AawbEnable", "1") + cell("loopNumPerFrame", "1") +
      cell("numberLightSources", "2") + html_table("nameLightSources", {{"warm", "cool"}}) +
      html_table("threeDyuvIllu", {{"7", "7"}}) + cell("downScaleMode", "1") + cell("blckMeasureMode", "1") +
      html_table("measureWindowSize", {{"x", "y", "w", "h"}, {"0", "0", "64", "64"}}) +
      html_table("limit", {{"a", "b", "c", "d", "e", "f", "g", "h"}, {"250", "0", "250", "0", "250", "0", "250", "0"}}) +
      html_table("pseudoLuminanceWeight", {{"0.25", "0.5", "0.25"}}) +
      html_table("rotationMat", {{"1", "0", "0", "0", "1", "0", "0", "0", "1"}}) +
      html_table("WP_TH", {{"u", "l"}, {"100", "10"}}) +
      html_table("LV_TH", {{"a", "b", "c", "d"}, {"10", "20", "30", "40"}}) +
      html_table("dampFactor", {{"a", "b", "c", "d", "e"}, {"0.1", "0.1", "0.5", "3", "0.05"}}) +
      cell("temporalCalGainSetSize", "2") + html_table("temporalGainSetWeight", {{"1", "1", "0", "0"}}) +
      html_table("doorType", {{"a", "b"}, {"2", "2"}}) + cell("VERIFY_MODE", "1") +
      html_table("staWeigthSet", {std::vector<std::string>(17, "0"), std::vector<std::string>(17, "100"),
                                  std::vector<std::string>(17, "100")}) +
      html_table("spatialGain_H", {{"r", "gr", "gb", "b"}, {"1", "1", "1", "1"}}) +
      html_table("spatialGain_L", {{"r", "gr", "gb", "b"}, {"1", "1", "1", "1"}});
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"},
                                             {"AWBG", "enable", "V1", "close", "close"}}) +
                           html_section("STAT3A_AWB", awb)));
  const std::string out = run_pipesim(dir);
  // Both frame sets measure, decide and print the mode and the gain history.
  EXPECT_EQ(count(out, "LVLeval:"), 2u) << out;
  EXPECT_EQ(count(out, "vxisp_stat_3A_awb::stat3a_CalWbMode  WPMODE is ("), 2u) << out;
  EXPECT_NE(out.find("choose frame 0 to do stat_3A_awb ,while hdrmgd_mode is 0\n"), std::string::npos);
  // BGGR by the file name: 8-bit R 37, G 100, B 56 -> gains 100/37 and 100/56 (x 1024, truncated).
  EXPECT_NE(out.find("frame_0 awb para calc:2767.000000,1024.000000 1024.000000,1828.000000\n"), std::string::npos)
      << out;
  // The next frame set's AWBG takes them (its loader rounds to multiples of 4); that frame's decision
  // (R 43: 100/43) is damped with df 0.2 against the first.
  EXPECT_NE(out.find("frame_0 awb para applied(rggb):2768,1024 1024,1828\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gain:2.401006, 1.000000, 1.000000, 1.785714\ngain:2.702703, 1.000000, 1.000000, 1.785714\n"),
            std::string::npos);
  std::ifstream in(dir.file("MeasureResult.txt"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string measured = text.str();
  EXPECT_EQ(count(measured, "\n----------------------------cap_64_64"), 1u);  // one separator line
  EXPECT_NE(measured.find("\n0: \n"), std::string::npos);
  EXPECT_NE(measured.find("\n1: \n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("config_vxisp_demo_s_1.c")));
}
