// Built with -ffp-contract=off: the tables hold the same values on every machine.
#include "pipesim/raw/bayernr/bayernrlog.h"

#include <cmath>

namespace bayernr_log {

void build_log_tables(BayerNrLogTables& t) {
  for (int i = 0; i < 64; ++i) {
    t.log2_table[i] = static_cast<int32_t>(std::log(1.0 + i / 64.0) / std::log(2.0) * 65536.0);
    t.exp2_table[i] = static_cast<int32_t>(std::pow(2.0, i / 64.0) * 65536.0);
  }
  t.log2_table[64] = 65536;
  t.exp2_table[64] = 131072;
}

namespace {

// Steps 1 to 3 of the conversion: octave b, table index h, fraction g. x + 256
// is taken as an unsigned 32-bit value, so every input has a defined result.
struct LogSplit {
  int64_t b, h, g;
};
LogSplit log_split(int32_t x) {
  const uint32_t u = static_cast<uint32_t>(x) + 256u;
  LogSplit s{};
  if (u == 0) return s;  // x = -256: lowest bit index, F = 0
  s.b = 31 - __builtin_clz(u);
  const int64_t rest = static_cast<int64_t>(u) - (int64_t{1} << s.b);
  const int64_t F = (64 * rest * 65536) / (int64_t{1} << s.b);
  s.h = F >> 16;
  s.g = F - 65536 * s.h;
  return s;
}

}  // namespace

int32_t bayernr_lin2log(const BayerNrLogTables& t, int32_t x) {
  const LogSplit s = log_split(x);
  const int64_t v = (s.b - 8) * (int64_t{1} << 32) + int64_t{t.log2_table[s.h]} * (65536 - s.g) +
                    int64_t{t.log2_table[s.h + 1]} * s.g + (int64_t{1} << 19);
  return static_cast<int32_t>(v >> 20);
}

int32_t bayernr_lin2log_nearest(const BayerNrLogTables& t, int32_t x) {
  const LogSplit s = log_split(x);
  const int64_t e = 65536 - s.g > s.g ? t.log2_table[s.h] : t.log2_table[s.h + 1];
  const int64_t v = (s.b - 8) * (int64_t{1} << 32) + e * 65536 + (int64_t{1} << 19);
  return static_cast<int32_t>(v >> 20);
}

int32_t bayernr_log2lin(const BayerNrLogTables& t, int32_t L) {
  const int64_t l = L < 0 ? 0 : (L > kLog2LinMax ? kLog2LinMax : L);
  const int64_t q = l / 4096;
  const int64_t r = l - 4096 * q;
  const int64_t i = r / 64;
  const int64_t f = r - 64 * i;
  const int64_t v = ((int64_t{t.exp2_table[i + 1]} * f + int64_t{t.exp2_table[i]} * (64 - f)) << (q + 8)) /
                    (int64_t{1} << 22);
  return static_cast<int32_t>(v - 256);
}

}  // namespace bayernr_log
