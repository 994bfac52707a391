// pipesim: runs an ISP pipeline in software over RAW or YUV inputs.
#include "pipesim/cli.h"

int main(int argc, char** argv) { return pipesim::pipesim_main(argc, argv); }
