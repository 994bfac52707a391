/*
 * Turns gamma values into comma-separated decimal text and back. Parsing counts the pieces before
 * converting them, so a caller can report a wrong count while the values stay empty.
 */
#include "gammafile.h"

#include <QString>
#include <QStringList>

namespace gammafile {

QByteArray format(const QVector<uint> &values)
{
    QString text;
    for (int i = 0; i < values.size(); ++i) {
        text += QString::number(values[i]);
        if (i + 1 < values.size())
            text += QStringLiteral(", ");
    }
    return text.toLatin1();
}

Parsed parse(const QByteArray &bytes, int expectedCount)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only truly empty pieces are dropped: "1, 2,\n" yields three, the last being the line end.
    const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    Parsed parsed;
    parsed.pieces = pieces.size();
    if (parsed.pieces != expectedCount)
        return parsed;
    parsed.values.reserve(pieces.size());
    for (const QString &piece : pieces) {
        bool ok = false;
        const uint value = piece.toUInt(&ok, 10);
        parsed.values.push_back(ok ? value : 0u);
    }
    return parsed;
}

} // namespace gammafile
