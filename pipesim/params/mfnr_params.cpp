/*
 * Loads MFNR tuning tables with one column per ISO step, interpolates them for a frame's ISO and
 * converts the result to fixed-point register words. read_mfnr_params fills MfnrTuning,
 * select_mfnr_params blends two neighbouring columns into MfnrIsoParams, and set_mfnr_regs copies
 * that into the image header's register block and derives the words from it. set_mfnr_uv_ratio
 * works on the matrix that set_mfnr_regs stores there, so it has to run after it.
 */
#include "pipesim/params/mfnr_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "MFNR";

// Register value by its dtype ("float"/"exp" with strtod, else atoi), truncated.
int32_t register_value(ParamDoc* doc, const char* key) {
  const bool isFloat = dtype_is_float(page_value_dtype(doc, kSection, key));
  return saturate_to_int32(text_by_dtype(page_value(doc, kSection, key), isFloat));
}

// Looks up the table's dtype once and uses it for each cell. It borrows doc and the table name, so
// a name built in a local buffer must live as long as the reader.
struct TableReader {
  ParamDoc* doc;
  const char* table;
  bool isFloat;
  TableReader(ParamDoc* d, const char* t) : doc(d), table(t), isFloat(dtype_is_float(page_table_dtype(d, kSection, t))) {}
  // A missing cell comes back as kMissingCellValue; read_rows stores it like a number, while
  // read_kernel_rows stops on it.
  double cell(int row, int col) const { return cell_or(doc, kSection, table, row, col, isFloat, kMissingCellValue); }
};

// Rows 1..rows of an ISO table into out[c][r - 1].
template <class T, size_t N>
void read_rows(ParamDoc* doc, const char* table, int rows, T (*out)[N]) {
  // Page rows and columns count from 1 and the arrays from 0, with the ISO column as the first
  // array index. Rows beyond the requested number keep their old values, and that number must not
  // exceed N.
  const TableReader t(doc, table);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kMfnrIsoColumns; ++c) {
      const double v = t.cell(r + 1, c + 1);
      out[c][r] = static_cast<T>(std::is_integral_v<T> ? saturate_to_int32(v) : v);
    }
  }
}

// A kernel table: a missing cell ends its row.
void read_kernel_rows(ParamDoc* doc, const char* table, int level, double* (*at)(int c, int r, void*), void* user) {
  const TableReader t(doc, table);
  // Level 0 uses a 5 x 5 kernel with 6 distinct coefficients, the others a 3 x 3 kernel with 3.
  // This must agree with the radius chosen in set_mfnr_regs.
  const int rows = level == 0 ? 6 : 3;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kMfnrIsoColumns; ++c) {
      const double v = t.cell(r + 1, c + 1);
      // The rest of the row keeps what the tuning held before; reading goes on with the next row.
      if (v == kMissingCellValue) break;
      *at(c, r, user) = v;
    }
  }
}

// Carries the destination through the untyped user pointer of read_kernel_rows. gfsigma has no
// halves, so half is ignored for it.
struct KernelTarget {
  MfnrTuning* t;
  int half;
  int level;
  int kind;  // 0 y_gfdelta, 1 uv_gfdelta, 2 gfsigma
};

double* kernel_slot(int c, int r, void* user) {
  auto* k = static_cast<KernelTarget*>(user);
  switch (k->kind) {
    case 0:
      return &k->t->y_gfdelta[c][k->half][k->level][r];
    case 1:
      return &k->t->uv_gfdelta[c][k->half][k->level][r];
    default:
      return &k->t->gfsigma[c][k->level][r];
  }
}

// Table names follow side, half and level: side "y", half 1 and level 0 give
// sw_mfnr_y_hi_lvl0_gfdelta.
void read_gfdelta(ParamDoc* doc, MfnrTuning* t, const char* side, int levels, int kind) {
  static const char* const kHalf[2] = {"lo", "hi"};
  for (int l = 0; l < levels; ++l) {
    for (int h = 0; h < 2; ++h) {
      char name[64];
      std::snprintf(name, sizeof name, "sw_mfnr_%s_%s_lvl%d_gfdelta", side, kHalf[h], l);
      KernelTarget target{t, h, l, kind};
      read_kernel_rows(doc, name, l, kernel_slot, &target);
    }
  }
}

// Tabulates each ISO column's noise polynomial, so noise_curve and noise_curve_x0 must be read
// before it runs.
void fill_noise_lut(MfnrTuning* t) {
  for (int c = 0; c < kMfnrIsoColumns; ++c) {
    const double* nc = t->noise_curve[c];
    // The clamp keeps the table lookup at x0 in range whatever number the document holds.
    const int x0 = std::clamp(saturate_to_int32(t->noise_curve_x0[c]), 0, kMfnrNoiseTable - 1);
    for (int x = 0; x <= x0; ++x) {
      // Powers need 64 bits, as the fourth power of 256 is already 2^32.
      const int64_t x1 = x, x2 = x1 * x1, x3 = x2 * x1, x4 = x3 * x1;
      // Coefficients are stored from the highest power down: nc[0] belongs to x^4 and nc[4] is the
      // constant.
      t->noise_lut[c][x] = nc[4] + nc[3] * static_cast<double>(x1) + nc[2] * static_cast<double>(x2) +
                           nc[1] * static_cast<double>(x3) + nc[0] * static_cast<double>(x4);
    }
    // Beyond x0 the polynomial is not used; the curve stays flat at its value there.
    for (int x = x0 + 1; x < kMfnrNoiseTable; ++x) t->noise_lut[c][x] = t->noise_lut[c][x0];
  }
}

double blend(double lo, double hi, double t) { return lo + t * (hi - lo); }

// Widens before subtracting, since the difference of two 32-bit values may need 33 bits. 10 and 20
// at t = 0.5 give 15.
int32_t blend_int(int32_t lo, int32_t hi, double t) {
  return saturate_to_int32(static_cast<double>(lo) + t * static_cast<double>(static_cast<int64_t>(hi) - lo));
}

double inverse(double v) { return 1.0 / v; }

// One kernel of radius r: the level's coefficients rounded to 8 bits, the centre
// corrected so that the rounded kernel sums to 1.
void convert_kernel(const double* coefs, int radius, int32_t* words) {
  // Visits the full square, so a coefficient shared by symmetric cells enters the sum once per
  // cell. For radius 1, coefficients 0.5, 0.1 and 0.03 become 128, 26 and 8, which sum to 128 + 4
  // * 26 + 4 * 8 = 264.
  double sum = 0.0, centre = 0.0;
  const int side = 2 * radius + 1;
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const int n = kernel_coef_index(row, col, radius);
      if (n < 0) {
        console_printf("get_matrix_idx is error \n");
        continue;
      }
      const double v = to_fixed(coefs[n], 8, &words[n], FixedMode::kNearest);
      sum += v;
      if (row == radius && col == radius) centre = v;
    }
  }
  // Index 0 is the centre in kernel_coef_index. In the example it drops from 128 to 120, bringing
  // the total to 256, which is 1.0 at 8 bits.
  to_fixed(centre + 1.0 - sum, 8, &words[0], FixedMode::kNearest);
}

}  // namespace

// Stores value * 2^f as an integer and returns what that word represents, so callers can account
// for the rounding error as convert_kernel does.
double to_fixed(double value, int f, int32_t* word, FixedMode mode) {
  const double v = value * std::ldexp(1.0, f);
  int32_t stored;
  if (mode == FixedMode::kNearest) {
    stored = round_half_away(v);
  } else {
    stored = saturate_to_int32(v);
    // Steps down when the conversion came out above the value, as -1 would for -1.5. The INT32_MIN
    // test keeps the decrement from overflowing.
    if (static_cast<double>(stored) > v && stored != INT32_MIN) --stored;
  }
  *word = stored;
  // The word is read back as unsigned, so the returned value matches the input only for words that
  // are not negative.
  return static_cast<double>(static_cast<uint32_t>(stored)) / std::ldexp(1.0, f);
}

// Cuts to steps of 2^-b and keeps the result strictly between -2^a and 2^a. With a = 0 and b = 13,
// an input of 1.0 scales to 8192 and is limited to 8191 / 8192. NaN gives 0.
double clamp_fixed(double value, int a, int b) {
  const double scaled = value * std::ldexp(1.0, b);
  const double limit = std::ldexp(1.0, a + b);
  double t = std::isnan(scaled) ? 0.0 : std::trunc(scaled);
  t = std::clamp(t, 1.0 - limit, limit - 1.0);
  return t / std::ldexp(1.0, b);
}

// Maps a cell to its coefficient by folding it into the top-left quadrant and ordering the
// coordinates, so up to eight mirrored cells share an index. Returns -1 outside the kernel.
int kernel_coef_index(int row, int col, int r) {
  if (row < 0 || col < 0 || row > 2 * r || col > 2 * r) return -1;
  const int y = row > r ? 2 * r - row : row;
  const int x = col > r ? 2 * r - col : col;
  const int a = std::min(x, y), b = std::max(x, y);
  int index = 0;
  // Counts from the centre outwards to the corner. For r = 2, row 0 and column 3 fold to (0, 1),
  // which is index 4; the centre is 0 and the corners are 5.
  for (int p = r; p >= 0; --p) {
    for (int q = r; q >= p; --q) {
      if (p == a && q == b) return index;
      ++index;
    }
  }
  return -1;
}

// Column k stands for ISO 50 * 2^k. ISO 150 lies between 100 and 200, so it gives columns 1 and 2
// with t = 0.5, while ISO 100 matches column 1 exactly.
MfnrIsoWeight mfnr_iso_weight(int iso) {
  int k = kMfnrIsoColumns - 1;
  // Running downwards leaves k at the smallest step whose upper bound exceeds iso; if none does,
  // the last column stays.
  for (int i = kMfnrIsoColumns - 1; i >= 0; --i) {
    if (static_cast<int64_t>(iso) < (int64_t{100} << i)) k = i;
  }
  const int64_t lo = int64_t{50} << k, hi = int64_t{100} << k;
  // Above the top step the selection holds column 13.
  if (iso == lo || k == kMfnrIsoColumns - 1) return {k, k, 0.0};
  // k + 1 is a valid column here because the last one has already returned above.
  return {k, k + 1, static_cast<double>(iso - lo) / static_cast<double>(hi - lo)};
}

// Fills the tuning from one or two documents. Levels above the configured maximum are not read and
// keep what the tuning held before.
void read_mfnr_params(ParamDoc* mainDoc, ParamDoc* secondDoc, MfnrTuning* t) {
  const int row = find_pipeline_row(mainDoc, "MFNR");
  const char* version = row > 0 ? page_cell(mainDoc, "PipeLine", "pipeline", row, 2) : nullptr;
  // A missing pipeline row or version cell counts as V1. Only the first two characters are
  // compared.
  const bool v1 = !version || std::strncmp(version, "V1", 2) == 0;
  // The second document is used only for another version and when one is given; some chroma tables
  // and gfsigma come from the main one regardless.
  ParamDoc* doc = (v1 || !secondDoc) ? mainDoc : secondDoc;

  // The level counts size the reads below, so they are clamped to the array dimensions.
  const int maxLvl = std::clamp(register_value(doc, "sw_mfnr_max_lvl"), 0, kMfnrLumaLevels);
  const int maxLvlUv = std::clamp(register_value(doc, "sw_mfnr_max_lvl_uv"), 0, kMfnrChromaLevels);
  t->back_ref_num = register_value(doc, "sw_mfnr_back_ref_num");

  read_rows(doc, "sw_mfnr_weight_limit_y", maxLvl, t->weight_limit_y);
  read_rows(doc, "sw_mfnr_weight_limit_uv", maxLvlUv, t->weight_limit_uv);
  read_rows(doc, "sw_mfnr_ratio_frq", 4, t->ratio_frq);
  read_rows(doc, "sw_mfnr_luma_w_in_chroma", maxLvlUv, t->luma_w_in_chroma);
  read_rows(doc, "sw_mfnr_noise_curve", 5, t->noise_curve);
  {
    const TableReader x0(doc, "sw_mfnr_noise_curve_x0");
    for (int c = 0; c < kMfnrIsoColumns; ++c) t->noise_curve_x0[c] = x0.cell(1, c + 1);
  }
  static const char* const kYTables[4] = {"sw_mfnr_y_lo_noiseprofile", "sw_mfnr_y_hi_noiseprofile",
                                          "sw_mfnr_y_lo_bfscale", "sw_mfnr_y_hi_bfscale"};
  for (int h = 0; h < 2; ++h) {
    // read_rows wants the level index right after the ISO column, but the tuning has the half in
    // between, hence the detour through tmp. Loading tmp with the current values first preserves
    // the levels that are not read.
    double tmp[kMfnrIsoColumns][kMfnrLumaLevels];
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(tmp[c], t->y_noiseprofile[c][h], sizeof tmp[c]);
    read_rows(doc, kYTables[h], maxLvl, tmp);
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(t->y_noiseprofile[c][h], tmp[c], sizeof tmp[c]);
  }
  for (int h = 0; h < 2; ++h) {
    double tmp[kMfnrIsoColumns][kMfnrLumaLevels];
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(tmp[c], t->y_bfscale[c][h], sizeof tmp[c]);
    read_rows(doc, kYTables[2 + h], maxLvl, tmp);
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(t->y_bfscale[c][h], tmp[c], sizeof tmp[c]);
  }
  // Luma points, curve and strength fill half 0; half 1 is its copy.
  {
    // These need no preloading, because all their rows are read whatever the level count.
    double points[kMfnrIsoColumns][6], curve[kMfnrIsoColumns][6], strength[kMfnrIsoColumns][1];
    read_rows(doc, "sw_mfnr_y_lumanrpoint", 6, points);
    read_rows(doc, "sw_mfnr_y_lumanrcurve", 6, curve);
    read_rows(doc, "sw_mfnr_y_denoisestrength", 1, strength);
    for (int c = 0; c < kMfnrIsoColumns; ++c) {
      for (int h = 0; h < 2; ++h) {
        std::memcpy(t->y_lumanrpoint[c][h], points[c], sizeof points[c]);
        std::memcpy(t->y_lumanrcurve[c][h], curve[c], sizeof curve[c]);
        t->y_denoisestrength[c][h] = strength[c][0];
      }
    }
  }
  read_gfdelta(doc, t, "y", maxLvl, 0);

  // Chroma: the noise profiles from the same document, the rest from the main one.
  static const char* const kUvTables[4] = {"sw_mfnr_uv_lo_noiseprofile", "sw_mfnr_uv_hi_noiseprofile",
                                           "sw_mfnr_uv_lo_bfscale", "sw_mfnr_uv_hi_bfscale"};
  for (int i = 0; i < 4; ++i) {
    double tmp[kMfnrIsoColumns][kMfnrChromaLevels];
    // The first two tables fill the noise profiles and the last two the scales; within each pair,
    // i % 2 selects the lo or hi half.
    double(*dst)[2][kMfnrChromaLevels] = i < 2 ? t->uv_noiseprofile : t->uv_bfscale;
    const int h = i % 2;
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(tmp[c], dst[c][h], sizeof tmp[c]);
    read_rows(i < 2 ? doc : mainDoc, kUvTables[i], maxLvlUv, tmp);
    for (int c = 0; c < kMfnrIsoColumns; ++c) std::memcpy(dst[c][h], tmp[c], sizeof tmp[c]);
  }
  {
    double points[kMfnrIsoColumns][6], curve[kMfnrIsoColumns][6], strength[kMfnrIsoColumns][1];
    read_rows(mainDoc, "sw_mfnr_uv_lumanrpoint", 6, points);
    read_rows(mainDoc, "sw_mfnr_uv_lumanrcurve", 6, curve);
    read_rows(mainDoc, "sw_mfnr_uv_denoisestrength", 1, strength);
    for (int c = 0; c < kMfnrIsoColumns; ++c) {
      for (int h = 0; h < 2; ++h) {
        std::memcpy(t->uv_lumanrpoint[c][h], points[c], sizeof points[c]);
        std::memcpy(t->uv_lumanrcurve[c][h], curve[c], sizeof curve[c]);
        t->uv_denoisestrength[c][h] = strength[c][0];
      }
    }
  }
  read_gfdelta(mainDoc, t, "uv", maxLvlUv, 1);
  for (int l = 0; l < maxLvl; ++l) {
    char name[64];
    std::snprintf(name, sizeof name, "sw_mfnr_lvl%d_gfsigma", l);
    KernelTarget target{t, 0, l, 2};
    read_kernel_rows(mainDoc, name, l, kernel_slot, &target);
  }
  // Stays after the curve coefficients and x0 are loaded, since the lookup table is computed from
  // them.
  fill_noise_lut(t);
}

// Blends each tuned value between the two columns that mfnr_iso_weight picks, then rescales for
// large noise. The tuning is not modified, so it can serve any number of frames.
void select_mfnr_params(const MfnrTuning& t, MfnrIsoParams* p, int iso, int bitDepth) {
  const MfnrIsoWeight w = mfnr_iso_weight(iso);
  const int a = w.lower, b = w.upper;
  const double x = w.t;
  p->back_ref_num = t.back_ref_num;
  for (int l = 0; l < kMfnrLumaLevels; ++l) p->weight_limit_y[l] = blend_int(t.weight_limit_y[a][l], t.weight_limit_y[b][l], x);
  for (int l = 0; l < kMfnrChromaLevels; ++l) {
    p->weight_limit_uv[l] = blend_int(t.weight_limit_uv[a][l], t.weight_limit_uv[b][l], x);
    p->luma_w_in_chroma[l] = blend(t.luma_w_in_chroma[a][l], t.luma_w_in_chroma[b][l], x);
  }
  for (int i = 0; i < 4; ++i) p->ratio_frq[i] = blend(t.ratio_frq[a][i], t.ratio_frq[b][i], x);
  for (int h = 0; h < 2; ++h) {
    for (int l = 0; l < kMfnrLumaLevels; ++l) {
      // The reciprocals are blended, not the profiles: 2 and 4 at x = 0.5 give 0.375, whereas
      // inverting the mean would give 0.333. A profile entry of 0 has no finite reciprocal.
      p->y_noise_inv[h][l] = blend(inverse(t.y_noiseprofile[a][h][l]), inverse(t.y_noiseprofile[b][h][l]), x);
      p->y_bfscale[h][l] = blend(t.y_bfscale[a][h][l], t.y_bfscale[b][h][l], x);
      for (int k = 0; k < kMfnrKernelCoefs; ++k) p->y_gfdelta[h][l][k] = blend(t.y_gfdelta[a][h][l][k], t.y_gfdelta[b][h][l][k], x);
    }
    for (int l = 0; l < kMfnrChromaLevels; ++l) {
      p->uv_noise_inv[h][l] = blend(inverse(t.uv_noiseprofile[a][h][l]), inverse(t.uv_noiseprofile[b][h][l]), x);
      p->uv_bfscale[h][l] = blend(t.uv_bfscale[a][h][l], t.uv_bfscale[b][h][l], x);
      for (int k = 0; k < kMfnrKernelCoefs; ++k) p->uv_gfdelta[h][l][k] = blend(t.uv_gfdelta[a][h][l][k], t.uv_gfdelta[b][h][l][k], x);
    }
    for (int i = 0; i < 6; ++i) {
      p->y_lumanrpoint[h][i] = blend(t.y_lumanrpoint[a][h][i], t.y_lumanrpoint[b][h][i], x);
      p->y_lumanrcurve[h][i] = blend(t.y_lumanrcurve[a][h][i], t.y_lumanrcurve[b][h][i], x);
      p->uv_lumanrpoint[h][i] = blend(t.uv_lumanrpoint[a][h][i], t.uv_lumanrpoint[b][h][i], x);
      p->uv_lumanrcurve[h][i] = blend(t.uv_lumanrcurve[a][h][i], t.uv_lumanrcurve[b][h][i], x);
    }
    p->y_denoisestrength[h] = blend(t.y_denoisestrength[a][h], t.y_denoisestrength[b][h], x);
    p->uv_denoisestrength[h] = blend(t.uv_denoisestrength[a][h], t.uv_denoisestrength[b][h], x);
  }
  for (int l = 0; l < kMfnrLumaLevels; ++l) {
    for (int k = 0; k < kMfnrKernelCoefs; ++k) p->gfsigma[l][k] = blend(t.gfsigma[a][l][k], t.gfsigma[b][l][k], x);
  }
  // Brings the curve from a 12-bit scale to the frame's bit depth: at 10 bits the values are
  // divided by 4.
  const double s = std::pow(2.0, 12 - bitDepth);
  auto curve = [&](int at) {
    // A knot position may fall just past the table's end, so it reads the last entry instead.
    const int i = std::min(at, kMfnrNoiseTable - 1);
    return blend(t.noise_lut[a][i], t.noise_lut[b][i], x);
  };
  for (int i = 0; i < 256; ++i) p->noise_sigma_table[i] = curve(16 * i) / s;
  double m = 0.0;
  for (int j = 0; j < kMfnrNoiseKnots; ++j) {
    p->noise_sigma[j] = curve(256 * j) / s;
    // Knots lie 256 curve entries apart, but their positions are given on a scale 16 times
    // coarser.
    p->noise_sigma_pos[j] = 16 * j;
    m = std::max(m, p->noise_sigma[j]);
  }
  // Large sigmas are scaled down and bfscale up by the inverse factor, so the product of the two
  // is unchanged. With a maximum of 100, sigmas are halved, to 50 at most, and the scales doubled.
  double sigmaScale = 1.0, bfScale = 1.0;
  if (m > 256.0) {
    console_printf("noise_sigma is too big\n");
  } else if (m > 128.0) {
    sigmaScale = 0.25;
    bfScale = 4.0;
  } else if (m > 64.0) {
    sigmaScale = 0.5;
    bfScale = 2.0;
  }
  for (double& v : p->noise_sigma) v *= sigmaScale;
  for (auto& half : p->y_bfscale) {
    for (double& v : half) v *= bfScale;
  }
  for (auto& half : p->uv_bfscale) {
    for (double& v : half) v *= bfScale;
  }
}

// Fills the header's register block for one frame: first the plain values, then the fixed-point
// words computed from them. The block must hold the frame's values before the conversions below
// read it.
void set_mfnr_regs(ImageHeaderCommon* h, const IspRegs& regs, const MfnrIsoParams& p) {
  MfnrRegBlock& b = h->mfnrRegs;
  std::memcpy(b.regCoeff, regs.ctk.matrix, sizeof b.regCoeff);
  // The frame's values (back_ref_num .. noise_sigma_pos); luma_ratio and
  // chroma_ratio are set_mfnr_uv_ratio's.
  const double lumaRatio = b.luma_ratio, chromaRatio = b.chroma_ratio;
  // Relies on MfnrIsoParams having the same layout as the start of MfnrRegBlock up to
  // mfnr_gain_fix; a field added to just one of them would shift all that follow. The two ratios
  // lie within the copied range, hence the save and restore.
  std::memcpy(&b, &p, offsetof(MfnrRegBlock, mfnr_gain_fix));
  b.luma_ratio = lumaRatio;
  b.chroma_ratio = chromaRatio;

  // The first three registers share the limit of level 0; only the last has its own.
  b.weight_limit_y_reg[0] = b.weight_limit_y_reg[1] = b.weight_limit_y_reg[2] = b.weight_limit_y[0];
  b.weight_limit_y_reg[3] = b.weight_limit_y[3];
  b.weight_limit_uv_reg[0] = b.weight_limit_uv_reg[1] = b.weight_limit_uv[0];
  b.weight_limit_uv_reg[2] = b.weight_limit_uv[2];

  // Integer division: ISO 125 gives a gain of 2, and anything below 50 gives 0.
  const int32_t g = h->isoCopy / 50;
  to_fixed(g, 8, &b.mfnr_gain_fix, FixedMode::kNearest);
  to_fixed(h->iso / 50, 8, &b.mfnr_gain2_fix, FixedMode::kNearest);
  to_fixed(std::sqrt(static_cast<double>(g)), 4, &b.mfnr_gain_sqrt_fix, FixedMode::kNearest);
  // The clamp holds the value below 1, so a gain of 1 is stored as 8191 rather than 8192. A gain
  // of 0 makes the reciprocal infinite, which ends at the same limit.
  to_fixed(clamp_fixed(1.0 / std::sqrt(static_cast<double>(g)), 0, 13), 13, &b.mfnr_gain_isqrt_fix,
           FixedMode::kNearest);
  for (int m = 0; m < 16; ++m) {
    const double step = static_cast<double>(b.noise_sigma_pos[m + 1] - b.noise_sigma_pos[m]);
    // Segments of 16 positions give log2(16) - 2 = 2.
    b.noise_seg_shift[m] = saturate_to_int32(std::log2(step) - 2.0);
  }
  for (int j = 0; j < kMfnrNoiseKnots; ++j) to_fixed(b.noise_sigma[j], 6, &b.noise_sigma_fix[j], FixedMode::kNearest);
  for (int hh = 0; hh < 2; ++hh) {
    for (int i = 0; i < 6; ++i) to_fixed(b.y_lumanrcurve[hh][i], 6, &b.y_lumanrcurve_fix[hh][i], FixedMode::kNearest);
  }
  for (int i = 0; i < 4; ++i) to_fixed(b.ratio_frq[i], 6, &b.ratio_frq_fix[i], FixedMode::kNearest);
  // Rounded down so that a positive span times its inverse does not exceed 1: a span of 0.3 gives
  // 213.33, stored as 213. The two points of a pair must differ.
  to_fixed(1.0 / (b.ratio_frq[1] - b.ratio_frq[0]), 6, &b.ratio_frq_inv_fix[0], FixedMode::kFloor);
  to_fixed(1.0 / (b.ratio_frq[3] - b.ratio_frq[2]), 6, &b.ratio_frq_inv_fix[1], FixedMode::kFloor);
  for (int l = 0; l < kMfnrLumaLevels; ++l) {
    const int radius = l == 0 ? 2 : 1;
    convert_kernel(b.gfsigma[l], radius, b.gfsigma_fix[l]);
    // The source is indexed by half and then level, the register words by level and then half.
    for (int hh = 0; hh < 2; ++hh) convert_kernel(b.y_gfdelta[hh][l], radius, b.y_gfdelta_fix[l][hh]);
    if (l < kMfnrChromaLevels) {
      for (int hh = 0; hh < 2; ++hh) convert_kernel(b.uv_gfdelta[hh][l], radius, b.uv_gfdelta_fix[l][hh]);
    }
  }
  for (int hh = 0; hh < 2; ++hh) {
    for (int l = 0; l < kMfnrLumaLevels; ++l) {
      // A larger denoise strength gives a smaller coefficient; the strength must not be 0.
      const double coef = b.y_noise_inv[hh][l] * b.y_bfscale[hh][l] / b.y_denoisestrength[hh];
      to_fixed(coef, 8, &b.y_coef_fix[hh][l], FixedMode::kNearest);
    }
    for (int l = 0; l < kMfnrChromaLevels; ++l) {
      // Uses the luma noise but the chroma scale and strength, while the next line takes the
      // chroma noise as well.
      const double luma = b.y_noise_inv[hh][l] * b.uv_bfscale[hh][l] / b.uv_denoisestrength[hh];
      const double chroma = b.uv_noise_inv[hh][l] * b.uv_bfscale[hh][l] / b.uv_denoisestrength[hh];
      to_fixed(luma, 6, &b.uv_coef_luma_fix[hh][l], FixedMode::kNearest);
      to_fixed(chroma, 6, &b.uv_coef_fix[hh][l], FixedMode::kNearest);
    }
  }
  for (int l = 0; l < kMfnrChromaLevels; ++l) to_fixed(b.luma_w_in_chroma[l], 5, &b.luma_w_in_chroma_fix[l], FixedMode::kNearest);
}

// Measures how strongly the frame's colour matrix amplifies luma and chroma, as the lengths of the
// rows of the RGB-to-YUV matrix multiplied by it.
void set_mfnr_uv_ratio(ImageHeaderCommon* h) {
  MfnrRegBlock& b = h->mfnrRegs;
  // Coefficients are scaled by 128: the luma row sums to 128 and each chroma row to 0.
  static const int32_t kRgbToYuv[3][3] = {{38, 75, 15}, {-22, -42, 64}, {64, -54, -10}};
  double length[3];
  for (int j = 0; j < 3; ++j) {
    double squares = 0.0;
    for (int c = 0; c < 3; ++c) {
      int64_t sum = 0;
      // regCoeff holds the difference from the identity matrix, so 128 is added on the diagonal.
      // Both factors carry a scale of 128, which the division by 16384 removes.
      for (int k = 0; k < 3; ++k) sum += kRgbToYuv[j][k] * (b.regCoeff[3 * k + c] + (k == c ? 128 : 0));
      const double v = static_cast<double>(sum) / 16384.0;
      squares += v * v;
    }
    // With regCoeff all zero the luma length is sqrt(38^2 + 75^2 + 15^2) / 128, about 0.667.
    length[j] = std::sqrt(squares);
  }
  b.luma_ratio = length[0];
  b.chroma_ratio = (length[1] + length[2]) / 2.0;
  console_printf("awb_uv_ratio %f, %f\n", b.luma_ratio, b.chroma_ratio);
}

}  // namespace pipesim
