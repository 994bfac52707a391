/*
 * Translates module names to ids and back through one constant table, searching it by name and
 * indexing it by id.
 */
#include "pipesim/records.h"

#include <cstring>

namespace pipesim {

namespace {

// Entry i must hold id i + 1, because module_name_from_id indexes by position; a row out of order
// would return wrong names while the search by name still worked.
constexpr ModuleIdEntry kModuleIds[kModuleIdTableSize] = {
    {1, "BAYER_NR"},     {2, "DPC"},      {3, "BLC"},          {4, "STAT_3A"},
    {5, "STAT_3A_AWB"},  {6, "LSC"},      {7, "LSC2"},         {8, "AWBG"},
    {9, "GIC"},          {10, "HDR_MERGE"}, {11, "HDR_TMO"},   {12, "ADRC"},
    {13, "DRC"},         {14, "VHDM"},    {15, "VXDM"},        {16, "CTK"},
    {17, "GAMMA"},       {18, "VXGAMMA"}, {19, "VXDEHAZE"},    {20, "LDCH"},
    {21, "CSM"},         {22, "CONV422"}, {23, "CONV422PLUS"}, {24, "VXCNR"},
    {25, "MFNR"},        {26, "Y_NR"},    {27, "SHARPEN"},     {28, "VXSHARPEN"},
    {29, "VXEDGEFILTER"}, {30, "SCALING"}, {31, "UV_NR"},      {32, "VXUVNR"},
    {33, "WDR"},         {34, "CGC"},     {35, "FISH"},        {36, "3DLUT"},
};

}  // namespace

const ModuleIdEntry* module_id_table() { return kModuleIds; }

int32_t module_id_from_name(const char* name) {
  if (!name) return kModuleNone;
  for (const ModuleIdEntry& e : kModuleIds) {
    if (std::strcmp(e.name, name) == 0) return e.id;
  }
  return kModuleNone;
}

const char* module_name_from_id(int32_t id) {
  // The check comes before the subtraction below, so 0 cannot index entry -1; id 36 reads entry
  // 35, the last.
  if (id < 1 || id > kModuleIdTableSize) return nullptr;
  return kModuleIds[id - 1].name;
}

}  // namespace pipesim
