#pragma once
// Rescaling of 16-bit samples between bit depths, shared by CSM and CONV422.

#include <cstddef>
#include <cstdint>

namespace pipesim {

// d = srcBits - dstBits. d > 0: (v + 2^(d-1)) >> d; d <= 0: v << -d kept to 16
// bits. The result is limited to 2^dstBits - 1. src and dst may be the same.
void convert_sample_depth(const uint16_t* src, uint16_t* dst, int srcBits, int dstBits, size_t count);

// One sample of convert_sample_depth.
uint16_t convert_sample(uint16_t v, int srcBits, int dstBits);

}  // namespace pipesim
