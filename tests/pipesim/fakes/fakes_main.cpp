// pipesim with test-only modules and loaders: the shell's whole road for the
// end-to-end tests and the benchmark. PIPESIM_FAKES_HEADER_ONLY=1 keeps the
// samples untouched.
#include <cstdlib>

#include "fake_modules.h"
#include "pipesim/cli.h"
#include "pipesim/color/geometry_loading.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"

int main(int argc, char** argv) {
  pipesim::register_builtin_modules();
  pipesim::register_builtin_loaders();
  pipesim::param_loaders().steps[pipesim::kStepLoadLdchMap] = pipesim::load_geometry_tables;
  pipesim_fakes::register_fake_modules(std::getenv("PIPESIM_FAKES_HEADER_ONLY") != nullptr);
  pipesim_fakes::register_fake_loaders();
  return pipesim::pipesim_main(argc, argv);
}
