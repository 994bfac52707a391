#pragma once
// The one reader of page values for the parameter loaders: lookups on a
// ParamDoc (with its fall-back) and the conversions the loaders share. A value
// that is missing reads as the empty text: 0 as an int, 0.0 as a float.
// Lookups can be counted by a test (see PageLookupRecorder).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "param_reader.h"

namespace pipesim {

// Text of a register value / table cell; nullptr when missing.
const char* page_value(ParamDoc* doc, const char* section, const char* key);
const char* page_cell(ParamDoc* doc, const char* section, const char* table, int row, int col);
// dtype of a table entry; nullptr when missing.
const char* page_table_dtype(ParamDoc* doc, const char* section, const char* table);
// dtype of a register entry; nullptr when missing.
const char* page_value_dtype(ParamDoc* doc, const char* section, const char* key);

// atoi / atof of a text that may be missing (missing reads as "").
int32_t text_int(const char* text);
double text_float(const char* text);
// A table's declared type: "float" and "exp" read with strtod, every other with atoi.
bool dtype_is_float(const char* dtype);
double text_by_dtype(const char* text, bool floatType);

int32_t page_int(ParamDoc* doc, const char* section, const char* key);
int32_t cell_int(ParamDoc* doc, const char* section, const char* table, int row, int col);
float cell_float(ParamDoc* doc, const char* section, const char* table, int row, int col);
// A cell read by its table's type, or `missing` when absent.
double cell_or(ParamDoc* doc, const char* section, const char* table, int row, int col, bool floatType,
               double missing);

// The value the sharpen, demosaic, MFNR and edge-filter readers give a missing cell.
constexpr double kMissingCellValue = 1048271.0;

// Cells of one section, each read by its table's declared type (looked up once
// per table), `missing` when absent.
class TypedCells {
 public:
  TypedCells(ParamDoc* doc, const char* section, double missing) : doc_(doc), section_(section), missing_(missing) {}
  double cell(const char* table, int row, int col);

 private:
  ParamDoc* doc_;
  const char* section_;
  double missing_;
  std::vector<std::pair<std::string, bool>> floatTables_;
};

// Float to int: NaN gives 0, values out of range give the nearest limit.
int32_t saturate_to_int32(double value);
uint32_t saturate_to_uint32(double value);
// Half away from zero (0.5 added to a positive value, taken from any other, in
// double precision), then saturated.
int32_t round_half_away(double value);

// Test hook: while installed, every lookup is counted and each miss recorded
// as "SECTION/key" or "SECTION/table[row][col]".
struct PageLookupRecorder {
  int64_t lookups = 0;
  std::vector<std::string> misses;
};
void set_page_lookup_recorder(PageLookupRecorder* recorder);

// Test hook: while installed, counts the float-to-int conversions above that
// limited their value (NaN or out of range).
void set_saturation_counter(int64_t* counter);

}  // namespace pipesim
