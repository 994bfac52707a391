#pragma once
// UVNR registers: section VXUVNR read once per input, then every frame the
// floats interpolated on the ISO ladder and the integers taken at the ladder
// step, written into VxuvnrRegs.

#include "param_reader.h"
#include "pipesim/isp_regs.h"
#include "pipesim/params/iso_table_fields.h"

namespace pipesim {

void read_uvnr_params(ParamDoc* mainDoc, TableFieldTuning* tuning);
void set_uvnr_regs(VxuvnrRegs* regs, const TableFieldTuning& tuning, int iso);

}  // namespace pipesim
