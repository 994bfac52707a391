// How many CPUs this process may keep busy: the default size of the worker pools of lensfit and pipesim.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace iq_platform {

// The smallest of the machine's CPU count, the CPUs in the calling thread's affinity mask
// and the cgroup CPU quota (when one is set); at least 1.
int availableCpus();

// The thread count that the environment variable `name` asks for: a whole positive number,
// at most 256; 0 when it is not set or holds anything else.
int threadsFromEnvironment(const char *name);

// Contents of the file at `path`, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string &path)>;

// The CPUs that the CPU quota of this process's cgroups allows, rounded up: cgroup v2
// "cpu.max", v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us", the smallest quota from the
// process's own cgroup up to the root of its hierarchy. 0 when no quota is set or the files
// do not say. Finds the cgroups through "/proc/self/cgroup" and "/proc/self/mountinfo";
// every file is read through `read`.
int cgroupCpuLimit(const FileReader &read);

} // namespace iq_platform
