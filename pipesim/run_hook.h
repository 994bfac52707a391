#pragma once
// The module run hook: before a module runs it loads the module's register
// block into its object and sets the module's fixed switches (on, no preset,
// no bypass, packed chroma); after the run it sets the switches again. It
// writes only into the module object.

#include "pipesim/isp_image.h"

namespace pipesim {

class ModuleRegistry;

// phase 1 before processing (register load, then switches), 0 after it
// (switches). A null object, or a name without a row, writes nothing.
void module_run_hook(const ModuleRegistry& modules, const char* name, void* object, IspImage* input, int phase);

// MFNR's switch: enable := 1 on its own object.
void mfnr_run_hook(const ModuleRegistry& modules, void* mfnrObject);

// Copies the module's block of input->regs into its object (HDR_MERGE, HDR_TMO
// and ADRC share the HDR block). Names without a block get nothing.
void load_module_regs(const ModuleRegistry& modules, const char* name, void* object, IspImage* input);

// Block of IspRegs that load_module_regs copies for a name; false for none.
bool module_regs_block(const char* name, size_t* offset, size_t* size);

}  // namespace pipesim
