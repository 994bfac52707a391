/*
 * Splits a frame's rows into contiguous bands and runs them on the workers bound to the calling
 * thread. BandBinding sets a thread-local pointer, for_row_bands sizes the split from it, and
 * BandWorkers passes the tasks to its pool or loops over them without one.
 */
#include "pipesim/row_bands.h"

#include <algorithm>

#include "pipesim/console.h"
#include "pipesim/plane_pool.h"
#include "platform/worker_pool.h"

namespace pipesim {

namespace {

thread_local BandWorkers* t_workers = nullptr;
thread_local bool t_inBand = false;

}  // namespace

BandWorkers::BandWorkers(int threads) : threads_(std::max(threads, 1)) {
  if (threads_ > 1) pool_ = std::make_unique<iq_platform::WorkerPool>(threads_ - 1);
}

BandWorkers::~BandWorkers() = default;

void BandWorkers::run(int count, const std::function<void(int)>& task) {
  if (pool_) {
    pool_->run(count, task);
    return;
  }
  for (int i = 0; i < count; ++i) task(i);
}

BandBinding::BandBinding(BandWorkers* workers) : previous_(t_workers) { t_workers = workers; }
BandBinding::~BandBinding() { t_workers = previous_; }

int band_threads() { return t_workers ? t_workers->threads() : 1; }

void for_row_bands(int rows, int width, int rowStep, const std::function<void(int begin, int end)>& band) {
  if (rows <= 0) return;
  const int step = std::max(rowStep, 1);
  const int64_t pixels = int64_t{rows} * std::max(width, 1);
  const int64_t bySize = pixels / kMinBandPixels;
  const int64_t bySteps = (rows + step - 1) / step;
  const int threads = t_inBand ? 1 : band_threads();
  // The scarcest resource decides: 100 rows of 640 pixels at rowStep 8 allow 15 bands by size and
  // 13 by steps, so 8 threads get 8.
  const int count = static_cast<int>(std::min<int64_t>({threads, bySize, bySteps}));
  if (count <= 1) {
    band(0, rows);
    return;
  }
  // Equal shares of whole steps; the first bands take the steps left over.
  const int64_t steps = bySteps;
  // With those 13 steps in 8 bands, band 5 starts at step 5 + 5 = 10, row 80; the final end, 104,
  // is cut to 100.
  const auto first_row = [&](int i) {
    const int64_t share = steps / count, extra = steps % count;
    const int64_t stepsBefore = i * share + std::min<int64_t>(i, extra);
    return static_cast<int>(std::min<int64_t>(stepsBefore * step, rows));
  };
  // Bindings are per thread, so they are captured here and bound again inside each band.
  const ConsoleSinks* console = bound_console();
  PlanePool* planes = bound_plane_pool();
  BandWorkers* workers = t_workers;
  workers->run(count, [&](int i) {
    const ConsoleBinding text(console);
    const PlanePoolBinding pool(planes);
    BandBinding nested(workers);
    const bool outer = t_inBand;
    t_inBand = true;
    // Resets the flag even when the band throws.
    struct Restore {
      bool value;
      ~Restore() { t_inBand = value; }
    } restore{outer};
    band(first_row(i), first_row(i + 1));
  });
}

}  // namespace pipesim
