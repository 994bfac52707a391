/*
 * Looks up page texts and converts them to numbers for the parameter loaders. The page_ functions
 * fetch text through the shared lookups and report each result to an optional recorder; the text_,
 * cell_ and TypedCells functions turn text into numbers. The saturating conversions stand apart
 * and report limited values to an optional counter. Recorder and counter are plain global
 * pointers, so whoever installs one must keep it alive until it is replaced or set to null.
 */
#include "pipesim/params/param_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pipesim {

namespace {

PageLookupRecorder* g_recorder = nullptr;
int64_t* g_saturations = nullptr;

void count_saturation() {
  if (g_saturations) ++*g_saturations;
}

ParamNode* root_of(ParamDoc* doc) { return doc ? doc->root : nullptr; }

// A null result is a miss; an entry that is present but empty is not. The default row of -1 leaves
// off the [row][col] part, as for keys and table types.
void count(const char* result, const char* section, const char* key, int row = -1, int col = -1) {
  if (!g_recorder) return;
  ++g_recorder->lookups;
  if (result) return;
  std::string miss = std::string(section ? section : "") + "/" + (key ? key : "");
  if (row >= 0) miss += "[" + std::to_string(row) + "][" + std::to_string(col) + "]";
  g_recorder->misses.push_back(miss);
}

}  // namespace

void set_page_lookup_recorder(PageLookupRecorder* recorder) { g_recorder = recorder; }
void set_saturation_counter(int64_t* counter) { g_saturations = counter; }

const char* page_value(ParamDoc* doc, const char* section, const char* key) {
  const char* text = param_lookup_value(root_of(doc), section, key);
  count(text, section, key);
  return text;
}

const char* page_cell(ParamDoc* doc, const char* section, const char* table, int row, int col) {
  const char* text = param_lookup_cell(root_of(doc), section, table, row, col);
  count(text, section, table, row, col);
  return text;
}

const char* page_table_dtype(ParamDoc* doc, const char* section, const char* table) {
  const char* text = param_lookup_table_dtype(root_of(doc), section, table);
  count(text, section, table);
  return text;
}

const char* page_value_dtype(ParamDoc* doc, const char* section, const char* key) {
  const char* text = param_lookup_dtype(root_of(doc), section, key);
  count(text, section, key);
  return text;
}

int32_t text_int(const char* text) { return std::atoi(text ? text : ""); }
double text_float(const char* text) { return std::atof(text ? text : ""); }

bool dtype_is_float(const char* dtype) {
  return dtype && (std::strcmp(dtype, "float") == 0 || std::strcmp(dtype, "exp") == 0);
}

double text_by_dtype(const char* text, bool floatType) {
  if (!text) text = "";
  return floatType ? std::strtod(text, nullptr) : static_cast<double>(std::atoi(text));
}

int32_t page_int(ParamDoc* doc, const char* section, const char* key) {
  return text_int(page_value(doc, section, key));
}

int32_t cell_int(ParamDoc* doc, const char* section, const char* table, int row, int col) {
  return text_int(page_cell(doc, section, table, row, col));
}

float cell_float(ParamDoc* doc, const char* section, const char* table, int row, int col) {
  return static_cast<float>(text_float(page_cell(doc, section, table, row, col)));
}

double cell_or(ParamDoc* doc, const char* section, const char* table, int row, int col, bool floatType,
               double missing) {
  // Only an absent cell gives the missing value; an empty one converts to 0.
  const char* text = page_cell(doc, section, table, row, col);
  return text ? text_by_dtype(text, floatType) : missing;
}

double TypedCells::cell(const char* table, int row, int col) {
  // Compares text, not pointers, so callers may pass a name from a temporary string.
  auto known = floatTables_.begin();
  while (known != floatTables_.end() && known->first != table) ++known;
  if (known == floatTables_.end()) {
    // A table without a declared type is remembered as an int table. This type lookup is itself
    // counted by the recorder.
    floatTables_.emplace_back(table, dtype_is_float(page_table_dtype(doc_, section_, table)));
    known = floatTables_.end() - 1;
  }
  return cell_or(doc_, section_, table, row, col, known->second, missing_);
}

int32_t saturate_to_int32(double value) {
  constexpr double kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // The test is negated so that NaN, which fails both comparisons, lands here. The bounds lie one
  // past the limits because the cast drops the fraction: 2147483647.5 still gives 2147483647 and
  // is not counted.
  if (!(value < kMax + 1.0 && value > kMin - 1.0)) {  // NaN or out of range
    count_saturation();
    if (std::isnan(value)) return 0;
    return value > 0.0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

uint32_t saturate_to_uint32(double value) {
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  // Anything above -1 truncates to 0 or more, so -0.5 gives 0 without being counted.
  if (!(value < kMax + 1.0 && value > -1.0)) {  // NaN or out of range
    count_saturation();
    return std::isnan(value) || value < 0.0 ? 0 : std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

// 2.5 becomes 3.0 and gives 3; -2.5 becomes -3.0 and gives -3; 0 becomes -0.5, which truncates to
// 0.
int32_t round_half_away(double value) { return saturate_to_int32(value > 0.0 ? value + 0.5 : value - 0.5); }

}  // namespace pipesim
