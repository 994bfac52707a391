// Dehaze version 2: register repacking, the frame flow and its two modes, the
// grid filter and the histogram stage, and the mended edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "../../console_capture.h"
#include "../../temp_dir.h"
#include "../colour_test_util.h"
#include "dehaze_test_util.h"
#include "pipesim/color/dehaze/dehaze.h"
#include "pipesim/color/dehaze/dehaze_v2.h"

using namespace pipesim;
using namespace dehaze_test;
using pipesim_test::ConsoleCapture;
using pipesim_test::TempDir;

namespace {

// Checks version 2 from its register words up to the module call. Most frame tests go through the
// fixture's run, which packs the registers, builds a fresh DehazeV2State and calls
// dehaze_v2_frame; history passes from one call to the next through the OwnWork alone, and counter
// 0 restarts it. The grid and histogram tests skip the frame flow: prepare and hist_state fill a
// state by hand in the order registers, geometry, buffers, setup, then call one stage. This
// register block starts from the version-1 page and overrides the scales that differ.
VxdehazeRegs v2_regs() {
  VxdehazeRegs r = v1_regs();
  // Version-2 scales of the default page.
  r.sigma = 256 / 6;
  r.wt_sigma = 16;
  r.air_sigma = 8;
  r.tmax_sigma = 500;
  r.grid_fnum = 1;
  r.hist_k = 8;
  r.hist_min = 3;
  r.dc_weitcur = 256;
  return r;
}

// Runs in a temporary working folder (for "dh_para.dat").
class DehazeV2 : public ::testing::Test {
 protected:
  // The working folder belongs to the whole process, so it is saved here and restored in TearDown,
  // before dir_ is destroyed.
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_.c_str()), 0); }
  std::string para_text() const {
    std::ifstream f(dir_.file("dh_para.dat"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Needed beside para_text, which returns an empty string for a missing file as well as for an
  // empty one.
  bool para_exists() const { return std::ifstream(dir_.file("dh_para.dat")).good(); }

  struct Run {
    std::vector<uint16_t> out;
    DehazeV2State state;
  };
  // The state in the result is new for this call, so tests can read the frame's own estimates and
  // grids from it and compare them with what the call stored in w. Counter 0 means a first frame,
  // which overwrites the work block's states.
  Run run(const VxdehazeRegs& regs, const Frame& f, OwnWork& w, int32_t counter, int depth = 12) {
    Run r;
    r.out.assign(f.samples.size(), 0);
    ConsoleCapture quiet;
    dehaze_v2_frame(r.state, f.samples.data(), r.out.data(), f.width, f.height, depth, dehaze_v2_pack(regs), w.work,
                    counter);
    return r;
  }

  TempDir dir_;
  std::string cwd_;
};

// The expected output of a pass-through: 12-bit samples are processed as 10 bits and shifted back,
// so 2603 becomes 650 and then 2600.
std::vector<uint16_t> low_bits_cleared(const Frame& f) {
  std::vector<uint16_t> v(f.samples);
  for (uint16_t& s : v) s &= ~3;
  return v;
}

TEST(DehazeV2Regs, RepackingPlacesEveryField) {
  VxdehazeRegs r{};
  r.dehaze_en = 1;
  r.hist_channel = 1;
  r.hist_en = 3;  // low bit
  r.enhance_en = 1;
  r.dc_min_th = 64;
  r.dc_max_th = 192;
  r.yhist_th = 249;
  r.yblk_th = 0x1234;  // low 8 bits
  r.wt_max = 0x3FF;    // 9 bits
  r.tmax_base = 125;
  r.tmax_max = 819;
  r.hist_scale = 23;
  r.enhance_chroma = 1000;  // enhance_chroma
  r.enhance_value = 1024;
  r.stab_fnum = 8;
  r.tmax_sigma = 500;
  r.grid_fnum = 3;        // grid_fnum
  r.bi_wt_pre = 300;       // bi_wt_pre, 9 bits
  r.bi_dist_pre = 70;        // bi_dist_pre
  r.bi_dist_cur = 80;        // bi_dist_cur
  r.bi_range = 90;        // bi_range
  r.dc_weitcur = 256;
  r.cfg_gratio = 512;
  for (int k = 0; k < 17; ++k) r.enh_curve[k] = 64 * k;  // 1024 keeps its low 10 bits: 0
  const DehazeV2Regs packed = dehaze_v2_pack(r);
  // hist_en was set to 3, so a field packed without its one-bit mask would show up here as an
  // extra bit.
  EXPECT_EQ(packed.word[0], 1u | 1u << 3 | 1u << 8 | 1u << 20);
  EXPECT_EQ(packed.word[1], 64u | 192u << 8 | 249u << 16 | 0x34u << 24);
  // gaus_h_3x3 is all zero in this page, so the weights 8, 4 and 2 come from the packer and not
  // from the registers.
  EXPECT_EQ(packed.word[24], 8u | 4u << 8 | 2u << 16);
  const DehazeV2Params p = dehaze_v2_unpack(packed);
  // 0x3FF went in; the ninth bit is the highest that survives.
  EXPECT_EQ(p.wt_max, 0x1FFu);
  EXPECT_EQ(p.tmax_base, 125u);
  EXPECT_EQ(p.tmax_max, 819u);
  EXPECT_EQ(p.hist_scale, 23u);
  EXPECT_EQ(p.enhance_chroma, 1000u);
  EXPECT_EQ(p.enhance_value, 1024u);
  EXPECT_EQ(p.stab_fnum, 8u);
  EXPECT_EQ(p.tmax_sigma, 500u);
  EXPECT_EQ(p.grid_fnum, 3u);
  EXPECT_EQ(p.bi_wt_pre, 300u);
  EXPECT_EQ(p.bi_dist_pre, 70u);
  EXPECT_EQ(p.bi_dist_cur, 80u);
  EXPECT_EQ(p.bi_range, 90u);
  EXPECT_EQ(p.dc_weitcur, 256u);
  EXPECT_EQ(p.cfg_gratio, 512u);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(p.enh_curve[k], (64 * k) & 1023) << k;
  EXPECT_EQ(p.gauss_centre, 8u);
  EXPECT_EQ(p.gauss_edge, 4u);
  EXPECT_EQ(p.gauss_corner, 2u);
}

TEST(DehazeV2Regs, BigModeByWidthOrByWordZeroBitThree) {
  DehazeV2Params p{};
  // The limit is strict: 2560 is still normal mode. One column more halves the statistics,
  // rounding up: (2561 + 1) / 2 = 1281, and 2561 / 32 rounds up to 81 blocks.
  EXPECT_FALSE(dehaze_v2_geometry(2560, 64, p).big);
  const DehazeV2Geometry g = dehaze_v2_geometry(2561, 65, p);
  EXPECT_TRUE(g.big);
  EXPECT_EQ(g.statWidth, 1281);
  EXPECT_EQ(g.block, 32);
  EXPECT_EQ(g.bw, 81);
  EXPECT_EQ(g.bh, 3);
  // Version 2 takes this field as a request for big mode at any width, whereas in version 1 it
  // merges the channel histograms. Here 640 / 32 gives 20 blocks.
  p.hist_channel = 1;
  const DehazeV2Geometry forced = dehaze_v2_geometry(640, 480, p);
  EXPECT_TRUE(forced.big);
  EXPECT_EQ(forced.bw, 20);
  EXPECT_EQ(forced.statWidth, 320);
}

TEST_F(DehazeV2, SwitchedOffClearsTheLowBitsAndMakesNoGainMap) {
  VxdehazeRegs regs = v2_regs();
  regs.dehaze_en = 0;
  const Frame f = hazy_frame(40, 40, 1);
  OwnWork w;
  const Run r = run(regs, f, w, 0);
  EXPECT_EQ(r.out, low_bits_cleared(f));
  EXPECT_EQ(r.state.gainMap.block, nullptr);
  // The first frame still sets the work block up.
  EXPECT_EQ(w.work.haze_grid[0], 255);
  // OwnWork starts out zeroed, so these non-zero values prove that the setup ran although the
  // stage is switched off.
  EXPECT_EQ(w.work.curve_r[0], 16);
  EXPECT_EQ(w.work.curve_r[63], 1023);
  EXPECT_EQ(w.work.wt_iir, 3);
}

TEST_F(DehazeV2, WithoutRecoveryThePlanesPassAndTheGainIsUnity) {
  VxdehazeRegs regs = v2_regs();
  regs.dc_en = 0;
  regs.hist_en = 0;
  const Frame f = hazy_frame(48, 40, 2);
  OwnWork w;
  const Run r = run(regs, f, w, 0);
  EXPECT_EQ(r.out, low_bits_cleared(f));
  ASSERT_NE(r.state.gainMap.block, nullptr);
  // 1024 stands for a gain of 1.0. The cast is there because r is const while at() is called on a
  // mutable map.
  for (int i = 0; i < r.state.gainMap.total(); ++i) ASSERT_EQ(const_cast<Run&>(r).state.gainMap.at(i), 1024);
}

TEST_F(DehazeV2, DepthTwelveRunsAsDepthTen) {
  const VxdehazeRegs regs = v2_regs();
  const Frame f = hazy_frame(48, 48, 3);
  OwnWork a, b;
  // Both runs get the same samples and zeroed work blocks, so the depth argument is the sole
  // difference between them.
  const Run r12 = run(regs, f, a, 0, 12);
  const Run r10 = run(regs, f, b, 0, 10);
  EXPECT_EQ(r12.out, r10.out);
}

TEST_F(DehazeV2, FirstFrameStatesAndAnEmptyParameterFile) {
  VxdehazeRegs regs = v2_regs();
  // With the histogram stage off no strength line is written, yet counter 0 still creates the
  // file, which is why it must exist and be empty.
  regs.hist_en = 0;
  regs.stab_fnum = 8;
  const Frame f = hazy_frame(64, 48, 4);
  OwnWork w;
  const Run r = run(regs, f, w, 0);
  EXPECT_TRUE(para_exists());
  EXPECT_EQ(para_text(), "");
  // n = 1 on the first frame: every state takes the frame's estimate.
  EXPECT_EQ(w.work.wt_iir, r.state.newWt);
  EXPECT_EQ(w.work.air_iir, r.state.newAir);
  EXPECT_EQ(w.work.tmax_iir, r.state.newTmax);
}

TEST_F(DehazeV2, FactorCapFillsTheGainMapWithAPixelWeight) {
  const VxdehazeRegs regs = v2_regs();  // dc_weitcur 256
  const Frame f = hazy_frame(48, 48, 5);
  struct Row {
    uint16_t tmaxIir;
    uint16_t cap;
  };
  // At most 1025: cap 1023; above it 2^20 / tmax_iir; 0: the cap of 1023.
  const Row rows[] = {{1025, 1023}, {2048, 512}, {4000, 262}, {0, 1023}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tmaxIir);
    OwnWork w;
    run(regs, f, w, 0);
    // Set between the runs because counter 0 would reset it to 205. Frame 1 takes its cap from
    // this carried state before storing its own: 2^20 / 4000 = 262.14, cut to 262.
    w.work.tmax_iir = row.tmaxIir;
    Run r = run(regs, f, w, 1);
    for (int i = 0; i < r.state.gainMap.total(); ++i) ASSERT_EQ(r.state.gainMap.at(i), row.cap);
  }
}

TEST_F(DehazeV2, ZeroValueSumGivesTheCap) {
  // White pixels with wt_iir 256 make every seed 0; with a zero previous grid
  // the value sum N of every pixel is 0.
  VxdehazeRegs regs = v2_regs();
  regs.hist_en = 0;
  const Frame f = flat_frame(48, 48, 4095, 4095, 4095);
  OwnWork w;
  w.work.wt_iir = 256;
  w.work.air_iir = 200;
  w.work.tmax_iir = 2048;  // cap 512
  // Counter 1 with no frame before it keeps the zeroed grid and the states preset above; counter 0
  // would fill the grid with 255 and overwrite all three states. The cap is 2^20 / 2048 = 512.
  Run r = run(regs, f, w, 1);
  for (int i = 0; i < r.state.gainMap.total(); ++i) ASSERT_EQ(r.state.gainMap.at(i), 512);
}

TEST_F(DehazeV2, EnhanceModeGainMapIsTheEnhanceValue) {
  VxdehazeRegs regs = v2_regs();
  regs.enhance_en = 1;
  regs.enhance_value = 1300;
  const Frame f = hazy_frame(48, 48, 6);
  OwnWork w;
  Run r = run(regs, f, w, 0);
  for (int i = 0; i < r.state.gainMap.total(); ++i) ASSERT_EQ(r.state.gainMap.at(i), 1300);
  EXPECT_EQ(w.work.wt_iir, 3);  // the enhance mode leaves the scalar states
  EXPECT_EQ(w.work.air_iir, 200);
  EXPECT_EQ(w.work.tmax_iir, 205);
}

TEST_F(DehazeV2, UserShareReplacesOrLeavesTheEstimates) {
  VxdehazeRegs regs = v2_regs();
  regs.cfg_wt = 100;
  // Deliberately below the page's air_min of 200. An estimate is held within air_min and air_max,
  // so 180 can appear in newAir through the user share alone.
  regs.cfg_air = 180;
  regs.cfg_tmax = 300;
  const Frame f = hazy_frame(48, 48, 7);
  // 255 acts as the whole share: the configured values must come back exactly, with no trace of
  // the frame's estimate. newAir of 180 also shows that the user value is not raised to air_min.
  regs.cfg_alpha = 255;
  OwnWork a;
  const Run full = run(regs, f, a, 0);
  EXPECT_EQ(full.state.newWt, 100u);
  EXPECT_EQ(full.state.newAir, 180u);
  EXPECT_EQ(full.state.newTmax, 300u);
  regs.cfg_alpha = 0;
  OwnWork b;
  const Run none = run(regs, f, b, 0);
  EXPECT_NE(none.state.newAir, 180u);
  EXPECT_GE(none.state.newAir, static_cast<uint32_t>(regs.air_min));
  EXPECT_LE(none.state.newAir, static_cast<uint32_t>(regs.air_max));
}

TEST_F(DehazeV2, FrameCountOfOneTakesEachFramesValues) {
  VxdehazeRegs regs = v2_regs();
  regs.stab_fnum = 1;
  regs.grid_fnum = 1;  // grid_fnum
  // Two different seeds, so that a state left over from the first frame would not pass for the
  // second frame's value.
  const Frame a = hazy_frame(48, 48, 8), b = hazy_frame(48, 48, 80);
  OwnWork w;
  run(regs, a, w, 0);
  const Run second = run(regs, b, w, 1);
  EXPECT_EQ(w.work.wt_iir, second.state.newWt);
  EXPECT_EQ(w.work.air_iir, second.state.newAir);
  EXPECT_EQ(w.work.tmax_iir, second.state.newTmax);
  Run s = second;
  // The work block holds the grid row by row without gaps, in its first total() cells.
  for (int i = 0; i < s.state.current.total(); ++i) ASSERT_EQ(w.work.haze_grid[i], s.state.current.at(i));
}

TEST_F(DehazeV2, ZeroFrameCountsAndScalesTakeTheFramesValues) {
  VxdehazeRegs regs = v2_regs();
  regs.stab_fnum = 0;
  regs.grid_fnum = 0;
  regs.wt_sigma = regs.air_sigma = regs.tmax_sigma = regs.sigma = 0;
  const Frame a = hazy_frame(48, 48, 9), b = hazy_frame(48, 48, 90);
  OwnWork w;
  run(regs, a, w, 0);
  // A counter past the first frame reaches the blending with stored states. Zero frame counts must
  // give those states no weight and must not end in a division by zero.
  Run second = run(regs, b, w, 3);
  EXPECT_EQ(w.work.wt_iir, second.state.newWt);
  EXPECT_EQ(w.work.air_iir, second.state.newAir);
  EXPECT_EQ(w.work.tmax_iir, second.state.newTmax);
  for (int i = 0; i < second.state.current.total(); ++i) ASSERT_EQ(w.work.haze_grid[i], second.state.current.at(i));
  // Zero scales alone: the weight is 0 whatever the frame count.
  regs.stab_fnum = 8;
  // Goes back to frame a, whose estimates must now replace those stored from frame b.
  Run third = run(regs, a, w, 5);
  EXPECT_EQ(w.work.wt_iir, third.state.newWt);
  EXPECT_EQ(w.work.air_iir, third.state.newAir);
  EXPECT_EQ(w.work.tmax_iir, third.state.newTmax);
}

TEST_F(DehazeV2, SmallFramesInBigModeRun) {
  // Grids of two block rows: the builder's forward copies fall outside.
  const VxdehazeRegs regs = v2_regs();
  // In 32-pixel blocks, 2592 x 54 gives 81 x 2 and 2561 x 20 a single row of 81. 40 x 20 is not
  // above 2560 wide, so it runs in normal mode.
  for (const auto& size : {std::pair<int, int>{2592, 54}, {2576, 65}, {2561, 20}, {40, 20}}) {
    SCOPED_TRACE(size.second);
    const Frame f = hazy_frame(size.first, size.second, 10);
    OwnWork w;
    const Run r = run(regs, f, w, 0);
    // The second run covers the path that reads a previous grid, which the first frame fills by
    // itself.
    const Run again = run(regs, f, w, 1);
    EXPECT_EQ(again.out.size(), f.samples.size());
  }
}

TEST_F(DehazeV2, EveryHistogramRunAddsOneLine) {
  VxdehazeRegs regs = v2_regs();
  // With hist_para_en 0 the strength is derived instead of taken from hist_scale. The full user
  // share then makes it cfg_gratio, so the line is known in advance: 0x1A2 as four hex digits.
  regs.hist_para_en = 0;
  regs.hist_gratio = 16;
  regs.cfg_alpha = 255;
  regs.cfg_gratio = 0x1A2;
  const Frame f = hazy_frame(32, 48, 11);
  OwnWork w;
  run(regs, f, w, 0);
  EXPECT_EQ(para_text(), "01a2\n");
  run(regs, f, w, 1);
  EXPECT_EQ(para_text(), "01a2\n01a2\n");
  run(regs, f, w, 0);  // a new input truncates
  EXPECT_EQ(para_text(), "01a2\n");
  regs.cfg_alpha = 0;  // (16 x ((wt_iir^2 + 128) >> 8) + 4) / 8
  // The strength comes from the state carried into the frame, not from the frame's new weight. For
  // 200: (40000 + 128) >> 8 = 156, 16 x 156 = 2496, (2496 + 4) / 8 = 312, written as 0138.
  w.work.wt_iir = 200;
  run(regs, f, w, 1);
  char line[16];
  std::snprintf(line, sizeof line, "%04x\n", (16 * ((200 * 200 + 128) >> 8) + 4) / 8);
  EXPECT_EQ(para_text(), std::string("01a2\n") + line);
}

TEST_F(DehazeV2, UnwritableFolderSkipsTheFile) {
  ASSERT_EQ(chdir("/proc"), 0);  // no file can be created here
  VxdehazeRegs regs = v2_regs();
  const Frame f = hazy_frame(32, 48, 12);
  OwnWork w;
  // hist_en is on, so both creating the file and adding a line are attempted, and the frame must
  // still complete. TearDown leaves /proc again through the saved path.
  const Run r = run(regs, f, w, 0);
  EXPECT_EQ(r.out.size(), f.samples.size());
}

// --- Grid filter -----------------------------------------------------------

struct Filter {
  DehazeV2State s;
  // Backs s.grid and is kept beside the state so that both live equally long. It must not be
  // resized once prepare has passed its pointer on.
  std::vector<uint16_t> prev;
};

// A state for the filter alone over an H x W frame with a uniform previous grid.
void prepare(Filter& f, const VxdehazeRegs& regs, int W, int H, uint16_t previous) {
  // The order matters: the geometry needs the unpacked registers, the grids need the geometry's
  // block counts, and the setup runs last on the complete state.
  f.s.regs = dehaze_v2_unpack(dehaze_v2_pack(regs));
  f.s.geo = dehaze_v2_geometry(W, H, f.s.regs);
  f.prev.assign(static_cast<size_t>(f.s.geo.bw) * f.s.geo.bh, previous);
  f.s.grid = MAT<unsigned short>(f.s.geo.bh, f.s.geo.bw, 16, f.prev.data());
  f.s.current = MAT<unsigned short>(f.s.geo.bh, f.s.geo.bw, 16);
  // The filter reads this grid before the first block is built, so it needs a defined start value;
  // FirstBlockRowsHoldProvisionalValues relies on the zero.
  f.s.current.fill(0);
  f.s.raw = MAT<unsigned short>(f.s.geo.bh, f.s.geo.bw, 16);
  dehaze_v2_setup(f.s);
}

MAT<unsigned short> plane(int W, int H, uint16_t v) {
  // MAT takes rows before columns, hence H first.
  MAT<unsigned short> m(H, W, 8);
  m.fill(v);
  return m;
}

TEST(DehazeV2Grid, PreviousShareZeroOrFullPicksOneGrid) {
  VxdehazeRegs regs = v2_regs();
  const int W = 48, H = 64;
  MAT<unsigned short> p = plane(W, H, 120);
  MAT<unsigned short> q1 = plane(W, H, 120), q2 = plane(W, H, 30);
  for (int share : {0, 256}) {
    SCOPED_TRACE(share);
    regs.bi_wt_pre = share;
    Filter a, b, c;
    // a is the reference. b differs from it in the previous grid alone and c in the plane the
    // current grid is built from, so a difference in the results points to one source.
    prepare(a, regs, W, H, 255);
    prepare(b, regs, W, H, 10);
    prepare(c, regs, W, H, 255);
    OwnWork wa, wb, wc;
    a.s.work = &wa.work;
    b.s.work = &wb.work;
    c.s.work = &wc.work;
    dehaze_v2_bilateral(a.s, p, q1, 256);
    dehaze_v2_bilateral(b.s, p, q1, 256);  // another previous grid
    dehaze_v2_bilateral(c.s, p, q2, 256);  // another current grid
    bool prevMatters = false, curMatters = false;
    // N holds the weighted value sums and M the weight sums. total() / W is the number of rows,
    // and one differing pixel is enough to set a flag.
    for (int i = 0; i < a.s.N.total() / W; ++i) {
      for (int j = 0; j < W; ++j) {
        prevMatters |= a.s.N.at(i, j) != b.s.N.at(i, j) || a.s.M.at(i, j) != b.s.M.at(i, j);
        curMatters |= a.s.N.at(i, j) != c.s.N.at(i, j) || a.s.M.at(i, j) != c.s.M.at(i, j);
      }
    }
    EXPECT_EQ(prevMatters, share == 256);
    EXPECT_EQ(curMatters, share == 0);
  }
}

TEST(DehazeV2Grid, ShareAboveOneCountsAsOne) {
  VxdehazeRegs regs = v2_regs();
  const int W = 32, H = 64;
  MAT<unsigned short> p = plane(W, H, 90), q = plane(W, H, 40);
  Filter a, b;
  regs.bi_wt_pre = 256;
  prepare(a, regs, W, H, 200);
  // 511 is the largest value the 9-bit field holds. The grids differ widely, 200 against 40, so a
  // share above 256 that was not capped would change the sums.
  regs.bi_wt_pre = 511;
  prepare(b, regs, W, H, 200);
  dehaze_v2_bilateral(a.s, p, q, 256);
  dehaze_v2_bilateral(b.s, p, q, 256);
  for (int i = 0; i < W * H; ++i) {
    ASSERT_EQ(a.s.N.at(i / W, i % W), b.s.N.at(i / W, i % W));
    ASSERT_EQ(a.s.M.at(i / W, i % W), b.s.M.at(i / W, i % W));
  }
}

TEST(DehazeV2Grid, WithoutThePixelWeightTheGridsDecide) {
  VxdehazeRegs regs = v2_regs();
  regs.bi_wt_pre = 0;  // current grid only
  regs.bi_range = 0;  // range ignored
  const int W = 32, H = 64;
  MAT<unsigned short> q = plane(W, H, 100);
  for (uint16_t pv : {0, 250}) {
    SCOPED_TRACE(pv);
    Filter f;
    prepare(f, regs, W, H, 100);
    // The last argument is the weight of the pixel itself. With it at 0 and the range term off,
    // the pixel value pv must leave no trace in the result.
    dehaze_v2_bilateral(f.s, plane(W, H, pv), q, 0);
    // The upper rows are skipped because the current grid is still being filled while they are
    // filtered.
    for (int i = 40; i < H; ++i) {
      for (int j = 0; j < W; ++j) {
        // Without this check a pixel with no weight at all would pass the next line as 0 == 0.
        ASSERT_GE(f.s.M.at(i, j), 1u);
        ASSERT_EQ(f.s.N.at(i, j), 100 * f.s.M.at(i, j));  // every grid value is 100
      }
    }
  }
}

TEST(DehazeV2Grid, FarBlocksWeighTheSaturatedDistance) {
  VxdehazeRegs regs = v2_regs();
  regs.bi_wt_pre = 256;     // previous grid only
  regs.bi_dist_pre = 0xFFFF;  // bi_dist_pre: every distance saturates
  regs.bi_range = 0;
  Filter f;
  prepare(f, regs, 32, 64, 77);
  // The full previous share removes the current grid and the 0 removes the pixel itself, so M
  // counts previous blocks alone. This frame has just 2 x 4 blocks, so the 25 taps must repeat
  // some of them at the edges.
  dehaze_v2_bilateral(f.s, plane(32, 64, 10), plane(32, 64, 10), 0);
  // At block corners every previous-grid block is 8 or more pixels away: each
  // weighs as t = 495, that is 1; 25 blocks.
  for (int i = 0; i < 64; i += 16)
    for (int j = 0; j < 32; j += 16) ASSERT_EQ(f.s.M.at(i, j), 25u);
}

TEST(DehazeV2Grid, FirstBlockRowsHoldProvisionalValues) {
  VxdehazeRegs regs = v2_regs();
  regs.bi_wt_pre = 0;  // current grid only
  regs.bi_range = 0;
  const int W = 32, H = 64;
  MAT<unsigned short> q = plane(W, H, 50);
  // One odd row shows how much of a block has been read so far. It ends up with a quarter of the
  // block's mean, giving 88; averaging all 16 rows would give 59.
  for (int j = 0; j < W; ++j) q.at(0, j) = 200;
  Filter f;
  prepare(f, regs, W, H, 0);
  dehaze_v2_bilateral(f.s, plane(W, H, 50), q, 0);
  for (int j = 0; j < W; ++j) {
    // The expected sums are multiples of M, so the checks do not depend on the distance weights.
    EXPECT_EQ(f.s.N.at(0, j), 0u);                       // nothing built yet
    EXPECT_EQ(f.s.N.at(1, j), 200 * f.s.M.at(1, j));     // row 0's first source row
    EXPECT_EQ(f.s.N.at(16, j), 88 * f.s.M.at(16, j));    // (200 + 3 x 50 + 2) / 4 after row 15
  }
  // The finished grid: every block is the 3 x 3 smoothing of the raw blocks.
  const uint32_t raw[4] = {88, 50, 50, 50};
  for (int r = 0; r < 4; ++r) {
    uint32_t sum = 0;
    const uint32_t kRow[3] = {8, 16, 8};  // column sums of the kernel rows: 2+4+2, 4+8+4, 2+4+2
    // Rows beyond the grid repeat the edge row, and columns can be summed up front because the
    // blocks within a row are equal. Row 0: 24 x 88 + 8 x 50 = 2512, (2512 + 16) / 32 = 79. Row 1
    // gives 60, the others 50.
    for (int k = 0; k < 3; ++k) sum += kRow[k] * raw[std::clamp(r - 1 + k, 0, 3)];
    EXPECT_EQ(f.s.current.at(r, 0), (sum + 16) / 32) << r;
  }
}

// --- Histogram stage -------------------------------------------------------

TEST(DehazeV2Hist, FirstFrameCurveMapsToItselfBelow1008) {
  uint16_t curve[64];
  // Entry k is the value at the end of segment k, one knot later than in the version-1 ramp of 16
  // x i. The first segment therefore starts from 0.
  for (int k = 0; k < 63; ++k) curve[k] = static_cast<uint16_t>(16 * (k + 1));
  curve[63] = 1023;
  std::vector<uint32_t> table(1024);
  dehaze_v2_curve_lut(10, curve, table.data());
  for (uint32_t x = 0; x < 1008; ++x) ASSERT_EQ(table[x], x);
  // The last segment rises by 15 over 16 steps, from 1008 towards 1023, so it lags behind the
  // identity: input 1023 gives 1008 + 225 / 16 = 1022.
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(table[1008 + j], 1008 + 15 * j / 16) << j;
}

// Puts the same plane into all three channels; a test that needs different ones replaces them
// afterwards. The state keeps a pointer to w.work, so w must outlive it.
DehazeV2State hist_state(const VxdehazeRegs& regs, const MAT<unsigned short>& plane, OwnWork& w) {
  DehazeV2State s;
  s.regs = dehaze_v2_unpack(dehaze_v2_pack(regs));
  s.geo = dehaze_v2_geometry(plane.cols, plane.rows, s.regs);
  s.b = 10;
  s.work = &w.work;
  s.HR = s.HG = s.HB = plane;
  dehaze_v2_setup(s);
  return s;
}

TEST(DehazeV2Hist, FlatPlaneCountsHistMinInOneBin) {
  VxdehazeRegs regs = v2_regs();
  regs.hist_min = 200;  // (200 + 8) / 16 = 13 a pixel
  MAT<unsigned short> flat(30, 20, 10);
  flat.fill(600);  // bin 37
  // Having no edges, the pixels weigh the minimum, and 600 >> 4 = 37 selects the bin. The total
  // expected below is that of one plane's 600 pixels, although three channels hold it.
  OwnWork w;
  DehazeV2State s = hist_state(regs, flat, w);
  uint32_t q[64];
  dehaze_v2_hist_cdf(s, 1 << 16, q);  // no clipping
  // 600 pixels x 13 = 7800 -> (7800 + 8) >> 4 = 488 in bin 37; dv = 488 >> 10 -> 1.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(q[k], k < 37 ? 0u : 488u) << k;
}

TEST(DehazeV2Hist, TinyStrengthClipsToOne) {
  VxdehazeRegs regs = v2_regs();
  regs.hist_min = 256;
  MAT<unsigned short> two(16, 16, 10);
  for (int i = 0; i < 256; ++i) two.at(i) = i < 128 ? 100 : 900;  // bins 6 and 56
  OwnWork w;
  DehazeV2State s = hist_state(regs, two, w);
  uint32_t q[64];
  dehaze_v2_hist_cdf(s, 0, q);
  // Strength 0: limit 1; the two bins keep 1 each and the excess is spread over 64.
  uint32_t total = 0;
  for (int k = 0; k < 64; ++k) {
    // q is cumulative, so neighbouring differences give back the single bins. At least 1 in each
    // shows that the spread excess reaches all 64, bin 0 included.
    const uint32_t h = k == 0 ? q[0] : q[k] - q[k - 1];
    EXPECT_GE(h, 1u);
    total += h;
  }
  // Bin 5 holds nothing but its part of the excess, while bin 6 has the 1 it kept on top.
  EXPECT_EQ(q[6] - q[5], q[5] - q[4] + 1);
  EXPECT_EQ(total, q[63]);
}

TEST_F(DehazeV2, HistogramCurveTakesTheCdfWithOneFrame) {
  VxdehazeRegs regs = v2_regs();
  // With a frame count of 1 the stored curve is this frame's own, so it can be compared directly
  // with a curve computed afresh.
  regs.stab_fnum = 1;
  regs.dc_en = 0;  // the planes are the input
  const Frame f = hazy_frame(48, 48, 13);
  OwnWork w;
  Run r = run(regs, f, w, 0);
  uint32_t q[64];
  DehazeV2State s = hist_state(regs, r.state.JR, w);
  // hist_state copied the red plane into all channels; the three planes the run really used are
  // put back here.
  s.HR = r.state.JR;
  s.HG = r.state.JG;
  s.HB = r.state.JB;
  s.counter = 0;
  // Returns the state to the first-frame value that the run started from, as the run has since
  // replaced it.
  w.work.wt_iir = 3;
  // hist_para_en is 1 in this page, so the strength is hist_scale unchanged.
  uint32_t strength = r.state.regs.hist_scale;
  dehaze_v2_hist_cdf(s, strength, q);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(w.work.curve_r[k], q[k]) << k;
  // The frame itself went through the first-frame ramp: identity below 1008.
  for (size_t i = 0; i < f.samples.size(); ++i) {
    const uint16_t v = f.samples[i] >> 2;
    if (v < 1008) ASSERT_EQ(r.out[i], v << 2) << i;
  }
}

// --- The module on image records -----------------------------------------

TEST_F(DehazeV2, ModulePrintsEveryRunAndKeepsTheHeader) {
  pipesim_test::ImagePtr in = pipesim_test::make_image(), out = pipesim_test::make_image();
  const Frame f = hazy_frame(40, 36, 14);
  in->common.width = 40;
  in->common.height = 36;
  in->common.bitDepth = 12;
  in->formatCode = 4;
  std::snprintf(in->common.vxdehazeVersion, sizeof in->common.vxdehazeVersion, "V2");
  std::memcpy(in->slotData[0], f.samples.data(), f.samples.size() * 2);
  DehazeModule m{};
  m.regs = v2_regs();
  OwnWork w;
  // Stored once, before the loop: the second call continues from whatever the first one left in
  // the handover.
  dehaze_work_store(w.work, &m.handover);
  ConsoleCapture capture;
  for (int32_t counter : {0, 1}) {
    m.handover.counter = counter;
    EXPECT_EQ(dehaze_processing(&m, in.get(), out.get()), 0);
  }
  // The whole text is compared, so an additional warning from either run would fail here too.
  EXPECT_EQ(capture.text(), "DEHAZE_V2 run\nDEHAZE_V2 run\n");
  EXPECT_EQ(out->common.width, 40);
  EXPECT_EQ(out->common.bitDepth, 12);
  EXPECT_EQ(out->formatCode, 4);
  // A line is four hex digits and a newline, 5 bytes. The counter 0 run truncates the file and the
  // next one appends.
  EXPECT_EQ(para_text().size(), 10u);  // two lines
}

}  // namespace
