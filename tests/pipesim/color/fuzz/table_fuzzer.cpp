// libFuzzer wrapper of the FISH, LDCH and 3D LUT table parsers.
#include "table_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pipesim_fuzz::run_table_fuzz_input(data, size);
}
