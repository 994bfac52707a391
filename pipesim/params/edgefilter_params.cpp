/*
 * Prepares the edge filter registers from a page whose columns are ISO steps. The reader sorts
 * scalar and curve columns into slots by their ISO header, the selector blends two slots linearly
 * in ISO, and the register writer scales floats to fixed point. The kernels stay in float until
 * that last step, so the sum correction in write_kernel_taps acts on the blended kernel.
 * set_edgefilter_regs also reads the sharpen registers, so sharpen V1 has to be written earlier in
 * the same frame.
 */
#include "pipesim/params/edgefilter_params.h"

#include <cmath>
#include <cstring>

#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "EDGEFILTER";

// Smoothing kernel whose elements sum to 1.
constexpr float kKernel3x3_0[9] = {1 / 16.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 16.f};
// Twice the centre impulse minus the smoothing kernel above, which gives 2 - 1/4 = 1.75 in the
// centre and again a sum of 1.
constexpr float kKernel3x3_1[9] = {-1 / 16.f, -1 / 8.f, -1 / 16.f, -1 / 8.f, 1.75f, -1 / 8.f, -1 / 16.f, -1 / 8.f, -1 / 16.f};

// A cell by its table's type, 1048271 when missing.
double cell(TypedCells& doc, const char* table, int row, int col) { return doc.cell(table, row, col); }
// Saturates to 32 bits, then keeps the low 16 as a signed number. A missing cell, 1048271,
// therefore arrives as -305.
int16_t cell16(TypedCells& doc, const char* table, int row, int col) {
  return static_cast<int16_t>(static_cast<uint16_t>(saturate_to_int32(cell(doc, table, row, col))));
}
float cellf(TypedCells& doc, const char* table, int row, int col) { return static_cast<float>(cell(doc, table, row, col)); }

struct Blend {
  int lo, hi;  // slots
  float w;
};

float blend(const float* t, const Blend& b) { return b.w * (t[b.hi] - t[b.lo]) + t[b.lo]; }
// The difference is taken in int, so two distant 16-bit values cannot overflow it.
float blend_x(int16_t lo, int16_t hi, float w) { return w * static_cast<float>(hi - lo) + static_cast<float>(lo); }
// Values 10 and 13 at weight 0.5 give 11.5, stored as 12.
int16_t blend_rounded(int16_t lo, int16_t hi, float w) {
  return static_cast<int16_t>(static_cast<uint16_t>(round_half_away(blend_x(lo, hi, w))));
}

// Rounded scaled element without the 16-bit cut.
int32_t rounded(float value, float scale) { return round_half_away(static_cast<double>(value * scale)); }

}  // namespace

int sharpen_iso_slot(double h) {
  // The negated comparison also turns away NaN, which would otherwise reach the conversion to int.
  if (!(h >= 50.0)) return -1;
  // ISO 6400 is 128 x 50 and gives slot 7. The missing marker 1048271 gives 14, past the last
  // slot, and so becomes -1.
  const int slot = static_cast<int>(std::log2(h / 50.0));
  return slot <= kEdgeFilterSlots - 1 ? slot : -1;
}

// A product outside the signed 16-bit range wraps rather than saturates: 200 x 256 = 51200 becomes
// -14336.
int32_t q16(float value, float scale) {
  return static_cast<int16_t>(static_cast<uint16_t>(round_half_away(static_cast<double>(value * scale))));
}

// Rounding each element separately can shift the kernel's total, so the difference goes to out[0];
// taps[0] has to name the centre. Five elements of 0.2 at scale 64 round to 13 each, 65 in all,
// against an exact 64, so the centre drops to 12. The sums run over all `size` elements, not only
// the emitted taps.
void write_kernel_taps(const float* k, int size, float scale, const int* taps, int count, int32_t* out) {
  for (int i = 0; i < count; ++i) out[i] = q16(k[taps[i]], scale);
  int32_t s = 0;
  float f = 0.0f;
  for (int i = 0; i < size; ++i) {
    s += rounded(k[i], scale);
    f += k[i];
  }
  out[0] += saturate_to_int32(static_cast<double>(f * scale)) - s;
}

void read_edgefilter_params(ParamDoc* page, EdgeFilterTuning* t) {
  TypedCells doc(page, kSection, kMissingCellValue);
  int slots[kEdgeFilterSlots];
  // The header row of this one table decides the slots for the other slot-sorted tables too, so
  // they all have to use the same column order. If two columns give the same slot, the later one
  // overwrites the earlier.
  for (int c = 1; c <= kEdgeFilterSlots; ++c) slots[c - 1] = sharpen_iso_slot(cell(doc, "sw_edgefilter_edge_thed", 0, c));
  for (int c = 1; c <= kEdgeFilterSlots; ++c) {
    const int p = slots[c - 1];
    if (p < 0) continue;
    t->avg_en[p] = cell16(doc, "sw_edgefilter_avg_en", 1, c);
    t->edge_thed[p] = cell16(doc, "sw_edgefilter_edge_thed", 1, c);
    t->src_wgt[p] = cellf(doc, "sw_edgefilter_src_wgt", 1, c);
    t->alpha_adp_en[p] = cell16(doc, "sw_edgefilter_alpha_adp_en", 1, c);
    t->local_alpha[p] = cellf(doc, "sw_edgefilter_denoise_strength", 1, c);
    t->global_alpha[p] = cellf(doc, "sw_edgefilter_denoise_strength", 2, c);
  }
  for (int c = 1; c <= kEdgeFilterSlots; ++c) {
    const int p = slots[c - 1];
    if (p < 0) continue;
    for (int j = 0; j < 8; ++j) {
      t->noise_clip[p][j] = cell16(doc, "sw_edgefilter_noise_clip", j + 1, c);
      t->dog_clip_pos[p][j] = cell16(doc, "sw_edgefilter_dog_clip_pos", j + 1, c);
      t->dog_clip_neg[p][j] = cell16(doc, "sw_edgefilter_dog_clip_neg", j + 1, c);
      t->dog_alpha[p][j] = cellf(doc, "sw_edgefilter_dog_alpha", j + 1, c);
    }
  }
  for (int k = 0; k < kEdgeFilterSlots; ++k) {
    // A constant, not a page value; set_edgefilter_regs turns it into 0.94 x 64 = 60.16, stored as
    // 60.
    t->fixed_weight[k] = 0.94f;
    EdgeFilterKernels& kn = t->kernels[k];
    std::memcpy(kn.edge_kernel_3x3_0, kKernel3x3_0, sizeof kKernel3x3_0);
    std::memset(kn.direct_filter_coeff, 0, sizeof kn.direct_filter_coeff);
    // Fills only the middle row of the 5x5, elements 10 to 14. The column is simply k + 1,
    // whatever the ISO header says.
    for (int r = 0; r < 5; ++r) kn.direct_filter_coeff[10 + r] = cellf(doc, "sw_edgefilter_direct_filter_coeff", r + 1, k + 1);
    std::memset(kn.edge_kernel_5x5_0, 0, sizeof kn.edge_kernel_5x5_0);
    for (int r = 0; r < 3; ++r) {
      // Centres the 3x3 smoothing kernel in a 5x5 with a zero border: its middle element lands at
      // index 12.
      for (int col = 0; col < 3; ++col) kn.edge_kernel_5x5_0[(r + 1) * 5 + col + 1] = kKernel3x3_0[r * 3 + col];
    }
    std::memcpy(kn.edge_kernel_3x3_1, kKernel3x3_1, sizeof kKernel3x3_1);
    std::memset(kn.dog_kernel, 0, sizeof kn.dog_kernel);
    for (int r = 0; r < 6; ++r) kn.dog_kernel[r] = cellf(doc, "sw_edgefilter_dog_kernel", r + 1, k + 1);
  }
}

void select_edgefilter_params(const EdgeFilterTuning& t, EdgeFilterIsoParams* p, int iso) {
  const IsoLadderStep step = iso_ladder_step(iso);
  int hi = step.hi;
  // The weight is linear in ISO, not in slots: ISO 600 on a step from 400 to 800 gives 0.5 between
  // slots 3 and 4.
  float w = static_cast<float>(iso - step.lo) / static_cast<float>(hi - step.lo);
  // On an exact match both ends become the same slot, so the upper slot's content cannot affect
  // the result. This also replaces the 0/0 weight that arises if both ends of the step equal iso.
  if (iso == step.lo) {
    w = 0.0f;
    hi = step.lo;
  }
  const auto slot_of = [](int isoValue) {
    // Rounds to the nearest slot, unlike sharpen_iso_slot, which truncates. The clamp then keeps
    // the array index in range.
    const int s = static_cast<int>(std::lround(std::log2(isoValue / 50.0)));
    return s < 0 ? 0 : (s > kEdgeFilterSlots - 1 ? kEdgeFilterSlots - 1 : s);
  };
  const Blend b{slot_of(step.lo), slot_of(hi), w};
  p->avg_en = blend_rounded(t.avg_en[b.lo], t.avg_en[b.hi], w);
  p->edge_thed = blend_rounded(t.edge_thed[b.lo], t.edge_thed[b.hi], w);
  p->fixed_weight = blend(t.fixed_weight, b);
  p->src_wgt = blend(t.src_wgt, b);
  // Truncated instead of rounded, so a blend between 0 and 1 stays 0 until the weight lands fully
  // on the slot holding 1.
  p->alpha_adp_en =
      static_cast<int16_t>(static_cast<uint16_t>(saturate_to_int32(blend_x(t.alpha_adp_en[b.lo], t.alpha_adp_en[b.hi], w))));
  p->local_alpha = blend(t.local_alpha, b);
  p->global_alpha = blend(t.global_alpha, b);
  for (int j = 0; j < 8; ++j) {
    p->noise_clip[j] = blend_rounded(t.noise_clip[b.lo][j], t.noise_clip[b.hi][j], w);
    p->dog_clip_pos[j] = blend_rounded(t.dog_clip_pos[b.lo][j], t.dog_clip_pos[b.hi][j], w);
    p->dog_clip_neg[j] = blend_rounded(t.dog_clip_neg[b.lo][j], t.dog_clip_neg[b.hi][j], w);
    p->dog_alpha[j] = w * (t.dog_alpha[b.hi][j] - t.dog_alpha[b.lo][j]) + t.dog_alpha[b.lo][j];
  }
  // Treats the kernel struct as one flat run of 93 floats. This holds only while its members are
  // all float arrays; a member of another type would be blended as garbage.
  constexpr int kFloats = static_cast<int>(sizeof(EdgeFilterKernels) / sizeof(float));
  const auto* lo = reinterpret_cast<const float*>(&t.kernels[b.lo]);
  const auto* hiK = reinterpret_cast<const float*>(&t.kernels[b.hi]);
  auto* out = reinterpret_cast<float*>(&p->kernels);
  for (int i = 0; i < kFloats; ++i) out[i] = w * (hiK[i] - lo[i]) + lo[i];
}

void set_edgefilter_regs(IspRegs* regs, const EdgeFilterIsoParams& p, int sharpenInPipeline) {
  VxedgefilterRegs* r = &regs->vxedgefilter;
  r->avg_en = p.avg_en;
  r->sharpen_enabled = sharpenInPipeline ? 1 : 0;
  r->edge_thed = p.edge_thed;
  r->noise_ratio = q16(p.fixed_weight, 64.0f);
  r->src_wgt = q16(p.src_wgt, 256.0f);
  r->alpha_adp_en = p.alpha_adp_en;
  r->denoise_strength_1 = q16(p.local_alpha, 256.0f);
  r->denoise_strength_2 = q16(p.global_alpha, 256.0f);
  for (int j = 0; j < 8; ++j) {
    r->noise_clip[j] = p.noise_clip[j];
    r->dog_clip_pos[j] = p.dog_clip_pos[j];
    r->dog_clip_neg[j] = p.dog_clip_neg[j];
    r->dog_alpha[j] = q16(p.dog_alpha[j], 64.0f);
  }
  // Element indices from the centre outwards, one for each distinct position of a symmetric
  // kernel. The centre comes first because write_kernel_taps corrects the first tap.
  static constexpr int k3x3[3] = {4, 1, 0};
  static constexpr int kDirect[3] = {12, 11, 10};
  static constexpr int k5x5[6] = {12, 7, 6, 2, 1, 0};
  static constexpr int kDog[6] = {0, 1, 2, 3, 4, 5};
  const EdgeFilterKernels& k = p.kernels;
  write_kernel_taps(k.edge_kernel_3x3_0, 9, 128.0f, k3x3, 3, r->edge_kernel_3x3_0);
  write_kernel_taps(k.direct_filter_coeff, 25, 64.0f, kDirect, 3, r->direct_filter_coeff);
  write_kernel_taps(k.edge_kernel_5x5_0, 25, 64.0f, k5x5, 6, r->activity_kernel);
  write_kernel_taps(k.edge_kernel_3x3_1, 9, 16.0f, k3x3, 3, r->guide_kernel);
  write_kernel_taps(k.dog_kernel, 25, 64.0f, kDog, 6, r->dog_kernel);
  std::memcpy(r->sharp_luma_point, regs->vxsharpen.v1.luma_point, sizeof r->sharp_luma_point);
}

}  // namespace pipesim
