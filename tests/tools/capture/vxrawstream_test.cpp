// The capture tool's VXRAW helpers: block lookup, the writers' line, the 10/12-bit codec under a
// raw-format record, black levels per Bayer channel, the image wrapper and the byte swap.
#include "log_capture.h"
#include "vxrawstream.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <vector>

namespace {

// The begin tag, the given blocks in order, then the end tag. Each payload is filled with the low
// byte of its own tag, and an empty list gives a stream of just the two tags.
std::vector<uint8_t> streamOf(std::initializer_list<std::pair<uint16_t, uint32_t>> blocks)
{
    std::vector<uint8_t> out;
    appendBeginTag(out);
    for (const auto &block : blocks) {
        const std::vector<uint8_t> payload(block.second, uint8_t(block.first));
        appendBlock(out, block.first, payload.data(), block.second);
    }
    appendEndTag(out);
    return out;
}

// Takes ints so that tables can pass plain numbers; each is narrowed to its field's width without
// a check. Only these five fields are set, the rest keep what the struct starts with.
RawFormatBlock recordOf(int width, int height, int bits, int stride, int valid)
{
    RawFormatBlock r;
    r.width = uint16_t(width);
    r.height = uint16_t(height);
    r.bitDepth = uint8_t(bits);
    r.lineStride = uint16_t(stride);
    r.validBytes = uint16_t(valid);
    return r;
}

TEST(VXRawStream, FindsBlocksInFileOrderAndStopsAtTheEndTag)
{
    const std::vector<uint8_t> empty = streamOf({});
    // The end tag is searched for too: it stops the walk and is not itself returned as a block.
    for (uint16_t tag : {kTagRawFormat, kTagNormalFrame, kTagFrameInfo, kEndTag})
        EXPECT_EQ(findVXRawBlock(empty.data(), int64_t(empty.size()), tag), nullptr);

    const std::vector<uint8_t> s = streamOf({{kTagRawFormat, 83}, {kTagFrameInfo, 78}, {kTagNormalFrame, 10}});
    const uint8_t *third = findVXRawBlock(s.data(), int64_t(s.size()), kTagNormalFrame);
    ASSERT_NE(third, nullptr);
    // The result points at the block's 6-byte header, not at its payload: 2 bytes of begin tag,
    // then two blocks of 6 + 83 and 6 + 78 bytes, so offset 175.
    EXPECT_EQ(third - s.data(), 2 + 6 + 83 + 6 + 78);
    EXPECT_EQ(findVXRawBlock(s.data(), int64_t(s.size()), kTagShortFrame), nullptr);
    // A block whose length runs past the stream hides what follows.
    std::vector<uint8_t> cut(s.begin(), s.end() - 5);
    // The whole stream is 193 bytes and the cut leaves 188, while the third block needs 175 + 6 +
    // 10 = 191. Blocks before the cut must still be found, as the next check shows.
    EXPECT_EQ(findVXRawBlock(cut.data(), int64_t(cut.size()), kTagNormalFrame), nullptr);
    EXPECT_NE(findVXRawBlock(cut.data(), int64_t(cut.size()), kTagFrameInfo), nullptr);
}

TEST(VXRawStream, StreamWithoutBeginTagLogsItsLine)
{
    // Must exist before the call below, or the line would be logged with nobody collecting it.
    LogCapture log;
    const uint8_t bytes[] = {0xFF, 0x00, 0x01, 0xFF};
    EXPECT_EQ(findVXRawBlock(bytes, 4, kTagRawFormat), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Can not find file begin tag!")));
}

// Takes `room` bytes, then refuses (a failed write) or writes nothing more.
class ShortDevice : public QIODevice
{
public:
    // Opened here because QIODevice refuses a write on a closed device before writeData is
    // reached.
    ShortDevice(qint64 room, bool failWhenFull) : m_room(room), m_fail(failWhenFull) { open(WriteOnly); }
    QByteArray bytes;

protected:
    // QIODevice declares this pure virtual, so it has to exist although the device is opened for
    // writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // What still fits. It cannot go below 0 for a normal write, since no call stores more than
        // the remaining room; with room for 40, a request for 84 bytes takes 40 and a further one
        // gets 0 or -1, depending on m_fail.
        const qint64 n = qMin(length, m_room - bytes.size());
        if (n <= 0 && m_fail)
            return -1;
        bytes.append(data, int(n));
        return n;
    }

private:
    qint64 m_room;
    bool m_fail;
};

TEST(VXRawStream, WritersReportShortAndFailedWrites)
{
    QStringList lines;
    // Holds lines by reference, so the list has to outlive every writer call that is given this
    // callback.
    const CaptureLogLine log = [&lines](const QString &line) { lines << line; };
    TaggedBlock block = newFrameInfoBlock();

    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeVXRawBeginTag(log, &whole));
    EXPECT_TRUE(writeVXRawBlock(log, &whole, block));
    EXPECT_TRUE(writeVXRawEndTag(log, &whole));
    // Begin tag, block header, payload and end tag, with nothing between them; a successful write
    // logs no line.
    EXPECT_EQ(whole.data().size(), 2 + 6 + 78 + 2);
    EXPECT_TRUE(lines.isEmpty());

    ShortDevice shortOne(40, false);
    EXPECT_FALSE(writeVXRawBlock(log, &shortOne, block));
    // Room for exactly the block header: 6 bytes are accepted before a later device call fails.
    // The reported size must then be -1, not the 6 bytes that got through.
    ShortDevice failing(6, true);
    EXPECT_FALSE(writeVXRawBlock(log, &failing, block));
    ShortDevice none(0, true);
    EXPECT_FALSE(writeVXRawEndTag(log, &none));
    // The text is compared exactly, including the two spaces after the sign. 84 is the 6-byte
    // header plus the 78-byte payload, so a block is reported as one size.
    EXPECT_EQ(lines, (QStringList{"write size(40) !=  data size(84)", "write size(-1) !=  data size(84)",
                                  "write size(-1) !=  data size(2)"}));
}

TEST(VXRawStream, PacksAndUnpacksTheGroupsOfTenAndTwelveBits)
{
    const uint16_t ten[4] = {0x3FF, 0x000, 0x155, 0x2AA};
    uint8_t packed[5] = {};
    ASSERT_TRUE(packRawData(ten, packed, recordOf(4, 1, 10, 5, 5)));
    // Samples fill the bytes from the lowest bit up. 0x3FF gives 0xFF and the low two bits of
    // 0x03, 0x000 adds nothing, 0x155 puts its low 5 in the top of 0x50 and 0x15 in the next byte,
    // and 0x2AA adds 0x80 there (0x95) and ends as 0xAA.
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + 5), (std::vector<uint8_t>{0xFF, 0x03, 0x50, 0x95, 0xAA}));
    uint16_t back[4] = {};
    ASSERT_TRUE(unpackRawData(packed, back, 5, recordOf(4, 1, 10, 5, 5)));
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(ten, ten + 4));

    const uint16_t twelve[2] = {0xABC, 0x123};
    uint8_t three[3] = {};
    ASSERT_TRUE(packRawData(twelve, three, recordOf(2, 1, 12, 3, 3)));
    // The middle byte is shared: the high digit of 0xABC is its low half and the low digit of
    // 0x123 its high half, giving 0x3A.
    EXPECT_EQ(std::vector<uint8_t>(three, three + 3), (std::vector<uint8_t>{0xBC, 0x3A, 0x12}));
}

TEST(VXRawStream, UnpackerSkipsEachLinesPaddingAndPackerZeroesIt)
{
    // 1920 samples of 10 bits: 2400 valid bytes in a stride of 2560.
    const RawFormatBlock record = recordOf(1920, 2, 10, 2560, 2400);
    std::vector<uint16_t> samples(1920 * 2);
    // 37 is odd, so the values run through all 1024 ten-bit codes before they repeat, and
    // neighbouring samples differ.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t((i * 37) & 0x3FF);
    // Prefilled with a nonzero byte so that the zeroes found in the padding must have been written
    // by the packer.
    std::vector<uint8_t> packed(2560 * 2, 0xEE);
    ASSERT_TRUE(packRawData(samples.data(), packed.data(), record));
    for (int line = 0; line < 2; ++line)
        for (int i = 2400; i < 2560; ++i)
            EXPECT_EQ(packed[size_t(line * 2560 + i)], 0) << line << " " << i;
    // Padding holds anything on the way in.
    std::fill(packed.begin() + 2400, packed.begin() + 2560, 0x5A);
    // 0xFFFF cannot come out of ten bits, so a sample the unpacker leaves out shows up in the
    // comparison. Reading into the first line's padding would also shift the second line.
    std::vector<uint16_t> back(samples.size(), 0xFFFF);
    ASSERT_TRUE(unpackRawData(packed.data(), back.data(), int64_t(packed.size()), record));
    EXPECT_EQ(back, samples);
}

TEST(VXRawStream, EveryWidthAndStrideRoundTrips)
{
    // Tight strides leave no room for wide loads at a line's end; padded ones do.
    for (int bits : {10, 12}) {
        // The smallest run of samples that ends on a byte boundary: 4 x 10 bits are 5 bytes, 2 x
        // 12 bits are 3.
        const int group = bits == 10 ? 4 : 2;
        for (int width = group; width <= 44; width += group) {
            // Exact, without a remainder, because the width is a whole number of groups.
            const int valid = width * bits / 8;
            // Tight, slightly padded, and rounded up to a multiple of 256. Width 44 at 12 bits has
            // 66 valid bytes and so gets strides of 66, 69 and 256.
            for (int stride : {valid, valid + 3, (valid + 255) / 256 * 256}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width << ", stride " << stride);
                const RawFormatBlock record = recordOf(width, 3, bits, stride, valid);
                std::vector<uint16_t> samples(size_t(width * 3));
                // The multiplier scatters the index over the bits and the mask keeps the result
                // within the bit depth, so a value put at the wrong place is unlikely to match.
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = uint16_t((i * 2654435761u >> 7) & ((1u << bits) - 1));
                std::vector<uint8_t> packed(size_t(stride * 3), 0x33);
                ASSERT_TRUE(packRawData(samples.data(), packed.data(), record));
                std::vector<uint16_t> back(samples.size(), 0xFFFF);
                ASSERT_TRUE(unpackRawData(packed.data(), back.data(), int64_t(packed.size()), record));
                EXPECT_EQ(back, samples);
            }
        }
    }
}

TEST(VXRawStream, RecordsThatBreakTheRulesWriteNothing)
{
    struct Row {
        const char *what;
        RawFormatBlock record;
        int64_t length;
    };
    // Lengths fit the record except in the row about length, so the named rule is what gets
    // refused. Eight samples of 10 bits need 10 bytes: 9 is too few, and 10 does not fit a stride
    // of 8. Two lines of 256 need 512 bytes, not 511.
    const Row rows[] = {
        {"width not whole groups of four", recordOf(6, 1, 10, 256, 7), 256},
        {"width not whole groups of two", recordOf(3, 1, 12, 256, 4), 256},
        {"valid bytes below the groups", recordOf(8, 1, 10, 256, 9), 256},
        {"valid bytes beyond the stride", recordOf(8, 1, 10, 8, 10), 8},
        {"another bit depth", recordOf(8, 1, 14, 256, 14), 256},
        {"packed length not stride x height", recordOf(8, 2, 10, 256, 10), 511},
        {"empty size", recordOf(0, 1, 10, 256, 0), 256},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> packed(size_t(row.length), 0x77);
        std::vector<uint16_t> samples(64, 0xBEEF);
        EXPECT_FALSE(unpackRawData(packed.data(), samples.data(), row.length, row.record));
        // The refusal has to come before the first sample is stored, not halfway through a line.
        EXPECT_EQ(samples, std::vector<uint16_t>(64, 0xBEEF));
        // The packer is given no length, so it cannot notice a wrong one. The 511-byte row is left
        // out here, as the record describes 512 bytes.
        if (row.length == int64_t(row.record.lineStride) * row.record.height) {
            EXPECT_FALSE(packRawData(samples.data(), packed.data(), row.record));
            EXPECT_EQ(packed, std::vector<uint8_t>(size_t(row.length), 0x77));
        }
    }
}

TEST(VXRawStream, BlackLevelFollowsTheBayerOrderCode)
{
    const int levels[4] = {64, 65, 66, 67}; // R, Gr, Gb, B
    cv::Mat frame(2, 2, CV_16UC1, cv::Scalar(100));
    frame.at<uint16_t>(0, 0) = 60;
    subtractBlackLevel(frame, levels, 2, 2, 3); // RGGB
    // 60 is below the level of 64 and stops at 0 instead of wrapping. The other three stay at 100
    // less 65, 66 and 67.
    EXPECT_EQ(frame.at<uint16_t>(0, 0), 0);
    EXPECT_EQ(frame.at<uint16_t>(0, 1), 35);
    EXPECT_EQ(frame.at<uint16_t>(1, 0), 34);
    EXPECT_EQ(frame.at<uint16_t>(1, 1), 33);

    struct Row {
        int order;
        int channels[4]; // at (0,0), (0,1), (1,0), (1,1)
    };
    // Numbers are indexes into levels. Order 1 has Gb at the origin, so 1000 becomes 934 there;
    // the unknown order 7 uses the first level everywhere and gives 936 at all four places.
    const Row rows[] = {{0, {3, 2, 1, 0}}, {1, {2, 3, 0, 1}}, {2, {1, 0, 3, 2}}, {3, {0, 1, 2, 3}}, {7, {0, 0, 0, 0}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.order);
        cv::Mat m(2, 2, CV_16UC1, cv::Scalar(1000));
        subtractBlackLevel(m, levels, 2, 2, row.order);
        EXPECT_EQ(m.at<uint16_t>(0, 0), 1000 - levels[row.channels[0]]);
        EXPECT_EQ(m.at<uint16_t>(0, 1), 1000 - levels[row.channels[1]]);
        EXPECT_EQ(m.at<uint16_t>(1, 0), 1000 - levels[row.channels[2]]);
        EXPECT_EQ(m.at<uint16_t>(1, 1), 1000 - levels[row.channels[3]]);
    }
}

TEST(VXRawStream, BlackLevelStaysInsideTheMatrixAndSaturates)
{
    // A negative level raises the sample: 65500 + 100 would be 65600, which has to stop at 65535.
    // The second column belongs to another channel, whose level 0 leaves it alone.
    const int levels[4] = {-100, 0, 0, 0};
    cv::Mat frame(1, 2, CV_16UC1, cv::Scalar(65500));
    subtractBlackLevel(frame, levels, 50, 50, 3); // larger sizes than the matrix
    EXPECT_EQ(frame.at<uint16_t>(0, 0), 65535);
    EXPECT_EQ(frame.at<uint16_t>(0, 1), 65500);
}

TEST(VXRawStream, BlackLevelMatchesThePerSampleRule)
{
    // An odd-sized frame of every order, levels inside the sample range and outside it, against
    // each sample less its channel's level, saturated.
    cv::RNG rng(7);
    const int levelSets[][4] = {{256, 4096, 0, 65535}, {-5, 70000, 12, 3}, {1, 2, 3, 4}};
    for (const auto &levels : levelSets) {
        // Order 4 lies past the four known codes and takes the fallback.
        for (int order = 0; order < 5; ++order) {
            SCOPED_TRACE(testing::Message() << levels[0] << "/" << levels[1] << " order " << order);
            cv::Mat frame(7, 9, CV_16UC1);
            // The upper bound is exclusive, so samples cover the full range up to 65535.
            rng.fill(frame, cv::RNG::UNIFORM, 0, 65536);
            // The subtraction works in place and a plain Mat copy shares its pixels, so the
            // originals need a deep copy.
            const cv::Mat before = frame.clone();
            // Width comes before height here, whereas the Mat takes rows first. With 8 x 6 inside
            // 9 columns and 7 rows, the last row and column must stay as they were.
            subtractBlackLevel(frame, levels, 8, 6, order);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    const int sample = before.at<uint16_t>(y, x);
                    // Worked out in int so that levels of -5 or 70000 are clamped only after the
                    // subtraction.
                    const int expected = y < 6 && x < 8
                                             ? std::min(65535, std::max(0, sample - levels[bayerChannelAt(order, y, x)]))
                                             : sample;
                    ASSERT_EQ(frame.at<uint16_t>(y, x), expected) << y << "," << x;
                }
        }
    }
}

TEST(VXRawStream, ImageWrapsTheMatrixPixels)
{
    cv::Mat rgb(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    const QImage colour = Mat2QImage(rgb);
    EXPECT_EQ(colour.format(), QImage::Format_RGB888);
    EXPECT_EQ(colour.size(), QSize(3, 2));
    // Three pixels of 3 bytes with no padding, so the matrix's own step is used and not QImage's
    // usual 4-byte alignment.
    EXPECT_EQ(colour.bytesPerLine(), 9);
    // The same address means that no pixels are copied: the matrix must outlive the image.
    EXPECT_EQ(colour.constBits(), rgb.data);
    cv::Mat grey(4, 5, CV_8UC1, cv::Scalar(9));
    const QImage indexed = Mat2QImage(grey);
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.bytesPerLine(), 5);
    // No palette is attached, so code that wants to show the grey values has to set one.
    EXPECT_TRUE(indexed.colorTable().isEmpty());
    EXPECT_EQ(indexed.constBits(), grey.data);
}

TEST(VXRawStream, SwapTakesTheFirstByteAsTheHighOne)
{
    uint8_t bytes[6] = {0xFF, 0xC0, 0x12, 0x34, 0x00, 0x40};
    uint16_t samples[3];
    std::memcpy(samples, bytes, 6);
    swapSampleBytes(samples, 3, 6);
    // Read high byte first, 0xFF 0xC0 is 0xFFC0, and shifting that right by 6 leaves 0x3FF.
    EXPECT_EQ(samples[0], 0x3FF);
    EXPECT_EQ(samples[1], 0x1234 >> 6);
    EXPECT_EQ(samples[2], 0x0040 >> 6);
    uint16_t untouched = 0xABCD;
    // A count of zero must not touch even the first sample.
    swapSampleBytes(&untouched, 0, 6);
    EXPECT_EQ(untouched, 0xABCD);
}

} // namespace
