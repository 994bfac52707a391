// CTK: the table-driven kernel against the per-pixel rules, the luma ramps and
// curve, clamps, and the module's enable.

#include <gtest/gtest.h>

#include "pipesim/raw/ctk.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Each product is shifted down by 5 on its own, so the order of shift and sum affects the result.
// The sum still has two fraction bits, hence the offset times 4 and the rounding 2 before the last
// shift. A coefficient of 128 is therefore 1.0: 128 * 1000 >> 5 = 4000, and (4000 + 2) >> 2 =
// 1000.
int64_t row_product(const int32_t* c, int32_t o, int64_t r, int64_t g, int64_t b) {
  return (((c[0] * r) >> 5) + ((c[1] * g) >> 5) + ((c[2] * b) >> 5) + 4 * int64_t{o} + 2) >> 2;
}

// The rules per pixel, the ramp bits clamped to 0..10.
void reference_ctk(const uint16_t* in, uint16_t* out, int pixels, int bits, const CtkRegs& k) {
  const int64_t max = (int64_t{1} << bits) - 1;
  // The weights below shift by 10 minus these values, so more than 10 ramp bits would make the
  // shift count negative.
  const int low = std::clamp(k.darkRampBits, 0, 10), high = std::clamp(k.brightRampBits, 0, 10);
  for (int p = 0; p < pixels; ++p) {
    // Pixels lie in memory as B, G, R, while the matrix rows, offsets and luma weights run R, G,
    // B.
    const int64_t b = in[3 * p], g = in[3 * p + 1], r = in[3 * p + 2];
    const int64_t y = std::clamp<int64_t>(row_product(k.lumaWeight, 0, r, g, b), 0, max);
    int64_t v;
    if (y < 0) {
      v = 0;
    } else if (y > (int64_t{1} << bits) - (int64_t{1} << high) - 1) {
      // The bright ramp is tested first and wins where the two ramps overlap. With 12 bits and
      // high = 8 it starts at luma 3840, where (4095 - 3840) << 2 = 1020. With 8 bits and high of
      // 8 or more it covers the whole luma range.
      v = ((int64_t{1} << bits) - 1 - y) << (10 - high);
    } else if (y < (int64_t{1} << low)) {
      v = y << (10 - low);
    } else {
      v = 1024;
    }
    // The weight runs 0..1024 and a curve segment spans 64, so i reaches 16 at full weight. The
    // next index is held at 16 to stay inside the 17 points.
    const int i = static_cast<int>((v & 0x7FFF) >> 6);
    const int j = std::min(i + 1, 16);
    const int64_t e = static_cast<uint16_t>(k.curve[i]), f = static_cast<uint16_t>(k.curve[j]);
    // The shift by 5 leaves twice the interpolated step, so one more bit is there for rounding. On
    // a curve of 64 * i with v = 400: i = 6, e = 384, f = 448, (64 * 16) >> 5 = 32, and (32 + 768
    // + 1) >> 1 = 400.
    int64_t d = ((((f - e) * (v - 64 * i)) >> 5) + 2 * e + 1) >> 1;
    // The bounds are the first and last points in that order, not the smaller and the larger. On a
    // falling curve any value under the first point is therefore lifted to it.
    if (d < k.curve[0]) {
      d = k.curve[0];
    } else if (d > k.curve[16]) {
      d = k.curve[16];
    }
    for (int row = 0; row < 3; ++row) {
      const int64_t q = row_product(k.matrix + 3 * row, k.offset[row], r, g, b);
      // A strength of 1024 adds the whole correction, 0 adds nothing. The clamp applies to the
      // sum, so an input above the depth comes out as max even with no correction.
      out[3 * p + 2 - row] = static_cast<uint16_t>(std::clamp<int64_t>(in[3 * p + 2 - row] + ((q * d) >> 10), 0, max));
    }
  }
}

// Registers depend on the seed alone, so a failing round can be repeated. The order of the rng()
// calls is part of that: moving one changes every value drawn after it.
CtkRegs seeded_block(uint32_t seed) {
  std::mt19937 rng(seed);
  CtkRegs k{};
  for (int32_t& m : k.matrix) m = static_cast<int32_t>(rng() % 400) - 200;
  for (int32_t& o : k.offset) o = static_cast<int32_t>(rng() % 200) - 100;
  // The weights add up to 128, which is 1.0 in row_product, so the luma of a grey pixel stays
  // close to its level.
  k.lumaWeight[0] = 38, k.lumaWeight[1] = 75, k.lumaWeight[2] = 15;
  k.darkRampBits = static_cast<int32_t>(rng() % 14);   // some above 10
  k.brightRampBits = static_cast<int32_t>(rng() % 14);
  const bool falling = rng() & 1;
  // The steps of 60 outweigh the jitter of at most 19, so a rising curve keeps rising. Falling
  // curves make the lower bound test in the reference decide.
  for (int i = 0; i < 17; ++i) k.curve[i] = falling ? 1100 - 60 * i : 30 + 60 * i + static_cast<int32_t>(rng() % 20);
  return k;
}

// About one sample in ten is 0 and one in ten is the maximum, so that the clamps and the ends of
// the luma ramps are met often. The rest are spread evenly over the range.
std::vector<uint16_t> seeded_rgb(int pixels, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  const int max = (1 << bits) - 1;
  std::vector<uint16_t> v(static_cast<size_t>(pixels) * 3);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t pick = rng() % 10;
    v[i] = static_cast<uint16_t>(pick == 0 ? 0 : pick == 1 ? max : rng() % (max + 1));
  }
  return v;
}

TEST(PipesimRawCtk, KernelMatchesThePerPixelRules) {
  uint32_t seed = 5;
  for (int bits : {8, 10, 12}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << bits << " bits, round " << round);
      const CtkRegs k = seeded_block(++seed);
      // An odd width that is no multiple of 8 or 16 leaves pixels over after whole vectors.
      const int width = 67, height = 13;
      const auto in = seeded_rgb(width * height, bits, seed);
      std::vector<uint16_t> out(in.size()), expected(in.size());
      ctk_kernel(in.data(), out.data(), width, height, bits, k);
      reference_ctk(in.data(), expected.data(), width * height, bits, k);
      EXPECT_EQ(out, expected);
    }
  }
}

// The row passes against the rules over widths with vector tails, full-range
// samples, and blocks whose products need 64 bits (the kernel then takes its
// other paths).
TEST(PipesimRawCtk, KernelMatchesTheRulesOverWidthsAndRanges) {
  enum Block { kSeeded, kLargeProducts, kWideCoefficients };
  struct Case {
    int width, height, bits;
    Block block;
  };
  const Case cases[] = {{1, 1, 12, kSeeded},           {3, 2, 12, kSeeded},          {9, 3, 10, kSeeded},
                        {17, 2, 16, kSeeded},          {33, 3, 12, kSeeded},         {64, 48, 12, kSeeded},
                        {70, 48, 16, kSeeded},         {17, 3, 16, kLargeProducts},  {31, 2, 12, kLargeProducts},
                        {9, 3, 12, kWideCoefficients}, {70, 4, 16, kWideCoefficients}};
  uint32_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bits << " bits, block " << c.block);
    CtkRegs k = seeded_block(++seed);
    if (c.block == kLargeProducts) {
      // The signs alternate and the sizes stay just within 16 bits. 32767 on a sample of 65535
      // gives about 16.8 million after row_product, and times a strength of 60000 that is far
      // beyond 32 bits.
      for (int i = 0; i < 9; ++i) k.matrix[i] = (i % 2 ? -1 : 1) * (32767 - i);
      for (int32_t& v : k.curve) v = 60000;
    } else if (c.block == kWideCoefficients) {
      // One coefficient and one offset that do not fit 16 bits are enough here; the rest of the
      // block stays as seeded.
      k.matrix[4] = 70000;
      k.offset[2] = -(1 << 25);
    }
    // Samples above the depth too, up to 65535.
    const auto in = seeded_rgb(c.width * c.height, 16, seed);
    std::vector<uint16_t> out(in.size()), expected(in.size());
    ctk_kernel(in.data(), out.data(), c.width, c.height, c.bits, k);
    reference_ctk(in.data(), expected.data(), c.width * c.height, c.bits, k);
    EXPECT_EQ(out, expected);
  }
}

// With points at 64 * i the interpolation returns its argument, so ctk_strength shows the ramp
// weight directly.
CtkRegs linear_curve(int low, int high) {
  CtkRegs k{};
  k.darkRampBits = low;
  k.brightRampBits = high;
  for (int i = 0; i < 17; ++i) k.curve[i] = 64 * i;  // strength = luma weight
  return k;
}

TEST(PipesimRawCtk, LumaRampsAndCurve) {
  struct Case {
    int low, high;
    int64_t luma;
    int32_t strength;
  };
  // With 8 ramp bits at 12 bits depth, luma 100 gives 100 << 2 = 400, the plateau of 1024 runs
  // from 256 to 3839, and 3840 is the first value on the way down. With 0 bits only luma 0 and
  // 4095 lose strength. A high of 12 acts as 10, so the bright ramp starts at 3072 and 3000 is
  // still at full weight.
  const Case cases[] = {
      {8, 8, 0, 0},       {8, 8, 100, 400},   {8, 8, 255, 1020},  {8, 8, 256, 1024},   {8, 8, 3839, 1024},
      {8, 8, 3840, 1020}, {8, 8, 4095, 0},    {0, 0, 0, 0},       {0, 0, 1, 1024},     {10, 10, 512, 512},
      {15, 8, 512, 512},  // ramp bits above 10 act as 10
      {8, 12, 3000, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.low << "/" << c.high << " luma " << c.luma);
    EXPECT_EQ(ctk_strength(c.luma, 12, linear_curve(c.low, c.high)), c.strength);
  }
  CtkRegs k = linear_curve(8, 8);
  k.curve[16] = 777;  // weight 1024 takes the last point exactly
  EXPECT_EQ(ctk_strength(2000, 12, k), 777);
  // At weight 1024 the curve gives its last point, 0, which is below the first point and so is
  // raised to 1024.
  for (int i = 0; i < 17; ++i) k.curve[i] = 1024 - 64 * i;  // falling: the lower bound test decides
  EXPECT_EQ(ctk_strength(2000, 12, k), 1024);
}

// One diagonal, offset and curve value serves all three channels, and the input is grey, so a
// single expected value covers R, G and B.
struct PixelCase {
  const char* name;
  int32_t diagonal, offset, curve;
  uint16_t in, expected;
};

TEST(PipesimRawCtk, CorrectionIsAddedAndClamped) {
  const PixelCase cases[] = {
      {"zero curve keeps the pixel", 128, 0, 0, 1000, 1000},
      {"identity matrix at full strength doubles", 128, 0, 1024, 1000, 2000},
      {"doubling clamps at max", 128, 0, 1024, 3000, 4095},
      {"a negative offset darkens black only to 0", 0, -100, 1024, 0, 0},
      {"a negative offset lowers a grey", 0, -100, 1024, 2000, 1900},
      {"negative matrix clamps at 0", -256, 0, 1024, 1000, 0},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    CtkRegs k{};
    k.matrix[0] = k.matrix[4] = k.matrix[8] = c.diagonal;
    for (int32_t& o : k.offset) o = c.offset;
    k.lumaWeight[1] = 128;  // luma = G
    k.darkRampBits = k.brightRampBits = 0;
    // A flat curve gives the same strength at any luma, so the black pixel gets its full offset
    // too.
    for (int32_t& v : k.curve) v = c.curve;
    const uint16_t in[3] = {c.in, c.in, c.in};
    uint16_t out[3] = {};
    ctk_kernel(in, out, 1, 1, 12, k);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(out[s], c.expected) << s;
  }
}

// The enabled run must leave the registers in the module's own fields as well as the image. The
// disabled run still returns 0, so only the untouched output tells the two apart.
TEST(PipesimRawCtk, ProcessingCopiesTheBlockOrWritesNothingWhenDisabled) {
  for (int enable : {1, 0}) {
    SCOPED_TRACE(enable);
    ImagePair p(4, 2, 4);
    auto m = zeroed_module<vxisp_ctk>();
    m->enable = enable;
    m->regs.matrix[0] = 128;  // R doubles
    m->regs.lumaWeight[1] = 128;
    for (int32_t& v : m->regs.curve) v = 1024;
    // 4 x 2 pixels of three samples make 24.
    for (int i = 0; i < 24; ++i) p.in16(0)[i] = 500;
    EXPECT_EQ(vxisp_ctk::processing(m.get(), p.in.get(), p.out.get()), 0);
    if (enable) {
      // Index 2 is R, the only channel with a matrix coefficient: 500 + 500 = 1000. G at index 1
      // gets no correction.
      EXPECT_EQ(p.out16(0)[2], 1000);
      EXPECT_EQ(p.out16(0)[1], 500);
      EXPECT_EQ(m->ctk_matrix[0], 128);
      EXPECT_EQ(m->ctk_curve[16], 1024);
      EXPECT_EQ(m->curve_constants[2], 4);
    } else {
      EXPECT_TRUE(p.output_untouched(0, 24));
    }
  }
}

}  // namespace
