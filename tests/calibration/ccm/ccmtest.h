#pragma once
// Shared helpers of the CCM tests: gamma curves of 33, 45 and 49 points and fit inputs.

#include "ccmcalibrator.h"

#include <cmath>
#include <vector>

namespace ccmtest {

// y = 4095 (x / 4095)^(1 / 2.2) at the curve's own x positions.
inline std::vector<float> srgb_like_curve(int count)
{
    int x[49];
    ccm_gamma_positions(count, x);
    std::vector<float> y(49, 0.0f);
    for (int i = 0; i < count; ++i)
        y[i] = float(std::min(4095.0, 4095.0 * std::pow(std::min(x[i], 4095) / 4095.0, 1.0 / 2.2)));
    return y;
}

inline std::vector<float> identity_curve(int count)
{
    int x[49];
    ccm_gamma_positions(count, x);
    std::vector<float> y(49, 0.0f);
    for (int i = 0; i < count; ++i)
        y[i] = float(x[i]);
    return y;
}

} // namespace ccmtest
