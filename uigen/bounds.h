#pragma once

#include <QString>
#include <QtGlobal>

class JsonAttr;

// The one rule every editor applies to a number's range, Qt-free apart from the
// type word: what a node's "range" attribute (or a request's bounds) allows.
//
//  - No range: both bounds at the -5050 sentinel (a node without "range"), a NaN
//    bound, or minimum > maximum. The editor then allows the type's own limits.
//  - Integer types: each bound truncated toward zero, then held to the type's
//    limits, all in 64-bit signed arithmetic (an u8 [-1 255] allows 0..255; a
//    bound far outside any integer never reaches an integer conversion).
//  - Float types: each bound as given, held to ±FLT_MAX (f32) or ±DBL_MAX (f64).
//  - minimum == maximum is a range: it pins the value.
namespace bounds {

enum class ValueType { U8, U16, U32, S8, S16, S32, F32, F64 };

// The sentinel bound of a node without a "range" attribute.
constexpr double kNoRangeSentinel = -5050.0;

// The value type of a type word "u8" … "f64". Any other word falls back to the
// request's data type: "uint" u32, "int" s32, anything else f64.
ValueType valueType(const QString &typeWord, const QString &dataType = QString());

bool isInteger(ValueType type);
bool isUnsigned(ValueType type);

struct Range
{
    ValueType type = ValueType::F64;
    double minimum = 0.0; // what the editor allows, as a double (exact for every integer type)
    double maximum = 0.0;
    // Integer types: the same bounds as integers; 0 for float types.
    qint64 intMinimum = 0;
    qint64 intMaximum = 0;
    bool given = false; // false: no range given, these are the type's own limits
};

// The type's own limits: u8 0..255 … u32 0..4294967295, s8 -128..127 … s32,
// f32 ±FLT_MAX, f64 ±DBL_MAX.
Range typeLimits(ValueType type);

// The sentinel pair, a NaN bound or minimum > maximum.
bool isNoRange(double minimum, double maximum);

// What an editor of this type allows for the bounds (minimum, maximum).
Range effectiveRange(ValueType type, double minimum, double maximum);

// The same from a node's attributes: its type word (dataType when it is no
// number type) and JsonAttr::range.
Range elementRange(const JsonAttr &attr, const QString &dataType = QString());

// v inside the range (NaN never is).
bool contains(const Range &range, double v);

// v held to the range; integer types truncate toward zero first. NaN gives the
// minimum.
double hold(const Range &range, double v);

// v truncated toward zero and held to the range, converted through 64-bit:
// never from a double outside the integer range. For float types the range is
// still applied, then truncated.
qint64 holdInteger(const Range &range, double v);

} // namespace bounds
