// HDR_TMO and ADRC through the dispatcher over three frames: each keeps its own
// state record and frame count, the tone-mapping statistics are read back into
// their register words and ADRC's words stay as the loader left them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/raw/adrc.h"
#include "pipesim/raw/hdr_tmo.h"
#include "pipesim/raw/raw_modules.h"
#include "pipesim/simulator.h"
#include "hdr_test_params.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

constexpr int W = 48, H = 36;
constexpr size_t N = size_t{W} * H;

// Multiplies a 12-bit frame by bright and dark stripes 12 columns wide, which move 4 columns per
// frame so that state carried between frames matters. Column 8 is bright (200) in frame 0 and dark
// (6) in frame 1, where 8 + 4 reaches 12. The largest value, 4095 * 200 = 819000, fits in 20 bits.
std::vector<uint32_t> merged_frame(int frame) {
  const auto f = seeded_frame(W, H, 12, 70 + frame);
  std::vector<uint32_t> w(N);
  for (size_t i = 0; i < N; ++i) w[i] = f[i] * ((i % W + 4 * frame) % 24 < 12 ? 200u : 6u);
  return w;
}

// Drives the two stages by hand through one engine: load fills the input image, run dispatches a
// stage and makes its output the next input. The descriptor points into names_ and versions_,
// which must stay alive while the engine uses them.
class HdrFlow : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    register_raw_modules(sim.modules());
    for (int i = 0; i < kMaxFlowModules; ++i) {
      desc_.moduleNames[i] = names_[i];
      desc_.moduleVersions[i] = versions_[i];
    }
    const char* flow[2] = {"HDR_TMO", "ADRC"};
    for (int i = 0; i < 2; ++i) {
      std::snprintf(names_[i], kModuleTextBytes, "%s", flow[i]);
      desc_.moduleIds[i] = module_id_from_name(flow[i]);
    }
    desc_.moduleCount = 2;
    desc_.framesPerSet = 1;
    desc_.firstFrameSet = 1;
    EngineFrame frame;
    frame.width = W;
    frame.height = H;
    engine_setup(sim, desc_, frame);
    IspEngine& e = sim.engine();
    // No parameter loader runs here. The registers are cleared and then filled for both stages,
    // after engine_setup.
    std::memset(&e.regs, 0, sizeof e.regs);
    set_tmo_test_regs(e.regs.hdr);
    set_adrc_test_regs(e.regs.hdr);
  }
  void TearDown() override {
    engine_teardown(sim);
    IspEngine& e = sim.engine();
    // sim is the first member and so is destroyed last, after names_ and versions_. Clearing the
    // pointers leaves none in the engine to storage that is gone.
    for (int i = 0; i < kMaxFlowModules; ++i) e.moduleNames[i] = e.moduleVersions[i] = nullptr;
  }

  // Loads a merged frame into the engine's input image.
  void load(const std::vector<uint32_t>& frame) {
    IspImage& in = *sim.engine().input;
    in.common.width = in.common.imageWidth = W;
    in.common.height = in.common.imageHeight = H;
    in.common.bitDepth = 20;
    in.common.frameCount = 1;
    in.common.dGain = 2048;
    in.common.toneWork = plane_.data();
    in.common.expTime[1] = 0.02f;
    in.common.expGain[1] = 1.0f;
    // Format 2 with 20 bits is what the merge leaves in its output header. Samples are 32 bits
    // wide, so the copy is N * 4 bytes although slotData is addressed as 16-bit data.
    in.formatCode = 2;
    std::memcpy(in.slotData[0], frame.data(), N * 4);
  }
  std::vector<uint16_t> run(const char* name) {
    ConsoleCapture quiet;
    EXPECT_EQ(dispatch_module(sim, name, "V1"), kDispatchRan);
    IspEngine& e = sim.engine();
    // After the swap the fresh output is the input image, which is why the result is read from
    // there. Two stages per frame swap twice.
    std::swap(e.input, e.output);
    return std::vector<uint16_t>(e.input->slotData[0], e.input->slotData[0] + N);
  }

  std::vector<uint16_t> plane_ = std::vector<uint16_t>(N);
  PipelineDesc desc_{};
  char names_[kMaxFlowModules][kModuleTextBytes] = {};
  char versions_[kMaxFlowModules][kModuleTextBytes] = {};
};

TEST_F(HdrFlow, ToneMappingAndAdrcEachReadOnlyTheirOwnState) {
  // Copied before the first run, because tone mapping writes its statistics back into the engine's
  // registers and the kernels below must get the words as they were set.
  const HdrRegs ap = sim.engine().regs.hdr;  // tone-mapping and ADRC words
  const HdrRegs& tp = ap;
  std::vector<uint32_t> tmoState(1 << 14, 0), adrcState(1 << 14, 0);
  IspEngine& e = sim.engine();
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const auto in = merged_frame(frame);
    load(in);
    const auto tmoOut = run("HDR_TMO");
    EXPECT_EQ(e.input->formatCode, 3);
    EXPECT_EQ(e.input->common.bitDepth, 12);
    // The read-back words are the record's first 16 words; ADRC's stay.
    EXPECT_EQ(std::memcmp(&e.regs.hdr.ro_hdrtmo_lgmin, e.toneBuffer, 16 * 4), 0);
    // Compares from sw_adrc_big_en to the end of the struct, so the check covers whatever is laid
    // out after that field.
    EXPECT_EQ(std::memcmp(&e.regs.hdr.sw_adrc_big_en, &ap.sw_adrc_big_en,
                          sizeof(HdrRegs) - offsetof(HdrRegs, sw_adrc_big_en)),
              0);
    const auto adrcOut = run("ADRC");

    // The same frames through the kernels with a record and count of their own.
    std::vector<uint16_t> want(N), gains(N);
    // The frame index serves as the run count, 0 to 2, and the state vector lives across the loop,
    // as the engine's own record does. 0.02f is the product of the time and gain set in load.
    hdr_tmo_kernel_wide(tp, in.data(), want.data(), W, H, 20, frame, tmoState.data(), 0.02f, gains.data());
    ASSERT_EQ(tmoOut, want);
    // A copy is needed because want becomes the output of the next kernel. ADRC now sees 12-bit
    // samples, hence the other kernel.
    auto adrcIn = want;
    adrc_kernel_12bit(ap, adrcIn.data(), want.data(), W, H, frame, adrcState.data(), gains.data());
    ASSERT_EQ(adrcOut, want);
    // gains was filled by both kernels in turn; what remains, here and in the engine's plane, is
    // ADRC's.
    EXPECT_EQ(std::vector<uint16_t>(plane_.begin(), plane_.end()), gains);
  }
  EXPECT_EQ(e.toneRunCount, 3);
  EXPECT_EQ(e.adrcRunCount, 3);
  EXPECT_EQ(std::memcmp(e.adrcBuffer, adrcState.data(), 64 * 4), 0);
}

}  // namespace
