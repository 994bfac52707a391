#ifndef PLATFORM_PATTERN_LAYOUT_H
#define PLATFORM_PATTERN_LAYOUT_H

#include "logger.h"

#include <QString>
#include <QVector>

namespace iqlog {

// Formats events by a conversion pattern: %d, %d{ISO8601}, %d{<QDateTime format>}, %p, %m,
// %n, %t, %c, %r and %%, each with optional modifiers: "-" left-justifies, a number is the
// minimum width, ".N" the maximum (longer text keeps its last N characters).
class PatternLayout
{
public:
    explicit PatternLayout(const QString &pattern = QStringLiteral("%m%n"));
    QString format(const LogEvent &event) const;

private:
    struct Part {
        QChar conversion; // null for literal text
        QString text;     // literal text, or the conversion's {option}
        bool leftAlign = false;
        int minWidth = 0;
        int maxWidth = 0; // 0: no limit
    };
    QString render(const Part &part, const LogEvent &event) const;

    QVector<Part> m_parts;
};

} // namespace iqlog

#endif
