// LSC: the row-organised kernel against a per-pixel reference of the rules, hand
// points of the interpolation, and the choices for missing tables and grids.

#include <gtest/gtest.h>

#include <cmath>

#include "../console_capture.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/lsc.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// The rules pixel by pixel, single precision, truncating conversions.
template <class Sample>
void reference_lsc(const Sample* in, Sample* out, int width, int height, int pattern, int bits, int cols, int rows,
                   const int32_t* tables, uint16_t* gains) {
  // Held in 64 bits like v below, so the clamp compares full values before the result is narrowed
  // to Sample. 12 bits give 4095, 20 bits give 1048575.
  const int64_t max = (int64_t{1} << bits) - 1;
  // Needs at least two grid points each way and a sector of at least one pixel; otherwise the
  // integer divisions are by zero or the reciprocals below are infinite.
  const int sx = width / (cols - 1), sy = height / (rows - 1);
  // The last sector takes what the integer division left over. Width 1000 with 17 columns gives
  // sectors of 62 and a last one of 1000 - 15 x 62 = 70.
  const int lx = width - (cols - 2) * sx, ly = height - (rows - 2) * sy;
  const float ix = 1.0f / sx, iy = 1.0f / sy, ilx = 1.0f / lx, ily = 1.0f / ly;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The limit matters in the longer last sector, where the quotient runs past the final cell:
      // x = 999 with sectors of 62 gives 16, held to 15 so that gx + 1 stays inside the table.
      const int gy = std::min(static_cast<int>(y * iy), rows - 2);
      const int gx = std::min(static_cast<int>(x * ix), cols - 2);
      const int c = bayer_channel_index(nullptr, pattern, y, x);
      // One plane of rows x cols gains per Bayer channel, planes one after the other, each stored
      // row by row.
      const int32_t* t = tables + c * rows * cols;
      const int32_t a = t[gy * cols + gx], b = t[gy * cols + gx + 1];
      const int32_t p = t[(gy + 1) * cols + gx], q = t[(gy + 1) * cols + gx + 1];
      // Distance from the left grid point as a fraction of its own sector, so the last sector
      // needs its own reciprocal. The fraction stays below one, since the last grid point lies one
      // pixel past the image.
      const float fx = (x - gx * sx) * (gx == cols - 2 ? ilx : ix);
      const float fy = (y - gy * sy) * (gy == rows - 2 ? ily : iy);
      // Along the row first, then between the rows, dropping the fraction after each of the three
      // steps. A single rounding at the end, or the other order, could differ by one from these
      // gains.
      const int top = static_cast<int>(b * fx + a * (1 - fx));
      const int bottom = static_cast<int>(q * fx + p * (1 - fx));
      int g = static_cast<int>(top * (1 - fy) + bottom * fy);
      // 1024 stands for a gain of 1.0, so shading can brighten a sample but not darken it.
      if (g < 1024) g = 1024;
      const float m = g * 0.0009765625f;
      // Adding a half before the truncation rounds to nearest: sample 1 at gain 1536 gives 1.5 +
      // 0.5 = 2.
      const int64_t v = static_cast<int64_t>(in[y * width + x] * m + 0.5f);
      out[y * width + x] = static_cast<Sample>(std::clamp<int64_t>(v, 0, max));
      // The recorded gain is the one applied, after the floor of 1024.
      gains[y * width + x] = static_cast<uint16_t>(g);
    }
  }
}

std::vector<int32_t> seeded_tables(int cols, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> t(static_cast<size_t>(4) * cols * rows);
  // Values run from 900 to 3099, so the floor of 1024 gets exercised and each gain fits the 16-bit
  // gain plane.
  for (int32_t& v : t) v = 900 + static_cast<int32_t>(rng() % 2200);  // some below 1024
  return t;
}

struct Shape {
  int width, height, cols, rows;
};

TEST(PipesimRawLsc, KernelMatchesThePixelByPixelRules) {
  // The sizes cover uneven last sectors (64 over 11 cells: ten of 5 and one of 14), images of a
  // single cell (2 x 2 grids) and sectors only two pixels wide (9 over 4 cells: 2, 2, 2, 3).
  const Shape shapes[] = {{64, 48, 12, 12}, {70, 48, 12, 12}, {1000, 40, 17, 17}, {67, 45, 17, 17},
                          {33, 17, 5, 3},   {64, 48, 2, 2},   {40, 26, 17, 12}, {3, 7, 2, 2},   {9, 5, 5, 3}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    // 9 is outside the range 0 to 3. Kernel and reference must still agree on the channel for it.
    for (int pattern : {0, 1, 2, 3, 9}) {
      // 16-bit samples on some rounds: shaded values then pass the clamp.
      const int bits = pattern % 2 ? 16 : 12;
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " grid " << s.cols << "x" << s.rows
                                      << " pattern " << pattern << " " << bits << " bits");
      // The seed advances for each combination, so tables and frame change every round yet repeat
      // exactly from run to run.
      const auto tables = seeded_tables(s.cols, s.rows, ++seed);
      const auto frame = seeded_frame(s.width, s.height, bits, seed);
      const size_t n = frame.size();
      std::vector<uint16_t> out(n), expected(n), gains(n), expectedGains(n);
      lsc_kernel(frame.data(), out.data(), s.width, s.height, pattern, bits, s.cols, s.rows, tables.data(),
                 gains.data());
      reference_lsc(frame.data(), expected.data(), s.width, s.height, pattern, bits, s.cols, s.rows, tables.data(),
                    expectedGains.data());
      EXPECT_EQ(out, expected);
      EXPECT_EQ(gains, expectedGains);

      // The wide form, on 20-bit samples.
      std::vector<uint32_t> wide(n), wideOut(n), wideExpected(n);
      // A 12-bit maximum becomes 4095 x 256 + 255 = 1048575, the exact top of 20 bits. The 16-bit
      // rounds go far beyond it and so reach the clamp.
      for (size_t i = 0; i < n; ++i) wide[i] = uint32_t{frame[i]} * 256 + (i % 256);
      lsc_kernel32(wide.data(), wideOut.data(), s.width, s.height, pattern, 20, s.cols, s.rows, tables.data(),
                   gains.data());
      reference_lsc(wide.data(), wideExpected.data(), s.width, s.height, pattern, 20, s.cols, s.rows, tables.data(),
                    expectedGains.data());
      EXPECT_EQ(wideOut, wideExpected);
    }
  }
}

// Gains rise 64 per grid column from 1024 (17 points, all rows and channels alike).
std::vector<int32_t> column_ramp(int cols, int rows) {
  std::vector<int32_t> t(static_cast<size_t>(4) * cols * rows);
  // Row and plane starts are multiples of cols, so the remainder is the column in every row and
  // channel.
  for (size_t i = 0; i < t.size(); ++i) t[i] = 1024 + 64 * static_cast<int32_t>(i % cols);
  return t;
}

TEST(PipesimRawLsc, HandPointsOfTheInterpolation) {
  // Width 1000 with 17 points: sectors of 62 columns, the last one 70 (from 930).
  const auto ramp = column_ramp(17, 17);
  // With rows alike, the vertical step mixes two equal values, so the gain depends on x alone and
  // any row can be checked.
  const int width = 1000, height = 32;
  std::vector<uint16_t> in(static_cast<size_t>(width) * height, 1000), out(in.size()), gains(in.size());
  lsc_kernel(in.data(), out.data(), width, height, 3, 12, 17, 17, ramp.data(), gains.data());
  struct Point {
    int x;
    uint16_t gain;
  };
  const Point points[] = {
      {0, 1024},    // the first grid point exactly
      {31, 1056},   // half a sector of 62: 1024 + 64 x 31/62
      {62, 1088},   // second grid point
      {965, 2016},  // half of the last sector of 70: (1984 + 2048) / 2
      {999, 2047},  // 69/70 of the way, short of the last point 2048
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.x);
    EXPECT_EQ(gains[5 * width + p.x], p.gain);
    // The expected sample repeats the rounding by hand: gain 2047 gives 1999.02 + 0.5, cut to
    // 1999. The largest results stay well below 4095, so the clamp plays no part.
    EXPECT_EQ(out[5 * width + p.x], static_cast<uint16_t>(std::trunc(1000.0f * (p.gain / 1024.0f) + 0.5f)));
  }
}

TEST(PipesimRawLsc, UnityTablesKeepSamplesAndLowGainsAreRaised) {
  struct Case {
    int32_t table;
    uint16_t sample;
    uint16_t expected;
    uint16_t gain;
  };
  // In order: the maximum kept, a sample above 12 bits clamped even at unity, 700 raised to 1024,
  // 6000 clamped to 4095, 1.5 rounded up to 2, and 2048.999 rounded to 2049.
  const Case cases[] = {{1024, 4095, 4095, 1024}, {1024, 4500, 4095, 1024}, {700, 2000, 2000, 1024},
                        {2048, 3000, 4095, 2048}, {1536, 1, 2, 1536},       {1025, 2047, 2049, 1025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table << " on " << c.sample);
    // A flat table for the four channels, so interpolation must return the same gain at every
    // pixel.
    std::vector<int32_t> tables(4 * 3 * 3, c.table);
    std::vector<uint16_t> in(8 * 6, c.sample), out(in.size()), gains(in.size());
    lsc_kernel(in.data(), out.data(), 8, 6, 0, 12, 3, 3, tables.data(), gains.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint16_t v) { return v == c.expected; }));
    EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [&](uint16_t v) { return v == c.gain; }));
  }
}

// One module call with its buffers. The registers point into the vectors of this same object, so
// these must not be resized, and a copy would still refer to the first object's data.
struct LscRun {
  ImagePair pair;
  std::unique_ptr<vxisp_lsc> module = zeroed_module<vxisp_lsc>();
  std::vector<int32_t> tables;
  std::vector<uint16_t> gains;

  // A grid with zero rows or columns still gets a table of at least one row and column. The gain
  // plane starts at 7, which no shading can produce, so an unwritten plane is recognisable.
  LscRun(int width, int height, int format, int frames, int gridCols, int gridRows, int32_t tableValue)
      : pair(width, height, format, frames),
        tables(static_cast<size_t>(4) * std::max(gridCols, 1) * std::max(gridRows, 1), tableValue),
        gains(static_cast<size_t>(width) * height, 7) {
    module->regs.gridX = gridCols;
    module->regs.gridY = gridRows;
    module->regs.gainPlanes = tables.data();
    module->regs.pixelGainPlane = gains.data();
  }
  std::string run() {
    ConsoleCapture out;
    // The return value is 0 on the fallback paths too; a problem shows only in the returned
    // console text.
    EXPECT_EQ(vxisp_lsc::processing(module.get(), pair.in.get(), pair.out.get()), 0);
    return out.text();
  }
};

TEST(PipesimRawLsc, ShadesSlotZeroOnlyAndMergedFramesAs32Bit) {
  LscRun three(8, 4, 1, 3, 3, 3, 2048);
  // 32 samples are the whole 8 x 4 frame. All three slots get input, so an untouched output slot
  // means it was skipped, not that it had no data.
  for (int k = 0; k < 3; ++k) std::fill(three.pair.in16(k), three.pair.in16(k) + 32, uint16_t(100));
  EXPECT_EQ(three.run(), "");
  EXPECT_EQ(three.pair.out16(0)[5], 200);
  EXPECT_TRUE(three.pair.output_untouched(1, 32));
  EXPECT_TRUE(three.pair.output_untouched(2, 32));

  LscRun merged(8, 4, 2, 2, 3, 3, 2048);
  // The pair is built with 12 bits, so the depth has to be raised before the run or the clamp
  // would sit at 4095.
  merged.pair.in->common.bitDepth = 20;
  // Even samples need more than 16 bits and double to 140000; odd ones would double to 2000000 and
  // must stop at 1048575.
  for (int i = 0; i < 32; ++i) merged.pair.in32()[i] = i % 2 ? 1000000 : 70000;
  merged.run();
  EXPECT_EQ(merged.pair.out32()[0], 140000u);
  EXPECT_EQ(merged.pair.out32()[1], 1048575u);
  EXPECT_EQ(merged.gains[3], 2048);
  EXPECT_EQ(merged.pair.out->common.bitDepth, 20);
}

TEST(PipesimRawLsc, MissingPointersOrUnusableGridCopySlotZero) {
  struct Case {
    const char* name;
    bool tables, plane;
    int cols, rows, width;
    const char* message;
  };
  // One column leaves no cell to divide the width by, and 17 columns on 8 pixels give 8 / 16 = 0
  // pixels per cell.
  const Case cases[] = {
      {"no tables", false, true, 3, 3, 8, "TR_ERROR: lsc table pointer error\n"},
      {"no gain plane", true, false, 3, 3, 8, "TR_ERROR: lsc gain pointer error\n"},
      {"one column", true, true, 1, 3, 8, "lsc grid 1 x 3 does not fit a 8 x 4 image, frame copied unchanged\n"},
      {"no rows", true, true, 3, 0, 8, "lsc grid 3 x 0 does not fit a 8 x 4 image, frame copied unchanged\n"},
      {"cells narrower than a pixel", true, true, 17, 3, 8,
       "lsc grid 17 x 3 does not fit a 8 x 4 image, frame copied unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table doubles samples, so any shading that still took place would break the comparison
    // with the input.
    LscRun r(c.width, 4, 3, 1, c.cols, c.rows, 2048);
    if (!c.tables) r.module->regs.gainPlanes = nullptr;
    if (!c.plane) r.module->regs.pixelGainPlane = nullptr;
    // Samples differ from each other, so a shifted or partial copy would be noticed.
    for (int i = 0; i < 32; ++i) r.pair.in16(0)[i] = static_cast<uint16_t>(100 + i);
    const std::string text = r.run();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(std::vector<uint16_t>(r.pair.out16(0), r.pair.out16(0) + 32),
              std::vector<uint16_t>(r.pair.in16(0), r.pair.in16(0) + 32));
    // The fallback copies the frame without writing gains, so the plane keeps its fill of 7.
    EXPECT_TRUE(std::all_of(r.gains.begin(), r.gains.end(), [](uint16_t g) { return g == 7; }));
  }
}

}  // namespace
