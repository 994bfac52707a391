/*
 * Writes and reads the 72 Lab numbers as text. Reading goes from lines to pieces to floats, and
 * only the total count can make it fail, since a bad piece still takes its place as 0. The blank
 * lines that format_lab() writes are skipped on the way back, so exported text reads in again,
 * rounded to three decimals.
 */
#include "labtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace labtext {

const char *const kWrongCountText = "Input file must have 72 float numbers";

std::string format_lab(const float lab[kValueCount], const char *lineBreak)
{
    std::string out;
    char entry[128];
    for (int p = 0; p < 24; ++p) {
        std::snprintf(entry, sizeof entry, "%.3f\t%.3f\t%.3f", double(lab[3 * p]), double(lab[3 * p + 1]),
                      double(lab[3 * p + 2]));
        // The breaks come before the entry, so the text starts with two of them and ends on a
        // digit. A patch of 38.02, 12.09, 14.33 gives "\n\n38.020\t12.090\t14.330".
        out += lineBreak;
        out += lineBreak;
        out += entry;
    }
    return out;
}

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The whole piece must be used up: "12abc" and "1,5" stop early and give 0, as does an empty or
// out-of-range piece. The finite test is needed because from_chars also accepts "inf" and "nan".
float read_number(const std::string &piece)
{
    float v = 0.0f;
    const char *first = piece.data(), *last = piece.data() + piece.size();
    if (first != last && *first == '+')
        ++first; // a leading plus sign is a number too
    const auto result = std::from_chars(first, last, v);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v))
        return 0.0f;
    return v;
}

} // namespace

std::vector<float> lab_pieces(const std::string &text)
{
    std::vector<float> values;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        const bool lastLine = end == text.size();
        start = end + 1;
        // With CRLF text this turns a line holding just "\r" into an empty one, which is skipped
        // rather than counted as a 0.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            if (lastLine)
                break;
            continue;
        }
        // trimmed, inner runs made one blank, split at blanks: an all-blank line gives one empty piece
        std::string piece;
        size_t i = 0;
        while (i < line.size() && is_space(line[i]))
            ++i;
        size_t j = line.size();
        while (j > i && is_space(line[j - 1]))
            --j;
        bool any = false;
        for (size_t k = i; k < j; ++k) {
            if (is_space(line[k])) {
                // Only the first blank of a run ends a piece; the rest find the flag already
                // cleared. So "1 \t 2" gives two pieces, not four.
                if (any) {
                    values.push_back(read_number(piece));
                    piece.clear();
                    any = false;
                }
                continue;
            }
            piece += line[k];
            any = true;
        }
        values.push_back(read_number(piece));
        if (lastLine)
            break;
    }
    return values;
}

bool parse_lab(const std::string &text, float lab[kValueCount])
{
    const std::vector<float> values = lab_pieces(text);
    // The caller's array is written only once the count fits, so a rejected text leaves it
    // untouched.
    if (values.size() != size_t(kValueCount))
        return false;
    for (int i = 0; i < kValueCount; ++i)
        lab[i] = values[i];
    return true;
}

} // namespace labtext
