// Runs viewer_trial once over a small container and a plain RAW in a temporary working folder.
#include "blockstream.h"
#include "iq_test_paths.h"
#include "rawfixtures.h"

#include <QDir>
#include <cstdio>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Waits up to two minutes for the program, then returns its standard output as lines with blank
// ones left out. Standard error is printed only when the exit status is not zero. The status comes
// back through exitCode, so callers read it in a statement after the call.
QStringList runTrial(const QString &folder, const QStringList &args, int &exitCode)
{
    QProcess p;
    // File names given as relative arguments, and the config folder, are resolved against this
    // folder and not against the test's own.
    p.setWorkingDirectory(folder);
    p.start(QString::fromUtf8(VIEWER_TRIAL_PATH), args);
    // A fatal ASSERT cannot be used in a function that returns a value, so a timeout is recorded
    // here and the function goes on.
    EXPECT_TRUE(p.waitForFinished(120000));
    exitCode = p.exitCode();
    if (exitCode != 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ViewerTrial, SmokeRun)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("config"));
    fixtures::ContainerSpec spec;
    spec.width = 32;
    spec.height = 16;
    // Mode 3 stores short, mid and long frames in slots 0, 1 and 2. The viewer starts on the mid
    // frame, which is mask 4.
    spec.hdrMode = 3;
    ASSERT_TRUE(fixtures::writeFile(work.filePath("c.vxraw").toStdString(), fixtures::container(spec)));
    int rc = -1;
    // The options act in the order given. The mouse moves before the switch to the long frame, so
    // its read-out comes from the mid frame. The refused switch to "normal" raises a box but does
    // not end the run, and the save after it still happens.
    const QStringList lines = runTrial(work.path(),
                                       {"open", "c.vxraw", "--move", "3,2", "--switch", "long", "--switch", "rgb",
                                        "--press", "0,0", "--slider", "9", "--switch", "normal", "--save", "c.bmp"},
                                       rc);
    EXPECT_EQ(rc, 0);
    const std::vector<uint16_t> mid = fixtures::containerFrameSamples(spec, 1);
    const QStringList expectedStarts = {
        "shown 32x16 mask 4 type 4",
        "histogram GRAY ",
        "stat labelWinSize WindowSize: 8 x 8",
        "stat labelStatInfo BGGR (10)bits",
    };
    ASSERT_GE(lines.size(), 4);
    // The first four lines must come in this order and are compared by their beginnings only. The
    // later lines are looked up wherever they stand.
    for (int i = 0; i < expectedStarts.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expectedStarts[i])) << lines[i].toStdString();
    // Samples lie row by row, so (3, 2) in a picture 32 wide is index 2 * 32 + 3 = 67.
    EXPECT_TRUE(lines.contains(QStringLiteral("status POS:(3, 2), Luma:%1").arg(mid[2 * 32 + 3])));
    EXPECT_TRUE(lines.contains("shown 32x16 mask 8 type 4"));
    // Switching to RGB changes the type from 4 to 2 and keeps the long frame, mask 8.
    EXPECT_TRUE(lines.contains("shown 32x16 mask 8 type 2"));
    // Slider position 9 gives a window of 10 x 10, where the run started at 8 x 8.
    EXPECT_TRUE(lines.contains("stat labelWinSize WindowSize: 10 x 10"));
    EXPECT_TRUE(lines.contains("box Error / Can not set frame mode to linrear"));
    EXPECT_TRUE(QFileInfo(work.filePath("c.bmp")).size() > 0);
    EXPECT_TRUE(QFileInfo(work.filePath("config/config.ini")).exists()) << "settings written at the end";

    const UserRawFormat f = fixtures::userFormat(16, 8, 10, true);
    ASSERT_TRUE(fixtures::writeFile(work.filePath("p.raw").toStdString(),
                                    fixtures::plainRaw(f, fixtures::samplePattern(16, 8, 0, 10))));
    const QStringList cancelled = runTrial(work.path(), {"open", "p.raw", "--format-cancel"}, rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(cancelled.isEmpty());
    // The file holds 8 rows and the format claims 9, so it is too short and nothing but the box is
    // printed. The same format with 8 rows is accepted below.
    const QStringList shorter = runTrial(work.path(), {"open", "p.raw", "--format", "16,9,1,10,1,3,1,0"}, rc);
    EXPECT_EQ(shorter, QStringList{"box ERROR / Image actual size is less than expected size"});
    const QStringList exact = runTrial(work.path(), {"open", "p.raw", "--format", "16,8,1,10,1,3,1,0"}, rc);
    ASSERT_FALSE(exact.isEmpty());
    // A plain RAW has no exposure frames, hence mask 0.
    EXPECT_EQ(exact[0], "shown 16x8 mask 0 type 4");
}

TEST(ViewerTrial, BatchRunsBothDirections)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("config"));
    const UserRawFormat f = fixtures::userFormat(8, 4, 10, false);
    fixtures::Bytes capture;
    // Each frame is 8 x 4 samples of two bytes, 64 bytes, so the capture has 192. Every frame uses
    // a different pattern number, which lets the round trip below show that the right one came
    // back.
    for (int k = 0; k < 3; ++k) {
        const fixtures::Bytes frame = fixtures::plainRaw(f, fixtures::samplePattern(8, 4, k, 10));
        capture.insert(capture.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(fixtures::writeFile(work.filePath("cap.raw").toStdString(), capture));
    const QString result = work.filePath("result/");
    int rc = -1;
    // Relative names reach the window as the file dialog gives them: absolute.
    QStringList lines = runTrial(work.path(),
                                 {"batch", "raw-to-vxraw", "cap.raw", "--width", "8", "--height", "4", "--bpp", "10"}, rc);
    EXPECT_EQ(rc, 0);
    // Progress is the whole-number share of finished frames: 100 / 3 gives 33, 200 / 3 gives 66,
    // and the last frame gives 100.
    EXPECT_EQ(lines, QStringList({"box  / Open file successfully!", "progress 0",
                                  "wrote " + result + "cap_Frame000000.vxraw", "progress 33",
                                  "wrote " + result + "cap_Frame000001.vxraw", "progress 66",
                                  "wrote " + result + "cap_Frame000002.vxraw", "progress 100"}));

    lines = runTrial(work.path(), {"batch", "vxraw-to-raw", "result/cap_Frame000001.vxraw"}, rc);
    EXPECT_EQ(rc, 0);
    // The folder part of the argument is kept below the result folder, so converting
    // "result/cap_Frame000001.vxraw" writes to result/result/.
    EXPECT_EQ(lines, QStringList({"box  / Open file successfully!", "progress 0",
                                  "wrote " + result + "result/cap_Frame000001nomal.raw", "progress 100"}));
    EXPECT_EQ(fixtures::readFile((result + "result/cap_Frame000001nomal.raw").toStdString()),
              fixtures::plainRaw(f, fixtures::samplePattern(8, 4, 1, 10)))
        << "the round trip gives the frame back";

    // Refusals end with their box and exit status 1; nothing is written.
    const struct {
        QStringList args;
        QString box;
    } refusals[] = {
        {{"batch", "raw-to-vxraw", "cap.raw", "--width", "8", "--height", "4", "--bpp", "8"},
         "box Warning / Please fill in load setting first "},
        {{"batch", "raw-to-vxraw", "cap.raw", "--width", "8", "--height", "5", "--bpp", "10"},
         "box Error / The load setting is error"},
        {{"batch", "vxraw-to-raw", "cap.raw"}, "box Error / Can not find Raw Format Block! "},
        {{"batch", "raw-to-vxraw", "none.raw"}, "box Error / Open " + work.filePath("none.raw") + "failed!"},
    };
    // The second row claims 5 lines, so a frame would take 8 * 5 * 2 = 80 bytes, and 192 is not a
    // multiple of that. The third row offers a plain capture where a container is needed.
    for (const auto &r : refusals) {
        lines = runTrial(work.path(), r.args, rc);
        EXPECT_EQ(rc, 1) << r.args.join(' ').toStdString();
        EXPECT_TRUE(lines.contains(r.box)) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.join('\n').contains("wrote ")) << lines.join('\n').toStdString();
    }

    // Compact input already in the container's line layout, with a skip, a Bayer order.
    fixtures::Bytes compact;
    for (int k = 0; k < 2; ++k) {
        compact.insert(compact.end(), 4, 0xEE);
        // Eight packed 10-bit samples fill 10 bytes, padded to 256 per line, so four lines take
        // 1024 bytes. With the 4 skipped bytes a frame takes 1028. Adding k makes the two frames
        // differ.
        for (int b = 0; b < 4 * 256; ++b)
            compact.push_back(uint8_t(b * 3 + k));
    }
    ASSERT_TRUE(fixtures::writeFile(work.filePath("packed.raw").toStdString(), compact));
    lines = runTrial(work.path(),
                     {"batch", "raw-to-vxraw", "packed.raw", "--width", "8", "--height", "4", "--bpp", "10",
                      "--compact", "--align", "256", "--skip", "4", "--bayer", "2"},
                     rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(lines.contains("wrote " + result + "packed_Frame000001.vxraw")) << lines.join('\n').toStdString();
    const fixtures::Bytes second = fixtures::readFile((result + "packed_Frame000001.vxraw").toStdString());
    // The search returns the start of the block's header, or null if the tag is absent. The
    // content begins kBlockHeaderSize bytes further on.
    const uint8_t *record = findBlockInStream(second.data(), int64_t(second.size()), kTagRawFormat);
    ASSERT_TRUE(record);
    EXPECT_EQ(decodeRawFormatBlock(record + kBlockHeaderSize, kRawFormatBlockSize).bayerPattern, 2);
    const uint8_t *frame = findBlockInStream(second.data(), int64_t(second.size()), kTagNormalFrame);
    ASSERT_TRUE(frame);
    // 1028 passes the first frame and 4 more pass the second frame's skip, which leaves the last
    // 1024 bytes to compare.
    EXPECT_TRUE(std::equal(compact.begin() + 1028 + 4, compact.end(), frame + kBlockHeaderSize))
        << "the bytes after the skip, as they are";

    // An unknown mode prints nothing on standard output and exits with 2, which sets it apart from
    // a refused conversion, which exits with 1.
    EXPECT_EQ(runTrial(work.path(), {"batch", "sideways", "cap.raw"}, rc), QStringList());
    EXPECT_EQ(rc, 2);
}

TEST(ViewerTrial, CompareAndHdrCompareRuns)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("config"));
    fixtures::ContainerSpec spec;
    spec.width = 16;
    spec.height = 8;
    ASSERT_TRUE(fixtures::writeFile(work.filePath("a.vxraw").toStdString(), fixtures::container(spec)));
    const int a = fixtures::containerFrameSamples(spec, 0)[2 * 16 + 3];
    spec.hdrMode = 2;
    ASSERT_TRUE(fixtures::writeFile(work.filePath("b.vxraw").toStdString(), fixtures::container(spec)));
    // The same spec is changed and used again, so each expected sample has to be taken before the
    // next mode is set. Here slot 0 is the short frame; for the first file it was the single
    // normal one.
    const int b = fixtures::containerFrameSamples(spec, 0)[2 * 16 + 3];
    spec.hdrMode = 3;
    ASSERT_TRUE(fixtures::writeFile(work.filePath("c.vxraw").toStdString(), fixtures::container(spec)));

    int rc = -1;
    // The pane option directs the switch to pane 1, so only that pane is reported again with type
    // 2. Saving covers both panes and appends ".bmp" to the full file name.
    EXPECT_EQ(runTrial(work.path(), {"compare", "a.vxraw", "b.vxraw", "--move", "3,2", "--pane", "1", "--switch", "rgb",
                                     "--save"},
                       rc),
              QStringList({"pane 0 0-0 16x8 mask 1 type 4 bayer 3", "pane 1 0-1 16x8 mask 2 type 4 bayer 3",
                           QString("status POS0:(3, 2),Luma:%1 POS1:(3, 2),Luma:%2 ").arg(a).arg(b),
                           "pane 1 0-1 16x8 mask 2 type 2 bayer 3", "wrote " + work.filePath("a.vxraw.bmp"),
                           "wrote " + work.filePath("b.vxraw.bmp")}));
    EXPECT_EQ(rc, 0);

    EXPECT_EQ(runTrial(work.path(), {"compare", "a.vxraw"}, rc),
              QStringList{"box Warn / Please select at least  two image!!!"});
    EXPECT_EQ(rc, 1);

    const QStringList frames = {"wrote " + work.filePath("c_short.raw"), "wrote " + work.filePath("c_mid.raw"),
                                "wrote " + work.filePath("c_long.raw")};
    // The panes show the plain RAW files just written and not the container, so their mask is 0
    // and the "wrote" lines come first.
    const QStringList panes = {"pane 0 0-0 16x8 mask 0 type 4 bayer 3", "pane 1 0-1 16x8 mask 0 type 4 bayer 3",
                               "pane 2 0-2 16x8 mask 0 type 4 bayer 3"};
    const std::vector<uint16_t> shortFrame = fixtures::containerFrameSamples(spec, 0);
    // Giving values to the dialog and closing it must lead to the same files and panes.
    for (const QStringList &options : {QStringList{"--ratio", "2", "--blc", "0"}, QStringList{"--dialog-close"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QStringList lines = runTrial(work.path(), QStringList{"hdr-compare", "c.vxraw"} + options, rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(lines, frames + panes);
    }
}
