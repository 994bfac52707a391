// The YUV capture's files: the file step's checks in order (format, then each file), the merge
// written whole before the single files go (and nothing lost when it fails), the merged name,
// and the preview of one frame read from a single file or from the merged one.
#include "capturepreview.h"
#include "captureengine_testutil.h"
#include "yuvcapturefiles.h"

#include "../../support/save_faults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using captest::RecordingSink;

// An NV12 frame of 8 x 4 with one luma value and neutral chroma.
QByteArray nv12Frame(int luma, int width = 8, int height = 4)
{
    // A full plane of luma, then half as many chroma bytes: 32 + 16 = 48 bytes at the default
    // size, the frame length used throughout these tests.
    return QByteArray(width * height, char(luma)) + QByteArray(width * height / 2, char(128));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The file closes on return, so the bytes are on disk before the caller goes on.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class YuvFileStepTest : public ::testing::Test
{
public:
    // Three good frames on disk (called again by tables to start over).
    void SetUp() override
    {
        // Both lists are appended to below, so a second call without clearing would leave six
        // entries. The settings and the sink are not reset here; a test that calls this again has
        // to see to them itself.
        names.clear();
        frames.clear();
        post = CapturePost();
        ASSERT_TRUE(QDir().mkpath("yuv"));
        for (int i = 0; i < 3; ++i) {
            names << QStringLiteral("yuv/S_frame_8_4__09300000%1.yuv").arg(i);
            frames << nv12Frame(kLumas[i]);
            // Rewriting every file also repairs what an earlier table row cut short, lengthened or
            // removed.
            ASSERT_TRUE(writeFile(names.last(), frames.last()));
        }
        post.kind = CaptureKind::Yuv;
        post.names = names;
        post.yuvWidth = 8;
        post.yuvHeight = 4;
        post.yuvFormat = QStringLiteral("NV12");
        settings.SENSOR_NAME_YUV = QStringLiteral("S");
    }

    // Builds a fresh step for each run. Results come back through post and the files on disk,
    // messages through the sink.
    void run() { yuvCaptureFileStep(clock)(post, settings, sink); }

    // Three different values make the frames distinguishable, so a wrong order in the merge or a
    // wrong offset in the preview is seen.
    static constexpr int kLumas[3] = {16, 128, 255};
    // Built from the sensor name, the frame count, the frame size and the fixed clock's
    // 09:30:00.000; changing any of these in the fixture means changing this name.
    const QString merged = QStringLiteral("yuv/merge_S_frame3_8_4_093000000.yuv");
    captest::WorkFolder folder;
    std::shared_ptr<const CaptureClock> clock = std::make_shared<FixedCaptureClock>(QTime(9, 30, 0, 0));
    QStringList names;
    QList<QByteArray> frames;
    CapturePost post;
    CaptureSettings settings;
    RecordingSink sink;
};

} // namespace

TEST_F(YuvFileStepTest, GoodFilesPassWithoutAMerge)
{
    run();
    EXPECT_TRUE(sink.lines().isEmpty()) << sink.lines().join('\n').toStdString();
    // -1 means that no file stopped the step.
    EXPECT_EQ(post.namesReached, -1);
    EXPECT_FALSE(post.fileStepFailed);
    EXPECT_TRUE(post.mergedName.isEmpty());
    EXPECT_EQ(post.names, names);
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(name));
}

TEST_F(YuvFileStepTest, TheFirstBadFileEndsTheStep)
{
    // The spoiler gets the fixture as an argument, so the table can be built once and applied to
    // files that are made anew for each row.
    struct Row {
        const char *label;
        std::function<void(YuvFileStepTest &)> spoil;
        int reached;
        QString line;
    };
    // reached counts from one and includes the bad file, so a fault in the second file gives 2.
    // The short file has 47 bytes and the long one 49, against the 48 that are needed: the length
    // must match exactly. A format or frame size that cannot be used already stops at the first
    // file.
    const Row rows[] = {
        {"unknown format", [](YuvFileStepTest &t) { t.post.yuvFormat = "NV21"; }, 1, "Not support current format"},
        {"short second file", [](YuvFileStepTest &t) { writeFile(t.names[1], t.frames[1].left(47)); }, 2,
         "Cannot convert YUV file yuv/S_frame_8_4__093000001.yuv"},
        {"long third file", [](YuvFileStepTest &t) { writeFile(t.names[2], t.frames[2] + "x"); }, 3,
         "Cannot convert YUV file yuv/S_frame_8_4__093000002.yuv"},
        {"odd width", [](YuvFileStepTest &t) { t.post.yuvWidth = 7; }, 1,
         "Cannot convert YUV file yuv/S_frame_8_4__093000000.yuv"},
        {"odd height in 4:2:0", [](YuvFileStepTest &t) { t.post.yuvHeight = 3; }, 1,
         "Cannot convert YUV file yuv/S_frame_8_4__093000000.yuv"},
        {"missing third file", [](YuvFileStepTest &t) { QFile::remove(t.names[2]); }, 3,
         "Cannot open file yuv/S_frame_8_4__093000002.yuv"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Has to run before the spoiler, which damages the files and values made here.
        SetUp();
        // Merging is switched on so that the missing merged file proves the step stopped early.
        settings.checkYUVMerge = true;
        sink.clear();
        row.spoil(*this);
        run();
        // Exactly one line: the files after the bad one are not reported.
        EXPECT_EQ(sink.lines(), QStringList{row.line});
        EXPECT_EQ(post.namesReached, row.reached);
        EXPECT_TRUE(post.fileStepFailed);
        EXPECT_FALSE(QFile::exists(merged)) << "no merge after a bad file";
    }
}

TEST_F(YuvFileStepTest, AMergeHoldsTheFramesBackToBackAndOnlyThenTheSinglesGo)
{
    settings.checkYUVMerge = true;
    run();
    EXPECT_TRUE(sink.lines().isEmpty()) << sink.lines().join('\n').toStdString();
    EXPECT_FALSE(post.fileStepFailed);
    EXPECT_EQ(post.mergedName, merged);
    // 144 bytes without any header or gap, in the order of the names.
    EXPECT_EQ(readFile(merged), frames[0] + frames[1] + frames[2]);
    for (const QString &name : names)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    // The listing also shows that no other visible file is left beside the merge.
    EXPECT_EQ(QDir("yuv").entryList(QDir::Files), QStringList{"merge_S_frame3_8_4_093000000.yuv"});
}

TEST_F(YuvFileStepTest, OneFrameIsNotMerged)
{
    settings.checkYUVMerge = true;
    // Only the list is shortened. All three files stay on disk, so a count of 3 below means that
    // nothing was added or removed.
    post.names = names.mid(0, 1);
    run();
    EXPECT_TRUE(post.mergedName.isEmpty());
    EXPECT_TRUE(QFile::exists(names[0]));
    EXPECT_EQ(QDir("yuv").entryList(QDir::Files).size(), 3);
}

TEST_F(YuvFileStepTest, AFolderAtTheMergedNameKeepsEverySingle)
{
    settings.checkYUVMerge = true;
    // A folder cannot be opened for writing as a file, which makes the merge fail after all the
    // checks have passed.
    ASSERT_TRUE(QDir().mkpath(merged));
    run();
    EXPECT_TRUE(post.fileStepFailed);
    // Together with fileStepFailed this tells a failed merge from a bad file, which would leave
    // its position here.
    EXPECT_EQ(post.namesReached, -1) << "every file was checked";
    EXPECT_TRUE(post.mergedName.isEmpty());
    ASSERT_EQ(sink.lines().size(), 1);
    EXPECT_TRUE(sink.lines()[0].startsWith("Cannot open file " + merged + ": ")) << sink.lines()[0].toStdString();
    EXPECT_TRUE(sink.lines()[0].contains("Is a directory"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(names[i]), frames[i]);
}

TEST_F(YuvFileStepTest, AMergeCutByTheFileSizeLimitKeepsEverySingleAndTheOldMergedFile)
{
    settings.checkYUVMerge = true;
    // Two frames make 96 bytes and fit under the limit of 100, so the merge breaks off in the
    // third. The child's memory is lost to this process, so post and sink are judged in the child
    // and the verdict comes back as its exit code.
    ASSERT_TRUE(writeFile(merged, "the old merge"));
    // The limit holds for the whole process: the merge runs in a child of its own.
    EXPECT_EXIT(
        {
            savefaults::FileSizeLimit limit(100); // a frame is 48 bytes
            run();
            const bool reported = sink.lines().size() == 1 && sink.lines()[0].startsWith("Cannot open file " + merged + ": ")
                                  && sink.lines()[0].contains("File too large");
            _exit(post.fileStepFailed && post.mergedName.isEmpty() && reported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The old content survives only if the new merge does not write over it directly before it is
    // complete.
    EXPECT_EQ(readFile(merged), "the old merge");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(names[i]), frames[i]);
    // Three singles and the old merge. Hidden files are counted too, so a leftover whose name
    // starts with a dot would be noticed.
    EXPECT_EQ(QDir("yuv").entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary left";
}

TEST_F(YuvFileStepTest, APreviewReadsItsFrameFromTheSingleOrTheMergedFile)
{
    // The explicit length is needed because the first literal starts with a zero byte and would
    // otherwise be taken as empty. 0x82 is 130, the grey that luma 128 converts to.
    const QByteArray black("\x00\x00\x00", 3), grey("\x82\x82\x82", 3), white("\xff\xff\xff", 3);
    const QByteArray expected[3] = {black, grey, white};
    for (int i = 0; i < 3; ++i) {
        QByteArray rgb;
        QString line;
        ASSERT_TRUE(loadYuvPreviewFrame(yuvFrameSource(names, QString(), i, 48), "NV12", 8, 4, &rgb, &line));
        // One pixel repeated for all 8 x 4 = 32 places, 96 bytes in total.
        EXPECT_EQ(rgb, expected[i].repeated(32));
    }
    // The merge removes the single files, so the reads that follow can succeed only from the
    // merged one.
    settings.checkYUVMerge = true;
    run();
    // Out of order, so each read has to seek to its own offset; frame 2 starts at byte 96.
    for (int i : {2, 0, 1}) {
        QByteArray rgb;
        QString line;
        const YuvFrameSource source = yuvFrameSource(names, merged, i, 48);
        EXPECT_EQ(source.offset, 48 * i);
        ASSERT_TRUE(loadYuvPreviewFrame(source, "NV12", 8, 4, &rgb, &line)) << line.toStdString();
        EXPECT_EQ(rgb, expected[i].repeated(32));
    }

    // Frame 3 would start at byte 144, the very end of the merged file. It opens but yields no
    // frame, hence the convert message, and the caller's buffer keeps its content.
    QByteArray rgb("kept");
    QString line;
    EXPECT_FALSE(loadYuvPreviewFrame(yuvFrameSource(names, merged, 3, 48), "NV12", 8, 4, &rgb, &line));
    EXPECT_EQ(line, "Cannot convert YUV file " + merged);
    EXPECT_EQ(rgb, "kept");
    // Without a merged name the source is the single file again, which the merge has removed, so
    // this time opening fails.
    EXPECT_FALSE(loadYuvPreviewFrame(yuvFrameSource(names, QString(), 0, 48), "NV12", 8, 4, &rgb, &line));
    EXPECT_EQ(line, "Cannot open file " + names[0]);
}

TEST(CapturePreview, ListItemsNameTheFileAfterItsLastSeparator)
{
    EXPECT_EQ(capturedListItemName("./raw_capture//yuv/S_frame_64_32__093000000.yuv"), "S_frame_64_32__093000000.yuv");
    EXPECT_EQ(capturedListItemName("C:\\captures\\a.yuv"), "a.yuv");
    // Both kinds of separator count and the later one wins, whichever it is.
    EXPECT_EQ(capturedListItemName("dir\\x/b.yuv"), "b.yuv");
    EXPECT_EQ(capturedListItemName("plain.yuv"), "plain.yuv");
    EXPECT_EQ(mergedYuvName("F", "S", 3, 1920, 1080, "123456789"), "F/merge_S_frame3_1920_1080_123456789.yuv");
}
