#pragma once

// The text of config.dat as it is composed: whole-number cells, one-token text
// cells and rows of formatted values. Qt-free.
#include <cstddef>
#include <string>
#include <vector>

namespace simconfig {

// Every whole-number cell of the file: the value rounded half away from zero
// (30.5 -> "31", -2.5 -> "-3"), zero always "0", never "-0". printf's own
// "%.0f" rounds exact halves to even and is not used for these cells.
std::string whole_number(double value);

// A text cell as exactly one token of the .dat reader: "" when empty, in double
// quotes when it holds a blank or tab, otherwise as it stands. A double quote,
// CR or LF inside becomes "_"; *changed tells whether that happened. At most
// `capacity` bytes of `text` are read (fixed record arrays).
std::string cell_token(const char *text, std::size_t capacity, bool *changed = nullptr);

// How one value of a row is printed.
enum class Cell {
    Whole,   // whole_number
    Int,     // "%d" of the value as an integer
    Dec1,    // "%.1f"
    Dec2,    // "%.2f"
    Dec3,    // "%.3f"
    Dec4,    // "%.4f"
    Dec5,    // "%.5f"
    Dec6,    // "%.6f"
    Exp,     // "%e"
    Exp15,   // "%.15e"
};

std::string format_cell(double value, Cell cell);

// The file being composed. Lines end with "\n".
class ConfigText
{
public:
    std::string text;
    // One line per text cell that had to be changed to stay one token.
    std::vector<std::string> notes;

    // text + line end.
    void line(const std::string &content);
    // n lines with no characters.
    void empty_lines(int n);
    void append(const std::string &content) { text += content; }

    // A text cell from a record (see cell_token); a change is noted with `what`.
    std::string token(const char *value, std::size_t capacity, const char *what);

    // title, then for each value a blank and the value; line end.
    template <typename Value>
    void row_blank_before(const std::string &title, int count, Cell cell, Value value)
    {
        std::string out = title;
        for (int i = 0; i < count; ++i) {
            out += ' ';
            out += format_cell(double(value(i)), cell);
        }
        line(out);
    }

    // title and a blank (nothing when title is empty), then each value followed
    // by a blank; line end.
    template <typename Value>
    void row_blank_after(const std::string &title, int count, Cell cell, Value value)
    {
        std::string out = title.empty() ? std::string() : title + ' ';
        for (int i = 0; i < count; ++i) {
            out += format_cell(double(value(i)), cell);
            out += ' ';
        }
        line(out);
    }

    // `title "<name>"`.
    void title(const char *name);
    // `register "<name>" "<dtype>"`, the value line, then `emptyAfter` empty lines.
    void register_value(const char *name, const char *dtype, const std::string &value, int emptyAfter = 1);
};

} // namespace simconfig
