#pragma once
// The lens-shading block's gain walk: a 17 x 17 node table spans 16 x 16 sectors, and inside a
// sector the gain of each pixel comes from integer steps between its four corner nodes. One row
// of gains is produced at a time, so callers never hold a full-size gain map. Gains are in the
// block's unit, 4096 = 1.0 (four times the table value at a node), at most 32767.
//
// Shared by pipesim's LSC2 stage and the calibration tool's LSC table application; plain C++.

#include <cstddef>
#include <cstdint>

namespace lsc_walk {

constexpr int kSectors = 16;
constexpr int kNodes = 17;
constexpr uint32_t kMaxGain = 0x7FFF;

// truncate(32768 / size + 0.5) in double precision, held to clip; a size of 0 gives 0.
int32_t sector_gradient(int32_t size, int32_t clip);

// 17 x 17 nodes; node (row, column) is data[row * stride + column]. Values are used as their
// low 16 bits.
struct TableView
{
    const uint16_t *data;
    ptrdiff_t stride;
};

// Sizes (pixels) and gradients of the sectors of both axes. Sizes must not be negative;
// gradients are used as their low 16 bits.
struct SectorGrid
{
    int xSize[kSectors];
    int ySize[kSectors];
    uint32_t xGradient[kSectors];
    uint32_t yGradient[kSectors];
};

// A sector line's accumulator at its first pixel (rounding included) and its step per pixel, both
// wrapping in 32 bits: pixel m of the line has the gain min((acc0 + m x step) >> 10, 32767).
struct SectorLine
{
    uint32_t acc0;
    uint32_t step;
};

// Line `line` (from the sector's top) of sector (sectorRow, sector).
SectorLine sector_line(TableView table, const SectorGrid &grid, int sectorRow, int sector, uint32_t line);

// The gains of pixel row `line` of sector row `sectorRow` across the whole width (the sum of the x
// sizes): even columns from table `even`, odd columns from table `odd` (the same view for a
// single-channel map).
void gain_row(TableView even, TableView odd, const SectorGrid &grid, int sectorRow, uint32_t line, uint16_t *gains);

} // namespace lsc_walk
