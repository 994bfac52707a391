#include "calibration/noise/core/levelstats.h"

#include <cstddef>
#include <vector>

int binned_columns(int W, int bw) { return (W + bw - 1) / bw; }

int binned_rows(int H, int bh) { return ((H + 2 * bh - 1) / (2 * bh)) * 2; }

void bin_bayer_blocks(const int32_t *src, int32_t *dst, int W, int H, int bw, int bh)
{
    const int columns = binned_columns(W, bw);
    const int rows = binned_rows(H, bh);
    // Source column of every (output column, i): the clamp is per phase, so it is computed once.
    std::vector<int> sourceColumn(size_t(columns) * bw);
    for (int c = 0; c < columns; ++c) {
        const int phase = c & 1;
        const int last = W - 2 + phase;
        for (int i = 0; i < bw; ++i) {
            const int x = 2 * bw * (c / 2) + 2 * i + phase;
            sourceColumn[size_t(c) * bw + i] = x < last ? x : last;
        }
    }
    std::vector<int64_t> sums(columns);
    for (int r = 0; r < rows; ++r) {
        const int phase = r & 1;
        const int last = H - 2 + phase;
        for (int64_t &s : sums)
            s = 0;
        for (int j = 0; j < bh; ++j) {
            int y = 2 * bh * (r / 2) + 2 * j + phase;
            if (y > last)
                y = last;
            const int32_t *line = src + int64_t(y) * W;
            for (int c = 0; c < columns; ++c) {
                const int *xs = &sourceColumn[size_t(c) * bw];
                int64_t s = 0;
                for (int i = 0; i < bw; ++i)
                    s += line[xs[i]];
                sums[c] += s;
            }
        }
        int32_t *out = dst + int64_t(r) * columns;
        for (int c = 0; c < columns; ++c)
            out[c] = int32_t(sums[c] / bw / bh);
    }
}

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
            const int c1 = 2 * x + 1 < columns - 1 ? 2 * x + 1 : columns - 1;
            const int64_t sum = int64_t(plane[int64_t(r0) * columns + c0]) + plane[int64_t(r0) * columns + c1] +
                                plane[int64_t(r1) * columns + c0] + plane[int64_t(r1) * columns + c1];
            plane[int64_t(y) * cellsX + x] = int32_t(sum / 4);
        }
    }
}

void remove_variance_spikes(int64_t *v, int levels)
{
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
    for (size_t j = 1; j + 1 < m; ++j)
        flatten(P[j], P[j - 1], P[j + 1]);
    flatten(P[0], P[1], P[2]);
    flatten(P[m - 1], P[m - 2], P[m - 3]);
}
