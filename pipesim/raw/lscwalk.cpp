#include "pipesim/raw/lscwalk.h"

#include <algorithm>

// The sector fill is a plain integer row loop: x86-64 GCC builds also get AVX2 and AVX-512 copies,
// picked when the program loads (same results). Clang builds (the fuzz tree) keep the plain one.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define LSC_WALK_ROW_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define LSC_WALK_ROW_LOOP
#endif

namespace lsc_walk {

namespace {

uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

uint32_t node(TableView t, int row, int column) { return uint16_t(t.data[row * t.stride + column]); }

// Gains of one sector of a row; even columns walk one line, odd ones the other.
LSC_WALK_ROW_LOOP
void fill_sector(uint16_t *g, int width, int firstColumn, SectorLine even, SectorLine odd)
{
    for (int m = 0; m < width; ++m) {
        const bool isOdd = ((firstColumn + m) & 1) != 0;
        const uint32_t acc0 = isOdd ? odd.acc0 : even.acc0;
        const uint32_t step = isOdd ? odd.step : even.step;
        g[m] = static_cast<uint16_t>(std::min<uint32_t>((acc0 + static_cast<uint32_t>(m) * step) >> 10, kMaxGain));
    }
}

} // namespace

int32_t sector_gradient(int32_t size, int32_t clip)
{
    if (size == 0)
        return 0;
    return static_cast<int32_t>(std::min(32768.0 / size + 0.5, double(clip)));
}

SectorLine sector_line(TableView t, const SectorGrid &grid, int sectorRow, int sector, uint32_t line)
{
    const uint32_t gy = uint16_t(grid.yGradient[sectorRow]);
    const uint32_t gx = uint16_t(grid.xGradient[sector]);
    const uint32_t p00 = node(t, sectorRow, sector);
    const uint32_t p10 = node(t, sectorRow + 1, sector);
    const uint32_t p01 = node(t, sectorRow, sector + 1);
    const uint32_t p11 = node(t, sectorRow + 1, sector + 1);
    // Left and right edges of the line, then the step between them.
    const uint32_t dl = ((((abs_diff(p00, p10) * gy + 4) >> 3) * line + 512) >> 10) & 0x7FFF;
    const uint32_t el = p00 > p10 ? 4 * p00 - dl : 4 * p00 + dl;
    const uint32_t dr = ((((abs_diff(p01, p11) * gy + 4) >> 3) * line + 512) >> 10) & 0x7FFF;
    const uint32_t er = p01 > p11 ? 4 * p01 - dr : 4 * p01 + dr;
    const uint32_t step = (abs_diff(er, el) * gx + 16) >> 5;
    // Stepping down m times wraps in 32 bits just as m single steps do.
    return {el * 1024 + 512, el > er ? 0u - step : step};
}

void gain_row(TableView even, TableView odd, const SectorGrid &grid, int sectorRow, uint32_t line, uint16_t *gains)
{
    int left = 0;
    for (int k = 0; k < kSectors; ++k) {
        const int width = grid.xSize[k];
        fill_sector(gains + left, width, left, sector_line(even, grid, sectorRow, k, line),
                    sector_line(odd, grid, sectorRow, k, line));
        left += width;
    }
}

} // namespace lsc_walk
