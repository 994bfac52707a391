/*
 * Two constant tables keyed by module name drive the copy of a register block from the input image
 * into a module object and the forcing of the object's switches. In phase 1 the block goes in
 * first and the switches follow, so a switch member that lies inside the copied range ends with
 * the forced value. Offsets within IspRegs come from the table here, while offsets within the
 * object come from the registry entry, and a copy needs both. MFNR takes a path of its own and has
 * no row in either table.
 */
#include "pipesim/run_hook.h"

#include <cstddef>
#include <cstring>

#include "pipesim/modules.h"

namespace pipesim {

namespace {

struct RegsBlockRow {
  const char* name;
  size_t offset;
  size_t size;
};

// Offset and size are both taken from the IspRegs member, so a row follows that struct when its
// layout changes.
#define REGS_BLOCK(NAME, MEMBER) \
  RegsBlockRow { NAME, offsetof(IspRegs, MEMBER), sizeof(IspRegs::MEMBER) }

const RegsBlockRow kRegsBlocks[] = {
    REGS_BLOCK("BLC", blc),          REGS_BLOCK("DPC", dpc),
    REGS_BLOCK("AWBG", awbg),        REGS_BLOCK("HDR_MERGE", hdr),
    REGS_BLOCK("HDR_TMO", hdr),      REGS_BLOCK("ADRC", hdr),
    REGS_BLOCK("BAYER_NR", bayerNr), REGS_BLOCK("LSC", lsc),
    REGS_BLOCK("LSC2", lsc2),        REGS_BLOCK("GIC", gic),
    REGS_BLOCK("VXDM", vxdm),        REGS_BLOCK("CTK", ctk),
    REGS_BLOCK("VXGAMMA", vxgamma),  REGS_BLOCK("VXDEHAZE", vxdehaze),
    REGS_BLOCK("VXCNR", vxcnr),      REGS_BLOCK("VXUVNR", vxuvnr),
    REGS_BLOCK("Y_NR", ynr),         REGS_BLOCK("VXSHARPEN", vxsharpen),
    REGS_BLOCK("VXEDGEFILTER", vxedgefilter), REGS_BLOCK("CGC", cgc),
    REGS_BLOCK("FISH", fish),        REGS_BLOCK("3DLUT", lut3d),
    REGS_BLOCK("LDCH", ldch),
};
#undef REGS_BLOCK

enum SwitchBits : unsigned {
  kEnableOn = 1u << 0,    // enable := 1
  kPresetOff = 1u << 1,   // use_preset := 0
  kBypassOff = 1u << 2,   // bypass := 0
  kUvGapOff = 1u << 3,    // uv_plane_gap := 0
};

struct SwitchRow {
  const char* name;
  unsigned writes;
};

// The two tables cover different names. LSC, VXDEHAZE, CGC, FISH, 3DLUT and LDCH receive registers
// but no forced switch, while WDR, CSM and CONV422 have switches and no block. The three HDR names
// get use_preset cleared and their enable left as it is.
const SwitchRow kSwitchRows[] = {
    {"BLC", kEnableOn | kPresetOff},   {"AWBG", kEnableOn | kPresetOff},
    {"DPC", kEnableOn | kPresetOff},   {"GIC", kEnableOn | kPresetOff},
    {"HDR_MERGE", kPresetOff},         {"BAYER_NR", kEnableOn | kPresetOff},
    {"LSC2", kEnableOn},               {"ADRC", kPresetOff},
    {"HDR_TMO", kPresetOff},           {"VXDM", kBypassOff},
    {"CTK", kEnableOn},                {"VXGAMMA", kEnableOn},
    {"WDR", kEnableOn | kPresetOff},   {"CSM", kPresetOff},
    {"CONV422", kPresetOff},           {"VXCNR", kEnableOn | kPresetOff},
    {"VXUVNR", kEnableOn | kPresetOff | kUvGapOff},
    {"Y_NR", kEnableOn},               {"VXSHARPEN", kEnableOn},
    {"VXEDGEFILTER", kEnableOn},
};

}  // namespace

// The outputs are written on a match and keep their old values when the result is false.
bool module_regs_block(const char* name, size_t* offset, size_t* size) {
  if (!name) return false;
  for (const RegsBlockRow& row : kRegsBlocks) {
    if (std::strcmp(row.name, name) == 0) {
      *offset = row.offset;
      *size = row.size;
      return true;
    }
  }
  return false;
}

void load_module_regs(const ModuleRegistry& modules, const char* name, void* object, IspImage* input) {
  if (!object || !input || !input->regs) return;
  const ModuleEntry* entry = modules.find(name);
  size_t offset = 0, size = 0;
  if (!entry || entry->regsOffset == kNoMember || !module_regs_block(name, &offset, &size)) return;
  // The block has to end inside the registered object size. With a 160-byte object, a 100-byte
  // block at offset 64 would end at 164, so it is skipped whole and no part of it is copied.
  if (entry->regsOffset + size > entry->objectSize) return;
  std::memcpy(static_cast<unsigned char*>(object) + entry->regsOffset,
              reinterpret_cast<const unsigned char*>(input->regs) + offset, size);
}

void mfnr_run_hook(const ModuleRegistry& modules, void* mfnrObject) {
  const ModuleEntry* entry = modules.find("MFNR");
  if (entry) write_switch(mfnrObject, entry->enable, 1);
}

void module_run_hook(const ModuleRegistry& modules, const char* name, void* object, IspImage* input, int phase) {
  if (!name) return;
  if (phase == 1) load_module_regs(modules, name, object, input);
  if (!object) return;
  // This test comes before the table search because MFNR has no row there and would otherwise get
  // no switch.
  if (std::strcmp(name, "MFNR") == 0) {
    mfnr_run_hook(modules, object);
    return;
  }
  const ModuleEntry* entry = modules.find(name);
  if (!entry) return;
  for (const SwitchRow& row : kSwitchRows) {
    if (std::strcmp(row.name, name) != 0) continue;
    if (row.writes & kEnableOn) write_switch(object, entry->enable, 1);
    if (row.writes & kPresetOff) write_switch(object, entry->usePreset, 0);
    if (row.writes & kBypassOff) write_switch(object, entry->bypass, 0);
    if (row.writes & kUvGapOff) write_switch(object, entry->uvPlaneGap, 0);
    return;
  }
}

}  // namespace pipesim
