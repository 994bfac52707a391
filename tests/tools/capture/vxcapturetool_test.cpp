// The capture tool window: construction from the sensor list, the settings panel, the manual
// plan's count, Device Status and RTSP on the fake board, the YUV capture with its merge and
// preview, the histogram and closing while a job stalls.
#include "boardtooltest_util.h"
#include "captureengine_testutil.h"
#include "capturewindow_testutil.h"
#include "capturepanel.h"
#include "exposureregisters.h"
#include "iq_test_paths.h"
#include "prompts.h"
#include "vxcapturetool.h"
#include "yuvconvert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include <qcustomplot.h>

using boardtooltest::settle;

namespace {

// A description holding the /sensor_calib group only (its gain range holds two rows), and the
// bundled sample's (one row).
const QString kSmallUiFile = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/sensor_ui.json");
const QString kSampleUiFile = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json");

// One sensor entry of a list: its size and gain range (values as written).
QString sensorEntry(const QString &name, int width, int height, const QString &gainRange)
{
    // Each arg() call fills the lowest-numbered marker still open, so the four calls must stay in
    // the order name, width, height, gain range. The gain range goes in as raw text, which lets a
    // test write seven values or ten.
    return QStringLiteral("\"%1\": {\"resolution\": {\"width\": %2, \"height\": %3},"
                          " \"Gain2Reg\": {\"GainMode\": \"EXPGAIN_MODE_LINEAR\", \"GainRange\": [%4]}}")
        .arg(name)
        .arg(width)
        .arg(height)
        .arg(gainRange);
}

// The list is joined as text rather than built as a QJsonObject, because such an object keeps one
// value per key. Joined text can carry the same sensor name twice, which the construction test
// needs.
QString listOf(const QStringList &entries)
{
    return QStringLiteral("{\"CIS_List\": {") + entries.join(QStringLiteral(", ")) + QStringLiteral("}}");
}

// An ASSERT leaves only the function it stands in, and only one that returns void. A file that
// cannot be opened therefore records a failure here, but the calling test runs on.
void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Shared fixture: SetUp starts a fake board and writes a two-sensor list, then a test calls make()
// to build the window on them. The work folder is the current directory, so relative paths such as
// config/ and out/ land in it. The window is not built in SetUp, so a test can first change
// uiFile, the sensor list or the board's setup.
class CaptureWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The snapped frame counts live in one object for the whole process, so values left by an
        // earlier test would change how this test's counts snap.
        CaptureSnapMemory::reset();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("config")));
        ASSERT_TRUE(board.start());
        writeList(listOf({sensorEntry("S1", 640, 480, "1, 16, 16, 0, 1, 0, 0"),
                          sensorEntry("S2", 1920, 1080, "1, 32, 16, 0, 1, 0, 0")}));
    }
    // The window goes first, while the board and the scripted prompts it uses are still alive; as
    // fixture members they are destroyed only after this method. Deleting is harmless when a test
    // has already closed the window, because the pointer is null by then.
    void TearDown() override
    {
        delete tool.data();
        CaptureSnapMemory::reset();
    }

    // The default path is the list the window reads while it is constructed, so it must be written
    // before make(). Any other path takes effect only when a test loads it through the dialog.
    void writeList(const QString &text, const QString &path = QStringLiteral("config/SensorList.json"))
    {
        writeText(path, text);
    }
    // Builds the window on the fixture's board, or on the given port when that is not negative.
    // The pointer is overwritten without deleting what it held, so a test that builds a second
    // window deletes the first one beforehand.
    VXCaptureTool &make(int port = -1)
    {
        tool = new VXCaptureTool(captest::windowInfo(uiFile, port < 0 ? board.port() : port));
        // The jobs keep their own reply and data waits, so a run that is to succeed does not fail
        // on how fast a loaded machine serves the fake board; a run that is to end by a wait
        // running out shortens that wait alone.
        tool->captureJobs().times.connectMs = 1500;
        // With the clock standing at 09:30:00.000 the file names are predictable: the first frame
        // of a capture carries 093000000 and the second 093000001.
        tool->setCaptureClock(std::make_shared<FixedCaptureClock>(QTime(9, 30, 0, 0)));
        return *tool;
    }
    QStringList lines() const { return captest::windowLines(*tool); }
    // No job runs and every post-step ran.
    bool idle(int ms = 20000) { return captest::windowIdle(*tool, ms); }
    // Returns the message boxes shown so far and forgets them. A test can then wait for the list
    // to become non-empty again and know that it sees a new box.
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            texts << s.title + ": " + s.text;
        prompts.clear();
        return texts;
    }

    QString uiFile = kSmallUiFile;
    captest::WorkFolder folder;
    ScriptedPrompts prompts;
    FakeBoard board;
    // QPointer does not own the window, it only turns null once the window is destroyed. That
    // makes repeated deletes harmless and lets the closing test check that the window is gone.
    QPointer<VXCaptureTool> tool;
};

// ---------------------------------------------------------------------------------------------

TEST_F(CaptureWindowTest, ConstructionFromTheSensorList)
{
    uiFile = kSampleUiFile;
    struct Row {
        const char *what;
        QString list; // empty: no file
        QStringList items;
        QString width;
        double gainEnd;
        QStringList lines;
    };
    const QString s1 = sensorEntry("S1", 640, 480, "1, 16, 16, 0, 1, 0, 0");
    // This entry has neither a height nor a Gain2Reg group; the window must still list the sensor
    // and show its width.
    const QString lacking = QStringLiteral("\"S3\": {\"resolution\": {\"width\": 800}}");
    const Row rows[] = {
        {"two sensors", listOf({s1, sensorEntry("S2", 1920, 1080, "1, 32, 16, 0, 1, 0, 0")}),
         {"S1", "S2"}, "640", 16, {}},
        // The map keeps one entry, the first member's values; the combo both lines.
        {"a repeated name", listOf({s1, sensorEntry("S1", 1280, 720, "1, 8, 16, 0, 1, 0, 0")}), {"S1", "S1"}, "640", 16, {}},
        {"an entry lacking members", listOf({lacking, s1}), {"S3", "S1"}, "800", 0, {}},
        {"a ten-value gain range", listOf({sensorEntry("S4", 640, 480, "2, 12, 16, 0, 1, 0, 0, 12, 24, 8")}), {"S4"},
         "640", 12, {}},
        {"an empty list", QStringLiteral("{\"CIS_List\": {}}"), {}, "", 1, {"SensorInfo list is empty!"}},
        {"no list", QString(), {}, "", 1, {"SensorInfo list is empty!"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // SetUp has already written a list, so it is removed first; otherwise the row without a
        // file would read that one.
        QFile::remove(QStringLiteral("config/SensorList.json"));
        if (!row.list.isEmpty())
            writeList(row.list);
        delete tool.data();
        VXCaptureTool &w = make();
        EXPECT_EQ(w.windowTitle(), "VXISP Capture Tool v2.2");
        EXPECT_EQ(comboItems(w.ui.SENSOR_NAME_LIST), row.items);
        EXPECT_EQ(w.ui.RES_W_TXT->text(), row.width);
        // A gainEnd of 0 marks a row whose gain end is not compared, here the sensor without a
        // gain range.
        if (row.gainEnd > 0)
            EXPECT_EQ(w.ui.GAIN_RANGE_END->value(), row.gainEnd);
        // Pending events are run before the log is compared, so that a line posted through the
        // event loop has arrived.
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(), row.lines);
        EXPECT_EQ(w.ui.EXP_RANGE_BEGIN->value(), row.items.isEmpty() ? 0.01 : 0.001);
        if (!row.items.isEmpty())
            EXPECT_EQ(w.ui.EXP_RANGE_END->value(), 0.1);
        // The map is keyed by name while the combo box lists every member, so the expected size
        // counts distinct names: S1 and S1 give two combo lines but one map entry.
        EXPECT_EQ(w.sensorInfoMap.size(), QSet<QString>(row.items.begin(), row.items.end()).size());
    }
    // The repeated name's entry holds the first member's values.
    writeList(listOf({sensorEntry("S1", 640, 480, "1, 16, 16, 0, 1, 0, 0"), sensorEntry("S1", 1280, 720, "1, 8, 16, 0, 1, 0, 0")}));
    delete tool.data();
    EXPECT_EQ(make().sensorInfoMap.value("S1").width, 640);
}

TEST_F(CaptureWindowTest, FormDefaultsRangesAndValidators)
{
    VXCaptureTool &w = make();
    EXPECT_EQ(w.ui.LIGHT_NAME_LIST->currentText(), "D75");
    EXPECT_EQ(w.ui.MODULE_NAME_LIST->currentText(), "TEST");
    EXPECT_EQ(w.ui.BAYER_ORDER->currentText(), "BGGR");
    EXPECT_EQ(w.ui.BAYER_ORDER->findText("RGGB"), 3) << "the index is the Bayer order code";
    EXPECT_EQ(w.ui.GAIN_RANGE_BEGIN->maximum(), 10240.0);
    EXPECT_EQ(w.ui.GAIN_RANGE_END->maximum(), 10240.0);
    EXPECT_FALSE(w.ui.MANUAL_2N->isEnabled());
    // Without keyboard tracking the box reports a value only when the edit is finished. Typing 16
    // therefore does not first report 1, which would already move the field's twin.
    EXPECT_FALSE(w.ui.GAIN_BEGIN->keyboardTracking());
    EXPECT_TRUE(w.ui.RAW_PREVIEW->isEnabled());
    // 0xFF stands for no captured list yet; a finished YUV capture changes it to 1.
    EXPECT_EQ(w.capturedListKind, 0xFF);
    EXPECT_EQ(w.savePath, "./raw_capture/");
    EXPECT_EQ(w.ui.TXT_IP->text(), "127.0.0.1");

    // Ranges, values and states of the number fields (the gain range's maxima as the window sets them).
    const struct {
        const char *name;
        double minimum, maximum, value;
        int decimals; // -1: whole numbers
        bool enabled;
    } fields[] = {
        {"BITS_VAL", 8, 16, 10, -1, true},
        {"GAIN_RANGE_BEGIN", 1, 10240, 1, 1, true},
        {"EXP_RANGE_END", 0.001, 1, 0.1, 3, true},
        {"VCM_VAL", -1024, 1024, 64, -1, true},
        {"GAIN_BEGIN", 1, 8192, 1, 1, true},
        {"GAIN_STEP", 0.1, 128, 1, 1, false},
        {"GAIN_END", 1, 8192, 1, 1, false},
        {"EXP_BEGIN", 0.0001, 1, 0.01, 4, true},
        {"EXP_STEP", 0.0001, 1, 0.01, 4, false},
        {"EXP_END", 0.0001, 1, 0.01, 4, false},
        {"FRAME_NUM_MANUAL", 1, 1024, 1, -1, true},
        {"STEP_TOTAL_NUM", 1, 65535, 1, -1, false},
        {"TARGET_MAX_LUMA", 0, 255, 200, -1, true},
        {"TARGET_MEAN_LUMA_TOL", 0, 255, 5, -1, true},
        {"FRAME_NUM_AUTO", 1, 99, 1, -1, true},
        {"WHITE_TARGET_MEAN_LUMA", 0, 255, 0, 2, true},
        {"FRAME_NUM_YNR", 1, 99, 1, -1, true},
        {"YUV_FRAME_NUM_VAL", 1, 9999, 1, -1, true},
        {"ONLINE_ISP_GAIN", 1, 128, 1, 1, false},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        // The fields are found by object name, so renaming one in the form makes the ASSERT fail
        // and ends the table at that row.
        QWidget *widget = w.findChild<QWidget *>(QLatin1String(f.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->isEnabled(), f.enabled);
        if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            // The -1 also checks the kind of box: a whole-number field must be a QSpinBox. A
            // double box listed with -1 fails too, since decimals() is not negative.
            EXPECT_EQ(f.decimals, -1);
            EXPECT_EQ(spin->minimum(), f.minimum);
            EXPECT_EQ(spin->maximum(), f.maximum);
            EXPECT_EQ(spin->value(), f.value);
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget)) {
            EXPECT_EQ(spin->decimals(), f.decimals);
            EXPECT_DOUBLE_EQ(spin->minimum(), f.minimum);
            EXPECT_DOUBLE_EQ(spin->maximum(), f.maximum);
            EXPECT_DOUBLE_EQ(spin->value(), f.value);
        } else {
            // A field that is neither kind of spin box is reported, since otherwise its range
            // would silently go unchecked.
            ADD_FAILURE() << "not a spin box";
        }
    }
    EXPECT_TRUE(w.ui.BITS_VAL->isReadOnly());
    EXPECT_TRUE(w.ui.YUV_FORMAT->isReadOnly());
    EXPECT_EQ(w.ui.YUV_FORMAT->placeholderText(), "get from device");
    EXPECT_EQ(comboItems(w.ui.LIGHT_NAME_LIST),
              (QStringList{"D75", "D65", "D50", "CWF", "TL84", "A", "HZ", "GRAY", "Unknow"}));
    EXPECT_EQ(comboItems(w.ui.ONLINE_BAYER_ORDER), (QStringList{"BGGR", "GBRG", "GRBG", "RGGB"}));
    const struct {
        QAbstractButton *box;
        bool ticked;
    } boxes[] = {{w.ui.NORMAL_MODE, true},       {w.ui.LCG_MODE, false},          {w.ui.SEARCH_EXP_BY_MAX_LUMA, true},
                 {w.ui.ANTI_FLICKER_50HZ, true}, {w.ui.ANTI_FLICKER_60HZ, false}, {w.ui.MULTI_FRAME_ON_OFF, false},
                 {w.ui.checkYUVMerge, false},    {w.ui.MANUAL_STEP, false}};
    for (const auto &b : boxes)
        EXPECT_EQ(b.box->isChecked(), b.ticked) << b.box->objectName().toStdString();
    // The two search boxes are one exclusive group.
    w.ui.SEARCH_EXP_BY_MEAN_LUMA->click();
    EXPECT_FALSE(w.ui.SEARCH_EXP_BY_MAX_LUMA->isChecked());
    EXPECT_EQ(w.ui.PING->text(), "Device Status");
    EXPECT_EQ(w.ui.YUV_CAPTURE->text(), "CaptureYUV");

    const struct {
        QLineEdit *edit;
        const char *text;
        bool acceptable;
    } rows[] = {
        {w.ui.TXT_IP, "192.168.1.10", true}, {w.ui.TXT_IP, "192.168.1.10.5", false}, {w.ui.TXT_IP, "19a.1.1.1", false},
        {w.ui.RES_W_TXT, "1920", true},      {w.ui.RES_W_TXT, "64", false},           {w.ui.RES_W_TXT, "19200", false},
        {w.ui.ONLINE_BLACK_LEVEL_R, "4095", true}, {w.ui.ONLINE_BLACK_LEVEL_R, "40950", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // validate() takes its text and cursor position by non-const reference and may change
        // them, so it gets a copy of each.
        QString text = QString::fromLatin1(row.text);
        int pos = 0;
        // Only Acceptable counts as a pass. Intermediate, the state for text that could still
        // become valid with more typing, is treated like Invalid here.
        EXPECT_EQ(row.edit->validator()->validate(text, pos) == QValidator::Acceptable, row.acceptable);
    }
}

TEST_F(CaptureWindowTest, TheRawV2KeyIsReadAtStartAndWrittenOnClick)
{
    const QString ini = QStringLiteral("./config/config.ini");
    // The three values are a missing key, 0 and 1. The empty QVariant converts to 0, so a missing
    // key is expected to behave like 0.
    for (const QVariant &value : {QVariant(), QVariant(0), QVariant(1)}) {
        SCOPED_TRACE(value.toString().toStdString());
        {
            // The inner block matters: the settings object writes the file when it is destroyed,
            // which has to happen before the window reads the key.
            QSettings settings(ini, QSettings::IniFormat);
            // The key is removed first because the file lasts through the loop, and the
            // missing-key row must not find an older value.
            settings.remove(QStringLiteral("CaptureRawFormat/VXRawV2"));
            if (value.isValid())
                settings.setValue(QStringLiteral("CaptureRawFormat/VXRawV2"), value);
        }
        delete tool.data();
        VXCaptureTool &w = make();
        const bool on = value.toInt() == 1;
        EXPECT_EQ(w.vxRawV2, on ? 1 : 0);
        EXPECT_EQ(w.ui.checkVXRawV2->isChecked(), on);
        EXPECT_EQ(w.ui.ONLINE_USE_ISP_GAIN_ON_OFF->isEnabled(), !on);
        EXPECT_EQ(w.captureSettings().vxRawV2, on ? 1 : 0);
    }
    // The loop ended with the key at 1, so this window starts ticked: the first click writes 0 and
    // the second writes 1 again.
    tool->ui.checkVXRawV2->click();
    EXPECT_EQ(tool->vxRawV2, 0);
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("CaptureRawFormat/VXRawV2")).toInt(), 0);
    tool->ui.checkVXRawV2->click();
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("CaptureRawFormat/VXRawV2")).toInt(), 1);
}

// ---------------------------------------------------------------------------------------------
// The settings panel.

TEST_F(CaptureWindowTest, GainModeLightAndFlickerBoxesStayExclusive)
{
    VXCaptureTool &w = make();
    // click() is used rather than setChecked() because only a click emits clicked(), the signal a
    // user's action would send.
    w.ui.LCG_MODE->click();
    EXPECT_TRUE(w.ui.LCG_MODE->isChecked());
    EXPECT_FALSE(w.ui.NORMAL_MODE->isChecked());
    EXPECT_FALSE(w.ui.HCG_MODE->isChecked());
    w.ui.HCG_MODE->click();
    EXPECT_TRUE(w.ui.HCG_MODE->isChecked());
    EXPECT_FALSE(w.ui.LCG_MODE->isChecked());
    w.ui.HCG_MODE->click(); // a click on the ticked box keeps it ticked
    EXPECT_TRUE(w.ui.HCG_MODE->isChecked());
    w.ui.NORMAL_MODE->click();
    EXPECT_TRUE(w.ui.NORMAL_MODE->isChecked());
    EXPECT_FALSE(w.ui.HCG_MODE->isChecked());

    // setChecked() emits no clicked() signal, so these two lines set a known starting state
    // without acting as a user's click.
    w.ui.LOW_LIGHT->setChecked(false);
    w.ui.HIGH_LIGHT->setChecked(false);
    w.ui.LOW_LIGHT->click();
    EXPECT_TRUE(w.ui.LOW_LIGHT->isChecked());
    EXPECT_TRUE(w.ui.BLACK_TARGET_MEAN_LUMA->isEnabled());
    EXPECT_FALSE(w.ui.WHITE_TARGET_MEAN_LUMA->isEnabled());
    w.ui.HIGH_LIGHT->click();
    EXPECT_FALSE(w.ui.LOW_LIGHT->isChecked());
    EXPECT_TRUE(w.ui.WHITE_TARGET_MEAN_LUMA->isEnabled());
    EXPECT_FALSE(w.ui.BLACK_TARGET_MEAN_LUMA->isEnabled());
    // This second click unticks HIGH_LIGHT. Unlike the gain mode boxes, this pair may have neither
    // box ticked, and then both target fields are open.
    w.ui.HIGH_LIGHT->click();
    EXPECT_TRUE(w.ui.WHITE_TARGET_MEAN_LUMA->isEnabled());
    EXPECT_TRUE(w.ui.BLACK_TARGET_MEAN_LUMA->isEnabled());

    w.ui.ANTI_FLICKER_50HZ->setChecked(false);
    w.ui.ANTI_FLICKER_60HZ->setChecked(true);
    w.ui.ANTI_FLICKER_50HZ->click();
    EXPECT_EQ(w.ui.ANTI_FLICKER_50HZ->isChecked(), true);
    EXPECT_FALSE(w.ui.ANTI_FLICKER_60HZ->isChecked());
}

TEST_F(CaptureWindowTest, TheTabsNameTheCaptureAndSnapTheirFrameCounts)
{
    VXCaptureTool &w = make();
    const struct {
        int tab;
        const char *text;
        bool roi2;
    } tabs[] = {{1, "Start Auto Capture", false}, {2, "Start YNR Capture", true}, {0, "Start Manual Capture", true}};
    // Tab 0 comes last, so it is reached through a real change of tab and is the active one for
    // the manual frame counts below.
    for (const auto &row : tabs) {
        w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(row.tab);
        EXPECT_EQ(w.ui.RAW_CAPTURE->text(), row.text);
        EXPECT_EQ(w.ui.SET_ROI2->isEnabled(), row.roi2);
        EXPECT_EQ(w.captureMode, row.tab);
    }

    // Unticked multi-frame: the counts stay as typed.
    w.ui.FRAME_NUM_MANUAL->setValue(3);
    EXPECT_EQ(w.ui.FRAME_NUM_MANUAL->value(), 3);
    w.ui.FRAME_NUM_MANUAL->setValue(1);
    w.ui.MULTI_FRAME_ON_OFF->setChecked(true);
    // With multi-frame ticked a count moves to a power of two, in the direction it was changed.
    // Typing 3 gives 4 when coming from 1, but 2 when coming from 4. The range ends at 2 and 32,
    // so 33 becomes 32 and 1 becomes 2. The rows build on each other and must keep their order.
    const struct {
        int typed;
        int shown;
    } snaps[] = {{3, 4}, {3, 2}, {33, 32}, {1, 2}};
    for (const auto &row : snaps) {
        SCOPED_TRACE(row.typed);
        w.ui.FRAME_NUM_MANUAL->setValue(row.typed);
        EXPECT_EQ(w.ui.FRAME_NUM_MANUAL->value(), row.shown);
    }
    // Multi-frame is unticked while 5 is set, so the value stays an odd count until the tab change
    // below snaps it to 8.
    w.ui.MULTI_FRAME_ON_OFF->setChecked(false);
    w.ui.FRAME_NUM_AUTO->setValue(5);
    w.ui.MULTI_FRAME_ON_OFF->setChecked(true);
    EXPECT_EQ(w.ui.FRAME_NUM_AUTO->value(), 5) << "setting the box alone snaps nothing";
    w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(1);
    EXPECT_EQ(w.ui.FRAME_NUM_AUTO->value(), 8);
    EXPECT_EQ(CaptureSnapMemory::instance().autoFrames, 8);
    // The memory is the process's: a second window goes on from it.
    EXPECT_EQ(CaptureSnapMemory::instance().manualFrames, 2);
}

TEST_F(CaptureWindowTest, ManualStepAndTwoNEnableTheirFieldsAndTheTwinsFollow)
{
    VXCaptureTool &w = make();
    QWidget *const stepFields[] = {w.ui.MANUAL_2N, w.ui.GAIN_END, w.ui.EXP_END, w.ui.GAIN_STEP, w.ui.EXP_STEP};
    w.ui.MANUAL_STEP->setChecked(false);
    // setChecked() sends no clicked() signal, so the handler is called by hand to bring the fields
    // in line with the box.
    w.manual_step_on_clicked();
    for (QWidget *field : stepFields)
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
    EXPECT_EQ(w.ui.STEP_TOTAL_NUM->value(), 1);
    w.ui.MANUAL_STEP->click();
    for (QWidget *field : stepFields)
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
    w.ui.MANUAL_2N->click();
    EXPECT_FALSE(w.ui.GAIN_STEP->isEnabled());
    w.ui.MANUAL_2N->click();
    EXPECT_TRUE(w.ui.GAIN_STEP->isEnabled());
    // 2^n is ticked again on purpose, so that unticking the step on the next line has something to
    // clear.
    w.ui.MANUAL_2N->click();
    w.ui.MANUAL_STEP->click();
    EXPECT_FALSE(w.ui.MANUAL_2N->isChecked()) << "unticking the step unticks 2^n";

    w.ui.MANUAL_STEP->click();
    // The begin still holds its default of 0.01, so an end of 0.02 moves nothing. The next line
    // then lifts the begin past it.
    w.ui.EXP_END->setValue(0.02);
    w.ui.EXP_BEGIN->setValue(0.05);
    EXPECT_DOUBLE_EQ(w.ui.EXP_END->value(), 0.05) << "a begin above the end raises the end";
    w.ui.EXP_END->setValue(0.03);
    EXPECT_DOUBLE_EQ(w.ui.EXP_BEGIN->value(), 0.03) << "an end below the begin lowers the begin";
    w.ui.GAIN_END->setValue(4);
    w.ui.GAIN_BEGIN->setValue(6);
    EXPECT_EQ(w.ui.GAIN_END->value(), 6);
    w.ui.GAIN_END->setValue(2);
    EXPECT_EQ(w.ui.GAIN_BEGIN->value(), 2);
}

TEST_F(CaptureWindowTest, TheTotalFrameCountMatchesTheManualPlan)
{
    VXCaptureTool &w = make();
    struct Row {
        const char *what;
        bool twoN;
        // Both arrays hold begin, end and step in that order.
        double gain[3];
        double exp[3];
        int total;
        double gainBegin, gainEnd;
    };
    // The total is the number of gains times the number of exposure times. 2^n from 1 to 16 gives
    // 1, 2, 4, 8, 16, and 0.010, 0.015, 0.020 are three times, hence 15. In the 3-12 row the ends
    // snap down to 2 and 8, which leaves 2, 4, 8. The last row has two gains, and its 0.0001 step
    // adds just one time to the count shown.
    const Row rows[] = {
        {"2^n 1-8", true, {1, 8, 1}, {0.01, 0.01, 0.01}, 4, 1, 8},
        {"2^n 3-12", true, {3, 12, 1}, {0.01, 0.01, 0.01}, 3, 2, 8},
        {"0.010-0.030 step 0.010", false, {1, 1, 1}, {0.01, 0.03, 0.01}, 3, 1, 1},
        {"0.0104-0.0106 step 0.005", false, {1, 1, 1}, {0.0104, 0.0106, 0.005}, 1, 1, 1},
        {"fifteen captures", true, {1, 16, 1}, {0.01, 0.02, 0.005}, 15, 1, 16},
        {"a step of 0.0001 ends", false, {1, 2, 1}, {0.01, 0.02, 0.0001}, 2, 1, 2},
    };
    w.ui.MANUAL_STEP->setChecked(true);
    w.manual_step_on_clicked();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The 2^n box is set before the gains, because it decides whether the gains entered below
        // are snapped to powers of two.
        w.ui.MANUAL_2N->setChecked(row.twoN);
        w.ui.GAIN_STEP->setValue(row.gain[2]);
        w.ui.EXP_STEP->setValue(row.exp[2]);
        // Ends first, lowering a begin above them.
        w.ui.GAIN_BEGIN->setValue(w.ui.GAIN_BEGIN->minimum());
        // With both begins at their minimum, the ends can take any value of the row without
        // pulling a begin along from the row before.
        w.ui.EXP_BEGIN->setValue(w.ui.EXP_BEGIN->minimum());
        w.ui.GAIN_END->setValue(row.gain[1]);
        w.ui.EXP_END->setValue(row.exp[1]);
        // The ends are in place by now, so a begin that is not above its end leaves that end
        // untouched. Setting the begins first could raise an end left over from the previous row.
        w.ui.GAIN_BEGIN->setValue(row.gain[0]);
        w.ui.EXP_BEGIN->setValue(row.exp[0]);
        EXPECT_EQ(w.ui.STEP_TOTAL_NUM->value(), row.total);
        EXPECT_EQ(w.ui.GAIN_BEGIN->value(), row.gainBegin);
        EXPECT_EQ(w.ui.GAIN_END->value(), row.gainEnd);
        // The capture's plan walks the exact times; below a millisecond the count shows fewer.
        if (row.exp[2] >= 0.001)
            EXPECT_EQ(manualExposurePlan(w.captureSettings()).count(), row.total);
    }
}

TEST_F(CaptureWindowTest, TheDialogsReloadTheSensorsAndMoveTheSavePath)
{
    uiFile = kSampleUiFile;
    VXCaptureTool &w = make();
    w.ui.SENSOR_NAME_LIST->setCurrentIndex(1);
    EXPECT_EQ(w.ui.RES_W_TXT->text(), "1920");
    EXPECT_EQ(w.ui.GAIN_RANGE_END->value(), 32);
    // Picking a sensor sets the lower exposure limit to 0.0001, while right after construction the
    // same field shows 0.001.
    EXPECT_EQ(w.ui.EXP_RANGE_BEGIN->value(), 0.0001);

    // A reload applies its first sensor although the index stays 0.
    w.ui.SENSOR_NAME_LIST->setCurrentIndex(0);
    writeList(listOf({sensorEntry("N1", 1280, 720, "1, 8, 16, 0, 1, 0, 0")}), QStringLiteral("other.json"));
    // The answer has to be queued before the action is triggered, because the file dialog is
    // answered by the script while trigger() is still running.
    prompts.queueFileName(folder.filePath("other.json"));
    w.ui.action_LOAD_SENSOR_LIST->trigger();
    EXPECT_EQ(comboItems(w.ui.SENSOR_NAME_LIST), QStringList{"N1"});
    EXPECT_EQ(w.sensorInfo.width, 1280);
    EXPECT_EQ(w.ui.RES_W_TXT->text(), "1280");
    EXPECT_EQ(w.ui.GAIN_RANGE_END->value(), 8);
    EXPECT_EQ(w.sensorInfoMap.keys(), QStringList{"N1"});
    ASSERT_FALSE(prompts.shown().isEmpty());
    EXPECT_EQ(prompts.shown().first().title, "Select SensorList File");

    // An empty list, and a cancelled dialog, keep the old.
    writeList(QStringLiteral("{\"CIS_List\": {}}"), QStringLiteral("empty.json"));
    prompts.queueFileName(folder.filePath("empty.json"));
    w.ui.action_LOAD_SENSOR_LIST->trigger();
    // An empty file name is what a cancelled dialog returns.
    prompts.queueFileName(QString());
    w.ui.action_LOAD_SENSOR_LIST->trigger();
    EXPECT_EQ(comboItems(w.ui.SENSOR_NAME_LIST), QStringList{"N1"});
    EXPECT_EQ(w.sensorInfo.width, 1280);

    // Earlier dialogs are forgotten here, so the size check below counts the directory dialog
    // alone.
    prompts.clear();
    prompts.queueFileName(folder.filePath("shots"));
    w.ui.action_CHANGE_SAVE_PATH->trigger();
    // The chosen folder gets a trailing slash, because file names are appended directly to the
    // save path.
    EXPECT_EQ(w.savePath, folder.filePath("shots") + "/");
    EXPECT_EQ(w.captureSettings().savePath, folder.filePath("shots") + "/");
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown().first().title, "choose src Directory");
    prompts.queueFileName(QString());
    w.ui.action_CHANGE_SAVE_PATH->trigger();
    EXPECT_EQ(w.savePath, folder.filePath("shots") + "/");
}

// ---------------------------------------------------------------------------------------------
// The board.

TEST_F(CaptureWindowTest, DeviceStatusReportsTheBoard)
{
    VXCaptureTool &w = make();
    struct Row {
        const char *what;
        FakeControlFault fault;
        QStringList lines;
        bool waitsOut; // the run ends by the reply wait running out
    };
    const Row rows[] = {
        {"ready", {FakeControlFault::Delay, 0, 0, {}}, {"Device is ready!"}, false},
        {"busy", {FakeControlFault::Status, 0, 0, QByteArray("\x82", 1)}, {"Device is busy!"}, false},
        {"code 5", {FakeControlFault::Status, 0, 0, QByteArray("\x05", 1)}, {"Unknow device status code: 5"}, false},
        {"no reply", {FakeControlFault::Silence, 0, 0, {}}, {"Command ID:1", "Waiting for a response timeout!! > 3s"},
         true},
        {"bad sum", {FakeControlFault::BadSum, 0, 0, {}}, {"Command ID:1", "Check sum failed!"}, false},
        {"another id", {FakeControlFault::WrongId, 0, 0, {}}, {}, false},
    };
    // The normal wait is kept so that each row can restore it. Only the silent board gets 300 ms,
    // which keeps the test quick without making the other rows fail on a slow machine.
    const int ownReplyMs = w.captureJobs().times.replyMs;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        w.ui.INFO_WINDOW->clear();
        // The log still says "> 3s" with a wait of 300 ms, as that text is fixed and does not
        // follow the configured time.
        w.captureJobs().times.replyMs = row.waitsOut ? 300 : ownReplyMs;
        board.scriptControlFault(row.fault);
        w.ui.PING->click();
        ASSERT_TRUE(idle());
        EXPECT_EQ(lines(), QStringList{"Connect to device..."} + row.lines);
    }

    // Two at once: neither is refused.
    w.ui.INFO_WINDOW->clear();
    w.ui.PING->click();
    w.ui.PING->click();
    ASSERT_TRUE(idle());
    // The lines are counted rather than compared in order, since the two runs may interleave in
    // the log.
    EXPECT_EQ(lines().count("Device is ready!"), 2) << lines().join('\n').toStdString();

    // Starting and stopping a second board yields a port number on which nothing listens any more,
    // so connecting to it has to fail.
    FakeBoard closed;
    ASSERT_TRUE(closed.start());
    const int port = closed.port();
    closed.stop();
    delete tool.data();
    VXCaptureTool &offline = make(port);
    QCoreApplication::processEvents();
    // Lines from the construction are cleared after the pending events have run; cleared earlier,
    // one still queued could land in the compared log.
    offline.ui.INFO_WINDOW->clear();
    offline.ui.PING->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(lines(), (QStringList{"Connect to device...", "Command ID:1", "Waiting for a connection timeout!! > 3s"}));
}

TEST_F(CaptureWindowTest, TheRtspButtonsSendTheStartAndStopFrames)
{
    VXCaptureTool &w = make();
    board.setAiqMode(2);
    w.ui.startRTSPStreaming->click();
    // The box appears only after the board has answered, so the test keeps events running until
    // one is shown instead of checking right after the click.
    ASSERT_TRUE(settle([&] { return !prompts.shown().isEmpty(); }));
    EXPECT_EQ(boxes(), QStringList{"Info: Tool Server Mode: Streaming"});
    ASSERT_TRUE(board.waitForControlFrames(1, 5000));
    EXPECT_EQ(board.controlFrames().last().id, 0x0102);
    board.setAiqMode(255);
    w.ui.stopRTSPStreaming->click();
    ASSERT_TRUE(settle([&] { return !prompts.shown().isEmpty(); }));
    EXPECT_EQ(boxes(), QStringList{"Info: Tool Server Mode: Stand By"});
    // The board's count runs on across both buttons, so the stop frame is the second one. Waiting
    // for 1 would return at once with the start frame.
    ASSERT_TRUE(board.waitForControlFrames(2, 5000));
    EXPECT_EQ(board.controlFrames().last().id, 0x0103);
}

// ---------------------------------------------------------------------------------------------
// The YUV capture.

class CaptureYuvTest : public CaptureWindowTest
{
protected:
    // Prepares the board before the window is built, then fills in the YUV form. The format goes
    // in twice: as the number the board reports and as the text shown in the field. The two can be
    // made to differ, as the unknown format test does.
    VXCaptureTool &yuvWindow(int format, const char *text, int frames, bool merge)
    {
        FakeCaptureSetup setup;
        setup.yuvWidth = 16;
        setup.yuvHeight = 8;
        setup.yuvFormat = format;
        board.setCaptureSetup(setup);
        VXCaptureTool &w = make();
        w.savePath = QStringLiteral("out/");
        w.ui.SENSOR_NAME_YUV->setText(QStringLiteral("cam"));
        w.ui.YUV_FORMAT->setText(QString::fromLatin1(text));
        w.ui.YUV_FRAME_NUM_VAL->setValue(frames);
        w.ui.checkYUVMerge->setChecked(merge);
        return w;
    }
    // Reads a pixel of the picture now on the label. ReturnByValue selects the pixmap() overload
    // that returns a copy rather than a pointer.
    QRgb shown(int x, int y) const { return tool->ui.IMAGE->pixmap(Qt::ReturnByValue).toImage().pixel(x, y); }
    // Files come sorted by name, which is also the order of capture, since the time in the name
    // rises with each frame. A missing folder gives an empty list.
    QStringList files() const { return QDir(QStringLiteral("out/yuv")).entryList(QDir::Files, QDir::Name); }
};

TEST_F(CaptureYuvTest, EachFormatIsListedAndPreviewed)
{
    const struct {
        int format;
        const char *text;
        QRgb origin; // pixel (0, 0)
        QRgb mid;    // pixel (0, 7): luma 128 and neutral chroma
    } rows[] = {
        {0, "NV12", qRgb(0, 0, 0), qRgb(130, 130, 130)},
        {1, "NV16", qRgb(0, 0, 0), qRgb(130, 131, 130)},
        {2, "YUYV", qRgb(0, 154, 0), qRgb(130, 130, 130)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        // The frames of the format before are removed, since the fixed clock gives every run the
        // same file names.
        QDir(QStringLiteral("out")).removeRecursively();
        delete tool.data();
        VXCaptureTool &w = yuvWindow(row.format, row.text, 2, false);
        w.ui.YUV_CAPTURE->click();
        ASSERT_TRUE(idle());
        EXPECT_EQ(files(), (QStringList{"cam_frame_16_8__093000000.yuv", "cam_frame_16_8__093000001.yuv"}));
        EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), files());
        // The kind becomes 1 only when the whole list was built and converted; the failing
        // captures further down check that it stays different.
        EXPECT_EQ(w.capturedListKind, 1);
        EXPECT_FALSE(w.ui.RAW_PREVIEW->isEnabled());
        EXPECT_TRUE(w.ui.YUV_CAPTURE->isEnabled());
        ASSERT_FALSE(w.ui.IMAGE->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(w.ui.IMAGE->pixmap(Qt::ReturnByValue).size(), QSize(16, 8));
        if (row.format != 2)
            EXPECT_EQ(shown(0, 0), row.origin);
        EXPECT_EQ(shown(0, 7), row.mid);
        EXPECT_EQ(w.rgbImgBuf.size(), 1);
        // Selecting the other entry converts that frame anew and replaces the buffer of the first,
        // so the memory used does not grow with the number of frames.
        w.ui.CAPTURED_RAW_LIST->setCurrentIndex(1);
        EXPECT_EQ(shown(0, 7), row.mid);
        EXPECT_EQ(w.rgbImgBuf.size(), 1) << "only the frame shown is kept";
    }
}

TEST_F(CaptureYuvTest, ThreeFramesMergeBackToBackAndTheSinglesGo)
{
    VXCaptureTool &w = yuvWindow(0, "NV12", 3, true);
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(files(), QStringList{"merge_cam_frame3_16_8_093000000.yuv"}) << lines().join('\n').toStdString();
    QFile merged(QStringLiteral("out/yuv/merge_cam_frame3_16_8_093000000.yuv"));
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly));
    const QByteArray bytes = merged.readAll();
    // An NV12 frame takes one and a half bytes per pixel: 16 x 8 x 1.5 = 192. Three frames back to
    // back make 576 bytes.
    ASSERT_EQ(bytes.size(), 3 * 192);
    // Offset 384 is 2 x 192, the start of the third frame. The board's first and third frames are
    // alike, so a gap or a shift in the merged file would show here.
    EXPECT_EQ(bytes.mid(0, 192), bytes.mid(384, 192));
    // The list still has one entry per frame although a single file is left on disk.
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST).size(), 3);
    // The third frame is read from the merged file at two frames in.
    w.ui.CAPTURED_RAW_LIST->setCurrentIndex(2);
    EXPECT_EQ(shown(0, 7), qRgb(130, 130, 130));
    // A preview that looked for one of the deleted single files would leave a "Cannot" line in the
    // log.
    EXPECT_FALSE(lines().join('\n').contains("Cannot"));

    // One frame: no merge.
    QDir(QStringLiteral("out")).removeRecursively();
    // The merge box is still ticked, so it is the frame count of 1 alone that prevents a merge.
    w.ui.YUV_FRAME_NUM_VAL->setValue(1);
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(files(), QStringList{"cam_frame_16_8__093000000.yuv"});
}

TEST_F(CaptureYuvTest, AFailingMergeKeepsEverySingleAndTheStepStops)
{
    VXCaptureTool &w = yuvWindow(0, "NV12", 2, true);
    // A directory bearing the merged file's name makes opening that file for writing fail. The
    // name can be known beforehand because the clock is fixed and the frame count is 2.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("out/yuv/merge_cam_frame2_16_8_093000000.yuv")));
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    // The single frames may be deleted only after a successful merge; until then they are the only
    // copies.
    EXPECT_EQ(files(), (QStringList{"cam_frame_16_8__093000000.yuv", "cam_frame_16_8__093000001.yuv"}));
    EXPECT_TRUE(lines().join('\n').contains("Cannot open file out/yuv/merge_cam_frame2_16_8_093000000.yuv"))
        << lines().join('\n').toStdString();
    EXPECT_NE(w.capturedListKind, 1);
    EXPECT_TRUE(w.ui.CAPTURED_RAW_LIST->signalsBlocked());
    EXPECT_TRUE(w.ui.YUV_CAPTURE->isEnabled()) << "the job's handle is released";
}

TEST_F(CaptureYuvTest, UnknownFormatsAndOddSizesAreRefused)
{
    // The board names the format; one the tool cannot convert ends the step at the first file.
    VXCaptureTool &w = yuvWindow(3, "NV12", 2, false);
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(lines().contains("Not support current format")) << lines().join('\n').toStdString();
    EXPECT_NE(w.capturedListKind, 1);

    // An odd frame width.
    FakeCaptureSetup setup = board.captureSetup();
    setup.yuvFormat = 1;
    // NV16 shares each chroma pair between two neighbouring pixels, so a row of 15 pixels cannot
    // be split into pairs.
    setup.yuvWidth = 15;
    board.setCaptureSetup(setup);
    w.ui.INFO_WINDOW->clear();
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(lines().contains("Cannot convert YUV file out/yuv/cam_frame_15_8__093000000.yuv"))
        << lines().join('\n').toStdString();
    EXPECT_EQ(w.ui.CAPTURED_RAW_LIST->count(), 1) << "the list stops at the failing file";
    EXPECT_NE(w.capturedListKind, 1);
    EXPECT_TRUE(w.ui.YUV_CAPTURE->isEnabled());
}

TEST_F(CaptureYuvTest, ThreeHundredFramesAreListedWithOneRgbBuffer)
{
    VXCaptureTool &w = yuvWindow(0, "NV12", 300, false);
    // Plain writes: the frames need no sync here.
    w.captureJobs().setFileWriter([](const QString &path, const void *data, size_t size, std::string *) {
        QFile file(path);
        // A short write counts as a failure too, because write() returns the number of bytes it
        // really took.
        return file.open(QIODevice::WriteOnly) && file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
    });
    w.ui.YUV_CAPTURE->click();
    // Three hundred frames need more time than the default wait of 20 seconds allows for on a slow
    // machine.
    ASSERT_TRUE(idle(60000));
    EXPECT_EQ(w.ui.CAPTURED_RAW_LIST->count(), 300);
    EXPECT_EQ(w.rgbImgBuf.size(), 1);
    w.ui.CAPTURED_RAW_LIST->setCurrentIndex(299);
    EXPECT_EQ(w.rgbImgBuf.size(), 1);
    // One RGB frame is 16 x 8 x 3 = 384 bytes, so the buffer has the size of one frame however
    // many are listed.
    EXPECT_EQ(w.rgbImgBuf.first().size(), 16 * 8 * 3);
}

TEST_F(CaptureYuvTest, ACaptureStartWhileAnotherRunsWaits)
{
    VXCaptureTool &w = yuvWindow(0, "NV12", 1, false);
    w.ui.SENSOR_NAME_YUV->clear();
    w.ui.YUV_CAPTURE->click();
    // No job starts without a sensor name, so running the pending events is enough to bring the
    // line into the log.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{"Sensor name is empty!!"});
    w.ui.SENSOR_NAME_YUV->setText(QStringLiteral("cam"));
    w.ui.INFO_WINDOW->clear();
    // Another capture kind holds the buffers.
    w.captureJobs().onlineCaptureThread = true;
    w.ui.YUV_CAPTURE->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{"Waiting for capture..."});
    // The flag was set by hand with no job behind it, so nothing else would clear it before the
    // window is closed.
    w.captureJobs().onlineCaptureThread = false;
}

TEST_F(CaptureYuvTest, ClosingDuringAStalledJobIsPrompt)
{
    VXCaptureTool &w = yuvWindow(0, "NV12", 2, false);
    // The data wait is made far longer than the limit checked below. A close that sat out this
    // wait would take about 30 seconds and fail clearly.
    w.captureJobs().times.dataMs = 30000;
    board.scriptControlFault({FakeControlFault::StreamStall, 10, 0, {}});
    w.ui.YUV_CAPTURE->click();
    // The second control frame shows that the job is already talking to the board, and the short
    // sleep after it lets the job reach the stalled read before the window is closed.
    ASSERT_TRUE(board.waitForControlFrames(2, 5000));
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    delete tool.data();
    EXPECT_LT(timer.elapsed(), 3000);
    // Nothing queued for the window arrives after it is gone.
    QCoreApplication::sendPostedEvents();
    // Any event still addressed to the destroyed window would be delivered here and bring the test
    // down.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool.isNull());
}

// ---------------------------------------------------------------------------------------------

TEST_F(CaptureWindowTest, TheHistogramOfOneValueIsOneBar)
{
    VXCaptureTool &w = make();
    // The width of 10 is deliberately no multiple of 4: QImage pads each row to 12 bytes, so a
    // histogram that counted the padding would not arrive at 10 x 6 = 60.
    QImage image(10, 6, QImage::Format_Grayscale8);
    image.fill(77);
    emit w.SignalShowHistgram(image);
    QCustomPlot *plot = w.ui.HISTGRAM_WIDGET;
    ASSERT_EQ(plot->plottableCount(), 1);
    auto *bars = qobject_cast<QCPBars *>(plot->plottable(0));
    ASSERT_NE(bars, nullptr);
    int nonZero = 0;
    // Bars with a height of 0 are passed over, so the check holds whether the plot has a bar for
    // every level or only for the levels found.
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
        if (it->value != 0) {
            ++nonZero;
            EXPECT_EQ(it->key, 77);
            EXPECT_EQ(it->value, 60);
        }
    EXPECT_EQ(nonZero, 1);
    // The vertical axis ends exactly at the tallest bar, the 60 equal pixels.
    EXPECT_EQ(plot->yAxis->range().upper, 60);
    EXPECT_EQ(plot->xAxis->range().upper, 256);
    // A second image replaces the bars.
    emit w.SignalShowHistgram(image);
    // The count stays at 1 only if the old bars are removed before the new ones are added.
    EXPECT_EQ(plot->plottableCount(), 1);
}

TEST_F(CaptureWindowTest, TheRoiButtonsArmAndClearTheLabel)
{
    VXCaptureTool &w = make();
    w.ui.SET_ROI2->click();
    EXPECT_TRUE(w.ui.IMAGE->roiSelecting);
    // The target is an index: 0 for the first region and 1 for the second. Starting with the
    // second shows that the next button really changes it.
    EXPECT_EQ(w.ui.IMAGE->roiTarget, 1);
    w.ui.SET_ROI1->click();
    EXPECT_EQ(w.ui.IMAGE->roiTarget, 0);
    // The region is written into the label directly instead of being drawn with the mouse;
    // captureSettings() takes it from there.
    w.ui.IMAGE->roi1 = QRect(1, 2, 3, 4);
    w.ui.IMAGE->roi1Valid = true;
    EXPECT_TRUE(w.captureSettings().roi1.set);
    w.ui.DELETE_ROI->click();
    EXPECT_FALSE(w.ui.IMAGE->roiSelecting);
    EXPECT_FALSE(w.ui.IMAGE->roi1Valid);
    EXPECT_FALSE(w.captureSettings().roi1.set);
    // While a RAW capture runs the buttons wait.
    w.captureJobs().rawCaptureThread = true;
    w.ui.SET_ROI1->click();
    // The flag can be cleared right after the click, since the handler has already made its
    // decision. DELETE_ROI left the selection off, so a click that was let through would show as
    // true below.
    w.captureJobs().rawCaptureThread = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.ui.IMAGE->roiSelecting);
    EXPECT_EQ(lines(), QStringList{"Waiting for capture..."});
}

// Both preview buttons are pressed with no captured list behind them. They must neither log a line
// nor send the board a command.
TEST_F(CaptureWindowTest, ThePreviewsDoNothingBeforeACapture)
{
    VXCaptureTool &w = make();
    w.ui.RAW_PREVIEW->click();
    w.ui.DEMOSAIC_PREVIEW->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList());
    EXPECT_TRUE(board.controlFrames().isEmpty());
}

} // namespace
