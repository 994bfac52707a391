/*
 * Compiles a conversion pattern once, in the constructor, into a list of literal and conversion
 * parts, and then builds a line from that list for each event. format() walks the parts in order,
 * takes literal text as it is, and gets the value of a conversion from render() before applying
 * the widths.
 */
#include "pattern_layout.h"

namespace iqlog {

namespace {

const QString kIsoFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Must list the same letters as the switch in render(): a letter missing there would print
// nothing.
bool isConversion(QChar c)
{
    return QStringLiteral("dpmntcr").contains(c);
}

} // namespace

PatternLayout::PatternLayout(const QString &pattern)
{
    QString literal;
    const int length = pattern.size();
    int i = 0;
    // Stores the literal text gathered so far as one part. It runs before each conversion and at
    // the end, which keeps the parts in pattern order.
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            Part part;
            part.text = literal;
            m_parts.append(part);
            literal.clear();
        }
    };
    while (i < length) {
        const QChar c = pattern.at(i);
        // A "%" at the very end has nothing to convert and stays literal.
        if (c != QLatin1Char('%') || i + 1 >= length) {
            literal += c;
            ++i;
            continue;
        }
        if (pattern.at(i + 1) == QLatin1Char('%')) {
            literal += QLatin1Char('%');
            i += 2;
            continue;
        }
        // %[-][min][.max]conversion[{option}]
        int j = i + 1;
        Part part;
        if (pattern.at(j) == QLatin1Char('-')) {
            part.leftAlign = true;
            ++j;
        }
        // The cap keeps a long row of digits from overflowing int: "%20m" goes 2, then 2 * 10 + 0
        // = 20.
        while (j < length && pattern.at(j).isDigit())
            part.minWidth = qMin(part.minWidth * 10 + pattern.at(j++).digitValue(), 10000);
        if (j < length && pattern.at(j) == QLatin1Char('.')) {
            ++j;
            while (j < length && pattern.at(j).isDigit())
                part.maxWidth = qMin(part.maxWidth * 10 + pattern.at(j++).digitValue(), 10000);
        }
        if (j >= length || !isConversion(pattern.at(j))) {
            // Not a conversion we know: keep the text as written.
            literal += pattern.mid(i, j - i + (j < length ? 1 : 0));
            // "%5x" is copied whole and scanning resumes after the "x". When the pattern ends
            // early, as in "%-5", this steps past the end and the loop stops.
            i = j + 1;
            continue;
        }
        part.conversion = pattern.at(j++);
        if (j < length && pattern.at(j) == QLatin1Char('{')) {
            const int close = pattern.indexOf(QLatin1Char('}'), j);
            // Without a closing brace the "{" is left unread and becomes literal text.
            if (close > j) {
                part.text = pattern.mid(j + 1, close - j - 1);
                j = close + 1;
            }
        }
        flushLiteral();
        m_parts.append(part);
        i = j;
    }
    flushLiteral();
}

QString PatternLayout::render(const Part &part, const LogEvent &event) const
{
    switch (part.conversion.unicode()) {
    case 'd': {
        const QString option = part.text;
        const QString format = option.isEmpty() || option == QLatin1String("ISO8601") ? kIsoFormat : option;
        return event.time.toString(format);
    }
    case 'p':
        return levelName(event.level);
    case 'm':
        return event.message;
    case 'n':
        return QStringLiteral("\n");
    case 't':
        return event.threadName;
    case 'c':
        return event.loggerName;
    case 'r':
        return QString::number(event.msSinceStart);
    default:
        return QString();
    }
}

QString PatternLayout::format(const LogEvent &event) const
{
    QString line;
    for (const Part &part : m_parts) {
        if (part.conversion.isNull()) {
            line += part.text;
            continue;
        }
        QString value = render(part, event);
        // Cuts first and pads afterwards: "%5.3c" with the name "File" gives "ile", then two
        // spaces in front of it.
        if (part.maxWidth > 0 && value.size() > part.maxWidth)
            value = value.right(part.maxWidth);
        if (value.size() < part.minWidth)
            value = part.leftAlign ? value.leftJustified(part.minWidth) : value.rightJustified(part.minWidth);
        line += value;
    }
    return line;
}

} // namespace iqlog
