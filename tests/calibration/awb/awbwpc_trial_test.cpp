// Smoke test of awbwpc_trial: the editor alone, and a V32 document in the "wpcAdjust" page, each
// driven once through its ops.
#include "calibdoc.h"
#include "iq_test_paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs the program to its end and returns its stdout lines without the empty ones, so the last
// entry is the last printed line and not the blank after its newline. Stderr is left out.
QStringList runTrial(const QStringList &args, int *status)
{
    QProcess p;
    p.start(QString::fromUtf8(AWBWPC_TRIAL_BIN), args);
    // False if the program could not start or ran beyond two minutes.
    EXPECT_TRUE(p.waitForFinished(120000));
    *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(AwbWpcTrial, TheEditorAloneMakesAndListsRanges)
{
    int status = -1;
    const QStringList lines = runTrial({"--platform", "3", "draw", "new-uv", "2", "new-uv", "2", "select", "2", "weight",
                                        "0.5", "list", "zoom", "uv", "out", "zoom", "uv", "in", "reset", "uv",
                                        "radius", "delete", "2", "ranges", "iq"},
                                       &status);
    EXPECT_EQ(status, 0);
    // Stops the test here if output is short, before the fixed indexes below are used.
    ASSERT_GE(lines.size(), 8) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("range 2 uv ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" shown"));
    // "draw" prints nothing and the first "new-uv 2" prints the range, so the refused second one
    // must be the next line, with no range line of its own.
    EXPECT_EQ(lines[1], "log ->INFO(AWB): this exclude wpc range already exists.");
    EXPECT_TRUE(lines.contains("weight 0.5 mode 0") || lines.contains("weight 0.5 mode 1")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("list 0 Empty|1 Empty|2 UV|3 Empty|4 Empty|5 Empty|6 Empty"))
        << lines.join('\n').toStdString();
    // "iq" fails without a page, yet the exit status checked above stays 0.
    EXPECT_TRUE(lines.last() == "iq failed");
    // The range is gone after delete: no range line follows "radius".
    const int radius = lines.indexOf(QRegExp("radius uv .*"));
    ASSERT_GE(radius, 0);
    // "delete" and "ranges" add nothing, so only "iq failed" follows: radius at index r, the last
    // line at r + 1, size r + 2.
    EXPECT_EQ(lines.size(), radius + 2);
}

TEST(AwbWpcTrial, ADocumentInTheWpcAdjustPage)
{
    // Four lights, so four UV and four XY lines are expected below.
    iqtest::CalibDocument files(iqtest::awbV32Rows(4));
    ASSERT_TRUE(files.loaded);
    const QString saved = files.dir.path("saved.json");
    int status = -1;
    const QStringList lines = runTrial({"--platform", "2", "--ui", files.uiPath, "--iq", files.iqPath, "iq", "regions",
                                        "earlier", "save", saved, "delete", "0", "ranges", "save", saved},
                                       &status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "iq ok");
    EXPECT_EQ(lines.filter(QRegExp("^uv \\d ")).size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QRegExp("^xy \\d big .* normal ")).size(), 4);
    // The document's derived values draw the earlier ranges that have an extent.
    EXPECT_GE(lines.filter(QRegExp("^earlier \\d outer (\\S+ ){4}inner \\S+ \\S+ \\S+ \\S+$")).size(), 1)
        << lines.join('\n').toStdString();
    // "save failed" does not contain "saved", so a failed save would lower this count. Both saves
    // write the same path, the second after range 0 was deleted.
    EXPECT_EQ(lines.filter("saved").size(), 2);
    EXPECT_TRUE(QFileInfo::exists(saved));
}

} // namespace
