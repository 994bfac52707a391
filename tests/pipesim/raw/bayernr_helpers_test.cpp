// Bayer NR shared helpers: log tables and conversions, colour classes, the
// exponential weight table, the 3x3 prefilter and the wide multiply-and-shift.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pipesim/raw/bayernr/bayernr.h"

using namespace pipesim;

namespace {

BayerNrLogTables tables() {
  BayerNrLogTables t{};
  build_log_tables(t);
  return t;
}

TEST(PipesimBayerNrHelpers, LogTablesEndsAndMiddle) {
  const BayerNrLogTables t = tables();
  // Entries are 16-bit fixed point, cut down rather than rounded: log2 entry i is log2(1 + i/64) x
  // 65536, so entry 1 is 1465.9 stored as 1465, and exp2 entry 32 is sqrt(2) x 65536 = 92681.9
  // stored as 92681.
  struct Row {
    const int32_t* table;
    int index;
    int32_t value;
  } rows[] = {
      {t.log2_table, 0, 0},      {t.log2_table, 1, 1465},    {t.log2_table, 32, 38336},
      {t.log2_table, 64, 65536}, {t.exp2_table, 0, 65536},   {t.exp2_table, 32, 92681},
      {t.exp2_table, 63, 129660}, {t.exp2_table, 64, 131072},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(r.table[r.index], r.value);
  }
  for (int i = 1; i < kLogTableEntries; ++i) {
    EXPECT_GT(t.log2_table[i], t.log2_table[i - 1]);
    EXPECT_GT(t.exp2_table[i], t.exp2_table[i - 1]);
  }
}

TEST(PipesimBayerNrHelpers, ConversionsAtKnownPoints) {
  const BayerNrLogTables t = tables();
  // Logs follow log2((x + 256) / 256) x 4096. For 256 <= x < 768 a table step covers 512 / 64 = 8
  // inputs, so 259 lies 3/8 into the first step and 260 exactly 4/8. The upper entry there is 4096
  // + 1465 / 16 = 4187.6, rounded to 4188.
  struct Row {
    int32_t x, log, nearest;
  } rows[] = {
      {0, 0, 0},          // offset octave
      {256, 4096, 4096},  // one octave up
      {259, 4130, 4096},  // fraction below one half: lower entry
      {260, 4142, 4188},  // exactly one half: the upper entry
      {261, 4153, 4188},
      {4095, 16741, 16742},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_EQ(bayernr_lin2log(t, r.x), r.log);
    EXPECT_EQ(bayernr_lin2log_nearest(t, r.x), r.nearest);
  }
  EXPECT_EQ(bayernr_log2lin(t, 0), 0);
  // The way back may lose one: 5 has log 114, and 2^(114/4096) x 256 is just under 261, so
  // truncation and removal of the offset 256 leave 4.
  EXPECT_EQ(bayernr_log2lin(t, bayernr_lin2log(t, 5)), 4);
  EXPECT_EQ(bayernr_log2lin(t, bayernr_lin2log(t, 100)), 100);
}

TEST(PipesimBayerNrHelpers, RoundTripOfEveryTwelveBitValue) {
  const BayerNrLogTables t = tables();
  int32_t last = -1;
  for (int32_t x = 0; x < 4096; ++x) {
    const int32_t L = bayernr_lin2log(t, x);
    ASSERT_GE(L, last) << x;
    last = L;
    const int32_t back = bayernr_log2lin(t, L);
    ASSERT_TRUE(back == x || back == x - 1) << x << " -> " << L << " -> " << back;
    // The widest table step is 1465 / 16, about 92 log units, so the nearest entry lies within
    // about 46 of the interpolated value; 64 leaves some slack.
    ASSERT_LE(std::abs(bayernr_lin2log_nearest(t, x) - L), 64) << x;
  }
}

TEST(PipesimBayerNrHelpers, ConversionsAreDefinedForEveryInput) {
  // Negative 16-bit samples and values beyond the conversion range give defined
  // results (the sanitizers watch the table reads and shifts).
  const BayerNrLogTables t = tables();
  // With the offset of 256 added, -257, -256 and -1 become -1, 0 and 255, which straddle the point
  // where a logarithm stops existing. The results are discarded because only a clean run under the
  // sanitizers counts.
  for (int32_t x : {-32768, -257, -256, -1, 65535, 1 << 20, INT32_MAX}) {
    SCOPED_TRACE(x);
    (void)bayernr_lin2log(t, x);
    (void)bayernr_lin2log_nearest(t, x);
  }
  EXPECT_LE(bayernr_log2lin(t, -1000), 0);
  EXPECT_LE(bayernr_log2lin(t, -1), 0);
  EXPECT_GT(bayernr_log2lin(t, INT32_MAX), 1 << 30);
  EXPECT_EQ(bayernr_log2lin(t, INT32_MAX), bayernr_log2lin(t, kLog2LinMax));
}

TEST(PipesimBayerNrHelpers, ColorClassPerPattern) {
  // Positions even/even, even/odd, odd/even, odd/odd.
  const int expected[5][4] = {{2, 0, 0, 1}, {0, 2, 1, 0}, {0, 1, 2, 0}, {1, 0, 0, 2}, {0, 0, 0, 0}};
  const int patterns[5] = {0, 1, 2, 3, 7};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(patterns[k]);
    // Adding pos / 2 and pos % 2 to the even bases 10 and 20 sets the parities: pos 2 is row 11,
    // column 20.
    for (int pos = 0; pos < 4; ++pos) {
      EXPECT_EQ(bayernr_color_class(patterns[k], 10 + pos / 2, 20 + pos % 2), expected[k][pos]);
    }
  }
  EXPECT_EQ(bayernr_color_class(3, 0, 0), 1);
  EXPECT_EQ(bayernr_color_class(3, 1, 1), 2);
  EXPECT_EQ(bayernr_color_class(0, 0, 0), 2);
  EXPECT_EQ(bayernr_color_class(0, 1, 1), 1);
}

TEST(PipesimBayerNrHelpers, ExpWeightTableKnotsAndLookup) {
  for (int32_t scale : {256, 32768}) {
    SCOPED_TRACE(scale);
    ExpWeightTable e{};
    build_exp_weight_table(e, scale);
    ASSERT_EQ(e.count, 77);
    EXPECT_EQ(e.head_bits, 3);
    EXPECT_EQ(e.sub_bits, 2);
    const int32_t knots[] = {0, 1, 7, 8, 10, 12, 14, 16, 20};
    // Entries 0, 1 and 7 are checked, then 8 to 13. Knots step by one up to 8, then four share
    // each octave: 256 = 8 x 2^5 is knot 8 + 4 x 5 = 28, and 32768 = 8 x 2^12 is knot 56.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(e.knots[i < 3 ? (i == 2 ? 7 : i) : i + 5], knots[i]);
    EXPECT_EQ(e.knots[76], 1 << 20);
    EXPECT_EQ(e.values[0], 1024);
    // One scale unit: exp(-1) x 1024 = 376.7.
    const int at = scale == 256 ? 28 : 56;
    EXPECT_EQ(e.knots[at], scale);
    EXPECT_EQ(e.values[at], 376);
    // Exact at every knot the lookup reaches.
    for (int i = 0; i < 76; ++i) ASSERT_EQ(exp_weight_lookup(e, e.knots[i]), e.values[i]) << "knot " << i;
    // Falls monotonically, and stays between the knots around each point.
    int32_t last = 1024;
    // Index of the last knot not above t. It only moves forward because t rises, and it stops at
    // 75 so that values[k + 1] ends at the final knot 76.
    int k = 0;
    for (int32_t t = 0; t < (1 << 20); ++t) {
      const int32_t w = exp_weight_lookup(e, t);
      ASSERT_LE(w, last) << t;
      last = w;
      while (k + 1 < 76 && e.knots[k + 1] <= t) ++k;
      ASSERT_LE(w, e.values[k]) << t;
      ASSERT_GE(w, e.values[k + 1]) << t;
    }
    EXPECT_EQ(exp_weight_lookup(e, -5), 1024);
  }
}

TEST(PipesimBayerNrHelpers, PrefilterSelectors) {
  // A 3x3 neighbourhood with distinct values; centre 100.
  const int32_t plane[9] = {10, 20, 30, 40, 100, 60, 70, 80, 90};
  const int32_t* centre = plane + 4;
  const int32_t diag = (10 + 30 + 4 * 100 + 70 + 90) / 8;                                      // green
  const int32_t binom = (10 + 2 * 20 + 30 + 2 * 40 + 4 * 100 + 2 * 60 + 70 + 2 * 80 + 90) / 16;  // red, blue
  // gauss_en 0 returns the centre for every class, 1 filters every class, 2 filters only class 0,
  // and 3 only classes 1 and 2. Here diag is 600 / 8 = 75 and binom is 1000 / 16 = 62.
  struct Row {
    int gaussEn, cls;
    int32_t expected;
  } rows[] = {
      {0, 0, 100}, {0, 1, 100},   {0, 2, 100},   {1, 0, diag},  {1, 1, binom}, {1, 2, binom},
      {2, 0, diag}, {2, 1, 100},  {2, 2, 100},   {3, 0, 100},   {3, 1, binom}, {3, 2, binom},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "gauss_en " << r.gaussEn << " class " << r.cls);
    EXPECT_EQ(prefilter_3x3(centre, r.cls, 3, r.gaussEn), r.expected);
  }
  // Negative sums truncate toward zero.
  const int32_t negative[9] = {-1, 0, -1, 0, 0, 0, -1, 0, 0};
  // An arithmetic right shift would give -1 in both cases, so these catch a division replaced by a
  // shift.
  EXPECT_EQ(prefilter_3x3(negative + 4, 0, 3, 1), 0);  // -3 / 8
  EXPECT_EQ(prefilter_3x3(negative + 4, 1, 3, 1), 0);  // -3 / 16
}

// The exact product of two 64-bit values as four 32-bit limbs.
struct Wide {
  uint32_t limb[4];
};
// Schoolbook multiplication: the partial product of halves i and j enters at limb i + j, and the
// loop carries what exceeds 32 bits upward. The whole product is below 2^128, so the carry dies
// out before k passes 3.
Wide product(uint64_t a, uint64_t b) {
  uint64_t acc[4] = {};
  const uint64_t al[2] = {a & 0xFFFFFFFFu, a >> 32}, bl[2] = {b & 0xFFFFFFFFu, b >> 32};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      uint64_t p = al[i] * bl[j];
      int k = i + j;
      while (p) {
        const uint64_t s = acc[k] + (p & 0xFFFFFFFFu);
        acc[k] = s & 0xFFFFFFFFu;
        p = (p >> 32) + (s >> 32);
        ++k;
      }
    }
  }
  return Wide{{static_cast<uint32_t>(acc[0]), static_cast<uint32_t>(acc[1]), static_cast<uint32_t>(acc[2]),
               static_cast<uint32_t>(acc[3])}};
}
// Collects product bits c to c + 63; positions from 128 upward count as zero, which matters once c
// exceeds 64.
uint64_t shifted_low64(const Wide& w, int c) {
  uint64_t r = 0;
  for (int bit = 0; bit < 64; ++bit) {
    const int src = bit + c;
    if (src < 128 && ((w.limb[src / 32] >> (src % 32)) & 1u)) r |= uint64_t{1} << bit;
  }
  return r;
}

TEST(PipesimBayerNrHelpers, MulShiftAgainstTheExactProduct) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Shifting right by at least one clears the sign bit, so both factors are non-negative, with
    // widths varying from 63 bits downward.
    const int64_t a = static_cast<int64_t>(rng() >> (1 + rng() % 40));
    const int64_t b = static_cast<int64_t>(rng() >> (1 + rng() % 40));
    const int32_t c = static_cast<int32_t>(rng() % 100);
    const int64_t got = mul_shift(a, b, c);
    if (c < 34) {
      ASSERT_EQ(got, 0) << c;
    } else {
      ASSERT_EQ(static_cast<uint64_t>(got), shifted_low64(product(static_cast<uint64_t>(a), static_cast<uint64_t>(b)), c))
          << a << " x " << b << " >> " << c;
    }
  }
  // The product 2^80 does not fit in 64 bits, and 34 is the smallest shift that does not force the
  // result to zero.
  EXPECT_EQ(mul_shift(int64_t{1} << 40, int64_t{1} << 40, 34), int64_t{1} << 46);
  EXPECT_EQ(mul_shift(123, 456, 33), 0);
}

}  // namespace
