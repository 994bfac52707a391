/*
 * Moves samples between bit depths: going down rounds to nearest with halves up, going up shifts
 * left, and both limit the result to the target depth's largest value. One function converts a
 * single sample, one a whole run, and one only works out the shift, rounding term and limit for a
 * caller to apply.
 */
#include "pipesim/color/sample_depth.h"

#include <algorithm>

namespace pipesim {

uint16_t convert_sample(uint16_t v, int srcBits, int dstBits) {
  const int d = srcBits - dstBits;
  uint32_t r;
  if (d > 0) {
    r = (static_cast<uint32_t>(v) + (1u << (d - 1))) >> d;
  } else {
    r = static_cast<uint16_t>(static_cast<uint32_t>(v) << -d);
  }
  const uint32_t top = dstBits >= 16 ? 0xFFFFu : (1u << std::max(dstBits, 0)) - 1u;
  // Rounding can pass the top: 4095 from 12 to 10 bits gives (4095 + 2) >> 2 = 1024, limited to
  // 1023.
  return static_cast<uint16_t>(std::min(r, top));
}

bool sample_rescale(int srcBits, int dstBits, SampleRescale* r) {
  // This range keeps every shift below at 16 or less; on false, *r is left untouched.
  if (srcBits < 0 || srcBits > 16 || dstBits < 0 || dstBits > 16) return false;
  const int d = srcBits - dstBits;
  r->down = d > 0;
  r->shift = static_cast<uint32_t>(d > 0 ? d : -d);
  r->half = d > 0 ? 1u << (d - 1) : 0u;
  r->top = (1u << dstBits) - 1u;
  return true;
}

void convert_sample_depth(const uint16_t* src, uint16_t* dst, int srcBits, int dstBits, size_t count) {
  const int d = srcBits - dstBits;
  const uint16_t top = dstBits >= 16 ? 0xFFFFu : static_cast<uint16_t>((1u << std::max(dstBits, 0)) - 1u);
  // In 16-bit steps the compiler vectorises: (v + 2^(d-1)) >> d is v >> d
  // plus bit d - 1 of v.
  if (d > 0) {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t v = src[i];
      // With v = 6 and d = 2 this is 1 plus bit 1 of v, so 2, the same as (6 + 2) >> 2.
      dst[i] = std::min(static_cast<uint16_t>((v >> d) + ((v >> (d - 1)) & 1u)), top);
    }
  } else {
    const int up = -d;
    for (size_t i = 0; i < count; ++i) {
      dst[i] = std::min(static_cast<uint16_t>(static_cast<uint32_t>(src[i]) << up), top);
    }
  }
}

}  // namespace pipesim
