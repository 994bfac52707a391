#pragma once
// Registers the HDR stages (HDR_MERGE, HDR_TMO, ADRC) and GIC with the module
// registry; called by register_raw_modules().

namespace pipesim {

class ModuleRegistry;

void register_hdr_gic_modules(ModuleRegistry& modules);

}  // namespace pipesim
