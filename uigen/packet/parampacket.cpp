#include "parampacket.h"

#include <cstring>

namespace {

const char kMagic[4] = {'\x56', '\xAA', '\xFF', '\x58'};

void putLe32(char *out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
}

uint32_t getLe32(const char *in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(in[i])) << (8 * i);
    return v;
}

} // namespace

QByteArray encodeParamPacket(int commandID, const QByteArray &payload)
{
    const int n = payload.size();
    QByteArray packet(kParamPacketHeaderSize + n + kParamPacketTrailerSize, '\0');
    char *p = packet.data();
    std::memcpy(p, kMagic, 4);
    putLe32(p + 4, uint32_t(commandID));
    putLe32(p + 8, 1);
    putLe32(p + 12, 1);
    putLe32(p + 16, uint32_t(n));
    putLe32(p + 20, uint32_t(n));
    if (n > 0)
        std::memcpy(p + kParamPacketHeaderSize, payload.constData(), size_t(n));
    return packet;
}

bool ParamPacketReader::feed(const char *data, int size)
{
    if (m_error != Error::None)
        return false;
    if (size > 0)
        m_pending.append(data, size);
    cut();
    return m_error == Error::None;
}

void ParamPacketReader::cut()
{
    for (;;) {
        const int have = m_pending.size();
        if (have == 0)
            return;
        const int magicBytes = qMin(have, 4);
        if (std::memcmp(m_pending.constData(), kMagic, size_t(magicBytes)) != 0) {
            m_error = Error::BadMagic;
            m_pending.clear();
            return;
        }
        if (have < kParamPacketHeaderSize)
            return;
        const char *h = m_pending.constData();
        const uint32_t size = getLe32(h + 16);
        const uint32_t repeated = getLe32(h + 20);
        if (size == 0 || size > kParamPacketMaxPayload) {
            m_error = Error::BadSize;
            m_pending.clear();
            return;
        }
        if (repeated > size) {
            m_error = Error::SecondSizePastPacket;
            m_pending.clear();
            return;
        }
        const int total = kParamPacketHeaderSize + int(size) + kParamPacketTrailerSize;
        if (have < total)
            return;
        ParamPacket packet;
        packet.commandID = int32_t(getLe32(h + 4));
        packet.word8 = int32_t(getLe32(h + 8));
        packet.word12 = int32_t(getLe32(h + 12));
        packet.payloadSize = size;
        packet.repeatedSize = repeated;
        packet.payload = m_pending.mid(kParamPacketHeaderSize, int(size));
        packet.trailer = m_pending.mid(kParamPacketHeaderSize + int(size), kParamPacketTrailerSize);
        packet.raw = m_pending.left(total);
        m_pending.remove(0, total);
        m_ready.append(packet);
    }
}

ParamPacket ParamPacketReader::takePacket()
{
    return m_ready.isEmpty() ? ParamPacket() : m_ready.takeFirst();
}

QVector<ParamPacket> ParamPacketReader::takeAll()
{
    QVector<ParamPacket> all;
    all.swap(m_ready);
    return all;
}

QString ParamPacketReader::errorText() const
{
    switch (m_error) {
    case Error::None:
        return QString();
    case Error::BadMagic:
        return QStringLiteral("bad magic");
    case Error::BadSize:
        return QStringLiteral("bad payload size");
    case Error::SecondSizePastPacket:
        return QStringLiteral("second size past the packet");
    }
    return QString();
}

void ParamPacketReader::reset()
{
    m_pending.clear();
    m_ready.clear();
    m_error = Error::None;
}
