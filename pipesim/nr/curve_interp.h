#pragma once
// Piecewise-linear lookup on signed 16-bit knots, shared by the edge filter and
// the sharpening stage. Single precision in a fixed operation order; callers
// keep the low 16 bits of the result as a signed number.

#include <cmath>
#include <cstdint>
#include <limits>

namespace pipesim {

// Float to int, truncating; non-finite and out-of-range values saturate (NaN gives 0).
inline int32_t saturate_float_to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// First segment i with knots[i] <= x <= knots[i+1]:
// ((values[i+1] - values[i]) * ((x - knots[i]) / (knots[i+1] - knots[i])) + values[i]) * 2^shift,
// rounded half away from zero. 0 when that segment has zero width or no segment holds x.
inline int32_t curve_interp_fixed(int16_t x, const int16_t* knots, const int32_t* values, int count, int shift) {
  for (int i = 0; i + 1 < count; ++i) {
    if (knots[i] <= x && x <= knots[i + 1]) {
      if (knots[i] == knots[i + 1]) return 0;
      const float dy = static_cast<float>(static_cast<int64_t>(values[i + 1]) - values[i]);
      const float t = static_cast<float>(x - knots[i]) / static_cast<float>(knots[i + 1] - knots[i]);
      const float v = (dy * t + static_cast<float>(values[i])) * std::ldexp(1.0f, shift);
      return saturate_float_to_int(v > 0 ? v + 0.5f : v - 0.5f);
    }
  }
  return 0;
}

}  // namespace pipesim
