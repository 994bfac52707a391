#pragma once
// CNR registers: section VXCNR read once per input, selected on the ISO ladder
// every frame and written into VxcnrRegs with the two derived words that depend
// on the YUV bit depth.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"
#include "pipesim/params/iso_table_fields.h"

namespace pipesim {

void read_cnr_params(ParamDoc* mainDoc, TableFieldTuning* tuning);
void set_cnr_regs(VxcnrRegs* regs, const TableFieldTuning& tuning, int iso, int32_t yuvBits);

}  // namespace pipesim
