#pragma once
// Registers the RAW-domain stages (BLC, AWBG, LSC, LSC2, CTK, WDR, DPC) with the
// module registry.

namespace pipesim {

void register_raw_modules();

}  // namespace pipesim
