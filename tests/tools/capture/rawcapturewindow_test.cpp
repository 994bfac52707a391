// The capture window's RAW captures: the start and its refusals, manual, auto and YNR captures
// end to end on the fake board, the loading of received files into the list and the four
// buffers, the raw and RGB previews with the histogram, the ROI statistics, and closing while a
// search runs.
#include "boardtooltest_util.h"
#include "captureengine_testutil.h"
#include "capturewindow_testutil.h"
#include "capturepanel.h"
#include "captureworkers.h"
#include "blockstream.h"
#include "bytechannel.h"
#include "imagefactory.h"
#include "iq_test_paths.h"
#include "prompts.h"
#include "rawfixtures.h"
#include "viewerlauncher.h"
#include "vxcapturetool.h"
#include "vximageviewer.h"
#include "vxrawstream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include <qcustomplot.h>

#include <memory>

using boardtooltest::settle;

namespace {

const QString kSmallUiFile = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/sensor_ui.json");

QByteArray samplesBytes(const std::vector<uint16_t> &samples)
{
    // The samples are copied in the host's byte order, two bytes each, and the array owns its
    // copy, so the vector may go away afterwards.
    return QByteArray(reinterpret_cast<const char *>(samples.data()), int(samples.size() * 2));
}

QByteArray bytesOf(const fixtures::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The parent folder is made on demand, so callers can write to "in/..." directly. A failed
    // assertion here leaves this helper, not the calling test.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A container of one exposure per tag, each frame a flat value of its own.
QByteArray containerOf(const RawFormatBlock &record, const QList<QPair<uint16_t, uint16_t>> &frames)
{
    // The format record goes in before the frames. Each frame gets width x height samples of the
    // same record, so the two agree in size; a file where they disagree has to be built by hand,
    // as in/cut.vxraw is.
    fixtures::ContainerBuilder c;
    c.begin().block(kTagRawFormat, fixtures::encode(record));
    for (const auto &frame : frames) {
        const std::vector<uint16_t> samples(size_t(record.width) * record.height, frame.second);
        c.block(frame.first, fixtures::frameBytes(record, samples));
    }
    return bytesOf(c.end().bytes());
}

// A test adjusts `setup` and passes it to the board if the default will not do, then calls `make`
// for the window. Captures run through the window's buttons and `idle` waits for them, while
// loading tests hand a `post` straight to the window.
class RawCaptureWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This state is reached without an object and so outlives a test; clearing it before and
        // after keeps one test's values out of the next.
        CaptureSnapMemory::reset();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("config")));
        ASSERT_TRUE(board.start());
        setup.bits = 10;
        setup.format = 0x80;
        board.setCaptureSetup(setup);
        // S1 is the sensor that the expected file names carry, and its size matches the 64 x 8
        // typed in `make`.
        writeBytes(QStringLiteral("config/SensorList.json"),
                   QByteArray("{\"CIS_List\": {\"S1\": {\"resolution\": {\"width\": 64, \"height\": 8},"
                              " \"Gain2Reg\": {\"GainMode\": \"EXPGAIN_MODE_LINEAR\", \"GainRange\": [1, 16, 16, 0, 1, 0, 0]}}}}"));
    }
    void TearDown() override
    {
        // The window goes before the board and the work folder, which are members and die later.
        // Where a test has already deleted it, the pointer is null and the delete does nothing.
        delete tool.data();
        CaptureSnapMemory::reset();
    }

    // The window on the fake board with the tools' own waits and a fixed clock.
    VXCaptureTool &make(const QTime &clock = QTime(9, 30, 0, 0))
    {
        // The port is known once SetUp has started the board. Call this once per test: a second
        // call would overwrite the pointer without deleting the first window.
        tool = new VXCaptureTool(captest::windowInfo(kSmallUiFile, board.port()));
        // The fixed clock makes the stamp at the end of a file name predictable: 9:30:00.000
        // becomes 093000000.
        tool->setCaptureClock(std::make_shared<FixedCaptureClock>(clock));
        tool->sensorInfo = captest::linearSensor();
        tool->ui.LIGHT_NAME_LIST->setCurrentText(QStringLiteral("D65"));
        tool->ui.MODULE_NAME_LIST->setCurrentText(QStringLiteral("LSC"));
        tool->ui.RES_W_TXT->setText(QStringLiteral("64"));
        tool->ui.RES_H_TXT->setText(QStringLiteral("8"));
        // The label maps the ROIs; its layout keeps a fixed size.
        tool->ui.IMAGE->setFixedSize(64, 8);
        return *tool;
    }
    QStringList lines() const { return captest::windowLines(*tool); }
    bool idle(int ms = 30000) { return captest::windowIdle(*tool, ms); }
    QStringList files(const QString &dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }
    QImage shown() const { return tool->ui.IMAGE->pixmap(Qt::ReturnByValue).toImage(); }
    // The histogram's non-empty bars as value -> count.
    QMap<int, int> histogram() const
    {
        QMap<int, int> bars;
        QCustomPlot *plot = tool->ui.HISTGRAM_WIDGET;
        // With no plottable, or with a second one stacked on the first, the map stays empty and
        // the comparisons fail.
        if (plot->plottableCount() != 1)
            return bars;
        auto *b = qobject_cast<QCPBars *>(plot->plottable(0));
        for (auto it = b->data()->constBegin(); it != b->data()->constEnd(); ++it)
            if (it->value != 0)
                bars[int(it->key)] = int(it->value);
        return bars;
    }
    // A post of files for the loading, as a 64 x 8 capture of `bits` would hand it over.
    static CapturePost post(const QStringList &names, const QList<quint16> &formats, int bits = 10, int vxRawV2 = 0)
    {
        // Names and formats are parallel lists and the formats may differ from file to file. The
        // post's own format code is the first one, or 0 when there are no files.
        CapturePost p;
        p.kind = CaptureKind::Manual;
        p.names = names;
        p.formats = formats;
        p.rawWidth = 64;
        p.rawHeight = 8;
        p.rawBits = bits;
        p.rawFormatCode = formats.isEmpty() ? 0 : formats.first();
        p.vxRawV2 = vxRawV2;
        return p;
    }
    static quint16 sampleAt(const QByteArray &frame, int index)
    {
        // Reads in the host's byte order without a bounds check, so the index must be below half
        // the byte count.
        return reinterpret_cast<const quint16 *>(frame.constData())[index];
    }

    captest::WorkFolder folder;
    ScriptedPrompts prompts;
    FakeBoard board;
    FakeCaptureSetup setup;
    QPointer<VXCaptureTool> tool;
};

// ---------------------------------------------------------------------------------------------
// The start.

TEST_F(RawCaptureWindowTest, StartRefusals)
{
    VXCaptureTool &w = make();
    struct Row {
        const char *what;
        // The setting tab picks the kind of capture: 0 is manual, 1 auto, 2 YNR.
        int tab;
        std::function<void()> arrange;
        // An empty list means the click is ignored silently. That is the case while a manual, auto
        // or YNR job runs; a YUV or online job gets the waiting message instead.
        QStringList lines;
    };
    const Row rows[] = {
        {"no height", 0, [&] { w.ui.RES_H_TXT->clear(); }, {"Resolution is empty!!"}},
        {"no width", 0, [&] { w.ui.RES_W_TXT->clear(); }, {"Resolution is empty!!"}},
        {"auto without ROI 1", 1, [] {}, {"Hint: Please capture a raw in manual and set ROI1 first."}},
        {"auto after an empty drag", 1,
         [&] {
             // Press and release at the same point span no area, so ROI 1 must stay unset and the
             // start must still refuse.
             w.ui.SET_ROI1->click();
             QTest::mousePress(w.ui.IMAGE, Qt::LeftButton, Qt::NoModifier, QPoint(5, 3));
             QTest::mouseRelease(w.ui.IMAGE, Qt::LeftButton, Qt::NoModifier, QPoint(5, 3));
         },
         {"Hint: Please capture a raw in manual and set ROI1 first."}},
        {"YNR with ROI 1 only", 2,
         [&] {
             w.ui.IMAGE->roi1 = QRect(0, 0, 10, 4);
             w.ui.IMAGE->roi1Valid = true;
         },
         {"Hint: Please capture a raw in manual and set ROI1 and ROI2 first."}},
        {"YNR with ROI 2 only", 2,
         [&] {
             w.ui.IMAGE->roi2 = QRect(0, 0, 10, 4);
             w.ui.IMAGE->roi2Valid = true;
         },
         {"Hint: Please capture a raw in manual and set ROI1 and ROI2 first."}},
        {"a manual job runs", 0, [&] { w.captureJobs().rawCaptureThread = true; }, {}},
        {"an auto job runs", 0, [&] { w.captureJobs().autoCaptureThread = true; }, {}},
        {"a YNR job runs", 1, [&] { w.captureJobs().ynrCaptureThread = true; }, {}},
        {"a YUV job runs", 0, [&] { w.captureJobs().yuvCaptureThread = true; }, {"Waiting for capture..."}},
        {"an online job runs", 0, [&] { w.captureJobs().onlineCaptureThread = true; }, {"Waiting for capture..."}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The state is reset before the row's own arrangement, which then breaks just the one
        // condition it is about.
        w.ui.INFO_WINDOW->clear();
        w.ui.RES_W_TXT->setText(QStringLiteral("64"));
        w.ui.RES_H_TXT->setText(QStringLiteral("8"));
        w.ui.IMAGE->clearRois();
        w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(row.tab);
        row.arrange();
        w.ui.RAW_CAPTURE->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(), row.lines);
        // The flags were set by hand and no job stands behind them to clear them. Left set, they
        // would block the following rows.
        for (std::atomic<bool> *handle : {&w.captureJobs().rawCaptureThread, &w.captureJobs().autoCaptureThread,
                                          &w.captureJobs().ynrCaptureThread, &w.captureJobs().yuvCaptureThread,
                                          &w.captureJobs().onlineCaptureThread})
            *handle = false;
        EXPECT_TRUE(w.captureJobs().waitForJobs(0)) << "no job started";
    }
    // A refusal has to come before any effect: the board has received no control frame and no
    // capture folder has been made.
    EXPECT_TRUE(board.controlFrames().isEmpty());
    EXPECT_FALSE(QDir(QStringLiteral("raw_capture")).exists());
}

TEST_F(RawCaptureWindowTest, TheBoxesSetTheModesAndNameTheFiles)
{
    VXCaptureTool &w = make();
    struct Row {
        QAbstractButton *gainBox;
        QAbstractButton *lightBox; // null: neither light box
        int dcgMode;
        int lightMode;
        const char *name;
    };
    const Row rows[] = {
        {w.ui.LCG_MODE, w.ui.LOW_LIGHT, 0, 0, "vxisp_S1_D65_64_8_10bpp_4.00x_0.0100s_lcg_lowL_single_093000000.raw"},
        {w.ui.HCG_MODE, w.ui.HIGH_LIGHT, 1, 1, "vxisp_S1_D65_64_8_10bpp_4.00x_0.0100s_hcg_highL_single_093000000.raw"},
        {w.ui.NORMAL_MODE, nullptr, 2, 2, "vxisp_S1_D65_64_8_10bpp_4.00x_0.0100s_normal_normL_single_093000000.raw"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.gainBox->click();
        // A conversion gain needs a gain of at least the sensor's ratio (4).
        w.ui.GAIN_BEGIN->setValue(4);
        // A click toggles, so both light boxes are cleared first; clicking one that was still
        // checked would turn it off. With neither checked the light mode is 2 and the name says
        // normL.
        w.ui.LOW_LIGHT->setChecked(false);
        w.ui.HIGH_LIGHT->setChecked(false);
        if (row.lightBox)
            row.lightBox->click();
        w.ui.RAW_CAPTURE->click();
        ASSERT_TRUE(idle());
        EXPECT_EQ(w.dcgMode, row.dcgMode);
        EXPECT_EQ(w.lightMode, row.lightMode);
        // The list holds the latest capture alone, since the file of the row before is no longer
        // in it.
        EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), QStringList{row.name}) << lines().join('\n').toStdString();
    }
}

TEST_F(RawCaptureWindowTest, ManualCaptureOfAFourKFrameEndToEnd)
{
    // This clock gives the stamp 140327512 in the name below.
    VXCaptureTool &w = make(QTime(14, 3, 27, 512));
    w.ui.RES_W_TXT->setText(QStringLiteral("3840"));
    w.ui.RES_H_TXT->setText(QStringLiteral("2160"));
    w.ui.GAIN_BEGIN->setValue(2);
    w.ui.EXP_BEGIN->setValue(0.01);
    ASSERT_EQ(w.savePath, "./raw_capture/");
    ASSERT_EQ(w.ui.SENSOR_NAME_LIST->currentText(), "S1");
    w.ui.RAW_CAPTURE->click();
    // The frame is over 16 MB, so it gets twice the usual wait.
    ASSERT_TRUE(idle(60000));
    const QString name = QStringLiteral("vxisp_S1_D65_3840_2160_10bpp_2.00x_0.0100s_normal_normL_single_140327512.raw");
    // The save path ends in a slash and the module folder is joined with another. The file system
    // does not mind the double slash, but the message and the stored name are compared as text.
    const QString path = QStringLiteral("./raw_capture//LSC/") + name;
    EXPECT_TRUE(lines().contains(path + " receive ok.")) << lines().join('\n').toStdString();
    // 3840 x 2160 samples of two bytes.
    EXPECT_EQ(QFileInfo(path).size(), 16588800);
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), QStringList{name});
    // The list shows the bare file name while the window keeps the full path beside it, in the
    // same order.
    EXPECT_EQ(w.capturedRawNames, QStringList{path});
    EXPECT_EQ(w.capturedListKind, 0);
    // One captured file gives one entry in each of the four buffers. The shifted frame and the one
    // less the black levels take two bytes per pixel, the grey one takes one and the RGB one
    // three.
    ASSERT_EQ(w.rawImgBuf.size(), 1);
    EXPECT_EQ(w.rawImgBuf[0].size(), 16588800);
    EXPECT_EQ(w.rawImgBlcBuf[0].size(), 16588800);
    EXPECT_EQ(w.rawImg8bBuf[0].size(), 3840 * 2160);
    EXPECT_EQ(w.rgbImgBuf[0].size(), 3840 * 2160 * 3);
    EXPECT_EQ(shown().size(), QSize(3840, 2160));
    EXPECT_TRUE(w.ui.RAW_PREVIEW->isEnabled());
    EXPECT_FALSE(w.captureJobs().anyBusy());
}

TEST_F(RawCaptureWindowTest, AContainerCaptureOpensInTheViewer)
{
    // Samples 100, 200, 300, 400 laid out RGGB.
    setup.levels[0] = 100;
    setup.levels[1] = 200;
    setup.levels[2] = 300;
    setup.levels[3] = 400;
    // The name below shows gain 1 and 0.01 s, that is registers of 16 and 330. This scale cancels
    // their product, so the samples equal the levels exactly.
    setup.sceneScale = 1.0 / (16 * 330);
    board.setCaptureSetup(setup);
    VXCaptureTool &w = make();
    // The box switches to containers, which shows in the .vxraw ending of the file.
    w.ui.checkVXRawV2->click();
    ASSERT_EQ(w.vxRawV2, 1);
    w.ui.RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    const QString name = QStringLiteral("vxisp_S1_D65_64_8_10bpp_1.00x_0.0100s_normal_normL_single_093000000.vxraw");
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), QStringList{name}) << lines().join('\n').toStdString();
    const QString path = folder.filePath(QStringLiteral("raw_capture/LSC/") + name);
    std::unique_ptr<imageObject> image(openImageFile(path));
    ASSERT_TRUE(image) << lastOpenImageError().toStdString();
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 8);
    ASSERT_EQ(w.rawImgBuf.size(), 1);
    // The viewer reads the sample the window shifted to the top of 16 bits.
    // The viewer's grey read-out is the window's 8-bit frame.
    QByteArray grey(64 * 8, '\0');
    // The buffer holds one byte per pixel, the size of a 64 x 8 grey frame, and a negative result
    // means the read failed.
    ASSERT_GE(image->readFrame(reinterpret_cast<uint8_t *>(grey.data()), grey.size(), OutputGrey8,
                               image->availableFrameMasks().front()),
              0);
    EXPECT_EQ(grey, w.rawImg8bBuf[0]);
    // 100 << 6 is 6400, and 6400 / 256 is 25 or 0x19. The neighbour, 200, gives 50 or 0x32.
    EXPECT_EQ(grey.left(2), QByteArray("\x19\x32"));

    const QByteArray home = qgetenv("HOME");
    // The home folder is moved into the work folder while the viewer lives, so that files it may
    // keep there do not touch the user's own.
    qputenv("HOME", folder.path().toUtf8());
    QPointer<QMainWindow> viewer = startVXImageViewer();
    ASSERT_TRUE(viewer);
    auto *vx = qobject_cast<VXImageViewer *>(viewer.data());
    ASSERT_NE(vx, nullptr);
    EXPECT_TRUE(vx->openFile(path));
    EXPECT_NE(vx->shownImage(), nullptr);
    // The viewer goes before the home folder is restored, so anything it might save on closing
    // still lands in the work folder.
    delete viewer.data();
    qputenv("HOME", home);
}

TEST_F(RawCaptureWindowTest, AnEightBitSensorsFileIsNamedTenBitsAndLoadedAsSuch)
{
    setup.bits = 8;
    setup.format = 0;
    // Equal levels make the frame flat, so the sample checked below does not depend on the Bayer
    // position.
    setup.levels[0] = setup.levels[1] = setup.levels[2] = setup.levels[3] = 100;
    board.setCaptureSetup(setup);
    VXCaptureTool &w = make();
    w.ui.RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(w.capturedRawNames.size(), 1) << lines().join('\n').toStdString();
    EXPECT_TRUE(w.capturedRawNames[0].contains("_64_8_10bpp_")) << w.capturedRawNames[0].toStdString();
    // The file has two bytes per sample even though the sensor delivers eight bits.
    EXPECT_EQ(QFileInfo(w.capturedRawNames[0]).size(), 64 * 8 * 2);
    ASSERT_EQ(w.rawImgBuf.size(), 1);
    // The board's 8-bit level becomes 10 bits in the file, then the top of 16 bits.
    const quint16 stored = quint16(std::min(255, qRound(100 * 16.0 * 330)) << 2);
    // The level saturates at 255. Shifted by 2 it is 1020 in the file, and shifted by 6 more it is
    // 65280 in the buffer.
    EXPECT_EQ(sampleAt(w.rawImgBuf[0], 0), quint16(stored << 6));
    EXPECT_EQ(w.rawBits, 10);
}

// ---------------------------------------------------------------------------------------------
// The loading.

TEST_F(RawCaptureWindowTest, LoadingTable)
{
    VXCaptureTool &w = make();
    const RawFormatBlock record10 = fixtures::rawFormat(64, 8, 10, 1, 0, 3);
    const RawFormatBlock record2 = fixtures::rawFormat(64, 8, 10, 2, 0, 3);
    const RawFormatBlock record3 = fixtures::rawFormat(64, 8, 10, 3, 1, 3);
    // 512 samples of 400 make 1024 bytes. The two files after it are one byte longer and one byte
    // shorter, which is enough to be turned down.
    const QByteArray plain = samplesBytes(std::vector<uint16_t>(64 * 8, 400));
    writeBytes("in/plain.raw", plain);
    writeBytes("in/long.raw", plain + QByteArray(1, '\0'));
    writeBytes("in/short.raw", plain.left(plain.size() - 1));
    // The file holds three exposures but the two-exposure format lists two. The mid block is the
    // one shown as "long_": its first sample is 200, not 300.
    writeBytes("in/hdr2.vxraw", containerOf(record2, {{kTagShortFrame, 100}, {kTagMidFrame, 200}, {kTagLongFrame, 300}}));
    writeBytes("in/hdr3.vxraw", containerOf(record3, {{kTagShortFrame, 100}, {kTagMidFrame, 200}, {kTagLongFrame, 300}}));
    writeBytes("in/linear.vxraw", containerOf(record10, {{kTagNormalFrame, 600}}));
    writeBytes("in/norecord.vxraw",
               bytesOf(fixtures::ContainerBuilder().begin().block(kTagNormalFrame, fixtures::Bytes(1280, 0)).end().bytes()));
    writeBytes("in/noframe.vxraw",
               bytesOf(fixtures::ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(record10)).end().bytes()));
    // This container is consistent in itself, but 128 wide where the post says 64.
    writeBytes("in/wide.vxraw", containerOf(fixtures::rawFormat(128, 8, 10, 1, 0, 3), {{kTagNormalFrame, 600}}));
    {
        // The frame block holds one line less than the record describes.
        fixtures::ContainerBuilder c;
        // Seven lines of samples under a record that announces eight.
        const std::vector<uint16_t> samples(64 * 7, 600);
        RawFormatBlock sevenLines = record10;
        sevenLines.height = 7;
        c.begin().block(kTagRawFormat, fixtures::encode(record10)).block(kTagNormalFrame, fixtures::frameBytes(sevenLines, samples)).end();
        writeBytes("in/cut.vxraw", bytesOf(c.bytes()));
    }
    // A folder exists under a file's name, so a mere test for existence would pass and the failure
    // has to be caught on opening.
    QDir().mkpath("in/folder.raw");

    struct Row {
        const char *what;
        CapturePost post;
        QStringList items;
        QStringList lines;
        QList<quint16> firstSamples; // each listed frame's first sample after loading
    };
    // The format code and the job's container switch decide how a file is read. A file with the
    // wrong content is reported and skipped and the next one is still loaded, whereas one that
    // cannot be opened ends the loading. The sample's shift follows the post's bits, not the
    // record's: 600 with 12 bits becomes 600 << 4 although the record says 10.
    const Row rows[] = {
        {"two exposures", post({"in/hdr2.vxraw"}, {0x90}), {"short_hdr2.vxraw", "long_hdr2.vxraw"}, {}, {100 << 6, 200 << 6}},
        {"three exposures", post({"in/hdr3.vxraw"}, {0x20}), {"short_hdr3.vxraw", "middle_hdr3.vxraw", "long_hdr3.vxraw"},
         {}, {100 << 6, 200 << 6, 300 << 6}},
        {"a third exposure code", post({"in/hdr3.vxraw", "in/plain.raw"}, {0x30, 0}), {"plain.raw"},
         {"Unknown format type! Format: 48"}, {400 << 6}},
        {"no record", post({"in/norecord.vxraw", "in/plain.raw"}, {0x10, 0}), {"plain.raw"},
         {"Can not find Raw Format Block! norecord.vxraw"}, {400 << 6}},
        {"no frame block", post({"in/noframe.vxraw"}, {0}, 10, 1), {}, {"Can not find Raw Format Block! noframe.vxraw"}, {}},
        {"a plain file a byte long or short", post({"in/long.raw", "in/short.raw", "in/plain.raw"}, {0, 0, 0}),
         {"plain.raw"}, {"open long.rawfailed!", "open short.rawfailed!"}, {400 << 6}},
        {"a record of another size", post({"in/wide.vxraw", "in/linear.vxraw"}, {0x80, 0x80}, 10, 1), {"linear.vxraw"},
         {"Raw size mismatch! wide.vxraw"}, {600 << 6}},
        {"a frame shorter than its record", post({"in/cut.vxraw", "in/linear.vxraw"}, {0x80, 0x80}, 10, 1),
         {"linear.vxraw"}, {"Raw size mismatch! cut.vxraw"}, {600 << 6}},
        {"the job's switch, not the window's: a container", post({"in/linear.vxraw"}, {0x80}, 12, 1), {"linear.vxraw"}, {},
         {600 << 4}},
        {"the job's switch, not the window's: a plain file", post({"in/plain.raw"}, {0}, 10, 0), {"plain.raw"}, {}, {400 << 6}},
        {"an unreadable file ends the loading", post({"in/plain.raw", "in/missing.raw", "in/linear.vxraw"}, {0, 0, 0x80}),
         {"plain.raw"}, {"Cannot open file in/missing.raw"}, {400 << 6}},
        {"a folder for a file", post({"in/folder.raw", "in/plain.raw"}, {0, 0}), {}, {"Cannot open file in/folder.raw"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        w.ui.INFO_WINDOW->clear();
        // The window's own switch is the opposite of the job's.
        w.vxRawV2 = row.post.vxRawV2 ? 0 : 1;
        w.loadCapturedRawFiles(row.post);
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(), row.lines);
        EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), row.items);
        // With the signals still blocked, picking another item would not bring up its preview.
        EXPECT_FALSE(w.ui.CAPTURED_RAW_LIST->signalsBlocked());
        EXPECT_EQ(w.capturedListKind, 0);
        // The buffers stay parallel to the list: a skipped file must not leave an entry in any of
        // them, or an item would show another one's frame.
        ASSERT_EQ(w.rawImgBuf.size(), row.items.size());
        ASSERT_EQ(w.rawImgBlcBuf.size(), row.items.size());
        ASSERT_EQ(w.rawImg8bBuf.size(), row.items.size());
        ASSERT_EQ(w.rgbImgBuf.size(), row.items.size());
        for (int i = 0; i < row.items.size(); ++i) {
            // A missing entry reads as 0 here instead of running past the end of the expected
            // list.
            EXPECT_EQ(sampleAt(w.rawImgBuf[i], 0), row.firstSamples.value(i)) << i;
            EXPECT_EQ(w.rawImgBuf[i].size(), 64 * 8 * 2);
        }
        // The list stays usable: another item previews its frame.
        if (row.items.size() > 1) {
            // The last item is picked because the first is already current, and selecting it again
            // would emit no change. For a first sample of 300 the grey is 19200 / 256 = 75.
            w.ui.CAPTURED_RAW_LIST->setCurrentIndex(row.items.size() - 1);
            EXPECT_EQ(qGray(shown().pixel(0, 0)), row.firstSamples.last() / 256);
        }
    }
    EXPECT_EQ(w.vxRawV2, 1) << "the loading leaves the window's switch alone";

    // Nothing received: the list stays as it was.
    w.loadCapturedRawFiles(post({}, {}));
    // The last row of the table ended with an empty list, so unchanged means no items.
    EXPECT_EQ(w.ui.CAPTURED_RAW_LIST->count(), 0);
}

TEST_F(RawCaptureWindowTest, BuffersShiftRoundAndTakeTheBlackLevelsOffEachChannel)
{
    VXCaptureTool &w = make();
    // 12-bit levels R 256, Gr 128, Gb 64, B 32 laid out in each order, the levels typed as such.
    w.ui.BLACK_LEVEL_R->setText("256");
    // The levels are in the units of the 12-bit samples, so they have to be scaled like the
    // samples before they are taken off. Four different levels make a mix-up of channels visible.
    w.ui.BLACK_LEVEL_GR->setText("128");
    w.ui.BLACK_LEVEL_GB->setText("64");
    w.ui.BLACK_LEVEL_B->setText("32");
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        std::vector<uint16_t> samples(64 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) {
                static const uint16_t kLevels[4] = {256, 128, 64, 32};
                // The table is indexed by the channel code: 0 is R, 1 Gr, 2 Gb and 3 B.
                samples[size_t(y * 64 + x)] = kLevels[bayerChannelAt(order, y, x)];
            }
        writeBytes("in/mosaic.raw", samplesBytes(samples));
        // The order is set before the loading, because the black levels are taken off during it.
        w.ui.BAYER_ORDER->setCurrentIndex(order);
        w.loadCapturedRawFiles(post({"in/mosaic.raw"}, {0}, 12));
        ASSERT_EQ(w.rawImgBlcBuf.size(), 1);
        const QByteArray &blc = w.rawImgBlcBuf[0];
        // Counting zero bytes covers both halves of the samples. Taking Gr's level off an R sample
        // would leave 256 - 128 = 128, shifted by 4, and break the count.
        EXPECT_EQ(blc.count('\0'), blc.size()) << "every channel less its own level";
        EXPECT_EQ(sampleAt(w.rawImgBuf[0], 0), samples[0] << 4);
    }
    // 10 bits: shifted by 6, 8-bit at 1/256 rounded, saturated at the top.
    std::vector<uint16_t> tenBits(64 * 8, 0);
    tenBits[0] = 5;    // 320 / 256 = 1.25
    tenBits[1] = 7;    // 448 / 256 = 1.75
    tenBits[2] = 1023; // 65472 / 256 = 255.75
    tenBits[3] = 4095; // beyond 10 bits: saturates
    writeBytes("in/ten.raw", samplesBytes(tenBits));
    w.loadCapturedRawFiles(post({"in/ten.raw"}, {0}, 10));
    ASSERT_EQ(w.rawImg8bBuf.size(), 1);
    EXPECT_EQ(sampleAt(w.rawImgBuf[0], 0), 320);
    // 4095 << 6 is 262080, far above 16 bits; without saturation it would wrap round to a darker
    // value.
    EXPECT_EQ(sampleAt(w.rawImgBuf[0], 3), 65535);
    const auto *eight = reinterpret_cast<const uchar *>(w.rawImg8bBuf[0].constData());
    // 1.25 rounds down to 1 and 1.75 up to 2. 255.75 would round to 256 and is held at 255, since
    // 256 in a byte would turn white into black.
    EXPECT_EQ((QList<int>{eight[0], eight[1], eight[2], eight[3], eight[4]}), (QList<int>{1, 2, 255, 255, 0}));
}

// ---------------------------------------------------------------------------------------------
// The previews.

TEST_F(RawCaptureWindowTest, RawPreviewIsGreyAndRgbPreviewShowsTheScenesColours)
{
    VXCaptureTool &w = make();
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        // A flat scene of R 200, G 100, B 50 (8-bit) as a 12-bit mosaic of this order.
        const std::vector<uint16_t> mosaic = fixtures::bayerMosaic(64, 8, order, 200 << 4, 100 << 4, 50 << 4);
        // R is 3200 in the file, 51200 after the shift by 4 and 200 at 1/256, so the 8-bit values
        // come back without rounding.
        writeBytes("in/scene.raw", samplesBytes(mosaic));
        w.ui.BAYER_ORDER->setCurrentIndex(order);
        w.loadCapturedRawFiles(post({"in/scene.raw"}, {0}, 12));
        ASSERT_EQ(w.rawImg8bBuf.size(), 1);

        // Loading ends with the raw preview: grey, the histogram of the grey frame.
        EXPECT_EQ(w.previewDemosaic, 0);
        QImage picture = shown();
        EXPECT_EQ(picture.size(), QSize(64, 8));
        const QRgb grey = picture.pixel(10, 4);
        EXPECT_EQ(qRed(grey), qGreen(grey));
        EXPECT_EQ(qGreen(grey), qBlue(grey));
        // The label paints it as such (it fills the label, here of the frame's size).
        EXPECT_EQ(w.ui.IMAGE->grab().toImage().pixel(10, 4), grey);
        const QMap<int, int> bars = histogram();
        // A quarter of the 512 pixels are R, half are G and a quarter B, so the bars hold 128, 256
        // and 128.
        EXPECT_EQ(bars.value(200), 64 * 8 / 4);
        EXPECT_EQ(bars.value(100), 64 * 8 / 2);
        EXPECT_EQ(bars.value(50), 64 * 8 / 4);

        w.ui.DEMOSAIC_PREVIEW->click();
        EXPECT_EQ(w.previewDemosaic, 1);
        picture = shown();
        // The two points lie on different phases of the mosaic, even/even and odd/odd, so the
        // result does not hang on which colour the site itself carries.
        EXPECT_EQ(picture.pixel(10, 4), qRgb(200, 100, 50));
        EXPECT_EQ(picture.pixel(33, 3), qRgb(200, 100, 50));
        EXPECT_EQ(histogram(), bars) << "the histogram stays the grey frame's";
        // Row 4, column 10, with three bytes per pixel and red first.
        const auto *rgb = reinterpret_cast<const uchar *>(w.rgbImgBuf[0].constData()) + (4 * 64 + 10) * 3;
        EXPECT_EQ((QList<int>{rgb[0], rgb[1], rgb[2]}), (QList<int>{200, 100, 50}));
    }

    // "Preview in Raw" re-demosaics the current item with a changed order; the picture stays grey.
    w.ui.BAYER_ORDER->setCurrentIndex(0); // the mosaic above is RGGB
    // The samples still loaded come from the loop's last order, 3. Read as order 0, the R and B
    // sites trade places, so 200, 100, 50 comes out as 50, 100, 200.
    w.ui.RAW_PREVIEW->click();
    const auto *rgb = reinterpret_cast<const uchar *>(w.rgbImgBuf[0].constData()) + (4 * 64 + 10) * 3;
    EXPECT_EQ((QList<int>{rgb[0], rgb[1], rgb[2]}), (QList<int>{50, 100, 200}));
    const QRgb grey = shown().pixel(10, 4);
    EXPECT_EQ(qRed(grey), qBlue(grey));
    EXPECT_EQ(w.previewDemosaic, 0);
}

TEST_F(RawCaptureWindowTest, PreviewsDoNothingAfterAYuvCapture)
{
    FakeCaptureSetup yuv = setup;
    yuv.yuvWidth = 16;
    yuv.yuvHeight = 8;
    board.setCaptureSetup(yuv);
    VXCaptureTool &w = make();
    writeBytes("in/scene.raw", samplesBytes(std::vector<uint16_t>(64 * 8, 100)));
    // A RAW frame is loaded first, so the switch from the RAW list to the YUV one is part of the
    // test.
    w.loadCapturedRawFiles(post({"in/scene.raw"}, {0}));
    w.ui.SENSOR_NAME_YUV->setText("cam");
    w.ui.YUV_FORMAT->setText("NV12");
    w.ui.YUV_CAPTURE->click();
    ASSERT_TRUE(idle());
    // 1 marks the list as YUV; after a RAW capture it is 0.
    ASSERT_EQ(w.capturedListKind, 1);
    const QImage before = shown();
    ASSERT_EQ(before.size(), QSize(16, 8));
    // A valid ROI is set so that a preview running by mistake would fill the luma texts checked at
    // the end.
    w.ui.IMAGE->roi1 = QRect(0, 0, 4, 4);
    w.ui.IMAGE->roi1Valid = true;
    // A click on a disabled button does nothing, so both are enabled by hand to reach the check
    // behind them.
    w.ui.RAW_PREVIEW->setEnabled(true);
    w.ui.DEMOSAIC_PREVIEW->setEnabled(true);
    w.ui.RAW_PREVIEW->click();
    w.ui.DEMOSAIC_PREVIEW->click();
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(w.ui.MEAN_LUMA->text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// ROIs.

TEST_F(RawCaptureWindowTest, RoiStatisticsTexts)
{
    VXCaptureTool &w = make();
    // The left half reads 64 on the 8-bit scale, the right half 128 + its row.
    std::vector<uint16_t> samples(64 * 8);
    // The shift by 6 and the division by 256 amount to a quarter: 256 reads 64, and 512 + 4y reads
    // 128 + y.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            samples[size_t(y * 64 + x)] = uint16_t(x < 32 ? 256 : 512 + 4 * y);
    writeBytes("in/frame.raw", samplesBytes(samples));
    struct Row {
        const char *what;
        QSize label;
        QRect roi1, roi2; // null: not set
        QString mean, minimum, maximum;
    };
    // The right half averages 128..135, which is 131.50, and its last two rows 134.50. In the
    // larger label the ROI covers four pixels of 64, two of 134 and two of 135: 794 / 8 = 99.25.
    const Row rows[] = {
        {"none", {64, 8}, {}, {}, "", "", ""},
        {"ROI 1", {64, 8}, QRect(0, 0, 32, 8), {}, "1: 64.00", "1: 64.00", "1: 64.00"},
        {"ROI 2", {64, 8}, {}, QRect(32, 0, 32, 8), "2: 131.50", "2: 128.00", "2: 135.00"},
        {"both", {64, 8}, QRect(0, 0, 32, 8), QRect(32, 6, 32, 2), "1: 64.00 | 2: 134.50", "1: 64.00 | 2: 134.00",
         "1: 64.00 | 2: 135.00"},
        // A label twice the frame: label (60..67, 12..15) is frame columns 30..33, rows 6..7.
        {"a larger label", {128, 16}, QRect(60, 12, 8, 4), {}, "1: 99.25", "1: 64.00", "1: 135.00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        w.ui.IMAGE->clearRois();
        w.ui.IMAGE->setFixedSize(row.label);
        // A null rectangle leaves the ROI unset. The rectangle and its valid flag are separate and
        // both have to be set.
        if (!row.roi1.isNull()) {
            w.ui.IMAGE->roi1 = row.roi1;
            w.ui.IMAGE->roi1Valid = true;
        }
        if (!row.roi2.isNull()) {
            w.ui.IMAGE->roi2 = row.roi2;
            w.ui.IMAGE->roi2Valid = true;
        }
        // The loading ends with a preview, which works out the statistics, so the label's size and
        // the ROIs must be in place before it.
        w.loadCapturedRawFiles(post({"in/frame.raw"}, {0}, 10));
        // ROIs are in label coordinates and are scaled to the frame by the label's size, so a
        // layout that had resized it would spoil the expected numbers.
        ASSERT_EQ(w.ui.IMAGE->size(), row.label);
        EXPECT_EQ(w.ui.MEAN_LUMA->text(), row.mean);
        EXPECT_EQ(w.ui.MIN_LUMA->text(), row.minimum);
        EXPECT_EQ(w.ui.MAX_LUMA->text(), row.maximum);
        // The RGB preview refreshes them too.
        w.ui.MEAN_LUMA->clear();
        // The text was cleared just before, so a match shows that this click wrote it again.
        w.ui.DEMOSAIC_PREVIEW->click();
        EXPECT_EQ(w.ui.MEAN_LUMA->text(), row.mean);
    }
}

TEST_F(RawCaptureWindowTest, RoiButtonsWaitDuringAnAutoJobAndKeepBothRois)
{
    VXCaptureTool &w = make();
    w.ui.IMAGE->roi1 = QRect(0, 0, 10, 4);
    w.ui.IMAGE->roi1Valid = true;
    w.ui.IMAGE->roi2 = QRect(20, 0, 10, 4);
    w.ui.IMAGE->roi2Valid = true;
    // The flag alone stands in for a running search, which reads the ROIs and must not lose them
    // midway.
    w.captureJobs().autoCaptureThread = true;
    w.ui.DELETE_ROI->click();
    // Enabled by hand, since the click would not reach its handler on a disabled button.
    w.ui.SET_ROI2->setEnabled(true);
    w.ui.SET_ROI2->click();
    // No job is there to clear the flag, so it is taken back before the window goes.
    w.captureJobs().autoCaptureThread = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), (QStringList{"Waiting for capture...", "Waiting for capture..."}));
    EXPECT_TRUE(w.ui.IMAGE->roi1Valid);
    EXPECT_TRUE(w.ui.IMAGE->roi2Valid);
    // An accepted click would have started the selection and made the next drag replace ROI 2.
    EXPECT_FALSE(w.ui.IMAGE->roiSelecting);
}

TEST_F(RawCaptureWindowTest, ARefusedSearchKeepsTheFrameItsRoisAreDrawnOn)
{
    VXCaptureTool &w = make();
    w.ui.RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(w.rawImgBuf.size(), 1);
    w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(1);
    // The new width goes in together with the search that will be refused. Had the start taken it
    // over before refusing, the 64-wide frame would later be read with the wrong line length.
    w.ui.RES_W_TXT->setText("128");
    w.ui.RAW_CAPTURE->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines().last(), "Hint: Please capture a raw in manual and set ROI1 first.");
    EXPECT_EQ(w.rawImgBuf.size(), 1);
    EXPECT_EQ(w.rawWidth, 64);
    // The user draws ROI 1 on the frame still shown.
    w.ui.SET_ROI1->click();
    QTest::mousePress(w.ui.IMAGE, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    // The event names the left button as held, which makes the move a drag. Without it the move
    // need not count as part of the selection.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 6), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.ui.IMAGE, &move);
    QTest::mouseRelease(w.ui.IMAGE, Qt::LeftButton, Qt::NoModifier, QPoint(32, 8));
    ASSERT_TRUE(w.ui.IMAGE->roi1Valid);
    // The statistics are worked out by a preview, so the new ROI gets its numbers here, from the
    // frame kept across the refusal.
    w.ui.RAW_PREVIEW->click();
    EXPECT_FALSE(w.ui.MEAN_LUMA->text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The searches.

TEST_F(RawCaptureWindowTest, AutoCaptureReachesTheScriptedExposureAndListsOnlyTheFinalFile)
{
    // Samples are 40000 x gain x seconds (16 x gain x 33000 x seconds registers).
    setup.sceneScale = 40000.0 / (100 * 16 * 33000);
    board.setCaptureSetup(setup);
    VXCaptureTool &w = make();
    // The auto tab needs ROI 1, set here over the whole frame so that the brightest sample is the
    // flat frame's value.
    w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(1);
    w.ui.IMAGE->roi1 = QRect(0, 0, 64, 8);
    w.ui.IMAGE->roi1Valid = true;
    // 0.011 s is no multiple of the 10 ms period in which 50 Hz light flickers, so the search may
    // settle there with the box off.
    w.ui.ANTI_FLICKER_50HZ->setChecked(false);
    w.ui.GAIN_RANGE_BEGIN->setValue(1);
    w.ui.GAIN_RANGE_END->setValue(2);
    w.ui.EXP_RANGE_BEGIN->setValue(0.001);
    w.ui.EXP_RANGE_END->setValue(0.03);
    // The target is on the 8-bit scale, a quarter of the 10-bit sample. 90 to 110 therefore means
    // 360 to 440, or 0.009 to 0.011 s at gain 1.
    w.ui.TARGET_MAX_LUMA->setValue(100);
    w.ui.TARGET_MAX_LUMA_TOL->setValue(10);
    QDir().mkpath("try_exp");
    // A leftover from an earlier run has to go along with the trial frames of this one, as the
    // folder must be empty at the end.
    writeBytes("try_exp/stale.raw", "x");
    w.ui.RAW_CAPTURE->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(lines().contains("Nearest exposure is: gain=1 exp=0.011")) << lines().join('\n').toStdString();
    const QString name = QStringLiteral("vxisp_S1_D65_64_8_10bpp_1.00x_0.0110s_normal_normL_single_093000000.raw");
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST), QStringList{name});
    EXPECT_TRUE(files("try_exp").isEmpty());
    ASSERT_EQ(w.rawImgBuf.size(), 1);
    // 40000 x 0.011 = 440 on 10 bits.
    EXPECT_EQ(sampleAt(w.rawImgBuf[0], 0), 440 << 6);
    // 440 / 4 = 110, the upper edge of the tolerance.
    EXPECT_EQ(w.ui.MAX_LUMA->text(), "1: 110.00");
    EXPECT_FALSE(w.captureJobs().autoCaptureThread);
}

TEST_F(RawCaptureWindowTest, YnrWithOnlyRoiOneCapturesAtOnceWithTheStartExposure)
{
    // The start refuses YNR without ROI 2; the job itself, given ROI 1 only, accepts its first trial.
    VXCaptureTool &w = make();
    w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(2);
    w.ui.IMAGE->roi1 = QRect(0, 0, 32, 8);
    w.ui.IMAGE->roi1Valid = true;
    // The range starts at 0.02 s, the exposure the accepted first trial and so the file name must
    // show.
    w.ui.EXP_RANGE_BEGIN->setValue(0.02);
    w.ui.EXP_RANGE_END->setValue(0.05);
    captest::RecordingSink sink;
    StopToken stop;
    TcpByteChannel channel;
    FixedCaptureClock clock(QTime(9, 30, 0, 0));
    // The run is handed the channel, the stop token, the sink and the clock declared above it, so
    // they outlive it. The settings come from the window.
    CaptureRun run(channel, stop, sink, clock, w.captureSettings());
    // The connection waits take the same stop token as the run, so a stop could end them too.
    run.connectBoard = [&] { return channel.connectTo(run.settings.TXT_IP, run.settings.boardPort, run.times.connectMs, stop); };
    run.closeBoard = [&] { channel.close(); };
    // The job is called directly on this thread, past the start button and its checks, and has
    // finished when the call returns.
    ynrCaptureProc(run);
    channel.close();
    ASSERT_EQ(sink.posts().size(), 1) << sink.lines().join('\n').toStdString();
    // That line reports the result of a search; here none takes place.
    for (const QString &line : sink.lines())
        EXPECT_FALSE(line.startsWith("Nearest exposure")) << line.toStdString();
    // The post went to the test's own sink, so the window has seen nothing yet and is given the
    // file by hand.
    w.loadCapturedRawFiles(sink.posts()[0]);
    EXPECT_EQ(comboItems(w.ui.CAPTURED_RAW_LIST),
              QStringList{"vxisp_S1_D65_64_8_10bpp_1.00x_0.0200s_normal_normL_single_093000000.raw"});
    EXPECT_TRUE(files("try_exp").isEmpty());
}

TEST_F(RawCaptureWindowTest, ClosingDuringAnAutoSearchIsPrompt)
{
    VXCaptureTool &w = make();
    w.ui.EXPOSURE_SETTING_TAB->setCurrentIndex(1);
    w.ui.IMAGE->roi1 = QRect(0, 0, 64, 8);
    w.ui.IMAGE->roi1Valid = true;
    // The try frame's transfer stalls after its first bytes.
    board.scriptControlFault({FakeControlFault::StreamStall, 10, 0, {}});
    w.ui.RAW_CAPTURE->click();
    // Four control frames at the board show that the job is past the click and talking to it.
    ASSERT_TRUE(board.waitForControlFrames(4, 10000));
    // A little more time lets the job run into the stalled transfer, so that the close meets it
    // while it waits for data.
    QThread::msleep(100);
    // If the job had already ended, the time measured below would say nothing about stopping one.
    ASSERT_TRUE(w.captureJobs().autoCaptureThread);
    QElapsedTimer timer;
    timer.start();
    delete tool.data();
    // The limit stays well below the 30 seconds other tests allow a capture, so sitting out a long
    // wait would show.
    EXPECT_LT(timer.elapsed(), 3000);
    // Whatever the job posted before it ended is delivered now, with the window gone, so a late
    // message that still reached for it would show up here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool.isNull());
}

} // namespace
