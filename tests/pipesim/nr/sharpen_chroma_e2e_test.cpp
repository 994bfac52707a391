// End to end: the shipped pipesim runs a textured RAW through the colour flow,
// then VXCNR, VXUVNR and VXSHARPEN (each version) with their dumps open, on the
// shipped default pages. VXCNR's and VXSHARPEN's dumps equal their cores on the
// registers the same pages give in process; VXUVNR keeps luma and smooths
// chroma. A YUV input without CONV422 makes VXUVNR guide itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "../page_writer.h"
#include "../temp_dir.h"
#include "iq_test_paths.h"
#include "pipesim/isp_regs.h"
#include "pipesim/nr/cnr/cnr.h"
#include "pipesim/nr/sharpen/sharpen.h"
#include "pipesim/params/cnr_params.h"
#include "pipesim/params/param_doc.h"
#include "pipesim/params/sharpen_params.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// A semi-planar 4:2:2 frame holds kN luma samples and then kN interleaved chroma samples. With kN
// = 64 * 54 = 3456 that is 6912 samples, so offset kN is where chroma starts in every dump read
// below.
constexpr int kW = 64, kH = 54, kN = kW * kH;
// The name has to agree with kW, kH, the 12-bit samples of write_raw and the ISO 400 that
// PageRegisters selects. The dump names start with it as well.
const std::string kRaw = "cap_64_54_12_0_400_20_1500_1700.raw";

// Holds the exit status, or -100 when the process did not end normally, and the console text with
// stdout and stderr in one string.
struct Result {
  int exitCode;
  std::string output;
};

// Runs the binary from inside the temporary directory, so the relative input name, the cfg folder
// and the result folder all resolve there.
Result run(const TempDir& dir, const std::string& args) {
  const std::string log = dir.file("console.txt");
  const std::string command =
      "cd '" + dir.path().string() + "' && '" + std::string(PIPESIM_BIN) + "' " + args + " > '" + log + "' 2>&1";
  // std::system returns a wait status, not an exit code, so it is unpacked below. A run ended by a
  // signal gives -100, which no real exit status (0 to 255) can equal.
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -100, text.str()};
}

// A textured 12-bit RAW: a diagonal ramp, a bright square and a fine pattern.
void write_raw(const TempDir& dir) {
  std::vector<uint8_t> bytes;
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      // The sum peaks inside the bright square at no more than 600 + 740 + 645 + 1200 + 400 =
      // 3585, so the clamp to 4095 acts only if these numbers are raised.
      int v = 600 + 20 * r + 15 * c + ((r > 15 && r < 38 && c > 20 && c < 44) ? 1200 : 0) + ((r * 7 + c * 3) % 11) * 40;
      v = std::min(v, 4095);
      // Each sample takes two bytes, low byte first: 600 (0x258) is written as 0x58, 0x02.
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  dir.write_bytes(kRaw, bytes);
}

void copy_default_pages(const TempDir& dir) {
  for (const char* page : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + page, dir.file(std::string("cfg/") + page));
  }
}

// Widens each byte to 16 bits, because the 8-bit dumps store one byte per sample while the cores
// take uint16_t. A missing file gives an empty vector, which the callers' size checks catch.
std::vector<uint16_t> read_dump(const TempDir& dir, const std::string& name) {
  std::ifstream in(dir.file("result/" + name), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return std::vector<uint16_t>(bytes.begin(), bytes.end());
}

// Used in failure messages, where it shows which dumps were written when one is absent or has the
// wrong size.
std::string listing(const TempDir& dir) {
  std::string s;
  for (const auto& entry : fs::directory_iterator(dir.file("result"))) s += entry.path().filename().string() + " ";
  return s;
}

// The registers the run's pages give at ISO 400 and an 8-bit YUV depth.
struct PageRegisters {
  VxcnrRegs cnr{};
  std::unique_ptr<IspRegs> regs = std::make_unique<IspRegs>();
  explicit PageRegisters(const TempDir& dir) {
    *regs = IspRegs{};
    // Holds back what the parameter readers print until the constructor ends.
    ConsoleCapture quiet;
    // Both documents name config_full.html as their second page; the first pairs it with the
    // config.html the test wrote, the other with config_v2.html.
    ParamDoc* main = open_param_doc(new ParamDoc(), dir.file("cfg/config.html").c_str(),
                                    dir.file("cfg/config_full.html").c_str(), 1);
    ParamDoc* second = open_param_doc(new ParamDoc(), dir.file("cfg/config_v2.html").c_str(),
                                      dir.file("cfg/config_full.html").c_str(), 0);
    TableFieldTuning cnrTuning;
    read_cnr_params(main, &cnrTuning);
    // The ISO and depth must match the run, or the in-process cores would get other registers than
    // the binary used.
    set_cnr_regs(&cnr, cnrTuning, 400, 8);
    auto tuning = std::make_unique<SharpenTuning>();
    auto params = std::make_unique<SharpenIsoParams>();
    // Sharpening values come from both documents, so neither may be closed before this call. The
    // tuning is then narrowed to one ISO and written to the registers, in that order.
    read_sharpen_params(main, second, tuning.get());
    select_sharpen_params(*tuning, params.get(), 400);
    set_sharpen_regs(regs.get(), *params);
    close_param_doc(main);
    close_param_doc(second);
    delete main;
    delete second;
  }
};

// Each stage is checked against the dump of the stage before it, not against a recomputed chain,
// so a mismatch points to one stage.
TEST(SharpenChromaEndToEnd, ColourFlowThenCnrUvnrAndEachSharpenVersion) {
  for (const char* version : {"V1", "V2", "V3"}) {
    SCOPED_TRACE(version);
    TempDir dir;
    write_raw(dir);
    // The last column opens a stage's dump. CONV422 has it open too, because its output is the
    // input needed to recompute VXCNR.
    dir.write_text("cfg/config.html", html_page(pipeline_section({{"VXDM", "enable", "V1", "close", "close"},
                                                                  {"VXGAMMA", "enable", "V1", "close", "close"},
                                                                  {"CSM", "enable", "V1", "close", "close"},
                                                                  {"CONV422", "enable", "V1", "close", "open"},
                                                                  {"VXCNR", "enable", "V1", "close", "open"},
                                                                  {"VXUVNR", "enable", "V1", "close", "open"},
                                                                  {"VXSHARPEN", "enable", version, "close", "open"}})));
    copy_default_pages(dir);
    const Result r = run(dir, kRaw + " cfg");
    // A failed ASSERT leaves the whole test, so the remaining versions are not run.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("is not available in this build"), std::string::npos) << r.output;
    // With CONV422 in the flow VXUVNR must not fall back to guiding itself; the test below checks
    // the opposite case.
    EXPECT_EQ(r.output.find("Lack of uvnr_down_pic"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("TR_ERROR"), std::string::npos) << r.output;

    const std::vector<uint16_t> conv = read_dump(dir, kRaw + "_conv422_422SP_8b.yuv");
    const std::vector<uint16_t> cnr = read_dump(dir, kRaw + "_vxcnr_422SP_8b.yuv");
    const std::vector<uint16_t> uvnr = read_dump(dir, kRaw + "_vxuvnr_422SP_8b.yuv");
    const std::vector<uint16_t> sharp = read_dump(dir, kRaw + "_vxsharpen_422SP_8b.yuv");
    // An exact size means one frame per dump, and it keeps the iterator offsets below in range.
    for (const auto* dump : {&conv, &cnr, &uvnr, &sharp}) ASSERT_EQ(dump->size(), size_t{2} * kN) << listing(dir);

    const PageRegisters pages(dir);
    // VXCNR on frame 0: the frame is its own reference.
    CnrFrame frame;
    frame.width = kW, frame.height = kH, frame.formatWord = 0x10010241, frame.yuvBits = 8, frame.frameNumber = 0;
    std::vector<uint16_t> expectedCnr(2 * kN);
    ASSERT_TRUE(cnr_filter_frame(pages.cnr, frame, conv.data(), conv.data(), expectedCnr.data()));
    EXPECT_EQ(cnr, expectedCnr);
    // Without this the equality above would also hold if both sides passed the frame through
    // unchanged.
    EXPECT_FALSE(std::equal(cnr.begin() + kN, cnr.end(), conv.begin() + kN)) << "chroma filtered";

    // VXUVNR: luma through, chroma smoothed.
    EXPECT_TRUE(std::equal(uvnr.begin(), uvnr.begin() + kN, cnr.begin()));
    EXPECT_FALSE(std::equal(uvnr.begin() + kN, uvnr.end(), cnr.begin() + kN)) << "chroma filtered";

    // VXSHARPEN: its core on the luma, chroma through.
    std::vector<uint16_t> expectedLuma(kN);
    // The core reads the luma at the start of the VXUVNR dump and has room for kN output samples
    // only, so chroma is compared separately.
    SharpenFrame f{uvnr.data(), expectedLuma.data(), kW, kH, 8, 8};
    const std::string v = version;
    if (v == "V1") ASSERT_TRUE(sharpen_v1(pages.regs->vxsharpen.v1, f));
    if (v == "V2") ASSERT_TRUE(sharpen_v2(pages.regs->vxsharpen.v2, f));
    if (v == "V3") sharpen_v3(pages.regs->vxsharpen.v3, f);
    EXPECT_EQ(std::vector<uint16_t>(sharp.begin(), sharp.begin() + kN), expectedLuma);
    EXPECT_NE(expectedLuma, std::vector<uint16_t>(uvnr.begin(), uvnr.begin() + kN)) << "the luma is sharpened";
    EXPECT_TRUE(std::equal(sharp.begin() + kN, sharp.end(), uvnr.begin() + kN));
  }
}

TEST(SharpenChromaEndToEnd, YuvInputWithoutConv422GuidesVxuvnrByItself) {
  TempDir dir;
  const std::string yuv = "cap_64_54_8_0_400_20_1500_1700_422sp.yuv";
  std::vector<uint8_t> bytes;
  for (int frame = 0; frame < 3; ++frame) {
    // Luma peaks at 40 + 126 + 2 = 168, so it fits a byte. The frame term makes each frame one
    // level brighter than the one before, which tells them apart.
    for (int i = 0; i < kN; ++i) bytes.push_back(static_cast<uint8_t>(40 + (i % kW) * 2 + frame));
    // Chroma stays within 117 to 139 and jumps between neighbours, giving the filter something to
    // smooth.
    for (int i = 0; i < kN; ++i) bytes.push_back(static_cast<uint8_t>(128 + ((i * 37) % 23) - 11));
  }
  dir.write_bytes(yuv, bytes);
  dir.write_text("cfg/config.html", html_page(pipeline_section({{"VXUVNR", "enable", "V1", "close", "open"},
                                                                {"VXSHARPEN", "enable", "V2", "close", "open"}})));
  copy_default_pages(dir);
  const Result r = run(dir, yuv + " cfg");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  size_t lines = 0;
  // Searching again from at + 1 steps past the match just counted.
  for (size_t at = r.output.find("Lack of uvnr_down_pic, use uvnr input image instead!\n"); at != std::string::npos;
       at = r.output.find("Lack of uvnr_down_pic", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << "once per frame\n" << r.output;
  const std::vector<uint16_t> uvnr = read_dump(dir, yuv + "_vxuvnr_422SP_8b.yuv");
  ASSERT_GE(uvnr.size(), size_t{2} * kN) << listing(dir);
  // The dump's last frame keeps that frame's luma.
  const size_t last = uvnr.size() - 2 * kN;
  // Frame 2 starts after two frames of 2 * kN bytes, at 4 * kN. Luma left over from frame 1 would
  // be one level too low and fail.
  for (int i = 0; i < kN; ++i) ASSERT_EQ(uvnr[last + i], bytes[4 * kN + i]) << i;
}

}  // namespace
