/*
 * Carries the dehaze settings from page cells to fixed-point registers in three stages. The reader
 * places the tables of either version at the same row numbers of perIso, the selector reduces each
 * row to one value for the frame's ISO, and the register writer picks those values by row number.
 * The row order in kGroups is therefore a contract with the v[...] indices in set_dehaze_regs:
 * moving or resizing a group means renumbering them. Kernels and curves do not depend on ISO and
 * pass through the selector unchanged.
 */
#include "pipesim/params/dehaze_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"
#include "pipesim/pipeline.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "VXDEHAZE";

// One source table per version and its number of rows. rowsV2 also sets how many perIso rows the
// group occupies, whichever version is read.
struct RowGroup {
  const char* tableV1;
  const char* tableV2;
  int rowsV1;
  int rowsV2;
};
// The per-ISO tables in register order; V1 reads fewer rows of three of them.
constexpr RowGroup kGroups[] = {
    {"dehaze_en", "dehaze_en", 5, 5},           {"adp0-7", "adp0-7", 7, 7},
    {"range_adj0-7", "range_adj0-7", 6, 6},     {"hist_para0-4", "hist_para0-4", 4, 4},
    {"enhance0-4", "enhance0-5", 4, 5},         {"iir_control0-5", "iir_control0-6", 5, 6},
    {"user_config0-5", "user_config0-5", 5, 5}, {"bi_para", "bi_para", 4, 8},
};

float fcell(ParamDoc* doc, const char* table, int row, int col) { return cell_float(doc, kSection, table, row, col); }

// Stored column by column: entry k is the cell at row k mod n, column k div n.
void read_kernel(ParamDoc* doc, const char* table, int n, float* out) {
  // For n = 3, entry 5 is the cell at row 2, column 1.
  for (int k = 0; k < n * n; ++k) out[k] = fcell(doc, table, k % n, k / n);
}

// Fractions are dropped, not rounded: 81.6 becomes 81. Fields that need rounding go through
// plus_half, where 2.7 becomes 3.
int32_t trunc_f(float v) { return saturate_to_int32(v); }
// The single-precision product widened, plus 0.5, truncated.
int32_t plus_half(float product) { return saturate_to_int32(static_cast<double>(product) + 0.5); }
// c when v is above c or not a number.
float at_most(float v, float c) { return (v > c || std::isnan(v)) ? c : v; }

}  // namespace

int read_dehaze_params(ParamDoc* doc, DehazeTuning* t) {
  // Row 0 counts as not found. Without a row, or with an unknown version text, the function
  // returns before it touches the tuning record.
  const int pipelineRow = find_pipeline_row(doc, "VXDEHAZE");
  const char* version = pipelineRow > 0 ? page_cell(doc, "PipeLine", "pipeline", pipelineRow, 2) : nullptr;
  if (!version) return 1;
  // Only the first two characters are compared here, whereas set_dehaze_regs compares the whole
  // version string of the image header.
  const bool v1 = std::strncmp(version, "V1", 2) == 0;
  const bool v2 = !v1 && std::strncmp(version, "V2", 2) == 0;
  if (!v1 && !v2) return 1;
  // The ISO row starts at column 0; the per-ISO tables below skip row 0 and column 0 and start at
  // cell (1, 1).
  for (int c = 0; c < kDehazeIsoColumns; ++c) t->iso_idx[c] = fcell(doc, "iso_idx", 0, c);
  int base = 0;
  for (const RowGroup& g : kGroups) {
    const char* table = v1 ? g.tableV1 : g.tableV2;
    const int rows = v1 ? g.rowsV1 : g.rowsV2;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < kDehazeIsoColumns; ++c) t->perIso[base + r][c] = fcell(doc, table, r + 1, c + 1);
    }
    // Both versions advance by the V2 row count, so a row number means the same in either. V1 thus
    // leaves gaps at rows 26, 32 and 42 to 45, for example reading enhance into 22 to 25 while
    // iir_control still starts at 27.
    base += v1 ? g.rowsV2 : rows;
  }
  read_kernel(doc, "gaus_h_3x3", 3, t->gaus_h_3x3);
  if (v1) {
    read_kernel(doc, "dc_bf_h_5x5", 5, t->dc_bf_h_5x5);
    read_kernel(doc, "air_bf_h_3x3", 3, t->air_bf_h_3x3);
    const char* conv[3] = {"hist_conv_t0", "hist_conv_t1", "hist_conv_t2"};
    for (int i = 0; i < 3; ++i) {
      // Unlike the square kernels, these 2 x 3 tables are stored row by row: entry 4 is row 1,
      // column 1.
      for (int k = 0; k < 6; ++k) t->hist_conv[i][k] = fcell(doc, conv[i], k / 3, k % 3);
    }
  } else {
    for (int k = 0; k < 17; ++k) t->enh_curve[k] = cell_int(doc, kSection, "enh_curve", 0, k);
  }
  return 1;
}

void select_dehaze_params(const DehazeTuning& t, DehazeIsoParams* p, int iso) {
  // Covers the rows that a V1 read does not fill as well; the V1 register layout never uses them.
  for (int r = 0; r < kDehazeIsoRows; ++r) p->perIso[r] = iso_header_row_value(t.iso_idx, t.perIso[r], kDehazeIsoColumns, iso);
  // The copy sizes come from the tuning record, so the arrays of both structs have to keep equal
  // dimensions.
  std::memcpy(p->dc_bf_h_5x5, t.dc_bf_h_5x5, sizeof t.dc_bf_h_5x5);
  std::memcpy(p->air_bf_h_3x3, t.air_bf_h_3x3, sizeof t.air_bf_h_3x3);
  std::memcpy(p->gaus_h_3x3, t.gaus_h_3x3, sizeof t.gaus_h_3x3);
  std::memcpy(p->hist_conv, t.hist_conv, sizeof t.hist_conv);
  std::memcpy(p->enh_curve, t.enh_curve, sizeof t.enh_curve);
}

void set_dehaze_regs(const ImageHeaderCommon& h, VxdehazeRegs* r, const DehazeIsoParams& p) {
  const bool v1 = std::strcmp(h.vxdehazeVersion, "V1") == 0;
  const bool v2 = std::strcmp(h.vxdehazeVersion, "V2") == 0;
  if (!v1 && !v2) return;
  const float* v = p.perIso;
  // Number of 16 x 16 blocks, with partial blocks at the edges counted whole: 1920 x 1080 gives
  // 120 x 68 = 8160.
  const float blocks = static_cast<float>(((static_cast<uint32_t>(h.width) + 15) / 16) *
                                          ((static_cast<uint32_t>(h.height) + 15) / 16));
  r->dehaze_en = trunc_f(v[0]);
  r->dc_en = trunc_f(v[1]);
  r->hist_en = trunc_f(v[2]);
  r->hist_channel = trunc_f(v[3]);
  r->gain_en = trunc_f(v[4]);
  r->dc_min_th = trunc_f(v[5]);
  r->dc_max_th = trunc_f(v[6]);
  r->yhist_th = trunc_f(v[7]);
  // The setting is a fraction of all blocks: 0.01 of 8160 blocks is 81.6, stored as 81.
  r->yblk_th = trunc_f(v[8] * blocks);
  r->dark_th = trunc_f(v[9]);
  r->bright_min = trunc_f(v[10]);
  r->bright_max = trunc_f(v[11]);
  r->wt_max = trunc_f(v[12] * 256.0f);
  r->air_min = trunc_f(v[13]);
  r->air_max = trunc_f(v[14]);
  r->tmax_base = trunc_f(v[15]);
  r->tmax_off = trunc_f(v[16] * 1024.0f);
  r->tmax_max = trunc_f(v[17] * 1024.0f);
  r->hist_gratio = trunc_f(v[18] * 8.0f);
  r->hist_th_off = trunc_f(v[19]);
  r->hist_k = plus_half(v[20] * 4.0f);
  r->hist_min = trunc_f(v[21] * 256.0f);
  r->enhance_en = trunc_f(v[22]);
  r->enhance_value = plus_half(v[23] * 1024.0f);
  r->hist_para_en = trunc_f(v[24]);
  r->hist_scale = plus_half(v[25] * 256.0f);
  r->stab_fnum = trunc_f(v[27]);
  // Capped because 1.0 x 256 would give 256, one more than the field's limit of 255. cfg_wt on the
  // next line has no such cap and does reach 256.
  r->cfg_alpha = trunc_f(at_most(v[33] * 256.0f, 255.0f));
  r->cfg_wt = trunc_f(v[34] * 256.0f);
  r->cfg_air = trunc_f(v[35]);
  r->cfg_tmax = trunc_f(v[36] * 1024.0f);
  r->cfg_gratio = trunc_f(v[37] * 256.0f);
  r->dc_thed = trunc_f(v[38]);
  r->dc_weitcur = plus_half(v[39] * 256.0f);
  for (int k = 0; k < 9; ++k) r->gaus_h_3x3[k] = trunc_f(p.gaus_h_3x3[k]);
  // V1 stores its sigmas directly. The registers that only V2 writes, such as grid_fnum and
  // enh_curve, keep what they held, and V2 likewise leaves the V1 kernels alone.
  if (v1) {
    r->sigma = trunc_f(v[28]);
    r->wt_sigma = plus_half(v[29] * 8.0f);
    r->air_sigma = trunc_f(v[30]);
    r->tmax_sigma = plus_half(v[31] * 1024.0f);
    r->air_thed = trunc_f(v[40]);
    r->air_weitcur = plus_half(v[41] * 256.0f);
    for (int k = 0; k < 25; ++k) r->dc_bf_h_5x5[k] = trunc_f(p.dc_bf_h_5x5[k]);
    for (int k = 0; k < 9; ++k) r->air_bf_h_3x3[k] = trunc_f(p.air_bf_h_3x3[k]);
    for (int k = 0; k < 6; ++k) {
      r->hist_conv_t0[k] = trunc_f(p.hist_conv[0][k]);
      r->hist_conv_t1[k] = trunc_f(p.hist_conv[1][k]);
      r->hist_conv_t2[k] = trunc_f(p.hist_conv[2][k]);
    }
    return;
  }
  r->enhance_chroma = plus_half(v[26] * 1024.0f);
  // V2 stores reciprocals where V1 stores the sigmas themselves: a sigma of 16 gives 256 / 16 =
  // 16, and one of 200 gives 1.28, cut to 1.
  r->sigma = trunc_f(256.0f / v[28]);
  // The 0.5 is added to the divisor, not to the result, so a setting of 0 gives 1024 / 0.5 = 2048
  // instead of a division by zero. A setting of 8 gives 1024 / 64.5, cut to 15.
  r->wt_sigma = saturate_to_int32(1024.0 / (static_cast<double>(v[29] * 8.0f) + 0.5));
  // A sigma of 0 makes the quotient infinite, which at_most turns into the cap of 255.
  r->air_sigma = trunc_f(at_most(1024.0f / v[30], 255.0f));
  // A setting of 0.0004 gives 2500 and is held at 2047.
  r->tmax_sigma = trunc_f(at_most(1.0f / v[31], 2047.0f));
  r->grid_fnum = trunc_f(v[32] - 1.0f);
  r->bi_wt_pre = trunc_f(v[42] * 255.0f);
  for (int i = 0; i < 2; ++i) {
    // Squares the setting in 1/256 units: 0.5 gives t = 128 and 128 x 128 / 256 = 64, while 1.0
    // gives 256 and is capped at 255. The 64-bit t holds the square of even a saturated 32-bit
    // value.
    const int64_t t = trunc_f(v[43 + i] * 256.0f);
    const int32_t squared = saturate_to_int32(static_cast<double>(t * t / 256));
    (i == 0 ? r->bi_dist_pre : r->bi_dist_cur) = std::min(squared, 255);
  }
  r->bi_range = trunc_f(at_most(v[45] * 256.0f, 255.0f));
  std::memcpy(r->enh_curve, p.enh_curve, sizeof p.enh_curve);
}

}  // namespace pipesim
