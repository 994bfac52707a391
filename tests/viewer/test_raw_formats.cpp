// Records, layout maths, the line codec, the block scanner and the one-frame container writer.
#include "blockstream.h"
#include "framedecode.h"
#include "rawfixtures.h"
#include "rawlayout.h"
#include "rawrecords.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <random>

using fixtures::Bytes;
using fixtures::ContainerBuilder;

// Pins the record byte by byte, low byte first. Checking raw offsets matters because a round trip
// alone would still pass if encoder and decoder shared the same wrong order.
TEST(RawRecords, RawFormatBlockFieldsSitAtTheirOffsets)
{
    RawFormatBlock r;
    r.version = 0x0200;
    // This text has 33 characters, so the final z is lost and the field is filled with no room for
    // a NUL.
    r.sensorName.setText("imx415-abcdefghijklmnopqrstuvwxyz"); // longer than the field: cut to 32
    r.sceneName.setText("A");
    r.frameIndex = 0x11223344;
    r.width = 0x0780;
    r.height = 0x0438;
    r.bitDepth = 12;
    r.bayerPattern = 2;
    r.hdrMode = 3;
    r.storage = 1;
    r.lineStride = 0x0F00;
    r.validBytes = 0x0EFF;
    r.endianness = 1;
    const Bytes b = fixtures::encode(r);
    ASSERT_EQ(b.size(), 83u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x02);
    // The explicit length of 32 is needed, as the full field has no terminator and a plain C
    // string would run on into the scene name.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[2]), 32), "imx415-abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(b[34], 'A');
    EXPECT_EQ(b[35], 0);
    // The four bytes of the index all differ, so any swap would show.
    EXPECT_EQ((Bytes{b.begin() + 66, b.begin() + 70}), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ((Bytes{b.begin() + 70, b.begin() + 74}), (Bytes{0x80, 0x07, 0x38, 0x04}));
    EXPECT_EQ((Bytes{b.begin() + 74, b.begin() + 78}), (Bytes{12, 2, 3, 1}));
    EXPECT_EQ((Bytes{b.begin() + 78, b.begin() + 83}), (Bytes{0x00, 0x0F, 0xFF, 0x0E, 1}));

    const RawFormatBlock back = decodeRawFormatBlock(b.data(), b.size());
    EXPECT_EQ(back.sensorName.text(), "imx415-abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(back.width, r.width);
    EXPECT_EQ(back.validBytes, r.validBytes);
    EXPECT_EQ(back.endianness, 1);
}

// Width fills bytes 70 and 71 and height starts at byte 72, so a 72-byte payload gives the whole
// width and nothing after it. Fields beyond the end read as zero and are not an error.
TEST(RawRecords, ShortPayloadLeavesTheRestZero)
{
    const Bytes b = fixtures::encode(fixtures::rawFormat(1920, 1080, 10, 3));
    const RawFormatBlock r = decodeRawFormatBlock(b.data(), 72); // cut inside height
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.hdrMode, 0);
}

TEST(RawRecords, FrameInfoPlatformAndRegisterRecordsRoundTrip)
{
    const FrameInfoBlock f = fixtures::sampleFrameInfo();
    const Bytes fb = fixtures::encode(f);
    ASSERT_EQ(fb.size(), 78u);
    EXPECT_EQ(readF32LE(&fb[70]), 1.75f);
    // The long exposure entry starts at byte 22, with this register 8 bytes into it.
    EXPECT_EQ(readU32LE(&fb[22 + 8]), 400u); // long exposure register
    const FrameInfoBlock fr = decodeFrameInfoBlock(fb.data(), fb.size());
    EXPECT_EQ(fr.hdrShort.gainReg, 51u);
    EXPECT_EQ(fr.hdrMid.exposure, 0.02f);

    const Bytes pb = fixtures::encode(fixtures::samplePlatformInfo());
    const PlatformInfoBlock p = decodePlatformInfoBlock(pb.data(), pb.size());
    EXPECT_EQ(p.chipModel.text(), "VX7308");
    // The text fills its field, so the reader has to stop at the field's width and not search for
    // a terminator.
    EXPECT_EQ(p.aiqVersion.text().size(), 32u); // no NUL needed

    // Only the top byte is set, so a field read at the wrong width or in the wrong order would
    // give another value.
    const Bytes rb = fixtures::encode(fixtures::sampleRegisterDesc(0xFF000000u));
    EXPECT_EQ(readU32LE(&rb[6]), 0xFF000000u);
    EXPECT_EQ(decodeRegisterDumpDesc(rb.data(), rb.size()).trailing[7], 0x27);
}

// Two 0x80 bytes mark the format, and the length must be above 20: 21 bytes pass, 20 don't, even
// with the right marker.
TEST(RawRecords, HeaderedRawNeedsMoreThanTwentyBytes)
{
    Bytes b(21, 0);
    b[0] = b[1] = 0x80;
    EXPECT_TRUE(isHeaderedRaw(b.data(), 21));
    EXPECT_FALSE(isHeaderedRaw(b.data(), 20));
    b[1] = 0x81;
    EXPECT_FALSE(isHeaderedRaw(b.data(), 21));
}

TEST(RawRecords, DisplayTexts)
{
    EXPECT_STREQ(bayerPatternName(0), "BGGR");
    EXPECT_STREQ(bayerPatternName(3), "RGGB");
    EXPECT_STREQ(bayerPatternName(4), "invalid");
    EXPECT_STREQ(hdrModeName(2), "long/short");
    EXPECT_STREQ(hdrModeName(0), "invalid");
    EXPECT_STREQ(storageName(0), "packed");
    // Only 0 means packed; a value outside the usual 0 and 1 reads as unpacked, unlike an unknown
    // Bayer pattern or HDR mode, which reads as invalid.
    EXPECT_STREQ(storageName(7), "unpacked");
    EXPECT_STREQ(endiannessName(0), "big endian");
    EXPECT_STREQ(endiannessName(1), "little endian");
}

// ---- layout maths ----

struct ContainerLayoutRow {
    int width, depth;
    int64_t valid, stride;
};

class ContainerLayout : public ::testing::TestWithParam<ContainerLayoutRow> {};

// Valid bytes are width * depth / 8, and the stride is the next multiple of 256.
TEST_P(ContainerLayout, ValidBytesAndStride)
{
    const auto &row = GetParam();
    EXPECT_EQ(validLineBytes(row.width, row.depth), row.valid);
    EXPECT_EQ(containerLineStride(row.width, row.depth), row.stride);
}

// 1280 samples of 10 bits take 1600 bytes and get 7 * 256 = 1792. 1024 samples take 1280, already
// 5 * 256, and get no padding.
INSTANTIATE_TEST_SUITE_P(Rows, ContainerLayout,
                         ::testing::Values(ContainerLayoutRow{1280, 10, 1600, 1792},
                                           ContainerLayoutRow{1280, 12, 1920, 2048},
                                           ContainerLayoutRow{1280, 16, 2560, 2560},
                                           ContainerLayoutRow{1024, 10, 1280, 1280},
                                           ContainerLayoutRow{1000, 10, 1250, 1280},
                                           ContainerLayoutRow{3840, 10, 4800, 4864}));

struct PlainLayoutRow {
    UserRawFormat format;
    // expectedSize covers the whole file: the offset before the first line plus stride times
    // height, except for NV12.
    int64_t valid, stride, expectedSize;
};

void PrintTo(const PlainLayoutRow &row, std::ostream *os)
{
    *os << row.format.width << "x" << row.format.height << " bpp " << row.format.bpp << " align " << row.format.align;
}

class PlainLayout : public ::testing::TestWithParam<PlainLayoutRow> {};

// Lines follow the user's own alignment here, not the fixed 256 of containers.
TEST_P(PlainLayout, LineSizesAndExpectedFileSize)
{
    const auto &row = GetParam();
    const PlainLineSizes s = plainRawLineSizes(row.format);
    EXPECT_EQ(s.validBytes, row.valid);
    EXPECT_EQ(s.stride, row.stride);
    EXPECT_EQ(plainRawExpectedSize(row.format), row.expectedSize);
}

using fixtures::userFormat;
// Alignments 0 and 1 add no padding. Six 10-bit samples are 60 bits, so the valid bytes round down
// to 7 while the stride rounds up to 8. The offset row adds 64 to 4 * 1250. The NV12 row expects 8
// * 4 * 3 / 2 = 48, not four lines of 16.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlainLayout,
    ::testing::Values(PlainLayoutRow{userFormat(1000, 2, 16, false, 0), 2000, 2000, 4000},
                      PlainLayoutRow{userFormat(1000, 2, 16, false, 1), 2000, 2000, 4000},
                      PlainLayoutRow{userFormat(1000, 2, 16, false, 256), 2000, 2048, 4096},
                      PlainLayoutRow{userFormat(100, 10, 10, true, 1), 125, 125, 1250},
                      PlainLayoutRow{userFormat(1920, 1080, 10, true, 256), 2400, 2560, 2560 * 1080},
                      PlainLayoutRow{userFormat(1000, 4, 10, true, 0, 64), 1250, 1250, 5064},
                      PlainLayoutRow{userFormat(6, 2, 10, true, 1), 7, 8, 16},
                      PlainLayoutRow{userFormat(8, 4, 8, false, 1, 0, kBayerFormatNV12), 16, 16, 48}));

TEST(PlainLayout, HostileSizesDoNotOverflow)
{
    // A line of 1.6 billion bytes rounds up to 2^31, one more than a 32-bit int can hold. Times 2
    // billion lines that is about 4.3e18, which still fits in 64 bits.
    const UserRawFormat f = userFormat(800000000, 2000000000, 16, false, 1 << 30);
    const PlainLineSizes s = plainRawLineSizes(f);
    EXPECT_EQ(s.validBytes, 1600000000);
    EXPECT_EQ(s.stride, int64_t(1) << 31);
    FrameLayout l;
    // A huge format isn't refused by itself; only the comparison with the available bytes turns it
    // down.
    ASSERT_TRUE(layoutFromUserFormat(f, l).ok());
    std::vector<uint16_t> out;
    const uint8_t tiny[4] = {};
    // The length must be checked before the output is sized, or this call would ask for memory for
    // the whole huge frame.
    EXPECT_EQ(decodeFrame(tiny, 4, l, out).code, FormatErrorCode::DataTooShort);
    EXPECT_TRUE(out.empty());
}

// ---- line codec ----

TEST(LineCodec, TenBitGroupBytes)
{
    // Four samples fill five bytes from the lowest bit up. Byte 3 shows the sharing: the upper six
    // bits of 0x155 are 0x15, and the low two bits of 0x2AA sit above them as 0x80, giving 0x95.
    const std::vector<uint16_t> s = {0x3FF, 0x000, 0x155, 0x2AA};
    LineLayout l{4, 1, 10, 5, 5};
    uint8_t packed[5];
    packLines(s.data(), packed, l);
    EXPECT_EQ(Bytes(packed, packed + 5), (Bytes{0xFF, 0x03, 0x50, 0x95, 0xAA}));
    uint16_t back[4];
    unpackLines(packed, back, l);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), s);
}

TEST(LineCodec, TwelveBitGroupBytes)
{
    // Two samples share three bytes. The middle one takes the top digit A of the first in its low
    // half and the bottom digit 3 of the second in its high half, giving 0x3A.
    const std::vector<uint16_t> s = {0xABC, 0x123};
    LineLayout l{2, 1, 12, 3, 3};
    uint8_t packed[3];
    packLines(s.data(), packed, l);
    EXPECT_EQ(Bytes(packed, packed + 3), (Bytes{0xBC, 0x3A, 0x12}));
    uint16_t back[2];
    unpackLines(packed, back, l);
    EXPECT_EQ(back[0], 0xABC);
    EXPECT_EQ(back[1], 0x123);
}

class LineCodecRoundTrip : public ::testing::TestWithParam<int> {};

// Checks the packer against a slow bit-by-bit one, then unpacks the reference's output, so an
// error made the same way in packing and unpacking can't cancel itself out.
TEST_P(LineCodecRoundTrip, MatchesTheBitwisePackerAndPadsWithZero)
{
    const int packing = GetParam();
    // Twelve is a multiple of both group sizes, 4 samples at 10 bits and 2 at 12, so no line ends
    // inside a group.
    const int width = 12, height = 3;
    // Seeded with the packing, so a failing case gives the same samples on the next run.
    std::mt19937 rng(packing);
    std::vector<uint16_t> s(size_t(width) * height);
    for (auto &v : s)
        v = uint16_t(rng() & (packing == 16 ? 0xFFFF : (1u << packing) - 1));
    const int valid = width * packing / 8;
    // Seven extra bytes give strides of 22, 25 and 31, so later lines begin at addresses with no
    // useful alignment.
    const int stride = valid + 7;
    LineLayout l{width, height, packing, stride, valid};
    ASSERT_TRUE(checkLineLayout(l).ok());

    const Bytes reference = fixtures::packLinesBitwise(s, width, height, packing, stride, 0);
    // Filled with non-zero bytes so that padding the packer leaves unwritten differs from the
    // reference's zeros.
    Bytes packed(size_t(stride) * height, 0xEE);
    packLines(s.data(), packed.data(), l);
    EXPECT_EQ(packed, reference);

    // This time the padding holds 0x77, which the unpacker must skip without letting it into a
    // sample.
    const Bytes padded = fixtures::packLinesBitwise(s, width, height, packing, stride, 0x77);
    std::vector<uint16_t> back(s.size());
    unpackLines(padded.data(), back.data(), l);
    EXPECT_EQ(back, s);
}

INSTANTIATE_TEST_SUITE_P(Packings, LineCodecRoundTrip, ::testing::Values(10, 12, 16));

// Bits above the tenth have to be masked off. In 0x0400 only bit 10 is set; unmasked, it would
// land in the lowest bit of the next sample.
TEST(LineCodec, PackerStoresOnlyTheLowBits)
{
    const std::vector<uint16_t> s = {0xFFFF, 0x0400, 0x0401, 0x8003};
    LineLayout l{4, 1, 10, 5, 5};
    uint8_t packed[5];
    packLines(s.data(), packed, l);
    uint16_t back[4];
    unpackLines(packed, back, l);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), (std::vector<uint16_t>{0x3FF, 0x000, 0x001, 0x003}));
}

struct LayoutRefusalRow {
    const char *name;
    LineLayout layout;
    int64_t available;
    FormatErrorCode code;
};

void PrintTo(const LayoutRefusalRow &row, std::ostream *os) { *os << row.name; }

class LineLayoutRefusal : public ::testing::TestWithParam<LayoutRefusalRow> {};

// Every refusal needs a text along with its code, so that callers have something to show.
TEST_P(LineLayoutRefusal, RefusedWithReason)
{
    const auto &row = GetParam();
    const FormatError e = checkLinesFit(row.layout, row.available);
    EXPECT_EQ(e.code, row.code) << row.name << ": " << e.text;
    EXPECT_FALSE(e.text.empty());
}

// In the last row two lines of 256 bytes need 512, so 511 is refused although the samples end at
// byte 266: the last line must have its full stride. A group row fails because 6 samples of 10
// bits don't fill whole groups of four.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineLayoutRefusal,
    ::testing::Values(LayoutRefusalRow{"zero width", {0, 2, 10, 256, 0}, 512, FormatErrorCode::BadSize},
                      LayoutRefusalRow{"zero height", {4, 0, 10, 256, 5}, 512, FormatErrorCode::BadSize},
                      LayoutRefusalRow{"8-bit packing", {4, 2, 8, 256, 4}, 512, FormatErrorCode::UnsupportedDepth},
                      LayoutRefusalRow{"partial 10-bit group", {6, 2, 10, 256, 7}, 512,
                                       FormatErrorCode::PartialGroup},
                      LayoutRefusalRow{"partial 12-bit group", {5, 2, 12, 256, 7}, 512,
                                       FormatErrorCode::PartialGroup},
                      LayoutRefusalRow{"valid below groups", {8, 2, 10, 256, 9}, 512,
                                       FormatErrorCode::ValidBelowGroups},
                      LayoutRefusalRow{"valid above stride", {8, 2, 10, 8, 10}, 512,
                                       FormatErrorCode::ValidAboveStride},
                      LayoutRefusalRow{"too few bytes", {8, 2, 10, 256, 10}, 511, FormatErrorCode::DataTooShort}),
    [](const auto &info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in case names, so "8-bit
        // packing" becomes 8_bit_packing. The cast keeps isalnum away from negative char values,
        // for which it is undefined.
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// 1000 samples take 1250 bytes, padded to 1280, so two lines need exactly 2560. Sample buffers are
// counted in samples and packed ones in bytes.
TEST(PackRawLines, AlignsTo256AndRefusesWhatItCannotPack)
{
    const auto s = fixtures::samplePattern(1000, 2, 0, 10);
    Bytes dst(2560, 0xEE);
    ASSERT_TRUE(packRawLines(s.data(), int64_t(s.size()), dst.data(), int64_t(dst.size()), 1000, 2, 10));
    EXPECT_EQ(dst, fixtures::packLinesBitwise(s, 1000, 2, 10, 1280, 0));
    std::vector<uint16_t> back(s.size());
    ASSERT_TRUE(unpackRawLines(dst.data(), int64_t(dst.size()), back.data(), int64_t(back.size()), 1000, 2, 10));
    EXPECT_EQ(back, s);

    // Each call breaks one condition: a destination one byte short, a source one sample short, a
    // depth of 8, and a width of 998 that is no multiple of 4. The buffer must keep its fill, so
    // all checks come before the first write.
    Bytes untouched(2560, 0xEE);
    EXPECT_FALSE(packRawLines(s.data(), int64_t(s.size()), untouched.data(), 2559, 1000, 2, 10));
    EXPECT_FALSE(packRawLines(s.data(), int64_t(s.size()) - 1, untouched.data(), 2560, 1000, 2, 10));
    EXPECT_FALSE(packRawLines(s.data(), int64_t(s.size()), untouched.data(), 2560, 1000, 2, 8));
    EXPECT_FALSE(packRawLines(s.data(), int64_t(s.size()), untouched.data(), 2560, 998, 2, 10));
    EXPECT_EQ(untouched, Bytes(2560, 0xEE));
    EXPECT_FALSE(unpackRawLines(dst.data(), 2559, back.data(), int64_t(back.size()), 1000, 2, 10));
}

// ---- one-frame container writer ----

TEST(WriteVXRawFile, OneFrameContainerBytes)
{
    const auto s = fixtures::samplePattern(1024, 2, 0, 10);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The source length is in bytes even for 16-bit samples, hence the factor 2. The false says
    // the samples are not packed yet, and 42 is the frame index.
    ASSERT_TRUE(writeVXRawFile(&buffer, reinterpret_cast<const uint8_t *>(s.data()), 2 * int64_t(s.size()), 1024, 2,
                               10, 1, false, 42));
    const QByteArray a = buffer.data();
    const Bytes b(a.begin(), a.end());
    // Begin tag, then two blocks with 6 bytes each for tag and length ahead of their payloads,
    // then the end tag: 2659 bytes.
    ASSERT_EQ(b.size(), 2u + 6 + 83 + 6 + 2560 + 2);
    EXPECT_EQ((Bytes{b.begin(), b.begin() + 8}), (Bytes{0x00, 0xFF, 0x01, 0xFF, 83, 0, 0, 0}));
    const uint8_t *rec = &b[8];
    EXPECT_EQ(readU16LE(rec), 0x0200);
    EXPECT_EQ(Bytes(rec + 2, rec + 66), Bytes(64, 0)); // names left zero
    EXPECT_EQ(readU32LE(rec + 66), 42u);
    EXPECT_EQ(readU16LE(rec + 70), 1024);
    EXPECT_EQ(readU16LE(rec + 72), 2);
    // Depth 10, Bayer pattern 1, HDR mode 1 for a single frame, and packed storage.
    EXPECT_EQ((Bytes{rec[74], rec[75], rec[76], rec[77]}), (Bytes{10, 1, 1, 0}));
    // 1024 * 10 / 8 is 1280, a multiple of 256 already, so stride and valid bytes are equal.
    EXPECT_EQ(readU16LE(rec + 78), 1280);
    EXPECT_EQ(readU16LE(rec + 80), 1280);
    EXPECT_EQ(rec[82], 1);
    const uint8_t *frameBlock = &b[8 + 83];
    // The length 0x00000A00 is 2560, two lines of 1280, stored low byte first.
    EXPECT_EQ((Bytes{frameBlock, frameBlock + 6}), (Bytes{0x02, 0xFF, 0x00, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(Bytes(frameBlock + 6, frameBlock + 6 + 2560), fixtures::packLinesBitwise(s, 1024, 2, 10, 1280));
    EXPECT_EQ((Bytes{b.end() - 2, b.end()}), (Bytes{0xFF, 0x00}));

    // The same frame handed over already packed gives the same file.
    const Bytes packed = fixtures::packLinesBitwise(s, 1024, 2, 10, 1280);
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeVXRawFile(&again, packed.data(), int64_t(packed.size()), 1024, 2, 10, 1, true, 42));
    EXPECT_EQ(again.data(), a);
}

// The packed frame is one byte short of 2560, and unpacked samples would need 4096. Width 1022
// also breaks the group of four. Not even the begin tag may be out by then, so the input is
// checked before any write.
TEST(WriteVXRawFile, WrongInputLeavesTheDeviceUntouched)
{
    const Bytes packed(2559, 0x11);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(writeVXRawFile(&buffer, packed.data(), int64_t(packed.size()), 1024, 2, 10, 1, true, 0));
    EXPECT_FALSE(writeVXRawFile(&buffer, packed.data(), int64_t(packed.size()), 1024, 2, 10, 1, false, 0));
    EXPECT_FALSE(writeVXRawFile(&buffer, packed.data(), int64_t(packed.size()), 1022, 2, 10, 1, false, 0));
    EXPECT_EQ(buffer.size(), 0);
}

TEST(BlockWriters, BlocksOwnTheirPayloadAndReportCounts)
{
    TaggedBlock format = newRawFormatBlock();
    EXPECT_EQ(format.tag, 0xFF01);
    EXPECT_EQ(format.length(), 83u);
    EXPECT_EQ(newFrameInfoBlock().payload, Bytes(78, 0));

    TaggedBlock frame;
    {
        // The source is gone when the inner scope ends, so the checks below hold only if the block
        // took its own copy.
        const Bytes source = {1, 2, 3, 4};
        setFrameBlock(frame, source.data(), 4);
    }
    // Without a tag argument the block becomes 0xFF02, the single frame; the later call passes
    // 0xFF03.
    EXPECT_EQ(frame.tag, 0xFF02);
    EXPECT_EQ(frame.payload, (Bytes{1, 2, 3, 4}));
    const Bytes shortFrame = {9};
    TaggedBlock s;
    setFrameBlock(s, shortFrame.data(), 1, 0xFF03);
    EXPECT_EQ(s.tag, 0xFF03);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeBeginTag(&buffer).ok());
    const WriteCount c = writeBlock(&buffer, frame);
    // Two bytes of tag, four of length and four of payload.
    EXPECT_EQ(c.written, 10);
    EXPECT_EQ(c.expected, 10);
    EXPECT_TRUE(writeEndTag(&buffer).ok());
    const QByteArray a = buffer.data();
    EXPECT_EQ(Bytes(a.begin(), a.end()), (Bytes{0x00, 0xFF, 0x02, 0xFF, 4, 0, 0, 0, 1, 2, 3, 4, 0xFF, 0x00}));

    QBuffer closed; // not open: nothing can be written
    // The expected count is still worked out when the device takes nothing, and the written count
    // is 0, not a negative error value.
    const WriteCount failed = writeBlock(&closed, frame);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.expected, 10);
    EXPECT_EQ(failed.written, 0);
}
