// Runs the built paramreport program in a private folder.
#include "iq_test_paths.h"
#include "param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>

using namespace paramtest;

namespace {

// The trailing slash lets a file name be appended directly, as in kData + "config.dat".
const std::string kData = std::string(IQ_TEST_DATA_DIR) + "/dat2xml/";

// The table line declares 2 rows, 14 columns, 1 header row and 1 header column, so the ladder
// holds 14 - 1 = 13 steps, from 50 to 204800. The tests look for 1 + 9 or 1 + 14 columns in the
// page; neither equals 14, so a match shows that the level count came from the default or from -go
// and not from the input.
const char kSmallDat[] =
    "title \"M\"\n\ntable \"iso\" \"int\" 2 14 1 1\n"
    "\"ISO\" 50 100 200 400 800 1600 3200 6400 12800 25600 51200 102400 204800\n"
    "a 1 2 3 4 5 6 7 8 9 10 11 12 13\n\nregister \"r\" \"int\"\n5\n";

// The text stops at its last tag with no line end. ParseFailuresOfThePage depends on this: it
// appends "\n" to get the page with something after its block.
const char kSmallHtml[] =
    "<div id=\"isp_parameters\" style=\"display:none;\">\n<div id=\"M\" name=\"ispmodule\">\n"
    "<register name=\"r\" value=\"5\" dtype=\"int\"></register>\n</div>\n</div>";

// Neither a page nor a parameter table, so a run that wrote anything into the output can't leave
// the same bytes by chance.
const char kOldOutput[] = "previous output, must survive\n";

const char kBrokenHtml[] =
    "<div id=\"isp_parameters\"><div id=\"M\" name=\"ispmodule\">"
    "<register name=\"r\" value=\"5\" dtype=\"int\"></register>"
    "<table name=\"t\" hhead=\"0\" vhead=\"0\" tsize=\"1x1\"><tr><td>1</tr></table></div></div>";

// What one run left behind. The status stays -1 unless the shell exited normally; exit codes run
// from 0 to 255, so -1 matches no expected code.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text by wrapping it in single quotes, inside which the shell expands
// nothing and keeps backslashes as they are. A single quote can't stand inside such a word, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// gtest builds a new fixture object for each test, so dir_ is a fresh folder each time and no test
// sees files of another. Names given to put, get and file are relative to it.
class CliTest : public testing::Test {
protected:
    // Runs the program through the shell with dir_ as its working folder, so relative paths in
    // args, and the same paths in the messages, resolve there. Arguments are quoted one by one; an
    // argument with blanks or backslashes arrives unchanged.
    RunResult run(const std::vector<std::string>& args) {
        // The folder changes before the program is looked up, so a relative PARAMREPORT_BIN would
        // be searched for inside the test folder. With && a failed cd skips the program.
        std::string cmd = "cd " + quoted(dir_.path()) + " && " + quoted(PARAMREPORT_BIN);
        for (const auto& a : args) cmd += " " + quoted(a);
        // The two streams go to separate files because tests compare them separately and often
        // byte for byte.
        cmd += " >" + quoted(dir_.file(".out")) + " 2>" + quoted(dir_.file(".err"));
        const int raw = std::system(cmd.c_str());
        RunResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_file(dir_.file(".out"));
        r.err = read_file(dir_.file(".err"));
        // The capture files lie in the same folder as the test's own files. They are removed
        // before returning so that listing() shows just what the test and the program put there.
        std::remove(dir_.file(".out").c_str());
        std::remove(dir_.file(".err").c_str());
        return r;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    void put(const std::string& name, const std::string& content) { write_file(dir_.file(name), content); }
    std::string get(const std::string& name) const { return read_file(dir_.file(name)); }

    // Names in the folder, hidden ones included, so a temporary file with a leading dot would show
    // up in a comparison too. A folder that can't be opened gives an empty list.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.path().c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        // readdir promises no order, and callers compare two listings with ==.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
};

// A run without arguments counts as a request for help: the text goes to standard output and the
// status is 0. The usage lines repeat the program path as it was called.
TEST_F(CliTest, UsageWithoutArguments) {
    const RunResult r = run({});
    EXPECT_EQ(r.status, 0);
    const std::string self = PARAMREPORT_BIN;
    EXPECT_EQ(r.out, "help, two usages!\nusage: " + self + " input.html output.dat\nusage: " + self +
                         " input.dat  output.html\n");
    EXPECT_TRUE(listing().empty());
}

// With one argument the output name is the input name with its extension exchanged. Four inputs
// are tried: .dat gives .html, while .html, .DAT and .htm are read as pages and give .dat.
TEST_F(CliTest, OutputNamesFollowTheExtension) {
    put("config.dat", kSmallDat);
    RunResult r = run({"config.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match at the start alone, so this is a "starts with" test.
    EXPECT_EQ(r.out.rfind("fpi=", 0), 0u);
    // 2 rows by 1 header column + 9 levels gives 2x10.
    EXPECT_NE(get("config.html").find("tsize=\"2x10\""), std::string::npos);  // default 9 levels

    // With the first text gone, the config.dat read below can only come from the second run.
    std::remove(file("config.dat").c_str());
    r = run({"config.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "parse success!\n");
    // The way back takes the column count from the page, so the 10 columns made above stay 10 and
    // the original 14 are not restored.
    EXPECT_NE(get("config.dat").find("table \"iso\" \"int\" 2 10 1 1\n"), std::string::npos);

    // Page content under an upper-case extension: it converts as a page, so the extension test for
    // the text form respects case. The output other.dat is a different name from other.DAT where
    // the file system respects case.
    put("other.DAT", kSmallHtml);
    r = run({"other.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("other.dat"), "\n\n\ntitle \"M\"\n\nregister \"r\" \"int\"\n5\n\n");

    put("page.htm", kSmallHtml);
    EXPECT_EQ(run({"page.htm"}).status, 0);
    EXPECT_TRUE(file_exists(file("page.dat")));
}

// The second argument is taken as the output name whatever it looks like, and options are looked
// for after it.
TEST_F(CliTest, OptionsAreReadFromTheThirdArgumentOn) {
    put("a.dat", kSmallDat);
    // Here "-go" becomes the output file and "14" stands where an option would, without effect.
    // The file named -go therefore has the default 1 + 9 = 10 columns.
    RunResult r = run({"a.dat", "-go", "14"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(get("-go").find("tsize=\"2x10\""), std::string::npos);

    // -gi is accepted with its number, and the page still has 1 + 14 = 15 columns: -go alone sets
    // the count checked here.
    r = run({"a.dat", "out.html", "-gi", "3", "-go", "14"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(get("out.html").find("tsize=\"2x15\""), std::string::npos);

    r = run({"a.dat", "last.html", "-x", "-go"});  // unknown option passed over, -go without number
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(get("last.html").find("tsize=\"2x10\""), std::string::npos);
}

// The C++ literal "my.dir\\config.dat" holds a single backslash, and quoted() carries it through
// the shell. The program has to find my.dir/config.dat from it.
TEST_F(CliTest, BackslashesInPathsAreFolderSeparators) {
    ASSERT_EQ(std::system(("mkdir " + quoted(file("my.dir"))).c_str()), 0);
    put("my.dir/config.dat", kSmallDat);
    // A lone "-" is an ordinary output name here and not a sign for standard output, as the file
    // check below shows.
    const RunResult r = run({"my.dir\\config.dat", "-", "-go", "14"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(file("-")));
    // The folder name has a dot of its own. The derived name must exchange the extension after the
    // last separator, giving my.dir/config.html, and leave "my.dir" whole.
    EXPECT_EQ(run({"my.dir\\config.dat"}).status, 0);
    EXPECT_TRUE(file_exists(file("my.dir/config.html")));
}

// A rejected table leaves partial output when the output is new, and no change when it exists.
// Both runs use the same input, fail with status 1 and print the same message.
TEST_F(CliTest, RejectedTableKeepsTheSectionsBeforeInANewOutputOnly) {
    // The table asks for 2 header rows where at most 1 is allowed. Module "A" and its register
    // come before it and reach the output; title "B" comes after it and must not.
    put("bad.dat", "title \"A\"\nregister r int\n1\ntable t int 2 2 2 0\nx y\n9 1\ntitle \"B\"\n");
    RunResult r = run({"bad.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdh <= 1\n");
    // The partial page stops after the register, so the two opened div elements have no end tags.
    EXPECT_EQ(get("bad.html"),
              "<div id=\"isp_parameters\" style=\"display:none;\">\n<div id=\"A\" name=\"ispmodule\">\n"
              "<register name=\"r\" value=\"1\" dtype=\"int\"></register>\n");

    // An output that is there already stays as it was.
    put("bad.html", kOldOutput);
    r = run({"bad.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdh <= 1\n");
    EXPECT_EQ(get("bad.html"), kOldOutput);
}

TEST_F(CliTest, MalformedTextNamesFileAndLine) {
    put("config.dat", "title \"A\"\n\ntable \"t\" \"int\" 1 1\nx\n");
    const RunResult r = run({"config.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "config.dat:3: table line needs 7 tokens\n");
}

// The text "parse fail!" on standard output does not decide the result: it appears in all three
// runs below, yet the middle one exits with 0. The status and the error text tell a refusal from a
// note.
TEST_F(CliTest, ParseFailuresOfThePage) {
    // A page cut inside its block reads to its end, and is refused: no success line.
    put("cut.html", std::string(kSmallHtml).substr(0, std::string(kSmallHtml).find("</register>")));
    RunResult cut = run({"cut.html"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "parse fail!\n");
    EXPECT_EQ(cut.err, "paramreport: cut.html: the page ends inside register \"r\" of module \"M\"\n");

    // A line end after a complete block only informs.
    put("trailing.html", std::string(kSmallHtml) + "\n");
    RunResult r = run({"trailing.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "parse fail!\n");
    EXPECT_EQ(get("trailing.dat"), "\n\n\ntitle \"M\"\n\nregister \"r\" \"int\"\n5\n\n");

    // A mismatched end tag: what was read is written into a new output, and the run fails.
    put("broken.html", kBrokenHtml);
    r = run({"broken.html"});
    EXPECT_EQ(r.status, 1);
    // The reader's own message comes first, then the general one; both are on standard output,
    // while the line naming the file is on standard error.
    EXPECT_EQ(r.out, "parse error(tag can't get right end)!\nparse fail!\n");
    EXPECT_EQ(r.err, "paramreport: broken.html: parse error; output holds what was read before it\n");
    // The table has no dtype attribute, so its type is written as "". Its one cell was read before
    // the bad end tag and is kept.
    EXPECT_EQ(get("broken.dat"),
              "\n\n\ntitle \"M\"\n\nregister \"r\" \"int\"\n5\n\ntable \"t\" \"\" 1 1 0 0\n1 \n\n");
}

// The bad inputs users make, each with an output in place: exit 1 with the message, and the
// output byte for byte as it was, no file added. Without an output, only a rejected table and
// a page's parse error write what was read before the failure.
struct BadInputCase {
    // Shown by the stream operator below when gtest prints a case.
    const char* label;
    // A name containing ".html" makes the test expect "parse fail!" on standard output as well.
    const char* input;
    // A std::string because some cases hold NUL bytes, at which a C string would end.
    std::string content;
    const char* output;
    std::string message; // the error line
    const char* partial; // what a new output holds; null: no output is made
};

// gtest finds this operator through the type's namespace and prints the label; without it a
// failure would dump the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BadInputCase& c) { return os << c.label; }

// The golden text up to and including the first place of the given words, as if the file had been
// cut there. If the words are no longer in the file, the result is "<missing>", and the case then
// fails on its message instead of testing another cut unnoticed.
std::string golden_cut(const std::string& name, const std::string& after) {
    const std::string text = read_file(kData + name);
    const std::size_t at = text.find(after);
    return at == std::string::npos ? std::string("<missing>") : text.substr(0, at + after.size());
}

// The text with one NUL byte put just before `before` (its first place past `from`), and
// that byte's line.
std::pair<std::string, int> with_nul_byte(const std::string& text, const std::string& before,
                                          const std::string& from = "") {
    // The empty default for from is found at 0, so the search starts at the front. If from is
    // absent, the start is npos, which finds nothing, and "<missing>" is returned.
    const std::size_t at = text.find(before, text.find(from));
    if (at == std::string::npos) return {"<missing>", 0};
    // The NUL is added as a char; the literal "\0" would add nothing, since it converts to an
    // empty string. The line is 1 plus the line ends before the place: with 37 of them it is 38.
    return {text.substr(0, at) + '\0' + text.substr(at),
            1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'))};
}

// The text with the first `from` past `after` replaced by `to`, and the line it stands on.
std::pair<std::string, int> with_replaced(const std::string& text, const std::string& from, const std::string& to,
                                          const std::string& after = "") {
    // The search starts where after begins, so a value that occurs in several tables, such as 64,
    // can be picked by its table's name.
    const std::size_t at = text.find(from, text.find(after));
    if (at == std::string::npos) return {"<missing>", 0};
    // The line is counted in the text before the place, so the length of the replacement has no
    // influence on it.
    return {text.substr(0, at) + to + text.substr(at + from.size()),
            1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'))};
}

// Builds the cases from small texts and from damaged copies of the golden pair config.dat and
// config.html. Where the damage is placed by search, the expected line is computed too. The cut
// texts carry fixed numbers such as 9, 42 and 73, which must be adapted when lines are added to
// config.dat above those places.
std::vector<BadInputCase> bad_input_cases() {
    std::string wide = "title \"W\"\n\ntable \"wide\" \"int\" 1 129 0 0\n";
    // Columns 0 to 128 are 129 values, one more than the 128 allowed.
    for (int c = 0; c < 129; ++c) wide += std::to_string(c) + " ";
    wide += "\n";
    const std::string page = read_file(kData + "config.html");
    const std::string table = read_file(kData + "config.dat");
    // Finds the register by name first, then the value line after it, because "8" followed by a
    // line end may occur earlier in the text.
    const std::size_t bits = table.find("8\n", table.find("\"isp_yuv_bits\""));
    // The one character 8 gives way to the word, so the rest continues at bits + 1 and the line
    // count stays the same.
    const std::string word_in_table = table.substr(0, bits) + "eight" + table.substr(bits + 1);
    const auto table_nul = with_nul_byte(table, "8\n", "\"isp_yuv_bits\"");
    const auto page_nul = with_nul_byte(page, "</td>", "sw_dpcc_mode");
    const auto page_nul_first = with_nul_byte(page, "<div");
    // The case appends a line end and then the NUL. Its line is the page's own line ends, plus 1
    // for the appended one, plus 1 because counting starts at 1: a page with 10 line ends gives
    // 12.
    const std::string after_page = std::to_string(2 + std::count(page.begin(), page.end(), '\n'));
    const auto page_word = with_replaced(page, "<td>64</td>", "<td>abc</td>", "black_level");
    const auto page_digits =
        with_replaced(page, "<td>64</td>", "<td>123456789012345678901234567890</td>", "black_level");
    const auto page_float = with_replaced(page, "<td>0.5</td>", "<td>1e999</td>", "dm_filter");
    const auto page_register = with_replaced(page, "value=\"8\"", "value=\"eight\"", "isp_yuv_bits");
    // The same table as above but with a line end after the block. Such a page converts with
    // status 0 when its values are good, so this shows that its values are checked as well.
    const auto page_trailing = with_replaced(page + "\n", "<td>65</td>", "<td>6x</td>", "black_level");
    // Row and column count from 1 in the body of the table, and the header column counts as column
    // 1, so the first value stands in column 2.
    const std::string black_level = ": table \"black_level\" of module \"BLC\", row 1 \"R_BLACK_LEVEL\", column 2: ";
    const std::string broken_word = with_replaced(kBrokenHtml, "value=\"5\"", "value=\"abc\"").first;
    return {
        {"table of 129 columns", "wide.dat", wide, "wide.html", "wide.dat:3: table \"wide\" has more than 128 columns",
         nullptr},
        {"text cut inside a table", "cut.dat",
         golden_cut("config.dat", "CONV422 enable V1 close open\n disable  close close\n"), "cut.html",
         "cut.dat:3: input ends inside table \"pipeline\" after 8 of 27 rows", nullptr},
        {"text cut inside a row", "cut.dat", golden_cut("config.dat", "VXDM enable V1 op"), "cut.html",
         "cut.dat:9: input ends inside this line (no line end): the file is cut", nullptr},
        {"text cut inside a path of a table of texts", "cut.dat",
         golden_cut("config.dat", "3A 3a_param_table/stat3a_awb_"), "cut.html",
         "cut.dat:73: input ends inside this line (no line end): the file is cut", nullptr},
        {"text cut inside a keyword", "cut.dat", golden_cut("config.dat", "title \"BLC\"\n\ntab"), "cut.html",
         "cut.dat:42: input ends inside the keyword \"tab\": the file is cut", nullptr},
        {"text cut inside a quoted title", "cut.dat", "title \"A\"\nregister r int\n1\n\ntitle \"BL", "cut.html",
         "cut.dat:5: input ends inside this line (no line end): the file is cut", nullptr},
        {"text cut before a value", "cut.dat", "title \"A\"\nregister r int\n  ", "cut.html",
         "cut.dat:3: input ends inside this line (no line end): the file is cut", nullptr},
        {"text cut after a register line", "cut.dat", "title \"A\"\nregister r int", "cut.html",
         "cut.dat:2: input ends before the value of register \"r\"", nullptr},
        {"text cut after a table line", "cut.dat", golden_cut("config.dat", "\"string\" 27 5 0 0"), "cut.html",
         "cut.dat:3: input ends inside table \"pipeline\" after 0 of 27 rows", nullptr},
        {"empty text", "empty.dat", "", "empty.html",
         "empty.dat: no title, table or register line: not a parameter table", nullptr},
        {"a page given as text", "page.dat", page, "page.html",
         "page.dat: no title, table or register line: not a parameter table", nullptr},
        {"table with two header rows", "hdh.dat", "title \"A\"\ntable t int 2 2 2 0\nx y\n9 1\n", "hdh.html",
         "hdh <= 1",
         "<div id=\"isp_parameters\" style=\"display:none;\">\n<div id=\"A\" name=\"ispmodule\">\n"},
        {"ladder along both edges", "both.dat", "table t int 3 3 1 1\nx 50 100\n50 1 2\n100 3 4\n", "both.html",
         "!(ver_flg && hor_flg)", "<div id=\"isp_parameters\" style=\"display:none;\">\n"},
        {"its own page cut inside a table", "cut.html", page.substr(0, page.find("</tr>", page.find("dpcc")) + 5),
         "cut.dat", "paramreport: cut.html: the page ends inside table \"sw_dpcc_mode\" of module \"DPCC\" after 1 of its 2 rows",
         nullptr},
        {"its own page cut between tables", "cut.html", page.substr(0, page.find("</table>", page.find("dpcc")) + 8),
         "cut.dat", "paramreport: cut.html: the page ends after table \"sw_dpcc_mode\" of module \"DPCC\"", nullptr},
        {"its own page cut inside a register", "cut.html", page.substr(0, page.find("dtype", page.find("isp_yuv_bits"))),
         "cut.dat", "paramreport: cut.html: the page ends inside register \"isp_yuv_bits\" of module \"PipeLine\"",
         nullptr},
        {"its own page cut in its last end tag", "cut.html", page.substr(0, page.size() - 1), "cut.dat",
         "paramreport: cut.html: the page ends after table \"ynr_names\" of module \"YNR\"", nullptr},
        {"its own page with a table short of its rows", "short.html",
         page.substr(0, page.find("<tr><th>mode_vx")) + page.substr(page.find("</tbody>", page.find("mode_vx"))),
         "short.dat", "paramreport: short.html: table \"sw_dpcc_mode\": size 2x15 declares more rows than the 1 it holds",
         nullptr},
        {"a page with a table of 129 columns", "wide.html",
         "<div id=\"isp_parameters\"><table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"1x129\"><tr><td>1</td></tr>"
         "</table></div>",
         "wide.dat", "paramreport: wide.html: table \"w\": size 1x129 is out of range", nullptr},
        {"a page with a mismatched end tag", "broken.html", kBrokenHtml, "broken.dat",
         "paramreport: broken.html: parse error; existing output left unchanged",
         "\n\n\ntitle \"M\"\n\nregister \"r\" \"int\"\n5\n\ntable \"t\" \"\" 1 1 0 0\n1 \n\n"},
        // Values that are not numbers of their table's or register's type, named as written.
        {"a word in an int table", "word.dat", "title \"A\"\ntable \"t\" \"int\" 2 3 1 1\n\"ISO\" 50 100\na 7 abc\n",
         "word.html", "word.dat:4: table \"t\", column 3: \"abc\" is not an int", nullptr},
        {"an exponent in an int table", "exp.dat", "title \"A\"\ntable \"t\" \"int\" 1 2 0 0\n1e999 2\n", "exp.html",
         "exp.dat:3: table \"t\", column 1: \"1e999\" is not an int", nullptr},
        {"30 digits in an int table", "digits.dat",
         "title \"A\"\ntable \"t\" \"int\" 1 2 0 1\nrow 123456789012345678901234567890\n", "digits.html",
         "digits.dat:3: table \"t\", column 2: \"123456789012345678901234567890\" is outside the range of an int",
         nullptr},
        {"1e400 in a float table", "float.dat", "title \"A\"\ntable \"t\" \"float\" 1 2 0 0\n0.5 1e400\n", "float.html",
         "float.dat:3: table \"t\", column 2: \"1e400\" is outside the range of a float", nullptr},
        {"a word in an int register", "reg.dat", "title \"A\"\nregister \"r\" \"int\"\nabc\n", "reg.html",
         "reg.dat:3: register \"r\": \"abc\" is not an int", nullptr},
        {"the golden text with a word in a register", "reg.dat", word_in_table, "reg.html",
         "reg.dat:38: register \"isp_yuv_bits\": \"eight\" is not an int", nullptr},
        // A zero byte would end its line there and drop what follows it.
        {"a NUL byte in a value", "nul.dat", "title \"A\"\nregister \"r\" \"int\"\n6" + std::string(1, '\0') + " 4\n",
         "nul.html", "nul.dat:3: a NUL byte", nullptr},
        {"the golden text with a NUL byte", "nul.dat", table_nul.first, "nul.html",
         "nul.dat:" + std::to_string(table_nul.second) + ": a NUL byte", nullptr},
        {"a row count beyond an int", "rows.dat", "title \"A\"\ntable \"t\" \"int\" 99999999999999999999 1 0 0\n1\n",
         "rows.html", "rows.dat:2: input ends inside table \"t\" after 1 of 99999999999999999999 rows", nullptr},
        {"its own page with a NUL byte in a cell", "nul.html", page_nul.first, "nul.dat",
         "paramreport: nul.html: line " + std::to_string(page_nul.second) + ": a NUL byte", nullptr},
        {"its own page with a NUL byte before its block", "nul.html", page_nul_first.first, "nul.dat",
         "paramreport: nul.html: line 1: a NUL byte", nullptr},
        {"its own page with a NUL byte after its block", "nul.html", page + "\n" + std::string(1, '\0'), "nul.dat",
         "paramreport: nul.html: line " + after_page + ": a NUL byte", nullptr},
        // A page's values are checked as the text form's: the file and line of the text as written, and its place.
        {"its own page with a word in an int table", "word.html", page_word.first, "word.dat",
         "paramreport: word.html:" + std::to_string(page_word.second) + black_level + "\"abc\" is not an int", nullptr},
        {"its own page with 30 digits in an int table", "digits.html", page_digits.first, "digits.dat",
         "paramreport: digits.html:" + std::to_string(page_digits.second) + black_level +
             "\"123456789012345678901234567890\" is outside the range of an int",
         nullptr},
        {"its own page with 1e999 in a float table", "float.html", page_float.first, "float.dat",
         "paramreport: float.html:" + std::to_string(page_float.second) +
             ": table \"dm_filter\" of module \"VXDM\", row 2 \"hf_gain\", column 2 \"50\": \"1e999\" is outside the "
             "range of a float",
         nullptr},
        {"its own page with a word in an int register", "reg.html", page_register.first, "reg.dat",
         "paramreport: reg.html:" + std::to_string(page_register.second) +
             ": register \"isp_yuv_bits\" of module \"PipeLine\": \"eight\" is not an int",
         nullptr},
        {"its own page and a line end after it, with a word in an int table", "word.html", page_trailing.first,
         "word.dat",
         "paramreport: word.html:" + std::to_string(page_trailing.second) +
             ": table \"black_level\" of module \"BLC\", row 2 \"GR_BLACK_LEVEL\", column 2: \"6x\" is not an int",
         nullptr},
        // Line ends after tag and attribute names count, although the reader cuts the page's text there.
        {"a page by hand with tags over several lines", "hand.html",
         "<div id=\"isp_parameters\">\n<div id=\"M\" name=\"ispmodule\">\n"
         "<table\nname\n=\"t\" hhead=\"0\" vhead=\"0\"\n"
         "tsize=\"1x2\" dtype=\"int\"><tr><td\n>1</td><td>\n  abc</td></tr></table></div></div>",
         "hand.dat", "paramreport: hand.html:8: table \"t\" of module \"M\", row 1, column 2: \"abc\" is not an int",
         nullptr},
        // Nothing is written, not even what was read before the parse error.
        {"a page with a mismatched end tag and a word in a register", "broken.html", broken_word, "broken.dat",
         "paramreport: broken.html:1: register \"r\" of module \"M\": \"abc\" is not an int", nullptr},
        {"a page with a row count beyond an int", "rows.html",
         "<div id=\"isp_parameters\"><table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"99999999999999999999x1\">"
         "<tr><td>1</td></tr></table></div>",
         "rows.dat", "paramreport: rows.html: table \"w\": size 99999999999999999999x1 is out of range", nullptr},
        {"a page with a column count beyond an int", "cols.html",
         "<div id=\"isp_parameters\"><table name=\"w\" hhead=\"0\" vhead=\"0\" tsize=\"1x-99999999999999999999\">"
         "<tr><td>1</td></tr></table></div>",
         "cols.dat", "paramreport: cols.html: table \"w\": size 1x-99999999999999999999 is out of range", nullptr},
    };
}

// CliTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class BadInputTest : public CliTest, public testing::WithParamInterface<BadInputCase> {};

// Runs the same bad input twice: first over an existing output, which must survive, then without
// one, where c.partial decides what may appear.
TEST_P(BadInputTest, FailsWithoutTouchingTheOutput) {
    const BadInputCase& c = GetParam();
    put(c.input, c.content);
    put(c.output, kOldOutput);
    // Taken after both files are in place, so the comparison after the run shows any added or lost
    // name.
    const std::vector<std::string> files_before = listing();
    RunResult r = run({c.input, c.output});
    EXPECT_EQ(r.status, 1);
    // Equality and not a search: the error stream must hold this line and nothing more.
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out.find("parse success!"), std::string::npos) << r.out;  // none beside a refusal
    // The input's name decides and not its content: "page.dat" holds a page but is read as text,
    // where no such line is printed.
    const bool page = std::string(c.input).find(".html") != std::string::npos;
    if (page) EXPECT_NE(r.out.find("parse fail!\n"), std::string::npos) << r.out;
    EXPECT_EQ(get(c.output), kOldOutput);
    EXPECT_EQ(listing(), files_before);

    std::remove(file(c.output).c_str());
    // The error text is left unchecked this time because it can differ: for the mismatched end tag
    // it says that the output holds what was read, where the first run says that the existing
    // output is unchanged.
    r = run({c.input, c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("parse success!"), std::string::npos) << r.out;
    if (c.partial == nullptr) {
        EXPECT_FALSE(file_exists(file(c.output)));
    } else {
        EXPECT_EQ(get(c.output), c.partial);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, testing::ValuesIn(bad_input_cases()), label_name<BadInputCase>);

// A whole text saved without its final line end (an editor that writes none) converts as the
// text with it, over an existing output.
TEST_F(CliTest, WholeTextWithoutItsFinalLineEndConverts) {
    const std::string golden = read_file(kData + "config.dat");
    const std::string page = read_file(kData + "config.html");
    std::string lf = golden;
    // Removes all line ends at the end, in case the golden text closes with blank lines.
    lf.erase(lf.find_last_not_of('\n') + 1);
    std::string crlf;
    // Turns LF into CR LF, so the second text has the line ends of a Windows editor.
    for (char c : golden) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf.pop_back();  // its last line ends in CR alone
    const std::pair<const char*, std::string> texts[] = {{"lf.dat", lf}, {"crlf.dat", crlf}};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.first);
        // Guards the premise of the test: a text that still ended in a line end would pass without
        // showing anything.
        ASSERT_NE(text.second.back(), '\n');
        put(text.first, text.second);
        put("out.html", kOldOutput);
        // The golden page has 14 levels, so the option is needed for the comparison with it.
        const RunResult r = run({text.first, "out.html", "-go", "14"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(get("out.html"), page);
    }
}

// Every refused run: a message, exit 1, and an existing output left as it was.
struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    const char* output;  // the existing output that must survive
    const char* message; // text the error line contains
};

// Serves gtest's printing as the operator for BadInputCase does.
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.label; }

// Where the arguments don't name the output field, as with an input whose derived name is too
// long, that file is a bystander that must survive as well. "./small.dat" is another spelling of
// the input's name, so comparing the two strings would not find that they are one file.
std::vector<RefusalCase> refusal_cases() {
    const std::string longer = "x/" + std::string(506, 'd') + ".dat";  // 512 characters
    // 507 + 4 = 511 characters pass as an input; ".html" is one longer than ".dat" and takes the
    // derived output over the limit.
    const std::string derived = std::string(507, 'd') + ".dat";        // output would be 512
    return {
        {"missing text input", {"missing.dat", "keep.html"}, "keep.html", "cannot read input"},
        {"missing page input", {"missing.html", "keep.dat"}, "keep.dat", "cannot read input"},
        {"page without a block", {"text.html", "keep.dat"}, "keep.dat", "no isp_parameters block"},
        {"output is the input", {"small.dat", "./small.dat"}, "small.dat", "is the input file"},
        {"input path too long", {longer, "keep.html"}, "keep.html", "longer than 511"},
        {"derived output path too long", {derived}, "keep.html", "longer than 511"},
        {"output path too long", {"small.dat", longer}, "keep.html", "longer than 511"},
        {"-go below 1", {"small.dat", "keep.html", "-go", "0"}, "keep.html", "-go takes 1 to 26"},
        {"-go above 26", {"small.dat", "keep.html", "-go", "27"}, "keep.html", "-go takes 1 to 26"},
        {"-go not a number", {"small.dat", "keep.html", "-go", "many"}, "keep.html", "-go takes 1 to 26"},
        {"no extension", {"config"}, "config.dat", "has no extension"},
        {"dot only in a folder name", {"my.dir/config"}, "keep.html", "has no extension"},
        {"output folder missing", {"small.dat", "nofolder/out.html"}, "keep.html",
         "cannot write output: cannot create a file beside \"nofolder/out.html\": No such file or directory"},
        {"output is a folder", {"small.dat", "folder"}, "keep.html",
         "cannot write output: cannot replace \"folder\": Is a directory"},
        {"page output folder missing", {"page.html", "nofolder/out.dat"}, "keep.dat",
         "cannot write output: cannot create a file beside \"nofolder/out.dat\": No such file or directory"},
    };
}

class RefusalTest : public CliTest, public testing::WithParamInterface<RefusalCase> {};

// Prepares every file and folder that the cases refer to, so one setup serves them all, then
// checks for one error line, the old bytes and an unchanged listing.
TEST_P(RefusalTest, LeavesTheOutputAlone) {
    const RefusalCase& c = GetParam();
    // my.dir stays empty. The case "my.dir/config" still expects the complaint about the
    // extension, so the name is judged before the file is opened.
    ASSERT_EQ(std::system(("mkdir " + quoted(file("my.dir")) + " " + quoted(file("folder"))).c_str()), 0);
    put("small.dat", kSmallDat);
    // Text content under a page's extension gives a readable page file without the block it needs.
    put("text.html", kSmallDat);
    put("config", kSmallDat);
    put("page.html", kSmallHtml);
    // When the output is the input itself, it must keep valid content, or the run could be refused
    // for another reason. The std::string makes == compare the characters and not two pointers.
    const std::string before = c.output == std::string("small.dat") ? kSmallDat : kOldOutput;
    put(c.output, before);
    const std::vector<std::string> files_before = listing();

    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // A search and not equality, because the cases give just the telling part of the line; the
    // next check makes sure that there is one line in all.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(get(c.output), before);
    EXPECT_EQ(listing(), files_before);  // no new file, no temporary left behind
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusalTest, testing::ValuesIn(refusal_cases()), label_name<RefusalCase>);

// The accepting side of the length limit. Linux limits one name to 255 bytes, so the path is
// split: a folder of 255, a slash, and a file of 254 whose output name has 250 + 5 = 255.
TEST_F(CliTest, LongestAcceptedPaths) {
    const std::string name = std::string(250, 'a') + ".dat";
    ASSERT_EQ(std::system(("mkdir " + quoted(file(std::string(255, 'b')))).c_str()), 0);
    const std::string rel = std::string(255, 'b') + "/" + name;  // 510 characters, output 511
    put(rel, kSmallDat);
    const RunResult r = run({rel});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(file(std::string(255, 'b') + "/" + std::string(250, 'a') + ".html")));
}

// Every parameter table kept in the tree converts to its page and back as before: no value of
// theirs is refused.
TEST_F(CliTest, EveryTableInTheTreeConvertsBothWays) {
    // Paths are relative to IQ_SOURCE_DIR. A table moved or renamed in the tree has to be changed
    // here too.
    const char* tables[] = {"pipesim/data/config.dat",       "pipesim/data/config_full.dat",
                            "pipesim/data/config_v2.dat",    "tests/data/dat2xml/config.dat",
                            "tests/data/dat2xml/config_back.dat", "tests/data/simbridge/config_platform1.dat"};
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        put("in.dat", read_file(std::string(IQ_SOURCE_DIR) + "/" + table));
        // The round trip takes three runs: text to page, page to text, and that text to a page
        // again.
        RunResult r = run({"in.dat", "page.html", "-go", "14"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        r = run({"page.html", "back.dat"});
        EXPECT_EQ(r.status, 0);
        // The exact text excludes a page that converts with status 0 but reports "parse fail!".
        EXPECT_EQ(r.out, "parse success!\n");
        EXPECT_EQ(r.err, "");
        r = run({"back.dat", "again.html", "-go", "14"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The pages are compared and not the texts, because the text written back may differ from
        // the original in spacing or level count while it means the same.
        EXPECT_EQ(get("again.html"), get("page.html"));
    }
}

// Compares the whole page byte for byte, so a change in attribute order, spacing or the final line
// end fails here.
TEST_F(CliTest, GoldenConfigWithFourteenLevels) {
    put("config.dat", read_file(kData + "config.dat"));
    const RunResult r = run({"config.dat", "config.html", "-go", "14"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("config.html"), read_file(kData + "config.html"));
}

}  // namespace
