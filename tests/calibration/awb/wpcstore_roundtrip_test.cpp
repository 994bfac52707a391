// The white-point conditions through the IQ file and back: a calibration run,
// the store, the landed writer, save and reload, the landed reader and the
// loaders give the editor the same corners, gains and 3D-YUV values. Exact
// where the conversions are; the document keeps floats to six decimals.
#include "awbfixture.h"
#include "calibdoc.h"

#include "calibration/awb/wpcdata.h"
#include "calibration/awb/wpcrun.h"
#include "calibration/awb/wpcstore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace awb_calib;
using iqtest::CalibDocument;
using iqtest::CalibRows;

// Works on its own copy of the rows and sets six decimals on the f32 ones, leaving the other types
// as they are. The 1e-6 tolerances further down rest on this precision.
CalibRows sixDecimals(CalibRows rows) {
  for (iqtest::CalibRow& r : rows)
    if (r.type == "f32") r.digit = 6;
  return rows;
}

// Corner order is top left, top right, bottom left, bottom right, so the four points do not run
// around the outline.
WpcCorners rect(double x0, double x1, double top, double bottom) {
  return {{x0, top}, {x1, top}, {x0, bottom}, {x1, bottom}};
}

// A deterministic fit in place of the script: x = log2(R/Y) shifted, y = log2(B/Y).
Rgb2xyFit plainFit() {
  // The returned fit ignores its arguments and log, so the result does not depend on the measured
  // colours. Its entries are binary fractions, exact in float and in six decimals, and returning 0
  // lets the run end with ok set.
  return [](const Rgb2xyFitArgs&, float matrix[9], float weights[3], const LogSink&) {
    const float m[9] = {1, 0, 0.5f, 0, 1, -0.25f, 0, 0, 1}, w[3] = {0.25f, 0.5f, 0.25f};
    std::copy(m, m + 9, matrix);
    std::copy(w, w + 3, weights);
    return 0;
  };
}

// A run over the record's lights, renamed to names, with two exclusion ranges the
// conversions keep exactly; the state is ready to be stored.
std::unique_ptr<WpcRunResult> calibrated(const std::vector<std::string>& names, int platform,
                                         const WpcRecords& records) {
  // prepareCalibration gets a copy of the records, so the caller's set stays as it was read from
  // the document. It has to run before calibrateWpc, which takes the same state and records.
  auto state = std::make_unique<WpcState>();
  auto prepared = std::make_unique<WpcRecords>(records);
  prepareCalibration(*state, *prepared, platform, names);
  WpcRunInput in;
  in.platformIndex = platform;
  in.lightNames = names;
  in.colorInfos = awbtest::makeColorInfos(awbtest::standardLights(names));
  in.selections = defaultLightSelections(names);
  auto result = std::make_unique<WpcRunResult>(calibrateWpc(in, *state, *prepared, WpcLogs(), plainFit()));
  WpcState& s = result->state;
  // The store takes its light names and count from the shown lights, so they must be in place
  // before the result is handed on.
  s.shownLightNames = names;
  s.shownLightCount = int(names.size());
  // Domain 0 is UV and 1 is XY. The corners fall on whole steps of the stored integers: 10.5 is 21
  // halves or 168 sixteenths, and -0.0625 is -64 steps of 1/1024.
  s.excludeDomain[1] = 0;
  s.excludeCorners[1] = rect(10.5, 20, 30.5, 5);
  s.excludeDomain[4] = 1;
  s.excludeCorners[4] = rect(-0.5, 0.25, 0.125, -0.0625);
  s.excludeWeights[4] = 0.375f;
  return result;
}

void expectSameCorners(const WpcCorners& a, const WpcCorners& b, double tolerance, const std::string& what) {
  // A failed ASSERT leaves this helper alone, which keeps the loop from indexing a short vector;
  // the calling test goes on with its other checks.
  ASSERT_EQ(a.size(), 4u) << what;
  ASSERT_EQ(b.size(), 4u) << what;
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(a[size_t(k)].x, b[size_t(k)].x, tolerance) << what << " corner " << k;
    EXPECT_NEAR(a[size_t(k)].y, b[size_t(k)].y, tolerance) << what << " corner " << k;
  }
}

// What the editor holds after the store (regions clamped as stored) against
// what the loaders give back from the reread record.
void expectSameConditions(const WpcState& stored, const WpcState& loaded, int lights, bool v32) {
  for (int i = 0; i < lights; ++i) {
    const std::string light = "light " + std::to_string(i);
    // UV corners reach 255, where neighbouring floats lie about 1.5e-5 apart, so 1e-6 would be too
    // tight for them. XY corners stay within -8 to 8.
    expectSameCorners(stored.uvRegionCorners[i], loaded.uvRegionCorners[i], 1e-4, light + " UV");
    expectSameCorners(stored.xyNormalCorners[i], loaded.xyNormalCorners[i], 1e-6, light + " XY normal");
    expectSameCorners(stored.xyBigCorners[i], loaded.xyBigCorners[i], 1e-6, light + " XY big");
    for (int c = 0; c < 4; ++c) {
      // lightGains is indexed by channel and then light, the two day gains by light and then
      // channel.
      EXPECT_NEAR(stored.lightGains[c][i], loaded.lightGains[c][i], 1e-6) << light;
      EXPECT_NEAR(stored.dayGainLow[i][c], loaded.dayGainLow[i][c], 1e-6) << light;
      EXPECT_NEAR(stored.dayGainHigh[i][c], loaded.dayGainHigh[i][c], 1e-6) << light;
    }
    const AwbRtYuvRegion &a = stored.yuvRegionParams[i], &b = loaded.yuvRegionParams[i];
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(a.thcurve_u[k], b.thcurve_u[k]) << light;
      EXPECT_EQ(a.thcure_th[k], b.thcure_th[k]) << light;
      // One sixteenth is 0.0625, four decimals, so a multiple of it passes through the six-decimal
      // text unchanged and can be compared for equality.
      EXPECT_EQ(a.lineVector[k], b.lineVector[k]) << light;  // multiples of 1/16
    }
    EXPECT_EQ(a.disP1P2, b.disP1P2) << light;
  }
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(stored.nightGain[c], loaded.nightGain[c], 1e-6);
    // The target gain is compared for the first generation alone; the V32 test passes true for v32
    // and skips it.
    if (!v32) EXPECT_NEAR(stored.targetGain[c], loaded.targetGain[c], 1e-6);
  }
  // Rounding to six decimals moves a value by at most 5e-7, which is the whole allowance here.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(stored.yuvAuxiliaryLine[k], loaded.yuvAuxiliaryLine[k], 5e-7) << k;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(stored.rgb2xyWeights[k], loaded.rgb2xyWeights[k], 1e-6);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(stored.rgb2xyMatrix[k], loaded.rgb2xyMatrix[k], 1e-6);

  const SingleColorResult &a = stored.singleColorResult, &b = loaded.singleColorResult;
  EXPECT_EQ(a.blockCount, b.blockCount);
  EXPECT_EQ(a.lightCount, b.lightCount);
  // The loops run to the stored counts, and a count mismatch is reported above without stopping
  // them.
  for (int k = 0; k < a.blockCount; ++k) {
    EXPECT_EQ(a.index[k], b.index[k]);
    EXPECT_NEAR(a.meanC[k], b.meanC[k], 1e-4);
    EXPECT_NEAR(a.meanH[k], b.meanH[k], 1e-4);
  }
  for (int k = 0; k < a.lightCount; ++k) {
    EXPECT_EQ(a.name[k], b.name[k]);
    EXPECT_NEAR(a.RGain[k], b.RGain[k], 1e-6);
  }

  // The exclusion ranges: halves in UV (1/16 in V32) and 1/1024 in XY come back exactly.
  for (int k = 0; k < kExcludeRanges; ++k) EXPECT_EQ(stored.excludeDomain[k], loaded.excludeDomain[k]) << k;
  // A tolerance of 0.0 makes this an equality check. Ranges 1 and 4 are the two that calibrated()
  // fills, one in each domain.
  expectSameCorners(stored.excludeCorners[1], loaded.excludeCorners[1], 0.0, "UV exclusion");
  expectSameCorners(stored.excludeCorners[4], loaded.excludeCorners[4], 0.0, "XY exclusion");
  // 0.375 is three eighths, exact in binary and in six decimals, so the weight needs no tolerance.
  if (v32) EXPECT_EQ(loaded.excludeWeights[4], 0.375f);
}

TEST(AwbStoreRoundTrip, FirstGeneration) {
  CalibDocument d(sixDecimals(iqtest::awbV21Rows(3)));
  ASSERT_TRUE(d.loaded);
  auto records = std::make_unique<WpcRecords>();
  d->ReadAwbV21FromJsonIQ(&records->calibV21, 1920, 1080);
  const std::vector<std::string> names = {"A", "TL84", "D65"};
  auto result = calibrated(names, 0, *records);
  ASSERT_TRUE(result->ok);
  WpcState& s = result->state;
  // A reference into the result, so the store fills this record in place. It may also change s,
  // which is why the later comparison uses s as it stands after the store.
  AwbCalibDataV21& stored = result->records.calibV21;
  storeAwbCalibV21(s, stored, {{}, 1920, 1080}, LogSink());
  // The first-generation store fills the small XY range with the values of the normal one; this is
  // checked before the document is involved.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(stored.xyRegion[i].small[k], stored.xyRegion[i].normal[k]);

  d->WriteAwbV21ToJsonIQ(stored, 1920, 1080);
  ASSERT_TRUE(d.saveAndReload());
  auto back = std::make_unique<WpcRecords>();
  d->ReadAwbV21FromJsonIQ(&back->calibV21, 1920, 1080);
  // Both the reread record and this state are new objects, so a value that matches the stored one
  // must have come through the document.
  auto loaded = std::make_unique<WpcState>();
  const WpcIqLights lights = initWpcFromIq(*loaded, *back, 0, {}, 0, WpcLogs());
  ASSERT_TRUE(lights.ok);
  EXPECT_EQ(lights.lightNames, names);
  expectSameConditions(s, *loaded, 3, false);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(back->calibV21.lineRgBg[k], stored.lineRgBg[k], 1e-6);
    EXPECT_NEAR(back->calibV21.lineRgProjCCT[k], stored.lineRgProjCCT[k], 1e-6);
  }
}

TEST(AwbStoreRoundTrip, V32WithEarlierRegions) {
  CalibDocument d(sixDecimals(iqtest::awbV32Rows(4, 25)));
  ASSERT_TRUE(d.loaded);
  auto records = std::make_unique<WpcRecords>();
  d->ReadAwbV32FromJsonIQ(&records->calibV32, 1920, 1080, true);
  const std::vector<std::string> names = {"A", "TL84", "D50", "D65"};
  auto result = calibrated(names, 3, *records);
  ASSERT_TRUE(result->ok);
  WpcState& s = result->state;
  AwbCalibDataV32& stored = result->records.calibV32;
  // Checked before the store, so the mode seen here comes from the run and its preparation.
  EXPECT_EQ(stored.earlierAwbActMode, 1);  // fixed: the run's regions are written
  storeAwbCalibV32(s, stored, {{}, 1920, 1080}, LogSink());

  d->WriteAwbV32ToJsonIQ(stored, 1920, 1080, true);
  ASSERT_TRUE(d.saveAndReload());
  auto back = std::make_unique<WpcRecords>();
  d->ReadAwbV32FromJsonIQ(&back->calibV32, 1920, 1080, true);
  // The V32 store switches detection on, and the flag has to survive the save as well.
  EXPECT_TRUE(back->calibV32.yuvDetectionEnable);
  auto loaded = std::make_unique<WpcState>();
  const WpcIqLights lights = initWpcFromIq(*loaded, *back, 3, {}, 0, WpcLogs());
  ASSERT_TRUE(lights.ok);
  EXPECT_EQ(lights.lightNames, names);
  expectSameConditions(s, *loaded, 4, true);
  // These ranges are stored as whole steps of 1/1024, not as decimal text, so the corners are
  // compared with no tolerance.
  for (int p = 0; p < 4; ++p) {
    expectSameCorners(s.earlierInnerCorners[p], loaded->earlierInnerCorners[p], 0.0, "earlier inner");
    expectSameCorners(s.earlierOuterCorners[p], loaded->earlierOuterCorners[p], 0.0, "earlier outer");
  }
}

}  // namespace
