/*
 * Runs the two command-line tools as child processes and turns each outcome into a bool, a reason
 * and one logged line. A run checks its paths, deletes leftover outputs, starts the child through
 * runChild, asks endOf whether it ended by itself, and then judges the exit code and the file it
 * wrote. Because leftovers go first, a file found afterwards must come from this run. Time limits
 * and the poll interval come from one static record shared by the runs.
 */
#include "simulatorruns.h"

#include "simulatortools.h"

#include "platform/atomic_save.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kOutputTailBytes = 2048;
// Counted apart from a run's own time-out, whose clock starts once the child is running.
constexpr int kStartWaitMs = 30 * 1000;

const char *const kParamreport = "paramreport";
const char *const kPipesim = "pipesim";

// An absolute, clean path with "/": never read as an option by the programs.
QString absolute(const QString &path) { return QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path)); }

// Counts encoded bytes, not characters: where names are UTF-8, 300 two-byte letters make 600 bytes
// and are refused, while a path of exactly 511 bytes passes.
bool tooLong(const QString &path) { return QFile::encodeName(path).size() > kSimulatorPathBytes; }

// Fractions survive: 120000 gives "120" and 1500 gives "1.5".
QString seconds(int ms) { return QString::number(double(ms) / 1000.0); }

// How one child ended.
struct ChildRun
{
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;
    // These defaults describe a failure, so a run that never started cannot be taken for a
    // success.
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString startError;
    QByteArray tail; // the last kOutputTailBytes of its merged output
};

ChildRun runChild(const QString &program, const QStringList &arguments, int timeoutMs,
                  const std::atomic<bool> *cancel)
{
    ChildRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QDir::currentPath());
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    // waitForStarted also fails when its time runs out, so the child may still be coming up and is
    // killed and waited for before QProcess is destroyed. The message is read first because the
    // kill can replace it with a crash error.
    if (!process.waitForStarted(kStartWaitMs)) {
        run.startError = process.errorString();
        process.kill();
        process.waitForFinished(-1);
        return run;
    }
    run.started = true;
    // The output is drained all along: a full pipe would stall the child.
    const auto keepTail = [&] {
        // Cutting at each read keeps memory bounded for a talkative child: 2000 bytes held plus
        // 500 new ones make 2500, and the oldest 452 are dropped.
        run.tail += process.readAll();
        if (run.tail.size() > kOutputTailBytes)
            run.tail = run.tail.right(kOutputTailBytes);
    };
    QElapsedTimer clock;
    clock.start();
    const int poll = std::max(1, simulator_run_times().pollMs);
    for (;;) {
        // The wait is the shorter of the poll interval and the time left, but at least 1 ms, since
        // waitForFinished takes -1 as "no limit". With a poll of 50, 20 ms left waits 20, and -1
        // left waits 1.
        const qint64 left = timeoutMs - clock.elapsed();
        if (process.waitForFinished(int(std::max<qint64>(1, std::min<qint64>(poll, left)))))
            break;
        keepTail();
        // waitForFinished also returns false for a process that has already ended, so the state is
        // checked before a cancel or time-out can claim a finished run.
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancel && cancel->load()) {
            run.cancelled = true;
            break;
        }
        if (clock.elapsed() >= timeoutMs) {
            run.timedOut = true;
            break;
        }
    }
    if (run.cancelled || run.timedOut) {
        process.kill();
        process.waitForFinished(-1);
    }
    // The loop can end without a read, so the child's last words are picked up here.
    keepTail();
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    return run;
}

// The program's own end, when the wait did not end it.
QString endOf(const char *program, const ChildRun &run, int timeoutMs, const QString &path)
{
    if (!run.started)
        return QStringLiteral("%1 could not start: %2").arg(QLatin1String(program), run.startError);
    // A killed child also reports a crash, so the time-out and the cancel must be tested before
    // the exit status.
    if (run.timedOut)
        return QStringLiteral("%1 did not finish within %2 s: %3").arg(QLatin1String(program), seconds(timeoutMs), path);
    if (run.cancelled)
        return QStringLiteral("%1 was cancelled: %2").arg(QLatin1String(program), path);
    if (run.exitStatus != QProcess::NormalExit)
        return QStringLiteral("%1 crashed: %2").arg(QLatin1String(program), path);
    // Empty means the program exited by itself; its exit code is still for the caller to judge.
    return QString();
}

// Returns false so that callers can end with "return fail(...)". The log line carries the output
// tail, *failure just the reason. Trimming comes before the replacement, so "a\nb\n" becomes "a |
// b" without a trailing bar.
bool fail(const QString &reason, const QByteArray &tail, QString *failure)
{
    QString line = QStringLiteral("->ERROR: ") + reason;
    const QString output = QString::fromLocal8Bit(tail).trimmed().replace(QLatin1Char('\n'), QLatin1String(" | "));
    if (!output.isEmpty())
        line += QStringLiteral("; last output: ") + output;
    qWarning().noquote() << line;
    if (failure)
        *failure = reason;
    return false;
}

// Removes a file (or link) at path; true when nothing is left there.
bool removeStale(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and reports a dangling one as absent, so the link itself is tested
    // too.
    if (!info.exists() && !info.isSymLink())
        return true;
    return !info.isDir() && QFile::remove(path);
}

// Moves the output into place: a rename, or across file systems a whole copy
// through the atomic writer; the source goes only once the target is in place.
bool collect(const QString &from, const QString &to, QString *reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        *reason = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    std::string error;
    if (!iq_platform::save_file(target.toStdString(), bytes.constData(), size_t(bytes.size()), &error)) {
        *reason = QString::fromStdString(error);
        return false;
    }
    // The result is not checked: the target is already written, and a source left behind is
    // removed by the next run with the same names.
    QFile::remove(from);
    return true;
}

} // namespace

SimulatorRunTimes &simulator_run_times()
{
    static SimulatorRunTimes times;
    return times;
}

QString simulator_result_folder() { return QDir::currentPath() + QStringLiteral("/result"); }

// With the current folder /work, "in/a.raw" and "t1" give
// "/work/in/a.raw_conv422_422SP_8b.yuv_t1.yuv"; the RAW's own extension stays.
QString simulator_expected_output(const QString &rawPath, const QString &suffix)
{
    return absolute(rawPath) + QStringLiteral("_conv422_422SP_8b.yuv_") + suffix + QStringLiteral(".yuv");
}

// Gathers every problem instead of stopping at the first, so one call shows all there is to put
// right.
QString check_simulator_setup(const QString &configFolder)
{
    QStringList missing;
    for (const char *name : {kParamreport, kPipesim}) {
        const QString path = simulator_tool_path(QLatin1String(name));
        const QFileInfo info(path);
        if (!info.isFile() || !info.isExecutable())
            missing << QStringLiteral("%1 is missing or not executable: %2").arg(QLatin1String(name), path);
    }
    for (const char *page : {"config_full.html", "config_v2.html"}) {
        const QString path = absolute(configFolder) + QLatin1Char('/') + QLatin1String(page);
        if (!QFileInfo(path).isFile())
            missing << QStringLiteral("default page %1 is missing: %2").arg(QLatin1String(page), path);
    }
    return missing.join(QStringLiteral("; "));
}

bool run_param_converter(const QString &configFolder, const std::atomic<bool> *cancel, QString *failure)
{
    const QString folder = absolute(configFolder);
    const QString dat = folder + QStringLiteral("/config.dat");
    const QString html = folder + QStringLiteral("/config.html");
    // The HTML path is one byte longer and sets the limit: a folder of 499 bytes plus
    // "/config.html" makes exactly 511.
    for (const QString &path : {dat, html})
        if (tooLong(path))
            return fail(QStringLiteral("paramreport not started, path longer than %1 bytes: %2")
                            .arg(kSimulatorPathBytes)
                            .arg(path),
                        QByteArray(), failure);
    // The page of an earlier ISO must never reach the simulator.
    if (!removeStale(html))
        return fail(QStringLiteral("paramreport not started, cannot remove the old %1").arg(html), QByteArray(),
                    failure);

    const int timeout = simulator_run_times().paramreportMs;
    const ChildRun run = runChild(simulator_tool_path(QLatin1String(kParamreport)),
                                  {dat, html, QStringLiteral("-go"), QStringLiteral("14")}, timeout, cancel);
    QString reason = endOf(kParamreport, run, timeout, dat);
    // Each check runs only while no reason is set, so the earliest cause is the one reported.
    if (reason.isEmpty() && run.exitCode != 0)
        reason = QStringLiteral("paramreport ended with status %1: %2").arg(run.exitCode).arg(dat);
    if (reason.isEmpty() && !QFileInfo(html).isFile())
        reason = QStringLiteral("paramreport wrote no %1").arg(html);
    if (!reason.isEmpty()) {
        // A page written before a failure is partial.
        QFile::remove(html);
        return fail(reason, run.tail, failure);
    }
    return true;
}

bool run_simulator_on_raw(const QString &rawPath, const QString &configFolder, const QString &suffix,
                          const std::atomic<bool> *cancel, QString *failure)
{
    const QString raw = absolute(rawPath);
    const QString folder = absolute(configFolder);
    // A leading "-" could be read as an option. A "/" would split the file name: "a/b" would leave
    // just "b.yuv" as the name looked for in the result folder.
    if (suffix.isEmpty() || suffix.startsWith(QLatin1Char('-')) || suffix.contains(QLatin1Char('/')))
        return fail(QStringLiteral("pipesim not started, unusable output suffix \"%1\"").arg(suffix), QByteArray(),
                    failure);
    for (const QString &path : {raw, folder})
        if (tooLong(path))
            return fail(QStringLiteral("pipesim not started, path longer than %1 bytes: %2")
                            .arg(kSimulatorPathBytes)
                            .arg(path),
                        QByteArray(), failure);
    const QString expected = simulator_expected_output(raw, suffix);
    const QString resultFolder = simulator_result_folder();
    // The file has the same name in both places; only the folder differs.
    const QString produced = resultFolder + QLatin1Char('/') + QFileInfo(expected).fileName();
    // An old file of either name would otherwise be taken for this run's.
    for (const QString &stale : {expected, produced})
        if (!removeStale(stale))
            return fail(QStringLiteral("pipesim not started, cannot remove the old %1").arg(stale), QByteArray(),
                        failure);
    QDir().mkpath(resultFolder);

    const int timeout = simulator_run_times().pipesimMs;
    const ChildRun run = runChild(simulator_tool_path(QLatin1String(kPipesim)),
                                  {raw, folder, QStringLiteral("-s"), suffix}, timeout, cancel);
    QString reason = endOf(kPipesim, run, timeout, raw);
    // 0 when every input ran; 1 a module's fatal error, 255 an abandoned input.
    if (reason.isEmpty() && run.exitCode != 0)
        reason = QStringLiteral("pipesim ended with status %1: %2").arg(run.exitCode).arg(raw);
    if (!reason.isEmpty()) {
        QFile::remove(produced);
        return fail(reason, run.tail, failure);
    }
    if (!QFileInfo(produced).isFile())
        return fail(QStringLiteral("pipesim wrote no %1").arg(produced), run.tail, failure);
    // For a RAW inside the result folder both paths are equal, and POSIX rename onto itself
    // succeeds.
    if (!collect(produced, expected, &reason))
        return fail(reason, QByteArray(), failure);
    return true;
}
