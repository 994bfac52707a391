// The cells: frame, placement, page search, the index slots and the handlers.
#include "cells/cells.h"
#include "cells/cellrequests.h"
#include "log_capture.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cjson/cJSON.h>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::TraceLog;

namespace {

// Fixture for the cell tests: a fake main window loaded from the walk documents, and a generator
// that builds cells into that window's page layout. Members are destroyed in reverse order, so the
// generator goes before the window it points to, and dir goes last.
struct Cells
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    // A failed load is recorded but does not stop the set-up, because gtest's ASSERT macros return
    // from the function and cannot be used in a constructor.
    Cells()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("walk_ui.json"), uigentest::dataPath("walk_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        // The generator must place its cells in the same layout that pageTags() reads, otherwise
        // the order checks would look at an empty page.
        generator->pageLayout = fake.pageLayout;
    }
    // Reads the tag property of each widget in layout order, so one list comparison covers which
    // boxes are on the page and where. Each layout item must hold a widget, since the pointer is
    // used unchecked.
    QStringList pageTags() const
    {
        QStringList tags;
        for (int i = 0; i < fake.pageLayout->count(); ++i)
            tags << fake.pageLayout->itemAt(i)->widget()->property("cellTagName").toString();
        return tags;
    }
    // A one-index cell with one page and entry per item, as a walk leaves it.
    DataCellOneCombo *oneIndexCell(const QString &tag, const QString &title, int selected)
    {
        auto *cell = generator->CreateDataCellOneCombo(generator.get(), tag, title, -1, 0);
        // A tag without an array gives null, and the loop below then makes no pages.
        IQGroupArray *array = fake.iqDocument()->GetGroupArray(tag);
        for (int i = 0; array && i < array->items.size(); ++i)
            cellpages::itemPageLayout(cell, i, QString());
        // The selection has to follow the page loop, because the combo box has no entries before
        // it. With -1 nothing is selected.
        cell->comboBox->setCurrentIndex(selected);
        return cell;
    }
};

} // namespace

TEST(Cells, FrameMembersTextsAndButtons)
{
    Cells c;
    auto *cell = c.generator->CreateDataCell(c.generator.get(), "/mod/st", QString::fromUtf8("Sté"), -1, 0);
    EXPECT_EQ(c.generator->lastDataCell, cell);
    EXPECT_EQ(cell->groupBox->objectName(), "groupBox");
    EXPECT_EQ(cell->groupBox->title(), QString::fromUtf8("Sté"));
    EXPECT_EQ(cell->groupBox->property("cellTagName").toString(), "/mod/st");
    // The selector carries the object name, so the border depends on the box being called
    // "groupBox". Renaming the box without changing the sheet would lose the border.
    EXPECT_EQ(cell->groupBox->styleSheet(), "QGroupBox#groupBox{border: 2px solid gray;}");
    EXPECT_EQ(cell->pushButtonRead->text(), "READ");
    EXPECT_EQ(cell->pushButtonWrite->text(), "WRITE");
    EXPECT_EQ(cell->verticalLayout_2->objectName(), "verticalLayout_2");
    EXPECT_EQ(cell->verticalLayout->contentsMargins().top(), 40);
    EXPECT_NE(cell->groupBox->graphicsEffect(), nullptr);
    // The cell object stays a hidden top-level widget. What the page shows is its group box, which
    // is also where the tag property sits.
    EXPECT_EQ(cell->isWindow() && !cell->isVisible(), true);

    const struct
    {
        // Only 1 hides Read and Write. The values 0, 2 and -1 keep both, so the flag must not be
        // tested as a plain true or false.
        int flag;
        bool readWrite;
    } flags[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
    for (const auto &row : flags) {
        SCOPED_TRACE(row.flag);
        auto *one = c.generator->CreateDataCell(c.generator.get(), "/mod/st", "S", -1, row.flag);
        // isHidden() reports an explicit hide, whereas isVisible() would also be false for a
        // button whose parent is not shown.
        EXPECT_EQ(!one->pushButtonRead->isHidden(), row.readWrite);
        EXPECT_EQ(!one->pushButtonWrite->isHidden(), row.readWrite);
    }
    // "+" and "-" follow the array's dynamic attribute only.
    const struct
    {
        const char *tag;
        int flag;
        // The two /mod/one rows differ only in the flag and expect the same result, so hiding Read
        // and Write must not carry over to these buttons.
        bool plusMinus;
    } arrays[] = {{"/mod/one", 1, true}, {"/mod/one", 0, true}, {"/mod/small", 0, false}, {"/mod/none", 0, false}};
    for (const auto &row : arrays) {
        SCOPED_TRACE(row.tag);
        auto *one = c.generator->CreateDataCellOneCombo(c.generator.get(), row.tag, "T", -1, row.flag);
        EXPECT_EQ(!one->pushButton_add->isHidden(), row.plusMinus);
        EXPECT_EQ(!one->pushButton_remove->isHidden(), row.plusMinus);
        EXPECT_EQ(one->pushButton_add->text(), "+");
        EXPECT_EQ(one->comboBox->objectName(), "comboBox");
        // A new cell starts without pages. They are added later, one per item, through
        // cellpages::itemPageLayout().
        EXPECT_EQ(one->stackedWidget->count(), 0);
    }
    // Flag 1 hides Read here as well, while Copy stays available even though both add buttons are
    // hidden.
    auto *two = c.generator->CreateDataCellTwoCombo(c.generator.get(), "/mod/two", "Two", -1, 1);
    EXPECT_TRUE(two->pushButtonRead->isHidden());
    EXPECT_TRUE(two->pushButton_add_1->isHidden()); // "index1" is not dynamic
    EXPECT_TRUE(two->pushButton_add_2->isHidden());
    EXPECT_FALSE(two->pushButton_copy_2->isHidden());
    EXPECT_EQ(two->pushButton_copy_2->text(), "Copy");
}

TEST(Cells, PlacementKeepsTheOrderAndTheReplacedCellGoes)
{
    const struct
    {
        // A target from 0 to 2 names one of the three existing boxes and replaces it: 1 turns /a
        // /b /c into /a /new /c. The values -1, 3 and 9 name no box, so the new one goes to the
        // end.
        int target;
        QStringList order;
    } rows[] = {
        {-1, {"/a", "/b", "/c", "/new"}},
        {0, {"/new", "/b", "/c"}},
        {1, {"/a", "/new", "/c"}},
        {3, {"/a", "/b", "/c", "/new"}},
        {9, {"/a", "/b", "/c", "/new"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        Cells c;
        // A QPointer turns null when its object is destroyed, so the test can watch the cells go
        // without touching freed memory.
        QList<QPointer<DataCell>> old;
        for (const char *tag : {"/a", "/b", "/c"})
            old << c.generator->CreateDataCell(c.generator.get(), tag, "x", -1, 0);
        // Gives /b a heap copy of a group as its view, so the row with target 1 also covers
        // replacing a cell that owns one.
        old[1]->adoptView(new IQGroup(*c.fake.iqDocument()->FindObject("/mod/st")));
        c.generator->CreateDataCell(c.generator.get(), "/new", "x", row.target, 0);
        // Checked before the event loop runs: the page must already have its new order while the
        // replaced cell is still waiting to be deleted.
        EXPECT_EQ(c.pageTags(), row.order);
        // A replaced box goes with the next event loop pass, its cell and view with it.
        const int replaced = row.order.size() == 3 ? 1 : 0;
        // Three tags in the expected order mean that one box was replaced, four that the new one
        // was appended. The wait is for exactly that number of null pointers, 1 or 0.
        ASSERT_TRUE(pumpUntil([&] {
            int gone = 0;
            for (const QPointer<DataCell> &cell : old)
                gone += cell.isNull();
            return gone == replaced;
        }));
        uigentest::pumpFor(10);
        // The count above would also accept the wrong cell, so this checks that the one at the
        // target position went.
        if (row.target >= 0 && row.target < 3)
            EXPECT_TRUE(old[row.target].isNull());
    }
}

TEST(Cells, PageSearchLastDuplicateWinsAndNoMatchKeeps)
{
    Cells c;
    for (const char *tag : {"/a", "/b", "/a", "/c"})
        c.generator->CreateDataCell(c.generator.get(), tag, "x", -1, 0);
    // /a sits at positions 0 and 2, and the search must report 2, the later one.
    cellrequests::searchPage(c.generator.get(), "/a", "Title A");
    EXPECT_EQ(c.generator->refreshCellIndex, 2);
    EXPECT_EQ(c.generator->refreshCellTitle, "Title A");
    // Without a match neither the index nor the title may change. Storing the new title alone
    // would pair "Other" with the position of /a.
    cellrequests::searchPage(c.generator.get(), "/none", "Other");
    EXPECT_EQ(c.generator->refreshCellIndex, 2);
    EXPECT_EQ(c.generator->refreshCellTitle, "Title A");
}

TEST(Cells, IndexSlots)
{
    Cells c;
    auto *one = c.oneIndexCell("/mod/one", "One", 0);
    // QComboBox does not emit activated for a programmatic setCurrentIndex(), so an emission seen
    // here has to be raised by the recover slot itself.
    QSignalSpy activated(one->comboBox, qOverload<int>(&QComboBox::activated));
    // The cell has three entries, so 5 is past the end and is brought down to the last index, 2.
    // The signal carries the corrected index as well, not the 5 that was asked for.
    c.generator->OneComboCellRecoverComboSelection(one, 5);
    EXPECT_EQ(one->comboBox->currentIndex(), 2);
    EXPECT_EQ(one->stackedWidget->currentIndex(), 2);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 2);
    // A negative index is ignored: the count stays at 1, so no second signal went out.
    c.generator->OneComboCellRecoverComboSelection(one, -1);
    EXPECT_EQ(activated.size(), 1);
    QWidget plain;
    // Slots called with a widget of the wrong kind must simply return. There is nothing to compare
    // afterwards; the test only has to get past these two calls.
    c.generator->OneComboCellRecoverComboSelection(&plain, 1);
    c.generator->TwoComboCellAppendComboText(one, "x", 1);

    auto *two = c.generator->CreateDataCellTwoCombo(c.generator.get(), "/mod/two", "Two", -1, 0);
    c.generator->TwoComboCellAppendComboText(two, "100", 2);
    // The text is already in the second box, so it is not added again and the count below stays at
    // 1.
    c.generator->TwoComboCellAppendComboText(two, "100", 2);
    c.generator->TwoComboCellAppendComboText(two, "Day", 1);
    // The last argument selects the box, 1 or 2. With 3 neither box gains an entry.
    c.generator->TwoComboCellAppendComboText(two, "Day", 3);
    EXPECT_EQ(two->comboBox_2->count(), 1);
    EXPECT_EQ(two->comboBox_1->count(), 1);
    // The first entry put into an empty QComboBox becomes the current one, so a tip is expected
    // here although the test selects nothing.
    EXPECT_EQ(two->comboBox_1->toolTip(), "Day");
    EXPECT_EQ(two->comboBox_2->itemData(0, Qt::ToolTipRole).toString(), "100");
    c.generator->TwoComboCellSetLabelText(two, QString::fromUtf8("Gain é"), 2);
    EXPECT_EQ(two->index2Text->text(), QString::fromUtf8("Gain é"));
    QSignalSpy second(two->comboBox_2, qOverload<int>(&QComboBox::activated));
    // Unlike the one-index slot, this one does not correct the index. The second box has one
    // entry, so QComboBox turns 4 into no selection, yet activated still reports the 4.
    c.generator->TwoComboCellRecoverComboSelection(two, 0, 4);
    EXPECT_EQ(two->comboBox_2->currentIndex(), -1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0][0].toInt(), 4);
    // Clearing empties the second box only; the first keeps its "Day" entry.
    c.generator->TwoComboCellClearComboText(two);
    EXPECT_EQ(two->comboBox_2->count(), 0);
    EXPECT_EQ(two->comboBox_1->count(), 1);
    // Item pages: a negative index gets none, a two-index page no entry.
    EXPECT_EQ(cellpages::itemPageLayout(two, -1, "x"), nullptr);
    QVBoxLayout *page = cellpages::itemPageLayout(two, 0, "x");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "verticalLayout_8");
    EXPECT_EQ(page->parentWidget()->objectName(), "widgetPage");
    EXPECT_EQ(page->contentsMargins(), QMargins(2, 2, 2, 2));
    // Asking again for the same index returns the existing page, so several rows can share it. The
    // different text has no effect on a page that is already there.
    EXPECT_EQ(cellpages::itemPageLayout(two, 0, "y"), page);
    EXPECT_EQ(two->comboBox_2->count(), 0);
}

TEST(Cells, IndexChangeSetsMemoryTipAndPage)
{
    Cells c;
    auto *one = c.oneIndexCell("/mod/one", "One", 0);
    // A programmatic change is enough to update all three places, so the handler cannot depend on
    // activated. Index 2 counts from zero and its entry reads "3", hence the tip.
    one->comboBox->setCurrentIndex(2);
    EXPECT_EQ(c.generator->rememberedItemIndex.load(), 2);
    EXPECT_EQ(one->comboBox->toolTip(), "3");
    EXPECT_EQ(one->stackedWidget->currentIndex(), 2);
}

TEST(Cells, PlusAndMinusHandlers)
{
    enum Action { Plus, Minus };
    const struct
    {
        const char *name;
        const char *tag;
        // Selects the pair of trees to compare: doc->jsonUI with the root shadow copy when true,
        // rootGroup->jsonRoot with the scene shadow copy when false.
        bool rootBaseline;
        Action action;
        int selected;
        // The array is cut down to this size before the click. It cannot be larger than what the
        // loaded document holds.
        int itemsBefore;
        int itemsAfter;
        // Whether the click leads to a refresh request. The three rows with false must leave the
        // array, the undo list and the baseline comparison as they were.
        bool requested;
        bool busy;
    } rows[] = {
        {"plus scene", "/mod/three", false, Plus, 0, 3, 4, true, false},
        {"minus scene", "/mod/three", false, Minus, 1, 3, 2, true, false},
        {"plus root", "/sensor_calib/lst", true, Plus, 0, 3, 4, true, false},
        {"minus root", "/sensor_calib/lst", true, Minus, 1, 3, 2, true, false},
        {"busy", "/mod/three", false, Plus, 0, 3, 3, false, true},
        {"only item", "/mod/three", false, Minus, 0, 1, 1, false, false},
        {"no entry", "/mod/three", false, Plus, -1, 3, 3, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        Cells c;
        IQGroupFilter *doc = c.fake.iqDocument();
        IQGroupArray *array = doc->GetGroupArray(row.tag);
        ASSERT_NE(array, nullptr);
        // Items are taken from the end, so the remaining ones keep their indexes.
        while (array->items.size() > row.itemsBefore)
            array->removeItem(array->items.size() - 1);
        ASSERT_EQ(array->items.size(), row.itemsBefore);
        // Brings the baseline level with the shortened array, so that the comparison after the
        // click judges the handler and not the preparation.
        cellrequests::syncBaseline(&c.fake, row.tag);
        // Counted after the array was shortened, so only patches added by the click enter the
        // difference.
        const int undoBefore = doc->undoPatches.size();
        auto *cell = c.oneIndexCell(row.tag, "Title", row.selected);
        // Emptying the combo box gives the handler a cell that has pages but no current entry.
        if (row.selected < 0)
            cell->comboBox->clear();
        // Holding the generation lock during the click stands for a build in progress. The handler
        // must then give up without touching the array.
        if (row.busy)
            ASSERT_TRUE(c.generator->tryLockGeneration());
        // Started after the cell was built, so the trace holds the calls caused by the click and
        // not those of the set-up.
        TraceLog trace;
        (row.action == Plus ? cell->pushButton_add : cell->pushButton_remove)->click();
        EXPECT_EQ(array->items.size(), row.itemsAfter);
        cJSON *working = row.rootBaseline ? IQGroupFilter::GetJsonNode(row.tag, doc->jsonUI)
                                          : IQGroupFilter::GetJsonNode(row.tag, doc->rootGroup->jsonRoot);
        ASSERT_NE(working, nullptr);
        EXPECT_EQ(cJSON_GetArraySize(working), row.itemsAfter);
        cJSON *baseline = IQGroupFilter::GetJsonNode(row.tag, row.rootBaseline ? c.fake.rootShadowCopy()
                                                                               : c.fake.sceneShadowCopy());
        ASSERT_NE(baseline, nullptr);
        // The handler has to change the working tree and its baseline together. The last argument
        // makes cJSON compare object keys with case.
        EXPECT_TRUE(cJSON_Compare(baseline, working, 1));
        const int undoAdded = doc->undoPatches.size() - undoBefore;
        // The condition groups as (requested and not rootBaseline), so a root array changes size
        // without adding an undo patch, while a scene array adds exactly one.
        EXPECT_EQ(undoAdded, row.requested && !row.rootBaseline ? 1 : 0);
        QStringList requests;
        // The first four arguments are joined with commas. For /mod/three this gives
        // ",1,/mod/three,CellOneCombo", where the leading comma shows an empty first argument.
        // Comparing whole lists also proves that there was just one request.
        for (const generatortrace::Call &call : trace.calls())
            if (call.slot == "slotReceiveFromToolServer")
                requests << QStringList({call.args[0].toString(), call.args[1].toString(), call.args[2].toString(),
                                         call.args[3].toString()})
                                .join(',');
        if (row.requested) {
            EXPECT_EQ(requests, QStringList({QString(",1,%1,CellOneCombo").arg(row.tag)}));
            // The clicked cell is the only one on the page, so the page search made for the
            // refresh finds it at 0.
            EXPECT_EQ(c.generator->refreshCellIndex, 0);
            EXPECT_EQ(c.generator->refreshCellTitle, "Title");
        } else {
            EXPECT_TRUE(requests.isEmpty());
        }
        // Gives back the lock taken by the test itself before the click.
        if (row.busy)
            c.generator->releaseGeneration();
    }
}

TEST(Cells, ReadAndWriteRequests)
{
    const struct
    {
        bool oneIndex;
        bool read;
        const char *slot;
        // The line expected in the window's output, or null where the request must print nothing.
        const char *output;
    } rows[] = {
        {false, true, "slotReadCellData", "Read | /mod/st"},
        {false, false, "slotWriteCellData", "Write | /mod/st"},
        {true, true, "slotReadCellData", nullptr},
        {true, false, "slotWriteCellDataOneCombo", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.slot);
        Cells c;
        // A second generator is registered as the reply receiver first. Without it the test could
        // not tell whether a click changed the receiver or left it alone.
        UIGenerator other(&c.fake);
        c.fake.setReplyGenerator(&other);
        QPushButton *button = nullptr;
        QString tag = row.oneIndex ? "/mod/one" : "/mod/st";
        if (row.oneIndex) {
            auto *cell = c.oneIndexCell(tag, "One", 0);
            button = row.read ? cell->pushButtonRead : cell->pushButtonWrite;
        } else {
            auto *cell = c.generator->CreateDataCell(c.generator.get(), tag, "St", -1, 0);
            button = row.read ? cell->pushButtonRead : cell->pushButtonWrite;
        }
        TraceLog trace;
        uigentest::SignalRecorder recorder(c.generator.get());
        button->click();
        // click() returns before the request has been handled, so the event loop must run until
        // the slot shows up in the trace.
        ASSERT_TRUE(pumpUntil([&] { return trace.names().contains(row.slot); }));
        // The request leaves from a pool task, never from the GUI thread.
        // The slot's own packet out is not part of the request.
        QList<uigentest::SignalRecorder::Emission> emitted = recorder.emissions();
        emitted.erase(std::remove_if(emitted.begin(), emitted.end(),
                                     [](const auto &e) { return e.signal == "signalSendToToolServer"; }),
                      emitted.end());
        // This must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(emitted.size(), 1);
        EXPECT_NE(emitted[0].thread, qApp->thread());
        // Lets calls that are still queued arrive before the trace and the output lines are read.
        uigentest::pumpFor(20);
        for (const generatortrace::Call &call : trace.calls())
            if (call.slot == row.slot)
                EXPECT_EQ(call.args[0].toString(), tag);
        // A read directs the reply to the generator of the clicked cell. A write leaves the
        // receiver as it was.
        EXPECT_EQ(c.fake.replyGenerator().data(), row.read ? c.generator.get() : &other);
        EXPECT_EQ(c.generator->refreshCellIndex, 0);
        if (row.output)
            EXPECT_EQ(c.fake.outputLines(), QStringList({row.output}));
        else
            EXPECT_TRUE(c.fake.outputLines().isEmpty());
    }
}

// ---------------------------------------------------------------------------
// The frames as built: every widget, layout and spacer of each frame kind with
// its object name, sizes, size policy, font and text, and the focus order.

namespace {

QString sizeText(const QSize &s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

QString policyText(const QSizePolicy &p)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(int(p.horizontalPolicy()))
        .arg(int(p.verticalPolicy()))
        .arg(p.horizontalStretch())
        .arg(p.verticalStretch())
        .arg(p.hasHeightForWidth());
}

// Declared ahead because the two describe functions call each other: a widget describes its
// layout, and a layout describes the widgets inside it.
void describeLayout(const QLayout *layout, int depth, QStringList &out);

// A font set on the widget, with what it sets; the platform's default otherwise.
QString fontText(const QWidget *w)
{
    // Without this attribute the font is inherited and differs between machines, which would
    // change the hash. Such widgets therefore print a fixed word.
    if (!w->testAttribute(Qt::WA_SetFont))
        return QStringLiteral("default");
    const QFont f = w->font();
    // Called without an argument, resolve() returns the mask of properties that were set
    // explicitly. Family, size and weight print "-" when their bit is missing, so platform
    // defaults stay out of the text.
    const uint set = f.resolve();
    return QStringLiteral("%1/%2/%3/%4")
        .arg(set & QFont::FamilyResolved ? f.family() : QStringLiteral("-"))
        .arg(set & QFont::SizeResolved ? QString::number(f.pointSize()) : QStringLiteral("-"))
        .arg(set & QFont::WeightResolved ? QString::number(f.weight()) : QStringLiteral("-"))
        .arg(f.bold());
}

// Writes one line for the widget and then goes down through its layout. A child that is not in a
// layout does not appear in the description.
void describeWidget(const QWidget *w, int depth, QStringList &out)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    else if (auto *box = qobject_cast<const QGroupBox *>(w))
        text = box->title();
    // The nine strings of the first arg() call fill %1 to %9 in one pass. The combo part takes %10
    // in its own call and is empty for other widgets.
    out << QStringLiteral("%1%2 '%3' min %4 max %5 policy %6 font %7 text '%8' sheet '%9' combo %10")
               .arg(QString(depth * 2, QLatin1Char(' ')), QLatin1String(w->metaObject()->className()),
                    w->objectName(), sizeText(w->minimumSize()), sizeText(w->maximumSize()),
                    policyText(w->sizePolicy()), fontText(w), text, w->styleSheet())
               .arg(qobject_cast<const QComboBox *>(w)
                        ? QStringLiteral("%1/%2").arg(int(qobject_cast<const QComboBox *>(w)->sizeAdjustPolicy()))
                              .arg(qobject_cast<const QComboBox *>(w)->minimumContentsLength())
                        : QString());
    // Extends the line just written, so this has to come before the layout is described and adds
    // lines of its own.
    if (auto *frame = qobject_cast<const QStackedWidget *>(w))
        out.last() += QStringLiteral(" frame %1/%2").arg(int(frame->frameShape())).arg(int(frame->frameShadow()));
    if (w->layout())
        describeLayout(w->layout(), depth + 1, out);
}

void describeLayout(const QLayout *layout, int depth, QStringList &out)
{
    const QMargins m = layout->contentsMargins();
    QString grid;
    // A grid has separate horizontal and vertical spacings, and spacing() returns -1 when they
    // differ, so both are printed.
    if (auto *g = qobject_cast<const QGridLayout *>(layout))
        grid = QStringLiteral(" h %1 v %2").arg(g->horizontalSpacing()).arg(g->verticalSpacing());
    out << QStringLiteral("%1%2 '%3' spacing %4%5 margins %6,%7,%8,%9 constraint %10")
               .arg(QString(depth * 2, QLatin1Char(' ')), QLatin1String(layout->metaObject()->className()),
                    layout->objectName())
               .arg(layout->spacing())
               .arg(grid)
               .arg(m.left())
               .arg(m.top())
               .arg(m.right())
               .arg(m.bottom())
               .arg(int(layout->sizeConstraint()));
    for (int i = 0; i < layout->count(); ++i) {
        // A layout item is a widget, a nested layout or a spacer, and each kind is described in
        // its own way. Children are one level deeper, which indents them by two more blanks.
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            describeWidget(item->widget(), depth + 1, out);
        else if (item->layout())
            describeLayout(item->layout(), depth + 1, out);
        else if (QSpacerItem *spacer = item->spacerItem())
            out << QStringLiteral("%1spacer %2 policy %3")
                       .arg(QString((depth + 1) * 2, QLatin1Char(' ')), sizeText(spacer->sizeHint()),
                            policyText(spacer->sizePolicy()));
    }
}

// The frame's description and the object names in focus order.
QString frameText(const QGroupBox *box)
{
    QStringList out;
    describeWidget(box, 0, out);
    QStringList focus;
    QWidget *start = box->nextInFocusChain();
    // The focus chain is a ring that may pass through widgets outside the box. Those are stepped
    // over, and the walk ends on returning to the box or after 64 collected names.
    for (QWidget *w = start; w && w != box && focus.size() < 64; w = w->nextInFocusChain())
        if (box->isAncestorOf(w))
            focus << w->objectName();
    out << QStringLiteral("focus ") + focus.join(QLatin1Char(','));
    return out.join(QLatin1Char('\n'));
}

// Folds each UTF-8 byte into a 64-bit value by xor and then multiplication, with overflow
// wrapping. The expected hashes below hold only for these two constants and this order of steps.
quint64 fnv(const QString &text)
{
    quint64 h = 1469598103934665603ull;
    // The cast to quint8 keeps bytes above 127 from being sign-extended, so the hash is the same
    // whether char is signed or not.
    for (char c : text.toUtf8())
        h = (h ^ quint8(c)) * 1099511628211ull;
    return h;
}

} // namespace

TEST(Cells, FramesKeepTheirWidgetsNamesSizesFontsAndFocusOrder)
{
    Cells c;
    UIGenerator *g = c.generator.get();
    auto *cell = g->CreateDataCell(g, "/mod/st", "Plain", -1, 0);
    auto *one = g->CreateDataCellOneCombo(g, "/mod/one", "One", -1, 0);
    auto *two = g->CreateDataCellTwoCombo(g, "/mod/two", "Two", -1, 0);
    // The test owns both windows through unique_ptr, while the cells above are placed on the page
    // of the fake window.
    std::unique_ptr<DataWin> win(g->CreateDataWin(g, "/mod", "Win"));
    std::unique_ptr<DataWinOneCombo> oneWin(g->CreateDataWinOneCombo(g, "/mod/one", "OneWin"));
    const struct
    {
        const char *name;
        const QGroupBox *box;
        // Hash of the complete frame text, so a changed name, size, font or focus position alters
        // it. After an intended change the new value can be taken from the failure message.
        quint64 expected;
    } frames[] = {
        {"DataCell", cell->groupBox, 0xe9633e00c5938cf5ull},
        {"DataCellOneCombo", one->groupBox, 0x4693cfb0d00cd0a7ull},
        {"DataCellTwoCombo", two->groupBox, 0xe98581dc51c1dab3ull},
        {"DataWin", win->groupBox, 0xbc36982af929113full},
        {"DataWinOneCombo", oneWin->groupBox, 0x388296fdb79fe36bull},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.name);
        const QString text = frameText(f.box);
        // On a mismatch the message gives the new hash in hexadecimal and the full description,
        // since two differing hashes alone do not show which widget changed.
        EXPECT_EQ(fnv(text), f.expected) << std::hex << fnv(text) << "\n" << text.toStdString();
    }
}
