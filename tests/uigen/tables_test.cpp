// Table editors: the check and re-balancing rules, in-place data and colour-matrix
// tables, table-edit windows and their one-combo rows.
#include "cells/cells.h"
#include "iqelement.h"
#include "iqtest_util.h"
#include "tables/tableblock.h"
#include "tables/tableeditwindow.h"
#include "tables/tablerules.h"
#include "tables_fixture.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QWindow>

#include <cjson/cJSON.h>

#include <cfloat>
#include <cstring>

using tablerules::CheckedEdit;
using tablerules::ValueKind;
using tablestest::printed;
using tablestest::rowTexts;
using tablestest::Tables;
using uigentest::FakeMainWindow;

namespace {

// ---------------------------------------------------------------- pure rules

struct CheckRow
{
    // The attribute text is parsed by tablestest::attrOf. Its type selects the value kind, and its
    // type and range together give the bounds.
    const char *attributes;
    const char *text;
    CheckedEdit::Outcome outcome;
    // Compared only for numeric kinds that parsed, so the 0 in the format-error and string rows is
    // a filler and not an expected result.
    double value;
    // A refused text stays as typed, and a clamped one is replaced by the limit. An accepted one
    // keeps its own spelling.
    const char *cellText; // after the edit
    // Empty exactly where the outcome is Accepted. A range message prints both limits with six
    // decimals, for whole-number types too.
    const char *message;
};

// Each row goes through the pure rule with no widget involved. With type u8 and range 0 to 255,
// the text "300" parses, exceeds 255 and comes back as Clamped with value 255, cell text "255" and
// a message naming both limits. "8.5" does not parse as a whole number, so it is a format error
// and is not rounded.
TEST(TableRules, CheckParsesClampsAndReports)
{
    // Some rows rest on number details. The f32 bound 0.1 is held in single precision, about
    // 0.1000000015, so the typed double 0.1 lies just below it and is clamped, although the cell
    // still reads "0.1". Infinity clamps to the nearer limit, while nan is refused. An accepted
    // 1234567 keeps its digits, but the clamped 3e6 is rewritten in short form as "2e+06". Without
    // a range the type's own limits apply, as with -32768 for s16.
    const CheckRow rows[] = {
        {"type='u8', range='[0 255]'", "300", CheckedEdit::Clamped, 255, "255",
         "Value out of range [0.000000 - 255.000000]"},
        {"type='u8', range='[0 255]'", "7", CheckedEdit::Accepted, 7, "7", ""},
        {"type='u8', range='[0 255]'", "x", CheckedEdit::FormatError, 0, "x", "Value format error"},
        {"type='u8', range='[0 255]'", "8.5", CheckedEdit::FormatError, 0, "8.5", "Value format error"},
        {"type='u8'", "300", CheckedEdit::Clamped, 255, "255", "Value out of range [0.000000 - 255.000000]"},
        {"type='u8'", "200", CheckedEdit::Accepted, 200, "200", ""},
        {"type='s16'", "-40000", CheckedEdit::Clamped, -32768, "-32768",
         "Value out of range [-32768.000000 - 32767.000000]"},
        {"type='s16'", "-5050", CheckedEdit::Accepted, -5050, "-5050", ""},
        {"type='u32'", "4294967295", CheckedEdit::Accepted, 4294967295.0, "4294967295", ""},
        {"type='u8', range='[-1 255]'", "0", CheckedEdit::Accepted, 0, "0", ""},
        {"type='u32', range='[0 4294967295]'", "4294967295", CheckedEdit::Accepted, 4294967295.0, "4294967295", ""},
        {"type='s8', range='[-10 10]'", "-11", CheckedEdit::Clamped, -10, "-10",
         "Value out of range [-10.000000 - 10.000000]"},
        // Minimum above maximum is no range: the type's limits, no box.
        {"type='s16', range='[10 5]'", "7", CheckedEdit::Accepted, 7, "7", ""},
        {"type='s16', range='[10 5]'", "40000", CheckedEdit::Clamped, 32767, "32767",
         "Value out of range [-32768.000000 - 32767.000000]"},
        {"type='f32', range='[0 1]'", "2", CheckedEdit::Clamped, 1, "1", "Value out of range [0.000000 - 1.000000]"},
        {"type='f32', range='[0 1]'", "1", CheckedEdit::Accepted, 1, "1", ""},
        {"type='f32', range='[0 1]'", "nan", CheckedEdit::FormatError, 0, "nan", "Value format error"},
        {"type='f32', range='[0 1]'", "inf", CheckedEdit::Clamped, 1, "1", "Value out of range [0.000000 - 1.000000]"},
        {"type='f32', range='[0 1]'", "-inf", CheckedEdit::Clamped, 0, "0", "Value out of range [0.000000 - 1.000000]"},
        {"type='f32', range='[0.1 2]'", "0.1", CheckedEdit::Clamped, double(0.1f), "0.1",
         "Value out of range [0.100000 - 2.000000]"},
        {"type='f32', range='[0 2000000]'", "1234567", CheckedEdit::Accepted, 1234567, "1234567", ""},
        {"type='f64', range='[0 2000000]'", "3e6", CheckedEdit::Clamped, 2000000, "2e+06",
         "Value out of range [0.000000 - 2000000.000000]"},
        {"type='f64'", "1e300", CheckedEdit::Accepted, 1e300, "1e300", ""},
        {"type='string'", "any text", CheckedEdit::Accepted, 0, "any text", ""},
    };
    for (const CheckRow &row : rows) {
        // Names the attributes and the typed text in a failure, since all rows share the same
        // assertions.
        SCOPED_TRACE(std::string(row.attributes) + " <- " + row.text);
        const JsonAttr attr = tablestest::attrOf(row.attributes);
        const ValueKind kind = tablerules::kindOfType(attr.type());
        // The bounds are worked out from the attributes first, so the rule itself sees only a
        // kind, the bounds and the text.
        const CheckedEdit edit = tablerules::checkEdit(kind, tablerules::editBoundsOf(attr), row.text);
        EXPECT_EQ(edit.outcome, row.outcome);
        // A format error yields no number and a string has none, so the value is checked only for
        // the remaining rows. The comparison is exact, which is why the 0.1 row expects
        // double(0.1f) and not 0.1.
        if (row.outcome != CheckedEdit::FormatError && kind != ValueKind::String)
            EXPECT_EQ(edit.value, row.value);
        EXPECT_EQ(edit.text, row.cellText);
        EXPECT_EQ(edit.message, row.message);
    }
}

// The digit count sets the decimals of floating-point texts only. With 3, the value 0.5 becomes
// "0.500"; with -1 the usual six decimals appear; with 0 there is no decimal point. Whole-number
// kinds ignore it, so 7 with digit 3 stays "7".
TEST(TableRules, ValueTextsByKindAndDigit)
{
    EXPECT_EQ(tablerules::valueText(ValueKind::Float, 0.5, 3), "0.500");
    EXPECT_EQ(tablerules::valueText(ValueKind::Float, 0.8, -1), "0.800000");
    EXPECT_EQ(tablerules::valueText(ValueKind::Float, 7, 0), "7");
    EXPECT_EQ(tablerules::valueText(ValueKind::Unsigned, 7, 3), "7");
    EXPECT_EQ(tablerules::valueText(ValueKind::Signed, -12, 2), "-12");
    // The short form keeps six significant digits, so 1234567 turns into an exponent and loses its
    // last digit. Accepted edits avoid this by keeping the typed text.
    EXPECT_EQ(tablerules::shortText(ValueKind::Float, 1234567), "1.23457e+06");
}

// One call of the re-balancing rule for a row of three coefficients that should add up to one.
struct RebalanceRow
{
    // The row before the edit. The old values of the two other columns decide how the remainder is
    // divided between them.
    std::array<float, 3> old;
    // Column index of the typed value, 0 to 2.
    int edited;
    double v;
    // Locks of the two columns that were not edited, lower column first. With column 0 edited,
    // lockedB is column 2; with column 2 edited, lockedA is column 0.
    bool lockedA, lockedB;
    std::array<float, 3> expected;
};

// The edited value stays and the other two columns share what is left of one, unless locks prevent
// it. From 0.8, 0.1, 0.1 with 0.6 typed in column 0, the rest is 0.4 and each neighbour held half
// of the old remainder, so both become 0.2.
TEST(TableRules, RebalanceKeepsRowsAtOne)
{
    // The rows cover each lock case. With one neighbour locked, the free one takes the whole rest:
    // 1 - 0.6 - 0.1 = 0.3. With both locked, the edited cell itself must give way, so the typed
    // 0.9 becomes 1 - 0.2 - 0.5 = 0.3. Neighbours that are both zero have no proportion to follow
    // and take half each, which also avoids dividing by zero. The last row types the value already
    // there and must return the old shares up to rounding.
    const RebalanceRow rows[] = {
        {{0.8f, 0.1f, 0.1f}, 0, 0.6, false, false, {0.6f, float(0.5 * 0.4), float(0.5 * 0.4)}},
        {{0.8f, 0.1f, 0.1f}, 0, 0.6, false, true, {0.6f, 1.0f - 0.6f - 0.1f, 0.1f}},
        {{1.0f, 0.0f, 0.0f}, 0, 0.8, false, false, {0.8f, float(0.5 * (1 - 0.8)), float(0.5 * (1 - 0.8))}},
        {{0.2f, 0.3f, 0.5f}, 1, 0.9, true, true, {0.2f, 1.0f - 0.2f - 0.5f, 0.5f}},
        {{0.2f, 0.3f, 0.5f}, 2, 0.1, true, false, {0.2f, 1.0f - 0.2f - 0.1f, 0.1f}},
        {{0.2f, 0.3f, 0.5f}, 1, 0.3, false, false, {float(double(0.2f / 0.7f) * 0.7), 0.3f, float(double(0.5f / 0.7f) * 0.7)}},
    };
    for (const RebalanceRow &row : rows) {
        SCOPED_TRACE(::testing::Message() << "edited " << row.edited << " v " << row.v);
        const auto r = tablerules::rebalanceRow(row.old, row.edited, row.v, row.lockedA, row.lockedB);
        // The arrays are compared exactly. The expected values therefore mix float and double
        // steps deliberately, and rewriting them as plain literals could change the last bit.
        EXPECT_EQ(r, row.expected);
    }
    // Single precision: 0.3 is kept as the float nearest to it.
    EXPECT_EQ(double(tablerules::rebalanceRow({0.8f, 0.1f, 0.1f}, 0, 0.3, false, false)[0]), 0.30000001192092896);
}

// ---------------------------------------------------------------- widgets

// One edit through the in-place table and through the table-edit window: the same
// rule, one box, one write, one undo entry and one packet.
struct EditRow
{
    // Path of the element in the fixture document. It also serves to open the matching window.
    const char *path;
    int row, column;
    const char *text;
    const char *box; // "" for none
    // The element's whole node printed as JSON after the edit, which shows that neighbouring
    // values were left alone.
    const char *node;
    // Shown text after the edit. A refused text stays in the cell even though the node keeps its
    // old value.
    const char *cellText;
    // Both are 1 when a value was written, clamped or not, and both are 0 when the text was
    // refused.
    int undo, packets;
};

// Runs the same rows against both editors, so a rule that holds in only one of them fails here.
TEST(TableEdits, OneRuleForInPlaceTablesAndWindows)
{
    // Cells map to the flat list row by row. In the 2 x 3 table /tab/u8r, cell (1, 0) is index 1 *
    // 3 + 0 = 3, so the clamped 255 replaces the fourth number. The f32 node prints
    // 0.10000000149011612 because the stored single-precision value is widened for JSON, while the
    // cell shows "0.1".
    const EditRow rows[] = {
        {"/tab/u8r", 1, 0, "300", "warning:Value out of range [0.000000 - 255.000000]", "[1,2,3,255,5,6]", "255", 1, 1},
        {"/tab/u8r", 0, 1, "q", "warning:Value format error", "[1,2,3,4,5,6]", "q", 0, 0},
        {"/tab/u8n", 0, 2, "256", "warning:Value out of range [0.000000 - 255.000000]", "[1,2,255]", "255", 1, 1},
        {"/tab/s16n", 0, 0, "-7", "", "[-7,2,3]", "-7", 1, 1},
        {"/tab/u32n", 0, 1, "4294967295", "", "[1,4294967295,3]", "4294967295", 1, 1},
        {"/tab/u8m", 0, 0, "0", "", "[0,2,3]", "0", 1, 1},
        {"/tab/u32r", 0, 1, "4294967295", "", "[1,4294967295]", "4294967295", 1, 1},
        {"/tab/f32r", 0, 0, "0.1", "warning:Value out of range [0.100000 - 2.000000]", "[0.10000000149011612,1,1.5]",
         "0.1", 1, 1},
        {"/tab/f32r", 0, 2, "nan", "warning:Value format error", "[0.5,1,1.5]", "nan", 0, 0},
        {"/tab/f32r", 0, 2, "inf", "warning:Value out of range [0.100000 - 2.000000]", "[0.5,1,2]", "2", 1, 1},
        {"/tab/minmax", 0, 0, "8", "", "[8,7]", "8", 1, 1},
        {"/tab/minmax", 0, 1, "99999", "warning:Value out of range [-32768.000000 - 32767.000000]", "[7,32767]", "32767",
         1, 1},
        {"/tab/f64n", 0, 1, "1e300", "", "[0.25,1e+300]", "1e300", 1, 1},
    };
    for (const bool window : {false, true}) {
        for (const EditRow &row : rows) {
            SCOPED_TRACE(std::string(window ? "window " : "in place ") + row.path + " <- " + row.text);
            // A fresh fixture for each row: the undo and packet counts start from zero, and no
            // earlier edit shows up in the node.
            Tables t;
            t.fake.setAutoWrite(true);
            QTableWidget *table = nullptr;
            QPointer<TableEditWindow> win;
            if (window) {
                win = t.openWindow(row.path);
                ASSERT_TRUE(win);
                table = win->table();
            } else {
                table = t.inPlace(row.path);
            }
            ASSERT_NE(table, nullptr);
            // Drops whatever was recorded while the table was being built, so boxes() holds only
            // what the edit caused.
            t.fake.prompts.clear();
            // setText raises the table's itemChanged signal just as a finished cell editor does.
            // The handling is synchronous, so the results can be checked without running an event
            // loop.
            table->item(row.row, row.column)->setText(row.text);
            EXPECT_EQ(t.boxes(), row.box[0] ? QStringList{row.box} : QStringList{});
            EXPECT_EQ(t.node(row.path), row.node);
            EXPECT_EQ(table->item(row.row, row.column)->text(), row.cellText);
            EXPECT_EQ(t.undoCount(), row.undo);
            EXPECT_EQ(t.fake.tcpWrites().size(), row.packets);
        }
    }
}

// Strings have no bounds and no format to fail, so no box appears. The values live in one flat
// list, so the element's sizes are checked too: after writing cell (1, 2), index 5 of six, they
// must still be 2 and 3.
TEST(TableEdits, StringsTakeAnyTextAndKeepTheirShape)
{
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "in place");
        Tables t;
        QTableWidget *table = window ? t.openWindow("/tab/str")->table() : t.inPlace("/tab/str");
        ASSERT_EQ(table->rowCount(), 2);
        ASSERT_EQ(table->columnCount(), 3);
        table->item(1, 2)->setText("zz 9");
        EXPECT_EQ(t.node("/tab/str"), R"(["a","b","c","d","e","zz 9"])");
        EXPECT_EQ(t.element("/tab/str")->jsonAttr.size(0), 2);
        EXPECT_EQ(t.element("/tab/str")->jsonAttr.size(1), 3);
        table->item(0, 0)->setText("A");
        EXPECT_EQ(t.node("/tab/str"), R"(["A","b","c","d","e","zz 9"])");
        EXPECT_TRUE(t.boxes().isEmpty());
        // Two edits give two entries, so successive edits of one table are not merged.
        EXPECT_EQ(t.undoCount(), 2);
    }
}

// Checks how the table's shape decides its height, headers and scroll bar. The columns matter for
// the horizontal header and the rows for the vertical one, and colour matrices follow different
// limits from data tables.
TEST(InPlaceTables, ShapesHeadersAndTexts)
{
    Tables t;
    QTableWidget *u8 = t.inPlace("/tab/u8r");
    EXPECT_EQ(u8->minimumHeight(), 80);
    EXPECT_EQ(u8->maximumHeight(), 80);
    EXPECT_TRUE(u8->horizontalHeader()->isHidden());
    EXPECT_TRUE(u8->verticalHeader()->isHidden());
    EXPECT_EQ(u8->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(rowTexts(u8, 1), QStringList({"4", "5", "6"}));
    EXPECT_EQ(u8->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    // Same flags as a default item, which means the cell can be selected and edited.
    EXPECT_EQ(u8->item(0, 0)->flags(), QTableWidgetItem().flags());

    QTableWidget *dyn = t.inPlace("/tab/dynf");
    EXPECT_EQ(dyn->rowCount(), 1);
    // Nine columns in one row are enough to bring up the horizontal header and a permanent scroll
    // bar, and the height becomes a span from 90 to 120 instead of a fixed 80.
    EXPECT_EQ(dyn->columnCount(), 9);
    EXPECT_EQ(dyn->minimumHeight(), 90);
    EXPECT_EQ(dyn->maximumHeight(), 120);
    EXPECT_FALSE(dyn->horizontalHeader()->isHidden());
    EXPECT_EQ(dyn->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dyn->item(0, 0)->text(), "1.000000");

    QTableWidget *tall = t.inPlace("/tab/tall");
    // Six rows show the vertical header in a data table. The same element built as a colour matrix
    // below hides it.
    EXPECT_FALSE(tall->verticalHeader()->isHidden());

    QTableWidget *digits = t.inPlace("/tab/f32r");
    EXPECT_EQ(rowTexts(digits, 0), QStringList({"0.500", "1.000", "1.500"}));
    // The typed 5 exceeds the upper limit 2. After an edit the cell holds the short form "2" and
    // not "2.000", since the digit count shapes only the texts written when the table is filled.
    digits->item(0, 1)->setText("5");
    EXPECT_EQ(digits->item(0, 1)->text(), "2");

    // A colour matrix of 9 columns shows its header; 3 x 3 is 120 px without headers.
    QTableWidget *ccm = t.inPlace("/tab/ccm", true);
    EXPECT_EQ(ccm->minimumHeight(), 120);
    EXPECT_EQ(ccm->maximumHeight(), 120);
    EXPECT_TRUE(ccm->horizontalHeader()->isHidden());
    QTableWidget *ccmWide = t.inPlace("/tab/wide", true);
    EXPECT_EQ(ccmWide->minimumHeight(), 90);
    EXPECT_FALSE(ccmWide->horizontalHeader()->isHidden());
    QTableWidget *six = t.inPlace("/tab/tall", true); // 6 rows, 2 columns: no headers below 9
    EXPECT_TRUE(six->verticalHeader()->isHidden());
}

// Follows one appended table: the group box grows to make room, the label carries the element's
// name and tip, and the button toggles the table.
TEST(InPlaceTables, LabelHideButtonAndCellGrowth)
{
    Tables t;
    DataCell *c = t.cell();
    const int before = c->groupBox->height();
    t.generator->AppendDataTableWidget(c, -1, "/tab/u8r");
    // The growth is measured as a difference, because the starting height depends on the cell and
    // not on the table.
    EXPECT_EQ(c->groupBox->height(), before + 37);
    // The label is found by object name, which is the element's display name. Its parent is the
    // container that also holds the table and the button.
    auto *label = c->groupBox->findChild<QLineEdit *>("U8R");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip(), "eight bits");
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label->minimumWidth(), 500);
    QWidget *container = label->parentWidget();
    EXPECT_EQ(container->objectName(), "layoutWidget_4");
    QTableWidget *table = container->findChild<QTableWidget *>();
    auto *hide = container->findChild<QPushButton *>("pushButton");
    hide->click();
    // isHidden() reads the table's own state, so the check does not need the group box to be on
    // the screen.
    EXPECT_TRUE(table->isHidden());
    hide->click();
    EXPECT_FALSE(table->isHidden());
    EXPECT_EQ(hide->text(), "Hide");

    // Hidden elements and unknown paths build nothing; the cell keeps its height.
    const int height = c->groupBox->height();
    t.generator->AppendDataTableWidget(c, -1, "/tab/hid");
    t.generator->AppendDataTableWidget(c, -1, "/tab/nothing");
    t.generator->AppendCCMatrixTableWidget(c, -1, "/tab/hid");
    EXPECT_EQ(c->groupBox->height(), height);
    // Only the table from the start of the test is there, so the three calls above left nothing
    // half built.
    EXPECT_EQ(c->groupBox->findChildren<QTableWidget *>().size(), 1);
}

// Each append function accepts only its own kind of cell. A mismatch is ignored without a crash,
// and no empty page is left in the stacked widget either.
TEST(InPlaceTables, WrongTargetKindsBuildNothing)
{
    Tables t;
    DataCell *c = t.cell();
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/tab/items", "Items", -1, 0);
    t.generator->AppendDataTableOneComboWidget(c, 0, "/tab/u8r", "");
    t.generator->AppendDataTableWidget(one, -1, "/tab/u8r");
    t.generator->AppendDataTableTwoComboWidget(one, 0, "/tab/u8r", "");
    EXPECT_TRUE(c->groupBox->findChildren<QTableWidget *>().isEmpty());
    EXPECT_TRUE(one->groupBox->findChildren<QTableWidget *>().isEmpty());
    EXPECT_EQ(one->stackedWidget->count(), 0);
}

// A list shorter than the table is shown with blank cells and is lengthened only when an edit
// needs it. Four values in a 2 x 3 table leave (1, 1) and (1, 2) blank. Typing 5 in (1, 2) writes
// index 5, so index 4 is filled with 0 on the way, and the whole change is one packet.
TEST(InPlaceTables, ShortArrayShowsBlankAndPadsOnEdit)
{
    Tables t;
    t.fake.setAutoWrite(true);
    t.element("/tab/short")->setUIntArray({1, 2, 3, 4}); // a read gave a short list
    QTableWidget *table = t.inPlace("/tab/short");
    EXPECT_EQ(rowTexts(table, 1), QStringList({"4", "", ""}));
    table->item(1, 2)->setText("5");
    EXPECT_EQ(t.node("/tab/short"), "[1,2,3,4,0,5]");
    EXPECT_EQ(t.fake.tcpWrites().size(), 1);
}

// The node is an array of row arrays and must stay one after an edit, not turn into a flat list.
// The typed 500 is clamped to 100 inside the second row.
TEST(InPlaceTables, NodeHeldAsRowsKeepsItsRows)
{
    Tables t;
    QTableWidget *table = t.inPlace("/tab/rows");
    table->item(1, 1)->setText("500");
    EXPECT_EQ(t.node("/tab/rows"), "[[1,2,3],[4,100,6]]");
    EXPECT_EQ(t.boxes(), QStringList({"warning:Value out of range [-100.000000 - 100.000000]"}));
}

// Tables of one item share a page, and each new item adds a page and a combo entry. Four valid
// appends for items 0, 0, 1 and 2 therefore give three pages and three entries.
TEST(InPlaceTables, ComboPagesAndEntries)
{
    Tables t;
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/tab/items", "Items", -1, 0);
    t.generator->AppendDataTableOneComboWidget(one, 0, "/tab/items/0/t", "");
    t.generator->AppendCCMatrixTableOneComboWidget(one, 0, "/tab/items/0/c", "");
    t.generator->AppendDataTableOneComboWidget(one, 1, "/tab/items/1/t", "");
    t.generator->AppendDataTableOneComboWidget(one, 2, "/tab/items/2/t", "third");
    // Item -1 is out of range, so this call adds neither a page nor an entry.
    t.generator->AppendDataTableOneComboWidget(one, -1, "/tab/items/2/t", "");
    EXPECT_EQ(one->stackedWidget->count(), 3);
    ASSERT_EQ(one->comboBox->count(), 3);
    // An empty entry text falls back to the item number counted from one, so item 0 reads "1". A
    // given text such as "third" is used as it is.
    EXPECT_EQ(one->comboBox->itemText(0), "1");
    EXPECT_EQ(one->comboBox->itemText(1), "2");
    EXPECT_EQ(one->comboBox->itemText(2), "third");
    EXPECT_EQ(one->stackedWidget->widget(0)->findChildren<QTableWidget *>().size(), 2);
    QTableWidget *item1 = one->stackedWidget->widget(1)->findChild<QTableWidget *>();
    EXPECT_EQ(rowTexts(item1, 0), QStringList({"7", "8", "9"}));

    DataCellTwoCombo *two = t.generator->CreateDataCellTwoCombo(t.generator.get(), "/tab/items", "Items", -1, 0);
    // With two combos only the page is made. The entry text is not used and both combo boxes stay
    // empty.
    t.generator->AppendDataTableTwoComboWidget(two, 0, "/tab/items/0/t", "ignored");
    EXPECT_EQ(two->stackedWidget->count(), 1);
    EXPECT_EQ(two->comboBox_2->count(), 0);
    EXPECT_EQ(two->comboBox_1->count(), 0);
}

// ---------------------------------------------------------------- colour matrix

struct NormRow
{
    const char *path;
    // State of the "Auto normalization" box during the edit. When it is off, the typed cell is
    // written alone.
    bool checked;
    QList<int> locked; // columns of row 0 locked before the edit
    int column;
    const char *text;
    // The whole matrix as a flat list, so changes outside the edited row would show.
    const char *node;
    // Texts of row 0 after the edit. Rewritten cells use the short form, while untouched ones keep
    // the six decimals they were filled with.
    QStringList cells;
};

// Checks the re-balancing rule through the real table. The changed cells of a row must reach the
// document together, as one undo entry and one packet.
TEST(ColourMatrix, RebalancesRowsThroughTheTable)
{
    // With both neighbours locked at 0.1, the typed 0.6 gives way to 1 - 0.1 - 0.1, which is
    // 0.79999995 in single precision. A typed 9 is first clamped to 8, and the rest, 1 - 8 = -7,
    // is split into -3.5 twice, so re-balancing works from the clamped value. With the box off,
    // 0.6 is stored as typed, without rounding to single precision. The four-column matrix is not
    // re-balanced although the box is on.
    const NormRow rows[] = {
        {"/tab/ccm", true, {}, 0, "0.6", "[0.600000023841858,0.20000000298023224,0.20000000298023224,0.8,0.1,0.1,1,0,0]",
         {"0.6", "0.2", "0.2"}},
        {"/tab/ccm", true, {2}, 0, "0.6", "[0.600000023841858,0.29999998211860657,0.10000000149011612,0.8,0.1,0.1,1,0,0]",
         {"0.6", "0.3", "0.1"}},
        {"/tab/ccm", true, {1, 2}, 0, "0.6", "[0.79999995231628418,0.10000000149011612,0.10000000149011612,0.8,0.1,0.1,1,0,0]",
         {"0.8", "0.1", "0.1"}},
        {"/tab/ccm", false, {}, 0, "0.6", "[0.6,0.1,0.1,0.8,0.1,0.1,1,0,0]", {"0.6", "0.100000", "0.100000"}},
        {"/tab/ccm", true, {}, 0, "9", "[8,-3.5,-3.5,0.8,0.1,0.1,1,0,0]", {"8", "-3.5", "-3.5"}},
        {"/tab/ccm34", true, {}, 0, "0.5", "[0.5,2,3,4,5,6,7,8,9,10,11,12]", {"0.5", "2.000000", "3.000000", "4.000000"}},
        {"/tab/ccmd", true, {}, 0, "0.6", "[0.600000023841858,0.20000000298023224,0.20000000298023224]",
         {"0.6", "0.2", "0.2"}},
    };
    for (const NormRow &row : rows) {
        SCOPED_TRACE(std::string(row.path) + " <- " + row.text);
        Tables t;
        t.fake.setAutoWrite(true);
        QTableWidget *table = t.inPlace(row.path, true);
        ASSERT_NE(table, nullptr);
        auto *check = table->parentWidget()->findChild<QCheckBox *>();
        ASSERT_NE(check, nullptr);
        check->setChecked(row.checked);
        for (int column : row.locked) {
            // The menu acts on the current cell, so that is set before the request. The signal is
            // emitted by hand in place of a right click.
            table->setCurrentCell(0, column);
            auto *lock = table->findChild<QAction *>();
            emit table->customContextMenuRequested(QPoint());
            lock->trigger();
        }
        table->item(0, row.column)->setText(row.text);
        EXPECT_EQ(t.node(row.path), row.node);
        EXPECT_EQ(rowTexts(table, 0), row.cells);
        // Still one entry after the locks, so locking a cell is not recorded as an edit.
        EXPECT_EQ(t.undoCount(), 1);
        ASSERT_EQ(t.fake.tcpWrites().size(), 1);
    }
}

// Row 2 starts as 1, 0, 0. Typing 0.8 leaves 0.2 and two zero neighbours without a ratio, so each
// takes 0.1.
TEST(ColourMatrix, RowOfZerosSharesTheRemainder)
{
    Tables t;
    QTableWidget *table = t.inPlace("/tab/ccm", true);
    table->item(2, 0)->setText("0.8");
    EXPECT_EQ(rowTexts(table, 2), QStringList({"0.8", "0.1", "0.1"}));
}

// An element without a range is checked against its type's limits only, so 0.5 passes without a
// box and the other 0.5 is shared as 0.25 each.
TEST(ColourMatrix, NoRangeMeansTypeLimits)
{
    Tables t;
    QTableWidget *table = t.inPlace("/tab/ccmnr", true);
    table->item(0, 0)->setText("0.5");
    EXPECT_TRUE(t.boxes().isEmpty());
    EXPECT_EQ(rowTexts(table, 0), QStringList({"0.5", "0.25", "0.25"}));
}

// Walks the lock menu through lock and unlock, then checks that the Hide button covers both the
// table and its check box.
TEST(ColourMatrix, LockMenuAndHide)
{
    Tables t;
    QTableWidget *table = t.inPlace("/tab/ccm", true);
    auto *menu = table->findChild<QMenu *>();
    auto *lock = table->findChild<QAction *>();
    ASSERT_TRUE(menu && lock);
    EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);
    // With no current cell there is nothing to lock, so the request must not open the menu.
    table->setCurrentCell(-1, -1);
    emit table->customContextMenuRequested(QPoint());
    EXPECT_FALSE(menu->isVisible());

    table->setCurrentCell(1, 1);
    emit table->customContextMenuRequested(QPoint());
    EXPECT_EQ(lock->text(), "Lock");
    // The menu is open although the signal has already returned, so it is shown without blocking.
    // The test can then hide it and trigger the action itself.
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    lock->trigger();
    QTableWidgetItem *item = table->item(1, 1);
    // Clearing the editable flag stops cell editors from opening, but code can still call setText
    // on the item.
    EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(item->background().color(), QColor(225, 225, 225));
    EXPECT_TRUE(tableblocks::isLockedCell(item));
    emit table->customContextMenuRequested(QPoint());
    EXPECT_EQ(lock->text(), "Unlock");
    menu->hide();
    lock->trigger();
    EXPECT_TRUE(item->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(item->background().color(), QColor(255, 255, 255));
    // Changing an item's flags or background makes Qt raise itemChanged unless signals are
    // blocked. Neither change may be taken for an edit.
    EXPECT_EQ(t.undoCount(), 0);

    auto *check = table->parentWidget()->findChild<QCheckBox *>();
    auto *hide = table->parentWidget()->findChild<QPushButton *>("pushButton");
    EXPECT_EQ(check->text(), "Auto normalization");
    EXPECT_TRUE(check->isChecked());
    hide->click();
    EXPECT_TRUE(check->isHidden());
    EXPECT_TRUE(table->isHidden());
    hide->click();
    EXPECT_FALSE(check->isHidden());
    EXPECT_FALSE(table->isHidden());
}

TEST(ColourMatrix, LockedCellWrittenByItsOwnEditIsRebalanced)
{
    // A paste writes a locked cell like any other: the edit goes through and the row re-balances.
    Tables t;
    QTableWidget *table = t.inPlace("/tab/ccm", true);
    table->setCurrentCell(0, 0);
    emit table->customContextMenuRequested(QPoint());
    table->findChild<QAction *>()->trigger();
    // The lock guards a cell against changes made for its neighbours, not against its own edit.
    // The row therefore behaves as if unlocked: 0.6 stays and the remaining 0.4 is halved.
    table->item(0, 0)->setText("0.6");
    EXPECT_EQ(rowTexts(table, 0), QStringList({"0.6", "0.2", "0.2"}));
}

} // namespace
