// Table editors with the fake board: every accepted edit sends one packet and leaves
// the board's model equal to the document.
#include "tables_fixture.h"

#include "fakeboard.h"
#include "tables/tableblock.h"

#include <QAction>
#include <QCheckBox>

using tablestest::Tables;

namespace {

// Extends the table fixture with a board that starts from the same model as the document, so any
// later difference comes from an edit that was not sent or was applied wrongly.
struct BoardTables : Tables
{
    FakeBoard board;
    BoardTables()
    {
        // The order matters: the model is loaded before the board starts, and the port is used
        // only once it runs. The checks are EXPECT because the fatal ASSERT forms cannot be used
        // in a constructor.
        EXPECT_TRUE(board.setModelJson(uigentest::boardModelOf(doc())));
        EXPECT_TRUE(board.start());
        EXPECT_TRUE(fake.connectBoard(board.port()));
        fake.setAutoWrite(true);
        generator->GenerateGroupUI(doc()->FindObject("/tab"));
        // The page is built while events are processed, so its tables can be looked up only when
        // the generator has finished.
        EXPECT_TRUE(uigentest::pumpUntil([&] { return !generator->isGenerating(); }, 60000));
    }
    // Runs at the end of each test here, so a protocol error or a patch the board could not apply
    // fails the test even if its own checks passed.
    ~BoardTables()
    {
        EXPECT_TRUE(board.protocolErrors().isEmpty()) << qPrintable(board.protocolErrors().join('\n'));
        EXPECT_TRUE(board.patchFailures().isEmpty());
    }
    // The in-place table labelled alias on the generated page.
    QTableWidget *pageTable(const QString &alias) const
    {
        // More than one line edit may carry the name, so the first whose container also holds a
        // table is taken. Null means there is none.
        for (QLineEdit *label : fake.parameterArea->findChildren<QLineEdit *>(alias))
            if (auto *table = label->parentWidget()->findChild<QTableWidget *>())
                return table;
        return nullptr;
    }
    QByteArray documentAt(const QString &path) const { return QByteArray::fromStdString(node(path)); }
};

TEST(TablesOnBoard, OutOfRangeEditsSendOnePacketEach)
{
    BoardTables b;
    QTableWidget *flat = b.pageTable("U8R");
    QTableWidget *rows = b.pageTable("Rows");
    ASSERT_TRUE(flat && rows);
    flat->item(1, 0)->setText("300");
    ASSERT_TRUE(b.board.waitForPackets(1, 5000));
    EXPECT_EQ(b.board.modelAt("/tab/u8r"), b.documentAt("/tab/u8r"));
    EXPECT_EQ(b.documentAt("/tab/u8r"), "[1,2,3,255,5,6]");
    rows->item(0, 2)->setText("-500");
    // The count is the total since the start, so the second edit waits for 2.
    ASSERT_TRUE(b.board.waitForPackets(2, 5000));
    EXPECT_EQ(b.board.modelAt("/tab/rows"), b.documentAt("/tab/rows"));
    EXPECT_EQ(b.documentAt("/tab/rows"), "[[1,2,-100],[4,5,6]]");
    // Leaves time for a surplus packet to arrive before the total is checked.
    uigentest::pumpFor(50);
    EXPECT_EQ(b.board.packets().size(), 2);
    EXPECT_EQ(b.undoCount(), 2);
}

TEST(TablesOnBoard, BlockOfEditsInRowOrder)
{
    // What a 2 x 2 paste does to the table: four cell edits, row by row.
    BoardTables b;
    QTableWidget *table = b.pageTable("U8R");
    ASSERT_NE(table, nullptr);
    const char *texts[2][2] = {{"10", "999"}, {"x", "40"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            table->item(r, 1 + c)->setText(texts[r][c]);
    // Four edits but three packets: "999" is clamped to 255 and sent, while "x" is refused and
    // leaves the 5 at index 4 alone.
    ASSERT_TRUE(b.board.waitForPackets(3, 5000));
    EXPECT_EQ(b.documentAt("/tab/u8r"), "[1,10,255,4,5,40]");
    EXPECT_EQ(b.board.modelAt("/tab/u8r"), b.documentAt("/tab/u8r"));
    EXPECT_EQ(b.boxes(), QStringList({"warning:Value out of range [0.000000 - 255.000000]", "warning:Value format error"}));
}

// An edit of a locked cell changes three values in the row but must reach the board as a single
// packet.
TEST(TablesOnBoard, LockedCellWrittenAndRebalanced)
{
    BoardTables b;
    QTableWidget *ccm = b.pageTable("CCM");
    ASSERT_NE(ccm, nullptr);
    ccm->setCurrentCell(1, 0);
    emit ccm->customContextMenuRequested(QPoint());
    ccm->findChild<QAction *>()->trigger();
    ASSERT_TRUE(tableblocks::isLockedCell(ccm->item(1, 0)));
    ccm->item(1, 0)->setText("0.6");
    ASSERT_TRUE(b.board.waitForPackets(1, 5000));
    EXPECT_EQ(b.board.modelAt("/tab/ccm"), b.documentAt("/tab/ccm"));
    EXPECT_EQ(tablestest::rowTexts(ccm, 1), QStringList({"0.6", "0.2", "0.2"}));
    uigentest::pumpFor(50);
    EXPECT_EQ(b.board.packets().size(), 1);
}

} // namespace
