// Hue/saturation curves to the LUT and back: the grid-point table, the node
// tables, the identity and round-trip claims, the mends (shifts past 0 and
// 360 degrees, saturations above 100 %) and the column refit.
#include "hsvlut.h"
#include "hsvpass.h"

#include "iqtest_util.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lut3d;

namespace {

// Checks the conversion between hue and saturation curves and the 729-entry LUT in both
// directions. The first tests pin the fixed tables that the conversion rests on: grid points, node
// buckets, measured rows and row segments. The round trips then send curves through lutFromCurves
// and the result through curvesFromLut, and expect the input back, exactly for hue shifts and
// within 1 for an edited saturation column. The rest covers channel limits, the dump files and the
// refit, which turns an edited column into straight segments.
struct GridRow
{
    int j;
    float value;
    // column is the node at or below the hue and hueWeight the way to the next in 128ths: hue 20
    // is 5 of 15 degrees past node 1, giving 43. row is the upper end of the saturation step and
    // satWeight is in 1024ths: 29 is 0.9 of the way from 20 to 30, giving 922.
    int hue, sat, column, hueWeight, row, satWeight;
};

TEST(Lut3dHsv, GridPointRows)
{
    // The index is r + 9 * g + 81 * b, so 16 is (7, 1, 0) with value 7 / 8.
    const GridRow rows[] = {
        {0, 0.0f, 0, 0, 0, 0, 1, 0},         {12, 0.375f, 20, 100, 1, 43, 10, 1024},
        {16, 0.875f, 9, 100, 0, 77, 10, 1024}, {457, 0.875f, 0, 29, 0, 0, 3, 922},
        {728, 1.0f, 0, 0, 0, 0, 1, 0},
    };
    for (const GridRow &r : rows) {
        const GridPoint &p = gridPoints()[r.j];
        EXPECT_EQ(p.value, r.value) << r.j;
        EXPECT_EQ(p.hue, r.hue) << r.j;
        EXPECT_EQ(p.sat, r.sat) << r.j;
        EXPECT_EQ(p.hueColumn, r.column) << r.j;
        EXPECT_EQ(p.hueWeight, r.hueWeight) << r.j;
        EXPECT_EQ(p.satRow, r.row) << r.j;
        EXPECT_EQ(p.satWeight, r.satWeight) << r.j;
    }
    // The three exact halves held low, and an ordinary half rounded up.
    EXPECT_EQ(gridPoints()[entryIndex(5, 8, 0)].hue, 82);
    // The exact hue is 120 - 60 * 7 / 8 = 67.5, which must stay at 67; (3, 8, 0) gives 97.5 and
    // rounds up to 98.
    EXPECT_EQ(gridPoints()[entryIndex(7, 8, 0)].hue, 67);
    EXPECT_EQ(gridPoints()[entryIndex(0, 8, 1)].hue, 127);
    EXPECT_EQ(gridPoints()[entryIndex(3, 8, 0)].hue, 98);
    EXPECT_EQ(gridPoints()[entryIndex(8, 0, 1)].hue, 353);
}

TEST(Lut3dHsv, NodeTables)
{
    for (int band = 0; band < kSatRows; ++band)
        for (int c = 0; c < kHueNodes; ++c)
            EXPECT_LE(nodeBucket(band, c).size(), 8u);
    // No grid point falls in column 24, which takes its segments from column 0.
    for (int band = 0; band < kSatRows; ++band)
        EXPECT_TRUE(nodeBucket(band, 24).empty());
    for (int c = 0; c < kHueNodes; ++c) {
        EXPECT_TRUE(nodeBucket(0, c).empty());
        EXPECT_TRUE(nodeBucket(10, c).empty());
    }
    EXPECT_EQ(measuredRows(0), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(measuredRows(20), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(measuredRows(2), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(measuredRows(1), (std::vector<int>{5, 6, 7, 8, 10}));
    EXPECT_EQ(measuredRows(23), (std::vector<int>{5, 6, 7, 8, 10}));

    // Node 1 is measured on rows 5, 6, 7, 8 and 10, so rows 0 to 5 share the segment (0, 5), and
    // rows 9 and 10 share (8, 10).
    const int expectedEnds[kSatRows] = {5, 5, 5, 5, 5, 5, 6, 7, 8, 10, 10};
    const int expectedStarts[kSatRows] = {0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 8};
    for (int row = 0; row < kSatRows; ++row) {
        EXPECT_EQ(rowSegment(1, row).end, expectedEnds[row]) << row;
        EXPECT_EQ(rowSegment(1, row).start, expectedStarts[row]) << row;
    }
    EXPECT_EQ(rowSegment(0, 1).end, 2);
    EXPECT_EQ(rowSegment(0, 3).start, 2);
    EXPECT_EQ(rowSegment(24, 7).start, rowSegment(0, 7).start);
    // Gains: S 20 on (0, 2) is 1.0.
    EXPECT_EQ(nodeBucket(1, 0).front(), entryIndex(5, 4, 4));
    // Gains are in 1024ths, so 1024 is 1.0: saturation 20 sits right on row 2, the end of the
    // segment.
    EXPECT_EQ(bandGain(1, 0), 1024);
}

TEST(Lut3dHsv, IdentityCurvesKeepGreysAndQuantiseTheRest)
{
    const Lut lut = lutFromCurves(identityHueCurve(), identitySatTable());
    // Entry 16 is (7, 1, 0). Its hue 8.57 is rounded to 9, so green becomes 0.875 * 9 / 60 * 4095,
    // or 537, instead of about 512.
    EXPECT_EQ(lut.r[16], 895);
    EXPECT_EQ(lut.g[16], 537);
    EXPECT_EQ(lut.b[16], 0);
    const Lut &id = identityLut();
    for (int k = 0; k < 9; ++k) {
        // Greys have saturation 0, so rounding the hue cannot change them.
        const int j = entryIndex(k, k, k);
        EXPECT_EQ(lut.r[j], id.r[j]) << k;
        EXPECT_EQ(lut.g[j], id.g[j]) << k;
        EXPECT_EQ(lut.b[j], id.b[j]) << k;
    }
    HueCurve hue;
    SatTable sat;
    curvesFromLut(lut, &hue, &sat);
    EXPECT_EQ(hue, identityHueCurve());
    EXPECT_EQ(sat, identitySatTable());
}

struct ShiftCase
{
    const char *name;
    std::vector<std::pair<int, int>> shifts; // node, degrees
};

std::ostream &operator<<(std::ostream &os, const ShiftCase &c) { return os << c.name; }

class HueShiftRoundTrip : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P(HueShiftRoundTrip, DerivedCurveEqualsTheInput)
{
    HueCurve hue = identityHueCurve();
    for (auto [node, shift] : GetParam().shifts) {
        hue[node] = int16_t(shift);
        // Nodes 0 and 24 are the same hue, so the input must hold the shift in both to equal the
        // derived curve.
        if (node == 0)
            hue[24] = int16_t(shift);
    }
    HueCurve back;
    SatTable sat;
    curvesFromLut(lutFromCurves(hue, identitySatTable()), &back, &sat);
    EXPECT_EQ(back, hue);
}

// Node 23 stands at 345 degrees, so a shift of 30 gives 375, which is 15 after wrapping. Reducing
// the node itself would make the interpolation to node 24 run the wrong way round.
INSTANTIATE_TEST_SUITE_P(
    Lut3dHsv, HueShiftRoundTrip,
    ::testing::Values(ShiftCase{"inner", {{3, 20}, {7, -35}, {12, 60}, {16, -60}, {20, 10}}},
                      ShiftCase{"node0_positive", {{0, 12}}},
                      // Node hues outside 0..360: kept unreduced, the interpolated hue wraps.
                      ShiftCase{"node0_below_zero", {{0, -20}}},
                      ShiftCase{"node23_above_360", {{23, 30}}},
                      ShiftCase{"both_ends", {{0, -45}, {23, 50}, {1, 5}}}));

TEST(Lut3dHsv, EditedMeasuredRowsComeBackAsStraightSegments)
{
    SatTable sat = identitySatTable();
    // Node 1 is measured on rows 5, 6, 7, 8 and 10: edit row 5 and keep the
    // segment (0, 5) straight.
    const int column[kSatRows] = {0, 14, 28, 42, 56, 70, 75, 80, 85, 92, 100};
    for (int t = 0; t < kSatRows; ++t)
        satAt(sat, t, 1) = uint16_t(column[t]);
    HueCurve hue;
    SatTable back;
    curvesFromLut(lutFromCurves(identityHueCurve(), sat), &hue, &back);
    for (int row : measuredRows(1))
        EXPECT_NEAR(satAt(back, row, 1), column[row], 1) << row;
    // Between measured rows the derived values lie on the line through them.
    for (int u = 1; u < 5; ++u)
        EXPECT_NEAR(satAt(back, u, 1), satAt(back, 5, 1) * u / 5.0, 1.0) << u;
    // Row 9 is not measured: it comes back near 92.5, halfway between 85 and 100, and the input 92
    // lies within the tolerance.
    EXPECT_NEAR(satAt(back, 9, 1), (satAt(back, 8, 1) + satAt(back, 10, 1)) / 2.0, 1.0);
    // Columns not edited come back as the identity.
    for (int t = 0; t < kSatRows; ++t)
        EXPECT_EQ(satAt(back, t, 5), 10 * t) << t;
}

TEST(Lut3dHsv, SaturationAboveFullDoesNotTurnNegativeChannelsToFullScale)
{
    SatTable sat = identitySatTable();
    // At 150 percent the lowest channel of a pure colour would be 1 - 1.5 = -0.5 of the value; it
    // has to end at 0.
    for (int i = 0; i < kHueNodes; ++i)
        satAt(sat, 10, i) = 150;
    const Lut lut = lutFromCurves(identityHueCurve(), sat);
    const int red = entryIndex(8, 0, 0);
    EXPECT_EQ(lut.r[red], 1023);
    EXPECT_EQ(lut.g[red], 0);
    EXPECT_EQ(lut.b[red], 0);
    for (int j = 0; j < kEntries; ++j) {
        EXPECT_LE(lut.r[j], 1023);
        EXPECT_LE(lut.g[j], 4095);
        EXPECT_LE(lut.b[j], 1023);
    }
}

TEST(Lut3dHsv, PassesWriteTheirDumps)
{
    iqtest::WorkDir dir;
    const Lut lut = computeLutFromHsv(identityHueCurve(), identitySatTable());
    // The line counts are 9 * 9 * 9 = 729 entries, 25 hue nodes and 25 * 11 = 275 saturation
    // values.
    const std::pair<const char *, int> files[] = {
        {"lastHue.txt", 729}, {"lastSat.txt", 729}, {"inputHue.txt", 25},        {"inputSat.txt", 275},
        {"rLUT.txt", 729},    {"gLUT.txt", 729},    {"bLUT.txt", 729},           {"HueLut_resume.txt", 25},
        {"SatLut_resume.txt", 275},
    };
    for (auto [name, lines] : files) {
        QFile f(dir.path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QList<QByteArray> all = f.readAll().split('\n');
        EXPECT_EQ(all.size(), lines + 1) << name; // the last line ends with a break
        EXPECT_TRUE(all.last().isEmpty()) << name;
    }
    QFile g(dir.path("gLUT.txt"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll().split('\n').at(16).toInt(), lut.g[16]);

    HueCurve hue = identityHueCurve();
    hue[3] = -7;
    HueCurve back;
    SatTable sat;
    // The first pass already wrote this file, so it is removed to prove that deriving writes it
    // again.
    QFile::remove(dir.path("lastHue.txt"));
    deriveHsvFromLut(lutFromCurves(hue, identitySatTable()), &back, &sat);
    EXPECT_TRUE(QFile::exists(dir.path("lastHue.txt")));
    EXPECT_EQ(back[3], -7);
}

struct RefitCase
{
    const char *name;
    int column;
    std::vector<std::pair<int, int>> edits; // row, value
    std::vector<int> expected;
};

std::ostream &operator<<(std::ostream &os, const RefitCase &c) { return os << c.name; }

class RefitSatColumn : public ::testing::TestWithParam<RefitCase>
{
};

TEST_P(RefitSatColumn, GivesStraightSegments)
{
    const RefitCase &c = GetParam();
    SatTable sat = identitySatTable();
    for (auto [row, value] : c.edits)
        satAt(sat, row, c.column) = uint16_t(value);
    uint16_t out[kSatRows] = {};
    refitSatColumn(sat, c.column, out);
    EXPECT_EQ(std::vector<int>(out, out + kSatRows), c.expected);
}

// An edit sets the slope of its whole segment: row 2 at 30 on node 1 means 15 a row, so row 5
// becomes 75, and rows 6 and 7 are raised to it so the column never falls. In the last case row 1
// at 30 would reach 150 at row 5; that is cut to 100, giving steps of 20.
INSTANTIATE_TEST_SUITE_P(
    Lut3dHsv, RefitSatColumn,
    ::testing::Values(
        RefitCase{"unedited_even", 0, {}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        RefitCase{"unedited_odd", 1, {}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        RefitCase{"measured_row_even", 0, {{4, 60}}, {0, 10, 20, 30, 60, 60, 60, 70, 80, 90, 100}},
        RefitCase{"measured_row_odd", 1, {{5, 70}}, {0, 14, 28, 42, 56, 70, 70, 70, 80, 90, 100}},
        RefitCase{"unmeasured_row", 1, {{2, 30}}, {0, 15, 30, 45, 60, 75, 75, 75, 80, 90, 100}},
        RefitCase{"above_full", 0, {{10, 130}}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        // Row 0 has no segment: it is skipped, not divided by (row - start) = 0.
        RefitCase{"row0_alone", 0, {{0, 20}}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        RefitCase{"row0_and_row1", 1, {{0, 30}, {1, 30}}, {0, 20, 40, 60, 80, 100, 100, 100, 100, 100, 100}}));

TEST(Lut3dHsv, RefitCutsTheTableAtFull)
{
    SatTable sat = identitySatTable();
    satAt(sat, 10, 0) = 130;
    uint16_t out[kSatRows] = {};
    refitSatColumn(sat, 0, out);
    // The refit also writes to the table passed in, not just to out.
    EXPECT_EQ(satAt(sat, 10, 0), 100);
    EXPECT_EQ(out[10], 100);
}

} // namespace
