/*
 * Checks the parameter-page reader from raw text to answered lookups. Short pages are parsed
 * through parse_into and compared as the text dump makes of the tree, while whole files go through
 * load_parameter_html and are judged by status, stop position and cells. The lookup tests then
 * query fixed pages, alone or with a second tree linked to the root as a fall-back. The parser
 * reports on standard output, so the captured output is compared along with the tree. Trees and
 * documents belong to the test that made them, and the fall-back link between two separately
 * parsed pages carries no ownership.
 */
#include "param_reader.h"
#include "param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace paramtest;

namespace {

// Compared with the whole captured output, so a failing parse must print it exactly once and print
// nothing else.
const char kEndTagError[] = "parse error(tag can't get right end)!\n";

// ---------------------------------------------------------------------------
// Element grammar: one page, the tree it gives, whether it parsed, messages.

struct GrammarCase {
    const char* label;
    const char* page;
    // Written in the form of dump: the tag, a slash and the kind when it is not zero, the
    // attributes, the value in quotes, and the children in brackets.
    const char* tree;
    // False means the parse returns a null end. Running out of text in an open element still
    // counts as parsed.
    bool parsed;
    const char* messages;
};

// In the comment case the text is "<!-- c > d -->": the comment ends at the > after c, and the
// rest loses its leading blank, so the cell's value is "d -->". Dropped tags leave no node, yet
// the text around them still reaches the parent. In the last case the element never gets a tag,
// which dump shows as "-".
const GrammarCase kGrammar[] = {
    {"single quotes and blanks around equals", "<div id='m1' name = \"ispmodule\"></div>",
     "div/1 id=m1 name=ispmodule", true, ""},
    {"unknown attributes passed over, last repeat wins",
     "<table style=\"x\" name=\"a\" contenteditable=\"true\" name=\"b\" dtype='int'></table>",
     "table/3 name=b dtype=int", true, ""},
    {"tables is a table", "<tables name=\"t\"></tables>", "tables/3 name=t", true, ""},
    {"divx is a container", "<divx id=\"d\">t</divx>", "divx/1 id=d 't'", true, ""},
    {"broken is void and dropped", "<div><broken>a</div>", "div/1 'a'", true, ""},
    {"br, meta, hr, frameset, option dropped", "<div><br><meta x><hr/><frameset><option>v</div>", "div/1 'v'",
     true, ""},
    {"comment kept and ends at its first >", "<td><!-- c > d --></td>", "td 'd -->'[!--/10]", true, ""},
    {"script keeps raw text without children", "<div><script>if (a<b) x();</script></div>", "div/1[script/7]",
     true, ""},
    {"end tag tdx closes a td", "<tr><td>1</tdx></tr>", "tr[td '1']", true, ""},
    {"end tag tr with a td open", "<tr><td>1</tr>", "tr[td '1']", false, kEndTagError},
    {"self-closed tag of a skipping kind", "<div><td class=\"c\"/>a</div>", "div/1 'a'[td]", true, ""},
    {"slash right after the tag name closes", "<div><div/>z</div>", "div/1 'z'[div//1]", true, ""},
    {"slash after attributes closes",
     "<div><register name=\"r\" value=\"5\"/><register name=\"s\" value=\"6\" />x</div>",
     "div/1 'x'[register/6 name=r '5',register/6 name=s '6']", true, ""},
    {"leading blanks dropped, trailing blank kept", "<td>  12 </td>", "td '12 '", true, ""},
    {"empty cell has no value", "<td>\n  </td>", "td", true, ""},
    {"value attribute beats text", "<register name=\"r\" value=\"5\">7</register>", "register/6 name=r '5'",
     true, ""},
    {"input register has no content", "<div><input name=\"k\" dtype=\"int\" value=\"3\">x</div>",
     "div/1 'x'[input/9 name=k dtype=int '3']", true, ""},
    {"module tag and value child",
     "<module id=\"m\"><register name=\"r\" dtype=\"int\"><value>9</value></register></module>",
     "module/2 id=m[register/6 name=r dtype=int[value '9']]", true, ""},
    {"plain-text table", "<table name=\"t\" tsize=\"[1+1]*[1+1]\">\n1 2\n3 4\n</table>",
     "table/3 name=t tsize=[1+1]*[1+1] '1 2\n3 4\n'", true, ""},
    {"a cell holding only a non-ASCII letter", "<td>\xc3\xa9</td>", "td '\xc3\xa9'", true, ""},
    {"non-ASCII after leading blanks", "<td>  \xe4\xb8\xad</td>", "td '\xe4\xb8\xad'", true, ""},
    {"text after a child element", "<td><b>x</b> y</td>", "td 'y'[b 'x']", true, ""},
    {"text cut before the end tag", "<div><td>12", "div/1[td '12']", true, ""},
    {"cut inside a tag", "<div id=\"a", "div/1", true, ""},
    {"nothing after the lone <", "<", "-", true, ""},
};

std::ostream& operator<<(std::ostream& os, const GrammarCase& c) { return os << c.label; }

class GrammarTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTest, ParsesToTree) {
    const GrammarCase& c = GetParam();
    ParsedPage page;
    parse_into(page, c.page, ParseMode::Element);
    // In Element mode the parsed element hangs below a bare root, so the first child is the
    // element under test; it must exist before it is dumped.
    ASSERT_NE(page.root->first_child, nullptr);
    // The tree is compared for failed parses too, since what was read before the error stays in
    // place.
    EXPECT_EQ(dump(page.root->first_child), c.tree);
    EXPECT_EQ(page.end != nullptr, c.parsed);
    // Success means the whole text was consumed: the end is the closing NUL, even for a page cut
    // inside a tag.
    if (c.parsed) EXPECT_EQ(page.end, page.text_end());
    EXPECT_EQ(page.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Pages, GrammarTest, testing::ValuesIn(kGrammar), label_name<GrammarCase>);

// 600 levels must fail and 500 must pass, so the limit may lie anywhere from 500 to 599. None of
// the divs is closed, which is no error by itself, so depth alone decides the result.
TEST(ParamReader, NestingDeeperThanTheLimitIsAParseError) {
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<div>";
    ParsedPage page;
    parse_into(page, deep, ParseMode::Element);
    EXPECT_EQ(page.end, nullptr);
    EXPECT_NE(page.messages.find("parse error"), std::string::npos);

    std::string fine;
    for (int i = 0; i < 500; ++i) fine += "<div>";
    ParsedPage ok;
    parse_into(ok, fine, ParseMode::Element);
    EXPECT_EQ(ok.end, ok.text_end());
}

// With 200,000 rows side by side, code that recursed from one sibling to the next would need a
// stack frame for each row. Destruction and searches must therefore loop along the chain and
// recurse only into children, if at all.
TEST(ParamReader, LongSiblingChainsAreDestroyedAndSearched) {
    std::string page = "<div id=\"isp_parameters\"><div id=\"M\"><table name=\"t\"><tbody>";
    for (int i = 0; i < 200000; ++i) page += "<tr><td>" + std::to_string(i) + "</td></tr>";
    page += "</tbody></table></div></div>";
    ParsedPage parsed;
    parse_into(parsed, page, ParseMode::Block);
    EXPECT_EQ(parsed.end, parsed.text_end());
    // The table has no thead and one cell in each row, so row i holds the text of i, and the last
    // row is 199999.
    EXPECT_EQ(str(param_lookup_cell(parsed.root, "M", "t", 199999, 0)), "199999");
    EXPECT_EQ(param_find_by_id(parsed.root, "absent"), nullptr);
}

// ---------------------------------------------------------------------------
// Whole documents and their status.

const char kConverterPage[] =
    "<div id=\"isp_parameters\" style=\"display:none;\">\n"
    "<div id=\"BLC\" name=\"ispmodule\">\n"
    "<table name=\"black_level\" vhead=\"1\" hhead=\"0\" tsize=\"2x2\" dtype=\"int\">\n"
    "<tbody contenteditable=\"true\">\n"
    "<tr><th>R_BLACK_LEVEL</th><td>64</td></tr>\n"
    "<tr><th>GR_BLACK_LEVEL</th><td>65</td></tr>\n"
    "</tbody>\n</table>\n\n"
    "<register name=\"blc_en\" value=\"1\" dtype=\"int\"></register>\n"
    "</div>\n"
    "</div>";

// One file's content and what loading it must report. A null r_black means the lookup finds no
// cell.
struct DocCase {
    const char* label;
    std::string text;
    ParamParseStatus status;
    const char* messages;
    const char* r_black;  // cell (0, 1) of black_level
};

std::vector<DocCase> doc_cases() {
    const std::string page = kConverterPage;
    // Cuts just before the second row, which leaves the row with 64 complete and the tbody, table
    // and divs open. Such a cut still loads with PARAM_PARSE_OK.
    const std::string cut = page.substr(0, page.find("<tr><th>GR_"));
    return {
        // The run that loads a page says whether it succeeded; only the parser's own messages print.
        {"exact converter output", page, PARAM_PARSE_OK, "", "64"},
        {"output plus a line end", page + "\n", PARAM_PARSE_TRAILING_TEXT, "", "64"},
        {"cut after a row", cut, PARAM_PARSE_OK, "", "64"},
        {"no block", "<html><body><div id=\"other\"></div></body></html>", PARAM_PARSE_NO_BLOCK, "", nullptr},
        {"mismatched end tag", "<div id=\"isp_parameters\"><div id=\"BLC\"><table name=\"black_level\">"
                               "<tr><td>x</td><td>64</tr></table></div></div>",
         PARAM_PARSE_ERROR, "parse error(tag can't get right end)!\n", "64"},
        {"empty file", "", PARAM_PARSE_NO_BLOCK, "", nullptr},
    };
}

// Without this operator a failure would print the parameter as bytes.
std::ostream& operator<<(std::ostream& os, const DocCase& c) { return os << c.label; }

class DocumentTest : public testing::TestWithParam<DocCase> {};

TEST_P(DocumentTest, LoadsWithStatus) {
    const DocCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("page.html");
    write_file(path, c.text);
    ParamParseStatus status = PARAM_PARSE_OK;
    testing::internal::CaptureStdout();
    ParamDoc* doc = load_parameter_html(path.c_str(), &status);
    const std::string messages = testing::internal::GetCapturedStdout();
    // Even an empty file or one without the block yields a document; the status alone tells these
    // cases apart.
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(doc->parse_start, doc->text);
    // parse_end marks the end of the file's text and not the place where parsing stopped, so it is
    // the same for trailing text, a missing block and a parse error.
    EXPECT_EQ(doc->parse_end, doc->text + c.text.size());
    // Row 0 is the R_BLACK_LEVEL row, whose column 0 is the title and column 1 the 64. Passing
    // both sides through str compares text instead of addresses and lets a missing cell equal an
    // expected null.
    EXPECT_EQ(str(param_lookup_cell(doc->root, "BLC", "black_level", 0, 1)), str(c.r_black));
    // A document loaded from a single file has no fall-back tree.
    EXPECT_EQ(doc->fallback_root, nullptr);
    EXPECT_EQ(doc->with_fallback, 0);
    destroy_param_doc(doc);
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentTest, testing::ValuesIn(doc_cases()), label_name<DocCase>);

TEST(ParamReader, NulByteInTheFileIsNotedWithItsLine) {
    TempDir dir;
    const std::string path = dir.file("page.html");
    std::string text = kConverterPage;
    // The first "64" is in the R_BLACK_LEVEL cell, so the NUL lands in the middle of the page with
    // text on both sides.
    text.insert(text.find("64"), 1, '\0');
    write_file(path, text);
    testing::internal::CaptureStdout();
    ParamDoc* doc = load_parameter_html(path.c_str());
    // The NUL is reported through doc->stop alone, and nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->stop.kind, PARAM_STOP_NUL_BYTE);
    // Lines count from 1. Four line ends come before the NUL, so the expected line is 5.
    EXPECT_EQ(doc->stop.line, 1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find('\0'), '\n')));
    // The end follows from the file's size; a length measured up to the first NUL would fall short
    // of it.
    EXPECT_EQ(doc->parse_end, doc->text + text.size());
    destroy_param_doc(doc);
}

TEST(ParamReader, UnreadableFileGivesNoDocument) {
    TempDir dir;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_parameter_html(dir.file("missing.html").c_str()), nullptr);
    // On Linux a folder can be opened for reading with fopen and fails only when it is read, so a
    // successful open is not enough to accept a path.
    EXPECT_EQ(load_parameter_html(dir.path().c_str()), nullptr);  // a folder
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ParamReader, WholePageParseTakesEveryTopLevelElement) {
    ParsedPage page;
    parse_into(page,
               "junk </p><meta charset=\"x\"><div id=\"A\"><register name=\"k\" value=\"1\"></register></div>\n"
               "<br><div id=\"B\">t</div> tail",
               ParseMode::Page);
    // Loose text, a stray end tag and dropped tags between the elements neither stop the parse nor
    // leave a node, so the end is reached with just the two divs below the root.
    EXPECT_EQ(page.end, page.text_end());
    EXPECT_EQ(dump(page.root), "-[div/1 id=A[register/6 name=k '1'],div/1 id=B 't']");
    EXPECT_EQ(str(param_lookup_value(page.root, "A", "k")), "1");
}

TEST(ParamReader, WholePageParseStopsAfterTheFirstFailure) {
    ParsedPage page;
    parse_into(page, "<div id=\"A\"><td>1</tr></div><div id=\"B\"></div>", ParseMode::Page);
    EXPECT_EQ(page.end, nullptr);
    EXPECT_EQ(page.messages, kEndTagError);
    // The failed element keeps what was read, here the cell with 1, while B after it is never
    // parsed.
    EXPECT_EQ(dump(page.root), "-[div/1 id=A[td '1']]");
}

// ---------------------------------------------------------------------------
// Lookups.

const char kLookupPage[] =
    "<div id=\"isp_parameters\">"
    "<div id=\"M\" name=\"ispmodule\">"
    "<table name=\"t\" dtype=\"float\" tsize=\"[4+1]*[13+1]\">"
    "<thead><tr><th>ISO</th><th>50</th><th>100</th></tr></thead>"
    "<tbody><tr><th>a</th><td>1</td><td>2</td></tr>"
    "<tr><th>b</th><td>3</td><td></td></tr>"
    "<tr><th>c</th><td>5</td><td>6</td></tr></tbody>"
    "</table>"
    "<register name=\"r\" value=\"7\" dtype=\"int\"></register>"
    "<register name=\"v\" dtype=\"uint32\"><value>8</value></register>"
    "<register name=\"novalue\" dtype=\"int\"><other>8</other></register>"
    "<table name=\"plain\" dtype=\"int\">1 2 3</table>"
    "<table name=\"rows\"><tr><td>x</td><td>y</td></tr><tr><td>z</td></tr></table>"
    "</div>"
    "<div id=\"N\"><register name=\"r\" value=\"9\"></register></div>"
    "</div>";

class LookupTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one gets a freshly parsed tree.
    void SetUp() override { parse_into(page_, kLookupPage, ParseMode::Block); }
    ParamNode* root() { return page_.root; }
    ParsedPage page_;
};

TEST_F(LookupTest, CellByIndexCountsTheTheadAsRowZero) {
    EXPECT_EQ(str(param_lookup_cell(root(), "M", "t", 0, 0)), "ISO");
    EXPECT_EQ(str(param_lookup_cell(root(), "M", "t", 0, 2)), "100");
    EXPECT_EQ(str(param_lookup_cell(root(), "M", "t", 1, 1)), "1");
    // Rows a, b and c are 1 to 3 after the thead's row 0, and the th title is column 0, so (3, 2)
    // is the 6 of row c.
    EXPECT_EQ(str(param_lookup_cell(root(), "M", "t", 3, 2)), "6");
    EXPECT_EQ(param_lookup_cell(root(), "M", "t", 4, 0), nullptr);
    EXPECT_EQ(param_lookup_cell(root(), "M", "t", 2, 2), nullptr);  // empty cell
    EXPECT_EQ(param_lookup_cell(root(), "M", "t", 1, 3), nullptr);  // past the row
    // A negative index gives null and does not count from the end.
    EXPECT_EQ(param_lookup_cell(root(), "M", "t", -1, 0), nullptr);
    EXPECT_EQ(param_lookup_cell(root(), "M", "plain", 0, 0), nullptr);  // no child elements
    EXPECT_EQ(param_lookup_cell(root(), "M", "r", 0, 0), nullptr);      // not a table
    EXPECT_EQ(param_lookup_cell(root(), "X", "t", 0, 0), nullptr);
    // A table without thead and tbody has its rows directly below it, and they count from 0 in the
    // same way.
    EXPECT_EQ(str(param_lookup_cell(root(), "M", "rows", 1, 0)), "z");
}

TEST_F(LookupTest, CellByTitles) {
    // The row is chosen by the title in its column 0 and the column by the title in row 0: "c" is
    // row 3, "100" is column 2, and the cell there is 6.
    EXPECT_EQ(str(param_lookup_cell_by_names(root(), "M", "t", "c", "100")), "6");
    // The column index counts the title column as 0, so 2 is the second data cell of row a.
    EXPECT_EQ(str(param_lookup_cell_by_row_name(root(), "M", "t", "a", 2)), "2");
    EXPECT_EQ(str(param_lookup_cell_by_column_name(root(), "M", "t", 1, "50")), "1");
    // The thead's row is never found by its title.
    EXPECT_EQ(param_lookup_cell_by_row_name(root(), "M", "t", "ISO", 1), nullptr);
    EXPECT_EQ(param_lookup_cell_by_names(root(), "M", "t", "a", "400"), nullptr);
    EXPECT_EQ(param_lookup_cell_by_names(root(), "M", "t", nullptr, "50"), nullptr);
    EXPECT_EQ(param_lookup_cell_by_column_name(root(), "M", "rows", 1, "y"), nullptr);  // row 1 is shorter
    // Row 0 supplies the column titles even without a thead, so asking row 0 for column "x"
    // returns the title itself.
    EXPECT_EQ(str(param_lookup_cell_by_column_name(root(), "M", "rows", 0, "x")), "x");
}

TEST_F(LookupTest, ValuesAndTypes) {
    EXPECT_EQ(str(param_lookup_value(root(), "M", "r")), "7");
    // The value may come from the value attribute, as for r, or from a value child, as for v. A
    // child with another tag, as in novalue, does not count.
    EXPECT_EQ(str(param_lookup_value(root(), "M", "v")), "8");
    EXPECT_EQ(param_lookup_value(root(), "M", "novalue"), nullptr);
    // Both modules hold an "r"; the module's id decides which one answers.
    EXPECT_EQ(str(param_lookup_value(root(), "N", "r")), "9");
    EXPECT_EQ(str(param_lookup_dtype(root(), "M", "v")), "uint32");
    EXPECT_EQ(str(param_lookup_table_dtype(root(), "M", "t")), "float");
    // The register r does have a dtype, but this lookup accepts tables only.
    EXPECT_EQ(param_lookup_table_dtype(root(), "M", "r"), nullptr);
    EXPECT_EQ(param_lookup_value(root(), "M", nullptr), nullptr);
    EXPECT_EQ(param_lookup_value(nullptr, "M", "r"), nullptr);
}

TEST_F(LookupTest, FindByIdSearchesOnlyTheSubtree) {
    ParamNode* module = param_find_by_id(root(), "M");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(str(module->name), "ispmodule");
    EXPECT_EQ(param_find_by_id(module, "N"), nullptr);  // a following sibling
    // The start node belongs to its own subtree, so it can find itself.
    EXPECT_EQ(param_find_by_id(module, "M"), module);
    EXPECT_NE(param_find_by_id(root(), "N"), nullptr);
    EXPECT_EQ(param_find_by_id(root(), nullptr), nullptr);
    ParamNode* table = param_find_by_name(module, "t");
    ASSERT_NE(table, nullptr);
    // The table's next sibling is r, and v is a later register: the nearest match wins.
    EXPECT_EQ(param_find_sibling_by_tag(table, "register"), param_find_by_name(module, "r"));
    // The siblings of the thead are the children of the table, so the table itself is never among
    // them.
    EXPECT_EQ(param_find_sibling_by_tag(table->first_child, "table"), nullptr);
}

TEST_F(LookupTest, TableShapeOfTheOlderForm) {
    ParamNode* table = param_find_entry(root(), "M", "t");
    // The -5 start values are no plausible result, so an output that was not written stays
    // recognisable.
    int rows = -5, cols = -5, hr = -5, hc = -5;
    EXPECT_EQ(param_table_shape(table, &rows, &cols, &hr, &hc), 0);
    // Each bracket of tsize holds data count plus header count: [4+1] gives 5 rows with 1 header
    // row, and [13+1] gives 14 columns with 1 header column. The numbers come from the attribute
    // alone; the table really has 4 rows of 3 cells.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(cols, 14);
    EXPECT_EQ(hr, 1);
    EXPECT_EQ(hc, 1);
    EXPECT_EQ(str(param_table_cell(table, 3, 1)), "5");

    rows = cols = hr = hc = -5;
    // A table without tsize, a register and a null node are all refused with -1, and the outputs
    // keep what they held.
    EXPECT_EQ(param_table_shape(param_find_entry(root(), "M", "rows"), &rows, &cols, &hr, &hc), -1);
    EXPECT_EQ(param_table_shape(param_find_entry(root(), "M", "r"), &rows, &cols, &hr, &hc), -1);
    EXPECT_EQ(param_table_shape(nullptr, &rows, &cols, &hr, &hc), -1);
    EXPECT_EQ(rows, -5);
}

// Each bracket is read on its own. In "[2+1]*[x+1]" the rows become 3 and 1 while both column
// outputs stay as they were, and a sum too large for an int stops at 2147483647. The call returns
// 0 even when nothing could be read, so callers must preset the outputs.
TEST(ParamReader, TableShapeKeepsWhatCannotBeRead) {
    struct Row {
        const char* tsize;
        int rows, cols, hr, hc;
    };
    const Row rows[] = {
        {"[2+1]*[x+1]", 3, -5, 1, -5},
        {"3x4", -5, -5, -5, -5},
        {"[99999999999+1]*[1+0]", 2147483647, 1, 1, 0},
    };
    for (const Row& r : rows) {
        std::string page = std::string("<table tsize=\"") + r.tsize + "\"></table>";
        ParsedPage parsed;
        parse_into(parsed, page, ParseMode::Element);
        int out[4] = {-5, -5, -5, -5};
        EXPECT_EQ(param_table_shape(parsed.root->first_child, &out[0], &out[1], &out[2], &out[3]), 0) << r.tsize;
        EXPECT_EQ(out[0], r.rows) << r.tsize;
        EXPECT_EQ(out[1], r.cols) << r.tsize;
        EXPECT_EQ(out[2], r.hr) << r.tsize;
        EXPECT_EQ(out[3], r.hc) << r.tsize;
    }
}

// ---------------------------------------------------------------------------
// Fall-back tree linked to the main root.

class FallbackTest : public testing::Test {
protected:
    void SetUp() override {
        parse_into(main_,
                   "<div id=\"isp_parameters\"><div id=\"S\">"
                   "<register name=\"both\" value=\"main\" dtype=\"int\"></register>"
                   "<register name=\"kids\"><other>x</other></register>"
                   "<table name=\"t\" dtype=\"int\"><tr><td>a0</td><td>a1</td></tr></table>"
                   "</div></div>",
                   ParseMode::Block);
        parse_into(fallback_,
                   "<div id=\"isp_parameters\"><div id=\"S\">"
                   "<register name=\"both\" value=\"fb\" dtype=\"float\"></register>"
                   "<register name=\"only_fb\" value=\"42\" dtype=\"exp\"></register>"
                   "<register name=\"kids\" value=\"fbkids\"></register>"
                   "<table name=\"t\" dtype=\"float\"><tr><td>b0</td><td>b1</td><td>b2</td></tr>"
                   "<tr><td>c0</td><td>c1</td></tr></table>"
                   "<table name=\"fbt\" dtype=\"char\"><tr><td>q</td></tr></table>"
                   "</div></div>",
                   ParseMode::Block);
        // The link is borrowed: each ParsedPage destroys its own root. fallback_ is declared last
        // and so goes first, which means destroying the main tree must not follow the link.
        main_.root->fallback = fallback_.root;
    }
    ParsedPage main_;
    ParsedPage fallback_;
};

TEST_F(FallbackTest, KeyOnlyInTheFallbackGivesItsValue) {
    EXPECT_EQ(str(param_lookup_value(main_.root, "S", "only_fb")), "42");
    EXPECT_EQ(str(param_lookup_value(main_.root, "S", "both")), "main");
    // The main tree has "kids", but with neither a value attribute nor a value child, so the
    // lookup goes on to the fall-back. An entry without a value counts as missing here.
    EXPECT_EQ(str(param_lookup_value(main_.root, "S", "kids")), "fbkids");
    EXPECT_EQ(param_lookup_value(main_.root, "S", "nowhere"), nullptr);
    EXPECT_EQ(str(param_lookup_dtype(main_.root, "S", "only_fb")), "exp");
    EXPECT_EQ(str(param_lookup_dtype(main_.root, "S", "both")), "int");
    EXPECT_EQ(str(param_lookup_table_dtype(main_.root, "S", "fbt")), "char");
    EXPECT_EQ(param_lookup_table_dtype(main_.root, "S", "only_fb"), nullptr);
    // The searches themselves never follow the link.
    EXPECT_EQ(param_find_entry(main_.root, "S", "only_fb"), nullptr);
}

TEST_F(FallbackTest, TableWithFewerRowsIsLookedUpInTheFallback) {
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "t", 0, 0)), "a0");
    // The main table has only row 0, so row 1 is taken from the fall-back's table of the same
    // name. Row 2 is missing in both and gives null.
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "t", 1, 1)), "c1");
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "fbt", 0, 0)), "q");
    EXPECT_EQ(param_lookup_cell(main_.root, "S", "t", 2, 0), nullptr);
}

TEST_F(FallbackTest, ColumnPastAnExistingRowNeverFallsBack) {
    // Row 0 exists in the main table with two cells, so its answer is final: null, although the
    // fall-back has "b2" at the same place.
    EXPECT_EQ(param_lookup_cell(main_.root, "S", "t", 0, 2), nullptr);
    // With the rule set, a column past the end of a row gives the row's last cell. Setting it on
    // the main root is enough for rows found in the fall-back, and a negative column still gives
    // null.
    main_.root->last_cell_rule = 1;
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "t", 0, 2)), "a1");
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "t", 0, 100)), "a1");
    EXPECT_EQ(str(param_lookup_cell(main_.root, "S", "t", 1, 5)), "c1");  // in the fall-back, same rule
    EXPECT_EQ(param_lookup_cell(main_.root, "S", "t", 0, -1), nullptr);
}

TEST_F(FallbackTest, DestroyingTheMainTreeLeavesTheFallback) {
    param_node_destroy(main_.root);
    // The fixture's ParsedPage destroys its root again at the end of the test, so the freed
    // pointer must be cleared.
    main_.root = nullptr;
    ParamNode* fb = param_find_entry(fallback_.root, "S", "only_fb");
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(str(fb->value), "42");
    EXPECT_EQ(str(param_lookup_cell(fallback_.root, "S", "t", 0, 2)), "b2");
}

TEST(ParamReader, DocumentReleaseFreesTheFallbackToo) {
    // The document is a local variable, so only what it holds is released; its fields are read
    // again afterwards. Both texts come from malloc and both trees from param_node_new, and the
    // document owns all four.
    ParamDoc doc;
    doc.text = static_cast<char*>(std::malloc(1));
    doc.text[0] = '\0';
    doc.root = param_node_new();
    doc.fallback_text = static_cast<char*>(std::malloc(1));
    doc.fallback_text[0] = '\0';
    doc.fallback_root = param_node_new();
    doc.root->fallback = doc.fallback_root;
    doc.with_fallback = 1;
    release_param_doc(&doc);  // LeakSanitizer checks both buffers and trees
    // The pointers and the flag are reset, so the struct does not keep addresses of freed trees.
    EXPECT_EQ(doc.root, nullptr);
    EXPECT_EQ(doc.fallback_root, nullptr);
    EXPECT_EQ(doc.with_fallback, 0);
}

// ---------------------------------------------------------------------------
// Every prefix of a page parses without reading past its end.

TEST(ParamReader, EveryPrefixParsesAndAnswersLookups) {
    const std::string page = std::string(kLookupPage) + "\n" + kConverterPage;
    // The bound is inclusive, so the run covers the empty text as well as the complete page.
    for (std::size_t len = 0; len <= page.size(); ++len) {
        for (ParseMode mode : {ParseMode::Block, ParseMode::Page}) {
            ParsedPage parsed;
            parse_into(parsed, page.substr(0, len), mode);
            // Takes the last-cell path as well, for rows that the cut left shorter than the
            // requested column.
            parsed.root->last_cell_rule = 1;
            // The results are dropped on purpose: a cut tree may lack the module, the table or the
            // row, and the calls only have to return.
            param_lookup_cell(parsed.root, "M", "t", 3, 2);
            param_lookup_cell_by_names(parsed.root, "M", "t", "c", "100");
            param_lookup_value(parsed.root, "M", "v");
            param_lookup_table_dtype(parsed.root, "BLC", "black_level");
            int r = 0, c = 0, h = 0, v = 0;
            param_table_shape(param_find_entry(parsed.root, "M", "t"), &r, &c, &h, &v);
        }
    }
}

}  // namespace
