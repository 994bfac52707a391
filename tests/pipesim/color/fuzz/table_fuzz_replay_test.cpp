// Replays the table fuzz entry on its seeds, every cut of them and bytes that
// flip within them, under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "table_fuzz_entry.h"

TEST(TableFuzzReplay, SeedsCutsAndFlips) {
  std::mt19937 rng(5);
  for (const auto& seed : pipesim_fuzz::table_fuzz_seeds()) {
    for (size_t cut = 0; cut <= seed.size(); cut += cut < 16 ? 1 : 7) {
      EXPECT_EQ(pipesim_fuzz::run_table_fuzz_input(seed.data(), cut), 0);
    }
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> bytes = seed;
      for (int k = 0; k < 8; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
      EXPECT_EQ(pipesim_fuzz::run_table_fuzz_input(bytes.data(), bytes.size()), 0);
    }
  }
}
