#pragma once
// Fuzz entry of the FISH mesh, LDCH map and 3D LUT file parsers. Input: byte 0
// picks the table (0 FISH, 1 LDCH, 2 3DLUT), bytes 1 and 2 the image size, the
// rest is the file. The file goes through its parser; then the same bytes,
// cut or repeated to the exact size, run the module's core on a small frame.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pipesim_fuzz {

int run_table_fuzz_input(const uint8_t* data, size_t size);

// One valid input of each table kind (for seeds and the replay test).
std::vector<std::vector<uint8_t>> table_fuzz_seeds();

}  // namespace pipesim_fuzz
