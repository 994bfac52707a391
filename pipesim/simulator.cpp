/*
 * Creates and tears down a simulator: a zeroed engine from the C heap, its page cache and its
 * workers. The registry and loader table are filled separately by add_builtin_stages.
 */
#include "pipesim/simulator.h"

#include <cstdlib>

#include "pipesim/color/geometry_loading.h"
#include "pipesim/page_cache.h"
#include "platform/available_cpus.h"

namespace pipesim {

int simulator_threads() {
  if (const int fromEnvironment = iq_platform::threadsFromEnvironment("PIPESIM_THREADS")) return fromEnvironment;
  return iq_platform::availableCpus();
}

void Simulator::EngineFree::operator()(IspEngine* e) const { std::free(e); }

Simulator::Simulator(int threads)
    : engine_(static_cast<IspEngine*>(checked_calloc(1, sizeof(IspEngine)))),
      pages_(std::make_unique<PageCache>()),
      workers_(threads > 0 ? threads : simulator_threads()) {
  engine_reserve_slots(*engine_, kMinSlotSamples);
}

// The release runs while the members still exist; EngineFree then frees the engine struct itself.
Simulator::~Simulator() { engine_release(*this); }

void add_builtin_stages(Simulator& sim) {
  register_builtin_modules(sim.modules());
  register_builtin_loaders(sim.loaders());
  // Set after the built-in loaders are registered, so this function is what the step holds.
  sim.loaders().steps[kStepLoadLdchMap] = load_geometry_tables;
}

}  // namespace pipesim
