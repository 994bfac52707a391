// libFuzzer wrapper of the LSC2 calibration entry.
#include "lsc2_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return runLsc2FuzzInput(data, size); }
