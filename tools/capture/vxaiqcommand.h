#pragma once
// The AIQ command channel: asks the board's tool server to start or stop its RTSP stream without
// holding up the window. The command object lives in the GUI thread; its worker runs each
// request on a thread of its own, one at a time, on a fresh connection.
//
// Ownership: whoever makes the command object deletes it; its destructor sets the stop token
// (a waiting request ends within one wait slice), ends the thread's event loop and waits for
// it. The worker is deleted through the thread's finished().

#include "aiqprotocol.h"

#include <QObject>
#include <QString>
#include <QThread>

class VXAIQ_Command_Process : public QObject
{
    Q_OBJECT
public:
    // The stop token belongs to the command object and outlives the thread.
    explicit VXAIQ_Command_Process(const StopToken *stop);

public slots:
    void toolserverModeAskProcess(AIQ_Portocol_Param_t request);

signals:
    void signalShowInfoMsg(QString infoStr);
    void signalShowErrorMsg(QString errorStr);

private:
    const StopToken *m_stop;
};

class VXAIQ_Command : public QObject
{
    Q_OBJECT
public:
    VXAIQ_Command(const QString &host, int port);
    ~VXAIQ_Command() override;

    // Each queues one request and returns 0 at once; -1 (with a debug line, nothing sent) when
    // the host text does not fit the request's 15 characters.
    int startRtspStreaming();
    int stopRtspStreaming();

    // The worker, for connecting to its failure texts.
    VXAIQ_Command_Process *process() const { return m_worker; }

signals:
    void signalCheckToolserverModeCommandProcess(AIQ_Portocol_Param_t request);

public slots:
    void slotShowInfoMsg(QString infoStr);

private:
    int request(quint16 id);

    QThread m_thread;
    VXAIQ_Command_Process *m_worker;
    QString m_host;
    int m_port;
    StopToken m_stop;
};
