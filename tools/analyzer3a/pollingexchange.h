#pragma once
// One statistics request on a polling thread's own socket, every wait cut into slices that
// check the run's stop token. The socket is made, used and destroyed in the polling thread.

#include "bytechannel.h"

#include <QString>

#include <memory>

class QTcpSocket;

// Waits of the polling threads in milliseconds; tests shorten them.
struct PollingTimings
{
    int connectWaitMs = 1500;
    int writeWaitMs = 30000;
    int replyWaitMs = 5000; // the first reply bytes
    int chunkWaitMs = 1500; // each later wait while bytes are due
    int pauseOverrideMs = -1; // >= 0: the pause between cycles in place of the window's interval
};
PollingTimings &pollingTimings();

// A decoded reply: the JSON text and the path of its first item.
struct StatsReply
{
    bool ok = false;
    QString payload;
    QString path;
};

class PollingConnection
{
public:
    explicit PollingConnection(const StopToken &stop, const PollingTimings &timings = pollingTimings());
    ~PollingConnection();
    PollingConnection(const PollingConnection &) = delete;
    PollingConnection &operator=(const PollingConnection &) = delete;

    // Connects within the connect wait; port 0 never connects.
    bool connectTo(const QString &host, quint16 port);
    bool isConnected() const;
    // Sends the read request for the path and collects and decodes its reply; the log lines
    // go to the debug log. Fails when not connected, on a time-out, a refused or malformed
    // reply, or a stop.
    StatsReply request(const QString &path);
    // Sleeps ms in slices; false when stopped meanwhile.
    bool pause(int ms);
    void close();

private:
    const StopToken &m_stop;
    PollingTimings m_timings;
    std::unique_ptr<QTcpSocket> m_socket;
};
