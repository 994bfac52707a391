#pragma once

// Working folders for the runs of the simulator programs, made current while
// alive: one with the stub program under both names (behaviour chosen per
// program), or one prepared by scripts/make-workdir.sh with the built programs.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace simtest {

class WorkFolder
{
public:
    // A temporary folder; its working folder is the sub-folder `leaf` (blanks
    // welcome), which becomes the current folder.
    explicit WorkFolder(const QString &leaf = QStringLiteral("work dir"));
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    QString path() const { return work; }
    QString configFolder() const { return work + QStringLiteral("/simulator/config"); }
    // A folder beside the working folder (created), for RAW files.
    QString outside(const QString &name) const;
    bool ok() const { return prepared; }

protected:
    QTemporaryDir top;
    QString work;
    QString previous;
    bool prepared = false;
};

// simulator/paramreport and simulator/pipesim are copies of the stub, the
// default pages are stand-ins.
class StubWorkFolder : public WorkFolder
{
public:
    explicit StubWorkFolder(const QString &leaf = QStringLiteral("work dir"));

    // write: "full", "half" or "none"; end: "exit:N", "crash" or "hang".
    void setBehaviour(const QString &program, const QString &write, const QString &end);
    // The arguments of the program's last run; empty when it never ran.
    QStringList lastArguments(const QString &program) const;
    QString lastWorkingFolder(const QString &program) const;
    int runs(const QString &program) const;
};

// The folder as ./run.sh prepares it: scripts/make-workdir.sh FOLDER BIN with
// the build's bin/ (paramreport, pipesim, pipesim_data/).
class BuiltWorkFolder : public WorkFolder
{
public:
    explicit BuiltWorkFolder(const QString &bin, const QString &leaf = QStringLiteral("work dir"));
    QString scriptOutput;
};

// Writes bytes to path (folders created); false on failure.
bool write_bytes(const QString &path, const QByteArray &bytes);
QByteArray read_bytes(const QString &path);

} // namespace simtest
