#pragma once
// Tool-server text messages: "#&#^ToolServerMsg#&#^", the kind and its fields each followed by
// "#&#^", then the end marker "@`#`@`#`". Markers and framing: frameextractor.h.

#include <QByteArray>
#include <QList>
#include <QString>

// The one builder of messages (the fake board and tests use it too).
QByteArray buildToolServerMessage(const QByteArray &kind, const QList<QByteArray> &fields);

// Pieces between separators, empty ones kept: "", "ToolServerMsg", kind, fields..., end marker.
QList<QByteArray> splitToolServerMessage(const QByteArray &message);

// The kind of a message (its third piece); empty when the bytes do not start a message.
QByteArray toolServerMessageKind(const QByteArray &message);

// A "SendFile" message as the main window reads it: the kind, the name and the separator
// after the name lie within the first 100 bytes; the data runs from that separator to the
// final 12 bytes, so separators inside it stay data.
struct SendFileMessage {
    bool isSendFile = false; // false: another kind or too short; ignored
    QString name;            // as received
    int dataFrom = 0;
    int dataTo = 0;          // below dataFrom: no data field
    bool hasData() const { return dataTo >= dataFrom; }
};
SendFileMessage parseSendFileMessage(const QByteArray &message);

// The last component of a name after "/" or "\"; empty when that is "", ".", "..", or holds a
// control character: nothing may be stored under it.
QString boardFileBaseName(const QString &name);
