/*
 * Checks how a value type and a pair of bounds become the range that values are held to. The
 * tables start from effectiveRange and the type lookup, go on to holding and testing single
 * values, and end with elementRange, which combines these steps for an attribute string. The same
 * rules recur throughout: unusable bounds give way to the type's limits, integers are truncated
 * toward zero and never wrap, and NaN ends at the minimum.
 */
#include "bounds.h"

#include <cjson/cJSON.h>
#include "jsonattr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using bounds::Range;
using bounds::ValueType;

namespace {

// Comparisons with NaN are false, so a plain minimum > maximum test would let it through; the
// tables therefore pass it in each position.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct RangeCase
{
    const char *name;
    ValueType type;
    double minimum, maximum;
    double wantMinimum, wantMaximum;
    // False when the bounds were unusable and the type's limits stand in for them; true when they
    // were used, even if they had to be cut down.
    bool wantGiven;
};

TEST(Bounds, EffectiveRangeTable)
{
    // The pair -5050, -5050 means that no range was given. A single -5050 is an ordinary bound:
    // for u16, -5050 to 100 is held to 0 to 100. For s16, -5050 to -5049.5 also counts as given
    // and truncates to -5050 and -5049.
    const RangeCase cases[] = {
        // No range: the type's own limits.
        {"u8 sentinel", ValueType::U8, -5050, -5050, 0, 255, false},
        {"u16 sentinel", ValueType::U16, -5050, -5050, 0, 65535, false},
        {"u32 sentinel", ValueType::U32, -5050, -5050, 0, 4294967295.0, false},
        {"s8 sentinel", ValueType::S8, -5050, -5050, -128, 127, false},
        {"s16 sentinel", ValueType::S16, -5050, -5050, -32768, 32767, false},
        {"s32 sentinel", ValueType::S32, -5050, -5050, -2147483648.0, 2147483647.0, false},
        {"f32 sentinel", ValueType::F32, -5050, -5050, -double(FLT_MAX), double(FLT_MAX), false},
        {"f64 sentinel", ValueType::F64, -5050, -5050, -DBL_MAX, DBL_MAX, false},
        {"min > max", ValueType::U16, 500, 10, 0, 65535, false},
        {"NaN minimum", ValueType::F32, kNaN, 1, -double(FLT_MAX), double(FLT_MAX), false},
        {"NaN maximum", ValueType::S16, 0, kNaN, -32768, 32767, false},
        // Integer bounds: truncated toward zero, held to the limits.
        {"u8 [-1 255]", ValueType::U8, -1, 255, 0, 255, true},
        {"u8 [-0.5 300]", ValueType::U8, -0.5, 300, 0, 255, true},
        {"s8 [-2.7 3.9]", ValueType::S8, -2.7, 3.9, -2, 3, true},
        {"u32 [0 4294967296]", ValueType::U32, 0, 4294967296.0, 0, 4294967295.0, true},
        {"s32 huge", ValueType::S32, -1e300, 1e300, -2147483648.0, 2147483647.0, true},
        {"s32 infinite", ValueType::S32, -kInf, kInf, -2147483648.0, 2147483647.0, true},
        {"u16 one sentinel bound", ValueType::U16, -5050, 100, 0, 100, true},
        {"u8 both negative", ValueType::U8, -10, -5, 0, 0, true},
        {"pinned", ValueType::S16, 7, 7, 7, 7, true},
        {"pinned at the sentinel only as integer s16", ValueType::S16, -5050, -5049.5, -5050, -5049, true},
        // Float bounds as given, held to the type's limits.
        {"f32 [0.25 1.5]", ValueType::F32, 0.25, 1.5, 0.25, 1.5, true},
        {"f32 infinite", ValueType::F32, -kInf, kInf, -double(FLT_MAX), double(FLT_MAX), true},
        {"f64 [-1e300 1e300]", ValueType::F64, -1e300, 1e300, -1e300, 1e300, true},
        {"f64 pinned", ValueType::F64, 0.5, 0.5, 0.5, 0.5, true},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Range r = bounds::effectiveRange(c.type, c.minimum, c.maximum);
        // Exact comparison is intended, as the bounds are copied, truncated or replaced by limits,
        // with no rounding to allow for.
        EXPECT_EQ(r.minimum, c.wantMinimum);
        EXPECT_EQ(r.maximum, c.wantMaximum);
        EXPECT_EQ(r.given, c.wantGiven);
        EXPECT_EQ(r.type, c.type);
        // Integer ranges also carry their bounds as integers, which must agree with the double
        // ones. A double holds every 32-bit value exactly, so the conversion loses nothing.
        if (bounds::isInteger(c.type)) {
            EXPECT_EQ(double(r.intMinimum), c.wantMinimum);
            EXPECT_EQ(double(r.intMaximum), c.wantMaximum);
        }
    }
}

// A known type word wins over the data type: u32 with "double" stays U32. An unknown word, or one
// that is not numeric such as bool, leaves the choice to the data type, and if that is empty too
// the result is F64.
TEST(Bounds, TypeWordAndDataType)
{
    const struct
    {
        const char *word;
        const char *dataType;
        ValueType want;
    } cases[] = {
        {"u8", "", ValueType::U8},       {"u16", "", ValueType::U16},     {"u32", "double", ValueType::U32},
        {"s8", "", ValueType::S8},       {"s16", "", ValueType::S16},     {"s32", "uint", ValueType::S32},
        {"f32", "", ValueType::F32},     {"f64", "", ValueType::F64},     {"unknown", "uint", ValueType::U32},
        {"unknown", "int", ValueType::S32}, {"bool", "double", ValueType::F64}, {"", "", ValueType::F64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.word) + "/" + c.dataType);
        EXPECT_EQ(bounds::valueType(QString::fromLatin1(c.word), QString::fromLatin1(c.dataType)), c.want);
    }
}

TEST(Bounds, HoldIntegerConvertsThrough64Bit)
{
    const Range u8 = bounds::effectiveRange(ValueType::U8, -1, 255);
    const Range u32 = bounds::typeLimits(ValueType::U32);
    const Range s32 = bounds::effectiveRange(ValueType::S32, -5050, -5050);
    const Range f32 = bounds::effectiveRange(ValueType::F32, -1.5, 2.5);
    const struct
    {
        const char *name;
        // A reference to one of the ranges above, which outlive the table.
        const Range &range;
        double v;
        // 64 bits are needed because the u32 maximum, 4294967295, does not fit a signed 32-bit
        // integer.
        qint64 want;
    } cases[] = {
        {"u8 -1 never wraps", u8, -1, 0},
        {"u8 3.9 truncates", u8, 3.9, 3},
        {"u8 above", u8, 1e12, 255},
        {"u32 max kept", u32, 4294967295.0, 4294967295LL},
        {"u32 beyond", u32, 4294967296.0, 4294967295LL},
        {"u32 -0.7 is 0", u32, -0.7, 0},
        {"s32 -2.7 truncates toward zero", s32, -2.7, -2},
        {"s32 -inf", s32, -kInf, INT32_MIN},
        {"s32 NaN gives the minimum", s32, kNaN, INT32_MIN},
        {"f32 range then truncated", f32, 9.9, 2},
        {"f32 below", f32, -9.9, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The value is held to the range first and truncated afterwards. For the f32 range -1.5 to
        // 2.5, 9.9 becomes 2.5 and then 2, and -9.9 becomes -1.5 and then -1.
        EXPECT_EQ(bounds::holdInteger(c.range, c.v), c.want);
    }
}

TEST(Bounds, HoldAndContains)
{
    const Range f = bounds::effectiveRange(ValueType::F64, 0.5, 2.5);
    // Both ends belong to the range.
    EXPECT_TRUE(bounds::contains(f, 0.5));
    EXPECT_TRUE(bounds::contains(f, 2.5));
    EXPECT_FALSE(bounds::contains(f, 2.5000001));
    EXPECT_FALSE(bounds::contains(f, kNaN));
    EXPECT_EQ(bounds::hold(f, 3.0), 2.5);
    EXPECT_EQ(bounds::hold(f, -3.0), 0.5);
    EXPECT_EQ(bounds::hold(f, 1.25), 1.25);
    // NaN is not contained in the range, yet hold must return something usable, so it gives the
    // minimum.
    EXPECT_EQ(bounds::hold(f, kNaN), 0.5);

    const Range u = bounds::effectiveRange(ValueType::U16, -5050, -5050);
    EXPECT_EQ(bounds::hold(u, 70000.9), 65535.0);
    // Holding to an integer range also drops the fraction, even when the value lies inside the
    // range.
    EXPECT_EQ(bounds::hold(u, 12.9), 12.0);
    // The value that marks a missing range gets no special treatment here: it lies below 0 and is
    // outside.
    EXPECT_FALSE(bounds::contains(u, -5050));
}

TEST(Bounds, ElementRangeReadsTheAttributes)
{
    const struct
    {
        // Without a type word the data type decides, as in the row with "int". The f32 row has its
        // bounds the wrong way round, so the type's limits are expected.
        const char *xml;
        const char *dataType;
        double wantMinimum, wantMaximum;
        bool wantGiven;
    } cases[] = {
        {"type='u8' range='[-1 255]'", "", 0, 255, true},
        {"type='u8'", "", 0, 255, false},
        {"type='s16' range='[-3.9 3.9]'", "", -3, 3, true},
        {"type='f32' range='[0.5 0.25]'", "", -double(FLT_MAX), double(FLT_MAX), false},
        {"range='[0 10]'", "int", 0, 10, true},
        {"", "uint", 0, 4294967295.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        cJSON *node = cJSON_CreateString(c.xml);
        const JsonAttr attr(node);
        // The node is deleted before the range is read, so the attributes must not depend on it
        // after construction.
        cJSON_Delete(node);
        const Range r = bounds::elementRange(attr, QString::fromLatin1(c.dataType));
        EXPECT_EQ(r.minimum, c.wantMinimum);
        EXPECT_EQ(r.maximum, c.wantMaximum);
        EXPECT_EQ(r.given, c.wantGiven);
    }
}

} // namespace
