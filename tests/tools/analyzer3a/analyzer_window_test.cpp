// The analyzer window on the bundled sample against the in-process fake board: the polling
// socket's exchange through the board's faults, the dispatch into the document, the AWB
// report, the runs' stops and the dialogs.
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqelement.h"
#include "jsonattr.h"

#include <cjson/cJSON.h>
#include "iqgroupfilter.h"
#include "log_capture.h"
#include "pollingexchange.h"
#include "statsdialogs.h"
#include "statsdocument.h"
#include "jsonparser.h"
#include "uigentest_util.h"
#include "videowidget.h"
#include "vx3aanalyzertool.h"

#include "assistantexchange.h"
#include "parampacket.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTcpServer>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

QString samplePath(const char *name)
{
    return QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/") + QLatin1String(name);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Polls the condition on the calling thread and lets Qt deliver events in between, so signals
// queued by the polling threads arrive while the test waits. The condition is checked before the
// clock, so one that already holds succeeds whatever ms is; false means more than ms milliseconds
// passed without it.
bool waitUntil(const std::function<bool()> &done, int ms = 8000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A working folder with the sample's config/, the sample loaded on the services double, the
// fake board on its model and a short pause between cycles. Runs keep the threads' own reply
// waits (seconds), so one that is to succeed does not fail on how fast a loaded machine serves
// the fake board; a run that is to end by a wait running out shortens them first (shortWaits).
class AnalyzerFixture : public ::testing::Test
{
protected:
    // The config files are copied before the current directory moves to the temporary folder,
    // where tests name them by relative paths such as ./config/awb_analyzer_config.ini. The board
    // is started here because makeWindow needs its port.
    void SetUp() override
    {
        previous = QDir::currentPath();
        QDir(work.path()).mkpath(QStringLiteral("config"));
        for (const char *f : {"aestats.ini", "awb_analyzer_config.ini", "awb_report_main.txt", "awb_report_light.txt",
                              "awb_report_light_gain.txt"})
            QFile::copy(samplePath(f), work.filePath(QStringLiteral("config/") + QLatin1String(f)));
        QDir::setCurrent(work.path());
        ASSERT_TRUE(fake.load(samplePath("isp21_ui.json"), samplePath("isp21_iq.json")));
        ASSERT_TRUE(board.setModelJson(readFile(samplePath("isp21_board_model.json"))));
        ASSERT_TRUE(board.start());
        // pollingTimings() hands out shared values, so they are kept before being changed;
        // fullWaits and TearDown put them back from this copy.
        saved = pollingTimings();
        pollingTimings().connectWaitMs = 1500;
        pollingTimings().pauseOverrideMs = 20;
    }
    // The reply and chunk waits of the next runs: short ones, or the threads' own again.
    static void shortWaits()
    {
        // Both waits lie below the 600 ms by which some scripted faults delay the board, so those
        // faults outlast them.
        pollingTimings().replyWaitMs = 400;
        pollingTimings().chunkWaitMs = 200;
    }
    // Not static like shortWaits, since it reads the values SetUp saved in this fixture.
    void fullWaits()
    {
        pollingTimings().replyWaitMs = saved.replyWaitMs;
        pollingTimings().chunkWaitMs = saved.chunkWaitMs;
    }
    void TearDown() override
    {
        // The window goes first, because destroying it joins its polling threads, which talk to
        // the board and read the timings. Only then is the board stopped and are the shared
        // timings restored. The current directory leaves the temporary folder before `work`
        // removes it.
        window.reset();
        board.stop();
        pollingTimings() = saved;
        QDir::setCurrent(previous);
    }
    // Port 0 stands for the fake board's own port. The new window is built before the old one in
    // `window` is destroyed, so a test that needs the old one gone first resets the pointer
    // itself.
    VX3AAnalyzerTool &makeWindow(quint16 port = 0, std::function<bool()> busy = {})
    {
        AnalyzerToolInfo info;
        info.uiFilePath = samplePath("isp21_ui.json");
        info.boardIp = QStringLiteral("127.0.0.1");
        info.boardPort = QString::number(port ? port : board.port());
        window = std::make_unique<VX3AAnalyzerTool>(info, fake.iqDocument(), nullptr, std::move(busy));
        // The signal carries (num, mode) but the pair is stored as (mode, num): aeCycles counts
        // the entries with mode 0 and minusOnes those with mode -1, which take the overlay away.
        QObject::connect(window.get(), &VX3AAnalyzerTool::signalSet3AStatsParam,
                         [this](void *, int num, int mode) { overlays << qMakePair(mode, num); });
        QObject::connect(window.get(), &VX3AAnalyzerTool::signalShowAwb, [this] { ++awbCycles; });
        return *window;
    }
    int aeCycles() const
    {
        int n = 0;
        for (const auto &o : overlays)
            n += o.first == 0 ? 1 : 0;
        return n;
    }
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const FakeBoardPacket &p : board.packets()) {
            const QByteArray json = p.payload;
            const int at = json.indexOf("\"path\":\"");
            // The searched text "path":" is 8 characters long, so the path starts at at + 8 and
            // ends before the next quote. With at = 1 and the path /a, the closing quote is at 11
            // and the length is 11 - 1 - 8 = 2.
            paths << QString::fromUtf8(json.mid(at + 8, json.indexOf('"', at + 8) - at - 8));
        }
        return paths;
    }
    int minusOnes() const
    {
        int n = 0;
        for (const auto &o : overlays)
            n += o.first == -1 ? 1 : 0;
        return n;
    }

    QTemporaryDir work;
    QString previous;
    uigentest::FakeMainWindow fake;
    FakeBoard board;
    PollingTimings saved;
    // Declared after fake and board, so even without TearDown it would be destroyed before the
    // document and the server it works with.
    std::unique_ptr<VX3AAnalyzerTool> window;
    QList<QPair<int, int>> overlays;
    int awbCycles = 0;
};

// ---------------------------------------------------------------- the exchange

class PollingExchangeTest : public AnalyzerFixture
{
protected:
    // One request on a fresh connection in a thread of its own.
    StatsReply requestOnce(const QString &path, int *elapsedMs = nullptr)
    {
        StatsReply reply;
        // The thread is joined before the function returns, so the captures by reference need no
        // lock. The time reported in elapsedMs includes the connect as well as the request.
        std::thread([&] {
            StopToken stop;
            PollingConnection connection(stop);
            QElapsedTimer clock;
            clock.start();
            if (connection.connectTo(QStringLiteral("127.0.0.1"), board.port()))
                reply = connection.request(path);
            if (elapsedMs)
                *elapsedMs = int(clock.elapsed());
        }).join();
        return reply;
    }
};

// Holds the bytes the board received against the packet readRequestPacket builds for the same
// path, so a difference between the two fails here.
TEST_F(PollingExchangeTest, RequestBytesAndTheReplyPath)
{
    const StatsReply reply = requestOnce(QStringLiteral("/uapi/0/status/work"));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.path, QStringLiteral("/uapi/0/status/work"));
    EXPECT_TRUE(reply.payload.contains(QStringLiteral("VX_AIQ_WORKING_MODE_NORMAL")));
    ASSERT_EQ(board.packets().size(), 1);
    EXPECT_EQ(board.packets().first().raw, readRequestPacket(QStringLiteral("/uapi/0/status/work")));
}

// Each row scripts one fault, sets the waits it needs and checks the result together with a log
// line. The line tells the failing rows apart, which ok = false alone could not do.
TEST_F(PollingExchangeTest, FaultsOfTheBoard)
{
    struct Row {
        const char *name;
        FakeBoardFault fault;
        bool ok;
        const char *logged;
        bool waitsOut = false; // the run ends by a wait running out
    };
    auto fault = [](FakeBoardFault::Kind kind, int bytes = 1, int delayMs = 0, QByteArray text = {}) {
        FakeBoardFault f;
        f.kind = kind;
        f.bytes = bytes;
        f.delayMs = delayMs;
        f.text = text;
        return f;
    };
    // Rows that leave out the last field run with the full waits. The same 600 ms decides two rows
    // in opposite ways: "first byte late" succeeds because the full reply wait is longer, while
    // "silence mid-packet" fails because the short chunk wait is 200 ms.
    const Row rows[] = {
        {"split", fault(FakeBoardFault::DelayedChunks, 7, 20), true, "dataReceived.length:"},
        // A board slower than the short waits of the failing rows: replies within the waits count.
        {"first byte late", fault(FakeBoardFault::Delay, 1, 600), true, "dataReceived.length:"},
        {"silence before the first byte", fault(FakeBoardFault::Silence), false, "Waiting for replay timeout!!", true},
        {"silence mid-packet", fault(FakeBoardFault::DelayedChunks, 30, 600), false, "payload_size:", true},
        {"over 5 MiB", fault(FakeBoardFault::SizeOverLimit), false, "remainDataSize==0 or > 5M break."},
        {"size 0", fault(FakeBoardFault::SizeZero), false, "remainDataSize==0 or > 5M break."},
        {"status chunk", fault(FakeBoardFault::StatusMessage, 1, 0, "##StatusMessage##busy"), false,
         "emit signalProcessStatusMessage"},
        {"bad magic", fault(FakeBoardFault::BadMagic), false, "INET receive : packet magic check failed. return\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
        LogCapture log;
        row.waitsOut ? shortWaits() : fullWaits();
        board.scriptFault(row.fault);
        const StatsReply reply = requestOnce(QStringLiteral("/uapi/0/status/work"));
        EXPECT_EQ(reply.ok, row.ok);
        EXPECT_TRUE(log.contains(QLatin1String(row.logged))) << log.text().toStdString();
    }
}

TEST_F(PollingExchangeTest, TwoRepliesInOneWriteGiveTheFirst)
{
    FakeBoardFault joined;
    joined.kind = FakeBoardFault::TwoInOneWrite;
    board.scriptFault(joined);
    shortWaits(); // the first request's wait runs out: its reply is held back
    StatsReply first, second;
    std::thread([&] {
        StopToken stop;
        PollingConnection connection(stop);
        // An ASSERT in this lambda leaves only the lambda, not the test; the checks after the join
        // still run.
        ASSERT_TRUE(connection.connectTo(QStringLiteral("127.0.0.1"), board.port()));
        first = connection.request(QStringLiteral("/uapi/0/status/work"));
        second = connection.request(QStringLiteral("/uapi/0/status/env"));
    }).join();
    // The held reply and the next come in one write: the first packet is interpreted.
    EXPECT_FALSE(first.ok);
    // Replies are taken in the order they arrive and are not matched to requests: the request for
    // /status/env gets the answer for /status/work. Whoever needs the match has to compare
    // reply.path.
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.path, QStringLiteral("/uapi/0/status/work"));
}

TEST_F(PollingExchangeTest, PayloadOfExactly5MiBIsAccepted)
{
    // Measure the answer's frame around a short value, then pad the value to 5242880 bytes.
    board.scriptAnswer(QStringLiteral("/uapi/0/status/scene/main"), QByteArray("\"x\""));
    const StatsReply probe = requestOnce(QStringLiteral("/uapi/0/status/scene/main"));
    ASSERT_TRUE(probe.ok);
    // The probe's payload is the frame plus the single character x, hence the - 1. If the probe
    // had 60 bytes, the frame would be 59 and 5242821 fill characters would bring the payload to
    // 5242880, which is 5 * 1024 * 1024.
    const int frame = probe.payload.toUtf8().size() - 1;
    const int fill = 5242880 - frame;
    board.scriptAnswer(QStringLiteral("/uapi/0/status/scene/main"), '"' + QByteArray(fill, 'y') + '"');
    const StatsReply big = requestOnce(QStringLiteral("/uapi/0/status/scene/main"));
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.payload.toUtf8().size(), 5242880);
}

TEST_F(PollingExchangeTest, AStopEndsAWaitWithinASlice)
{
    FakeBoardFault slow;
    slow.kind = FakeBoardFault::Delay;
    slow.delayMs = 3000;
    board.scriptFault(slow);
    // Longer than the board's 3000 ms delay, so neither the wait running out nor the reply can end
    // the request before the stop does.
    pollingTimings().replyWaitMs = 5000;
    StopToken stop;
    std::atomic<qint64> returnedAfter {-1};
    QElapsedTimer clock;
    std::thread worker([&] {
        PollingConnection connection(stop);
        ASSERT_TRUE(connection.connectTo(QStringLiteral("127.0.0.1"), board.port()));
        clock.start();
        connection.request(QStringLiteral("/uapi/0/status/work"));
        returnedAfter = clock.elapsed();
    });
    QThread::msleep(300);
    stop.requestStop();
    worker.join();
    // The stop is requested about 300 ms in, and 250 ms more are allowed for the waiting side to
    // notice it. A wait that ignored the stop would last until the reply at 3000 ms.
    EXPECT_LT(returnedAfter.load(), 300 + 250);
}

// ---------------------------------------------------------------- polling and dispatch

TEST_F(AnalyzerFixture, AeCyclesAskWorkModeOnceThenStatisticsAndFillTheArrays)
{
    VX3AAnalyzerTool &w = makeWindow();
    // Index 0 opens the AE dialog and starts its polling, 1 does the same for AWB, and 2 (AF)
    // closes whichever is open. Tests use 2 to end a run before they look at what it recorded.
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([this] { return aeCycles() >= 3; }));
    w.slotShow3ADialog(2);
    const QStringList paths = requestedPaths();
    // One work mode request and one statistics request for each of the three cycles.
    ASSERT_GE(paths.size(), 4);
    EXPECT_EQ(paths.first(), QStringLiteral("/uapi/0/status/work"));
    EXPECT_EQ(paths.count(QStringLiteral("/uapi/0/status/work")), 1);
    for (int k = 1; k < paths.size(); ++k)
        EXPECT_EQ(paths.at(k), QStringLiteral("/uapi/0/status/ae_stats"));
    // The document and the arrays hold the board's values.
    EXPECT_EQ(w.m_iqGroupFilter->GetElement(QStringLiteral("/uapi/0/status/ae_stats/frame0/rawae_big/r"))->uintArray().first(),
              307u);
    EXPECT_EQ(w.m_aeBlockStats[0][0][0], 307);
    // The array for display holds four times the block value: 4 * 307 = 1228.
    EXPECT_EQ(w.m_aeBlockShow[0][0][0], 4 * 307);
    EXPECT_GT(w.m_aeHist[0][96], 0u);
    EXPECT_EQ(overlays.last(), qMakePair(-1, 0)); // AF removed the overlay
}

TEST_F(AnalyzerFixture, AwbCyclesWithTheStreamClosedSkipTheBlockResults)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(1);
    ASSERT_TRUE(waitUntil([this] { return awbCycles >= 2; }));
    w.slotShow3ADialog(2);
    const QStringList paths = requestedPaths();
    // Two cycles of three requests each. With the stream closed the cycle has no awb_stats
    // request, so the block results keep their initial zeros.
    ASSERT_GE(paths.size(), 6);
    const QStringList cycle{"/uapi/0/status/awb", "/uapi/0/status/awb_strategy", "/uapi/0/status/awb_algo"};
    EXPECT_EQ(paths.mid(0, 3), cycle);
    EXPECT_EQ(paths.mid(3, 3), cycle);
    EXPECT_EQ(w.m_awbBlockResult[5][2], 0); // never requested
}

TEST_F(AnalyzerFixture, AwbCycleWithTheStreamOpenAsksTheBlocksAndComputesGains)
{
    // A listener that never answers keeps the stream opening (open) for the RTSP time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    VX3AAnalyzerTool &w = makeWindow();
    w.ui.editURL->setText(QStringLiteral("rtsp://127.0.0.1:%1/live/0").arg(silent.serverPort()));
    w.ui.checkOpenURL->click();
    w.slotShow3ADialog(1);
    ASSERT_TRUE(waitUntil([this] { return awbCycles >= 1; }));
    w.slotShow3ADialog(2);
    w.slotClosertsp();
    // Only the first cycle is compared, as a second may have begun before the stop. With the
    // stream open, awb_stats comes second, ahead of the strategy.
    EXPECT_EQ(requestedPaths().mid(0, 4), (QStringList{"/uapi/0/status/awb", "/uapi/0/status/awb_stats",
                                                      "/uapi/0/status/awb_strategy", "/uapi/0/status/awb_algo"}));
    const IQElement *g = w.m_iqGroupFilter->GetElement(QStringLiteral("/uapi/0/status/awb_stats/blocks/1/G"));
    ASSERT_TRUE(g);
    EXPECT_GT(g->uintValue(), 0u);
    EXPECT_EQ(w.m_awbBlockResult[1][2], int64_t(g->uintValue()));
    // Block 224 is the last of the 15 x 15 = 225, so this also checks that the copy reaches the
    // end of the grid.
    EXPECT_EQ(w.m_awbBlockResult[224][0], int64_t(w.m_iqGroupFilter->GetElement(
                                              QStringLiteral("/uapi/0/status/awb_stats/blocks/224/WpNo"))->uintValue()));
    EXPECT_FLOAT_EQ(w.m_awbBlockGains[0].rGain, 1.0f); // block 0 has R 0
    // The red gain is G over R, columns 2 and 1 of the block result. A block whose R is 0 gets the
    // gain 1 and is not divided.
    EXPECT_FLOAT_EQ(w.m_awbBlockGains[1].rGain, float(w.m_awbBlockResult[1][2]) / float(w.m_awbBlockResult[1][1]));
}

TEST_F(AnalyzerFixture, ReportAfterThreeCyclesEqualsOneCyclesAndIsBold)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(1);
    ASSERT_TRUE(waitUntil([this] { return awbCycles >= 1; }));
    const QString once = w.m_awbReportDocument->toPlainText();
    ASSERT_TRUE(waitUntil([this] { return awbCycles >= 3; }));
    const QString thrice = w.m_awbReportDocument->toPlainText();
    w.slotShow3ADialog(2);
    // The board gives the same values in each cycle, so equal texts show that a cycle replaces the
    // report and does not append to the one before.
    EXPECT_EQ(thrice, once);
    // A table of two rows by three columns: commas part the values of a row and a semicolon parts
    // the rows, as formatAwbValue writes them.
    EXPECT_TRUE(once.contains(QStringLiteral("CCT range: 2300, 4000, 6500;2800, 5000, 7500")));
    EXPECT_TRUE(once.contains(QStringLiteral("LV: 7.25")));
    EXPECT_TRUE(once.contains(QStringLiteral("  1: D50 probability 0.625 [gain 0: 1.8500, 1.5500]")));
    // The sample's three lights, no empty fourth; the names list separated.
    EXPECT_TRUE(once.contains(QStringLiteral("  2: D65 probability 0.250 [gain 0: 2.0500, 1.3500]")));
    EXPECT_FALSE(once.contains(QStringLiteral("  3:"))) << once.toStdString();
    EXPECT_TRUE(once.contains(QStringLiteral("Names: A, D50, D65\n"))) << once.toStdString();
    EXPECT_FALSE(once.endsWith(QStringLiteral("]\n\n")));
    QTextDocument &doc = *w.m_awbReportDocument;
    const int at = doc.toPlainText().indexOf(QStringLiteral("AWB v2.1"));
    QTextCursor cursor(&doc);
    // A cursor's charFormat is that of the character before it, so the position after the A of
    // "AWB v2.1" is needed to read the format of the A itself.
    cursor.setPosition(at + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), 75);
    cursor.setPosition(doc.toPlainText().indexOf(QStringLiteral("Version")) + 1);
    EXPECT_NE(cursor.charFormat().fontWeight(), 75);
}

TEST_F(AnalyzerFixture, ATemplateThatNamesItselfIsExpandedOnceAndLogged)
{
    // The relative path reaches the copy in the temporary folder, so the sample keeps its text.
    QFile gain(QStringLiteral("config/awb_report_light_gain.txt"));
    ASSERT_TRUE(gain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The last placeholder names the module this text is expanded for; following it again and
    // again would not end.
    gain.write("[gain #B0S0P0: #B0S0P1 #B0S0]");
    gain.close();
    LogCapture log;
    VX3AAnalyzerTool &w = makeWindow();
    QTextDocument report;
    ASSERT_TRUE(w.buildAwbReport(QStringLiteral("./config/awb_analyzer_config.ini"), &report));
    EXPECT_TRUE(log.contains(QStringLiteral("AWB report: the module text of #B0S0 names #B0S0 itself; it is expanded once")))
        << log.text().toStdString();
    const int gains = report.toPlainText().count(QStringLiteral("[gain "));
    EXPECT_GT(gains, 0);
    // The two parameters have become empty, which leaves two spaces after the colon, and the inner
    // #B0S0 stays as plain text. Both counts are equal only if each expanded module looks like
    // this.
    EXPECT_EQ(report.toPlainText().count(QStringLiteral("[gain :  #B0S0]")), gains);
}

TEST_F(AnalyzerFixture, BusyDocumentAppliesNothing)
{
    std::atomic<bool> busy {true};
    LogCapture log;
    VX3AAnalyzerTool &w = makeWindow(0, [&busy] { return busy.load(); });
    const QString reply = QStringLiteral("[{\"path\":\"/uapi/0/status/work\",\"value\":{\"mode\":\"VX_AIQ_WORKING_MODE_ISP_HDR3\"}}]");
    // While busy() answers true the reply is refused as a whole: false comes back, a line is
    // logged and the element keeps its empty text. The same reply is accepted below once busy is
    // false, so the refusal was not due to the reply.
    EXPECT_FALSE(w.applyReply(reply, QStringLiteral("/uapi/0/status/work")));
    EXPECT_TRUE(log.contains(QStringLiteral("page generation running, answer not applied.")));
    EXPECT_EQ(w.m_iqGroupFilter->GetElement(QStringLiteral("/uapi/0/status/work/mode"))->stringValue(), QString());
    busy = false;
    EXPECT_TRUE(w.applyReply(reply, QStringLiteral("/uapi/0/status/work")));
    // The HDR3 text gives mode 2. A text that is not known is still a successful reply, but it
    // leaves this number alone.
    EXPECT_EQ(w.m_workingMode, 2);
    // Another text keeps the mode; an unconfigured path fails.
    EXPECT_TRUE(w.applyReply(QStringLiteral("[{\"path\":\"/uapi/0/status/work\",\"value\":{\"mode\":\"OTHER\"}}]"),
                             QStringLiteral("/uapi/0/status/work")));
    EXPECT_EQ(w.m_workingMode, 2);
    EXPECT_FALSE(w.applyReply(QStringLiteral("[{\"path\":\"/uapi/0/status/env\",\"value\":{\"level\":1}}]"),
                              QStringLiteral("/uapi/0/status/env")));
}

TEST_F(AnalyzerFixture, StatisticsOfTheWrongSizeOrMissingAreSkipped)
{
    IQGroupFilter &doc = *fake.iqDocument();
    // Puts `count` copies of `value` into the document through the parser, the way a board's reply
    // would arrive.
    auto apply = [this](const QString &path, int count, int value) {
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << QString::number(value);
        return fake.iqParser()->getJsonParam(QStringLiteral("[{\"path\":\"%1\",\"value\":[%2]}]").arg(path, values.join(',')));
    };
    const QString r = QStringLiteral("/uapi/0/status/ae_stats/frame0/rawae_big/r");
    const QString g = QStringLiteral("/uapi/0/status/ae_stats/frame0/rawae_big/g");
    ASSERT_TRUE(apply(r, 225, 70000)); // kept to its low 16 bits
    ASSERT_TRUE(apply(g, 224, 9));     // 224 values where rows x columns is 225
    uint16_t stats[kAeFrames][kAePlanes][kStatsBlocks] = {};
    stats[0][1][0] = 5;
    // A path's position in the list decides where its values go: position 3 is frame 1, plane 0,
    // as there are three planes to a frame. The g of the wrong size and the missing b are skipped
    // but keep their positions, so the r after them does not move up.
    copyAeBlockStats(doc, QStringList{r, g, QStringLiteral("/no/such/b"), r}, stats);
    // 70000 - 65536 = 4464 is what remains in 16 bits. Index 224 is the last block, so the whole
    // array was copied.
    EXPECT_EQ(stats[0][0][224], uint16_t(70000 & 0xFFFF));
    EXPECT_EQ(stats[0][1][0], 5);  // left as it was
    EXPECT_EQ(stats[1][0][0], uint16_t(70000 & 0xFFFF)); // position 3: frame 1, R

    int64_t blocks[kStatsBlocks][4] = {};
    QStringList blockPaths;
    // Four paths for each block in the column order WpNo, R, G, B, so path n belongs to block n /
    // 4 and column n % 4: path 6 is the G of block 1. The list runs to block 299, far past the
    // single item the document receives.
    for (int i = 0; i < 300; ++i)
        for (const char *c : {"WpNo", "R", "G", "B"})
            blockPaths << QStringLiteral("/uapi/0/status/awb_stats/blocks/%1/%2").arg(i).arg(QLatin1String(c));
    ASSERT_TRUE(fake.iqParser()->getJsonParam(QString::fromUtf8(
        "[{\"path\":\"/uapi/0/status/awb_stats/blocks\",\"value\":[{\"WpNo\":4000000000,\"R\":1,\"G\":2,\"B\":3}]}]")));
    copyAwbBlockResults(doc, blockPaths, blocks);
    // 4000000000 is above the largest signed 32-bit number, 2147483647, so it comes through only
    // if 64 bits are kept all the way.
    EXPECT_EQ(blocks[0][0], 4000000000LL);
    EXPECT_EQ(blocks[0][3], 3);
    EXPECT_EQ(blocks[1][0], 0); // no item 1: skipped
}

TEST_F(AnalyzerFixture, FailureLinesOfThePollingThreads)
{
    LogCapture log;
    // Nothing listens on the port of a stopped board.
    FakeBoard closed;
    // Started and stopped just to learn a port number on which nothing listens any more.
    ASSERT_TRUE(closed.start());
    const quint16 port = closed.port();
    closed.stop();
    VX3AAnalyzerTool &w = makeWindow(port);
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([&w] { return !w.aeThreadAlive(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Waiting for a connection timeout!! > 1.5s")));
    EXPECT_TRUE(w.m_aeDialog); // the dialog stays
    w.slotShow3ADialog(2);

    // The capture is emptied so that the second half is judged by its own lines, and the first
    // window is destroyed before the next one is built.
    log.clear();
    window.reset();
    FakeBoardFault silence;
    silence.kind = FakeBoardFault::Silence;
    // The silence meets the first request of the new run, which asks for the work mode, so the
    // expected line names that step.
    board.scriptFault(silence);
    shortWaits();
    VX3AAnalyzerTool &again = makeWindow();
    again.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([&again] { return !again.aeThreadAlive(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("GetAIQParameter aeworkmode failed!")));
}

TEST_F(AnalyzerFixture, PortSeventyThousandIsNoPort)
{
    LogCapture log;
    // makeWindow takes the port as a quint16, which cannot hold 70000, so this window is built by
    // hand.
    AnalyzerToolInfo info;
    info.uiFilePath = samplePath("isp21_ui.json");
    info.boardIp = QStringLiteral("127.0.0.1");
    info.boardPort = QStringLiteral("70000");
    window = std::make_unique<VX3AAnalyzerTool>(info, fake.iqDocument());
    window->slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([this] { return !window->aeThreadAlive(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Waiting for a connection timeout!! > 1.5s")));
    // Cut to 16 bits, 70000 would be the valid port 4464. The text has to count as no port, and
    // the run ends with the same line as a failed connect.
    EXPECT_EQ(board.connectionCount(), 0);
}

TEST_F(AnalyzerFixture, StopDuringASlowReplyReturnsPromptlyAndReopeningDoesNotCross)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([this] { return aeCycles() >= 1; }));
    // Longer than the 2000 ms delay of the reply, so the request cannot end early by its own wait;
    // only the stop can cut it short.
    pollingTimings().replyWaitMs = 5000;
    FakeBoardFault slow;
    slow.kind = FakeBoardFault::Delay;
    slow.delayMs = 2000;
    board.scriptFault(slow);
    // Packets of earlier cycles would satisfy waitForPackets at once. With the records emptied,
    // the next packet is a request sent after the fault was scripted.
    board.clearRecords();
    ASSERT_TRUE(board.waitForPackets(1, 3000)); // the slow request is on its way
    QElapsedTimer clock;
    clock.start();
    w.m_aeDialog->close();
    // Closing the dialog joins the thread, yet it must not wait for the reply, which is still up
    // to 2000 ms away.
    EXPECT_LT(clock.elapsed(), 400);
    EXPECT_FALSE(w.m_aeDialog);
    EXPECT_FALSE(w.aeThreadAlive());
    EXPECT_EQ(minusOnes(), 1);
    // Reopened at once: a new run, and the late reply reaches neither it nor the old dialog.
    const int before = aeCycles();
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([&] { return aeCycles() >= before + 2; }));
    EXPECT_TRUE(w.aeRunning());
    w.slotShow3ADialog(2);
    // One -1 for each run that was closed: the first came from closing the dialog, the second from
    // index 2.
    EXPECT_EQ(minusOnes(), 2);
}

TEST_F(AnalyzerFixture, ClosingTheStreamEndsPollingAndKeepsTheDialog)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([this] { return aeCycles() >= 1; }));
    w.slotClosertsp();
    // The run counts as over at once, while its thread may still need a moment to end; hence the
    // separate wait for the thread.
    EXPECT_FALSE(w.aeRunning());
    ASSERT_TRUE(waitUntil([&w] { return !w.aeThreadAlive(); }));
    EXPECT_TRUE(w.m_aeDialog);
    const int cycles = aeCycles();
    // 100 ms are five of the 20 ms pauses between cycles, time enough for a run that had gone on
    // to show itself. processEvents then delivers whatever was queued.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(aeCycles(), cycles);
}

TEST_F(AnalyzerFixture, DestructionDuringASlowReplyJoinsAndSendsMinusOneOnce)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(1);
    ASSERT_TRUE(waitUntil([this] { return awbCycles >= 1; }));
    pollingTimings().replyWaitMs = 5000;
    FakeBoardFault slow;
    slow.kind = FakeBoardFault::Delay;
    slow.delayMs = 3000;
    board.scriptFault(slow);
    board.clearRecords();
    ASSERT_TRUE(board.waitForPackets(1, 3000));
    QElapsedTimer clock;
    clock.start();
    window.reset();
    // The destructor has to stop the run and join its thread without sitting out the 3000 ms
    // delay.
    EXPECT_LT(clock.elapsed(), 400);
    // This reads the fixture's own list; w refers to a destroyed window by now and must not be
    // used.
    EXPECT_EQ(minusOnes(), 1);
}

// ---------------------------------------------------------------- window and dialogs

TEST_F(AnalyzerFixture, WindowTextsAndTheEmptyRecord)
{
    VX3AAnalyzerTool &w = makeWindow();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VXISP 3AAnalyzerTool v1.0.0 "));
    // The address comes from the record's boardIp; the record's port does not appear in the URL.
    EXPECT_EQ(w.ui.editURL->text(), QStringLiteral("rtsp://127.0.0.1/live/0"));
    EXPECT_DOUBLE_EQ(w.ui.doubleSpinTimerSet->value(), 1.0);
    window.reset();
    // An empty record still yields a usable window: the constructor shows one error box and leaves
    // the URL empty, which the next steps rely on.
    window = std::make_unique<VX3AAnalyzerTool>(AnalyzerToolInfo(), fake.iqDocument());
    ASSERT_EQ(fake.prompts.shown().size(), 1);
    EXPECT_EQ(fake.prompts.shown().first().title, QStringLiteral("Error"));
    EXPECT_EQ(fake.prompts.shown().first().text, QStringLiteral("Please select a platform and try again."));
    EXPECT_TRUE(window->ui.editURL->text().isEmpty());
    // Ticking "Open" with an empty URL warns and unticks; no player.
    window->ui.checkOpenURL->click();
    EXPECT_EQ(fake.prompts.shown().last().text, QStringLiteral("Please fill in URL first"));
    EXPECT_FALSE(window->ui.checkOpenURL->isChecked());
    EXPECT_FALSE(window->m_videoPlayer);
    // Entry 2 gives 5 and entry 3 gives 15. The values -1 and 4, outside the four entries, come
    // after 3 on purpose of the check: their 0 has to replace the 15 and cannot be a value left
    // from the start.
    for (int index : {2, 3, -1, 4}) {
        window->slotGetAEWorkmode(index);
        EXPECT_EQ(window->m_blockNum, index == 2 ? 5 : index == 3 ? 15 : 0);
    }
}

TEST_F(AnalyzerFixture, WorkmodeEntriesUnavailablePerWorkingMode)
{
    struct Row {
        int mode;
        int current;
        QList<int> unavailable;
    };
    // In each row the entry chosen at the start is one that the working mode allows: mode 1 rules
    // out 0 and 2 and starts on 1. Mode 5 rules out nothing and starts on 0.
    const Row rows[] = {{0, 0, {1, 2, 3}}, {1, 1, {0, 2}}, {2, 1, {0}}, {5, 0, {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        AEStatsDialog dialog(row.mode, nullptr);
        EXPECT_EQ(dialog.comboWorkmode->currentIndex(), row.current);
        auto *model = qobject_cast<QStandardItemModel *>(dialog.comboWorkmode->model());
        for (int i = 0; i < 4; ++i) {
            const bool off = row.unavailable.contains(i);
            EXPECT_EQ(model->item(i)->isEnabled(), !off) << i;
            // Compared with `off` and not just tested for gray, so an available entry that is gray
            // fails too.
            EXPECT_EQ(dialog.comboWorkmode->itemData(i, Qt::BackgroundRole).value<QColor>() == QColor(Qt::lightGray), off);
        }
        EXPECT_EQ(dialog.comboChannel->currentIndex(), 0);
    }
}

TEST_F(AnalyzerFixture, HistogramAxesAndBlockStates)
{
    AEStatsDialog dialog(0, nullptr);
    uint32_t hist[256] = {};
    // 0 to 0 is no range the plot takes: its value axis stays as it was.
    const double before = dialog.plotAEHist->yAxis->range().upper;
    dialog.slotShowAeHist(hist);
    EXPECT_DOUBLE_EQ(dialog.plotAEHist->yAxis->range().upper, before);
    hist[17] = 4321;
    dialog.slotShowAeHist(hist);
    EXPECT_DOUBLE_EQ(dialog.plotAEHist->xAxis->range().upper, 256.0);
    // Bin 17 is the only one that is not zero, so the peak, and with it the top of the value axis,
    // is 4321.
    EXPECT_DOUBLE_EQ(dialog.plotAEHist->yAxis->range().upper, 4321.0);
    // After two calls there is still one plottable: a new histogram replaces the one before.
    EXPECT_EQ(dialog.plotAEHist->plottableCount(), 1);

    AWBStatsDialog awb(nullptr);
    QList<int> states;
    QObject::connect(&awb, &AWBStatsDialog::signalSetAwbBlockState, [&states](int s) { states << s; });
    awb.checkWpNO->click(); // off, gains on
    awb.checkRGB->click();  // both off
    awb.checkWpNO->click(); // count only
    // Both boxes start ticked. The state sent is 1 for the gains alone, 3 for neither and 0 for
    // the count alone, one signal for each click.
    EXPECT_EQ(states, (QList<int>{1, 3, 0}));
}

TEST_F(AnalyzerFixture, AfClosesBothAndEscapeClosesAndStops)
{
    VX3AAnalyzerTool &w = makeWindow();
    w.slotShow3ADialog(1);
    ASSERT_TRUE(w.m_awbDialog);
    // The interval cannot be changed while a dialog is polling; it is free again once the dialog
    // has closed, as checked after Escape.
    EXPECT_FALSE(w.ui.doubleSpinTimerSet->isEnabled());
    w.slotShow3ADialog(0); // closes AWB, opens AE
    EXPECT_FALSE(w.m_awbDialog);
    ASSERT_TRUE(w.m_aeDialog);
    EXPECT_FALSE(w.awbThreadAlive());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the dialog and its thread can be checked
    // right away without a wait.
    QCoreApplication::sendEvent(w.m_aeDialog, &escape);
    EXPECT_FALSE(w.m_aeDialog);
    EXPECT_FALSE(w.aeThreadAlive());
    EXPECT_TRUE(w.ui.doubleSpinTimerSet->isEnabled());
    w.slotShow3ADialog(1);
    w.slotShow3ADialog(2);
    EXPECT_FALSE(w.m_aeDialog);
    EXPECT_FALSE(w.m_awbDialog);
    EXPECT_EQ(overlays.last(), qMakePair(-1, 0));
}

} // namespace

namespace {

// The demo board's video by the URL the README gives: pictures of its size come, and the AE
// statistics grid is drawn over them.
TEST_F(AnalyzerFixture, TheDemoBoardsVideoPlaysWithTheStatisticsOverIt)
{
    ASSERT_TRUE(board.startVideoPort());
    VX3AAnalyzerTool &w = makeWindow();
    w.ui.editURL->setText(QStringLiteral("tcp://127.0.0.1:%1").arg(board.videoPort()));
    w.ui.checkOpenURL->click();
    ASSERT_TRUE(waitUntil([&] { return w.ui.Video->picture() != nullptr; }));
    EXPECT_EQ(w.ui.Video->picture()->width, FakeBoard::videoWidth);
    EXPECT_EQ(w.ui.Video->picture()->height, FakeBoard::videoHeight);
    // Left to right the bars darken: white, then yellow.
    const QByteArray &luma = w.ui.Video->picture()->bytes;
    // Both samples are from the first row, so the index is simply x: 8 pixels into the first bar
    // and 8 pixels into the second, each bar being an eighth of the width. The cast matters
    // because char may be signed, and bright values above 127 would then compare as negative.
    EXPECT_GT(uchar(luma.at(8)), uchar(luma.at(FakeBoard::videoWidth / 8 + 8)));
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([this] { return aeCycles() >= 1; }));
    const OverlayDrawList overlay = w.ui.Video->drawList();
    EXPECT_EQ(overlay.num, 15);
    // One text for each block of the grid, 15 * 15 = 225.
    EXPECT_EQ(overlay.texts.size(), 15 * 15);
    EXPECT_TRUE(w.ui.checkOpenURL->isChecked());
    w.slotShow3ADialog(2);
    w.ui.checkOpenURL->click();
    EXPECT_FALSE(w.m_videoPlayer);
}

TEST_F(AnalyzerFixture, TheLateEndOfAReplacedPlayerClosesNothing)
{
    // This listener accepts no request and sends nothing, so the players stay in their opening
    // phase and do not end by themselves during the checks.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    VX3AAnalyzerTool &w = makeWindow();
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live/0").arg(silent.serverPort());
    w.ui.editURL->setText(url);
    w.ui.checkOpenURL->click(); // open
    w.ui.checkOpenURL->click(); // closed: the stopped player's end is still queued
    w.ui.checkOpenURL->click(); // open again
    ASSERT_TRUE(w.m_videoPlayer);
    // The first player's end arrives here, when the second is already in place; it must be told
    // apart from the end of the current one. The second pass takes in events that the first may
    // have queued in turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.m_videoPlayer);
    EXPECT_TRUE(w.ui.checkOpenURL->isChecked());
    w.slotClosertsp();
    EXPECT_FALSE(w.m_videoPlayer);
    EXPECT_FALSE(w.ui.checkOpenURL->isChecked());
}

} // namespace

namespace {

// An element outside any document, with the attributes of a UI description entry.
std::unique_ptr<IQElement> looseElement(const char *attributes)
{
    const QByteArray text = QByteArray("{\"@x\":\"") + attributes + "\"}";
    cJSON *object = cJSON_Parse(text.constData());
    // The attributes are the string value of the object's only entry, its child. The cJSON tree is
    // deleted before attr is used, so this helper relies on attr holding its own copy.
    const JsonAttr attr(object->child);
    cJSON_Delete(object);
    return std::make_unique<IQElement>(QStringLiteral("/x"), attr, nullptr, nullptr);
}

TEST(AwbReportFormat, TypeWordsDigitsAndTheFailureTexts)
{
    // Failures come back as words to be printed in the report: a null element is an unknown path,
    // and a type the formatter does not handle is an unknown type, with or without a size.
    EXPECT_EQ(formatAwbValue(nullptr), QStringLiteral("UnknownPath"));
    EXPECT_EQ(formatAwbValue(looseElement("type='u64'").get()), QStringLiteral("UnknownType"));
    EXPECT_EQ(formatAwbValue(looseElement("type='u64', size='[1 2]'").get()), QStringLiteral("UnknownType"));

    auto half = looseElement("type='f32'");
    half->setDoubleValue(0.5);
    // Without a digit attribute a floating-point value gets six decimals; digit='2' below cuts
    // them to two.
    EXPECT_EQ(formatAwbValue(half.get()), QStringLiteral("0.500000"));
    auto twoDigits = looseElement("type='f64', digit='2'");
    twoDigits->setDoubleValue(0.5);
    EXPECT_EQ(formatAwbValue(twoDigits.get()), QStringLiteral("0.50"));

    auto table = looseElement("type='u16', size='[2 3]'");
    // Size [2 3] means two rows of three, so the six values fill the table exactly: 1 to 3 in the
    // first row and 4 to 6 in the second.
    table->setUIntArray({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(formatAwbValue(table.get()), QStringLiteral("1, 2, 3;4, 5, 6"));
    // Five values cannot fill 2 * 3 = 6 places; the result is an empty text, not a partial table.
    table->setUIntArray({1, 2, 3, 4, 5}); // count and size differ
    EXPECT_EQ(formatAwbValue(table.get()), QString());

    auto signedRow = looseElement("type='s8', size='[1 3]'");
    signedRow->setIntArray({-1, 0, 7});
    EXPECT_EQ(formatAwbValue(signedRow.get()), QStringLiteral("-1, 0, 7"));
    auto names = looseElement("type='string', size='[1 2]'");
    names->setStringList({QStringLiteral("A"), QStringLiteral("D65")});
    EXPECT_EQ(formatAwbValue(names.get()), QStringLiteral("A, D65"));
    auto flag = looseElement("type='bool'");
    flag->setBoolValue(true);
    EXPECT_EQ(formatAwbValue(flag.get()), QStringLiteral("true"));
    auto mode = looseElement("type='enum'");
    mode->setStringValue(QStringLiteral("AUTO"));
    EXPECT_EQ(formatAwbValue(mode.get()), QStringLiteral("AUTO"));
    auto big = looseElement("type='u32'");
    // Above the largest signed 32-bit number, so formatting it as signed would print a negative
    // value.
    big->setUIntValue(4000000000u);
    EXPECT_EQ(formatAwbValue(big.get()), QStringLiteral("4000000000"));
}

TEST_F(AnalyzerFixture, ALostConnectionEndsPollingWithItsLine)
{
    LogCapture log;
    VX3AAnalyzerTool &w = makeWindow();
    board.scriptAnswer(QStringLiteral("/uapi/0/status/work"), R"({"mode":"VX_AIQ_WORKING_MODE_NORMAL"})");
    FakeBoardFault sound;
    sound.kind = FakeBoardFault::Delay; // the work mode answered as usual
    FakeBoardFault cut;
    cut.kind = FakeBoardFault::CloseBefore;
    cut.bytes = 0;
    // Faults are used up in the order they are scripted, one for each reply. The harmless one goes
    // to the work mode request, so the cut meets the first statistics request.
    board.scriptFault(sound);
    board.scriptFault(cut);
    w.slotShow3ADialog(0);
    ASSERT_TRUE(waitUntil([&w] { return !w.aeThreadAlive(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Network not connected."))) << log.text().toStdString();
    // The thread has ended by itself but the dialog is still there; this closes it.
    w.slotShow3ADialog(2);
}

} // namespace
