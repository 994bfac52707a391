#pragma once
// WorkerJob: the handle of one background job of a window (in place of a Win32 thread handle).
// Owner thread only (start, wait, requestCancel, the destructor); running() and cancelRequested()
// from any thread. The thread is always joined: by the next start, by wait() or by the destructor.

#include <atomic>
#include <functional>
#include <thread>

namespace iq_platform {

class WorkerJob
{
public:
    WorkerJob() = default;
    ~WorkerJob();
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    // Joins the previous thread (a job may signal its end just before it returns), clears the
    // cancel flag and runs body on a new thread. onEnd, when given, runs on that thread after body
    // has returned and running() has turned false.
    void start(std::function<void()> body, std::function<void()> onEnd = {});
    // True from start until body has returned.
    bool running() const { return active.load(); }
    // Joins the thread, if any.
    void wait();
    // Asks the job to stop early; jobs that can poll cancelRequested().
    void requestCancel() { cancel.store(true); }
    bool cancelRequested() const { return cancel.load(); }
    // The flag itself, for routines that poll it (it lives as long as the handle).
    const std::atomic<bool> *cancelFlag() const { return &cancel; }

private:
    std::thread thread;
    std::atomic<bool> active{false};
    std::atomic<bool> cancel{false};
};

} // namespace iq_platform
