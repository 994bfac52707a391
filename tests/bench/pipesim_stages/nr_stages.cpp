// Noise-reduction stages: VXEDGEFILTER.
#include <vector>

#include "pipesim/nr/edgefilter.h"
#include "stage_registry.h"
#include "stage_timing.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;

VxedgefilterRegs edgefilter_regs() {
  VxedgefilterRegs r{};
  r.avg_en = 1;
  r.edge_thed = 1;
  r.noise_ratio = 60;
  r.src_wgt = 64;
  r.alpha_adp_en = 1;
  r.denoise_strength_1 = 128;
  r.denoise_strength_2 = 256;
  for (int i = 0; i < 8; ++i) {
    r.noise_clip[i] = 8;
    r.dog_clip_pos[i] = 8;
    r.dog_clip_neg[i] = 6;
    r.dog_alpha[i] = 48;
  }
  const int32_t direct[3] = {24, 16, 4}, activity[6] = {16, 8, 4, 0, 0, 0}, guide[3] = {28, -2, -1},
                dog[6] = {16, 0, 0, -2, -1, 0}, knots[6] = {32, 64, 96, 128, 160, 192};
  for (int i = 0; i < 3; ++i) r.direct_filter_coeff[i] = direct[i], r.guide_kernel[i] = guide[i];
  for (int i = 0; i < 6; ++i) r.activity_kernel[i] = activity[i], r.dog_kernel[i] = dog[i], r.sharp_luma_point[i] = knots[i];
  return r;
}

void nr_group() {
  // 10-bit 4:2:2: the filter reads the luma plane.
  const std::vector<uint16_t> frame = semi_planar_frame(W, H, static_cast<size_t>(W) * H, 10);
  std::vector<uint16_t> out(frame.size());
  const VxedgefilterRegs regs = edgefilter_regs();
  for (int avg : {1, 0}) {
    VxedgefilterRegs r = regs;
    r.avg_en = avg;
    const double ms = best_ms([&] {
      EdgefilterTables t;
      edgefilter_build_tables(r, 10, 10, t);
      edgefilter_filter_luma(r, t, frame.data(), frame.data(), out.data(), W, H);
    });
    print_line(avg ? "VXEDGEFILTER (mean deviation)" : "VXEDGEFILTER (difference kernels)", ms, "R", reference_r_ms(),
               50.0);
  }
}

const StageGroupRegistrar kNr("nr", nr_group);

}  // namespace

}  // namespace stage_bench
