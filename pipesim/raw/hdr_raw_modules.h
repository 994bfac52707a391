#pragma once
// Registers the HDR stages (HDR_MERGE, HDR_TMO, ADRC) and GIC with the module
// registry; called by register_raw_modules().

namespace pipesim {

void register_hdr_gic_modules();

}  // namespace pipesim
