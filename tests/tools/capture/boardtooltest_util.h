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

// A fake board with its tool port, and the tools' port pointed at it.
//
// Runs keep the tools' own waits (seconds), so one that is to succeed does not hang on how fast
// a loaded machine serves the fake board (a sanitizer build can take a few hundred milliseconds
// to answer a long I2C read). A run that is to end by a wait running out shortens the waits
// first with shortWaits().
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
        fullWaits();
    }
    void TearDown() override
    {
        boardToolTimes() = saved;
        if (!expectProtocolErrors)
            EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
    }

    // The reply and chunk waits of the next runs: kShortWaitMs each, or the tools' own again.
    static void shortWaits() { setWaits(kShortWaitMs, kShortWaitMs, kShortWaitMs, kShortWaitMs); }
    static void fullWaits()
    {
        const BoardToolTimes own;
        setWaits(own.replyMs, own.j2sVersionMs, own.j2sReplyMs, own.j2sChunkMs);
    }
    static constexpr int kShortWaitMs = 300;

    FakeBoard board;
    BoardToolTimes saved;
    bool expectProtocolErrors = false;

private:
    static void setWaits(int replyMs, int j2sVersionMs, int j2sReplyMs, int j2sChunkMs)
    {
        BoardToolTimes &times = boardToolTimes();
        times.replyMs = replyMs;
        times.j2sVersionMs = j2sVersionMs;
        times.j2sReplyMs = j2sReplyMs;
        times.j2sChunkMs = j2sChunkMs;
    }
};

} // namespace boardtooltest
