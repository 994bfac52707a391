#pragma once
// The working data of the white-point-condition editor as a plain record, and
// the two AWB calibration records it exchanges with the IQ file. The editor
// widget owns one WpcState and one WpcRecords; the calibration run works on
// copies of both in its worker and hands them back, so no thread shares them.

#include "calibration/awb/awbcalibrator.h"

#include <string>
#include <vector>

namespace awb_calib {

constexpr int kExcludeRanges = 7;
constexpr int kEarlierRanges = 4;

struct WpcState {
  // Per light and patch: means B, G, R; U, V with 8 fraction bits; Y, U, V;
  // x, y in 1/1024; x, y as floats (the fixed values / 1024).
  uint16_t patchRgb[kMaxLights][kPatches][3] = {};
  uint16_t patchUv[kMaxLights][kPatches][2] = {};
  uint16_t patchYuv[kMaxLights][kPatches][3] = {};
  int32_t patchXyFixed[kMaxLights][kPatches][2] = {};
  float patchXy[kMaxLights][kPatches][2] = {};

  // The charts' data: 24 patch points per light, and corner lists (empty or 4 points).
  std::vector<WpcPoint> uvPatchPoints[kMaxLights];
  std::vector<WpcPoint> xyPatchPoints[kMaxLights];
  WpcCorners uvRegionCorners[kMaxLights];
  WpcCorners xyBigCorners[kMaxLights];
  WpcCorners xyNormalCorners[kMaxLights];
  WpcCorners earlierOuterCorners[kEarlierRanges];
  WpcCorners earlierInnerCorners[kEarlierRanges];

  // Exclusion ranges: domain -1 empty, 0 UV, 1 XY; corners in their chart's units.
  int excludeDomain[kExcludeRanges] = {-1, -1, -1, -1, -1, -1, -1};
  WpcCorners excludeCorners[kExcludeRanges];
  float excludeWeights[kExcludeRanges] = {};

  // 3D-YUV detection: per light thcurve_u, thcure_th, lineVector, disP1P2; and
  // the RGB-to-rotated-YUV matrix.
  AwbRtYuvRegion yuvRegionParams[kMaxLights] = {};
  float yuvAuxiliaryLine[16] = {};

  // The RGB-to-XY transform and its packed form.
  float rgb2xyWeights[3] = {};
  float rgb2xyMatrix[9] = {};
  int16_t rgb2xyParams[12] = {};

  // Gains: per channel R, Gr, Gb, B of each light; day gains per light; night and target gains.
  float lightGains[4][kMaxLights] = {};
  float dayGainLow[kMaxLights][4] = {};
  float dayGainHigh[kMaxLights][4] = {};
  float nightGain[4] = {};
  float targetGain[4] = {};

  SingleColorResult singleColorResult;

  // The lights last shown; the store takes the light-source names from here.
  std::vector<std::string> shownLightNames;
  int shownLightCount = 0;
};

// The editor's two records; value-initialised, so every byte starts at 0.
struct WpcRecords {
  AwbCalibDataV21 calibV21{};
  AwbCalibDataV32 calibV32{};
};

// Platform indices 0 and 1 use the first-generation record, 2 to 4 the V32 one.
inline bool usesV32Record(int platformIndex) { return platformIndex >= 2; }

// The page log (its lines start "->INFO(AWB): ", "->WARNING(AWB): " ...) and
// the program's debug log.
struct WpcLogs {
  LogSink page;
  LogSink debug;
};

}  // namespace awb_calib
