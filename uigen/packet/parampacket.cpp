/*
 * Writes and reads the header of a parameter packet byte by byte, so the result does not depend on
 * the host's byte order or alignment.
 */
#include "parampacket.h"

#include <cstring>

const char kParamPacketMagic[4] = {'\x56', '\xAA', '\xFF', '\x58'};

namespace {

void putLe32(char *out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
}

uint32_t getLe32(const char *in)
{
    uint32_t v = 0;
    // The uint8_t cast stops a negative char from spreading its sign into the higher bytes: F0 00
    // 00 00 gives 240.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(in[i])) << (8 * i);
    return v;
}

} // namespace

ParamPacketHeader readParamPacketHeader(const char *header)
{
    ParamPacketHeader h;
    h.commandID = int32_t(getLe32(header + 4));
    h.word8 = int32_t(getLe32(header + 8));
    h.word12 = int32_t(getLe32(header + 12));
    h.payloadSize = getLe32(header + 16);
    h.repeatedSize = getLe32(header + 20);
    return h;
}

QByteArray encodeParamPacket(int commandID, const QByteArray &payload)
{
    const int n = payload.size();
    // Zero filling supplies the trailer; two payload bytes make 24 + 2 + 4 = 30.
    QByteArray packet(kParamPacketHeaderSize + n + kParamPacketTrailerSize, '\0');
    char *p = packet.data();
    std::memcpy(p, kParamPacketMagic, 4);
    putLe32(p + 4, uint32_t(commandID));
    putLe32(p + 8, 1);
    putLe32(p + 12, 1);
    putLe32(p + 16, uint32_t(n));
    putLe32(p + 20, uint32_t(n));
    if (n > 0)
        std::memcpy(p + kParamPacketHeaderSize, payload.constData(), size_t(n));
    return packet;
}
