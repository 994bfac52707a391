/*
 * Moves demosaic settings and the gamma curve from the parameter pages into the registers. The two
 * demosaic versions share one reader, which builds the page keys from a prefix, and each version
 * has its own group of registers. ISO tables are first normalised to fixed ladder positions with
 * the gaps filled, so choosing a value for a frame never has to deal with missing columns.
 * load_dm_regs joins reading and applying through a temporary record; gamma has separate read and
 * set steps.
 */
#include "pipesim/params/dm_gamma.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipesim/console.h"
#include "pipesim/params/param_values.h"

namespace pipesim {

namespace {

constexpr const char* kSection = "VXDM";

// 50 x 2^14: the first ISO past the ladder.
constexpr double kPastLadderIso = 819200.0;

int32_t scalar(ParamDoc* doc, const std::string& key) { return page_int(doc, kSection, key.c_str()); }

// Keys are prefix plus name, so the first version reads sw_debayer_filter1 and the second
// sw_debayer_v2_hf_filter1. The last two fields are read for the first version only and otherwise
// keep the record's earlier content.
void read_version(ParamDoc* doc, const char* prefix, const char* filterName, bool firstVersion,
                  DmVersionTuning& t) {
  const std::string p = prefix;
  for (int c = 0; c < 5; ++c) {
    t.filter1[c] = cell_int(doc, kSection, (p + filterName + "1").c_str(), 0, c);
  }
  for (int c = 0; c < 5; ++c) {
    t.filter2[c] = cell_int(doc, kSection, (p + filterName + "2").c_str(), 0, c);
  }
  t.gainOffset = scalar(doc, p + "gain_offset");
  read_dm_iso_table(doc, (p + "sharp_strength").c_str(), &t.sharpStrength);
  t.offset = scalar(doc, p + "offset");
  read_dm_iso_table(doc, (p + "hf_offset").c_str(), &t.hfOffset);
  t.clipEn = scalar(doc, p + "clip_en");
  t.filterGEn = scalar(doc, p + "filter_g_en");
  t.filterCEn = scalar(doc, p + "filter_c_en");
  t.thed0 = scalar(doc, p + "thed0");
  t.thed1 = scalar(doc, p + "thed1");
  t.distScale = scalar(doc, p + "dist_scale");
  if (firstVersion) {
    t.cnrStrength = scalar(doc, p + "cnr_strength");
    t.shiftNum = scalar(doc, p + "shift_num");
  }
}

// The ladder rule works on floats, so table values beyond 2^24 in magnitude can lose their low
// bits on the way through.
int32_t choose(const DmIsoTable& table, int iso) {
  float v[kIsoLadderPositions];
  for (int k = 0; k < kIsoLadderPositions; ++k) v[k] = static_cast<float>(table.value[k]);
  return saturate_to_int32(iso_ladder_ratio_value(v, iso, kDmTopPosition));
}

}  // namespace

// Works in two passes: columns are sorted into ladder positions, then each position takes the
// nearest filled one.
void read_dm_iso_table(ParamDoc* doc, const char* table, DmIsoTable* out) {
  const bool floatType = dtype_is_float(page_table_dtype(doc, kSection, table));
  bool filled[kIsoLadderPositions] = {};
  int32_t value[kIsoLadderPositions] = {};
  for (int c = 1; c <= kIsoLadderPositions; ++c) {
    const double iso = cell_or(doc, kSection, table, 0, c, floatType, kMissingCellValue);
    const int32_t v = saturate_to_int32(cell_or(doc, kSection, table, 1, c, floatType, kMissingCellValue));
    // Written as a negated comparison so that a NaN header is skipped too. The upper bound also
    // drops the marker value of a missing header.
    if (!(iso >= 50.0) || iso >= kPastLadderIso) continue;
    // The position is the number of whole doublings above ISO 50: 800 gives 4, and 1000 also gives
    // 4. When two columns share a position, the later one wins.
    const int p = static_cast<int>(std::log2(iso / 50.0));
    // Guards the array index in case log2 rounds up to the ladder's end for a header just below
    // the limit.
    if (p < 0 || p >= kIsoLadderPositions) continue;
    value[p] = v;
    filled[p] = true;
  }
  for (int k = 0; k < kIsoLadderPositions; ++k) {
    out->value[k] = 0;
    // Searches outwards and tries the lower side first. With only positions 2 and 6 filled, 4 is a
    // tie and takes 2, while 5 takes 6. Reading from value rather than from out keeps filled-in
    // positions from becoming sources themselves.
    for (int d = 0; d < kIsoLadderPositions; ++d) {
      if (k - d >= 0 && filled[k - d]) {
        out->value[k] = value[k - d];
        break;
      }
      if (k + d < kIsoLadderPositions && filled[k + d]) {
        out->value[k] = value[k + d];
        break;
      }
    }
  }
}

void read_dm_tuning(ParamDoc* mainDoc, ParamDoc* secondDoc, DmTuning* t) {
  read_version(mainDoc, "sw_debayer_", "filter", true, t->v1);
  // Without a second page t->v2 is not written at all, so hasV2 has to be checked before it is
  // used.
  t->hasV2 = secondDoc != nullptr;
  if (secondDoc) read_version(secondDoc, "sw_debayer_v2_", "hf_filter", false, t->v2);
}

void apply_dm_tuning(IspRegs* regs, const DmTuning* t, int iso) {
  VxdmRegs& r = regs->vxdm;
  const DmVersionTuning& a = t->v1;
  std::memcpy(r.sw_debayer_filter1, a.filter1, sizeof a.filter1);
  std::memcpy(r.sw_debayer_filter2, a.filter2, sizeof a.filter2);
  r.sw_debayer_gain_offset = a.gainOffset;
  r.sw_debayer_offset = a.offset;
  r.sw_debayer_clip_en = a.clipEn;
  r.sw_debayer_filter_g_en = a.filterGEn;
  r.sw_debayer_filter_c_en = a.filterCEn;
  r.sw_debayer_thed0 = a.thed0;
  r.sw_debayer_thed1 = a.thed1;
  r.sw_debayer_dist_scale = a.distScale;
  // The subtraction is done in double so that an extreme strength saturates instead of
  // overflowing. A strength of 5 gives 14.
  r.debayer_cnr_inv = saturate_to_int32(19.0 - a.cnrStrength);
  r.debayer_cnr = a.cnrStrength;
  r.sw_debayer_shift_num = a.shiftNum;
  r.sw_debayer_sharp_strength = choose(a.sharpStrength, iso);
  r.sw_debayer_hf_offset = choose(a.hfOffset, iso);
  // With no second page the V2 registers keep what they held before.
  if (!t->hasV2) return;
  const DmVersionTuning& b = t->v2;
  std::memcpy(r.sw_debayer_v2_hf_filter1, b.filter1, sizeof b.filter1);
  std::memcpy(r.sw_debayer_v2_hf_filter2, b.filter2, sizeof b.filter2);
  r.sw_debayer_v2_gain_offset = b.gainOffset;
  r.sw_debayer_v2_offset = b.offset;
  r.sw_debayer_v2_clip_en = b.clipEn;
  r.sw_debayer_v2_filter_g_en = b.filterGEn;
  r.sw_debayer_v2_filter_c_en = b.filterCEn;
  r.sw_debayer_v2_thed0 = b.thed0;
  r.sw_debayer_v2_thed1 = b.thed1;
  r.sw_debayer_v2_dist_scale = b.distScale;
  r.sw_debayer_v2_sharp_strength = choose(b.sharpStrength, iso);
  r.sw_debayer_v2_hf_offset = choose(b.hfOffset, iso);
}

int load_dm_regs(IspRegs* regs, ParamDoc* mainDoc, ParamDoc* secondDoc, int iso) {
  // Zeroed memory gives the fields that read_version skips for the second version a defined value.
  auto* t = static_cast<DmTuning*>(checked_calloc(1, sizeof(DmTuning)));
  read_dm_tuning(mainDoc, secondDoc, t);
  apply_dm_tuning(regs, t, iso);
  std::free(t);
  return 1;
}

int read_gamma_table(ParamDoc* doc, GammaRecord* gamma) {
  for (int i = 0; i < kGammaPoints; ++i) {
    // Keeps the low 16 bits as a signed number, so a cell of 40000 would be stored as -25536.
    gamma->points[i] = static_cast<int16_t>(cell_int(doc, "VXGAMMA", "gamma_table", 1, i));
  }
  return 1;
}

void set_gamma_regs(IspRegs* regs, const GammaRecord* gamma) {
  for (int i = 0; i < kGammaPoints; ++i) regs->vxgamma.gamma_table[i] = gamma->points[i];
}

}  // namespace pipesim
