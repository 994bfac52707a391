/*
 * Translates the fixed byte layouts of the RAW file forms to records in memory and back. Each
 * decoder first copies its input into a zero-filled buffer of the full record size, so the reads
 * at fixed offsets stay in bounds however short the payload is. Each encoder fills an array of
 * exactly that size and uses the same offsets, so a decoder and its encoder have to change
 * together. The functions at the end recognise a headered RAW and turn stored codes into display
 * texts.
 */
#include "rawrecords.h"

#include <algorithm>
#include <cstring>

// The bits are assembled as an integer first, which makes the result independent of the host's
// byte order. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
float readF32LE(const uint8_t *p)
{
    const uint32_t bits = readU32LE(p);
    float v;
    // memcpy moves the bits without the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void writeF32LE(uint8_t *p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeU32LE(p, bits);
}

std::string TextField32::text() const
{
    // The search is limited to the field, since a text of exactly 32 bytes has no NUL to stop at.
    const void *nul = std::memchr(bytes, 0, kTextFieldSize);
    const size_t n = nul ? size_t(static_cast<const char *>(nul) - bytes) : size_t(kTextFieldSize);
    return std::string(bytes, n);
}

void TextField32::setText(const std::string &s)
{
    // Clearing first removes the tail of a longer earlier text. Text beyond 32 bytes is cut off.
    std::memset(bytes, 0, kTextFieldSize);
    std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), kTextFieldSize));
}

namespace {

// Copies up to N bytes into a zeroed buffer so short payloads decode with zero tails.
template <size_t N>
struct PaddedRecord {
    uint8_t b[N] = {};
    PaddedRecord(const uint8_t *p, size_t length)
    {
        // A null source leaves the whole record zero, as memcpy must not be given a null pointer.
        if (p)
            std::memcpy(b, p, std::min(length, N));
    }
};

void readText(TextField32 &field, const uint8_t *p) { std::memcpy(field.bytes, p, kTextFieldSize); }
void writeText(const TextField32 &field, uint8_t *p) { std::memcpy(p, field.bytes, kTextFieldSize); }

// One record takes 16 bytes, which is the step between the four exposure offsets in the frame-info
// block.
ExposureRecord readExposure(const uint8_t *p)
{
    ExposureRecord e;
    e.exposure = readF32LE(p);
    e.gain = readF32LE(p + 4);
    e.exposureReg = readU32LE(p + 8);
    e.gainReg = readU32LE(p + 12);
    return e;
}

void writeExposure(const ExposureRecord &e, uint8_t *p)
{
    writeF32LE(p, e.exposure);
    writeF32LE(p + 4, e.gain);
    writeU32LE(p + 8, e.exposureReg);
    writeU32LE(p + 12, e.gainReg);
}

} // namespace

// The offsets are running sums of the field sizes: 2 bytes of version and two 32-byte texts put
// frameIndex at 66. A payload of 72 bytes still yields the width at 70, while the height at 72 and
// all later fields read as 0.
RawFormatBlock decodeRawFormatBlock(const uint8_t *p, size_t length)
{
    const PaddedRecord<kRawFormatBlockSize> in(p, length);
    const uint8_t *b = in.b;
    RawFormatBlock r;
    r.version = readU16LE(b);
    readText(r.sensorName, b + 2);
    readText(r.sceneName, b + 34);
    r.frameIndex = readU32LE(b + 66);
    r.width = readU16LE(b + 70);
    r.height = readU16LE(b + 72);
    r.bitDepth = b[74];
    r.bayerPattern = b[75];
    r.hdrMode = b[76];
    r.storage = b[77];
    r.lineStride = readU16LE(b + 78);
    r.validBytes = readU16LE(b + 80);
    r.endianness = b[82];
    return r;
}

void encodeRawFormatBlock(const RawFormatBlock &r, uint8_t out[kRawFormatBlockSize])
{
    std::memset(out, 0, kRawFormatBlockSize);
    writeU16LE(out, r.version);
    writeText(r.sensorName, out + 2);
    writeText(r.sceneName, out + 34);
    writeU32LE(out + 66, r.frameIndex);
    writeU16LE(out + 70, r.width);
    writeU16LE(out + 72, r.height);
    out[74] = r.bitDepth;
    out[75] = r.bayerPattern;
    out[76] = r.hdrMode;
    out[77] = r.storage;
    writeU16LE(out + 78, r.lineStride);
    writeU16LE(out + 80, r.validBytes);
    out[82] = r.endianness;
}

// Four exposure records start at 6, 22, 38 and 54, so the two gains follow at 70 and 74 and the
// record ends at 78 bytes.
FrameInfoBlock decodeFrameInfoBlock(const uint8_t *p, size_t length)
{
    const PaddedRecord<kFrameInfoBlockSize> in(p, length);
    const uint8_t *b = in.b;
    FrameInfoBlock r;
    r.version = readU16LE(b);
    r.frameIndex = readU32LE(b + 2);
    r.normal = readExposure(b + 6);
    r.hdrLong = readExposure(b + 22);
    r.hdrMid = readExposure(b + 38);
    r.hdrShort = readExposure(b + 54);
    r.awbRgain = readF32LE(b + 70);
    r.awbBgain = readF32LE(b + 74);
    return r;
}

void encodeFrameInfoBlock(const FrameInfoBlock &r, uint8_t out[kFrameInfoBlockSize])
{
    std::memset(out, 0, kFrameInfoBlockSize);
    writeU16LE(out, r.version);
    writeU32LE(out + 2, r.frameIndex);
    writeExposure(r.normal, out + 6);
    writeExposure(r.hdrLong, out + 22);
    writeExposure(r.hdrMid, out + 38);
    writeExposure(r.hdrShort, out + 54);
    writeF32LE(out + 70, r.awbRgain);
    writeF32LE(out + 74, r.awbBgain);
}

RegisterDumpDesc decodeRegisterDumpDesc(const uint8_t *p, size_t length)
{
    const PaddedRecord<kRegisterDumpDescSize> in(p, length);
    RegisterDumpDesc r;
    // The bytes around the address are carried along unread, so encoding a decoded descriptor
    // gives back the same 18 bytes.
    std::memcpy(r.leading, in.b, 6);
    r.startAddress = readU32LE(in.b + 6);
    std::memcpy(r.trailing, in.b + 10, 8);
    return r;
}

void encodeRegisterDumpDesc(const RegisterDumpDesc &r, uint8_t out[kRegisterDumpDescSize])
{
    std::memcpy(out, r.leading, 6);
    writeU32LE(out + 6, r.startAddress);
    std::memcpy(out + 10, r.trailing, 8);
}

PlatformInfoBlock decodePlatformInfoBlock(const uint8_t *p, size_t length)
{
    const PaddedRecord<kPlatformInfoBlockSize> in(p, length);
    PlatformInfoBlock r;
    readText(r.chipModel, in.b);
    readText(r.ispVersion, in.b + 32);
    readText(r.aiqVersion, in.b + 64);
    return r;
}

void encodePlatformInfoBlock(const PlatformInfoBlock &r, uint8_t out[kPlatformInfoBlockSize])
{
    writeText(r.chipModel, out);
    writeText(r.ispVersion, out + 32);
    writeText(r.aiqVersion, out + 64);
}

HeaderedRawHeader decodeHeaderedRawHeader(const uint8_t *p, size_t length)
{
    const PaddedRecord<kHeaderedRawFieldsSize> in(p, length);
    const uint8_t *b = in.b;
    HeaderedRawHeader h;
    h.magic = readU16LE(b);
    h.headerLength = readU16LE(b + 2);
    h.frameIndex = readU32LE(b + 4);
    h.width = readU16LE(b + 8);
    h.height = readU16LE(b + 10);
    h.bitDepth = b[12];
    h.bayerPattern = b[13];
    h.hdrMode = b[14];
    // Kept as found so that encoding the header again does not lose them.
    h.uninterpreted[0] = b[15];
    h.uninterpreted[1] = b[16];
    // An odd offset is fine here because the reader goes byte by byte and needs no alignment.
    h.lineStride = readU16LE(b + 17);
    h.validBytes = readU16LE(b + 19);
    return h;
}

void encodeHeaderedRawHeader(const HeaderedRawHeader &h, uint8_t out[kHeaderedRawFieldsSize])
{
    writeU16LE(out, h.magic);
    writeU16LE(out + 2, h.headerLength);
    writeU32LE(out + 4, h.frameIndex);
    writeU16LE(out + 8, h.width);
    writeU16LE(out + 10, h.height);
    out[12] = h.bitDepth;
    out[13] = h.bayerPattern;
    out[14] = h.hdrMode;
    out[15] = h.uninterpreted[0];
    out[16] = h.uninterpreted[1];
    writeU16LE(out + 17, h.lineStride);
    writeU16LE(out + 19, h.validBytes);
}

bool isHeaderedRaw(const uint8_t *bytes, int64_t length)
{
    // The null and length tests must come before the read of the magic. More than 20 bytes means
    // that all 21 header bytes are there.
    return bytes && length > 20 && readU16LE(bytes) == kHeaderedRawMagic;
}

const char *bayerPatternName(int code)
{
    static const char *const names[] = {"BGGR", "GBRG", "GRBG", "RGGB"};
    // The table order is that of the BayerOrder codes, so code 3 gives RGGB.
    return code >= 0 && code < 4 ? names[code] : "invalid";
}

const char *hdrModeName(int mode)
{
    static const char *const names[] = {"linear", "long/short", "long/mid/short"};
    // Modes count from 1, hence the shift: mode 2 picks entry 1, and mode 0 is invalid.
    return mode >= 1 && mode <= 3 ? names[mode - 1] : "invalid";
}

// Any value other than 0 counts as unpacked.
const char *storageName(int storage) { return storage == 0 ? "packed" : "unpacked"; }

const char *endiannessName(int endianness) { return endianness == 0 ? "big endian" : "little endian"; }
