/*
 * Turns a file or a block of memory into 16-bit samples. readRaw serves both public readers, which
 * differ in whether values are moved up to the 16-bit range: it tries the plain 8-bit size, then
 * the plain 16-bit size, and gives the rest to decodeContainer. That function finds the frame and
 * its format record through the block scan, then takes unpacked words directly or sends packed
 * data through decodePackedFrame. convert_vxraw_to_raw follows the same path without the 8-bit
 * case and saves the result. Decoding goes into a temporary vector, so a failed decode does not
 * reach the caller's buffer.
 */
#include "rawreader.h"

#include "framedecode.h"
#include "platform/atomic_save.h"
#include "rawfileio.h"

#include <QFile>

#include <algorithm>
#include <new>
#include <vector>

namespace {

bool sizesUsable(int width, int height) { return width >= 1 && height >= 1; }
// This range keeps the shift 16 - bits within 0 to 15.
bool bitsUsable(int bits) { return bits >= 1 && bits <= 16; }

// Packed frame of a checked request: the record must describe exactly the requested size.
bool decodePackedFrame(const uint8_t *payload, uint32_t length, const RawFormatBlock &record,
                       std::vector<uint16_t> &samples)
{
    // The storage field is cleared on a copy, so the layout is taken as packed whatever the
    // caller's record says, and that record stays unchanged.
    RawFormatBlock packed = record;
    packed.storage = 0;
    FrameLayout layout;
    if (!layoutFromRawFormat(packed, layout).ok())
        return false;
    return decodeFrame(payload, length, layout, samples).ok();
}

// The normal frame of a container as width x height samples.
bool decodeContainer(const std::vector<uint8_t> &bytes, int width, int height, std::vector<uint16_t> &samples)
{
    VxrawBlockIndex index;
    if (!scan_vxraw_blocks(bytes.data(), int64_t(bytes.size()), index))
        return false;
    // The index is addressed by the low byte alone, so the full tags are compared afterwards to
    // reject a slot that holds another tag with the same low byte.
    const VxrawBlockEntry &frame = index[kTagNormalFrame & 0xFF];
    const VxrawBlockEntry &format = index[kTagRawFormat & 0xFF];
    if (frame.tag != kTagNormalFrame || format.tag != kTagRawFormat)
        return false;
    // The decoder below is told that a whole record is present, so a shorter block must be refused
    // first.
    if (format.length < uint32_t(kRawFormatBlockSize))
        return false;
    const RawFormatBlock record = decodeRawFormatBlock(bytes.data() + format.payloadOffset, kRawFormatBlockSize);
    const uint8_t *payload = bytes.data() + frame.payloadOffset;
    const int64_t count = int64_t(width) * height;
    if (record.storage != 0) {
        // Unpacked words: the first 2 x width x height payload bytes, whatever the record's size.
        if (int64_t(frame.length) / 2 < count)
            return false;
        // The length test above bounds this allocation by the payload: a 4000 x 3000 request gets
        // here with at least 24000000 bytes.
        samples.resize(size_t(count));
        for (int64_t k = 0; k < count; ++k)
            samples[size_t(k)] = readU16LE(payload + 2 * k);
        if (record.endianness == 0)
            swap_and_shift_samples(samples.data(), uint32_t(count), record.bitDepth);
        return true;
    }
    // Packed data takes its row layout from the record, so here, unlike for unpacked words, the
    // record's size must equal the request.
    if (record.width != width || record.height != height)
        return false;
    return decodePackedFrame(payload, frame.length, record, samples);
}

// dst[k] = min(src[k] << shift, 65535).
template <typename Sample>
void storeShifted(const Sample *src, uint16_t *dst, int64_t count, int shift)
{
    if (shift == 0) {
        for (int64_t k = 0; k < count; ++k)
            dst[k] = uint16_t(src[k]);
        return;
    }
    for (int64_t k = 0; k < count; ++k) {
        // For 10-bit data the shift is 6: 1023 becomes 65472, while a stray 2000 would give 128000
        // and is held at 65535. The widest case, 65535 << 15, still fits 32 bits.
        const uint32_t v = uint32_t(src[k]) << shift;
        dst[k] = uint16_t(v > 65535u ? 65535u : v);
    }
}

bool readRaw(const QString &path, uint16_t *dst, int width, int height, int bits, bool normalise)
{
    if (!dst || !sizesUsable(width, height) || !bitsUsable(bits))
        return false;
    std::vector<uint8_t> bytes;
    QString error;
    if (!readWholeFile(path, bytes, error))
        return false;
    const int64_t count = int64_t(width) * height;
    const int shift = normalise ? 16 - bits : 0;
    const int64_t size = int64_t(bytes.size());
    // For 4000 x 3000, 12000000 bytes at a depth of 8 are plain bytes and 24000000 bytes at any
    // accepted depth are plain words. 12000000 bytes at a depth of 10 fit neither and go to the
    // container path.
    if (bits == 8 && size == count) {
        storeShifted(bytes.data(), dst, count, shift);
        return true;
    }
    if (size % 2 == 0 && size / 2 == count) {
        if (shift == 0) {
            for (int64_t k = 0; k < count; ++k)
                dst[k] = readU16LE(&bytes[size_t(2 * k)]);
        } else {
            for (int64_t k = 0; k < count; ++k) {
                const uint32_t v = uint32_t(readU16LE(&bytes[size_t(2 * k)])) << shift;
                dst[k] = uint16_t(v > 65535u ? 65535u : v);
            }
        }
        return true;
    }
    std::vector<uint16_t> samples;
    try {
        if (!decodeContainer(bytes, width, height, samples))
            return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // On the container path dst is first touched here, once decoding has succeeded; samples must
    // hold count values by then.
    storeShifted(samples.data(), dst, count, shift);
    return true;
}

} // namespace

bool read_raw_file(const QString &path, uint16_t *dst, int width, int height, int bits)
{
    return readRaw(path, dst, width, height, bits, true);
}

bool read_raw_file_native(const QString &path, uint16_t *dst, int width, int height, int bits)
{
    return readRaw(path, dst, width, height, bits, false);
}

bool convert_vxraw_to_raw(const QString &source, int width, int height, const QString &target)
{
    if (!sizesUsable(width, height) || target.isEmpty())
        return false;
    std::vector<uint8_t> bytes;
    QString error;
    if (!readWholeFile(source, bytes, error))
        return false;
    const int64_t count = int64_t(width) * height;
    const int64_t size = int64_t(bytes.size());
    std::string reason;
    const std::string targetPath = QFile::encodeName(target).toStdString();
    // A source of this size already has the target form and is saved byte for byte. Any other
    // size, a plain 8-bit RAW included, is tried as a container.
    if (size % 2 == 0 && size / 2 == count)
        return iq_platform::save_file(targetPath, bytes.data(), bytes.size(), &reason);
    try {
        std::vector<uint16_t> samples;
        if (!decodeContainer(bytes, width, height, samples))
            return false;
        // The source bytes are not needed once samples is filled, so the same vector becomes the
        // output.
        bytes.assign(size_t(2 * count), 0);
        for (int64_t k = 0; k < count; ++k)
            writeU16LE(&bytes[size_t(2 * k)], samples[size_t(k)]);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return iq_platform::save_file(targetPath, bytes.data(), bytes.size(), &reason);
}

bool scan_vxraw_blocks(const uint8_t *data, int64_t size, VxrawBlockIndex &index)
{
    // The scan fills a local result, so a failed scan leaves the caller's index as it was.
    ScanResult scan = scanBlocks(data, size, ScanMode::Resync);
    if (!scan.ok())
        return false;
    index = scan.index;
    return true;
}

bool unpack_packed_raw(uint16_t *dst, int count, const uint8_t *payload, uint32_t length,
                       const RawFormatBlock &record)
{
    // Only the product is compared: records of 200 x 50 and 100 x 100 both match a count of 10000,
    // and the row layout comes from the record.
    if (!dst || !payload || count < 1 || int64_t(record.width) * record.height != count)
        return false;
    std::vector<uint16_t> samples;
    try {
        if (!decodePackedFrame(payload, length, record, samples))
            return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The copy's length is that of the decoded vector; the test of width x height against count
    // ties it to the caller's buffer.
    std::copy(samples.begin(), samples.end(), dst);
    return true;
}

void swap_and_shift_samples(uint16_t *samples, uint32_t count, int shift)
{
    for (uint32_t k = 0; k < count; ++k) {
        // The cast cuts off what the left shift moves above bit 15: 0x1234 becomes 0x3412, and a
        // shift of 4 then gives 0x0341.
        const uint32_t v = uint32_t(uint16_t((samples[k] << 8) | (samples[k] >> 8)));
        // Shifting a 32-bit value by 32 or more is undefined, so large shifts are handled apart. A
        // zero or negative shift leaves the swapped value as it is.
        samples[k] = shift >= 16 ? 0 : uint16_t(shift <= 0 ? v : v >> shift);
    }
}
