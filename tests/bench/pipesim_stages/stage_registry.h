#pragma once
// Stage benchmarks register themselves here (one source file per group of
// stages); the program runs them in registration order.

#include <functional>
#include <string>
#include <vector>

namespace stage_bench {

struct StageGroup {
  std::string name;
  std::function<void()> run;
};

std::vector<StageGroup>& stage_groups();

struct StageGroupRegistrar {
  StageGroupRegistrar(const std::string& name, std::function<void()> run) {
    stage_groups().push_back({name, std::move(run)});
  }
};

// The plain separable 5 x 5 (1 4 6 4 1) pass over one 16-bit 4K plane with
// 32-bit intermediates: the reference R of several budgets.
double reference_r_ms();

}  // namespace stage_bench
