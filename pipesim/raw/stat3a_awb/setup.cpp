/*
 * Fills the register and decision record of the AWB block from the parameter block in the image
 * header, then adjusts part of it between runs. The set-up comes first: it writes `para`, resets
 * `update_count` and keeps in `work` the values the update reads later. The update then takes the
 * last run's statistics and decision state and rewrites the 3-D YUV slots, the UV polygons, the
 * flagged-light list and the luma weight curve. Both share the polygon builder, the slot helpers
 * and the light count, so a record looks the same whichever of them wrote it last.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

// Passing the message through "%s" keeps any percent sign in it from being read as a format.
void log_converter_message(const char* message) { sim_log(TR_ERROR, "%s", message); }

// Float interpolation over ascending knots.
float interp_knots(const float* xs, const float* ys, int n, float a) {
  // Outside the knots the end values hold, with no extrapolation; past these two returns, a lies
  // strictly between the first and last knot.
  if (a <= xs[0]) return ys[0];
  if (a >= xs[n - 1]) return ys[n - 1];
  // Finds the first knot above a, so a falls between knots i - 1 and i. The bound n - 1 keeps i
  // inside the table.
  int i = 1;
  while (i < n - 1 && !(a < xs[i])) ++i;
  const float x0 = xs[i - 1], x1 = xs[i];
  // Knots closer than 0.001 act as a step and give the left value, which avoids dividing by a gap
  // near zero.
  if (x1 - x0 < 0.001f) return ys[i - 1];
  return ys[i - 1] + (a - x0) / (x1 - x0) * (ys[i] - ys[i - 1]);
}

// Index 0 is a real light, so zeroed indices would name light 0; empty slots have to hold
// kAwbNoLight instead.
void clear_slots(RawAwbPara* p) {
  std::memset(p->yuv3d, 0, sizeof p->yuv3d);
  for (uint16_t& idx : p->sw_rawawb_3dyuv_ls_idx) idx = kAwbNoLight;
}

// Index and values must change together, since the index says whose values the slot holds. The
// caller keeps slot below kAwbSlots3d and light below kAwbLights.
void fill_slot(RawAwbPara* p, const AwbWork& w, int slot, int light) {
  p->sw_rawawb_3dyuv_ls_idx[slot] = static_cast<uint16_t>(light);
  p->yuv3d[slot] = w.lightYuv[light];
}

// The configured number may exceed the per-light arrays; this cap is what lets the loops over L
// index them.
int light_count(const RawAwbPara& p) { return std::min<int>(p.sw_rawawb_light_num, kAwbLights); }

// Stable exchange sort of lights 0..n-1 by key, largest first.
void rank_lights(const int64_t* key, int n, int* order) {
  // Sorts indices and leaves the keys alone. Equal keys never swap with each other, but a swap
  // with a larger key can still reorder them: keys {5, 5, 9} give order {2, 1, 0}.
  for (int i = 0; i < n; ++i) order[i] = i;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (key[order[j]] > key[order[i]]) std::swap(order[i], order[j]);
    }
  }
}

}  // namespace

Stat3aConverterLog::Stat3aConverterLog() { awb_calib::set_fix_report_hook(&log_converter_message); }
// Clears the hook instead of restoring an earlier one, so when two of these overlap, the first to
// end silences the other.
Stat3aConverterLog::~Stat3aConverterLog() { awb_calib::set_fix_report_hook(nullptr); }

// The values hold all five u first, then all five v. Each is doubled and rounded to half units:
// 100.3 becomes 201. Entries past the fifth stay zero.
void stat3a_build_uv_polygon(const float values[10], AwbUvPolygon* poly) {
  std::memset(poly, 0, sizeof *poly);
  poly->num = 5;
  for (int k = 0; k < 5; ++k) {
    poly->u[k] = static_cast<uint16_t>(static_cast<int32_t>(values[k] * 2.0f + 0.5f));
    poly->v[k] = static_cast<uint16_t>(static_cast<int32_t>(values[5 + k] * 2.0f + 0.5f));
  }
  // Five vertices give four edges; the last vertex repeats the first to close the outline, so no
  // wrap-around edge is computed here.
  for (int k = 1; k < 5; ++k) {
    const int32_t dv = int32_t{poly->v[k]} - poly->v[k - 1];
    const int32_t du = int32_t{poly->u[k]} - poly->u[k - 1];
    // An edge with equal v at both ends has no finite du/dv, so it gets a fixed value instead of a
    // division by zero. Otherwise du = 10 and dv = 20 give 0.5 x 1024 = 512.
    if (dv == 0) {
      poly->islope[k - 1] = 0x3FFFF;
    } else {
      poly->islope[k - 1] = static_cast<int32_t>(static_cast<float>(du) / static_cast<float>(dv) * 1024.0f + 0.5f);
    }
  }
}

// Flags each luma bin with the confidence of the knot nearest its upper edge. knots must ascend
// for the search to work.
void stat3a_perfect_bins(const uint8_t knots[9], const uint8_t conf[8], uint8_t flags[kAwbLumaBins]) {
  for (int b = 0; b < kAwbLumaBins; ++b) {
    // The upper edge of bin b is 8, 16, 24 and so on; the last would be 256, so it is held at 255
    // to fit the 8-bit knots.
    const int J = b == 31 ? 255 : 8 * (b + 1);
    int index;
    if (J <= knots[0] || J <= knots[1]) {
      index = 0;
    } else if (J >= knots[8]) {
      index = 7;
    } else {
      int k = 2;
      while (k < 8 && !(J < knots[k])) ++k;
      // Picks the nearer neighbour, shifted down by one because nine knots share eight
      // confidences. With knots[2] = 16, knots[3] = 32 and J = 24 the distances tie and the upper
      // side wins, giving index 2; J = 20 gives index 1.
      index = std::abs(knots[k] - J) > std::abs(J - knots[k - 1]) ? k - 2 : k - 1;
    }
    flags[b] = conf[index];
  }
}

int vxisp_stat_3A_awb::stat3a_CreateList_stat3a(vxisp_stat_3A_awb* m) {
  RawAwbPara* p = &m->para;
  AwbWork& w = m->work;
  const AwbParamBlock& b = m->hdr.awbParams;
  // This has to precede the list pointers being overwritten at the end, or the old nodes could no
  // longer be reached.
  stat3a_FreeLists(p);  // a new input: drop what an earlier set-up left
  Stat3aConverterLog log;

  m->update_count = 0;
  p->sw_rawawb_uv_en = b.uvDetectionEnable;
  p->sw_rawawb_xy_en = b.xyDetectionEnable;
  p->sw_rawawb_blk_measure_mode = b.blckMeasureMode;
  for (int i = 0; i < 3; ++i) p->sw_rawawb_store_wp_flag_ls_idx[i] = static_cast<uint16_t>(i);
  p->sw_rawawb_light_num = b.numberLightSources;
  // Modes other than 1 and 2 leave the block size of the previous set-up in place. It must end up
  // positive because window sizes are divided by it below.
  if (b.downScaleMode == 1) w.ds_rate = 4;
  if (b.downScaleMode == 2) w.ds_rate = 8;
  if (w.ds_rate <= 0) w.ds_rate = 4;  // a fresh object keeps no block size yet
  p->sw_rawawb_y_max = b.limit.y_max;
  p->sw_rawawb_r_max = b.limit.r_max;
  p->sw_rawawb_g_max = b.limit.g_max;
  p->sw_rawawb_b_max = b.limit.b_max;
  p->sw_rawawb_y_min = b.limit.y_min;
  p->sw_rawawb_r_min = b.limit.r_min;
  p->sw_rawawb_g_min = b.limit.g_min;
  p->sw_rawawb_b_min = b.limit.b_min;
  const int L = light_count(*p);
  for (int j = 0; j < L; ++j) stat3a_build_uv_polygon(b.lightUVRegion[j], &p->uv[j]);
  std::memcpy(w.smallUv, b.lightSmallUVRegion, sizeof w.smallUv);
  p->sw_rawawb_h_offs = b.measureWindowSize[0];
  p->sw_rawawb_v_offs = b.measureWindowSize[1];
  p->sw_rawawb_h_size = b.measureWindowSize[2];
  p->sw_rawawb_v_size = b.measureWindowSize[3];
  p->sw_rawawb_blk_h_size = static_cast<uint16_t>((p->sw_rawawb_v_size / w.ds_rate) / 15);
  p->sw_rawawb_blk_v_size = static_cast<uint16_t>((p->sw_rawawb_h_size / w.ds_rate) / 15);
  // The header's numbering runs opposite to the register's, so the value is 3 minus the pattern.
  // An unknown pattern prints a message and leaves the register as it was.
  switch (m->hdr.bayerPattern) {
    case 0: p->rawBayerPattern = 3; break;
    case 1: p->rawBayerPattern = 2; break;
    case 2: p->rawBayerPattern = 1; break;
    case 3: p->rawBayerPattern = 0; break;
    default: console_printf("Failed BayerPatern!!!\n"); break;
  }
  p->sw_rawawb_wt0 = awb_calib::UtlFloatToFix_U0012(b.pseudoLuminanceWeight[0]);
  p->sw_rawawb_wt1 = awb_calib::UtlFloatToFix_U0012(b.pseudoLuminanceWeight[1]);
  p->sw_rawawb_wt2 = awb_calib::UtlFloatToFix_U0012(b.pseudoLuminanceWeight[2]);
  for (int i = 0; i < 9; ++i) p->mat[i] = static_cast<int16_t>(awb_calib::UtlFloatToFix_S0312(b.rotationMat[i]));
  for (int j = 0; j < kAwbLights; ++j) {
    // Each light has twelve values, four per range: 0 to 3 normal, 4 to 7 big, 8 to 11 small, each
    // ordered x0, x1, y0, y1.
    AwbXyRange* ranges[3] = {&p->nor[j], &p->big[j], &p->sma[j]};
    for (int r = 0; r < 3; ++r) {
      const float* v = &b.lightXYRegion[j][r * 4];
      // Narrowing to 16 bits before widening makes bit 15 the sign: 0xFC00 becomes -1024, not
      // 64512.
      auto fix = [](float f) { return static_cast<int32_t>(static_cast<int16_t>(awb_calib::UtlFloatToFix_S0310(f))); };
      ranges[r]->x0 = fix(v[0]);
      ranges[r]->x1 = fix(v[1]);
      ranges[r]->y0 = fix(v[2]);
      ranges[r]->y1 = fix(v[3]);
    }
  }
  // Every light's values are kept, not just those in slots, so the update can move any light into
  // a slot without the header.
  for (int j = 0; j < kAwbLights; ++j) {
    const AwbYuv3dLight& y = b.yuv3d[j];
    AwbYuvSlot& s = w.lightYuv[j];
    s.b_uv = y.b0Set;
    s.slope_vtcuv = y.k2Set;
    s.inv_dslope = y.k3Set;
    s.slope_ydis = y.k_ydisSet;
    s.b_ydis = y.b_ydisSet;
    s.ref_u = y.uRefSet;
    s.ref_v = y.vRefSet;
    std::memcpy(s.dis, y.disSet, sizeof s.dis);
    std::memcpy(s.th, y.tHSet, sizeof s.th);
    w.threeDyuvIllu[j] = b.threeDyuvIllu[j];
  }
  clear_slots(p);
  int filled = 0;
  // filled advances only on an accepted light, so slots are packed from 0. A list of {7, 2, 9, 0}
  // puts light 2 in slot 0 and light 0 in slot 1.
  for (int i = 0; i < L && filled < kAwbSlots3d; ++i) {
    const int a = w.threeDyuvIllu[i];
    if (a == kAwbNoLight || a >= kAwbLights) continue;
    fill_slot(p, w, filled++, a);
  }
  for (int j = 0; j < L; ++j) {
    std::snprintf(p->light[j].name, sizeof p->light[j].name, "%s", b.nameLightSources[j]);
  }
  p->sw_rawawb_multiwindow_en = b.multiWindowEnable;
  for (int k = 0; k < kAwbWindows; ++k) {
    p->multiwindow[k].h_offs = static_cast<uint16_t>(b.multiwindow[k][0]);
    p->multiwindow[k].v_offs = static_cast<uint16_t>(b.multiwindow[k][1]);
    p->multiwindow[k].h_size = static_cast<uint16_t>(b.multiwindow[k][2]);
    p->multiwindow[k].v_size = static_cast<uint16_t>(b.multiwindow[k][3]);
  }
  for (int k = 0; k < kAwbExcludeRanges; ++k) {
    const AwbExcludeRange& e = b.excludeRange[k];
    AwbExcRange& r = p->exc[k];
    r.domain = e.domain;
    r.excen = e.enable[0];
    r.meascen = e.enable[1];
    r.xu_0 = e.range0[0];
    r.xu_1 = e.range0[1];
    r.yv_0 = e.range1[0];
    r.yv_1 = e.range1[1];
  }
  p->sw_rawawb_wp_diff_wei_en = b.wpDiffWeiEnable;
  p->sw_rawawb_wp_hist_xytype = 0;
  for (int k = 0; k < 9; ++k) {
    p->sw_rawawb_wp_diff_weicurve_y[k] = b.wpDiffwei_y[k];
    // The curve starts flat at full weight; the update later blends it away from here.
    p->sw_rawawb_wp_diff_weicurve_w[k] = 255;
  }
  stat3a_perfect_bins(b.wpDiffwei_y, b.perfectBinConf, w.perfectBin);
  for (int k = 0; k < 9; ++k) {
    for (int r = 0; r < 3; ++r) {
      // Scaled to the 0 to 255 range of the 8-bit weight register, so the update can interpolate
      // and round without scaling again.
      w.weightHighLv[k][r] = b.wpDiffwei_w_HighLV[k][r] * 255.0f;
      w.weightLowLv[k][r] = b.wpDiffwei_w_LowLV[k][r] * 255.0f;
    }
  }
  std::memcpy(w.wpDiffWeiRatioTh, b.wpDiffWeiRatioTh, sizeof w.wpDiffWeiRatioTh);
  std::memcpy(w.wpDiffWeiLvTh, b.wpDiffWeiLvTh, sizeof w.wpDiffWeiLvTh);
  // Turns a fraction of the window's blocks into a block count. With a 1920 x 1080 window, ds_rate
  // 4 and a fraction of 0.01 this is 0.01 x 480 x 270 = 1296.
  w.enableCountTh = b.wpDiffWeiEnableTh * static_cast<float>(p->sw_rawawb_h_size / w.ds_rate) *
                    static_cast<float>(p->sw_rawawb_v_size / w.ds_rate);
  w.enableLvTh = b.wpDiffWeiEnableThLv;
  w.uvRangeSmallEnable = b.uvRangeSmallEnable;

  // Decision parameters.
  for (int k = 0; k < 16; ++k) p->LVMatrix[k] = static_cast<uint32_t>(b.LVMatrix[k]);
  for (int k = 0; k < 4; ++k) p->LV_TH[k] = static_cast<uint32_t>(b.LV_TH[k]);
  p->WP_TH[0] = static_cast<uint32_t>(b.wpThLower);
  p->WP_TH[1] = static_cast<uint32_t>(b.wpThUpper);
  p->proDis_TH[0] = b.proDis_TH[0];
  p->proDis_TH[1] = b.proDis_TH[1];
  for (int k = 0; k < 4; ++k) p->proLV_TH[k] = static_cast<uint32_t>(b.proLV_TH[k]);
  for (int j = 0; j < kAwbLights; ++j) {
    const AwbLightEstimation& e = b.lightEstimation[j];
    AwbLightEntry& l = p->light[j];
    l.doorType = e.doorType;
    std::memcpy(l.staWeigthSet, e.staWeigthSet, sizeof l.staWeigthSet);
    l.spatialGain_LV_THSet[0] = e.spatialGainLvLow;
    l.spatialGain_LV_THSet[1] = e.spatialGainLvHigh;
    std::memcpy(l.standardGainValue, e.standardGainValue, sizeof l.standardGainValue);
    l.xyType2Enable = e.xyType2Enable;
  }
  p->multiwindowMode = b.multiwindowMode;
  p->dampStep = b.dampFactor[0];
  p->dampMin = b.dampFactor[1];
  p->dampMax = b.dampFactor[2];
  p->dampHistory = b.dampFactorCount;
  p->dampVarianceTh = b.dampFactorLast;
  std::memcpy(p->spatialGain_H, b.spatialGain_H, sizeof p->spatialGain_H);
  std::memcpy(p->spatialGain_L, b.spatialGain_L, sizeof p->spatialGain_L);
  std::memcpy(p->temporalDefaultGain, b.temporalDefaultGain, sizeof p->temporalDefaultGain);
  p->temporalCalGainSetSize = b.temporalCalGainSetSize;
  std::memcpy(p->temporalGainSetWeight, b.temporalGainSetWeight, sizeof p->temporalGainSetWeight);
  std::memcpy(p->tempWeigth, b.tempWeigth, sizeof p->tempWeigth);
  p->ca_Enable = b.ca_Enable;
  std::memcpy(p->ca_TargetGain, b.ca_TargetGain, sizeof p->ca_TargetGain);
  p->ca_LACalcFactor = b.ca_LACalcFactor;
  // The count is limited to the table size, so a loop up to it stays inside ccmGain and ccmCoeff.
  p->ccmLightCount = std::clamp<int32_t>(b.ccmLightCount, 0, kAwbMaxLights);
  for (int i = 0; i < kAwbMaxLights; ++i) {
    std::memcpy(p->ccmGain[i], b.ccmLights[i].gain, sizeof p->ccmGain[i]);
    std::memcpy(p->ccmCoeff[i], b.ccmLights[i].coeff, sizeof p->ccmCoeff[i]);
  }

  p->LvHistory = nullptr;
  // The history begins with a zeroed head node whose next is null, which means no entries yet.
  p->GainHistory = static_cast<GainNode*>(std::calloc(1, sizeof(GainNode)));
  if (!p->GainHistory) console_printf("malloc failure in %s \n", "vxisp_stat_3A_awb::stat3a_CreateList_stat3a");
  return 0;
}

// Call it after the set-up, which zeroes update_count. The count gates the steps: slots are
// re-ranked from the second call on, the weight curve is moved from the third.
void stat3a_update(vxisp_stat_3A_awb* m, RawAwbPara* p) {
  AwbWork& w = m->work;
  const AwbStats& s = m->stats;
  const int L = light_count(*p);
  m->update_count += 1;
  p->sgcDone = 0;

  // 3-D YUV slots follow the lights that found the most white points.
  int candidates = 0;
  bool isCandidate[kAwbLights] = {};
  // candidates counts every entry that names a light, repeats included, while isCandidate marks a
  // light once, so a repeated light takes a single slot below.
  for (int i = 0; i < L; ++i) {
    const int a = w.threeDyuvIllu[i];
    if (a == kAwbNoLight) continue;
    ++candidates;
    if (a < kAwbLights) isCandidate[a] = true;
  }
  int64_t key[kAwbLights];
  int order[kAwbLights];
  // With no more candidates than slots, there is nothing to choose between and the present
  // assignment stays.
  if (m->update_count >= 2 && candidates > kAwbSlots3d) {
    for (int j = 0; j < L; ++j) key[j] = s.light_stats[j][kXyNormal].wpnum2;
    rank_lights(key, L, order);
    clear_slots(p);
    int filled = 0;
    for (int r = 0; r < L && filled < kAwbSlots3d; ++r) {
      // Walks the lights from most white points down and skips those not listed, so the best four
      // candidates win.
      if (isCandidate[order[r]]) fill_slot(p, w, filled++, order[r]);
    }
  }

  // Small polygons come from the work copy but normal ones from the header, so the header
  // parameters must still be in place. With the switch off, the set-up's polygons remain.
  if (w.uvRangeSmallEnable) {
    const bool small = p->WPType == 2 || p->WPType == 3;
    for (int j = 0; j < L; ++j) {
      stat3a_build_uv_polygon(small ? w.smallUv[j] : m->hdr.awbParams.lightUVRegion[j], &p->uv[j]);
    }
    p->effUvType = small ? 1 : 0;
  }

  // A run that ended before its decision left no XY class: rank on the normal one.
  const int cls = p->effXyType <= kXyBig ? p->effXyType : kXyNormal;
  for (int j = 0; j < L; ++j) key[j] = static_cast<int32_t>(static_cast<uint32_t>(s.light_stats[j][cls].wpnum));
  rank_lights(key, L, order);
  for (int r = 0; r < 3; ++r) {
    // With fewer than three lights the remaining entries name no light.
    p->sw_rawawb_store_wp_flag_ls_idx[r] = static_cast<uint16_t>(r < L ? order[r] : kAwbNoLight);
  }
  p->sw_rawawb_wp_hist_xytype = 0;

  if (m->update_count > 2 && p->sw_rawawb_wp_diff_wei_en) {
    int64_t total = 0, good = 0;
    for (int b = 0; b < kAwbLumaBins; ++b) {
      total += s.wp_weight_hist[b];
      if (w.perfectBin[b]) good += s.wp_weight_hist[b];
    }
    uint8_t target[9];
    // Too few white points in the perfect bins, or too low an LV, makes the ratio unusable, so the
    // target returns to full weight in every knot.
    if (w.enableCountTh >= static_cast<float>(good) || int64_t{p->LVValue} < int64_t{w.enableLvTh}) {
      std::fill(target, target + 9, uint8_t{255});
    } else {
      const float r = total == 0 ? 0.0f : static_cast<float>(good) / static_cast<float>(total);
      const float lv = static_cast<float>(p->LVValue);
      const float L0 = w.wpDiffWeiLvTh[0], L1 = w.wpDiffWeiLvTh[1];
      for (int k = 0; k < 9; ++k) {
        // Interpolates over the ratio of good points first, once in the low-LV table and once in
        // the high-LV one, then between the two results by LV. With wL = 100, wH = 200 and LV
        // halfway between the thresholds, v is 150.
        const float wL = interp_knots(w.wpDiffWeiRatioTh, w.weightLowLv[k], 3, r);
        const float wH = interp_knots(w.wpDiffWeiRatioTh, w.weightHighLv[k], 3, r);
        float v;
        if (lv <= L0) {
          v = wL;
        } else if (lv >= L1) {
          v = wH;
        } else {
          v = wL + (lv - L0) / (L1 - L0) * (wH - wL);
        }
        target[k] = static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f));
      }
    }
    for (int k = 0; k < 9; ++k) {
      // df is the share of the old curve that is kept, so the weights move gradually. Old 255,
      // target 55 and df 0.75 give 191.25 + 13.75 + 0.5, stored as 205.
      const float v = static_cast<float>(p->sw_rawawb_wp_diff_weicurve_w[k]) * p->df +
                      static_cast<float>(target[k]) * (1.0f - p->df) + 0.5f;
      p->sw_rawawb_wp_diff_weicurve_w[k] = static_cast<uint8_t>(static_cast<int32_t>(v));
    }
  }
}

}  // namespace pipesim
