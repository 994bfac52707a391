/*
 * Tests the text form of parameter tables and the checks that refuse a text or a page. On the text
 * side, lines are split into tokens, values are checked against their declared type, and DatReader
 * yields sections one by one until the end or the first fault. On the page side, HTML is parsed
 * into a node tree, written back as text, and asked where the parse stopped and which value cannot
 * be used. The larger groups share one pattern: a case struct, a function that builds the cases,
 * and a parameterized test that compares exact texts.
 */
#include "iq_test_paths.h"
#include "param_dat.h"
#include "param_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

// ---------------------------------------------------------------------------
// Tokenizer.

struct TokenCase {
    const char* label;
    // Written without the closing zero, which the test adds. CR and LF are part of the line where
    // the case needs them.
    std::string line;
    // Expected in line order and without the enclosing quotes; a blank line gives none.
    std::vector<std::string> tokens;
};

std::ostream& operator<<(std::ostream& os, const TokenCase& c) { return os << c.label; }

// A blank follows the last word too, so the line also covers a blank right before the line end.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "w" + std::to_string(i) + " ";
    return s + "\n";
}

// Builds what is expected of words(): the line of 130 words is compared with word_tokens(128),
// which shows that words past the limit are dropped and are not an error.
std::vector<std::string> word_tokens(int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back("w" + std::to_string(i));
    return t;
}

// A quote opens a token that runs to the next quote, blanks included. The closing quote ends the
// token even when a word follows without a blank, so "x"y gives x and y. An unclosed quote takes
// the rest of the line, and its line end stays in the token. Two quotes together give an empty
// token, so an empty cell can be written without shifting the cells after it.
std::vector<TokenCase> token_cases() {
    return {
        {"quoted header cells", "\"ISO\" \"50\" \"100\"\n", {"ISO", "50", "100"}},
        {"tab, two blanks and CR LF", "a\tb  c\r\n", {"a", "b", "c"}},
        {"quoted token with blanks", "\"a b\"\tc\n", {"a b", "c"}},
        {"two quotes make an empty token", "x \"\" y\n", {"x", "", "y"}},
        {"quoted word glued to a plain word", "\"x\"y z\n", {"x", "y", "z"}},
        {"unclosed quote runs to the end", "a \"bc d\n", {"a", "bc d\n"}},
        {"commas are ordinary", "1,2 3\n", {"1,2", "3"}},
        {"blank line", "\n", {}},
        {"CR only", "\r\n", {}},
        {"no line end", "p q", {"p", "q"}},
        {"130 words give 128 tokens", words(130), word_tokens(128)},
    };
}

class TokenizerTest : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTest, Splits) {
    const TokenCase& c = GetParam();
    // split_dat_tokens takes a plain char pointer without a length, so the case gets its own
    // writable copy that ends with a zero.
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back('\0');
    // There is room for kDatMaxTokens pointers, and the splitter is not told the size. Its own
    // limit has to hold, or the 130-word case would write past the array.
    char* tokens[kDatMaxTokens];
    const int n = split_dat_tokens(line.data(), tokens);
    // Copied into strings so that the comparison is by content; the array itself holds pointers.
    std::vector<std::string> got(tokens, tokens + n);
    EXPECT_EQ(got, c.tokens);
}

INSTANTIATE_TEST_SUITE_P(Lines, TokenizerTest, testing::ValuesIn(token_cases()), label_name<TokenCase>);

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit, so "50.0" gives 50. Text without a leading number gives 0, as does null, so a result of 0
// does not tell a real zero from a word.
TEST(ParamDat, LeadingIntegersSaturate) {
    EXPECT_EQ(param_leading_integer("  -12abc"), -12);
    EXPECT_EQ(param_leading_integer("50.0"), 50);
    EXPECT_EQ(param_leading_integer("ISO"), 0);
    EXPECT_EQ(param_leading_integer("+7"), 7);
    // This number needs more than 64 bits. The result stops at the nearest limit and keeps the
    // sign, where plain arithmetic would overflow.
    EXPECT_EQ(param_leading_integer("99999999999999999999999"), LLONG_MAX);
    EXPECT_EQ(param_leading_integer("-99999999999999999999999"), LLONG_MIN);
    // 99999999999 fits a long long but not an int, so this limit is that of the narrower function.
    EXPECT_EQ(param_leading_int("99999999999"), INT_MAX);
    EXPECT_EQ(param_leading_int("-99999999999"), INT_MIN);
    EXPECT_EQ(param_leading_integer(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Values checked against their declared type.

struct NumberCase {
    const char* label;
    // Null stands for a value without a declared type, which is then not checked, as with a type
    // name that the check does not know.
    const char* dtype;
    // Null is treated like an empty text: both are quoted as "" in the fault of an int.
    const char* text;
    const char* fault;  // "" when the text is a number of the type
};

// An int may carry a fraction but no exponent: 50.0 passes and 1e5 does not. The range is checked
// on the whole part, so 2147483647.99 passes and 2147483648 fails. A char is checked as a number,
// not as a letter. For a float, a number too small to hold is accepted while one too large is a
// fault, and the words inf and nan are no numbers.
std::vector<NumberCase> number_cases() {
    // The last case has 70 digits, and the fault quotes the first 64 of them followed by three
    // dots, so a long value cannot make the message grow with it.
    return {
        {"IntPlain", "int", "256", ""},
        {"IntSignsAndBlanks", "int", " -12\r\n", ""},
        {"IntPlus", "int", "+7", ""},
        {"IntLowest", "int", "-2147483648", ""},
        {"IntHighest", "int", "2147483647", ""},
        {"IntWord", "int", "abc", "\"abc\" is not an int"},
        {"IntExponent", "int", "1e999", "\"1e999\" is not an int"},
        {"IntDecimal", "int", "50.0", ""},
        {"IntFraction", "int", "0.25", ""},
        {"IntPointAlone", "int", ".", "\".\" is not an int"},
        {"IntHighestWithFraction", "int", "2147483647.99", ""},
        {"IntSmallExponent", "int", "1e5", "\"1e5\" is not an int"},
        {"IntTrailingWord", "int", "12abc", "\"12abc\" is not an int"},
        {"IntEmpty", "int", "", "\"\" is not an int"},
        {"IntMissing", "int", nullptr, "\"\" is not an int"},
        {"IntSignAlone", "int", "-", "\"-\" is not an int"},
        {"IntBelow", "int", "-2147483649", "\"-2147483649\" is outside the range of an int"},
        {"IntAbove", "int", "2147483648", "\"2147483648\" is outside the range of an int"},
        {"Int30Digits", "int", "123456789012345678901234567890",
         "\"123456789012345678901234567890\" is outside the range of an int"},
        {"CharAsInt", "char", "-6", ""},
        {"CharWord", "char", "x", "\"x\" is not a char"},
        {"Uint32Highest", "uint32", "4294967295", ""},
        {"Uint32Above", "uint32", "4294967296", "\"4294967296\" is outside the range of a uint32"},
        {"Uint32Negative", "uint32", "-1", "\"-1\" is outside the range of a uint32"},
        {"FloatPlain", "float", "0.125", ""},
        {"FloatExponent", "float", "-1.5e-3", ""},
        {"FloatLeadingPoint", "float", ".5", ""},
        {"FloatWhole", "float", "3", ""},
        {"FloatTiny", "float", "1e-400", ""},
        {"FloatTooLarge", "float", "1e39", "\"1e39\" is outside the range of a float"},
        {"FloatBeyondDouble", "float", "1e400", "\"1e400\" is outside the range of a float"},
        {"FloatInfinity", "float", "inf", "\"inf\" is not a float"},
        {"FloatNan", "float", "nan", "\"nan\" is not a float"},
        {"FloatWord", "float", "abc", "\"abc\" is not a float"},
        {"FloatTwoNumbers", "float", "1.0 2.0", "\"1.0 2.0\" is not a float"},
        {"ExpWide", "exp", "1e300", ""},
        {"ExpBeyondDouble", "exp", "-1e999", "\"-1e999\" is outside the range of an exp"},
        {"StringHoldsAnything", "string", "abc", ""},
        {"UnknownTypeHoldsAnything", "bool", "abc", ""},
        {"NoTypeHoldsAnything", nullptr, "abc", ""},
        {"LongTextCut", "int", "1234567890123456789012345678901234567890123456789012345678901234567890",
         "\"1234567890123456789012345678901234567890123456789012345678901234...\" is outside the range of an "
         "int"},
    };
}

class NumberTest : public testing::TestWithParam<NumberCase> {};

// The whole fault text is compared, so the cases also fix its wording: the quoted value first,
// then the reason, with the article that fits the type, as in "an int" and "a uint32".
TEST_P(NumberTest, TextIsANumberOfItsTypeOrNamedAsWritten) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(param_number_fault(c.text, c.dtype), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Values, NumberTest, testing::ValuesIn(number_cases()), label_name<NumberCase>);

// ---------------------------------------------------------------------------
// Section reader: a text form and the sections it yields.

std::string describe(const std::string& text) {
    // Folds the sections of a text into one string such as "1:title A | 2:register r int =5", so
    // that a case can state the order, the lines and the content of its sections at once.
    DatReader reader(text.data(), text.size(), "config.dat");
    DatSection s;
    std::string out;
    for (;;) {
        // The same section object is passed to each call, so the fields read below must be those
        // of the returned kind; the others may be left from an earlier section.
        const DatSectionKind kind = reader.next(&s);
        if (kind == DatSectionKind::End) break;
        if (!out.empty()) out += " | ";
        out += std::to_string(s.line) + ":";
        if (kind == DatSectionKind::Title) out += "title " + s.name;
        if (kind == DatSectionKind::Register) out += "register " + s.name + " " + s.dtype + " =" + s.value;
        if (kind == DatSectionKind::Malformed) {
            out += "malformed " + s.error;
            // The reader is not called again after a fault, so a result holds at most one fault
            // and it stands last, after the sections read before it.
            break;
        }
        if (kind == DatSectionKind::Table) {
            const ParamTable& t = s.table;
            out += "table " + t.name + " " + t.dtype + " " + std::to_string(t.rows) + "x" + std::to_string(t.cols) +
                   " " + std::to_string(t.hhead) + " " + std::to_string(t.vhead) + " [";
            // The loops run over the declared size and not over the stored cells, so the missing
            // cells of a short row show as empty: three words in a table of 5 columns give
            // "disable,close,close,,".
            for (int r = 0; r < t.rows; ++r) {
                for (int c = 0; c < t.cols; ++c) out += (c ? "," : "") + t.cell(r, c);
                if (r + 1 < t.rows) out += ";";
            }
            out += "]";
        }
    }
    return out;
}

struct ReaderCase {
    const char* label;
    std::string text;
    // In the form that describe() builds; empty when the text holds no section, which is not a
    // fault for the reader.
    std::string sections;
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c) { return os << c.label; }

// A section line is known by its first letters with no blank before them, so "tables" opens a
// table while an indented table line is free text. Free text between sections is skipped. Rows and
// value lines are taken by their position, so a row may read "title" or "register" without opening
// a section, and a blank line after a table line is its first row.
std::vector<ReaderCase> reader_cases() {
    // Longer than the 1022 characters a line may have. As free text such a line is no fault, but
    // what follows on the same line, here a title, is not seen as a section.
    const std::string long_row(1100, 'x');
    // The limit of 1022 characters takes in the line end, even one that is not there. A title line
    // without it passes with 1021 characters, "title", a blank and 1015 letters, and is refused
    // with 1022. A declared row count is held against the rows found, and the fault names both. A
    // count that fits no int, such as 99999999999999999999, is quoted as it was written.
    return {
        {"sections in file order",
         "\n\n\ntitle \"BLC\"\n\ntable \"black_level\" \"int\" 2 2 0 1\nR_BLACK_LEVEL 64 \nGR_BLACK_LEVEL 65 \n\n"
         "register \"blc_en\" \"int\"\n1\n\ntitle \"X\"\n",
         "4:title BLC | 6:table black_level int 2x2 0 1 [R_BLACK_LEVEL,64;GR_BLACK_LEVEL,65] | "
         "10:register blc_en int =1 | 13:title X"},
        {"last row and final title without more lines", "table t string 1 1 0 0\nv\ntitle \"M\"\n",
         "1:table t string 1x1 0 0 [v] | 3:title M"},
        {"indented table ignored, tables accepted", "  table t int 1 1 0 0\ntables u string 1 1 0 0\nx\n",
         "2:table u string 1x1 0 0 [x]"},
        {"row lines are never classified", "table t string 2 1 0 0\ntitle\nregister\n",
         "1:table t string 2x1 0 0 [title;register]"},
        {"free text and no comment syntax", "# table\nhello\n\n", ""},
        {"value is the first word", "register \"r\" \"int\"\n  12 34\n", "1:register r int =12"},
        {"quoted value keeps its quote", "register r string\n\"a b\"\n", "1:register r string =\"a"},
        {"empty value line", "register r int\n\n", "1:register r int ="},
        {"blank line is the first row", "table t int 2 2 0 0\n\n1 2\n", "1:table t int 2x2 0 0 [,;1,2]"},
        {"byte-order mark loses the first line", "\xEF\xBB\xBFtitle \"A\"\ntitle \"B\"\n", "2:title B"},
        {"CR LF lines", "title \"A\"\r\ntable t string 1 2 0 0\r\n\"x\" y\r\nregister r int\r\n5\r\n",
         "1:title A | 2:table t string 1x2 0 0 [x,y] | 4:register r int =5"},
        {"empty record has 0 rows", "table \"awb_parameter\" \"int\" 0 5 0 1\ntitle \"N\"\n",
         "1:table awb_parameter int 0x5 0 1 [] | 2:title N"},
        {"short row padded, long row cut", "table \"pipeline\" \"string\" 2 5 0 0\n disable  close close\na b c d e f\n",
         "1:table pipeline string 2x5 0 0 [disable,close,close,,;a,b,c,d,e]"},
        {"counts read from the start of a token", "table t string 1x 2abc 0 0\nv w\n", "1:table t string 1x2 0 0 [v,w]"},
        {"long free-text line goes on as the next line", long_row + "title \"A\"\n", ""},
        {"title line needs 2 tokens", "\ntitle\n", "2:malformed config.dat:2: title line needs 2 tokens"},
        {"register line needs 3 tokens", "register r\n1\n", "1:malformed config.dat:1: register line needs 3 tokens"},
        {"table line needs 7 tokens", "title A\ntable t int 1 1 0\nx\n",
         "1:title A | 2:malformed config.dat:2: table line needs 7 tokens"},
        {"negative row count", "table t int -1 2 0 0\n", "1:malformed config.dat:1: table \"t\" has a negative count"},
        {"negative header count", "table t int 1 2 0 -1\nx\n",
         "1:malformed config.dat:1: table \"t\" has a negative count"},
        {"more than 128 columns", "table t int 1 129 0 0\nx\n",
         "1:malformed config.dat:1: table \"t\" has more than 128 columns"},
        {"input ends inside the rows", "table t string 3 1 0 0\na\nb\n",
         "1:malformed config.dat:1: input ends inside table \"t\" after 2 of 3 rows"},
        {"declared rows longer than the body of empty lines",
         "table t int 1000000 128 0 0\n" + std::string(200000, '\n'),
         "1:malformed config.dat:1: input ends inside table \"t\" after 200000 of 1000000 rows"},
        {"huge declared row count", "table t string 2147483647 1 0 0\na\n",
         "1:malformed config.dat:1: input ends inside table \"t\" after 1 of 2147483647 rows"},
        {"row count beyond an int named as written", "table t string 99999999999999999999 1 0 0\na\n",
         "1:malformed config.dat:1: input ends inside table \"t\" after 1 of 99999999999999999999 rows"},
        {"input ends before the value", "register r int\n",
         "1:malformed config.dat:1: input ends before the value of register \"r\""},
        {"value longer than 63 characters", "register r int\n" + std::string(64, '7') + "\n",
         "1:malformed config.dat:2: value of register \"r\" longer than 63 characters"},
        {"value of 63 characters", "register r string\n" + std::string(63, '7') + "\n",
         "1:register r string =" + std::string(63, '7')},
        {"row line over 1022 characters", "table t int 1 1 0 0\n" + long_row + "\n",
         "1:malformed config.dat:2: line longer than 1022 characters"},
        {"section line over 1022 characters", "title " + long_row + "\n",
         "1:malformed config.dat:1: line longer than 1022 characters"},
        {"last line without line end of 1022 characters", "table t int 1 1 0 0\n" + std::string(1022, 'y'),
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        // A last line without a line end is read as with one when it can be whole; where it
        // cannot, the file was cut there.
        {"cut inside a keyword", "title \"A\"\nregister r int\n5\n\n\ntab",
         "1:title A | 2:register r int =5 | 6:malformed config.dat:6: input ends inside the keyword \"tab\": the file is "
         "cut"},
        {"cut inside the first letter of a keyword", "title \"A\"\n\nt",
         "1:title A | 3:malformed config.dat:3: input ends inside the keyword \"t\": the file is cut"},
        {"cut inside another keyword", "title \"A\"\nregis",
         "1:title A | 2:malformed config.dat:2: input ends inside the keyword \"regis\": the file is cut"},
        {"cut after a keyword", "title \"A\"\ntitle",
         "1:title A | 2:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"free text between sections without line end", "title \"A\"\n\n# gains of the n", "1:title A"},
        {"cut inside a quoted title", "title \"A\"\ntitle \"AW",
         "1:title A | 2:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"title with its name without line end", "title \"A\"\ntitle AWB", "1:title A | 2:title AWB"},
        {"quoted title without line end", "title \"A\"\ntitle \"AWB\"", "1:title A | 2:title AWB"},
        {"table line short of its tokens", "title \"A\"\ntable t int 2 3",
         "1:title A | 2:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"table line without its rows", "table t int 2 3 0 0",
         "1:malformed config.dat:1: input ends inside table \"t\" after 0 of 2 rows"},
        {"table of no rows without line end", "table t int 0 5 0 1", "1:table t int 0x5 0 1 []"},
        {"cut inside the last row", "table t string 2 3 0 0\na b c\nd e",
         "1:malformed config.dat:3: input ends inside this line (no line end): the file is cut"},
        // A last cell that runs to the end of the input is whole when it is a number; a text (a
        // path of a table of texts) may stop at any character.
        {"full last row without line end", "table t string 2 3 0 0\na b c\nd e 6",
         "1:table t string 2x3 0 0 [a,b,c;d,e,6]"},
        {"text cut in the last cell of the last row", "table t string 2 3 0 0\na b c\nd e f",
         "1:malformed config.dat:3: input ends inside this line (no line end): the file is cut"},
        {"path cut in a table of texts", "table t string 1 2 0 0\n3A 3a_param_table/stat3a_awb_",
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"title cut in the last cell of a header row", "table t int 1 2 1 0\nISO gai",
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"last text cell ended by a blank", "table t string 1 2 0 0\nd e ", "1:table t string 1x2 0 0 [d,e]"},
        {"last text cell in closed quotes", "table t string 1 2 0 0\nd \"e f\"", "1:table t string 1x2 0 0 [d,e f]"},
        {"last row of CR LF lines without line end", "table t string 1 2 0 0\r\nd e\r", "1:table t string 1x2 0 0 [d,e]"},
        {"text after the last cell without line end", "table t string 1 2 0 0\nd e f",
         "1:table t string 1x2 0 0 [d,e]"},
        {"full row before the last without line end", "table t string 3 3 0 0\na b c\nd e f",
         "1:malformed config.dat:3: input ends inside this line (no line end): the file is cut"},
        {"last row cut inside a quoted cell", "table t int 1 2 1 0\n\"ISO\" \"5",
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"value word without line end", "register r int\n12", "1:register r int =12"},
        {"value word and CR without line end", "register r int\n12\r", "1:register r int =12"},
        {"register line without its value line", "register r int",
         "1:malformed config.dat:1: input ends before the value of register \"r\""},
        {"register line short of its tokens", "register r",
         "1:malformed config.dat:1: input ends inside this line (no line end): the file is cut"},
        {"blank value line without line end", "register r int\n  ",
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"blanks after the last line end", "register r int\n12\n  \t", "1:register r int =12"},
        {"a blank row without line end", "table t int 1 1 0 0\n ",
         "1:malformed config.dat:2: input ends inside this line (no line end): the file is cut"},
        {"title line that its line end would make too long", "title " + std::string(1016, 'y'),
         "1:malformed config.dat:1: input ends inside this line (no line end): the file is cut"},
        {"title line of 1021 characters without line end", "title " + std::string(1015, 'y'),
         "1:title " + std::string(1015, 'y')},
        // A zero byte would end the line there and drop what follows it.
        {"NUL byte in a register's value", "title \"A\"\nregister r int\n6" + std::string(1, '\0') + " 4\n",
         "1:title A | 2:malformed config.dat:3: a NUL byte"},
        {"NUL byte in a row", "table t int 2 2 0 0\n1 2\n3" + std::string(1, '\0') + "4\n",
         "1:malformed config.dat:3: a NUL byte"},
        {"NUL byte in a section line", "title \"A" + std::string(1, '\0') + "B\"\n",
         "1:malformed config.dat:1: a NUL byte"},
        {"NUL byte in free text", "title \"A\"\n# note" + std::string(1, '\0') + "\ntitle \"B\"\n",
         "1:title A | 2:malformed config.dat:2: a NUL byte"},
        {"NUL byte in the last line without line end", "register r int\n6" + std::string(1, '\0'),
         "1:malformed config.dat:2: a NUL byte"},
        // Values are numbers of the declared type; header rows and columns hold titles.
        {"word in an int table", "table t int 2 3 1 1\n\"ISO\" 50 100\na 1 abc\n",
         "1:malformed config.dat:3: table \"t\", column 3: \"abc\" is not an int"},
        {"exponent in an int table", "table t int 1 2 0 0\n1 1e999\n",
         "1:malformed config.dat:2: table \"t\", column 2: \"1e999\" is not an int"},
        {"30 digits in an int table", "table t int 1 1 0 0\n123456789012345678901234567890\n",
         "1:malformed config.dat:2: table \"t\", column 1: \"123456789012345678901234567890\" is outside the range "
         "of an int"},
        {"float beyond its range", "table t float 2 2 0 0\n0.5 1\n-2 1e400\n",
         "1:malformed config.dat:3: table \"t\", column 2: \"1e400\" is outside the range of a float"},
        {"empty quoted cell in a float table", "table t float 1 2 0 0\n1 \"\"\n", "1:table t float 1x2 0 0 [1,]"},
        {"titles in header rows and columns", "table t int 2 3 1 1\n\"ISO\" x y\nrow 1 2\n",
         "1:table t int 2x3 1 1 [ISO,x,y;row,1,2]"},
        {"short row of numbers", "table t float 1 3 0 0\n0.5\n", "1:table t float 1x3 0 0 [0.5,,]"},
        {"word in an int register", "register r int\nabc\n",
         "1:malformed config.dat:2: register \"r\": \"abc\" is not an int"},
        {"negative uint32 register", "register r uint32\n-1\n",
         "1:malformed config.dat:2: register \"r\": \"-1\" is outside the range of a uint32"},
        {"word in a string register", "register r string\nabc\n", "1:register r string =abc"},
    };
}

// Empty rows cost no cells: memory follows what the file holds, not what it declares.
TEST(ParamDat, ShortRowsStoreOnlyTheirOwnCells) {
    // The table declares 100000 rows of 128 columns, 12.8 million cells, but the text holds 99999
    // blank lines and one row of two words.
    const std::string text = "table t string 100000 128 0 0\n" + std::string(99999, '\n') + "a b\n";
    DatReader reader(text.data(), text.size(), "config.dat");
    DatSection s;
    // Must be a table for the cell checks below to make sense, so a failure ends the test here and
    // prints the reader's own error.
    ASSERT_EQ(reader.next(&s), DatSectionKind::Table) << s.error;
    // Just the two words are stored. Storing the padding as well would make memory follow the
    // numbers in the table line instead of the size of the text.
    EXPECT_EQ(s.table.cells.size(), 2u);
    EXPECT_EQ(s.table.cell(0, 0), "");
    // Any cell inside the declared size may be asked for, stored or not: the last column of a
    // blank row reads as empty. Callers that loop over rows and columns rely on this.
    EXPECT_EQ(s.table.cell(99998, 127), "");
    EXPECT_EQ(s.table.cell(99999, 0), "a");
    EXPECT_EQ(s.table.cell(99999, 1), "b");
    // The first column past the end of a row that does hold cells; it must not run on into other
    // storage.
    EXPECT_EQ(s.table.cell(99999, 2), "");
}

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, YieldsSections) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(describe(c.text), c.sections);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderTest, testing::ValuesIn(reader_cases()), label_name<ReaderCase>);

// ---------------------------------------------------------------------------
// Writer: HTML block to text form.

struct WriterCase {
    const char* label;
    // The test parses this in block mode and writes from the root's first child, so it needs the
    // isp_parameters element around its content; block() adds it.
    std::string page;
    // Compared for failing cases too: the text then holds the sections written before the table at
    // fault.
    std::string text;
    bool ok;
    // Empty exactly in the cases that succeed, and otherwise names the table and its size.
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const WriterCase& c) { return os << c.label; }

std::string block(const std::string& inner) { return "<div id=\"isp_parameters\">" + inner + "</div>"; }

// A table line in the text gives rows, columns, header rows and header columns, so a page with
// hhead 1 and vhead 0 gives "2 1 1 0". The older size form splits each direction into values plus
// headers: [2+1]*[1+1] means 3 rows and 2 columns with one header row and one header column. A
// size that cannot be read counts as 0x0, and the table is then written without rows.
std::vector<WriterCase> writer_cases() {
    // Cells of header rows are written in quotes. Other cells get them when they would not read
    // back as one token, so "a b" is quoted, while 12 followed by a line end is trimmed and stays
    // bare. A cell that the page lacks is written as empty quotes, which keeps the columns in
    // step. A refused size ends the writing: the register "before" is in the text, the register
    // "after" is not.
    return {
        {"module, register, table",
         block("<div id=\"BLC\" name=\"ispmodule\">"
               "<table name=\"t\" vhead=\"1\" hhead=\"1\" tsize=\"3x4\" dtype=\"int\"><tbody>"
               "<tr><th>ISO</th><th>50</th><th>100</th><th>200</th></tr>"
               "<tr><th>a</th><td>1</td><td>2</td><td>3</td></tr>"
               "<tr><th>b</th><td>4</td><td>5</td><td>6</td></tr></tbody></table>"
               "<register name=\"r\" value=\"7\" dtype=\"int\"></register></div>"),
         "\n\n\ntitle \"BLC\"\n\ntable \"t\" \"int\" 3 4 1 1\n\"ISO\" \"50\" \"100\" \"200\" \n"
         "a 1 2 3 \nb 4 5 6 \n\nregister \"r\" \"int\"\n7\n\n",
         true, ""},
        {"older tsize form",
         block("<table name=\"o\" tsize=\"[2+1]*[1+1]\" dtype=\"float\">"
               "<tr><td>h</td><td>x</td></tr><tr><td>r1</td><td>1.5</td></tr><tr><td>r2</td><td>2.5</td></tr>"
               "</table>"),
         "table \"o\" \"float\" 3 2 1 1\n\"h\" \"x\" \nr1 1.5 \nr2 2.5 \n\n", true, ""},
        {"ispmodule name makes a title whatever the tag", block("<data id=\"S\" name=\"ispmodule\"></data>"),
         "\n\n\ntitle \"S\"\n\n", true, ""},
        {"module tag, value child, input register",
         block("<module id=\"M\"><register name=\"a\" dtype=\"int\"><value>3</value></register>"
               "<register name=\"b\" dtype=\"int\"><other>4</other></register>"
               "<input name=\"c\" dtype=\"float\" value=\"0.5\"><input name=\"nodtype\" value=\"1\"></module>"),
         "\n\n\ntitle \"M\"\n\nregister \"a\" \"int\"\n3\n\nregister \"b\" \"int\"\n\n\n"
         "register \"c\" \"float\"\n0.5\n\n",
         true, ""},
        {"missing attributes written as empty quotes", block("<module><register></register></module>"),
         "\n\n\ntitle \"\"\n\nregister \"\" \"\"\n\n\n", true, ""},
        {"cells that would not read back as one token",
         block("<table hhead=\"0\" vhead=\"0\" tsize=\"1x5\"><tr><td></td><td>a b</td><td>12\n</td>"
               "<td>t\tu</td></tr></table>"),
         "table \"\" \"\" 1 5 0 0\n\"\" \"a b\" 12 \"t\tu\" \"\" \n\n", true, ""},
        {"thead row is row 0",
         block("<table hhead=\"1\" vhead=\"0\" tsize=\"2x1\"><thead><tr><th>H</th></tr></thead>"
               "<tbody><tr><td>v</td></tr></tbody></table>"),
         "table \"\" \"\" 2 1 1 0\n\"H\" \nv \n\n", true, ""},
        {"non-digit header counts and unreadable tsize read as 0",
         block("<table name=\"n\" hhead=\"x\" tsize=\"?x?\"><tr><td>a</td></tr></table>"),
         "table \"n\" \"\" 0 0 0 0\n\n", true, ""},
        {"header line only when the table has rows",
         block("<table name=\"e\" hhead=\"1\" vhead=\"1\" tsize=\"0x5\"><tbody></tbody></table>"),
         "table \"e\" \"\" 0 5 1 1\n\n", true, ""},
        {"plain-text table", block("<table name=\"p\" tsize=\"[1+0]*[2+0]\">\n1 2\n</table>"),
         "table \"p\" \"\" 1 2 0 0\n1 2\n\n", true, ""},
        {"more than 128 columns",
         block("<register name=\"before\" value=\"1\"></register><table name=\"w\" hhead=\"0\" tsize=\"1x200\">"
               "<tr><td>1</td></tr></table><register name=\"after\" value=\"2\"></register>"),
         "register \"before\" \"\"\n1\n\n", false, "table \"w\": size 1x200 is out of range"},
        {"more than 65536 rows", block("<table name=\"h\" hhead=\"0\" tsize=\"70000x1\"></table>"), "", false,
         "table \"h\": size 70000x1 is out of range"},
        {"declared rows the page does not hold",
         block("<register name=\"before\" value=\"1\"></register>"
               "<table name=\"big\" hhead=\"0\" vhead=\"0\" tsize=\"65536x128\"><tr><td>1</td></tr></table>"),
         "register \"before\" \"\"\n1\n\n", false, "table \"big\": size 65536x128 declares more rows than the 1 it holds"},
        {"negative rows", block("<table name=\"n\" tsize=\"[-3+0]*[1+0]\"><tr><td>1</td></tr></table>"), "", false,
         "table \"n\": size -3x1 is out of range"},
    };
}

class WriterTest : public testing::TestWithParam<WriterCase> {};

// Parses the page, writes its block into a memory stream and compares text, result and error.
TEST_P(WriterTest, WritesTextForm) {
    const WriterCase& c = GetParam();
    ParsedPage page;
    parse_into(page, c.page, ParseMode::Block);
    // The writer is handed this node below, so a page without a block has to end the test here.
    ASSERT_NE(page.root->first_child, nullptr);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    std::string error;
    const bool ok = write_parameter_dat(page.root->first_child, out, &error);
    // The stream must be closed before data and size are read, since both are settled by the
    // flush; the free follows once the text has been compared.
    std::fclose(out);
    EXPECT_EQ(std::string(data, size), c.text);
    std::free(data);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Pages, WriterTest, testing::ValuesIn(writer_cases()), label_name<WriterCase>);

// ---------------------------------------------------------------------------
// Where a page stopped short, as paramreport and pipesim refuse it.

struct FaultCase {
    const char* label;
    std::string page;  // parsed as a whole page
    int kind;          // ParamStopKind noted
    // May be set although no stop is noted: a page read to its end can still hold a table that
    // declares more rows than it has.
    std::string fault;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.label; }

// The wording follows the kind of stop. A page that ran out of text "ends", while one with a wrong
// end tag or too much nesting "cannot be read". The place is told as inside the open table or
// register, after the last one that was closed, or before the first. The module is left out when
// there is none around the table.
std::vector<FaultCase> fault_cases() {
    std::string deep = "<div id=\"M\">";
    // 600 open elements pass the depth of 512 named in the fault. None of them is closed, so the
    // page is cut as well, but the depth is met first and is what gets noted.
    for (int i = 0; i < 600; ++i) deep += "<div>";
    // Rows count once they are closed: a page cut in a cell of its second row says "after 1 row".
    // If the table gives its size, the declared total is told too, header rows included, so
    // [2+1]*[2+0] gives "after 0 of its 3 rows". A stray end tag cut after the last element has
    // closed is no stop.
    return {
        {"whole page", "<div id=\"isp_parameters\"><div id=\"M\"><table name=\"t\" hhead=\"0\" tsize=\"1x1\">"
                       "<tr><td>1</td></tr></table><register name=\"r\" value=\"1\"></register></div></div>\n",
         PARAM_STOP_NONE, ""},
        {"cut in a thead row", "<div id=\"M\"><table name=\"t\" tsize=\"[2+1]*[2+0]\"><thead><tr><th>ISO</th>",
         PARAM_STOP_CUT, "the page ends inside table \"t\" of module \"M\" after 0 of its 3 rows"},
        {"cut in a cell of the second row", "<div id=\"M\"><table name=\"rows\"><tr><td>x</td></tr><tr><td>z",
         PARAM_STOP_CUT, "the page ends inside table \"rows\" of module \"M\" after 1 row"},
        {"cut after a whole row", "<div id=\"M\"><table name=\"rows\"><tr><td>x</td></tr><tr><td>z</td></tr>\n",
         PARAM_STOP_CUT, "the page ends inside table \"rows\" of module \"M\" after 2 rows"},
        {"cut in an end tag after its name", "<div id=\"M\"><table name=\"t\"><tr><td>x</td></tr></table",
         PARAM_STOP_CUT, "the page ends inside table \"t\" of module \"M\" after 1 row"},
        // The end tag's name is compared over the element's tag: a part of it does not match.
        {"cut in an end tag's name", "<div id=\"M\"><table name=\"t\"><tr><td>x</td></tr></tab", PARAM_STOP_END_TAG,
         "the page cannot be read inside table \"t\" of module \"M\" after 1 row: an end tag does not match "
         "\"table\""},
        {"cut in a void tag inside a cell", "<div id=\"M\"><table name=\"t\"><tr><td>1<br", PARAM_STOP_CUT,
         "the page ends inside table \"t\" of module \"M\" after 0 rows"},
        {"cut in a void tag at top level", "<div id=\"M\"><table name=\"t\"></table></div><br", PARAM_STOP_CUT,
         "the page ends after table \"t\" of module \"M\""},
        {"cut in a register's value element", "<div id=\"M\"><register name=\"v\"><value>8", PARAM_STOP_CUT,
         "the page ends inside register \"v\" of module \"M\""},
        {"cut in a comment before any table", "<div id=\"M\"><!-- note", PARAM_STOP_CUT,
         "the page ends before its first table or register"},
        {"cut in the block's first table, no module", "<div id=\"isp_parameters\"><table name=\"t\"><tr>",
         PARAM_STOP_CUT, "the page ends inside table \"t\" after 0 rows"},
        {"end tag that does not match after a table", "<div id=\"M\"><table name=\"t\"></table><p>x</td></div>",
         PARAM_STOP_END_TAG, "the page cannot be read after table \"t\" of module \"M\": an end tag does not match \"p\""},
        {"elements nested too deep", deep, PARAM_STOP_TOO_DEEP,
         "the page cannot be read before its first table or register: elements nest deeper than 512"},
        {"closed table short of its rows",
         "<div id=\"M\"><table name=\"t\" hhead=\"1\" vhead=\"0\" tsize=\"3x1\"><tr><th>a</th></tr></table></div>",
         PARAM_STOP_NONE, "table \"t\": size 3x1 declares more rows than the 1 it holds"},
        {"plain-text table declares no rows it lacks",
         "<div id=\"M\"><table name=\"t\" hhead=\"0\" vhead=\"0\" tsize=\"3x1\">1 2 3</table></div>", PARAM_STOP_NONE,
         ""},
        {"stray end tag cut at top level", "<div id=\"M\"></div></di", PARAM_STOP_NONE, ""},
    };
}

class PageFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PageFaultTest, NamesWhereThePageStopped) {
    const FaultCase& c = GetParam();
    ParsedPage page;
    // Parsed as a whole page, where the writer tests parse a block; a page here need not have the
    // isp_parameters element.
    parse_into(page, c.page, ParseMode::Page);
    EXPECT_EQ(page.stop.kind, c.kind);
    // Ties the two fields of a stop together: the node is null exactly when no stop was noted, so
    // code that sees a stop can rely on having a place for it.
    EXPECT_EQ(page.stop.at == nullptr, c.kind == PARAM_STOP_NONE);
    // Asked in the cases without a stop as well, because the fault also covers closed tables that
    // are short of rows.
    EXPECT_EQ(param_page_fault(page.root, page.stop), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageFaultTest, testing::ValuesIn(fault_cases()), label_name<FaultCase>);

// The parsers read a zero as the end of the text: a NUL byte in a page's file is noted with
// its line before the parse, and named first.
TEST(ParamDat, NulByteOfAPageIsNamedWithItsLine) {
    // Built with a length: a literal holding a zero would end there when it is turned into a
    // string.
    const std::string nul(1, '\0');
    const std::string page = "<div id=\"M\">\n<register name=\"r\" value=\"6" + nul + " 4\"></register>\n</div>\n";
    const struct {
        const char* label;
        std::string text;
        const char* fault;
    } cases[] = {
        {"none", "<div id=\"M\">\n</div>\n", ""},
        {"in a value", page, "line 2: a NUL byte"},
        {"first byte", nul + page, "line 1: a NUL byte"},
        {"after the last line end", "<div id=\"M\"></div>\n\n" + nul, "line 3: a NUL byte"},
        {"the first of two", "\n" + nul + "\n" + nul, "line 2: a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParsedPage parsed;
        // Runs on the full text with its length, before the parse. The stop noted here has to
        // outlive the parse, which meets its own end of text at the same zero.
        param_note_nul_byte(c.text.data(), c.text.size(), &parsed.stop);
        parse_into(parsed, c.text, ParseMode::Page);
        // The expected kind is derived from the case: an empty fault means that no stop may be
        // noted.
        EXPECT_EQ(parsed.stop.kind, *c.fault != '\0' ? PARAM_STOP_NUL_BYTE : PARAM_STOP_NONE);
        EXPECT_EQ(param_page_fault(parsed.root, parsed.stop), c.fault);
    }
    // A stop noted already stays.
    ParamParseStop stop;
    // Set by hand to stand for an earlier stop. The page does hold a zero, so the call has
    // something to note and must still leave the kind as it is.
    stop.kind = PARAM_STOP_CUT;
    param_note_nul_byte(page.data(), page.size(), &stop);
    EXPECT_EQ(stop.kind, PARAM_STOP_CUT);
}

// ---------------------------------------------------------------------------
// The first value of a whole page that cannot be used, as pipesim refuses it.

struct ValueFaultCase {
    const char* label;
    // The test puts the block and module M around this, so the expected faults of tables and
    // registers name module M.
    std::string module;  // the elements inside one module M
    std::string fault;
    // Null when no fault is expected. Otherwise it is compared by content with the text that the
    // returned pointer leads to.
    const char* at = nullptr;  // the text at fault, where the page holds it
};

std::ostream& operator<<(std::ostream& os, const ValueFaultCase& c) { return os << c.label; }

// Rows and columns are counted from 1, title rows and columns included, and titles are added where
// they are known: row 2 "gain", column 3 "100". Titles, empty cells and values of text types are
// not checked as numbers. In a table without a size, a word such as "gain" in the first column
// passes as a title, but 1e999 in the same place is a fault.
std::vector<ValueFaultCase> value_fault_cases() {
    // Builds one row with the numbers 0 to n - 1 in its cells. With 129 cells the first one beyond
    // the 128 allowed holds "128", which is the text expected at that fault.
    const auto cells = [](int n) {
        std::string row = "<tr>";
        for (int c = 0; c < n; ++c) row += "<td>" + std::to_string(c) + "</td>";
        return row + "</tr>";
    };
    // Stops inside an open cell, so a case appends the value under test and the closing tags. That
    // cell is row 2, column 3, under the titles "gain" and "100".
    const std::string titled = "<table name=\"t\" vhead=\"1\" hhead=\"1\" tsize=\"2x3\" dtype=\"int\">"
                               "<tr><th>ISO</th><th>50</th><th>100</th></tr><tr><th>gain</th><td>4</td><td>";
    // A size at fault is quoted as the page has it, so 4x99999999999 keeps digits that no int
    // could hold, and the place is then the size text itself. An extra cell that is empty has no
    // text to point to, and the place is its tag name, "td". That case cuts the 5 characters of
    // the row's end tag off a row of 128 cells to add one more.
    return {
        {"numbers of their types",
         "<table name=\"t\" dtype=\"float\"><tr><td> 1.5 </td><td>-2e3</td></tr></table>"
         "<register name=\"r\" value=\"-7\" dtype=\"int\"></register>"
         "<register name=\"u\" value=\"4294967295\" dtype=\"uint32\"></register>",
         ""},
        {"titles, empty cells and text tables hold any text",
         titled + "</td></tr></table><table name=\"s\" dtype=\"string\"><tr><td>abc</td></tr></table>"
                  "<register name=\"e\" value=\"\" dtype=\"int\"></register>",
         ""},
        {"header rows and columns written as td",
         "<table name=\"t\" tsize=\"[1+1]*[1+1]\" dtype=\"int\"><tr><td>ISO</td><td>50</td></tr>"
         "<tr><td>gain</td><td>4</td></tr></table>",
         ""},
        {"cell with its row and column titles", titled + "x</td></tr></table>",
         "table \"t\" of module \"M\", row 2 \"gain\", column 3 \"100\": \"x\" is not an int", "x"},
        {"cell of a table without titles",
         "<table name=\"t\" dtype=\"int\"><tr><td>1</td></tr><tr><td>2</td><td>2.5.1</td></tr></table>",
         "table \"t\" of module \"M\", row 2, column 2: \"2.5.1\" is not an int", "2.5.1"},
        // Written by hand, without a size: titles in the first row and column, as td.
        {"titles of a table without a size",
         "<table name=\"t\" dtype=\"float\"><tr><td>ISO</td><td>50</td></tr><tr><td>gain</td><td>1.5</td></tr>"
         "<tr><td>x</td><td>2</td></tr></table>",
         ""},
        {"cell of a table without a size, with its titles",
         "<table name=\"t\" dtype=\"float\"><tr><td>ISO</td><td>50</td></tr><tr><td>gain</td><td>1,5</td></tr></table>",
         "table \"t\" of module \"M\", row 2 \"gain\", column 2: \"1,5\" is not a float", "1,5"},
        {"number out of range in the first column of a table without a size",
         "<table name=\"t\" dtype=\"int\"><tr><td>1e999</td><td>1</td></tr></table>",
         "table \"t\" of module \"M\", row 1, column 1: \"1e999\" is not an int", "1e999"},
        {"first row of a sized table holds values",
         "<table name=\"t\" hhead=\"0\" vhead=\"0\" tsize=\"1x2\" dtype=\"int\">"
         "<tr><td>1</td><td>ISO</td></tr></table>",
         "table \"t\" of module \"M\", row 1, column 2: \"ISO\" is not an int", "ISO"},
        {"float cell outside a float", "<table name=\"f\" dtype=\"float\"><tr><td>1e400</td></tr></table>",
         "table \"f\" of module \"M\", row 1, column 1: \"1e400\" is outside the range of a float", "1e400"},
        {"register value", "<register name=\"r\" value=\"-2147483649\" dtype=\"int\"></register>",
         "register \"r\" of module \"M\": \"-2147483649\" is outside the range of an int", "-2147483649"},
        {"register value element", "<register name=\"r\" dtype=\"char\"><value>abc</value></register>",
         "register \"r\" of module \"M\": \"abc\" is not a char", "abc"},
        {"first fault in page order",
         "<register name=\"a\" value=\"nan\" dtype=\"float\"></register>"
         "<table name=\"t\" dtype=\"int\"><tr><td>z</td></tr></table>",
         "register \"a\" of module \"M\": \"nan\" is not a float", "nan"},
        {"declared columns beyond the reader's",
         "<table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"1x129\" dtype=\"int\">" + cells(129) + "</table>",
         "table \"w\" of module \"M\": size \"1x129\" is out of range (at most 65536x128)", "1x129"},
        {"declared columns that cannot be held",
         "<table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"4x99999999999\" dtype=\"int\"></table>",
         "table \"w\" of module \"M\": size \"4x99999999999\" is out of range (at most 65536x128)", "4x99999999999"},
        {"declared rows beyond the reader's, older form",
         "<table name=\"w\" tsize=\"[70000+0]*[1+0]\" dtype=\"int\"></table>",
         "table \"w\" of module \"M\": size \"[70000+0]*[1+0]\" is out of range (at most 65536x128)",
         "[70000+0]*[1+0]"},
        {"row wider than the reader's", "<table name=\"w\" dtype=\"string\">" + cells(128) + cells(129) + "</table>",
         "table \"w\" of module \"M\", row 2: more than 128 columns", "128"},
        {"empty cell past the widest row",
         "<table name=\"w\" dtype=\"string\">" + cells(128).substr(0, cells(128).size() - 5) + "<td></td></tr></table>",
         "table \"w\" of module \"M\", row 1: more than 128 columns", "td"},
        {"the widest row the reader takes",
         "<table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"1x128\" dtype=\"int\">" + cells(128) + "</table>", ""},
    };
}

class ValueFaultTest : public testing::TestWithParam<ValueFaultCase> {};

TEST_P(ValueFaultTest, NamesTheFirstValueThatCannotBeUsed) {
    const ValueFaultCase& c = GetParam();
    ParsedPage page;
    parse_into(page, "<div id=\"isp_parameters\"><div id=\"M\">" + c.module + "</div></div>\n", ParseMode::Page);
    // The page has to be whole and its tables complete first; otherwise the value check would run
    // on a tree that is broken for another reason.
    ASSERT_EQ(param_page_fault(page.root, page.stop), "");
    // Called once without the place and once with it, since the pointer is optional; both calls
    // must give the same fault.
    EXPECT_EQ(param_page_value_fault(page.root), c.fault);
    const char* at = nullptr;
    EXPECT_EQ(param_page_value_fault(page.root, &at), c.fault);
    if (c.at == nullptr) {
        // The place stays null when there is no fault, so a caller can test either of the two
        // results.
        EXPECT_EQ(at, nullptr);
    } else {
        ASSERT_NE(at, nullptr);
        // The place must lie in the page's own text and not in a copy, so that a caller can work
        // out where in the page the value stands.
        ASSERT_TRUE(at >= page.text() && at < page.text_end());
        // Compares up to a zero, so the value must end with one inside the page's text. A place in
        // the middle of a value, or one that ran on into the markup behind it, would fail.
        EXPECT_STREQ(at, c.at);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ValueFaultTest, testing::ValuesIn(value_fault_cases()), label_name<ValueFaultCase>);

// The converter's own page holds only numbers of their types.
TEST(ParamDat, AConvertedPageHoldsNoValueFault) {
    ParsedPage page;
    parse_into(page, read_file(std::string(IQ_TEST_DATA_DIR) + "/dat2xml/config.html"), ParseMode::Page);
    // A fault here would mean that the golden page holds a number that does not fit its type, or
    // that the check refuses what the converter writes.
    EXPECT_EQ(param_page_value_fault(page.root), "");
}

// Every cut of a page written by the converter is told, however short (one inside an end tag's
// name reads as a tag that does not match); the whole page is not.
TEST(ParamDat, EveryCutOfAConvertedPageIsTold) {
    const std::string page = read_file(std::string(IQ_TEST_DATA_DIR) + "/dat2xml/config.html");
    ASSERT_FALSE(page.empty());
    const std::string block = "<div id=\"isp_parameters\"";
    // Shorter cuts are left out: in block mode they hold no block element to find, and so no stop
    // to tell.
    const std::size_t start = page.find(block) + block.size();  // the block is found from here on
    // The last round takes the whole page, which must come out without a stop; it shows that the
    // check does not simply report a stop for any text.
    for (std::size_t len = start; len <= page.size(); ++len) {
        ParsedPage parsed;
        parse_into(parsed, page.substr(0, len), ParseMode::Block);
        const std::string fault = param_page_fault(parsed.root, parsed.stop);
        if (len < page.size()) {
            // Cutting inside the name of an end tag leaves a shorter name that does not match the
            // open element, so two kinds of stop are accepted, each with its own wording.
            const bool in_end_tag = parsed.stop.kind == PARAM_STOP_END_TAG;
            ASSERT_TRUE(parsed.stop.kind == PARAM_STOP_CUT || in_end_tag) << len;
            // Searching backwards from position 0 can match at the start alone, so this checks how
            // the fault begins. The rest of the text depends on the place of the cut.
            ASSERT_EQ(fault.rfind(in_end_tag ? "the page cannot be read " : "the page ends ", 0), 0u)
                << len << ": " << fault;
        } else {
            EXPECT_EQ(parsed.stop.kind, PARAM_STOP_NONE);
            EXPECT_EQ(fault, "");
        }
    }
}

}  // namespace
