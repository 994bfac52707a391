// The board socket: the two write slots, the receive path and the tool-server message handler.
#include "iqstudio.h"

#include "boardanswer.h"
#include "platform/atomic_save.h"
#include "jsonfilewriter.h"
#include "prompts.h"
#include "toolservermessage.h"
#include "uigenerator.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QTimer>

#include <string>

namespace {

const QString kReadJson = QStringLiteral("Read.json");

} // namespace

void processToolServerMessage(IqStudio *mainWindow, const QByteArray &message)
{
    qDebug() << "ProcessToolServerMessage";
    switch (toolServerMessageAction(message)) {
    case ToolServerAction::StoreFile:
        mainWindow->storeBoardFile(message);
        break;
    case ToolServerAction::None:
        break;
    }
}

// Gives 1 only when the socket refuses the bytes. Running out of time or losing the link while
// they are sent still gives 0, so 0 means accepted by the socket, not received by the board.
int IqStudio::writeToBoard(const char *data, qint64 size)
{
    const qint64 accepted = m_Socket->write(data, size);
    if (accepted < 0) {
        qDebug() << "board write refused:" << m_Socket->errorString();
        return 1;
    }
    QDeadlineTimer deadline(m_LinkTimes.writeWaitMs);
    // waitForBytesWritten returns after any part has gone out, so it is repeated until the buffer
    // is empty. One deadline covers all rounds together.
    while (m_Socket->bytesToWrite() > 0 && !deadline.hasExpired()
           && m_Socket->state() == QAbstractSocket::ConnectedState) {
        // The deadline may run out between the check and this call; the floor of 1 ms then still
        // gives the socket a short wait.
        if (!m_Socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    return 0;
}

int IqStudio::slotTcpWriteData(const char *dataToSend, qulonglong dataSize)
{
    if (m_Socket->state() == QAbstractSocket::ConnectedState)
        return writeToBoard(dataToSend, qint64(dataSize));
    // The answer from the box becomes the new state of Auto Write, and the box starts from the
    // present state.
    ui.autoWriteCheckbox->setChecked(prompts::warningWithCheckBox(this, QStringLiteral("Warning"),
                                                                  QStringLiteral("Network not connected."),
                                                                  QStringLiteral("Auto Write"),
                                                                  ui.autoWriteCheckbox->isChecked()));
    return 1;
}

// Taken by value, so this call holds its own reference to the bytes during the blocking write.
int IqStudio::slotTcpWriteDataNew(QByteArray dataToSend)
{
    if (m_Socket->state() == QAbstractSocket::ConnectedState) {
        const int result = writeToBoard(dataToSend.constData(), dataToSend.size());
        if (result == 0)
            qDebug() << "m_tcpClient->write = " << dataToSend.size();
        return result;
    }
    // Unlike in slotTcpWriteData, the box is given false here, whatever the present state of Auto
    // Write.
    ui.autoWriteCheckbox->setChecked(prompts::warningWithCheckBox(this, QStringLiteral("Warning"),
                                                                  QStringLiteral("Network not connected."),
                                                                  QStringLiteral("Auto Write"), false));
    return 1;
}

// Drops the received bytes together with both timers, so that a timeout started for old bytes
// cannot fire on the next connection's data.
void IqStudio::resetReceive()
{
    m_Received.reset();
    if (m_QuietTimer)
        m_QuietTimer->stop();
    if (m_ReceiveTimer)
        m_ReceiveTimer->stop();
}

void IqStudio::slotTcpReadData()
{
    if (!m_Socket)
        return;
    const QByteArray chunk = m_Socket->readAll();
    qDebug() << "dataReceived.length:" << chunk.size();
    if (!chunk.isEmpty()) {
        // Both timers start again with every chunk, so they measure the silence since the last
        // bytes, not the time since the frame began.
        m_Received.append(chunk);
        m_ReceiveTimer->start(m_LinkTimes.receiveTimeoutMs);
        m_QuietTimer->start(m_LinkTimes.quietMs);
    }
    // A handler running an event loop: the outer call cuts these bytes after its frame.
    if (m_ReceiveDepth > 0)
        return;
    dispatchReceived();
}

void IqStudio::dispatchReceived()
{
    ++m_ReceiveDepth;
    // Repeats until a pass yields no frame: handlers may run event loops in which slotTcpReadData
    // only appends, and those bytes would otherwise lie unread until more arrived.
    for (;;) {
        m_Received.extract();
        for (const QString &line : m_Received.takeLogLines())
            qDebug().noquote() << line;
        // The frames are held in a local list, so a handler that resets or extends the receive
        // buffer does not disturb the loop over them.
        const QVector<BoardFrame> frames = m_Received.takeFrames();
        if (frames.isEmpty())
            break;
        for (const BoardFrame &frame : frames) {
            if (frame.kind == BoardFrame::Answer)
                handleBoardAnswer(frame.packet);
            else
                emit signalProcessToolServerMessage(frame.bytes);
        }
    }
    --m_ReceiveDepth;
    // After the loop, the receive timer keeps running only while an unfinished frame remains, and
    // the quiet timer only while the extractor needs a silence to decide.
    if (m_Received.pendingBytes() == 0)
        m_ReceiveTimer->stop();
    if (!m_Received.waitingForQuiet())
        m_QuietTimer->stop();
}

void IqStudio::handleBoardAnswer(const ParamPacket &packet)
{
    qDebug() << "INET receive : packet magic check pass.";
    // UTF-8 as the board sends it; the generator reads the text as IQ files are read.
    const BoardAnswer answer = readBoardAnswer(packet);
    qDebug().noquote() << answer.text;
    if (answer.text.isEmpty())
        return;

    const QString readJson = QDir::current().filePath(kReadJson);
    if (!answer.first) {
        // Unparsable, or not a non-empty array: "Read.json" is emptied, nothing handed over.
        if (!answer.refusal.isEmpty())
            qDebug().noquote() << answer.refusal;
        // Writing empty content keeps the file from still showing an earlier answer.
        std::string error;
        if (!iq_platform::save_file(readJson.toStdString(), std::string(), &error))
            qDebug() << "Can not open file: " << readJson << error.c_str();
        return;
    }
    // Comes before the path test, so an array whose first element names no path is written too,
    // although it goes no further.
    iqjson::writeFormattedJson(readJson, answer.first);
    if (!answer.hasPath)
        return;
    // A late answer is taken as any other, after a line beside the one that missed it.
    if (m_PendingReads.answer(answer.path) == PendingReads::Answer::Late)
        OutputDebugInfo(lateAnswerLine(answer.path));

    // Any kind other than 0 is passed on as 2, not as its own value.
    const int onlyUpdateUI = m_PendingReadKind == 0 ? 0 : 2;
    // By now the read has been counted as answered, so without a generator the content is dropped
    // but no job keeps waiting for it.
    if (!m_ReplyGenerator) {
        qDebug() << "null generator";
        return;
    }
    // Hands over the whole text, not just the first element that went into the file.
    emit m_ReplyGenerator->signalReceiveFromToolServer(answer.text, onlyUpdateUI, QString(), QString());
}

void IqStudio::storeBoardFile(const QByteArray &message)
{
    // The file goes into the process's current folder, the same one that "Read.json" is written
    // to.
    const StoredBoardFile file = storeBoardFileIn(QDir::currentPath(), message);
    if (file.result == StoredBoardFile::Ignored)
        return;
    // The name is logged as received, before the outcome is told, so a refused or failed file can
    // be traced too.
    qDebug() << file.received;
    switch (file.result) {
    case StoredBoardFile::Ignored:
        break;
    case StoredBoardFile::NoData:
        qDebug() << "SendFile without a data field: ignored";
        break;
    case StoredBoardFile::Refused:
        qDebug() << "SendFile name refused:" << file.received;
        break;
    case StoredBoardFile::Failed:
        qDebug().noquote() << "Can not open file: " << file.error;
        break;
    case StoredBoardFile::Stored:
        // Emitted only after the save has succeeded, and with the checked base name instead of the
        // name the board sent. It holds no folder, so a receiver has to look in the current one.
        emit signalOpenAWBOnlineImage(file.name);
        break;
    }
}
