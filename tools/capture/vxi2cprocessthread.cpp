/*
 * Performs one register operation per run: it opens a TCP connection to the board, checks the
 * transfer program there and, in read or write mode, sends the prepared command text. A check
 * result other than 0x81 ends the run in each mode before a command goes out. Results leave as
 * signals, and the exchange functions report through the same result signal by way of the callback
 * in ToolRun.
 */
#include "vxi2cprocessthread.h"

#include "toolexchanges.h"

#include <QDebug>

VXI2CProcessThread::VXI2CProcessThread()
    : QThread(nullptr)
{
}

VXI2CProcessThread::~VXI2CProcessThread()
{
    // Qt aborts the program when a running QThread is destroyed, so wait() is needed; the stop
    // request comes first to keep that wait short.
    stopToken.requestStop();
    wait();
}

void VXI2CProcessThread::run()
{
    if (workingMode == -1)
        return;
    qDebug() << "Run.";
    TcpByteChannel channel;
    if (!channel.connectTo(boardIp, times.toolPort, times.connectMs, stopToken)) {
        // A connect ended by a stop request stays silent, as nobody is waiting for its result.
        if (!stopToken.stopRequested())
            emit signalRetProcessRes(kReportFailure, QStringLiteral("Connection failed"));
        return;
    }
    qInfo() << "Connected.";
    emit signalSetProgressBar(10);
    const ToolRun toolRun {channel, stopToken, times, [this](int code, const QString &text) {
                               emit signalRetProcessRes(code, text);
                           }};
    switch (workingMode) {
    case WORKING_MODE_CHECK:
        qDebug() << "WORKING_MODE_CHECK.";
        if (ProcessCheckI2C(toolRun) != 0x81)
            break;
        qInfo() << "Check I2C-Transfer ok.";
        emit signalSetProgressBar(100);
        emit signalRetProcessRes(kReportSuccess, QStringLiteral("Check I2C-Transfer success!"));
        break;
    case WORKING_MODE_WRITE:
        qDebug() << "WORKING_MODE_WRITE.";
        if (ProcessCheckI2C(toolRun) != 0x81)
            break;
        qInfo() << "Check I2C Transfer ok.";
        emit signalSetProgressBar(30);
        if (!ProcessWriteI2C(toolRun, cmdText))
            break;
        qInfo() << "Write I2C OK";
        emit signalSetProgressBar(100);
        emit signalRetProcessRes(kReportSuccess, QStringLiteral("Write I2C success!"));
        break;
    case WORKING_MODE_READ: {
        qDebug() << "WORKING_MODE_READ.";
        if (ProcessCheckI2C(toolRun) != 0x81)
            break;
        qInfo() << "Check I2C Transfer ok.";
        emit signalSetProgressBar(30);
        QByteArray result;
        if (!ProcessReadI2C(toolRun, cmdText, &result))
            break;
        qInfo() << "Read I2C OK";
        // An empty answer is a failure and must not reach the table, whose slot would clear the
        // registers shown.
        if (result.isEmpty()) {
            emit signalRetProcessRes(kReportFailure, QStringLiteral("Read I2C failed, empty buffer!"));
            break;
        }
        emit signalUpdateRegValue(result, startAddr);
        emit signalSetProgressBar(100);
        emit signalRetProcessRes(kReportSuccess, QStringLiteral("Read I2C success!"));
        break;
    }
    default:
        break;
    }
    channel.close();
}
