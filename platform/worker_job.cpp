/*
 * Runs a background body and its end callback on one thread, at most one job at a time.
 */
#include "platform/worker_job.h"

#include <utility>

namespace iq_platform {

WorkerJob::~WorkerJob() { wait(); }

void WorkerJob::start(std::function<void()> body, std::function<void()> onEnd)
{
    // Assigning over a joinable std::thread would terminate the program.
    wait();
    cancel.store(false);
    active.store(true);
    thread = std::thread([this, body = std::move(body), onEnd = std::move(onEnd)] {
        body();
        active.store(false);
        if (onEnd)
            onEnd();
    });
}

void WorkerJob::wait()
{
    if (thread.joinable())
        thread.join();
}

} // namespace iq_platform
