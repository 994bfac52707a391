// In-place array tables: the cell rules, the build in the three kinds of cell,
// cell edits per row type, "+" and "-", and a paste over filler cells.
#include "arraytable/arraytable.h"
#include "arraytable/arraytablerules.h"
#include "cells/cells.h"
#include "iqelement.h"
#include "iqtest_util.h"
#include "log_capture.h"
#include "tables/blockclipboard.h"
#include "uigentest_util.h"
#include "controls/controlrow.h"

#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <cjson/cJSON.h>

#include <cfloat>
#include <memory>

using arraytablerules::CellEdit;
using arraytablerules::RowType;
using uigentest::FakeMainWindow;

namespace {

// Gives a document node as compact JSON, so the tests can compare stored values as literal strings
// such as "[1,2,3,255]".
std::string printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    // A null print result becomes "<null>", because building a std::string from a null pointer is
    // undefined. The text is copied before cJSON's buffer is released.
    std::string out = text ? text : "<null>";
    cJSON_free(text);
    return out;
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts.append(table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
}

// Taken from a fresh item rather than spelled out, so the checks follow whatever Qt gives a new
// table item.
const Qt::ItemFlags kDefaultFlags = QTableWidgetItem().flags();

// The array-table document, a generator and the ways to reach its tables.
struct ArrayTables
{
    // The order of these members matters. They are destroyed in reverse, so the generator goes
    // first, while the main window whose pointer it was given still exists.
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    // With iqFile false the UI document is paired with a path in the temporary folder where no
    // file was placed, and load() is then expected to return false. The tests for edits without an
    // IQ file rest on this.
    explicit ArrayTables(bool iqFile = true)
    {
        const QString iq = iqFile ? uigentest::dataPath("curves/arraytable_iq.json") : dir.path("missing_iq.json");
        EXPECT_EQ(fake.load(uigentest::dataPath("curves/arraytable_ui.json"), iq), iqFile);
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        // Auto Write is on for all these tests, so an empty tcpWrites() means that an action sent
        // nothing, not that sending was switched off.
        fake.setAutoWrite(true);
    }
    IQGroupFilter *doc() const { return fake.iqDocument(); }
    IQElement *element(const QString &path) const { return doc()->GetElement(path); }
    // Yields null both for a path with no object and for an object that is not a group. plain()
    // passes that null on to the builder, which is how the missing group is tested.
    IQGroup *group(const QString &path) const { return qobject_cast<IQGroup *>(doc()->GetObject(path)); }
    // The element is used without a null check, so the path must name an existing member.
    std::string node(const QString &path) const { return printed(element(path)->jsonNode()); }
    DataCell *cell() { return generator->CreateDataCell(generator.get(), "/arr", "Arrays", -1, 0); }
    // The array table of path inside target (its group box included).
    static QTableWidget *tableIn(QWidget *target, const QString &path)
    {
        // Tables are told apart by their "widgetTag" property, since the builder leaves their
        // object names empty. The group box is searched as well because it need not be a
        // descendant of target. A table found by both searches does no harm, as the first match is
        // returned.
        QList<QTableWidget *> tables = target->findChildren<QTableWidget *>();
        if (QGroupBox *box = controlrow::groupBoxOf(target))
            tables += box->findChildren<QTableWidget *>();
        for (QTableWidget *table : tables)
            if (table->property("widgetTag").toString() == path)
                return table;
        return nullptr;
    }
    // The editor of the group at path in a new plain cell.
    QTableWidget *plain(const QString &path, DataCell **into = nullptr)
    {
        // The cell is handed out before the builder runs, so a caller can inspect it even when no
        // table was built and the return value is null.
        DataCell *c = cell();
        if (into)
            *into = c;
        IQGroup *g = group(path);
        // A missing group has no alias to read, so the label is then empty and the builder gets
        // the null group.
        generator->AppendDataForUIArrayTable(c, -1, path, g ? g->jsonAttr.alias() : QString(), g, false);
        return tableIn(c, path);
    }
    static QPushButton *button(const QTableWidget *table, const QString &text)
    {
        // The buttons share the object name "pushButton", so the caption picks one. The search
        // starts at the table's parent, which holds the button row beside the table. Callers use
        // the result unchecked, so a caption that is not there would crash the test.
        for (QPushButton *b : table->parentWidget()->findChildren<QPushButton *>("pushButton"))
            if (b->text() == text)
                return b;
        return nullptr;
    }
    int undoCount() const { return doc()->undoPatches.size(); }
    QStringList boxes() const
    {
        // Takes every entry the scripted user was shown, whatever its kind, so an unexpected box
        // of another kind also fails a comparison. Entries pile up over a test until the prompts
        // are cleared.
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : fake.prompts.shown())
            texts.append(s.kind + ":" + s.text);
        return texts;
    }
    // The member's node in the baseline its path is diffed against.
    bool baselineEqualsDocument(const QString &path, bool root) const
    {
        // Members below /module_calib are compared with the root copy and the /arr members with
        // the scene copy. The caller has to choose the matching one.
        cJSON *copy = root ? fake.rootShadowCopy() : fake.sceneShadowCopy();
        // cJSON_Compare returns false when either node is null, so a path absent from the baseline
        // counts as a difference. The last argument makes key comparison case-sensitive.
        return cJSON_Compare(IQGroupFilter::GetJsonNode(path, copy), element(path)->jsonNode(), 1);
    }
};

// The main test group: eight numeric members of unequal length, one of them a single value, and a
// bool member that gets no row.
const QString kTab = QStringLiteral("/arr/tab");

// ---------------------------------------------------------------- cell rules

struct CheckRow
{
    RowType type;
    const char *memberType;
    // The bounds are floats, as the checks and the message texts see them. Both set to -5050
    // stands for no range.
    float lo;
    float hi;
    const char *text;
    // Decides which later columns are compared: value is skipped for a format error, and
    // clampedText is read only for a clamp.
    CellEdit::Outcome outcome;
    double value;
    const char *clampedText;
    const char *message;
};

// Runs the cell check without any widget. Whole-number rows refuse "1.5" and even "12.000000",
// while double rows take exponents and clamp "inf" but refuse "nan". Clamping in a whole-number
// row truncates the bound: "3" against an upper bound of 2.5 becomes 2, while the message still
// shows 2.500000.
TEST(ArrayTableRules, ParseCheckAndClampPerRowType)
{
    // Were this value used as a real bound, "-5" in the s8 row without a range would be clamped to
    // -5050. The expected result is that -5 is accepted and 200 stops at 127.
    const float none = -5050.0f;
    const CheckRow rows[] = {
        {RowType::UInt, "u8", 0, 255, "300", CellEdit::Clamped, 255, "255", "Value out of range [0.000000 - 255.000000]"},
        {RowType::UInt, "u8", 0, 255, "255", CellEdit::Accepted, 255, "", ""},
        {RowType::UInt, "u8", 0, 255, "007", CellEdit::Accepted, 7, "", ""},
        {RowType::UInt, "u8", 0, 255, "-1", CellEdit::FormatError, 0, "", "Value format error"},
        {RowType::UInt, "u8", 0, 255, "1.5", CellEdit::FormatError, 0, "", "Value format error"},
        {RowType::UInt, "u16", 0, 255, "12.000000", CellEdit::FormatError, 0, "", "Value format error"},
        {RowType::UInt, "u8", 0, 255, "abc", CellEdit::FormatError, 0, "", "Value format error"},
        {RowType::UInt, "u8", 0, 2.5f, "3", CellEdit::Clamped, 2, "2", "Value out of range [0.000000 - 2.500000]"},
        // The float check sees 0 below 0.5; the truncated bound keeps it 0.
        {RowType::UInt, "u8", 0.5f, 255, "0", CellEdit::Clamped, 0, "0", "Value out of range [0.500000 - 255.000000]"},
        {RowType::UInt, "u32", 0, 4294967295.0f, "4294967295", CellEdit::Accepted, 4294967295.0, "", ""},
        {RowType::Int, "s16", -100, 100, "-101", CellEdit::Clamped, -100, "-100",
         "Value out of range [-100.000000 - 100.000000]"},
        {RowType::Int, "s16", -100, 100, "1.5", CellEdit::FormatError, 0, "", "Value format error"},
        {RowType::Int, "s32", -100, 100, "-2147483648", CellEdit::Clamped, -100, "-100",
         "Value out of range [-100.000000 - 100.000000]"},
        {RowType::Double, "f32", 0, 1000000, "2e6", CellEdit::Clamped, 1000000, "1e+06",
         "Value out of range [0.000000 - 1000000.000000]"},
        {RowType::Double, "f32", 0, 1, "1e2", CellEdit::Clamped, 1, "1", "Value out of range [0.000000 - 1.000000]"},
        {RowType::Double, "f64", -10, 10, "-10", CellEdit::Accepted, -10, "", ""},
        {RowType::Double, "f64", -10, 10, "inf", CellEdit::Clamped, 10, "10", "Value out of range [-10.000000 - 10.000000]"},
        {RowType::Double, "f32", 0, 1, "nan", CellEdit::FormatError, 0, "", "Value format error"},
        // No range: the member type's own limits, never the sentinel.
        {RowType::Int, "s8", none, none, "200", CellEdit::Clamped, 127, "127",
         "Value out of range [-128.000000 - 127.000000]"},
        {RowType::Int, "s8", none, none, "-5", CellEdit::Accepted, -5, "", ""},
        {RowType::UInt, "u32", none, none, "4294967295", CellEdit::Accepted, 4294967295.0, "", ""},
        {RowType::Double, "f32", none, none, "1e39", CellEdit::Clamped, double(FLT_MAX), "3.40282e+38",
         "Value out of range [-340282346638528859811704183484516925440.000000 - "
         "340282346638528859811704183484516925440.000000]"},
    };
    for (const CheckRow &row : rows) {
        SCOPED_TRACE(std::string(row.memberType) + " " + row.text);
        const CellEdit edit = arraytablerules::checkCell(row.type, row.memberType, row.lo, row.hi, row.text);
        EXPECT_EQ(edit.outcome, row.outcome);
        EXPECT_EQ(edit.message, QString::fromLatin1(row.message));
        // After a format error there is no parsed number, so value is left unchecked.
        if (row.outcome != CellEdit::FormatError)
            EXPECT_EQ(edit.value, row.value);
        if (row.outcome == CellEdit::Clamped)
            EXPECT_EQ(edit.text, QString::fromLatin1(row.clampedText));
    }
}

TEST(ArrayTableRules, RowTypesAndFillTexts)
{
    EXPECT_EQ(arraytablerules::rowTypeOf("u16"), RowType::UInt);
    EXPECT_EQ(arraytablerules::rowTypeOf("s8"), RowType::Int);
    EXPECT_EQ(arraytablerules::rowTypeOf("f64"), RowType::Double);
    // RowType::None is what keeps a member out of the table, as the build test shows for the bool
    // member.
    for (const char *other : {"bool", "enum", "string", "struct", "unknown"})
        EXPECT_EQ(arraytablerules::rowTypeOf(other), RowType::None) << other;
    // The second argument is the number of decimals, and -1 falls back to six: 12 gives "12" with
    // 0 and "12.000000" with -1.
    EXPECT_EQ(arraytablerules::fillText(12, 0), "12");
    EXPECT_EQ(arraytablerules::fillText(12, -1), "12.000000");
    EXPECT_EQ(arraytablerules::fillText(0.5, 2), "0.50");
    // The largest u32 does not fit a signed 32-bit integer, so this guards against formatting
    // whole numbers through int.
    EXPECT_EQ(arraytablerules::fillText(4294967295.0, 0), "4294967295");
}

// ---------------------------------------------------------------- build

TEST(ArrayTableBuild, RowsPerNumericMemberFillersAndTexts)
{
    ArrayTables t;
    DataCell *c = nullptr;
    // Measured on a separate cell, because plain() creates and fills its cell in one call and the
    // height before the build can no longer be read from it.
    const int boxHeight = [&] {
        DataCell *probe = t.cell();
        return probe->groupBox->height();
    }();
    QTableWidget *table = t.plain(kTab, &c);
    ASSERT_TRUE(table);
    // The bool member takes no row; the others keep their order.
    ASSERT_EQ(table->rowCount(), 8);
    // The four-entry members set the width. Shorter ones are filled up with cells that belong to
    // no stored value.
    ASSERT_EQ(table->columnCount(), 4);
    QStringList labels;
    for (int r = 0; r < table->rowCount(); ++r)
        labels.append(table->verticalHeaderItem(r)->text());
    // The labels are the members' aliases, not the names used in their paths: "Short" is
    // /arr/tab/short and "NoRange" is /arr/tab/nr.
    EXPECT_EQ(labels, QStringList({"U8", "S16", "F32", "Short", "One", "NoRange", "Half", "Dyn"}));
    // Column headings count from 1 while the cell and JSON indices count from 0.
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(table->model()->headerData(col, Qt::Horizontal).toString(), QString::number(col + 1));
    EXPECT_EQ(rowTexts(table, 0), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(rowTexts(table, 1), QStringList({"-1", "0", "1", "2"}));
    EXPECT_EQ(rowTexts(table, 2), QStringList({"0.500", "1.250", "2.000", "3.000"}));
    EXPECT_EQ(rowTexts(table, 3), QStringList({"7", "8", "", ""}));
    // A member stored as a single number, not an array, still gets a row, with its value in the
    // first column.
    EXPECT_EQ(rowTexts(table, 4), QStringList({"9", "", "", ""}));
    EXPECT_EQ(rowTexts(table, 5), QStringList({"1", "2", "3", "4"})); // whole-number types default to digit 0
    EXPECT_EQ(rowTexts(table, 7), QStringList({"0.10", "0.20", "0.30", "0.40"}));
    // Value cells: default flags, centred; filler cells: enabled only.
    EXPECT_EQ(table->item(0, 0)->flags(), kDefaultFlags);
    EXPECT_EQ(table->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(table->item(3, 1)->flags(), kDefaultFlags);
    // Without the editable flag a user cannot type into a cell that has no entry behind it.
    for (int col : {2, 3})
        EXPECT_EQ(table->item(3, col)->flags(), Qt::ItemIsEnabled);
    for (int col : {1, 2, 3})
        EXPECT_EQ(table->item(4, col)->flags(), Qt::ItemIsEnabled);

    // Header row, label field, buttons ("+" and "-" shown: the last member is dynamic).
    QWidget *container = table->parentWidget();
    EXPECT_EQ(container->objectName(), "layoutWidget_4");
    // The label field is found by an object name equal to the label text, here the group's alias.
    auto *label = container->findChild<QLineEdit *>("Tab");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Tab");
    EXPECT_EQ(label->minimumWidth(), 300);
    EXPECT_EQ(label->maximumWidth(), 300);
    // isHidden() is asked instead of isVisible() because it reports the button's own state.
    // isVisible() would also depend on the parents having been shown.
    EXPECT_FALSE(ArrayTables::button(table, "+")->isHidden());
    EXPECT_FALSE(ArrayTables::button(table, "-")->isHidden());
    EXPECT_EQ(ArrayTables::button(table, "+")->width(), 50);
    EXPECT_TRUE(table->objectName().isEmpty());
    // Four columns: fixed height, no scroll bar; the cell grows by the container's 37.
    EXPECT_EQ(table->minimumHeight(), 8 * 40);
    EXPECT_EQ(table->maximumHeight(), 8 * 40);
    EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 100);
    EXPECT_EQ(c->groupBox->height(), boxHeight + 37);
    // The new container is added at the end of the cell's layout, so the groups of a cell appear
    // in the order in which they were appended.
    EXPECT_EQ(c->verticalLayout_2->indexOf(container), c->verticalLayout_2->count() - 1);
}

TEST(ArrayTableBuild, HeightsScrollBarsAndColumnButtons)
{
    ArrayTables t;
    // Five columns; the last member is not dynamic though the first is.
    QTableWidget *fixed = t.plain("/arr/fixed");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->columnCount(), 5);
    // The same 40 per row as in the eight-row table, which makes 80 for two rows. Five columns
    // still get one fixed height.
    EXPECT_EQ(fixed->minimumHeight(), 80);
    EXPECT_EQ(fixed->maximumHeight(), 80);
    EXPECT_EQ(fixed->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(ArrayTables::button(fixed, "+")->isHidden());
    EXPECT_TRUE(ArrayTables::button(fixed, "-")->isHidden());
    // Six columns.
    QTableWidget *wide = t.plain("/arr/wide");
    ASSERT_TRUE(wide);
    // From the sixth column on the height is a range instead, 90 to 120 here, which leaves room
    // for the scroll bar that is now always on.
    EXPECT_EQ(wide->minimumHeight(), 40 + 50);
    EXPECT_EQ(wide->maximumHeight(), 40 + 80);
    EXPECT_EQ(wide->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(ArrayTables::button(wide, "+")->isHidden());
    // No numeric member: an empty table, no column buttons.
    QTableWidget *txt = t.plain("/arr/txt");
    ASSERT_TRUE(txt);
    // A group without numeric members still gets its table and container, unlike a hidden or
    // missing group, for which nothing is built.
    EXPECT_EQ(txt->rowCount(), 0);
    EXPECT_EQ(txt->columnCount(), 0);
    EXPECT_TRUE(ArrayTables::button(txt, "+")->isHidden());
}

TEST(ArrayTableBuild, HiddenOrMissingGroupAndWrongCellsBuildNothing)
{
    ArrayTables t;
    for (const char *path : {"/arr/hid", "/arr/none"}) {
        DataCell *c = nullptr;
        // Taken from another fresh cell, since the one under test exists only once plain() has
        // already run the builder on it.
        const int before = t.cell()->groupBox->height();
        EXPECT_FALSE(t.plain(path, &c)) << path;
        EXPECT_EQ(c->groupBox->height(), before) << path;
        // A null table alone would not rule out an empty container left in the cell, so the
        // container is looked for by name too.
        EXPECT_FALSE(c->groupBox->findChild<QWidget *>("layoutWidget_4")) << path;
    }
    // The plain builder takes no combo cell, the combo builders no plain one.
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/arr/items", "Items", -1, 0);
    // Each builder gets a cell of the wrong kind together with a valid group, so the cell kind is
    // the only reason left for building nothing.
    t.generator->AppendDataForUIArrayTable(one, -1, kTab, "Tab", t.group(kTab), false);
    DataCell *c = t.cell();
    t.generator->AppendDataForOneComboUIArrayTable(c, 0, kTab, "Tab", t.group(kTab), false, "");
    t.generator->AppendDataForTwoComboUIArrayTable(c, 0, kTab, "Tab", t.group(kTab), false);
    EXPECT_FALSE(ArrayTables::tableIn(one, kTab));
    EXPECT_FALSE(ArrayTables::tableIn(c, kTab));
}

TEST(ArrayTableBuild, ItemPagesAndEntries)
{
    ArrayTables t;
    // Capturing starts before the first build, because the line about the dynamic member is
    // written while the tables are built.
    LogCapture log;
    DataCellOneCombo *one = t.generator->CreateDataCellOneCombo(t.generator.get(), "/arr/items", "Items", -1, 0);
    const QString item0 = "/arr/items/0/it";
    const QString item1 = "/arr/items/1/it";
    t.generator->AppendDataForOneComboUIArrayTable(one, 0, item0, "It", t.group(item0), false, "");
    t.generator->AppendDataForOneComboUIArrayTable(one, 1, item1, "It", t.group(item1), false, "five");
    // Index 0 already has its page, so this table joins the first one there and the text "ignored"
    // does not replace the combo entry.
    t.generator->AppendDataForOneComboUIArrayTable(one, 0, kTab, "Tab", t.group(kTab), false, "ignored");
    t.generator->AppendDataForOneComboUIArrayTable(one, -1, "/arr/wide", "Wide", t.group("/arr/wide"), false, "");
    ASSERT_EQ(one->stackedWidget->count(), 2);
    ASSERT_EQ(one->comboBox->count(), 2);
    // An empty entry text falls back to the index counted from 1, so page 0 is listed as "1". A
    // given text such as "five" is used as it is.
    EXPECT_EQ(one->comboBox->itemText(0), "1");
    EXPECT_EQ(one->comboBox->itemText(1), "five");
    EXPECT_EQ(one->stackedWidget->widget(0)->findChildren<QTableWidget *>().size(), 2);
    // The search starts at page 1, not at the whole cell, so a table that landed on the wrong page
    // would not be found.
    QTableWidget *second = ArrayTables::tableIn(one->stackedWidget->widget(1), item1);
    ASSERT_TRUE(second);
    EXPECT_EQ(rowTexts(second, 0), QStringList({"7", "8", "9"}));
    // A negative index has no page: nothing stays behind.
    EXPECT_FALSE(ArrayTables::tableIn(one, "/arr/wide"));

    DataCellTwoCombo *two = t.generator->CreateDataCellTwoCombo(t.generator.get(), "/arr/items", "Items", -1, 0);
    t.generator->AppendDataForTwoComboUIArrayTable(two, 0, item0, "It", t.group(item0), false);
    // The two-combo builder adds the page but leaves both combo boxes empty, so filling them is
    // not part of this call.
    EXPECT_EQ(two->stackedWidget->count(), 1);
    EXPECT_EQ(two->comboBox_1->count(), 0);
    EXPECT_EQ(two->comboBox_2->count(), 0);
    QTableWidget *inTwo = ArrayTables::tableIn(two, item0);
    ASSERT_TRUE(inTwo);
    // The label field is 500 wide in this cell, against 300 in a plain one.
    EXPECT_EQ(inTwo->parentWidget()->findChild<QLineEdit *>("It")->minimumWidth(), 500);
    EXPECT_TRUE(log.contains("\"/arr/items/0/it/p\" dynamic: true"));
}

// ---------------------------------------------------------------- cell edits

struct EditRow
{
    // Table row of the edited member, counted in the order of the labels: 0 is u8, 3 is short, 4
    // is the single value one and 7 is dyn. It must agree with the member column below.
    int row;
    int column;
    const char *text;
    const char *member;
    const char *box; // empty: none
    // The whole member as JSON after the edit, so a change to a neighbouring entry is caught as
    // well.
    const char *node;
    // May differ from what is stored: "007" stays in the cell while the document holds 7, and a
    // refused text stays too. A clamp replaces the text.
    const char *cellText;
    int undo; // entries, and packets with Auto Write on
};

TEST(ArrayTableEdits, ParseBoundsAndClampPerRowType)
{
    const EditRow rows[] = {
        {0, 3, "300", "u8", "warning:Value out of range [0.000000 - 255.000000]", "[1,2,3,255]", "255", 1},
        {0, 0, "007", "u8", "", "[7,2,3,4]", "007", 1},
        {0, 1, "1.5", "u8", "warning:Value format error", "[1,2,3,4]", "1.5", 0},
        {0, 1, "-1", "u8", "warning:Value format error", "[1,2,3,4]", "-1", 0},
        {0, 1, "02", "u8", "", "[1,2,3,4]", "02", 0}, // unchanged: no entry, no packet
        {1, 0, "-101", "s16", "warning:Value out of range [-100.000000 - 100.000000]", "[-100,0,1,2]", "-100", 1},
        {1, 2, "12.000000", "s16", "warning:Value format error", "[-1,0,1,2]", "12.000000", 0},
        {2, 1, "2000000", "f32", "warning:Value out of range [0.000000 - 1000000.000000]", "[0.5,1000000,2,3]",
         "1e+06", 1},
        {2, 0, "1e2", "f32", "", "[100,1.25,2,3]", "1e2", 1},
        {2, 0, "nan", "f32", "warning:Value format error", "[0.5,1.25,2,3]", "nan", 0},
        {3, 1, "1000", "short", "", "[7,1000]", "1000", 1},
        {4, 0, "51", "one", "warning:Value out of range [0.000000 - 50.000000]", "50", "50", 1},
        {4, 0, "12", "one", "", "12", "12", 1},
        {5, 0, "200", "nr", "warning:Value out of range [-128.000000 - 127.000000]", "[127,2,3,4]", "127", 1},
        {5, 1, "-5", "nr", "", "[1,-5,3,4]", "-5", 1},
        {6, 0, "0", "half", "warning:Value out of range [0.500000 - 2.500000]", "[0,1,2,2]", "0", 1},
        {6, 1, "3", "half", "warning:Value out of range [0.500000 - 2.500000]", "[1,2,2,2]", "2", 1},
        {7, 3, "-10", "dyn", "", "[0.1,0.2,0.3,-10]", "-10", 1},
    };
    for (const EditRow &row : rows) {
        SCOPED_TRACE(std::string(row.member) + " " + row.text);
        // A new document for every row, so the expected nodes start from the same values and the
        // undo and packet counts start at zero.
        ArrayTables t;
        LogCapture log;
        QTableWidget *table = t.plain(kTab);
        ASSERT_TRUE(table);
        // setText() on an item makes the table report a changed cell, so the edit handler runs
        // without an open editor. Writing a clamped text back changes the cell again, and that
        // must not lead to a second write.
        table->item(row.row, row.column)->setText(row.text);
        const QString path = kTab + "/" + row.member;
        EXPECT_EQ(t.boxes(), *row.box ? QStringList{row.box} : QStringList{});
        EXPECT_EQ(t.node(path), row.node);
        EXPECT_EQ(table->item(row.row, row.column)->text(), row.cellText);
        EXPECT_EQ(t.undoCount(), row.undo);
        // Each undo entry goes with one packet. A text that parses to the stored value, such as
        // "02" over 2, gives neither.
        EXPECT_EQ(t.fake.tcpWrites().size(), row.undo);
        // One write per edit, a clamp included.
        const bool parsed = QString(row.box) != "warning:Value format error";
        // The log lines count write attempts, not changes: "02" is logged once although nothing
        // changes, and a format error never gets that far.
        EXPECT_EQ(log.text().count("ori data:"), parsed ? 1 : 0);
        EXPECT_EQ(log.text().count("new data:"), parsed ? 1 : 0);
        // The log holds the text as typed, so "300" appears there even though 255 was stored.
        EXPECT_TRUE(log.contains(QString("\"%1\" : \"%2\"").arg(path, row.text)));
    }
}

TEST(ArrayTableEdits, ClampedDoubleWhoseShortTextLiesOutsideIsWrittenOnce)
{
    // 0.1234567 as float shows as 0.123457, above the bound: the clamp still writes
    // the bound itself, once, with one box.
    ArrayTables t;
    LogCapture log;
    QTableWidget *table = t.plain("/arr/fine");
    ASSERT_TRUE(table);
    // The upper bound is the float 0.1234567, so 1 is clamped to it. Reading the shown "0.123457"
    // back as input would exceed the bound again and bring up a second box.
    table->item(0, 1)->setText("1");
    EXPECT_EQ(t.boxes(), QStringList({"warning:Value out of range [0.000000 - 0.123457]"}));
    EXPECT_EQ(table->item(0, 1)->text(), "0.123457");
    // The bound is a float widened to double, so the expectation is built the same way. The plain
    // double literal 0.1234567 would not compare equal.
    EXPECT_EQ(t.element("/arr/fine/f")->doubleArray().value(1), double(0.1234567f));
    EXPECT_EQ(t.undoCount(), 1);
    EXPECT_EQ(t.fake.tcpWrites().size(), 1);
    EXPECT_EQ(log.text().count("ori data:"), 1);
}

TEST(ArrayTableEdits, CacheAndDocumentAgreeAfterEdits)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    // One edit for each row type, the first of them a clamp, because each type keeps its numbers
    // in a different typed array.
    table->item(0, 2)->setText("300");
    table->item(1, 1)->setText("-7");
    table->item(2, 3)->setText("0.125");
    // The element holds its values both as a typed array and as a JSON node, and an edit has to
    // change both. This checks the array, and the baseline comparison below covers the node.
    EXPECT_EQ(t.element(kTab + "/u8")->uintArray(), QVector<uint>({1, 2, 255, 4}));
    EXPECT_EQ(t.element(kTab + "/s16")->intArray(), QVector<int>({-1, -7, 1, 2}));
    EXPECT_EQ(t.element(kTab + "/f32")->doubleArray(), QVector<double>({0.5, 1.25, 2, 0.125}));
    EXPECT_EQ(t.undoCount(), 3);
    for (const char *member : {"u8", "s16", "f32"})
        EXPECT_TRUE(t.baselineEqualsDocument(kTab + "/" + member, false)) << member;
}

TEST(ArrayTableEdits, UnequalLengthsAndSingleValuesInTheNewColumn)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    ArrayTables::button(table, "+")->click();
    ASSERT_EQ(table->columnCount(), 5);
    // "+" gave the short member its own third entry; an edit in the new column pads it.
    EXPECT_EQ(t.node(kTab + "/short"), "[7,8,0]");
    const int undo = t.undoCount();
    table->item(3, 4)->setText("5");
    // The edit is at index 4 while the member had three entries, so index 3 is filled with 0
    // before 5 is stored.
    EXPECT_EQ(t.node(kTab + "/short"), "[7,8,0,0,5]");
    EXPECT_EQ(t.element(kTab + "/short")->uintArray(), QVector<uint>({7, 8, 0, 0, 5}));
    EXPECT_EQ(t.undoCount(), undo + 1);
    // The single value has no entry there: nothing written, the cell emptied.
    table->item(4, 4)->setText("3");
    EXPECT_EQ(t.node(kTab + "/one"), "9");
    // Clearing the text keeps the table from showing a number the document does not hold. It
    // happens without a box and without an undo entry.
    EXPECT_EQ(table->item(4, 4)->text(), "");
    EXPECT_EQ(t.undoCount(), undo + 1);
    EXPECT_TRUE(t.boxes().isEmpty());
}

TEST(ArrayTableEdits, WithoutIqFileTheMemberChangesAndTheNoticeShows)
{
    ArrayTables t(false);
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    // Drops whatever was shown during loading, so the notice compared below can only come from the
    // edit.
    t.fake.prompts.clear();
    table->item(0, 0)->setText("17");
    // The value in memory changes even though there is no IQ file to write to. The notice does not
    // undo the edit.
    EXPECT_EQ(t.element(kTab + "/u8")->uintArray().value(0), 17u);
    EXPECT_EQ(t.boxes(), QStringList({"notice:Please load IQ file first."}));
    EXPECT_TRUE(t.fake.tcpWrites().isEmpty());
}

// ---------------------------------------------------------------- "+", "-", Hide

TEST(ArrayTableColumns, AddAppendsPerMemberRecordsAndSendsNothing)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    ArrayTables::button(table, "+")->click();
    ASSERT_EQ(table->columnCount(), 5);
    for (int r = 0; r < table->rowCount(); ++r) {
        // Every row gets an item with default flags here, the short and single-value rows
        // included, so the new column has no filler cells. That is why an edit there must cope
        // with members that have no such entry.
        QTableWidgetItem *item = table->item(r, 4);
        ASSERT_TRUE(item) << r;
        EXPECT_EQ(item->text(), "") << r;
        EXPECT_EQ(item->flags(), kDefaultFlags) << r;
    }
    EXPECT_EQ(t.node(kTab + "/u8"), "[1,2,3,4,0]");
    EXPECT_EQ(t.node(kTab + "/s16"), "[-1,0,1,2,0]");
    EXPECT_EQ(t.node(kTab + "/f32"), "[0.5,1.25,2,3,0]");
    // A single value has no array to extend, so it stays as it is and adds no undo entry: eight
    // members give seven entries.
    EXPECT_EQ(t.node(kTab + "/one"), "9");
    EXPECT_EQ(t.node(kTab + "/dyn"), "[0.1,0.2,0.3,0.4,0]");
    EXPECT_EQ(t.element(kTab + "/dyn")->doubleArray().size(), 5);
    // One undo entry per array member, no packet, and the baseline is the document.
    EXPECT_EQ(t.undoCount(), 7);
    // Auto Write is on, yet the added column is only recorded and not sent.
    EXPECT_TRUE(t.fake.tcpWrites().isEmpty());
    EXPECT_TRUE(t.boxes().isEmpty());
    for (const char *member : {"u8", "s16", "f32", "short", "one", "nr", "half", "dyn"})
        EXPECT_TRUE(t.baselineEqualsDocument(kTab + "/" + member, false)) << member;
    // A later edit sends that edit alone.
    table->item(0, 0)->setText("9");
    ASSERT_EQ(t.fake.tcpWrites().size(), 1);
    // The packet is made from the difference to the baseline. Had "+" not brought the baseline up
    // to date, this edit would also carry the appended zeros.
    EXPECT_EQ(t.fake.tcpWrites().first().count("\"op\""), 1);
    EXPECT_TRUE(t.fake.tcpWrites().first().contains("/arr/tab/u8/0"));
}

TEST(ArrayTableColumns, RemoveTakesTheCurrentColumnFromEveryMember)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    // No cell is current in a new table, so there is no column to remove. The press must end in
    // the warning, with the columns and the undo list untouched.
    ArrayTables::button(table, "-")->click();
    EXPECT_EQ(t.boxes(), QStringList({"warning:Please select column first"}));
    EXPECT_EQ(table->columnCount(), 4);
    EXPECT_EQ(t.undoCount(), 0);

    table->setCurrentCell(0, 2);
    ArrayTables::button(table, "-")->click();
    EXPECT_EQ(table->columnCount(), 3);
    // Removal also clears the current cell. Otherwise a second press would take away a
    // neighbouring column the user never chose.
    EXPECT_EQ(table->currentColumn(), -1);
    // Column index 2 held the 3, so [1,2,3,4] becomes [1,2,4].
    EXPECT_EQ(t.node(kTab + "/u8"), "[1,2,4]");
    EXPECT_EQ(t.node(kTab + "/f32"), "[0.5,1.25,3]");
    EXPECT_EQ(t.node(kTab + "/short"), "[7,8]"); // no entry there
    EXPECT_EQ(t.node(kTab + "/one"), "9");
    EXPECT_EQ(rowTexts(table, 0), QStringList({"1", "2", "4"}));
    EXPECT_EQ(rowTexts(table, 3), QStringList({"7", "8", ""}));
    // Six of the eight members change: short has no entry at index 2 and one is a single value.
    EXPECT_EQ(t.undoCount(), 6);
    EXPECT_TRUE(t.fake.tcpWrites().isEmpty());
    for (const char *member : {"u8", "s16", "f32", "nr", "half", "dyn"})
        EXPECT_TRUE(t.baselineEqualsDocument(kTab + "/" + member, false)) << member;
    // Pressed again without a cell chosen.
    ArrayTables::button(table, "-")->click();
    // The list still holds the first warning, so two entries mean that this press added exactly
    // one.
    EXPECT_EQ(t.boxes().size(), 2);
    EXPECT_EQ(table->columnCount(), 3);
}

TEST(ArrayTableColumns, RootPathBaselineAndTheLastColumn)
{
    ArrayTables t;
    // This path lies outside the scene and is compared with the root copy, hence the true passed
    // to baselineEqualsDocument() below.
    const QString path = "/module_calib/mc";
    QTableWidget *table = t.plain(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(rowTexts(table, 0), QStringList({"1", "2", "3"}));
    ArrayTables::button(table, "+")->click();
    EXPECT_EQ(t.node(path + "/v"), "[1,2,3,0]");
    EXPECT_TRUE(t.baselineEqualsDocument(path + "/v", true));
    EXPECT_EQ(t.undoCount(), 0); // the root copy records nothing
    // "+" made four columns, so four removals empty the table. The cell is chosen again each time
    // because every removal clears it.
    for (int k = 0; k < 4; ++k) {
        table->setCurrentCell(0, 0);
        ArrayTables::button(table, "-")->click();
    }
    EXPECT_EQ(table->columnCount(), 0);
    // The member stays in the document as an empty array. Its node must survive so that "+" can
    // extend it again.
    EXPECT_EQ(t.node(path + "/v"), "[]");
    EXPECT_TRUE(t.element(path + "/v")->uintArray().isEmpty());
    EXPECT_TRUE(t.baselineEqualsDocument(path + "/v", true));
    // And it grows again.
    ArrayTables::button(table, "+")->click();
    EXPECT_EQ(t.node(path + "/v"), "[0]");
    EXPECT_TRUE(t.fake.tcpWrites().isEmpty());
}

TEST(ArrayTableColumns, MemberHeldAsRowsKeepsRows)
{
    ArrayTables t;
    // The member m is stored as an array of rows, [[1,2,3,4,5,6]], but the table shows it as one
    // flat row of six columns.
    const QString path = "/arr/rows";
    QTableWidget *table = t.plain(path);
    ASSERT_TRUE(table);
    // No digit attribute: six decimals.
    EXPECT_EQ(rowTexts(table, 0),
              QStringList({"1.000000", "2.000000", "3.000000", "4.000000", "5.000000", "6.000000"}));
    ArrayTables::button(table, "+")->click();
    EXPECT_EQ(t.node(path + "/m"), "[[1,2,3,4,5,6,0]]");
    // The typed array is flat, so it counts seven numbers while the JSON keeps its outer bracket.
    // Code that changes columns must keep both shapes in step.
    EXPECT_EQ(t.element(path + "/m")->doubleArray().size(), 7);
    EXPECT_TRUE(t.baselineEqualsDocument(path + "/m", false));
    table->setCurrentCell(0, 0);
    ArrayTables::button(table, "-")->click();
    EXPECT_EQ(t.node(path + "/m"), "[[2,3,4,5,6,0]]");
    // One entry for "+" and one for "-", as the group has a single array member.
    EXPECT_EQ(t.undoCount(), 2);
    // An edit keeps the length and the rows.
    table->item(0, 1)->setText("-7");
    EXPECT_EQ(t.node(path + "/m"), "[[2,-7,4,5,6,0]]");
}

TEST(ArrayTableColumns, HideTogglesTheTable)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    QPushButton *hide = ArrayTables::button(table, "Hide");
    hide->click();
    EXPECT_TRUE(table->isHidden());
    hide->click();
    EXPECT_FALSE(table->isHidden());
    // The caption does not follow the state, so the same button shows the table again and can
    // still be found by its text.
    EXPECT_EQ(hide->text(), "Hide");
}

// ---------------------------------------------------------------- paste

TEST(ArrayTablePaste, FillerCellsArePassedOver)
{
    ArrayTables t;
    QTableWidget *table = t.plain(kTab);
    ASSERT_TRUE(table);
    // The current cell is the top left corner of the paste, so the block covers rows 2 and 3 from
    // column 1 on.
    table->setCurrentCell(2, 1);
    blockclipboard::pasteText(table, "11\t12\t13\n21\t22\t23\n");
    EXPECT_EQ(t.node(kTab + "/f32"), "[0.5,11,12,13]");
    // Of the second line only 21 meets a stored entry. 22 and 23 fall on filler cells and are
    // dropped, so the member is not lengthened.
    EXPECT_EQ(t.node(kTab + "/short"), "[7,21]");
    EXPECT_EQ(rowTexts(table, 3), QStringList({"7", "21", "", ""}));
    EXPECT_EQ(table->item(3, 2)->flags(), Qt::ItemIsEnabled);
    // Three cells of f32 and one of short: a paste is recorded and sent cell by cell, not as one
    // step.
    EXPECT_EQ(t.undoCount(), 4);
    EXPECT_EQ(t.fake.tcpWrites().size(), 4);
    EXPECT_TRUE(t.boxes().isEmpty());
}

} // namespace
