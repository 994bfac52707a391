// The factory, loading and read-out of the four image parsers.
#include "imagetestutil.h"
#include "jpgparse.h"
#include "rawparse.h"
#include "vxrawv1parse.h"
#include "vxrawv2parse.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using fixtures::Bytes;

namespace {

// Encodes a picture of one colour in memory with Qt's own writer, so no sample files are needed.
// The format argument picks the encoding regardless of the file name used later.
Bytes pictureBytes(const char *format, int width = 6, int height = 4, QColor colour = Qt::red)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray a;
    QBuffer buffer(&a);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, format));
    return Bytes(a.begin(), a.end());
}

// Gives the two leading 0x80 bytes that mark a headered file, followed by filler of 0x01. The
// length must be at least 2; the rows use 20 and 21, on both sides of the shortest length
// accepted.
Bytes headered21(int length)
{
    Bytes b(size_t(length), 0x01);
    b[0] = b[1] = 0x80;
    return b;
}

} // namespace

// ---- factory ----

struct FactoryRow {
    const char *name;
    const char *fileName;
    // A function instead of ready bytes, so the content is built when the row's test runs and not
    // while the rows are registered.
    std::function<Bytes()> content;
    int expectedType; // -1: refused
};

// GoogleTest finds this through the parameter's type and prints the row's name in failures, where
// it would otherwise dump the object's raw bytes.
void PrintTo(const FactoryRow &row, std::ostream *os) { *os << row.name; }

class FactoryKinds : public ::testing::TestWithParam<FactoryRow> {};

TEST_P(FactoryKinds, PicksTheParserOrRefuses)
{
    const FactoryRow &row = GetParam();
    // Declared before the opened object, so the files are removed after that object is gone.
    TempFiles files;
    const QString path = files.write(QString::fromLatin1(row.fileName), row.content());
    const auto o = openFile(path);
    if (row.expectedType < 0) {
        EXPECT_EQ(o, nullptr);
        // A refusal has to leave a reason behind as well as return null.
        EXPECT_FALSE(lastOpenImageError().isEmpty());
    } else {
        ASSERT_NE(o, nullptr) << lastOpenImageError().toStdString();
        EXPECT_EQ(o->typeCode(), row.expectedType);
        EXPECT_EQ(o->fileName(), path);
    }
}

// The content is looked at before the name: a PNG named .raw still opens as a picture, and a
// broken container named .raw is refused instead of being taken for plain RAW. The name decides
// when no signature fits; it needs a lower-case ".raw", which may stand in the middle, as in
// "shot.raw.bak".
INSTANTIATE_TEST_SUITE_P(
    Rows, FactoryKinds,
    ::testing::Values(
        FactoryRow{"jpeg", "a.jpg", [] { return pictureBytes("JPG"); }, TypeJpg},
        FactoryRow{"png named raw", "a.raw", [] { return pictureBytes("PNG"); }, TypeJpg},
        FactoryRow{"bmp", "a.bmp", [] { return pictureBytes("BMP"); }, TypeJpg},
        FactoryRow{"container", "a.vxraw", [] { return fixtures::container({}); }, TypeVXRawV2},
        FactoryRow{"invalid container named raw", "a.raw",
                   [] { return Bytes{0x00, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}; }, -1},
        FactoryRow{"cut container", "a.vxraw",
                   [] {
                       // One missing byte at the end is enough to refuse the whole container.
                       Bytes b = fixtures::container({});
                       b.pop_back();
                       return b;
                   },
                   -1},
        FactoryRow{"magic at 21 bytes", "h.bin", [] { return headered21(21); }, TypeVXRawV1},
        FactoryRow{"magic at 20 bytes", "h.bin", [] { return headered21(20); }, -1},
        FactoryRow{"magic at 20 bytes named raw", "h.raw", [] { return headered21(20); }, TypeRaw},
        FactoryRow{"raw inside the name", "shot.raw.bak", [] { return Bytes(64, 0x11); }, TypeRaw},
        FactoryRow{"upper-case suffix", "shot.RAW", [] { return Bytes(64, 0x11); }, -1},
        FactoryRow{"empty file", "empty.raw", [] { return Bytes(); }, -1}),
    [](const auto &info) {
        // Test names may hold letters, digits and underscores, so "png named raw" becomes
        // "png_named_raw". Two row names must not become equal this way, since GoogleTest requires
        // unique names.
        std::string n = info.param.name;
        // The cast in the loop matters because isalnum is undefined for negative values, which a
        // plain char can have.
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(Factory, EmptyMissingAndLeadingRawPathsAreRefused)
{
    EXPECT_EQ(openFile(QString()), nullptr);
    TempFiles files;
    EXPECT_EQ(openFile(files.path("missing.raw")), nullptr);
    EXPECT_NE(lastOpenImageError().indexOf("missing.raw"), -1);

    // The file exists and is not empty, so the refusal below can come from its name alone.
    files.write(".raw", Bytes(64, 0x11));
    const QString before = QDir::currentPath();
    // The path has to be relative for this case. With a folder in front, ".raw" would no longer
    // stand at position 0 and the name would count as plain RAW.
    ASSERT_TRUE(QDir::setCurrent(files.path(QString())));
    EXPECT_EQ(openFile(QStringLiteral(".raw")), nullptr); // ".raw" at position 0 names no plain RAW
    QDir::setCurrent(before);
}

// ---- container read-out ----

struct MaskRow {
    // The mode decides which masks exist, in which order they are listed and which stored frame
    // each one reads.
    int hdrMode;
    std::vector<int> masks;
    std::vector<int> slotOfMask; // pattern slot each listed mask reads
};

void PrintTo(const MaskRow &row, std::ostream *os) { *os << "hdrMode " << row.hdrMode; }

class ContainerMasks : public ::testing::TestWithParam<MaskRow> {};

TEST_P(ContainerMasks, ListsAndReadsTheFramesOfTheMode)
{
    const MaskRow &row = GetParam();
    fixtures::ContainerSpec spec;
    spec.hdrMode = row.hdrMode;
    TempFiles files;
    const auto o = openFile(files.write("c.vxraw", fixtures::container(spec)));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->availableFrameMasks(), row.masks);
    for (size_t i = 0; i < row.masks.size(); ++i) {
        const int mask = row.masks[i];
        // The read-out comes first, since samples16() holds the samples of the frame last read.
        ASSERT_FALSE(readOut(*o, OutputGrey8, mask).empty()) << "mask " << mask;
        EXPECT_EQ(o->samples16(), fixtures::containerFrameSamples(spec, row.slotOfMask[i])) << "mask " << mask;
    }
}

// The order of the masks is checked too. In mode 3 the list is 4, 2, 8, where mask 4 reads slot 1,
// mask 2 slot 0 and mask 8 slot 2.
INSTANTIATE_TEST_SUITE_P(Modes, ContainerMasks,
                         ::testing::Values(MaskRow{1, {1}, {0}},
                                           MaskRow{2, {2, 8}, {0, 1}}, // long frame stored under 0xFF04
                                           MaskRow{3, {4, 2, 8}, {1, 0, 2}}));

TEST(ContainerReadOut, TagForMaskCountsTheLowestBit)
{
    // The name "x" stands for no file; the bytes come from memory.
    VXRawV2Parse two("x");
    fixtures::ContainerSpec spec;
    spec.hdrMode = 2;
    const Bytes b = fixtures::container(spec);
    ASSERT_TRUE(two.loadFromMemory(b.data(), int64_t(b.size())));
    // The tag is 0xFF02 plus the position of the lowest set bit: mask 1 gives 0xFF02, and 2 | 8
    // gives 0xFF03 because bit 1 is the lowest. Mask 0 and mask 16 have no tag and give 0xFFFF.
    EXPECT_EQ(two.tagForMask(0), 0xFFFF);
    EXPECT_EQ(two.tagForMask(1), 0xFF02);
    EXPECT_EQ(two.tagForMask(2 | 8), 0xFF03);
    // The exception of mode 2: bit 3 would give 0xFF05, but the long frame is stored under 0xFF04.
    EXPECT_EQ(two.tagForMask(8), 0xFF04);
    EXPECT_EQ(two.tagForMask(16), 0xFFFF);
    spec.hdrMode = 3;
    const Bytes b3 = fixtures::container(spec);
    // The same object is loaded again, so the mode of the first container must not linger. In mode
    // 3, mask 8 follows the plain rule and gives 0xFF05.
    ASSERT_TRUE(two.loadFromMemory(b3.data(), int64_t(b3.size())));
    EXPECT_EQ(two.tagForMask(8), 0xFF05);
}

TEST(ContainerReadOut, WithoutRawFormatNoMasks)
{
    // A well-formed container with a frame block but no format record, which belongs under 0xFF01.
    // Loading succeeds, and the lack shows in the empty mask list and the refused read-out.
    const Bytes b = fixtures::ContainerBuilder().begin().block(0xFF02, Bytes(10)).end().bytes();
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    EXPECT_TRUE(o.availableFrameMasks().empty());
    EXPECT_FALSE(o.rawFormatLoaded());
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputGrey8, 1), -1);
}

TEST(ContainerReadOut, MissingFrameBlockAnswersMinusOneEvenForTheSizeQuery)
{
    const RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 2);
    const Bytes b = fixtures::ContainerBuilder().begin().block(0xFF01, fixtures::encode(r)).end().bytes();
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    // The masks follow from the mode in the format record and not from the blocks present, so both
    // are listed although neither frame is stored.
    EXPECT_EQ(o.availableFrameMasks(), (std::vector<int>{2, 8}));
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputRGB888, 2), -1);
    // For a frame that is not stored the answer is 0xFFFF, unlike the -1 for a stored frame that
    // has not been read out yet.
    EXPECT_EQ(o.pixelValue(0, 0, 2), 0xFFFF);
}

struct DepthRow {
    int depth;
    // 0 is packed storage, 1 is one word per sample.
    int storage;
};

void PrintTo(const DepthRow &row, std::ostream *os) { *os << row.depth << " bits storage " << row.storage; }

class ContainerDepths : public ::testing::TestWithParam<DepthRow> {};

TEST_P(ContainerDepths, SamplesAnd8BitPicture)
{
    fixtures::ContainerSpec spec;
    spec.depth = GetParam().depth;
    spec.storage = GetParam().storage;
    // Three whole groups of four pixels, because packed 10-bit lines cannot end inside a group.
    spec.width = 12;
    const Bytes b = fixtures::container(spec);
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    const std::vector<uint8_t> grey = readOut(o, OutputGrey8, 1);
    const std::vector<uint16_t> expected = fixtures::containerFrameSamples(spec, 0);
    ASSERT_EQ(grey.size(), expected.size());
    EXPECT_EQ(o.samples16(), expected);
    // The grey picture keeps the top eight bits of each sample: a 10-bit 1023 becomes 1023 >> 2 =
    // 255, and a 16-bit sample is shifted by 8.
    for (size_t i = 0; i < grey.size(); ++i)
        ASSERT_EQ(grey[i], uint8_t(expected[i] >> (spec.depth - 8))) << i;
    // Column 5 of row 3 in a picture 12 wide is sample 3 * 12 + 5 = 41.
    EXPECT_EQ(o.pixelValue(5, 3, 1), expected[3 * 12 + 5]);
    EXPECT_EQ(readOut(o, OutputRGB888, 1).size(), 3 * expected.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, ContainerDepths,
                         ::testing::Values(DepthRow{10, 0}, DepthRow{12, 0}, DepthRow{16, 0}, DepthRow{10, 1},
                                           DepthRow{12, 1}));

TEST(ContainerReadOut, SizesDestinationsAndOutputTypes)
{
    fixtures::ContainerSpec spec;
    const Bytes b = fixtures::container(spec);
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    // A null destination of length 0 asks for the size: 96 bytes of colour or 32 of grey for 8 x 4
    // pixels, without row padding.
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputRGB888, 1), 3 * 8 * 4);
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputGrey8, 1), 8 * 4);
    EXPECT_EQ(o.readFrame(nullptr, 0, Output16Bit, 1), -1); // declared, never offered
    EXPECT_EQ(o.supportedOutputTypes(), (std::vector<int>{2, 4}));
    // One byte less than the 96 needed.
    std::vector<uint8_t> shortDst(95);
    EXPECT_EQ(o.readFrame(shortDst.data(), 95, OutputRGB888, 1), -1);
    // One byte more than the 32 needed.
    std::vector<uint8_t> longDst(33);
    EXPECT_EQ(o.readFrame(longDst.data(), 33, OutputGrey8, 1), -1); // packed grey wants the exact size
    EXPECT_FALSE(o.lastError().isEmpty());
}

TEST(ContainerReadOut, PixelValueBeforeReadOutAndOutsideIsMinusOne)
{
    const Bytes b = fixtures::container({});
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    // Loading alone decodes no samples, so there is nothing to answer from until the first
    // read-out.
    EXPECT_EQ(o.pixelValue(0, 0, 1), -1);
    ASSERT_FALSE(readOut(o, OutputRGB888, 1).empty());
    // Columns run from 0 to 7 here, so 8 is the first one outside.
    EXPECT_EQ(o.pixelValue(8, 0, 1), -1);
    EXPECT_EQ(o.pixelValue(0, -1, 1), -1);
    EXPECT_EQ(o.pixelValue(1, 1, 1), 7 + 13);
}

TEST(ContainerReadOut, PixelValueKeepsTheFrameLastReadOut)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = 2;
    const Bytes b = fixtures::container(spec);
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    // Reads the frame of mask 2, which is slot 0. The query for mask 8 below still answers from
    // it, so a caller must read a frame out before asking for its pixels.
    ASSERT_FALSE(readOut(o, OutputRGB888, 2).empty());
    EXPECT_EQ(o.pixelValue(2, 1, 8), fixtures::containerFrameSamples(spec, 0)[8 + 2]);
}

TEST(ContainerReadOut, RecordsBlocksAndDisplayTexts)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = 3;
    const Bytes b = fixtures::container(spec);
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    FrameInfoBlock info;
    ASSERT_TRUE(o.getFrameInfo(info));
    EXPECT_EQ(info.awbBgain, 1.25f);
    PlatformInfoBlock platform;
    ASSERT_TRUE(o.getPlatformInfo(platform));
    EXPECT_EQ(platform.ispVersion.text(), "isp32");
    RegisterDumpDesc isp, ispp;
    o.getIspRegisterDesc(isp);
    o.getIsppRegisterDesc(ispp);
    EXPECT_EQ(isp.startAddress, 0xFF000000u);
    EXPECT_EQ(ispp.startAddress, 0xFF100000u);
    // The same two steps as for a frame: ask for the length with a null destination, then fetch
    // into a buffer of that size. One byte less, as with 23 here, is refused.
    EXPECT_EQ(o.getBlock(0xFF08, nullptr, 0), 24);
    std::vector<uint8_t> dump(24);
    EXPECT_EQ(o.getBlock(0xFF08, dump.data(), 24), 24);
    // The dump is handed out as stored, with words in little-endian order.
    EXPECT_EQ(readU32LE(dump.data()), 0x11111111u);
    EXPECT_EQ(o.getBlock(0xFF08, dump.data(), 23), -1);
    EXPECT_EQ(o.getBlock(0xFF0C, nullptr, 0), -1);
    EXPECT_EQ(o.getBlock(0xFF02, nullptr, 0), -1); // absent in mode 3
    EXPECT_EQ(o.bayerPatternName(), "RGGB");
    EXPECT_EQ(o.hdrModeName(), "long/mid/short");
    EXPECT_EQ(o.storageName(), "packed");
    EXPECT_EQ(o.endiannessName(), "little endian");
}

TEST(ContainerReadOut, MissingRecordsReadAsZeros)
{
    fixtures::ContainerSpec spec;
    spec.withFrameInfo = spec.withPlatformInfo = spec.withRegisters = false;
    const Bytes b = fixtures::container(spec);
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    FrameInfoBlock info;
    // Set to a value other than zero first, to show that the call clears the record instead of
    // leaving it untouched. The call still returns true for an absent record.
    info.awbRgain = 5;
    ASSERT_TRUE(o.getFrameInfo(info));
    EXPECT_EQ(info.awbRgain, 0.0f);
}

// Frames whose stored layout is unsound are refused, never read past.
struct BadFrameRow {
    const char *name;
    // Changes the format record after the frame bytes were laid out for the correct one, so that
    // the two disagree.
    std::function<void(RawFormatBlock &)> spoil;
    // Bytes added to or cut from the end of the stored frame.
    int payloadDelta;
};

void PrintTo(const BadFrameRow &row, std::ostream *os) { *os << row.name; }

class ContainerBadFrames : public ::testing::TestWithParam<BadFrameRow> {};

TEST_P(ContainerBadFrames, ReadOutRefuses)
{
    const BadFrameRow &row = GetParam();
    // The sound starting point: 8 x 4 pixels, 10 bits, packed, one frame. Each row breaks one
    // thing in it.
    RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1);
    Bytes frame = fixtures::frameBytes(r, fixtures::samplePattern(8, 4, 0, 10));
    // Computed as int because the delta can be -1.
    frame.resize(size_t(int(frame.size()) + row.payloadDelta), 0);
    // Must come after the frame bytes are made, or they would be built from the spoiled record and
    // match it again.
    row.spoil(r);
    const Bytes b =
        fixtures::ContainerBuilder().begin().block(0xFF01, fixtures::encode(r)).block(0xFF02, frame).end().bytes();
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    // Refused already by the size query, before a caller allocates a destination.
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputRGB888, 1), -1);
    EXPECT_FALSE(o.lastError().isEmpty());
    // Far more than the 96 bytes the picture needs, so the refusal cannot be for lack of room.
    std::vector<uint8_t> dst(3 * 8 * 4 + 1000);
    EXPECT_EQ(o.readFrame(dst.data(), int64_t(dst.size()), OutputRGB888, 1), -1);
    // A refused frame must leave no partly decoded samples behind.
    EXPECT_TRUE(o.samples16().empty());
}

// Eight packed 10-bit pixels are two groups of five bytes, so 9 valid bytes are one too few, and a
// width of 6 is one and a half groups. The huge size gives 4294836225 pixels, more than a signed
// 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContainerBadFrames,
    ::testing::Values(BadFrameRow{"one byte short", [](RawFormatBlock &) {}, -1},
                      BadFrameRow{"one byte long", [](RawFormatBlock &) {}, 1},
                      BadFrameRow{"valid above stride", [](RawFormatBlock &r) { r.validBytes = 300; }, 0},
                      BadFrameRow{"valid below groups", [](RawFormatBlock &r) { r.validBytes = 9; }, 0},
                      BadFrameRow{"partial group", [](RawFormatBlock &r) { r.width = 6; }, 0},
                      BadFrameRow{"8-bit packed", [](RawFormatBlock &r) { r.bitDepth = 8; }, 0},
                      BadFrameRow{"depth 99", [](RawFormatBlock &r) { r.bitDepth = 99; }, 0},
                      BadFrameRow{"unpacked wrong stride", [](RawFormatBlock &r) { r.storage = 1; }, 0},
                      BadFrameRow{"zero height", [](RawFormatBlock &r) { r.height = 0; }, 0},
                      BadFrameRow{"huge size", [](RawFormatBlock &r) { r.width = r.height = 65535; }, 0}));

// ---- demosaic ----

class Demosaic : public ::testing::TestWithParam<int> {};

TEST_P(Demosaic, MosaicComesBackInItsColours)
{
    const int code = GetParam();
    const int w = 16, h = 8;
    RawFormatBlock r = fixtures::rawFormat(w, h, 10, 1, 0, code);
    // The mosaic is made with red 800, green 400 and blue 200. At 10 bits the picture shifts right
    // by 2, which gives the 200, 100, 50 expected below.
    const Bytes b = fixtures::ContainerBuilder()
                        .begin()
                        .block(0xFF01, fixtures::encode(r))
                        .block(0xFF02, fixtures::frameBytes(r, fixtures::bayerMosaic(w, h, code, 800, 400, 200)))
                        .end()
                        .bytes();
    VXRawV2Parse o("x");
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    std::vector<uint8_t> rgb = readOut(o, OutputRGB888, 1);
    ASSERT_EQ(rgb.size(), size_t(3 * w * h));
    // Leaves out a border of two pixels, where the interpolation lacks neighbours on some side and
    // may give other values.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            const uint8_t *p = &rgb[size_t(3 * (y * w + x))];
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{200, 100, 50})) << x << "," << y;
        }

    // Sets a different pattern over the one in the record; the modulo wraps code 3 to 0. The next
    // read-out has to use it without a new load, and the same mosaic then comes out in wrong
    // colours.
    o.setBayerPattern((code + 1) % 4);
    EXPECT_EQ(o.bayerPattern(), (code + 1) % 4);
    rgb = readOut(o, OutputRGB888, 1);
    // The pixel at column 8, row 4, well inside the picture.
    const uint8_t *p = &rgb[size_t(3 * (4 * w + 8))];
    EXPECT_NE((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{200, 100, 50}));
}

INSTANTIATE_TEST_SUITE_P(Codes, Demosaic, ::testing::Values(0, 1, 2, 3));

// ---- headered RAW ----

TEST(HeaderedRaw, ReadsPackedLinesAfterTheHeader)
{
    for (int depth : {10, 12}) {
        fixtures::HeaderedSpec spec;
        spec.depth = depth;
        // Longer than the 10 or 12 bytes that eight packed pixels take, so the reader has to step
        // by the stride and skip the rest of each line.
        spec.stride = 32;
        const auto s = fixtures::samplePattern(8, 4, 0, depth);
        TempFiles files;
        const auto o = openFile(files.write("h.raw", fixtures::headeredRaw(spec, s)));
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->typeCode(), TypeVXRawV1);
        // This format holds one frame, listed under mask 0.
        EXPECT_EQ(o->availableFrameMasks(), std::vector<int>{0});
        ASSERT_FALSE(readOut(*o, OutputRGB888, 0).empty()) << o->lastError().toStdString();
        EXPECT_EQ(o->samples16(), s);
        EXPECT_EQ(o->pixelValue(3, 2, 99), s[2 * 8 + 3]); // the mask is ignored
    }
}

TEST(HeaderedRaw, RefusesHeaderOutsideTheFileAndOtherDepths)
{
    const auto s = fixtures::samplePattern(8, 4, 0, 10);
    fixtures::HeaderedSpec spec;
    Bytes b = fixtures::headeredRaw(spec, s);
    // Bytes 2 and 3 hold the header length, low byte first. One more than the file size puts the
    // start of the pixels outside the data.
    writeU16LE(&b[2], uint16_t(b.size() + 1));
    VXRawV1Parse o("x");
    // Loading still succeeds for all three spoiled files here; the refusal comes at the read-out.
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    EXPECT_TRUE(readOut(o, OutputGrey8, 0).empty());
    EXPECT_NE(o.lastError().indexOf("header length"), -1) << o.lastError().toStdString();

    // Built anew so that the previous change does not decide this case too.
    b = fixtures::headeredRaw(spec, s);
    // Byte 12 carries the depth, and 16 is neither of the two depths read above.
    b[12] = 16;
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    EXPECT_TRUE(readOut(o, OutputGrey8, 0).empty());

    b = fixtures::headeredRaw(spec, s);
    // One byte too many is refused here, whereas plain RAW ignores trailing bytes.
    b.push_back(0);
    ASSERT_TRUE(o.loadFromMemory(b.data(), int64_t(b.size())));
    EXPECT_TRUE(readOut(o, OutputGrey8, 0).empty());
}

TEST(HeaderedRaw, LoadFromFileReadsTheFile)
{
    const auto s = fixtures::samplePattern(8, 4, 0, 10);
    TempFiles files;
    VXRawV1Parse o(files.write("h.raw", fixtures::headeredRaw({}, s)));
    ASSERT_TRUE(o.loadFromFile());
    EXPECT_EQ(o.width(), 8);
    ASSERT_FALSE(readOut(o, OutputGrey8, 0).empty());
    EXPECT_EQ(o.samples16(), s);
    // A path without a file makes the load return false; the constructor itself does not report
    // it.
    VXRawV1Parse missing(files.path("none.raw"));
    EXPECT_FALSE(missing.loadFromFile());
}

// ---- plain RAW ----

std::unique_ptr<RawParse> plain(const UserRawFormat &f, const Bytes &bytes)
{
    // Loads the bytes and sets the layout, because plain RAW has no header to take it from.
    // Options such as blackLevel are set by the tests afterwards, before the read-out.
    auto o = std::make_unique<RawParse>("p.raw");
    EXPECT_TRUE(o->loadFromMemory(bytes.data(), int64_t(bytes.size())));
    o->setUserFormat(f);
    return o;
}

struct PlainRow {
    UserRawFormat format;
};

void PrintTo(const PlainRow &row, std::ostream *os)
{
    *os << "bpp " << row.format.bpp << (row.format.isPacked ? " packed" : " words") << " align " << row.format.align
        << " offset " << row.format.offset;
}

class PlainLayouts : public ::testing::TestWithParam<PlainRow> {};

TEST_P(PlainLayouts, ReadsWithOffsetAndStrideAndIgnoresTrailingBytes)
{
    const UserRawFormat f = GetParam().format;
    const auto s = fixtures::samplePattern(f.width, f.height, 0, f.bpp);
    Bytes bytes = fixtures::plainRaw(f, s);
    // These must be ignored: the layout alone says how much is read, and the samples below have to
    // match exactly.
    bytes.insert(bytes.end(), 17, 0x99); // longer than the layout
    const auto o = plain(f, bytes);
    ASSERT_FALSE(readOut(*o, OutputGrey8, 0).empty()) << o->lastError().toStdString();
    EXPECT_EQ(o->samples16(), s);
    EXPECT_EQ(o->bitDepth(), f.bpp);

    bytes.resize(bytes.size() - 18); // one byte short of the layout
    const auto cut = plain(f, bytes);
    EXPECT_TRUE(readOut(*cut, OutputGrey8, 0).empty());
}

using fixtures::userFormat;
// The numbers after the packed flag are the line alignment and the offset of the first line. With
// 12 bits packed, a line of eight pixels has 12 bytes and is rounded up to 16, starting after 5
// bytes. An alignment of 0 has to work as well.
INSTANTIATE_TEST_SUITE_P(Rows, PlainLayouts,
                         ::testing::Values(PlainRow{userFormat(8, 4, 10, true, 1)},
                                           PlainRow{userFormat(8, 4, 12, true, 16, 5)},
                                           PlainRow{userFormat(8, 4, 16, true, 64)},
                                           PlainRow{userFormat(8, 4, 10, false, 0)},
                                           PlainRow{userFormat(8, 4, 14, false, 256, 3)},
                                           PlainRow{userFormat(8, 4, 8, false, 1)}));

TEST(PlainRaw, BigEndianGreyIsTheFirstByte)
{
    // The last argument, 0, selects big-endian words.
    const UserRawFormat f = userFormat(8, 4, 10, false, 1, 0, 3, 0);
    const auto s = fixtures::samplePattern(8, 4, 0, 10);
    const Bytes bytes = fixtures::plainRaw(f, s);
    const auto o = plain(f, bytes);
    // For big-endian words the grey value is the stored high byte, not the sample shifted by its
    // depth. A 10-bit 1023 is stored as 03 FF and gives 3, where the shift by 2 would give 255.
    const std::vector<uint8_t> grey = readOut(*o, OutputGrey8, 0);
    ASSERT_EQ(grey.size(), 32u);
    for (size_t i = 0; i < grey.size(); ++i)
        EXPECT_EQ(grey[i], bytes[2 * i]);
}

TEST(PlainRaw, BlackLevelAndRatio)
{
    UserRawFormat f = userFormat(4, 2, 10, false);
    // Chosen to reach both limits: values at and below the black level, one just above it, and
    // some that overflow 10 bits once multiplied.
    const std::vector<uint16_t> s = {100, 200, 64, 0, 65, 1023, 100, 200};
    const auto o = plain(f, fixtures::plainRaw(f, s));
    o->blackLevel = 64;
    o->shortFrameRatio = 16;
    // Switches the correction on; the level and the ratio above have to be set before the read-out
    // that applies them.
    o->applyLevelAndRatio = 1;
    const std::vector<uint8_t> grey = readOut(*o, OutputGrey8, 0);
    ASSERT_EQ(grey.size(), 8u);
    EXPECT_EQ(grey[0], 100 >> 2); // the picture is made before post-processing
    // Each sample becomes (value - 64) * 16, limited to 0 and 1023: 100 gives 576, 65 gives 16,
    // 200 would give 2176 and is cut to 1023, and 0 would go negative and stays 0.
    EXPECT_EQ(o->samples16(), (std::vector<uint16_t>{576, 1023, 0, 0, 16, 1023, 576, 1023}));
}

TEST(PlainRaw, SmoothPlanesKeepsFlatPlanesAndStaysInsideAColourPlane)
{
    const int w = 10, h = 8;
    UserRawFormat f = userFormat(w, h, 12, false, 1, 0, 3);
    const auto flat = fixtures::bayerMosaic(w, h, 3, 1000, 500, 250);
    // Each colour is constant over the picture, so smoothing within one colour must change
    // nothing, while mixing the colours would.
    auto o = plain(f, fixtures::plainRaw(f, flat));
    o->smoothPlanes = 1;
    ASSERT_FALSE(readOut(*o, OutputGrey8, 0).empty());
    EXPECT_EQ(o->samples16(), flat);

    std::vector<uint16_t> impulse(size_t(w * h), 0);
    // A single bright sample in a dark picture shows the weights of the filter directly.
    impulse[size_t(4 * w + 4)] = 1600; // an R sample in RGGB
    o = plain(f, fixtures::plainRaw(f, impulse));
    o->smoothPlanes = 1;
    ASSERT_FALSE(readOut(*o, OutputGrey8, 0).empty());
    const auto &out = o->samples16();
    // The centre keeps a quarter, 1600 / 4 = 400. The next red sample, two columns away, gets an
    // eighth, 200, and the diagonal one a sixteenth, 100.
    EXPECT_EQ(out[size_t(4 * w + 4)], 400);
    EXPECT_EQ(out[size_t(4 * w + 6)], 200);
    EXPECT_EQ(out[size_t(2 * w + 2)], 100);
    // Red sits at even rows and even columns in RGGB, so the other positions belong to green and
    // blue and must remain 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y % 2 || x % 2)
                EXPECT_EQ(out[size_t(y * w + x)], 0) << x << "," << y;

    // Odd and tiny sizes, where the colour planes differ in size and samples lack neighbours on
    // some or all sides.
    for (auto size : {std::pair<int, int>{7, 5}, {1, 1}, {3, 1}}) {
        UserRawFormat odd = userFormat(size.first, size.second, 16, false);
        auto p = plain(odd, fixtures::plainRaw(odd, fixtures::samplePattern(size.first, size.second, 0, 16)));
        p->smoothPlanes = 1;
        readOut(*p, OutputGrey8, 0); // must not crash
    }
}

TEST(PlainRaw, Nv12ReadOuts)
{
    const int w = 8, h = 4;
    UserRawFormat f = userFormat(w, h, 8, false, 1, 3, kBayerFormatNV12);
    Bytes bytes(3, 0x00);
    // The brightness plane rises from 16 to 16 + 7 * 31 = 233, which still fits a byte, after the
    // three offset bytes.
    for (int i = 0; i < w * h; ++i)
        bytes.push_back(uint8_t(16 + 7 * i));
    // The colour plane is half the size of the brightness plane, 16 bytes here, and 128 is its
    // neutral value.
    bytes.insert(bytes.end(), size_t(w * h / 2), 128);
    const auto o = plain(f, bytes);
    const std::vector<uint8_t> grey = readOut(*o, OutputGrey8, 0);
    // Grey is the brightness plane as stored, without the offset bytes, and no samples are kept
    // for it.
    EXPECT_EQ(grey, Bytes(bytes.begin() + 3, bytes.begin() + 3 + w * h));
    EXPECT_TRUE(o->samples16().empty());
    const std::vector<uint8_t> rgb = readOut(*o, OutputRGB888, 0);
    ASSERT_EQ(rgb.size(), size_t(3 * w * h));
    EXPECT_EQ(rgb[0], rgb[1]); // neutral chroma: grey pixels

    // One byte short in the colour plane refuses even the grey picture, which does not show that
    // plane.
    const auto cut = plain(f, Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_TRUE(readOut(*cut, OutputGrey8, 0).empty());
    // NV12 shares one colour pair among 2 x 2 pixels, so odd sizes have no layout. The 100 bytes
    // are more than either odd size would need, so the refusal is not about length.
    UserRawFormat oddFormat = userFormat(7, 4, 8, false, 1, 0, 5);
    const auto odd = plain(oddFormat, Bytes(100, 128));
    EXPECT_TRUE(readOut(*odd, OutputRGB888, 0).empty());
    oddFormat.width = 8;
    oddFormat.height = 3;
    const auto oddRows = plain(oddFormat, Bytes(100, 128));
    EXPECT_TRUE(readOut(*oddRows, OutputGrey8, 0).empty());
}

TEST(PlainRaw, WithoutFormatNothingIsRead)
{
    RawParse o("p.raw");
    const Bytes b(64, 1);
    // Loading needs no layout, but without one both the size query and the pixel query give -1.
    ASSERT_TRUE(o.loadFromMemory(b.data(), 64));
    EXPECT_EQ(o.readFrame(nullptr, 0, OutputGrey8, 0), -1);
    EXPECT_EQ(o.pixelValue(0, 0, 0), -1);
}

TEST(PlainRaw, CopyRawDataChecksBothLengths)
{
    UserRawFormat f = userFormat(4, 2, 8, false);
    auto o = plain(f, Bytes(16, 3));
    ASSERT_FALSE(readOut(*o, OutputGrey8, 0).empty());
    std::vector<uint8_t> dst(8);
    // At 8 bits the copy has one byte per pixel, 8 for 4 x 2; at 10 bits below it has two, 16. A
    // destination one byte short is refused.
    EXPECT_EQ(o->copyRawData(dst.data(), 8), 8);
    EXPECT_EQ(o->copyRawData(dst.data(), 7), -1);
    f.bpp = 10;
    o = plain(f, Bytes(16, 3));
    ASSERT_FALSE(readOut(*o, OutputGrey8, 0).empty());
    dst.resize(16);
    EXPECT_EQ(o->copyRawData(dst.data(), 16), 16);
    // Here the destination is large enough and the source is one byte short, which is refused too.
    o = plain(f, Bytes(15, 3));
    EXPECT_EQ(o->copyRawData(dst.data(), 16), -1);
}

// ---- pictures ----

TEST(Picture, RowsArePaddedToFourBytes)
{
    TempFiles files;
    // A width of 1001 makes both row sizes uneven: 3003 colour bytes are padded to 3004, and 1001
    // grey bytes to 1004.
    const auto o = openFile(files.write("wide.png", pictureBytes("PNG", 1001, 3, QColor(30, 60, 90))));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->readFrame(nullptr, 0, OutputRGB888, 0), 3004 * 3);
    EXPECT_EQ(o->readFrame(nullptr, 0, OutputGrey8, 0), 1004 * 3);
    const std::vector<uint8_t> rgb = readOut(*o, OutputRGB888, 0);
    ASSERT_EQ(rgb.size(), 3004u * 3);
    // Byte 3004 starts the second row. A reader that ignored the padding would look one byte too
    // early.
    EXPECT_EQ((std::vector<int>{rgb[3004], rgb[3005], rgb[3006]}), (std::vector<int>{30, 60, 90}));
    const std::vector<uint8_t> grey = readOut(*o, OutputGrey8, 0);
    // The last real pixel of the second row. The weights are 30 for red, 59 for green and 11 for
    // blue: (3540 + 900 + 990) / 100 = 54, rounded down.
    EXPECT_EQ(grey[1004 + 1000], (59 * 60 + 30 * 30 + 11 * 90) / 100);
    // Pictures carry no raw samples, so the value is 0 here and not -1.
    EXPECT_EQ(o->pixelValue(0, 0, 0), 0);
    EXPECT_EQ(o->bitDepth(), 8);
    std::vector<uint8_t> shortDst(3004 * 3 - 1);
    EXPECT_EQ(o->readFrame(shortDst.data(), int64_t(shortDst.size()), OutputRGB888, 0), -1);
}

TEST(Picture, LoadFromMemoryRefusesNonPictures)
{
    jpgParse o("x.jpg");
    const Bytes b(100, 0x42);
    EXPECT_FALSE(o.loadFromMemory(b.data(), 100));
    // After the refusal the object must not keep the rejected bytes.
    EXPECT_EQ(o.dataLength(), 0);
}
