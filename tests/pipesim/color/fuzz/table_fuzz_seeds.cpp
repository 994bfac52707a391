// Writes the table fuzzer's seed corpus into the folder given as argument.
#include <cstdio>
#include <string>

#include "table_fuzz_entry.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const auto& seed : pipesim_fuzz::table_fuzz_seeds()) {
    const std::string path = std::string(argv[1]) + "/table_seed_" + std::to_string(n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
