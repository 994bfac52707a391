/*
 * Runs a blocking request and reply over one TCP socket while staying responsive to a stop token.
 * Each wait is a loop of short slices that checks the token and its own deadline between slices. A
 * request is written out fully, then the first reply bytes are awaited, then the answer is
 * collected through an adapter around the same socket and decoded. A connection has to be made
 * first, and a failure at any stage returns a reply whose ok is still false.
 */
#include "pollingexchange.h"

#include "assistantexchange.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace {

// Pending bytes thrown away after a reply with a wrong magic.
constexpr qint64 kDiscardAfterBadMagic = 8192;

void logLines(const QStringList &lines)
{
    for (const QString &line : lines)
        qDebug().noquote() << line;
}

// Waits up to ms for bytes in slices; false on time-out, a lost connection or a stop.
bool waitSliced(QTcpSocket *socket, int ms, const StopToken &stop)
{
    // Bytes already received are tested before the connection state, so data that came in just
    // before the peer closed is still reported. The last slice is cut to the time left, which
    // keeps the total near ms.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stop.stopRequested())
            return false;
        if (socket->bytesAvailable() > 0)
            return true;
        if (socket->state() != QAbstractSocket::ConnectedState)
            return false;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        if (socket->waitForReadyRead(int(std::min<qint64>(left, kWaitSliceMs))))
            return true;
    }
}

// Lets collectAnswer read from the socket while its waits still obey the stop token. It owns
// neither the socket nor the token, so both must outlive it.
class SlicedSocketSource : public AnswerSource
{
public:
    SlicedSocketSource(QTcpSocket *socket, const StopToken &stop) : m_socket(socket), m_stop(stop) {}
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    QByteArray readAvailable() override { return m_socket->readAll(); }
    bool waitForBytes(int ms) override { return waitSliced(m_socket, ms, m_stop); }

private:
    QTcpSocket *m_socket;
    const StopToken &m_stop;
};

} // namespace

// One shared, changeable instance. A connection copies the values when it is built, so a later
// change reaches only connections made after it.
PollingTimings &pollingTimings()
{
    static PollingTimings timings;
    return timings;
}

// The token is kept by reference and must outlive the connection.
PollingConnection::PollingConnection(const StopToken &stop, const PollingTimings &timings)
    : m_stop(stop), m_timings(timings), m_socket(std::make_unique<QTcpSocket>())
{
}

PollingConnection::~PollingConnection()
{
    close();
}

bool PollingConnection::connectTo(const QString &host, quint16 port)
{
    if (port == 0)
        return false;
    m_socket->connectToHost(host, port, QIODevice::ReadWrite);
    QElapsedTimer clock;
    clock.start();
    while (!m_stop.stopRequested()) {
        const qint64 left = m_timings.connectWaitMs - clock.elapsed();
        if (left <= 0)
            break;
        if (m_socket->waitForConnected(int(std::min<qint64>(left, kWaitSliceMs))))
            return true;
        // A refused connection ends the wait at once.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            break;
    }
    // Reached on a stop, a time-out or a refusal; the abort drops a half-open attempt so that the
    // socket ends up unconnected.
    m_socket->abort();
    return false;
}

bool PollingConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void PollingConnection::close()
{
    if (m_socket)
        m_socket->abort();
}

bool PollingConnection::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The stop is tested before the time, so a stop wins even when the pause has just run out.
    while (!m_stop.stopRequested()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(std::min<qint64>(left, kWaitSliceMs)));
    }
    return false;
}

StatsReply PollingConnection::request(const QString &path)
{
    StatsReply reply;
    const QByteArray json = readRequestJson(path);
    qDebug().noquote() << QStringLiteral("VX3AAnalyzerTool") << QString::fromUtf8(json);
    if (!isConnected() || m_stop.stopRequested())
        return reply;
    // write only queues the packet; the loop below pushes it out. The result of each wait is
    // ignored because bytesToWrite, the deadline and the connection are tested again on every
    // pass.
    m_socket->write(readRequestPacket(path));
    QElapsedTimer clock;
    clock.start();
    while (m_socket->bytesToWrite() > 0) {
        const qint64 left = m_timings.writeWaitMs - clock.elapsed();
        if (m_stop.stopRequested() || left <= 0 || !isConnected())
            return reply;
        m_socket->waitForBytesWritten(int(std::min<qint64>(left, kWaitSliceMs)));
    }
    if (!waitSliced(m_socket.get(), m_timings.replyWaitMs, m_stop)) {
        // A stop also ends the wait, but it is not logged as a time-out.
        if (!m_stop.stopRequested())
            qDebug().noquote() << QStringLiteral("Waiting for replay timeout!!");
        return reply;
    }
    SlicedSocketSource source(m_socket.get(), m_stop);
    const CollectedAnswer collected = collectAnswer(source, m_timings.chunkWaitMs);
    logLines(collected.log);
    if (!collected.ok)
        return reply;
    const DecodedAnswer decoded = decodeAnswer(collected.received);
    logLines(decoded.log);
    // Drops bytes still pending behind the bad reply, so they are not taken for the start of the
    // next one. The read does not wait and takes at most what is already buffered.
    if (decoded.outcome == DecodedAnswer::WrongMagic)
        m_socket->read(kDiscardAfterBadMagic);
    if (decoded.outcome != DecodedAnswer::Answer)
        return reply;
    reply.ok = true;
    reply.payload = decoded.payload;
    reply.path = decoded.path;
    return reply;
}
