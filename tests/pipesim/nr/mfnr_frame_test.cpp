// MFNR frame algorithm, through its processing entry and through the dispatcher:
// no image on the first frame, the lag and the flush with one back reference,
// 4:2:0 in and out, limits, the state gain threshold, denoising on a static
// scene, the GAIN-block calls, and the ring on frame 0 with HDR_MERGE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mfnr_fixture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/modules.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

// Lets unique_ptr give images from alloc_isp_image back through free_isp_image instead of delete.
struct ImageDeleter {
  void operator()(IspImage* p) const { free_isp_image(p); }
};
using ImagePtr = std::unique_ptr<IspImage, ImageDeleter>;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs frames through the processing entry of one object.
class Runner {
 public:
  // Keeps a copy of the object's header as the template for every call. The copy still points to
  // the gain table owned by m_, so it is usable only while m_ lives.
  explicit Runner(const FrameSpec& spec) : spec_(spec), m_(spec), in_(alloc_isp_image()), out_(alloc_isp_image()) {
    header_ = m_->hdr;  // the header the loaders would write every frame
  }
  // One call; returns the output format code.
  int run(const std::vector<uint16_t>* frame) {
    // Rewrites the whole header on each call, so a change made through header() takes effect at
    // the next run and nothing the module wrote into the input header survives.
    std::memcpy(&in_->common, &header_, sizeof header_);
    if (frame) {
      std::copy(frame->begin(), frame->end(), in_->slotData[0]);
      in_->formatCode = 5;
    } else {
      // Format code 0 marks a call without an image, which the tests use as the flush. The slot
      // still holds the samples of the previous frame.
      in_->formatCode = 0;
    }
    // Must follow the header copy, which would otherwise overwrite the number with the template's.
    in_->common.frameNumber = frameNumber_++;
    m_->enabled = 1;
    pipesim_test::ConsoleCapture out;
    mfnr_processing(&*m_, in_.get(), out_.get());
    // Collects the console text of all calls, so counts taken from text() are totals since the
    // Runner was made.
    text_ += out.text();
    return out_->formatCode;
  }
  const uint16_t* output() const { return out_->slotData[0]; }
  IspImage& out_image() { return *out_; }
  vxisp_mfnr& object() { return *m_; }
  ImageHeaderCommon& header() { return header_; }
  const std::string& text() const { return text_; }
  const FrameSpec& spec() const { return spec_; }

 private:
  FrameSpec spec_;
  MfnrObject m_;
  ImagePtr in_, out_;
  ImageHeaderCommon header_;
  int frameNumber_ = 0;
  std::string text_;
};

// The first call only takes the frame in: it returns format code 0 and prints nothing. The second
// returns 5 and prints one "writefiles" line, which other tests count as the number of images put
// out.
TEST(MfnrFrame, FirstFrameGivesNoImageAndTheSecondIsFiltered) {
  FrameSpec spec;
  Runner r(spec);
  const auto clean = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  const auto f0 = mfnr_test::add_noise(clean, 4.0, 1, 8), f1 = mfnr_test::add_noise(clean, 4.0, 2, 8);
  EXPECT_EQ(r.run(&f0), 0);
  EXPECT_EQ(r.text(), "");
  EXPECT_EQ(r.run(&f1), 5);
  EXPECT_EQ(r.text(), "writefiles\n");
  // Rules out that the input was merely copied; the error comparison after it shows that the
  // change goes towards the clean picture.
  EXPECT_FALSE(std::equal(f1.begin(), f1.begin() + spec.width * spec.height, r.output()));
  EXPECT_LT(mfnr_test::luma_error(r.output(), clean, spec.width, spec.height),
            mfnr_test::luma_error(f1.data(), clean, spec.width, spec.height));
}

// Six frames of the same scene with different noise give five images. Each must be closer to the
// clean scene than its own input, and the last closer than the first, which shows that earlier
// frames keep contributing.
TEST(MfnrFrame, StaticNoisySceneGetsCleanerFrameByFrame) {
  FrameSpec spec;
  spec.width = 64;
  spec.height = 48;
  Runner r(spec);
  const auto clean = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  std::vector<double> errors;
  for (unsigned f = 0; f < 6; ++f) {
    const auto noisy = mfnr_test::add_noise(clean, 5.0, 10 + f, 8);
    const int code = r.run(&noisy);
    if (f == 0) continue;
    ASSERT_EQ(code, 5);
    const double in = mfnr_test::luma_error(noisy.data(), clean, spec.width, spec.height);
    errors.push_back(mfnr_test::luma_error(r.output(), clean, spec.width, spec.height));
    EXPECT_LT(errors.back(), in) << "frame " << f;
  }
  // Compares only the two ends, since the error may rise a little between neighbouring frames.
  EXPECT_LT(errors.back(), errors.front());
  EXPECT_EQ(count_of(r.text(), "writefiles\n"), 5u);
}

// With one back reference each image belongs to the frame before the one just passed in, so three
// frames yield two images and the last one needs an extra call without input.
TEST(MfnrFrame, OneBackReferenceLagsAndTheFlushEmitsTheLastFrame) {
  FrameSpec spec;
  spec.backRefNum = 1;
  Runner r(spec);
  // A moving edge: every frame differs.
  std::vector<std::vector<uint16_t>> frames;
  // The square moves by 4 columns per frame. It covers columns 10 to 17 in frame 0 and 18 to 25 in
  // frame 2, so the frames differ clearly enough to be told apart.
  for (int f = 0; f < 3; ++f) frames.push_back(mfnr_test::clean_frame(spec.width, spec.height, true, 8, 4 * f));
  const int n = spec.width * spec.height;
  EXPECT_EQ(r.run(&frames[0]), 0);
  EXPECT_EQ(r.run(&frames[1]), 5);  // frame 0, filtered against frame 1
  // Filtering changes the samples, so the output equals none of the inputs exactly; the frame with
  // the smallest mean error tells which one was put out.
  auto distance = [&](const std::vector<uint16_t>& f) {
    return mfnr_test::luma_error(r.output(), f, spec.width, spec.height);
  };
  EXPECT_LT(distance(frames[0]), distance(frames[1]));
  EXPECT_EQ(r.run(&frames[2]), 5);  // frame 1
  EXPECT_LT(distance(frames[1]), distance(frames[0]));
  EXPECT_LT(distance(frames[1]), distance(frames[2]));
  EXPECT_EQ(r.run(nullptr), 5);  // flush: frame 2
  EXPECT_LT(distance(frames[2]), distance(frames[1]));
  EXPECT_EQ(count_of(r.text(), "writefiles\n"), 3u);
  (void)n;
}

// Checks that 4:2:0 input leaves with the same format word and with chroma of half height: 11 rows
// of 16 pairs, or 352 samples after the 704 of luma.
TEST(MfnrFrame, FourTwoZeroInGivesFourTwoZeroOut) {
  FrameSpec spec;
  spec.yuv422 = false;
  spec.height = 22;
  Runner r(spec);
  const auto frame = mfnr_test::clean_frame(spec.width, spec.height, false, 8);
  const int n = spec.width * spec.height, cw = spec.width / 2, rows = spec.height / 2;
  std::fill(r.out_image().slotData[0], r.out_image().slotData[0] + 2 * n, 0xABCD);
  EXPECT_EQ(r.run(&frame), 0);
  // Filled again before the second call, so that the marker checked at the end speaks for the call
  // that writes the image, whatever the first one did to the buffer.
  std::fill(r.out_image().slotData[0], r.out_image().slotData[0] + 2 * n, 0xABCD);
  EXPECT_EQ(r.run(&frame), 5);
  EXPECT_EQ(r.out_image().common.outFormatWord, r.header().outFormatWord);
  // A static scene keeps its chroma: the even rows of the 4:2:2 result are the input's rows.
  const uint16_t* uv = r.output() + n;
  const uint16_t* uvIn = frame.data() + n;
  for (int i = 0; i < rows * cw * 2; ++i) ASSERT_NEAR(uv[i], uvIn[i], 1) << i;
  EXPECT_EQ(uv[rows * cw * 2], 0xABCD);  // nothing past the 4:2:0 chroma
}

TEST(MfnrFrame, LumaStaysWithinTheBitDepth) {
  FrameSpec spec;
  spec.bits = 7;
  Runner r(spec);
  // Generated at 8 bits on purpose. Its luma reaches 164, above the 7-bit limit of 127, so the
  // check fails unless the output is clipped; passing 7 would also make the generator shift by a
  // negative count.
  auto frame = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  for (int f = 0; f < 3; ++f) {
    r.run(&frame);
    if (f == 0) continue;
    for (int i = 0; i < spec.width * spec.height; ++i) ASSERT_LE(r.output()[i], 127) << i;
  }
}

// The module's number formats hold 8-bit samples: the reconstruction is limited
// to [0, 256] and saturated by the 8-bit output format, with no depth shift on
// the way in. A 10-bit frame therefore comes out clipped at 255.
TEST(MfnrFrame, TenBitSamplesSaturateAtTheEightBitRange) {
  FrameSpec spec;
  spec.bits = 10;
  Runner r(spec);
  const auto frame = mfnr_test::clean_frame(spec.width, spec.height, true, 10);
  const int n = spec.width * spec.height;
  r.run(&frame);
  ASSERT_EQ(r.run(&frame), 5);
  int bright = 0;
  double sum = 0;
  for (int i = 0; i < 2 * n; ++i) {
    ASSERT_LE(r.output()[i], 255) << i;
    // Averages only samples well above the clip. Luma reaches 300 from column 5 on, which makes 27
    // of 32 columns, or 648 samples against the 384 required below.
    if (i < n && frame[static_cast<size_t>(i)] >= 300) {
      sum += r.output()[i];
      ++bright;
    }
  }
  ASSERT_GT(bright, n / 2);
  EXPECT_GT(sum / bright, 230.0);  // at the clip, far below the 10-bit values of 300 to 840
}

// Output of the third call (both references) after the state gains are set to g.
std::vector<uint16_t> third_output_with_state_gain(float g) {
  FrameSpec spec;
  spec.backRefNum = 1;
  Runner r(spec);
  std::vector<std::vector<uint16_t>> frames;
  for (int f = 0; f < 3; ++f) {
    frames.push_back(mfnr_test::add_noise(mfnr_test::clean_frame(spec.width, spec.height, true, 8, 2 * f), 4.0, f, 8));
  }
  r.run(&frames[0]);
  r.run(&frames[1]);
  vxisp_mfnr& m = r.object();
  // The gains are replaced between the second and the third call: by then the first two calls have
  // worked on the states, and only the third output sees the new value.
  for (MfnrKalmanState& st : m.kalman_states) {
    for (int l = 0; l < 4; ++l) {
      std::fill_n(st.gain_y[l], m.plane_size_y[l], g);
      std::fill_n(st.gain_uv[l], m.plane_size_uv[0], g);
    }
  }
  r.run(&frames[2]);
  const int n = spec.width * spec.height * 2;
  return std::vector<uint16_t>(r.output(), r.output() + n);
}

// A gain of 255/256, which float holds exactly, must give the same samples as 1.0. The run with
// 0.5 shows that the gain has an effect below the threshold, so the equality is not trivial.
TEST(MfnrFrame, StateGainOfAtLeast255Of256MeansNoMergeCorrection) {
  const auto one = third_output_with_state_gain(1.0f);
  EXPECT_EQ(third_output_with_state_gain(255.0f / 256), one);
  EXPECT_NE(third_output_with_state_gain(0.5f), one);
}

// GAIN-block calls, recorded.
std::vector<std::string> g_calls;

// Swaps the global gain hooks for recorders while it lives, so the real store, write and advance
// steps do not run. The destructor puts the saved hooks back, even when a failed ASSERT leaves the
// test early.
class RecordedHooks {
 public:
  RecordedHooks() : saved_(mfnr_gain_hooks()) {
    g_calls.clear();
    mfnr_gain_hooks() = MfnrGainHooks{
        [](ImageHeaderCommon&, double, int, int, int map) { g_calls.push_back("store " + std::to_string(map)); },
        [](ImageHeaderCommon&, int enabled) { g_calls.push_back("write " + std::to_string(enabled)); },
        [](ImageHeaderCommon&) { g_calls.push_back("advance write"); },
        [](ImageHeaderCommon&) { g_calls.push_back("advance read"); }};
  }
  ~RecordedHooks() { mfnr_gain_hooks() = saved_; }

 private:
  MfnrGainHooks saved_;
};

// Fixes the order of the gain steps. A call without an image stores no tables, writes with flag 0
// and advances only the write position; a call with an image stores all tables first, then writes
// with flag 1 and advances both positions.
TEST(MfnrFrame, GainTablesOfFourTypesThenWriteThenAdvance) {
  FrameSpec spec;
  Runner r(spec);
  r.header().gain.mfnr_table_gains = 1;
  const auto frame = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  RecordedHooks hooks;
  r.run(&frame);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"write 0", "advance write"}));
  g_calls.clear();
  r.run(&frame);
  // The ranges below step back three entries from the end, which is valid only if at least three
  // calls were recorded.
  ASSERT_GE(g_calls.size(), 3u);
  const std::vector<std::string> tail(g_calls.end() - 3, g_calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write 1", "advance write", "advance read"}));
  const GainBlockState& g = r.header().gain;
  std::vector<std::string> expected;
  // The types are stored in the order 2, 1, 4, 3, with one store per block and each type finished
  // before the next begins.
  for (int type : {2, 1, 4, 3}) {
    for (int k = 0; k < g.blocks_x[type] * g.blocks_y[type]; ++k) expected.push_back("store " + std::to_string(type));
  }
  EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.end() - 3), expected);
}

// Uses the real hooks, so the values pass through the actual store step into maps owned by the
// test.
TEST(MfnrFrame, StoredGainTablesHoldTheStateSigma) {
  FrameSpec spec;
  Runner r(spec);
  GainBlockState& g = r.header().gain;
  g.mfnr_table_gains = 1;
  std::vector<double> maps[kGainMaps];
  for (int k = 1; k < kGainMaps; ++k) {
    // The fill of -1 fails the check for values above 0, so a block that was never stored is
    // found.
    maps[k].assign(static_cast<size_t>(gain_map_capacity(g, k)), -1.0);
    g.gain_map[k] = maps[k].data();
  }
  const auto frame = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  r.run(&frame);
  r.run(&frame);
  for (int k = 1; k < kGainMaps; ++k) {
    SCOPED_TRACE(k);
    for (int i = 0; i < g.blocks_x[k] * g.blocks_y[k]; ++i) {
      ASSERT_GT(maps[k][static_cast<size_t>(i)], 0.0) << i;
      ASSERT_LE(maps[k][static_cast<size_t>(i)], 1.0) << i;  // sigma of a unit noise map, filtered
    }
  }
}

// ---------------------------------------------------------------------------
// Through the dispatcher and the frame flow of the engine.
class MfnrFlow : public ::testing::Test {
 protected:
  Simulator sim{1};

  // Sets the engine up as a pipeline with MFNR as its only module, at frame 0 and with cleared
  // rings. One test calls it a second time by hand to start over.
  void SetUp() override {
    register_nr_modules(sim.modules());
    IspEngine& e = sim.engine();
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.imageA.regs = e.imageB.regs = &e.regs;
    e.frameNumber = 0;
    e.moduleCount = 1;
    e.moduleNames[0] = name_;
    e.moduleVersions[0] = version_;
    e.moduleIds[0] = kModuleMfnr;
    e.mfnrFlushPass = 0;
    ring_[0].assign(static_cast<size_t>(1) << 12, 0.0);
    ring_[1].assign(static_cast<size_t>(1) << 12, 0.0);
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    // mfnr_destroy and the freeing of the object are separate steps. Clearing the pointer
    // afterwards lets this method run twice, as happens when a test calls it by hand.
    if (e.mfnrObject) {
      pipesim_test::ConsoleCapture quiet;
      mfnr_destroy(e.mfnrObject);
      std::free(e.mfnrObject);
      e.mfnrObject = nullptr;
    }
    e.moduleCount = 0;
    // The names point to arrays of this fixture, which are destroyed before sim, so the engine
    // must not keep them.
    e.moduleNames[0] = e.moduleVersions[0] = nullptr;
    e.mfnrFlushPass = 0;
  }
  void frame(const FrameSpec& spec, const std::vector<uint16_t>* samples, bool hdrMerge = false) {
    IspEngine& e = sim.engine();
    IspImage& in = *e.input;
    // Serves only to build a header. Its gain table dies at the end of this method, which is why
    // gain_cur is pointed at the fixture's ring below.
    MfnrObject model(spec);
    std::memcpy(&in.common, &model->hdr, sizeof in.common);
    GainBlockState& g = in.common.gain;
    g.ring_count = 2;
    g.gain_ring[0] = ring_[0].data();
    g.gain_ring[1] = ring_[1].data();
    // The header is built anew for every frame, so the ring positions are carried over in the
    // fixture and read back after the flow.
    g.ring_write = ringWrite_;
    g.ring_read = ringRead_;
    g.gain_cur = g.gain_ring[g.ring_write];
    g.has_hdr_merge = hdrMerge;
    g.has_conv422 = 1;  // no gain-table file is read in this flow
    in.common.frameNumber = e.frameNumber;
    in.formatCode = samples ? 5 : 0;
    if (samples) std::copy(samples->begin(), samples->end(), in.slotData[0]);
    pipesim_test::ConsoleCapture out;
    run_frame_flow(sim);
    text_ += out.text();
    ringWrite_ = e.input->common.gain.ring_write;
    ringRead_ = e.input->common.gain.ring_read;
  }
  // The pointer is null until the engine has an MFNR object, so call this only after a frame has
  // gone through.
  vxisp_mfnr& object() { return *static_cast<vxisp_mfnr*>(sim.engine().mfnrObject); }

  char name_[8] = "MFNR";
  char version_[8] = "V1";
  std::vector<double> ring_[2];
  int ringWrite_ = 0, ringRead_ = 0;
  std::string text_;
};

TEST_F(MfnrFlow, FlushPassReachesTheModuleAndTeardownPrintsStepOne) {
  FrameSpec spec;
  spec.backRefNum = 1;
  const auto f = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  for (int i = 0; i < 3; ++i) frame(spec, &f);
  EXPECT_EQ(count_of(text_, "writefiles\n"), 2u);
  // Three calls on a ring of two slots take the write position from 0 to 1, 0 and 1 again.
  EXPECT_EQ(ringWrite_, 1);  // advanced once per call
  // Lets the input without an image reach the module, which then puts out the frame it still
  // holds.
  sim.engine().mfnrFlushPass = 1;
  frame(spec, nullptr);
  EXPECT_EQ(count_of(text_, "writefiles\n"), 3u);
  EXPECT_EQ(count_of(text_, "step1"), 0u);
  pipesim_test::ConsoleCapture out;
  // TearDown destroys the same object again and then frees it, so mfnr_destroy has to cope with a
  // second call.
  mfnr_destroy(sim.engine().mfnrObject);
  EXPECT_EQ(out.text(), "step1\n");
}

// Frame 1 is still waiting inside the module, yet without the flush flag the empty input brings
// out no further image and the count stays at 1.
TEST_F(MfnrFlow, WithoutTheFlushFlagAnEmptyInputPassesBy) {
  FrameSpec spec;
  spec.backRefNum = 1;
  const auto f = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  frame(spec, &f);
  frame(spec, &f);
  frame(spec, nullptr);
  EXPECT_EQ(count_of(text_, "writefiles\n"), 1u);
}

// With HDR_MERGE frame 0 leaves frames_seen at 0, so the start is repeated on frame 1 and the
// first image comes with the third frame. Without it the second frame already gives one.
TEST_F(MfnrFlow, WithHdrMergeTheRingStaysOnFrameZero) {
  FrameSpec spec;
  const auto f = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  frame(spec, &f, true);
  EXPECT_EQ(object().frames_seen, 0);
  EXPECT_EQ(object().newest_idx, 0);
  frame(spec, &f, true);  // frame 1 is again a first frame: no image yet
  EXPECT_EQ(count_of(text_, "writefiles\n"), 0u);
  EXPECT_EQ(object().frames_seen, 1);
  frame(spec, &f, true);
  EXPECT_EQ(count_of(text_, "writefiles\n"), 1u);

  // Starts over with a new object and frame number 0, because the difference between the two modes
  // shows only at the start of a sequence.
  TearDown();
  SetUp();
  text_.clear();
  frame(spec, &f, false);
  EXPECT_EQ(object().frames_seen, 1);
  frame(spec, &f, false);
  EXPECT_EQ(count_of(text_, "writefiles\n"), 1u);
}

}  // namespace
