// The whole run pinned: the shipped pipesim over a 12-bit RAW of three frame
// sets through the default full flow with AWB on, and over an 8-bit 4:2:2 YUV
// input, every dump open, on 1, 2 and 8 threads. The console text and every file
// the run writes are hashed, a PNG picture by its decoded pixels (how its bytes
// are compressed may change); a change to any of them, or a thread count that
// changes one, shows here. The frames are the smallest that every banded stage
// splits into several bands (Y_NR, with its tiles of 128 rows, into two). Then the same inputs
// run twice in one process give the pinned files both times, and two
// simulators side by side on two threads give what each gives alone.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/cli.h"
#include "pipesim/simulator.h"
#include "png_pixels.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 192, kH = 160, kN = kW * kH, kFrames = 3;
// RGGB, gain 8 (ISO 400), 10 ms, R and B gains 1500 and 1700.
const std::string kRaw = "pin_192_160_12_3_400_10_1500_1700.raw";
const std::string kYuv = "pin_192_160_8_0_400_20_1500_1700_422sp.yuv";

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

// A PNG picture as "png <W>x<H> <hash of its RGB pixels>", OpenCV decoding.
std::string picture_summary(const std::string& path) {
  DecodedPicture picture;
  if (!decode_png_rgb8(read_file(path), &picture)) return "undecodable png";
  char line[64];
  std::snprintf(line, sizeof line, "png %dx%d %016llx", picture.width, picture.height,
                static_cast<unsigned long long>(fnv1a(std::string(picture.rgb.begin(), picture.rgb.end()))));
  return line;
}

// A file as the pins hold it: a PNG by its pixels, any other by its bytes.
std::string file_summary(const fs::path& path, const TempDir& dir) {
  const std::string name = path.string();
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0
             ? picture_summary(name)
             : summary(without_folder(read_text(name), dir));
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
    files[rel] = file_summary(entry.path(), dir);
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

// Generated from a run of the program of the tree before the simulator became
// an object (one thread; the pictures' pixels from the LodePNG encoder's own
// deflate, before zlib's); a failure prints the table as this run has it.
const Pin kPins[] = {
    {"Raw",
     "8412 6e915cfa1d26fa8c",
     {
         {"result/gain_table/pin_192_160_12_3_400_10_1500_1700.gain_table.yuv", "5770 0e03bdbb9bb7de42"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_awbg.raw", "184320 9540b9f1e20b6a6a"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_awbg_0_.bmp", "92214 c87e3d086a44c957"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_awbg_1_.bmp", "92214 98410c90ff6e3273"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_awbg_2_.bmp", "92214 dab901d8d5854af6"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_bayer_nr.raw", "184320 31285cf6c085137a"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_bayer_nr_0_.bmp", "92214 cd8b0eab98d565d8"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_bayer_nr_1_.bmp", "92214 95032d977e15f6cc"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_bayer_nr_2_.bmp", "92214 b95ff405150b06a3"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_blc.raw", "184320 21b1d3c9fff1e6ba"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_blc_0_.bmp", "92214 496e13ddbbce1265"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_blc_1_.bmp", "92214 8a3d2c1bdfb106d7"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_blc_2_.bmp", "92214 89a33432fb44f824"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_conv422_0.png", "png 192x160 f87769493a55a16a"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_conv422_1.png", "png 192x160 2fb68766443ce56c"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_conv422_2.png", "png 192x160 59599498b350ff01"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_conv422_422SP_8b.yuv", "184320 1225e0bec1b52067"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_csm.rgb", "552960 b1ceea7fa69bf4cd"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_csm_0.png", "png 192x160 3300766bf319f19b"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_csm_1.png", "png 192x160 27c553bedcb0a4ab"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_csm_2.png", "png 192x160 c29f84f20f85528b"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_ctk.rgb", "552960 7bb80335cc4ce3a0"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_ctk_0.png", "png 192x160 ec8cb84883c5e2d4"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_ctk_1.png", "png 192x160 3a7c390c8a2e4c22"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_ctk_2.png", "png 192x160 815702544bb1facc"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_dpc.raw", "184320 15a94bb888a92468"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_dpc_0_.bmp", "92214 d4febd361f9fc829"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_dpc_1_.bmp", "92214 974eb11454d9b7c3"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_dpc_2_.bmp", "92214 3bbf23840fc9bcb0"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_lsc.raw", "184320 21b1d3c9fff1e6ba"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_lsc_0_.bmp", "92214 496e13ddbbce1265"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_lsc_1_.bmp", "92214 8a3d2c1bdfb106d7"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_lsc_2_.bmp", "92214 89a33432fb44f824"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxcnr_0.png", "png 192x160 3bbeae100a020855"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxcnr_1.png", "png 192x160 1a0a8cf8c906d876"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxcnr_2.png", "png 192x160 d2fc73fadcf5b77d"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxcnr_422SP_8b.yuv", "184320 d10ce615e82df58d"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxdm.rgb", "552960 7bb80335cc4ce3a0"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxdm_0.png", "png 192x160 ec8cb84883c5e2d4"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxdm_1.png", "png 192x160 3a7c390c8a2e4c22"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxdm_2.png", "png 192x160 815702544bb1facc"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxgamma.rgb", "552960 12dd3d692f5713fb"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxgamma_0.png", "png 192x160 1c894a114cb4773b"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxgamma_1.png", "png 192x160 f3726fd8e867ca96"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxgamma_2.png", "png 192x160 d501ea2836d74a62"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxsharpen_0.png", "png 192x160 84af79892761d7ed"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxsharpen_1.png", "png 192x160 c0a1800f2816bccb"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxsharpen_2.png", "png 192x160 b93db9be586ce463"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxsharpen_422SP_8b.yuv", "184320 88d865b26602834a"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxuvnr_0.png", "png 192x160 700c918d2f8b9f4f"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxuvnr_1.png", "png 192x160 0673a27f31171f6e"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxuvnr_2.png", "png 192x160 0f62bdee9e9b598a"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_vxuvnr_422SP_8b.yuv", "184320 deb0eef14475a525"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_y_nr_0.png", "png 192x160 6e22fde7a71c0930"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_y_nr_1.png", "png 192x160 060374f5d59be40d"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_y_nr_2.png", "png 192x160 6ae1358fcd3af315"},
         {"result/pin_192_160_12_3_400_10_1500_1700.raw_y_nr_422SP_8b.yuv", "184320 64ffd61ad7421fa8"},
     }},
    {"Yuv",
     "2724 7f0991f6f5be47cd",
     {
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxcnr_0.png", "png 192x160 3cdcb25b443bce54"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxcnr_1.png", "png 192x160 68204551f7d13cc2"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxcnr_2.png", "png 192x160 043546e4a7515bec"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxcnr_422SP_8b.yuv", "184320 26beb2327f6488f2"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_0.png", "png 192x160 db999cb16101fc85"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_1.png", "png 192x160 06df3d459de04514"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_2.png", "png 192x160 4c351703c2d87e40"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxsharpen_422SP_8b.yuv", "184320 c3ebc525b83b0059"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_0.png", "png 192x160 4998cea1705730c3"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_1.png", "png 192x160 1dcb2d7fec441e66"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_2.png", "png 192x160 6b325b84c7643c07"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_vxuvnr_422SP_8b.yuv", "184320 e60b2ba7d43ac5cf"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_y_nr_0.png", "png 192x160 981ac769e67e37b6"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_y_nr_1.png", "png 192x160 303aa572453ed03f"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_y_nr_2.png", "png 192x160 fe78f2253668095f"},
         {"result/pin_192_160_8_0_400_20_1500_1700_422sp.yuv_y_nr_422SP_8b.yuv", "184320 34a7436f5fe52de5"},
     }},
};

struct RunCase {
  int input;
  int threads;
};

class RunPin : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunPin, ShippedProgramWritesThePinnedConsoleAndFiles) {
  const Input& input = kInputs[GetParam().input];
  const Pin& pin = kPins[GetParam().input];
  TempDir dir;
  lay_out(dir, input);
  const std::string command = "cd '" + dir.path().string() + "' && PIPESIM_THREADS=" +
                              std::to_string(GetParam().threads) + " '" + PIPESIM_BIN + "' " + input.file +
                              " cfg > console.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string console = pinned_console(read_text(dir.file("console.txt")), dir);
  ASSERT_TRUE(WIFEXITED(status)) << console;
  EXPECT_EQ(WEXITSTATUS(status), 0) << console;
  EXPECT_EQ(console.find("is not available in this build"), std::string::npos) << console;

  const std::map<std::string, std::string> files = written_files(dir, input);
  EXPECT_EQ(summary(console), pin.console) << console;
  EXPECT_EQ(files, pin.files) << "console \"" << summary(console) << "\", files:\n" << listing(files);
}

INSTANTIATE_TEST_SUITE_P(InputsAndThreads, RunPin,
                         ::testing::Values(RunCase{0, 1}, RunCase{0, 2}, RunCase{0, 8}, RunCase{1, 1}, RunCase{1, 2},
                                           RunCase{1, 8}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(kInputs[info.param.input].name) + "On" +
                                  std::to_string(info.param.threads);
                         });

// One run of the shipped program's command line in this process on a simulator
// of its own, with absolute paths (the working folder is the process's): its
// console text, as pinned.
std::string run_in_process(const TempDir& dir, const std::string& folder, const Input& input, int threads) {
  Simulator sim(threads);
  add_builtin_stages(sim);
  std::string text;
  const auto append = [](const char* s, void* user) { static_cast<std::string*>(user)->append(s); };
  sim.console().console = append;
  sim.console().consoleUser = &text;
  sim.console().error = append;
  sim.console().errorUser = &text;
  std::string program = PIPESIM_BIN, file = dir.file(folder + input.file), cfg = dir.file(folder + "cfg"),
              option = "-o", result = dir.file(folder + "result");
  char* argv[] = {program.data(), file.data(), cfg.data(), option.data(), result.data(), nullptr};
  EXPECT_EQ(run_command_line(sim, 5, argv), kExitDone) << text;
  return pinned_console(text, dir);
}

// Lays the input out in dir/folder (cfg/ beside it).
void lay_out_in(const TempDir& dir, const std::string& folder, const Input& input) {
  dir.write_bytes(folder + input.file, input.frames());
  dir.write_text(folder + "cfg/config.html", input.page());
  for (const char* shipped : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(folder + "cfg/" + shipped));
  }
}

// The files a run left under dir/folder/result, by their path from folder.
std::map<std::string, std::string> result_files(const TempDir& dir, const std::string& folder) {
  std::map<std::string, std::string> files;
  const fs::path top = dir.file(folder);
  for (const auto& entry : fs::recursive_directory_iterator(top / "result")) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), top).string()] = file_summary(entry.path(), dir);
  }
  return files;
}

class RunInProcess : public ::testing::TestWithParam<int> {};

TEST_P(RunInProcess, SameInputTwiceInOneProcessWritesThePinnedFilesBothTimes) {
  const Input& input = kInputs[GetParam()];
  TempDir dir;
  lay_out_in(dir, "first/", input);
  lay_out_in(dir, "second/", input);
  const std::string first = run_in_process(dir, "first/", input, 2);
  const std::string second = run_in_process(dir, "second/", input, 2);
  EXPECT_EQ(result_files(dir, "first/"), kPins[GetParam()].files) << listing(result_files(dir, "first/"));
  EXPECT_EQ(result_files(dir, "second/"), kPins[GetParam()].files) << listing(result_files(dir, "second/"));
  // The same console but for the folder each names.
  std::string renamed = second;
  for (size_t at = renamed.find("<dir>/second/"); at != std::string::npos; at = renamed.find("<dir>/second/", at)) {
    renamed.replace(at, 13, "<dir>/first/");
  }
  EXPECT_EQ(first, renamed);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RunInProcess, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kInputs[info.param].name); });

// Two simulators share nothing: run at once on two threads, each writes the
// console text and files it writes when it runs alone.
TEST(RunSideBySide, TwoSimulatorsOnTwoThreadsWriteWhatEachWritesAlone) {
  TempDir dir;
  lay_out_in(dir, "raw/", kInputs[0]);
  lay_out_in(dir, "yuv/", kInputs[1]);
  const std::string rawAlone = run_in_process(dir, "raw/", kInputs[0], 2);
  const std::string yuvAlone = run_in_process(dir, "yuv/", kInputs[1], 2);
  const auto rawFiles = result_files(dir, "raw/"), yuvFiles = result_files(dir, "yuv/");
  fs::remove_all(dir.file("raw/result"));
  fs::remove_all(dir.file("yuv/result"));

  std::string rawTogether, yuvTogether;
  std::thread a([&] { rawTogether = run_in_process(dir, "raw/", kInputs[0], 2); });
  std::thread b([&] { yuvTogether = run_in_process(dir, "yuv/", kInputs[1], 2); });
  a.join();
  b.join();
  EXPECT_EQ(rawTogether, rawAlone);
  EXPECT_EQ(yuvTogether, yuvAlone);
  EXPECT_EQ(result_files(dir, "raw/"), rawFiles);
  EXPECT_EQ(result_files(dir, "yuv/"), yuvFiles);
  EXPECT_EQ(rawFiles, kPins[0].files);
  EXPECT_EQ(yuvFiles, kPins[1].files);
}

}  // namespace
