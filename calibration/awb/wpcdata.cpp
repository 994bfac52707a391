/*
 * Turns AWB record values, or the patch values of a calibration run, into the corner lists and
 * points of the white-point editor, all held in one WpcState. Loading copies a record's gains,
 * transforms and ranges straight into the state. A run instead fills the patch arrays first and
 * then has points, UV regions and XY ranges built from them: the UV regions read patchRgb and
 * patchUv, the XY ranges read patchXy, so those arrays must be up to date before a builder is
 * called. Both record layouts go through the same templates, which take a record's own region for
 * a light or compute one.
 */
#include "calibration/awb/wpcdata.h"

#include "calibration/awb/wpcrecordaccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace awb_calib {

namespace {

// A negative count becomes 0 and a large one kMaxLights, so the loops below stay inside the
// per-light arrays of the state.
int heldLights(int lights) { return std::max(0, std::min(lights, kMaxLights)); }

// The rectangle [x0, x1, y0, y1] scaled down by divisor.
template <typename T>
WpcCorners rectangleCorners(const T* r, double divisor) {
  // The order is fixed, not sorted: r[2] gives the first (upper) line and r[3] the second. With
  // divisor 1024, {512, 1024, 768, 256} becomes (0.5, 0.75), (1, 0.75), (0.5, 0.25), (1, 0.25).
  // The divisor is a double, so integer bounds keep their fraction: 101 / 2.0 is 50.5.
  const double x0 = r[0] / divisor, x1 = r[1] / divisor, y0 = r[2] / divisor, y1 = r[3] / divisor;
  return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
}

// A quadrilateral given as vertices 0 to 3: its upper line runs from vertex 0
// to 1, its lower line from vertex 3 to 2.
WpcCorners uvCorners(const float* u, const float* v) {
  // Vertex 3 comes before vertex 2 because the vertices run round the outline while a corner list
  // holds two lines that both run the same way. Without the swap the lower line would be reversed.
  return {{u[0], v[0]}, {u[1], v[1]}, {u[3], v[3]}, {u[2], v[2]}};
}

// Domain -1 marks a slot as empty; its old corners stay in the list, so the domain has to be
// checked before they are used. A domain other than 0 or 1 leaves the whole slot as it was. Domain
// 0 bounds are scaled by uvDivisor, which differs between the record layouts, domain 1 bounds by
// 1024.
template <typename Range>
void loadExcludeRanges(WpcState& state, const Range* ranges, double uvDivisor) {
  for (int k = 0; k < kExcludeRanges; ++k) {
    const Range& r = ranges[k];
    const bool zero = r.region[0] == 0 && r.region[1] == 0 && r.region[2] == 0 && r.region[3] == 0;
    if (r.mode == 0 || zero) {
      state.excludeDomain[k] = -1;
    } else if (r.domain == 0 || r.domain == 1) {
      state.excludeDomain[k] = int(r.domain);
      state.excludeCorners[k] = rectangleCorners(r.region, r.domain == 0 ? uvDivisor : 1024.0);
    }
  }
}

// Starts from a fresh result so that entries of an earlier, longer load don't survive behind the
// new counts. The callers cut both counts to the sizes of their source arrays.
void loadSingleColor(SingleColorResult& out, int blocks, const uint16_t* index, const float* meanC,
                     const float* meanH, int lights, const std::string* names, const float* rGains,
                     const float* bGains) {
  out = SingleColorResult();
  out.blockCount = blocks;
  for (int k = 0; k < blocks; ++k) {
    out.index[k] = index[k];
    out.meanC[k] = meanC[k];
    out.meanH[k] = meanH[k];
  }
  out.lightCount = lights;
  for (int k = 0; k < lights; ++k) {
    out.name[k] = names[k];
    out.RGain[k] = rGains[k];
    out.BGain[k] = bGains[k];
  }
}

// Lights are matched to the record by name, not by index, since the page may list them in another
// order. A light past the end of lightNames gets an empty name, which never matches, and so falls
// through to the computed region.
template <typename Record>
void buildUvRegions(WpcState& state, const Record& record, int lights, const std::vector<std::string>& lightNames,
                    bool useIqRegion) {
  lights = heldLights(lights);
  for (int i = 0; i < lights; ++i) {
    const std::string name = i < int(lightNames.size()) ? lightNames[size_t(i)] : std::string();
    const int found = useIqRegion ? findRecordLight(record, name) : -1;
    if (found >= 0) {
      const RecordUv uv = recordUv(record, found);
      state.uvRegionCorners[i] = uvCorners(uv.u, uv.v);
      continue;
    }
    // Computed from this light's own patches. An empty result keeps the corners the light had
    // before, so call clearChartData first if old regions must not show through.
    WpcCorners corners = AwbCalibrator::calcUvRegion(&state.patchRgb[i][0][0], &state.patchUv[i][0][0], 1.0, 18.0);
    if (!corners.empty()) state.uvRegionCorners[i] = corners;
  }
}

// Works in three passes: the mean position of each light's grey patches, the gaps between
// neighbours in ascending x, then the two ranges of each light. All means are needed before the
// first range can be built, because a range's width depends on the neighbouring lights.
template <typename Record>
void buildXyRanges(WpcState& state, const Record& record, int lights, const std::vector<std::string>& lightNames,
                   bool useIqRange) {
  lights = heldLights(lights);
  if (lights == 0) return;
  std::vector<float> mx(static_cast<size_t>(lights)), my(static_cast<size_t>(lights));
  std::vector<int> order(static_cast<size_t>(lights));
  for (int i = 0; i < lights; ++i) {
    float sx = 0.0f, sy = 0.0f;
    // kBlackPatch itself is left out. The divisor 5 below has to match the number of patches
    // summed here.
    for (int p = kWhitePatch; p < kBlackPatch; ++p) {
      sx += state.patchXy[i][p][0];
      sy += state.patchXy[i][p][1];
    }
    mx[size_t(i)] = sx / 5.0f;
    my[size_t(i)] = sy / 5.0f;
    order[size_t(i)] = i;
  }
  // Ascending x; equal x keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int l, int r) { return mx[size_t(l)] < mx[size_t(r)]; });
  // gap[k] is the x distance between the lights ranked k and k + 1, so there is one gap fewer than
  // lights and none for a single light.
  std::vector<float> gap(size_t(lights > 1 ? lights - 1 : 0));
  for (int k = 0; k + 1 < lights; ++k)
    gap[size_t(k)] = std::fabs(mx[size_t(order[size_t(k) + 1])] - mx[size_t(order[size_t(k)])]);

  for (int i = 0; i < lights; ++i) {
    const std::string name = i < int(lightNames.size()) ? lightNames[size_t(i)] : std::string();
    const int found = useIqRange ? findRecordLight(record, name) : -1;
    if (found >= 0) {
      const RecordXy xy = recordXy(record, found);
      state.xyBigCorners[i] = rectangleCorners(xy.big, 1.0);
      state.xyNormalCorners[i] = rectangleCorners(xy.normal, 1.0);
      continue;
    }
    // The light's rank in x; order holds each index once, so the search succeeds.
    const int p = int(std::find(order.begin(), order.end(), i) - order.begin());
    const float x = mx[size_t(i)], y = my[size_t(i)];
    float left = 0.1f, right = 0.1f;  // a single light has no neighbour to reach
    // Neighbours meet half-way, and an end light uses its one gap on both sides. Means of 0.30,
    // 0.36 and 0.46 give gaps of 0.06 and 0.10, hence the ranges 0.27 to 0.33, 0.33 to 0.41 and
    // 0.41 to 0.51.
    if (lights > 1) {
      left = (p == 0 ? gap[0] : gap[size_t(p) - 1]) / 2;
      right = (p == lights - 1 ? gap[size_t(p) - 1] : gap[size_t(p)]) / 2;
    }
    // Both ranges share the same x bounds and differ in height alone: a y mean of 0.35 gives 0.27
    // to 0.43 for the normal range and 0.24 to 0.46 for the big one. The larger y goes first, as
    // the upper line.
    auto range = [&](float half) {
      const double x0 = double(x - left), x1 = double(x + right);
      const double top = double(y + half), bottom = double(y - half);
      return WpcCorners{{x0, top}, {x1, top}, {x0, bottom}, {x1, bottom}};
    };
    state.xyNormalCorners[i] = range(0.08f);
    state.xyBigCorners[i] = range(0.11f);
  }
}

}  // namespace

// Touches points and corner lists alone; gains, transforms, patch arrays and excludeDomain keep
// their values.
void clearChartData(WpcState& state) {
  for (int i = 0; i < kMaxLights; ++i) {
    state.uvPatchPoints[i].clear();
    state.xyPatchPoints[i].clear();
    state.uvRegionCorners[i].clear();
    state.xyBigCorners[i].clear();
    state.xyNormalCorners[i].clear();
  }
  for (WpcCorners& c : state.excludeCorners) c.clear();
  for (int k = 0; k < kEarlierRanges; ++k) {
    state.earlierOuterCorners[k].clear();
    state.earlierInnerCorners[k].clear();
  }
}

// The count is cut to the record's capacity as well as the state's, as both are indexed by light.
// State rows past the count keep what they held.
void loadWpcFromCalibV21(WpcState& state, const AwbCalibDataV21& record, int lights) {
  lights = std::min(heldLights(lights), kAwbV21LightSources);
  for (int i = 0; i < lights; ++i) {
    state.yuvRegionParams[i] = record.rtYuvRegion[i];
    for (int c = 0; c < 4; ++c) {
      // The indices are swapped on purpose: the state holds one row per channel, the record one
      // row per light.
      state.lightGains[c][i] = record.standardGainValue[i][c];
      state.dayGainLow[i][c] = record.defaultDayGainLow[i][c];
      state.dayGainHigh[i][c] = record.defaultDayGainHigh[i][c];
    }
  }
  std::copy(record.defaultNightGain, record.defaultNightGain + 4, state.nightGain);
  std::copy(record.chrAdpttTargetGain, record.chrAdpttTargetGain + 4, state.targetGain);

  // Cut to the size of names, which is filled from the record's fixed-size text fields.
  const int estimation = std::min<int>(record.estimationLightNum, kAwbV21LightSources);
  std::string names[kAwbV21LightSources];
  for (int k = 0; k < estimation; ++k) names[k] = textOf(record.estimationLightName[k]);
  loadSingleColor(state.singleColorResult, std::min<int>(record.colorBlockNum, 16), record.colorBlockIndex,
                  record.colorBlockMeanC, record.colorBlockMeanH, estimation, names, record.estimationRGain,
                  record.estimationBGain);

  std::copy(record.pseudoLuminanceWeight, record.pseudoLuminanceWeight + 3, state.rgb2xyWeights);
  std::copy(record.rotationMat, record.rotationMat + 9, state.rgb2xyMatrix);
  std::copy(record.rgb2RotationYuvMat, record.rgb2RotationYuvMat + 16, state.yuvAuxiliaryLine);

  for (int i = 0; i < lights; ++i) {
    state.uvRegionCorners[i] = uvCorners(record.uvRegion[i].u, record.uvRegion[i].v);
    state.xyBigCorners[i] = rectangleCorners(record.xyRegion[i].big, 1.0);
    state.xyNormalCorners[i] = rectangleCorners(record.xyRegion[i].normal, 1.0);
  }
  // V21 holds UV bounds in halves and V32 in sixteenths: a bound of 120 is stored as 240 here and
  // as 1920 there.
  loadExcludeRanges(state, record.extraWpRange, 2.0);
}

// Follows the V21 loader, but this layout keeps a light's values together in one struct, so they
// are gathered field by field. targetGain isn't set here and keeps its earlier value.
void loadWpcFromCalibV32(WpcState& state, const AwbCalibDataV32& record, int lights) {
  lights = std::min(heldLights(lights), kAwbV32LightSources);
  for (int i = 0; i < lights; ++i) {
    const AwbLightSourceV32& l = record.lightSource[i];
    AwbRtYuvRegion& rt = state.yuvRegionParams[i];
    std::copy(l.thcurve_u, l.thcurve_u + 6, rt.thcurve_u);
    std::copy(l.thcure_th, l.thcure_th + 6, rt.thcure_th);
    std::copy(l.lineVector, l.lineVector + 6, rt.lineVector);
    rt.disP1P2 = l.disP1P2;
    for (int c = 0; c < 4; ++c) {
      state.lightGains[c][i] = l.standardGainValue[c];
      state.dayGainLow[i][c] = l.defaultDayGainLow[c];
      state.dayGainHigh[i][c] = l.defaultDayGainHigh[c];
    }
  }
  std::copy(record.defaultNightGain, record.defaultNightGain + 4, state.nightGain);

  // loadSingleColor takes parallel arrays, so the record's structs are spread over local ones. The
  // limits 24 and 7 are the sizes of those arrays, and a negative count loads nothing.
  const int blocks = std::max(0, std::min<int>(record.colorBlockNum, 24));
  uint16_t index[24];
  float meanC[24], meanH[24];
  for (int k = 0; k < blocks; ++k) {
    index[k] = record.colorBlock[k].index;
    meanC[k] = record.colorBlock[k].meanC;
    meanH[k] = record.colorBlock[k].meanH;
  }
  const int estimation = std::max(0, std::min<int>(record.estimationLightNum, 7));
  std::string names[7];
  float rGains[7], bGains[7];
  for (int k = 0; k < estimation; ++k) {
    names[k] = textOf(record.lsUsedForEstimation[k].name);
    rGains[k] = record.lsUsedForEstimation[k].RGain;
    bGains[k] = record.lsUsedForEstimation[k].BGain;
  }
  loadSingleColor(state.singleColorResult, blocks, index, meanC, meanH, estimation, names, rGains, bGains);

  std::copy(record.pseudoLuminanceWeight, record.pseudoLuminanceWeight + 3, state.rgb2xyWeights);
  std::copy(record.rotationMat, record.rotationMat + 9, state.rgb2xyMatrix);
  std::copy(record.rgb2RotationYuvMat, record.rgb2RotationYuvMat + 16, state.yuvAuxiliaryLine);

  for (int i = 0; i < lights; ++i) {
    const AwbLightSourceV32& l = record.lightSource[i];
    state.uvRegionCorners[i] = uvCorners(l.u, l.v);
    state.xyBigCorners[i] = rectangleCorners(l.big, 1.0);
    state.xyNormalCorners[i] = rectangleCorners(l.normal, 1.0);
  }
  // Taken for each range, empty ones included; of a range's weights the editor gets the first.
  for (int k = 0; k < kExcludeRanges; ++k) state.excludeWeights[k] = record.extraWpRange[k].weight[0];
  loadExcludeRanges(state, record.extraWpRange, 16.0);

  // Must follow the loop that loads the XY ranges, as the automatic mode derives the earlier
  // ranges from them. In the other modes the record's own regions count, stored in 1/1024 units.
  if (record.earlierAwbActMode == 0) {  // CALIB_AWB_EARLACT_XYREG_AUTO: derived from the ranges
    AwbCalibrator::packWpcBoundaryV32(state.xyNormalCorners, state.xyBigCorners, lights, state.earlierInnerCorners,
                                      state.earlierOuterCorners);
  } else {
    for (int k = 0; k < kEarlierRanges; ++k) {
      state.earlierInnerCorners[k] = rectangleCorners(record.earlierAwbActXyRegion[k].normal, 1024.0);
      state.earlierOuterCorners[k] = rectangleCorners(record.earlierAwbActXyRegion[k].big, 1024.0);
    }
  }
}

// The shift drops the low eight bits without rounding, so 33000 becomes 128. Points are cleared
// first, so a second call replaces them instead of adding 24 more.
void fillColorPatchPointsUV(WpcState& state, int lights) {
  lights = heldLights(lights);
  for (int i = 0; i < lights; ++i) {
    std::vector<WpcPoint>& points = state.uvPatchPoints[i];
    points.clear();
    points.reserve(kPatches);
    for (int j = 0; j < kPatches; ++j)
      points.push_back({double(state.patchUv[i][j][0] >> 8), double(state.patchUv[i][j][1] >> 8)});
  }
}

// patchXy must already hold the values divided by 1024; nothing is scaled here.
void fillColorPatchPointsXY(WpcState& state, int lights) {
  lights = heldLights(lights);
  for (int i = 0; i < lights; ++i) {
    std::vector<WpcPoint>& points = state.xyPatchPoints[i];
    points.clear();
    points.reserve(kPatches);
    for (int j = 0; j < kPatches; ++j) points.push_back({state.patchXy[i][j][0], state.patchXy[i][j][1]});
  }
}

void buildUvRegionsV21(WpcState& state, const AwbCalibDataV21& record, int lights,
                       const std::vector<std::string>& lightNames, bool useIqRegion) {
  buildUvRegions(state, record, lights, lightNames, useIqRegion);
}

void buildUvRegionsV32(WpcState& state, const AwbCalibDataV32& record, int lights,
                       const std::vector<std::string>& lightNames, bool useIqRegion) {
  buildUvRegions(state, record, lights, lightNames, useIqRegion);
}

void buildXyRangesV21(WpcState& state, const AwbCalibDataV21& record, int lights,
                      const std::vector<std::string>& lightNames, bool useIqRange) {
  buildXyRanges(state, record, lights, lightNames, useIqRange);
}

void buildXyRangesV32(WpcState& state, const AwbCalibDataV32& record, int lights,
                      const std::vector<std::string>& lightNames, bool useIqRange) {
  buildXyRanges(state, record, lights, lightNames, useIqRange);
}

// The ranges' mode stays as it is. loadExcludeRanges still reads them as empty, because it also
// treats a region of four zeros as unset.
void clearExcludeRangesV21(WpcState& state, AwbCalibDataV21& record) {
  for (int k = 0; k < kExcludeRanges; ++k) {
    std::fill(record.extraWpRange[k].region, record.extraWpRange[k].region + 4, 0);
    state.excludeDomain[k] = -1;
  }
  record.mainWindowMode = 0;
}

void clearExcludeRangesV32(WpcState& state, AwbCalibDataV32& record) {
  for (int k = 0; k < kExcludeRanges; ++k) {
    std::fill(record.extraWpRange[k].region, record.extraWpRange[k].region + 4, 0);
    state.excludeDomain[k] = -1;
  }
  record.mainWindowMode = 0;
}

}  // namespace awb_calib
