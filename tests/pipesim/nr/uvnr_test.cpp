// VXUVNR: frame conversions and tiles, the set-up, the tile steps, the
// bilateral pass and the module through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/nr/chroma_weights.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/nr/uvnr/uvnr.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

namespace {

// The layout is read from bits 4 to 11: 0x1000c221 & 0xff0 gives 0x220 for 4:2:0, and 0x10010241 &
// 0xff0 gives 0x240 for 4:2:2. Frame::chromaRows() relies on this, so a new word must keep the
// pattern or the frame gets the wrong size.
constexpr uint32_t k420_8 = 0x1000c221, k422_8 = 0x10010241, k422_10 = 0x10014241, k420_10 = 0x1000f221;

// Frames: luma plane, then W samples per chroma row of U, V pairs; a spare
// pair at the end for odd widths.
struct Frame {
  int w, h;
  uint32_t word;
  std::vector<uint16_t> samples;
  // Any layout other than 0x220 counts as full-height chroma, so a word outside the four above
  // still gets h rows.
  int chromaRows() const { return (word & 0xff0) == 0x220 ? h / 2 : h; }
  uint16_t& y(int r, int c) { return samples[static_cast<size_t>(r) * w + c]; }
  // Gives the U sample; its V is the next one. Rows are w samples apart even when w is odd: at w =
  // 35, pair 17 has U in the row's last sample and V in the first sample of the next row.
  uint16_t& u(int row, int pairCol) { return samples[static_cast<size_t>(w) * h + static_cast<size_t>(row) * w + 2 * pairCol]; }
};

// The same arguments give the same frame. Luma takes nothing from the seed, so two frames of one
// size and depth that differ in seed have equal luma and different chroma noise.
Frame make_frame(int w, int h, uint32_t word, int maxValue, unsigned seed, int noise = 24, bool chromaStep = true) {
  Frame f{w, h, word, {}};
  // Size is luma, then chroma rows of w samples, then two spare samples. The spare pair keeps the
  // V of the last pair inside the buffer when w is odd, and stays 0.
  f.samples.assign(static_cast<size_t>(w) * h + static_cast<size_t>(f.chromaRows()) * w + 2, 0);
  std::mt19937 rng(seed);
  // Levels below are written for 8 bits and stretched to maxValue. At 1023 the factor is about
  // 4.01, so a base of 90 becomes 361.
  const double scale = maxValue / 255.0;
  for (int r = 0; r < h; ++r) {
    // A diagonal ramp from 60 to 179, so the luma has edges for the guide without clipping at
    // either end.
    for (int c = 0; c < w; ++c) f.y(r, c) = static_cast<uint16_t>((60 + (c * 3 + r) % 120) * scale);
  }
  for (int r = 0; r < f.chromaRows(); ++r) {
    // With an odd width the last column has no partner in its row and keeps its 0.
    for (int c = 0; c + 1 < w; c += 2) {
      // The step puts a colour edge at mid-width: U goes from 90 to 170 and V from 166 to 86.
      // Without it the whole frame has one base colour.
      const int base = (chromaStep && c >= w / 2) ? 170 : 90;
      // The remainder is cast to int before the subtraction, since rng() is unsigned and would
      // wrap below zero. With noise 24 the draw is 0..48, giving -24..24. U is drawn before V;
      // swapping them changes each seeded frame.
      const int nu = static_cast<int>(rng() % (2 * noise + 1)) - noise, nv = static_cast<int>(rng() % (2 * noise + 1)) - noise;
      f.samples[static_cast<size_t>(w) * h + static_cast<size_t>(r) * w + c] = static_cast<uint16_t>((base + nu) * scale);
      f.samples[static_cast<size_t>(w) * h + static_cast<size_t>(r) * w + c + 1] = static_cast<uint16_t>((256 - base + nv) * scale);
    }
  }
  return f;
}

// Settings with which the three steps act: nonzero sigmas, divisors and window sizes the filter
// accepts. Tests start from this block and change the one or two registers they are about.
VxuvnrRegs typical_regs() {
  VxuvnrRegs r{};
  r.ratio = 1;
  r.offset = 16;
  r.wStep1 = 4, r.hStep1 = 4, r.meansize1 = 4;
  r.medSize1 = 3, r.medRatio1 = 16;
  r.sigmaR1 = 13824 / 8;
  r.uvgain1 = 16;
  r.bfRatio1 = 128;
  // The four step 2 borders are set alike; one of them is changed later to show that step 2 has no
  // effect once step 3 is off.
  r.block2_ext[0] = r.block2_ext[1] = r.block2_ext[2] = r.block2_ext[3] = 1;
  r.wStep2 = 32, r.hStep2 = 32, r.meanSize2 = 8;
  r.medSize2 = 3, r.medRatio2 = 16;
  r.bfSize2 = 5;
  r.sigmaR2 = 13824 / 10;
  r.uvgain2 = 16;
  r.bfRatio2 = 128;
  r.bfSize3 = 3;
  r.sigmaR3 = 13824 / 12;
  r.uvgain3 = 16;
  r.bfRatio3 = 64;
  // Weights fall with distance from the centre, entry 0 being the centre. The 9 x 9 kernel needs
  // just 8 entries because its taps are looked up by radius, as the mask test below checks.
  const int32_t k3[3] = {128, 128, 128}, k5[5] = {128, 110, 96, 64, 32}, k9[8] = {128, 120, 110, 96, 80, 64, 48, 32};
  std::copy(k3, k3 + 3, r.kernel_3x3);
  std::copy(k5, k5 + 5, r.kernel_5x5);
  std::copy(k9, k9 + 8, r.kernel_9x9);
  return r;
}

// A zero sigma turns its step off. The median settings stay as they were, so tests that get the
// input back from this block also show that a median does not run on its own.
VxuvnrRegs steps_off() {
  VxuvnrRegs r = typical_regs();
  r.sigmaR1 = r.sigmaR2 = r.sigmaR3 = 0;
  return r;
}

UvnrFrameInfo info_for(const Frame& f, int iso = 50) {
  UvnrFrameInfo info;
  info.width = f.w;
  info.height = f.h;
  info.formatWord = f.word;
  info.iso = iso;
  // Only the first gain table gets a block size here, because a width of 0 there is reported as a
  // skipped item. Tests that use the other tables set their own sizes.
  info.gains.blockW[0] = info.gains.blockH[0] = 16;
  return info;
}

// Filters one frame with a fresh state, so neither the mask choice nor the layout carries over
// from an earlier call. Without a guide the frame guides itself.
std::vector<uint16_t> run(const VxuvnrRegs& regs, const Frame& f, const Frame* guide = nullptr, int iso = 50) {
  UvnrState state;
  // The fill value is above the 8-bit and 10-bit ranges, so a sample the filter fails to write
  // cannot match an expected one.
  std::vector<uint16_t> out(f.samples.size(), 0xABCD);
  uvnr_filter_frame(regs, info_for(f, iso), state, f.samples.data(), (guide ? guide : &f)->samples.data(), out.data(),
                    out.size());
  return out;
}

// ---------------------------------------------------------------------------
// Frame conversions and tiles

TEST(UvnrFrame, StepsOffGiveTheInputBackAtEightBits) {
  struct Row {
    int w, h;
    uint32_t word;
  };
  // Overhanging tiles on both axes, an odd width, a 4:2:0 frame.
  const Row rows[] = {{64, 128, k422_8}, {40, 140, k422_8}, {72, 134, k420_8}, {35, 20, k422_8}};
  // Tiles are 32 wide and 128 high. 64 x 128 is covered exactly by two of them; 40 x 140 needs 2 x
  // 2, with 24 columns and 116 rows of overhang.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    const Frame f = make_frame(r.w, r.h, r.word, 255, 1);
    const std::vector<uint16_t> out = run(steps_off(), f);
    const size_t n = static_cast<size_t>(r.w) * r.h;
    const size_t chroma = static_cast<size_t>(f.chromaRows()) * r.w;
    // The comparison stops before the spare pair, which belongs to no pixel.
    for (size_t i = 0; i < n + chroma; ++i) ASSERT_EQ(out[i], f.samples[i]) << i;
  }
}

TEST(UvnrFrame, FourTwoZeroReplicatesChromaAndPicksTheTopLeftSite) {
  Frame f = make_frame(64, 8, k420_8, 255, 2);
  UvnrSetup s;
  UvnrState state;
  // The preparation must come first: the gather call takes layout and geometry from the set-up it
  // fills.
  uvnr_prepare_frame(steps_off(), info_for(f), state, f.samples.data(), f.samples.size(), s);
  EXPECT_EQ(s.chroma422, 0);
  UvnrPlanes window;
  uvnr_gather_window(s, f.samples.data(), f.samples.size(), 0, 0, window);
  // Window (y, x) is frame (y - 32, x - 32) clamped: rows 0 and 1 share chroma row 0,
  // columns 2 and 3 share pair 1.
  for (int y : {32, 33}) {
    for (int x : {34, 35}) {
      EXPECT_EQ(window.at(1, y, x), f.u(0, 1));
      // Sample 3 of the chroma plane is the V of pair 1, so this checks that U and V land in
      // planes 1 and 2 in that order.
      EXPECT_EQ(window.at(2, y, x), f.samples[64 * 8 + 3]);
    }
  }
  EXPECT_EQ(window.at(1, 0, 0), f.u(0, 0)) << "the margin repeats the edge";
  // Luma is not shared between rows: window (35, 40) minus the margin of 32 is frame (3, 8).
  EXPECT_EQ(window.at(0, 35, 40), f.y(3, 8));
}

TEST(UvnrFrame, TenBitSamplesRoundOnInputAndClipOnOutput) {
  // Samples are filtered at 8 bits, so a 10-bit value loses its two low bits even with the steps
  // off. The three values set below probe the top of the range and both sides of a rounding
  // boundary.
  Frame f = make_frame(32, 8, k422_10, 1023, 3);
  const size_t n = 32 * 8;
  f.samples[n] = 1023;    // (1023 + 2) >> 2 = 256 -> 1024 -> 1023
  f.samples[n + 1] = 5;   // 7 >> 2 = 1 -> 4
  f.samples[n + 2] = 6;   // 8 >> 2 = 2 -> 8
  const std::vector<uint16_t> out = run(steps_off(), f);
  EXPECT_EQ(out[n], 1023);
  EXPECT_EQ(out[n + 1], 4);
  EXPECT_EQ(out[n + 2], 8);
  // Only chroma is compared with the rounded value. In 4:2:2 it is as large as the luma, hence n
  // to 2n; in the 4:2:0 case below it is n / 2 samples.
  for (size_t i = n; i < 2 * n; ++i) {
    ASSERT_EQ(out[i], std::min(((f.samples[i] + 2) >> 2) << 2, 1023)) << i;
    // Outputs are multiples of 4, except where the clip turns 1024 into 1023.
    ASSERT_EQ(out[i] % 4 == 0 || out[i] == 1023, true);
  }
  // 10-bit 4:2:0 likewise.
  const Frame g = make_frame(32, 8, k420_10, 1023, 4);
  const std::vector<uint16_t> out420 = run(steps_off(), g);
  for (size_t i = n; i < n + n / 2; ++i) ASSERT_EQ(out420[i], std::min(((g.samples[i] + 2) >> 2) << 2, 1023)) << i;
}

TEST(UvnrFrame, FilteringKeepsLumaAndSmoothsChromaNoise) {
  // Flat chroma: the block grids carry the same colour as the pixels.
  const Frame f = make_frame(96, 256, k422_8, 255, 5, 24, false);
  const std::vector<uint16_t> out = run(typical_regs(), f);
  const size_t n = 96 * 256;
  // Luma is guide and payload here, and must come out bit for bit although the filter is on.
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n), std::vector<uint16_t>(f.samples.begin(), f.samples.begin() + n));
  // Range of U over rows 40 to 199 and columns 8 to 38. The area stays off the frame edges but
  // crosses the tile borders at row 128 and column 32, so a seam between tiles would widen it.
  auto spread = [&](const std::vector<uint16_t>& s) {
    int lo = 65535, hi = 0;
    for (int r = 40; r < 200; ++r) {
      for (int c = 8; c < 40; c += 2) {
        lo = std::min<int>(lo, s[n + r * 96 + c]);
        hi = std::max<int>(hi, s[n + r * 96 + c]);
      }
    }
    return hi - lo;
  };
  // Input noise of -24..24 spans up to 48 levels, so the filtered U must stay below about 24.
  EXPECT_LT(spread(out), spread(f.samples) / 2);
}

// ---------------------------------------------------------------------------
// Set-up

TEST(UvnrSetup, FlatGuideGivesZeroChromaGains) {
  Frame f = make_frame(128, 96, k422_8, 255, 6);
  // Overwrites the luma only; the chroma step and noise remain, which shows that the edge weights
  // come from luma.
  std::fill(f.samples.begin(), f.samples.begin() + 128 * 96, 100);
  UvnrSetup s;
  UvnrState state;
  uvnr_prepare_frame(typical_regs(), info_for(f), state, f.samples.data(), f.samples.size(), s);
  // One weight per 32 x 32 block: 128 / 32 = 4 columns and 96 / 32 = 3 rows.
  EXPECT_EQ(s.edgeGrid, std::vector<int32_t>(4 * 3, 0));
  for (int r : {0, 17, 95}) {
    for (int c : {0, 64, 127}) {
      EXPECT_EQ(s.chromaGain1.at(r, c), 0);
      EXPECT_EQ(s.chromaGain3.at(r, c), 0);
    }
  }
  // Texture in one block raises its edge weight.
  for (int r = 32; r < 64; ++r) {
    // A 0 / 250 checkerboard that fills block row 1, column 1 exactly, so its weight sits at index
    // 1 * 4 + 1 = 5 of the grid.
    for (int c = 32; c < 64; ++c) f.y(r, c) = static_cast<uint16_t>((r + c) % 2 ? 250 : 0);
  }
  UvnrSetup t;
  uvnr_prepare_frame(typical_regs(), info_for(f), state, f.samples.data(), f.samples.size(), t);
  EXPECT_GT(t.edgeGrid[1 * 4 + 1], 0);
}

TEST(UvnrSetup, NoiseMapsFollowTheIsoAndTheTables) {
  const Frame f = make_frame(64, 64, k422_8, 255, 7);
  // The tables are 8 x 8 entries, one for each 8 x 8 block of the 64 x 64 frame. The set-up info
  // holds pointers into these vectors, so they must outlive the loop.
  std::vector<double> ones(64, 1.0), twos(64, 2.0);
  struct Row {
    int iso, mode;
    int scale, noise1, noise2;
  };
  // A gain of 1.0 at ISO 50 gives 16. Four times the ISO halves the scale from 128 to 64 and the
  // maps from 16 to 8. In mode 1 noise2 doubles to 32, and only the third table holds 2.0. Mode 7
  // behaves like mode 0.
  const Row rows[] = {{50, 0, 128, 16, 16}, {200, 0, 64, 8, 8}, {50, 1, 128, 16, 32}, {50, 7, 128, 16, 16}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso * 10 + r.mode);
    UvnrFrameInfo info = info_for(f, r.iso);
    info.gains.mode = r.mode;
    info.gains.table[0] = ones.data();
    info.gains.table[1] = ones.data();
    info.gains.table[2] = twos.data();
    for (int k = 0; k < 3; ++k) info.gains.blockW[k] = info.gains.blockH[k] = 8;
    UvnrSetup s;
    UvnrState state;
    uvnr_prepare_frame(typical_regs(), info, state, f.samples.data(), f.samples.size(), s);
    EXPECT_EQ(s.noiseScale, r.scale);
    EXPECT_TRUE(s.skipped.empty());
    for (int y : {0, 5, 63}) {
      for (int x : {0, 31, 63}) {
        EXPECT_EQ(s.noise1(y, x), r.noise1);
        EXPECT_EQ(s.noise2(y, x), r.noise2);
      }
    }
  }
}

TEST(UvnrSetup, WideFramesUseTheSixtyFourGrid) {
  // One column past 2560 gives partial blocks: 2561 / 32 rounds up to 81 cells and 2561 / 64 to
  // 41; 70 rows give 3 and 2.
  Frame f = make_frame(2561, 70, k422_8, 255, 8);
  UvnrSetup s;
  UvnrState state;
  uvnr_prepare_frame(typical_regs(), info_for(f), state, f.samples.data(), f.samples.size(), s);
  EXPECT_EQ(s.isWide, 1);
  EXPECT_EQ(s.grid32.w, 81);
  EXPECT_EQ(s.grid64.w, 41);
  EXPECT_EQ(s.grid64.h, 2);
  for (int p = 0; p < 3; ++p) {
    // The coarse grid takes every second cell of the fine one instead of averaging: row 1 is fine
    // row 2, and column 40 is fine column 80, the last one.
    for (int j = 0; j < 41; ++j) ASSERT_EQ(s.grid64.at(p, 1, j), s.grid32.at(p, 2, std::min(2 * j, 80)));
  }
  // The edge weights follow the coarse grid on a wide frame, 41 columns and not 81.
  EXPECT_EQ(s.edgeW, 41);
  // The 8 x 8 mean around the first block's centre.
  int sum = 0;
  for (int r = 12; r < 20; ++r) {
    for (int c = 12; c < 20; ++c) sum += f.y(r, c);
  }
  // Adding 32, half of the 64 samples, rounds the mean to nearest. The window is 8 wide because
  // meanSize2 is 8 and starts at 12 because the block centre is 16.
  EXPECT_EQ(s.grid32.at(0, 0, 0), (sum + 32) / 64);
  // The whole frame runs.
  const std::vector<uint16_t> out = run(typical_regs(), f);
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 2561 * 70),
            std::vector<uint16_t>(f.samples.begin(), f.samples.begin() + 2561 * 70));
}

TEST(UvnrSetup, ExpansionOfOneCellAndWeightSteps) {
  for (int mode : {0, 1}) {
    // A single cell has no neighbour to blend with, so its value must hold over the whole area in
    // both modes.
    const UvnrExpansion one({77}, 50, 40, 64, 64, 0, 0, 4, mode);
    for (int r : {0, 13, 39}) {
      for (int c : {0, 31, 49}) EXPECT_EQ(one.at(r, c), 77) << mode;
    }
  }
  // Two cells of 32: the weight moves in steps of 2 (q = 2) between the centres.
  const UvnrExpansion two({0, 320}, 64, 2, 32, 2, 0, 0, 2, 1);
  EXPECT_EQ(two.at(0, 15), 0);
  EXPECT_EQ(two.at(0, 16), 0);
  EXPECT_EQ(two.at(0, 17), 0) << "17 shares 16's step";
  EXPECT_EQ(two.at(0, 18), 20);
  EXPECT_EQ(two.at(0, 48), 320);
  // With cells of 64 the first centre is column 32 and the step is 4: column 35 still has weight
  // 0, and column 36 gives 640 * 4 / 64 = 40.
  const UvnrExpansion four({0, 640}, 128, 2, 64, 2, 0, 0, 4, 1);
  EXPECT_EQ(four.at(0, 35), 0);
  EXPECT_EQ(four.at(0, 36), 40);
  // cx = 1 shifts the weights by one; mode 0 truncates.
  const UvnrExpansion noise({0, 320}, 64, 2, 32, 2, 1, 0, 2, 0);
  // At the centre the weight is 1 / 32 and no longer 0, so 320 / 32 = 10.
  EXPECT_EQ(noise.at(0, 16), 10);
}

TEST(UvnrSetup, MaskChoiceIsKeptForAnOutOfRangeNumber) {
  const Frame f = make_frame(64, 64, k422_8, 255, 9);
  UvnrState state;
  VxuvnrRegs regs = typical_regs();
  // Each call makes a new set-up but shares the state, which is where the choice is remembered.
  // The captured regs keep the last number too.
  auto mask_of = [&](int number) {
    regs.kernel_9x9_num = number;
    UvnrSetup s;
    uvnr_prepare_frame(regs, info_for(f), state, f.samples.data(), f.samples.size(), s);
    std::vector<int32_t> m(s.mask9, s.mask9 + 81);
    return m;
  };
  const std::vector<int32_t> m2 = mask_of(2);
  EXPECT_EQ(state.maskIndex, 2);
  // These two must run before mask 0 is chosen, since a valid number replaces the remembered one.
  EXPECT_EQ(mask_of(5), m2);
  EXPECT_EQ(mask_of(-1), m2);
  EXPECT_NE(mask_of(0), m2);
  // Radial weights: the centre takes kernel_9x9[0], (dy, dx) = (-3, 0) d2 = 9 [4].
  const std::vector<int32_t> m3 = mask_of(3);
  EXPECT_EQ(m3[4 * 9 + 4], 128);
  EXPECT_EQ(m3[1 * 9 + 4], 80);
  // The corner is at d2 = 4 * 4 + 4 * 4 = 32 and has no weight in this mask.
  EXPECT_EQ(m3[0], 0);
  int taps = 0;
  for (int k = 0; k < 81; ++k) taps += uvnr_mask9(1)[k];
  EXPECT_EQ(taps, 25);
}

TEST(UvnrSetup, LayoutOfAnUnknownWordIsKept) {
  Frame f = make_frame(32, 8, k420_8, 255, 10);
  UvnrState state;
  UvnrSetup s;
  // A known 4:2:0 word first puts a layout in the state, so the next call has something to keep.
  uvnr_prepare_frame(steps_off(), info_for(f), state, f.samples.data(), f.samples.size(), s);
  EXPECT_EQ(state.chroma422, 0);
  UvnrFrameInfo info = info_for(f);
  info.formatWord = 0x10010240;  // packed 4:2:2: layout 0x240, not one of the six
  UvnrSetup t;
  uvnr_prepare_frame(steps_off(), info, state, f.samples.data(), f.samples.size(), t);
  EXPECT_EQ(t.chroma422, 0);
  EXPECT_EQ(t.bits, 8);
  // Capture starts after the second call, so the text is what the third one prints. The message
  // shows the word in hexadecimal.
  ConsoleCapture console;
  info.formatWord = 0x10010250;
  UvnrSetup u;
  uvnr_prepare_frame(steps_off(), info, state, f.samples.data(), f.samples.size(), u);
  EXPECT_EQ(console.text(), "TR_ERROR: write file fmt(10010250) error\n\n");
  EXPECT_EQ(u.bits, 5);
  // Ten-bit samples are shifted by 10 - 8 = 2. With 5 bits the same difference would be -3, and
  // shifting by a negative count is undefined in C++.
  EXPECT_EQ(u.shift, 0) << "no negative shift";
}

// ---------------------------------------------------------------------------
// Tile steps

TEST(UvnrMedian, RatioOutlierBoundsAndRowFeedback) {
  // Zero bounds leave no border cells out.
  const int32_t none[4] = {0, 0, 0, 0};
  std::vector<int32_t> src(5 * 4, 10);
  src[1 * 5 + 2] = 200;
  struct Row {
    int32_t ratio;
    int32_t centre;
  };
  // The ratio blends in sixteenths. The median is 10 and the input 200: 16 gives 10, 0 gives 200,
  // and 8 gives (10 * 8 + 200 * 8) / 16 = 105.
  for (const Row& r : {Row{16, 10}, Row{0, 200}, Row{8, 105}}) {
    // The source is copied for each run because the median takes it as writable and, with feedback
    // on, changes it.
    std::vector<int32_t> in = src, dst(in.size());
    uvnr_median(in.data(), dst.data(), 5, 4, 3, r.ratio, 0, none);
    EXPECT_EQ(dst[1 * 5 + 2], r.centre) << r.ratio;
  }
  // Bounds leave the outer cells as the input.
  const int32_t ring[4] = {1, 1, 1, 1};
  std::vector<int32_t> in = src, dst(in.size());
  // An outlier in the corner that a median would remove. It survives because the bounds exclude
  // its cell, while the inner outlier is still cleaned.
  in[0] = 999;
  uvnr_median(in.data(), dst.data(), 5, 4, 3, 16, 0, ring);
  EXPECT_EQ(dst[0], 999);
  EXPECT_EQ(dst[1 * 5 + 2], 10);
  // Row feedback: one column 0, 100, 0, 100, 100. Row 2's window is rows 1..3,
  // which holds 0, 0, 100 once row 1 is cleaned, else 100, 0, 100.
  for (int iir : {0, 1}) {
    std::vector<int32_t> a = {0, 100, 0, 100, 100}, b(5);
    uvnr_median(a.data(), b.data(), 1, 5, 3, 16, iir, none);
    // Row 1 sees 0, 100, 0 either way, so feedback can first show in row 2.
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], iir ? 0 : 100) << iir;
    EXPECT_EQ(a[1], iir ? 0 : 100) << "feedback writes the cleaned row into the source";
  }
}

TEST(UvnrSteps, ThreeBySixCropOfThirtyTwoPixelCells) {
  // 4 x 2 tiles of a 128 x 256 frame; the crop is the guide blocks under the window.
  Frame f = make_frame(128, 256, k422_8, 255, 11);
  UvnrSetup s;
  UvnrState state;
  VxuvnrRegs regs = typical_regs();
  // With step 2's sigma and median ratio at 0 its filters change nothing, so the crop can be
  // compared with the raw grid.
  regs.sigmaR2 = 0;
  regs.medRatio2 = 0;
  uvnr_prepare_frame(regs, info_for(f), state, f.samples.data(), f.samples.size(), s);
  for (int tr : {0, 1}) {
    // Columns 0 and 3 touch the left and right frame edges and 2 touches neither. The window of 96
    // x 192 pixels makes 3 x 6 cells of 32.
    for (int tc : {0, 2, 3}) {
      SCOPED_TRACE(tr * 10 + tc);
      UvnrPlanes crop;
      uvnr_step2_crop(s, tr, tc, crop);
      ASSERT_EQ(crop.w, 3);
      ASSERT_EQ(crop.h, 6);
      for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 6; ++y) {
          for (int x = 0; x < 3; ++x) {
            // Window rows 32y.. are frame rows 128 tr - 32 + 32y, clamped to the grid.
            const int gy = std::clamp(4 * tr - 1 + y, 0, s.grid32.h - 1);
            const int gx = std::clamp(tc - 1 + x, 0, s.grid32.w - 1);
            ASSERT_EQ(crop.at(p, y, x), s.grid32.at(p, gy, gx)) << p << ":" << y << "," << x;
          }
        }
      }
    }
  }
}

TEST(UvnrSteps, SigmaR3ZeroLeavesTheStepOneOutput) {
  const Frame f = make_frame(64, 128, k422_8, 255, 12);
  VxuvnrRegs a = typical_regs();
  a.sigmaR3 = 0;
  VxuvnrRegs b = a;
  // Step 2 reaches the output through step 3, so with step 3 off these changes must not alter a
  // sample.
  b.sigmaR2 = 99, b.medRatio2 = 3, b.block2_ext[0] = 2;
  const std::vector<uint16_t> outA = run(a, f);
  EXPECT_EQ(outA, run(b, f));
  // This and the last check guard the equality above: it would also hold if the registers had no
  // effect at all.
  EXPECT_NE(outA, run(typical_regs(), f));
  VxuvnrRegs c = a;
  c.sigmaR1 = 0;
  EXPECT_NE(outA, run(c, f)) << "step 1 acts alone";
}

// ---------------------------------------------------------------------------
// Bilateral pass

struct PassFixture {
  UvnrSetup s;
  UvnrState state;
  Frame f = make_frame(64, 128, k422_8, 255, 13);
  // The bilateral pass needs a prepared set-up. The frame is declared with an initialiser, so it
  // exists by the time this body runs.
  PassFixture() { uvnr_prepare_frame(typical_regs(), info_for(f), state, f.samples.data(), f.samples.size(), s); }
};

TEST(UvnrBilateral, RangeAndNoiseWeights) {
  // The range weight runs from 128 for no difference to half at 128 and 0 from 1023 on.
  EXPECT_EQ(chroma_range_weight(0), 128);
  EXPECT_EQ(chroma_range_weight(128), 64);
  EXPECT_EQ(chroma_range_weight(1023), 0);
  EXPECT_EQ(chroma_range_weight(1024), 0);
  // The noise weights checked here fit 256 / n held to 1..63: 256 / 16 = 16, 256 / 3 = 85 is cut
  // to 63, and 5000 would give 0 but is lifted to 1.
  for (int n : {0, 1, 2, 3}) EXPECT_EQ(chroma_noise_weight(n), 63);
  EXPECT_EQ(chroma_noise_weight(16), 16);
  EXPECT_EQ(chroma_noise_weight(256), 1);
  EXPECT_EQ(chroma_noise_weight(5000), 1);
  // These values fit 128 * 2^-(x / 32)^2, rounded: x = 16 gives 107.6 and so 108, x = 32 gives
  // exactly half.
  EXPECT_EQ(uvnr_gaussian(0), 128);
  EXPECT_EQ(uvnr_gaussian(16), 108);
  EXPECT_EQ(uvnr_gaussian(32), 64);
  EXPECT_EQ(uvnr_gaussian(45), 33);
  EXPECT_EQ(uvnr_gaussian(46), 31);
  EXPECT_EQ(uvnr_gaussian(47), 29);
}

// Type 2 over a small grid that is its own guide.
UvnrPlanes type2(const UvnrSetup& s, UvnrPlanes grid, int32_t f, int32_t gain, int32_t g, const int32_t* kernel,
                 int n, int iir = 0) {
  const int32_t none[4] = {0, 0, 0, 0};
  UvnrPlanes out;
  // Cells of 1 x 1 make each grid sample its own pixel. The kernel must hold n * n weights. The
  // grid is taken by value, so feedback writes stay in this copy and the caller can reuse its own.
  UvnrBilateralArgs a{&grid, &grid, 1, 1, &out, n, f, gain, g, iir, kernel, n * n, none, 0, 2, 0, 0, UvnrPassArea{}};
  uvnr_bilateral(s, a);
  return out;
}

TEST(UvnrBilateral, EqualSamplesWeighTheirKernelAndChromaGainZeroIgnoresChroma) {
  PassFixture fx;
  UvnrPlanes grid(3, 3);
  for (int p = 0; p < 3; ++p) std::fill(grid.plane(p), grid.plane(p) + 9, 50);
  grid.at(1, 1, 2) = 90;  // one tap differs in U only
  const int32_t k[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
  // Chroma gain 0: Cs = 0, the U difference does not count: (0 + 9 x 128 x U) / (9 x 128).
  const UvnrPlanes a = type2(fx.s, grid, 8191, 0, 0, k, 3);
  // The sum is 51200 + 11520 + 576 = 63296, and divided by 1152 this gives 54: the odd tap pulls U
  // up from 50.
  EXPECT_EQ(a.at(1, 1, 1), (8 * 128 * 50 + 128 * 90 + 9 * 64) / (9 * 128));
  // With a gain the differing tap loses weight.
  const UvnrPlanes b = type2(fx.s, grid, 8191, 16, 0, k, 3);
  EXPECT_LT(b.at(1, 1, 1), a.at(1, 1, 1));
  EXPECT_EQ(b.at(1, 1, 1), 50) << "Cs = 126: eU = 255, Q = 1024, weight 0";
}

TEST(UvnrBilateral, CentreWeightAloneGivesTheGuidePixel) {
  PassFixture fx;
  UvnrPlanes grid(4, 3);
  // Steps of 7 modulo 97 give 36 different values, so a result taken from the wrong cell or plane
  // cannot match.
  for (size_t i = 0; i < grid.data.size(); ++i) grid.data[i] = static_cast<int32_t>(i * 7 % 97);
  const int32_t zero[25] = {};
  // With 128 the guide pixel carries the entire weight. With 0 the total weight is zero as well,
  // and the pass must return the guide pixel instead of dividing.
  for (int32_t g : {128, 0}) {
    SCOPED_TRACE(g);
    const UvnrPlanes out = type2(fx.s, grid, 500, 16, g, zero, 5);
    EXPECT_EQ(out.data, grid.data) << "bfRatio 1.0, or T = 0 (mended)";
  }
}

TEST(UvnrBilateral, RowFeedbackFeedsTheGridInTypeTwo) {
  PassFixture fx;
  UvnrPlanes grid(1, 3);
  for (int p = 0; p < 3; ++p) grid.at(p, 0, 0) = 0, grid.at(p, 1, 0) = 64, grid.at(p, 2, 0) = 64;
  const int32_t k[9] = {0, 128, 0, 0, 0, 0, 0, 0, 0};  // only the cell above
  for (int iir : {0, 1}) {
    const UvnrPlanes out = type2(fx.s, grid, 0, 0, 128, k, 3, iir);
    // Cell and centre weigh 128 each, so row 1 is (0 + 64) / 2 = 32. Row 2 averages its 64 with
    // the row above: 64 without feedback, or the filtered 32 with it, which gives 48.
    EXPECT_EQ(out.at(1, 1, 0), 32);
    EXPECT_EQ(out.at(1, 2, 0), iir ? 48 : 64) << iir;
  }
}

TEST(UvnrBilateral, TypeOneFallbackAveragesTheRowWithClampedEnds) {
  PassFixture fx;
  UvnrPlanes guide(6, 2), grid(2, 1), out;
  for (int x = 0; x < 6; ++x) {
    for (int p = 0; p < 3; ++p) guide.at(p, 0, x) = 10 * (x + 1), guide.at(p, 1, x) = 10 * (x + 1);
  }
  // Two cells of 4 x 4 cover the 6 x 2 guide. At 250 they are far from guide values of 10 to 60,
  // and the high range factor of 8191 drives their weights to 0.
  for (int p = 0; p < 3; ++p) grid.at(p, 0, 0) = grid.at(p, 0, 1) = 250;  // every range weight 0
  const int32_t none[4] = {0, 0, 0, 0};
  std::vector<int32_t> kernel(81, 128);
  UvnrBilateralArgs a{&guide, &grid, 4, 4, &out, 9, 8191, 0, 128, 0, kernel.data(), 81, none, 0, 1, 0, 0,
                      UvnrPassArea{}};
  uvnr_bilateral(fx.s, a);
  // Column 0 repeats itself as its left neighbour: 41 / 3 = 13. The added 1 rounds the division by
  // 3.
  EXPECT_EQ(out.at(1, 0, 0), (10 + 10 + 20 + 1) / 3);
  EXPECT_EQ(out.at(1, 0, 3), (30 + 40 + 50 + 1) / 3);
  EXPECT_EQ(out.at(2, 1, 5), (50 + 60 + 60 + 1) / 3);
}

TEST(UvnrBilateral, TypeThreeTapsOfTwoOrMoreActAsOne) {
  PassFixture fx;
  UvnrPlanes guide(96, 192), crop(3, 6);
  std::mt19937 rng(14);
  for (auto& v : guide.data) v = static_cast<int32_t>(rng() % 200);
  for (auto& v : crop.data) v = static_cast<int32_t>(rng() % 200);
  const int32_t none[4] = {0, 0, 0, 0};
  auto pass = [&](int32_t tap) {
    // The guide has a share of 64 in the result, so if a tap of 256 counted in full it would shift
    // the balance towards the crop and the outputs would differ.
    const int32_t kernel[9] = {tap, tap, tap, tap, tap, tap, tap, tap, tap};
    UvnrPlanes g = guide, out;
    UvnrBilateralArgs a{&g, &crop, 32, 32, &out, 3, 300, 0, 64, 0, kernel, 9, none, 0, 3, 0, 0, UvnrPassArea{}};
    uvnr_bilateral(fx.s, a);
    return out.data;
  };
  EXPECT_EQ(pass(256), pass(1));
  EXPECT_EQ(pass(2), pass(1));
}

TEST(UvnrBilateral, WideTypeThreeReadsRowsOfThreeCells) {
  // 2561 wide: the tap cells are crop indices t + o by tile row parity and window half.
  Frame f = make_frame(2561, 8, k422_8, 255, 15);
  UvnrSetup s;
  UvnrState state;
  uvnr_prepare_frame(typical_regs(), info_for(f), state, f.samples.data(), f.samples.size(), s);
  ASSERT_EQ(s.isWide, 1);
  UvnrPlanes guide(96, 192), crop(3, 6);
  // The values number the crop cells row by row, three to a row, so an output tells which cell was
  // read: 1004 is row 1, column 1.
  for (size_t i = 0; i < 18; ++i) crop.at(1, static_cast<int>(i / 3), static_cast<int>(i % 3)) = static_cast<int32_t>(1000 + i);
  // Only the centre tap counts, and with no guide weight the output is that one cell.
  const int32_t centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  const int32_t none[4] = {0, 0, 0, 0};
  for (int tr : {0, 1}) {
    UvnrPlanes g = guide, out;
    UvnrBilateralArgs a{&g, &crop, 32, 32, &out, 3, 0, 0, 0, 0, centre, 9, none, 0, 3, tr, 0, UvnrPassArea{}};
    uvnr_bilateral(s, a);
    // Window row 40 is in the upper half and row 120 in the lower, one crop row further on. An odd
    // tile row adds 6, which is two crop rows of three cells.
    EXPECT_EQ(out.at(1, 40, 50), 1004 + (tr ? 6 : 0)) << tr;
    EXPECT_EQ(out.at(1, 120, 50), 1007 + (tr ? 6 : 0)) << tr;
  }
}

// ---------------------------------------------------------------------------
// Mends

TEST(UvnrMends, RegistersThatWouldDivideByZeroSkipTheirStep) {
  const Frame f = make_frame(64, 128, k422_8, 255, 16);
  struct Row {
    const char* line;
    // Lambdas without a capture convert to this plain function pointer, so the table needs no
    // std::function.
    void (*set)(VxuvnrRegs&);
    bool outputIsInput;  // the step that is left is off too
  };
  const Row rows[] = {
      {"TR_ERROR: VXUVNR wStep1 0 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.wStep1 = 0, r.sigmaR3 = 0; }, true},
      {"TR_ERROR: VXUVNR wStep1 8 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.wStep1 = 8, r.sigmaR3 = 0; }, true},
      {"TR_ERROR: VXUVNR meansize1 1 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.meansize1 = 1, r.sigmaR3 = 0; }, true},
      {"TR_ERROR: VXUVNR medSize1 0 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.medSize1 = 0; }, false},
      {"TR_ERROR: VXUVNR wStep2 64 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.wStep2 = 64, r.sigmaR1 = 0; }, true},
      {"TR_ERROR: VXUVNR hStep2 0 makes a zero divisor or an empty window, step skipped\n",
       [](VxuvnrRegs& r) { r.hStep2 = 0, r.sigmaR1 = 0; }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    VxuvnrRegs regs = typical_regs();
    r.set(regs);
    ConsoleCapture console;
    const std::vector<uint16_t> out = run(regs, f);
    EXPECT_EQ(console.text(), r.line) << "one line per frame";
    // A skipped step passes its input on. The step 2 cases leave sigmaR3 on, so getting the input
    // back shows that step 3 does nothing without step 2. The medSize1 case keeps later filtering,
    // so only its message is checked.
    if (r.outputIsInput) EXPECT_EQ(out, run(steps_off(), f));
  }
  // An empty gain-table block: unit noise gain.
  UvnrFrameInfo info = info_for(f);
  info.gains.blockW[0] = 0;
  UvnrSetup s;
  UvnrState state;
  uvnr_prepare_frame(typical_regs(), info, state, f.samples.data(), f.samples.size(), s);
  // The value 16 is the one a gain of 1.0 gives at ISO 50. The skipped item is listed in the
  // set-up.
  EXPECT_EQ(s.noise1(10, 10), 16);
  EXPECT_EQ(s.skipped, std::vector<std::string>({"gain table block width 0"}));
}

// ---------------------------------------------------------------------------
// Through the dispatcher

class UvnrDispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    register_nr_modules(sim.modules());
    IspEngine& e = sim.engine();
    // The pointers are kept so that TearDown can put them back. A test may aim chromaBuffer at a
    // local vector, which is gone once the test body ends.
    savedIn_ = e.input, savedOut_ = e.output, savedChroma_ = e.chromaBuffer;
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.regs.vxuvnr = typical_regs();
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    e.input = savedIn_, e.output = savedOut_, e.chromaBuffer = savedChroma_;
  }
  // Call before each dispatch: the header and samples are written anew, so a frame does not depend
  // on what the module left in the image. conv422 decides whether the module takes the engine's
  // chroma buffer or its own input as guide.
  void prepare(const Frame& f, bool conv422, int frameNumber) {
    IspImage& in = *sim.engine().input;
    in.common.width = f.w;
    in.common.height = f.h;
    in.common.outFormatWord = f.word;
    in.common.outBits = 8;
    in.common.bitDepth = 8;
    in.common.iso = 50;
    in.common.frameNumber = frameNumber;
    in.common.gain = GainBlockState{};
    in.common.gain.has_conv422 = conv422 ? 1 : 0;
    in.common.gain.win_x[0] = in.common.gain.win_y[0] = 16;
    in.formatCode = 5;
    // The image refers to the engine's registers, so a change made there before the dispatch takes
    // effect.
    in.regs = &sim.engine().regs;
    std::memcpy(in.slotData[0], f.samples.data(), f.samples.size() * 2);
  }
  std::vector<uint16_t> output(size_t n) const {
    return std::vector<uint16_t>(sim.engine().output->slotData[0], sim.engine().output->slotData[0] + n);
  }
  IspImage* savedIn_ = nullptr;
  IspImage* savedOut_ = nullptr;
  void* savedChroma_ = nullptr;
};

TEST_F(UvnrDispatch, ReadsTheChromaBufferOrItsOwnInput) {
  const Frame f = make_frame(64, 128, k422_8, 255, 17);
  Frame guide = make_frame(64, 128, k422_8, 255, 18, 2);
  // A horizontal luma ramp from 0 to 252, unlike the diagonal one of the frame, so that the two
  // guides give different outputs.
  for (size_t i = 0; i < 64 * 128; ++i) guide.samples[i] = static_cast<uint16_t>((i % 64) * 4);
  std::vector<uint16_t> buffer = guide.samples;
  sim.engine().chromaBuffer = buffer.data();
  sim.engine().chromaBytes = buffer.size() * sizeof(uint16_t);
  // Leaves out the spare pair at the end.
  const size_t n = f.samples.size() - 2;

  prepare(f, true, 0);
  ConsoleCapture console;
  ASSERT_EQ(dispatch_module(sim, "VXUVNR", ""), 0);
  EXPECT_EQ(console.text(), "");
  const std::vector<uint16_t> guided = run(typical_regs(), f, &guide);
  EXPECT_EQ(output(n), std::vector<uint16_t>(guided.begin(), guided.begin() + n));

  // The buffer is still set, yet without the conversion flag it must not be read. Clearing the
  // capture for each frame shows that the message comes again and not just the first time.
  for (int frame : {1, 2}) {
    console.clear();
    prepare(f, false, frame);
    ASSERT_EQ(dispatch_module(sim, "VXUVNR", ""), 0);
    EXPECT_EQ(console.text(), "Lack of uvnr_down_pic, use uvnr input image instead!\n") << "once per frame";
    const std::vector<uint16_t> own = run(typical_regs(), f);
    EXPECT_EQ(output(n), std::vector<uint16_t>(own.begin(), own.begin() + n));
  }
  // Without this, the comparisons above would also pass if the guide were ignored.
  EXPECT_NE(guided, run(typical_regs(), f)) << "the guide matters";
}

TEST_F(UvnrDispatch, MaskAndLayoutResetAtFrameZero) {
  const Frame f = make_frame(64, 128, k422_8, 255, 19);
  sim.engine().chromaBuffer = nullptr;
  VxuvnrRegs& regs = sim.engine().regs.vxuvnr;
  auto run_frame = [&](int number, int mask) {
    regs.kernel_9x9_num = mask;
    prepare(f, false, number);
    // Swallows the message about the missing guide, which each of these frames prints.
    ConsoleCapture quiet;
    EXPECT_EQ(dispatch_module(sim, "VXUVNR", ""), 0);
    return output(64 * 128 * 2);
  };
  const std::vector<uint16_t> mask2 = run_frame(0, 2);
  // Relies on the previous call having left mask 2 in the module's state, so the order of the
  // calls matters.
  EXPECT_EQ(run_frame(1, 9), mask2) << "an out-of-range number keeps mask 2";
  const std::vector<uint16_t> mask0 = run_frame(0, 0);
  // Shows that the mask number alters this frame; otherwise the equalities would say nothing.
  EXPECT_NE(mask0, mask2);
  EXPECT_EQ(run_frame(0, 9), mask0) << "frame 0 starts from mask 0";
}

}  // namespace
