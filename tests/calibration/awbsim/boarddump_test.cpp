// Board RGB dumps: the word layout, the name fields, the geometry rules, the two encodings with
// short, long and garbled files, and the load that runs the V32 model on a dump.
#include "awbsim_fixture.h"
#include "boarddumpwriters.h"

#include <gtest/gtest.h>

using namespace awbsimtest;

// Red is the top 10 bits and blue the low 10, each scaled by 4, with 12 bits of green between. For
// 0x12345678 the top bits are 72, so r = 288; bits 10 to 21 are 0xD15, so g = 3349; the low bits
// are 632, so b = 2528. The scale is why red and blue stop at 4092 while green reaches 4095.
TEST(BoardDumpWord, Layout)
{
    struct Case
    {
        uint32_t word;
        int r, g, b;
    } cases[] = {
        {0x00000000u, 0, 0, 0},       {0xFFFFFFFFu, 4092, 4095, 4092}, {1u << 10, 0, 1, 0},
        {1u << 22, 4, 0, 0},          {0x12345678u, 288, 3349, 2528}, {0x3FFu, 0, 0, 4092},
    };
    for (const Case &c : cases) {
        const AwbDumpPixel p = awbsim_unpack_dump_word(c.word);
        EXPECT_EQ(p.r, c.r) << std::hex << c.word;
        EXPECT_EQ(p.g, c.g) << std::hex << c.word;
        EXPECT_EQ(p.b, c.b) << std::hex << c.word;
        EXPECT_EQ(pack_dump_word(p.r, p.g, p.b), c.word) << std::hex << c.word;
    }
}

// Only the last path component is split at underscores, and fields count by position from 0: width
// at 2, height at 3, downscale at 4. In "awb__rgb_w64_h48_ds2.dat" the empty field 1 shifts the
// rest, so "h48" lands in the downscale slot. The extension is not cut off, so a last field keeps
// it, as in "ds0.dat".
TEST(BoardDumpName, Fields)
{
    // The has flags and the numbers are separate: "w12ab", "h10.dat" and "h-5" set the flag but
    // read as 0, because the letter is not followed by digits alone.
    struct Case
    {
        const char *path;
        bool hasWidth;
        int width;
        bool hasHeight;
        int height;
        const char *downscale;
    } cases[] = {
        {"awb_rgb_w1920_h1080_ds1_0.dat2", true, 1920, true, 1080, "ds1"},
        {"/board/dir_x/awb_rgb_w640_h480_ds0.dat", true, 640, true, 480, "ds0.dat"},
        {"awb__rgb_w64_h48_ds2.dat", false, 0, false, 0, "h48"}, // the empty field counts
        {"awb_rgb_w12ab_h10_ds1_0.dat", true, 0, true, 10, "ds1"},
        {"awb_rgb_wow_h10.dat", false, 0, true, 0, ""}, // a second "w": not a width field
        {"awb_rgb.dat", false, 0, false, 0, ""},
        {"awb_rgb_x640_h-5_ds1_z.dat2", false, 0, true, 0, "ds1"},
    };
    for (const Case &c : cases) {
        const AwbDumpNameFields f = awbsim_dump_name_fields(c.path);
        EXPECT_EQ(f.hasWidth, c.hasWidth) << c.path;
        EXPECT_EQ(f.width, c.width) << c.path;
        EXPECT_EQ(f.hasHeight, c.hasHeight) << c.path;
        EXPECT_EQ(f.height, c.height) << c.path;
        EXPECT_EQ(f.downscale, c.downscale) << c.path;
    }
}

// A recognised downscale field decides the step; otherwise windSize and the image width do. cols
// and rows are hSize / dx and vSize / dy. With ds2 under Full the step is 16 x 8, so 1920 x 1080
// gives 120 x 135. Generation2 does not take ds2 from the name, and windSize 0 then gives 4 x 4,
// hence 480 x 270.
TEST(BoardDumpGeometry, RulesAndFields)
{
    struct Case
    {
        const char *field;
        AwbDumpRule rule;
        uint32_t windSize, hSize, vSize;
        int dx, dy, cols, rows;
    } cases[] = {
        {"ds0", AwbDumpRule::Generation2, 1, 1920, 1080, 4, 4, 480, 270},
        {"ds1", AwbDumpRule::Generation2, 0, 1920, 1080, 8, 8, 240, 135},
        {"ds1", AwbDumpRule::Full, 0, 1920, 1080, 8, 8, 240, 135},
        {"ds2", AwbDumpRule::Full, 0, 1920, 1080, 16, 8, 120, 135},
        {"ds2", AwbDumpRule::Generation2, 0, 1920, 1080, 4, 4, 480, 270}, // register rule
        {"ds0.dat", AwbDumpRule::Full, 1, 1920, 1080, 8, 8, 240, 135},    // the extension spoils it
        {"", AwbDumpRule::Full, 0, 1920, 1080, 4, 4, 480, 270},
        {"", AwbDumpRule::Full, 2, 1920, 1080, 16, 8, 120, 135},
        {"", AwbDumpRule::Generation2, 2, 1920, 1080, 8, 8, 240, 135},
        {"", AwbDumpRule::Full, 5, 1920, 1080, 8, 8, 240, 135},
        {"", AwbDumpRule::Full, 0, 2592, 1944, 8, 8, 324, 243}, // wider than 2560
        {"", AwbDumpRule::Generation2, 2, 1000, 2600, 8, 8, 125, 325},
        {"ds0", AwbDumpRule::Full, 1, 2592, 1944, 4, 4, 648, 486}, // the name wins over 2560
    };
    for (const Case &c : cases) {
        const AwbDumpGeometry g = awbsim_dump_geometry(c.field, c.rule, c.windSize, c.hSize, c.vSize);
        const std::string what = std::string(c.field) + " " + std::to_string(c.windSize) + " " +
                                 std::to_string(c.hSize) + (c.rule == AwbDumpRule::Full ? " full" : " gen2");
        EXPECT_EQ(g.dx, c.dx) << what;
        EXPECT_EQ(g.dy, c.dy) << what;
        EXPECT_EQ(g.cols, c.cols) << what;
        EXPECT_EQ(g.rows, c.rows) << what;
    }
}

// The match is case-sensitive and ignores a dot in a directory name, so "x.DAT" and "dir.dat/file"
// have no kind.
TEST(BoardDumpKind, Extensions)
{
    EXPECT_EQ(awbsim_kind_of_path("a/b.raw"), kAwbSimKindRaw);
    EXPECT_EQ(awbsim_kind_of_path("a/b.vxraw"), kAwbSimKindVxraw);
    EXPECT_EQ(awbsim_kind_of_path("x.dat"), kAwbSimKindDat);
    EXPECT_EQ(awbsim_kind_of_path("x.dat2"), kAwbSimKindDat2);
    EXPECT_EQ(awbsim_kind_of_path("x.DAT"), kAwbSimKindNone);
    EXPECT_EQ(awbsim_kind_of_path("x.png"), kAwbSimKindNone);
    EXPECT_EQ(awbsim_kind_of_path("dir.dat/file"), kAwbSimKindNone);
}

// Text words are hex tokens of one to eight digits between white space, without 0x; binary words
// are four bytes, lowest first. What follows the wanted count is ignored, so neither "zz" after
// the second word nor a ninth byte does harm. A count of 0 succeeds on empty input.
TEST(BoardDumpDecode, TextAndBinary)
{
    struct Case
    {
        const char *what;
        int kind;
        // Binary rows pass an explicit length because they hold zero bytes; a bare literal would
        // end at the first one, after 5 of the 8 bytes in "dat2 words".
        std::string bytes;
        size_t count;
        bool ok;
        std::vector<uint32_t> words;
    } cases[] = {
        {"dat lines", kAwbSimKindDat, "12345678\nffffffff\n00000400\n", 3, true, {0x12345678u, 0xFFFFFFFFu, 0x400u}},
        {"dat blanks and short tokens", kAwbSimKindDat, "  1\r\n\t2 3", 3, true, {1, 2, 3}},
        {"dat extra words ignored", kAwbSimKindDat, "1\n2\n3\nzz\n", 2, true, {1, 2}},
        {"dat short", kAwbSimKindDat, "1\n2\n", 3, false, {}},
        {"dat not hex", kAwbSimKindDat, "1\n0x2\n3\n", 3, false, {}},
        {"dat nine digits", kAwbSimKindDat, "123456789\n2\n3\n", 3, false, {}},
        {"dat empty", kAwbSimKindDat, "", 1, false, {}},
        {"dat2 words", kAwbSimKindDat2, std::string("\x78\x56\x34\x12\x01\x00\x00\x00", 8), 2, true, {0x12345678u, 1}},
        {"dat2 long", kAwbSimKindDat2, std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03", 9), 2, true, {1, 2}},
        {"dat2 short", kAwbSimKindDat2, std::string("\x01\x00\x00\x00\x02\x00\x00", 7), 2, false, {}},
        {"no words wanted", kAwbSimKindDat2, "", 0, true, {}},
        {"other kind", kAwbSimKindRaw, "1\n", 1, false, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> words;
        EXPECT_EQ(awbsim_decode_dump(c.bytes.data(), c.bytes.size(), c.kind, c.count, &words), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(words, c.words) << c.what;
    }
}

TEST(BoardDumpFile, ReadsWhatItNeedsAndRefusesShortFiles)
{
    TmpWorkDir dir;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 100; ++i)
        words.push_back(i * 0x01010101u);
    ASSERT_TRUE(write_dump_dat("a.dat", words));
    ASSERT_TRUE(write_dump_dat2("a.dat2", words));
    for (const char *path : {"a.dat", "a.dat2"}) {
        const int kind = awbsim_kind_of_path(path);
        // One vector serves all three reads, which shows that a read replaces old contents, 100
        // words down to 60, and that a refused one, a single word past the end, leaves it empty.
        std::vector<uint32_t> got;
        EXPECT_TRUE(awbsim_read_dump_file(path, kind, 100, &got)) << path;
        EXPECT_EQ(got, words) << path;
        EXPECT_TRUE(awbsim_read_dump_file(path, kind, 60, &got)) << path;
        EXPECT_EQ(got.size(), 60u) << path;
        EXPECT_FALSE(awbsim_read_dump_file(path, kind, 101, &got)) << path;
        EXPECT_TRUE(got.empty()) << path;
    }
    std::vector<uint32_t> got;
    EXPECT_FALSE(awbsim_read_dump_file("missing.dat", kAwbSimKindDat, 1, &got));
    // A count far beyond the file is refused without taking its memory first.
    EXPECT_FALSE(awbsim_read_dump_file("a.dat2", kAwbSimKindDat2, size_t(1) << 40, &got));
}

// Rows come before columns in the call, so the two words sit side by side. Channel 0 is blue and
// channel 2 red: 0x12345678 is stored as 2528, 3349, 288.
TEST(BoardDumpImage, ChannelsInBgrOrder)
{
    const cv::Mat image = awbsim_dump_image({0x12345678u, 0xFFFFFFFFu}, 1, 2);
    ASSERT_EQ(image.type(), CV_16UC3);
    const cv::Vec3w first = image.at<cv::Vec3w>(0, 0);
    EXPECT_EQ(first[0], 2528);
    EXPECT_EQ(first[1], 3349);
    EXPECT_EQ(first[2], 288);
    EXPECT_EQ(image.at<cv::Vec3w>(0, 1)[2], 4092);
}

namespace {

// Holds what one load needs and what it leaves behind. The log only grows, so a test that expects
// exact lines needs a fresh object, and dumpImage starts non-empty so that a refused load can be
// seen to clear it.
struct DumpLoad
{
    ModelV32 model;
    std::unique_ptr<AwbCalibDataV32> record = grey_record_v32();
    cv::Mat dumpImage = cv::Mat(3, 3, CV_16UC3);
    std::vector<std::string> log;

    // rawWidth and rawHeight serve names without size fields; a size in the name is used instead.
    AwbSimRun load(const std::string &path, AwbDumpRule rule = AwbDumpRule::Full, int rawWidth = 1920,
                   int rawHeight = 1080)
    {
        return awbsim_load_board_dump(&model.m, *record, path, awbsim_kind_of_path(path), rule, rawWidth, rawHeight, 3,
                                      &dumpImage, [this](const std::string &line) { log.push_back(line); });
    }
};

// The value should be a multiple of 4 up to 4092, since red and blue keep only 10 bits and would
// otherwise not come back equal to green. 2048 is stored as 512, 2048, 512.
std::vector<uint32_t> grey_words(size_t count, int value)
{
    return std::vector<uint32_t>(count, pack_dump_word(value, value, value));
}

} // namespace

TEST(BoardDumpLoad, RunsTheModelAtTheNamedGeometry)
{
    TmpWorkDir dir;
    DumpLoad load;
    // 1920 x 1080 named, ds1: 240 x 135 words.
    const std::string path = "awb_rgb_w1920_h1080_ds1_0.dat2";
    ASSERT_TRUE(write_dump_dat2(path, grey_words(240 * 135, 2048)));
    const AwbSimRun run = load.load(path);
    // ran and status are separate answers: a load can reach the model, so ran is true, and still
    // have its window refused in status.
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(load.log.empty());
    EXPECT_EQ(load.dumpImage.cols, 240);
    EXPECT_EQ(load.dumpImage.rows, 135);
    // The model's window is 1920 x 1080 at 4 x 4, but it reads only the 240 x 135 it is given.
    EXPECT_EQ(load.model.m.registers.sw_rawawb_h_size, 1920);
    EXPECT_EQ(load.model.m.previewImage.cols, 240);
    // The LL forces 64-bit arithmetic: 32400 * 250047 is 8101522800, too large for a 32-bit int,
    // and the shift brings it to 31646573.
    EXPECT_EQ(load.model.m.results.lightStats[0][0].wpNum, (240LL * 135 * 250047) >> 8);
    EXPECT_FALSE(read_file("tmp/MeasureResult.txt").empty());
    EXPECT_FALSE(read_file("tmp/config_vxisp_demo_s.txt").empty());
}

// 64 x 64 at ds0 wants 16 x 16 = 256 words. The garbled text is as long as 256 eight-digit lines,
// so its digits and not its length get it refused; the short binary has 1020 of 1024 bytes. Each
// failure logs the same single line and stops before the model runs.
TEST(BoardDumpLoad, RefusedFiles)
{
    struct Case
    {
        const char *what;
        const char *name;
        std::string bytes;
    } cases[] = {
        {"short text", "awb_rgb_w64_h64_ds0_0.dat", "00000000\n00000001\n"},
        {"garbled text", "awb_rgb_w64_h64_ds0_0.dat", std::string(256 * 9, 'g')},
        {"short binary", "awb_rgb_w64_h64_ds0_0.dat2", std::string(255 * 4, '\0')},
        {"missing file", "awb_rgb_w64_h64_ds0_1.dat2", ""},
    };
    for (const Case &c : cases) {
        TmpWorkDir dir;
        DumpLoad load;
        if (std::string(c.what) != "missing file")
            ASSERT_TRUE(write_bytes(c.name, c.bytes));
        const AwbSimRun run = load.load(c.name);
        EXPECT_FALSE(run.ran) << c.what;
        ASSERT_EQ(load.log.size(), 1u) << c.what;
        EXPECT_EQ(load.log[0], std::string("->ERROR(AWB): Can not load rgb ") + c.name) << c.what;
        EXPECT_TRUE(load.dumpImage.empty()) << c.what;
    }
}

TEST(BoardDumpLoad, LongFilesAndSmallWindows)
{
    TmpWorkDir dir;
    {
        DumpLoad load; // 64 x 64 at ds0: 16 x 16 words wanted, 400 given
        // The 144 words beyond the 256 wanted are ignored.
        ASSERT_TRUE(write_dump_dat("awb_rgb_w64_h64_ds0_0.dat", grey_words(400, 2048)));
        const AwbSimRun run = load.load("awb_rgb_w64_h64_ds0_0.dat");
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(load.dumpImage.cols, 16);
    }
    {
        DumpLoad load; // "w12ab" gives width 0: no window at all
        ASSERT_TRUE(write_dump_dat2("awb_rgb_w12ab_h64_ds0_0.dat2", grey_words(400, 2048)));
        const AwbSimRun run = load.load("awb_rgb_w12ab_h64_ds0_0.dat2");
        // Width 0 gives zero columns and so zero words to read, which succeeds; the load therefore
        // gets as far as the model, and the window check refuses it.
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.status, kRawAwbWindowRefused);
        EXPECT_EQ(load.log, std::vector<std::string>{kAwbSimWindowRefusedLine});
        EXPECT_TRUE(load.model.m.previewImage.empty());
    }
    {
        DumpLoad load; // no size fields: the RAW options, 40 x 40 at ds0 -> 10 x 10, under 15
        // 100 words fill 10 x 10 exactly, so the refusal comes from the window and not from a
        // short file.
        ASSERT_TRUE(write_dump_dat2("dump.dat2", grey_words(100, 2048)));
        const AwbSimRun run = load.load("dump.dat2", AwbDumpRule::Full, 40, 40);
        EXPECT_EQ(run.status, kRawAwbWindowRefused);
    }
}
