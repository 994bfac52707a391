// Board answers applied to the model: the answer checks, the dispatch by type
// word with the element rule, refusal of values that do not fit, and the
// member-by-member form for structs.
#include "typed_fixture.h"

#include <functional>

using namespace iqtest;

namespace {

// The value goes in as raw JSON, so a text value must bring its own quotes, as in "\"auto\"". Both
// places are filled by one arg call, so a percent sequence inside the path is not taken for a
// placeholder.
QString answer(const QString &path, const QString &valueJson)
{
    return QStringLiteral("[{\"path\":\"%1\",\"value\":%2}]").arg(path, valueJson);
}

// Prints the whole tree rather than one node, so that a comparison before and after an answer also
// shows a change made to some other member.
std::string documentText(IQGroupFilter &doc) { return print(doc.jsonUI); }

// The cache field that holds an element's value, printed compactly.
std::string cacheOf(IQElement *e)
{
    const QString type = e->jsonAttr.type();
    // A dynamic element counts as an array whatever its present size, so one value prints as "[3]"
    // and none as "[]".
    const bool array = e->jsonAttr.isArray() || e->jsonAttr.isDynamic();
    QStringList parts;
    if (type == "bool")
        return e->boolValue() ? "true" : "false";
    if (type == "enum")
        return e->stringValue().toStdString();
    // This test has to come before the prefix tests below: "string" also starts with 's' and would
    // otherwise be read through the signed integer cache.
    if (type == "string") {
        if (!array)
            return e->stringValue().toStdString();
        return ("[" + e->stringList().join(",") + "]").toStdString();
    }
    if (type.startsWith('u')) {
        if (!array)
            return std::to_string(e->uintValue());
        for (uint v : e->uintArray())
            parts << QString::number(v);
    } else if (type.startsWith('s')) {
        if (!array)
            return std::to_string(e->intValue());
        for (int v : e->intArray())
            parts << QString::number(v);
    } else {
        // QString::number drops trailing zeros and keeps six significant digits, so 1.0 prints as
        // "1" and 0.25 as "0.25". The expected cache texts in the tables are written in that form.
        if (!array)
            return QString::number(e->doubleValue()).toStdString();
        for (double v : e->doubleArray())
            parts << QString::number(v);
    }
    return ("[" + parts.join(",") + "]").toStdString();
}

// ---------------------------------------------------------------- checks

struct CheckCase
{
    // Becomes the test name's suffix, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char *label;
    const char *text;
    // Text looked for in the captured log; it need not be the only line there.
    const char *line;
};

class AnswerChecks : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(AnswerChecks, RefuseWithTheirLineAndChangeNothing)
{
    const CheckCase &c = GetParam();
    using Member = bool (JsonParser::*)(const QString &);
    // Both entry points must refuse the text in the same way. Each gets a fresh document, so
    // nothing the first call does can reach the second.
    for (Member member : {&JsonParser::getJsonParam, &JsonParser::getJsonParamForNoGroupParam}) {
        TypedDocument t;
        const std::string before = documentText(t.doc);
        // The capture starts after the document is built, so the expected line is looked for among
        // those of the parser call.
        QtLogCapture log;
        EXPECT_FALSE((t.parser.*member)(QString::fromUtf8(c.text)));
        EXPECT_TRUE(logHasAny(log, c.line)) << log.lines().join('\n').toStdString();
        EXPECT_EQ(documentText(t.doc), before);
    }
}

// The columns count from 1. The truncated text has 26 characters, so its error stands at column
// 27, just past the end; in the text with a surplus bracket that bracket is character 34; and
// 1e999 begins at character 31. The quoted excerpts start with dots when the beginning of the text
// is left out, so editing a path or value here changes both column and excerpt.
INSTANTIATE_TEST_SUITE_P(
    BoardReplies, AnswerChecks,
    ::testing::Values(CheckCase{"Empty", "", "Get Json string is empty!"},
                      CheckCase{"NotJson", "path value",
                                "Board answer is not valid JSON at line 1, column 1: a syntax error, near `path value`"},
                      CheckCase{"Truncated", "[{\"path\":\"/typed/u8v\",\"val",
                                "Board answer is not valid JSON at line 1, column 27: the text ends before the value "
                                "is complete, near `...path\":\"/typed/u8v\",\"val`"},
                      CheckCase{"TextAfterTheAnswer", "[{\"path\":\"/typed/u8v\",\"value\":3}]]",
                                "Board answer is not valid JSON at line 1, column 34: text after the end of the value, "
                                "near `...\"/typed/u8v\",\"value\":3}]]`"},
                      CheckCase{"OverflowingValue", "[{\"path\":\"/typed/u8v\",\"value\":1e999}]",
                                "Board answer is not valid JSON at line 1, column 31: the number 1e999 at /0/value is "
                                "beyond the range of a double, near `...h\":\"/typed/u8v\",\"value\":1e999}]`"},
                      CheckCase{"NotAnArray", "{\"path\":\"/typed/u8v\",\"value\":1}",
                                "Can not find object in Json string: path."},
                      CheckCase{"ArrayOfNumbers", "[1,2]", "Can not find object in Json string: path."},
                      CheckCase{"PathNotText", "[{\"path\":5,\"value\":1}]", "Can not find object in Json string: path."},
                      CheckCase{"NoPath", "[{\"value\":1}]", "Can not find object in Json string: path."},
                      CheckCase{"NoValue", "[{\"path\":\"/typed/u8v\"}]", "Can not find object in Json string: value."},
                      CheckCase{"UnknownPath", "[{\"path\":\"/typed/nothing\",\"value\":1}]",
                                "Can not find object: /typed/nothing"}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.label); });

TEST(BoardReplies, NodeRegisteredUnderAnotherPathIsRefused)
{
    TypedDocument t;
    // The map now finds the element under a second key while the element still reports its own
    // full path. The lookup therefore succeeds, and it is the comparison of the two paths that
    // must refuse the answer.
    t.doc.pathMap.insert("/alias", t.doc.GetObject("/typed/u8v"));
    QtLogCapture log;
    EXPECT_FALSE(t.parser.getJsonParam(answer("/alias", "3")));
    EXPECT_TRUE(logHas(log, {"pObject->fullPath(", "/typed/u8v", ") != target(", "/alias", ")"}));
    // 200 is the value the element had before, so the refused 3 did not reach the cache.
    EXPECT_EQ(t.element("/typed/u8v")->uintValue(), 200u);
    // Takes the second key out again before the document is destroyed, so that the map once more
    // names the object only by its own path.
    t.doc.pathMap.remove("/alias");
}

// ---------------------------------------------------------------- dispatch

struct ValueCase
{
    const char *label;
    const char *path;
    const char *value;
    const char *node;  // printed node afterwards
    const char *cache; // cache field afterwards
};

class AppliedValues : public ::testing::TestWithParam<ValueCase>
{
};

// An applied value lives in two places, the JSON node and the element's typed cache. Each case
// checks both, as they can differ in form and even in the number of values.
TEST_P(AppliedValues, ReachCacheAndDocument)
{
    const ValueCase &c = GetParam();
    TypedDocument t;
    QtLogCapture log;
    ASSERT_TRUE(t.parser.getJsonParam(answer(c.path, c.value))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(t.jsonText(c.path), c.node);
    EXPECT_EQ(cacheOf(t.element(c.path)), c.cache);
}

// Numbers are laid into a matrix row by row. For "MatrixFour" the values 9,8,7,6 cover the first
// row and one cell of the second; the node keeps its old 5 and 6 there and prints
// [[9,8,7],[6,5,6]], while the cache holds just the four values received. A list longer than a
// fixed element is cut: six names into five places lose "f". A scalar takes the first number of an
// array or of nested rows, and 12.75 into an unsigned element becomes 12.
INSTANTIATE_TEST_SUITE_P(
    BoardReplies, AppliedValues,
    ::testing::Values(
        ValueCase{"BoolTrue", "/typed/flag", "true", "1", "true"},
        ValueCase{"BoolTwo", "/typed/flag", "2", "1", "true"},
        ValueCase{"BoolFalse", "/typed/flag", "false", "0", "false"},
        ValueCase{"BoolZero", "/typed/flag", "0", "0", "false"},
        ValueCase{"Enum", "/typed/mode", "\"auto\"", "\"auto\"", "auto"},
        ValueCase{"String", "/typed/label", "\"abc\"", "\"abc\"", "abc"},
        ValueCase{"StringFromArray", "/typed/label", "[\"first\",\"second\"]", "\"first\"", "first"},
        ValueCase{"StringListShorter", "/typed/names", "[\"a\",\"b\"]", "[\"a\",\"b\"]", "[a,b]"},
        ValueCase{"StringListCut", "/typed/names", "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"]",
                  "[\"a\",\"b\",\"c\",\"d\",\"e\"]", "[a,b,c,d,e]"},
        ValueCase{"StringListFromOne", "/typed/names", "\"solo\"", "[\"solo\"]", "[solo]"},
        ValueCase{"DynamicStrings", "/typed/dynnames", "[\"x\",\"y\",\"z\"]", "[\"x\",\"y\",\"z\"]", "[x,y,z]"},
        ValueCase{"Unsigned", "/typed/u8v", "7", "7", "7"},
        ValueCase{"ScalarFromArray", "/typed/u8v", "[9,8]", "9", "9"},
        ValueCase{"ScalarFromRows", "/typed/s32v", "[[-4,5]]", "-4", "-4"},
        ValueCase{"UnsignedTop", "/typed/u32v", "4294967295", "4294967295", "4294967295"},
        ValueCase{"UnsignedCutsFraction", "/typed/u16v", "12.75", "12", "12"},
        ValueCase{"Signed", "/typed/s32v", "-5", "-5", "-5"},
        ValueCase{"Double", "/typed/f64v", "0.5", "0.5", "0.5"},
        ValueCase{"ArrayFromNumber", "/typed/u16a", "5", "[5]", "[5]"},
        ValueCase{"ArrayShorter", "/typed/u16a", "[1,2,3]", "[1,2,3]", "[1,2,3]"},
        ValueCase{"ArrayFromRows", "/typed/f32a", "[[0.25,0.5],[1]]", "[0.25,0.5,1]", "[0.25,0.5,1]"},
        ValueCase{"MatrixFirstSix", "/typed/m23", "[1,2,3,4,5,6,7,8]", "[[1,2,3],[4,5,6]]", "[1,2,3,4,5,6]"},
        ValueCase{"MatrixFour", "/typed/m23", "[9,8,7,6]", "[[9,8,7],[6,5,6]]", "[9,8,7,6]"},
        ValueCase{"MatrixRows", "/typed/m23", "[[6,5,4],[3,2,1]]", "[[6,5,4],[3,2,1]]", "[6,5,4,3,2,1]"},
        ValueCase{"DynamicFive", "/typed/dyn1", "[1,2,3,4,5]", "[1,2,3,4,5]", "[1,2,3,4,5]"},
        ValueCase{"DynamicFromNumber", "/typed/dyn1", "3", "[3]", "[3]"},
        ValueCase{"DynamicEmpty", "/typed/dyn1", "[]", "[]", "[]"}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.label); });

TEST(BoardReplies, DynamicElementTakesTheAnswersSize)
{
    TypedDocument t;
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/dyn1", "[1,2,3,4,5]")));
    // A flat dynamic list is described as one row, so its length is found in size(1), not in
    // size(0).
    EXPECT_EQ(t.element("/typed/dyn1")->jsonAttr.size(0), 1);
    EXPECT_EQ(t.element("/typed/dyn1")->jsonAttr.size(1), 5);

    // A new capture, so the size line can only stem from the empty answer. That answer still
    // succeeds: the content becomes empty, as "DynamicEmpty" shows, but the recorded size stays at
    // the last non-empty one, 5.
    QtLogCapture log;
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/dyn1", "[]")));
    EXPECT_TRUE(logHasAny(log, "Incorrect size: ["));
    EXPECT_EQ(t.element("/typed/dyn1")->jsonAttr.size(1), 5);
}

TEST(BoardReplies, FixedArrayKeepsItsDeclaredSize)
{
    TypedDocument t;
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/names", "[\"a\",\"b\"]")));
    // Two names were written into an element declared for five. The declared size must survive,
    // because it is the limit at which later, longer answers are cut.
    EXPECT_EQ(t.element("/typed/names")->jsonAttr.size(1), 5);
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/m23", "[1,2,3,4]")));
    // Four values do not fill two rows of three, yet the shape stays 2 by 3.
    EXPECT_EQ(t.element("/typed/m23")->jsonAttr.size(0), 2);
    EXPECT_EQ(t.element("/typed/m23")->jsonAttr.size(1), 3);
}

// The second object is valid by itself, so an untouched u16v (still 60000) shows that it was
// skipped and not refused. The call reports success all the same.
TEST(BoardReplies, OnlyTheFirstElementOfTheAnswerIsApplied)
{
    TypedDocument t;
    ASSERT_TRUE(t.parser.getJsonParam(
        "[{\"path\":\"/typed/u8v\",\"value\":1},{\"path\":\"/typed/u16v\",\"value\":2}]"));
    EXPECT_EQ(t.element("/typed/u8v")->uintValue(), 1u);
    EXPECT_EQ(t.element("/typed/u16v")->uintValue(), 60000u);
}

TEST(BoardReplies, StructAnswerAppliesKnownMembersAndReportsOthers)
{
    TypedDocument t;
    QtLogCapture log;
    // The unknown member stands between two known ones: "y" must still be applied after "ghost" is
    // reported, and the answer as a whole counts as applied.
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/sub", "{\"x\":3,\"ghost\":1,\"y\":1.5}")));
    EXPECT_EQ(t.element("/typed/sub/x")->uintValue(), 3u);
    EXPECT_EQ(t.element("/typed/sub/y")->doubleValue(), 1.5);
    EXPECT_TRUE(logHas(log, {"Can not find element: ", "ghost"}));
}

TEST(BoardReplies, StructListAnswerResizesTheItems)
{
    TypedDocument t;
    // Three items at the start, so that the one-item answer really has to remove some.
    ASSERT_EQ(t.doc.GetGroupArray("/typed/items")->items.size(), 3);
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/items", "[{\"id\":9,\"gain\":[4,4,4],\"name\":\"q\"}]")));
    EXPECT_EQ(t.doc.GetGroupArray("/typed/items")->items.size(), 1);
    EXPECT_EQ(t.element("/typed/items/0/id")->uintValue(), 9u);
    EXPECT_EQ(t.jsonText("/typed/items"), "[{\"id\":9,\"gain\":[4,4,4],\"name\":\"q\"}]");
    // Dropping items has to update the tree, the lists and the path map together; this check would
    // show entries left over from the removed items.
    expectConsistent(t.doc);

    // An empty list is a valid answer for a list of structs and removes the last item, unlike for
    // a fixed array, where RefusedValues expects a refusal.
    ASSERT_TRUE(t.parser.getJsonParam(answer("/typed/items", "[]")));
    EXPECT_EQ(t.doc.GetGroupArray("/typed/items")->items.size(), 0);
    EXPECT_EQ(t.jsonText("/typed/items"), "[]");
}

// Values that do not fit their node: false, a line naming the path, no change.
struct RefusedCase
{
    const char *label;
    const char *path;
    const char *value;
};

class RefusedValues : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedValues, ChangeNothing)
{
    const RefusedCase &c = GetParam();
    TypedDocument t;
    const std::string before = documentText(t.doc);
    IQElement *element = t.doc.GetElement(c.path);
    // Struct and struct-list paths have no element, hence the null tests: for them the printed
    // document, and for lists also the item count, stand in for the cache.
    const std::string cacheBefore = element ? cacheOf(element) : std::string();
    // -1 marks a path that is no struct list. Zero could not serve, as it is a valid item count.
    const int items = t.doc.GetGroupArray(c.path) ? t.doc.GetGroupArray(c.path)->items.size() : -1;
    QtLogCapture log;
    EXPECT_FALSE(t.parser.getJsonParam(answer(c.path, c.value)));
    EXPECT_TRUE(logHasAny(log, c.path)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(documentText(t.doc), before);
    if (element)
        EXPECT_EQ(cacheOf(element), cacheBefore);
    if (items >= 0)
        EXPECT_EQ(t.doc.GetGroupArray(c.path)->items.size(), items);
}

// Several cases begin with a part that would fit, such as [1,"2",3] or ["a",1]. They pass only if
// the whole value is checked before any of it is stored. 4294967296 is one above the largest
// 32-bit value, which AppliedValues accepts. An empty array is refused for scalars and fixed
// arrays but is fine for dynamic ones.
INSTANTIATE_TEST_SUITE_P(
    BoardReplies, RefusedValues,
    ::testing::Values(RefusedCase{"ScalarEmptyArray", "/typed/u8v", "[]"},
                      RefusedCase{"StringEmptyArray", "/typed/label", "[]"},
                      RefusedCase{"FixedArrayEmpty", "/typed/u16a", "[]"},
                      RefusedCase{"FixedStringsEmpty", "/typed/names", "[]"},
                      RefusedCase{"StringFromNumber", "/typed/label", "7"},
                      RefusedCase{"StringsWithNumber", "/typed/names", "[\"a\",1]"},
                      RefusedCase{"EnumFromNumber", "/typed/mode", "1"},
                      RefusedCase{"EnumFromArray", "/typed/mode", "[\"on\"]"},
                      RefusedCase{"BoolFromText", "/typed/flag", "\"yes\""},
                      RefusedCase{"BoolFromArray", "/typed/flag", "[1]"},
                      RefusedCase{"UnsignedFromText", "/typed/u8v", "\"7\""},
                      RefusedCase{"UnsignedNegative", "/typed/u32v", "-1"},
                      RefusedCase{"UnsignedTooBig", "/typed/u32v", "4294967296"},
                      RefusedCase{"SignedFromObject", "/typed/s32v", "{\"v\":1}"},
                      RefusedCase{"SignedFromNull", "/typed/s16v", "null"},
                      RefusedCase{"DoubleFromBool", "/typed/f64v", "true"},
                      RefusedCase{"ArrayWithText", "/typed/f32a", "[1,\"2\",3]"},
                      RefusedCase{"ArrayWithObject", "/typed/u16a", "[1,{\"a\":2}]"},
                      RefusedCase{"RowsTooDeep", "/typed/m23", "[[[1,2,3]],[4,5,6]]"},
                      RefusedCase{"DynamicWithText", "/typed/dyn1", "[1,\"x\"]"},
                      RefusedCase{"StructFromArray", "/typed/sub", "[1]"},
                      RefusedCase{"StructFromNumber", "/typed/sub", "5"},
                      RefusedCase{"StructListFromObject", "/typed/items", "{\"id\":1}"},
                      RefusedCase{"StructListFromNumber", "/typed/items", "3"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.label); });

// A leaf whose type word is none of the handled ones.
IQElement *addUnknownLeaf(IQGroupFilter &doc)
{
    cJSON *attribute = cJSON_CreateString("type='blob'");
    // Five bytes hold "@odd" and its closing zero. The name comes from cJSON's own allocator
    // because cJSON_Delete releases it together with the node.
    attribute->string = static_cast<char *>(cJSON_malloc(5));
    memcpy(attribute->string, "@odd", 5);
    // The attribute is parsed from the node, so it has to be built before the node is deleted.
    const JsonAttr attr(attribute);
    cJSON_Delete(attribute);
    // A fatal ASSERT cannot be used in a function that returns a value. The callers therefore
    // check the returned pointer with ASSERT_NE before going on.
    EXPECT_TRUE(doc.AddObject("/typed/odd", attr, doc.rootGroup->jsonRoot));
    return doc.GetElement("/typed/odd");
}

TEST(BoardReplies, UnknownTypeWordIsRefused)
{
    TypedDocument t;
    // Fatal, because without the leaf the answer would be refused for an unknown path and the test
    // would not reach the type word.
    ASSERT_NE(addUnknownLeaf(t.doc), nullptr);
    QtLogCapture log;
    EXPECT_FALSE(t.parser.getJsonParam(answer("/typed/odd", "1")));
    EXPECT_TRUE(logHas(log, {"Unknown type: ", "blob"}));
}

// ---------------------------------------------------------------- members

TEST(BoardReplies, MembersOfAStructArriveOneByOne)
{
    TypedDocument t;
    QtLogCapture log;
    // One answer mixes leaves of several types with a nested struct and a length companion, so the
    // members after a skipped one must still be applied.
    ASSERT_TRUE(t.parser.getJsonParamForNoGroupParam(
        answer("/typed", "{\"u8v\":3,\"sub\":{\"x\":1},\"f32a_len\":4,\"mode\":\"auto\",\"flag\":0,\"m23\":[[7]]}")));
    EXPECT_EQ(t.element("/typed/u8v")->uintValue(), 3u);
    EXPECT_EQ(t.element("/typed/mode")->stringValue(), "auto");
    EXPECT_FALSE(t.element("/typed/flag")->boolValue());
    // A single 7 replaces the first cell and the other five keep their values, the same partial
    // fill as in "MatrixFour".
    EXPECT_EQ(t.jsonText("/typed/m23"), "[[7,2,3],[4,5,6]]");
    // The struct child is skipped with its line, the length companion silently.
    EXPECT_TRUE(logHas(log, {"Can not find element: ", "sub"}));
    EXPECT_FALSE(logHasAny(log, "f32a_len"));
    // The answer offered x = 1. The old 7 shows that this entry point does not descend into child
    // structs, while getJsonParam does fill a struct addressed by its own path.
    EXPECT_EQ(t.element("/typed/sub/x")->uintValue(), 7u);
}

struct MemberRefusal
{
    const char *label;
    const char *path;
    const char *value;
    // Either a fixed message or, for a bad member, the full path of that member, which differs
    // from the path in the answer.
    const char *line;
};

class MemberAnswerRefusals : public ::testing::TestWithParam<MemberRefusal>
{
};

TEST_P(MemberAnswerRefusals, ChangeNothing)
{
    const MemberRefusal &c = GetParam();
    TypedDocument t;
    const std::string before = documentText(t.doc);
    QtLogCapture log;
    EXPECT_FALSE(t.parser.getJsonParamForNoGroupParam(answer(c.path, c.value)));
    EXPECT_TRUE(logHasAny(log, c.line)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(documentText(t.doc), before);
}

// In "BadMemberValue" u8v fits and comes before the bad u16v, and still the document must not
// change. So the member values have to be checked before the first one is stored.
INSTANTIATE_TEST_SUITE_P(
    BoardReplies, MemberAnswerRefusals,
    ::testing::Values(MemberRefusal{"NoMembers", "/typed/sub", "{}", "Can not find any child node."},
                      MemberRefusal{"NotAnObject", "/typed/sub", "[1,2]", "Can not find any child node."},
                      MemberRefusal{"NotAStruct", "/typed/u8v", "{\"a\":1}", "This function only support struct input."},
                      MemberRefusal{"StructList", "/typed/items", "{\"id\":1}",
                                    "This function only support struct input."},
                      MemberRefusal{"BadMemberValue", "/typed", "{\"u8v\":1,\"u16v\":\"x\"}", "/typed/u16v"}),
    [](const ::testing::TestParamInfo<MemberRefusal> &info) { return std::string(info.param.label); });

// Differs from a bad member value, which leaves everything as it was: here u8v, ahead of the
// unknown type, is already applied and stays at 1, while u16v behind it keeps 60000. The order of
// the members in the answer is therefore part of the test.
TEST(BoardReplies, UnknownMemberTypeStopsWhereItStands)
{
    TypedDocument t;
    ASSERT_NE(addUnknownLeaf(t.doc), nullptr);
    QtLogCapture log;
    EXPECT_FALSE(t.parser.getJsonParamForNoGroupParam(answer("/typed", "{\"u8v\":1,\"odd\":2,\"u16v\":3}")));
    EXPECT_TRUE(logHas(log, {"Unknown type: ", "blob"}));
    EXPECT_EQ(t.element("/typed/u8v")->uintValue(), 1u);
    EXPECT_EQ(t.element("/typed/u16v")->uintValue(), 60000u);
}

} // namespace
