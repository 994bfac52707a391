// End to end with Y_NR: the shipped pipesim runs each version on three frames
// of an 8-bit 4:2:2 YUV input with the Y_NR dump open. The dump equals the
// version's core run on the register blocks and headers that an in-process run
// of the same page hands to a recorder; the version line comes once a frame
// and the chroma passes through.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
#include "pipesim/run.h"
#include "ynr_test_support.h"

using namespace pipesim;
using namespace pipesim_test;
using namespace ynr_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 54;
// 64 * 54 = 3456. A 4:2:2 frame holds twice this many samples, luma first, and the dump offsets
// below count in these units.
constexpr int kPixels = kWidth * kHeight;
constexpr int kFrames = 3;
// The 64 and 54 repeat kWidth and kHeight; change them together.
const std::string kYuv = "ynr_64_54_8_0_400_10_1500_1700_422sp.yuv";

// What the core gives on each frame that Y_NR received in the in-process run.
std::vector<std::vector<uint16_t>> g_expected;
// The recorder is a plain function pointer and has no place for its results, so it leaves them in
// globals. They are shared by the three parameter runs and must be reset before each.
std::vector<int32_t> g_counters;
// Must be sized before the run, since the recorder hands out its address. It lives across the
// frames, so anything a core writes there is still present at the next one.
std::vector<uint16_t> g_guide;
bool g_v3Filled = false;  // the loader wrote a V3 section

// Takes the place of Y_NR in the in-process run. It computes the expected output on a separate
// object and hands the next module the unfiltered input, so the pipeline still gets a complete
// frame.
int recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_ynr*>(object);
  module_enter(m, in, out);
  // A module object of our own: the header and block as handed over, the
  // guide in a buffer of the test's.
  ModulePtr core(static_cast<vxisp_ynr*>(std::calloc(1, sizeof(vxisp_ynr))));
  core->hdr = m->hdr;
  core->regs = m->regs;
  // The core object is new and zeroed for each frame. The frame count therefore has to be carried
  // over by hand, or each frame would look like the first.
  core->handover.counter = m->handover.counter;
  core->handover.buffers[0] = g_guide.data();
  core->handover.bytes[0] = g_guide.size() * sizeof(g_guide[0]);
  g_counters.push_back(m->handover.counter);
  // One register serves as the sign that a V3 section was loaded; the test below uses it to decide
  // whether V3 must change the luma.
  g_v3Filled = m->regs.ynr3_low_filt1[2] != 0;
  std::vector<uint16_t> y(kPixels);
  const char* v = m->hdr.ynrVersion;
  const int bits = static_cast<int16_t>(m->hdr.bitDepth);
  // The version string picks one core. With another string y would stay zero and the comparison
  // with the dump would fail.
  if (std::strcmp(v, "V1") == 0) ynr_v1_process(core.get(), in->slotData[0], kWidth, kHeight, bits, y.data());
  if (std::strcmp(v, "V2") == 0) ynr_v2_process(core.get(), in->slotData[0], kWidth, kHeight, bits, y.data());
  if (std::strcmp(v, "V3") == 0) ynr_v3_process(core.get(), in->slotData[0], kWidth, kHeight, bits, y.data());
  // The expected frame is filtered luma followed by the input's chroma, 2 * kPixels samples in the
  // order of the dump.
  y.insert(y.end(), in->slotData[0] + kPixels, in->slotData[0] + 2 * kPixels);
  g_expected.push_back(y);
  // Four bytes per pixel: two 16-bit samples, one luma and one chroma.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{4} * kPixels);
  module_leave(m, out);
  return 0;
}

// The offsets tell the dispatcher where in vxisp_ynr to find the registers, the enable field and
// the handover. They come from offsetof, so they follow the struct when it changes.
ModuleEntry recorder_entry() {
  ModuleEntry e;
  e.name = "Y_NR";
  e.objectSize = sizeof(vxisp_ynr);
  e.processing = recorder;
  e.regsOffset = offsetof(vxisp_ynr, regs);
  e.enable = {offsetof(vxisp_ynr, enable), 4};
  e.handoverOffset = offsetof(vxisp_ynr, handover);
  return e;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nine ISO columns (ISO 50 .. 12800) after the title; every column `value`.
std::string nine(const std::string& name, int rows, const std::string& value) {
  // The first row is the header. Each later row gets a label and nine cells, to match its ten
  // columns.
  std::vector<PageRow> out = {{"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}};
  for (int r = 0; r < rows; ++r) {
    PageRow row = {"r"};
    for (int c = 0; c < 9; ++c) row.push_back(value);
    out.push_back(row);
  }
  return html_table(name, out, "float");
}

// The YNR section: noise scales of 4, a sigma curve of 12 codes, moderate
// strengths, for V1 and V2 and for V3.
std::string ynr_section() {
  std::string s;
  PageRow curveHeader, curveRows[6];
  for (int i = 0; i < 9; ++i) {
    // Doubles from 50 to 50 << 8 = 12800, the same nine ISO values that nine() writes.
    const int iso = 50 << i;
    const std::string ci = "4.0";
    s += html_table("sw_ynr_ci_iso" + std::to_string(iso),
                    {{"level", "sw_ynr_lci", "sw_ynr_lhci", "sw_ynr_hlci", "sw_ynr_hhci"}, {"level1", ci, ci, ci, ci},
                     {"level2", ci, ci, ci, ci}, {"level3", ci, ci, ci, ci}, {"level4", ci, ci, ci, ci}},
                    "float");
    s += html_table("ynr_sigma_curve_iso" + std::to_string(iso), {{"0", "0", "0", "0", "12.0"}}, "float");
    s += html_table("sw_ynr_hgrad_y_iso" + std::to_string(iso),
                    {{"luma_point", "16", "32", "64", "128", "192", "255"},
                     {"level1", "1", "1.5", "2", "2.5", "3", "3.5"},
                     {"level2", "1", "1.5", "2", "2.5", "3", "3.5"},
                     {"level3", "1", "1.5", "2", "2.5", "3", "3.5"},
                     {"level4", "0.5", "1", "1.5", "2", "2.5", "3"}},
                    "float");
    // The luma curve is one wide table with two columns per ISO. The loop collects header and rows
    // side by side, and they are joined only once the nine pairs are complete.
    curveHeader.push_back("iso" + std::to_string(iso) + "_lumaPoint");
    curveHeader.push_back("iso" + std::to_string(iso) + "_ratio");
    for (int k = 0; k < 6; ++k) {
      // Six points from 32 to 192 with ratios from 1.0 to 1.5.
      curveRows[k].push_back(std::to_string(32 + 32 * k));
      curveRows[k].push_back(std::to_string(1.0 + 0.1 * k));
    }
  }
  std::vector<PageRow> curve = {curveHeader};
  for (const PageRow& r : curveRows) curve.push_back(r);
  s += html_table("loFreqLumaNrCurve", curve, "float") + html_table("hiFreqLumaNrCurve", curve, "float");
  s += nine("sw_ynr_lgain_dire_max", 1, "2") + nine("sw_ynr_lgain_dire_min", 4, "1") +
       nine("sw_ynr_lmerge", 2, "0.5") + nine("sw_ynr_lweit_flt", 4, "0.75") + nine("sw_ynr_hgain_sgm", 4, "1") +
       nine("sw_ynr_hwith_d", 4, "1.0") + nine("sw_ynr_hstrength", 1, "1.5") + nine("sw_ynr_hmax_adjust", 1, "0.25") +
       nine("sw_ynr_hweit", 4, "1") + nine("sw_ynr_hst_scale", 4, "0.25");
  // V3.
  s += nine("sw_ynr_rnr_strength", 17, "1.0") + nine("sw_ynr_module_bypass", 5, "0") + nine("sw_ynr_low_bf", 2, "1.0") +
       nine("sw_ynr_low_thred_adj", 1, "1.0") + nine("sw_ynr_low_peak_supress", 1, "0.5") +
       nine("sw_ynr_low_edge_adj_thresh", 1, "1023") + nine("sw_ynr_low_center_weight", 1, "0.5") +
       nine("sw_ynr_low_dist_adj", 1, "1.0") + nine("sw_ynr_low_weight", 1, "0.5") +
       nine("sw_ynr_low_filt_strength", 2, "1.0") + nine("sw_ynr_low_bi_weight", 1, "0.5") +
       nine("sw_ynr_base_filter_weight", 3, "0.25") + nine("sw_ynr_high_thred_adj", 1, "1.0") +
       nine("sw_ynr_high_weight", 1, "0.5") + nine("sw_ynr_high_direction_weight", 8, "1.0") +
       nine("sw_ynr_hi_min_adj", 1, "0.5") + nine("sw_ynr_hi_edge_thed", 1, "100");
  return html_section("YNR", s);
}

class YnrEndToEnd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes;
    // Each frame has its own noise seed, so a result from the wrong frame cannot pass for the
    // right one.
    for (int f = 0; f < kFrames; ++f) {
      const std::vector<uint16_t> y = luma(Pattern::Noise, kWidth, kHeight, 8, 60 + f);
      for (int i = 0; i < kPixels; ++i) {
        // A bright square over the noise, moving by two a frame.
        const int r = i / kWidth, c = i % kWidth;
        // The square is 14 x 14 at level 220. It starts at column 10 in frame 0 and at column 14
        // in frame 2.
        bytes.push_back(r >= 20 && r < 34 && c >= 10 + 2 * f && c < 24 + 2 * f ? 220 : static_cast<uint8_t>(y[i]));
      }
      for (int i = 0; i < kPixels; ++i) bytes.push_back(static_cast<uint8_t>(90 + (i * 7 + f) % 60));
    }
    // Kept so that the test can compare the dump's chroma and luma with what went in.
    input = bytes;
    dir.write_bytes("run/" + kYuv, bytes);
    dir.write_text("run/cfg/config.html",
                   html_page(pipeline_section({{"Y_NR", "enable", GetParam(), "close", "open"}}) + ynr_section()));
  }

  // Runs inside the run directory because the input name and the cfg directory are given relative
  // to it. Both output streams go to one log, which is returned; the raw wait status stays in the
  // fixture for WIFEXITED.
  std::string run_shipped() {
    const std::string log = dir.file("console.txt");
    const std::string command =
        "cd '" + dir.file("run") + "' && '" + PIPESIM_BIN + "' " + kYuv + " cfg > '" + log + "' 2>&1";
    status = std::system(command.c_str());
    const std::vector<uint8_t> console = read_bytes(log);
    return std::string(console.begin(), console.end());
  }

  void run_in_process() {
    pipesim_test::LoaderSimulator sim;
    // Declared after the simulator, so it is destroyed first, while the module table it refers to
    // still exists.
    ScopedModuleRegistration r(sim.modules(), recorder_entry());
    g_expected.clear();
    g_counters.clear();
    g_guide.assign(1 << 16, 0);
    // The qualified name is needed: inside the class the bare one finds this member.
    pipesim_test::run_in_process(sim, dir, kYuv);
  }

  TempDir dir;
  std::vector<uint8_t> input;
  int status = 0;
};

TEST_P(YnrEndToEnd, DumpEqualsTheCoreOnTheLoadersBlock) {
  const std::string version = GetParam();
  const std::string output = run_shipped();
  ASSERT_TRUE(WIFEXITED(status)) << output;
  // The first count wants the version's own line three times. The second counts the line for any
  // version, so a second version running as well would show.
  EXPECT_EQ(count(output, "Run YNR " + version + "!\n"), size_t{kFrames}) << output;
  EXPECT_EQ(count(output, "Run YNR"), size_t{kFrames}) << output;
  // This is the text the undefined behaviour sanitizer puts in its reports, so a build with it on
  // fails here.
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

  run_in_process();
  ASSERT_EQ(g_expected.size(), size_t{kFrames});
  // The handover counter starts at 0 and rises by one a frame.
  EXPECT_EQ(g_counters, (std::vector<int32_t>{0, 1, 2}));

  const std::vector<uint8_t> dump = read_bytes(dir.file("run/result/" + kYuv + "_y_nr_422SP_8b.yuv"));
  // One byte per sample: 3 * 2 * 3456 = 20736 bytes. The size is asserted first because the loop
  // below indexes the dump by frame.
  ASSERT_EQ(dump.size(), size_t{kFrames} * 2 * kPixels) << output;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    const uint8_t* frame = dump.data() + size_t{2} * kPixels * f;
    const std::vector<uint16_t>& expected = g_expected[f];
    // The expected samples are 16 bits wide and are not narrowed, so a core result above 255 would
    // fail and not wrap into a match.
    for (int i = 0; i < 2 * kPixels; ++i) ASSERT_EQ(frame[i], expected[i]) << "sample " << i;
    // Chroma untouched; the luma denoised.
    EXPECT_TRUE(std::equal(frame + kPixels, frame + 2 * kPixels, input.begin() + 2 * kPixels * f + kPixels));
    // (A V3 block left empty by its loader filters nothing.)
    if (version != "V3" || g_v3Filled) EXPECT_FALSE(std::equal(frame, frame + kPixels, input.begin() + 2 * kPixels * f));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, YnrEndToEnd, ::testing::Values("V1", "V2", "V3"));

}  // namespace
