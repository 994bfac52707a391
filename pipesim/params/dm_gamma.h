#pragma once
// Demosaic and gamma parameters. VXDM is read from the main page (first version)
// and the second page (second version) once per input and its ISO tables are
// chosen for every frame; the gamma curve is read once and copied every frame.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"
#include "pipesim/params/iso_rules.h"

namespace pipesim {

// An ISO table in ladder positions; a position no column fills takes the
// nearest filled one (the lower on a tie), 0 when none is.
struct DmIsoTable {
  int32_t value[kIsoLadderPositions];
};

struct DmVersionTuning {
  int32_t filter1[5];
  int32_t filter2[5];
  int32_t gainOffset;
  DmIsoTable sharpStrength;
  int32_t offset;
  DmIsoTable hfOffset;
  int32_t clipEn;
  int32_t filterGEn;
  int32_t filterCEn;
  int32_t thed0;
  int32_t thed1;
  int32_t distScale;
  int32_t cnrStrength;  // version 1 only
  int32_t shiftNum;     // version 1 only
};

struct DmTuning {
  DmVersionTuning v1;
  DmVersionTuning v2;
  int32_t hasV2;  // the second page exists
};

// Positions 0..8 (ISO 50 ... 12800) serve the choice for the frame ISO.
constexpr int kDmTopPosition = 8;

// Reads columns 1..14 of an ISO table (row 0 ISO, row 1 value).
void read_dm_iso_table(ParamDoc* doc, const char* table, DmIsoTable* out);
void read_dm_tuning(ParamDoc* mainDoc, ParamDoc* secondDoc, DmTuning* tuning);
void apply_dm_tuning(IspRegs* regs, const DmTuning* tuning, int iso);
// Both, as one per-frame step. Returns 1.
int load_dm_regs(IspRegs* regs, ParamDoc* mainDoc, ParamDoc* secondDoc, int iso);

struct GammaRecord {
  int16_t points[kGammaPoints];
};
// VXGAMMA gamma_table row 1, columns 0..44, each kept to 16 bits. Returns 1.
int read_gamma_table(ParamDoc* doc, GammaRecord* gamma);
void set_gamma_regs(IspRegs* regs, const GammaRecord* gamma);

}  // namespace pipesim
