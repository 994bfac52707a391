#include "pipesim/engine.h"

#include <cstdlib>

#include "pipesim/console.h"

namespace pipesim {

IspEngine& isp_engine() {
  // Zero-allocated once; pages of the slots are mapped only when touched.
  static IspEngine* const engine = [] {
    auto* e = static_cast<IspEngine*>(std::calloc(1, sizeof(IspEngine)));
    if (!e) {
      console_printf("Malloc Fail!\n");
      pipesim_fatal(1);
    }
    return e;
  }();
  return *engine;
}

}  // namespace pipesim
