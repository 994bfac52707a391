#pragma once
// One simulator: everything a pipesim run keeps from its start to its end (the
// engine with its frame records and buffers, the module registry, the loader
// table, the settings of the input in hand, the closed-loop AWB gains, the
// parameter pages already parsed, the stages' kept work planes, the workers of
// the stages and the console sinks). A run creates one and destroys it; two simulators share nothing, so
// two may run at once on two threads.
//
// Ownership: the simulator owns all of the above. It is used by one thread at a
// time: the one that runs it binds its sinks and workers there (Scope) for the
// run; the workers run bands of its stages only while that thread waits.

#include <memory>

#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/plane_pool.h"
#include "pipesim/records.h"
#include "pipesim/row_bands.h"

namespace pipesim {

class PageCache;

// Closed-loop AWB gains: R, B, Gr, Gb per exposure, each with a "set" bit. Set
// on first use and kept across the inputs of a run.
struct ClosedLoopGains {
  int32_t value[4][3];
  bool set[4];
};

// The threads a simulator uses when it is not told: PIPESIM_THREADS when it holds
// a whole positive number, else the CPUs this process may use (affinity and
// cgroup quota). 1 runs every stage serially on the caller.
int simulator_threads();

class Simulator {
 public:
  // threads 0: simulator_threads(). The registry and the loader table start empty
  // (add_builtin_stages fills them).
  explicit Simulator(int threads = 0);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  IspEngine& engine() { return *engine_; }
  const IspEngine& engine() const { return *engine_; }
  ModuleRegistry& modules() { return modules_; }
  const ModuleRegistry& modules() const { return modules_; }
  ParamLoaders& loaders() { return loaders_; }
  RunContext& context() { return context_; }
  ClosedLoopGains& loop_gains() { return loopGains_; }
  PageCache& pages() { return *pages_; }
  PlanePool& planes() { return planes_; }
  BandWorkers& workers() { return workers_; }
  int threads() const { return workers_.threads(); }
  // Where this simulator's console and error text go; null functions (the
  // default) stand for the process's sinks (console.h).
  ConsoleSinks& console() { return sinks_; }

  // While alive, the simulator's sinks, workers and planes are bound on this thread.
  class Scope {
   public:
    explicit Scope(Simulator& sim) : console_(&sim.sinks_), bands_(&sim.workers_), planes_(&sim.planes_) {}

   private:
    ConsoleBinding console_;
    BandBinding bands_;
    PlanePoolBinding planes_;
  };

 private:
  struct EngineFree {
    void operator()(IspEngine* e) const;
  };
  std::unique_ptr<IspEngine, EngineFree> engine_;
  ModuleRegistry modules_;
  ParamLoaders loaders_;
  RunContext context_{};
  ClosedLoopGains loopGains_{};
  std::unique_ptr<PageCache> pages_;
  PlanePool planes_;
  BandWorkers workers_;
  ConsoleSinks sinks_;
};

// The stages and loaders built into pipesim: its module registry and loader table
// filled as the shipped program has them.
void add_builtin_stages(Simulator& sim);

}  // namespace pipesim
