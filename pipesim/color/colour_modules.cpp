/*
 * Builds the registry entries through which the colour and geometry stages are found and run. A
 * small template fills in what the stages have in common: name, object size and processing
 * function. The registering function then adds the byte offsets of the fields a stage exposes,
 * such as its registers, switches or handover buffers. Offsets are used because an entry describes
 * an object type, not one object.
 */
#include "pipesim/color/colour_modules.h"

#include <cstddef>

#include "pipesim/color/cgc.h"
#include "pipesim/color/conv422.h"
#include "pipesim/color/conv422plus.h"
#include "pipesim/color/csm.h"
#include "pipesim/color/dehaze/dehaze.h"
#include "pipesim/color/demosaic.h"
#include "pipesim/color/fish.h"
#include "pipesim/color/gamma.h"
#include "pipesim/color/ldch.h"
#include "pipesim/color/lut3d.h"
#include "pipesim/modules.h"

namespace pipesim {

namespace {

// The processing function gets its object as void* and casts it back itself, so Module must be the
// type that function casts to. A mismatch still compiles, but objectSize and the layout check then
// belong to the wrong type.
template <class Module>
ModuleEntry entry_of(const char* name, int (*processing)(void*, IspImage*, IspImage*)) {
  static_assert(module_layout_ok<Module>(), "module objects begin with the header");
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(Module);
  e.processing = processing;
  return e;
}

}  // namespace

void register_colour_modules(ModuleRegistry& modules) {
  ModuleEntry vxdm = entry_of<VxdmModule>("VXDM", dm_processing);
  vxdm.regsOffset = offsetof(VxdmModule, regs);
  vxdm.bypass = {offsetof(VxdmModule, bypass), 4};
  register_module(modules, vxdm);

  ModuleEntry gamma = entry_of<GammaModule>("VXGAMMA", gamma_processing);
  gamma.regsOffset = offsetof(GammaModule, regs);
  gamma.enable = {offsetof(GammaModule, gamma_en), 4};
  register_module(modules, gamma);

  ModuleEntry dehaze = entry_of<DehazeModule>("VXDEHAZE", dehaze_processing);
  dehaze.regsOffset = offsetof(DehazeModule, regs);
  dehaze.handoverOffset = offsetof(DehazeModule, handover);
  register_module(modules, dehaze);

  // No register offset here: csm_processing works from fixed weights and the header alone.
  ModuleEntry csm = entry_of<CsmModule>("CSM", csm_processing);
  csm.usePreset = {offsetof(CsmModule, usePreset), 4};
  register_module(modules, csm);

  ModuleEntry conv = entry_of<Conv422Module>("CONV422", conv422_processing);
  conv.usePreset = {offsetof(Conv422Module, usePreset), 4};
  // conv422_processing publishes its result into the two buffers of this handover, skipping one
  // whose byte size is below two samples a pixel.
  conv.handoverOffset = offsetof(Conv422Module, handover);
  register_module(modules, conv);

  ModuleEntry cgc = entry_of<CgcModule>("CGC", cgc_processing);
  cgc.regsOffset = offsetof(CgcModule, regs);
  register_module(modules, cgc);

  // Conv422PlusModule holds only the header, so there is no field to give an offset for.
  register_module(modules, entry_of<Conv422PlusModule>("CONV422PLUS", conv422plus_processing));

  // The geometry stages take their tables through the references of their blocks.
  ModuleEntry ldch = entry_of<LdchModule>("LDCH", ldch_processing);
  ldch.regsOffset = offsetof(LdchModule, regs);
  register_module(modules, ldch);

  ModuleEntry fish = entry_of<FishModule>("FISH", fish_processing);
  fish.regsOffset = offsetof(FishModule, regs);
  register_module(modules, fish);

  ModuleEntry lut = entry_of<Lut3dModule>("3DLUT", lut3d_processing);
  lut.regsOffset = offsetof(Lut3dModule, regs);
  register_module(modules, lut);
}

}  // namespace pipesim
