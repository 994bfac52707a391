/*
 * Builds and takes apart the separator-framed messages exchanged with the tool server, and stores
 * the file that a "SendFile" message carries. There are two ways of reading: a plain split at
 * every separator for short text messages, and a parse by offsets for "SendFile", whose data may
 * itself contain separators. Storing goes from the parse through the name check to the atomic
 * writer, and each way out has its own result.
 */
#include "toolservermessage.h"

#include "frameextractor.h"

#include <QDebug>

namespace {

constexpr int kHeadBytes = 100;
// The last separator and the end marker.
constexpr int kTailBytes = 12;

} // namespace

QByteArray buildToolServerMessage(const QByteArray &kind, const QList<QByteArray> &fields)
{
    // The 4 is the separator after the kind.
    int size = kToolServerMsgStart.size() + kind.size() + 4 + kToolServerMsgEnd.size();
    for (const QByteArray &field : fields)
        size += field.size() + kToolServerMsgSeparator.size();
    QByteArray out;
    out.reserve(size);
    out += kToolServerMsgStart;
    out += kind;
    out += kToolServerMsgSeparator;
    for (const QByteArray &field : fields) {
        out += field;
        out += kToolServerMsgSeparator;
    }
    out += kToolServerMsgEnd;
    return out;
}

// Gives one piece more than there are separators. A message built with two fields has five
// separators and so six pieces, the count that readTransferMessage asks for.
QList<QByteArray> splitToolServerMessage(const QByteArray &message)
{
    QList<QByteArray> pieces;
    int from = 0;
    for (;;) {
        const int at = message.indexOf(kToolServerMsgSeparator, from);
        if (at < 0)
            break;
        pieces << message.mid(from, at - from);
        from = at + kToolServerMsgSeparator.size();
    }
    pieces << message.mid(from);
    return pieces;
}

QByteArray toolServerMessageKind(const QByteArray &message)
{
    if (!message.startsWith(kToolServerMsgStart))
        return QByteArray();
    const int from = kToolServerMsgStart.size();
    const int at = message.indexOf(kToolServerMsgSeparator, from);
    return at < 0 ? QByteArray() : message.mid(from, at - from);
}

SendFileMessage parseSendFileMessage(const QByteArray &message)
{
    SendFileMessage out;
    // Limits how long a name can be: it starts at byte 33 and its closing separator must end by
    // byte 100, so at most 63 bytes of name are accepted.
    const QByteArray head = message.left(kHeadBytes);
    // Offsets of the separators in the bytes; only the name is decoded.
    int seps[4];
    int from = 0;
    for (int &sep : seps) {
        sep = head.indexOf(kToolServerMsgSeparator, from);
        if (sep < 0)
            return out;
        from = sep + kToolServerMsgSeparator.size();
    }
    const int s = kToolServerMsgSeparator.size();
    if (seps[0] != 0 || head.mid(s, seps[1] - s) != "ToolServerMsg"
        || head.mid(seps[1] + s, seps[2] - seps[1] - s) != "SendFile")
        return out;
    out.isSendFile = true;
    // With the length: a NUL in the name must stay visible.
    out.name = QString::fromUtf8(head.constData() + seps[2] + s, seps[3] - seps[2] - s);
    // For the name "a.txt" and the data "hi" the message has 56 bytes and the data runs from 42 to
    // 44. Empty data gives 42 to 42, a file of zero bytes; with no data field at all the end is
    // 38, below the start, which hasData() reports.
    out.dataFrom = seps[3] + s;
    out.dataTo = message.size() - kTailBytes;
    return out;
}

QString boardFileBaseName(const QString &name)
{
    // Both kinds of slash count, whatever the host uses. Without any, lastIndexOf gives -1 and
    // mid(0) keeps the whole name.
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString base = name.mid(slash + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QString();
    for (const QChar c : base) {
        // This category includes NUL, which would cut the path short where it is used as a C
        // string.
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    return base;
}

ToolServerAction toolServerMessageAction(const QByteArray &message)
{
    // Looks at the kind only. The parse while storing is stricter, so a message sent to be stored
    // can still end as Ignored, for example when its name is too long.
    return toolServerMessageKind(message) == "SendFile" ? ToolServerAction::StoreFile : ToolServerAction::None;
}

StoredBoardFile storeBoardFileIn(const QString &folder, const QByteArray &message, iq_platform::SaveSync sync)
{
    StoredBoardFile out;
    const SendFileMessage file = parseSendFileMessage(message);
    if (!file.isSendFile)
        return out;
    // Set before the checks, so that the caller can log a name that is then refused.
    out.received = file.name;
    if (!file.hasData()) {
        out.result = StoredBoardFile::NoData;
        return out;
    }
    out.name = boardFileBaseName(file.name);
    if (out.name.isEmpty()) {
        out.result = StoredBoardFile::Refused;
        return out;
    }
    iq_platform::FileBytes bytes;
    // Joined by hand: QDir::filePath takes a name starting with ":" for a resource path and
    // returns it alone, relative to the current folder.
    bytes.path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')).toStdString()
                 + out.name.toStdString();
    // Points into the message without copying, so the message must stay unchanged until save_files
    // returns.
    bytes.data = message.constData() + file.dataFrom;
    bytes.size = std::size_t(file.dataTo - file.dataFrom);
    bytes.replace_link = true;
    std::string error;
    if (!iq_platform::save_files({bytes}, &error, sync)) {
        out.result = StoredBoardFile::Failed;
        out.error = QString::fromStdString(error);
        return out;
    }
    out.result = StoredBoardFile::Stored;
    return out;
}

TransferMessage readTransferMessage(const QByteArray &message, const char *processLine)
{
    TransferMessage read;
    if (message.isEmpty())
        return read;
    QStringList pieces;
    for (const QByteArray &piece : splitToolServerMessage(message))
        pieces << QString::fromUtf8(piece);
    qDebug() << processLine << pieces;
    // A field that contains a separator raises the count and makes the message malformed. The
    // count is the whole test: the marker is handed back for the caller to compare.
    if (pieces.size() != 6) {
        qDebug() << "signalProcessToolServerMessage, Message format error.";
        return read;
    }
    read.wellFormed = true;
    read.marker = pieces.at(1);
    read.kind = pieces.at(2);
    read.status = pieces.at(3);
    read.detail = pieces.at(4);
    return read;
}
