#pragma once
// Register blocks whose words each come from one row of a section's tables, as
// the UVNR and CNR loaders have them: per-ISO rows interpolated on the ladder
// (floats) or taken at the ladder step (integers), small fixed rows, kernels
// and constants. One descriptor per register word, in block order.

#include <cstdint>
#include <vector>

#include "param_reader.h"
#include "pipesim/params/iso_rules.h"

namespace pipesim {

enum class FieldKind : uint8_t {
  kIsoFloat,   // columns 1..14, atof, interpolated, then converted
  kIsoInt,     // columns 1..14, atoi, the ladder step at or below the ISO
  kFixedInts,  // `count` values: columns 1..count of the row, atoi, unchanged
  kKernel,     // `count` values: columns 0..count-1 of the row, atof, x scale truncated
  kSingleInt,  // column 0 of the row, atoi
  kConstant,   // `constant`, no lookup
};

enum class FieldConversion : uint8_t {
  kScale,          // trunc(value x scale)
  kInverseLimited,  // min(trunc(scale / value), 8191)
  kInverse,        // trunc(scale / value)
};

struct TableField {
  FieldKind kind;
  const char* table;
  int row;
  int count;  // register words this field fills
  float scale;
  FieldConversion conversion;
  int32_t constant;
};

// The tuning of one section: the values of every field as read.
struct TableFieldTuning {
  std::vector<double> values;  // per field: 14 per-ISO values or `count` fixed values
};

void read_table_fields(ParamDoc* doc, const char* section, const TableField* fields, int fieldCount,
                       TableFieldTuning* tuning);
// Writes the words of every field, in order, from `words` on.
void write_table_fields(const TableField* fields, int fieldCount, const TableFieldTuning& tuning, int iso,
                        int32_t* words);
// Number of words the fields fill.
int table_field_words(const TableField* fields, int fieldCount);

}  // namespace pipesim
