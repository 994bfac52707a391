/*
 * Reads the CCM page into a tuning, picks the illuminant closest to the white-balance gains, and
 * blends that illuminant's two matrices into the CTK registers. Illuminant i owns matrices 2i and
 * 2i + 1, and the saturations parsed from their names set the blend weight. The registers double
 * as the memory for damping, so the same IspRegs must be passed from frame to frame for it to take
 * effect.
 */
#include "pipesim/params/ccm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pipesim/console.h"
#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"
#include "pipesim/run.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "CCM";

int32_t round_half_away(float v) {
  // Adding 0.5 away from zero before the conversion treats both signs alike: 2.5 becomes 3 and
  // -2.5 becomes -3.
  const double d = v;
  return saturate_to_int32(d > 0 ? d + 0.5 : d - 0.5);
}

}  // namespace

float ccm_saturation_from_name(const char* name) {
  const char* text = name ? name : "";
  const char* underscore = std::strrchr(text, '_');
  // Without an underscore the whole name is scanned, so "D65" yields 65.
  const char* from = underscore ? underscore + 1 : text;
  char digits[256];
  size_t n = 0;
  for (const char* p = from; *p && n < 255; ++p) {
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  }
  digits[n] = '\0';
  if (n == 0) {
    console_printf("can't find saturation in %s\n", text);
    return 100.0f;
  }
  return static_cast<float>(std::atof(digits));
}

void read_ccm_params(ParamDoc* doc, CcmTuning* t) {
  t->dampEnabled = 0;
  int n = cell_int(doc, kSection, "LIGHT_NUM", 0, 0);
  // A count outside 0..8 would overrun the arrays and is replaced by 4; 0 is accepted.
  if (n < 0 || n > kCcmMaxLights) n = 4;
  t->lightCount = n;
  for (int i = 0; i < n; ++i) {
    // Illuminant rows start at 0 here, while the regCoeff rows below start at 1.
    for (int c = 0; c < 4; ++c) t->gains[c][i] = cell_int(doc, kSection, "awb_parameter", i, c + 1);
  }
  for (int m = 0; m < 2 * n; ++m) {
    const char* name = page_cell(doc, kSection, "regCoeff", m + 1, 0);
    std::snprintf(t->names[m], sizeof t->names[m], "%.254s", name ? name : "");
    t->saturation[m] = ccm_saturation_from_name(t->names[m]);
    for (int v = 0; v < kCcmValues; ++v) t->matrix[m][v] = cell_int(doc, kSection, "regCoeff", m + 1, v + 1);
  }
  for (int c = 0; c < 3; ++c) t->rgb2yuv[c] = cell_int(doc, kSection, "CCM_RGB2YUV_param", 1, c);
  t->lowBoundBit = cell_int(doc, kSection, "ccm_bound_bit", 1, 0);
  t->highBoundBit = cell_int(doc, kSection, "ccm_bound_bit", 1, 1);
  for (int k = 0; k < kCcmAlphaSteps; ++k) t->alphaScale[k] = cell_float(doc, kSection, "ccm_alpha_scale", 1, k + 1);
  for (int k = 0; k < kGainCurvePoints; ++k) t->alphaCurve[k] = cell_int(doc, kSection, "ccm_curve_data", k + 1, 0);

  // The default curve for every illuminant that has no row of its own.
  static const float kGainPoints[4] = {1, 2, 4, 6};
  static const float kSaturations[4] = {100, 100, 100, 100};
  int rows = 0;
  // Reading stops at the first missing row, so rows after a gap are not seen and their illuminants
  // get the default curve.
  while (rows < n && page_cell(doc, kSection, "iso-sat", rows + 1, 0)) {
    for (int c = 0; c < 4; ++c) {
      t->isoGain[rows][c] = cell_float(doc, kSection, "iso-sat", rows + 1, c);
      t->isoSat[rows][c] = cell_float(doc, kSection, "iso-sat", rows + 1, c + 4);
    }
    ++rows;
  }
  for (int i = rows; i < n; ++i) {
    std::memcpy(t->isoGain[i], kGainPoints, sizeof kGainPoints);
    std::memcpy(t->isoSat[i], kSaturations, sizeof kSaturations);
  }
  if (page_cell(doc, kSection, "ccm_damp_enable", 0, 0)) {
    t->dampEnabled = cell_int(doc, kSection, "ccm_damp_enable", 0, 0) != 0;
  }
}

void find_nearest_ccm_illuminant(int32_t* out, const CcmTuning* t, int32_t r, int32_t b, int32_t gr, int32_t gb) {
  *out = 0;
  // A squared distance must be below this start value to count. If no illuminant is that near, or
  // there are none, index 0 stands.
  int64_t best = std::numeric_limits<int32_t>::max();
  const int n = std::clamp(t->lightCount, 0, kCcmMaxLights);
  const auto sq = [](int64_t v) { return v * v; };
  for (int i = 0; i < n; ++i) {
    // The gains rows are R, Gr, Gb, B, which differs from the parameter order; 64-bit squares
    // avoid overflow.
    const int64_t d = sq(int64_t{r} - t->gains[0][i]) + sq(int64_t{gr} - t->gains[1][i]) +
                      sq(int64_t{gb} - t->gains[2][i]) + sq(int64_t{b} - t->gains[3][i]);
    if (d < best) {
      best = d;
      *out = i;
    }
  }
}

void set_ccm_regs(IspRegs* regs, const CcmTuning* t, int iso, int index, float damping) {
  const int i = std::clamp(index, 0, kCcmMaxLights - 1);
  float s;
  // Unlike the alpha step below, this gain keeps its fraction: ISO 75 is looked up at 1.5.
  interp_clamped(t->isoGain[i], t->isoSat[i], 4, static_cast<float>(iso / 50.0), &s);
  const float s0 = t->saturation[2 * i], s1 = t->saturation[2 * i + 1];
  float w;
  // The points are ordered so that x ascends. w is the share of matrix 2i: with saturations 100
  // and 74, a target of 87 gives 0.5.
  if (s1 > s0) {
    const float xs[2] = {s0, s1}, ys[2] = {1, 0};
    interp_clamped(xs, ys, 2, s, &w);
  } else {
    const float xs[2] = {s1, s0}, ys[2] = {0, 1};
    interp_clamped(xs, ys, 2, s, &w);
  }
  CtkRegs& ctk = regs->ctk;
  int32_t* const targets[kCcmValues] = {&ctk.matrix[0], &ctk.matrix[1], &ctk.matrix[2], &ctk.matrix[3],
                                        &ctk.matrix[4], &ctk.matrix[5], &ctk.matrix[6], &ctk.matrix[7],
                                        &ctk.matrix[8], &ctk.offset[0], &ctk.offset[1], &ctk.offset[2]};
  // A zero first coefficient is taken as registers not yet filled, so there is nothing to damp
  // against. This must be decided before the loop overwrites matrix[0].
  const float df = (!t->dampEnabled || ctk.matrix[0] == 0) ? 0.0f : damping;
  for (int v = 0; v < kCcmValues; ++v) {
    float value = static_cast<float>(t->matrix[2 * i][v]) * w + static_cast<float>(t->matrix[2 * i + 1][v]) * (1 - w);
    // With df 0.25, an old 1000 and a new 1200 give 1150.
    value = static_cast<float>(*targets[v]) * df + value * (1 - df);
    *targets[v] = round_half_away(value);
  }
  for (int c = 0; c < 3; ++c) ctk.lumaWeight[c] = t->rgb2yuv[c];
  ctk.darkRampBits = t->lowBoundBit;
  ctk.brightRampBits = t->highBoundBit;

  // Picks the first power of two at or above the gain, without interpolation: ISO 300 gives u = 6
  // and k = 3. The cap at 256 matches the last step, k = 8.
  const int u = std::min(iso / 50, 256);
  int k = 0;
  while (k < kCcmAlphaSteps - 1 && (1 << k) < u) ++k;
  const float alpha = t->alphaScale[k];
  for (int p = 0; p < kGainCurvePoints; ++p) {
    ctk.curve[p] = saturate_to_int32(static_cast<float>(t->alphaCurve[p]) * alpha);
  }
  // Logged after the loop, so the four coefficients are the damped and rounded ones.
  if (t->debugLog) {
    append_strategy_line("select %s(%f),%s(%f) df(%f) ccm para:%d %d %d %d \n", t->names[2 * i],
                         static_cast<double>(w), t->names[2 * i + 1], static_cast<double>(1 - w),
                         static_cast<double>(df), ctk.matrix[0], ctk.matrix[1], ctk.matrix[2], ctk.matrix[3]);
  }
}

}  // namespace pipesim
