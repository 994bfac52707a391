// The group and element walkers: which requests each kind of node produces, in
// which order, with which arguments, and the rules they share.
#include "cells/cells.h"
#include "iq_test_paths.h"
#include "log_capture.h"
#include "uigentest_util.h"
#include "walkrules.h"
#include "flowlayout.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QStackedWidget>
#include <QThread>

#include <thread>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::SignalRecorder;

namespace {

// A document, a generator on the fake page and a recorder of its signals.
struct Page
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;
    std::unique_ptr<SignalRecorder> recorder;

    explicit Page(const QString &ui = QStringLiteral("walk_ui.json"), const QString &iq = QStringLiteral("walk_iq.json"))
    {
        // A name with a leading slash is a full path and is used as it is, as the sample platform
        // tests need; others are looked up in the uigen test data.
        const auto file = [](const QString &name) { return name.startsWith('/') ? name : uigentest::dataPath(name); };
        EXPECT_TRUE(fake.load(file(ui), file(iq)));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        // Connected last: direct and blocking slots connected earlier have run by the time the
        // recorder sees an emission, so it can read the result they returned.
        recorder = std::make_unique<SignalRecorder>(generator.get());
    }
    ~Page()
    {
        // The generator goes before the recorder and fake. Left to the member order, the recorder
        // would go first.
        generator.reset();
    }
    IQObject *node(const QString &path) const { return fake.iqDocument()->FindObject(path); }

    // Generates the page of path and waits for the lock to free.
    bool generate(const QString &path)
    {
        // Pumping is needed, not just waiting: the walk runs in a worker and its requests are
        // answered in this thread. The flag lives on this stack frame, so the connection is cut
        // before returning, also after a timeout, when a late signal would otherwise write to a
        // dead variable.
        bool finished = false;
        auto connection = QObject::connect(generator.get(), &UIGenerator::generationFinished, [&] { finished = true; });
        generator->GenerateGroupUI(node(path));
        const bool done = pumpUntil([&] { return finished; });
        QObject::disconnect(connection);
        return done;
    }

    // Runs walk in a worker (walks refuse the GUI thread) and waits for its calls.
    void inWorker(const std::function<void()> &walk)
    {
        // Atomic because the worker sets it and this thread polls it. Joining without pumping
        // first would deadlock, since a walk can block on requests that only this thread's event
        // loop answers.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            walk();
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
        worker.join();
        // Requests that the walk queued without waiting can still be pending after the join; this
        // lets them run before the caller looks at the cells.
        uigentest::pumpFor(20);
    }

    // One entry per layout item, in layout order. An entry can be null, which cell() passes over
    // and the tests assert against.
    QList<GeneratedCell *> cells() const
    {
        QList<GeneratedCell *> out;
        for (int i = 0; i < fake.pageLayout->count(); ++i)
            out << GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget());
        return out;
    }
    GeneratedCell *cell(const QString &tag) const
    {
        for (GeneratedCell *c : cells())
            if (c && c->widgetTag == tag)
                return c;
        return nullptr;
    }
};

} // namespace

// Every row kind of the page walk, the member cell, the array-table cell, the
// one-index and the two-index cell, in emission order. Worth reading with the
// fixture: "lost" (enum text in no type) and "hid" get no editor but the frame;
// "sdrc" is an s16 table on the page but a DRC button in a member cell; "cv"
// (ui_module "curve") is a table in both; "emp" is an empty array table, skipped
// with the walk going on; the index1 u32 3000000000 keeps its value; the u8
// index1 of "small" gives no text; "early" before the first index2 is skipped,
// combo 2 lists outer item 0 only (the second 200 is dropped by the slot).
TEST(GroupWalker, ModulePageRequestsInOrder)
{
    // Each line is made by SignalRecorder::describe(): the signal, then its arguments. Blanks at
    // the end of a line are part of the text: an empty last argument prints as one blank, two
    // empty ones as two, so an editor that strips them breaks the test. The first cell is hidden
    // and shown again around each row; the later cells are hidden once and shown once around all
    // their rows. Paths in /mod/two show how pages are counted through both levels: outer item 1,
    // inner item 2 is page 1 * 3 + 2 = 5.
    const QString expected = QStringLiteral(R"(SignalCreateDataCell gen /mod Param -1 0
SignalShowHideDataCell DataCell false
SignalAppendDataBoolButton DataCell -1 /mod/b B true
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataComboBox DataCell -1 /mod/e E [OFF|ON|AUTO] 1
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/u U 7 7 0 255 0 uint
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/f F 1.5 1.5 -0.5 255.899994 2 double
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/n N -3 -3 -5050 -5050 0 int
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataLineEdit DataCell -1 /mod/s S abc
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
signalAppendDataTable DataCell -1 /mod/sd
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
signalAppendDataTable DataCell -1 /mod/t
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
signalAppendCCMatrixTable DataCell -1 /mod/cc
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataPushButtonForDrcCompressCurveUI DataCell -1 /mod/drc Drc Edit Curve /mod/drc
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
signalAppendDataTable DataCell -1 /mod/sdrc
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
signalAppendDataTable DataCell -1 /mod/cv
SignalShowHideDataCell DataCell true
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/w W 1 1 -5050 -5050 0 uint
SignalShowHideDataCell DataCell true
SignalCreateDataCell gen /mod/st Sté -1 0
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/st/x X 3 3 0 9 0 uint
signalAppendDataTable DataCell -1 /mod/st/cv
SignalAppendDataSpinAndSlide DataCell -1 /mod/st/in/y In.Y 0.25 0.25 -5050 -5050 -1 double
SignalAppendDataPushButtonForDrcCompressCurveUI DataCell -1 /mod/st/sdrc SDrc Edit Curve /mod/st/sdrc
SignalAppendDataPushButtonForOneCombo DataCell -1 /mod/st/lst Lst Lst /mod/st/lst
SignalAppendDataSpinAndSlide DataCell -1 /mod/st/z Z -9 -9 -5050 -5050 0 int
SignalShowHideDataCell DataCell true
SignalCreateDataCell gen /mod/tab Tab -1 0
SignalShowHideDataCell DataCell false
SignalAppendDataForUIArrayTable DataCell -1 /mod/tab Tab /mod/tab false
SignalShowHideDataCell DataCell true
SignalCreateDataCell gen /mod/noalias unknown -1 0
SignalShowHideDataCell DataCell false
SignalAppendDataSpinAndSlide DataCell -1 /mod/noalias/k K 1 1 -5050 -5050 0 uint
SignalShowHideDataCell DataCell true
SignalCreateDataCellOneCombo gen /mod/one One -1 0
SignalShowHideDataCell DataCellOneCombo false
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 0 /mod/one/0/g G 0.5 0.5 -5050 -5050 -1 double 100
SignalAppendDataComboBoxOneCombo DataCellOneCombo 0 /mod/one/0/m M [OFF|ON|AUTO] 2  
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 1 /mod/one/1/g G 1.5 1.5 -5050 -5050 -1 double 3000000000
SignalAppendDataComboBoxOneCombo DataCellOneCombo 1 /mod/one/1/m M [OFF|ON|AUTO] 1  
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 2 /mod/one/2/g G 2.5 2.5 -5050 -5050 -1 double 300
SignalAppendDataComboBoxOneCombo DataCellOneCombo 2 /mod/one/2/m M [OFF|ON|AUTO] 0  
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalShowHideDataCell DataCellOneCombo true
SignalCreateDataCellOneCombo gen /mod/three Three -1 0
SignalShowHideDataCell DataCellOneCombo false
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 0 /mod/three/0/v V 1 1 -5050 -5050 0 uint 
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 1 /mod/three/1/v V 2 2 -5050 -5050 0 uint 
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 2 /mod/three/2/v V 3 3 -5050 -5050 0 uint 
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalShowHideDataCell DataCellOneCombo true
SignalCreateDataCellOneCombo gen /mod/small Small -1 0
SignalShowHideDataCell DataCellOneCombo false
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 0 /mod/small/0/g G 1 1 -5050 -5050 0 uint 
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalAppendDataSpinAndSlideOneCombo DataCellOneCombo 1 /mod/small/1/g G 2 2 -5050 -5050 0 uint 
SignalOneComboCellRecoverComboSelection DataCellOneCombo 0
SignalShowHideDataCell DataCellOneCombo true
SignalCreateDataCellTwoCombo gen /mod/two Two -1 0
SignalShowHideDataCell DataCellTwoCombo false
SignalTwoComboCellSetLabelText DataCellTwoCombo Name 1
SignalTwoComboCellAppendComboText DataCellTwoCombo Day 1
SignalTwoComboCellSetLabelText DataCellTwoCombo Gain 2
SignalTwoComboCellAppendComboText DataCellTwoCombo 100 2
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 0 /mod/two/0/iso/0/k K 0.1 0.1 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 0 /mod/two/0/iso/0/cv 
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 0 /mod/two/0/iso/1/early Early 2 2 -5050 -5050 0 uint
SignalTwoComboCellSetLabelText DataCellTwoCombo Gain 2
SignalTwoComboCellAppendComboText DataCellTwoCombo 200 2
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 1 /mod/two/0/iso/1/k K 0.2 0.2 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 1 /mod/two/0/iso/1/cv 
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 1 /mod/two/0/iso/2/early Early 3 3 -5050 -5050 0 uint
SignalTwoComboCellSetLabelText DataCellTwoCombo Gain 2
SignalTwoComboCellAppendComboText DataCellTwoCombo 200 2
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 2 /mod/two/0/iso/2/k K 0.3 0.3 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 2 /mod/two/0/iso/2/cv 
SignalTwoComboCellSetLabelText DataCellTwoCombo Name 1
SignalTwoComboCellAppendComboText DataCellTwoCombo Night 1
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 2 /mod/two/1/iso/0/early Early 4 4 -5050 -5050 0 uint
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 3 /mod/two/1/iso/0/k K 0.4 0.4 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 3 /mod/two/1/iso/0/cv 
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 3 /mod/two/1/iso/1/early Early 5 5 -5050 -5050 0 uint
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 4 /mod/two/1/iso/1/k K 0.5 0.5 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 4 /mod/two/1/iso/1/cv 
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 4 /mod/two/1/iso/2/early Early 6 6 -5050 -5050 0 uint
SignalAppendDataSpinAndSlideTwoCombo DataCellTwoCombo 5 /mod/two/1/iso/2/k K 0.6 0.6 -5050 -5050 -1 double
signalAppendDataTableTwoCombo DataCellTwoCombo 5 /mod/two/1/iso/2/cv 
SignalTwoComboCellRecoverComboSelection DataCellTwoCombo 0 0
SignalShowHideDataCell DataCellTwoCombo true)");
    LogCapture log;
    Page page;
    ASSERT_TRUE(page.generate("/mod"));
    // The walk's requests; the two-index cell's own handler answers the restore in
    // the GUI thread with combo-2 requests of its own.
    QStringList lines;
    for (const SignalRecorder::Emission &e : page.recorder->emissions()) {
        // The direct connection stores the emitting thread, which separates the worker's requests
        // from the GUI thread's replies.
        if (e.thread != qApp->thread())
            lines << SignalRecorder::describe(e);
        else if (e.signal != "generationFinished")
            EXPECT_TRUE(e.signal.startsWith("SignalTwoComboCell")) << e.signal.toStdString();
    }
    // Restores differ by array: /mod/one with three items has four, one before each item and one
    // after the last; /mod/small with two has three; /mod/three has only the one at the end. In
    // /mod/one the index1 text goes with the first request of an item and the next carries an
    // empty text, as 100 on g and nothing on m.
    const QStringList want = expected.split('\n');
    ASSERT_EQ(lines.size(), want.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < want.size(); ++i)
        EXPECT_EQ(lines[i], want[i]) << "line " << i;
    EXPECT_TRUE(log.contains("The group is empty!") && log.contains("/mod/st/emp")) << log.text().toStdString();
    // An "early" member precedes the index2 member of its item, so its request still carries the
    // page of the item before: /mod/two/0/iso/1/early goes to page 0, and /mod/two/1/iso/0/early
    // to page 2, the last page of the other outer item. The very first one has no page and is
    // logged instead.
    EXPECT_TRUE(log.contains("No page before the first index2 member:")) << log.text().toStdString();
    // Qt logs this and drops the call when a queued signal has an argument of an unregistered
    // type, so its absence shows that no request was lost this way.
    EXPECT_FALSE(log.contains("Cannot queue arguments"));
    EXPECT_FALSE(page.generator->isGenerating());
}

TEST(GroupWalker, CellsEndShownWithTheirPagesAndEntries)
{
    Page page;
    ASSERT_TRUE(page.generate("/mod"));
    uigentest::pumpFor(20);
    const QList<GeneratedCell *> cells = page.cells();
    QStringList tags;
    for (GeneratedCell *cell : cells) {
        ASSERT_NE(cell, nullptr);
        tags << cell->widgetTag;
        // isVisibleTo() asks whether the box would be seen if the area were shown; isVisible()
        // would be false because the fake window is never shown.
        EXPECT_TRUE(cell->groupBox->isVisibleTo(page.fake.parameterArea)) << cell->widgetTag.toStdString();
    }
    EXPECT_EQ(tags, QStringList({"/mod", "/mod/st", "/mod/tab", "/mod/noalias", "/mod/one", "/mod/three", "/mod/small",
                                 "/mod/two"}));
    auto *one = qobject_cast<DataCellOneCombo *>(page.cell("/mod/one"));
    ASSERT_NE(one, nullptr);
    QStringList entries;
    for (int i = 0; i < one->comboBox->count(); ++i)
        entries << one->comboBox->itemText(i);
    // 3000000000 is above 2147483647, so a detour through a signed 32-bit int would list
    // -1294967296 here.
    EXPECT_EQ(entries, QStringList({"100", "3000000000", "300"}));
    EXPECT_EQ(one->stackedWidget->count(), 3);
    auto *small = qobject_cast<DataCellOneCombo *>(page.cell("/mod/small"));
    ASSERT_NE(small, nullptr);
    // The index1 of these items gives no text, so the entries fall back to the position counted
    // from 1.
    EXPECT_EQ(small->comboBox->itemText(0), "1");
    EXPECT_EQ(small->comboBox->itemText(1), "2");
    auto *two = qobject_cast<DataCellTwoCombo *>(page.cell("/mod/two"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->comboBox_1->count(), 2);
    // Three inner items give 100, 200 and 200; the repeated text is not listed again, yet each
    // item keeps its page, hence 2 entries but 2 * 3 = 6 pages.
    EXPECT_EQ(two->comboBox_2->count(), 2);
    EXPECT_EQ(two->stackedWidget->count(), 6);
    EXPECT_EQ(two->index1Text->text(), "Name");
    EXPECT_EQ(two->index2Text->text(), "Gain");
    // The array-table cell keeps its view; the member cell's own view is gone.
    EXPECT_EQ(page.cell("/mod/tab")->viewCount(), 1);
    EXPECT_EQ(page.cell("/mod/st")->viewCount(), 0);
    EXPECT_EQ(page.cell("/mod/st")->groupBox->title(), QString::fromUtf8("Sté"));
}

TEST(GroupWalker, RefusesTheGuiThread)
{
    LogCapture log;
    Page page;
    // Called straight from the test, which runs in the GUI thread. A walk that went on here could
    // block on requests that only this same thread could answer.
    page.generator->WalkGroup(nullptr, page.node("/mod/st"), 0);
    page.generator->WalkElement(page.generator.get(), page.node("/mod/b"));
    EXPECT_TRUE(log.contains("WalkGroup refused in the GUI thread:"));
    EXPECT_TRUE(log.contains("WalkElement refused in the GUI thread:"));
    EXPECT_TRUE(page.recorder->lines().isEmpty());
}

// ---------------------------------------------------------------------------
// Remembered selections.

TEST(GroupWalker, OneIndexRestoresAfterTheLastItem)
{
    // Four restores would leave entry 1 of three selected at best; the last one
    // after all items reaches entry 2.
    const struct
    {
        int remembered;
        // Index that combo box and page stack must end on; with three entries a remembered 7 ends
        // on 2.
        int selected;
    } rows[] = {{0, 0}, {2, 2}, {7, 2}, {1, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.remembered);
        // A new page for each row, since a restore writes the remembered index itself and would
        // leak into the next row.
        Page page;
        page.generator->rememberedItemIndex = row.remembered;
        ASSERT_TRUE(page.generate("/mod"));
        uigentest::pumpFor(20);
        auto *one = qobject_cast<DataCellOneCombo *>(page.cell("/mod/one"));
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->comboBox->currentIndex(), row.selected);
        EXPECT_EQ(one->stackedWidget->currentIndex(), row.selected);
        // Every restore of one walk passes the value read at its start.
        for (const SignalRecorder::Emission &e : page.recorder->emissions())
            if (e.signal == "SignalOneComboCellRecoverComboSelection" && e.args[0].value<void *>() == one)
                EXPECT_EQ(e.args[1].toInt(), row.remembered);
    }
}

TEST(GroupWalker, TwoIndexClampsTheRememberedInnerIndex)
{
    // The two-index cell alone: a one-index cell's restore would write the
    // remembered index itself.
    Page page;
    // Outer item 1 is in range and stays. The inner array has three items, so 7 is cut to 2, both
    // in the request and in the generator's own field. The limit is the number of items, not the
    // two texts that the second combo box lists.
    page.generator->rememberedFirstIndex = 1;
    page.generator->rememberedItemIndex = 7;
    page.inWorker([&] { page.generator->WalkGroup(nullptr, page.node("/mod/two"), 0); });
    EXPECT_TRUE(page.recorder->lines().contains("SignalTwoComboCellRecoverComboSelection DataCellTwoCombo 1 2"));
    EXPECT_EQ(page.generator->rememberedItemIndex.load(), 2);
}

// ---------------------------------------------------------------------------
// Element walker on group arrays, by the cell type of the rebuild.

namespace {

// Sets the cell type, walks one node in a worker and returns the requests for cell in order,
// without the cell itself. Clearing the recorder first lets one page serve several calls.
// refreshCellType is set before the worker starts, so the walk sees it.
QStringList walkElement(Page &page, QWidget *cell, const QString &cellType, const QString &path)
{
    page.recorder->clear();
    page.generator->refreshCellType = cellType;
    page.inWorker([&] { page.generator->WalkElement(cell, page.node(path)); });
    return page.recorder->linesFor(cell);
}

} // namespace

TEST(ElementWalker, GroupArrayByCellType)
{
    Page page;
    // One plain cell serves for all types, because the walker chooses by refreshCellType and not
    // by the class of the cell it is given.
    QWidget &plain = *new DataCell(page.generator.get(), "/scratch", "Scratch", -1, 0);
    const QString show = QStringLiteral("SignalShowHideDataCell true");
    const QString hide = QStringLiteral("SignalShowHideDataCell false");
    EXPECT_EQ(walkElement(page, &plain, "Cell", "/mod/small"),
              QStringList({hide, "SignalAppendDataPushButtonForOneCombo -1 /mod/small Small Small /mod/small", show}));
    EXPECT_EQ(walkElement(page, &plain, "WindowCellOneCombo", "/mod/small"), QStringList({hide, show}));
    EXPECT_EQ(walkElement(page, &plain, "", "/mod/small"), QStringList({hide, show}));
    // (O): the index1 member gets its own control (a table: it is dynamic) and
    // carries its text. One restore after the last item.
    const QStringList oneIndex = walkElement(page, &plain, "CellOneCombo", "/mod/one");
    // Compare with the page walk of the same array: there the index1 member has no request of its
    // own and its text goes with g. Here the table of id takes the text, so g and m end in empty
    // texts, and three items bring one restore instead of four.
    EXPECT_EQ(oneIndex,
              QStringList({hide,
                           "signalAppendDataTableOneCombo 0 /mod/one/0/id 100",
                           "SignalAppendDataSpinAndSlideOneCombo 0 /mod/one/0/g G 0.5 0.5 -5050 -5050 -1 double ",
                           "SignalAppendDataComboBoxOneCombo 0 /mod/one/0/m M [OFF|ON|AUTO] 2  ",
                           "signalAppendDataTableOneCombo 1 /mod/one/1/id 3000000000",
                           "SignalAppendDataSpinAndSlideOneCombo 1 /mod/one/1/g G 1.5 1.5 -5050 -5050 -1 double ",
                           "SignalAppendDataComboBoxOneCombo 1 /mod/one/1/m M [OFF|ON|AUTO] 1  ",
                           "signalAppendDataTableOneCombo 2 /mod/one/2/id 300",
                           "SignalAppendDataSpinAndSlideOneCombo 2 /mod/one/2/g G 2.5 2.5 -5050 -5050 -1 double ",
                           "SignalAppendDataComboBoxOneCombo 2 /mod/one/2/m M [OFF|ON|AUTO] 0  ",
                           "SignalOneComboCellRecoverComboSelection 0", show}));
}

TEST(ElementWalker, TwoIndexRestoresOnlyTheSameArrayTwiceInARow)
{
    Page page;
    QWidget &plain = *new DataCell(page.generator.get(), "/scratch", "Scratch", -1, 0);
    page.generator->rememberedFirstIndex = 1;
    page.generator->rememberedItemIndex = 2;
    const QString restore = QStringLiteral("SignalTwoComboCellRecoverComboSelection 1 2");
    // The order of the steps is the test: each outcome depends on the path the step before left
    // behind. The last step goes back to /mod/two after an empty path, so it counts as a first
    // filling again.
    const struct
    {
        const char *path;
        bool restores;
    } steps[] = {
        {"/mod/two", false}, // first filling
        {"/mod/two", true},  // rebuild of the same array
        {"/mod/small", false}, // no double_index_list: the path is empty
        {"/mod/small", true},  // two empty paths in a row
        {"/mod/two", false},
    };
    // All steps share one page, because the generator has to carry the previous path from walk to
    // walk.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.path);
        const QStringList lines = walkElement(page, &plain, "CellTwoCombo", step.path);
        EXPECT_EQ(lines.contains(restore), step.restores);
        // Nothing but hide and show is sent for this array, so the restore makes 3 lines out of 2.
        if (QString(step.path) == "/mod/small")
            EXPECT_EQ(lines.size(), step.restores ? 3 : 2);
    }
}

TEST(ElementWalker, NodeRowsAndStructMembers)
{
    Page page;
    QWidget &plain = *new DataCell(page.generator.get(), "/scratch", "Scratch", -1, 0);
    // The /mod/st row differs from the page walk: there cv is a table, sdrc and lst are buttons,
    // and emp is skipped. Here cv and lst send nothing, sdrc is a spin box and emp an array table.
    const struct
    {
        const char *path;
        // Only the requests between hide and show; the frame is added in the loop, so an empty
        // list means that the node gets no control.
        QStringList lines;
    } rows[] = {
        // Float bounds arrive as double(float).
        {"/mod/f", {"SignalAppendDataSpinAndSlide -1 /mod/f F 1.5 1.5 -0.5 255.899994 2 double"}},
        {"/mod/u", {"SignalAppendDataSpinAndSlide -1 /mod/u U 7 7 0 255 0 uint"}},
        {"/mod/sdrc", {"signalAppendDataTable -1 /mod/sdrc"}},
        {"/mod/drc", {"SignalAppendDataPushButtonForDrcCompressCurveUI -1 /mod/drc Drc Edit Curve /mod/drc"}},
        {"/mod/cv", {"signalAppendDataTable -1 /mod/cv"}},
        {"/mod/lost", {}},
        {"/mod/tab", {"SignalAppendDataForUIArrayTable -1 /mod/tab Tab /mod/tab false"}},
        // (M): nested struct inlined, "curve" arrays and drc leave no control
        // but the s16 drc is a plain spin box here, the struct_list nothing.
        {"/mod/st",
         {"SignalAppendDataSpinAndSlide -1 /mod/st/x X 3 3 0 9 0 uint",
          "SignalAppendDataSpinAndSlide -1 /mod/st/in/y In.Y 0.25 0.25 -5050 -5050 -1 double",
          "SignalAppendDataForUIArrayTable -1 /mod/st/emp Emp /mod/st/emp false",
          "SignalAppendDataSpinAndSlide -1 /mod/st/sdrc SDrc 5 5 -5050 -5050 0 int",
          "SignalAppendDataSpinAndSlide -1 /mod/st/z Z -9 -9 -5050 -5050 0 int"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        QStringList want{"SignalShowHideDataCell false"};
        want << row.lines << "SignalShowHideDataCell true";
        EXPECT_EQ(walkElement(page, &plain, "Cell", row.path), want);
    }
}

// ---------------------------------------------------------------------------
// Rules.

TEST(WalkRules, ArrayTestSpinArgumentsEnumsAndIndexTexts)
{
    Page page;
    IQGroupFilter *doc = page.fake.iqDocument();
    // A dynamic index member: the model's isArray() says single, the walkers say table.
    auto *dynamicIndex = doc->FindObject("/mod/one/0/id");
    ASSERT_NE(dynamicIndex, nullptr);
    const JsonAttr attr = dynamicIndex->jsonAttr;
    EXPECT_FALSE(attr.isArray());
    EXPECT_TRUE(walkrules::isArrayValue(attr));
    const JsonAttr sd = doc->FindObject("/mod/sd")->jsonAttr;
    EXPECT_TRUE(walkrules::isArrayValue(sd));

    const walkrules::SpinArgs f = walkrules::spinArgs(doc->FindObject("/mod/f"));
    // The bounds pass through float, so the expected values do too: double(255.9f) is about
    // 255.8999939, and an exact comparison with 255.9 would fail.
    EXPECT_EQ(f.minimum, double(-0.5f));
    EXPECT_EQ(f.maximum, double(255.9f));
    EXPECT_EQ(f.dataType, "double");
    const walkrules::SpinArgs u = walkrules::spinArgs(doc->FindObject("/mod/u"));
    EXPECT_EQ(u.minimum, 0.0);
    EXPECT_EQ(u.maximum, 255.0);
    const walkrules::SpinArgs n = walkrules::spinArgs(doc->FindObject("/mod/n"));
    EXPECT_EQ(n.minimum, -5050.0);
    EXPECT_EQ(n.maximum, -5050.0);
    EXPECT_EQ(n.value, -3.0);
    EXPECT_EQ(n.dataType, "int");

    QStringList items;
    int index = -1;
    EXPECT_TRUE(walkrules::enumItems(page.fake.enumDefinitions(), "ON", &items, &index));
    EXPECT_EQ(items, QStringList({"OFF", "ON", "AUTO"})); // "Alpha" sorts before "Beta"
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(walkrules::enumItems(page.fake.enumDefinitions(), "on", &items, &index));

    const struct
    {
        const char *path;
        // The level matters: the id of /mod/small/0 gives no text as an outer index but 5 as an
        // inner one.
        walkrules::IndexLevel level;
        const char *text;
    } texts[] = {
        {"/mod/one/1/id", walkrules::IndexLevel::Outer, "3000000000"},
        {"/mod/small/0/id", walkrules::IndexLevel::Outer, ""},
        {"/mod/small/0/id", walkrules::IndexLevel::Inner, "5"},
        {"/mod/two/0/name", walkrules::IndexLevel::Outer, "Day"},
        {"/mod/two/1/iso/2/gain", walkrules::IndexLevel::Inner, "1600"},
        {"/mod/st/z", walkrules::IndexLevel::Outer, "-9"},
        {"/mod/st/in/y", walkrules::IndexLevel::Inner, "0.25"},
        {"/mod/f", walkrules::IndexLevel::Outer, "1.5"},
        {"/mod/b", walkrules::IndexLevel::Inner, ""},
    };
    for (const auto &row : texts) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(walkrules::indexValueText(doc->FindObject(row.path), row.level), QString(row.text));
    }
}

// ---------------------------------------------------------------------------
// The sample platform end to end, repeated and concurrent.

namespace {

QString platformFile(const char *name)
{
    // Page takes the result as a full path, which relies on IQ_SOURCE_DIR beginning with a slash;
    // otherwise its constructor would look for the file in the test data.
    return QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/") + QLatin1String(name);
}

// The cells the page of module must show: "Param" for its visible leaves, then
// one per visible group or group array, in member order.
QStringList expectedCells(IQObject *module)
{
    // Worked out from the tree alone, without the walker, so that the two can be compared. Each
    // entry has the form class, path, title, and the caller builds its lines the same way.
    QStringList out;
    bool leaves = false;
    for (IQObject *child : module->children)
        leaves |= !child->isGroupKind() && !child->isGroupArrayKind() && !child->jsonAttr.hide;
    // One visible leaf is enough for a Param cell; a module with only groups or hidden leaves has
    // none.
    if (leaves)
        out << "DataCell " + module->fullPath + " Param";
    for (IQObject *child : module->children) {
        if (child->jsonAttr.hide || !(child->isGroupKind() || child->isGroupArrayKind()))
            continue;
        const QString alias = child->jsonAttr.alias();
        // Only a group falls back to Param for an empty alias; the arrays below use the alias as
        // it is.
        if (child->isGroupKind())
            out << "DataCell " + child->fullPath + " " + (alias.isEmpty() ? QStringLiteral("Param") : alias);
        else if (child->jsonAttr.uiModule() == "double_index_list")
            out << "DataCellTwoCombo " + child->fullPath + " " + alias;
        else
            out << "DataCellOneCombo " + child->fullPath + " " + alias;
    }
    return out;
}

} // namespace

TEST(GroupWalker, EverySampleModuleRepeatedly)
{
    LogCapture log;
    Page page(platformFile("isp21_ui.json"), platformFile("isp21_iq.json"));
    const QList<IQObject *> modules = page.fake.iqDocument()->rootGroup->children;
    // Keeps the test from passing on an empty document, where the loops would check nothing.
    ASSERT_GE(modules.size(), 5);
    // Cells of the page before this one. A QPointer turns null when its widget is destroyed, so
    // the list shows whether the next generation really removed them.
    QList<QPointer<QWidget>> earlier;
    for (int round = 0; round < 3; ++round) {
        for (IQObject *module : modules) {
            if (module->jsonAttr.hide || !module->isGroupKind())
                continue;
            SCOPED_TRACE(module->fullPath.toStdString());
            ASSERT_TRUE(page.generate(module->fullPath));
            uigentest::pumpFor(5);
            EXPECT_FALSE(page.generator->isGenerating());
            QStringList cells;
            for (GeneratedCell *cell : page.cells()) {
                ASSERT_NE(cell, nullptr);
                cells << QStringLiteral("%1 %2 %3")
                             .arg(cell->metaObject()->className(), cell->widgetTag, cell->groupBox->title());
                EXPECT_TRUE(cell->groupBox->isVisibleTo(page.fake.parameterArea));
            }
            EXPECT_EQ(cells.join('\n').toStdString(), expectedCells(module).join('\n').toStdString());
            // pumpUntil() in generate() carries out deleteLater() requests, so cells removed that
            // way have had the chance to go by now.
            for (const QPointer<QWidget> &box : earlier)
                EXPECT_TRUE(box.isNull()) << "a cell of an earlier page is still alive";
            earlier.clear();
            for (GeneratedCell *cell : page.cells())
                earlier << QPointer<QWidget>(cell);
        }
    }
    EXPECT_FALSE(log.contains("Cannot queue arguments"));
}

// Every struct_list the module tree lists opens a page with its items.
TEST(GroupWalker, EverySampleStructListPageShowsItsItems)
{
    Page page(platformFile("isp21_ui.json"), platformFile("isp21_iq.json"));
    // Counts the arrays really tried; the check at the end fails if the sample offers fewer than
    // two.
    int lists = 0;
    for (IQObject *module : page.fake.iqDocument()->rootGroup->children) {
        for (IQObject *child : module->children) {
            if (!child->isGroupArrayKind() || child->jsonAttr.hide)
                continue;
            SCOPED_TRACE(child->fullPath.toStdString());
            ++lists;
            ASSERT_TRUE(page.generate(child->fullPath));
            uigentest::pumpFor(5);
            const QList<GeneratedCell *> cells = page.cells();
            // An array opened by itself is a page of one cell, tagged with the array's own path.
            ASSERT_EQ(cells.size(), 1);
            ASSERT_NE(cells.first(), nullptr);
            EXPECT_EQ(cells.first()->widgetTag, child->fullPath);
            EXPECT_TRUE(cells.first()->groupBox->isVisibleTo(page.fake.parameterArea));
            const int items = static_cast<IQGroupArray *>(child)->items.size();
            ASSERT_GT(items, 0);
            // With one index every item has its page. With two the pages count inner items over
            // all outer ones, as the six pages of /mod/two with its two outer items, so only a
            // non-empty stack is required.
            if (auto *one = qobject_cast<DataCellOneCombo *>(cells.first()))
                EXPECT_EQ(one->stackedWidget->count(), items);
            else if (auto *two = qobject_cast<DataCellTwoCombo *>(cells.first()))
                EXPECT_GT(two->stackedWidget->count(), 0);
            else
                ADD_FAILURE() << cells.first()->metaObject()->className();
        }
    }
    EXPECT_GE(lists, 2);
}

TEST(GroupWalker, TwoGeneratorsOnOneDocumentWalkAsAlone)
{
    Page page(platformFile("isp21_ui.json"), platformFile("isp21_iq.json"));
    // Declared before the second generator so that the layout's owner is destroyed after it.
    QWidget otherArea;
    auto *otherLayout = new FlowLayout(&otherArea, -1, -1, -1);
    UIGenerator other(&page.fake);
    other.pageLayout = otherLayout;
    SignalRecorder otherRecorder(&other);
    const QString first = page.fake.iqDocument()->rootGroup->children.at(0)->fullPath;
    const QString second = page.fake.iqDocument()->rootGroup->children.at(1)->fullPath;

    // Starts one generator or both and waits for as many finishes as were started: run(true, true)
    // waits for 2, run(true, false) for 1. Both recorders are cleared first, so each then holds
    // this run alone.
    auto run = [&](bool a, bool b) {
        page.recorder->clear();
        otherRecorder.clear();
        int finished = 0;
        auto c1 = QObject::connect(page.generator.get(), &UIGenerator::generationFinished, [&] { ++finished; });
        auto c2 = QObject::connect(&other, &UIGenerator::generationFinished, [&] { ++finished; });
        if (a)
            page.generator->GenerateGroupUI(page.node(first));
        if (b)
            other.GenerateGroupUI(page.node(second));
        EXPECT_TRUE(pumpUntil([&] { return finished == int(a) + int(b); }, 20000));
        // The handlers write to a local counter, so they must not outlive this call.
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        uigentest::pumpFor(5);
    };
    run(true, false);
    // Turned into text at once: describe() follows the cell pointers, and a later generation
    // destroys these cells.
    const QStringList soloFirst = page.recorder->lines();
    run(false, true);
    const QStringList soloSecond = otherRecorder.lines();
    // Two empty recordings would match in every round, so the solo runs must have produced
    // something.
    ASSERT_GT(soloFirst.size(), 3);
    ASSERT_GT(soloSecond.size(), 3);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        run(true, true);
        // Each recorder hears one generator only, so the order within one walk must match exactly
        // while the order between the two walks is free.
        EXPECT_EQ(page.recorder->lines().join('\n').toStdString(), soloFirst.join('\n').toStdString());
        EXPECT_EQ(otherRecorder.lines().join('\n').toStdString(), soloSecond.join('\n').toStdString());
    }
}

TEST(GroupWalker, ArrayTableCellIsExtendableWhenDynamicAndAnEmptyAliasIsParam)
{
    Page page;
    ASSERT_TRUE(page.generate("/aux"));
    const QStringList lines = page.recorder->lines();
    // The last argument is true here, for a dynamic array; the array table /mod/tab of the first
    // test ends in false.
    EXPECT_TRUE(lines.contains("SignalAppendDataForUIArrayTable DataCell -1 /aux/dtab DTab /aux/dtab true"))
        << lines.join('\n').toStdString();
    // An empty alias gives Param, unlike /mod/noalias in the first test, which is titled unknown.
    EXPECT_TRUE(lines.contains("SignalCreateDataCell gen /aux/noname Param -1 0")) << lines.join('\n').toStdString();
}
