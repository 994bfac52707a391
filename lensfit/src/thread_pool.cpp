#include "thread_pool.h"

#include <Eigen/Core>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <memory>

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
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// Workers wait for a batch, take task indices from a shared counter and report when
// the batch is done; the owner thread takes indices too.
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
        std::vector<std::exception_ptr> errors(count);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            errors_ = &errors;
            count_ = count;
            next_ = 0;
            busyWorkers_ = static_cast<int>(threads_.size());
            ++batch_;
        }
        wake_.notify_all();
        runTasks();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return busyWorkers_ == 0; });
            task_ = nullptr;
            errors_ = nullptr;
        }
        for (const std::exception_ptr &error : errors) {
            if (error)
                std::rethrow_exception(error);
        }
    }

private:
    void runTasks()
    {
        for (int i = next_++; i < count_; i = next_++) {
            try {
                (*task_)(i);
            } catch (...) {
                (*errors_)[i] = std::current_exception();
            }
        }
    }

    void work()
    {
        long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
                if (stopping_)
                    return;
                seen = batch_;
            }
            runTasks();
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                last = --busyWorkers_ == 0;
            }
            if (last)
                done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stopping_ = false;
    long batch_ = 0;
    int busyWorkers_ = 0;
    // The current batch; written under the mutex before the workers are woken.
    const std::function<void(int)> *task_ = nullptr;
    std::vector<std::exception_ptr> *errors_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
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

void parallelFor(int count, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    if (currentPool && count > 1 && !sharingBatch) {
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
