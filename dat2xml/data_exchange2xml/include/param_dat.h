// Text form of the parameter table (.dat): tokenizer, section reader and the
// writer that turns a parsed HTML page back into text.
#pragma once

#include "param_reader.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kDatMaxTokens = 128;     // tokens read from one line
constexpr int kDatMaxLineLength = 1022; // characters of a line, its line end included
constexpr int kDatMaxValueLength = 63;  // characters of a register value
constexpr int kDatMaxColumns = kDatMaxTokens;
constexpr int kDatMaxRows = 65536;      // rows accepted from an HTML tsize

// Splits one line in place into at most kDatMaxTokens tokens; tokens must hold
// kDatMaxTokens entries. Returns the number of tokens.
int split_dat_tokens(char* line, char** tokens);

// Integer at the start of a text: optional blanks, sign and decimal digits,
// saturated to 64 bits; 0 when the text does not start with a number.
long long param_leading_integer(const char* text);
// The same, saturated to int.
int param_leading_int(const char* text);

// Why a value's text is not a number of its declared type, empty when it is
// (or when the type holds any text: "string" and a type not named here).
// "float" and "exp" are read with strtod: the whole text (blanks around it
// allowed) must be one finite number, within a float's range for "float".
// Every other numeric type ("int", "char", "uint32") is read as a decimal
// number without an exponent: an optional sign, digits and a fraction, whose
// whole part lies within 32 bits ("uint32" from 0, the others signed); the
// fraction stays allowed because some readers take such a table as floats
// whatever it declares. The reason quotes the text as written, cut after 64
// characters: "\"abc\" is not an int", "\"1e400\" is outside the range of a
// float".
std::string param_number_fault(const char* text, const char* dtype);

// One table in memory, row-major.
struct ParamTable {
    std::string name;
    std::string dtype;
    int rows = 0;
    int cols = 0;
    int hhead = 0;  // header rows
    int vhead = 0;  // header columns
    // Row-major. With row_start empty every row holds `cols` cells; otherwise
    // row r holds the cells from row_start[r] to row_start[r + 1] and the ones
    // it lacks read as empty, so a short row costs only what it holds.
    std::vector<std::string> cells;
    std::vector<std::size_t> row_start;

    const std::string& cell(int r, int c) const;
};

enum class DatSectionKind { Title, Table, Register, End, Malformed };

struct DatSection {
    DatSectionKind kind = DatSectionKind::End;
    int line = 0;         // line of the section's first line, from 1
    std::string name;     // title, table or register name
    std::string dtype;    // register type
    std::string value;    // register value
    ParamTable table;     // table sections
    std::string error;    // "<label>:<line>: <what>" for Malformed
};

// Reads the sections of a text form held in memory, in file order. Lines
// outside a section are ignored. Counts and sizes that the file declares are
// checked before anything is allocated by them; a section that cannot be read
// whole is reported as Malformed and ends the reading. A last line without a
// line end is read as if it had one when it can be whole: free text or blanks
// outside a section, a title line with its name, a table of no rows, the last
// row of a table with all its cells, a register's value word. Where it cannot
// (the start of a keyword, a line with fewer tokens than its kind needs, a
// quote left open, a row before the table's last or short of cells, a last row
// whose last cell is a text that runs to the end of the input, a missing or
// empty value, a line that its line end would take past the length limit)
// the file was cut and the section is Malformed, naming that line. So is a
// line that holds a NUL byte ("a NUL byte"), and a value that is not a number
// of its table's or register's type (param_number_fault; a table's header rows
// and columns hold titles and are not checked, nor is an empty value).
class DatReader {
public:
    // text must stay valid while the reader is used; label names the input in
    // messages.
    DatReader(const char* text, std::size_t length, std::string label);

    DatSectionKind next(DatSection* section);

private:
    // Copies the next line (at most kDatMaxLineLength bytes) into line_.
    // False at the end of the input. *complete is false when the line went on
    // past the limit.
    bool read_line(bool* complete);
    // The line just read is the input's last and has no line end.
    bool cut_line() const { return !line_ended_; }
    // The line just read is the start of a keyword, cut short.
    bool keyword_prefix() const;
    // The line just read, split into found tokens, can be whole: it has a
    // line end, or it holds the needed tokens, closes its quotes and stays
    // within the length limit with the line end it lacks.
    bool whole_line(int found, int needed) const;
    // Token `count - 1` of the line just read runs to the end of the input and
    // is not a number: nothing shows where its text ended.
    bool ends_in_open_text(int count) const;
    DatSectionKind cut(DatSection* section);
    // The line just read holds a zero byte.
    DatSectionKind nul_byte(DatSection* section);
    DatSectionKind malformed(DatSection* section, int line, const std::string& what);
    DatSectionKind read_table(DatSection* section, int tokens_found);
    DatSectionKind read_register(DatSection* section, int tokens_found);

    const char* pos_;
    const char* end_;
    std::string label_;
    int line_number_ = 1;  // physical line of the next read
    int last_line_ = 0;    // physical line of the last read
    bool line_ended_ = true; // the last read ended at a line feed or the length limit
    bool line_full_ = false; // the last read filled the length limit
    std::size_t text_length_ = 0; // characters of the last read up to its first zero byte
    bool nul_byte_ = false;       // the last read holds a zero byte
    char line_[kDatMaxLineLength + 2];
    char* tokens_[kDatMaxTokens];
};

// Writes the text form of the subtree at node (normally the isp_parameters
// block) to out. Stops with false and a message in *error at a table whose
// size is out of range, or that holds fewer rows than it declares
// (param_table_missing_rows); everything before that table has been written.
bool write_parameter_dat(ParamNode* node, std::FILE* out, std::string* error = nullptr);

// The size a table element declares: in the written form (with hhead) its
// tsize "RxC" and its one-digit hhead and vhead; otherwise the older tsize
// "[R+H]*[C+V]". Numbers that cannot be read count as 0.
void param_table_declared_size(ParamNode* table, int* rows, int* cols, int* header_rows, int* header_cols);

// A table in the written form that holds rows, but fewer than its tsize
// declares: "table "<name>": size RxC declares more rows than the N it holds".
// Empty for any other element.
std::string param_table_missing_rows(ParamNode* table);

// Why a page parsed into root cannot be used whole, naming the table or
// register where it stopped; empty when it can. In this order: a NUL byte
// ("line 3: a NUL byte"), the text ran out inside an element ("the page ends
// inside table "t" of module "M" after 8 of its 15 rows"), a parse error ("the
// page cannot be read after register "r" of module "M": an end tag does not
// match "td""), the first table short of its rows (param_table_missing_rows).
// Both paramreport and pipesim refuse such a page with this text.
std::string param_page_fault(ParamNode* root, const ParamParseStop& stop);

// Why the values of a page parsed into root cannot be used, naming the first
// entry at fault in document order; empty when they can. A table whose tsize
// declares more than kDatMaxRows rows or kDatMaxColumns columns ("table "t" of
// module "M": size "4x130" is out of range (at most 65536x128)"), or whose row
// holds more than kDatMaxColumns cells ("table "t" of module "M", row 3: more
// than 128 columns"); a value cell of a table or the value of a register that
// is not a number of its declared type, with param_number_fault's reason
// ("table "black_level" of module "BLC", row 1 "R_BLACK_LEVEL", column 2:
// "abc" is not an int"; rows and columns count from 1, headers included, each
// with its title when the table has one). Titles hold no value: th cells, the
// header rows and columns a table declares and, in a table without a tsize (a
// page written by hand), a text in its first row or column that does not start
// as a number does (with a digit, sign or point); nor do empty cells. *at,
// when given, is where the text at fault starts in the buffer the page was
// parsed from (the value, or the tsize), null when there is no fault.
std::string param_page_value_fault(ParamNode* root, const char** at = nullptr);
