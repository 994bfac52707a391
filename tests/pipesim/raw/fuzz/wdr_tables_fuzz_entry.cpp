/*
 * Feeds the same bytes to both table parsers and, if they hold a tone curve, uses that curve for
 * lookups and a tiny frame.
 */
#include "wdr_tables_fuzz_entry.h"

#include <vector>

#include "pipesim/raw/wdr.h"
#include "pipesim/raw/wdr_luts.h"

int run_wdr_tables_fuzz_input(const uint8_t* data, size_t size) {
  pipesim::WdrTables tables{};
  pipesim::wdr_parse_nonlinear(data, size, &tables.nonlinear);
  if (!pipesim::wdr_parse_tone_curve(data, size, &tables.curve)) return 0;
  // The volatile sum keeps the lookups from being optimised away.
  volatile int64_t sink = 0;
  for (int64_t x = 0; x <= 20000; x += 37) sink = sink + pipesim::wdr_curve_lookup(tables.curve, x);
  (void)sink;
  // A 5 x 3 frame of ramps: the global map with this curve.
  const int width = 5, height = 3;
  std::vector<uint16_t> rgb(3 * width * height), out(rgb.size()), plane(width * height);
  // Samples stay within 12 bits, 0 to 4095.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint16_t>((i * 613) % 4096);
  std::vector<int32_t> stats(1);
  pipesim::wdr_kernel(rgb.data(), out.data(), width, height, tables, 0, stats.data(), plane.data(), nullptr);
  return 0;
}
