#pragma once
// LSC gain tables from one flat-field capture: the 17 x 17 node grid of an image (uniform or
// non-uniform), its 16 x 16 sector sizes, and LscCalibrator, which samples the four filtered Bayer
// planes at the nodes, normalises each table to its brightest node, applies the vignetting
// percentage and clamps to the maximum gain. Qt-free; its float steps follow fixed rules (single
// precision where stated, no contraction), so the tables are the same on every build.

#include "framerecords.h"

#include <opencv2/core.hpp>

#include <cstdint>

constexpr int kLscGridNodes = 17;
constexpr int kLscGridSectors = 16;

// Node positions (pixel column or row of each of the 17 nodes) of an axis of `size` pixels.
void lsc_uniform_grid_positions(int size, int positions[kLscGridNodes]);
// The non-uniform grid of knot position `knot` (1 to 200; held to that range): up to 100 the nodes
// crowd at both edges, above 100 at the centre. An axis below 4 pixels gets the uniform grid.
void lsc_nonuniform_grid_positions(int size, int knot, int positions[kLscGridNodes]);

// Sector sizes of a width x height image: differences of the node positions, the first one plus 1,
// so that each axis sums to its length.
void lsc_uniform_sector_sizes(int width, int height, int x[kLscGridSectors], int y[kLscGridSectors]);
void lsc_uniform_sector_sizes_s16(int width, int height, int16_t x[kLscGridSectors], int16_t y[kLscGridSectors]);
void lsc_nonuniform_sector_sizes(int width, int height, int knot, int x[kLscGridSectors], int y[kLscGridSectors]);

// Vignetting of a 17 x 17 table T (unsigned 16-bit, replaced by the vignetted table): the gain
// above 1024 keeps the share p / 100 at the corners and all of it at the centre, on a cosine law
// radial in image space (aspect width / height). Q becomes the 17 x 17 float ratio new / old.
void lsc_apply_vignetting(cv::Mat &table, cv::Mat &ratio, float percentage, int width, int height);
// T = T x Q node by node (T unsigned 16-bit, Q float); a result that is not finite becomes 0.
void lsc_multiply_tables(cv::Mat &table, cv::Mat ratio);

// One calibration run: constructed with the page's settings, then computeTables per light.
class LscCalibrator
{
public:
    LscCalibrator(int maxGain, int width, int height, int vignettingPercent, int knotPosition, bool nonlinear);

    // Fills `tables` from the four planes R, Gr, Gb, B, each (height / 2) x (width / 2) unsigned
    // 16-bit (as split_bayer_planes and filter_bayer_planes leave them). False, tables untouched,
    // for a plane of another type or smaller than that, or an image side below 2.
    bool computeTables(const cv::Mat planes[4]);

    // A float table (as sampled) becomes unsigned 16-bit: each value v turns into 1024 x max / v
    // (0 where v is 0), rounded to nearest.
    static void normalizeTable(cv::Mat &table);
    void clampToMaxGain(cv::Mat &table) const;

    int xSizes[kLscGridSectors] = {};
    int ySizes[kLscGridSectors] = {};
    LscGainTables tables;
    int maxGain;
    int width;
    int height;
    int xPositions[kLscGridNodes] = {}; // over the plane width (width / 2)
    int yPositions[kLscGridNodes] = {}; // over the plane height
    int vignettingPercent;
    int knotPosition;
    bool nonlinear;
};
