#include "jsontext.h"

#include <QTextCodec>
#include <QVector>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace iqjson {

namespace {

constexpr int kUtf8Mib = 106;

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

QString decodeText(const QByteArray &bytes, int *foreignBytes)
{
    // Every byte, NUL included: the QByteArray form of fromUtf8 stops at the first NUL, and a
    // text cut there could pass as whole. A leading byte-order mark stays too (fromUtf8 would
    // drop it), so that parse sees whether there is a second one.
    const QByteArray valid = validUtf8(bytes, foreignBytes);
    QTextCodec::ConverterState keepMark(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(kUtf8Mib)->toUnicode(valid.constData(), valid.size(), &keepMark);
}

Parsed::~Parsed() { cJSON_Delete(m_tree); }

Parsed::Parsed(Parsed &&other) noexcept : m_tree(other.m_tree), m_refusal(std::move(other.m_refusal))
{
    other.m_tree = nullptr;
}

Parsed &Parsed::operator=(Parsed &&other) noexcept
{
    if (this != &other) {
        cJSON_Delete(m_tree);
        m_tree = other.m_tree;
        other.m_tree = nullptr;
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

cJSON *Parsed::take()
{
    cJSON *tree = m_tree;
    m_tree = nullptr;
    return tree;
}

QString Refusal::describe(const QString &source) const
{
    QString out = source + QStringLiteral(" is not valid JSON at line %1, column %2: ").arg(line).arg(column) + what;
    if (!excerpt.isEmpty())
        out += QStringLiteral(", near `") + excerpt + QLatin1Char('`');
    return out;
}

namespace {

// cJSON's whitespace: every byte up to the blank, NUL included.
bool blank(char c) { return uchar(c) <= ' '; }

constexpr int kExcerptReach = 24; // characters kept on each side of the fault

// The refusal at byte offset `at` of bytes: line and column counted in characters, and up to
// kExcerptReach characters of that line on each side of the column.
Refusal refusalAt(const QByteArray &bytes, qsizetype at, const QString &what)
{
    Refusal r;
    r.what = what;
    at = qBound<qsizetype>(0, at, bytes.size());
    const qsizetype lineStart = at == 0 ? 0 : bytes.lastIndexOf('\n', int(at - 1)) + 1;
    qsizetype lineEnd = bytes.indexOf('\n', int(at));
    if (lineEnd < 0)
        lineEnd = bytes.size();
    r.line = 1 + int(std::count(bytes.constData(), bytes.constData() + lineStart, '\n'));
    int column = 1;
    for (qsizetype k = lineStart; k < at; ++k)
        if (!continuation(uchar(bytes.at(int(k)))))
            ++column;
    r.column = column;

    const QVector<uint> line = QString::fromUtf8(bytes.constData() + lineStart, int(lineEnd - lineStart)).toUcs4();
    const int from = qMax(0, column - 1 - kExcerptReach);
    const int to = qMin(line.size(), column - 1 + kExcerptReach);
    QVector<uint> window = line.mid(from, qMax(0, to - from));
    for (uint &c : window)
        if (c < 0x20 || c == 0x7F)
            c = ' ';
    QString excerpt = QString::fromUcs4(window.constData(), window.size()).trimmed();
    if (!excerpt.isEmpty()) {
        if (from > 0)
            excerpt.prepend(QStringLiteral("..."));
        if (to < line.size())
            excerpt.append(QStringLiteral("..."));
    }
    r.excerpt = excerpt;
    return r;
}

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool numberByte(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// Walks the strings and numbers of the text in order, as cJSON reads them (a string's escapes
// decide where it ends). Over text cJSON accepted it finds what cJSON lets through: the first
// string that cJSON would cut short or NUL byte that it takes for a blank, and the offset of
// number token `wanted`. Over text it refused, it tells whether the text ends inside a string,
// where that string opens, and where an array or object first opens beyond cJSON's nesting limit.
struct SourceWalk {
    qsizetype fault = -1;
    const char *faultWhat = nullptr;
    qsizetype numberAt = -1;
    qsizetype openString = -1;
    qsizetype tooDeep = -1;
};

SourceWalk walkSource(const QByteArray &bytes, int wanted)
{
    SourceWalk walk;
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    auto fault = [&walk](qsizetype at, const char *what) {
        if (walk.fault < 0) {
            walk.fault = at;
            walk.faultWhat = what;
        }
    };
    int numbers = 0;
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = d[i];
        if (c == '\0') {
            fault(i, "a NUL byte outside a string");
        } else if (c == '[' || c == '{') {
            if (++depth > CJSON_NESTING_LIMIT && walk.tooDeep < 0)
                walk.tooDeep = i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < n && d[i] != '"';) {
                if (d[i] == '\0')
                    fault(i, "a NUL character in a string");
                if (d[i] != '\\') {
                    ++i;
                    continue;
                }
                if (i + 1 < n && d[i + 1] == 'u') {
                    const bool hex = i + 5 < n && hexDigit(d[i + 2]) && hexDigit(d[i + 3]) && hexDigit(d[i + 4])
                                     && hexDigit(d[i + 5]);
                    if (!hex)
                        fault(i, "a \\u escape without four hex digits");
                    else if (std::memcmp(d + i + 2, "0000", 4) == 0)
                        fault(i, "a \\u0000 escape in a string");
                    i += hex ? 6 : 2;
                    continue;
                }
                i += 2;
            }
            if (i >= n)
                walk.openString = start;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            if (numbers++ == wanted)
                walk.numberAt = i;
            while (i < n && numberByte(d[i]))
                ++i;
            continue;
        }
        ++i;
    }
    return walk;
}

// The first number of the tree (in document order) that a double cannot hold: its order among
// the tree's numbers and its path; -1 when there is none.
int nonFiniteNumber(const cJSON *node, int &numbers, QString &path)
{
    if (cJSON_IsNumber(node)) {
        const int order = numbers++;
        return std::isfinite(node->valuedouble) ? -1 : order;
    }
    int index = 0;
    for (const cJSON *child = node->child; child; child = child->next, ++index) {
        const int found = nonFiniteNumber(child, numbers, path);
        if (found >= 0) {
            path.prepend(QLatin1Char('/') + (cJSON_IsObject(node) ? textOf(child->string) : QString::number(index)));
            return found;
        }
    }
    return -1;
}

// The first byte after the last non-blank one.
qsizetype endOfText(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && blank(bytes.at(int(end - 1))))
        --end;
    return end;
}

} // namespace

Parsed parse(const QString &text)
{
    QByteArray bytes = (text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text).toUtf8();
    const qsizetype size = bytes.size();
    if (size == 0)
        return Parsed(refusalAt(bytes, 0, QStringLiteral("the text is empty")));

    // One line end past the text: a parse that runs out of text then stops beyond the text
    // itself, apart from a fault on its last byte. The length given includes the terminating
    // NUL, where cJSON requires the value and its trailing blanks to end.
    bytes.append('\n');
    const char *data = bytes.constData();
    const QByteArray source = QByteArray::fromRawData(data, int(size));
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithLengthOpts(data, size_t(bytes.size()) + 1, &end, true);
    const qsizetype stop = end ? end - data : 0; // where a refused parse stopped

    if (!tree) {
        if (endOfText(source) == 0)
            return Parsed(refusalAt(source, size, QStringLiteral("only blanks, no value")));
        // A value that parses alone ends before what follows it.
        if (cJSON *value = cJSON_ParseWithLengthOpts(data, size_t(size), nullptr, false)) {
            cJSON_Delete(value);
            return Parsed(refusalAt(source, stop, QStringLiteral("text after the end of the value")));
        }
        const SourceWalk walk = walkSource(source, -1);
        // Out of text, or in a string that runs to the end (cJSON names the byte after its quote).
        if (stop > size || (stop > 0 && walk.openString == stop - 1))
            return Parsed(refusalAt(source, endOfText(source), QStringLiteral("the text ends before the value is complete")));
        if (walk.tooDeep >= 0 && walk.tooDeep == stop)
            return Parsed(refusalAt(source, stop, QStringLiteral("nesting deeper than %1 levels").arg(CJSON_NESTING_LIMIT)));
        // On a string's last byte cJSON names the byte after the fault.
        return Parsed(refusalAt(source, qMin(stop, size - 1), QStringLiteral("a syntax error")));
    }
    Parsed parsed(tree);
    // cJSON skips a byte-order mark of its own, after the one dropped above.
    if (source.startsWith("\xEF\xBB\xBF"))
        return Parsed(refusalAt(source, 0, QStringLiteral("a second byte-order mark")));
    int numbers = 0;
    QString path;
    const int overflow = nonFiniteNumber(tree, numbers, path);
    const SourceWalk walk = walkSource(source, overflow);
    if (walk.fault >= 0 && (walk.numberAt < 0 || walk.fault < walk.numberAt))
        return Parsed(refusalAt(source, walk.fault, QString::fromLatin1(walk.faultWhat)));
    if (walk.numberAt >= 0) {
        qsizetype tokenEnd = walk.numberAt;
        while (tokenEnd < size && numberByte(source.at(int(tokenEnd))))
            ++tokenEnd;
        const QString token = QString::fromLatin1(source.mid(int(walk.numberAt), int(tokenEnd - walk.numberAt)));
        return Parsed(refusalAt(source, walk.numberAt,
                                QStringLiteral("the number %1 at %2 is beyond the range of a double")
                                    .arg(token, path.isEmpty() ? QStringLiteral("/") : path)));
    }
    return parsed;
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
