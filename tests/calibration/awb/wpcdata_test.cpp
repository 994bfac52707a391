// The white-point-condition data: patch points, UV regions, XY ranges and the
// loaders of the two AWB records.
#include "awbfixture.h"

#include "calibration/awb/wpcdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace awb_calib;

// Corners run upper left, upper right, lower left, lower right. A fatal assertion leaves just this
// helper, so a wrong size stops the indexing below but lets the calling test go on.
void expectCorners(const WpcCorners& c, double x0, double x1, double top, double bottom, double tolerance = 1e-6) {
  ASSERT_EQ(c.size(), 4u);
  EXPECT_NEAR(c[0].x, x0, tolerance);
  EXPECT_NEAR(c[0].y, top, tolerance);
  EXPECT_NEAR(c[1].x, x1, tolerance);
  EXPECT_NEAR(c[1].y, top, tolerance);
  EXPECT_NEAR(c[2].x, x0, tolerance);
  EXPECT_NEAR(c[2].y, bottom, tolerance);
  EXPECT_NEAR(c[3].x, x1, tolerance);
  EXPECT_NEAR(c[3].y, bottom, tolerance);
}

// Grey patches 18 to 22 of each light at (x, y); the black patch elsewhere.
void setGreyMeans(WpcState& s, const std::vector<std::pair<float, float>>& means) {
  // Giving the five patches one value makes the light's mean exactly that value, so the expected
  // limits can be worked out by hand.
  for (size_t i = 0; i < means.size(); ++i) {
    for (int p = 18; p <= 22; ++p) {
      s.patchXy[i][p][0] = means[i].first;
      s.patchXy[i][p][1] = means[i].second;
    }
    // If the black patch were averaged in, a light at x 0.4 would move to (5 * 0.4 + 3) / 6 = 0.83
    // and its limits would visibly shift.
    s.patchXy[i][23][0] = 3.0f;  // left out of the mean
  }
}

// In x order the lights are b 0.1, d 0.3, a 0.4 and c 0.8. Each inner limit is the midpoint to the
// neighbour, and an outermost light mirrors its one half distance to the free side.
TEST(AwbXyRanges, HalfWayToTheNeighbours) {
  auto s = std::make_unique<WpcState>();
  // Listed out of x order: the sort decides the neighbours.
  setGreyMeans(*s, {{0.4f, 0.0f}, {0.1f, 0.2f}, {0.8f, -0.1f}, {0.3f, 0.05f}});
  AwbCalibDataV21 record{};
  // The last argument asks for calculated ranges, so the empty record has no influence on them.
  buildXyRangesV21(*s, record, 4, {"a", "b", "c", "d"}, false);
  // Light b: the midpoint to d is (0.1 + 0.3) / 2 = 0.2, mirrored to 0.0 on the left. The normal
  // range reaches 0.08 above and below the mean y of 0.2.
  expectCorners(s->xyNormalCorners[1], 0.0, 0.2, 0.28, 0.12);
  expectCorners(s->xyNormalCorners[3], 0.2, 0.35, 0.13, -0.03);
  expectCorners(s->xyNormalCorners[0], 0.35, 0.6, 0.08, -0.08);
  expectCorners(s->xyNormalCorners[2], 0.6, 1.0, -0.02, -0.18);
  // The big range keeps the x limits of the normal one and differs in height alone: 0.11 each way,
  // so 0.2 gives 0.31 and 0.09.
  expectCorners(s->xyBigCorners[1], 0.0, 0.2, 0.31, 0.09);
  expectCorners(s->xyBigCorners[2], 0.6, 1.0, 0.01, -0.21);
}

// The sort has to be stable: if a and c changed places, a would get the zero-width range and c the
// one from 0.35 to 0.5.
TEST(AwbXyRanges, EqualMeansKeepTheirOrderAndASingleLightGetsATenthEachSide) {
  auto s = std::make_unique<WpcState>();
  setGreyMeans(*s, {{0.5f, 0.0f}, {0.2f, 0.0f}, {0.5f, 0.1f}});
  AwbCalibDataV32 record{};
  buildXyRangesV32(*s, record, 3, {"a", "b", "c"}, false);
  // Sorted: b (0.2), a (0.5), c (0.5); a and c are 0 apart.
  expectCorners(s->xyNormalCorners[0], 0.35, 0.5, 0.08, -0.08);
  // As the last light, c mirrors its half distance to a, which is 0, so both limits fall on 0.5.
  expectCorners(s->xyNormalCorners[2], 0.5, 0.5, 0.18, 0.02);
  // Half the distance to a is (0.5 - 0.2) / 2 = 0.15, applied on both sides of 0.2.
  expectCorners(s->xyNormalCorners[1], 0.05, 0.35, 0.08, -0.08);

  auto one = std::make_unique<WpcState>();
  setGreyMeans(*one, {{-0.25f, 0.5f}});
  buildXyRangesV32(*one, record, 1, {"a"}, false);
  // Without a neighbour there is no distance to halve, so the fixed 0.1 applies: -0.25 becomes
  // -0.35 and -0.15.
  expectCorners(one->xyNormalCorners[0], -0.35, -0.15, 0.58, 0.42);
  expectCorners(one->xyBigCorners[0], -0.35, -0.15, 0.61, 0.39);
}

TEST(AwbXyRanges, RangesOfTheIqFileForTheLightsItHolds) {
  auto s = std::make_unique<WpcState>();
  setGreyMeans(*s, {{0.1f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.0f}});
  AwbCalibDataV32 record{};
  // Record entries are matched by light name. X has no counterpart in the list and must be
  // ignored, while b takes over its stored range.
  record.lightSourceNum = 2;
  std::strcpy(record.lightSource[0].name, "X");
  std::strcpy(record.lightSource[1].name, "b");
  // The four values are left x, right x, top and bottom, already in XY units, so they reach the
  // corners unscaled.
  const float normal[4] = {-1, -0.5f, 0.25f, -0.25f}, big[4] = {-2, 0, 1, -1};
  std::memcpy(record.lightSource[1].normal, normal, sizeof normal);
  std::memcpy(record.lightSource[1].big, big, sizeof big);
  buildXyRangesV32(*s, record, 3, {"a", "b", "c"}, true);
  expectCorners(s->xyNormalCorners[1], -1, -0.5, 0.25, -0.25);
  expectCorners(s->xyBigCorners[1], -2, 0, 1, -1);
  // The others keep their place among all three lights.
  expectCorners(s->xyNormalCorners[0], 0.0, 0.2, 0.08, -0.08);
  // Light b still counts as a neighbour although its own range came from the record. Were it
  // dropped, c would meet a half way at 0.3 instead of b at 0.4.
  expectCorners(s->xyNormalCorners[2], 0.4, 0.6, 0.08, -0.08);

  // Unticked, the record is not used.
  auto calculated = std::make_unique<WpcState>();
  // A fresh state is needed here, since ranges left from the first call could hide a record that
  // is still being read.
  setGreyMeans(*calculated, {{0.1f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.0f}});
  buildXyRangesV32(*calculated, record, 3, {"a", "b", "c"}, false);
  expectCorners(calculated->xyNormalCorners[1], 0.2, 0.4, 0.08, -0.08);
}

TEST(AwbUvRegions, FromTheIqFileOrCalculated) {
  auto s = std::make_unique<WpcState>();
  // Light 1: grey patches, so an upright trapezoid round U 128.
  for (int p = 18; p < 24; ++p)
    for (int c = 0; c < 3; ++c) s->patchRgb[1][p][c] = uint16_t(50000 - 8000 * (p - 18));
  // The regions are calculated from the UV values, so the conversion has to come first. Light 0 is
  // left at zero RGB, and light 1 has equal channels from 50000 down to 10000, hence neutral
  // chroma.
  AwbCalibrator::rgb2yuv(&s->patchRgb[0][0][0], &s->patchYuv[0][0][0], &s->patchUv[0][0][0], 2, 24, 16);
  AwbCalibDataV21 record{};
  record.lightSourceNum = 1;
  std::strcpy(record.lightSourceName[0], "b");
  // The polygon is stored closed: the fifth vertex repeats the first and does not become a corner.
  const float u[5] = {10, 20, 30, 40, 10}, v[5] = {50, 60, 70, 80, 50};
  std::memcpy(record.uvRegion[0].u, u, sizeof u);
  std::memcpy(record.uvRegion[0].v, v, sizeof v);

  // Old corners at the target show that the build replaces the list; appending would leave eight
  // entries.
  s->uvRegionCorners[0] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // The record holds b alone, so c falls back to a calculated region even though the record is
  // asked for.
  buildUvRegionsV21(*s, record, 2, {"b", "c"}, true);
  const WpcCorners& r = s->uvRegionCorners[0];
  ASSERT_EQ(r.size(), 4u);
  // Vertices 0, 1, 3, 2: the upper line 0 -> 1, the lower line 3 -> 2.
  EXPECT_EQ(r[0].x, 10);
  // Corner 2 is vertex 3 (u 40) and corner 3 is vertex 2 (v 70), because the polygon runs round
  // the region while the corners go line by line from left to right.
  EXPECT_EQ(r[1].y, 60);
  EXPECT_EQ(r[2].x, 40);
  EXPECT_EQ(r[3].y, 70);
  ASSERT_EQ(s->uvRegionCorners[1].size(), 4u);
  EXPECT_EQ(s->uvRegionCorners[1][0].x, 127.5);

  // The same state is used again, so the region from the record must give way to the calculated
  // one.
  buildUvRegionsV21(*s, record, 2, {"b", "c"}, false);
  EXPECT_EQ(s->uvRegionCorners[0][0].y, 128.0);  // calculated: an all-zero light sits at 128
}

TEST(AwbPatchPoints, IntegerPartsOfUvAndFloatXy) {
  auto s = std::make_unique<WpcState>();
  // The high byte is the integer part and the low byte the fraction, which is cut off: 0x80ff is
  // 128 + 255/256 and must give 128, where rounding would give 129.
  s->patchUv[1][5][0] = 0x80ff;
  s->patchUv[1][5][1] = 0x7f01;
  s->patchXy[1][5][0] = -0.25f;
  s->patchXy[1][5][1] = 1.5f;
  // A leftover point has to be replaced, or the list would end up with 25 entries and every patch
  // index would be off by one.
  s->uvPatchPoints[1] = {{9, 9}};
  fillColorPatchPointsUV(*s, 2);
  fillColorPatchPointsXY(*s, 2);
  ASSERT_EQ(s->uvPatchPoints[1].size(), 24u);
  EXPECT_EQ(s->uvPatchPoints[1][5].x, 128);
  EXPECT_EQ(s->uvPatchPoints[1][5].y, 127);
  ASSERT_EQ(s->xyPatchPoints[1].size(), 24u);
  EXPECT_EQ(s->xyPatchPoints[1][5].x, -0.25);
  EXPECT_EQ(s->xyPatchPoints[1][5].y, 1.5);
  // The light count of 2 bounds the fill, so the third light gets no points.
  EXPECT_TRUE(s->uvPatchPoints[2].empty());
}

// A template, because it serves the range types of both records. The casts take each field's own
// type, and region must hold at least four values, ordered left, right, top, bottom.
template <typename Range>
void setRange(Range& r, int domain, int mode, std::vector<int> region) {
  r.domain = decltype(r.domain)(domain);
  r.mode = decltype(r.mode)(mode);
  for (int k = 0; k < 4; ++k) r.region[k] = region[size_t(k)];
}

TEST(AwbLoadRecords, ExclusionRangesByLayout) {
  auto v21 = std::make_unique<AwbCalibDataV21>();
  auto v32 = std::make_unique<AwbCalibDataV32>();
  // With everything zeroed, a slot not set below has mode 0 and an all-zero region, which the
  // loaders take as empty.
  std::memset(v21.get(), 0, sizeof *v21);
  std::memset(v32.get(), 0, sizeof *v32);
  // UV regions are stored in halves in V21 and in sixteenths in V32, so the same 100 must load as
  // 50 from one and as 6.25 from the other.
  setRange(v21->extraWpRange[0], 0, 1, {100, 200, 80, 20});
  setRange(v32->extraWpRange[0], 0, 1, {100, 200, 80, 20});
  // XY regions use 1/1024 steps in both layouts: -1024 is -1, 512 is 0.5 and 2048 is 2.
  setRange(v21->extraWpRange[1], 1, 3, {-1024, 512, 2048, 0});
  setRange(v32->extraWpRange[1], 1, 3, {-1024, 512, 2048, 0});
  setRange(v21->extraWpRange[2], 0, 1, {0, 0, 0, 0});  // all zero: empty whatever the mode
  setRange(v32->extraWpRange[3], 1, 0, {1, 2, 3, 4});  // mode 0: never set
  setRange(v32->extraWpRange[4], 5, 1, {1, 2, 3, 4});  // another domain: skipped
  v32->extraWpRange[5].weight[0] = 0.75f;

  auto a = std::make_unique<WpcState>();
  // A light count of 0 loads no light data, yet the exclusion ranges are still read because they
  // belong to no light.
  loadWpcFromCalibV21(*a, *v21, 0);
  EXPECT_EQ(a->excludeDomain[0], 0);
  expectCorners(a->excludeCorners[0], 50, 100, 40, 10);
  EXPECT_EQ(a->excludeDomain[1], 1);
  expectCorners(a->excludeCorners[1], -1, 0.5, 2, 0);
  // Domain -1 marks a slot without a range.
  EXPECT_EQ(a->excludeDomain[2], -1);

  auto b = std::make_unique<WpcState>();
  // Preset so that skipping can be told from emptying: an unknown domain must leave this 1 alone,
  // whereas an empty range would turn it into -1.
  b->excludeDomain[4] = 1;
  loadWpcFromCalibV32(*b, *v32, 0);
  expectCorners(b->excludeCorners[0], 6.25, 12.5, 5, 1.25);
  expectCorners(b->excludeCorners[1], -1, 0.5, 2, 0);
  EXPECT_EQ(b->excludeDomain[3], -1);
  EXPECT_EQ(b->excludeDomain[4], 1);
  EXPECT_TRUE(b->excludeCorners[4].empty());
  // Weights are loaded for slots without a range as well, so a range made there later finds its
  // stored weight.
  EXPECT_EQ(b->excludeWeights[5], 0.75f);
}

TEST(AwbLoadRecords, FirstGenerationValuesIntoTheEditor) {
  auto r = std::make_unique<AwbCalibDataV21>();
  std::memset(r.get(), 0, sizeof *r);
  r->lightSourceNum = 2;
  for (int i = 0; i < 2; ++i) {
    for (int c = 0; c < 4; ++c) {
      // The record is indexed by light, then channel; the editor's gains are the other way round.
      // Light 1, channel 2 holds 10 * 1 + 2 = 12 and must appear at [2][1].
      r->standardGainValue[i][c] = float(10 * i + c);
      r->defaultDayGainLow[i][c] = float(100 + c);
      r->defaultDayGainHigh[i][c] = float(200 + c);
    }
    r->rtYuvRegion[i].thcurve_u[5] = 142;
    r->rtYuvRegion[i].disP1P2 = uint8_t(15 + i);
    const float u[5] = {1, 2, 3, 4, 1}, v[5] = {5, 6, 7, 8, 5};
    std::memcpy(r->uvRegion[i].u, u, sizeof u);
    std::memcpy(r->uvRegion[i].v, v, sizeof v);
    const float normal[4] = {-0.5f, 0.5f, 0.25f, -0.25f};
    std::memcpy(r->xyRegion[i].normal, normal, sizeof normal);
  }
  r->defaultNightGain[3] = 2.5f;
  r->chrAdpttTargetGain[0] = 1.75f;
  r->colorBlockNum = 2;
  r->colorBlockIndex[1] = 13;
  r->colorBlockMeanC[1] = 40;
  r->estimationLightNum = 1;
  std::strcpy(r->estimationLightName[0], "TL84");
  r->estimationBGain[0] = 1.9f;
  r->pseudoLuminanceWeight[1] = 0.5f;
  r->rotationMat[4] = 1;
  r->rgb2RotationYuvMat[15] = 1;

  auto s = std::make_unique<WpcState>();
  loadWpcFromCalibV21(*s, *r, 2);
  EXPECT_EQ(s->lightGains[2][1], 12.0f);
  // The day gains, unlike the light gains, keep the light as their first index.
  EXPECT_EQ(s->dayGainHigh[1][3], 203.0f);
  EXPECT_EQ(s->nightGain[3], 2.5f);
  EXPECT_EQ(s->targetGain[0], 1.75f);
  EXPECT_EQ(s->yuvRegionParams[1].disP1P2, 16);
  EXPECT_EQ(s->yuvRegionParams[0].thcurve_u[5], 142.0f);
  EXPECT_EQ(s->singleColorResult.blockCount, 2);
  EXPECT_EQ(s->singleColorResult.index[1], 13);
  EXPECT_EQ(s->singleColorResult.meanC[1], 40.0f);
  EXPECT_EQ(s->singleColorResult.lightCount, 1);
  EXPECT_EQ(s->singleColorResult.name[0], "TL84");
  EXPECT_EQ(s->singleColorResult.BGain[0], 1.9f);
  EXPECT_EQ(s->rgb2xyWeights[1], 0.5f);
  EXPECT_EQ(s->rgb2xyMatrix[4], 1.0f);
  EXPECT_EQ(s->yuvAuxiliaryLine[15], 1.0f);
  const WpcCorners& uv = s->uvRegionCorners[1];
  ASSERT_EQ(uv.size(), 4u);
  // Corner 2 is vertex 3 (u 4) and corner 3 is vertex 2 (v 7), the same reordering as when the
  // regions are built.
  EXPECT_EQ(uv[2].x, 4);
  EXPECT_EQ(uv[3].y, 7);
  expectCorners(s->xyNormalCorners[1], -0.5, 0.5, 0.25, -0.25);
  // A stored range of zeros still yields four corners, unlike an exclusion range, where all zeros
  // mean empty.
  expectCorners(s->xyBigCorners[0], 0, 0, 0, 0);
  // Two lights were loaded, so the third keeps no region.
  EXPECT_TRUE(s->uvRegionCorners[2].empty());
}

TEST(AwbLoadRecords, EarlierRangesFixedOrDerived) {
  auto r = std::make_unique<AwbCalibDataV32>();
  std::memset(r.get(), 0, sizeof *r);
  r->earlierAwbActMode = 1;  // fixed: the record's regions
  // Fixed regions are stored in 1/1024 steps, so 512 loads as 0.5.
  const int32_t normal[4] = {-1024, 1024, 512, -512}, big[4] = {-2048, 2048, 1024, -1024};
  std::memcpy(r->earlierAwbActXyRegion[2].normal, normal, sizeof normal);
  std::memcpy(r->earlierAwbActXyRegion[2].big, big, sizeof big);
  auto s = std::make_unique<WpcState>();
  // Fixed regions need no lights, which is why a count of 0 is enough.
  loadWpcFromCalibV32(*s, *r, 0);
  expectCorners(s->earlierInnerCorners[2], -1, 1, 0.5, -0.5);
  expectCorners(s->earlierOuterCorners[2], -2, 2, 1, -1);

  // Automatic with three lights: nothing to derive.
  r->earlierAwbActMode = 0;
  r->lightSourceNum = 3;
  auto three = std::make_unique<WpcState>();
  loadWpcFromCalibV32(*three, *r, 3);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(three->earlierInnerCorners[k].empty());
    EXPECT_TRUE(three->earlierOuterCorners[k].empty());
  }
  // Automatic with four lights spaced evenly in x, the closest pair not the one
  // furthest apart in y: one region per light, from their ranges.
  r->lightSourceNum = 4;
  // The lights start at x -2, -1, 0 and 1, each 0.1 wide, with the first two at y 1 and the others
  // at y 0.
  const float ys[4] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const float x0 = float(i) - 2, x1 = float(i) - 1.9f;
    const float n[4] = {x0, x1, ys[i] + 0.1f, ys[i] - 0.1f}, b[4] = {x0, x1, ys[i] + 0.2f, ys[i] - 0.2f};
    std::memcpy(r->lightSource[i].normal, n, sizeof n);
    std::memcpy(r->lightSource[i].big, b, sizeof b);
  }
  auto four = std::make_unique<WpcState>();
  loadWpcFromCalibV32(*four, *r, 4);
  // Region 0 is light 3, the one with the largest x, and region 3 is light 0. The tolerance is one
  // 1/1024 step, as a limit such as 1.1 is 1126.4 steps and has no exact whole value.
  expectCorners(four->earlierInnerCorners[0], 1, 1.1, 0.1, -0.1, 1.0 / 1024);
  expectCorners(four->earlierOuterCorners[3], -2, -1.9, 1.2, 0.8, 1.0 / 1024);
}

TEST(AwbClearExcludeRanges, RegionsEmptiedDomainsAndModesKept) {
  auto r = std::make_unique<AwbCalibDataV32>();
  std::memset(r.get(), 0, sizeof *r);
  setRange(r->extraWpRange[6], 1, 3, {5, 6, 7, 8});
  r->mainWindowMode = 1;
  auto s = std::make_unique<WpcState>();
  s->excludeDomain[6] = 1;
  // The record keeps domain and mode so that a later range in the slot finds its mode again; the
  // editor's domain of -1 is what marks the slot empty.
  clearExcludeRangesV32(*s, *r);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r->extraWpRange[6].region[k], 0);
  EXPECT_EQ(r->extraWpRange[6].domain, 1);
  EXPECT_EQ(r->extraWpRange[6].mode, 3);
  EXPECT_EQ(s->excludeDomain[6], -1);
  EXPECT_EQ(r->mainWindowMode, 0);
}

TEST(AwbChartData, ClearEmptiesPointsAndCorners) {
  auto s = std::make_unique<WpcState>();
  // Entry 31 is the last of the 32 lights, so a loop that stops early would be noticed.
  s->uvPatchPoints[31] = {{1, 1}};
  s->xyBigCorners[3] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  s->excludeCorners[6] = s->xyBigCorners[3];
  s->earlierInnerCorners[3] = s->xyBigCorners[3];
  s->excludeDomain[6] = 1;
  clearChartData(*s);
  EXPECT_TRUE(s->uvPatchPoints[31].empty());
  EXPECT_TRUE(s->xyBigCorners[3].empty());
  EXPECT_TRUE(s->excludeCorners[6].empty());
  EXPECT_TRUE(s->earlierInnerCorners[3].empty());
  EXPECT_EQ(s->excludeDomain[6], 1);  // the domains survive a redraw
}

}  // namespace
