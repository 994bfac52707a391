/*
 * Extracts frame size and pixel format from a raw container and writes them into ini text. The
 * file reader maps the file and passes the bytes to the byte reader, which checks the begin tag,
 * the block and its length before decoding. Both report through one result: either ok with the
 * fields set, or the failure lines. composeOfflineIni takes such a result and edits the text line
 * by line, keeping each line ending beside its line so that untouched lines are reproduced
 * exactly.
 */
#include "offlineraw.h"

#include "blockstream.h"
#include "rawrecords.h"

#include <QFile>
#include <QList>
#include <QVector>

#include <cstring>

QString bayerOrderText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("BG");
    case 1:
        return QStringLiteral("GB");
    case 2:
        return QStringLiteral("GR");
    default:
        return QStringLiteral("RG");
    }
}

OfflineRawFormat offlineRawFormatFromBytes(const uint8_t *bytes, qint64 length)
{
    OfflineRawFormat result;
    const QString missing = QStringLiteral("Can not find Raw Format Block! ");
    if (!bytes || !isVXRawV2(bytes, length)) {
        result.failure = QStringList{QStringLiteral("Can not find file begin tag!"), missing};
        return result;
    }
    const uint8_t *block = findBlockInStream(bytes, length, kTagRawFormat);
    if (!block) {
        result.failure = QStringList{missing};
        return result;
    }
    // The length sits in bytes 2 to 5 of the block header, lowest byte first: 2C 01 00 00 gives
    // 300. Assembling it from single bytes works for any alignment and host byte order.
    uint32_t blockLength = 0;
    for (int i = 0; i < 4; ++i)
        blockLength |= uint32_t(block[2 + i]) << (8 * i);
    // A longer payload is accepted; only the first kRawFormatBlockSize bytes are decoded.
    if (blockLength < uint32_t(kRawFormatBlockSize)) {
        result.failure = QStringList{missing};
        return result;
    }
    const RawFormatBlock record = decodeRawFormatBlock(block + kBlockHeaderSize, kRawFormatBlockSize);
    if (record.bitDepth < 8 || record.bitDepth > 16) {
        result.failure = QStringList{QStringLiteral("bpp not expected")};
        return result;
    }
    result.ok = true;
    result.width = record.width;
    result.height = record.height;
    result.format = bayerOrderText(record.bayerPattern) + QString::number(record.bitDepth);
    return result;
}

OfflineRawFormat offlineRawFormatFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OfflineRawFormat failed;
        failed.failure = QStringList{QStringLiteral("Cannot open file ") + path};
        return failed;
    }
    const qint64 size = file.size();
    // An empty file cannot be mapped, so it is handled here and reports the missing begin tag
    // instead of an open failure.
    if (size == 0)
        return offlineRawFormatFromBytes(nullptr, 0);
    const uchar *mapped = file.map(0, size);
    if (!mapped) {
        OfflineRawFormat failed;
        failed.failure = QStringList{QStringLiteral("Cannot open file ") + path};
        return failed;
    }
    const OfflineRawFormat result = offlineRawFormatFromBytes(mapped, size);
    // The result holds its own numbers and strings and nothing that points into the mapping, so
    // the file can be unmapped before returning.
    file.unmap(const_cast<uchar *>(mapped));
    return result;
}

namespace {

struct IniLine
{
    QByteArray text;   // without the line ending
    QByteArray ending; // "\n", "\r\n" or empty on a last line without one
};

// Text and ending of all lines joined again give the input: "a\r\nb" becomes "a" with "\r\n" and
// "b" with an empty ending. Empty input gives no lines.
QList<IniLine> splitLines(const QByteArray &bytes)
{
    QList<IniLine> lines;
    int from = 0;
    while (from < bytes.size()) {
        const int nl = bytes.indexOf('\n', from);
        if (nl < 0) {
            lines.append({bytes.mid(from), QByteArray()});
            break;
        }
        int end = nl;
        // The bound keeps the look back inside the current line when that line is empty.
        if (end > from && bytes.at(end - 1) == '\r')
            --end;
        lines.append({bytes.mid(from, end - from), bytes.mid(end, nl + 1 - end)});
        from = nl + 1;
    }
    return lines;
}

bool isGroupHeader(const QByteArray &text)
{
    return text.trimmed().startsWith('[');
}

} // namespace

QByteArray composeOfflineIni(const QByteArray &existing, const OfflineRawFormat &format)
{
    const QList<QPair<QByteArray, QByteArray>> values = {
        {"offline", "1"},
        {"width", QByteArray::number(format.width)},
        {"height", QByteArray::number(format.height)},
        {"format", format.format.toUtf8()},
    };
    QList<IniLine> lines = splitLines(existing);
    // A single CRLF anywhere in the input makes the new lines end in CRLF too.
    const QByteArray newline = existing.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");

    int group = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).text.trimmed() == "[vxaiq]") {
            group = i;
            break;
        }
    }
    if (group < 0) {
        // Without the group, existing text is closed with a line ending if needed and followed by
        // a blank line: "a=1" becomes "a=1", an empty line, then the group. Empty input starts
        // directly with the group header.
        QByteArray out = existing;
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += newline;
        if (!out.isEmpty())
            out += newline;
        out += "[vxaiq]" + newline;
        for (const auto &kv : values)
            out += kv.first + '=' + kv.second + newline;
        return out;
    }

    // The group runs up to, but not including, the next header or the end of the text.
    int end = group + 1;
    while (end < lines.size() && !isGroupHeader(lines.at(end).text))
        ++end;
    QVector<bool> found(values.size(), false);
    // Tracks the last line that is not blank, comments included, so new keys go before the blank
    // lines that separate groups. In an empty group it stays on the header.
    int lastContent = group;
    for (int i = group + 1; i < end; ++i) {
        IniLine &line = lines[i];
        const QByteArray trimmed = line.text.trimmed();
        if (!trimmed.isEmpty())
            lastContent = i;
        const int eq = line.text.indexOf('=');
        if (eq < 0 || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        const QByteArray key = line.text.left(eq).trimmed();
        for (int k = 0; k < values.size(); ++k) {
            if (key == values.at(k).first) {
                // Keeps the spacing after the equals sign: "width = 640" becomes "width = 1920".
                // Everything from the old value to the end of the line is replaced, and a key that
                // occurs twice is updated both times.
                int valueAt = eq + 1;
                while (valueAt < line.text.size() && (line.text.at(valueAt) == ' ' || line.text.at(valueAt) == '\t'))
                    ++valueAt;
                line.text = line.text.left(valueAt) + values.at(k).second;
                found[k] = true;
            }
        }
    }
    QList<IniLine> added;
    for (int k = 0; k < values.size(); ++k) {
        if (!found.at(k))
            added.append({values.at(k).first + '=' + values.at(k).second, newline});
    }
    if (!added.isEmpty()) {
        // If the last content line ends the text without a line ending, the first added key would
        // otherwise run into it.
        if (lines[lastContent].ending.isEmpty())
            lines[lastContent].ending = newline;
        // The growing offset keeps the added keys in the order of the values table.
        for (int k = 0; k < added.size(); ++k)
            lines.insert(lastContent + 1 + k, added.at(k));
    }
    QByteArray out;
    out.reserve(existing.size() + 64);
    for (const IniLine &line : qAsConst(lines))
        out += line.text + line.ending;
    return out;
}
