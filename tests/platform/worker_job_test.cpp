// The worker-job handle: start, running, the join before a new start, the cancel flag, the end
// hook and the joining destructor.
#include "platform/worker_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using iq_platform::WorkerJob;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(WorkerJob, RunsUntilReleasedThenReportsTheEnd)
{
    WorkerJob job;
    EXPECT_FALSE(job.running());
    std::atomic<bool> release{false};
    std::atomic<bool> runningAtEnd{true};
    std::atomic<int> ends{0};
    job.start(
        [&] {
            while (!release.load())
                sleepMs(1);
        },
        [&] {
            runningAtEnd.store(job.running());
            ++ends;
        });
    EXPECT_TRUE(job.running());
    sleepMs(10);
    EXPECT_TRUE(job.running());
    release.store(true);
    job.wait();
    EXPECT_FALSE(job.running());
    EXPECT_EQ(ends.load(), 1);
    EXPECT_FALSE(runningAtEnd.load()) << "the end hook sees the job ended";
    job.wait(); // a second wait is harmless
}

TEST(WorkerJob, ANewStartJoinsThePreviousThreadAndClearsTheCancelFlag)
{
    WorkerJob job;
    std::atomic<int> order{0};
    std::atomic<int> firstEnded{-1};
    std::atomic<int> secondStarted{-1};
    job.start([&] {
        sleepMs(30);
        firstEnded.store(order++);
    });
    job.requestCancel();
    EXPECT_TRUE(job.cancelRequested());
    // Started while the first still runs: the handle joins it first (no second thread over it).
    std::atomic<bool> cancelSeen{true};
    job.start([&] {
        secondStarted.store(order++);
        cancelSeen.store(job.cancelRequested());
    });
    job.wait();
    EXPECT_EQ(firstEnded.load(), 0);
    EXPECT_EQ(secondStarted.load(), 1);
    EXPECT_FALSE(cancelSeen.load());
}

TEST(WorkerJob, CancelIsSeenByAPollingJob)
{
    WorkerJob job;
    std::atomic<bool> stopped{false};
    job.start([&] {
        while (!job.cancelRequested())
            sleepMs(1);
        stopped.store(true);
    });
    job.requestCancel();
    job.wait();
    EXPECT_TRUE(stopped.load());
}

TEST(WorkerJob, TheDestructorJoins)
{
    std::atomic<bool> done{false};
    {
        WorkerJob job;
        job.start([&] {
            sleepMs(30);
            done.store(true);
        });
    }
    EXPECT_TRUE(done.load());
}

} // namespace
