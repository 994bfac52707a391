#pragma once
// Shared pieces of the end-to-end tests: a simulator with the built-in loaders,
// whole-file reads, and an in-process run of a folder laid out as
// run/<input>, run/cfg, with outputs in inproc/.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/input_desc.h"
#include "pipesim/param_loaders.h"
#include "pipesim/run.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

namespace pipesim_test {

// A simulator with the built-in loaders and no modules: a test registers the
// modules it watches.
class LoaderSimulator : public pipesim::Simulator {
 public:
  explicit LoaderSimulator(int threads = 0) : Simulator(threads) { pipesim::register_builtin_loaders(loaders()); }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the simulation in this process over run/<input> with run/cfg, quietly.
inline int run_in_process(pipesim::Simulator& sim, const TempDir& dir, const std::string& input) {
  pipesim::RunContext c{};
  std::snprintf(c.configFolder, sizeof c.configFolder, "%s", dir.file("run/cfg").c_str());
  std::snprintf(c.inputPath, sizeof c.inputPath, "%s", dir.file("run/" + input).c_str());
  std::snprintf(c.fileName, sizeof c.fileName, "%s", input.c_str());
  std::snprintf(c.outputFolder, sizeof c.outputFolder, "%s", dir.file("inproc").c_str());
  std::snprintf(c.expInfoPath, sizeof c.expInfoPath, "%s", dir.file("none.txt").c_str());
  c.frameEnd = -1;
  ConsoleCapture quiet;
  pipesim::parse_raw_file_name(input.c_str(), c);
  return pipesim::run_simulation(sim, c);
}

}  // namespace pipesim_test
