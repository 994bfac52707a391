#include "pipesim/color/csm.h"

#include <algorithm>
#include <iterator>

#include "pipesim/color/sample_depth.h"
#include "pipesim/frame_helpers.h"

namespace pipesim {

namespace {

constexpr int32_t kCsmWeights[9] = {38, 75, 15, -22, -42, 64, 64, -54, -10};

}  // namespace

void csm_convert(const uint16_t* in, uint16_t* out, int width, int height, int srcBits, int procBits) {
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  // The clamped 10-bit result, back on the 12-bit scale and rescaled: one
  // table of the 1024 values, so the frame is walked once.
  uint16_t finalValue[1024];
  for (int32_t v = 0; v < 1024; ++v) finalValue[v] = convert_sample(static_cast<uint16_t>(v << 2), srcBits, procBits);
  for (size_t k = 0; k < pixels; ++k) {
    const int32_t b = in[3 * k] >> 2;
    const int32_t g = in[3 * k + 1] >> 2;
    const int32_t r = in[3 * k + 2] >> 2;
    const int32_t y = (38 * r + 75 * g + 15 * b + 64) >> 7;
    const int32_t u = ((-22 * r - 42 * g + 64 * b + 64) >> 7) + 512;
    const int32_t v = ((64 * r - 54 * g - 10 * b + 64) >> 7) + 512;
    out[3 * k] = finalValue[std::clamp(y, 0, 1023)];
    out[3 * k + 1] = finalValue[std::clamp(u, 0, 1023)];
    out[3 * k + 2] = finalValue[std::clamp(v, 0, 1023)];
  }
}

int csm_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<CsmModule*>(object);
  module_enter(m, in, out);
  std::copy(std::begin(kCsmWeights), std::end(kCsmWeights), m->weights);
  m->fullRangeLuma = 1;
  m->fullRangeChroma = 1;
  sim_log(TR_INFO, "%s: enter.\n", "vxisp_csm::csm_internal");
  const int procBits = yuv_proc_bit_depth(m->hdr);
  csm_convert(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->hdr.bitDepth, procBits);
  sim_log(TR_INFO, "%s: exit.\n", "vxisp_csm::csm_internal");
  m->hdr.bitDepth = procBits;
  m->hdr.formatWord = csm_format_word(procBits);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
