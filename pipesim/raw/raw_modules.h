#pragma once
// Registers the RAW-domain stages (BLC, AWBG, LSC, LSC2, CTK, WDR, DPC, BAYER_NR) with the
// module registry.

namespace pipesim {

class ModuleRegistry;

void register_raw_modules(ModuleRegistry& modules);

}  // namespace pipesim
