// Smoke runs of fec_trial: render pictures, calibrate on them, and the bad options.
#include "iq_test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What one finished fec_trial process left behind: its exit status and its standard output cut
// into lines. The tests check both together, because status 1 alone does not tell a wrong RAW size
// from an empty folder.
struct TrialRun
{
    int exitCode = -1;
    QStringList lines;
};

TrialRun runTrial(const QStringList &arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(FEC_TRIAL_BIN), arguments);
    // The limit is five minutes in milliseconds, since a run does a whole calibration. EXPECT is
    // needed here: ASSERT returns without a value and does not compile in a function that returns
    // a TrialRun.
    EXPECT_TRUE(process.waitForFinished(300000));
    TrialRun run;
    run.exitCode = process.exitCode();
    // Only standard output is kept. The usage text goes to standard error, so a run with bad
    // options is judged by its exit code. Skipping empty parts also drops the empty piece after
    // the final newline, which keeps the line counts exact.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

QStringList withPrefix(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

} // namespace

TEST(FecTrial, RenderThenRunCompletes)
{
    QTemporaryDir work;
    const QString shots = work.filePath(QStringLiteral("shots"));
    TrialRun render = runTrial({"render", "--out", shots, "--size", "640x480", "--count", "2", "--boards-per-image", "4"});
    ASSERT_EQ(render.exitCode, 0) << render.lines.join('\n').toStdString();
    // One camera line for the first picture and one "wrote" line per picture: 1 + 2 = 3.
    ASSERT_EQ(render.lines.size(), 3);
    EXPECT_TRUE(render.lines[0].startsWith(QStringLiteral("camera ")));
    EXPECT_EQ(render.lines[1], QStringLiteral("wrote ") + shots + QStringLiteral("/view_0.png"));
    EXPECT_TRUE(QFileInfo::exists(shots + QStringLiteral("/view_1_corners.txt")));

    const QString result = work.filePath(QStringLiteral("result"));
    const TrialRun run = runTrial({"run", "--folder", shots, "--raw", "640x480", "--result", result, "--boards", "4",
                                   "--level", "200"});
    ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    // Lines are picked by prefix, not by position, because lensfit's own transcript may stand
    // between them.
    const QStringList logs = withPrefix(run.lines, QStringLiteral("log "));
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.first(), QStringLiteral("log ->INFO(FEC & LDCH): Start dececting checkerboard points..."));
    EXPECT_EQ(logs.last(), QStringLiteral("log ->INFO(FEC & LDCH): fec calibration completed."));
    const QStringList model = withPrefix(run.lines, QStringLiteral("model "));
    ASSERT_EQ(model.size(), 1);
    // The word "model" and six numbers (cx, cy, a0, a2, a3, a4) give seven parts.
    EXPECT_EQ(model[0].split(' ').size(), 7);
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("maxlevel ")).size(), 1);
    // 41 x 61 mesh points: 8 bytes each in the FISH mesh, 2 in the LDCH map.
    const QStringList files = {
        QStringLiteral("file ") + result + QStringLiteral("/FEC_mesh_shots/fec_mesh_640x480_level200.bin 20008"),
        QStringLiteral("file ") + result + QStringLiteral("/LDCH_mesh_shots/ldch_map_640x480_level200.bin 5002")};
    // 41 x 61 = 2501 points, so 2501 x 8 = 20008 and 2501 x 2 = 5002 bytes. Comparing the joined
    // text also fixes the order, FEC before LDCH, and fails on an extra file in either mesh
    // folder.
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("file ")).join('\n').toStdString(), files.join('\n').toStdString());
    EXPECT_TRUE(QFileInfo::exists(result + QStringLiteral("/fec/view_0.bmp")));
}

TEST(FecTrial, FailuresAndBadOptions)
{
    QTemporaryDir work;
    const QString shots = work.filePath(QStringLiteral("shots"));
    ASSERT_EQ(runTrial({"render", "--out", shots, "--size", "320x240", "--count", "1"}).exitCode, 0);
    // The RAW size differs from the pictures'.
    TrialRun run = runTrial({"run", "--folder", shots, "--raw", "640x480", "--result", work.filePath("r")});
    // The tool returns 1 when the calibration ends without handing a result to its finished
    // callback.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines.last(), QStringLiteral("log ->ERROR(FEC & LDCH): Incorrect resolution setting!!!"));
    // An empty folder.
    const QString empty = work.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    run = runTrial({"run", "--folder", empty, "--raw", "320x240", "--result", work.filePath("r")});
    EXPECT_EQ(run.exitCode, 1);
    // The whole output is compared: the tool returns before it starts the calibration, so this
    // line stands alone.
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("log ->INFO(FEC & LDCH): ") + empty + QStringLiteral(" is empty.")});
    // In order: no command, an unknown command, a missing --raw and --result, a size without "x",
    // a board count inside 1 to 4 that is neither 1 nor 4, a level one above 255, and an unknown
    // flag. Each is refused while the options are parsed, before a folder is read or created.
    for (const QStringList &bad : {QStringList{}, QStringList{"calibrate"}, QStringList{"run", "--folder", shots},
                                   QStringList{"run", "--folder", shots, "--raw", "640", "--result", "r"},
                                   QStringList{"run", "--folder", shots, "--raw", "1x1", "--result", "r", "--boards", "2"},
                                   QStringList{"run", "--folder", shots, "--raw", "1x1", "--result", "r", "--level", "256"},
                                   QStringList{"render", "--out", shots, "--size", "640x480", "--frobnicate"}}) {
        EXPECT_EQ(runTrial(bad).exitCode, 2) << bad.join(' ').toStdString();
    }
}
