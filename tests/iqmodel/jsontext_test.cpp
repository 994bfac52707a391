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
    int foreign;
};

void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }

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
    int foreign = -1;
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
    cJSON *root = iqjson::parse(QStringLiteral(R"({"s":"\u00e9\u76f8\ud83d\ude00"})"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(iqjson::textOf(cJSON_GetObjectItemCaseSensitive(root, "s")->valuestring),
              QString::fromUtf8("\xC3\xA9\xE7\x9B\xB8\xF0\x9F\x98\x80"));
    EXPECT_EQ(iqjson::print(root), QByteArray("{\"s\":\"\xC3\xA9\xE7\x9B\xB8\xF0\x9F\x98\x80\"}"));
    cJSON_Delete(root);
    EXPECT_EQ(iqjson::parse(QString()), nullptr);
    EXPECT_EQ(iqjson::print(nullptr), QByteArray());
}

} // namespace
