// The Y_NR entry: header protocol, chroma copy, version choice.
#include <cstddef>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/ynr/ynr.h"

namespace pipesim {

// Fills the output frame from the input: chroma is copied here, luma comes from the version the
// header names. The result is 0 even for an unknown version, so callers learn of that only from
// the log.
int ynr_run_version(vxisp_ynr* m, const uint16_t* inFrame, uint16_t* outFrame) {
  const int width = static_cast<int16_t>(m->hdr.width);
  const int height = static_cast<int16_t>(m->hdr.height);
  const int bitDepth = static_cast<int16_t>(m->hdr.bitDepth);
  // The int16_t casts turn a width of 40000 into -25536, which gives an empty plane and an early
  // return instead of a huge copy.
  const size_t plane = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  // Chroma holds as many samples as luma and follows it directly: a 4 x 2 frame copies samples 8
  // to 15.
  std::memcpy(outFrame + plane, inFrame + plane, plane * sizeof(uint16_t));

  const char* version = m->hdr.ynrVersion;
  if (plane == 0) return 0;
  // Three bytes include the terminator, so "V21" does not match "V2".
  if (std::memcmp(version, "V2", 3) == 0) {
    console_printf("Run YNR V2!\n");
    ynr_v2_process(m, inFrame, width, height, bitDepth, outFrame);
  } else if (std::memcmp(version, "V1", 3) == 0) {
    console_printf("Run YNR V1!\n");
    ynr_v1_process(m, inFrame, width, height, bitDepth, outFrame);
  } else if (std::memcmp(version, "V3", 3) == 0) {
    console_printf("Run YNR V3!\n");
    ynr_v3_process(m, inFrame, width, height, bitDepth, outFrame);
  } else {
    // No version to run: the luma goes through as it came, not the stale slot.
    std::memcpy(outFrame, inFrame, plane * sizeof(uint16_t));
    // The precision bounds the print when the version text fills its field without a terminator.
    sim_log(TR_ERROR, "Y_NR version \"%.*s\" is not V1, V2 or V3, frame passed through",
            static_cast<int>(strnlen(version, kVersionTextBytes)), version);
  }
  return 0;
}

int vxisp_ynr::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_ynr*>(object);
  module_enter(m, in, out);
  // When disabled, no pixels are written here, yet enter and leave still run as a pair.
  if (m->enable) ynr_run_version(m, in->slotData[0], out->slotData[0]);
  module_leave(m, out);
  return 0;
}

void register_ynr_module(ModuleRegistry& modules) {
  static_assert(module_layout_ok<vxisp_ynr>(), "module objects begin with the header");
  ModuleEntry e;
  e.name = "Y_NR";
  e.objectSize = sizeof(vxisp_ynr);
  e.processing = vxisp_ynr::processing;
  e.regsOffset = offsetof(vxisp_ynr, regs);
  e.enable = {offsetof(vxisp_ynr, enable), 4};
  e.usePreset = {offsetof(vxisp_ynr, presetMode), 4};
  e.handoverOffset = offsetof(vxisp_ynr, handover);
  register_module(modules, e);
}

}  // namespace pipesim
