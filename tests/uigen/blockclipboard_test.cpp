// Block copy and paste of table cells, as texts and through the keys every table gets.
#include "tables/blockclipboard.h"
#include "uigentest_util.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

// Registered during static initialization because an environment must be known before the tests
// run. GoogleTest takes ownership of the object, so nothing here deletes it.
static auto *const appFilter = ::testing::AddGlobalTestEnvironment(new uigentest::AppFilterEnvironment);

namespace {

// rows x columns, every cell an item "r,c" unless bare.
std::unique_ptr<QTableWidget> makeTable(int rows, int columns, bool bare = false)
{
    auto table = std::make_unique<QTableWidget>(rows, columns);
    // With bare set the loop never starts, so item() returns null for every cell.
    for (int r = 0; !bare && r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1,%2").arg(r).arg(c)));
    return table;
}

// Flattens the whole table, hidden rows included, into one string: cells joined by "|", rows by
// "/". A cell without an item shows as "~", which keeps it apart from an item with empty text, as
// in "a||c".
QString grid(const QTableWidget &table)
{
    QStringList rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QStringLiteral("~"));
        rows << cells.join('|');
    }
    return rows.join('/');
}

// Adds to the current selection instead of replacing it, so two calls can build separate ranges.
// Both ends are inclusive: 0, 0, 1, 2 covers six cells.
void select(QTableWidget &table, int top, int left, int bottom, int right)
{
    table.setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
}

} // namespace

TEST(BlockClipboard, CopyTexts)
{
    const struct
    {
        const char *name;
        std::function<void(QTableWidget &)> setUp;
        const char *text;
    } cases[] = {
        {"one cell", [](QTableWidget &t) { t.item(1, 1)->setText("7"); select(t, 1, 1, 1, 1); }, "7\n"},
        {"2 x 3 block", [](QTableWidget &t) { select(t, 0, 0, 1, 2); }, "0,0\t0,1\t0,2\n1,0\t1,1\t1,2\n"},
        {"a gap in a row is one tab", [](QTableWidget &t) { select(t, 2, 0, 2, 0); select(t, 2, 3, 2, 3); },
         "2,0\t2,3\n"},
        {"ranges returning to a row start a new line",
         [](QTableWidget &t) {
             // Ranges are copied in the order they were selected, not sorted by row. Going from
             // row 1 back to row 0 therefore starts a third line, while in the case above two
             // ranges on the same row share one line.
             select(t, 0, 0, 1, 0);
             select(t, 0, 2, 0, 2);
         },
         "0,0\n1,0\n0,2\n"},
        {"nothing selected", [](QTableWidget &) {}, "\n"},
        {"hidden rows and columns left out",
         [](QTableWidget &t) {
             // Nine cells are selected; hiding row 1 and column 0 leaves the four at rows 0 and 2,
             // columns 1 and 2.
             select(t, 0, 0, 2, 2);
             t.setRowHidden(1, true);
             t.setColumnHidden(0, true);
         },
         "0,1\t0,2\n2,1\t2,2\n"},
        {"a cell without item is empty",
         [](QTableWidget &t) {
             // takeItem hands ownership to the caller, hence the delete. The cell stays in the
             // selection without an item and must still hold its place between the two tabs.
             delete t.takeItem(0, 1);
             select(t, 0, 0, 0, 2);
         },
         "0,0\t\t0,2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(4, 4);
        c.setUp(*table);
        EXPECT_EQ(blockclipboard::copyText(table.get()), QString::fromLatin1(c.text));
    }
}

TEST(BlockClipboard, PasteTexts)
{
    const struct
    {
        const char *name;
        // The current cell, where the paste begins. Starting at 2,3 in a 4 x 4 table, "a" lands in
        // 2,3 and "d" in 3,3; b, c, e and f fall past the last column, and the third line past the
        // last row.
        int row, column;
        const char *text;
        const char *want;
        std::function<void(QTableWidget &)> setUp;
    } cases[] = {
        {"2 x 3 block, trailing newline adds no row", 1, 0, "a\tb\tc\nd\te\tf\n",
         "0,0|0,1|0,2|0,3/a|b|c|1,3/d|e|f|2,3/3,0|3,1|3,2|3,3", nullptr},
        {"blank line dropped", 0, 0, "a\n\nb\n", "a|0,1|0,2|0,3/b|1,1|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3", nullptr},
        {"empty texts kept", 3, 0, "a\t\tc", "0,0|0,1|0,2|0,3/1,0|1,1|1,2|1,3/2,0|2,1|2,2|2,3/a||c|3,3", nullptr},
        {"read-only cell passed over", 0, 0, "a\tb\tc",
         "a|0,1|c|0,3/1,0|1,1|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3",
         [](QTableWidget &t) { t.item(0, 1)->setFlags(Qt::ItemIsEnabled); }},
        {"enabled and selectable, and disabled, are written", 0, 0, "a\tb",
         "a|b|0,2|0,3/1,0|1,1|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3",
         [](QTableWidget &t) {
             // Lacking only the editable flag, or only the enabled flag, does not stop a write.
             // The cell passed over in the case before has ItemIsEnabled alone, and it still uses
             // up its text: "b" is dropped and "c" stays in column 2.
             t.item(0, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
             t.item(0, 1)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable);
         }},
        {"cut at the last column and row", 2, 3, "a\tb\tc\nd\te\tf\ng\th\ti\n",
         "0,0|0,1|0,2|0,3/1,0|1,1|1,2|1,3/2,0|2,1|2,2|a/3,0|3,1|3,2|d", nullptr},
        {"a selection does not limit", 0, 0, "a\tb\nc\td",
         "a|b|0,2|0,3/c|d|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3",
         [](QTableWidget &t) { select(t, 0, 0, 0, 0); }},
        {"hidden rows are written", 0, 0, "a\nb", "a|0,1|0,2|0,3/b|1,1|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3",
         [](QTableWidget &t) { t.setRowHidden(1, true); }},
        {"only newlines", 0, 0, "\n\n", "0,0|0,1|0,2|0,3/1,0|1,1|1,2|1,3/2,0|2,1|2,2|2,3/3,0|3,1|3,2|3,3", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(4, 4);
        // Many cases have no setup, and calling an empty std::function throws.
        if (c.setUp)
            c.setUp(*table);
        // NoUpdate moves the current cell without touching the selection made in setUp, which the
        // case about a selection not limiting the paste depends on.
        table->setCurrentCell(c.row, c.column, QItemSelectionModel::NoUpdate);
        blockclipboard::pasteText(table.get(), QString::fromLatin1(c.text));
        EXPECT_EQ(grid(*table), QString::fromLatin1(c.want));
    }
}

TEST(BlockClipboard, ListenersHearEachWrittenCellOnly)
{
    // Cells without items get items, and the table reports them as hand edits.
    auto table = makeTable(2, 3, true);
    // Set before the listener is connected, because setItem itself raises cellChanged and would be
    // heard.
    table->setItem(0, 0, new QTableWidgetItem("same"));
    QSignalSpy changed(table.get(), &QTableWidget::cellChanged);
    QStringList heard;
    QObject::connect(table.get(), &QTableWidget::cellChanged, [&](int r, int c) {
        heard << QStringLiteral("%1,%2=%3").arg(r).arg(c).arg(table->item(r, c)->text());
    });
    table->setCurrentCell(0, 0);
    blockclipboard::pasteText(table.get(), "same\tx\ny\tz\n");
    EXPECT_EQ(heard, QStringList({"0,1=x", "1,0=y", "1,1=z"})) << "an equal text raises nothing";
    // Column 2 still shows "~": items are created only where a text was pasted.
    EXPECT_EQ(grid(*table), "same|x|~/y|z|~");

    // No current cell: nothing.
    auto none = makeTable(2, 2);
    // Clears the current cell, so the paste has no starting point.
    none->setCurrentCell(-1, -1);
    blockclipboard::pasteText(none.get(), "a\tb");
    EXPECT_EQ(grid(*none), "0,0|0,1/1,0|1,1");

    // A listener that deletes the table ends the paste.
    auto *doomed = makeTable(3, 3).release();
    doomed->setCurrentCell(0, 0);
    int calls = 0;
    // The table dies inside its own signal, during the first write. Three texts are waiting, but
    // the paste must not touch the table afterwards, so the count stays at 1. The pointer dangles
    // from then on and is not used again.
    QObject::connect(doomed, &QTableWidget::cellChanged, [&] {
        ++calls;
        delete doomed;
    });
    blockclipboard::pasteText(doomed, "a\tb\nc");
    EXPECT_EQ(calls, 1);
}

TEST(BlockClipboard, KeysThroughTheApplicationFilter)
{
    ASSERT_NE(uigentest::AppFilterEnvironment::filter(), nullptr);
    QWidget window;
    auto *table = new QTableWidget(3, 3, &window);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1%2").arg(r).arg(c)));
    // A window shortcut on the same keys must not take them from the table.
    auto *action = new QAction(&window);
    // A matching shortcut would trigger the action in place of the key press unless the table's
    // side claims the key first. The spy counts each time that fails.
    action->setShortcuts({QKeySequence::Paste, QKeySequence::Copy});
    action->setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(action);
    QSignalSpy stolen(action, &QAction::triggered);
    window.show();
    table->setFocus();
    QClipboard *clipboard = QApplication::clipboard();

    select(*table, 0, 0, 0, 1);
    // NoUpdate again: a plain setCurrentCell would shrink the two selected cells to one.
    table->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "00\t01\n");
    // The selection remains on row 0, so the texts landing in row 2 show that the paste follows
    // the current cell.
    table->setCurrentCell(2, 1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(table->item(2, 1)->text(), "00");
    EXPECT_EQ(table->item(2, 2)->text(), "01");

    // The alternative bindings.
    table->clearSelection();
    select(*table, 1, 1, 1, 1);
    QTest::keyClick(table, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "11\n");
    table->setCurrentCell(0, 2, QItemSelectionModel::NoUpdate);
    QTest::keyClick(table, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(table->item(0, 2)->text(), "11");
    // Checked after all four key presses, so it covers both pairs of bindings.
    EXPECT_EQ(stolen.count(), 0);

    // Empty clipboard: nothing changes.
    clipboard->clear();
    // Taken after the pastes above, and used again as the reference for the Cut and Delete check.
    const QString before = grid(*table);
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid(*table), before);

    // Cut and Delete keep the view's own handling: no block operation.
    clipboard->setText("zz\tzz\n");
    // With the whole table selected, a block cut or delete would show up in the grid, and a cut
    // would also replace the "zz" text on the clipboard.
    select(*table, 0, 0, 2, 2);
    QTest::keyClick(table, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(grid(*table), before);
    EXPECT_EQ(clipboard->text(), "zz\tzz\n");

    // An open cell editor keeps the keys.
    table->setCurrentCell(1, 0);
    table->editItem(table->item(1, 0));
    auto *editor = table->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // The pasted text then replaces the cell's old text, so the editor's content begins with it.
    editor->selectAll();
    // Sent to the editor, not the table, as happens when a user types in an open cell.
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(editor->text().startsWith("zz\tzz")) << "the editor pasted";
    // A block paste from 1,0 would have put the second "zz" here.
    EXPECT_EQ(table->item(1, 1)->text(), "11") << "no block paste while editing";
}
