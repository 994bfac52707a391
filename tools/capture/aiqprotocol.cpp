/*
 * Packs a streaming request into a plain byte record and later turns that record back into a frame
 * to exchange with the board. buildAiqRequest stores the encoded frame in the record; aiqExchange
 * decodes it, sends it and reduces the outcome to one int, a mode byte or -1 with a text. The
 * functions share no state, so the record carries all that the exchange needs except the connected
 * channel.
 */
#include "aiqprotocol.h"

#include <QtEndian>

#include <cstring>

ControlFrame aiqStreamingFrame(quint16 id)
{
    ControlFrame frame;
    // The explicit length 4 is needed: without it the byte array would end at the first NUL of the
    // literal.
    fillControlFrame(&frame, "IGNORE", kAiqCommand, id, kControlFrameVersion, QByteArray("\x80\0\0\0", 4));
    return frame;
}

bool buildAiqRequest(const QString &host, int port, quint16 id, AIQ_Portocol_Param_t *request)
{
    const QByteArray text = host.toLatin1();
    // The >= keeps one of the 16 bytes for the NUL: 15 characters pass, 16 are refused before
    // *request is touched.
    if (text.size() >= int(sizeof request->host))
        return false;
    *request = AIQ_Portocol_Param_t();
    std::memcpy(request->host, text.constData(), size_t(text.size()));
    request->port = port;
    const QByteArray frame = encodeControlFrame(aiqStreamingFrame(id));
    std::memcpy(request->frame, frame.constData(), sizeof request->frame);
    return true;
}

QString aiqModeText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Tool Server Mode: Tuning");
    case 1:
        return QStringLiteral("Tool Server Mode: Capturing");
    case 2:
        return QStringLiteral("Tool Server Mode: Streaming");
    case 255:
        return QStringLiteral("Tool Server Mode: Stand By");
    default:
        return QStringLiteral("Unknown Toolserver mode: ") + QString::number(code);
    }
}

quint16 aiqRequestId(const AIQ_Portocol_Param_t &request)
{
    return qFromLittleEndian<quint16>(request.frame + 10);
}

int aiqExchange(ByteChannel &channel, const AIQ_Portocol_Param_t &request, int waitMs, const StopToken &stop,
                QString *error)
{
    const QString cmd = QStringLiteral("Cmd(%1): ").arg(aiqRequestId(request));
    ControlFrame frame;
    decodeControlFrame(reinterpret_cast<const char *>(request.frame), kControlFrameSize, &frame);
    ControlFrame reply;
    switch (exchangeControlFrame(channel, frame, waitMs, &reply, stop)) {
    case ExchangeResult::Ok:
        return reply.data[0];
    case ExchangeResult::NoReply:
        *error = cmd + QStringLiteral("Waiting for a a response timeout!! > 3s");
        return -1;
    case ExchangeResult::BadReply:
        *error = cmd + QStringLiteral("Check sum failed!");
        return -1;
    case ExchangeResult::Stopped:
        // The empty text is what lets a caller tell a stop from a failure, since both return -1.
        error->clear();
        return -1;
    }
    return -1;
}
