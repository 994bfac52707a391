#pragma once
// FNV-1a over 16-bit samples, low byte first: the hash the pinning tests keep.

#include <cstdint>
#include <vector>

namespace pipesim_test {

inline uint64_t fnv1a(const std::vector<uint16_t>& samples) {
  uint64_t h = 1469598103934665603ull;
  for (uint16_t s : samples) {
    h = (h ^ (s & 0xFF)) * 1099511628211ull;
    h = (h ^ (s >> 8)) * 1099511628211ull;
  }
  return h;
}

}  // namespace pipesim_test
