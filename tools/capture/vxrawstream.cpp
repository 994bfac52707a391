/*
 * Adapts the format core's block lookup, container writers and line codec to the capture tool, and
 * adds helpers that work directly on samples and matrices. The writers pass their byte count
 * through one check, which turns a short write into a log line and false. Both codec directions
 * first translate the record into a line layout and refuse a bad one before touching the output.
 * Nothing is kept between calls, and the buffers belong to the callers.
 */
#include "vxrawstream.h"

#include "rawlayout.h"

#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <vector>

namespace {

// Channel by Bayer order code and position 2 x (y mod 2) + (x mod 2).
constexpr int kBayerChannels[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};

bool written(const CaptureLogLine &log, const WriteCount &count)
{
    if (count.ok())
        return true;
    // The log function may be empty; the failure then shows only in the return value.
    if (log)
        log(writeSizeLine(count));
    return false;
}

// The record's lines for the 10/12-bit codec; false when the record breaks its rules.
bool recordLines(const RawFormatBlock &record, LineLayout *lines)
{
    if (record.bitDepth != 10 && record.bitDepth != 12)
        return false;
    lines->width = record.width;
    lines->height = record.height;
    lines->packing = record.bitDepth;
    lines->stride = record.lineStride;
    lines->validBytes = record.validBytes;
    // The layout is already filled when this check fails, so callers may use it only after true.
    return checkLineLayout(*lines).ok();
}

} // namespace

const uint8_t *findVXRawBlock(const uint8_t *stream, int64_t length, uint16_t tag)
{
    // Checked first so that a stream of the wrong kind leaves a log line, while a block that is
    // merely absent gives null without one from here.
    if (!isVXRawV2(stream, length)) {
        qDebug().noquote() << QStringLiteral("Can not find file begin tag!");
        return nullptr;
    }
    return findBlockInStream(stream, length, tag);
}

QString writeSizeLine(const WriteCount &count)
{
    return QStringLiteral("write size(%1) !=  data size(%2)")
        .arg(count.failed ? -1 : count.written)
        .arg(count.expected);
}

bool writeVXRawBeginTag(const CaptureLogLine &log, QIODevice *device)
{
    return written(log, writeBeginTag(device));
}

bool writeVXRawEndTag(const CaptureLogLine &log, QIODevice *device)
{
    return written(log, writeEndTag(device));
}

bool writeVXRawBlock(const CaptureLogLine &log, QIODevice *device, const TaggedBlock &block)
{
    return written(log, writeBlock(device, block));
}

bool unpackRawData(const uint8_t *packed, uint16_t *samples, int64_t packedLength, const RawFormatBlock &record)
{
    LineLayout lines;
    // The order matters: recordLines fills the layout that the length test then reads. A stride of
    // 2560 and 1080 lines demand exactly 2764800 bytes.
    if (!packed || !samples || !recordLines(record, &lines) || packedLength != lines.stride * lines.height)
        return false;
    unpackLines(packed, samples, lines);
    return true;
}

bool packRawData(const uint16_t *samples, uint8_t *packed, const RawFormatBlock &record)
{
    LineLayout lines;
    // No output length is passed in, so the caller must provide stride x height bytes at packed.
    if (!samples || !packed || !recordLines(record, &lines))
        return false;
    packLines(samples, packed, lines);
    return true;
}

int bayerChannelAt(int bayerOrder, int y, int x)
{
    if (bayerOrder < 0 || bayerOrder > 3)
        return 0;
    // Only the parity of the coordinates counts: order 0 at y = 5, x = 2 gives position 2 and so
    // channel 1.
    return kBayerChannels[bayerOrder][2 * (y & 1) + (x & 1)];
}

void subtractBlackLevel(cv::Mat frame, const int levels[4], int width, int height, int bayerOrder)
{
    if (frame.type() != CV_16UC1)
        return;
    const int rows = std::min(height, frame.rows);
    const int columns = std::min(width, frame.cols);
    if (rows <= 0 || columns <= 0)
        return;
    // Levels that fit 16 bits can use the prepared patterns. Others take the int path below, where
    // a level of -10 turns 100 into 110 and a level of 70000 gives 0.
    const bool sampleRange = std::all_of(levels, levels + 4, [](int level) { return level >= 0 && level <= 0xFFFF; });
    // A line holds two channels, alternating from its first column: the levels of the even and
    // of the odd lines laid out once, then one subtraction per sample.
    std::vector<uint16_t> pattern[2];
    for (int parity = 0; parity < 2 && sampleRange; ++parity) {
        pattern[parity].resize(size_t(columns));
        for (int x = 0; x < columns; ++x)
            pattern[parity][size_t(x)] = uint16_t(levels[bayerChannelAt(bayerOrder, parity, x)]);
    }
    for (int y = 0; y < rows; ++y) {
        uint16_t *line = frame.ptr<uint16_t>(y);
        if (sampleRange) {
            const uint16_t *level = pattern[y & 1].data();
            // Compared before subtracting, since a sample of 50 under a level of 64 would
            // otherwise wrap to 65522.
            for (int x = 0; x < columns; ++x)
                line[x] = line[x] > level[x] ? uint16_t(line[x] - level[x]) : uint16_t(0);
            continue;
        }
        for (int x = 0; x < columns; ++x)
            line[x] = cv::saturate_cast<uint16_t>(int(line[x]) - levels[bayerChannelAt(bayerOrder, y, x)]);
    }
}

QImage Mat2QImage(const cv::Mat &image)
{
    const int channels = image.channels();
    // The matrix's own step is passed on because QImage would otherwise assume lines aligned to 32
    // bits.
    const auto bytesPerLine = int(image.step);
    if (channels == 1)
        return QImage(image.data, image.cols, image.rows, bytesPerLine, QImage::Format_Indexed8);
    return QImage(image.data, image.cols, image.rows, bytesPerLine, QImage::Format_RGB888);
}

void swapSampleBytes(uint16_t *samples, int64_t count, int shift)
{
    // Bounded because a negative or oversized shift is undefined; 16 still works and gives 0.
    const unsigned bits = unsigned(qBound(0, shift, 16));
    for (int64_t i = 0; i < count; ++i) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(samples + i);
        // Reading single bytes makes the result independent of the host's byte order: 0x12, 0x34
        // with shift 4 become 0x0123.
        samples[i] = uint16_t(((unsigned(bytes[0]) << 8) | bytes[1]) >> bits);
    }
}
