// GIC V1 and V2: corrections of a Gr/Gb offset on flat fields, edges and busy
// texture left alone, the register step's order checks, ./case.txt lines per
// branch, the module entry (versions, one-row frames, format codes).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "../temp_dir.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/gic.h"
#include "gic_reference.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Block words of exposure 0 by register.
void set_word(GicRegs& r, int w, int32_t v) {
  // The registers are addressed by word index, so this size guards the layout. The highest index
  // used below is 298, the last word; if the struct changes size, the indices have to be worked
  // out again.
  static_assert(sizeof(GicRegs) == 299 * 4);
  reinterpret_cast<int32_t*>(&r)[w] = v;
}
// These registers lie three words apart, starting at word 1: index 7, gbThre, is word 22.
void set_reg17(GicRegs& r, int index, int32_t v) { set_word(r, 1 + 3 * index, v); }

// Values as they stand before the register step, which turns several into shifts: kGrad1 32
// becomes 5, gbThre 4 becomes 2 and global 128 becomes 8. With texture and global at 128 nothing
// weakens the step, so the defaults correct fully up to the maxCor limits.
struct GicSettings {
  int32_t busy = 20, minGrad1 = 8, minGrad2 = 8, kGrad1 = 32, kGrad2 = 32, gbThre = 4, maxCor1 = 10, maxCor2 = 10;
  int32_t dark1 = 64, dark2 = 128, kGradDark1 = 64, kGradDark2 = 64, minGradDark1 = 16, minGradDark2 = 16;
  int32_t noise = 1024;  // 128 x sigma, every level
  int32_t gvl2 = 4000, gvl1 = 3000, texture = 128, global = 128, scale2 = 256, scale1 = 128;
  int32_t grFlag = 0, grRatio = 0, noiseCutEn = 0, cut1 = 0, cut2 = 0, cut3 = 400;
  int32_t edgeOffset = 0, noiseScale = 256;
};

GicRegs regs_of(const GicSettings& s) {
  GicRegs r{};
  // Position decides the register. The zeros hold places 5, 6 and 10, so dropping one would shift
  // each later value.
  const int32_t reg17[17] = {s.busy, s.minGrad1, s.minGrad2, s.kGrad1, s.kGrad2, 0, 0, s.gbThre, s.maxCor1,
                             s.maxCor2, 0, s.dark1, s.dark2, s.kGradDark1, s.kGradDark2, s.minGradDark1, s.minGradDark2};
  for (int i = 0; i < 17; ++i) set_reg17(r, i, reg17[i]);
  // With all 15 entries equal, interpolation gives one noise value at each level from 0 to 4095,
  // and a test can reason with a single number.
  for (int i = 0; i < 15; ++i) set_word(r, 175 + i, s.noise);
  set_word(r, 265, s.gvl2);
  set_word(r, 268, s.gvl1);
  set_word(r, 271, s.texture);
  set_word(r, 274, s.global);
  set_word(r, 277, s.scale2);
  set_word(r, 280, s.scale1);
  set_word(r, 284, s.grFlag);
  set_word(r, 285, s.grRatio);
  set_word(r, 286, s.noiseCutEn);
  set_word(r, 287, s.cut1);
  set_word(r, 288, s.cut2);
  set_word(r, 289, s.cut3);
  set_word(r, 290, s.edgeOffset);
  set_word(r, 291, s.noiseScale);
  // 128 * sqrt(1 + i / 2), cut to a whole number: i = 1 gives 156.77 and so 156, i = 6 gives 256.
  // The half steps match the index that deviation_of forms from f >> 7.
  const int16_t sq[7] = {128, 156, 181, 202, 221, 239, 256};
  for (int i = 0; i < 7; ++i) set_word(r, 292 + i, sq[i]);
  return r;
}

// A grey field whose Gr samples sit `offset` above the rest.
std::vector<int16_t> grey_field(int W, int H, int pattern, int level, int offset) {
  std::vector<int16_t> f(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      f[static_cast<size_t>(y) * W + x] =
          static_cast<int16_t>(level + (bayer_channel_index(nullptr, pattern, y, x) == 1 ? offset : 0));
  return f;
}

std::vector<int16_t> run_v1(const GicSettings& s, const std::vector<int16_t>& in, int W, int H, int pattern,
                            std::string* text = nullptr) {
  // A fresh state for each call, so nothing from an earlier run, such as clampLimit, carries over
  // into the result.
  GicWork w{};
  const GicRegs r = regs_of(s);
  ConsoleCapture quiet;
  gic_register_step_v1(r, w);
  std::vector<int16_t> out(in.size());
  // The kernel writes its lines to a FILE, so a temporary one collects them; without text it gets
  // null and the lines are not wanted.
  std::FILE* f = text ? std::tmpfile() : nullptr;
  gic_v1_kernel(w, in.data(), out.data(), W, H, pattern, f);
  if (f) {
    std::rewind(f);
    text->clear();
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) *text += buf;
    std::fclose(f);
  }
  return out;
}

std::vector<int16_t> run_v2(const GicSettings& s, const std::vector<int16_t>& in, int W, int H, int pattern) {
  GicWork w{};
  const GicRegs r = regs_of(s);
  ConsoleCapture quiet;
  gic_register_step_v2(r, w);
  std::vector<int16_t> out(in.size());
  gic_v2_kernel(w, in.data(), out.data(), W, H, pattern);
  return out;
}

// Mean Gr - Gb difference away from the border.
double interior_offset(const std::vector<int16_t>& f, int W, int H, int pattern) {
  // The interior must hold both greens, or the means become 0 / 0. Ten rows and ten columns are
  // enough, as the margin of four then leaves a 2x2 block.
  double gr = 0, gb = 0;
  int ngr = 0, ngb = 0;
  for (int y = 4; y < H - 4; ++y)
    for (int x = 4; x < W - 4; ++x) {
      const int ch = bayer_channel_index(nullptr, pattern, y, x);
      if (ch == 1) gr += f[static_cast<size_t>(y) * W + x], ++ngr;
      if (ch == 2) gb += f[static_cast<size_t>(y) * W + x], ++ngb;
    }
  return gr / ngr - gb / ngb;
}

// Equal away from the border, where clamped windows see duplicated rows and
// columns of other colours (and move the Gb samples next to them).
bool interior_equal(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int W, int H) {
  // A frame of six rows or columns or fewer has no interior here and compares as equal, so callers
  // need larger ones.
  for (int y = 3; y < H - 3; ++y)
    for (int x = 3; x < W - 3; ++x)
      if (a[static_cast<size_t>(y) * W + x] != b[static_cast<size_t>(y) * W + x]) return false;
  return true;
}

// Seeded frames: a Gr/Gb offset on ramps, edges and noise, with a few samples
// at the extremes of the sample type.
std::vector<int16_t> busy_frame(int W, int H, int pattern, uint32_t seed) {
  // A fixed seed makes a failing frame repeatable. normal_distribution may give other values with
  // another standard library; that does not matter, since the kernel and the reference get the
  // same frame.
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  std::vector<int16_t> f(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float v = 40.0f + 3000.0f * x / W + 700.0f * y / H + noise(rng);
      // Raises a third of the 7x5 tiles, which adds edges in both directions on top of the ramp.
      if ((x / 7 + y / 5) % 3 == 0) v += 900.0f;
      if (bayer_channel_index(nullptr, pattern, y, x) == 1) v += 5.0f;
      f[static_cast<size_t>(y) * W + x] = static_cast<int16_t>(std::clamp(v, 0.0f, 4095.0f));
    }
  const int16_t extremes[6] = {0, 4095, 1, 32767, -32768, -1};
  // Placed after the clamp, so levels outside 0 to 4095, where the noise curve has no value, reach
  // the kernels too. The + 1 gives even a 2x2 frame one such sample; 37x29 gets 27.
  for (size_t k = 0; k < f.size() / 40 + 1; ++k) f[rng() % f.size()] = extremes[rng() % 6];
  return f;
}

std::string read_all(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  return text;
}

TEST(PipesimRawGic, KernelsMatchTheWindowByWindowForms) {
  struct Size {
    int W, H;
  };
  // Below five rows or columns each window is clamped on some side, and 1x9 and 9x1 leave a single
  // column or row to repeat.
  const Size sizes[] = {{37, 29}, {64, 48}, {70, 48}, {5, 5}, {6, 3}, {1, 9}, {9, 1}, {2, 2}, {33, 2}, {4, 17}};
  GicSettings grRatio;
  grRatio.grFlag = 1, grRatio.grRatio = 100, grRatio.noiseCutEn = 1, grRatio.cut1 = 300, grRatio.cut2 = 40;
  grRatio.cut3 = 60;
  GicSettings lowGlobal;
  lowGlobal.global = 20, lowGlobal.texture = 40, lowGlobal.scale1 = 4, lowGlobal.scale2 = 9, lowGlobal.noise = 90;
  lowGlobal.gvl1 = 200, lowGlobal.gvl2 = 2500, lowGlobal.edgeOffset = 3, lowGlobal.noiseScale = 90;
  // Limits of 900 and 2600 lie inside the frame's ramp, which starts near 40 and passes 3000 on
  // the wider sizes, so dark, transition and normal levels all occur there.
  GicSettings dark;
  dark.dark1 = 900, dark.dark2 = 2600, dark.busy = 2, dark.maxCor1 = 40, dark.maxCor2 = 3, dark.gbThre = 64;
  const GicSettings settings[] = {GicSettings{}, grRatio, lowGlobal, dark};
  // Raised before each frame, so each combination of size, pattern and settings has its own
  // reproducible content.
  uint32_t seed = 7;
  for (const Size& size : sizes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      for (size_t k = 0; k < std::size(settings); ++k) {
        SCOPED_TRACE(testing::Message() << size.W << "x" << size.H << " pattern " << pattern << " settings " << k);
        const auto in = busy_frame(size.W, size.H, pattern, ++seed);
        const GicRegs r = regs_of(settings[k]);
        ConsoleCapture quiet;
        // V1 writes clampLimit into its state, so the kernel and the reference each need their own
        // for the final values to be compared.
        GicWork w{}, want{};
        gic_register_step_v1(r, w);
        gic_register_step_v1(r, want);
        // Both start from the same filler, which busy_frame does not produce, so a sample that
        // just one of them leaves unwritten shows up as a difference.
        std::vector<int16_t> out(in.size(), 0x5A5A), ref(in.size(), 0x5A5A);
        std::FILE* text = std::tmpfile();
        std::FILE* refText = std::tmpfile();
        ASSERT_TRUE(text && refText);
        gic_v1_kernel(w, in.data(), out.data(), size.W, size.H, pattern, text);
        gic_reference::gic_v1_reference(want, in.data(), ref.data(), size.W, size.H, pattern, refText);
        EXPECT_EQ(out, ref) << "V1";
        // The lines follow the order of the samples, so a wrong branch is caught even when
        // clamping makes the outputs equal.
        EXPECT_EQ(read_all(text), read_all(refText));
        EXPECT_EQ(w.clampLimit, want.clampLimit);
        std::fclose(text);
        std::fclose(refText);

        gic_register_step_v2(r, w);
        // Without the refill, a sample that V2 failed to write could still hold the value V1 left
        // there.
        out.assign(in.size(), 0x5A5A);
        ref.assign(in.size(), 0x5A5A);
        gic_v2_kernel(w, in.data(), out.data(), size.W, size.H, pattern);
        gic_reference::gic_v2_reference(w, in.data(), ref.data(), size.W, size.H, pattern);
        EXPECT_EQ(out, ref) << "V2";
      }
    }
  }
}

TEST(PipesimRawGicV1, FlatFieldOffsetIsCorrectedWithinTheGreens) {
  const int W = 32, H = 24, pattern = 3;
  const auto in = grey_field(W, H, pattern, 1000, 6);
  const auto out = run_v1(GicSettings{}, in, W, H, pattern);
  // 3.0 is half the offset put in. Zero is not asked for, because each window also sees Gb samples
  // that earlier windows have moved.
  EXPECT_LT(interior_offset(out, W, H, pattern), 3.0);
  for (size_t i = 0; i < in.size(); ++i) {
    const int ch = bayer_channel_index(nullptr, pattern, static_cast<int>(i / W), static_cast<int>(i % W));
    ASSERT_GE(out[i], 1000) << i;
    ASSERT_LE(out[i], 1006) << i;
    // Corrections go to the centre and its diagonal neighbours, and repeated border samples are
    // dropped, so red and blue hold right up to the image edge.
    if (ch == 0 || ch == 3) ASSERT_EQ(out[i], in[i]);
    // Gr starts above Gb, so a step may lower Gr and raise Gb but not the reverse.
    if (ch == 1) ASSERT_LE(out[i], in[i]);
    if (ch == 2) ASSERT_GE(out[i], in[i]);
  }
}

TEST(PipesimRawGicV1, EdgesAndBusyTextureStayUnchanged) {
  const int W = 30, H = 22, pattern = 3;
  {
    SCOPED_TRACE("a vertical and a horizontal edge");
    // The step lies between columns 14 and 15 or rows 10 and 11, and all colours share the level
    // on each side. A change could come just from averaging across the edge; there one direction
    // leads and both means take the centre value.
    for (const bool vertical : {true, false}) {
      std::vector<int16_t> edge(static_cast<size_t>(W) * H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          edge[static_cast<size_t>(y) * W + x] = static_cast<int16_t>((vertical ? x < 15 : y < 11) ? 500 : 3000);
      EXPECT_EQ(run_v1(GicSettings{}, edge, W, H, pattern), edge) << vertical;
    }
  }
  {
    SCOPED_TRACE("busy: neighbouring greens far apart");
    // The levels are at least 1200 apart. Red and blue stay 0, so the busy limit is at most 4 *
    // 3700 / 16 = 925 and any two different levels exceed it.
    const int16_t levels[4] = {100, 1300, 2500, 3700};
    std::vector<int16_t> busy(static_cast<size_t>(W) * H, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int ch = bayer_channel_index(nullptr, pattern, y, x);
        // One Gr step down moves the index by 1 and one step sideways by 2, so the centre and two
        // neighbouring samples of the ring have three different levels. Away from the border all
        // eight pairs count, where five would do.
        if (ch == 1) busy[static_cast<size_t>(y) * W + x] = levels[((y / 2) + 2 * (x / 2)) % 4];
        if (ch == 2) busy[static_cast<size_t>(y) * W + x] = 2000;
      }
    EXPECT_TRUE(interior_equal(run_v1(GicSettings{}, busy, W, H, pattern), busy, W, H));
  }
}

TEST(PipesimRawGicV1, OrderChecksPrintSwapAndKeepTheTransitionShift) {
  // The kGrad1 pair keeps its defaults, 32 and 64, which are in order, so no line of the expected
  // text names it.
  GicSettings s;
  s.kGrad2 = 8;       // shift 3
  s.kGradDark2 = 2;   // shift 1
  s.minGrad1 = 50;
  s.minGradDark1 = 10;
  s.minGradDark2 = 12;
  s.dark1 = 800;
  s.dark2 = 600;
  GicWork w{};
  ConsoleCapture cap;
  gic_register_step_v1(regs_of(s), w);
  EXPECT_EQ(cap.text(),
            "regKGrad2Dark regKGrad2 may be wrong swap \n"
            "regMinGradThrDark1 regMinGradThr1 may be wrong swap \n"
            "regMinGradThrDark2 regMinGradThr2 may be wrong swap \n"
            "regDarkTthreHi regDarkThre may be wrong swap \n");
  EXPECT_EQ(w.regKGrad2Dark, 3);
  EXPECT_EQ(w.regKGrad2, 1);
  EXPECT_EQ(w.regMinGradThrDark1, 50);
  EXPECT_EQ(w.regMinGradThr1, 10);
  EXPECT_EQ(w.regMinGradThrDark2, 50);  // V1 takes column 1 for both minimum thresholds
  EXPECT_EQ(w.regMinGradThr2, 12);
  EXPECT_EQ(w.regDarkTthreHi, 800);
  EXPECT_EQ(w.regDarkThre, 600);
  EXPECT_EQ(w.transitionShift, 0);  // from 600 - 800, before the exchange
  // In order: silent, and the shift is the rounded log of the band width.
  cap.clear();
  GicWork ok{};
  gic_register_step_v1(regs_of(GicSettings{}), ok);
  EXPECT_EQ(cap.text(), "");
  // The default band runs from 64 to 128, and its width of 64 is 2^6.
  EXPECT_EQ(ok.transitionShift, 6);
  EXPECT_EQ(ok.kGrad1, 5);
  EXPECT_EQ(ok.gbShift, 2);
  EXPECT_EQ(ok.globalShift, 8);
  GicSettings weak;
  // Global 100 leaves 28 of 128 to take off; as a power of two this becomes 32 of 128, a quarter
  // of the step.
  weak.global = 100;
  gic_register_step_v1(regs_of(weak), ok);
  EXPECT_EQ(ok.globalShift, 5);  // log2r(28) = trunc(4.807 + 0.5)
}

TEST(PipesimRawGicV1, CaseLinesForEveryBranch) {
  const int W = 16, H = 12, pattern = 3;
  // A Gr sample changes when it is the centre itself, so each is still 1020 when its branch is
  // chosen, and the level comparisons come out alike over the whole frame.
  const auto in = grey_field(W, H, pattern, 1000, 20);
  GicSettings base;
  base.gbThre = 32768;  // M >> g is 0 ...
  base.maxCor1 = base.maxCor2 = 0;  // ... so every difference is above the big limit
  // In cases 3 to 5 the limits, times 16384, are set against 1000 * 100000: a gvl2 of 1 lies below
  // it, 1 and 10000 enclose it, and a gvl1 of 10000 lies above it. In cases 6 to 8 they are set
  // against the level 1020.
  struct Case {
    const char* line;
    int32_t noise, scale1, scale2, gvl1, gvl2;
  };
  // D is 2555 * 128 = 327040 for an uncorrected inner window. Case 1 puts S2 at 100, below it;
  // cases 3 to 5 put S1 at 0 and S2 at 100000000, around it; cases 6 to 8 put both at 1000000000,
  // above it.
  const Case cases[] = {
      {"case 1\n", 100, 1, 1, 3000, 4000},
      {"case 3\n", 1000, 0, 100000, 0, 1},
      {"case 4\n", 1000, 0, 100000, 1, 10000},
      {"case 5\n", 1000, 0, 100000, 10000, 20000},
      {"case 6\n", 1000, 1000000, 1000000, 100, 500},
      {"case 7,\tratioTmp:44\n", 1000, 1000000, 1000000, 500, 2000},  // (1020 - 500) x 128 / 1500
      {"case 8\n", 1000, 1000000, 1000000, 2000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    GicSettings s = base;
    s.noise = c.noise;
    s.scale1 = c.scale1;
    s.scale2 = c.scale2;
    s.gvl1 = c.gvl1;
    s.gvl2 = c.gvl2;
    std::string text;
    run_v1(s, in, W, H, pattern, &text);
    ASSERT_FALSE(text.empty());
    // The first line is compared whole, which also fixes the ratio of case 7; the later ones are
    // compared by their first six characters.
    EXPECT_EQ(text.substr(0, std::string(c.line).size()), c.line);
    std::istringstream lines(text);
    std::string l;
    const std::string head = std::string(c.line).substr(0, 6);
    while (std::getline(lines, l)) ASSERT_EQ(l.substr(0, 6), head);
  }
  // Differences within the big limit write nothing.
  std::string text;
  // The big limit is now 2020 >> 2 = 505 against a difference of 10.
  run_v1(GicSettings{}, in, W, H, pattern, &text);
  EXPECT_EQ(text, "");
}

TEST(PipesimRawGicV2, AllFourPatternsCorrectTheirOwnGreens) {
  const int W = 28, H = 20;
  GicSettings s;
  // Allows 400 sixteenths, or 25 levels, so the step of 4 that an offset of 8 asks for passes
  // uncut.
  s.noise = 400;
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(pattern);
    const auto in = grey_field(W, H, pattern, 1000, 8);
    const auto out = run_v2(s, in, W, H, pattern);
    EXPECT_LT(interior_offset(out, W, H, pattern), 4.0);
    for (size_t i = 0; i < in.size(); ++i) {
      const int ch = bayer_channel_index(nullptr, pattern, static_cast<int>(i / W), static_cast<int>(i % W));
      if (ch == 0 || ch == 3) ASSERT_EQ(out[i], in[i]) << "red and blue samples stay";
    }
    // The module prints the pattern it used.
    ImagePair im(W, H, 3, 1, pattern);
    std::copy(in.begin(), in.end(), reinterpret_cast<int16_t*>(im.in16(0)));
    std::snprintf(im.in->common.gicVersion, sizeof im.in->common.gicVersion, "V2");
    auto m = zeroed_module<vxisp_gic>();
    m->enable = 1;
    // The same registers as in run_v2, so the module's output has to equal the kernel's sample for
    // sample.
    m->regs = regs_of(s);
    ConsoleCapture cap;
    vxisp_gic::processing(m.get(), im.in.get(), im.out.get());
    EXPECT_EQ(cap.text(), "bayerPattern is " + std::to_string(pattern) + "\n");
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reinterpret_cast<int16_t*>(im.out16(0))));
  }
}

TEST(PipesimRawGicV2, DominanceNoiseCapAndGrRatio) {
  const int W = 24, H = 18, pattern = 3;
  const auto flat = grey_field(W, H, pattern, 1000, 8);
  GicSettings s;
  s.noise = 400;
  const auto corrected = run_v2(s, flat, W, H, pattern);
  // Guards the comparisons below, which would show nothing if the base run left the field as it
  // was.
  ASSERT_NE(corrected, flat);
  {
    SCOPED_TRACE("a gr ratio of 0 is taken as 8: the Gb step equals the centre step");
    GicSettings eight = s;
    eight.grRatio = 8;
    EXPECT_EQ(run_v2(eight, flat, W, H, pattern), corrected);
    GicSettings other = s;
    // The step is 64 sixteenths, so this ratio asks for a Gb step of (64 * 64) >> 7 = 32, which
    // the green bounds stop at 1008; a ratio of 8 gives 1004.
    other.grRatio = 64;
    EXPECT_NE(run_v2(other, flat, W, H, pattern), corrected);
  }
  for (const char* what : {"noise scale 0", "noise cut 0"}) {
    SCOPED_TRACE(what);
    GicSettings z = s;
    (std::string(what) == "noise scale 0" ? z.noiseScale : z.cut3) = 0;
    // The cap is the smaller of the cut and the scaled noise, so a zero in either stops the
    // correction.
    EXPECT_EQ(run_v2(z, flat, W, H, pattern), flat);
  }
  {
    SCOPED_TRACE("one direction dominating refuses the correction");
    // A horizontal ramp over the imbalance: Gh > 2 Gv with no offset; thresholds
    // so high that the directions alone would correct.
    std::vector<int16_t> ramp(flat);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ramp[static_cast<size_t>(y) * W + x] += static_cast<int16_t>(3 * x);
    GicSettings high = s;
    // No lead reaches 30000, so both directions stay undecided and the comparison of Gh = 18 with
    // Gv = 0 is left as the one reason to refuse.
    high.minGrad1 = high.minGrad2 = high.minGradDark1 = high.minGradDark2 = 30000;
    EXPECT_TRUE(interior_equal(run_v2(high, ramp, W, H, pattern), ramp, W, H));
    high.edgeOffset = 10000;  // an offset that large hides the dominance
    EXPECT_FALSE(interior_equal(run_v2(high, ramp, W, H, pattern), ramp, W, H));
  }
}

TEST(PipesimRawGic, ModuleEntryVersionsRowsAndFiles) {
  const int W = 20, H = 14, pattern = 3;
  const auto in = grey_field(W, H, pattern, 1000, 6);
  // Takes the leading samples of the shared field, so width has to be W for rows and colours to
  // stay aligned. The image pair is returned so that the caller can inspect its output.
  auto run = [&](const char* version, int width, int height, GicSettings s = GicSettings{}) {
    auto im = std::make_unique<ImagePair>(width, height, 3, 1, pattern);
    std::copy(in.begin(), in.begin() + static_cast<size_t>(width) * height, reinterpret_cast<int16_t*>(im->in16(0)));
    std::snprintf(im->in->common.gicVersion, sizeof im->in->common.gicVersion, "%s", version);
    auto m = zeroed_module<vxisp_gic>();
    m->enable = 1;
    m->regs = regs_of(s);
    ConsoleCapture quiet;
    EXPECT_EQ(vxisp_gic::processing(m.get(), im->in.get(), im->out.get()), 0);
    return im;
  };
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  // V1 writes case.txt to the current directory. The old directory is restored below, while the
  // temporary one still exists, so the process is not left in a removed directory.
  std::filesystem::current_path(dir.path());
  {
    SCOPED_TRACE("V1 rewrites ./case.txt every frame");
    GicSettings loud;
    loud.gbThre = 32768;
    loud.maxCor1 = loud.maxCor2 = 0;
    loud.noise = 100;
    loud.scale1 = loud.scale2 = 1;
    auto im = run("V1", W, H, loud);
    const std::string first = std::string(reinterpret_cast<const char*>(read_file("case.txt").data()), read_file("case.txt").size());
    EXPECT_EQ(first.substr(0, 7), "case 1\n");
    const auto want = run_v1(loud, in, W, H, pattern);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<int16_t*>(im->out16(0))));
    run("V1", W, H);
    // The defaults write no lines, so an empty file shows that the text of the loud run was
    // replaced and not appended to.
    EXPECT_TRUE(read_file("case.txt").empty());
  }
  {
    SCOPED_TRACE("./case.txt that cannot be opened: no lines, the correction as usual");
    std::filesystem::remove("case.txt");
    // A directory cannot be opened for writing whatever rights the user has, while a
    // write-protected file could still be opened by root.
    std::filesystem::create_directory("case.txt");
    auto im = run("V1", W, H);
    const auto want = run_v1(GicSettings{}, in, W, H, pattern);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<int16_t*>(im->out16(0))));
    std::filesystem::remove("case.txt");
  }
  std::filesystem::current_path(cwd);
  {
    SCOPED_TRACE("another version text passes slot 0 through");
    // The version has to match as a whole: V1x is not taken for V1.
    for (const char* v : {"V3", "V1x", ""}) {
      auto im = run(v, W, H);
      EXPECT_TRUE(std::equal(in.begin(), in.end(), reinterpret_cast<int16_t*>(im->out16(0)))) << v;
    }
  }
  {
    SCOPED_TRACE("a one-row image writes only row 0");
    // 0xBEEF marks output that nobody wrote: the five rows after row 0 must keep it, and row 0
    // must have lost it throughout.
    auto im = run("V2", W, 1);
    EXPECT_TRUE(im->output_untouched(0, 0) && std::all_of(im->out16(0) + W, im->out16(0) + 6 * W,
                                                        [](uint16_t v) { return v == 0xBEEF; }));
    EXPECT_TRUE(std::none_of(im->out16(0), im->out16(0) + W, [](uint16_t v) { return v == 0xBEEF; }));
  }
}

TEST(PipesimRawGic, MergedFormatStopsTheRunWithAStatus) {
  // The third argument is 2 here and 3 in the other tests. The module then refuses the frame
  // before writing a sample, and says so through its return value and one console line.
  ImagePair im(8, 8, 2);
  auto m = zeroed_module<vxisp_gic>();
  m->enable = 1;
  ConsoleCapture console;
  EXPECT_EQ(vxisp_gic::processing(m.get(), im.in.get(), im.out.get()), kModuleFailed);
  EXPECT_EQ(console.text(), "hdrraw fmt is not enable now\n");
  EXPECT_TRUE(im.output_untouched(0, 64));
}

}  // namespace
