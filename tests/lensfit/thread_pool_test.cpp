#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace lensfit;

namespace {

// Threads of this process. The first thread ever started may also start helper threads
// of a sanitizer runtime: one is started and joined first so that they are counted.
int processThreads()
{
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// Sets the thread count for one test and restores the default.
class ThreadCountGuard {
public:
    explicit ThreadCountGuard(int count) { setThreadCount(count); }
    ~ThreadCountGuard() { setThreadCount(0); }
};

class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char *value)
    {
        if (const char *old = std::getenv("LENSFIT_THREADS"))
            saved_ = old, hadValue_ = true;
        if (value)
            setenv("LENSFIT_THREADS", value, 1);
        else
            unsetenv("LENSFIT_THREADS");
    }
    ~EnvironmentGuard()
    {
        if (hadValue_)
            setenv("LENSFIT_THREADS", saved_.c_str(), 1);
        else
            unsetenv("LENSFIT_THREADS");
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

TEST(LensfitThreadCount, SetterThenEnvironmentThenCores)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct Row {
        const char *environment;
        int setter;
        int expected;
    };
    const Row rows[] = {
        {nullptr, 0, cores}, {"3", 0, 3},        {"3", 2, 2},         {"1", 0, 1},
        {"0", 0, cores},     {"-4", 0, cores},   {"two", 0, cores},   {"5x", 0, cores},
        {"", 0, cores},      {nullptr, 1, 1},    {"100000", 0, 256},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("LENSFIT_THREADS=") + (row.environment ? row.environment : "(unset)")
                     + ", setter " + std::to_string(row.setter));
        const EnvironmentGuard environment(row.environment);
        const ThreadCountGuard setter(row.setter);
        EXPECT_EQ(threadCount(), row.expected);
    }
}

TEST(LensfitParallelFor, RunsEveryTaskOnceOnTheScopesThreads)
{
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        const ThreadCountGuard count(threads);
        const int before = processThreads();
        std::vector<std::atomic<int>> runs(1000);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        {
            const ThreadScope scope;
            EXPECT_EQ(processThreads(), before + threads - 1);
            parallelFor(static_cast<int>(runs.size()), [&](int i) {
                ++runs[i];
                const std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            });
        }
        for (const std::atomic<int> &r : runs)
            EXPECT_EQ(r.load(), 1);
        EXPECT_LE(static_cast<int>(seen.size()), threads);
        EXPECT_EQ(processThreads(), before) << "workers left behind";
    }
}

TEST(LensfitParallelFor, WithoutAScopeRunsInOrderOnTheCaller)
{
    const ThreadCountGuard count(4);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    parallelFor(5, [&](int i) {
        order.push_back(i);
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(LensfitParallelFor, RethrowsTheLowestFailingTaskAfterAllRan)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const ThreadCountGuard count(threads);
        const ThreadScope scope;
        std::atomic<int> ran{0};
        try {
            parallelFor(50, [&](int i) {
                ++ran;
                if (i == 17 || i == 33)
                    throw std::runtime_error("task " + std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "task 17");
        }
        EXPECT_EQ(ran.load(), 50);
        // The pool still works after a failed batch.
        std::atomic<int> again{0};
        parallelFor(10, [&](int) { ++again; });
        EXPECT_EQ(again.load(), 10);
    }
}

TEST(LensfitParallelFor, NestedScopesAndNestedLoopsShareOnePool)
{
    const ThreadCountGuard count(4);
    const int before = processThreads();
    const ThreadScope outer;
    {
        const ThreadScope inner;
        EXPECT_EQ(processThreads(), before + 3);
    }
    // The inner scope's end must not stop the outer pool.
    std::vector<std::atomic<int>> cells(8 * 8);
    parallelFor(8, [&](int i) {
        // A loop inside a task runs on that task's thread.
        parallelFor(8, [&](int j) { ++cells[i * 8 + j]; });
    });
    for (const std::atomic<int> &c : cells)
        EXPECT_EQ(c.load(), 1);
    EXPECT_EQ(processThreads(), before + 3);
}

TEST(LensfitParallelFor, ScopesOnSeveralCallerThreadsAreIndependent)
{
    const ThreadCountGuard count(3);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            const ThreadScope scope;
            for (int round = 0; round < 20; ++round)
                parallelFor(25, [&](int) { ++total; });
        });
    }
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(total.load(), 4 * 20 * 25);
}

} // namespace
