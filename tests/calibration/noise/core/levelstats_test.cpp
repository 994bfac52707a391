// Reduced-resolution planes and the variance clean-up of the Bayer noise statistics.
#include "calibration/noise/core/levelstats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The binning as written: per output cell the 8 x 8 same-phase samples, clamped per phase.
std::vector<int32_t> referenceBinning(const std::vector<int32_t> &src, int W, int H)
{
    // Each 16 x 16 tile gives 2 x 2 cells, one per Bayer phase. A partial last tile always gets
    // both cell rows, but its second cell column only when more than 8 columns remain: a width of
    // 1928 gives 241 columns, the last one of phase 0.
    const int columns = (W + 7) / 8;
    const int rows = ((H + 15) / 16) * 2;
    std::vector<int32_t> out(size_t(columns) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // 64 samples of 32 bits can exceed 32 bits, so the sum is wider than the result.
            int64_t sum = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    // The halved cell index picks the tile and its low bit the phase; steps of 2
                    // then stay on samples of one colour.
                    int y = 16 * (r / 2) + 2 * j + (r & 1);
                    int x = 16 * (c / 2) + 2 * i + (c & 1);
                    // The limit depends on the phase so that a clamped read keeps its colour: with
                    // an even height, H - 2 is the last row of phase 0 and H - 1 the last of phase
                    // 1. The sizes tested are all even.
                    y = std::min(y, (r & 1) ? H - 1 : H - 2);
                    x = std::min(x, (c & 1) ? W - 1 : W - 2);
                    sum += src[size_t(y) * W + x];
                }
            out[size_t(r) * columns + c] = int32_t(sum / 8 / 8);
        }
    return out;
}

// Each phase gets its own offset of 0, 1000, 2000 or 3000, and the product term breaks the plain
// ramp, so a read from a wrong phase or position is likely to shift a mean.
std::vector<int32_t> patterned(int W, int H)
{
    std::vector<int32_t> f(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            f[size_t(y) * W + x] = (x * 7 + y * 13 + (x * y) % 11) % 4096 + 1000 * ((y & 1) * 2 + (x & 1));
    return f;
}

TEST(BinBayerBlocks, MatchesTheSamePhaseMeansWithPerPhaseClamping)
{
    // Whole tiles, partial tiles on both axes, sizes just two past a tile edge, and the smallest
    // Bayer cell. At 2 x 2 every read is clamped to the one sample of its phase, so the means are
    // samples 0 and 2 themselves.
    for (auto size : {std::pair<int, int>{32, 16}, {40, 22}, {18, 34}, {2, 2}}) {
        const int W = size.first, H = size.second;
        const std::vector<int32_t> src = patterned(W, H);
        // The size comes from the library's own helpers, so the vector comparison also checks them
        // against the reference's formulas.
        std::vector<int32_t> dst(size_t(binned_columns(W, 8)) * binned_rows(H, 8));
        bin_bayer_blocks(src.data(), dst.data(), W, H, 8, 8);
        EXPECT_EQ(dst, referenceBinning(src, W, H)) << W << " x " << H;
    }
}

TEST(BinBayerBlocks, ClampsTheLastTileOfA1928WideFrameOnlyThere)
{
    // Samples hold their column: the mean of a cell is the mean of the columns it read.
    const int W = 1928, H = 16;
    std::vector<int32_t> src(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            src[size_t(y) * W + x] = x;
    const int columns = binned_columns(W, 8);
    // (1928 + 7) / 8 = 241, an odd count: tile 120 has only 8 real columns and no cell for phase
    // 1.
    ASSERT_EQ(columns, 241);
    ASSERT_EQ(binned_rows(H, 8), 2);
    std::vector<int32_t> dst(size_t(columns) * 2);
    bin_bayer_blocks(src.data(), dst.data(), W, H, 8, 8);
    EXPECT_EQ(dst[238], 1904 + 7);     // tile 119, phase 0: columns 1904 .. 1918, unclamped
    EXPECT_EQ(dst[239], 1904 + 8);     // phase 1
    EXPECT_EQ(dst[240], 15396 / 8);    // tile 120: 1920, 1922, 1924, then 1926 five times
    // A width that is a multiple of 16 never clamps a column.
    const int W2 = 32;
    std::vector<int32_t> src2(size_t(W2) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W2; ++x)
            src2[size_t(y) * W2 + x] = x;
    std::vector<int32_t> dst2(size_t(binned_columns(W2, 8)) * 2);
    bin_bayer_blocks(src2.data(), dst2.data(), W2, H, 8, 8);
    // The second tile is the first plus 16, and both cell rows are equal because the samples do
    // not depend on the row.
    EXPECT_EQ(dst2, (std::vector<int32_t>{7, 8, 23, 24, 7, 8, 23, 24}));
}

TEST(MergeBinnedPhases, AveragesEachTwoByTwoBlockHoldingTheLastRowAndColumn)
{
    // 3 columns x 4 rows: cells 2 x 2; the second column of cells reads column 2 twice.
    std::vector<int32_t> plane{1, 2, 10, //
                               3, 5, 20, //
                               100, 101, 7, //
                               102, 104, 9};
    // The merge works in place and packs its 2 x 2 result into the first four entries, with the
    // new width as the stride. Divisions truncate: 11 / 4 gives 2 and 407 / 4 gives 101.
    merge_binned_phases(plane.data(), 3, 4);
    EXPECT_EQ(plane[0], (1 + 2 + 3 + 5) / 4);
    EXPECT_EQ(plane[1], (10 + 10 + 20 + 20) / 4);
    EXPECT_EQ(plane[2], (100 + 101 + 102 + 104) / 4);
    EXPECT_EQ(plane[3], (7 + 7 + 9 + 9) / 4);
    // Odd rows: the last cell row reads the last row twice.
    std::vector<int32_t> odd{4, 8, 12, 16, 1, 3};
    // Three rows give two cell rows, and the second is (1 + 3 + 1 + 3) / 4 = 2.
    merge_binned_phases(odd.data(), 2, 3);
    EXPECT_EQ(odd[0], (4 + 8 + 12 + 16) / 4);
    EXPECT_EQ(odd[1], (1 + 3 + 1 + 3) / 4);
}

// The index is the level and the entry its variance; 0 stands for a level without data, which is
// skipped when neighbours are looked for.
struct SpikeCase
{
    const char *name;
    std::vector<int64_t> in;
    std::vector<int64_t> out;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// so it must stay in the namespace of the type.
void PrintTo(const SpikeCase &c, std::ostream *os) { *os << c.name; }

class VarianceSpikes : public ::testing::TestWithParam<SpikeCase>
{
};

TEST_P(VarianceSpikes, AreFlattenedToTheirNeighboursMean)
{
    // The clean-up edits its array in place, so it works on a copy of the parameter.
    std::vector<int64_t> v = GetParam().in;
    remove_variance_spikes(v.data(), int(v.size()));
    EXPECT_EQ(v, GetParam().out);
}

// A level is replaced when it exceeds 1.5 times the mean of its two nearest levels with data, and
// only if at least three levels have data. In "interior spike" the neighbours of 100 are 10 and
// 12, past the empty level: 100 > 16.5, so it becomes 11. The first level is held against the two
// after it. In "mean truncates" 7 / 2 gives 3.
INSTANTIATE_TEST_SUITE_P(
    LevelStatistics, VarianceSpikes,
    ::testing::Values(
        SpikeCase{"empty", {0, 0, 0, 0}, {0, 0, 0, 0}},
        SpikeCase{"one level", {0, 900, 0}, {0, 900, 0}},
        SpikeCase{"two levels", {5, 0, 900, 0}, {5, 0, 900, 0}},
        SpikeCase{"interior spike", {10, 0, 100, 12, 14}, {10, 0, 11, 12, 14}},
        // 16 is not above 1.5 x 11 = 16.5: kept.
        SpikeCase{"at the limit", {10, 16, 12}, {10, 16, 12}},
        SpikeCase{"first level", {90, 10, 12, 14}, {11, 10, 12, 14}},
        // The last level against the two before it, however far below they lie.
        SpikeCase{"last level", {10, 12, 0, 0, 0, 0, 0, 40}, {10, 12, 0, 0, 0, 0, 0, 11}},
        // Replaced values count with their new value: 100 becomes 20, so 30 > 1.5 x (20 + 12) / 2.
        SpikeCase{"replaced values count", {10, 100, 30, 12}, {10, 20, 16, 12}},
        SpikeCase{"mean truncates", {3, 40, 4}, {3, 3, 4}}),
    [](const ::testing::TestParamInfo<SpikeCase> &info) {
        // GoogleTest allows only letters, digits and underscores in parameter names, so the spaces
        // must go.
        std::string n = info.param.name;
        for (char &c : n)
            if (c == ' ')
                c = '_';
        return n;
    });

} // namespace

namespace {

// One sample with its settings and the level expected. The black level is on the 12-bit scale,
// whatever rawBits is.
struct NormaliseCase
{
    const char *name;
    int rawBits;
    bool clamp;
    int32_t sample;
    int black;
    int32_t level;
};

void PrintTo(const NormaliseCase &c, std::ostream *os) { *os << c.name; }

class Normalisation : public ::testing::TestWithParam<NormaliseCase>
{
};

TEST_P(Normalisation, BringsSamplesToCorrectedTwelveBitLevels)
{
    const NormaliseCase &c = GetParam();
    // With the same black level for every channel the Bayer phase of the two samples does not
    // matter.
    const int black[4] = {c.black, c.black, c.black, c.black};
    LevelNormalisation n;
    n.rawBits = c.rawBits;
    n.blackLevel = black;
    n.clampToRawRange = c.clamp;
    int32_t frame[2] = {c.sample, c.sample};
    normalise_frame(frame, 2, 1, n);
    EXPECT_EQ(frame[0], c.level);
    EXPECT_EQ(frame[1], c.level);
}

// Samples are clamped to the raw range if asked, shifted to 12 bits, and only then lose the black
// level, with zero as the floor. 1023 at 10 bits becomes 4092, less 64 is 4028; 16383 at 14 bits
// becomes 4095, less 100 is 3995. Unclamped, 2000 at 10 bits gives 8000, past the 12-bit top.
INSTANTIATE_TEST_SUITE_P(
    LevelStatistics, Normalisation,
    ::testing::Values(NormaliseCase{"ten_bit_top_less_black", 10, true, 1023, 64, 4028},
                      NormaliseCase{"fourteen_bit_top", 14, true, 16383, 0, 4095},
                      NormaliseCase{"fourteen_bit_top_less_black", 14, true, 16383, 100, 3995},
                      NormaliseCase{"sixteen_bit_shifted_right", 16, true, 4096, 0, 256},
                      NormaliseCase{"above_range_held", 10, true, 2000, 0, 4092},
                      NormaliseCase{"above_range_kept_without_clamp", 10, false, 2000, 0, 8000},
                      NormaliseCase{"below_black_is_zero", 12, true, 50, 64, 0},
                      NormaliseCase{"negative_is_zero", 12, false, -7, 0, 0}),
    [](const ::testing::TestParamInfo<NormaliseCase> &info) { return std::string(info.param.name); });

TEST(LevelStatistics, NormalisationTakesEachChannelsBlackLevelAndItsLevelTable)
{
    const int black[4] = {1, 2, 3, 4}; // R, Gr, Gb, B
    int32_t table[4096];
    // The offset tells a value that went through the table from one that did not.
    for (int v = 0; v < 4096; ++v)
        table[v] = 100000 + v;
    LevelNormalisation n;
    n.rawBits = 12;
    n.bayerOrder = 3; // RGGB
    n.blackLevel = black;
    n.table = table;
    // The negative sign marks results that came from this function. It captures nothing, and its
    // first argument is not needed here.
    n.above = [](const void *, int64_t v) { return int(-v); };
    int32_t frame[6] = {10, 10, 10, 10, 10, 10}; // 3 x 2
    normalise_frame(frame, 3, 2, n);
    // Each sample is 10 less its channel's black level, then looked up: R gives 9 and so 100009, B
    // gives 6 and so 100006. The odd width shows that the phase restarts on each row.
    EXPECT_EQ(frame[0], 100009); // R
    EXPECT_EQ(frame[1], 100008); // Gr
    EXPECT_EQ(frame[2], 100009); // R
    EXPECT_EQ(frame[3], 100007); // Gb
    EXPECT_EQ(frame[4], 100006); // B
    EXPECT_EQ(frame[5], 100007); // Gb
    // A corrected value past the table goes to the direct transform.
    n.clampToRawRange = false;
    n.rawBits = 10;
    // The only sample has the phase of R: 2000 x 4 = 8000, less 1, is past the 4096 table entries.
    int32_t big[1] = {2000};
    normalise_frame(big, 1, 1, n);
    EXPECT_EQ(big[0], -(8000 - 1));
}

TEST(LevelStatistics, AveragedFramesAreScaledToFourteenBits)
{
    struct Case
    {
        int bits;
        int32_t in, out;
    } cases[] = {{12, 1000, 4000}, {14, 1000, 1000}, {10, 3, 48}, {16, 1003, 250}};
    // Fewer bits are scaled up, 3 x 16 = 48 from 10 bits, and 16 bits are cut down, 1003 / 4 =
    // 250.
    for (const Case &c : cases) {
        int32_t f[1] = {c.in};
        scale_averaged_frame(f, 1, 1, c.bits);
        EXPECT_EQ(f[0], c.out) << c.bits;
    }
}

TEST(LevelStatistics, PairLevelsComeFromTheSecondFrameInsideTheRegion)
{
    // 4 x 3 frames; the region is columns 1..2, rows 1..5 (held to row 2).
    const int32_t first[12] = {0, 0, 0, 0, 0, 5, 7, 0, 0, 1, 9, 0};
    const int32_t second[12] = {9, 9, 9, 9, 9, 3, 3, 9, 9, 4, 70000, 9};
    std::vector<int64_t> count(kNoiseLevelCount), sumsq(kNoiseLevelCount);
    accumulate_pair_levels(first, second, 4, 3, PairRegion{1, 2, 1, 5}, count.data(), sumsq.data(), kNoiseLevelCount);
    // Row 1 pairs 5 with 3 and 7 with 3, so level 3 collects the squares of 2 and 4. The level is
    // the second frame's sample, not a mean of the two.
    EXPECT_EQ(count[3], 2);
    EXPECT_EQ(sumsq[3], 4 + 16);
    EXPECT_EQ(count[4], 1);
    EXPECT_EQ(sumsq[4], 9);
    EXPECT_EQ(count[65535], 1); // held to the last level; the difference is the true one
    // The square is about 4.9e9, too large for 32 bits.
    EXPECT_EQ(sumsq[65535], int64_t(69991) * 69991);
    EXPECT_EQ(count[9], 0);
    int64_t total = 0;
    for (int64_t c : count)
        total += c;
    // Two columns by the two rows that exist; the nines around the region are not counted.
    EXPECT_EQ(total, 4);
}

TEST(LevelStatistics, VariancesWithAndWithoutAMinimumCount)
{
    // Sums are divided by counts in place, truncating 7 / 3 to 2, and a count of zero gives 0
    // instead of a division. With a minimum of 11, a count of 11 passes while 10 and 3 give 0.
    const int64_t count[4] = {0, 10, 11, 3};
    int64_t plain[4] = {0, 100, 110, 7};
    int64_t counted[4] = {0, 100, 110, 7};
    level_variances(count, plain, 4, 0);
    level_variances(count, counted, 4, 11);
    EXPECT_EQ(std::vector<int64_t>(plain, plain + 4), (std::vector<int64_t>{0, 10, 10, 2}));
    EXPECT_EQ(std::vector<int64_t>(counted, counted + 4), (std::vector<int64_t>{0, 0, 10, 0}));
}

TEST(LevelStatistics, FitPointsPassTheThresholdAndStartAtIt)
{
    std::vector<int64_t> v(300, 0);
    v[0] = 5;
    v[226] = 6;
    v[227] = 7;
    v[299] = 8;
    // Without the flag every non-zero entry is a point, level 0 included. With it a level must lie
    // strictly above the threshold, so level 0 drops out at 0 and level 226 at 226; there 227
    // becomes x = 1 and 299 becomes x = 73.
    const LevelPoints all = collect_level_points(v.data(), 300, false, 0, 0);
    EXPECT_EQ(all.x, (std::vector<int>{0, 226, 227, 299}));
    const LevelPoints above0 = collect_level_points(v.data(), 300, true, 0, 0);
    EXPECT_EQ(above0.x, (std::vector<int>{226, 227, 299}));
    const LevelPoints trans = collect_level_points(v.data(), 300, true, 226, 226);
    EXPECT_EQ(trans.x, (std::vector<int>{1, 73}));
    EXPECT_EQ(trans.y, (std::vector<int64_t>{7, 8}));
}

TEST(LevelStatistics, TheFitRecoversASexticAndNeedsSevenPoints)
{
    // Coefficients run from the constant term up to the sixth power.
    const double truth[7] = {100, 3, 0.5, 0.01, 0.0002, 1e-6, 2e-9};
    LevelPoints p;
    for (int x = 0; x < 600; x += 20) {
        p.x.push_back(x);
        double y = 0, power = 1;
        for (double c : truth) {
            y += c * power;
            power *= x;
        }
        p.y.push_back(int64_t(y));
    }
    double coef[7] = {};
    ASSERT_TRUE(fit_level_curve(p, coef));
    // The samples lie 20 apart, so x = 50 also checks between them. The tolerance allows for
    // samples and results being cut to whole numbers.
    for (int x = 0; x < 600; x += 50)
        EXPECT_NEAR(double(evaluate_level_curve(coef, x)), double(evaluate_level_curve(truth, x)),
                    1e-6 * double(evaluate_level_curve(truth, x)) + 2)
            << x;
    // A sextic has seven unknowns, so six points cannot fix it; the fit reports failure and leaves
    // the coefficients as they were.
    LevelPoints six;
    six.x = {1, 2, 3, 4, 5, 6};
    six.y = {1, 2, 3, 4, 5, 6};
    double kept[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(fit_level_curve(six, kept));
    EXPECT_EQ(kept[0], 9);
}

TEST(LevelStatistics, CheckScriptBlockHasItsExactForm)
{
    LevelPoints p;
    p.x = {1, 2};
    // 2^40 shows that variances are written with all their 64 bits.
    p.y = {30, int64_t(1) << 40};
    const double coef[7] = {0.5, -1.25, 0, 0, 0, 0, 3};
    // The coefficients are written in reverse, highest power first, because polyval expects that
    // order: coef[6] = 3 leads and coef[0] = 0.5 ends. The last argument is appended as it is.
    EXPECT_EQ(level_curve_block(p, coef, "plot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n"),
              "xdata = [ 1 2 ];\n"
              "ydata = [ 30 1099511627776 ];\n"
              "scatter(xdata,ydata);\n"
              "coeff=[3.00000000000000000000 0.00000000000000000000 0.00000000000000000000 0.00000000000000000000 "
              "0.00000000000000000000 -1.25000000000000000000 0.50000000000000000000 ];\n"
              "z=polyval(coeff,xdata)\n"
              "plot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n");
    const LevelPoints none;
    EXPECT_EQ(level_curve_block(none, coef, "plot(xdata,z);hold on;\n\n").substr(0, 34),
              "xdata = [ ];\nydata = [ ];\nscatter(");
}

TEST(LevelStatistics, CurveEvaluationUsesOneForLevelZeroAndTruncates)
{
    // 1 + 2x would give 1 at level 0; the expected 3 comes from taking x as 1 there.
    const double line[7] = {1, 2, 0, 0, 0, 0, 0};
    EXPECT_EQ(evaluate_level_curve(line, 0), 3);
    EXPECT_EQ(evaluate_level_curve(line, 5), 11);
    const double negative[7] = {-2.7, 0, 0, 0, 0, 0, 0};
    // Truncation goes toward zero, so -2.7 gives -2, not -3.
    EXPECT_EQ(evaluate_level_curve(negative, 9), -2);
    const double huge[7] = {0, 0, 0, 0, 0, 0, 1e300};
    // Converting a double outside the integer's range is undefined in C++, so such values are held
    // to the nearest limit and NaN becomes 0.
    EXPECT_EQ(evaluate_level_curve(huge, 16383), INT64_MAX);
    EXPECT_EQ(truncate_to_int64(std::nan("")), 0);
    EXPECT_EQ(truncate_to_int64(-1e300), INT64_MIN);
}

} // namespace

namespace {

// Large frames go through per-channel lookup tables built from the steps; every sample value,
// in range or not, comes out as the steps give it one by one.
TEST(LevelStatistics, TheLookupTablesAgreeWithTheStepsForEverySample)
{
    int32_t table[4096];
    for (int v = 0; v < 4096; ++v)
        table[v] = 3 * v + 7;
    // Four different black levels, so a lookup table built for the wrong channel would show.
    const int black[4] = {3, 70, 1, 200};
    for (int bits : {8, 10, 12}) {
        for (bool clamp : {false, true}) {
            LevelNormalisation n;
            n.rawBits = bits;
            n.bayerOrder = 1;
            n.blackLevel = black;
            n.clampToRawRange = clamp;
            n.table = table;
            n.above = [](const void *, int64_t v) { return int(v % 1000) - 5; };
            const int W = 128, H = 160; // at least four samples per table entry
            std::vector<int32_t> frame(size_t(W) * H);
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = int32_t(i % 5000) - 300; // negatives, the range and beyond it
            // Normalising works in place; the untouched frame supplies the single samples below.
            std::vector<int32_t> big = frame;
            normalise_frame(big.data(), W, H, n);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // One sample at a time, placed at the same Bayer phase.
                    int32_t one[4] = {frame[size_t(y) * W + x], frame[size_t(y) * W + x], frame[size_t(y) * W + x],
                                      frame[size_t(y) * W + x]};
                    // A 1 x 1 frame has only the phase (0, 0), so the order is changed instead:
                    // flipping bit 1 moves the pattern by a row and bit 0 by a column. At an odd
                    // row and even column, order 1 becomes 3, which starts with the R found there.
                    n.bayerOrder = 1 ^ (y & 1 ? 2 : 0) ^ (x & 1);
                    normalise_frame(one, 1, 1, n);
                    n.bayerOrder = 1;
                    ASSERT_EQ(big[size_t(y) * W + x], one[0]) << bits << " bits, clamp " << clamp << " at " << x << ", " << y;
                }
        }
    }
}

} // namespace

namespace {

// Pairs (0, 1) and (2, 3); an odd frame without its partner and a set of fewer than two frames
// give nothing.
TEST(LevelStatistics, OnlyWholePairsCount)
{
    const int W = 4, H = 2;
    std::vector<int32_t> f[4];
    int32_t *frames[4];
    for (int k = 0; k < 4; ++k) {
        // Frames hold 100, 200, 300 and 400, so each pair differs by 100 and its level, from the
        // second frame, is 200 or 400.
        f[k].assign(size_t(W) * H, 100 * (k + 1));
        frames[k] = f[k].data();
    }
    // The corners span the whole frame, so each pair adds 4 x 2 = 8 samples.
    const int columns[4] = {0, W - 1, 0, W - 1}, rows[4] = {0, H - 1, 0, H - 1};
    // The fill of 99 must be gone after each call, even one that finds no pair.
    std::vector<int64_t> count(kNoiseLevelCount, 99), sumsq(kNoiseLevelCount, 99);
    struct Case
    {
        int frames;
        // The counts expected at levels 200 and 400. A frame count of 9 must be held to the four
        // frames that exist, and a negative one counts as none.
        int64_t at200, at400;
    } cases[] = {{4, 8, 8}, {3, 8, 0}, {2, 8, 0}, {1, 0, 0}, {0, 0, 0}, {-2, 0, 0}, {9, 8, 8}};
    for (const Case &c : cases) {
        set_pair_statistics(frames, c.frames, W, H, columns, rows, count.data(), sumsq.data(), kNoiseLevelCount);
        EXPECT_EQ(count[200], c.at200) << c.frames;
        EXPECT_EQ(count[400], c.at400) << c.frames;
        EXPECT_EQ(count[99], 0) << c.frames; // cleared first
        EXPECT_EQ(sumsq[200], c.at200 * 100 * 100) << c.frames;
    }
}

} // namespace
