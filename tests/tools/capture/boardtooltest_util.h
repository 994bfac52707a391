#pragma once
// Helpers of the board tools' window tests: the fake board with its tool port, the tools' waits
// shortened while a test runs, and event-loop waits.

#include "boardexchange.h"
#include "fakeboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace boardtooltest {

// Runs the event loop until done() holds; false after ms.
inline bool settle(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits for a worker thread to end, then delivers what it sent.
inline bool finishRun(const QThread *worker, int ms = 10000)
{
    const bool ended = settle([worker] { return !worker || worker->isFinished(); }, ms);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return ended;
}

// A fake board with its tool port, and the tools' port and waits pointed at it.
class ToolBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = boardToolTimes();
        ASSERT_TRUE(board.start());
        ASSERT_TRUE(board.startToolPort());
        BoardToolTimes &times = boardToolTimes();
        times.toolPort = board.toolPort();
        times.connectMs = 2000;
        times.replyMs = 300;
        times.j2sVersionMs = 300;
        times.j2sReplyMs = 300;
        times.j2sChunkMs = 300;
    }
    void TearDown() override
    {
        boardToolTimes() = saved;
        if (!expectProtocolErrors)
            EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
    }

    FakeBoard board;
    BoardToolTimes saved;
    bool expectProtocolErrors = false;
};

} // namespace boardtooltest
