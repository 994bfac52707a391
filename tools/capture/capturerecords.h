#pragma once
// The fixed records the capture channels carry inside a control frame's data, encoded and
// decoded field by field (little-endian, packed; values may start at odd offsets).

#include <QByteArray>

struct ControlFrame;

// Format code bits (SensorParams, OnlineSensorParams).
constexpr quint16 kFormatExposureMask = 0x30; // 0 one exposure, 0x10 two, 0x20 or 0x30 three
constexpr quint16 kFormatPackedLines = 0x80;  // lines packed, each padded to a multiple of 256 bytes
constexpr quint16 kFormatAlignMask = 0x0F;    // alignment code, accepted up to 4
int formatExposureCount(quint16 formatCode);

// Reply bytes data[1..20] of the RAW channel's sensor parameter request.
struct SensorParams
{
    static constexpr int kSize = 20;
    quint8 status = 0; // 1 = success
    quint32 frameRate = 0;
    quint32 lineLength = 0;
    quint32 frameLength = 0;
    quint32 bits = 0;
    quint8 sampleAlign = 0; // 1 = unpacked samples aligned to the top of 16 bits
    quint16 formatCode = 0;

    // Reads kSize bytes at `bytes`.
    static SensorParams decode(const quint8 *bytes);
    QByteArray encode() const;
};

// Reply bytes data[1..11] of the online channel's sensor parameter request.
struct OnlineSensorParams
{
    static constexpr int kSize = 11;
    quint16 width = 0;
    quint16 height = 0;
    quint32 bits = 0;
    quint16 formatCode = 0;
    quint8 spare = 0;

    static OnlineSensorParams decode(const quint8 *bytes);
    QByteArray encode() const;
};

// The RAW channel's SET_PARAM record, data[1..21] after the process id.
struct RawCaptureParams
{
    static constexpr int kSize = 21;
    qint32 gainReg = 0;
    qint32 timeReg = 0;
    quint8 dcgMode = 2; // 2 normal, 0 LCG, 1 HCG
    quint8 bits = 0;
    quint16 frameCount = 0;
    quint8 multiFrame = 0;
    quint32 vblank = 0;
    qint32 vcm = 0;

    static RawCaptureParams decode(const quint8 *bytes);
    QByteArray encode() const;
};

// The SET_PARAM record of the online and YUV channels: nine zero bytes, then the frame count.
struct FrameCountParams
{
    static constexpr int kSize = 11;
    quint16 frameCount = 0;

    static FrameCountParams decode(const quint8 *bytes);
    QByteArray encode() const;
};

// Reply bytes data[1..5] of the YUV image parameter request.
struct YuvParams
{
    static constexpr int kSize = 5;
    quint16 width = 0;
    quint16 height = 0;
    quint8 format = 0; // 0 NV12, 1 NV16, 2 YUYV

    static YuvParams decode(const quint8 *bytes);
    QByteArray encode() const;
    // 1.5, 2 or 2; 0 for an unknown format.
    double bytesPerPixel() const;
    // "NV12", "NV16", "YUYV" or "Unknow type!".
    QByteArray formatName() const;
};

// The RAW dump's file record: the 48 data bytes of the reply to the file name request.
struct DumpFileRecord
{
    enum Kind { NoFileLeft, BoardError, File };
    Kind kind = NoFileLeft;
    QByteArray name; // up to the first NUL or the end of the 48 bytes

    static DumpFileRecord decode(const ControlFrame &reply);
};
