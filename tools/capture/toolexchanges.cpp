/*
 * Runs the board's I2C and JSON-to-binary exchanges step by step: a request frame, a checked reply
 * and, for bulk data, an announcement of size and CRC-32 before the raw bytes travel outside the
 * frames. Sending goes through sendI2cText or sendJ2sBytes, which wait for a second reply after
 * the bytes. Fetching answers the board's announcement with a go-ahead frame and then reads the
 * stream. A failure is reported where it is found, so a function that gets false from a helper
 * just passes the failure on. A stop ends the run the same way, but without a text.
 */
#include "toolexchanges.h"

#include <QDebug>
#include <QtEndian>

namespace {

constexpr char kI2cTag[] = "I2CFUNC";
constexpr char kJ2sTag[] = "J2SFUNC";

// The byte order is fixed to little endian whatever the host uses: a first value of 5 becomes 05
// 00 00 00. Both senders put the payload's size first and its CRC-32 second.
QByteArray u32Pair(quint32 first, quint32 second)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(first, bytes.data());
    qToLittleEndian(second, bytes.data() + 4);
    return bytes;
}

// The id tells the steps of one command apart: opening requests use 1, while the go-ahead frame
// uses 3 for an I2C read and 2 for the binary.
ControlFrame frameOf(const char *tag, quint16 command, quint16 id, const QByteArray &data)
{
    ControlFrame frame;
    fillControlFrame(&frame, tag, command, id, nullptr, data);
    return frame;
}

// The wording of one exchange's failures.
struct ReplyTexts
{
    QString timeout;
    QString badSum;
};

// One exchange; false (after the matching text, none when stopped) unless a good reply came.
bool exchange(const ToolRun &run, const ControlFrame &request, int waitMs, ControlFrame *reply,
              const ReplyTexts &texts)
{
    switch (exchangeControlFrame(run.channel, request, waitMs, reply, run.stop)) {
    case ExchangeResult::Ok:
        return true;
    case ExchangeResult::NoReply:
        run.fail(texts.timeout);
        return false;
    case ExchangeResult::BadReply:
        run.fail(texts.badSum);
        return false;
    case ExchangeResult::Stopped:
        return false;
    }
    return false;
}

// Waits for a reply without sending a frame first, for the second answer that follows the raw
// bytes. The results map to texts as in exchange().
bool receive(const ToolRun &run, int waitMs, ControlFrame *reply, const ReplyTexts &texts)
{
    switch (receiveControlFrame(run.channel, waitMs, reply, run.stop)) {
    case ExchangeResult::Ok:
        return true;
    case ExchangeResult::NoReply:
        run.fail(texts.timeout);
        return false;
    case ExchangeResult::BadReply:
        run.fail(texts.badSum);
        return false;
    case ExchangeResult::Stopped:
        return false;
    }
    return false;
}

// The first half of an I2C write or read: the announcement, the text and the second reply.
bool sendI2cText(const ToolRun &run, const QString &name, quint16 command, const QString &cmdText,
                 ControlFrame *second)
{
    const QByteArray text = cmdText.toLatin1();
    // Size and checksum are taken from the Latin-1 bytes that are written below, not from the
    // QString, so both sides count the same bytes.
    const ControlFrame request = frameOf(kI2cTag, command, 1, u32Pair(quint32(text.size()), crc32_compute(text)));
    ControlFrame reply;
    if (!exchange(run, request, run.times.replyMs, &reply,
                  {name + QStringLiteral(": Waiting for a response timeout!! > 3s"),
                   name + QStringLiteral(": Check sum failed!")}))
        return false;
    // The first data byte must be 0x81 before the text may follow; any other value counts as busy
    // and nothing more is sent.
    if (reply.data[0] != 0x81) {
        run.fail(name + QStringLiteral(": Device is busy!"));
        return false;
    }
    // A failed write ends the run here only after a stop. Otherwise the wait below follows, and
    // its timeout text reports that no answer came.
    if (!run.channel.write(text, run.stop) && run.stop.stopRequested())
        return false;
    return receive(run, run.times.replyMs, second,
                   {name + QStringLiteral(": (2)Waiting for a response timeout!! > 3s!"),
                    name + QStringLiteral(": (2)Check sum failed!")});
}

// Takes the same steps as sendI2cText, but with the J2S waits, and it also judges the second reply
// itself. The caller hands in the two texts that differ between sending the program and sending
// the JSON file.
bool sendJ2sBytes(const ToolRun &run, const QString &name, quint16 command, const QByteArray &bytes,
                  const QString &secondTimeout, const QString &refused)
{
    const ControlFrame request = frameOf(kJ2sTag, command, 1, u32Pair(quint32(bytes.size()), crc32_compute(bytes)));
    ControlFrame reply;
    if (!exchange(run, request, run.times.j2sReplyMs, &reply,
                  {name + QStringLiteral(": Waiting for a response timeout!! > 3s"),
                   name + QStringLiteral(": Check sum failed!")}))
        return false;
    if (reply.data[0] != 0x81) {
        run.fail(name + QStringLiteral(": Device is busy!"));
        return false;
    }
    if (!run.channel.write(bytes, run.stop) && run.stop.stopRequested())
        return false;
    if (!receive(run, run.times.j2sReplyMs, &reply, {secondTimeout, name + QStringLiteral(": (2)Check sum failed!")}))
        return false;
    // The first reply accepts the transfer with 0x81, the second confirms it with 1; the two
    // values are not interchangeable.
    if (reply.data[0] != 1) {
        run.fail(refused);
        return false;
    }
    return true;
}

} // namespace

void ToolRun::fail(const QString &text) const
{
    // The callback may be left unset; calling an empty std::function would throw.
    if (report)
        report(kReportFailure, text);
}

void ToolRun::line(const QString &text) const
{
    if (report)
        report(kReportLine, text);
}

quint16 ProcessCheckI2C(const ToolRun &run)
{
    ControlFrame reply;
    if (!exchange(run, frameOf(kI2cTag, 0x4001, 1, QByteArray(1, char(0x80))), run.times.replyMs, &reply,
                  {QStringLiteral("ProcessCheckI2C: Waiting for a response timeout!! > 3s"),
                   QStringLiteral("ProcessCheckI2C: Check sum failed!")}))
        return 0xFFFF;
    // The status is read as two bytes here, unlike the one-byte busy test of the senders, so the
    // second byte counts as well.
    const quint16 status = frameU16(reply, 0);
    if (status != 0x81)
        run.fail(QStringLiteral("ProcessCheckI2C: I2C Transfer not found!"));
    // Returned even after the failure text, so the caller can tell an answering board without the
    // program from no valid reply at all.
    return status;
}

bool ProcessWriteI2C(const ToolRun &run, const QString &cmdText)
{
    ControlFrame second;
    if (!sendI2cText(run, QStringLiteral("ProcessWriteI2C"), 0x4002, cmdText, &second))
        return false;
    // sendI2cText has only received the second reply; what its bytes mean differs between write
    // and read, so each caller checks them.
    if (second.data[0] != 1) {
        run.fail(QStringLiteral("ProcessWriteI2C: Send command failed!"));
        return false;
    }
    return true;
}

bool ProcessReadI2C(const ToolRun &run, const QString &cmdText, QByteArray *result, qint64 cap)
{
    // Cleared before any step can fail, so an early failure leaves no old output. After a CRC
    // failure the received bytes are still in it, so the return value decides whether they count.
    result->clear();
    ControlFrame second;
    if (!sendI2cText(run, QStringLiteral("ProcessReadI2C"), 0x4003, cmdText, &second))
        return false;
    // The reply holds the status in bytes 0 and 1, the output's size in bytes 2 to 5 and its
    // CRC-32 in bytes 6 to 9.
    const quint32 total = frameU32(second, 2);
    const quint32 expected = frameU32(second, 6);
    // The size is checked before the go-ahead frame, so an output above the cap is never asked
    // for.
    if (frameU16(second, 0) != 1 || total > cap) {
        run.fail(QStringLiteral("ProcessReadI2C: Read command failed!"));
        return false;
    }
    // Tells the board to start sending. As with the raw writes, a failed send without a stop shows
    // up as the stream's timeout.
    if (!sendControlFrame(run.channel, frameOf(kI2cTag, 0x4003, 3, QByteArray(1, char(0x81))), run.stop)
        && run.stop.stopRequested())
        return false;
    StreamLimits limits;
    limits.chunkWaitMs = run.times.replyMs;
    limits.cap = cap;
    switch (readStream(run.channel, total, limits, result, run.stop)) {
    case StreamResult::Ok:
        break;
    case StreamResult::Stopped:
        return false;
    case StreamResult::TimedOut:
    case StreamResult::Overrun:
    case StreamResult::OverCap:
        run.fail(QStringLiteral("ProcessReadI2C: (2)Waiting for a response timeout!! > 3s"));
        return false;
    }
    // Logged before the checksum test, so the text can be read in the log even when the test then
    // refuses it.
    qDebug().noquote() << QString::fromLatin1(*result);
    if (crc32_compute(*result) != expected) {
        run.fail(QStringLiteral("ProcessReadI2C: CRC Check Failed!"));
        return false;
    }
    return true;
}

QString ProcessGetAiqVersion(const ToolRun &run)
{
    ControlFrame reply;
    if (!exchange(run, frameOf(kJ2sTag, 0x3001, 1, QByteArray(1, char(0x80))), run.times.j2sVersionMs, &reply,
                  {QStringLiteral("ProcessGetAiqVersion: Waiting for a response timeout!! > 3s"),
                   QStringLiteral("ProcessGetAiqVersion: Check sum failed!")}))
        return QString();
    const char *text = reinterpret_cast<const char *>(reply.data);
    // A text that fills the whole data area has no terminator; strnlen stops at the area's end
    // instead of running past it.
    QString version = QString::fromLatin1(text, int(strnlen(text, kControlFrameDataSize)));
    version.remove(QLatin1Char('\n'));
    // A text of line feeds only is as empty as no text: the run must not end without a word.
    if (version.isEmpty()) {
        run.fail(QStringLiteral("ProcessGetAiqVersion: AIQ Version is empty!"));
        return QString();
    }
    run.line(QStringLiteral("AIQ Version = ") + version);
    return version;
}

bool ProcessSendJson2BinTool(const ToolRun &run, const QByteArray &bytes)
{
    return sendJ2sBytes(run, QStringLiteral("ProcessSendJson2BinTool"), 0x3002, bytes,
                        QStringLiteral("ProcessSendJson2BinTool: (2)Waiting for a response timeout!! > 3s"),
                        QStringLiteral("ProcessSendJson2BinTool: Send j2s tool failed!"));
}

bool ProcessSendJson2BinJson(const ToolRun &run, const QByteArray &bytes)
{
    return sendJ2sBytes(run, QStringLiteral("ProcessSendJson2BinJson"), 0x3003, bytes,
                        QStringLiteral("ProcessSendJson2BinJson: (2)Waiting for a response timeout!! > 3s!"),
                        QStringLiteral("ProcessSendJson2BinJson: Send json file failed!"));
}

bool ProcessRecvBinFile(const ToolRun &run, QByteArray *bin, qint64 cap)
{
    bin->clear();
    ControlFrame reply;
    // The status in this reply tells whether the conversion worked, so "Convert failed!" also
    // covers a converted binary whose size is above the cap.
    if (!exchange(run, frameOf(kJ2sTag, 0x3004, 1, QByteArray(1, char(0x80))), run.times.j2sReplyMs, &reply,
                  {QStringLiteral("ProcessRecvBinFile: Waiting for a response timeout!! > 3s"),
                   QStringLiteral("ProcessRecvBinFile: Check sum failed!")}))
        return false;
    const quint32 size = frameU32(reply, 2);
    const quint32 expected = frameU32(reply, 6);
    if (frameU16(reply, 0) != 1 || size > cap) {
        run.fail(QStringLiteral("ProcessRecvBinFile: Convert failed!"));
        return false;
    }
    if (!sendControlFrame(run.channel, frameOf(kJ2sTag, 0x3004, 2, QByteArray(1, char(0x81))), run.stop)
        && run.stop.stopRequested())
        return false;
    StreamLimits limits;
    // The wait applies to the chunks of the stream and has its own setting, apart from the wait
    // for the reply frames.
    limits.chunkWaitMs = run.times.j2sChunkMs;
    limits.cap = cap;
    switch (readStream(run.channel, size, limits, bin, run.stop)) {
    case StreamResult::Ok:
        break;
    case StreamResult::Stopped:
        return false;
    case StreamResult::TimedOut:
    case StreamResult::Overrun:
    case StreamResult::OverCap:
        run.fail(QStringLiteral("ProcessRecvBinFile: (2)Waiting for a response timeout!! > 5s"));
        return false;
    }
    // Checked over the whole binary once the stream is complete. On a mismatch the bytes stay in
    // bin, and only the false return marks them as unusable.
    if (crc32_compute(*bin) != expected) {
        run.fail(QStringLiteral("ProcessRecvBinFile: CRC Check Failed!"));
        return false;
    }
    return true;
}
