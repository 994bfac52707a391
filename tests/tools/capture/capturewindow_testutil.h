#pragma once
// Helpers of the capture window's tests: the window's start record on the fake board, its log
// lines and the wait for its jobs and post-steps.

#include "boardtooltest_util.h"
#include "vxcapturetool.h"

#include <QCoreApplication>
#include <QStringList>

namespace captest {

// The start record of a window on the fake board at 127.0.0.1:port.
inline CaptureToolInfo windowInfo(const QString &uiFile, int port)
{
    CaptureToolInfo info;
    info.uiFilePath = uiFile;
    info.sensorListPath = QStringLiteral("./config/SensorList.json");
    info.boardIp = QStringLiteral("127.0.0.1");
    info.boardPort = QString::number(port);
    return info;
}

// The window's log, one entry per line.
inline QStringList windowLines(const VXCaptureTool &tool)
{
    const QString text = tool.ui.INFO_WINDOW->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// True once no job runs and every post-step ran (false after ms); queued events are run after.
inline bool windowIdle(VXCaptureTool &tool, int ms)
{
    const bool done = boardtooltest::settle(
        [&tool] { return !tool.captureJobs().anyBusy() && tool.captureJobs().waitForJobs(0); }, ms);
    QCoreApplication::processEvents();
    return done;
}

} // namespace captest
