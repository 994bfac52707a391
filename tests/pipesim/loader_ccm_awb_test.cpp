// Parameter loading: CCM selection and the AWB statistics parameters.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/params/ccm.h"
#include "pipesim/params/stat3a_awb.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// Runs in a temporary working folder (the strategy log is written there).
class InFolder {
 public:
  // The old folder is stored in the initializer list, before the body changes it. Declare the
  // object after its TempDir: it is then destroyed first, and the process has left the folder by
  // the time the TempDir goes.
  explicit InFolder(const TempDir& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A file that cannot be opened gives an empty string instead of an error, so a missing log shows
// up as a failed comparison.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two lights: light 0 named D65_100 / D65_70, light 1 A_100 / A_50; matrices
// with distinct values.
std::string ccm_section(const std::string& isoSat = "", const std::string& damp = "") {
  std::vector<PageRow> coeff = {{"name", "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "oR", "oG", "oB"}};
  const char* names[4] = {"D65_100", "D65_70", "A_100", "A_50"};
  for (int m = 0; m < 4; ++m) {
    PageRow row = {names[m]};
    // Value v of matrix m is 100 x (m + 1) + v, so a register's number names its source: 311 is
    // matrix 2, value 11. Values 0 to 8 are the matrix, 9 to 11 the offsets.
    for (int v = 0; v < 12; ++v) row.push_back(std::to_string(100 * (m + 1) + v));
    coeff.push_back(row);
  }
  // Two lights take four matrices, two per light in the order of the names. isoSat and damp are
  // appended as ready HTML; left empty, their keys are absent and the loader's defaults apply.
  return html_section(
      "CCM", html_cell("LIGHT_NUM", "2") +
                 html_table("awb_parameter", {{"d65", "1900", "1024", "1024", "1500"}, {"a", "1200", "1024", "1024", "2600"}}) +
                 html_table("regCoeff", coeff) + html_table("CCM_RGB2YUV_param", {{"r", "g", "b"}, {"38", "75", "15"}}) +
                 html_table("ccm_bound_bit", {{"lo", "hi"}, {"3", "5"}}) +
                 html_table("ccm_alpha_scale", {{"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"},
                                                {"scale", "1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2"}},
                            "float") +
                 [] {
                   std::vector<PageRow> rows = {{"curve"}};
                   for (int k = 0; k < 17; ++k) rows.push_back({std::to_string(64 * k)});
                   return html_table("ccm_curve_data", rows);
                 }() +
                 isoSat + damp);
}

}  // namespace

TEST(LoaderCcm, SaturationFromNames) {
  struct Row {
    const char* name;
    float saturation;
    bool message;
  };
  // D65_100 gives 100, so the 65 before the underscore does not count. TL84 has no underscore and
  // still gives 84. The dot in A_90.5 is passed over and the digits join to 905. With no digits to
  // use, as in "CWF_" and the empty name, the result is 100 and the message is printed.
  const Row rows[] = {{"D65_100", 100, false}, {"A_90.5", 905, false}, {"TL84", 84, false},
                      {"x_y_70", 70, false},   {"CWF_", 100, true},    {"", 100, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ConsoleCapture out;
    EXPECT_FLOAT_EQ(ccm_saturation_from_name(r.name), r.saturation);
    EXPECT_EQ(out.text(), r.message ? "can't find saturation in " + std::string(r.name) + "\n" : "");
  }
}

TEST(LoaderCcm, ReadsTheSection) {
  TempDir dir;
  PageDoc doc(dir, ccm_section(html_table("iso-sat", {{"g0", "g1", "g2", "g3", "s0", "s1", "s2", "s3"},
                                                      {"1", "2", "4", "8", "100", "90", "80", "70"}}),
                               html_cell("ccm_damp_enable", "1")));
  auto t = zeroed<CcmTuning>();
  read_ccm_params(doc.get(), t.get());
  EXPECT_EQ(t->lightCount, 2);
  // Channel first, light second: the page has one row per light, and gains[0][1] is the first gain
  // of the light in row 1.
  EXPECT_EQ(t->gains[0][1], 1200);
  EXPECT_EQ(t->gains[3][0], 1500);
  EXPECT_STREQ(t->names[3], "A_50");
  EXPECT_FLOAT_EQ(t->saturation[1], 70);
  EXPECT_EQ(t->matrix[2][11], 311);
  EXPECT_EQ(t->rgb2yuv[1], 75);
  EXPECT_EQ(t->lowBoundBit, 3);
  EXPECT_EQ(t->highBoundBit, 5);
  EXPECT_FLOAT_EQ(t->alphaScale[8], 0.2f);
  EXPECT_EQ(t->alphaCurve[16], 1024);
  EXPECT_FLOAT_EQ(t->isoGain[0][3], 8);
  EXPECT_FLOAT_EQ(t->isoSat[0][1], 90);
  // Light 1 has no row after light 0's: the default curve.
  EXPECT_FLOAT_EQ(t->isoGain[1][3], 6);
  EXPECT_FLOAT_EQ(t->isoSat[1][0], 100);
  EXPECT_EQ(t->dampEnabled, 1);

  // LIGHT_NUM outside 0..8 reads four lights; no damping key leaves damping off.
  PageDoc bad(dir, html_section("CCM", html_cell("LIGHT_NUM", "9")), "", "bad");
  t->dampEnabled = 1;
  ConsoleCapture quiet;
  read_ccm_params(bad.get(), t.get());
  EXPECT_EQ(t->lightCount, 4);
  EXPECT_EQ(t->dampEnabled, 0);
}

TEST(LoaderCcm, NearestIlluminant) {
  auto t = zeroed<CcmTuning>();
  t->lightCount = 6;
  // Gain 0 rises and gain 3 falls by 100 per light while the middle gains stay equal, so light 2
  // is exactly (1200, 1800), the first query.
  for (int i = 0; i < 6; ++i) {
    t->gains[0][i] = 1000 + 100 * i;
    t->gains[1][i] = t->gains[2][i] = 1024;
    t->gains[3][i] = 2000 - 100 * i;
  }
  t->gains[0][5] = t->gains[0][2];  // light 5 ties light 2
  t->gains[3][5] = t->gains[3][2];
  // Not a valid index, so a call that leaves the output unwritten fails the first check.
  int32_t out = -1;
  find_nearest_ccm_illuminant(&out, t.get(), 1200, 1800, 1024, 1024);
  EXPECT_EQ(out, 2);
  // The arguments are gain 0, gain 3, then the two middle gains. The query is off by 40 from light
  // 3 (1300, 1700) in both and by 60 from light 4 (1400, 1600).
  find_nearest_ccm_illuminant(&out, t.get(), 1340, 1660, 1024, 1024);  // nearer to 3 than 4
  EXPECT_EQ(out, 3);
  // Distances beyond 32 bits do not wrap into a small one.
  find_nearest_ccm_illuminant(&out, t.get(), 2000000000, -2000000000, 1024, 1024);
  EXPECT_EQ(out, 0);
  t->lightCount = 0;
  find_nearest_ccm_illuminant(&out, t.get(), 1200, 1800, 1024, 1024);
  EXPECT_EQ(out, 0);
}

TEST(LoaderCcm, BlendDampRoundAlphaAndLog) {
  TempDir dir;
  InFolder here(dir);
  PageDoc doc(dir, ccm_section("", html_cell("ccm_damp_enable", "1")));
  auto t = zeroed<CcmTuning>();
  read_ccm_params(doc.get(), t.get());
  t->debugLog = 1;
  auto regs = zeroed<IspRegs>();

  // ISO 100 (gain 2) with the default curve: s = 100, matrix 0 alone; no damping on the first call.
  set_ccm_regs(regs.get(), t.get(), 100, 0, 0.25f);
  EXPECT_EQ(regs->ctk.matrix[0], 100);
  EXPECT_EQ(regs->ctk.offset[2], 111);
  EXPECT_EQ(regs->ctk.lumaWeight[2], 15);
  EXPECT_EQ(regs->ctk.darkRampBits, 3);
  EXPECT_EQ(regs->ctk.brightRampBits, 5);
  EXPECT_EQ(regs->ctk.curve[16], static_cast<int32_t>(1024 * 0.9f));  // ISO 100: scale of step 1
  // s = 85 between A_100 and A_50: w = 0.7; values 300 x 0.7 + 400 x 0.3 = 330.
  for (int i = 0; i < 4; ++i) t->isoSat[1][i] = 85;
  set_ccm_regs(regs.get(), t.get(), 409600, 1, 0.25f);
  // Damped against the previous registers: 100 x 0.25 + 330 x 0.75 = 272.5 -> 273.
  EXPECT_EQ(regs->ctk.matrix[0], 273);
  EXPECT_EQ(regs->ctk.curve[16], static_cast<int32_t>(1024 * 0.2f));
  // Both calls write to one file, the second after the first. Each line gives the two matrix names
  // with their weights, the damping in use and the first four values after damping: 101 x 0.25 +
  // 331 x 0.75 = 273.5 becomes 274.
  EXPECT_EQ(read_text("stategyResult.txt"),
            "select D65_100(1.000000),D65_70(0.000000) df(0.000000) ccm para:100 101 102 103 \n"
            "select A_100(0.700000),A_50(0.300000) df(0.250000) ccm para:273 274 275 276 \n");

  // Halves round away from zero: 2.5 -> 3, -2.5 -> -3.
  auto u = zeroed<CcmTuning>();
  // One light whose second matrix stays zero: at saturation 75 the weight is (75 - 50) / (100 -
  // 50) = 0.5, so 5 and -5 turn into 2.5 and -2.5. Adding 0.5 and cutting the fraction would give
  // -2 for the negative one.
  u->lightCount = 1;
  u->saturation[0] = 100;
  u->saturation[1] = 50;
  for (int i = 0; i < 4; ++i) {
    u->isoGain[0][i] = static_cast<float>(i + 1);
    u->isoSat[0][i] = 75;  // w = 0.5
  }
  u->matrix[0][0] = 5;
  u->matrix[0][1] = -5;
  auto fresh = zeroed<IspRegs>();
  set_ccm_regs(fresh.get(), u.get(), 49, 0, 0.0f);
  EXPECT_EQ(fresh->ctk.matrix[0], 3);
  EXPECT_EQ(fresh->ctk.matrix[1], -3);
}

TEST(LoaderCcm, AlphaStepOfTheIso) {
  auto t = zeroed<CcmTuning>();
  // Scale k + 1 against a curve value of 100 makes the register say which step was taken: 300
  // means step 2.
  for (int k = 0; k < kCcmAlphaSteps; ++k) t->alphaScale[k] = static_cast<float>(k + 1);
  t->alphaCurve[0] = 100;
  // ISO 49 is held at the first step. 150, between the 100 and 200 columns, takes the one of 200,
  // and 409600 stays on the ninth, that of 12800.
  const int rows[][2] = {{49, 1}, {99, 1}, {150, 3}, {12800, 9}, {409600, 9}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0]);
    auto regs = zeroed<IspRegs>();
    set_ccm_regs(regs.get(), t.get(), r[0], 0, 0);
    EXPECT_EQ(regs->ctk.curve[0], 100 * r[1]);
  }
}

// ---------------------------------------------------------------------------
namespace {

// Every STAT3A_AWB table with a distinct value in each cell: cell (r, c) of the
// table with index t holds 1000 x t + 10 x r + c (small enough for bytes where
// the key says so).
struct AwbPage {
  int lights;
  std::string text;
};

// No header row is added: row 0 already holds data. With the default step the value is base + 10 x
// r + c, but past ten columns two cells can share a number: in a 17-column table (2, 16) and (3,
// 6) are both base + 36.
std::string awb_table(const std::string& key, int rows, int cols, int base, int step = 1) {
  std::vector<PageRow> table;
  for (int r = 0; r < rows; ++r) {
    PageRow row;
    for (int c = 0; c < cols; ++c) row.push_back(std::to_string(base + step * (10 * r + c)));
    table.push_back(row);
  }
  return html_table(key, table);
}

std::string awb_section(int lights, const std::string& extra = "") {
  std::string s = html_cell("frameChoose", "4") + html_cell("loopNumPerFrame", "2") + html_cell("stat3AawbEnable", "1") +
                  html_cell("numberLightSources", std::to_string(lights)) + html_cell("downScaleMode", "2") +
                  html_cell("blckMeasureMode", "3") + html_cell("SAVE_WHITEPOINT_DETECT_FLAG", "1");
  std::vector<PageRow> names = {{}};
  for (int j = 0; j < 9; ++j) names[0].push_back("light" + std::to_string(j));
  s += html_table("nameLightSources", names);
  s += awb_table("threeDyuvIllu", 1, 9, 1);
  s += html_table("measureWindowSize", {{"x", "y", "w", "h"}, {"0", "0", "4000", "3000"}});
  s += html_table("limit", {{"y_max", "y_min", "r_max", "r_min", "g_max", "g_min", "b_max", "b_min"},
                            {"300", "1", "2", "3", "4", "5", "6", "7"}});
  // Light j uses rows 2j and 2j + 1 here, ten values in all. The next table skips its row 0 and
  // gives light j rows 3j + 1 to 3j + 3, twelve values.
  s += awb_table("lightUVRegion", 16, 6, 0);
  s += awb_table("lightXYRegion", 25, 5, 1000);
  s += awb_table("k2Set", 1, 9, 200);
  s += awb_table("b0Set", 1, 9, 300);
  s += awb_table("disSet", 9, 6, 400);
  s += awb_table("tHSet", 9, 6, 0);
  s += awb_table("thcurve_u_set", 9, 7, 500);
  s += awb_table("lineVector", 9, 7, 600);
  s += awb_table("multiwindow", 9, 5, 700);
  s += awb_table("excludeRange", 8, 8, 800);
  s += awb_table("WP_TH", 2, 2, 900);
  s += awb_table("spatialGain_LV_THSet", 9, 3, 1100);
  s += awb_table("staWeigthSet", 9, 17, 0);
  s += awb_table("standardGainValue", 9, 5, 1200);
  s += awb_table("wpDiffwei_w_HighLV", 3, 10, 1300);
  s += awb_table("dampFactor", 2, 5, 1400);
  s += awb_table("gainSet", 3, 9, 1500);
  // 20 colours, and 8 estimates on the next line, are more than the block's lists take (18 and 7),
  // which brings the clamps into play.
  s += html_cell("sSelColorNUM", "20") + awb_table("sSelColorIndex", 1, 25, 1600) + awb_table("meanCH", 3, 25, 1700);
  s += html_cell("sIllEstNum", "8") + awb_table("illEstSet", 1, 9, 1800);
  return html_section("STAT3A_AWB", s + extra);
}

}  // namespace

TEST(LoaderAwb, CellsLandInTheirFields) {
  TempDir dir;
  PageDoc doc(dir, awb_section(7));
  auto ccm = zeroed<CcmTuning>();
  // Two lights mean matrices 0 to 3: name and matrix 3 are the second of light 1 and come back as
  // ccmLights[1].name[1] and coeff[1]. The gain indices swap from gains[channel][light] to
  // ccmLights[light].gain[channel].
  ccm->lightCount = 2;
  ccm->gains[3][1] = 2600;
  std::snprintf(ccm->names[3], kCcmNameBytes, "A_50");
  ccm->matrix[3][11] = 311;
  auto image = zeroed<ImageHeaderCommon>();
  image->width = 1920;
  image->height = 1080;
  Stat3aAwbSwitches sw{0, 0};
  EXPECT_EQ(read_stat3a_awb_params(doc.get(), ccm.get(), image.get(), &sw), 1);
  const AwbParamBlock& b = image->awbParams;
  EXPECT_EQ(sw.awbOn, 1);
  // frameChoose 4 is what sets this switch; the other values tried in this file, 0 and 3, give 0.
  EXPECT_EQ(sw.perExposure, 1);
  EXPECT_EQ(image->awbChosenFrame, 4);
  EXPECT_EQ(image->awbLoops, 2);
  EXPECT_EQ(image->awbLog, 1);
  EXPECT_EQ(b.numberLightSources, 7);
  EXPECT_STREQ(b.nameLightSources[6], "light6");
  EXPECT_EQ(b.threeDyuvIllu[6], 7);
  EXPECT_EQ(b.downScaleMode, 2);
  EXPECT_EQ(b.blckMeasureMode, 3);
  EXPECT_EQ(b.measureWindowSize[2], 1920);
  EXPECT_EQ(b.measureWindowSize[3], 1080);
  EXPECT_EQ(b.limit.y_max, 44);  // 300 & 0xFF
  EXPECT_EQ(b.limit.r_max, 2);
  EXPECT_EQ(b.limit.b_min, 7);
  // Light 1: rows 2 and 3, columns 1..5.
  EXPECT_FLOAT_EQ(b.lightUVRegion[1][0], 21);
  EXPECT_FLOAT_EQ(b.lightUVRegion[1][9], 35);
  // Light 2: rows 7, 8, 9, columns 1..4.
  EXPECT_FLOAT_EQ(b.lightXYRegion[2][0], 1071);
  EXPECT_FLOAT_EQ(b.lightXYRegion[2][11], 1094);
  EXPECT_EQ(b.yuv3d[3].k2Set, 203);
  EXPECT_EQ(b.yuv3d[3].b0Set, 303);
  EXPECT_EQ(b.yuv3d[2].disSet[5], 425);
  EXPECT_EQ(b.yuv3d[2].tHSet[4], 24);
  // This table and the next skip column 0. lineVector entry [3][1][2] is column 1 + 3 x 1 + 2 = 6
  // of row 3, so 600 + 36.
  EXPECT_FLOAT_EQ(b.thcurve_u_set[3][0], 531);
  EXPECT_FLOAT_EQ(b.lineVector[3][1][2], 636);
  // Here both a header row and a label column are skipped: window 7, value 3 is cell (8, 4).
  EXPECT_EQ(b.multiwindow[7][3], 784);
  EXPECT_EQ(b.excludeRange[6].domain, 871);
  EXPECT_EQ(b.excludeRange[6].enable[0], 1);
  EXPECT_EQ(b.excludeRange[6].range1[1], 877);
  // Row 1 holds the upper threshold first, so the lower one is the cell at column 1.
  EXPECT_EQ(b.wpThLower, 911);
  EXPECT_EQ(b.wpThUpper, 910);
  EXPECT_EQ(b.lightEstimation[2].spatialGainLvHigh, 1132);
  EXPECT_EQ(b.lightEstimation[2].spatialGainLvLow, 1131);
  EXPECT_EQ(b.lightEstimation[1].staWeigthSet[15], 36);
  EXPECT_FLOAT_EQ(b.lightEstimation[6].standardGainValue[3], 1274);
  // Turned round against the tables above: the first index picks the column, after a label column,
  // and the second picks the row.
  EXPECT_FLOAT_EQ(b.wpDiffwei_w_HighLV[8][2], 1329);  // column 9 of row 2
  EXPECT_FLOAT_EQ(b.dampFactor[2], 1412);
  EXPECT_EQ(b.dampFactorCount, 1413);
  EXPECT_FLOAT_EQ(b.dampFactorLast, 1414);
  EXPECT_FLOAT_EQ(b.gainSet[1][6], 1527);
  // Counts clamped to their lists: 18 colours, 7 estimates.
  EXPECT_EQ(b.sSelColorNUM, 18);
  EXPECT_EQ(b.sSelColorIndex[17], 1617);
  EXPECT_FLOAT_EQ(b.meanCH[1][17], 1738);
  EXPECT_EQ(b.sIllEstNum, 7);
  EXPECT_EQ(b.illEstSet[6], 1806);
  EXPECT_EQ(b.lightCount, 7);
  EXPECT_EQ(b.ccmLightCount, 2);
  EXPECT_EQ(b.ccmLights[1].gain[3], 2600);
  EXPECT_STREQ(b.ccmLights[1].name[1], "A_50");
  EXPECT_EQ(b.ccmLights[1].coeff[1][11], 311);
  // The eighth light is never read: nine cells on the page, seven lights at most.
  EXPECT_EQ(b.nameLightSources[7][0], '\0');
  EXPECT_EQ(b.yuv3d[7].k2Set, 0);
}

TEST(LoaderAwb, TwoLightsLeaveTheOthersAlone) {
  TempDir dir;
  PageDoc doc(dir, awb_section(2));
  auto image = zeroed<ImageHeaderCommon>();
  image->width = 64;
  image->height = 54;
  // Markers placed past the two lights the page declares. They must survive, which shows that the
  // light count limits what is written although the tables hold cells for more lights.
  image->awbParams.yuv3d[2].k2Set = -9;
  image->awbParams.lightUVRegion[2][0] = -9;
  image->awbParams.lightXYRegion[5][0] = -9;
  image->awbParams.gainSet[0][3] = -9;
  Stat3aAwbSwitches sw{0, 0};
  read_stat3a_awb_params(doc.get(), nullptr, image.get(), &sw);
  EXPECT_EQ(image->awbParams.yuv3d[1].k2Set, 201);
  EXPECT_EQ(image->awbParams.yuv3d[2].k2Set, -9);
  EXPECT_FLOAT_EQ(image->awbParams.lightUVRegion[2][0], -9);
  EXPECT_FLOAT_EQ(image->awbParams.lightXYRegion[5][0], -9);
  EXPECT_FLOAT_EQ(image->awbParams.gainSet[0][3], -9);
}

TEST(LoaderAwb, SwitchesModesAndMissingSection) {
  TempDir dir;
  struct Row {
    const char* what;
    std::string extra;  // cells that replace the section's
    int awbOn, perExposure;
    int ds, blk;
    std::string console;
  };
  const auto page = [](const std::string& frame, const std::string& enable, const std::string& ds,
                       const std::string& blk) {
    return html_section("STAT3A_AWB", html_cell("frameChoose", frame) + html_cell("stat3AawbEnable", enable) +
                                          html_cell("downScaleMode", ds) + html_cell("blckMeasureMode", blk));
  };
  // awbOn follows stat3AawbEnable. downScaleMode keeps 1 and 2, blckMeasureMode 1 to 3; the values
  // outside these ranges are reset to 1 with a message, the downscale message first.
  const Row rows[] = {
      {"frame 3", page("3", "1", "1", "1"), 1, 0, 1, 1, ""},
      {"frame 4", page("4", "0", "2", "2"), 0, 1, 2, 2, ""},
      {"modes out of range", page("0", "1", "0", "4"), 1, 0, 1, 1,
       "invalid  dsMode value 0 has been reconfigured to 1\ninvalid  blkMeasureMode value 4 has been reconfigured to 1\n"},
      {"dsMode 3", page("0", "1", "3", "3"), 1, 0, 1, 3, "invalid  dsMode value 3 has been reconfigured to 1\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PageDoc doc(dir, r.extra);
    auto image = zeroed<ImageHeaderCommon>();
    Stat3aAwbSwitches sw{7, 7};
    ConsoleCapture out;
    read_stat3a_awb_params(doc.get(), nullptr, image.get(), &sw);
    EXPECT_EQ(sw.awbOn, r.awbOn);
    EXPECT_EQ(sw.perExposure, r.perExposure);
    EXPECT_EQ(image->awbParams.downScaleMode, r.ds);
    EXPECT_EQ(image->awbParams.blckMeasureMode, r.blk);
    EXPECT_EQ(out.text(), r.console);
  }
  // Without frameChoose nothing is read and the switches keep their values.
  PageDoc doc(dir, html_section("STAT3A_AWB", html_cell("stat3AawbEnable", "1") + html_cell("numberLightSources", "3")));
  auto image = zeroed<ImageHeaderCommon>();
  // 5 and 6 must come back unchanged, and the light count of 3 on the page must not reach the
  // block.
  Stat3aAwbSwitches sw{5, 6};
  read_stat3a_awb_params(doc.get(), nullptr, image.get(), &sw);
  EXPECT_EQ(sw.awbOn, 5);
  EXPECT_EQ(sw.perExposure, 6);
  EXPECT_EQ(image->awbParams.numberLightSources, 0);
}
