/*
 * Fills one ModuleEntry per stage with the object's size, its static processing function and the
 * byte offsets of its members, then registers the four in the order HDR_MERGE, HDR_TMO, ADRC, GIC.
 * The static_assert stops the build if one of the structs fails the layout check.
 */
#include "pipesim/raw/hdr_raw_modules.h"

#include <cstddef>

#include "pipesim/modules.h"
#include "pipesim/raw/adrc.h"
#include "pipesim/raw/gic.h"
#include "pipesim/raw/hdr_merge.h"
#include "pipesim/raw/hdr_tmo.h"

namespace pipesim {

namespace {

static_assert(module_layout_ok<vxisp_hdr_merge>() && module_layout_ok<vxisp_hdr_tmo>() &&
              module_layout_ok<vxisp_adrc>() && module_layout_ok<vxisp_gic>());

// Describes a switch by its place and byte width. The width has to match the member's type, since
// 4 is assumed unless given.
SwitchMember member(size_t offset, int width = 4) {
  SwitchMember s;
  s.offset = offset;
  s.width = width;
  return s;
}

}  // namespace

void register_hdr_gic_modules(ModuleRegistry& modules) {
  ModuleEntry merge;
  merge.name = "HDR_MERGE";
  merge.objectSize = sizeof(vxisp_hdr_merge);
  merge.processing = &vxisp_hdr_merge::processing;
  merge.regsOffset = offsetof(vxisp_hdr_merge, regs);
  merge.usePreset = member(offsetof(vxisp_hdr_merge, usePreset));
  register_module(modules, merge);

  ModuleEntry tmo;
  tmo.name = "HDR_TMO";
  tmo.objectSize = sizeof(vxisp_hdr_tmo);
  tmo.processing = &vxisp_hdr_tmo::processing;
  tmo.regsOffset = offsetof(vxisp_hdr_tmo, regs);
  tmo.usePreset = member(offsetof(vxisp_hdr_tmo, usePreset));
  tmo.handoverOffset = offsetof(vxisp_hdr_tmo, handover);
  register_module(modules, tmo);

  ModuleEntry adrc;
  adrc.name = "ADRC";
  adrc.objectSize = sizeof(vxisp_adrc);
  adrc.processing = &vxisp_adrc::processing;
  adrc.regsOffset = offsetof(vxisp_adrc, regs);
  adrc.usePreset = member(offsetof(vxisp_adrc, usePreset));
  adrc.handoverOffset = offsetof(vxisp_adrc, handover);
  register_module(modules, adrc);

  ModuleEntry gic;
  gic.name = "GIC";
  gic.objectSize = sizeof(vxisp_gic);
  gic.processing = &vxisp_gic::processing;
  gic.regsOffset = offsetof(vxisp_gic, regs);
  // Both GIC switches are described as 2 bytes wide; the default of 4 would take in neighbouring
  // bytes.
  gic.enable = member(offsetof(vxisp_gic, enable), 2);
  gic.usePreset = member(offsetof(vxisp_gic, fixed_regs), 2);
  register_module(modules, gic);
}

}  // namespace pipesim
