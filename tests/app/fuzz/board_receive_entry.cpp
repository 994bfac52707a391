/*
 * Drives a frame extractor over one byte stream and aborts the process at the first frame that
 * breaks a rule. The entry function feeds a chunk, takes out the finished frames and hands them to
 * a single checker, which remembers how far into the stream it has matched. After each chunk it
 * also bounds what the extractor still holds. At the end it signals quiet time and then a
 * time-out, after which nothing may be pending.
 */
#include "board_receive_entry.h"

#include "boardanswer.h"
#include "frameextractor.h"
#include "toolservermessage.h"

#include <cstdlib>
#include <cstring>

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// An empty name stands for a refused one and passes; any other must be a single path component.
void checkName(const QString &base)
{
    if (base.isEmpty())
        return;
    require(!base.contains(QLatin1Char('/')) && !base.contains(QLatin1Char('\\')));
    require(base != QLatin1String(".") && base != QLatin1String(".."));
    for (const QChar c : base)
        require(c.category() != QChar::Other_Control);
}

struct Checker {
    const char *stream;
    int size;
    int messageCap;
    uint32_t payloadCap;
    int nextFrom = 0;

    void check(const BoardFrame &frame)
    {
        // A slice of the input, after the previous frame.
        const void *at = memmem(stream + nextFrom, size_t(size - nextFrom), frame.bytes.constData(),
                                size_t(frame.bytes.size()));
        require(at != nullptr && !frame.bytes.isEmpty());
        // The search takes the leftmost match, which lies at or before the frame's real place, so
        // moving past it cannot make a later genuine frame fail.
        nextFrom = int(static_cast<const char *>(at) - stream) + frame.bytes.size();
        if (frame.kind == BoardFrame::Answer) {
            const ParamPacket &p = frame.packet;
            require(p.raw == frame.bytes && std::memcmp(p.raw.constData(), kParamPacketMagic, 4) == 0);
            require(p.payloadSize > 0 && p.payloadSize <= payloadCap && p.repeatedSize <= p.payloadSize);
            require(p.raw.size() == kParamPacketHeaderSize + int(p.payloadSize) + kParamPacketTrailerSize);
            require(p.payload().size == int(p.payloadSize));
            const BoardAnswer answer = readBoardAnswer(p);
            require(!answer.first || answer.json);
            require(!answer.hasPath || answer.first);
            return;
        }
        require(frame.bytes.size() <= messageCap);
        require(frame.bytes.startsWith(kToolServerMsgStart) && frame.bytes.endsWith(kToolServerMsgEnd));
        const QList<QByteArray> pieces = splitToolServerMessage(frame.bytes);
        QByteArray joined;
        // Rejoining must give back the frame, so the split may not lose a byte or an empty piece.
        for (int i = 0; i < pieces.size(); ++i)
            joined += (i ? kToolServerMsgSeparator : QByteArray()) + pieces[i];
        require(joined == frame.bytes && pieces.size() >= 3);
        const SendFileMessage file = parseSendFileMessage(frame.bytes);
        if (file.isSendFile) {
            require(file.dataFrom > 0 && file.dataFrom <= frame.bytes.size());
            require(file.dataTo <= frame.bytes.size());
            checkName(boardFileBaseName(file.name));
        }
    }
};

} // namespace

int boardReceiveFuzzOne(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    // The message cap runs from 32 to 1052 and the payload cap from 1 to 2041, small enough for
    // short inputs to exceed them.
    const int messageCap = 32 + data[0] * 4;
    const uint32_t payloadCap = 1 + uint32_t(data[1]) * 8;
    const char *stream = reinterpret_cast<const char *>(data) + 2;
    const int n = int(size) - 2;
    Checker checker{stream, n, messageCap, payloadCap};
    FrameExtractor extractor(messageCap, payloadCap);
    auto drain = [&] {
        for (const BoardFrame &frame : extractor.takeFrames())
            checker.check(frame);
        extractor.takeLogLines();
    };
    int at = 0;
    int step = n > 0 ? 1 + uint8_t(stream[0]) % 13 : 1;
    while (at < n) {
        const int len = qMin(step, n - at);
        extractor.feed(stream + at, len);
        drain();
        at += len;
        // A last byte of 0x7F signals quiet time and, as 127 % 61 is 5, makes the next chunk 6
        // bytes.
        const uint8_t last = uint8_t(stream[at - 1]);
        // Now and then the stream goes quiet.
        if ((last & 0x3F) == 0x3F)
            extractor.quietTimePassed();
        step = 1 + last % 61;
        drain();
        // The slack of 61 is the largest chunk the loop can feed.
        require(extractor.pendingBytes() <= qMax(messageCap, kParamPacketHeaderSize + int(payloadCap) + 4) + 61);
    }
    extractor.quietTimePassed();
    drain();
    extractor.timeOut();
    drain();
    require(extractor.pendingBytes() == 0);
    return 0;
}
