#pragma once
// Shared pieces of the RAW stage tests: image records, zeroed module objects,
// seeded synthetic frames and plane access.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pipesim/isp_image.h"

namespace pipesim_test {

struct ImageDeleter {
  void operator()(pipesim::IspImage* image) const { pipesim::free_isp_image(image); }
};
using ImagePtr = std::unique_ptr<pipesim::IspImage, ImageDeleter>;

// An input and an output record with a Bayer header; the output's slots hold a
// marker so that tests see which slots a stage wrote.
struct ImagePair {
  ImagePtr in{pipesim::alloc_isp_image()};
  ImagePtr out{pipesim::alloc_isp_image()};
  pipesim::IspRegs regs{};

  ImagePair(int width, int height, int formatCode, int frameCount = 1, int pattern = 3, int bitDepth = 12) {
    auto& h = in->common;
    h.width = h.imageWidth = width;
    h.height = h.imageHeight = height;
    h.bitDepth = bitDepth;
    h.bayerPattern = pattern;
    h.frameCount = frameCount;
    for (int k = 0; k < pipesim::kSlotCount; ++k) h.slots[k] = in->slotData[k];
    in->formatCode = formatCode;
    in->regs = &regs;
    out->regs = &regs;
    mark_output();
  }
  void mark_output(uint16_t marker = 0xBEEF) {
    const size_t n = std::min<size_t>(pipesim::kMinSlotSamples, size_t(6) * in->common.width * in->common.height + 16);
    for (int k = 0; k < pipesim::kSlotCount; ++k) std::fill(out->slotData[k], out->slotData[k] + n, marker);
  }
  uint16_t* in16(int slot) { return in->slotData[slot]; }
  uint16_t* out16(int slot) { return out->slotData[slot]; }
  uint32_t* in32() { return reinterpret_cast<uint32_t*>(in->slotData[0]); }
  uint32_t* out32() { return reinterpret_cast<uint32_t*>(out->slotData[0]); }
  bool output_untouched(int slot, size_t samples, uint16_t marker = 0xBEEF) const {
    return std::all_of(out->slotData[slot], out->slotData[slot] + samples, [&](uint16_t v) { return v == marker; });
  }
};

// Module object on the heap, zeroed as the dispatcher makes it.
template <class Module>
std::unique_ptr<Module> zeroed_module() {
  auto m = std::make_unique<Module>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof(Module));
  return m;
}

// A Bayer frame with ramps, a sharp edge, fine texture, noise, extreme values
// and a few isolated outliers.
inline std::vector<uint16_t> seeded_frame(int width, int height, int bitDepth, uint32_t seed) {
  std::mt19937 rng(seed);
  const int max = (1 << bitDepth) - 1;
  std::uniform_int_distribution<int> noise(-40, 40);
  std::vector<uint16_t> f(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = (x * max) / std::max(width, 1) / 2 + (y * max) / std::max(height, 1) / 4;
      if (x > width / 2) v += max / 3;                       // edge
      if (((x / 2) + (y / 3)) % 2 == 0) v += 90;             // texture
      v += noise(rng);
      if (rng() % 97 == 0) v = (rng() & 1) ? max : 0;        // extremes
      f[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::clamp(v, 0, max));
    }
  }
  return f;
}

}  // namespace pipesim_test
