// Engine: format code of a flow's input, slot pointers, frame flows with dumps
// and counters, and the AWB pass that leaves the images as they were.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/modules.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;
using pipesim_test::TempDir;

namespace {

// One call of first_module_format_code and the code it must return. An expected value of -1 marks
// a module id for which the function gives no format code.
struct FormatRow {
  int32_t id;
  int frameCount, outBits, expected;
};

TEST(EngineFormat, FirstModuleDecidesTheInputFormat) {
  // Some ids appear twice with one argument changed, to show what the code depends on: kModuleBlc
  // gives 3 with one frame but 1 with two, and kModuleMfnr gives 5 at 8 output bits but 6 at 10.
  const FormatRow rows[] = {
      {kModuleBayerNr, 1, 8, 3}, {kModuleLsc, 2, 8, 2},      {kModuleLsc2, 3, 8, 2},
      {kModuleBlc, 1, 8, 3},     {kModuleBlc, 2, 8, 1},      {kModuleAdrc, 3, 8, 1},
      {kModuleStat3AAwb, 1, 8, 3}, {kModuleHdrMerge, 1, 8, 1}, {kModuleHdrTmo, 2, 8, 3},
      {kModuleVxdm, 1, 8, 3},    {kModuleCsm, 1, 8, 4},      {kModuleConv422Plus, 1, 8, 4},
      {kModuleMfnr, 1, 8, 5},    {kModuleMfnr, 1, 10, 6},    {kModuleCgc, 1, 8, 5},
      {kModuleYnr, 1, 12, 6},    {kModuleDrc, 1, 8, -1},     {kModuleLdch, 1, 8, -1},
      {kModuleVxcnr, 1, 8, -1},  {kModuleFish, 1, 8, -1},    {kModule3dlut, 1, 8, -1},
      {kModuleNone, 1, 8, -1}};
  for (const FormatRow& r : rows) {
    EXPECT_EQ(first_module_format_code(r.id, r.frameCount, r.outBits), r.expected)
        << "id " << r.id << " frames " << r.frameCount << " bits " << r.outBits;
  }
}

// ---------------------------------------------------------------------------
struct FakeObject {
  // Filled from the input image by module_enter and handed to the output image by module_leave, so
  // a header change meant for the next stage has to be made here between the two calls.
  ImageHeaderCommon hdr;
  // None of the processing functions below writes this. The engine reaches it through
  // passCountOffset, and the AWB test reads it back from the object the engine keeps.
  int32_t passCount;
};

// Counts calls of the freeLists hook set in entry(). SetUp clears it, so each test counts from
// zero.
int g_freeLists = 0;
// The AWB test expects these in the image header multiplied by 1024, for example 1.5 as 1536.
float g_awbGains[4] = {1.5f, 1.0f, 1.0f, 2.0f};

int copy_through(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  // Samples are two bytes wide. Starting the product with size_t{2} keeps the whole multiplication
  // in size_t.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * in->common.width * in->common.height);
  module_leave(m, out);
  return 0;
}

int to_rgb(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  const int pixels = in->common.width * in->common.height;
  for (int p = 0; p < pixels; ++p) {
    // Writes three interleaved samples per pixel, so a 64 x 54 picture grows from 3456 to 10368
    // samples.
    for (int c = 0; c < 3; ++c) out->slotData[0][3 * p + c] = in->slotData[0][p];
  }
  m->hdr.formatWord = 0x20024000;  // 12 bits a component
  // Written straight to the output image, because module_leave hands on the header but leaves the
  // format code alone. It must come after module_enter, which sets the code to that of the input.
  out->formatCode = 4;
  module_leave(m, out);
  return 0;
}

int awb_statistics(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  std::memcpy(m->hdr.awbGains, g_awbGains, sizeof g_awbGains);
  m->hdr.awbDamp = 0.25f;
  m->hdr.awbMode = 7;
  std::memcpy(out->slotData[0], in->slotData[0], size_t{2} * in->common.width * in->common.height);
  // The ramp from prepare() stays below 4096, so 9999 cannot be mistaken for an input sample when
  // the test compares the picture afterwards.
  out->slotData[0][0] = 9999;  // the pass must not leave this behind
  module_leave(m, out);
  return 0;
}

ModuleEntry entry(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(FakeObject);
  e.processing = fn;
  // The engine knows the object only as raw memory of objectSize bytes, so it needs the byte
  // offset to find the counter.
  e.passCountOffset = offsetof(FakeObject, passCount);
  e.freeLists = [](void*) { ++g_freeLists; };
  return e;
}

// Fixture for whole flows. A test registers its modules, calls flow(), adjusts desc, calls
// engine_setup, and then calls prepare(n) before each frame set it runs.
class EngineFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    desc = PipelineDesc{};
    for (int i = 0; i < kMaxFlowModules; ++i) {
      // desc holds pointers into the fixture's own text buffers, so flow() can write the names
      // later without setting the pointers again.
      desc.moduleNames[i] = names[i];
      desc.moduleVersions[i] = versions[i];
    }
    std::snprintf(desc.runInfo.outputFolder, kRunInfoTextBytes, "%s", dir.path().string().c_str());
    std::snprintf(desc.runInfo.fileName, kRunInfoTextBytes, "img.raw");
    std::snprintf(desc.runInfo.inputPath, kRunInfoTextBytes, "%s", dir.file("img.raw").c_str());
    desc.framesPerSet = 1;
    g_freeLists = 0;
  }
  void TearDown() override {
    engine_teardown(sim);
    IspEngine& e = sim.engine();
    // names and versions are declared after sim and are therefore destroyed before it. Clearing
    // the pointers keeps the engine from holding addresses of buffers that are gone.
    for (int i = 0; i < kMaxFlowModules; ++i) e.moduleNames[i] = e.moduleVersions[i] = nullptr;
  }

  // Rewrites the module list from the start, with moduleCount as the write index. The caller must
  // pass at most kMaxFlowModules names; a name longer than its buffer is cut by snprintf.
  void flow(std::initializer_list<const char*> modules) {
    desc.moduleCount = 0;
    for (const char* m : modules) {
      std::snprintf(names[desc.moduleCount], kModuleTextBytes, "%s", m);
      desc.moduleIds[desc.moduleCount] = module_id_from_name(m);
      ++desc.moduleCount;
    }
  }

  // Prepares frame set n with a 64 x 54 ramp in slot 0 (and slot 1 for HDR).
  void prepare(int n) {
    // Only set 0 is announced as the first, so later sets continue the engine's frame and dump
    // counts.
    desc.firstFrameSet = n == 0 ? 1 : 0;
    // Fetched on every call, because a flow with an odd number of modules ends with the input and
    // output images exchanged.
    IspImage& in = *engine_input_image(sim);
    in.common.width = in.common.imageWidth = 64;
    in.common.height = in.common.imageHeight = 54;
    in.common.bitDepth = 12;
    in.common.formatWord = raw_input_format_word(3);
    in.common.iso = 100;
    in.common.awbLoops = 2;
    ConsoleCapture quiet;
    engine_prepare_frame(sim, desc);
    for (int k = 0; k < desc.framesPerSet; ++k) {
      // The value depends on pixel, set and exposure, so mixed-up sets or slots would show: pixel
      // 10 of set 2 is 24 in slot 0 and 25 in slot 1.
      for (int p = 0; p < 64 * 54; ++p) in.slotData[k][p] = static_cast<uint16_t>((p + 7 * n + k) % 4096);
    }
  }

  Simulator sim{1};
  TempDir dir;
  PipelineDesc desc{};
  char names[kMaxFlowModules][kModuleTextBytes] = {};
  char versions[kMaxFlowModules][kModuleTextBytes] = {};
};

// No flow is run here; preparing the frame must be enough. Code 1 is the one the table above gives
// for BLC with two frames.
TEST_F(EngineFlow, HdrInputPointsEveryExposureSlot) {
  ScopedModuleRegistration blc(sim.modules(), entry("BLC", copy_through));
  flow({"BLC"});
  desc.framesPerSet = 2;
  engine_setup(sim, desc);
  prepare(0);
  IspImage& in = *engine_input_image(sim);
  EXPECT_EQ(in.formatCode, 1);
  EXPECT_EQ(in.common.slots[0], in.slotData[0]);
  EXPECT_EQ(in.common.slots[1], in.slotData[1]);
  EXPECT_EQ(in.common.frameCount, 2);
}

TEST_F(EngineFlow, PictureDumpsCountFramesAndNotRunModulesWriteNothing) {
  ScopedModuleRegistration blc(sim.modules(), entry("BLC", copy_through));
  ScopedModuleRegistration dm(sim.modules(), entry("VXDM", to_rgb));
  flow({"BLC", "VXDM", "CSM"});  // CSM is not built: passes through, never dumped
  // Dump flags are indexed by module id, while dumpCounters below is indexed by position in the
  // flow: 1 is VXDM and 2 is CSM.
  desc.runInfo.dumpFlags[kModuleVxdm] = kDumpPicture;
  desc.runInfo.dumpFlags[kModuleCsm] = kDumpPicture | kDumpData;
  engine_setup(sim, desc);
  IspEngine& e = sim.engine();
  ConsoleCapture out;
  for (int n = 0; n < 3; ++n) {
    prepare(n);
    run_frame_flow(sim);
    // Both format codes are zero once a flow has ended, so each frame set needs its own prepare()
    // call.
    EXPECT_EQ(e.imageA.formatCode, 0);
    EXPECT_EQ(e.imageB.formatCode, 0);
  }
  EXPECT_EQ(e.frameNumber, 3);
  EXPECT_EQ(e.dumpCounters[1], 3);
  EXPECT_EQ(e.dumpCounters[2], 0);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(std::filesystem::exists(dir.file("img.raw_vxdm_" + std::to_string(n) + ".png"))) << n;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("img.raw_csm.rgb")));
  // The format printed is the one VXDM receives, still 3 because BLC keeps it, not the 4 it
  // produces. Frame number 2 belongs to the third frame, since counting starts at 0.
  EXPECT_NE(out.text().find("name VXDM img_fmt 3 mCurrFrameNum 2 name " + dir.file("img.raw") +
                            "\nin flow VXDM\nVXDM            : time = "),
            std::string::npos);
  // Three modules: the roles were exchanged an odd number of times.
  EXPECT_EQ(e.input, &e.imageB);
}

TEST_F(EngineFlow, AwbPassLeavesTheImagesAndWritesOnlyItsResults) {
  ScopedModuleRegistration blc(sim.modules(), entry("BLC", copy_through));
  ScopedModuleRegistration lsc2(sim.modules(), entry("LSC2", copy_through));
  ScopedModuleRegistration awb(sim.modules(), entry("STAT_3A_AWB", awb_statistics));
  ScopedModuleRegistration dm(sim.modules(), entry("VXDM", to_rgb));
  flow({"BLC", "VXDM"});
  // Dumping is switched on for the pass modules on purpose, so that missing files prove the pass
  // suppresses dumps.
  for (int id : {kModuleBlc, kModuleLsc2, kModuleStat3AAwb}) desc.runInfo.dumpFlags[id] = 3;
  engine_setup(sim, desc);
  IspEngine& e = sim.engine();
  prepare(0);
  IspImage* before = e.input;
  // Header and samples are copied out, since the pass works on the engine's own images and a
  // pointer would only show the later state.
  std::vector<unsigned char> header(reinterpret_cast<unsigned char*>(&before->common),
                                    reinterpret_cast<unsigned char*>(&before->common) + sizeof(ImageHeaderCommon));
  std::vector<uint16_t> samples(before->slotData[0], before->slotData[0] + 64 * 54);
  ConsoleCapture quiet;
  run_awb_pass(sim, 1, 0);
  EXPECT_EQ(e.input, before);
  EXPECT_EQ(e.input->formatCode, 3);
  // The flow set up by the test must be in place again after the pass, with its count and its
  // names.
  EXPECT_EQ(e.moduleCount, 2);
  EXPECT_STREQ(e.moduleNames[1], "VXDM");
  EXPECT_EQ(std::vector<uint16_t>(e.input->slotData[0], e.input->slotData[0] + 64 * 54), samples);
  const float expected[4] = {1536, 1024, 1024, 2048};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(e.input->common.awbGains[c], expected[c]);
  EXPECT_EQ(e.input->common.awbDamp, 0.25f);
  EXPECT_EQ(e.input->common.awbMode, 7);
  // Apart from the results the header is as before.
  ImageHeaderCommon now = e.input->common;
  // Puts the old gains back, and the next lines zero the other two results, which were zero before
  // the pass. After that a single memcmp can cover the whole header.
  std::memcpy(now.awbGains, reinterpret_cast<const ImageHeaderCommon*>(header.data())->awbGains, sizeof now.awbGains);
  now.awbDamp = 0;
  now.awbMode = 0;
  EXPECT_EQ(std::memcmp(&now, header.data(), sizeof now), 0);
  EXPECT_EQ(e.frameNumber, 1);  // not the last loop: the pass flow still counts
  EXPECT_EQ(g_freeLists, 0);
  EXPECT_EQ(static_cast<FakeObject*>(e.awbStatObjects[0])->passCount, 1);

  // prepare() sets awbLoops to 2, so loop index 1 is the last one. Only now is the frame number
  // reset and the freeLists hook called.
  run_awb_pass(sim, 1, 1);  // last loop of the last frame set
  EXPECT_EQ(e.frameNumber, 0);
  EXPECT_EQ(g_freeLists, 1);
  EXPECT_EQ(e.awbPassCounters[0], 2);
  // No dump at all during the passes.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()) ||
              !std::filesystem::exists(dir.file("img.raw_blc.raw")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("img.raw_blc_0_.bmp")));

  // The frame flow afterwards runs the real flow.
  run_frame_flow(sim);
  // The same dump flags now produce the file, which shows they were in force during the passes.
  EXPECT_TRUE(std::filesystem::exists(dir.file("img.raw_blc.raw")));
}
}  // namespace
