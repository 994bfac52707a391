// Worker threads of one calibration call.
#pragma once

#include <functional>

namespace iq_platform {
class WorkerPool;
}

namespace lensfit {

// Threads a calibration may use. 0 (the default) means the LENSFIT_THREADS environment
// variable when it holds a positive number, otherwise iq_platform::availableCpus(); 1 runs everything
// in the caller's thread. Read when a call starts.
void setThreadCount(int count);
int threadCount();

// A batch of less work than this many point projections runs on the calling thread:
// waking the workers would cost more than sharing it saves (lensfit_bench --inline
// measures where sharing starts to pay; a projection costs about 70 ns).
constexpr long kInlineProjections = 2048;

// Runs task(0) ... task(count - 1) and returns when all have ended. On the thread that
// owns an active ThreadScope the tasks are shared with its workers (in any order, the
// caller taking part) unless `projections`, the batch's work counted in point
// projections where the caller knows it, is below kInlineProjections; otherwise, and
// elsewhere, workers included, they run in order on this thread. The exception of the
// lowest failing task is rethrown after all have ended.
void parallelFor(int count, const std::function<void(int)> &task, long projections = -1);

// While alive, parallelFor on the creating thread uses threadCount() threads: this one
// and workers that the scope starts and joins in its destructor. A scope opened while
// another is active on the same thread reuses it. Not copyable; stays on its thread.
class ThreadScope {
public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope &) = delete;
    ThreadScope &operator=(const ThreadScope &) = delete;

private:
    bool outermost_ = false;
    iq_platform::WorkerPool *pool_ = nullptr; // owned; null when reusing an outer scope or running serially
};

} // namespace lensfit
