// GAIN block model and gain-table files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/gain_block.h"
#include "pipesim/gain_tables.h"
#include "temp_dir.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;
using pipesim_test::TempDir;

namespace {

// The GAIN state sits inside the image's header, so it has to be released while the image still
// exists. Tests that read a table file back let this run first.
struct ImageDeleter {
  void operator()(IspImage* p) const {
    gain_release(p->common);
    free_isp_image(p);
  }
};
using ImagePtr = std::unique_ptr<IspImage, ImageDeleter>;

// The array reference fixes the field size at compile time; a longer text is cut and still ends
// with a zero.
void set_text(char (&field)[kRunInfoTextBytes], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

// A 64 x 54 image whose GAIN state is set up as the engine does it.
ImagePtr gain_image(const TempDir& dir, int iso, bool conv422, bool mfnr,
                    const std::string& inputName = "img.raw") {
  ImagePtr img(alloc_isp_image());  // zeroed: nothing to release before the set-up
  ImageHeaderCommon& h = img->common;
  h.width = h.imageWidth = 64;
  h.height = h.imageHeight = 54;
  h.iso = iso;
  h.frameCount = 1;
  h.bitDepth = 12;
  GainBlockState& g = h.gain;
  g.gain_enable = 1;
  g.has_conv422 = conv422;
  g.has_mfnr = g.gain_en_mfnr = mfnr;
  // Map 0 uses windows of 4 x 8 and the other maps 8 x 8. For 64 x 54 this makes map 0 16 blocks
  // wide and 7 high, the 16 * 7 the tests below count with.
  for (int k = 0; k < kGainMaps; ++k) {
    g.win_x[k] = k == 0 ? 4 : 8;
    g.win_y[k] = 8;
  }
  // A constant curve of 512 leaves a gain as it is: in the WDR test 1.5 times 2.0 comes out as
  // exactly 3.0.
  for (int k = 0; k < kGainCurvePoints; ++k) {
    g.curve_x[k] = 64 * k;
    g.curve_y[k] = 512;
  }
  set_text(h.runInfo.outputFolder, dir.path().string());
  set_text(h.runInfo.inputPath, dir.file(inputName));
  set_text(h.runInfo.fileName, inputName);
  ConsoleCapture quiet;
  // The folder and file names must be set before this call, because the table's path is made from
  // them.
  open_gain_tables(*img);
  return img;
}

// Returns a copy, so the values can be compared after the image they came from is gone.
std::vector<double> map0(const ImageHeaderCommon& h) {
  const int n = h.gain.blocks_x[0] * h.gain.blocks_y[0];
  return std::vector<double>(h.gain.gain_cur, h.gain.gain_cur + n);
}

}  // namespace

// ---------------------------------------------------------------------------
TEST(GainMath, BitLength) {
  // The pairs 255 and 256 sit on both sides of a power of two: 8 bits, then 9.
  const std::pair<uint32_t, int> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9},
                                           {0x80000000u, 32}};
  for (const auto& [v, n] : rows) EXPECT_EQ(bit_length(v), n) << v;
}

TEST(GainMath, RoundToPrecision) {
  struct Row {
    int64_t value;
    int m;
    int64_t expected;
  };
  // The second number is how many leading bits survive. 257 needs 9 bits, so with 8 kept the step
  // is 2 and 128.5 rounds up to 129, giving 258. Rounding never carries into a new bit: 511 would
  // become 256 steps but stops at 255, giving 510, and 1000 with 4 bits stops at 15 x 64 = 960. A
  // negative value gives 0.
  const Row rows[] = {
      {0, 8, 0},     {100, 8, 100},  {255, 8, 255},   {256, 8, 256},   {257, 8, 258},
      {511, 8, 510}, {1000, 4, 960}, {1023, 10, 1023}, {1541, 10, 1542}, {-5, 8, 0},
      {131071, 15, 131068}};
  for (const Row& r : rows) {
    EXPECT_EQ(round_to_precision(r.value, r.m), r.expected) << r.value << " m " << r.m;
  }
}

TEST(GainMath, SqrtTableAndLookups) {
  GainBlockState g{};
  build_sqrt_lut(g);
  // After the leading zero the knots are the powers of two up to 131072, and each value is the
  // square root of half the knot, rounded down: 4096 / 2 = 2048 has the root 45.25, stored as 45.
  const int y[19] = {0, 0, 1, 1, 2, 2, 4, 5, 8, 11, 16, 22, 32, 45, 64, 90, 128, 181, 256};
  const int x[19] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                     32768, 65536, 131072};
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(g.sqrt_lut_x[i], x[i]) << i;
    EXPECT_EQ(g.sqrt_lut_y[i], y[i]) << i;
  }
  // Between knots the lookup is linear and rounds down: 6144 is halfway from 4096 (45) to 8192
  // (64), so 54.5 becomes 54. Below the table the result is 0, above it 256.
  const std::pair<int64_t, int> lookups[] = {{-4, 0},    {0, 0},     {1, 0},      {2, 1},
                                             {3, 1},     {512, 16},  {4096, 45},  {6144, 54},
                                             {131071, 255}, {131072, 256}, {1 << 20, 256}};
  for (const auto& [v, expected] : lookups) EXPECT_EQ(sqrt_lut_lookup(g, v), expected) << v;
}

TEST(GainMath, CurveTableInterpolatesBetweenKnots) {
  GainBlockState g{};
  for (int k = 0; k < kGainCurvePoints; ++k) {
    g.curve_x[k] = 64 * k;
    g.curve_y[k] = k < 8 ? 64 * k : 1024 - 16 * (k - 8);  // rising, then falling
  }
  build_curve_lut(g);
  EXPECT_EQ(g.curve_lut[0], 0);
  EXPECT_EQ(g.curve_lut[100], 100);
  EXPECT_EQ(g.curve_lut[448], 448);
  // Knot 7 is (448, 448) and knot 8 is (512, 1024), so 480 lies halfway up a steep piece and gives
  // 736.
  EXPECT_EQ(g.curve_lut[480], 448 + (1024 - 448) * 32 / 64);
  EXPECT_EQ(g.curve_lut[520], 1022);  // falling: 1024 - 16 x 8 / 64
  EXPECT_EQ(g.curve_lut[1024], 1024 - 16 * 8);
}

TEST(GainMath, BlockCountsAndWindowDefaults) {
  GainBlockState g{};
  g.map_width = 64;
  g.map_height = 54;
  const int wx[5] = {4, 8, 16, 8, 8}, wy[5] = {8, 8, 4, 8, 8};
  std::memcpy(g.win_x, wx, sizeof wx);
  std::memcpy(g.win_y, wy, sizeof wy);
  compute_gain_block_counts(g);
  // Maps 0 to 2 divide and round up: 54 / 8 = 6.75 gives 7 rows and 54 / 4 = 13.5 gives 14. Maps 3
  // and 4 are expected with 14 rows although their windows are 8 high, and map 4 with 4 columns
  // although its window is 8 wide.
  const int bx[5] = {16, 8, 4, 8, 4}, by[5] = {7, 7, 14, 14, 14};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(g.blocks_x[k], bx[k]) << k;
    EXPECT_EQ(g.blocks_y[k], by[k]) << k;
  }
  EXPECT_EQ(g.mfnr_aligned_blocks_x, 8);   // 64 / 8
  EXPECT_EQ(g.mfnr_aligned_blocks_y, 16);  // 128 / 8

  // A window below 1 counts as missing.
  GainBlockState z{};
  z.map_width = 64;
  z.map_height = 54;
  // One window is negative and the others stay 0, so both kinds of missing value are replaced by
  // the defaults.
  z.win_y[0] = -3;
  compute_gain_block_counts(z);
  EXPECT_EQ(z.win_x[0], 4);
  EXPECT_EQ(z.win_x[3], 8);
  EXPECT_EQ(z.win_y[0], 8);
  EXPECT_EQ(z.blocks_x[0], 16);
  EXPECT_EQ(z.blocks_y[0], 7);
}

TEST(GainMath, SampledBlockTakesAGreenPixelPerPattern) {
  ImageHeaderCommon h{};
  h.gain.map_width = 8;
  h.gain.map_height = 4;
  h.gain.win_x[0] = 4;
  h.gain.win_y[0] = 4;
  compute_gain_block_counts(h.gain);
  std::vector<uint32_t> plane(32);
  for (int y = 0; y < 4; ++y) {
    // Each sample spells out its own position: 302 is column 2 of row 3.
    for (int x = 0; x < 8; ++x) plane[static_cast<size_t>(y * 8 + x)] = static_cast<uint32_t>(x + 100 * y);
  }
  // Two blocks of 4 x 4 lie side by side, so the second result is 4 columns further on. Patterns 0
  // and 3 give column 2 of the block, patterns 1 and 2 give column 3, each in the last row.
  const double expected[4][2] = {{302, 306}, {303, 307}, {303, 307}, {302, 306}};
  for (int pattern = 0; pattern < 4; ++pattern) {
    h.bayerPattern = pattern;
    double blocks[2] = {};
    gain_block_average(h, plane.data(), blocks, 16, 0, 16, 0);
    EXPECT_EQ(blocks[0], expected[pattern][0]) << pattern;
    EXPECT_EQ(blocks[1], expected[pattern][1]) << pattern;
  }
}

// ---------------------------------------------------------------------------
TEST(GainModel, Iso400WithoutContributionsFinalizesTo2_8125) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 400, false, false);
  ConsoleCapture quiet;
  prepare_frame_gains(*img);
  // Without CONV422 and MFNR the map is already finalized when the call returns. ISO 400 starts at
  // 8; 8 x 512 = 4096 looks up 45, and 45 / 16 = 2.8125.
  for (double v : map0(img->common)) ASSERT_EQ(v, 2.8125);
  // Maps 1..4 start at sqrt(8).
  EXPECT_DOUBLE_EQ(img->common.gain.gain_map[1][0], std::sqrt(8.0));
}

TEST(GainModel, FinalizeTakesTheSquareRootInSixteenths) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 50, true, false);
  GainBlockState& g = img->common.gain;
  build_sqrt_lut(g);
  // The gain times 512 goes through the square root table, and the result counts sixteenths: 2.0
  // gives 1024, then 22, then 1.375. The table's end limits the result to 16.0, and a gain of 0
  // still ends at one sixteenth.
  const std::pair<double, double> rows[] = {{1.0, 1.0},     {4.0, 2.0},  {2.0, 1.375},
                                            {256.0, 16.0},  {900.0, 16.0},
                                            {0.005, 0.0625}, {0.0, 0.0625}};
  for (const auto& [gain, expected] : rows) {
    g.gain_cur[0] = gain;
    gain_finalize_map(img->common);
    EXPECT_EQ(g.gain_cur[0], expected) << gain;
  }
  // With the block switched off the map must stay untouched, so 4.0 does not become 2.0.
  g.gain_enable = 0;
  g.gain_cur[0] = 4.0;
  gain_finalize_map(img->common);
  EXPECT_EQ(g.gain_cur[0], 4.0);
}

TEST(GainModel, FlatToneMappingPlaneKeepsTheMap) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 100, true, false);
  ImageHeaderCommon& h = img->common;
  h.gain.gain_en_hdr_tmo = 1;
  // With 12 fraction bits 4096 is a gain of 1.0, so what is left to see is the rounding: 3.01 x
  // 512 is cut to 1541 and goes to 1542 at 10 bits.
  const std::vector<uint16_t> plane(64 * 54, 4096);
  const double starts[] = {1.0, 1.37, 3.01, 7.9};
  for (size_t b = 0; b < 4; ++b) h.gain.gain_cur[b] = starts[b];
  gain_collect(h, plane.data(), "hdr_tmo", 12);
  for (size_t b = 0; b < 4; ++b) {
    const double expected =
        static_cast<double>(round_to_precision(static_cast<int64_t>(starts[b] * 512), 10)) / 512;
    EXPECT_EQ(h.gain.gain_cur[b], expected) << b;
  }
  // A source whose enable is off changes nothing.
  h.gain.gain_en_lsc = 0;
  // With 10 fraction bits 2048 is a gain of 2.0, so a source that is switched on doubles the first
  // block.
  const std::vector<uint16_t> twice(64 * 54, 2048);
  gain_collect(h, twice.data(), "lsc", 10);
  EXPECT_EQ(h.gain.gain_cur[0], 1.0);
  h.gain.gain_en_lsc = 1;
  gain_collect(h, twice.data(), "lsc", 10);
  EXPECT_EQ(h.gain.gain_cur[0], 2.0);
}

TEST(GainModel, MergeWeightsAreLimitedTo1023) {
  TempDir dir;
  const auto run = [&](int16_t w0) {
    ImagePtr img = gain_image(dir, 100, true, false);
    ImageHeaderCommon& h = img->common;
    h.frameCount = 2;
    h.gain.gain_en_hdr_merge = 1;
    h.gain.hdr_ratio_gain[0] = 64;
    h.gain.hdr_ratio_gain[1] = 64;
    // Two frames of weights lie one after the other; the first frame gets the weight under test
    // and the second stays at 0.
    std::vector<int16_t> weights(2 * 64 * 54, 0);
    std::fill(weights.begin(), weights.begin() + 64 * 54, w0);
    h.hdrMergeWork = weights.data();
    std::fill(h.gain.gain_cur, h.gain.gain_cur + 16 * 7, 1.0);
    gain_collect_hdr_merge(h);
    return map0(h);
  };
  const auto limited = run(1023);
  EXPECT_EQ(run(2000), limited);
  EXPECT_EQ(run(1024), limited);
  EXPECT_NE(run(1000), limited);
  // Even the largest weight does not keep 1.0 exactly: the result is one step of 1/512 below it.
  EXPECT_EQ(limited[0], 511.0 / 512);
}

TEST(GainModel, WdrFeedsDehazeInsteadOfTheMapWhenDehazeCollects) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 100, true, false);
  ImageHeaderCommon& h = img->common;
  h.gain.gain_en_wdr = 1;
  h.gain.gain_en_dehaze = 1;
  std::fill(h.gain.gain_cur, h.gain.gain_cur + 16 * 7, 1.5);
  // The gain plane holds 2.0 at 10 fraction bits. The images before and after have three planes
  // each and differ by the same factor.
  const std::vector<uint16_t> gain(64 * 54, 2048), before(3 * 64 * 54, 1600), after(3 * 64 * 54, 3200);
  gain_collect_wdr(h, gain.data(), before.data(), after.data(), 10);
  for (double v : map0(h)) ASSERT_EQ(v, 1.5);
  EXPECT_EQ(h.gain.wdr_gain_plane[0], 2048);
  EXPECT_EQ(h.gain.wdr_luma_plane[0], 100u);  // 1600 >> 4

  // Without dehaze the WDR gain (2.0, flat curve) goes into the map.
  h.gain.gain_en_dehaze = 0;
  // This path goes through the curve table, so it has to be built from the flat curve first; then
  // 1.5 x 2.0 = 3.0.
  build_curve_lut(h.gain);
  gain_collect_wdr(h, gain.data(), before.data(), after.data(), 10);
  EXPECT_EQ(h.gain.gain_cur[0], 3.0);
}

TEST(GainModel, MfnrRingWrapsAfterTwoAdvances) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 100, false, true);
  ImageHeaderCommon& h = img->common;
  ASSERT_EQ(h.gain.ring_count, 2);
  // The ring has two slots, so the second advance must return to this one. The read side moves on
  // its own with a separate call.
  double* first = h.gain.gain_ring[0];
  mfnr_advance_gain_write_slot(h);
  EXPECT_EQ(h.gain.gain_cur, h.gain.gain_ring[1]);
  mfnr_advance_gain_write_slot(h);
  EXPECT_EQ(h.gain.gain_cur, first);
  mfnr_advance_gain_read_slot(h);
  EXPECT_EQ(h.gain.gain_prev, h.gain.gain_ring[1]);
  // Row 1, column 2 of a map with 8 blocks a row is element 10.
  mfnr_store_gain(h, 3.5, 1, 2, 1);  // map 1: 8 blocks a row
  EXPECT_EQ(h.gain.gain_map[1][10], 3.5);
  mfnr_store_gain(h, 9.0, 1000, 0, 3);  // outside the map: ignored
  // Map number 5 is one past the last map and must be ignored as well.
  mfnr_store_gain(h, 9.0, 0, 0, 5);
}

// ---------------------------------------------------------------------------
TEST(GainTables, ValueConversion) {
  // A table value counts steps of 1/4096 in 16 bits. 16.0 would need 65536, so it and larger gains
  // stop at 65535.
  EXPECT_EQ(gain_to_table_value(1.0), 4096);
  EXPECT_EQ(gain_to_table_value(0.0625), 256);
  EXPECT_EQ(gain_to_table_value(15.99976), 65535);
  EXPECT_EQ(gain_to_table_value(16.0), 65535);
  EXPECT_EQ(gain_to_table_value(300.0), 65535);
  EXPECT_EQ(gain_to_table_value(0.0), 0);
}

TEST(GainTables, PlainTableCarriesItsHeaderAndIsReadByALaterRun) {
  TempDir dir;
  std::vector<std::vector<double>> written;
  {
    // The image lives in its own scope, so its tables are released before the file is read below.
    ImagePtr img = gain_image(dir, 400, true, false, "img.raw");
    ImageHeaderCommon& h = img->common;
    for (int frame = 0; frame < 3; ++frame) {
      ConsoleCapture quiet;
      prepare_frame_gains(*img);
      // The pattern shifts by one block per frame, so a record read from a wrong place does not
      // match.
      for (int b = 0; b < 16 * 7; ++b) h.gain.gain_cur[b] = 0.5 + 0.25 * ((b + frame) % 9);
      gain_finalize_map(h);  // CONV422 finalizes and appends
      written.push_back(map0(h));
    }
  }
  const auto bytes = pipesim_test::read_file(dir.file("gain_table/img.gain_table.yuv"));
  // The size is 10 header bytes and 3 records of 112 values with 2 bytes each, 682 in all. Bytes 4
  // and 5 hold the window of map 0, 4 x 8.
  ASSERT_EQ(bytes.size(), size_t{10 + 3 * 16 * 7 * 2});
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "gain");
  EXPECT_EQ(bytes[4], 4);
  EXPECT_EQ(bytes[5], 8);
  EXPECT_EQ(bytes[6], 16);
  EXPECT_EQ(bytes[7], 12);
  EXPECT_EQ(bytes[8], 0x13);
  EXPECT_EQ(bytes[9], 0xF3);

  // The CONV422 dump of img.raw has the stem img: an MFNR run on it reads the table.
  ImagePtr later = gain_image(dir, 800, false, true, "img.raw_conv422_422SP_8b.yuv");
  ASSERT_NE(later->common.gain.table_in, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    prepare_frame_gains(*later);
    // Finalized gains are whole sixteenths, which are multiples of 256 in the table, so they come
    // back exactly and need no tolerance.
    EXPECT_EQ(map0(later->common), written[static_cast<size_t>(frame)]) << frame;
  }
  // The table ran out: from here on the starting map is finalized (ISO 800 -> 4.0).
  prepare_frame_gains(*later);
  EXPECT_EQ(later->common.gain.gain_cur[0], 64.0 / 16);
}

TEST(GainTables, SkipCountPositionsAfterTheHeader) {
  TempDir dir;
  {
    ImagePtr img = gain_image(dir, 100, true, false, "s.raw");
    for (int frame = 0; frame < 4; ++frame) {
      ConsoleCapture quiet;
      prepare_frame_gains(*img);
      // Each frame gets its own gain, 1.0 to 4.0, so the value read back tells which record was
      // reached.
      img->common.gain.gain_cur[0] = 1.0 + frame;
      gain_finalize_map(img->common);
    }
  }
  ImagePtr later = [&] {
    ImagePtr p = gain_image(dir, 100, false, false, "unused.raw");
    // The helper has already opened tables under another name. That state is released so the open
    // below can start again with the skip count and the new name in place.
    gain_release(p->common);
    ImageHeaderCommon& h = p->common;
    h.gain.has_mfnr = 1;
    h.runInfo.skipCount = 2;
    set_text(h.runInfo.fileName, "s.raw");
    set_text(h.runInfo.inputPath, dir.file("s.raw"));
    ConsoleCapture out;
    open_gain_tables(*p);
    EXPECT_EQ(out.text(), "gain table " + dir.file("gain_table/s.gain_table.yuv") + " loaded success 1\n");
    return p;
  }();
  prepare_frame_gains(*later);
  // 3.0 x 512 = 1536 lies halfway between the knots 1024 (22) and 2048 (32), which gives 27
  // sixteenths.
  EXPECT_EQ(later->common.gain.gain_cur[0], 27.0 / 16);  // frame 2 finalized 3.0
}

TEST(GainTables, MfnrTableHeaderRepeatsTheWidthAndIsCheckedOnIt) {
  TempDir dir;
  // Builds a table by hand: the header, then two maps of 8 x 7 blocks, each value with its low
  // byte first.
  const auto write_table = [&](uint8_t byte5, uint8_t fracBits, uint16_t value) {
    std::vector<uint8_t> t = {'g', 'a', 'i', 'n', 8, byte5, 16, fracBits, 0x13, 0xF3};
    for (int i = 0; i < 2 * 8 * 7; ++i) {
      t.push_back(static_cast<uint8_t>(value));
      t.push_back(static_cast<uint8_t>(value >> 8));
    }
    std::filesystem::create_directories(dir.path() / "gain_table");
    dir.write_bytes("gain_table/m.gain_table_mfnr.yuv", t);
  };
  const auto open_reader = [&](int winY1) {
    ImagePtr p = gain_image(dir, 100, false, false, "unused.raw");
    gain_release(p->common);
    p->common.gain.win_y[1] = winY1;
    set_text(p->common.runInfo.fileName, "m.yuv");
    set_text(p->common.runInfo.inputPath, dir.file("m.yuv"));
    ConsoleCapture quiet;
    open_gain_tables(*p);
    return p;
  };
  write_table(4, 12, 65535);  // byte 5 holds win_y[1] = 4, not win_x[1] = 8
  // The reader's window height is 4 and would match byte 5, yet the table is refused, because that
  // byte is compared with the window width of 8.
  EXPECT_EQ(open_reader(4)->common.gain.table_in, nullptr);
  write_table(8, 12, 65535);
  {
    ImagePtr p = open_reader(8);
    ASSERT_NE(p->common.gain.table_in, nullptr);
    EXPECT_EQ(p->common.gain.mfnr_table_gains, 1);
    ASSERT_TRUE(read_gain_table_record(p->common));
    EXPECT_DOUBLE_EQ(p->common.gain.gain_map[1][0], 65535.0 / 4096);
    // Element 55 is the last block of the second map, so both maps were filled to the end.
    EXPECT_DOUBLE_EQ(p->common.gain.gain_map[2][55], 65535.0 / 4096);
  }
  // With 8 fraction bits 65535 stands for nearly 256, which the reader limits to 16.0.
  write_table(8, 8, 65535);
  ImagePtr p = open_reader(8);
  ASSERT_TRUE(read_gain_table_record(p->common));
  EXPECT_EQ(p->common.gain.gain_map[1][0], 16.0);
}

TEST(GainTables, MfnrRecordsFollowOneHeader) {
  TempDir dir;
  ImagePtr img = gain_image(dir, 100, false, true, "n.raw");
  ImageHeaderCommon& h = img->common;
  for (int frame = 0; frame < 2; ++frame) {
    std::fill(h.gain.gain_map[1], h.gain.gain_map[1] + 56, 1.0 + frame);
    std::fill(h.gain.gain_map[2], h.gain.gain_map[2] + 56, 0.5);
    mfnr_write_gain_tables(h, 1);
  }
  mfnr_write_gain_tables(h, 0);  // switch off: nothing
  // Released before the file is read back, so that the size check sees the finished table.
  gain_release(h);
  const auto bytes = pipesim_test::read_file(dir.file("gain_table/n.gain_table_mfnr.yuv"));
  ASSERT_EQ(bytes.size(), size_t{10 + 2 * 2 * 56 * 2});
  EXPECT_EQ(bytes[4], 8);
  EXPECT_EQ(bytes[5], 8);
  // Each map takes 56 x 2 = 112 bytes. Map 1 of frame 0 starts right after the header (1.0), map 2
  // follows at 112 (0.5), and frame 1 begins at 224 (2.0) with no second header between.
  EXPECT_EQ(bytes[10] | (bytes[11] << 8), 4096);
  EXPECT_EQ(bytes[10 + 112] | (bytes[11 + 112] << 8), 2048);
  EXPECT_EQ(bytes[10 + 224] | (bytes[11 + 224] << 8), 8192);
}
