/*
 * Splits the buffer into lines, then walks them with one cursor: a line that holds a heading picks
 * the channel, and the 17 lines after it become rows of 16-bit numbers. A block is assembled in a
 * local table and copied into the record in one go, so a channel without a heading keeps what the
 * record held before. Number parsing turns bad text into 0 instead of stopping.
 */
#include "otpblocks.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool contains(const std::string &line, const char *text) { return line.find(text) != std::string::npos; }

// A whole token as a base-10 int (optional sign, digits, surrounding white space); 0 otherwise,
// also beyond the 32-bit range.
int32_t token_value(const std::string &token)
{
    size_t begin = 0;
    size_t end = token.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(token[begin])))
        ++begin;
    // Trimming here also removes the '\r' that stays on the last number of a line with CRLF
    // endings, since lines are cut at '\n' alone.
    while (end > begin && std::isspace(static_cast<unsigned char>(token[end - 1])))
        --end;
    bool negative = false;
    if (begin < end && (token[begin] == '+' || token[begin] == '-')) {
        negative = token[begin] == '-';
        ++begin;
    }
    if (begin == end)
        return 0;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(token[i])))
            return 0;
        value = value * 10 + (token[i] - '0');
        // Lets 2147483648 through because it is valid with a minus sign; the range test after the
        // loop refuses it as a positive number. Leaving early also keeps a long digit string from
        // overflowing the 64-bit sum.
        if (value > int64_t(INT32_MAX) + 1)
            return 0;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return int32_t(value);
}

void parse_row(const std::string &line, uint16_t *row)
{
    int column = 0;
    size_t i = 0;
    while (column < 17 && i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Going through uint32_t keeps the low 16 bits: 70000 is stored as 4464 and -1 as 65535.
        row[column++] = uint16_t(uint32_t(token_value(line.substr(start, i - start))));
    }
}

} // namespace

void parse_otp_table_blocks(const char *data, size_t size, OtpParam &record)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        const void *found = std::memchr(data + start, '\n', size - start);
        const size_t end = found ? size_t(static_cast<const char *>(found) - data) : size;
        lines.emplace_back(data + start, end - start);
        // Without a final newline, end equals size and start moves past it, which ends the loop; a
        // trailing newline adds no empty line.
        start = end + 1;
    }
    // The record is byte-packed: its tables are written through byte offsets.
    char *const base = reinterpret_cast<char *>(&record);
    char *const tables[4] = {base + offsetof(OtpParam, lscR), base + offsetof(OtpParam, lscB),
                             base + offsetof(OtpParam, lscGr), base + offsetof(OtpParam, lscGb)};
    const char *const headers[4] = {"lsc_r_table", "lsc_b_table", "lsc_gr_table", "lsc_gb_table"};
    size_t next = 0;
    while (next < lines.size()) {
        const std::string &line = lines[next++];
        int block = -1;
        for (int k = 0; k < 4 && block < 0; ++k)
            if (contains(line, headers[k]))
                block = k;
        if (block < 0)
            continue;
        uint16_t table[kLscTableNodes] = {};
        // The cursor moves on for all 17 rows, even past the last line, so a heading among these
        // lines is consumed as row data and opens no block.
        for (int r = 0; r < 17; ++r, ++next)
            if (next < lines.size())
                parse_row(lines[next], table + r * 17);
        std::memcpy(tables[block], table, sizeof table);
    }
}
