#pragma once
// The white-point-condition data: patch points, UV regions, XY ranges and the
// exclusion and earlier ranges of the editor, built from a calibration run's
// patch values or loaded from the AWB record of the IQ file.
//
// Light counts are cut to kMaxLights; a corner list is set whole (4 points).

#include "calibration/awb/wpcstate.h"

#include <string>
#include <vector>

namespace awb_calib {

// Empties the patch points and every corner list (what re-creating the charts
// does to the data before a run or a load).
void clearChartData(WpcState& state);

// The record's values into the editor: 3D-YUV rows, gains, single-colour data,
// the RGB-to-XY and rotated-YUV transforms, UV regions, XY ranges, exclusion
// ranges; V32 also the exclusion weights and the earlier ranges.
void loadWpcFromCalibV21(WpcState& state, const AwbCalibDataV21& record, int lights);
void loadWpcFromCalibV32(WpcState& state, const AwbCalibDataV32& record, int lights);

// The 24 patch points of each light: (u >> 8, v >> 8) and (x, y).
void fillColorPatchPointsUV(WpcState& state, int lights);
void fillColorPatchPointsXY(WpcState& state, int lights);

// Each light's UV region: the record's light of the same name when
// useIqRegion and it exists, else calcUvRegion with widths 1 and 18.
void buildUvRegionsV21(WpcState& state, const AwbCalibDataV21& record, int lights,
                       const std::vector<std::string>& lightNames, bool useIqRegion);
void buildUvRegionsV32(WpcState& state, const AwbCalibDataV32& record, int lights,
                       const std::vector<std::string>& lightNames, bool useIqRegion);

// Each light's XY normal and big range: the record's when useIqRange and the
// light is there, else reaching half-way to its neighbours in x (0.1 each side
// for a single light), 0.16 and 0.22 high round its grey mean.
void buildXyRangesV21(WpcState& state, const AwbCalibDataV21& record, int lights,
                      const std::vector<std::string>& lightNames, bool useIqRange);
void buildXyRangesV32(WpcState& state, const AwbCalibDataV32& record, int lights,
                      const std::vector<std::string>& lightNames, bool useIqRange);

// Empties the 7 exclusion ranges (regions 0, domains -1) and sets the main
// window's mode to 0.
void clearExcludeRangesV21(WpcState& state, AwbCalibDataV21& record);
void clearExcludeRangesV32(WpcState& state, AwbCalibDataV32& record);

}  // namespace awb_calib
