// Crash reports: file names, direct writes into the dump folder, and real crashes
// in a child process.
#include "platform/crash_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using iq_platform::crashDumpFileName;
using iq_platform::DumpTime;
using iq_platform::dumpTimeFromMs;
using iq_platform::installCrashHandler;
using iq_platform::prepareCrashDump;
using iq_platform::writeCrashDump;

namespace {

// Owns a fresh temporary directory for one test and removes it, contents included, on destruction.
// It must outlive every read of a report, and it should be passed by reference, because a copy's
// destructor would delete the same directory.
class Folder
{
public:
    Folder()
    {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable string
        // rather than a literal.
        std::string templ = testing::TempDir() + "crashXXXXXX";
        path_ = mkdtemp(templ.data());
    }
    ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    // Only builds the path; the directory itself is left for the crash code to create. The
    // trailing slash lets a test append a file name directly.
    std::string dump() const { return path_ + "/dump/"; }

private:
    std::string path_;
};

// Entries come in readdir order, which is unspecified. A folder that cannot be opened gives the
// same empty list as an empty one, so a caller can't tell the two apart.
std::vector<std::string> names(const std::string &folder)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// A missing file yields an empty string, so the searches that follow fail instead of the read.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The int64_t day count makes the large products 64-bit. Day 19787 at 14:07:09.045 becomes
// 28494127 minutes, and then 1709647620000 + 9045 = 1709647629045 ms.
int64_t msOf(int64_t days, int h, int m, int s, int ms)
{
    return ((days * 24 + h) * 60 + m) * 60000 + s * 1000 + ms;
}

} // namespace

// The day numbers are offsets from 5 March 2024: 64 days earlier is 1 January (4 + 29 + 31), 5
// days earlier is 29 February. Neighbouring rows one millisecond apart check that the date rolls
// over at midnight.
TEST(CrashDumpName, FromCalendarFieldsAndMilliseconds)
{
    struct Row {
        const char *what;
        int64_t ms;
        const char *name;
    };
    // 2024-03-05 is day 19787 after 1970-01-01.
    const Row rows[] = {
        {"a crash at 14:07:09.045 on 5 March 2024", msOf(19787, 14, 7, 9, 45), "assit_20240305140709045.dmp"},
        {"zero padding of every field", msOf(0, 0, 0, 0, 0), "assit_19700101000000000.dmp"},
        {"single digits padded", msOf(19787 - 64, 1, 2, 3, 4), "assit_20240101010203004.dmp"},
        {"last millisecond of a day", msOf(19787, 23, 59, 59, 999), "assit_20240305235959999.dmp"},
        {"first millisecond of the next day", msOf(19788, 0, 0, 0, 0), "assit_20240306000000000.dmp"},
        {"leap day", msOf(19782, 12, 0, 0, 0), "assit_20240229120000000.dmp"},
        {"new year's eve, last millisecond", msOf(20088, 23, 59, 59, 999), "assit_20241231235959999.dmp"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(crashDumpFileName(dumpTimeFromMs(row.ms)), row.name);
    }

    DumpTime t;
    // A name has 6 characters of prefix, 17 digits and 4 of extension, 27 in all. With the
    // terminator it needs 28, so this buffer is one byte short and the next one fits exactly.
    char small[27];
    EXPECT_FALSE(crashDumpFileName(t, small, sizeof small)) << "no room for the terminator";
    char exact[28];
    EXPECT_TRUE(crashDumpFileName(t, exact, sizeof exact));
}

TEST(CrashDumpWrite, CreatesTheFolderAndOverwritesASameNameFile)
{
    Folder folder;
    prepareCrashDump(folder.dump());
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void *>(0x1234);
    const int64_t when = msOf(19787, 14, 7, 9, 45);

    // The result is 1 here and also in the tests below where no report can be written, so it
    // doesn't prove success. The file's content does.
    EXPECT_EQ(writeCrashDump(SIGSEGV, &info, when), 1);
    const std::string file = folder.dump() + "assit_20240305140709045.dmp";
    std::string report = readAll(file);
    EXPECT_NE(report.find("time: 2024-03-05 14:07:09.045"), std::string::npos) << report.substr(0, 300);
    EXPECT_NE(report.find("signal: SIGSEGV (11)"), std::string::npos);
    EXPECT_NE(report.find("code: 1"), std::string::npos);
    EXPECT_NE(report.find("address: 0x1234"), std::string::npos);
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
    EXPECT_NE(report.find("memory map:\n"), std::string::npos);

    // Same name again: the file is replaced, not appended to.
    { std::ofstream(file) << std::string(1 << 20, 'x'); }
    // The same time gives the same name. The megabyte of filler is there so that a write without
    // truncation would leave a long run of x behind the new report.
    EXPECT_EQ(writeCrashDump(SIGFPE, &info, when), 1);
    report = readAll(file);
    EXPECT_EQ(report.find('x' + std::string(100, 'x')), std::string::npos);
    EXPECT_NE(report.find("signal: SIGFPE (8)"), std::string::npos);
    EXPECT_EQ(names(folder.dump()).size(), 1u);
}

// The regular file occupies the path the folder needs. Its content must survive, and no report may
// land beside it.
TEST(CrashDumpWrite, ARegularFileNamedDumpMeansNoReport)
{
    Folder folder;
    { std::ofstream(folder.path() + "/dump") << "not a folder"; }
    prepareCrashDump(folder.dump());
    siginfo_t info{};
    EXPECT_EQ(writeCrashDump(SIGSEGV, &info, 0), 1);
    EXPECT_EQ(readAll(folder.path() + "/dump"), "not a folder");
    EXPECT_EQ(names(folder.path()).size(), 1u);
}

// Two levels are missing here, and not even the outer one may be created.
TEST(CrashDumpWrite, MissingParentFolderMeansNoReport)
{
    Folder folder;
    prepareCrashDump(folder.path() + "/absent/dump/");
    siginfo_t info{};
    EXPECT_EQ(writeCrashDump(SIGSEGV, &info, 0), 1);
    EXPECT_TRUE(names(folder.path()).empty());
}

namespace {

// Kept out of the sanitizers' sight: the write must reach the signal handler.
__attribute__((no_sanitize("undefined", "address"), noinline)) void writeThroughNull()
{
    // Both the pointer and its target are volatile, so the compiler must load the pointer and
    // perform the store instead of reasoning the null write away.
    volatile int *volatile p = nullptr;
    *p = 1;
}

// raise() has no faulting instruction to run again: if the handler simply returned, the child
// would carry on and EXPECT_EXIT would fail.
void crashChild(int how)
{
    switch (how) {
    case 0: raise(SIGSEGV); break;
    case 1: writeThroughNull(); break;
    default: abort();
    }
}

} // namespace

TEST(CrashDumpDeath, TheChildDiesByItsSignalAndLeavesOneReport)
{
    // The child must write into the folder this process made: fork without exec.
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    struct Row {
        const char *what;
        int how;
        int signo;
        const char *signalLine;
    };
    const Row rows[] = {
        {"raise(SIGSEGV)", 0, SIGSEGV, "signal: SIGSEGV (11)"},
        {"write through a null pointer", 1, SIGSEGV, "signal: SIGSEGV (11)"},
        {"abort()", 2, SIGABRT, "signal: SIGABRT (6)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Folder folder;
        // The statement runs in a forked child, while the folder belongs to the parent and is
        // still there to inspect after the child has died.
        EXPECT_EXIT(
            {
                installCrashHandler(folder.dump());
                crashChild(row.how);
            },
            testing::KilledBySignal(row.signo), "");
        const std::vector<std::string> files = names(folder.dump());
        ASSERT_EQ(files.size(), 1u);
        // The time is the real one, so only the shape is checked: 4 year digits, five pairs and 3
        // millisecond digits make 17.
        EXPECT_TRUE(std::regex_match(files[0], std::regex("^assit_\\d{17}\\.dmp$"))) << files[0];
        const std::string report = readAll(folder.dump() + files[0]);
        EXPECT_NE(report.find(row.signalLine), std::string::npos) << report.substr(0, 400);
        const size_t trace = report.find("backtrace:\n");
        const size_t map = report.find("memory map:\n");
        ASSERT_NE(trace, std::string::npos);
        // Both markers must be found before the subtraction below, since npos would make the
        // length meaningless.
        ASSERT_NE(map, std::string::npos);
        // backtrace_symbols_fd writes one "binary(symbol+off) [addr]" line per frame.
        const std::string frames = report.substr(trace, map - trace);
        EXPECT_GE(std::count(frames.begin(), frames.end(), '['), 3) << frames;
        EXPECT_NE(report.find("[stack]"), std::string::npos) << "the memory map is copied";
    }
}
