/*
 * Moves bytes to and from a board over TCP, and plays a scripted board from memory behind the same
 * interface. A caller writes a request, calls waitForBytes, and reads once that answers Ready. The
 * TCP side cuts its blocking calls into short slices and looks at the stop token between them; the
 * scripted side does not block and steps through its list of chunks instead.
 */
#include "bytechannel.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstring>

namespace {

int sliceOf(int leftMs)
{
    // The lower bound matters: Qt takes -1 as a wait without limit, so a deadline just passed must
    // become 0. With 250 ms left the slice is 100, with 30 left it is 30.
    return qBound(0, leftMs, kWaitSliceMs);
}

} // namespace

TcpByteChannel::TcpByteChannel()
    : m_socket(new QTcpSocket)
{
}

TcpByteChannel::~TcpByteChannel()
{
    close();
}

bool TcpByteChannel::connectTo(const QString &hostAddress, quint16 port, int ms, const StopToken &stop)
{
    QHostAddress address;
    if (!address.setAddress(hostAddress))
        return false;
    m_socket->connectToHost(address, port, QIODevice::ReadWrite);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (stop.stopRequested())
            break;
        if (m_socket->waitForConnected(sliceOf(ms - int(timer.elapsed()))))
            return true;
        if (m_socket->state() == QAbstractSocket::UnconnectedState || timer.elapsed() >= ms)
            break;
    }
    m_socket->abort();
    return false;
}

void TcpByteChannel::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool TcpByteChannel::write(const QByteArray &bytes, const StopToken &stop)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(bytes) != bytes.size())
        return false;
    QElapsedTimer timer;
    timer.start();
    // QTcpSocket::write only queues the bytes, so success is reported once the queue has drained.
    while (m_socket->bytesToWrite() > 0) {
        if (stop.stopRequested() || timer.elapsed() >= kWriteLimitMs)
            return false;
        // A failed wait on a socket that is still connected is a slice that ran out, so the loop
        // goes on.
        if (!m_socket->waitForBytesWritten(sliceOf(kWriteLimitMs - int(timer.elapsed())))
            && m_socket->state() != QAbstractSocket::ConnectedState)
            return false;
    }
    return true;
}

WaitResult TcpByteChannel::waitForBytes(int ms, const StopToken &stop)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Buffered bytes are tested before the stop and the closed state, so data that arrived
        // ahead of a close is still handed out.
        if (m_socket->bytesAvailable() > 0)
            return WaitResult::Ready;
        if (stop.stopRequested())
            return WaitResult::Stopped;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return WaitResult::Closed;
        const int left = ms - int(timer.elapsed());
        if (left <= 0)
            return WaitResult::TimedOut;
        m_socket->waitForReadyRead(sliceOf(left));
    }
}

QByteArray TcpByteChannel::read(qint64 max)
{
    return max > 0 ? m_socket->read(max) : QByteArray();
}

qint64 TcpByteChannel::readInto(char *data, qint64 max)
{
    // QIODevice::read gives -1 on an error; it becomes 0 here so that the result is a plain count.
    return max > 0 ? qMax<qint64>(0, m_socket->read(data, max)) : 0;
}

qint64 ByteChannel::readInto(char *data, qint64 max)
{
    const QByteArray bytes = read(max);
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

void MemoryByteChannel::addBytes(const QByteArray &chunk)
{
    // An empty chunk in the script would make a wait answer Ready with nothing to read.
    if (!chunk.isEmpty())
        m_script.append(chunk);
}

void MemoryByteChannel::addSilence()
{
    m_script.append(QByteArray());
}

bool MemoryByteChannel::write(const QByteArray &bytes, const StopToken &stop)
{
    if (m_refuseWrites || stop.stopRequested())
        return false;
    m_written += bytes;
    return true;
}

WaitResult MemoryByteChannel::waitForBytes(int, const StopToken &stop)
{
    if (stop.stopRequested())
        return WaitResult::Stopped;
    if (m_script.isEmpty())
        return WaitResult::Closed;
    // The wait uses up the silence; until then read() stops at it and returns nothing.
    if (m_script.first().isNull()) {
        m_script.removeFirst();
        return WaitResult::TimedOut;
    }
    return WaitResult::Ready;
}

QByteArray MemoryByteChannel::read(qint64 max)
{
    if (m_script.isEmpty() || m_script.first().isNull() || max <= 0)
        return QByteArray();
    QByteArray &head = m_script.first();
    if (head.size() <= max)
        return m_script.takeFirst();
    // A 10-byte chunk read with max 4 gives 4 bytes and keeps 6; a read with max 8 then gives
    // those 6 and does not go on into the next chunk.
    const QByteArray part = head.left(int(max));
    head.remove(0, int(max));
    return part;
}
