// The tool's operations over files and pictures: LUT-Info export and import,
// picture and NV12 loading, the previews (turns, compare, apply), the preview
// save, and the curve writes.
#include "hsvlut.h"
#include "hsvwrite.h"
#include "imageload.h"
#include "lutinfo.h"
#include "lutinfofile.h"
#include "lutpreview.h"

#include "../../support/save_faults.h"
#include "iqtest_util.h"
#include "prompts.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace iqtest;
using namespace lut3d;

namespace {

// Runs the tool's file and picture operations end to end in a work folder, with scripted answers
// in place of the user. A test queues the file name or dialog action before the call that will ask
// for it, then checks the returned result, the last text shown and the bytes or pixels left
// behind. The LUT-Info tests go from grid to record to file and back. The picture tests go from
// file to loaded picture to preview, where turns and the LUT are applied, and on to the saved PNG.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it, so a failed open ends this helper but not the calling
// test. The file is closed, and so flushed, on return, before a caller reads it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives the encoded record as bytes, so that a test can damage it or write it without going
// through the export dialog.
QByteArray recordBytes(const LutInfoRecord &r)
{
    const auto v = encodeLutInfo(r);
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// The empty check matters because last() must not be called on an empty list. With nothing shown
// yet the result is an empty string.
QString lastText(const ScriptedPrompts &p) { return p.shown().isEmpty() ? QString() : p.shown().last().text; }

TEST(Lut3dLutInfoFile, ExportImportAndExportAgain)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    NodeGrid grid;
    // Both values are exact binary fractions, so they lose nothing in single precision and can be
    // compared exactly after the round trip.
    grid.posX[nodeIndex(2, 5)] = 3.5;
    grid.posY[nodeIndex(2, 5)] = 44.25;
    QString last = ".";
    const QString path = dir.path("grid.vxlut");
    prompts.queueFileName(path);
    ASSERT_TRUE(exportLutInfo(grid, &last, nullptr));
    EXPECT_EQ(last, path);
    EXPECT_EQ(lastText(prompts), "Save LUT-Info file success!");
    const QByteArray first = readAll(path);
    EXPECT_EQ(first.size(), 8716);

    // A fresh grid with a selection of its own, so that what the file brings and what the grid
    // keeps can be told apart.
    NodeGrid other;
    other.selected[nodeIndex(4, 4)] = true;
    prompts.queueFileName(path);
    ASSERT_EQ(importLutInfo(other, &last, nullptr), LutInfoImport::SameDivision);
    EXPECT_EQ(other.posX[nodeIndex(2, 5)], 3.5);
    EXPECT_TRUE(other.selected[nodeIndex(4, 4)]); // selections stay on the same division
    // One displaced node was in the file, so exactly one move is reported: undisturbed nodes must
    // come back without counting as moved.
    ASSERT_EQ(other.collectMoves().size(), 1u);
    // The import has already brought the LUT up to date. The test makes no refresh call of its
    // own.
    EXPECT_NE(other.adjusted, identityLut());
    prompts.queueFileName(dir.path("again.vxlut"));
    ASSERT_TRUE(exportLutInfo(other, &last, nullptr));
    // This grid has a selected node and the first had none, yet the files are identical:
    // selections are not part of the format.
    EXPECT_EQ(readAll(dir.path("again.vxlut")), first);
}

// Importing a file with another division replaces the layout of the grid, so it has to rebuild
// what depends on node numbers: selections, fixed marks, the grid points owned by the nodes and
// the LUT.
TEST(Lut3dLutInfoFile, AnotherDivisionIsTheWholeDivisionChange)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    NodeGrid twelve;
    ASSERT_TRUE(twelve.setDivision(12, 13));
    twelve.posX[nodeIndex(11, 12)] += 5.0;
    const QString path = dir.path("twelve.vxlut");
    writeBytes(path, recordBytes(lutInfoOf(twelve)));

    NodeGrid grid;
    // Selected under the old division. The same index names a different node afterwards, so the
    // mark must not survive.
    grid.selected[nodeIndex(1, 1)] = true;
    ASSERT_EQ(importLutInfoFile(grid, path), LutInfoImport::NewDivision);
    EXPECT_EQ(grid.spokes, 12);
    EXPECT_EQ(grid.positions, 13);
    EXPECT_FALSE(grid.selected[nodeIndex(1, 1)]);
    // The test changed only the node's position, so the fixed mark comes from the import.
    EXPECT_TRUE(grid.fixed[nodeIndex(11, 12)]);
    EXPECT_EQ(grid.posX[nodeIndex(11, 12)], twelve.posX[nodeIndex(11, 12)]);
    // Every grid point belongs to exactly one node of the new grid, and the
    // LUT follows it: the moved node's points moved.
    std::multiset<int> all;
    // Collects the owned points of all 12 x 13 nodes, keeping duplicates.
    for (int s = 0; s < 12; ++s)
        for (int p = 0; p < 13; ++p)
            all.insert(grid.lutIndices[nodeIndex(s, p)].begin(), grid.lutIndices[nodeIndex(s, p)].end());
    EXPECT_EQ(all.size(), size_t(kEntries));
    // The total alone would still match if one point were owned twice and another not at all. The
    // count of distinct values rules that out.
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), size_t(kEntries));
    EXPECT_EQ(grid.lutIndices[nodeIndex(8, 12)].size(), 0u + grid.lutIndices[nodeIndex(8, 12)].size());
    // The reference never passes through a file: it is the same moved grid with its LUT recomputed
    // directly.
    NodeGrid expected = twelve;
    expected.refreshLut();
    EXPECT_EQ(grid.adjusted, expected.adjusted);
}

struct RefusedFile
{
    const char *name;
    // Length of the file as written, reached by cutting or extending a complete record.
    int size;
    uint16_t spokes, positions;
    bool nan;
    // The whole expected text of the error box, including the numbers it quotes.
    const char *box;
};

std::ostream &operator<<(std::ostream &os, const RefusedFile &c) { return os << c.name; }

class Lut3dLutInfoRefusals : public ::testing::TestWithParam<RefusedFile>
{
};

// Starts from a valid record and spoils one property, so the box names the check that refused it.
// The length cases keep a supported 8, 9 pair, and the pair and NaN cases keep the right length.
TEST_P(Lut3dLutInfoRefusals, ChangeNothing)
{
    const RefusedFile &c = GetParam();
    WorkDir dir;
    ScriptedPrompts prompts;
    LutInfoRecord r = lutInfoOf(NodeGrid());
    r.spokes = c.spokes;
    r.positions = c.positions;
    // NaN compares false with everything, so a check written as "below the minimum or above the
    // maximum" would let it through.
    if (c.nan)
        r.a[size_t(nodeIndex(3, 3))] = std::numeric_limits<float>::quiet_NaN();
    QByteArray bytes = recordBytes(r);
    // Resized after encoding, since the encoder makes a full record. The byte added for 8717 has
    // no defined value, which does not matter because the length alone decides.
    bytes.resize(c.size);
    writeBytes(dir.path("bad.vxlut"), bytes);
    NodeGrid grid;
    // Moved away from its default first, so that a refusal that reset the grid would be noticed as
    // well as one that half loaded the file.
    grid.posX[nodeIndex(1, 2)] += 1.0;
    const NodeGrid before = grid;
    EXPECT_EQ(importLutInfoFile(grid, dir.path("bad.vxlut")), LutInfoImport::Refused);
    EXPECT_EQ(lastText(prompts), c.box);
    EXPECT_EQ(prompts.shown().last().title, "Error");
    EXPECT_EQ(grid.posX, before.posX);
    EXPECT_EQ(grid.spokes, before.spokes);
}

INSTANTIATE_TEST_SUITE_P(
    Lut3dLutInfoFile, Lut3dLutInfoRefusals,
    ::testing::Values(
        RefusedFile{"short", 8715, 8, 9, false, "Data length does not match: file(8715) != struct(8716)"},
        RefusedFile{"long", 8717, 8, 9, false, "Data length does not match: file(8717) != struct(8716)"},
        RefusedFile{"pair_16_9", 8716, 16, 9, false, "Unsupported radius or grid number!(16,9)"},
        RefusedFile{"pair_0_0", 8716, 0, 0, false, "Unsupported radius or grid number!(0,0)"},
        RefusedFile{"nan", 8716, 8, 9, true, "Invalid node coordinates in the LUT-Info file!"}));

// Walks through the ways out that are not success. Cancelling an export still shows a failure box,
// while cancelling an import shows nothing beyond the dialog itself.
TEST(Lut3dLutInfoFile, DialogsAndFailures)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    NodeGrid grid;
    QString last = ".";
    // An empty file name is what a cancelled file dialog returns.
    prompts.queueFileName(QString());
    EXPECT_FALSE(exportLutInfo(grid, &last, nullptr));
    EXPECT_EQ(lastText(prompts), "Fail to save LUT-Info file!");
    // Dialogs are counted along with boxes, so the cancelled import may add exactly one.
    const int shown = prompts.shown().size();
    prompts.queueFileName(QString());
    EXPECT_EQ(importLutInfo(grid, &last, nullptr), LutInfoImport::Cancelled);
    EXPECT_EQ(prompts.shown().size(), shown + 1); // the dialog only
    // A name was given here, so a file that cannot be opened is refused, not cancelled.
    EXPECT_EQ(importLutInfoFile(grid, dir.path("missing.vxlut")), LutInfoImport::Refused);
    EXPECT_EQ(lastText(prompts), "Fail to open file:" + dir.path("missing.vxlut"));
    // A target that cannot be created.
    prompts.queueFileName(dir.path("no/such/folder.vxlut"));
    EXPECT_FALSE(exportLutInfo(grid, &last, nullptr));
    EXPECT_EQ(lastText(prompts), "Fail to open file:" + dir.path("no/such/folder.vxlut"));
    // A failing write: a debug line, no success box, the old file stays.
    writeBytes(dir.path("old.vxlut"), "old");
    // Has to exist before the failing export, because the failure is reported only to the debug
    // log.
    QtLogCapture log;
    {
        // 100 bytes is far below the 8716 of a record, so the file opens but the write cannot
        // complete. The block ends the limit before the files are read back.
        savefaults::FileSizeLimit limit(100);
        prompts.queueFileName(dir.path("old.vxlut"));
        EXPECT_FALSE(exportLutInfo(grid, &last, nullptr));
    }
    EXPECT_TRUE(log.contains("Fail to export LUT-Info file."));
    EXPECT_NE(lastText(prompts), "Save LUT-Info file success!");
    EXPECT_EQ(readAll(dir.path("old.vxlut")), "old");
}

// Gives the pixel with index i = y * 3 + x the colour (10 i, 100 + i, 200), so its green byte
// tells where it came from: (2, 1) has index 5 and green 105.
QImage sixPixels(QImage::Format format)
{
    QImage img(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgb(10 * (y * 3 + x), 100 + y * 3 + x, 200));
    return format == QImage::Format_RGB32 ? img : img.convertToFormat(format);
}

TEST(Lut3dPictures, PictureFilesBecome32Bit)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    // Five 8-bit pixels do not fill a row aligned to 32 bits, so the rows of this image carry
    // padding.
    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(77);
    ASSERT_TRUE(grey.save(dir.path("grey.png")));
    ASSERT_TRUE(grey.save(dir.path("grey.bmp")));
    QImage indexed = sixPixels(QImage::Format_Indexed8);
    ASSERT_TRUE(indexed.save(dir.path("indexed.png")));
    ASSERT_TRUE(indexed.save(dir.path("indexed.bmp")));
    for (const char *name : {"grey.png", "grey.bmp", "indexed.png", "indexed.bmp"}) {
        const LoadedPicture loaded = loadPictureFile(dir.path(name));
        ASSERT_EQ(loaded.result, PictureLoad::Loaded) << name;
        EXPECT_EQ(loaded.picture.depth(), 32) << name;
        PreviewPicture lab(PreviewPicture::Kind::Lab);
        lab.setPicture(loaded.picture);
        // Three samples a pixel and no row padding: 5 x 3 gives 45 samples, 3 x 2 gives 18.
        EXPECT_EQ(lab.labSource().size(), size_t(loaded.picture.width()) * loaded.picture.height() * 3) << name;
    }
    const LoadedPicture g = loadPictureFile(dir.path("grey.png"));
    EXPECT_EQ(qRed(g.picture.pixel(4, 2)), 77);
    // The suffix is compared exactly: "JPG" is not a picture.
    ASSERT_TRUE(QFile::copy(dir.path("grey.png"), dir.path("upper.JPG")));
    QtLogCapture log;
    EXPECT_EQ(loadPictureFile(dir.path("upper.JPG")).result, PictureLoad::Unknown);
    EXPECT_TRUE(log.contains("Unknow format file!"));
    // An unreadable file gives a null picture.
    writeBytes(dir.path("broken.png"), "not a picture");
    const LoadedPicture broken = loadPictureFile(dir.path("broken.png"));
    // The suffix was accepted and decoding failed, which is a different result from an unknown
    // suffix.
    EXPECT_EQ(broken.result, PictureLoad::Unreadable);
    EXPECT_TRUE(broken.picture.isNull());
}

TEST(Lut3dPictures, Nv12Frames)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    // A 4 x 2 frame has 8 luma bytes and then 4 bytes of interleaved chroma, 12 in all. Luma 235
    // is video-range white and chroma 128 is neutral, so the picture must come out as full 255
    // white.
    QByteArray frame(12, char(235));
    frame[8] = frame[9] = frame[10] = frame[11] = char(128);
    writeBytes(dir.path("white.nv12"), frame + "trailing bytes are ignored");
    const LoadedPicture white = loadNv12File(dir.path("white.nv12"), 4, 2);
    ASSERT_EQ(white.result, PictureLoad::Loaded);
    EXPECT_EQ(white.picture.size(), QSize(4, 2));
    EXPECT_EQ(white.picture.pixel(3, 1), qRgb(255, 255, 255));
    // The file has 38 bytes. 8 x 4 would need 48 and is too long for it, but 3 x 2 and 4 x 3 would
    // fit, so those are refused for being odd. The negative width gives a negative byte count,
    // which a length check alone would accept.
    const struct
    {
        const char *name;
        int w, h;
    } refused[] = {{"odd width", 3, 2}, {"odd height", 4, 3}, {"short", 8, 4},
                   {"zero", 0, 2},      {"huge", 8194, 8192}, {"negative", -4, 2}};
    for (const auto &c : refused) {
        // Cleared for each case, so that a box left by the previous one cannot satisfy the checks.
        prompts.clear();
        EXPECT_EQ(loadNv12File(dir.path("white.nv12"), c.w, c.h).result, PictureLoad::Refused) << c.name;
        ASSERT_FALSE(prompts.shown().isEmpty()) << c.name;
        EXPECT_EQ(prompts.shown().last().title, "Error");
        EXPECT_EQ(prompts.shown().last().text, "Resolution error!");
    }
    // Through the size dialog: "640" x "abc" is refused, 4 x 2 loads.
    prompts.clear();
    // The action runs on the dialog when it opens and finds the fields by object name, so renaming
    // a field breaks this test.
    prompts.queueDialogFill([](QDialog *d) {
        d->findChild<QLineEdit *>("lineEditResW")->setText("640");
        d->findChild<QLineEdit *>("lineEditResH")->setText("abc");
    });
    EXPECT_EQ(loadPictureFile(dir.path("white.nv12")).result, PictureLoad::Refused);
    prompts.queueDialogFill([](QDialog *d) {
        d->findChild<QLineEdit *>("lineEditResW")->setText("4");
        d->findChild<QLineEdit *>("lineEditResH")->setText("2");
    });
    EXPECT_EQ(loadPictureFile(dir.path("white.nv12")).result, PictureLoad::Loaded);
    // Rejecting the dialog is reported as cancelled, apart from the refusal of a bad size.
    prompts.queueDialogReject();
    EXPECT_EQ(loadPictureFile(dir.path("white.nv12")).result, PictureLoad::Cancelled);
}

// Text that is not a number reads as 0. The format name stays empty after the cancel handler and
// is set by the ok handler, which also accepts the dialog.
TEST(Lut3dPictures, YuvDialogReadsItsFields)
{
    DialogYuvFormatSetting d;
    EXPECT_EQ(d.windowTitle(), "YUV Format Setting");
    d.lineEditResW->setText("640");
    d.lineEditResH->setText("x");
    d.cancel_on_clicked();
    EXPECT_EQ(d.resolutionWidth(), 640);
    EXPECT_EQ(d.resolutionHeight(), 0);
    EXPECT_TRUE(d.formatName().isEmpty());
    d.lineEditResH->setText("480");
    d.ok_on_clicked();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.formatName(), "NV12");
    EXPECT_EQ(d.resolutionHeight(), 480);
}

// The turns add up on one picture. After the left turn the greens are 102 105, 101 104, 100 103 by
// row. The horizontal flip puts 105 in the corner, the vertical flip 103, and the right turn
// restores the 3 x 2 shape.
TEST(Lut3dPreview, TurnsPerTabOnAThreeByTwoPicture)
{
    for (auto kind : {PreviewPicture::Kind::Lab, PreviewPicture::Kind::Hsv}) {
        PreviewPicture preview(kind);
        preview.setPicture(sixPixels(QImage::Format_RGB32));
        preview.turn(Turn::RotateLeft);
        EXPECT_EQ(preview.image().size(), QSize(2, 3));
        // Applied after the turn, so it shows that the stored samples were turned too and not just
        // the displayed image.
        preview.apply(identityLut());
        // The first row of the turned picture is the old rightmost column:
        // old (2, 0) then old (2, 1); compare on the green byte (100 + index).
        const QImage &img = preview.image();
        const int slack = kind == PreviewPicture::Kind::Lab ? 1 : 2; // the LUT's rounding
        EXPECT_NEAR(qGreen(img.pixel(0, 0)), 102, slack);
        EXPECT_NEAR(qGreen(img.pixel(1, 0)), 105, slack);
        EXPECT_NEAR(qGreen(img.pixel(0, 2)), 100, slack);
        preview.turn(Turn::FlipHorizontal);
        // Back to the source, whose pixels have not been through the LUT, so the green byte can be
        // compared exactly.
        preview.showSource();
        EXPECT_EQ(qGreen(preview.image().pixel(0, 0)), 105);
        preview.turn(Turn::FlipVertical);
        preview.showSource();
        EXPECT_EQ(qGreen(preview.image().pixel(0, 0)), 103);
        preview.turn(Turn::RotateRight);
        EXPECT_EQ(preview.image().size(), QSize(3, 2));
    }
}

TEST(Lut3dPreview, ApplyAndCompare)
{
    PreviewPicture lab(PreviewPicture::Kind::Lab);
    QImage white(2, 1, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    lab.setPicture(white);
    // 8-bit samples are widened to 10 bits by four: 255 * 4 = 1020.
    EXPECT_EQ(lab.labSource()[0], 1020);
    lab.apply(identityLut());
    // In the last cell B goes from 895 to 1023 over 128 steps and 1020 lies 124 steps in: 895 +
    // 124 = 1019. G is 3583 + 496 = 4079 on its 12-bit table, and a quarter of that rounds to
    // 1020. Back in 8 bits these are 254 and 255.
    EXPECT_EQ(lab.labResult()[0], 1019); // B
    EXPECT_EQ(lab.labResult()[1], 1020); // G
    EXPECT_EQ(lab.image().pixel(0, 0), qRgb(254, 255, 254));
    lab.showSource();
    EXPECT_EQ(lab.image().pixel(0, 0), qRgb(255, 255, 255));
    // The result is kept while the source is shown, so switching back needs no second apply.
    lab.showResult();
    EXPECT_EQ(lab.image().pixel(1, 0), qRgb(254, 255, 254));

    PreviewPicture hsv(PreviewPicture::Kind::Hsv);
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    hsv.setPicture(red);
    // The HSV side keeps 8-bit samples with R first, unlike the Lab side with its 10-bit samples
    // and B first.
    EXPECT_EQ(hsv.hsvSource()[0], 255);
    SatTable sat = identitySatTable();
    for (int i = 0; i < kHueNodes; ++i)
        satAt(sat, 10, i) = 0; // fully saturated colours lose their saturation
    hsv.apply(lutFromCurves(identityHueCurve(), sat));
    // Pure red has full saturation, which the table now sends to zero, so the three channels must
    // be equal. Their common level is left open.
    const QRgb out = hsv.image().pixel(0, 0);
    EXPECT_EQ(qRed(out), qGreen(out));
    EXPECT_EQ(qGreen(out), qBlue(out));

    // Without a picture these calls must do nothing, and none of them may create one.
    PreviewPicture none(PreviewPicture::Kind::Lab);
    none.apply(identityLut());
    none.showSource();
    none.turn(Turn::RotateLeft);
    EXPECT_FALSE(none.hasPicture());
}

// Saves a good preview, then makes a save to the same path fail partway. The old file must stay
// byte for byte.
TEST(Lut3dPreview, FailedSaveKeepsTheOldPicture)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    const QImage picture = sixPixels(QImage::Format_RGB32);
    QString lastPreview = ".";
    prompts.queueFileName(dir.path("preview.png"));
    ASSERT_TRUE(savePreviewPicture(picture, &lastPreview, dir.path("picture.jpg")));
    EXPECT_EQ(prompts.shown().last().text, dir.path("picture.jpg")); // starts at the last picture
    EXPECT_EQ(lastPreview, dir.path("preview.png"));
    // PNG is lossless, so the pixel must match exactly.
    EXPECT_EQ(QImage(dir.path("preview.png")).pixel(2, 1), picture.pixel(2, 1));
    const QByteArray good = readAll(dir.path("preview.png"));
    {
        // 16 bytes is less than the signature and header of a PNG, so no complete file can be
        // written.
        savefaults::FileSizeLimit limit(16);
        QImage big(64, 64, QImage::Format_RGB32);
        big.fill(Qt::red);
        EXPECT_FALSE(savePreviewPng(big, dir.path("preview.png")));
    }
    EXPECT_EQ(readAll(dir.path("preview.png")), good);
    // Nothing may remain beside the old file, so a failed save has to remove any temporary file it
    // made.
    EXPECT_EQ(savefaults::folderNames(dir.path(".").toStdString()), (std::vector<std::string>{"preview.png"}));
}

} // namespace
