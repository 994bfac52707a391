#include "platform/available_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace iq_platform {

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A positive decimal integer, the whole word; 0 otherwise.
long long positiveNumber(const std::string &word)
{
    long long value = 0;
    const char *end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && last == end && value > 0 ? value : 0;
}

// The tighter of two limits, 0 standing for none.
int tighter(int a, int b)
{
    return a > 0 && b > 0 ? std::min(a, b) : std::max(a, b);
}

int cpusForQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    const long long cpus = quota / period + (quota % period != 0);
    return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

// "max 100000" or "150000 100000".
int cpuMaxLimit(const std::optional<std::string> &cpuMax)
{
    if (!cpuMax)
        return 0;
    const std::vector<std::string> w = words(*cpuMax);
    if (w.size() != 2 || w[0] == "max")
        return 0;
    return cpusForQuota(positiveNumber(w[0]), positiveNumber(w[1]));
}

// A quota of -1 sets no limit.
int cfsLimit(const std::optional<std::string> &quota, const std::optional<std::string> &period)
{
    if (!quota || !period)
        return 0;
    const std::vector<std::string> q = words(*quota);
    const std::vector<std::string> p = words(*period);
    if (q.size() != 1 || p.size() != 1)
        return 0;
    return cpusForQuota(positiveNumber(q[0]), positiveNumber(p[0]));
}

bool octalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// mountinfo writes a space, tab, newline or backslash in a path as \ and three octal digits.
std::string unescapeMountPath(const std::string &path)
{
    std::string out;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size() && octalDigit(path[i + 1]) && octalDigit(path[i + 2])
            && octalDigit(path[i + 3])) {
            out += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

struct Hierarchy {
    bool version2 = false;
    std::string cgroup; // the process's cgroup in it, "/..."
};

struct Mount {
    std::string root;  // the hierarchy's directory shown at the mount point
    std::string point;
};

// The mounts of the v2 hierarchy, or of the v1 hierarchy that holds the cpu controller.
std::vector<Mount> cgroupMounts(const std::string &mountinfo, bool version2)
{
    std::vector<Mount> mounts;
    for (const std::string &line : split(mountinfo, '\n')) {
        // ID parent major:minor root point options [optional fields] - type source super-options
        const std::vector<std::string> w = words(line);
        if (w.size() < 10)
            continue;
        const auto dash = std::find(w.begin() + 6, w.end(), "-");
        if (w.end() - dash < 4)
            continue;
        const std::string &type = dash[1];
        const bool match = version2 ? type == "cgroup2" : type == "cgroup" && contains(split(dash[3], ','), "cpu");
        if (match)
            mounts.push_back({unescapeMountPath(w[3]), unescapeMountPath(w[4])});
    }
    return mounts;
}

// The directories of `cgroup` and of its parents up to the top of the mount that shows
// it, deepest first. A cgroup outside every mount's root (a cgroup namespace, or a
// container that sees only its own part) is taken to be the first mount's top.
std::vector<std::string> cgroupDirectories(const std::vector<Mount> &mounts, const std::string &cgroup)
{
    const Mount *mount = &mounts.front();
    std::string below; // the cgroup's path under the mount's root
    for (const Mount &m : mounts) {
        if (m.root == "/") {
            mount = &m;
            below = cgroup;
            break;
        }
        if (cgroup.compare(0, m.root.size(), m.root) == 0
            && (cgroup.size() == m.root.size() || cgroup[m.root.size()] == '/')) {
            mount = &m;
            below = cgroup.substr(m.root.size());
            break;
        }
    }
    std::vector<std::string> dirs;
    for (const std::string &part : split(below, '/')) {
        if (!part.empty())
            dirs.push_back((dirs.empty() ? mount->point : dirs.back()) + "/" + part);
    }
    std::reverse(dirs.begin(), dirs.end());
    dirs.push_back(mount->point);
    return dirs;
}

int hierarchyLimit(const FileReader &read, const Hierarchy &h, const std::string &mountinfo)
{
    const std::vector<Mount> mounts = cgroupMounts(mountinfo, h.version2);
    if (mounts.empty())
        return 0;
    int limit = 0;
    for (const std::string &dir : cgroupDirectories(mounts, h.cgroup)) {
        const int here = h.version2 ? cpuMaxLimit(read(dir + "/cpu.max"))
                                    : cfsLimit(read(dir + "/cpu.cfs_quota_us"), read(dir + "/cpu.cfs_period_us"));
        limit = tighter(limit, here);
    }
    return limit;
}

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CPUs in the calling thread's affinity mask, 0 when it cannot be read.
int affinityCpus()
{
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (read)
            return count;
        if (error != EINVAL) // EINVAL: the kernel's mask is larger than this one
            return 0;
    }
    return 0;
}

} // namespace

int cgroupCpuLimit(const FileReader &read)
{
    const std::optional<std::string> cgroups = read("/proc/self/cgroup");
    if (!cgroups)
        return 0;
    std::optional<std::string> mountinfo;
    int limit = 0;
    for (const std::string &line : split(*cgroups, '\n')) {
        // hierarchy-ID:controller-list:cgroup-path; v2 is "0::path".
        const std::string::size_type first = line.find(':');
        const std::string::size_type second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        Hierarchy h;
        h.version2 = line.compare(0, second + 1, "0::") == 0;
        if (!h.version2 && !contains(split(line.substr(first + 1, second - first - 1), ','), "cpu"))
            continue;
        h.cgroup = line.substr(second + 1);
        if (h.cgroup.empty() || h.cgroup[0] != '/')
            continue;
        if (!mountinfo)
            mountinfo = read("/proc/self/mountinfo");
        if (!mountinfo)
            return 0;
        limit = tighter(limit, hierarchyLimit(read, h, *mountinfo));
    }
    return limit;
}

int threadsFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return 0;
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1)
        return 0;
    return n > 256 ? 256 : static_cast<int>(n);
}

int availableCpus()
{
    int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const int affinity = affinityCpus())
        cpus = std::min(cpus, affinity);
    if (const int quota = cgroupCpuLimit(readFile))
        cpus = std::min(cpus, quota);
    return std::max(1, cpus);
}

} // namespace iq_platform
