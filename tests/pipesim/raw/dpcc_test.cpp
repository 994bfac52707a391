// DPCC: presets by mode, the streaming kernel against a literal model of the
// line-buffer engine and the judgement, single defects, write-back, borders,
// wide frames and the module's format rules.

#include <gtest/gtest.h>

#include "../console_capture.h"
#include "pipesim/raw/dpcc.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// ---- a literal model of the rules -----------------------------------------
int ref_median4(int a, int b, int c, int d) {
  // The median of an even count is the mean of the middle two, rounded down: levels 100, 101, 102,
  // 103 give 203 / 2 = 101.
  std::vector<int> v{a, b, c, d};
  std::sort(v.begin(), v.end());
  return (v[1] + v[2]) / 2;
}
int ref_median8(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return (v[3] + v[4]) / 2;
}
// A negative difference gives one less than its size, as inverting its bits would: -5 becomes 4
// and -1 becomes 0. A plain absolute value would differ from the kernel at the thresholds.
int act_of(int d) { return d >= 0 ? d : -d - 1; }

// Judges the centre of a 5 x 5 window. It ranks the nine same-colour samples, then runs the
// enabled methods of each parameter set in use. Within a set all enabled methods must agree;
// between sets one is enough. A defective sample is replaced by the value at a chosen rank, others
// are returned as they are.
int reference_judge(const int w[5][5], bool green, const int32_t* P) {
  auto at = [&](int dy, int dx) { return w[2 + dy][2 + dx]; };
  // The tests work on levels, the samples without their low four bits. Only the value returned at
  // the end has full precision.
  auto lv = [&](int dy, int dx) { return at(dy, dx) >> 4; };
  // Both lists hold the centre at index 4 and opposite neighbours at i and 8 - i. The method
  // formulas rely on these positions, so the order must not change.
  const int g[9][2] = {{1, 1}, {2, 0}, {1, -1}, {0, 2}, {0, 0}, {0, -2}, {-1, 1}, {-2, 0}, {-1, -1}};
  const int rb[9][2] = {{2, 2}, {2, 0}, {2, -2}, {0, 2}, {0, 0}, {0, -2}, {-2, 2}, {-2, 0}, {-2, -2}};
  const auto& q = green ? g : rb;
  int L[9], V[9];
  for (int i = 0; i < 9; ++i) {
    L[i] = lv(q[i][0], q[i][1]);
    V[i] = at(q[i][0], q[i][1]);
  }
  int rank[9], sortedL[9], sortedV[9];
  for (int i = 0; i < 9; ++i) {
    rank[i] = 0;
    // Later samples count only when strictly lower, earlier ones also when equal. Ties thus keep
    // list order and the ranks are a permutation of 0..8, so each sorted slot is filled once. The
    // full values are sorted by level too, not by their low bits.
    for (int j = i + 1; j < 9; ++j) rank[i] += L[j] < L[i];
    for (int j = 0; j < i; ++j) rank[i] += L[j] <= L[i];
    sortedL[rank[i]] = L[i];
    sortedV[rank[i]] = V[i];
  }
  const int rc = rank[4], c = L[4];
  // The middle rank 4 counts as dark.
  const bool bright = rc >= 5;
  // The class comes from the median level, and it scales the minimum spread of method 5. A median
  // level of 104 gives 104 >> 5 = 3, class 1.
  const int M = sortedL[4] >> 5;
  const int cls = M < 3 ? 0 : M == 3 ? 1 : M == 4 ? 2 : 3;
  const int colour = green ? 0 : 1;
  bool defective = false;
  for (int k = 0; k < 3; ++k) {
    if (!((P[2] >> k) & 1)) continue;
    // A set takes 19 words, so the three start at words 7, 26 and 45.
    const int base = 7 + 19 * k;  // enable word; parameters follow
    // Parameters come in pairs, the green word first and the one for red and blue right after it.
    auto par = [&](int offset) { return P[base + 1 + offset + colour]; };
    bool enabled[6];
    // Green uses bits 0 to 5 and red/blue bits 8 to 13. 0x2727 turns on methods 0, 1, 2 and 5 for
    // both.
    for (int n = 0; n < 6; ++n) enabled[n] = (P[base] >> (n + (green ? 0 : 8))) & 1;
    // A method that is off, or has no test below, counts as passed. A set in use with no method
    // enabled therefore flags every sample.
    bool flags = true;
    if (enabled[0]) {
      int nearV, farV, r1, r2;
      if (green) {
        nearV = ref_median4(L[0], L[2], L[6], L[8]);
        farV = ref_median8({lv(-2, -2), lv(-2, 0), lv(-2, 2), lv(0, -2), lv(0, 2), lv(2, -2), lv(2, 0), lv(2, 2)});
        r1 = nearV;
        r2 = farV;
      } else {
        nearV = ref_median4(L[1], L[3], L[5], L[7]);
        farV = ref_median4(L[0], L[2], L[6], L[8]);
        const int g4 = ref_median4(lv(-1, 0), lv(0, -1), lv(0, 1), lv(1, 0));
        const int g8 = ref_median8({lv(-2, -1), lv(-2, 1), lv(-1, -2), lv(-1, 2), lv(1, -2), lv(1, 2), lv(2, -1), lv(2, 1)});
        // At red and blue the gap between near and far also takes in the green samples around,
        // while the centre is still compared with its own colour only.
        r1 = (g4 + nearV) >> 1;
        r2 = (g8 + farV) >> 1;
      }
      bool f;
      // The centre must lie above both medians, and its excess over the near one must beat the
      // near-far gap times the factor. For green with near 100, far 98 and factor 4 the level must
      // pass 108. A negative gap flags at once.
      if (c > nearV && c > farV) {
        // The dark case below mirrors this with the signs turned; a centre between the two medians
        // does not pass.
        f = (r1 - r2) < 0 || (r1 - r2) * (par(4) & 0xFF) < c - nearV;
      } else if (c <= nearV && c <= farV) {
        f = (r2 - r1) < 0 || (r2 - r1) * (par(4) & 0xFF) < nearV - c;
      } else {
        f = false;
      }
      flags = flags && f;
    }
    if (enabled[1]) {
      // Activity is taken from neighbours alone, so the defect cannot raise its own limit.
      const int act = (act_of(L[2] - L[0]) + act_of(L[6] - L[0]) + act_of(L[7] - L[1]) + act_of(L[8] - L[2]) +
                       act_of(L[5] - L[3]) + act_of(L[8] - L[6])) >> 2;
      // The smallest of the four curvatures counts, so the centre must stand out along every line
      // through it. A sample on a thin line or an edge is close to its neighbours in one direction
      // and is kept.
      const int curv = std::min({act_of((2 * c - L[1] - L[7]) >> 1), act_of((2 * c - L[0] - L[8]) >> 1),
                                 act_of((2 * c - L[3] - L[5]) >> 1), act_of((2 * c - L[2] - L[6]) >> 1)});
      // The product is cut to 16 bits before the shift, so a large one wraps. The factor counts
      // sixteenths: activity 10, factor 8 and threshold 20 give (80 >> 4) + 20 = 25, and the
      // curvature must exceed that.
      const uint16_t lim = static_cast<uint16_t>((static_cast<uint16_t>(act * par(2)) >> 4) + par(0));
      flags = flags && curv > lim;
    }
    if (enabled[2]) {
      // The top rank 8 is handled as rank 0. With a limit of 2, ranks 0, 1, 7 and 8 pass and 2 to
      // 6 do not.
      const int r = rc == 8 ? 0 : rc, t = par(10) & 0xFF, top = t > 0 ? 8 - t : 0;
      flags = flags && (r < t || r > top);
    }
    if (enabled[5]) {
      int e = par(14);
      e = cls == 0 ? (e * 3) >> 3 : cls == 1 ? e >> 1 : cls == 2 ? (e * 3) >> 2 : e;
      const int f = par(10) & 0xFF;
      // The limit also indexes the sorted list from both ends, so it must not exceed 8.
      const int hi = sortedL[8 - f], lo = sortedL[f];
      int spread = (hi - lo) & 0xFF;
      if (spread < (e & 0xFF)) spread = e & 0xFF;
      // The factor counts eighths. With preset 0, neighbours 100..107 and a centre of 150, hi is
      // 106 and lo 102. The spread of 4 is raised to 20 >> 1 = 10, and (10 * 12) >> 3 = 15 is less
      // than 150 - 102, so the sample is flagged.
      flags = flags && (bright ? ((spread * P[base + 18]) >> 3) < c - lo : ((spread * P[base + 17]) >> 3) < hi - c);
    }
    defective = defective || flags;
  }
  // Bit 4 of word 3 switches the replacement on; without it the judgement has no effect on the
  // output.
  if (!defective || !(P[3] & 16)) return at(0, 0);
  // Word 6 names the set whose rank limit is used for the replacement. This may be another set
  // than the one that flagged the sample, and values other than 1 and 2 mean set 0.
  const int sel = P[6] == 1 ? 1 : P[6] == 2 ? 2 : 0;
  const int r = P[7 + 19 * sel + 1 + 10 + colour] & 0xFF;
  return bright ? sortedV[8 - r] : sortedV[r];
}

// The engine as described: steps (i, j) over 0..H+1 x 0..W+1, the sample at
// (i - 2, j - 2) judged; rows above come from the output when written back.
std::vector<uint16_t> reference_dpcc(const std::vector<uint16_t>& in, int W, int H, int pattern, const int32_t* P) {
  std::vector<uint16_t> out(in.size());
  const bool wb = P[5] != 0;
  const bool green00 = pattern == 1 || pattern == 2;
  auto is_green = [&](int y, int x) { return ((y + x) % 2 == 0) == green00; };
  // Positions outside the frame move by an even distance, -1 to 1 and n to n - 2, so they keep
  // their colour in the mosaic.
  auto sub = [](int v, int n) { return v == -1 ? 1 : v == -2 ? 0 : v == n ? n - 2 : v == n + 1 ? n - 1 : v; };
  for (int i = 0; i <= H + 1; ++i) {
    for (int j = 0; j <= W + 1; ++j) {
      // The first two rows and columns of steps judge nothing. After them each sample is judged
      // once, in raster order, which write-back depends on.
      if (i < 2 || j < 2) continue;
      const int y = i - 2, x = j - 2;
      int w[5][5];
      for (int dy = -2; dy <= 2; ++dy) {
        const int ry = y + dy;
        // A substituted row is read from the input even with write-back on, because below row y
        // the output is not yet written.
        const bool substituted = ry < 0 || ry >= H;
        // From a size of 2 up the substitution already lands inside the frame; the clamp matters
        // for a size of 1.
        const int sy = std::clamp(sub(ry, H), 0, H - 1);
        for (int dx = -2; dx <= 2; ++dx) {
          const int sx = std::clamp(sub(x + dx, W), 0, W - 1);
          bool fromOut = false;
          if (wb && !substituted) {
            if (dy == -2) fromOut = true;
            // A column that is green in row y is red or blue in the row above. So only red and
            // blue samples of row y - 1 come from the output, and its green ones from the input.
            if (dy == -1) fromOut = is_green(y, sx);
          }
          w[dy + 2][dx + 2] = fromOut ? out[sy * W + sx] : in[sy * W + sx];
        }
      }
      out[y * W + x] = static_cast<uint16_t>(reference_judge(w, is_green(y, x), P));
    }
  }
  return out;
}

std::vector<int32_t> preset(int32_t mode) {
  std::vector<int32_t> p(kDpccParamWords, 0);
  dpcc_apply_preset(p.data(), mode);
  return p;
}

// ---------------------------------------------------------------------------
TEST(PipesimRawDpcc, PresetsByMode) {
  struct Case {
    int32_t mode, code, enables, m1Threshold, rankLimit, minSpread;
  };
  // Modes 2 and 3 have presets of their own. The others tried, negative and large ones among them,
  // all end at 0x8000.
  const Case cases[] = {{0, 0x8000, 0x2727, 20, 2, 20},  {1, 0x8000, 0x2727, 20, 2, 20},
                        {-1, 0x8000, 0x2727, 20, 2, 20}, {-70000, 0x8000, 0x2727, 20, 2, 20},
                        {4, 0x8000, 0x2727, 20, 2, 20},  {99, 0x8000, 0x2727, 20, 2, 20},
                        {2, 0x8002, 0x2727, 16, 3, 0},   {3, 0x8003, 0x2525, 14, 3, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<int32_t> p(kDpccParamWords, -7);  // words a preset does not name keep their value
    dpcc_apply_preset(p.data(), c.mode);
    EXPECT_EQ(p[0], c.code);
    // Set use 2 selects the middle set alone. Its words start at 26, so those are the parameters
    // checked below.
    EXPECT_EQ(p[2], 2);
    EXPECT_EQ(p[3], 19);
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[5], 1);
    EXPECT_EQ(p[6], 1);
    EXPECT_EQ(p[26], c.enables);
    EXPECT_EQ(p[27], c.m1Threshold);
    EXPECT_EQ(p[37], c.rankLimit);
    EXPECT_EQ(p[38], c.rankLimit);
    EXPECT_EQ(p[41], c.minSpread);
    EXPECT_EQ(p[43], 12);
    EXPECT_EQ(p[44], 12);
    // Words 7 and 45 open the first and the last set, which the presets leave as they were.
    EXPECT_EQ(p[7], -7);
    EXPECT_EQ(p[45], -7);
    // 0x2525 has method 1 off for both colours, and this preset leaves the red/blue threshold
    // unwritten.
    EXPECT_EQ(p[28], c.code == 0x8003 ? -7 : c.m1Threshold);
  }
}

TEST(PipesimRawDpcc, KernelMatchesTheLiteralEngine) {
  struct Shape {
    int width, height;
  };
  // The small shapes matter most: with a width of 3 or a height of 2, every window reaches over a
  // border.
  const Shape shapes[] = {{64, 48}, {70, 48}, {33, 21}, {5, 5}, {3, 7}, {9, 2}};
  uint32_t seed = 40;
  for (const Shape& s : shapes) {
    for (int pattern = 0; pattern < 5; ++pattern) {
      for (int mode : {0, 2, 3}) {
        for (int writeBack : {1, 0}) {
          SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pattern " << pattern << " mode " << mode
                                          << " write-back " << writeBack);
          auto p = preset(mode);
          p[5] = writeBack;
          const auto frame = seeded_frame(s.width, s.height, 12, ++seed);
          std::vector<uint16_t> out(frame.size());
          EXPECT_EQ(dpcc_kernel(frame.data(), out.data(), s.width, s.height, pattern, p.data()), 0);
          EXPECT_EQ(out, reference_dpcc(frame, s.width, s.height, pattern, p.data()));
        }
      }
    }
  }
}

// Records no preset writes: any set use, enable bits of all six methods for
// both colours, every rank selector, with and without rank replacement. Words
// that only presets of their own could give a meaning (methods 3 and 4, the
// fixed set of set-use bit 3, the alternative neighbourhood of word 4) have no
// effect: those methods count as passed. The kernel reads the record once per
// frame; the literal engine reads it for every sample.
TEST(PipesimRawDpcc, KernelMatchesTheLiteralEngineForAnyRecord) {
  std::mt19937 rng(77);
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  int changed = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<int32_t> p(kDpccParamWords, 0);
    p[0] = 0x8000;
    p[2] = pick(0, 15);
    // 3 lacks the replacement bit that 19 has, so in every third round the output must equal the
    // input.
    p[3] = round % 3 == 0 ? 3 : 19;
    p[4] = pick(0, 1);
    p[5] = pick(0, 1);
    // -1, 0 and 3 all have to fall back to set 0.
    p[6] = pick(-1, 3);
    for (int k = 0; k < 3; ++k) {
      const int base = 7 + 19 * k;
      p[base] = pick(0, 0x3F3F);
      for (int colour = 0; colour < 2; ++colour) {
        p[base + 1 + colour] = pick(0, 40);       // method 1 threshold
        p[base + 3 + colour] = pick(0, 40);       // method 1 factor
        // Values above 255 show that only the low byte is used.
        p[base + 5 + colour] = pick(0, 300);      // method 0 factor (low 8 bits)
        p[base + 11 + colour] = pick(0, 8);       // rank limit
        p[base + 15 + colour] = pick(0, 300);     // method 5 minimum spread
      }
      p[base + 17] = pick(0, 40);
      p[base + 18] = pick(0, 40);
    }
    const int W = 23 + round % 5, H = 9 + round % 4, pattern = round % 5;
    auto frame = seeded_frame(W, H, 12, 500 + round);
    std::vector<uint16_t> out(frame.size());
    dpcc_kernel(frame.data(), out.data(), W, H, pattern, p.data());
    EXPECT_EQ(out, reference_dpcc(frame, W, H, pattern, p.data()));
    // Counts the rounds that altered the frame. Without it the comparison could pass on records
    // that never replace anything. Eight of the 24 rounds have replacement off, so at most 16 can
    // count.
    changed += out != frame;
  }
  EXPECT_GE(changed, 8) << "records with rank replacement change samples";
}

// Flat field of 1600 (level 100); the eight same-colour neighbours of the sample
// at (8, 9) (green in RGGB) get levels 100..107 in turn.
std::vector<uint16_t> field_with_neighbours(int W, int H, int cy, int cx, bool green) {
  std::vector<uint16_t> f(static_cast<size_t>(W) * H, 1600);
  const int g[8][2] = {{1, 1}, {2, 0}, {1, -1}, {0, 2}, {0, -2}, {-1, 1}, {-2, 0}, {-1, -1}};
  const int rb[8][2] = {{2, 2}, {2, 0}, {2, -2}, {0, 2}, {0, -2}, {-2, 2}, {-2, 0}, {-2, -2}};
  for (int k = 0; k < 8; ++k) {
    const auto& d = green ? g[k] : rb[k];
    // A step of 16 is one level, so the eight neighbours have distinct ranks and the replacement
    // shows which one was taken.
    f[(cy + d[0]) * W + cx + d[1]] = static_cast<uint16_t>(1600 + 16 * k);
  }
  return f;
}

TEST(PipesimRawDpcc, SingleDefectTakesTheNamedRank) {
  struct Case {
    const char* name;
    int y, x;
    bool green;
    uint16_t defect, expected;
  };
  // Preset 0x8000: rank limit 2; a bright sample takes rank 6 of its nine
  // (neighbour k = 6), a dark one rank 2 (neighbour k = 1).
  const Case cases[] = {{"bright green", 8, 9, true, 1600 + 16 * 50, 1600 + 16 * 6},
                        {"dark green", 8, 9, true, 1600 - 16 * 50, 1600 + 16 * 1},
                        {"bright red", 8, 8, false, 1600 + 16 * 50, 1600 + 16 * 6},
                        {"dark blue", 9, 9, false, 1600 - 16 * 50, 1600 + 16 * 1}};
  const int W = 18, H = 18;
  const auto p = preset(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = field_with_neighbours(W, H, c.y, c.x, c.green);
    // The bright defect has level 150 and rank 8, so rank 8 - 2 = 6 is neighbour 6, 1696. The dark
    // one has level 50 and takes rank 0 itself, which moves the neighbours up by one: rank 2 is
    // neighbour 1, 1616.
    frame[c.y * W + c.x] = c.defect;
    std::vector<uint16_t> out(frame.size());
    dpcc_kernel(frame.data(), out.data(), W, H, 3, p.data());
    EXPECT_EQ(out[c.y * W + c.x], c.expected);
    for (size_t i = 0; i < frame.size(); ++i) {
      // The neighbours differ from the flat field too, and must not be taken for defects.
      if (i != static_cast<size_t>(c.y * W + c.x)) EXPECT_EQ(out[i], frame[i]) << i;
    }
  }
}

// Two bright defects of one colour on consecutive rows of that colour. The lower
// one's window holds the corrected upper one when it is red or blue (row y - 2),
// the input when it is green (row y - 1 is read back only at red/blue samples).
TEST(PipesimRawDpcc, WriteBackReachesTheRowsAboveByColour) {
  struct Case {
    const char* name;
    int upperY, upperX, lowerY, lowerX;
    bool writtenBack;
  };
  const Case cases[] = {{"red", 6, 6, 8, 6, true}, {"green", 7, 8, 8, 9, false}};
  const int W = 18, H = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(3);
    std::vector<uint16_t> frame(W * H);
    for (auto& v : frame) v = static_cast<uint16_t>(1600 + 16 * (rng() % 8));
    frame[c.upperY * W + c.upperX] = 4000;
    frame[c.lowerY * W + c.lowerX] = 4000;
    auto on = preset(0);
    auto off = preset(0);
    // Only word 5 differs between the two records, so any difference in the output is due to
    // write-back.
    off[5] = 0;
    std::vector<uint16_t> withBack(frame.size()), without(frame.size());
    dpcc_kernel(frame.data(), withBack.data(), W, H, 3, on.data());
    dpcc_kernel(frame.data(), without.data(), W, H, 3, off.data());
    EXPECT_EQ(withBack, reference_dpcc(frame, W, H, 3, on.data()));
    EXPECT_EQ(without, reference_dpcc(frame, W, H, 3, off.data()));
    EXPECT_LT(withBack[c.upperY * W + c.upperX], 4000);
    EXPECT_LT(withBack[c.lowerY * W + c.lowerX], 4000);
    // What the lower one saw of the upper one shows in its replacement.
    auto seen = frame;
    // The expected window starts from the input and swaps in the upper defect's corrected value
    // only for red. The check below thus also needs the other samples of the window to be
    // unchanged by the kernel.
    if (c.writtenBack) seen[c.upperY * W + c.upperX] = withBack[c.upperY * W + c.upperX];
    int window[5][5];
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) window[dy + 2][dx + 2] = seen[(c.lowerY + dy) * W + c.lowerX + dx];
    }
    EXPECT_EQ(withBack[c.lowerY * W + c.lowerX], reference_judge(window, !c.writtenBack, on.data()));
  }
}

TEST(PipesimRawDpcc, BordersAreJudgedOnSubstitutedWindows) {
  const int W = 12, H = 10;
  struct Case {
    int y, x;
  };
  // At (0, 0) three of the eight neighbour positions fold back onto the sample. Among these equals
  // it gets rank 5, which the rank test with limit 2 does not pass.
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, W - 1}, Case{H - 1, 0}, Case{H - 2, W - 2}, Case{H - 1, W - 1}}) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.x);
    std::vector<uint16_t> frame(W * H, 1600);
    frame[c.y * W + c.x] = 4000;
    std::vector<uint16_t> out(frame.size());
    const auto p = preset(0);
    dpcc_kernel(frame.data(), out.data(), W, H, 3, p.data());
    // Positions two further in are the sample itself: it meets itself among its
    // same-colour neighbours and is kept.
    EXPECT_EQ(out[c.y * W + c.x], 4000);
    EXPECT_EQ(out, reference_dpcc(frame, W, H, 3, p.data()));
  }
}

TEST(PipesimRawDpcc, FramesWiderThan5120) {
  const int W = 5200, H = 6;
  const auto frame = seeded_frame(W, H, 12, 77);
  std::vector<uint16_t> out(frame.size());
  const auto p = preset(0);
  dpcc_kernel(frame.data(), out.data(), W, H, 2, p.data());
  EXPECT_EQ(out, reference_dpcc(frame, W, H, 2, p.data()));
}

TEST(PipesimRawDpcc, ProcessingBySlotAndMode) {
  struct Case {
    int format, frames;
    std::vector<int> written;
  };
  // Format 1 writes as many slots as there are frames; format 3 writes slot 0 alone even when two
  // frames are given.
  const Case cases[] = {{1, 3, {0, 1, 2}}, {1, 2, {0, 1}}, {3, 2, {0}}, {1, 0, {}}};
  const int W = 16, H = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " frames " << c.frames);
    ImagePair pair(W, H, c.format, c.frames, 1);
    auto m = zeroed_module<vxisp_dpcc>();
    m->enable = 1;
    m->regs.sw_dpcc_mode = 3;
    std::vector<std::vector<uint16_t>> frames;
    // All three input slots are filled whatever the frame count, so a slot left alone was skipped
    // and not merely empty.
    for (int k = 0; k < 3; ++k) {
      frames.push_back(seeded_frame(W, H, 12, 100 + k));
      std::copy(frames[k].begin(), frames[k].end(), pair.in16(k));
    }
    EXPECT_EQ(vxisp_dpcc::processing(m.get(), pair.in.get(), pair.out.get()), 0);
    const auto p = preset(3);
    for (int k = 0; k < 3; ++k) {
      const bool written = std::find(c.written.begin(), c.written.end(), k) != c.written.end();
      if (!written) {
        EXPECT_TRUE(pair.output_untouched(k, W * H)) << k;
        continue;
      }
      // The pattern 1 here has to match the last argument given to ImagePair.
      EXPECT_EQ(std::vector<uint16_t>(pair.out16(k), pair.out16(k) + W * H), reference_dpcc(frames[k], W, H, 1, p.data()));
    }
    // The preset is written into the module's own record during processing, so it is checked only
    // when a frame was there.
    if (c.frames > 0) EXPECT_EQ(m->DpccParams[0], 0x8003);
  }
  ImagePair off(W, H, 3);
  auto m = zeroed_module<vxisp_dpcc>();
  // A zeroed module is disabled: it reports success and writes nothing.
  EXPECT_EQ(vxisp_dpcc::processing(m.get(), off.in.get(), off.out.get()), 0);
  EXPECT_TRUE(off.output_untouched(0, W * H));
}

TEST(PipesimRawDpcc, RefusesFormatsOtherThanOneAndThreeWithAStatus) {
  for (int format : {2, 4}) {
    SCOPED_TRACE(format);
    ImagePair p(8, 8, format);
    auto m = zeroed_module<vxisp_dpcc>();
    m->enable = 1;
    // The capture has to exist before the call, since it is the message printed during processing
    // that is compared.
    ConsoleCapture console;
    EXPECT_EQ(vxisp_dpcc::processing(m.get(), p.in.get(), p.out.get()), kModuleFailed);
    EXPECT_EQ(console.text(), "hdrraw fmt is not enable now\n");
    EXPECT_TRUE(p.output_untouched(0, 64));
  }
}

}  // namespace
