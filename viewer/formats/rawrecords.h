#pragma once
// Fixed-layout records of the RAW file forms and their little-endian byte access.
// Records are decoded field by field from bytes; file bytes are never cast to structs.

#include <cstddef>
#include <cstdint>
#include <string>

// Little-endian reads and writes at any byte position.
inline uint16_t readU16LE(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readU32LE(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float readF32LE(const uint8_t *p);
inline void writeU16LE(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void writeU32LE(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void writeF32LE(uint8_t *p, float v);

// Bayer order codes shared by every RAW form.
enum BayerOrder { BayerBGGR = 0, BayerGBRG = 1, BayerGRBG = 2, BayerRGGB = 3 };

constexpr int kTextFieldSize = 32;

// Fixed-size text field: up to 32 bytes, NUL-padded, no terminating NUL required.
struct TextField32 {
    char bytes[kTextFieldSize] = {};
    std::string text() const;
    void setText(const std::string &s);
};

constexpr int kRawFormatBlockSize = 83;
constexpr int kFrameInfoBlockSize = 78;
constexpr int kRegisterDumpDescSize = 18;
constexpr int kPlatformInfoBlockSize = 96;
constexpr int kHeaderedRawFieldsSize = 21;
constexpr uint16_t kHeaderedRawMagic = 0x8080;

// Payload of container block 0xFF01.
struct RawFormatBlock {
    uint16_t version = 0;
    TextField32 sensorName;
    TextField32 sceneName;
    uint32_t frameIndex = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t bayerPattern = 0;
    uint8_t hdrMode = 0;
    uint8_t storage = 0; // 0 packed, 1 unpacked 16-bit words
    uint16_t lineStride = 0;
    uint16_t validBytes = 0;
    uint8_t endianness = 0; // 1 little endian, 0 big endian
};

// Exposure and gain of one frame, with their register values.
struct ExposureRecord {
    float exposure = 0;
    float gain = 0;
    uint32_t exposureReg = 0;
    uint32_t gainReg = 0;
};

// Payload of container block 0xFF06.
struct FrameInfoBlock {
    uint16_t version = 0;
    uint32_t frameIndex = 0;
    ExposureRecord normal;
    ExposureRecord hdrLong;
    ExposureRecord hdrMid;
    ExposureRecord hdrShort;
    float awbRgain = 0;
    float awbBgain = 0;
};

// Payload of blocks 0xFF07 and 0xFF09; only the start address is interpreted.
struct RegisterDumpDesc {
    uint8_t leading[6] = {};
    uint32_t startAddress = 0;
    uint8_t trailing[8] = {};
};

// Payload of block 0xFF0B.
struct PlatformInfoBlock {
    TextField32 chipModel;
    TextField32 ispVersion;
    TextField32 aiqVersion;
};

// Bytes 0-20 of a headered RAW.
struct HeaderedRawHeader {
    uint16_t magic = 0;
    uint16_t headerLength = 0;
    uint32_t frameIndex = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t bayerPattern = 0;
    uint8_t hdrMode = 0;
    uint8_t uninterpreted[2] = {};
    uint16_t lineStride = 0;
    uint16_t validBytes = 0;
};

// The user's description of a plain RAW (eight 32-bit ints, as kept in the settings).
struct UserRawFormat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t isPacked = 0;
    int32_t bpp = 0;
    int32_t edian = 0;     // 1 little endian, 0 big endian
    int32_t bayer_fmt = 0; // 0-3 Bayer order, 4 NV12, 5 NV21, 6 YUV422
    int32_t align = 0;
    int32_t offset = 0;
};

constexpr int kBayerFormatNV12 = 4;
inline bool isYuvFormat(int bayerFmt) { return bayerFmt >= 4 && bayerFmt <= 6; }

// Decoders read at most the record size; a shorter source leaves the rest zero.
RawFormatBlock decodeRawFormatBlock(const uint8_t *p, size_t length);
void encodeRawFormatBlock(const RawFormatBlock &r, uint8_t out[kRawFormatBlockSize]);
FrameInfoBlock decodeFrameInfoBlock(const uint8_t *p, size_t length);
void encodeFrameInfoBlock(const FrameInfoBlock &r, uint8_t out[kFrameInfoBlockSize]);
RegisterDumpDesc decodeRegisterDumpDesc(const uint8_t *p, size_t length);
void encodeRegisterDumpDesc(const RegisterDumpDesc &r, uint8_t out[kRegisterDumpDescSize]);
PlatformInfoBlock decodePlatformInfoBlock(const uint8_t *p, size_t length);
void encodePlatformInfoBlock(const PlatformInfoBlock &r, uint8_t out[kPlatformInfoBlockSize]);
HeaderedRawHeader decodeHeaderedRawHeader(const uint8_t *p, size_t length);
void encodeHeaderedRawHeader(const HeaderedRawHeader &r, uint8_t out[kHeaderedRawFieldsSize]);

// A headered RAW is recognised by the magic in a file of more than 20 bytes.
bool isHeaderedRaw(const uint8_t *bytes, int64_t length);

// Display texts of the raw-format pane.
const char *bayerPatternName(int code);
const char *hdrModeName(int mode);
const char *storageName(int storage);
const char *endiannessName(int endianness);
