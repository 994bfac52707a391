#pragma once
// `ControlFrame`: the 72-byte frame of the board's command protocol, little-endian, packed:
// tag char[8] @0, command u16 @8, id u16 @10, version char[8] @12, length u16 @20,
// data u8[48] @22, checksum u16 @70 (the 16-bit sum of data[0] .. data[length-1]).
// Frames are encoded and decoded field by field; bytes a field does not fill are zero.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

constexpr int kControlFrameSize = 72;
constexpr int kControlFrameDataSize = 48;

struct ControlFrame
{
    char tag[8] = {};
    quint16 command = 0;
    quint16 id = 0;
    char version[8] = {};
    quint16 length = 0;
    quint8 data[kControlFrameDataSize] = {};
    quint16 checksum = 0;

    // The tag and version up to their first NUL.
    QByteArray tagText() const;
    QByteArray versionText() const;
};

// Version text of the frames that carry one.
extern const char kControlFrameVersion[];

// The 16-bit sum of `size` bytes, each taken unsigned.
quint16 controlFrameSum(const quint8 *bytes, int size);

// Zeroes the frame, writes the header fields, copies `data` and sets `length` and `checksum`.
// `version` may be null (all zero). More than 48 data bytes: false, the frame unchanged.
bool fillControlFrame(ControlFrame *frame, const char *tag, quint16 command, quint16 id, const char *version,
                      const QByteArray &data);

QByteArray encodeControlFrame(const ControlFrame &frame);
// Reads the first 72 bytes; false (frame unchanged) when fewer are given.
bool decodeControlFrame(const char *bytes, int size, ControlFrame *frame);

// The reply check: at least 72 bytes, `length` at most 48 and the sum of data[0..length-1]
// equal to `checksum`.
bool checkControlFrameSum(const char *bytes, int size);
bool checkControlFrameSum(const QByteArray &reply);

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// complement); the table is built once for the process.
quint32 crc32_compute(const void *data, std::size_t size);
inline quint32 crc32_compute(const QByteArray &bytes)
{
    return crc32_compute(bytes.constData(), std::size_t(bytes.size()));
}

// Little-endian helpers over a frame's data bytes (the caller keeps at + width within 48).
quint16 frameU16(const ControlFrame &frame, int at);
quint32 frameU32(const ControlFrame &frame, int at);
