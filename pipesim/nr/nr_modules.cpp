/*
 * Describes each noise-reduction and sharpening stage to the module registry as a ModuleEntry
 * holding its name, object size, processing function and the byte offsets of its fields. Offsets
 * are used because no module object exists yet at registration. The YNR stage fills in its entry
 * elsewhere, through register_ynr_module.
 */
#include "pipesim/nr/nr_modules.h"

#include <cstddef>
#include <new>
#include <type_traits>

#include "pipesim/modules.h"
#include "pipesim/nr/cnr/cnr.h"
#include "pipesim/nr/edgefilter.h"
#include "pipesim/nr/mfnr/mfnr.h"
#include "pipesim/nr/sharpen/sharpen.h"
#include "pipesim/nr/uvnr/uvnr.h"
#include "pipesim/nr/ynr/ynr.h"

namespace pipesim {

void register_nr_modules(ModuleRegistry& modules) {
  static_assert(module_layout_ok<VxedgefilterModule>(), "module objects begin with the header");
  ModuleEntry edge;
  edge.name = "VXEDGEFILTER";
  edge.objectSize = sizeof(VxedgefilterModule);
  edge.processing = edgefilter_processing;
  edge.regsOffset = offsetof(VxedgefilterModule, regs);
  edge.enable = {offsetof(VxedgefilterModule, enable), 4};
  register_module(modules, edge);

  // MFNR sets a destroy function and no regsOffset, unlike the other entries built here; fields
  // that are not set keep the defaults of ModuleEntry.
  ModuleEntry mfnr;
  mfnr.name = "MFNR";
  mfnr.objectSize = sizeof(vxisp_mfnr);
  mfnr.processing = mfnr_processing;
  mfnr.destroy = mfnr_destroy;
  mfnr.enable = {offsetof(vxisp_mfnr, enabled), 4};
  register_module(modules, mfnr);

  static_assert(module_layout_ok<VxcnrModule>(), "module objects begin with the header");
  ModuleEntry cnr;
  cnr.name = "VXCNR";
  cnr.objectSize = sizeof(VxcnrModule);
  cnr.processing = cnr_processing;
  cnr.regsOffset = offsetof(VxcnrModule, regs);
  cnr.enable = {offsetof(VxcnrModule, enable), 4};
  cnr.handoverOffset = offsetof(VxcnrModule, handover);
  register_module(modules, cnr);

  static_assert(module_layout_ok<VxsharpenModule>(), "module objects begin with the header");
  ModuleEntry sharpen;
  sharpen.name = "VXSHARPEN";
  sharpen.objectSize = sizeof(VxsharpenModule);
  sharpen.processing = sharpen_processing;
  sharpen.regsOffset = offsetof(VxsharpenModule, regs);
  sharpen.enable = {offsetof(VxsharpenModule, enable), 4};
  register_module(modules, sharpen);

  static_assert(module_layout_ok<VxuvnrModule>(), "module objects begin with the header");
  ModuleEntry uvnr;
  uvnr.name = "VXUVNR";
  uvnr.objectSize = sizeof(VxuvnrModule);
  uvnr.processing = uvnr_processing;
  uvnr.regsOffset = offsetof(VxuvnrModule, regs);
  uvnr.enable = {offsetof(VxuvnrModule, enable), 4};
  uvnr.usePreset = {offsetof(VxuvnrModule, usePreset), 4};
  uvnr.handoverOffset = offsetof(VxuvnrModule, handover);
  // Giving UvnrState a member with a destructor, such as a std::vector, stops the build here
  // instead of leaking that member's memory.
  static_assert(std::is_trivially_destructible_v<UvnrState>, "kept state is freed without a destructor");
  uvnr.keptSize = sizeof(UvnrState);
  // Constructs the state in place, so the memory passed in must hold keptSize bytes and be aligned
  // for UvnrState.
  uvnr.initKept = [](void* kept) { new (kept) UvnrState(); };
  register_module(modules, uvnr);
  register_ynr_module(modules);
}

}  // namespace pipesim
