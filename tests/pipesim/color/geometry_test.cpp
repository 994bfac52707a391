// LDCH, 3DLUT and FISH on synthetic frames and tables, CONV422PLUS, the table
// files and their loading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../sample_hash.h"
#include "../console_capture.h"
#include "../temp_dir.h"
#include "colour_test_util.h"
#include "pipesim/color/conv422plus.h"
#include "pipesim/color/fish.h"
#include "pipesim/color/geometry_loading.h"
#include "pipesim/color/geometry_tables.h"
#include "pipesim/color/ldch.h"
#include "pipesim/color/lut3d.h"
#include "pipesim/pipeline.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;
using pipesim_test::TempDir;

namespace {

// Sample i = 3p + k holds 37i + i/3, which comes to (112p + 37k) mod 4096 for channel k of pixel
// p. Neighbouring pixels therefore differ by 112 and the pattern repeats only after 256 pixels, so
// a remap that lands a few columns off, or swaps channels, changes the values.
std::vector<uint16_t> rgb_frame(int w, int h) {
  std::vector<uint16_t> f(3 * static_cast<size_t>(w) * h);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>((i * 37 + i / 3) % 4096);
  return f;
}

// Builds a map that sends each column to itself. Map column c stands at pixel 16c, and its entry
// is that position in fixed point with fractionBits fraction bits. The rows are all equal, so
// interpolating between two of them gives the same entry back. The cast to 16 bits wraps from
// 65536 on, which with 4 fraction bits is map column 256; callers with wider frames must keep that
// in mind.
std::vector<uint16_t> identity_ldch_map(int w, int h, int fractionBits) {
  const int D = ldch_map_columns(w), E = ldch_map_rows(h);
  std::vector<uint16_t> map(static_cast<size_t>(D) * E);
  for (int r = 0; r < E; ++r) {
    for (int c = 0; c < D; ++c) map[static_cast<size_t>(r) * D + c] = static_cast<uint16_t>((16 * c) << fractionBits);
  }
  return map;
}

}  // namespace

// ---------------------------------------------------------------------------
TEST(Ldch, IdentityMapReproducesTheInput) {
  // 37 ends inside a 16-pixel map cell, 64 ends on a cell border, and 4097 is the first width that
  // uses 3 fraction bits instead of 4.
  for (int w : {37, 64, 4097}) {
    SCOPED_TRACE(w);
    // 21 rows cross the map rows at 8 and 16, while the wide frame gets by with 3 rows and so
    // stays small.
    const int h = w > 4096 ? 3 : 21;
    const std::vector<uint16_t> in = rgb_frame(w, h);
    std::vector<uint16_t> out(in.size());
    // The map is built with the fraction bits that belong to this width, so positions between map
    // columns come out whole. For x = 5 with 4 bits the entries 0 and 256 give (256 x 5) >> 4 =
    // 80, which is 5.0 pixels; with 3 bits they are 0 and 128 and give 40, again 5.0.
    ldch_remap(in.data(), out.data(), w, h, identity_ldch_map(w, h, ldch_fraction_bits(w)).data());
    EXPECT_EQ(out, in);
  }
}

// A width of 4100 is read with 3 fraction bits, but the map is written with 4. For x = 5 the
// entries 0 and 256 interpolate to 80, and 80 >> 3 is pixel 10 instead of 5.
TEST(Ldch, AboveFourThousandColumnsTheSameTableAddressesTwiceAsFar) {
  const int w = 4100, h = 2;
  EXPECT_EQ(ldch_fraction_bits(4096), 4);
  EXPECT_EQ(ldch_fraction_bits(4097), 3);
  const std::vector<uint16_t> in = rgb_frame(w, h);
  std::vector<uint16_t> out(in.size());
  ldch_remap(in.data(), out.data(), w, h, identity_ldch_map(w, h, 4).data());
  // The largest position, 2049, reads pixel 4098, still inside the row. It uses map columns 128
  // and 129, well below column 256, where the 4-bit entries of this map wrap round to 0.
  for (int x : {0, 1, 5, 1000, 2049}) {
    const int from = std::min(2 * x, w - 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[3 * x + k], in[3 * from + k]) << x;
  }
}

// Map entries are the same across each map row, so the output depends only on the image row and
// the interpolation between map rows can be followed by hand.
TEST(Ldch, FractionalPositionsRowInterpolationAndTheLastPixel) {
  const int w = 20, h = 9;
  const int D = ldch_map_columns(w);
  std::vector<uint16_t> map(static_cast<size_t>(D) * ldch_map_rows(h), 0);
  // Map row 0: 0; row 1: 80 (5.0 px); row 2 far beyond the row.
  for (int c = 0; c < D; ++c) {
    map[D + c] = 80;
    // 4000 is 250 pixels, far past the 20 columns. Image row 8 lies exactly on map row 1 and gives
    // map row 2 a weight of 0, so the far entry must not show: (80 x 8 + 4000 x 0) >> 3 = 80. A
    // shifted row index or swapped weights would give the last pixel instead.
    map[2 * D + c] = 4000;
  }
  std::vector<uint16_t> in(3 * w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The digits carry the coordinates: hundreds are the column, tens the channel and units the
      // row, so 524 is column 5, channel 2, row 4. With 9 rows and 3 channels the parts do not run
      // into each other, and a wrong value tells where it was read.
      for (int k = 0; k < 3; ++k) in[3 * (y * w + x) + k] = static_cast<uint16_t>(100 * x + 10 * k + y);
    }
  }
  std::vector<uint16_t> out(in.size());
  ldch_remap(in.data(), out.data(), w, h, map.data());
  // Row 4: m = (0 x 4 + 80 x 4) >> 3 = 40 = 2.5 px: halfway between pixels 2 and 3.
  for (int x = 0; x < w; ++x) {
    for (int k = 0; k < 3; ++k) {
      const int p0 = 100 * 2 + 10 * k + 4, p1 = 100 * 3 + 10 * k + 4;
      // The fraction 8/16 weighs both pixels equally. For channel 0 that is (304 x 8 + 204 x 8) >>
      // 4 = 254, the same for each x because the map does not vary along the row.
      EXPECT_EQ(out[3 * (4 * w + x) + k], (p1 * 8 + p0 * 8) >> 4) << x;
    }
  }
  // Row 3: m = 30 = 1 px + 14/16.
  EXPECT_EQ(out[3 * (3 * w)], (203 * 14 + 103 * 2) >> 4);
  // Row 8 is map row 1 exactly: 5 px.
  EXPECT_EQ(out[3 * (8 * w + 7)], in[3 * (8 * w + 5)]);
  // Positions past the row give the last pixel.
  std::vector<uint16_t> far(map.size(), 4000);
  // Here both map rows around image row 0 hold 250 pixels, so both neighbours of the position fall
  // past column 19 and are held there.
  ldch_remap(in.data(), out.data(), w, h, far.data());
  EXPECT_EQ(out[3 * 7 + 1], in[3 * (w - 1) + 1]);
}

// Random maps (positions past the last column included) on odd sizes and past
// 4096 columns, against a pixel-by-pixel reading of the remap.
TEST(Ldch, MatchesThePixelByPixelRemap) {
  // Third column: map entries over the whole 16-bit range instead of up to
  // a little past the row's end.
  const int sizes[][3] = {{1, 1, 0},    {2, 3, 0},     {17, 9, 0},   {33, 17, 0},
                          {50, 8, 0},   {4100, 9, 0},  {300, 17, 1}, {5, 9, 1}};
  // The standard fixes the sequence of mt19937 for a given seed, so a failing size fails with the
  // same maps and frames on the next run. Adding a case in front of another changes the data of
  // those after it.
  std::mt19937 rng(110);
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const int D = ldch_map_columns(w), F = ldch_fraction_bits(w);
    std::vector<uint16_t> map(static_cast<size_t>(D) * ldch_map_rows(h));
    // The usual range ends 8 pixels past the row, which mixes ordinary positions with ones that
    // have to be held at the last column. With the flag set an entry may reach 65535, or pixel
    // 4095 with 4 fraction bits, on rows of only 300 or 5 pixels.
    for (auto& v : map) v = static_cast<uint16_t>(size[2] ? rng() % 65536 : rng() % ((w + 8) << F));
    std::vector<uint16_t> in(3 * static_cast<size_t>(w) * h);
    for (auto& v : in) v = static_cast<uint16_t>(rng() % 65536);
    std::vector<uint16_t> expected(in.size());
    for (int y = 0; y < h; ++y) {
      // Map rows lie 8 image rows apart and map columns 16 pixels apart. Row r0 + 1 and column c0
      // + 1 are read even when their weight is 0, so the map needs one row and one column beyond
      // the last cell.
      const int r0 = y / 8, l = y % 8;
      for (int x = 0; x < w; ++x) {
        const int c0 = x / 16, t = x % 16;
        auto m = [&](int c) {
          // The entry is first interpolated down between the map rows, then along between the
          // columns in the next step. Each shift drops its remainder, so this order is part of the
          // expected result.
          return (map[static_cast<size_t>(r0) * D + c] * (8 - l) + map[static_cast<size_t>(r0 + 1) * D + c] * l) >> 3;
        };
        const int u = (m(c0) * (16 - t) + m(c0 + 1) * t) >> 4;
        // x0 is the whole pixel and f the rest in units of 1 / 2^F: u = 40 with F = 4 gives pixel
        // 2 and f = 8.
        const int x0 = u >> F, f = u - (x0 << F);
        // Both neighbours are limited on their own. On the last column b falls back onto a, and
        // past the row both are the last pixel, so the weighted sum returns that pixel unchanged
        // whatever f is.
        const int a = std::min(x0, w - 1), b = std::min(x0 + 1, w - 1);
        for (int k = 0; k < 3; ++k) {
          const int64_t pa = in[3 * (static_cast<size_t>(y) * w + a) + k];
          const int64_t pb = in[3 * (static_cast<size_t>(y) * w + b) + k];
          // The weights f and 2^F - f add up to 2^F, so the result cannot exceed the larger of the
          // two samples and fits in 16 bits.
          expected[3 * (static_cast<size_t>(y) * w + x) + k] = static_cast<uint16_t>((pb * f + pa * ((1 << F) - f)) >> F);
        }
      }
    }
    std::vector<uint16_t> out(in.size());
    ldch_remap(in.data(), out.data(), w, h, map.data());
    EXPECT_EQ(out, expected);
  }
}

// The output starts at zero, so a remap that returned without copying would be caught as well as
// one that altered samples.
TEST(Ldch, WithoutAMapTheFramePassesThrough) {
  const std::vector<uint16_t> in = rgb_frame(17, 5);
  std::vector<uint16_t> out(in.size(), 0);
  ldch_remap(in.data(), out.data(), 17, 5, nullptr);
  EXPECT_EQ(out, in);
}

// ---------------------------------------------------------------------------
namespace {

// The three tables in the order in which lut3d_apply takes them, each with 9 x 9 x 9 = 729
// entries. That order is the reverse of the outputs: third gives output 0, second output 1 and
// first output 2.
struct Lut {
  std::vector<uint16_t> first, second, third;
};

// The entry at 81i + 9j + k belongs to grid point i of input 0, j of input 1 and k of input 2,
// with grid points 128 apart. Eight cells need nine points, so the last holds 1024. That is more
// than a 10-bit value, but cell 7 needs it to reach the top: 896 + 127 = 1023.
Lut identity_lut() {
  Lut t{std::vector<uint16_t>(729), std::vector<uint16_t>(729), std::vector<uint16_t>(729)};
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) {
      for (int k = 0; k < 9; ++k) {
        const int at = 81 * i + 9 * j + k;
        t.third[at] = static_cast<uint16_t>(128 * i);  // output 0 follows a0
        // This table is on a scale four times as large, so a grid step is 512 instead of 128. The
        // last interpolation brings it back by shifting 9 bits where the other tables shift 7.
        t.second[at] = static_cast<uint16_t>(512 * j);  // output 1 follows a1, 12-bit
        t.first[at] = static_cast<uint16_t>(128 * k);  // output 2 follows a2
      }
    }
  }
  return t;
}

// Runs the samples as a single row of in.size() / 3 pixels, so the input must hold whole triples.
std::vector<uint16_t> apply_lut(const Lut& t, const std::vector<uint16_t>& in, int bits) {
  std::vector<uint16_t> out(in.size());
  lut3d_apply(in.data(), out.data(), static_cast<int>(in.size() / 3), 1, bits, t.first.data(), t.second.data(),
              t.third.data());
  return out;
}

}  // namespace

TEST(Lut3d, IdentityTablesReproduceTenBitValues) {
  const Lut t = identity_lut();
  std::vector<uint16_t> in;
  // Most of the values sit on the borders of cells: 127, 128 and 129 surround the first one, 895
  // and 896 the last, and 1023 is the top of the range with fraction 127 in cell 7.
  for (int v : {0, 1, 127, 128, 129, 500, 895, 896, 1022, 1023}) {
    in.push_back(static_cast<uint16_t>(v));
    // The three inputs of a pixel get different values, such as 1, 1022 and 7 for v = 1, so an
    // exchange of axes or tables cannot go unnoticed.
    in.push_back(static_cast<uint16_t>(1023 - v));
    in.push_back(static_cast<uint16_t>((v * 7) % 1024));
  }
  EXPECT_EQ(apply_lut(t, in, 10), in);
}

TEST(Lut3d, TwelveBitInputLosesItsTwoLowestBits) {
  const Lut t = identity_lut();
  const std::vector<uint16_t> in = {4095, 1, 2050, 7, 4092, 3001};
  // The samples are cut to 10 bits for the lookup and shifted back up afterwards. 3001 >> 2 = 750
  // returns as 3000, and 4095 returns as 4092, the highest value this path can give at 12 bits.
  EXPECT_EQ(apply_lut(t, in, 12), (std::vector<uint16_t>{4092, 0, 2048, 4, 4092, 3000}));
}

TEST(Lut3d, OneCornerAgainstHandValuesAndTheClamp) {
  // Entry 91 = corner (1, 1, 1) of cell (0, 0, 0); fractions 32, 64, 96.
  Lut t{std::vector<uint16_t>(729, 0), std::vector<uint16_t>(729, 0), std::vector<uint16_t>(729, 0)};
  // The other seven corners of the cell are zero, so each interpolation step shrinks to value x
  // fraction plus rounding. The tables reach 94 through different intermediate values because
  // their axes are interpolated in different orders.
  t.third[91] = 999;
  t.first[91] = 999;
  t.second[91] = 4000;
  // third: a1 (999 x 64 + 64) >> 7 = 500; a2 (500 x 96 + 64) >> 7 = 375; a0 (375 x 32 + 64) >> 7 = 94.
  // first: a2 749; a1 375; a0 94. second: 2000; 1500; (1500 x 32 + 256) >> 9 = 94.
  EXPECT_EQ(apply_lut(t, {32, 64, 96}, 10), (std::vector<uint16_t>{94, 94, 94}));
  // Values of 1024 and more become 1023.
  const Lut big{std::vector<uint16_t>(729, 2000), std::vector<uint16_t>(729, 8000), std::vector<uint16_t>(729, 5000)};
  // The second table is reduced before the limit applies: (8000 x 128 + 256) >> 9 = 2000, which is
  // then held at 1023 like the other two.
  EXPECT_EQ(apply_lut(big, {10, 600, 1023}, 10), (std::vector<uint16_t>{1023, 1023, 1023}));
  // The 12-bit table comes back to 10 bits: (4000 x 128 + 256) >> 9 = 1000.
  const Lut flat{std::vector<uint16_t>(729, 7), std::vector<uint16_t>(729, 4000), std::vector<uint16_t>(729, 9)};
  // Constant tables make the interpolation drop out, so the result also shows which table feeds
  // which output: 9 from third, 1000 from second, 7 from first.
  EXPECT_EQ(apply_lut(flat, {10, 600, 1023}, 10), (std::vector<uint16_t>{9, 1000, 7}));
}

TEST(Lut3d, SamplesAboveTheDepthStayOnTheGrid) {
  const Lut t = identity_lut();
  // 5000 / 128 would be cell 39 on a grid that ends at cell 7, far outside the 729 entries. Held
  // at 1023 first, it becomes cell 7 with fraction 127, whose upper corner is the last grid point,
  // 8.
  EXPECT_EQ(apply_lut(t, {0xFFFF, 5000, 0}, 10), (std::vector<uint16_t>{1023, 1023, 0}));
}

// Random tables (values past 10 bits included) and random samples at several
// depths against a pixel-by-pixel reading of the interpolation.
TEST(Lut3d, MatchesThePixelByPixelInterpolation) {
  std::mt19937 rng(111);
  // Adding 64, half of 128, before the shift rounds each step to the nearest value. It happens at
  // each of the steps, so intermediate results are whole numbers too.
  auto lerp = [](int64_t p, int64_t q, int64_t f) { return (p * (128 - f) + q * f + 64) >> 7; };
  for (int bits : {10, 12, 16}) {
    for (uint32_t tableTop : {1024u, 65536u}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, tables below " + std::to_string(tableTop));
      std::vector<uint16_t> first(729), second(729), third(729);
      for (auto* t : {&first, &second, &third}) {
        for (auto& v : *t) v = static_cast<uint16_t>(rng() % tableTop);
      }
      std::vector<uint16_t> in(3 * 301);
      // 3 << (bits - 1) is one and a half times the range of the depth, 1536 for 10 bits, so about
      // a third of the samples lie above it. At 16 bits that limit would be 98304, which a sample
      // cannot hold, so the full 16-bit range is used.
      for (auto& v : in) v = static_cast<uint16_t>(rng() % (bits == 16 ? 65536u : 3u << (bits - 1)));
      std::vector<uint16_t> expected(in.size());
      const int s = bits - 10;
      for (size_t p = 0; p < in.size() / 3; ++p) {
        int64_t c[3], f[3];
        for (int k = 0; k < 3; ++k) {
          // Limiting after the shift keeps c at 7 or below, and with it the corner index c + 1 at
          // 8 or below, inside the table.
          const int64_t x = std::min(in[3 * p + k] >> s, 1023);
          c[k] = x / 128;
          f[k] = x % 128;
        }
        auto at = [&](const std::vector<uint16_t>& t, int d0, int d1, int d2) {
          // The offsets d0, d1 and d2 are 0 or 1 and pick one of the eight corners of the cell
          // that holds the pixel.
          return int64_t{t[81 * (c[0] + d0) + 9 * (c[1] + d1) + c[2] + d2]};
        };
        // Third and second: along a1, then a2, then a0; first: a2, then a1, then a0.
        auto a1_a2 = [&](const std::vector<uint16_t>& t, int d0) {
          return lerp(lerp(at(t, d0, 0, 0), at(t, d0, 1, 0), f[1]), lerp(at(t, d0, 0, 1), at(t, d0, 1, 1), f[1]), f[2]);
        };
        auto a2_a1 = [&](const std::vector<uint16_t>& t, int d0) {
          return lerp(lerp(at(t, d0, 0, 0), at(t, d0, 0, 1), f[2]), lerp(at(t, d0, 1, 0), at(t, d0, 1, 1), f[2]), f[1]);
        };
        const int64_t out0 = lerp(a1_a2(third, 0), a1_a2(third, 1), f[0]);
        // The last step of the second table divides by 128 and by 4 in one shift of 9, with 256 as
        // its half. Rounding once here can give another result than a step of 7 followed by a
        // separate step of 2.
        const int64_t out1 = (a1_a2(second, 0) * (128 - f[0]) + a1_a2(second, 1) * f[0] + 256) >> 9;
        const int64_t out2 = lerp(a2_a1(first, 0), a2_a1(first, 1), f[0]);
        // The limit comes before the shift back to the depth of the input. At 16 bits the highest
        // output is 1023 << 6 = 65472, and the low six bits stay zero.
        expected[3 * p] = static_cast<uint16_t>(std::min<int64_t>(out0, 1023) << s);
        expected[3 * p + 1] = static_cast<uint16_t>(std::min<int64_t>(out1, 1023) << s);
        expected[3 * p + 2] = static_cast<uint16_t>(std::min<int64_t>(out2, 1023) << s);
      }
      std::vector<uint16_t> out(in.size());
      // The 301 pixels are passed as 43 x 7, so the same data also covers a frame of several rows,
      // unlike the single row of apply_lut.
      lut3d_apply(in.data(), out.data(), 43, 7, bits, first.data(), second.data(), third.data());
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(Lut3d, MissingTablesPassThrough) {
  const std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
  std::vector<uint16_t> out(6, 0);
  const Lut t = identity_lut();
  // Only the second table is missing. One null pointer is enough for the whole frame to pass
  // through, with the other two tables left unused.
  lut3d_apply(in.data(), out.data(), 2, 1, 10, t.first.data(), nullptr, t.third.data());
  EXPECT_EQ(out, in);
}

// ---------------------------------------------------------------------------
namespace {

// Source positions for a grid of mc columns by mr rows, stored row by row: entry r x mc + c of xs
// and ys together give one point. Both vectors must have the same length, mc x mr.
struct Mesh {
  std::vector<FishMeshPoint> xs, ys;
  int mc, mr;
};

Mesh identity_mesh(int w, int h) {
  Mesh m{{}, {}, fish_mesh_columns(w), fish_mesh_rows(h)};
  for (int r = 0; r < m.mr; ++r) {
    for (int c = 0; c < m.mc; ++c) {
      // Mesh points stand 16 pixels apart across and 8 rows apart down, so each points to its own
      // place with a fraction of 0.
      m.xs.push_back({static_cast<uint16_t>(16 * c), 0});
      m.ys.push_back({static_cast<uint16_t>(8 * r), 0});
    }
  }
  return m;
}

// Luma (r x 7 + c x 3) & 255 with high bits set; chroma U = column, V = 200 - column.
std::vector<uint16_t> fish_frame(int w, int h) {
  // A full plane of w x h luma samples is followed by h / 2 rows of w interleaved chroma samples,
  // U first.
  std::vector<uint16_t> f(static_cast<size_t>(w) * h + static_cast<size_t>(w) * (h / 2));
  for (int r = 0; r < h; ++r) {
    // The 0x300 bits sit above the low eight, which are all that a remap keeps. They let a test
    // tell a remapped sample from a copied one.
    for (int c = 0; c < w; ++c) f[static_cast<size_t>(r) * w + c] = static_cast<uint16_t>(0x300 | ((r * 7 + c * 3) & 255));
  }
  for (int r = 0; r < h / 2; ++r) {
    for (int c = 0; c < w; c += 2) {
      uint16_t* p = f.data() + static_cast<size_t>(w) * h + static_cast<size_t>(r) * w + c;
      p[0] = static_cast<uint16_t>(c);
      // With an odd width the last U has no room for its V in the row, and writing it would spill
      // into the next row.
      if (c + 1 < w) p[1] = static_cast<uint16_t>(200 - c);
    }
  }
  return f;
}

std::vector<uint16_t> run_fish(const Mesh& m, const std::vector<uint16_t>& in, int w, int h) {
  const std::vector<uint8_t> bytes = encode_fish_mesh(m.xs, m.ys);
  // The output is filled with 0xEEEE, which does not fit in eight bits, so a sample the remap left
  // unwritten cannot pass for a result.
  std::vector<uint16_t> out(in.size(), 0xEEEE);
  fish_remap(in.data(), out.data(), w, h, bytes.data());
  return out;
}

}  // namespace

TEST(Fish, CubicWeightsOfTheKernel) {
  float w[4];
  fish_cubic_weights(0, w);
  EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
  fish_cubic_weights(64, w);
  // At half a pixel the four weights are -1/8, 5/8, 5/8 and -1/8 and add up to 1. Eighths are
  // exact in binary floating point, so comparing for equality is sound here.
  EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{-0.125f, 0.625f, 0.625f, -0.125f}));
}

TEST(Fish, IdentityMeshKeepsTheLowEightBitsEverywhere) {
  // 64 x 128 is made of whole 32 x 128 stripes, while 70 x 134 leaves a partial stripe at the
  // right and at the bottom.
  for (const auto& size : {std::pair<int, int>{64, 128}, std::pair<int, int>{70, 134}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::vector<uint16_t> in = fish_frame(w, h);
    const std::vector<uint16_t> out = run_fish(identity_mesh(w, h), in, w, h);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] & 0xFF) << i;
  }
}

TEST(Fish, HalfPixelShiftAgainstHandValues) {
  const int w = 64, h = 16;
  Mesh m = identity_mesh(w, h);
  // A fraction counts 1/128 of a pixel, so 64 is half a pixel. Only xs is moved, so rows are still
  // read exactly and the vertical weights pick a single row.
  for (auto& p : m.xs) p.fraction = 64;
  std::vector<uint16_t> in(static_cast<size_t>(w) * h * 3 / 2, 0);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) in[static_cast<size_t>(r) * w + c] = static_cast<uint16_t>(3 * c);
  }
  for (int r = 0; r < h / 2; ++r) {
    for (int c = 0; c < w; c += 2) {
      in[static_cast<size_t>(w) * h + r * w + c] = static_cast<uint16_t>(c);
      in[static_cast<size_t>(w) * h + r * w + c + 1] = static_cast<uint16_t>(200 - c);
    }
  }
  const std::vector<uint16_t> out = run_fish(m, in, w, h);
  // Weights -1/8, 5/8, 5/8, -1/8: 3 j + 1.5 inside; at column 0 the left
  // neighbour is 0: 5/8 x 3 - 1/8 x 6 = 1.125.
  EXPECT_EQ(out[0], 1);
  // The taps reach from j - 1 to j + 2, so the loop ends where the last tap is still inside the
  // row. The exact value 3j + 1.5 appears as 3j + 1 because the fraction is dropped.
  for (int j = 1; j < w - 2; ++j) EXPECT_EQ(out[5 * w + j], 3 * j + 1) << j;
  // Chroma: t = 1/4 between the pair and the next: U j + 0.5, V 199.5 - j.
  const uint16_t* chroma = out.data() + w * h;
  // Half a luma pixel is a quarter of the step between two chroma pairs. The last pair is left out
  // because it has no next pair to blend with.
  for (int j = 0; j < w - 2; j += 2) {
    EXPECT_EQ(chroma[2 * w + j], j) << j;
    EXPECT_EQ(chroma[2 * w + j + 1], 199 - j) << j;
  }
}

TEST(Fish, WideBlockIsDoneInQuartersAndFarTapsReadTheSource) {
  const int w = 256, h = 128;
  Mesh m = identity_mesh(w, h);
  // Mesh column 2, rows 0..4 (block 0 of tile 0) points 200 columns right.
  for (int r = 0; r <= 4; ++r) m.xs[static_cast<size_t>(r) * m.mc + 2].integer = 200;
  const std::vector<uint16_t> in = fish_frame(w, h);
  const std::vector<uint16_t> out = run_fish(m, in, w, h);
  const std::vector<uint16_t> identity = run_fish(identity_mesh(w, h), in, w, h);
  // The top-left and bottom-left quarters depend only on their own (identity) points.
  for (int r = 0; r < 32; ++r) {
    // Columns 0 to 15 lie between mesh columns 0 and 1, which were not moved.
    for (int c = 0; c < 16; ++c) ASSERT_EQ(out[r * w + c], identity[r * w + c]) << r << "," << c;
  }
  // Column 24 of the right quarters: x = 16 + (184 x 8) / 16 = 108 exactly,
  // 93 samples right of the quarter's origin (16): past its 64-sample window.
  for (int r = 0; r < 32; ++r) EXPECT_EQ(out[r * w + 24], in[r * w + 108] & 0xFF) << r;
}

// The whole output of distorted meshes pinned by a hash: barrel-shaped with
// random fractions and jitter, some points far off (wide blocks done in
// quarters, taps past the window) and some outside the image (zero taps).
// Sizes that are no multiple of the 32 x 128 stripes.
using pipesim_test::fnv1a;

TEST(Fish, DistortedMeshOutputIsPinned) {
  struct Case {
    int w, h;
    uint64_t hash;
  } cases[] = {{200, 136, 0xea336919c931d91full}, {96, 64, 0xbdb1ab29107f9544ull}, {333, 259, 0x2d16484bbbe76908ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // The seed comes from the size (200136 for 200 x 136), so each case has its own sequence and
    // can be added or removed without changing the other hashes.
    std::mt19937 rng(static_cast<uint32_t>(c.w * 1000 + c.h));
    std::vector<uint16_t> in(static_cast<size_t>(c.w) * c.h + static_cast<size_t>(c.w) * (c.h / 2));
    for (auto& v : in) v = static_cast<uint16_t>(rng());
    Mesh m{{}, {}, fish_mesh_columns(c.w), fish_mesh_rows(c.h)};
    for (int r = 0; r < m.mr; ++r) {
      for (int col = 0; col < m.mc; ++col) {
        const double x = 16.0 * col, y = 8.0 * r;
        const double dx = (x - c.w / 2.0) / c.w, dy = (y - c.h / 2.0) / c.h;
        // The factor is 1 in the centre and falls to 1 - 0.3 x 0.5 = 0.85 at the corners, which
        // draws the source positions towards the middle.
        const double k = 1.0 - 0.3 * (dx * dx + dy * dy);
        // The order and number of random draws are part of what the hash pins. One more draw, or
        // two exchanged, gives another mesh and another hash although the remap is the same.
        double sx = c.w / 2.0 + (x - c.w / 2.0) * k + (static_cast<int>(rng() % 7) - 3);
        double sy = c.h / 2.0 + (y - c.h / 2.0) * k + (static_cast<int>(rng() % 5) - 2);
        if (rng() % 23 == 0) sx += 150;  // far off: a wide block
        if (rng() % 29 == 0) sy = c.h + 5.0 + rng() % 40;  // below the image
        // Jitter can push a position below zero, and converting such a double to an unsigned type
        // is undefined in C++ once it reaches -1. It is therefore raised to zero before the casts.
        sx = std::max(sx, 0.0);
        sy = std::max(sy, 0.0);
        m.xs.push_back({static_cast<uint16_t>(sx), static_cast<uint8_t>(rng() % 128)});
        m.ys.push_back({static_cast<uint16_t>(sy), static_cast<uint8_t>(rng() % 128)});
      }
    }
    const std::vector<uint16_t> out = run_fish(m, in, c.w, c.h);
    // On a mismatch the message shows the hash that was computed, in hexadecimal like the table of
    // cases.
    EXPECT_EQ(fnv1a(out), c.hash) << std::hex << "0x" << fnv1a(out);
  }
}

TEST(Fish, WithoutAMeshTheFramePassesThrough) {
  const std::vector<uint16_t> in = fish_frame(32, 8);
  std::vector<uint16_t> out(in.size(), 0);
  fish_remap(in.data(), out.data(), 32, 8, nullptr);
  // The luma of fish_frame has bits set above the low eight, and they must survive here: without a
  // mesh the frame is copied and not reduced to eight bits.
  EXPECT_EQ(out, in);
}

// ---------------------------------------------------------------------------
namespace {

// Builds a luma plane followed by interleaved chroma. The chroma width is rounded down, and so is
// the height for 4:2:0, so 7 x 5 has 35 luma and 2 x 3 x 2 = 12 chroma samples.
std::vector<uint16_t> semi_planar(int w, int h, bool is420) {
  const int cw = w / 2, ch = is420 ? h / 2 : h;
  std::vector<uint16_t> f(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  // 13 and 1000 share no factor, so the first 1000 samples are all different. The frames below are
  // much smaller than that, and a misplaced sample shows.
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>((i * 13) % 1000);
  return f;
}

}  // namespace

TEST(Conv422Plus, SemiPlanarFramesComeOutEqual) {
  struct Row {
    uint32_t word;
    int w, h;
  } rows[] = {{0x10010241, 8, 4}, {0x10014241, 8, 4}, {0x1000c221, 8, 6}, {0x1000c221, 7, 5}, {0x10010241, 9, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.word) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
    const std::vector<uint16_t> in = semi_planar(r.w, r.h, format_sampling(r.word) == kSampling420);
    // Four spare samples behind the frame keep the value 0x7777 unless the conversion writes past
    // the end.
    std::vector<uint16_t> out(in.size() + 4, 0x7777), work(3 * in.size(), 0);
    ConsoleCapture console;
    conv422plus_run(in.data(), out.data(), work.data(), r.w, r.h, r.word);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + in.size()), in);
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + in.size(), out.end()), std::vector<uint16_t>(4, 0x7777));
    EXPECT_EQ(console.text(), "");
    // The work buffer holds the planar copy: U plane first.
    EXPECT_EQ(work[r.w * r.h], in[r.w * r.h]);
    // In the interleaved input the second U lies two samples after the first, with a V between
    // them. In the planar copy it follows directly.
    EXPECT_EQ(work[r.w * r.h + 1], in[r.w * r.h + 2]);
  }
}

TEST(Conv422Plus, Messages) {
  const std::vector<uint16_t> in = semi_planar(4, 2, false);
  std::vector<uint16_t> out(in.size()), work(in.size());
  {
    ConsoleCapture console;
    conv422plus_run(in.data(), out.data(), work.data(), 4, 2, 0x20010241);
    EXPECT_EQ(console.text(), "TR_ERROR: input file type error(20010241 not yuv)\n\n");
    // This message is only a notice: the frame is still converted, unlike the mismatch in the last
    // block, which leaves its target untouched.
    EXPECT_EQ(out, in) << "the conversion still runs";
  }
  {
    ConsoleCapture console;
    conv422plus_run(in.data(), out.data(), work.data(), 4, 2, 0x10010331);
    // rfind with position 0 can only match at the start, so this checks the first line and lets
    // further output follow.
    EXPECT_EQ(console.text().rfind("TR_ERROR: file fmt(10010331) error\n\n", 0), 0u) << console.text();
  }
  {
    ConsoleCapture console;
    std::vector<uint16_t> dst(in.size(), 5);
    yuv_relayout(in.data(), dst.data(), 4, 2, 0x10010241, 0x1000c222);
    EXPECT_EQ(console.text(), "TR_ERROR: input and output FMX not same(240!=220)\n");
    // The target was filled with 5, so any sample written in spite of the mismatch would show.
    EXPECT_EQ(dst, std::vector<uint16_t>(in.size(), 5));
  }
}

TEST(Conv422Plus, ProcessingKeepsTheWordAndSetsTheYuvCode) {
  auto in = pipesim_test::make_image();
  auto out = pipesim_test::make_image();
  std::vector<uint16_t> work(64);
  in->common.width = 4;
  in->common.height = 2;
  in->common.bitDepth = 10;
  in->common.formatWord = in->common.outFormatWord = 0x10014241;
  // The image only points at the scratch buffer, so work has to outlive the call.
  in->common.scratch = work.data();
  in->formatCode = 6;
  const std::vector<uint16_t> frame = semi_planar(4, 2, false);
  pipesim_test::put_slot(*in, frame);
  Conv422PlusModule m{};
  ASSERT_EQ(conv422plus_processing(&m, in.get(), out.get()), 0);
  EXPECT_EQ(pipesim_test::slot(*out, frame.size()), frame);
  EXPECT_EQ(out->common.formatWord, 0x10014241u);
  EXPECT_EQ(out->formatCode, 6);
}

// ---------------------------------------------------------------------------
class TableLoading : public ::testing::Test {
 protected:
  // Prepares a loader call for a 40 x 20 image with LDCH, FISH and 3DLUT in the flow. The table
  // files do not exist until write_all runs, so a test chooses whether there is anything to load.
  // call_ holds raw pointers into other members of the fixture, so those vectors must not be
  // resized afterwards.
  void SetUp() override {
    image_ = pipesim_test::make_image();
    image_->common.width = kW;
    image_->common.height = kH;
    std::memset(&desc_, 0, sizeof desc_);
    desc_.moduleIds[0] = kModuleLdch;
    desc_.moduleIds[1] = kModuleFish;
    desc_.moduleIds[2] = kModule3dlut;
    desc_.moduleCount = 3;
    std::memset(&settings_, 0, sizeof settings_);
    std::snprintf(settings_.ldchMapPath, sizeof settings_.ldchMapPath, "%s", dir_.file("map.bin").c_str());
    std::snprintf(settings_.fishMeshPath, sizeof settings_.fishMeshPath, "%s", dir_.file("mesh.bin").c_str());
    std::snprintf(settings_.lut3dTablePath, sizeof settings_.lut3dTablePath, "%s", dir_.file("lut.bin").c_str());
    ldch_.assign(static_cast<size_t>(ldch_map_columns(kW)) * ldch_map_rows(kH), 0);
    fish_.assign(fish_mesh_bytes(kW, kH), 0);
    lut_.assign(3 * 729, 0);
    call_ = LoaderCall{};
    call_.image = image_.get();
    call_.regs = &regs_;
    call_.pipeline = &desc_;
    call_.settings = &settings_;
    call_.ldchMesh = ldch_.data();
    // The LDCH size is given in 16-bit entries but the FISH size in bytes, and the 3DLUT buffer
    // has no size at all: it must hold 3 x 729 entries.
    call_.ldchMeshEntries = static_cast<int32_t>(ldch_.size());
    call_.fishMesh = fish_.data();
    call_.fishMeshBytes = fish_.size();
    call_.lut3dTables = lut_.data();
  }
  // Writes a valid identity table for each module, with the 3DLUT tables joined as first, second,
  // third. A failed ASSERT leaves only this helper, so the calling test goes on and fails in its
  // own checks.
  void write_all() {
    std::string error;
    const Mesh m = identity_mesh(kW, kH);
    ASSERT_TRUE(write_fish_mesh_file(dir_.file("mesh.bin"), m.xs, m.ys, &error)) << error;
    ASSERT_TRUE(write_ldch_map_file(dir_.file("map.bin"), identity_ldch_map(kW, kH, 4), &error)) << error;
    const Lut t = identity_lut();
    std::vector<uint16_t> all(t.first);
    all.insert(all.end(), t.second.begin(), t.second.end());
    all.insert(all.end(), t.third.begin(), t.third.end());
    ASSERT_TRUE(write_lut3d_file(dir_.file("lut.bin"), all, &error)) << error;
  }
  static constexpr int kW = 40, kH = 20;
  TempDir dir_;
  pipesim_test::ImagePtr image_;
  PipelineDesc desc_;
  PipelineSettings settings_;
  IspRegs regs_{};
  std::vector<uint16_t> ldch_, lut_;
  std::vector<uint8_t> fish_;
  LoaderCall call_;
};

TEST_F(TableLoading, ExactFilesAreLoadedOnceAndReferencedEveryFrame) {
  write_all();
  ConsoleCapture console;
  load_geometry_tables(call_);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(regs_.ldch.mesh, ldch_.data());
  EXPECT_EQ(regs_.fish.mesh, fish_.data());
  EXPECT_EQ(regs_.lut3d.table_first, lut_.data());
  EXPECT_EQ(regs_.lut3d.table_second, lut_.data() + 729);
  EXPECT_EQ(regs_.lut3d.table_third, lut_.data() + 2 * 729);
  EXPECT_EQ(ldch_, identity_ldch_map(kW, kH, 4));
  // Index 9 is grid point j = 1 of the middle axis, which the identity table maps to 512. It
  // confirms that the second table really starts at 729.
  EXPECT_EQ(lut_[729 + 9], 512);  // T_second, j = 1
  const Mesh m = identity_mesh(kW, kH);
  EXPECT_EQ(fish_, encode_fish_mesh(m.xs, m.ys));
  // A later frame set reads nothing: the files may go away.
  std::filesystem::remove(dir_.file("map.bin"));
  // Clearing the registers shows that the second call sets the references again and that they are
  // not left over from the first.
  regs_ = IspRegs{};
  call_.frameSet = 1;
  load_geometry_tables(call_);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(regs_.ldch.mesh, ldch_.data());
}

TEST_F(TableLoading, ShortLongAndMissingFilesGiveOneLineEachAndNullReferences) {
  write_all();
  {
    // Each file is spoiled in its own way: one byte appended here, then one file cut short and one
    // removed, so three different reasons must be reported.
    std::FILE* f = std::fopen(dir_.file("mesh.bin").c_str(), "ab");
    std::fputc(0, f);  // one byte too many
    std::fclose(f);
  }
  // The full file is 3 x 729 entries of two bytes, the 4374 bytes that the message expects.
  std::filesystem::resize_file(dir_.file("lut.bin"), 100);
  std::filesystem::remove(dir_.file("map.bin"));
  ConsoleCapture console;
  load_geometry_tables(call_);
  const std::string text = console.text();
  EXPECT_NE(text.find("TR_ERROR: LDCH table " + dir_.file("map.bin") + ": No such file or directory, frames pass through\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("TR_ERROR: FISH table " + dir_.file("mesh.bin") + ": longer than the expected " +
                      std::to_string(fish_mesh_bytes(kW, kH)) + " bytes, frames pass through\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("TR_ERROR: 3DLUT table " + dir_.file("lut.bin") +
                      ": size 100 bytes, expected 4374, frames pass through\n"),
            std::string::npos) << text;
  // Three line ends for three files: a second message about one of them would be caught here.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(regs_.ldch.mesh, nullptr);
  EXPECT_EQ(regs_.fish.mesh, nullptr);
  EXPECT_EQ(regs_.lut3d.table_first, nullptr);
  // Later frames stay silent and keep the references null.
  console.clear();
  call_.frameSet = 1;
  load_geometry_tables(call_);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(regs_.fish.mesh, nullptr);
}

TEST_F(TableLoading, ModulesOutsideTheFlowLoadNothing) {
  // The module ids stay in the list, so only the count takes them out of the flow. No table file
  // was written either, so an attempt to load one would print a line.
  desc_.moduleCount = 0;
  ConsoleCapture console;
  load_geometry_tables(call_);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(regs_.ldch.mesh, nullptr);
}

TEST(TableFiles, MeshFractionAbove127IsRefused) {
  Mesh m = identity_mesh(16, 8);
  m.ys[1].fraction = 128;
  const std::vector<uint8_t> bytes = encode_fish_mesh(m.xs, m.ys);
  std::vector<uint8_t> mesh;
  std::string reason;
  EXPECT_FALSE(parse_fish_mesh(bytes.data(), bytes.size(), 16, 8, &mesh, &reason));
  // A point takes four bytes: the integer part low byte first, the fraction and a zero. The y half
  // begins in the middle of the data, so the fraction of its point 1 is at 4 + 2 = 6 bytes into
  // that half.
  EXPECT_EQ(reason, "fraction 128 above 127 at byte " + std::to_string(bytes.size() / 2 + 6));
}

TEST(TableFiles, ValuesAreLittleEndian) {
  EXPECT_EQ(encode_u16_table({0x1234, 0xABCD}), (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB}));
  EXPECT_EQ(encode_fish_mesh({{0x0102, 5}}, {{0x0304, 6}}), (std::vector<uint8_t>{2, 1, 5, 0, 4, 3, 6, 0}));
  std::vector<uint16_t> map;
  std::string reason;
  // A 16 x 8 image has a single map cell and so 2 x 2 entries. Equal bytes make the result
  // independent of byte order, which leaves the count of entries as what is checked.
  const std::vector<uint8_t> bytes(ldch_map_file_bytes(16, 8), 0x01);
  ASSERT_TRUE(parse_ldch_map(bytes.data(), bytes.size(), 16, 8, &map, &reason));
  EXPECT_EQ(map, std::vector<uint16_t>(4, 0x0101));
}

TEST(TableFiles, PositionsRoundToTheStepCarryAndClamp) {
  struct MeshCase {
    double position;
    uint16_t integer;
    uint8_t fraction;
  };
  for (const MeshCase& c : {MeshCase{12.5, 12, 64}, MeshCase{12.0 + 0.4 / 128, 12, 0},
                            MeshCase{12.0 + 0.5 / 128, 12, 1}, MeshCase{12.0 + 127.6 / 128, 13, 0},
                            MeshCase{-0.001, 0, 0}, MeshCase{-300.0, 0, 0}, MeshCase{65535.0 + 127.0 / 128, 65535, 127},
                            MeshCase{70000.0, 65535, 127}, MeshCase{std::nan(""), 0, 0}}) {
    // The position is rounded to the nearest 1/128. 12 + 127.6/128 rounds up to 128/128, which has
    // to carry into the integer part as 13 with fraction 0. Positions above the range end at 65535
    // + 127/128; negative ones and NaN become 0.
    const FishMeshPoint p = fish_mesh_point(c.position);
    EXPECT_EQ(p.integer, c.integer) << c.position;
    EXPECT_EQ(p.fraction, c.fraction) << c.position;
  }
  struct MapCase {
    double position;
    int bits;
    uint16_t entry;
  };
  for (const MapCase& c : {MapCase{407.6, 4, 6522}, MapCase{407.6, 3, 3261}, MapCase{0.03, 4, 0},
                           MapCase{0.032, 4, 1}, MapCase{-5.0, 4, 0}, MapCase{4095.9, 4, 65534},
                           MapCase{5000.0, 4, 65535}, MapCase{5000.0, 3, 40000}, MapCase{std::nan(""), 4, 0}}) {
    // The entry is the position times 2^bits, rounded and held in 16 bits: 407.6 x 16 = 6521.6
    // becomes 6522, while 5000 x 16 = 80000 is held at 65535. With 3 bits the same position still
    // fits, as 40000.
    EXPECT_EQ(ldch_map_entry(c.position, c.bits), c.entry) << c.position << " with " << c.bits << " bits";
  }
}
