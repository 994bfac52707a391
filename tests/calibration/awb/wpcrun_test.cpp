// The white-point calibration run, its preparation, the fill from the IQ
// file's record and the default light selections.
#include "awbfixture.h"
#include "iq_test_paths.h"

#include "calibration/awb/wpcdata.h"
#include "calibration/awb/wpcrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace awb_calib;

// The order matters: the tests below address D50 as light 2, D65 as light 3 and CWF as light 4.
const std::vector<std::string> kFive = {"A", "TL84", "D50", "D65", "CWF"};

struct Logs {
  std::vector<std::string> page, debug;
  // Both sinks capture this, so the Logs object must stay alive and in place while a run uses
  // them. Lines from several runs add up in the same vectors.
  WpcLogs sinks() {
    return {[this](const std::string& l) { page.push_back(l); }, [this](const std::string& l) { debug.push_back(l); }};
  }
};

struct FakeFit {
  int calls = 0;
  Rgb2xyFitArgs args;
  int rc = 0;
  // The returned function writes back into this object, which therefore has to outlive it. calls
  // counts over all runs, while args holds those of the latest one.
  Rgb2xyFit fit() {
    return [this](const Rgb2xyFitArgs& a, float matrix[9], float weights[3], const LogSink& debug) {
      ++calls;
      args = a;
      // On failure the matrix and weights stay unwritten and the reason goes to the debug sink,
      // which lets a test check what the run falls back to.
      if (rc != 0) {
        debug("Can not import rgb2xyMatrixCalib.py!");
        return rc;
      }
      // A plain transform: x = log2(R/Y), y = log2(B/Y).
      const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, w[3] = {0.25f, 0.5f, 0.25f};
      std::copy(m, m + 9, matrix);
      std::copy(w, w + 3, weights);
      return 0;
    };
  }
};

// Measurements and selections are both derived from the names, so they agree in order. A test that
// needs a mismatch changes the returned input.
WpcRunInput inputFor(const std::vector<std::string>& names, int platform = 0) {
  WpcRunInput in;
  in.platformIndex = platform;
  in.lightNames = names;
  in.colorInfos = awbtest::makeColorInfos(awbtest::standardLights(names));
  in.selections = defaultLightSelections(names);
  return in;
}

// The run on a fresh state and zeroed records.
WpcRunResult run(const WpcRunInput& in, Logs& logs, const Rgb2xyFit& fit) {
  auto state = std::make_unique<WpcState>();
  auto records = std::make_unique<WpcRecords>();
  // The result carries its own state and records; callers go on reading them after the two objects
  // made here are gone.
  return calibrateWpc(in, *state, *records, logs.sinks(), fit);
}

void expectGains(const float* gains, const awbtest::LightSpec& light) {
  // The first and last gains come from averaged measurements and need a tolerance. The middle two
  // are exactly 1, as the gains are relative to green.
  EXPECT_NEAR(gains[0], light.rGain, 1e-5);
  EXPECT_EQ(gains[1], 1.0f);
  EXPECT_EQ(gains[2], 1.0f);
  EXPECT_NEAR(gains[3], light.bGain, 1e-5);
}

TEST(AwbCalibrateWpc, DefaultSelectionsWithFiveLights) {
  Logs logs;
  FakeFit fake;
  const auto result = run(inputFor(kFive), logs, fake.fit());
  ASSERT_TRUE(result.ok) << ::testing::PrintToString(logs.page);
  const WpcState& s = result.state;

  // The fit leaves CWF out and takes D65's five neutral samples as the reference.
  ASSERT_EQ(fake.calls, 1);
  // Four lights with five neutral patches each give 20 samples. D65 is the fourth light, so its
  // samples start at 3 * 5 = 15.
  EXPECT_EQ(fake.args.r.size(), 20u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(fake.args.refIndex[k], 15 + k);

  const auto lights = awbtest::standardLights(kFive);
  for (int i = 0; i < 5; ++i) {
    // The light gains are stored by channel, then light, so one light's four values have to be
    // gathered first.
    const float gains[4] = {s.lightGains[0][i], s.lightGains[1][i], s.lightGains[2][i], s.lightGains[3][i]};
    expectGains(gains, lights[size_t(i)]);
    // Day gains are stored per light, but each light receives the same pair, taken from the
    // selected low and high day lights.
    expectGains(s.dayGainLow[i], lights[2]);   // D50
    expectGains(s.dayGainHigh[i], lights[3]);  // D65
  }
  expectGains(s.targetGain, lights[3]);
  expectGains(s.nightGain, lights[2]);

  // The whole list is compared, which fixes the order too: the fit works before the XY conversion
  // that uses its matrix, and the auxiliary line comes last.
  EXPECT_EQ(logs.page, (std::vector<std::string>{"->INFO(AWB): process rgb2yuv ok.",
                                                 "->INFO(AWB): process calculate rgb2xy matrix ok.",
                                                 "->INFO(AWB): process rgb2xy ok.",
                                                 "->INFO(AWB): calculate yuv auxiliary line ok."}));
  // Single-colour estimation over A, TL84 and D50 with the blocks 15, 13, 5, 10, 14, 16.
  EXPECT_EQ(s.singleColorResult.lightCount, 3);
  EXPECT_EQ(s.singleColorResult.name[2], "D50");
  EXPECT_NEAR(s.singleColorResult.RGain[1], lights[1].rGain, 1e-5);
  EXPECT_EQ(s.singleColorResult.blockCount, 6);
  EXPECT_EQ(s.singleColorResult.index[0], 15);
  EXPECT_GT(s.singleColorResult.meanC[4], 10.0f);

  // Patch values, YUV, XY and points of every light; regions and ranges too.
  EXPECT_EQ(s.patchRgb[3][18][1], uint16_t(std::nearbyint(0.9 * 60000)));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.uvPatchPoints[i].size(), 24u);
    EXPECT_EQ(s.xyPatchPoints[i].size(), 24u);
    EXPECT_EQ(s.uvRegionCorners[i].size(), 4u);
    EXPECT_EQ(s.xyNormalCorners[i].size(), 4u);
    EXPECT_EQ(s.xyBigCorners[i].size(), 4u);
    EXPECT_EQ(s.yuvRegionParams[i].disP1P2, 15);
    // The float XY values come from the fixed-point ones in 1/1024 steps, so the two agree exactly
    // and no tolerance is needed.
    EXPECT_EQ(s.patchXy[i][20][0], s.patchXyFixed[i][20][0] / 1024.0f);
  }
  // Platform 0: no earlier regions; the exclusion ranges emptied.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(s.earlierInnerCorners[k].empty());
  // The zeroed record has no exclusion range, so each slot must end up marked empty.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(s.excludeDomain[k], -1);
}

// Inside a convex quadrilateral given as upper 0, upper 1, lower 0, lower 1 (its
// boundary included).
bool insideQuad(const WpcCorners& c, const WpcPoint& p) {
  // Corners are listed line by line, so the lower two are swapped to walk round the outline. In
  // the listed order the edges would cross and the sign test would mean nothing.
  const WpcPoint ring[4] = {c[0], c[1], c[3], c[2]};
  int sign = 0;
  for (int k = 0; k < 4; ++k) {
    const WpcPoint& a = ring[k];
    const WpcPoint& b = ring[(k + 1) % 4];
    // The sign tells on which side of the edge the point lies. In the unit square, (0.5, 0.5)
    // gives -0.5 for each edge, while (2, 0.5) gives -0.5 for the top and +1 for the right edge
    // and is rejected. Either direction of walking works, as the signs are just compared with each
    // other.
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    // A point on the line of an edge has no side. Skipping it makes the boundary count as inside
    // and absorbs rounding.
    if (std::fabs(cross) < 1e-9) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// Runs the real fit instead of the fake one. The script is looked up from the working directory,
// so each test works inside a temporary folder prepared with it.
class AwbCalibrateWpcWithScript : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // Saved before the folder is changed, since TearDown needs it to return. The working directory
    // belongs to the whole process and would otherwise leak into later tests.
    previous_ = cwd;
    ASSERT_TRUE(awbtest::prepareScriptFolder(folder_.path(), awbtest::shippedScript(IQ_SOURCE_DIR)));
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  // TearDown runs before the members are destroyed, so the process has left the temporary folder
  // by the time folder_ goes away.
  void TearDown() override { EXPECT_EQ(chdir(previous_.c_str()), 0); }

 private:
  awbtest::TempFolder folder_;
  std::string previous_;
};

TEST_F(AwbCalibrateWpcWithScript, NeutralPointsLieInTheirOwnRegionAndRange) {
  // Platform 0 works with the V21 record and platform 3 with the V32 one, so both ways of building
  // the regions are covered.
  for (int platform : {0, 3}) {
    SCOPED_TRACE(platform);
    Logs logs;
    // An empty function selects the real script; the debug line checked below proves that it ran.
    const auto result = run(inputFor(kFive, platform), logs, Rgb2xyFit());
    ASSERT_TRUE(result.ok) << ::testing::PrintToString(logs.page);
    EXPECT_NE(std::find(logs.debug.begin(), logs.debug.end(), "runRgb2xyCalib success!"), logs.debug.end());
    const WpcState& s = result.state;
    for (int i = 0; i < 5; ++i) {
      // The UV region covers the black patch as well, whereas the XY check stops at 22 because
      // patch 23 takes no part in the range's mean.
      for (int p = 18; p <= 23; ++p)
        EXPECT_TRUE(insideQuad(s.uvRegionCorners[i], s.uvPatchPoints[i][size_t(p)]))
            << kFive[size_t(i)] << " patch " << p << " at " << s.uvPatchPoints[i][size_t(p)].x << ","
            << s.uvPatchPoints[i][size_t(p)].y;
      for (int p = 18; p <= 22; ++p)
        EXPECT_TRUE(insideQuad(s.xyNormalCorners[i], s.xyPatchPoints[i][size_t(p)]))
            << kFive[size_t(i)] << " patch " << p;
      // Another light's grey patches are outside.
      const int other = (i + 1) % 5;
      // XY ranges meet half way between neighbouring lights, so another light's middle grey must
      // fall outside. The modulo pairs the last light with the first.
      EXPECT_FALSE(insideQuad(s.xyNormalCorners[i], s.xyPatchPoints[other][20])) << kFive[size_t(i)];
    }
    // Earlier regions are derived on V32 and need at least four lights, which the five here
    // provide.
    if (platform == 3)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(s.earlierInnerCorners[k].size(), 4u) << k;
  }
}

TEST(AwbCalibrateWpc, GrayPatchesWithoutUsableMeans) {
  struct Row {
    const char* name;
    float value;  // given to the R channel of patches 19 to 21 of light 2
    bool ok;
  };
  // Exactly 1.0 marks a patch as unusable and 0 has no signal. 1.0001 lies just past the mark and
  // must count as an ordinary value.
  const Row rows[] = {{"marked 1.0", 1.0f, false}, {"zero", 0.0f, false}, {"1.0001", 1.0001f, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WpcRunInput in = inputFor(kFive);
    // Spoiling 19 to 21 is enough to fail the light, although patches 18 and 22 remain good: the
    // gains rest on those three alone.
    awbtest::setChannel(in.colorInfos[2], 'R', {19, 20, 21}, row.value);
    Logs logs;
    FakeFit fake;
    const auto result = run(in, logs, fake.fit());
    EXPECT_EQ(result.ok, row.ok);
    if (row.ok) {
      // An R mean near 1 gives a huge gain, so it is checked to be finite and not compared with a
      // number.
      for (float g : {result.state.lightGains[0][2], result.state.lightGains[3][2]}) EXPECT_TRUE(std::isfinite(g));
      continue;
    }
    EXPECT_EQ(logs.page, std::vector<std::string>{"->ERROR(AWB): All the gray patches are too bright or too dark!"});
    // The gains are worked out before the fit, so a light without them ends the run before the fit
    // is called.
    EXPECT_EQ(fake.calls, 0);
    // The lights before it keep what the run gave them; those after it are untouched.
    EXPECT_GT(result.state.lightGains[0][1], 1.0f);
    // Lights are handled in order and the run stops at light 2, so light 3 still has the zero of
    // the fresh state.
    EXPECT_EQ(result.state.lightGains[0][3], 0.0f);
  }

  // A light without a measurement, and one zero R among usable patches.
  WpcRunInput in = inputFor(kFive);
  in.colorInfos[4] = awbtest::emptyColorInfo();
  Logs logs;
  FakeFit fake;
  EXPECT_FALSE(run(in, logs, fake.fit()).ok);
  in = inputFor(kFive);
  in.colorInfos.resize(4);  // CWF has no entry: zeros
  EXPECT_FALSE(run(in, logs, fake.fit()).ok);
  in = inputFor(kFive);
  // One bad patch is dropped from the mean, and 19 and 21 alone still give the light's gain. With
  // the zero averaged in, R would be too low and the gain too high.
  awbtest::setChannel(in.colorInfos[0], 'R', {20}, 0.0f);
  const auto result = run(in, logs, fake.fit());
  EXPECT_TRUE(result.ok);
  EXPECT_NEAR(result.state.lightGains[0][0], awbtest::standardLight("A").rGain, 1e-5);
}

TEST(AwbCalibrateWpc, AFailedFitKeepsTheTransformAndSaysWhyOnThePageLog) {
  auto state = std::make_unique<WpcState>();
  // Distinct from what the fake fit would deliver, so keeping these values cannot be confused with
  // a fit that succeeded.
  const float weights[3] = {0.3f, 0.4f, 0.3f}, matrix[9] = {1, 0.5f, 0, -0.5f, 1, 0.25f, 0, 0, 1};
  std::copy(weights, weights + 3, state->rgb2xyWeights);
  std::copy(matrix, matrix + 9, state->rgb2xyMatrix);
  auto records = std::make_unique<WpcRecords>();
  Logs logs;
  FakeFit fake;
  fake.rc = -1;
  // A failed fit does not end the run: it goes on with the transform already in the state, and the
  // page log repeats the reason from the debug log.
  const auto result = calibrateWpc(inputFor(kFive), *state, *records, logs.sinks(), fake.fit());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(std::find(logs.page.begin(), logs.page.end(), "->INFO(AWB): process calculate rgb2xy matrix ok."),
            logs.page.end());
  EXPECT_NE(std::find(logs.page.begin(), logs.page.end(),
                      "->ERROR(AWB): process calculate rgb2xy matrix failed (Can not import rgb2xyMatrixCalib.py!); "
                      "the previous rgb2xy weights and matrix are used."),
            logs.page.end());
  ASSERT_GE(logs.debug.size(), 2u);
  // The fit's own reason comes first and the run's verdict after it.
  EXPECT_EQ(std::vector<std::string>(logs.debug.end() - 2, logs.debug.end()),
            (std::vector<std::string>{"Can not import rgb2xyMatrixCalib.py!", "runRgb2xyCalib failed!"}));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(result.state.rgb2xyMatrix[k], matrix[k]);
  int16_t params[12];
  // The fixed-point parameters must be packed from the kept transform too, or they would disagree
  // with the matrix beside them.
  AwbCalibrator::packRgb2xyParams(weights, matrix, params);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(result.state.rgb2xyParams[k], params[k]);
}

TEST(AwbCalibrateWpc, PlaneLightsAreTheFirstFourOrAll) {
  FakeFit fake;
  Logs logs;
  // Five lights and six lights sharing the first four: one rotated-YUV transform.
  const auto five = run(inputFor(kFive), logs, fake.fit());
  const auto six = run(inputFor({"A", "TL84", "D50", "D65", "HZ", "D75"}), logs, fake.fit());
  ASSERT_TRUE(five.ok);
  ASSERT_TRUE(six.ok);
  // The lists differ from the fifth light on, so equal transforms show that just the first four
  // are used.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(five.state.yuvAuxiliaryLine[k], six.state.yuvAuxiliaryLine[k]) << k;

  // Two lights: both.
  const auto two = run(inputFor({"A", "D65"}), logs, fake.fit());
  ASSERT_TRUE(two.ok);
  const int plane[] = {0, 1};
  float expected[16];
  AwbRtYuvRegion lines[2];
  // The expected transform is calculated directly with both lights in the plane list; lines needs
  // one entry per light.
  ASSERT_TRUE(AwbCalibrator::calcYuvAuxiliaryLine(&two.state.patchYuv[0][0][0], 2, plane, 2, expected, lines));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(two.state.yuvAuxiliaryLine[k], expected[k]) << k;
  const int one[] = {0};
  ASSERT_TRUE(AwbCalibrator::calcYuvAuxiliaryLine(&two.state.patchYuv[0][0][0], 2, one, 1, expected, lines));
  // With light 0 alone the transform comes out different, so the match above really proves that
  // the second light was included.
  EXPECT_FALSE(std::equal(expected, expected + 16, two.state.yuvAuxiliaryLine));
}

TEST(AwbCalibrateWpc, EarlierRegionsAndExclusionRangesOnV32) {
  FakeFit fake;
  Logs logs;
  auto state = std::make_unique<WpcState>();
  auto records = std::make_unique<WpcRecords>();
  // The 9s are markers: they show whether the earlier regions were left alone or calculated anew.
  state->earlierInnerCorners[0] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  records->calibV32.extraWpRange[2].region[1] = 77;
  records->calibV32.extraWpRange[2].mode = 1;
  records->calibV32.mainWindowMode = 1;
  state->excludeDomain[2] = 0;

  // Three lights: the earlier regions stay as they were.
  auto three = calibrateWpc(inputFor({"A", "TL84", "D65"}, 3), *state, *records, logs.sinks(), fake.fit());
  ASSERT_TRUE(three.ok);
  EXPECT_EQ(three.state.earlierInnerCorners[0][0].x, 9);
  // The run empties the exclusion region but keeps its mode, in the result's copy of the record.
  EXPECT_EQ(three.records.calibV32.extraWpRange[2].region[1], 0);
  EXPECT_EQ(three.records.calibV32.extraWpRange[2].mode, 1);
  EXPECT_EQ(three.records.calibV32.mainWindowMode, 0);
  EXPECT_EQ(three.state.excludeDomain[2], -1);

  // Five: computed from the lights' ranges.
  auto five = calibrateWpc(inputFor(kFive, 3), *state, *records, logs.sinks(), fake.fit());
  ASSERT_TRUE(five.ok);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(five.state.earlierInnerCorners[k].size(), 4u);
    ASSERT_EQ(five.state.earlierOuterCorners[k].size(), 4u);
  }
  EXPECT_NE(five.state.earlierInnerCorners[0][0].x, 9);
  // The record given to the run is a copy: the caller's stays as it was.
  EXPECT_EQ(records->calibV32.extraWpRange[2].region[1], 77);
}

TEST(AwbCalibrateWpc, NoAxisForIdenticalNeutralPatches) {
  // Every neutral patch gets the same colour under each light, so the points coincide and no
  // direction can be drawn through them.
  WpcRunInput in = inputFor({"A", "TL84", "D65"});
  for (ColorInfo& info : in.colorInfos)
    for (int p = 18; p < 24; ++p) {
      info.R[p] = 20000;
      info.G[p] = 30000;
      info.B[p] = 25000;
    }
  Logs logs;
  FakeFit fake;
  const auto result = run(in, logs, fake.fit());
  EXPECT_FALSE(result.ok);
  // The auxiliary line is the last step, so its error closes the log after the earlier steps have
  // succeeded.
  EXPECT_EQ(logs.page.back(), "->ERROR(AWB): calculate yuv auxiliary line failed.");
  for (float v : result.state.yuvAuxiliaryLine) EXPECT_EQ(v, 0.0f);
}

TEST(AwbCalibrateWpc, AtMostThirtyTwoLights) {
  std::vector<std::string> names;
  // One name more than the limit of 32, so L32 is the light that drops out.
  for (int i = 0; i < 33; ++i) names.push_back("L" + std::to_string(i));
  WpcRunInput in = inputFor(names);
  // The last light that still takes part serves as the reference, which checks that the cut does
  // not come one too early.
  in.selections.xyRefLight = "L31";
  Logs logs;
  FakeFit fake;
  const auto result = run(in, logs, fake.fit());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(logs.page.front(), "->WARNING(AWB): only the first 32 light sources take part in the calibration.");
  // 32 lights less the ignored one leave 31, with five neutral patches each, so 155 samples.
  EXPECT_EQ(fake.args.r.size(), 31u * 5);  // L0 is the ignored light by default (no CWF)
  EXPECT_EQ(result.state.xyNormalCorners[31].size(), 4u);
}

// --------------------------------------------------------------- selections and preparation

TEST(AwbLightSelections, DefaultsOrTheFirstLight) {
  const LightSelections all = defaultLightSelections(kFive);
  EXPECT_EQ(all.xyRefLight, "D65");
  EXPECT_EQ(all.xyIgnoreLight, "CWF");
  EXPECT_EQ(all.singleColorEstLight[1], "TL84");
  const LightSelections few = defaultLightSelections({"U30", "D65"});
  EXPECT_EQ(few.xyRefLight, "D65");
  // A default that is not in the list falls back to the first light, here U30 in place of CWF.
  EXPECT_EQ(few.xyIgnoreLight, "U30");
  EXPECT_EQ(few.tempDefaultLight, "U30");
  EXPECT_EQ(few.singleColorEstLight[0], "U30");
  // An empty list has no first light to fall back to, so the selection stays an empty name.
  EXPECT_EQ(defaultLightSelections({}).spatialLight2, "");
}

TEST(AwbPrepareCalibration, CurvesExclusionRangesAndTheV32Record) {
  auto records = std::make_unique<WpcRecords>();
  AwbCalibDataV32& r = records->calibV32;
  r.lightSourceNum = 1;
  // D65 is entry 0 in the record but light 1 in the list below, so its curve must be found by
  // name, not by position.
  std::strcpy(r.lightSource[0].name, "D65");
  r.lightSource[0].thcurve_u[0] = 11;
  r.lightSource[0].thcure_th[5] = 9;
  r.extraWpRange[0] = {};
  r.extraWpRange[0].domain = 0;
  r.extraWpRange[0].mode = 1;
  const int32_t region[4] = {160, 320, 80, 16};
  std::memcpy(r.extraWpRange[0].region, region, sizeof region);
  r.extraWpRange[1].domain = 7;  // unknown domain: left as it was
  r.extraWpRange[1].mode = 1;
  // Two ISO entries are in use; the third value is filled to show where the clearing stops.
  r.blc2ForAwbNum = 2;
  for (int k = 0; k < 3; ++k) r.blc2ForAwbR[k] = r.blc2ForAwbB[k] = 5;
  auto s = std::make_unique<WpcState>();
  s->excludeDomain[1] = 1;
  s->excludeWeights[4] = 0.5f;

  prepareCalibration(*s, *records, 3, {"A", "D65"});
  // Light A is not in the record and gets the default curve.
  EXPECT_EQ(s->yuvRegionParams[0].thcurve_u[5], 142.0f);
  EXPECT_EQ(s->yuvRegionParams[0].thcure_th[0], 0.1f);
  EXPECT_EQ(s->yuvRegionParams[1].thcurve_u[0], 11.0f);
  EXPECT_EQ(s->yuvRegionParams[1].thcure_th[5], 9.0f);
  EXPECT_EQ(s->excludeDomain[0], 0);
  ASSERT_EQ(s->excludeCorners[0].size(), 4u);
  // V32 holds UV limits in sixteenths: the right limit is 320 / 16 = 20 and the bottom 16 / 16 =
  // 1.
  EXPECT_EQ(s->excludeCorners[0][1].x, 20.0);
  EXPECT_EQ(s->excludeCorners[0][2].y, 1.0);
  EXPECT_EQ(s->excludeDomain[1], 1);
  EXPECT_EQ(s->excludeDomain[2], -1);
  // V32 has a weight for each slot, so the record's 0 replaces the 0.5 even though slot 4 holds no
  // range.
  EXPECT_EQ(s->excludeWeights[4], 0.0f);
  EXPECT_EQ(r.blc2ForAwbR[1], 0.0f);
  EXPECT_EQ(r.blc2ForAwbB[0], 0.0f);
  EXPECT_EQ(r.blc2ForAwbR[2], 5.0f);  // beyond the record's ISO entries
  EXPECT_EQ(r.earlierAwbActMode, 1);

  // V21: UV ranges in halves, no weights touched.
  AwbCalibDataV21& v21 = records->calibV21;
  v21.extraWpRange[0].domain = 0;
  v21.extraWpRange[0].mode = 1;
  std::memcpy(v21.extraWpRange[0].region, region, sizeof region);
  s->excludeWeights[4] = 0.5f;
  prepareCalibration(*s, *records, 1, {"A"});
  // The same 320 is read in halves here and becomes 160.
  EXPECT_EQ(s->excludeCorners[0][1].x, 160.0);
  EXPECT_EQ(s->excludeWeights[4], 0.5f);
}

// --------------------------------------------------------------- fill from the IQ file

TEST(AwbInitWpcFromIq, RegionsFromTheRecordPatchesFromTheColourInformation) {
  auto records = std::make_unique<WpcRecords>();
  AwbCalibDataV21& r = records->calibV21;
  // The third light has no name in the record. It still counts and is returned with an empty name.
  r.lightSourceNum = 3;
  std::strcpy(r.lightSourceName[0], "A");
  std::strcpy(r.lightSourceName[1], "D65");
  const float weights[3] = {0.25f, 0.5f, 0.25f}, matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(weights, weights + 3, r.pseudoLuminanceWeight);
  std::copy(matrix, matrix + 9, r.rotationMat);
  r.xyRegion[1].normal[1] = 0.5f;

  // No colour information: regions, no patches.
  auto plain = std::make_unique<WpcState>();
  Logs logs;
  const WpcIqLights lights = initWpcFromIq(*plain, *records, 0, {}, 7, logs.sinks());
  ASSERT_TRUE(lights.ok);
  EXPECT_EQ(lights.lightCount, 3);
  EXPECT_EQ(lights.lightNames, (std::vector<std::string>{"A", "D65", ""}));
  EXPECT_EQ(plain->xyNormalCorners[1][1].x, 0.5);
  EXPECT_TRUE(plain->uvPatchPoints[0].empty());
  // No patches were converted, so there is nothing to report.
  EXPECT_TRUE(logs.page.empty());

  // With it: each named light's patches (zeros without an entry), YUV and XY.
  std::map<std::string, ColorInfo> infos;
  infos["D65"] = awbtest::makeColorInfo(awbtest::standardLight("D65"));
  // TL84 is not in the record; its entry is passed over and does no harm as long as D65 matches.
  infos["TL84"] = awbtest::makeColorInfo(awbtest::standardLight("TL84"));
  auto s = std::make_unique<WpcState>();
  s->patchRgb[2][0][0] = 99;  // the unnamed light keeps its values
  ASSERT_TRUE(initWpcFromIq(*s, *records, 1, infos, 2, logs.sinks()).ok);
  EXPECT_EQ(s->patchRgb[1][18][1], uint16_t(54000));
  // A is named but has no colour information, so its patches are set to zero, unlike those of the
  // unnamed light.
  EXPECT_EQ(s->patchRgb[0][18][1], 0);
  EXPECT_EQ(s->patchRgb[2][0][0], 99);
  EXPECT_EQ(s->uvPatchPoints[1].size(), 24u);
  EXPECT_EQ(s->xyPatchPoints[1].size(), 24u);
  EXPECT_EQ(s->xyPatchPoints[1][18].x, s->patchXyFixed[1][18][0] / 1024.0);
  // The weight of 0.5 is packed as 2048, so the fixed-point scale is 4096. It comes from the
  // record, as this fill runs no fit.
  EXPECT_EQ(s->rgb2xyParams[1], 2048);
  EXPECT_EQ(logs.page,
            (std::vector<std::string>{"->INFO(AWB): process rgb2yuv ok.", "->INFO(AWB): process rgb2xy ok."}));
}

TEST(AwbInitWpcFromIq, ColourInformationForOtherLightsChangesNothing) {
  auto records = std::make_unique<WpcRecords>();
  // Both lights stay unnamed, so the entry for D65 can match neither of them.
  records->calibV32.lightSourceNum = 2;
  records->calibV32.lightSource[0].normal[0] = 0.5f;
  std::map<std::string, ColorInfo> infos;
  infos["D65"] = awbtest::makeColorInfo(awbtest::standardLight("D65"));
  auto s = std::make_unique<WpcState>();
  Logs logs;
  // The mismatch is found before anything is filled in, which is why the regions are still empty
  // afterwards.
  EXPECT_FALSE(initWpcFromIq(*s, *records, 3, infos, 2, logs.sinks()).ok);
  EXPECT_EQ(logs.page, std::vector<std::string>{"->ERROR(AWB): Color chart information does not match."});
  EXPECT_TRUE(s->xyNormalCorners[0].empty());

  // With 1 in place of 2 the unmatched colour information is no error, and the regions are loaded
  // from the record alone.
  EXPECT_TRUE(initWpcFromIq(*s, *records, 3, infos, 1, logs.sinks()).ok);
  EXPECT_EQ(s->xyNormalCorners[0][0].x, 0.5);
}

}  // namespace
