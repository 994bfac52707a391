// Typed value access by path: the check order of every member, the size
// policies, integer widths, rounding and what each write leaves in the cache
// and in the working document.
#include "typed_fixture.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace iqtest;

namespace {

// Length of every buffer the callables allocate. A count handed to a member must not exceed it:
// the tests below go up to 30, and a count above 64 would make a member run past the vector it was
// given.
constexpr int kBuffer = 64;

// One member of the family, called with a path and a count (ignored by the
// scalar members). The result is the member's own: 1/0 for bool members,
// the copied count or -1 for the array readers.
struct Member
{
    // Also the prefix expected in the "not support type" line, so it has to be spelled exactly as
    // the member logs it.
    const char *name;
    // Selects the message expected for a group path: array members complain about the missing
    // array, scalar members about the type.
    bool isArray;
    // The value that means failure for this member: -1 for the numeric array readers, 0 for those
    // returning bool. ReadStringListFromJsonIQ is an array member but returns bool, so its row has
    // 0.
    int failure;
    const char *acceptedPath;
    // An existing node whose type the member refuses. It has to match the member's shape, since an
    // array member given a scalar node stops at the "not a array" message before it looks at the
    // type.
    const char *otherTypePath;
    const char *otherType;
    // Hides the differing signatures and buffer types behind one shape. Each callable owns its
    // buffer or source values, so a test sees only the returned number, the log and the document.
    std::function<int(IQGroupFilter &, const QString &, int)> call;
};

template <typename T>
std::vector<T> ramp(T start)
{
    // Full buffer length whatever count is passed later, so even a count above the node's size
    // reads valid source values.
    std::vector<T> v(kBuffer);
    for (int k = 0; k < kBuffer; ++k)
        v[size_t(k)] = T(start + T(k));
    return v;
}

QStringList words()
{
    // Gives "w0" to "w63". The position is part of the text, so a test can tell from the result
    // which entries were taken.
    QStringList list;
    for (int k = 0; k < kBuffer; ++k)
        list << QStringLiteral("w%1").arg(k);
    return list;
}

const std::vector<Member> &members()
{
    // Built on the first call, so the generators and name functions can use it whenever they run.
    // The tests carry positions in this table as their parameter, and those positions end up in
    // the test names, so inserting a row renames the tests after it.
    static const std::vector<Member> all = {
        {"ReadBoolValueFromJsonIQ", false, 0, "/typed/flag", "/typed/u8v", "u8",
         [](IQGroupFilter &d, const QString &p, int) {
             bool v = false;
             return int(d.ReadBoolValueFromJsonIQ(p, &v));
         }},
        {"ReadUIntValueFromJsonIQ", false, 0, "/typed/u32v", "/typed/s32v", "s32",
         [](IQGroupFilter &d, const QString &p, int) {
             uint32_t v = 0;
             return int(d.ReadUIntValueFromJsonIQ(p, &v));
         }},
        {"ReadFloatValueFromJsonIQ", false, 0, "/typed/f32v", "/typed/u16v", "u16",
         [](IQGroupFilter &d, const QString &p, int) {
             float v = 0;
             return int(d.ReadFloatValueFromJsonIQ(p, &v));
         }},
        {"ReadStringValueFromJsonIQ", false, 0, "/typed/label", "/typed/flag", "bool",
         [](IQGroupFilter &d, const QString &p, int) {
             char text[32] = {};
             return int(d.ReadStringValueFromJsonIQ(p, text, int(sizeof text)));
         }},
        {"ReadStringValueFromJsonIQ", false, 0, "/typed/mode", "/typed/f64v", "f64",
         [](IQGroupFilter &d, const QString &p, int) {
             QString text;
             return int(d.ReadStringValueFromJsonIQ(p, text));
         }},
        {"ReadIntArrayFromJsonIQ", true, -1, "/typed/s32a", "/typed/u32a", "u32",
         [](IQGroupFilter &d, const QString &p, int n) {
             std::vector<int32_t> v(kBuffer);
             return d.ReadIntArrayFromJsonIQ(p, v.data(), n);
         }},
        {"ReadUIntArrayFromJsonIQ", true, -1, "/typed/u32a", "/typed/s16a", "s16",
         [](IQGroupFilter &d, const QString &p, int n) {
             std::vector<uint32_t> v(kBuffer);
             return d.ReadUIntArrayFromJsonIQ(p, v.data(), n);
         }},
        {"ReadFloatArrayFromJsonIQ", true, -1, "/typed/f32a", "/typed/u16a", "u16",
         [](IQGroupFilter &d, const QString &p, int n) {
             std::vector<float> v(kBuffer);
             return d.ReadFloatArrayFromJsonIQ(p, v.data(), n);
         }},
        {"ReadStringListFromJsonIQ", true, 0, "/typed/names", "/typed/f64a", "f64",
         [](IQGroupFilter &d, const QString &p, int n) {
             QStringList list;
             return int(d.ReadStringListFromJsonIQ(p, list, n));
         }},
        {"WriteBoolValueToJsonIQ", false, 0, "/typed/flag", "/typed/s8v", "s8",
         [](IQGroupFilter &d, const QString &p, int) {
             const bool v = false;
             return int(d.WriteBoolValueToJsonIQ(p, &v));
         }},
        {"WriteUIntValueToJsonIQ", false, 0, "/typed/u32v", "/typed/f32v", "f32",
         [](IQGroupFilter &d, const QString &p, int) {
             const uint32_t v = 5;
             return int(d.WriteUIntValueToJsonIQ(p, &v));
         }},
        {"WriteFloatValueToJsonIQ", false, 0, "/typed/f64v", "/typed/mode", "enum",
         [](IQGroupFilter &d, const QString &p, int) {
             const float v = 2.5f;
             return int(d.WriteFloatValueToJsonIQ(p, &v));
         }},
        {"WriteStringValueToJsonIQ", false, 0, "/typed/label", "/typed/u16v", "u16",
         [](IQGroupFilter &d, const QString &p, int) { return int(d.WriteStringValueToJsonIQ(p, "text")); }},
        {"WriteIntArrayToJsonIQ", true, 0, "/typed/s16a", "/typed/f32a", "f32",
         [](IQGroupFilter &d, const QString &p, int n) {
             const auto v = ramp<int16_t>(-3);
             return int(d.WriteIntArrayToJsonIQ(p, v.data(), n));
         }},
        {"WriteUIntArrayToJsonIQ", true, 0, "/typed/u16a", "/typed/s8a", "s8",
         [](IQGroupFilter &d, const QString &p, int n) {
             const auto v = ramp<uint16_t>(100);
             return int(d.WriteUIntArrayToJsonIQ(p, v.data(), n));
         }},
        {"WriteFloatArrayToJsonIQ", true, 0, "/typed/f32a", "/typed/u8a", "u8",
         [](IQGroupFilter &d, const QString &p, int n) {
             const auto v = ramp<float>(0.5f);
             return int(d.WriteFloatArrayToJsonIQ(p, v.data(), n));
         }},
        {"WriteFloatArrayToJsonIQExpand", true, 0, "/typed/f64a", "/typed/s32a", "s32",
         [](IQGroupFilter &d, const QString &p, int n) {
             const auto v = ramp<float>(0.5f);
             return int(d.WriteFloatArrayToJsonIQExpand(p, v.data(), n));
         }},
        {"WriteDoubleArrayToJsonIQ", true, 0, "/typed/f64a", "/typed/names", "string",
         [](IQGroupFilter &d, const QString &p, int n) {
             const auto v = ramp<double>(0.25);
             return int(d.WriteDoubleArrayToJsonIQ(p, v.data(), n));
         }},
        {"WriteStringListToJsonIQ", true, 0, "/typed/names", "/typed/f32a", "f32",
         [](IQGroupFilter &d, const QString &p, int n) { return int(d.WriteStringListToJsonIQ(p, words(), n)); }},
    };
    return all;
}

// The parameter is an index into members() and not a Member, which keeps the row's callable out of
// the parameter and lets memberName build a name from the number.
class EveryMember : public ::testing::TestWithParam<size_t>
{
protected:
    // at() throws on an index outside the table, so a wrong generator range shows up as a test
    // failure instead of a stray read.
    const Member &member() const { return members().at(GetParam()); }
    // Prints the document from its root. Comparing this text before and after a call also catches
    // a write that landed in a node other than the addressed one.
    std::string sceneText(TypedDocument &t) { return t.jsonText(QStringLiteral("/")); }
};

std::string memberName(const ::testing::TestParamInfo<size_t> &info)
{
    // The index keeps the names unique, which gtest demands: ReadStringValueFromJsonIQ has two
    // rows, one per overload, and they become ReadStringValueFromJsonIQ3 and
    // ReadStringValueFromJsonIQ4.
    return members().at(info.param).name + std::to_string(info.param);
}

TEST_P(EveryMember, AcceptsItsOwnType)
{
    TypedDocument t;
    QtLogCapture log;
    // Compared with the failure value because success differs per member: 1 from the bool members,
    // the copied count from the numeric array readers.
    EXPECT_NE(member().call(t.doc, member().acceptedPath, 17), member().failure);
    EXPECT_FALSE(logHasAny(log, "not support type"));
}

TEST_P(EveryMember, MissingPathFailsWithItsLine)
{
    TypedDocument t;
    QtLogCapture log;
    // The count is a usual one, so the path is the sole reason to fail. The line must quote the
    // full path and not just its last step.
    EXPECT_EQ(member().call(t.doc, "/typed/missing", 17), member().failure);
    EXPECT_TRUE(logHas(log, {"Can not find member: ", "/typed/missing"}));
}

TEST_P(EveryMember, LengthCompanionFailsSilently)
{
    TypedDocument t;
    // Created after the document so that lines logged while loading the files do not count against
    // the empty log expected below.
    QtLogCapture log;
    // A "_len" path is refused without any line, unlike a path that does not exist, which logs
    // "Can not find member". Callers therefore have just the return value to go by here.
    EXPECT_EQ(member().call(t.doc, "/typed/f32a_len", 17), member().failure);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_P(EveryMember, OtherTypeFailsWithTheMembersLineAndWritesNothing)
{
    TypedDocument t;
    // Taken before the call. For the readers the comparison is trivial, but for the writers it
    // shows that the type is tested before anything is stored.
    const std::string before = sceneText(t);
    QtLogCapture log;
    EXPECT_EQ(member().call(t.doc, member().otherTypePath, 17), member().failure);
    // Both fragments must sit in one line and in this order, for example the member name with "not
    // support type:" followed by "u8". logHas drops quotes and blanks, so spacing in the log does
    // not matter.
    EXPECT_TRUE(logHas(log, {QString(member().name) + " not support type: ", member().otherType}))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(sceneText(t), before);
}

TEST_P(EveryMember, GroupPathsGiveTheMessagesNeverACrash)
{
    TypedDocument t;
    const std::string before = sceneText(t);
    // A struct, a struct list and the group that holds them: three nodes that exist but carry no
    // value of their own.
    for (const char *path : {"/typed/sub", "/typed/items", "/typed"}) {
        // A new capture for each path, so a line from the previous path cannot satisfy the check
        // for this one.
        QtLogCapture log;
        EXPECT_EQ(member().call(t.doc, path, 17), member().failure) << path;
        // Shows the order of the checks: array members test for an array first and so never get to
        // the type message here, while scalar members go straight to the type.
        if (member().isArray)
            EXPECT_TRUE(logHas(log, {"This element is not a array: ", path})) << path;
        else
            EXPECT_TRUE(logHas(log, {QString(member().name) + " not support type: "})) << path;
    }
    EXPECT_EQ(sceneText(t), before);
}

// The end of Range is exclusive, so the indexes run from 0 to the last row and a new row in
// members() is covered without a change here.
INSTANTIATE_TEST_SUITE_P(TypedAccess, EveryMember, ::testing::Range(size_t(0), members().size()), memberName);

std::vector<size_t> arrayMembers()
{
    // Collects positions in the full table instead of copying rows, so EveryArrayMember can reuse
    // member() and memberName unchanged.
    std::vector<size_t> indexes;
    for (size_t k = 0; k < members().size(); ++k)
        if (members()[k].isArray)
            indexes.push_back(k);
    return indexes;
}

// A suite of its own, because tests added to EveryMember would also run for the scalar members,
// which ignore the count. Deriving from it shares the helpers but does not repeat its tests.
class EveryArrayMember : public EveryMember
{
};

TEST_P(EveryArrayMember, SingleValueNodeIsNoArray)
{
    TypedDocument t;
    QtLogCapture log;
    // The count is 1, so it would fit the single value. The refusal comes from the node not being
    // an array, whatever its type and the count.
    EXPECT_EQ(member().call(t.doc, "/typed/one", 1), member().failure);
    EXPECT_TRUE(logHas(log, {"This element is not a array: ", "/typed/one"}));
}

TEST_P(EveryArrayMember, NegativeCountFailsAndWritesNothing)
{
    TypedDocument t;
    const std::string before = sceneText(t);
    // The path and type are right, leaving the count as the one reason to fail. A negative count
    // is an error, unlike 0, which has its own tests further down.
    EXPECT_EQ(member().call(t.doc, member().acceptedPath, -1), member().failure);
    EXPECT_EQ(sceneText(t), before);
}

INSTANTIATE_TEST_SUITE_P(TypedAccess, EveryArrayMember, ::testing::ValuesIn(arrayMembers()), memberName);

// ---------------------------------------------------------------- sizes

struct SizeCase
{
    const char *label;
    const char *path;
    int count;
    int expected;     // result of the reader, or values in the node after a write
    // Checked apart from the first line, which carries the two sizes. Null also means that the
    // first line must be absent.
    const char *line; // second size line, or null when nothing is logged
    bool writer;
    // Picks WriteFloatArrayToJsonIQExpand instead of the plain writer; it has no effect when
    // writer is false.
    bool expand;
};

// The float members stand for three policies. On the 17-value node a plain read or write takes the
// smaller size (20 gives 17, 13 gives 13), while an expanding write takes the bigger (20 gives 20,
// 13 gives 17). On a dynamic node nothing is logged: a read is limited to the 9 values held (30
// gives 9) and a write takes the caller's count (12 gives 12).
class SizePolicies : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(SizePolicies, CountsAndMessages)
{
    const SizeCase &c = GetParam();
    TypedDocument t;
    QtLogCapture log;
    // As long as kBuffer, so counts above the node's size stay inside the caller's memory. The
    // value 0.5 is unchanged by rounding to two digits.
    std::vector<float> buffer(kBuffer, 0.5f);
    if (!c.writer) {
        EXPECT_EQ(t.doc.ReadFloatArrayFromJsonIQ(c.path, buffer.data(), c.count), c.expected);
    } else {
        const bool ok = c.expand ? t.doc.WriteFloatArrayToJsonIQExpand(c.path, buffer.data(), c.count)
                                 : t.doc.WriteFloatArrayToJsonIQ(c.path, buffer.data(), c.count);
        // A size mismatch is not an error for the writers: they log it, adjust the count and still
        // return true.
        EXPECT_TRUE(ok);
        // The JSON node and the cached values are counted separately, because a write has to leave
        // both at the same length.
        EXPECT_EQ(cJSON_GetArraySize(t.json(c.path)), c.expected);
        EXPECT_EQ(t.doc.GetElement(c.path)->doubleArray().size(), c.expected);
    }
    if (c.line) {
        // Rows times columns, 1 * 17 = 17 for f32a. It is read after the call, so the number in
        // the log has to match the size the element declares at that point.
        const int declared = t.doc.GetElement(c.path)->jsonAttr.size(0) * t.doc.GetElement(c.path)->jsonAttr.size(1);
        EXPECT_TRUE(logHas(log, {"JsonIQ size (", QString::number(declared), ") != CalibData size (",
                                 QString::number(c.count), ")"}));
        EXPECT_TRUE(logHasAny(log, c.line));
    } else {
        // Covers equal counts and dynamic nodes, where a differing count is normal and must not
        // produce a warning.
        EXPECT_FALSE(logHasAny(log, "JsonIQ size ("));
    }
}

// f32a is a fixed 1 x 17 node; dyn2 is dynamic and holds 9 values (3 x 3).
INSTANTIATE_TEST_SUITE_P(
    TypedAccess, SizePolicies,
    ::testing::Values(SizeCase{"ReadSmallerCount", "/typed/f32a", 13, 13, "Use the smaller one", false, false},
                      SizeCase{"ReadBiggerCount", "/typed/f32a", 20, 17, "Use the smaller one", false, false},
                      SizeCase{"ReadEqualCount", "/typed/f32a", 17, 17, nullptr, false, false},
                      SizeCase{"ReadDynamicQuiet", "/typed/dyn2", 4, 4, nullptr, false, false},
                      SizeCase{"ReadDynamicBeyondHeld", "/typed/dyn2", 30, 9, nullptr, false, false},
                      SizeCase{"WriteSmaller", "/typed/f32a", 13, 13, "Use the smaller one", true, false},
                      SizeCase{"WriteCutToDeclared", "/typed/f32a", 20, 17, "Use the smaller one", true, false},
                      SizeCase{"WriteDynamicQuiet", "/typed/dyn2", 5, 5, nullptr, true, false},
                      SizeCase{"ExpandGrows", "/typed/f32a", 20, 20, "Use the bigger one", true, true},
                      SizeCase{"ExpandKeepsDeclared", "/typed/f32a", 13, 17, "Use the bigger one", true, true},
                      SizeCase{"ExpandDynamicQuiet", "/typed/dyn2", 12, 12, nullptr, true, true}),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.label); });

TEST(TypedAccess, ExpandWithFewerValuesKeepsTheNodesOwnValuesBeyondCount)
{
    TypedDocument t;
    // A copy of the cached values before the write, needed because the last four are expected to
    // survive it.
    const QVector<double> before = t.element("/typed/f32a")->doubleArray();
    ASSERT_EQ(before.size(), 17);
    // Exactly 13 entries, so the writer has no caller values for positions 13 to 16. It must fill
    // them from the node and not read past this vector.
    std::vector<float> values(13, 9.0f);
    ASSERT_TRUE(t.doc.WriteFloatArrayToJsonIQExpand("/typed/f32a", values.data(), 13));
    const QVector<double> after = t.element("/typed/f32a")->doubleArray();
    ASSERT_EQ(after.size(), 17);
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(after[k], 9.0);
    for (int k = 13; k < 17; ++k)
        EXPECT_EQ(after[k], before[k]) << k;
    // The last value is checked in the JSON too, since the kept tail could be right in the cache
    // and still be missing from the document.
    EXPECT_EQ(cJSON_GetArrayItem(t.json("/typed/f32a"), 16)->valuedouble, before[16]);
}

TEST(TypedAccess, StringListWriterUsesTheCallersCountAlsoWhenDynamic)
{
    // One fixed and one dynamic node, both with the same outcome: the list writer lets the
    // caller's count win and logs the size line even for the dynamic node, where the float writers
    // stay quiet.
    for (const char *path : {"/typed/names", "/typed/dynnames"}) {
        TypedDocument t;
        QtLogCapture log;
        EXPECT_TRUE(t.doc.WriteStringListToJsonIQ(path, words(), 3)) << path;
        EXPECT_TRUE(logHasAny(log, "Use the calib size")) << path;
        // words() holds 64 entries and the count is 3, so the result also shows that the count and
        // not the length of the list decides.
        EXPECT_EQ(t.element(path)->stringList(), words().mid(0, 3));
        EXPECT_EQ(t.jsonText(path), "[\"w0\",\"w1\",\"w2\"]");
        // The declared column count follows the write, so later size comparisons on this element
        // start from 3.
        EXPECT_EQ(t.element(path)->jsonAttr.size(1), 3);
    }
}

TEST(TypedAccess, StringListWriterRefusesACountAboveTheList)
{
    TypedDocument t;
    const std::string before = t.jsonText("/typed/names");
    // Two entries with a count of 3: the writer refuses the call as a whole instead of writing two
    // entries or padding with an empty one.
    EXPECT_FALSE(t.doc.WriteStringListToJsonIQ("/typed/names", words().mid(0, 2), 3));
    EXPECT_EQ(t.jsonText("/typed/names"), before);
}

TEST(TypedAccess, StringListReaderAppendsToTheCallersList)
{
    TypedDocument t;
    // Starts with one entry to show that the reader does not clear the list. A caller who reuses a
    // list must empty it first, or the old entries stay in front of the new ones.
    QStringList list{"kept"};
    EXPECT_TRUE(t.doc.ReadStringListFromJsonIQ("/typed/names", list, 3));
    EXPECT_EQ(list, QStringList({"kept", "n0", "n1", "n2"}));
}

// ---------------------------------------------------------------- widths

TEST(TypedAccess, SignedSixteenBitRoundTripSignExtends)
{
    TypedDocument t;
    // The buffer is narrower than the int cache, so every value is narrowed on reading and widened
    // again on writing.
    std::vector<int16_t> buffer(17);
    ASSERT_EQ(t.doc.ReadIntArrayFromJsonIQ("/typed/s16a", buffer.data(), 17), 17);
    EXPECT_EQ(buffer[0], -1000);
    EXPECT_EQ(buffer[16], -1016);
    // As 16 bits this is 0xFFFB. Widened without the sign it would reach the cache as 65531
    // instead of -5.
    buffer[3] = -5;
    // The lowest 16-bit value, 0x8000, which turns into +32768 if the sign is lost.
    buffer[4] = std::numeric_limits<int16_t>::min();
    ASSERT_TRUE(t.doc.WriteIntArrayToJsonIQ("/typed/s16a", buffer.data(), 17));
    EXPECT_EQ(t.element("/typed/s16a")->intArray().at(3), -5);
    EXPECT_EQ(t.element("/typed/s16a")->intArray().at(4), -32768);
    EXPECT_EQ(cJSON_GetArrayItem(t.json("/typed/s16a"), 4)->valuedouble, -32768.0);
    // Read into a fresh vector, so the comparison cannot pass on values left over from the first
    // read.
    std::vector<int16_t> again(17);
    ASSERT_EQ(t.doc.ReadIntArrayFromJsonIQ("/typed/s16a", again.data(), 17), 17);
    EXPECT_EQ(again, buffer);
}

TEST(TypedAccess, UnsignedSixteenBitValuesZeroExtend)
{
    TypedDocument t;
    // All 16 bits set. Treated as signed it would be -1 and widen to 4294967295, so 65535 in the
    // cache shows that the value was extended with zeros.
    const uint16_t big = 65535;
    ASSERT_TRUE(t.doc.WriteUIntValueToJsonIQ("/typed/u16v", &big));
    EXPECT_EQ(t.element("/typed/u16v")->uintValue(), 65535u);
    EXPECT_EQ(t.json("/typed/u16v")->valuedouble, 65535.0);
    uint16_t back = 0;
    ASSERT_TRUE(t.doc.ReadUIntValueFromJsonIQ("/typed/u16v", &back));
    EXPECT_EQ(back, 65535);

    // The same pattern through the array writer, which has to widen each entry by the same rule as
    // the scalar writer.
    std::vector<uint16_t> values(17, 0xFFFF);
    ASSERT_TRUE(t.doc.WriteUIntArrayToJsonIQ("/typed/u16a", values.data(), 17));
    EXPECT_EQ(t.element("/typed/u16a")->uintArray().at(0), 65535u);
}

TEST(TypedAccess, SmallUnsignedWritesReachTheUnsignedCache)
{
    TypedDocument t;
    // Above 127, so the top bit of the byte is set; read as a signed byte it would be -55.
    const uint8_t small = 201;
    ASSERT_TRUE(t.doc.WriteUIntValueToJsonIQ("/typed/u8v", &small));
    // The value must be visible through uintValue(), the unsigned accessor, and not just in the
    // JSON node.
    EXPECT_EQ(t.element("/typed/u8v")->uintValue(), 201u);
    uint8_t back = 0;
    ASSERT_TRUE(t.doc.ReadUIntValueFromJsonIQ("/typed/u8v", &back));
    EXPECT_EQ(back, 201);
    EXPECT_EQ(t.json("/typed/u8v")->valuedouble, 201.0);
}

TEST(TypedAccess, NarrowBufferReadStaysInsideTheCallersRecord)
{
    TypedDocument t;
    // Every field is a byte array, so there is no padding and a write past values lands in the
    // guard bytes. Storing two bytes per value would take 34 bytes and run over all of after.
    struct
    {
        uint8_t before[8];
        uint8_t values[17];
        uint8_t after[8];
    } record;
    // The pattern 0xAB is 171. The expected low bytes run from 232 (1000 is 0x3E8) to 248 (1016 is
    // 0x3F8), so a value cannot be mistaken for an untouched guard.
    memset(&record, 0xAB, sizeof record);
    ASSERT_EQ(t.doc.ReadUIntArrayFromJsonIQ("/typed/u16a", record.values, 17), 17);
    for (uint8_t guard : record.before)
        EXPECT_EQ(guard, 0xAB);
    for (uint8_t guard : record.after)
        EXPECT_EQ(guard, 0xAB);
    // u16a holds 1000 + k: the low byte of each value.
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(record.values[k], uint8_t((1000 + k) & 0xFF)) << k;
}

TEST(TypedAccess, WritersCutToTheNodesWidth)
{
    TypedDocument t;
    // The source is wider than the 16-bit node here. The writer keeps the low 16 bits and reports
    // success instead of clamping or refusing, so the second value even changes its sign.
    std::vector<int32_t> wide(17, 0);
    wide[0] = 70000;  // 0x11170 -> 0x1170
    wide[1] = -40000; // 0xFFFF63C0 -> 0x63C0
    ASSERT_TRUE(t.doc.WriteIntArrayToJsonIQ("/typed/s16a", wide.data(), 17));
    EXPECT_EQ(t.element("/typed/s16a")->intArray().at(0), 4464);
    EXPECT_EQ(t.element("/typed/s16a")->intArray().at(1), 25536);

    // A signed 8-bit source for an unsigned 16-bit node: -1 is first extended with its sign to
    // 0xFFFFFFFF and then cut to 0xFFFF. Extending the byte with zeros would store 255.
    std::vector<int8_t> minusOne(17, -1);
    ASSERT_TRUE(t.doc.WriteUIntArrayToJsonIQ("/typed/u16a", minusOne.data(), 17));
    EXPECT_EQ(t.element("/typed/u16a")->uintArray().at(0), 65535u);

    const int8_t s8 = -100;
    // Source and node have the same width here, so -100 must pass through unchanged up to the last
    // entry.
    std::vector<int8_t> bytes(17, s8);
    ASSERT_TRUE(t.doc.WriteIntArrayToJsonIQ("/typed/s8a", bytes.data(), 17));
    EXPECT_EQ(t.element("/typed/s8a")->intArray().at(16), -100);
}

TEST(TypedAccess, UnsignedThirtyTwoBitValuesAboveTheSignedRange)
{
    TypedDocument t;
    // The loaded value is above 2147483647, so a path through a signed int would turn it into a
    // negative number.
    uint32_t loaded = 0;
    ASSERT_TRUE(t.doc.ReadUIntValueFromJsonIQ("/typed/u32v", &loaded));
    EXPECT_EQ(loaded, 4000000000u);

    // Odd on purpose for the check: a float cannot hold 4000000001, so the exact result also rules
    // out a detour through float. The JSON is compared through valuedouble, which holds any 32-bit
    // integer exactly.
    const uint32_t value = 4000000001u;
    ASSERT_TRUE(t.doc.WriteUIntValueToJsonIQ("/typed/u32v", &value));
    EXPECT_EQ(t.element("/typed/u32v")->uintValue(), 4000000001u);
    EXPECT_EQ(t.json("/typed/u32v")->valuedouble, 4000000001.0);

    std::vector<uint32_t> array(17, 4000000000u);
    ASSERT_TRUE(t.doc.WriteUIntArrayToJsonIQ("/typed/u32a", array.data(), 17));
    std::vector<uint32_t> back(17);
    ASSERT_EQ(t.doc.ReadUIntArrayFromJsonIQ("/typed/u32a", back.data(), 17), 17);
    EXPECT_EQ(back, array);
}

TEST(TypedAccess, UnsignedReaderFailsOnAnElementWithoutValues)
{
    TypedDocument t;
    // One unused entry, just to have a valid pointer to pass with the count 0.
    const uint16_t none[1] = {0};
    // Empties the dynamic node through a regular write, which succeeds. The reader then no longer
    // sees it as an array.
    ASSERT_TRUE(t.doc.WriteUIntArrayToJsonIQ("/typed/dyn1", none, 0));
    QtLogCapture log;
    std::vector<uint16_t> buffer(8);
    // The count is 8, so this is not the zero-count case, which returns 0. An element without
    // values gives -1, and callers have to expect that from a dynamic node that was emptied.
    EXPECT_EQ(t.doc.ReadUIntArrayFromJsonIQ("/typed/dyn1", buffer.data(), 8), -1);
    EXPECT_TRUE(logHas(log, {"This element is not a array: ", "/typed/dyn1"}));
}

// ---------------------------------------------------------------- rounding

struct RoundCase
{
    const char *label;
    const char *path;
    float value;
    // Compared exactly and not with a tolerance: rounding has to yield the same double that the
    // decimal literal stands for.
    double stored;
};

// The digit count comes from the node. With two digits 0.123456 becomes 0.12, with none given six
// are kept so that 0.1234567 becomes 0.123457, and with zero digits 2.7 becomes 3.
class Rounding : public ::testing::TestWithParam<RoundCase>
{
};

TEST_P(Rounding, ArrayAndDoubleWritersRoundToTheDigitCount)
{
    const RoundCase &c = GetParam();
    TypedDocument t;
    // The declared column count, so that the write fits the node and the size policy does not
    // shorten it.
    const int n = t.element(c.path)->jsonAttr.size(1);
    std::vector<float> floats(size_t(n), c.value);
    ASSERT_TRUE(t.doc.WriteFloatArrayToJsonIQ(c.path, floats.data(), n));
    EXPECT_EQ(t.element(c.path)->doubleArray().at(0), c.stored);
    EXPECT_EQ(cJSON_GetArrayItem(t.json(c.path), 0)->valuedouble, c.stored);

    // Widened from the float, so the input carries the float's representation error (0.123456f is
    // not exactly 0.123456). Rounding has to remove that error in the double writer too.
    std::vector<double> doubles(size_t(n), double(c.value));
    ASSERT_TRUE(t.doc.WriteDoubleArrayToJsonIQ(c.path, doubles.data(), n));
    // The last entry this time, which shows that rounding is applied through to the end of the
    // array.
    EXPECT_EQ(t.element(c.path)->doubleArray().at(n - 1), c.stored);
}

INSTANTIATE_TEST_SUITE_P(TypedAccess, Rounding,
                         ::testing::Values(RoundCase{"DigitTwo", "/typed/f32a", 0.123456f, 0.12},
                                           RoundCase{"NoDigitKeepsSix", "/typed/f64a", 0.123456f, 0.123456},
                                           RoundCase{"NoDigitCutsSeventh", "/typed/f64a", 0.1234567f, 0.123457},
                                           RoundCase{"DigitZero", "/typed/f32d0", 2.7f, 3.0}),
                         [](const ::testing::TestParamInfo<RoundCase> &info) { return std::string(info.param.label); });

TEST(TypedAccess, ScalarFloatWriterRounds)
{
    TypedDocument t;
    const float v = 0.123456f;
    ASSERT_TRUE(t.doc.WriteFloatValueToJsonIQ("/typed/f32v", &v));
    // The cache must hold the rounded value as well. If it kept 0.123456, the element and the
    // document would disagree until the next load.
    EXPECT_EQ(t.element("/typed/f32v")->doubleValue(), 0.12);
    EXPECT_EQ(t.json("/typed/f32v")->valuedouble, 0.12);
    float back = 0;
    ASSERT_TRUE(t.doc.ReadFloatValueFromJsonIQ("/typed/f32v", &back));
    EXPECT_EQ(back, 0.12f);
}

TEST(TypedAccess, NonFiniteValuesAreRefused)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        // A new document for each bad value, so one round cannot hide or cause a change seen in
        // the next.
        TypedDocument t;
        const std::string before = t.jsonText("/");
        QtLogCapture log;
        EXPECT_FALSE(t.doc.WriteFloatValueToJsonIQ("/typed/f32v", &value));
        EXPECT_TRUE(logHas(log, {"WriteFloatValueToJsonIQ", "/typed/f32v"}));
        std::vector<float> values(17, 1.0f);
        // One bad value among 17 good ones, and not at the front: the writer has to refuse the
        // whole array rather than store the entries before it.
        values[5] = value;
        EXPECT_FALSE(t.doc.WriteFloatArrayToJsonIQ("/typed/f32a", values.data(), 17));
        EXPECT_TRUE(logHas(log, {"WriteFloatArrayToJsonIQ", "/typed/f32a"}));
        EXPECT_FALSE(t.doc.WriteFloatArrayToJsonIQExpand("/typed/f32a", values.data(), 17));
        // NaN and the infinities stay what they are when widened to double, so the double writer
        // meets the same bad entry.
        std::vector<double> doubles(values.begin(), values.end());
        EXPECT_FALSE(t.doc.WriteDoubleArrayToJsonIQ("/typed/f64a", doubles.data(), 17));
        // Compared once after the four refused writes; a change by any of them would show here.
        EXPECT_EQ(t.jsonText("/"), before);
        EXPECT_EQ(t.element("/typed/f32a")->doubleArray().at(0), 1.0);
    }
}

// ---------------------------------------------------------------- copies

TEST(TypedAccess, ReadersLeaveEntriesBeyondTheCopiedCount)
{
    TypedDocument t;
    // Seven entries longer than the node and filled with a marker. Entries 17 to 23 must still
    // hold it, so a caller can keep defaults in the part the node does not cover.
    std::vector<float> floats(24, -7.0f);
    ASSERT_EQ(t.doc.ReadFloatArrayFromJsonIQ("/typed/f32a", floats.data(), 24), 17);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[16], 5.0f);
    for (int k = 17; k < 24; ++k)
        EXPECT_EQ(floats[k], -7.0f) << k;

    std::vector<int32_t> ints(24, 77);
    // Here the count is what limits the copy: index 9 is the last entry written and index 10 keeps
    // the marker.
    ASSERT_EQ(t.doc.ReadIntArrayFromJsonIQ("/typed/s32a", ints.data(), 10), 10);
    EXPECT_EQ(ints[9], -100009);
    EXPECT_EQ(ints[10], 77);
}

TEST(TypedAccess, RowsFormArrayReadsRowMajor)
{
    TypedDocument t;
    std::vector<int16_t> values(8, 99);
    // The node has 2 rows of 3, and a count of 8 is cut to those 6 values. They come out row after
    // row, so the first value of the second row, 4, is at index 1 * 3 + 0 = 3.
    ASSERT_EQ(t.doc.ReadIntArrayFromJsonIQ("/typed/m23", values.data(), 8), 6);
    EXPECT_EQ(std::vector<int16_t>(values.begin(), values.begin() + 6), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values[6], 99);
    const int16_t next[6] = {6, 5, 4, 3, 2, 1};
    ASSERT_TRUE(t.doc.WriteIntArrayToJsonIQ("/typed/m23", next, 6));
    // The flat values go back into nested rows. A single flat array would hold the same numbers
    // but lose the shape of the node.
    EXPECT_EQ(t.jsonText("/typed/m23"), "[[6,5,4],[3,2,1]]");
}

TEST(TypedAccess, ZeroCountReadersSucceedWithoutTestingTheType)
{
    TypedDocument t;
    float f = 0;
    uint16_t u = 0;
    int8_t s = 0;
    QStringList list;
    QtLogCapture log;
    // Each path in this test holds a type its reader refuses for a nonzero count. A count of 0
    // returns success before the type is looked at, so success here does not mean that the type
    // fits.
    EXPECT_EQ(t.doc.ReadFloatArrayFromJsonIQ("/typed/u16a", &f, 0), 0);
    EXPECT_EQ(t.doc.ReadUIntArrayFromJsonIQ("/typed/f32a", &u, 0), 0);
    EXPECT_EQ(t.doc.ReadIntArrayFromJsonIQ("/typed/names", &s, 0), 0);
    EXPECT_TRUE(t.doc.ReadStringListFromJsonIQ("/typed/u8a", list, 0));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(logHasAny(log, "not support type"));
}

TEST(TypedAccess, ZeroCountWritersHandAnEmptyArrayToTheElement)
{
    TypedDocument t;
    const float none = 0;
    // Zero is not a no-op for writers: the call succeeds and empties the node, in the cache and in
    // the JSON. Callers who want to leave a node alone must not call with 0.
    ASSERT_TRUE(t.doc.WriteFloatArrayToJsonIQ("/typed/f32a", &none, 0));
    EXPECT_TRUE(t.element("/typed/f32a")->doubleArray().isEmpty());
    EXPECT_EQ(t.jsonText("/typed/f32a"), "[]");
    // A writer of another class still refuses the node.
    const int8_t byte = 0;
    // Unlike the readers, the writers test the type even when there is nothing to write, so the 17
    // values of this node survive.
    EXPECT_FALSE(t.doc.WriteIntArrayToJsonIQ("/typed/u8a", &byte, 0));
    EXPECT_EQ(cJSON_GetArraySize(t.json("/typed/u8a")), 17);
}

// ---------------------------------------------------------------- text

struct CapacityCase
{
    // Size of the caller's buffer in bytes, including the terminating NUL.
    int capacity;
    bool ok;
    // Not looked at when ok is false, since a refused read leaves no text.
    const char *text;
};

// The text is 5 bytes, so 6 is the smallest capacity that holds all of it. With 5 there is room
// for 4 bytes, which would split the two-byte last character, so it is dropped and "caf" remains.
class TextCapacity : public ::testing::TestWithParam<CapacityCase>
{
};

TEST_P(TextCapacity, CutsOnACharacterBoundary)
{
    const CapacityCase &c = GetParam();
    TypedDocument t; // label holds "caf\u00e9": five UTF-8 bytes
    char buffer[16];
    // The marker makes written bytes visible: a refused read must leave the first one, and a
    // successful read must leave the byte behind the NUL.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(t.doc.ReadStringValueFromJsonIQ("/typed/label", buffer, c.capacity), c.ok);
    if (c.ok) {
        EXPECT_STREQ(buffer, c.text);
        // Also rules out filling the rest with zeros. At capacity 5 the text "caf" has its NUL at
        // index 3, and index 4 must still be the marker although it lies inside the capacity.
        EXPECT_EQ(buffer[strlen(c.text) + 1], '#'); // nothing written after the NUL
    } else {
        EXPECT_EQ(buffer[0], '#');
    }
}

INSTANTIATE_TEST_SUITE_P(TypedAccess, TextCapacity,
                         ::testing::Values(CapacityCase{16, true, "caf\xc3\xa9"}, CapacityCase{6, true, "caf\xc3\xa9"},
                                           CapacityCase{5, true, "caf"}, CapacityCase{4, true, "caf"},
                                           CapacityCase{3, true, "ca"}, CapacityCase{1, true, ""},
                                           CapacityCase{0, false, ""}, CapacityCase{-4, false, ""}),
                         [](const ::testing::TestParamInfo<CapacityCase> &info) {
                             const int c = info.param.capacity;
                             // A minus sign is not allowed in a gtest name, so -4 is spelled
                             // "Minus4".
                             return (c < 0 ? std::string("Minus") : std::string()) + std::to_string(std::abs(c));
                         });

TEST(TypedAccess, TextMembersReadAndWriteStringsAndEnums)
{
    TypedDocument t;
    // Reused for both reads, which shows that this overload replaces the old text, unlike the list
    // reader, which appends.
    QString text;
    ASSERT_TRUE(t.doc.ReadStringValueFromJsonIQ("/typed/mode", text));
    EXPECT_EQ(text, "on");
    ASSERT_TRUE(t.doc.ReadStringValueFromJsonIQ("/typed/label", text));
    EXPECT_EQ(text, QString::fromUtf8("caf\xc3\xa9"));
    ASSERT_TRUE(t.doc.WriteStringValueToJsonIQ("/typed/mode", "auto"));
    EXPECT_EQ(t.element("/typed/mode")->stringValue(), "auto");
    EXPECT_EQ(t.jsonText("/typed/mode"), "\"auto\"");
}

// ---------------------------------------------------------------- writes

TEST(TypedAccess, EveryWriteIsInTheCacheAndTheWorkingDocument)
{
    TypedDocument t;
    const bool flag = false;
    ASSERT_TRUE(t.doc.WriteBoolValueToJsonIQ("/typed/flag", &flag));
    EXPECT_FALSE(t.element("/typed/flag")->boolValue());
    // The flag is stored as the number 0 and not as the JSON word false.
    EXPECT_EQ(t.jsonText("/typed/flag"), "0");

    const uint16_t u16 = 12;
    ASSERT_TRUE(t.doc.WriteUIntValueToJsonIQ("/typed/u16v", &u16));
    EXPECT_EQ(t.jsonText("/typed/u16v"), "12");

    // Only the first two of the 17 entries are passed on by the count, so the zeros behind them
    // must not appear. Both values are exact in binary and come through the rounding unchanged.
    const double d[17] = {0.5, 1.25};
    ASSERT_TRUE(t.doc.WriteDoubleArrayToJsonIQ("/typed/f64a", d, 2));
    EXPECT_EQ(t.element("/typed/f64a")->doubleArray(), QVector<double>({0.5, 1.25}));
    EXPECT_EQ(t.jsonText("/typed/f64a"), "[0.5,1.25]");

    const uint8_t u8[3] = {7, 8, 9};
    ASSERT_TRUE(t.doc.WriteUIntArrayToJsonIQ("/typed/u8a", u8, 3));
    EXPECT_EQ(t.element("/typed/u8a")->uintArray(), QVector<uint>({7, 8, 9}));
    EXPECT_EQ(t.jsonText("/typed/u8a"), "[7,8,9]");

    // A negative value and a large one that still fits into 32 bits; the large one has to be
    // printed in full and not with an exponent.
    const int32_t s32[2] = {-1, 2000000000};
    ASSERT_TRUE(t.doc.WriteIntArrayToJsonIQ("/typed/s32a", s32, 2));
    EXPECT_EQ(t.element("/typed/s32a")->intArray(), QVector<int>({-1, 2000000000}));
    EXPECT_EQ(t.jsonText("/typed/s32a"), "[-1,2000000000]");

    const float range[2] = {2.0f, 64.0f};
    // This group is not in the scene: the fixture looks its node up in doc.jsonUI. The write has
    // to reach that tree as well.
    ASSERT_TRUE(t.doc.WriteFloatArrayToJsonIQ("/sensor_calib/CISGainSet/CISAgainRange", range, 2));
    EXPECT_EQ(t.jsonText("/sensor_calib/CISGainSet/CISAgainRange"), "[2,64]");

    // A numeric step in the path selects an entry of the struct list, and the leaf below it is
    // written like any other string.
    ASSERT_TRUE(t.doc.WriteStringValueToJsonIQ("/typed/items/2/name", "zed"));
    EXPECT_EQ(t.jsonText("/typed/items/2/name"), "\"zed\"");
    EXPECT_EQ(t.element("/typed/items/2/name")->stringValue(), "zed");
}

} // namespace
