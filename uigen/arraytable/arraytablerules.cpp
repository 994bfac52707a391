/*
 * Maps member type words to row types, formats cell values as text and checks edited cell text,
 * keeping no state between calls. The row type decides how checkCell parses the text and how
 * clampedText prints a corrected value. Limits and clamping come from bounds, and the verdict goes
 * back as a CellEdit that the caller has to apply.
 */
#include "arraytablerules.h"

#include <cmath>

namespace arraytablerules {

RowType rowTypeOf(const QString &memberType)
{
    if (memberType == QLatin1String("u8") || memberType == QLatin1String("u16") || memberType == QLatin1String("u32"))
        return RowType::UInt;
    if (memberType == QLatin1String("s8") || memberType == QLatin1String("s16") || memberType == QLatin1String("s32"))
        return RowType::Int;
    if (memberType == QLatin1String("f32") || memberType == QLatin1String("f64"))
        return RowType::Double;
    return RowType::None;
}

QString rowTypeName(RowType type)
{
    switch (type) {
    case RowType::UInt:
        return QStringLiteral("uint");
    case RowType::Int:
        return QStringLiteral("int");
    case RowType::Double:
        return QStringLiteral("double");
    case RowType::None:
        break;
    }
    return QString();
}

QString fillText(double value, int digit)
{
    // With digit 2 the value 1.5 becomes "1.50"; with digit -1 it becomes "1.500000".
    return QString::number(value, 'f', digit < 0 ? 6 : digit);
}

QString clampedText(RowType type, double value)
{
    if (type == RowType::Double)
        return QString::number(value, 'g', 6);
    // Going through qint64 keeps every u32 value whole: 4294967295 prints in full, where the 'g'
    // format above would give 4.29497e+09.
    return QString::number(qint64(value), 10);
}

CellEdit checkCell(RowType type, const QString &memberType, float lo, float hi, const QString &text)
{
    CellEdit edit;
    bool ok = false;
    double value = 0.0;
    if (type == RowType::UInt)
        value = double(text.toUInt(&ok, 10));
    else if (type == RowType::Int)
        value = double(text.toInt(&ok, 10));
    else if (type == RowType::Double)
        value = text.toDouble(&ok);
    if (!ok || std::isnan(value)) {
        edit.message = QStringLiteral("Value format error");
        return edit;
    }
    const bounds::ValueType valueType = bounds::valueType(memberType, rowTypeName(type));
    edit.value = value;
    edit.outcome = CellEdit::Accepted;
    bool outside = false;
    bounds::Range range;
    double shownLo = lo;
    double shownHi = hi;
    if (bounds::isNoRange(double(lo), double(hi))) {
        range = bounds::typeLimits(valueType);
        outside = !bounds::contains(range, value);
        shownLo = range.minimum;
        shownHi = range.maximum;
    } else {
        // This range serves the clamp only; the check below uses the bounds as given.
        range = bounds::effectiveRange(valueType, double(lo), double(hi));
        if (type == RowType::Double)
            outside = value > double(hi) || value < double(lo);
        else
            outside = float(value) > hi || float(value) < lo;
    }
    if (!outside)
        return edit;
    edit.outcome = CellEdit::Clamped;
    // A u8 row with range [0, 100] and text "150" ends here with value 100, text "100" and the
    // message "Value out of range [0.000000 - 100.000000]".
    edit.value = bounds::isInteger(valueType) ? double(bounds::holdInteger(range, value)) : bounds::hold(range, value);
    edit.message = QString::asprintf("Value out of range [%f - %f]", shownLo, shownHi);
    edit.text = clampedText(type, edit.value);
    return edit;
}

} // namespace arraytablerules
