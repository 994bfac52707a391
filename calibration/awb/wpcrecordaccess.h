#pragma once
// The light sources of the two AWB records behind one set of accessors, for the
// code that treats both layouts alike. Internal to calib_awb_core.

#include "calib/awbrecords.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace awb_calib {

template <size_t N>
std::string textOf(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

inline int recordLightCount(const AwbCalibDataV21& r) { return std::min<int>(r.lightSourceNum, kAwbV21LightSources); }
inline int recordLightCount(const AwbCalibDataV32& r) {
  return std::max(0, std::min<int>(r.lightSourceNum, kAwbV32LightSources));
}

inline std::string recordLightName(const AwbCalibDataV21& r, int i) { return textOf(r.lightSourceName[i]); }
inline std::string recordLightName(const AwbCalibDataV32& r, int i) { return textOf(r.lightSource[i].name); }

// The first light of the record with this exact name; an unnamed light never
// matches. -1 when there is none.
template <typename Record>
int findRecordLight(const Record& record, const std::string& name) {
  if (name.empty()) return -1;
  const int lights = recordLightCount(record);
  for (int i = 0; i < lights; ++i)
    if (recordLightName(record, i) == name) return i;
  return -1;
}

struct RecordUv {
  const float* u;
  const float* v;
};
inline RecordUv recordUv(const AwbCalibDataV21& r, int i) { return {r.uvRegion[i].u, r.uvRegion[i].v}; }
inline RecordUv recordUv(const AwbCalibDataV32& r, int i) { return {r.lightSource[i].u, r.lightSource[i].v}; }

struct RecordXy {
  const float* normal;
  const float* big;
};
inline RecordXy recordXy(const AwbCalibDataV21& r, int i) { return {r.xyRegion[i].normal, r.xyRegion[i].big}; }
inline RecordXy recordXy(const AwbCalibDataV32& r, int i) { return {r.lightSource[i].normal, r.lightSource[i].big}; }

}  // namespace awb_calib
