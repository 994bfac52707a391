/*
 * Writes the editor's white-point state into an AWB calibration record, with one store function
 * per record layout. Each store first builds a StoreView, which limits the lights to the record's
 * capacity and prepares their names, and puts those names into the record. Later steps find a
 * light's slot by name through findRecordLight, so the names have to be written before the
 * lookups. Cells of the 3D-YUV tables are merged into the state on the way, so a store changes the
 * editor's data too. An empty corner list leaves the record's old region in place.
 */
#include "calibration/awb/wpcstore.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awb/wpcrecordaccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace awb_calib {

namespace {

// One byte of the field is kept back for the terminating zero.
constexpr size_t kNameBytes = kAwbNameSize - 1;

void say(const LogSink& log, const std::string& line) {
  if (log) log(line);
}

// The argument order decides what a NaN becomes: std::min(hi, v) returns hi when the comparison
// fails, so the result is hi and not NaN.
float clampTo(double v, double lo, double hi) { return float(std::max(lo, std::min(hi, v))); }

// Halves go away from zero: 200.5 becomes 201 and -200.5 becomes -201.
int32_t roundHalfAway(double v) { return int32_t(std::round(v)); }

// The int16_t cast reads the low 16 bits of the code as signed before they widen, so the sign
// survives in the 32-bit field.
int32_t fixedXy(double v) { return int16_t(UtlFloatToFix_S0310(float(v))); }

// What the store reads of the editor, with the record's capacities applied.
class StoreView {
 public:
  // Two limits apply in turn: shown_ is what the state's arrays can hold, stored_ what the record
  // can hold as well. With 15 lights and a capacity of 14, stored_ is 14 and the warning speaks of
  // the last 1 of 15.
  StoreView(const WpcState& s, int lightCapacity, const LogSink& log) : log_(log) {
    const int given = std::max(0, s.shownLightCount);
    shown_ = std::min(given, kMaxLights);  // what the editor's arrays hold
    stored_ = std::min(shown_, lightCapacity);
    if (stored_ < given)
      say(log, "->WARNING(AWB): the AWB record holds " + std::to_string(lightCapacity) + " light sources; the last " +
                   std::to_string(given - stored_) + " of " + std::to_string(given) + " are not stored.");
    // Lights past stored_ get a name too, because the stores still look them up in the record.
    // They are cut without a warning, as their names are not written. A light without a name entry
    // gets an empty one.
    for (int i = 0; i < shown_; ++i) {
      const std::string name = i < int(s.shownLightNames.size()) ? s.shownLightNames[size_t(i)] : std::string();
      names_.push_back(i < stored_ ? recordName(name) : cutUtf8(name, kNameBytes));
    }
  }

  int shown() const { return shown_; }
  int stored() const { return stored_; }
  const std::string& name(int i) const { return names_[size_t(i)]; }

  // A name as the record holds it, with a warning when it is cut.
  std::string recordName(const std::string& name) const {
    const std::string cut = cutUtf8(name, kNameBytes);
    if (cut != name)
      say(log_, "->WARNING(AWB): the light name \"" + name + "\" is stored as \"" + cut + "\" (" +
                    std::to_string(kNameBytes) + " bytes at most).");
    return cut;
  }

  // A count cut to the record's capacity, with a warning when it is cut.
  int capped(int count, int capacity, const char* what) const {
    // A negative count is taken as 0. A count of 20 with capacity 16 returns 16 and logs that the
    // last 4 of 20 are not stored.
    count = std::max(0, count);
    if (count <= capacity) return count;
    say(log_, std::string("->WARNING(AWB): the AWB record holds ") + std::to_string(capacity) + " " + what +
                  "; the last " + std::to_string(count - capacity) + " of " + std::to_string(count) +
                  " are not stored.");
    return capacity;
  }

 private:
  // Held by reference, so the sink has to outlive the view.
  const LogSink& log_;
  int shown_ = 0;
  int stored_ = 0;
  std::vector<std::string> names_;
};

void writeName(char (&field)[kAwbNameSize], const std::string& name) {
  // Clearing the whole field first removes the tail of a longer old name and leaves the last byte
  // 0, since the copy stops at kNameBytes.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), std::min(name.size(), kNameBytes));
}

// The table cells read back into the editor's 3D-YUV row of a light.
void takeTableRow(AwbRtYuvRegion& row, const WpcStoreInput& input, int light) {
  // Lights without a table row keep the state's values, as do single empty cells. The result goes
  // into the state, from where the stores copy it to the record, so this has to run before those
  // copies.
  if (light >= int(input.yuvTables.size())) return;
  const YuvTableRow& cells = input.yuvTables[size_t(light)];
  for (int k = 0; k < 6; ++k) {
    if (cells.distance[k]) row.thcurve_u[k] = *cells.distance[k];
    if (cells.threshold[k]) row.thcure_th[k] = *cells.threshold[k];
  }
}

// The V32 light keeps these values as separate fields, so the row is copied piece by piece; the
// first-generation store assigns the whole struct.
void setRtYuv(float* thcurve, float* thcure, float* line, uint8_t* dis, const AwbRtYuvRegion& row) {
  std::copy(row.thcurve_u, row.thcurve_u + 6, thcurve);
  std::copy(row.thcure_th, row.thcure_th + 6, thcure);
  std::copy(row.lineVector, row.lineVector + 6, line);
  *dis = row.disP1P2;
}

// [x0, x1, y0, y1] of a rectangle's corners (x of corners 0 and 1, y of 0 and 2).
bool rectangleOf(const WpcCorners& c, double out[4]) {
  // On false, out is left unset, so callers have to test the result. Corners (10,20), (30,20),
  // (10,40), (30,40) give [10, 30, 20, 40].
  if (c.size() != 4) return false;
  out[0] = c[0].x;
  out[1] = c[1].x;
  out[2] = c[0].y;
  out[3] = c[2].y;
  return true;
}

void storeXyRange(const WpcCorners& corners, float* out) {
  double r[4];
  if (!rectangleOf(corners, r)) return;
  for (int k = 0; k < 4; ++k) out[k] = clampTo(r[k], -8.0, 8.0);
}

// The UV region's quadrilateral: vertices (x0, x1, x3, x2) and (y0, y1, y3, y2).
bool uvVertices(const WpcCorners& c, float u[4], float v[4]) {
  if (c.size() != 4) return false;
  // Swapping the last two corners turns row order into a walk round the outline. Corners (0,0),
  // (1,0), (0,1), (1,1) come out as (0,0), (1,0), (1,1), (0,1); unswapped, the sides would cross.
  const int order[4] = {0, 1, 3, 2};
  for (int k = 0; k < 4; ++k) {
    u[k] = clampTo(c[size_t(order[k])].x, 0.0, 255.0);
    v[k] = clampTo(c[size_t(order[k])].y, 0.0, 255.0);
  }
  return true;
}

// An exclusion range's region: UV in units of 1/uvScale, XY in S0310 codes.
bool excludeRegion(int domain, const WpcCorners& corners, double uvScale, int32_t out[4]) {
  double r[4];
  if (!rectangleOf(corners, r)) return false;
  // A UV edge at 100.25 becomes 201 with uvScale 2 (200.5 rounded) and 1604 with uvScale 16. XY
  // ignores uvScale.
  for (int k = 0; k < 4; ++k) out[k] = domain == 0 ? roundHalfAway(r[k] * uvScale) : fixedXy(r[k]);
  return true;
}

}  // namespace

// Fills the first-generation record. Lookups by name run over the shown lights, while gains go by
// index and cover just the stored ones.
void storeAwbCalibV21(WpcState& s, AwbCalibDataV21& r, const WpcStoreInput& input, const LogSink& log) {
  const StoreView view(s, kAwbV21LightSources, log);
  const int n = view.shown(), stored = view.stored();

  for (int i = 0; i < stored; ++i) {
    writeName(r.lightSourceName[i], view.name(i));
    writeName(r.lsUsedForYuvDet[i], view.name(i));
  }
  // With no light or a single one the record keeps its counts, although a single light's name and
  // gains are still written to slot 0.
  if (r.lightSourceNum != stored && stored > 1) {
    say(log, "->Info(AWB): Change AWB light number to " + std::to_string(stored));
    r.lightSourceNum = uint8_t(stored);
    r.lsUsedForYuvDetNum = stored;
  }

  for (int j = 0; j < n; ++j) {
    takeTableRow(s.yuvRegionParams[j], input, j);
    // A negative index means the record has no light of that name; the merged row then stays in
    // the state alone.
    const int k = findRecordLight(r, view.name(j));
    if (k >= 0) r.rtYuvRegion[k] = s.yuvRegionParams[j];
  }

  for (int m = 0; m < stored; ++m)
    for (int c = 0; c < 4; ++c) {
      // The indices swap here: the state keeps these gains by channel and then light, the record
      // by light and then channel.
      r.standardGainValue[m][c] = s.lightGains[c][m];
      r.defaultDayGainLow[m][c] = s.dayGainLow[m][c];
      r.defaultDayGainHigh[m][c] = s.dayGainHigh[m][c];
    }
  std::copy(s.nightGain, s.nightGain + 4, r.defaultNightGain);
  std::copy(s.targetGain, s.targetGain + 4, r.chrAdpttTargetGain);

  const SingleColorResult& single = s.singleColorResult;
  // The inner minimum keeps the reads inside the result's arrays, the cap keeps the writes inside
  // the record's 16 slots. The warning therefore counts from the already limited number.
  const int blocks = view.capped(std::min(single.blockCount, kMaxColorBlocks), 16, "colour blocks");
  r.colorBlockNum = uint16_t(blocks);
  for (int k = 0; k < blocks; ++k) {
    r.colorBlockIndex[k] = uint16_t(single.index[k] & 0xFFFF);
    r.colorBlockMeanC[k] = single.meanC[k];
    r.colorBlockMeanH[k] = single.meanH[k];
  }
  const int estimation =
      view.capped(std::min(single.lightCount, kMaxLights), kAwbV21LightSources, "estimation lights");
  r.estimationLightNum = uint16_t(estimation);
  for (int k = 0; k < estimation; ++k) {
    writeName(r.estimationLightName[k], view.recordName(single.name[k]));
    r.estimationRGain[k] = single.RGain[k];
    r.estimationBGain[k] = single.BGain[k];
  }

  std::copy(s.rgb2xyWeights, s.rgb2xyWeights + 3, r.pseudoLuminanceWeight);
  std::copy(s.rgb2xyMatrix, s.rgb2xyMatrix + 9, r.rotationMat);

  for (int j = 0; j < n; ++j) {
    const int k = findRecordLight(r, view.name(j));
    float u[4], v[4];
    if (k < 0 || !uvVertices(s.uvRegionCorners[j], u, v)) continue;
    std::copy(u, u + 4, r.uvRegion[k].u);
    std::copy(v, v + 4, r.uvRegion[k].v);
    r.uvRegion[k].u[4] = u[0];  // walked round and closed
    r.uvRegion[k].v[4] = v[0];
  }
  for (int j = 0; j < n; ++j) {
    const int k = findRecordLight(r, view.name(j));
    if (k < 0) continue;
    // Normal has to be stored before small is copied from it. Without corners, small takes the
    // normal range the record already had.
    storeXyRange(s.xyNormalCorners[j], r.xyRegion[k].normal);
    storeXyRange(s.xyBigCorners[j], r.xyRegion[k].big);
    // No IQ key of its own: the reader copies normal here, so the store does too.
    std::copy(r.xyRegion[k].normal, r.xyRegion[k].normal + 4, r.xyRegion[k].small);
  }

  // Repeats the rows by index after the lookups by name, so each stored slot ends with its own
  // light's row even when two lights share a name.
  for (int i = 0; i < stored; ++i) r.rtYuvRegion[i] = s.yuvRegionParams[i];
  std::copy(s.yuvAuxiliaryLine, s.yuvAuxiliaryLine + 16, r.rgb2RotationYuvMat);
  // The fit is handed nothing but the record, so the values it works from have to be stored by
  // now.
  AwbCalibrator::fitLineRgBg(r);

  const int w = input.rawWidth, h = input.rawHeight;
  if (w > 0 && h > 0) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The stored count is limited to 0 to 5 before it bounds the loop over the names. With no
    // entry, neither a name nor a window is written.
    const int entries = std::max(0, std::min<int>(r.resolutionNum, 5));
    bool known = false;
    for (int k = 0; k < entries; ++k) known = known || textOf(r.resolutionName[k]) == size;
    if (known || entries >= 1) {
      if (!known) writeName(r.resolutionName[0], size);
      const uint16_t window[4] = {0, 0, uint16_t(std::min(w, 65535)), uint16_t(std::min(h, 65535))};
      std::copy(window, window + 4, r.mainWindow[0]);
    }
  }

  for (int k = 0; k < kExcludeRanges; ++k) {
    AwbExtraWpRangeV21& range = r.extraWpRange[k];
    const int domain = s.excludeDomain[k];
    // An empty range is cleared, whereas a UV or XY range without four corners keeps what the
    // record has. Since a cleared range and a UV range both carry domain 0, mode tells them apart.
    if (domain == -1) {
      range.domain = 0;
      range.mode = 0;
      std::fill(range.region, range.region + 4, 0);
    } else if (domain == 0 || domain == 1) {
      int32_t region[4];
      if (!excludeRegion(domain, s.excludeCorners[k], 2.0, region)) continue;
      range.mode = 1;
      range.domain = uint8_t(domain);
      std::copy(region, region + 4, range.region);
    }
  }
}

// Fills the V32 record in the same order as the first-generation store. Here a light's name,
// gains, regions and 3D-YUV values sit together in one lightSource entry.
void storeAwbCalibV32(WpcState& s, AwbCalibDataV32& r, const WpcStoreInput& input, const LogSink& log) {
  const StoreView view(s, kAwbV32LightSources, log);
  const int n = view.shown(), stored = view.stored();

  for (int i = 0; i < stored; ++i) writeName(r.lightSource[i].name, view.name(i));
  if (r.lightSourceNum != stored && stored > 1) {
    say(log, "->Info(AWB): Change AWB light number to " + std::to_string(stored));
    r.lightSourceNum = stored;
  }

  for (int j = 0; j < n; ++j) {
    takeTableRow(s.yuvRegionParams[j], input, j);
    const int k = findRecordLight(r, view.name(j));
    if (k < 0) continue;
    AwbLightSourceV32& l = r.lightSource[k];
    setRtYuv(l.thcurve_u, l.thcure_th, l.lineVector, &l.disP1P2, s.yuvRegionParams[j]);
  }

  for (int m = 0; m < stored; ++m)
    for (int c = 0; c < 4; ++c) {
      r.lightSource[m].standardGainValue[c] = s.lightGains[c][m];
      r.lightSource[m].defaultDayGainLow[c] = s.dayGainLow[m][c];
      r.lightSource[m].defaultDayGainHigh[c] = s.dayGainHigh[m][c];
    }
  std::copy(s.nightGain, s.nightGain + 4, r.defaultNightGain);

  const SingleColorResult& single = s.singleColorResult;
  // This layout has room for 24 colour blocks, and below for 7 estimation lights.
  const int blocks = view.capped(std::min(single.blockCount, kMaxColorBlocks), 24, "colour blocks");
  r.colorBlockNum = blocks;
  for (int k = 0; k < blocks; ++k) {
    r.colorBlock[k].index = uint16_t(single.index[k] & 0xFFFF);
    r.colorBlock[k].meanC = single.meanC[k];
    r.colorBlock[k].meanH = single.meanH[k];
  }
  const int estimation = view.capped(std::min(single.lightCount, kMaxLights), 7, "estimation lights");
  r.estimationLightNum = estimation;
  for (int k = 0; k < estimation; ++k) {
    writeName(r.lsUsedForEstimation[k].name, view.recordName(single.name[k]));
    r.lsUsedForEstimation[k].RGain = single.RGain[k];
    r.lsUsedForEstimation[k].BGain = single.BGain[k];
  }

  std::copy(s.rgb2xyWeights, s.rgb2xyWeights + 3, r.pseudoLuminanceWeight);
  std::copy(s.rgb2xyMatrix, s.rgb2xyMatrix + 9, r.rotationMat);

  for (int j = 0; j < n; ++j) {
    const int k = findRecordLight(r, view.name(j));
    float u[4], v[4];
    if (k < 0 || !uvVertices(s.uvRegionCorners[j], u, v)) continue;
    // Four vertices suffice here; the first-generation layout repeats the first one as a fifth.
    std::copy(u, u + 4, r.lightSource[k].u);
    std::copy(v, v + 4, r.lightSource[k].v);
  }
  for (int j = 0; j < n; ++j) {
    const int k = findRecordLight(r, view.name(j));
    if (k < 0) continue;
    storeXyRange(s.xyNormalCorners[j], r.lightSource[k].normal);
    storeXyRange(s.xyBigCorners[j], r.lightSource[k].big);
  }

  for (int p = 0; p < kEarlierRanges; ++p) {
    double outer[4], inner[4];
    // The outer and inner rectangles are replaced as a pair: if either lacks its four corners, the
    // record keeps both old ones.
    if (!rectangleOf(s.earlierOuterCorners[p], outer) || !rectangleOf(s.earlierInnerCorners[p], inner)) continue;
    for (int k = 0; k < 4; ++k) {
      r.earlierAwbActXyRegion[p].big[k] = fixedXy(clampTo(outer[k], -8.0, 8.0));
      r.earlierAwbActXyRegion[p].normal[k] = fixedXy(clampTo(inner[k], -8.0, 8.0));
    }
  }
  // Set on each store, whatever the record had before.
  r.yuvDetectionEnable = true;

  for (int i = 0; i < stored; ++i) {
    AwbLightSourceV32& l = r.lightSource[i];
    setRtYuv(l.thcurve_u, l.thcure_th, l.lineVector, &l.disP1P2, s.yuvRegionParams[i]);
  }
  std::copy(s.yuvAuxiliaryLine, s.yuvAuxiliaryLine + 16, r.rgb2RotationYuvMat);
  AwbCalibrator::fitLineRgBgV32(r);

  const int w = input.rawWidth, h = input.rawHeight;
  // The window is replaced just when the record's resolution name equals the RAW size, such as
  // "4000x3000"; for another size both name and window stay.
  if (w > 0 && h > 0 && textOf(r.resolutionName) == std::to_string(w) + "x" + std::to_string(h)) {
    const float window[4] = {0.0f, 0.0f, float(w), float(h)};
    std::copy(window, window + 4, r.mainWindow);
  }

  for (int k = 0; k < kExcludeRanges; ++k) {
    AwbExtraWpRangeV32& range = r.extraWpRange[k];
    const int domain = s.excludeDomain[k];
    if (domain == -1) {
      range.domain = 0;
      std::fill(range.region, range.region + 4, 0);
    } else if (domain == 0 || domain == 1) {
      int32_t region[4];
      if (excludeRegion(domain, s.excludeCorners[k], 16.0, region)) {
        range.domain = domain;
        std::copy(region, region + 4, range.region);
      }
    }
    // The weight is stored for each range, also when its region was cleared or kept.
    range.weight[0] = s.excludeWeights[k];
  }
}

}  // namespace awb_calib
