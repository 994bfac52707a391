// Packet reading: the input is a byte stream from the board. Fed whole and cut into chunks
// whose sizes come from the input itself, the extractor must cut the same frames, and each
// answer's raw bytes must hold its header and payload.
#include "frameextractor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QVector<BoardFrame> readWhole(const char *data, int size)
{
    FrameExtractor extractor;
    extractor.feed(data, size);
    extractor.quietTimePassed();
    return extractor.takeFrames();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const int n = int(size);

    const QVector<BoardFrame> whole = readWhole(bytes, n);

    FrameExtractor chunked;
    QVector<BoardFrame> pieces;
    int at = 0;
    int step = n > 0 ? 1 + data[0] % 7 : 1;
    while (at < n) {
        const int len = qMin(step, n - at);
        chunked.feed(bytes + at, len);
        pieces += chunked.takeFrames();
        at += len;
        step = 1 + data[at - 1] % 31;
    }
    chunked.quietTimePassed();
    pieces += chunked.takeFrames();
    if (pieces.size() != whole.size())
        std::abort();
    for (int i = 0; i < whole.size(); ++i) {
        if (whole[i].bytes != pieces[i].bytes || whole[i].kind != pieces[i].kind)
            std::abort();
        if (whole[i].kind != BoardFrame::Answer)
            continue;
        const ParamPacket &p = whole[i].packet;
        if (p.payloadSize == 0 || p.payloadSize > kParamPacketMaxPayload || p.repeatedSize > p.payloadSize)
            std::abort();
        if (p.payload().size != int(p.payloadSize) || p.trailer.size() != kParamPacketTrailerSize)
            std::abort();
        if (p.raw.size() != kParamPacketHeaderSize + p.payload().size + kParamPacketTrailerSize)
            std::abort();
        // A well-formed packet encodes back to its own bytes.
        if (p.word8 == 1 && p.word12 == 1 && p.repeatedSize == p.payloadSize && p.trailer == QByteArray(4, '\0')
            && encodeParamPacket(p.commandID, p.payload().toByteArray()) != p.raw)
            std::abort();
    }
    return 0;
}
