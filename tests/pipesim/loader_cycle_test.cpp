// Parameter loading through the whole run: the real loaders in run_simulation,
// recorder modules that keep the register blocks they receive, the page values
// read once per input, and the closed AWB loop's two light choices.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/params/basic_setters.h"
#include "pipesim/params/ccm.h"
#include "pipesim/params/dm_gamma.h"
#include "pipesim/params/gain_setup.h"
#include "pipesim/params/param_doc.h"
#include "pipesim/params/param_values.h"
#include "pipesim/params/stat3a_awb.h"
#include "pipesim/pipeline.h"
#include "pipesim/run.h"
#include "temp_dir.h"
#include "e2e_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// What one module saw in one frame flow.
struct Seen {
  std::string module;
  // Copied by value, so later frames cannot change it. Pointer members inside still refer to
  // memory held elsewhere, which is why the first LSC values are copied out into lscPlane0 and
  // lscMap0 while the module runs.
  IspRegs regs;
  std::string vxdmVersion;
  int32_t inputKind;
  uint32_t outFormatWord;
  int32_t winX0;
  uint32_t ratioGain2;
  // -1 stands for a null plane pointer, here and in lscMap0.
  int32_t lscPlane0;
  int32_t lscMap0;
  // Page lookups counted up to this call, or -1 when no recorder is set.
  int64_t lookups;
};
// Grows by one entry per recorder call, in running order and across runs, until a test or SetUp
// clears it.
std::vector<Seen> g_seen;
// Null except while a test measures lookups. It must be reset before the local recorder it points
// to goes out of scope.
PageLookupRecorder* g_recorder = nullptr;
// The gains awb_probe reports. They equal the 1500 and 1700 in the raw file's name, so the nearest
// light is the same whether the gains come from the name or from the AWB loop.
float g_awbResult[4] = {1500, 1024, 1024, 1700};

// The processing functions receive a void* and cast it back to this type, so entry() must give
// sizeof(Obj) as the object size.
struct Obj {
  ImageHeaderCommon hdr;
  char name[16];
};

// A processing function is a plain function pointer with no room for a name, so the name is a
// template argument and each module gets its own instance. The snapshot is taken after
// module_enter, and the first plane, two bytes per pixel, is passed on unchanged so that the next
// module has pixels to read. in->regs must not be null.
template <const char* Name>
int recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Obj*>(object);
  module_enter(m, in, out);
  Seen s{};
  s.module = Name;
  s.regs = *in->regs;
  s.vxdmVersion = in->common.vxdmVersion;
  s.inputKind = in->common.inputKind;
  s.outFormatWord = in->common.outFormatWord;
  s.winX0 = in->common.gain.win_x[0];
  s.ratioGain2 = in->common.gain.hdr_ratio_gain[2];
  s.lscPlane0 = in->regs->lsc.gainPlanes ? in->regs->lsc.gainPlanes[0] : -1;
  s.lscMap0 = in->regs->lsc.pixelGainPlane ? in->regs->lsc.pixelGainPlane[0] : -1;
  s.lookups = g_recorder ? g_recorder->lookups : -1;
  g_seen.push_back(s);
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * in->common.width * in->common.height);
  module_leave(m, out);
  return 0;
}

// Reports the fixed gains of g_awbResult instead of measuring. It writes them and a damping of 0
// into its own header between module_enter and module_leave, so each pass of the loop gets the
// same answer.
int awb_probe(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Obj*>(object);
  module_enter(m, in, out);
  std::memcpy(m->hdr.awbGains, g_awbResult, sizeof g_awbResult);
  m->hdr.awbDamp = 0.0f;
  module_leave(m, out);
  return 0;
}

// Arrays with static storage, because a string literal cannot be a template argument for recorder.
constexpr char kBlc[] = "BLC", kDpc[] = "DPC", kAwbg[] = "AWBG", kVxdm[] = "VXDM", kCtk[] = "CTK",
               kGamma[] = "VXGAMMA", kCgc[] = "CGC", kLsc[] = "LSC", kLsc2[] = "LSC2", kGic[] = "GIC";

ModuleEntry entry(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(Obj);
  e.processing = fn;
  return e;
}

// The working folder for the scope, the earlier one afterwards.
class InFolder {
 public:
  explicit InFolder(const TempDir& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 144 lines, a 12 x 12 grid, with one value everywhere, so interpolating between grid points gives
// that value at each pixel.
std::string flat_lsc_table(int v) {
  std::string s;
  for (int k = 0; k < 144; ++k) s += std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n";
  return s;
}

// Each kind has 289 = 17 x 17 samples counting up from base, so a value tells both table and
// position: 588 is sample 288 of the table with base 300. The section sizes lead to the gradients
// expected in EveryModuleGetsItsBlock: 32768 / 120 gives 273, and 32768 / 8 = 4096 is held to
// 4095.
std::string lsc2_table(int base, int percentage) {
  std::string s = "LSC_SECT_SIZE_X = [8 8 8 8 8 8 8 8]\nLSC_SECT_SIZE_Y = [120 120 120 120 120 120 120 120]\n"
                  "LSC_Compensation_Percentage = " + std::to_string(percentage) + "\n";
  for (const char* kind : {"red", "greenAtRedLine", "greenAtBlueLine", "blue"}) {
    s += std::string("LSC_SAMPLES_") + kind + " = [\n";
    for (int k = 0; k < 289; ++k) s += std::to_string(base + k) + (k == 288 ? "];\n" : ", ");
  }
  return s;
}

class LoaderCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    // LSC: light 3 has the frame's gains (1500 and 1700 in 8.8: 375 and 425).
    std::string list;
    for (int i = 0; i < 7; ++i) {
      // Light 3 has the frame's own ratios, 1500 / 1024 = 375 / 256 and 1700 / 1024 = 425 / 256.
      // The others start at 4.0, so light 3 is nearest by a wide margin.
      const double r = i == 3 ? 375.0 / 256 : 4.0 + i, b = i == 3 ? 425.0 / 256 : 4.0;
      // The path in the list is lsc, a backslash, then t0.txt and so on, not a tab. The loader has
      // to accept the backslash as a folder separator to find the files written on the next line.
      list += "L" + std::to_string(i) + " " + std::to_string(r) + " " + std::to_string(b) + " lsc\\t" +
              std::to_string(i) + ".txt\n";
      dir.write_text("cfg/lsc/t" + std::to_string(i) + ".txt", flat_lsc_table(i == 3 ? 1324 : 1024));
    }
    dir.write_text("cfg/lsc_list.txt", list);
    // LSC2: light 0 far away, light 1 at the frame's ratios (1500 / 1024 and 1700 / 1024).
    dir.write_text("cfg/lsc2.txt", "//light_num 2\n//rgain-bgain\n5 5\n1.46484375 1.66015625\n//lightname-path\n"
                                   "F_100 f0.txt\nF_70 f1.txt\nN_100 n0.txt\nN_70 n1.txt\n");
    // Bases 100 to 400 tell the four tables apart by their first value; the last two belong to
    // light 1.
    dir.write_text("cfg/f0.txt", lsc2_table(100, 100));
    dir.write_text("cfg/f1.txt", lsc2_table(200, 70));
    dir.write_text("cfg/n0.txt", lsc2_table(300, 100));
    dir.write_text("cfg/n1.txt", lsc2_table(400, 70));
    // The shipped default pages stand behind the test's page.
    for (const char* shipped : {"config_full.html", "config_v2.html"}) {
      std::filesystem::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("cfg/") + shipped));
    }
  }

  // CCM: light 0 at the frame's gains, light 1 far; each matrix's first value tells it apart.
  static std::string ccm(bool nearFirst) {
    // 1500 is the frame's first gain and 3000 is far from it. The other gains are the same for
    // both lights, so this value alone decides, and swapping the two moves the choice from light 0
    // to light 1 without touching the matrices.
    const std::string near = "1500", far = "3000";
    std::vector<PageRow> coeff = {{"name"}};
    for (int m = 0; m < 4; ++m) {
      // Names run A_100, A_70, B_100, B_70, two per light, and their values start at 1000, 2000,
      // 3000 and 4000. A register of 3000 therefore means light 1 at saturation 100.
      PageRow row = {std::string(m / 2 ? "B_" : "A_") + (m % 2 ? "70" : "100")};
      for (int v = 0; v < 12; ++v) row.push_back(std::to_string(1000 * (m + 1) + v));
      coeff.push_back(row);
    }
    return html_section("CCM", html_table("LIGHT_NUM", {{"2"}}) +
                                   html_table("awb_parameter", {{"l0", nearFirst ? near : far, "1024", "1024", "1700"},
                                                                {"l1", nearFirst ? far : near, "1024", "1024", "1700"}}) +
                                   html_table("regCoeff", coeff));
  }

  // Writes the configuration page over the one an earlier call left, so it must come before the
  // run that should see it. flow gives the pipeline rows. awb is appended as ready HTML, which
  // lets tests add other sections too, such as GIC and SHARP.
  void page(const std::vector<PageRow>& flow, const std::string& awb, bool ccmNearFirst = true) {
    PageRow isos = {"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"};
    PageRow values = {"value", "10", "20", "30", "40", "50", "60", "70", "80", "90"};
    PageRow gx, gy;
    for (int i = 0; i < 45; ++i) {
      gx.push_back(std::to_string(i));
      gy.push_back(std::to_string(64 * i));
    }
    dir.write_text(
        "cfg/config.html",
        html_page(pipeline_section(flow) +
                  html_section("BLC", html_table("black_level", {{"r", "64"}, {"gr", "65"}, {"gb", "66"}, {"b", "65535"}})) +
                  html_section("DPCC", html_table("sw_dpcc_mode", {isos, {"mode", "1", "1", "1", "3", "1", "1", "1", "1", "1"}})) +
                  html_section("CGC", html_register("cgc_ratio_en", "0")) +
                  html_section("VXDM", html_table("sw_debayer_sharp_strength", {isos, values}) +
                                           html_register("sw_debayer_cnr_strength", "4")) +
                  html_section("VXGAMMA", html_table("gamma_table", {gx, gy})) + ccm(ccmNearFirst) +
                  html_section("LSC", html_table("LSC_param_path", {{"path", "lsc_list.txt"}}) +
                                          html_table("LSC2_param_path", {{"path", "lsc2.txt"}})) +
                  html_section("GAIN", html_table("gain_ds_win", {{"x", "y"}, {"16", "4"}})) + awb));
  }

  // The frame ISO is the name's exposure gain x 50 field.
  RunContext context(int frames, int iso = 400) {
    // The run's settings come from this name: size 64 x 54, the ISO and the gains 1500 and 1700.
    // Each ISO gives a raw file of its own.
    const std::string name = "cyc_64_54_12_0_" + std::to_string(iso) + "_10_1500_1700.raw";
    std::vector<uint8_t> bytes(static_cast<size_t>(64 * 54 * 2 * frames), 0x10);
    dir.write_bytes(name, bytes);
    RunContext c{};
    std::snprintf(c.configFolder, sizeof c.configFolder, "%s", dir.file("cfg").c_str());
    std::snprintf(c.inputPath, sizeof c.inputPath, "%s", dir.file(name).c_str());
    std::snprintf(c.fileName, sizeof c.fileName, "%s", name.c_str());
    std::snprintf(c.outputFolder, sizeof c.outputFolder, "%s", dir.file("out").c_str());
    std::snprintf(c.expInfoPath, sizeof c.expInfoPath, "%s", dir.file("none.txt").c_str());
    // -1 leaves the end open: a three-frame file runs all three frames.
    c.frameEnd = -1;
    ConsoleCapture quiet;
    parse_raw_file_name(name.c_str(), c);
    return c;
  }

  // Searches from the end, so it returns the module's latest record. The reference points into
  // g_seen and is valid until the next push or clear; copy what must outlive another run. A module
  // that never ran gives a test failure and an empty record instead of a crash.
  const Seen& last(const std::string& module) {
    for (auto it = g_seen.rbegin(); it != g_seen.rend(); ++it) {
      if (it->module == module) return *it;
    }
    static Seen none{};
    ADD_FAILURE() << module << " never ran";
    return none;
  }

  TempDir dir;
  LoaderSimulator sim;
};

// Each row is the module, its switch and its version, then two more cells. Tests insert GIC at
// position 2, between DPC and LSC.
const std::vector<PageRow> kFlow = {
    {"BLC", "enable", "V1", "close", "close"},  {"DPC", "enable", "V1", "close", "close"},
    {"LSC", "enable", "V1", "close", "close"},  {"LSC2", "enable", "V1", "close", "close"},
    {"AWBG", "enable", "V1", "close", "close"}, {"VXDM", "enable", "V2", "close", "close"},
    {"CTK", "enable", "V1", "close", "close"},  {"VXGAMMA", "enable", "V1", "close", "close"},
    {"CGC", "enable", "V1", "close", "close"},
};

// A macro because it uses the fixture's sim and leaves the name modules in the test's scope. GIC
// is left out, so tests that need it register it themselves.
#define RECORDERS                                                                                      \
  ModuleRegistry& modules = sim.modules();                                                             \
  register_module(modules, entry(kBlc, recorder<kBlc>));                                                \
  register_module(modules, entry(kDpc, recorder<kDpc>));                                                \
  register_module(modules, entry(kAwbg, recorder<kAwbg>));                                              \
  register_module(modules, entry(kVxdm, recorder<kVxdm>));                                              \
  register_module(modules, entry(kCtk, recorder<kCtk>));                                                \
  register_module(modules, entry(kGamma, recorder<kGamma>));                                            \
  register_module(modules, entry(kCgc, recorder<kCgc>));                                                \
  register_module(modules, entry(kLsc, recorder<kLsc>));                                                \
  register_module(modules, entry(kLsc2, recorder<kLsc2>))

// Per-frame steps wrapped to name any that looks the pages up.
LoaderFn g_frameSteps[kLoaderStepCount];
std::vector<std::string> g_lookingSteps;

// One instance per step index, since the wrapper must know which original to run and the call
// itself does not say. It compares the recorder's count before and after the original, so
// g_recorder must be set before a run with wrapped steps.
template <int S>
int counted_step(LoaderCall& c) {
  const int64_t before = g_recorder->lookups;
  const int result = g_frameSteps[S](c);
  if (g_recorder->lookups != before) g_lookingSteps.push_back(loader_step_name(S));
  return result;
}

// The fold wraps one step per index, counting from kStepSetGoldenDumpFlag, and saves the original
// before replacing it. Call it once per simulator: a second call would save counted_step as its
// own original, and the step would then call itself without end.
template <int... I>
void count_frame_steps(ParamLoaders& loaders, std::integer_sequence<int, I...>) {
  const auto wrap = [&loaders](int s, LoaderFn counted) {
    g_frameSteps[s] = loaders.steps[s];
    if (g_frameSteps[s]) loaders.steps[s] = counted;
  };
  (wrap(kStepSetGoldenDumpFlag + I, counted_step<kStepSetGoldenDumpFlag + I>), ...);
}

}  // namespace

TEST_F(LoaderCycle, EveryModuleGetsItsBlock) {
  RECORDERS;
  page(kFlow, "");
  RunContext c = context(3);
  ConsoleCapture out;
  ASSERT_EQ(run_simulation(sim, c), kRunDone);
  // Every loading step is built: no line names missing steps.
  EXPECT_EQ(out.text().find("parameter steps not available"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("gain_isp_winx=16\ngain_isp_winy=4\ngain_pp_winx=16\ngain_pp_winy=4\n"), std::string::npos);

  const IspRegs& blc = last(kBlc).regs;
  EXPECT_EQ(blc.blc.level[2][0], 64);
  // 65535 on the page, read as a signed 16-bit number.
  EXPECT_EQ(blc.blc.level[2][3], -1);
  EXPECT_EQ(last(kDpc).regs.dpc.sw_dpcc_mode, 3);  // ISO 400: column 4
  const IspRegs& awbg = last(kAwbg).regs;
  EXPECT_EQ(awbg.awbg.gain[0][0], 1500);
  EXPECT_EQ(awbg.awbg.gain[1][1], 1024);
  EXPECT_EQ(awbg.awbg.gain[2][3], 1700);
  // LSC: table 3 alone, 1324 scaled by the strength.
  EXPECT_EQ(last(kLsc).lscPlane0, 1234);
  EXPECT_EQ(last(kLsc).lscMap0, 1234);
  EXPECT_EQ(last(kLsc).regs.lsc.gridX, 12);
  // LSC2: light 1 (tables 2 and 3), ISO 400 takes the vignetting 100: table 2 alone.
  const IspRegs& lsc2 = last(kLsc2).regs;
  EXPECT_EQ(lsc2.lsc2.gain[0][0], 300);
  EXPECT_EQ(lsc2.lsc2.gain[3][288], 588);
  EXPECT_EQ(lsc2.lsc2.gradX[0], 4095);
  EXPECT_EQ(lsc2.lsc2.gradY[0], 273);
  const IspRegs& dm = last(kVxdm).regs;
  EXPECT_EQ(dm.vxdm.sw_debayer_sharp_strength, 40);
  EXPECT_EQ(dm.vxdm.debayer_cnr_inv, 15);
  EXPECT_EQ(last(kVxdm).vxdmVersion, "V2");
  // Keys the test's page leaves out come from the default pages.
  EXPECT_EQ(dm.vxdm.sw_debayer_gain_offset, 4);
  EXPECT_EQ(dm.vxdm.sw_debayer_v2_hf_filter1[1], -6);
  EXPECT_EQ(dm.vxdm.sw_debayer_v2_sharp_strength, 4);
  EXPECT_EQ(last(kCtk).regs.ctk.lumaWeight[1], 75);
  EXPECT_EQ(last(kCtk).regs.ctk.curve[16], 1024);
  // CCM: light 0, its saturation-100 matrix alone.
  EXPECT_EQ(last(kCtk).regs.ctk.matrix[0], 1000);
  EXPECT_EQ(last(kCtk).regs.ctk.offset[2], 1011);
  EXPECT_EQ(last(kGamma).regs.vxgamma.gamma_table[44], 64 * 44);
  EXPECT_EQ(last(kCgc).regs.cgc.cgc_ratio_en, 0);
  EXPECT_EQ(last(kCgc).inputKind, 10);
  // The format kind sits in the top four bits of the 32-bit word.
  EXPECT_EQ(last(kCgc).outFormatWord >> 28, kFormatKindYuv);
  EXPECT_EQ(last(kBlc).winX0, 16);
  EXPECT_EQ(last(kBlc).ratioGain2, 512u);  // no HDR: gain 8 in 6 fraction bits
  // The gain-table folder is made whatever the flow; no table is written without CONV422 or MFNR.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("out/gain_table")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out/gain_table")));
}

TEST_F(LoaderCycle, PagesAreReadOncePerInput) {
  // Three modules: the input image alternates between the two frame records.
  ScopedModuleRegistration r1(sim.modules(), entry(kBlc, recorder<kBlc>)), r2(sim.modules(), entry(kVxdm, recorder<kVxdm>)),
      r3(sim.modules(), entry(kCgc, recorder<kCgc>));
  // 7 is not a valid downScaleMode, so the loader resets it to 1 and prints a message. The page is
  // read once, yet the message must appear once per frame.
  page({{"BLC", "enable", "V1", "close", "close"}, {"VXDM", "enable", "V2", "close", "close"},
        {"CGC", "enable", "V1", "close", "close"}},
       html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) + html_table("downScaleMode", {{"7"}})));
  PageLookupRecorder lookups;
  // recorder() reads the count through g_recorder, while set_page_lookup_recorder makes the page
  // reader count. Both pointers are global and lead to a local, so both are cleared right after
  // the run, before an ASSERT can leave the test.
  g_recorder = &lookups;
  set_page_lookup_recorder(&lookups);
  RunContext c = context(3);
  ConsoleCapture out;
  run_simulation(sim, c);
  set_page_lookup_recorder(nullptr);
  g_recorder = nullptr;
  ASSERT_EQ(g_seen.size(), 9u);
  for (const Seen& s : g_seen) {
    // The first record is taken after the pages were read, so an equal count in the other eight
    // means no lookup in between, neither later in the first frame nor in a later one.
    EXPECT_EQ(s.lookups, g_seen[0].lookups) << s.module;  // nothing looked up once the frames run
    EXPECT_EQ(s.vxdmVersion, "V2") << s.module;
  }
  // Per-frame output stays as reading every frame would give it.
  size_t lines = 0;
  for (size_t at = 0; (at = out.text().find("invalid  dsMode value 7 has been reconfigured to 1\n", at)) != std::string::npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(last(kVxdm).regs.vxdm.sw_debayer_sharp_strength, 40);
}

TEST_F(LoaderCycle, StrategyLogHoldsFrameLsc2AndCcmLines) {
  RECORDERS;
  page(kFlow, html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) +
                                             html_table("SAVE_WHITEPOINT_DETECT_FLAG", {{"1"}})));
  // The log is written to the working folder, so the folder has to be changed before the run.
  InFolder here(dir);
  RunContext c = context(1);
  ConsoleCapture out;
  run_simulation(sim, c);
  const std::string log = read_text(dir.file("stategyResult.txt"));
  const size_t frame = log.find("----------------------------cyc_64_54_12_0_400_10_1500_1700.raw---");
  const size_t lsc2 = log.find("select N_100(1.000000),N_70(0.000000) df(0.000000) lsc para:300,301;");
  const size_t ccm = log.find("select A_100(1.000000),A_70(0.000000) df(0.000000) ccm para:1000 1001 1002 1003 \n");
  // Needed before the order checks: npos is the largest size_t, so a missing last line would pass
  // EXPECT_LT.
  ASSERT_NE(frame, std::string::npos) << log;
  ASSERT_NE(lsc2, std::string::npos) << log;
  ASSERT_NE(ccm, std::string::npos) << log;
  EXPECT_LT(frame, lsc2);
  EXPECT_LT(lsc2, ccm);
}

TEST_F(LoaderCycle, AwbLoopKeepsEachFindStepsOwnLight) {
  RECORDERS;
  // kFlow has no row for this module; registering it under this name is enough for the loop to run
  // it.
  ScopedModuleRegistration awb(sim.modules(), entry("STAT_3A_AWB", awb_probe));
  // The loop runs both find steps before both set steps: the CCM chooses light 0,
  // LSC2 light 1, and each set step must use its own choice.
  page(kFlow, html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) + html_table("stat3AawbEnable", {{"1"}}) +
                                             html_table("loopNumPerFrame", {{"1"}})));
  RunContext c = context(1);
  ConsoleCapture out;
  run_simulation(sim, c);
  EXPECT_NE(out.text().find("frame_0 awb para applied(rggb):1500,1024 1024,1700\n"), std::string::npos) << out.text();
  // If the two find steps shared one index, the CCM would give 3000 (light 1) or LSC2 would give
  // 100 (light 0).
  EXPECT_EQ(last(kCtk).regs.ctk.matrix[0], 1000);   // CCM light 0
  EXPECT_EQ(last(kLsc2).regs.lsc2.gain[0][0], 300);  // LSC2 light 1, not the CCM's 0

  // Without this, last() could answer with the first run's records.
  g_seen.clear();
  page(kFlow,
       html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) + html_table("stat3AawbEnable", {{"1"}}) +
                                      html_table("loopNumPerFrame", {{"1"}})),
       false);
  // The loop's gains live in the simulator, which both runs share; the reset starts the second run
  // without the first one's result.
  sim.loop_gains() = ClosedLoopGains{};
  run_simulation(sim, c);
  EXPECT_EQ(last(kCtk).regs.ctk.matrix[0], 3000);    // CCM light 1
  EXPECT_EQ(last(kLsc2).regs.lsc2.gain[0][0], 300);  // LSC2 still light 1
}

TEST(LoaderDefaultPages, EveryLoaderFindsItsKeys) {
  const std::string full = std::string(PIPESIM_DATA_DIR) + "/config_full.html";
  const std::string v2 = std::string(PIPESIM_DATA_DIR) + "/config_v2.html";
  ConsoleCapture quiet;
  ParamDoc* main = open_param_doc(new ParamDoc(), full.c_str(), "", 0);
  ParamDoc* second = open_param_doc(new ParamDoc(), v2.c_str(), "", 0);
  PageLookupRecorder lookups;
  set_page_lookup_recorder(&lookups);
  int32_t levels[4];
  read_black_level(main, levels);
  // The returned values are dropped; the calls are made so that a missing key is recorded as a
  // miss.
  page_value(main, "PipeLine", "isp_yuv_fmt");
  page_value(main, "PipeLine", "isp_yuv_bits");
  auto awb = std::make_unique<Stat3aAwbPage>();
  *awb = Stat3aAwbPage{};
  read_stat3a_awb_page(main, awb.get());
  int32_t modes[kDpccModeColumns];
  read_dpcc_modes(main, modes);
  EXPECT_EQ(cgc_ratio_en_from_page(main), 1);
  auto dm = std::make_unique<DmTuning>();
  *dm = DmTuning{};
  read_dm_tuning(main, second, dm.get());
  auto ccm = std::make_unique<CcmTuning>();
  *ccm = CcmTuning{};
  read_ccm_params(main, ccm.get());
  GammaRecord gamma{};
  read_gamma_table(main, &gamma);
  GainWindowPage windows{};
  read_gain_window_page(main, &windows);
  // Taken off before the checks, while the local recorder still exists, so the global pointer does
  // not outlive it.
  set_page_lookup_recorder(nullptr);
  // Guards the next check: with few or no lookups, an empty list of misses would prove nothing.
  EXPECT_GT(lookups.lookups, 300);
  // rfind with position 0 tests for a prefix: keys of the GAIN section may be absent from the
  // default pages, others may not.
  for (const std::string& miss : lookups.misses) EXPECT_EQ(miss.rfind("GAIN/", 0), 0u) << miss;
  EXPECT_EQ(quiet.text(), "");  // every matrix name carries its saturation

  // The values that matter to a run that leans on the defaults.
  EXPECT_EQ(awb->present, 1);
  EXPECT_EQ(awb->enable, 0);
  EXPECT_EQ(awb->loopNumPerFrame, 1);
  EXPECT_EQ(awb->block.numberLightSources, 7);
  EXPECT_EQ(dm->v1.sharpStrength.value[13], 4);
  EXPECT_EQ(dm->v2.filter1[1], -6);
  EXPECT_EQ(dm->v1.cnrStrength, 3);  // rank 3 keeps one-site-wide colour lines
  EXPECT_EQ(ccm->lightCount, 8);
  EXPECT_FLOAT_EQ(ccm->saturation[15], 100);
  EXPECT_FLOAT_EQ(ccm->alphaScale[8], 1.0f);
  EXPECT_EQ(gamma.points[44], 4095);
  EXPECT_EQ(modes[8], 1);
  for (ParamDoc* d : {main, second}) {
    close_param_doc(d);
    delete d;
  }
}

TEST_F(LoaderCycle, NoiseAndHdrBlocksFollowTheDefaultPages) {
  RECORDERS;
  ScopedModuleRegistration gic(sim.modules(), entry(kGic, recorder<kGic>));
  std::vector<PageRow> flow = kFlow;
  flow.insert(flow.begin() + 2, {"GIC", "enable", "V1", "close", "close"});
  flow.push_back({"Y_NR", "enable", "V1", "close", "close"});
  flow.push_back({"MFNR", "enable", "V1", "close", "close"});
  page(flow, "");
  RunContext c = context(3);
  ConsoleCapture out;
  ASSERT_EQ(run_simulation(sim, c), kRunDone);
  const std::string text = out.text();
  const size_t missingAt = text.find("parameter steps not available");
  // Cuts out the one line that names missing steps, or gives an empty text when there is none. The
  // loop below then searches that line alone, so a step name printed elsewhere in the output does
  // not count.
  const std::string missing = missingAt == std::string::npos ? "" : text.substr(missingAt, text.find('\n', missingAt) - missingAt);
  for (const char* step : {"load_hdr_merge_regs", "load_hdr_tmo_regs", "load_adrc_regs", "read_gic_params",
                           "set_gic_regs", "read_bayernr_params", "set_bayernr_regs", "read_dehaze_params",
                           "set_dehaze_regs", "read_mfnr_params", "set_mfnr_regs", "set_mfnr_uv_ratio",
                           "read_uvnr_params", "set_uvnr_regs", "read_cnr_params", "set_cnr_regs", "read_ynr_params",
                           "set_ynr_regs", "read_sharpen_params", "select_sharpen_params", "set_sharpen_regs",
                           "read_edgefilter_params", "set_edgefilter_regs"}) {
    EXPECT_EQ(missing.find(step), std::string::npos) << step;
  }
  // One ratio line per frame set.
  size_t lines = 0;
  for (size_t at = text.find("awb_uv_ratio "); at != std::string::npos; at = text.find("awb_uv_ratio ", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u);
  const IspRegs& regs = last(kGic).regs;
  EXPECT_EQ(regs.gic.min_busy_thre[0], 640);  // 160 x 4 at the RAW depth
  EXPECT_EQ(regs.gic.noiseParam[1], 256);
  EXPECT_EQ(regs.gic.gic_sqrt_table[6], 256);
  EXPECT_EQ(regs.hdr.sw_hdrmge_mode, 0);
  EXPECT_EQ(regs.hdr.sw_hdrtmo_lgmax, 12u * 2048u);
  EXPECT_EQ(regs.bayerNr.bayernr_fix_lulevel[7], 16741);
  EXPECT_EQ(regs.bayerNr.bayernr_gausskparsq, 173312);
  EXPECT_EQ(regs.vxuvnr.sigmaR1, 864);  // 13824 / 16
  EXPECT_EQ(regs.vxcnr.gain_scale, 128);
  EXPECT_GT(regs.ynr.noiseSigma_fix[16], 0);
  EXPECT_EQ(regs.ynr.ll_const[14], 128);
  // Sharpen before the edge filter: its luma points reach the edge block in the same frame.
  EXPECT_EQ(regs.vxsharpen.v1.luma_point[5], 192);
  EXPECT_EQ(std::memcmp(regs.vxedgefilter.sharp_luma_point, regs.vxsharpen.v1.luma_point, 6 * 4), 0);
  EXPECT_EQ(regs.vxsharpen.v3.sharp_kernel_9x9[0], 4);
}

TEST_F(LoaderCycle, NoFrameStepLooksUpThePages) {
  RECORDERS;
  ScopedModuleRegistration gic(sim.modules(), entry(kGic, recorder<kGic>)), awb(sim.modules(), entry("STAT_3A_AWB", awb_probe));
  // Must come before the run. The sequence length is the number of steps from
  // kStepSetGoldenDumpFlag to the end, so the wrapping covers that step and those after it; the
  // earlier ones, which may read the pages, stay as they are.
  count_frame_steps(sim.loaders(), std::make_integer_sequence<int, kLoaderStepCount - kStepSetGoldenDumpFlag>{});
  std::vector<PageRow> flow = kFlow;
  flow.insert(flow.begin() + 2, {"GIC", "enable", "V1", "close", "close"});
  for (const char* module : {"HDR_MERGE", "HDR_TMO", "BAYER_NR", "VXDEHAZE", "MFNR", "VXUVNR", "VXCNR", "Y_NR",
                             "VXSHARPEN", "VXEDGEFILTER"}) {
    flow.push_back({module, "enable", "V1", "close", "close"});
  }
  // With the AWB loop the white-balance, CCM and LSC2 steps run again per pass.
  page(flow, html_section("STAT3A_AWB", html_table("frameChoose", {{"0"}}) + html_table("stat3AawbEnable", {{"1"}}) +
                                            html_table("loopNumPerFrame", {{"2"}})));
  PageLookupRecorder lookups;
  // counted_step reads through this pointer, so it has to be set before the run.
  g_recorder = &lookups;
  g_lookingSteps.clear();
  set_page_lookup_recorder(&lookups);
  RunContext c = context(3);
  ConsoleCapture out;
  // The result is kept and checked after the recorder is off, because ASSERT_EQ returns from the
  // test at once on failure.
  const int rc = run_simulation(sim, c);
  set_page_lookup_recorder(nullptr);
  g_recorder = nullptr;
  ASSERT_EQ(rc, kRunDone) << out.text();
  EXPECT_GT(lookups.lookups, 5000);  // the read pass
  // Comparing with an empty list makes a failure print the names of the steps that looked
  // something up.
  EXPECT_EQ(g_lookingSteps, std::vector<std::string>{});
  EXPECT_NE(out.text().find("frame_0 awb para applied(rggb)"), std::string::npos) << out.text();
}

TEST_F(LoaderCycle, EachInputsIsoReachesGicSharpenAndYnr) {
  RECORDERS;
  ScopedModuleRegistration gic(sim.modules(), entry(kGic, recorder<kGic>));
  std::vector<PageRow> flow = kFlow;
  flow.insert(flow.begin() + 2, {"GIC", "enable", "V1", "close", "close"});
  flow.push_back({"Y_NR", "enable", "V1", "close", "close"});
  flow.push_back({"VXSHARPEN", "enable", "V1", "close", "close"});
  // Tables that rise with the ISO; every other key comes from the default pages.
  PageRow gicIso = {"ISO"}, gicRow = {"row1"}, sharpIso = {"ISO"}, lratio = {"lratio"}, hratio = {"hratio"};
  for (int k = 0; k < 14; ++k) {
    // The GIC table gets nine ISO columns (50 to 12800), the sharpen table fourteen (up to
    // 409600). Both rise with k, so ISO 100 (k = 1) and 3200 (k = 6) give different values: 110
    // and 160, 0.2 and 0.7.
    if (k < 9) {
      gicIso.push_back(std::to_string(50 << k));
      gicRow.push_back(std::to_string(100 + 10 * k));
    }
    sharpIso.push_back(std::to_string(50 << k));
    lratio.push_back(std::to_string(0.1 * (k + 1)));
    hratio.push_back("0.5");
  }
  page(flow, html_section("GIC", html_table("sw_min_busy_thre", {gicIso, gicRow}, "float")) +
                 html_section("SHARP", html_table("sw_sharp_lhRatio", {sharpIso, lratio, hratio}, "float")));
  IspRegs seen[2];
  std::string text[2];
  const int isos[2] = {100, 3200};
  // Both inputs run on the same simulator with the same page, so a value kept from the first would
  // show in the second one's checks.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(isos[i]);
    g_seen.clear();
    RunContext c = context(2, isos[i]);
    ConsoleCapture out;
    ASSERT_EQ(run_simulation(sim, c), kRunDone);
    text[i] = out.text();
    seen[i] = last(kGic).regs;
    EXPECT_EQ(text[i].find("parameter steps not available"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text[i].find("awb_uv_ratio "); at != std::string::npos; at = text[i].find("awb_uv_ratio ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2u);  // every frame set
  }
  // Sharpen: positions 1 and 6 of the page's lratio row (0.2 and 0.7, x 256).
  EXPECT_EQ(seen[0].vxsharpen.v1.lratio, 51);
  EXPECT_EQ(seen[1].vxsharpen.v1.lratio, 179);
  // GIC: the ISO's column of sw_min_busy_thre (110 and 160, x 4 at the RAW depth).
  EXPECT_EQ(seen[0].gic.min_busy_thre[0], 440);
  EXPECT_EQ(seen[1].gic.min_busy_thre[0], 640);
  // Y_NR V1: the sigma follows sqrt(50 / ISO), the level-4 gain 16 x sqrt(ISO / 50).
  EXPECT_EQ(seen[0].ynr.ynr_level4_max_gain, 23);
  EXPECT_EQ(seen[1].ynr.ynr_level4_max_gain, 128);
  EXPECT_GT(seen[0].ynr.noiseSigma_fix[16], seen[1].ynr.noiseSigma_fix[16]);
}
