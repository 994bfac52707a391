// End to end with the RAW stages: the shipped pipesim runs DPC, BLC, LSC, LSC2,
// AWBG, VXDM, CTK and WDR on a 64 x 54 RAW with their data dumps open. Each dump
// equals the stage's kernel applied to the dump before it, with the register
// blocks the loaders give; those blocks are recorded by an in-process run of the
// same page with recorder modules in the stages' places.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console_capture.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/raw/awbg.h"
#include "pipesim/raw/blc.h"
#include "pipesim/raw/ctk.h"
#include "pipesim/raw/dpcc.h"
#include "pipesim/raw/lsc.h"
#include "pipesim/raw/lsc2.h"
#include "pipesim/raw/wdr.h"
#include "pipesim/run.h"
#include "raw/raw_test_support.h"
#include "temp_dir.h"
#include "e2e_support.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// The frame is small but not square, so swapped width and height would show. Its RAW file is 64 x
// 54 x 2 = 6912 bytes, one frame.
constexpr int kWidth = 64;
constexpr int kHeight = 54;
// 3456 samples is the length of a Bayer dump; an RGB dump holds three per pixel, 10368.
constexpr int kPixels = kWidth * kHeight;
// RGGB, gain 8 (ISO 400), 10 ms, R and B gains 1500 and 1700.
const std::string kRaw = "e2e_64_54_12_3_400_10_1500_1700.raw";

// The blocks one stage received, with the LSC tables copied out of the run.
struct Recorded {
  // This is a plain copy of the block, so its gainPlanes still points into the run's memory. After
  // the run the tables are read from lscTables instead.
  IspRegs regs{};
  std::vector<int32_t> lscTables;
  int32_t bitDepth = 0;
  int32_t formatCode = 0;
};
// Keyed by module name, with one entry per stage; a second frame through the same stage would
// overwrite the first.
std::map<std::string, Recorded> g_recorded;

struct RecorderObject {
  ImageHeaderCommon hdr;
};

// The processing entry is a bare function pointer with no user argument, so the stage's name is
// made part of the function's type. Each instantiation then knows which entry of g_recorded to
// fill.
template <const char* Name>
int recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<RecorderObject*>(object);
  module_enter(m, in, out);
  Recorded& r = g_recorded[Name];
  r.regs = *in->regs;
  r.bitDepth = in->common.bitDepth;
  r.formatCode = in->formatCode;
  const LscRegs& lsc = in->regs->lsc;
  // Blocks without a loaded table leave lscTables as it was. With the 12 x 12 grid of this page, 4
  // x 12 x 12 = 576 values are copied.
  if (lsc.gainPlanes && lsc.gridX > 0 && lsc.gridY > 0) {
    r.lscTables.assign(lsc.gainPlanes, lsc.gainPlanes + 4 * lsc.gridX * lsc.gridY);
  }
  // Passes 16-bit samples of slot 0 on so that the next stage has input. The pixels of this run
  // are compared with nothing; it is used for its register blocks. Starting the product with a
  // size_t keeps it out of int arithmetic.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * in->common.width * in->common.height);
  module_leave(m, out);
  return 0;
}

// Named arrays with static storage, because a string literal cannot be a template argument. The
// same names are the keys of g_recorded.
constexpr char kDpc[] = "DPC", kBlc[] = "BLC", kLsc[] = "LSC", kLsc2[] = "LSC2", kAwbg[] = "AWBG", kCtk[] = "CTK";

// objectSize has to stay the size of the struct that the recorder casts its object pointer to.
ModuleEntry recorder_entry(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(RecorderObject);
  e.processing = fn;
  return e;
}

std::vector<uint16_t> read_samples(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  std::vector<uint16_t> s(bytes.size() / 2);
  // Low byte first, whatever the host's byte order: bytes 34 12 (hex) give 0x1234. An odd last
  // byte would be dropped by the division above.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

// 144 grid points, four channels each, rising across the grid.
std::string lsc_table() {
  std::string s;
  for (int k = 0; k < 144; ++k) {
    // The first line reads 1100 1113 1126 1139 and the last value is 1100 + 7 x 143 + 13 x 3 =
    // 2140. No two channels of a point are equal, so mixed-up channels change the result.
    for (int c = 0; c < 4; ++c) s += std::to_string(1100 + 7 * k + 13 * c) + (c == 3 ? "\n" : " ");
  }
  return s;
}

// Sectors tile 64 x 54: eight of 4 columns, rows 4 4 4 3 3 3 3 3 per half.
std::string lsc2_table(int base) {
  // The widths add up to 32 and the heights to 12 + 15 = 27, half of 64 and of 54. A change of
  // frame size needs new sectors, or lsc2_sizes_match fails in the test.
  std::string s = "LSC_SECT_SIZE_X = [4 4 4 4 4 4 4 4]\nLSC_SECT_SIZE_Y = [4 4 4 3 3 3 3 3]\n"
                  "LSC_Compensation_Percentage = 100\n";
  for (const char* kind : {"red", "greenAtRedLine", "greenAtBlueLine", "blue"}) {
    s += std::string("LSC_SAMPLES_") + kind + " = [\n";
    // 289 samples are 17 x 17: k % 17 is the column and k / 17 the row. From a base of 1100 the
    // values run up to 1100 + 48 + 80 = 1228.
    for (int k = 0; k < 289; ++k) s += std::to_string(base + 3 * (k % 17) + 5 * (k / 17)) + (k == 288 ? "];\n" : ", ");
  }
  return s;
}

// One CCM light at the frame's gains; small corrections off the identity.
std::string ccm_section() {
  std::vector<PageRow> coeff = {{"name"}};
  for (const char* name : {"A_100", "A_70"}) {
    PageRow row = {name};
    // Both lights get the same twelve numbers, so the result does not depend on which is picked or
    // how they are blended. The first nine sum to zero in threes, as in 20 - 10 - 10.
    const int values[12] = {20, -10, -10, -8, 16, -8, -5, -15, 20, 4, -4, 2};
    for (int v : values) row.push_back(std::to_string(v));
    coeff.push_back(row);
  }
  return html_section("CCM", html_table("LIGHT_NUM", {{"1"}}) +
                                 html_table("awb_parameter", {{"l0", "1500", "1024", "1024", "1700"}}) +
                                 html_table("regCoeff", coeff));
}

// SetUp lays out a folder with the tables, the RAW file and the pages. The test runs the shipped
// program in it, then record_blocks runs the same page in process to learn the registers, and dump
// reads back what the program wrote.
class RawEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program runs in run/, so that ../core/src/wdr/ holds the WDR tables.
    for (const char* table : {"toneCurveLutG1.0.dat", "nonlinearLut1.dat"}) {
      dir.write_bytes(std::string("core/src/wdr/") + table, read_bytes(std::string(PIPESIM_WDR_TABLE_DIR) + "/" + table));
    }
    input = seeded_frame(kWidth, kHeight, 12, 2026);
    // Twelve single pixels, from row 7, column 5 (value 0) to row 51, column 60 (value 4095), all
    // inside the frame. They give DPC something to replace.
    for (int k = 0; k < 12; ++k) input[(7 + 4 * k) * kWidth + 5 + 5 * k] = k % 2 ? 4095 : 0;  // defects
    std::vector<uint8_t> bytes;
    for (uint16_t v : input) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    dir.write_bytes("run/" + kRaw, bytes);

    // Every light has the same tables, so the light choice does not matter.
    std::string list;
    // The escaped text puts a single backslash in the list, while the table is stored under lsc/
    // below. The loader therefore has to take a backslash as a path separator.
    for (int i = 0; i < 7; ++i) list += "L" + std::to_string(i) + " " + std::to_string(1.0 + i) + " 1.5 lsc\\t0.txt\n";
    dir.write_text("run/cfg/lsc_list.txt", list);
    dir.write_text("run/cfg/lsc/t0.txt", lsc_table());
    // The gains are the frame's own divided by 1024: 1500 / 1024 = 1.46484375 and 1700 / 1024 =
    // 1.66015625.
    dir.write_text("run/cfg/lsc2.txt", "//light_num 1\n//rgain-bgain\n1.46484375 1.66015625\n//lightname-path\n"
                                       "F_100 f0.txt\nF_70 f1.txt\n");
    dir.write_text("run/cfg/f0.txt", lsc2_table(1100));
    dir.write_text("run/cfg/f1.txt", lsc2_table(1100));
    for (const char* shipped : {"config_full.html", "config_v2.html"}) {
      // copy_file creates no folders, so this follows the writes into run/cfg; it throws if a page
      // is missing.
      fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("run/cfg/") + shipped));
    }
    // Cells line up with the mode row further down: 400 is cell 4, the only one with mode 2.
    // Reading a neighbouring column would give mode 1.
    const PageRow isos = {"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"};
    std::vector<PageRow> flow;
    // The test applies the kernels in this same order, so a stage moved or added here needs its
    // check moved or added as well.
    for (const char* module : {"DPC", "BLC", "LSC", "LSC2", "AWBG", "VXDM", "CTK", "WDR"}) {
      flow.push_back({module, "enable", "V1", "close", "open"});
    }
    dir.write_text(
        "run/cfg/config.html",
        html_page(pipeline_section(flow) +
                  html_section("BLC", html_table("black_level", {{"r", "64"}, {"gr", "70"}, {"gb", "58"}, {"b", "66"}})) +
                  html_section("DPCC", html_table("sw_dpcc_mode", {isos, {"mode", "1", "1", "1", "2", "1", "1", "1", "1", "1"}})) +
                  html_section("LSC", html_table("LSC_param_path", {{"path", "lsc_list.txt"}}) +
                                          html_table("LSC2_param_path", {{"path", "lsc2.txt"}})) +
                  ccm_section()));
  }

  // The blocks of the same page, from an in-process run with recorders.
  void record_blocks() {
    pipesim_test::LoaderSimulator sim;
    // The registrations last until the method returns, so they cover the whole run below.
    ScopedModuleRegistration r1(sim.modules(), recorder_entry(kDpc, recorder<kDpc>)), r2(sim.modules(), recorder_entry(kBlc, recorder<kBlc>)),
        r3(sim.modules(), recorder_entry(kLsc, recorder<kLsc>)), r4(sim.modules(), recorder_entry(kLsc2, recorder<kLsc2>)),
        r5(sim.modules(), recorder_entry(kAwbg, recorder<kAwbg>)), r6(sim.modules(), recorder_entry(kCtk, recorder<kCtk>));
    // Drops earlier entries, so the count checks in the test speak of this run alone.
    g_recorded.clear();
    pipesim_test::run_in_process(sim, dir, kRaw);
  }

  // For "dpc" and ".raw" the path ends in the full input name followed by _dpc.raw, so the RAW
  // file's own extension stays in the middle.
  std::vector<uint16_t> dump(const std::string& module, const char* extension) {
    return read_samples(dir.file("run/result/" + kRaw + "_" + module + extension));
  }

  TempDir dir;
  std::vector<uint16_t> input;
};

// Each kernel is fed the program's dump of the stage before, not the expected result computed
// here. A mismatch therefore points at one stage and does not spread to the later ones.
TEST_F(RawEndToEnd, DumpsEqualTheKernelsOnTheLoadersBlocks) {
  const std::string log = dir.file("console.txt");
  const std::string command =
      "cd '" + dir.file("run") + "' && '" + PIPESIM_BIN + "' " + kRaw + " cfg > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> console = read_bytes(log);
  const std::string output(console.begin(), console.end());
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(output.find("frames pass through it unchanged"), std::string::npos) << output;

  record_blocks();
  // Checked first because operator[] on the map would quietly insert an empty block for a stage
  // that never ran.
  for (const char* module : {kDpc, kBlc, kLsc, kLsc2, kAwbg, kCtk}) {
    ASSERT_EQ(g_recorded.count(module), 1u) << module << " never ran in process";
  }

  // Bayer stages, one after the other.
  const auto dpc = dump("dpc", ".raw");
  ASSERT_EQ(dpc.size(), size_t{kPixels}) << output;
  int32_t params[kDpccParamWords] = {};
  const DpcRegs& dpcRegs = g_recorded[kDpc].regs.dpc;
  EXPECT_EQ(dpcRegs.sw_dpcc_mode, 2);  // ISO 400: column 4
  dpcc_apply_preset(params, dpcRegs.sw_dpcc_mode);
  // Shared by all Bayer stages; each comparison has to come before the next kernel overwrites it.
  std::vector<uint16_t> expected(kPixels);
  dpcc_kernel(input.data(), expected.data(), kWidth, kHeight, 3, params);
  EXPECT_EQ(dpc, expected);
  // Equality with the kernel would also hold if neither changed anything; this rules that out.
  EXPECT_NE(dpc, input) << "the defects are replaced";

  const auto blc = dump("blc", ".raw");
  uint16_t levels[4];
  for (int c = 0; c < 4; ++c) levels[c] = static_cast<uint16_t>(g_recorded[kBlc].regs.blc.level[0][c]);
  // The page's levels 64, 70, 58 and 66 all differ, so a wrong channel order shows here.
  EXPECT_EQ(levels[1], 70);
  blc_kernel(dpc.data(), expected.data(), kWidth, kHeight, 3, 12, levels);
  EXPECT_EQ(blc, expected);

  const auto lsc = dump("lsc", ".raw");
  const Recorded& lscRec = g_recorded[kLsc];
  ASSERT_EQ(lscRec.lscTables.size(), size_t{4 * 12 * 12});
  std::vector<uint16_t> gains(kPixels);
  lsc_kernel(blc.data(), expected.data(), kWidth, kHeight, 3, 12, lscRec.regs.lsc.gridX, lscRec.regs.lsc.gridY,
             lscRec.lscTables.data(), gains.data());
  EXPECT_EQ(lsc, expected);
  EXPECT_NE(lsc, blc);

  const auto lsc2 = dump("lsc2", ".raw");
  const Lsc2Regs& lsc2Regs = g_recorded[kLsc2].regs.lsc2;
  ASSERT_TRUE(lsc2_sizes_match(lsc2Regs, kWidth, kHeight));
  Lsc2Work work;
  lsc2_build_work(lsc2Regs, work);
  lsc2_kernel(lsc.data(), expected.data(), kWidth, kHeight, 3, 12, work, nullptr);
  EXPECT_EQ(lsc2, expected);
  EXPECT_NE(lsc2, lsc);

  const auto awbg = dump("awbg", ".raw");
  uint16_t awbGains[4];
  // Clears the two lowest bits: 1501 would become 1500. The page's 1500 and 1700 are multiples of
  // 4 and stay as they are.
  for (int c = 0; c < 4; ++c) awbGains[c] = static_cast<uint16_t>(g_recorded[kAwbg].regs.awbg.gain[0][c] & 0xFFFC);
  EXPECT_EQ(awbGains[0], 1500);
  EXPECT_EQ(awbGains[3], 1700);
  awbg_kernel(lsc2.data(), expected.data(), kWidth, kHeight, 3, 12, awbGains);
  EXPECT_EQ(awbg, expected);

  // RGB stages after the demosaic.
  const auto vxdm = dump("vxdm", ".rgb");
  ASSERT_EQ(vxdm.size(), size_t{3 * kPixels}) << output;
  const auto ctk = dump("ctk", ".rgb");
  std::vector<uint16_t> expectedRgb(3 * kPixels);
  // The bit depth is the one recorded at CTK's input, not the 12 used for the Bayer kernels.
  ctk_kernel(vxdm.data(), expectedRgb.data(), kWidth, kHeight, g_recorded[kCtk].bitDepth, g_recorded[kCtk].regs.ctk);
  EXPECT_EQ(ctk, expectedRgb);
  EXPECT_NE(ctk, vxdm) << "the correction changes the picture";

  const auto wdr = dump("wdr", ".rgb");
  WdrTables tables{};
  ASSERT_TRUE(wdr_load_tables((std::string(PIPESIM_WDR_TABLE_DIR) + "/toneCurveLutG1.0.dat").c_str(), (std::string(PIPESIM_WDR_TABLE_DIR) + "/nonlinearLut1.dat").c_str(),
                              &tables));
  std::vector<int32_t> stats(static_cast<size_t>(wdr_blocks(kWidth)) * wdr_blocks(kHeight));
  // Works from the original table files, while the program read the copies made in SetUp.
  wdr_kernel(ctk.data(), expectedRgb.data(), kWidth, kHeight, tables, 0, stats.data(), gains.data(), nullptr);
  EXPECT_EQ(wdr, expectedRgb);
  EXPECT_FALSE(fs::exists(dir.file("run/gainValue.dat"))) << "written from the second frame on";
}

}  // namespace
