/*
 * Turns the YNR tuning tables into noise reduction registers in three steps: read all ISO sets,
 * blend two neighbouring sets for the frame's ISO, convert the blend to fixed point. The version
 * text found by the read travels with the tuning and then with the blended set, and each step
 * branches on it, so the steps must run in that order. A disabled row or an unknown version makes
 * the later steps return without producing parameters or registers. V3 has its own fields and
 * functions but shares the curve reader and the ISO weight with V1 and V2.
 */
#include "pipesim/params/ynr_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "YNR";
// Number of floats in front of luma_point, which is the part select_ynr_params blends as one flat
// array. A member of another type placed before luma_point would be blended as if it were a float;
// a float placed after it would be missed.
constexpr int kFloatFields = static_cast<int>(offsetof(YnrIsoParams, luma_point) / sizeof(float));

float cell(ParamDoc* doc, const char* table, int row, int col) { return cell_float(doc, kSection, table, row, col); }

// The sigma polynomial of a set at the 17 points of the processing depth.
void read_sigma_curve(ParamDoc* doc, const char* table, int bits, float* sigmaOut, int16_t* lumaOut) {
  // Coefficients stand highest power first: c[0] belongs to x^4 and c[4] is the constant term.
  float c[5];
  for (int k = 0; k < 5; ++k) c[k] = cell(doc, table, 0, k);
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    // Sixteen equal steps and then full scale: at 12 bits the step is 256, so the points are 0,
    // 256 up to 3840, and 4096. The depth must be at least 4 for the shift and at most 14 for the
    // last point to fit int16_t.
    const float x = static_cast<float>(j < 16 ? j * (1 << (bits - 4)) : 1 << bits);
    const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
    const float sigma = c[0] * x4 + c[1] * x3 + c[2] * x2 + c[3] * x + c[4];
    // A fitted polynomial can dip below zero, but a noise sigma cannot, so such points become 0.
    sigmaOut[j] = sigma < 0.0f ? 0.0f : sigma;
    lumaOut[j] = static_cast<int16_t>(x);
  }
}

// Luma points from the processing depth to the 10-bit scale.
void shift_luma_points(int16_t* points, int bits) {
  // At 12 bits the shift is 2 and the last point 4096 becomes 1024; at 8 bits the points move up
  // by 2 instead. Sigma is left alone, since it was already evaluated at the unshifted luma.
  const int shift = bits - 10;
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    points[j] = static_cast<int16_t>(shift >= 0 ? points[j] >> shift : points[j] << -shift);
  }
}

void read_set(ParamDoc* doc, YnrIsoParams* s, int i, bool v1, int bits) {
  // Set i stands for ISO 50, 100, 200 and so on up to 12800 for i = 8, and the same number builds
  // the names of the per-ISO tables.
  const int iso = 50 << i;
  char ci[48], curve[48], grad[48];
  std::snprintf(ci, sizeof ci, "sw_ynr_ci_iso%d", iso);
  std::snprintf(curve, sizeof curve, "ynr_sigma_curve_iso%d", iso);
  std::snprintf(grad, sizeof grad, "sw_ynr_hgrad_y_iso%d", iso);
  for (int l = 0; l < 4; ++l) {
    // Levels use rows 1 to 4; columns 2 to 4 hold the bands and column 1 the low value.
    for (int b = 0; b < 3; ++b) s->ci_band[l][b] = cell(doc, ci, l + 1, b + 2);
    s->ci_low[l] = cell(doc, ci, l + 1, 1);
  }
  read_sigma_curve(doc, curve, bits, s->sigma, s->luma_point);
  for (int k = 0; k < 6; ++k) {
    // The two curve tables keep a luma and a ratio column per set, starting at column 0: set 3
    // uses columns 6 and 7. The other shared tables have one column per set, starting at column 1.
    s->lo_curve_luma[k] = cell(doc, "loFreqLumaNrCurve", k + 1, 2 * i);
    s->lo_curve_ratio[k] = cell(doc, "loFreqLumaNrCurve", k + 1, 2 * i + 1);
    s->hi_curve_luma[k] = cell(doc, "hiFreqLumaNrCurve", k + 1, 2 * i);
    s->hi_curve_ratio[k] = cell(doc, "hiFreqLumaNrCurve", k + 1, 2 * i + 1);
  }
  // Fields behind the v1 test are not written for V2 and keep whatever the tuning held before the
  // read.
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
    // Both luma point arrays come from row 0; level 4 differs only in its ratios, taken from row 4
    // instead of rows 1 to 3.
    s->detail_luma_point4[k] = cell(doc, grad, 0, k + 1);
    for (int r = 0; r < 3; ++r) s->detail_ratio[r][k] = cell(doc, grad, r + 1, k + 1);
    s->detail_ratio4[k] = cell(doc, grad, 4, k + 1);
  }
}

// Fixed-point conversion: 1.5 at scale 16 gives 24.
int32_t fix(float value, float scale) { return saturate_to_int32(value * scale); }

// The ratio of a six-point curve at luma L, held flat beyond its ends.
float curve_ratio(const float* xs, const float* ys, float L) {
  // Ends as the index of the first point at or above L, or 6 when there is none; the points have
  // to ascend.
  int k = 0;
  while (k < 6 && !(xs[k] >= L)) ++k;
  if (k == 0) return ys[0];
  if (k == 6) return ys[5];
  // Here xs[k - 1] is below L and xs[k] is not, so the divisor is above zero even when the table
  // repeats a point. With points 100 and 200, ratios 1 and 2 and L = 150, the result is 1.5.
  const float t = (L - xs[k - 1]) / (xs[k] - xs[k - 1]);
  return ys[k - 1] + t * (ys[k] - ys[k - 1]);
}

}  // namespace

// The lower index stays within 0 to 7, so callers can read set lower + 1 without a check. ISO 300
// stops at i = 2 with base 200 and weight 0.5; an exact step such as ISO 100 gives set 0 with
// weight 1, which is set 1.
YnrIsoWeight ynr_iso_weight(int iso) {
  if (iso <= 50) return {0, 0.0f};
  if (iso > 12800) return {7, 1.0f};
  int i = 0;
  while (iso > (100 << i)) ++i;
  const int base = 50 << i;
  return {i, static_cast<float>(iso - base) / static_cast<float>(base)};
}

void read_ynr_params(ParamDoc* doc, YnrTuning* t, int bits) {
  // Cleared first, so that every early return for a missing or disabled row leaves an empty
  // version and the later steps do nothing.
  t->version[0] = '\0';
  const int row = find_pipeline_row(doc, "Y_NR");
  if (row < 0 || !page_switch_on(page_cell(doc, "PipeLine", "pipeline", row, 1))) return;
  const char* text = page_cell(doc, "PipeLine", "pipeline", row, 2);
  std::snprintf(t->version, sizeof t->version, "%s", text ? text : "");
  const bool v1 = std::strcmp(t->version, "V1") == 0;
  const bool v2 = std::strcmp(t->version, "V2") == 0;
  if (std::strcmp(t->version, "V3") == 0) {
    read_ynr_v3_params(doc, t, bits);
    return;
  }
  if (!v1 && !v2) {
    // The unknown text stays in the version, which matches no branch of select_ynr_params or
    // set_ynr_regs either.
    console_printf("Undefined YNR Version!\n");
    return;
  }
  for (int i = kYnrSets - 1; i >= 0; --i) read_set(doc, &t->set[i], i, v1, bits);
  for (YnrIsoParams& s : t->set) {
    // Must follow read_set, which stores the points at processing depth, and must run once per
    // read, because a second pass would shift them again.
    shift_luma_points(s.luma_point, bits);
    std::fill(std::begin(s.aux_offset), std::end(s.aux_offset), int16_t{0});
    // No table supplies the auxiliary and shading values, so they get neutral ones: a gain of 1
    // survives any blend and becomes 16 in the register.
    std::fill(std::begin(s.aux_gain), std::end(s.aux_gain), 1.0f);
    std::fill(std::begin(s.lsc_gain_ratio_adjust), std::end(s.lsc_gain_ratio_adjust), 1.0f);
    std::fill(std::begin(s.aux_shift), std::end(s.aux_shift), int16_t{0});
  }
}

void select_ynr_params(const YnrTuning& t, YnrIsoParams* p, int iso) {
  // The version goes along because set_ynr_regs sees only the blended set, not the tuning.
  std::memcpy(p->version, t.version, sizeof p->version);
  if (std::strcmp(t.version, "V3") == 0) {
    select_ynr_v3_params(t, p, iso);
    return;
  }
  const bool v1 = std::strcmp(t.version, "V1") == 0;
  if (!v1 && std::strcmp(t.version, "V2") != 0) return;
  iso = std::max(iso, 1);  // ISO 0 counts as 1
  const YnrIsoWeight w = ynr_iso_weight(iso);
  const YnrIsoParams& lo = t.set[w.lower];
  const YnrIsoParams& hi = t.set[w.lower + 1];
  // Views both sets and the output as flat float arrays; this relies on the leading members being
  // floats without gaps.
  const auto* a = reinterpret_cast<const float*>(&lo);
  const auto* b = reinterpret_cast<const float*>(&hi);
  auto* out = reinterpret_cast<float*>(p);
  for (int k = 0; k < kFloatFields; ++k) out[k] = w.r * (b[k] - a[k]) + a[k];
  // Integer fields are blended in float and truncated toward zero, so 64 and 67 at weight 0.5 give
  // 65.
  auto blend16 = [&](int16_t l, int16_t h) {
    return static_cast<int16_t>(w.r * static_cast<float>(h - l) + static_cast<float>(l));
  };
  for (int j = 0; j < kYnrCurvePoints; ++j) p->luma_point[j] = blend16(lo.luma_point[j], hi.luma_point[j]);
  for (int k = 0; k < 7; ++k) p->aux_offset[k] = blend16(lo.aux_offset[k], hi.aux_offset[k]);
  for (int k = 0; k < 4; ++k) p->aux_shift[k] = blend16(lo.aux_shift[k], hi.aux_shift[k]);
  // Replaces the blended second value by one derived from the first: 2 gives 0.25. It has to come
  // after the blend loop, and the first value must not be 0.
  p->lo_merge[1] = 1.0f / p->lo_merge[0] / 2.0f;
  if (v1) {
    // V1 scales sigma by the square root of 50 / ISO, with ISO capped at 12800. Below 0.5 a factor
    // of two moves from the ci values to sigma: at ISO 800 the factor 0.25 becomes 0.5 and the ci
    // values are halved, so their product is unchanged.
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
    // Brings the curve lumas to the 10-bit scale of luma_point, against which curve_ratio compares
    // them: 64 becomes 256.
    p->lo_curve_luma[k] *= 4.0f;
    p->hi_curve_luma[k] *= 4.0f;
  }
  // Uses the ISO without the 12800 cap applied to sigma above; ISO 200 gives 32.
  p->level4_max_gain = round_half_away(16.0f * std::sqrt(static_cast<float>(iso) / 50.0f));
}

void set_ynr_regs(const ImageHeaderCommon& header, YnrRegs* r, const YnrIsoParams& p) {
  if (std::strcmp(p.version, "V3") == 0) {
    set_ynr_v3_regs(header, r, p);
    return;
  }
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
    // The already scaled integer sigma serves as the scale here: a ratio of 1.5 and a sigma
    // register of 320 give 480. The division by 4 below then leaves 120 and 80.
    r->loFreqNoiseSigma_fix[j] = fix(curve_ratio(p.lo_curve_luma, p.lo_curve_ratio, L), sigma);
    r->hiFreqLumaPoint_fix[j] = saturate_to_int32(L);
    r->hiFreqLumaNoiseSigma_fix[j] = fix(curve_ratio(p.hi_curve_luma, p.hi_curve_ratio, L), sigma);
  }
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    // Must stay in a separate loop after the curves; dividing sigma earlier would throw away two
    // bits before the ratios are applied. The remaining scale is 8.
    r->noiseSigma_fix[j] /= 4;
    r->loFreqNoiseSigma_fix[j] /= 4;
    r->hiFreqLumaNoiseSigma_fix[j] /= 4;
  }
  for (int k = 0; k < 6; ++k) {
    r->hiFreqCurvePoint_fix[k] = fix(p.hi_curve_luma[k], 1.0f);
    // The register holds the inverse ratio, so a ratio of 2 gives 8.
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
  // Every constant fills two neighbouring words: ll_const[0] and ll_const[1] are both 24.
  for (int k = 0; k < 8; ++k) r->ll_const[2 * k] = r->ll_const[2 * k + 1] = constants[k];
  std::fill(std::begin(r->loFreqMode_fix), std::end(r->loFreqMode_fix), 0);
  std::fill(std::begin(r->hiFreqMode_fix), std::end(r->hiFreqMode_fix), 0);
  // These are 1, 2, 4, 5 and 8 times 128 squared. The site sigma register also carries a factor of
  // 128, so the scale cancels in the quotient.
  static const float kDistance[5] = {16384, 32768, 65536, 81920, 131072};
  for (int l = 0; l < 4; ++l) {
    // Widened to 64 bits before squaring, since a large sigma register would overflow 32 bits.
    const int64_t c = r->hiFreqBfSiteSigma_fix[l];
    const float d = static_cast<float>(2 * c * c);
    // Gaussian weight exp(-distance / (2 c^2)): a register value of 128 gives d = 32768, so the
    // first exponent is -0.5 and the weight about 0.61 before scaling.
    for (int n = 0; n < 5; ++n) r->HiFreqBfSiteWeight5x5[l][n] = fix(std::exp(-(kDistance[n] / d)), 128.0f);
  }
  for (int k = 0; k < 4; ++k) r->auxShift_fix[k] >>= 4;
}

// ---------------------------------------------------------------------------
// V3

namespace {

void read_ynr_v3_low(ParamDoc* doc, YnrIsoParams* s, int i) {
  const int c = i + 1;
  // Bypass values become integers at once, because selection copies them from one set rather than
  // blending them.
  for (int k = 0; k < 5; ++k) s->module_bypass[k] = saturate_to_int32(cell(doc, "sw_ynr_module_bypass", k + 1, c));
  for (int k = 0; k < 2; ++k) s->low_bf[k] = cell(doc, "sw_ynr_low_bf", k + 1, c);
  s->low_thred_adj = cell(doc, "sw_ynr_low_thred_adj", 1, c);
  s->low_peak_supress = cell(doc, "sw_ynr_low_peak_supress", 1, c);
  s->low_edge_adj_thresh = cell(doc, "sw_ynr_low_edge_adj_thresh", 1, c);
  s->low_center_weight = cell(doc, "sw_ynr_low_center_weight", 1, c);
  s->low_dist_adj = cell(doc, "sw_ynr_low_dist_adj", 1, c);
  s->low_weight = cell(doc, "sw_ynr_low_weight", 1, c);
  for (int k = 0; k < 2; ++k) s->low_filt_strength[k] = cell(doc, "sw_ynr_low_filt_strength", k + 1, c);
  s->low_bi_weight = cell(doc, "sw_ynr_low_bi_weight", 1, c);
}

void read_ynr_v3_high(ParamDoc* doc, YnrIsoParams* s, int i) {
  const int c = i + 1;
  for (int k = 0; k < 3; ++k) s->base_filter_weight[k] = cell(doc, "sw_ynr_base_filter_weight", k + 1, c);
  s->high_thred_adj = cell(doc, "sw_ynr_high_thred_adj", 1, c);
  s->high_weight = cell(doc, "sw_ynr_high_weight", 1, c);
  for (int k = 0; k < 8; ++k) s->high_direction_weight[k] = cell(doc, "sw_ynr_high_direction_weight", k + 1, c);
  s->hi_min_adj = cell(doc, "sw_ynr_hi_min_adj", 1, c);
  s->hi_edge_thed = cell(doc, "sw_ynr_hi_edge_thed", 1, c);
}

// The Y_NR ISO rule on one float field (or array) of two sets.
struct V3Blend {
  // Holds references to both sets, so it must not outlive the tuning. Member pointers name each
  // field because the V3 part mixes floats with integers and cannot be walked as one array.
  const YnrIsoParams& lo;
  const YnrIsoParams& hi;
  float r;
  YnrIsoParams* out;
  void operator()(float YnrIsoParams::*f) const { out->*f = r * (hi.*f - lo.*f) + lo.*f; }
  template <size_t N>
  void operator()(float (YnrIsoParams::*f)[N]) const {
    for (size_t k = 0; k < N; ++k) (out->*f)[k] = r * ((hi.*f)[k] - (lo.*f)[k]) + (lo.*f)[k];
  }
};

// x 256, 0.5 added, truncated.
int32_t rounded_q8(float v) { return saturate_to_int32(static_cast<double>(v * 256.0f) + 0.5); }

}  // namespace

int ynr_nearest_set(int iso) {
  int k = 0;
  while (k < kYnrSets && !(iso < (50 << k))) ++k;
  if (k == 0) return 0;
  if (k == kYnrSets) return kYnrSets - 1;
  // ISO 150 lies 50 from both 100 and 200, so the tie goes to set 1; ISO 160 is nearer to 200 and
  // gives set 2.
  return (50 << k) - iso >= iso - (50 << (k - 1)) ? k - 1 : k;
}

int32_t ynr_rnr_norm(int32_t width, int32_t height) {
  // The squares are summed in 64 bits, as large dimensions would overflow 32.
  const int64_t n = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
  if (n <= 0) return 0;  // no image: no radial position to normalise
  const float s = 16.0f / static_cast<float>(n);
  const float L = static_cast<float>(std::log(static_cast<double>(s)) / std::log(2.0));
  // For a sum of squares above 16 the logarithm is negative, and adding e brings f into the range
  // 1 to 2.
  const int64_t e = std::llabs(static_cast<int64_t>(std::floor(L)));
  const float f = std::exp2(L + static_cast<float>(e));
  const int32_t m = round_half_away(static_cast<double>(f * 256.0f));
  // The low five bits hold the exponent while it stays below 32. For 1024 x 1024 the sum is 2^21,
  // so s is 2^-17, the mantissa 256 and the result 256 * 32 + 17 = 8209.
  return saturate_to_int32(static_cast<double>(m) * 32.0 + static_cast<double>(e));
}

void ynr_gauss_kernel(float s, int32_t out[3]) {
  const float g = std::exp(-1.0f / (2.0f * s * s));
  const float z = 1.0f + 4.0f * g + 4.0f * g * g;
  const int32_t corner = rounded_q8(g * g / z);
  const int32_t edge = rounded_q8(g / z);
  out[0] = corner;
  out[1] = edge;
  // The centre takes the remainder, so the nine weights add up to exactly 256 despite rounding. A
  // strength of 1 gives corner 19, edge 32 and centre 52.
  out[2] = 256 - 4 * corner - 4 * edge;
}

void read_ynr_v3_params(ParamDoc* doc, YnrTuning* t, int bits) {
  for (int i = 0; i < kYnrSets; ++i) {
    for (int j = 0; j < kYnrCurvePoints; ++j) t->set[i].rnr_strength[j] = cell(doc, "sw_ynr_rnr_strength", j + 1, i + 1);
  }
  for (int i = 0; i < kYnrSets; ++i) {
    YnrIsoParams& s = t->set[i];
    char ci[48], curve[48];
    std::snprintf(ci, sizeof ci, "sw_ynr_ci_iso%d", 50 << i);
    std::snprintf(curve, sizeof curve, "ynr_sigma_curve_iso%d", 50 << i);
    // V3 uses only row 1 of the ci table, with one low and one high factor.
    s.v3_ci_low = cell(doc, ci, 1, 1);
    s.v3_ci_lh = cell(doc, ci, 1, 2);
    read_sigma_curve(doc, curve, bits, s.v3_sigma, s.v3_luma_point);
  }
  for (YnrIsoParams& s : t->set) shift_luma_points(s.v3_luma_point, bits);
  for (int i = 0; i < kYnrSets; ++i) read_ynr_v3_low(doc, &t->set[i], i);
  for (int i = 0; i < kYnrSets; ++i) read_ynr_v3_high(doc, &t->set[i], i);
}

void select_ynr_v3_params(const YnrTuning& t, YnrIsoParams* p, int iso) {
  std::memcpy(p->version, t.version, sizeof p->version);
  p->rnr_const = 16;
  iso = std::max(iso, 1);  // ISO 0 counts as 1
  // Switches cannot be interpolated, so they come whole from the nearest set, which may differ
  // from the lower set of the blend.
  std::memcpy(p->module_bypass, t.set[ynr_nearest_set(iso)].module_bypass, sizeof p->module_bypass);
  const YnrIsoWeight w = ynr_iso_weight(iso);
  const YnrIsoParams& lo = t.set[w.lower];
  const YnrIsoParams& hi = t.set[w.lower + 1];
  const V3Blend blend{lo, hi, w.r, p};
  blend(&YnrIsoParams::rnr_strength);
  blend(&YnrIsoParams::v3_ci_low);
  blend(&YnrIsoParams::v3_ci_lh);
  blend(&YnrIsoParams::v3_sigma);
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    p->v3_luma_point[j] = static_cast<int16_t>(
        w.r * static_cast<float>(hi.v3_luma_point[j] - lo.v3_luma_point[j]) + static_cast<float>(lo.v3_luma_point[j]));
  }
  blend(&YnrIsoParams::low_bf);
  blend(&YnrIsoParams::low_thred_adj);
  blend(&YnrIsoParams::low_peak_supress);
  blend(&YnrIsoParams::low_edge_adj_thresh);
  blend(&YnrIsoParams::low_center_weight);
  blend(&YnrIsoParams::low_dist_adj);
  blend(&YnrIsoParams::low_weight);
  blend(&YnrIsoParams::low_filt_strength);
  blend(&YnrIsoParams::low_bi_weight);
  blend(&YnrIsoParams::base_filter_weight);
  blend(&YnrIsoParams::high_thred_adj);
  blend(&YnrIsoParams::high_weight);
  blend(&YnrIsoParams::high_direction_weight);
  blend(&YnrIsoParams::hi_min_adj);
  blend(&YnrIsoParams::hi_edge_thed);
}

void set_ynr_v3_regs(const ImageHeaderCommon& header, YnrRegs* r, const YnrIsoParams& p) {
  // Width 2560 still gives 0 and 2561 gives 1.
  r->ynr3_wide_mode = static_cast<uint32_t>(header.width) > 2560u ? 1 : 0;
  for (int k = 0; k < 5; ++k) r->ynr3_bypass[k] = p.module_bypass[k];
  r->ynr3_rnr_scale = p.rnr_const;
  for (int j = 0; j < kYnrCurvePoints; ++j) r->ynr3_rnr_strength[j] = fix(p.rnr_strength[j], 16.0f);
  r->ynr3_rnr_norm = ynr_rnr_norm(header.width, header.height);
  for (int j = 0; j < kYnrCurvePoints; ++j) {
    r->ynr3_luma_point[j] = p.v3_luma_point[j];
    // The ci factor is folded into sigma here, so the registers carry the product at scale 8.
    r->ynr3_low_sigma[j] = fix(p.v3_sigma[j] * p.v3_ci_low, 8.0f);
    r->ynr3_high_sigma[j] = fix(p.v3_sigma[j] * p.v3_ci_lh, 8.0f);
  }
  // Stored as an inverse: a value of 2 gives 256. A table value of 0 would divide by zero.
  for (int k = 0; k < 2; ++k) r->ynr3_low_bf[k] = fix(1.0f / p.low_bf[k], 512.0f);
  r->ynr3_low_thred_adj = fix(p.low_thred_adj, 64.0f);
  r->ynr3_low_peak_supress = fix(p.low_peak_supress, 128.0f);
  r->ynr3_low_edge_adj_thresh = fix(p.low_edge_adj_thresh, 1.0f);
  r->ynr3_low_center_weight = fix(p.low_center_weight, 1024.0f);
  r->ynr3_low_dist_adj = fix(p.low_dist_adj, 4.0f);
  r->ynr3_low_weight = fix(p.low_weight, 128.0f);
  ynr_gauss_kernel(p.low_filt_strength[0], r->ynr3_low_filt1);
  ynr_gauss_kernel(p.low_filt_strength[1], r->ynr3_low_filt2);
  r->ynr3_low_bi_weight = fix(p.low_bi_weight, 128.0f);
  // Each weight is split over two taps, hence the half. Weights 0.5 and 0.25 give b = 16 and c =
  // 8, and the centre becomes 64 - 32 - 16 = 16, keeping the sum at 64; base_filter_weight[0] is
  // not used.
  const int32_t b = saturate_to_int32(static_cast<double>(p.base_filter_weight[1] * 64.0f / 2.0f) + 0.5);
  const int32_t c = saturate_to_int32(static_cast<double>(p.base_filter_weight[2] * 64.0f / 2.0f) + 0.5);
  r->ynr3_base_filter[0] = saturate_to_int32(64.0 - 2.0 * b - 2.0 * c);
  r->ynr3_base_filter[1] = b;
  r->ynr3_base_filter[2] = c;
  r->ynr3_high_thred_adj = fix(p.high_thred_adj, 64.0f);
  // The register holds the complement: a weight of 0.75 becomes 96 and is stored as 32.
  r->ynr3_high_weight = saturate_to_int32(128.0 - fix(p.high_weight, 128.0f));
  for (int k = 0; k < 8; ++k) r->ynr3_high_direction_weight[k] = fix(p.high_direction_weight[k], 16.0f);
  r->ynr3_hi_min_adj = fix(p.hi_min_adj, 64.0f);
  r->ynr3_hi_edge_thed = fix(p.hi_edge_thed, 1.0f);
}

}  // namespace pipesim
