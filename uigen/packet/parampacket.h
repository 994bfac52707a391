#pragma once
// The parameter message of the board link: a 24-byte little-endian header, a JSON text and
// a four-byte zero trailer. One encoder and one header decoder for every user of the link;
// FrameExtractor (frameextractor.h) cuts received packets from the stream.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <cstring>

constexpr int kParamPacketHeaderSize = 24;
constexpr int kParamPacketTrailerSize = 4;
constexpr uint32_t kParamPacketMaxPayload = 5242880;
constexpr int kParamPacketWrite = 0;
constexpr int kParamPacketRead = 1;
// 56 AA FF 58
extern const char kParamPacketMagic[4];

// The header words: magic, commandID, 1, 1, payload size, the size again.
struct ParamPacketHeader {
    int32_t commandID = 0;
    int32_t word8 = 0;
    int32_t word12 = 0;
    uint32_t payloadSize = 0;
    uint32_t repeatedSize = 0;
};

// Decodes the words after the magic of kParamPacketHeaderSize bytes (the magic is not checked).
ParamPacketHeader readParamPacketHeader(const char *header);

// Bytes held by another object: valid while that object lives unchanged.
struct ByteView {
    const char *data = nullptr;
    int size = 0;

    QByteArray toByteArray() const { return QByteArray(data, size); }
    bool operator==(const QByteArray &other) const
    {
        return other.size() == size && (size == 0 || std::memcmp(other.constData(), data, size_t(size)) == 0);
    }
    bool operator!=(const QByteArray &other) const { return !(*this == other); }
};

// One received packet as it stood on the wire; `raw` holds all of its bytes.
struct ParamPacket {
    int32_t commandID = 0;
    int32_t word8 = 0;
    int32_t word12 = 0;
    uint32_t payloadSize = 0;
    uint32_t repeatedSize = 0;
    QByteArray trailer;
    QByteArray raw;

    // The payload where it stands in `raw` (a view, not a copy: a 5 MiB answer is not
    // copied again); toByteArray() for a copy that outlives the packet.
    ByteView payload() const
    {
        if (raw.size() <= kParamPacketHeaderSize)
            return {};
        const qint64 held = raw.size() - kParamPacketHeaderSize;
        return {raw.constData() + kParamPacketHeaderSize, int(qMin<qint64>(payloadSize, held))};
    }
};
Q_DECLARE_TYPEINFO(ParamPacket, Q_MOVABLE_TYPE);

// magic, commandID, 1, 1, size, size, payload, four zero bytes.
QByteArray encodeParamPacket(int commandID, const QByteArray &payload);
