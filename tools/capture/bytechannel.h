#pragma once
// What the board tools' exchanges run on: a byte channel to the board (write; wait up to a time
// for bytes; read what is there) and the stop token a closing window sets to end a run at once.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QTcpSocket;

// Waits are cut into slices of at most this many milliseconds, each checking the stop token.
constexpr int kWaitSliceMs = 100;

// Set by the owner of a run (from any thread); every wait of the run ends within one slice.
class StopToken
{
public:
    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }
    void reset() { m_stop.store(false); }

private:
    std::atomic<bool> m_stop {false};
};

enum class WaitResult {
    Ready,    // bytes are there to read
    TimedOut, // the wait ran out
    Closed,   // the peer closed and nothing is left
    Stopped   // the stop token was set
};

class ByteChannel
{
public:
    virtual ~ByteChannel() = default;
    // Writes all bytes; false when the channel cannot take them (closed, stopped, stalled).
    virtual bool write(const QByteArray &bytes, const StopToken &stop) = 0;
    // Waits up to ms for bytes; Ready at once when some are there already.
    virtual WaitResult waitForBytes(int ms, const StopToken &stop) = 0;
    // Takes up to max of the bytes that are there (none when nothing is).
    virtual QByteArray read(qint64 max) = 0;
    // The same straight into `data` (room for max bytes); the count taken.
    virtual qint64 readInto(char *data, qint64 max);
};

// A TCP connection; the socket is made by the constructor and must be used, and destroyed, in
// the thread that made the channel (the worker's).
class TcpByteChannel : public ByteChannel
{
public:
    // How long a write may wait for the peer to take its bytes.
    static constexpr int kWriteLimitMs = 30000;

    TcpByteChannel();
    ~TcpByteChannel() override;
    TcpByteChannel(const TcpByteChannel &) = delete;
    TcpByteChannel &operator=(const TcpByteChannel &) = delete;

    // Connects to a host address (no name lookup) within ms; false when the address is no host
    // address, the connection fails or the stop token is set.
    bool connectTo(const QString &hostAddress, quint16 port, int ms, const StopToken &stop);
    void close();

    bool write(const QByteArray &bytes, const StopToken &stop) override;
    WaitResult waitForBytes(int ms, const StopToken &stop) override;
    QByteArray read(qint64 max) override;
    qint64 readInto(char *data, qint64 max) override;

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

// The board's side as a script, for tables and fuzzing: chunks arrive in order, a silence makes
// the next wait run out at once, and the end of the script is a close. Writes are recorded.
class MemoryByteChannel : public ByteChannel
{
public:
    void addBytes(const QByteArray &chunk);
    void addSilence();
    // Writes fail from now on.
    void refuseWrites() { m_refuseWrites = true; }
    QByteArray written() const { return m_written; }
    bool atEnd() const { return m_script.isEmpty(); }

    bool write(const QByteArray &bytes, const StopToken &stop) override;
    WaitResult waitForBytes(int ms, const StopToken &stop) override;
    QByteArray read(qint64 max) override;

private:
    QList<QByteArray> m_script; // a null entry is a silence
    QByteArray m_written;
    bool m_refuseWrites = false;
};
