// Generator, services double and fake board end to end: reads rebuild cells with the
// board's values, edits and writes leave the board's model equal to the document,
// broken answers change nothing.
#include "cells/cellrequests.h"
#include "cells/cells.h"
#include "fakeboard.h"
#include "iqelement.h"
#include "log_capture.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <cjson/cJSON.h>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::SignalRecorder;

namespace {

// The timings live in a static of UIGenerator, so every generator shares them. This guard puts in
// small values while it is in scope and restores the former ones at the end, so that tests run
// afterwards are not affected.
struct FastTimers
{
    // This initializer runs before the constructor body, so it holds the values from before the
    // overwrite.
    CellRefreshTimings saved = UIGenerator::refreshTimings;
    FastTimers() { UIGenerator::refreshTimings = {5, 20, 40}; }
    ~FastTimers() { UIGenerator::refreshTimings = saved; }
};

// Prints a node on one line, or gives an empty array when there is nothing to print. Each printed
// byte is read as a Latin-1 character and then encoded as UTF-8, so a byte E9 comes out as C3 A9.
QByteArray printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QByteArray out = text ? QString::fromLatin1(text).toUtf8() : QByteArray();
    cJSON_free(text);
    return out;
}

// The board fixture's /mod page, linked to a fake board whose model is the document.
struct EndToEnd
{
    // Members are destroyed in reverse order: the recorder goes before the generator it watches,
    // the generator before the window it points to, and the timings are restored last.
    FastTimers timers;
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    FakeBoard board;
    std::unique_ptr<UIGenerator> generator;
    std::unique_ptr<SignalRecorder> recorder;

    // The order matters. The board's model is taken from the loaded document, the port is known
    // once the board has started, and the recorder is attached after the first generation so that
    // its lines come from later rebuilds.
    EndToEnd()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("board_ui.json"), uigentest::dataPath("board_iq.json")));
        EXPECT_TRUE(board.setModelJson(uigentest::boardModelOf(fake.iqDocument())));
        EXPECT_TRUE(board.start());
        EXPECT_TRUE(fake.connectBoard(board.port()));
        fake.setAutoWrite(true);
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        generator->GenerateGroupUI(fake.iqDocument()->FindObject("/mod"));
        EXPECT_TRUE(idle());
        recorder = std::make_unique<SignalRecorder>(generator.get());
    }
    // Runs at the end of each test, while the board still exists: no test may leave a malformed
    // packet or a patch the board could not apply.
    ~EndToEnd()
    {
        EXPECT_TRUE(board.protocolErrors().isEmpty()) << qPrintable(board.protocolErrors().join('\n'));
        EXPECT_TRUE(board.patchFailures().isEmpty());
    }
    bool idle() { return pumpUntil([&] { return !generator->isGenerating(); }); }
    // Finds the cell by its tag on the current page, or gives null if it has no position there.
    // Call it again after a rebuild, because the earlier cell has been deleted by then.
    GeneratedCell *cell(const QString &tag) const
    {
        const int i = cellrequests::pagePosition(generator.get(), tag);
        return i < 0 ? nullptr : GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget());
    }
    // The path must exist in the document, as the found object is used directly.
    QByteArray documentAt(const QString &path) const
    {
        return printed(fake.iqDocument()->FindObject(path)->jsonNode());
    }
    // There are two baselines, one for root paths and one for scene paths, and the path alone
    // decides which one is read.
    QByteArray baselineAt(const QString &path) const
    {
        cJSON *root = cellrequests::isRootShadowPath(path) ? fake.rootShadowCopy() : fake.sceneShadowCopy();
        return printed(IQGroupFilter::GetJsonNode(path, root));
    }
    // The board's model with one value changed at path.
    void boardHolds(const QString &path, const QByteArray &valueJson)
    {
        // The value is set as a scripted answer for this path, apart from the model given to the
        // board in the constructor.
        board.scriptAnswer(path, valueJson);
    }
};

} // namespace

TEST(BoardEndToEnd, CellReadRebuildsTheCellWithTheBoardValues)
{
    EndToEnd e;
    e.boardHolds("/mod/st", QByteArray("{\"x\":9,\"in\":{\"y\":0.5}}"));
    // A QPointer turns null when its object is deleted, which is how the test sees that the old
    // cell was replaced.
    QPointer<GeneratedCell> old = e.cell("/mod/st");
    qobject_cast<DataCell *>(old.data())->pushButtonRead->click();
    ASSERT_TRUE(pumpUntil([&] { return old.isNull() && !e.generator->isGenerating(); }));
    ASSERT_EQ(e.board.packets().size(), 1);
    // Command 1 carries a read; patches go out as command 0.
    EXPECT_EQ(e.board.packets().first().commandID, 1);
    EXPECT_EQ(e.documentAt("/mod/st"), QByteArray(R"({"x":9,"in":{"y":0.5}})"));
    // The baseline has to follow the document here, or the next edit's diff would send the board
    // its own values again.
    EXPECT_EQ(e.baselineAt("/mod/st"), e.documentAt("/mod/st"));
    // The cell is looked up again because the rows belong to the rebuilt one. The wanted row shows
    // 9, the board's value for x.
    const QStringList rows = e.recorder->linesFor(e.cell("/mod/st"));
    EXPECT_FALSE(rows.filter(QRegularExpression("^SignalAppendDataSpinAndSlide -1 /mod/st/x X 9 9 ")).isEmpty())
        << qPrintable(rows.join('\n'));
}

// The packet count runs on through the whole test: one after the first edit, two after the second,
// three after the WRITE.
TEST(BoardEndToEnd, EditsAndWritesLeaveTheBoardEqualToTheDocument)
{
    EndToEnd e;
    // An Auto Write edit: one patch, and the board's value at the path is the document's.
    e.fake.iqDocument()->GetElement("/mod/one/1/g")->setDoubleValue(7.25);
    // The document is changed first, since this call finds the edit by comparing the document with
    // its baseline.
    e.generator->AutoWriteParam("/mod/one/1/g");
    ASSERT_TRUE(e.board.waitForPackets(1, 5000));
    EXPECT_EQ(e.board.modelAt("/mod/one"), e.documentAt("/mod/one"));

    // A root-path edit goes to the root baseline and the board alike.
    e.fake.iqDocument()->GetElement("/module_calib/lst/1/g")->setUIntValue(33);
    e.generator->AutoWriteParam("/module_calib/lst/1/g");
    ASSERT_TRUE(e.board.waitForPackets(2, 5000));
    EXPECT_EQ(e.board.modelAt("/module_calib/lst/1/g"), QByteArray("33"));

    // A two-index item added in the cell, then WRITE: one packet, equal lists.
    auto *two = qobject_cast<DataCellTwoCombo *>(e.cell("/mod/two"));
    QPointer<DataCellTwoCombo> old = two;
    // The click opens an input window that is not a child of the cell, so it is searched for among
    // the visible top-level windows by object name.
    two->pushButton_add_2->click();
    QWidget *input = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "PopupInput" && w->isVisible())
            input = w;
    ASSERT_NE(input, nullptr);
    input->findChild<QLineEdit *>("lineEdit")->setText("3200");
    input->findChild<QPushButton *>("pushButton")->click();
    // Confirming the input rebuilds the cell, so the old pointer turning null marks the end of the
    // change.
    ASSERT_TRUE(pumpUntil([&] { return old.isNull() && !e.generator->isGenerating(); }));
    EXPECT_EQ(e.board.packets().size(), 2) << "adding sends nothing";
    // The button must come from the new cell; the one fetched before the add is gone.
    qobject_cast<DataCellTwoCombo *>(e.cell("/mod/two"))->pushButtonWrite->click();
    ASSERT_TRUE(pumpUntil([&] { return e.board.packets().size() == 3; }));
    EXPECT_EQ(e.board.modelAt("/mod/two"), e.documentAt("/mod/two"));
}

// Broken answers: nothing applied, no rebuild, the document as it was.
TEST(BoardEndToEnd, BrokenAnswersLeaveDocumentAndCellAlone)
{
    const struct
    {
        const char *name;
        FakeBoardFault fault;
        const char *logged; // the reader's line once the broken answer is in
    } rows[] = {
        {"bad magic", {FakeBoardFault::BadMagic, 0, 0}, "packet magic check failed"},
        {"over the limit", {FakeBoardFault::SizeOverLimit, 0, 0}, "remainDataSize==0 or > 5M break."},
        {"second size past the packet", {FakeBoardFault::SecondSizePastPacket, 0, 0}, "answer dropped"},
        {"closed after 30 bytes", {FakeBoardFault::CloseBefore, 30, 0}, "payload_size:"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own board and document, so a fault cannot carry over into the next
        // row.
        EndToEnd e;
        LogCapture log;
        e.boardHolds("/mod/st", QByteArray("{\"x\":9,\"in\":{\"y\":0.5}}"));
        e.board.scriptFault(row.fault);
        const QByteArray before = e.documentAt("/mod/st");
        QPointer<GeneratedCell> cell = e.cell("/mod/st");
        qobject_cast<DataCell *>(cell.data())->pushButtonRead->click();
        ASSERT_TRUE(pumpUntil([&] { return e.board.packets().size() == 1; }));
        // Waiting for the reader's line proves that the broken answer has arrived. Without it, an
        // unchanged document could just mean that nothing had come in yet.
        ASSERT_TRUE(pumpUntil([&] { return log.contains(row.logged); }));
        // Leaves time for an unwanted rebuild to happen before the checks.
        uigentest::pumpFor(100);
        // This text begins both the success and the failure line, so its absence shows that the
        // answer never got as far as being applied.
        EXPECT_FALSE(log.contains("getJsonParam"));
        EXPECT_FALSE(cell.isNull()) << "no rebuild";
        EXPECT_EQ(e.documentAt("/mod/st"), before);
        EXPECT_EQ(e.baselineAt("/mod/st"), before);
    }
}

TEST(BoardEndToEnd, ChunkedAnswersApplyOnceAndJoinedOnesBothInOrder)
{
    EndToEnd e;
    LogCapture log;
    e.boardHolds("/mod/st", QByteArray("{\"x\":9,\"in\":{\"y\":0.5}}"));
    e.board.scriptFault({FakeBoardFault::DelayedChunks, 1, 0});
    QPointer<GeneratedCell> old = e.cell("/mod/st");
    qobject_cast<DataCell *>(old.data())->pushButtonRead->click();
    ASSERT_TRUE(pumpUntil([&] { return old.isNull() && !e.generator->isGenerating(); }));
    // A second application of the same answer would come late, so events are pumped a little
    // longer before counting.
    uigentest::pumpFor(50);
    EXPECT_EQ(log.messages().filter("getJsonParam success.").size(), 1);
    EXPECT_EQ(e.documentAt("/mod/st/x"), QByteArray("9"));

    // Two answers in one write: both applied, in order (the later value stays).
    log.clear();
    e.board.scriptFault({FakeBoardFault::TwoInOneWrite, 0, 0});
    e.boardHolds("/mod/u", "11");
    e.generator->slotReadCellData("/mod/u", "Cell");
    e.boardHolds("/mod/u", "12");
    // The count includes the earlier /mod/st read, so 2 means that the first /mod/u read has
    // reached the board before the second is sent.
    ASSERT_TRUE(e.board.waitForPackets(2, 5000));
    e.generator->slotReadCellData("/mod/u", "Cell");
    // The log was cleared above, so these two successes are the two /mod/u answers.
    ASSERT_TRUE(pumpUntil([&] { return log.messages().filter("getJsonParam success.").size() == 2; }));
    EXPECT_EQ(e.documentAt("/mod/u"), QByteArray("12"));
    EXPECT_EQ(e.baselineAt("/mod/u"), QByteArray("12"));
}
