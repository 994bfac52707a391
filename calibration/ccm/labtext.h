#pragma once
// The "lab.txt" reference file: 24 patches as L*, a*, b*.
// Export: per patch two line breaks, then "%.3f\t%.3f\t%.3f"; no line break after the last.
// Import: empty lines skipped; every other line trimmed, inner white-space runs made one blank and
// split at blanks (an empty piece counts too); all pieces together must number 72. A piece that is
// not a finite number reads as 0.

#include <string>
#include <vector>

namespace labtext {

constexpr int kValueCount = 72;

std::string format_lab(const float lab[kValueCount], const char *lineBreak = "\n");
// The pieces of a text, each read as a number (0 when it is none).
std::vector<float> lab_pieces(const std::string &text);
// true and the 72 values when the text holds exactly 72 pieces.
bool parse_lab(const std::string &text, float lab[kValueCount]);

extern const char *const kWrongCountText; // "Input file must have 72 float numbers"

} // namespace labtext
