// The white-balance decision: LV, damping, probabilities, gains, adaptation.
#include <gtest/gtest.h>

#include <cmath>

#include "../console_capture.h"
#include "stat3a_awb_support.h"

namespace {

using namespace pipesim;
using namespace pipesim_test;

// A decision record of n lights with a history head, released at the end.
struct Decision {
  // Must stay ahead of p and s: members are initialised in declaration order, and both references
  // bind into this object.
  AwbObject obj = awb_object();
  RawAwbPara& p = obj->para;
  AwbStats& s = obj->stats;
  explicit Decision(int lights = 3) {
    p.sw_rawawb_light_num = static_cast<uint8_t>(lights);
    // The head carries no gains of its own; the entries hang from its next pointer, newest first.
    p.GainHistory = static_cast<GainNode*>(std::calloc(1, sizeof(GainNode)));
    // Levels at 1000, 2000 up to 16000, so the expected level of a given LV can be read off
    // directly.
    for (int k = 0; k < 16; ++k) p.LVMatrix[k] = static_cast<uint32_t>(1000 * (k + 1));
    // Multiples of 1024, so that block lumas of 10, 20, 30 and 40 fall exactly on the type limits.
    p.LV_TH[0] = 10240, p.LV_TH[1] = 20480, p.LV_TH[2] = 30720, p.LV_TH[3] = 40960;
    p.WP_TH[0] = 100, p.WP_TH[1] = 1000;
    p.dampHistory = 3;
    for (int j = 0; j < kAwbLights; ++j) {
      p.light[j].doorType = 2;
      for (float& g : p.light[j].standardGainValue) g = 1.0f;
    }
    obj->frame_gain_x1024 = 1024;
    // LV is luma x 2^20 x 1000 / (gain x exposure), and with 1024 x 1000 below the line a factor
    // of 1024 remains.
    obj->frame_exposure_us = 1000;  // LV = 1024 x block luma
    stat3a_reset_decision(&p);
  }
  // Inserts right behind the head, so the last entry pushed is the newest. The two middle gains
  // are fixed at one.
  void push_history(float r, float b) {
    auto* n = static_cast<GainNode*>(std::calloc(1, sizeof(GainNode)));
    n->gain[0] = r, n->gain[1] = n->gain[2] = 1, n->gain[3] = b;
    n->next = p.GainHistory->next;
    p.GainHistory->next = n;
  }
  // Runs the LV step on a single block of luma y with neutral chroma; the capture keeps its
  // printed line out of the test output.
  void lv_of_luma(uint16_t y) {
    const uint16_t yuv[3] = {y, 128, 128};
    ConsoleCapture quiet;
    stat3a_calLV(obj.get(), yuv, 1, 1, &p);
  }
};

TEST(AwbDecision, LvLevelAndTypeBoundaries) {
  // The level is the highest LVMatrix entry not above LV: 10240 reaches 10000, index 9. An LV
  // under the first entry gives 15, not 0. Type limits belong to the lower type, so 10240 is still
  // type 1 and 11264 is type 2.
  const struct { uint16_t y; int level; int type; } rows[] = {
      {0, 15, 1},    // below LVMatrix[0]
      {1, 0, 1},     // 1024
      {10, 9, 1},    // 10240 = LV_TH[0]
      {11, 10, 2},   // 11264
      {20, 15, 2},   // 20480 = LV_TH[1], above LVMatrix[15]
      {30, 15, 3}, {40, 15, 4}, {41, 15, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.y);
    Decision d;
    d.lv_of_luma(r.y);
    EXPECT_EQ(d.p.LVValue, 1024u * r.y);
    EXPECT_EQ(d.p.LVLevel, r.level);
    EXPECT_EQ(d.p.LVType, r.type);
  }
}

TEST(AwbDecision, LvPrintsItsLineAndGuardsAZeroProduct) {
  Decision d;
  // Two blocks of three values each; the average takes the first of each, (10 + 30) / 2 = 20.
  const uint16_t yuv[6] = {10, 0, 0, 30, 0, 0};
  d.obj->frame_exposure_us = 70000;  // not wrapped at 65536
  {
    ConsoleCapture console;
    stat3a_calLV(d.obj.get(), yuv, 2, 1, &d.p);
    EXPECT_EQ(console.text(), "\nLVLeval:15 Iso:1024 IntTime:70000 Grayavg:20 LVValue :292\n");
  }
  EXPECT_EQ(d.p.LVValue, 292u);  // 20 x 2^20 x 1000 / (1024 x 70000); a wrapped 4464 us would give 4587
  // A zero gain makes the divisor zero. LV then takes a fixed large value, which lies above the
  // last type limit and so counts as type 5.
  d.obj->frame_gain_x1024 = 0;
  d.lv_of_luma(50);
  EXPECT_EQ(d.p.LVValue, 0x80000000u);
  EXPECT_EQ(d.p.LVType, 5);
}

TEST(AwbDecision, LvHistoryKeepsTheNewestAndDampingFollowsIt) {
  Decision d;
  d.p.dampStep = 0.1f, d.p.dampMin = 0.2f, d.p.dampMax = 0.5f, d.p.dampVarianceTh = 0.01f;
  // With a steady LV the value starts at dampMin and climbs by dampStep per update until dampMax
  // holds it.
  const float expected[] = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f};
  for (float e : expected) {
    d.lv_of_luma(20);
    stat3a_updateDampFactor(&d.p);
    EXPECT_FLOAT_EQ(d.p.df, e);
  }
  // LV swings from 20480 to 5120 and then 40960, far beyond the variance limit, which leaves the
  // value two steps below dampMax.
  for (uint16_t y : {5, 40}) {
    d.lv_of_luma(y);
    stat3a_updateDampFactor(&d.p);
  }
  EXPECT_FLOAT_EQ(d.p.df, 0.3f);
  std::vector<uint32_t> lvs;
  // Seven values went in and dampHistory keeps three. This list runs from oldest to newest, the
  // reverse of the gain history.
  for (const LvNode* n = d.p.LvHistory; n; n = n->next) lvs.push_back(n->lv);
  EXPECT_EQ(lvs, (std::vector<uint32_t>{20480, 5120, 40960}));
}

TEST(AwbDecision, XyTypeChoiceAndWhitePointClass) {
  // The normal range is chosen only above WP_TH[1]: 1001 passes, 1000 does not and the big range
  // takes over. The class then follows the chosen count with the same strict limits: 100 is class
  // 1, 101 and 1000 are class 2, 1001 is class 3.
  const struct { int64_t nor, big; int type; int valid; int wpType; } rows[] = {
      {1001, 5, kXyNormal, 1001, 3}, {1000, 5, kXyBig, 5, 1}, {10, 100, kXyBig, 100, 1}, {0, 101, kXyBig, 101, 2},
      {0, 1000, kXyBig, 1000, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.nor);
    Decision d(2);
    // The counts sit on different lights, so the valid number has to be gathered over the lights
    // and not read from the first.
    d.s.light_stats[0][kXyNormal].wpnum = r.nor;
    d.s.light_stats[1][kXyBig].wpnum = r.big;
    d.p.LVType = 5;
    ConsoleCapture console;
    stat3a_CalWbMode(d.s, 12, 0, &d.p);
    EXPECT_EQ(d.p.effXyType, r.type);
    EXPECT_EQ(d.p.wpNumValid, r.valid);
    EXPECT_EQ(d.p.WPType, r.wpType);
    // With LV type 5, classes 3, 2 and 1 give modes 5, 10 and 15.
    EXPECT_EQ(d.p.WPmode, 5 + 5 * (3 - r.wpType));
    EXPECT_NE(console.text().find("vxisp_stat_3A_awb::stat3a_CalWbMode  WPMODE is (" + std::to_string(d.p.WPmode) +
                                  ")!\n"),
              std::string::npos);
  }
}

TEST(AwbDecision, ProbabilitiesFromWhitePointsDistanceAndLv) {
  Decision d(3);
  // Each light's probability is its share of the white points: 30 of 40 gives 0.75, and 40 becomes
  // the valid number.
  d.s.light_stats[0][0].wpnum = 30;
  d.s.light_stats[1][0].wpnum = 10;
  d.s.light_stats[2][0].wpnum = 0;
  stat3a_calProb_WPNO(d.s, &d.p, 0);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].prob_WPNO, 0.75f);
  EXPECT_FLOAT_EQ(d.p.LightDecision[2].prob_WPNO, 0.0f);
  EXPECT_EQ(d.p.wpNumValid, 40);
  // Mode 1 takes the window counts off the frame counts: light 0 drops to 30 - 30 = 0, light 1
  // keeps 10 and so holds the whole share.
  d.s.mw_light_stats[0][0].wpnum = 30;
  d.p.multiwindowMode = 1;
  stat3a_calProb_WPNO(d.s, &d.p, 0);
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].prob_WPNO, 1.0f);
  d.s.light_stats[1][0].wpnum = 0;
  stat3a_calProb_WPNO(d.s, &d.p, 0);  // all zero: 1/n
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].prob_WPNO, 1.0f / 3);
  EXPECT_EQ(d.p.wpNumValid, 0);
  d.p.multiwindowMode = 2;
  // 77 is a marker: an unsupported mode prints its message and returns without touching the valid
  // number.
  d.p.wpNumValid = 77;
  {
    ConsoleCapture console;
    stat3a_calProb_WPNO(d.s, &d.p, 0);
    EXPECT_EQ(console.text(), "vxisp_stat_3A_awb::stat3a_calProb_WPNO  Don't support multiwindowMode(2) in "
                              "vxisp_stat_3A_awb::stat3a_calProb_WPNO!\n");
  }
  EXPECT_EQ(d.p.wpNumValid, 77);

  // Distance: the first update has no previous gains.
  stat3a_calProb_Dis(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].prob_dis, 1.0f / 3);
  // The gains of the previous update, against which each light's standard gains are now measured.
  d.p.wbGain[0] = 2, d.p.wbGain[1] = d.p.wbGain[2] = 1, d.p.wbGain[3] = 1.5f;
  // Up to the first limit a light counts fully, beyond the second not at all, with a straight line
  // between. The distance is a sum of squares: red 2.5 against 2 gives 0.5 x 0.5 = 0.25.
  d.p.proDis_TH[0] = 0.01f, d.p.proDis_TH[1] = 0.5f;
  float* s0 = d.p.light[0].standardGainValue;
  s0[0] = 2, s0[3] = 1.5f;  // d = 0: full
  float* s1 = d.p.light[1].standardGainValue;
  s1[0] = 2.5f, s1[3] = 1.5f;  // d = 0.25: (0.5 - 0.25) / 0.49
  stat3a_calProb_Dis(&d.p);     // light 2 at d = 1.25: none
  // About 0.51 before scaling. The three values are then divided by their sum, giving roughly
  // 0.66, 0.34 and 0.
  const float mid = (0.5f - 0.25f) / 0.49f;
  EXPECT_NEAR(d.p.LightDecision[0].prob_dis, 1.0f / (1.0f + mid), 1e-6);
  EXPECT_NEAR(d.p.LightDecision[1].prob_dis, mid / (1.0f + mid), 1e-6);
  EXPECT_EQ(d.p.LightDecision[2].prob_dis, 0.0f);

  // LV: an outdoor, an indoor and an unknown door type.
  d.p.light[0].doorType = 3, d.p.light[1].doorType = 1, d.p.light[2].doorType = 0;
  for (int k = 0; k < 4; ++k) d.p.proLV_TH[k] = static_cast<uint32_t>(1000 * (k + 1));
  // The outdoor light receives p and the indoor one 1 - p; the unknown type gets nothing while the
  // others have a share.
  d.p.LVValue = 3500;  // p = 0.75
  stat3a_calProb_LV(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].prob_LV, 0.75f);
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].prob_LV, 0.25f);
  EXPECT_FLOAT_EQ(d.p.LightDecision[2].prob_LV, 0.0f);
  // Above the last limit the outdoor share stops at 0.99 and does not reach one.
  d.p.LVValue = 5000;
  stat3a_calProb_LV(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].prob_LV, 0.99f);
}

TEST(AwbDecision, TotalProbabilityFallsBack) {
  Decision d(2);
  // Only the white-point part is set by hand. Distance and LV are equal for both lights and cancel
  // when the products are scaled to sum to one: 0.2 / 0.8 = 0.25.
  d.p.LightDecision[0].prob_WPNO = 0.2f;
  d.p.LightDecision[1].prob_WPNO = 0.6f;
  d.p.light[0].doorType = d.p.light[1].doorType = 0;  // LV probabilities fall back to 1/n
  stat3a_calProb_Total(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].prob_total, 0.25f);
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].prob_total, 0.75f);
  // With every product zero there is nothing to scale by, so each light gets 1/n.
  d.p.LightDecision[0].prob_WPNO = d.p.LightDecision[1].prob_WPNO = 0;
  stat3a_calProb_Total(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].prob_total, 0.5f);
}

TEST(AwbDecision, NormGain) {
  // The divisor is the smallest gain but at most 5: (6, 7, 8, 9) is divided by 5, and (0.5, 1, 1,
  // 2) by 0.5. A zero gain leaves the set as it is, which avoids dividing by zero.
  const struct { float in[4]; float out[4]; } rows[] = {
      {{2, 1, 1, 1.5f}, {2, 1, 1, 1.5f}}, {{6, 7, 8, 9}, {1.2f, 1.4f, 1.6f, 1.8f}}, {{0, 2, 2, 2}, {0, 2, 2, 2}},
      {{0.5f, 1, 1, 2}, {1, 2, 2, 4}}};
  for (const auto& r : rows) {
    float g[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
    stat3a_normGain(g);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(g[c], r.out[c]);
  }
}

TEST(AwbDecision, TemporalGainWeightsTheHistory) {
  Decision d;
  // These defaults stand in whenever the history is empty or its weights sum to zero.
  for (int c = 0; c < 4; ++c) d.p.temporalDefaultGain[c] = 1.5f;
  stat3a_calGain_Temporal(&d.p);  // empty history
  EXPECT_FLOAT_EQ(d.p.tempGain[0], 1.5f);
  // Weight 0 belongs to the newest entry: (3 x 2 + 1 x 1) / 4 = 1.75 for red.
  d.p.temporalGainSetWeight[0] = 3, d.p.temporalGainSetWeight[1] = 1;
  d.push_history(1.0f, 4.0f);
  d.push_history(2.0f, 2.0f);  // newest
  stat3a_calGain_Temporal(&d.p);
  EXPECT_FLOAT_EQ(d.p.tempGain[0], (3 * 2.0f + 1.0f) / 4);
  EXPECT_FLOAT_EQ(d.p.tempGain[3], (3 * 2.0f + 4.0f) / 4);
  for (int k = 0; k < 4; ++k) d.push_history(9.0f, 9.0f);  // entries 4 and 5 weigh nothing
  d.p.temporalGainSetWeight[0] = 0, d.p.temporalGainSetWeight[1] = 0;
  // Only the fourth newest entry still weighs. It is the first of the four pushed 9s, so the older
  // 1 and 2 no longer count.
  d.p.temporalGainSetWeight[2] = 0, d.p.temporalGainSetWeight[3] = 2;
  stat3a_calGain_Temporal(&d.p);
  EXPECT_FLOAT_EQ(d.p.tempGain[0], 9.0f);
  d.p.temporalGainSetWeight[3] = 0;  // weight sum 0
  stat3a_calGain_Temporal(&d.p);
  EXPECT_FLOAT_EQ(d.p.tempGain[0], 1.5f);
}

TEST(AwbDecision, SingleColourVoteTiesAndEmptyCells) {
  Decision d;
  stat3a_calGain_Sgc(d.s, 12, &d.p);  // no cell has a count: no votes, the tie goes to the last
  EXPECT_EQ(d.p.sgcVotes[0] + d.p.sgcVotes[1] + d.p.sgcVotes[2], 0);
  EXPECT_EQ(d.p.sgcLightIdx, 6);
  EXPECT_FLOAT_EQ(d.p.wbGain[0], 1.5998753f);
  EXPECT_FLOAT_EQ(d.p.wbGain[3], 2.2173336f);
  EXPECT_EQ(d.p.sgcDone, 1);
  EXPECT_EQ(d.p.sgcGainEqu2Tem, 0);
  // Each cell holds four points of mean (60, 120, 40), stored as sums. Every cell now has a count,
  // so the votes must add up to 30.
  for (int i = 0; i < 30; ++i) {
    d.s.blk_result[i].wpnum = 4;
    d.s.blk_result[i].sum_r = 4 * 60, d.s.blk_result[i].sum_g = 4 * 120, d.s.blk_result[i].sum_b = 4 * 40;
  }
  stat3a_calGain_Sgc(d.s, 12, &d.p);
  EXPECT_EQ(d.p.sgcVotes[0] + d.p.sgcVotes[1] + d.p.sgcVotes[2], 30);
  EXPECT_NE(d.p.sgcColorCode, 0);
  // Once a weighted history exists, the single-colour step takes the temporal gain instead of its
  // own and raises the flag that says so.
  d.push_history(1.25f, 1.75f);
  d.p.temporalGainSetWeight[0] = 1;
  stat3a_calGain_Sgc(d.s, 12, &d.p);
  EXPECT_EQ(d.p.sgcGainEqu2Tem, 1);
  EXPECT_FLOAT_EQ(d.p.wbGain[0], 1.25f);
}

TEST(AwbDecision, SpatialGainOverLv) {
  Decision d(1);
  for (int c = 0; c < 4; ++c) d.p.spatialGain_L[c] = 1.0f, d.p.spatialGain_H[c] = 3.0f;
  d.p.light[0].spatialGain_LV_THSet[0] = 1000;
  d.p.light[0].spatialGain_LV_THSet[1] = 2000;
  // Both limits are inclusive, with a straight line between: 1500 is halfway, so 1 + 0.5 x (3 - 1)
  // = 2.
  const struct { uint32_t lv; float g; } rows[] = {{999, 1.0f}, {1000, 1.0f}, {1500, 2.0f}, {2000, 3.0f}, {2001, 3.0f}};
  for (const auto& r : rows) {
    d.p.LVValue = r.lv;
    stat3a_calGain_Spatial(&d.p);
    EXPECT_FLOAT_EQ(d.p.LightDecision[0].spatialGain[0], r.g) << r.lv;
  }
  // Equal limits would make the interpolation divide by zero, so this case has to be decided
  // before it.
  d.p.light[0].spatialGain_LV_THSet[1] = 1000;  // no span: the high gain
  d.p.LVValue = 1000;
  stat3a_calGain_Spatial(&d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].spatialGain[0], 3.0f);
}

TEST(AwbDecision, TypeOneBands) {
  struct Row {
    uint32_t lv;
    bool history;
    float weightSgc, weightSpa;
    uint8_t spaEqu2Tem;
  };
  // A weight of -1 marks a part the band does not use. Between 30720 and 40960 the spatial part
  // grows with LV: (35840 - 30720) / 10240 = 0.5. Above that it stands alone, and with a history
  // it is flagged as equal to the temporal gain.
  const Row rows[] = {
      {10240, false, -1, -1, 0},  // temporal only
      {20480, false, 1, -1, 0},   // upper limit of band 2: all single colour
      {25000, false, 1, -1, 0},   {35840, false, -1, 0.5f, 0},
      {50000, false, -1, 1, 0},   {50000, true, -1, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lv);
    Decision d(1);
    // The two sources have different red-to-green ratios, so the final gain tells which one was
    // used.
    for (int c = 0; c < 4; ++c) d.p.temporalDefaultGain[c] = 1.0f, d.p.spatialGain_H[c] = 2.0f;
    d.p.spatialGain_H[0] = 3.0f;
    d.p.LightDecision[0].prob_total = 1.0f;
    if (r.history) {
      d.push_history(1.1f, 1.2f);
      d.p.temporalGainSetWeight[0] = 1;
    }
    d.p.LVValue = r.lv;
    stat3a_calGain_Type1(d.s, 12, &d.p);
    EXPECT_FLOAT_EQ(d.p.wbWeightSgc, r.weightSgc);
    EXPECT_FLOAT_EQ(d.p.wbWeightSpa, r.weightSpa);
    EXPECT_EQ(d.p.spaGainEqu2Tem, r.spaEqu2Tem);
    // The result is also kept under its own name, apart from the final gain.
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(d.p.wbGainType1[c], d.p.wbGain[c]);
    if (r.lv == 50000 && !r.history) EXPECT_FLOAT_EQ(d.p.wbGain[0], 1.5f);  // spatial (3, 2, 2, 2) normalised
    if (r.lv == 10240) EXPECT_FLOAT_EQ(d.p.wbGainTepType1[0], 1.0f);
  }
}

TEST(AwbDecision, TypeThreeMixesWhitePointsStaticAndTemporalGains) {
  Decision d(2);
  // Level and LV are set by hand because the LV step does not run here. Level 4 picks entry 4 of
  // the static weights below.
  d.p.LVLevel = 4;
  d.p.LVValue = 4500;
  // The static weight is a percentage: 100 leaves light 0 entirely to its white points, so the
  // spatial gain of one has no effect.
  d.p.light[0].staWeigthSet[4] = 100;
  d.p.light[1].staWeigthSet[4] = 0;
  for (int c = 0; c < 4; ++c) d.p.spatialGain_L[c] = d.p.spatialGain_H[c] = 1.0f;
  d.p.light[0].spatialGain_LV_THSet[1] = d.p.light[1].spatialGain_LV_THSet[1] = 10;
  WpSums& w = d.s.light_stats[0][kXyNormal];
  // Gains are the green sum over each channel's sum: 200 / 100 = 2 for red and 200 / 50 = 4 for
  // blue.
  w.wpnum = 10, w.sum_r = 100, w.sum_g = 200, w.sum_b = 50;  // gains (2, 1, 1, 4)
  d.p.LightDecision[0].prob_total = 1.0f;
  d.p.effXyType = 0;
  stat3a_calGain_Type3(d.s, 0, &d.p);
  EXPECT_FLOAT_EQ(d.p.wbGain[0], 2.0f);
  EXPECT_FLOAT_EQ(d.p.wbGain[3], 4.0f);
  EXPECT_FLOAT_EQ(d.p.tempGainWeight, 0.0f);  // first update: no temporal pull
  EXPECT_FLOAT_EQ(d.p.LightDecision[1].staticGainWeight, 0.0f);

  // Small-range white points mixed in by their share.
  d.p.light[0].xyType2Enable = 1;
  WpSums& sma = d.s.light_stats[0][kXySmall];
  // Equal sums mean gains of one. The share is 5 / 10 = 0.5, so red becomes 0.5 x 2 + 0.5 x 1 =
  // 1.5 and blue 0.5 x 4 + 0.5 x 1 = 2.5.
  sma.wpnum = 5, sma.sum_r = 100, sma.sum_g = 100, sma.sum_b = 100;
  for (int k = 0; k < 16; ++k) d.p.tempWeigth[k] = static_cast<uint8_t>(k < 4 ? 0 : 50);
  for (int c = 0; c < 4; ++c) d.p.temporalDefaultGain[c] = 1.0f;
  stat3a_calGain_Type3(d.s, 1, &d.p);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].type2Weight, 0.5f);
  EXPECT_FLOAT_EQ(d.p.LightDecision[0].gain[0], 1.5f);
  // LV 4500 lies halfway between LVMatrix 4000 (weight 0) and 5000 (weight 50).
  EXPECT_FLOAT_EQ(d.p.tempGainWeight, 25.0f);
  // A quarter temporal gain and three quarters white-point gain, (25 + 187.5) / 100 = 2.125 for
  // blue, then divided by the blended green, which is one here.
  EXPECT_FLOAT_EQ(d.p.wbGain[3], (25 * 1.0f + 75 * 2.5f) / 100 / ((25 * 1.0f + 75 * 1.0f) / 100));
}

TEST(AwbDecision, BlendDampingAndHistoryLength) {
  // The weight rises in a straight line between the WP_TH limits: (550 - 100) / (1000 - 100) =
  // 0.5.
  const struct { int64_t wp; float weight; } rows[] = {{100, 0.0f}, {1000, 1.0f}, {550, 0.5f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.wp);
    Decision d(1);
    d.s.light_stats[0][kXyNormal].wpnum = r.wp;
    // None of these counts exceeds 1000, so the big range is the one chosen; equal counts keep the
    // result independent of that choice.
    d.s.light_stats[0][kXyBig].wpnum = r.wp;
    d.p.LVValue = 50000;
    ConsoleCapture quiet;
    stat3a_CalWbMode(d.s, 12, 0, &d.p);
    EXPECT_FLOAT_EQ(d.p.wbWeightType3, r.weight);
  }
  Decision d(1);
  d.p.temporalCalGainSetSize = 2;
  d.p.df = 0.5f;
  d.p.LVValue = 50000;
  for (int c = 0; c < 4; ++c) d.p.spatialGain_H[c] = 1.0f;
  d.p.spatialGain_H[0] = 2.0f;
  ConsoleCapture console;
  stat3a_CalWbMode(d.s, 12, 0, &d.p);  // empty history: spatial (2, 1, 1, 1)
  EXPECT_FLOAT_EQ(d.p.prevGain[0], 2.0f);
  d.p.temporalGainSetWeight[0] = 1;
  // Overwrites the stored gain so that damping becomes visible: 0.5 x 2 + 0.5 x 4 = 3. The first
  // update stored its gain undamped.
  d.p.prevGain[0] = 4.0f;
  stat3a_CalWbMode(d.s, 12, 1, &d.p);  // temporal (2) damped with 4
  EXPECT_FLOAT_EQ(d.p.wbGain[0], 3.0f);
  // A third update against a limit of two: the oldest entry drops out, and the damped 3.0 moves to
  // second place.
  stat3a_CalWbMode(d.s, 12, 2, &d.p);
  EXPECT_EQ(stat3a_gain_history_size(d.p), 2);
  EXPECT_FLOAT_EQ(d.p.GainHistory->next->gain[0], d.p.wbGain[0]);
  EXPECT_FLOAT_EQ(d.p.GainHistory->next->next->gain[0], 3.0f);
  EXPECT_NE(console.text().find("gain:3.000000, 1.000000, 1.000000, 1.000000\n"), std::string::npos);
  d.p.temporalCalGainSetSize = 0;
  stat3a_CalWbMode(d.s, 12, 3, &d.p);
  EXPECT_EQ(stat3a_gain_history_size(d.p), 2);  // the new entry itself goes
}

// CCM light i: identity matrix (coefficients 0 = 128 less 128), zero offsets.
void identity_ccm(RawAwbPara& p, int lights) {
  p.ccmLightCount = lights;
  for (int i = 0; i < lights; ++i) {
    std::memset(p.ccmCoeff[i], 0, sizeof p.ccmCoeff[i]);
    // Light i sits at gain i + 1 in all channels, with 1024 as one, which spaces the lights evenly
    // for the nearest-light search.
    for (int c = 0; c < 4; ++c) p.ccmGain[i][c] = 1024 * (i + 1);
  }
}

TEST(AwbAdaptation, IdentityAndLimits) {
  struct Row {
    const char* name;
    float lv, factor;
    float target[4];
    float expect[4];
    float strength;
  };
  const float gains[4] = {2.0f, 1.0f, 1.0f, 1.5f};
  // Full adaptation keeps the measured gains and reports strength 0; no adaptation moves to the
  // target gains and reports 1. A negative strength in a row means it is not compared.
  const Row rows[] = {
      {"target equals gains", 500, 1, {2.0f, 1.0f, 1.0f, 1.5f}, {2.0f, 1.0f, 1.0f, 1.5f}, -2},
      {"bright: full adaptation", 2000000000.0f, 1, {1.2f, 1.0f, 1.0f, 2.6f}, {2.0f, 1.0f, 1.0f, 1.5f}, 0},
      {"no adaptation", 1000, -1e-3f, {1.2f, 1.0f, 1.0f, 2.6f}, {1.2f, 1.0f, 1.0f, 2.6f}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Decision d;
    // Identity matrices keep the colour correction from altering the result, so only the
    // adaptation itself is seen.
    identity_ccm(d.p, 2);
    std::copy(r.target, r.target + 4, d.p.ca_TargetGain);
    std::copy(gains, gains + 4, d.p.wbGain);
    d.p.LVValue = static_cast<uint32_t>(r.lv);
    d.p.ca_LACalcFactor = r.factor;
    stat3a_chromaticAdapt(&d.p);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(d.p.wbGain[c], r.expect[c], 5e-4) << c;  // the inverse CAT02 matrix has six decimals
    if (r.strength >= 0) EXPECT_FLOAT_EQ(d.p.caStrength, r.strength);
  }
}

TEST(AwbAdaptation, NearestLightAndSingularMatrix) {
  Decision d;
  identity_ccm(d.p, 3);
  const float g[4] = {2.0f, 2.0f, 2.0f, 2.0f};
  // Gains of 2.0 match light 1 exactly, since its table entry is 2048.
  EXPECT_EQ(stat3a_nearestCcmLight(d.p, g), 1);
  const float mid[4] = {1.5f, 1.5f, 1.5f, 1.5f};
  EXPECT_EQ(stat3a_nearestCcmLight(d.p, mid), 0);  // equal distance: the first
  // With no lights the search still returns index 0, so callers get a number in every case.
  d.p.ccmLightCount = 0;
  EXPECT_EQ(stat3a_nearestCcmLight(d.p, g), 0);
  identity_ccm(d.p, 1);
  // Indexes 0, 4 and 8 are the diagonal, where -128 cancels the 128 that the stored form leaves
  // out.
  for (int k = 0; k < 9; ++k) d.p.ccmCoeff[0][1][k] = k % 4 == 0 ? -128 : 0;  // the zero matrix
  const float before[4] = {2.0f, 1.0f, 1.0f, 1.5f};
  std::copy(before, before + 4, d.p.wbGain);
  // The target differs from the current gains, so unchanged gains must come from the matrix having
  // no inverse, which the strength of -1 also reports.
  d.p.ca_TargetGain[0] = 1.2f, d.p.ca_TargetGain[1] = d.p.ca_TargetGain[2] = 1, d.p.ca_TargetGain[3] = 2.6f;
  stat3a_chromaticAdapt(&d.p);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(d.p.wbGain[c], before[c]);
  EXPECT_EQ(d.p.caStrength, -1.0f);
  float inv[9];
  const float m[9] = {2, 0, 0, 0, 4, 0, 0, 0, 0.5f};
  // A fatal check, because inv would hold no values to compare if the inversion failed. For a
  // diagonal matrix the inverse holds the reciprocals.
  ASSERT_TRUE(mat3_inverse(m, inv));
  EXPECT_FLOAT_EQ(inv[0], 0.5f);
  EXPECT_FLOAT_EQ(inv[8], 2.0f);
}

TEST(AwbAdaptation, Cat02KeepsTheColourWhenFullyAdapted) {
  const float white[3] = {0.95f, 1.0f, 1.09f};
  const float warm[3] = {1.1f, 1.0f, 0.35f};
  float out[3], oneMinusD;
  // The colour equals the source white, so full adaptation must carry it onto the target white.
  cat02_adapt(white, white, warm, 1e9f, out, &oneMinusD);
  EXPECT_FLOAT_EQ(oneMinusD, 0.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], warm[c], 1e-4) << c;
  // The opposite extreme switches adaptation off, and the colour has to come back through the
  // forward and inverse matrices unchanged.
  cat02_adapt(white, white, warm, -1e9f, out, &oneMinusD);
  EXPECT_FLOAT_EQ(oneMinusD, 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], white[c], 1e-4) << c;
}

}  // namespace
