// The run of one input: page and input checks, frame-set count, loader step
// order and conditions, sample conversion, the closed AWB loop's zero-gain
// guard, slots sized from the frame and the statuses of a stopped run.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "page_writer.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/run.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Names of the loader steps in the order they ran. It is global because the loader table holds
// plain function pointers, which can carry no state of their own. The RecordingLoaders constructor
// empties it, not the fixture's SetUp.
std::vector<std::string> g_steps;
std::vector<int> g_firstSamples;  // slot 0, sample 100, of each frame flow's BLC
float g_awbResult[4] = {1.5f, 1.0f, 1.0f, 2.0f};

std::vector<float> g_lsc2Damping;  // damping of every set_lsc2_regs call

// The step number is a template parameter, so each step gets a function of its own that knows
// which step it is while still fitting the table's plain function pointer. It returns 0, which
// lets the run go on.
template <int Step>
int record_step(LoaderCall& call) {
  g_steps.push_back(loader_step_name(Step));
  if (Step == kStepSetLsc2Regs) g_lsc2Damping.push_back(call.damping);
  // A negative first gain would switch AWB off here. The values the tests use, 1.5 and 0, leave
  // awbOn as the caller set it.
  if (Step == kStepReadStat3aAwbParams) {
    call.awbOn = g_awbResult[0] >= 0 ? call.awbOn : 0;
  }
  return 0;
}

// The object behind each probe stage: just the common header, which awb_probe fills with its gains
// and whose size module() reports as the object size.
struct Obj {
  ImageHeaderCommon hdr;
};

// Passes the frame on unchanged and notes one sample of it. Sample 100 identifies the frame: raw()
// stores frame * 100 + p % 50, and 100 % 50 is 0, so frame 3 gives 300. It also lies behind the
// first four samples, which are masked or hold the HDR prefix.
int blc_probe(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Obj*>(object);
  module_enter(m, in, out);
  g_firstSamples.push_back(in->slotData[0][100]);
  // Two bytes a sample: 64 x 54 gives 6912 bytes. Without the copy a following probe would note
  // whatever the output slot held before.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * in->common.width * in->common.height);
  module_leave(m, out);
  return 0;
}

// Stands in for the AWB measurement: the result goes into the object's header, between
// module_enter and module_leave, and the output samples are left alone.
int awb_probe(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Obj*>(object);
  module_enter(m, in, out);
  std::memcpy(m->hdr.awbGains, g_awbResult, sizeof g_awbResult);
  m->hdr.awbDamp = 0.25f;
  module_leave(m, out);
  return 0;
}

// Builds a registry entry around a probe. The name must be the one the flow page uses, and a probe
// run through this entry must work with an Obj, because the object size is taken from it.
ModuleEntry module(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(Obj);
  e.processing = fn;
  return e;
}

// Registers a recording entry for every step of a loader table.
class RecordingLoaders {
 public:
  // Overwrites the whole table, so awb(), mergeMode(), refuse() and the other setters work only
  // after construction. The log is emptied last and starts with the run.
  explicit RecordingLoaders(ParamLoaders& loaders) : loaders_(loaders) {
    // Expands to 0 up to kLoaderStepCount - 1, so the step constants must number the table without
    // gaps.
    fill(std::make_integer_sequence<int, kLoaderStepCount>{});
    g_steps.clear();
  }
  // Switching off puts the plain recorder back, which never sets awbOn itself.
  void awb(bool on) {
    loaders_.steps[kStepReadStat3aAwbParams] = on ? awb_on : record_step<kStepReadStat3aAwbParams>;
  }
  // AWB measured for each exposure separately. The damping of 0.5 is deliberately not zero: a run
  // that applied it in this mode would show up in g_lsc2Damping.
  void awbPerExposure(int loops) {
    s_loops = loops;
    // A lambda turns into a function pointer only when it captures nothing, so the loop count
    // travels through the static s_loops.
    loaders_.steps[kStepReadStat3aAwbParams] = [](LoaderCall& call) {
      g_steps.push_back("read_stat3a_awb_params");
      call.awbOn = 1;
      call.awbPerExposure = 1;
      call.image->common.awbLoops = s_loops;
      call.image->common.awbDamp = 0.5f;
      return 0;
    };
  }
  // One measurement for the frame set, repeated the given number of times. It sets no damping of
  // its own, unlike awbPerExposure().
  void awbLoops(int loops) {
    s_loops = loops;
    loaders_.steps[kStepReadStat3aAwbParams] = [](LoaderCall& call) {
      g_steps.push_back("read_stat3a_awb_params");
      call.awbOn = 1;
      call.image->common.awbLoops = s_loops;
      return 0;
    };
  }
  // The replacement does not log itself, so this step is missing from g_steps once a mode is set.
  // Mode 1 makes the run take the file as pairs of exposures.
  void mergeMode(int mode) {
    s_mode = mode;
    loaders_.steps[kStepHdrMergeMode] = [](LoaderCall& call) {
      call.hdrMergeMode = s_mode;
      return 0;
    };
  }
  // Asks for this many further flows after the last frame set. Like mergeMode(), it takes its step
  // out of the log.
  void mfnrExtraRuns(int runs) {
    s_extra = runs;
    loaders_.steps[kStepReadMfnrParams] = [](LoaderCall& call) {
      call.mfnrExtraRuns = s_extra;
      return 0;
    };
  }
  // Puts a function of the test's own at one step, such as refusing_step, which ends the run
  // there.
  void refuse(int step, LoaderFn fn) { loaders_.steps[step] = fn; }
  // Read by the captureless lambdas above. The values survive from one test to the next, which
  // does no harm because each setter stores its value before installing the lambda that reads it.
  static inline int s_loops = 1, s_mode = 0, s_extra = 0;

 private:
  static int awb_on(LoaderCall& call) {
    g_steps.push_back("read_stat3a_awb_params");
    call.awbOn = 1;
    call.image->common.awbLoops = 1;
    return 0;
  }
  // Folds over the comma operator: one assignment per step number, each with its own instance of
  // record_step.
  template <int... S>
  void fill(std::integer_sequence<int, S...>) {
    ((loaders_.steps[S] = record_step<S>), ...);
  }
  // Refers to the simulator's own table, so the simulator must outlive this object. Nothing is
  // restored at the end; the fixture's simulator goes away with the test.
  ParamLoaders& loaders_;
};

// Gives each test its own one-thread simulator and temporary folder. A test writes its page and
// input, builds a context from the file name, installs probes and loaders on sim, then calls
// run_simulation and looks at the console and the globals.
class Run : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, but the globals stay, so samples and dampings of
  // the previous test are dropped here. The default page has BLC alone.
  void SetUp() override {
    g_firstSamples.clear();
    g_lsc2Damping.clear();
    page({{"BLC", "enable", "V1", "close", "close"}});
  }
  // Replaces the whole page, so a test that calls it must list BLC again if it still wants that
  // stage. The text in extra follows the pipeline section.
  void page(const std::vector<PageRow>& rows, const std::string& extra = "") {
    dir.write_text("cfg/config.html", html_page(pipeline_section(rows) + extra));
  }
  // A RAW of `frames` 64 x 54 frames whose samples carry their frame number;
  // with `prefix` each frame starts with its exposure time and gain (HDR files).
  std::string raw(const std::string& name, int frames, int bits = 12, bool prefix = false) {
    std::vector<uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
      const size_t start = bytes.size();
      for (int p = 0; p < 64 * 54; ++p) {
        // Frame 3 holds 300 to 349, over and over. The mask keeps the value within the bit depth;
        // at 12 bits the ten frames used at most reach 949 and are not cut.
        const int v = (f * 100 + p % 50) & ((1 << bits) - 1);
        bytes.push_back(static_cast<uint8_t>(v));
        // Low byte first, and a second byte only above 8 bits. A 12-bit frame thus takes 64 * 54 *
        // 2 = 6912 bytes.
        if (bits > 8) bytes.push_back(static_cast<uint8_t>(v >> 8));
      }
      if (prefix) {
        // Exposure times alternate between 0.01 and 0.02, so each pair has a short and a long one.
        // The two floats overwrite the frame's first 8 bytes, which are four 12-bit samples; the
        // frame size does not change.
        const float values[2] = {0.01f * (f % 2 + 1), 2.0f};
        std::memcpy(&bytes[start], values, sizeof values);
      }
    }
    return dir.write_bytes(name, bytes);
  }
  // Fills the paths by hand and takes the frame's properties from the file name, so the name must
  // describe the bytes raw() or the test writes. The exposure info path names a file the fixture
  // does not create.
  RunContext context(const std::string& input, const std::string& name) {
    RunContext c{};
    std::snprintf(c.configFolder, sizeof c.configFolder, "%s", dir.file("cfg").c_str());
    std::snprintf(c.inputPath, sizeof c.inputPath, "%s", input.c_str());
    std::snprintf(c.fileName, sizeof c.fileName, "%s", name.c_str());
    std::snprintf(c.outputFolder, sizeof c.outputFolder, "%s", dir.file("out").c_str());
    std::snprintf(c.expInfoPath, sizeof c.expInfoPath, "%s", dir.file("none.txt").c_str());
    // No limit on the frame sets: three frames in the file give three flows.
    c.frameEnd = -1;
    // Keeps what the name parser prints out of the test's own capture, which starts after this
    // function returns.
    ConsoleCapture quiet;
    parse_raw_file_name(name.c_str(), c);
    return c;
  }
  Simulator sim{1};
  TempDir dir;
};

}  // namespace

// The page exists in the first run and the input does not. In the second both are missing, and the
// console holds the page message alone, so the page is checked before the input.
TEST_F(Run, MissingPageOrInputAbandonsTheInput) {
  RunContext c = context(dir.file("absent_64_54_12_0_100_10_1024_1024.raw"), "absent_64_54_12_0_100_10_1024_1024.raw");
  ConsoleCapture out;
  EXPECT_EQ(run_simulation(sim, c), kRunAbandoned);
  EXPECT_NE(out.text().find(dir.file("absent_64_54_12_0_100_10_1024_1024.raw") + " not find!\n"), std::string::npos);
  // The second comparison is for the exact text, so the first run's output must go.
  out.clear();
  std::snprintf(c.configFolder, sizeof c.configFolder, "%s", dir.file("nocfg").c_str());
  EXPECT_EQ(run_simulation(sim, c), kRunAbandoned);
  EXPECT_EQ(out.text(), "xml file is not exist\n");
}

// Here frameEnd counts the sets kept after the skip and is not a frame number: skipping 3 with an
// end of 5 runs frames 3 to 7. The file length is 10 * 6912 = 69120.
TEST_F(Run, SkipAndFrameEndChooseTheFrameSets) {
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  const std::string name = "ten_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 10), name);
  c.skipCount = 3;
  c.frameEnd = 5;
  ConsoleCapture out;
  EXPECT_EQ(run_simulation(sim, c), kRunDone);
  EXPECT_NE(out.text().find("total_isp_cnt=5 len 69120 frame len 6912\n"), std::string::npos);
  // Sample 100 is 300 + 0 in frame 3 (first four samples only are masked).
  EXPECT_EQ(g_firstSamples, (std::vector<int>{300, 400, 500, 600, 700}));
}

// Three bytes are far below the 6912 of one frame, so there is no frame set at all and BLC is
// never called.
TEST_F(Run, ShortAndEmptyInputs) {
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  const std::string name = "empty_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(dir.write_bytes(name, {1, 2, 3}), name);
  ConsoleCapture out;
  EXPECT_EQ(run_simulation(sim, c), kRunNoFrame);
  EXPECT_NE(out.text().find("input file is null\n"), std::string::npos);
  EXPECT_TRUE(g_firstSamples.empty());
}

// The indexes 0, 1 and 11 are exact positions, so a step added or dropped before them moves them.
// The other checks compare positions with each other and survive such a change.
TEST_F(Run, StepsInOrderWithAwbOffAndTheMissingListPassedOver) {
  RecordingLoaders loaders(sim.loaders());
  const std::string name = "one_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 1), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  // Without a description the merge loader gives the exposure count first.
  EXPECT_EQ(g_steps[0], "load_hdr_merge_regs");
  EXPECT_EQ(g_steps[1], "read_bayernr_params");  // no LSC list, no LSC2 text
  EXPECT_EQ(g_steps[11], "gain_window_stub");
  // The position of the step's first call. A name that was not recorded gives g_steps.size(),
  // which is behind all recorded ones.
  const auto at = [&](const std::string& s) {
    return std::find(g_steps.begin(), g_steps.end(), s) - g_steps.begin();
  };
  EXPECT_LT(at("set_blc_regs"), at("read_stat3a_awb_params"));
  EXPECT_LT(at("read_stat3a_awb_params"), at("set_awb_gain_regs"));
  EXPECT_LT(at("set_awb_gain_regs"), at("set_dpcc_mode_by_iso"));
  EXPECT_LT(at("find_nearest_ccm_illuminant"), at("set_ccm_regs"));
  EXPECT_LT(at("read_gain_window"), at("select_cnr_params"));
  EXPECT_EQ(g_steps.back(), "setup_gain_block");
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "select_lsc_tables"), 0);
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "set_lsc2_regs"), 0);
  EXPECT_EQ(out.text().find("parameter steps not available"), std::string::npos);
}

// The list's path in the page is relative to the configuration folder. The table file the list
// names is never written, which is enough because the recording loaders do not open it.
TEST_F(Run, ListPresentAddsTheLscSteps) {
  RecordingLoaders loaders(sim.loaders());
  dir.write_text("cfg/lsc/list.txt", "A 1.0 1.0 a.bin\n");
  page({{"BLC", "enable", "V1", "close", "close"}},
       html_section("LSC", html_table("LSC_param_path", {{"path", "lsc/list.txt"}})));
  const std::string name = "one_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 1), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  // Takes the place read_bayernr_params has when there is no list.
  EXPECT_EQ(g_steps[1], "read_lsc_tables");
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "select_lsc_tables"), 1);
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "apply_lsc_result"), 1);
}

// A first gain of 0 means the pass found nothing. The run prints the measured values (0 and 2.0 *
// 1024 = 2048), then keeps the gains it had instead of using the zero.
TEST_F(Run, AwbLoopKeepsGainsWhenAPassGivesNone) {
  RecordingLoaders loaders(sim.loaders());
  loaders.awb(true);
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  ScopedModuleRegistration awb(sim.modules(), module("STAT_3A_AWB", awb_probe));
  const std::string name = "two_64_54_12_0_100_10_1500_1700.raw";
  RunContext c = context(raw(name, 2), name);
  const float none[4] = {0, 1.0f, 1.0f, 2.0f};
  std::memcpy(g_awbResult, none, sizeof none);
  ConsoleCapture out;
  run_simulation(sim, c);
  EXPECT_NE(out.text().find("awb pass gave no gains, keeping previous gains\n"), std::string::npos);
  EXPECT_NE(out.text().find("frame_0 awb para calc:0.000000,1024.000000 1024.000000,2048.000000\n"),
            std::string::npos);
  // With AWB on, the fixed-gain steps are left out.
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "set_awb_gain_regs"), 2);  // once a loop
  // Later tests expect 1.5 as the first gain. The EXPECT checks above do not leave the test when
  // they fail, so this is reached; an ASSERT there would skip it.
  const float good[4] = {1.5f, 1.0f, 1.0f, 2.0f};
  std::memcpy(g_awbResult, good, sizeof good);
}

// The loader asks for AWB and the run overrules it for YUV, so the gain step runs once for the
// single frame.
TEST_F(Run, YuvInputSwitchesAwbOff) {
  RecordingLoaders loaders(sim.loaders());
  loaders.awb(true);
  const std::string name = "img_64_54_8_0_100_10_1024_1024_nv12.yuv";
  // One 4:2:0 frame: 64 * 54 luma samples and half as many for chroma, 5184 bytes.
  std::vector<uint8_t> bytes(64 * 54 * 3 / 2, 128);
  RunContext c = context(dir.write_bytes(name, bytes), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  EXPECT_NE(out.text().find("awb is disable when inputFileFmt is YUV\n"), std::string::npos);
  EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "set_awb_gain_regs"), 1);
}

namespace {

int g_lastRgbSample = -1;  // the last sample of the RGB frame VXDM's probe wrote

// Writes and reads back the very last sample of a three-sample-per-pixel frame. For 4096 x 1792
// that is index 22020095, so a slot sized too small is touched past its end.
int rgb_probe(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Obj*>(object);
  module_enter(m, in, out);
  const size_t last = size_t{3} * in->common.width * in->common.height - 1;
  out->slotData[0][last] = 4095;  // beyond today's slots for this frame
  g_lastRgbSample = out->slotData[0][last];
  out->formatCode = 4;
  module_leave(m, out);
  return 0;
}

}  // namespace

TEST_F(Run, FrameLargerThanTheSmallestSlotsRunsInSlotsOfItsSize) {
  ScopedModuleRegistration dm(sim.modules(), module("VXDM", rgb_probe));
  page({{"VXDM", "enable", "V1", "close", "close"}});
  // 7.3 Mpixel of RGB are 22 M samples: more than the 20 M of the smallest slot.
  const std::string name = "big_4096_1792_12_0_100_10_1024_1024.raw";
  RunContext c = context(dir.write_bytes(name, std::vector<uint8_t>(size_t{4096} * 1792 * 2, 0)), name);
  ConsoleCapture out;
  // Set to a value the probe never stores, so a stage that did not run fails the check below.
  g_lastRgbSample = -1;
  EXPECT_EQ(run_simulation(sim, c), kRunDone) << out.text();
  EXPECT_EQ(out.text().find("does not fit"), std::string::npos);
  EXPECT_EQ(g_lastRgbSample, 4095);
  // Needs 3 * 4096 * 1792 = 22020096 samples. Both images must have the same size.
  EXPECT_GE(sim.engine().imageA.slotSamples, size_t{3} * 4096 * 1792);
  EXPECT_EQ(sim.engine().imageA.slotSamples, sim.engine().imageB.slotSamples);
}

// The slot holds the pixels times the most samples per pixel the flow needs, and never less than
// kMinSlotSamples. A plain Bayer flow needs 1, the HDR merge here 2 for its two exposures, RGB 3.
TEST(SlotSize, FromTheFrameAndTheFlowAtLeastTheSmallest) {
  PipelineDesc desc{};
  // Rebuilds the flow from the start, so each group of checks sees just its own stages.
  const auto with = [&](std::initializer_list<int32_t> ids) {
    desc.moduleCount = 0;
    for (int32_t id : ids) desc.moduleIds[desc.moduleCount++] = id;
  };
  with({kModuleBlc, kModuleDpc});
  EXPECT_EQ(flow_slot_samples(desc, 1920, 1080, 2), kMinSlotSamples);
  EXPECT_EQ(flow_slot_samples(desc, 8192, 6144, 2), size_t{8192} * 6144);
  with({kModuleBlc, kModuleHdrMerge});
  EXPECT_EQ(flow_slot_samples(desc, 8192, 6144, 2), size_t{8192} * 6144 * 2);
  with({kModuleBlc, kModuleVxdm, kModuleCsm, kModuleConv422});
  // 2592 * 1944 * 3 = 15116544 samples, below the minimum; the 3840 x 2160 frame next needs
  // 24883200 and gets its own size.
  EXPECT_EQ(flow_slot_samples(desc, 2592, 1944, 4), kMinSlotSamples);  // as large as today's slots hold
  EXPECT_EQ(flow_slot_samples(desc, 3840, 2160, 4), size_t{3840} * 2160 * 3);
  // A frame without width still gets the minimum, not an empty slot.
  EXPECT_EQ(flow_slot_samples(desc, 0, 2160, 4), kMinSlotSamples);
  with({kModuleYnr});
  EXPECT_EQ(flow_slot_samples(desc, 4000, 3000, 4), size_t{4000} * 3000 * 2);  // 4:2:2 YUV
  EXPECT_EQ(flow_slot_samples(desc, 4000, 3000, 6), size_t{4000} * 3000 * 3);  // 4:4:4
}

// A stage's work buffer has a size only when the stage is in the flow. BLC alone needs none of
// them, and the sum being 0 shows that for all seven at once.
TEST(EngineBuffers, OnlyForTheStagesInTheFlowAndGrowingWithTheFrame) {
  PipelineDesc desc{};
  desc.moduleIds[0] = kModuleBlc;
  desc.moduleCount = 1;
  EngineBufferSizes b = engine_buffer_sizes(desc, 1920, 1080);
  EXPECT_EQ(b.bayerNr + b.wdr + b.tone + b.adrc + b.ynr + b.dehazeGrid + b.chroma, 0u);
  const int32_t flow[] = {kModuleBayerNr, kModuleVxdm, kModuleConv422, kModuleYnr, kModuleVxcnr, kModuleVxuvnr};
  desc.moduleCount = 0;
  for (int32_t id : flow) desc.moduleIds[desc.moduleCount++] = id;
  const EngineBufferSizes hd = engine_buffer_sizes(desc, 1920, 1080);
  const EngineBufferSizes big = engine_buffer_sizes(desc, 8192, 6144);
  EXPECT_GT(hd.bayerNr, 0u);
  EXPECT_GT(hd.ynr, 0u);
  EXPECT_EQ(hd.chroma, size_t{1920} * 1080 * 6);
  EXPECT_EQ(hd.wdr + hd.tone + hd.adrc + hd.dehazeGrid, 0u);
  // From 1920 x 1080 to 8192 x 6144 the pixels grow about 24.3 times. This check asks for more
  // than tenfold growth, the chroma check for more than twentyfold.
  EXPECT_GT(big.bayerNr, 20 * hd.bayerNr / 2);  // about 24 times the pixels
  EXPECT_GT(big.chroma, 20 * hd.chroma);
  // At 1080p the work buffers of the default flow stay far below the 2 GiB of fixed buffers.
  EXPECT_LT(hd.bayerNr + hd.ynr + 3 * hd.chroma, size_t{200} << 20);
}

// ---------------------------------------------------------------------------
struct ConversionRow {
  const char* what;
  int bits, fileFormat, layout, exposures;
  // Rows of up to 8 bits go in through the byte buffer, deeper ones straight into the slot, where
  // they are converted in place.
  std::vector<int> in;        // samples as read (bytes for 8 bits)
  // For YUV the luma samples alone, with the chroma behind them; for RAW the whole input.
  int64_t plane;              // plane samples
  std::vector<int> expected;  // slot after conversion
};

// RAW ends at 12 bits, so 8-bit 255 becomes 255 * 16 = 4080. YUV keeps its depth and is only
// reordered: luma first, then the two chroma components in turn, so planar 10 11 20 21 becomes 10
// 20 11 21.
TEST(SampleConversion, Table) {
  const ConversionRow rows[] = {
      {"raw 8-bit single", 8, 0, 0, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 128}, 7,
       {4080, 4080, 4080, 4080, 4080, 16, 2048}},
      // 14 bits down to 12: plain truncates 1.5 to 1, rounded gives 2.
      {"raw 14-bit single: first 30 plain", 14, 0, 0, 1, std::vector<int>(32, 6), 32,
       [] {
         std::vector<int> v(32, 1);
         // The plain part ends at index 29. From 30 on the value is rounded: (6 + 2) / 4 = 2.
         v[30] = v[31] = 2;
         return v;
       }()},
      {"raw 14-bit hdr: first 30 plain", 14, 0, 0, 2, std::vector<int>(31, 6), 31,
       [] {
         std::vector<int> v(31, 1);
         v[30] = 2;
         return v;
       }()},
      {"raw 14-bit limited", 14, 0, 0, 1, std::vector<int>(31, 16383), 31, std::vector<int>(31, 4095)},
      // Plain samples are not limited; the first four are masked to 12 bits.
      {"raw 12-bit wide values", 12, 0, 0, 1, std::vector<int>(32, 0xFABC), 32,
       [] {
         std::vector<int> v(32, 0xFABC);
         for (int i = 0; i < 4; ++i) v[static_cast<size_t>(i)] = 0xABC;
         // From index 30 on the limit applies, so 0xFABC becomes 4095, while samples 4 to 29 pass
         // through whole.
         v[30] = v[31] = 4095;
         return v;
       }()},
      {"yuv planar 420", 10, 1, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21}, 8,
       {1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21}},
      {"yuv interleaved 422", 10, 1, 2, 1, {1, 50, 2, 60, 3, 70, 4, 80}, 4, {1, 2, 3, 4, 50, 60, 70, 80}},
      {"yuv planar 422", 10, 1, 4, 1, {5, 6, 7, 8, 1, 2, 3, 4}, 4, {5, 6, 7, 8, 1, 3, 2, 4}},
  };
  for (const ConversionRow& r : rows) {
    SCOPED_TRACE(r.what);
    const int64_t count = static_cast<int64_t>(r.in.size());
    std::vector<uint16_t> slot(static_cast<size_t>(count), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
    for (int64_t i = 0; i < count; ++i) {
      if (r.bits <= 8) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(r.in[static_cast<size_t>(i)]);
      } else {
        slot[static_cast<size_t>(i)] = static_cast<uint16_t>(r.in[static_cast<size_t>(i)]);
      }
    }
    std::vector<uint16_t> scratch(static_cast<size_t>(count));
    // RAW is brought to 12 bits; for YUV the target equals the source depth, so the expected
    // values change place but not size.
    const int processing = r.fileFormat == 0 ? 12 : r.bits;
    convert_frame_samples(slot.data(), bytes.data(), scratch.data(), r.plane, count, r.bits, processing,
                          r.fileFormat, r.layout, r.exposures);
    EXPECT_EQ(std::vector<int>(slot.begin(), slot.end()), r.expected);
  }
}

// Four frames read as pairs make two frame sets, and both print the measured gain 1.5 * 1024 =
// 1536.
TEST_F(Run, PerExposureAwbMeasuresEachExposure) {
  RecordingLoaders loaders(sim.loaders());
  loaders.awbPerExposure(1);
  loaders.mergeMode(1);  // two exposures a set
  ScopedModuleRegistration awb(sim.modules(), module("STAT_3A_AWB", awb_probe));
  ScopedModuleRegistration awb2(sim.modules(), module("STAT_3A_AWB2", awb_probe));
  page({{"HDR_MERGE", "enable", "V1", "close", "close"}, {"BLC", "enable", "V1", "close", "close"}});
  const std::string name = "hdr_64_54_12_0_100_10_1500_1700.raw";
  RunContext c = context(raw(name, 4, 12, true), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  EXPECT_NE(out.text().find("total_isp_cnt=2 "), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("frame_0 awb para calc:1536.000000"), std::string::npos);
  EXPECT_NE(out.text().find("frame_1 awb para calc:1536.000000"), std::string::npos);
  // Per-exposure AWB never damps.
  for (float d : g_lsc2Damping) EXPECT_EQ(d, 0.0f);
  // Also guards the loop above, which would pass on an empty list.
  EXPECT_EQ(g_lsc2Damping.size(), 4u);  // 2 frame sets x 2 exposures
}

// Nine calls in the order set, then loop: call i belongs to set i / 3 and loop i % 3. Call 2 is
// damped for its loop, call 6 for its set.
TEST_F(Run, DampingFromTheThirdFrameSetOrLoop) {
  RecordingLoaders loaders(sim.loaders());
  loaders.awbLoops(3);
  ScopedModuleRegistration awb(sim.modules(), module("STAT_3A_AWB", awb_probe));
  const std::string name = "damp_64_54_12_0_100_10_1500_1700.raw";
  RunContext c = context(raw(name, 3), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  // Frame sets 0, 1, 2 with loops 0, 1, 2 each: damped when n > 1 or l > 1.
  const std::vector<bool> damped = {false, false, true, false, false, true, true, true, true};
  // An ASSERT, because the loop below indexes g_lsc2Damping by the expected length.
  ASSERT_EQ(g_lsc2Damping.size(), damped.size());
  for (size_t i = 0; i < damped.size(); ++i) {
    EXPECT_EQ(g_lsc2Damping[i] != 0.0f, damped[i]) << i;
  }
}

// Frames 0 and 2 arrive as 0 and 200. After two sets the four frames are used up although the
// total says 4, so the run ends at the end of the file and not at its count.
TEST_F(Run, HdrProcModeTwoReadsTheFirstOfEachPairUntilTheEnd) {
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  RecordingLoaders loaders(sim.loaders());
  loaders.mergeMode(1);  // the file holds pairs of exposures
  const std::string name = "pairs_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 4, 12, true), name);
  c.hdrProcMode = 2;
  ConsoleCapture out;
  run_simulation(sim, c);
  // The total counts single frames (4); each set reads one frame and skips one.
  EXPECT_NE(out.text().find("total_isp_cnt=4 "), std::string::npos) << out.text();
  EXPECT_EQ(g_firstSamples, (std::vector<int>{0, 200}));
  EXPECT_NE(out.text().find("reach the end of file\n"), std::string::npos);
}

// Frames 1 and 3 arrive as 100 and 300. The end of 2 stops the run after the second pair.
TEST_F(Run, HdrProcModeOneTakesTheSecondOfEachPair) {
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  RecordingLoaders loaders(sim.loaders());
  loaders.mergeMode(1);
  const std::string name = "pairs_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 4, 12, true), name);
  c.hdrProcMode = 1;
  c.frameEnd = 2;
  ConsoleCapture out;
  run_simulation(sim, c);
  EXPECT_EQ(g_firstSamples, (std::vector<int>{100, 300}));
}

// The same probe serves both stages, so its samples count stage calls: 3 * 2 + 2 = 8. Extra flows
// that also ran BLC would make it 10.
TEST_F(Run, ExtraMfnrFlowsAfterTheLastFrameSet) {
  ScopedModuleRegistration blc(sim.modules(), module("BLC", blc_probe));
  ScopedModuleRegistration mfnr(sim.modules(), module("MFNR", blc_probe));
  RecordingLoaders loaders(sim.loaders());
  loaders.mfnrExtraRuns(2);
  page({{"BLC", "enable", "V1", "close", "close"}, {"MFNR", "enable", "V1", "close", "close"}});
  const std::string name = "m_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 3), name);
  ConsoleCapture out;
  run_simulation(sim, c);
  // 3 frame sets x 2 modules, then 2 more flows in which the empty input passes BLC
  // by and reaches MFNR, whose output lags.
  EXPECT_EQ(g_firstSamples.size(), 8u);
  size_t flows = 0;
  // Moving on by one character keeps the search from finding the same line again.
  for (size_t at = 0; (at = out.text().find("in flow MFNR\n", at)) != std::string::npos; ++at) ++flows;
  EXPECT_EQ(flows, 5u);
}

// The file has a single byte, so the run ends for want of a frame and the check costs no large
// input. What matters is that it gets that far without the size message.
TEST_F(Run, LargestFrameThatFitsAnRgbFlow) {
  page({{"VXDM", "enable", "V1", "close", "close"}});
  const std::string name = "fits_2592_1944_12_0_100_10_1024_1024.raw";
  RunContext c = context(dir.write_bytes(name, {0}), name);
  ConsoleCapture out;
  EXPECT_EQ(run_simulation(sim, c), kRunNoFrame);
  EXPECT_EQ(out.text().find("does not fit"), std::string::npos);
  EXPECT_NE(out.text().find("input file is null\n"), std::string::npos);
}

TEST_F(Run, CombinedOutputFolderStripsTheNameAtItsLastDot) {
  // A one-letter extension: cutting four characters would eat into the name.
  const std::string name = "s_64_54_12_0_100_10_1024_1024.r";
  RunContext c = context(raw(name, 1), name);
  c.outMode = 1;
  std::snprintf(c.outputFolder, sizeof c.outputFolder, "%s", dir.file("out").c_str());
  std::filesystem::create_directories(dir.file("out"));
  ConsoleCapture out;
  run_simulation(sim, c);
  // The doubled slashes are part of the printed text and must match exactly; as a path they count
  // as single ones.
  const std::string folder = dir.file("out") + "//s_64_54_12_0_100_10_1024_1024//";
  EXPECT_NE(out.text().find("mkdir " + folder + "\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("out path " + folder + "\n" + folder + "\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// ---------------------------------------------------------------------------
// A loader or stage that cannot go on stops the run with its status; the
// engine and the loaders' state are released on the way out.
namespace {

int refusing_step(LoaderCall&) {
  console_printf("refused\n");
  return kStepFailed;
}

// Returns between module_enter and module_leave, as a stage does that gives up halfway.
int failing_module(void* object, IspImage* in, IspImage* out) {
  module_enter(static_cast<Obj*>(object), in, out);
  console_printf("stage failed\n");
  return kModuleFailed;
}

// Stops by exception instead of by return value, so the run has to turn the status it carries into
// its own result.
int unwritable_module(void* object, IspImage* in, IspImage* out) {
  module_enter(static_cast<Obj*>(object), in, out);
  throw RunStopped(kExitOutputFailed);  // as a result file that cannot be written
}

int g_stagesAfter = 0;
// Sits behind BLC in the flow, so its count tells whether a flow got past that stage.
int counting_module(void* object, IspImage* in, IspImage* out) {
  ++g_stagesAfter;
  return blc_probe(object, in, out);
}

struct StopRow {
  const char* what;
  int result;  // of run_simulation
  int status;  // run_stop_status
};

}  // namespace

// Run is already a GoogleTest fixture, so the parameter comes in through WithParamInterface and
// not through TestWithParam.
class RunStops : public Run, public ::testing::WithParamInterface<StopRow> {};

TEST_P(RunStops, TheRunEndsWithTheStatusOfWhatStoppedIt) {
  const StopRow& r = GetParam();
  RecordingLoaders loaders(sim.loaders());
  const std::string what = r.what;
  // Must come after RecordingLoaders is built, which fills this entry too.
  if (what == "loader") loaders.refuse(kStepSetBlcRegs, refusing_step);
  ScopedModuleRegistration blc(sim.modules(),
                               module("BLC", what == "stage" ? failing_module
                                                             : what == "output" ? unwritable_module : blc_probe));
  ScopedModuleRegistration dpc(sim.modules(), module("DPC", counting_module));
  page({{"BLC", "enable", "V1", "close", "close"}, {"DPC", "enable", "V1", "close", "close"}});
  const std::string name = "stop_64_54_12_0_100_10_1024_1024.raw";
  RunContext c = context(raw(name, 3), name);
  // The count is global and would carry over from the row before.
  g_stagesAfter = 0;
  ConsoleCapture out;
  const int result = run_simulation(sim, c);
  EXPECT_EQ(result, r.result) << out.text();
  EXPECT_EQ(run_stop_status(result), r.status);
  if (what == "stage") {
    EXPECT_NE(out.text().find("stage failed\n"), std::string::npos);
    // Three frames are in the file, so 0 also means that no later frame set was started.
    EXPECT_EQ(g_stagesAfter, 0);  // the flow stops at the failed stage
  }
  if (what == "loader") EXPECT_NE(out.text().find("refused\n"), std::string::npos);
  if (what == "none") EXPECT_EQ(g_stagesAfter, 3);
  // Nothing of the input is left in the engine.
  EXPECT_EQ(sim.engine().chromaBuffer, nullptr);
  EXPECT_EQ(sim.engine().awbSaved[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Causes, RunStops,
                         ::testing::Values(StopRow{"none", kRunDone, kExitDone},
                                           StopRow{"loader", kRunStoppedInput, kExitInputFailed},
                                           StopRow{"stage", kRunStoppedModule, kExitModuleFailed},
                                           StopRow{"output", kRunStoppedOutput, kExitOutputFailed}),
                         [](const auto& info) { return std::string(info.param.what); });
