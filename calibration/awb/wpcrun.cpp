/*
 * Runs the white-point calibration from measured patch colours, or sets the editor up from a
 * stored record and optional patch colours. A run goes from patch values to gains, then to YUV and
 * UV regions, then through the RGB-to-XY fit to XY ranges, each stage reading what the one before
 * left in the state. It works on copies of the state and records and hands them back with an ok
 * flag, while the preparation and the set-up from a record change the caller's state directly.
 * Lights are matched between page, record and selections by name.
 */
#include "calibration/awb/wpcrun.h"

#include "calibration/awb/wpcdata.h"
#include "calibration/awb/wpcrecordaccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace awb_calib {

namespace {

constexpr int kColorBlocks[6] = {15, 13, 5, 10, 14, 16};
// The two tables are used in pairs by index, from distance 50 with threshold 0.1 up to 142 with
// 4.0, for lights the record doesn't know.
constexpr float kDefaultDistances[6] = {50, 54, 70, 78, 110, 142};
constexpr float kDefaultThresholds[6] = {0.1f, 0.2f, 0.2f, 0.76f, 1.0f, 4.0f};

// An empty sink drops the line, so callers may leave either log unset.
void say(const LogSink& sink, const std::string& line) {
  if (sink) sink(line);
}

// Stands for a light without measurements. Its zero channels give no gain ratio, so in
// calibrateWpc such a light ends the run with the grey patch error.
ColorInfo zeroColorInfo() {
  ColorInfo info;
  std::memset(&info, 0, sizeof info);
  return info;
}

// A mean to its 16-bit triplet value: nearest, ties to even.
uint16_t patchValue(float mean) {
  // 2.5 gives 2 and 3.5 gives 4. The negated test also sends NaN to 0, and the upper limit is
  // checked before the cast because converting a float outside the 16-bit range is undefined.
  const float v = std::nearbyint(mean);
  if (!(v > 0.0f)) return 0;
  return v >= 65535.0f ? uint16_t(65535) : uint16_t(v);
}

// The triplets are stored blue first, despite the name patchRgb; code that reads a channel by
// index depends on this order.
void fillPatches(WpcState& s, int light, const ColorInfo& info) {
  for (int p = 0; p < kPatches; ++p) {
    s.patchRgb[light][p][0] = patchValue(info.B[p]);
    s.patchRgb[light][p][1] = patchValue(info.G[p]);
    s.patchRgb[light][p][2] = patchValue(info.R[p]);
  }
}

// The first match counts when a name occurs twice; -1 tells that the name isn't in the list.
int positionOf(const std::vector<std::string>& names, const std::string& name) {
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : int(at - names.begin());
}

// The record's exclusion ranges into the editor: a range never set (mode 0) is
// empty; a range of another domain keeps what the editor had.
template <typename Range>
void takeExcludeRanges(WpcState& s, const Range* ranges, double uvDivisor) {
  for (int k = 0; k < kExcludeRanges; ++k) {
    const Range& r = ranges[k];
    if (r.mode == 0) {
      s.excludeDomain[k] = -1;
    } else if (r.domain == 0 || r.domain == 1) {
      s.excludeDomain[k] = int(r.domain);
      // The V32 divisor 16 turns a UV region of {1600, 1920, 1600, 1760} into x 100 to 120 and y
      // 100 to 110; XY regions use 1024 in both layouts.
      const double d = r.domain == 0 ? uvDivisor : 1024.0;
      const double x0 = r.region[0] / d, x1 = r.region[1] / d, y0 = r.region[2] / d, y1 = r.region[3] / d;
      s.excludeCorners[k] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    }
  }
}

// curvesOf returns pointers to the six distances and six thresholds of a record light, which hides
// where each layout keeps them. Just these two curves are written; the other fields of a light's
// row stay as they are.
template <typename Record, typename CurvesOf>
void takeYuvCurves(WpcState& s, const Record& record, const std::vector<std::string>& names, CurvesOf curvesOf) {
  const int lights = std::min(int(names.size()), kMaxLights);
  for (int i = 0; i < lights; ++i) {
    AwbRtYuvRegion& rt = s.yuvRegionParams[i];
    const int found = findRecordLight(record, names[size_t(i)]);
    if (found >= 0) {
      const auto curves = curvesOf(found);
      std::copy(curves.first, curves.first + 6, rt.thcurve_u);
      std::copy(curves.second, curves.second + 6, rt.thcure_th);
    } else {
      std::copy(kDefaultDistances, kDefaultDistances + 6, rt.thcurve_u);
      std::copy(kDefaultThresholds, kDefaultThresholds + 6, rt.thcure_th);
    }
  }
}

// The RGB-to-XY fit into the state. A failed fit keeps the weights and matrix the editor had, and
// the page log says so with the reason the fit gave the debug log.
void fitRgb2xy(WpcState& s, const std::vector<ColorInfo>& infos, const std::vector<std::string>& names,
               const LightSelections& sel, const WpcLogs& logs, const Rgb2xyFit& fit) {
  std::vector<std::string> reasons;
  // The fit returns a plain bool, so its debug lines are collected here for the page message and
  // still passed on to the debug log.
  const LogSink debug = [&](const std::string& line) {
    reasons.push_back(line);
    say(logs.debug, line);
  };
  // A selected light that isn't in the list goes in as position -1.
  const bool ok = AwbCalibrator::runRgb2xyCalib(infos.data(), int(names.size()), positionOf(names, sel.xyRefLight),
                                                positionOf(names, sel.xyIgnoreLight), s.rgb2xyWeights,
                                                s.rgb2xyMatrix, debug, fit);
  if (ok) {
    say(logs.page, "->INFO(AWB): process calculate rgb2xy matrix ok.");
    return;
  }
  // The verdict and the size of the script's answer are no reasons.
  std::string why;
  // The rfind call at position 0 is a prefix test. The lines "size: 9", "singular matrix" and
  // "runRgb2xyCalib failed!" would leave "singular matrix" as the reason.
  for (const std::string& line : reasons) {
    if (line == "runRgb2xyCalib failed!" || line.rfind("size: ", 0) == 0) continue;
    why += (why.empty() ? "" : " ") + line;
  }
  if (why.empty()) why = "no reason given";
  say(logs.page, "->ERROR(AWB): process calculate rgb2xy matrix failed (" + why +
                     "); the previous rgb2xy weights and matrix are used.");
}

}  // namespace

// A built-in default name is kept if the page has such a light; otherwise the page's first light
// takes its place. With no lights at all, every selection becomes empty.
LightSelections defaultLightSelections(const std::vector<std::string>& lightNames) {
  LightSelections s;
  auto pick = [&](std::string& text) {
    if (std::find(lightNames.begin(), lightNames.end(), text) == lightNames.end())
      text = lightNames.empty() ? std::string() : lightNames.front();
  };
  pick(s.xyRefLight);
  pick(s.xyIgnoreLight);
  pick(s.tempDefaultLight);
  pick(s.spatialLight1);
  pick(s.spatialLight2);
  for (std::string& text : s.singleColorEstLight) pick(text);
  return s;
}

// Brings state and record to the starting point of a run. For V21 the record is read and left
// unchanged; for V32 it is also modified, so the caller's record differs afterwards.
void prepareCalibration(WpcState& s, WpcRecords& records, int platformIndex,
                        const std::vector<std::string>& lightNames) {
  if (!usesV32Record(platformIndex)) {
    const AwbCalibDataV21& r = records.calibV21;
    takeYuvCurves(s, r, lightNames,
                  [&](int i) { return std::make_pair(r.rtYuvRegion[i].thcurve_u, r.rtYuvRegion[i].thcure_th); });
    takeExcludeRanges(s, r.extraWpRange, 2.0);
    return;
  }
  AwbCalibDataV32& r = records.calibV32;
  takeYuvCurves(s, r, lightNames,
                [&](int i) { return std::make_pair(r.lightSource[i].thcurve_u, r.lightSource[i].thcure_th); });
  takeExcludeRanges(s, r.extraWpRange, 16.0);
  std::fill(s.excludeWeights, s.excludeWeights + kExcludeRanges, 0.0f);
  // Just the entries in use are zeroed; the count is held between 0 and 14 before it serves as a
  // loop bound.
  const int iso = std::max(0, std::min<int>(r.blc2ForAwbNum, 14));
  for (int k = 0; k < iso; ++k) r.blc2ForAwbR[k] = r.blc2ForAwbGr[k] = r.blc2ForAwbGb[k] = r.blc2ForAwbB[k] = 0.0f;
  r.earlierAwbActMode = 1;  // CALIB_AWB_EARLACT_XYREG_FIXED: the run computes the earlier regions
}

// The caller's state and records stay untouched. On an early return the result holds ok false and
// a partly updated state, so ok must be tested before the state is taken over.
WpcRunResult calibrateWpc(WpcRunInput input, const WpcState& state, const WpcRecords& records, const WpcLogs& logs,
                          const Rgb2xyFit& fit) {
  WpcRunResult result{false, state, records};
  WpcState& s = result.state;
  const bool v32 = usesV32Record(input.platformIndex);

  std::vector<std::string> names = input.lightNames;
  // The per-light arrays have kMaxLights rows, so the names are cut before n is taken from them.
  if (names.size() > size_t(kMaxLights)) {
    say(logs.page, "->WARNING(AWB): only the first " + std::to_string(kMaxLights) +
                       " light sources take part in the calibration.");
    names.resize(size_t(kMaxLights));
  }
  const int n = int(names.size());
  // One entry per name, whatever the number of measurements: missing ones stay zero and surplus
  // ones are ignored.
  std::vector<ColorInfo> infos(names.size(), zeroColorInfo());
  for (size_t i = 0; i < infos.size() && i < input.colorInfos.size(); ++i) infos[i] = input.colorInfos[i];
  const LightSelections& sel = input.selections;

  for (int i = 0; i < n; ++i) {
    const ColorInfo& info = infos[size_t(i)];
    fillPatches(s, i, info);

    // Gains over the second to fourth neutral patches. A channel of exactly 1.0
    // marks a patch without usable pixels; an R or B of 0 gives no ratio.
    double sumR = 0.0, sumB = 0.0;
    // Averages over the patches that passed, not over three. If one of them is skipped and the
    // others give G/R of 1.8 and 2.0, the red gain is 1.9.
    int used = 0;
    for (int p = 19; p <= 21; ++p) {
      const float R = info.R[p], G = info.G[p], B = info.B[p];
      if (R == 1.0f || G == 1.0f || B == 1.0f) continue;
      if (R == 0.0f || B == 0.0f) continue;
      sumR += double(G) / double(R);
      sumB += double(G) / double(B);
      ++used;
    }
    // One light without a usable patch stops the whole run, as the later steps need gains for all
    // lights.
    if (used == 0) {
      say(logs.page, "->ERROR(AWB): All the gray patches are too bright or too dark!");
      return result;
    }
    // Green is the reference, so both green gains are exactly 1.
    const float gains[4] = {float(sumR / used), 1.0f, 1.0f, float(sumB / used)};
    for (int c = 0; c < 4; ++c) s.lightGains[c][i] = gains[c];

    const std::string& name = names[size_t(i)];
    // The gains of this one light go to the rows of all n lights. The second spatial light below
    // does the same for the high day gains and also sets the target gain.
    if (name == sel.spatialLight1)
      for (int j = 0; j < n; ++j) std::copy(gains, gains + 4, s.dayGainLow[j]);
    if (name == sel.spatialLight2) {
      for (int j = 0; j < n; ++j) std::copy(gains, gains + 4, s.dayGainHigh[j]);
      std::copy(gains, gains + 4, s.targetGain);
    }
    if (name == sel.tempDefaultLight) std::copy(gains, gains + 4, s.nightGain);
  }

  const std::vector<std::string> estimation(sel.singleColorEstLight, sel.singleColorEstLight + 3);
  // Has to come after the loop, since it reads the patches and the red and blue gain rows (0 and
  // 3) of all lights.
  AwbCalibrator::singleColorProcess(&s.patchRgb[0][0][0], estimation, names, kColorBlocks, 6, s.lightGains[0],
                                    s.lightGains[3], &s.singleColorResult, logs.debug);

  // Fills patchYuv and patchUv. The UV points and regions below, and later the auxiliary line, are
  // computed from these.
  AwbCalibrator::rgb2yuv(&s.patchRgb[0][0][0], &s.patchYuv[0][0][0], &s.patchUv[0][0][0], n, kPatches, 16);
  say(logs.page, "->INFO(AWB): process rgb2yuv ok.");

  fillColorPatchPointsUV(s, n);
  if (v32)
    buildUvRegionsV32(s, result.records.calibV32, n, names, input.useUvRegionOfIq);
  else
    buildUvRegionsV21(s, result.records.calibV21, n, names, input.useUvRegionOfIq);

  // A failed fit doesn't end the run; the steps below then work with the previous weights and
  // matrix.
  fitRgb2xy(s, infos, names, sel, logs, fit);

  // The fixed-point parameters must be packed again after the fit, or rgb2xy would still convert
  // with the old transform.
  AwbCalibrator::packRgb2xyParams(s.rgb2xyWeights, s.rgb2xyMatrix, s.rgb2xyParams);
  AwbCalibrator::rgb2xy(&s.patchRgb[0][0][0], s.rgb2xyParams, &s.patchXyFixed[0][0][0], n, kPatches, 16);
  say(logs.page, "->INFO(AWB): process rgb2xy ok.");
  // Back from fixed point with 10 fractional bits: 358 becomes about 0.35. The XY points and
  // ranges read these floats.
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < kPatches; ++p)
      for (int k = 0; k < 2; ++k) s.patchXy[i][p][k] = float(s.patchXyFixed[i][p][k]) / 1024.0f;

  // The plane is taken from the first four lights, or from all of them when there are fewer.
  const int planeLights[4] = {0, 1, 2, 3};
  if (!AwbCalibrator::calcYuvAuxiliaryLine(&s.patchYuv[0][0][0], n, planeLights, n < 5 ? n : 4,
                                           s.yuvAuxiliaryLine, s.yuvRegionParams)) {
    say(logs.page, "->ERROR(AWB): calculate yuv auxiliary line failed.");
    return result;
  }
  say(logs.page, "->INFO(AWB): calculate yuv auxiliary line ok.");

  fillColorPatchPointsXY(s, n);
  if (v32) {
    buildXyRangesV32(s, result.records.calibV32, n, names, input.useXyRegionOfIq);
    // The earlier ranges are derived from the normal and big ranges, so those must be built first.
    AwbCalibrator::packWpcBoundaryV32(s.xyNormalCorners, s.xyBigCorners, n, s.earlierInnerCorners,
                                      s.earlierOuterCorners);
    // A finished run has no exclusion ranges, even if prepareCalibration had put some into the
    // state. The record cleared is the copy in the result.
    clearExcludeRangesV32(s, result.records.calibV32);
  } else {
    buildXyRangesV21(s, result.records.calibV21, n, names, input.useXyRegionOfIq);
    clearExcludeRangesV21(s, result.records.calibV21);
  }
  result.ok = true;
  return result;
}

// An empty colorInfos is allowed: the record is then loaded without patch points. A map of another
// size than the page's light count is refused before the state is touched.
WpcIqLights initWpcFromIq(WpcState& s, const WpcRecords& records, int platformIndex,
                          const std::map<std::string, ColorInfo>& colorInfos, size_t pageLightCount,
                          const WpcLogs& logs) {
  WpcIqLights lights;
  if (!colorInfos.empty() && colorInfos.size() != pageLightCount) {
    say(logs.page, "->ERROR(AWB): Color chart information does not match.");
    return lights;
  }
  const bool v32 = usesV32Record(platformIndex);
  const int n = v32 ? recordLightCount(records.calibV32) : recordLightCount(records.calibV21);
  for (int i = 0; i < n; ++i)
    lights.lightNames.push_back(v32 ? recordLightName(records.calibV32, i) : recordLightName(records.calibV21, i));
  // Must come before the patch conversion below, which uses the weights and matrix loaded here.
  if (v32)
    loadWpcFromCalibV32(s, records.calibV32, n);
  else
    loadWpcFromCalibV21(s, records.calibV21, n);

  if (!colorInfos.empty()) {
    for (int i = 0; i < n; ++i) {
      const std::string& name = lights.lightNames[size_t(i)];
      // An unnamed light keeps the patch values the state had, while a named one without
      // measurements gets zeros.
      if (name.empty()) continue;
      const auto found = colorInfos.find(name);
      fillPatches(s, i, found == colorInfos.end() ? zeroColorInfo() : found->second);
    }
    AwbCalibrator::rgb2yuv(&s.patchRgb[0][0][0], &s.patchYuv[0][0][0], &s.patchUv[0][0][0], n, kPatches, 16);
    say(logs.page, "->INFO(AWB): process rgb2yuv ok.");
    fillColorPatchPointsUV(s, n);
    // Packs the transform just loaded from the record; no new fit is made here.
    AwbCalibrator::packRgb2xyParams(s.rgb2xyWeights, s.rgb2xyMatrix, s.rgb2xyParams);
    AwbCalibrator::rgb2xy(&s.patchRgb[0][0][0], s.rgb2xyParams, &s.patchXyFixed[0][0][0], n, kPatches, 16);
    say(logs.page, "->INFO(AWB): process rgb2xy ok.");
    for (int i = 0; i < n; ++i)
      for (int p = 0; p < kPatches; ++p)
        for (int k = 0; k < 2; ++k) s.patchXy[i][p][k] = float(s.patchXyFixed[i][p][k]) / 1024.0f;
    fillColorPatchPointsXY(s, n);
  }
  lights.ok = true;
  lights.lightCount = n;
  return lights;
}

}  // namespace awb_calib
