/*
 * Tests how the number of usable CPUs is found on Linux: from cgroup quotas, from an environment
 * variable and from the running system. The quota cases do not read the real /proc or /sys; each
 * carries a map from path to file text, which readerOf turns into the reader that cgroupCpuLimit
 * is given. In both tables an expected 0 means that no usable limit was found. The environment
 * cases set and clear a real variable around the call. The last test depends on the machine it
 * runs on, so it checks bounds instead of a fixed number.
 */
#include "platform/available_cpus.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>

#include <map>
#include <ostream>
#include <string>

using namespace iq_platform;

namespace {

using Files = std::map<std::string, std::string>;

// A path not in the map gives nullopt, while a file with no text gives an empty string, so the
// cases can tell a missing file from an empty one. The lambda holds its own copy of the map and
// does not depend on the argument's lifetime.
FileReader readerOf(const Files &files)
{
    return [files](const std::string &path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
}

// The whole v2 hierarchy, root "/", mounted at /sys/fs/cgroup. The optional field shared:4 stands
// before the lone dash and is absent from the cpuset line below, so the filesystem type has to be
// located from the dash and not by a fixed column.
const char *const kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
                             "rw,nsdelegate,memory_recursiveprot\n";
// The mount point itself contains a comma, and the controllers appear among the options at the end
// of the line.
const char *const kV1CpuMount = "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
                                "rw,cpu,cpuacct\n";
const char *const kV1CpusetMount = "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";

// One set of files and the CPU count they must yield, where 0 stands for no limit.
struct QuotaCase {
    const char *name;
    Files files;
    int cpus;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of QuotaCase. A
// failure then prints the case name instead of the object's bytes.
void PrintTo(const QuotaCase &c, std::ostream *os)
{
    *os << c.name;
}

// A v2 process in the root cgroup whose cpu.max holds `text`.
QuotaCase v2Root(const char *name, const char *text, int cpus)
{
    return {name,
            {{"/proc/self/cgroup", "0::/\n"},
             {"/proc/self/mountinfo", kV2Mount},
             {"/sys/fs/cgroup/cpu.max", text}},
            cpus};
}

// A v1 process in the root of the cpu hierarchy.
QuotaCase v1Root(const char *name, const char *quota, const char *period, int cpus)
{
    // The memory and cpuset lines surround the one that matters, so the cpu controller must be
    // picked by name out of a comma-separated list.
    Files files = {{"/proc/self/cgroup", "5:memory:/\n4:cpu,cpuacct:/\n3:cpuset:/\n"},
                   {"/proc/self/mountinfo", kV1CpuMount},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", quota}};
    // A null period leaves the file out altogether, which is how V1NoPeriodFile gets a quota that
    // cannot be turned into a CPU count.
    if (period)
        files["/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us"] = period;
    return {name, files, cpus};
}

// The count is quota divided by period, rounded up: 150000/100000 gives 2 and 20000/100000 gives
// 1. Along a cgroup path the smallest quota wins, so 1 at the leaf beats 4 at its parent, and a
// leaf with "max" takes the parent's 3. When only /docker/abc is mounted, that prefix must be
// removed from the process's path: the quota of 4 lies directly at the mount point, and the file
// under docker/abc is a decoy that would give 1. In mountinfo, \040 is the octal escape for a
// space.
const QuotaCase kQuotaCases[] = {
    v2Root("V2NoQuota", "max 100000\n", 0),
    v2Root("V2OneAndAHalfCpusRoundUp", "150000 100000\n", 2),
    v2Root("V2TwoCpus", "200000 100000\n", 2),
    v2Root("V2LessThanOneCpu", "20000 100000\n", 1),
    v2Root("V2QuotaWithoutPeriod", "150000\n", 0),
    v2Root("V2ThreeWords", "150000 100000 1\n", 0),
    v2Root("V2Words", "lots of cpu\n", 0),
    v2Root("V2Fraction", "1.5 1\n", 0),
    v2Root("V2NegativeQuota", "-150000 100000\n", 0),
    v2Root("V2ZeroPeriod", "150000 0\n", 0),
    v2Root("V2Empty", "", 0),
    {"V2NoCpuMaxFile", {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", kV2Mount}}, 0},
    {"V2LimitOnAParent",
     {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
     3},
    {"V2TightestAlongThePath",
     {{"/proc/self/cgroup", "0::/a/b\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {"/sys/fs/cgroup/a/b/cpu.max", "100000 100000\n"},
      {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
     1},
    // A container that mounts only its own part of the hierarchy.
    {"V2MountOfTheContainersOwnCgroup",
     {{"/proc/self/cgroup", "0::/docker/abc\n"},
      {"/proc/self/mountinfo", "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
      {"/sys/fs/cgroup/cpu.max", "400000 100000\n"},
      {"/sys/fs/cgroup/docker/abc/cpu.max", "100000 100000\n"}},
     4},
    {"V2CgroupOutsideTheMountedPart",
     {{"/proc/self/cgroup", "0::/elsewhere\n"},
      {"/proc/self/mountinfo", "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
      {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
     2},
    {"V2MountPathWithASpace",
     {{"/proc/self/cgroup", "0::/\n"},
      {"/proc/self/mountinfo", "30 23 0:26 / /mnt/my\\040cgroups rw - cgroup2 cgroup2 rw\n"},
      {"/mnt/my cgroups/cpu.max", "200000 100000\n"}},
     2},
    v1Root("V1NoQuota", "-1\n", "100000\n", 0),
    v1Root("V1TwoAndAHalfCpus", "250000\n", "100000\n", 3),
    v1Root("V1NoPeriodFile", "250000\n", nullptr, 0),
    v1Root("V1MalformedQuota", "quarter\n", "100000\n", 0),
    {"V1InASubgroup",
     {{"/proc/self/cgroup", "4:cpu,cpuacct:/batch/job\n"},
      {"/proc/self/mountinfo", kV1CpuMount},
      {"/sys/fs/cgroup/cpu,cpuacct/batch/job/cpu.cfs_quota_us", "50000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/batch/job/cpu.cfs_period_us", "100000\n"}},
     1},
    // cpuset is another controller: its hierarchy holds no CPU quota.
    {"V1CpusetIsNotTheCpuController",
     {{"/proc/self/cgroup", "3:cpuset:/\n"},
      {"/proc/self/mountinfo", kV1CpusetMount},
      {"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n"},
      {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
     0},
    {"HybridTakesTheSmaller",
     {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n0::/\n"},
      {"/proc/self/mountinfo", std::string(kV1CpuMount) + kV2Mount},
      {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "400000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
      {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
     2},
    {"NoCgroupFile", {{"/proc/self/mountinfo", kV2Mount}, {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
    {"NoMountinfo", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
    {"NoCgroupMount",
     {{"/proc/self/cgroup", "0::/\n"},
      {"/proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"},
      {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     0},
    {"MalformedCgroupLines",
     {{"/proc/self/cgroup", "garbage\n0:\n::\n0::relative\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     0},
};

class CgroupCpuLimit : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupCpuLimit, ReadsTheQuotaFromTheFiles)
{
    // NoCgroupFile, NoMountinfo, NoCgroupMount and MalformedCgroupLines all hold a one-CPU quota
    // at the usual path and still expect 0. Code that fell back to /sys/fs/cgroup without finding
    // it through both /proc files would return 1 there.
    EXPECT_EQ(cgroupCpuLimit(readerOf(GetParam().files)), GetParam().cpus);
}

// The case name becomes part of the test name, so it must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, CgroupCpuLimit, ::testing::ValuesIn(kQuotaCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct EnvironmentCase {
    const char *name;
    // Unset and empty are separate cases, which is why this is a pointer and not a std::string.
    const char *value; // null: unset
    int threads;
};

class ThreadsFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ThreadsFromEnvironment, TakesOnlyAWholePositiveNumber)
{
    // A name used just for this test, so a setting the developer has in the environment is not
    // disturbed.
    const char *const variable = "IQ_THREADS_TEST_VARIABLE";
    if (GetParam().value)
        setenv(variable, GetParam().value, 1);
    else
        unsetenv(variable);
    EXPECT_EQ(threadsFromEnvironment(variable), GetParam().threads);
    // The variable is process-wide, so it is removed again before other tests run.
    unsetenv(variable);
}

// Text after the digits rejects the whole value, so "4x" gives 0 and not 4. A number that is too
// large is lowered instead: "100000" gives 256.
INSTANTIATE_TEST_SUITE_P(Values, ThreadsFromEnvironment,
                         ::testing::Values(EnvironmentCase{"Unset", nullptr, 0}, EnvironmentCase{"Empty", "", 0},
                                           EnvironmentCase{"One", "1", 1}, EnvironmentCase{"Eight", "8", 8},
                                           EnvironmentCase{"Zero", "0", 0}, EnvironmentCase{"Negative", "-3", 0},
                                           EnvironmentCase{"TrailingText", "4x", 0},
                                           EnvironmentCase{"CappedAt256", "100000", 256}),
                         [](const auto &info) { return std::string(info.param.name); });

// A quota may push the result below the affinity mask, so the mask serves only as an upper bound.
// The lower bound of 1 means a caller can use the result as a thread count without checking for
// zero.
TEST(AvailableCpus, AtLeastOneAndNoMoreThanTheAffinityMask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cpus = availableCpus();
    EXPECT_GE(cpus, 1);
    EXPECT_LE(cpus, CPU_COUNT(&set));
}

} // namespace
