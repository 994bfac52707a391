// The viewer's compare and convert commands: the HDR compare, goCompare, the compare read-out, the
// compare pane menu, conversions from a pane, and the compare branches of the switches and of save.
#include "customformatdialog.h"
#include "filesystemtree.h"
#include "imagetestutil.h"
#include "imageviewer.h"
#include "prompts.h"
#include "rawparse.h"
#include "shortframesetting.h"
#include "viewerfixture.h"
#include "viewertestutil.h"
#include "viewrules.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Frame size shared by the fixtures here. A frame written with two bytes per sample therefore
// takes 16 x 8 x 2 = 256 bytes, which the HDR compare test checks.
constexpr int kW = 16, kH = 8;

// A container whose frames are flat at the given levels (tag order of the mode).
fixtures::Bytes flatContainer(int hdrMode, const std::vector<uint16_t> &levels)
{
    // The block describes 10-bit samples, so levels should stay within 0 to 1023.
    const RawFormatBlock r = fixtures::rawFormat(kW, kH, 10, hdrMode);
    fixtures::ContainerBuilder c;
    c.begin().block(0xFF01, fixtures::encode(r));
    const std::vector<uint16_t> tags = fixtures::frameTags(hdrMode);
    // One block is written per tag, and levels[k] is read without a bounds check. The caller must
    // pass at least as many levels as the mode has frames: three for mode 3, two for mode 2.
    for (size_t k = 0; k < tags.size(); ++k)
        c.block(tags[k], fixtures::frameBytes(r, std::vector<uint16_t>(size_t(kW) * kH, levels[k])));
    return c.end().bytes();
}

// Fixture for tests that drive the compare page through the window's own commands. Dialog answers
// are queued in the script before the command that opens the dialog, and the script's record is
// read afterwards to see what the user would have been shown.
class ViewerCompare : public ViewerFixture {
protected:
    CompareViewer &compare() { return *window().compareView(); }
    QString container(const QString &name, int hdrMode = 1)
    {
        fixtures::ContainerSpec spec;
        spec.width = kW;
        spec.height = kH;
        spec.hdrMode = hdrMode;
        return write(name, fixtures::container(spec));
    }
    // Writes a 16 x 12 picture of one colour with a single marked pixel at (7, 9). The four rows
    // added to kH are what make row 9 exist, and only a read-out at exactly that position returns
    // at79.
    QString picture(const QString &name, QRgb at79)
    {
        QImage image(kW, kH + 4, QImage::Format_RGB888);
        image.fill(QColor(200, 100, 50));
        image.setPixel(7, 9, at79);
        const QString p = work.filePath(name);
        EXPECT_TRUE(image.save(p));
        return p;
    }
    // The file holds samples only, so opening it brings up the format dialog. A test has to queue
    // one answerFormat(f) for each such file before comparing.
    QString plainRaw(const QString &name, const UserRawFormat &f)
    {
        return write(name, fixtures::plainRaw(f, fixtures::samplePattern(f.width, f.height, 0, f.bpp)));
    }
    // Lists the message boxes recorded so far as "kind title / text", for example "warning Warn /
    // Please select image first!!!". Format dialogs and file choosers are left out, so an empty
    // list means that no message was shown, not that nothing opened.
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &s : script.shown())
            if (s.kind != "dialog" && s.kind != "open-file" && s.kind != "save-file")
                out << s.kind + " " + s.title + " / " + s.text;
        return out;
    }
    // Counts the recorded dialogs that boxes() leaves out. File choosers are in neither result.
    int dialogs() const
    {
        int n = 0;
        for (const auto &s : script.shown())
            n += s.kind == "dialog";
        return n;
    }
    // Returns the raw values that pixelsAt finds for the picture position (x, y) of the given
    // pane. The result has one entry per pane, in pane order, and not just the value of the pane
    // under the point; the other out parameters are only there to satisfy the call.
    QVector<int> rawValuesAt(int pane, int x, int y)
    {
        // Pending layout and paint events have to run first, because the widget point is worked
        // out from where the pane currently lies.
        QApplication::processEvents();
        int index = -1;
        QPointF position;
        QVector<int> types, rgb, raw;
        imageObject *image = nullptr;
        compare().pixelsAt(comparePointOf(compare(), pane, x, y), index, position, types, rgb, raw, image);
        return raw;
    }
    QAction *action(const QString &text) { return menuAction(window().pictureMenu(), text); }
    // A pane without a picture gives an empty string, so the list keeps one entry per pane and its
    // positions match the pane indexes.
    QStringList paneFiles()
    {
        QStringList out;
        for (compareViewItem *p : compare().panes())
            out << (p->image() ? p->image()->fileName() : QString());
        return out;
    }
    // Delivers a mouse move straight to the compare view. sendEvent returns only after the event
    // has been handled, so a test can read the position label on its next line.
    void moveOver(int pane, int x, int y)
    {
        QApplication::processEvents();
        const QPoint at = comparePointOf(compare(), pane, x, y);
        QMouseEvent e(QEvent::MouseMove, at, compare().mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&compare(), &e);
    }
    // Prepares the pane menu as a right click at picture position (3, 2) would, without opening a
    // menu. The switches and conversions then act on this pane, so callers assert the result
    // before going on.
    bool rightClickOver(int pane)
    {
        QApplication::processEvents();
        return window().prepareComparePaneMenu(comparePointOf(compare(), pane, 3, 2));
    }
};

} // namespace

TEST_F(ViewerCompare, HdrCompareFramesBesideTheContainer)
{
    // The short values follow from the 12-bit black level divided by 4 for 10-bit data. With 64
    // and ratio 2.5, (300 - 16) x 2.5 = 710; with ratio 4 it is 1136, limited to 1023. A closed
    // dialog leaves 300 as it was, and so do ratio 1 and black level 0.
    const struct {
        const char *name;
        int hdrMode;
        const char *folder;
        double ratio; // < 0: the dialog is closed
        int blc12;
        int shortValue; // 300 on the short frame, (300 - blc12 / 4) x ratio limited to 1023
    } rows[] = {
        {"mode 3", 3, "cap", 2.5, 64, 710},
        {"mode 2, dotted folder, clipped", 2, "cap.1", 4, 64, 1023},
        {"mode 3, dialog closed", 3, "cap", -1, 64, 300},
        {"mode 2, initial values", 2, "cap", 1, 0, 300},
    };
    // The rows share one window, so each pass also opens a picture over the compare left by the
    // pass before it.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        script.clear();
        // Levels are listed short, mid, long for mode 3 and short, long for mode 2. The expected
        // files and pane values below rely on the same order.
        const std::vector<uint16_t> levels = r.hdrMode == 3 ? std::vector<uint16_t>{300, 500, 700}
                                                            : std::vector<uint16_t>{300, 700};
        const QString path = write(QString("%1/x.vxraw").arg(r.folder), flatContainer(r.hdrMode, levels));
        VXImageViewer &w = window();
        ASSERT_TRUE(w.openFile(path));
        // The enabled states are read after the menu has been prepared for the picture just
        // opened.
        w.preparePictureMenu();
        EXPECT_TRUE(action("compareVXRawV2")->isEnabled());
        // The answer must be queued first, because the dialog opens and closes inside
        // compareVXRawV2().
        if (r.ratio < 0) {
            script.queueDialogReject();
        } else {
            script.queueDialogFill([&](QDialog *d) {
                d->findChild<QDoubleSpinBox *>("dspinRatio")->setValue(r.ratio);
                d->findChild<QSpinBox *>("spinblc")->setValue(r.blc12);
            });
        }
        w.compareVXRawV2();
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join("\n").toStdString();
        // The closed dialog counts as well: rejecting it does not cancel the compare, which still
        // writes and shows the frames.
        EXPECT_EQ(dialogs(), 1);
        const QString stem = work.filePath(QString("%1/x").arg(r.folder));
        const QStringList files = r.hdrMode == 3 ? QStringList{stem + "_short.raw", stem + "_mid.raw", stem + "_long.raw"}
                                                 : QStringList{stem + "_short.raw", stem + "_long.raw"};
        // 256 bytes per file means that each 10-bit sample is stored in two bytes rather than
        // packed.
        for (const QString &f : files)
            EXPECT_EQ(QFileInfo(f).size(), kW * kH * 2) << f.toStdString();
        EXPECT_EQ(w.comparedFiles(), files);
        EXPECT_EQ(paneFiles(), files) << "short first, one row";
        EXPECT_EQ(compare().paneCountInRow(1), 0);
        EXPECT_EQ(w.shownPage(), &compare());
        EXPECT_TRUE(compare().active);
        EXPECT_FALSE(w.shownItem()) << "the single picture went";
        EXPECT_TRUE(action("Gray")->isChecked());
        EXPECT_FALSE(action("RGB")->isChecked());
        // The command needs a single picture on show, and the compare has just taken that away.
        EXPECT_FALSE(action("compareVXRawV2")->isEnabled());
        // Ratio and black level change the short frame only; the other frames keep the levels they
        // were written with.
        QVector<int> expected = {r.shortValue};
        for (size_t k = 1; k < levels.size(); ++k)
            expected << levels[k];
        EXPECT_EQ(rawValuesAt(0, 3, 2), expected);
        EXPECT_EQ(rawValuesAt(1, 0, 0), expected) << "smoothing keeps flat frames at the border too";
    }
    // Cutting the path "cap.1/x.vxraw" at its first dot would have produced this name next to the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(work.filePath("cap_short.raw"))) << "a dotted folder stays a folder";
}

TEST_F(ViewerCompare, HdrCompareNeedsAShownPicture)
{
    VXImageViewer &w = window();
    w.compareVXRawV2();
    EXPECT_EQ(boxes(), QStringList{"warning Warn / Please select image first!!!"});
}

TEST_F(ViewerCompare, GoCompareSelections)
{
    const UserRawFormat f = fixtures::userFormat(kW, kH, 10, false);
    const QString rawFile = plainRaw("r.raw", f);
    const QString p1 = picture("p1.png", qRgb(1, 2, 3));
    const QString p2 = picture("p2.png", qRgb(4, 5, 6));
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << container(QString("n%1.vxraw").arg(i));
    // outputType is 4 for grey and 2 for RGB, as the menu checks below show. A plain RAW may be
    // compared with a container but not with a picture. Nine files still switch to the compare
    // page and are remembered as the compared files, yet no pane is created for them.
    const struct {
        const char *name;
        QStringList files;
        int formatDialogs; // answered OK; -1: one cancelled
        QStringList boxes;
        bool comparePage;
        int panes;
        int outputType;
    } rows[] = {
        {"one file", {p1}, 0, {"warning Warn / Please select at least  two image!!!"}, false, 0, 0},
        {"two pictures", {p1, p2}, 0, {}, true, 2, 2},
        {"picture and plain RAW", {p1, rawFile}, 1, {"warning Warn / Please select same type image!!!"}, false, 0, 0},
        {"plain RAW format cancelled", {nine[0], rawFile}, -1, {}, false, 0, 0},
        {"plain RAW and container", {rawFile, nine[0]}, 1, {}, true, 2, 4},
        {"nine files", nine, 0, {}, true, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        VXImageViewer &w = window();
        // Starting from a running compare shows that a refused or cancelled selection also clears
        // the old panes and leaves the compare page. The script is cleared afterwards so that only
        // the row's own dialogs count.
        w.goComparePaths({nine[0], nine[1]}); // something on show before
        script.clear();
        // A cancelled format dialog ends the compare without any message box, so this row expects
        // one dialog and no boxes.
        if (r.formatDialogs < 0)
            script.queueDialogReject();
        for (int i = 0; i < r.formatDialogs; ++i)
            answerFormat(f);
        w.goComparePaths(r.files);
        EXPECT_EQ(boxes(), r.boxes);
        EXPECT_EQ(dialogs(), std::abs(r.formatDialogs));
        EXPECT_EQ(w.shownPage() == &compare(), r.comparePage);
        EXPECT_EQ(compare().active, r.comparePage);
        EXPECT_FALSE(w.shownItem());
        EXPECT_EQ(compare().panes().size(), r.panes);
        EXPECT_EQ(w.comparedFiles(), r.comparePage ? r.files : QStringList());
        if (r.panes) {
            EXPECT_EQ(paneFiles(), r.files);
            for (compareViewItem *p : compare().panes())
                EXPECT_EQ(p->outputType(), r.outputType);
            EXPECT_EQ(action("Gray")->isChecked(), r.outputType == 4);
            EXPECT_EQ(action("RGB")->isChecked(), r.outputType == 2);
        }
    }
    // the tree menu's "Compare" takes the tree's selection, in selection order
    VXImageViewer &w = window();
    // Nothing has been selected in the tree yet, so the command gives the same warning as a single
    // file.
    w.goCompare();
    EXPECT_EQ(boxes().last(), "warning Warn / Please select at least  two image!!!");
    FileSystemTree *tree = w.fileTree();
    // p2 is selected before p1, the reverse of their name order, so a result sorted by name would
    // fail the checks below.
    tree->selectionModel()->select(tree->fileSystemModel()->index(p2),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->selectionModel()->select(tree->fileSystemModel()->index(p1),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(w.selectedFilePaths(), QStringList({p2, p1}));
    // The test relies on "Compare" being the first entry of the tree menu.
    w.fileTreeMenu()->actions().first()->trigger();
    EXPECT_EQ(paneFiles(), QStringList({p2, p1}));
}

TEST_F(ViewerCompare, ReadOutTextOverTheCompareView)
{
    VXImageViewer &w = window();
    fixtures::ContainerSpec spec;
    spec.width = kW;
    spec.height = kH;
    w.goComparePaths({container("a.vxraw"), container("b.vxraw", 2)});
    // Samples are stored row by row, so position (3, 2) is index 2 x 16 + 3 = 35.
    const int a = fixtures::containerFrameSamples(spec, 0)[2 * kW + 3];
    // The spec is switched to two frames only after a has been read, so that b is taken from the
    // data of the second container. Frame 0 is its short frame, the one the pane opens on.
    spec.hdrMode = 2;
    const int b = fixtures::containerFrameSamples(spec, 0)[2 * kW + 3];
    // The pointer is over the second pane only, yet the text reports the same position for both.
    moveOver(1, 3, 2);
    EXPECT_EQ(w.positionText()->text(), QString("POS0:(3, 2),Luma:%1 POS1:(3, 2),Luma:%2 ").arg(a).arg(b));

    w.goComparePaths({picture("p1.png", qRgb(1, 2, 3)), picture("p2.png", qRgb(4, 5, 6))});
    moveOver(0, 7, 9);
    EXPECT_EQ(w.positionText()->text(), "POS0:(7, 9),RGB:(1, 2, 3) POS1:(7, 9),RGB:(4, 5, 6) ");
    // pictures shown in grey give the low byte of the RGB value
    ASSERT_TRUE(rightClickOver(1));
    // Only the right-clicked pane turns grey. It then reports 4, the red part of qRgb(4, 5, 6),
    // while the first pane goes on showing all three values.
    w.switchGrayScale();
    moveOver(0, 7, 9);
    EXPECT_EQ(w.positionText()->text(), "POS0:(7, 9),RGB:(1, 2, 3) POS1:(7, 9),Luma:4 ");
    // outside every picture the label keeps its text
    const QPoint outside(1, 1);
    QMouseEvent e(QEvent::MouseMove, outside, compare().mapToGlobal(outside), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&compare(), &e);
    EXPECT_EQ(w.positionText()->text(), "POS0:(7, 9),RGB:(1, 2, 3) POS1:(7, 9),Luma:4 ");
}

TEST_F(ViewerCompare, PaneMenuStatesAndRightClickOutside)
{
    VXImageViewer &w = window();
    w.goComparePaths({container("a.vxraw", 3), container("b.vxraw", 2)});
    // A click outside every picture is refused and leaves no pane chosen, which the index -1
    // stands for.
    EXPECT_FALSE(w.prepareComparePaneMenu(QPoint(1, 1)));
    EXPECT_EQ(w.comparePaneIndex(), -1);
    ASSERT_TRUE(rightClickOver(1));
    EXPECT_EQ(w.comparePaneIndex(), 1);
    // These states belong to the two-frame container in the second pane: no normal and no mid
    // frame, and no conversion to the packed container form it already has. The first pane has
    // three frames and opens on the middle one, so states taken from the wrong pane would differ.
    const struct {
        const char *text;
        bool enabled, checked;
    } states[] = {{"Gray", true, true},        {"RGB", true, false},      {"Normal", false, false},
                  {"Hdr Short", true, true},   {"Hdr Mid", false, false}, {"Hdr Long", true, false},
                  {"BGGR", true, false},       {"RGGB", true, true},      {"Raw", true, false},
                  {"VXRawV2", false, false}};
    for (const auto &s : states) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(action(s.text)->isEnabled(), s.enabled);
        EXPECT_EQ(action(s.text)->isChecked(), s.checked);
    }
}

TEST(PaneConvertStates, PerImageKind)
{
    TempFiles files;
    fixtures::ContainerSpec packed, unpacked;
    // Storage 1 gives unpacked samples; the default used for the other spec is packed.
    unpacked.storage = 1;
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(files.path("p.png")));
    // Builds a plain RAW from memory, so p.raw never has to exist on disk. The format is set by
    // hand in place of the dialog's answer.
    auto plain = [&](bool isPacked) {
        auto raw = std::make_unique<RawParse>(files.path("p.raw"));
        const UserRawFormat f = fixtures::userFormat(8, 4, 10, isPacked);
        const fixtures::Bytes b = fixtures::plainRaw(f, fixtures::samplePattern(8, 4, 0, 10));
        raw->loadFromMemory(b.data(), int64_t(b.size()));
        raw->setUserFormat(f);
        return std::unique_ptr<imageObject>(std::move(raw));
    };
    // A conversion is offered unless the image already has that form: an unpacked plain RAW cannot
    // become raw again, nor a packed container vxraw. An ordinary picture has neither.
    const struct {
        const char *name;
        std::unique_ptr<imageObject> image;
        bool raw, vxraw;
    } rows[] = {
        {"plain packed", plain(true), true, true},
        {"plain unpacked", plain(false), false, true},
        {"container packed", openFile(files.write("c.vxraw", fixtures::container(packed))), true, false},
        {"container unpacked", openFile(files.write("u.vxraw", fixtures::container(unpacked))), true, true},
        {"headered", openFile(files.write("h.raw", fixtures::headeredRaw({}, fixtures::samplePattern(8, 4, 0, 10)))),
         true, true},
        {"picture", openFile(files.path("p.png")), false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Guards the dereference below, since a file that failed to open would leave a null
        // pointer in its row.
        ASSERT_TRUE(r.image);
        const viewrules::ConvertStates s = viewrules::paneConvertStates(*r.image);
        EXPECT_EQ(s.raw, r.raw);
        EXPECT_EQ(s.vxraw, r.vxraw);
    }
}

TEST_F(ViewerCompare, ConvertFromTheSecondPane)
{
    VXImageViewer &w = window();
    fixtures::ContainerSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.hdrMode = 2;
    w.goComparePaths({container("a.vxraw"), container("b.vxraw", 2)});
    ASSERT_TRUE(rightClickOver(1));
    script.clear();
    // No file name is queued, so the chooser counts as cancelled, and the command must end without
    // a message.
    w.convertRawFormat(); // cancelled
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_EQ(script.shown()[0].kind, "save-file");
    EXPECT_EQ(script.shown()[0].title, "Save As");
    // The suggested name is the second pane's file without its suffix, which shows that the
    // right-clicked pane is the source.
    EXPECT_EQ(script.shown()[0].text, work.filePath("b"));
    EXPECT_EQ(script.shown()[0].filter, "Image Files (*.raw)");
    EXPECT_TRUE(boxes().isEmpty());

    script.queueFileName(work.filePath("out.raw"));
    w.convertRawFormat();
    EXPECT_TRUE(boxes().isEmpty());
    // a 2-frame container writes its short and long frames beside the name
    const fixtures::Bytes shortFrame = fixtures::readFile(work.filePath("out_short.raw").toStdString());
    const std::vector<uint16_t> samples = fixtures::containerFrameSamples(spec, 0);
    // Two bytes per sample; the size is asserted first so that the loop cannot read past the end.
    ASSERT_EQ(shortFrame.size(), samples.size() * 2);
    // The low byte comes first: a sample of 300 (0x012C) is stored as 2C 01.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(shortFrame[2 * i] | shortFrame[2 * i + 1] << 8, samples[i]) << i;

    script.queueFileName(work.filePath("out.vxraw"));
    w.convertVXRawV2Format();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(script.shown().last().filter, "Image Files (*.vxraw)");
    std::unique_ptr<imageObject> back = openFile(work.filePath("out.vxraw"));
    ASSERT_TRUE(back);
    // Reading 128 samples through the long mask shows that the second frame was converted too, not
    // just the one on show.
    EXPECT_EQ(::readOut(*back, 4, MaskLong).size(), size_t(kW * kH));

    // A folder with the name of the short frame's output file makes that write fail. The folder
    // must still be there afterwards.
    ASSERT_TRUE(QDir(work.path()).mkpath("dir_short.raw"));
    script.queueFileName(work.filePath("dir.raw"));
    w.convertRawFormat();
    EXPECT_EQ(boxes().last(), "warning Error / Can not convert to non-compact raw format");
    EXPECT_TRUE(QFileInfo(work.filePath("dir_short.raw")).isDir());
}

TEST_F(ViewerCompare, FailedConvertKeepsTheOldFile)
{
    VXImageViewer &w = window();
    const UserRawFormat f = fixtures::userFormat(kW, kH, 8, false);
    const QString a = plainRaw("a.raw", f);
    const QString b = plainRaw("b.raw", f);
    // One answer for each of the two plain RAW files; both must be queued before the compare opens
    // them.
    answerFormat(f);
    answerFormat(f);
    w.goComparePaths({a, b});
    ASSERT_EQ(compare().panes().size(), 2);
    ASSERT_TRUE(rightClickOver(0));
    const fixtures::Bytes old = {'k', 'e', 'e', 'p'};
    const QString target = write("old.vxraw", old);
    script.queueFileName(target);
    w.convertVXRawV2Format(); // no container line layout holds 8-bit samples
    EXPECT_EQ(boxes().last(), "warning Error / Can not convert to vxrawv2 format");
    // The old bytes are still complete, so the failed conversion neither emptied nor removed the
    // existing target.
    EXPECT_EQ(fixtures::readFile(target.toStdString()), old);

    // no pane right-clicked in this compare and none named: the single view has no picture
    w.close();
    EXPECT_TRUE(compare().panes().isEmpty());
    EXPECT_FALSE(compare().active);
    w.convertRawFormat();
    EXPECT_EQ(boxes().last(), "warning Warn / Please select image first!!!");
}

TEST_F(ViewerCompare, SwitchesActOnTheRightClickedPaneOnly)
{
    VXImageViewer &w = window();
    w.goComparePaths({container("a.vxraw", 3), container("b.vxraw", 3), container("c.vxraw", 2)});
    ASSERT_TRUE(rightClickOver(1));
    // Reads a pane's frame mask, output type and Bayer pattern. The masks seen below are 2 for
    // short, 4 for mid and 8 for long; pattern 3 is RGGB and 0 is BGGR.
    auto settings = [&](int pane) {
        compareViewItem *p = compare().panes()[pane];
        return QVector<int>{p->frameMask(), p->outputType(), p->bayerPattern()};
    };
    w.switchRgbScale(); // three frames open on the middle one
    EXPECT_EQ(settings(1), QVector<int>({4, 2, 3}));
    EXPECT_EQ(settings(0), QVector<int>({4, 4, 3}));
    // the pane settings of the menu stay until the next menu: the long frame comes in grey
    w.switchHdrLong();
    EXPECT_EQ(settings(1), QVector<int>({8, 4, 3}));
    w.switchBGGR();
    // Each switch starts from the settings the pane had when its menu was prepared, here {4, 4,
    // 3}, and replaces one of them. Choosing BGGR after the long frame therefore gives {4, 4, 0}:
    // the mask is back on the middle frame.
    EXPECT_EQ(settings(1), QVector<int>({4, 4, 0}));
    EXPECT_EQ(settings(0), QVector<int>({4, 4, 3}));
    EXPECT_EQ(settings(2), QVector<int>({2, 4, 3}));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(w.shownItem());

    ASSERT_TRUE(rightClickOver(2)); // two frames: no mid, no normal
    // Calls each slot through a member pointer and expects its own message. The check after the
    // loop shows that a refused switch leaves the pane's settings alone.
    const struct {
        void (VXImageViewer::*slot)();
        const char *box;
    } failing[] = {{&VXImageViewer::switchHdrMid, "warning Error / Can not set frame mode to mid"},
                   {&VXImageViewer::switchNormal, "warning Error / Can not set frame mode to linrear"}};
    for (const auto &f : failing) {
        (w.*f.slot)();
        EXPECT_EQ(boxes().last(), f.box);
    }
    EXPECT_EQ(settings(2), QVector<int>({2, 4, 3}));
}

TEST_F(ViewerCompare, SaveWritesOneBitmapPerPaneBesideItsFile)
{
    VXImageViewer &w = window();
    const UserRawFormat f = fixtures::userFormat(kW, kH, 10, false);
    // a folder named like a RAW file: only the file-name part is searched for ".raw"
    const QStringList files = {plainRaw("c.raw/x.raw", f), plainRaw("c.raw/y.RAW", f), plainRaw("c.raw/z.raw.dat", f)};
    for (int i = 0; i < 3; ++i)
        answerFormat(f);
    w.goComparePaths(files);
    ASSERT_EQ(compare().panes().size(), 3);
    // The search for ".raw" is case-sensitive, so y.RAW keeps its suffix and is saved as
    // y.RAW.bmp. A folder of that name blocks the write.
    ASSERT_TRUE(QDir(work.path()).mkpath("c.raw/y.RAW.bmp")); // the second save fails
    // Drops the three format dialogs from the record, so that the size check below counts only
    // what save() shows.
    script.clear();
    w.save();
    EXPECT_EQ(boxes(), QStringList{"warning Warn / Save .bmp image file failed!!!"});
    EXPECT_TRUE(script.shown().size() == 1) << "no file dialog";
    // x.raw and z.raw.dat are both cut at ".raw", giving x.bmp and z.bmp. That z.bmp exists also
    // shows that the failure in the second pane did not stop the third.
    for (const char *name : {"c.raw/x.bmp", "c.raw/z.bmp"}) {
        const QImage saved(work.filePath(name));
        EXPECT_EQ(saved.size(), QSize(kW, kH)) << name;
    }
    EXPECT_TRUE(QFileInfo(work.filePath("c.raw/y.RAW.bmp")).isDir());
    // Cutting the whole path at the first ".raw" would have turned "c.raw/x.raw" into this name.
    EXPECT_FALSE(QFileInfo::exists(work.filePath("c.bmp")));
}

TEST_F(ViewerCompare, EveryWindowShowsItsOwnCompare)
{
    const QStringList files = {container("a.vxraw"), container("b.vxraw")};
    // The first window stays alive with its compare active while the second one opens the same
    // files, so a compare view shared between windows would show up here.
    VXImageViewer first;
    first.show();
    first.goComparePaths(files);
    EXPECT_TRUE(first.compareView()->active);
    VXImageViewer &second = window();
    second.goComparePaths(files);
    EXPECT_EQ(second.shownPage(), second.compareView());
    EXPECT_TRUE(second.compareView()->active);
    EXPECT_EQ(second.compareView()->panes().size(), 2);
}

TEST(ShortFrameSetting, FormAndBlackLevelPerDepth)
{
    VXRawShortFrameSetting dialog;
    EXPECT_EQ(dialog.size(), QSize(291, 169));
    EXPECT_EQ(dialog.windowTitle(), "");
    auto *ratio = dialog.findChild<QDoubleSpinBox *>("dspinRatio");
    auto *blc = dialog.findChild<QSpinBox *>("spinblc");
    ASSERT_TRUE(ratio && blc);
    EXPECT_EQ(ratio->minimum(), 0);
    EXPECT_EQ(ratio->maximum(), 1024);
    EXPECT_EQ(ratio->singleStep(), 0.01);
    EXPECT_EQ(ratio->decimals(), 2);
    EXPECT_EQ(blc->maximum(), 1024);
    // These starting values leave the short frame unchanged, as the "initial values" row of the
    // HDR compare test expects.
    EXPECT_EQ(dialog.ratio(), 1.0f);
    EXPECT_EQ(dialog.blc(), 0);
    // 2.25 has an exact binary form, so the float returned by ratio() can be compared for
    // equality.
    ratio->setValue(2.25);
    blc->setValue(64);
    EXPECT_EQ(dialog.ratio(), 2.25f);
    EXPECT_EQ(dialog.blc(), 64);
    dialog.findChild<QPushButton *>("btnok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The level is entered on a 12-bit scale and moved to the frame's depth: 64 becomes 64 / 4 =
    // 16 at 10 bits, 64 / 16 = 4 at 8 bits and 64 x 16 = 1024 at 16 bits. Division drops the
    // remainder, so 3 at 10 bits gives 0.
    const struct {
        int blc12, depth, expected;
    } rows[] = {{64, 10, 16}, {64, 12, 64}, {64, 16, 1024}, {64, 8, 4}, {1024, 16, 16384}, {3, 10, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(VXRawShortFrameSetting::blackLevelForDepth(r.blc12, r.depth), r.expected) << r.blc12 << " " << r.depth;
}

TEST_F(ViewerCompare, ConvertTheSinglePictureByItsShownName)
{
    VXImageViewer &w = window();
    fixtures::ContainerSpec spec;
    spec.width = kW;
    spec.height = kH;
    // The source is unpacked, because a packed container has no vxraw conversion to offer.
    spec.storage = 1;
    const QString path = write("d.1/u.vxraw", fixtures::container(spec));
    ASSERT_TRUE(w.openFile(path));
    // The bad file lies outside d.1, so a name suggested from the last attempted path would differ
    // from the one expected below.
    EXPECT_FALSE(w.openFile(write("bad.vxraw", {1, 2, 3}))); // a failed open keeps the picture on show
    script.clear();
    const QString target = work.filePath("d.1/packed.vxraw");
    script.queueFileName(target);
    w.convertVXRawV2Format();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join("\n").toStdString();
    ASSERT_FALSE(script.shown().isEmpty());
    EXPECT_EQ(script.shown()[0].text, work.filePath("d.1/u")) << "the shown picture's name, a dotted folder kept";
    std::unique_ptr<imageObject> back = openFile(target);
    ASSERT_TRUE(back);
    // The new file must give the same samples as its source, whichever way each of them stores its
    // samples.
    EXPECT_EQ(::readOut(*back, 4, 0), ::readOut(*openFile(path), 4, 0));
}
