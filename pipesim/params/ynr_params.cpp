#include "pipesim/params/ynr_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "YNR";
constexpr int kFloatFields = static_cast<int>(offsetof(YnrIsoParams, luma_point) / sizeof(float));

float cell(ParamDoc* doc, const char* table, int row, int col) { return cell_float(doc, kSection, table, row, col); }

void read_set(ParamDoc* doc, YnrIsoParams* s, int i, bool v1, int bits) {
  const int iso = 50 << i;
  char ci[48], curve[48], grad[48];
  std::snprintf(ci, sizeof ci, "sw_ynr_ci_iso%d", iso);
  std::snprintf(curve, sizeof curve, "ynr_sigma_curve_iso%d", iso);
  std::snprintf(grad, sizeof grad, "sw_ynr_hgrad_y_iso%d", iso);
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) s->ci_band[l][b] = cell(doc, ci, l + 1, b + 2);
    s->ci_low[l] = cell(doc, ci, l + 1, 1);
  }
  float c[5];
  for (int k = 0; k < 5; ++k) c[k] = cell(doc, curve, 0, k);
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    const float x = static_cast<float>(j < 16 ? j * (1 << (bits - 4)) : 1 << bits);
    const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
    const float sigma = c[0] * x4 + c[1] * x3 + c[2] * x2 + c[3] * x + c[4];
    s->sigma[j] = sigma < 0.0f ? 0.0f : sigma;
    s->luma_point[j] = static_cast<int16_t>(x);
  }
  for (int k = 0; k < 6; ++k) {
    s->lo_curve_luma[k] = cell(doc, "loFreqLumaNrCurve", k + 1, 2 * i);
    s->lo_curve_ratio[k] = cell(doc, "loFreqLumaNrCurve", k + 1, 2 * i + 1);
    s->hi_curve_luma[k] = cell(doc, "hiFreqLumaNrCurve", k + 1, 2 * i);
    s->hi_curve_ratio[k] = cell(doc, "hiFreqLumaNrCurve", k + 1, 2 * i + 1);
  }
  if (v1) s->lo_direction_strength = cell(doc, "sw_ynr_lgain_dire_max", 1, i + 1);
  for (int l = 0; l < 4; ++l) {
    s->lo_bf_scale[l] = cell(doc, "sw_ynr_lgain_dire_min", l + 1, i + 1);
    s->lo_denoise_weight[l] = cell(doc, "sw_ynr_lweit_flt", l + 1, i + 1);
    s->hi_bf_scale[l] = cell(doc, "sw_ynr_hgain_sgm", l + 1, i + 1);
    if (v1) s->hi_bf_site_sigma[l] = cell(doc, "sw_ynr_hwith_d", l + 1, i + 1);
    s->hi_denoise_weight[l] = cell(doc, "sw_ynr_hweit", l + 1, i + 1);
    s->hi_soft_threshold_scale[l] = cell(doc, "sw_ynr_hst_scale", l + 1, i + 1);
  }
  for (int k = 0; k < 2; ++k) s->lo_merge[k] = cell(doc, "sw_ynr_lmerge", k + 1, i + 1);
  if (v1) {
    s->hi_denoise_strength = cell(doc, "sw_ynr_hstrength", 1, i + 1);
    s->detail_min_adj_dn_w = cell(doc, "sw_ynr_hmax_adjust", 1, i + 1);
  }
  for (int k = 0; k < 6; ++k) {
    s->detail_luma_point[k] = cell(doc, grad, 0, k + 1);
    s->detail_luma_point4[k] = cell(doc, grad, 0, k + 1);
    for (int r = 0; r < 3; ++r) s->detail_ratio[r][k] = cell(doc, grad, r + 1, k + 1);
    s->detail_ratio4[k] = cell(doc, grad, 4, k + 1);
  }
}

int32_t fix(float value, float scale) { return saturate_to_int32(value * scale); }

// The ratio of a six-point curve at luma L, held flat beyond its ends.
float curve_ratio(const float* xs, const float* ys, float L) {
  int k = 0;
  while (k < 6 && !(xs[k] >= L)) ++k;
  if (k == 0) return ys[0];
  if (k == 6) return ys[5];
  const float t = (L - xs[k - 1]) / (xs[k] - xs[k - 1]);
  return ys[k - 1] + t * (ys[k] - ys[k - 1]);
}

}  // namespace

YnrIsoWeight ynr_iso_weight(int iso) {
  if (iso <= 50) return {0, 0.0f};
  if (iso > 12800) return {7, 1.0f};
  int i = 0;
  while (iso > (100 << i)) ++i;
  const int base = 50 << i;
  return {i, static_cast<float>(iso - base) / static_cast<float>(base)};
}

void read_ynr_params(ParamDoc* doc, YnrTuning* t, int bits) {
  t->version[0] = '\0';
  const int row = find_pipeline_row(doc, "Y_NR");
  if (row < 0 || !page_switch_on(page_cell(doc, "PipeLine", "pipeline", row, 1))) return;
  const char* text = page_cell(doc, "PipeLine", "pipeline", row, 2);
  std::snprintf(t->version, sizeof t->version, "%s", text ? text : "");
  const bool v1 = std::strcmp(t->version, "V1") == 0;
  const bool v2 = std::strcmp(t->version, "V2") == 0;
  if (!v1 && !v2) {
    if (std::strcmp(t->version, "V3") != 0) console_printf("Undefined YNR Version!\n");
    return;
  }
  for (int i = kYnrSets - 1; i >= 0; --i) read_set(doc, &t->set[i], i, v1, bits);
  const int shift = bits - 10;
  for (YnrIsoParams& s : t->set) {
    for (int16_t& p : s.luma_point) p = static_cast<int16_t>(shift >= 0 ? p >> shift : p << -shift);
    std::fill(std::begin(s.aux_offset), std::end(s.aux_offset), int16_t{0});
    std::fill(std::begin(s.aux_gain), std::end(s.aux_gain), 1.0f);
    std::fill(std::begin(s.lsc_gain_ratio_adjust), std::end(s.lsc_gain_ratio_adjust), 1.0f);
    std::fill(std::begin(s.aux_shift), std::end(s.aux_shift), int16_t{0});
  }
}

void select_ynr_params(const YnrTuning& t, YnrIsoParams* p, int iso) {
  std::memcpy(p->version, t.version, sizeof p->version);
  const bool v1 = std::strcmp(t.version, "V1") == 0;
  if (!v1 && std::strcmp(t.version, "V2") != 0) return;
  iso = std::max(iso, 1);  // ISO 0 counts as 1
  const YnrIsoWeight w = ynr_iso_weight(iso);
  const YnrIsoParams& lo = t.set[w.lower];
  const YnrIsoParams& hi = t.set[w.lower + 1];
  const auto* a = reinterpret_cast<const float*>(&lo);
  const auto* b = reinterpret_cast<const float*>(&hi);
  auto* out = reinterpret_cast<float*>(p);
  for (int k = 0; k < kFloatFields; ++k) out[k] = w.r * (b[k] - a[k]) + a[k];
  auto blend16 = [&](int16_t l, int16_t h) {
    return static_cast<int16_t>(w.r * static_cast<float>(h - l) + static_cast<float>(l));
  };
  for (int j = 0; j < kYnrCurvePoints; ++j) p->luma_point[j] = blend16(lo.luma_point[j], hi.luma_point[j]);
  for (int k = 0; k < 7; ++k) p->aux_offset[k] = blend16(lo.aux_offset[k], hi.aux_offset[k]);
  for (int k = 0; k < 4; ++k) p->aux_shift[k] = blend16(lo.aux_shift[k], hi.aux_shift[k]);
  p->lo_merge[1] = 1.0f / p->lo_merge[0] / 2.0f;
  if (v1) {
    float s = std::sqrt(50.0f / static_cast<float>(std::min(iso, 12800)));
    if (s < 0.5f) {
      for (auto& level : p->ci_band) {
        for (float& v : level) v /= 2.0f;
      }
      for (float& v : p->ci_low) v /= 2.0f;
      s *= 2.0f;
    }
    for (float& v : p->sigma) v *= s;
  }
  for (int k = 0; k < 6; ++k) {
    p->lo_curve_luma[k] *= 4.0f;
    p->hi_curve_luma[k] *= 4.0f;
  }
  p->level4_max_gain = round_half_away(16.0f * std::sqrt(static_cast<float>(iso) / 50.0f));
}

void set_ynr_regs(YnrRegs* r, const YnrIsoParams& p) {
  if (std::strcmp(p.version, "V1") != 0 && std::strcmp(p.version, "V2") != 0) return;
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) r->ciISO_fix[l][b] = fix(p.ci_band[l][b], 32.0f);
  }
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    r->noiseSigma_fix[j] = fix(p.sigma[j], 32.0f);
    r->noiseLumaPoint_fix[j] = p.luma_point[j];
  }
  for (int k = 0; k < 4; ++k) {
    r->loFreqNoiseCi_fix[k] = fix(p.ci_low[k], 32.0f);
    r->loFreqDenoiseWeight_fix[k] = fix(p.lo_denoise_weight[k], 128.0f);
    r->loFreqBfScale_fix[k] = fix(p.lo_bf_scale[k], 16.0f);
    r->hiFreqDenoiseWeight_fix[k] = fix(p.hi_denoise_weight[k], 128.0f);
    r->hiFreqSoftThreScale_fix[k] = fix(p.hi_soft_threshold_scale[k], 256.0f);
    r->hiFreqBfScale_fix[k] = fix(p.hi_bf_scale[k], 16.0f);
    r->hiFreqBfSiteSigma_fix[k] = fix(p.hi_bf_site_sigma[k], 128.0f);
    r->lscGainRatioAdjust_fix[k] = fix(p.lsc_gain_ratio_adjust[k], 16.0f);
  }
  // The curve values come from the undivided sigma.
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    const float L = static_cast<float>(r->noiseLumaPoint_fix[j]);
    const float sigma = static_cast<float>(r->noiseSigma_fix[j]);
    r->loFreqLumaPoint_fix[j] = saturate_to_int32(L);
    r->loFreqNoiseSigma_fix[j] = fix(curve_ratio(p.lo_curve_luma, p.lo_curve_ratio, L), sigma);
    r->hiFreqLumaPoint_fix[j] = saturate_to_int32(L);
    r->hiFreqLumaNoiseSigma_fix[j] = fix(curve_ratio(p.hi_curve_luma, p.hi_curve_ratio, L), sigma);
  }
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    r->noiseSigma_fix[j] /= 4;
    r->loFreqNoiseSigma_fix[j] /= 4;
    r->hiFreqLumaNoiseSigma_fix[j] /= 4;
  }
  for (int k = 0; k < 6; ++k) {
    r->hiFreqCurvePoint_fix[k] = fix(p.hi_curve_luma[k], 1.0f);
    r->hiFreqCurveInvRatio_fix[k] = saturate_to_int32(16.0f / p.hi_curve_ratio[k]);
  }
  r->loFreqDenoiseStrength_fix[0] = fix(p.lo_merge[0], 16.0f);
  r->loFreqDenoiseStrength_fix[1] = fix(p.lo_merge[1], 16.0f);
  r->loFreqDirectionStrength_fix = fix(p.lo_direction_strength, 16.0f);
  r->hiFreqDenoiseStrength_fix = fix(p.hi_denoise_strength, 16.0f);
  for (int k = 0; k < 7; ++k) {
    r->auxOffset_fix[k] = p.aux_offset[k];
    r->auxGain_fix[k] = fix(p.aux_gain[k], 16.0f);
  }
  for (int k = 0; k < 4; ++k) r->auxShift_fix[k] = p.aux_shift[k];
  for (int k = 0; k < 6; ++k) {
    r->detailThreLevel_fix[k] = fix(p.detail_luma_point[k], 1.0f);
    for (int l = 0; l < 3; ++l) r->detailThreRatioLevel_fix[l][k] = fix(p.detail_ratio[l][k], 16.0f);
    r->detailThreLevel4_fix[k] = fix(p.detail_luma_point4[k], 1.0f);
    r->detailThreRatioLevel4_fix[k] = fix(p.detail_ratio4[k], 16.0f);
  }
  r->detailMinAdjDnW_fix = fix(p.detail_min_adj_dn_w, 16.0f);
  r->ynr_level4_max_gain = p.level4_max_gain;
  const int32_t constants[8] = {24, 5, 1, 58, 26, saturate_to_int32(16.0f / std::sqrt(2.0f)), 13, 128};
  for (int k = 0; k < 8; ++k) r->ll_const[2 * k] = r->ll_const[2 * k + 1] = constants[k];
  std::fill(std::begin(r->loFreqMode_fix), std::end(r->loFreqMode_fix), 0);
  std::fill(std::begin(r->hiFreqMode_fix), std::end(r->hiFreqMode_fix), 0);
  static const float kDistance[5] = {16384, 32768, 65536, 81920, 131072};
  for (int l = 0; l < 4; ++l) {
    const int64_t c = r->hiFreqBfSiteSigma_fix[l];
    const float d = static_cast<float>(2 * c * c);
    for (int n = 0; n < 5; ++n) r->HiFreqBfSiteWeight5x5[l][n] = fix(std::exp(-(kDistance[n] / d)), 128.0f);
  }
  for (int k = 0; k < 4; ++k) r->auxShift_fix[k] >>= 4;
}

}  // namespace pipesim
