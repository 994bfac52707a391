// The shared depth rescaling, CSM (RGB to YUV 4:4:4) and CONV422 (4:4:4 to the
// semi-planar output, publish to the chroma-NR stages).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "colour_test_util.h"
#include "pipesim/color/colour_modules.h"
#include "pipesim/color/conv422.h"
#include "pipesim/color/csm.h"
#include "pipesim/color/sample_depth.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/row_bands.h"
#include "pipesim/simulator.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

// ---------------------------------------------------------------------------
TEST(ConvertSampleDepth, TableOfRescales) {
  // The rows take three paths: a right shift with half a step added when the depth falls, a left
  // shift cut to 16 bits when it rises, and the limit to 2^to - 1 that follows either one. For
  // 0xFFFF from 8 to 16 bits the shift by 8 gives 0xFFFF00, of which 0xFF00 stays; 0x8001 shifted
  // by 4 is 0x80010 and keeps only 0x0010.
  struct Row {
    uint16_t v;
    int from, to;
    uint16_t expected;
  } rows[] = {
      {1023, 10, 8, 255},   // (1023 + 2) >> 2 = 256, limited
      {5, 10, 8, 1},        // (5 + 2) >> 2
      {6, 10, 8, 2},        // half rounds up
      {1023, 10, 12, 4092}, // left shift
      {4095, 12, 10, 1023}, // 4097 >> 2 = 1024, limited
      {4093, 12, 10, 1023},
      {4092, 12, 10, 1023},
      {4090, 12, 10, 1023}, // (4090 + 2) >> 2 = 1023
      {4089, 12, 10, 1022},
      {700, 10, 10, 700},   // depth 0: unchanged
      {2000, 10, 10, 1023}, // depth 0 still limits
      {0xFFFF, 8, 16, 0xFF00},
      {0x8001, 8, 12, 0x0010},  // kept to 16 bits before the limit
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.v) + " " + std::to_string(r.from) + "->" + std::to_string(r.to));
    const uint16_t expected = r.expected;
    EXPECT_EQ(convert_sample(r.v, r.from, r.to), expected);
    // Source and destination are the same buffer, so the conversion has to work in place. With a
    // count of 1 the second sample must come back as it was.
    uint16_t buf[2] = {r.v, r.v};
    convert_sample_depth(buf, buf, r.from, r.to, 1);
    EXPECT_EQ(buf[0], expected);
    EXPECT_EQ(buf[1], r.v) << "count is respected";
  }
}

// Every sample value at every pair of depths 0..16 against the formula.
TEST(ConvertSampleDepth, EveryValueAtEveryDepthPair) {
  std::vector<uint16_t> all(65536), out(65536);
  // The counter is wider than the samples because a uint16_t could never reach 65536 and the loop
  // would not end.
  for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
  for (int from = 0; from <= 16; ++from) {
    for (int to = 0; to <= 16; ++to) {
      convert_sample_depth(all.data(), out.data(), from, to, all.size());
      const int d = from - to;
      // At depth 0 this limit is 0, so every output of that column must be 0 whatever the shift
      // leaves.
      const uint64_t top = (uint64_t{1} << to) - 1;
      for (uint64_t v = 0; v < 65536; ++v) {
        // The sum is taken in 64 bits so that the added half cannot wrap: from 16 to 0 bits, 65535
        // + 32768 = 98303, which shifts down to 1 before the limit. Equal depths fall into the
        // left-shift branch with a shift of 0, which avoids the undefined shift by d - 1 = -1.
        const uint64_t shifted = d > 0 ? (v + (uint64_t{1} << (d - 1))) >> d : (v << -d) & 0xFFFF;
        // FAIL leaves the test at the first mismatch, so one broken depth pair does not print
        // thousands of lines.
        if (out[v] != std::min(shifted, top)) {
          FAIL() << from << "->" << to << " v " << v << ": " << out[v] << ", expected " << std::min(shifted, top);
        }
        // out[v] has just been held against the formula, so agreeing with it ties the one-sample
        // function to the same formula and to the buffer version.
        ASSERT_EQ(convert_sample(static_cast<uint16_t>(v), from, to), out[v]) << from << "->" << to << " v " << v;
      }
    }
  }
}

// ---------------------------------------------------------------------------
struct CsmCase {
  const char* name;
  // The input triple is stored in B, G, R order on the 12-bit scale, while the expected Y, U, V
  // are on the 10-bit scale.
  uint16_t b, g, r;
  uint16_t y, u, v;
};

class CsmColours : public ::testing::TestWithParam<CsmCase> {};

TEST_P(CsmColours, TwelveBitInputAtTenBits) {
  const CsmCase& c = GetParam();
  // Two equal pixels show that the conversion steps by three samples and treats the second pixel
  // like the first; the 0xAAAA fill would show through any output sample left unwritten.
  const std::vector<uint16_t> in = {c.b, c.g, c.r, c.b, c.g, c.r};
  std::vector<uint16_t> out(6, 0xAAAA);
  csm_convert(in.data(), out.data(), 2, 1, 12, 10);
  EXPECT_EQ(out, (std::vector<uint16_t>{c.y, c.u, c.v, c.y, c.u, c.v}));
}

// Red traced through: R is quartered to 1023, Y = (38 x 1023 + 64) >> 7 = 304, U = ((-22 x 1023 +
// 64) >> 7) + 512 = -176 + 512 = 336, and V = 512 + 512 = 1024, limited to 1023. The name field
// becomes the suffix of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Examples, CsmColours,
                         ::testing::Values(CsmCase{"white", 4095, 4095, 4095, 1023, 512, 512},
                                           CsmCase{"black", 0, 0, 0, 0, 512, 512},
                                           CsmCase{"red", 0, 0, 4095, 304, 336, 1023},
                                           CsmCase{"blue", 4095, 0, 0, 120, 1023, 432},
                                           CsmCase{"green", 0, 4095, 0, 599, 176, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Csm, ProcessingSetsDepthAndWordAndKeepsFormatCode) {
  auto in = pipesim_test::make_image();
  auto out = pipesim_test::make_image();
  in->common.width = 2;
  in->common.height = 1;
  in->common.bitDepth = 12;
  in->common.inputKind = 10;
  in->formatCode = 4;
  pipesim_test::put_slot(*in, {0, 0, 4095, 4095, 4095, 4095});
  // The module object starts zeroed, so the weight and the range flag checked at the end can only
  // have been filled in by csm_processing itself.
  CsmModule m{};
  EXPECT_EQ(csm_processing(&m, in.get(), out.get()), 0);
  // One red and one white pixel, with the same values as in the colour examples, so the module
  // entry must give what csm_convert gives for 12 bits in and 10 out.
  EXPECT_EQ(pipesim_test::slot(*out, 6), (std::vector<uint16_t>{304, 336, 1023, 1023, 512, 512}));
  EXPECT_EQ(out->common.bitDepth, 10);
  EXPECT_EQ(out->common.formatWord, 0x1001E440u);  // 30 in bits 12..17
  EXPECT_EQ(out->formatCode, 4);
  EXPECT_EQ(m.weights[0], 38);
  EXPECT_EQ(m.fullRangeLuma, 1);
}

TEST(Csm, LowDepthInputIsStillQuarteredThenRescaledFromItsOwnDepth) {
  // 10-bit white: 1023 >> 2 = 255 -> Y 255 -> 1020 on the 12-bit scale, then
  // rescaled from 10 to 8 bits: (1020 + 2) >> 2 = 255.
  const std::vector<uint16_t> in = {1023, 1023, 1023};
  std::vector<uint16_t> out(3);
  csm_convert(in.data(), out.data(), 1, 1, 10, 8);
  EXPECT_EQ(out, (std::vector<uint16_t>{255, 255, 255}));  // U, V: 512 << 2 = 2048 -> 512 limited to 255
}

// Every sample value, at every pair of depths 0..16, against the steps written
// out pixel by pixel: B, G, R quartered, the matrix, the clamp to 10 bits, back
// to the 12-bit scale, then the rescale. Row lengths that are no multiple of a
// vector width check the row ends.
TEST(Csm, MatchesThePixelByPixelConversion) {
  auto model = [](const uint16_t* s, uint16_t* t, int srcBits, int dstBits) {
    const int64_t b = s[0] >> 2, g = s[1] >> 2, r = s[2] >> 2;
    // The Y weights add up to 128, so grey keeps its level: 1023 gives (128 x 1023 + 64) >> 7 =
    // 1023. The U and the V weights each add up to 0, so grey lands on 512. A negative sum is
    // shifted towards minus infinity, not towards zero: V of full blue is (-10230 + 64) >> 7 =
    // -80, which gives 432.
    const int64_t yuv[3] = {(38 * r + 75 * g + 15 * b + 64) >> 7, ((-22 * r - 42 * g + 64 * b + 64) >> 7) + 512,
                            ((64 * r - 54 * g - 10 * b + 64) >> 7) + 512};
    const int d = srcBits - dstBits;
    const uint64_t top = (uint64_t{1} << dstBits) - 1;
    for (int k = 0; k < 3; ++k) {
      // The samples use all 16 bits, so a quartered one reaches 16383 and Y can lie far above
      // 1023. The clamp has to come before the shift back up, which keeps the value entering the
      // rescale at 4092 or less.
      const uint64_t v = static_cast<uint64_t>(std::clamp<int64_t>(yuv[k], 0, 1023)) << 2;
      const uint64_t shifted = d > 0 ? (v + (uint64_t{1} << (d - 1))) >> d : (v << -d) & 0xFFFF;
      t[k] = static_cast<uint16_t>(std::min(shifted, top));
    }
  };
  // The fixed seed makes each run test the same frames, so a failure can be repeated.
  std::mt19937 rng(7);
  // Each channel takes the 2^16 values in its own random order, then random
  // ones; narrow frames take random samples only.
  std::vector<uint16_t> values(65536);
  for (size_t v = 0; v < values.size(); ++v) values[v] = static_cast<uint16_t>(v);
  const int widths[] = {1, 3, 17, 67};
  for (int width : widths) {
    // 67 x 1000 = 67000 pixels have room for all 65536 values in each channel, with 1464 pixels
    // left random. The other widths give at most 17 x 40 = 680 pixels.
    const int height = width == 67 ? 1000 : 40;
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint16_t> in(3 * pixels);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(rng());
    // The pixel count is part of the loop condition, so a frame too small for the whole value
    // table skips the shuffles and stays random. Index 3k + c writes one channel and leaves the
    // other two alone.
    for (int c = 0; c < 3 && pixels >= values.size(); ++c) {
      std::shuffle(values.begin(), values.end(), rng);
      for (size_t k = 0; k < values.size(); ++k) in[3 * k + c] = values[k];
    }
    // Both buffers are reused for each depth pair. The model rewrites every expected sample each
    // time, so nothing is carried over from the pair before.
    std::vector<uint16_t> out(in.size()), expected(in.size());
    for (int from = 0; from <= 16; ++from) {
      for (int to = 0; to <= 16; ++to) {
        csm_convert(in.data(), out.data(), width, height, from, to);
        for (size_t k = 0; k < in.size(); k += 3) model(&in[k], &expected[k], from, to);
        ASSERT_EQ(out, expected) << "width " << width << ", " << from << "->" << to;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A 4:4:4 frame whose samples tell where they came from: Y = 10 x pixel,
// U = 1000 + pixel, V = 2000 + pixel (10-bit scale is not needed for the
// layout; depth 10 -> 10 keeps the values while under 1024).
std::vector<uint16_t> tagged_444(int width, int height) {
  // Pixel p in row order gets Y = p, U = 300 + p and V = 600 + p. The three ranges stay apart
  // below 300 pixels, so an output value names both its channel and its pixel: 604 is V of pixel
  // 4.
  std::vector<uint16_t> in;
  for (int p = 0; p < width * height; ++p) {
    in.push_back(static_cast<uint16_t>(p));
    in.push_back(static_cast<uint16_t>(300 + p));
    in.push_back(static_cast<uint16_t>(600 + p));
  }
  return in;
}

struct LayoutRow {
  uint32_t word;
  int bits;
  bool is422;
};

// Each word yields Y and both chroma planes; the word decides which chroma comes first after Y.
// With n = 8, a 4:2:2 word puts 4:2:2 chroma at 8 and 4:2:0 at 16, while a 4:2:0 word puts 4:2:0
// at 8 and 4:2:2 at 12. Either way 2.5 n = 20 samples are used.
TEST(Conv422, AllSixWordsAgainstTheLayoutTable) {
  const LayoutRow rows[] = {{0x10010241, 8, true},  {0x10014241, 10, true},  {0x10018241, 12, true},
                            {0x1000c221, 8, false}, {0x1000f221, 10, false}, {0x10012221, 12, false}};
  const int w = 4, h = 2;
  const size_t n = w * h;
  const std::vector<uint16_t> in = tagged_444(w, h);
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.word));
    size_t a422 = 0, a420 = 0;
    ASSERT_TRUE(conv422_layout(row.word, n, &a422, &a420));
    EXPECT_EQ(a422, row.is422 ? n : n + n / 2);
    EXPECT_EQ(a420, row.is422 ? 2 * n : n);
    std::vector<uint16_t> out(3 * n, 0);
    // Depth 10 goes in and comes out for each of the words, so the tags pass unchanged and a wrong
    // value means a wrong position. Mode 3 takes the even pixel as it is, without mixing in its
    // neighbours.
    ASSERT_TRUE(conv422_convert(in.data(), out.data(), w, h, 10, row.word, 10, 3));
    // Y plane.
    for (size_t p = 0; p < n; ++p) EXPECT_EQ(out[p], p);
    // 4:2:2 chroma, mode 3: U and V of the even pixel of each pair.
    const std::vector<uint16_t> c422 = {300, 600, 302, 602, 304, 604, 306, 606};
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + a422, out.begin() + a422 + n), c422);
    // 4:2:0 chroma from row 1, pixels 0 and 2.
    const std::vector<uint16_t> c420 = {304, 604, 306, 606};
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + a420, out.begin() + a420 + n / 2), c420);
  }
  size_t a = 0, b = 0;
  // Both words differ from an entry of the table only in the lowest hex digit, so a lookup that
  // matched on the upper bits alone would wrongly accept them.
  EXPECT_FALSE(conv422_layout(0x10010242, n, &a, &b));
  EXPECT_FALSE(conv422_layout(0x10014240, n, &a, &b));
}

// The weights are 1, 2, 1, and pixel 0 stands in for its missing left neighbour: (100 + 2 x 100 +
// 200 + 2) >> 2 = 125. Pixel 2 has both neighbours: (200 + 2 x 100 + 200 + 2) >> 2 = 150. With one
// row there is no 4:2:0 chroma, so the output is four Y samples followed by U, V, U, V.
TEST(Conv422, ModeZeroFilterCentredOnTheEvenPixel) {
  // U samples 100, 200, 100, 200 -> 125 at pixel 0, 150 at pixel 2.
  const std::vector<uint16_t> in = {0, 100, 10, 0, 200, 20, 0, 100, 30, 0, 200, 40};
  std::vector<uint16_t> out(10, 0);
  ASSERT_TRUE(conv422_convert(in.data(), out.data(), 4, 1, 10, 0x10014241, 10, 0));
  EXPECT_EQ(out[4], 125);
  EXPECT_EQ(out[6], 150);
  EXPECT_EQ(out[5], (10 + 2 * 10 + 20 + 2) >> 2);
  EXPECT_EQ(out[7], (20 + 2 * 30 + 40 + 2) >> 2);
}

TEST(Conv422, RescaleToTheOutputDepth) {
  // Pixel 0 is Y 1023, U 5, V 1023 and pixel 1 is Y 5, U 512, V 512. Mode 3 reads chroma from
  // pixel 0 alone, so the two 512s must not reach the output.
  const std::vector<uint16_t> in = {1023, 5, 1023, 5, 512, 512};
  std::vector<uint16_t> out8(10), out12(10);
  ASSERT_TRUE(conv422_convert(in.data(), out8.data(), 2, 1, 10, 0x10010241, 8, 3));
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out8[1], 1);
  EXPECT_EQ(out8[2], 1);      // U of pixel 0: 5
  EXPECT_EQ(out8[3], 255);    // V of pixel 0: 1023
  ASSERT_TRUE(conv422_convert(in.data(), out12.data(), 2, 1, 10, 0x10018241, 12, 3));
  // Going up is a plain shift, so 10-bit white becomes 1023 x 4 = 4092 and not the 12-bit maximum
  // of 4095.
  EXPECT_EQ(out12[0], 4092);
}

TEST(Conv422, OddWidthReadsTheLastColumnAndStaysInsideItsRow) {
  // 3 x 2: the last pair of each row has no right pixel.
  const std::vector<uint16_t> in = tagged_444(3, 2);
  // Six Y, six 4:2:2 and three 4:2:0 samples fill the 15 places. A chroma row is as long as the
  // picture row, so three places hold U0, V0, U2; V of pixel 2 has no room and would fall on index
  // 9, where the next row starts.
  std::vector<uint16_t> out(15, 0xEEEE);
  ASSERT_TRUE(conv422_convert(in.data(), out.data(), 3, 2, 10, 0x10014241, 10, 0));
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  // Row 0 chroma at 6..8: pixel 0 filter (U0 + 2U0 + U1), pixel 2 filter (U1 + 2U2 + U2).
  EXPECT_EQ(out[6], (300 + 600 + 301 + 2) >> 2);
  // The last column repeats itself as its own right neighbour: (301 + 604 + 302 + 2) >> 2 = 302.
  EXPECT_EQ(out[8], (301 + 2 * 302 + 302 + 2) >> 2);
  EXPECT_EQ(out[9], (303 + 2 * 303 + 304 + 2) >> 2) << "the next row's chroma is not overwritten";
}

TEST(Conv422, UnknownSampleModeIsReportedOnceAndTakesModeThree) {
  ConsoleCapture console;
  const std::vector<uint16_t> in = tagged_444(4, 2);
  std::vector<uint16_t> out(20, 0);
  ASSERT_TRUE(conv422_convert(in.data(), out.data(), 4, 2, 10, 0x10014241, 10, 7));
  // The exact comparison proves that the message is printed once per call, although the frame has
  // two rows with two pairs each.
  EXPECT_EQ(console.text(), "conv422 subsampling mode error 7\n");
  EXPECT_EQ(out[8], 300);
  EXPECT_EQ(out[9], 600);
}

// Random frames of small odd and even sizes against a pixel-by-pixel reading
// of the conversion, for every word, both sample modes (and an unknown one)
// and several depth pairs; samples past the 2.5 n written stay untouched.
TEST(Conv422, MatchesThePixelByPixelConversion) {
  const uint32_t words[] = {0x10010241, 0x10014241, 0x10018241, 0x1000c221, 0x1000f221, 0x10012221};
  // Rows longer than a few vectors as well, even and odd.
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 3}, {5, 4}, {7, 5}, {16, 9}, {67, 6}, {130, 3}, {257, 2}};
  const int depths[][2] = {{10, 8}, {10, 10}, {8, 12}, {12, 8}, {16, 10}, {16, 16}, {4, 16}};
  std::mt19937 rng(34);
  // Mode 5 makes the conversion print its message on each call; the capture keeps those lines out
  // of the test output.
  ConsoleCapture quiet;
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const size_t n = static_cast<size_t>(w) * h;
    for (const auto& depth : depths) {
      std::vector<uint16_t> in(3 * n);
      for (auto& v : in) v = static_cast<uint16_t>(rng() % (1u << depth[0]));
      // The filter works at the source depth and the rescale comes last; swapping them changes
      // results. For U of 5, 5, 9 from 10 to 8 bits, the filter gives 26 >> 2 = 6 and then 2,
      // while rescaling first gives 1, 1, 2 and a filtered 1.
      auto cs = [&](uint32_t v) { return convert_sample(static_cast<uint16_t>(v), depth[0], depth[1]); };
      for (uint32_t word : words) {
        for (int mode : {0, 3, 5}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(depth[0]) + "->" +
                       std::to_string(depth[1]) + " word " + std::to_string(word) + " mode " + std::to_string(mode));
          size_t at422 = 0, at420 = 0;
          ASSERT_TRUE(conv422_layout(word, n, &at422, &at420));
          // The whole buffer is compared, including the four samples past 3 n, so the fill exposes
          // a write outside the planes as well as a missing one.
          std::vector<uint16_t> expected(3 * n + 4, 0xBEEF);
          for (size_t p = 0; p < n; ++p) expected[p] = cs(in[3 * p]);
          for (int r = 0; r < h; ++r) {
            const uint16_t* row = in.data() + 3 * static_cast<size_t>(r) * w;
            for (int j = 0; j < w; j += 2) {
              // At the row ends the nearest pixel of the same row is repeated. Plain j - 1 and j +
              // 1 would read the neighbouring row, or run outside the frame at its two corners.
              const int left = j == 0 ? 0 : j - 1, right = std::min(j + 1, w - 1);
              uint32_t u = row[3 * j + 1], v = row[3 * j + 2];
              if (mode == 0) {
                u = (row[3 * left + 1] + 2u * u + row[3 * right + 1] + 2) >> 2;
                v = (row[3 * left + 2] + 2u * v + row[3 * right + 2] + 2) >> 2;
              }
              expected[at422 + static_cast<size_t>(r) * w + j] = cs(u);
              // In an odd width the last pair has only its U place; writing V there would hit the
              // first U of the following row.
              if (j + 1 < w) expected[at422 + static_cast<size_t>(r) * w + j + 1] = cs(v);
            }
          }
          // 4:2:0 chroma comes from the odd rows, 2k + 1, and is never filtered, not even in mode
          // 0. An odd last row adds none: height 5 uses rows 1 and 3, and height 1 gives no 4:2:0
          // row.
          for (int k = 0; k < h / 2; ++k) {
            const uint16_t* row = in.data() + 3 * static_cast<size_t>(2 * k + 1) * w;
            for (int j = 0; j < w; j += 2) {
              expected[at420 + static_cast<size_t>(k) * w + j] = cs(row[3 * j + 1]);
              if (j + 1 < w) expected[at420 + static_cast<size_t>(k) * w + j + 1] = cs(row[3 * j + 2]);
            }
          }
          std::vector<uint16_t> out(3 * n + 4, 0xBEEF);
          ASSERT_TRUE(conv422_convert(in.data(), out.data(), w, h, depth[0], word, depth[1], mode));
          EXPECT_EQ(out, expected);
        }
      }
    }
  }
}

TEST(Conv422, WordOutsideTheSixWritesNothing) {
  ConsoleCapture console;
  const std::vector<uint16_t> in = tagged_444(2, 2);
  std::vector<uint16_t> out(10, 0x1234);
  EXPECT_FALSE(conv422_convert(in.data(), out.data(), 2, 2, 10, 0x10010242, 8, 3));
  EXPECT_EQ(console.text(), "TR_ERROR: write file fmt(10010242) error\n\n");
  // The layout has to be rejected before the first sample is stored; a frame written in part would
  // break the fill.
  EXPECT_EQ(out, std::vector<uint16_t>(10, 0x1234));
}

// Large frames take the one-pass copy: both destinations get exactly the 2 n
// samples, whatever their alignment, and nothing past them, on one thread or in
// bands on three; a destination that is absent is skipped.
TEST(Conv422, PublishCopiesOfLargeFramesAtAnyAlignment) {
  const size_t n = (size_t{3} << 20) / 2 + 13;  // 2 n samples: a little over 6 MiB
  // The 8 spare samples cover the largest source offset, 3, and the 16 spare ones in each
  // destination cover the largest destination offset, 15, with at least one guard sample left
  // behind the copy.
  std::vector<uint16_t> src(2 * n + 8);
  std::mt19937 rng(4);
  for (uint16_t& v : src) v = static_cast<uint16_t>(rng());
  struct Row {
    size_t srcOffset, chromaOffset, historyOffset;
    int threads;
  } rows[] = {{0, 0, 0, 1}, {1, 3, 3, 1}, {3, 0, 5, 1}, {2, 7, 15, 1},
              {0, 0, 0, 3}, {1, 3, 3, 3}, {3, 0, 5, 3}, {2, 7, 15, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.srcOffset << " " << row.chromaOffset << " " << row.historyOffset << " on "
                                    << row.threads);
    BandWorkers workers(row.threads);
    // The binding is declared after the workers, so it is destroyed first and never refers to
    // workers that are already gone.
    const BandBinding bound(&workers);
    std::vector<uint16_t> chroma(2 * n + 16, 0xBEEF), history(2 * n + 16, 0xBEEF);
    const uint16_t* from = src.data() + row.srcOffset;
    conv422_publish(from, n, chroma.data() + row.chromaOffset, history.data() + row.historyOffset);
    // The pairs hold pointers because a list of vectors would copy both multi-megabyte buffers.
    // The offset goes with its buffer, so the guard samples on both sides are checked for the
    // right alignment.
    for (const auto& [buffer, offset] : {std::pair{&chroma, row.chromaOffset}, std::pair{&history, row.historyOffset}}) {
      ASSERT_TRUE(std::equal(from, from + 2 * n, buffer->begin() + static_cast<ptrdiff_t>(offset)));
      for (size_t i = 0; i < offset; ++i) ASSERT_EQ((*buffer)[i], 0xBEEF) << i;
      for (size_t i = offset + 2 * n; i < buffer->size(); ++i) ASSERT_EQ((*buffer)[i], 0xBEEF) << i;
    }
  }
  std::vector<uint16_t> only(2 * n, 0);
  conv422_publish(src.data(), n, nullptr, only.data());
  EXPECT_TRUE(std::equal(only.begin(), only.end(), src.begin()));
}

// ---------------------------------------------------------------------------
// CONV422 through the landed dispatcher: hand-over, publish, gain finalize.
class Conv422Dispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    register_colour_modules(sim.modules());
    // The engine's own pointers are put aside and replaced by the fixture's buffers, so that a
    // test can see each sample the publish step writes.
    IspEngine& e = sim.engine();
    saved_ = {e.input, e.output, e.chromaBuffer, e.altChromaBuffers[0], e.altChromaBuffers[1]};
    savedFrame_ = e.frameNumber;
    e.input = &e.imageA;
    e.output = &e.imageB;
    for (auto& b : buffers_) b.assign(64, 0xBEEF);
    e.chromaBuffer = buffers_[0].data();
    e.altChromaBuffers[0] = buffers_[1].data();
    e.altChromaBuffers[1] = buffers_[2].data();
    e.chromaBytes = buffers_[0].size() * sizeof(uint16_t);
  }
  // buffers_ is declared after sim and is therefore destroyed before it. Without this restore the
  // simulator would still hold pointers into freed vectors while it is being destroyed.
  void TearDown() override {
    IspEngine& e = sim.engine();
    e.input = static_cast<IspImage*>(saved_[0]);
    e.output = static_cast<IspImage*>(saved_[1]);
    e.chromaBuffer = saved_[2];
    e.altChromaBuffers[0] = saved_[3];
    e.altChromaBuffers[1] = saved_[4];
    e.frameNumber = savedFrame_;
  }
  void prepare_input(uint32_t word, int outBits) {
    IspImage& in = *sim.engine().input;
    ImageHeaderCommon& h = in.common;
    h.width = 4;
    h.height = 2;
    h.bitDepth = 10;
    h.inputKind = 10;
    h.outFormatWord = word;
    h.outBits = outBits;
    h.yuvLayoutValue = 3;
    h.gain = GainBlockState{};
    h.gain.gain_enable = 1;
    h.gain.blocks_x[0] = h.gain.blocks_y[0] = 1;
    for (int k = 0; k < kSqrtLutPoints; ++k) h.gain.sqrt_lut_y[k] = 16 * k;
    gain_ = 1.0;
    // The gain map is a single block whose value lives in gain_, so the test can read what
    // finalizing wrote. Each call sets it back to 1.0, which is also the value left when no
    // finalize takes place.
    h.gain.gain_cur = &gain_;
    in.formatCode = 4;
    const std::vector<uint16_t> samples = tagged_444(4, 2);
    std::memcpy(in.slotData[0], samples.data(), samples.size() * 2);
  }
  std::vector<uint16_t> buffers_[3];
  std::vector<void*> saved_;
  int32_t savedFrame_ = 0;
  double gain_ = 1.0;
};

TEST_F(Conv422Dispatch, PublishesTwoNSamplesByFrameParityAndFinalizesOnce) {
  for (int frame : {0, 1, 2}) {
    SCOPED_TRACE(frame);
    sim.engine().frameNumber = frame;
    // The size has to stay 64: the engine holds the data pointers taken in SetUp, and growing a
    // vector would move its storage.
    for (auto& b : buffers_) b.assign(64, 0xBEEF);
    prepare_input(0x1000f221, 10);  // 4:2:0: the publish still copies 2n
    ASSERT_EQ(dispatch_module(sim, "CONV422", ""), 0);
    const IspImage& out = *sim.engine().output;
    const std::vector<uint16_t> image = pipesim_test::slot(out, 16);
    // The first history buffer takes frames 0 and 2 and the second takes frame 1, while the chroma
    // buffer is written on each frame.
    const std::vector<uint16_t>& history = buffers_[frame % 2 == 0 ? 1 : 2];
    const std::vector<uint16_t>& other = buffers_[frame % 2 == 0 ? 2 : 1];
    // The 4 x 2 frame has n = 8, so 16 samples are published although the image holds 20. For this
    // 4:2:0 word they are the 8 Y samples, the 4 of 4:2:0 chroma and the first row of the 4:2:2
    // chroma.
    EXPECT_EQ(std::vector<uint16_t>(buffers_[0].begin(), buffers_[0].begin() + 16), image);
    EXPECT_EQ(std::vector<uint16_t>(history.begin(), history.begin() + 16), image);
    EXPECT_EQ(buffers_[0][16], 0xBEEF) << "exactly 2 x W x H samples";
    EXPECT_EQ(other, std::vector<uint16_t>(64, 0xBEEF));
    EXPECT_EQ(out.formatCode, 6);
    EXPECT_EQ(out.common.formatWord, 0x1000f221u);
    EXPECT_EQ(out.common.bitDepth, 10);
    EXPECT_DOUBLE_EQ(gain_, 10.0) << "one gain_finalize_map per frame";
  }
}

TEST_F(Conv422Dispatch, EightBitOutputGetsFormatCodeFive) {
  prepare_input(0x10010241, 8);
  ASSERT_EQ(dispatch_module(sim, "CONV422", ""), 0);
  EXPECT_EQ(sim.engine().output->formatCode, 5);
  EXPECT_EQ(sim.engine().output->common.bitDepth, 8);
}

TEST_F(Conv422Dispatch, UnknownWordDropsTheFrameWithoutPublishing) {
  ConsoleCapture console;
  prepare_input(0x10010242, 8);
  // Dropping the frame is not a dispatch failure: the result is still 0, and the output's format
  // code of 0 is what marks the frame as empty.
  ASSERT_EQ(dispatch_module(sim, "CONV422", ""), 0);
  EXPECT_EQ(sim.engine().output->formatCode, 0);
  for (const auto& b : buffers_) EXPECT_EQ(b, std::vector<uint16_t>(64, 0xBEEF));
  EXPECT_DOUBLE_EQ(gain_, 1.0) << "no finalize";
  EXPECT_NE(console.text().find("write file fmt(10010242) error"), std::string::npos);
}
