/*
 * Builds synthetic white-balance measurements with known gains, and sets up folders on disk for a
 * calibration script. Light names become gain pairs, which then scale the chart reflectances into
 * R, G and B values for 24 patches. The temporary folder lasts as long as its owning object, so
 * paths inside it must not be used afterwards.
 */
#include "awbfixture.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace awbtest {

namespace {

struct NamedGains {
  const char* name;
  double rGain;
  double bGain;
};

// Typical raw white-balance gains of a sensor: warm lights need more blue gain.
constexpr NamedGains kLights[] = {
    {"HZ", 1.00, 3.30}, {"A", 1.12, 2.90},   {"U30", 1.30, 2.50}, {"TL84", 1.45, 2.20},
    {"CWF", 1.56, 2.12}, {"D50", 1.72, 1.78}, {"D65", 1.95, 1.55}, {"D75", 2.08, 1.45},
};

// A nonzero result from remove stops the nftw walk, leaving the remaining entries in place.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

const ChartReflectances& standardChart() {
  // The last six patches have equal values in all three channels, so they are neutral greys.
  static const ChartReflectances chart = {
      {0.17, 0.55, 0.17, 0.11, 0.27, 0.20, 0.65, 0.10, 0.55, 0.12, 0.36, 0.72,
       0.04, 0.10, 0.45, 0.80, 0.53, 0.02, 0.90, 0.59, 0.36, 0.19, 0.09, 0.03},
      {0.10, 0.38, 0.20, 0.15, 0.23, 0.50, 0.25, 0.12, 0.12, 0.06, 0.50, 0.38,
       0.06, 0.30, 0.04, 0.58, 0.12, 0.22, 0.90, 0.59, 0.36, 0.19, 0.09, 0.03},
      {0.07, 0.30, 0.33, 0.07, 0.43, 0.42, 0.06, 0.38, 0.14, 0.15, 0.09, 0.05,
       0.27, 0.08, 0.05, 0.05, 0.30, 0.38, 0.90, 0.59, 0.36, 0.19, 0.09, 0.03},
  };
  return chart;
}

LightSpec standardLight(const std::string& name, int position) {
  for (const NamedGains& l : kLights)
    if (name == l.name) return {name, l.rGain, l.bGain};
  // Unknown names walk the warm-to-cold locus in small steps.
  const double t = (position % 16) / 15.0;
  return {name, 1.0 + 1.1 * t, 3.3 - 1.9 * t};
}

std::vector<LightSpec> standardLights(const std::vector<std::string>& names) {
  std::vector<LightSpec> lights;
  for (size_t i = 0; i < names.size(); ++i) lights.push_back(standardLight(names[i], int(i)));
  return lights;
}

ColorInfo makeColorInfo(const LightSpec& light, const ChartReflectances& chart) {
  ColorInfo info;
  for (int p = 0; p < 24; ++p) {
    // Dividing by the gain makes that gain the exact correction: at level 1, D65 turns a 0.90 grey
    // into R 0.46 and B 0.58, and multiplying by 1.95 and 1.55 restores 0.90.
    info.R[p] = float(chart.r[p] * light.level / light.rGain);
    info.G[p] = float(chart.g[p] * light.level);
    info.B[p] = float(chart.b[p] * light.level / light.bGain);
  }
  return info;
}

std::vector<ColorInfo> makeColorInfos(const std::vector<LightSpec>& lights) {
  std::vector<ColorInfo> infos;
  for (const LightSpec& l : lights) infos.push_back(makeColorInfo(l));
  return infos;
}

ColorInfo emptyColorInfo() {
  ColorInfo info;
  for (int p = 0; p < 24; ++p) info.R[p] = info.G[p] = info.B[p] = 0.0f;
  return info;
}

void setChannel(ColorInfo& info, char channel, const std::vector<int>& patches, float value) {
  // Any letter other than R or G selects blue; patch indices are unchecked and must lie in 0 to
  // 23.
  float* values = channel == 'R' ? info.R : (channel == 'G' ? info.G : info.B);
  for (int p : patches) values[p] = value;
}

std::vector<std::string> splitNames(const std::string& text, char separator) {
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string name;
  while (std::getline(in, name, separator))
    if (!name.empty()) names.push_back(name);
  return names;
}

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/awbcal-XXXXXX";
  // mkdtemp fills in the X characters in place, hence the writable buffer; on failure path_ stays
  // empty and the destructor removes nothing.
  if (mkdtemp(&pattern[0])) path_ = pattern;
}

TempFolder::~TempFolder() {
  // FTW_DEPTH visits contents before their directory, which remove needs to be empty; FTW_PHYS
  // keeps the walk from following symbolic links out of the folder.
  if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  // Checked before the output is opened, so a missing source doesn't truncate an existing
  // destination.
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return bool(out);
}

bool prepareScriptFolder(const std::string& folder, const std::string& script) {
  const std::string dlls = folder + "/DLLs";
  // An existing entry is accepted so a folder can be prepared again; mkdir creates one level only,
  // so the parent must exist.
  if (::mkdir(dlls.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return script.empty() || copyFile(script, dlls + "/rgb2xyMatrixCalib.py");
}

std::string shippedScript(const std::string& sourceDir) {
  return sourceDir + "/calibration/awb/DLLs/rgb2xyMatrixCalib.py";
}

}  // namespace awbtest
