// pipesim: runs an ISP pipeline in software over RAW or YUV inputs.
#include "pipesim/cli.h"
#include "pipesim/color/geometry_loading.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"

int main(int argc, char** argv) {
  pipesim::register_builtin_modules();
  pipesim::register_builtin_loaders();
  pipesim::param_loaders().steps[pipesim::kStepLoadLdchMap] = pipesim::load_geometry_tables;
  return pipesim::pipesim_main(argc, argv);
}
