// Y_NR at frame level: the entry through the dispatcher with its chroma copy,
// version lines and unknown versions, very wide frames, and V3's guide carried
// from run to run of an input.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/modules.h"
#include "pipesim/simulator.h"
#include "ynr_test_support.h"

using namespace pipesim;
using namespace pipesim_test;
using namespace ynr_test;

namespace {

// Curves of sigma 20 and noise scales of 8, for noise of about 18 codes.
void strong_noise_regs(YnrRegs& r) {
  for (int k = 0; k < kYnrCurvePoints; ++k) r.noiseSigma_fix[k] = r.loFreqNoiseSigma_fix[k] = r.hiFreqLumaNoiseSigma_fix[k] = 160;
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) r.ciISO_fix[l][b] = 256;
    r.loFreqNoiseCi_fix[l] = 256;
  }
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The engine's two images and Y_NR buffer, set up as a run sets them, and put
// back afterwards.
class YnrDispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    register_ynr_module(sim.modules());
    IspEngine& e = sim.engine();
    saved_.assign(reinterpret_cast<unsigned char*>(&e), reinterpret_cast<unsigned char*>(&e.imageA));
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.imageA.regs = e.imageB.regs = &e.regs;
    e.imageA.common.scratch = e.imageB.common.scratch = e.scratchArea;
    guide_.assign(1 << 20, 0);
    e.ynrBuffer = guide_.data();
    e.ynrBytes = guide_.size() * sizeof(uint16_t);
    e.ynrRunCount = 0;
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    std::memcpy(&e, saved_.data(), saved_.size());
  }

  // Loads a frame (luma then chroma of `chromaSamples`) into the input image.
  void load(int W, int H, int bits, uint32_t word, const char* version, const std::vector<uint16_t>& y,
            const std::vector<uint16_t>& chroma) {
    IspEngine& e = sim.engine();
    IspImage& in = *e.input;
    in.formatCode = bits > 8 ? 6 : 5;
    in.common.width = W;
    in.common.height = H;
    in.common.bitDepth = bits;
    in.common.outBits = bits;
    in.common.outFormatWord = word;
    std::memset(in.common.ynrVersion, 0, sizeof in.common.ynrVersion);
    std::strncpy(in.common.ynrVersion, version, sizeof in.common.ynrVersion - 1);
    std::memcpy(in.slotData[0], y.data(), y.size() * 2);
    std::memcpy(in.slotData[0] + y.size(), chroma.data(), chroma.size() * 2);
    fill_v12_regs(e.regs.ynr);
    fill_v3_regs(e.regs.ynr, W, H);
  }
  const uint16_t* out_slot() { return sim.engine().output->slotData[0]; }

  std::vector<uint16_t> guide_;

 private:
  std::vector<unsigned char> saved_;
};

std::vector<uint16_t> chroma_of(size_t n, uint32_t seed) {
  std::vector<uint16_t> c(n);
  Lcg rng(seed);
  for (uint16_t& v : c) v = static_cast<uint16_t>(rng.range(0, 1023));
  return c;
}

TEST_F(YnrDispatch, ChromaPassesThroughForEveryVersion) {
  const int W = 64, H = 54;
  const struct {
    const char* version;
    uint32_t word;
    int bits;
    size_t chromaSamples;  // the plane after the luma, as the frame holds it
    const char* line;
  } rows[] = {
      {"V1", kWord422x10, 10, W * H, "Run YNR V1!\n"},
      {"V2", kWord422x8, 8, W * H, "Run YNR V2!\n"},
      {"V3", kWord422x10, 10, W * H, "Run YNR V3!\n"},
      {"V1", kWord420x10, 10, W * H / 2, "Run YNR V1!\n"},
      {"V3", kWord420x10, 10, W * H / 2, "Run YNR V3!\n"},
      {"V4", kWord422x10, 10, W * H, "TR_ERROR: Y_NR version \"V4\" is not V1, V2 or V3, frame passed through\n"},
      {"", kWord422x10, 10, W * H, "TR_ERROR: Y_NR version \"\" is not V1, V2 or V3, frame passed through\n"},
      {"v1", kWord422x10, 10, W * H, "TR_ERROR: Y_NR version \"v1\" is not V1, V2 or V3, frame passed through\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.version << " " << std::hex << row.word);
    const std::vector<uint16_t> y = luma(Pattern::Noise, W, H, row.bits, 12);
    const std::vector<uint16_t> chroma = chroma_of(row.chromaSamples, 3);
    load(W, H, row.bits, row.word, row.version, y, chroma);
    // Stale samples in the output slot must not survive.
    std::memset(sim.engine().output->slotData[0], 0xA5, size_t{4} * W * H);
    ConsoleCapture console;
    ASSERT_EQ(dispatch_module(sim, "Y_NR", row.version), kDispatchRan);
    EXPECT_EQ(count(console.text(), row.line), 1u) << console.text();
    EXPECT_TRUE(std::equal(chroma.begin(), chroma.end(), out_slot() + W * H));
    const bool known = row.line[0] == 'R';
    if (!known) {
      EXPECT_TRUE(std::equal(y.begin(), y.end(), out_slot()));
    } else {
      EXPECT_FALSE(std::equal(y.begin(), y.end(), out_slot()));
      for (int i = 0; i < W * H; ++i) ASSERT_LE(out_slot()[i], (1 << row.bits) - 1);
    }
  }
}

TEST_F(YnrDispatch, VersionLineOncePerFrame) {
  const int W = 64, H = 54;
  const std::vector<uint16_t> y = luma(Pattern::Ramp, W, H, 10);
  const std::vector<uint16_t> chroma = chroma_of(W * H, 1);
  ConsoleCapture console;
  for (int frame = 0; frame < 3; ++frame) {
    load(W, H, 10, kWord422x10, "V2", y, chroma);
    dispatch_module(sim, "Y_NR", "V2");
  }
  EXPECT_EQ(count(console.text(), "Run YNR V2!\n"), 3u);
  EXPECT_EQ(count(console.text(), "Run YNR"), 3u);
}

// V3 through the dispatcher: the guide of each run comes from the previous
// input, the counter counts the runs, and a new input starts over.
TEST_F(YnrDispatch, GuideIsCarriedFromRunToRunAndResetPerInput) {
  const int W = 96, H = 64;
  std::vector<std::vector<uint16_t>> frames;
  for (int f = 0; f < 3; ++f) frames.push_back(luma(Pattern::Noise, W, H, 10, 40 + f));
  const std::vector<uint16_t> chroma = chroma_of(W * H, 2);

  // The expected outputs from the core with a guide of its own.
  ModulePtr core = make_module(W, H, 10, kWord422x10, "V3");
  std::vector<uint16_t> coreGuide(1 << 16);
  core->handover.buffers[0] = coreGuide.data();
  core->handover.bytes[0] = coreGuide.size() * sizeof(coreGuide[0]);
  std::vector<std::vector<uint16_t>> expected;
  for (int f = 0; f < 3; ++f) {
    core->handover.counter = f;
    std::vector<uint16_t> out(W * H);
    ynr_v3_process(core.get(), frames[f].data(), W, H, 10, out.data());
    expected.push_back(out);
  }
  // Runs 1 and 2 differ from a first run on the same frame: the guide matters.
  std::vector<uint16_t> fresh(W * H);
  core->handover.counter = 0;
  ynr_v3_process(core.get(), frames[2].data(), W, H, 10, fresh.data());
  EXPECT_NE(fresh, expected[2]);

  ConsoleCapture quiet;
  for (int input = 0; input < 2; ++input) {
    SCOPED_TRACE(input);
    sim.engine().ynrRunCount = 0;  // as the engine does for every input
    for (int f = 0; f < 3; ++f) {
      load(W, H, 10, kWord422x10, "V3", frames[f], chroma);
      ASSERT_EQ(dispatch_module(sim, "Y_NR", "V3"), kDispatchRan);
      EXPECT_TRUE(std::equal(expected[f].begin(), expected[f].end(), out_slot())) << "frame " << f;
    }
    EXPECT_EQ(sim.engine().ynrRunCount, 3);
  }
}

// The tile-row store has one slot per 32 columns of the frame: frames wider
// than 160 column tiles run within it.
TEST(YnrWideFrames, WidthsUpToTheShellLimit) {
  const int H = 64;
  for (int W : {5120, 5121, 5150, 8192}) {
    SCOPED_TRACE(W);
    for (const char* version : {"V1", "V2"}) {
      ModulePtr m = make_module(W, H, 10, kWord422x10, version);
      strong_noise_regs(m->regs);
      auto run = [&](const std::vector<uint16_t>& in, std::vector<uint16_t>& out) {
        if (version[1] == '1') {
          ynr_v1_process(m.get(), in.data(), W, H, 10, out.data());
        } else {
          ynr_v2_process(m.get(), in.data(), W, H, 10, out.data());
        }
      };
      std::vector<uint16_t> flat(static_cast<size_t>(W) * H, 640), out(flat.size());
      run(flat, out);
      EXPECT_EQ(out, flat) << version;
      EXPECT_EQ(m->seamRowStore, nullptr);
      // A noisy strip at the right end: the columns beyond tile 160 are
      // denoised like any others.
      const std::vector<uint16_t> noise = luma(Pattern::Noise, W, H, 10, 77);
      run(noise, out);
      double before = 0, after = 0;
      for (int r = 0; r < H; ++r) {
        for (int c = W - 64; c < W; ++c) {
          before += (noise[r * W + c] - 512.0) * (noise[r * W + c] - 512.0);
          after += (out[r * W + c] - 512.0) * (out[r * W + c] - 512.0);
        }
      }
      EXPECT_LT(after, 0.5 * before) << version;
    }
  }
}

// The work area grows by one tile-row slot (2 rows x 2 values) per 32 columns.
TEST(YnrWideFrames, WorkAreaSizeFollowsTheWidth) {
  EXPECT_EQ(ynr_work_words(5120) + 4, ynr_work_words(5121));
  EXPECT_EQ(ynr_work_words(8192) - ynr_work_words(5120), size_t{4} * (256 - 160));
}

}  // namespace
