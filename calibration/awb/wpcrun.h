#pragma once
// The white-point calibration run and the rest of the editor's calibration data
// work: the default light selections, the preparation from the AWB record, and
// the fill of the editor from the record of the IQ file.
//
// The run takes everything it reads by value and returns the new state and
// records, so the worker that runs it shares nothing with the editor; its log
// lines go to two sinks, the page log and the debug log, in the thread of the
// run. Re-creating the charts (clearChartData) before a run or a fill is the
// caller's part, as it is the editor's.

#include "calibration/awb/wpcstate.h"

#include <map>
#include <string>
#include <vector>

namespace awb_calib {

// The texts of the eight light selections of the Options tab.
struct LightSelections {
  std::string xyRefLight = "D65";
  std::string xyIgnoreLight = "CWF";
  std::string tempDefaultLight = "D50";
  std::string spatialLight1 = "D50";
  std::string spatialLight2 = "D65";
  std::string singleColorEstLight[3] = {"A", "TL84", "D50"};
};

// Each selection's default when it is among the light names, else the first
// name (empty without names).
LightSelections defaultLightSelections(const std::vector<std::string>& lightNames);

// Before a run (GUI thread): each light's 3D-YUV curves from the record's light
// of the same name or the defaults, the record's exclusion ranges into the
// editor and, for V32, exclusion weights and blc2ForAwb offsets cleared and the
// earlier regions set to be computed (earlierAwbAct mode fixed).
void prepareCalibration(WpcState& state, WpcRecords& records, int platformIndex,
                        const std::vector<std::string>& lightNames);

struct WpcRunInput {
  int platformIndex = 0;
  std::vector<std::string> lightNames;  // at most kMaxLights take part
  std::vector<ColorInfo> colorInfos;    // one per light in light order; a missing one is all zeros
  LightSelections selections;
  bool useUvRegionOfIq = false;  // "Use the UV Region of IQ File"
  bool useXyRegionOfIq = false;  // "Use the XY Region of IQ File"
};

struct WpcRunResult {
  bool ok = false;  // false: a light had no usable neutral patch, or no rotated-YUV transform
  WpcState state;
  WpcRecords records;
};

// The calibration proper. fit: the RGB-to-XY fit (the bridge when empty); a
// failed fit keeps the state's weights and matrix, and the page log says why.
WpcRunResult calibrateWpc(WpcRunInput input, const WpcState& state, const WpcRecords& records, const WpcLogs& logs,
                          const Rgb2xyFit& fit = Rgb2xyFit());

struct WpcIqLights {
  bool ok = false;
  int lightCount = 0;  // the record's light sources
  std::vector<std::string> lightNames;
};

// Fills the editor from the record of the platform's layout and, when colour
// information is given, the lights' patches from it (a light without an entry
// takes zeros). Fails, changing nothing, when there is colour information for
// a number of lights other than pageLightCount.
WpcIqLights initWpcFromIq(WpcState& state, const WpcRecords& records, int platformIndex,
                          const std::map<std::string, ColorInfo>& colorInfos, size_t pageLightCount,
                          const WpcLogs& logs);

}  // namespace awb_calib
