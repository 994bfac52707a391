/*
 * Times callables and generates the test frames that the stage benchmarks run on. Timing goes
 * through one sorted list of wall times, from which callers take the fastest or the middle run.
 * Frames come from one texture function fed by a seeded generator, so equal arguments give equal
 * frames. Results are printed as a ratio to a reference time and judged against a budget.
 */
#include "stage_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace stage_bench {

namespace {

// Wall times in milliseconds of `runs` calls (at least 1), sorted.
std::vector<double> sorted_times(const std::function<void()>& fn, int runs) {
  std::vector<double> times;
  // At least one run is made even for a count of 0 or less, so the list is never empty and front()
  // below is valid.
  for (int i = 0; i < std::max(runs, 1); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

double best_ms(const std::function<void()>& fn, int runs) { return sorted_times(fn, runs).front(); }

double median_ms(const std::function<void()>& fn, int runs) {
  const std::vector<double> times = sorted_times(fn, runs);
  // For an even count this is the upper of the two middle times, not their mean.
  return times[times.size() / 2];
}

namespace {

// A smooth gradient, brighter blocks and noise, clamped to the bit range. It draws from rng once
// per sample, so the order in which a caller visits samples is part of the result.
uint16_t textured(int r, int c, int width, int height, int bits, std::mt19937& rng) {
  const int top = (1 << bits) - 1;
  const double base = 0.15 + 0.6 * (static_cast<double>(c) / width) * (0.5 + 0.5 * static_cast<double>(r) / height);
  // Blocks of 97 x 61 samples form diagonal bands, one in five raised by a fifth of the range,
  // which gives the filters hard edges.
  const bool edge = ((c / 97) + (r / 61)) % 5 == 0;
  const int noise = static_cast<int>(rng() % 64) - 32;
  // The noise of -32 to 31 keeps its size at 8 and 10 bits, where the factor is 1, and is
  // multiplied by 4 at 12 bits.
  const int v = static_cast<int>(base * top) + (edge ? top / 5 : 0) + noise * (top / 1024 + 1);
  return static_cast<uint16_t>(std::clamp(v, 0, top));
}

}  // namespace

std::vector<uint16_t> bayer_frame(int width, int height, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> f(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) f[static_cast<size_t>(r) * width + c] = textured(r, c, width, height, bits, rng);
  }
  return f;
}

std::vector<uint16_t> interleaved_frame(int width, int height, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> f(3 * static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // Each channel shifts the texture by 50 columns, so the three differ in more than noise.
      for (int k = 0; k < 3; ++k) f[3 * (static_cast<size_t>(r) * width + c) + k] = textured(r, c + 50 * k, width, height, bits, rng);
    }
  }
  return f;
}

std::vector<uint16_t> semi_planar_frame(int width, int height, size_t chromaSamples, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> f(static_cast<size_t>(width) * height + chromaSamples);
  for (size_t i = 0; i < f.size(); ++i) {
    // Chroma samples follow the luma plane and wrap back to row 0, so they repeat its gradient and
    // edges with new noise.
    const int r = static_cast<int>((i / width) % height), c = static_cast<int>(i % width);
    f[i] = textured(r, c, width, height, bits, rng);
  }
  return f;
}

double memcpy_ms(size_t bytes, int runs) {
  // Filling both buffers touches their memory before the timer starts.
  std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
  return best_ms([&] { std::memcpy(b.data(), a.data(), bytes); }, runs);
}

void print_line(const std::string& stage, double ms, const std::string& reference, double referenceMs,
                double budgetRatio) {
  // Without a positive reference the ratio is 0, which prints as ok. A ratio equal to the budget
  // also passes.
  const double ratio = referenceMs > 0 ? ms / referenceMs : 0.0;
  std::printf("%-28s %9.2f ms  %-24s %8.2f ms  ratio %6.2f  budget %5.1f  %s\n", stage.c_str(), ms,
              reference.c_str(), referenceMs, ratio, budgetRatio, ratio <= budgetRatio ? "ok" : "OVER");
  // Shows each result as soon as it is ready, even when the output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace stage_bench
