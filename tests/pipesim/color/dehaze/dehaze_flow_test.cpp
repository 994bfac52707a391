// VXDEHAZE through the engine's dispatcher over three frames: the grids,
// curves and packed IIR states carried in the hand-over give the same frames
// as one work block kept by hand, the run counter reads 0, 1, 2, and a new
// input starts over.

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "../../console_capture.h"
#include "../../temp_dir.h"
#include "../colour_test_util.h"
#include "dehaze_test_util.h"
#include "pipesim/color/colour_modules.h"
#include "pipesim/color/dehaze/dehaze.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/modules.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using namespace dehaze_test;
using pipesim_test::ConsoleCapture;
using pipesim_test::TempDir;

namespace {

constexpr int W = 64, H = 48;

// The processing hook is a plain function with no access to the fixture, so the counters are
// collected in a global that SetUp clears before each test.
std::vector<int32_t> g_counters;

int recording_processing(void* object, IspImage* in, IspImage* out) {
  // The counter is read before the real processing runs, so it shows what the dispatcher handed
  // over.
  g_counters.push_back(static_cast<DehazeModule*>(object)->handover.counter);
  return dehaze_processing(object, in, out);
}

class DehazeFlow : public ::testing::TestWithParam<const char*> {
 protected:
  Simulator sim{1};

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd_ = buf;
    // Files that the stage opens by relative name land in the temporary directory. TearDown
    // changes back before dir_ is destroyed, so the process is not left in a deleted directory.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    register_colour_modules(sim.modules());
    // This is a copy of the registered entry with only the processing function replaced; run_input
    // registers it for the length of one input.
    entry_ = *find_module(sim.modules(), "VXDEHAZE");
    entry_.processing = recording_processing;
    g_counters.clear();
    std::snprintf(name_, sizeof name_, "VXDEHAZE");
    std::snprintf(version_, sizeof version_, "%s", GetParam());
    desc_.moduleNames[0] = name_;
    desc_.moduleVersions[0] = version_;
    desc_.moduleIds[0] = module_id_from_name("VXDEHAZE");
    desc_.moduleCount = 1;
    desc_.framesPerSet = 1;
    desc_.firstFrameSet = 1;
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    // The names given to the engine lie in name_ and version_, which are destroyed before sim, so
    // the pointers are cleared while the arrays still exist.
    for (int i = 0; i < kMaxFlowModules; ++i) e.moduleNames[i] = e.moduleVersions[i] = nullptr;
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
  }

  VxdehazeRegs regs() const {
    VxdehazeRegs r = v1_regs();
    if (std::strcmp(GetParam(), "V2") == 0) {
      r.sigma = 42;
      r.wt_sigma = 16;
      r.air_sigma = 8;
      r.tmax_sigma = 500;
      r.grid_fnum = 4;  // grid_fnum
    }
    return r;
  }

  // One input of three frames through the dispatcher.
  std::vector<std::vector<uint16_t>> run_input() {
    ScopedModuleRegistration reg(sim.modules(), entry_);
    engine_setup(sim, desc_);
    IspEngine& e = sim.engine();
    e.regs.vxdehaze = regs();
    void* buffers[5];
    // The five pointers are noted before the first frame and compared after each one: a stage may
    // rearrange its hand-over, but the engine's own set must keep its order.
    std::memcpy(buffers, e.dehazeBuffers, sizeof buffers);
    std::vector<std::vector<uint16_t>> outs;
    for (int frame = 0; frame < 3; ++frame) {
      const Frame f = hazy_frame(W, H, 100 + frame);
      IspImage& in = *e.input;
      in.common.width = W;
      in.common.height = H;
      in.common.bitDepth = 12;
      in.formatCode = 4;
      std::snprintf(in.common.vxdehazeVersion, sizeof in.common.vxdehazeVersion, "%s", GetParam());
      std::memcpy(in.slotData[0], f.samples.data(), f.samples.size() * 2);
      {
        ConsoleCapture quiet;
        EXPECT_EQ(dispatch_module(sim, "VXDEHAZE", GetParam()), kDispatchRan);
      }
      // The samples are copied out before the swap, since the next frame uses this image as its
      // input. The input reference is taken anew in each round for the same reason.
      outs.emplace_back(e.output->slotData[0], e.output->slotData[0] + f.samples.size());
      std::swap(e.input, e.output);
      EXPECT_EQ(std::memcmp(buffers, e.dehazeBuffers, sizeof buffers), 0) << "the five buffers stay the engine's";
      ModuleHandover h{};
      std::memcpy(h.buffers, e.dehazeBuffers, sizeof h.buffers);
      // The IIR states are unpacked from the engine's buffers, and the grid and curve copied,
      // while those buffers are in use; engine_teardown follows the loop. Each frame overwrites
      // the last copy, so the values after frame 2 remain.
      lastStates_ = dehaze_work_from(h);
      std::memcpy(lastGrid_, e.dehazeBuffers[1], sizeof lastGrid_);
      std::memcpy(lastCurve_, e.dehazeBuffers[2], sizeof lastCurve_);
    }
    EXPECT_EQ(e.dehazeRunCount, 3);
    engine_teardown(sim);
    return outs;
  }

  TempDir dir_;
  std::string cwd_;
  ModuleEntry entry_;
  PipelineDesc desc_{};
  char name_[kModuleTextBytes] = {};
  char version_[kModuleTextBytes] = {};
  DehazeWork lastStates_{};
  uint16_t lastGrid_[12] = {};
  uint16_t lastCurve_[64] = {};
};

TEST_P(DehazeFlow, HandOverCarriesTheWorkBlockAcrossFrames) {
  const auto outs = run_input();
  EXPECT_EQ(g_counters, (std::vector<int32_t>{0, 1, 2}));

  // The same three frames on one module object and one work block of our own.
  OwnWork w;
  DehazeModule m{};
  m.regs = regs();
  pipesim_test::ImagePtr in = pipesim_test::make_image(), out = pipesim_test::make_image();
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const Frame f = hazy_frame(W, H, 100 + frame);
    in->common.width = W;
    in->common.height = H;
    in->common.bitDepth = 12;
    std::snprintf(in->common.vxdehazeVersion, sizeof in->common.vxdehazeVersion, "%s", GetParam());
    std::memcpy(in->slotData[0], f.samples.data(), f.samples.size() * 2);
    // This does by hand what the dispatcher does between frames: pack the work block into the
    // hand-over, set the run counter, process, and unpack the result for the next frame. Skipping
    // the unpacking would lose the states that the filters carry over.
    dehaze_work_store(w.work, &m.handover);
    m.handover.counter = frame;
    ConsoleCapture quiet;
    dehaze_processing(&m, in.get(), out.get());
    w.work = dehaze_work_from(m.handover);
    ASSERT_EQ(outs[frame], std::vector<uint16_t>(out->slotData[0], out->slotData[0] + f.samples.size()));
  }
  // Equal images alone could hide a state that differs but has not yet shown in the samples, so
  // the final states, grid and curve are compared as well.
  EXPECT_EQ(lastStates_.wt_iir, w.work.wt_iir);
  EXPECT_EQ(lastStates_.air_iir, w.work.air_iir);
  EXPECT_EQ(lastStates_.tmax_iir, w.work.tmax_iir);
  EXPECT_EQ(std::memcmp(lastGrid_, w.work.haze_grid, sizeof lastGrid_), 0);
  EXPECT_EQ(std::memcmp(lastCurve_, w.work.curve_r, sizeof lastCurve_), 0);
}

TEST_P(DehazeFlow, SecondInputStartsOver) {
  const auto first = run_input();
  const auto second = run_input();
  EXPECT_EQ(g_counters, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  // The counter starts again at 0 and the frames match those of the first input, which would not
  // hold if a grid, curve or filter state that affects them were carried over.
  EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(Versions, DehazeFlow, ::testing::Values("V1", "V2"));

}  // namespace
