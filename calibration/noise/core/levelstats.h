#pragma once
// The level statistics that the Bayer noise calibrations share: the reduced-resolution Bayer
// plane and the clean-up of the per-level variances. Plain C++ over caller-owned buffers.

#include <cstdint>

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
