/*
 * Provides simple processing functions and one parameter loader, and enters them in the tables the
 * engine works from. Each processing function calls module_enter first and module_leave last;
 * between them it writes samples to the output image and header changes to its own object. The
 * format code follows the picture: merging exposures sets 2, demosaicing 4 and the YUV conversion
 * 5, while the other stages keep what they receive. Gain data travels in the header from the
 * stages that report it to those that finalize and store it. The header-only switch is shared by
 * all functions and is set when the modules are registered.
 */
#include "fake_modules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/gain_tables.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"

using namespace pipesim;

namespace pipesim_fakes {

namespace {

// File-wide because the processing signature has no room for an option. The latest
// register_fake_modules call therefore decides for every registry.
bool g_headerOnly = false;

// One layout serves all the fakes. They use only hdr themselves; the other fields exist so that
// entry() can give the engine offsets to them.
struct FakeObject {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t usePreset;
  ModuleHandover handover;
};

size_t pixels(const IspImage* in) {
  return static_cast<size_t>(in->common.width) * static_cast<size_t>(in->common.height);
}

// BLC and the other Bayer stages: samples through, format kept.
int bayer_copy(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  if (!g_headerOnly) {
    // Only format code 1 carries several exposures, so only then is more than slot 0 copied. The
    // frame count is held to 1..3: a count of 0 still copies one slot and a count of 5 copies
    // three.
    const int slots = in->formatCode == 1 ? std::max(1, std::min(in->common.frameCount, 3)) : 1;
    for (int k = 0; k < slots; ++k) std::memcpy(out->slotData[k], in->slotData[k], pixels(in) * 2);
  }
  module_leave(m, out);
  return 0;
}

// HDR_MERGE: exposures -> one merged frame of 32-bit samples (bit depth + 8),
// equal weights left in the merge buffer for the GAIN block.
int hdr_merge(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  const size_t n = pixels(in);
  const int exposures = std::max(1, std::min(in->common.frameCount, 3));
  if (!g_headerOnly) {
    auto* merged = reinterpret_cast<uint32_t*>(out->slotData[0]);
    for (size_t p = 0; p < n; ++p) {
      uint32_t sum = 0;
      for (int k = 0; k < exposures; ++k) sum += in->slotData[k][p];
      // Shifting before dividing keeps the fraction. Exposures of 100 and 300 give 400 * 256 / 2 =
      // 51200, which is their mean 200 with eight more bits. Three 16-bit samples shifted by 8
      // still fit in 32 bits.
      merged[p] = (sum << 8) / static_cast<uint32_t>(exposures);
    }
  }
  // Filled in header-only mode too, because the gain collection below still runs. Without a work
  // buffer the step is skipped. With three exposures each weight is 1024 / 3 = 341, so they add up
  // to 1023.
  if (auto* weights = static_cast<int16_t*>(m->hdr.hdrMergeWork)) {
    for (size_t p = 0; p < 2 * n; ++p) weights[p] = static_cast<int16_t>(1024 / exposures);
  }
  // Matches the shift by 8 above: 12-bit input leaves as 20-bit.
  m->hdr.bitDepth += 8;
  out->formatCode = 2;
  gain_collect_hdr_merge(m->hdr);
  module_leave(m, out);
  return 0;
}

// LSC: a flat gain of 1.25 reported to the GAIN block.
int lsc(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  if (!g_headerOnly) std::memcpy(out->slotData[0], in->slotData[0], pixels(in) * 2);
  uint16_t* plane = static_cast<uint16_t*>(std::calloc(pixels(in), sizeof(uint16_t)));
  // 1280 is 1.25 with 10 fractional bits (1.25 * 1024), which is the 10 passed to gain_collect.
  // The plane belongs to this function and is freed right after that call.
  for (size_t p = 0; p < pixels(in); ++p) plane[p] = 1280;
  gain_collect(m->hdr, plane, "lsc", 10);
  std::free(plane);
  module_leave(m, out);
  return 0;
}

// VXDM: Bayer -> RGB (each sample into the three channels).
int demosaic(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  if (!g_headerOnly) {
    for (size_t p = 0; p < pixels(in); ++p) {
      for (int c = 0; c < 3; ++c) out->slotData[0][3 * p + c] = in->slotData[0][p];
    }
  }
  // Has to be set between module_enter, which overwrites hdr, and module_leave, which copies it to
  // the output.
  m->hdr.formatWord = 0x20024000;  // RGB, 12 bits a component
  out->formatCode = 4;
  module_leave(m, out);
  return 0;
}

// CSM: RGB -> 8-bit YUV 4:2:2 semi-planar (luma from green, neutral chroma).
int csm(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  if (!g_headerOnly) {
    const size_t n = pixels(in);
    // Offset 1 picks green from the interleaved triple, and the shift takes 12 bits to 8, so 4095
    // becomes 255.
    for (size_t p = 0; p < n; ++p) out->slotData[0][p] = static_cast<uint16_t>(in->slotData[0][3 * p + 1] >> 4);
    // In 4:2:2 two pixels share one chroma pair, so chroma has as many samples as luma and starts
    // right after it. 128 is the neutral middle of the 8-bit range.
    for (size_t p = 0; p < n; ++p) out->slotData[0][n + p] = 128;
  }
  m->hdr.formatWord = kYuv422SpWord;
  out->formatCode = 5;
  module_leave(m, out);
  return 0;
}

// CONV422: samples through; finalizes the gain map (and so the gain table).
int conv422(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  // Four bytes a pixel cover both halves that csm writes: one 16-bit luma and one 16-bit chroma
  // sample.
  if (!g_headerOnly) std::memcpy(out->slotData[0], in->slotData[0], pixels(in) * 4);
  gain_finalize_map(m->hdr);
  module_leave(m, out);
  return 0;
}

// MFNR: stores map 1 and 2 from the read table (or 1.0), writes its table and
// advances the ring.
int mfnr(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  // Format code 0 means there is no picture to copy, but the gain tables below are still written.
  if (!g_headerOnly && in->formatCode != 0) std::memcpy(out->slotData[0], in->slotData[0], pixels(in) * 4);
  GainBlockState& g = m->hdr.gain;
  for (int r = 0; r < g.blocks_y[1]; ++r) {
    for (int c = 0; c < g.blocks_x[1]; ++c) {
      // The first entry of the read table is used for every block, which gives a flat map; without
      // a table it is 1.0. Map 2 gets half of that, for example 0.5.
      const double v = g.gain_cur ? g.gain_cur[0] : 1.0;
      mfnr_store_gain(m->hdr, v, r, c, 1);
      mfnr_store_gain(m->hdr, v / 2, r, c, 2);
    }
  }
  mfnr_write_gain_tables(m->hdr, 1);
  // Must follow the table write, which uses the slot that is current before the ring moves on.
  mfnr_advance_gain_write_slot(m->hdr);
  module_leave(m, out);
  return 0;
}

// AWB statistics: fixed result, or none (R gain 0) when PIPESIM_FAKE_AWB_ZERO is set.
int awb_statistics(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FakeObject*>(object);
  module_enter(m, in, out);
  // Read on each call, and only the presence of the variable counts: setting it to 0 also gives
  // the empty result.
  const bool none = std::getenv("PIPESIM_FAKE_AWB_ZERO") != nullptr;
  const float gains[4] = {none ? 0.0f : 1.5f, 1.0f, 1.0f, 2.0f};
  std::memcpy(m->hdr.awbGains, gains, sizeof gains);
  m->hdr.awbDamp = 0.25f;
  m->hdr.awbMode = 3;
  if (!g_headerOnly) std::memcpy(out->slotData[0], in->slotData[0], pixels(in) * 2);
  module_leave(m, out);
  return 0;
}

ModuleEntry entry(const char* name, int (*fn)(void*, IspImage*, IspImage*)) {
  ModuleEntry e;
  e.name = name;
  e.objectSize = sizeof(FakeObject);
  e.processing = fn;
  // The engine reads and writes these switches by offset and width; 4 is the size of the int32_t
  // fields.
  e.enable = {offsetof(FakeObject, enable), 4};
  e.usePreset = {offsetof(FakeObject, usePreset), 4};
  e.handoverOffset = offsetof(FakeObject, handover);
  return e;
}

// ---------------------------------------------------------------------------
int merge_mode(LoaderCall& c) {
  const char* mode = param_lookup_value(c.mainDoc->root, "MERGE", "sw_hdrmge_mode");
  // A missing entry gives mode 0, and so does text that does not start with a number, because atoi
  // returns 0 for it.
  c.hdrMergeMode = mode ? std::atoi(mode) : 0;
  return 0;
}

}  // namespace

void register_fake_modules(ModuleRegistry& modules, bool headerOnly) {
  g_headerOnly = headerOnly;
  for (const char* name : {"BLC", "DPC", "AWBG", "GIC", "LSC2", "BAYER_NR"}) register_module(modules, entry(name, bayer_copy));
  register_module(modules, entry("LSC", lsc));
  register_module(modules, entry("HDR_MERGE", hdr_merge));
  register_module(modules, entry("VXDM", demosaic));
  register_module(modules, entry("CSM", csm));
  register_module(modules, entry("CONV422", conv422));
  register_module(modules, entry("MFNR", mfnr));
  register_module(modules, entry("STAT_3A_AWB", awb_statistics));
  register_module(modules, entry("STAT_3A_AWB2", awb_statistics));
  for (const char* name : {"CTK", "VXGAMMA", "VXDEHAZE"}) register_module(modules, entry(name, bayer_copy));
  for (const char* name : {"VXCNR", "Y_NR", "VXUVNR", "VXSHARPEN", "VXEDGEFILTER", "CGC"}) {
    register_module(modules, entry(name, bayer_copy));
  }
}

void register_fake_loaders(ParamLoaders& l) {
  const auto fill = [&l](int step, LoaderFn fn) {
    // A step that already has a loader keeps it, so real loaders have to be installed before this
    // call to take precedence.
    if (!l.steps[step]) l.steps[step] = fn;
  };
  fill(kStepHdrMergeMode, merge_mode);
}

}  // namespace pipesim_fakes
