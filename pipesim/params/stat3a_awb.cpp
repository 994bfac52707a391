/*
 * Reads the white balance section of a parameter page into a zero-filled temporary page, then
 * applies it to the image header and the caller's switches. Reading and applying are separate
 * steps: the block is filled from cells first, then copied whole over the header's block, and
 * entries beyond the page's own counts are put back from the previous header contents. Only after
 * that are the modes and window size corrected and the colour matrix data added. A page without
 * its first key changes nothing in the header or switches.
 */
#include "pipesim/params/stat3a_awb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

// Cells of the section's tables; a missing cell reads as 0 (or "").
struct AwbCells {
  ParamDoc* doc;
  const char* text(const char* key, int r, int c) const { return page_cell(doc, "STAT3A_AWB", key, r, c); }
  int32_t i32(const char* key, int r = 0, int c = 0) const { return text_int(text(key, r, c)); }
  float f32(const char* key, int r = 0, int c = 0) const { return static_cast<float>(text_float(text(key, r, c))); }
  // The cast keeps the low 8 bits, so a cell of 300 arrives as 44; clamps applied by callers see
  // the value after this wrap.
  uint8_t u8(const char* key, int r = 0, int c = 0) const { return static_cast<uint8_t>(i32(key, r, c)); }
  uint16_t u16(const char* key, int r = 0, int c = 0) const { return static_cast<uint16_t>(i32(key, r, c)); }
  uint8_t flag(const char* key, int r = 0, int c = 0) const { return i32(key, r, c) != 0 ? 1 : 0; }
  // Goes through the floating-point parser before becoming an integer, where i32 uses the integer
  // parser directly.
  int32_t truncated(const char* key, int r, int c) const { return saturate_to_int32(text_float(text(key, r, c))); }
};

// Fills the block from cells only and needs no earlier header state. The starting row and column
// differ from table to table (0 or 1) and are part of the page layout, so an offset changed here
// shifts the values silently.
void read_block(const AwbCells& p, AwbParamBlock& b) {
  b.uvDetectionEnable = p.flag("uvDetectionEnable");
  b.xyDetectionEnable = p.flag("xyDetectionEnable");
  b.multiWindowEnable = p.flag("multiWindowEnable");
  // This clamped count bounds every per-light loop below, which keeps the writes to per-light
  // arrays within the lights a page can describe. Entries from n on are not touched here.
  b.numberLightSources = std::min<uint8_t>(p.u8("numberLightSources"), kAwbPageLights);
  const int n = b.numberLightSources;
  for (int j = 0; j < n; ++j) {
    const char* name = p.text("nameLightSources", 0, j);
    // The precision stops the copy at 99 characters plus the terminator, and a null cell becomes
    // an empty name because %s must not be given a null pointer.
    std::snprintf(b.nameLightSources[j], kAwbLightNameBytes, "%.99s", name ? name : "");
  }
  for (int j = 0; j < n; ++j) b.threeDyuvIllu[j] = p.u8("threeDyuvIllu", 0, j);
  b.downScaleMode = p.u8("downScaleMode");
  b.blckMeasureMode = p.u8("blckMeasureMode");
  for (int c = 0; c < 4; ++c) b.measureWindowSize[c] = p.u16("measureWindowSize", 1, c);
  b.uvRangeSmallEnable = p.flag("uvRangeSmallEnable");
  b.wpDiffWeiEnable = p.flag("wpDiffWeiEnable");
  // The order of these pointers is the column order of the table: for each channel the maximum
  // comes before the minimum.
  uint16_t* limits[8] = {&b.limit.y_max, &b.limit.y_min, &b.limit.r_max, &b.limit.r_min,
                         &b.limit.g_max, &b.limit.g_min, &b.limit.b_max, &b.limit.b_min};
  // Masking keeps each limit in 0 to 255 by wrapping, not by clamping: 256 becomes 0 and -1
  // becomes 255.
  for (int c = 0; c < 8; ++c) *limits[c] = static_cast<uint16_t>(p.i32("limit", 1, c) & 0xFF);
  for (int j = 0; j < n; ++j) {
    for (int half = 0; half < 2; ++half) {
      for (int c = 0; c < 5; ++c) {
        // Each light takes two consecutive rows of five values, starting at column 1. For light 1
        // the second half is row 3 and lands in entries 5 to 9.
        b.lightUVRegion[j][half * 5 + c] = p.f32("lightUVRegion", 2 * j + half, c + 1);
        b.lightSmallUVRegion[j][half * 5 + c] = p.f32("lightSmallUVRegion", 2 * j + half, c + 1);
      }
    }
  }
  for (int c = 0; c < 3; ++c) b.pseudoLuminanceWeight[c] = p.f32("pseudoLuminanceWeight", 0, c);
  for (int c = 0; c < 9; ++c) b.rotationMat[c] = p.f32("rotationMat", 0, c);
  for (int j = 0; j < n; ++j) {
    for (int r = 0; r < 3; ++r) {
      // Three rows per light after a skipped row 0: light 1 reads rows 4 to 6 into entries 0 to
      // 11.
      for (int c = 0; c < 4; ++c) b.lightXYRegion[j][r * 4 + c] = p.f32("lightXYRegion", 3 * j + 1 + r, c + 1);
    }
  }
  for (int j = 0; j < n; ++j) {
    AwbYuv3dLight& y = b.yuv3d[j];
    y.k2Set = p.i32("k2Set", 0, j);
    y.b0Set = p.i32("b0Set", 0, j);
    y.k3Set = p.i32("k3Set", 0, j);
    y.k_ydisSet = p.i32("k_ydisSet", 0, j);
    y.b_ydisSet = p.i32("b_ydisSet", 0, j);
    y.uRefSet = p.u8("uRefSet", 0, j);
    y.vRefSet = p.u8("vRefSet", 0, j);
    for (int c = 0; c < 6; ++c) y.disSet[c] = p.u16("disSet", j, c);
    for (int c = 0; c < 6; ++c) y.tHSet[c] = p.u8("tHSet", j, c);
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) b.rgb2RotationYuvMat[r * 4 + c] = p.f32("rgb2RotationYuvMat", r, c);
  }
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < 6; ++c) {
      b.thcurve_u_set[j][c] = p.f32("thcurve_u_set", j, c + 1);
      b.thcurve_th_set[j][c] = p.f32("thcurve_th_set", j, c + 1);
      // Six columns are folded into two vectors of three: c = 4 reads column 5 and goes to [1][1].
      b.lineVector[j][c / 3][c % 3] = p.f32("lineVector", j, c + 1);
    }
  }
  for (int w = 0; w < kAwbWindows; ++w) {
    for (int c = 0; c < 4; ++c) b.multiwindow[w][c] = p.i32("multiwindow", w + 1, c + 1);
  }
  for (int r = 0; r < kAwbExcludeRanges; ++r) {
    AwbExcludeRange& e = b.excludeRange[r];
    e.domain = p.i32("excludeRange", r + 1, 1);
    e.enable[0] = p.flag("excludeRange", r + 1, 2);
    e.enable[1] = p.flag("excludeRange", r + 1, 3);
    e.range0[0] = p.i32("excludeRange", r + 1, 4);
    e.range0[1] = p.i32("excludeRange", r + 1, 5);
    e.range1[0] = p.i32("excludeRange", r + 1, 6);
    e.range1[1] = p.i32("excludeRange", r + 1, 7);
  }
  b.multiwindowMode = p.i32("multiwindowMode");
  b.wpDiffWeiEnableTh = p.f32("wpDiffWeiEnableTh", 0, 1);
  // Row 1 of the same table holds an integer threshold, while row 0 is kept as a float.
  b.wpDiffWeiEnableThLv = p.truncated("wpDiffWeiEnableTh", 1, 1);
  for (int r = 0; r < 3; ++r) b.wpDiffWeiRatioTh[r] = p.f32("wpDiffWeiRatioTh", r, 1);
  for (int r = 0; r < 2; ++r) b.wpDiffWeiLvTh[r] = static_cast<float>(p.i32("wpDiffWeiLvTh", r, 1));
  for (int c = 0; c < 9; ++c) b.wpDiffwei_y[c] = p.u8("wpDiffwei_y", 0, c);
  for (int c = 0; c < 8; ++c) b.perfectBinConf[c] = p.flag("perfectBinConf", 0, c);
  for (int c = 0; c < 9; ++c) {
    for (int r = 0; r < 3; ++r) {
      // Stored transposed: the table has one row per r, the block has c as its first index.
      b.wpDiffwei_w_HighLV[c][r] = p.f32("wpDiffwei_w_HighLV", r, c + 1);
      b.wpDiffwei_w_LowLV[c][r] = p.f32("wpDiffwei_w_LowLV", r, c + 1);
    }
  }
  // Row 1 packs three things: factors in columns 0 to 2, the count in column 3 and the last factor
  // in column 4.
  for (int c = 0; c < 3; ++c) b.dampFactor[c] = p.f32("dampFactor", 1, c);
  b.dampFactorCount = p.i32("dampFactor", 1, 3);
  b.dampFactorLast = p.f32("dampFactor", 1, 4);
  // The count limits both the index list and the two meanCH rows. A cell of -1 wraps to 65535 and
  // is then cut to kAwbMaxSelColors.
  b.sSelColorNUM = std::min<uint16_t>(p.u16("sSelColorNUM"), kAwbMaxSelColors);
  for (int c = 0; c < b.sSelColorNUM; ++c) b.sSelColorIndex[c] = p.u16("sSelColorIndex", 0, c);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < b.sSelColorNUM; ++c) b.meanCH[r][c] = p.f32("meanCH", r + 1, c + 1);
  }
  b.lightCount = b.numberLightSources;
  for (int r = 0; r < 2; ++r) {
    for (int j = 0; j < n; ++j) b.gainSet[r][j] = p.f32("gainSet", r + 1, j + 1);
  }
  b.sIllEstNum = std::min<uint16_t>(p.u16("sIllEstNum"), kAwbMaxIllEst);
  for (int c = 0; c < b.sIllEstNum; ++c) b.illEstSet[c] = p.u16("illEstSet", 0, c);
  b.alpha = p.f32("alpha");
  for (int j = 0; j < n; ++j) b.lightEstimation[j].doorType = p.u8("doorType", 1, j);
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < 4; ++c) b.lightEstimation[j].standardGainValue[c] = p.f32("standardGainValue", j + 1, c + 1);
  }
  for (int c = 0; c < 4; ++c) b.temporalDefaultGain[c] = p.f32("temporalDefaultGain", 1, c);
  b.temporalCalGainSetSize = p.u8("temporalCalGainSetSize");
  for (int c = 0; c < 4; ++c) b.temporalGainSetWeight[c] = p.u8("temporalGainSetWeight", 0, c);
  for (int c = 0; c < 16; ++c) b.LVMatrix[c] = p.i32("LVMatrix", 1, c);
  for (int c = 0; c < 4; ++c) b.LV_TH[c] = p.i32("LV_TH", 1, c);
  // The columns run upper first: column 0 is the upper threshold, column 1 the lower.
  b.wpThLower = p.i32("WP_TH", 1, 1);
  b.wpThUpper = p.i32("WP_TH", 1, 0);
  for (int c = 0; c < 2; ++c) b.proDis_TH[c] = p.f32("proDis_TH", 1, c);
  for (int c = 0; c < 4; ++c) b.proLV_TH[c] = p.i32("proLV_TH", 1, c);
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < 16; ++c) {
      b.lightEstimation[j].staWeigthSet[c] = static_cast<uint8_t>(p.truncated("staWeigthSet", j + 1, c + 1));
    }
  }
  for (int j = 0; j < n; ++j) {
    b.lightEstimation[j].spatialGainLvHigh = p.i32("spatialGain_LV_THSet", j + 1, 2);
    b.lightEstimation[j].spatialGainLvLow = p.i32("spatialGain_LV_THSet", j + 1, 1);
  }
  for (int c = 0; c < 4; ++c) b.spatialGain_L[c] = p.f32("spatialGain_L", 1, c);
  for (int c = 0; c < 4; ++c) b.spatialGain_H[c] = p.f32("spatialGain_H", 1, c);
  b.wpNumPercTh = p.f32("wpNumPercTh");
  for (int c = 0; c < 16; ++c) b.tempWeigth[c] = p.u8("tempWeigth", 1, c);
  for (int j = 0; j < n; ++j) b.lightEstimation[j].xyType2Enable = p.flag("xyType2Enable", 1, j);
  b.ca_Enable = p.flag("ca_Enable");
  b.ca_LACalcFactor = p.f32("ca_LACalcFactor");
  for (int c = 0; c < 4; ++c) b.ca_TargetGain[c] = p.f32("ca_TargetGain", 1, c);
  b.SAVE_RGB_FLAG = p.u8("SAVE_RGB_FLAG");
  b.SAVE_YUV_FLAG = p.u8("SAVE_YUV_FLAG");
  b.DEBUG_MODE = p.u8("DEBUG_MODE");
  b.VERIFY_MODE = p.u8("VERIFY_MODE");
  b.SAVE_WHITEPOINT_DETECT_FLAG = p.u8("SAVE_WHITEPOINT_DETECT_FLAG");
}

// Per-light entries from light `from` on, and list entries past their counts,
// are taken back from `old`: the page did not give them.
void keep_unread(AwbParamBlock& b, const AwbParamBlock& old) {
  // Starts at the count just read, so with two lights in the page, lights 2 and up come from the
  // old block. Without this they would take whatever the page's block held there, zeros for a
  // freshly allocated page. A new per-light field needs a line here too.
  for (int j = b.numberLightSources; j < kAwbMaxLights; ++j) {
    std::memcpy(b.nameLightSources[j], old.nameLightSources[j], kAwbLightNameBytes);
    b.threeDyuvIllu[j] = old.threeDyuvIllu[j];
    std::memcpy(b.lightUVRegion[j], old.lightUVRegion[j], sizeof b.lightUVRegion[j]);
    std::memcpy(b.lightSmallUVRegion[j], old.lightSmallUVRegion[j], sizeof b.lightSmallUVRegion[j]);
    std::memcpy(b.lightXYRegion[j], old.lightXYRegion[j], sizeof b.lightXYRegion[j]);
    b.yuv3d[j] = old.yuv3d[j];
    std::memcpy(b.thcurve_u_set[j], old.thcurve_u_set[j], sizeof b.thcurve_u_set[j]);
    std::memcpy(b.thcurve_th_set[j], old.thcurve_th_set[j], sizeof b.thcurve_th_set[j]);
    std::memcpy(b.lineVector[j], old.lineVector[j], sizeof b.lineVector[j]);
    b.gainSet[0][j] = old.gainSet[0][j];
    b.gainSet[1][j] = old.gainSet[1][j];
    b.lightEstimation[j] = old.lightEstimation[j];
  }
  for (int c = b.sSelColorNUM; c < kAwbMaxSelColors; ++c) {
    b.sSelColorIndex[c] = old.sSelColorIndex[c];
    b.meanCH[0][c] = old.meanCH[0][c];
    b.meanCH[1][c] = old.meanCH[1][c];
  }
  for (int c = b.sIllEstNum; c < kAwbMaxIllEst; ++c) b.illEstSet[c] = old.illEstSet[c];
}

}  // namespace

// The frameChoose cell decides whether the page counts as present. When it is missing, only the
// present flag is written and the other fields stay as the caller left them.
void read_stat3a_awb_page(ParamDoc* doc, Stat3aAwbPage* page) {
  const AwbCells p{doc};
  const char* frame = p.text("frameChoose", 0, 0);
  page->present = frame != nullptr;
  if (!frame) return;
  page->frameChoose = text_int(frame);
  page->loopNumPerFrame = p.i32("loopNumPerFrame");
  page->enable = p.i32("stat3AawbEnable");
  read_block(p, page->block);
}

// An absent page returns before anything is written, so the colour matrix data is not copied
// either.
void apply_stat3a_awb_page(const Stat3aAwbPage* page, const CcmTuning* ccm, ImageHeaderCommon* image,
                           Stat3aAwbSwitches* switches) {
  if (!page->present) return;
  image->awbChosenFrame = page->frameChoose;
  // Values from 4 up select per-exposure operation: 3 gives false, 4 gives true.
  switches->perExposure = page->frameChoose >= 4;
  image->awbLoops = page->loopNumPerFrame;
  switches->awbOn = page->enable != 0;

  AwbParamBlock& b = image->awbParams;
  // The copy must be taken before the assignment below, as keep_unread needs the previous entries.
  const AwbParamBlock old = b;
  b = page->block;
  keep_unread(b, old);
  // A missing cell reads as 0 and so also ends up as mode 1, with the message printed.
  if (b.downScaleMode != 1 && b.downScaleMode != 2) {
    console_printf("invalid  dsMode value %d has been reconfigured to 1\n", b.downScaleMode);
    b.downScaleMode = 1;
  }
  if (b.blckMeasureMode < 1 || b.blckMeasureMode > 3) {
    console_printf("invalid  blkMeasureMode value %d has been reconfigured to 1\n", b.blckMeasureMode);
    b.blckMeasureMode = 1;
  }
  // Entries 2 and 3 are held to the image size: 5000 on an image 4000 wide becomes 4000. Entries 0
  // and 1 stay as read.
  if (b.measureWindowSize[2] > image->width) b.measureWindowSize[2] = static_cast<uint16_t>(image->width);
  if (b.measureWindowSize[3] > image->height) b.measureWindowSize[3] = static_cast<uint16_t>(image->height);
  image->awbLog = b.SAVE_WHITEPOINT_DETECT_FLAG;

  // With no matrix tuning, the ccm fields keep what the block assignment brought, since read_block
  // never fills them.
  if (!ccm) return;
  b.ccmLightCount = ccm->lightCount;
  // Copies every slot up to kAwbMaxLights, whatever lightCount says; gains switch from
  // channel-first to light-first order.
  for (int i = 0; i < kAwbMaxLights; ++i) {
    AwbCcmLight& l = b.ccmLights[i];
    for (int c = 0; c < 4; ++c) l.gain[c] = ccm->gains[c][i];
    for (int m = 0; m < 2; ++m) {
      // Names and matrices lie in pairs per light, so light 3 uses source entries 6 and 7.
      std::memcpy(l.name[m], ccm->names[2 * i + m], kCcmNameBytes);
      std::memcpy(l.coeff[m], ccm->matrix[2 * i + m], sizeof l.coeff[m]);
    }
  }
}

int read_stat3a_awb_params(ParamDoc* doc, const CcmTuning* ccm, ImageHeaderCommon* image,
                           Stat3aAwbSwitches* switches) {
  // The zero fill gives defined values to everything the reader skips. No constructor runs, so the
  // page type must remain plain data, and the memory is released with std::free to match.
  auto* page = static_cast<Stat3aAwbPage*>(checked_calloc(1, sizeof(Stat3aAwbPage)));
  read_stat3a_awb_page(doc, page);
  apply_stat3a_awb_page(page, ccm, image, switches);
  std::free(page);
  // The result is 1 even when the section was absent, so it does not tell the caller whether
  // anything was applied.
  return 1;
}

}  // namespace pipesim
