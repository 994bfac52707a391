// The calibration pages' RAW reader over small files built by the viewer's fixture kit.
#include "rawreader.h"

#include "imagefactory.h"
#include "rawfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using Samples = std::vector<uint16_t>;

constexpr uint16_t kSentinel = 0xBEEF;

Samples shifted(const Samples &s, int shift)
{
    Samples out(s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        const uint32_t v = uint32_t(s[k]) << shift;
        out[k] = uint16_t(v > 65535u ? 65535u : v);
    }
    return out;
}

Bytes plainWords(const Samples &s)
{
    Bytes b(2 * s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        b[2 * k] = uint8_t(s[k]);
        b[2 * k + 1] = uint8_t(s[k] >> 8);
    }
    return b;
}

// A container with the given record and frame blocks (tags in order), each frame given as bytes.
Bytes containerOf(const RawFormatBlock &record, const std::vector<std::pair<uint16_t, Bytes>> &frames,
                  bool endTag = true)
{
    fixtures::ContainerBuilder c;
    c.begin().block(kTagRawFormat, fixtures::encode(record));
    for (const auto &f : frames)
        c.block(f.first, f.second);
    if (endTag)
        c.end();
    return c.bytes();
}

struct ReadCase
{
    std::string name;
    std::function<Bytes()> file;
    int width;
    int height;
    int bits;
    bool native;
    std::function<Samples()> expected; // null: the read fails
};

class RawReader : public ::testing::Test
{
protected:
    QString write(const std::string &name, const Bytes &bytes)
    {
        const QString path = dir.filePath(QString::fromStdString(name));
        EXPECT_TRUE(fixtures::writeFile(path.toStdString(), bytes));
        return path;
    }
    QTemporaryDir dir;
};

std::vector<ReadCase> readCases()
{
    const Samples p10 = fixtures::samplePattern(8, 4, 0, 10);
    const Samples p12 = fixtures::samplePattern(8, 4, 0, 12);
    const Samples p16 = fixtures::samplePattern(8, 4, 0, 16);
    const Samples bytes8 = fixtures::samplePattern(8, 4, 0, 8);
    std::vector<ReadCase> cases;
    // Plain files, chosen by size.
    cases.push_back({"plain 8-bit read with 8 bits is 256 x the bytes",
                     [=] { return Bytes(bytes8.begin(), bytes8.end()); }, 8, 4, 8, false,
                     [=] { return shifted(bytes8, 8); }});
    cases.push_back({"plain 8-bit native keeps the bytes", [=] { return Bytes(bytes8.begin(), bytes8.end()); }, 8,
                     4, 8, true, [=] { return bytes8; }});
    cases.push_back({"width x height bytes with 10 bits is neither form",
                     [=] { return Bytes(bytes8.begin(), bytes8.end()); }, 8, 4, 10, false, nullptr});
    cases.push_back({"plain 16-bit of 10-bit data is 64 x the values", [=] { return plainWords(p10); }, 8, 4, 10,
                     false, [=] { return shifted(p10, 6); }});
    cases.push_back({"plain 16-bit values above the depth saturate", [=] { return plainWords(p16); }, 8, 4, 10,
                     false, [=] { return shifted(p16, 6); }});
    cases.push_back({"plain 16-bit native keeps the words", [=] { return plainWords(p16); }, 8, 4, 10, true,
                     [=] { return p16; }});
    cases.push_back({"plain 16-bit read with 8 bits by its size", [=] { return plainWords(bytes8); }, 8, 4, 8, false,
                     [=] { return shifted(bytes8, 8); }});
    // Containers.
    for (int depth : {10, 12, 16}) {
        fixtures::ContainerSpec spec;
        spec.depth = depth;
        cases.push_back({"packed " + std::to_string(depth), [=] { return fixtures::container(spec); }, 8, 4, depth,
                         false, [=] { return shifted(fixtures::containerFrameSamples(spec, 0), 16 - depth); }});
    }
    {
        fixtures::ContainerSpec spec;
        spec.storage = 1;
        cases.push_back({"unpacked little-endian words are copied", [=] { return fixtures::container(spec); }, 8, 4,
                         10, true, [=] { return fixtures::containerFrameSamples(spec, 0); }});
    }
    {
        // Big-endian words: byte-swapped, then shifted right by the record's depth (10).
        RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1, 1);
        r.endianness = 0;
        Samples stored(32);
        for (size_t k = 0; k < stored.size(); ++k)
            stored[k] = uint16_t((k * 2113u) & 0xFFFF);
        Bytes frame(64);
        for (size_t k = 0; k < stored.size(); ++k) {
            frame[2 * k] = uint8_t(stored[k] >> 8);
            frame[2 * k + 1] = uint8_t(stored[k]);
        }
        Samples expected(32);
        for (size_t k = 0; k < stored.size(); ++k)
            expected[k] = uint16_t(stored[k] >> 10);
        cases.push_back({"unpacked big-endian words are swapped and shifted by the depth",
                         [=] { return containerOf(r, {{kTagNormalFrame, frame}}); }, 8, 4, 10, true,
                         [=] { return expected; }});
        // The same words normalised after the swap.
        cases.push_back({"normalisation follows the swap",
                         [=] { return containerOf(r, {{kTagNormalFrame, frame}}); }, 8, 4, 10, false,
                         [=] { return shifted(expected, 6); }});
    }
    {
        // Unpacked frames take the first 2 x w x h bytes whatever the record says.
        const RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1, 1);
        Bytes frame = plainWords(p10);
        frame.insert(frame.end(), 6, 0x77);
        cases.push_back({"unpacked frame longer than the request",
                         [=] { return containerOf(r, {{kTagNormalFrame, frame}}); }, 8, 4, 10, true,
                         [=] { return p10; }});
        Bytes shortFrame = plainWords(p10);
        shortFrame.pop_back();
        cases.push_back({"unpacked frame one byte short",
                         [=] { return containerOf(r, {{kTagNormalFrame, shortFrame}}); }, 8, 4, 10, true, nullptr});
    }
    {
        // 1080 against 1088 rows: the packed record must describe the request.
        fixtures::ContainerSpec spec;
        spec.width = 8;
        spec.height = 1080;
        spec.withRegisters = false;
        cases.push_back({"packed 8 x 1080 read as 8 x 1080", [=] { return fixtures::container(spec); }, 8, 1080, 10,
                         true, [=] { return fixtures::containerFrameSamples(spec, 0); }});
        cases.push_back({"packed 8 x 1080 read as 8 x 1088", [=] { return fixtures::container(spec); }, 8, 1088, 10,
                         true, nullptr});
        cases.push_back({"packed 8 x 1080 read as 1080 x 8", [=] { return fixtures::container(spec); }, 1080, 8, 10,
                         true, nullptr});
    }
    {
        fixtures::ContainerSpec spec;
        spec.hdrMode = 2;
        cases.push_back({"only HDR frames", [=] { return fixtures::container(spec); }, 8, 4, 10, false, nullptr});
    }
    {
        const RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1);
        const Samples first = fixtures::samplePattern(8, 4, 0, 10);
        const Samples second = fixtures::samplePattern(8, 4, 5, 10);
        cases.push_back({"two normal frames: the second",
                         [=] {
                             return containerOf(r, {{kTagNormalFrame, fixtures::frameBytes(r, first)},
                                                    {kTagNormalFrame, fixtures::frameBytes(r, second)}});
                         },
                         8, 4, 10, true, [=] { return second; }});
        cases.push_back({"cut before the end tag",
                         [=] { return containerOf(r, {{kTagNormalFrame, fixtures::frameBytes(r, first)}}, false); },
                         8, 4, 10, true, nullptr});
        cases.push_back({"no raw-format record",
                         [=] {
                             return fixtures::ContainerBuilder()
                                 .begin()
                                 .block(kTagNormalFrame, fixtures::frameBytes(r, first))
                                 .end()
                                 .bytes();
                         },
                         8, 4, 10, true, nullptr});
        cases.push_back({"raw-format record of 82 bytes",
                         [=] {
                             Bytes record = fixtures::encode(r);
                             record.pop_back();
                             return fixtures::ContainerBuilder()
                                 .begin()
                                 .block(kTagRawFormat, record)
                                 .block(kTagNormalFrame, fixtures::frameBytes(r, first))
                                 .end()
                                 .bytes();
                         },
                         8, 4, 10, true, nullptr});
        Bytes shortPacked = fixtures::frameBytes(r, first);
        shortPacked.pop_back();
        cases.push_back({"packed frame shorter than height x stride",
                         [=] { return containerOf(r, {{kTagNormalFrame, shortPacked}}); }, 8, 4, 10, true,
                         nullptr});
        cases.push_back({"bits 0", [=] { return plainWords(p10); }, 8, 4, 0, true, nullptr});
        cases.push_back({"bits 17", [=] { return plainWords(p10); }, 8, 4, 17, true, nullptr});
        cases.push_back({"width 0", [=] { return plainWords(p10); }, 0, 4, 10, true, nullptr});
    }
    {
        // Packed 14: a depth the codec lacks, refused rather than read as a blank frame.
        RawFormatBlock r = fixtures::rawFormat(8, 4, 14, 1);
        const Bytes frame(size_t(r.lineStride) * 4, 0x5A);
        cases.push_back({"packed 14 bits", [=] { return containerOf(r, {{kTagNormalFrame, frame}}); }, 8, 4, 14,
                         true, nullptr});
        // A width of partial groups, and valid bytes outside groups..stride.
        RawFormatBlock partial = fixtures::rawFormat(6, 4, 10, 1);
        const Bytes partialFrame(size_t(partial.lineStride) * 4, 0x11);
        cases.push_back({"packed width of partial groups",
                         [=] { return containerOf(partial, {{kTagNormalFrame, partialFrame}}); }, 6, 4, 10, true,
                         nullptr});
        RawFormatBlock narrow = fixtures::rawFormat(8, 4, 10, 1);
        narrow.validBytes = 9;
        const Bytes narrowFrame(size_t(narrow.lineStride) * 4, 0x22);
        cases.push_back({"packed valid bytes below the groups",
                         [=] { return containerOf(narrow, {{kTagNormalFrame, narrowFrame}}); }, 8, 4, 10, true,
                         nullptr});
        RawFormatBlock wide = fixtures::rawFormat(8, 4, 10, 1);
        wide.validBytes = uint16_t(wide.lineStride + 1);
        const Bytes wideFrame(size_t(wide.lineStride) * 4, 0x33);
        cases.push_back({"packed valid bytes beyond the stride",
                         [=] { return containerOf(wide, {{kTagNormalFrame, wideFrame}}); }, 8, 4, 10, true,
                         nullptr});
    }
    return cases;
}

TEST_F(RawReader, ReadsEachFormOrFailsWithTheBufferUntouched)
{
    int index = 0;
    for (const ReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        const QString path = write("case" + std::to_string(index++) + ".raw", c.file());
        const size_t count = size_t(std::max(c.width, 1)) * size_t(std::max(c.height, 1));
        Samples buffer(count, kSentinel);
        const bool ok = c.native ? read_raw_file_native(path, buffer.data(), c.width, c.height, c.bits)
                                 : read_raw_file(path, buffer.data(), c.width, c.height, c.bits);
        if (c.expected) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(buffer, c.expected());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(buffer, Samples(count, kSentinel));
        }
    }
}

TEST_F(RawReader, MissingFileFails)
{
    Samples buffer(4, kSentinel);
    EXPECT_FALSE(read_raw_file(dir.filePath("absent.raw"), buffer.data(), 2, 2, 10));
    EXPECT_EQ(buffer, Samples(4, kSentinel));
}

TEST_F(RawReader, NativeReadEqualsTheViewersSamples)
{
    for (int depth : {10, 12}) {
        SCOPED_TRACE(depth);
        fixtures::ContainerSpec spec;
        spec.width = 16;
        spec.height = 6;
        spec.depth = depth;
        const QString path = write("viewer" + std::to_string(depth) + ".vxraw", fixtures::container(spec));
        std::unique_ptr<imageObject> image(openImageFile(path));
        ASSERT_TRUE(image);
        std::vector<uint8_t> out(size_t(16 * 6));
        ASSERT_GT(image->readFrame(out.data(), int64_t(out.size()), OutputGrey8, MaskNormal), 0);
        Samples ours(16 * 6);
        ASSERT_TRUE(read_raw_file_native(path, ours.data(), 16, 6, depth));
        EXPECT_EQ(ours, image->samples16());
    }
}

TEST_F(RawReader, ConversionWritesTheSamplesAsPlainWordsAndLeavesTheSource)
{
    fixtures::ContainerSpec spec;
    const Bytes source = fixtures::container(spec);
    const QString path = write("capture.vxraw", source);
    const QString target = dir.filePath("capture.raw");
    ASSERT_TRUE(convert_vxraw_to_raw(path, 8, 4, target));
    EXPECT_EQ(fixtures::readFile(target.toStdString()), plainWords(fixtures::containerFrameSamples(spec, 0)));
    EXPECT_EQ(fixtures::readFile(path.toStdString()), source);

    // A plain 16-bit source is copied as it stands.
    const Bytes plain = plainWords(fixtures::samplePattern(8, 4, 3, 12));
    const QString plainPath = write("plain.raw", plain);
    ASSERT_TRUE(convert_vxraw_to_raw(plainPath, 8, 4, dir.filePath("copy.raw")));
    EXPECT_EQ(fixtures::readFile(dir.filePath("copy.raw").toStdString()), plain);
}

TEST_F(RawReader, ConversionFailuresWriteNothing)
{
    fixtures::ContainerSpec spec;
    const QString path = write("capture.vxraw", fixtures::container(spec));
    const QString unwritable = dir.filePath("no/such/folder/out.raw");
    EXPECT_FALSE(convert_vxraw_to_raw(path, 8, 4, unwritable));
    EXPECT_FALSE(QFileInfo::exists(unwritable));

    // A request the container does not hold: the existing target keeps its bytes.
    const Bytes old = {1, 2, 3};
    const QString target = write("target.raw", old);
    EXPECT_FALSE(convert_vxraw_to_raw(path, 8, 6, target));
    EXPECT_EQ(fixtures::readFile(target.toStdString()), old);
    // An 8-bit plain file is no source for the conversion.
    const QString bytes8 = write("bytes.raw", Bytes(32, 9));
    EXPECT_FALSE(convert_vxraw_to_raw(bytes8, 8, 4, target));
    EXPECT_EQ(fixtures::readFile(target.toStdString()), old);
}

TEST(RawReaderParts, SwapAndShiftIsLogicalOnSixteenBits)
{
    Samples s = {0x0102, 0xFF00, 0x00FF, 0x8001};
    swap_and_shift_samples(s.data(), 4, 0);
    EXPECT_EQ(s, (Samples{0x0201, 0x00FF, 0xFF00, 0x0180}));
    swap_and_shift_samples(s.data(), 4, 4);
    EXPECT_EQ(s, (Samples{0x0010, 0xFF00 >> 4, 0x00FF >> 4, 0x8001 >> 4}));
    Samples t = {0x1234};
    swap_and_shift_samples(t.data(), 1, 16);
    EXPECT_EQ(t[0], 0);
}

TEST(RawReaderParts, BlockScanIndexesByTheTagsLowByte)
{
    const Bytes file = fixtures::ContainerBuilder()
                           .begin()
                           .stray({0x12, 0x34})
                           .block(kTagRawFormat, Bytes(83, 0))
                           .block(kTagFrameInfo, Bytes(5, 1))
                           .block(kTagFrameInfo, Bytes(7, 2))
                           .end()
                           .bytes();
    VxrawBlockIndex index;
    ASSERT_TRUE(scan_vxraw_blocks(file.data(), int64_t(file.size()), index));
    EXPECT_EQ(index[1].tag, kTagRawFormat);
    EXPECT_EQ(index[6].length, 7u); // the last block of a tag wins
    EXPECT_FALSE(index[2].present());
    EXPECT_FALSE(scan_vxraw_blocks(file.data(), int64_t(file.size()) - 1, index));
}

TEST(RawReaderParts, UnpackChecksTheCountAgainstTheRecord)
{
    const RawFormatBlock r = fixtures::rawFormat(8, 4, 12, 1);
    const Samples s = fixtures::samplePattern(8, 4, 2, 12);
    const Bytes frame = fixtures::frameBytes(r, s);
    Samples out(32, kSentinel);
    EXPECT_FALSE(unpack_packed_raw(out.data(), 31, frame.data(), uint32_t(frame.size()), r));
    EXPECT_EQ(out, Samples(32, kSentinel));
    ASSERT_TRUE(unpack_packed_raw(out.data(), 32, frame.data(), uint32_t(frame.size()), r));
    EXPECT_EQ(out, s);
}

} // namespace
