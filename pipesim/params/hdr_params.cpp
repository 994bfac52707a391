/*
 * Reads the merge, tone-mapping and ADRC settings into HdrPages and derives the registers of each
 * module from them for every frame. Exposure products (time x gain) drive most of the derived
 * values, as ratios or base-2 logarithms. The three loaders share one HdrRegs: the merge loader
 * writes sw_hdrmge_mode, and the tone-mapping and ADRC loaders read it back to pick the exposure,
 * so merge has to be loaded first. A disabled module leaves its registers as they were, except
 * that a disabled merge sets the mode to 0.
 */
#include "pipesim/params/hdr_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr int kHdrPipelineRows = 19;

// The position of a key is its index in HdrTmoPage::values, which load_hdr_tmo_regs unpacks by
// number, so the order must change in both places together. kAdrcKeys and load_adrc_regs are tied
// in the same way.
constexpr const char* kHdrTmoKeys[kHdrTmoPageKeys] = {
    "sw_hdrtmo_clipratio0",   "sw_hdrtmo_clipratio1",   "sw_hdrtmo_clipgap0",    "sw_hdrtmo_clipgap1",
    "sw_hdrtmo_ratiol",       "sw_hdrtmo_hist_min",     "sw_hdrtmo_hist_low",    "sw_hdrtmo_hist_high",
    "sw_hdrtmo_hist_0p3",     "sw_hdrtmo_hist_shift",   "sw_hdrtmo_palpha_0p18", "sw_hdrtmo_palpha_lw0p5",
    "sw_hdrtmo_palpha_lwscl", "sw_hdrtmo_maxpalpha",    "sw_hdrtmo_maxgain",     "sw_hdrtmo_gain_ld_off1",
    "sw_hdrtmo_gain_ld_off2", "sw_hdrtmo_cfg_alpha",
};

constexpr const char* kAdrcKeys[kAdrcPageKeys] = {
    "sw_adrc_position",       "sw_adrc_offset_pow2",    "sw_adrc_lpdetail_ratio", "sw_adrc_hpdetail_ratio",
    "sw_adrc_weipre_frame",   "sw_adrc_weicur_pix",     "sw_adrc_edge_scl",       "sw_adrc_motion_scl",
    "sw_adrc_force_sgm_inv0", "sw_adrc_space_sgm_inv0", "sw_adrc_space_sgm_inv1", "sw_adrc_range_sgm_inv0",
    "sw_adrc_range_sgm_inv1", "sw_adrc_weig_bilat",     "sw_adrc_weig_maxl",      "sw_adrc_min_ogain",
    "sw_adrc_big_en",
};

bool module_enabled(ParamDoc* doc, const char* name) {
  const int row = find_pipeline_row(doc, name, kHdrPipelineRows);
  // A module missing from the rows counts as enabled, and so does one with no switch cell. The
  // comparison is case-sensitive, so only the exact text "disable" turns it off.
  if (row < 0) return true;
  const char* text = page_cell(doc, "PipeLine", "pipeline", row, 1);
  return !(text && std::strcmp(text, "disable") == 0);
}

void read_curve(ParamDoc* doc, const char* section, const char* table, int32_t out[kHdrCurvePoints]) {
  for (int k = 0; k < kHdrCurvePoints; ++k) out[k] = cell_int(doc, section, table, 0, k);
}

float exposure_product(const ImageHeaderCommon& h, int e) { return h.expTime[e] * h.expGain[e]; }

// a / b of two exposure products; 1 when either is 0 or less (a slot not in use).
float exposure_quotient(float a, float b) { return (a > 0.0f && b > 0.0f) ? a / b : 1.0f; }

int clamp_mode(int32_t mode) { return std::clamp(mode, 0, 2); }

}  // namespace

void read_hdr_pages(ParamDoc* doc, HdrPages* p) {
  *p = HdrPages{};
  HdrMergePage& m = p->merge;
  m.enabled = module_enabled(doc, "HDR_MERGE");
  m.ms_dif_0p8 = page_int(doc, "MERGE", "sw_hdrmge_ms_dif_0p8");
  m.lm_dif_0p9 = page_int(doc, "MERGE", "sw_hdrmge_lm_dif_0p9");
  m.ms_dif_0p15 = page_int(doc, "MERGE", "sw_hdrmge_ms_dif_0p15");
  m.lm_dif_0p15 = page_int(doc, "MERGE", "sw_hdrmge_lm_dif_0p15");
  // The mode names an exposure slot and, plus one, the exposure count.
  m.mode = clamp_mode(page_int(doc, "MERGE", "sw_hdrmge_mode"));
  read_curve(doc, "MERGE", "sw_hdrmge_l0_y", m.l0_y);
  read_curve(doc, "MERGE", "sw_hdrmge_l1_y", m.l1_y);
  read_curve(doc, "MERGE", "sw_hdrmge_e_y", m.e_y);

  p->tmo.enabled = module_enabled(doc, "HDR_TMO");
  for (int i = 0; i < kHdrTmoPageKeys; ++i) p->tmo.values[i] = page_int(doc, "HDRTMO", kHdrTmoKeys[i]);

  AdrcPage& a = p->adrc;
  a.enabled = module_enabled(doc, "ADRC");
  for (int i = 0; i < kAdrcPageKeys; ++i) a.values[i] = page_int(doc, "ADRC", kAdrcKeys[i]);
  a.iir_frame = page_int(doc, "ADRC", "iir_frame");
  read_curve(doc, "ADRC", "sw_adrc_scale_y0", a.scale_y0);
}

float hdr_exposure_ratio(const ImageHeaderCommon& h, int mode) {
  const int m = clamp_mode(mode);
  if (m == 0) return 1.0f;
  return exposure_quotient(exposure_product(h, m), exposure_product(h, 0));
}

void load_hdr_merge_regs(ImageHeaderCommon* h, HdrRegs* r, void* mergeBuffer, const HdrMergePage& page) {
  if (!page.enabled) {
    // Mode 0 makes hdr_exposure_ratio return 1, so the later loaders treat the frame as a single
    // exposure.
    r->sw_hdrmge_mode = 0;
    return;
  }
  h->hdrMergeWork = mergeBuffer;
  r->sw_hdrmge_ms_dif_0p8 = page.ms_dif_0p8;
  r->sw_hdrmge_lm_dif_0p9 = page.lm_dif_0p9;
  r->sw_hdrmge_ms_dif_0p15 = page.ms_dif_0p15;
  r->sw_hdrmge_lm_dif_0p15 = page.lm_dif_0p15;
  r->sw_hdrmge_mode = page.mode;
  std::memcpy(r->sw_hdrmge_l0_y, page.l0_y, sizeof page.l0_y);
  std::memcpy(r->sw_hdrmge_l1_y, page.l1_y, sizeof page.l1_y);
  std::memcpy(r->sw_hdrmge_e_y, page.e_y, sizeof page.e_y);

  const int m = page.mode;
  const float e0 = exposure_product(*h, 0), e1 = exposure_product(*h, 1), em = exposure_product(*h, m);
  // Gains bring each exposure to the level of slot m, with 64 as unity; the inverses use 4096 as
  // unity. With E[m] = 16 x E[0], gain0 is 1024 and gain0_inv is 256. From a ratio of 256 upwards
  // gain0 stays at 16384.
  const int32_t gain0 = saturate_to_int32(64.0f * exposure_quotient(em, e0));
  r->sw_hdrmge_gain0 = static_cast<uint32_t>(gain0) > 16383u ? 16384 : gain0;
  r->sw_hdrmge_gain1 = saturate_to_int32(64.0f * exposure_quotient(em, e1));
  r->sw_hdrmge_gain2 = saturate_to_int32(64.0f * exposure_quotient(em, em));
  r->sw_hdrmge_gain0_inv = saturate_to_int32(4096.0f * exposure_quotient(e0, em));
  // In mode 1 slot 1 is the reference itself and the quotient is 1, which would give 4096; the
  // limit stores 4095.
  r->sw_hdrmge_gain1_inv = std::min(saturate_to_int32(4096.0f * exposure_quotient(e1, em)), 4095);
}

void load_hdr_tmo_regs(ImageHeaderCommon* h, HdrRegs* r, uint16_t* toneBuffer, const HdrTmoPage& page,
                       int frameIndex) {
  // The buffer is attached even when the module is disabled; only the registers are skipped.
  h->toneWork = toneBuffer;
  if (!page.enabled) return;
  const int32_t* v = page.values;
  r->sw_hdrtmo_clipratio0 = v[0];
  r->sw_hdrtmo_clipratio1 = v[1];
  r->sw_hdrtmo_clipgap0 = v[2];
  r->sw_hdrtmo_clipgap1 = v[3];
  r->sw_hdrtmo_ratiol = v[4];
  r->sw_hdrtmo_hist_min = v[5];
  r->sw_hdrtmo_hist_low = v[6];
  r->sw_hdrtmo_hist_high = v[7];
  r->sw_hdrtmo_hist_0p3 = v[8];
  r->sw_hdrtmo_hist_shift = v[9];
  r->sw_hdrtmo_palpha_0p18 = v[10];
  r->sw_hdrtmo_palpha_lw0p5 = v[11];
  r->sw_hdrtmo_palpha_lwscl = v[12];
  r->sw_hdrtmo_maxpalpha = v[13];
  r->sw_hdrtmo_maxgain = v[14];
  r->sw_hdrtmo_gain_ld_off1 = v[15];
  r->sw_hdrtmo_gain_ld_off2 = v[16];
  r->sw_hdrtmo_cfg_alpha = v[17];

  // Exactly one of the two switches is set, and a width of 2560 already counts as big.
  r->sw_hdrtmo_big_en = h->width >= 2560 ? 1 : 0;
  r->sw_hdrtmo_nobig_en = h->width >= 2560 ? 0 : 1;
  r->hdrtmo_reserved_switch = 0;
  r->sw_hdrtmo_newhist_en = 0;

  const int m = clamp_mode(r->sw_hdrmge_mode);
  // L is the log2 range of the merged signal: 12 bits plus the octaves added by the exposure
  // ratio. A ratio of 1 gives L = 12, lgmax 24576, lgscl 5461 and lgscl_inv 3072.
  const float L = std::log(hdr_exposure_ratio(*h, m)) / std::log(2.0f) + 12.0f;
  r->sw_hdrtmo_lgmax = saturate_to_uint32(L * 2048.0f);
  r->sw_hdrtmo_lgscl = saturate_to_uint32(16.0f / L * 4096.0f);
  r->sw_hdrtmo_lgscl_inv = saturate_to_uint32(L / 16.0f * 4096.0f);

  // The ratio is previous scale over current scale with 128 as unity, rounded to nearest; a
  // previous 4096 against 5461 gives 96. The first frame has no predecessor and takes 128, and the
  // zero test guards the division. This function only reads the hdrtmo_last_ registers, so they
  // must hold the previous frame's values on entry.
  if (frameIndex == 0 || r->sw_hdrtmo_lgscl == 0) {
    r->sw_hdrtmo_lgscl_ratio = 128;
  } else {
    r->sw_hdrtmo_lgscl_ratio =
        (r->hdrtmo_last_lgscl * 128u + r->sw_hdrtmo_lgscl / 2u) / r->sw_hdrtmo_lgscl;
  }
  // Exposure change since the previous frame, 2048 log units per octave.
  const float em = exposure_product(*h, m);
  float lgratio = 0.0f;
  if (frameIndex > 0 && r->hdrtmo_last_exposure > 0.0f && em > 0.0f) {
    // Halving the exposure gives +2048 and doubling it gives -2048; the first frame or an unusable
    // exposure leaves 0.
    lgratio = std::log(r->hdrtmo_last_exposure / em) / std::log(2.0f) * 2048.0f;
  }
  r->sw_hdrtmo_expl_lgratio = saturate_to_int32(lgratio);

  r->sw_hdrtmo_set_gainoff = 1;
  r->sw_hdrtmo_set_lgmax = r->sw_hdrtmo_lgmax;
  const uint32_t lgmax = r->sw_hdrtmo_lgmax;
  // The lower bound is the smaller of a share of lgmax (in 1/256) and a fixed gap; the upper bound
  // is the larger of a share and lgmax minus a gap. With lgmax 24576, clipratio0 64 and clipgap0
  // 4, the candidates are 6144 and 2048, so lgrange0 is 2048.
  const uint32_t high0 = (lgmax * static_cast<uint32_t>(r->sw_hdrtmo_clipratio0)) >> 8;
  const uint32_t gap0 = static_cast<uint32_t>(r->sw_hdrtmo_clipgap0) << 9;
  r->sw_hdrtmo_set_lgrange0 = std::min(high0, gap0);
  const uint32_t high1 = (lgmax * static_cast<uint32_t>(r->sw_hdrtmo_clipratio1)) >> 8;
  const uint32_t low1 = lgmax - (static_cast<uint32_t>(r->sw_hdrtmo_clipgap1) << 9);
  r->sw_hdrtmo_set_lgrange1 = std::max(high1, low1);

  r->sw_hdrtmo_set_palpha = 46;
  r->sw_hdrtmo_set_lgmin = 1;
  r->sw_hdrtmo_set_weightkey = 76;
  r->sw_hdrtmo_set_lgmean = 1;
  r->sw_hdrtmo_set_lgavgmax = 10338;
}

void adrc_gain_curve_fill(int32_t out[kHdrCurvePoints], int32_t dGain) {
  const float g = static_cast<float>(dGain);
  for (int k = 0; k < kHdrCurvePoints; ++k) {
    // The exponent shrinks quadratically up to k = 16, so the curve climbs from 1024 to dGain. For
    // dGain 4096, k = 0 gives 1024, k = 8 gives 2896 and k = 16 gives 4096; a dGain of 1024 makes
    // it flat.
    const int32_t d = 4096 - 256 * k;
    const int32_t u = (d * d) >> 12;
    out[k] = saturate_to_int32(g * std::pow(g / 1024.0f, -static_cast<float>(u) / 4096.0f));
  }
}

void load_adrc_regs(ImageHeaderCommon* h, HdrRegs* r, uint16_t* toneBuffer, const AdrcPage& page,
                    int32_t dGain, int frameIndex) {
  h->toneWork = toneBuffer;
  if (!page.enabled) return;
  const int32_t* v = page.values;
  r->sw_adrc_position = v[0];
  r->sw_adrc_offset_pow2 = v[1];
  r->sw_adrc_lpdetail_ratio = v[2];
  r->sw_adrc_hpdetail_ratio = v[3];
  r->sw_adrc_weipre_frame = v[4];
  r->sw_adrc_weicur_pix = v[5];
  r->sw_adrc_edge_scl = v[6];
  r->sw_adrc_motion_scl = v[7];
  r->sw_adrc_force_sgm_inv0 = v[8];
  r->sw_adrc_space_sgm_inv0 = v[9];
  r->sw_adrc_space_sgm_inv1 = v[10];
  r->sw_adrc_range_sgm_inv0 = v[11];
  r->sw_adrc_range_sgm_inv1 = v[12];
  r->sw_adrc_weig_bilat = v[13];
  r->sw_adrc_weig_maxl = v[14];
  r->sw_adrc_min_ogain = v[15];
  r->sw_adrc_big_en = v[16];

  // Digital gain, with 1024 as unity, widens the range to be compressed just as the exposure ratio
  // does.
  const float e = hdr_exposure_ratio(*h, r->sw_hdrmge_mode) * static_cast<float>(dGain) / 1024.0f;
  const float L = std::log(e) / std::log(2.0f) + 12.0f;
  const uint32_t o = static_cast<uint32_t>(r->sw_adrc_offset_pow2);
  // A is the output range and B the input range in octaves, both lowered by the offset. The
  // subtraction is unsigned, so the offset has to stay below 12.
  const float A = static_cast<float>(12u - o);
  const float B = L - static_cast<float>(o);
  r->sw_adrc_compres_scl = saturate_to_int32(24576.0f / B);
  r->sw_adrc_lgrange_inv = saturate_to_int32(256.0f / A);

  // The weight of the running average grows with the frames seen: 0 on frame 0, 32 on frame 1, 48
  // on frame 3. With iir_frame 16 it settles at 60.
  const int n = std::min(frameIndex + 1, page.iir_frame);
  r->sw_adrc_iir_weight = n < 1 ? 0 : ((n - 1) * 64) / n;

  // The curve maps t in 0..B onto 0..A; with B = A it is the straight line.
  const float D = A / (B - A);
  // P and Q give y = t x P / (t + Q) slope 1 at t = 0 and the value A at t = B, so dark values
  // pass almost unchanged and the top lands on the output range.
  const float P = A * (1.0f + D);
  const float Q = B * D;
  for (int k = 0; k < kHdrCurvePoints; ++k) {
    // Knots are 1024 apart up to 8192 and 2048 apart beyond, reaching 24576 at k = 16. With A = 12
    // and B = 16, P and Q are both 48; k = 8 gives y = 4.8, stored as 9830, and k = 16 gives 12,
    // stored as 24576.
    const float x = static_cast<float>(k <= 8 ? 1024 * k : 8192 + 2048 * (k - 8));
    const float t = x * B / 24576.0f;
    // When B equals A, D is infinite and the curve formula would yield NaN, hence the separate
    // straight line.
    const float y = B == A ? t * A / B : t * P / (t + Q);
    r->sw_adrc_compres_y[k] = saturate_to_int32(y * 2048.0f);
  }
  std::memcpy(r->sw_adrc_scale_y0, page.scale_y0, sizeof page.scale_y0);
  adrc_gain_curve_fill(r->sw_adrc_gain_y, dGain);
}

}  // namespace pipesim
