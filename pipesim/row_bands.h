#pragma once
// Stages split their frame into bands of rows that run at once on the workers of
// the simulator that runs on this thread. A band computes its own output rows from
// the input rows it needs (its halo), so the output is the same for any split.
//
// Ownership: a BandWorkers belongs to one simulator (simulator.h), which binds it on
// the thread it runs on (BandBinding); the stages reach it through for_row_bands.

#include <cstdint>
#include <functional>
#include <memory>

namespace iq_platform {
class WorkerPool;
}

namespace pipesim {

// Bands hold at least this many pixels: a smaller frame runs as one band, on the caller.
constexpr int64_t kMinBandPixels = 4096;

// The threads a simulator's stages use: `threads` - 1 workers and the caller.
class BandWorkers {
 public:
  explicit BandWorkers(int threads);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  int threads() const { return threads_; }
  // Runs task(0) ... task(count - 1) on the workers and this thread.
  void run(int count, const std::function<void(int)>& task);

 private:
  int threads_;
  std::unique_ptr<iq_platform::WorkerPool> pool_;  // none for one thread
};

// While alive, for_row_bands on this thread shares its bands with `workers` (null:
// every band runs on this thread); the binding before it comes back afterwards.
class BandBinding {
 public:
  explicit BandBinding(BandWorkers* workers);
  ~BandBinding();
  BandBinding(const BandBinding&) = delete;
  BandBinding& operator=(const BandBinding&) = delete;

 private:
  BandWorkers* previous_;
};

// The threads for_row_bands shares bands among on this thread (1 without a binding).
int band_threads();

// Calls band(begin, end) for bands of the rows 0 .. rows - 1 that cover them once,
// in order of their first row; every band but the last starts and ends on a
// multiple of rowStep. The bands run at once on the bound workers and this thread,
// and the call returns when all have ended (the exception of the first failing band
// is rethrown). One band covers all rows without bound workers, for a frame of less
// than 2 x kMinBandPixels pixels (`width` pixels a row) and inside a band. Console
// text of a band goes where this thread's goes, and its planes come from this
// thread's pool; a band should print nothing, since bands end in any order.
void for_row_bands(int rows, int width, int rowStep, const std::function<void(int begin, int end)>& band);

// row(i) for every row i of 0 .. rows - 1, in bands as for_row_bands.
template <class Row>
void for_each_row(int rows, int width, const Row& row) {
  for_row_bands(rows, width, 1, [&row](int begin, int end) {
    for (int i = begin; i < end; ++i) row(i);
  });
}

}  // namespace pipesim
