#pragma once
// Small helpers of the colour stage tests: one image record pair, filled from
// plain vectors.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/isp_image.h"

namespace pipesim_test {

struct ImageDeleter {
  void operator()(pipesim::IspImage* image) const { pipesim::free_isp_image(image); }
};
using ImagePtr = std::unique_ptr<pipesim::IspImage, ImageDeleter>;

inline ImagePtr make_image() { return ImagePtr(pipesim::alloc_isp_image()); }

inline void put_slot(pipesim::IspImage& image, const std::vector<uint16_t>& samples) {
  std::memcpy(image.slotData[0], samples.data(), samples.size() * sizeof(uint16_t));
}

inline std::vector<uint16_t> slot(const pipesim::IspImage& image, size_t count) {
  return std::vector<uint16_t>(image.slotData[0], image.slotData[0] + count);
}

// Runs a module's processing on a zeroed object of its type.
template <class Module>
int run_module(int (*processing)(void*, pipesim::IspImage*, pipesim::IspImage*), pipesim::IspImage& in,
               pipesim::IspImage& out, Module* object = nullptr) {
  Module local{};
  return processing(object ? object : &local, &in, &out);
}

}  // namespace pipesim_test
