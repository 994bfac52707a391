#pragma once
// Opening of the shading table files that a page names.

#include <cstdio>

namespace pipesim {

// fopen(path, "rb"), but a folder counts as unopenable. nullptr on failure.
FILE* open_table_file(const char* path);

}  // namespace pipesim
