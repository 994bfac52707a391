#pragma once

#include "bounds.h"

#include <QString>

// The rules of an array table's rows without widgets: which members become rows,
// the texts of their values, and the check of an edited cell.
namespace arraytablerules {

// How a row's values are read, parsed and written: "uint" (u8, u16, u32),
// "int" (s8, s16, s32) or "double" (f32, f64).
enum class RowType { None, UInt, Int, Double };

// The row type of a member type word; None for a type that takes no row.
RowType rowTypeOf(const QString &memberType);
// "uint", "int", "double" (empty for None).
QString rowTypeName(RowType type);

// The text a cell is filled with: the value as a double in fixed notation with
// digit decimals, six when digit is negative.
QString fillText(double value, int digit);

// The text of a clamped value: whole numbers in base 10, doubles with six
// significant digits.
QString clampedText(RowType type, double value);

struct CellEdit
{
    enum Outcome { Accepted, Clamped, FormatError };
    Outcome outcome = FormatError;
    double value = 0.0; // the value to store (whole numbers exact)
    QString message;    // the warning's text; empty when accepted
    QString text;       // Clamped: the cell's new text
};

// Checks the text of a cell of a row of type `type` whose member has the type
// word memberType and the range [lo, hi] of its "range" attribute:
//  - uint and int rows take base-10 whole numbers of 32 bits, double rows any
//    number but NaN; anything else is "Value format error";
//  - with a range, the value is compared as a float against the float bounds
//    (double rows: the bounds as doubles); outside them it is clamped to the
//    bounds truncated for the member's integer type (64-bit), or to the bounds
//    themselves in a double row, with "Value out of range [lo - hi]";
//  - without a range (the sentinel pair, a NaN bound, lo > hi) the member type's
//    own limits are the check and the clamp.
CellEdit checkCell(RowType type, const QString &memberType, float lo, float hi, const QString &text);

} // namespace arraytablerules
