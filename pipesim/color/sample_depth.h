#pragma once
// Rescaling of 16-bit samples between bit depths, shared by CSM and CONV422.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pipesim {

// d = srcBits - dstBits. d > 0: (v + 2^(d-1)) >> d; d <= 0: v << -d kept to 16
// bits. The result is limited to 2^dstBits - 1. src and dst may be the same.
void convert_sample_depth(const uint16_t* src, uint16_t* dst, int srcBits, int dstBits, size_t count);

// One sample of convert_sample_depth.
uint16_t convert_sample(uint16_t v, int srcBits, int dstBits);

// convert_sample for depths 0..16 in a form without branches, for loops the
// compiler vectorises: with d = srcBits - dstBits, d > 0 takes rescale_down
// ((v + 2^(d-1)) >> d), d <= 0 rescale_up (v << -d kept to 16 bits); both
// limit the result to top.
struct SampleRescale {
  bool down;
  uint32_t shift, half, top;
};

// False (r untouched) when a depth is outside 0..16.
bool sample_rescale(int srcBits, int dstBits, SampleRescale* r);

// The two forms, on the fields of a SampleRescale copied into locals: a loop
// keeps them in registers (its uint16_t stores could otherwise alias them).
// Written with std::min, which GCC vectorises where a ?: is not.
inline uint16_t rescale_down(uint32_t v, int shift, uint32_t half, uint32_t top) {
  return static_cast<uint16_t>(std::min((v + half) >> shift, top));
}

inline uint16_t rescale_up(uint32_t v, int shift, uint32_t top) {
  return static_cast<uint16_t>(std::min((v << shift) & 0xFFFFu, top));
}

}  // namespace pipesim
