/*
 * Writes the white balance measurements, decisions and register settings as text files. Each
 * writer collects its output in a Text buffer, then either appends it to a running log or replaces
 * a file as a whole. The two result logs grow by one section per call, while the configuration
 * dumps get a file name per pass from stat3a_dumpConfigC. That function also updates the downscale
 * rate between its two dumps, so their order matters. The writers take the module as const and
 * change none of its state.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_save.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

// Text built in memory, then appended or saved whole.
struct Text {
  std::string s;
  // The format attribute counts the hidden object pointer as argument 1, hence 2 and 3. It lets
  // the compiler check the arguments against the format string.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the full length even when it cut the text, so a result below the buffer
    // size means that everything fitted.
    if (static_cast<size_t>(n) < sizeof buf) {
      s.append(buf, static_cast<size_t>(n));
      return;
    }
    // The extra byte is for the terminator that vsnprintf writes; it is left out of the appended
    // text.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf call consumed the argument list, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    s.append(big.data(), static_cast<size_t>(n));
  }
};

// Opens in binary append mode, which creates the file if needed and keeps line ends unchanged. If
// it cannot be opened, the text is dropped silently and processing goes on.
void append_to(const char* path, const Text& t) {
  FILE* f = std::fopen(path, "ab");
  if (!f) return;
  std::fwrite(t.s.data(), 1, t.s.size(), f);
  std::fclose(f);
}

// Saves the text as the whole file content. The error message is discarded, and success is
// reported through the return value alone.
bool replace_with(const char* path, const Text& t) {
  std::string error;
  return iq_platform::save_file(path, t.s, &error, iq_platform::SaveSync::NoSync);
}

// Limits the configured count to the array size before it is used as a loop bound.
int light_count(const RawAwbPara& p) { return std::min<int>(p.sw_rawawb_light_num, kAwbLights); }

// Indexed by the second subscript of light_stats and mw_light_stats, so the order must match that
// of the range types.
const char* const kClassNames[3] = {"NOR", "BIG", "SMA"};

// Gain pair (G/R, G/B) of a sums record; zeros when a divisor is 0.
void gain_pair(const WpSums& w, float* rg, float* bg) {
  if (w.sum_r == 0 || w.sum_b == 0) {
    *rg = *bg = 0;
    return;
  }
  *rg = static_cast<float>(w.sum_g) / static_cast<float>(w.sum_r);
  *bg = static_cast<float>(w.sum_g) / static_cast<float>(w.sum_b);
}

// A float becomes a double in a variadic call anyway; this makes the conversion explicit.
double d(float v) { return static_cast<double>(v); }

void add_gain4(Text& t, const char* format, const float g[4]) { t.add(format, d(g[0]), d(g[1]), d(g[2]), d(g[3])); }

// "g_awb_para.<name>" padded to `column`, then "=\t%d;" and the comment.
void reg(Text& t, int column, const std::string& name, long long value, const char* comment = "") {
  std::string left = "g_awb_para." + name;
  // Pads short names and leaves long ones whole. "g_awb_para.sw_rawawb_en" has 23 characters, so
  // column 36 adds 13 spaces.
  if (static_cast<int>(left.size()) < column) left.append(static_cast<size_t>(column) - left.size(), ' ');
  t.add("%s=\t%lld;%s\n", left.c_str(), value, comment);
}

// Fills one or two numbers into a register name. A format with a single placeholder ignores b, as
// printf ignores surplus arguments. Names are cut at 127 characters.
std::string nm(const char* format, int a, int b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

}  // namespace

// Builds a path and reports whether it is complete. A length equal to size counts as cut, since
// the terminator needs one byte. Callers should not open the path on false.
bool stat3a_path(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, size, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Writes one line per grid cell with its three white point flags, in cell order, and returns
// whether the file was saved.
bool stat3a_write_wp_distribution(const char* path, const AwbStats& s) {
  Text t;
  for (int i = 0; i < kAwbGridCells; ++i) {
    const uint8_t* f = s.blk_result[i].wp_flag;
    t.add("%d,%d,%d\n", f[0], f[1], f[2]);
  }
  return replace_with(path, t);
}

// Appends the raw sums and counts of one pass: per light and range type, per grid cell, per
// multiwindow light and per excluded range. Nothing is derived here, so the numbers can be
// compared directly with the statistics.
void stat3a_write_measure_result(const char* path, const vxisp_stat_3A_awb& m) {
  const RawAwbPara& p = m.para;
  const AwbStats& s = m.stats;
  Text t;
  // The image name is written just once, ahead of the first pass, as a separator between runs in
  // the same log.
  if (m.pass_count == 0) {
    t.add("\n----------------------------%s---------------------------\n", m.hdr.runInfo.fileName);
  }
  t.add("%d: \n", m.pass_count);
  t.add("the light source slecetion to 3dyuv is :[%d,%d,%d,%d]\n", p.sw_rawawb_3dyuv_ls_idx[0],
        p.sw_rawawb_3dyuv_ls_idx[1], p.sw_rawawb_3dyuv_ls_idx[2], p.sw_rawawb_3dyuv_ls_idx[3]);
  t.add("WpNoHist:       ");
  for (int b = 0; b < kAwbLumaBins; ++b) t.add("%6d,", s.wp_weight_hist[b]);
  t.add("\n");
  // Limited to the lights in use, whereas the multiwindow section below lists all kAwbLights
  // entries.
  for (int j = 0; j < light_count(p); ++j) {
    t.add(" %s:\n", p.light[j].name);
    for (int c = 0; c < 3; ++c) {
      const WpSums& w = s.light_stats[j][c];
      t.add("SUM_R_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_r));
      t.add("SUM_G_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_g));
      t.add("SUM_B_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_b));
      t.add("WPNUM_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.wpnum));
      t.add("WPNUM2_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.wpnum2));
    }
  }
  t.add("blockresult[15][15]:\n");
  for (int i = 0; i < kAwbGridCells; ++i) {
    const WpSums& w = s.blk_result[i];
    // Cells are stored row by row with 15 per row, so cell 37 prints as blk[ 2, 7].
    t.add("blk[%2d,%2d]: wp_flag=[%1d,%1d,%1d],\t\tblk_sum_r=%7lld,\t\tblk_sum_g=%7lld,\t\tblk_sum_b=%7lld\n", i / 15,
          i % 15, w.wp_flag[0], w.wp_flag[1], w.wp_flag[2], static_cast<long long>(w.sum_r),
          static_cast<long long>(w.sum_g), static_cast<long long>(w.sum_b));
  }
  t.add("\n");
  t.add(" multiwindowLightResult:\n");
  for (int j = 0; j < kAwbLights; ++j) {
    // Lights past the configured count have no valid name to show, so the name is empty but the
    // sums are still listed.
    t.add(" %s:\n", j < light_count(p) ? p.light[j].name : "");
    for (int c = 0; c < 3; ++c) {
      const WpSums& w = s.mw_light_stats[j][c];
      t.add("    SUM_R_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_r));
      t.add("    SUM_G_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_g));
      t.add("    SUM_B_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.sum_b));
      t.add("    WPNUM_%s[%d]=%7lld\n", kClassNames[c], j, static_cast<long long>(w.wpnum));
    }
  }
  t.add(" excWpRangeResult:\n");
  for (int k = 0; k < kAwbExcludeRanges; ++k) {
    const WpSums& w = s.exc_result[k];
    t.add(" %d:\n", k);
    // These sums are printed as 32-bit values, unlike the 64-bit output above, so larger ones show
    // just their low 32 bits.
    t.add("    SUM_R_NOR[%d]=%7d\n", k, static_cast<int32_t>(w.sum_r));
    t.add("    SUM_G_NOR[%d]=%7d\n", k, static_cast<int32_t>(w.sum_g));
    t.add("    SUM_B_NOR[%d]=%7d\n", k, static_cast<int32_t>(w.sum_b));
    t.add("    WPNUM_NOR[%d]=%7d\n", k, static_cast<int32_t>(w.wpnum));
  }
  append_to(path, t);
}

// Appends the decision of one pass: brightness, mode, intermediate gains with their weights, then
// per-light details. Weights of -1 and types of 255 are the values set by stat3a_reset_decision
// and mean that the step did not run.
void stat3a_writeStrategyResult(const char* path, const vxisp_stat_3A_awb& m) {
  const RawAwbPara& p = m.para;
  const AwbStats& s = m.stats;
  Text t;
  t.add("%d(%d): \n", m.pass_count, m.update_count);
  t.add("LVValue(%d),LVLevel(%d),LVType(%d)\n", static_cast<int32_t>(p.LVValue), p.LVLevel, p.LVType);
  t.add("WPNo(%d,%d,%d),effective xy type (%d),effective uv type(%d,%d),vaild wp number(%d),WPmode(%d),WPType(%d)\n",
        s.wp_total_sma, s.wp_total_nor, s.wp_total_big, p.effXyType, p.effUvType, p.holdFlag, p.wpNumValid, p.WPmode,
        p.WPType);
  // wbGain is read after stat3a_Decide has finished, so it includes damping and, when enabled,
  // chromatic adaptation.
  t.add("current gain (rggb):(%f,%f,%f,%f) spaGainEqu2Tem(%d) clip(%d) df(%1.2f)\n\n", d(p.wbGain[0]), d(p.wbGain[1]),
        d(p.wbGain[2]), d(p.wbGain[3]), p.spaGainEqu2Tem, p.clip, d(p.df));
  t.add("wbGainSgc (rggb):(%f,%f,%f,%f) ,wbWeightSgc(%f),sgcGainEqu2Tem(%d)\n", d(p.wbGainSgc[0]), d(p.wbGainSgc[1]),
        d(p.wbGainSgc[2]), d(p.wbGainSgc[3]), d(p.wbWeightSgc), p.sgcGainEqu2Tem);
  t.add("wbGainSpa (rggb):(%f,%f,%f,%f) ,wbWeightSpa(%f)\n", d(p.wbGainSpa[0]), d(p.wbGainSpa[1]), d(p.wbGainSpa[2]),
        d(p.wbGainSpa[3]), d(p.wbWeightSpa));
  add_gain4(t, "wbGainTepType1 (rggb):(%f,%f,%f,%f)\n", p.wbGainTepType1);
  add_gain4(t, "wbGainType1 (rggb):(%f,%f,%f,%f)\n", p.wbGainType1);
  t.add("wbGainType3(rggb):(%f,%f,%f,%f),wbWeightType3(%f)\n\n", d(p.wbGainType3[0]), d(p.wbGainType3[1]),
        d(p.wbGainType3[2]), d(p.wbGainType3[3]), d(p.wbWeightType3));
  if (p.ca_Enable) {
    t.add("chromatic adaptation gain (rggb):(%f,%f,%f,%f),strength(%f)\n\n", d(p.caGain[0]), d(p.caGain[1]),
          d(p.caGain[2]), d(p.caGain[3]), d(p.caStrength));
  }
  t.add("the light source slecetion to 3dyuv is :[%d,%d,%d,%d]\n", p.sw_rawawb_3dyuv_ls_idx[0],
        p.sw_rawawb_3dyuv_ls_idx[1], p.sw_rawawb_3dyuv_ls_idx[2], p.sw_rawawb_3dyuv_ls_idx[3]);
  // The histogram is printed along with the weight curve, so it appears here only when difference
  // weighting is on.
  if (p.sw_rawawb_wp_diff_wei_en) {
    t.add("wpDiffwei_y:");
    for (int k = 0; k < 9; ++k) t.add("%6d,", p.sw_rawawb_wp_diff_weicurve_y[k]);
    t.add("\n");
    t.add("wpDiffwei_w:");
    for (int k = 0; k < 9; ++k) t.add("%6d,", p.sw_rawawb_wp_diff_weicurve_w[k]);
    t.add("\n");
    t.add("WpNoHist:       ");
    for (int b = 0; b < kAwbLumaBins; ++b) t.add("%6d,", s.wp_weight_hist[b]);
    t.add("\n");
  } else {
    t.add("wpDiffWeiEnable: false");
  }
  const int n = light_count(p);
  // True when the Sgc estimate carried the full weight and the per-light estimate under 2 percent.
  // The per-light probabilities then had almost no influence, so the report shows votes and grid
  // sums instead. The reset weight of -1 does not satisfy the first test.
  const bool singleColour = std::fabs(static_cast<double>(p.wbWeightSgc) - 1.0) < 0.001 &&
                            static_cast<double>(p.wbWeightType3) < 0.02;
  auto sgc_lines = [&] {
    // Keeps the index inside the light array before the name is read.
    const int idx = std::clamp(p.sgcLightIdx, 0, kAwbLights - 1);
    t.add("current light source : %s  (%d,%d,%d)\n", p.light[idx].name, p.sgcVotes[0], p.sgcVotes[1], p.sgcVotes[2]);
    t.add("current color : %d\n", p.sgcColorCode);
  };
  // Prints the luma histogram of one sums record on a single line; used for the three range types
  // of a light.
  auto hist_line = [&](const WpSums& w) {
    t.add("    WpNoHist:");
    for (int b = 0; b < kAwbLumaBins; ++b) t.add("%d,", w.wp_hist[b]);
    t.add("\n");
  };
  if (singleColour) {
    sgc_lines();
    for (int j = 0; j < n; ++j) {
      t.add(" %s:\n", p.light[j].name);
      for (int c = 0; c < 3; ++c) {
        float rg, bg;
        gain_pair(s.light_stats[j][c], &rg, &bg);
        t.add("     type%d: gain (rg,bg):(%f,%f) WPNo(%d)\n", c, d(rg), d(bg),
              static_cast<int32_t>(s.light_stats[j][c].wpnum));
      }
    }
    t.add("blockresult[15][15]:");
    for (int i = 0; i < kAwbGridCells; ++i) {
      // Starts a new line every 15 cells so that the output has the shape of the grid.
      if (i % 15 == 0) t.add("\n     ");
      const WpSums& w = s.blk_result[i];
      t.add("(%7d,%7d,%7d,%7d), ", static_cast<int32_t>(w.sum_r), static_cast<int32_t>(w.sum_g),
            static_cast<int32_t>(w.sum_b), static_cast<int32_t>(w.wpnum));
    }
    t.add("\n");
  } else {
    // The Sgc estimate had a share in the blend, so its votes are shown ahead of the per-light
    // details.
    if (static_cast<double>(p.wbWeightSgc) > 0.001) sgc_lines();
    for (int j = 0; j < n; ++j) {
      const LightDecisionEntry& e = p.LightDecision[j];
      t.add("%s:\n", p.light[j].name);
      add_gain4(t, "     stategy_result.gain (rggb):(%f,%f,%f,%f) \n", e.gain);
      t.add("     prob_total(%f),prob_dis(%f),prob_LV(%f),prob_WPNO(%f)\n", d(e.prob_total), d(e.prob_dis),
            d(e.prob_LV), d(e.prob_WPNO));
      t.add("     spatial gain(rggb):(%f,%f,%f,%f),static gain weigth(%f)\n", d(e.spatialGain[0]),
            d(e.spatialGain[1]), d(e.spatialGain[2]), d(e.spatialGain[3]), d(e.staticGainWeight));
      const WpSums& nor = s.light_stats[j][kXyNormal];
      const WpSums& big = s.light_stats[j][kXyBig];
      const WpSums& sma = s.light_stats[j][kXySmall];
      float rg, bg;
      gain_pair(nor, &rg, &bg);
      // gain_pair already yields zeros in this case; the separate branch exists for its slightly
      // different text.
      if (nor.sum_r == 0 || nor.sum_b == 0) {
        t.add("     type0: gain (rg,bg):(%f,%f) WPNo(%d) ,WpNo2(%d)\n", 0.0, 0.0, static_cast<int32_t>(nor.wpnum),
              nor.wpnum2);
      } else {
        t.add("     type0: gain (rg,bg):(%f,%f) WPNo(%d),WpNo2(%d)\n", d(rg), d(bg), static_cast<int32_t>(nor.wpnum),
              nor.wpnum2);
      }
      hist_line(nor);
      gain_pair(big, &rg, &bg);
      t.add("     type1: gain (rg,bg):(%f,%f) WPNo(%d) ,WpNo2(%d)\n", d(rg), d(bg), static_cast<int32_t>(big.wpnum),
            big.wpnum2);
      hist_line(big);
      gain_pair(sma, &rg, &bg);
      // Without usable small-range sums there was no mixing in stat3a_calGain_Ill, so the weight
      // is left out of the line.
      if (sma.sum_r == 0 || sma.sum_b == 0) {
        t.add("     type2: gain (rg,bg):(%f,%f) WPNo(%d) WPNo2(%d)\n", 0.0, 0.0, static_cast<int32_t>(sma.wpnum),
              sma.wpnum2);
      } else {
        t.add("     type2: gain (rg,bg):(%f,%f) WPNo(%d), WPNo2(%d),weight(%f)\n", d(rg), d(bg),
              static_cast<int32_t>(sma.wpnum), sma.wpnum2, d(e.type2Weight));
      }
      hist_line(sma);
      // Window statistics are listed as they were measured; in mode 1 these are the amounts
      // subtracted from the light's sums.
      if (p.multiwindowMode != 0) {
        for (int c = 0; c < 3; ++c) {
          const WpSums& w = s.mw_light_stats[j][c];
          gain_pair(w, &rg, &bg);
          t.add("     multiwindowType%d: gain (rg,bg):(%f,%f) WPNo(%d)\n", c, d(rg), d(bg),
                static_cast<int32_t>(w.wpnum));
        }
      }
    }
    // After the per-light estimate has run, tempGain holds temporalDefaultGain, and the last
    // number is its percentage in the result.
    t.add("wbGainTepTp3 (rggb):(%f,%f,%f,%f)  wbGainTepTp3 (%f)\n", d(p.tempGain[0]), d(p.tempGain[1]),
          d(p.tempGain[2]), d(p.tempGain[3]), d(p.tempGainWeight));
  }
  // One entry per excluded range, whichever report form was chosen above; gains are zero when the
  // range has no red or blue sum.
  for (int k = 0; k < kAwbExcludeRanges; ++k) {
    float rg, bg;
    gain_pair(s.exc_result[k], &rg, &bg);
    t.add("excWpRangeResult[%d]:\n     gain (rg,bg):(%f,%f) WPNo(%d),mode(%d)\n", k, d(rg), d(bg),
          static_cast<int32_t>(s.exc_result[k].wpnum), p.exc[k].domain);
  }
  append_to(path, t);
}

// Writes the register settings as C assignments to g_awb_para. Most values come from para and the
// image header, but some lines hold constants, such as the enable flag, the RAM fields and the
// colour coefficients. The spacing and comments are part of the output format.
void stat3a_write_config_c(const char* path, const vxisp_stat_3A_awb& m) {
  const RawAwbPara& p = m.para;
  const ImageHeaderCommon& h = m.hdr;
  Text t;
  t.add("g_awb_para.sw_img_width\t\t =\t%d;\n", h.width);
  t.add("g_awb_para.sw_img_height\t =\t%d;\n", h.height);
  t.add("g_awb_para.sw_img_depth\t\t =\t%d;\n", h.bitDepth);
  t.add("g_awb_para.rawBayerPattern\t =\t%d;//0 rggb,1 grbg,2 gbrg,3 bggr\n", p.rawBayerPattern);
  t.add("g_awb_para.mExpTime\t\t\t =\t%d;\n", h.expTimeMs);
  t.add("g_awb_para.mIso\t\t\t\t =\t%d;\n\n\n", h.iso);
  // Written as 1 regardless of the settings; the measurement flag and the RAM fields below are
  // likewise fixed at 0.
  reg(t, 36, "sw_rawawb_en", 1, "//rawawb enable");
  reg(t, 36, "sw_rawawb_xy_en", p.sw_rawawb_xy_en, "//xy detect  enable for each light");
  reg(t, 36, "sw_rawawb_uv_en", p.sw_rawawb_uv_en, "//uv detect  enable for all  light");
  for (int k = 0; k < 4; ++k) reg(t, 41, nm("sw_rawawb_3dyuv_ls_idx%d", k), p.sw_rawawb_3dyuv_ls_idx[k]);
  reg(t, 36, "sw_rawawb_meas_flag", 0, "//rawawb measurament flag");
  reg(t, 36, "sw_rawawb_light_num", p.sw_rawawb_light_num, " //measurment light num ,0~7");
  reg(t, 36, "sw_rawawb_rd_ram_en", 0, "//read ram enable in case rawawb stuck");
  reg(t, 36, "sw_rawawb_ram_offs", 0, " //read ram offset addr in any case");
  reg(t, 36, "sw_rawawb_h_offs", p.sw_rawawb_h_offs, "//crop h_offs %2 == 0");
  reg(t, 36, "sw_rawawb_v_offs", p.sw_rawawb_v_offs, "//crop v_offs %2 == 0");
  reg(t, 36, "sw_rawawb_h_size", p.sw_rawawb_h_size, "//crop h_size,8x8:%8==0,4x4:%4==0");
  reg(t, 36, "sw_rawawb_v_size", p.sw_rawawb_v_size, "//crop v_size,8x8:%8==0,4x4:%4==0");
  // Windows above 2560 in either direction force a rate of 8. The same rule is applied to
  // work.ds_rate in stat3a_dumpConfigC, but only after this file is written, and m is const here,
  // so it is computed locally.
  const int ds = (p.sw_rawawb_h_size > 2560 || p.sw_rawawb_v_size > 2560) ? 8 : m.work.ds_rate;
  // A window 2688 wide gives rate 8 and writes 1; a 1920x1080 window with ds_rate 4 writes 0.
  reg(t, 36, "sw_rawawb_wind_size", ds != 4 ? 1 : 0, "//downscale,1:8x8,0:4x4");
  reg(t, 36, "sw_rawawb_r_max", p.sw_rawawb_r_max);
  reg(t, 36, "sw_rawawb_g_max", p.sw_rawawb_g_max);
  reg(t, 36, "sw_rawawb_b_max", p.sw_rawawb_b_max);
  reg(t, 36, "sw_rawawb_y_max", p.sw_rawawb_y_max);
  reg(t, 36, "sw_rawawb_r_min", p.sw_rawawb_r_min);
  reg(t, 36, "sw_rawawb_g_min", p.sw_rawawb_g_min);
  reg(t, 36, "sw_rawawb_b_min", p.sw_rawawb_b_min);
  reg(t, 36, "sw_rawawb_y_min", p.sw_rawawb_y_min);
  const char* coeffNames[9] = {"y_r", "y_g", "y_b", "u_r", "u_g", "u_b", "v_r", "v_g", "v_b"};
  // Integer RGB to YUV factors where 128 stands for 1.0. The Y row sums to 38 + 75 + 15 = 128, and
  // the U and V rows sum to 0, so a grey input has no chroma.
  const int coeffs[9] = {38, 75, 15, -22, -42, 64, 64, -54, -10};
  for (int k = 0; k < 9; ++k) {
    reg(t, 36, std::string("sw_rawawb_coeff_") + coeffNames[k], coeffs[k], k == 8 ? "//rgb2yuv \t\t\t\t" : "//rgb2yuv\t\t\t\t");
  }
  // Emits seven lights even if fewer are configured, so the generated file has a fixed set of
  // lines.
  for (int j = 0; j < 7; ++j) {
    const AwbUvPolygon& u = p.uv[j];
    for (int k = 0; k < 4; ++k) {
      // The vertex number comes first and the light second: k = 2 and j = 5 give
      // sw_rawawb_vertex2_u_5.
      reg(t, 36, nm("sw_rawawb_vertex%d_u_%d", k, j), u.u[k],
          j == 0 && k == 0 ? "//uv detect white point region vertex and inverse slope" : "");
      reg(t, 36, nm("sw_rawawb_vertex%d_v_%d", k, j), u.v[k]);
    }
    for (int k = 0; k < 4; ++k) reg(t, 36, nm("sw_rawawb_islope%d_%d", k, j), u.islope[k]);
  }
  // These four slots are not tied to light numbers; sw_rawawb_3dyuv_ls_idx above tells which light
  // each one serves.
  for (int k = 0; k < 4; ++k) {
    const AwbYuvSlot& y = p.yuv3d[k];
    reg(t, 36, nm("sw_rawawb_b_uv_%d", k), y.b_uv);
    reg(t, 36, nm("sw_rawawb_slope_ydis_%d", k), y.slope_ydis);
    reg(t, 36, nm("sw_rawawb_b_ydis_%d", k), y.b_ydis);
    reg(t, 36, nm("sw_rawawb_slope_vtcuv_%d", k), y.slope_vtcuv);
    reg(t, 36, nm("sw_rawawb_inv_dslope_%d", k), y.inv_dslope);
  }
  // There is a single ref_u line for the four slots, taken from slot 0, while ref_v has one per
  // slot.
  reg(t, 36, "sw_rawawb_ref_u", p.yuv3d[0].ref_u);
  for (int k = 0; k < 4; ++k) reg(t, 36, nm("sw_rawawb_ref_v_%d", k), p.yuv3d[k].ref_v);
  // The distance and threshold tables each have six points per slot; names carry the point first
  // and the slot second.
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 6; ++i) reg(t, 36, nm("sw_rawawb_dis%d_%d", i, k), p.yuv3d[k].dis[i]);
    for (int i = 0; i < 6; ++i) reg(t, 36, nm("sw_rawawb_th%d_%d", i, k), p.yuv3d[k].th[i]);
  }
  reg(t, 36, "sw_rawawb_wt0", p.sw_rawawb_wt0);
  reg(t, 36, "sw_rawawb_wt1", p.sw_rawawb_wt1);
  reg(t, 36, "sw_rawawb_wt2", p.sw_rawawb_wt2);
  const char* matNames[6] = {"mat0_x", "mat1_x", "mat2_x", "mat0_y", "mat1_y", "mat2_y"};
  // Writes the first six entries of p.mat: three for x, then three for y.
  for (int k = 0; k < 6; ++k) reg(t, 36, std::string("sw_rawawb_") + matNames[k], p.mat[k]);
  for (int j = 0; j < 7; ++j) {
    // The order of the pointers must match that of names, because r selects both the values and
    // the register prefix.
    const AwbXyRange* ranges[3] = {&p.nor[j], &p.big[j], &p.sma[j]};
    const char* names[3] = {"nor", "big", "sma"};
    for (int r = 0; r < 3; ++r) {
      const std::string base = std::string("sw_rawawb_") + names[r];
      reg(t, 36, base + nm("_x0_%d", j), ranges[r]->x0);
      reg(t, 36, base + nm("_x1_%d", j), ranges[r]->x1);
      reg(t, 36, base + nm("_y0_%d", j), ranges[r]->y0);
      reg(t, 36, base + nm("_y1_%d", j), ranges[r]->y1);
    }
  }
  reg(t, 36, "sw_rawawb_blk_h_size", p.sw_rawawb_blk_h_size);
  reg(t, 36, "sw_rawawb_blk_v_size", p.sw_rawawb_blk_v_size);
  // These names are longer than 36 characters with their prefix, so a wider column keeps the
  // equals signs aligned.
  for (int k = 0; k < 3; ++k) reg(t, 47, nm("sw_rawawb_store_wp_flag_ls_idx%d", k), p.sw_rawawb_store_wp_flag_ls_idx[k]);
  reg(t, 42, "sw_rawawb_blk_measure_mode", p.sw_rawawb_blk_measure_mode);
  reg(t, 50, "sw_rawawb_multiwindow_en", p.sw_rawawb_multiwindow_en);
  for (int w = 0; w < kAwbWindows; ++w) {
    const AwbWindow& win = p.multiwindow[w];
    reg(t, 50, nm("sw_rawawb_multiwindow%d_h_offs", w), win.h_offs);
    reg(t, 50, nm("sw_rawawb_multiwindow%d_v_offs", w), win.v_offs);
    reg(t, 50, nm("sw_rawawb_multiwindow%d_h_size", w), win.h_size);
    reg(t, 50, nm("sw_rawawb_multiwindow%d_v_size", w), win.v_size);
  }
  // The first two names use "exclude" and the others "exc"; the generated assignments depend on
  // that exact spelling.
  for (int k = 0; k < kAwbExcludeRanges; ++k) {
    const AwbExcRange& e = p.exc[k];
    reg(t, 50, nm("sw_rawawb_exclude_wp_region%d_excen", k), e.excen);
    reg(t, 50, nm("sw_rawawb_exclude_wp_region%d_meascen", k), e.meascen);
    reg(t, 50, nm("sw_rawawb_exc_wp_region%d_domain", k), e.domain);
    reg(t, 50, nm("sw_rawawb_exc_wp_region%d_xu_0", k), e.xu_0);
    reg(t, 50, nm("sw_rawawb_exc_wp_region%d_xu_1", k), e.xu_1);
    reg(t, 50, nm("sw_rawawb_exc_wp_region%d_yv_0", k), e.yv_0);
    reg(t, 50, nm("sw_rawawb_exc_wp_region%d_yv_1", k), e.yv_1);
  }
  t.add("//add 20190802\n");
  reg(t, 50, "sw_rawawb_wp_diff_wei_en", p.sw_rawawb_wp_diff_wei_en);
  reg(t, 50, "sw_rawawb_wp_hist_xytype", p.sw_rawawb_wp_hist_xytype);
  // Written without reg because these lines use different spacing around the equals sign.
  for (int i = 0; i < 9; ++i) t.add("g_awb_para.sw_rawawb_wp_diff_weicurve_y%d     =%d;\n", i, p.sw_rawawb_wp_diff_weicurve_y[i]);
  for (int i = 0; i < 9; ++i) t.add("g_awb_para.sw_rawawb_wp_diff_weicurve_w%d     =%d;\n", i, p.sw_rawawb_wp_diff_weicurve_w[i]);
  replace_with(path, t);
}

// Writes a compact, readable summary of the detection settings. Unlike stat3a_write_config_c it
// prints work.ds_rate as stored, so the caller must have adjusted the rate before.
void stat3a_write_out_conf2(const char* path, const vxisp_stat_3A_awb& m) {
  const RawAwbPara& p = m.para;
  Text t;
  t.add("lightNum:%d\n", p.sw_rawawb_light_num);
  t.add("ds rate:%d\n", m.work.ds_rate);
  t.add("uvDetectionEnable:%d, xyDetectionEnable:%d", p.sw_rawawb_uv_en, p.sw_rawawb_xy_en);
  t.add("windowSet:%d,%d,%d,%d\n", p.sw_rawawb_h_offs, p.sw_rawawb_v_offs, p.sw_rawawb_h_size, p.sw_rawawb_v_size);
  t.add("limit: %d,%d,%d,%d,  %d,%d,%d,%d  \n", p.sw_rawawb_r_max, p.sw_rawawb_g_max, p.sw_rawawb_b_max,
        p.sw_rawawb_y_max, p.sw_rawawb_r_min, p.sw_rawawb_g_min, p.sw_rawawb_b_min, p.sw_rawawb_y_min);
  t.add("ic3DuvRange_param:\n");
  for (int k = 0; k < 4; ++k) {
    const int idx = p.sw_rawawb_3dyuv_ls_idx[k];
    // A slot without a light has nothing to describe and is skipped.
    if (idx == kAwbNoLight) continue;
    const AwbYuvSlot& y = p.yuv3d[k];
    // An index beyond the light array gets an empty name instead of an out-of-bounds read.
    const char* name = idx < kAwbLights ? p.light[idx].name : "";
    t.add("%s:\n refuv(%d,%d) line u-v [b,k3,k2]: [%d,%d,%d] line y-dis [k0,b]:[%d,%d]\n", name, p.yuv3d[0].ref_u,
          y.ref_v, y.b_uv, y.inv_dslope, y.slope_vtcuv, y.slope_ydis, y.b_ydis);
    t.add("th:");
    // Prints the first five points of each table; stat3a_write_config_c writes six.
    for (int i = 0; i < 5; ++i) t.add("%d,", y.th[i]);
    t.add("\ndis:");
    for (int i = 0; i < 5; ++i) t.add("%d,", y.dis[i]);
    t.add("\n");
  }
  t.add("\nrgb2xy pseudoLuminanceWeight: ");
  t.add("%d,%d,%d\n  ", p.sw_rawawb_wt0, p.sw_rawawb_wt1, p.sw_rawawb_wt2);
  t.add("\nrgb2xy pseudoLuminanceWeight: ");
  // These are the nine entries of p.mat, of which the register dump uses the first six.
  for (int k = 0; k < 9; ++k) t.add("%d,", p.mat[k]);
  t.add("\nicXyRange_param:\n");
  const int n = light_count(p);
  for (int j = 0; j < n; ++j) {
    t.add("%s: norRange speRange smalRange", p.light[j].name);
    // Normal, big and small range in this order, matching the heading printed above. The normal
    // range is printed separately since its brackets differ from those of the other two.
    const AwbXyRange* ranges[3] = {&p.nor[j], &p.big[j], &p.sma[j]};
    t.add("[");
    t.add("%d,", ranges[0]->x0);
    t.add("%d,", ranges[0]->x1);
    t.add("] [");
    t.add("%d],", ranges[0]->y0);
    t.add("%d],", ranges[0]->y1);
    for (int r = 1; r < 3; ++r) {
      t.add("] [");
      t.add("[%d,", ranges[r]->x0);
      t.add("[%d,", ranges[r]->x1);
      t.add("] [");
      t.add("%d],", ranges[r]->y0);
      t.add("%d],", ranges[r]->y1);
    }
    t.add("]\n ");
  }
  t.add("\n");
  for (int j = 0; j < n; ++j) {
    const AwbUvPolygon& u = p.uv[j];
    // Bounds the loops to eight vertices, while the line itself shows the configured number.
    const int num = std::min<int>(u.num, 8);
    t.add("%s, puv_num: %d  u:[", p.light[j].name, u.num);
    for (int k = 0; k < num; ++k) t.add("%d,", u.u[k]);
    t.add("]  v:[");
    for (int k = 0; k < num; ++k) t.add("%d,", u.v[k]);
    t.add("]\n u-v line k:");
    // One slope fewer than vertices is printed: four vertices give three slopes, and none or one
    // gives no slope.
    for (int k = 0; k + 1 < num; ++k) t.add("%d,", u.islope[k]);
    t.add("\n");
  }
  replace_with(path, t);
}

// Dumps both configuration files for the current pass; pass 3 writes config_vxisp_demo_s_3.c and
// out_conf2_s_3.c to the working directory.
void stat3a_dumpConfigC(vxisp_stat_3A_awb* m) {
  char path[64];
  if (stat3a_path(path, sizeof path, "config_vxisp_demo_s_%d.c", m->pass_count)) stat3a_write_config_c(path, *m);
  // Changes the module's rate for good, not just for this dump. It has to come before
  // stat3a_write_out_conf2, which prints the stored value.
  if (m->para.sw_rawawb_h_size > 2560 || m->para.sw_rawawb_v_size > 2560) m->work.ds_rate = 8;
  if (stat3a_path(path, sizeof path, "out_conf2_s_%d.c", m->pass_count)) stat3a_write_out_conf2(path, *m);
}

}  // namespace pipesim
