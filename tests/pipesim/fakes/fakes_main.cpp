// pipesim with test-only modules and loaders: the shell's whole road for the
// end-to-end tests and the benchmark. PIPESIM_FAKES_HEADER_ONLY=1 keeps the
// samples untouched.
#include <cstdlib>

#include "fake_modules.h"
#include "pipesim/cli.h"
#include "pipesim/simulator.h"

int main(int argc, char** argv) {
  pipesim::Simulator sim;
  pipesim::add_builtin_stages(sim);
  pipesim_fakes::register_fake_modules(sim.modules(), std::getenv("PIPESIM_FAKES_HEADER_ONLY") != nullptr);
  pipesim_fakes::register_fake_loaders(sim.loaders());
  return pipesim::run_command_line(sim, argc, argv);
}
