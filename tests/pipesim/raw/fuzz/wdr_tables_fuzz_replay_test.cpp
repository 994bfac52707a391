// Replays the WDR table fuzz entry on generated inputs under the sanitizers:
// valid tables, every truncation, extreme exponents and values, seeded noise.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "wdr_tables_fuzz_entry.h"

namespace {

// Builds 32 equal exponent bytes followed by 33 values of four bytes, lowest byte first, 164 bytes
// in all. The values are computed unsigned so that extreme starts and steps wrap instead of
// overflowing a signed type.
std::vector<uint8_t> table(int8_t exponent, int32_t first, int32_t step) {
  std::vector<uint8_t> b(32, static_cast<uint8_t>(exponent));
  for (int i = 0; i <= 32; ++i) {
    const uint32_t v = static_cast<uint32_t>(first) + static_cast<uint32_t>(step) * static_cast<uint32_t>(i);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  return b;
}

TEST(PipesimRawWdrFuzzReplay, GeneratedInputsRunClean) {
  std::vector<std::vector<uint8_t>> inputs = {
      table(4, 0, 512),       table(-4, 0, 1),          table(25, INT_MIN, 0), table(25, INT_MAX, 0),
      table(0, -100000, 7),   table(-5, 0, 512),        table(127, 0, 512),    table(-128, 0, 512),
      table(4, INT_MAX, -1),  table(10, -1, 0),
  };
  const auto valid = table(4, 0, 512);
  // Covers each length from 0 to 163, so input may end inside the exponents or within a value.
  for (size_t n = 0; n < valid.size(); ++n) inputs.emplace_back(valid.begin(), valid.begin() + n);
  std::mt19937 rng(99);
  for (int k = 0; k < 200; ++k) {
    std::vector<uint8_t> noise(rng() % 200);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    if (noise.size() >= 32 && k % 2) {
      // Every other long enough noise input gets exponents from -4 to 25, which leaves the values
      // as the only pure noise.
      for (int i = 0; i < 32; ++i) noise[i] = static_cast<uint8_t>(static_cast<int>(rng() % 30) - 4);
    }
    inputs.push_back(noise);
  }
  for (const auto& input : inputs) EXPECT_EQ(run_wdr_tables_fuzz_input(input.data(), input.size()), 0);
}

}  // namespace
