#include "param_dat.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool is_value_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool has_prefix(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

bool tag_is(const ParamNode* n, const char* tag) { return n->tag != nullptr && std::strcmp(n->tag, tag) == 0; }

// Header counts are written as one digit; anything else reads as 0.
int digit_or_zero(const char* text) {
    return text != nullptr && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
}

// "%dx%d": numbers that cannot be read count as 0. *rows_text and *cols_text,
// when given, point at each number's text (null for one not read).
void read_tsize(const char* tsize, int* rows, int* cols, const char** rows_text = nullptr,
                const char** cols_text = nullptr) {
    *rows = 0;
    *cols = 0;
    if (rows_text != nullptr) *rows_text = nullptr;
    if (cols_text != nullptr) *cols_text = nullptr;
    if (tsize == nullptr) return;
    const char* p = tsize;
    while (is_value_blank(*p)) ++p;
    const char* digits = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return;
    *rows = param_leading_int(digits);
    if (rows_text != nullptr) *rows_text = digits;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != 'x') return;
    *cols = param_leading_int(p + 1);
    if (cols_text != nullptr) *cols_text = p + 1;
}

// A count read with param_leading_int, for a message: its number, or its sign
// and digits as written when they lie beyond an int, where the number stops.
std::string count_text(int count, const char* text) {
    if (text == nullptr || param_leading_integer(text) == count) return std::to_string(count);
    const char* p = text;
    while (is_value_blank(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return std::string(start, p);
}

// A cell as one token: trailing blanks and line ends dropped; quoted when it
// is empty or holds a blank or tab, so that it reads back as one token.
void append_cell(std::string* line, const char* text, bool header) {
    const char* t = or_empty(text);
    std::size_t n = std::strlen(t);
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\r' || t[n - 1] == '\n')) --n;
    const bool quote = header || n == 0 || std::memchr(t, ' ', n) != nullptr || std::memchr(t, '\t', n) != nullptr;
    if (quote) *line += '"';
    line->append(t, n);
    if (quote) *line += '"';
    *line += ' ';
}

void write_row(std::FILE* out, ParamNode* row, int cols, bool header, std::string* line) {
    line->clear();
    ParamCellCursor cells(row);
    for (int c = 0; c < cols; ++c) append_cell(line, param_cell_text(cells.next()), header);
    *line += '\n';
    std::fwrite(line->data(), 1, line->size(), out);
}

// Where the numbers of a table's tsize in the written form (with hhead) are
// written; null for the older form and for a number not read.
void declared_size_texts(const ParamNode* table, const char** rows_text, const char** cols_text) {
    *rows_text = *cols_text = nullptr;
    if (table->hhead == nullptr) return;
    int rows = 0, cols = 0;
    read_tsize(table->tsize, &rows, &cols, rows_text, cols_text);
}

// "table "<name>": size RxC" of the messages about a table's size, its
// numbers as count_text gives them.
std::string table_size_text(const ParamNode* table, int rows, int cols) {
    const char* rows_text = nullptr;
    const char* cols_text = nullptr;
    declared_size_texts(table, &rows_text, &cols_text);
    return "table \"" + std::string(or_empty(table->name)) + "\": size " + count_text(rows, rows_text) + "x" +
           count_text(cols, cols_text);
}

// Rows the table holds, counting at most `limit`; the last one counted in *last when given.
int rows_held(ParamNode* table, int limit, ParamNode** last = nullptr) {
    int held = 0;
    ParamRowCursor cursor(table);
    ParamNode* row = nullptr;
    while (held < limit && cursor.next(&row)) {
        ++held;
        if (last != nullptr) *last = row;
    }
    return held;
}

bool write_table(ParamNode* node, std::FILE* out, std::string* error) {
    int rows = 0, cols = 0, hh = 0, vh = 0;
    param_table_declared_size(node, &rows, &cols, &hh, &vh);
    if (rows < 0 || rows > kDatMaxRows || cols < 0 || cols > kDatMaxColumns || hh < 0 || vh < 0) {
        if (error != nullptr) *error = table_size_text(node, rows, cols) + " is out of range";
        return false;
    }
    // A declared row count is written only when the page holds the rows: a page
    // of a few bytes must not turn into gigabytes of empty rows. (A short row is
    // still padded to the declared columns.)
    const std::string missing = param_table_missing_rows(node);
    if (!missing.empty()) {
        if (error != nullptr) *error = missing;
        return false;
    }
    std::fprintf(out, "table \"%s\" \"%s\" %d %d %d %d\n", or_empty(node->name), or_empty(node->dtype), rows, cols,
                 hh, vh);
    if (node->first_child != nullptr) {
        // One pass over the rows, not a search per cell.
        ParamRowCursor cursor(node);
        std::string line;
        bool more = true;
        for (int r = 0; r < rows; ++r) {
            ParamNode* row = nullptr;
            if (more) more = cursor.next(&row);
            if (r == 0 && hh != 0) {
                write_row(out, row, cols, true, &line);
            } else if (r >= hh) {
                write_row(out, row, cols, false, &line);
            }
        }
    } else if (node->value != nullptr) {
        const char* text = node->value;
        if (text[0] == '\n') ++text;
        std::fputs(text, out);
    }
    std::fputc('\n', out);
    return true;
}

// A register's value: its value attribute, or the text of its value child.
const char* register_value(const ParamNode* node) {
    if (node->first_child == nullptr) return node->value;
    ParamNode* child = param_find_sibling_by_tag(node->first_child, "value");
    return child != nullptr ? child->value : nullptr;
}

bool write_node(ParamNode* node, std::FILE* out, std::string* error) {
    if (tag_is(node, "module") || (node->name != nullptr && std::strcmp(node->name, "ispmodule") == 0)) {
        std::fprintf(out, "\n\n\ntitle \"%s\"\n\n", or_empty(node->id));
    } else if (tag_is(node, "register")) {
        std::fprintf(out, "register \"%s\" \"%s\"\n%s\n\n", or_empty(node->name), or_empty(node->dtype),
                     or_empty(register_value(node)));
    } else if (tag_is(node, "input") && node->dtype != nullptr) {
        std::fprintf(out, "register \"%s\" \"%s\"\n%s\n\n", or_empty(node->name), node->dtype,
                     or_empty(node->value));
    } else if (tag_is(node, "table")) {
        return write_table(node, out, error);  // its children are its rows
    }
    // Iterate along siblings, recurse only into children.
    for (ParamNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        if (!write_node(child, out, error)) return false;
    }
    return true;
}

}  // namespace

void param_table_declared_size(ParamNode* table, int* rows, int* cols, int* header_rows, int* header_cols) {
    *rows = *cols = *header_rows = *header_cols = 0;
    if (table == nullptr) return;
    if (table->hhead != nullptr) {
        *header_rows = digit_or_zero(table->hhead);
        *header_cols = digit_or_zero(table->vhead);
        read_tsize(table->tsize, rows, cols);
    } else {
        param_table_shape(table, rows, cols, header_rows, header_cols);
    }
}

std::string param_table_missing_rows(ParamNode* table) {
    if (table == nullptr || !tag_is(table, "table") || table->hhead == nullptr || table->first_child == nullptr) {
        return std::string();
    }
    int rows = 0, cols = 0, hh = 0, vh = 0;
    param_table_declared_size(table, &rows, &cols, &hh, &vh);
    const int held = rows_held(table, rows);
    if (held >= rows) return std::string();
    return table_size_text(table, rows, cols) + " declares more rows than the " + std::to_string(held) + " it holds";
}

namespace {

bool is_entry(const ParamNode* n) { return n->kind == PARAM_KIND_TABLE || n->kind == PARAM_KIND_REGISTER; }

// node is `inner` or one of its ancestors.
bool encloses(const ParamNode* node, const ParamNode* inner) {
    for (; inner != nullptr; inner = inner->parent) {
        if (inner == node) return true;
    }
    return false;
}

// The last table or register in document order: where a parse that stopped
// short had got to.
void find_last_entry(ParamNode* node, ParamNode** last) {
    if (is_entry(node)) *last = node;
    for (ParamNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        find_last_entry(child, last);
    }
}

// The first table short of its rows, in document order.
std::string first_missing_rows(ParamNode* node) {
    std::string missing = param_table_missing_rows(node);
    for (ParamNode* child = node->first_child; child != nullptr && missing.empty(); child = child->next_sibling) {
        missing = first_missing_rows(child);
    }
    return missing;
}

// "table "t" of module "M"": the entry, and the module (the nearest element
// with an id below the block) it stands in.
std::string entry_text(const ParamNode* entry) {
    std::string text = std::string(entry->kind == PARAM_KIND_TABLE ? "table" : "register") + " \"" +
                       or_empty(entry->name) + "\"";
    for (const ParamNode* up = entry->parent; up != nullptr; up = up->parent) {
        if (up->id != nullptr && std::strcmp(up->id, "isp_parameters") != 0) {
            text += std::string(" of module \"") + up->id + "\"";
            break;
        }
    }
    return text;
}

// " after 8 of its 15 rows" for a table the text ran out in: its whole rows
// (the row it ran out in is not), of those it declares when it does.
std::string rows_read_text(ParamNode* table, const ParamNode* open) {
    ParamNode* last = nullptr;
    int held = rows_held(table, INT_MAX, &last);
    if (last != nullptr && encloses(last, open)) --held;
    std::string text = " after " + std::to_string(held);
    if (table->tsize != nullptr) {
        int rows = 0, cols = 0, hh = 0, vh = 0;
        param_table_declared_size(table, &rows, &cols, &hh, &vh);
        const char* rows_text = nullptr;
        const char* cols_text = nullptr;
        declared_size_texts(table, &rows_text, &cols_text);
        text += " of its " + count_text(rows, rows_text);
    }
    return text + (held == 1 && table->tsize == nullptr ? " row" : " rows");
}

}  // namespace

std::string param_page_fault(ParamNode* root, const ParamParseStop& stop) {
    if (stop.kind == PARAM_STOP_NUL_BYTE) return "line " + std::to_string(stop.line) + ": a NUL byte";
    if (root == nullptr) return std::string();
    if (stop.kind == PARAM_STOP_NONE) return first_missing_rows(root);

    // The innermost table or register still open where the parse stopped, else the last one read.
    ParamNode* entry = nullptr;
    for (ParamNode* up = stop.at; up != nullptr && entry == nullptr; up = up->parent) {
        if (is_entry(up)) entry = up;
    }
    const bool inside = entry != nullptr;
    if (!inside) find_last_entry(root, &entry);

    std::string where;
    if (inside) {
        where = "inside " + entry_text(entry);
        if (entry->kind == PARAM_KIND_TABLE) where += rows_read_text(entry, stop.at);
    } else if (entry != nullptr) {
        where = "after " + entry_text(entry);
    } else {
        where = "before its first table or register";
    }
    if (stop.kind == PARAM_STOP_CUT) return "the page ends " + where;
    const char* tag = stop.at != nullptr ? or_empty(stop.at->tag) : "";
    if (stop.kind == PARAM_STOP_END_TAG) {
        return "the page cannot be read " + where + ": an end tag does not match \"" + tag + "\"";
    }
    return "the page cannot be read " + where + ": elements nest deeper than " + std::to_string(kParamMaxDepth);
}

namespace {

// A text that does not start as a number does (digit, sign or point): a name.
bool reads_as_name(const char* text) {
    const char* p = text;
    while (is_value_blank(*p)) ++p;
    return *p != '\0' && std::strchr("0123456789+-.", *p) == nullptr;
}

// Where a table's titles are: its th cells, the header rows and columns it
// declares and, in a table that declares no size (a page written by hand), a
// name in its first row or column.
struct TableTitles {
    ParamNode* table;
    int header_rows, header_cols;
    bool undeclared;

    bool holds(const ParamNode* cell, int r, int c) const {
        if (tag_is(cell, "th") || r < header_rows || c < header_cols) return true;
        const char* text = param_cell_text(cell);
        return undeclared && (r == 0 || c == 0) && text != nullptr && reads_as_name(text);
    }
    // The title of a value cell's row (its first cell) and of its column (its
    // cell in the first row); null when there is none.
    const char* of_row(ParamNode* row, int r) const {
        ParamNode* first = ParamCellCursor(row).next();
        return first != nullptr && holds(first, r, 0) ? param_cell_text(first) : nullptr;
    }
    const char* of_column(int c) const {
        ParamNode* first_row = nullptr;
        ParamRowCursor(table).next(&first_row);
        ParamCellCursor cells(first_row);
        ParamNode* title = first_row != nullptr ? cells.next() : nullptr;
        for (int i = 0; i < c && title != nullptr; ++i) title = cells.next();
        return title != nullptr && holds(title, 0, c) ? param_cell_text(title) : nullptr;
    }
};

// ", row 2 "sharp_strength"": an index from 1 and its title when there is one.
std::string place_text(const char* what, int index, const char* title) {
    std::string text = std::string(", ") + what + " " + std::to_string(index + 1);
    if (title != nullptr) text += std::string(" \"") + title + "\"";
    return text;
}

// Why a table's declared size or one of its rows cannot be held, or a value
// cell is not a number of its type; empty when none. Titles (TableTitles) and
// empty cells hold no value. *at: the text at fault (the tsize, the cell's
// text, or its tag when it has none).
std::string table_value_fault(ParamNode* table, const char** at) {
    int rows = 0, cols = 0, hh = 0, vh = 0;
    param_table_declared_size(table, &rows, &cols, &hh, &vh);
    if (table->tsize != nullptr && (rows < 0 || rows > kDatMaxRows || cols < 0 || cols > kDatMaxColumns)) {
        *at = table->tsize;
        return entry_text(table) + ": size \"" + table->tsize + "\" is out of range (at most " +
               std::to_string(kDatMaxRows) + "x" + std::to_string(kDatMaxColumns) + ")";
    }
    const TableTitles titles{table, hh, vh, table->tsize == nullptr};
    ParamRowCursor cursor(table);
    ParamNode* row = nullptr;
    for (int r = 0; cursor.next(&row); ++r) {
        ParamCellCursor cells(row);
        int c = 0;
        for (ParamNode* cell = cells.next(); cell != nullptr; cell = cells.next(), ++c) {
            const char* text = param_cell_text(cell);
            if (c >= kDatMaxColumns) {
                *at = text != nullptr ? text : cell->tag;
                return entry_text(table) + place_text("row", r, nullptr) + ": more than " +
                       std::to_string(kDatMaxColumns) + " columns";
            }
            if (text == nullptr || titles.holds(cell, r, c)) continue;
            const std::string fault = param_number_fault(text, table->dtype);
            if (fault.empty()) continue;
            *at = text;
            return entry_text(table) + place_text("row", r, titles.of_row(row, r)) +
                   place_text("column", c, titles.of_column(c)) + ": " + fault;
        }
    }
    return std::string();
}

std::string first_value_fault(ParamNode* node, const char** at) {
    std::string fault;
    if (node->kind == PARAM_KIND_TABLE && tag_is(node, "table")) {
        fault = table_value_fault(node, at);
    } else if ((node->kind == PARAM_KIND_REGISTER && tag_is(node, "register")) ||
               (tag_is(node, "input") && node->dtype != nullptr)) {
        const char* value = register_value(node);
        if (value != nullptr && value[0] != '\0') fault = param_number_fault(value, node->dtype);
        if (!fault.empty()) {
            *at = value;
            fault = entry_text(node) + ": " + fault;
        }
    }
    for (ParamNode* child = node->first_child; child != nullptr && fault.empty(); child = child->next_sibling) {
        fault = first_value_fault(child, at);
    }
    return fault;
}

}  // namespace

std::string param_page_value_fault(ParamNode* root, const char** at) {
    const char* where = nullptr;
    std::string fault = root != nullptr ? first_value_fault(root, &where) : std::string();
    if (at != nullptr) *at = where;
    return fault;
}

const std::string& ParamTable::cell(int r, int c) const {
    static const std::string empty;
    if (row_start.empty()) return cells[static_cast<std::size_t>(r) * cols + c];
    const std::size_t at = row_start[static_cast<std::size_t>(r)] + static_cast<std::size_t>(c);
    return at < row_start[static_cast<std::size_t>(r) + 1] ? cells[at] : empty;
}

int split_dat_tokens(char* line, char** tokens) {
    int count = 0;
    char* p = line;
    while (count < kDatMaxTokens) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\r' || *p == '\n') *p = '\0';
        if (*p == '\0') break;
        char* end;
        if (*p == '"') {
            tokens[count++] = p + 1;
            end = p + 1;
            while (*end != '\0' && *end != '"') ++end;
        } else {
            tokens[count++] = p;
            end = p;
            while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
        }
        if (*end == '\0') break;
        *end = '\0';
        p = end + 1;
    }
    return count;
}

long long param_leading_integer(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (is_value_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned long long v = 0;
    const unsigned long long limit = static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1 : 0);
    while (*p >= '0' && *p <= '9') {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
        ++p;
    }
    if (negative) return v == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(v);
    return static_cast<long long>(v);
}

int param_leading_int(const char* text) {
    const long long v = param_leading_integer(text);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

namespace {

enum class NumberKind { None, Signed32, Unsigned32, Float, Double };

NumberKind number_kind(const char* dtype) {
    if (dtype == nullptr) return NumberKind::None;
    if (std::strcmp(dtype, "int") == 0 || std::strcmp(dtype, "char") == 0) return NumberKind::Signed32;
    if (std::strcmp(dtype, "uint32") == 0) return NumberKind::Unsigned32;
    if (std::strcmp(dtype, "float") == 0) return NumberKind::Float;
    if (std::strcmp(dtype, "exp") == 0) return NumberKind::Double;
    return NumberKind::None;
}

// "an int", "a float" ...
std::string type_with_article(const char* dtype) {
    const bool vowel = std::strchr("aeiouAEIOU", dtype[0]) != nullptr && dtype[0] != '\0';
    return std::string(vowel && std::strcmp(dtype, "uint32") != 0 ? "an " : "a ") + dtype;
}

std::string quoted_as_written(const char* text) {
    constexpr std::size_t kShown = 64;
    const std::size_t length = std::strlen(text);
    std::string out = "\"";
    out.append(text, length > kShown ? kShown : length);
    if (length > kShown) out += "...";
    return out + "\"";
}

const char* skip_blanks(const char* p) {
    while (is_value_blank(*p)) ++p;
    return p;
}

}  // namespace

std::string param_number_fault(const char* text, const char* dtype) {
    const NumberKind kind = number_kind(dtype);
    if (kind == NumberKind::None) return std::string();
    const char* t = or_empty(text);
    const std::string not_one = quoted_as_written(t) + " is not " + type_with_article(dtype);
    const std::string outside = quoted_as_written(t) + " is outside the range of " + type_with_article(dtype);
    const char* p = skip_blanks(t);
    if (kind == NumberKind::Float || kind == NumberKind::Double) {
        // strtod also reads "inf", "nan" and hexadecimal forms; the first two are no number.
        const char* start = p;
        if (*start == '+' || *start == '-') ++start;
        if ((*start < '0' || *start > '9') && *start != '.') return not_one;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(p, &end);
        if (end == p || *skip_blanks(end) != '\0') return not_one;
        if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) return outside;
        if (kind == NumberKind::Float && std::fabs(v) > FLT_MAX) return outside;
        return std::string();
    }
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned long long magnitude = 0;
    bool too_large = false;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (magnitude > (ULLONG_MAX - 9) / 10) too_large = true;
        else magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    // A fraction is read up to its point: tables that readers take as floats
    // whatever their declared type are written with decimals.
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p) ++digits;
    }
    if (digits == 0 || *skip_blanks(p) != '\0') return not_one;
    const unsigned long long limit = kind == NumberKind::Unsigned32 ? (negative ? 0ULL : 0xFFFFFFFFULL)
                                     : negative                     ? 0x80000000ULL
                                                                    : 0x7FFFFFFFULL;
    if (too_large || magnitude > limit) return outside;
    return std::string();
}

namespace {

// An empty value stays as it is, as the cells a short row lacks do (the page
// writes an empty cell as "" into the text form).
std::string value_fault(const char* text, const std::string& dtype) {
    return text[0] == '\0' ? std::string() : param_number_fault(text, dtype.c_str());
}

}  // namespace

DatReader::DatReader(const char* text, std::size_t length, std::string label)
    : pos_(text), end_(text + length), label_(std::move(label)) {}

bool DatReader::read_line(bool* complete) {
    if (pos_ >= end_) return false;
    const std::size_t left = static_cast<std::size_t>(end_ - pos_);
    const std::size_t limit = left < kDatMaxLineLength ? left : kDatMaxLineLength;
    const char* nl = static_cast<const char*>(std::memchr(pos_, '\n', limit));
    const std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - pos_) + 1 : limit;
    std::memcpy(line_, pos_, n);
    line_[n] = '\0';
    pos_ += n;
    last_line_ = line_number_;
    if (nl != nullptr) ++line_number_;
    *complete = nl != nullptr || pos_ >= end_;
    line_ended_ = nl != nullptr || pos_ < end_;
    line_full_ = n == static_cast<std::size_t>(kDatMaxLineLength);
    text_length_ = std::strlen(line_);
    nul_byte_ = text_length_ < n;
    return true;
}

bool DatReader::keyword_prefix() const {
    std::size_t n = std::strlen(line_);
    while (n > 0 && is_value_blank(line_[n - 1])) --n;
    for (const char* keyword : {"table", "register", "title"}) {
        if (n > 0 && n < std::strlen(keyword) && std::strncmp(keyword, line_, n) == 0) return true;
    }
    return false;
}

bool DatReader::whole_line(int found, int needed) const {
    if (!cut_line()) return true;
    // With its line end the line would pass the length limit.
    if (line_full_) return false;
    if (found < needed) return false;
    // A quoted token that runs to the end of the text was cut before its closing quote.
    if (found > 0) {
        const char* last = tokens_[found - 1];
        if (last > line_ && last[-1] == '"' && last + std::strlen(last) == line_ + text_length_) return false;
    }
    return true;
}

bool DatReader::ends_in_open_text(int count) const {
    if (!cut_line() || count <= 0) return false;
    const char* last = tokens_[count - 1];
    if (last + std::strlen(last) != line_ + text_length_) return false;  // a blank, CR or quote ends it
    // A number is taken as whole, as a value of a numeric table is; a text (a
    // name, a path) can stop at any character.
    return !param_number_fault(last, "exp").empty();
}

DatSectionKind DatReader::cut(DatSection* section) {
    if (keyword_prefix()) {
        std::size_t n = std::strlen(line_);
        while (n > 0 && is_value_blank(line_[n - 1])) --n;
        return malformed(section, last_line_,
                         "input ends inside the keyword \"" + std::string(line_, n) + "\": the file is cut");
    }
    return malformed(section, last_line_, "input ends inside this line (no line end): the file is cut");
}

DatSectionKind DatReader::nul_byte(DatSection* section) {
    // The rest of the line would be lost at the zero, read as its end.
    return malformed(section, last_line_, "a NUL byte");
}

DatSectionKind DatReader::malformed(DatSection* section, int line, const std::string& what) {
    section->kind = DatSectionKind::Malformed;
    section->error = label_ + ":" + std::to_string(line) + ": " + what;
    pos_ = end_;
    return section->kind;
}

DatSectionKind DatReader::next(DatSection* section) {
    *section = DatSection();
    bool complete = true;
    while (read_line(&complete)) {
        if (nul_byte_) {
            section->line = last_line_;
            return nul_byte(section);
        }
        const bool table = has_prefix(line_, "table");
        const bool reg = !table && has_prefix(line_, "register");
        const bool title = !table && !reg && has_prefix(line_, "title");
        if (!table && !reg && !title) {
            // Free text; a long one goes on as the next line. A last line that is the start of
            // a keyword was cut inside it.
            if (cut_line() && keyword_prefix()) {
                section->line = last_line_;
                return cut(section);
            }
            continue;
        }

        section->line = last_line_;
        if (!complete) return malformed(section, last_line_, "line longer than 1022 characters");
        const int found = split_dat_tokens(line_, tokens_);
        if (table) return read_table(section, found);
        if (reg) return read_register(section, found);
        if (!whole_line(found, 2)) return cut(section);
        if (found < 2) return malformed(section, last_line_, "title line needs 2 tokens");
        section->kind = DatSectionKind::Title;
        section->name = tokens_[1];
        return section->kind;
    }
    return section->kind = DatSectionKind::End;
}

DatSectionKind DatReader::read_table(DatSection* section, int found) {
    const int table_line = last_line_;
    if (!whole_line(found, 7)) return cut(section);
    if (found < 7) return malformed(section, table_line, "table line needs 7 tokens");
    ParamTable& t = section->table;
    t.name = tokens_[1];
    t.dtype = tokens_[2];
    t.rows = param_leading_int(tokens_[3]);
    const std::string rows_text = count_text(t.rows, tokens_[3]);
    t.cols = param_leading_int(tokens_[4]);
    t.hhead = param_leading_int(tokens_[5]);
    t.vhead = param_leading_int(tokens_[6]);
    section->name = t.name;
    if (t.rows < 0 || t.cols < 0 || t.hhead < 0 || t.vhead < 0) {
        return malformed(section, table_line, "table \"" + t.name + "\" has a negative count");
    }
    if (t.cols > kDatMaxColumns) {
        return malformed(section, table_line, "table \"" + t.name + "\" has more than 128 columns");
    }
    // Grows with the rows actually read, never by the declared count; a short
    // row stores only its own cells.
    t.row_start.assign(1, 0);
    for (int r = 0; r < t.rows; ++r) {
        bool complete = true;
        if (!read_line(&complete)) {
            return malformed(section, table_line,
                             "input ends inside table \"" + t.name + "\" after " + std::to_string(r) + " of " +
                                 rows_text + " rows");
        }
        if (nul_byte_) return nul_byte(section);
        if (!complete) return malformed(section, last_line_, "line longer than 1022 characters");
        const int n = split_dat_tokens(line_, tokens_);
        // Only the table's last row may end the input, and only with all its cells, the last one
        // a number or ended by a blank, CR or quote.
        if (cut_line() && (r + 1 < t.rows || !whole_line(n, t.cols) || ends_in_open_text(std::min(n, t.cols)))) {
            return cut(section);
        }
        for (int c = 0; c < t.cols && c < n; ++c) {
            // Header rows and columns hold titles; every other cell is a value of the table's type.
            const std::string fault = r < t.hhead || c < t.vhead ? std::string() : value_fault(tokens_[c], t.dtype);
            if (!fault.empty()) {
                return malformed(section, last_line_,
                                 "table \"" + t.name + "\", column " + std::to_string(c + 1) + ": " + fault);
            }
            t.cells.emplace_back(tokens_[c]);
        }
        t.row_start.push_back(t.cells.size());
    }
    section->kind = DatSectionKind::Table;
    return section->kind;
}

DatSectionKind DatReader::read_register(DatSection* section, int found) {
    const int register_line = last_line_;
    if (!whole_line(found, 3)) return cut(section);
    if (found < 3) return malformed(section, register_line, "register line needs 3 tokens");
    section->name = tokens_[1];
    section->dtype = tokens_[2];
    bool complete = true;
    if (!read_line(&complete)) {
        return malformed(section, register_line, "input ends before the value of register \"" + section->name + "\"");
    }
    if (nul_byte_) return nul_byte(section);
    if (!complete) return malformed(section, last_line_, "line longer than 1022 characters");
    const char* p = line_;
    while (is_value_blank(*p)) ++p;
    const char* word = p;
    while (*p != '\0' && !is_value_blank(*p)) ++p;
    // A last value line without its line end holds the value word, or the file was cut before it.
    if (cut_line() && (line_full_ || p == word)) return cut(section);
    if (p - word > kDatMaxValueLength) {
        return malformed(section, last_line_, "value of register \"" + section->name + "\" longer than 63 characters");
    }
    section->value.assign(word, p);
    const std::string fault = value_fault(section->value.c_str(), section->dtype);
    if (!fault.empty()) return malformed(section, last_line_, "register \"" + section->name + "\": " + fault);
    section->kind = DatSectionKind::Register;
    return section->kind;
}

bool write_parameter_dat(ParamNode* node, std::FILE* out, std::string* error) {
    if (node == nullptr || out == nullptr) return true;
    return write_node(node, out, error);
}
