#pragma once
// Small helpers the RAW stages share: sample maxima and the channel layout of a
// Bayer row.

#include <cstdint>

namespace pipesim {

// 2^bits - 1 for bits 0..32 (negative bits give 0, larger ones 2^32 - 1).
int64_t sample_max(int bits);

// Colour channels (0 R, 1 Gr, 2 Gb, 3 B) of the even and odd columns of a row,
// as bayer_channel_index gives them.
struct RowChannels {
  int even;
  int odd;
};
RowChannels row_channels(int pattern, int row);

// Marks a row loop that the compiler vectorises: x86-64 builds also get an AVX2
// copy, picked when the program loads. The arithmetic is the same (no fused
// multiply-add), so the results are too. -DPIPESIM_ROW_LOOP= builds the plain
// copy alone. Clang builds (the fuzz tree) take the plain copy: clang refuses the
// 16-lane vector helpers of some stages inside an AVX2 copy.
#ifndef PIPESIM_ROW_LOOP
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define PIPESIM_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#define PIPESIM_ROW_LOOP_CLONES
#else
#define PIPESIM_ROW_LOOP
#endif
#endif

// The same with an AVX-512 (x86-64-v4) copy as well. Meant for integer loops;
// float lanes are fine too where nothing can contract (-ffp-contract=off), so
// that every copy rounds as the plain one does: the demosaic's range weight
// estimate relies on that (it is checked against its table at run time).
#ifndef PIPESIM_INT_ROW_LOOP
#if defined(PIPESIM_ROW_LOOP_CLONES)
#define PIPESIM_INT_ROW_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define PIPESIM_INT_ROW_LOOP PIPESIM_ROW_LOOP
#endif
#endif

}  // namespace pipesim
