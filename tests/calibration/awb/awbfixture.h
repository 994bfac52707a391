#pragma once
// Synthetic chart measurements for the AWB calibration tests, built from a
// forward model: a patch's channel is its reflectance times the light's level,
// with R divided by the light's R gain and B by its B gain, so the neutral
// patches' G/R and G/B are exactly the gains. Qt-free.

#include "calibration/ccm/colorinfo.h"

#include <string>
#include <vector>

namespace awbtest {

// Linear reflectances R, G, B of the 24 patches; the neutral row 18 to 23
// descends from white to black.
struct ChartReflectances {
  double r[24];
  double g[24];
  double b[24];
};
const ChartReflectances& standardChart();

struct LightSpec {
  std::string name;
  double rGain = 1.0;  // G / R of a neutral patch
  double bGain = 1.0;  // G / B of a neutral patch
  double level = 60000.0;
};

// The standard lights A, TL84, CWF, D50, D65, D75, HZ, U30 with their gains; any
// other name gets gains between them, chosen by its position in a list.
LightSpec standardLight(const std::string& name, int position = 0);
std::vector<LightSpec> standardLights(const std::vector<std::string>& names);

ColorInfo makeColorInfo(const LightSpec& light, const ChartReflectances& chart = standardChart());
std::vector<ColorInfo> makeColorInfos(const std::vector<LightSpec>& lights);

// A light without a measurement: every mean 0.
ColorInfo emptyColorInfo();

// Sets channel ('R', 'G' or 'B') of the given patches to value (1.0 is the chart
// finder's mark of a channel without usable pixels).
void setChannel(ColorInfo& info, char channel, const std::vector<int>& patches, float value);

// "A,TL84" -> {"A", "TL84"}.
std::vector<std::string> splitNames(const std::string& text, char separator = ',');

// A fresh folder under the system's temporary folder; removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies a file; false when it cannot.
bool copyFile(const std::string& from, const std::string& to);

// Makes folder/DLLs/ and copies script there as rgb2xyMatrixCalib.py (no copy
// when script is empty).
bool prepareScriptFolder(const std::string& folder, const std::string& script);

// The shipped fit script in the source tree.
std::string shippedScript(const std::string& sourceDir);

}  // namespace awbtest
