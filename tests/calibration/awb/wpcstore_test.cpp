// Storing the white-point conditions into the two AWB records: what each step
// writes, the records' capacities, and the conversions of ranges and regions.
#include "awbfixture.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awb/wpcstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace awb_calib;

// The XY ranges of the records hold the same four numbers in argument order: left x, right x, top
// y, bottom y.
WpcCorners rect(double x0, double x1, double top, double bottom) {
  return {{x0, top}, {x1, top}, {x0, bottom}, {x1, bottom}};
}

// The sink keeps a pointer to its Log, so the Log must stay where it is and outlive the store call
// that uses the sink.
struct Log {
  std::vector<std::string> lines;
  LogSink sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

// An editor state with n lights named names[i], each with distinct values.
std::unique_ptr<WpcState> stateWith(const std::vector<std::string>& names) {
  // Lights beyond kMaxLights get a name and are counted, but no values, because the state's arrays
  // end there. This lets a test ask for more lights than the state holds.
  auto s = std::make_unique<WpcState>();
  s->shownLightNames = names;
  s->shownLightCount = int(names.size());
  for (int i = 0; i < int(names.size()) && i < kMaxLights; ++i) {
    for (int c = 0; c < 4; ++c) {
      s->lightGains[c][i] = float(i) + 0.25f * c;
      s->dayGainLow[i][c] = 10.0f + float(i);
      s->dayGainHigh[i][c] = 20.0f + float(i);
    }
    // A trapezoid in the order top left, top right, bottom left, bottom right. Its uneven sides
    // reveal a store that writes the points in the wrong order.
    s->uvRegionCorners[i] = {{100.0 + i, 110}, {120.0 + i, 110}, {90.0 + i, 130}, {130.0 + i, 130}};
    // The left edge moves by 0.01 per light, so a range written to the wrong light shows up in its
    // first number.
    s->xyNormalCorners[i] = rect(-0.5 + 0.01 * i, -0.25, 0.125, -0.125);
    s->xyBigCorners[i] = rect(-0.75 + 0.01 * i, 0.25, 0.25, -0.25);
    for (int k = 0; k < 6; ++k) {
      s->yuvRegionParams[i].thcurve_u[k] = float(50 + k + i);
      s->yuvRegionParams[i].thcure_th[k] = 0.5f * k;
      s->yuvRegionParams[i].lineVector[k] = float(10 * k + i);
    }
    s->yuvRegionParams[i].disP1P2 = uint8_t(15);
  }
  for (int k = 0; k < 16; ++k) s->yuvAuxiliaryLine[k] = float(k) / 512.0f;
  return s;
}

// Zeroing the whole record makes a field the store skips read as 0. The names are copied without a
// length check, so callers must keep them to 19 bytes.
std::unique_ptr<AwbCalibDataV21> v21With(const std::vector<std::string>& names) {
  auto r = std::make_unique<AwbCalibDataV21>();
  std::memset(r.get(), 0, sizeof *r);
  r->lightSourceNum = uint8_t(names.size());
  for (size_t i = 0; i < names.size(); ++i) std::strcpy(r->lightSourceName[i], names[i].c_str());
  return r;
}

// The V32 counterpart keeps each name inside its light's own entry, where the first generation has
// a separate name array.
std::unique_ptr<AwbCalibDataV32> v32With(const std::vector<std::string>& names) {
  auto r = std::make_unique<AwbCalibDataV32>();
  std::memset(r.get(), 0, sizeof *r);
  r->lightSourceNum = int(names.size());
  for (size_t i = 0; i < names.size(); ++i) std::strcpy(r->lightSource[i].name, names[i].c_str());
  return r;
}

TEST(AwbStoreV21, EveryStepIntoTheRecord) {
  auto s = stateWith({"A", "TL84", "D65"});
  s->nightGain[2] = 3.0f;
  s->targetGain[1] = 4.0f;
  s->singleColorResult.blockCount = 2;
  // 0x10013 does not fit in 16 bits; dropping the upper part leaves 0x13.
  s->singleColorResult.index[1] = 0x10013;  // the low 16 bits are kept
  s->singleColorResult.meanC[1] = 7.5f;
  s->singleColorResult.lightCount = 1;
  s->singleColorResult.name[0] = "TL84";
  s->singleColorResult.RGain[0] = 1.5f;
  s->rgb2xyWeights[0] = 0.3f;
  s->rgb2xyMatrix[8] = 1.0f;
  // The same lights in another order than the editor's. The store has to replace the names,
  // otherwise the name-matched regions would land in the wrong entries.
  auto r = v21With({"D65", "A", "TL84"});
  Log log;
  storeAwbCalibV21(*s, *r, {}, log.sink());

  EXPECT_TRUE(log.lines.empty());  // three lights before and after
  EXPECT_STREQ(r->lightSourceName[0], "A");
  EXPECT_STREQ(r->lsUsedForYuvDet[2], "D65");
  // Light 1, channel 3: 1 + 3 * 0.25 = 1.75. The indices are swapped against the editor's
  // lightGains[3][1].
  EXPECT_EQ(r->standardGainValue[1][3], 1.75f);
  EXPECT_EQ(r->defaultDayGainHigh[2][0], 22.0f);
  EXPECT_EQ(r->defaultNightGain[2], 3.0f);
  EXPECT_EQ(r->chrAdpttTargetGain[1], 4.0f);
  EXPECT_EQ(r->colorBlockNum, 2);
  EXPECT_EQ(r->colorBlockIndex[1], 0x13);
  EXPECT_EQ(r->colorBlockMeanC[1], 7.5f);
  EXPECT_EQ(r->estimationLightNum, 1);
  EXPECT_STREQ(r->estimationLightName[0], "TL84");
  EXPECT_EQ(r->estimationRGain[0], 1.5f);
  EXPECT_EQ(r->pseudoLuminanceWeight[0], 0.3f);
  EXPECT_EQ(r->rotationMat[8], 1.0f);
  EXPECT_EQ(r->rgb2RotationYuvMat[3], 3.0f / 512);
  // Names are written first, so the name-matched steps find the lights by index.
  const float u[5] = {101, 121, 131, 91, 101}, v[5] = {110, 110, 130, 130, 110};
  // The corners are taken as 0, 1, 3, 2 to walk around the outline, and the first generation
  // repeats the first point as a fifth to close it.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r->uvRegion[1].u[k], u[k]) << k;
    EXPECT_EQ(r->uvRegion[1].v[k], v[k]) << k;
  }
  const float normal[4] = {-0.49f, -0.25f, 0.125f, -0.125f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(r->xyRegion[1].normal[k], normal[k]);
    EXPECT_EQ(r->xyRegion[1].small[k], r->xyRegion[1].normal[k]);
  }
  EXPECT_EQ(r->xyRegion[2].big[0], float(-0.75 + 0.02));
  EXPECT_EQ(r->rtYuvRegion[2].lineVector[1], 12.0f);
  EXPECT_EQ(r->rtYuvRegion[2].disP1P2, 15);
  // The gain lines through A (0, 0.75) ... and D65: fitted, finite.
  EXPECT_NE(r->lineRgBg[0], 0.0f);
}

TEST(AwbStoreV21, LightCountRule) {
  // recordLights is the count before the store, count the one expected after it, and logged says
  // whether the change is announced.
  struct Row {
    int recordLights;
    std::vector<std::string> editor;
    int count;
    bool logged;
  };
  const Row rows[] = {
      {0, {"D65"}, 0, false},                    // one light: the count stays
      {5, {"a", "b", "c", "d", "e"}, 5, false},  // same count: no line
      {3, {"a", "b", "c", "d", "e"}, 5, true},
      {5, {"a", "b"}, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.editor.size());
    auto s = stateWith(row.editor);
    auto r = v21With({});
    r->lightSourceNum = uint8_t(row.recordLights);
    // The count of lights used for YUV detection starts equal to the light count, and both must
    // follow the same rule.
    r->lsUsedForYuvDetNum = row.recordLights;
    Log log;
    storeAwbCalibV21(*s, *r, {}, log.sink());
    EXPECT_EQ(r->lightSourceNum, row.count);
    EXPECT_EQ(r->lsUsedForYuvDetNum, row.count);
    EXPECT_EQ(log.lines.size(), row.logged ? 1u : 0u);
    if (row.logged) EXPECT_EQ(log.lines[0], "->Info(AWB): Change AWB light number to " + std::to_string(row.count));
  }
  // One light in a record without lights: its name and by-index values, nothing name-matched.
  auto s = stateWith({"D65"});
  // The count is 0 and one editor light does not raise it, so a search by name has no entries to
  // look through. The UV and XY ranges therefore stay zero while the steps by index still write
  // entry 0.
  auto r = v21With({});
  Log log;
  storeAwbCalibV21(*s, *r, {}, log.sink());
  EXPECT_STREQ(r->lightSourceName[0], "D65");
  EXPECT_EQ(r->defaultDayGainLow[0][0], 10.0f);
  EXPECT_EQ(r->rtYuvRegion[0].thcurve_u[0], 50.0f);  // by index
  EXPECT_EQ(r->uvRegion[0].u[0], 0.0f);
  EXPECT_EQ(r->xyRegion[0].normal[0], 0.0f);
}

TEST(AwbStoreV32, TwoLightsOfOneNameShareTheNameMatchedSteps) {
  auto s = stateWith({"D65", "D65"});
  s->yuvRegionParams[0].thcurve_u[0] = 1;
  s->yuvRegionParams[1].thcurve_u[0] = 2;
  auto r = v32With({"D65", "D65"});
  Log log;
  storeAwbCalibV32(*s, *r, {}, log.sink());
  // Name-matched: both into light 0, the second last; by index: apart.
  EXPECT_EQ(r->lightSource[0].u[0], 101.0f);
  // The second entry is never reached by name, since the search stops at the first match, so it
  // keeps the zero from v32With. Entry 0 ends with the second light's 101 instead of 100.
  EXPECT_EQ(r->lightSource[1].u[0], 0.0f);
  EXPECT_FLOAT_EQ(r->lightSource[0].normal[0], -0.49f);
  EXPECT_EQ(r->lightSource[1].normal[0], 0.0f);
  EXPECT_EQ(r->lightSource[0].thcurve_u[0], 1.0f);
  EXPECT_EQ(r->lightSource[1].thcurve_u[0], 2.0f);
  EXPECT_EQ(r->lightSource[1].standardGainValue[3], 1.75f);
}

TEST(AwbStore, RegionAndRangeClamps) {
  auto s = stateWith({"A"});
  // UV is limited to 0 to 255 on both axes: (-3, 300) becomes (0, 255) and (255.5, -0.5) becomes
  // (255, 0). That last corner comes third in the stored outline.
  s->uvRegionCorners[0] = {{-3, 300}, {10, 20}, {30, 40}, {255.5, -0.5}};
  // XY is limited to -8 to 8, so three of the values are cut and -3 passes unchanged.
  s->xyNormalCorners[0] = rect(-9.5, 9.5, 8.25, -3);
  auto r21 = v21With({"A"});
  auto r32 = v32With({"A"});
  Log log;
  storeAwbCalibV21(*s, *r21, {}, log.sink());
  storeAwbCalibV32(*s, *r32, {}, log.sink());
  const float u21[5] = {0, 10, 255, 30, 0}, v21[5] = {255, 20, 0, 40, 255};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r21->uvRegion[0].u[k], u21[k]);
    EXPECT_EQ(r21->uvRegion[0].v[k], v21[k]);
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r32->lightSource[0].u[k], u21[k]);  // not closed
    EXPECT_EQ(r32->lightSource[0].v[k], v21[k]);
  }
  const float normal[4] = {-8, 8, 8, -3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r21->xyRegion[0].normal[k], normal[k]);
    EXPECT_EQ(r32->lightSource[0].normal[k], normal[k]);
  }
}

// The report hook is a plain function pointer and cannot carry a capture, so the messages are
// gathered in a global.
std::string g_reports;
void collect(const char* message) { g_reports += message; }

TEST(AwbStore, ExclusionRanges) {
  set_fix_report_hook(&collect);
  g_reports.clear();
  auto s = stateWith({"A"});
  s->excludeDomain[0] = 0;
  // UV is rounded to halves in the first generation and to sixteenths in V32: 12.3 gives 24.6, so
  // 25, and 196.8, so 197. 7.25 gives 14.5, which rounds up to 15, and -1.3 gives -2.6, so -3.
  s->excludeCorners[0] = rect(12.3, 20.0, 7.25, -1.3);
  s->excludeDomain[1] = 1;
  s->excludeCorners[1] = rect(-1.0, 0.5, 40.0, 0.00048828125);  // 40 leaves the converter's range
  // Domain -1 marks a range as unused; the store then writes an empty region.
  s->excludeDomain[2] = -1;
  s->excludeWeights[1] = 0.625f;
  auto r21 = v21With({"A"});
  auto r32 = v32With({"A"});
  // Old contents in an entry that becomes empty and in one that is refilled show that the store
  // overwrites both.
  for (auto* r : {&r21->extraWpRange[2], &r21->extraWpRange[0]}) {
    r->domain = 1;
    r->mode = 3;
    r->region[0] = 99;
  }
  r32->extraWpRange[2].domain = 1;
  r32->extraWpRange[2].mode = 3;
  r32->extraWpRange[2].region[3] = 99;
  Log log;
  storeAwbCalibV21(*s, *r21, {}, log.sink());
  storeAwbCalibV32(*s, *r32, {}, log.sink());
  // The hook is removed before the checks, so conversions in later tests do not add to the
  // collected text.
  set_fix_report_hook(nullptr);

  const int32_t uv21[4] = {25, 40, 15, -3}, uv32[4] = {197, 320, 116, -21};
  // XY counts steps of 1/1024. 40 becomes 40960, which wraps to -24576 in 16 bits instead of being
  // limited, and 0.00048828125 is half a step, rounded up to 1.
  const int32_t xy[4] = {-1024, 512, int16_t(40960), 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r21->extraWpRange[0].region[k], uv21[k]) << k;
    EXPECT_EQ(r32->extraWpRange[0].region[k], uv32[k]) << k;
    EXPECT_EQ(r21->extraWpRange[1].region[k], xy[k]) << k;
    EXPECT_EQ(r32->extraWpRange[1].region[k], xy[k]) << k;
    EXPECT_EQ(r21->extraWpRange[2].region[k], 0) << k;  // empty, also over the IQ file's range
    EXPECT_EQ(r32->extraWpRange[2].region[k], 0) << k;
  }
  EXPECT_EQ(r21->extraWpRange[0].domain, 0);
  EXPECT_EQ(r21->extraWpRange[0].mode, 1);
  EXPECT_EQ(r21->extraWpRange[1].domain, 1);
  EXPECT_EQ(r21->extraWpRange[2].domain, 0);
  EXPECT_EQ(r21->extraWpRange[2].mode, 0);
  EXPECT_EQ(r32->extraWpRange[1].domain, 1);
  EXPECT_EQ(r32->extraWpRange[2].domain, 0);
  EXPECT_EQ(r32->extraWpRange[2].mode, 3);  // the V32 mode is not written
  EXPECT_EQ(r32->extraWpRange[1].weight[0], 0.625f);
  // One report from each of the two stores, both for the value 40. The hook's text is compared
  // whole, so a further report would fail the test.
  EXPECT_EQ(g_reports,
            "UtlFloatToFix_S0310 : Out of range, input value is 40.000000, while the range is [-4.000000,4.000000)"
            "UtlFloatToFix_S0310 : Out of range, input value is 40.000000, while the range is [-4.000000,4.000000)");
}

TEST(AwbStoreV32, EarlierRangesAndDetection) {
  auto s = stateWith({"A"});
  // The outer left edge is limited to -8 before the conversion, giving -8 * 1024 = -8192. The
  // other edges are exact steps, such as 1.5 * 1024 = 1536.
  s->earlierOuterCorners[0] = rect(-9, 1.5, 0.5, -0.25);
  s->earlierInnerCorners[0] = rect(-1, 1, 0.25, -0.125);
  s->earlierOuterCorners[1] = rect(0, 1, 1, 0);  // no inner: left alone
  auto r = v32With({"A"});
  // A marker value: it must still be there after the store, because range 1 has outer corners but
  // no inner ones.
  r->earlierAwbActXyRegion[1].big[0] = 77;
  Log log;
  storeAwbCalibV32(*s, *r, {}, log.sink());
  const int32_t big[4] = {-8192, 1536, 512, -256}, normal[4] = {-1024, 1024, 256, -128};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r->earlierAwbActXyRegion[0].big[k], big[k]);
    EXPECT_EQ(r->earlierAwbActXyRegion[0].normal[k], normal[k]);
  }
  EXPECT_EQ(r->earlierAwbActXyRegion[1].big[0], 77);
  // v32With leaves the flag at zero, so it is the store that turns it on.
  EXPECT_TRUE(r->yuvDetectionEnable);
}

TEST(AwbStore, MainWindowByRawSize) {
  auto s = stateWith({"A"});
  WpcStoreInput in;
  in.rawWidth = 4096;
  in.rawHeight = 3072;

  auto r = v21With({"A"});
  // The table's length decides whether entry 0 may be replaced; the zeroed record further down has
  // length 0 and is left untouched.
  r->resolutionNum = 2;
  std::strcpy(r->resolutionName[0], "1920x1080");
  std::strcpy(r->resolutionName[1], "2688x1520");
  Log log;
  storeAwbCalibV21(*s, *r, in, log.sink());  // not in the table: entry 0 takes it
  EXPECT_STREQ(r->resolutionName[0], "4096x3072");
  EXPECT_STREQ(r->resolutionName[1], "2688x1520");
  EXPECT_EQ(r->mainWindow[0][2], 4096);
  EXPECT_EQ(r->mainWindow[0][3], 3072);

  auto empty = v21With({"A"});
  storeAwbCalibV21(*s, *empty, in, log.sink());  // an empty table stays empty
  EXPECT_STREQ(empty->resolutionName[0], "");
  EXPECT_EQ(empty->mainWindow[0][2], 0);

  auto v32 = v32With({"A"});
  std::strcpy(v32->resolutionName, "1920x1080");
  // A marker that must survive while the record's resolution name differs from the raw size.
  v32->mainWindow[2] = 5;
  storeAwbCalibV32(*s, *v32, in, log.sink());  // another size: nothing changes
  EXPECT_STREQ(v32->resolutionName, "1920x1080");
  EXPECT_EQ(v32->mainWindow[2], 5.0f);
  // With the name equal to width, x and height of the raw image, the window takes that size.
  std::strcpy(v32->resolutionName, "4096x3072");
  storeAwbCalibV32(*s, *v32, in, log.sink());
  EXPECT_EQ(v32->mainWindow[2], 4096.0f);
  EXPECT_EQ(v32->mainWindow[3], 3072.0f);
}

TEST(AwbStore, TableCellsReadBack) {
  auto s = stateWith({"A", "D65"});
  WpcStoreInput in;
  // Table rows belong to lights by position, and a table shorter than the light list is allowed.
  in.yuvTables.resize(1);  // no row for D65: it keeps its values
  in.yuvTables[0].distance[2] = 71.5f;
  in.yuvTables[0].threshold[5] = 3.0f;
  auto r = v32With({"A", "D65"});
  Log log;
  storeAwbCalibV32(*s, *r, in, log.sink());
  // The cells are written into the editor's state as well as the record, so the two agree after
  // the store.
  EXPECT_EQ(s->yuvRegionParams[0].thcurve_u[2], 71.5f);
  EXPECT_EQ(s->yuvRegionParams[0].thcurve_u[1], 51.0f);  // an empty cell keeps its value
  EXPECT_EQ(r->lightSource[0].thcurve_u[2], 71.5f);
  EXPECT_EQ(r->lightSource[0].thcure_th[5], 3.0f);
  // D65 has no row and keeps its own start value, 50 + 2 + 1 = 53.
  EXPECT_EQ(r->lightSource[1].thcurve_u[2], 53.0f);
}

// More lights, longer names, more estimation lights and colour blocks than the
// record holds: cut to its capacity, one warning per cut (run under ASan).
TEST(AwbStore, CapacitiesOfTheRecords) {
  // Both counts exceed the 14 and 13 lights the records hold; the warning has to give the right
  // remainder, 6 of 20 or 26 of 40.
  for (int lights : {20, 40}) {
    SCOPED_TRACE(lights);
    std::vector<std::string> names;
    for (int i = 0; i < lights; ++i) names.push_back("L" + std::to_string(i));
    names[1] = "Fluorescent-cool-white-\xc3\xa9";  // 26 bytes
    // A cut at 19 bytes would split the two-byte character, so the name ends before it, at 18
    // bytes.
    names[2] = std::string(18, 'x') + "\xc3\xa9";    // 20 bytes: the é does not fit
    auto s = stateWith(names);
    SingleColorResult& single = s->singleColorResult;
    single.blockCount = 32;
    single.lightCount = 32;
    for (int k = 0; k < 32; ++k) {
      // Numbered from 1, so the last block kept in the first generation, entry 15, must hold 16.
      single.index[k] = k + 1;
      single.name[k] = "E" + std::to_string(k);
    }
    single.name[0] = std::string(31, 'e');

    auto r21 = v21With({});
    Log log21;
    storeAwbCalibV21(*s, *r21, {}, log21.sink());
    EXPECT_EQ(r21->lightSourceNum, 14);
    EXPECT_EQ(r21->lsUsedForYuvDetNum, 14);
    EXPECT_STREQ(r21->lightSourceName[1], "Fluorescent-cool-wh");
    EXPECT_STREQ(r21->lightSourceName[2], std::string(18, 'x').c_str());
    EXPECT_STREQ(r21->lightSourceName[13], "L13");
    EXPECT_EQ(r21->colorBlockNum, 16);
    EXPECT_EQ(r21->colorBlockIndex[15], 16);
    EXPECT_EQ(r21->estimationLightNum, 14);
    EXPECT_STREQ(r21->estimationLightName[0], std::string(19, 'e').c_str());
    // The order of the messages follows the order of the store's steps: light names, light count,
    // colour blocks, then estimation lights and their names. Moving a step changes this list.
    const std::vector<std::string> expected21 = {
        "->WARNING(AWB): the AWB record holds 14 light sources; the last " + std::to_string(lights - 14) + " of " +
            std::to_string(lights) + " are not stored.",
        "->WARNING(AWB): the light name \"Fluorescent-cool-white-\xc3\xa9\" is stored as \"Fluorescent-cool-wh\" "
        "(19 bytes at most).",
        "->WARNING(AWB): the light name \"" + std::string(18, 'x') + "\xc3\xa9\" is stored as \"" +
            std::string(18, 'x') + "\" (19 bytes at most).",
        "->Info(AWB): Change AWB light number to 14",
        "->WARNING(AWB): the AWB record holds 16 colour blocks; the last 16 of 32 are not stored.",
        "->WARNING(AWB): the AWB record holds 14 estimation lights; the last 18 of 32 are not stored.",
        "->WARNING(AWB): the light name \"" + std::string(31, 'e') + "\" is stored as \"" + std::string(19, 'e') +
            "\" (19 bytes at most).",
    };
    EXPECT_EQ(log21.lines, expected21);

    auto r32 = v32With({});
    Log log32;
    storeAwbCalibV32(*s, *r32, {}, log32.sink());
    // V32 has its own capacities: 13 lights, 24 colour blocks and 7 estimation lights. For this
    // record the number of log lines is checked, not their text.
    EXPECT_EQ(r32->lightSourceNum, 13);
    EXPECT_STREQ(r32->lightSource[12].name, "L12");
    EXPECT_STREQ(r32->lightSource[1].name, "Fluorescent-cool-wh");
    EXPECT_EQ(r32->colorBlockNum, 24);
    EXPECT_EQ(r32->estimationLightNum, 7);
    EXPECT_EQ(log32.lines.size(), 7u);
    // Name-matched steps reach the stored lights by their stored names.
    EXPECT_EQ(r32->lightSource[1].u[0], 101.0f);
  }
}

}  // namespace
