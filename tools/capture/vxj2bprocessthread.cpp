/*
 * Has the board convert a JSON file to a binary: over one connection it sends a converter program,
 * then the JSON, and receives the result, which it saves locally. The program is the one the user
 * selected or the one listed for the version the board reports. The steps build on each other, so
 * a failed one ends the run at once and the output file is written last.
 */
#include "vxj2bprocessthread.h"

#include "platform/atomic_save.h"
#include "toolexchanges.h"

#include <QDebug>
#include <QFile>

VXJ2BProcessThread::VXJ2BProcessThread()
    : QThread(nullptr)
{
}

VXJ2BProcessThread::~VXJ2BProcessThread()
{
    // The stop request must precede wait(), which would otherwise last until the exchange ended by
    // itself.
    stopToken.requestStop();
    wait();
}

// Reports its own failure, so callers simply return. An empty file counts as read and gives zero
// bytes.
bool VXJ2BProcessThread::readWholeFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    // Its u32 count would wrap past the cap: refused before anything is sent.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kJ2sFileCap) {
        emit signalRetProcessRes(kReportFailure, QStringLiteral("Open file failed! ") + path);
        return false;
    }
    *bytes = file.readAll();
    return true;
}

void VXJ2BProcessThread::run()
{
    emit signalSetProgressBar(10);
    TcpByteChannel channel;
    if (!channel.connectTo(boardIp, times.toolPort, times.connectMs, stopToken)) {
        if (!stopToken.stopRequested())
            emit signalRetProcessRes(kReportFailure, QStringLiteral("Connection failed"));
        return;
    }
    qInfo() << "Connected.";
    emit signalSetProgressBar(20);
    const ToolRun toolRun {channel, stopToken, times, [this](int code, const QString &text) {
                               emit signalRetProcessRes(code, text);
                           }};

    QString programPath;
    if (manualSelect) {
        // A version missing from the map gives an empty path, which readWholeFile then reports as
        // a failed open.
        programPath = j2sToolMap.value(manualVersion);
    } else {
        const QString version = ProcessGetAiqVersion(toolRun);
        if (version.isEmpty())
            return;
        emit signalSetProgressBar(30);
        bool found = false;
        // The board's text is compared with the display names, and the key of the matching name
        // selects the program. If two keys share a name, the first in list order wins.
        for (const QString &key : qAsConst(aiqVersionList)) {
            qDebug().noquote() << aiqNameMap.value(key);
            if (aiqNameMap.value(key) == version) {
                programPath = j2sToolMap.value(key);
                found = true;
                break;
            }
        }
        if (!found) {
            emit signalRetProcessRes(kReportFailure, QStringLiteral("AIQ Version(") + version
                                         + QStringLiteral(") not found! Please check the j2s_config.ini"));
            return;
        }
    }

    QByteArray program;
    // The order within the condition matters: a program that cannot be read sends nothing.
    if (!readWholeFile(programPath, &program) || !ProcessSendJson2BinTool(toolRun, program))
        return;
    emit signalSetProgressBar(50);
    emit signalRetProcessRes(kReportLine, QStringLiteral("Send j2s file success."));

    QByteArray json;
    if (!readWholeFile(inputFile, &json) || !ProcessSendJson2BinJson(toolRun, json))
        return;
    emit signalSetProgressBar(70);
    emit signalRetProcessRes(kReportLine, QStringLiteral("Send json file success."));

    QByteArray bin;
    const bool received = ProcessRecvBinFile(toolRun, &bin);
    // Closed before the result is judged, so the connection is released on failure too and is not
    // held open while the file is saved.
    channel.close();
    if (!received)
        return;
    // Written only after a matching CRC-32, through the one writer: a failed save keeps the old file.
    std::string reason;
    if (!iq_platform::save_file(QFile::encodeName(outputFile).toStdString(), bin.constData(), size_t(bin.size()),
                                &reason)) {
        emit signalRetProcessRes(kReportFailure, QStringLiteral("ProcessRecvBinFile: Create bin file failed! ")
                                     + QString::fromStdString(reason));
        return;
    }
    emit signalRetProcessRes(kReportSuccess, QStringLiteral("Convert json to bin success!"));
    emit signalSetProgressBar(100);
}
