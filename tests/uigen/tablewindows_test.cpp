// Table-edit windows: opening, titles and buttons, row and column changes, the
// background picture, the one-combo rows and the windows' lifetimes.
#include "tables_fixture.h"

#include "cells/cellrequests.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QWindow>

using tablestest::printed;
using tablestest::rowTexts;
using tablestest::Tables;
using tablerules::ValueKind;

namespace {

// Looks the button up by object name in the edit window's top-level widget. The result is null if
// no button has that name.
QPushButton *button(TableEditWindow *win, const char *name) { return win->window()->findChild<QPushButton *>(name); }

// Follows one window through its life. There is at most one window per path, a second click brings
// back the same one, and a closed window is replaced by a new one that reads the element afresh.
TEST(TableWindows, OpenRaiseCloseAndReopen)
{
    Tables t;
    DataWin *sub = t.subWindow();
    const int height = sub->groupBox->height();
    t.generator->AppendDataTableEditU32(sub, -1, "/tab/u8r", "U8R", "show data", 0, 2, 3, {}, 0, 255, 2);
    EXPECT_EQ(sub->groupBox->height(), height + 37);
    QWidget *row = sub->groupBox->findChild<QLineEdit *>("U8R")->parentWidget();
    QPushButton *show = row->findChild<QPushButton *>("pushButton");
    EXPECT_EQ(show->text(), "show data");
    show->click();
    // Held in a QPointer so that the test can see the window being destroyed after it is closed.
    QPointer<TableEditWindow> win = TableEditWindow::openedFor(t.generator.get(), "/tab/u8r");
    ASSERT_TRUE(win);
    EXPECT_EQ(win->window()->windowTitle(), "U8R [0.000000 - 255.000000]");
    EXPECT_EQ(win->window()->findChild<QLabel *>("wigetTagLabel")->text(), "/tab/u8r");
    EXPECT_EQ(win->window()->width(), 3 * sub->groupBox->width());
    EXPECT_EQ(win->window()->height(), 40 * 2 + 100);
    // With this attribute off, Qt does not count the window when it decides whether the last
    // window has closed, so an edit window left open does not keep the application running.
    EXPECT_FALSE(win->window()->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(rowTexts(win->table(), 1), QStringList({"4", "5", "6"})); // whole numbers whatever the digit
    EXPECT_EQ(t.fake.openedWindows().size(), 1);

    show->click(); // raises the same window
    EXPECT_EQ(TableEditWindow::openedFor(t.generator.get(), "/tab/u8r"), win);
    EXPECT_EQ(t.fake.openedWindows().size(), 1);

    win->window()->close();
    // Closing destroys the window through the event loop, so events must run before the pointer
    // turns null and the path's entry is gone.
    ASSERT_TRUE(uigentest::pumpUntil([&] { return win.isNull(); }));
    EXPECT_FALSE(t.fake.openedWindows().contains("/tab/u8r"));

    // Changed while no window is open. The nines in the reopened table show that nothing was kept
    // from the first window.
    t.element("/tab/u8r")->setUIntArray({9, 9, 9, 9, 9, 9});
    show->click();
    TableEditWindow *again = TableEditWindow::openedFor(t.generator.get(), "/tab/u8r");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rowTexts(again->table(), 0), QStringList({"9", "9", "9"}));
}

// The map of open windows can hold entries whose window has gone, and a path can pass to another
// window. Both cases must leave the map correct.
TEST(TableWindows, NullMapEntryCountsAsAbsentAndCloseRemovesOnlyItsOwn)
{
    Tables t;
    // A null pointer under the path must not be mistaken for an open window, or the button would
    // have nothing to raise and would open nothing.
    t.fake.openedWindows().insert("/tab/u8r", QPointer<QWindow>());
    QPointer<TableEditWindow> win = t.openWindow("/tab/u8r");
    ASSERT_TRUE(win);
    QWindow other;
    t.fake.openedWindows().insert("/tab/u8r", &other); // another window took the path meanwhile
    win->window()->close();
    ASSERT_TRUE(uigentest::pumpUntil([&] { return win.isNull(); }));
    // On closing, the window compares the entry with itself. Removing by path alone would drop the
    // other window's entry.
    EXPECT_EQ(t.fake.openedWindows().value("/tab/u8r"), &other);
    t.fake.openedWindows().clear();
}

// Checks what a window derives from its element: the range in the title, the number format of the
// first cell and which buttons are offered.
TEST(TableWindows, TitlesTextsAndFlags)
{
    struct Row
    {
        const char *path;
        const char *title;
        const char *firstCell;
        // rowButtons and columnButtons each cover an add and remove pair. The value of enabled
        // applies to the table and the buttons alike.
        bool rowButtons, columnButtons, enabled, background;
    };
    // The title carries a range only for elements that declare one, so U32N shows its bare name
    // although its type has limits. D1 offers column buttons, D2 row buttons and D3 both. The
    // read-only RoF still opens, but with its table disabled.
    const Row rows[] = {
        {"/tab/d0", "D0 [-1000.000000 - 1000.000000]", "1", false, false, true, false},
        {"/tab/d1", "D1 [-1000.000000 - 1000.000000]", "1", false, true, true, false},
        {"/tab/d2", "D2 [-1000.000000 - 1000.000000]", "1", true, false, true, false},
        {"/tab/d3", "D3 [-1000.000000 - 1000.000000]", "1.000000", true, true, true, true},
        {"/tab/rof", "RoF", "1.000000", false, false, false, true},
        {"/tab/str", "Str", "a", false, false, true, false},
        {"/tab/u32n", "U32N", "1", false, false, true, false},
        {"/tab/f32r", "F32R [0.100000 - 2.000000]", "0.500", false, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        Tables t;
        TableEditWindow *win = t.openWindow(row.path);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->window()->windowTitle(), row.title);
        EXPECT_EQ(win->table()->item(0, 0)->text(), row.firstCell);
        // isVisibleTo asks whether the button would show once its window does, so the check does
        // not depend on the window being on the screen.
        EXPECT_EQ(button(win, "addRowBtn")->isVisibleTo(win->window()), row.rowButtons);
        EXPECT_EQ(button(win, "removeRowBtn")->isVisibleTo(win->window()), row.rowButtons);
        EXPECT_EQ(button(win, "addColumnBtn")->isVisibleTo(win->window()), row.columnButtons);
        EXPECT_EQ(button(win, "removeColumnBtn")->isVisibleTo(win->window()), row.columnButtons);
        EXPECT_EQ(win->table()->isEnabled(), row.enabled);
        EXPECT_EQ(button(win, "addRowBtn")->isEnabled(), row.enabled);
        EXPECT_EQ(button(win, "setBackgroundBtn")->isVisibleTo(win->window()), row.background);
    }
}

// A hidden element and an unknown path are both skipped before any widget is made, so the group
// box does not grow either.
TEST(TableWindows, HiddenOrMissingElementsGetNoRow)
{
    Tables t;
    DataWin *sub = t.subWindow();
    const int height = sub->groupBox->height();
    t.generator->AppendDataTableEditU32(sub, -1, "/tab/hid", "Hid", "show data", 0, 1, 3, {}, 0, 0, -1);
    t.generator->AppendDataTableEditDouble(sub, -1, "/tab/none", "None", "show data", 0, 1, 3, {}, 0, 0, -1);
    EXPECT_EQ(sub->groupBox->height(), height);
    EXPECT_TRUE(sub->groupBox->findChildren<QLineEdit *>().isEmpty());
}

// Row and column changes: the element, its size, one undo entry, the baseline equal to
// the working node, no packet.
struct ButtonRow
{
    const char *path;
    const char *button;
    // The cell made current before the click. -1 and -1 mean that nothing is selected.
    int currentRow, currentColumn;
    const char *node;
    int rows, columns;
    // Expected box, or an empty text. The test also reads an empty text as a sign that the click
    // changed the table.
    const char *box;
};

// Removing needs a current cell while adding does not. Each change must keep the document node,
// the element's sizes, the table and the baseline in step.
TEST(TableWindows, RowAndColumnButtons)
{
    // The flat list is rebuilt by rows. Adding a column to 1 to 6 in a 2 x 3 table puts a zero at
    // the end of each row, giving 1, 2, 3, 0, 4, 5, 6, 0, and not two zeros at the end of the
    // list. Removing column 1 drops the 2 and the 5.
    const ButtonRow rows[] = {
        {"/tab/d3", "addRowBtn", -1, -1, "[1,2,3,4,5,6,0,0,0]", 3, 3, ""},
        {"/tab/d3", "addColumnBtn", -1, -1, "[1,2,3,0,4,5,6,0]", 2, 4, ""},
        {"/tab/d3", "removeRowBtn", 0, 0, "[4,5,6]", 1, 3, ""},
        {"/tab/d3", "removeColumnBtn", 1, 1, "[1,3,4,6]", 2, 2, ""},
        {"/tab/d3", "removeRowBtn", -1, -1, "[1,2,3,4,5,6]", 2, 3, "warning:Please select row first"},
        {"/tab/d3", "removeColumnBtn", -1, -1, "[1,2,3,4,5,6]", 2, 3, "warning:Please select column first"},
        {"/module_calib/lut", "addColumnBtn", -1, -1, "[1,2,3,0,4,5,6,0]", 2, 4, ""},
        {"/module_calib/lut", "removeRowBtn", 1, 0, "[1,2,3]", 1, 3, ""},
    };
    for (const ButtonRow &row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.button);
        Tables t;
        // Auto write is on, so the empty packet list below shows that a shape change sends nothing
        // even then.
        t.fake.setAutoWrite(true);
        TableEditWindow *win = t.openWindow(row.path);
        ASSERT_NE(win, nullptr);
        win->table()->setCurrentCell(row.currentRow, row.currentColumn);
        t.fake.prompts.clear();
        button(win, row.button)->click();
        EXPECT_EQ(t.node(row.path), row.node);
        EXPECT_EQ(t.element(row.path)->jsonAttr.size(0), row.rows);
        EXPECT_EQ(t.element(row.path)->jsonAttr.size(1), row.columns);
        EXPECT_EQ(win->table()->rowCount(), row.rows);
        EXPECT_EQ(win->table()->columnCount(), row.columns);
        EXPECT_EQ(t.boxes(), row.box[0] ? QStringList{row.box} : QStringList{});
        const bool changed = !row.box[0];
        // Root paths keep their baseline in a separate copy, and their shape changes add no undo
        // entry.
        const bool root = cellrequests::isRootShadowPath(row.path);
        EXPECT_EQ(t.undoCount(), changed && !root ? 1 : 0);
        cJSON *baseline = root ? t.fake.rootShadowCopy() : t.fake.sceneShadowCopy();
        cJSON *copied = iqjson::pointer(baseline, row.path);
        ASSERT_NE(copied, nullptr);
        // The baseline must take on the new shape together with the working node. Otherwise the
        // two would differ by more than later value edits.
        EXPECT_TRUE(cJSON_Compare(copied, t.element(row.path)->jsonNode(), true)) << printed(copied);
        EXPECT_TRUE(t.fake.tcpWrites().isEmpty());
        // New cells are blank items like every other cell.
        for (int r = 0; r < win->table()->rowCount(); ++r)
            for (int c = 0; c < win->table()->columnCount(); ++c)
                EXPECT_NE(win->table()->item(r, c), nullptr);
    }
}

// A table never shrinks below one row and one column. The first row removal leaves 4, 5, 6 and the
// second is ignored. Then two column removals leave 6 and the third is ignored, which makes three
// undo entries out of five clicks.
TEST(TableWindows, LastRowAndColumnStay)
{
    Tables t;
    TableEditWindow *win = t.openWindow("/tab/d3");
    win->table()->setCurrentCell(0, 0);
    button(win, "removeRowBtn")->click();
    // The current cell is set again before the click, since without one the button would answer
    // with a box and the limit would not be reached.
    win->table()->setCurrentCell(0, 0);
    button(win, "removeRowBtn")->click();
    EXPECT_EQ(t.node("/tab/d3"), "[4,5,6]");
    for (int k = 0; k < 3; ++k) {
        win->table()->setCurrentCell(0, 0);
        button(win, "removeColumnBtn")->click();
    }
    EXPECT_EQ(t.node("/tab/d3"), "[6]");
    EXPECT_EQ(win->rowCount(), 1);
    EXPECT_EQ(win->columnCount(), 1);
    EXPECT_EQ(t.undoCount(), 3);
}

// Padding must stop at the table's size. One zero too many or too few would shift the values of a
// row added later.
TEST(TableWindows, ShortListPadsExactlyToTheTable)
{
    Tables t;
    t.element("/tab/d3")->setDoubleArray({1, 2, 3, 4}); // a read made the list short
    // Restores the 2 x 3 shape while the list holds only four values, so the last two cells of row
    // 1 have nothing to show.
    t.element("/tab/d3")->jsonAttr.setSize(2, 3);
    TableEditWindow *win = t.openWindow("/tab/d3");
    EXPECT_EQ(rowTexts(win->table(), 1), QStringList({"4.000000", "", ""}));
    // Cell (1, 2) is index 5, so one zero fills index 4. The list is then exactly six long, and
    // the new row adds three more.
    win->table()->item(1, 2)->setText("5");
    EXPECT_EQ(t.node("/tab/d3"), "[1,2,3,4,0,5]");
    button(win, "addRowBtn")->click();
    EXPECT_EQ(t.node("/tab/d3"), "[1,2,3,4,0,5,0,0,0]");

    Tables s;
    s.element("/tab/d3")->setDoubleArray({1, 2, 3, 4});
    TableEditWindow *second = s.openWindow("/tab/d3");
    button(second, "addRowBtn")->click(); // the gaps are filled before the new row
    // Four values, two zeros for the gaps in row 1 and three for the new row make nine, which is 3
    // x 3.
    EXPECT_EQ(s.node("/tab/d3"), "[1,2,3,4,0,0,0,0,0]");
}

// With an array of rows, a new column lengthens each inner array and a new row appends an inner
// array. The nesting is never flattened.
TEST(TableWindows, NodeHeldAsRowsGrowsInRows)
{
    Tables t;
    // Set before opening, so that the window offers the buttons used below.
    t.element("/tab/rows")->jsonAttr.dynamicMode = 3;
    TableEditWindow *win = t.openWindow("/tab/rows");
    button(win, "addColumnBtn")->click();
    EXPECT_EQ(t.node("/tab/rows"), "[[1,2,3,0],[4,5,6,0]]");
    button(win, "addRowBtn")->click();
    EXPECT_EQ(t.node("/tab/rows"), "[[1,2,3,0],[4,5,6,0],[0,0,0,0]]");
    // Writes into a cell that was created by both changes, so the table and the node must agree on
    // its position.
    win->table()->item(2, 3)->setText("7");
    EXPECT_EQ(t.node("/tab/rows"), "[[1,2,3,0],[4,5,6,0],[0,0,0,7]]");
}

// New cells of a string table are empty strings and not zeros. The added column lands at the end
// of each row, as with numbers, and the element's sizes grow from 2 x 3 to 2 x 4.
TEST(TableWindows, StringWindowKeepsItsShape)
{
    Tables t;
    t.element("/tab/str")->jsonAttr.dynamicMode = 3;
    TableEditWindow *win = t.openWindow("/tab/str");
    win->table()->item(0, 1)->setText("B");
    EXPECT_EQ(t.element("/tab/str")->jsonAttr.size(0), 2);
    button(win, "addColumnBtn")->click();
    EXPECT_EQ(t.node("/tab/str"), R"(["a","B","c","","d","e","f",""])");
    EXPECT_EQ(t.element("/tab/str")->jsonAttr.size(0), 2);
    EXPECT_EQ(t.element("/tab/str")->jsonAttr.size(1), 4);
    EXPECT_EQ(win->table()->columnCount(), 4);
}

// Each window keeps its own element and row count, so a row added in one must not affect an edit
// made in the other.
TEST(TableWindows, TwoWindowsAreIndependent)
{
    Tables t;
    TableEditWindow *first = t.openWindow("/tab/d1");
    TableEditWindow *second = t.openWindow("/tab/d3");
    ASSERT_TRUE(first && second && first != second);
    button(second, "addRowBtn")->click();
    first->table()->item(0, 0)->setText("11");
    EXPECT_EQ(t.node("/tab/d1"), "[11,2,3,4,5,6]");
    EXPECT_EQ(t.node("/tab/d3"), "[1,2,3,4,5,6,0,0,0]");
    EXPECT_EQ(first->rowCount(), 2);
    EXPECT_EQ(second->rowCount(), 3);
}

// The element can change while its window is open. An edit must apply to the present data and not
// write back the window's older copy.
TEST(TableWindows, StaleWindowKeepsBothChanges)
{
    Tables t;
    TableEditWindow *win = t.openWindow("/tab/d3");
    t.element("/tab/d3")->setDoubleArray({1, 2, 3, 40, 5, 6}); // a board read meanwhile
    // Only index 0 is replaced. The 40 that arrived meanwhile survives in the node, and the table
    // then shows it.
    win->table()->item(0, 0)->setText("10");
    EXPECT_EQ(t.node("/tab/d3"), "[10,2,3,40,5,6]");
    EXPECT_EQ(win->table()->item(1, 0)->text(), "40.000000");

    // The element is now 1 x 3 while the window still shows two rows.
    t.element("/tab/d3")->writeShaped(1, 3, QVector<double>{7, 8, 9}); // shrunk meanwhile
    win->table()->item(1, 1)->setText("5"); // that cell is gone: nothing written
    EXPECT_EQ(t.node("/tab/d3"), "[7,8,9]");
    // The refused edit also brings the window up to date, so the column button below works on the
    // new shape and gives four values.
    EXPECT_EQ(win->rowCount(), 1);
    button(win, "addColumnBtn")->click();
    EXPECT_EQ(t.node("/tab/d3"), "[7,8,9,0]");
}

// ---------------------------------------------------------------- background

QString writePng(const QString &path)
{
    // The left half is opaque and the right half has an alpha of 100. With two levels the test can
    // tell scaled transparency from one that is simply overwritten.
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelColor(x, y, QColor(200, 100, 50, x < 4 ? 255 : 100));
    image.save(path, "PNG");
    return path;
}

// Takes the picture button through a cancelled dialog, a file that is no image and a valid
// picture, then checks that the picture follows the table's size.
TEST(TableWindows, BackgroundPicture)
{
    Tables t;
    TableEditWindow *win = t.openWindow("/tab/d3");
    QPushButton *set = button(win, "setBackgroundBtn");

    t.fake.prompts.clear();
    // No file name is queued, so the dialog returns none. That gives two records, the dialog and
    // the warning.
    set->click(); // cancelled
    ASSERT_EQ(t.fake.prompts.shown().size(), 2);
    EXPECT_EQ(t.fake.prompts.shown().at(0).kind, "open-file");
    EXPECT_EQ(t.fake.prompts.shown().at(0).title, "Load backkground image");
    EXPECT_EQ(t.fake.prompts.shown().at(0).filter, "Image(*.png)");
    // The dialog starts in the parent of the current folder.
    EXPECT_EQ(t.fake.prompts.shown().at(0).text, QFileInfo(QDir::currentPath()).absolutePath());
    EXPECT_EQ(t.boxes().last(), "warning:Failed to open the file.");

    QFile notImage(t.dir.path("plain.png"));
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("not a picture");
    notImage.close();
    t.fake.prompts.clear();
    t.fake.prompts.queueFileName(notImage.fileName());
    set->click();
    // Only the dialog is recorded. Unlike a cancelled dialog, a file that opens but holds no
    // picture brings no warning.
    EXPECT_EQ(t.fake.prompts.shown().size(), 1);
    EXPECT_TRUE(win->backgroundPicture().isNull());

    t.fake.prompts.queueFileName(writePng(t.dir.path("bg.png")));
    set->click();
    const QImage kept = win->backgroundPicture();
    ASSERT_FALSE(kept.isNull());
    // The picture's own alpha is scaled by 125/255. An opaque pixel comes to 125, and one with
    // alpha 100 to about 49.
    EXPECT_NEAR(qAlpha(kept.pixel(0, 0)), 125, 1);
    EXPECT_NEAR(qAlpha(kept.pixel(7, 7)), 125 * 100 / 255, 1);
    QBrush base = win->table()->palette().brush(QPalette::Base);
    // The picture is painted through the table's base brush, so the texture must match the table's
    // size to cover it once.
    EXPECT_EQ(base.textureImage().size(), win->table()->size());

    win->window()->resize(win->window()->width() + 60, win->window()->height() + 40);
    // The resize reaches the table through events, so they must run before the refitted brush can
    // be read.
    uigentest::pumpFor(20);
    base = win->table()->palette().brush(QPalette::Base);
    EXPECT_EQ(base.textureImage().size(), win->table()->size());
    // The picture belongs to the window only and is no change to the document.
    EXPECT_EQ(t.undoCount(), 0);
}

// ---------------------------------------------------------------- one-combo rows

TEST(OneComboRows, PagesEntriesAndOneWindowPerItem)
{
    // Three items share one element layout, and each has its own page, path and window.
    Tables t;
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/tab/items", "Items", -1, 0);
    for (int i = 0; i < 3; ++i)
        t.generator->AppendDataTableEditOneComboU32(one, i, QString("/tab/items/%1/t").arg(i), "T", "show data", 0, 2,
                                                    3, {}, 0, 1000, -1, "");
    EXPECT_EQ(one->stackedWidget->count(), 3);
    ASSERT_EQ(one->comboBox->count(), 3);
    EXPECT_EQ(one->comboBox->itemText(2), "3");

    auto click = [&](int item) {
        // Clicks the button on the item's page directly, whichever page the combo shows, and
        // returns the window now registered for that path.
        one->stackedWidget->widget(item)->findChild<QPushButton *>("pushButton")->click();
        return TableEditWindow::openedFor(t.generator.get(), QString("/tab/items/%1/t").arg(item));
    };
    TableEditWindow *item0 = click(0);
    QPointer<TableEditWindow> item1 = click(1);
    ASSERT_TRUE(item0 && item1);
    EXPECT_EQ(item1->window()->windowTitle(), "T [0.000000 - 1000.000000]");
    EXPECT_EQ(item1->window()->findChild<QLabel *>("wigetTagLabel")->text(), "/tab/items/1/t");
    EXPECT_EQ(rowTexts(item1->table(), 0), QStringList({"7", "8", "9"}));

    t.fake.setAutoWrite(true);
    item1->table()->item(0, 2)->setText("7");
    // Item 1 starts with 7, 8, 9, so the 9 at index 2 becomes 7. Item 0 is checked as well because
    // its table has the same shape and label.
    EXPECT_EQ(t.node("/tab/items/1/t"), "[7,8,7,10,11,12]");
    EXPECT_EQ(t.node("/tab/items/0/t"), "[1,2,3,4,5,6]");
    EXPECT_EQ(t.fake.tcpWrites().size(), 1);

    EXPECT_EQ(click(1), item1.data());
    // Switching the page must not close or hide the windows opened from other pages.
    one->comboBox->setCurrentIndex(0);
    uigentest::pumpFor(10);
    EXPECT_TRUE(item1 && item1->window()->isVisible());
    EXPECT_EQ(t.fake.openedWindows().size(), 2);
}

// An empty list still gets its page and entry, but its button does nothing: no window and no
// message, on the second click as well. Item 0 shows that the same kind of row opens a window when
// the list has content.
TEST(OneComboRows, EmptyListNeverOpensAWindow)
{
    Tables t;
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/tab/items", "Items", -1, 0);
    t.generator->AppendDataTableEditOneComboDouble(one, 0, "/tab/items/0/e", "E", "show data", 1, 1, 1, {}, 0, 0, -1,
                                                   "");
    t.generator->AppendDataTableEditOneComboDouble(one, 1, "/tab/items/1/e", "E", "show data", 1, 1, 1, {}, 0, 0, -1,
                                                   "second");
    EXPECT_EQ(one->comboBox->itemText(1), "second");
    QPushButton *empty = one->stackedWidget->widget(1)->findChild<QPushButton *>("pushButton");
    empty->click();
    empty->click();
    EXPECT_TRUE(t.fake.openedWindows().isEmpty());
    EXPECT_TRUE(t.fake.prompts.shown().isEmpty());
    one->stackedWidget->widget(0)->findChild<QPushButton *>("pushButton")->click();
    EXPECT_EQ(t.fake.openedWindows().size(), 1);
}

TEST(OneComboRows, StringRowsAndHiddenMembers)
{
    Tables t;
    DataWinOneCombo *win = t.generator->CreateDataWinOneCombo(t.generator.get(), "/tab/items", "Items");
    t.generator->AppendDataTableEditOneComboU32(win, 0, "/tab/hid", "Hid", "show data", 0, 1, 3, {}, 0, 0, -1, "");
    EXPECT_EQ(win->stackedWidget->count(), 0); // a hidden member makes no page
    t.generator->AppendDataTableEditOneComboString(win, 0, "/tab/str", "Str", "Str", 0, 2, 3, {}, "");
    // The skipped member did not use up item 0, so the string row still gets the first page.
    ASSERT_EQ(win->stackedWidget->count(), 1);
    QPushButton *show = win->stackedWidget->widget(0)->findChild<QPushButton *>("pushButton");
    // The button takes its text from the call, here "Str" instead of the "show data" used
    // elsewhere.
    EXPECT_EQ(show->text(), "Str");
    show->click();
    TableEditWindow *edit = TableEditWindow::openedFor(t.generator.get(), "/tab/str");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->window()->windowTitle(), "Str");
}

// ---------------------------------------------------------------- lifetimes

// Runs an action inside the next warning box, as a user's event loop would.
class InterruptingPrompts : public ScriptedPrompts
{
public:
    // Runs once, inside the next warning. Setting it again arms it for another box.
    std::function<void()> duringBox;
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        ScriptedPrompts::warning(parent, title, text);
        if (duringBox) {
            // The action is moved out and the member cleared before it runs, so a warning raised
            // by the action itself cannot start it a second time.
            auto action = std::move(duringBox);
            duringBox = nullptr;
            action();
        }
    }
};

// The typed 20 is above the limit, so a box opens and the cell is deleted, along with its table,
// before the call returns. The edit must then stop without touching the table, the document or the
// undo list. The test checks only the document afterwards, since table no longer points to a
// widget.
TEST(TableLifetimes, PageRebuiltWhileABoxIsOpen)
{
    Tables t;
    InterruptingPrompts prompts;
    DataCell *cell = t.cell();
    t.generator->AppendCCMatrixTableWidget(cell, -1, "/tab/ccm");
    QTableWidget *table = Tables::tableOf(cell->groupBox, "CCM");
    prompts.duringBox = [cell] { delete cell; };
    table->item(0, 0)->setText("20");
    EXPECT_EQ(t.node("/tab/ccm"), "[0.8,0.1,0.1,0.8,0.1,0.1,1,0,0]");
    EXPECT_EQ(t.undoCount(), 0);
}

// The same situation for a window: 5000 exceeds the limit of 1000, and the top-level widget is
// deleted inside the box. The clamped value must not be written afterwards.
TEST(TableLifetimes, WindowClosedWhileABoxIsOpen)
{
    Tables t;
    InterruptingPrompts prompts;
    TableEditWindow *win = t.openWindow("/tab/d3");
    // Taken before the edit and captured by value, so the action can delete the window without
    // going through win.
    NewQWidget *top = win->window();
    prompts.duringBox = [top] { delete top; };
    win->table()->item(0, 0)->setText("5000");
    EXPECT_EQ(t.node("/tab/d3"), "[1,2,3,4,5,6]");
    EXPECT_EQ(t.undoCount(), 0);
}

// An edit window belongs neither to the sub-window it was opened from nor to the array item it
// shows. It must keep working without the first and do nothing harmful without the second.
TEST(TableLifetimes, WindowOutlivesItsSubWindowAndItsItem)
{
    Tables t;
    DataWinOneCombo *sub = t.generator->CreateDataWinOneCombo(t.generator.get(), "/tab/items", "Items");
    t.generator->AppendDataTableEditOneComboU32(sub, 2, "/tab/items/2/t", "T", "show data", 0, 2, 3, {}, 0, 1000, -1, "");
    // The only page made is for item 2, and it sits at index 0. Pages are numbered by creation and
    // not by item.
    sub->stackedWidget->widget(0)->findChild<QPushButton *>("pushButton")->click();
    QPointer<TableEditWindow> win = TableEditWindow::openedFor(t.generator.get(), "/tab/items/2/t");
    ASSERT_TRUE(win);
    sub->subWindow->close();
    uigentest::pumpFor(20);
    // The window is still there after pending deletions had time to run, and the next edit still
    // reaches the document.
    ASSERT_TRUE(win);
    win->table()->item(0, 0)->setText("99");
    EXPECT_EQ(t.node("/tab/items/2/t"), "[99,14,15,16,17,18]");

    auto *items = qobject_cast<IQGroupArray *>(t.doc()->FindObject("/tab/items"));
    ASSERT_NE(items, nullptr);
    items->removeItem(2);
    // Read after the removal, so an undo entry made by removing the item is not counted against
    // the edits below.
    const int undo = t.undoCount();
    win->table()->item(0, 1)->setText("98");
    button(win, "addRowBtn")->click();
    EXPECT_EQ(t.undoCount(), undo);
    // Neither the cell edit nor the new row may bring the removed item back under its old path.
    EXPECT_EQ(t.doc()->GetElement("/tab/items/2/t"), nullptr);
}

} // namespace
