#include "toolservermessage.h"

#include "frameextractor.h"

namespace {

constexpr int kHeadBytes = 100;
// The last separator and the end marker.
constexpr int kTailBytes = 12;

} // namespace

QByteArray buildToolServerMessage(const QByteArray &kind, const QList<QByteArray> &fields)
{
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
    out.dataFrom = seps[3] + s;
    out.dataTo = message.size() - kTailBytes;
    return out;
}

QString boardFileBaseName(const QString &name)
{
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString base = name.mid(slash + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QString();
    for (const QChar c : base) {
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    return base;
}
