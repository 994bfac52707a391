/*
 * Installing stores the dump folder and the UTC offset in globals, sets up an alternate stack and
 * registers onCrash for the fatal signals. When one arrives, the first crashing thread claims
 * g_faultingThread, writes the report through writeCrashDump, restores the default action and
 * raises the signal again, while other crashing threads sleep. prepareCrashDump has to run before
 * writeCrashDump, which gives up while g_folder is empty. Report text goes through small fixed
 * buffers and plain system calls, since a crash may have left the heap or its locks unusable.
 */
#include "platform/crash_dump.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace iq_platform {

namespace {

// What the handler needs, kept before any crash: it may not allocate.
char g_folder[4096];
long g_utcOffsetSeconds = 0;
std::atomic<long> g_faultingThread{0};
// A stack overflow leaves no room on the normal stack, so the handler runs on this one.
char g_altStack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char *signalName(int signo)
{
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// A fixed buffer of text written to one descriptor; no allocation.
class ReportWriter
{
public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    // The writer has to end, or flush, before anything else writes to the same descriptor;
    // otherwise the parts of the report would land out of order.
    ~ReportWriter() { flush(); }

    void text(const char *s)
    {
        while (*s)
            put(*s++);
    }
    void number(int64_t value, int width = 0)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negating as unsigned also works for the smallest int64_t, whose positive value does not
        // fit the signed type.
        uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative)
            put('-');
        // The zeros follow the sign, which does not count towards the width: number(7, 3) gives
        // 007 and number(-7, 3) gives -007.
        for (int i = n; i < width; ++i)
            put('0');
        while (n)
            put(digits[--n]);
    }
    void hex(uintptr_t value)
    {
        text("0x");
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value);
        while (n)
            put(digits[--n]);
    }
    void flush()
    {
        size_t done = 0;
        while (done < used_) {
            const ssize_t w = ::write(fd_, buf_ + done, used_ - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += size_t(w);
        }
        used_ = 0;
    }

private:
    void put(char c)
    {
        if (used_ == sizeof(buf_))
            flush();
        buf_[used_++] = c;
    }

    int fd_;
    char buf_[512];
    size_t used_ = 0;
};

void copyFile(const char *path, int fd)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t done = 0;
        while (done < r) {
            const ssize_t w = ::write(fd, buf + done, size_t(r - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ::close(in);
                return;
            }
            done += w;
        }
    }
    ::close(in);
}

void onCrash(int signo, siginfo_t *info, void *)
{
    const long tid = long(::syscall(SYS_gettid));
    long expected = 0;
    // A successful exchange leaves expected at 0. A failed one loads the owner's id: the same id
    // means that this thread crashed again while writing the report, so it skips the report and
    // goes on to die; another id means waiting.
    if (!g_faultingThread.compare_exchange_strong(expected, tid) && expected != tid) {
        // Another thread is writing the report and will end the process.
        const timespec pauseTime{1, 0};
        for (;;)
            ::nanosleep(&pauseTime, nullptr);
    }
    if (expected == 0)
        writeCrashDump(signo, info);

    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signo, &dfl, nullptr);
    // The signal is blocked while its handler runs, so without unblocking, raise would leave it
    // pending. With the default action back, the process ends by the original signal, and its
    // parent sees that in the exit status.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signo);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signo);
}

} // namespace

DumpTime dumpTimeFromMs(int64_t ms)
{
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Division rounds towards zero, so a time before 1970 needs a borrowed day: -1 ms gives days
    // -1 and rest 86399999, which is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    DumpTime t;
    t.millisecond = int(rest % 1000);
    rest /= 1000;
    t.second = int(rest % 60);
    rest /= 60;
    t.minute = int(rest % 60);
    t.hour = int(rest / 60);

    // Days since 1970-01-01 to a proleptic Gregorian date.
    const int64_t z = days + 719468;
    // A 400-year cycle has 146097 days, and years are counted from 1 March so that the leap day
    // comes last. For day 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, giving
    // 1970-01-01. The subtraction for negative z makes the division round down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

bool crashDumpFileName(const DumpTime &time, char *out, size_t size)
{
    // assit_ + 17 digits + .dmp + NUL
    constexpr size_t kLength = 6 + 17 + 4;
    if (!out || size < kLength + 1)
        return false;
    char *p = out;
    // Fills the digits from the right, so 7 in width 3 becomes 007; digits beyond the width are
    // dropped.
    auto field = [&p](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = char('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    std::memcpy(p, "assit_", 6);
    p += 6;
    field(time.year, 4);
    field(time.month, 2);
    field(time.day, 2);
    field(time.hour, 2);
    field(time.minute, 2);
    field(time.second, 2);
    field(time.millisecond, 3);
    std::memcpy(p, ".dmp", 5);
    return true;
}

std::string crashDumpFileName(const DumpTime &time)
{
    char name[64];
    return crashDumpFileName(time, name, sizeof name) ? std::string(name) : std::string();
}

void prepareCrashDump(const std::string &dumpFolder)
{
    std::string folder = dumpFolder;
    // Even an empty folder becomes "/", so g_folder is not empty once this has run.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const size_t n = std::min(folder.size(), sizeof g_folder - 1);
    std::memcpy(g_folder, folder.data(), n);
    g_folder[n] = '\0';

    const time_t now = std::time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds = local.tm_gmtoff;

    // The first call loads the unwinder library, which the handler cannot do.
    void *frames[4];
    ::backtrace(frames, 4);
}

bool installCrashHandler(const std::string &dumpFolder)
{
    prepareCrashDump(dumpFolder);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    stack.ss_flags = 0;
    bool ok = ::sigaltstack(&stack, nullptr) == 0;

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The sigaction call stands before && ok, so a failure does not stop the remaining signals
    // from getting their handler.
    for (int signo : kSignals)
        ok = ::sigaction(signo, &action, nullptr) == 0 && ok;
    return ok;
}

int writeCrashDump(int signo, const siginfo_t *info, int64_t nowMs)
{
    if (g_folder[0] == '\0')
        return 1;
    if (nowMs < 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // localtime_r may not be called in a signal handler, so the stored offset is added to UTC
        // here.
        nowMs = (int64_t(now.tv_sec) + g_utcOffsetSeconds) * 1000 + now.tv_nsec / 1000000;
    }
    const DumpTime time = dumpTimeFromMs(nowMs);

    // The folder without its trailing slash, for mkdir.
    char folder[sizeof g_folder];
    size_t folderLength = std::strlen(g_folder);
    std::memcpy(folder, g_folder, folderLength + 1);
    // Stops at length 1 so that the root folder stays "/".
    while (folderLength > 1 && folder[folderLength - 1] == '/')
        folder[--folderLength] = '\0';
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST)
        return 1;

    char path[sizeof g_folder + 64];
    char name[64];
    if (!crashDumpFileName(time, name, sizeof name))
        return 1;
    const size_t nameLength = std::strlen(name);
    if (folderLength + 1 + nameLength + 1 > sizeof path)
        return 1;
    std::memcpy(path, folder, folderLength);
    path[folderLength] = '/';
    std::memcpy(path + folderLength + 1, name, nameLength + 1);

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    {
        ReportWriter out(fd);
        out.text("IqStudio crash report\ntime: ");
        out.number(time.year, 4);
        out.text("-");
        out.number(time.month, 2);
        out.text("-");
        out.number(time.day, 2);
        out.text(" ");
        out.number(time.hour, 2);
        out.text(":");
        out.number(time.minute, 2);
        out.text(":");
        out.number(time.second, 2);
        out.text(".");
        out.number(time.millisecond, 3);
        out.text("\nsignal: ");
        out.text(signalName(signo));
        out.text(" (");
        out.number(signo);
        out.text(")\ncode: ");
        out.number(info ? info->si_code : 0);
        out.text("\naddress: ");
        out.hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
        out.text("\nthread: ");
        out.number(long(::syscall(SYS_gettid)));
        out.text("\nbacktrace:\n");
        out.flush();
    }
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    {
        // The end of this scope flushes the heading before copyFile writes to fd directly.
        ReportWriter out(fd);
        out.text("memory map:\n");
    }
    copyFile("/proc/self/maps", fd);
    ::close(fd);
    return 1;
}

} // namespace iq_platform
