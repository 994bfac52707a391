/*
 * Turns three differently shaped format descriptions into one FrameLayout and uses that layout to
 * unpack a frame and reduce it to bytes. The layout functions reset their output, copy the sizes
 * over and return the first error they meet, so a layout is usable only when the returned error is
 * ok. decodeFrame runs checkFrame itself; its samples can go on to samplesTo8Bit, whose bitDepth
 * and lowByte arguments correspond to bitDepth and firstByteIs8Bit in the layout.
 */
#include "framedecode.h"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

FormatError checkDepth(int depth)
{
    if (depth < 1 || depth > 16)
        return FormatError::make(FormatErrorCode::UnsupportedDepth, "bit depth " + num(depth) + " is not supported");
    return FormatError::none();
}

// Packed storage: 10 and 12 bits are packed groups, 16 bits are words; nothing else is stored packed.
FormatError packingForPackedDepth(int depth, int &packing)
{
    // The packing value is the depth itself. Depths such as 8 or 14, which checkDepth accepts, are
    // refused here, and packing then keeps its old value.
    if (depth == 10 || depth == 12 || depth == 16) {
        packing = depth;
        return FormatError::none();
    }
    return FormatError::make(FormatErrorCode::UnsupportedDepth,
                             "packed samples of " + num(depth) + " bits are not supported");
}

} // namespace

FormatError layoutFromRawFormat(const RawFormatBlock &f, FrameLayout &out)
{
    out = FrameLayout{};
    out.bitDepth = f.bitDepth;
    out.lines.width = f.width;
    out.lines.height = f.height;
    out.lines.stride = f.lineStride;
    out.lines.validBytes = f.validBytes;
    if (FormatError e = checkDepth(f.bitDepth); !e.ok())
        return e;
    // Storage 1 means 16-bit words whatever the depth, with no line padding accepted: a width of
    // 1920 needs a stride of exactly 3840. Any other storage value is treated as packed.
    if (f.storage == 1) {
        out.lines.packing = 16;
        if (out.lines.stride != 2 * out.lines.width)
            return FormatError::make(FormatErrorCode::StrideMismatch, "unpacked line stride " + num(f.lineStride) +
                                                                          " is not 2 x width " + num(f.width));
        // The record's valid bytes are not needed for unpacked lines.
        out.lines.validBytes = out.lines.stride;
    } else if (FormatError e = packingForPackedDepth(f.bitDepth, out.lines.packing); !e.ok()) {
        return e;
    }
    return checkLineLayout(out.lines);
}

FormatError layoutFromHeader(const HeaderedRawHeader &h, int64_t fileLength, FrameLayout &out)
{
    out = FrameLayout{};
    out.bitDepth = h.bitDepth;
    out.offset = h.headerLength;
    out.lines.width = h.width;
    out.lines.height = h.height;
    out.lines.stride = h.lineStride;
    out.lines.validBytes = h.validBytes;
    if (h.headerLength < kHeaderedRawFieldsSize || h.headerLength > fileLength)
        return FormatError::make(FormatErrorCode::HeaderOutsideFile, "header length " + num(h.headerLength) +
                                                                         " does not lie inside the file of " +
                                                                         num(fileLength) + " bytes");
    if (h.bitDepth != 10 && h.bitDepth != 12)
        return FormatError::make(FormatErrorCode::UnsupportedDepth,
                                 "headered RAW of " + num(h.bitDepth) + " bits is not supported");
    out.lines.packing = h.bitDepth;
    return checkLineLayout(out.lines);
}

FormatError layoutFromUserFormat(const UserRawFormat &f, FrameLayout &out)
{
    out = FrameLayout{};
    out.bitDepth = f.bpp;
    out.offset = f.offset;
    // Trailing bytes after the last line are accepted for user formats; the other two layouts keep
    // the default and must end exactly.
    out.exactLength = false;
    out.lines.width = f.width;
    out.lines.height = f.height;
    if (isYuvFormat(f.bayer_fmt))
        return FormatError::make(FormatErrorCode::NotBayer, "the user format describes a YUV picture");
    if (f.offset < 0)
        return FormatError::make(FormatErrorCode::DataTooShort, "negative offset " + num(f.offset));
    if (FormatError e = checkDepth(f.bpp); !e.ok())
        return e;
    const PlainLineSizes sizes = plainRawLineSizes(f);
    out.lines.stride = sizes.stride;
    out.lines.validBytes = sizes.validBytes;
    if (f.isPacked) {
        if (FormatError e = packingForPackedDepth(f.bpp, out.lines.packing); !e.ok())
            return e;
    } else {
        out.lines.packing = 16;
        out.firstByteIs8Bit = f.edian == 0;
    }
    return checkLineLayout(out.lines);
}

FormatError checkFrame(const FrameLayout &l, int64_t length)
{
    if (FormatError e = checkDepth(l.bitDepth); !e.ok())
        return e;
    // An offset equal to the length passes with nothing available. Ruling out larger offsets first
    // keeps the subtraction below from going negative.
    if (l.offset < 0 || l.offset > length)
        return FormatError::make(FormatErrorCode::DataTooShort,
                                 "data of " + num(length) + " bytes ends before offset " + num(l.offset));
    const int64_t available = length - l.offset;
    if (FormatError e = checkLinesFit(l.lines, available); !e.ok())
        return e;
    // With a stride of 8 and 2 lines the layout needs 16 bytes, so 20 available bytes are refused
    // here unless exactLength is off.
    if (l.exactLength && l.lines.stride * l.lines.height != available)
        return FormatError::make(FormatErrorCode::LengthMismatch, "frame data is " + num(available) +
                                                                      " bytes, the layout needs " +
                                                                      num(l.lines.stride * l.lines.height));
    return FormatError::none();
}

FormatError decodeFrame(const uint8_t *data, int64_t length, const FrameLayout &l, std::vector<uint16_t> &samples)
{
    // A null pointer is treated as an empty buffer, so the length checks decide the outcome. On
    // error samples keeps its old content.
    if (!data)
        length = 0;
    if (FormatError e = checkFrame(l, length); !e.ok())
        return e;
    // The unpack writes every sample of whole-group lines; a reused vector needs no zero pass first.
    samples.resize(size_t(l.lines.width * l.lines.height));
    unpackLines(data + l.offset, samples.data(), l.lines);
    return FormatError::none();
}

void samplesTo8Bit(const uint16_t *samples, int64_t count, int bitDepth, bool lowByte, uint8_t *out)
{
    if (lowByte) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = uint8_t(samples[i]);
    } else if (bitDepth >= 8) {
        // The top eight significant bits survive: at 12 bits 0x0ABC >> 4 gives 0xAB, and at 8 bits
        // the shift is 0.
        const int shift = bitDepth - 8;
        for (int64_t i = 0; i < count; ++i)
            out[i] = uint8_t(samples[i] >> shift);
    } else {
        // At 6 bits full scale 63 becomes 252, not 255, because the freed low bits stay zero.
        const int shift = 8 - bitDepth;
        for (int64_t i = 0; i < count; ++i)
            out[i] = uint8_t(samples[i] << shift);
    }
}

// The row count is rounded before the multiplication: width 4 and height 5 give 4 * 7 = 28 bytes,
// not 30.
int64_t nv12FrameBytes(int64_t width, int64_t height) { return width * (3 * height / 2); }
