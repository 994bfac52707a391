#pragma once

#include "bounds.h"

#include <QString>
#include <QtGlobal>

#include <array>

// The rules every table editor applies to a typed cell: parse, check and clamp an
// edited text, the texts of values, and the row re-balancing of colour matrices.
// Plain functions without widgets.
namespace tablerules {

enum class ValueKind { None, String, Unsigned, Signed, Float };

// "string"; "u8", "u16", "u32"; "s8", "s16", "s32"; "f32", "f64"; else None.
ValueKind kindOfType(const QString &type);

// The bounds an edit is held to: whole numbers compared in 64-bit signed arithmetic,
// floats in double. Both sets come from the element's range by the bound rules.
struct EditBounds
{
    qint64 intMin = 0;
    qint64 intMax = 0;
    double floatMin = 0.0;
    double floatMax = 0.0;
};

// The bounds of an element's range by the shared bound rules (bounds::elementRange).
EditBounds editBoundsOf(const bounds::Range &range);
EditBounds editBoundsOf(const JsonAttr &attr);

struct CheckedEdit
{
    enum Outcome { Accepted, Clamped, FormatError };
    Outcome outcome = FormatError;
    double value = 0.0; // number kinds: the value to store (whole numbers exact)
    QString text;       // the text to store for "string"; the cell's text after a clamp
    QString message;    // the warning box's text; empty when accepted
};

// Checks a typed text: "string" takes any text; whole numbers parse in base 10 as
// unsigned or signed 32-bit; floats parse in the C locale, "nan" being a format
// error and infinities out of range. A value outside the bounds is clamped to the
// nearer one (above the maximum first) with "Value out of range [%f - %f]".
CheckedEdit checkEdit(ValueKind kind, const EditBounds &bounds, const QString &text);

// The text a cell shows for a value when the table is filled: whole numbers in base
// 10, floats in fixed notation with digit decimals (six when digit is negative).
QString valueText(ValueKind kind, double value, int digit);

// The text of a clamped or re-balanced value: whole numbers in base 10, floats in
// general notation with six significant digits.
QString shortText(ValueKind kind, double value);

// "Value out of range [%f - %f]" for the bounds that apply to kind.
QString rangeMessage(ValueKind kind, const EditBounds &bounds);

// Keeps a three-value row summing to 1 after column `edited` takes value v: old are
// the row's values before the edit; lockedA and lockedB tell whether the lower and
// the higher of the two other columns are locked. Single-precision arithmetic.
std::array<float, 3> rebalanceRow(const std::array<float, 3> &old, int edited, double v, bool lockedA,
                                  bool lockedB);

} // namespace tablerules
