// The two-index cell: index combos and pages, add, remove and copy of items, READ and WRITE.
#include "cells/cellrequests.h"
#include "cells/cells.h"
#include "iqelement.h"
#include "log_capture.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <cjson/cJSON.h>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;

namespace {

// Puts short refresh timings in place for as long as the object lives. The timings are a static of
// UIGenerator shared by the whole process, so the destructor has to put the old ones back or later
// tests would run with them.
struct FastTimers
{
    // The member initialiser runs before the constructor body, so this holds the timings from
    // before the change.
    CellRefreshTimings saved = UIGenerator::refreshTimings;
    FastTimers() { UIGenerator::refreshTimings = {5, 20, 40}; }
    ~FastTimers() { UIGenerator::refreshTimings = saved; }
};

// Finds a direct child of one array item by name. The result is null when no child has that name
// or when the match is not an IQElement; the item index must be in range.
IQElement *member(IQGroupArray *array, int item, const char *name)
{
    for (IQObject *node : array->items.at(item))
        if (node->isName(name))
            return qobject_cast<IQElement *>(node);
    return nullptr;
}

// The board fixture's /mod page; "two" has outer items Day (gains 100, 200, 200,
// 1234567.5) and Night (400, 800); "fixed" has A, B and C, C without inner items.
struct TwoPage
{
    // Member order matters here: the timings change before the generator is built, and since
    // members are destroyed in reverse, the generator goes before the fake window it points to and
    // the timings come back last.
    FastTimers timers;
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    TwoPage()
    {
        // A constructor cannot use the ASSERT macros, because they return from the function, so a
        // failed load is recorded and construction goes on.
        EXPECT_TRUE(fake.load(uigentest::dataPath("board_ui.json"), uigentest::dataPath("board_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        generator->GenerateGroupUI(fake.iqDocument()->FindObject("/mod"));
        // Generation runs on through the event loop after the call, so the page is pumped to the
        // end before a test looks up a cell.
        EXPECT_TRUE(idle());
    }
    bool idle()
    {
        return pumpUntil([&] { return !generator->isGenerating(); });
    }
    int position(const QString &tag) const { return cellrequests::pagePosition(generator.get(), tag); }
    // Looks the cell up in the layout on each call, so it finds the new widget after a rebuild.
    // The result is null when the tag has no page or its cell is of another type.
    DataCellTwoCombo *cell(const QString &tag) const
    {
        const int i = position(tag);
        return i < 0 ? nullptr
                     : qobject_cast<DataCellTwoCombo *>(GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget()));
    }
    IQGroupArray *array(const QString &path) const { return fake.iqDocument()->GetGroupArray(path); }
    // Reads the index from the model instead of the combo. Seventeen significant digits keep
    // 1234567.5 apart from the rounded 1.23457e+06 that the combo shows. A missing array gives an
    // empty list.
    QStringList indexValues(const QString &innerPath) const
    {
        QStringList out;
        IQGroupArray *inner = array(innerPath);
        for (int j = 0; inner && j < inner->items.size(); ++j) {
            IQElement *e = member(inner, j, "gain");
            out << (e->jsonAttr.type() == "u32" ? QString::number(e->uintValue())
                                                : QString::number(e->doubleValue(), 'g', 17));
        }
        return out;
    }
    // The baseline the handlers keep equals the working array.
    bool baselineMatches(const QString &path) const
    {
        // Root and scene paths have separate baselines, so the path decides which copy is
        // searched.
        cJSON *baseline = cellrequests::isRootShadowPath(path) ? fake.rootShadowCopy() : fake.sceneShadowCopy();
        const cJSON *kept = IQGroupFilter::GetJsonNode(path, baseline);
        return kept && cJSON_Compare(kept, fake.iqDocument()->FindObject(path)->jsonNode(), true);
    }
};

// Imitates a user's choice: setCurrentIndex alone does not emit activated, so the signal is sent
// by hand after the index has changed.
void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Skips hidden windows, so a popup that is closed but not yet deleted counts as gone.
QWidget *topLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TEST(TwoIndexCell, CombosChooseThePages)
{
    TwoPage page;
    DataCellTwoCombo *cell = page.cell("/mod/two");
    ASSERT_NE(cell, nullptr);
    // One page per inner item over both outer items: four for Day and two for Night.
    EXPECT_EQ(cell->stackedWidget->count(), 6);
    EXPECT_EQ(entries(cell->comboBox_1), QStringList({"Day", "Night"}));
    // Four inner items give three entries because both 200s share one, and the last text is
    // rounded to six significant digits.
    EXPECT_EQ(entries(cell->comboBox_2), QStringList({"100", "200", "1.23457e+06"}));

    const struct
    {
        int outer;
        int entry;
        // Pages are counted across outer items: Night's entry 0 is page 4, after Day's four. Day's
        // entry 2 is page 3, because the second 200 still occupies page 2.
        int page;
        const char *texts;
    } rows[] = {
        {1, 0, 4, "400|800"},
        {1, 1, 5, "400|800"},
        {1, 7, 5, "400|800"}, // past the end: the last inner item
        {0, 0, 0, "100|200|1.23457e+06"},
        {0, 2, 3, "100|200|1.23457e+06"}, // the repeated 200 has no entry of its own
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.page);
        choose(cell->comboBox_1, row.outer);
        // Choosing an outer item already shows its first page, before combo 2 is touched.
        EXPECT_EQ(cell->stackedWidget->currentIndex(), row.outer == 0 ? 0 : 4);
        EXPECT_EQ(entries(cell->comboBox_2).join('|'), row.texts);
        // The signal is emitted without setting the index, since entry 7 does not exist in the
        // combo.
        emit cell->comboBox_2->activated(row.entry);
        EXPECT_EQ(cell->stackedWidget->currentIndex(), row.page);
        EXPECT_EQ(page.generator->rememberedFirstIndex.load(), row.outer);
        // The entry is remembered as it was sent: 7 stays 7 although the page shown is that of the
        // last item.
        EXPECT_EQ(page.generator->rememberedItemIndex.load(), row.entry);
    }

    // An outer item without inner items: combo 2 stays empty, no page is chosen.
    DataCellTwoCombo *fixed = page.cell("/mod/fixed");
    ASSERT_NE(fixed, nullptr);
    // isHidden tells whether the button itself was hidden, whereas isVisible would also depend on
    // its parents being shown.
    EXPECT_TRUE(fixed->pushButton_add_1->isHidden());
    EXPECT_TRUE(fixed->pushButton_add_2->isHidden());
    EXPECT_FALSE(fixed->pushButton_copy_2->isHidden());
    choose(fixed->comboBox_1, 2);
    EXPECT_EQ(fixed->comboBox_2->count(), 0);
    const int shown = fixed->stackedWidget->currentIndex();
    emit fixed->comboBox_2->activated(0);
    EXPECT_EQ(fixed->stackedWidget->currentIndex(), shown);
}

// Every change keeps the baseline equal to the working array, records no undo
// step, sends nothing and rebuilds the cell at its place.
TEST(TwoIndexCell, AddRemoveAndCopyChangeTheModelAndItsBaseline)
{
    const struct
    {
        const char *name;
        const char *tag;
        int outer;
        int entry;
        // A failed ASSERT inside the action leaves just the lambda, which must therefore return
        // void; the loop below carries on to its wait.
        std::function<void(DataCellTwoCombo *)> act;
        const char *changed;
        const char *values; // index values of changed's inner array (or outer names)
    } rows[] = {
        {"add outer", "/mod/two", 1, 0,
         [](DataCellTwoCombo *c) {
             c->pushButton_add_1->click();
             // The popup is looked up with no event loop turn in between, so the click has to
             // return with the popup already open.
             auto *input = topLevel("PopupInput");
             ASSERT_NE(input, nullptr);
             input->findChild<QLineEdit *>("lineEdit")->setText("Dusk");
             input->findChild<QPushButton *>("pushButton")->click();
         },
         "/mod/two", "Day|Night|Dusk"},
        {"remove outer", "/mod/two", 0, 0, [](DataCellTwoCombo *c) { c->pushButton_remove_1->click(); },
         "/mod/two", "Night"},
        // Four items behind three entries: the copy goes after the last item.
        {"add inner, repeated index", "/mod/two", 0, 0,
         [](DataCellTwoCombo *c) {
             c->pushButton_add_2->click();
             auto *input = topLevel("PopupInput");
             ASSERT_NE(input, nullptr);
             input->findChild<QLineEdit *>("lineEdit")->setText("300");
             input->findChild<QPushButton *>("pushButton")->click();
         },
         "/mod/two/0/iso", "100|200|200|1234567.5|300"},
        // A u32 index takes the number as an integer, so its entry shows it.
        {"add inner u32", "/mod/fixed", 0, 0,
         [](DataCellTwoCombo *c) {
             // A hidden button still reacts to click(), which needs no more than an enabled one.
             c->pushButton_add_2->click();
             auto *input = topLevel("PopupInput");
             ASSERT_NE(input, nullptr);
             input->findChild<QLineEdit *>("lineEdit")->setText("90");
             input->findChild<QPushButton *>("pushButton")->click();
         },
         "/mod/fixed/0/iso", "50|60|90"},
        {"remove inner after the repeated index", "/mod/two", 0, 2,
         [](DataCellTwoCombo *c) { c->pushButton_remove_2->click(); }, "/mod/two/0/iso", "100|200|200"},
        // Shown entry 0 onto the 7-digit entry: the target keeps its exact index.
        {"copy", "/mod/two", 0, 0,
         [](DataCellTwoCombo *c) {
             c->pushButton_copy_2->click();
             auto *form = topLevel("IsoCopyWidget");
             ASSERT_NE(form, nullptr);
             auto *combo = form->findChild<QComboBox *>("comboBox");
             EXPECT_EQ(entries(combo), QStringList({"100", "200", "1.23457e+06"}));
             combo->setCurrentIndex(2);
             form->findChild<QPushButton *>("btnOk")->click();
         },
         "/mod/two/0/iso", "100|200|200|1234567.5"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh page for each row keeps one row's change out of the next row's expected values,
        // undo count and writes.
        TwoPage page;
        DataCellTwoCombo *cell = page.cell(row.tag);
        ASSERT_NE(cell, nullptr);
        const int position = page.position(row.tag);
        choose(cell->comboBox_1, row.outer);
        // With Day chosen, entry 2 stands for item 3, so removing it must drop 1234567.5 and leave
        // both 200s.
        choose(cell->comboBox_2, row.entry);
        const int undo = page.fake.iqDocument()->undoPatches.size();
        // The rebuild deletes the cell, which turns this pointer null; the raw pointer must not be
        // used after that.
        QPointer<DataCellTwoCombo> old = cell;
        row.act(cell);
        // Both conditions are needed: the old cell can be gone while its replacement is still
        // being generated.
        ASSERT_TRUE(pumpUntil([&] { return old.isNull() && !page.generator->isGenerating(); }));
        EXPECT_EQ(page.position(row.tag), position);
        // When the changed array is the cell's own, the outer names are compared, otherwise the
        // inner index values.
        if (QString(row.changed) == row.tag) {
            QStringList names;
            for (int i = 0; i < page.array(row.tag)->items.size(); ++i)
                names << member(page.array(row.tag), i, "name")->stringValue();
            EXPECT_EQ(names.join('|'), row.values);
        } else {
            EXPECT_EQ(page.indexValues(row.changed).join('|'), row.values);
        }
        // The whole outer array is compared, even for a row that changes an inner one.
        EXPECT_TRUE(page.baselineMatches(row.tag));
        EXPECT_EQ(page.fake.iqDocument()->undoPatches.size(), undo);
        EXPECT_TRUE(page.fake.tcpWrites().isEmpty());
        EXPECT_EQ(topLevel("PopupInput"), nullptr);
        EXPECT_EQ(topLevel("IsoCopyWidget"), nullptr);
    }
}

TEST(TwoIndexCell, CopyKeepsTheRestOfTheSourceAndSameEntryChangesNothing)
{
    TwoPage page;
    DataCellTwoCombo *cell = page.cell("/mod/two");
    choose(cell->comboBox_1, 0);
    choose(cell->comboBox_2, 1);
    cell->pushButton_copy_2->click();
    QWidget *form = topLevel("IsoCopyWidget");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLabel *>("label")->text(), QString::fromUtf8("Please select the copy of the ID\xEF\xBC\x9A"));
    form->findChild<QComboBox *>("comboBox")->setCurrentIndex(1);
    form->findChild<QPushButton *>("btnOk")->click();
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a rebuild could show up.
    uigentest::pumpFor(30);
    EXPECT_EQ(topLevel("IsoCopyWidget"), nullptr);
    EXPECT_EQ(page.cell("/mod/two"), cell) << "no rebuild";

    cell->pushButton_copy_2->click();
    form = topLevel("IsoCopyWidget");
    form->findChild<QComboBox *>("comboBox")->setCurrentIndex(2);
    form->findChild<QPushButton *>("btnOk")->click();
    // The lookup also differs from the old cell while it yields null, hence the second condition.
    ASSERT_TRUE(pumpUntil([&] { return page.cell("/mod/two") != cell && !page.generator->isGenerating(); }));
    // Entry 2 is item 3, the target of the copy. Its k now has the source's value while its index,
    // checked below, stays its own.
    IQElement *k = member(page.array("/mod/two/0/iso"), 3, "k");
    EXPECT_FLOAT_EQ(float(k->doubleValue()), 0.2f);
    EXPECT_EQ(page.indexValues("/mod/two/0/iso").join('|'), "100|200|200|1234567.5");
}

TEST(TwoIndexCell, TheLastItemStaysAndTheInputTakesTwentyCharacters)
{
    TwoPage page;
    LogCapture log;
    DataCellTwoCombo *cell = page.cell("/mod/two");
    choose(cell->comboBox_1, 1);
    // Night starts with two inner items, so this first removal is allowed and rebuilds the cell.
    QPointer<DataCellTwoCombo> old = cell;
    cell->pushButton_remove_2->click();
    ASSERT_TRUE(pumpUntil([&] { return old.isNull() && !page.generator->isGenerating(); }));
    cell = page.cell("/mod/two");
    // The outer item is chosen again so that the next removal hits Night whatever the rebuilt cell
    // shows at first.
    choose(cell->comboBox_1, 1);
    EXPECT_EQ(cell->comboBox_2->count(), 1);
    // One inner item is left, so this click is refused with a log message and the array keeps its
    // size.
    cell->pushButton_remove_2->click();
    EXPECT_TRUE(log.contains("The last item stays:"));
    EXPECT_EQ(page.array("/mod/two/1/iso")->items.size(), 1);

    cell->pushButton_add_1->click();
    QWidget *input = topLevel("PopupInput");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->windowTitle(), "Input");
    EXPECT_TRUE(input->isModal());
    auto *line = input->findChild<QLineEdit *>("lineEdit");
    // QLineEdit cuts text set by code to its maximum length too, so 30 characters become 20.
    line->setText(QString(30, 'x'));
    EXPECT_EQ(line->text().size(), 20);
    input->close();
}

TEST(TwoIndexCell, ReadAndWriteRequestTheirCellFromItsGenerator)
{
    TwoPage page;
    DataCellTwoCombo *cell = page.cell("/mod/two");
    // Cleared first, so that the later check proves the READ click set it.
    page.fake.setReplyGenerator(nullptr);
    QStringList reads;
    QObject::connect(page.generator.get(), &UIGenerator::signalReadCellData,
                     [&](const QString &tag, const QString &type) { reads << tag + " " + type; });
    cell->pushButtonRead->click();
    ASSERT_TRUE(pumpUntil([&] { return page.fake.tcpWrites().size() == 1; }));
    EXPECT_EQ(reads, QStringList({"/mod/two CellTwoCombo"}));
    EXPECT_EQ(page.fake.replyGenerator(), page.generator.get());

    cell->pushButtonWrite->click();
    ASSERT_TRUE(pumpUntil([&] { return page.fake.tcpWrites().size() == 2; }));
    // WRITE sends the outer array as a whole, hence a value that opens with a bracket.
    EXPECT_TRUE(page.fake.tcpWrites().last().contains(R"({"op":"replace","path":"/mod/two","value":[)"));

    // While a page is being generated READ does nothing.
    page.generator->GenerateGroupUI(page.fake.iqDocument()->FindObject("/mod"));
    // No events are pumped between the start of generation and this click, so it lands while the
    // generator is busy.
    cell->pushButtonRead->click();
    ASSERT_TRUE(page.idle());
    uigentest::pumpFor(30);
    // Counted after generation has ended and the loop has run on, so a read that was merely
    // postponed would show up as a second entry.
    EXPECT_EQ(reads.size(), 1);
}
