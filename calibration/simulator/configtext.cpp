/*
 * Turns numbers and record text into the cells of config.dat and collects the finished lines in
 * one string. format_cell picks a printf form or an integer form for a number, cell_token makes a
 * text one token, and ConfigText appends the results to text. Nothing here reorders what was
 * appended, so the order of calls is the order of the file.
 */
#include "configtext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace simconfig {

namespace {

std::string printed(const char *format, double value)
{
    // 512 bytes hold the widest result: the largest double takes 309 digits in "%.6f", plus sign,
    // point and 6 decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The integer cells hold record integers (8 to 32 bits); a 32-bit unsigned one
// prints as "%d" would print it.
int32_t as_int32(double value)
{
    // Casting NaN or an infinity to an integer is undefined, so both give 0 first.
    if (!std::isfinite(value) || value < double(INT64_MIN) || value > double(INT64_MAX))
        return 0;
    // Drops the fraction, then keeps the low 32 bits: 2.9 becomes 2, 4294967295 becomes -1.
    return int32_t(uint32_t(int64_t(value)));
}

} // namespace

std::string whole_number(double value)
{
    const double rounded = std::round(value);
    // std::round(-0.4) is -0.0, which compares equal to 0 and so loses its sign here.
    if (rounded == 0)
        return "0";
    // A whole number prints exactly; only NaN and the infinities keep printf's spelling.
    return printed("%.0f", std::isfinite(rounded) ? rounded : value);
}

std::string cell_token(const char *text, std::size_t capacity, bool *changed)
{
    const std::size_t n = text ? strnlen(text, capacity) : 0;
    std::string cell(text ? text : "", n);
    bool replaced = false;
    bool blank = false;
    for (char &c : cell) {
        if (c == '"' || c == '\r' || c == '\n') {
            c = '_';
            replaced = true;
        } else if (c == ' ' || c == '\t') {
            blank = true;
        }
    }
    if (changed)
        *changed = replaced;
    // Quotes inside are already "_" by now, so the added pair is the only one: a "b" gives "a
    // _b_".
    if (cell.empty() || blank)
        return '"' + cell + '"';
    return cell;
}

std::string format_cell(double value, Cell cell)
{
    switch (cell) {
    case Cell::Whole:
        return whole_number(value);
    case Cell::Int:
        return std::to_string(as_int32(value));
    case Cell::Dec1:
        return printed("%.1f", value);
    case Cell::Dec2:
        return printed("%.2f", value);
    case Cell::Dec3:
        return printed("%.3f", value);
    case Cell::Dec4:
        return printed("%.4f", value);
    case Cell::Dec5:
        return printed("%.5f", value);
    case Cell::Dec6:
        return printed("%.6f", value);
    case Cell::Exp:
        return printed("%e", value);
    case Cell::Exp15:
        return printed("%.15e", value);
    }
    return std::string();
}

void ConfigText::line(const std::string &content)
{
    text += content;
    text += '\n';
}

void ConfigText::empty_lines(int n)
{
    // A negative n would turn into a huge size_t, so it counts as 0.
    text.append(std::size_t(n > 0 ? n : 0), '\n');
}

std::string ConfigText::token(const char *value, std::size_t capacity, const char *what)
{
    bool changed = false;
    const std::string cell = cell_token(value, capacity, &changed);
    if (changed)
        notes.push_back(std::string(what) + " held a quote or line end, written as " + cell);
    return cell;
}

void ConfigText::title(const char *name) { line(std::string("title \"") + name + '"'); }

void ConfigText::register_value(const char *name, const char *dtype, const std::string &value, int emptyAfter)
{
    line(std::string("register \"") + name + "\" \"" + dtype + '"');
    // Written as it stands: a text value must have gone through token first.
    line(value);
    empty_lines(emptyAfter);
}

} // namespace simconfig
