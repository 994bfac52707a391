/*
 * Checks that a pool runs each index of a batch exactly once, that run() returns only after the
 * whole batch has ended, and that a failing batch still runs to its end before one exception
 * reaches the caller. Several batches go through the same pool, so state left over from one would
 * show in the next.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using iq_platform::WorkerPool;

namespace {

class WorkerPoolSizes : public ::testing::TestWithParam<int> {};

TEST_P(WorkerPoolSizes, RunsEveryTaskOnceAndReturnsWhenAllEnded)
{
    WorkerPool pool(GetParam());
    EXPECT_EQ(pool.workers(), GetParam());
    for (int count : {1, 2, 7, 64}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        pool.run(count, [&](int i) { ++runs[static_cast<size_t>(i)]; });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i << " of " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerPoolSizes, ::testing::Values(0, 1, 3));

TEST(WorkerPool, WithoutWorkersTheOwnerRunsEveryTask)
{
    WorkerPool pool(0);
    const std::thread::id owner = std::this_thread::get_id();
    // The set has no lock because it leans on the very thing tested: without workers only the
    // owner inserts.
    std::set<std::thread::id> threads;
    pool.run(5, [&](int) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::set<std::thread::id>{owner});
}

TEST(WorkerPool, RethrowsTheLowestFailingTaskAfterAllEnded)
{
    WorkerPool pool(3);
    std::atomic<int> ended{0};
    try {
        pool.run(16, [&](int i) {
            // Counted before the throw, so the failing tasks 5 and 11 are part of the 16.
            ++ended;
            if (i == 5 || i == 11)
                throw std::runtime_error("task " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "task 5");
    }
    EXPECT_EQ(ended.load(), 16);
    // The pool serves the next batch as before.
    std::atomic<int> next{0};
    pool.run(4, [&](int) { ++next; });
    EXPECT_EQ(next.load(), 4);
}

} // namespace
