/*
 * Exchanges fixed-size control frames and reads announced byte streams over a ByteChannel, turning
 * each outcome into a result code. A frame exchange writes the request and then gathers the reply
 * under one overall deadline. The stream readers instead give each chunk its own wait, so a long
 * transfer may go on as long as data keeps coming. The stop token is handed to each wait and
 * write, and the only state kept between calls is the process-wide times.
 */
#include "boardexchange.h"

#include <QElapsedTimer>

BoardToolTimes &boardToolTimes()
{
    static BoardToolTimes times;
    return times;
}

ExchangeResult receiveControlFrame(ByteChannel &channel, int waitMs, ControlFrame *reply, const StopToken &stop)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    while (bytes.size() < kControlFrameSize) {
        // The wait shrinks by the time already spent, so a reply arriving in pieces gets no extra
        // time: after 1200 of 3000 ms, 1800 are left.
        const int left = qMax(0, waitMs - int(timer.elapsed()));
        const WaitResult waited = channel.waitForBytes(left, stop);
        if (waited == WaitResult::Stopped)
            return ExchangeResult::Stopped;
        if (waited != WaitResult::Ready)
            return bytes.isEmpty() ? ExchangeResult::NoReply : ExchangeResult::BadReply;
        bytes += channel.read(kControlFrameSize - bytes.size());
    }
    // The sum is checked before decoding, so *reply stays untouched when the check fails.
    if (!checkControlFrameSum(bytes))
        return ExchangeResult::BadReply;
    decodeControlFrame(bytes.constData(), bytes.size(), reply);
    return ExchangeResult::Ok;
}

bool sendControlFrame(ByteChannel &channel, const ControlFrame &request, const StopToken &stop)
{
    return channel.write(encodeControlFrame(request), stop);
}

ExchangeResult exchangeControlFrame(ByteChannel &channel, const ControlFrame &request, int waitMs,
                                    ControlFrame *reply, const StopToken &stop)
{
    if (!sendControlFrame(channel, request, stop))
        return stop.stopRequested() ? ExchangeResult::Stopped : ExchangeResult::NoReply;
    return receiveControlFrame(channel, waitMs, reply, stop);
}

StreamResult readStream(ByteChannel &channel, qint64 count, const StreamLimits &limits,
                        const std::function<bool(const QByteArray &)> &sink, const StopToken &stop)
{
    if (count > limits.cap)
        return StreamResult::OverCap;
    qint64 have = 0;
    while (have < count) {
        const WaitResult waited = channel.waitForBytes(limits.chunkWaitMs, stop);
        if (waited == WaitResult::Stopped)
            return StreamResult::Stopped;
        if (waited != WaitResult::Ready)
            return StreamResult::TimedOut;
        // One byte more than missing shows an overrun without holding more.
        const qint64 missing = count - have + (limits.refuseExcess ? 1 : 0);
        // The lower bound of 1 keeps a chunkBytes of 0 from requesting nothing forever. With count
        // 10, 8 bytes in and refuseExcess set, up to 3 are requested; a third makes 11, and the
        // stream fails before the sink sees that chunk.
        const QByteArray chunk = channel.read(qMin(qMax<qint64>(1, limits.chunkBytes), missing));
        have += chunk.size();
        if (have > count)
            return StreamResult::Overrun;
        if (!chunk.isEmpty() && !sink(chunk))
            return StreamResult::Stopped;
    }
    return StreamResult::Ok;
}

StreamResult readStream(ByteChannel &channel, qint64 count, const StreamLimits &limits, QByteArray *out,
                        const StopToken &stop)
{
    out->clear();
    // Reserves at most 1 MiB up front, whatever count was announced; beyond that the array grows
    // with the data that really arrives.
    if (count <= limits.cap)
        out->reserve(int(qMin<qint64>(count, 1 << 20)));
    return readStream(
        channel, count, limits,
        [out](const QByteArray &chunk) {
            out->append(chunk);
            return true;
        },
        stop);
}

StreamResult readStreamInto(ByteChannel &channel, qint64 count, const StreamLimits &limits, char *buffer,
                            const std::function<void(const char *, qint64)> &arrived, const StopToken &stop)
{
    if (count > limits.cap)
        return StreamResult::OverCap;
    qint64 have = 0;
    while (have < count) {
        const WaitResult waited = channel.waitForBytes(limits.chunkWaitMs, stop);
        if (waited == WaitResult::Stopped)
            return StreamResult::Stopped;
        if (waited != WaitResult::Ready)
            return StreamResult::TimedOut;
        // Never asks for more than is missing, because the buffer has room for count bytes only.
        // An excess byte is therefore looked for afterwards, in a local variable.
        const qint64 got = channel.readInto(buffer + have, qMin(qMax<qint64>(1, limits.chunkBytes), count - have));
        if (got > 0 && arrived)
            arrived(buffer + have, got);
        have += got;
    }
    if (limits.refuseExcess) {
        char extra = 0;
        if (channel.readInto(&extra, 1) > 0)
            return StreamResult::Overrun;
    }
    return StreamResult::Ok;
}
