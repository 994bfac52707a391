// VXGAMMA (45-point curve) and CGC (full to limited range).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "colour_test_util.h"
#include "pipesim/color/cgc.h"
#include "pipesim/color/gamma.h"

using namespace pipesim;

namespace {

// A rising curve with distinct steps, y[i] = 3 i^2 + i.
std::array<int32_t, kGammaPoints> rising_points() {
  std::array<int32_t, kGammaPoints> y{};
  for (int i = 0; i < kGammaPoints; ++i) y[i] = 3 * i * i + i;
  return y;
}

}  // namespace

// Knots advance by 1 up to 8, then each doubling is split into four equal steps: 2 between 8 and
// 16, 4 between 16 and 32, up to 512 between 2048 and 4096. Every segment width is thus a power of
// two, which lets interpolation divide by a shift.
TEST(Gamma, KnotsFourToAnOctave) {
  const int32_t expected[kGammaPoints] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    10,   12,  14,
                                          16,   20,   24,   28,   32,   40,   48,   56,   64,   80,   96,  112,
                                          128,  160,  192,  224,  256,  320,  384,  448,  512,  640,  768, 896,
                                          1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
  int32_t knots[kGammaPoints];
  gamma_knots(knots);
  // Copied into vectors so that the contents are compared, not the array addresses.
  EXPECT_EQ(std::vector<int32_t>(knots, knots + kGammaPoints), std::vector<int32_t>(expected, expected + kGammaPoints));
}

// Between knots the expected value is the left point plus (rise * offset + half the width) >>
// log2(width). For input 1000 the segment runs from 896 to 1024, with points 3710 and 3924: (214 *
// 104 + 64) >> 7 = 174, giving 3884. From 4096 upward the last point is held.
TEST(Gamma, SampleList) {
  auto y = rising_points();
  y[8] = 100;
  y[9] = 97;  // falling segment
  struct Row {
    uint16_t c;
    int32_t expected;
  } rows[] = {
      {0, y[0]},
      {5, y[5]},
      {8, y[8]},
      {9, 100 + ((-3 + 1) >> 1)},  // 99: the shift takes the floor
      {10, y[9]},
      {11, y[9] + (((y[10] - y[9]) * 1 + 1) >> 1)},
      {4095, y[43] + (((y[44] - y[43]) * 511 + 256) >> 9)},
      {4096, y[44]},
      {65535, y[44]},
      {1000, y[35] + (((y[36] - y[35]) * (1000 - 896) + 64) >> 7)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(gamma_map_sample(r.c, y.data()), static_cast<uint16_t>(r.expected));
  }
  // States the falling case as a plain number, independent of the shift expression in the row
  // above.
  EXPECT_EQ(gamma_map_sample(9, y.data()), 99);
}

// On a knot the offset is zero and the rounding term alone shifts down to nothing, so the point
// must come back unchanged. The last knot, 4096, is covered by the hold of the final point.
TEST(Gamma, SamplesOnKnotsGiveTheirPoints) {
  const auto y = rising_points();
  int32_t knots[kGammaPoints];
  gamma_knots(knots);
  for (int i = 0; i < kGammaPoints; ++i) EXPECT_EQ(gamma_map_sample(static_cast<uint16_t>(knots[i]), y.data()), y[i]) << i;
}

TEST(Gamma, TableEqualsTheFormulaAtEveryInput) {
  // Independent formula: find the segment by the knots.
  std::array<int32_t, kGammaPoints> y{};
  // Mixes rising and falling segments with negative points, including a drop from 4000 to -34909
  // between the first two, which does not fit a signed 16-bit difference.
  for (int i = 0; i < kGammaPoints; ++i) y[i] = (i % 3 == 0) ? 4000 - 37 * i : 91 * i - 70000 / (i + 1);
  int32_t knots[kGammaPoints];
  gamma_knots(knots);
  std::vector<uint16_t> table(kGammaTableSize);
  gamma_build_table(y.data(), table.data());
  for (int c = 0; c < 65536; ++c) {
    int32_t expected;
    if (c >= 4096) {
      expected = y[44];
    } else {
      // The scan needs no bounds check: c is below 4096, the last knot, so it stops at segment 43
      // at the latest.
      int i = 0;
      while (knots[i + 1] <= c) ++i;
      const int32_t span = knots[i + 1] - knots[i];
      int s = 0;
      while ((1 << s) < span) ++s;
      // Width-1 segments are handled apart because s is 0 there and the rounding term would shift
      // by -1. For c = 9 the knots are 8 and 10, so s = 1 and the rounding term is 1.
      expected = span == 1 ? y[i] : y[i] + (((y[i + 1] - y[i]) * (c - knots[i]) + (1 << (s - 1))) >> s);
    }
    ASSERT_EQ(table[static_cast<size_t>(c)], static_cast<uint16_t>(expected)) << c;
  }
}

// The frame mapping, whichever way it runs (lanes for rises of 16 bits, the
// table for larger ones), equals the table at every input, in place too.
TEST(Gamma, InterpEqualsTheTableAtEveryInput) {
  std::array<int32_t, kGammaPoints> mixed{}, steep{}, flat{};
  for (int i = 0; i < kGammaPoints; ++i) {
    mixed[i] = (i % 3 == 0) ? 4000 - 37 * i : 91 * i - 7000 / (i + 1);  // falling, negative and rising segments
    steep[i] = (i % 2 == 0) ? -30000 : 30000;                            // rises beyond 16 bits
    flat[i] = 32767 - (i == 44 ? 65535 : 0);                             // one rise of -65535 at the end
  }
  // The 21 extra samples make the length odd, so code working in blocks must also finish a partial
  // one.
  std::vector<uint16_t> src(65536 + 21);
  // An odd multiplier permutes the values modulo 65536, so the first 65536 entries hold each value
  // exactly once.
  for (size_t c = 0; c < src.size(); ++c) src[c] = static_cast<uint16_t>(c * 40503u);  // every value, scattered
  for (const auto& y : {rising_points(), mixed, steep, flat}) {
    std::vector<uint16_t> table(kGammaTableSize);
    gamma_build_table(y.data(), table.data());
    std::vector<uint16_t> out(src.size(), 0xBEEF);
    gamma_interp(src.data(), out.data(), src.size(), y.data());
    for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(out[i], table[src[i]]) << "input " << src[i] << " y[0] " << y[0];
    // Source and destination are the same buffer here, so a sample overwritten before it is read
    // would show up as a difference from the result already checked against the table.
    std::vector<uint16_t> inPlace = src;
    gamma_interp(inPlace.data(), inPlace.data(), inPlace.size(), y.data());
    EXPECT_EQ(inPlace, out);
  }
}

TEST(Gamma, ProcessingMapsAllThreeSamplesAndKeepsTheHeader) {
  auto in = pipesim_test::make_image();
  auto out = pipesim_test::make_image();
  in->common.width = 2;
  in->common.height = 1;
  in->common.bitDepth = 12;
  in->common.formatWord = 0x20024010;
  in->formatCode = 4;
  // Six samples for two pixels: the first point, the falling segment, a knot, the last
  // interpolated input, the held end and a width-1 segment.
  pipesim_test::put_slot(*in, {0, 9, 10, 4095, 4096, 7});
  // Sits just past the six samples of the image and must survive, which shows that processing
  // stops at the image size.
  out->slotData[0][6] = 0x5555;
  GammaModule m{};
  m.gamma_en = 1;
  const auto y = rising_points();
  for (int i = 0; i < kGammaPoints; ++i) m.regs.gamma_table[i] = y[i];
  m.regs.gamma_table[8] = 100;
  m.regs.gamma_table[9] = 97;
  ASSERT_EQ(gamma_processing(&m, in.get(), out.get()), 0);
  EXPECT_EQ(pipesim_test::slot(*out, 7),
            (std::vector<uint16_t>{static_cast<uint16_t>(y[0]), 99, 97,
                                   static_cast<uint16_t>(y[43] + (((y[44] - y[43]) * 511 + 256) >> 9)),
                                   static_cast<uint16_t>(y[44]), static_cast<uint16_t>(y[7]), 0x5555}));
  EXPECT_EQ(out->formatCode, 4);
  EXPECT_EQ(out->common.bitDepth, 12);
  EXPECT_EQ(out->common.formatWord, 0x20024010u);
}

TEST(Gamma, NegativeAndLargePointsAreStoredModulo65536) {
  std::array<int32_t, kGammaPoints> y{};
  y[3] = -1;
  // Stored as 70000 - 65536 = 4464; input 5000 reaches this point because it lies beyond the last
  // knot.
  y[44] = 70000;
  EXPECT_EQ(gamma_map_sample(3, y.data()), 0xFFFF);
  EXPECT_EQ(gamma_map_sample(5000, y.data()), static_cast<uint16_t>(70000));
}

// ---------------------------------------------------------------------------
struct CgcRow {
  int bits;
  int ratioEn;
  uint16_t luma, lumaOut;
  uint16_t chroma, chromaOut;
};

// At 8 bits with the ratio on, luma 255 gives ((255 * 219 + 128) >> 8) + 16 = 234, and chroma 255
// gives ((127 * 224 + 128) >> 8) + 128 = 239. With the ratio off luma is just raised by 16, so 255
// becomes 271, and 300 is clamped to 272.
TEST(Cgc, ExampleSets) {
  const CgcRow rows[] = {
      {8, 1, 255, 234, 255, 239},   {8, 1, 0, 16, 0, 16},         {8, 1, 128, 126, 128, 128},
      {10, 1, 1023, 939, 1023, 959}, {10, 1, 0, 64, 0, 64},       {10, 1, 512, 502, 512, 512},
      {8, 0, 255, 271, 255, 255},   {8, 0, 0, 16, 0, 16},         {8, 0, 300, 272, 300, 272},
  };
  for (const CgcRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.bits) + " bits, ratio " + std::to_string(r.ratioEn) + ", " + std::to_string(r.luma));
    // 2 x 1 image, 4:2:2: Y Y U V.
    const std::vector<uint16_t> in = {r.luma, r.luma, r.chroma, r.chroma};
    std::vector<uint16_t> out(4);
    cgc_convert(in.data(), out.data(), 2, 1, r.bits, 0x10010241, r.ratioEn);
    EXPECT_EQ(out, (std::vector<uint16_t>{r.lumaOut, r.lumaOut, r.chromaOut, r.chromaOut}));
  }
}

// Every 16-bit input at every depth and ratio against the per-sample formulas,
// in 64-bit arithmetic: the frame loops rearrange them for speed.
TEST(Cgc, EverySampleValueMatchesTheFormulas) {
  // The 16-bit cast restarts the ramp halfway, so the luma plane and the chroma samples each hold
  // every value.
  std::vector<uint16_t> in(2 * 65536);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(i);
  std::vector<uint16_t> out(in.size());
  for (int bits = 8; bits <= 16; ++bits) {
    for (int ratioEn : {0, 1}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, ratio " + std::to_string(ratioEn));
      // 256 x 256 Y plane holding every value, then as many chroma samples (4:2:2).
      cgc_convert(in.data(), out.data(), 256, 256, bits, 0x10010241, ratioEn);
      // s scales 8-bit levels to the current depth; h is half of full scale and serves both as
      // rounding term and as chroma centre. At 10 bits they are 4 and 512.
      const int64_t s = int64_t{1} << (bits - 8), h = int64_t{1} << (bits - 1);
      const int64_t ry = ratioEn ? 219 : 256, rc = ratioEn ? 224 : 256;
      int wrong = 0;
      // Stops after five mismatches, so a broken formula does not flood the log.
      for (int64_t v = 0; v < 65536 && wrong < 5; ++v) {
        // At 16 bits without the ratio the product reaches 65535 * 65536, too large for a signed
        // 32-bit integer.
        const int64_t y = std::clamp(((v * ry * s + h) >> bits) + 16 * s, 16 * s, (ry + 16) * s);
        // Chroma is scaled around its centre, so the shifted value can be negative and rounds
        // toward minus infinity: at 8 bits with the ratio, 0 gives -112 + 128 = 16.
        const int64_t c = std::clamp((((v - h) * rc * s + h) >> bits) + h, 16 * s, (rc + 16) * s);
        // Stored as 16-bit samples (16 bits without the ratio reaches past 65535).
        if (out[v] != static_cast<uint16_t>(y) || out[65536 + v] != static_cast<uint16_t>(c)) {
          ++wrong;
          ADD_FAILURE() << "v " << v << ": " << out[v] << " " << out[65536 + v] << ", expected " << y << " " << c;
        }
      }
    }
  }
}

TEST(Cgc, SamplesTouchedPerFormatWord) {
  struct Row {
    uint32_t word;
    size_t touched;  // of 4 x 2 = 8 pixels, beyond the Y plane
  } rows[] = {{0x10010241, 8}, {0x10014241, 8}, {0x10018241, 8},
              {0x1000c221, 4}, {0x1000f221, 8}, {0x10012221, 8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    EXPECT_EQ(cgc_chroma_count(4, 2, r.word), r.touched);
    // Zero input maps to 16 for luma and chroma alike at this depth, so each written sample reads
    // 16 and each untouched one keeps its 0xAAAA fill.
    const std::vector<uint16_t> in(24, 0);
    std::vector<uint16_t> out(24, 0xAAAA);
    cgc_convert(in.data(), out.data(), 4, 2, 8, r.word, 1);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(out[i], i < 8 + r.touched ? 16 : 0xAAAA) << i;
  }
}

TEST(Cgc, ProcessingMarksLimitedRangeWhateverTheRatio) {
  for (int ratioEn : {0, 1}) {
    auto in = pipesim_test::make_image();
    auto out = pipesim_test::make_image();
    in->common.width = 2;
    in->common.height = 1;
    in->common.bitDepth = 8;
    in->common.outFormatWord = 0x10010241;
    in->common.formatWord = 0x10010241;
    in->formatCode = 5;
    pipesim_test::put_slot(*in, {255, 0, 255, 0});
    CgcModule m{};
    m.regs.cgc_ratio_en = ratioEn;
    ASSERT_EQ(cgc_processing(&m, in.get(), out.get()), 0);
    EXPECT_EQ(out->common.yuvLimitedRange, 1);
    EXPECT_EQ(out->formatCode, 5);
    EXPECT_EQ(out->common.formatWord, 0x10010241u);
    // Without the ratio, luma 255 still becomes 271, as the upper clamp is 272, while chroma 0 is
    // lifted to the lower clamp of 16.
    EXPECT_EQ(pipesim_test::slot(*out, 4),
              ratioEn ? (std::vector<uint16_t>{234, 16, 239, 16}) : (std::vector<uint16_t>{271, 16, 255, 16}));
  }
}
