/*
 * Reads and writes a container made of a begin tag, a run of blocks and an end tag, where a block
 * is a 16-bit tag, a 32-bit length and a payload. One scan loop serves both the full listing and
 * the search for a single tag, and checks a block's bounds before recording it. On the writing
 * side, blocks go to a byte vector or straight to a device. The one-frame builders check sizes
 * first, assemble the file in memory and hand it over only when complete.
 */
#include "blockstream.h"

#include "rawlayout.h"

#include <cstring>

namespace {

std::string hex4(uint16_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    // Takes four bits at a time from the top: 0xFF01 gives F, F, 0, 1 and so "0xFF01".
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 0xF];
    return s;
}

bool isBlockTag(uint16_t t) { return t >= 0xFF01 && t <= 0xFFFE; }

// The one bounds check: a block header and its whole payload must lie inside the data.
bool readBlockAt(const uint8_t *bytes, int64_t length, int64_t pos, ScannedBlock &block, std::string &reason)
{
    // The caller must have checked that two bytes remain; the tag is read before the header check
    // so that the message can name it.
    block.tag = readU16LE(bytes + pos);
    block.tagOffset = pos;
    if (length - pos < kBlockHeaderSize) {
        reason = "block " + hex4(block.tag) + " at offset " + std::to_string(pos) + " is cut in its length field";
        return false;
    }
    block.length = readU32LE(bytes + pos + 2);
    block.payloadOffset = pos + kBlockHeaderSize;
    // Compares with what remains in 64 bits, so a huge length cannot wrap. With 20 bytes of data
    // and a header at 10, the payload starts at 16 and 4 bytes remain: a length of 4 passes, 5
    // fails.
    if (int64_t(block.length) > length - block.payloadOffset) {
        reason = "block " + hex4(block.tag) + " at offset " + std::to_string(pos) + " claims " +
                 std::to_string(block.length) + " bytes, " + std::to_string(length - block.payloadOffset) +
                 " remain";
        return false;
    }
    return true;
}

void record(ScanResult &r, const ScannedBlock &b)
{
    // The list keeps repeated tags in file order, while the index entry is overwritten and so ends
    // up describing the last one.
    r.blocks.push_back(b);
    // Only block tags have an index entry; the sequential mode also takes other words as tags.
    if ((b.tag & 0xFF) >= kBlockIndexSize)
        return;
    BlockIndexEntry &e = r.index[b.tag & 0xFF];
    e.tag = b.tag;
    e.length = b.length;
    e.payloadOffset = b.payloadOffset;
}

// Blocks recorded before the failure stay in the result, so a caller still gets the readable front
// part.
ScanResult fail(ScanResult &r, ScanStatus status, std::string reason)
{
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

// stopTag: in sequential mode the scan ends at the first block with this tag (kNoTag: never).
ScanResult scan(const uint8_t *bytes, int64_t length, ScanMode mode, uint16_t stopTag)
{
    ScanResult r;
    if (!isVXRawV2(bytes, length))
        return fail(r, ScanStatus::NoBeginTag, "data does not begin with the begin tag");
    // Sequential mode steps over the begin tag here; resync starts at 0 because its loop skips
    // begin tags wherever they occur.
    int64_t pos = mode == ScanMode::Sequential ? 2 : 0;
    const std::string noEnd = "data ends without the end tag";
    for (;;) {
        if (length - pos < 2)
            return fail(r, ScanStatus::NoEndTag, noEnd);
        const uint16_t tag = readU16LE(bytes + pos);
        // Tested before a full header is demanded, since the end tag is two bytes long and has no
        // length field.
        if (tag == kEndTag) {
            r.status = ScanStatus::Ok;
            return r;
        }
        if (mode == ScanMode::Resync) {
            if (tag == kBeginTag) {
                pos += 2;
                continue;
            }
            if (!isBlockTag(tag)) {
                // One byte, not two, because the next tag may sit at an odd offset: in 37 01 FF
                // the first word is 0x0137, and one byte further the tag 0xFF01 appears.
                ++pos; // stray byte
                continue;
            }
        } else if (length - pos < kBlockHeaderSize) {
            return fail(r, ScanStatus::NoEndTag, noEnd);
        }
        ScannedBlock block;
        std::string reason;
        if (!readBlockAt(bytes, length, pos, block, reason))
            return fail(r, ScanStatus::BlockPastEnd, reason);
        record(r, block);
        // Checked after recording, so the block found is the last in the list and its payload is
        // known to lie inside the data.
        if (mode == ScanMode::Sequential && tag == stopTag) {
            r.status = ScanStatus::Ok;
            return r;
        }
        // Moves on by at least the header, so even empty blocks cannot stall the loop.
        pos = block.payloadOffset + block.length;
    }
}

} // namespace

ScanResult scanBlocks(const uint8_t *bytes, int64_t length, ScanMode mode) { return scan(bytes, length, mode, kNoTag); }

bool isVXRawV2(const uint8_t *bytes, int64_t length)
{
    return bytes && length >= 2 && bytes[0] == 0x00 && bytes[1] == 0xFF;
}

// Answers a pointer into the caller's bytes, at the block's tag and not its payload. Damage after
// the block does not matter, because the scan stops there; damage before it gives null.
const uint8_t *findBlockInStream(const uint8_t *bytes, int64_t length, uint16_t tag)
{
    // The scan ends at this tag without recording it, so it could never be found.
    if (tag == kEndTag)
        return nullptr;
    const ScanResult r = scan(bytes, length, ScanMode::Sequential, tag);
    if (r.blocks.empty() || r.blocks.back().tag != tag)
        return nullptr;
    return bytes + r.blocks.back().tagOffset;
}

// The payload has its full size from the start, zeroed, so fields can be written into it by
// position.
TaggedBlock newRawFormatBlock()
{
    TaggedBlock b;
    b.tag = kTagRawFormat;
    b.payload.assign(kRawFormatBlockSize, 0);
    return b;
}

TaggedBlock newFrameInfoBlock()
{
    TaggedBlock b;
    b.tag = kTagFrameInfo;
    b.payload.assign(kFrameInfoBlockSize, 0);
    return b;
}

// Copies the frame, which must not point into the block's own payload. A null frame or a length of
// 0 or less empties the payload, but the tag is still set.
void setFrameBlock(TaggedBlock &block, const uint8_t *frame, int64_t length, uint16_t tag)
{
    block.tag = tag;
    if (frame && length > 0)
        block.payload.assign(frame, frame + length);
    else
        block.payload.clear();
}

void appendBeginTag(std::vector<uint8_t> &out)
{
    out.push_back(0x00);
    out.push_back(0xFF);
}

void appendEndTag(std::vector<uint8_t> &out)
{
    out.push_back(0xFF);
    out.push_back(0x00);
}

// The payload may be null only with length 0, and must not lie inside out, which can move as it
// grows. Tag 0xFF01 with 3 bytes becomes 01 FF 03 00 00 00 and then the bytes.
void appendBlock(std::vector<uint8_t> &out, uint16_t tag, const uint8_t *payload, uint32_t length)
{
    uint8_t header[kBlockHeaderSize];
    writeU16LE(header, tag);
    writeU32LE(header + 2, length);
    out.insert(out.end(), header, header + kBlockHeaderSize);
    if (length)
        out.insert(out.end(), payload, payload + length);
}

namespace {

WriteCount writeBytes(QIODevice *device, const uint8_t *data, int64_t length)
{
    WriteCount c;
    c.expected = length;
    if (!device) {
        c.failed = true;
        return c;
    }
    const qint64 n = device->write(reinterpret_cast<const char *>(data), length);
    // A device error counts as nothing written. A short write is not marked failed and shows only
    // as written below expected.
    c.written = n < 0 ? 0 : n;
    c.failed = n < 0;
    return c;
}

} // namespace

WriteCount writeBeginTag(QIODevice *device)
{
    const uint8_t tag[2] = {0x00, 0xFF};
    return writeBytes(device, tag, 2);
}

WriteCount writeEndTag(QIODevice *device)
{
    const uint8_t tag[2] = {0xFF, 0x00};
    return writeBytes(device, tag, 2);
}

WriteCount writeBlock(QIODevice *device, const TaggedBlock &block)
{
    uint8_t header[kBlockHeaderSize];
    writeU16LE(header, block.tag);
    writeU32LE(header + 2, block.length());
    WriteCount c = writeBytes(device, header, kBlockHeaderSize);
    if (!c.ok()) {
        // The payload is not tried after a bad header, yet it counts as expected: 2 header bytes
        // written before a 100-byte payload report 2 of 106.
        c.expected += block.length();
        return c;
    }
    const WriteCount p = writeBytes(device, block.payload.data(), block.length());
    c.written += p.written;
    c.expected += p.expected;
    c.failed = p.failed;
    return c;
}

// Narrows its arguments without checking them: a width of 70000 would be stored as 4464. Callers
// must keep sizes within 16 bits, as oneFrameLines does for the builders below.
RawFormatBlock oneFrameRawFormat(int width, int height, int bitDepth, int bayerPattern, uint32_t frameIndex)
{
    RawFormatBlock f;
    f.version = 0x0200;
    f.frameIndex = frameIndex;
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.bitDepth = uint8_t(bitDepth);
    f.bayerPattern = uint8_t(bayerPattern);
    f.hdrMode = 1;
    f.storage = 0;
    f.lineStride = uint16_t(containerLineStride(width, bitDepth));
    f.validBytes = uint16_t(validLineBytes(width, bitDepth));
    f.endianness = 1;
    return f;
}

namespace {

// Lines of a one-frame container; false when the sizes do not fit its records.
bool oneFrameLines(int width, int height, int bitDepth, LineLayout &lines)
{
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return false;
    // The record holds the stride in 16 bits and the block header the frame length in 32. At the
    // extreme, 65535 lines of 65535 bytes make 4294836225, just within that limit.
    lines = containerLineLayout(width, height, bitDepth);
    return checkLineLayout(lines).ok() && lines.stride <= 0xFFFF &&
           lines.stride * lines.height <= int64_t(UINT32_MAX);
}

// The whole one-frame container with a zeroed frame payload; answers the payload's position.
size_t oneFrameFile(std::vector<uint8_t> &file, const LineLayout &lines, int bitDepth, int bayerPattern,
                    uint32_t frameIndex)
{
    const uint32_t frameBytes = uint32_t(lines.stride * lines.height);
    uint8_t record[kRawFormatBlockSize];
    encodeRawFormatBlock(oneFrameRawFormat(int(lines.width), int(lines.height), bitDepth, bayerPattern, frameIndex),
                         record);
    // Room for both headers, the record and the two-byte begin and end tags, so the vector need
    // not grow on the way.
    file.reserve(size_t(frameBytes) + 2 * kBlockHeaderSize + kRawFormatBlockSize + 4);
    appendBeginTag(file);
    appendBlock(file, kTagRawFormat, record, kRawFormatBlockSize);
    // Added empty and then given its real length, which saves building the frame in a second
    // buffer. The patch relies on the length being the last four bytes of the header just
    // appended.
    appendBlock(file, kTagNormalFrame, nullptr, 0);
    writeU32LE(&file[file.size() - 4], frameBytes);
    // An offset, not a pointer, because the resize may move the data.
    const size_t at = file.size();
    file.resize(at + frameBytes);
    appendEndTag(file);
    return at;
}

} // namespace

bool buildVXRawFileFromSamples(std::vector<uint8_t> &out, const uint16_t *samples, int64_t sampleCount, int width,
                               int height, int bitDepth, int bayerPattern, uint32_t frameIndex)
{
    LineLayout lines;
    // The sizes are checked before the product is used, and the product is taken in 64 bits
    // because 65535 x 65535 overflows an int. Samples beyond width x height are ignored.
    if (!samples || !oneFrameLines(width, height, bitDepth, lines) || sampleCount < int64_t(width) * height)
        return false;
    std::vector<uint8_t> file;
    const size_t at = oneFrameFile(file, lines, bitDepth, bayerPattern, frameIndex);
    packLines(samples, file.data() + at, lines);
    // Swapped in only at the end, so out keeps its old contents whenever false is returned.
    out.swap(file);
    return true;
}

bool buildVXRawFile(std::vector<uint8_t> &out, const uint8_t *data, int64_t length, int width, int height,
                    int bitDepth, int bayerPattern, bool alreadyPacked, uint32_t frameIndex)
{
    LineLayout lines;
    if (!data || !oneFrameLines(width, height, bitDepth, lines))
        return false;
    if (!alreadyPacked) {
        const int64_t count = int64_t(width) * height;
        // Unpacked input takes two bytes per sample, low byte first: a 4 x 2 image needs at least
        // 16 bytes, and more are ignored.
        if (length < 2 * count)
            return false;
        std::vector<uint16_t> samples(static_cast<size_t>(count));
        // Reading byte by byte works at any address, where casting data to uint16_t would need it
        // aligned.
        for (int64_t i = 0; i < count; ++i)
            samples[size_t(i)] = readU16LE(data + 2 * i);
        return buildVXRawFileFromSamples(out, samples.data(), count, width, height, bitDepth, bayerPattern,
                                         frameIndex);
    }
    // Packed bytes are copied as they are, so their length must match the container's line stride
    // times the height exactly.
    if (length != lines.stride * lines.height)
        return false;
    std::vector<uint8_t> file;
    const size_t at = oneFrameFile(file, lines, bitDepth, bayerPattern, frameIndex);
    std::memcpy(file.data() + at, data, size_t(length));
    out.swap(file);
    return true;
}

// Builds the file before touching the device, so refused input writes nothing. A write that falls
// short also gives false, but bytes the device has already taken stay there.
bool writeVXRawFile(QIODevice *device, const uint8_t *data, int64_t length, int width, int height, int bitDepth,
                    int bayerPattern, bool alreadyPacked, uint32_t frameIndex)
{
    std::vector<uint8_t> file;
    if (!device || !buildVXRawFile(file, data, length, width, height, bitDepth, bayerPattern, alreadyPacked,
                                   frameIndex))
        return false;
    return writeBytes(device, file.data(), int64_t(file.size())).ok();
}
