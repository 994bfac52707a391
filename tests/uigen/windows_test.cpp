// Sub-windows: the group window and the one-index window with READ, WRITE, "+" and "-".
#include "cells/cellrequests.h"
#include "cells/cells.h"
#include "iqelement.h"
#include "log_capture.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>

#include <cjson/cJSON.h>

#include <thread>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::SignalRecorder;

namespace {

// Holds shortened refresh timings for its lifetime. The timings are static, so without the copy
// put back by the destructor they would leak into every later test of the same process.
struct FastTimers
{
    // Taken by the member initializer, which runs before the constructor body overwrites the
    // timings.
    CellRefreshTimings saved = UIGenerator::refreshTimings;
    FastTimers() { UIGenerator::refreshTimings = {5, 20, 40}; }
    ~FastTimers() { UIGenerator::refreshTimings = saved; }
};

// The window object made by the rebuild: found through its group box among the children of its visible window.
DataWinOneCombo *windowOf(QWidget *visible)
{
    // Searches all widgets, not just top-level ones, and matches on the subWindow pointer. The
    // result is null when no window object owns the visible widget.
    for (QObject *o : QApplication::allWidgets()) {
        auto *win = qobject_cast<DataWinOneCombo *>(o);
        if (win && win->subWindow == visible)
            return win;
    }
    return nullptr;
}

// Set-up that each test builds on its stack. Member order matters: the timings are shortened
// before the generator exists and restored last, and the generator, declared after the fake main
// window it points to, is destroyed before it.
struct Windows
{
    FastTimers timers;
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    Windows()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("board_ui.json"), uigentest::dataPath("board_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
    }
    ~Windows()
    {
        // The destructor body runs before any member is destroyed, so windows a test left open are
        // closed while the generator and the fake main window still exist.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<NewQWidget *>(w))
                w->close();
        // Gives the event loop a moment to finish what the closing queued, deferred deletions
        // included, before the members go.
        uigentest::pumpFor(10);
    }
    // The rebuild of the one-index window of tag, as "+", "-" and a read answer start it.
    DataWinOneCombo *openOneIndexWindow(const QString &tag)
    {
        generator->refreshCellTitle = "ModList";
        emit generator->signalReceiveFromToolServer(QString(), 1, tag, "WindowCellOneCombo");
        // Waits for both conditions, since a visible window alone does not mean that its cells are
        // all in place. A timeout gives null, which callers have to assert on.
        if (!pumpUntil([&] { return !generator->isGenerating() && shown(tag); }))
            return nullptr;
        return windowOf(shown(tag));
    }
    QWidget *shown(const QString &title) const
    {
        // The visibility test matters when a window is rebuilt: the closed one may still await
        // deletion under the same title and must not be found.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title && qobject_cast<NewQWidget *>(w))
                return w;
        return nullptr;
    }
};

} // namespace

TEST(SubWindows, EscapeClosesTitlesAndTheWindowGoesWithIt)
{
    Windows w;
    // A QPointer turns null when the object is deleted, which is how the end of this test notices
    // that the window object went with its visible window.
    QPointer<DataWin> win = w.generator->CreateDataWin(w.generator.get(), "/mod/st", QString::fromUtf8("Sté"));
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->subWindow->windowTitle(), "/mod/st");
    EXPECT_EQ(win->groupBox->title(), QString::fromUtf8("Sté"));
    EXPECT_TRUE(win->subWindow->isVisible());
    // With this attribute off, closing the sub-window cannot make Qt quit the application.
    EXPECT_FALSE(win->subWindow->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(win->pushButtonRead->isEnabled());
    EXPECT_TRUE(w.generator->isLiveTarget(win));

    // An ordinary key and Return must leave the window open. The pump after them gives a wrongly
    // queued deletion time to show before the checks.
    QTest::keyClick(win->subWindow, Qt::Key_A);
    QTest::keyClick(win->subWindow, Qt::Key_Return);
    uigentest::pumpFor(10);
    ASSERT_FALSE(win.isNull());
    EXPECT_TRUE(win->subWindow->isVisible());
    QTest::keyClick(win->subWindow, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return win.isNull(); }));
}

TEST(SubWindows, GroupWindowWriteSendsTheGroupAndStaysOpen)
{
    Windows w;
    DataWin *win = w.generator->CreateDataWin(w.generator.get(), "/mod/st", "St");
    // Kept apart from win, so that the last check does not read through a window object that the
    // click might have deleted.
    QPointer<NewQWidget> visible = win->subWindow;
    w.generator->refreshCellTitle = "Param"; // left by another cell: the window's WRITE is not a child-only one
    win->pushButtonWrite->click();
    ASSERT_TRUE(pumpUntil([&] { return w.fake.tcpWrites().size() == 1; }));
    // The path lies two levels below /mod/st, so a match shows that nested members are sent along
    // with the group.
    EXPECT_TRUE(w.fake.tcpWrites().first().contains(R"("op":"replace","path":"/mod/st/in/y","value":0.25)"));
    EXPECT_TRUE(visible && visible->isVisible());
}

TEST(SubWindows, OneIndexWindowPagesWriteAndStaysOpen)
{
    Windows w;
    ASSERT_NE(w.openOneIndexWindow("/module_calib/lst"), nullptr);
    QWidget *visible = w.shown("/module_calib/lst");
    DataWinOneCombo *win = windowOf(visible);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->groupBox->title(), "ModList");
    // Two list items give two combo entries and two pages. The labels count from one while indexes
    // and paths count from zero, so index 1 reads "2" and stands for /module_calib/lst/1.
    EXPECT_EQ(win->comboBox->count(), 2);
    EXPECT_EQ(win->stackedWidget->count(), 2);
    EXPECT_EQ(win->comboBox->itemText(1), "2");
    win->comboBox->setCurrentIndex(1);
    EXPECT_EQ(win->stackedWidget->currentIndex(), 1);

    win->pushButtonWrite->click();
    ASSERT_TRUE(pumpUntil([&] { return w.fake.tcpWrites().size() == 1; }));
    // The plain write: the replace patch of the whole list, item by item.
    EXPECT_TRUE(w.fake.tcpWrites().first().contains(R"({"op":"replace","path":"/module_calib/lst/1/id","value":2})"))
        << w.fake.tcpWrites().first().mid(24).constData();
    EXPECT_TRUE(visible->isVisible());
}

// "+" and "-" change the list, keep the root baseline equal to it without an undo
// step, close the window and open the rebuilt one; the last item stays.
TEST(SubWindows, PlusAndMinusReopenTheWindowRebuilt)
{
    // The list starts with two items, so "+" has to end at three and "-" at one.
    const struct
    {
        bool add;
        int entries;
    } rows[] = {{true, 3}, {false, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.add ? "+" : "-");
        Windows w;
        ASSERT_NE(w.openOneIndexWindow("/module_calib/lst"), nullptr);
        QPointer<QWidget> visible = w.shown("/module_calib/lst");
        QPointer<DataWinOneCombo> win = windowOf(visible);
        ASSERT_FALSE(win.isNull());
        // Remembered to show that the change adds no undo step.
        const int undo = w.fake.iqDocument()->undoPatches.size();
        win->comboBox->setCurrentIndex(1);
        (row.add ? win->pushButton_add : win->pushButton_remove)->click();
        // The old window object must be gone and the rebuild finished. Checking only the first
        // could find the new window half filled, or not yet there.
        ASSERT_TRUE(pumpUntil([&] { return win.isNull() && !w.generator->isGenerating(); }));
        QWidget *reopened = w.shown("/module_calib/lst");
        ASSERT_NE(reopened, nullptr);
        DataWinOneCombo *rebuilt = windowOf(reopened);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(rebuilt->comboBox->count(), row.entries);
        EXPECT_EQ(w.fake.iqDocument()->GetGroupArray("/module_calib/lst")->items.size(), row.entries);
        EXPECT_EQ(w.fake.iqDocument()->undoPatches.size(), undo);
        // Compares the baseline node with the live list. The last argument of cJSON_Compare makes
        // key names case sensitive.
        const cJSON *kept = IQGroupFilter::GetJsonNode("/module_calib/lst", w.fake.rootShadowCopy());
        EXPECT_TRUE(cJSON_Compare(kept, w.fake.iqDocument()->FindObject("/module_calib/lst")->jsonNode(), true));

        // Only the "-" row gets here, with one item left: a further "-" is logged and refused, and
        // the window stays.
        if (row.entries == 1) {
            LogCapture log;
            rebuilt->pushButton_remove->click();
            EXPECT_TRUE(log.contains("The last item stays:"));
            EXPECT_TRUE(reopened->isVisible());
        }
    }
}

// READ closes at once; the answer opens a new window with the board's values.
TEST(SubWindows, ReadClosesAndTheAnswerReopensWithTheBoardValues)
{
    Windows w;
    ASSERT_NE(w.openOneIndexWindow("/module_calib/lst"), nullptr);
    QPointer<DataWinOneCombo> win = windowOf(w.shown("/module_calib/lst"));
    // Cleared first, so the check after the click proves that READ itself registered the generator
    // for the answer.
    w.fake.setReplyGenerator(nullptr);
    win->pushButtonRead->click();
    // Checked without running the event loop in between, so the window has to be hidden within the
    // click itself.
    EXPECT_EQ(w.shown("/module_calib/lst"), nullptr);
    EXPECT_EQ(w.fake.replyGenerator(), w.generator.get());
    ASSERT_TRUE(pumpUntil([&] { return w.fake.tcpWrites().size() == 1; }));
    EXPECT_TRUE(w.fake.tcpWrites().first().contains(R"([{"op":"get","path":"/module_calib/lst"}])"));
    w.generator->refreshCellTitle = "Param"; // another cell pressed meanwhile
    // The answer holds three items where the list had two, so a count of three can only come from
    // rebuilding with the board's values.
    emit w.generator->signalReceiveFromToolServer(
        R"([{"path":"/module_calib/lst","value":[{"id":7,"g":70},{"id":8,"g":80},{"id":9,"g":90}]}])", 0, QString(),
        QString());
    ASSERT_TRUE(pumpUntil([&] { return w.shown("/module_calib/lst") && !w.generator->isGenerating(); }));
    DataWinOneCombo *reopened = windowOf(w.shown("/module_calib/lst"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->comboBox->count(), 3);
    EXPECT_EQ(reopened->comboBox->itemText(2), "3");
    EXPECT_EQ(w.fake.iqDocument()->GetElement("/module_calib/lst/2/g")->uintValue(), 90u);
}

// A request still queued for a window closed meanwhile reaches nothing.
TEST(SubWindows, RequestsForAClosedWindowAreDropped)
{
    Windows w;
    LogCapture log;
    QPointer<DataWinOneCombo> win = w.generator->CreateDataWinOneCombo(w.generator.get(), "/module_calib/lst", "L");
    // Keeps the bare address after the QPointer has turned null, as a request queued earlier
    // would.
    QWidget *target = win;
    win->subWindow->close();
    ASSERT_TRUE(pumpUntil([&] { return win.isNull(); }));
    EXPECT_FALSE(w.generator->isLiveTarget(target));
    // Emitted from a second thread. The join makes sure that both emits are over before the test
    // thread pumps its events.
    std::thread worker([&] {
        emit w.generator->SignalAppendDataBoolButtonOneCombo(target, 0, "/module_calib/lst/0/g", "G", true, "");
        emit w.generator->SignalOneComboCellRecoverComboSelection(target, 0);
    });
    worker.join();
    // Waits for the message of the second request. The first was emitted before it, so its message
    // can then be checked without another wait.
    ASSERT_TRUE(pumpUntil([&] { return log.contains("OneComboCellRecoverComboSelection: the target is gone"); }));
    EXPECT_TRUE(log.contains("AppendDataBoolButtonOneCombo: the target is gone, request dropped"));
}
