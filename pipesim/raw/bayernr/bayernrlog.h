#pragma once
// The fixed-point logarithm of the Bayer noise domain, L = 4096 x (log2(x + 256) - 8), and its
// inverse: pipesim's BAYER_NR stage and the Bayer noise calibration share these tables and
// conversions, so both work on the same levels. Plain C++.

#include <cstdint>

namespace bayernr_log {

constexpr int kLogTableEntries = 65;

struct BayerNrLogTables {
  int32_t log2_table[kLogTableEntries];  // (int)(log2(1 + i/64) x 65536), entry 64 = 65536
  int32_t exp2_table[kLogTableEntries];  // (int)(2^(i/64) x 65536), entry 64 = 131072
};

// Both tables, built in double precision and truncated.
void build_log_tables(BayerNrLogTables& t);

// (log2(x + 256) - 8) x 4096 by table interpolation, rounded: 0 -> 0, 10 -> 226, 4095 -> 16741.
// x + 256 is taken as an unsigned 32-bit value, so every input has a defined result.
int32_t bayernr_lin2log(const BayerNrLogTables& t, int32_t x);
// The same with the nearer table entry instead of the interpolation.
int32_t bayernr_lin2log_nearest(const BayerNrLogTables& t, int32_t x);
// Defined for L in 0..kLog2LinMax; L outside is clamped first (every such value
// comes out at or below 0, or far above any sample range, either way).
constexpr int32_t kLog2LinMax = 4096 * 23 - 1;
int32_t bayernr_log2lin(const BayerNrLogTables& t, int32_t L);

}  // namespace bayernr_log
