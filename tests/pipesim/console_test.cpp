// What the shipped pipesim tells a console user: its exit status (0 when every
// input ran, 1 for a module's fatal error, 255 for an input's, 2 when a result
// cannot be written), -h, unknown options, output files that cannot be written
// (a full disk, a folder that cannot be made) and inputs that do not divide
// into frame sets. The lines pipesim has always printed stay on the standard
// output; the new ones go to the standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "iq_test_paths.h"
#include "page_writer.h"
#include "temp_dir.h"

using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

const std::string kRaw = "cap_64_54_12_0_400_20_1500_1700.raw";
constexpr size_t kFrameBytes = 64 * 54 * 2;

struct Result {
  int exitCode;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result run(const TempDir& dir, const std::string& args) {
  const std::string command = "cd '" + dir.path().string() + "' && '" + PIPESIM_BIN + "' " + args + " > '" +
                              dir.file("stdout.txt") + "' 2> '" + dir.file("stderr.txt") + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -100, slurp(dir.file("stdout.txt")), slurp(dir.file("stderr.txt"))};
}

// `frames` frames of 64 x 54 12-bit samples and `extra` bytes more; with
// `prefix` each frame begins with its exposure time and gain as two floats.
void write_raw(const TempDir& dir, const std::string& name, int frames, size_t extra = 0, bool prefix = false) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < frames; ++f) {
    const size_t start = bytes.size();
    for (size_t p = 0; p < kFrameBytes / 2; ++p) {
      const int v = static_cast<int>((p * 13 + f * 100) % 4096);
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (prefix) {
      const float values[2] = {f % 2 ? 0.04f : 0.01f, 8.0f};
      std::memcpy(&bytes[start], values, sizeof values);
    }
  }
  bytes.resize(bytes.size() + extra, 0);
  dir.write_bytes(name, bytes);
}

void flow_page(const TempDir& dir, const std::vector<PageRow>& flow, const std::string& extra = "") {
  dir.write_text("cfg/config.html", html_page(pipeline_section(flow) + extra));
}

const std::vector<PageRow> kBlcDumped = {{"BLC", "enable", "V1", "close", "open"},
                                         {"AWBG", "enable", "V1", "close", "close"}};

const std::string kHelp =
    "-h  :help usage\n-r  :image resolution, ex: 1920x1080.\n-s  :suffix for output file.\n-o  :output result path.\n";

struct Case {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::string args;
  int exitCode;
  std::string err;                 // the whole standard error
  std::vector<std::string> out;    // pieces of the standard output
  std::function<void(const TempDir&, const Result&)> check;  // more, when given
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  const auto good = [](const TempDir& dir) {
    write_raw(dir, kRaw, 2);
    flow_page(dir, kBlcDumped);
  };
  return {
      {"GoodRun", good, kRaw + " cfg", 0, "", {"total_isp_cnt=2 ", "in flow AWBG\n"},
       [](const TempDir& dir, const Result&) {
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), 2 * kFrameBytes);
       }},
      {"HelpAfterTheInput", good, kRaw + " cfg -h", 0, "", {kHelp, "total_isp_cnt=2 "}, nullptr},
      {"HelpAlone", [](const TempDir&) {}, "-h", 0, "", {kHelp}, nullptr},
      {"NoArgument", [](const TempDir&) {}, "", 255,
       "usage: pipesim <input.raw|list.txt|folder> <config folder> [options]; -h lists the options\n",
       {"Input Parameter Error!\n"}, nullptr},
      {"UnknownOptionIsSkipped", good, kRaw + " cfg -bogus -sk 1", 0,
       "pipesim: unknown option -bogus ignored (-h lists the options)\n", {"total_isp_cnt=2 ", "FrameCnt = 0 "},
       [](const TempDir& dir, const Result&) {
         // -sk 1 after it still counts: only the second frame set is read.
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), kFrameBytes);
       }},
      {"NoPageAbandonsTheInput", good, kRaw + " nowhere", 255, "", {"xml file is not exist\n"}, nullptr},
      {"InputDescriptionMissing",
       [](const TempDir& dir) {
         write_raw(dir, "short_64_54.raw", 1);
         flow_page(dir, kBlcDumped);
       },
       "short_64_54.raw cfg", 255, "", {"image info is not enough\n"}, nullptr},
      {"ModuleFatalError",
       [](const TempDir& dir) {
         write_raw(dir, kRaw, 2, 0, true);
         flow_page(dir, {{"HDR_MERGE", "enable", "V1", "close", "close"}, {"BLC", "enable", "V1", "close", "close"}},
                   html_section("MERGE", html_register("sw_hdrmge_mode", "1")));
       },
       kRaw + " cfg", 1, "", {"hdrraw fmt is not enable now\n"}, nullptr},
      {"FullDiskStopsTheRunAndRemovesThePartialFile",
       [good](const TempDir& dir) {
         good(dir);
         fs::create_directories(dir.file("result"));
         fs::create_symlink("/dev/full", dir.file("result/" + kRaw + "_blc.raw"));
       },
       kRaw + " cfg", 2, "pipesim: cannot write ./result/" + kRaw + "_blc.raw: No space left on device\n",
       {"in flow BLC\n"},
       [](const TempDir& dir, const Result& r) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("result/" + kRaw + "_blc.raw"))));
         EXPECT_EQ(r.out.find("in flow AWBG"), std::string::npos) << "the run stops";
       }},
      {"OutputFolderThatCannotBeMade",
       [good](const TempDir& dir) {
         good(dir);
         dir.write_text("blocker", "a file where the folder would go");
       },
       kRaw + " cfg -o blocker/out", 2, "pipesim: cannot write blocker/out/" + kRaw + "_blc.raw: Not a directory\n",
       {"mkdir return -1 blocker/out\n"},
       [](const TempDir& dir, const Result& r) {
         EXPECT_EQ(r.out.find("in flow AWBG"), std::string::npos) << "the run stops";
         EXPECT_EQ(slurp(dir.file("blocker")), "a file where the folder would go");
       }},
      {"LeftoverBytesAreReported",
       [](const TempDir& dir) {
         write_raw(dir, kRaw, 2, 100);
         flow_page(dir, kBlcDumped);
       },
       kRaw + " cfg", 0, "pipesim: " + kRaw + ": 100 bytes left over after 2 frame set(s) of 6912 bytes\n",
       {"total_isp_cnt=2 len 13924 "}, nullptr},
      // An input that holds no whole frame set is an input error; the other inputs still run.
      {"InputWithoutAWholeFrameIsAnInputError",
       [](const TempDir& dir) {
         write_raw(dir, kRaw, 0, 100);
         flow_page(dir, kBlcDumped);
       },
       kRaw + " cfg", 255,
       "pipesim: " + kRaw + ": its 100 bytes hold no whole frame set of 6912 bytes: nothing is simulated\n",
       {"total_isp_cnt=0 len 100 ", "input file is null\n"},
       [](const TempDir& dir, const Result&) { EXPECT_FALSE(fs::exists(dir.file("result/" + kRaw + "_blc.raw"))); }},
      {"SkippingPastTheEndIsAnInputError", good, kRaw + " cfg -sk 2", 255,
       "pipesim: " + kRaw + ": the file ends before its first frame set to run (2 skipped): nothing is simulated\n",
       {"total_isp_cnt=2 ", "reach the end of file"}, nullptr},
      {"AFolderRunsTheOtherInputsPastOneWithoutAFrame",
       [](const TempDir& dir) {
         write_raw(dir, "in/a_64_54_12_0_400_20_1500_1700.raw", 0, 100);
         write_raw(dir, "in/" + kRaw, 2);
         flow_page(dir, kBlcDumped);
       },
       "in cfg", 255,
       "pipesim: in/a_64_54_12_0_400_20_1500_1700.raw: its 100 bytes hold no whole frame set of 6912 bytes: "
       "nothing is simulated\n",
       {"total_isp_cnt=0 len 100 ", "total_isp_cnt=2 "},
       [](const TempDir& dir, const Result&) {
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), 2 * kFrameBytes);
       }},
      {"FlowlessPage",
       [](const TempDir& dir) {
         write_raw(dir, kRaw, 1);
         fs::create_directories(dir.file("cfg"));
         fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/config_full.html", dir.file("cfg/config.html"));
       },
       kRaw + " cfg", 0,
       "pipesim: the PipeLine table of cfg/config.html puts no module in the flow: nothing is simulated\n", {"total_isp_cnt=1 "}, nullptr},
      {"EmptyFolder", [](const TempDir& dir) { fs::create_directories(dir.file("empty")); }, "empty cfg", 255,
       "pipesim: no input to simulate in empty\n", {}, nullptr},
  };
}

class ConsoleMends : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleMends, ExitStatusAndLines) {
  const Case& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  const Result r = run(dir, c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_EQ(r.err, c.err) << r.out;
  for (const std::string& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n--\n" << r.out;
  if (c.check) c.check(dir, r);
}

INSTANTIATE_TEST_SUITE_P(Pipesim, ConsoleMends, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
