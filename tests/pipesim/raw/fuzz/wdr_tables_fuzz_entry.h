#pragma once
// Fuzz entry of WDR's table files: both parsers on the input, then a curve
// lookup over the input range and a small first run with the parsed curve.
#include <cstddef>
#include <cstdint>

int run_wdr_tables_fuzz_input(const uint8_t* data, size_t size);
