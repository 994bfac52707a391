// The FEC & LDCH page's Load listing and Save record, without widgets.
#include "fecpagecore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Checks two steps of the page that need no window: collecting pictures from folders into
// FecParameters, and turning a finished run into the calibration record. The listing tests build
// small folders in a temporary directory with touch(), whose one-byte files are enough because
// pictures are chosen by name. The record tests fill a FecRunResult by hand and inspect the
// resulting fields and the raw bytes of the mesh name.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

// Lets the tests compare contents without relying on the order in which a folder is listed.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(FecLoad, PicturesOfTheFourKindsAmongOtherFilesThenASecondFolderAppends)
{
    QTemporaryDir work;
    const QString first = work.filePath(QStringLiteral("set_a"));
    const QString second = work.filePath(QStringLiteral("set_b"));
    // A directory with a picture's suffix, which must not be listed as a picture.
    QDir().mkpath(first + QStringLiteral("/sub.png"));
    QDir().mkpath(second);
    // A5.JPG shows that the suffix is matched whatever its case; the .txt, .raw and .tif files
    // must be left out.
    for (const char *name : {"a1.jpg", "a2.jpeg", "a3.png", "a4.bmp", "A5.JPG", "notes.txt", "raw.raw", "a6.tif"})
        touch(first + '/' + name);
    touch(second + QStringLiteral("/b1.bmp"));
    // A dot inside the name: just the last suffix is removed, which leaves "b.2".
    touch(second + QStringLiteral("/b.2.png"));

    FecParameters fec;
    const QStringList added = fec_append_folder_images(fec, first);
    // The sort is case-sensitive, so the capital A comes first.
    EXPECT_EQ(sorted(added), (QStringList{"A5", "a1", "a2", "a3", "a4"}));
    EXPECT_EQ(fec.imageNames, added);
    ASSERT_EQ(fec.imagePaths.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(fec.imagePaths[i].startsWith(first + '/')) << fec.imagePaths[i].toStdString();
        EXPECT_TRUE(QFileInfo(fec.imagePaths[i]).isAbsolute());
        // Paths and names are parallel lists: entry i of one must belong to entry i of the other.
        EXPECT_EQ(QFileInfo(fec.imagePaths[i]).completeBaseName(), fec.imageNames[i]);
    }
    EXPECT_EQ(fec.imageFolderName, QStringLiteral("set_a"));

    const QStringList more = fec_append_folder_images(fec, second);
    EXPECT_EQ(sorted(more), (QStringList{"b.2", "b1"}));
    EXPECT_EQ(fec.imagePaths.size(), 7);
    EXPECT_EQ(fec.imageNames.size(), 7);
    // The second folder's names follow the five already there, in the order in which the call
    // returned them.
    EXPECT_EQ(fec.imageNames.mid(5), more);
    EXPECT_EQ(fec.imageFolderName, QStringLiteral("set_b"));

    // An empty folder adds nothing but still names the folder.
    const QString empty = work.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    EXPECT_TRUE(fec_append_folder_images(fec, empty).isEmpty());
    EXPECT_EQ(fec.imagePaths.size(), 7);
    EXPECT_EQ(fec.imageFolderName, QStringLiteral("empty"));
}

TEST(FecSave, RecordOfTheRun)
{
    FecRunResult run;
    run.imageFolderName = QStringLiteral("shots");
    // The two levels differ, so a record that swaps them or uses one for both fails.
    run.correctLevel = 128;
    run.ldchMaxLevel = 201;
    run.cx = 958.25;
    run.cy = 541.5;
    run.a0 = -640.0;
    run.a2 = 1e-4;
    run.a3 = 2e-7;
    run.a4 = -3e-10;
    const LdchCalibData d = fec_ldch_calib_data(run);
    EXPECT_STREQ(d.meshfile, "LDCH_mesh_shots");
    EXPECT_EQ(d.enable, 0);
    EXPECT_EQ(d.correct_level, 128);
    EXPECT_EQ(d.correct_level_max, 201);
    EXPECT_EQ(d.light_center[0], 958.25);
    EXPECT_EQ(d.light_center[1], 541.5);
    // The coefficients are stored in the order a0, a2, a3, a4. The exact comparisons hold only if
    // they are kept in full double precision: 1e-4 squeezed through a float would no longer be
    // equal.
    EXPECT_EQ(d.coefficient[0], -640.0);
    EXPECT_EQ(d.coefficient[1], 1e-4);
    EXPECT_EQ(d.coefficient[2], 2e-7);
    EXPECT_EQ(d.coefficient[3], -3e-10);
    // From the terminator to the end of the array every byte must be zero, so no leftover memory
    // gets into the record.
    for (size_t i = std::strlen(d.meshfile); i < sizeof d.meshfile; ++i)
        EXPECT_EQ(d.meshfile[i], 0) << i;
}

// UTF-8, cut at 255 bytes before a character that would not fit whole.
TEST(FecSave, MeshFileNameInUtf8CutOnACharacterBoundary)
{
    struct Case
    {
        QString folder;
        int bytes; // length of the record text
    };
    const QString cjk = QStringLiteral("\u68cb"); // 3 bytes
    // The prefix takes 10 of the 255 bytes, which leaves 245 for the folder name.
    const Case cases[] = {
        {QStringLiteral("caf\u00e9"), 15},          // "LDCH_mesh_" + 5 bytes
        {QString(245, QLatin1Char('x')), 255},      // exactly full
        {QString(246, QLatin1Char('x')), 255},      // one byte over: cut
        {QString(244, QLatin1Char('x')) + cjk, 254}, // 10 + 244 = 254, the 3-byte character does not fit
        {QString(242, QLatin1Char('x')) + cjk, 255}, // fits exactly
    };
    for (const Case &c : cases) {
        FecRunResult run;
        run.imageFolderName = c.folder;
        const LdchCalibData d = fec_ldch_calib_data(run);
        EXPECT_EQ(static_cast<int>(std::strlen(d.meshfile)), c.bytes) << c.folder.size();
        const QString back = QString::fromUtf8(d.meshfile);
        // The text read back must be a plain prefix of the full name; a character cut in the
        // middle would decode to the replacement character, which the next check excludes.
        EXPECT_TRUE((QStringLiteral("LDCH_mesh_") + c.folder).startsWith(back)) << c.folder.size();
        EXPECT_FALSE(back.contains(QChar::ReplacementCharacter));
    }
}
