#pragma once
// The parameter message of the board link: a 24-byte little-endian header, a JSON text and
// a four-byte zero trailer. One encoder and one incremental reader for every user of the link.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

constexpr int kParamPacketHeaderSize = 24;
constexpr int kParamPacketTrailerSize = 4;
constexpr uint32_t kParamPacketMaxPayload = 5242880;
constexpr int kParamPacketWrite = 0;
constexpr int kParamPacketRead = 1;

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

// magic, commandID, 1, 1, size, size, payload, four zero bytes.
QByteArray encodeParamPacket(int commandID, const QByteArray &payload);

// Reassembles packets from chunks of any size. The declared size is checked as soon as the
// header is in, before any payload byte is kept. After an error the reader takes nothing more
// until reset(): the stream has no way back to a packet boundary.
class ParamPacketReader {
public:
    enum class Error { None, BadMagic, BadSize, SecondSizePastPacket };

    // Appends bytes and cuts every complete packet; false once the stream is in error.
    bool feed(const char *data, int size);
    bool feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    bool hasPacket() const { return !m_ready.isEmpty(); }
    ParamPacket takePacket();
    QVector<ParamPacket> takeAll();

    Error error() const { return m_error; }
    QString errorText() const;
    // Bytes kept of a packet not yet complete.
    int pendingBytes() const { return m_pending.size(); }
    void reset();

private:
    void cut();

    QByteArray m_pending;
    QVector<ParamPacket> m_ready;
    Error m_error = Error::None;
};
