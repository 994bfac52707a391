// pipesim_stage_bench [group]: times each pipesim stage's core on 4K frames
// against its reference (best of 5 runs, one thread). Run by hand on a Release
// build without sanitizers.
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

#include "stage_registry.h"
#include "stage_timing.h"

namespace stage_bench {

std::vector<StageGroup>& stage_groups() {
  static std::vector<StageGroup> groups;
  return groups;
}

double reference_r_ms() {
  static double ms = -1;
  if (ms >= 0) return ms;
  const int w = kWidth4k, h = kHeight4k;
  const std::vector<uint16_t> in = bayer_frame(w, h, 12, 11);
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
  std::vector<uint16_t> out(static_cast<size_t>(w) * h);
  ms = best_ms([&] {
    for (int r = 0; r < h; ++r) {
      const uint16_t* s = in.data() + static_cast<size_t>(r) * w;
      uint32_t* d = rows.data() + static_cast<size_t>(r) * w;
      for (int c = 2; c < w - 2; ++c) d[c] = s[c - 2] + 4u * s[c - 1] + 6u * s[c] + 4u * s[c + 1] + s[c + 2];
    }
    for (int r = 2; r < h - 2; ++r) {
      const uint32_t* a = rows.data() + static_cast<size_t>(r - 2) * w;
      uint16_t* d = out.data() + static_cast<size_t>(r) * w;
      for (int c = 0; c < w; ++c) {
        d[c] = static_cast<uint16_t>((a[c] + 4u * a[c + w] + 6u * a[c + 2 * w] + 4u * a[c + 3 * w] + a[c + 4 * w] + 128) >> 8);
      }
    }
  });
  return ms;
}

}  // namespace stage_bench

int main(int argc, char** argv) {
  cv::setNumThreads(1);  // the stages run on one thread
  const char* only = argc > 1 ? argv[1] : nullptr;
  std::printf("reference R (separable 5x5 on one 4K 16-bit plane): %.2f ms\n", stage_bench::reference_r_ms());
  for (const auto& group : stage_bench::stage_groups()) {
    if (only && group.name != only) continue;
    std::printf("-- %s\n", group.name.c_str());
    group.run();
  }
  return 0;
}
