// Parameter loading: LSC tables and the LSC2 calibration.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/params/lsc.h"
#include "pipesim/params/lsc2.h"
#include "pipesim/row_bands.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Tests the two shading calibrations, LSC and LSC2, from their text files to the registers. The
// LSC tests write a light list and tables, select and blend the tables for a white-balance point,
// and compare the grid planes and the per-pixel map expanded from them. The LSC2 tests parse
// calibration and table texts, pick the nearest light, and follow blending and damping through
// successive register updates. Holder structs release what the readers allocate; tests that supply
// their own buffers use the bare structs instead.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// 144 lines of one gain per channel.
std::string flat_table(int r, int gr, int gb, int b) {
  std::string s;
  // One line per point of the 12 x 12 grid, with the four channels side by side. Value c of line k
  // therefore lands at index 4 * k + c of a table.
  for (int k = 0; k < 144; ++k) {
    s += std::to_string(r) + " " + std::to_string(gr) + " " + std::to_string(gb) + " " + std::to_string(b) + "\n";
  }
  return s;
}

// A list of seven lights with R gain 1 + i / 10 and B gain 2 - i / 10; table i
// holds 1024 + 100 x i in every channel.
void write_lsc(const TempDir& dir, const std::string& tableName = "t%d.txt") {
  std::string list;
  for (int i = 0; i < kLscLights; ++i) {
    char name[64];
    // tableName is a format string with one %d for the light number. The resulting name goes
    // unchanged into both the list and the file path.
    std::snprintf(name, sizeof name, tableName.c_str(), i);
    list += "L" + std::to_string(i) + " " + std::to_string(1.0 + i / 10.0) + " " + std::to_string(2.0 - i / 10.0) +
            " " + name + "\n";
    const int v = 1024 + 100 * i;
    dir.write_text(std::string("cfg/") + name, flat_table(v, v, v, v));
  }
  dir.write_text("cfg/list.txt", list);
}

// Releases the buffers that read_lsc_tables put into the set. It must not hold a set whose
// pointers refer to vectors of a test.
struct LscHolder {
  LscTableSet set{};
  ~LscHolder() { free_lsc_tables(&set); }
};

}  // namespace

TEST(LoaderLsc, BayerChannels) {
  const int expected[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
  for (int pattern = 0; pattern < 4; ++pattern) {
    // The coordinates start at row 2 and column 4 instead of 0. Even offsets must not change the
    // answer, since only the parity of row and column counts.
    for (int pos = 0; pos < 4; ++pos) {
      EXPECT_EQ(bayer_channel_index(pattern, pos / 2 + 2, pos % 2 + 4), expected[pattern][pos]) << pattern << pos;
    }
  }
  EXPECT_EQ(bayer_channel_index(3, 0, 1), 1);  // Gr
  // A pattern outside 0 to 3 gives the same channel here as pattern 0, whose table entry for odd
  // row and odd column is 0.
  EXPECT_EQ(bayer_channel_index(7, 1, 1), 0);
}

TEST(LoaderLsc, ReadSelectBlendAndApply) {
  TempDir dir;
  write_lsc(dir, "sub\\t%d.txt");  // backslashes in table names become slashes
  for (int i = 0; i < kLscLights; ++i) {
    const int v = 1024 + 100 * i;
    // On a system with forward slashes, the files made by write_lsc carry the backslash in their
    // names. The reader looks in the folder sub, so the tables have to be written there as well.
    dir.write_text("cfg/sub/t" + std::to_string(i) + ".txt", flat_table(v, v, v, v));
  }
  LscHolder h;
  const std::string cfg = dir.file("cfg");
  // The last argument is the pixel count of the 64 x 54 image that select_lsc_tables later fills;
  // the preset gives the grid size and the strength.
  read_lsc_tables(cfg.c_str(), dir.file("cfg/list.txt").c_str(), &h.set, LscGridPreset{12, 12, 716}, 64 * 54);
  EXPECT_EQ(h.set.gridW, 12);
  EXPECT_EQ(h.set.strength, 716);
  // Light gains are kept in 256ths and truncated: 1.3 * 256 = 332.8 gives 332.
  EXPECT_EQ(h.set.lightR[3], static_cast<int32_t>(1.3f * 256.0f));
  // The last channel of the last point of light 6: 1024 + 100 * 6.
  EXPECT_EQ(h.set.tables[6][4 * 143 + 3], 1624);

  // Light 1 moved beside light 0, so that a point lies halfway between them.
  h.set.lightR[1] = h.set.lightR[0] + 10;
  h.set.lightB[1] = h.set.lightB[0];
  struct Row {
    const char* what;
    int32_t r, b;
    int32_t plane;  // every entry of plane 0
  };
  // Light 3 alone: 1324 -> ((1324 - 1024) x 716 + 1049088) >> 10 = 1234.
  // Lights 0 and 1 at the same distance: (1024 + 1124) / 2 -> 1074 -> 1059.
  const Row rows[] = {
      {"exact light 3", h.set.lightR[3], h.set.lightB[3], 1234},
      {"tie of 0 and 1", h.set.lightR[0] + 5, h.set.lightB[0], 1059},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    LscResult result{};
    select_lsc_tables(&h.set, &result, r.r, r.b, 64, 54, 3);
    // The strength scales only the distance from 1024. The constant 1049088 is 1024 * 1024 + 512,
    // where the 512 rounds the shift by 10. For the tie, (50 * 716 + 1049088) >> 10 = 1059.
    for (int k = 0; k < 144; ++k) ASSERT_EQ(result.planes[k], r.plane) << k;
    EXPECT_EQ(result.gainMap[0], r.plane);
    EXPECT_EQ(result.gainMap[64 * 54 - 1], r.plane);
    auto regs = zeroed<IspRegs>();
    apply_lsc_result(regs.get(), &result);
    EXPECT_EQ(regs->lsc.gridX, 12);
    EXPECT_EQ(regs->lsc.gridY, 12);
    // The registers take the pointers themselves, not copies of the data, so the table set has to
    // outlive any use of these registers.
    EXPECT_EQ(regs->lsc.gainPlanes, h.set.planes);
    EXPECT_EQ(regs->lsc.pixelGainPlane, h.set.gainMap);
  }
}

// The planes may fall below 1024, but the pixel map may not. A table value of 0 gives (-1024 * 716
// + 1049088) >> 10 = 308 in the plane and 1024 in the map.
TEST(LoaderLsc, StrengthAndMapFloor) {
  struct Row {
    int32_t table, plane, map;
  };
  const Row rows[] = {{1024, 1024, 1024}, {2048, 1740, 1740}, {1023, 1023, 1024}, {0, 308, 1024}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.table);
    // A bare set rather than LscHolder: its pointers refer to vectors of this test, which free
    // their own memory.
    LscTableSet set{};
    set.gridW = set.gridH = 12;
    set.strength = 716;
    std::vector<int32_t> table(144 * 4, r.table);
    // All lights share one table, so the expected values do not depend on which light is chosen.
    for (auto& t : set.tables) t = table.data();
    std::vector<int32_t> planes(144 * 4);
    std::vector<uint16_t> map(64 * 54 * 2);
    set.planes = planes.data();
    set.gainMap = map.data();
    set.lightR[2] = 100;  // one light nearer than the others
    LscResult result{};
    select_lsc_tables(&set, &result, 100, 0, 64, 54, 0);
    EXPECT_EQ(planes[5], r.plane);
    EXPECT_EQ(map[100], r.map);
  }
}

// The cell width is 4000 / 11 = 363, truncated. Ten cells take 3630 pixels, and the last one has
// to stretch over the remaining 370 so that the map reaches the right edge.
TEST(LoaderLsc, LastCellAbsorbsTheRemainder) {
  // Width 4000: cells of 363 pixels, the last one 370 wide.
  const int width = 4000, height = 22;
  std::vector<int32_t> planes(144 * 4);
  for (int row = 0; row < 12; ++row) {
    // Only the last grid column is raised, by as much as the last cell is wide, so the gain climbs
    // by 1 per pixel there. All rows are alike, which keeps the vertical step out of the result.
    for (int g = 0; g < 12; ++g) planes[static_cast<size_t>(row * 12 + g)] = g == 11 ? 1024 + 370 : 1024;
  }
  std::vector<uint16_t> map(static_cast<size_t>(width * height));
  LscResult result{12, 12, planes.data(), map.data()};
  lsc_expand_gain_map(width, height, 3, &result);  // RGGB: (even, even) is R = plane 0
  EXPECT_EQ(map[3628], 1024);
  EXPECT_EQ(map[3630], 1024);  // first pixel of the last cell
  // 369/370 of the way: 1393 (1392 by single-precision truncation), not past the end.
  EXPECT_GE(map[3998], 1391);
  // Column 3998 lies 368 pixels into the last cell, so the exact gain is 1024 + 368 = 1392. The
  // two bounds allow for one unit lost when the float is truncated.
  EXPECT_LE(map[3998], 1392);
  // An odd width: the Bayer channel follows the column's parity, the last column included.
  for (int g = 0; g < 144; ++g) planes[static_cast<size_t>(144 + g)] = 2000;  // plane Gr
  std::vector<uint16_t> odd(static_cast<size_t>(37 * 23));
  LscResult oddResult{12, 12, planes.data(), odd.data()};
  lsc_expand_gain_map(37, 23, 3, &oddResult);
  EXPECT_EQ(odd[1], 2000);                    // (0, 1): Gr
  EXPECT_EQ(odd[35], 2000);                   // (0, 35): Gr
  // Width 37: cells of 3 pixels, the last one 7 wide; (0, 36) is R, 6/7 of the way to 1394.
  EXPECT_EQ(odd[36], 1341);
  // The height of 23 makes row 22 the last one. It is even, so the R plane applies again and the
  // value equals that of row 0.
  EXPECT_EQ(odd[37 * 22 + 36], 1341);         // last pixel: R again (even row, even column)
  EXPECT_EQ(odd[37 * 21 + 36], 1024);         // odd row, even column: Gb, all zero -> 1024
  // Narrower than the grid: one-pixel cells, no division by zero.
  std::vector<uint16_t> small(5 * 5);
  LscResult tiny{12, 12, planes.data(), small.data()};
  lsc_expand_gain_map(5, 5, 3, &tiny);
  EXPECT_EQ(small[0], 1024);
}

// The map pixel by pixel as the interpolation is stated, against the row-organised
// expansion, on one thread and in bands of rows on three.
TEST(LoaderLsc, MapMatchesThePixelFormula) {
  // The fixed seed gives the same planes on each run, so a mismatch can be reproduced. Gains from
  // 0 to 4000 lie on both sides of 1024 and so exercise the floor as well.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> gain(0, 4000);
  std::vector<int32_t> planes(144 * 4);
  for (int32_t& p : planes) p = gain(rng);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    BandWorkers workers(threads);
    // The binding is declared after the workers it points to, so it is released before they are
    // destroyed.
    const BandBinding bound(&workers);
    for (int pattern : {0, 2, 3}) {
      // The sizes cover an odd width and height, a wide image whose cells are one row high (13 /
      // 11), and an image with small cells both ways. Each side must be at least 11, or the
      // reference below would divide by zero.
      for (const auto& size : {std::pair<int, int>{131, 77}, {4000, 13}, {64, 54}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " pattern " + std::to_string(pattern));
        std::vector<uint16_t> map(static_cast<size_t>(w * h));
        LscResult result{12, 12, planes.data(), map.data()};
        lsc_expand_gain_map(w, h, pattern, &result);
        const int sx = w / 11, sy = h / 11;
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const float scaleX = 1.0f / static_cast<float>(sx), scaleY = 1.0f / static_cast<float>(sy);
            // The limit of 10 keeps the pixels of the remainder in the last cell, so that the
            // index gx + 1 stays inside the 12 grid columns.
            const int gx = std::min(static_cast<int>(static_cast<float>(x) * scaleX), 10);
            const int gy = std::min(static_cast<int>(static_cast<float>(y) * scaleY), 10);
            // The last cell is wider than the others, so it needs its own scale; with the common
            // one the fraction would pass 1 and run beyond the last grid point.
            const float cellX = gx == 10 ? 1.0f / static_cast<float>(w - 10 * sx) : scaleX;
            const float cellY = gy == 10 ? 1.0f / static_cast<float>(h - 10 * sy) : scaleY;
            const int32_t* plane = planes.data() + 144 * bayer_channel_index(pattern, y, x);
            const float fx = static_cast<float>(x - gx * sx) * cellX;
            const float fy = static_cast<float>(y - gy * sy) * cellY;
            const float tl = static_cast<float>(plane[gy * 12 + gx]), tr = static_cast<float>(plane[gy * 12 + gx + 1]);
            const float bl = static_cast<float>(plane[(gy + 1) * 12 + gx]),
                        br = static_cast<float>(plane[(gy + 1) * 12 + gx + 1]);
            // The two horizontal results are cut to integers before the vertical step. The
            // comparison is exact, so this reference has to truncate at the same places as the
            // expansion.
            const int top = static_cast<int>(tl * (1 - fx) + tr * fx);
            const int bottom = static_cast<int>(bl * (1 - fx) + br * fx);
            int v = static_cast<int>(static_cast<float>(top) * (1 - fy) + static_cast<float>(bottom) * fy);
            if (v < 1024) v = 1024;
            // The second half of the condition runs only on a mismatch. It counts all of them but
            // reports just the first four, so a broken map does not flood the output.
            if (map[static_cast<size_t>(y * w + x)] != v && ++mismatches < 5) {
              ADD_FAILURE() << "(" << y << ", " << x << "): " << map[static_cast<size_t>(y * w + x)] << " != " << v;
            }
          }
        }
        EXPECT_EQ(mismatches, 0);
      }
    }
  }
}

TEST(LoaderLsc, UnopenableFilesEndTheRun) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  TempDir dir;
  write_lsc(dir);
  const std::string cfg = dir.file("cfg");
  struct Row {
    const char* what;
    std::string list;
    std::string message;
  };
  // A folder in place of a file is a case of its own, tested once for the list and once for a
  // table.
  std::filesystem::create_directories(dir.file("cfg/folder"));
  // The name alone exceeds the path limit, so the reader has to report the length instead of
  // trying to open the file.
  const std::string longName(300, 'n');
  std::string longList = "L0 1 1 " + longName + "\n";
  const Row rows[] = {
      // The death test runs in a fresh process with a folder of its own: match the tail.
      {"missing list", dir.file("cfg/none.txt"), "open \\(/.*/cfg/none.txt\\) error"},
      {"list is a folder", dir.file("cfg/folder"), "open \\(/.*/cfg/folder\\) error"},
      {"missing table", dir.write_text("cfg/l2.txt", "L0 1 1 absent.txt\n"), "open \\(/.*/cfg/absent.txt\\) error"},
      {"table is a folder", dir.write_text("cfg/l3.txt", "L0 1 1 folder\n"), "open \\(/.*/cfg/folder\\) error"},
      {"name too long", dir.write_text("cfg/l4.txt", longList), "path too long: /.*/cfg/n+"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh holder for each row also releases whatever a failed read had already allocated.
    LscHolder h;
    ConsoleCapture out;
    // The failure comes back as the return value kStepFailed, and the cause is printed on the
    // console, where the pattern is then searched for.
    EXPECT_EQ(read_lsc_tables(cfg.c_str(), r.list.c_str(), &h.set, LscGridPreset{12, 12, 716}, 16), kStepFailed);
    EXPECT_TRUE(std::regex_search(out.text(), std::regex(r.message))) << out.text();
  }
}

TEST(LoaderLsc, ShortFilesHoldDefinedValues) {
  TempDir dir;
  write_lsc(dir);
  // Replaces one of the full tables with six numbers: a whole first line and half of the second.
  // Indices 0 to 5 are filled, and index 6 is the first one without a value.
  dir.write_text("cfg/t2.txt", "1100 1200 1300 1400\n1500 1600\n");
  LscHolder h;
  const std::string cfg = dir.file("cfg");
  read_lsc_tables(cfg.c_str(), dir.file("cfg/list.txt").c_str(), &h.set, LscGridPreset{12, 12, 716}, 64 * 54);
  EXPECT_EQ(h.set.tables[2][0], 1100);
  EXPECT_EQ(h.set.tables[2][4], 1500);
  EXPECT_EQ(h.set.tables[2][5], 1600);
  EXPECT_EQ(h.set.tables[2][6], 0);  // the scan stopped: the rest stays zero
  EXPECT_EQ(h.set.tables[2][4 * 143], 0);
}

// ---------------------------------------------------------------------------
namespace {

// Writes one channel of a table with value + k at point k, so the last of the 289 points holds
// value + 288. By default the opening bracket stands apart from the first number; attachedClose
// decides whether the closing one touches the last number.
std::string samples(const std::string& name, int value, const std::string& open = "= [", bool attachedClose = true) {
  std::string s = name + " " + open + "\n";
  for (int k = 0; k < kLsc2GridPoints; ++k) {
    s += std::to_string(value + k);
    s += k == kLsc2GridPoints - 1 ? (attachedClose ? "];" : " ];") : ", ";
    if (k % 17 == 16) s += "\n";
  }
  return s + "\n";
}

// The four channels start 1000 apart, so a value shows which channel it came from. The size lines
// mix commas and blanks and hold a negative number and one too large for 32 bits, to exercise the
// number scan.
std::string lsc2_table(int base, const std::string& percentage, const std::string& redOpen = "= [") {
  return "LSC_SECT_SIZE_X = [120, 120, 120 120 -120 120 8 0];\nLSC_SECT_SIZE_Y = [1 2 3 4 5 6 7 1000000000000]\n" +
         percentage + "\n" + samples("LSC_SAMPLES_red", base, redOpen) +
         samples("LSC_SAMPLES_greenAtRedLine", base + 1000) + samples("LSC_SAMPLES_greenAtBlueLine", base + 2000, "= [", false) +
         samples("LSC_SAMPLES_blue", base + 3000);
}

// For calibrations filled by read_lsc2_calib, which allocates the buffers. Tests that point
// samples at their own vectors use a plain zeroed block.
struct Lsc2Holder {
  Lsc2Calib calib{};
  ~Lsc2Holder() { free_lsc2_calib(&calib); }
};

// The log is written under a relative name, so the process has to work inside the temporary
// folder. Declared after the TempDir, the object restores the previous folder before the TempDir
// is destroyed.
class InFolder {
 public:
  explicit InFolder(const TempDir& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace

TEST(LoaderLsc2, CalibrationTextSections) {
  struct Row {
    const char* what;
    std::string text;
    int lights;
    int32_t ratioR1;
    float vig00;
    int damp;
    std::string path1;
  };
  // Sections may come in any order, and a missing one leaves its defaults, such as a vignetting of
  // 100. Ratios count in 256ths, so 1.5 gives 384. The light count is limited to 8. Each light has
  // two name and path pairs, which makes paths[3] the second table of light 1.
  const Row rows[] = {
      {"all sections", "//light_num 2\n//rgain-bgain\n1.5 0.5\n2.0 0.25\n//lightname-path\nA_100 a.txt\nA_70 b.txt\n"
                       "D_100 c.txt\nD_70 sub\\d.txt\n//gain-vig\n1 2 4 6 90 80 70 60\n1 2 4 6 1 2 3 4\n"
                       "//lsc2-damp-enable 1\n", 2, 512, 90, 1, "cfg/sub/d.txt"},
      {"reordered, no gain-vig", "junk //lsc2-damp-enable 0 //light_num 2 //lightname-path A a B b C c D d "
                                 "//rgain-bgain 1 1 1.5 1", 2, 384, 100, 0, "cfg/d"},
      {"count before nothing else", "//rgain-bgain 1 1 //light_num 1", 1, 0, 100, 0, ""},
      {"count 9", "//light_num 9", 8, 0, 100, 0, ""},
      {"no lights", "", 0, 0, 100, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto c = zeroed<Lsc2Calib>();
    char paths[kLsc2MaxTables][kLsc2PathBytes] = {};
    parse_lsc2_calib_text(r.text.c_str(), c.get(), "cfg", paths);
    EXPECT_EQ(c->lightCount, r.lights);
    EXPECT_EQ(c->ratioR[1], r.ratioR1);
    EXPECT_FLOAT_EQ(c->vignetting[0][0], r.vig00);
    EXPECT_FLOAT_EQ(c->gainPoints[0][3], 6);
    EXPECT_EQ(c->dampEnabled, r.damp);
    EXPECT_STREQ(paths[3], r.path1.c_str());
  }
  // Names over 254 characters and paths over 255 make the table unopenable.
  auto c = zeroed<Lsc2Calib>();
  char paths[kLsc2MaxTables][kLsc2PathBytes] = {};
  const std::string text = "//light_num 1 //lightname-path " + std::string(255, 'n') + " a.txt ok " + std::string(260, 'p');
  parse_lsc2_calib_text(text.c_str(), c.get(), "cfg", paths);
  // The first entry has a name of 255 letters: the name is cut to 254 and its path is cleared,
  // although a.txt itself is short. The second has a short name but a path of 260 letters, so only
  // the path is lost.
  EXPECT_EQ(std::string(c->names[0]), std::string(254, 'n'));
  EXPECT_STREQ(paths[0], "");
  EXPECT_STREQ(paths[1], "");
  EXPECT_STREQ(c->names[1], "ok");
}

TEST(LoaderLsc2, TableTokens) {
  struct Row {
    const char* what;
    std::string text;
    int32_t red0, redLast, blueLast;
    float percentage;
  };
  // The last row joins the bracket to a number. The red table is then skipped and stays zero,
  // while the channels after it are still read.
  const Row rows[] = {
      {"plain", lsc2_table(1000, "LSC_Compensation_Percentage = 70;"), 1000, 1288, 4288, 70},
      {"percentage without =", lsc2_table(1000, "LSC_Compensation_Percentage 85"), 1000, 1288, 4288, 85},
      {"bracket attached to the first value", lsc2_table(1000, "", "= [1000,"), 0, 0, 4288, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto c = zeroed<Lsc2Calib>();
    std::vector<int32_t> tables[4];
    for (int k = 0; k < 4; ++k) {
      // The parser writes through pointers held in the calibration, so the test provides 289
      // entries per channel and keeps them alive past the call.
      tables[k].assign(kLsc2GridPoints, 0);
      c->samples[0][k] = tables[k].data();
    }
    parse_lsc2_table_text(r.text.c_str(), c.get(), 0, true);
    EXPECT_EQ(tables[0][0], r.red0);
    EXPECT_EQ(tables[0][kLsc2GridPoints - 1], r.redLast);
    EXPECT_EQ(tables[2][kLsc2GridPoints - 1], 2000 + 1288);  // separate "];"
    EXPECT_EQ(tables[3][kLsc2GridPoints - 1], r.blueLast);
    EXPECT_FLOAT_EQ(c->percentage[0], r.percentage);
    // The size line contains -120 in fifth place, yet 120 is expected there: the scan drops the
    // sign.
    const int32_t widths[8] = {120, 120, 120, 120, 120, 120, 8, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(c->sectorWidth[k], widths[k]) << k;
    EXPECT_EQ(c->sectorHeight[6], 7);
    EXPECT_EQ(c->sectorHeight[7], 2147483647);  // saturated at 32 bits
  }
}

TEST(LoaderLsc2, ReadFindSetAndLog) {
  TempDir dir;
  InFolder here(dir);
  dir.write_text("cfg/calib.txt",
                 "//light_num 2\n//rgain-bgain\n1.0 1.0\n2.0 0.5\n//lightname-path\nA_100 a.txt\nA_70 b.txt\n"
                 "D_100 c.txt\nD_70 missing.txt\n//lsc2-damp-enable 1\n");
  dir.write_text("cfg/a.txt", lsc2_table(1000, "LSC_Compensation_Percentage = 100"));
  dir.write_text("cfg/b.txt", lsc2_table(2000, "LSC_Compensation_Percentage = 70"));
  dir.write_text("cfg/c.txt", lsc2_table(3000, "LSC_Compensation_Percentage = 100"));
  Lsc2Holder h;
  ConsoleCapture out;
  const std::string cfg = dir.file("cfg");
  read_lsc2_calib(cfg.c_str(), dir.file("cfg/calib.txt").c_str(), &h.calib, Lsc2GridPreset{17, 17}, 64, 54);
  // The fourth table is missing, but the read goes on and the other tables stay usable. Only this
  // table's flag remains 0.
  EXPECT_EQ(out.text(), "fail to open " + cfg + "/missing.txt\n");
  EXPECT_EQ(h.calib.tableRead[2], 1);
  EXPECT_EQ(h.calib.tableRead[3], 0);

  int32_t light = -1;
  // The sums are turned into ratios in 256ths: 2048 / 1024 gives 512 and 512 / 1024 gives 128.
  // Light 1, listed as 2.0 and 0.5, matches them exactly.
  find_nearest_lsc2_light(&light, &h.calib, 2048, 512, 1024, 1024);  // ratios 512 and 128: light 1
  EXPECT_EQ(light, 1);
  find_nearest_lsc2_light(&light, &h.calib, 1024, 1024, 1024, 1024);
  EXPECT_EQ(light, 0);

  // Logging has to be switched on before the register updates below, as the end of the test
  // compares the text they write.
  h.calib.debugLog = 1;
  auto regs = zeroed<IspRegs>();
  ImageHeaderCommon image{};
  // ISO 300 with the default curve: target 100 -> table 0 alone; first call: no damping.
  set_lsc2_regs(&image, regs.get(), &h.calib, 300, 0, 0.5f);
  EXPECT_EQ(image.lsc2GainPlane, h.calib.gainBuffer);
  EXPECT_EQ(regs->lsc2.gridRows, 17);
  // The gradient is 32768 divided by the sector size, limited to 4095: size 120 gives 273, and
  // size 8 would give 4096 and is capped. Size 0 gives 0 instead of a division.
  EXPECT_EQ(regs->lsc2.gradX[0], 273);
  EXPECT_EQ(regs->lsc2.gradX[6], 4095);
  EXPECT_EQ(regs->lsc2.gradX[7], 0);
  EXPECT_EQ(regs->lsc2.gradY[0], 4095);  // size 1
  // The damping factor of 0.5 has no effect here, because no earlier result exists to mix with.
  EXPECT_EQ(regs->lsc2.gain[0][0], 1000);
  EXPECT_EQ(regs->lsc2.gain[3][288], 4288);
  // Target 85 between 100 and 70: w = 0.5, blend 1500; damped 1000 x 0.5 + 1500 x 0.5 = 1250.
  for (float& v : h.calib.vignetting[0]) v = 85;
  set_lsc2_regs(&image, regs.get(), &h.calib, 300, 0, 0.5f);
  EXPECT_EQ(regs->lsc2.gain[0][0], 1250);
  // Light 1 lacks its second table: blend, damping and log are left out.
  set_lsc2_regs(&image, regs.get(), &h.calib, 300, 1, 0.0f);
  // The gains are still those of the previous call, so an incomplete light leaves the last valid
  // result in place.
  EXPECT_EQ(regs->lsc2.gain[0][0], 1250);
  std::ifstream log("stategyResult.txt");
  std::stringstream text;
  text << log.rdbuf();
  // Three updates but two log lines, since the skipped one writes nothing. The second line shows
  // the values after damping.
  EXPECT_EQ(text.str(),
            "select A_100(1.000000),A_70(0.000000) df(0.000000) lsc para:1000,1001;2000,2001;3000,3001;4000,4001\n"
            "select A_100(0.500000),A_70(0.500000) df(0.500000) lsc para:1250,1251;2250,2251;3250,3251;4250,4251\n");
}

TEST(LoaderLsc2, UnreadableFilesLeaveNoTables) {
  TempDir dir;
  const std::string cfg = dir.file("cfg");
  {
    Lsc2Holder h;
    ConsoleCapture out;
    read_lsc2_calib(cfg.c_str(), dir.file("cfg/none.txt").c_str(), &h.calib, Lsc2GridPreset{17, 17}, 8, 8);
    EXPECT_EQ(out.text(), "open (" + dir.file("cfg/none.txt") + ") error\n");
    EXPECT_EQ(h.calib.lightCount, 0);
    // The gain buffer exists even without a calibration, so the image header can be given a valid
    // pointer.
    EXPECT_NE(h.calib.gainBuffer, nullptr);
    int32_t light = -1;
    find_nearest_lsc2_light(&light, &h.calib, 1024, 1024, 1024, 1024);
    // With no lights to compare, the result is 0 rather than the -1 it started with.
    EXPECT_EQ(light, 0);
    auto regs = zeroed<IspRegs>();
    // A preset gain shows that an update without tables leaves the register gains alone, while the
    // plane pointer in the image header is still set.
    regs->lsc2.gain[0][0] = 77;
    ImageHeaderCommon image{};
    set_lsc2_regs(&image, regs.get(), &h.calib, 100, 0, 0.0f);
    EXPECT_EQ(regs->lsc2.gain[0][0], 77);
    EXPECT_EQ(image.lsc2GainPlane, h.calib.gainBuffer);
  }
  {
    // Here the very first table is absent. The message differs from the one for a later table, and
    // nothing is printed about b.txt.
    dir.write_text("cfg/calib.txt", "//light_num 1 //lightname-path A a.txt B b.txt");
    Lsc2Holder h;
    ConsoleCapture out;
    read_lsc2_calib(cfg.c_str(), dir.file("cfg/calib.txt").c_str(), &h.calib, Lsc2GridPreset{17, 17}, 8, 8);
    EXPECT_EQ(out.text(), "open (" + cfg + "/a.txt) error\n");
    // No sample buffer is left behind for light 0, so a null pointer marks a calibration without
    // tables.
    EXPECT_EQ(h.calib.samples[0][0], nullptr);
  }
}
