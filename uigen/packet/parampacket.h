#pragma once
// The parameter message of the board link: a 24-byte little-endian header, a JSON text and
// a four-byte zero trailer. One encoder and one header decoder for every user of the link;
// FrameExtractor (frameextractor.h) cuts received packets from the stream.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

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

// One received packet as it stood on the wire; `raw` holds all of its bytes.
struct ParamPacket {
    int32_t commandID = 0;
    int32_t word8 = 0;
    int32_t word12 = 0;
    uint32_t payloadSize = 0;
    uint32_t repeatedSize = 0;
    QByteArray payload;
    QByteArray trailer;
    QByteArray raw;
};
Q_DECLARE_TYPEINFO(ParamPacket, Q_MOVABLE_TYPE);

// magic, commandID, 1, 1, size, size, payload, four zero bytes.
QByteArray encodeParamPacket(int commandID, const QByteArray &payload);
