// The generator hub: the connection table, page generation with its lock, stopping
// a walk, and the slider rate limit.
#include "cells/cells.h"
#include "log_capture.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSemaphore>
#include <QSlider>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <thread>

// As in the program: the application-wide event filter is installed.
static auto *const appFilter = ::testing::AddGlobalTestEnvironment(new uigentest::AppFilterEnvironment);

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;
using uigentest::TraceLog;

namespace {

// ---------------------------------------------------------------------------
// Wiring: each signal emitted in a worker reaches its slot in the GUI thread.

struct Wire
{
    // The name the slot reports to the trace when it runs. The wiring test compares it with the
    // traced call, so it must match that text exactly, including the lower-case "slot" prefix of
    // the first two rows.
    const char *slot;
    int arguments; // the slot's parameter count
    // True where the emitting worker must wait until the slot has run. Ten rows set it: the five
    // that create cells or windows, the three array tables, the gamma push button and the DRC
    // curve push button.
    bool blocking;
    // Runs in the worker thread. The widget is the target cell; rows that don't need a target
    // ignore it, and most creation rows pass the generator itself as parent.
    std::function<void(UIGenerator &, QWidget *)> emitIt;
};

// These arrays have static storage because the DRC curve signal gets them with a count through a
// connection that doesn't block. Its slot can run after the emit has returned, when arrays local
// to the emitting lambda would be gone.
double pointsX[3] = {0, 1, 2};
double pointsY[3] = {0, 1, 4};
int controlX[2] = {0, 2};

// Builds the expected connection table with one row per signal. The tag and the list are captured
// by value, since the lambdas run later in a worker, after this function's locals are gone.
QList<Wire> wires()
{
    const QString t = QStringLiteral("/mod/tag");
    const QStringList list{"a", "b"};
    return {
        {"slotSendToToolServer", 3, false, [](UIGenerator &g, QWidget *) { emit g.signalSendToToolServer(0, "x", 1); }},
        {"slotReceiveFromToolServer", 4, false,
         [t](UIGenerator &g, QWidget *) { emit g.signalReceiveFromToolServer("[]", 0, t, "Cell"); }},
        {"CreateDataCell", 5, true, [t](UIGenerator &g, QWidget *) { emit g.SignalCreateDataCell(&g, t, "n", -1, 0); }},
        {"CreateDataCellOneCombo", 5, true,
         [t](UIGenerator &g, QWidget *) { emit g.SignalCreateDataCellOneCombo(&g, t, "n", -1, 0); }},
        {"CreateDataCellTwoCombo", 5, true,
         [t](UIGenerator &g, QWidget *) { emit g.SignalCreateDataCellTwoCombo(&g, t, "n", -1, 0); }},
        {"CreateDataWin", 3, true, [t](UIGenerator &g, QWidget *c) { emit g.SignalCreateDataWin(c, t, "n"); }},
        {"CreateDataWinOneCombo", 3, true,
         [t](UIGenerator &g, QWidget *) { emit g.SignalCreateDataWinOneCombo(&g, t, "n"); }},
        {"ShowHideDataCell", 2, false, [](UIGenerator &g, QWidget *c) { emit g.SignalShowHideDataCell(c, true); }},
        {"OneComboCellRecoverComboSelection", 2, false,
         [](UIGenerator &g, QWidget *c) { emit g.SignalOneComboCellRecoverComboSelection(c, 1); }},
        {"TwoComboCellSetLabelText", 3, false,
         [](UIGenerator &g, QWidget *c) { emit g.SignalTwoComboCellSetLabelText(c, "l", 1); }},
        {"TwoComboCellClearComboText", 1, false,
         [](UIGenerator &g, QWidget *c) { emit g.SignalTwoComboCellClearComboText(c); }},
        {"TwoComboCellAppendComboText", 3, false,
         [](UIGenerator &g, QWidget *c) { emit g.SignalTwoComboCellAppendComboText(c, "x", 2); }},
        {"TwoComboCellRecoverComboSelection", 3, false,
         [](UIGenerator &g, QWidget *c) { emit g.SignalTwoComboCellRecoverComboSelection(c, 1, 2); }},
        {"AppendDataTableWidget", 3, false, [t](UIGenerator &g, QWidget *c) { emit g.signalAppendDataTable(c, -1, t); }},
        {"AppendCCMatrixTableWidget", 3, false,
         [t](UIGenerator &g, QWidget *c) { emit g.signalAppendCCMatrixTable(c, -1, t); }},
        {"AppendDataTableEditString", 9, false,
         [t, list](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataTableEditString(c, 0, t, "l", "b", 1, 2, 3, list); }},
        {"AppendDataTableEditU32", 12, false,
         [t](UIGenerator &g, QWidget *c) {
             // 4000000000 and 4294967295 lie above the signed 32-bit maximum of 2147483647, so
             // they need the unsigned signal. The table test compares the number of arguments, not
             // their values.
             emit g.SignalAppendDataTableEditU32(c, 0, t, "l", "b", 1, 1, 2, {1u, 4000000000u}, 0u, 4294967295u, 0);
         }},
        {"AppendDataTableEditS32", 12, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataTableEditS32(c, 0, t, "l", "b", 0, 1, 2, {-1, 2}, -5, 5, 0); }},
        {"AppendDataTableEditDouble", 12, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataTableEditDouble(c, 0, t, "l", "b", 2, 1, 2, {0.5, 1.5}, 0.0, 2.0, 2);
         }},
        {"AppendDataTableOneComboWidget", 4, false,
         [t](UIGenerator &g, QWidget *c) { emit g.signalAppendDataTableOneCombo(c, 1, t, "i"); }},
        {"AppendCCMatrixTableOneComboWidget", 4, false,
         [t](UIGenerator &g, QWidget *c) { emit g.signalAppendCCMatrixTableOneCombo(c, 1, t, "i"); }},
        {"AppendDataTableEditOneComboString", 10, false,
         [t, list](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataTableEditOneComboString(c, 0, t, "l", "b", 0, 1, 2, list, "i");
         }},
        {"AppendDataTableEditOneComboU32", 13, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataTableEditOneComboU32(c, 0, t, "l", "b", 0, 1, 1, {7u}, 0u, 9u, 0, "i");
         }},
        {"AppendDataTableEditOneComboS32", 13, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataTableEditOneComboS32(c, 0, t, "l", "b", 0, 1, 1, {-7}, -9, 9, 0, "i");
         }},
        {"AppendDataTableEditOneComboDouble", 13, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataTableEditOneComboDouble(c, 0, t, "l", "b", 0, 1, 1, {0.25}, 0.0, 1.0, 2, "i");
         }},
        {"AppendDataTableTwoComboWidget", 4, false,
         [t](UIGenerator &g, QWidget *c) { emit g.signalAppendDataTableTwoCombo(c, 0, t, ""); }},
        {"AppendDataBoolButton", 5, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataBoolButton(c, -1, t, "l", true); }},
        {"AppendDataComboBox", 6, false,
         [t, list](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataComboBox(c, -1, t, "l", list, 1); }},
        {"AppendDataSpinAndSlide", 10, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataSpinAndSlide(c, -1, t, "l", 1, 1, 0, 2, 1, "double"); }},
        {"AppendDataLineEdit", 5, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataLineEdit(c, -1, t, "l", "v"); }},
        {"AppendDataBoolButtonOneCombo", 6, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataBoolButtonOneCombo(c, 0, t, "l", false, "i"); }},
        {"AppendDataComboBoxOneCombo", 7, false,
         [t, list](UIGenerator &g, QWidget *c) {
             // This signal takes eight arguments while the row expects seven at the slot: Qt lets
             // a slot take fewer parameters than its signal and leaves out the trailing ones. The
             // two texts differ so that a mix-up can be told apart; the next test checks which one
             // arrives.
             emit g.SignalAppendDataComboBoxOneCombo(c, 0, t, "l", list, 0, "index text", "");
         }},
        {"AppendDataSpinAndSlideOneCombo", 11, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataSpinAndSlideOneCombo(c, 0, t, "l", 1, 1, 0, 2, 1, "uint", "i");
         }},
        {"AppendDataLineEditOneCombo", 6, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataLineEditOneCombo(c, 0, t, "l", "v", "i"); }},
        {"AppendDataBoolButtonTwoCombo", 5, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataBoolButtonTwoCombo(c, 0, t, "l", true); }},
        {"AppendDataComboBoxTwoCombo", 6, false,
         [t, list](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataComboBoxTwoCombo(c, 0, t, "l", list, 0); }},
        {"AppendDataSpinAndSlideTwoCombo", 10, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataSpinAndSlideTwoCombo(c, 0, t, "l", 1, 1, 0, 2, 1, "int"); }},
        {"AppendDataLineEditTwoCombo", 5, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataLineEditTwoCombo(c, 0, t, "l", "v"); }},
        {"AppendDataPushButtonForCell", 6, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataPushButtonForCell(c, -1, t, "l", "b", nullptr); }},
        {"AppendDataPushButtonForOneCombo", 6, false,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataPushButtonForOneCombo(c, -1, t, "l", "b", nullptr); }},
        {"AppendDataPushButtonOneComboIQGroup", 7, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataPushButtonOneComboIQGroup(c, 0, t, "l", "b", nullptr, "i");
         }},
        {"AppendDataPushButtonOneComboIQGroupArray", 7, false,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataPushButtonOneComboIQGroupArray(c, 0, t, "l", "b", nullptr, "i");
         }},
        {"AppendDataForUIArrayTable", 6, true,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataForUIArrayTable(c, -1, t, "l", nullptr, true); }},
        {"AppendDataForOneComboUIArrayTable", 7, true,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataForOneComboUIArrayTable(c, 0, t, "l", nullptr, false, "i");
         }},
        {"AppendDataForTwoComboUIArrayTable", 6, true,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataForTwoComboUIArrayTable(c, 0, t, "l", nullptr, true); }},
        {"DataChartAddGammaSpline", 6, false,
         [](UIGenerator &g, QWidget *) { emit g.SignalDataChartAddGammaSpline(nullptr, 20, "gamma", Qt::red, 2, true); }},
        {"AppendDataPushButtonForUIGamma", 6, true,
         [t](UIGenerator &g, QWidget *c) { emit g.SignalAppendDataPushButtonForUIGamma(c, -1, t, "l", "b", nullptr); }},
        {"DataChartAddDrcCompressCurve", 10, false,
         [](UIGenerator &g, QWidget *) {
             emit g.SignalDataChartAddDrcCompressCurve(nullptr, pointsX, pointsY, 3, controlX, 2, "drc", Qt::blue, 1,
                                                        false);
         }},
        {"AppendDataPushButtonForDrcCompressCurveUI", 6, true,
         [t](UIGenerator &g, QWidget *c) {
             emit g.SignalAppendDataPushButtonForDrcCompressCurveUI(c, -1, t, "l", "b", nullptr);
         }},
    };
}

} // namespace

// Goes through the table and emits each signal from a fresh thread while this thread, the GUI
// thread, pumps events. The trace then shows which slot ran, in which thread and with how many
// arguments.
TEST(UIGeneratorWiring, EverySignalReachesItsSlotInTheGuiThread)
{
    LogCapture log;
    FakeMainWindow fake;
    UIGenerator generator(&fake);
    QWidget cell;
    TraceLog trace;
    const QList<Wire> table = wires();
    // A new row means raising this number, and the blocking count below if the row blocks. The
    // fixed totals keep a row from being lost or a flag from being flipped unnoticed.
    ASSERT_EQ(table.size(), 49);
    int blocking = 0;
    for (const Wire &wire : table)
        blocking += wire.blocking;
    EXPECT_EQ(blocking, 10);

    for (const Wire &wire : table) {
        SCOPED_TRACE(wire.slot);
        // Clears the previous row's call, so the size checks below count from zero.
        trace.clear();
        std::atomic<bool> done{false};
        // Starts at -1 so that an emit that has not returned can't be taken for one that returned
        // with zero traced calls.
        std::atomic<int> tracedWhenEmitReturned{-1};
        std::thread worker([&] {
            wire.emitIt(generator, &cell);
            // Reads the trace directly after the emit. For a blocking connection the slot's call
            // must already be there, so the value is 1. For a queued one it may be 0 or 1,
            // depending on how quickly the GUI thread pumps, which is why it is checked for
            // blocking rows alone.
            tracedWhenEmitReturned = trace.calls().size();
            done = true;
        });
        // Pumping has to come before the join. A blocking emit waits for the GUI thread to run the
        // slot, so joining first would leave the two threads waiting for each other. Both
        // conditions are needed: a queued emit can be done before its slot has run.
        EXPECT_TRUE(pumpUntil([&] { return done.load() && !trace.calls().isEmpty(); }));
        worker.join();
        const QList<generatortrace::Call> calls = trace.calls();
        // Exactly one call: zero would mean a missing connection, two a signal that is connected
        // twice. The worker is already joined, so leaving the test here doesn't destroy a running
        // thread.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].slot, QString(wire.slot));
        EXPECT_EQ(calls[0].thread, qApp->thread());
        EXPECT_EQ(calls[0].args.size(), wire.arguments);
        if (wire.blocking)
            EXPECT_EQ(tracedWhenEmitReturned.load(), 1) << "a blocking call returned before its slot ran";
    }
    // Qt logs this text when a queued connection carries an argument type it has no registration
    // for, and then drops the call. The capture spans the whole table, so one check covers all
    // rows.
    EXPECT_FALSE(log.contains("Cannot queue arguments")) << log.text().toStdString();
}

// The table above checks the argument count but not which value lands where. Here the seventh and
// eighth signal arguments are different texts, and the slot's last argument, args[6], must be the
// seventh one.
TEST(UIGeneratorWiring, OneComboComboBoxTakesTheSeventhArgumentAsIndexText)
{
    FakeMainWindow fake;
    UIGenerator generator(&fake);
    QWidget cell;
    TraceLog trace;
    std::thread worker([&] {
        emit generator.SignalAppendDataComboBoxOneCombo(&cell, 2, "/m/e", "label", {"x", "y"}, 1, "item 3", "dropped");
    });
    // Joining before pumping works here because this connection doesn't block: the emit queues the
    // call and returns, and the pump below runs the slot.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return !trace.calls().isEmpty(); }));
    const QVariantList args = trace.calls()[0].args;
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[6].toString(), "item 3");
    EXPECT_EQ(args[4].toStringList(), QStringList({"x", "y"}));
}

// Calls the builders directly on the GUI thread, with a main window that has loaded no document.
// Window creation still has to work, while requests that lack a node or a target must leave no row
// and send nothing.
TEST(UIGeneratorWiring, BuildersWithoutNodeOrTargetBuildNothing)
{
    LogCapture log;
    FakeMainWindow fake;
    UIGenerator generator(&fake);
    EXPECT_TRUE(log.contains("UIGenerator init."));
    // The window is created on the generator as parent, but the unique_ptr deletes it first, as it
    // is declared after the generator. A QObject takes itself off its parent's child list when it
    // is deleted, so it isn't deleted twice.
    std::unique_ptr<DataWin> window(generator.CreateDataWin(&generator, "/mod", "Param"));
    ASSERT_NE(window, nullptr);
    // With no document loaded, the write returns 1, and the last check of this test expects no TCP
    // write from it.
    EXPECT_EQ(generator.slotWriteCellData("/mod/gain"), 1);
    // No document: no node, no row.
    generator.AppendDataLineEdit(window.get(), -1, "/mod/name", "Name", "v");
    EXPECT_EQ(window->verticalLayout_2->count(), 0);
    // A target that is not (or no longer) a live cell or window of this generator.
    generator.AppendDataLineEdit(nullptr, -1, "/mod/other", "Name", "v");
    EXPECT_TRUE(log.contains("AppendDataLineEdit: the target is gone, request dropped"));
    // This path has no node either, so a request that got past the target check would have had a
    // missing control to report. The absence of that message shows that the request ended at the
    // target check.
    EXPECT_FALSE(log.contains("no control for /mod/other"));
    EXPECT_TRUE(fake.tcpWrites().isEmpty());
}

// ---------------------------------------------------------------------------
// Page generation.

namespace {

// Setup shared by the generation and stopping tests: a main window with the sample page loaded, a
// generator tied to its page layout, and the cells a test made itself. The generator sits in a
// unique_ptr so that a test can destroy it in the middle of a walk.
struct Generation
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;
    // Cells are made without a parent, so the destructor deletes them. If something else has
    // deleted one by then, its QPointer reads null and the delete does nothing.
    QList<QPointer<DataCell>> cells;

    Generation()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("page_ui.json"), uigentest::dataPath("page_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
    }
    ~Generation()
    {
        // The generator goes first, so that its walk has ended before the cells it may be filling
        // are deleted.
        generator.reset();
        for (const QPointer<DataCell> &cell : cells)
            delete cell.data();
    }
    IQObject *node(const QString &path) { return fake.iqDocument()->FindObject(path); }

    // Cells made beside the creation slot, so a test can act at each creation.
    void createRealCells(std::function<void()> onCreate = {})
    {
        // Without this disconnect both the generator's own slot and the lambda would answer the
        // signal, giving two cells and two traced calls for one request.
        QObject::disconnect(generator.get(), &UIGenerator::SignalCreateDataCell, generator.get(),
                            &UIGenerator::CreateDataCell);
        // The generator is the context object, so the lambda runs in the GUI thread. The
        // connection stays blocking as in the real wiring, because the worker needs the returned
        // cell to go on.
        QObject::connect(
            generator.get(), &UIGenerator::SignalCreateDataCell, generator.get(),
            [this, onCreate](UIGenerator *parent, QString tag, QString title, int index, int flag) -> DataCell * {
                // The replaced slot no longer traces this call, so the lambda does it under the
                // same name and with the same arguments. Expected lists therefore hold with real
                // cells or without.
                generatortrace::trace("CreateDataCell", parent, tag, title, index, flag);
                auto *cell = new DataCell(nullptr, tag, title, index, flag);
                cells.append(cell);
                // The worker is still waiting in its emit at this point and the lock is held, so
                // the callback can act in the middle of a walk. It runs for each create request,
                // not just the first.
                if (onCreate)
                    onCreate();
                return cell;
            },
            Qt::BlockingQueuedConnection);
    }

    // "Slot arg arg ...", nodes by path, cells as "cell", null as "null".
    QString describe(const generatortrace::Call &call) const
    {
        QStringList parts{call.slot};
        for (int i = 0; i < call.args.size(); ++i) {
            const QVariant &arg = call.args[i];
            // Pointers arrive as void*, so their meaning comes from their position. For example,
            // the arguments (generator, "/mod", "Param", -1, 0) of CreateDataCell become
            // "CreateDataCell gen /mod Param -1 0". The cast to IQObject is valid for the second
            // argument of WalkGroup, which is a node; its first is a cell or null.
            if (arg.userType() == QMetaType::VoidStar) {
                void *p = arg.value<void *>();
                if (!p)
                    parts << "null";
                else if (p == generator.get())
                    parts << "gen";
                else if (call.slot == "WalkGroup" && i == 1)
                    parts << static_cast<IQObject *>(p)->fullPath;
                else
                    parts << "cell";
            } else {
                parts << arg.toString();
            }
        }
        return parts.join(' ');
    }
};

} // namespace

// Checks the order of a page walk. For /mod, the expected list creates the "Param" cell, walks
// gain and exp into it, and then walks the four entries again with a null cell. /groups goes
// straight to the null-cell pass, and /hidden and /empty have no steps at all but must still
// finish.
TEST(UIGeneratorGeneration, WalkOrderAndFlag)
{
    const struct
    {
        const char *group;
        int flag;
        // False keeps the generator's own creation slot connected, so the same order is checked
        // with and without the test's replacement.
        bool realCells;
        QStringList expected;
    } rows[] = {
        {"/mod", 0, true,
         {"CreateDataCell gen /mod Param -1 0", "WalkGroup cell /mod/gain 0", "WalkGroup cell /mod/exp 0",
          "WalkGroup null /mod/gain 0", "WalkGroup null /mod/sub 0", "WalkGroup null /mod/exp 0",
          "WalkGroup null /mod/list 0"}},
        {"/mod", 1, true,
         {"CreateDataCell gen /mod Param -1 1", "WalkGroup cell /mod/gain 1", "WalkGroup cell /mod/exp 1",
          "WalkGroup null /mod/gain 1", "WalkGroup null /mod/sub 1", "WalkGroup null /mod/exp 1",
          "WalkGroup null /mod/list 1"}},
        // The creation slot itself makes the cells.
        {"/mod", 0, false,
         {"CreateDataCell gen /mod Param -1 0", "WalkGroup cell /mod/gain 0", "WalkGroup cell /mod/exp 0",
          "WalkGroup null /mod/gain 0", "WalkGroup null /mod/sub 0", "WalkGroup null /mod/exp 0",
          "WalkGroup null /mod/list 0"}},
        {"/groups", 0, true, {"WalkGroup null /groups/a 0", "WalkGroup null /groups/b 0"}},
        {"/hidden", 0, true, {}},
        {"/empty", 1, true, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.group << " flag " << row.flag << (row.realCells ? "" : " no cells"));
        Generation g;
        if (row.realCells)
            g.createRealCells();
        // Collects the steps that ran while the lock was free, despite the name, so it must stay
        // empty.
        QStringList lockedAt;
        int finished = 0;
        QStringList seen;
        // The page walk's own steps; the cells' contents are the group walker's.
        generatortrace::setSink([&](const generatortrace::Call &call) {
            // The third argument of CreateDataCell is the title. Walking /mod/sub creates a member
            // cell too, with another title; this filter keeps such calls out of the list.
            if (call.slot != "WalkGroup" && (call.slot != "CreateDataCell" || call.args[2].toString() != "Param"))
                return;
            seen << g.describe(call);
            if (!g.generator->isGenerating())
                lockedAt << call.slot;
        });
        // The signal must come after the lock is released and after the last step. Comparing the
        // list inside the handler catches a signal sent too early, which the comparison after the
        // pump could miss.
        QObject::connect(g.generator.get(), &UIGenerator::generationFinished, [&] {
            ++finished;
            EXPECT_FALSE(g.generator->isGenerating());
            EXPECT_EQ(seen, row.expected) << "generationFinished before the last call";
        });
        IQObject *group = g.node(row.group);
        ASSERT_NE(group, nullptr);
        g.generator->GenerateGroupUIWithRWFlag(group, row.flag);
        // No events have been pumped yet. The lock must thus be taken by the call itself, not
        // later by the worker, and must not be released before the event loop runs, even for an
        // empty group.
        EXPECT_TRUE(g.generator->isGenerating());
        EXPECT_TRUE(pumpUntil([&] { return finished > 0; }));
        // The sink refers to locals of this loop pass, so it is removed before they go out of
        // scope.
        generatortrace::setSink({});
        EXPECT_EQ(seen, row.expected);
        EXPECT_TRUE(lockedAt.isEmpty()) << "lock free during " << lockedAt.join(", ").toStdString();
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(g.generator->isGenerating());
    }
}

TEST(UIGeneratorGeneration, NullGroupLeavesTheLockFree)
{
    Generation g;
    TraceLog trace;
    g.generator->GenerateGroupUI(nullptr);
    EXPECT_FALSE(g.generator->isGenerating());
    // Gives a walk that was started by mistake time to show up in the trace.
    uigentest::pumpFor(50);
    EXPECT_TRUE(trace.calls().isEmpty());
}

// Checks two things at once: the old page is taken down inside the call while its widgets are
// deleted later, and a request that arrives during a walk has no effect.
TEST(UIGeneratorGeneration, OldPageLeavesAtOnceAndABusyRequestIsDropped)
{
    Generation g;
    QPointer<QWidget> oldA = new QWidget(g.fake.parameterArea);
    QPointer<QWidget> oldB = new QWidget(g.fake.parameterArea);
    g.fake.pageLayout->addWidget(oldA);
    g.fake.pageLayout->addWidget(oldB);

    // While the worker waits in its create call, a new request comes in.
    QPointer<QWidget> pageCell;
    // The callback adds a widget to the page and then asks for /groups while the /mod walk holds
    // the lock. If that request were accepted, it would clear the page and take the new widget
    // with it, so the widget's survival shows that it was dropped.
    g.createRealCells([&] {
        pageCell = new QWidget(g.fake.parameterArea);
        g.fake.pageLayout->addWidget(pageCell);
        g.generator->GenerateGroupUI(g.node("/groups"));
    });
    TraceLog trace;
    g.generator->GenerateGroupUI(g.node("/mod"));
    // Checked before any pumping: the layout is empty as soon as the call returns. The old widgets
    // still exist, but have no parent and are hidden, so they can't show up beside the new page.
    EXPECT_EQ(g.fake.pageLayout->count(), 0);
    ASSERT_FALSE(oldA.isNull());
    EXPECT_EQ(oldA->parentWidget(), nullptr);
    EXPECT_FALSE(oldA->isVisible());

    // Pumping serves the worker's create calls and also lets the delayed deletes of the old
    // widgets happen.
    EXPECT_TRUE(pumpUntil([&] { return !g.generator->isGenerating(); }));
    EXPECT_TRUE(oldA.isNull());
    EXPECT_TRUE(oldB.isNull());
    // The dropped request neither emptied the page nor walked its group.
    EXPECT_FALSE(pageCell.isNull());
    // A widget without this property gives an empty string, which doesn't start with /groups, so
    // the callback's plain widgets pass.
    for (int i = 0; i < g.fake.pageLayout->count(); ++i)
        EXPECT_FALSE(g.fake.pageLayout->itemAt(i)->widget()->property("cellTagName").toString().startsWith("/groups"));
    for (const generatortrace::Call &call : trace.calls())
        if (call.slot == "WalkGroup")
            EXPECT_FALSE(static_cast<IQObject *>(call.args[1].value<void *>())->fullPath.startsWith("/groups"));
}

// Rounds 0, 2 and 4 generate /mod and make one "Param" cell each; rounds 1 and 3 generate /groups,
// which makes none. The total of 3 would be lower if a request after a finished walk were dropped.
TEST(UIGeneratorGeneration, AFreedLockServesTheNextRequest)
{
    Generation g;
    TraceLog trace;
    for (int round = 0; round < 5; ++round) {
        g.generator->GenerateGroupUI(g.node(round % 2 ? "/groups" : "/mod"));
        ASSERT_TRUE(pumpUntil([&] { return !g.generator->isGenerating(); }));
    }
    int paramCells = 0;
    for (const generatortrace::Call &call : trace.calls())
        paramCells += call.slot == "CreateDataCell" && call.args[2].toString() == "Param";
    EXPECT_EQ(paramCells, 3);
}

// ---------------------------------------------------------------------------
// Stopping.

namespace {

// Holds every thread of the global pool until released.
struct BusyPool
{
    QSemaphore gate;
    int threads;
    std::atomic<int> started{0};
    int previousMax;

    explicit BusyPool(int count) : threads(count), previousMax(QThreadPool::globalInstance()->maxThreadCount())
    {
        // Limits the pool to exactly the number of blockers, so no spare thread is left for a
        // walk.
        QThreadPool::globalInstance()->setMaxThreadCount(count);
        for (int i = 0; i < count; ++i)
            QThreadPool::globalInstance()->start([this] {
                ++started;
                gate.acquire();
            });
        // Waits until the blockers are really running. Otherwise a walk queued right after the
        // constructor could get a thread first.
        while (started.load() < count)
            QThread::msleep(1);
    }
    ~BusyPool()
    {
        // One permit per blocker. The wait that follows must come before the members are
        // destroyed, since the blockers use the gate, and before the old thread limit is put back.
        gate.release(threads);
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(previousMax);
    }
};

// Reconnects the create signal so the test learns when the worker is about to
// wait in it (the blocking connection then comes second).
void signalBeforeCreate(UIGenerator *generator, QSemaphore *entered)
{
    // Slots run in the order in which they were connected, so the real slot has to be removed and
    // connected again behind the marker. The marker uses a direct connection and therefore runs in
    // the worker, even while the GUI thread is not pumping.
    QObject::disconnect(generator, &UIGenerator::SignalCreateDataCell, generator, &UIGenerator::CreateDataCell);
    QObject::connect(
        generator, &UIGenerator::SignalCreateDataCell, generator,
        [entered](UIGenerator *, QString, QString, int, int) -> DataCell * {
            entered->release();
            return nullptr;
        },
        Qt::DirectConnection);
    QObject::connect(generator, &UIGenerator::SignalCreateDataCell, generator, &UIGenerator::CreateDataCell,
                     Qt::BlockingQueuedConnection);
}

} // namespace

// Both pool threads are held, so the walk is still queued when its generator is destroyed. The
// destructor must return without waiting for the walk to get a thread, because the pool is
// released only at the end of the block. After that, no step may run.
TEST(UIGeneratorStopping, DestroyBeforeTheWalkStarts)
{
    Generation g;
    TraceLog trace;
    {
        BusyPool pool(2);
        g.generator->GenerateGroupUI(g.node("/mod"));
        EXPECT_TRUE(g.generator->isGenerating());
        g.generator.reset();
    }
    uigentest::pumpFor(100);
    EXPECT_TRUE(trace.calls().isEmpty());
}

TEST(UIGeneratorStopping, DestroyWhileBlockedInItsCreateCall)
{
    Generation g;
    QSemaphore entered;
    signalBeforeCreate(g.generator.get(), &entered);
    TraceLog trace;
    g.generator->GenerateGroupUI(g.node("/mod"));
    // Waits on the semaphore without pumping, so the create request can't be served in the
    // meantime. The 5000 ms limit turns a walk that doesn't start into a failure instead of a
    // hang.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    QThread::msleep(50); // the worker now waits for the GUI thread
    // The worker waits for this thread and the destructor runs on this thread, so merely waiting
    // for the worker would hang both. The blocked call has to be let go without running its slot,
    // which the empty trace confirms.
    g.generator.reset();
    uigentest::pumpFor(100);
    EXPECT_TRUE(trace.calls().isEmpty()) << trace.names().join(", ").toStdString();
}

// Stopping when no walk is running must not emit generationFinished, neither before the first walk
// nor after one has ended, and must not keep the next request from being served.
TEST(UIGeneratorStopping, StopAfterTheWalkAndStopAnIdleGenerator)
{
    Generation g;
    int finished = 0;
    QObject::connect(g.generator.get(), &UIGenerator::generationFinished, [&] { ++finished; });
    g.generator->stopGeneration();
    EXPECT_EQ(finished, 0);
    g.generator->GenerateGroupUI(g.node("/mod"));
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    g.generator->stopGeneration();
    EXPECT_EQ(finished, 1);
    // Stopped generators serve the next request.
    TraceLog trace;
    g.generator->GenerateGroupUI(g.node("/groups"));
    ASSERT_TRUE(pumpUntil([&] { return finished == 2; }));
    // The trace was set up after the /mod walk, so it holds the steps of /groups alone: one for
    // /groups/a and one for /groups/b.
    EXPECT_EQ(trace.names().count("WalkGroup"), 2);
    g.generator.reset();
}

// Brings the walks of two generators to their first create call, then stops one. Its pending call
// must be dropped while the other walk still runs to its end.
TEST(UIGeneratorStopping, StopOneWhileAnotherWalks)
{
    Generation g;
    UIGenerator other(&g.fake);
    QSemaphore entered;
    signalBeforeCreate(g.generator.get(), &entered);
    signalBeforeCreate(&other, &entered);
    std::atomic<int> stoppedCalls{0};
    std::atomic<int> otherCalls{0};
    UIGenerator *stopped = g.generator.get();
    // Connected last, so these counters run after the marker and the real slot. Being blocking,
    // they count in the GUI thread, and a dropped create request leaves its counter untouched.
    QObject::connect(&other, &UIGenerator::SignalCreateDataCell, &other,
                     [&](UIGenerator *, QString, QString, int, int) -> DataCell * {
                         ++otherCalls;
                         return nullptr;
                     }, Qt::BlockingQueuedConnection);
    QObject::connect(stopped, &UIGenerator::SignalCreateDataCell, stopped,
                     [&](UIGenerator *, QString, QString, int, int) -> DataCell * {
                         ++stoppedCalls;
                         return nullptr;
                     }, Qt::BlockingQueuedConnection);
    int otherFinished = 0;
    QObject::connect(&other, &UIGenerator::generationFinished, [&] { ++otherFinished; });

    stopped->GenerateGroupUI(g.node("/mod"));
    other.GenerateGroupUI(g.node("/mod"));
    // Two permits mean one from each generator: after its marker a worker is stuck in the blocking
    // call, so it can't release a second one before this thread pumps.
    ASSERT_TRUE(entered.tryAcquire(2, 5000));
    QThread::msleep(50);
    stopped->stopGeneration();
    // Checked without pumping: the stopped generator's lock is free as soon as stopGeneration
    // returns, and the other one's is still held.
    EXPECT_FALSE(stopped->isGenerating());
    EXPECT_TRUE(other.isGenerating());
    ASSERT_TRUE(pumpUntil([&] { return otherFinished == 1; }));
    uigentest::pumpFor(50);
    // "Param" and the member cell of /mod/sub.
    EXPECT_EQ(otherCalls.load(), 2);
    EXPECT_EQ(stoppedCalls.load(), 0);
}

// ---------------------------------------------------------------------------
// Slider rate limit.

namespace {

// One event of a scenario: the clock reading in milliseconds, the event to send, the name that
// picks the slider, and whether eventFilter must return true, which in Qt stops the event.
struct Step
{
    qint64 time;
    QEvent::Type type;
    const char *objectName;
    bool swallowed;
};

// Calls the filter directly, so the result depends on the gates alone and not on how a slider
// handles the event.
bool filterOnce(UIGenerator &generator, QWidget &target, QEvent::Type type)
{
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        QKeyEvent key(type, Qt::Key_Right, Qt::NoModifier);
        return generator.eventFilter(&target, &key);
    }
    // For a release, Qt reports the buttons still held down afterwards, hence NoButton there.
    QMouseEvent mouse(type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    return generator.eventFilter(&target, &mouse);
}

} // namespace

// Feeds timed events through a fake clock. Keys have a gate of 100 ms and mouse presses one of 500
// ms, each counted from the last press that passed. In the third row the press at 60 is swallowed,
// yet the one at 100 passes, because the gate still counts from 0.
TEST(UIGeneratorSliderGates, PressesAreRateLimited)
{
    qint64 now = 0;
    FakeMainWindow fake;
    UIGenerator generator(&fake);
    QSlider slider;
    slider.setObjectName("horizontalSlider");
    QSlider other;
    other.setObjectName("verticalSlider");
    const auto K = QEvent::KeyPress, M = QEvent::MouseButtonPress, D = QEvent::MouseButtonDblClick,
               R = QEvent::MouseButtonRelease, KR = QEvent::KeyRelease;
    const char *S = "horizontalSlider";
    const struct
    {
        const char *name;
        QList<Step> steps;
    } rows[] = {
        {"first presses pass", {{0, K, S, false}, {0, M, S, false}}},
        {"key gate: inside swallowed, at its end passes", {{0, K, S, false}, {99, K, S, true}, {100, K, S, false}}},
        {"swallowed presses do not extend the gate", {{0, K, S, false}, {60, K, S, true}, {100, K, S, false}}},
        {"mouse gate: 500 ms", {{0, M, S, false}, {499, M, S, true}, {500, M, S, false}, {501, M, S, true}}},
        {"a double-click counts as a press", {{0, M, S, false}, {10, D, S, true}, {600, D, S, false}, {700, M, S, true}}},
        {"releases pass", {{0, M, S, false}, {1, R, S, false}, {2, K, S, false}, {3, KR, S, false}, {4, KR, S, false}}},
        {"gates are separate", {{0, K, S, false}, {1, M, S, false}, {2, K, S, true}}},
        {"other object names untouched",
         {{0, K, "verticalSlider", false}, {1, K, "verticalSlider", false}, {2, K, S, false},
          {3, K, "verticalSlider", false}, {4, M, "verticalSlider", false}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row because setting the clock must also reopen the gates. The first
        // two rows both begin with a key press at time 0, and the second would be swallowed if the
        // gate from the first still held.
        UIGenerator::setSliderGateClock([&now] { return now; });
        for (const Step &step : row.steps) {
            SCOPED_TRACE(testing::Message() << "t=" << step.time << " type " << step.type);
            now = step.time;
            QSlider &target = QLatin1String(step.objectName) == QLatin1String(S) ? slider : other;
            EXPECT_EQ(filterOnce(generator, target, step.type), step.swallowed);
        }
    }
    // The clock is static and refers to a local variable, so it has to be reset before that
    // variable is gone.
    UIGenerator::setSliderGateClock({});
}

// The gates are shared by the generators. Presses passed by the first at 1000 still block the
// second at 1050, after the first is destroyed. The key gate opens at 1100 and the mouse gate at
// 1500, so reopening must not depend on the first generator being alive.
TEST(UIGeneratorSliderGates, SharedGatesReopenAfterTheirGeneratorIsGone)
{
    qint64 now = 1000;
    UIGenerator::setSliderGateClock([&now] { return now; });
    FakeMainWindow fake;
    QSlider slider;
    slider.setObjectName("horizontalSlider");
    auto first = std::make_unique<UIGenerator>(&fake);
    UIGenerator second(&fake);
    EXPECT_FALSE(filterOnce(*first, slider, QEvent::KeyPress));
    EXPECT_FALSE(filterOnce(*first, slider, QEvent::MouseButtonPress));
    first.reset();
    now = 1050;
    EXPECT_TRUE(filterOnce(second, slider, QEvent::KeyPress));
    EXPECT_TRUE(filterOnce(second, slider, QEvent::MouseButtonPress));
    now = 1100;
    EXPECT_FALSE(filterOnce(second, slider, QEvent::KeyPress));
    now = 1500;
    EXPECT_FALSE(filterOnce(second, slider, QEvent::MouseButtonPress));
    UIGenerator::setSliderGateClock({});
}

// Sends real events through Qt to an installed filter. The key at 0 moves the slider to 1, the one
// at 40 is swallowed and leaves it there, and the one at 140 is past the 100 ms gate and moves it
// to 2.
TEST(UIGeneratorSliderGates, InstalledOnASliderItSwallowsTheEvent)
{
    qint64 now = 0;
    UIGenerator::setSliderGateClock([&now] { return now; });
    FakeMainWindow fake;
    UIGenerator generator(&fake);
    QSlider slider(Qt::Horizontal);
    slider.setObjectName("horizontalSlider");
    slider.setRange(0, 100);
    slider.installEventFilter(&generator);
    slider.show();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&slider, &right);
    EXPECT_EQ(slider.value(), 1);
    now = 40;
    QApplication::sendEvent(&slider, &right);
    EXPECT_EQ(slider.value(), 1);
    now = 140;
    QApplication::sendEvent(&slider, &right);
    EXPECT_EQ(slider.value(), 2);
    UIGenerator::setSliderGateClock({});
}
