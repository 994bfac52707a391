// AWB statistics set-up, update, files and stage flow.
#include <gtest/gtest.h>

#include "../console_capture.h"
#include "pipesim/dispatch.h"
#include "pipesim/engine.h"
#include "pipesim/modules.h"
#include "pipesim/simulator.h"
#include "raw_test_support.h"
#include "stat3a_awb_support.h"

namespace {

using namespace pipesim;
using namespace pipesim_test;

// A header block that measures the whole W x H frame with n open lights.
void open_block(AwbParamBlock& b, int width, int height, int lights = 2) {
  // Starting from a fresh block clears whatever an earlier call or test step left, so a test can
  // call this twice on one header. The window offsets stay 0, which together with the width and
  // height below makes the window cover the whole frame.
  b = AwbParamBlock{};
  b.numberLightSources = static_cast<uint8_t>(lights);
  b.downScaleMode = 1;
  b.blckMeasureMode = 1;
  b.measureWindowSize[2] = static_cast<uint16_t>(width);
  b.measureWindowSize[3] = static_cast<uint16_t>(height);
  b.limit = {255, 0, 255, 0, 255, 0, 255, 0};
  b.pseudoLuminanceWeight[0] = 0.25f, b.pseudoLuminanceWeight[1] = 0.5f, b.pseudoLuminanceWeight[2] = 0.25f;
  b.rotationMat[0] = b.rotationMat[4] = b.rotationMat[8] = 1.0f;
  // Lights beyond the requested count are filled too, so a test can tell data that set-up drops
  // for them (names, UV regions) from data it carries over (XY ranges, door types). The value 7 in
  // threeDyuvIllu means that the entry names no light for a 3D-YUV slot.
  for (int j = 0; j < kAwbMaxLights; ++j) {
    b.threeDyuvIllu[j] = 7;
    std::snprintf(b.nameLightSources[j], kAwbLightNameBytes, "light%c", 'A' + j);
    b.lightEstimation[j].doorType = 2;
    for (float& g : b.lightEstimation[j].standardGainValue) g = 1.0f;
  }
  // LV levels run from 1000 to 16000 in even steps, and the four thresholds below sit on the first
  // four of them.
  for (int k = 0; k < 16; ++k) b.LVMatrix[k] = 1000 * (k + 1);
  b.LV_TH[0] = 1000, b.LV_TH[1] = 2000, b.LV_TH[2] = 3000, b.LV_TH[3] = 4000;
  b.wpThLower = 10, b.wpThUpper = 100;
  b.dampFactor[0] = 0.1f, b.dampFactor[1] = 0.1f, b.dampFactor[2] = 0.6f;
  b.dampFactorCount = 4;
  b.dampFactorLast = 0.05f;
  b.temporalCalGainSetSize = 3;
  b.temporalGainSetWeight[0] = 1;
  for (float& g : b.temporalDefaultGain) g = 1.0f;
  for (float& g : b.spatialGain_L) g = 1.0f;
  for (float& g : b.spatialGain_H) g = 1.0f;
}

// ---------------------------------------------------------------------------
// Set-up and update.

TEST(AwbSetup, EveryCellLandsInItsRegister) {
  // The counts 2, 3 and 7 leave different numbers of lights unused, so the per-light loop further
  // down checks both the filled and the cleared registers.
  for (int lights : {2, 3, 7}) {
    SCOPED_TRACE(lights);
    auto m = awb_object();
    AwbParamBlock& b = m->hdr.awbParams;
    open_block(b, 640, 480, lights);
    b.uvDetectionEnable = 1, b.xyDetectionEnable = 0, b.blckMeasureMode = 3, b.downScaleMode = 2;
    // Each limit has its own value, so two swapped cells would fail a check instead of passing
    // unnoticed.
    b.limit = {201, 11, 202, 12, 203, 13, 204, 14};  // r_max r_min g_max g_min b_max b_min y_max y_min
    b.measureWindowSize[0] = 2, b.measureWindowSize[1] = 4;
    // The values encode their own position. UV cells are 10 x light + column, and XY cells are (12
    // x light + column) / 1024, which is exact in binary and comes back as the whole number 12 x
    // light + column once converted with ten fraction bits.
    for (int j = 0; j < kAwbMaxLights; ++j) {
      for (int k = 0; k < 10; ++k) b.lightUVRegion[j][k] = static_cast<float>(10 * j + k);
      for (int k = 0; k < 12; ++k) b.lightXYRegion[j][k] = static_cast<float>(j * 12 + k) / 1024.0f;
      b.lightEstimation[j].spatialGainLvLow = 100 + j;
      b.lightEstimation[j].spatialGainLvHigh = 200 + j;
      b.lightEstimation[j].doorType = static_cast<uint8_t>(1 + j % 3);
      b.lightEstimation[j].staWeigthSet[15] = static_cast<uint8_t>(j);
    }
    b.multiWindowEnable = 1;
    for (int w = 0; w < kAwbWindows; ++w) {
      for (int c = 0; c < 4; ++c) b.multiwindow[w][c] = 10 * w + c;
    }
    for (int k = 0; k < kAwbExcludeRanges; ++k) {
      // Every range gets its own corners, with the second v below the first. For k = 4 this gives
      // domain 1, u from 4 to 5 and v from 7 to 6, which is what the checks on exc[4] expect, so
      // set-up must not sort the pair.
      b.excludeRange[k] = {k % 2 + 1, {1, 0}, {k, k + 1}, {k + 3, k + 2}};
    }
    b.wpThLower = 33, b.wpThUpper = 44;
    b.dampFactor[0] = 0.25f, b.dampFactor[1] = 0.5f, b.dampFactor[2] = 0.75f;
    b.dampFactorCount = 6, b.dampFactorLast = 0.125f;
    b.ccmLightCount = 2;
    b.ccmLights[1].coeff[1][4] = 55;
    // The header and the register number the Bayer orders differently: header code 1 has to arrive
    // as register code 2.
    m->hdr.bayerPattern = 1;  // GBRG
    {
      ConsoleCapture quiet;
      vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
    }
    const RawAwbPara& p = m->para;
    // downScaleMode 2 selects blocks of 8 pixels; mode 1, the default of open_block, gives 4.
    EXPECT_EQ(m->work.ds_rate, 8);
    EXPECT_EQ(p.sw_rawawb_uv_en, 1);
    EXPECT_EQ(p.sw_rawawb_blk_measure_mode, 3);
    EXPECT_EQ(p.rawBayerPattern, 2);
    EXPECT_EQ(p.sw_rawawb_r_max, 201);
    EXPECT_EQ(p.sw_rawawb_r_min, 11);
    EXPECT_EQ(p.sw_rawawb_b_min, 13);
    EXPECT_EQ(p.sw_rawawb_y_max, 204);
    EXPECT_EQ(p.sw_rawawb_y_min, 14);
    EXPECT_EQ(p.sw_rawawb_h_offs, 2);
    EXPECT_EQ(p.sw_rawawb_v_offs, 4);
    // The two sizes are crossed: h comes from the window height and v from its width. Here 480 / 8
    // / 15 = 4 and 640 / 8 / 15 = 5 with the remainder dropped, so swapped sides would show.
    EXPECT_EQ(p.sw_rawawb_blk_h_size, (480 / 8) / 15);  // rows from the height
    EXPECT_EQ(p.sw_rawawb_blk_v_size, (640 / 8) / 15);
    // Luminance weights and matrix cells both scale by 4096: 0.25 becomes 1024 and 1.0 becomes
    // 4096.
    EXPECT_EQ(p.sw_rawawb_wt0, 1024);
    EXPECT_EQ(p.mat[8], 4096);
    EXPECT_EQ(p.mat[1], 0);
    for (int j = 0; j < kAwbLights; ++j) {
      SCOPED_TRACE(j);
      const bool set = j < lights;
      EXPECT_EQ(p.uv[j].num, set ? 5 : 0);
      // Columns 0 to 4 of a UV region are the u corners and columns 5 to 9 the v corners, each
      // doubled on the way into the register. For light 1, u[3] is 2 x 13 = 26 and v[1] is 2 x 16
      // = 32. Lights beyond the count keep 0 corners.
      EXPECT_EQ(p.uv[j].u[3], set ? 2 * (10 * j + 3) : 0);
      EXPECT_EQ(p.uv[j].v[1], set ? 2 * (10 * j + 6) : 0);
      EXPECT_EQ(std::string(p.light[j].name), set ? std::string("light") + char('A' + j) : "");
      // Every light's XY ranges are converted: normal, big, small rows of x0 x1 y0 y1.
      EXPECT_EQ(p.nor[j].x0, j * 12);
      EXPECT_EQ(p.big[j].x1, j * 12 + 5);
      EXPECT_EQ(p.sma[j].y1, j * 12 + 11);
      EXPECT_EQ(p.light[j].spatialGain_LV_THSet[0], 100 + j);
      EXPECT_EQ(p.light[j].spatialGain_LV_THSet[1], 200 + j);
      EXPECT_EQ(p.light[j].doorType, 1 + j % 3);
      EXPECT_EQ(p.light[j].staWeigthSet[15], j);
    }
    EXPECT_EQ(p.multiwindow[3].h_offs, 30);
    EXPECT_EQ(p.multiwindow[3].v_size, 33);
    EXPECT_EQ(p.exc[4].domain, 1);
    EXPECT_EQ(p.exc[4].excen, 1);
    EXPECT_EQ(p.exc[4].meascen, 0);
    EXPECT_EQ(p.exc[4].xu_1, 5);
    EXPECT_EQ(p.exc[4].yv_0, 7);
    EXPECT_EQ(p.exc[4].yv_1, 6);
    EXPECT_EQ(p.WP_TH[0], 33u);
    EXPECT_EQ(p.WP_TH[1], 44u);
    // The first and third damping factors become the step and the maximum, while the count and the
    // last factor land in separate fields.
    EXPECT_FLOAT_EQ(p.dampStep, 0.25f);
    EXPECT_FLOAT_EQ(p.dampMax, 0.75f);
    EXPECT_EQ(p.dampHistory, 6);
    EXPECT_FLOAT_EQ(p.dampVarianceTh, 0.125f);
    EXPECT_EQ(p.ccmLightCount, 2);
    EXPECT_EQ(p.ccmCoeff[1][1][4], 55);
    // The weighting switch is off in this block, so the curve stays flat at full weight.
    EXPECT_EQ(p.sw_rawawb_wp_diff_weicurve_w[4], 255);
    ASSERT_NE(p.GainHistory, nullptr);
    // Set-up leaves exactly one node in the gain history; later runs add to it.
    EXPECT_EQ(p.GainHistory->next, nullptr);
    EXPECT_EQ(m->update_count, 0);
  }
}

TEST(AwbSetup, PerfectBinFlags) {
  const uint8_t knots[9] = {16, 32, 64, 96, 128, 160, 192, 224, 240};
  // Confidences alternate between 1 and 0, so a flag taken from the neighbouring knot would come
  // out wrong.
  const uint8_t conf[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  uint8_t flags[32];
  // Bin i stands for the weight J = 8 x (i + 1), which makes bins 4, 6, 29 and 31 the values 40,
  // 56, 240 and 256. A bin takes the confidence of the nearer of its two surrounding knots, with
  // ties going to the upper one, and values outside the knots take the first or last confidence.
  stat3a_perfect_bins(knots, conf, flags);
  // Bins 0..3 reach knot 1 (value 0); bin 31 is past knot 8 (value 7).
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(flags[31], 0);
  // J = 40: between 32 and 64, nearer 32 -> k - 1 = 1; J = 56: nearer 64 -> k - 1 = 1 too? |64-56| > |56-32| no.
  EXPECT_EQ(flags[4], conf[0]);   // J 40: |64 - 40| > |40 - 32|: k - 2 = 0
  EXPECT_EQ(flags[6], conf[1]);   // J 56: |64 - 56| <= |56 - 32|: k - 1 = 1
  EXPECT_EQ(flags[29], conf[7]);  // J 240 = knot 8
}

TEST(AwbSetup, ThreeDYuvSlotsAndReselection) {
  auto m = awb_object();
  AwbParamBlock& b = m->hdr.awbParams;
  open_block(b, 640, 480, 4);
  // An entry holds a light number, not a slot number. Set-up skips the 7s and packs the rest in
  // order, so slot 0 measures light 2 and slot 1 measures light 0, and the unused slots read 7.
  const uint8_t illu[4] = {7, 2, 7, 0};
  for (int j = 0; j < 4; ++j) {
    b.threeDyuvIllu[j] = illu[j];
    b.yuv3d[j].b0Set = 100 + j;
    b.yuv3d[j].tHSet[5] = static_cast<uint8_t>(j + 1);
  }
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  RawAwbPara& p = m->para;
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[0], 2);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[1], 0);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[2], 7);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[3], 7);
  // The range data follows the light named by the slot: 102 is the b0Set of light 2, and the
  // threshold 1 belongs to light 0.
  EXPECT_EQ(p.yuv3d[0].b_uv, 102);
  EXPECT_EQ(p.yuv3d[1].th[5], 1);

  // Six lights, five candidates: reselection from the second update on.
  open_block(b, 640, 480, 6);
  // Five lights compete for four slots. Set-up has no counts yet and takes the first four, leaving
  // light 4 out until a reselection.
  const uint8_t six[6] = {0, 1, 2, 3, 4, 7};
  for (int j = 0; j < 6; ++j) b.threeDyuvIllu[j] = six[j], b.yuv3d[j].b0Set = 100 + j;
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[3], 3);
  // Sorted by count the candidates are 4 (60), 1 (50), 3 (40) and 2 (10), so light 0 with 5 drops
  // out. Light 5 has the largest count and still must not appear.
  const int32_t counts[6] = {5, 50, 10, 40, 60, 99};  // light 5 is no candidate
  for (int j = 0; j < 6; ++j) m->stats.light_stats[j][kXyNormal].wpnum2 = counts[j];
  stat3a_update(m.get(), &p);
  EXPECT_EQ(m->update_count, 1);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[0], 0);  // not yet
  stat3a_update(m.get(), &p);
  EXPECT_EQ(m->update_count, 2);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[0], 4);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[1], 1);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[2], 3);
  EXPECT_EQ(p.sw_rawawb_3dyuv_ls_idx[3], 2);
  // Reselection has to reload the range data along with the index, otherwise slot 0 would measure
  // light 4 with the ranges of light 0.
  EXPECT_EQ(p.yuv3d[0].b_uv, 104);
}

// An update picks the three lights with the most white points, counted in the XY class that the
// last decision used. Class 255, meaning no decision, falls back to the normal counts. Equal
// counts keep the lower light first, and places without a light read 7.
TEST(AwbSetup, FlaggedLightsRankOnThePreviousClass) {
  const struct { int lights; uint8_t effXy; uint16_t expect[3]; } rows[] = {
      {4, 0, {2, 0, 3}}, {4, 1, {3, 2, 1}}, {4, 255, {2, 0, 3}}, {2, 0, {0, 1, 7}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lights * 1000 + r.effXy);
    auto m = awb_object();
    open_block(m->hdr.awbParams, 640, 480, r.lights);
    vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
    // Lights 0 and 3 tie at 30 to test the order of equals. In the row with two lights, the 90 of
    // light 2 must be ignored, which gives 0, 1, 7.
    const int64_t nor[4] = {30, 10, 90, 30};
    const int64_t big[4] = {1, 2, 3, 4};
    for (int j = 0; j < 4; ++j) {
      // This ranking reads wpnum, whereas the 3D-YUV reselection reads wpnum2.
      m->stats.light_stats[j][kXyNormal].wpnum = nor[j];
      m->stats.light_stats[j][kXyBig].wpnum = big[j];
    }
    m->para.effXyType = r.effXy;
    stat3a_update(m.get(), &m->para);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m->para.sw_rawawb_store_wp_flag_ls_idx[k], r.expect[k]) << k;
  }
}

TEST(AwbSetup, SmallUvRegionsFollowTheWhitePointClass) {
  auto m = awb_object();
  AwbParamBlock& b = m->hdr.awbParams;
  open_block(b, 640, 480, 1);
  b.uvRangeSmallEnable = 1;
  // Normal and small regions differ by a factor of two, so the doubled register value tells which
  // was loaded: 80 for normal, 40 for small.
  for (int k = 0; k < 10; ++k) b.lightUVRegion[0][k] = 40, b.lightSmallUVRegion[0][k] = 20;
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  EXPECT_EQ(m->para.uv[0].u[0], 80);
  // White point class 3 switches the next update to the small regions, and effUvType records that
  // choice.
  m->para.WPType = 3;
  stat3a_update(m.get(), &m->para);
  EXPECT_EQ(m->para.uv[0].u[0], 40);
  EXPECT_EQ(m->para.effUvType, 1);
  // The normal regions are read from the header again when switching back, so the edited corner
  // arrives as 2 x 50 = 100 and not as the earlier 80.
  b.lightUVRegion[0][0] = 50;  // the header's current normal regions
  m->para.WPType = 1;
  stat3a_update(m.get(), &m->para);
  EXPECT_EQ(m->para.uv[0].u[0], 100);
  // The driver's reset leaves the flag at 255, so the decision's hold path never runs.
  stat3a_reset_decision(&m->para);
  EXPECT_EQ(m->para.effUvType, 255);
  EXPECT_EQ(m->para.holdFlag, 255);
}

TEST(AwbSetup, WeightCurveAdaptsFromTheThirdUpdate) {
  auto m = awb_object();
  AwbParamBlock& b = m->hdr.awbParams;
  open_block(b, 640, 480, 1);
  b.wpDiffWeiEnable = 1;
  for (int k = 0; k < 9; ++k) b.wpDiffwei_y[k] = static_cast<uint8_t>(30 * k);
  b.perfectBinConf[0] = 1;  // bins up to knot 1 are perfect
  b.wpDiffWeiEnableTh = 0.0f;
  b.wpDiffWeiEnableThLv = 0;
  b.wpDiffWeiRatioTh[0] = 0.0f, b.wpDiffWeiRatioTh[1] = 0.5f, b.wpDiffWeiRatioTh[2] = 1.0f;
  b.wpDiffWeiLvTh[0] = 1000, b.wpDiffWeiLvTh[1] = 3000;
  for (int k = 0; k < 9; ++k) {
    // All three ratio columns hold the same weight, so the share of perfect bins cannot affect the
    // result. Only the LV moves it, between 0.2 at 1000 and 0.6 at 3000.
    for (int r = 0; r < 3; ++r) b.wpDiffwei_w_LowLV[k][r] = 0.2f, b.wpDiffwei_w_HighLV[k][r] = 0.6f;
  }
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  // Bin 0 counts as perfect and bin 20 does not, so half of the white points are perfect and the
  // ratio is 0.5.
  m->stats.wp_weight_hist[0] = 10;
  m->stats.wp_weight_hist[20] = 10;
  m->para.LVValue = 2000;  // halfway: 0.4 x 255 = 102
  m->para.df = 0.5f;
  stat3a_update(m.get(), &m->para);
  stat3a_update(m.get(), &m->para);
  // The first two updates must leave the curve at its start value, even though the statistics
  // would already allow a change.
  EXPECT_EQ(m->para.sw_rawawb_wp_diff_weicurve_w[0], 255);
  stat3a_update(m.get(), &m->para);
  EXPECT_EQ(m->para.sw_rawawb_wp_diff_weicurve_w[0], 179);  // 255 x 0.5 + 102 x 0.5 + 0.5
  m->para.LVValue = 0;  // below the enable LV: back toward 255
  // The threshold is changed in the working copy because a new set-up would restart the update
  // count and the curve. LV 0 is now below it, so the target becomes 255 and the damped value is
  // 179 x 0.5 + 255 x 0.5 + 0.5, truncated to 217.
  m->work.enableLvTh = 1;
  stat3a_update(m.get(), &m->para);
  EXPECT_EQ(m->para.sw_rawawb_wp_diff_weicurve_w[0], 217);
}

TEST(AwbSetup, BayerCodeRefusalAndConverterMessages) {
  auto m = awb_object();
  open_block(m->hdr.awbParams, 640, 480, 1);
  // Header code 3 maps to register code 0, the reverse of the order in which the register dump
  // lists them.
  m->hdr.bayerPattern = 3;
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  EXPECT_EQ(m->para.rawBayerPattern, 0);
  m->hdr.bayerPattern = 9;
  // The converter reports the value but does not clamp it: 1.5 x 4096 = 6144, and the low twelve
  // bits that remain are 2048.
  m->hdr.awbParams.pseudoLuminanceWeight[0] = 1.5f;
  ConsoleCapture console;
  testing::internal::CaptureStdout();
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  // The messages are collected through two captures, so both texts are joined before searching.
  const std::string out = testing::internal::GetCapturedStdout() + console.text();
  EXPECT_EQ(m->para.rawBayerPattern, 0);
  EXPECT_NE(out.find("Failed BayerPatern!!!\n"), std::string::npos);
  EXPECT_NE(out.find("TR_ERROR: UtlFloatToFix_U0012 : Out of range, input value is 1.500000, while the range is "
                     "[0.000000,1.000000)\n"),
            std::string::npos);
  EXPECT_EQ(m->para.sw_rawawb_wt0, 2048);
}

// ---------------------------------------------------------------------------
// Files.

TEST(AwbFiles, MeasureResultRecord) {
  CwdScope cwd;
  auto m = awb_object();
  m->para.sw_rawawb_light_num = 2;
  std::snprintf(m->para.light[0].name, kAwbLightNameBytes, "day");
  std::snprintf(m->para.light[1].name, kAwbLightNameBytes, "tung");
  for (uint16_t& i : m->para.sw_rawawb_3dyuv_ls_idx) i = 7;
  std::snprintf(m->hdr.runInfo.fileName, sizeof m->hdr.runInfo.fileName, "scene.raw");
  m->stats.wp_weight_hist[1] = 12;
  m->stats.light_stats[1][kXyBig].sum_r = 1234567;
  m->stats.light_stats[1][kXyBig].wpnum2 = 42;
  m->stats.blk_result[16].wp_flag[2] = 1;
  m->stats.blk_result[16].sum_b = 77;
  m->stats.mw_light_stats[5][kXySmall].wpnum = 3;
  m->stats.exc_result[6].sum_g = 99;
  // The writer appends, so two calls on one path leave two records. Only pass 0 puts the blank
  // line and the separator in front.
  stat3a_write_measure_result("MeasureResult.txt", *m);
  m->pass_count = 3;
  stat3a_write_measure_result("MeasureResult.txt", *m);
  const auto lines = lines_of(read_file("MeasureResult.txt"));
  // One record has 403 lines: pass number, 3D-YUV choice and histogram; 16 per light (a name and
  // three classes of five values); a heading and 225 blocks; a blank line and a heading; eight
  // window groups of 13; a heading and seven exclusion groups of five. The fixed indices below all
  // follow from this layout.
  const size_t record = 1 + 1 + 1 + 2 * 16 + 1 + 225 + 1 + 1 + 8 * 13 + 1 + 7 * 5;
  ASSERT_EQ(lines.size(), 2 + 2 * record);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "----------------------------scene.raw---------------------------");
  EXPECT_EQ(lines[2], "0: ");
  EXPECT_EQ(lines[3], "the light source slecetion to 3dyuv is :[7,7,7,7]");
  EXPECT_EQ(lines[4].substr(0, 30), "WpNoHist:            0,    12,");
  EXPECT_EQ(lines[5], " day:");
  EXPECT_EQ(lines[22 + 5], "SUM_R_BIG[1]=1234567");
  EXPECT_EQ(lines[22 + 9], "WPNUM2_BIG[1]=     42");
  EXPECT_EQ(lines[37], "blockresult[15][15]:");
  // Block 16 is row 1, column 1 of the 15 x 15 grid, which checks that the rows are written one
  // after another.
  EXPECT_EQ(lines[38 + 16],
            "blk[ 1, 1]: wp_flag=[0,0,1],\t\tblk_sum_r=      0,\t\tblk_sum_g=      0,\t\tblk_sum_b=     77");
  EXPECT_EQ(lines[263], "");
  EXPECT_EQ(lines[264], " multiwindowLightResult:");
  EXPECT_EQ(lines[265 + 5 * 13], " :");
  // Window groups print four values per class and no second count, which is why they take 13 lines
  // where a light takes 16.
  EXPECT_EQ(lines[265 + 5 * 13 + 12], "    WPNUM_SMA[5]=      3");
  EXPECT_EQ(lines[369], " excWpRangeResult:");
  EXPECT_EQ(lines[370 + 6 * 5 + 2], "    SUM_G_NOR[6]=     99");
  EXPECT_EQ(lines[2 + record], "3: ");  // no separator after pass 0
}

TEST(AwbFiles, WpDistributionHas225Lines) {
  CwdScope cwd;
  AwbStats s{};
  // Setting only the last block shows that the file covers the whole grid in index order.
  s.blk_result[224].wp_flag[1] = 1;
  ASSERT_TRUE(stat3a_write_wp_distribution("WPdistribution.txt", s));
  const auto lines = lines_of(read_file("WPdistribution.txt"));
  ASSERT_EQ(lines.size(), 225u);
  EXPECT_EQ(lines[0], "0,0,0");
  EXPECT_EQ(lines[224], "0,1,0");
}

vxisp_stat_3A_awb* strategy_object(AwbObject& m, bool singleColour, bool weighting) {
  RawAwbPara& p = m->para;
  p.sw_rawawb_light_num = 2;
  std::snprintf(p.light[0].name, kAwbLightNameBytes, "D65");
  std::snprintf(p.light[1].name, kAwbLightNameBytes, "A");
  std::snprintf(p.light[6].name, kAwbLightNameBytes, "sunset");
  // The reset clears the decision left by an earlier call on the same object, so it has to come
  // before the fields below. It also leaves holdFlag at 255, hence the explicit 0 after it.
  stat3a_reset_decision(&p);
  p.holdFlag = 0;
  p.wbWeightSgc = singleColour ? 1.0f : 0.5f;
  p.wbWeightType3 = singleColour ? 0.0f : 0.5f;
  // Light 6 lies beyond the two measured lights. It is reached only through this index, so its
  // name must be printed although it has no block of its own in the list.
  p.sgcLightIdx = 6;
  p.sgcVotes[2] = 9;
  p.sgcColorCode = 14;
  p.sw_rawawb_wp_diff_wei_en = weighting ? 1 : 0;
  // With no white points the sums are zero, and the writer must print gains of 0 instead of
  // dividing by them.
  m->stats.light_stats[0][kXyNormal] = WpSums{};
  // The sums give round gains: G / R = 150 / 100 = 1.5 and G / B = 150 / 75 = 2.
  m->stats.light_stats[1][kXyNormal].sum_r = 100;
  m->stats.light_stats[1][kXyNormal].sum_g = 150;
  m->stats.light_stats[1][kXyNormal].sum_b = 75;
  m->stats.light_stats[1][kXyNormal].wpnum = 5;
  m->stats.light_stats[1][kXyNormal].wpnum2 = 6;
  return m.get();
}

TEST(AwbFiles, StrategyResultForms) {
  CwdScope cwd;
  auto m = awb_object();
  stat3a_writeStrategyResult("stategyResult.txt", *strategy_object(m, true, false));
  auto lines = lines_of(read_file("stategyResult.txt"));
  EXPECT_EQ(lines[0], "0(0): ");
  EXPECT_EQ(lines[2], "WPNo(0,0,0),effective xy type (255),effective uv type(255,0),vaild wp number(0),WPmode(0),WPType(0)");
  // Weighting off: the flag text runs into the next line.
  const auto it = std::find(lines.begin(), lines.end(), "wpDiffWeiEnable: falsecurrent light source : sunset  (0,0,9)");
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(*(it + 1), "current color : 14");
  EXPECT_EQ(*(it + 2), " D65:");
  EXPECT_EQ(*(it + 3), "     type0: gain (rg,bg):(0.000000,0.000000) WPNo(0)");
  EXPECT_EQ(*(it + 6), " A:");
  EXPECT_EQ(*(it + 7), "     type0: gain (rg,bg):(1.500000,2.000000) WPNo(5)");
  EXPECT_EQ(*(it + 10), "blockresult[15][15]:");
  // The 15 lines from here hold one row of blocks each, which puts the next heading at offset 26.
  EXPECT_EQ((it + 11)->substr(0, 6), "     (");
  EXPECT_EQ(*(it + 26), "excWpRangeResult[0]:");
  EXPECT_EQ(lines.back(), "     gain (rg,bg):(0.000000,0.000000) WPNo(0),mode(0)");

  // Removing the first text makes index 0 below the start of the second record.
  std::remove("stategyResult.txt");
  m->para.ca_Enable = 1;
  m->pass_count = 4, m->update_count = 3;
  // This form mixes both gain sources and turns weighting on, which adds the adaptation, curve and
  // histogram lines. The offsets of the first form therefore do not apply.
  stat3a_writeStrategyResult("stategyResult.txt", *strategy_object(m, false, true));
  lines = lines_of(read_file("stategyResult.txt"));
  EXPECT_EQ(lines[0], "4(3): ");
  EXPECT_EQ(lines[11].substr(0, 33), "chromatic adaptation gain (rggb):");
  EXPECT_EQ(lines[13], "the light source slecetion to 3dyuv is :[0,0,0,0]");
  EXPECT_EQ(lines[14].substr(0, 18), "wpDiffwei_y:     0");
  EXPECT_EQ(lines[17], "current light source : sunset  (0,0,9)");
  EXPECT_EQ(lines[19], "D65:");
  EXPECT_EQ(lines[23], "     type0: gain (rg,bg):(0.000000,0.000000) WPNo(0) ,WpNo2(0)");
  EXPECT_EQ(lines[24].substr(0, 15), "    WpNoHist:0,");
  EXPECT_EQ(lines[27], "     type2: gain (rg,bg):(0.000000,0.000000) WPNo(0) WPNo2(0)");
  EXPECT_EQ(lines[33], "     type0: gain (rg,bg):(1.500000,2.000000) WPNo(5),WpNo2(6)");
  EXPECT_EQ(lines[39].substr(0, 27), "wbGainTepTp3 (rggb):(0.0000");
  EXPECT_EQ(lines.size(), 40u + 14u);
}

TEST(AwbFiles, RegisterDumpAndSummary) {
  CwdScope cwd;
  auto m = awb_object();
  open_block(m->hdr.awbParams, 4096, 64, 3);
  m->hdr.width = 4096, m->hdr.height = 64, m->hdr.bitDepth = 12;
  m->hdr.awbParams.rotationMat[1] = -0.5f;
  // Entry 0 names light 1, so the 3D-YUV part of the second file must describe lightB.
  m->hdr.awbParams.threeDyuvIllu[0] = 1;
  {
    ConsoleCapture quiet;
    vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  }
  m->pass_count = 2;
  // The set-up keeps the rate asked for by the mode. It is the dump that raises it, and it does so
  // in the object itself, so code that runs after the dump sees 8.
  EXPECT_EQ(m->work.ds_rate, 4);
  stat3a_dumpConfigC(m.get());
  EXPECT_EQ(m->work.ds_rate, 8);  // window wider than 2560
  const auto lines = lines_of(read_file("config_vxisp_demo_s_2.c"));
  ASSERT_EQ(lines.size(), 6u + 2u + 391u + 1u);
  EXPECT_EQ(lines[0], "g_awb_para.sw_img_width\t\t =\t4096;");
  EXPECT_EQ(lines[3], "g_awb_para.rawBayerPattern\t =\t3;//0 rggb,1 grbg,2 gbrg,3 bggr");
  EXPECT_EQ(lines[8], "g_awb_para.sw_rawawb_en             =\t1;//rawawb enable");
  EXPECT_EQ(lines[11], "g_awb_para.sw_rawawb_3dyuv_ls_idx0       =\t1;");
  EXPECT_EQ(lines[16], "g_awb_para.sw_rawawb_light_num      =\t3; //measurment light num ,0~7");
  EXPECT_EQ(lines[21], "g_awb_para.sw_rawawb_h_size         =\t4096;//crop h_size,8x8:%8==0,4x4:%4==0");
  EXPECT_EQ(lines[23], "g_awb_para.sw_rawawb_wind_size      =\t1;//downscale,1:8x8,0:4x4");
  EXPECT_EQ(lines[40], "g_awb_para.sw_rawawb_coeff_v_b      =\t-10;//rgb2yuv \t\t\t\t");
  const auto find = [&](const std::string& prefix) {
    for (const auto& l : lines) {
      // A find from position 0 that must also match there works as a starts-with test.
      if (l.rfind(prefix, 0) == 0) return l;
    }
    return std::string();
  };
  EXPECT_EQ(find("g_awb_para.sw_rawawb_mat1_x"), "g_awb_para.sw_rawawb_mat1_x         =\t-2048;");
  // The column of the equals sign varies with the register, so it is checked apart from the value.
  // The block size 68 is 4096 / 4 / 15: it was computed at set-up with rate 4 and does not follow
  // the later change to 8, which would have given 34.
  const struct { const char* name; size_t column; const char* value; } columns[] = {
      {"sw_rawawb_blk_measure_mode", 42, "1"}, {"sw_rawawb_store_wp_flag_ls_idx2", 47, "2"},
      {"sw_rawawb_multiwindow_en", 50, "0"},   {"sw_rawawb_exc_wp_region6_yv_1", 50, "0"},
      {"sw_rawawb_wp_hist_xytype", 50, "0"},   {"sw_rawawb_3dyuv_ls_idx3", 41, "7"},
      {"sw_rawawb_sma_y1_6", 36, "0"},         {"sw_rawawb_blk_v_size", 36, "68"}};
  for (const auto& c : columns) {
    const std::string line = find(std::string("g_awb_para.") + c.name);
    EXPECT_EQ(line.find('='), c.column) << c.name;
    EXPECT_EQ(line.substr(c.column), std::string("=\t") + c.value + ";") << c.name;
  }
  EXPECT_EQ(find("g_awb_para.sw_rawawb_islope3_6").substr(0, 36), "g_awb_para.sw_rawawb_islope3_6      ");
  EXPECT_EQ(lines[lines.size() - 21], "//add 20190802");
  EXPECT_EQ(lines.back(), "g_awb_para.sw_rawawb_wp_diff_weicurve_w8     =255;");

  const std::string conf = read_file("out_conf2_s_2.c");
  EXPECT_EQ(conf.rfind("lightNum:3\nds rate:8\nuvDetectionEnable:0, xyDetectionEnable:0windowSet:0,0,4096,64\n"
                      "limit: 255,255,255,255,  0,0,0,0  \nic3DuvRange_param:\n", 0), 0u);
  EXPECT_NE(conf.find("ic3DuvRange_param:\nlightB:\n refuv(0,0)"), std::string::npos);
  EXPECT_NE(conf.find("lightA: norRange speRange smalRange[0,0,] [0],0],] [[0,[0,] [0],0],] [[0,[0,] [0],0],]\n "),
            std::string::npos);
  // All region corners are zero, so the edges have no extent and each slope prints as 262143, the
  // largest 18-bit value.
  EXPECT_NE(conf.find("lightC, puv_num: 5  u:[0,0,0,0,0,]  v:[0,0,0,0,0,]\n u-v line k:262143,262143,262143,262143,\n"),
            std::string::npos);
}

// The limit is strict: a window of exactly 2560 stays at 4-pixel blocks and only a wider one is
// raised to 8.
TEST(AwbFiles, WindowAt2560KeepsTheBlockSize) {
  CwdScope cwd;
  auto m = awb_object();
  open_block(m->hdr.awbParams, 2560, 64, 1);
  vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m.get());
  stat3a_dumpConfigC(m.get());
  EXPECT_EQ(m->work.ds_rate, 4);
  EXPECT_NE(read_file("config_vxisp_demo_s_0.c").find("sw_rawawb_wind_size      =\t0;"), std::string::npos);
}

TEST(AwbFiles, BlockDumpsAndWhitePointMaps) {
  CwdScope cwd;
  const auto frame = uniform_frame(64, 64, 0, 400, 1000, 1000, 1600);
  const RawAwbPara p = open_para(64, 64, 2);
  AwbStats stats{};
  AwbBlockImages blocks;
  AwbMeasureFiles files;
  files.verify = 1, files.saveRgb = 1, files.saveYuv = 1, files.saveWhitePoints = 1, files.passCount = 5;
  const std::string out = cwd.dir().string();
  // The settings hold a bare pointer into this string, so it has to outlive the measurement.
  files.outputFolder = out.c_str();
  files.inputFileName = "shot";
  ConsoleCapture console;
  ASSERT_EQ(stat3a_measure(frame.data(), 64, 64, 12, 4, p, &stats, files, &blocks), 0);
  // Blocks of 4 turn 64 x 64 into 16 x 16 cells. Colour dumps store three 16-bit channels per
  // cell, the window flags one byte and the white point maps two bytes. The pass count goes into
  // the RGB name but not into the YUV name.
  EXPECT_EQ(std::filesystem::file_size("Img_rgb_5.raw"), 16u * 16 * 6);
  EXPECT_EQ(std::filesystem::file_size("Img_yuv.raw1"), 16u * 16 * 6);
  EXPECT_EQ(std::filesystem::file_size("inMultiwindowFlag.raw"), 16u * 16);
  EXPECT_EQ(lines_of(read_file("WPdistribution.txt")).size(), 225u);
  const char* names[9] = {"weight", "total1", "lumaLimit", "threeDyuv", "uv", "xy_normal", "xy_big", "xy_small", "xy_uv"};
  std::string printed;
  for (const char* n : names) {
    const std::string path = out + "/wp/shot_Img_WhitePoint_" + n + ".raw";
    printed += path;
    EXPECT_EQ(std::filesystem::file_size(path), 16u * 16 * 2) << n;
  }
  // The paths are printed back to back without separators, in the order in which the maps are
  // written, so the order of the name list matters.
  EXPECT_EQ(console.text(), printed);
  const std::string uv = read_file(out + "/wp/shot_Img_WhitePoint_uv.raw");
  // The first byte is the low half of a 16-bit cell. The map stores light numbers counted from 1,
  // so 2 is the second of the two lights.
  EXPECT_EQ(uv[0], 2);  // the last light that passed
  const std::string luma = read_file(out + "/wp/shot_Img_WhitePoint_lumaLimit.raw");
  EXPECT_EQ(luma[0], 1);
}

// ---------------------------------------------------------------------------
// Flow.

struct Stage {
  ImagePair img;
  // The object lives as long as the stage, so repeated calls to run carry its history and counters
  // over, while each new Stage starts without any.
  AwbObject m = awb_object();
  Stage(int w, int h, int format, int frames) : img(w, h, format, frames) {
    auto& hc = img.in->common;
    open_block(hc.awbParams, w, h, 2);
    hc.expGain[0] = hc.expGain[1] = 1.0f;
    hc.expTime[0] = hc.expTime[1] = 0.01f;
    std::snprintf(hc.runInfo.fileName, sizeof hc.runInfo.fileName, "in.raw");
  }
  int run() { return vxisp_stat_3A_awb::processing(m.get(), img.in.get(), img.out.get()); }
};

TEST(AwbFlow, FrameChoiceAndExposure) {
  struct Row {
    int frames, mergeMode, choose;
    bool line;
    int chosen;
    float time;
    uint32_t us;
  };
  // With one frame, or with merging off, the requested frame 2 is replaced by 0 and the notice is
  // printed; otherwise the request stands. Exposure times are converted to microseconds, 0.07
  // giving 70000, and a time of zero is replaced by 1000.
  const Row rows[] = {
      {1, 1, 2, true, 0, 0.0f, 1000}, {2, 0, 2, true, 0, 0.01f, 10000}, {2, 1, 1, false, 1, 0.07f, 70000},
      {2, 1, 0, false, 0, 0.2f, 200000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.choose * 10 + r.frames);
    Stage s(64, 64, r.frames == 1 ? 3 : 1, r.frames);
    s.img.regs.hdr.sw_hdrmge_mode = r.mergeMode;
    s.img.in->common.awbChosenFrame = r.choose;
    s.img.in->common.expTime[r.chosen] = r.time;
    s.img.in->common.expGain[r.chosen] = 2.0f;
    const auto frame = uniform_frame(64, 64, 0, 400, 1000, 1000, 1600);
    // Only the plane that should be measured receives the test frame, so the output comparison
    // below looks at that slot.
    std::copy(frame.begin(), frame.end(), s.img.in16(r.frames == 1 ? 0 : r.chosen));
    ConsoleCapture console;
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(console.text().find("choose frame 0 to do stat_3A_awb ,while hdrmgd_mode is 0\n") == 0, r.line);
    EXPECT_EQ(s.m->chosen_frame, r.chosen);
    // The gain is held in fixed point: 2.0 x 1024.
    EXPECT_EQ(s.m->frame_gain_x1024, 2048);
    EXPECT_EQ(s.m->frame_exposure_us, r.us);
    EXPECT_NE(console.text().find("IntTime:" + std::to_string(r.us) + " "), std::string::npos);
    const int slot = r.frames == 1 ? 0 : r.chosen;
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), s.img.out16(slot)));
    EXPECT_FLOAT_EQ(s.img.out->common.awbGains[1], s.m->para.wbGain[1]);
    EXPECT_GT(s.img.out->common.awbGains[1], 0.0f);
  }
}

TEST(AwbFlow, RefusalsPassTheInputThrough) {
  const struct { int format, frames, choose, result; const char* line; } rows[] = {
      {1, 2, 2, 1, "STAT3A_AWB: frame 2 is not an exposure of this input\n"},
      {1, 3, 3, 1, "STAT3A_AWB: frame 3 is not an exposure of this input\n"},
      {2, 2, 1, 8, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format * 10 + r.choose);
    Stage s(64, 64, r.format, r.frames);
    s.img.regs.hdr.sw_hdrmge_mode = 2;
    s.img.in->common.awbChosenFrame = r.choose;
    s.img.in16(0)[5] = 321;
    // The gains are seeded before the run. A refused run makes no decision, so the output has to
    // carry these earlier values, and the plane and format code must arrive unchanged as well.
    s.m->para.wbGain[0] = 1.5f;
    s.m->para.df = 0.25f;
    ConsoleCapture console;
    EXPECT_EQ(s.run(), r.result);
    EXPECT_EQ(console.text(), r.line);
    EXPECT_EQ(s.img.out16(0)[5], 321);
    EXPECT_EQ(s.img.out->formatCode, r.format);
    EXPECT_FLOAT_EQ(s.img.out->common.awbGains[0], 1.5f);
    EXPECT_FLOAT_EQ(s.img.out->common.awbDamp, 0.25f);
  }
}

TEST(AwbFlow, UnwritableDumpFailsTheRunButCopiesThePlane) {
  CwdScope cwd;
  Stage s(64, 64, 3, 1);
  s.img.in->common.awbParams.SAVE_RGB_FLAG = 1;
  // Opening a folder for writing fails whatever rights the user has, which makes this failure
  // repeatable.
  std::filesystem::create_directory("Img_rgb_0.raw");  // a folder where the dump should go
  s.img.in16(0)[7] = 99;
  s.m->para.wbGain[3] = 1.25f;
  ConsoleCapture console;
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.run(), 1);
  const std::string out = console.text() + testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Open Img_rgb.raw Failed!!!\n"), std::string::npos);
  EXPECT_NE(out.find("TR_ERROR: STAT3A_AWB:Fail to run STAT3A_AWB! 1\n"), std::string::npos);
  EXPECT_EQ(s.img.out16(0)[7], 99);
  EXPECT_FLOAT_EQ(s.img.out->common.awbGains[3], 1.25f);
  // A failed run must not leave the window flag map attached to the statistics.
  EXPECT_EQ(s.m->stats.mw_flags, nullptr);
}

TEST(AwbFlow, PassesNumberTheFilesAndUpdateBetweenRuns) {
  CwdScope cwd;
  Stage s(64, 64, 3, 1);
  s.img.in->common.awbParams.VERIFY_MODE = 1;
  s.img.in->common.awbParams.SAVE_RGB_FLAG = 1;
  s.img.in->common.awbLog = 0;
  ConsoleCapture quiet;
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(s.run(), 0);
    s.m->pass_count += 1;  // as the shell's AWB pass does
  }
  // The first run sets up and each of the two later ones updates, so three runs make two updates
  // but three gain history entries.
  EXPECT_EQ(s.m->update_count, 2);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(std::filesystem::exists("Img_rgb_" + std::to_string(pass) + ".raw"));
    EXPECT_TRUE(std::filesystem::exists("config_vxisp_demo_s_" + std::to_string(pass) + ".c"));
    EXPECT_TRUE(std::filesystem::exists("out_conf2_s_" + std::to_string(pass) + ".c"));
  }
  const std::string text = read_file("MeasureResult.txt");
  EXPECT_EQ(text.rfind("\n----------------------------in.raw---------------------------\n0: \n", 0), 0u);
  EXPECT_NE(text.find("\n1: \n"), std::string::npos);
  EXPECT_NE(text.find("\n2: \n"), std::string::npos);
  EXPECT_EQ(stat3a_gain_history_size(s.m->para), 3);
}

TEST(AwbFlow, RunAfterFreeListsSetsUpAgain) {
  Stage s(64, 64, 3, 1);
  ConsoleCapture quiet;
  EXPECT_EQ(s.run(), 0);
  // A non-zero pass count normally leads to an update. With the lists gone the stage must set up
  // again, which shows as a history of one entry and an update count of 0.
  s.m->pass_count = 5;
  vxisp_stat_3A_awb::stat3a_FreeLists(&s.m->para);
  EXPECT_EQ(s.m->para.GainHistory, nullptr);
  EXPECT_EQ(s.m->para.LvHistory, nullptr);
  EXPECT_EQ(s.run(), 0);  // no use of released nodes
  EXPECT_EQ(s.m->update_count, 0);
  EXPECT_EQ(stat3a_gain_history_size(s.m->para), 1);
}

// The dispatcher keeps one object per name for the simulator.
class AwbDispatch : public ::testing::Test {
 protected:
  Simulator sim{1};

  void SetUp() override {
    IspEngine& e = sim.engine();
    // Saves the engine's bytes from its start up to imageA; the images themselves are not part of
    // the copy. TearDown writes the same number of bytes back.
    saved_.assign(reinterpret_cast<unsigned char*>(&e), reinterpret_cast<unsigned char*>(&e.imageA));
    e.input = &e.imageA;
    e.output = &e.imageB;
    e.imageA.regs = e.imageB.regs = &e.regs;
    // Empty pointers make the dispatcher create new objects for this test.
    e.awbStatObjects[0] = e.awbStatObjects[1] = nullptr;
    IspImage& in = *e.input;
    in.formatCode = 3;
    in.common.width = 64;
    in.common.height = 64;
    in.common.frameCount = 1;
    in.common.bitDepth = 12;
    open_block(in.common.awbParams, 64, 64, 2);
    in.common.expGain[0] = 1.0f;
    in.common.expTime[0] = 0.01f;
    const auto frame = uniform_frame(64, 64, 0, 400, 1000, 1000, 1600);
    std::copy(frame.begin(), frame.end(), in.slotData[0]);
    // Fills the table in which the dispatcher and find_module look up stage names.
    register_builtin_modules(sim.modules());
  }
  void TearDown() override {
    IspEngine& e = sim.engine();
    for (int k = 0; k < 2; ++k) {
      if (!e.awbStatObjects[k]) continue;
      // The lists hang off the object, so they go first and the object's own memory after them.
      // Both steps come before the restore below, which may overwrite the pointers needed to reach
      // them.
      find_module(sim.modules(), "STAT_3A_AWB")->freeLists(e.awbStatObjects[k]);
      std::free(e.awbStatObjects[k]);
      e.awbStatObjects[k] = nullptr;
    }
    std::memcpy(&e, saved_.data(), saved_.size());
  }
  vxisp_stat_3A_awb* object(int k) { return static_cast<vxisp_stat_3A_awb*>(sim.engine().awbStatObjects[k]); }
  std::vector<unsigned char> saved_;
};

TEST_F(AwbDispatch, BothNamesKeepTheirOwnStateAcrossFreesAndInputs) {
  ConsoleCapture quiet;
  const ModuleEntry* entry = find_module(sim.modules(), "STAT_3A_AWB2");
  ASSERT_NE(entry, nullptr);
  // The entry stores where the counter lies inside the object, so code that holds only an untyped
  // pointer can still reach it.
  EXPECT_EQ(entry->passCountOffset, offsetof(vxisp_stat_3A_awb, pass_count));
  EXPECT_EQ(dispatch_module(sim, "STAT_3A_AWB", "V1"), 0);
  ASSERT_NE(object(0), nullptr);
  // An object is created when its own name is first dispatched, not together with the other one.
  EXPECT_EQ(object(1), nullptr);
  object(0)->pass_count = 2;  // two shell passes ran
  EXPECT_EQ(dispatch_module(sim, "STAT_3A_AWB", "V1"), 0);
  EXPECT_EQ(object(0)->update_count, 1);
  EXPECT_EQ(dispatch_module(sim, "STAT_3A_AWB2", "V1"), 0);
  // The second name starts with its own set-up even though the first has already updated, and the
  // history sizes of 2 and 1 confirm that nothing is shared.
  EXPECT_EQ(object(1)->update_count, 0);
  EXPECT_EQ(stat3a_gain_history_size(object(0)->para), 2);
  EXPECT_EQ(stat3a_gain_history_size(object(1)->para), 1);
  // The shell's last pass releases the lists; a pipeline naming the stage runs after it.
  entry->freeLists(object(0));
  EXPECT_EQ(dispatch_module(sim, "STAT_3A_AWB", "V1"), 0);
  EXPECT_EQ(stat3a_gain_history_size(object(0)->para), 1);
  // A new input: the engine zeroes pass_count and the set-up drops the old lists.
  object(0)->pass_count = 0;
  EXPECT_EQ(dispatch_module(sim, "STAT_3A_AWB", "V1"), 0);
  EXPECT_EQ(object(0)->update_count, 0);
  EXPECT_EQ(stat3a_gain_history_size(object(0)->para), 1);
}

}  // namespace
