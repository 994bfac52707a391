// The file of a "SendFile" message stored in a scratch working folder, for any name the board may
// send: byte 0 is the name's length, the name follows (folders with "/" or "\", "..", absolute
// paths, NUL and control bytes, any UTF-8), the rest is the file's data. The file lands in the
// working folder under the name's last component, or nothing changes; a link of that name is
// replaced, the folder of that name and everything outside stay as they were.
#include "board_file_check.h"
#include "toolservermessage.h"

#include "frameextractor.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const size_t nameLength = std::min<size_t>(data[0], size - 1);
    const QByteArray name(reinterpret_cast<const char *>(data + 1), int(nameLength));
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1 + nameLength), int(size - 1 - nameLength));
    const QByteArray message = buildToolServerMessage("SendFile", {name, bytes});

    static const boardfilecheck::Scratch scratch;
    scratch.prepare();
    const StoredBoardFile stored = storeBoardFileIn(scratch.work(), message, iq_platform::SaveSync::NoSync);
    scratch.check(message, stored);
    // A name whose separator after it lies within the first 100 bytes is read whole; a name that
    // a folder, "." or ".." ends, or that holds a control character, is refused.
    if (nameLength <= 63 && !name.contains(kToolServerMsgSeparator)) {
        const QString base = boardFileBaseName(QString::fromUtf8(name.constData(), name.size()));
        boardfilecheck::require(stored.received == QString::fromUtf8(name.constData(), name.size()));
        boardfilecheck::require(base.isEmpty() ? stored.result == StoredBoardFile::Refused
                                               : stored.result != StoredBoardFile::Refused);
    }
    return 0;
}
