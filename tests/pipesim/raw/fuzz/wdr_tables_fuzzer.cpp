// libFuzzer wrapper of the WDR table entry.
#include "wdr_tables_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return run_wdr_tables_fuzz_input(data, size);
}
