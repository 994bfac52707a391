// The capture window's online page: the ISP gain's snapping, the black levels from an IQ file,
// the online start's refusals, the capture on the fake board with ISP gain and black levels,
// the multi-frame averaging and closing the window while it runs.
#include "boardtooltest_util.h"
#include "captureengine_testutil.h"
#include "capturewindow_testutil.h"
#include "capturepanel.h"
#include "iq_test_paths.h"
#include "prompts.h"
#include "vxcapturetool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <atomic>

using boardtooltest::settle;

namespace {

// Only read: uiWithBlc() changes a copy in memory and the test data stays as it is.
const QString kSmallUiFile = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/sensor_ui.json");

// An ASSERT here returns from the helper only; the caller goes on without the file.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A missing file and an empty one look the same here, so the tests check the names in files()
// before they compare contents.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// "[a, b, ...]" of the values.
QByteArray jsonList(const QList<double> &values)
{
    QStringList texts;
    for (double v : values)
        texts << QString::number(v);
    return "[" + texts.join(QLatin1Char(',')).toLatin1() + "]";
}

// The sensor description with one scene module, the BLC data (arrays as long as the IQ file's).
QByteArray uiWithBlc()
{
    // Every channel needs two members: the one with "@" describes type and size, the plain one
    // holds a placeholder value. The comma goes in front of each pair except the first, when the
    // text is still empty.
    QByteArray channels;
    for (const char *name : {"ISO", "R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
        channels += QByteArray(channels.isEmpty() ? "" : ",") + "\"@" + name + "\":\"type='f32', size='[1 13]', dynamic='1'\",\"" + name
                    + "\":[0]";
    // The nesting ablc_calib, BlcTuningPara, BLC_Data must match iqWithBlc() below and the path in
    // the failure text. The closing comma is needed because more members follow.
    const QByteArray scenes = "\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                              "\"@ablc_calib\":\"type='struct'\",\"ablc_calib\":{"
                              "\"@BlcTuningPara\":\"type='struct'\",\"BlcTuningPara\":{"
                              "\"@BLC_Data\":\"type='struct'\",\"BLC_Data\":{"
                              + channels + "}}}}}]}],";
    QByteArray ui = readFile(kSmallUiFile);
    // Inserted right after the first brace, so the scenes become the first member of the object.
    // The comma at their end is valid JSON only because the file has members of its own.
    return ui.insert(ui.indexOf('{') + 1, scenes);
}

// An IQ file of one scene with these BLC lists (an empty ISO list: no ISO member at all).
QByteArray iqWithBlc(const QList<double> &isos, const QList<double> &r, const QList<double> &gr,
                     const QList<double> &gb, const QList<double> &b)
{
    // Leaving the ISO member out altogether, rather than writing an empty list, is what makes the
    // read of /BLC_Data/ISO fail in the failed-load test.
    QByteArray data;
    if (!isos.isEmpty())
        data += "\"ISO\":" + jsonList(isos) + ",";
    data += "\"R_Channel\":" + jsonList(r) + ",\"Gr_Channel\":" + jsonList(gr) + ",\"Gb_Channel\":" + jsonList(gb)
            + ",\"B_Channel\":" + jsonList(b);
    return "{\"main_scene\":[{\"name\":\"normal\",\"sub_scene\":[{\"name\":\"day\",\"scene_isp21\":{"
           "\"ablc_calib\":{\"BlcTuningPara\":{\"BLC_Data\":{"
           + data + "}}}}}]}]}";
}

// Every test gets a work folder with a small configuration, a sensor description and a fake board.
// make() opens the window against that board; the tests then click its fields, wait with idle()
// for a capture to end and look at the info lines, the warning boxes, the files in out/ and the
// window's own buffers.
class OnlineCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The snap memory is shared by the whole process and outlives windows. It is reset before
        // and after each test, otherwise the first snap would depend on the test that ran earlier.
        CaptureSnapMemory::reset();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("config")));
        // No difference window after an IQ load.
        QSettings(QStringLiteral("config/config.ini"), QSettings::IniFormat).setValue("Common/CheckDifferent", "0");
        // The only sensor is 64 x 32, the size that returns in the stored frame's byte count and
        // in the expected file names.
        writeText(QStringLiteral("config/SensorList.json"),
                  "{\"CIS_List\": {\"S1\": {\"resolution\": {\"width\": 64, \"height\": 32}}}}");
        writeText(QStringLiteral("ui.json"), uiWithBlc());
        ASSERT_TRUE(board.start());
    }
    void TearDown() override
    {
        // Deleting through the QPointer is harmless when a test has already closed the window, as
        // it then holds null. The window goes before the board, which is a member and lives until
        // the fixture ends.
        delete tool.data();
        CaptureSnapMemory::reset();
    }

    // The pointer is simply overwritten, so a test that wants a second window has to delete the
    // first. The returned reference is dead once the window is deleted.
    VXCaptureTool &make()
    {
        tool = new VXCaptureTool(captest::windowInfo(QStringLiteral("ui.json"), board.port()));
        // The fixed time 9:30:00 gives the 093000 in the file names, which makes them predictable.
        tool->setCaptureClock(std::make_shared<FixedCaptureClock>(QTime(9, 30, 0, 0)));
        tool->savePath = QStringLiteral("out/");
        tool->ui.SENSOR_NAME_YUV->setText(QStringLiteral("cam"));
        // Texts the constructor has queued must arrive before the clear; otherwise they would turn
        // up later in lines().
        QCoreApplication::processEvents();
        tool->ui.INFO_WINDOW->clear();
        return *tool;
    }
    QStringList lines() const { return captest::windowLines(*tool); }
    bool idle(int ms = 20000) { return captest::windowIdle(*tool, ms); }
    // The warning boxes shown since the last call, as "title: text".
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            if (s.kind == QLatin1String("warning"))
                texts << s.title + ": " + s.text;
        // Drops all records, also those of file dialogs that were not returned. A test interested
        // in a dialog has to read prompts.shown() before calling this.
        prompts.clear();
        return texts;
    }
    // The ISP-gain group (the IQ-file button among it) is enabled with its check box.
    void enableIspGain()
    {
        // A click toggles, so without the check a second load in one test would switch the group
        // off again.
        if (!tool->ui.ONLINE_USE_ISP_GAIN_ON_OFF->isChecked())
            tool->ui.ONLINE_USE_ISP_GAIN_ON_OFF->click();
    }
    // Both answers are queued before the click, as the dialogs are run through while it is
    // handled. The group must be enabled first, because click() on a disabled button does nothing.
    void loadIq(const QByteArray &iq)
    {
        writeText(QStringLiteral("iq.json"), iq);
        prompts.queueFileName(QStringLiteral("iq.json"));
        prompts.queueDialogRow(0);
        enableIspGain();
        tool->ui.ONLINE_LOAD_BLC_FROM_JSON->click();
    }
    QStringList levels() const
    {
        return {tool->ui.ONLINE_BLACK_LEVEL_R->text(), tool->ui.ONLINE_BLACK_LEVEL_GR->text(),
                tool->ui.ONLINE_BLACK_LEVEL_GB->text(), tool->ui.ONLINE_BLACK_LEVEL_B->text()};
    }
    // Sorted by name, so a "multiple" file comes before its "single" one whatever order they were
    // written in. Folders are not listed.
    QStringList files() const { return QDir(QStringLiteral("out")).entryList(QDir::Files, QDir::Name); }

    captest::WorkFolder folder;
    ScriptedPrompts prompts;
    FakeBoard board;
    QPointer<VXCaptureTool> tool;
};

TEST_F(OnlineCaptureTest, TheIspGainSnapsToPowersOfTwoAndRemembersTheLast)
{
    VXCaptureTool &w = make();
    QDoubleSpinBox *gain = w.ui.ONLINE_ISP_GAIN;
    EXPECT_FALSE(gain->isEnabled());
    w.ui.ONLINE_USE_ISP_GAIN_ON_OFF->click();
    for (QWidget *field : {static_cast<QWidget *>(gain), static_cast<QWidget *>(w.ui.ONLINE_BAYER_ORDER),
                           static_cast<QWidget *>(w.ui.ONLINE_LOAD_BLC_FROM_JSON), static_cast<QWidget *>(w.ui.ONLINE_BLC_ISO_LIST),
                           static_cast<QWidget *>(w.ui.ONLINE_BLACK_LEVEL_R), static_cast<QWidget *>(w.ui.ONLINE_BLACK_LEVEL_B)})
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();

    // The direction comes from the last value. The first 3 is a rise and goes up to 4; the second
    // 3 is a fall from 4 and goes down to 2. In the same way 4.5 after 4 gives 8, and 100 after
    // 128 gives 64. Exact powers of two stay. The rows depend on each other and must keep their
    // order.
    const struct {
        double typed;
        double shown;
    } steps[] = {{3, 4}, {3, 2}, {4, 4}, {4.5, 8}, {2, 2}, {1, 1}, {128, 128}, {100, 64}};
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << "typed " << step.typed);
        gain->setValue(step.typed);
        EXPECT_EQ(gain->value(), step.shown);
        // The memory follows the snapped value, not the typed one, because the next step is judged
        // against it.
        EXPECT_EQ(CaptureSnapMemory::instance().ispGain, int(step.shown));
    }
    // The memory outlives the window: a new one goes on from 64.
    delete tool.data();
    VXCaptureTool &again = make();
    // Coming from 64, 63 is a fall and gives 32. A window that began again at a low gain would
    // have gone up to 64. setValue() works although the field is still disabled.
    again.ui.ONLINE_ISP_GAIN->setValue(63);
    EXPECT_EQ(again.ui.ONLINE_ISP_GAIN->value(), 32);

    // On and off again: the new window starts with the box unchecked, so the second click must
    // disable the group.
    again.ui.ONLINE_USE_ISP_GAIN_ON_OFF->click();
    again.ui.ONLINE_USE_ISP_GAIN_ON_OFF->click();
    EXPECT_FALSE(again.ui.ONLINE_ISP_GAIN->isEnabled());
}

TEST_F(OnlineCaptureTest, TheMultiFrameBoxesEnableTheGroupAndStayExclusive)
{
    VXCaptureTool &w = make();
    EXPECT_FALSE(w.ui.ONLINE_MULTI_FRAME_LIGHT_NAME->isEnabled());
    w.ui.ONLINE_MULTI_FRAME_ON_OFF->click();
    for (QWidget *field : {static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_GAIN), static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_EXP_TIME),
                           static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_LIGHT_NAME), static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_LCG),
                           static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_HCG), static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_LOW_LIGHT),
                           static_cast<QWidget *>(w.ui.ONLINE_MULTI_FRAME_HIGH_LIGHT)})
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
    // After these two clicks only HCG may be on; the next click on LCG turns it round. So each box
    // has to clear the other, in both directions.
    w.ui.ONLINE_MULTI_FRAME_LCG->click();
    w.ui.ONLINE_MULTI_FRAME_HCG->click();
    EXPECT_FALSE(w.ui.ONLINE_MULTI_FRAME_LCG->isChecked());
    EXPECT_TRUE(w.ui.ONLINE_MULTI_FRAME_HCG->isChecked());
    w.ui.ONLINE_MULTI_FRAME_LCG->click();
    EXPECT_FALSE(w.ui.ONLINE_MULTI_FRAME_HCG->isChecked());
    // Low light is on without having been clicked, and the expected file names contain it as
    // "lowL".
    EXPECT_TRUE(w.ui.ONLINE_MULTI_FRAME_LOW_LIGHT->isChecked());
    w.ui.ONLINE_MULTI_FRAME_HIGH_LIGHT->click();
    EXPECT_FALSE(w.ui.ONLINE_MULTI_FRAME_LOW_LIGHT->isChecked());
    // Clicking the box that is already on turns it off, and the other one takes over. One of the
    // two lights therefore always stays chosen, which the click on low light below checks from the
    // other side.
    w.ui.ONLINE_MULTI_FRAME_HIGH_LIGHT->click();
    EXPECT_TRUE(w.ui.ONLINE_MULTI_FRAME_LOW_LIGHT->isChecked());
    w.ui.ONLINE_MULTI_FRAME_LOW_LIGHT->click();
    EXPECT_TRUE(w.ui.ONLINE_MULTI_FRAME_HIGH_LIGHT->isChecked());
    w.ui.ONLINE_MULTI_FRAME_ON_OFF->click();
    EXPECT_FALSE(w.ui.ONLINE_MULTI_FRAME_GAIN->isEnabled());
}

TEST_F(OnlineCaptureTest, BlackLevelsComeFromTheIqFilesBlcData)
{
    VXCaptureTool &w = make();
    // A value different from the file to be loaded, so the later check proves that a successful
    // load replaces it.
    w.lastFilePath = QStringLiteral("somewhere/list.json");
    // The item texts are ISO / 50: 50 gives 1x and 400 gives 8x. The first entries test the
    // rounding: 64.4 becomes 64, 64.5 becomes 65 and 63.5 becomes 64. Rounding halves to the even
    // number would turn 64.5 into 64.
    loadIq(iqWithBlc({50, 100, 200, 400}, {64.4, 65, 66, 67}, {64.5, 70, 71, 72}, {63.5, 80, 81, 82}, {256, 90, 91, 92}));
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_EQ(comboItems(w.ui.ONLINE_BLC_ISO_LIST), (QStringList{"1x", "2x", "4x", "8x"}));
    EXPECT_EQ(levels(), (QStringList{"64", "65", "64", "256"})) << "the first ISO's, halves away from zero";
    EXPECT_EQ(w.blcIsoCount, 4);
    EXPECT_EQ(w.lastFilePath, "iq.json");
    // Index 2 is the third entry of each list, so every field must read its own channel at the
    // same position.
    w.ui.ONLINE_BLC_ISO_LIST->setCurrentIndex(2);
    EXPECT_EQ(levels(), (QStringList{"66", "71", "81", "91"}));

    // A second load: the box is filled anew, one signal for the first ISO.
    loadIq(iqWithBlc({75, 150}, {1, 2}, {3, 4}, {5, 6}, {7, 8}));
    EXPECT_EQ(comboItems(w.ui.ONLINE_BLC_ISO_LIST), (QStringList{"2x", "3x"}));
    EXPECT_EQ(levels(), (QStringList{"1", "3", "5", "7"}));
    w.ui.ONLINE_BLC_ISO_LIST->setCurrentIndex(1);
    EXPECT_EQ(levels(), (QStringList{"2", "4", "6", "8"}));
}

TEST_F(OnlineCaptureTest, TheDialogStartsInTheLastFilesFolderWithTheJsonFilter)
{
    VXCaptureTool &w = make();
    w.lastFilePath = QStringLiteral("somewhere/list.json");
    enableIspGain();
    // No file name is queued, so the dialog counts as cancelled and only its arguments matter.
    w.ui.ONLINE_LOAD_BLC_FROM_JSON->click();
    ASSERT_FALSE(prompts.shown().isEmpty());
    // A copy, because boxes() clears the records further down.
    const ScriptedPrompts::Shown first = prompts.shown().first();
    EXPECT_EQ(first.kind, "open-file");
    EXPECT_EQ(first.title, "Load IQ File");
    // Only the folder of the last file is passed on, without list.json.
    EXPECT_EQ(first.text, "somewhere");
    EXPECT_EQ(first.filter, "Json File(*.json)");
    EXPECT_EQ(boxes(), QStringList{"Warning: Failed to open the file."});
    EXPECT_EQ(w.lastFilePath, "somewhere/list.json");
}

TEST_F(OnlineCaptureTest, TwentyIsoEntriesGiveThirteenItems)
{
    VXCaptureTool &w = make();
    QList<double> isos, r;
    // The ISOs run from 50 to 1000 and each level equals its index, so a shifted or overwritten
    // entry is easy to see.
    for (int i = 0; i < 20; ++i) {
        isos << 50 * (i + 1);
        r << i;
    }
    loadIq(iqWithBlc(isos, r, r, r, r));
    EXPECT_EQ(w.blcIsoCount, 13);
    const QStringList items = comboItems(w.ui.ONLINE_BLC_ISO_LIST);
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items.last(), "13x");
    // The arrays have a slot after the thirteen used ones. It must stay zero: index 12 holds the
    // last value taken over, and the fourteenth entry of the file is dropped. The last item is 650
    // / 50, or 13x.
    EXPECT_EQ(w.blcIso[13], 0.0f);
    EXPECT_EQ(w.blcR[12], 12.0f);
    EXPECT_EQ(w.blcR[13], 0.0f);
}

TEST_F(OnlineCaptureTest, FailedLoadsShowTheirBoxes)
{
    VXCaptureTool &w = make();
    loadIq(iqWithBlc({50, 100}, {10, 20}, {11, 21}, {12, 22}, {13, 23}));
    ASSERT_EQ(comboItems(w.ui.ONLINE_BLC_ISO_LIST), (QStringList{"1x", "2x"}));
    // Discards what the first load showed, so the following checks see only their own boxes.
    boxes();

    // Cancelled: nothing changes.
    enableIspGain();
    w.ui.ONLINE_LOAD_BLC_FROM_JSON->click();
    EXPECT_EQ(boxes(), QStringList{"Warning: Failed to open the file."});
    EXPECT_EQ(w.blcIsoCount, 2);

    // Unreadable: the loader's own box, then ours; nothing changes.
    prompts.queueFileName(QStringLiteral("missing.json"));
    w.ui.ONLINE_LOAD_BLC_FROM_JSON->click();
    // The loader's own text is not pinned down; only the last box, the window's, is compared.
    const QStringList unreadable = boxes();
    ASSERT_FALSE(unreadable.isEmpty());
    EXPECT_EQ(unreadable.last(), "Error: load IQ file failed.");
    EXPECT_EQ(w.blcIsoCount, 2);
    // The values of the first load are still there, so the arrays are not cleared before the file
    // has been read.
    EXPECT_EQ(w.blcR[1], 20.0f);

    // No ISO list: the levels are zero, the box keeps its items and choosing one changes nothing.
    loadIq(iqWithBlc({}, {30, 40}, {31, 41}, {32, 42}, {33, 43}));
    EXPECT_EQ(boxes(), QStringList{"Error: Read BLC Data Failed! /ablc_calib/BlcTuningPara/BLC_Data/ISO"});
    // The failed read may leave zero or a negative count; code that uses it must treat both as "no
    // entries".
    EXPECT_LE(w.blcIsoCount, 0);
    EXPECT_EQ(w.blcR[0], 0.0f);
    EXPECT_EQ(w.blcIso[0], 0.0f);
    EXPECT_EQ(comboItems(w.ui.ONLINE_BLC_ISO_LIST), (QStringList{"1x", "2x"}));
    // The choice is compared with the text just before it: with no ISO loaded, picking the 2x item
    // left over from the first load must not write into the fields.
    const QStringList before = levels();
    w.ui.ONLINE_BLC_ISO_LIST->setCurrentIndex(1);
    EXPECT_EQ(levels(), before);
}

TEST_F(OnlineCaptureTest, TheStartsRefusals)
{
    VXCaptureTool &w = make();
    w.ui.SENSOR_NAME_YUV->clear();
    w.ui.ONLINE_RAW_CAPTURE->click();
    // The refusal's text reaches the info window through the event loop, so it has to run before
    // lines() is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{"Sensor name is empty!!"});
    w.ui.SENSOR_NAME_YUV->setText(QStringLiteral("cam"));

    // Another kind of capture holds the buffers.
    w.rawImgBuf << QByteArray("frame");
    // The flags are set by hand, without any job behind them, so each of the four kinds is tested
    // alone. Each is cleared again before the next round.
    for (std::atomic<bool> *handle : {&w.captureJobs().yuvCaptureThread, &w.captureJobs().rawCaptureThread,
                                      &w.captureJobs().autoCaptureThread, &w.captureJobs().ynrCaptureThread}) {
        w.ui.INFO_WINDOW->clear();
        *handle = true;
        w.ui.ONLINE_RAW_CAPTURE->click();
        *handle = false;
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(), QStringList{"Waiting for capture..."});
    }
    EXPECT_EQ(w.rawImgBuf.size(), 1) << "the buffers in use stay";
    // Covers the empty sensor name as well: none of the refused starts sent anything to the board.
    EXPECT_TRUE(board.controlFrames().isEmpty());
}

TEST_F(OnlineCaptureTest, ASecondPressDuringTheJobDoesNothing)
{
    VXCaptureTool &w = make();
    // With a data wait of 30 s the stalled job cannot end by itself while the test is looking.
    w.captureJobs().times.dataMs = 30000;
    board.scriptControlFault({FakeControlFault::StreamStall, 10, 0, {}});
    w.ui.ONLINE_RAW_CAPTURE->click();
    // The button is disabled only after the click has returned, so the test waits for it.
    ASSERT_TRUE(settle([&] { return !w.ui.ONLINE_RAW_CAPTURE->isEnabled(); }));
    // The job's own frames end with the capture start (data 0x13 0x80), whose stream then stalls.
    ASSERT_TRUE(settle([&] {
        const QList<FakeControlFrame> seen = board.controlFrames();
        return !seen.isEmpty() && seen.last().id == 7 && seen.last().data.startsWith(QByteArray("\x13\x80", 2));
    }));
    // Counted only after the capture start has been seen. Taken earlier, the first job's own
    // remaining frames would look like a second job.
    const int frames = board.controlFrames().size();
    w.ui.INFO_WINDOW->clear();
    // The button is disabled while frames come; the slot itself refuses too.
    w.online_raw_capture_on_clicked();
    // Gives a second job, had one been started, time to send its first frame.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList());
    EXPECT_EQ(board.controlFrames().size(), frames);
    // The first job is still running, so the silence above comes from the refusal and not from a
    // job that had already ended.
    EXPECT_TRUE(w.captureJobs().onlineCaptureThread);
}

TEST_F(OnlineCaptureTest, TheIspGainAndBlackLevelsReachTheStoredFrame)
{
    VXCaptureTool &w = make();
    FakeCaptureSetup setup;
    setup.bits = 10;
    board.setCaptureSetup(setup);
    w.ui.ONLINE_USE_ISP_GAIN_ON_OFF->click();
    w.ui.ONLINE_ISP_GAIN->setValue(2);
    // All four levels are equal, so the result does not depend on the Bayer order.
    for (QLineEdit *level : {w.ui.ONLINE_BLACK_LEVEL_R, w.ui.ONLINE_BLACK_LEVEL_GR, w.ui.ONLINE_BLACK_LEVEL_GB,
                             w.ui.ONLINE_BLACK_LEVEL_B})
        level->setText(QStringLiteral("256"));
    w.ui.ONLINE_RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    // The start copies the fields into members the job works with; these checks separate a wrong
    // copy from a wrong calculation.
    EXPECT_EQ(w.onlineIspGain, 2);
    EXPECT_EQ(w.onlineUseIspGain, 1);
    EXPECT_EQ(w.onlineBlackLevel[0], 256);
    EXPECT_EQ(w.onlineCapture, 1);
    ASSERT_EQ(files().size(), 1) << lines().join('\n').toStdString();
    const QByteArray stored = readFile("out/" + files().first());
    // Two bytes per pixel, low byte first, although the data has only 10 bits. The pixels sampled
    // below cover all four Bayer positions: 0 and 1 lie side by side in the first row, 64 starts
    // the second row, and 2047 is the last pixel, in an odd row and an odd column.
    ASSERT_EQ(stored.size(), 64 * 32 * 2);
    // 10-bit data: the level 256 / 4 = 64; 64 + (100 - 64) x 2.
    for (int i : {0, 1, 64, 64 * 32 - 1})
        EXPECT_EQ(quint8(stored[2 * i]) | (quint8(stored[2 * i + 1]) << 8), 136) << i;
    EXPECT_EQ(w.capturedRawNames.size(), 1);
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), files());
    EXPECT_EQ(w.rawImgBuf.size(), 1);
}

// Adds a window prepared for several frames and the names its files must have. "single" marks a
// captured frame and "multiple" the average; apart from that word and the index at the end the two
// names are equal.
class OnlineMultiFrameTest : public OnlineCaptureTest
{
protected:
    VXCaptureTool &multiFrameWindow(int frames)
    {
        VXCaptureTool &w = make();
        w.ui.ONLINE_MULTI_FRAME_ON_OFF->click();
        w.ui.ONLINE_MULTI_FRAME_LIGHT_NAME->setText(QStringLiteral("D65"));
        // The frame count comes from the field named for YUV; the online capture uses the same
        // one.
        w.ui.YUV_FRAME_NUM_VAL->setValue(frames);
        return w;
    }
    static QString single(int i)
    {
        // D65 is the light name typed in multiFrameWindow(), 64_32 the sensor size, lowL the
        // default light box and 093000 the fixed clock. Only the index changes between frames.
        return QStringLiteral("vxisp_cam_D65_64_32_10bpp_1.00x_0.0100s_normal_lowL_single_09300000%1.raw").arg(i);
    }
    static QString multiple(int i)
    {
        return QStringLiteral("vxisp_cam_D65_64_32_10bpp_1.00x_0.0100s_normal_lowL_multiple_09300000%1.raw").arg(i);
    }
};

TEST_F(OnlineMultiFrameTest, FourFramesKeepTheMiddleOneAndItsAverage)
{
    VXCaptureTool &w = multiFrameWindow(4);
    w.ui.ONLINE_RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    // The middle of four is index 4 / 2 = 2. That frame and the average named after it stay, and
    // the other three are deleted.
    EXPECT_EQ(files(), (QStringList{multiple(2), single(2)})) << lines().join('\n').toStdString();
    EXPECT_EQ(readFile("out/" + multiple(2)), readFile("out/" + single(2))) << "equal frames average to themselves";
    EXPECT_TRUE(lines().contains("Multi-Frame processing...."));
    EXPECT_TRUE(lines().contains("Multi-Frame process complete."));
    // The names are kept in the order single, then average, and the list box shows them so.
    // files() is sorted by name and has them the other way round.
    ASSERT_EQ(w.capturedRawNames.size(), 2);
    EXPECT_TRUE(w.capturedRawNames[0].endsWith(single(2)));
    EXPECT_TRUE(w.capturedRawNames[1].endsWith(multiple(2)));
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), (QStringList{single(2), multiple(2)}));
    // The frames in memory must match the list entry for entry: the kept one and the average.
    EXPECT_EQ(w.rawImgBuf.size(), 2);
    EXPECT_EQ(w.capturedListKind, 0);
    EXPECT_TRUE(w.ui.ONLINE_RAW_CAPTURE->isEnabled());
}

TEST_F(OnlineMultiFrameTest, AFailedAverageKeepsAndLoadsEveryFrame)
{
    // With three frames the middle is 3 / 2 = 1, so multiple(1) is the name that has to be
    // blocked.
    VXCaptureTool &w = multiFrameWindow(3);
    // The average's name is taken by a folder: the write fails.
    ASSERT_TRUE(QDir().mkpath("out/" + multiple(1)));
    w.ui.ONLINE_RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    // The folder in the way is not listed, as files() returns plain files only. No single frame
    // may be deleted before the average is safely written.
    EXPECT_EQ(files(), (QStringList{single(0), single(1), single(2)})) << lines().join('\n').toStdString();
    EXPECT_TRUE(lines().contains("Multi-Frame processing...."));
    // The completion text belongs to a stored average only, so after a failure just the first of
    // the two lines appears.
    EXPECT_FALSE(lines().contains("Multi-Frame process complete."));
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), (QStringList{single(0), single(1), single(2)}));
    EXPECT_EQ(w.rawImgBuf.size(), 3);
}

TEST_F(OnlineMultiFrameTest, WithVXRawV2TheFramesStayAsCaptured)
{
    VXCaptureTool &w = multiFrameWindow(2);
    w.ui.checkVXRawV2->click();
    w.ui.ONLINE_RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(files().size(), 2) << lines().join('\n').toStdString();
    for (const QString &name : files())
        EXPECT_TRUE(name.contains("single")) << name.toStdString();
    // The averaging is not even begun, so both frames stay under their "single" names and both are
    // listed.
    EXPECT_FALSE(lines().contains("Multi-Frame processing...."));
    EXPECT_EQ(w.capturedRawNames.size(), 2);
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), files());
}

TEST_F(OnlineMultiFrameTest, ClosingDuringTheAveragingIsPromptAndKeepsEveryFrame)
{
    VXCaptureTool &w = multiFrameWindow(4);
    // The flags pass between two threads: the job sets averaging and the test sets closing, so
    // they have to be atomic.
    std::atomic<bool> averaging {false};
    std::atomic<bool> closing {false};
    // Holds the job on its thread once the averaging has begun, until the window is closing.
    QObject::connect(
        &w, &VXCaptureTool::AppendText, &w,
        [&](const QString &text) {
            // The slot is connected directly and so runs on the thread that emits the text. That
            // is what stops the job at this point; a queued call would run in the window's thread
            // and let the job go on. Other texts pass straight through.
            if (text != QLatin1String("Multi-Frame processing...."))
                return;
            averaging = true;
            QElapsedTimer timer;
            timer.start();
            // The limit of 10 s lets the job go on even if the window is never closed.
            while (!closing && timer.elapsed() < 10000)
                QThread::msleep(1);
            // closing is set just before the delete. The pause gives the destructor time to begin,
            // so the averaging resumes in a window that is already shutting down.
            QThread::msleep(300); // the destructor has begun
        },
        Qt::DirectConnection);
    w.ui.ONLINE_RAW_CAPTURE->click();
    ASSERT_TRUE(settle([&] { return averaging.load(); }));
    QElapsedTimer timer;
    timer.start();
    // Must come before the delete: the job is held until it sees this flag, and a destructor
    // waiting for the job would be held with it.
    closing = true;
    delete tool.data();
    // The 300 ms pause of the slot is part of this time; the rest is what closing itself may take.
    EXPECT_LT(timer.elapsed(), 3000);
    // Nothing queued for the window arrives after it is gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool.isNull());
    // All four captured frames remain and there is no average, so an interrupted averaging must
    // not have deleted its sources.
    EXPECT_EQ(files(), (QStringList{single(0), single(1), single(2), single(3)}));
}

} // namespace
