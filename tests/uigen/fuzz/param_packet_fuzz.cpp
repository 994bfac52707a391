// Packet reader: the input is a byte stream from the board. Fed whole and cut into chunks
// whose sizes come from the input itself, the reader must cut the same packets and reach the
// same error, and each packet's raw bytes must hold its header and payload.
#include "parampacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QVector<ParamPacket> readWhole(const char *data, int size, ParamPacketReader::Error *error)
{
    ParamPacketReader reader;
    reader.feed(data, size);
    *error = reader.error();
    return reader.takeAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const int n = int(size);

    ParamPacketReader::Error wholeError;
    const QVector<ParamPacket> whole = readWhole(bytes, n, &wholeError);

    ParamPacketReader chunked;
    QVector<ParamPacket> pieces;
    int at = 0;
    int step = n > 0 ? 1 + data[0] % 7 : 1;
    while (at < n) {
        const int len = qMin(step, n - at);
        chunked.feed(bytes + at, len);
        pieces += chunked.takeAll();
        at += len;
        step = 1 + data[at - 1] % 31;
    }
    if (chunked.error() != wholeError || pieces.size() != whole.size())
        std::abort();
    for (int i = 0; i < whole.size(); ++i) {
        const ParamPacket &p = whole[i];
        if (p.raw != pieces[i].raw)
            std::abort();
        if (p.payloadSize == 0 || p.payloadSize > kParamPacketMaxPayload || p.repeatedSize > p.payloadSize)
            std::abort();
        if (p.payload.size() != int(p.payloadSize) || p.trailer.size() != kParamPacketTrailerSize)
            std::abort();
        if (p.raw.size() != kParamPacketHeaderSize + p.payload.size() + kParamPacketTrailerSize)
            std::abort();
        // A well-formed packet encodes back to its own bytes.
        if (p.word8 == 1 && p.word12 == 1 && p.repeatedSize == p.payloadSize && p.trailer == QByteArray(4, '\0')
            && encodeParamPacket(p.commandID, p.payload) != p.raw)
            std::abort();
    }
    return 0;
}
