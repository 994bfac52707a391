/*
 * Multiplies Bayer samples by a gain interpolated from a coarse grid, where 1024 stands for 1.0,
 * and stores that gain beside them. The entry point checks the table pointers and the grid, then
 * calls a thin kernel for 16-bit or 32-bit samples; both end in one template. That template
 * interpolates along x once per grid band and row parity, and along y for each row. A frame that
 * can't be shaded is copied, and gains are collected only after shading has filled the gain plane.
 */
#include "pipesim/raw/lsc.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// Interpolated top and bottom gains of every column for one grid band and row
// parity: they do not change along the band, only fy does.
// Held as floats: the per-pixel rule converts them to float anyway.
struct ColumnGains {
  // Bands count from 0, so -1 makes the first row of each parity fill its cache.
  int band = -1;
  std::vector<float> top, bottom;
};

// Gains below 2^20 keep every product below 2^31: 32-bit conversions.
PIPESIM_ROW_LOOP
void shade_row16(const uint16_t* src, uint16_t* dst, uint16_t* gains, const float* top, const float* bottom,
                 float oneMinusFy, float fy, int width, int32_t max) {
  for (int x = 0; x < width; ++x) {
    // Top 1500, bottom 1700 and fy 0.25 give a gain of 1550; a sample of 1000 then becomes 1000 x
    // 1550 / 1024 + 0.5 = 1514.17, stored as 1514.
    int32_t g = static_cast<int32_t>(top[x] * oneMinusFy + bottom[x] * fy);
    // Gains below 1.0 are raised to it, so the gain itself never darkens a sample.
    g = std::max(g, 1024);
    const float m = static_cast<float>(g) * 0.0009765625f;
    const int32_t v = static_cast<int32_t>(static_cast<float>(src[x]) * m + 0.5f);
    dst[x] = static_cast<uint16_t>(std::min(v, max));
    gains[x] = static_cast<uint16_t>(g);
  }
}

// Gains of one grid row at the columns from..to - 1, which share their grid
// cell: channel e's corner gains at even columns, o's at odd ones.
PIPESIM_ROW_LOOP
void interpolate_run(float* out, const float* fx, int from, int to, float e0, float e1, float o0, float o1) {
  for (int x = from; x < to; ++x) {
    // Parity comes from the absolute column, because a run may begin at an odd one.
    const bool odd = (x & 1) != 0;
    const float g0 = odd ? o0 : e0, g1 = odd ? o1 : e1;
    const float f = fx[x];
    out[x] = static_cast<float>(static_cast<int32_t>(g1 * f + g0 * (1.0f - f)));
  }
}

// The tables hold four planes in channel order. The grid must have passed lsc_grid_fits, as the
// cell sizes become divisors here.
template <class Sample>
void shade(const Sample* in, Sample* out, int width, int height, int pattern, int bitDepth, int gridCols,
           int gridRows, const int32_t* tables, uint16_t* gainPlane) {
  const int64_t max = sample_max(bitDepth);
  // Cells are sx by sy pixels, except that the last column and row of cells also take the
  // remainder of the division. With width 100 and 4 grid columns, sx is 33 and lx is 34.
  const int sx = width / (gridCols - 1);
  const int sy = height / (gridRows - 1);
  const int lx = width - (gridCols - 2) * sx;
  const int ly = height - (gridRows - 2) * sy;
  const float ix = 1.0f / static_cast<float>(sx);
  const float iy = 1.0f / static_cast<float>(sy);
  const float ilx = 1.0f / static_cast<float>(lx);
  const float ily = 1.0f / static_cast<float>(ly);
  const size_t planeSize = static_cast<size_t>(gridCols) * gridRows;
  const auto [lowest, highest] = std::minmax_element(tables, tables + 4 * planeSize);
  // The 32-bit path needs 16-bit samples, a limit that fits them and corner gains from 0 to 2^20 -
  // 1. The tables are scanned once here so that the rows need no check.
  const bool small = sizeof(Sample) == 2 && max <= 65535 && *lowest >= 0 && *highest < (1 << 20);
  const int32_t max32 = static_cast<int32_t>(std::min<int64_t>(max, 65535));

  std::vector<int> gx(static_cast<size_t>(width));
  std::vector<float> fx(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // The cap keeps the remainder columns in the last cell, whose right node is gridCols - 1. At
    // width 100 with 4 grid columns, x = 99 is held to cell 2 and gets fx = 33 / 34.
    const int g = std::min(static_cast<int>(static_cast<float>(x) * ix), gridCols - 2);
    gx[x] = g;
    fx[x] = static_cast<float>(x - g * sx) * (g == gridCols - 2 ? ilx : ix);
  }
  // Columns sharing a grid cell (gx only grows with x).
  std::vector<int> runStart;
  for (int x = 0; x < width; ++x)
    if (x == 0 || gx[x] != gx[x - 1]) runStart.push_back(x);
  runStart.push_back(width);
  // Bands of rows, each with a gain cache of its own.
  for_row_bands(height, width, 1, [&](int first, int end) {
    ColumnGains cache[2];
    for (auto& c : cache) {
      c.top.resize(static_cast<size_t>(width));
      c.bottom.resize(static_cast<size_t>(width));
    }

    for (int y = first; y < end; ++y) {
      const int gy = std::min(static_cast<int>(static_cast<float>(y) * iy), gridRows - 2);
      const float fy = static_cast<float>(y - gy * sy) * (gy == gridRows - 2 ? ily : iy);
      ColumnGains& cg = cache[y & 1];
      // Rows of one parity share their two channels, so a rebuild is due only when the row enters
      // another band.
      if (cg.band != gy) {
        cg.band = gy;
        const RowChannels ch = row_channels(pattern, y);
        const int32_t* te = tables + ch.even * planeSize + static_cast<size_t>(gy) * gridCols;
        const int32_t* to = tables + ch.odd * planeSize + static_cast<size_t>(gy) * gridCols;
        for (size_t r = 0; r + 1 < runStart.size(); ++r) {
          const int from = runStart[r], end = runStart[r + 1], g = gx[from];
          auto f = [](int32_t v) { return static_cast<float>(v); };
          interpolate_run(cg.top.data(), fx.data(), from, end, f(te[g]), f(te[g + 1]), f(to[g]), f(to[g + 1]));
          interpolate_run(cg.bottom.data(), fx.data(), from, end, f(te[g + gridCols]), f(te[g + gridCols + 1]),
                          f(to[g + gridCols]), f(to[g + gridCols + 1]));
        }
      }
      const Sample* src = in + static_cast<size_t>(y) * width;
      Sample* dst = out + static_cast<size_t>(y) * width;
      uint16_t* gains = gainPlane + static_cast<size_t>(y) * width;
      const float oneMinusFy = 1.0f - fy;
      const float* top = cg.top.data();
      const float* bottom = cg.bottom.data();
      // Decided at compile time: shade_row16 takes 16-bit pointers, so the 32-bit instantiation
      // must not contain the call.
      if constexpr (std::is_same_v<Sample, uint16_t>) {
        if (small) {
          shade_row16(src, dst, gains, top, bottom, oneMinusFy, fy, width, max32);
          continue;
        }
      }
      for (int x = 0; x < width; ++x) {
        int32_t g = static_cast<int32_t>(top[x] * oneMinusFy + bottom[x] * fy);
        if (g < 1024) g = 1024;
        const float m = static_cast<float>(g) * 0.0009765625f;
        const int64_t v = static_cast<int64_t>(static_cast<float>(src[x]) * m + 0.5f);
        dst[x] = static_cast<Sample>(std::clamp<int64_t>(v, 0, max));
        gains[x] = static_cast<uint16_t>(g);
      }
    }
  });
}

}  // namespace

// The counts are tested first, so neither division can be by zero. A width of 8 with 10 grid
// columns gives 8 / 9 = 0 and is refused, since shade divides by the cell size.
bool lsc_grid_fits(int width, int height, int gridCols, int gridRows) {
  return gridCols >= 2 && gridRows >= 2 && width / (gridCols - 1) > 0 && height / (gridRows - 1) > 0;
}

void lsc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                int gridCols, int gridRows, const int32_t* tables, uint16_t* gainPlane) {
  shade(in, out, width, height, pattern, bitDepth, gridCols, gridRows, tables, gainPlane);
}

void lsc_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                  int gridCols, int gridRows, const int32_t* tables, uint16_t* gainPlane) {
  shade(in, out, width, height, pattern, bitDepth, gridCols, gridRows, tables, gainPlane);
}

int vxisp_lsc::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_lsc*>(object);
  module_enter(m, in, out);
  m->grid_cols = static_cast<int16_t>(m->regs.gridX);
  m->grid_rows = static_cast<int16_t>(m->regs.gridY);
  const ImageHeaderCommon& h = m->hdr;
  if (!m->regs.gainPlanes) sim_log(TR_ERROR, "lsc table pointer error\n");
  if (!m->regs.pixelGainPlane) sim_log(TR_ERROR, "lsc gain pointer error\n");
  const bool wide = in->formatCode == 2;
  // Wide frames hold 32-bit samples but are clamped to 20 bits, whatever depth the header gives.
  const int bits = wide ? 20 : h.bitDepth;
  // Negative sizes count as 0, so the cast can't turn them into a huge copy.
  const size_t planeBytes =
      static_cast<size_t>(std::max(h.width, 0)) * static_cast<size_t>(std::max(h.height, 0)) * (wide ? 4 : 2);

  bool shaded = false;
  if (m->regs.gainPlanes && m->regs.pixelGainPlane) {
    if (!lsc_grid_fits(h.width, h.height, m->grid_cols, m->grid_rows)) {
      console_printf("lsc grid %d x %d does not fit a %d x %d image, frame copied unchanged\n", m->grid_cols,
                     m->grid_rows, h.width, h.height);
    } else if (wide) {
      lsc_kernel32(reinterpret_cast<const uint32_t*>(in->slotData[0]), reinterpret_cast<uint32_t*>(out->slotData[0]),
                   h.width, h.height, h.bayerPattern, bits, m->grid_cols, m->grid_rows, m->regs.gainPlanes,
                   m->regs.pixelGainPlane);
      shaded = true;
    } else {
      lsc_kernel(in->slotData[0], out->slotData[0], h.width, h.height, h.bayerPattern, bits, m->grid_cols,
                 m->grid_rows, m->regs.gainPlanes, m->regs.pixelGainPlane);
      shaded = true;
    }
  }
  if (shaded) {
    gain_collect(m->hdr, m->regs.pixelGainPlane, "lsc", 10);
  } else {
    std::memcpy(out->slotData[0], in->slotData[0], planeBytes);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
