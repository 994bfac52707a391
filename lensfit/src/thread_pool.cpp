/*
 * Keeps one requested thread count for the whole program and, for each thread, the pool opened by
 * its outermost ThreadScope. parallelFor looks only at the calling thread's pool: it hands the
 * batch over when there is one and otherwise loops in place. The scope must therefore be open on
 * the same thread before the call for any work to be shared.
 */
#include "thread_pool.h"

#include "platform/available_cpus.h"
#include "platform/worker_pool.h"

#include <Eigen/Core>

#include <atomic>
#include <exception>

namespace lensfit {

namespace {

std::atomic<int> requestedThreads{0};

} // namespace

void setThreadCount(int count)
{
    requestedThreads = count > 0 ? count : 0;
}

int threadCount()
{
    if (const int requested = requestedThreads.load())
        return requested;
    if (const int fromEnvironment = iq_platform::threadsFromEnvironment("LENSFIT_THREADS"))
        return fromEnvironment;
    return iq_platform::availableCpus();
}

namespace {

// The scope that the current thread opened, if any, and its pool (none when serial).
thread_local bool scopeActive = false;
thread_local iq_platform::WorkerPool *currentPool = nullptr;
// Set while this thread shares a batch with its workers: a loop inside a task runs in place.
thread_local bool sharingBatch = false;

} // namespace

ThreadScope::ThreadScope()
{
    if (scopeActive)
        return;
    outermost_ = true;
    // Set for a serial scope too, so that a nested scope cannot start a pool inside it.
    scopeActive = true;
    const int threads = threadCount();
    if (threads > 1) {
        Eigen::initParallel();
        // The opening thread works as well: a count of 4 starts 3 workers.
        pool_ = new iq_platform::WorkerPool(threads - 1);
        currentPool = pool_;
    }
}

ThreadScope::~ThreadScope()
{
    if (!outermost_)
        return;
    currentPool = nullptr;
    delete pool_;
    scopeActive = false;
}

void parallelFor(int count, const std::function<void(int)> &task, long projections)
{
    if (count <= 0)
        return;
    const bool small = projections >= 0 && projections < kInlineProjections;
    if (currentPool && count > 1 && !sharingBatch && !small) {
        struct Sharing {
            Sharing() { sharingBatch = true; }
            ~Sharing() { sharingBatch = false; }
        } sharing;
        // The guard clears the flag even when run throws; otherwise later loops on this thread
        // would stay serial.
        currentPool->run(count, task);
        return;
    }
    std::exception_ptr first;
    for (int i = 0; i < count; ++i) {
        try {
            task(i);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace lensfit
