#pragma once
// Two per-frame steps of the loading cycle that have nothing to load: the LDCH
// map table is never read (the run's mesh stays zero) and the unused table has
// no content.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

void load_ldch_map(ParamDoc* doc, const char* mapPath, IspRegs* regs, uint16_t* mesh, int32_t meshEntries);
void load_unused_table(ParamDoc* doc, const char* path, IspRegs* regs, void* buffer);

}  // namespace pipesim
