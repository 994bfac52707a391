// The statistics dialogs of the analyzer window and their polling runs.
#include "boardport.h"
#include "pollingexchange.h"
#include "pollingrun.h"
#include "statsdialogs.h"
#include "videowidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QThread>

namespace {
const QString kNoConnection = QStringLiteral("Waiting for a connection timeout!! > 1.5s");
const QString kNotConnected = QStringLiteral("Network not connected.");
} // namespace

// Closes the other dialog before opening one, and id 2 closes both; other ids do nothing. Asking
// for a dialog that already exists only restores it if it is minimized, and its connections and
// run stay as they are.
void VX3AAnalyzerTool::slotShow3ADialog(int id)
{
    if (id == 0) {
        if (m_awbDialog)
            m_awbDialog->close();
        if (m_aeDialog) {
            if (m_aeDialog->isMinimized())
                m_aeDialog->showNormal();
            return;
        }
        m_aeDialog = new AEStatsDialog(m_workingMode, this);
        m_blockNum = 15;
        connect(m_aeDialog, &AEStatsDialog::signalsendAEWorkmode, this, &VX3AAnalyzerTool::slotGetAEWorkmode);
        connect(m_aeDialog, &AEStatsDialog::signalsendAEChannel, this, &VX3AAnalyzerTool::slotGetAEChannel);
        connect(this, &VX3AAnalyzerTool::signalShowAeHist, m_aeDialog, &AEStatsDialog::slotShowAeHist);
        connect(m_aeDialog, &AEStatsDialog::signalStopAeStatsThread, this, &VX3AAnalyzerTool::slotStopAeStatsThread);
        // The spin box is locked because its value is copied only when a run is created. It holds
        // seconds, so 1.5 becomes 1500 ms, and it must be stored before the start call, as newRun
        // reads m_pollIntervalMs.
        ui.doubleSpinTimerSet->setEnabled(false);
        m_pollIntervalMs = int(ui.doubleSpinTimerSet->value() * 1000);
        loadAeStatsPaths();
        m_aeDialog->show();
        startAeStatsThread();
    } else if (id == 1) {
        if (m_aeDialog)
            m_aeDialog->close();
        if (m_awbDialog) {
            if (m_awbDialog->isMinimized())
                m_awbDialog->showNormal();
            return;
        }
        m_awbDialog = new AWBStatsDialog(this);
        // The old run ends before the report it refreshes is rebuilt.
        stopRun(m_awbRun);
        m_awbReport.clear();
        buildAwbReport(QStringLiteral("./config/awb_analyzer_config.ini"), m_awbDialog->reportDocument());
        connect(m_awbDialog, &AWBStatsDialog::signalStopAwbStatsThread, this,
                &VX3AAnalyzerTool::slotStopAwbStatsThread);
        connect(m_awbDialog, &AWBStatsDialog::signalSetAwbBlockState, ui.Video, &VideoWidget::slotGetAwbBlockState);
        connect(this, &VX3AAnalyzerTool::signalShowAwb, this, &VX3AAnalyzerTool::slotShowAwb);
        m_awbDialog->slotcheckAwbBlock();
        m_blockNum = 15;
        ui.doubleSpinTimerSet->setEnabled(false);
        m_pollIntervalMs = int(ui.doubleSpinTimerSet->value() * 1000);
        m_awbDialog->show();
        startAwbStatsThread();
    } else if (id == 2) {
        if (m_aeDialog)
            m_aeDialog->close();
        if (m_awbDialog)
            m_awbDialog->close();
    }
}

// Ends the run before touching the dialog, so no cycle can emit to it while it is taken down. The
// dialog's own signal may have called this slot, hence deleteLater instead of delete; the null
// pointer lets slotShow3ADialog build a new dialog at once.
void VX3AAnalyzerTool::slotStopAeStatsThread()
{
    stopRun(m_aeRun);
    if (m_aeDialog) {
        disconnect(m_aeDialog, nullptr, this, nullptr);
        disconnect(this, &VX3AAnalyzerTool::signalShowAeHist, m_aeDialog, nullptr);
        m_aeDialog->deleteLater();
        m_aeDialog = nullptr;
    }
    ui.doubleSpinTimerSet->setEnabled(true);
    emit signalSet3AStatsParam(nullptr, 0, -1);
}

void VX3AAnalyzerTool::slotStopAwbStatsThread()
{
    stopRun(m_awbRun);
    if (m_awbDialog) {
        disconnect(m_awbDialog, nullptr, this, nullptr);
        disconnect(m_awbDialog, &AWBStatsDialog::signalSetAwbBlockState, ui.Video, &VideoWidget::slotGetAwbBlockState);
        m_awbDialog->deleteLater();
        m_awbDialog = nullptr;
    }
    // Disconnecting the dialog does not touch this connection of the window to itself. Left in
    // place, the next opening would add a second one and slotShowAwb would run twice per emit.
    disconnect(this, &VX3AAnalyzerTool::signalShowAwb, this, &VX3AAnalyzerTool::slotShowAwb);
    ui.doubleSpinTimerSet->setEnabled(true);
    emit signalSet3AStatsParam(nullptr, 0, -1);
}

// Must be called in the GUI thread: the gate belongs to the thread that creates it, and
// callInGuiThread posts its calls there. An override of 0 counts and gives a 0 ms pause; a
// negative one keeps the interval from the spin box.
VX3AAnalyzerTool::RunPtr VX3AAnalyzerTool::newRun()
{
    auto run = std::make_unique<PollingRun>();
    run->gate = std::make_unique<QObject>();
    run->host = m_toolInfo.boardIp;
    run->port = boardPortFromText(m_toolInfo.boardPort);
    const int pauseOverride = pollingTimings().pauseOverrideMs;
    run->intervalMs = pauseOverride >= 0 ? pauseOverride : m_pollIntervalMs;
    return run;
}

// Blocks the GUI thread until the worker has ended. A plain join could deadlock, as the worker may
// be waiting for a call that only this thread can execute. The removal is repeated because the
// worker can pass its stop check just before the request and post afterwards. The pointer is null
// on return, so a second call does nothing.
void VX3AAnalyzerTool::stopRun(RunPtr &run)
{
    if (!run)
        return;
    run->stop.requestStop();
    // A thread blocked in a call to the GUI thread is released when its call is dropped.
    while (!run->ended.load()) {
        QCoreApplication::removePostedEvents(run->gate.get(), QEvent::MetaCall);
        QThread::msleep(1);
    }
    if (run->thread.joinable())
        run->thread.join();
    QCoreApplication::removePostedEvents(run->gate.get(), QEvent::MetaCall);
    run.reset();
}

void VX3AAnalyzerTool::startAeStatsThread()
{
    stopRun(m_aeRun);
    m_aeRun = newRun();
    PollingRun *run = m_aeRun.get();
    run->paths = QStringList{m_workmodePath, m_aeStatsPath};
    // The worker's raw pointer stays valid because stopRun joins before it resets the run. The
    // flag is set after any return from aeStatsThread; without it stopRun would loop forever.
    run->thread = std::thread([this, run] {
        aeStatsThread(run);
        run->ended.store(true);
    });
}

void VX3AAnalyzerTool::startAwbStatsThread()
{
    stopRun(m_awbRun);
    m_awbRun = newRun();
    PollingRun *run = m_awbRun.get();
    // awbStatsThread reads these by position, 0 to 3, so the order must match there.
    run->paths = QStringList{m_awbModePath, m_awbStatPath, m_awbStrategyPath, m_awbAlgoPath};
    run->thread = std::thread([this, run] {
        awbStatsThread(run);
        run->ended.store(true);
    });
}

// Waits until f has run, which is why the lambda may capture locals by reference. False means that
// f returned false, that a stop was requested, or that stopRun dropped the call. Calling it from
// the GUI thread would deadlock.
bool VX3AAnalyzerTool::callInGuiThread(PollingRun *run, const std::function<bool()> &f)
{
    if (run->stop.stopRequested())
        return false;
    bool result = false;
    QMetaObject::invokeMethod(
        run->gate.get(),
        [run, &f, &result] {
            if (!run->stop.stopRequested())
                result = f();
        },
        Qt::BlockingQueuedConnection);
    return result;
}

bool VX3AAnalyzerTool::requestParam(PollingRun *run, PollingConnection &connection, const QString &path)
{
    const StatsReply reply = connection.request(path);
    if (!reply.ok)
        return false;
    return callInGuiThread(run, [this, &reply] { return applyReply(reply.payload, reply.path); });
}

// Returns true in every case, so a false result from callInGuiThread tells aeStatsThread that the
// run is being stopped. With m_blockNum at 15, 225 blocks are converted, provided the clamp leaves
// 15 unchanged.
bool VX3AAnalyzerTool::finishAeCycle()
{
    const int frame = aeShownFrame(m_aeWorkmodeIndex, m_workingMode);
    const int side = clampGridSide(m_blockNum);
    convertAeBlocks(m_aeBlockStats[frame], side * side, m_aeBlockShow[frame]);
    const int channel = qBound(0, m_aeChannelIndex, kAePlanes - 1);
    emit signalSet3AStatsParam(m_aeBlockShow[frame][channel], m_blockNum, 0);
    emit signalShowAeHist(m_aeHist[frame]);
    return true;
}

void VX3AAnalyzerTool::aeStatsThread(PollingRun *run)
{
    PollingConnection connection(run->stop);
    if (!connection.connectTo(run->host, run->port)) {
        if (!run->stop.stopRequested())
            qCritical().noquote() << kNoConnection;
        return;
    }
    const QString &workmodePath = run->paths.at(0);
    const QString &statsPath = run->paths.at(1);
    if (!requestParam(run, connection, workmodePath)) {
        if (!run->stop.stopRequested())
            qCritical().noquote() << QStringLiteral("GetAIQParameter aeworkmode failed!");
        return;
    }
    while (!run->stop.stopRequested()) {
        if (!connection.isConnected()) {
            qCritical().noquote() << kNotConnected;
            return;
        }
        // A failed request does not end the run: the cycle shows the values already held, and the
        // next one asks again.
        requestParam(run, connection, statsPath);
        if (!callInGuiThread(run, [this] { return finishAeCycle(); }))
            return;
        connection.pause(run->intervalMs);
    }
}

void VX3AAnalyzerTool::awbStatsThread(PollingRun *run)
{
    PollingConnection connection(run->stop);
    if (!connection.connectTo(run->host, run->port)) {
        if (!run->stop.stopRequested())
            qCritical().noquote() << kNoConnection;
        return;
    }
    const QString &modePath = run->paths.at(0);
    const QString &statPath = run->paths.at(1);
    const QString &strategyPath = run->paths.at(2);
    const QString &algoPath = run->paths.at(3);
    while (!run->stop.stopRequested()) {
        if (!connection.isConnected()) {
            qCritical().noquote() << kNotConnected;
            return;
        }
        requestParam(run, connection, modePath);
        // Only this request depends on the open stream. Checking for a stop before each request
        // keeps stopRun from waiting for the rest of the cycle.
        if (m_streamOpen.load() && !run->stop.stopRequested())
            requestParam(run, connection, statPath);
        if (!run->stop.stopRequested())
            requestParam(run, connection, strategyPath);
        if (!run->stop.stopRequested())
            requestParam(run, connection, algoPath);
        if (!callInGuiThread(run, [this] {
                emit signalShowAwb();
                return true;
            }))
            return;
        connection.pause(run->intervalMs);
    }
}
