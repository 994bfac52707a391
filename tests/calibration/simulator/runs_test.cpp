// The runs of paramreport and pipesim against the stub program in a working
// folder with blanks: the argument lists, what a run leaves behind on each way
// a child can end, the time-outs, cancel and the collection of the output.
#include "simbridge_workfolder.h"
#include "simulatorruns.h"

#include "iqtest_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace simtest;

namespace {

// The 64 and 54 in the name match the frame size that makeRaw writes.
const QString kRawName = QStringLiteral("cap_64_54_12_0_400_20_1500_1700.raw");

// Short time-outs for the tests, restored afterwards.
class ShortTimes
{
public:
    // The old times are copied in the initialiser list, before the body changes the shared ones.
    // Both limits default to 20 s, so a test that expects no time-out is not cut short.
    explicit ShortTimes(int paramreportMs = 20000, int pipesimMs = 20000) : saved(simulator_run_times())
    {
        simulator_run_times().paramreportMs = paramreportMs;
        simulator_run_times().pipesimMs = pipesimMs;
        simulator_run_times().pollMs = 20;
    }
    ~ShortTimes() { simulator_run_times() = saved; }

private:
    // A copy and not a reference: the object it came from is the one being changed.
    SimulatorRunTimes saved;
};

// Writes 64 * 54 samples of two bytes, 6912 bytes in all, and returns the path of the RAW in a
// folder outside the program's own.
QString makeRaw(const WorkFolder &work, const QString &folder)
{
    const QString path = work.outside(folder) + QLatin1Char('/') + kRawName;
    write_bytes(path, QByteArray(64 * 54 * 2, '\x10'));
    return path;
}

// Where pipesim itself puts its file: the result folder, under the same name the output finally
// has beside the RAW. A run has to move the file from here to simulator_expected_output.
QString produced(const QString &raw, const QString &suffix = QStringLiteral("v2070"))
{
    return simulator_result_folder() + QLatin1Char('/') + QFileInfo(simulator_expected_output(raw, suffix)).fileName();
}

bool exists(const QString &path) { return QFileInfo::exists(path); }

} // namespace

// How pipesim ends, and what each end leaves beside the RAW and in result/.
TEST(SimBridgeRuns, PipesimEndsTable)
{
    // The write and end columns are handed to the stub as its behaviour. The reason is only the
    // start of the failure text, since the rest varies with the folder.
    const struct
    {
        const char *name;
        const char *write;
        const char *end;
        bool done;
        const char *reason; // part of the failure
    } rows[] = {
        {"output written, status 0", "full", "exit:0", true, ""},
        {"output written, status 1 (a module's fatal error)", "full", "exit:1", false,
         "pipesim ended with status 1: "},
        {"nothing written", "none", "exit:0", false, "pipesim wrote no "},
        {"status 3", "full", "exit:3", false, "pipesim ended with status 3: "},
        {"status 255 (an abandoned input)", "full", "exit:255", false, "pipesim ended with status 255: "},
        {"crash", "full", "crash", false, "pipesim crashed: "},
        {"half written, then a crash", "half", "crash", false, "pipesim crashed: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // A new folder for each row keeps the run count at 1 and stops files of one row from
        // deciding the next.
        StubWorkFolder work;
        ASSERT_TRUE(work.ok());
        ShortTimes times;
        const QString raw = makeRaw(work, QStringLiteral("raws"));
        const QString expected = simulator_expected_output(raw, QStringLiteral("v2070"));
        // Stale files of both names from an earlier run.
        write_bytes(expected, "old output");
        // With old files in both places, a run that writes nothing would look like a success if
        // only the existence of an output were checked. The "nothing written" row depends on this.
        write_bytes(produced(raw), "old result");
        work.setBehaviour(QStringLiteral("pipesim"), QLatin1String(r.write), QLatin1String(r.end));

        // Capturing starts after the set-up, so the lines counted below come from the run alone.
        iqtest::QtLogCapture log;
        QString failure;
        EXPECT_EQ(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070"), nullptr, &failure), r.done);
        EXPECT_EQ(work.runs(QStringLiteral("pipesim")), 1);
        // Holds for both kinds of end: a good run moves the file away, a failed one must not leave
        // it, whether it is stale, half written or complete.
        EXPECT_FALSE(exists(produced(raw)));
        if (r.done) {
            // The stub writes the RAW's path into its output, which tells the new file from "old
            // output".
            EXPECT_TRUE(read_bytes(expected).startsWith(("pipesim output for " + raw).toUtf8()));
            EXPECT_TRUE(failure.isEmpty());
            EXPECT_TRUE(log.lines().isEmpty());
        } else {
            // Also true for the old file: after a failed run no output of an earlier one may be
            // taken for the new result.
            EXPECT_FALSE(exists(expected));
            EXPECT_TRUE(failure.startsWith(QLatin1String(r.reason))) << failure.toStdString();
            // One line, with what the program printed.
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.contains(QStringLiteral("->ERROR: ") + failure));
            // The four arguments are the RAW, the config folder, -s and the suffix, so this shows
            // that the child's own output reaches the log line.
            EXPECT_TRUE(log.contains(QStringLiteral("last output: pipesim stub: 4 arguments")));
        }
    }
}

// The arguments in their order, each path one argument (blanks and all),
// started in the working folder; one file name from two folders.
TEST(SimBridgeRuns, ArgumentsAndOneNameFromTwoFolders)
{
    StubWorkFolder work(QStringLiteral("work dir with blanks"));
    ASSERT_TRUE(work.ok());
    ShortTimes times;
    work.setBehaviour(QStringLiteral("paramreport"), QStringLiteral("full"), QStringLiteral("exit:0"));
    // The folder is given relative to the working folder here, while the arguments checked next
    // must carry the full form that work.configFolder() returns.
    ASSERT_TRUE(run_param_converter(QStringLiteral("simulator/config")));
    EXPECT_EQ(work.lastArguments(QStringLiteral("paramreport")),
              (QStringList{work.configFolder() + "/config.dat", work.configFolder() + "/config.html", "-go", "14"}));
    EXPECT_EQ(work.lastWorkingFolder(QStringLiteral("paramreport")), work.path());

    // Both RAWs have the same file name, so their outputs share one name in the result folder, and
    // only moving each away before the next run keeps them apart.
    const QString first = makeRaw(work, QStringLiteral("set one"));
    const QString second = makeRaw(work, QStringLiteral("set two"));
    for (const QString &raw : {first, second}) {
        ASSERT_TRUE(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070")));
        EXPECT_EQ(work.lastArguments(QStringLiteral("pipesim")),
                  (QStringList{raw, work.configFolder(), "-s", "v2070"}));
        EXPECT_EQ(work.lastWorkingFolder(QStringLiteral("pipesim")), work.path());
    }
    // Checked after both runs, so that a second run which overwrote or removed the first output
    // would be noticed. The path inside each file shows which RAW it belongs to.
    for (const QString &raw : {first, second})
        EXPECT_TRUE(read_bytes(simulator_expected_output(raw, QStringLiteral("v2070")))
                        .startsWith(("pipesim output for " + raw).toUtf8()));
    EXPECT_EQ(QDir(simulator_result_folder()).entryList(QDir::Files), QStringList());
}

// paramreport: only a normal end with status 0 and a new page counts; no page
// is left otherwise, not even the one of an earlier ISO.
TEST(SimBridgeRuns, ParamreportEndsTable)
{
    // The rows with status 1 differ in whether a page was written: the status decides alone, and a
    // page from such a run has to go as well.
    const struct
    {
        const char *name;
        const char *write;
        const char *end;
        bool done;
        const char *reason;
    } rows[] = {
        {"page written, status 0", "full", "exit:0", true, ""},
        {"no page, status 0", "none", "exit:0", false, "paramreport wrote no "},
        {"page written, status 1", "full", "exit:1", false, "paramreport ended with status 1: "},
        {"no page, status 1", "none", "exit:1", false, "paramreport ended with status 1: "},
        {"half a page, then a crash", "half", "crash", false, "paramreport crashed: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        StubWorkFolder work;
        ASSERT_TRUE(work.ok());
        ShortTimes times;
        const QString html = work.configFolder() + QStringLiteral("/config.html");
        // This page stands in for the one of the run before. If it survived a failed conversion,
        // the simulator could read settings of another ISO.
        write_bytes(html, "page of the previous ISO");
        work.setBehaviour(QStringLiteral("paramreport"), QLatin1String(r.write), QLatin1String(r.end));
        iqtest::QtLogCapture log;
        QString failure;
        EXPECT_EQ(run_param_converter(work.configFolder(), nullptr, &failure), r.done);
        if (r.done) {
            // The old page begins with other words, so this proves that the page was replaced and
            // not merely kept.
            EXPECT_TRUE(read_bytes(html).startsWith("paramreport output for "));
        } else {
            EXPECT_FALSE(exists(html));
            EXPECT_TRUE(failure.startsWith(QLatin1String(r.reason))) << failure.toStdString();
            EXPECT_EQ(log.lines().size(), 1);
        }
    }
}

// Named time-outs, shortened: the child is killed and the line names it.
TEST(SimBridgeRuns, HangsEndByTheirTimeOut)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    // The two limits differ on purpose of the check: 300 ms must appear as 0.3 s for paramreport
    // and 400 ms as 0.4 s for pipesim, so mixed-up limits would show.
    ShortTimes times(300, 400);
    const QString raw = makeRaw(work, QStringLiteral("raws"));
    // The stub is told to write its full output and then hang, so a complete file must not count
    // when the program never ended.
    work.setBehaviour(QStringLiteral("pipesim"), QStringLiteral("full"), QStringLiteral("hang"));
    work.setBehaviour(QStringLiteral("paramreport"), QStringLiteral("full"), QStringLiteral("hang"));

    iqtest::QtLogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070")));
    // A wide bound for slow machines; it only has to show that the run did not wait for the child.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(log.contains(QStringLiteral("->ERROR: pipesim did not finish within 0.4 s: ") + raw));
    EXPECT_FALSE(exists(produced(raw)));
    EXPECT_FALSE(exists(simulator_expected_output(raw, QStringLiteral("v2070"))));

    EXPECT_FALSE(run_param_converter(work.configFolder()));
    EXPECT_TRUE(log.contains(QStringLiteral("->ERROR: paramreport did not finish within 0.3 s: ") +
                             work.configFolder() + QStringLiteral("/config.dat")));
    EXPECT_FALSE(exists(work.configFolder() + QStringLiteral("/config.html")));
}

// The time-outs stay at 20 s here, so a return within a second of the cancel can only come from
// the flag, which the run has to look at while it waits.
TEST(SimBridgeRuns, CancelEndsAHangWithinASecond)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    ShortTimes times;
    const QString raw = makeRaw(work, QStringLiteral("raws"));
    work.setBehaviour(QStringLiteral("pipesim"), QStringLiteral("full"), QStringLiteral("hang"));
    std::atomic<bool> cancel{false};
    QElapsedTimer clock;
    std::atomic<qint64> cancelledAt{0};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The time is taken before the flag is raised, so the measured span covers the whole
        // reaction.
        cancelledAt = clock.elapsed();
        cancel = true;
    });
    clock.start();
    QString failure;
    EXPECT_FALSE(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070"), &cancel, &failure));
    // Read before the join, so that waiting for the thread is not counted.
    const qint64 returnedAt = clock.elapsed();
    // The thread uses cancel, clock and cancelledAt by reference, so it must have ended before
    // they go out of scope. The join also ensures that cancelledAt is set before it is read.
    canceller.join();
    EXPECT_LT(returnedAt - cancelledAt, 1000);
    EXPECT_TRUE(failure.startsWith(QLatin1String("pipesim was cancelled: "))) << failure.toStdString();
    EXPECT_FALSE(exists(produced(raw)));
}

// Both programs refuse paths over 511 bytes: such a run starts nothing.
TEST(SimBridgeRuns, PathsOver511BytesStartNothing)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    ShortTimes times;
    // The three names and two slashes alone make 522 bytes, over the limit whatever folder comes
    // before them, while each name stays under the usual 255 bytes for one path component.
    const QString longFolder = work.outside(QString(200, QLatin1Char('a'))) + QLatin1Char('/') +
                               QString(200, QLatin1Char('b')) + QLatin1Char('/') + QString(120, QLatin1Char('c'));
    QString failure;
    EXPECT_FALSE(run_simulator_on_raw(longFolder + QLatin1Char('/') + kRawName, work.configFolder(),
                                      QStringLiteral("v2070"), nullptr, &failure));
    EXPECT_TRUE(failure.startsWith(QLatin1String("pipesim not started, path longer than 511 bytes: ")));
    EXPECT_FALSE(run_param_converter(longFolder, nullptr, &failure));
    EXPECT_TRUE(failure.startsWith(QLatin1String("paramreport not started, path longer than 511 bytes: ")));
    // Here the paths are short and the RAW exists, so the suffix alone causes the refusal. One
    // that begins with a dash could be taken for an option.
    EXPECT_FALSE(run_simulator_on_raw(makeRaw(work, QStringLiteral("raws")), work.configFolder(),
                                      QStringLiteral("-o"), nullptr, &failure));
    EXPECT_EQ(failure, QStringLiteral("pipesim not started, unusable output suffix \"-o\""));
    // The counts cover all three calls above: a refusal has to come before the child is started,
    // not from the child.
    EXPECT_EQ(work.runs(QStringLiteral("pipesim")), 0);
    EXPECT_EQ(work.runs(QStringLiteral("paramreport")), 0);
}

namespace {

// A folder nobody may write into, root included (the immutable flag), for the
// life of the object; ok() is false where neither can be had.
class ReadOnlyFolder
{
public:
    // The parameter hides the member of the same name, hence this->path in the body.
    explicit ReadOnlyFolder(const QString &path) : path(QFile::encodeName(path))
    {
        // Mode bits do not stop root from writing, so root needs the immutable flag, which not
        // every file system or container grants. Any other user gets by with mode 0555.
        if (geteuid() != 0) {
            locked = chmod(this->path.constData(), 0555) == 0;
            return;
        }
        const int fd = open(this->path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The flags are read first and written back with one bit added, so the folder's other
            // attributes survive.
            flags |= FS_IMMUTABLE_FL;
            // Both members are set together: locked says that there is something to undo,
            // immutable says which way.
            locked = immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            close(fd);
    }
    ~ReadOnlyFolder()
    {
        // Nothing was changed, so there is nothing to restore.
        if (!locked)
            return;
        if (!immutable) {
            chmod(path.constData(), 0755);
            return;
        }
        // An immutable folder can still be opened for reading, which is all the ioctl needs. The
        // flag has to be cleared, or the folder could not be deleted afterwards, even by root.
        const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close(fd);
    }
    bool ok() const { return locked; }

private:
    QByteArray path;
    bool locked = false;
    bool immutable = false;
};

} // namespace

// The output cannot be put beside the RAW: false, and pipesim's file stays in
// result/ for the user to take.
TEST(SimBridgeRuns, UnwritableRawFolderKeepsTheOutputInResult)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    ShortTimes times;
    // The RAW is written before the folder is locked, as it could not be put there later.
    const QString raw = makeRaw(work, QStringLiteral("locked"));
    work.setBehaviour(QStringLiteral("pipesim"), QStringLiteral("full"), QStringLiteral("exit:0"));
    QString failure;
    {
        // The inner block ends the lock before the checks and before the work folder is cleaned
        // up. A skip leaves the test from inside the block, and the destructor runs then too.
        ReadOnlyFolder locked(QFileInfo(raw).absolutePath());
        if (!locked.ok())
            GTEST_SKIP() << "no folder here can be made read-only";
        EXPECT_FALSE(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070"), nullptr, &failure));
    }
    EXPECT_TRUE(failure.startsWith(QLatin1String("cannot move "))) << failure.toStdString();
    // The one failure here that keeps the file in result/: pipesim ended well and only the move
    // failed, so its output is complete.
    EXPECT_TRUE(read_bytes(produced(raw)).startsWith("pipesim output for "));
    EXPECT_FALSE(exists(simulator_expected_output(raw, QStringLiteral("v2070"))));
}

// Each missing program or page is named.
TEST(SimBridgeRuns, SetupCheckNamesWhatIsMissing)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    EXPECT_EQ(check_simulator_setup(work.configFolder()), QString());
    const QString simulator = work.path() + QStringLiteral("/simulator/");
    // The breakages are never repaired, so they add up from row to row, and the rows must stand in
    // the order in which the check reports: paramreport, pipesim, config_full.html,
    // config_v2.html.
    const struct
    {
        const char *name;
        std::function<void()> breakIt;
        QString missing;
    } rows[] = {
        {"paramreport absent", [&] { QFile::remove(simulator + "paramreport"); },
         "paramreport is missing or not executable: " + simulator + "paramreport"},
        {"pipesim not executable", [&] { QFile::setPermissions(simulator + "pipesim", QFile::ReadOwner); },
         "pipesim is missing or not executable: " + simulator + "pipesim"},
        {"config_full.html absent", [&] { QFile::remove(work.configFolder() + "/config_full.html"); },
         "default page config_full.html is missing: " + work.configFolder() + "/config_full.html"},
        {"config_v2.html a dangling link",
         [&] {
             // The page is removed first because QFile::link does not replace an existing name.
             // The new link points to a file that does not exist, so the name is there but no page
             // can be opened through it.
             QFile::remove(work.configFolder() + "/config_v2.html");
             QFile::link(work.path() + "/nowhere.html", work.configFolder() + "/config_v2.html");
         },
         "default page config_v2.html is missing: " + work.configFolder() + "/config_v2.html"},
    };
    QStringList expected;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        r.breakIt();
        expected << r.missing;
        // Each round expects all faults so far, joined by "; ", so a check that stopped at the
        // first one would fail from the second row on.
        EXPECT_EQ(check_simulator_setup(work.configFolder()), expected.join(QStringLiteral("; ")));
    }
}
