/*
 * Feeds one fuzz input to the LSC2 parsers and aborts when a result leaves its range. The text
 * parser fills the whole record itself, while the table parser needs one light and zeroed sample
 * buffers set up first. Both branches then share the light choice, the register step and the
 * release, so each parser's output is also tried as input for the later steps.
 */
#include "lsc2_fuzz_entry.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "pipesim/params/lsc2.h"

using namespace pipesim;

int runLsc2FuzzInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The copy adds the terminating zero that the parsers' C string needs; a zero byte inside the
  // input ends the text early.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto calib = std::make_unique<Lsc2Calib>();
  *calib = Lsc2Calib{};
  auto regs = std::make_unique<IspRegs>();
  *regs = IspRegs{};
  ImageHeaderCommon image{};
  if (data[0] % 2 == 0) {
    char paths[kLsc2MaxTables][kLsc2PathBytes] = {};
    parse_lsc2_calib_text(text.c_str(), calib.get(), "cfg", paths);
    if (calib->lightCount < 0 || calib->lightCount > kLsc2MaxLights) std::abort();
    for (const auto& path : paths) {
      if (std::char_traits<char>::length(path) >= kLsc2PathBytes) std::abort();
    }
  } else {
    calib->lightCount = 1;
    for (int t = 0; t < 2; ++t) {
      for (auto& s : calib->samples[t]) s = static_cast<int32_t*>(std::calloc(kLsc2GridPoints, sizeof(int32_t)));
      parse_lsc2_table_text(text.c_str(), calib.get(), t, t == 0);
      calib->tableRead[t] = 1;
    }
  }
  int32_t light = -1;
  find_nearest_lsc2_light(&light, calib.get(), 1500, 1700, 1024, 1024);
  if (light < 0 || light >= kLsc2MaxLights) std::abort();
  set_lsc2_regs(&image, regs.get(), calib.get(), 400, light, 0.25f);
  for (int k = 0; k < kLsc2Sectors; ++k) {
    if (regs->lsc2.gradX[k] < 0 || regs->lsc2.gradX[k] > 4095) std::abort();
  }
  free_lsc2_calib(calib.get());
  return 0;
}
