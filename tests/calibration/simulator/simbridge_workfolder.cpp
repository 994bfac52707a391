/*
 * Builds temporary folders laid out like a simulator working folder and reads back what the stub
 * programs left in them. The base constructor creates the folder and makes it the current one; a
 * derived constructor then fills it and joins each step into `prepared`, so ok() speaks for the
 * whole chain. Orders reach a stub through its .control file, and its .args and .runs files carry
 * the answers back. The current folder belongs to the whole process, so objects that overlap must
 * end in reverse order of creation.
 */
#include "simbridge_workfolder.h"
#include "iq_test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace simtest {

WorkFolder::WorkFolder(const QString &leaf) : previous(QDir::currentPath())
{
    work = top.filePath(leaf);
    prepared = top.isValid() && QDir().mkpath(work) && QDir::setCurrent(work);
}

// Runs before the members are destroyed, so the process has left the temporary folder by the time
// `top` removes it.
WorkFolder::~WorkFolder() { QDir::setCurrent(previous); }

QString WorkFolder::outside(const QString &name) const
{
    const QString path = top.filePath(name);
    QDir().mkpath(path);
    return path;
}

StubWorkFolder::StubWorkFolder(const QString &leaf) : WorkFolder(leaf)
{
    const QString simulator = work + QStringLiteral("/simulator");
    prepared = prepared && QDir().mkpath(simulator + QStringLiteral("/config"));
    // Each name gets its own copy, because the stub derives its role and the names of its record
    // files from the path it was started by.
    for (const char *name : {"paramreport", "pipesim"}) {
        const QString target = simulator + QLatin1Char('/') + QLatin1String(name);
        prepared = prepared && QFile::copy(QString::fromUtf8(SIMBRIDGE_STUB_BIN), target) &&
                   QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (const char *page : {"config_full.html", "config_v2.html"})
        prepared = prepared && write_bytes(simulator + QStringLiteral("/config/") + QLatin1String(page), "<html/>\n");
}

void StubWorkFolder::setBehaviour(const QString &program, const QString &write, const QString &end)
{
    // The stub reads this at each start, so a setting holds for all later runs until it is
    // replaced.
    write_bytes(work + QStringLiteral("/simulator/") + program + QStringLiteral(".control"),
                ("write=" + write + "\nend=" + end + "\n").toUtf8());
}

namespace {

QStringList argsLines(const QString &work, const QString &program)
{
    QFile f(work + QStringLiteral("/simulator/") + program + QStringLiteral(".args"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QStringList StubWorkFolder::lastArguments(const QString &program) const
{
    QStringList args;
    // An empty argument is recorded as "arg " alone; the line is not empty, so it survives the
    // split and comes back as an empty string.
    for (const QString &line : argsLines(work, program))
        if (line.startsWith(QLatin1String("arg ")))
            args << line.mid(4);
    return args;
}

QString StubWorkFolder::lastWorkingFolder(const QString &program) const
{
    for (const QString &line : argsLines(work, program))
        if (line.startsWith(QLatin1String("cwd ")))
            return line.mid(4);
    return QString();
}

int StubWorkFolder::runs(const QString &program) const
{
    // The stub appends one line per start, so newlines count the runs; a missing file reads as
    // empty and gives 0.
    return read_bytes(work + QStringLiteral("/simulator/") + program + QStringLiteral(".runs")).count('\n');
}

BuiltWorkFolder::BuiltWorkFolder(const QString &bin, const QString &leaf) : WorkFolder(leaf)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh"), work, bin});
    // The wait comes first because exit status and code mean something only once the script has
    // ended.
    prepared = prepared && script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    scriptOutput = QString::fromLocal8Bit(script.readAll());
}

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace simtest
