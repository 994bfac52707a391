/*
 * Reads a RAW file into up to three frames of 16-bit samples and derives an 8-bit preview from
 * each. The constructors, load and reload all end in loadBytes, which clears the old result, picks
 * a reader by suffix and content, and builds the previews once decoding has succeeded. userFormat
 * has to be set before that, because headerless files are described by nothing else. Failures
 * inside loadBytes go through refuse, so users must check failed before reading the frames.
 */
#include "statsourceimage.h"

#include "blockstream.h"
#include "framedecode.h"
#include "rawfileio.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

StatSourceImage::StatSourceImage(const QString &path, const UserRawFormat *format)
{
    if (format)
        userFormat = *format;
    load(path);
}

StatSourceImage::StatSourceImage(const QByteArray &bytes, const QString &fileName, const UserRawFormat *format)
{
    if (format)
        userFormat = *format;
    loadBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), fileName);
}

bool StatSourceImage::reload(const QByteArray &bytes, const QString &fileName, const UserRawFormat *format)
{
    // A null format resets the one from the previous load, so headerless bytes are then refused
    // for lacking a size.
    userFormat = format ? *format : UserRawFormat{};
    return loadBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), fileName);
}

// Returns false so that callers can log, mark and leave in one statement. Frames decoded before
// the failure are not cleared here.
bool StatSourceImage::refuse(const QString &message)
{
    qDebug().noquote() << message;
    failed = true;
    return false;
}

bool StatSourceImage::load(const QString &path)
{
    std::vector<uint8_t> bytes;
    QString error;
    if (!readWholeFile(path, bytes, error)) {
        // Opening the file again tells an unreadable path, which is refused here, from a file that
        // opens but gave no complete content.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("Open file ") + path + QStringLiteral("failed!"));
        bytes.clear(); // an empty file, or one cut while reading, has nothing to load
    }
    return loadBytes(bytes.data(), int64_t(bytes.size()), path);
}

bool StatSourceImage::loadBytes(const uint8_t *bytes, int64_t length, const QString &fileName)
{
    rawFormat = RawFormatBlock{};
    for (int i = 0; i < kFrameSlots; ++i) {
        // clear keeps the capacity, which lets reload decode another file of the same size without
        // new allocations.
        frames[i].clear();
        previews[i].clear();
    }
    failed = false;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("raw")) {
        // A recognised header takes precedence, so the user format matters only for files without
        // one.
        if (isHeaderedRaw(bytes, length)) {
            if (!loadHeaderedRaw(bytes, length))
                return refuse(QStringLiteral("Parse vxraw1 failed!"));
        } else {
            if (userFormat.width <= 0 || userFormat.height <= 0)
                return refuse(QStringLiteral("Unknown raw file format! Please input user define format."));
            if (!loadPlainRaw(bytes, length))
                return refuse(QStringLiteral("Parse raw failed!"));
        }
    } else if (suffix == QLatin1String("vxraw")) {
        if (!parseVXRawV2(bytes, length))
            return refuse(QStringLiteral("Parse vxraw2 failed!"));
    } else {
        return refuse(QStringLiteral("Unsupported file suffix for statistics: \"%1\"").arg(suffix));
    }
    makePreviews();
    return true;
}

bool StatSourceImage::loadHeaderedRaw(const uint8_t *bytes, int64_t length)
{
    const HeaderedRawHeader h = decodeHeaderedRawHeader(bytes, size_t(length));
    rawFormat.version = 0;
    rawFormat.frameIndex = h.frameIndex;
    rawFormat.width = h.width;
    rawFormat.height = h.height;
    rawFormat.bitDepth = h.bitDepth;
    rawFormat.bayerPattern = h.bayerPattern;
    rawFormat.hdrMode = h.hdrMode;
    rawFormat.storage = 0;
    rawFormat.lineStride = h.lineStride;
    rawFormat.validBytes = h.validBytes;
    rawFormat.endianness = 1;
    FrameLayout layout;
    // The layout accounts for the header, so decoding gets the buffer from its first byte. Only
    // slot 0 is filled, whatever HDR mode the header gives.
    if (!layoutFromHeader(h, length, layout).ok())
        return false;
    return decodeFrame(bytes, length, layout, frames[0]).ok();
}

bool StatSourceImage::loadPlainRaw(const uint8_t *bytes, int64_t length)
{
    const UserRawFormat &f = userFormat;
    // Computed before the record is filled, because the casts below would wrap: a width of 65536
    // would be stored as 0.
    const PlainLineSizes sizes = plainRawLineSizes(f);
    // A raw-format record holds 16-bit sizes only.
    if (f.width > 0xFFFF || f.height > 0xFFFF || sizes.stride > 0xFFFF || sizes.validBytes > 0xFFFF)
        return false;
    rawFormat.version = 0;
    rawFormat.width = uint16_t(f.width);
    rawFormat.height = uint16_t(f.height);
    rawFormat.bitDepth = uint8_t(f.bpp);
    rawFormat.bayerPattern = uint8_t(f.bayer_fmt);
    // One frame, so makePreviews visits slot 0 only.
    rawFormat.hdrMode = 1;
    rawFormat.storage = f.isPacked ? 0 : 1;
    rawFormat.endianness = uint8_t(f.edian);
    rawFormat.validBytes = uint16_t(sizes.validBytes);
    rawFormat.lineStride = uint16_t(sizes.stride);
    FrameLayout layout;
    if (!layoutFromUserFormat(f, layout).ok())
        return false;
    return decodeFrame(bytes, length, layout, frames[0]).ok();
}

const uint8_t *StatSourceImage::findBlock(const uint8_t *buffer, int64_t length, uint16_t tag) const
{
    // Checked on every lookup because this method can be called directly with any buffer. Null
    // therefore means either no begin tag or no such block.
    if (!isVXRawV2(buffer, length)) {
        qDebug().noquote() << "Can not find file begin tag!";
        return nullptr;
    }
    return findBlockInStream(buffer, length, tag);
}

bool StatSourceImage::unpackStatFrame(const uint8_t *source, int64_t sourceLength, const RawFormatBlock &format,
                                      std::vector<uint16_t> &destination) const
{
    FrameLayout layout;
    if (!layoutFromRawFormat(format, layout).ok())
        return false;
    return decodeFrame(source, sourceLength, layout, destination).ok();
}

bool StatSourceImage::parseVXRawV2(const uint8_t *buffer, int64_t length)
{
    const uint8_t *formatBlock = findBlock(buffer, length, kTagRawFormat);
    if (!formatBlock) {
        qDebug().noquote() << "Error: Can not find Raw Format Block! ";
        return false;
    }
    rawFormat = decodeRawFormatBlock(formatBlock + kBlockHeaderSize, readU32LE(formatBlock + 2));
    // Needed when this is called without loadBytes: a slot whose block is missing must not keep an
    // older frame.
    for (auto &frame : frames)
        frame.clear();
    std::vector<uint16_t> tags;
    switch (rawFormat.hdrMode) {
    case 1: tags = {kTagNormalFrame}; break;
    case 2: tags = {kTagShortFrame, kTagMidFrame}; break;
    case 3: tags = {kTagShortFrame, kTagMidFrame, kTagLongFrame}; break;
    default: break;
    }
    // The slot is the position in the tag list, so the mid frame is in slot 1 for modes 2 and 3. A
    // missing block leaves its slot empty and is tolerated, but one that does not decode fails the
    // whole file. An unknown mode succeeds with no frames.
    for (size_t slot = 0; slot < tags.size(); ++slot) {
        const uint8_t *block = findBlock(buffer, length, tags[slot]);
        if (!block)
            continue;
        if (!unpackStatFrame(block + kBlockHeaderSize, readU32LE(block + 2), rawFormat, frames[slot]))
            return false;
    }
    return true;
}

void StatSourceImage::makePreviews()
{
    const int depth = rawFormat.bitDepth;
    // At 10 bits the scale is 0.25: sample 2 gives 0.5 and rounds to 0, sample 6 gives 1.5 and
    // rounds to 2. Sample 1023 gives 255.75, which rounds to 256 and needs the clamp below to fit
    // a byte.
    const float scale = std::ldexp(1.0f, 8 - depth); // 1 / 2^(depth - 8), exact in single precision
    // One entry per 16-bit sample value, so the per-pixel loop is a lookup.
    std::vector<uint8_t> table;
    for (int slot = 0; slot < kFrameSlots && slot < rawFormat.hdrMode; ++slot) {
        const std::vector<uint16_t> &frame = frames[slot];
        if (frame.empty())
            continue;
        // Built at the first non-empty frame and shared by the rest, since all slots have the same
        // depth. With 65536 entries, no 16-bit sample can index past the end.
        if (table.empty()) {
            table.resize(0x10000);
            for (size_t v = 0; v < table.size(); ++v) {
                const float scaled = std::nearbyint(float(v) * scale); // halves round to even
                table[v] = uint8_t(std::min(scaled, 255.0f));
            }
        }
        std::vector<uint8_t> &preview = previews[slot];
        preview.resize(frame.size());
        for (size_t i = 0; i < frame.size(); ++i)
            preview[i] = table[frame[i]];
    }
}
