// A pool of worker threads that share batches of tasks with the thread that owns the pool.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace iq_platform {

// Workers sleep until a batch comes and take task indices from its counter; the owner
// takes indices too and waits only for tasks that were taken, never for a worker that
// has not woken yet (on a busy machine it may not get a core for a while). A batch
// wakes only as many workers as it has tasks beyond the owner's first.
//
// Ownership: created, used and destroyed by one thread (the owner); run() is not
// re-entrant and is called by the owner only. The destructor joins the workers.
class WorkerPool {
public:
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int workers() const { return static_cast<int>(threads_.size()); }

    // Runs task(0) ... task(count - 1), in any order, on the workers and this thread;
    // returns when all have ended. The exception of the lowest failing task is rethrown
    // after all have ended.
    void run(int count, const std::function<void(int)> &task);

private:
    struct Batch;
    void runTasks(Batch &batch);
    void work();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    bool stopping_ = false;
    long generation_ = 0;
    std::shared_ptr<Batch> current_;
};

} // namespace iq_platform
