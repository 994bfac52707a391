// Module registry, run hook (register load and switches) and the dispatcher's
// hand-over, pass-through and format-0 copy, with recording fake modules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/modules.h"
#include "pipesim/run_hook.h"
#include "pipesim/simulator.h"

using namespace pipesim;

namespace {

// Fake module object: header, the four switches, hand-over record, block copy.
struct FakeModule {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t usePreset;
  int32_t bypass;
  int32_t uvPlaneGap;
  // These two sit directly before guard, so a four-byte write meant for gicPreset would also
  // change gicEnable, and one meant for gicEnable would change guard.
  int16_t gicPreset;  // 16-bit pair as in GIC
  int16_t gicEnable;
  // Filled with a pattern by preset_switches; a test that finds it altered knows that a switch
  // write ran past its two bytes.
  int32_t guard;
  ModuleHandover handover;
  // Receives the register block that the run hook loads. It must be at least as large as each
  // block the tests load (BlcRegs, HdrRegs, Lsc2Regs), because the comparison after the load reads
  // that many bytes from here.
  alignas(8) unsigned char block[sizeof(Lsc2Regs) + 64];
};
// Checked at compile time: reordering the members into a layout that module_layout_ok rejects
// stops the build rather than failing a test.
static_assert(module_layout_ok<FakeModule>());

// Snapshot of the latest processing call. The switches start at -1, a value that neither the hook
// (0 or 1) nor preset_switches (7) writes, so a field that was not recorded stands out. The block
// is a copy and stays readable whatever becomes of the module object.
struct Seen {
  int calls = 0;
  int32_t enable = -1, usePreset = -1, bypass = -1, uvPlaneGap = -1;
  ModuleHandover handover{};
  std::vector<unsigned char> block;
};
// Global because a plain function, reached through ModuleEntry, has to fill it. Dispatch::SetUp
// resets it, and each later call overwrites everything except the call count.
Seen g_seen;

// Stands in for a real module. module_enter has to come first and module_leave last: the bit depth
// is raised in between, so an input of 12 arrives at the output as 13 only if the header travels
// from the input into the object and on to the output.
int record_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeModule*>(object);
  module_enter(m, in, out);
  ++g_seen.calls;
  g_seen.enable = m->enable;
  g_seen.usePreset = m->usePreset;
  g_seen.bypass = m->bypass;
  g_seen.uvPlaneGap = m->uvPlaneGap;
  g_seen.handover = m->handover;
  g_seen.block.assign(m->block, m->block + sizeof m->block);
  m->hdr.bitDepth += 1;  // a visible change
  module_leave(m, out);
  return 0;
}

// Serves as the construct callback and is also called directly by the run hook tests. Seven is
// neither 0 nor 1, so a switch that still reads 7 afterwards was not written by the hook.
void preset_switches(void* object) {
  auto* m = static_cast<FakeModule*>(object);
  m->enable = m->usePreset = m->bypass = m->uvPlaneGap = 7;
  m->gicPreset = m->gicEnable = 7;
  m->guard = 0x5A5A5A5A;
}

// Describes FakeModule under the given name. Since the hook chooses what to write by name, the
// same object can play each module in turn. The switch descriptors are pairs of offset and width
// in bytes; the 16-bit pair is left out here, and the test that needs it replaces two descriptors.
ModuleEntry fake_entry(const char* name) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(FakeModule);
  e.construct = preset_switches;
  e.processing = record_processing;
  // The hook copies a register block to this offset in the object, so it has to point at the byte
  // array and not at the switches.
  e.regsOffset = offsetof(FakeModule, block);
  e.enable = {offsetof(FakeModule, enable), 4};
  e.usePreset = {offsetof(FakeModule, usePreset), 4};
  e.bypass = {offsetof(FakeModule, bypass), 4};
  e.uvPlaneGap = {offsetof(FakeModule, uvPlaneGap), 4};
  e.handoverOffset = offsetof(FakeModule, handover);
  return e;
}

// ---------------------------------------------------------------------------
struct SwitchCase {
  const char* name;
  int32_t enable, usePreset, bypass, uvPlaneGap;  // 7 = untouched
};

// gtest finds this overload through the argument's type and prints the row's name in messages
// instead of dumping the struct's raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class RunHookSwitches : public ::testing::TestWithParam<SwitchCase> {};

// Runs the hook with no input image, which shows that the switches are set independently of any
// register load, and expects the same result from phase 1 and phase 0.
TEST_P(RunHookSwitches, BothPhasesWriteTheRowsMembers) {
  const SwitchCase& c = GetParam();
  ModuleRegistry modules;
  ScopedModuleRegistration reg(modules, fake_entry(c.name));
  for (int phase : {1, 0}) {
    // A fresh object for each phase, so that what phase 1 wrote cannot make phase 0 look right.
    FakeModule m{};
    preset_switches(&m);
    module_run_hook(modules, c.name, &m, nullptr, phase);
    EXPECT_EQ(m.enable, c.enable) << "phase " << phase;
    EXPECT_EQ(m.usePreset, c.usePreset) << "phase " << phase;
    EXPECT_EQ(m.bypass, c.bypass) << "phase " << phase;
    EXPECT_EQ(m.uvPlaneGap, c.uvPlaneGap) << "phase " << phase;
  }
}

// Each row lists the values expected after the hook. VXUVNR {1, 0, 7, 0}, for example, has enable
// set, usePreset cleared, bypass left alone and uvPlaneGap cleared. The names double as test
// names, so they must be unique and made of letters, digits and underscores; "blc" and "BLC" count
// as different.
INSTANTIATE_TEST_SUITE_P(
    Table, RunHookSwitches,
    ::testing::Values(SwitchCase{"BLC", 1, 0, 7, 7}, SwitchCase{"AWBG", 1, 0, 7, 7},
                      SwitchCase{"DPC", 1, 0, 7, 7}, SwitchCase{"GIC", 1, 0, 7, 7},
                      SwitchCase{"HDR_MERGE", 7, 0, 7, 7}, SwitchCase{"BAYER_NR", 1, 0, 7, 7},
                      SwitchCase{"LSC2", 1, 7, 7, 7}, SwitchCase{"ADRC", 7, 0, 7, 7},
                      SwitchCase{"HDR_TMO", 7, 0, 7, 7}, SwitchCase{"VXDM", 7, 7, 0, 7},
                      SwitchCase{"CTK", 1, 7, 7, 7}, SwitchCase{"VXGAMMA", 1, 7, 7, 7},
                      SwitchCase{"WDR", 1, 0, 7, 7}, SwitchCase{"CSM", 7, 0, 7, 7},
                      SwitchCase{"CONV422", 7, 0, 7, 7}, SwitchCase{"VXCNR", 1, 0, 7, 7},
                      SwitchCase{"MFNR", 1, 7, 7, 7}, SwitchCase{"VXUVNR", 1, 0, 7, 0},
                      SwitchCase{"Y_NR", 1, 7, 7, 7}, SwitchCase{"VXSHARPEN", 1, 7, 7, 7},
                      SwitchCase{"VXEDGEFILTER", 1, 7, 7, 7},
                      // Names without a row get nothing, however close to one.
                      SwitchCase{"CONV422PLUS", 7, 7, 7, 7}, SwitchCase{"LSC", 7, 7, 7, 7},
                      SwitchCase{"CGC", 7, 7, 7, 7}, SwitchCase{"VXDEHAZE", 7, 7, 7, 7},
                      SwitchCase{"STAT_3A_AWB", 7, 7, 7, 7}, SwitchCase{"blc", 7, 7, 7, 7}),
    [](const auto& info) { return std::string(info.param.name[0] == '3' ? "x" : "") + info.param.name; });

// Points the GIC descriptors at the 16-bit pair with width 2. The pair must go from 7 and 7 to 0
// and 1 with guard unchanged, and the 32-bit enable must keep its 7 because no descriptor leads to
// it any more.
TEST(RunHook, SixteenBitSwitchesStayInTheirWidth) {
  ModuleEntry e = fake_entry("GIC");
  e.usePreset = {offsetof(FakeModule, gicPreset), 2};
  e.enable = {offsetof(FakeModule, gicEnable), 2};
  ModuleRegistry modules;
  ScopedModuleRegistration reg(modules, e);
  FakeModule m{};
  preset_switches(&m);
  module_run_hook(modules, "GIC", &m, nullptr, 1);
  EXPECT_EQ(m.gicPreset, 0);
  EXPECT_EQ(m.gicEnable, 1);
  EXPECT_EQ(m.guard, 0x5A5A5A5A);
  EXPECT_EQ(m.enable, 7);
}

// Passes when both calls return: with a null object there is nowhere to write, and the hook has to
// accept that in either phase.
TEST(RunHook, NoObjectWritesNothing) {
  ModuleRegistry modules;
  ScopedModuleRegistration reg(modules, fake_entry("BLC"));
  module_run_hook(modules, "BLC", nullptr, nullptr, 1);
  module_run_hook(modules, "BLC", nullptr, nullptr, 0);
  SUCCEED();
}

TEST(RunHook, PhaseOneLoadsTheBlockByName) {
  IspRegs* regs = new IspRegs{};
  // Nonzero marks in each of the three blocks. The fake object starts out zeroed, so without them
  // an all-zero source would match even if nothing had been loaded.
  regs->blc.level[2][3] = 256;
  regs->hdr.sw_hdrmge_mode = 11;
  regs->hdr.ro_hdrtmo_palpha = 99;
  regs->lsc2.gridRows = 17;
  IspImage* in = alloc_isp_image();
  in->regs = regs;
  ModuleRegistry modules;
  struct Row {
    const char* name;
    size_t offset;
    size_t size;
  };
  // Expected source of each module's load as offset and size within IspRegs. HDR_MERGE, HDR_TMO
  // and ADRC share the one hdr block, so the three rows differ only in name.
  const Row rows[] = {{"BLC", offsetof(IspRegs, blc), sizeof(BlcRegs)},
                      {"HDR_MERGE", offsetof(IspRegs, hdr), sizeof(HdrRegs)},
                      {"HDR_TMO", offsetof(IspRegs, hdr), sizeof(HdrRegs)},
                      {"ADRC", offsetof(IspRegs, hdr), sizeof(HdrRegs)},
                      {"LSC2", offsetof(IspRegs, lsc2), sizeof(Lsc2Regs)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScopedModuleRegistration reg(modules, fake_entry(r.name));
    FakeModule m{};
    // The same object goes through phase 0 and then phase 1. The order matters, because after
    // phase 1 the block is filled and could no longer show that phase 0 left it alone.
    module_run_hook(modules, r.name, &m, in, 0);  // phase 0 loads nothing
    EXPECT_EQ(m.block[0] | m.block[4] | m.block[8], 0);
    module_run_hook(modules, r.name, &m, in, 1);
    EXPECT_EQ(std::memcmp(m.block, reinterpret_cast<unsigned char*>(regs) + r.offset, r.size), 0);
  }
  // Modules without a block receive nothing.
  for (const char* name : {"WDR", "CSM", "MFNR", "CONV422"}) {
    ScopedModuleRegistration reg(modules, fake_entry(name));
    FakeModule m{};
    // Most of the registers are zero, so an unwanted load into a zeroed block could go unnoticed.
    // The 0xEE fill makes even a load of zeros visible.
    std::memset(m.block, 0xEE, sizeof m.block);
    module_run_hook(modules, name, &m, in, 1);
    EXPECT_EQ(m.block[0], 0xEE) << name;
  }
  free_isp_image(in);
  delete regs;
}

// Nested registrations of one name behave like a stack: the inner one hides the outer, leaving its
// scope brings the outer back, and after the last one the name is unknown again. The entry is
// looked up afresh after each change instead of keeping a pointer across it.
TEST(Registry, ScopedRegistrationRestoresThePreviousEntry) {
  ModuleRegistry modules;
  EXPECT_EQ(find_module(modules, "CSM"), nullptr);
  {
    ScopedModuleRegistration a(modules, fake_entry("CSM"));
    EXPECT_EQ(find_module(modules, "CSM")->objectSize, sizeof(FakeModule));
    ModuleEntry other = fake_entry("CSM");
    // A size that differs from the fake's, so that the lookup shows which of the two entries is in
    // force.
    other.objectSize = 4096;
    {
      ScopedModuleRegistration b(modules, other);
      EXPECT_EQ(find_module(modules, "CSM")->objectSize, size_t{4096});
    }
    EXPECT_EQ(find_module(modules, "CSM")->objectSize, sizeof(FakeModule));
  }
  EXPECT_EQ(find_module(modules, "CSM"), nullptr);
}

// ---------------------------------------------------------------------------
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    IspEngine& e = sim.engine();
    // Saves the engine's bytes from its start up to, but not including, imageA. A member that
    // SetUp redirects to fixture memory has to lie in that range, or TearDown will not put it
    // back.
    saved_ = std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&e),
                                        reinterpret_cast<unsigned char*>(&e.imageA));
    e.input = &e.imageA;
    e.output = &e.imageB;
    // Both images share the engine's own registers, so a test can set a value in engine().regs and
    // find it in the block loaded into the module.
    e.imageA.regs = e.imageB.regs = &e.regs;
    e.bayerNrBuffer = &buffers[0];
    e.toneBuffer = tone;
    e.adrcBuffer = adrcState;
    e.ynrBuffer = &buffers[1];
    e.chromaBuffer = &buffers[2];
    e.altChromaBuffers[0] = &buffers[3];
    e.altChromaBuffers[1] = &buffers[4];
    for (int i = 0; i < 6; ++i) e.dehazeBuffers[i] = &buffers[5 + i];
    // The frame number and run counters start at zero because the tests compare them, and the
    // buffers chosen from them, with absolute values.
    e.frameNumber = 0;
    e.bayerNrRunCount = e.toneRunCount = e.adrcRunCount = e.dehazeRunCount = 0;
    IspImage& in = *e.input;
    // Any nonzero code would avoid the format-0 copy; the pass-through test expects exactly this 3
    // to turn up at the output.
    in.formatCode = 3;
    in.common.width = 64;
    in.common.height = 54;
    in.common.frameCount = 1;
    in.common.bitDepth = 12;
    // Marks the first and last samples of the 64 x 54 frame, indexes 0 and 3455, so a copy that
    // stops short shows up at its end.
    in.slotData[0][0] = 4321;
    in.slotData[0][64 * 54 - 1] = 1234;
    g_seen = Seen{};
  }
  void TearDown() override {
    // The buffers are the fixture's: the engine forgets them before its end.
    IspEngine& e = sim.engine();
    // Puts the engine's original pointers and counters back. The simulator is a member of the
    // fixture and is destroyed after TearDown, so its destructor finds the values it had before
    // SetUp.
    std::memcpy(&e, saved_.data(), saved_.size());
  }
  IspEngine& engine() { return sim.engine(); }

  Simulator sim{1};

  int buffers[16] = {};
  // Unlike the buffers above, this one is read: after HDR_TMO runs, its words are copied back into
  // the hdr registers.
  int32_t tone[32] = {};
  int32_t adrcState[32] = {};

 private:
  std::vector<unsigned char> saved_;
};

TEST_F(Dispatch, FormatZeroIsAByteCopyWithoutAnyCall) {
  ScopedModuleRegistration reg(sim.modules(), fake_entry("BLC"));
  engine().input->formatCode = 0;
  engine().input->common.formatWord = raw_input_format_word(0);
  // A stale value that the copy has to replace with the input's zero, which shows that samples
  // between the two marks are copied too.
  engine().output->slotData[0][1] = 77;
  EXPECT_EQ(dispatch_module(sim, "BLC", "V1"), kDispatchNoFormat);
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_EQ(engine().output->formatCode, 0);
  EXPECT_EQ(engine().output->slotData[0][0], 4321);
  EXPECT_EQ(engine().output->slotData[0][1], 0);
  EXPECT_EQ(engine().output->slotData[0][64 * 54 - 1], 1234);
  EXPECT_STREQ(engine().output->moduleName, "BLC");
}

// Follows one full run: the object is constructed with sevens, the hook loads the BLC block and
// sets enable and usePreset, and then processing records what it finds. Bypass is still 7 because
// BLC has no entry for it.
TEST_F(Dispatch, RunsTheModuleWithSwitchesSetAndHeaderCarried) {
  ScopedModuleRegistration reg(sim.modules(), fake_entry("BLC"));
  engine().regs.blc.level[0][0] = 240;
  EXPECT_EQ(dispatch_module(sim, "BLC", "V1"), kDispatchRan);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.enable, 1);
  EXPECT_EQ(g_seen.usePreset, 0);
  EXPECT_EQ(g_seen.bypass, 7);
  int32_t firstLevel;
  // Copied out with memcpy because the recorded block is a plain byte vector and should not be
  // read through an int32_t pointer.
  std::memcpy(&firstLevel, g_seen.block.data() + offsetof(BlcRegs, level), 4);
  EXPECT_EQ(firstLevel, 240);
  EXPECT_EQ(engine().output->common.bitDepth, 13);
  EXPECT_STREQ(engine().input->moduleName, "BLC");
}

// CSM and VXDM are names with rows in the hook's table but are not registered in this test; the
// other names do not run. Both cases must give the same result: kDispatchNotRun and an output
// equal to the input.
TEST_F(Dispatch, NamesThatDoNotRunAndModulesNotBuiltPassThrough) {
  for (const char* name : {"STAT_3A", "DRC", "SCALING", "GAMMA", "NOPE", "CSM", "VXDM"}) {
    SCOPED_TRACE(name);
    // The output is spoiled again on every pass; otherwise the previous name's correct copy would
    // satisfy the checks for this one.
    engine().output->formatCode = 0;
    std::memset(engine().output->slotData[0], 0, 64 * 54 * 2);
    engine().output->common.width = 1;
    EXPECT_EQ(dispatch_module(sim, name, ""), kDispatchNotRun);
    EXPECT_EQ(engine().output->formatCode, 3);
    EXPECT_EQ(engine().output->common.width, 64);
    EXPECT_EQ(engine().output->slotData[0][0], 4321);
    EXPECT_EQ(engine().output->slotData[0][64 * 54 - 1], 1234);
  }
  EXPECT_EQ(g_seen.calls, 0);
}

// CONV422 takes buffer frame % 2, giving a, b, a. From frame 1 on, VXCNR receives the buffer
// CONV422 had one frame earlier: a in frame 1 and b in frame 2. Frame 0 has no predecessor, so
// both get a.
TEST_F(Dispatch, AlternatingChromaBuffersFollowTheFrameNumber) {
  ScopedModuleRegistration conv(sim.modules(), fake_entry("CONV422"));
  ScopedModuleRegistration cnr(sim.modules(), fake_entry("VXCNR"));
  void* a = engine().altChromaBuffers[0];
  void* b = engine().altChromaBuffers[1];
  const void* expectConv[3] = {a, b, a};
  const void* expectCnr[3] = {a, a, b};
  for (int frame = 0; frame < 3; ++frame) {
    engine().frameNumber = frame;
    dispatch_module(sim, "CONV422", "V1");
    EXPECT_EQ(g_seen.handover.buffers[0], engine().chromaBuffer);
    EXPECT_EQ(g_seen.handover.buffers[1], expectConv[frame]) << frame;
    // This overwrites g_seen, so the CONV422 hand-over has to be checked before this call.
    dispatch_module(sim, "VXCNR", "V1");
    EXPECT_EQ(g_seen.handover.buffers[0], expectCnr[frame]) << frame;
  }
}

// A module sees the number of its earlier runs: BAYER_NR is handed 0, 1 and 2, and the engine's
// own count stands at 3 afterwards.
TEST_F(Dispatch, CountersAreHandedOverBeforeTheIncrement) {
  ScopedModuleRegistration nr(sim.modules(), fake_entry("BAYER_NR"));
  ScopedModuleRegistration tmo(sim.modules(), fake_entry("HDR_TMO"));
  ScopedModuleRegistration adrc(sim.modules(), fake_entry("ADRC"));
  for (int run = 0; run < 3; ++run) {
    dispatch_module(sim, "BAYER_NR", "V2");
    EXPECT_EQ(g_seen.handover.counter, run);
    EXPECT_EQ(g_seen.handover.buffers[0], engine().bayerNrBuffer);
  }
  EXPECT_EQ(engine().bayerNrRunCount, 3);
  // HDR_TMO and ADRC each keep their own buffer and counter, handed over as its
  // low 16 bits.
  engine().toneRunCount = 0x10000 + 5;
  dispatch_module(sim, "HDR_TMO", "V1");
  EXPECT_EQ(g_seen.handover.counter, 5);
  EXPECT_EQ(g_seen.handover.buffers[0], engine().toneBuffer);
  for (int run = 0; run < 2; ++run) {
    dispatch_module(sim, "ADRC", "V1");
    EXPECT_EQ(g_seen.handover.counter, run);
    EXPECT_EQ(g_seen.handover.buffers[0], engine().adrcBuffer);
  }
  // The first HDR_TMO run moved its counter from 0x10005 to 0x10006 and the two ADRC runs left it
  // alone, so the low 16 bits are now 6.
  dispatch_module(sim, "HDR_TMO", "V1");
  EXPECT_EQ(g_seen.handover.counter, 6);
  EXPECT_EQ(engine().adrcRunCount, 2);
}

// Each word of the tone buffer holds 1000 plus its index, so an expected value names the word it
// came from: 1009 is word 9 and 1015 is word 15. The -77 in sw_adrc_big_en must survive the
// read-back.
TEST_F(Dispatch, ToneMappingStateIsReadBackWithoutReachingAdrc) {
  ScopedModuleRegistration tmo(sim.modules(), fake_entry("HDR_TMO"));
  for (int i = 0; i < 32; ++i) tone[i] = 1000 + i;
  engine().regs.hdr.sw_adrc_big_en = -77;
  dispatch_module(sim, "HDR_TMO", "V1");
  EXPECT_EQ(engine().regs.hdr.ro_hdrtmo_lgmin, 1000);
  EXPECT_EQ(engine().regs.hdr.ro_hdrtmo_palpha, 1009);
  EXPECT_EQ(engine().regs.hdr.hdrtmo_last_lgscl, 1010u);
  EXPECT_EQ(engine().regs.hdr.readback_reserved[2], 1015);
  EXPECT_EQ(engine().regs.hdr.sw_adrc_big_en, -77);
}

// Exchanges the two pointers in the object's hand-over before recording, so g_seen shows them
// already swapped. It relies on module_enter, which runs after the swap, leaving the hand-over
// untouched.
int swap_dehaze(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeModule*>(object);
  std::swap(m->handover.buffers[0], m->handover.buffers[1]);
  return record_processing(object, in, out);
}

TEST_F(Dispatch, DehazeBuffersComeBackExchanged) {
  ModuleEntry e = fake_entry("VXDEHAZE");
  e.processing = swap_dehaze;
  ScopedModuleRegistration reg(sim.modules(), e);
  // Both pointers are noted before the run because the dispatcher stores the object's hand-over
  // back into the engine, which replaces them there.
  void* first = engine().dehazeBuffers[0];
  void* second = engine().dehazeBuffers[1];
  dispatch_module(sim, "VXDEHAZE", "V2");
  EXPECT_EQ(engine().dehazeBuffers[0], second);
  EXPECT_EQ(engine().dehazeBuffers[1], first);
  EXPECT_EQ(engine().dehazeRunCount, 1);
}
}  // namespace
