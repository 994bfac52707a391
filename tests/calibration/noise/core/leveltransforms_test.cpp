// The level transforms: the values the calibration relies on, every 12-bit input against a scalar
// reference of the fixed-point formulas, the tables built from them, and the nearness to the real
// logarithm they stand for.
#include "calibration/noise/core/leveltransforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

// Checks the integer level transforms by computing each result a second time. hsb finds the index
// of the highest set bit; Reference turns it into a table segment and a remainder and interpolates
// log2 in 64-bit arithmetic. The tests compare the library with that, and with fixed values that
// don't depend on Reference. transTransform and v30Transform return freshly initialised settings,
// so a test can alter its own copy. hsb gives 0 for both 0 and 1, and a zero would make the
// remainder negative; the offsets added to the inputs keep it positive.
int hsb(int64_t a)
{
    int b = 0;
    while (b < 62 && (a >> (b + 1)) != 0)
        ++b;
    return b;
}

// The formulas as written, with tables of their own.
struct Reference
{
    // Truncated logarithms of 1 + i/64 with 16 fraction bits. The 65th entry closes the last
    // segment, so LOG[e + 1] stays in bounds when e is 63.
    int64_t LOG[65];
    // The same curve with 12 fraction bits, for v30.
    int64_t T[65];
    Reference()
    {
        for (int i = 0; i < 64; ++i) {
            LOG[i] = int64_t(std::log2(1.0 + i / 64.0) * 65536.0);
            T[i] = int64_t(std::log2(1.0 + i / 64.0) * 4096.0);
        }
        LOG[64] = 65536;
        T[64] = 4096;
    }
    int64_t log2Level(int64_t x) const
    {
        const int64_t a = x + 256;
        const int b = hsb(a);
        // The distance past the power of two, scaled to 64 segments with 16 fraction bits. For x =
        // 1, a = 257, b = 8 and F = 16384, so e = 0 and f is a quarter of a segment.
        const int64_t F = (a - (int64_t(1) << b)) * 64 * 65536 / (int64_t(1) << b);
        const int64_t e = F >> 16, f = F - e * 65536;
        // Table value times weight has 32 fraction bits; the shift leaves 12, and 1 << 19 rounds
        // to nearest. Taking 8 from b removes log2(256), so x = 0 gives 0 and x = 256 gives 4096.
        return (LOG[e] * (65536 - f) + LOG[e + 1] * f + (b - 8) * (int64_t(1) << 32) + (int64_t(1) << 19)) >> 20;
    }
    int64_t transLevel(int64_t x, int64_t offset, int64_t cap, int64_t sub, bool mask) const
    {
        const int64_t a = std::min(x + offset, cap);
        const int b = hsb(a);
        const int64_t F = (a - (int64_t(1) << b)) * 64 * 65536 / (int64_t(1) << b);
        const int64_t e = F >> 16, f = F - e * 65536;
        // sub is in output units: 0x8000 is 8 * 4096, which cancels an offset of 256 and makes
        // this equal to log2Level below the cap.
        int64_t r = ((LOG[e] * (65536 - f) + LOG[e + 1] * f + b * (int64_t(1) << 32) + (int64_t(1) << 19)) >> 20) - sub;
        // Masking after the subtraction makes the returned level itself a multiple of 16, negative
        // levels included.
        if (mask)
            r &= ~int64_t(15);
        return r;
    }
    int64_t v30(int64_t x) const
    {
        const int64_t a = std::min<int64_t>(x + 256, 0xfffff);
        const int b = hsb(a);
        const int64_t F = (a - (int64_t(1) << b)) * 64 * 4096 / (int64_t(1) << b);
        const int64_t e = F >> 12;
        // The weight is rounded to 64ths and can reach 64, which selects T[e + 1] whole. For x =
        // 10, F = 10240 gives e = 2 and w = 32.
        const int64_t w = (F - e * 4096 + 32) / 64;
        // The sum has 24 fraction bits and the shift leaves 8, so 2048 is 8 * 256, the logarithm
        // of the offset.
        return ((((T[e] * (64 - w) + T[e + 1] * w) * 64) + b * (int64_t(1) << 24) + (int64_t(1) << 15)) >> 16) - 2048;
    }
};

LevelTransform transTransform()
{
    LevelTransform t;
    init_trans_transform(t);
    return t;
}

V30LevelTransform v30Transform(bool on)
{
    V30LevelTransform t;
    t.enabled = on ? 1 : 0;
    t.offset = 256;
    t.subtraction = 2048;
    t.cap = 0xFFFFF;
    v30_init_transform(t);
    return t;
}

struct KnownValue
{
    const char *transform;
    int64_t x;
    int level;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it.
void PrintTo(const KnownValue &c, std::ostream *os) { *os << c.transform << " " << c.x; }

class KnownLevels : public ::testing::TestWithParam<KnownValue>
{
};

TEST_P(KnownLevels, MatchTheCalibrationsValues)
{
    const KnownValue &k = GetParam();
    const LevelTransform t = transTransform();
    const std::string name = k.transform;
    int level = -1;
    // A name that matches none of the three comparisons runs as "v30 off".
    if (name == "log2")
        level = log2_level(t, k.x);
    else if (name == "trans")
        level = trans_level(t, k.x);
    else if (name == "v30 on")
        level = v30_transform(v30Transform(true), k.x);
    else
        level = v30_transform(v30Transform(false), k.x);
    EXPECT_EQ(level, k.level) << name << " " << k.x;
}

// With the offset of 256 the cap is met exactly at 0xFFFFF - 256, so larger trans inputs stay at
// 49152 = 12 * 4096. The capped v30 level is the same 12 with 8 fraction bits: 3072.
INSTANTIATE_TEST_SUITE_P(
    LevelTransforms, KnownLevels,
    ::testing::Values(KnownValue{"log2", 0, 0}, KnownValue{"log2", 1, 23}, KnownValue{"log2", 10, 226},
                      KnownValue{"log2", 256, 4096}, KnownValue{"log2", 4095, 16741}, KnownValue{"trans", 0, 0},
                      KnownValue{"trans", 10, 226}, KnownValue{"trans", 4095, 16741},
                      KnownValue{"trans", 0xFFFFF - 256, 49152}, KnownValue{"trans", 0xFFFFF, 49152},
                      KnownValue{"trans", int64_t(1) << 30, 49152}, KnownValue{"v30 on", 0, 0},
                      KnownValue{"v30 on", 10, 14}, KnownValue{"v30 on", 4095, 1046},
                      KnownValue{"v30 on", 0xFFFFF, 3072}, KnownValue{"v30 on", int64_t(1) << 24, 3072},
                      KnownValue{"v30 off", 0, 0}, KnownValue{"v30 off", 4095, 4095},
                      KnownValue{"v30 off", 70000, 70000}));

TEST(LevelTransforms, EveryTwelveBitInputFollowsTheFixedPointFormulasAndTheTables)
{
    const Reference ref;
    const LevelTransform t = transTransform();
    const V30LevelTransform on = v30Transform(true);
    const V30LevelTransform off = v30Transform(false);
    LevelTable log2Table, transTable, v30Table, identity;
    build_level_table(log2Table, LevelKind::Log2, t, on);
    build_level_table(transTable, LevelKind::Trans, t, on);
    build_level_table(v30Table, LevelKind::V30, t, on);
    build_level_table(identity, LevelKind::V30, t, off);
    for (int x = 0; x < kTwelveBitLevels; ++x) {
        // ASSERT stops the sweep at the first wrong input and prints it, instead of failing once
        // per level.
        ASSERT_EQ(log2_level(t, x), ref.log2Level(x)) << x;
        ASSERT_EQ(trans_level(t, x), ref.transLevel(x, 256, 0xFFFFF, 0x8000, false)) << x;
        ASSERT_EQ(trans_table_value(t, x), trans_level(t, x)) << x;
        ASSERT_EQ(v30_transform(on, x), ref.v30(x)) << x;
        ASSERT_EQ(log2Table.level[x], log2_level(t, x)) << x;
        ASSERT_EQ(transTable.level[x], trans_level(t, x)) << x;
        ASSERT_EQ(v30Table.level[x], v30_transform(on, x)) << x;
        ASSERT_EQ(identity.level[x], x) << x;
        // Within one level of the logarithm they stand for.
        ASSERT_NEAR(log2_level(t, x), (std::log2(x + 256.0) - 8) * 4096, 1.0) << x;
        ASSERT_NEAR(v30_transform(on, x), (std::log2(x + 256.0) - 8) * 256, 1.0) << x;
    }
    // Above twelve bits (platform 4 takes these without a clamp; trans_level up to its cap).
    for (int64_t x = 4096; x < (int64_t(1) << 22); x = x * 5 / 4 + 7) {
        ASSERT_EQ(log2_level(t, x), ref.log2Level(x)) << x;
        // The growing steps pass 0xFFFFF - 256, so the sloped and the capped part are both
        // compared.
        ASSERT_EQ(trans_level(t, x), ref.transLevel(x, 256, 0xFFFFF, 0x8000, false)) << x;
        ASSERT_EQ(v30_transform(on, x), ref.v30(x)) << x;
    }
}

TEST(LevelTransforms, TransLevelFollowsItsSettings)
{
    const Reference ref;
    LevelTransform t = transTransform();
    t.transMaskFlag = 1;
    t.transOffset = 64;
    t.transCap = 5000;
    // This takes off 7 * 4096 while log2(64) is 6, so small inputs give negative levels: x = 0
    // gives -4096.
    t.transSubtraction = 0x7000;
    for (int x = 0; x < kTwelveBitLevels; x += 37) {
        const int level = trans_level(t, x);
        ASSERT_EQ(level, ref.transLevel(x, 64, 5000, 0x7000, true)) << x;
        ASSERT_EQ(level & 15, 0) << x;
    }
    // Twelve-bit inputs plus 64 stay below 5000, so the sweep doesn't reach the cap. Here one
    // input is clamped to it and the other lands on it exactly.
    EXPECT_EQ(trans_level(t, 100000), trans_level(t, 5000 - 64));
}

TEST(LevelTransforms, Log2TableCarriesItsParameters)
{
    LevelTransform t;
    init_log2_table(t);
    EXPECT_EQ(t.tables.log2_table[0], 0);
    // Entry 32 is 1 + 32/64 = 1.5, truncated to 38336.
    EXPECT_EQ(t.tables.log2_table[32], int(std::log2(1.5) * 65536));
    EXPECT_EQ(t.tables.log2_table[64], 65536);
    EXPECT_EQ(t.segmentBits, 6);
    EXPECT_EQ(t.fractionBits, 16);
    EXPECT_EQ(t.unity, 65536);
    EXPECT_EQ(t.outputFractionBits, 12);
    EXPECT_EQ(t.transOffset, 0); // init_log2_table leaves the trans settings alone
    const LevelTransform tt = transTransform();
    EXPECT_EQ(tt.transOffset, 256);
    EXPECT_EQ(tt.transCap, 0xFFFFF);
    EXPECT_EQ(tt.transSubtraction, 0x8000);
    EXPECT_EQ(tt.transMaskFlag, 0);
    const V30LevelTransform v = v30Transform(true);
    EXPECT_EQ(v.table[64], 4096);
    EXPECT_EQ(v.interpolationUnit, 4096);
    EXPECT_EQ(v.outputFractionBits, 8);
}

} // namespace
