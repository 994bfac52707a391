#pragma once
// Registers the RAW-domain stages (BLC, AWBG, LSC, LSC2, CTK, WDR, DPC, BAYER_NR) with the
// module registry.

namespace pipesim {

void register_raw_modules();

}  // namespace pipesim
