// The online capture's rules: the ISP gain's snapping, the ISO items, and the multi-frame
// averaging step (the average written whole before the other frames go, nothing lost when the
// write fails or a file is no plain frame).
#include "captureengine_testutil.h"
#include "onlinecapturefiles.h"

#include "../../support/save_faults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <unistd.h>

namespace {

using captest::RecordingSink;

// A frame is 4 x 2 samples of two bytes, 16 bytes in all. The tests that cut a file to 15 bytes,
// lengthen it to 17 or limit it to 10 depend on that size.
constexpr int kWidth = 4;
constexpr int kHeight = 2;

// A plain frame of 16-bit little-endian samples, the first one `first`, the others `rest`.
QByteArray plainFrame(int first, int rest, int samples = kWidth * kHeight)
{
    QByteArray bytes;
    for (int i = 0; i < samples; ++i) {
        const int v = i == 0 ? first : rest;
        // The low byte goes first, so 300 becomes 0x2C, 0x01. Values have to lie in 0..65535.
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    return bytes;
}

int sampleAt(const QByteArray &bytes, int index)
{
    // The casts stop sign extension: where char is signed, 250 is stored as 0xFA and would
    // otherwise read as -6 and flood the upper bits. The index must be below half the byte count,
    // as nothing here checks it.
    return quint8(bytes[2 * index]) | (quint8(bytes[2 * index + 1]) << 8);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, and its nine bytes
    // cannot equal a 16-byte frame. A folder at the path gives the marker too.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString frameName(int i)
{
    return QStringLiteral("raw/vxisp_cam_D65_4_2_10bpp_1.00x_0.0100s_normal_lowL_single_09300000%1.raw").arg(i);
}

QString averagedName(int i)
{
    // Same as frameName but for "multiple" in place of "single", so it is the name the step should
    // derive from frame i.
    return QStringLiteral("raw/vxisp_cam_D65_4_2_10bpp_1.00x_0.0100s_normal_lowL_multiple_09300000%1.raw").arg(i);
}

QStringList folderFiles()
{
    // Hidden files are listed as well, so a temporary with a leading dot would show up in the
    // counts.
    return QDir(QStringLiteral("raw")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The step edits `post` in place and reports to `sink`, while `contents` stays parallel to the
// names `frames` laid out. A test calls `frames`, changes what it needs, calls `run` and then
// compares the post, the folder and the sink.
class OnlineAverageTest : public ::testing::Test
{
public:
    // Frames on disk with the given first samples (the others 64 + index).
    void frames(const QList<int> &firsts)
    {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("raw")));
        // A fresh post drops the names of an earlier call, but the files of that call stay on
        // disk. Tests that call this in a loop therefore remove the raw folder first.
        post = CapturePost();
        post.kind = CaptureKind::Online;
        post.rawWidth = kWidth;
        post.rawHeight = kHeight;
        post.rawBits = 10;
        post.rawFormatCode = 0x80;
        contents.clear();
        for (int i = 0; i < firsts.size(); ++i) {
            post.names << frameName(i);
            post.formats << 0x80;
            // The other samples differ per frame, so the average shows whether all frames took
            // part: 64, 65, 66 and 67 give 65.5.
            contents << plainFrame(firsts[i], 64 + i);
            ASSERT_TRUE(writeFile(post.names.last(), contents.last()));
        }
        settings.ONLINE_MULTI_FRAME_ON_OFF = true;
    }
    void run(const std::atomic<bool> *stop = nullptr) { averageOnlineFrames(post, settings, sink, stop); }
    // Every captured frame still holds what was captured.
    void expectFramesKept(const QStringList &names)
    {
        EXPECT_EQ(post.names, names);
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(readFile(names[i]), contents[i]) << names[i].toStdString();
    }

    captest::WorkFolder folder;
    CapturePost post;
    CaptureSettings settings;
    RecordingSink sink;
    QList<QByteArray> contents;
};

TEST(OnlineIspGain, SnapsToPowersOfTwoInTheDirectionOfTheChange)
{
    // A rise goes to the next power up (3 from 1 gives 4), a fall to the next one down (3 from 4
    // gives 2). A hair above a power still counts as that power: 2.00001 gives 2, not 4. The
    // unchanged value and the values outside 1..128 (0.5 and 129) report no change.
    const struct {
        double value;
        int previous;
        bool changes;
        double snapped;
    } rows[] = {
        {3, 1, true, 4},     {3, 4, true, 2},     {4.5, 4, true, 8},   {1, 2, true, 1},
        {4, 4, false, 0},    {128, 64, true, 128}, {100, 128, true, 64}, {2.00001, 1, true, 2},
        {129, 128, false, 0}, {0.5, 1, false, 0},  {4, 1, true, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " from " << row.previous);
        // No row expects -1, so a reported change that leaves the output unwritten fails the
        // comparison.
        double snapped = -1;
        EXPECT_EQ(snapOnlineIspGain(row.value, row.previous, &snapped), row.changes);
        if (row.changes)
            EXPECT_EQ(snapped, row.snapped);
    }
}

TEST(OnlineBlcIso, ItemsAreTheIsoOverFiftyRoundedHalvesUp)
{
    // 75 / 50 is 1.5 and goes up to 2x, while 124 / 50 is 2.48 and stays at 2x.
    EXPECT_EQ(blcIsoItemText(50), "1x");
    EXPECT_EQ(blcIsoItemText(75), "2x");
    EXPECT_EQ(blcIsoItemText(124), "2x");
    EXPECT_EQ(blcIsoItemText(400), "8x");
    EXPECT_EQ(blcIsoItemText(0), "0x");
}

TEST(OnlineMultiFrameName, EverySingleOfTheFileNameOnly)
{
    // The folder keeps its name, otherwise the average would land in another directory than its
    // frames. The match is case sensitive.
    EXPECT_EQ(multiFrameName("a/single/x_single_single_1.raw"), "a/single/x_multiple_multiple_1.raw");
    EXPECT_EQ(multiFrameName("x_Single_1.raw"), "x_Single_1.raw");
}

TEST_F(OnlineAverageTest, FourFramesKeepIndexTwoAndAddTheirAverage)
{
    // The surviving frame sits at count / 2 in the cases tested: index 2 of four, 1 of two, 0 of
    // one.
    frames({100, 200, 300, 400});
    run();
    EXPECT_EQ(post.names, (QStringList{frameName(2), averagedName(2)}));
    EXPECT_EQ(post.formats, (QList<quint16>{0x80, 0x80}));
    // The folder is sorted by name and "multiple" comes before "single", hence the reverse of the
    // order in the post.
    EXPECT_EQ(folderFiles(), (QStringList{QFileInfo(averagedName(2)).fileName(), QFileInfo(frameName(2)).fileName()}));
    EXPECT_EQ(readFile(frameName(2)), contents[2]);
    const QByteArray average = readFile(averagedName(2));
    ASSERT_EQ(average.size(), kWidth * kHeight * 2);
    EXPECT_EQ(sampleAt(average, 0), 250);
    EXPECT_EQ(sampleAt(average, 1), 66); // 64..67: 65.5, halves to even
    EXPECT_EQ(sink.lines(), (QStringList{"Multi-Frame processing....", "Multi-Frame process complete."}));
}

TEST_F(OnlineAverageTest, HalvesRoundToTheEvenNeighbour)
{
    // 2.5 goes down to 2 and 3.5 up to 4. The pair of 65535 sums to 131070, which needs an
    // accumulator wider than 16 bits.
    const struct {
        int a, b, average;
    } rows[] = {{2, 3, 2}, {3, 4, 4}, {65535, 65535, 65535}, {0, 1, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " and " << row.b);
        QDir(QStringLiteral("raw")).removeRecursively();
        frames({row.a, row.b});
        run();
        ASSERT_EQ(post.names, (QStringList{frameName(1), averagedName(1)}));
        EXPECT_EQ(sampleAt(readFile(averagedName(1)), 0), row.average);
        EXPECT_FALSE(QFile::exists(frameName(0)));
    }
}

TEST_F(OnlineAverageTest, OneFrameGetsItsTwin)
{
    frames({123});
    run();
    EXPECT_EQ(post.names, (QStringList{frameName(0), averagedName(0)}));
    EXPECT_EQ(post.formats.size(), 2) << "the formats stay parallel to the names";
    // The average of one frame is that frame, byte for byte.
    EXPECT_EQ(readFile(averagedName(0)), contents[0]);
}

TEST_F(OnlineAverageTest, NothingWithoutTheMultiFrameBoxOrWithVXRawV2)
{
    frames({1, 2, 3});
    settings.ONLINE_MULTI_FRAME_ON_OFF = false;
    run();
    // Now the box is on and the container switch alone has to hold the step back.
    post.vxRawV2 = 1;
    settings.ONLINE_MULTI_FRAME_ON_OFF = true;
    run();
    expectFramesKept({frameName(0), frameName(1), frameName(2)});
    EXPECT_EQ(folderFiles().size(), 3);
    EXPECT_TRUE(sink.lines().isEmpty());

    // A post without names must not even produce the "processing" line.
    post = CapturePost();
    run();
    EXPECT_TRUE(sink.lines().isEmpty());
}

TEST_F(OnlineAverageTest, FilesThatAreNoPlainFrameKeepEveryFrame)
{
    struct Row {
        const char *name;
        std::function<void(OnlineAverageTest &)> spoil;
    };
    const Row rows[] = {
        {"short", [](OnlineAverageTest &) { ASSERT_TRUE(writeFile(frameName(1), plainFrame(1, 1).left(15))); }},
        {"long", [](OnlineAverageTest &) { ASSERT_TRUE(writeFile(frameName(3), plainFrame(1, 1) + "x")); }},
        {"two exposures", [](OnlineAverageTest &t) { t.post.formats[0] = 0x90; }},
        {"container name", [](OnlineAverageTest &t) {
             // The file and the post are renamed together, so the file is still there and what
             // differs is the name's ending.
             QFile::rename(frameName(2), frameName(2) + ".vxraw");
             t.post.names[2] += ".vxraw";
         }},
        {"folder", [](OnlineAverageTest &) {
             QFile::remove(frameName(1));
             ASSERT_TRUE(QDir().mkpath(frameName(1)));
         }},
        {"no size", [](OnlineAverageTest &t) { t.post.rawWidth = 0; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(QStringLiteral("raw")).removeRecursively();
        sink.clear();
        frames({10, 20, 30, 40});
        row.spoil(*this);
        // The reference contents are read after the spoiling, because the step must keep the files
        // as it found them. The folder row reads as the marker both before and after.
        for (int i = 0; i < 4; ++i)
            contents[i] = readFile(post.names[i]);
        const QStringList before = post.names;
        run();
        expectFramesKept(before);
        EXPECT_FALSE(QFile::exists(averagedName(2)));
        ASSERT_EQ(sink.lines().size(), 2);
        EXPECT_EQ(sink.lines()[0], "Multi-Frame processing....");
        EXPECT_TRUE(sink.lines()[1].startsWith("Multi-Frame skipped: ")) << sink.lines()[1].toStdString();
    }
}

TEST_F(OnlineAverageTest, AWriteCutByTheFileSizeLimitKeepsEveryFrame)
{
    frames({10, 20, 30, 40});
    // An average already at the target shows whether a failed write harms the file it was to
    // replace.
    ASSERT_TRUE(writeFile(averagedName(2), "an older average"));
    // The limit holds for the whole process: the step runs in a child of its own.
    EXPECT_EXIT(
        {
            savefaults::FileSizeLimit limit(10); // a frame is 16 bytes
            run();
            const QStringList lines = sink.lines();
            const bool reported = lines.size() == 2 && lines[1].startsWith("Cannot open file " + averagedName(2) + ": ")
                                  && lines[1].contains("File too large");
            _exit(reported && post.names.size() == 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's changes to the post and the sink are lost with it, so its messages are checked
    // inside. The disk is shared, so the files are checked here.
    expectFramesKept({frameName(0), frameName(1), frameName(2), frameName(3)});
    EXPECT_EQ(readFile(averagedName(2)), "an older average");
    // Four frames and the older average make five.
    EXPECT_EQ(folderFiles().size(), 5) << "no temporary left";
}

TEST_F(OnlineAverageTest, AStopBeforeTheWriteKeepsEveryFrame)
{
    frames({10, 20, 30});
    const std::atomic<bool> stop {true};
    run(&stop);
    expectFramesKept({frameName(0), frameName(1), frameName(2)});
    EXPECT_EQ(folderFiles().size(), 3);
}

TEST_F(OnlineAverageTest, TheStepStopsOnceTheFlagIsSet)
{
    frames({10, 20});
    // The flag is shared with the step and read at each call, not copied when the step is made:
    // the same step object refuses while it is set and averages once it is cleared.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const CaptureFileStep step = onlineCaptureFileStep(stop);
    stop->store(true);
    step(post, settings, sink);
    expectFramesKept({frameName(0), frameName(1)});
    stop->store(false);
    step(post, settings, sink);
    EXPECT_EQ(post.names, (QStringList{frameName(1), averagedName(1)}));
}

} // namespace
