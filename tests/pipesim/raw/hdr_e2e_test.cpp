// End to end with the HDR stages: the shipped pipesim merges a two-exposure
// 64 x 54 RAW (exposures from each frame's prefix) and brings it down with
// HDR_TMO or ADRC, data dumps open. Each dump equals the stage's kernel applied
// to the dump before it, with the register blocks an in-process run of the same
// page records through recorder modules. GIC after the merge refuses the
// merged frame and ends the run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "../page_writer.h"
#include "../temp_dir.h"
#include "../e2e_support.h"
#include "iq_test_paths.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/raw/adrc.h"
#include "pipesim/raw/hdr_merge.h"
#include "pipesim/raw/hdr_tmo.h"
#include "pipesim/run.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// The size must agree with the 64_54 inside kRaw, since the shipped program is given just that
// name and a configuration folder. One exposure is 64 * 54 = 3456 samples, or 6912 bytes in the
// file.
constexpr int kWidth = 64;
constexpr int kHeight = 54;
constexpr int kPixels = kWidth * kHeight;
// GRBG, ISO 100, 10 ms, R and B gains 1500 and 1700; the exposures come from the frames' prefixes.
const std::string kRaw = "hdr_64_54_12_2_100_10_1500_1700.raw";
// SetUp writes these into the head of each exposure, and they come back in the recorded headers
// and console lines. The longer exposure's product, 0.04 * 2 = 0.08, is also an input of the
// tone-mapping kernel.
const float kTimes[2] = {0.01f, 0.04f};
const float kGains[2] = {1.0f, 2.0f};

// What one stage received in the in-process run.
struct Recorded {
  HdrRegs regs{};
  // Copied samples rather than pointers, so they can be read after the simulator that owned the
  // images is gone.
  std::vector<uint16_t> slots[2];
  float expTime[3] = {};
  float expGain[3] = {};
  int32_t bitDepth = 0;
};
// Keyed by module name. An entry appears only when a recorder is called, so its presence proves
// the stage ran; a second call for the same name overwrites the first.
std::map<std::string, Recorded> g_recorded;

struct RecorderObject {
  ImageHeaderCommon hdr;
};

// The processing signature has no room for a name, so each name gets its own instantiation and
// with it its own function pointer. The argument must be an array with static storage, such as
// those below; a string literal can't be a template argument.
template <const char* Name>
int recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<RecorderObject*>(object);
  module_enter(m, in, out);
  Recorded& r = g_recorded[Name];
  r.regs = in->regs->hdr;
  // Both slots are copied for every stage, but the tests read only those of the merge, where they
  // hold the two input exposures.
  for (int s = 0; s < 2; ++s) r.slots[s].assign(in->slotData[s], in->slotData[s] + kPixels);
  std::memcpy(r.expTime, in->common.expTime, sizeof r.expTime);
  std::memcpy(r.expGain, in->common.expGain, sizeof r.expGain);
  r.bitDepth = in->common.bitDepth;
  // Nothing is merged here: exposure 0 is passed on as it is. The in-process run therefore
  // supplies registers and headers, while the pixels for the later stage's check come from the
  // shipped program's merge dump.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * kPixels);
  module_leave(m, out);
  return 0;
}

constexpr char kMerge[] = "HDR_MERGE", kTmo[] = "HDR_TMO", kAdrc[] = "ADRC";

// objectSize has to match the type that recorder casts its object to.
ModuleEntry recorder_entry(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(RecorderObject);
  e.processing = fn;
  return e;
}

// Builds each sample from little-endian bytes, so the result doesn't depend on the host's byte
// order: 0x34, 0x12 becomes 0x1234. The element type must suit the dump, because 6912 bytes are
// 3456 16-bit samples but only 1728 32-bit ones. Bytes left over after the last whole sample are
// dropped.
template <class T>
std::vector<T> read_samples(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  std::vector<T> s(bytes.size() / sizeof(T));
  for (size_t i = 0; i < s.size(); ++i) {
    T v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v = static_cast<T>(v | static_cast<T>(bytes[sizeof(T) * i + b]) << (8 * b));
    s[i] = v;
  }
  return s;
}

// Writes the float's bit pattern low byte first, so 0.01f (0x3C23D70A) is stored as 0A D7 23 3C.
// It overwrites four bytes in place, and the vector must already reach at + 4.
void put_float(std::vector<uint8_t>& bytes, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Gives the 17 points of a rising curve, held at top once reached. With step 64 and top 1023,
// point 15 is 960 and point 16 would be 1024, so it becomes 1023; with step 80 the cap already
// applies from point 13.
PageRow curve_row(int step, int top) {
  PageRow row;
  for (int k = 0; k < 17; ++k) row.push_back(std::to_string(std::min(step * k, top)));
  return row;
}

// The page carries all three sections whichever stage follows the merge; the flow table written by
// run_shipped decides what runs. Mode 1 in the merge section selects two exposures, and
// expect_merge_dump checks that it arrived.
std::string hdr_sections() {
  const std::string merge =
      html_register("sw_hdrmge_mode", "1") + html_register("sw_hdrmge_ms_dif_0p8", "200") +
      html_register("sw_hdrmge_lm_dif_0p9", "230") + html_register("sw_hdrmge_ms_dif_0p15", "40") +
      html_register("sw_hdrmge_lm_dif_0p15", "40") + html_table("sw_hdrmge_l0_y", {curve_row(64, 1023)}) +
      html_table("sw_hdrmge_l1_y", {curve_row(80, 1023)}) + html_table("sw_hdrmge_e_y", {curve_row(60, 1023)});
  const std::string tmo =
      html_register("sw_hdrtmo_clipratio0", "64") + html_register("sw_hdrtmo_clipratio1", "166") +
      html_register("sw_hdrtmo_clipgap0", "12") + html_register("sw_hdrtmo_clipgap1", "12") +
      html_register("sw_hdrtmo_ratiol", "32") + html_register("sw_hdrtmo_hist_min", "0") +
      html_register("sw_hdrtmo_hist_low", "8") + html_register("sw_hdrtmo_hist_high", "192") +
      html_register("sw_hdrtmo_hist_0p3", "77") + html_register("sw_hdrtmo_hist_shift", "3") +
      html_register("sw_hdrtmo_palpha_0p18", "46") + html_register("sw_hdrtmo_palpha_lw0p5", "46") +
      html_register("sw_hdrtmo_palpha_lwscl", "16") + html_register("sw_hdrtmo_maxpalpha", "60") +
      html_register("sw_hdrtmo_maxgain", "4096") + html_register("sw_hdrtmo_gain_ld_off1", "10") +
      html_register("sw_hdrtmo_gain_ld_off2", "5") + html_register("sw_hdrtmo_cfg_alpha", "128");
  const std::string adrc =
      html_register("sw_adrc_position", "8") + html_register("sw_adrc_offset_pow2", "4") +
      html_register("sw_adrc_lpdetail_ratio", "0") + html_register("sw_adrc_hpdetail_ratio", "0") +
      html_register("sw_adrc_weipre_frame", "64") + html_register("sw_adrc_weicur_pix", "96") +
      html_register("sw_adrc_edge_scl", "16") + html_register("sw_adrc_motion_scl", "0") +
      html_register("sw_adrc_force_sgm_inv0", "0") + html_register("sw_adrc_space_sgm_inv0", "4068") +
      html_register("sw_adrc_space_sgm_inv1", "4068") + html_register("sw_adrc_range_sgm_inv0", "1024") +
      html_register("sw_adrc_range_sgm_inv1", "1024") + html_register("sw_adrc_weig_bilat", "16") +
      html_register("sw_adrc_weig_maxl", "0") + html_register("sw_adrc_min_ogain", "256") +
      html_register("sw_adrc_big_en", "0") + html_register("iir_frame", "2") +
      html_table("sw_adrc_scale_y0", {curve_row(128, 2048)});
  return html_section("MERGE", merge) + html_section("HDRTMO", tmo) + html_section("ADRC", adrc);
}

// Holds one temporary folder per test and the steps that work on it. SetUp writes the RAW,
// run_shipped writes the page and runs the program, record_blocks runs that same page again
// in-process, and expect_merge_dump needs the results of both. That order matters: the recorders
// read the page run_shipped left, and the comparison reads the dumps.
class HdrEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exposure 1 is exposure 0 at twice the time and gain: four times the level, clipped.
    const std::vector<uint16_t> base = seeded_frame(kWidth, kHeight, 12, 3131);
    std::vector<uint8_t> bytes;
    for (int e = 0; e < 2; ++e) {
      for (uint16_t v : base) {
        // Dividing first makes the second exposure an exact multiple of the first: v = 4001 gives
        // 1000 and 4000.
        const int s = std::min(4095, (v / 4) * (e == 0 ? 1 : 4));
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(s >> 8));
      }
      // The time goes into bytes 0 to 3 and the gain into bytes 4 to 7 of each exposure, the
      // second of which starts at byte 6912. They replace its first four samples, so this has to
      // follow the loop that appends them.
      put_float(bytes, size_t{2} * kPixels * e, kTimes[e]);
      put_float(bytes, size_t{2} * kPixels * e + 4, kGains[e]);
    }
    dir.write_bytes("run/" + kRaw, bytes);
  }

  // Runs the shipped program on a page whose flow is HDR_MERGE then `second`.
  std::string run_shipped(const char* second) {
    dir.write_text("run/cfg/config.html",
                   html_page(pipeline_section({{"HDR_MERGE", "enable", "V1", "close", "open"},
                                               {second, "enable", "V1", "close", "open"}}) +
                             hdr_sections()));
    // The log path must be absolute, because the shell opens it after changing into the run
    // folder. Error output joins the same file, so a test sees both streams in one text.
    const std::string log = dir.file("console.txt");
    const std::string command =
        "cd '" + dir.file("run") + "' && '" + PIPESIM_BIN + "' " + kRaw + " cfg > '" + log + "' 2>&1";
    // This is the raw wait status, not the exit code; the tests take it apart with WIFEXITED and
    // WEXITSTATUS.
    status = std::system(command.c_str());
    const std::vector<uint8_t> console = read_bytes(log);
    return std::string(console.begin(), console.end());
  }

  // The blocks of the same page, from an in-process run with recorders.
  void record_blocks(const char* second) {
    pipesim_test::LoaderSimulator sim;
    // The registrations are declared after sim and so end before it is destroyed. All three names
    // are covered, though a flow uses just two of them.
    ScopedModuleRegistration r1(sim.modules(), recorder_entry(kMerge, recorder<kMerge>)), r2(sim.modules(), recorder_entry(kTmo, recorder<kTmo>)),
        r3(sim.modules(), recorder_entry(kAdrc, recorder<kAdrc>));
    // The map outlives a test, and an entry from an earlier one would let the counts below pass
    // without a run.
    g_recorded.clear();
    pipesim_test::run_in_process(sim, dir, kRaw);
    ASSERT_EQ(g_recorded.count(kMerge), 1u);
    ASSERT_EQ(g_recorded.count(second), 1u);
  }

  // The merged frame from the recorded exposures, checked against its dump.
  std::vector<uint32_t> expect_merge_dump(const std::string& output) {
    const Recorded& m = g_recorded[kMerge];
    EXPECT_EQ(m.regs.sw_hdrmge_mode, 1);
    for (int e = 0; e < 2; ++e) {
      EXPECT_FLOAT_EQ(m.expTime[e], kTimes[e]);
      EXPECT_FLOAT_EQ(m.expGain[e], kGains[e]);
    }
    // The kernel takes three slot pointers even in two-exposure mode. The third has weight 0
    // there, so a plane of zeros serves.
    const std::vector<uint16_t> zero(kPixels, 0);
    const uint16_t* slots[3] = {m.slots[0].data(), m.slots[1].data(), zero.data()};
    std::vector<uint32_t> expected(kPixels);
    std::vector<uint16_t> weights(3 * kPixels);
    const int mean = hdr_merge_kernel(m.regs, slots, expected.data(), kWidth, kHeight, m.bitDepth, weights.data());
    // The match stops after the second value, so the third number on the line is left unchecked.
    EXPECT_NE(output.find("|||||||||||||| Exposure Time: 0.010000 0.040000"), std::string::npos) << output;
    EXPECT_NE(output.find("|||||||||||||| Exposure Gain: 1.000000 2.000000"), std::string::npos) << output;
    // The newline ends the number, so an expected 12 can't match a printed 123.
    EXPECT_NE(output.find("The mean value of merge result is : " + std::to_string(mean) + "\n"), std::string::npos)
        << output;
    const auto merged = read_samples<uint32_t>(dump("hdr_merge"));
    EXPECT_EQ(merged, expected);
    // Returns what the shipped program wrote, so the next stage is judged on its real input.
    return merged;
  }

  std::string dump(const std::string& module) { return dir.file("run/result/" + kRaw + "_" + module + ".raw"); }

  TempDir dir;
  int status = 0;
};

TEST_F(HdrEndToEnd, MergeThenToneMappingDumpsEqualTheKernels) {
  const std::string output = run_shipped(kTmo);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(output.find("frames pass through it unchanged"), std::string::npos) << output;
  record_blocks(kTmo);
  const std::vector<uint32_t> merged = expect_merge_dump(output);
  // The kernel reads kPixels words through a bare pointer, so a short dump has to stop the test
  // here.
  ASSERT_EQ(merged.size(), size_t{kPixels}) << output;

  const Recorded& t = g_recorded[kTmo];
  // A zeroed record together with frame count 0 reproduces the first frame of a run.
  std::vector<uint32_t> state(1 << 20, 0);
  std::vector<uint16_t> expected(kPixels), gains(kPixels);
  const float product = kTimes[1] * kGains[1];
  const int mean = hdr_tmo_kernel_wide(t.regs, merged.data(), expected.data(), kWidth, kHeight, 20, 0, state.data(),
                                       product, gains.data());
  EXPECT_NE(output.find("The mean value of tmo result is : " + std::to_string(mean) + "\n"), std::string::npos)
      << output;
  const auto tmo = read_samples<uint16_t>(dump("hdr_tmo"));
  EXPECT_EQ(tmo, expected);
  // The stage brings the 20-bit merge result down to 12 bits, whose largest value is 4095.
  for (uint16_t v : tmo) ASSERT_LE(v, 4095);
}

TEST_F(HdrEndToEnd, MergeThenAdrcDumpsEqualTheKernels) {
  const std::string output = run_shipped(kAdrc);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(output.find("frames pass through it unchanged"), std::string::npos) << output;
  record_blocks(kAdrc);
  std::vector<uint32_t> merged = expect_merge_dump(output);
  ASSERT_EQ(merged.size(), size_t{kPixels}) << output;

  const Recorded& a = g_recorded[kAdrc];
  std::vector<uint32_t> state(1 << 20, 0);
  std::vector<uint16_t> expected(kPixels), gains(kPixels);
  // ADRC reads the merged frame directly, as no tone mapping precedes it in this flow; hence the
  // wide kernel.
  adrc_kernel_wide(a.regs, merged.data(), expected.data(), kWidth, kHeight, 0, state.data(), gains.data());
  const auto adrc = read_samples<uint16_t>(dump("adrc"));
  EXPECT_EQ(adrc, expected);
  for (uint16_t v : adrc) ASSERT_LE(v, 4095);
}

TEST_F(HdrEndToEnd, GicRefusesTheMergedFrame) {
  const std::string output = run_shipped("GIC");
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  const std::string message = "hdrraw fmt is not enable now\n";
  // The size is checked first because the unsigned subtraction below would wrap on shorter output.
  ASSERT_GE(output.size(), message.size()) << output;
  EXPECT_EQ(output.substr(output.size() - message.size()), message) << "nothing after the message";
  // The mean line and the merge dump show that the merge finished before the refusal; neither a
  // GIC dump nor case.txt may follow it.
  EXPECT_NE(output.find("The mean value of merge result is : "), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(dump("hdr_merge")));
  EXPECT_FALSE(fs::exists(dump("gic")));
  EXPECT_FALSE(fs::exists(dir.file("run/case.txt")));
}

}  // namespace
