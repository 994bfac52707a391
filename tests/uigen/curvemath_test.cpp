// The curve editors' numeric cores: the DRC formula and stored values, the gamma
// power-law curve and element value list, the point tables.
#include "curvemath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace curvemath;

// Runs the whole DRC path with K 0.4, P 0.3, Alpha 2.0: sample x, curve y, then the 17 stored
// values. Storing truncates, so 814.9328 at sample 128 becomes 814. The y array must be checked as
// doubles too, since the stored list cannot show a small drift in the fraction.
TEST(DrcCurve, DefaultsGiveTheKnownStoredValues)
{
    std::vector<double> x(kDrcSampleCount), y(kDrcSampleCount);
    fillDrcSampleX(x.data());
    drcCompressCurve(0.4, 0.3, 2.0, x.data(), y.data());
    const std::vector<uint32_t> expected = {0,    814,  1466, 1999, 2444, 2824, 3157, 3454, 3727,
                                            4226, 4699, 5178, 5681, 6225, 6820, 7473, 8192};
    EXPECT_EQ(drcStoredValues(y.data(), 0xFFFFu), expected);
    // The last x is exactly 1.0, though sample 128 lies at 128 / 3072 = 1 / 24; an even step would
    // leave sample 3071 just short of 1.
    EXPECT_EQ(x[kDrcSampleCount - 1], 1.0);
    EXPECT_EQ(y[kDrcSampleCount - 1], 8192.0);
    EXPECT_DOUBLE_EQ(x[128], 1.0 / 24);
    EXPECT_NEAR(y[128], 814.9328, 5e-5);
}

// With P 0 or Alpha 0 the formula reduces to a short expression, which serves as an independent
// check of the knots. At x = 1 the factors (1 + K) cancel, so each row must end at 8192 whatever
// its K.
TEST(DrcCurve, FormulaKnotsInClosedForms)
{
    struct Row
    {
        const char *name;
        double K, P, Alpha;
        double (*knot)(double x, double K);
    } rows[] = {
        {"P 0", 0.4, 0.0, 2.0, [](double x, double K) { return 8192 * x / (x + K) * (1 + K * x * x); }},
        {"Alpha 0", 0.7, 0.3, 0.0, [](double x, double K) { return 8192 * x * (1 + K) / (x + K); }},
        {"P 0, Alpha 1", 1.5, 0.0, 1.0, [](double x, double K) { return 8192 * x / (x + K) * (1 + K * x); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        double knots[kDrcPointCount];
        drcFormulaKnots(row.K, row.P, row.Alpha, knots);
        for (int k = 0; k < kDrcPointCount; ++k)
            EXPECT_NEAR(knots[k], row.knot(drcControlX(k), row.K), 1e-9) << k;
        EXPECT_EQ(knots[0], 0.0);
        EXPECT_NEAR(knots[kDrcPointCount - 1], 8192.0, 1e-9);
    }
}

// The spacing is uneven: points 0 to 8 are 1/24 apart, points 9 to 16 are 1/12 apart. Point 8 is
// at 1/3 and point 9 at 5/12. The last point uses sample 3071, the final index of the array.
TEST(DrcCurve, ControlAbscissas)
{
    for (int k = 0; k <= 8; ++k)
        EXPECT_DOUBLE_EQ(drcControlX(k), k / 24.0) << k;
    for (int k = 9; k <= 15; ++k)
        EXPECT_DOUBLE_EQ(drcControlX(k), (k - 4) / 12.0) << k;
    EXPECT_EQ(drcControlX(16), 1.0);
    EXPECT_EQ(drcControlIndex[16], 3071);
}

// Values are limited to 0..8192, truncated, then capped at the largest value of the element type.
// So 9000 is stored as 8192 in u16 but 255 in u8, and NaN becomes 0.
TEST(DrcCurve, StoredValuesAreLimitedTruncatedAndHeldToTheType)
{
    // The filler 100.9 shows truncation: rounding would give 101.
    std::vector<double> y(kDrcSampleCount, 100.9);
    y[drcControlIndex[1]] = -3.0;
    y[drcControlIndex[2]] = 9000.0;
    y[drcControlIndex[3]] = std::numeric_limits<double>::quiet_NaN();
    y[drcControlIndex[4]] = 300.7;
    const std::vector<uint32_t> u16 = drcStoredValues(y.data(), 0xFFFFu);
    EXPECT_EQ(u16[0], 100u);
    EXPECT_EQ(u16[1], 0u);
    EXPECT_EQ(u16[2], 8192u);
    EXPECT_EQ(u16[3], 0u);
    EXPECT_EQ(u16[4], 300u);
    const std::vector<uint32_t> u8 = drcStoredValues(y.data(), unsignedTypeMax("u8"));
    EXPECT_EQ(u8[2], 255u);
    EXPECT_EQ(u8[4], 255u);
    EXPECT_EQ(u8[0], 100u);
}

// Equal neighbours count as rising, and a drop of 0.001 is enough to fail. With length 1 there is
// no pair to compare, so even the dip array passes.
TEST(DrcCurve, MonotonicTest)
{
    const double rising[] = {0, 0, 1, 5};
    const double dip[] = {0, 2, 1.999, 5};
    EXPECT_TRUE(isNonDecreasing(rising, 4));
    EXPECT_FALSE(isNonDecreasing(dip, 4));
    EXPECT_TRUE(isNonDecreasing(dip, 1));
}

// The rows without offset fit 4095 * (x / 4096)^(1 / g), truncated: g 1.0 at 2048 gives 2047.5,
// stored as 2047, and g 0.01 at 4095 gives about 3996.2. The inner loop then checks every sample,
// because a tabled point alone would not reveal a curve leaving 0..4095.
TEST(GammaCurve, PowerLawKnownValues)
{
    struct Row
    {
        double g, o;
        int at;
        uint32_t value;
    } rows[] = {
        {2.2, 0, 1024, 2180}, {2.2, 0, 2048, 2988}, {2.2, 0, 0, 0},    {2.2, 0, 4096, 4095},
        {2.2, 64, 1024, 1896}, {2.2, 64, 0, 0},    {2.2, 64, 4096, 4095}, {1.0, 0, 2048, 2047},
        {0.01, 0, 2048, 0},   {0.01, 0, 4095, 3996},    {20, 4096, 4096, 4095},
    };
    std::vector<double> y(kGammaSampleCount);
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.g << " " << row.o << " @" << row.at);
        gammaPowerLaw(row.g, row.o, y.data());
        EXPECT_EQ(gammaOutputValue(y[row.at]), row.value);
        for (double v : y) {
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 4095.0);
        }
    }
}

// The expected head holds because the 45-point table starts with positions 0 to 5, so the special
// samples land on the first six elements. Limiting has to come before the integer conversion:
// converting 1e300 or NaN directly is undefined in C++.
TEST(GammaCurve, ElementValueListLimitsAndTruncates)
{
    std::vector<double> y(kGammaSampleCount, 10.99);
    y[0] = -0.5;
    y[1] = std::numeric_limits<double>::quiet_NaN();
    y[2] = 5000;
    y[3] = 4095.0;
    y[4] = 0.0;
    y[5] = 1e300;
    const std::vector<int> &positions = gammaPositions(45);
    const std::vector<uint32_t> values = gammaElementValues(y.data(), positions);
    ASSERT_EQ(values.size(), 45u);
    const uint32_t expectedHead[] = {0, 0, 4095, 4095, 0, 4095, 10, 10};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expectedHead[i]) << i;
}

// An unsupported count such as 44 yields an empty list, which callers can test for. Near the end
// the 49-point table steps by 256 (2048, 2304), while the 45-point table is already at 2560 at the
// same index 41. Positions must rise strictly, so no sample is used twice.
TEST(GammaCurve, PositionTablesAndModes)
{
    const std::vector<int> &p45 = gammaPositions(45);
    const std::vector<int> &p49 = gammaPositions(49);
    ASSERT_EQ(p45.size(), 45u);
    ASSERT_EQ(p49.size(), 49u);
    EXPECT_TRUE(gammaPositions(44).empty());
    EXPECT_EQ(p45.back(), 4096);
    EXPECT_EQ(p49.back(), 4096);
    EXPECT_EQ(p49[40], 2048);
    EXPECT_EQ(p49[41], 2304);
    EXPECT_EQ(p45[41], 2560);
    for (size_t i = 1; i < p45.size(); ++i)
        EXPECT_LT(p45[i - 1], p45[i]);
    for (size_t i = 1; i < p49.size(); ++i)
        EXPECT_LT(p49[i - 1], p49[i]);
    const auto &modes = builtinControlPointModes();
    ASSERT_EQ(modes.size(), 6u);
    const size_t sizes[] = {13, 13, 13, 24, 45, 49};
    for (size_t m = 0; m < modes.size(); ++m) {
        EXPECT_EQ(modes[m].positions.size(), sizes[m]) << modes[m].text;
        EXPECT_EQ(modes[m].positions.front(), 0);
        EXPECT_EQ(modes[m].positions.back(), 4096);
    }
    EXPECT_EQ(modes[4].positions, p45);
}
