/*
 * Sends start and stop requests for the RTSP stream to the board from a worker thread and brings
 * the answers back as signals. request() builds the record in the caller's thread and emits it;
 * the queued signal runs the worker's slot, which connects, exchanges and closes within one call.
 * Both sides share the stop token, which the destructor sets before it waits for the thread.
 */
#include "vxaiqcommand.h"

#include "prompts.h"

#include <QDebug>

VXAIQ_Command_Process::VXAIQ_Command_Process(const StopToken *stop)
    : m_stop(stop)
{
}

void VXAIQ_Command_Process::toolserverModeAskProcess(AIQ_Portocol_Param_t request)
{
    const BoardToolTimes times = boardToolTimes();
    // The length is bounded by the array, so a host text that fills it needs no terminator.
    const QString host = QString::fromLatin1(request.host, int(qstrnlen(request.host, sizeof request.host)));
    TcpByteChannel channel;
    if (!channel.connectTo(host, quint16(request.port), times.connectMs, *m_stop)) {
        if (!m_stop->stopRequested())
            emit signalShowErrorMsg(QStringLiteral("Cmd(%1): Waiting for a connection timeout!! > 3s").arg(aiqRequestId(request)));
        return;
    }
    QString error;
    const int mode = aiqExchange(channel, request, times.replyMs, *m_stop, &error);
    channel.close();
    if (mode < 0) {
        // An empty text with a negative mode ends the request without a message.
        if (!error.isEmpty())
            emit signalShowErrorMsg(error);
        return;
    }
    emit signalShowInfoMsg(aiqModeText(mode));
    qDebug().noquote() << QStringLiteral("Tool Server Mode: %1").arg(mode);
}

// The worker gets the address of m_stop before that member is constructed, as m_stop is declared
// last. It only stores the pointer, and no request runs until the thread starts at the end of the
// body.
VXAIQ_Command::VXAIQ_Command(const QString &host, int port)
    : m_worker(new VXAIQ_Command_Process(&m_stop))
    , m_host(host)
    , m_port(port)
{
    m_worker->moveToThread(&m_thread);
    // The request crosses threads in a queued signal, which needs the record's type registered.
    qRegisterMetaType<AIQ_Portocol_Param_t>("AIQ_Portocol_Param_t");
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &VXAIQ_Command::signalCheckToolserverModeCommandProcess, m_worker,
            &VXAIQ_Command_Process::toolserverModeAskProcess);
    connect(m_worker, &VXAIQ_Command_Process::signalShowInfoMsg, this, &VXAIQ_Command::slotShowInfoMsg);
    m_thread.start(QThread::InheritPriority);
}

VXAIQ_Command::~VXAIQ_Command()
{
    // The stop comes first: quit() takes effect only once a running slot has returned, so without
    // it wait() would last for the request's full timeouts.
    m_stop.requestStop();
    m_thread.quit();
    m_thread.wait();
}

int VXAIQ_Command::request(quint16 id)
{
    AIQ_Portocol_Param_t record;
    if (!buildAiqRequest(m_host, m_port, id, &record)) {
        // Never cut: a cut address names another host.
        qDebug().noquote() << QStringLiteral("AIQ request refused: the host address \"%1\" is longer than 15 characters.")
                                  .arg(m_host);
        return -1;
    }
    emit signalCheckToolserverModeCommandProcess(record);
    return 0;
}

int VXAIQ_Command::startRtspStreaming()
{
    return request(kAiqStartStreaming);
}

int VXAIQ_Command::stopRtspStreaming()
{
    return request(kAiqStopStreaming);
}

void VXAIQ_Command::slotShowInfoMsg(QString infoStr)
{
    prompts::information(nullptr, QStringLiteral("Info"), infoStr);
}
