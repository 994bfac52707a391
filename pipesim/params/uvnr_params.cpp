/*
 * Loads the VXUVNR tuning tables and turns them into register words for one ISO. One constant
 * table drives both directions: a row names a source table, a position in it, a value count, a
 * scale and a conversion, and the generic reader and writer are given the same rows. The tuning
 * therefore has to be filled by the read before the write uses it, and both must work from the
 * same table.
 */
#include "pipesim/params/uvnr_params.h"

#include <cstddef>

namespace pipesim {

namespace {

using K = FieldKind;
using C = FieldConversion;

// Register order. sigmaR: the inverse range sigma 13824 / value, at most 8191.
constexpr TableField kFields[] = {
    {K::kIsoFloat, "step0-uvgrad", 1, 1, 1, C::kScale, 0},            // ratio
    {K::kIsoFloat, "step0-uvgrad", 2, 1, 16, C::kScale, 0},           // offset
    {K::kIsoInt, "step1-downSample", 1, 1, 0, C::kScale, 0},          // wStep1
    {K::kIsoInt, "step1-downSample", 2, 1, 0, C::kScale, 0},          // hStep1
    {K::kIsoInt, "step1-downSample", 3, 1, 0, C::kScale, 0},          // meansize1
    {K::kFixedInts, "step1-non_left_right_up_down", 0, 4, 0, C::kScale, 0},  // nonMed1
    {K::kIsoInt, "step1-median", 2, 1, 0, C::kScale, 0},              // medSize1
    {K::kIsoFloat, "step1-median", 1, 1, 16, C::kScale, 0},           // medRatio1
    {K::kIsoInt, "step1-median", 3, 1, 0, C::kScale, 0},              // isMedIIR1
    {K::kFixedInts, "step1-non_left_right_up_down", 1, 4, 0, C::kScale, 0},  // nonBf1
    {K::kIsoInt, "step1-bf", 4, 1, 0, C::kScale, 0},                  // bfSize1
    {K::kIsoFloat, "step1-bf", 1, 1, 13824, C::kInverseLimited, 0},   // sigmaR1
    {K::kIsoFloat, "step1-bf", 5, 1, 16, C::kScale, 0},               // sigmaD1
    {K::kIsoFloat, "step1-bf", 2, 1, 16, C::kScale, 0},               // uvgain1
    {K::kIsoFloat, "step1-bf", 3, 1, 128, C::kScale, 0},              // bfRatio1
    {K::kIsoInt, "step1-bf", 6, 1, 0, C::kScale, 0},                  // isRowIIR1
    {K::kIsoInt, "step1-bf", 7, 1, 0, C::kScale, 0},                  // isYcopy1
    {K::kFixedInts, "step2-non_ext", 0, 4, 0, C::kScale, 0},          // block2-ext
    {K::kIsoInt, "step2-downSample", 1, 1, 0, C::kScale, 0},          // wStep2
    {K::kIsoInt, "step2-downSample", 2, 1, 0, C::kScale, 0},          // hStep2
    {K::kIsoInt, "step2-downSample", 3, 1, 0, C::kScale, 0},          // meanSize2
    {K::kFixedInts, "step2-non_ext", 1, 4, 0, C::kScale, 0},          // nonMed2
    {K::kIsoInt, "step2-median", 2, 1, 0, C::kScale, 0},              // medSize2
    {K::kIsoFloat, "step2-median", 1, 1, 16, C::kScale, 0},           // medRatio2
    {K::kIsoInt, "step2-median", 3, 1, 0, C::kScale, 0},              // isMedIIR2
    {K::kFixedInts, "step2-non_ext", 2, 4, 0, C::kScale, 0},          // nonBf2
    {K::kIsoInt, "step2-bf", 3, 1, 0, C::kScale, 0},                  // bfSize2
    {K::kIsoFloat, "step2-bf", 1, 1, 13824, C::kInverseLimited, 0},   // sigmaR2
    {K::kIsoFloat, "step2-bf", 4, 1, 16, C::kScale, 0},               // sigmaD2
    {K::kIsoFloat, "step2-bf", 2, 1, 16, C::kScale, 0},               // uvgain2
    {K::kIsoFloat, "step2-bf", 5, 1, 128, C::kScale, 0},              // bfRatio2
    {K::kIsoInt, "step2-bf", 6, 1, 0, C::kScale, 0},                  // isRowIIR2
    {K::kIsoInt, "step2-bf", 7, 1, 0, C::kScale, 0},                  // isYcopy2
    {K::kFixedInts, "step3-non_left_right_up_down", 0, 4, 0, C::kScale, 0},  // nonBf3
    {K::kIsoInt, "step3-bf", 4, 1, 0, C::kScale, 0},                  // bfSize3
    {K::kIsoFloat, "step3-bf", 1, 1, 13824, C::kInverseLimited, 0},   // sigmaR3
    {K::kIsoFloat, "step3-bf", 5, 1, 16, C::kScale, 0},               // sigmaD3
    {K::kIsoFloat, "step3-bf", 2, 1, 16, C::kScale, 0},               // uvgain3
    {K::kIsoFloat, "step3-bf", 3, 1, 128, C::kScale, 0},              // bfRatio3
    {K::kIsoInt, "step3-bf", 6, 1, 0, C::kScale, 0},                  // isRowIIR3
    {K::kIsoInt, "step3-bf", 7, 1, 0, C::kScale, 0},                  // isYcopy3
    {K::kKernel, "kernel_3x3", 0, 3, 128, C::kScale, 0},
    {K::kKernel, "kernel_5x5", 0, 5, 128, C::kScale, 0},
    {K::kKernel, "kernel_9x9", 0, 8, 128, C::kScale, 0},  // eight of the row's values
    {K::kSingleInt, "kernel_9x9_num", 0, 1, 0, C::kScale, 0},
};
// Taken from the array itself, so a row added or removed reaches the read and the write together.
// The value counts in the rows add up to 76, one less than the 77 words asserted below, so a
// change in the number of values also needs a matching change in VxuvnrRegs.
constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);

}  // namespace

// The rows passed here must be the ones set_uvnr_regs passes, because that call interprets the
// tuning with them.
void read_uvnr_params(ParamDoc* doc, TableFieldTuning* t) { read_table_fields(doc, "VXUVNR", kFields, kFieldCount, t); }

// Expects a tuning already filled by read_uvnr_params. The ISO goes to the generic writer as
// given, without a clamp at this level.
void set_uvnr_regs(VxuvnrRegs* r, const TableFieldTuning& t, int iso) {
  // The block's words after its head, in field order.
  static_assert(sizeof(VxuvnrRegs) == 77 * 4);
  // Writing begins at ratio and runs on through the members behind it, so the row order has to
  // equal the member order of VxuvnrRegs. The size assert cannot notice two swapped rows of equal
  // count: exchanging the wStep1 and hStep1 rows would still compile and put each value into the
  // other's register.
  write_table_fields(kFields, kFieldCount, t, iso, &r->ratio);
}

}  // namespace pipesim
