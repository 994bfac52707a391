#pragma once
// Timing and frame generation shared by the pipesim stage benchmarks: best or
// median of several runs, 4K synthetic frames from a fixed seed, one printed
// line per stage.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stage_bench {

constexpr int kWidth4k = 3840;
constexpr int kHeight4k = 2160;

// Best wall time in milliseconds of `runs` calls (at least 1).
double best_ms(const std::function<void()>& fn, int runs = 5);
// Median wall time in milliseconds of `runs` calls (at least 1).
double median_ms(const std::function<void()>& fn, int runs = 5);

// Samples of `bits` from a fixed seed: a smooth gradient with noise and a few
// edges, so the stages take their ordinary paths.
std::vector<uint16_t> bayer_frame(int width, int height, int bits, uint32_t seed = 1);
// Interleaved three-sample pixels of `bits` (RGB or YUV 4:4:4).
std::vector<uint16_t> interleaved_frame(int width, int height, int bits, uint32_t seed = 2);
// Semi-planar YUV: Y plane then chroma of chromaSamples samples.
std::vector<uint16_t> semi_planar_frame(int width, int height, size_t chromaSamples, int bits, uint32_t seed = 3);

// Time of std::memcpy of `bytes`.
double memcpy_ms(size_t bytes, int runs = 5);

// "<stage>: <ms> ms, <reference> <ms> ms, ratio <r>, budget <b> [ok|OVER]".
void print_line(const std::string& stage, double ms, const std::string& reference, double referenceMs,
                double budgetRatio);

}  // namespace stage_bench
