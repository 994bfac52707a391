#pragma once
// LSC tables: the light-source list and its seven table files read once per
// input; every frame the two lights nearest to the frame's gains are blended,
// scaled by the shading strength and expanded into a per-pixel gain map.
//
// Ownership: the tables, the blended planes and the map belong to the
// LscTableSet (free_lsc_tables); LscResult and the LSC registers only point
// into it, valid until the free.

#include <cstdint>

#include "pipesim/isp_regs.h"
#include "pipesim/pipeline.h"

namespace pipesim {

constexpr int kLscLights = 7;
constexpr int kLscPathBytes = 256;  // paths of at most 255 characters

struct LscTableSet {
  int16_t gridW, gridH, strength;
  int32_t lightR[kLscLights];  // 8.8 fixed point
  int32_t lightB[kLscLights];
  int32_t* planes;    // four planes R, Gr, Gb, B of gridW x gridH
  uint16_t* gainMap;  // width x height (room for twice that)
  int32_t* tables[kLscLights];  // gridW x gridH points, R, Gr, Gb, B interleaved
};

struct LscResult {
  int16_t gridW, gridH;
  int32_t* planes;
  uint16_t* gainMap;
};

// Channel (0 R, 1 Gr, 2 Gb, 3 B) of a pixel under a Bayer pattern code; 0 for
// unknown codes.
int bayer_channel_index(int pattern, int row, int col);

// 0, or kStepFailed after "open (%s) error\n" or "path too long: %s\n" when the
// list or a table cannot be opened (what was read stays for free_lsc_tables).
int read_lsc_tables(const char* configFolder, const char* listPath, LscTableSet* set, const LscGridPreset& grid,
                     int64_t pixelCount);
// r and b: the frame's gains in 8.8 fixed point.
void select_lsc_tables(LscTableSet* set, LscResult* result, int32_t r, int32_t b, int width, int height,
                       int pattern);
void lsc_expand_gain_map(int width, int height, int pattern, LscResult* result);
void apply_lsc_result(IspRegs* regs, const LscResult* result);
void free_lsc_tables(LscTableSet* set);

}  // namespace pipesim
