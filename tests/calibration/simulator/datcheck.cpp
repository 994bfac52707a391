/*
 * Checks the text of a calibration data file in memory and describes what it finds as strings
 * instead of failing at the first problem. The text is cut into lines, and lines are cut into
 * cells by the split_dat_tokens function from param_dat.h, so cells are counted the way that
 * function counts them. The structure check walks the lines once, letting each table or register
 * header consume the lines that belong to it. Title extraction and text comparison build on the
 * same line splitting. No state is kept between calls.
 */
#include "datcheck.h"

#include "param_dat.h"

#include <cstring>

namespace simtest {

namespace {

std::vector<std::string> tokens_of(const std::string &line)
{
    // The splitter gets a terminated, writable copy, so the caller's line stays untouched. The
    // tokens become strings before the buffer goes out of scope.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    char *tokens[kDatMaxTokens];
    const int n = split_dat_tokens(buffer.data(), tokens);
    return std::vector<std::string>(tokens, tokens + n);
}

bool starts_item(const std::string &line)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return line.rfind("table", 0) == 0 || line.rfind("register", 0) == 0 || line.rfind("title", 0) == 0;
}

std::string at(size_t index) { return "line " + std::to_string(index + 1) + ": "; }

} // namespace

// A final line end closes the last line and does not open an empty one: "a\n" gives one line,
// "a\n\nb" gives three, and empty text gives none.
std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An empty result means no problem was found. Line numbers in the messages count from 1.
std::vector<std::string> dat_structure_problems(const std::string &text)
{
    std::vector<std::string> problems;
    const std::vector<std::string> lines = text_lines(text);
    if (!text.empty() && text.back() != '\n')
        problems.push_back("the text does not end with a line end");
    // After the rows of an item: an empty line, the next item or the end.
    const auto checkFollower = [&](size_t next, const std::string &item) {
        if (next < lines.size() && !lines[next].empty() && !starts_item(lines[next]))
            problems.push_back(at(next) + "more rows than " + item + " declares: " + lines[next]);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // A line of exactly kDatMaxLineLength characters already counts as too long; its line end
        // is not included in the size.
        if (line.size() >= size_t(kDatMaxLineLength))
            problems.push_back(at(i) + "longer than the converter reads");
        if (line.empty() || line.rfind("title", 0) == 0)
            continue;
        const std::vector<std::string> words = tokens_of(line);
        if (line.rfind("table", 0) == 0) {
            if (words.size() != 7) {
                // The row count can't be taken from such a header, so its rows are not skipped and
                // get reported as lines outside every table.
                problems.push_back(at(i) + "a table line needs 7 cells: " + line);
                continue;
            }
            const int rows = std::stoi(words[3]);
            const size_t columns = size_t(std::stoi(words[4]));
            size_t r = 0;
            for (; r < size_t(rows); ++r) {
                const size_t k = i + 1 + r;
                if (k >= lines.size() || lines[k].empty() || starts_item(lines[k])) {
                    problems.push_back(at(i) + "table \"" + words[1] + "\" has " + std::to_string(r) + " of " +
                                       std::to_string(rows) + " rows");
                    break;
                }
                const size_t cells = tokens_of(lines[k]).size();
                if (cells != columns)
                    problems.push_back(at(k) + "table \"" + words[1] + "\" row of " + std::to_string(cells) +
                                       " cells, " + std::to_string(columns) + " declared");
            }
            // Moves to the last row consumed, and the loop's own increment then steps past it.
            // With a header at index 4 and 3 full rows, i becomes 7 and index 8 is checked next.
            // After a short table, that next line is the one that ended the row loop, so
            // checkFollower adds no second message.
            i += r;
            checkFollower(i + 1, "table \"" + words[1] + "\"");
        } else if (line.rfind("register", 0) == 0) {
            if (words.size() != 3) {
                problems.push_back(at(i) + "a register line needs 3 cells: " + line);
                continue;
            }
            if (i + 1 >= lines.size() || tokens_of(lines[i + 1]).size() != 1 || starts_item(lines[i + 1])) {
                // The following line is not consumed here, so the loop still examines it on its
                // own.
                problems.push_back(at(i) + "register \"" + words[1] + "\" without one value");
                continue;
            }
            ++i;
            checkFollower(i + 1, "register \"" + words[1] + "\"");
        } else {
            problems.push_back(at(i) + "a line outside every table: " + line);
        }
    }
    return problems;
}

std::vector<std::string> dat_titles(const std::string &text)
{
    std::vector<std::string> titles;
    for (const std::string &line : text_lines(text))
        if (line.rfind("title", 0) == 0) {
            const std::vector<std::string> words = tokens_of(line);
            // A title line without a second cell adds an empty string, which keeps one entry per
            // title line.
            titles.push_back(words.size() > 1 ? words[1] : std::string());
        }
    return titles;
}

std::string first_difference(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return std::string();
    const std::vector<std::string> a = text_lines(expected), b = text_lines(actual);
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "<no line>";
        const std::string y = i < b.size() ? b[i] : "<no line>";
        if (x != y)
            return at(i) + "expected [" + x + "], written [" + y + "]";
    }
    // Reached when the split lines are all equal though the texts are not, as with "a" and "a\n".
    return "the texts differ in their last line end";
}

} // namespace simtest
