#pragma once
// The walk between a Bayer mosaic and its four half-size colour planes, one 2 x 2 cell at a time
// with the cell's planes fixed per row pair. Plain C++ over pointers and row strides (in samples),
// shared by the viewer's plane helpers and the calibration pages.

#include <cstdint>

// Plane (0 R, 1 Gr, 2 Gb, 3 B; Gr is the green of the red rows) of a cell position per Bayer order
// 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB. The order must lie in 0-3; the parities are 0 or 1.
inline int bayerCellPlane(int bayerOrder, int rowParity, int columnParity)
{
    static constexpr int8_t cells[4][4] = {
        {3, 2, 1, 0}, // BGGR: B Gb / Gr R
        {2, 3, 0, 1}, // GBRG: Gb B / R Gr
        {1, 0, 3, 2}, // GRBG: Gr R / B Gb
        {0, 1, 2, 3}, // RGGB: R Gr / Gb B
    };
    return cells[bayerOrder][rowParity * 2 + columnParity];
}

// Copies the (width / 2) x (height / 2) whole cells of the mosaic into the planes; an odd last row
// or column belongs to no plane. Order 0-3.
void splitBayerCells(const uint16_t *mosaic, int64_t mosaicStride, int width, int height, int bayerOrder,
                     uint16_t *const planes[4], const int64_t planeStrides[4]);

// The inverse: writes the whole cells of the mosaic from the planes; an odd last row or column is
// not written. Order 0-3.
void mergeBayerCells(const uint16_t *const planes[4], const int64_t planeStrides[4], int width, int height,
                     int bayerOrder, uint16_t *mosaic, int64_t mosaicStride);
