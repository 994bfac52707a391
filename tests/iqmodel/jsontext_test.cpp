// The UTF-8 rule of the text crossings: which bytes pass as they are and which are taken as
// the Latin-1 characters they code.
#include "jsontext.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <ostream>

namespace {

struct Utf8Case {
    const char *name;
    QByteArray in;
    QByteArray out;
    // Number of input bytes that were taken as Latin-1 characters; 0 means the input was valid as
    // it stood.
    int foreign;
};

void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }

// A byte that is not part of a valid sequence becomes the two-byte form of its Latin-1 character:
// E9 gives C3 A9 and counts as one. A bad sequence is converted byte by byte, so the overlong C0
// AF gives C3 80 C2 AF and counts as two. In CutBeforeAnotherCharacter the valid C3 A9 after the
// cut stays whole. The literal "a\x80" "b" is in two pieces because b is a hex digit and would be
// read as part of the escape.
const Utf8Case kCases[] = {
    {"Ascii", "plain {\"a\":1}", "plain {\"a\":1}", 0},
    {"EveryLength", "\xC3\xA9 \xE7\x9B\xB8 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\xC3\xA9 \xE7\x9B\xB8 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", 0},
    {"Latin1Byte", "caf\xE9", "caf\xC3\xA9", 1},
    {"LoneContinuation", "a\x80" "b", "a\xC2\x80" "b", 1},
    {"OverlongSlash", "\xC0\xAF", "\xC3\x80\xC2\xAF", 2},
    {"OverlongThreeBytes", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF", 3},
    {"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", 3},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", 4},
    {"CutAtTheEnd", "ok\xE7\x9B", "ok\xC3\xA7\xC2\x9B", 2},
    {"CutBeforeAnotherCharacter", "\xE7\x9B\xC3\xA9", "\xC3\xA7\xC2\x9B\xC3\xA9", 2},
};

class ValidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8, KeepsValidSequencesAndTakesOtherBytesAsLatin1)
{
    const Utf8Case &c = GetParam();
    // Starts at -1, so a call that left the counter unset would not pass for a count of 0.
    int foreign = -1;
    // Compared as hex text, so a failure shows the bytes even where they cannot be displayed.
    EXPECT_EQ(iqjson::validUtf8(c.in, &foreign).toHex(' ').toStdString(), c.out.toHex(' ').toStdString());
    EXPECT_EQ(foreign, c.foreign);
    // What comes out is valid: a second pass changes nothing.
    EXPECT_EQ(iqjson::validUtf8(c.out, &foreign), c.out);
    EXPECT_EQ(foreign, 0);
}

INSTANTIATE_TEST_SUITE_P(JsonText, ValidUtf8, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Utf8Case> &info) { return std::string(info.param.name); });

// Escapes become the characters they name; the print holds them as UTF-8.
TEST(JsonText, EscapesPrintAsTheirCharacters)
{
    // The raw string leaves the escapes for the JSON parser. The last two, d83d and de00, are a
    // surrogate pair and must become one four-byte character, F0 9F 98 80.
    const iqjson::Parsed parsed = iqjson::parse(QStringLiteral(R"({"s":"\u00e9\u76f8\ud83d\ude00"})"));
    const cJSON *root = parsed.tree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(iqjson::textOf(cJSON_GetObjectItemCaseSensitive(root, "s")->valuestring),
              QString::fromUtf8("\xC3\xA9\xE7\x9B\xB8\xF0\x9F\x98\x80"));
    EXPECT_EQ(iqjson::print(root), QByteArray("{\"s\":\"\xC3\xA9\xE7\x9B\xB8\xF0\x9F\x98\x80\"}"));
    // A null tree prints as an empty array of bytes.
    EXPECT_EQ(iqjson::print(nullptr), QByteArray());
}

// One document each: accepted (what empty) or refused with what, where and the excerpt.
struct WholeCase {
    const char *name;
    QByteArray bytes; // as a file or board answer holds them
    // An empty text means that the value is accepted; the three fields below are then not
    // compared.
    const char *what;
    int line;
    // Counted from 1 in characters, not bytes. In ColumnsCountCharacters a three-byte character
    // counts once, which puts the x at column 10.
    int column;
    // Some rows point into the byte arrays defined below, which are built before the table and
    // must last as long as it does.
    const char *excerpt;
};

void PrintTo(const WholeCase &c, std::ostream *os) { *os << c.name; }

// The closing brace is the fault: one bracket, 90 characters of repeated items, then 2 and ] put
// it at column 94. The excerpt begins at column 71, because the blank at the cut edge is dropped.
const QByteArray kLongLine = "[" + QByteArray("1, ").repeated(30) + "2]}";
// Excerpts of a fault deep in a long line: 24 characters on each side of it.
const QByteArray kDeepExcerpt = "..." + QByteArray(25, '[') + QByteArray(23, ']') + "...";
// The fault is the opening brace at column 4996, since the outer bracket is level 1 and 999
// objects of five characters come before it. The 24 characters before it and the 24 from it onward
// make up the text between the dots.
const QByteArray kDeepObjectExcerpt = "...\"a\":" + QByteArray("{\"a\":").repeated(6) + "1" + QByteArray(13, '}') + "...";
// The fault is the 2 at column 4. The line starts less than 24 characters before it, so there are
// no dots in front.
const QByteArray kSyntaxBeforeDepthExcerpt = "[1 2" + QByteArray(23, '[') + "...";

// Positions point at the fault itself: for 1e999 the first digit, for a bad escape its backslash,
// for a text cut inside a name the opening quote. Paths count array items from 0, as in /gain/1.
// With several faults the earliest is reported, and 1000 levels pass where 1001 do not. NUL bytes
// appear as blanks in the excerpt. Rows that hold one give the length, because a QByteArray built
// from a plain literal would stop at it.
const WholeCase kWholeCases[] = {
    {"WholeValue", "{\"a\": [1, 2], \"b\": {\"c\": \"x\"}}", "", 0, 0, ""},
    {"WholeValueInBlanks", "\n\t {\"a\": 1} \r\n\n", "", 0, 0, ""},
    {"Scalar", "-12.5e3", "", 0, 0, ""},
    {"RepeatedNamesAreKept", "{\"a\": 1, \"a\": 2}", "", 0, 0, ""},
    {"TrailingText", "{\"a\":1}garbage", "text after the end of the value", 1, 8, "{\"a\":1}garbage"},
    {"TwoValues", "{\"a\":1}\n{\"b\":2}\n", "text after the end of the value", 2, 1, "{\"b\":2}"},
    {"StrayBrace", "{\n  \"m\": [1]},\n  \"s\": 2\n}\n", "text after the end of the value", 2, 12, "\"m\": [1]},"},
    {"NulAfterTheValue", QByteArray("{}\0{}", 5), "text after the end of the value", 1, 4, "{} {}"},
    {"CutShort", "{\"a\": [1,\n  2", "the text ends before the value is complete", 2, 4, "2"},
    {"CutShortInAName", "{\"a\": 1,\n \"resol", "the text ends before the value is complete", 2, 8, "\"resol"},
    {"CutShortAfterAName", "{\"a\": 1,\n \"b\"", "the text ends before the value is complete", 2, 5, "\"b\""},
    {"MissingColon", "{\"a\"}", "a syntax error", 1, 5, "{\"a\"}"},
    {"TrailingComma", "{\"a\": 1,}", "a syntax error", 1, 9, "{\"a\": 1,}"},
    {"MissingComma", "[1,\n 2 3]", "a syntax error", 2, 4, "2 3]"},
    {"OverflowingNumber", "{\"gain\": [1,\n  1e999]}", "the number 1e999 at /gain/1 is beyond the range of a double",
     2, 3, "1e999]}"},
    {"OverflowingNegative", "[-2.5E+400]", "the number -2.5E+400 at /0 is beyond the range of a double", 1, 2,
     "[-2.5E+400]"},
    {"OverflowingScalar", "1e999", "the number 1e999 at / is beyond the range of a double", 1, 1, "1e999"},
    {"NulEscape", "{\"name\": \"cam\\u0000era\"}", "a \\u0000 escape in a string", 1, 14, "{\"name\": \"cam\\u0000era\"}"},
    {"NulEscapeInAName", "{\"x\\u0000y\": 1}", "a \\u0000 escape in a string", 1, 4, "{\"x\\u0000y\": 1}"},
    {"BadEscape", "{\"name\": \"cam\\u00zzera\"}", "a \\u escape without four hex digits", 1, 14,
     "{\"name\": \"cam\\u00zzera\"}"},
    {"NulCharacter", QByteArray("{\"a\":\"x\0y\"}", 11), "a NUL character in a string", 1, 8, "{\"a\":\"x y\"}"},
    {"EarlierFaultFirst", "[1e999, \"\\u0000\"]", "the number 1e999 at /0 is beyond the range of a double", 1, 2,
     "[1e999, \"\\u0000\"]"},
    {"NulBetweenMembers", QByteArray("{\"a\": 1,\0 \"b\": 2}", 17), "a NUL byte outside a string", 1, 9,
     "{\"a\": 1,  \"b\": 2}"},
    {"NulAfterTheLastValue", QByteArray("{\"a\": 1}\n\0", 10), "a NUL byte outside a string", 2, 1, ""},
    {"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}", "a second byte-order mark", 1, 1, "{\"a\": 1}"},
    {"NestedTooDeep", QByteArray(1001, '[') + QByteArray(1001, ']'), "nesting deeper than 1000 levels", 1, 1001,
     kDeepExcerpt.constData()},
    {"ObjectsNestedTooDeep", "[\n" + QByteArray("{\"a\":").repeated(1001) + "1" + QByteArray(1001, '}') + "]",
     "nesting deeper than 1000 levels", 2, 4996,
     kDeepObjectExcerpt.constData()},
    {"NestedToTheLimit", QByteArray(1000, '[') + QByteArray(1000, ']'), "", 0, 0, ""},
    {"SyntaxErrorBeforeTheDepth", "[1 2" + QByteArray(1001, '[') + QByteArray(1001, ']') + "]", "a syntax error", 1, 4,
     kSyntaxBeforeDepthExcerpt.constData()},
    {"LeadingZerosAreKept", "{\"a\": 007}", "", 0, 0, ""},
    {"NumberEndingInAPointIsKept", "[2.]", "", 0, 0, ""},
    {"RawTabInAStringIsKept", "{\"a\": \"x\ty\"}", "", 0, 0, ""},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"a\": 1}", "", 0, 0, ""},
    {"ByteOrderMarkIsNoColumn", "\xEF\xBB\xBF{}x", "text after the end of the value", 1, 3, "{}x"},
    {"ColumnsCountCharacters", "{\"\xE5\x90\x8D\": 1} x", "text after the end of the value", 1, 10,
     "{\"\xE5\x90\x8D\": 1} x"},
    {"LongLineExcerpt", kLongLine, "text after the end of the value", 1, 94, "...1, 1, 1, 1, 1, 1, 1, 2]}"},
    {"WhitespaceOnly", " \n\t ", "only blanks, no value", 2, 3, ""},
    {"Empty", "", "the text is empty", 1, 1, ""},
};

class WholeValue : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeValue, AcceptsOneValueOrRefusesWithWhatAndWhere)
{
    const WholeCase &c = GetParam();
    const iqjson::Parsed parsed = iqjson::parse(iqjson::decodeText(c.bytes));
    EXPECT_EQ(parsed.refusal().what.toStdString(), c.what);
    // The tree is null exactly when the text is refused, so a caller may test either one.
    EXPECT_EQ(parsed.refused(), parsed.tree() == nullptr);
    if (!parsed.refused())
        return;
    EXPECT_EQ(parsed.refusal().line, c.line);
    EXPECT_EQ(parsed.refusal().column, c.column);
    EXPECT_EQ(parsed.refusal().excerpt.toStdString(), c.excerpt);
}

INSTANTIATE_TEST_SUITE_P(JsonText, WholeValue, ::testing::ValuesIn(kWholeCases),
                         [](const ::testing::TestParamInfo<WholeCase> &info) { return std::string(info.param.name); });

// The source name given to describe opens the message. An empty text has no excerpt, so the part
// with "near" is left out.
TEST(JsonText, RefusalNamesTheSourceLineColumnAndExcerpt)
{
    const iqjson::Parsed parsed = iqjson::parse(QStringLiteral("{\"a\":1}\n{\"b\":2}"));
    EXPECT_EQ(parsed.refusal().describe(QStringLiteral("iq.json")),
              QStringLiteral("iq.json is not valid JSON at line 2, column 1: text after the end of the value, "
                             "near `{\"b\":2}`"));
    EXPECT_EQ(iqjson::parse(QString()).refusal().describe(QStringLiteral("e.json")),
              QStringLiteral("e.json is not valid JSON at line 1, column 1: the text is empty"));
}

// What cJSON lets through and stored files may hold keeps its value: leading zeros, a number
// ending in a point, a raw tab in a string.
TEST(JsonText, LenientFormsKeepTheirValues)
{
    const iqjson::Parsed parsed = iqjson::parse(QStringLiteral("{\"a\": 007, \"b\": 2., \"c\": \"x\ty\"}"));
    ASSERT_NE(parsed.tree(), nullptr);
    // 007 is stored as the number 7 and 2. as 2, so the original spelling is lost on printing. The
    // raw tab is kept in the string and printed as an escape.
    EXPECT_EQ(iqjson::print(parsed.tree()), QByteArray("{\"a\":7,\"b\":2,\"c\":\"x\\ty\"}"));
}

// A leading byte-order mark is a character of the text, so that a second one is seen.
TEST(JsonText, DecodedTextKeepsTheByteOrderMark)
{
    // The three bytes EF BB BF decode to the one character U+FEFF. Dropping it here would make the
    // TwoByteOrderMarks row look like a text with a single mark.
    EXPECT_EQ(iqjson::decodeText("\xEF\xBB\xBF{}"), QString(QChar(0xFEFF)) + QStringLiteral("{}"));
}

// The value in repeated members stays as cJSON keeps it, every member in order.
TEST(JsonText, TakenTreeBelongsToTheCaller)
{
    iqjson::Parsed parsed = iqjson::parse(QStringLiteral("{\"a\": 1, \"a\": 2}"));
    // Hands over ownership: parsed gives a null tree from here on, and the test has to free the
    // root itself.
    cJSON *root = parsed.take();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(parsed.tree(), nullptr);
    EXPECT_EQ(iqjson::print(root), QByteArray("{\"a\":1,\"a\":2}"));
    cJSON_Delete(root);

    iqjson::Parsed moved = iqjson::parse(QStringLiteral("[1]"));
    iqjson::Parsed other = std::move(moved);
    // Moving empties the source, so the tree has one owner and is freed once.
    EXPECT_EQ(moved.tree(), nullptr);
    ASSERT_NE(other.tree(), nullptr);
    EXPECT_EQ(iqjson::print(other.tree()), QByteArray("[1]"));
}

} // namespace
