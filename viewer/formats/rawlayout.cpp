/*
 * Computes line sizes for 10, 12 and 16-bit samples, checks layouts against the bytes present, and
 * converts between packed lines and 16-bit samples. The line loops do no bounds checks of their
 * own, so a layout has to pass the checks before it reaches them. The container functions at the
 * end show that order: build the layout, test it against both buffers, then pack or unpack. Sizes
 * are held in 64 bits, and the fit tests divide rather than multiply.
 */
#include "rawlayout.h"

#include <climits>
#include <cstring>

namespace {

std::string num(int64_t v) { return std::to_string(v); }

} // namespace

// A group is the smallest run of samples that ends on a byte boundary: 4 x 10 bits fill 5 bytes, 2
// x 12 bits fill 3. Zero marks an unsupported packing and must be tested before dividing by it.
int samplesPerGroup(int packing)
{
    switch (packing) {
    case 10: return 4;
    case 12: return 2;
    case 16: return 1;
    default: return 0;
    }
}

int bytesPerGroup(int packing)
{
    switch (packing) {
    case 10: return 5;
    case 12: return 3;
    case 16: return 2;
    default: return 0;
    }
}

int64_t groupLineBytes(int64_t width, int packing)
{
    const int spg = samplesPerGroup(packing);
    // Counts whole groups only: 4000 samples at 10 bits are 1000 groups, or 5000 bytes. Samples
    // left over from a partial group add nothing.
    return spg ? width / spg * bytesPerGroup(packing) : 0;
}

// Rounds down: 4001 samples at 10 bits are 40010 bits, giving 5001 bytes.
int64_t validLineBytes(int64_t width, int depth) { return width * depth / 8; }

int64_t roundUpToAlign(int64_t value, int64_t align)
{
    // Also keeps an alignment of zero or less out of the division.
    if (align <= 1)
        return value;
    // 5000 aligned to 64 gives 5063 / 64 = 79 blocks, or 5056.
    return (value + align - 1) / align * align;
}

// 2048 bits are one 256-byte block. Width 205 at 10 bits has 2050 bits and needs two blocks, 512
// bytes; rounding down to 256 bytes first would give just one.
int64_t containerLineStride(int64_t width, int depth)
{
    // ceil(width x depth / 8 / 256) x 256 without rounding the byte count first.
    return (width * depth + 2047) / 2048 * 256;
}

PlainLineSizes plainRawLineSizes(const UserRawFormat &f)
{
    PlainLineSizes s;
    const int64_t width = f.width;
    if (f.isPacked) {
        s.validBytes = validLineBytes(width, f.bpp);
        // Stride rounds the exact bit count up, so a trailing partial byte still gets its room.
        const int64_t align = f.align <= 1 ? 1 : f.align;
        const int64_t bits = width * f.bpp;
        const int64_t alignBits = align * 8;
        // Width 4001 at 10 bits with align 1 gives 40017 / 8 = 5002 bytes, one more than
        // validBytes.
        s.stride = bits <= 0 ? 0 : (bits + alignBits - 1) / alignBits * align;
    } else {
        // Unpacked samples take two bytes each, whatever bpp says.
        s.validBytes = 2 * width;
        s.stride = roundUpToAlign(s.validBytes, f.align);
    }
    return s;
}

// Zero stands for a description that gives no usable size.
int64_t plainRawExpectedSize(const UserRawFormat &f)
{
    if (f.width <= 0 || f.height <= 0 || f.offset < 0)
        return 0;
    if (isYuvFormat(f.bayer_fmt))
        return int64_t(f.offset) + int64_t(f.width) * (3 * int64_t(f.height) / 2);
    return int64_t(f.offset) + plainRawLineSizes(f).stride * f.height;
}

// A layout that passes satisfies group bytes <= validBytes <= stride, with at least one whole
// group per line. The line loops and the zero fill in packLines depend on this.
FormatError checkLineLayout(const LineLayout &l)
{
    if (l.width < 1 || l.height < 1)
        return FormatError::make(FormatErrorCode::BadSize,
                                 "picture size " + num(l.width) + " x " + num(l.height) + " is empty");
    const int spg = samplesPerGroup(l.packing);
    // Must come before the width test, which would otherwise take a remainder by zero.
    if (!spg)
        return FormatError::make(FormatErrorCode::UnsupportedDepth,
                                 "sample packing of " + num(l.packing) + " bits is not supported");
    if (l.width % spg)
        return FormatError::make(FormatErrorCode::PartialGroup, "width " + num(l.width) + " is not a multiple of " +
                                                                     num(spg) + " at " + num(l.packing) + " bits");
    const int64_t groups = groupLineBytes(l.width, l.packing);
    if (l.validBytes < groups)
        return FormatError::make(FormatErrorCode::ValidBelowGroups, "valid bytes per line " + num(l.validBytes) +
                                                                         " below the " + num(groups) + " the line needs");
    if (l.validBytes > l.stride)
        return FormatError::make(FormatErrorCode::ValidAboveStride,
                                 "valid bytes per line " + num(l.validBytes) + " exceed the stride " + num(l.stride));
    return FormatError::none();
}

FormatError checkLinesFit(const LineLayout &l, int64_t available)
{
    // The layout check comes first because it guarantees a height of at least 1 for the division.
    // With 10000 bytes and 2 lines, a stride of 5120 exceeds 5000 and is refused.
    FormatError e = checkLineLayout(l);
    if (!e.ok())
        return e;
    // Division keeps stride x height from overflowing for hostile sizes.
    if (available < 0 || l.stride > available / l.height)
        return FormatError::make(FormatErrorCode::DataTooShort, "frame needs " + num(l.stride) + " x " +
                                                                    num(l.height) + " bytes, " + num(available) +
                                                                    " present");
    return FormatError::none();
}

namespace {

// Eight bytes of a little-endian bit stream as one value.
uint64_t loadU64LE(const uint8_t *p)
{
    uint64_t v;
    // memcpy allows any address; groups of 5 or 6 bytes are seldom aligned for an 8-byte read.
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

} // namespace

// Expects a layout that passed checkLinesFit or an equal test, and room for width x height
// samples. The samples are written without gaps between lines.
void unpackLines(const uint8_t *src, uint16_t *dst, const LineLayout &l)
{
    const int64_t w = l.width;
    for (int64_t y = 0; y < l.height; ++y) {
        const uint8_t *s = src + y * l.stride;
        uint16_t *d = dst + y * w;
        // Four samples from one 8-byte load while the load stays inside the line's stride; the
        // byte-wise loops below take the rest.
        int64_t x = 0;
        if (l.packing == 10) {
            // Each load reads 8 bytes but uses 5. With width 8 and stride 10, the first group
            // loads bytes 0 to 7; the second would need 13 bytes, so it goes to the byte-wise
            // loop.
            for (; x + 4 <= w && x / 4 * 5 + 8 <= l.stride; x += 4, s += 5, d += 4) {
                const uint64_t v = loadU64LE(s);
                d[0] = uint16_t(v & 0x3FF);
                d[1] = uint16_t(v >> 10 & 0x3FF);
                d[2] = uint16_t(v >> 20 & 0x3FF);
                d[3] = uint16_t(v >> 30 & 0x3FF);
            }
        } else if (l.packing == 12) {
            // Two 12-bit groups are taken per load, 6 of its 8 bytes; x, s and d carry over to the
            // loop that finishes the line.
            for (; x + 4 <= w && x / 2 * 3 + 8 <= l.stride; x += 4, s += 6, d += 4) {
                const uint64_t v = loadU64LE(s);
                d[0] = uint16_t(v & 0xFFF);
                d[1] = uint16_t(v >> 12 & 0xFFF);
                d[2] = uint16_t(v >> 24 & 0xFFF);
                d[3] = uint16_t(v >> 36 & 0xFFF);
            }
        }
        switch (l.packing) {
        case 10:
            for (; x < w; x += 4, s += 5, d += 4) {
                // The first sample sits in the lowest bits: bytes AB 56 give 0x2AB, from AB plus
                // the low two bits of 56 as its top bits.
                d[0] = uint16_t(s[0] | ((s[1] & 0x03) << 8));
                d[1] = uint16_t((s[1] >> 2) | ((s[2] & 0x0F) << 6));
                d[2] = uint16_t((s[2] >> 4) | ((s[3] & 0x3F) << 4));
                d[3] = uint16_t((s[3] >> 6) | (s[4] << 2));
            }
            break;
        case 12:
            for (; x < w; x += 2, s += 3, d += 2) {
                d[0] = uint16_t(s[0] | ((s[1] & 0x0F) << 8));
                d[1] = uint16_t((s[1] >> 4) | (s[2] << 4));
            }
            break;
        // Any other packing is read as 16-bit words, so unsupported values must have been refused
        // earlier.
        default:
            for (; x < w; ++x, s += 2)
                d[x] = readU16LE(s);
            break;
        }
    }
}

// The inverse of unpackLines, with the same precondition on the layout. Each line starts afresh at
// its stride, and the unused end is cleared.
void packLines(const uint16_t *src, uint8_t *dst, const LineLayout &l)
{
    const int64_t w = l.width;
    const int64_t groups = groupLineBytes(w, l.packing);
    for (int64_t y = 0; y < l.height; ++y) {
        const uint16_t *s = src + y * w;
        uint8_t *line = dst + y * l.stride;
        uint8_t *d = line;
        switch (l.packing) {
        case 10:
            for (int64_t x = 0; x < w; x += 4, s += 4, d += 5) {
                // Masking keeps bits above the sample depth out of the neighbouring sample; an
                // oversized 1025 is stored as 1.
                const unsigned s0 = s[0] & 0x3FF, s1 = s[1] & 0x3FF, s2 = s[2] & 0x3FF, s3 = s[3] & 0x3FF;
                d[0] = uint8_t(s0);
                d[1] = uint8_t((s0 >> 8) | (s1 << 2));
                d[2] = uint8_t((s1 >> 6) | (s2 << 4));
                d[3] = uint8_t((s2 >> 4) | (s3 << 6));
                d[4] = uint8_t(s3 >> 2);
            }
            break;
        case 12:
            for (int64_t x = 0; x < w; x += 2, s += 2, d += 3) {
                // Samples 0xABC and 0x123 become the bytes BC 3A 12.
                const unsigned s0 = s[0] & 0xFFF, s1 = s[1] & 0xFFF;
                d[0] = uint8_t(s0);
                d[1] = uint8_t((s0 >> 8) | (s1 << 4));
                d[2] = uint8_t(s1 >> 4);
            }
            break;
        default:
            for (int64_t x = 0; x < w; ++x, d += 2)
                writeU16LE(d, s[x]);
            break;
        }
        // Everything from the last group to the stride is zeroed, so no old buffer content remains
        // in the padding.
        std::memset(line + groups, 0, size_t(l.stride - groups));
    }
}

LineLayout containerLineLayout(int64_t width, int64_t height, int depth)
{
    LineLayout l;
    l.width = width;
    l.height = height;
    // The depth doubles as the packing, so depths other than 10, 12 and 16 fail in
    // checkLineLayout.
    l.packing = depth;
    l.stride = containerLineStride(width, depth);
    l.validBytes = validLineBytes(width, depth);
    return l;
}

namespace {

bool containerCodecFits(int64_t sampleCount, int64_t byteCount, const LineLayout &l)
{
    if (!checkLineLayout(l).ok())
        return false;
    // Both buffers must hold every line. A 4 x 2 picture at 10 bits needs 8 samples and 2 x 256
    // bytes; 511 bytes give 255 per line and are refused.
    return sampleCount >= 0 && byteCount >= 0 && l.width <= sampleCount / l.height &&
           l.stride <= byteCount / l.height;
}

} // namespace

bool packRawLines(const uint16_t *samples, int64_t sampleCount, uint8_t *dst, int64_t dstLength, int width,
                  int height, int bitDepth)
{
    const LineLayout l = containerLineLayout(width, height, bitDepth);
    // All tests run before the first write, so a refusal leaves dst unchanged.
    if (!samples || !dst || !containerCodecFits(sampleCount, dstLength, l))
        return false;
    packLines(samples, dst, l);
    return true;
}

bool unpackRawLines(const uint8_t *src, int64_t srcLength, uint16_t *samples, int64_t sampleCount, int width,
                    int height, int bitDepth)
{
    const LineLayout l = containerLineLayout(width, height, bitDepth);
    // srcLength must cover full strides, including the padding of the last line.
    if (!src || !samples || !containerCodecFits(sampleCount, srcLength, l))
        return false;
    unpackLines(src, samples, l);
    return true;
}
