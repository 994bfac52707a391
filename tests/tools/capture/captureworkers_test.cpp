// The six capture workers and the dump chain end to end against the fake board: the chains'
// lines, the files and posts they leave, the busy handles and the connection after every
// failure, the search loops and their limits, and a stop during a long data wait.
#include "captureengine_testutil.h"
#include "capturejobs.h"
#include "fakeboard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

using captest::RecordingSink;

// The fixture puts a CaptureJobs, a recording sink and a fake board on a local port together. A
// test edits settings or setup, may script faults, starts a job, blocks in finish() and then
// compares the sink's lines and posts with the files on disk. No window takes part, so a test
// calls postDone itself where a capture's handle has to be released before the next start.
class CaptureJobTest : public ::testing::Test
{
protected:
    // The board has to listen before board.port() is read below. The setup is handed over here
    // once, and tests that change it call setCaptureSetup again before they start a job.
    void SetUp() override
    {
        ASSERT_TRUE(board.start());
        setup.width = 64;
        setup.height = 8;
        board.setCaptureSetup(setup);
        fullWaits();
        // A fixed time of 09:30:00.000 makes the stamp in file and folder names predictable:
        // 093000000. A name already taken at that time shows up as 093000001.
        jobs.setClock(std::make_shared<FixedCaptureClock>(QTime(9, 30, 0, 0)));
        settings.TXT_IP = QStringLiteral("127.0.0.1");
        settings.boardPort = board.port();
        settings.RES_W_TXT = QStringLiteral("64");
        settings.RES_H_TXT = QStringLiteral("8");
        settings.sensorInfo = captest::linearSensor();
        settings.savePath = QStringLiteral("out/");
        settings.SENSOR_NAME_LIST = QStringLiteral("S1");
        settings.LIGHT_NAME_LIST = QStringLiteral("D65");
        settings.MODULE_NAME_LIST = QStringLiteral("LSC");
        settings.SENSOR_NAME_YUV = QStringLiteral("cam");
    }
    // Jobs are stopped before the board's errors are read, so a worker still talking to the board
    // cannot add to them afterwards. Tests may therefore end with a handle still held.
    void TearDown() override
    {
        jobs.stopAll();
        if (!expectProtocolErrors)
            EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
    }

    // Runs keep the jobs' own reply and data waits (seconds), so one that is to succeed does not
    // fail on how fast a loaded machine serves the fake board. A run that is to end by a wait
    // running out shortens that wait alone first (shortReplyWait, shortDataWait).
    void fullWaits()
    {
        // Assigning fresh times drops what an earlier run shortened, so loops over several rows
        // call this before each run. The poll pause of 5 ms keeps the dump tests quick.
        jobs.times = CaptureTimes();
        jobs.times.connectMs = 2000;
        jobs.times.dumpPollMs = 5;
    }
    void shortReplyWait() { jobs.times.replyMs = kShortWaitMs; }
    void shortDataWait() { jobs.times.dataMs = kShortWaitMs; }
    // Long enough to be told apart from an immediate answer, short enough to sit through. The
    // device status test also doubles it to 600 ms for a reply that is late yet still counts.
    static constexpr int kShortWaitMs = 300;

    // True means the workers ended within 30 s, not that a capture's handle is free: after a post
    // the handle stays until postDone. Results are read after this call, since workers fill the
    // sink while they run.
    bool finish() { return jobs.waitForJobs(30000); }
    // The board may notice a closed socket a little after the job has ended, so the count is
    // polled for up to 3 s. It is read once more at the end, which lets a close during the last
    // sleep count.
    bool connectionsClosed()
    {
        QElapsedTimer timer;
        timer.start();
        while (board.connectionCount() > 0 && timer.elapsed() < 3000)
            QThread::msleep(5);
        return board.connectionCount() == 0;
    }
    QStringList lines() const { return sink.lines(); }
    // Subfolders are left out, and a folder that does not exist gives an empty list like an empty
    // one.
    QStringList files(const QString &dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    // Members are destroyed in reverse order, so jobs goes first, while the sink it was built on,
    // the board and the work folder still exist. Keep jobs below them.
    captest::WorkFolder folder;
    FakeBoard board;
    FakeCaptureSetup setup;
    RecordingSink sink;
    CaptureJobs jobs {sink};
    CaptureSettings settings;
    bool expectProtocolErrors = false;
};

// The device check is a single exchange, so one scripted fault decides the outcome of one run. The
// rows cover answers with another meaning, a late answer, none at all and a damaged one.
TEST_F(CaptureJobTest, DeviceStatusAnswers)
{
    jobs.startDeviceStatus(settings);
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines(), (QStringList{"Connect to device...", "Device is ready!"}));

    struct Row {
        FakeControlFault fault;
        QStringList lines;
        bool waitsOut; // the run ends by the reply wait running out
    };
    // A status byte is logged in decimal when it is not a known one, and an answer with the wrong
    // ID adds no line at all. The text "> 3s" is fixed: the silent row really waits 300 ms.
    const Row rows[] = {
        {{FakeControlFault::Status, 0, 0, QByteArray("\x82", 1)}, {"Device is busy!"}, false},
        {{FakeControlFault::Status, 0, 0, QByteArray("\x07", 1)}, {"Unknow device status code: 7"}, false},
        {{FakeControlFault::WrongId, 0, 0, {}}, {}, false},
        // A reply later than the short wait of the failing row still counts.
        {{FakeControlFault::Delay, 0, 2 * kShortWaitMs, {}}, {"Device is ready!"}, false},
        {{FakeControlFault::Silence, 0, 0, {}}, {"Command ID:1", "Waiting for a response timeout!! > 3s"}, true},
        {{FakeControlFault::BadSum, 0, 0, {}}, {"Command ID:1", "Check sum failed!"}, false},
    };
    for (const Row &row : rows) {
        sink.clear();
        fullWaits();
        if (row.waitsOut)
            shortReplyWait();
        // The fault has to be queued before the job starts, or the command could be answered
        // normally first.
        board.scriptControlFault(row.fault);
        jobs.startDeviceStatus(settings);
        ASSERT_TRUE(finish());
        EXPECT_EQ(lines(), QStringList{"Connect to device..."} + row.lines);
        EXPECT_TRUE(connectionsClosed());
    }

    sink.clear();
    // Starting and stopping a second board yields a port on which nothing listens any more, so the
    // connection itself fails. This comes last because settings keeps the dead port.
    FakeBoard closed;
    ASSERT_TRUE(closed.start());
    settings.boardPort = closed.port();
    closed.stop();
    jobs.startDeviceStatus(settings);
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines(), (QStringList{"Connect to device...", "Command ID:1", "Waiting for a connection timeout!! > 3s"}));
    EXPECT_TRUE(sink.posts().isEmpty());
}

// With MANUAL_2N the gain doubles from 1 to 16, giving 1, 2, 4, 8 and 16; the time runs 0.010,
// 0.015, 0.020. Five gains by three times make 15 captures, from 1.00x at 0.0100s to 16.00x at
// 0.0200s.
TEST_F(CaptureJobTest, ManualPlanOfFifteenCaptures)
{
    settings.MANUAL_STEP = true;
    settings.MANUAL_2N = true;
    settings.GAIN_BEGIN = 1;
    settings.GAIN_END = 16;
    settings.EXP_BEGIN = 0.01;
    settings.EXP_END = 0.02;
    settings.EXP_STEP = 0.005;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    EXPECT_TRUE(jobs.rawCaptureThread);
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    const CapturePost post = sink.posts()[0];
    EXPECT_EQ(post.kind, CaptureKind::Manual);
    // This has to be an ASSERT, since a shorter list would make the indexes below run out of
    // range.
    ASSERT_EQ(post.names.size(), 15);
    // The double slash comes from a save path that already ends in one. The names are compared as
    // plain strings, so it belongs to the expected value.
    EXPECT_EQ(post.names[0], "out//LSC/vxisp_S1_D65_64_8_10bpp_1.00x_0.0100s_normal_normL_single_093000000.raw");
    EXPECT_EQ(post.names[14], "out//LSC/vxisp_S1_D65_64_8_10bpp_16.00x_0.0200s_normal_normL_single_093000000.raw");
    EXPECT_EQ(post.formats, QList<quint16>() << 0x80 << 0x80 << 0x80 << 0x80 << 0x80 << 0x80 << 0x80 << 0x80 << 0x80
                                             << 0x80 << 0x80 << 0x80 << 0x80 << 0x80 << 0x80);
    EXPECT_EQ(post.rawWidth, 64);
    EXPECT_EQ(post.rawBits, 10);
    for (const QString &name : post.names)
        EXPECT_EQ(QFileInfo(name).size(), 64 * 8 * 2) << name.toStdString();
    EXPECT_EQ(lines().count("Raw data check sum success!"), 15);
    EXPECT_TRUE(sink.events().contains("field BITS_VAL 10"));
    EXPECT_TRUE(sink.log().contains("Process4: success"));
    // The handle stays until the window has loaded the files.
    EXPECT_TRUE(jobs.rawCaptureThread);
    // A held handle refuses a second start even though the worker has ended, so postDone must
    // follow a post before the next capture can run.
    EXPECT_FALSE(jobs.startRawCapture(settings));
    jobs.postDone(CaptureKind::Manual);
    EXPECT_FALSE(jobs.anyBusy());
    EXPECT_TRUE(connectionsClosed());
}

TEST_F(CaptureJobTest, ManualWithoutStepTakesTheBeginValuesAndAnEmptyPlanStillPosts)
{
    // Without MANUAL_STEP the end values 8 and 0.5 play no part: both frames are taken at 2.00x
    // and 0.0100s. Their names would be equal, so the second one moves on to 093000001.
    settings.GAIN_BEGIN = 2;
    settings.GAIN_END = 8;
    settings.EXP_END = 0.5;
    settings.FRAME_NUM_MANUAL = 2;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_EQ(sink.posts()[0].names,
              (QStringList{"out//LSC/vxisp_S1_D65_64_8_10bpp_2.00x_0.0100s_normal_normL_single_093000000.raw",
                           "out//LSC/vxisp_S1_D65_64_8_10bpp_2.00x_0.0100s_normal_normL_single_093000001.raw"}));
    // Frees the handle; the start below would be refused without it.
    jobs.postDone(CaptureKind::Manual);

    sink.clear();
    settings.MANUAL_STEP = true;
    // From gain 2 up to 1 there is nothing to step through. The job still runs to its end and
    // posts an empty list, so whoever handles the post must cope with no names.
    settings.GAIN_END = 1; // below the begin
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_TRUE(sink.posts()[0].names.isEmpty());
    EXPECT_TRUE(sink.log().contains("Raw image process\n"));
    EXPECT_TRUE(sink.log().contains("Raw image process success"));
}

// Four frames do not mean four files: the run makes one single and one multiple transfer, each
// with its own data sum and file. The two names differ before the stamp, so both keep 093000000.
TEST_F(CaptureJobTest, MultiFrameTakesASingleAndAMultipleTransfer)
{
    settings.MULTI_FRAME_ON_OFF = true;
    settings.FRAME_NUM_MANUAL = 4;
    settings.vxRawV2 = 1;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    const QStringList names = sink.posts()[0].names;
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].endsWith("_single_093000000.vxraw"));
    EXPECT_TRUE(names[1].endsWith("_multiple_093000000.vxraw"));
    EXPECT_EQ(lines().count("Raw data check sum success!"), 2);
}

TEST_F(CaptureJobTest, PlansOverTheirCapAreRefusedBeforeAnythingIsSent)
{
    settings.MANUAL_STEP = true;
    settings.GAIN_END = 8192;
    // At steps of 0.1 the cap of 1024 gains covers a span of only about 102, far short of 8192.
    // The start itself returns true; the refusal comes from the job, which then clears its handle
    // without a post.
    settings.GAIN_STEP = 0.1;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines(), QStringList{"Exposure plan exceeds 1024 gains or times!"});
    EXPECT_TRUE(board.controlFrames().isEmpty());
    EXPECT_FALSE(jobs.rawCaptureThread);
}

// Control faults are used up in order, one per command. A Delay of 0 ms changes nothing and serves
// as a spacer that lets one command pass: one spacer puts the next fault on the sensor parameters,
// two on the capture record. StreamStall needs no spacers, as it acts on the data, here after 100
// bytes.
TEST_F(CaptureJobTest, FailuresOfTheRawChainClearTheHandleAndCloseTheConnection)
{
    struct Row {
        const char *what;
        std::function<void()> script;
        QString lastLine;
    };
    const Row rows[] = {
        {"device check times out",
         [&] {
             shortReplyWait();
             board.scriptControlFault({FakeControlFault::Silence, 0, 0, {}});
         },
         "Waiting for a response timeout!! > 3s"},
        {"sensor parameters refused",
         [&] {
             board.scriptControlFault({FakeControlFault::Delay, 0, 0, {}});
             board.scriptControlFault({FakeControlFault::Status, 0, 0, QByteArray("\x01\x00", 2)});
         },
         "Get sensor param failed!"},
        {"capture record refused",
         [&] {
             board.scriptControlFault({FakeControlFault::Delay, 0, 0, {}});
             board.scriptControlFault({FakeControlFault::Delay, 0, 0, {}});
             board.scriptControlFault({FakeControlFault::Status, 0, 0, QByteArray("\x02\x00", 2)});
         },
         "The capture parameter may not be supported, please check it again."},
        {"transfer stalls",
         [&] {
             shortDataWait();
             board.scriptControlFault({FakeControlFault::StreamStall, 100, 0, {}});
         },
         "Receive raw data failed!"},
        {"data sum refused",
         [&] {
             // Three spacers let the device check, the sensor parameters and the capture record
             // through, so the status falls on the exchange after them, where it is reported as a
             // failed data sum.
             for (int i = 0; i < 3; ++i)
                 board.scriptControlFault({FakeControlFault::Delay, 0, 0, {}});
             board.scriptControlFault({FakeControlFault::Status, 0, 0, QByteArray("\x04\x00", 2)});
         },
         "Raw data check sum failed!"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        sink.clear();
        // Must come before the row's script, which may shorten one wait; the other way round that
        // wait would be reset. A failed run frees its handle without postDone, so the next row can
        // start at once.
        fullWaits();
        row.script();
        ASSERT_TRUE(jobs.startRawCapture(settings));
        ASSERT_TRUE(finish());
        EXPECT_EQ(lines().last(), row.lastLine);
        EXPECT_TRUE(sink.posts().isEmpty());
        EXPECT_FALSE(jobs.rawCaptureThread);
        EXPECT_TRUE(connectionsClosed());
    }
}

// These checks run inside the start call, so it returns false with one line logged and no worker
// to wait for. Changes to s pile up on purpose: mode 2 below has ROI1 set and is refused for the
// missing ROI2.
TEST_F(CaptureJobTest, StartRefusals)
{
    CaptureSettings s = settings;
    s.RES_W_TXT.clear();
    EXPECT_FALSE(jobs.startRawCapture(s));
    s = settings;
    s.captureMode = 1;
    EXPECT_FALSE(jobs.startRawCapture(s));
    s.captureMode = 2;
    s.roi1.set = true;
    EXPECT_FALSE(jobs.startRawCapture(s));
    s.SENSOR_NAME_YUV.clear();
    EXPECT_FALSE(jobs.startOnlineCapture(s));
    EXPECT_FALSE(jobs.startYuvCapture(s));
    EXPECT_EQ(lines(), (QStringList{"Resolution is empty!!", "Hint: Please capture a raw in manual and set ROI1 first.",
                                    "Hint: Please capture a raw in manual and set ROI1 and ROI2 first.",
                                    "Sensor name is empty!!", "Sensor name is empty!!"}));
    EXPECT_FALSE(jobs.anyBusy());
}

TEST_F(CaptureJobTest, AutoCaptureConvergesToTheScriptedExposureAndEmptiesTheTryFolder)
{
    // Samples are 40000 x gain x seconds (16 x gain x 33000 x seconds registers).
    setup.levels[0] = setup.levels[1] = setup.levels[2] = setup.levels[3] = 100;
    // The scale cancels the level and the register factors, leaving 40000 x gain x seconds. At
    // gain 1 and 0.016 s that is 640 on the 10-bit scale, or 160 in 8 bits, too bright for 100. At
    // 0.011 s it is 440, or 110, just at the tolerance of 10, and the final capture uses that
    // time.
    setup.sceneScale = 40000.0 / (100 * 16 * 33000);
    board.setCaptureSetup(setup);
    settings.captureMode = 1;
    settings.roi1 = CaptureRoi {0, 0, 63, 7, true};
    settings.labelWidth = 64;
    settings.labelHeight = 8;
    settings.ANTI_FLICKER_50HZ = false;
    settings.GAIN_RANGE_BEGIN = 1;
    settings.GAIN_RANGE_END = 2;
    settings.EXP_RANGE_BEGIN = 0.001;
    settings.EXP_RANGE_END = 0.03;
    settings.TARGET_MAX_LUMA = 100;
    settings.TARGET_MAX_LUMA_TOL = 10;
    // A subfolder placed beforehand shows that emptying the try folder removes its files but
    // leaves folders alone.
    QDir().mkpath("try_exp/keep");
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    const QStringList l = lines();
    EXPECT_TRUE(l.contains("Nearest exposure is: gain=1 exp=0.016")) << l.join('\n').toStdString();
    EXPECT_TRUE(l.contains("Nearest exposure is: gain=1 exp=0.011"));
    EXPECT_TRUE(l.contains("maxValue = 110 targetValue=100"));
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_EQ(sink.posts()[0].kind, CaptureKind::Auto);
    EXPECT_EQ(sink.posts()[0].names,
              QStringList{"out/LSC/vxisp_S1_D65_64_8_10bpp_1.00x_0.0110s_normal_normL_single_093000000.raw"});
    EXPECT_TRUE(files("try_exp").isEmpty());
    EXPECT_TRUE(QFileInfo("try_exp/keep").isDir());
    EXPECT_TRUE(jobs.autoCaptureThread);
    jobs.postDone(CaptureKind::Auto);
    EXPECT_FALSE(jobs.autoCaptureThread);

    // A frame count of 0: no final transfer, yet the post-step runs.
    sink.clear();
    settings.FRAME_NUM_AUTO = 0;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_TRUE(sink.posts()[0].names.isEmpty());
    jobs.postDone(CaptureKind::Auto);
}

// The start succeeds because the format is known only once the board has answered. The job then
// ends itself, so its handle is free without postDone.
TEST_F(CaptureJobTest, AutoCaptureOfAnHdrSensorEndsWithItsLine)
{
    setup.format = 0x90;
    board.setCaptureSetup(setup);
    settings.captureMode = 1;
    settings.roi1.set = true;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().last(), "Auto capture not supports HDR mode!");
    EXPECT_FALSE(jobs.autoCaptureThread);
    EXPECT_TRUE(connectionsClosed());
}

TEST_F(CaptureJobTest, SearchesStopAfterTheirRoundsAndUnreachableExposuresEndThem)
{
    // The bright half at 100 of 200: ratio 2 keeps the time where it is, round after round.
    setup.patches = true;
    setup.dark = 40;
    setup.bright = 400;
    // At gain 1 and 0.01 s the time register is 330, so the scale cancels out and samples equal
    // the levels: 40 and 400 in 10 bits, logged as 10 and 100. The means stay the same in every
    // round, which makes the search run into its limit of 20.
    setup.sceneScale = 1.0 / (16 * 330);
    board.setCaptureSetup(setup);
    settings.captureMode = 2;
    // ROI corners are inclusive: columns 0 to 31 are the dark half, 32 to 63 the bright one.
    settings.roi1 = CaptureRoi {0, 0, 31, 7, true};
    settings.roi2 = CaptureRoi {32, 0, 63, 7, true};
    settings.labelWidth = 64;
    settings.labelHeight = 8;
    settings.WHITE_TARGET_MEAN_LUMA = 200;
    settings.EXP_RANGE_BEGIN = 0.01;
    settings.EXP_RANGE_END = 0.1;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().count("meanValue[0] = 10 meanValue[1] = 100"), 20);
    EXPECT_EQ(lines().last(), "Exposure search stopped after 20 rounds!");
    EXPECT_TRUE(sink.posts().isEmpty());
    // Mode 2 is started by startRawCapture too but is tracked by a handle of its own.
    EXPECT_FALSE(jobs.ynrCaptureThread);

    // An ROI outside the frame: the try frame is unreadable, gain 0 is refused.
    sink.clear();
    // Columns 100 to 120 lie beyond a frame 64 wide. The search fails at its first measurement
    // rather than using up its rounds.
    settings.roi1 = CaptureRoi {100, 0, 120, 7, true};
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().mid(lines().size() - 3),
              (QStringList{"Cannot open file try_exp.raw", "The target gain is out of range!", "Unsupported target exp or gain."}));
    EXPECT_FALSE(jobs.ynrCaptureThread);

    // Without the max-luma box the YNR job ends quietly after the sensor parameters.
    sink.clear();
    settings.SEARCH_EXP_BY_MAX_LUMA = false;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().last(), "Get sensor param success.");
    EXPECT_TRUE(connectionsClosed());
}

TEST_F(CaptureJobTest, OnlineCaptureWithTrailersAndAFailedFrame)
{
    settings.vxRawV2 = 1;
    settings.YUV_FRAME_NUM_VAL = 3;
    // The ID in a file name comes from the data received with the frame and counts up from here:
    // 7, 8, 9. It keeps the names apart, so the stamp stays the same for all three.
    setup.trailerId = 7;
    board.setCaptureSetup(setup);
    ASSERT_TRUE(jobs.startOnlineCapture(settings));
    ASSERT_TRUE(finish());
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_EQ(sink.posts()[0].names,
              (QStringList{"out//cam_frame_64_8_single_093000000_ID7.vxraw", "out//cam_frame_64_8_single_093000000_ID8.vxraw",
                           "out//cam_frame_64_8_single_093000000_ID9.vxraw"}));
    const QStringList events = sink.events();
    // Progress is switched on before the post and off after it, as the last event. The pattern has
    // to match a whole entry, hence the trailing wildcard.
    EXPECT_LT(events.indexOf("progress 1"), events.indexOf(QRegExp("post online .*")));
    EXPECT_EQ(events.last(), "progress 0");
    EXPECT_TRUE(events.contains("field YUV_FORMAT Unknow type!")); // 0x80 is no online type name
    EXPECT_TRUE(jobs.onlineCaptureThread);
    jobs.postDone(CaptureKind::Online);

    // The second frame breaks off: the reception ends, the file step and the post still follow.
    sink.clear();
    shortDataWait();
    board.scriptControlFault({FakeControlFault::StreamStall, 2048 + 454 + 100, 0, {}});
    int fileSteps = 0;
    // The file step gets the post by reference before it is delivered, so a name added here
    // reaches the receiver. It runs within the job and captures a local variable, so finish() must
    // return before fileSteps is read or goes out of scope.
    ASSERT_TRUE(jobs.startOnlineCapture(settings, [&fileSteps](CapturePost &post, const CaptureSettings &, CaptureSink &) {
        ++fileSteps;
        post.names << QStringLiteral("added by the file step");
    }));
    ASSERT_TRUE(finish());
    EXPECT_TRUE(lines().contains("Receive online raw data failed!"));
    EXPECT_EQ(fileSteps, 1);
    ASSERT_EQ(sink.posts().size(), 1);
    // One name is the frame received before the break, the other was added by the file step.
    EXPECT_EQ(sink.posts()[0].names.size(), 2);
    EXPECT_EQ(sink.events().last(), "progress 0");
    jobs.postDone(CaptureKind::Online);
}

// Format 0x85 is 133 in decimal, as the log line shows it. The second start comes without postDone
// and succeeds only because the failed job released its handle.
TEST_F(CaptureJobTest, OnlineAlignmentCodeFiveEndsTheJobAndFreesItsHandle)
{
    setup.format = 0x85;
    board.setCaptureSetup(setup);
    ASSERT_TRUE(jobs.startOnlineCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().last(), "Raw Format Error: align < 0!  Format Code: 133");
    EXPECT_FALSE(jobs.onlineCaptureThread);
    EXPECT_TRUE(connectionsClosed());
    setup.format = 0x80;
    board.setCaptureSetup(setup);
    EXPECT_TRUE(jobs.startOnlineCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_EQ(sink.posts().size(), 1);
}

TEST_F(CaptureJobTest, OnlineHdrFormatsNameTheirType)
{
    setup.format = 0x93;
    board.setCaptureSetup(setup);
    ASSERT_TRUE(jobs.startOnlineCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_TRUE(sink.events().contains("field YUV_FORMAT HDR2 RAW 10"));
    ASSERT_EQ(sink.posts().size(), 1);
    // The file ends in .vxraw although vxRawV2 is not set here; with the plain format 0x80 the
    // same settings give .raw in the manual captures.
    EXPECT_EQ(sink.posts()[0].names, QStringList{"out//cam_frame_64_8_single_093000000_ID1.vxraw"});
    EXPECT_EQ(sink.posts()[0].formats, QList<quint16>{0x93});
}

// Unlike the online capture, which ends its reception at a broken frame, this job carries on with
// the next. An 8 x 4 NV12 frame is 8 x 4 x 3 / 2 = 48 bytes; the first stalls at 10, so three
// requested frames leave two files. The failed one uses up no stamp.
TEST_F(CaptureJobTest, YuvFramesGoOnPastAFailedOne)
{
    setup.yuvWidth = 8;
    setup.yuvHeight = 4;
    board.setCaptureSetup(setup);
    settings.YUV_FRAME_NUM_VAL = 3;
    shortDataWait();
    board.scriptControlFault({FakeControlFault::StreamStall, 10, 0, {}});
    ASSERT_TRUE(jobs.startYuvCapture(settings));
    ASSERT_TRUE(finish());
    EXPECT_TRUE(lines().contains("Waiting for a raw data timeout!! > 10s    10 != 48"));
    EXPECT_TRUE(lines().contains("Receive yuv data failed!"));
    ASSERT_EQ(sink.posts().size(), 1);
    const CapturePost post = sink.posts()[0];
    EXPECT_EQ(post.kind, CaptureKind::Yuv);
    EXPECT_EQ(post.names, (QStringList{"out/yuv/cam_frame_8_4__093000000.yuv", "out/yuv/cam_frame_8_4__093000001.yuv"}));
    EXPECT_EQ(post.yuvWidth, 8);
    EXPECT_EQ(post.yuvHeight, 4);
    EXPECT_EQ(post.yuvFormat, "NV12");
    EXPECT_EQ(QFileInfo(post.names[0]).size(), 48);
    EXPECT_EQ(sink.events().last(), "progress 0");
    jobs.postDone(CaptureKind::Yuv);
    EXPECT_FALSE(jobs.anyBusy());
}

TEST_F(CaptureJobTest, DumpWaitsOutBusyPollsAndFetchesEveryFile)
{
    setup.dumpFiles = {{"a.raw", QByteArray(5000, 'a')}, {"b.raw", QByteArray("bb")}};
    // Two busy answers produce the lines numbered 0 and 1; the third poll finds the dump finished.
    // The target folder is named after that, then the files are fetched one by one.
    setup.dumpBusyPolls = 2;
    board.setCaptureSetup(setup);
    jobs.startDump(settings);
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines(), (QStringList{"Connect to device...", "Connect success!", "Device is ready to dump raw: 1 frames",
                                    "Waiting for dump finished(0): BUSY", "Waiting for dump finished(1): BUSY",
                                    "Dump Raw Finished!", "Dump Raw Files save in: out//DumpRaw/093000000/",
                                    "out//DumpRaw/093000000//a.raw receive ok.", "a.raw ok.",
                                    "out//DumpRaw/093000000//b.raw receive ok.", "b.raw ok.",
                                    "Receive Dump Raw File Finished!"}));
    ASSERT_EQ(sink.posts().size(), 1);
    EXPECT_EQ(sink.posts()[0].kind, CaptureKind::Dump);
    EXPECT_EQ(files("out/DumpRaw/093000000"), (QStringList{"a.raw", "b.raw"}));
    EXPECT_EQ(QFileInfo("out/DumpRaw/093000000/a.raw").size(), 5000);

    // A second dump at the same time of day gets a folder of its own.
    sink.clear();
    // No postDone is needed between dumps. The folder 093000000 exists already, so the stamp moves
    // on by one and the earlier files stay untouched.
    jobs.startDump(settings);
    ASSERT_TRUE(finish());
    EXPECT_TRUE(lines().contains("Dump Raw Files save in: out//DumpRaw/093000001/"));
}

TEST_F(CaptureJobTest, DumpEndsAfterFiveUnfinishedPolls)
{
    // Nine busy answers are more than the job waits for; it gives up after polls 0 to 4. No folder
    // is made before the dump is finished, so none is left behind.
    setup.dumpBusyPolls = 9;
    board.setCaptureSetup(setup);
    jobs.startDump(settings);
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().filter(QRegExp("Waiting for dump finished\\(\\d\\): BUSY")).size(), 5);
    EXPECT_EQ(lines().last(), "Waiting for dump finished(4): BUSY");
    EXPECT_TRUE(sink.posts().isEmpty());
    EXPECT_FALSE(QDir("out/DumpRaw").exists());
    EXPECT_TRUE(connectionsClosed());
}

TEST_F(CaptureJobTest, HostileDumpNamesAreRefused)
{
    // File names come from the board and are joined to the dump folder, so one with a path part, a
    // colon or a line break is refused. The log shows the line break as \x0a, which keeps the
    // entry on one line.
    for (const char *name : {"../../x", "sub/x", "c:x", "a\nb", ""}) {
        SCOPED_TRACE(name);
        sink.clear();
        // A valid file goes first, so the refusal is met in the middle of a fetch rather than at
        // its start.
        setup.dumpFiles = {{"ok.raw", QByteArray("1")}, {QByteArray(name), QByteArray("evil")}};
        board.setCaptureSetup(setup);
        jobs.startDump(settings);
        ASSERT_TRUE(finish());
        if (QByteArray(name).isEmpty())
            EXPECT_EQ(lines().last(), "Receive Dump Raw File Finished!"); // an empty name is "no file left"
        else
            EXPECT_EQ(lines().last(), QStringLiteral("Dump file name refused: ") + QString::fromLatin1(name).replace("\n", "\\x0a"));
    }
    EXPECT_FALSE(QFileInfo::exists("x"));
    EXPECT_FALSE(QFileInfo::exists("../x"));
    // From out/DumpRaw/093000000/ the name ../../x would climb two levels and land here.
    EXPECT_FALSE(QFileInfo::exists("out/x"));
    // A name given twice would replace the first file.
    sink.clear();
    setup.dumpFiles = {{"twice.raw", QByteArray("1")}, {"twice.raw", QByteArray("2")}};
    board.setCaptureSetup(setup);
    jobs.startDump(settings);
    ASSERT_TRUE(finish());
    EXPECT_EQ(lines().last(), "Dump file name refused: twice.raw");
}

TEST_F(CaptureJobTest, AStopDuringALongDataWaitEndsTheJobAtOnce)
{
    // Far longer than the one second allowed below, so the test can pass only if stopAll
    // interrupts the wait instead of sitting it out.
    jobs.times.multiFrameDataMs = 50000;
    settings.MULTI_FRAME_ON_OFF = true;
    board.scriptControlFault({FakeControlFault::StreamStall, 100, 0, {}});
    ASSERT_TRUE(jobs.startRawCapture(settings));
    QElapsedTimer wait;
    wait.start();
    // Four control frames mark that the capture has been started. The short sleep after the check
    // gives the job time to enter the data wait, so that the stop hits the wait and not the
    // command exchange.
    while (board.controlFrames().size() < 4 && wait.elapsed() < 10000)
        QThread::msleep(2);
    ASSERT_EQ(board.controlFrames().size(), 4); // check, sensor, record, start
    QThread::msleep(50);
    QElapsedTimer timer;
    timer.start();
    jobs.stopAll();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(jobs.rawCaptureThread);
    EXPECT_TRUE(connectionsClosed());
}

} // namespace
