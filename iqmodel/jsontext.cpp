#include "jsontext.h"

#include <cjson/cJSON.h>

namespace iqjson {

namespace {

bool continuation(uchar c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at data[0] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none begins there.
int sequenceLength(const uchar *data, qsizetype left)
{
    const uchar lead = data[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || data[1] < low || data[1] > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (!continuation(data[k]))
            return 0;
    return length;
}

} // namespace

QByteArray validUtf8(const QByteArray &bytes, int *foreignBytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const int length = sequenceLength(data + at, size - at);
        if (length == 0)
            break;
        at += length;
    }
    if (foreignBytes)
        *foreignBytes = 0;
    if (at == size)
        return bytes;

    QByteArray out;
    out.reserve(int(size + size / 8 + 2));
    out.append(bytes.constData(), int(at));
    while (at < size) {
        const int length = sequenceLength(data + at, size - at);
        if (length > 0) {
            out.append(bytes.constData() + at, length);
            at += length;
            continue;
        }
        const uchar c = data[at++];
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
        if (foreignBytes)
            ++*foreignBytes;
    }
    return out;
}

QString decodeText(const QByteArray &bytes) { return QString::fromUtf8(validUtf8(bytes)); }

cJSON *parse(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    const QByteArray bytes = text.toUtf8();
    return cJSON_ParseWithLength(bytes.constData(), size_t(bytes.size()));
}

QByteArray print(const cJSON *node, PrintForm form)
{
    if (!node)
        return QByteArray();
    char *printed = form == PrintForm::Formatted ? cJSON_Print(node) : cJSON_PrintUnformatted(node);
    if (!printed)
        return QByteArray();
    // A tree built from our own texts holds UTF-8 already; bytes put in by other means are
    // mended as the readers mend them, so nothing invalid reaches a file or the board.
    const QByteArray out = validUtf8(QByteArray(printed));
    cJSON_free(printed);
    return out;
}

QString textOf(const char *bytes) { return bytes ? QString::fromUtf8(bytes) : QString(); }

QByteArray bytesOf(const QString &text) { return text.toUtf8(); }

} // namespace iqjson
