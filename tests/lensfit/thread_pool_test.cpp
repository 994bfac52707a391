/*
 * Tests how the thread count is chosen and how parallelFor spreads tasks over the workers that a
 * ThreadScope starts. The guards change state of the process or the calling thread (count,
 * environment variable, affinity mask) and put it back when they are destroyed. Where a test fixes
 * the count, its guard is declared before the scope, so that the count holds when the workers
 * start. Worker numbers and their CPU time are read from /proc/self/task, which ties these tests
 * to Linux.
 */
#include "thread_pool.h"

#include "platform/available_cpus.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace lensfit;

namespace {

// Threads of this process. The first thread ever started may also start helper threads
// of a sanitizer runtime: one is started and joined first so that they are counted.
std::set<std::string> processThreadIds()
{
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    std::set<std::string> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir)) {
            // Thread ids are plain numbers; the test drops the entries "." and "..".
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        }
        closedir(dir);
    }
    return ids;
}

int processThreads()
{
    return static_cast<int>(processThreadIds().size());
}

// User plus system CPU time of thread `id` of this process, in clock ticks.
long threadCpuTicks(const std::string &id)
{
    std::ifstream in("/proc/self/task/" + id + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Cutting at the last ')' copes with a thread name that itself holds blanks or brackets, so
    // the count can start at field 3.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n >= 14)
            ticks += std::stol(field);
    }
    return ticks;
}

// Counts the calling thread's CPU time, not elapsed time, so time spent waiting for a core does
// not count.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Sets the thread count for one test and restores the default.
class ThreadCountGuard {
public:
    explicit ThreadCountGuard(int count) { setThreadCount(count); }
    // Goes back to the default, not to the previous count: the end of a nested guard would also
    // cancel the outer one.
    ~ThreadCountGuard() { setThreadCount(0); }
};

// Sets LENSFIT_THREADS for its lifetime, or removes it for a null value. The old value is copied
// because setenv may invalidate the pointer from getenv, and hadValue_ tells an unset variable
// from an empty one.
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

// Narrows the calling thread's affinity mask to the first `count` CPUs of it; restores it.
class AffinityGuard {
public:
    explicit AffinityGuard(int count)
    {
        CPU_ZERO(&saved_);
        // With fewer CPUs than asked for, the mask stays untouched, narrowed() is false and the
        // destructor does nothing.
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < count)
            return;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        // Picks from the saved mask because the allowed CPUs need not start at 0: from {4, 5, 6} a
        // count of 2 takes {4, 5}.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        narrowed_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~AffinityGuard()
    {
        if (narrowed_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool narrowed() const { return narrowed_; }

private:
    cpu_set_t saved_;
    bool narrowed_ = false;
};

TEST(LensfitThreadCount, SetterThenEnvironmentThenCores)
{
    const int cores = iq_platform::availableCpus();
    struct Row {
        const char *environment;
        int setter;
        int expected;
    };
    // A positive setter beats the environment ("3" with setter 2 gives 2). Zero, negative numbers
    // and text that is not wholly a number fall back to the cores, and 100000 is capped at 256.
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

TEST(LensfitThreadCount, DefaultFollowsTheAffinityMask)
{
    const EnvironmentGuard environment(nullptr);
    const int all = threadCount();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    for (const int cpus : {1, 2}) {
        SCOPED_TRACE(std::to_string(cpus) + " CPU(s) in the mask");
        const AffinityGuard mask(cpus);
        if (!mask.narrowed()) {
            // Failing to narrow to two CPUs is accepted, since the machine may offer only one;
            // failing to narrow to one is an error.
            EXPECT_GT(cpus, 1) << "the mask could not be narrowed to one CPU";
            continue;
        }
        EXPECT_EQ(threadCount(), std::min(cpus, all));
        if (cpus == 1) {
            const int before = processThreads();
            const ThreadScope scope;
            EXPECT_EQ(processThreads(), before) << "workers started for one CPU";
        }
        {
            // The mask limits only the default: a setter of 5 and an environment of 3 hold even
            // with one CPU. The block ends before the environment check because the setter would
            // win over it.
            const ThreadCountGuard setter(5);
            EXPECT_EQ(threadCount(), 5);
        }
        const EnvironmentGuard three("3");
        EXPECT_EQ(threadCount(), 3);
    }
    EXPECT_EQ(threadCount(), all) << "mask not restored";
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
            // The caller is one of the threads, so a count of 7 adds 6 workers and a count of 1
            // adds none.
            EXPECT_EQ(processThreads(), before + threads - 1);
            parallelFor(static_cast<int>(runs.size()), [&](int i) {
                ++runs[i];
                const std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            });
        }
        for (const std::atomic<int> &r : runs)
            EXPECT_EQ(r.load(), 1);
        // Only an upper bound: quick threads may finish all tasks before another one gets any.
        EXPECT_LE(static_cast<int>(seen.size()), threads);
        EXPECT_EQ(processThreads(), before) << "workers left behind";
    }
}

// Below the threshold a batch runs in order on the caller; at it, the workers take part.
TEST(LensfitParallelFor, SmallBatchesRunOnTheCaller)
{
    const ThreadCountGuard count(4);
    const ThreadScope scope;
    const std::thread::id caller = std::this_thread::get_id();
    for (const long projections : {0L, 1L, kInlineProjections - 1}) {
        SCOPED_TRACE(projections);
        // Filled without a lock, which is valid only because these batches stay on the caller.
        std::vector<int> order;
        parallelFor(
            8,
            [&](int i) {
                order.push_back(i);
                EXPECT_EQ(std::this_thread::get_id(), caller);
            },
            projections);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    // Task 0 waits until another thread has run a task: only a shared batch ends.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> seen;
    parallelFor(
        8,
        [&](int i) {
            // Task 0 keeps its thread busy, while wait_for releases the mutex so that other tasks
            // can add their ids. If a single thread ran the whole batch, the wait would end after
            // 20 seconds as a failure instead of hanging.
            std::unique_lock<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
            changed.notify_all();
            if (i == 0)
                EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() > 1; }))
                    << "no worker took part";
        },
        kInlineProjections);
    EXPECT_GT(seen.size(), 1u);
}

// Workers without a task sleep: while the caller computes, they use no CPU time.
TEST(LensfitParallelFor, IdleWorkersSleep)
{
    const ThreadCountGuard count(4);
    const std::set<std::string> before = processThreadIds();
    const ThreadScope scope;
    std::atomic<int> ran{0};
    // Gives the workers a batch first, so that the measurement covers their rest after work.
    parallelFor(100, [&](int) { ++ran; });
    std::vector<std::string> workers;
    for (const std::string &id : processThreadIds()) {
        if (!before.count(id))
            workers.push_back(id);
    }
    ASSERT_EQ(workers.size(), 3u);
    // Subtracting the ticks now and adding the later reading leaves what was used in between: 2
    // before and 3 after count as 1.
    long workerTicks = 0;
    for (const std::string &id : workers)
        workerTicks -= threadCpuTicks(id);
    const double start = threadCpuSeconds();
    volatile double sink = 0.0;
    while (threadCpuSeconds() - start < 0.3)
        sink = sink + 1.0;
    for (const std::string &id : workers)
        workerTicks += threadCpuTicks(id);
    // At 100 ticks per second a tick is 0.01 s, so the limit below allows the three workers fewer
    // than 10 ticks together.
    const double tick = 1.0 / sysconf(_SC_CLK_TCK);
    // Three spinning workers would take about three times the caller's 0.3 s.
    EXPECT_LT(workerTicks * tick, 0.1) << workerTicks << " ticks";
}

TEST(LensfitParallelFor, WithoutAScopeRunsInOrderOnTheCaller)
{
    // A count of 4 without a ThreadScope must not bring in other threads.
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
            // With four threads, task 33 may throw before task 17 does, so the exception must be
            // chosen by index and not by time. ran is raised before the throw, which is why failed
            // tasks count towards the 50.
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
        // Three workers in total, not six: the inner scope uses the outer one's pool.
        EXPECT_EQ(processThreads(), before + 3);
    }
    // The inner scope's end must not stop the outer pool.
    std::vector<std::atomic<int>> cells(8 * 8);
    // Each pair has its own cell, (2, 3) being 19, so a lost or repeated inner task shows up as a
    // count other than 1.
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
        // Each caller opens its own scope and reuses it for 20 batches; lost or doubled tasks
        // would change the total of 2000.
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
