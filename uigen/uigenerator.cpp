/*
 * Builds configuration pages by running a walk over a group of the model on the global thread pool
 * while this object's slots make the widgets in the GUI thread. A request takes the generation
 * lock, clears the old page and starts a task; the walk emits signals that connectBuilders wired
 * to the builder slots, then queues a final call that lays out the page and frees the lock.
 * Stopping sets a cancel flag, drops the calls still posted to this object and waits for the task
 * to return. The lock, the cancel flag and the task are the state both threads depend on.
 * Separately, an event filter limits how fast presses reach sliders, with gates shared by all
 * generators.
 */
#include "uigenerator.h"

#include "cells/cells.h"
#include "datachart.h"
#include "flowlayout.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqobject.h"
#include "metatypes.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsEffect>
#include <QMetaType>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <optional>

// qRegisterMetaType needs these declarations for raw pointers to plain types; they must stand at
// global scope, before the registration below.
Q_DECLARE_METATYPE(const char *)
Q_DECLARE_METATYPE(double *)
Q_DECLARE_METATYPE(int *)

// One page walk or cell rebuild on the global pool. The pool does not own it (autoDelete off), so
// the generator can take it back while it waits and knows when run() has returned.
class PageWalkTask : public QRunnable
{
public:
    // Auto deletion has to be off before the task is started, since walkTask owns the object and
    // would otherwise free it a second time.
    explicit PageWalkTask(std::function<void()> body) : body(std::move(body)) { setAutoDelete(false); }

    void run() override
    {
        body();
        // Must stay the last access to this object: once the flag reads true, the GUI thread may
        // destroy the task.
        returned.store(true);
    }

    std::function<void()> body;
    std::atomic<bool> returned{false};
};

namespace {

// Types of queued arguments the model's registration leaves out. An unregistered
// type is dropped by Qt with a warning only.
void registerGeneratorMetaTypes()
{
    // The static's initializer runs once per process, however many generators are constructed, and
    // C++ makes that initialization thread-safe.
    static const bool done = [] {
        registerIqMetaTypes();
        // The registered name has to match the type as spelled in the signal signature, because a
        // queued emission can look its argument types up by name.
        qRegisterMetaType<IQObject *>("IQObject*");
        qRegisterMetaType<IQGroup *>("IQGroup*");
        qRegisterMetaType<IQGroupArray *>("IQGroupArray*");
        qRegisterMetaType<IQElement *>("IQElement*");
        qRegisterMetaType<DataChartView *>("DataChartView*");
        qRegisterMetaType<UIGenerator *>("UIGenerator*");
        qRegisterMetaType<const char *>("const char*");
        qRegisterMetaType<double *>("double*");
        qRegisterMetaType<int *>("int*");
        return true;
    }();
    Q_UNUSED(done);
}

// Program-wide slider gates: the time of the last accepted key press and mouse press.
struct SliderGates
{
    // An empty value means the gate is open, so the first press passes whatever the clock reads.
    std::optional<qint64> lastKey;
    std::optional<qint64> lastMouse;
    std::function<qint64()> clock;
};

SliderGates &sliderGates()
{
    static SliderGates gates;
    return gates;
}

// Only differences between two readings are used, so the default clock may start at zero on its
// first call.
qint64 gateNow()
{
    SliderGates &gates = sliderGates();
    if (gates.clock)
        return gates.clock();
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

// True when the gate lets this press through (and closes it behind it).
bool passGate(std::optional<qint64> &last, qint64 windowMs)
{
    const qint64 now = gateNow();
    // A refused press leaves the stored time alone, so a steady stream of presses can't keep the
    // gate shut. With a window of 100 and an accepted press at 0, a press at 60 is refused and one
    // at 100 passes, because 100 - 0 is not below 100.
    if (last && now - *last < windowMs)
        return false;
    last = now;
    return true;
}

} // namespace

UIGenerator::UIGenerator(MainWindowServices *mainWindow) : QWidget(nullptr, {}), mainWindow(mainWindow)
{
    registerGeneratorMetaTypes();
    qDebug() << "UIGenerator init.";
    connectBuilders();
}

// Uses stopWalk rather than stopGeneration, so no generationFinished leaves an object being
// destroyed. The walk has to end before the members it uses go away.
UIGenerator::~UIGenerator()
{
    stopWalk();
    closeGeneratedWindows();
}

void UIGenerator::connectBuilders()
{
    // The emitting worker sleeps until the slot has run in the GUI thread, which is how a walk
    // gets a new cell's pointer back. Emitting such a signal from the GUI thread would deadlock,
    // as the receiver lives there.
    const auto blocking = Qt::BlockingQueuedConnection;
    // Direct when emitted in this object's thread, queued when emitted from a worker. A queued
    // emission brings no return value back. Queued and blocking calls go through the same event
    // queue of this object, so the slots run in the order the worker emitted.
    const auto automatic = Qt::AutoConnection;
    // Board link.
    connect(this, &UIGenerator::signalSendToToolServer, this, &UIGenerator::slotSendToToolServer, automatic);
    connect(this, &UIGenerator::signalReceiveFromToolServer, this, &UIGenerator::slotReceiveFromToolServer,
            automatic);
    // Cells and sub-windows.
    connect(this, &UIGenerator::SignalCreateDataCell, this, &UIGenerator::CreateDataCell, blocking);
    connect(this, &UIGenerator::SignalCreateDataCellOneCombo, this, &UIGenerator::CreateDataCellOneCombo, blocking);
    connect(this, &UIGenerator::SignalCreateDataCellTwoCombo, this, &UIGenerator::CreateDataCellTwoCombo, blocking);
    connect(this, &UIGenerator::SignalCreateDataWin, this, &UIGenerator::CreateDataWin, blocking);
    connect(this, &UIGenerator::SignalCreateDataWinOneCombo, this, &UIGenerator::CreateDataWinOneCombo, blocking);
    // Queued from a worker, so the cell may have been closed by the time the slot runs;
    // isLiveTarget exists for that case.
    connect(this, &UIGenerator::SignalShowHideDataCell, this, &UIGenerator::ShowHideDataCell, automatic);
    connect(this, &UIGenerator::SignalOneComboCellRecoverComboSelection, this,
            &UIGenerator::OneComboCellRecoverComboSelection, automatic);
    connect(this, &UIGenerator::SignalTwoComboCellSetLabelText, this, &UIGenerator::TwoComboCellSetLabelText,
            automatic);
    connect(this, &UIGenerator::SignalTwoComboCellClearComboText, this, &UIGenerator::TwoComboCellClearComboText,
            automatic);
    connect(this, &UIGenerator::SignalTwoComboCellAppendComboText, this, &UIGenerator::TwoComboCellAppendComboText,
            automatic);
    connect(this, &UIGenerator::SignalTwoComboCellRecoverComboSelection, this,
            &UIGenerator::TwoComboCellRecoverComboSelection, automatic);
    // Table editors.
    connect(this, &UIGenerator::signalAppendDataTable, this, &UIGenerator::AppendDataTableWidget, automatic);
    connect(this, &UIGenerator::signalAppendCCMatrixTable, this, &UIGenerator::AppendCCMatrixTableWidget, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditString, this, &UIGenerator::AppendDataTableEditString,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditU32, this, &UIGenerator::AppendDataTableEditU32, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditS32, this, &UIGenerator::AppendDataTableEditS32, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditDouble, this, &UIGenerator::AppendDataTableEditDouble,
            automatic);
    connect(this, &UIGenerator::signalAppendDataTableOneCombo, this, &UIGenerator::AppendDataTableOneComboWidget,
            automatic);
    connect(this, &UIGenerator::signalAppendCCMatrixTableOneCombo, this,
            &UIGenerator::AppendCCMatrixTableOneComboWidget, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditOneComboString, this,
            &UIGenerator::AppendDataTableEditOneComboString, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditOneComboU32, this,
            &UIGenerator::AppendDataTableEditOneComboU32, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditOneComboS32, this,
            &UIGenerator::AppendDataTableEditOneComboS32, automatic);
    connect(this, &UIGenerator::SignalAppendDataTableEditOneComboDouble, this,
            &UIGenerator::AppendDataTableEditOneComboDouble, automatic);
    connect(this, &UIGenerator::signalAppendDataTableTwoCombo, this, &UIGenerator::AppendDataTableTwoComboWidget,
            automatic);
    // Value controls and sub-window buttons.
    connect(this, &UIGenerator::SignalAppendDataBoolButton, this, &UIGenerator::AppendDataBoolButton, automatic);
    connect(this, &UIGenerator::SignalAppendDataComboBox, this, &UIGenerator::AppendDataComboBox, automatic);
    connect(this, &UIGenerator::SignalAppendDataSpinAndSlide, this, &UIGenerator::AppendDataSpinAndSlide, automatic);
    connect(this, &UIGenerator::SignalAppendDataLineEdit, this, &UIGenerator::AppendDataLineEdit, automatic);
    connect(this, &UIGenerator::SignalAppendDataBoolButtonOneCombo, this, &UIGenerator::AppendDataBoolButtonOneCombo,
            automatic);
    // Seven of eight arguments: the signal's dataType becomes the slot's indexStr.
    connect(this, &UIGenerator::SignalAppendDataComboBoxOneCombo, this, &UIGenerator::AppendDataComboBoxOneCombo,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataSpinAndSlideOneCombo, this,
            &UIGenerator::AppendDataSpinAndSlideOneCombo, automatic);
    connect(this, &UIGenerator::SignalAppendDataLineEditOneCombo, this, &UIGenerator::AppendDataLineEditOneCombo,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataBoolButtonTwoCombo, this, &UIGenerator::AppendDataBoolButtonTwoCombo,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataComboBoxTwoCombo, this, &UIGenerator::AppendDataComboBoxTwoCombo,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataSpinAndSlideTwoCombo, this,
            &UIGenerator::AppendDataSpinAndSlideTwoCombo, automatic);
    connect(this, &UIGenerator::SignalAppendDataLineEditTwoCombo, this, &UIGenerator::AppendDataLineEditTwoCombo,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonForCell, this, &UIGenerator::AppendDataPushButtonForCell,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonForOneCombo, this,
            &UIGenerator::AppendDataPushButtonForOneCombo, automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonOneComboIQGroup, this,
            &UIGenerator::AppendDataPushButtonOneComboIQGroup, automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonOneComboIQGroupArray, this,
            &UIGenerator::AppendDataPushButtonOneComboIQGroupArray, automatic);
    // Array tables.
    connect(this, &UIGenerator::SignalAppendDataForUIArrayTable, this, &UIGenerator::AppendDataForUIArrayTable,
            blocking);
    // These return nothing, yet the walk still waits until the table slot has finished before it
    // goes on.
    connect(this, &UIGenerator::SignalAppendDataForOneComboUIArrayTable, this,
            &UIGenerator::AppendDataForOneComboUIArrayTable, blocking);
    connect(this, &UIGenerator::SignalAppendDataForTwoComboUIArrayTable, this,
            &UIGenerator::AppendDataForTwoComboUIArrayTable, blocking);
    // Curve editors.
    connect(this, &UIGenerator::SignalDataChartAddGammaSpline, this, &UIGenerator::DataChartAddGammaSpline,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonForUIGamma, this,
            &UIGenerator::AppendDataPushButtonForUIGamma, blocking);
    // A queued emission copies only the pointers, not the arrays behind them, so pointX, pointY
    // and controlPointX must stay valid until the slot has run.
    connect(this, &UIGenerator::SignalDataChartAddDrcCompressCurve, this, &UIGenerator::DataChartAddDrcCompressCurve,
            automatic);
    connect(this, &UIGenerator::SignalAppendDataPushButtonForDrcCompressCurveUI, this,
            &UIGenerator::AppendDataPushButtonForDrcCompressCurveUI, blocking);
}

namespace {

// Every widget of a page frame, native child windows included.
void repaintFrame(QWidget *frame)
{
    frame->update();
    for (QWidget *widget : frame->findChildren<QWidget *>())
        widget->update();
}

} // namespace

void UIGenerator::GenerateGroupUI(IQObject *group)
{
    startPageWalk(group, 0);
}

void UIGenerator::GenerateGroupUIWithRWFlag(IQObject *group, int noRWBtnFlag)
{
    startPageWalk(group, noRWBtnFlag);
}

// Never waits: the exchange succeeds for one caller and fails at once for the others.
bool UIGenerator::tryLockGeneration()
{
    bool expected = false;
    if (!generationLock.compare_exchange_strong(expected, true))
        return false;
    // Only the winner counts up, so a holder that noted 5 can tell from a 6 that the lock has
    // since changed hands.
    ++lockEpoch;
    return true;
}

void UIGenerator::releaseGeneration()
{
    // The exchange reports the previous state, so releasing a lock that is already free emits
    // nothing.
    if (generationLock.exchange(false))
        emit generationFinished();
}

void UIGenerator::startPageWalk(IQObject *group, int noRWBtnFlag)
{
    // The lock is taken before the page is touched, so a request dropped while busy leaves the
    // present page as it is. The group is captured as a raw pointer and must outlive the walk.
    if (!group || !tryLockGeneration())
        return;
    if (pageLayout) {
        while (QLayoutItem *item = pageLayout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                // Deleting a layout item does not delete its widget. Detaching takes the widget
                // off the page at once, while deleteLater leaves its destruction to the event
                // loop, in case one of its own handlers is still running.
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            delete item;
        }
    }
    startTask([this, group, noRWBtnFlag] { runPageWalk(group, noRWBtnFlag); });
}

void UIGenerator::startTask(std::function<void()> body)
{
    // The lock was free, so the last task has queued its final call; it may still
    // be leaving run().
    if (walkTask) {
        while (!walkTask->returned.load())
            QThread::yieldCurrentThread();
    }
    // Cleared only after the previous task has returned; earlier, a walk that was being cancelled
    // could read false and carry on.
    cancelRequested = false;
    walkTask = std::make_unique<PageWalkTask>(std::move(body));
    // The pool gets a plain pointer; walkTask keeps the ownership and must not be reset while
    // run() is active.
    QThreadPool::globalInstance()->start(walkTask.get());
}

bool UIGenerator::isLiveTarget(const QWidget *target) const
{
    // Compares addresses without dereferencing the target, so a pointer to a destroyed cell may be
    // passed. Null counts as not live.
    return target && liveTargets->count(target) > 0;
}

bool UIGenerator::dropsClosedTarget(const QWidget *target, const char *slot) const
{
    // True tells the calling slot to return without touching the target.
    if (isLiveTarget(target))
        return false;
    qDebug("%s: the target is gone, request dropped", slot);
    return true;
}

void UIGenerator::runPageWalk(IQObject *group, int noRWBtnFlag)
{
    if (group->isGroupArrayKind()) {
        // A group array keeps its members in its items, not in its children: the page
        // shows it in the one cell it gets on its parent's page.
        if (!walkCancelled())
            WalkGroup(nullptr, group, noRWBtnFlag);
    } else {
        walkPageMembers(group, noRWBtnFlag);
    }
    // Freed by a queued call, so every builder call of this walk runs first.
    if (!walkCancelled())
        QMetaObject::invokeMethod(this, &UIGenerator::finishPageWalk, Qt::QueuedConnection);
}

void UIGenerator::walkPageMembers(IQObject *group, int noRWBtnFlag)
{
    // The group's own visible leaves go into one "Param" cell.
    QList<IQObject *> leaves;
    // Keeps visible plain elements: from a leaf, a hidden leaf and a group, only the first is
    // taken. With none left, no "Param" cell is made.
    for (IQObject *child : group->children)
        if (!child->isGroupKind() && !child->isGroupArrayKind() && !child->jsonAttr.hide)
            leaves.append(child);
    if (!leaves.isEmpty() && !walkCancelled()) {
        // The result is null if a stop dropped the call. The cancel flag was set before that, so
        // the test in the loop ends it before a null cell reaches WalkGroup, where null would mean
        // building a new cell.
        DataCell *cell = emit SignalCreateDataCell(this, group->fullPath, QStringLiteral("Param"), -1, noRWBtnFlag);
        for (IQObject *leaf : leaves) {
            if (walkCancelled())
                break;
            WalkGroup(cell, leaf, noRWBtnFlag);
        }
    }
    for (IQObject *child : group->children) {
        if (walkCancelled())
            break;
        if (!child->jsonAttr.hide)
            WalkGroup(nullptr, child, noRWBtnFlag);
    }
}

void UIGenerator::finishPageWalk()
{
    // Layout comes before the release, so receivers of generationFinished find the page arranged
    // and may start the next generation.
    layOutPage();
    releaseGeneration();
}

void UIGenerator::layOutPage()
{
    if (!pageLayout)
        return;
    // Applies the pending layout now instead of at the next layout event, so the frames have their
    // geometry before they are repainted.
    pageLayout->activate();
    for (int i = 0; i < pageLayout->count(); ++i) {
        QWidget *frame = pageLayout->itemAt(i)->widget();
        if (!frame)
            continue;
        // Native child windows are not painted by a frame's fade-in: paint them once it has run.
        QGraphicsEffect *effect = frame->graphicsEffect();
        QAbstractAnimation *fade = effect ? effect->findChild<QAbstractAnimation *>() : nullptr;
        // The frame is the connection's context: if the page is replaced during the fade, the
        // connection goes with the frame and the lambda never sees a dead pointer.
        if (fade && fade->state() == QAbstractAnimation::Running)
            connect(fade, &QAbstractAnimation::finished, frame, [frame] { repaintFrame(frame); });
        else
            repaintFrame(frame);
    }
}

void UIGenerator::stopGeneration()
{
    if (stopWalk())
        emit generationFinished();
}

bool UIGenerator::stopWalk()
{
    // Has to precede the dropping of calls, or a released worker would find the flag clear and
    // post its next request.
    cancelRequested = true;
    if (walkTask) {
        // Succeeds only for a task that has not started; its body then never runs and it can be
        // freed immediately.
        if (QThreadPool::globalInstance()->tryTake(walkTask.get())) {
            walkTask.reset();
        } else {
            // Dropping our posted calls releases a worker blocked in a blocking call
            // (its result stays null); the walk then sees the cancel flag and ends.
            while (!walkTask->returned.load()) {
                // Repeated, because the worker may have passed its cancel test just before the
                // flag was set and still post another call. This removes every queued slot call
                // for this object, not only those of the walk. The GUI thread runs no slots while
                // it waits here.
                QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
                QThread::msleep(1);
            }
            walkTask.reset();
        }
    }
    stopSubWindowJobs();
    // Catches calls posted after the last removal in the loop, finishPageWalk among them, which
    // would otherwise run after the stop.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // True only if the lock was held, which lets stopGeneration emit the signal just when
    // something was really ended.
    return generationLock.exchange(false);
}

bool UIGenerator::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Qt delivers the second press of a quick pair as a double click, so leaving that type out
    // would let it slip past the mouse gate.
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    if (watched->objectName() != QLatin1String("horizontalSlider"))
        return QWidget::eventFilter(watched, event);
    SliderGates &gates = sliderGates();
    // Keys and mouse have separate gates, but each is shared by all sliders: a click accepted on
    // one slider at 0 makes a click on another at 300 fall inside the 500 ms window.
    const bool pass = type == QEvent::KeyPress ? passGate(gates.lastKey, kKeyGateMs)
                                               : passGate(gates.lastMouse, kMouseGateMs);
    // Returning true consumes the event, so the slider never sees the press.
    if (!pass)
        return true;
    return QWidget::eventFilter(watched, event);
}

void UIGenerator::setSliderGateClock(std::function<qint64()> clock)
{
    sliderGates().clock = std::move(clock);
    // Times from two clocks can't be compared: with a stored 90000 and a new clock starting at 0,
    // the difference would be negative and presses would be refused until the new clock caught up.
    resetSliderGates();
}

void UIGenerator::resetSliderGates()
{
    sliderGates().lastKey.reset();
    sliderGates().lastMouse.reset();
}

void UIGenerator::resizeEvent(QResizeEvent *)
{
}
