// Smoke test of simbridge_trial: each sub-command and its output lines.
#include "iq_test_paths.h"
#include "simbridge_fixture.h"
#include "simbridge_workfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace simtest;

namespace {

struct Trial
{
    int exitCode = -1;
    QStringList lines;
};

// Starts the trial program in `folder`, since its setup and run sub-commands look for
// simulator/config relative to the current folder.
Trial runTrial(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QString::fromUtf8(SIMBRIDGE_TRIAL_BIN), arguments);
    Trial t;
    EXPECT_TRUE(process.waitForFinished(120000));
    // A crash becomes -1, which stays apart from the 0, 1 and 2 that the trial program returns
    // itself.
    t.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    t.lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return t;
}

} // namespace

TEST(SimBridgeTrial, ConfigWritesOrRefuses)
{
    iqtest::CalibDocument document(golden_document_rows(1));
    ASSERT_TRUE(document.loaded);
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("cfg"));
    // Holds every required option except --iso-index, which each run below adds with its own
    // value.
    const QStringList base = {"config", "--ui", document.uiPath, "--iq", document.iqPath, "--platform", "1",
                              "--width", "1920", "--height", "1080", "--out", folder};

    const Trial written = runTrial(out.path(), base + QStringList{"--iso-index", "3", "--filled", "5"});
    EXPECT_EQ(written.exitCode, 0);
    const qint64 size = QFileInfo(folder + QStringLiteral("/config.dat")).size();
    EXPECT_EQ(written.lines, QStringList{QStringLiteral("written %1").arg(size)});
    // With 5 of the 26 rows filled, 26 - 5 = 21 empty ones remain. Neighbouring rows share a
    // newline in this pattern, which works because QByteArray::count also counts overlapping
    // matches.
    EXPECT_EQ(read_bytes(folder + QStringLiteral("/config.dat")).count("\n\"\" disable \"\" close close\n"), 21);

    // Without this the file of the first run would still be there, and the last check could not
    // tell that the refused run wrote nothing.
    QFile::remove(folder + QStringLiteral("/config.dat"));
    const Trial refused = runTrial(out.path(), base + QStringList{"--iso-index", "13"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.lines, QStringList{QStringLiteral("refused: ISO index 13 is outside 0 to 12")});
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/config.dat")));
}

TEST(SimBridgeTrial, SetupNamesWhatIsMissing)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    const Trial ok = runTrial(work.path(), {"setup"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.lines, QStringList{QStringLiteral("setup: ok")});
    // The other program and both default pages stay in place, so pipesim is the one thing left to
    // name.
    QFile::remove(work.path() + QStringLiteral("/simulator/pipesim"));
    const Trial missing = runTrial(work.path(), {"setup"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.lines, QStringList{QStringLiteral("setup: pipesim is missing or not executable: ") +
                                         work.path() + QStringLiteral("/simulator/pipesim")});
}

TEST(SimBridgeTrial, RunReportsEachProgram)
{
    StubWorkFolder work;
    ASSERT_TRUE(work.ok());
    const QString raw = work.outside(QStringLiteral("raws")) + QStringLiteral("/cap_64_54_12_0_400_20_1500_1700.raw");
    // 64 x 54 samples of two bytes, 6912 in all, in line with the first two numbers of the file
    // name. The stub itself uses only the path.
    write_bytes(raw, QByteArray(64 * 54 * 2, '\0'));
    const QString config = work.configFolder();

    // No .control file exists yet, so both stubs fall back to full output and exit status 0.
    const Trial ok = runTrial(work.path(), {"run", "--raw", raw});
    EXPECT_EQ(ok.exitCode, 0);
    // The reported path lies beside the RAW file, although the stub writes its output to result/
    // under its current folder.
    EXPECT_EQ(ok.lines, (QStringList{QStringLiteral("paramreport: ok"),
                                     QStringLiteral("pipesim: ok ") + raw +
                                         QStringLiteral("_conv422_422SP_8b.yuv_v2070.yuv")}));

    // The output is still written in full, so the exit status alone must make this run fail.
    work.setBehaviour(QStringLiteral("pipesim"), QStringLiteral("full"), QStringLiteral("exit:255"));
    const Trial pipesimFails = runTrial(work.path(), {"run", "--raw", raw});
    EXPECT_EQ(pipesimFails.exitCode, 1);
    EXPECT_EQ(pipesimFails.lines,
              (QStringList{QStringLiteral("paramreport: ok"),
                           QStringLiteral("pipesim: failed: pipesim ended with status 255: ") + raw}));

    work.setBehaviour(QStringLiteral("paramreport"), QStringLiteral("full"), QStringLiteral("exit:1"));
    // The earlier runs have already added to this count, so it is taken now and compared
    // afterwards: an unchanged value proves that pipesim was not started once paramreport had
    // failed.
    const int pipesimRuns = work.runs(QStringLiteral("pipesim"));
    const Trial paramreportFails = runTrial(work.path(), {"run", "--raw", raw});
    EXPECT_EQ(paramreportFails.exitCode, 1);
    EXPECT_EQ(paramreportFails.lines,
              QStringList{QStringLiteral("paramreport: failed: paramreport ended with status 1: ") + config +
                          QStringLiteral("/config.dat")});
    EXPECT_EQ(work.runs(QStringLiteral("pipesim")), pipesimRuns);
}
