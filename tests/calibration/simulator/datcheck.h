#pragma once

// Checks of a config.dat text against the grammar paramreport reads: every
// table line is followed by exactly its declared rows, each of its declared
// columns (cells split as the converter splits them), every register line by
// one value line, and nothing else stands outside them but titles and empty
// lines.
#include <string>
#include <vector>

namespace simtest {

// One line per fault, with its line number; empty when the text is sound.
std::vector<std::string> dat_structure_problems(const std::string &text);

// The names of the title lines, in order.
std::vector<std::string> dat_titles(const std::string &text);

// The text split at line ends (the last line end gives no extra line).
std::vector<std::string> text_lines(const std::string &text);

// "" when equal, else the first differing line of both, numbered.
std::string first_difference(const std::string &expected, const std::string &actual);

} // namespace simtest
