/*
 * Copies statistics out of IQ document elements into the caller's fixed arrays and turns a single
 * element into report text. The copy functions use an entry's position in the path list as its
 * target index, and an element they skip leaves the old numbers standing in its place.
 * formatAwbValue picks the value reader by the element's type word. No state is kept between
 * calls.
 */
#include "statsdocument.h"

#include "iqelement.h"
#include "iqgroupfilter.h"

#include <algorithm>

namespace {

// The element's unsigned values when their count is its rows x columns.
bool countedValues(const IQElement *element, QVector<uint> &values)
{
    if (!element)
        return false;
    values = element->uintArray();
    // The product is formed in 64 bits so that large sizes cannot wrap around and match by chance;
    // 15 rows x 15 columns call for 225 values.
    const qint64 declared = qint64(element->jsonAttr.size(0)) * element->jsonAttr.size(1);
    return values.size() == declared;
}

bool isType(const QString &type, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&type](const char *w) { return type == QLatin1String(w); });
}

QString fixed(double value, int digit)
{
    // A negative digit count means 6 decimals and 64 is the cap: 1.5 gives "1.50" for 2 and
    // "1.500000" for -1.
    return QString::number(value, 'f', digit < 0 ? 6 : std::min(digit, 64));
}

// Values lie row after row, so {1, 2, 3, 4} as 2 x 2 reads "1, 2;3, 4". A count that differs from
// rows x columns gives an empty text, which also keeps the index below in range.
template <typename T, typename Text>
QString rowsText(const QVector<T> &values, int rows, int columns, Text text)
{
    if (qint64(values.size()) != qint64(rows) * columns)
        return QString();
    QString out;
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            out += QLatin1Char(';');
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out += QStringLiteral(", ");
            out += text(values.at(r * columns + c));
        }
    }
    return out;
}

} // namespace

void copyAeBlockStats(const IQGroupFilter &document, const QStringList &channelPaths,
                      uint16_t stats[kAeFrames][kAePlanes][kStatsBlocks])
{
    for (int k = 0; k < channelPaths.size(); ++k) {
        // Position 7 is frame 2, plane 1. Frames only grow with k, so the first one out of range
        // ends the loop.
        const int frame = k / 3;
        if (frame >= kAeFrames)
            break;
        QVector<uint> values;
        if (!countedValues(document.GetElement(channelPaths.at(k)), values))
            continue;
        // A shorter element fills only the front of the target; the blocks behind it keep their
        // earlier values.
        const int n = std::min(int(values.size()), kStatsBlocks);
        for (int j = 0; j < n; ++j)
            stats[frame][k % 3][j] = uint16_t(values.at(j) & 0xFFFFu);
    }
}

void copyAeHistograms(const IQGroupFilter &document, const QStringList &histPaths, uint32_t hist[kAeFrames][kHistBins])
{
    for (int k = 0; k < histPaths.size() && k < kAeFrames; ++k) {
        QVector<uint> values;
        if (!countedValues(document.GetElement(histPaths.at(k)), values))
            continue;
        const int n = std::min(int(values.size()), kHistBins);
        for (int l = 0; l < n; ++l)
            hist[k][l] = values.at(l);
    }
}

void copyAwbBlockResults(const IQGroupFilter &document, const QStringList &blockPaths, int64_t result[kStatsBlocks][4])
{
    const int n = std::min(int(blockPaths.size()), kStatsBlocks * 4);
    // Position 6 lands in block 1, component 2. A missing element leaves its slot as it was.
    for (int m = 0; m < n; ++m) {
        const IQElement *element = document.GetElement(blockPaths.at(m));
        if (element)
            result[m / 4][m % 4] = int64_t(element->uintValue());
    }
}

QString formatAwbValue(const IQElement *element)
{
    if (!element)
        return QStringLiteral("UnknownPath");
    const QString type = element->jsonAttr.type();
    const int digit = element->jsonAttr.digit;
    // Arrays and single values know different type words: "bool" and "enum" are handled only for
    // single values, so an array of them ends as "UnknownType".
    if (element->jsonAttr.isArray()) {
        const int rows = element->jsonAttr.size(0);
        const int columns = element->jsonAttr.size(1);
        if (rows < 1 || columns < 1)
            return QStringLiteral("SizeError");
        if (isType(type, {"u8", "u16", "u32"}))
            return rowsText(element->uintArray(), rows, columns, [](uint v) { return QString::number(v); });
        if (isType(type, {"s8", "s16", "s32"}))
            return rowsText(element->intArray(), rows, columns, [](int v) { return QString::number(v); });
        if (isType(type, {"f32", "f64"}))
            return rowsText(element->doubleArray(), rows, columns, [digit](double v) { return fixed(v, digit); });
        if (type == QLatin1String("string"))
            return element->stringList().join(QStringLiteral(", "));
        return QStringLiteral("UnknownType");
    }
    if (isType(type, {"u8", "u16", "u32"}))
        return QString::number(element->uintValue());
    if (isType(type, {"s8", "s16", "s32"}))
        return QString::number(element->intValue());
    if (isType(type, {"f32", "f64"}))
        return fixed(element->doubleValue(), digit);
    if (type == QLatin1String("bool"))
        return element->boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    if (isType(type, {"string", "enum"}))
        return element->stringValue();
    return QStringLiteral("UnknownType");
}
