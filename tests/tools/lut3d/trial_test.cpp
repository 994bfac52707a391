// lut3d_trial window against the fake board: the sample loaded, connected
// with Auto Write, a node dragged; the board receives the table list.
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "iqtest_util.h"
#include "jsonparser.h"
#include "prompts.h"
#include "uigentest_util.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The same two sample files feed the in-process document and the child process, so the board's
// starting model matches what the window loads.
const QString kUi = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json");
const QString kIq = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json");

// Blocks until the program ends, for at most 120 s, then returns its non-empty standard output
// lines and stores the exit code through exitCode. A timeout records a test failure but does not
// stop the caller.
QStringList runTrial(const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(QString::fromUtf8(LUT3D_TRIAL_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(Lut3dTrial, WindowWritesADraggedNodeToTheBoard)
{
    iqtest::WorkDir work;
    // Declared outside the block so that the model outlives the document, parser and prompts,
    // which are gone before the window program starts.
    QByteArray model;
    {
        ScriptedPrompts prompts;
        IQGroupFilter doc;
        JsonParser parser(&doc);
        parser.loadUIFile(kUi);
        // The answer has to be queued before loadIQFile asks for a row. Row 0 matches the "--scene
        // 0" given to the program.
        prompts.queueDialogRow(0);
        parser.loadIQFile(kIq);
        ASSERT_TRUE(doc.iqLoaded);
        model = uigentest::boardModelOf(&doc);
    }
    FakeBoard board;
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.setModelJson(model));
    const QByteArray before = board.modelAt(QStringLiteral("/lut3d_calib/ALut3D/lutAll"));
    int code = -1;
    const QStringList lines =
        runTrial({"window", "--ui", kUi, "--iq", kIq, "--scene", "0", "--board",
                  QStringLiteral("127.0.0.1:%1").arg(board.port()), "--autowrite", "on", "--connect", "--drag",
                  "0,4:60,10", "--wait-ms", "50"},
                 &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(lines.contains("device Disconnect to Device")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("socket 3"));
    // The first four numbers repeat the drag argument "0,4:60,10": spoke 0, position 4, moved to
    // (60, 10).
    EXPECT_TRUE(lines.contains("node 0 4 60 10 1 1 0"));
    EXPECT_TRUE(lines.contains("series 72 7 17 8 9"));
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.packets().size(), 1);
    EXPECT_EQ(board.packets().first().commandID, 0);
    EXPECT_TRUE(board.patchFailures().isEmpty());
    EXPECT_NE(board.modelAt(QStringLiteral("/lut3d_calib/ALut3D/lutAll")), before);

    // Only 127.0.0.1 is a board address here.
    runTrial({"window", "--board", "10.0.0.1:6000"}, &code);
    EXPECT_EQ(code, 2);
}

} // namespace
