#pragma once
// Tool-server text messages: "#&#^ToolServerMsg#&#^", the kind and its fields each followed by
// "#&#^", then the end marker "@`#`@`#`". Markers and framing: frameextractor.h.

#include "platform/atomic_save.h"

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

// What the main window does with a message from the board: store the file of a "SendFile"; other
// kinds are left to the windows that follow the transfers.
enum class ToolServerAction { None, StoreFile };
ToolServerAction toolServerMessageAction(const QByteArray &message);

// The outcome of storing the file of a "SendFile" message in a folder.
struct StoredBoardFile {
    enum Result {
        Ignored, // another kind, or too short
        NoData,  // a "SendFile" without a data field
        Refused, // the name leaves nothing that may be stored (see boardFileBaseName)
        Failed,  // the save failed (a folder of that name, no room ...); `error` says why
        Stored
    };
    Result result = Ignored;
    QString received; // the name as the board sent it
    QString name;     // the stored file's name in the folder (Stored, Failed)
    QString error;
};
// Stores the data of a "SendFile" message as the file boardFileBaseName gives, in `folder` and
// never elsewhere: through the atomic writer, a link of that name replaced, not followed.
StoredBoardFile storeBoardFileIn(const QString &folder, const QByteArray &message,
                                 iq_platform::SaveSync sync = iq_platform::SaveSync::Durable);

// The four middle pieces of a transfer window's message ("ToolServerMsg", kind, status, detail).
struct TransferMessage
{
    bool wellFormed = false; // exactly six pieces
    QString marker;
    QString kind;
    QString status;
    QString detail;
};

// Splits a message and writes the debug lines: `processLine` followed by the pieces, and the
// format error line when there are not exactly six pieces. An empty message gives nothing.
TransferMessage readTransferMessage(const QByteArray &message, const char *processLine);
