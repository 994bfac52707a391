/*
 * Takes the sharpen tuning of three versions from page text to register words in three stages. The
 * read functions fill an entry per ISO position and add built-in kernels; the select functions
 * blend two neighbouring positions for the requested ISO; the set functions bring the result to
 * register scale and write it to the vxsharpen registers. Each stage takes the output of the one
 * before, so they have to run in that order. The versions differ in page section, row order,
 * number types and kernel shapes, so lines that look alike are not interchangeable.
 */
#include "pipesim/params/sharpen_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "pipesim/params/edgefilter_params.h"
#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

// Sharpen cells ("sw_sharp_" + key), 1048271 when missing.
struct SharpenPage {
  SharpenPage(ParamDoc* doc, const char* section) : cells(doc, section, kMissingCellValue) {}
  // Mutable because the const readers below fill its cache of table types.
  mutable TypedCells cells;

  double cell(const char* key, int row, int col) const {
    return cells.cell((std::string("sw_sharp_") + key).c_str(), row, col);
  }
  float f(const char* key, int row, int col) const { return static_cast<float>(cell(key, row, col)); }
  int16_t i16(const char* key, int row, int col) const { return to_i16(cell(key, row, col)); }

  // Keeps the low 16 bits after the 32-bit limit, so a value outside int16 wraps and does not stop
  // at the end of the range: the missing-cell value 1048271 becomes -305.
  static int16_t to_i16(double v) { return static_cast<int16_t>(static_cast<uint16_t>(saturate_to_int32(v))); }
};

// Column c (1..14) of the version's position table gives position p; a value
// that goes to p is stored only when p is in 0..13.
struct Column {
  int c;  // 1..14
  int p;  // -1: store nothing at p
};

// Row 0 of the position table holds a number for each column, which sharpen_iso_slot turns into a
// position. The whole row is looked up before the first body call. Body also runs for columns
// without a position, so it has to test p itself; if two columns share a position, the later one
// wins.
template <class F>
void for_each_column(const SharpenPage& page, const char* positionTable, F body) {
  int positions[kSharpenPositions];
  for (int c = 1; c <= kSharpenPositions; ++c) positions[c - 1] = sharpen_iso_slot(page.cell(positionTable, 0, c));
  for (int c = 1; c <= kSharpenPositions; ++c) body(Column{c, positions[c - 1]});
}

// Built-in kernels, rows top to bottom.
constexpr float kV1Kernel3x3_0[9] = {1 / 16.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 16.f};
// Its taps add up to 2, not 1. Times 64 they are 10, 16 and 24, the integers of kKernel3x3_24.
constexpr float kV1Kernel3x3_1[9] = {5 / 32.f, 1 / 4.f, 5 / 32.f, 1 / 4.f, 3 / 8.f, 1 / 4.f, 5 / 32.f, 1 / 4.f, 5 / 32.f};
// The 25 integers add up to 128, so the kernel has a sum of 1 once divided; the same holds for the
// next one.
constexpr float kV1Kernel5x5_0[25] = {3,  4, 5, 4,  3,  4, 6, 7, 6, 4, 5, 7, 12,
                                      7,  5, 4, 6,  7,  6, 4, 3, 4, 5, 4, 3};  // / 128
constexpr float kV1Kernel5x5_1[25] = {0,  2, 3, 2,  0,  2, 8, 13, 8, 2, 3, 13, 16,
                                      13, 3, 2, 8,  13, 8, 2, 0, 2,  3, 2, 0};  // / 128

// The unique taps of the 13 x 17 kernel (row, column, value x 64); each stands
// for its mirror images about row 6 and column 8.
struct Tap {
  int r, c, v;
};
// With their mirror images the entries add up to 1024, a kernel sum of 16 after the division by
// 64. {0, 4, 26} stands for four cells, {6, 0, 28} for two, because row 6 is its own mirror.
constexpr Tap kV1Kernel13x17Taps[] = {{0, 4, 26}, {1, 6, 22}, {1, 8, 21}, {2, 2, 26}, {2, 4, 23}, {3, 5, 19},
                                      {3, 7, 15}, {4, 1, 26}, {4, 3, 22}, {4, 8, 11}, {5, 5, 15}, {5, 7, 9},
                                      {5, 8, 7},  {6, 0, 28}, {6, 3, 21}, {6, 6, 11}, {6, 7, 7}};

constexpr int16_t kV2Kernel3x3_0[9] = {8, 16, 8, 16, 32, 16, 8, 16, 8};
constexpr int16_t kKernel3x3_24[9] = {10, 16, 10, 16, 24, 16, 10, 16, 10};
constexpr int16_t kKernel5x5_12[25] = {3, 4, 5, 4, 3, 4, 6, 7, 6, 4, 5, 7, 12, 7, 5, 4, 6, 7, 6, 4, 3, 4, 5, 4, 3};
// Rows 0..4 of the symmetric 9 x 9 kernels.
constexpr int16_t kV2Kernel9x9Top[5][9] = {{22, 0, 0, 0, 35, 0, 0, 0, 22},
                                           {0, 0, 39, 0, 0, 0, 39, 0, 0},
                                           {0, 39, 0, 0, 52, 0, 0, 39, 0},
                                           {0, 0, 0, 55, 0, 55, 0, 0, 0},
                                           {35, 0, 52, 0, 56, 0, 52, 0, 35}};
constexpr int16_t kV3Kernel9x9Top[5][9] = {{1, 1, 1, 1, 1, 1, 1, 1, 1},
                                           {1, 1, 2, 2, 2, 2, 2, 1, 1},
                                           {1, 2, 2, 2, 2, 2, 2, 2, 1},
                                           {1, 2, 2, 2, 2, 2, 2, 2, 1},
                                           {1, 2, 2, 2, 4, 2, 2, 2, 1}};

// Rows 5 to 8 repeat rows 3 to 0, and row 4 appears once. Both tables are also symmetric left to
// right, which kV2Taps9x9 and kV3Taps9x9 rely on to name one cell per mirrored group.
void fill_9x9(const int16_t top[5][9], int16_t out[81]) {
  for (int r = 0; r < 9; ++r) std::memcpy(out + r * 9, top[r < 5 ? r : 8 - r], sizeof top[0]);
}

// Every position gets the same kernel, so the ISO blend returns it unchanged whatever the weight:
// the difference of the two ends is 0.
template <class T, size_t N>
void copy_to_all_positions(const T (&kernel)[N], T (*out)[N]) {
  for (int p = 0; p < kSharpenPositions; ++p) std::memcpy(out[p], kernel, sizeof kernel);
}

// Register orders of the unique taps (row-major indexes).
constexpr int kTaps3x3[3] = {4, 1, 0};                     // centre, edge, corner
constexpr int kTaps5x5[6] = {12, 7, 6, 2, 1, 0};           // (2,2) (1,2) (1,1) (0,2) (0,1) (0,0)
constexpr int kTaps13x17[12] = {6 * 17 + 8, 5 * 17 + 8, 5 * 17 + 7, 4 * 17 + 8, 3 * 17 + 7, 3 * 17 + 5,
                                1 * 17 + 8, 1 * 17 + 6, 2 * 17 + 4, 0 * 17 + 4, 4 * 17 + 1, 6 * 17 + 0};
// One index for each group of mirrored non-zero cells: 40 is the centre with 56, 30 is (3,3) with
// 55 and 0 is the corner with 22. Zero cells have no entry, so a new non-zero tap in
// kV2Kernel9x9Top would need an index here to reach a register.
constexpr int kV2Taps9x9[9] = {40, 38, 36, 30, 22, 19, 11, 4, 0};
// Upper triangle of the top left quarter, centre included. This also relies on symmetry about the
// diagonal: cell (4,3) is not listed and is taken to equal (3,4), index 31.
constexpr int kV3Taps9x9[15] = {40, 31, 30, 22, 21, 20, 13, 12, 11, 10, 4, 3, 2, 1, 0};

template <size_t N>
void copy_taps(const int16_t* kernel, const int (&taps)[N], int32_t* out) {
  for (size_t i = 0; i < N; ++i) out[i] = kernel[taps[i]];
}

// The blends of the sharpen ISO rule.
float blend(const float* v, const SharpenIsoBlend& b) { return (v[b.hi] - v[b.lo]) * b.w + v[b.lo]; }
float blend_x(int16_t lo, int16_t hi, float w) { return w * static_cast<float>(hi - lo) + static_cast<float>(lo); }
int16_t cut16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Rounding and truncation part ways on fractions: 10 to 13 at weight 0.5 is 11.5, which gives 12
// here and 11 in blend_truncated. The select functions choose one per parameter, so swapping them
// can shift a register value by one.
int16_t blend_rounded(int16_t lo, int16_t hi, float w) { return cut16(round_half_away(blend_x(lo, hi, w))); }
int16_t blend_truncated(int16_t lo, int16_t hi, float w) { return cut16(saturate_to_int32(blend_x(lo, hi, w))); }

template <size_t N>
void blend_rows(const float (*v)[N], const SharpenIsoBlend& b, float* out) {
  for (size_t i = 0; i < N; ++i) out[i] = (v[b.hi][i] - v[b.lo][i]) * b.w + v[b.lo][i];
}
template <size_t N>
void blend_rows_rounded(const int16_t (*v)[N], const SharpenIsoBlend& b, int16_t* out) {
  for (size_t i = 0; i < N; ++i) out[i] = blend_rounded(v[b.lo][i], v[b.hi][i], b.w);
}
// For the built-in kernels truncation costs nothing, since both ends are equal and the blend is a
// whole number; for luma_sigma it drops the fraction.
template <size_t N>
void blend_rows_truncated(const int16_t (*v)[N], const SharpenIsoBlend& b, int16_t* out) {
  for (size_t i = 0; i < N; ++i) out[i] = blend_truncated(v[b.lo][i], v[b.hi][i], b.w);
}

// V2 and V3 hold luma_sigma as int16, but sharpen_sigma_group takes floats as V1 stores them.
void sigma_floats(const int16_t* sigma, float* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<float>(sigma[i]);
}

}  // namespace

SharpenIsoBlend sharpen_iso_blend(int iso) {
  const IsoLadderStep step = iso_ladder_step(iso);
  // The equality test also avoids 0 / 0 for a step whose two ends are the same. On a step from 100
  // to 200, ISO 150 would give weight 0.5.
  const float w = iso == step.lo ? 0.0f : static_cast<float>(iso - step.lo) / static_cast<float>(step.hi - step.lo);
  // The last position has no upper neighbour, so hi becomes lo there and the weight has no effect.
  return {step.k, std::min(step.k + 1, kSharpenPositions - 1), w};
}

// Turns eight sigmas into inverses that share one power-of-two scale. Each s is sigma x gain +
// add; the smallest, floored, sets the exponent e as the highest power of two not above it, up to
// 16. The scale 2^(e + base) then keeps the largest inverse at no more than 2^base when the
// smallest s is 1 or more. With a smallest s of 20 and base 7, e is 4, the scale 2048, the inverse
// 102.4 before q16, and the returned shift 6.
int32_t sharpen_sigma_group(const float sigma[8], float gain, float add, int base, int32_t inverse[8]) {
  float s[8];
  int64_t m = 65536;
  for (int i = 0; i < 8; ++i) {
    s[i] = sigma[i] * gain + add;
    m = std::min<int64_t>(m, saturate_to_int32(std::floor(static_cast<double>(s[i]))));
  }
  int e = 0;
  // A minimum below 2, negative ones included, leaves e at 0.
  while (m >= 2) {
    m >>= 1;
    ++e;
  }
  const float scale = std::ldexp(1.0f, e + base);
  for (int i = 0; i < 8; ++i) inverse[i] = q16(1.0f / s[i], scale);
  // The shift belongs to the inverses written by the same call and has to be stored with them.
  return e + base - 5;
}

void read_sharpen_params(ParamDoc* mainDoc, ParamDoc* secondDoc, SharpenTuning* t) {
  read_sharpen_v1_params(mainDoc, &t->v1);
  // V1 comes from the main document alone; without a second document V2 and V3 keep whatever *t
  // held before.
  if (!secondDoc) return;
  read_sharpen_v2_params(secondDoc, &t->v2);
  read_sharpen_v3_params(secondDoc, &t->v3);
}

void read_sharpen_v1_params(ParamDoc* doc, SharpenV1Tuning* t) {
  const SharpenPage page{doc, "SHARP"};
  for_each_column(page, "lhRatio", [&](Column col) {
    if (col.p < 0) return;
    t->lratio[col.p] = page.f("lhRatio", 1, col.c);
    t->hratio[col.p] = page.f("lhRatio", 2, col.c);
    t->mf_sharp_ratio[col.p] = page.f("sharp_ratio", 1, col.c);
    t->hf_sharp_ratio[col.p] = page.f("sharp_ratio", 2, col.c);
  });
  // Luma points do not depend on the ISO: row 1 holds eight of them in columns 0 to 7, while the
  // ISO columns of the other tables start at 1.
  for (int j = 0; j < 8; ++j) t->luma_point[j] = page.i16("luma_point", 1, j);
  for_each_column(page, "lhRatio", [&](Column col) {
    const int p = col.p, c = col.c;
    if (p >= 0) {
      for (int j = 0; j < 8; ++j) t->luma_sigma[p][j] = page.f("luma_sigma", j + 1, c);
      t->pbf_gain[p] = page.f("pbf_strength", 1, c);
      // V1 keeps the ratio in row 2 and takes add from a table of its own; in V2 and V3 row 2 is
      // add and row 3 the ratio.
      t->pbf_ratio[p] = page.f("pbf_strength", 2, c);
      t->pbf_add[p] = page.f("pbf_add", 1, c);
      for (int j = 0; j < 8; ++j) {
        t->mf_clip_pos[p][j] = page.i16("mf_clip_pos", j + 1, c);
        // Kept as a float, unlike the other two clips, and given a scale of 16 when the registers
        // are set.
        t->mf_clip_neg[p][j] = page.f("mf_clip_neg", j + 1, c);
        t->hf_clip[p][j] = page.i16("hf_clip", j + 1, c);
      }
      t->mbf_gain[p] = page.f("bf_strength", 1, c);
      t->hbf_gain[p] = page.f("bf_strength", 2, c);
    }
    // Stored by column, even when the column has no position. Column 3 with position 5 writes
    // hbf_ratio[2] but hbf_gain[5], so the two line up in the blend only where p is c - 1.
    t->hbf_ratio[c - 1] = page.f("bf_strength", 3, c);
    if (p >= 0) {
      t->mbf_add[p] = page.f("mbf_add", 1, c);
      t->hbf_add[p] = page.f("hbf_add", 1, c);
    }
    t->local_sharp_strength[c - 1] = page.i16("local_sharp_strength", 1, c);
    t->yin_flt_en[c - 1] = page.i16("yin_flt_en", 1, c);
  });
  float k5x5_0[25], k5x5_1[25];
  for (int i = 0; i < 25; ++i) {
    k5x5_0[i] = kV1Kernel5x5_0[i] / 128.0f;
    k5x5_1[i] = kV1Kernel5x5_1[i] / 128.0f;
  }
  float k13x17[13 * 17] = {};
  for (const Tap& tap : kV1Kernel13x17Taps) {
    // A tap on row 6 or column 8 is its own mirror there and writes the same cell again, which
    // changes nothing because the loop assigns and does not add.
    for (int r : {tap.r, 12 - tap.r}) {
      for (int c : {tap.c, 16 - tap.c}) k13x17[r * 17 + c] = static_cast<float>(tap.v) / 64.0f;
    }
  }
  copy_to_all_positions(kV1Kernel3x3_0, t->sharp_kernel_3x3_0);
  copy_to_all_positions(kV1Kernel3x3_1, t->sharp_kernel_3x3_1);
  copy_to_all_positions(k5x5_0, t->sharp_kernel_5x5_0);
  copy_to_all_positions(k13x17, t->sharp_kernel_13x17);
  copy_to_all_positions(k5x5_1, t->sharp_kernel_5x5_1);
  copy_to_all_positions(kV1Kernel3x3_1, t->sharp_kernel_3x3_2);
}

void read_sharpen_v2_params(ParamDoc* doc, SharpenV2Tuning* t) {
  const SharpenPage page{doc, "SHARP_V2"};
  for (int j = 0; j < 8; ++j) t->luma_point[j] = page.i16("luma_point", 1, j);
  for_each_column(page, "lhRatio", [&](Column col) {
    const int p = col.p, c = col.c;
    if (p >= 0) {
      for (int j = 0; j < 8; ++j) t->luma_sigma[p][j] = page.i16("luma_sigma", j + 1, c);
      t->pbf_gain[p] = page.f("pbf_strength", 1, c);
      t->pbf_add[p] = page.f("pbf_strength", 2, c);
      t->pbf_ratio[p] = page.f("pbf_strength", 3, c);
      t->lratio[p] = page.f("lhRatio", 1, c);
      t->hratio[p] = page.f("lhRatio", 2, c);
      t->sharp_ratio[p] = page.f("sharp_ratio", 1, c);
      for (int j = 0; j < 8; ++j) t->hf_clip[p][j] = page.i16("hf_clip", j + 1, c);
      t->hbf_gain[p] = page.f("hbf_strength", 1, c);
      t->hbf_add[p] = page.f("hbf_strength", 2, c);
    }
    // As in V1, this value and the next are indexed by column and not by position.
    t->hbf_ratio[c - 1] = page.f("hbf_strength", 3, c);
    t->local_sharp_strength[c - 1] = page.i16("local_sharp_strength", 1, c);
  });
  int16_t k9x9[81];
  fill_9x9(kV2Kernel9x9Top, k9x9);
  copy_to_all_positions(kV2Kernel3x3_0, t->sharp_kernel_3x3_0);
  copy_to_all_positions(kKernel3x3_24, t->sharp_kernel_3x3_1);
  copy_to_all_positions(kKernel5x5_12, t->sharp_kernel_5x5_0);
  copy_to_all_positions(k9x9, t->sharp_kernel_9x9);
}

void read_sharpen_v3_params(ParamDoc* doc, SharpenV3Tuning* t) {
  const SharpenPage page{doc, "SHARP_V3"};
  for (int j = 0; j < 8; ++j) t->luma_point[j] = page.i16("luma_point", 1, j);
  // V3 takes its positions from gaus_ratio, not lhRatio, and indexes every column value by
  // position, so a column without one stores nothing.
  for_each_column(page, "gaus_ratio", [&](Column col) {
    const int p = col.p, c = col.c;
    if (p < 0) return;
    for (int j = 0; j < 8; ++j) t->luma_sigma[p][j] = page.i16("luma_sigma", j + 1, c);
    t->pbf_gain[p] = page.f("pbf_strength", 1, c);
    t->pbf_add[p] = page.f("pbf_strength", 2, c);
    t->pbf_ratio[p] = page.f("pbf_strength", 3, c);
    t->gaus_ratio[p] = page.f("gaus_ratio", 1, c);
    t->sharp_ratio[p] = page.f("sharp_ratio", 1, c);
    for (int j = 0; j < 8; ++j) t->hf_clip[p][j] = page.i16("hf_clip", j + 1, c);
    t->bf_gain[p] = page.f("bf_strength", 1, c);
    t->bf_add[p] = page.f("bf_strength", 2, c);
    t->bf_ratio[p] = page.f("bf_strength", 3, c);
    for (int j = 0; j < 8; ++j) t->local_sharp_strength[p][j] = page.i16("local_sharp_strength", j + 1, c);
    // The row index comes first here, so that each of the three rows is a ready array over
    // positions for blend.
    for (int r = 0; r < 3; ++r) t->sharp_strength[r][p] = page.f("sharp_strength", r + 1, c);
    for (int j = 0; j < 8; ++j) {
      t->clip_hf[p][j] = page.i16("clip_hf", j + 1, c);
      t->clip_mf[p][j] = page.i16("clip_mf", j + 1, c);
      t->clip_lf[p][j] = page.i16("clip_lf", j + 1, c);
      t->local_sharp[p][j] = page.i16("local_sharp", j + 1, c);
    }
  });
  int16_t k9x9[81];
  fill_9x9(kV3Kernel9x9Top, k9x9);
  copy_to_all_positions(kKernel3x3_24, t->sharp_kernel_3x3_0);
  copy_to_all_positions(kKernel3x3_24, t->sharp_kernel_3x3_1);
  copy_to_all_positions(kKernel3x3_24, t->sharp_kernel_3x3_2);
  copy_to_all_positions(kKernel3x3_24, t->sharp_kernel_3x3_3);
  copy_to_all_positions(kKernel5x5_12, t->sharp_kernel_5x5_0);
  copy_to_all_positions(k9x9, t->sharp_kernel_9x9);
}

void select_sharpen_params(const SharpenTuning& t, SharpenIsoParams* p, int iso) {
  select_sharpen_v1_params(t.v1, &p->v1, iso);
  select_sharpen_v2_params(t.v2, &p->v2, iso);
  select_sharpen_v3_params(t.v3, &p->v3, iso);
}

void select_sharpen_v1_params(const SharpenV1Tuning& t, SharpenV1IsoParams* p, int iso) {
  const SharpenIsoBlend b = sharpen_iso_blend(iso);
  p->lratio = blend(t.lratio, b);
  p->hratio = blend(t.hratio, b);
  p->mf_sharp_ratio = blend(t.mf_sharp_ratio, b);
  p->hf_sharp_ratio = blend(t.hf_sharp_ratio, b);
  std::memcpy(p->luma_point, t.luma_point, sizeof p->luma_point);
  blend_rows(t.luma_sigma, b, p->luma_sigma);
  p->pbf_gain = blend(t.pbf_gain, b);
  p->pbf_add = blend(t.pbf_add, b);
  p->pbf_ratio = blend(t.pbf_ratio, b);
  blend_rows_rounded(t.mf_clip_pos, b, p->mf_clip_pos);
  blend_rows(t.mf_clip_neg, b, p->mf_clip_neg);
  p->mbf_gain = blend(t.mbf_gain, b);
  p->mbf_add = blend(t.mbf_add, b);
  blend_rows_rounded(t.hf_clip, b, p->hf_clip);
  p->hbf_ratio = blend(t.hbf_ratio, b);
  p->hbf_gain = blend(t.hbf_gain, b);
  p->hbf_add = blend(t.hbf_add, b);
  p->local_sharp_strength = blend_rounded(t.local_sharp_strength[b.lo], t.local_sharp_strength[b.hi], b.w);
  // Ends 0 and 1 switch at the midpoint: weight 0.25 gives 0, weight 0.5 gives 1.
  p->yin_flt_en = blend_rounded(t.yin_flt_en[b.lo], t.yin_flt_en[b.hi], b.w);
  blend_rows(t.sharp_kernel_3x3_0, b, p->sharp_kernel_3x3_0);
  blend_rows(t.sharp_kernel_3x3_1, b, p->sharp_kernel_3x3_1);
  blend_rows(t.sharp_kernel_5x5_0, b, p->sharp_kernel_5x5_0);
  blend_rows(t.sharp_kernel_13x17, b, p->sharp_kernel_13x17);
  blend_rows(t.sharp_kernel_5x5_1, b, p->sharp_kernel_5x5_1);
  blend_rows(t.sharp_kernel_3x3_2, b, p->sharp_kernel_3x3_2);
}

void select_sharpen_v2_params(const SharpenV2Tuning& t, SharpenV2IsoParams* p, int iso) {
  const SharpenIsoBlend b = sharpen_iso_blend(iso);
  std::memcpy(p->luma_point, t.luma_point, sizeof p->luma_point);
  // Truncated, while the clips and the strength below are rounded.
  blend_rows_truncated(t.luma_sigma, b, p->luma_sigma);
  p->pbf_gain = blend(t.pbf_gain, b);
  p->pbf_add = blend(t.pbf_add, b);
  p->pbf_ratio = blend(t.pbf_ratio, b);
  p->lratio = blend(t.lratio, b);
  p->hratio = blend(t.hratio, b);
  p->sharp_ratio = blend(t.sharp_ratio, b);
  blend_rows_rounded(t.hf_clip, b, p->hf_clip);
  p->hbf_gain = blend(t.hbf_gain, b);
  p->hbf_add = blend(t.hbf_add, b);
  p->hbf_ratio = blend(t.hbf_ratio, b);
  p->local_sharp_strength = blend_rounded(t.local_sharp_strength[b.lo], t.local_sharp_strength[b.hi], b.w);
  blend_rows_truncated(t.sharp_kernel_3x3_0, b, p->sharp_kernel_3x3_0);
  blend_rows_truncated(t.sharp_kernel_3x3_1, b, p->sharp_kernel_3x3_1);
  blend_rows_truncated(t.sharp_kernel_5x5_0, b, p->sharp_kernel_5x5_0);
  blend_rows_truncated(t.sharp_kernel_9x9, b, p->sharp_kernel_9x9);
}

void select_sharpen_v3_params(const SharpenV3Tuning& t, SharpenV3IsoParams* p, int iso) {
  const SharpenIsoBlend b = sharpen_iso_blend(iso);
  std::memcpy(p->luma_point, t.luma_point, sizeof p->luma_point);
  blend_rows_truncated(t.luma_sigma, b, p->luma_sigma);
  p->pbf_gain = blend(t.pbf_gain, b);
  p->pbf_add = blend(t.pbf_add, b);
  p->pbf_ratio = blend(t.pbf_ratio, b);
  p->gaus_ratio = blend(t.gaus_ratio, b);
  p->sharp_ratio = blend(t.sharp_ratio, b);
  blend_rows_rounded(t.hf_clip, b, p->hf_clip);
  p->bf_gain = blend(t.bf_gain, b);
  p->bf_add = blend(t.bf_add, b);
  p->bf_ratio = blend(t.bf_ratio, b);
  blend_rows_rounded(t.local_sharp_strength, b, p->local_sharp_strength);
  for (int r = 0; r < 3; ++r) p->sharp_strength[r] = blend(t.sharp_strength[r], b);
  blend_rows_rounded(t.clip_hf, b, p->clip_hf);
  blend_rows_rounded(t.clip_mf, b, p->clip_mf);
  blend_rows_rounded(t.clip_lf, b, p->clip_lf);
  blend_rows_rounded(t.local_sharp, b, p->local_sharp);
  blend_rows_truncated(t.sharp_kernel_3x3_0, b, p->sharp_kernel_3x3_0);
  blend_rows_truncated(t.sharp_kernel_3x3_1, b, p->sharp_kernel_3x3_1);
  blend_rows_truncated(t.sharp_kernel_3x3_2, b, p->sharp_kernel_3x3_2);
  blend_rows_truncated(t.sharp_kernel_3x3_3, b, p->sharp_kernel_3x3_3);
  blend_rows_truncated(t.sharp_kernel_5x5_0, b, p->sharp_kernel_5x5_0);
  blend_rows_truncated(t.sharp_kernel_9x9, b, p->sharp_kernel_9x9);
}

void set_sharpen_regs(IspRegs* regs, const SharpenIsoParams& p) {
  set_sharpen_v1_regs(regs, p.v1);
  set_sharpen_v2_regs(regs, p.v2);
  set_sharpen_v3_regs(regs, p.v3);
}

void set_sharpen_v1_regs(IspRegs* regs, const SharpenV1IsoParams& p) {
  SharpenV1Regs* r = &regs->vxsharpen.v1;
  r->yin_flt_en = p.yin_flt_en;
  r->lratio = q16(p.lratio, 256.0f);
  r->hratio = q16(p.hratio, 256.0f);
  r->mf_sharp_ratio = q16(p.mf_sharp_ratio, 4.0f);
  r->hf_sharp_ratio = q16(p.hf_sharp_ratio, 4.0f);
  // The registers take the six inner points; the first and last of the eight are not written.
  for (int i = 0; i < 6; ++i) r->luma_point[i] = p.luma_point[i + 1];
  // The three sigma groups of V1 start from the same blended luma_sigma; gain and add alone set
  // them apart, and each gets its own shift.
  r->pbf_shift = sharpen_sigma_group(p.luma_sigma, p.pbf_gain, p.pbf_add, 7, r->pbf_sigma_inv);
  r->pbf_ratio = q16(p.pbf_ratio, 128.0f);
  for (int i = 0; i < 8; ++i) {
    r->mf_clip_pos[i] = p.mf_clip_pos[i];
    r->mf_clip_neg[i] = q16(p.mf_clip_neg[i], 16.0f);
    r->hf_clip[i] = p.hf_clip[i];
  }
  r->mbf_shift = sharpen_sigma_group(p.luma_sigma, p.mbf_gain, p.mbf_add, 7, r->mbf_sigma_inv);
  r->hbf_ratio = q16(p.hbf_ratio, 256.0f);
  r->hbf_shift = sharpen_sigma_group(p.luma_sigma, p.hbf_gain, p.hbf_add, 7, r->hbf_sigma_inv);
  r->local_sharp_strength = p.local_sharp_strength;
  // The V1 kernels are fractions and need a scale: a centre of 1/4 at 128 is 32, the number V2
  // stores directly in kV2Kernel3x3_0.
  write_kernel_taps(p.sharp_kernel_3x3_0, 9, 128.0f, kTaps3x3, 3, r->prefilter_kernel);
  write_kernel_taps(p.sharp_kernel_3x3_1, 9, 64.0f, kTaps3x3, 3, r->pbf_kernel);
  write_kernel_taps(p.sharp_kernel_5x5_0, 25, 128.0f, kTaps5x5, 6, r->mf_kernel);
  write_kernel_taps(p.sharp_kernel_13x17, 13 * 17, 64.0f, kTaps13x17, 12, r->mbf_kernel);
  write_kernel_taps(p.sharp_kernel_5x5_1, 25, 128.0f, kTaps5x5, 6, r->hf_kernel);
  write_kernel_taps(p.sharp_kernel_3x3_2, 9, 64.0f, kTaps3x3, 3, r->hbf_kernel);
}

void set_sharpen_v2_regs(IspRegs* regs, const SharpenV2IsoParams& p) {
  SharpenV2Regs* r = &regs->vxsharpen.v2;
  for (int i = 0; i < 6; ++i) r->luma_point[i] = p.luma_point[i + 1];
  float sigma[8];
  sigma_floats(p.luma_sigma, sigma);
  // Both groups of V2 use base 7, as in V1, so the stored shift is e + 2.
  r->pbf_shift = sharpen_sigma_group(sigma, p.pbf_gain, p.pbf_add, 7, r->pbf_sigma_inv);
  r->pbf_ratio = q16(p.pbf_ratio, 128.0f);
  r->lratio = q16(p.lratio, 256.0f);
  r->hratio = q16(p.hratio, 256.0f);
  r->sharp_ratio = q16(p.sharp_ratio, 4.0f);
  for (int i = 0; i < 8; ++i) r->hf_clip[i] = p.hf_clip[i];
  r->hbf_shift = sharpen_sigma_group(sigma, p.hbf_gain, p.hbf_add, 7, r->hbf_sigma_inv);
  r->hbf_ratio = q16(p.hbf_ratio, 256.0f);
  r->local_sharp_strength = p.local_sharp_strength;
  // The V2 kernels are integers at register scale already, so taps are copied without a factor:
  // kTaps3x3 yields 32, 16, 8.
  copy_taps(p.sharp_kernel_3x3_0, kTaps3x3, r->prefilter_kernel);
  copy_taps(p.sharp_kernel_3x3_1, kTaps3x3, r->pbf_kernel);
  copy_taps(p.sharp_kernel_5x5_0, kTaps5x5, r->hf_kernel);
  copy_taps(p.sharp_kernel_9x9, kV2Taps9x9, r->hbf_kernel);
}

void set_sharpen_v3_regs(IspRegs* regs, const SharpenV3IsoParams& p) {
  SharpenV3Regs* r = &regs->vxsharpen.v3;
  for (int i = 0; i < 6; ++i) r->luma_point[i] = p.luma_point[i + 1];
  float sigma[8];
  sigma_floats(p.luma_sigma, sigma);
  // Base 9 in place of 7 gives the inverses two more bits: a smallest s of 20 now has scale 8192,
  // inverse 409.6 and shift 8, where V1 and V2 have 6.
  r->pbf_shift = sharpen_sigma_group(sigma, p.pbf_gain, p.pbf_add, 9, r->pbf_sigma_inv);
  r->pbf_ratio = q16(p.pbf_ratio, 128.0f);
  r->bf_shift = sharpen_sigma_group(sigma, p.bf_gain, p.bf_add, 9, r->bf_sigma_inv);
  r->gaus_ratio = q16(p.gaus_ratio, 128.0f);
  r->sharp_ratio = q16(p.sharp_ratio, 4.0f);
  r->bf_ratio = q16(p.bf_ratio, 128.0f);
  for (int i = 0; i < 8; ++i) {
    r->hf_clip[i] = p.hf_clip[i];
    r->local_sharp_strength[i] = p.local_sharp_strength[i];
    r->clip_hf[i] = p.clip_hf[i];
    r->clip_mf[i] = p.clip_mf[i];
    r->clip_lf[i] = p.clip_lf[i];
    r->local_sharp[i] = p.local_sharp[i];
  }
  for (int k = 0; k < 3; ++k) r->sharp_strength[k] = q16(p.sharp_strength[k], 4.0f);
  copy_taps(p.sharp_kernel_3x3_0, kTaps3x3, r->pbf_kernel);
  copy_taps(p.sharp_kernel_3x3_1, kTaps3x3, r->split_kernel);
  copy_taps(p.sharp_kernel_3x3_2, kTaps3x3, r->bf_kernel);
  copy_taps(p.sharp_kernel_3x3_3, kTaps3x3, r->sharp_kernel_3x3_3);
  copy_taps(p.sharp_kernel_5x5_0, kTaps5x5, r->sharp_kernel_5x5_0);
  // The built-in kernel gives 4 once, then 2 eight times, then 1 six times.
  copy_taps(p.sharp_kernel_9x9, kV3Taps9x9, r->sharp_kernel_9x9);
}

}  // namespace pipesim
