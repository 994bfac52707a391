/*
 * Tests the conversion of parameter tables between their text form and the HTML page, from single
 * steps to whole files. The ISO rules run on tables built in memory: apply_iso_rules changes the
 * table and returns a layout, and the cells are then read through that layout. The ConvertText
 * tests send text through convert_dat_text into a memory stream and compare page, error text and
 * rejection flag. The round-trip tests call convert_parameter_file with command-line arguments,
 * compare the results with golden files under IQ_TEST_DATA_DIR, and run lookups on the golden page
 * whole, cut and broken.
 */
#include "iq_test_paths.h"
#include "param_convert.h"
#include "param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

// ---------------------------------------------------------------------------
// ISO rules on in-memory tables.

using Rows = std::vector<std::vector<std::string>>;

// Cells go into one flat list, row after row, while the column count is taken from the first row,
// so the rows of a case need equal lengths. The check for no rows gives 0x0 instead of reading a
// first row that is not there.
ParamTable make_table(const Rows& rows, int hdh, int hdv) {
    ParamTable t;
    t.name = "t";
    t.dtype = "int";
    t.rows = static_cast<int>(rows.size());
    t.cols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    t.hhead = hdh;
    t.vhead = hdv;
    for (const auto& r : rows) t.cells.insert(t.cells.end(), r.begin(), r.end());
    return t;
}

// The titles double from 50: a count of 3 gives the title, 50, 100, 200. The shift is done in long
// long, so a long ladder does not overflow an int.
std::vector<std::string> ladder_row(const std::string& title, int count) {
    std::vector<std::string> row{title};
    for (int i = 0; i < count; ++i) row.push_back(std::to_string(50LL << i));
    return row;
}

// The values carry their index, so an output row shows which input column a cell came from and a
// repeated last value stands out.
std::vector<std::string> value_row(const std::string& title, int count) {
    std::vector<std::string> row{title};
    for (int i = 0; i < count; ++i) row.push_back("v" + std::to_string(i));
    return row;
}

// Vertical ISO table: column 0 "ISO", 50, 100, ...; columns "a" and "b".
Rows vertical_rows(int levels) {
    // The title row comes on top of the levels, so 13 levels make a table of 14 rows and 3
    // columns.
    Rows rows{{"ISO", "a", "b"}};
    for (int i = 0; i < levels; ++i) {
        rows.push_back({std::to_string(50LL << i), "a" + std::to_string(i), "b" + std::to_string(i)});
    }
    return rows;
}

// The loops run to the layout's size and not the table's, since the rules can add, cut or turn
// columns. The layout must therefore come from apply_iso_rules on this same table.
std::string output_text(const ParamTable& t, const IsoLayout& layout) {
    std::string s;
    for (int r = 0; r < layout.out_rows; ++r) {
        if (r) s += ";";
        for (int c = 0; c < layout.out_cols; ++c) s += (c ? "," : "") + iso_output_cell(t, layout, r, c);
    }
    return s;
}

// from is a step of the ladder and not an ISO value: from 0 with a count of 3 gives 50,100,200
// after the title.
std::string ladder_text(const std::string& title, int from, int count) {
    std::string s = title;
    for (int i = from; i < from + count; ++i) s += "," + std::to_string(50LL << i);
    return s;
}

struct IsoCase {
    const char* label;
    Rows rows;
    // levels counts the ISO columns without the title column, so 14 levels are expected as 15
    // output columns.
    int hdh, hdv, levels;
    bool iso, hor, ver, turned;
    // The header counts are checked on the table after the call, since the rules write them back:
    // turning a vertical table with hdh 1 and hdv 0 leaves 0 and 1.
    int out_rows, out_cols, hdh_after, hdv_after;
    // Null for an accepted table, else the condition that the table broke. Flags and shape are
    // checked for a rejected table too.
    const char* rejected;
    std::string output;  // empty: not checked
};

// gtest finds this operator by the argument type and prints the label; without it a failing case
// would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const IsoCase& c) { return os << c.label; }

// A ladder is 50 doubled step by step, so a row with 50 and 300 is ISO but has no ladder and keeps
// its shape. More levels than columns continue the ladder and repeat the last value: 13 columns at
// 14 levels end in v12,v12. A vertical ladder is turned into rows, which swaps the header counts
// before they are checked, so an input with two header columns is rejected as hdh <= 1.
std::vector<IsoCase> iso_cases() {
    const Rows thirteen{ladder_row("ISO", 13), value_row("a", 13)};
    const Rows nine{ladder_row("ISO", 9), value_row("a", 9)};
    return {
        {"13 ISO columns with 14 levels", thirteen, 1, 1, 14, true, true, false, false, 2, 15, 1, 1, nullptr,
         ladder_text("ISO", 0, 14) + ";a,v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11,v12,v12"},
        {"13 ISO columns cut to the default 9", thirteen, 1, 1, 9, true, true, false, false, 2, 10, 1, 1, nullptr,
         ladder_text("ISO", 0, 9) + ";a,v0,v1,v2,v3,v4,v5,v6,v7,v8"},
        {"9 ISO columns extended to 14", nine, 1, 1, 14, true, true, false, false, 2, 15, 1, 1, nullptr,
         ladder_text("ISO", 0, 14) + ";a,v0,v1,v2,v3,v4,v5,v6,v7,v8,v8,v8,v8,v8,v8"},
        {"vertical 14x3 turned to 3x15", vertical_rows(13), 1, 0, 14, true, false, true, true, 3, 15, 0, 1, nullptr,
         ladder_text("ISO", 0, 14) + ";a,a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a12" +
             ";b,b0,b1,b2,b3,b4,b5,b6,b7,b8,b9,b10,b11,b12,b12"},
        {"one-row ladder extended along its row", {ladder_row("ISO", 13)}, 0, 1, 14, true, true, false, false, 1,
         15, 0, 1, nullptr, ladder_text("ISO", 0, 14)},
        {"ISO without a ladder is unchanged", {{"ISO", "50", "300"}, {"a", "1", "2"}}, 1, 1, 14, true, false, false,
         false, 2, 3, 1, 1, nullptr, "ISO,50,300;a,1,2"},
        {"lowercase iso", {ladder_row("iso", 2), value_row("a", 2)}, 1, 1, 3, true, true, false, false, 2, 4, 1, 1,
         nullptr, "iso,50,100,200;a,v0,v1,v1"},
        {"other spellings are not ISO", {ladder_row("Iso", 2), value_row("a", 2)}, 1, 1, 3, false, true, false,
         false, 2, 3, 1, 1, nullptr, "Iso,50,100;a,v0,v1"},
        {"ISO ladder without header column", {ladder_row("ISO", 2)}, 0, 0, 5, true, false, false, false, 1, 3, 0, 0,
         nullptr, "ISO,50,100"},
        {"both ladders in a table that is not ISO", {{"x", "50", "100"}, {"50", "1", "2"}, {"100", "3", "4"}}, 1, 1,
         14, false, true, true, false, 3, 3, 1, 1, "!(ver_flg && hor_flg)", ""},
        {"two header rows", {ladder_row("ISO", 2), value_row("9", 2)}, 2, 1, 14, true, true, false, false, 2, 15, 2, 1,
         "hdh <= 1", ""},
        {"two header columns", {{"ISO", "x", "50"}, {"a", "b", "1"}}, 1, 2, 14, true, true, false, false, 2, 15, 1, 2,
         "hdv <= 1", ""},
        {"turned table reports the input's header columns as hdh", vertical_rows(3), 1, 2, 14, true, false, true, true,
         3, 15, 2, 1, "hdh <= 1", ""},
        {"non-ISO table keeps its shape", {{"module", "en"}, {"BLC", "enable"}}, 0, 0, 14, false, false, false, false,
         2, 2, 0, 0, nullptr, "module,en;BLC,enable"},
        {"empty table", {}, 0, 1, 14, false, false, false, false, 0, 0, 0, 1, nullptr, ""},
    };
}

class IsoRulesTest : public testing::TestWithParam<IsoCase> {};

TEST_P(IsoRulesTest, GivesFlagsShapeAndCells) {
    const IsoCase& c = GetParam();
    // Not const: apply_iso_rules changes the header counts that are checked further down.
    ParamTable t = make_table(c.rows, c.hdh, c.hdv);
    const IsoLayout layout = apply_iso_rules(t, c.levels);
    EXPECT_EQ(layout.iso_table, c.iso);
    EXPECT_EQ(layout.hor_flg, c.hor);
    EXPECT_EQ(layout.ver_flg, c.ver);
    EXPECT_EQ(layout.turned, c.turned);
    EXPECT_EQ(layout.out_rows, c.out_rows);
    EXPECT_EQ(layout.out_cols, c.out_cols);
    EXPECT_EQ(t.hhead, c.hdh_after);
    EXPECT_EQ(t.vhead, c.hdv_after);
    EXPECT_EQ(str(layout.rejected), str(c.rejected));
    if (!c.output.empty()) EXPECT_EQ(output_text(t, layout), c.output);
}

INSTANTIATE_TEST_SUITE_P(Tables, IsoRulesTest, testing::ValuesIn(iso_cases()), label_name<IsoCase>);

// The value is 50 doubled index minus header times: index 14 with header 1 doubles 13 times to
// 409600, the same as index 13 with header 0. An index before the ladder gives 0.
TEST(IsoRules, LadderValues) {
    EXPECT_EQ(iso_ladder_value(0, 1), 0);
    EXPECT_EQ(iso_ladder_value(1, 1), 50);
    EXPECT_EQ(iso_ladder_value(14, 1), 409600);
    EXPECT_EQ(iso_ladder_value(13, 0), 409600);
    EXPECT_EQ(iso_ladder_value(127, 0), LLONG_MAX);  // saturates instead of overflowing
    // The header count here is the lowest int, written as a difference because 2147483648 is no
    // int literal. Its distance from 5 does not fit an int, and the expected result is the
    // saturated one.
    EXPECT_EQ(iso_ladder_value(5, -2147483647 - 1), LLONG_MAX);
}

// With one title column, the last ISO column is 50 shifted by 25, or 1677721600. One more
// doubling, 3355443200, would pass the largest 32-bit int, so raising kMaxIsoLevels makes this
// test fail.
TEST(IsoRules, LargestLevelsStayWithin32Bits) {
    ParamTable t = make_table({ladder_row("ISO", 2)}, 0, 1);
    const IsoLayout layout = apply_iso_rules(t, kMaxIsoLevels);
    ASSERT_EQ(layout.out_cols, kMaxIsoLevels + 1);
    EXPECT_EQ(iso_output_cell(t, layout, 0, kMaxIsoLevels), std::to_string(50LL << 25));
    EXPECT_LE(50LL << 25, 2147483647LL);
}

// ---------------------------------------------------------------------------
// Text form to HTML in memory.

std::string convert_text(const std::string& text, int levels, bool* ok, std::string* error) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    *ok = convert_dat_text(text.data(), text.size(), "config.dat", levels, out, error);
    // Closing comes before the copy because it flushes the stream and settles data and size. The
    // copy comes before the free because the buffer is then given back.
    std::fclose(out);
    std::string html(data, size);
    std::free(data);
    return html;
}

TEST(ConvertText, WithoutTitleTheBlockIsClosedTwice) {
    bool ok = false;
    std::string error;
    EXPECT_EQ(convert_text("register r int\n5\n", 9, &ok, &error),
              "<div id=\"isp_parameters\" style=\"display:none;\">\n"
              "<register name=\"r\" value=\"5\" dtype=\"int\"></register>\n</div>\n</div>");
    EXPECT_TRUE(ok);
}

// Sections are written as they are read, so the register before the rejected table stays in the
// output. The page stops there: neither the module nor the block is closed, and title B is not
// reached.
TEST(ConvertText, RejectedTableKeepsWhatCameBefore) {
    bool ok = true;
    std::string error;
    const std::string html =
        convert_text("title \"A\"\nregister r int\n5\ntable t int 2 2 2 1\nISO 50\n9 1\ntitle \"B\"\n", 9, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "hdh <= 1");
    EXPECT_EQ(html,
              "<div id=\"isp_parameters\" style=\"display:none;\">\n<div id=\"A\" name=\"ispmodule\">\n"
              "<register name=\"r\" value=\"5\" dtype=\"int\"></register>\n");
}

TEST(ConvertText, MalformedInputNamesFileAndLine) {
    bool ok = true;
    std::string error;
    convert_text("title \"A\"\n\ntable \"t\" \"int\" 1 1\n", 9, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "config.dat:3: table line needs 7 tokens");
}

// Only a rejected table is told apart: the page then keeps the sections before it.
TEST(ConvertText, FailuresSayWhetherATableWasRejected) {
    struct Row {
        const char* text;
        bool rejected;
        const char* error;
    };
    const Row rows[] = {
        {"table t int 2 2 2 1\nISO 50\n9 1\n", true, "hdh <= 1"},
        {"table t int 3 1 0 0\n1\n", false, "config.dat:1: input ends inside table \"t\" after 1 of 3 rows"},
        {"", false, "config.dat: no title, table or register line: not a parameter table"},
        {"\n\n  \n", false, "config.dat: no title, table or register line: not a parameter table"},
        {"<div id=\"isp_parameters\">\n</div>\n", false,
         "config.dat: no title, table or register line: not a parameter table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&data, &size);
        std::string error;
        // Starts as the opposite of what is expected, so a conversion that leaves the flag
        // untouched fails the check.
        bool rejected = !row.rejected;
        EXPECT_FALSE(convert_dat_text(row.text, std::strlen(row.text), "config.dat", 9, out, &error, &rejected));
        std::fclose(out);
        std::free(data);
        EXPECT_EQ(rejected, row.rejected);
        EXPECT_EQ(error, row.error);
    }
}

// A file cut at any byte: inside a line it is refused, naming the line where it stops, or it
// converts to what the same text with a line end after the cut converts to; at a line end it
// converts only when no section is left unfinished.
TEST(ConvertText, EveryCutOfTheTextIsRefusedOrConvertsAsWithItsLineEnd) {
    const std::string text = read_file(std::string(IQ_TEST_DATA_DIR) + "/dat2xml/config.dat");
    ASSERT_FALSE(text.empty());
    int converted = 0;
    int converted_inside_a_line = 0;
    int refused_inside_a_line = 0;
    for (std::size_t len = 1; len < text.size(); ++len) {
        const std::string cut = text.substr(0, len);
        bool ok = false;
        std::string error;
        const std::string page = convert_text(cut, 14, &ok, &error);
        // The position after the last line end, or 0 inside the first line. For a cut of "a", a
        // line end and "bc", the line end is at 1 and the line starts at 2.
        const std::size_t line_start = cut.rfind('\n', len - 1) == std::string::npos ? 0 : cut.rfind('\n', len - 1) + 1;
        // A last line of blanks, tabs or CRs does not count as inside a line. Such a cut reaches
        // the last branch, where a refusal is accepted as well.
        const bool inside_line = cut.back() != '\n' && cut.find_first_not_of(" \t\r", line_start) != std::string::npos;
        if (inside_line && ok) {
            ++converted_inside_a_line;
            bool ended_ok = false;
            std::string ended_error;
            EXPECT_EQ(page, convert_text(cut + "\n", 14, &ended_ok, &ended_error)) << len;
            EXPECT_TRUE(ended_ok) << len << ": " << ended_error;
        } else if (inside_line) {
            ++refused_inside_a_line;
            const int line = 1 + static_cast<int>(std::count(cut.begin(), cut.end(), '\n'));
            EXPECT_NE(error.find("config.dat:" + std::to_string(line) + ": input ends "), std::string::npos)
                << len << ": " << error;
        } else if (ok) {
            ++converted;
        }
    }
    // The loop would also pass if one of its branches were not taken, so the counters prove that
    // the golden text gives cuts of all three kinds.
    EXPECT_GT(converted, 0);
    EXPECT_GT(converted_inside_a_line, 0);
    EXPECT_GT(refused_inside_a_line, 0);
}

// A whole text saved without its final line end converts as the text with it.
TEST(ConvertText, AWholeTextWithoutItsFinalLineEndConvertsAsWithIt) {
    std::string golden = read_file(std::string(IQ_TEST_DATA_DIR) + "/dat2xml/config.dat");
    ASSERT_FALSE(golden.empty());
    golden.erase(golden.find_last_not_of('\n') + 1);
    const std::string texts[] = {
        golden,                                                // ends with a table's full last row
        "title \"A\"\nregister \"r\" \"int\"\n5",                // a register's value word
        "title \"A\"\r\nregister r int\r\n5\r",                  // CR LF lines, cut before the last LF
        "register r int\n5\ntitle \"B\"",                        // a title line with its name
        "title \"A\"\ntable \"t\" \"int\" 0 5 0 1",                // a table of no rows
        "title \"A\"\ntable t string 2 2 1 0\n\"x\" \"y z\"\n1 2",   // a quoted header and a last row
        "title \"A\"\nregister r int\n5\n\n# black level, 2024",   // free text
        "title \"A\"\nregister r int\n5\n\n \t",                // blanks
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        bool ok = false, ended_ok = false;
        std::string error, ended_error;
        const std::string page = convert_text(text, 14, &ok, &error);
        const std::string ended = convert_text(text + "\n", 14, &ended_ok, &ended_error);
        // The text with its line end must convert, or the comparison below would have nothing to
        // measure against. A failure here ends the test and leaves the remaining texts untried.
        ASSERT_TRUE(ended_ok) << ended_error;
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(page, ended);
    }
}

// ---------------------------------------------------------------------------
// Golden round trip on a config.dat in the shapes the workstation writes.

const std::string kData = std::string(IQ_TEST_DATA_DIR) + "/dat2xml/";

// Runs the converter with the program name as first argument and returns its status and, if asked,
// what it printed. args is taken by value because the name is put in front of it.
int run_convert(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "paramreport");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here on; the insert above
    // comes first because it moves them.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int status = convert_parameter_file(static_cast<int>(args.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return status;
}

// The text written back is compared with its own golden file, config_back.dat, and not with the
// input. The third conversion shows that this text still leads to the same page.
TEST(GoldenRoundTrip, ConvertsBothWaysByteForByte) {
    TempDir dir;
    const std::string html = dir.file("config.html");
    const std::string back = dir.file("back.dat");
    const std::string again = dir.file("again.html");
    std::string printed;
    ASSERT_EQ(run_convert({kData + "config.dat", html, "-go", "14"}, &printed), 0);
    EXPECT_EQ(printed.rfind("fpi=", 0), 0u) << printed;
    EXPECT_EQ(read_file(html), read_file(kData + "config.html"));

    ASSERT_EQ(run_convert({html, back}, &printed), 0);
    EXPECT_EQ(printed, "parse success!\n");
    EXPECT_EQ(read_file(back), read_file(kData + "config_back.dat"));

    ASSERT_EQ(run_convert({back, again, "-go", "14"}), 0);
    EXPECT_EQ(read_file(again), read_file(kData + "config.html"));
}

TEST(GoldenRoundTrip, CrLfInputGivesTheSamePage) {
    TempDir dir;
    std::string crlf;
    for (char c : read_file(kData + "config.dat")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file(dir.file("crlf.dat"), crlf);
    ASSERT_EQ(run_convert({dir.file("crlf.dat"), dir.file("crlf.html"), "-go", "14"}), 0);
    EXPECT_EQ(read_file(dir.file("crlf.html")), read_file(kData + "config.html"));
}

// Column 0 holds row titles, so column 14 is the fourteenth ISO step, 409600 in row 0. A table
// without the wanted cell, such as awb_parameter, gives null.
TEST(GoldenRoundTrip, SimulatorLookupsOnThePage) {
    testing::internal::CaptureStdout();
    ParamDoc* doc = load_parameter_html((kData + "config.html").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(doc, nullptr);
    ParamNode* root = doc->root;
    root->last_cell_rule = 1;
    EXPECT_EQ(str(param_lookup_cell(root, "PipeLine", "pipeline", 1, 1)), "enable");
    EXPECT_EQ(str(param_lookup_cell(root, "PipeLine", "pipeline", 5, 0)), "VXDM");
    const char* levels[] = {"64", "65", "66", "67"};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(str(param_lookup_cell(root, "BLC", "black_level", r, 1)), levels[r]);
    EXPECT_EQ(str(param_lookup_cell(root, "DPCC", "sw_dpcc_mode", 1, 14)), "2");
    EXPECT_EQ(str(param_lookup_cell(root, "DPCC", "sw_dpcc_mode", 0, 14)), "409600");
    EXPECT_EQ(str(param_lookup_cell(root, "LSC", "LSC_param_path", 0, 1)), "lsc_param_table\\ref_lsc_gain.dat");
    EXPECT_EQ(str(param_lookup_cell(root, "3A", "3a_param_path", 0, 1)), "3a_param_table/stat3a_awb_params.dat");
    EXPECT_EQ(param_lookup_cell(root, "3A", "awb_parameter", 0, 0), nullptr);
    EXPECT_EQ(str(param_lookup_value(root, "PipeLine", "isp_yuv_fmt")), "422");
    EXPECT_EQ(str(param_lookup_dtype(root, "PipeLine", "isp_yuv_bits")), "int");
    EXPECT_EQ(str(param_lookup_table_dtype(root, "YNR", "ynr_sigma")), "float");
    EXPECT_EQ(str(param_lookup_cell_by_names(root, "YNR", "ynr_sigma", "sigma hi", "409600")), "0.26");
    EXPECT_EQ(str(param_lookup_cell(root, "YNR", "ynr_sigma", 1, 40)), "0.13");  // last cell of the row
    destroy_param_doc(doc);
}

// No results are compared: the test is that parsing, lookups and writing get through a page cut at
// any length, from empty to whole. The lookups therefore meet trees that lack the module, table or
// cell they name.
TEST(GoldenRoundTrip, EveryPrefixOfThePageParses) {
    const std::string page = read_file(kData + "config.html");
    ASSERT_FALSE(page.empty());
    for (std::size_t len = 0; len <= page.size(); ++len) {
        for (ParseMode mode : {ParseMode::Block, ParseMode::Page}) {
            ParsedPage parsed;
            parse_into(parsed, page.substr(0, len), mode);
            ParamNode* root = parsed.root;
            root->last_cell_rule = 1;
            param_lookup_cell(root, "DPCC", "sw_dpcc_mode", 1, 14);
            param_lookup_cell(root, "YNR", "ynr_names", 1, 2);
            param_lookup_cell_by_names(root, "YNR", "ynr_sigma", "sigma hi", "409600");
            param_lookup_cell_by_column_name(root, "VXDM", "dm_filter", 2, "800");
            param_lookup_value(root, "PipeLine", "isp_yuv_bits");
            param_lookup_table_dtype(root, "3A", "awb_parameter");
            // The writer starts from the block element, which a page cut before it does not have.
            if (mode == ParseMode::Block && root->first_child != nullptr) {
                char* data = nullptr;
                std::size_t size = 0;
                std::FILE* out = open_memstream(&data, &size);
                write_parameter_dat(root->first_child, out);
                std::fclose(out);
                std::free(data);
            }
        }
    }
}

TEST(GoldenRoundTrip, HandBrokenPagesAreSafe) {
    const std::string page = read_file(kData + "config.html");
    const std::vector<std::pair<std::string, std::string>> edits = {
        {"</td>", "</tr>"}, {"\">", "'>"}, {"<tr>", "<tr"}, {"</table>", ""}, {"=\"", "="}, {"<th>", "<!--"},
        {"</div>", "</"},   {"<", "< "},
    };
    for (const auto& e : edits) {
        std::string broken = page;
        // The search goes on behind the replacement. The edit that adds a blank after "<" puts the
        // searched text back in place, so starting again at the same position would find it
        // without end.
        for (std::size_t at = broken.find(e.first); at != std::string::npos;
             at = broken.find(e.first, at + e.second.size() + 1)) {
            broken.replace(at, e.first.size(), e.second);
        }
        for (ParseMode mode : {ParseMode::Block, ParseMode::Page}) {
            ParsedPage parsed;
            parse_into(parsed, broken, mode);
            param_lookup_cell(parsed.root, "DPCC", "sw_dpcc_mode", 1, 14);
            param_lookup_cell_by_names(parsed.root, "YNR", "ynr_sigma", "sigma hi", "409600");
            param_lookup_value(parsed.root, "PipeLine", "isp_yuv_fmt");
        }
    }
}

}  // namespace
