/*
 * Turns Bayer frames into noise statistics per level and a curve fitted through them. Samples are
 * first brought to one scale in place; two frames of a pair are then compared, at full resolution
 * or after binning, and their squared differences gathered by level in the caller's count and
 * sumsq arrays. Those sums become mean squares in the same array, which the spike clean-up and the
 * choice of fit points read next, so the steps depend on their order. From there on an entry of
 * zero means a level without data.
 */
#include "calibration/noise/core/levelstats.h"

#include "calibmath.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

int binned_columns(int W, int bw) { return (W + bw - 1) / bw; }

// Rounds up to whole tiles, so both row phases exist for the last tile: H = 20, bh = 8 gives 35 /
// 16 = 2 tiles, 4 rows. The column count rounds up per phase instead and can be odd: W = 20, bw =
// 8 gives 3.
int binned_rows(int H, int bh) { return ((H + 2 * bh - 1) / (2 * bh)) * 2; }

void bin_bayer_blocks(const int32_t *src, int32_t *dst, int W, int H, int bw, int bh)
{
    const int columns = binned_columns(W, bw);
    const int rows = binned_rows(H, bh);
    const int tileWidth = 2 * bw;
    // Tiles whose columns all lie inside the frame are summed straight from the row; the columns
    // of the rest are held to the last one of their phase, computed once.
    const int wholeTiles = W / tileWidth < (columns + 1) / 2 ? W / tileWidth : (columns + 1) / 2;
    // Holds bw source columns for each output column, but only the entries past the whole tiles
    // are filled and read.
    std::vector<int> sourceColumn(size_t(columns) * bw);
    for (int c = 2 * wholeTiles; c < columns; ++c) {
        const int phase = c & 1;
        const int last = W - 2 + phase;
        for (int i = 0; i < bw; ++i) {
            // With W = 20 and bw = 8, output column 2 would want source columns 16, 18, 20 and on;
            // everything from 18 up is held to 18, so that sample is weighted seven times.
            const int x = tileWidth * (c / 2) + 2 * i + phase;
            sourceColumn[size_t(c) * bw + i] = x < last ? x : last;
        }
    }
    // 64 bits wide, because bw x bh samples of 32 bits are added before the division.
    std::vector<int64_t> sums(columns);
    for (int r = 0; r < rows; ++r) {
        const int phase = r & 1;
        const int last = H - 2 + phase;
        for (int64_t &v : sums)
            v = 0;
        for (int j = 0; j < bh; ++j) {
            // For r = 3 and bh = 8 this visits rows 17, 19, .. 31: the second tile, odd phase.
            int y = 2 * bh * (r / 2) + 2 * j + phase;
            if (y > last)
                y = last;
            const int32_t *line = src + int64_t(y) * W;
            for (int t = 0; t < wholeTiles; ++t) {
                const int32_t *p = line + int64_t(t) * tileWidth;
                int64_t even = 0, odd = 0;
                for (int i = 0; i < bw; ++i) {
                    even += p[2 * i];
                    odd += p[2 * i + 1];
                }
                sums[size_t(2 * t)] += even;
                if (2 * t + 1 < columns)
                    sums[size_t(2 * t + 1)] += odd;
            }
            for (int c = 2 * wholeTiles; c < columns; ++c) {
                const int *xs = &sourceColumn[size_t(c) * bw];
                int64_t v = 0;
                for (int i = 0; i < bw; ++i)
                    v += line[xs[i]];
                sums[size_t(c)] += v;
            }
        }
        int32_t *out = dst + int64_t(r) * columns;
        for (int c = 0; c < columns; ++c)
            out[c] = int32_t(sums[size_t(c)] / bw / bh);
    }
}

// Afterwards the rows are packed (columns + 1) / 2 apart, so readers must use that stride; entries
// behind the merged cells keep stale binned values.
void merge_binned_phases(int32_t *plane, int columns, int rows)
{
    const int cellsX = (columns + 1) / 2;
    const int cellsY = (rows + 1) / 2;
    // Cell (y, x) is written at y * cellsX + x, never past the entries later cells still read.
    for (int y = 0; y < cellsY; ++y) {
        const int r0 = 2 * y < rows - 1 ? 2 * y : rows - 1;
        const int r1 = 2 * y + 1 < rows - 1 ? 2 * y + 1 : rows - 1;
        for (int x = 0; x < cellsX; ++x) {
            const int c0 = 2 * x < columns - 1 ? 2 * x : columns - 1;
            // With an odd column count the last cell reads its only column twice: for 3 columns,
            // cell 1 takes column 2 as both c0 and c1, which leaves the mean unbiased.
            const int c1 = 2 * x + 1 < columns - 1 ? 2 * x + 1 : columns - 1;
            const int64_t sum = int64_t(plane[int64_t(r0) * columns + c0]) + plane[int64_t(r0) * columns + c1] +
                                plane[int64_t(r1) * columns + c0] + plane[int64_t(r1) * columns + c1];
            plane[int64_t(y) * cellsX + x] = int32_t(sum / 4);
        }
    }
}

void remove_variance_spikes(int64_t *v, int levels)
{
    // The list is taken once, before anything changes. Positive variances are at least 1, and so
    // is the mean of two of them, so a replaced level never drops out as empty.
    std::vector<int> P;
    for (int L = 0; L < levels; ++L)
        if (v[L] != 0)
            P.push_back(L);
    const size_t m = P.size();
    if (m < 3)
        return;
    auto flatten = [&](int at, int a, int b) {
        const double mean = (double(v[a]) + double(v[b])) / 2;
        if (double(v[at]) > 1.5 * mean)
            v[at] = int64_t(mean);
    };
    // Ascending order matters: for 10, 100, 40, 10 the 100 becomes 25, and the 40 is then judged
    // against (25 + 10) / 2 = 17.5 and becomes 17. Against the original 100 it would have stayed.
    for (size_t j = 1; j + 1 < m; ++j)
        flatten(P[j], P[j - 1], P[j + 1]);
    // The ends come last, so that they are compared with neighbours already flattened.
    flatten(P[0], P[1], P[2]);
    flatten(P[m - 1], P[m - 2], P[m - 3]);
}

// ---------------------------------------------------------------- per-ISO steps

namespace {

// At most one of the two is non-zero; at 12 bits both are 0.
struct Shift
{
    int up = 0;   // left shift to 12 bits
    int down = 0; // right shift to 12 bits
};

// The caps keep the shift counts valid for 64-bit values, and a 32-bit sample shifted left by 31
// still fits.
Shift shiftToTwelveBits(int rawBits)
{
    Shift s;
    if (rawBits <= 12)
        s.up = 12 - rawBits < 31 ? 12 - rawBits : 31;
    else
        s.down = rawBits - 12 < 62 ? rawBits - 12 : 62;
    return s;
}

int64_t rawMaximum(int rawBits)
{
    if (rawBits < 1)
        return 0;
    // From 62 bits up the limit is simply the largest value, which avoids a shift into the sign
    // bit.
    return rawBits < 62 ? (int64_t(1) << rawBits) - 1 : INT64_MAX;
}

// The level of one sample, step by step (the reference the lookup tables are built from).
struct SampleLevel
{
    Shift shift;
    int64_t maxRaw;
    bool clamp;
    const int32_t *table;
    int (*above)(const void *, int64_t);
    const void *aboveContext;

    // The clamp works in raw units and the black level in 12-bit units, so the shift must stand
    // between them. With 10 raw bits and black 64, a sample of 1000 becomes 4000, then 3936.
    int32_t operator()(int64_t s, int64_t black) const
    {
        if (clamp && s > maxRaw)
            s = maxRaw;
        // Multiplying instead of shifting left keeps negative samples well defined.
        s = shift.up ? s * (int64_t(1) << shift.up) : s >> shift.down;
        s -= black;
        if (s < 0)
            s = 0;
        if (!table)
            return s < INT32_MAX ? int32_t(s) : INT32_MAX;
        // Unclamped samples can pass the table's end: at 10 raw bits, 2000 becomes 8000 before the
        // black level, so a table needs its `above` function.
        return s < 4096 ? table[s] : int32_t(above(aboveContext, s));
    }
};

} // namespace

void normalise_frame(int32_t *frame, int width, int height, const LevelNormalisation &n)
{
    const SampleLevel level{shiftToTwelveBits(n.rawBits), rawMaximum(n.rawBits), n.clampToRawRange, n.table,
                            n.above, n.aboveContext};
    static const int noBlackLevel[4] = {0, 0, 0, 0};
    const int *blc = n.blackLevel ? n.blackLevel : noBlackLevel;
    // Samples 0 .. 2^rawBits - 1 go through one lookup table per Bayer channel, built from the
    // same steps; others (negative, or above the range without a clamp) take the steps.
    const bool lookup = n.rawBits >= 1 && n.rawBits <= 16 && int64_t(width) * height >= 4 * (int64_t(1) << n.rawBits);
    // Building the four tables costs one evaluation per entry, hence the demand for at least as
    // many samples: 16384 at 12 bits. Without lookup the size is 0 and the tables stay empty.
    const int32_t size = lookup ? int32_t(1) << n.rawBits : 0;
    std::vector<int32_t> tables(size_t(4) * size_t(size));
    for (int ch = 0; ch < 4 && lookup; ++ch)
        for (int32_t v = 0; v < size; ++v)
            tables[size_t(ch) * size_t(size) + size_t(v)] = level(v, blc[ch]);
    const bool clamp = n.clampToRawRange;
    for (int y = 0; y < height; ++y) {
        // The Bayer phase is fixed per row: two channels alternate.
        const int ch[2] = {bayer_channel_of(n.bayerOrder, y, 0), bayer_channel_of(n.bayerOrder, y, 1)};
        int32_t *row = frame + int64_t(y) * width;
        if (!lookup) {
            for (int x = 0; x < width; ++x)
                row[x] = level(row[x], blc[ch[x & 1]]);
            continue;
        }
        // One pass per phase keeps the table and black level fixed in the inner loop.
        for (int phase = 0; phase < 2; ++phase) {
            const int32_t *table = tables.data() + size_t(ch[phase]) * size_t(size);
            const int64_t black = blc[ch[phase]];
            for (int x = phase; x < width; x += 2) {
                // Cast to unsigned, a negative value becomes huge, so a single comparison rejects
                // both ends. A positive value that fails it is above the range, and with the clamp
                // it shares the entry of the raw maximum, size - 1.
                const int32_t v = row[x];
                if (uint32_t(v) < uint32_t(size))
                    row[x] = table[v];
                else if (clamp && v > 0)
                    row[x] = table[size - 1];
                else
                    row[x] = level(v, black);
            }
        }
    }
}

void scale_averaged_frame(int32_t *frame, int width, int height, int rawBits)
{
    const int64_t samples = int64_t(width) * height;
    if (rawBits <= 14) {
        const int up = 14 - rawBits < 31 ? 14 - rawBits : 31;
        for (int64_t i = 0; i < samples; ++i) {
            // Widened and then saturated, since the shift can leave 32 bits; at 12 bits a value of
            // 1000 becomes 4000.
            const int64_t v = int64_t(frame[i]) * (int64_t(1) << up);
            frame[i] = int32_t(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
        }
    } else {
        const int down = rawBits - 14 < 31 ? rawBits - 14 : 31;
        for (int64_t i = 0; i < samples; ++i)
            frame[i] >>= down;
    }
}

void accumulate_pair_levels(const int32_t *first, const int32_t *second, int width, int height,
                            const PairRegion &r, int64_t *count, int64_t *sumsq, int levels)
{
    const int x0 = r.x0 < 0 ? 0 : r.x0;
    const int x1 = r.x1 > width - 1 ? width - 1 : r.x1;
    const int y0 = r.y0 < 0 ? 0 : r.y0;
    const int y1 = r.y1 > height - 1 ? height - 1 : r.y1;
    // A region wholly outside the frame adds nothing.
    if (x0 > x1 || y0 > y1 || levels < 1)
        return;
    // Count and sum of one level side by side: one cache line per sample.
    struct Bin
    {
        int64_t count, sumsq;
    };
    std::vector<Bin> bins(size_t(levels), Bin{0, 0});
    const int64_t top = levels - 1;
    for (int y = y0; y <= y1; ++y) {
        const int32_t *a = first + int64_t(y) * width;
        const int32_t *b = second + int64_t(y) * width;
        for (int x = x0; x <= x1; ++x) {
            const int64_t v = b[x];
            // Only the bin index is held to the range; the difference uses the real value. With
            // 65536 levels, 70000 against 69990 adds 100 to bin 65535.
            const int64_t L = v < 0 ? 0 : (v > top ? top : v);
            const int64_t d = v - a[x];
            bins[size_t(L)].count += 1;
            bins[size_t(L)].sumsq += d * d;
        }
    }
    // Adding rather than assigning lets several pairs share the histograms, so the caller clears
    // them before the first one.
    for (int L = 0; L < levels; ++L) {
        count[L] += bins[size_t(L)].count;
        sumsq[L] += bins[size_t(L)].sumsq;
    }
}

// Overwrites the sums, so it may run only once per filling. The division truncates: 7 over 10
// samples gives 0, and the level then counts as empty.
void level_variances(const int64_t *count, int64_t *sumsq, int levels, int minCount)
{
    for (int L = 0; L < levels; ++L) {
        if (minCount <= 0) {
            if (count[L] != 0)
                sumsq[L] /= count[L];
        } else {
            // minCount is at least 1 here, so a count of 0 takes the first branch and never
            // divides.
            sumsq[L] = count[L] < minCount ? 0 : sumsq[L] / count[L];
        }
    }
}

LevelPoints collect_level_points(const int64_t *v, int levels, bool thresholdTest, int threshold, int xOffset)
{
    LevelPoints p;
    for (int L = 0; L < levels; ++L) {
        // The threshold is compared with the level itself, before the offset: L = 300 passes a
        // threshold of 256 and, with xOffset 256, is stored at x = 44.
        if (v[L] == 0 || (thresholdTest && L <= threshold))
            continue;
        p.x.push_back(L - xOffset);
        p.y.push_back(v[L]);
    }
    return p;
}

bool fit_level_curve(const LevelPoints &points, double *coef)
{
    const size_t n = points.x.size();
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = points.x[i];
        y[i] = double(points.y[i]);
    }
    return fit_polynomial7(x.data(), y.data(), unsigned(n), 6, coef) == 0;
}

std::string level_curve_block(const LevelPoints &points, const double *coef, const char *lastLine)
{
    std::string s = "xdata = [ ";
    char buffer[64];
    for (int x : points.x) {
        std::snprintf(buffer, sizeof buffer, "%d ", x);
        s += buffer;
    }
    s += "];\nydata = [ ";
    for (int64_t y : points.y) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64 " ", y);
        s += buffer;
    }
    s += "];\nscatter(xdata,ydata);\ncoeff=[";
    // coef starts with the constant, while polyval expects the highest power first, hence the
    // descending loop.
    for (int f = 6; f >= 0; --f) {
        std::snprintf(buffer, sizeof buffer, "%.20f ", coef[f]);
        s += buffer;
    }
    s += "];\nz=polyval(coeff,xdata)\n";
    s += lastLine;
    return s;
}

int64_t truncate_to_int64(double v)
{
    if (std::isnan(v))
        return 0;
    // As a double this constant rounds to 2^63, so the test catches every value too large to
    // convert; converting such a value would be undefined.
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(v);
}

int64_t evaluate_level_curve(const double *coef, int k)
{
    // Level 0 therefore yields the sum of all coefficients, the same result as level 1.
    const double x = k == 0 ? 1.0 : double(k);
    double sum = 0;
    double power = 1;
    for (int f = 0; f <= 6; ++f) {
        sum += coef[f] * power;
        power *= x;
    }
    return truncate_to_int64(sum);
}

namespace {

// Gives 1 for three frames and at most 2, matching the two regions that the columns and rows
// arrays describe.
int wholePairs(int frameCount)
{
    const int n = frameCount < 0 ? 0 : (frameCount > 4 ? 4 : frameCount);
    return n / 2;
}

void clearHistograms(int64_t *count, int64_t *sumsq, int levels)
{
    std::fill(count, count + levels, 0);
    std::fill(sumsq, sumsq + levels, 0);
}

} // namespace

void set_pair_statistics(int32_t *const *frames, int frameCount, int width, int height, const int *columns,
                         const int *rows, int64_t *count, int64_t *sumsq, int levels)
{
    clearHistograms(count, sumsq, levels);
    for (int p = 0; p < wholePairs(frameCount); ++p) {
        const PairRegion region{columns[2 * p], columns[2 * p + 1], rows[2 * p], rows[2 * p + 1]};
        accumulate_pair_levels(frames[2 * p], frames[2 * p + 1], width, height, region, count, sumsq, levels);
    }
}

// Each plane must hold the full binned size, binnedColumns x binnedRows, because merging shrinks
// it only afterwards. The frames themselves are only read.
void set_reduced_pair_statistics(int32_t *const *frames, int32_t *const *planes, int frameCount, int width,
                                 int height, const int *columns, const int *rows, int64_t *count, int64_t *sumsq,
                                 int levels)
{
    clearHistograms(count, sumsq, levels);
    // Binning clamps to row H - 2 and column W - 2, which would be negative for smaller frames.
    if (width < 2 || height < 2)
        return;
    const int binnedColumns = binned_columns(width, 8);
    const int binnedRows = binned_rows(height, 8);
    const int cellsX = (binnedColumns + 1) / 2;
    const int cellsY = (binnedRows + 1) / 2;
    const int pairs = wholePairs(frameCount);
    for (int k = 0; k < 2 * pairs; ++k) {
        bin_bayer_blocks(frames[k], planes[k], width, height, 8, 8);
        merge_binned_phases(planes[k], binnedColumns, binnedRows);
    }
    for (int p = 0; p < pairs; ++p) {
        // One merged cell spans 16 x 16 samples. Columns 100 to 199 give cells 6 to 12, and cell 6
        // starts at column 96, so border cells also bring in samples just outside the region.
        const PairRegion cells{columns[2 * p] / 16, columns[2 * p + 1] / 16, rows[2 * p] / 16, rows[2 * p + 1] / 16};
        accumulate_pair_levels(planes[2 * p], planes[2 * p + 1], cellsX, cellsY, cells, count, sumsq, levels);
    }
}
