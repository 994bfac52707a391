// The AIQ command channel against the fake board: the frames it sends, the mode texts, the
// failures (on the unreceived error signal), the host rule and deleting it mid-request.
#include "boardtooltest_util.h"
#include "log_capture.h"
#include "prompts.h"
#include "vxaiqcommand.h"

#include <QElapsedTimer>

using namespace boardtooltest;

namespace {

// Sends start and stop requests from a VXAIQ_Command to a fake board and checks the frames that
// arrive there and what the user gets to see. A request returns at once; its outcome comes later
// as a message box, recorded by the scripted prompts, or as an error text, collected through the
// signal connected in make. The tests therefore call make first, issue a request, wait in outcomes
// while events run, and then compare. Boxes and errors count together, so a wait ends on either
// kind.
class AiqCommandTest : public ToolBoardTest
{
protected:
    void make(const QString &host, int port)
    {
        command.reset(new VXAIQ_Command(host, port));
        // The sink is the context object, so the lambda runs in the sink's thread and an error
        // emitted by another thread waits for the event loop. Replacing the command needs a new
        // connection, which is why it is made here.
        QObject::connect(command->process(), &VXAIQ_Command_Process::signalShowErrorMsg, &sink,
                         [this](const QString &text) { errors << text; });
    }
    // Runs the event loop until `count` boxes or errors have come.
    bool outcomes(int count)
    {
        return settle([&] { return prompts.shown().size() + errors.size() >= count; }, 10000);
    }
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            texts << s.title + ": " + s.text;
        // Reading the boxes also empties the record, so the next outcomes(1) waits for a fresh
        // one. Errors are not cleared here; tests that reuse the command do that themselves.
        prompts.clear();
        return texts;
    }

    ScriptedPrompts prompts;
    QObject sink;
    QStringList errors;
    // Declared last and so destroyed first, while the prompts, the sink and the error list that
    // its signals may reach still exist.
    std::unique_ptr<VXAIQ_Command> command;
};

// Builds the expected 72 bytes by hand, without the tool's own encoder, so a mistake there cannot
// hide. The id is little-endian: 0x0102 puts 02 at byte 10 and 01 at byte 11. Length 4 stands at
// byte 20 and the data starts at byte 22; its one non-zero byte, 0x80, is also the checksum at
// byte 70.
QByteArray frameOf(quint16 id)
{
    QByteArray frame(72, '\0');
    frame.replace(0, 6, "IGNORE");
    frame[8] = char(0x80);
    frame[10] = char(id & 0xFF);
    frame[11] = char(id >> 8);
    frame.replace(12, 2, "V2");
    frame[20] = 4;
    frame[22] = char(0x80);
    frame[70] = char(0x80);
    return frame;
}

TEST_F(AiqCommandTest, StartAndStopFramesAndTheModeTexts)
{
    LogCapture log;
    make("127.0.0.1", board.port());
    const struct {
        int mode;
        bool start;
        const char *text;
    } rows[] = {{2, true, "Tool Server Mode: Streaming"}, {255, false, "Tool Server Mode: Stand By"},
                {0, true, "Tool Server Mode: Tuning"},    {1, true, "Tool Server Mode: Capturing"},
                {7, false, "Unknown Toolserver mode: 7"}};
    int frames = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        log.clear();
        board.setAiqMode(row.mode);
        EXPECT_EQ(row.start ? command->startRtspStreaming() : command->stopRtspStreaming(), 0);
        ASSERT_TRUE(outcomes(1));
        EXPECT_EQ(boxes(), QStringList{QString("Info: ") + row.text});
        EXPECT_TRUE(errors.isEmpty());
        // The board keeps the frames of earlier rows, so the awaited number grows by one per row
        // and last() is this row's frame.
        ASSERT_TRUE(board.waitForControlFrames(++frames, 5000));
        EXPECT_EQ(board.controlFrames().last().raw, frameOf(row.start ? 0x0102 : 0x0103));
        EXPECT_TRUE(settle([&] { return log.contains(QStringLiteral("Tool Server Mode: %1").arg(row.mode)); }));
    }
    // Each row has taken its box, so anything left here would be a surplus one.
    EXPECT_EQ(prompts.shown().size(), 0);
}

TEST_F(AiqCommandTest, FailuresShowNothingAndLeaveTheWorkerReady)
{
    make("127.0.0.1", board.port());
    const struct {
        const char *what;
        FakeControlFault fault;
        bool start;
        bool waitsOut; // the request ends by the reply wait running out
        // The number in the text is the request id in decimal: 0x0102 is 258 for a start and
        // 0x0103 is 259 for a stop. A partial reply reports a check sum failure even though its
        // wait ran out; the time-out text is for a reply with no bytes.
        const char *error;
    } rows[] = {
        {"60 bytes", {FakeControlFault::Short, 60}, true, true, "Cmd(258): Check sum failed!"},
        {"length 49", {FakeControlFault::Length49}, false, false, "Cmd(259): Check sum failed!"},
        {"no reply", {FakeControlFault::Silence}, false, true, "Cmd(259): Waiting for a a response timeout!! > 3s"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The waits are set before the request goes out. The same command object serves all rows,
        // so a failure that left it unusable would show in the next one.
        row.waitsOut ? shortWaits() : fullWaits();
        errors.clear();
        board.scriptControlFault(row.fault);
        row.start ? command->startRtspStreaming() : command->stopRtspStreaming();
        ASSERT_TRUE(outcomes(1));
        EXPECT_EQ(errors, QStringList{row.error});
        EXPECT_TRUE(boxes().isEmpty());
    }
    // Two quick requests: two connections, one after the other, two boxes.
    fullWaits();
    errors.clear();
    board.setAiqMode(2);
    // No events run between the two calls, so the second request is made before the first outcome
    // can be seen.
    command->startRtspStreaming();
    command->startRtspStreaming();
    ASSERT_TRUE(outcomes(2));
    EXPECT_EQ(boxes(), (QStringList{"Info: Tool Server Mode: Streaming", "Info: Tool Server Mode: Streaming"}));

    // A board that is not there.
    const uint16_t port = board.port();
    board.stop();
    make("127.0.0.1", port);
    command->stopRtspStreaming();
    ASSERT_TRUE(outcomes(1));
    EXPECT_EQ(errors, QStringList{"Cmd(259): Waiting for a connection timeout!! > 3s"});
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(AiqCommandTest, AHostOfSixteenCharactersIsRefused)
{
    LogCapture log;
    make("127.000.000.0001", board.port());
    EXPECT_EQ(command->startRtspStreaming(), -1);
    EXPECT_TRUE(log.contains("longer than 15 characters")) << log.text().toStdString();
    // Events and a short pause give a wrongly made connection time to show before the count is
    // checked.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    EXPECT_EQ(board.connectionCount(), 0);
    EXPECT_TRUE(board.controlFrames().isEmpty());
    make("127.000.000.001", board.port());
    EXPECT_EQ(command->startRtspStreaming(), 0) << "15 characters are a host";
    ASSERT_TRUE(outcomes(1));
}

TEST_F(AiqCommandTest, DeletingItWhileARequestWaitsReturnsPromptly)
{
    // A 20 s reply wait cannot run out within the 2 s allowed below, so a quick return must come
    // from the deletion ending the wait.
    boardToolTimes().replyMs = 20000;
    make("127.0.0.1", board.port());
    board.scriptControlFault({FakeControlFault::Silence});
    command->startRtspStreaming();
    // Once the frame has reached the board, the request is really under way when the command is
    // deleted.
    ASSERT_TRUE(board.waitForControlFrames(1, 5000));
    QElapsedTimer timer;
    timer.start();
    command.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    // Whatever the worker posted before it ended is delivered now, so a late box or error would be
    // caught.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
