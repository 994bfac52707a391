#pragma once
// Storing the white-point conditions into the AWB record of the platform's
// layout, before the record is written into the IQ file. The caller first reads
// the charts back into the state's corner lists and the 3D-YUV tables into a
// WpcStoreInput; fields the store does not name keep the record's values.
//
// The record holds fewer lights (14 in the first generation, 13 in V32),
// shorter names (19 bytes) and fewer estimation lights and colour blocks than
// the editor: what does not fit is left out, names are cut on a character
// boundary, and each cut is logged as one "->WARNING(AWB): " line.

#include "calibration/awb/wpcstate.h"

#include <optional>
#include <vector>

namespace awb_calib {

// One light's row of the two 3D-YUV tables as read back: a cell without an item
// or with a text that is no number is empty and keeps the editor's value.
struct YuvTableRow {
  std::optional<float> distance[6];   // "U0" to "U5": thcurve_u
  std::optional<float> threshold[6];  // "Th0" to "Th5": thcure_th
};

struct WpcStoreInput {
  std::vector<YuvTableRow> yuvTables;  // row j: light j
  int rawWidth = -1;                   // the RAW size; used when both are above 0
  int rawHeight = -1;
};

// log: the page log (the light-count line and the cut warnings).
void storeAwbCalibV21(WpcState& state, AwbCalibDataV21& record, const WpcStoreInput& input, const LogSink& log);
void storeAwbCalibV32(WpcState& state, AwbCalibDataV32& record, const WpcStoreInput& input, const LogSink& log);

}  // namespace awb_calib
