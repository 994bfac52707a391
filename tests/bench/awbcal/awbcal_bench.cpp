// Times the white-point calibration run over 32 lights with the shipped fit
// script against one call of the fit on the same samples, in the same process
// and interleaved; the first call (interpreter start and import) apart.
// Budget: the run at most 2x the fit. Usage: awbcal_bench [runs]
#include "awbfixture.h"
#include "iq_test_paths.h"

#include "calibration/awb/wpcrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" const char* __lsan_default_options() {
  return iqtest_paths::lsan_options_quiet;
}

namespace {

using namespace awb_calib;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  awbtest::TempFolder folder;
  if (folder.path().empty() ||
      !awbtest::prepareScriptFolder(folder.path(), awbtest::shippedScript(IQ_SOURCE_DIR)) ||
      chdir(folder.path().c_str()) != 0) {
    std::fprintf(stderr, "awbcal_bench: cannot prepare a working folder with DLLs/\n");
    return 1;
  }

  std::vector<std::string> names = {"HZ", "A", "U30", "TL84", "CWF", "D50", "D65", "D75"};
  for (int i = int(names.size()); i < kMaxLights; ++i) names.push_back("L" + std::to_string(i));
  WpcRunInput input;
  input.platformIndex = 3;
  input.lightNames = names;
  input.colorInfos = awbtest::makeColorInfos(awbtest::standardLights(names));
  input.selections = defaultLightSelections(names);

  // The samples the run hands to the fit, caught once.
  Rgb2xyFitArgs samples;
  const Rgb2xyFit catcher = [&](const Rgb2xyFitArgs& args, float*, float*, const LogSink&) {
    samples = args;
    return -1;
  };
  float weights[3], matrix[9];
  AwbCalibrator::runRgb2xyCalib(input.colorInfos.data(), kMaxLights, 6, 4, weights, matrix, LogSink(), catcher);

  const Clock::time_point first = Clock::now();
  if (AwbCalibrator::callRgb2xyMatrixCalib(samples, matrix, weights, LogSink()) != 0) {
    std::fprintf(stderr, "awbcal_bench: the fit failed\n");
    return 1;
  }
  const double firstMs = msSince(first);

  auto state = std::make_unique<WpcState>();
  auto records = std::make_unique<WpcRecords>();
  // The run with a fit that returns at once: what the run adds to the fit.
  const Rgb2xyFit noFit = [](const Rgb2xyFitArgs&, float*, float*, const LogSink&) { return -1; };
  std::vector<double> fit, run, rest;
  for (int r = 0; r < runs + 1; ++r) {  // the first pair warms up
    Clock::time_point t = Clock::now();
    AwbCalibrator::callRgb2xyMatrixCalib(samples, matrix, weights, LogSink());
    const double fitMs = msSince(t);
    t = Clock::now();
    const WpcRunResult result = calibrateWpc(input, *state, *records, WpcLogs());
    const double runMs = msSince(t);
    if (!result.ok) {
      std::fprintf(stderr, "awbcal_bench: the run failed\n");
      return 1;
    }
    t = Clock::now();
    const WpcRunResult bare = calibrateWpc(input, *state, *records, WpcLogs(), noFit);
    (void)bare;
    const double restMs = msSince(t);
    if (r == 0) continue;
    fit.push_back(fitMs);
    run.push_back(runMs);
    rest.push_back(restMs);
  }
  std::vector<double> ratio;
  for (size_t k = 0; k < fit.size(); ++k) ratio.push_back(run[k] / fit[k]);
  std::printf("first fit call (interpreter start, import)  %9.3f ms\n", firstMs);
  std::printf("fit, %zu samples (median of %d)            %9.3f ms\n", samples.r.size(), runs, median(fit));
  std::printf("calibrateWpc, 32 lights (median of %d)      %9.3f ms\n", runs, median(run));
  std::printf("calibrateWpc without the fit (median of %d) %9.3f ms\n", runs, median(rest));
  const double m = median(ratio);
  std::printf("run / fit (median of pairs)                %9.2f   (budget 2.00)%s\n", m, m <= 2.0 ? "" : "  OVER");
  return 0;
}
