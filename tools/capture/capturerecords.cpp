/*
 * Turns the byte records of the capture channels into structs and back. Each decode picks its
 * fields out at fixed offsets through get, and the matching encode writes the same offsets through
 * put, so a changed offset or width has to change in both and in kSize. The decoders of fixed
 * records take a bare pointer, so the caller must supply kSize readable bytes. DumpFileRecord
 * reads a whole control frame instead and sorts it by its first byte.
 */
#include "capturerecords.h"

#include "controlframe.h"

#include <QtEndian>

#include <cstring>

namespace {

// The type of the argument sets how many bytes are written, so a field's declared type is part of
// the wire layout: a quint16 put at 18 fills bytes 18 and 19. The array must already be long
// enough.
template <typename T>
void put(QByteArray &bytes, int at, T value)
{
    qToLittleEndian(value, bytes.data() + at);
}

template <typename T>
T get(const quint8 *bytes, int at)
{
    return qFromLittleEndian<T>(bytes + at);
}

} // namespace

int formatExposureCount(quint16 formatCode)
{
    // Only the two exposure bits count: 0x93 masks to 0x10 and gives 2, 0xA3 masks to 0x20 and
    // gives 3.
    switch (formatCode & kFormatExposureMask) {
    case 0x00:
        return 1;
    case 0x10:
        return 2;
    default:
        return 3;
    }
}

SensorParams SensorParams::decode(const quint8 *b)
{
    SensorParams p;
    p.status = b[0];
    p.frameRate = get<quint32>(b, 1);
    p.lineLength = get<quint32>(b, 5);
    p.frameLength = get<quint32>(b, 9);
    p.bits = get<quint32>(b, 13);
    p.sampleAlign = b[17];
    p.formatCode = get<quint16>(b, 18);
    return p;
}

QByteArray SensorParams::encode() const
{
    QByteArray bytes(kSize, '\0');
    bytes[0] = char(status);
    put(bytes, 1, frameRate);
    put(bytes, 5, lineLength);
    put(bytes, 9, frameLength);
    put(bytes, 13, bits);
    bytes[17] = char(sampleAlign);
    put(bytes, 18, formatCode);
    return bytes;
}

OnlineSensorParams OnlineSensorParams::decode(const quint8 *b)
{
    OnlineSensorParams p;
    p.width = get<quint16>(b, 0);
    p.height = get<quint16>(b, 2);
    p.bits = get<quint32>(b, 4);
    p.formatCode = get<quint16>(b, 8);
    p.spare = b[10];
    return p;
}

QByteArray OnlineSensorParams::encode() const
{
    QByteArray bytes(kSize, '\0');
    put(bytes, 0, width);
    put(bytes, 2, height);
    put(bytes, 4, bits);
    put(bytes, 8, formatCode);
    bytes[10] = char(spare);
    return bytes;
}

RawCaptureParams RawCaptureParams::decode(const quint8 *b)
{
    RawCaptureParams p;
    p.gainReg = get<qint32>(b, 0);
    p.timeReg = get<qint32>(b, 4);
    p.dcgMode = b[8];
    p.bits = b[9];
    p.frameCount = get<quint16>(b, 10);
    p.multiFrame = b[12];
    p.vblank = get<quint32>(b, 13);
    p.vcm = get<qint32>(b, 17);
    return p;
}

QByteArray RawCaptureParams::encode() const
{
    QByteArray bytes(kSize, '\0');
    put(bytes, 0, gainReg);
    put(bytes, 4, timeReg);
    bytes[8] = char(dcgMode);
    bytes[9] = char(bits);
    put(bytes, 10, frameCount);
    bytes[12] = char(multiFrame);
    put(bytes, 13, vblank);
    put(bytes, 17, vcm);
    return bytes;
}

FrameCountParams FrameCountParams::decode(const quint8 *b)
{
    FrameCountParams p;
    p.frameCount = get<quint16>(b, 9);
    return p;
}

QByteArray FrameCountParams::encode() const
{
    // The zero fill supplies the nine leading bytes; the count then takes bytes 9 and 10.
    QByteArray bytes(kSize, '\0');
    put(bytes, 9, frameCount);
    return bytes;
}

YuvParams YuvParams::decode(const quint8 *b)
{
    YuvParams p;
    p.width = get<quint16>(b, 0);
    p.height = get<quint16>(b, 2);
    p.format = b[4];
    return p;
}

QByteArray YuvParams::encode() const
{
    QByteArray bytes(kSize, '\0');
    put(bytes, 0, width);
    put(bytes, 2, height);
    bytes[4] = char(format);
    return bytes;
}

double YuvParams::bytesPerPixel() const
{
    switch (format) {
    case 0:
        return 1.5;
    case 1:
    case 2:
        return 2.0;
    default:
        return 0.0;
    }
}

QByteArray YuvParams::formatName() const
{
    switch (format) {
    case 0:
        return "NV12";
    case 1:
        return "NV16";
    case 2:
        return "YUYV";
    default:
        return "Unknow type!";
    }
}

DumpFileRecord DumpFileRecord::decode(const ControlFrame &reply)
{
    DumpFileRecord record;
    // The first byte is both the marker and the first character of a name, so no name can begin
    // with 0 or 0xFF.
    const quint8 first = reply.data[0];
    if (first == 0)
        return record;
    if (first == 0xFF) {
        record.kind = BoardError;
        return record;
    }
    record.kind = File;
    const char *text = reinterpret_cast<const char *>(reply.data);
    // strnlen stops at the end of the data when a name fills it without a NUL, and the QByteArray
    // takes a copy, so the record may outlive the reply.
    record.name = QByteArray(text, int(strnlen(text, kControlFrameDataSize)));
    return record;
}
