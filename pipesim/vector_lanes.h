#pragma once
// Lane permutes of the stages' vector types. GCC's __builtin_shuffle takes a
// variable index vector; clang's __builtin_shufflevector wants constants, so
// clang builds (the fuzz tree) pick the lanes one at a time. Indexes wrap as
// __builtin_shuffle's do: modulo the lane count, or twice that for two tables.

// The helpers are always inlined, so no vector crosses a call: the ABI note on
// 64-byte vector arguments applies neither here nor where they are called (the
// setting stays on for the file that includes this one). The pragma quiets the
// warning, not GCC's note that the ABI changed in GCC 4.6: pipesim_core, where
// the helpers are compiled, builds with -Wno-psabi for that.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstdint>
#include <cstring>

namespace pipesim {

// Lanes of the row loops: sixteen 32-bit values, or sixteen 16-bit ones.
typedef int32_t I32x16 __attribute__((vector_size(64)));
typedef uint32_t U32x16 __attribute__((vector_size(64)));
typedef float F32x16 __attribute__((vector_size(64)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline I32x16 load16(const int32_t* p) {
  I32x16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V, typename M>
[[gnu::always_inline]] inline V permute_lanes(V table, M index) {
#if defined(__clang__)
  constexpr int n = sizeof(V) / sizeof(table[0]);
  V out;
  for (int i = 0; i < n; ++i) out[i] = table[index[i] & (n - 1)];
  return out;
#else
  return __builtin_shuffle(table, index);
#endif
}

template <typename V, typename M>
[[gnu::always_inline]] inline V permute_lanes(V low, V high, M index) {
#if defined(__clang__)
  constexpr int n = sizeof(V) / sizeof(low[0]);
  V out;
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(index[i] & (2 * n - 1));
    out[i] = k < n ? low[k] : high[k - n];
  }
  return out;
#else
  return __builtin_shuffle(low, high, index);
#endif
}

}  // namespace pipesim
