#include "thread_pool.h"

#include "available_cpus.h"

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lensfit {

namespace {

std::atomic<int> requestedThreads{0};

int environmentThreads()
{
    const char *value = std::getenv("LENSFIT_THREADS");
    if (!value || !*value)
        return 0;
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1)
        return 0;
    return n > 256 ? 256 : static_cast<int>(n);
}

} // namespace

void setThreadCount(int count)
{
    requestedThreads = count > 0 ? count : 0;
}

int threadCount()
{
    if (const int requested = requestedThreads.load())
        return requested;
    if (const int fromEnvironment = environmentThreads())
        return fromEnvironment;
    return availableCpus();
}

// Workers sleep until a batch comes and take task indices from its counter; the owner
// takes indices too and waits only for tasks that were taken, never for a worker that
// has not woken yet (on a busy machine it may not get a core for a while). A batch
// wakes only as many workers as it has tasks beyond the owner's first.
class WorkerPool {
public:
    explicit WorkerPool(int workers)
    {
        Eigen::initParallel();
        threads_.reserve(workers);
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }

    ~WorkerPool()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void run(int count, const std::function<void(int)> &task)
    {
        auto batch = std::make_shared<Batch>(count, task);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            current_ = batch;
            ++generation_;
        }
        const int helpers = std::min(count - 1, static_cast<int>(threads_.size()));
        if (helpers == static_cast<int>(threads_.size())) {
            wake_.notify_all();
        } else {
            for (int i = 0; i < helpers; ++i)
                wake_.notify_one();
        }
        runTasks(*batch);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return batch->completed == count; });
            current_.reset();
        }
        for (const std::exception_ptr &error : batch->errors) {
            if (error)
                std::rethrow_exception(error);
        }
    }

private:
    struct Batch {
        Batch(int n, const std::function<void(int)> &t) : count(n), task(t), errors(n) {}
        const int count;
        // Called only for a taken index: the owner keeps it alive until all taken tasks ended.
        const std::function<void(int)> &task;
        std::vector<std::exception_ptr> errors;
        std::atomic<int> next{0};
        int completed = 0; // guarded by the pool's mutex
    };

    void runTasks(Batch &batch)
    {
        for (int i = batch.next++; i < batch.count; i = batch.next++) {
            try {
                batch.task(i);
            } catch (...) {
                batch.errors[i] = std::current_exception();
            }
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                last = ++batch.completed == batch.count;
            }
            if (last)
                finished_.notify_all();
        }
    }

    void work()
    {
        long seen = 0;
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && current_); });
                if (stopping_)
                    return;
                seen = generation_;
                batch = current_;
            }
            runTasks(*batch);
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    bool stopping_ = false;
    long generation_ = 0;
    std::shared_ptr<Batch> current_;
};

namespace {

// The scope that the current thread opened, if any, and its pool (none when serial).
thread_local bool scopeActive = false;
thread_local WorkerPool *currentPool = nullptr;
// Set while this thread shares a batch with its workers: a loop inside a task runs in place.
thread_local bool sharingBatch = false;

} // namespace

ThreadScope::ThreadScope()
{
    if (scopeActive)
        return;
    outermost_ = true;
    scopeActive = true;
    const int threads = threadCount();
    if (threads > 1) {
        pool_ = new WorkerPool(threads - 1);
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
