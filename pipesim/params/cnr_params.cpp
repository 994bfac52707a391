/*
 * Turns the VXCNR section into the 48 words of the CNR register block. One descriptor table drives
 * both halves: read_table_fields uses it to fill a TableFieldTuning, and write_table_fields uses
 * it again to lay the values for an ISO out as consecutive words. Two words cannot come from the
 * table, because they combine an already converted sigma with the YUV bit depth. They are computed
 * last, from registers written a moment earlier.
 */
#include "pipesim/params/cnr_params.h"

#include <algorithm>

#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

using K = FieldKind;
using C = FieldConversion;

// Register order; the two derived words (18, 19) are placeholders here.
constexpr TableField kFields[] = {
    {K::kConstant, nullptr, 0, 2, 0, C::kScale, 0},                        // hf_bypass, hflf_bypass
    {K::kIsoFloat, "color_saturation_adjust_grad", 1, 1, 1, C::kScale, 0},
    {K::kIsoFloat, "color_saturation_adjust_grad", 2, 1, 16, C::kScale, 0},
    {K::kConstant, nullptr, 0, 1, 0, C::kScale, 1},                        // fixed_gain_en
    {K::kConstant, nullptr, 0, 1, 0, C::kScale, 16},                       // fixed_gain
    {K::kConstant, nullptr, 0, 1, 0, C::kScale, 128},                      // gain_scale
    {K::kIsoInt, "hf_downSample", 1, 1, 0, C::kScale, 0},
    {K::kIsoInt, "hf_downSample", 2, 1, 0, C::kScale, 0},
    {K::kIsoInt, "hf_downSample", 3, 1, 0, C::kScale, 0},
    {K::kIsoInt, "hf_median", 1, 1, 0, C::kScale, 0},
    {K::kIsoFloat, "hf_denoise_strength", 1, 1, 16, C::kScale, 0},
    {K::kIsoInt, "hf_median", 2, 1, 0, C::kScale, 0},
    {K::kIsoInt, "hf_bf", 1, 1, 0, C::kScale, 0},
    {K::kIsoFloat, "hf_denoise_strength", 2, 1, 13914, C::kInverse, 0},  // hf_sigma
    {K::kIsoFloat, "hf_bf", 2, 1, 1, C::kScale, 0},
    {K::kIsoFloat, "hf_denoise_strength", 3, 1, 16, C::kScale, 0},
    {K::kConstant, nullptr, 0, 2, 0, C::kScale, 0},                        // lf_y_mul, lf_c_mul
    {K::kIsoFloat, "hf_denoise_strength", 4, 1, 128, C::kScale, 0},
    {K::kIsoInt, "hf_bf", 3, 1, 0, C::kScale, 0},
    {K::kIsoInt, "hf_bf", 4, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_downSample", 1, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_downSample", 2, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_downSample", 3, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_median", 1, 1, 0, C::kScale, 0},
    {K::kIsoFloat, "lf_denoise_strength", 1, 1, 16, C::kScale, 0},
    {K::kIsoInt, "lf_median", 2, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_bf", 1, 1, 0, C::kScale, 0},
    {K::kIsoFloat, "lf_denoise_strength", 2, 1, 13914, C::kInverse, 0},  // lf_sigma
    {K::kIsoFloat, "lf_bf", 2, 1, 1, C::kScale, 0},
    {K::kIsoFloat, "lf_denoise_strength", 3, 1, 16, C::kScale, 0},       // lf_edge_gain
    {K::kIsoFloat, "lf_bf", 3, 1, 128, C::kScale, 0},
    {K::kIsoInt, "lf_bf", 4, 1, 0, C::kScale, 0},
    {K::kIsoInt, "lf_bf", 5, 1, 0, C::kScale, 0},
    {K::kIsoInt, "bf", 1, 1, 0, C::kScale, 0},
    {K::kIsoFloat, "hf_lf_denoise_strength", 1, 1, 13914, C::kInverse, 0},  // hflf_sigma
    {K::kIsoFloat, "bf", 2, 1, 1, C::kScale, 0},
    {K::kIsoFloat, "hf_lf_denoise_strength", 2, 1, 16, C::kScale, 0},
    {K::kIsoFloat, "hf_lf_denoise_strength", 3, 1, 128, C::kScale, 0},
    {K::kIsoInt, "bf", 3, 1, 0, C::kScale, 0},
    {K::kIsoInt, "bf", 4, 1, 0, C::kScale, 0},
    {K::kKernel, "kernel_5x5", 0, 5, 128, C::kScale, 0},
};
// Counts table entries, not register words: an entry can cover several words, as the two-word
// constants do.
constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);

}  // namespace

void read_cnr_params(ParamDoc* doc, TableFieldTuning* t) { read_table_fields(doc, "VXCNR", kFields, kFieldCount, t); }

void set_cnr_regs(VxcnrRegs* r, const TableFieldTuning& t, int iso, int32_t yuvBits) {
  // The table writer gets only the address of the first word, so the struct has to stay a gapless
  // run of 32-bit words in table order. A member added without a matching entry would shift the
  // words after it.
  static_assert(sizeof(VxcnrRegs) == 48 * 4);
  // Has to come before the derived words: it stores placeholder zeros in them, and their products
  // need lf_sigma and lf_edge_gain as converted for this ISO.
  write_table_fields(kFields, kFieldCount, t, iso, &r->hf_bypass);
  // 64-bit products: a small strength makes lf_sigma large enough to overflow 32 bits.
  const int s = std::clamp(yuvBits + 4, 1, 62);
  // Half of the divisor 2^s, so that the shift rounds to nearest. The clamp on s keeps s - 1 from
  // going negative and the shifted bit inside a signed 64-bit value. A depth of 8 gives s = 12 and
  // half = 2048.
  const int64_t half = int64_t{1} << (s - 1);
  const int64_t sigma = r->lf_sigma;
  // The cap of 255 applies to the product only; the lf_edge_gain register keeps its full value.
  const int64_t edge = std::min(r->lf_edge_gain, 255);
  // With s = 12, a sigma of 1000 gives (16000 + 2048) >> 12 = 4, while a sigma of 4000 gives 16
  // and is cut to 15.
  r->lf_y_mul = saturate_to_int32(static_cast<double>(std::min<int64_t>((sigma * 16 + half) >> s, 15)));
  // Same rounding with the edge gain in place of 16: sigma 1000 and gain 255 give (255000 + 2048)
  // >> 12 = 62, just under the cap of 63.
  r->lf_c_mul = saturate_to_int32(static_cast<double>(std::min<int64_t>((sigma * edge + half) >> s, 63)));
}

}  // namespace pipesim
