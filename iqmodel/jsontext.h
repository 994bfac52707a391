#pragma once
// Where text crosses into and out of cJSON. cJSON's strings and member names hold UTF-8
// bytes. Files and board answers are read as UTF-8; a byte that begins no valid UTF-8
// sequence is taken as the Latin-1 character it codes (older tools wrote files that way),
// so no byte of a file is lost and what cJSON gets is always valid UTF-8.

#include <QByteArray>
#include <QString>

struct cJSON;

namespace iqjson {

// The bytes as valid UTF-8: every valid sequence as it stands, every other byte as the UTF-8
// form of its Latin-1 character. *foreignBytes (when given) counts the bytes so taken.
QByteArray validUtf8(const QByteArray &bytes, int *foreignBytes = nullptr);
// Bytes of a file or a board answer as text, by the rule above.
QString decodeText(const QByteArray &bytes);

// Parses JSON text; null when the text is empty or not JSON. The caller owns the tree.
cJSON *parse(const QString &text);

enum class PrintForm { Formatted, Unformatted };
// cJSON's print of the node as UTF-8 bytes (tab indentation and LF when formatted); empty
// for a null node or when cJSON cannot print.
QByteArray print(const cJSON *node, PrintForm form = PrintForm::Unformatted);

// A cJSON string value or member name as text (empty for null), and text as cJSON keeps it.
QString textOf(const char *bytes);
QByteArray bytesOf(const QString &text);

} // namespace iqjson
