// End to end: pipesim with fake modules over a generated RAW writes the dumps
// and the gain table, a later MFNR run reads the table back, and the shipped
// pipesim has every module the dispatcher runs.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/dispatch.h"
#include "pipesim/modules.h"
#include "pipesim/records.h"
#include "temp_dir.h"

using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// The numbers 64, 54 and 12 in the name match the width, height and sample bits of the frames
// written below. Changing the frames means changing the name as well.
const std::string kRaw = "cap_64_54_12_0_400_20_1500_1700.raw";

struct Result {
  int exitCode;
  std::string output;
};

// Runs the program through the shell from inside the test's folder, so relative paths in args
// resolve there. Text in env goes directly before the program and so applies to that one command.
// Standard output and standard error both go to the log, which each run truncates, so a Result
// holds only its own run's text.
Result run(const TempDir& dir, const std::string& program, const std::string& args,
           const std::string& env = "") {
  const std::string log = dir.file("console.txt");
  const std::string command = "cd '" + dir.path().string() + "' && " + env + " '" + program + "' " + args +
                              " > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The exit status is meaningful only after a normal exit. Anything else, such as death by a
  // signal, gives -100, which no real status between 0 and 255 can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -100, text.str()};
}

// Frames of 64 x 54 12-bit samples; with `prefix` each frame begins with its
// exposure time and gain as two floats (HDR files without exp-info).
void write_raw(const TempDir& dir, int frames, bool prefix = false) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < frames; ++f) {
    // Kept as an index and not a pointer, because the push_back calls below may move the vector's
    // storage.
    const size_t start = bytes.size();
    for (int p = 0; p < 64 * 54; ++p) {
      // A ramp that wraps at 12 bits and shifts by 100 per frame: in frame 0, sample 315 is 4095
      // and sample 316 wraps to 12. Different content in each frame keeps them distinguishable.
      const int v = (p * 13 + f * 100) % 4096;
      // Low byte first, two bytes per sample, which makes 64 x 54 x 2 = 6912 bytes per frame.
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (prefix) {
      // Even frames get 0.01 and odd ones 0.04 at the same gain, so each pair has an exposure
      // ratio of 4. The eight bytes replace the first four samples instead of being inserted, so
      // the frame stays 6912 bytes long.
      const float values[2] = {f % 2 ? 0.04f : 0.01f, 8.0f};
      std::memcpy(&bytes[start], values, sizeof values);
    }
  }
  dir.write_bytes(kRaw, bytes);
}

// One frame of 64 x 54 12-bit samples, all `value`.
void write_flat_raw(const TempDir& dir, uint16_t value) {
  std::vector<uint8_t> bytes;
  for (int p = 0; p < 64 * 54; ++p) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  dir.write_bytes(kRaw, bytes);
}

// A missing file yields an empty vector, so a comparison with an expected frame fails normally
// instead of throwing.
std::vector<uint8_t> read_bytes(const TempDir& dir, const std::string& name) {
  std::ifstream in(dir.file(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 4:2:2 semi-planar 8-bit frame of 64 x 54: Y plane of `y`, chroma of `c`.
std::vector<uint8_t> flat_422(uint8_t y, uint8_t c) {
  // Two bytes per pixel on average: 3456 bytes of Y followed by 3456 bytes of interleaved chroma,
  // 6912 in all.
  std::vector<uint8_t> frame(2 * 64 * 54, c);
  std::fill(frame.begin(), frame.begin() + 64 * 54, y);
  return frame;
}

// The colour flow on real modules: demosaic, a gamma curve that doubles every
// knot (12-bit), the colour matrix and the 4:2:2 conversion, then `tail`.
std::string colour_flow_page(const std::vector<PageRow>& tail, const std::string& extraSections = "") {
  // The tail rows are appended after CONV422 and so run on its output. CONV422 has its last column
  // open because its dump is what the tests compare.
  std::vector<PageRow> modules = {{"VXDM", "enable", "V1", "close", "close"},
                                  {"VXGAMMA", "enable", "V1", "close", "close"},
                                  {"CSM", "enable", "V1", "close", "close"},
                                  {"CONV422", "enable", "V1", "close", "open"}};
  modules.insert(modules.end(), tail.begin(), tail.end());
  PageRow knots, points;
  for (int i = 0; i < 45; ++i) {
    // Knots 0 to 7 are the integers themselves; after that each power of two is split into four
    // equal steps. Index 8 gives 8, index 9 gives 10, index 35 gives 512 + 3 x 128 = 896 and index
    // 36 gives 1024.
    const int x = i < 8 ? i : i == 44 ? 4096 : (1 << (i / 4 + 1)) + (i % 4) * (1 << (i / 4 - 1));
    knots.push_back(std::to_string(x));
    // Doubling holds up to the knot at 1792, which maps to 3584; from 2048 upwards the value is
    // capped at 4095. Test levels that rely on exact doubling have to stay below that.
    points.push_back(std::to_string(std::min(4095, 2 * x)));
  }
  return html_page(pipeline_section(modules) +
                   html_section("VXGAMMA", html_table("gamma_table", {knots, points}, "int")) + extraSections);
}

// Uses the overload that does not throw. On error file_size returns the largest possible value, so
// it is turned into 0; otherwise a check for "greater than 0" would pass on a missing file.
uintmax_t size_of(const TempDir& dir, const std::string& name) {
  std::error_code ec;
  const uintmax_t s = fs::file_size(dir.file(name), ec);
  return ec ? 0 : s;
}

}  // namespace

TEST(EndToEnd, FakeFlowWritesDumpsAndTheGainTable) {
  TempDir dir;
  write_raw(dir, 3);
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"BLC", "enable", "V1", "open", "open"},
                                             {"VXDM", "enable", "V1", "close", "close"},
                                             {"CSM", "enable", "V1", "close", "open"},
                                             {"CONV422", "enable", "V1", "open", "open"}})));
  const Result r = run(dir, PIPESIM_FAKES_BIN, kRaw + " cfg");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Three frames of 6912 bytes make the 20736 bytes reported.
  EXPECT_NE(r.output.find("total_isp_cnt=3 len 20736 frame len 6912\n"), std::string::npos) << r.output;
  const int wh = 64 * 54;
  EXPECT_EQ(size_of(dir, "result/" + kRaw + "_blc.raw"), uintmax_t(3 * wh * 2));
  for (int n = 0; n < 3; ++n) {
    // A 54-byte BMP header and 54 rows of 64 x 3 = 192 bytes. 192 is a multiple of four, so the
    // rows need no padding.
    EXPECT_EQ(size_of(dir, "result/" + kRaw + "_blc_" + std::to_string(n) + "_.bmp"),
              uintmax_t(54 + 192 * 54)) << n;
    // The size of a PNG depends on its compression, so the check asks only that the file exists
    // and is not empty.
    EXPECT_GT(size_of(dir, "result/" + kRaw + "_conv422_" + std::to_string(n) + ".png"), 0u) << n;
  }
  EXPECT_EQ(size_of(dir, "result/" + kRaw + "_csm_422SP_8b.yuv"), uintmax_t(3 * wh * 2));
  EXPECT_EQ(size_of(dir, "result/" + kRaw + "_conv422_422SP_8b.yuv"), uintmax_t(3 * wh * 2));
  // One record of 16 x 7 blocks per frame after the header.
  EXPECT_EQ(size_of(dir, "result/gain_table/cap_64_54_12_0_400_20_1500_1700.gain_table.yuv"),
            uintmax_t(10 + 3 * 16 * 7 * 2));

  // A later run with MFNR but without CONV422, on the CONV422 dump, reads that table.
  dir.write_text("cfg2/config.html",
                 html_page(pipeline_section({{"MFNR", "enable", "V1", "close", "close"}})));
  const std::string yuv = "result/" + kRaw + "_conv422_422SP_8b.yuv";
  // The dump now holds 8-bit 4:2:2 data, so it needs a name that says 8 instead of 12 before it
  // can serve as an input.
  fs::rename(dir.file(yuv), dir.file("result/cap_64_54_8_0_400_20_1500_1700_422sp.yuv"));
  // The table is looked up under the input's name. After the rename no such file exists, so this
  // run must report success 0.
  const Result later = run(dir, PIPESIM_FAKES_BIN, "result/cap_64_54_8_0_400_20_1500_1700_422sp.yuv cfg2");
  EXPECT_NE(later.output.find("gain table result/gain_table/cap_64_54_8_0_400_20_1500_1700_422sp.gain_table.yuv"
                              " loaded success 0\n"), std::string::npos) << later.output;
  // The same table under the name the run looks for; the only change between the two runs, and it
  // turns the report into success 1.
  fs::copy_file(dir.file("result/gain_table/cap_64_54_12_0_400_20_1500_1700.gain_table.yuv"),
                dir.file("result/gain_table/cap_64_54_8_0_400_20_1500_1700_422sp.gain_table.yuv"));
  const Result again = run(dir, PIPESIM_FAKES_BIN, "result/cap_64_54_8_0_400_20_1500_1700_422sp.yuv cfg2");
  EXPECT_NE(again.output.find("loaded success 1\n"), std::string::npos) << again.output;
  // More than 10 bytes means that the MFNR table holds something beyond a header of the size seen
  // above.
  EXPECT_GT(size_of(dir, "result/gain_table/cap_64_54_8_0_400_20_1500_1700_422sp.gain_table_mfnr.yuv"), 10u);
}

TEST(EndToEnd, AwbLoopWithAndWithoutGains) {
  TempDir dir;
  write_raw(dir, 1);
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"}}) +
                           html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) +
                                                          html_table("stat3AawbEnable", {{"1"}}) +
                                                          html_table("loopNumPerFrame", {{"1"}}))));
  const Result r = run(dir, PIPESIM_FAKES_BIN, kRaw + " cfg");
  EXPECT_NE(r.output.find("frame_0 awb para calc:1536.000000,1024.000000 1024.000000,2048.000000\n"),
            std::string::npos) << r.output;
  // The same input and page again; only the environment variable differs, and it makes the fake
  // AWB pass return no gains.
  const Result zero = run(dir, PIPESIM_FAKES_BIN, kRaw + " cfg", "PIPESIM_FAKE_AWB_ZERO=1");
  EXPECT_NE(zero.output.find("awb pass gave no gains, keeping previous gains\n"), std::string::npos);
}

// Every module the dispatcher can run is built into the shipped program.
TEST(EndToEnd, ShippedBuildHasEveryDispatchedModule) {
  // Works on the registry inside the test process and starts no program, so a failure names the
  // module that lacks an entry.
  pipesim::ModuleRegistry modules;
  pipesim::register_builtin_modules(modules);
  // Added by hand next to the names from the id table. A name present in both places would be
  // counted twice below.
  std::vector<std::string> names{"STAT_3A_AWB2"};
  for (int i = 0; i < pipesim::kModuleIdTableSize; ++i) names.push_back(pipesim::module_id_table()[i].name);
  int dispatched = 0;
  for (const std::string& name : names) {
    if (!pipesim::dispatcher_runs(name.c_str())) continue;
    ++dispatched;
    EXPECT_NE(pipesim::find_module(modules, name.c_str()), nullptr) << name;
  }
  // The loop skips names the dispatcher does not run, so a module that dropped out of the
  // dispatcher would go unnoticed without this exact count. Adding or removing a dispatched module
  // means changing the number.
  EXPECT_EQ(dispatched, 30);
}

TEST(EndToEnd, ShippedProgramReportsNoMissingModuleAndRefusesAMissingConfig) {
  TempDir dir;
  write_raw(dir, 1);
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"Y_NR", "enable", "V1", "open", "open"},
                                             {"DRC", "enable", "V1", "close", "close"}})));
  const Result r = run(dir, PIPESIM_BIN, kRaw + " cfg");
  EXPECT_EQ(r.output.find("is not available in this build"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Run YNR V1!\n"), std::string::npos) << r.output;
  // DRC is enabled on the page, but the dispatcher passes it through without running it, and that
  // must not produce a message about the module.
  EXPECT_EQ(r.output.find("module DRC"), std::string::npos);

  const Result missing = run(dir, PIPESIM_BIN, kRaw + " nowhere");
  // An exit status keeps only eight bits, so a value of -1 appears as 255.
  EXPECT_EQ(missing.exitCode, 255);
  EXPECT_NE(missing.output.find("xml file is not exist\n"), std::string::npos);
}

TEST(EndToEnd, MergedFramesAreDumpedWithTheirWideSamples) {
  TempDir dir;
  write_raw(dir, 4, true);  // two sets of two exposures
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"HDR_MERGE", "enable", "V1", "open", "open"}}) +
                           html_section("MERGE", html_register("sw_hdrmge_mode", "1"))));
  const Result r = run(dir, PIPESIM_FAKES_BIN, kRaw + " cfg");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("total_isp_cnt=2 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("name HDR_MERGE img_fmt 1 "), std::string::npos);
  // Two merged frames at four bytes per sample, 27648 bytes, where the input has two bytes per
  // sample.
  EXPECT_EQ(size_of(dir, "result/" + kRaw + "_hdr_merge.raw"), uintmax_t(2 * 64 * 54 * 4));
  // Index 1 is the second merged frame, so its presence shows that the second pair of exposures
  // was processed too.
  EXPECT_EQ(size_of(dir, "result/" + kRaw + "_hdr_merge_1_.bmp"), uintmax_t(54 + 192 * 54));
}

TEST(EndToEnd, MissingLscTableEndsTheRun) {
  TempDir dir;
  write_raw(dir, 1);
  // The list names a table that is never written. The expected message shows that the path is
  // resolved against the config folder, and the run ends although BLC is the only module on the
  // page.
  dir.write_text("cfg/list.txt", "L0 1.0 1.0 absent.txt\n");
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"}}) +
                           html_section("LSC", html_table("LSC_param_path", {{"path", "list.txt"}}))));
  const Result r = run(dir, PIPESIM_FAKES_BIN, kRaw + " cfg");
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.output.find("open (cfg/absent.txt) error\n"), std::string::npos) << r.output;
}

TEST(EndToEnd, DemosaicRunsWithZeroRegistersAndAnUnknownVersionDropsTheFrame) {
  TempDir dir;
  write_raw(dir, 2);
  auto vxdm_dumps = [&] {
    int count = 0;
    // directory_iterator throws on a folder that does not exist, and a run that dumps nothing may
    // not have created it.
    if (!fs::exists(dir.file("result"))) return 0;
    for (const auto& entry : fs::directory_iterator(dir.file("result"))) {
      count += entry.path().filename().string().find("vxdm") != std::string::npos;
    }
    return count;
  };
  // A page without a VXDM section: version 1 runs on whatever the loader leaves
  // (zero offsets meet the zero-divisor rules) and still produces its dumps.
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"VXDM", "enable", "V1", "open", "open"}})));
  const Result v1 = run(dir, PIPESIM_BIN, kRaw + " cfg");
  EXPECT_EQ(v1.exitCode, 0) << v1.output;
  EXPECT_GT(vxdm_dumps(), 0) << v1.output;

  // Clears the dumps of the V1 run, which would otherwise be counted for the V3 run.
  fs::remove_all(dir.file("result"));
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section({{"VXDM", "enable", "V3", "open", "open"},
                                             {"VXGAMMA", "enable", "V1", "open", "open"}})));
  const Result v3 = run(dir, PIPESIM_BIN, kRaw + " cfg");
  // Dropping a frame is not a failure of the run: the program reports it and still exits with 0.
  EXPECT_EQ(v3.exitCode, 0) << v3.output;
  const std::string line = "TR_ERROR: VXDM version \"V3\" is not V1 or V2, frame dropped\n";
  size_t count = 0;
  // Counts every occurrence by searching on from one past the last hit. The input has two frames,
  // so the line must appear twice.
  for (size_t at = v3.output.find(line); at != std::string::npos; at = v3.output.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << v3.output;
  EXPECT_EQ(vxdm_dumps(), 0) << "nothing is dumped for the dropped frame";
}

// 1000 on every site: RGB 1000 after demosaic, 2000 after the curve (the knot
// segment 896..1024 maps to 1792..2048), Y 500 and chroma 512 at 10 bits, then
// 8-bit (500 + 2) >> 2 = 125 and 128 in the 4:2:2 dump.
TEST(EndToEnd, ColourFlowWritesTheFourTwoTwoDumpOfAFlatFrame) {
  TempDir dir;
  write_flat_raw(dir, 1000);
  dir.write_text("cfg/config.html", colour_flow_page({}));
  const Result r = run(dir, PIPESIM_BIN, kRaw + " cfg");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // A missing module would be passed through and spoil the dump, so this check names that cause
  // before the byte comparison fails.
  EXPECT_EQ(r.output.find("is not available in this build"), std::string::npos) << r.output;
  // Compares the whole file, so a wrong length fails as well as a wrong sample.
  EXPECT_EQ(read_bytes(dir, "result/" + kRaw + "_conv422_422SP_8b.yuv"), flat_422(125, 128)) << r.output;
}

// CGC after CONV422 takes the same frame to limited range: with the ratio Y is
// ((125 x 219 + 128) >> 8) + 16 = 123, without it 125 + 16 = 141; chroma stays
// 128 either way. The CONV422 dump before it is unchanged.
TEST(EndToEnd, CgcAfterConv422LimitsTheRange) {
  const struct {
    const char* ratioEn;
    uint8_t luma;
  } rows[] = {{"1", 123}, {"0", 141}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("cgc_ratio_en ") + row.ratioEn);
    // A new folder for each row, so the dump of the first setting cannot be mistaken for that of
    // the second.
    TempDir dir;
    write_flat_raw(dir, 1000);
    dir.write_text("cfg/config.html",
                   colour_flow_page({{"CGC", "enable", "V1", "close", "open"}},
                                    html_section("CGC", html_register("cgc_ratio_en", row.ratioEn))));
    const Result r = run(dir, PIPESIM_BIN, kRaw + " cfg");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read_bytes(dir, "result/" + kRaw + "_conv422_422SP_8b.yuv"), flat_422(125, 128)) << r.output;
    std::vector<std::string> names;
    // Collected for the failure message: if the CGC dump is absent or has another name, the
    // listing shows what was written instead.
    for (const auto& entry : fs::directory_iterator(dir.file("result"))) names.push_back(entry.path().filename());
    EXPECT_EQ(read_bytes(dir, "result/" + kRaw + "_cgc_422SP_8b.yuv"), flat_422(row.luma, 128))
        << testing::PrintToString(names);
  }
}
