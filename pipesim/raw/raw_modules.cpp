/*
 * Describes the RAW stages to the module registry as plain data: a name, an object size, a
 * processing function, and byte offsets of selected members. register_raw_modules builds one
 * ModuleEntry per stage, with entry_of filling the common part and member describing a switch,
 * then passes it to register_module. Fields not assigned here keep the defaults of ModuleEntry, so
 * a stage sets just the members it has. The HDR and GIC stages are added last through their own
 * function.
 */
#include "pipesim/raw/raw_modules.h"

#include <cstddef>

#include "pipesim/modules.h"
#include "pipesim/raw/awbg.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/raw/blc.h"
#include "pipesim/raw/ctk.h"
#include "pipesim/raw/dpcc.h"
#include "pipesim/raw/hdr_raw_modules.h"
#include "pipesim/raw/lsc.h"
#include "pipesim/raw/lsc2.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"
#include "pipesim/raw/wdr.h"

namespace pipesim {

namespace {

// Stops the build when a listed type fails the layout check. The offsetof values below come from
// these same types; vxisp_bayernr has its own assertion further down.
static_assert(module_layout_ok<vxisp_blc>() && module_layout_ok<vxisp_awbg>() && module_layout_ok<vxisp_lsc>() &&
              module_layout_ok<vxisp_lsc2>() && module_layout_ok<vxisp_ctk>() && module_layout_ok<vxisp_wdr>() &&
              module_layout_ok<vxisp_dpcc>() && module_layout_ok<vxisp_stat_3A_awb>());

// The name pointer is stored as given, so it has to outlive the entry; the callers here pass
// string literals.
template <class Module>
ModuleEntry entry_of(const char* name) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(Module);
  e.processing = &Module::processing;
  return e;
}

// The width is fixed at 4 bytes, so a member described through this helper must be a 4-byte
// switch.
SwitchMember member(size_t offset) {
  SwitchMember s;
  s.offset = offset;
  s.width = 4;
  return s;
}

}  // namespace

void register_raw_modules(ModuleRegistry& modules) {
  ModuleEntry blc = entry_of<vxisp_blc>("BLC");
  blc.regsOffset = offsetof(vxisp_blc, regs);
  blc.enable = member(offsetof(vxisp_blc, enable));
  blc.usePreset = member(offsetof(vxisp_blc, keep_values));
  register_module(modules, blc);

  ModuleEntry awbg = entry_of<vxisp_awbg>("AWBG");
  awbg.regsOffset = offsetof(vxisp_awbg, regs);
  awbg.enable = member(offsetof(vxisp_awbg, enable));
  awbg.usePreset = member(offsetof(vxisp_awbg, keep_values));
  register_module(modules, awbg);

  // LSC has no enable or preset switch set, unlike LSC2 below.
  ModuleEntry lsc = entry_of<vxisp_lsc>("LSC");
  lsc.regsOffset = offsetof(vxisp_lsc, regs);
  register_module(modules, lsc);

  ModuleEntry lsc2 = entry_of<vxisp_lsc2>("LSC2");
  lsc2.regsOffset = offsetof(vxisp_lsc2, regs);
  lsc2.enable = member(offsetof(vxisp_lsc2, enable));
  register_module(modules, lsc2);

  ModuleEntry ctk = entry_of<vxisp_ctk>("CTK");
  ctk.regsOffset = offsetof(vxisp_ctk, regs);
  ctk.enable = member(offsetof(vxisp_ctk, enable));
  register_module(modules, ctk);

  // WDR records no regsOffset; its preset switch is use_registers.
  ModuleEntry wdr = entry_of<vxisp_wdr>("WDR");
  wdr.enable = member(offsetof(vxisp_wdr, enable));
  wdr.usePreset = member(offsetof(vxisp_wdr, use_registers));
  wdr.handoverOffset = offsetof(vxisp_wdr, handover);
  register_module(modules, wdr);

  ModuleEntry dpc = entry_of<vxisp_dpcc>("DPC");
  dpc.regsOffset = offsetof(vxisp_dpcc, regs);
  dpc.enable = member(offsetof(vxisp_dpcc, enable));
  dpc.usePreset = member(offsetof(vxisp_dpcc, fixed_mode));
  register_module(modules, dpc);

  static_assert(module_layout_ok<vxisp_bayernr>());
  ModuleEntry bayernr = entry_of<vxisp_bayernr>("BAYER_NR");
  bayernr.regsOffset = offsetof(vxisp_bayernr, regs);
  bayernr.enable = member(offsetof(vxisp_bayernr, enable));
  bayernr.usePreset = member(offsetof(vxisp_bayernr, preset_mode));
  bayernr.handoverOffset = offsetof(vxisp_bayernr, handover);
  register_module(modules, bayernr);
  // Two registry names share one class, so both entries have identical offsets and differ in name
  // alone.
  for (const char* name : {"STAT_3A_AWB", "STAT_3A_AWB2"}) {
    ModuleEntry awb = entry_of<vxisp_stat_3A_awb>(name);
    awb.passCountOffset = offsetof(vxisp_stat_3A_awb, pass_count);
    // The cast is valid only when o points to a vxisp_stat_3A_awb; the lambda captures nothing and
    // works solely from that pointer.
    awb.freeLists = [](void* o) { vxisp_stat_3A_awb::stat3a_FreeLists(&static_cast<vxisp_stat_3A_awb*>(o)->para); };
    register_module(modules, awb);
  }
  register_hdr_gic_modules(modules);
}

}  // namespace pipesim
