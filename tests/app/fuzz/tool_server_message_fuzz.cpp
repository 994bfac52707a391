// A message from the board's tool server, as the input bytes: its kind, what the main window does
// with it (a "SendFile" is stored in a scratch working folder), and what the file and RAW transfer
// windows read of it. The kind is the third piece of a message that starts as one; the transfer
// windows take exactly six pieces; a stored file stays in the working folder.
#include "board_file_check.h"
#include "toolservermessage.h"

#include "frameextractor.h"

#include <QtGlobal>

namespace {

void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

void checkTransfer(const QByteArray &message, const char *processLine)
{
    const TransferMessage read = readTransferMessage(message, processLine);
    const QList<QByteArray> pieces = splitToolServerMessage(message);
    boardfilecheck::require(read.wellFormed == (!message.isEmpty() && pieces.size() == 6));
    if (read.wellFormed)
        boardfilecheck::require(read.marker == QString::fromUtf8(pieces[1]) && read.kind == QString::fromUtf8(pieces[2])
                                && read.status == QString::fromUtf8(pieces[3])
                                && read.detail == QString::fromUtf8(pieces[4]));
    else
        boardfilecheck::require(read.kind.isEmpty() && read.status.isEmpty() && read.detail.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(ignoreMessage), true);
    (void)quiet;
    if (size > (1u << 16))
        return 0;
    const QByteArray message(reinterpret_cast<const char *>(data), int(size));

    const QByteArray kind = toolServerMessageKind(message);
    const QList<QByteArray> pieces = splitToolServerMessage(message);
    if (message.startsWith(kToolServerMsgStart) && pieces.size() > 3)
        boardfilecheck::require(kind == pieces[2]);
    else
        boardfilecheck::require(kind.isEmpty());
    boardfilecheck::require(!kind.contains(kToolServerMsgSeparator));
    const ToolServerAction action = toolServerMessageAction(message);
    boardfilecheck::require((action == ToolServerAction::StoreFile) == (kind == "SendFile"));

    checkTransfer(message, "## signalProcessToolServerMessage process:");
    checkTransfer(message, "## signalProcessToolServerMessage process x:");

    static const boardfilecheck::Scratch scratch;
    scratch.prepare();
    const StoredBoardFile stored =
        action == ToolServerAction::StoreFile
            ? storeBoardFileIn(scratch.work(), message, iq_platform::SaveSync::NoSync)
            : StoredBoardFile();
    scratch.check(message, stored);
    return 0;
}
