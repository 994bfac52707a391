// The whole run pinned: the shipped pipesim over a 12-bit RAW of three frame
// sets through the default full flow with AWB on, and over an 8-bit 4:2:2 YUV
// input, every dump open. The console text and every file the run writes are
// hashed; a change to any of them shows here. Then the same inputs run twice in
// one process must give the same console text and files both times.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/cli.h"
#include "pipesim/color/geometry_loading.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/run.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 64, kN = kW * kH, kFrames = 3;
// RGGB, gain 8 (ISO 400), 10 ms, R and B gains 1500 and 1700.
const std::string kRaw = "pin_64_64_12_3_400_10_1500_1700.raw";
const std::string kYuv = "pin_64_64_8_0_400_20_1500_1700_422sp.yuv";

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The text with the run's folder (a temporary one) named "<dir>".
std::string without_folder(std::string text, const TempDir& dir) {
  const std::string folder = dir.path().string();
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "<dir>");
  }
  return text;
}

// The console text as pinned: the run's folder named "<dir>", each stage's
// time ("time = 12ms") without its number.
std::string pinned_console(const std::string& text, const TempDir& dir) {
  std::string out = without_folder(text, dir);
  const std::string mark = "time = ";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + mark.size())) {
    size_t end = at + mark.size();
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (out.compare(end, 2, "ms") == 0) out.erase(at + mark.size(), end - at - mark.size());
  }
  return out;
}

// A textured 12-bit mosaic per frame: ramps, a bright square, a fine pattern
// and a few defects, moving a little from frame to frame.
std::vector<uint8_t> raw_frames() {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < kFrames; ++f) {
    for (int r = 0; r < kH; ++r) {
      for (int c = 0; c < kW; ++c) {
        int v = 500 + 22 * r + 17 * c + ((r > 12 && r < 34 && c > 18 + f && c < 42 + f) ? 1100 : 0) +
                ((r * 7 + c * 3 + f) % 11) * 35;
        v = (r & 1) == (c & 1) ? v : v * 4 / 5;
        if ((r * kW + c) % 397 == 5 * f + 11) v = (r + f) % 2 ? 4095 : 0;
        v = std::min(v, 4095);
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  return bytes;
}

// 8-bit 4:2:2 semi-planar frames: a luma ramp with texture, chroma waves.
std::vector<uint8_t> yuv_frames() {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kN; ++i) {
      bytes.push_back(static_cast<uint8_t>(30 + (i % kW) * 2 + (i / kW) + ((i * 13) % 7) + f));
    }
    for (int i = 0; i < kN; ++i) bytes.push_back(static_cast<uint8_t>(128 + ((i * 37 + f) % 23) - 11));
  }
  return bytes;
}

// The default full flow with every dump open, and the AWB statistics on.
std::string raw_page() {
  std::vector<PageRow> flow;
  for (const char* module : {"DPC", "BLC", "LSC", "AWBG", "BAYER_NR", "VXDM", "CTK", "VXGAMMA", "CSM", "CONV422",
                             "Y_NR", "VXCNR", "VXUVNR", "VXSHARPEN"}) {
    flow.push_back({module, "enable", "V1", "open", "open"});
  }
  const std::string blc = html_table("black_level", {{"r", "64"}, {"gr", "64"}, {"gb", "64"}, {"b", "64"}});
  const std::string awb = html_table("frameChoose", {{"0"}}) + html_table("stat3AawbEnable", {{"1"}}) +
                          html_table("loopNumPerFrame", {{"1"}});
  return html_page(pipeline_section(flow) + html_section("BLC", blc) + html_section("STAT3A_AWB", awb));
}

// The stages that take YUV, every dump open.
std::string yuv_page() {
  std::vector<PageRow> flow;
  for (const char* module : {"Y_NR", "VXCNR", "VXUVNR", "VXSHARPEN"}) {
    flow.push_back({module, "enable", "V1", "open", "open"});
  }
  return html_page(pipeline_section(flow));
}

struct Input {
  const char* name;
  std::string file;
  std::vector<uint8_t> (*frames)();
  std::string (*page)();
};

const Input kInputs[] = {
    {"Raw", kRaw, raw_frames, raw_page},
    {"Yuv", kYuv, yuv_frames, yuv_page},
};

// The input and its configuration folder cfg/ with the shipped default pages.
void lay_out(const TempDir& dir, const Input& input) {
  dir.write_bytes(input.file, input.frames());
  dir.write_text("cfg/config.html", input.page());
  for (const char* shipped : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("cfg/") + shipped));
  }
}

std::string summary(const std::string& bytes) {
  char line[64];
  std::snprintf(line, sizeof line, "%zu %016llx", bytes.size(), static_cast<unsigned long long>(fnv1a(bytes)));
  return line;
}

// Every file a run left in the folder (but the input, cfg/ and the log), by
// relative path: "<path> <size> <hash>".
std::map<std::string, std::string> written_files(const TempDir& dir, const Input& input) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), dir.path()).string();
    if (rel == input.file || rel.rfind("cfg/", 0) == 0 || rel == "console.txt" || rel.rfind("first/", 0) == 0) {
      continue;
    }
    files[rel] = summary(without_folder(read_text(entry.path().string()), dir));
  }
  return files;
}

std::string listing(const std::map<std::string, std::string>& files) {
  std::string s;
  for (const auto& f : files) s += "      {\"" + f.first + "\", \"" + f.second + "\"},\n";
  return s;
}

struct Pin {
  const char* input;
  const char* console;  // size and hash of the console text
  std::map<std::string, std::string> files;
};

// Generated from a run of the program as it stood before the run was split in
// phases; a failure prints the table as this run has it.
const Pin kPins[] = {
    {"Raw",
     "8301 200cb7b9288bf572",
     {
         {"result/gain_table/pin_64_64_12_3_400_10_1500_1700.gain_table.yuv", "778 a3e3a0d8385f8542"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_awbg.raw", "24576 f181cc98f1ff9b6a"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_awbg_0_.bmp", "12342 238d17383e9dd862"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_awbg_1_.bmp", "12342 2863d36cabf066bb"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_awbg_2_.bmp", "12342 a1fce0c986edcd42"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_bayer_nr.raw", "24576 b92aec9209ead22d"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_bayer_nr_0_.bmp", "12342 11d44bccf6ace1b2"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_bayer_nr_1_.bmp", "12342 4c23e9ba6b903dd1"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_bayer_nr_2_.bmp", "12342 8dc368b93be3ce13"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_blc.raw", "24576 3b108873c4ef71cb"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_blc_0_.bmp", "12342 8b0dd6e914114cb9"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_blc_1_.bmp", "12342 a3e3ddc40da6c121"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_blc_2_.bmp", "12342 9796491f67f5ee9a"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_conv422_0.png", "5792 e2cf586c642127ad"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_conv422_1.png", "5598 b19b8be04bc0736c"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_conv422_2.png", "5582 1d798e65b6d9048b"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_conv422_422SP_8b.yuv", "24576 9f9e007f1777b53c"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_csm.rgb", "73728 ec1a66f887f590ba"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_csm_0.png", "5620 8f5eb9f40e9fabe8"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_csm_1.png", "5144 7f2f57e7b6794598"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_csm_2.png", "5264 5aae18c747791874"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_ctk.rgb", "73728 cc596698e34c9b83"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_ctk_0.png", "5936 d2881b31b373de36"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_ctk_1.png", "5609 ea0c74f45b31c348"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_ctk_2.png", "5728 2b3f9310e1aec8fd"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_dpc.raw", "24576 3bf97b21d6e32310"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_dpc_0_.bmp", "12342 bdb81f9b1c605a3d"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_dpc_1_.bmp", "12342 2bf5b90c09f02d11"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_dpc_2_.bmp", "12342 1130cf3b77efcfae"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_lsc.raw", "24576 3b108873c4ef71cb"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_lsc_0_.bmp", "12342 8b0dd6e914114cb9"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_lsc_1_.bmp", "12342 a3e3ddc40da6c121"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_lsc_2_.bmp", "12342 9796491f67f5ee9a"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxcnr_0.png", "4380 c422e4e2faf69adf"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxcnr_1.png", "3618 5c5f9ea684ea3bd1"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxcnr_2.png", "3483 141f4fea4267e979"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxcnr_422SP_8b.yuv", "24576 29b9b7e8b6a1b2d8"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxdm.rgb", "73728 cc596698e34c9b83"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxdm_0.png", "5936 d2881b31b373de36"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxdm_1.png", "5609 ea0c74f45b31c348"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxdm_2.png", "5728 2b3f9310e1aec8fd"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxgamma.rgb", "73728 38d8f0c0d3ace787"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxgamma_0.png", "5451 7db413875ec55222"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxgamma_1.png", "5080 97dbb4d2b7de0964"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxgamma_2.png", "4993 d9af79ac4163f50e"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxsharpen_0.png", "3667 a93e92c5e38dfa00"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxsharpen_1.png", "3416 d3d862b1870c7115"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxsharpen_2.png", "3421 77fa6be14c426f09"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxsharpen_422SP_8b.yuv", "24576 223c1c6993cde2c4"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxuvnr_0.png", "3462 d92d872fd3de3a53"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxuvnr_1.png", "3202 c9dcf38ba2028672"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxuvnr_2.png", "3281 09bcf37f83b524b5"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_vxuvnr_422SP_8b.yuv", "24576 71afabefc1b337cc"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_y_nr_0.png", "5614 463e8b1e8a22d746"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_y_nr_1.png", "5388 9b211ef7813e0823"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_y_nr_2.png", "5432 839572eaffacce88"},
         {"result/pin_64_64_12_3_400_10_1500_1700.raw_y_nr_422SP_8b.yuv", "24576 e7f10f10f2645c3c"},
     }},
    {"Yuv",
     "2689 d4f0f45faaaa922b",
     {
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxcnr_0.png", "4133 16065c363a3e4e84"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxcnr_1.png", "3888 a94314980d1c1a06"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxcnr_2.png", "3802 f98b30d7baf6af5e"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxcnr_422SP_8b.yuv", "24576 d7d77e650bdaa7de"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_0.png", "2855 0628a9db1359643a"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_1.png", "2477 e79735b22c93a864"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_2.png", "2500 b71b3c981133720d"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_422SP_8b.yuv", "24576 a9b99e24f0165977"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_0.png", "2504 68177c02f7c293df"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_1.png", "2147 607e48ab9d826b17"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_2.png", "2183 137c4e5a31562ebe"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_422SP_8b.yuv", "24576 d09a13dcd1afc345"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_y_nr_0.png", "4666 0ad0e5c5c484edd2"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_y_nr_1.png", "4699 1b6cfbfb467b056b"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_y_nr_2.png", "4702 b0199046e9c119af"},
         {"result/pin_64_64_8_0_400_20_1500_1700_422sp.yuv_y_nr_422SP_8b.yuv", "24576 2e523b8d5be6a3d7"},
     }},
};

class RunPin : public ::testing::TestWithParam<int> {};

TEST_P(RunPin, ShippedProgramWritesThePinnedConsoleAndFiles) {
  const Input& input = kInputs[GetParam()];
  const Pin& pin = kPins[GetParam()];
  TempDir dir;
  lay_out(dir, input);
  const std::string command =
      "cd '" + dir.path().string() + "' && '" + PIPESIM_BIN + "' " + input.file + " cfg > console.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string console = pinned_console(read_text(dir.file("console.txt")), dir);
  ASSERT_TRUE(WIFEXITED(status)) << console;
  EXPECT_EQ(console.find("is not available in this build"), std::string::npos) << console;

  const std::map<std::string, std::string> files = written_files(dir, input);
  EXPECT_EQ(summary(console), pin.console) << console;
  EXPECT_EQ(files, pin.files) << "console \"" << summary(console) << "\", files:\n" << listing(files);
}

// Runs the shipped main's steps in this process, in the folder.
std::string run_here(const TempDir& dir, const Input& input) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  std::string text;
  {
    ConsoleCapture console;
    std::string program = PIPESIM_BIN, file = input.file, cfg = "cfg";
    char* argv[] = {program.data(), file.data(), cfg.data(), nullptr};
    pipesim_main(3, argv);
    text = pinned_console(console.text(), dir);
  }
  fs::current_path(previous);
  return text;
}

TEST_P(RunPin, SameInputTwiceInOneProcessWritesTheSameBothTimes) {
  const Input& input = kInputs[GetParam()];
  TempDir dir;
  lay_out(dir, input);
  const std::string first = run_here(dir, input);
  const std::map<std::string, std::string> firstFiles = written_files(dir, input);
  for (const auto& f : firstFiles) {
    fs::create_directories(fs::path(dir.file("first/" + f.first)).parent_path());
    fs::rename(dir.file(f.first), dir.file("first/" + f.first));
  }
  const std::string second = run_here(dir, input);
  const std::map<std::string, std::string> secondFiles = written_files(dir, input);

  EXPECT_FALSE(firstFiles.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstFiles, secondFiles) << "first:\n" << listing(firstFiles) << "second:\n" << listing(secondFiles);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RunPin, ::testing::Range(0, 2), [](const ::testing::TestParamInfo<int>& info) {
  return std::string(kInputs[info.param].name);
});

}  // namespace
