#pragma once
// Timings of the HDR stages and GIC on the benchmark's 4K Bayer frame, for the
// rows of pipesim_raw_bench (budgets are multiples of the 5x5 box pass).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StageTiming {
  std::string name;
  double ms;
  double budget;  // x the 5x5 box pass
};

// True when the command line's filter (if any) is part of the stage's name.
bool stage_wanted(const std::string& name);

// median(fn) times fn as the benchmark times every stage.
std::vector<StageTiming> time_hdr_gic_stages(const std::vector<uint16_t>& bayer, int width, int height,
                                             const std::function<double(const std::function<void()>&)>& median);
