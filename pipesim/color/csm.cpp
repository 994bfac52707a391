/*
 * Turns interleaved three-sample pixels into full-range YUV 4:4:4 with an integer matrix and
 * rescales the result to the processing depth. The frame is split into bands of rows, which can be
 * handled apart because a pixel depends on no other. Depths that sample_rescale accepts are
 * rescaled by arithmetic in the pixel loop, the others through a table, and both ways use the same
 * matrix function. The header then takes the new depth and format word.
 */
#include "pipesim/color/csm.h"

#include <algorithm>
#include <iterator>

#include "pipesim/color/sample_depth.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// This table is only copied into the module object; csm_pixel spells out the same numbers, so a
// change must be made in both. The first row sums to 128, the divisor, and the other two to 0,
// which keeps greys neutral.
constexpr int32_t kCsmWeights[9] = {38, 75, 15, -22, -42, 64, 64, -54, -10};

// The matrix of one pixel, each result clamped to 10 bits and put back on the
// 12-bit scale.
inline void csm_pixel(const uint16_t* s, uint32_t q[3]) {
  // Dropping two bits takes 12-bit samples to 10 bits: 4095 becomes 1023.
  const int32_t b = s[0] >> 2;
  const int32_t g = s[1] >> 2;
  const int32_t r = s[2] >> 2;
  const int32_t y = (38 * r + 75 * g + 15 * b + 64) >> 7;
  // Adding 64 rounds before the shift. With b = 1023 and r = g = 0 this gives 512 + 512 = 1024,
  // one too many for 10 bits, hence the clamp below.
  const int32_t u = ((-22 * r - 42 * g + 64 * b + 64) >> 7) + 512;
  const int32_t v = ((64 * r - 54 * g - 10 * b + 64) >> 7) + 512;
  q[0] = static_cast<uint32_t>(std::clamp(y, 0, 1023)) << 2;
  q[1] = static_cast<uint32_t>(std::clamp(u, 0, 1023)) << 2;
  q[2] = static_cast<uint32_t>(std::clamp(v, 0, 1023)) << 2;
}

// The matrix and the rescale in one pass over the frame. Inlined into each
// copy of csm_frame, so that each copy gets its own instruction set.
template <bool Down>
__attribute__((always_inline)) inline void csm_pixels(const uint16_t* in, uint16_t* out, size_t pixels,
                                                       const SampleRescale& r) {
  const int shift = static_cast<int>(r.shift);
  const uint32_t half = r.half, top = r.top;
  auto rescale = [shift, half, top](uint32_t v) {
    return Down ? rescale_down(v, shift, half, top) : rescale_up(v, shift, top);
  };
  for (size_t k = 0; k < pixels; ++k) {
    uint32_t q[3];
    // All three inputs are read into q before the pixel is written, so out may be the same buffer
    // as in.
    csm_pixel(in + 3 * k, q);
    out[3 * k] = rescale(q[0]);
    out[3 * k + 1] = rescale(q[1]);
    out[3 * k + 2] = rescale(q[2]);
  }
}

PIPESIM_INT_ROW_LOOP
void csm_frame(const uint16_t* in, uint16_t* out, size_t pixels, SampleRescale rs) {
  if (rs.down) {
    csm_pixels<true>(in, out, pixels, rs);
  } else {
    csm_pixels<false>(in, out, pixels, rs);
  }
}

}  // namespace

void csm_convert(const uint16_t* in, uint16_t* out, int width, int height, int srcBits, int procBits) {
  // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
  // counts.
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  if (pixels == 0) return;
  const size_t w = static_cast<size_t>(width);
  SampleRescale rs;
  if (sample_rescale(srcBits, procBits, &rs)) {
    for_row_bands(height, width, 1, [&](int first, int end) {
      csm_frame(in + 3 * w * first, out + 3 * w * first, w * (end - first), rs);
    });
    return;
  }
  // Other depths: the 1024 rescaled values from a table.
  uint16_t finalValue[1024];
  // Matrix results are multiples of 4 up to 4092, so 1024 entries cover them all; q >> 2 recovers
  // the index.
  for (int32_t v = 0; v < 1024; ++v) finalValue[v] = convert_sample(static_cast<uint16_t>(v << 2), srcBits, procBits);
  for_row_bands(height, width, 1, [&](int first, int end) {
    for (size_t k = w * first; k < w * end; ++k) {
      uint32_t q[3];
      csm_pixel(in + 3 * k, q);
      out[3 * k] = finalValue[q[0] >> 2];
      out[3 * k + 1] = finalValue[q[1] >> 2];
      out[3 * k + 2] = finalValue[q[2] >> 2];
    }
  });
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
  // Updated only after the conversion, which needs the old bitDepth as its source depth.
  m->hdr.bitDepth = procBits;
  m->hdr.formatWord = csm_format_word(procBits);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
