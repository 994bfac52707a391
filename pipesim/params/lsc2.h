#pragma once
// LSC2 calibration: a calibration text and the table files it names, read once
// per input; every frame (or AWB pass) the light nearest to the frame's gain
// ratios is chosen and its two tables blended by an ISO-dependent vignetting
// value into the LSC2 registers.
//
// Ownership: the sample tables and the gain buffer belong to the Lsc2Calib
// (free_lsc2_calib); the header's lsc2GainPlane only points to the buffer.

#include <cstdint>
#include <cstdio>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/pipeline.h"

namespace pipesim {

constexpr int kLsc2MaxLights = 8;
constexpr int kLsc2MaxTables = 2 * kLsc2MaxLights;
constexpr int kLsc2NameBytes = 255;  // names of at most 254 characters
constexpr int kLsc2PathBytes = 256;  // paths of at most 255 characters
constexpr int kLsc2GridPoints = 17 * 17;

struct Lsc2Calib {
  int16_t gridW, gridH;
  int32_t lightCount;
  int32_t ratioR[kLsc2MaxLights];  // 8.8 fixed point
  int32_t ratioB[kLsc2MaxLights];
  int32_t sectorWidth[kLsc2Sectors];
  int32_t sectorHeight[kLsc2Sectors];
  float percentage[kLsc2MaxTables];
  int32_t* samples[kLsc2MaxTables][4];  // red, greenAtRedLine, greenAtBlueLine, blue
  int32_t tableRead[kLsc2MaxTables];     // its file was read
  char names[kLsc2MaxTables][kLsc2NameBytes];
  float gainPoints[kLsc2MaxLights][4];  // ISO / 50
  float vignetting[kLsc2MaxLights][4];
  int32_t dampEnabled;
  int32_t debugLog;  // set every frame from the AWB debug switch
  uint16_t* gainBuffer;  // 2 x width x height
};

// The calibration text's sections, without opening any table (exposed for tests
// and fuzzing). Table j's file name goes to paths[j] ("" when too long).
void parse_lsc2_calib_text(const char* text, Lsc2Calib* calib, const char* configFolder,
                           char paths[kLsc2MaxTables][kLsc2PathBytes]);
// One table file's text: percentage and samples of table j, and with
// `sectorSizes` the sector sizes.
void parse_lsc2_table_text(const char* text, Lsc2Calib* calib, int table, bool sectorSizes);

void read_lsc2_calib(const char* configFolder, const char* calibPath, Lsc2Calib* calib, const Lsc2GridPreset& grid,
                     int width, int height);
void find_nearest_lsc2_light(int32_t* out, const Lsc2Calib* calib, int32_t r, int32_t b, int32_t gr, int32_t gb);
void set_lsc2_regs(ImageHeaderCommon* image, IspRegs* regs, const Lsc2Calib* calib, int iso, int index,
                   float damping);
void free_lsc2_calib(Lsc2Calib* calib);

}  // namespace pipesim
