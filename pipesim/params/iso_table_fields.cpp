/*
 * Loads and writes register blocks described by a TableField array. read_table_fields appends each
 * field's values to one flat vector without any markers, and write_table_fields walks it again
 * with the same values_of counts. Both calls therefore need the same descriptors in the same
 * order.
 */
#include "pipesim/params/iso_table_fields.h"

#include <algorithm>

#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

// Number of stored values, which differs from the register words in f.count: an ISO field stores
// 14 and writes one, a constant stores none and writes count.
int values_of(const TableField& f) {
  switch (f.kind) {
    case FieldKind::kIsoFloat:
    case FieldKind::kIsoInt:
      return kIsoLadderPositions;
    case FieldKind::kConstant:
      return 0;
    default:
      return f.count;
  }
}

int32_t convert(const TableField& f, float value) {
  switch (f.conversion) {
    case FieldConversion::kInverseLimited:
      // With scale 1024, a value of 0.1 would give 10240 and is limited to 8191.
      return std::min(saturate_to_int32(f.scale / value), 8191);
    case FieldConversion::kInverse:
      return saturate_to_int32(f.scale / value);
    default:
      return saturate_to_int32(value * f.scale);
  }
}

}  // namespace

int table_field_words(const TableField* fields, int fieldCount) {
  int words = 0;
  // ISO fields write a single word whatever their count says, so their count must be 1 for this
  // total to match.
  for (int i = 0; i < fieldCount; ++i) words += fields[i].count;
  return words;
}

void read_table_fields(ParamDoc* doc, const char* section, const TableField* fields, int fieldCount,
                       TableFieldTuning* t) {
  // Clearing first lets the same tuning be read again without stale values shifting every offset.
  t->values.clear();
  for (int i = 0; i < fieldCount; ++i) {
    const TableField& f = fields[i];
    for (int k = 0; k < values_of(f); ++k) {
      switch (f.kind) {
        case FieldKind::kIsoFloat:
          t->values.push_back(cell_float(doc, section, f.table, f.row, k + 1));
          break;
        case FieldKind::kIsoInt:
          t->values.push_back(cell_int(doc, section, f.table, f.row, k + 1));
          break;
        case FieldKind::kFixedInts:
          t->values.push_back(cell_int(doc, section, f.table, f.row, k + 1));
          break;
        case FieldKind::kSingleInt:
          t->values.push_back(cell_int(doc, section, f.table, f.row, 0));
          break;
        default:  // kernel
          t->values.push_back(cell_float(doc, section, f.table, f.row, k));
          break;
      }
    }
  }
}

void write_table_fields(const TableField* fields, int fieldCount, const TableFieldTuning& t, int iso,
                        int32_t* words) {
  // Offset of the current field's first stored value; it advances separately from the output
  // pointer.
  size_t at = 0;
  const int step = iso_ladder_stepped_position(iso);
  for (int i = 0; i < fieldCount; ++i) {
    const TableField& f = fields[i];
    switch (f.kind) {
      case FieldKind::kIsoFloat: {
        float column[kIsoLadderPositions];
        for (int k = 0; k < kIsoLadderPositions; ++k) column[k] = static_cast<float>(t.values[at + k]);
        *words++ = convert(f, iso_ladder_value(column, iso));
        break;
      }
      // Integer rows are picked, not interpolated: ISO 399 uses the ISO 200 column.
      case FieldKind::kIsoInt:
        *words++ = static_cast<int32_t>(t.values[at + static_cast<size_t>(step)]);
        break;
      case FieldKind::kFixedInts:
      case FieldKind::kSingleInt:
        for (int k = 0; k < f.count; ++k) *words++ = static_cast<int32_t>(t.values[at + k]);
        break;
      case FieldKind::kKernel:
        for (int k = 0; k < f.count; ++k) *words++ = convert(f, static_cast<float>(t.values[at + k]));
        break;
      case FieldKind::kConstant:
        for (int k = 0; k < f.count; ++k) *words++ = f.constant;
        break;
    }
    // Must advance by exactly what the reader pushed, or all later fields read their neighbours'
    // values.
    at += static_cast<size_t>(values_of(f));
  }
}

}  // namespace pipesim
