// paramreport: conversion between the text form and the HTML page, with the
// ISO-column rules applied on the way to HTML.
#pragma once

#include "param_dat.h"

#include <cstddef>
#include <cstdio>
#include <string>

constexpr int kDefaultIsoLevels = 9;
constexpr int kMaxIsoLevels = 26;  // keeps every written ISO number within 32 bits
constexpr int kMaxPathLength = 511;

// What the ISO rules decided for one table.
struct IsoLayout {
    bool iso_table = false;  // cell (0, 0) is "ISO" or "iso"
    bool hor_flg = false;    // row 0 holds the ISO ladder
    bool ver_flg = false;    // column 0 holds the ISO ladder
    bool turned = false;     // the table was transposed
    int out_rows = 0;
    int out_cols = 0;
    const char* rejected = nullptr;  // broken rule ("hdh <= 1", ...) or null
};

// Ladder value of position k for h header cells: 0 below h, else
// 50 * 2^(k - h), saturated.
long long iso_ladder_value(int k, int h);

// Applies the ISO rules to a table read from the text form: sets the flags,
// turns a vertical ISO table in place and gives the output shape.
IsoLayout apply_iso_rules(ParamTable& table, int iso_levels);

// Text of output cell (r, c) of a table after apply_iso_rules.
std::string iso_output_cell(const ParamTable& table, const IsoLayout& layout, int r, int c);

// Writes one table of the HTML block.
void write_table_html(std::FILE* out, const ParamTable& table, const IsoLayout& layout);

// Converts a text form held in memory into the HTML block. False when a table
// is rejected, the input is malformed or it holds no section: *error holds the
// message and out holds everything written before the failure. *rejected
// tells a rejected table (the page then keeps the sections before it) from the
// other failures.
bool convert_dat_text(const char* text, std::size_t length, const std::string& label, int iso_levels,
                      std::FILE* out, std::string* error, bool* rejected = nullptr);

// Converts the text form at input_path into the HTML page at output_path.
// Returns the exit status. A failed conversion leaves an existing output as it
// was; only a rejected table writes the sections before it, and only when the
// output did not exist yet.
int write_parameter_html(const char* input_path, const char* output_path, int iso_levels);

// Converts the HTML page at input_path back into the text form at
// output_path. Returns the exit status. A failed conversion leaves an existing
// output as it was; a page with a parse error writes what was read before it,
// only when the output did not exist yet. A page that ends inside its block or
// holds a NUL byte is refused with where it stopped (param_page_fault), and one
// with a value that is not a number of its type with its file, line and place
// (param_page_value_fault); nothing is written. Prints "parse fail!" when the
// page is not read to its end or is refused, and "parse success!" only after a
// page read to its end is written.
int write_parameter_dat_file(const char* input_path, const char* output_path);

// Program entry: input [output] [-gi N] [-go N]. Returns the exit status.
int convert_parameter_file(int argc, char** argv);
