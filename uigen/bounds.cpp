/*
 * Works out which numbers a value type and an optional pair of bounds allow, and holds values to
 * that result. effectiveRange starts from typeLimits and narrows it by the given bounds, and
 * contains, hold and holdInteger then work on the finished Range. Integer bounds are kept both as
 * qint64 and as double, and the two forms must agree, since contains reads the doubles while
 * holdInteger reads the integers.
 */
#include "bounds.h"

#include "jsonattr.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace bounds {

ValueType valueType(const QString &typeWord, const QString &dataType)
{
    static const struct
    {
        const char *word;
        ValueType type;
    } words[] = {
        {"u8", ValueType::U8},   {"u16", ValueType::U16}, {"u32", ValueType::U32}, {"s8", ValueType::S8},
        {"s16", ValueType::S16}, {"s32", ValueType::S32}, {"f32", ValueType::F32}, {"f64", ValueType::F64},
    };
    // The type word wins over dataType: "u8" with "int" gives U8, while an unknown word with "int"
    // gives S32.
    for (const auto &w : words) {
        if (typeWord == QLatin1String(w.word))
            return w.type;
    }
    if (dataType == QLatin1String("uint"))
        return ValueType::U32;
    if (dataType == QLatin1String("int"))
        return ValueType::S32;
    return ValueType::F64;
}

bool isInteger(ValueType type)
{
    return type != ValueType::F32 && type != ValueType::F64;
}

bool isUnsigned(ValueType type)
{
    return type == ValueType::U8 || type == ValueType::U16 || type == ValueType::U32;
}

Range typeLimits(ValueType type)
{
    Range r;
    r.type = type;
    switch (type) {
    case ValueType::U8:
        r.intMinimum = 0, r.intMaximum = UINT8_MAX;
        break;
    case ValueType::U16:
        r.intMinimum = 0, r.intMaximum = UINT16_MAX;
        break;
    case ValueType::U32:
        r.intMinimum = 0, r.intMaximum = UINT32_MAX;
        break;
    case ValueType::S8:
        r.intMinimum = INT8_MIN, r.intMaximum = INT8_MAX;
        break;
    case ValueType::S16:
        r.intMinimum = INT16_MIN, r.intMaximum = INT16_MAX;
        break;
    case ValueType::S32:
        r.intMinimum = INT32_MIN, r.intMaximum = INT32_MAX;
        break;
    // The float cases return at once, leaving the integer bounds at 0; the integer cases break to
    // the shared conversion below.
    case ValueType::F32:
        r.minimum = -double(FLT_MAX), r.maximum = double(FLT_MAX);
        return r;
    case ValueType::F64:
        r.minimum = -DBL_MAX, r.maximum = DBL_MAX;
        return r;
    }
    r.minimum = double(r.intMinimum);
    r.maximum = double(r.intMaximum);
    return r;
}

bool isNoRange(double minimum, double maximum)
{
    // NaN needs its own test, because every comparison below would be false for it and the pair
    // would pass as a range.
    if (std::isnan(minimum) || std::isnan(maximum))
        return true;
    // Both bounds must match: [-5050, 10] is an ordinary range.
    if (minimum == kNoRangeSentinel && maximum == kNoRangeSentinel)
        return true;
    return minimum > maximum;
}

namespace {

// A finite or infinite double, truncated and held to [low, high] before any
// integer conversion.
qint64 heldInteger(double v, qint64 low, qint64 high)
{
    if (std::isnan(v))
        return low;
    const double t = std::trunc(v);
    if (t <= double(low))
        return low;
    // Comparing as doubles before converting matters most for INT64_MAX, which rounds up to 2^63
    // as a double. Anything that reaches the conversion below is therefore smaller and fits a
    // qint64.
    if (t >= double(high))
        return high;
    return qint64(t);
}

} // namespace

Range effectiveRange(ValueType type, double minimum, double maximum)
{
    Range r = typeLimits(type);
    if (isNoRange(minimum, maximum))
        return r;
    r.given = true;
    if (isInteger(type)) {
        // The type limits are copied first because the next lines overwrite those fields while
        // still needing both. For s8, [-200.7, 50.9] becomes -128..50.
        const qint64 low = r.intMinimum, high = r.intMaximum;
        r.intMinimum = heldInteger(minimum, low, high);
        r.intMaximum = heldInteger(maximum, low, high);
        r.minimum = double(r.intMinimum);
        r.maximum = double(r.intMaximum);
    } else {
        const double low = r.minimum, high = r.maximum;
        r.minimum = qBound(low, minimum, high);
        r.maximum = qBound(low, maximum, high);
    }
    return r;
}

Range elementRange(const JsonAttr &attr, const QString &dataType)
{
    // range() values widen to double without change, so the -5050 sentinel still compares equal in
    // isNoRange.
    return effectiveRange(valueType(attr.type(), dataType), double(attr.range(0)), double(attr.range(1)));
}

bool contains(const Range &range, double v)
{
    return v >= range.minimum && v <= range.maximum;
}

double hold(const Range &range, double v)
{
    // Integer types share holdInteger, so both functions agree: 3.9 in a u8 range of 0..10 gives
    // 3.
    if (isInteger(range.type))
        return double(holdInteger(range, v));
    if (std::isnan(v))
        return range.minimum;
    return qBound(range.minimum, v, range.maximum);
}

qint64 holdInteger(const Range &range, double v)
{
    if (isInteger(range.type))
        return heldInteger(v, range.intMinimum, range.intMaximum);
    // The range applies before truncation: 12 in a float range of 0..10.5 is held to 10.5 and
    // returned as 10. The second hold is for float ranges wider than 64 bits, where DBL_MAX gives
    // INT64_MAX.
    const double held = std::isnan(v) ? range.minimum : qBound(range.minimum, v, range.maximum);
    return heldInteger(held, INT64_MIN, INT64_MAX);
}

} // namespace bounds
