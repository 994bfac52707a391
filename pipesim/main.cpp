// pipesim: runs an ISP pipeline in software over RAW or YUV inputs.
#include "pipesim/cli.h"
#include "platform/heap_tuning.h"

int main(int argc, char** argv) {
  // The stages' workers make short-lived buffers: one heap keeps them from
  // holding freed memory each.
  iq_platform::shareOneHeap();
  return pipesim::pipesim_main(argc, argv);
}
