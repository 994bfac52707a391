// Command packets of the main window: a file into a board folder, offline-RAW control and the
// AWB online image request.
#include "iqstudio.h"

#include "commandpacket.h"
#include "prompts.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

// Returns 0 only when the write signal answers 0, and 1 for each refusal or failure on the way.
// Folder and name are measured in UTF-8 bytes, not characters, so 100 three-byte characters count
// as 300. Both are checked before the file is opened.
int IqStudio::SendFileToDevice(QString srcFilePath, QString dstFilePath)
{
    const QByteArray folder = dstFilePath.toUtf8();
    if (folder.size() > CommandPacket::kFolderField) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Target dir path too long. (>256)"));
        return 1;
    }
    // A cut name would not match the board's "FileTransfer" answer.
    const QByteArray name = QFileInfo(srcFilePath).fileName().toUtf8();
    if (name.size() > CommandPacket::kNameField) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("File name too long. (>128)"));
        return 1;
    }
    QFile file(srcFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // This one value serves as the limit check, the read length and the expected length. An empty
    // file passes with 0 on both sides and is sent.
    const qint64 size = file.size();
    if (size > m_LinkTimes.sendFileLimit) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("File too large. (>%1 bytes)").arg(m_LinkTimes.sendFileLimit));
        return 1;
    }
    QByteArray data = file.read(size);
    if (data.size() != size) {
        qDebug() << "FileTransfer read" << data.size() << "of" << size << "bytes of" << srcFilePath << ": not sent";
        return 1;
    }
    // The hash is only logged here. It and the packet both read the file bytes, so they must come
    // before the clear below.
    const uint32_t hash = CommandPacket::dataHash(data.constData(), data.size());
    QByteArray packet = CommandPacket::buildSendFile(folder, name, data.constData(), data.size());
    data.clear();

    const qulonglong packetSize = qulonglong(packet.size());
    qDebug() << "packetData.packetSize:" << packetSize;
    qDebug() << srcFilePath << "---->" << dstFilePath;
    qDebug().noquote() << QString::asprintf("FileTransfer send: dataHash %08x", hash);
    qDebug().noquote() << QString::asprintf("FileTransfer send: packetSize %llu", packetSize);
    qDebug() << "";
    // The result is the return value of the connected slot, so the slot has to run before the emit
    // returns. The pointer leads into the local packet and is valid only until this method ends.
    const int result = emit signalTcpWriteData(packet.constData(), packetSize);
    return result != 0 ? 1 : 0;
}

// Common path of the start, stop and remove commands, which differ only in the mode number. The
// hex dump goes to stdout only after a write that answered 0.
int IqStudio::sendOffRaw(int mode)
{
    const QByteArray packet = CommandPacket::buildOffRaw(mode);
    qDebug() << "packetData.packetSize:" << packet.size();
    qDebug().noquote() << QString::asprintf("send: packetSize %llu", qulonglong(packet.size()));
    qDebug() << "";
    if (emit signalTcpWriteData(packet.constData(), qulonglong(packet.size())) != 0)
        return 1;
    std::fputs(hexDump(packet).toLatin1().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

int IqStudio::OfflineRAWRemoveConfigFile()
{
    return sendOffRaw(CommandPacket::kOffRawRemoveConfig);
}

// The caller's number goes into the packet unchanged, while the overload without an argument sends
// kOffRawStart.
int IqStudio::StartOfflineRAW(int offlineRAWMode)
{
    return sendOffRaw(offlineRAWMode);
}

int IqStudio::StartOfflineRAW()
{
    return sendOffRaw(CommandPacket::kOffRawStart);
}

int IqStudio::StopOfflineRAW()
{
    return sendOffRaw(CommandPacket::kOffRawStop);
}

void IqStudio::slotGetAWBOnlineImage()
{
    const QByteArray packet = CommandPacket::buildGetAwb();
    qDebug() << "packetData.packetSize:" << packet.size();
    qDebug().noquote() << QString::asprintf("GetAWBParaFile send: packetSize %llu", qulonglong(packet.size()));
    qDebug() << "";
    emit signalTcpWriteData(packet.constData(), qulonglong(packet.size()));
}
