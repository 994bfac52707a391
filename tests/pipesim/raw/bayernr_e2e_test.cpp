// End to end with BAYER_NR: the shipped pipesim runs V1 on a 64 x 54 RAW, and
// V2 with the temporal filter on three frames of one input, data dumps open.
// The dumps equal the kernels on the register blocks an in-process run of the
// same page records through a recorder module; the console lines are the
// stage's.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "../page_writer.h"
#include "../temp_dir.h"
#include "../e2e_support.h"
#include "iq_test_paths.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/params/bayernr_params.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/run.h"
#include "pipesim/simulator.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 54;
constexpr int kPixels = kWidth * kHeight;
constexpr int kFrames = 3;
// RGGB, ISO 400, 10 ms, R and B gains 1500 and 1700.
const std::string kRaw = "bnr_64_54_12_3_400_10_1500_1700.raw";

// What BAYER_NR received on each frame of the in-process run.
struct Recorded {
  // The samples are copied rather than pointed to, so a record stays valid after the engine moves
  // on to the next frame.
  BayerNrRegs regs{};
  std::vector<uint16_t> input;
  int32_t bitDepth = 0;
  int32_t pattern = 0;
};
// Global because the recorder is a plain function with no place for a caller's pointer;
// record_blocks empties it before each run.
std::vector<Recorded> g_recorded;

struct RecorderObject {
  ImageHeaderCommon hdr;
};

// Stands in for the stage: saves the register block, samples, bit depth and pattern, then copies
// the frame through unfiltered.
int recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<RecorderObject*>(object);
  module_enter(m, in, out);
  Recorded r;
  r.regs = in->regs->bayerNr;
  r.input.assign(in->slotData[0], in->slotData[0] + kPixels);
  r.bitDepth = in->common.bitDepth;
  r.pattern = in->common.bayerPattern;
  g_recorded.push_back(r);
  // Two bytes per sample.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * kPixels);
  module_leave(m, out);
  return 0;
}

// Takes the stage's own name, so the engine calls the recorder where BAYER_NR would run.
ModuleEntry recorder_entry() {
  ModuleEntry e;
  e.name = "BAYER_NR";
  e.objectSize = sizeof(RecorderObject);
  e.processing = recorder;
  return e;
}

// Joins low byte first: 0x34, 0x12 becomes 0x1234. A missing file shows up as a size mismatch in
// the tests' checks rather than here.
std::vector<uint16_t> read_samples(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  std::vector<uint16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

// Moves on by one character after a hit, so overlapping matches count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An ISO table: header row of the 14 ladder ISOs, then data rows (one value for every column).
std::string iso_table(const std::string& name, const std::vector<std::string>& rowValues,
                      const std::string& dtype = "float") {
  PageRow header = {"ISO"};
  // The ladder doubles from column to column: 50, 100, 200 and so on up to 50 << 13 = 409600.
  for (int c = 0; c < kBayerNrIsoColumns; ++c) header.push_back(std::to_string(50 << c));
  std::vector<PageRow> rows = {header};
  for (const std::string& v : rowValues) {
    PageRow row = {"row"};
    for (int c = 0; c < kBayerNrIsoColumns; ++c) row.push_back(v);
    rows.push_back(row);
  }
  return html_table(name, rows, dtype);
}

// A sigma table: 16 rows of luma point then one sigma per ISO column.
std::string sigma_table(const std::string& name, int base) {
  // One header cell more than there are ISO columns, as each row begins with its luma point.
  std::vector<PageRow> rows = {PageRow(kBayerNrIsoColumns + 1, "h")};
  for (int k = 0; k < 16; ++k) {
    PageRow row = {std::to_string(256 * k)};
    // Sigma differs along both axes, so a swapped or shifted lookup changes the result: base 40,
    // row 2, column 3 gives 40 + 16 + 12 = 68.
    for (int c = 0; c < kBayerNrIsoColumns; ++c) row.push_back(std::to_string(base + 8 * k + 4 * c));
    rows.push_back(row);
  }
  return html_table(name, rows, "int");
}

// Each ISO row repeats one value across its columns, so the filter strength does not hinge on
// which ISO the frame selects, while the eight luma ratios still rise with brightness.
std::string v1_section() {
  PageRow levels = {"a", "b", "c", "d", "e", "f", "g", "h"};
  PageRow levelValues = {"0", "256", "512", "1024", "1536", "2048", "3072", "4095"};
  return html_section(
      "BAYERNR",
      iso_table("sw_rawnr_filtpar", {"1.5"}) +
          iso_table("sw_rawnr_luratio0-7", {"1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4"}) +
          iso_table("sw_rawnr_fixw0-3", {"1.0", "0.75", "0.5", "0.25"}) +
          html_table("sw_rawnr_lulevel0-7", {levels, levelValues}) + html_register("sw_rawnr_lamda", "2048") +
          html_register("sw_rawnr_gauss_en", "1") +
          html_table("rbgain_offs_and_filp", {{"x", "0"}, {"x", "0"}, {"x", "1"}, {"x", "1"}}, "int") +
          html_register("sw_rawnr_edgesoftness", "1.0") + html_register("sw_rawnr_gauss_weight0", "0.5") +
          html_register("sw_rawnr_gauss_weight1", "0.25"));
}

// Switches on both the spatial and the temporal filter; the temporal test later clears the latter
// to tell their effects apart.
std::string v2_section() {
  return html_section(
      "BAYERNR",
      html_register("sw_bayertnr_enable", "1") + html_register("sw_bayer2dnr_enable", "1") +
          iso_table("sw_bayertnr_sp_fltstreng", {"0.8"}) + iso_table("sw_bayernr_filter_strength", {"0.5"}) +
          sigma_table("sw_bayernr_filter_sigma", 40) + iso_table("sw_bayernr_filter_edgesofts", {"1.0"}) +
          iso_table("sw_bayernr_filter_soft_threshold_ratio", {"0.1"}) +
          iso_table("sw_bayernr_filter_out_wgt", {"0.9"}) + sigma_table("sw_bayertnr_sigma", 60) +
          iso_table("sw_bayernr_gauss_guide", {"1"}, "int") + iso_table("sw_bayertnr_fltstreng", {"1.0"}) +
          iso_table("sw_bayertnr_softwgt", {"0.5"}));
}

class BayerNrEndToEnd : public ::testing::Test {
 protected:
  // Frames of one still scene with a bright square that moves two pixels a frame.
  void write_input(int frames) {
    // Frames are appended to one file, low byte first, and also kept in inputs so that a test can
    // check what reached the stage.
    std::vector<uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
      std::vector<uint16_t> frame = seeded_frame(kWidth, kHeight, 12, 3300 + f);
      for (int y = 20; y < 30; ++y) {
        // The square is 10 x 10: columns 10 to 19 on frame 0 and 14 to 23 on frame 2. Its motion
        // gives the temporal filter something to react to.
        for (int x = 10 + 2 * f; x < 20 + 2 * f; ++x) frame[y * kWidth + x] = 3500;
      }
      inputs.push_back(frame);
      for (uint16_t v : frame) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    dir.write_bytes("run/" + kRaw, bytes);
  }

  // Writes the page, runs the binary from the run directory and returns its console text, with
  // errors merged in. The exit state goes to status for the test to check.
  std::string run_shipped(const char* version, const std::string& section) {
    dir.write_text("run/cfg/config.html",
                   html_page(pipeline_section({{"BAYER_NR", "enable", version, "close", "open"}}) + section));
    const std::string log = dir.file("console.txt");
    const std::string command =
        "cd '" + dir.file("run") + "' && '" + PIPESIM_BIN + "' " + kRaw + " cfg > '" + log + "' 2>&1";
    status = std::system(command.c_str());
    const std::vector<uint8_t> console = read_bytes(log);
    return std::string(console.begin(), console.end());
  }

  // Call it after run_shipped, which writes the page this run reads. The registration lasts only
  // for this scope, and the records stay in g_recorded.
  void record_blocks() {
    pipesim_test::LoaderSimulator sim;
    ScopedModuleRegistration r(sim.modules(), recorder_entry());
    g_recorded.clear();
    pipesim_test::run_in_process(sim, dir, kRaw);
  }

  // Every frame's dump, in order (one file, frames appended).
  std::vector<uint16_t> dumps() { return read_samples(dir.file("run/result/" + kRaw + "_bayer_nr.raw")); }

  TempDir dir;
  std::vector<std::vector<uint16_t>> inputs;
  int status = 0;
};

// The shipped run supplies the dump and the in-process run the registers and samples; applying the
// kernel to the latter must reproduce the former exactly.
TEST_F(BayerNrEndToEnd, V1DumpEqualsTheKernelOnTheLoadersBlock) {
  write_input(1);
  const std::string output = run_shipped("V1", v1_section());
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(count(output, "bayernr v1\n"), 1u) << output;
  EXPECT_EQ(output.find("frames pass through it unchanged"), std::string::npos) << output;
  EXPECT_EQ(output.find("bayertnr"), std::string::npos) << output;

  record_blocks();
  ASSERT_EQ(g_recorded.size(), 1u);
  const Recorded& r = g_recorded[0];
  // If the samples reaching the stage were already altered, the comparison below would test the
  // wrong thing.
  EXPECT_EQ(r.input, inputs[0]);
  EXPECT_EQ(r.pattern, 3);
  EXPECT_EQ(r.regs.bayernr_gauss_en, 1);

  auto tables = std::make_unique<BayerNrV1Tables>();
  bayernr_v1_setup(*tables, 256);
  // The filter works in place, so it gets a copy and the record stays intact.
  std::vector<uint16_t> expected = r.input;
  bayernr_v1_filter16(bayernr_v1_params(r.regs), *tables, expected.data(), kWidth, kHeight, r.pattern, r.bitDepth);
  const std::vector<uint16_t> dump = dumps();
  ASSERT_EQ(dump.size(), size_t{kPixels}) << output;
  EXPECT_EQ(dump, expected);
  // Without this, a stage that passed the frame through could still agree with a kernel that did
  // nothing.
  EXPECT_NE(dump, inputs[0]) << "the filter changes the frame";
}

TEST_F(BayerNrEndToEnd, V2WithTheTemporalFilterOverThreeFrames) {
  write_input(kFrames);
  const std::string output = run_shipped("V2", v2_section());
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(count(output, "bayernr_nohdr_v2\n"), size_t{kFrames}) << output;
  EXPECT_EQ(count(output, "bayertnr is open\n"), size_t{kFrames}) << output;
  EXPECT_EQ(count(output, "tnr_gain[0]="), size_t{kFrames}) << output;
  EXPECT_EQ(output.find("bayernr v1"), std::string::npos) << output;

  record_blocks();
  ASSERT_EQ(g_recorded.size(), size_t{kFrames});

  // The stage on the recorded blocks, one work area for the input as the engine keeps it.
  std::unique_ptr<void, decltype(&std::free)> area(std::calloc(1, bayernr_work_bytes(kWidth, kHeight)), &std::free);
  ASSERT_NE(area.get(), nullptr);
  // One work area serves all three frames, as the temporal filter needs what the earlier ones left
  // there; a new area per frame would lose the history. It starts zeroed.
  BayerNrWork work;
  work.base = area.get();
  work.bytes = bayernr_work_bytes(kWidth, kHeight);
  auto setup = std::make_unique<BayerNrV2Setup>();
  auto config = std::make_unique<BayerNrV2Config>();
  size_t at = 0;
  std::vector<uint16_t> expected;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    const Recorded& r = g_recorded[static_cast<size_t>(f)];
    EXPECT_EQ(r.input, inputs[static_cast<size_t>(f)]);
    const BayerNrV2Params params = bayernr_v2_params(r.regs);
    EXPECT_EQ(params.bayertnr_enable, 1);
    std::vector<uint16_t> out(kPixels);
    // Collects what setup and the frame call print, to be looked for in the shipped run's console.
    ConsoleCapture lines;
    bayernr_v2_setup(*setup, *config, params, work, kWidth, kHeight);
    BayerNrV2Frame frame{};
    frame.in = r.input.data();
    frame.out = out.data();
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pattern = r.pattern;
    frame.bitDepth = r.bitDepth;
    // Frames must run in order from 0, since index and work area together tell the stage what
    // history it has.
    frame.frameIndex = f;
    frame.work = work;
    bayernr_v2_frame(*setup, *config, params, frame);
    // The frame's lines stand together in the run's console, frame after frame.
    const std::string stageLines = "bayernr_nohdr_v2\n" + lines.text();
    // The title is put in front by hand because the capture holds only the lines of the two calls
    // above.
    at = output.find(stageLines, at);
    ASSERT_NE(at, std::string::npos) << "expected lines:\n" << stageLines << "\nrun:\n" << output;
    // Searching on from just past this hit forces the next frame's lines to come later in the
    // console, so the order is checked too.
    ++at;
    expected.insert(expected.end(), out.begin(), out.end());
  }
  const std::vector<uint16_t> dump = dumps();
  ASSERT_EQ(dump.size(), size_t{kFrames} * kPixels) << output;
  EXPECT_EQ(dump, expected);
  // The temporal filter acts: frame 1 differs from its spatial result alone.
  BayerNrV2Params spatialOnly = bayernr_v2_params(g_recorded[1].regs);
  spatialOnly.bayertnr_enable = 0;
  // A fresh zeroed area keeps anything the three-frame run left behind out of the spatial result.
  // Its size is the same, so work.bytes still holds.
  std::unique_ptr<void, decltype(&std::free)> fresh(std::calloc(1, bayernr_work_bytes(kWidth, kHeight)), &std::free);
  ASSERT_NE(fresh.get(), nullptr);
  work.base = fresh.get();
  std::vector<uint16_t> spatial(kPixels);
  {
    ConsoleCapture quiet;
    // Setup is run again because the setup and config objects still hold the values made with the
    // temporal filter on.
    bayernr_v2_setup(*setup, *config, spatialOnly, work, kWidth, kHeight);
    BayerNrV2Frame frame{};
    frame.in = g_recorded[1].input.data();
    frame.out = spatial.data();
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pattern = g_recorded[1].pattern;
    frame.bitDepth = g_recorded[1].bitDepth;
    frame.frameIndex = 1;
    frame.work = work;
    bayernr_v2_frame(*setup, *config, spatialOnly, frame);
  }
  // Elements kPixels to 2 * kPixels are the second frame of the appended dump.
  EXPECT_NE(std::vector<uint16_t>(dump.begin() + kPixels, dump.begin() + 2 * kPixels), spatial);
  EXPECT_NE(spatial, inputs[1]) << "the spatial filter changes the frame";
}

}  // namespace
