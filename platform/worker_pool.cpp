/*
 * Shares a batch's task indices between the calling thread and the woken workers through one
 * atomic counter. run() publishes the batch under the mutex, takes indices itself, then sleeps
 * until completed reaches count. The shared_ptr keeps the counter alive for a worker that picked
 * up the batch late.
 */
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace iq_platform {

struct WorkerPool::Batch {
    Batch(int n, const std::function<void(int)> &t) : count(n), task(t), errors(n) {}
    const int count;
    // Called only for a taken index: the owner keeps it alive until all taken tasks ended.
    const std::function<void(int)> &task;
    // One slot per index, so writers need no lock.
    std::vector<std::exception_ptr> errors;
    std::atomic<int> next{0};
    int completed = 0; // guarded by the pool's mutex
};

WorkerPool::WorkerPool(int workers)
{
    threads_.reserve(static_cast<size_t>(std::max(workers, 0)));
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker between its check and its sleep could miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void WorkerPool::run(int count, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    auto batch = std::make_shared<Batch>(count, task);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        current_ = batch;
        ++generation_;
    }
    // With 4 workers, 3 tasks wake 2 of them and 1 task wakes none.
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

void WorkerPool::runTasks(Batch &batch)
{
    // An index at or past count ends the loop before task is touched, which may be gone by then.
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

void WorkerPool::work()
{
    long seen = 0;
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // seen stops a worker from taking the same batch twice; an empty current_ means the
            // batch ended without it.
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && current_); });
            if (stopping_)
                return;
            seen = generation_;
            batch = current_;
        }
        runTasks(*batch);
    }
}

} // namespace iq_platform
