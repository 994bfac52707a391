// Capture-file names, folders, simulator names and the loaders of the noise work records.
#include "capturefiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A failed ASSERT leaves this helper but not the test that called it. The file is flushed and
// closed when f goes out of scope, so a caller may read it right after the return.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Stores each value low byte first, the order the loaders read: 1023 (0x03FF) becomes the bytes
// 255, 3 and 512 becomes 0, 2.
QByteArray words(const std::vector<uint16_t> &values)
{
    QByteArray b;
    for (uint16_t v : values) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    }
    return b;
}

std::vector<int32_t> frameOf(const int32_t *frame, int count) { return std::vector<int32_t>(frame, frame + count); }

NoiseFrameSettings sizeOf(int width, int height, int bits)
{
    NoiseFrameSettings s;
    s.width = width;
    s.height = height;
    s.rawBits = bits;
    return s;
}

TEST(CaptureNames, BaseNames)
{
    // The name runs from after the last slash to the last dot: a/b/c.d.e gives c.d, and .hidden
    // gives nothing because its one dot comes first. The dot in dir.old belongs to a folder and
    // does not cut, and a backslash is no separator.
    const std::pair<const char *, const char *> rows[] = {
        {"capture", "capture"},         {"dir.old/capture", "capture"}, {"a/b/c.d.e", "c.d"},
        {"/data/a_b.c.raw", "a_b.c"},   {"x\\y.raw", "x\\y"},           {"", ""},
        {"folder/", ""},                {".hidden", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(file_base_name(QString::fromUtf8(row.first)), QString::fromUtf8(row.second)) << row.first;
}

TEST(CaptureNames, LightNames)
{
    // A name that begins with vxisp, in either case, takes its third underscore field, so
    // vxispy_a_hz gives HZ; other names take the first. The result is upper case, and a missing or
    // empty field gives an empty string.
    const std::pair<const char *, const char *> rows[] = {
        {"VXISP_x_d65_1920", "D65"}, {"tl84_1", "TL84"}, {"cwf", "CWF"}, {"vxisp_x", ""},
        {"VxIsP_s_a_1", "A"},        {"_d65", ""},       {"vxispy_a_hz", "HZ"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(light_name_from_file_name(QString::fromUtf8(row.first)), QString::fromUtf8(row.second))
            << row.first;
}

TEST(CaptureNames, FoldersAndLists)
{
    EXPECT_EQ(dir_or_dot(QString()), QStringLiteral("."));
    EXPECT_EQ(dir_or_dot(QStringLiteral("/a")), QStringLiteral("/a"));
    EXPECT_TRUE(list_contains(QStringLiteral("D65"), {QStringLiteral("A"), QStringLiteral("D65")}));
    EXPECT_FALSE(list_contains(QStringLiteral("d65"), {QStringLiteral("D65")}));
    QTemporaryDir dir;
    EXPECT_TRUE(dir_exists(dir.path()));
    EXPECT_FALSE(dir_exists(dir.filePath(QStringLiteral("none"))));
}

TEST(CaptureNames, SensorModeOfAFolder)
{
    struct Row
    {
        std::vector<const char *> files;
        int mode;
    };
    // hcg alone gives 1, and normal, lcg and hcg together give -1, whatever their case; the other
    // rows, an empty folder among them, give 0.
    const Row rows[] = {
        {{"a_hcg_1.raw"}, 1},
        {{"a_normal_1.raw", "a_lcg_1.raw", "a_hcg_1.raw"}, -1},
        {{"a_normal_1.raw", "a_hcg_1.raw"}, 0},
        {{"a_NORMAL_1.raw", "a_Lcg_1.raw", "a_HCG_1.raw"}, -1},
        {{"a_lcg_1.raw"}, 0},
        {{}, 0},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        for (const char *f : row.files)
            writeBytes(dir.filePath(QString::fromLatin1(f)), "x");
        EXPECT_EQ(detect_sensor_mode(QDir(dir.path())), row.mode) << row.files.size();
    }
}

TEST(SimulatorNames, ExamplesOfTheNamingRule)
{
    // Each gain appears times 1024 at the end of the name, in the order 0, 3, then the two middle
    // ones: 1.5 gives 1536 and 2.0 gives 2048.
    const float gains[4] = {1.5f, 1.0f, 1.0f, 2.0f};
    struct Row
    {
        const char *name;
        int order;
        const char *expected;
    };
    // In the first row q, r and p are joined behind the gain, 2x also gives 2 x 50 = 100, and
    // 0.01s gives 10 milliseconds. The gain in front is rounded, 1.5x to 2x, while its product
    // stays 75. Times below one millisecond or missing give 1, and 1e30s is held at 2147483520,
    // the largest float below 2^31.
    const Row rows[] = {
        {"a_b_c_1920_1080_10b_2x_0.01s_p_q_r_t.vxraw", 3, "2xqrp_1920_1080_10_3_100_10_1536_2048_1024_1024.raw"},
        {"a_b_c_1920_1080_10b_2x_0.0001s_p_q_r_t.vxraw", 0, "2xqrp_1920_1080_10_0_100_1_1536_2048_1024_1024.raw"},
        {"a_b_c_640_480_12b_gain_0.5s_p_q_r", 1, "0xqrp_640_480_12_1_0_500_1536_2048_1024_1024.raw"},
        {"vxisp_s_D65_1920_1080_10b_1.5x_0.033s_p_lowL_single_1", 2,
         "2xlowLsinglep_1920_1080_10_2_75_33_1536_2048_1024_1024.raw"},
        {"short", 3, "0x____3_0_1_1536_2048_1024_1024.raw"},
        {"a_b_c_1_1_8_1x_1e30s_p_q_r", 3, "1xqrp_1_1_8_3_50_2147483520_1536_2048_1024_1024.raw"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(build_simulator_raw_name(QString::fromUtf8(row.name), row.order, gains).toStdString(), row.expected)
            << row.name;
}

TEST(ImageFiles, ListsMatchingFilesOnly)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("a.png")), "1");
    writeBytes(dir.filePath(QStringLiteral("b.jpg")), "1");
    writeBytes(dir.filePath(QStringLiteral("c.txt")), "1");
    QDir(dir.path()).mkdir(QStringLiteral("d.png"));
    // The list is appended to, not replaced: the one entry here plus two matches make the 3
    // checked below, and a call with no match leaves it at 3.
    QStringList paths{QStringLiteral("kept")};
    QStringList names;
    ASSERT_TRUE(list_image_files(QDir(dir.path()), {QStringLiteral("*.png"), QStringLiteral("*.jpg")}, paths, names));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(paths.first(), QStringLiteral("kept"));
    EXPECT_TRUE(paths.contains(dir.filePath(QStringLiteral("a.png"))));
    EXPECT_FALSE(list_image_files(QDir(dir.path()), {QStringLiteral("*.bmp")}, paths, names));
    EXPECT_EQ(paths.size(), 3);
}

class Loaders : public ::testing::Test
{
protected:
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeBytes(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(Loaders, TenBitWordsAndEightBitBytes)
{
    // 65535 does not fit in 10 bits and is still expected back unchanged: the loader neither masks
    // nor clips a word.
    const std::vector<uint16_t> values = {1023, 0, 512, 7, 300, 1, 2, 65535};
    const QString words10 = file("w.raw", words(values));
    GicCalibFrames gic;
    ASSERT_TRUE(setup_gic_calib_frames(gic, sizeOf(4, 2, 10)));
    ASSERT_TRUE(load_gic_calib_raws({words10}, gic));
    EXPECT_EQ(gic.frameCount, 1);
    EXPECT_EQ(frameOf(gic.frames[0], 8), std::vector<int32_t>(values.begin(), values.end()));
    // With 8 bits only the first width x height bytes, one per sample.
    BayernrCalibFrames nr;
    ASSERT_TRUE(setup_bayernr_calib_frames(nr, sizeOf(4, 2, 8)));
    ASSERT_TRUE(load_bayernr_calib_raws({words10, words10}, nr));
    EXPECT_EQ(nr.frameCount, 2);
    // The first four words give these eight bytes: 1023 as 255, 3, then 0 as 0, 0, 512 as 0, 2 and
    // 7 as 7, 0. The other four lie past 4 x 2 bytes.
    EXPECT_EQ(frameOf(nr.frames[1], 8), (std::vector<int32_t>{255, 3, 0, 0, 0, 2, 7, 0}));
    // The YNR loader reads one byte per sample by the output depth, whatever the RAW depth.
    ASSERT_TRUE(load_ynr_calib_raws({words10}, gic));
    EXPECT_EQ(frameOf(gic.frames[0], 8), (std::vector<int32_t>{255, 3, 0, 0, 0, 2, 7, 0}));
    free_gic_calib_buffers(gic);
    free_bayernr_calib_buffers(nr);
}

TEST_F(Loaders, ShortFilesLeaveZerosAndEveryRecordKindLoads)
{
    // Seven bytes for a frame of 3 x 2 samples, which needs twelve: three whole words and half of
    // a fourth. The odd byte 9 must not become a sample.
    const QString shortFile = file("short.raw", words({5, 6, 7}) + QByteArray(1, char(9)));
    BayertnrCalibFrames tnr;
    ASSERT_TRUE(setup_bayertnr_calib_frames(tnr, sizeOf(3, 2, 12)));
    // Filled with -1 first, so the zeros found after the load were written by the loader and not
    // left by the setup.
    for (int k = 0; k < 6; ++k)
        tnr.frames[0][k] = -1;
    ASSERT_TRUE(load_bayertnr_calib_raws({shortFile}, tnr));
    EXPECT_EQ(frameOf(tnr.frames[0], 6), (std::vector<int32_t>{5, 6, 7, 0, 0, 0}));
    BayertnrV30CalibFrames v30;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(v30, sizeOf(3, 2, 12)));
    ASSERT_TRUE(load_bayertnr_v30_calib_raws({shortFile, shortFile, shortFile, shortFile}, v30));
    EXPECT_EQ(v30.frameCount, 4);
    EXPECT_EQ(frameOf(v30.frames[3], 6), (std::vector<int32_t>{5, 6, 7, 0, 0, 0}));
    free_bayertnr_calib_buffers(tnr);
    free_bayertnr_v30_calib_buffers(v30);
}

TEST_F(Loaders, MissingSecondFileKeepsTheFirstFrameAndTheCount)
{
    const QString first = file("first.raw", words({1, 2, 3, 4}));
    GicCalibFrames r;
    ASSERT_TRUE(setup_gic_calib_frames(r, sizeOf(2, 2, 10)));
    // A count that loading one or two files would not produce, so a change made before the failure
    // would show.
    r.frameCount = 3;
    EXPECT_FALSE(load_gic_calib_raws({first, dir.filePath(QStringLiteral("absent.raw"))}, r));
    EXPECT_EQ(r.frameCount, 3);
    // Files are read in list order, so frame 0 is already replaced when the second file fails to
    // open.
    EXPECT_EQ(frameOf(r.frames[0], 4), (std::vector<int32_t>{1, 2, 3, 4}));
    free_gic_calib_buffers(r);
}

TEST_F(Loaders, LongListsAndRecordsWithoutFramesAreRefusedWithNothingLoaded)
{
    const QString f = file("f.raw", words({9, 9, 9, 9}));
    GicCalibFrames r;
    ASSERT_TRUE(setup_gic_calib_frames(r, sizeOf(2, 2, 10)));
    for (int k = 0; k < 4; ++k)
        r.frames[0][k] = 42;
    r.frameCount = 1;
    // The list is refused before its first file is read: frame 0 keeps 42 instead of taking the
    // 9s.
    EXPECT_FALSE(load_gic_calib_raws({f, f, f, f, f}, r));
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(frameOf(r.frames[0], 4), (std::vector<int32_t>{42, 42, 42, 42}));
    free_gic_calib_buffers(r);
    EXPECT_FALSE(load_gic_calib_raws({f}, r)); // released: no frames
    GicCalibFrames unset;
    EXPECT_FALSE(load_ynr_calib_raws({f}, unset));
    EXPECT_EQ(unset.frameCount, 0);
}

TEST(Latin1Copies, ZeroTerminatedLatin1Bytes)
{
    // The slash ends the hex escape, which would otherwise swallow the following a as one more
    // digit. The UTF-8 bytes c3 a9 decode to one character, the single byte e9 in Latin-1.
    char *copy = latin1_dup(QString::fromUtf8("caf\xc3\xa9/a"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), std::string("caf\xe9/a"));
    latin1_free(copy);
    latin1_free(nullptr);
    char *empty = latin1_dup(QString());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    latin1_free(empty);
}

} // namespace
