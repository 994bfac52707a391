/*
 * Turns the GIC tuning page into register values in two stages. read_gic_params fills a GicTuning
 * that is kept between frames; set_gic_regs then has select_gic_params blend two neighbouring
 * columns of it for the current ISO and stores the result in one slot of the register block. The
 * integer fields travel as an array through both stages, so their order in kIntRows ties page,
 * columns and registers together. set_gic_sqrt_table depends on neither the page nor the ISO.
 */
#include "pipesim/params/gic_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "GIC";
// The grid steps by 128 up to 1024, then by 512 up to 4096. Every column gets the same grid, so
// blending two columns gives it back unchanged.
constexpr int16_t kNoiseLuma[kGicNoisePoints] = {0,    128,  256,  384,  512,  640,  768, 896,
                                                 1024, 1536, 2048, 2560, 3072, 3584, 4096};

struct IntRow {
  const char* table;
  int row;
  bool scaled;  // multiplied by the bit-depth factor
};
// Index i here is also GicColumn::ints[i] and entry i of the pointer list in set_gic_regs.
// Inserting or moving a row in one place only sends values to the wrong registers, with no compile
// error.
constexpr IntRow kIntRows[kGicIntFields] = {
    {"sw_min_busy_thre", 1, true},     {"sw_min_grad_thr", 1, true},      {"sw_min_grad_thr", 2, true},
    {"sw_k_grad", 1, false},           {"sw_k_grad", 2, false},           {"sw_smoothness_gb", 1, true},
    {"sw_smoothness_gb", 2, true},     {"sw_gb_thre", 1, true},           {"sw_maxCor", 1, true},
    {"sw_maxCor", 2, true},            {"sw_maxCutV", 1, true},           {"sw_dark_thre", 1, true},
    {"sw_dark_thre", 2, true},         {"sw_k_grad_dark", 1, false},      {"sw_k_grad_dark", 2, false},
    {"sw_min_grad_thr_dark", 1, true}, {"sw_min_grad_thr_dark", 2, true},
};

int32_t switch_value(ParamDoc* doc, const char* table) {
  const char* text = page_cell(doc, kSection, table, 0, 0);
  return text ? saturate_to_int32(std::atof(text)) : 0;
}

// atof of a cell, truncated; a missing cell leaves `field` as it is.
void read_kept(ParamDoc* doc, const char* table, int row, int col, int32_t* field) {
  const char* text = page_cell(doc, kSection, table, row, col);
  if (text) *field = saturate_to_int32(static_cast<float>(std::atof(text)));
}

float blend_float(float lo, float hi, int w) { return lo + (static_cast<float>(w) / 16.0f) * (hi - lo); }

}  // namespace

// Samples 128 x sqrt(x) at x = 1, 1.5 ... 4 and truncates: entry 0 is 128, entry 2 is 181 and
// entry 6 is 256.
void set_gic_sqrt_table(GicRegs* r) {
  for (int i = 0; i < 7; ++i) r->gic_sqrt_table[i] = static_cast<int32_t>(128.0 * std::sqrt(1.0 + i / 2.0));
}

void read_gic_params(ParamDoc* doc, GicTuning* t) {
  // With no page nothing is written, so the tuning must already hold usable values.
  if (!doc) return;
  // The three switches have a single cell each rather than one per ISO, so they are read once and
  // copied into every column.
  const int32_t edge = switch_value(doc, "sw_edge_en");
  const int32_t ratio = switch_value(doc, "sw_gr_ration");
  const int32_t noiseCut = switch_value(doc, "sw_noise_cut_en");
  for (int k = 0; k < kGicColumns; ++k) {
    GicColumn& c = t->column[k];
    const int col = k + 1;
    for (int i = 0; i < kGicIntFields; ++i) {
      c.ints[i] = saturate_to_int32(text_float(page_cell(doc, kSection, kIntRows[i].table, kIntRows[i].row, col)));
    }
    // Row 2 is read before row 1 because floats[] keeps the Hi value ahead of the Lo value;
    // sw_Scale below follows the same pattern. The two limits lose their fraction here although
    // they are stored as floats.
    c.floats[0] = static_cast<float>(saturate_to_int32(text_float(page_cell(doc, kSection, "sw_GValueLimit", 2, col))));
    c.floats[1] = static_cast<float>(saturate_to_int32(text_float(page_cell(doc, kSection, "sw_GValueLimit", 1, col))));
    c.floats[2] = cell_float(doc, kSection, "sw_textureStrength", 1, col);
    c.floats[3] = cell_float(doc, kSection, "sw_globalStrength", 1, col);
    c.floats[4] = cell_float(doc, kSection, "sw_Scale", 2, col);
    c.floats[5] = cell_float(doc, kSection, "sw_Scale", 1, col);
    c.noiseCurve_0 = cell_float(doc, kSection, "noiseCurve", 1, col);
    c.noiseCurve_1 = cell_float(doc, kSection, "noiseCurve", 2, col);
    read_kept(doc, "noiseCut", 1, col, &c.sw_noise_coea);
    read_kept(doc, "noiseCut", 2, col, &c.sw_noise_coeb);
    read_kept(doc, "noiseCut", 3, col, &c.sw_diff_clip);
    c.sw_edge_en = edge;
    c.sw_gr_ration = ratio;
    c.sw_noise_cut_en = noiseCut;
    c.gr_ration_en = ratio > 0 ? 1 : 0;
    for (int i = 0; i < kGicNoisePoints; ++i) {
      c.noise_luma[i] = kNoiseLuma[i];
      // Noise model sigma = c0 x sqrt(luma) + c1, floored at 0. With c0 = 2 and c1 = -10, luma 0
      // gives -10 and is stored as 0, while luma 256 gives 22.
      const float sigma = c.noiseCurve_0 * std::sqrt(static_cast<float>(kNoiseLuma[i])) + c.noiseCurve_1;
      c.noise_sigma[i] = sigma < 0.0f ? 0.0f : sigma;
    }
  }
  for (int k = 0; k < kGicColumns; ++k) {
    read_kept(doc, "noiseParam", 1, k + 1, &t->column[k].noiseParam_0);
    read_kept(doc, "noiseParam", 2, k + 1, &t->column[k].noiseParam_1);
  }
}

// Finds the smallest j with iso <= 100 x 2^j, then the position of the ISO above 50 x 2^j in
// sixteenths, truncated. ISO 300 gives j = 2, base 200 and weight 8. ISO 400 stays at j = 2 with
// weight 16, which is column 3 in full. The lower column never exceeds 7, so lower + 1 stays
// inside the nine columns.
GicIsoWeight gic_iso_weight(int iso) {
  if (iso <= 50) return {0, 0};
  if (iso > 12800) return {7, 16};
  int j = 0;
  while (iso > (100 << j)) ++j;
  const int base = 50 << j;
  return {j, (iso - base) * 16 / base};
}

int32_t gic_blend_int(int32_t lo, int32_t hi, int w) {
  const int32_t l = static_cast<int16_t>(lo), h = static_cast<int16_t>(hi);
  // Adding 8 before the shift rounds to nearest: lo 10, hi 13 and w 8 give (24 + 160 + 8) >> 4 =
  // 12. With w = 16 the result is exactly hi.
  return (w * (h - l) + 16 * l + 8) >> 4;
}

GicColumn select_gic_params(const GicTuning& t, int iso) {
  const GicIsoWeight iw = gic_iso_weight(iso);
  const GicColumn& lo = t.column[iw.lower];
  const GicColumn& hi = t.column[iw.lower + 1];
  const int w = iw.w;
  GicColumn s = lo;
  for (int i = 0; i < kGicIntFields; ++i) s.ints[i] = gic_blend_int(lo.ints[i], hi.ints[i], w);
  s.sw_noise_coea = gic_blend_int(lo.sw_noise_coea, hi.sw_noise_coea, w);
  s.sw_noise_coeb = gic_blend_int(lo.sw_noise_coeb, hi.sw_noise_coeb, w);
  s.sw_diff_clip = gic_blend_int(lo.sw_diff_clip, hi.sw_diff_clip, w);
  s.noiseParam_0 = gic_blend_int(lo.noiseParam_0, hi.noiseParam_0, w);
  s.noiseParam_1 = gic_blend_int(lo.noiseParam_1, hi.noiseParam_1, w);
  for (int i = 0; i < kGicFloatFields; ++i) s.floats[i] = blend_float(lo.floats[i], hi.floats[i], w);
  s.noiseCurve_0 = blend_float(lo.noiseCurve_0, hi.noiseCurve_0, w);
  s.noiseCurve_1 = blend_float(lo.noiseCurve_1, hi.noiseCurve_1, w);
  for (int i = 0; i < kGicNoisePoints; ++i) {
    s.noise_sigma[i] = blend_float(lo.noise_sigma[i], hi.noise_sigma[i], w);
    s.noise_luma[i] = static_cast<int16_t>(blend_float(lo.noise_luma[i], hi.noise_luma[i], w));
  }
  // Switches come from the first column.
  const GicColumn& first = t.column[0];
  s.sw_edge_en = first.sw_edge_en;
  s.gr_ration_en = first.gr_ration_en;
  s.sw_gr_ration = first.sw_gr_ration;
  s.sw_noise_cut_en = first.sw_noise_cut_en;

  // Scaling comes after the blend because gic_blend_int keeps only 16 bits of its inputs: 10000 x
  // 4 would already turn negative there. A depth of 12 gives factor 4, and depths of 10 or less
  // leave the values alone. The shift stops at 20, so the 64-bit product cannot overflow and is
  // still exact as a double.
  const int64_t factor = t.bitDepth > 10 ? int64_t{1} << std::min(t.bitDepth - 10, 20) : 1;
  for (int i = 0; i < kGicIntFields; ++i) {
    if (kIntRows[i].scaled) s.ints[i] = saturate_to_int32(static_cast<double>(s.ints[i] * factor));
  }
  return s;
}

void set_gic_regs(GicRegs* r, const GicTuning& t, int iso, int slot) {
  const GicColumn s = select_gic_params(t, iso);
  // Register arrays in kIntRows order; the copy below relies on matching positions.
  int32_t* ints[kGicIntFields] = {r->min_busy_thre, r->min_grad_thr1, r->min_grad_thr2, r->k_grad1,
                                  r->k_grad2,       r->smoothness_gb, r->smoothness_gb_weak, r->gb_thre,
                                  r->maxCorV,       r->maxCorVboth,   r->maxCutV,       r->dark_thre,
                                  r->dark_threHi,   r->k_grad1_dark,  r->k_grad2_dark,  r->min_grad_thr_dark1,
                                  r->min_grad_thr_dark2};
  for (int i = 0; i < kGicIntFields; ++i) ints[i][slot] = s.ints[i];
  float* floats[kGicFloatFields] = {r->GValueLimitHi,   r->GValueLimitLo, r->textureStrength,
                                    r->globalStrength, r->ScaleHi,       r->ScaleLo};
  for (int i = 0; i < kGicFloatFields; ++i) floats[i][slot] = s.floats[i];
  float* curve = r->noiseCurve[slot];
  curve[0] = s.noiseCurve_0;
  curve[1] = s.noiseCurve_1;
  // The curve entry carries the first three sigmas again, at luma 0, 128 and 256, next to the two
  // coefficients.
  curve[2] = s.noise_sigma[0];
  curve[3] = s.noise_sigma[1];
  curve[4] = s.noise_sigma[2];
  for (int i = 0; i < kGicNoisePoints; ++i) {
    r->noise_sigma[slot][i] = s.noise_sigma[i];
    r->noise_luma[slot][i] = s.noise_luma[i];
    // The _fix registers hold the same values with 7 fraction bits, so a sigma of 1.5 becomes 192.
    // Luma and the GValue limits are converted without that factor.
    r->noise_sigma_fix[slot][i] = saturate_to_int32(s.noise_sigma[i] * 128.0f);
    r->noise_luma_fix[slot][i] = s.noise_luma[i];
  }
  r->GValueLimitHi_fix[slot] = saturate_to_int32(r->GValueLimitHi[slot]);
  r->GValueLimitLo_fix[slot] = saturate_to_int32(r->GValueLimitLo[slot]);
  r->textureStrength_fix[slot] = saturate_to_int32(r->textureStrength[slot] * 128.0f);
  r->globalStrength_fix[slot] = saturate_to_int32(r->globalStrength[slot] * 128.0f);
  r->ScaleHi_fix[slot] = saturate_to_int32(r->ScaleHi[slot] * 128.0f);
  r->ScaleLo_fix[slot] = saturate_to_int32(r->ScaleLo[slot] * 128.0f);
  // From here on the registers have no slot index, so a call for another slot overwrites them.
  r->sw_edge_en = s.sw_edge_en;
  r->gr_ration_en = s.gr_ration_en;
  r->sw_gr_ration = s.sw_gr_ration;
  r->sw_noise_cut_en = s.sw_noise_cut_en;
  r->sw_noise_coea = s.sw_noise_coea;
  r->sw_noise_coeb = s.sw_noise_coeb;
  r->sw_diff_clip = s.sw_diff_clip;
  r->noiseParam[0] = s.noiseParam_0;
  r->noiseParam[1] = s.noiseParam_1;
}

}  // namespace pipesim
