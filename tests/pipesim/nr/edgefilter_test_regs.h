/*
 * Builds the one register set from which the edge filter tests start, returned by value so that
 * each test can change single fields without affecting another.
 */
#pragma once
// The edge filter's typical registers, shared by its tests.
#include <algorithm>
#include <cstdint>

#include "pipesim/nr/edgefilter.h"

namespace pipesim_test {

inline pipesim::VxedgefilterRegs typical_edgefilter_regs() {
  pipesim::VxedgefilterRegs r{};
  r.avg_en = 1;
  r.edge_thed = 1;
  r.noise_ratio = 60;
  r.src_wgt = 64;
  r.alpha_adp_en = 1;
  r.denoise_strength_1 = 128;
  r.denoise_strength_2 = 256;
  for (int i = 0; i < 8; ++i) {
    r.noise_clip[i] = 6 + i;
    r.dog_clip_pos[i] = 8;
    // The detail term test expects output minus input to stay within +8 and -6, so its bounds have
    // to follow any change to these two clips.
    r.dog_clip_neg[i] = 6;
    r.dog_alpha[i] = 48;
  }
  const int32_t direct[3] = {24, 16, 4}, activity[6] = {16, 8, 4, 0, 0, 0}, guide[3] = {28, -2, -1},
                dog[6] = {16, 0, 0, -2, -1, 0}, knots[6] = {32, 64, 96, 128, 160, 192};
  std::copy(direct, direct + 3, r.direct_filter_coeff);
  std::copy(activity, activity + 6, r.activity_kernel);
  std::copy(guide, guide + 3, r.guide_kernel);
  std::copy(dog, dog + 6, r.dog_kernel);
  std::copy(knots, knots + 6, r.sharp_luma_point);
  return r;
}

}  // namespace pipesim_test
