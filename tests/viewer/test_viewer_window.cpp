// The viewer window: construction, opening and its boxes, read-outs, switches, settings, save, launcher.
#include "customformatdialog.h"
#include "histogramwindow.h"
#include "imagetestutil.h"
#include "imageviewer.h"
#include "infopanes.h"
#include "prompts.h"
#include "statsourceimage.h"
#include "statwidget.h"
#include "viewerlauncher.h"
#include "viewerfixture.h"
#include "viewertestutil.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>

namespace {

// A temporary working folder with config/, scripted prompts and one viewer window.
class ViewerWindow : public ViewerFixture {
protected:
    // A negative extraBytes cuts bytes off the end and a positive one appends 0x5A filler. The sum
    // is taken in signed 64 bits before it goes back to size_t, so -1 means one byte less. The cut
    // must not exceed the length of the generated file.
    QString plainRawFile(const QString &name, const UserRawFormat &f, int extraBytes = 0)
    {
        fixtures::Bytes b = fixtures::plainRaw(f, fixtures::samplePattern(f.width, f.height, 0, f.bpp));
        b.resize(size_t(int64_t(b.size()) + extraBytes), 0x5A);
        return write(name, b);
    }
    // Keeps the message boxes and drops plain dialogs and both file choosers. The order of
    // appearance is kept, which is what lets lastBox() take the final element as the newest.
    QList<ScriptedPrompts::Shown> boxes() const
    {
        QList<ScriptedPrompts::Shown> out;
        for (const auto &s : script.shown())
            if (s.kind != "dialog" && s.kind != "open-file" && s.kind != "save-file")
                out << s;
        return out;
    }
    // Joins the newest box as "kind title / text", for example "warning Error / Can not set frame
    // mode to mid". With no box since the last script.clear() the result equals "", so a row that
    // expects "" asserts silence.
    QString lastBox() const
    {
        const auto b = boxes();
        return b.isEmpty() ? QString() : b.last().kind + " " + b.last().title + " / " + b.last().text;
    }
};

// The top-level text must match exactly, ampersand included. An unknown menu gives nullptr, so
// callers assert the result before they use it.
QAction *menuBarAction(QMainWindow &w, const QString &menu, const QString &item)
{
    for (QAction *m : w.menuBar()->actions())
        if (m->text() == menu)
            return menuAction(m->menu(), item);
    return nullptr;
}

} // namespace

TEST_F(ViewerWindow, Construction)
{
    VXImageViewer &w = window();
    EXPECT_EQ(w.windowTitle(), "ZEVAVOzud v1.0.2");
    EXPECT_EQ(w.size(), QSize(1200, 840));
    const struct {
        const char *name;
        Qt::DockWidgetArea area;
    } docks[] = {{"File Info", Qt::LeftDockWidgetArea}, {"Stat Window", Qt::RightDockWidgetArea}};
    for (const auto &d : docks) {
        SCOPED_TRACE(d.name);
        auto *dock = w.findChild<QDockWidget *>(d.name);
        ASSERT_TRUE(dock);
        EXPECT_EQ(dock->windowTitle(), d.name);
        EXPECT_EQ(w.dockWidgetArea(dock), d.area);
    }
    // These lookups are dereferenced without a check of their own. They rely on the loop above,
    // whose ASSERT_TRUE ends the test if either dock is not found by its object name.
    EXPECT_TRUE(qobject_cast<LeftWindow *>(w.findChild<QDockWidget *>("File Info")->widget()));
    EXPECT_TRUE(qobject_cast<StatWidget *>(w.findChild<QDockWidget *>("Stat Window")->widget()));
    EXPECT_TRUE(w.findChild<QWidget *>("centralWidget"));
    const struct {
        const char *menu, *item;
        QKeySequence keys;
    } items[] = {
        {"&File", "&Open", QKeySequence(QKeySequence::New)},   {"&File", "&Save", QKeySequence(QKeySequence::Save)},
        {"&File", "&Close", QKeySequence(QKeySequence::Close)}, {"&File", "&Quit", QKeySequence(QKeySequence::Quit)},
        {"&Edit", "&Batch Conversion", QKeySequence()},        {"&View", "File Info", QKeySequence()},
    };
    for (const auto &i : items) {
        SCOPED_TRACE(i.item);
        QAction *a = menuBarAction(w, i.menu, i.item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->shortcut(), i.keys);
    }
    // Open is bound to the standard New key, not the standard Open key. The table compares it with
    // the platform's own binding, and this line also fixes the literal combination.
    EXPECT_EQ(menuBarAction(w, "&File", "&Open")->shortcut(), QKeySequence("Ctrl+N"));
    const char *pictureEntries[] = {"Gray", "RGB", "Normal", "Hdr Short", "Hdr Mid", "Hdr Long", "BGGR",
                                    "GBRG", "GRBG", "RGGB", "Raw", "VXRawV2", "compareVXRawV2"};
    for (const char *e : pictureEntries) {
        QAction *a = menuAction(w.pictureMenu(), e);
        ASSERT_TRUE(a) << e;
        // The three conversion and comparison entries are one-off commands. The others show a
        // current state, so they need a check mark.
        EXPECT_EQ(a->isCheckable(), QString(e) != "Raw" && QString(e) != "VXRawV2" && QString(e) != "compareVXRawV2")
            << e;
    }
    QStringList submenus;
    for (QAction *a : w.pictureMenu()->actions())
        submenus << a->text();
    // The list holds only the top level of the menu, in order. Entries such as "Gray" are absent
    // from it, although menuAction() found them from the same menu, so that lookup reaches into
    // the submenus.
    EXPECT_EQ(submenus, QStringList({"Format", "Frame", "Bayer Pattern", "Convert", "compareVXRawV2"}));
    EXPECT_EQ(w.positionText()->text(), "0, 0");
    EXPECT_EQ(w.positionText()->minimumWidth(), 600);
}

TEST_F(ViewerWindow, FailureBoxesOfOpeningSwitchingAndSaving)
{
    VXImageViewer &w = window();
    w.open(); // the dialog is cancelled
    EXPECT_EQ(lastBox(), "about file name error / file name can not be empty");
    const QString junk = write("junk.bin", {1, 2, 3, 4});
    EXPECT_FALSE(w.openFile(junk));
    EXPECT_EQ(lastBox(), "about file unknown / file can not be recognized");
    // The path is remembered even though the file was refused, so lastOpenPath() names the last
    // attempt and not the shown picture.
    EXPECT_EQ(w.lastOpenPath(), junk);

    const struct {
        void (VXImageViewer::*slot)();
        const char *text;
    } switches[] = {
        {&VXImageViewer::switchGrayScale, "Can not set frame type to grayscale"},
        {&VXImageViewer::switchRgbScale, "Can not set frame type to rgb"},
        {&VXImageViewer::switchNormal, "Can not set frame mode to linrear"},
        {&VXImageViewer::switchShort, "Can not set frame mode to short"},
        {&VXImageViewer::switchHdrMid, "Can not set frame mode to mid"},
        {&VXImageViewer::switchHdrLong, "Can not set frame mode to long"},
        {&VXImageViewer::switchBGGR, "Can not set BayerPartten to BGGR"},
        {&VXImageViewer::switchGBRG, "Can not set BayerPartten to GBRG"},
        {&VXImageViewer::switchGRBG, "Can not set BayerPartten to GRBG"},
        {&VXImageViewer::switchRGGB, "Can not set BayerPartten to RGGB"},
    };
    // No picture has been opened successfully yet, so each switch has nothing to act on and must
    // answer with its own box. The texts are compared letter by letter, and a changed wording in
    // the viewer has to be changed here too.
    for (const auto &s : switches) {
        (w.*s.slot)();
        // Every row has a different text. If a switch stayed silent, lastBox() would still return
        // the text of the row before and the comparison would fail.
        EXPECT_EQ(lastBox(), QString("warning Error / ") + s.text);
    }
    w.save();
    EXPECT_EQ(lastBox(), "warning Warn / Please select image first!!!");
    const struct {
        void (VXImageViewer::*slot)();
        const char *text;
    } later[] = {{&VXImageViewer::convertRawFormat, "warning Warn / Please select image first!!!"},
                 {&VXImageViewer::convertVXRawV2Format, "warning Warn / Please select image first!!!"},
                 {&VXImageViewer::compareVXRawV2, "warning Warn / Please select image first!!!"}};
    for (const auto &l : later) {
        (w.*l.slot)();
        EXPECT_EQ(lastBox(), QString(l.text));
    }

    // a HDR switch the container lacks
    fixtures::ContainerSpec spec;
    // Mode 2 gives a short and a long frame but no mid one. The file opens on the short frame,
    // mask 2, and the refused switch must leave that mask as it was.
    spec.hdrMode = 2;
    ASSERT_TRUE(w.openFile(write("two.vxraw", fixtures::container(spec))));
    w.switchHdrMid();
    EXPECT_EQ(lastBox(), "warning Error / Can not set frame mode to mid");
    EXPECT_EQ(w.shownFrameMask(), 2);
}

TEST_F(ViewerWindow, PlainRawSizeCheckAndCancelledFormat)
{
    VXImageViewer &w = window();
    const UserRawFormat packed = fixtures::userFormat(100, 10, 10, true);
    // The last argument puts 16 bytes in front of the samples. The exact file is therefore 100 x
    // 10 x 2 + 16 = 2016 bytes, and the "offsetlong" row makes it 2018.
    const UserRawFormat unpacked = fixtures::userFormat(100, 10, 10, false, 1, 16);
    const struct {
        const char *name;
        UserRawFormat format;
        int extra;
        bool shown;
        const char *box;
    } rows[] = {
        {"short.raw", packed, -1, false, "about ERROR / Image actual size is less than expected size"},
        {"long.raw", packed, 1, true, "about ERROR / Image actual size is larger than expected size"},
        {"exact.raw", packed, 0, true, ""},
        {"offset.raw", unpacked, 0, true, ""}, // offset bytes longer than w x h x 2: exact
        {"offsetlong.raw", unpacked, 2, true, "about ERROR / Image actual size is larger than expected size"},
    };
    // A file that is too short is refused, while one that is too long is reported and still shown.
    // One byte either way is enough to tell the cases apart for the packed format.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Both resets are needed in each row. Without the close, shownImage() could still return
        // the picture of the row before, and without the clear, an old box would hide the fact
        // that an exact file raises none.
        w.close();
        script.clear();
        const QString path = plainRawFile(r.name, r.format, r.extra);
        // openFile() asks for the format while it runs, so the answer has to be queued before the
        // call.
        answerFormat(r.format);
        EXPECT_EQ(w.openFile(path), r.shown);
        EXPECT_EQ(lastBox(), r.box);
        EXPECT_EQ(w.shownImage() != nullptr, r.shown);
    }
    EXPECT_EQ(QFileInfo(plainRawFile("offset.raw", unpacked)).size(), 100 * 10 * 2 + 16);

    // cancelling the format: no box, the previous picture stays
    ASSERT_TRUE(w.shownImage());
    // The last row of the table was a file shown despite its extra bytes, so there is a picture
    // here to be kept. Comparing the pointer shows that the same object stays, not an equal one
    // loaded again.
    imageObject *before = w.shownImage();
    script.clear();
    script.queueDialogReject();
    EXPECT_FALSE(w.openFile(plainRawFile("cancel.raw", packed)));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(w.shownImage(), before);
}

TEST_F(ViewerWindow, ReadOutsOverRawAndPictureAndPresses)
{
    VXImageViewer &w = window();
    const UserRawFormat f = fixtures::userFormat(64, 32, 10, false, 1, 0, 0);
    fixtures::Bytes bytes = fixtures::plainRaw(f, fixtures::samplePattern(64, 32, 0, 10));
    // a 10-bit sample near the top of the range at (5, 3)
    bytes[size_t(3 * 64 + 5) * 2] = 0xF0;
    bytes[size_t(3 * 64 + 5) * 2 + 1] = 0x03;
    answerFormat(f);
    ASSERT_TRUE(w.openFile(write("ten.raw", bytes)));
    EXPECT_EQ(w.shownOutputType(), 4);
    w.on_mouseMovePoint(viewportPointOf(w, 5, 3));
    EXPECT_EQ(w.positionText()->text(), "POS:(5, 3), Luma:1008");
    const QString kept = w.positionText()->text();
    // The picture is 64 x 32, so this point lies outside it. The read-out must keep the last valid
    // position and not go blank or show a clamped one.
    w.on_mouseMovePoint(viewportPointOf(w, 200, 200)); // off the picture
    EXPECT_EQ(w.positionText()->text(), kept);

    StatWidget *stat = w.statPane();
    w.on_mousePressPoint(viewportPointOf(w, 20, 10));
    EXPECT_EQ(stat->centreX(), 20);
    EXPECT_EQ(stat->centreY(), 10);
    w.on_mousePressPoint(viewportPointOf(w, 500, 500));
    EXPECT_EQ(stat->centreX(), 20) << "a press outside the picture changes nothing";

    // Bayer switch: the channels are named by the new order from the next press on
    stat->slotWatchWindowPressed(0, 0);
    // The file was opened with Bayer order 0, whose first pixel is blue. Order 3 starts with red,
    // so pressing the same cell before and after the switch gives B and then R.
    const QString channel = stat->findChild<QLineEdit *>("lineEditChannel")->text();
    EXPECT_EQ(channel, "B");
    w.switchRGGB();
    EXPECT_EQ(w.shownBayerPattern(), 3);
    // The switch alone does not rewrite the field. It still shows the channel of the last press
    // until the next one.
    EXPECT_EQ(stat->findChild<QLineEdit *>("lineEditChannel")->text(), "B");
    stat->slotWatchWindowPressed(0, 0);
    EXPECT_EQ(stat->findChild<QLineEdit *>("lineEditChannel")->text(), "R");

    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(QColor(200, 100, 50));
    // PNG is lossless, so this single odd pixel comes back unchanged and its exact RGB values can
    // be checked through the mouse read-out.
    picture.setPixel(7, 9, qRgb(1, 2, 3));
    const QString png = work.filePath("p.png");
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(w.openFile(png));
    EXPECT_EQ(w.shownOutputType(), 2);
    w.on_mouseMovePoint(viewportPointOf(w, 7, 9));
    EXPECT_EQ(w.positionText()->text(), "POS:(7, 9), RGB:(1, 2, 3)");
    EXPECT_EQ(stat->findChild<QLabel *>("labelStatInfo")->text(), "RGB (8bits)");
    // The centre is still the one set by the press at (20, 10). Neither the presses inside the
    // watch window at (0, 0) nor the opening of another picture moved it.
    EXPECT_EQ(stat->centreX(), 20);
}

TEST_F(ViewerWindow, FrameSwitchesActionsAndStatisticsSlots)
{
    VXImageViewer &w = window();
    fixtures::ContainerSpec spec;
    spec.hdrMode = 2;
    spec.width = 16;
    spec.height = 8;
    ASSERT_TRUE(w.openFile(write("two.vxraw", fixtures::container(spec))));
    QMenu *menu = w.pictureMenu();
    // With two frames the short one is shown first. Entries for frames the container does not hold
    // are disabled, so the user cannot pick them.
    EXPECT_TRUE(menuAction(menu, "Hdr Short")->isChecked());
    EXPECT_TRUE(menuAction(menu, "Hdr Long")->isEnabled());
    EXPECT_FALSE(menuAction(menu, "Normal")->isEnabled());
    EXPECT_FALSE(menuAction(menu, "Hdr Mid")->isEnabled());
    EXPECT_TRUE(menuAction(menu, "Gray")->isChecked());
    EXPECT_EQ(w.fileInfo()->histogram()->page(), histogramWindow::GrayPage);
    // The state of the conversion and comparison entries is brought up to date by this call, so it
    // must run before they are checked, here and again after the JPEG is opened.
    w.preparePictureMenu();
    EXPECT_TRUE(menuAction(menu, "compareVXRawV2")->isEnabled());
    EXPECT_FALSE(menuAction(menu, "VXRawV2")->isEnabled());

    StatWidget *stat = w.statPane();
    // In a two-frame container slot 0 is the short frame and slot 1 the long one. The expected
    // value is taken from slot 1, so it also shows that the statistics follow the frame switch.
    const uint16_t longSample = fixtures::containerFrameSamples(spec, 1)[0];
    w.switchHdrLong();
    EXPECT_EQ(w.shownFrameMask(), 8);
    EXPECT_TRUE(menuAction(menu, "Hdr Long")->isChecked());
    EXPECT_FALSE(menuAction(menu, "Hdr Short")->isChecked());
    // With the window placed at the origin, cell (0, 0) stands for the first sample of the frame,
    // which is index 0 in longSample.
    stat->placeWindow(0, 0, -1);
    stat->slotWatchWindowPressed(0, 0);
    EXPECT_EQ(stat->findChild<QLineEdit *>("lineEditValue")->text(), QString::number(longSample)) << "slot 1";
    // Changing the output type moves the histogram page along with the check mark, so all three
    // views of the type must agree.
    w.switchRgbScale();
    EXPECT_EQ(w.shownOutputType(), 2);
    EXPECT_EQ(w.fileInfo()->histogram()->page(), histogramWindow::RgbPage);
    EXPECT_TRUE(menuAction(menu, "RGB")->isChecked());
    EXPECT_FALSE(menuAction(menu, "Gray")->isChecked());

    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(work.filePath("p.jpg")));
    ASSERT_TRUE(w.openFile(work.filePath("p.jpg")));
    // An ordinary picture has neither exposure frames nor a Bayer order, so those entries are
    // disabled. Gray and RGB still apply to it.
    EXPECT_TRUE(menuAction(menu, "RGB")->isChecked());
    EXPECT_TRUE(menuAction(menu, "Gray")->isEnabled());
    for (const char *a : {"Normal", "Hdr Short", "Hdr Mid", "Hdr Long", "BGGR", "RGGB"})
        EXPECT_FALSE(menuAction(menu, a)->isEnabled()) << a;
    w.preparePictureMenu();
    for (const char *a : {"Raw", "VXRawV2", "compareVXRawV2"})
        EXPECT_FALSE(menuAction(menu, a)->isEnabled()) << a;
    w.close();
    EXPECT_FALSE(w.shownImage());
    EXPECT_FALSE(w.shownItem());
}

TEST_F(ViewerWindow, RefusedRenderKeepsPictureAndStatistics)
{
    VXImageViewer &w = window();
    fixtures::ContainerSpec spec;
    spec.width = 16;
    spec.height = 8;
    const QString good = write("good.vxraw", fixtures::container(spec));
    ASSERT_TRUE(w.openFile(good));
    imageObject *shown = w.shownImage();
    // The statistics hold their own source object. It is remembered here because a failed opening
    // must replace neither the picture nor this source.
    StatSourceImage *source = w.statisticsSource();
    ASSERT_TRUE(source);
    // a container whose frame block is cut: it parses, but its frame never reads out
    const RawFormatBlock r = fixtures::rawFormat(16, 8, 10, 1);
    fixtures::Bytes frame = fixtures::frameBytes(r, fixtures::samplePattern(16, 8, 0, 10));
    // Half the frame bytes are dropped while the format block still describes a full 16 x 8 frame.
    // The failure therefore comes when the frame is read, after the blocks themselves have been
    // accepted.
    frame.resize(frame.size() / 2);
    fixtures::ContainerBuilder c;
    const QString bad = write("bad.vxraw", c.begin().block(0xFF01, fixtures::encode(r)).block(0xFF02, frame).end().bytes());
    script.clear();
    EXPECT_FALSE(w.openFile(bad));
    EXPECT_EQ(lastBox(), "about file unknown / file can not be recognized");
    EXPECT_EQ(w.shownImage(), shown);
    EXPECT_EQ(w.statisticsSource(), source) << "the statistics still measure the shown picture";
    EXPECT_EQ(w.lastOpenPath(), bad);

    // save proposes the shown picture's name, not the failed one
    script.queueFileName("");
    w.save();
    ASSERT_FALSE(script.shown().isEmpty());
    EXPECT_EQ(script.shown().last().kind, "save-file");
    // The proposal is the full path of the shown file with its extension kept. It must not come
    // from lastOpenPath(), which by now names the refused file.
    EXPECT_EQ(script.shown().last().text, good);
}

TEST_F(ViewerWindow, SaveProposalCancelAndDirectoryAtTarget)
{
    VXImageViewer &w = window();
    const UserRawFormat f = fixtures::userFormat(12, 6, 10, false);
    answerFormat(f);
    const QString raw = plainRawFile("c.raw", f);
    ASSERT_TRUE(w.openFile(raw));
    // Clearing first makes the size check below exact: one save must raise one file chooser and
    // nothing else.
    script.clear();
    w.save(); // cancelled
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_EQ(script.shown()[0].title, "Save As");
    // For a plain RAW the extension is dropped, so "c.raw" proposes "c".
    EXPECT_EQ(script.shown()[0].text, work.filePath("c"));
    EXPECT_EQ(script.shown()[0].filter, "Image Files (*.bmp)");
    EXPECT_TRUE(boxes().isEmpty());

    const QString bmp = work.filePath("c.bmp");
    script.queueFileName(bmp);
    w.save();
    EXPECT_TRUE(boxes().isEmpty());
    const QImage saved(bmp);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(12, 6));

    // A folder with the target's name makes the write fail whatever rights the test runs with. The
    // save has to report this and leave the folder in place.
    ASSERT_TRUE(QDir(work.path()).mkpath("d.bmp"));
    script.queueFileName(work.filePath("d.bmp"));
    w.save();
    EXPECT_EQ(lastBox(), "warning Warn / Save .bmp image file failed!!!");
    EXPECT_TRUE(QFileInfo(work.filePath("d.bmp")).isDir());
}

TEST_F(ViewerWindow, SettingsDefaultsKeysAndReload)
{
    ASSERT_FALSE(QFileInfo::exists("./config/config.ini"));
    // The format is shared by the whole process and may hold values from an earlier test. Clearing
    // it first proves that 1280, 800 and 10 come from building the window.
    sharedUserFormat() = UserRawFormat{};
    VXImageViewer &w = window();
    const UserRawFormat d = sharedUserFormat();
    EXPECT_EQ(d.width, 1280);
    EXPECT_EQ(d.height, 800);
    EXPECT_EQ(d.bpp, 10);
    EXPECT_EQ(d.align + d.edian + d.isPacked + d.offset + d.bayer_fmt, 0);
    {
        // the main window's keys, written while the viewer is open
        QSettings main(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
        main.setValue("NetworkConfig/IP", "10.0.0.2");
        main.setValue("FirstRunConfig/FirstRun", "1");
    }
    sharedUserFormat().width = 640;
    sharedUserFormat().bayer_fmt = 2;
    // VXImageViewer has a close() of its own that drops the picture. The qualified call reaches
    // the window's close, which is the one that stores the settings.
    w.QWidget::close();
    // Destroying the viewer ends its use of the settings file before the file is read again. The
    // reference w must not be used after this line.
    viewer.reset();
    QSettings stored(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    stored.beginGroup("VXImageViewer");
    EXPECT_EQ(stored.childKeys().size(), 8);
    for (const char *key : {"align", "width", "height", "bpp", "edian", "isPacked", "offset", "bayer_fmt"})
        EXPECT_TRUE(stored.contains(key)) << key;
    EXPECT_EQ(stored.value("width").toInt(), 640);
    // Without leaving the group, the next two lookups would be made below VXImageViewer and would
    // miss the other groups' keys.
    stored.endGroup();
    EXPECT_EQ(stored.value("NetworkConfig/IP").toString(), "10.0.0.2");
    EXPECT_EQ(stored.value("FirstRunConfig/FirstRun").toString(), "1");

    // Reset once more, so that 640 and 2 can only have come from the file when the second window
    // is built.
    sharedUserFormat() = UserRawFormat{};
    VXImageViewer second;
    EXPECT_EQ(sharedUserFormat().width, 640);
    EXPECT_EQ(sharedUserFormat().bayer_fmt, 2);
    {
        // a window closing after another is gone uses its own settings object
        auto third = std::make_unique<VXImageViewer>();
        third->QWidget::close();
    }
    second.QWidget::close();
    EXPECT_EQ(QSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat).value("VXImageViewer/width").toInt(), 640);
}

// Run alone, Quit closes the one window, which ends the event loop; the settings are written.
TEST_F(ViewerWindow, QuitClosesTheViewerWindowAndEndsALoneRun)
{
    // QPointer turns null when the window is destroyed, so it can be tested after the window has
    // deleted itself.
    QPointer<QMainWindow> viewer = startVXImageViewer();
    ASSERT_TRUE(viewer);
    QAction *quit = menuBarAction(*viewer, "&File", "&Quit");
    ASSERT_NE(quit, nullptr);
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // A zero timer fires only once the event loop is running. Triggering Quit directly would close
    // the window before exec() starts, and nothing would be left to end the loop.
    QTimer::singleShot(0, quit, &QAction::trigger);
    // A guard of ten seconds. If closing the window does not end the loop, exec() returns 2 and
    // the test fails instead of hanging.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "2: the loop did not end with the window";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(viewer);
    EXPECT_TRUE(QSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat).contains("VXImageViewer/width"));
}

TEST_F(ViewerWindow, LauncherOpensIndependentWindows)
{
    QPointer<QMainWindow> first = startVXImageViewer();
    QPointer<QMainWindow> second = startVXImageViewer();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (QMainWindow *w : {first.data(), second.data()}) {
        EXPECT_FALSE(w->parent());
        EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(qobject_cast<VXImageViewer *>(w));
    }
    first->close();
    // Closing a window with WA_DeleteOnClose only queues its deletion, and no event loop runs in
    // this test. The queued deletion has to be delivered by hand before the pointer can be null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    second->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}
