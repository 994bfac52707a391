#pragma once
// The level statistics that the Bayer noise calibrations share: normalisation of the frames, the
// pair statistics per level at full and reduced resolution, the level variances with their
// clean-up, the fit points, the degree-6 fit, its check-script block and the curve evaluation.
// Plain C++ over caller-owned buffers; one thread at a time per buffer.

#include <cstdint>
#include <string>
#include <vector>

// Reduced-resolution plane: for every 16 x 16 tile (bw = bh = 8) and each of its four Bayer phases
// the mean of the tile's 8 x 8 samples of that phase, truncated. Output row r, column c is tile
// (r / 2, c / 2), phase (r & 1, c & 1); the plane has binned_columns(W, bw) columns and
// binned_rows(H, bh) rows. Rows and columns past the frame are clamped to the last one of the same
// phase. W and H are at least 2.
void bin_bayer_blocks(const int32_t *src, int32_t *dst, int W, int H, int bw, int bh);
int binned_columns(int W, int bw); // (W + bw - 1) / bw
int binned_rows(int H, int bh);    // ((H + 2 bh - 1) / (2 bh)) x 2

// Merges the four phases of a binned plane in place: cell (y, x) of the merged plane, which has
// (columns + 1) / 2 cells a row and (rows + 1) / 2 rows, is the truncated mean of the 2 x 2 block
// at rows 2y, 2y + 1 and columns 2x, 2x + 1 (each held to the last row or column).
void merge_binned_phases(int32_t *plane, int columns, int rows);

// Clean-up of a variance array of `levels` entries: with P0 < P1 < ... < Pm-1 the levels of
// non-zero variance v, every interior level whose variance exceeds 1.5 x the mean of its two
// neighbours takes that mean (in ascending order, replaced values counting as replaced), then the
// first against the mean of the next two, then the last against the mean of the two before it.
// Fewer than three non-empty levels: nothing changes.
void remove_variance_spikes(int64_t *variances, int levels);

// ---------------------------------------------------------------- per-ISO steps

constexpr int kNoiseLevelCount = 65536; // entries of every level histogram

// How a frame's samples become levels.
struct LevelNormalisation
{
    int rawBits = 12;          // shifted to 12 bits: left by 12 - rawBits, or right by rawBits - 12
    int bayerOrder = 0;
    const int *blackLevel = nullptr; // 4 twelve-bit levels by Bayer channel (R, Gr, Gb, B)
    bool clampToRawRange = false; // samples first held to at most 2^rawBits - 1
    // Level of a corrected 12-bit value; null keeps the value. `table` covers 0..4095 and
    // `above` (required with a table) any larger value.
    const int32_t *table = nullptr;
    int (*above)(const void *context, int64_t value) = nullptr;
    const void *aboveContext = nullptr;
};

// In place, every sample: (clamp), to 12 bits, minus the black level of its channel, at least 0,
// then its level.
void normalise_frame(int32_t *frame, int width, int height, const LevelNormalisation &n);

// A frame that was averaged through the loader's level table and stored at rawBits bits: scaled
// to 14 bits (left by 14 - rawBits, or right by rawBits - 14 above 14 bits).
void scale_averaged_frame(int32_t *frame, int width, int height, int rawBits);

// One region of a pair of frames, inclusive; held to the frame when it reaches past it.
struct PairRegion
{
    int x0, x1, y0, y1;
};

// Pair statistics: for every sample of the region, L = second frame's value held to
// 0 .. levels - 1; count[L] += 1, sumsq[L] += (second - first)^2. The histograms are not cleared.
void accumulate_pair_levels(const int32_t *first, const int32_t *second, int width, int height,
                            const PairRegion &region, int64_t *count, int64_t *sumsq, int levels);

// Mean squares in place: with minCount 0 every level with samples becomes sumsq / count; else a
// level with fewer than minCount samples becomes 0.
void level_variances(const int64_t *count, int64_t *sumsq, int levels, int minCount);

// Fit points of a variance array: every level L in ascending order with a non-zero variance that
// passes the threshold test (L > threshold, when there is a test), at x = L - xOffset.
struct LevelPoints
{
    std::vector<int> x;
    std::vector<int64_t> y;
};
LevelPoints collect_level_points(const int64_t *variances, int levels, bool thresholdTest, int threshold,
                                 int xOffset);

// Degree-6 least-squares fit of the points into coef (7 values, constant first); false, coef
// untouched, with fewer than 7 points or a singular system.
bool fit_level_curve(const LevelPoints &points, double *coef);

// The check-script block of one fit: xdata, ydata, scatter, coeff (highest power first), z and the
// closing line given.
std::string level_curve_block(const LevelPoints &points, const double *coef, const char *lastLine);

// The fitted curve at level k: sum of c[f] x^f (x = k, but 1 for k = 0) in double, powers by
// repeated multiplication, truncated to 64 bits (held to the 64-bit range).
int64_t evaluate_level_curve(const double *coef, int k);

// A double truncated toward zero into 64 bits; NaN gives 0, values past the range its end.
int64_t truncate_to_int64(double v);

// Pair statistics of one ISO's set (frames 0..frameCount-1 after normalisation): the histograms
// are cleared, then filled from the pair (0, 1) and, with four frames, (2, 3); an odd frame without
// its partner is left out. Regions are [pair 0 first, last, pair 1 first, last] in columns and rows.
void set_pair_statistics(int32_t *const *frames, int frameCount, int width, int height, const int *columns,
                         const int *rows, int64_t *count, int64_t *sumsq, int levels);

// The same at reduced resolution: every frame binned into its plane (bin_bayer_blocks, 8 x 8) and
// its phases merged, then the pairs over the merged cells, a cell (y, x) counting when y lies in
// first / 16 .. last / 16 of the rows and x of the columns. Frames smaller than 2 x 2: the
// histograms are only cleared.
void set_reduced_pair_statistics(int32_t *const *frames, int32_t *const *planes, int frameCount, int width,
                                 int height, const int *columns, const int *rows, int64_t *count, int64_t *sumsq,
                                 int levels);
