// BLC and AWBG: per-channel levels and gains by pattern and exposure, clamps,
// rounding, the format rules, and the module entries the shell uses.

#include <gtest/gtest.h>

#include "../console_capture.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/modules.h"
#include "pipesim/raw/awbg.h"
#include "pipesim/raw/blc.h"
#include "pipesim/raw/ctk.h"
#include "pipesim/raw/dpcc.h"
#include "pipesim/raw/lsc.h"
#include "pipesim/raw/lsc2.h"
#include "pipesim/raw/raw_modules.h"
#include "pipesim/raw/wdr.h"
#include "pipesim/run_hook.h"
#include "pipesim/simulator.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Channel (0 R, 1 Gr, 2 Gb, 3 B) of the 2 x 2 cell positions (0,0), (0,1), (1,0), (1,1).
struct PatternRow {
  int pattern;
  // Indexed by (y & 1) * 2 + (x & 1), so the four entries are the 2 x 2 cell in row order, and the
  // cell repeats over the frame.
  int channel[4];
};
const PatternRow kPatterns[] = {
    {0, {3, 2, 1, 0}},  // BGGR
    {1, {2, 3, 0, 1}},  // GBRG
    {2, {1, 0, 3, 2}},  // GRBG
    {3, {0, 1, 2, 3}},  // RGGB
    {7, {0, 0, 0, 0}},  // unknown codes use channel 0
};

// Every sample is 100 and the four levels differ, so each output tells which channel's level was
// taken. The frame is two cells wide to show that the pattern repeats along a row.
TEST(PipesimRawBlcKernel, SubtractsTheLevelOfEachChannelForAllPatterns) {
  const uint16_t levels[4] = {10, 20, 30, 40};
  for (const PatternRow& row : kPatterns) {
    SCOPED_TRACE(row.pattern);
    // 4 x 2 frame: two cells across.
    const uint16_t in[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    uint16_t out[8] = {};
    blc_kernel(in, out, 4, 2, row.pattern, 12, levels);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        // For pattern 0, (0,0) is channel 3 and must give 100 - 40 = 60, while (0,1) is channel 2
        // and gives 70. For pattern 7 all positions take level 10 and give 90.
        EXPECT_EQ(out[y * 4 + x], 100 - levels[row.channel[(y & 1) * 2 + (x & 1)]]) << y << "," << x;
      }
    }
  }
}

TEST(PipesimRawBlcKernel, ClampsBelowZeroAndAboveTheDepth) {
  struct Case {
    uint16_t sample, level;
    int bits;
    uint16_t expected;
  };
  // The upper limit holds even with level 0: 5000 at 12 bits becomes 4095. A sample below its
  // level, 5 - 64, must stop at 0 and not wrap to a large unsigned value.
  const Case cases[] = {{5, 64, 12, 0}, {64, 64, 12, 0}, {4095, 0, 12, 4095}, {5000, 0, 12, 4095},
                        {65535, 0, 16, 65535}, {1023, 0, 10, 1023}, {2000, 0, 10, 1023}, {300, 44, 12, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " - " << c.level << " at " << c.bits);
    // A 1 x 1 frame reaches one channel only. Filling all four levels keeps the case independent
    // of which one that is.
    const uint16_t levels[4] = {c.level, c.level, c.level, c.level};
    uint16_t out = 0;
    blc_kernel(&c.sample, &out, 1, 1, 3, c.bits, levels);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PipesimRawAwbgKernel, GainRoundingAndClamp) {
  struct Case {
    int32_t registerGain;
    uint16_t sample;
    int bits;
    uint16_t expected;
  };
  // The product is rounded with (gain * sample + 512) >> 10, where 1024 is unity. 1536 * 1 + 512 =
  // 2048 gives 2, while 1028 * 127 + 512 = 131068 falls 4 short of 128 and gives 127. For 1027 the
  // cleared bits matter: 1024 keeps 1000 at 1000, where 1027 itself would give 1003.
  const Case cases[] = {
      {1024, 4095, 12, 4095}, {1024, 4500, 12, 4095}, {1027, 1000, 12, 1000},  // low two bits cleared
      {2048, 3000, 12, 4095}, {1536, 1, 12, 2},       {1028, 127, 12, 127},
      {1536, 3, 12, 5},       {0x1FFFC, 1000, 12, 4095},  // low 16 bits: 0xFFFC
      {512, 1, 12, 1},        {511, 1, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.registerGain << " sample " << c.sample);
    ImagePair p(1, 1, 3);
    auto m = zeroed_module<vxisp_awbg>();
    m->enable = 1;
    // The gain goes into all exposures and channels, so the result does not depend on which entry
    // the single sample picks.
    for (int e = 0; e < 3; ++e) {
      for (int ch = 0; ch < 4; ++ch) m->regs.gain[e][ch] = c.registerGain;
    }
    p.in16(0)[0] = c.sample;
    p.in->common.bitDepth = c.bits;
    EXPECT_EQ(vxisp_awbg::processing(m.get(), p.in.get(), p.out.get()), 0);
    EXPECT_EQ(p.out16(0)[0], c.expected);
  }
}

// The rules per sample, in plain 64-bit arithmetic.
void reference_blc_awbg(const uint16_t* in, uint16_t* blcOut, uint16_t* awbgOut, int width, int height, int pattern,
                        int bits, const uint16_t levels[4], const uint16_t gains[4]) {
  // For 16 bits and above the limit stays at 65535, the most a 16-bit output can hold.
  const int64_t max = std::min<int64_t>((int64_t{1} << bits) - 1, 65535);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int c = bayer_channel_index(nullptr, pattern, y, x);
      // The subtraction is signed and wide, so a level above the sample stays negative until the
      // clamp turns it into 0.
      blcOut[i] = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{in[i]} - levels[c], 0, max));
      // The largest gain and sample used, 65532 * 65535, do not fit a signed 32-bit integer, hence
      // the 64-bit product. The gain is used as given, with no clearing of its low two bits.
      awbgOut[i] = static_cast<uint16_t>(std::min<int64_t>((int64_t{gains[c]} * in[i] + 512) >> 10, max));
    }
  }
}

// The row loops against the rules on seeded frames: widths that leave a tail
// after every vector length, all patterns, depths up to 16 bits, full-range
// samples and levels and gains at their extremes.
TEST(PipesimRawBlcAwbgKernel, RowLoopsMatchTheRulesOnSeededFrames) {
  struct Shape {
    int width, height;
  };
  // Widths such as 17, 33 and 131 sit just past a multiple of 16, and 7, 15 and 31 just below one.
  // The odd heights end in the middle of a Bayer cell.
  const Shape shapes[] = {{1, 1}, {3, 2}, {7, 3}, {15, 2}, {17, 3}, {31, 2}, {33, 4}, {64, 48}, {70, 48}, {131, 5}};
  const uint16_t levelSets[][4] = {{64, 64, 64, 64}, {0, 4095, 17, 65535}, {240, 256, 250, 1}};
  // All gains here are multiples of four, so the reference agrees with the kernel whether or not
  // the low two bits are cleared. A new gain should keep to that.
  const uint16_t gainSets[][4] = {{1024, 1024, 1024, 1024}, {1900, 1024, 1028, 1600}, {0, 65532, 512, 2048}};
  uint32_t seed = 3;
  for (const Shape& s : shapes) {
    for (int pattern : {0, 1, 2, 3, 9}) {
      for (int bits : {10, 12, 16}) {
        // The seed grows by one per depth and there are three depths, so the set follows the
        // depth: 10 bits meets set 0, 12 bits set 1 and 16 bits set 2. Adding or removing a depth
        // changes this pairing.
        const int set = static_cast<int>(seed % 3);
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pattern " << pattern << " " << bits
                                        << " bits, set " << set);
        // The seed advances here, after the set was chosen from its old value, so each combination
        // gets a different frame.
        auto frame = seeded_frame(s.width, s.height, bits, ++seed);
        // Samples above the depth too: a stage may see them.
        for (size_t i = 0; i < frame.size(); i += 5) frame[i] = static_cast<uint16_t>(frame[i] * 7 + 3);
        // Every fifth sample has been changed by now. At 12 bits 4095 became 28668, far over the
        // depth; at 16 bits 65535 wrapped to 65532.
        const size_t n = frame.size();
        std::vector<uint16_t> blc(n), awbg(n), blcExpected(n), awbgExpected(n);
        blc_kernel(frame.data(), blc.data(), s.width, s.height, pattern, bits, levelSets[set]);
        awbg_kernel(frame.data(), awbg.data(), s.width, s.height, pattern, bits, gainSets[set]);
        reference_blc_awbg(frame.data(), blcExpected.data(), awbgExpected.data(), s.width, s.height, pattern, bits,
                           levelSets[set], gainSets[set]);
        EXPECT_EQ(blc, blcExpected);
        EXPECT_EQ(awbg, awbgExpected);
        // BLC in place gives the same.
        blc_kernel(frame.data(), frame.data(), s.width, s.height, pattern, bits, levelSets[set]);
        // The in-place run has overwritten the input, so it has to come after both kernels and the
        // reference have read the frame.
        EXPECT_EQ(frame, blcExpected);
      }
    }
  }
}

// Format 1 shades each exposure's slot with its own values; format 3 runs every
// pass over slot 0, so the last exposure's values decide.
TEST(PipesimRawBlcAwbgProcessing, ExposuresUseTheirOwnValues) {
  for (int frames = 1; frames <= 3; ++frames) {
    for (int format : {1, 3}) {
      SCOPED_TRACE(testing::Message() << frames << " exposures, format " << format);
      ImagePair p(4, 2, format, frames);
      auto blc = zeroed_module<vxisp_blc>();
      auto awbg = zeroed_module<vxisp_awbg>();
      blc->enable = awbg->enable = 1;
      for (int e = 0; e < 3; ++e) {
        for (int c = 0; c < 4; ++c) {
          // Levels are 10 to 13, 20 to 23 and 30 to 33 for the three exposures and gains are 2x,
          // 3x and 4x, so a value taken from the wrong exposure shows in the output.
          blc->regs.level[e][c] = 10 * (e + 1) + c;
          awbg->regs.gain[e][c] = 1024 * (e + 2);
        }
      }
      for (int k = 0; k < 3; ++k) std::fill(p.in16(k), p.in16(k) + 8, uint16_t(1000 + k));
      vxisp_blc::processing(blc.get(), p.in.get(), p.out.get());
      for (int k = 0; k < 3; ++k) {
        // Format 1 writes one slot per exposure in use; format 3 writes slot 0 alone, however many
        // exposures there are.
        const bool written = format == 1 ? k < frames : k == 0;
        if (!written) {
          EXPECT_TRUE(p.output_untouched(k, 8)) << "slot " << k;
          continue;
        }
        const int e = format == 1 ? k : frames - 1;
        // Row 0 alternates channels 0 and 1. With format 3 and three exposures, slot 0 must give
        // 1000 - 30 = 970 at x = 0; passes that built on each other's output would give 940. Each
        // pass therefore starts again from the input.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(p.out16(k)[x], 1000 + k - (10 * (e + 1) + (x & 1))) << k << "," << x;
      }
      // Marks the output afresh, so the checks below see what AWBG wrote and not what BLC left
      // behind.
      p.mark_output();
      vxisp_awbg::processing(awbg.get(), p.in.get(), p.out.get());
      for (int k = 0; k < 3; ++k) {
        const bool written = format == 1 ? k < frames : k == 0;
        if (!written) {
          EXPECT_TRUE(p.output_untouched(k, 8)) << "slot " << k;
          continue;
        }
        const int e = format == 1 ? k : frames - 1;
        // The largest product is 1002 * 4 = 4008, still under 4095, so no case is hidden by the
        // clamp.
        EXPECT_EQ(p.out16(k)[0], std::min(4095, (1000 + k) * (e + 2))) << k;
      }
    }
  }
}

// With keep_values set, the level comes from current_values and not from the registers: 50 - 7 =
// 43, where the register level of 100 would have clamped to 0.
TEST(PipesimRawBlcAwbgProcessing, KeepValuesUsesTheCurrentValues) {
  ImagePair p(2, 1, 3);
  auto m = zeroed_module<vxisp_blc>();
  m->enable = 1;
  m->keep_values = 1;
  for (int c = 0; c < 4; ++c) {
    m->current_values[c] = 7;
    m->regs.level[0][c] = 100;
  }
  p.in16(0)[0] = p.in16(0)[1] = 50;
  vxisp_blc::processing(m.get(), p.in.get(), p.out.get());
  EXPECT_EQ(p.out16(0)[0], 43);
  EXPECT_EQ(p.out16(0)[1], 43);
}

TEST(PipesimRawBlcAwbgProcessing, DisabledOrNoFramesWriteNoSlot) {
  struct Case {
    int enable, frames;
  };
  // Either condition alone is enough to skip the passes: the stage disabled, with one or three
  // exposures, or enabled with none.
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{0, 3}}) {
    SCOPED_TRACE(testing::Message() << "enable " << c.enable << " frames " << c.frames);
    // Format 2 too: BLC does not reach its format check without a pass.
    for (int format : {1, 2, 3}) {
      ImagePair p(4, 2, format, c.frames);
      std::fill(p.in16(0), p.in16(0) + 8, uint16_t(500));
      auto blc = zeroed_module<vxisp_blc>();
      auto awbg = zeroed_module<vxisp_awbg>();
      blc->enable = awbg->enable = c.enable;
      if (format != 2 || c.enable == 0 || c.frames == 0) {
        EXPECT_EQ(vxisp_blc::processing(blc.get(), p.in.get(), p.out.get()), 0);
      }
      EXPECT_EQ(vxisp_awbg::processing(awbg.get(), p.in.get(), p.out.get()), 0);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(p.output_untouched(k, 8)) << format << " slot " << k;
      EXPECT_EQ(p.out->common.width, 4);  // the header still went through
    }
  }
}

TEST(PipesimRawBlc, RefusesFormatsOtherThanOneAndThreeWithAStatus) {
  for (int format : {2, 4, 5}) {
    SCOPED_TRACE(format);
    ImagePair p(4, 2, format);
    auto m = zeroed_module<vxisp_blc>();
    // The stage has to be enabled, because the format is looked at only when a pass runs; a
    // disabled BLC returns 0 even for format 2.
    m->enable = 1;
    // Created before the call and anew for each format, so the text compared below is exactly one
    // message.
    ConsoleCapture console;
    EXPECT_EQ(vxisp_blc::processing(m.get(), p.in.get(), p.out.get()), kModuleFailed);
    EXPECT_EQ(console.text(), "hdrraw fmt is not enable now\n");
    EXPECT_TRUE(p.output_untouched(0, 8));
  }
}

// Merged frames hold 32-bit samples (20 bits after the merge): AWBG reads them
// as such and forms its products in 64 bits.
TEST(PipesimRawAwbgProcessing, MergedFrameIsProcessedAs32BitSamples) {
  struct Case {
    int32_t gain;
    uint32_t sample;
    uint32_t expected;
  };
  // The limit is 2^20 - 1 = 1048575. 70000 would not survive a 16-bit read, and 0xFFFC * 1048575
  // needs more than 32 bits. 1028 * 1000001 + 512 shifted down by 10 gives 1003907, which stays
  // under the limit and so checks the exact product.
  const Case cases[] = {{1024, 1048575, 1048575}, {1536, 300000, 450000}, {2048, 600000, 1048575},
                        {1024, 70000, 70000},     {0xFFFC, 1048575, 1048575}, {1028, 1000001, 1003907}};
  ImagePair p(static_cast<int>(std::size(cases)), 1, 2, 2, 3, 20);
  auto m = zeroed_module<vxisp_awbg>();
  m->enable = 1;
  for (size_t i = 0; i < std::size(cases); ++i) p.in32()[i] = cases[i].sample;
  // Every column uses one channel's gain: pattern 3, row 0 alternates R, Gr.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    for (int e = 0; e < 3; ++e) {
      m->regs.gain[e][0] = m->regs.gain[e][1] = cases[i].gain;
    }
    // Each turn processes the whole row with one case's gain, and only column i is compared, since
    // the other columns belong to other gains.
    vxisp_awbg::processing(m.get(), p.in.get(), p.out.get());
    EXPECT_EQ(p.out32()[i], cases[i].expected);
  }
  EXPECT_EQ(p.out->common.bitDepth, 20);
}

// The shell's module run hook loads each stage's block and sets its switches
// through the registered entries.
TEST(PipesimRawModules, EntriesCarryBlocksAndSwitches) {
  ModuleRegistry modules;
  register_raw_modules(modules);
  ImagePair p(4, 2, 3);
  // A recognisable fill that differs from the 0xFF of the objects below, so a block that was not
  // copied cannot compare equal.
  std::memset(&p.regs, 0x5A, sizeof p.regs);
  // The fill would leave these pointers with meaningless addresses, so they are cleared before
  // anything can follow them.
  p.regs.lsc.gainPlanes = nullptr;
  p.regs.lsc.pixelGainPlane = nullptr;
  struct Row {
    const char* name;
    size_t regsOffset, regsSize, enableOffset, presetOffset;
    const void* block;
  };
  // Marks a member the stage does not have; the checks for it are skipped.
  const size_t none = kNoMember;
  const Row rows[] = {
      {"BLC", offsetof(vxisp_blc, regs), sizeof(BlcRegs), offsetof(vxisp_blc, enable), offsetof(vxisp_blc, keep_values), &p.regs.blc},
      {"AWBG", offsetof(vxisp_awbg, regs), sizeof(AwbgRegs), offsetof(vxisp_awbg, enable), offsetof(vxisp_awbg, keep_values), &p.regs.awbg},
      {"LSC", offsetof(vxisp_lsc, regs), sizeof(LscRegs), none, none, &p.regs.lsc},
      {"LSC2", offsetof(vxisp_lsc2, regs), sizeof(Lsc2Regs), offsetof(vxisp_lsc2, enable), none, &p.regs.lsc2},
      {"CTK", offsetof(vxisp_ctk, regs), sizeof(CtkRegs), offsetof(vxisp_ctk, enable), none, &p.regs.ctk},
      {"WDR", none, 0, offsetof(vxisp_wdr, enable), offsetof(vxisp_wdr, use_registers), nullptr},
      {"DPC", offsetof(vxisp_dpcc, regs), sizeof(DpcRegs), offsetof(vxisp_dpcc, enable), offsetof(vxisp_dpcc, fixed_mode), &p.regs.dpc},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ModuleEntry* entry = find_module(modules, row.name);
    // Both checks stop the test on failure, because the entry is dereferenced right after.
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->processing, nullptr);
    // With all bytes 0xFF both switches start as -1, so the expected 1 and 0 can only come from
    // the hook.
    std::vector<unsigned char> object(entry->objectSize, 0xFF);
    module_run_hook(modules, row.name, object.data(), p.in.get(), 1);
    if (row.regsOffset != none) {
      // Compares the block byte for byte, padding included, so it must arrive as a whole and at
      // the right offset.
      EXPECT_EQ(std::memcmp(object.data() + row.regsOffset, row.block, row.regsSize), 0);
    }
    int32_t v;
    if (row.enableOffset != none) {
      // The object is a plain byte buffer, so the 32-bit switch is copied out and not read through
      // a typed pointer.
      std::memcpy(&v, object.data() + row.enableOffset, 4);
      EXPECT_EQ(v, 1);
    }
    if (row.presetOffset != none) {
      std::memcpy(&v, object.data() + row.presetOffset, 4);
      EXPECT_EQ(v, 0);
    }
  }
  // Checked apart from the table, which has no column for the handover offset.
  EXPECT_EQ(find_module(modules, "WDR")->handoverOffset, offsetof(vxisp_wdr, handover));
}

}  // namespace
