/*
 * Turns the BAYERNR page into register values in three stages that must run in order.
 * read_bayernr_params fills the tuning fields of one version, select_bayernr_params reduces the
 * per-ISO columns to single values, and set_bayernr_regs scales both to integers, mostly with 1024
 * or 256 standing for 1.0. The last stage still needs the tuning for values that do not depend on
 * ISO, for the per-exposure filter lookup and for the V2 rows with their own header ISOs. The
 * later stages also process the fields of the version that was not read, so the tuning must be
 * zeroed before the read.
 */
#include "pipesim/params/bayernr_params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "BAYERNR";
// The last step jumps from 256 to 4096, so gain 2176 lies halfway between entries 8 and 9. Entries
// 10 to 13 of a row are not reached through this ladder.
constexpr int kGainLadder[10] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 4096};

float fcell(ParamDoc* doc, const char* table, int row, int col) { return cell_float(doc, kSection, table, row, col); }
int32_t icell(ParamDoc* doc, const char* table, int row, int col) { return cell_int(doc, kSection, table, row, col); }

void read_iso_row(ParamDoc* doc, const char* table, bool integer, BayerNrIsoRow* out) {
  for (int c = 0; c < kBayerNrIsoColumns; ++c) {
    out->headerIso[c] = icell(doc, table, 0, c + 1);
    out->value[c] = integer ? static_cast<float>(icell(doc, table, 1, c + 1)) : fcell(doc, table, 1, c + 1);
  }
}

// Linear in the gain between ladder steps; a later matching pair wins.
float ladder_value(const float* entries, int gain, int steps, float above) {
  int pair = -1;
  for (int i = 0; i + 1 < steps; ++i) {
    // Both ends are inclusive, so gain 2 matches the pairs 1..2 and 2..4. The later one gives
    // weights 1 and 0 and thus exactly entries[1]; gain 3 averages entries[1] and entries[2].
    if (kGainLadder[i] <= gain && gain <= kGainLadder[i + 1]) pair = i;
  }
  // Without a pair the gain is below 1 or beyond the last step in use, since neighbouring pairs
  // share their ends.
  if (pair < 0) return gain < 1 ? entries[0] : above;
  const int lo = kGainLadder[pair], hi = kGainLadder[pair + 1];
  const float span = static_cast<float>(hi - lo);
  const float wLo = static_cast<float>(hi - gain) / span;
  const float wHi = static_cast<float>(gain - lo) / span;
  return wLo * entries[pair] + wHi * entries[pair + 1];
}

int32_t trunc_scaled(float value, float scale) { return saturate_to_int32(value * scale); }

}  // namespace

// Splits x = a + 256 into a power of two and a remainder, looks the remainder up in a 64-segment
// log table with linear interpolation, and adds the exponent. For a = 128, x is 384, n is 8 and
// the remainder falls on table entry 32, which gives 2396, or 4096 x log2(1.5).
int32_t bayernr_log2_fixed(int64_t a) {
  static const auto table = [] {
    std::array<int64_t, 65> t{};
    // Entry 64 exists only as the right-hand neighbour of segment 63, read below as f + 1.
    for (int k = 0; k <= 64; ++k) t[static_cast<size_t>(k)] = static_cast<int64_t>(std::floor(65536.0 * std::log2(1.0 + k / 64.0)));
    return t;
  }();
  // The clamp keeps x within 1 .. 2^31 - 1, so a set bit is always found and the products below
  // fit in 64 bits.
  const int64_t x = std::clamp<int64_t>(a, -255, (int64_t{1} << 31) - 257) + 256;
  int n = 31;
  while (n > 0 && !((x >> n) & 1)) --n;
  const int64_t d = int64_t{1} << n;
  // Position within the octave in 1/64 steps with 16 fraction bits: f is the segment and r the
  // fraction inside it.
  const int64_t e = ((x - d) * 64 * 65536) / d;
  const int64_t f = e >> 16;
  const int64_t r = e - 65536 * f;
  // The sum has 32 fraction bits. Subtracting 8 from n removes the log2 of 256, and adding 2^19
  // rounds the final shift down to 12 fraction bits.
  const int64_t v = (65536 - r) * table[static_cast<size_t>(f)] + r * table[static_cast<size_t>(f + 1)] +
                    (static_cast<int64_t>(n) - 8) * (int64_t{1} << 32) + (int64_t{1} << 19);
  return static_cast<int32_t>(v >> 20);
}

float bayernr_ladder_value(const float entries[kBayerNrIsoColumns], int gain) {
  return ladder_value(entries, std::max(gain, 1), 10, entries[9]);
}

float bayernr_exposure_value(const float entries[kBayerNrIsoColumns], int gain) {
  return ladder_value(entries, gain, 9, entries[8]);
}

float bayernr_interp_iso_row(const BayerNrIsoRow& row, int iso) {
  for (int i = 0; i < kBayerNrIsoColumns - 1; ++i) {
    const int lo = row.headerIso[i], hi = row.headerIso[i + 1];
    // The half-open test means two equal header ISOs never match, so span cannot be 0. An ISO
    // equal to the last header falls through to the last column.
    if (lo <= iso && iso < hi) {
      const float span = static_cast<float>(hi - lo);
      return static_cast<float>(hi - iso) / span * row.value[i] + static_cast<float>(iso - lo) / span * row.value[i + 1];
    }
  }
  return iso < row.headerIso[0] ? row.value[0] : row.value[kBayerNrIsoColumns - 1];
}

// The version text decides which keys are read. A text that starts with neither V1 nor V2,
// including the empty one for a missing row, leaves everything but the version untouched.
void read_bayernr_params(ParamDoc* doc, BayerNrTuning* t) {
  const int row = find_pipeline_row(doc, "BAYER_NR");
  const char* version = row > 0 ? page_cell(doc, "PipeLine", "pipeline", row, 2) : nullptr;
  std::snprintf(t->version, sizeof t->version, "%s", version ? version : "");
  if (std::strncmp(t->version, "V1", 2) == 0) {
    for (int c = 0; c < kBayerNrIsoColumns; ++c) {
      t->filtpar[c] = fcell(doc, "sw_rawnr_filtpar", 1, c + 1);
      for (int k = 0; k < 8; ++k) t->luratio[c][k] = fcell(doc, "sw_rawnr_luratio0-7", k + 1, c + 1);
      for (int k = 0; k < 4; ++k) t->fixw[c][k] = fcell(doc, "sw_rawnr_fixw0-3", k + 1, c + 1);
    }
    // This table starts at column 0, unlike the per-ISO tables, whose data start at column 1.
    for (int k = 0; k < 8; ++k) t->lulevel[k] = fcell(doc, "sw_rawnr_lulevel0-7", 1, k);
    t->lamda = page_int(doc, kSection, "sw_rawnr_lamda");
    t->gauss_en = page_int(doc, kSection, "sw_rawnr_gauss_en");
    for (int k = 0; k < 4; ++k) t->rbgain_offs_and_filp[k] = icell(doc, "rbgain_offs_and_filp", k, 1);
    t->edgesoftness = static_cast<float>(text_float(page_value(doc, kSection, "sw_rawnr_edgesoftness")));
    t->gauss_weight0 = static_cast<float>(text_float(page_value(doc, kSection, "sw_rawnr_gauss_weight0")));
    t->gauss_weight1 = static_cast<float>(text_float(page_value(doc, kSection, "sw_rawnr_gauss_weight1")));
  } else if (std::strncmp(t->version, "V2", 2) == 0) {
    t->tnr_enable = page_int(doc, kSection, "sw_bayertnr_enable");
    t->dnr2d_enable = page_int(doc, kSection, "sw_bayer2dnr_enable");
    // The 2-D strength comes from a different table when the temporal filter is on, so tnr_enable
    // has to be read first.
    const char* strength = t->tnr_enable == 0 ? "sw_bayernr_filter_strength" : "sw_bayertnr_sp_fltstreng";
    for (int c = 0; c < kBayerNrIsoColumns; ++c) t->filter_strength[c] = fcell(doc, strength, 1, c + 1);
    for (int k = 0; k < kBayerNrSigmaPoints; ++k) {
      // Column 0 holds the luma point of the row; the ISO columns follow it.
      t->filter_sigma_luma[k] = icell(doc, "sw_bayernr_filter_sigma", k + 1, 0);
      for (int c = 0; c < kBayerNrIsoColumns; ++c) t->filter_sigma[c][k] = icell(doc, "sw_bayernr_filter_sigma", k + 1, c + 1);
    }
    for (int c = 0; c < kBayerNrIsoColumns; ++c) {
      t->filter_edgesofts[c] = fcell(doc, "sw_bayernr_filter_edgesofts", 1, c + 1);
      t->soft_threshold_ratio[c] = fcell(doc, "sw_bayernr_filter_soft_threshold_ratio", 1, c + 1);
      t->out_wgt[c] = fcell(doc, "sw_bayernr_filter_out_wgt", 1, c + 1);
    }
    for (int k = 0; k < kBayerNrSigmaPoints; ++k) {
      t->tnr_sigma_luma[k] = icell(doc, "sw_bayertnr_sigma", k + 1, 0);
      for (int c = 0; c < kBayerNrIsoColumns; ++c) t->tnr_sigma[c][k] = icell(doc, "sw_bayertnr_sigma", k + 1, c + 1);
    }
    read_iso_row(doc, "sw_bayernr_gauss_guide", true, &t->gauss_guide);
    read_iso_row(doc, "sw_bayertnr_fltstreng", false, &t->tnr_fltstreng);
    read_iso_row(doc, "sw_bayertnr_softwgt", false, &t->tnr_softwgt);
  }
}

void select_bayernr_params(const BayerNrTuning& t, BayerNrIsoParams* p, int iso) {
  // Integer division drops part of the ISO: 199 gives gain 3, the same as 150. ISO below 50 is
  // raised to gain 1.
  const int g = std::max(iso / 50, 1);
  float column[kBayerNrIsoColumns];
  // The tuning is indexed by ISO first, so one point's values across ISO are gathered into a
  // contiguous row for the ladder.
  auto pick = [&](auto entryOf) {
    for (int c = 0; c < kBayerNrIsoColumns; ++c) column[c] = static_cast<float>(entryOf(c));
    return bayernr_ladder_value(column, g);
  };
  p->filtpar = bayernr_ladder_value(t.filtpar, g);
  for (int k = 0; k < 8; ++k) p->luratio[k] = pick([&](int c) { return t.luratio[c][k]; });
  for (int k = 0; k < 4; ++k) p->fixw[k] = pick([&](int c) { return t.fixw[c][k]; });
  p->filter_strength = bayernr_ladder_value(t.filter_strength, g);
  for (int k = 0; k < kBayerNrSigmaPoints; ++k) {
    p->filter_sigma[k] = saturate_to_int32(pick([&](int c) { return t.filter_sigma[c][k]; }));
    p->tnr_sigma[k] = saturate_to_int32(pick([&](int c) { return t.tnr_sigma[c][k]; }));
  }
  p->filter_edgesofts = bayernr_ladder_value(t.filter_edgesofts, g);
  p->soft_threshold_ratio = bayernr_ladder_value(t.soft_threshold_ratio, g);
  p->out_wgt = bayernr_ladder_value(t.out_wgt, g);
}

// Writes the V1, 2-D and temporal blocks whatever the version; the version text is consulted only
// for the last three temporal values.
void set_bayernr_regs(const ImageHeaderCommon& h, BayerNrRegs* r, const BayerNrTuning& t, const BayerNrIsoParams& p,
                      int iso) {
  const int count = h.frameCount;
  r->bayernr_framenum_hdr = count;
  r->bayernr_fix_halfPatch = 1;
  r->bayernr_fix_halfBlock = 1;
  for (int k = 0; k < 7; ++k) r->bayernr_fix_lulevel[k] = bayernr_log2_fixed(trunc_scaled(t.lulevel[k], 16.0f));
  // The top level is fixed at 4095 instead of being taken from the table.
  r->bayernr_fix_lulevel[7] = bayernr_log2_fixed(4095);
  for (int k = 0; k < 8; ++k) r->bayernr_fix_luRatio[k] = trunc_scaled(p.luratio[k], 1024.0f);
  r->bayernr_peaknoisesigma = t.lamda;
  r->bayernr_gauss_en = t.gauss_en;
  for (int k = 0; k < 4; ++k) r->bayernr_fix_w[k] = trunc_scaled(p.fixw[k], 1024.0f);
  for (int k = 0; k < 3; ++k) {
    // Both factors are integers with the weight scaled by 1024, so the shift by 10 removes that
    // scale. The 64-bit product avoids overflow.
    const int64_t product = static_cast<int64_t>(r->bayernr_fix_w[k]) * r->bayernr_peaknoisesigma;
    r->bayernr_wlamda[k] = saturate_to_int32(static_cast<double>(product >> 10));
  }
  if (count <= 1) {
    r->bayernr_fix_filtPar[0] = trunc_scaled(p.filtpar, 1024.0f);
    r->bayernr_gausskparsq = 173312;
  } else {
    const int last = std::min(count, 3) - 1;
    // Exposure is gain x 50 x time, and the last frame in use, at most the third, is the
    // reference.
    const float eLast = (h.expGain[last] * 50.0f) * h.expTime[last];
    for (int f = 0; f <= last; ++f) {
      const float filter = bayernr_exposure_value(t.filtpar, saturate_to_int32(h.expGain[f]));
      const float e = (h.expGain[f] * 50.0f) * h.expTime[f];
      // A frame with 1/16 of the reference exposure gets s = 4, hence a gain of 4096 and a filter
      // strength four times as large. The reference frame itself gets 1024.
      const float s = std::sqrt(eLast / e);
      r->bayernr_fix_dgains[f] = trunc_scaled(s, 1024.0f);
      r->bayernr_fix_filtPar[f] = saturate_to_int32((filter * s) * 1024.0f);
    }
    r->bayernr_gausskparsq = 1354;
  }
  r->bayernr_sigmaPar = 0;
  r->bayernr_thld_diff = 307200;
  r->bayernr_thld_chanelw = 102;
  r->bayernr_pix_diff = 16383;
  r->bayernr_log_bypass = 0;
  r->bayernr_rgain_offs = t.rbgain_offs_and_filp[0];
  r->bayernr_rgain_filp = t.rbgain_offs_and_filp[1];
  r->bayernr_bgain_offs = t.rbgain_offs_and_filp[2];
  r->bayernr_bgain_filp = t.rbgain_offs_and_filp[3];
  r->bayernr_gray_mode = 0;
  r->bayernr_edgesoftness = trunc_scaled(t.edgesoftness, 1024.0f);
  const int32_t w0 = trunc_scaled(t.gauss_weight0, 256.0f);
  const int32_t w1 = trunc_scaled(t.gauss_weight1, 256.0f);
  // A weight that scales to 0 is replaced by 256, which is 1.0 at this scale.
  r->bayernr_gauss_weight0 = w0 == 0 ? 256 : w0;
  r->bayernr_gauss_weight1 = w1 == 0 ? 256 : w1;

  // 2-D filter.
  r->bayernr_edge_filter_en = 0;
  std::fill(std::begin(r->bayernr_edge_filter_x), std::end(r->bayernr_edge_filter_x), 0);
  std::fill(std::begin(r->bayernr_edge_filter_y), std::end(r->bayernr_edge_filter_y), 0);
  r->sw_bltflt_streng = trunc_scaled(p.filter_strength, 256.0f);
  for (int k = 0; k < kBayerNrSigmaPoints; ++k) {
    r->sw_sigma_x[k] = bayernr_log2_fixed(t.filter_sigma_luma[k]);
    r->sw_sigma_y[k] = p.filter_sigma[k];
  }
  r->bayernr_filter_edgesofts = trunc_scaled(p.filter_edgesofts, 1024.0f);
  // Only the integer part of the edge softness shapes the kernel.
  const float s = static_cast<float>(r->bayernr_filter_edgesofts / 1024);
  static const int kSquaredDistance[8] = {32, 20, 16, 18, 10, 8, 4, 2};
  for (int k = 0; k < 8; ++k) {
    // Gaussian exponent d / (2 s^2): with s = 2 the first distance, 32, gives 4. When s is 0, as
    // with an unset edge softness, the exponent is infinite and every weight becomes 0.
    const float tk = static_cast<float>(kSquaredDistance[k]) / ((2.0f * s) * s);
    r->bayernr_gauss_exp[k] = trunc_scaled(tk, 256.0f);
    r->bayernr_gauss_wgt[k] = trunc_scaled(std::exp(-tk), 1024.0f);
  }
  r->sw_baynr_softthld = trunc_scaled(p.soft_threshold_ratio, 1024.0f);
  r->sw_baynr_reg_w1 = trunc_scaled(p.out_wgt, 1024.0f);
  r->bayernr2d_gray_mode = 0;
  // Has to follow the exposure loop that writes bayernr_fix_dgains; the division turns 1024 = 1.0
  // into 256 = 1.0.
  for (int k = 0; k < 3; ++k) r->bayernr_sw_dgains[k] = r->bayernr_fix_dgains[k] / 4;
  r->sw_baynr_diff_thld = 1024;
  r->sw_baynr_pix_diff = 16383;

  // Temporal filter.
  r->bayertnr_enable = t.tnr_enable;
  r->bayer2dnr_enable = t.dnr2d_enable;
  r->bayertnr_sigratio = 384;
  r->bayertnr_lo_clipwgt = 896;
  r->bayertnr_hi_clipwgt = 896;
  r->bayertnr_word0 = 0;
  r->bayertnr_word1 = 1024;
  for (int k = 0; k < kBayerNrSigmaPoints; ++k) {
    r->bayertnr_luma_point[k] = bayernr_log2_fixed(t.tnr_sigma_luma[k]);
    r->bayertnr_sigma[k] = p.tnr_sigma[k];
  }
  if (std::strncmp(t.version, "V2", 2) == 0) {
    const float guide = bayernr_interp_iso_row(t.gauss_guide, iso);
    r->sw_baynr_gaus_en = guide != 0.0f ? 1 : 0;  // NaN counts as not 0
    // The V2 strength is capped at 1023, so a table value of 1.0 (1024) loses one step.
    r->bayertnr_strength = std::clamp(trunc_scaled(bayernr_interp_iso_row(t.tnr_fltstreng, iso), 1024.0f), 0, 1023);
    r->bayertnr_softwgt = trunc_scaled(bayernr_interp_iso_row(t.tnr_softwgt, iso), 1024.0f);
  } else {
    r->sw_baynr_gaus_en = 0;
    r->bayertnr_strength = 1024;
    r->bayertnr_softwgt = 0;
  }
}

}  // namespace pipesim
