// Sub-window buttons: the rows, the requests of both generations, the opened-window
// map, and what happens when the generator goes.
#include "cells/cells.h"
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqelement.h"
#include "log_capture.h"
#include "qdoubleslider.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QWindow>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::SignalRecorder;

namespace {

// Shared setup for the tests here, built as a local variable. The members are destroyed in reverse
// order, so the work directory outlives the main window and the generator.
struct Buttons
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;
    DataCell *cell = nullptr;

    Buttons()
    {
        // A constructor cannot use the fatal ASSERT macros, so a failed load is only recorded and
        // the test goes on.
        EXPECT_TRUE(fake.load(uigentest::dataPath("controls_ui.json"), uigentest::dataPath("controls_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        cell = generator->CreateDataCell(generator.get(), "/ctl", "Ctl", -1, 0);
    }
    ~Buttons()
    {
        // The generator goes first so that no generation is still at work while the remaining
        // windows are closed. Some tests have already reset it, and resetting an empty pointer
        // does nothing.
        generator.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<NewQWidget *>(w))
                w->close();
        // Running the event loop briefly lets pending close and delete events finish before the
        // next test counts top-level windows.
        uigentest::pumpFor(10);
    }
    // The tests also ask for a tag that doesn't exist, and a null result stays null through the
    // static_cast in the two helpers below. That cast is unchecked, so the tag must otherwise name
    // a node of the right kind.
    IQObject *node(const QString &tag) const { return fake.iqDocument()->GetObject(tag); }
    // Calls the generator's slot directly, with alias as both label and button text, then looks
    // the row up again. The result is null when the slot added no row, so callers that expect one
    // must check it or dereference it knowingly.
    QPushButton *groupButton(QWidget *target, const QString &tag, const QString &alias, int idx = -1)
    {
        generator->AppendDataPushButtonForCell(target, idx, tag, alias, alias, static_cast<IQGroup *>(node(tag)));
        return buttonOf(target, alias);
    }
    QPushButton *arrayButton(QWidget *target, const QString &tag, const QString &alias)
    {
        generator->AppendDataPushButtonForOneCombo(target, -1, tag, alias, alias,
                                                   static_cast<IQGroupArray *>(node(tag)));
        return buttonOf(target, alias);
    }
    // A row is found through its label: the line edit whose object name is the alias. Its parent
    // holds the row, and the button in there is named "pushButton" in every row, so searching for
    // the button name alone would return an arbitrary one.
    static QPushButton *buttonOf(QWidget *target, const QString &alias)
    {
        QGroupBox *box = target->findChild<QGroupBox *>();
        // The known hosts name their own group box, which replaces the first one found by the
        // search. A target of another type keeps the search result.
        if (auto *win = qobject_cast<DataWin *>(target))
            box = win->groupBox;
        else if (auto *cell = qobject_cast<GeneratedCell *>(target))
            box = cell->groupBox;
        else if (auto *win = qobject_cast<DataWinOneCombo *>(target))
            box = win->groupBox;
        QLineEdit *label = box ? box->findChild<QLineEdit *>(alias) : nullptr;
        return label ? label->parentWidget()->findChild<QPushButton *>("pushButton") : nullptr;
    }
};

// Visible generated windows with this title.
QList<QWidget *> windowsTitled(const QString &title)
{
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<NewQWidget *>(w) && w->isVisible() && w->windowTitle() == title)
            out << w;
    return out;
}

// Goes from the window on screen back to the object that built it, by comparing subWindow. It
// searches all widgets because that object need not be a top-level window itself.
template <typename T>
T *windowObject(QWidget *visible)
{
    for (QWidget *w : QApplication::allWidgets()) {
        auto *win = qobject_cast<T *>(w);
        if (win && win->subWindow == visible)
            return win;
    }
    return nullptr;
}

// Lets the sub-window generations finish.
void settle()
{
    // A generation that doesn't settle is recorded as a failure, but the calling test continues.
    EXPECT_TRUE(uigentest::settleSubWindows());
}

} // namespace

TEST(SubWindowButtons, RowsPlacementAndGrowth)
{
    Buttons b;
    // Taken before the first row, so that the check below measures growth alone: two accepted rows
    // at 37 pixels each make 74.
    const int h0 = b.cell->groupBox->height();
    QPushButton *st = b.groupButton(b.cell, "/ctl/st", "St");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->text(), "St");
    EXPECT_EQ(st->parentWidget()->objectName(), "layoutWidget_4");
    EXPECT_EQ(b.arrayButton(b.cell, "/ctl/lst", "Lst")->text(), "Lst");
    // Hidden, missing, of the wrong kind: no row, no growth.
    b.groupButton(b.cell, "/ctl/sth", "StHidden");
    b.groupButton(b.cell, "/ctl/none", "None");
    // The null group is not what prevents the row, since the calls on item pages below pass null
    // too and do add rows. The tag decides: it names a bool here, and a group where an array is
    // needed in the next call.
    b.generator->AppendDataPushButtonForCell(b.cell, -1, "/ctl/b", "Bool", "Bool", nullptr);
    b.generator->AppendDataPushButtonForOneCombo(b.cell, -1, "/ctl/st", "NotArray", "NotArray", nullptr);
    // The tag names a real group this time, but the target is a plain cell and not one with item
    // pages, so again nothing is added.
    b.generator->AppendDataPushButtonOneComboIQGroup(b.cell, 0, "/ctl/st", "Plain", "Plain", nullptr, QString());
    EXPECT_EQ(b.cell->verticalLayout_2->count(), 2);
    EXPECT_EQ(b.cell->groupBox->height(), h0 + 2 * 37);

    // On item pages: ForCell too, with an entry for a new page.
    auto *one = b.generator->CreateDataCellOneCombo(b.generator.get(), "/ctl/lst", "Lst", -1, 0);
    const int h1 = one->groupBox->height();
    // The item indices arrive out of order as 1, 0 and 5. They must end in two pages labelled "1"
    // and "2", so an index of 5 doesn't create the pages leading up to it.
    b.generator->AppendDataPushButtonForCell(one, 1, "/ctl/lst/0/sub", "Sub", "Sub", nullptr);
    b.generator->AppendDataPushButtonOneComboIQGroup(one, 0, "/ctl/lst/0/sub", "Sub0", "Sub0", nullptr, "x");
    b.generator->AppendDataPushButtonOneComboIQGroupArray(one, 5, "/ctl/lst", "L", "L", nullptr, QString());
    EXPECT_EQ(one->stackedWidget->count(), 2);
    EXPECT_EQ(one->comboBox->itemText(0), "1");
    EXPECT_EQ(one->comboBox->itemText(1), "2");
    // The box grows by 37 for each row, whichever page the row went to: three rows make 111.
    EXPECT_EQ(one->groupBox->height(), h1 + 3 * 37);
}

TEST(SubWindowButtons, GroupWindowRequestsInMemberOrder)
{
    Buttons b;
    // The recorder must exist before the click, or the request that creates the window would be
    // missed.
    SignalRecorder recorder(b.generator.get());
    b.groupButton(b.cell, "/ctl", "Ctl")->click();
    // The title of a group window is the tag, a slash and the alias. An array window, in the next
    // test, has the tag alone as its title.
    ASSERT_TRUE(pumpUntil([] { return !windowsTitled("/ctl/Ctl").isEmpty(); }));
    settle();
    QStringList lines = recorder.lines();
    ASSERT_FALSE(lines.isEmpty());
    // The creating request is taken off first because it is addressed to the generator, while the
    // rest are addressed to the new window.
    EXPECT_EQ(lines.takeFirst().toStdString(), "SignalCreateDataWin UIGenerator /ctl/Ctl Ctl");
    // One line for each request, in the order of the members. BHidden and StHidden are listed
    // because hidden members are still requested; the receiving slot leaves out the row. In the
    // table line, 4294962246 is -5050 wrapped to 32 unsigned bits (4294967296 - 5050), and
    // 9.89999962 is what 9.9 becomes in single precision.
    const QStringList want = {
        "SignalAppendDataBoolButton DataWin -1 /ctl/b B true",
        "SignalAppendDataBoolButton DataWin -1 /ctl/bro BRo true",
        "SignalAppendDataBoolButton DataWin -1 /ctl/bro2 BRo2 false",
        "SignalAppendDataBoolButton DataWin -1 /ctl/bh BHidden true",
        "SignalAppendDataComboBox DataWin -1 /ctl/e E [A|B|C] 1", // "B" is in both types: Alpha sorts first
        // "en" holds a text of no type: nothing.
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/u8r U8r 7 7 -1 255 0 uint",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/u16 U16 500 500 -5050 -5050 0 uint",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/u16mm U16mm 500 500 600 10 0 uint",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/u32 U32 4e+09 4e+09 0 4.2949673e+09 0 uint",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/s16 S16 -5 -5 -100 100 0 int",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/f32 F32 0.125 0.125 -5050 -5050 -1 double",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/f32d F32d 1.234 1.234 0 10 2 double",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/f64 F64 2.5 2.5 0.5 9.89999962 3 double",
        "SignalAppendDataSpinAndSlide DataWin -1 /ctl/uout Uout 200 200 0 100 0 uint",
        "SignalAppendDataLineEdit DataWin -1 /ctl/s S abc",
        "SignalAppendDataLineEdit DataWin -1 /ctl/sro SRo ro",
        "SignalAppendDataTableEditU32 DataWin -1 /ctl/arr Arr show data 0 4 1  4294962246 4294962246 0",
        "SignalAppendDataPushButtonForCell DataWin -1 /ctl/st St St /ctl/st",
        "SignalAppendDataPushButtonForCell DataWin -1 /ctl/sth StHidden StHidden /ctl/sth",
        "SignalAppendDataPushButtonForOneCombo DataWin -1 /ctl/lst Lst Lst /ctl/lst",
        "SignalAppendDataPushButtonForCell DataWin -1 /ctl/hold Hold Hold /ctl/hold",
    };
    // Joining both lists into one text makes a missing or extra line show up as a readable
    // difference, not only as a wrong count.
    EXPECT_EQ(lines.join('\n').toStdString(), want.join('\n').toStdString());
    // The map is keyed by the group's tag, not by the window title.
    EXPECT_EQ(b.fake.openedWindows().keys(), QStringList({"/ctl"}));
}

TEST(SubWindowButtons, GroupArrayWindowRequestsPerItem)
{
    Buttons b;
    SignalRecorder recorder(b.generator.get());
    b.arrayButton(b.cell, "/ctl/lst", "Lst")->click();
    ASSERT_TRUE(pumpUntil([] { return !windowsTitled("/ctl/lst").isEmpty(); }));
    settle();
    QStringList lines = recorder.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst().toStdString(), "SignalCreateDataWinOneCombo gen /ctl/lst Lst");
    // Three items with eight members each. This is fatal because the slice below relies on the
    // grouping by item.
    ASSERT_EQ(lines.size(), 3 * 8);
    const QStringList item1 = lines.mid(8, 8);
    const QStringList want = {
        "SignalAppendDataPushButtonOneComboIQGroup DataWinOneCombo 1 /ctl/lst/1/sub Sub Sub /ctl/lst/1/sub ",
        "SignalAppendDataBoolButtonOneCombo DataWinOneCombo 1 /ctl/lst/1/flag Flag false ",
        "SignalAppendDataComboBoxOneCombo DataWinOneCombo 1 /ctl/lst/1/mode Mode [A|B|C] 1  ",
        "SignalAppendDataTableEditOneComboU32 DataWinOneCombo 1 /ctl/lst/1/a A show data 0 4 1  4294962246 "
        "4294962246 0 ",
        "SignalAppendDataSpinAndSlideOneCombo DataWinOneCombo 1 /ctl/lst/1/w W 20 20 -5050 -5050 0 uint ",
        "SignalAppendDataSpinAndSlideOneCombo DataWinOneCombo 1 /ctl/lst/1/k K 2.5 2.5 0.5 9.89999962 -1 double ",
        "SignalAppendDataLineEditOneCombo DataWinOneCombo 1 /ctl/lst/1/name Name two ",
        "SignalAppendDataTableEditOneComboString DataWinOneCombo 1 /ctl/lst/1/names Names Names 2 1 1 [z] ",
    };
    EXPECT_EQ(item1.join('\n').toStdString(), want.join('\n').toStdString());

    // The window: three pages and entries, the struct's view belongs to it.
    auto *win = windowObject<DataWinOneCombo>(windowsTitled("/ctl/lst").value(0));
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->groupBox->title(), "Lst");
    EXPECT_EQ(win->stackedWidget->count(), 3);
    // Entries count from 1 while pages count from 0, so index 2 reads "3".
    EXPECT_EQ(win->comboBox->itemText(2), "3");
    EXPECT_EQ(win->comboBox->currentIndex(), 0);
    // Choosing an entry must switch the stack to the page with the same index, and that page must
    // hold the rows of its own item.
    win->comboBox->setCurrentIndex(1);
    EXPECT_EQ(win->stackedWidget->currentIndex(), 1);
    EXPECT_NE(win->stackedWidget->widget(1)->findChild<QLineEdit *>("Flag"), nullptr);
}

// Follows one entry of the map through its life: made once for two quick clicks, reused while the
// window is open, removed on closing, made again, and left alone by another generator's window.
TEST(SubWindowButtons, OpenedWindowMap)
{
    Buttons b;
    LogCapture log;
    QPushButton *st = b.groupButton(b.cell, "/ctl/st", "St");
    // Two clicks before the event loop runs: one window.
    st->click();
    st->click();
    ASSERT_TRUE(pumpUntil([] { return !windowsTitled("/ctl/st/St").isEmpty(); }));
    settle();
    ASSERT_EQ(windowsTitled("/ctl/st/St").size(), 1);
    auto *win = windowObject<DataWin>(windowsTitled("/ctl/st/St").first());
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->groupBox->title(), "St");
    ASSERT_TRUE(b.fake.openedWindows().value("/ctl/st"));
    // The map stores the native window handle, not the widget. The handle exists only once the
    // window has been created, so the comparison has to wait until the window is visible.
    EXPECT_EQ(b.fake.openedWindows().value("/ctl/st").data(), win->subWindow->windowHandle());

    // A second click shows the open one.
    st->click();
    // No new window is expected, so there is nothing to wait for by title. The log line and the
    // unchanged count show that the open window was reused.
    settle();
    EXPECT_TRUE(log.contains("exist in opened window map, Show."));
    EXPECT_EQ(windowsTitled("/ctl/st/St").size(), 1);

    // Close, then click: a new window.
    windowsTitled("/ctl/st/St").first()->close();
    // Checked before any event is processed: closing must remove the entry at once, or a quick
    // click afterwards would try to show a closed window.
    EXPECT_FALSE(b.fake.openedWindows().contains("/ctl/st"));
    settle();
    st->click();
    ASSERT_TRUE(pumpUntil([] { return windowsTitled("/ctl/st/St").size() == 1; }));
    settle();
    EXPECT_TRUE(b.fake.openedWindows().value("/ctl/st"));

    // A second generator on the same document: its window is not recorded, and
    // closing it keeps the first one's entry.
    UIGenerator other(&b.fake);
    auto *cell2 = other.CreateDataCell(&other, "/ctl", "Ctl", -1, 0);
    // The first window is closed and settled before both buttons are clicked, so the map starts
    // without an entry and the two generators compete for the same key.
    windowsTitled("/ctl/st/St").first()->close();
    settle();
    st->click();
    other.AppendDataPushButtonForCell(cell2, -1, "/ctl/st", "St", "St", nullptr);
    Buttons::buttonOf(cell2, "St")->click();
    ASSERT_TRUE(pumpUntil([] { return windowsTitled("/ctl/st/St").size() == 2; }));
    settle();
    // The recorded window is read from the map, because both windows have the same title and
    // cannot be told apart by it. The other one is then closed, and the entry must still hold this
    // handle.
    const QPointer<QWindow> recorded = b.fake.openedWindows().value("/ctl/st");
    ASSERT_TRUE(recorded);
    for (QWidget *w : windowsTitled("/ctl/st/St"))
        if (w->windowHandle() != recorded.data())
            w->close();
    settle();
    EXPECT_EQ(b.fake.openedWindows().value("/ctl/st").data(), recorded.data());
}

TEST(SubWindowButtons, UnrecordedButtonsAndGoneGroups)
{
    Buttons b;
    auto *one = b.generator->CreateDataCellOneCombo(b.generator.get(), "/ctl/lst", "Lst", -1, 0);
    b.generator->AppendDataPushButtonOneComboIQGroup(one, 0, "/ctl/lst/0/sub", "Sub", "Sub", nullptr, QString());
    b.generator->AppendDataPushButtonOneComboIQGroupArray(one, 0, "/ctl/lst", "L", "L", nullptr, QString());
    QPushButton *sub = Buttons::buttonOf(one, "Sub");
    QPushButton *list = Buttons::buttonOf(one, "L");
    ASSERT_TRUE(sub && list);
    // Buttons on item pages don't use the opened-window map, so two clicks on each give two
    // windows each, where the recorded kind gives one.
    sub->click();
    sub->click();
    list->click();
    list->click();
    ASSERT_TRUE(pumpUntil([] {
        return windowsTitled("/ctl/lst/0/sub/Sub").size() == 2 && windowsTitled("/ctl/lst").size() == 2;
    }));
    settle();
    EXPECT_TRUE(b.fake.openedWindows().isEmpty());

    // The group is looked up again at the click: gone, no window.
    QPushButton *st = b.groupButton(b.cell, "/ctl/st", "St");
    // The path is removed after the button was made. A button that kept the group from its
    // creation would still open a window here.
    b.fake.iqDocument()->pathMap.remove("/ctl/st");
    st->click();
    settle();
    EXPECT_TRUE(windowsTitled("/ctl/st/St").isEmpty());
}

TEST(SubWindowButtons, GeneratorGoingStopsGenerationsAndClosesItsWindows)
{
    // While the generation waits for its window: no hang, no window.
    {
        Buttons b;
        generatortrace::Sink none;
        uigentest::TraceLog trace;
        b.groupButton(b.cell, "/ctl", "Ctl")->click();
        // Sleeping blocks the GUI thread without handling events. The generation gets time to ask
        // for its window and cannot receive it, which is the state in which destroying the
        // generator could hang.
        QThread::msleep(50);
        b.generator.reset();
        // Delivers what was still queued. Neither a window nor a call of CreateDataWin may come
        // out of it.
        uigentest::pumpFor(100);
        EXPECT_TRUE(windowsTitled("/ctl/Ctl").isEmpty());
        EXPECT_FALSE(trace.names().contains("CreateDataWin"));
    }
    // While it emits: its window closes, no slot runs afterwards.
    {
        Buttons b;
        uigentest::TraceLog trace;
        b.groupButton(b.cell, "/ctl", "Ctl")->click();
        ASSERT_TRUE(pumpUntil([] { return !windowsTitled("/ctl/Ctl").isEmpty(); }));
        // A guarded pointer, because destroying the generator may delete the window. The check
        // below accepts a deleted window as well as a hidden one.
        QPointer<QWidget> shown = windowsTitled("/ctl/Ctl").first();
        // There is no settle before this, so the reset can fall in the middle of the requests.
        b.generator.reset();
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        // A missing key also gives a null pointer here, so the check holds whether the entry was
        // removed or only cleared.
        EXPECT_TRUE(b.fake.openedWindows().value("/ctl").isNull());
        // Counted after the reset. If a queued request still reached a slot while events run for
        // 100 ms, the number would rise.
        const int calls = trace.calls().size();
        uigentest::pumpFor(100);
        EXPECT_EQ(trace.calls().size(), calls);
    }
}

TEST(SubWindowButtons, GroupWindowWriteSendsTheGroup)
{
    Buttons b;
    FakeBoard board;
    // The board starts with the same values as the document, so a later difference can only come
    // from the write.
    ASSERT_TRUE(board.setModelJson(uigentest::boardModelOf(b.fake.iqDocument())));
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(b.fake.connectBoard(board.port()));
    b.groupButton(b.cell, "/ctl/st", "St")->click();
    ASSERT_TRUE(pumpUntil([] { return !windowsTitled("/ctl/st/St").isEmpty(); }));
    settle();
    auto *win = windowObject<DataWin>(windowsTitled("/ctl/st/St").first());
    ASSERT_NE(win, nullptr);
    // Auto Write off: the edit stays in the document until WRITE.
    QWidget *x = win->groupBox->findChild<QLineEdit *>("X")->parentWidget();
    auto *spin = x->findChild<QDoubleSpinBox *>();
    // Selecting everything makes the typed digits replace the old value instead of joining it, and
    // Return commits the edit.
    spin->selectAll();
    QTest::keyClicks(spin, "42");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(b.fake.iqDocument()->GetElement("/ctl/st/x")->uintValue(), 42u);
    // The document already holds 42 here while the board has received nothing, which separates the
    // edit from the sending.
    EXPECT_TRUE(board.packets().isEmpty());
    win->pushButtonWrite->click();
    // Waits for exactly one packet: the button sends the group as a whole.
    ASSERT_TRUE(pumpUntil([&] { return board.packets().size() == 1; }));
    EXPECT_EQ(board.modelAt("/ctl/st/x"), QByteArray("42"));
    EXPECT_TRUE(board.protocolErrors().isEmpty());
}

TEST(SubWindowButtons, EverySampleButtonOpensItsWindow)
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    const QString folder = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    ASSERT_TRUE(fake.load(folder + "isp21_ui.json", folder + "isp21_iq.json"));
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    int opened = 0;
    for (const char *module : {"/ae_v21", "/gamma_v21", "/drc_v21", "/ccm_v21", "/wb_v21", "/ynr_v3", "/adv_v1"}) {
        SCOPED_TRACE(module);
        bool finished = false;
        // The handler holds a reference to finished, which ends with this pass of the loop, so it
        // is disconnected as soon as the wait is over.
        auto done = QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
        generator.GenerateGroupUI(fake.iqDocument()->FindObject(module));
        ASSERT_TRUE(pumpUntil([&] { return finished; }, 60000));
        QObject::disconnect(done);
        // Every sub-window button of the page, then those of the windows it opened.
        QList<QPointer<QPushButton>> buttons;
        // Sub-window rows only: a table row's "Hide" and a curve row's "Edit Curve" share the names.
        const auto isWindowButton = [](QPushButton *button) {
            // The shared object names are not enough to recognise a row, so a row with a table in
            // it and a button that edits a curve are ruled out as well.
            return button->parentWidget()->objectName() == "layoutWidget_4" &&
                   !button->parentWidget()->findChild<QTableWidget *>() && button->text() != "Edit Curve";
        };
        for (QPushButton *button : fake.parameterArea->findChildren<QPushButton *>("pushButton"))
            if (isWindowButton(button))
                buttons << button;
        // An index loop, because the body appends to the list. Buttons found in an opened window
        // are visited after those already queued, which walks the nested windows level by level.
        for (int i = 0; i < buttons.size(); ++i) {
            if (!buttons[i])
                continue;
            // Remembers the windows visible before the click, so the new one is recognised by
            // difference. Its title is not known here.
            QList<QWidget *> shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<NewQWidget *>(w) && w->isVisible())
                    shown << w;
            buttons[i]->click();
            QWidget *window = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (qobject_cast<NewQWidget *>(w) && w->isVisible() && !shown.contains(w))
                        window = w;
                return window != nullptr;
            }, 10000)) << qPrintable(buttons[i]->text());
            settle();
            ++opened;
            // Bounds the walk. The size is checked once for each window, so the list can pass 40:
            // at 39 entries, a window with five buttons brings it to 44.
            if (buttons.size() < 40)
                for (QPushButton *inner : window->findChildren<QPushButton *>("pushButton"))
                    if (isWindowButton(inner))
                        buttons << inner;
        }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<NewQWidget *>(w))
                w->close();
        uigentest::pumpFor(20);
    }
    // The total covers all seven modules, so a single module may have no such button.
    EXPECT_GE(opened, 3);
}
