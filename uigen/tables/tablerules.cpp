/*
 * Turns typed cell text into a value that fits an element's bounds, and turns values back into
 * cell text. A type name becomes a ValueKind and a range becomes EditBounds; checkEdit takes both
 * and calls rangeMessage and shortText when it has to clamp. rebalanceRow stands apart and works
 * on the three floats of one row. No state is kept between calls, so the functions need no
 * particular order.
 */
#include "tablerules.h"

#include <cmath>
#include <limits>

namespace tablerules {

EditBounds editBoundsOf(const bounds::Range &range)
{
    return EditBounds{range.intMinimum, range.intMaximum, range.minimum, range.maximum};
}

EditBounds editBoundsOf(const JsonAttr &attr) { return editBoundsOf(bounds::elementRange(attr)); }

// The match is exact and case-sensitive: "U8" or an empty name gives None, which checkEdit answers
// with a format error. Widths share a kind, so the bounds alone separate u8 from u32.
ValueKind kindOfType(const QString &type)
{
    if (type == QLatin1String("string"))
        return ValueKind::String;
    if (type == QLatin1String("u8") || type == QLatin1String("u16") || type == QLatin1String("u32"))
        return ValueKind::Unsigned;
    if (type == QLatin1String("s8") || type == QLatin1String("s16") || type == QLatin1String("s32"))
        return ValueKind::Signed;
    if (type == QLatin1String("f32") || type == QLatin1String("f64"))
        return ValueKind::Float;
    return ValueKind::None;
}

QString rangeMessage(ValueKind kind, const EditBounds &bounds)
{
    const bool whole = kind == ValueKind::Unsigned || kind == ValueKind::Signed;
    return QString::asprintf("Value out of range [%f - %f]", whole ? double(bounds.intMin) : bounds.floatMin,
                             whole ? double(bounds.intMax) : bounds.floatMax);
}

QString shortText(ValueKind kind, double value)
{
    if (kind == ValueKind::Unsigned || kind == ValueKind::Signed)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 6);
}

QString valueText(ValueKind kind, double value, int digit)
{
    if (kind == ValueKind::Unsigned || kind == ValueKind::Signed)
        return QString::number(qint64(value));
    return QString::number(value, 'f', digit < 0 ? 6 : digit);
}

CheckedEdit checkEdit(ValueKind kind, const EditBounds &bounds, const QString &text)
{
    CheckedEdit edit;
    edit.text = text;
    if (kind == ValueKind::String) {
        edit.outcome = CheckedEdit::Accepted;
        return edit;
    }
    if (kind == ValueKind::None) {
        edit.message = QStringLiteral("Value format error");
        return edit;
    }
    bool ok = false;
    if (kind == ValueKind::Unsigned || kind == ValueKind::Signed) {
        // Text beyond 32 bits fails to parse and is a format error, not a clamp: 4294967296 as
        // Unsigned. With bounds 0 to 255, 300 parses and is clamped to 255.
        const qint64 value = kind == ValueKind::Unsigned ? qint64(text.toUInt(&ok, 10)) : qint64(text.toInt(&ok, 10));
        if (!ok) {
            edit.message = QStringLiteral("Value format error");
            return edit;
        }
        edit.value = double(value);
        edit.outcome = CheckedEdit::Accepted;
        if (value > bounds.intMax || value < bounds.intMin) {
            edit.value = double(value > bounds.intMax ? bounds.intMax : bounds.intMin);
            edit.outcome = CheckedEdit::Clamped;
        }
    } else {
        const double value = text.toDouble(&ok);
        // NaN compares false with both bounds, so without this test it would be accepted.
        if (!ok || std::isnan(value)) {
            edit.message = QStringLiteral("Value format error");
            return edit;
        }
        edit.value = value;
        edit.outcome = CheckedEdit::Accepted;
        if (value > bounds.floatMax || value < bounds.floatMin) {
            edit.value = value > bounds.floatMax ? bounds.floatMax : bounds.floatMin;
            edit.outcome = CheckedEdit::Clamped;
        }
    }
    if (edit.outcome == CheckedEdit::Clamped) {
        edit.message = rangeMessage(kind, bounds);
        edit.text = shortText(kind, edit.value);
    }
    return edit;
}

std::array<float, 3> rebalanceRow(const std::array<float, 3> &old, int edited, double v, bool lockedA, bool lockedB)
{
    // edited must be 0, 1 or 2. The two other columns come out in rising order: edited 1 gives a =
    // 0 and b = 2.
    const int a = edited == 0 ? 1 : 0;
    const int b = edited == 2 ? 1 : 2;
    std::array<float, 3> r = old;
    r[edited] = float(v);
    // 1 minus the other two, subtracted in increasing column order.
    auto rest = [&r](int column) {
        float value = 1.0f;
        for (int k = 0; k < 3; ++k)
            if (k != column)
                value = value - r[k];
        return value;
    };
    const double remainder = 1.0 - v;
    if (lockedA && lockedB) {
        // The typed value is overwritten here: locked neighbours of 0.25 and 0.25 force 0.5,
        // whatever v was.
        r[edited] = rest(edited);
    } else if (lockedA) {
        r[b] = rest(b);
    } else if (lockedB) {
        r[a] = rest(a);
    } else {
        // The free columns share the remainder in their old proportion: {0.5, 0.375, 0.125} with
        // column 0 set to 0.6 leaves 0.4, giving about 0.3 and 0.1. A zero sum has no proportion
        // to divide by, so each gets half.
        const float sum = old[a] + old[b];
        if (sum == 0.0f) {
            r[a] = float(0.5 * remainder);
            r[b] = float(0.5 * remainder);
        } else {
            const float ratioA = old[a] / sum;
            const float ratioB = old[b] / sum;
            r[a] = float(double(ratioA) * remainder);
            r[b] = float(double(ratioB) * remainder);
        }
    }
    return r;
}

} // namespace tablerules
