/*
 * Fills a table of step functions that carry tuning values from the parameter documents into the
 * registers and the image header. begin_input allocates one LoaderState per input and reads the
 * pages that have no read step of their own to parse them; the steps reach that state through
 * LoaderCall, and end_input frees it. Many blocks run in up to three stages: read stores the
 * tuning, select derives a set for the current ISO, and set writes it out. The stages of a block
 * must run in that order, because they pass data only through the shared state, and apart from the
 * two lsc blocks no step checks that its read has happened.
 */
#include "pipesim/param_loaders.h"

#include <cstdlib>

#include "pipesim/console.h"
#include "pipesim/params/basic_setters.h"
#include "pipesim/params/bayernr_params.h"
#include "pipesim/params/ccm.h"
#include "pipesim/params/cnr_params.h"
#include "pipesim/params/dehaze_params.h"
#include "pipesim/params/dm_gamma.h"
#include "pipesim/params/edgefilter_params.h"
#include "pipesim/params/empty_steps.h"
#include "pipesim/params/gain_setup.h"
#include "pipesim/params/gic_params.h"
#include "pipesim/params/hdr_params.h"
#include "pipesim/params/lsc.h"
#include "pipesim/params/lsc2.h"
#include "pipesim/params/mfnr_params.h"
#include "pipesim/params/param_values.h"
#include "pipesim/params/sharpen_params.h"
#include "pipesim/params/stat3a_awb.h"
#include "pipesim/params/uvnr_params.h"
#include "pipesim/params/ynr_params.h"

namespace pipesim {

namespace {

// Indexed by step number, so the order here must match the step constants; a new step needs its
// name at the same position. load_hdr_merge_regs stands here twice because two steps call that
// loader, hdr_merge_mode on scratch records and hdr_merge on the real ones.
constexpr const char* kStepNames[kLoaderStepCount] = {
    "read_lsc_tables",        "read_lsc2_calib",          "read_bayernr_params",
    "read_ccm_params",        "read_gamma_table",         "read_dehaze_params",
    "read_cnr_params",        "read_mfnr_params",         "read_uvnr_params",
    "read_sharpen_params",    "read_edgefilter_params",   "read_ynr_params",
    "gain_window_stub",       "load_hdr_merge_regs",      "set_golden_dump_flag",
    "set_blc_regs",           "read_stat3a_awb_params",   "set_awb_gain_regs",
    "set_dpcc_mode_by_iso",   "set_image_word9",          "set_image_yuv_format",
    "read_cgc_ratio_en",      "load_hdr_merge_regs",      "load_hdr_tmo_regs",
    "load_adrc_regs",         "select_lsc_tables",        "apply_lsc_result",
    "find_nearest_lsc2_light", "set_lsc2_regs",           "select_bayernr_params",
    "set_bayernr_regs",       "read_gic_params",          "set_gic_regs",
    "load_dm_regs",           "find_nearest_ccm_illuminant", "set_ccm_regs",
    "set_gamma_regs",         "select_dehaze_params",     "set_dehaze_regs",
    "select_sharpen_params",  "set_sharpen_regs",         "select_edgefilter_params",
    "set_edgefilter_regs",    "load_unused_table",        "load_ldch_map",
    "read_gain_window",       "select_cnr_params",        "set_cnr_regs",
    "select_mfnr_params",     "set_mfnr_regs",            "set_mfnr_uv_ratio",
    "select_uvnr_params",     "set_uvnr_regs",            "select_ynr_params",
    "set_ynr_regs",           "setup_gain_block",
};

}  // namespace

const char* loader_step_name(int step) {
  return step >= 0 && step < kLoaderStepCount ? kStepNames[step] : "";
}

}  // namespace pipesim

// ---------------------------------------------------------------------------
// The built-in loaders: thin adapters from LoaderCall to the loaders in params/.

namespace pipesim {

namespace {

// Per-input state of the loaders: tuning records, the page values of the
// per-frame steps (read once, since the pages do not change within an input)
// and each find step's own choice.
struct LoaderState {
  // The record is allocated as raw memory in begin_input, so no constructor or default member
  // value takes effect for the fields held by value. They have to be usable when all their bytes
  // are zero.
  CcmTuning ccm;
  LscTableSet lsc;
  LscResult lscResult;
  Lsc2Calib lsc2;
  GammaRecord gamma;
  Stat3aAwbPage awb;
  int32_t dpccModes[kDpccModeColumns];
  int32_t cgcRatioEn;
  DmTuning dm;
  GainWindowPage gainWindow;
  HdrPages hdr;
  GicTuning gic;
  BayerNrTuning bayerNr;
  // The Iso records are the output of the select steps and the input of the set steps. Each is
  // overwritten by the next select, so a set step uses the ISO of the last select and not
  // necessarily that of its own call.
  BayerNrIsoParams bayerNrIso;
  DehazeTuning dehaze;
  DehazeIsoParams dehazeIso;
  // Created with new and released with delete, unlike the two mfnr records below, which come from
  // checked_calloc and go back through free. The pairs must not be mixed.
  TableFieldTuning* uvnr;  // owned
  TableFieldTuning* cnr;   // owned
  MfnrTuning* mfnr;        // owned
  MfnrIsoParams* mfnrIso;  // owned
  YnrTuning ynr;
  YnrIsoParams ynrIso;
  SharpenTuning sharpen;
  SharpenIsoParams sharpenIso;
  EdgeFilterTuning edgeFilter;
  EdgeFilterIsoParams edgeFilterIso;
  // The two light choices are kept apart because both find steps also write the one lightIndex of
  // the call, where the later step replaces the earlier one's value.
  int32_t ccmLight;
  int32_t lsc2Light;
  // These flags tell end_input which tables to free, and let the lsc and lsc2 frame steps do
  // nothing when their tables were not read. They rely on the zeroed allocation to start at 0.
  int32_t lscRead;
  int32_t lsc2Read;
};

// The cast is unchecked: c.state must hold the pointer that begin_input returned for this input,
// and end_input must not have run on it yet.
LoaderState& state(LoaderCall& c) { return *static_cast<LoaderState*>(c.state); }
ImageHeaderCommon* header(LoaderCall& c) { return &c.image->common; }

// Builds the state that the steps of one input share. The values read here are applied later by
// steps that do not open the page again, such as dpcc_mode, cgc, demosaic and gain_window. The
// caller owns the result and gives it back through end_input.
void* begin_input(LoaderCall& c) {
  auto* s = static_cast<LoaderState*>(checked_calloc(1, sizeof(LoaderState)));
  read_stat3a_awb_page(c.mainDoc, &s->awb);
  read_dpcc_modes(c.mainDoc, s->dpccModes);
  s->cgcRatioEn = cgc_ratio_en_from_page(c.mainDoc);
  read_dm_tuning(c.mainDoc, c.secondDoc, &s->dm);
  read_gain_window_page(c.mainDoc, &s->gainWindow);
  read_hdr_pages(c.mainDoc, &s->hdr);
  read_gic_params(c.mainDoc, &s->gic);
  s->uvnr = new TableFieldTuning();
  s->cnr = new TableFieldTuning();
  s->mfnr = static_cast<MfnrTuning*>(checked_calloc(1, sizeof(MfnrTuning)));
  s->mfnrIso = static_cast<MfnrIsoParams*>(checked_calloc(1, sizeof(MfnrIsoParams)));
  return s;
}

// Accepts null, for an input that never got a state. The tables inside the lsc records and the
// four owned pointers go first, because they are reached through the record that is freed last.
void end_input(void* p) {
  auto* s = static_cast<LoaderState*>(p);
  if (!s) return;
  if (s->lscRead) free_lsc_tables(&s->lsc);
  if (s->lsc2Read) free_lsc2_calib(&s->lsc2);
  delete s->uvnr;
  delete s->cnr;
  std::free(s->mfnr);
  std::free(s->mfnrIso);
  std::free(s);
}

int read_lsc(LoaderCall& c) {
  // Widened before the multiplication, so the product is formed in 64 bits and a large frame
  // cannot overflow int.
  const int64_t pixels = static_cast<int64_t>(c.ctx->width) * c.ctx->height;
  state(c).lscRead = 1;  // what was read is freed at the end of the input, also after a failure
  return read_lsc_tables(c.ctx->configFolder, c.settings->lscListPath, &state(c).lsc, c.settings->lscGrid, pixels);
}

int read_lsc2(LoaderCall& c) {
  read_lsc2_calib(c.ctx->configFolder, c.settings->lsc2CalibPath, &state(c).lsc2, c.settings->lsc2Grid,
                  c.ctx->width, c.ctx->height);
  // Set only once the reader has returned, whereas read_lsc sets its flag beforehand. If the
  // reader does not return normally, the lsc2 steps stay off and end_input leaves this record
  // alone.
  state(c).lsc2Read = 1;
  return 0;
}

int read_ccm(LoaderCall& c) {
  read_ccm_params(c.mainDoc, &state(c).ccm);
  return 0;
}

int read_gamma(LoaderCall& c) { return read_gamma_table(c.mainDoc, &state(c).gamma); }

int window_stub(LoaderCall& c) { return gain_window_stub(c.ctx->width, c.ctx->height); }

int golden_dump(LoaderCall& c) {
  set_golden_dump_flag(header(c), c.settings->goldenDump);
  return 0;
}

int blc(LoaderCall& c) {
  set_blc_regs(c.regs, c.blackLevels[0], c.blackLevels[1], c.blackLevels[2], c.blackLevels[3]);
  return 0;
}

// Applies the page read in begin_input to the ccm record and the header. The two switches go in
// with the call's current values and come back possibly changed; awb_gains later passes
// awbPerExposure on, so this step has to run before it.
int stat3a_awb(LoaderCall& c) {
  LoaderState& s = state(c);
  Stat3aAwbSwitches switches{c.awbOn, c.awbPerExposure};
  apply_stat3a_awb_page(&s.awb, &s.ccm, header(c), &switches);
  c.awbOn = switches.awbOn;
  c.awbPerExposure = switches.perExposure;
  // Copied after the page has been applied, so that both records carry the header's log setting as
  // it stands then. The ccm and lsc2 find steps receive these records.
  s.ccm.debugLog = header(c)->awbLog;
  s.lsc2.debugLog = header(c)->awbLog;
  return 1;
}

int awb_gains(LoaderCall& c) {
  set_awb_gain_regs(header(c), c.regs, c.dGain, c.rGain, c.bGain, c.grGain, c.gbGain, c.exposure,
                    c.awbPerExposure);
  return 0;
}

// Picks from the modes stored at the start of the input, so a change of ISO between frames needs
// no new read of the page.
int dpcc_mode(LoaderCall& c) {
  select_dpcc_mode(c.regs, state(c).dpccModes, c.iso);
  return 0;
}

int word9(LoaderCall& c) {
  set_image_word9(header(c), c.inputKind);
  return 0;
}

int yuv_format(LoaderCall& c) {
  set_image_yuv_format(header(c), c.outFormatWord, c.outBits, c.rawProcBits, 3);
  return 0;
}

int cgc(LoaderCall& c) {
  c.regs->cgc.cgc_ratio_en = state(c).cgcRatioEn;
  return 0;
}

// 1024 = 1.0 to 8.8 fixed point, truncated.
int32_t to_q8(int32_t gain) { return saturate_to_int32(static_cast<float>(gain) / 1024.0f * 256.0f); }

// Passes the red and blue gains on in 8.8 form: 1536, which is 1.5, becomes 384, and 1027 gives
// 256.75 and so 256. The outcome stays in lscResult until apply_lsc writes it to the registers, so
// this step comes first. Without tables both steps leave things as they are and still return 0.
int select_lsc(LoaderCall& c) {
  LoaderState& s = state(c);
  if (!s.lscRead) return 0;
  select_lsc_tables(&s.lsc, &s.lscResult, to_q8(c.rGain), to_q8(c.bGain), c.ctx->width, c.ctx->height,
                    static_cast<int>(c.ctx->bayerPattern));
  return 0;
}

int apply_lsc(LoaderCall& c) {
  if (state(c).lscRead) apply_lsc_result(c.regs, &state(c).lscResult);
  return 0;
}

// Unlike select_lsc, hands over all four gains unconverted, in units where 1024 is 1.0.
int find_lsc2(LoaderCall& c) {
  LoaderState& s = state(c);
  if (!s.lsc2Read) return 0;
  find_nearest_lsc2_light(&s.lsc2Light, &s.lsc2, c.rGain, c.bGain, c.grGain, c.gbGain);
  // Published for the caller only; set_lsc2 takes its index from the state, so a later find_ccm
  // cannot disturb it.
  c.lightIndex = s.lsc2Light;
  return 0;
}

int set_lsc2(LoaderCall& c) {
  LoaderState& s = state(c);
  if (s.lsc2Read) set_lsc2_regs(header(c), c.regs, &s.lsc2, c.iso, s.lsc2Light, c.damping);
  return 0;
}

int demosaic(LoaderCall& c) {
  apply_dm_tuning(c.regs, &state(c).dm, c.iso);
  return 1;
}

// Chooses the light for set_ccm, which must follow. The index passed in lives in the state, so it
// starts at 0 and the choice of the previous frame is still there when the next search begins.
int find_ccm(LoaderCall& c) {
  LoaderState& s = state(c);
  find_nearest_ccm_illuminant(&s.ccmLight, &s.ccm, c.rGain, c.bGain, c.grGain, c.gbGain);
  c.lightIndex = s.ccmLight;
  return 0;
}

int set_ccm(LoaderCall& c) {
  set_ccm_regs(c.regs, &state(c).ccm, c.iso, state(c).ccmLight, c.damping);
  return 0;
}

int gamma(LoaderCall& c) {
  set_gamma_regs(c.regs, &state(c).gamma);
  return 0;
}

int unused_table(LoaderCall& c) {
  load_unused_table(c.mainDoc, "", c.regs, c.quarterBuffer);
  return 0;
}

int ldch_map(LoaderCall& c) {
  load_ldch_map(c.mainDoc, c.settings->ldchMapPath, c.regs, c.ldchMesh, c.ldchMeshEntries);
  return 0;
}

int gain_window(LoaderCall& c) {
  apply_gain_window(&state(c).gainWindow, header(c));
  return 0;
}

// Before the first frame set: the merge loader on scratch records gives the
// exposure count of an input that does not describe its frames.
int hdr_merge_mode(LoaderCall& c) {
  // Read afresh into a local, so this step does not depend on c.state and can run before
  // begin_input has made one.
  HdrPages pages;
  read_hdr_pages(c.mainDoc, &pages);
  // Scratch header and registers take the loader's writes, so the real image and register set stay
  // untouched.
  auto* scratch = static_cast<ImageHeaderCommon*>(checked_calloc(1, sizeof(ImageHeaderCommon)));
  auto* regs = static_cast<HdrRegs*>(checked_calloc(1, sizeof(HdrRegs)));
  load_hdr_merge_regs(scratch, regs, nullptr, pages.merge);
  // The mode is the one result kept, and it has to be copied out before the scratch registers are
  // freed.
  c.hdrMergeMode = regs->sw_hdrmge_mode;
  std::free(regs);
  std::free(scratch);
  return 0;
}

int hdr_merge(LoaderCall& c) {
  load_hdr_merge_regs(header(c), &c.regs->hdr, c.hdrMergeWork, state(c).hdr.merge);
  return 0;
}

// Shares toneWork and frameSet with adrc, so both steps work on the same buffer of the call; adrc
// also takes the digital gain dGain.
int hdr_tmo(LoaderCall& c) {
  load_hdr_tmo_regs(header(c), &c.regs->hdr, c.toneWork, state(c).hdr.tmo, c.frameSet);
  return 0;
}

int adrc(LoaderCall& c) {
  load_adrc_regs(header(c), &c.regs->hdr, c.toneWork, state(c).hdr.adrc, c.dGain, c.frameSet);
  return 0;
}

// The page itself was read in begin_input. This step adds what was not passed there, the square
// root table in the registers and the bit depth in the tuning, and so must come before gic_set.
int gic_read(LoaderCall& c) {
  set_gic_sqrt_table(&c.regs->gic);
  state(c).gic.bitDepth = static_cast<int16_t>(c.rawProcBits);
  return 0;
}

int gic_set(LoaderCall& c) {
  set_gic_regs(&c.regs->gic, state(c).gic, c.iso, 0);
  return 0;
}

int bayernr_read(LoaderCall& c) {
  read_bayernr_params(c.mainDoc, &state(c).bayerNr);
  return 0;
}

int bayernr_select(LoaderCall& c) {
  select_bayernr_params(state(c).bayerNr, &state(c).bayerNrIso, c.iso);
  return 0;
}

// Takes the full tuning as well as the selected set, along with the ISO, so both bayernr_read and
// bayernr_select must have run, and the select for this same ISO.
int bayernr_set(LoaderCall& c) {
  set_bayernr_regs(*header(c), &c.regs->bayerNr, state(c).bayerNr, state(c).bayerNrIso, c.iso);
  return 0;
}

int dehaze_read(LoaderCall& c) { return read_dehaze_params(c.mainDoc, &state(c).dehaze); }

int dehaze_select(LoaderCall& c) {
  select_dehaze_params(state(c).dehaze, &state(c).dehazeIso, c.iso);
  return 0;
}

int dehaze_set(LoaderCall& c) {
  set_dehaze_regs(*header(c), &c.regs->vxdehaze, state(c).dehazeIso);
  return 0;
}

int uvnr_read(LoaderCall& c) {
  read_uvnr_params(c.mainDoc, state(c).uvnr);
  return 0;
}

// Hands the whole tuning and the ISO to the register writer, which is why the select slot of this
// block holds nothing_to_select. cnr_set works the same way.
int uvnr_set(LoaderCall& c) {
  set_uvnr_regs(&c.regs->vxuvnr, *state(c).uvnr, c.iso);
  return 0;
}

int cnr_read(LoaderCall& c) {
  read_cnr_params(c.mainDoc, state(c).cnr);
  return 0;
}

// The output bit count comes from the image header here, while mfnr_select takes it from the call.
// The header field must therefore be filled in before this step.
int cnr_set(LoaderCall& c) {
  set_cnr_regs(&c.regs->vxcnr, *state(c).cnr, c.iso, header(c)->outBits);
  return 0;
}

int mfnr_read(LoaderCall& c) {
  read_mfnr_params(c.mainDoc, c.secondDoc, state(c).mfnr);
  // Passed back so that the caller learns the count as soon as the page is read, before any select
  // or set step of this block.
  c.mfnrExtraRuns = state(c).mfnr->back_ref_num;
  return 0;
}

int mfnr_select(LoaderCall& c) {
  select_mfnr_params(*state(c).mfnr, state(c).mfnrIso, c.iso, c.outBits);
  return 0;
}

int mfnr_set(LoaderCall& c) {
  set_mfnr_regs(header(c), *c.regs, *state(c).mfnrIso);
  return 0;
}

int mfnr_uv_ratio(LoaderCall& c) {
  set_mfnr_uv_ratio(header(c));
  return 0;
}

// The raw bit depth goes in at read time and not at select or set, so the stored tuning belongs to
// that depth. If rawProcBits changes, the page has to be read again.
int ynr_read(LoaderCall& c) {
  read_ynr_params(c.mainDoc, &state(c).ynr, c.rawProcBits);
  return 0;
}

int ynr_select(LoaderCall& c) {
  select_ynr_params(state(c).ynr, &state(c).ynrIso, c.iso);
  return 0;
}

int ynr_set(LoaderCall& c) {
  set_ynr_regs(*header(c), &c.regs->ynr, state(c).ynrIso);
  return 0;
}

int sharpen_read(LoaderCall& c) {
  read_sharpen_params(c.mainDoc, c.secondDoc, &state(c).sharpen);
  return 0;
}

int sharpen_select(LoaderCall& c) {
  select_sharpen_params(state(c).sharpen, &state(c).sharpenIso, c.iso);
  return 0;
}

int sharpen_set(LoaderCall& c) {
  set_sharpen_regs(c.regs, state(c).sharpenIso);
  return 0;
}

int edgefilter_read(LoaderCall& c) {
  read_edgefilter_params(c.mainDoc, &state(c).edgeFilter);
  return 0;
}

int edgefilter_select(LoaderCall& c) {
  select_edgefilter_params(state(c).edgeFilter, &state(c).edgeFilterIso, c.iso);
  return 0;
}

// Depends on the pipeline as well as on the tuning: the writer is told whether sharpening is in
// the flow, so the same ISO set need not give the same registers in two pipelines.
int edgefilter_set(LoaderCall& c) {
  set_edgefilter_regs(c.regs, state(c).edgeFilterIso, c.pipeline->sharpenInFlow);
  return 0;
}

// Selection and conversion are one step for these blocks.
int nothing_to_select(LoaderCall&) { return 0; }

// The list is a temporary view built from the pipeline's names, module count and frames per set;
// its values are taken anew at each call, so the pipeline must be complete by then.
int gain_block(LoaderCall& c) {
  const GainModuleList modules{c.pipeline->moduleNames, c.pipeline->moduleCount, c.pipeline->framesPerSet};
  setup_gain_block(header(c), modules);
  return 0;
}

}  // namespace

// Connects the functions above to their slots. Each slot is addressed by its step constant, so the
// order of these lines has no effect on the order in which steps run. A slot not assigned here
// keeps what it held before, and assigning a slot after this call replaces the built-in loader.
// begin_input and end_input must be replaced together, along with the steps that use the state,
// since they agree on its layout.
void register_builtin_loaders(ParamLoaders& l) {
  l.begin_input = begin_input;
  l.end_input = end_input;
  l.steps[kStepReadLscTables] = read_lsc;
  l.steps[kStepReadLsc2Calib] = read_lsc2;
  l.steps[kStepReadCcmParams] = read_ccm;
  l.steps[kStepReadGammaTable] = read_gamma;
  l.steps[kStepGainWindowStub] = window_stub;
  l.steps[kStepSetGoldenDumpFlag] = golden_dump;
  l.steps[kStepSetBlcRegs] = blc;
  l.steps[kStepReadStat3aAwbParams] = stat3a_awb;
  l.steps[kStepSetAwbGainRegs] = awb_gains;
  l.steps[kStepSetDpccModeByIso] = dpcc_mode;
  l.steps[kStepSetImageWord9] = word9;
  l.steps[kStepSetImageYuvFormat] = yuv_format;
  l.steps[kStepReadCgcRatioEn] = cgc;
  l.steps[kStepSelectLscTables] = select_lsc;
  l.steps[kStepApplyLscResult] = apply_lsc;
  l.steps[kStepFindNearestLsc2Light] = find_lsc2;
  l.steps[kStepSetLsc2Regs] = set_lsc2;
  l.steps[kStepLoadDmRegs] = demosaic;
  l.steps[kStepFindNearestCcmIlluminant] = find_ccm;
  l.steps[kStepSetCcmRegs] = set_ccm;
  l.steps[kStepSetGammaRegs] = gamma;
  l.steps[kStepLoadUnusedTable] = unused_table;
  l.steps[kStepLoadLdchMap] = ldch_map;
  l.steps[kStepReadGainWindow] = gain_window;
  l.steps[kStepSetupGainBlock] = gain_block;
  l.steps[kStepHdrMergeMode] = hdr_merge_mode;
  l.steps[kStepLoadHdrMergeRegs] = hdr_merge;
  l.steps[kStepLoadHdrTmoRegs] = hdr_tmo;
  l.steps[kStepLoadAdrcRegs] = adrc;
  l.steps[kStepReadGicParams] = gic_read;
  l.steps[kStepSetGicRegs] = gic_set;
  l.steps[kStepReadBayerNrParams] = bayernr_read;
  l.steps[kStepSelectBayerNrParams] = bayernr_select;
  l.steps[kStepSetBayerNrRegs] = bayernr_set;
  l.steps[kStepReadDehazeParams] = dehaze_read;
  l.steps[kStepSelectDehazeParams] = dehaze_select;
  l.steps[kStepSetDehazeRegs] = dehaze_set;
  l.steps[kStepReadUvnrParams] = uvnr_read;
  // Filled with a function that returns 0, so a caller can run read, select and set for this block
  // like for the others; the choice by ISO happens in uvnr_set.
  l.steps[kStepSelectUvnrParams] = nothing_to_select;
  l.steps[kStepSetUvnrRegs] = uvnr_set;
  l.steps[kStepReadCnrParams] = cnr_read;
  l.steps[kStepSelectCnrParams] = nothing_to_select;
  l.steps[kStepSetCnrRegs] = cnr_set;
  l.steps[kStepReadMfnrParams] = mfnr_read;
  l.steps[kStepSelectMfnrParams] = mfnr_select;
  l.steps[kStepSetMfnrRegs] = mfnr_set;
  l.steps[kStepSetMfnrUvRatio] = mfnr_uv_ratio;
  l.steps[kStepReadYnrParams] = ynr_read;
  l.steps[kStepSelectYnrParams] = ynr_select;
  l.steps[kStepSetYnrRegs] = ynr_set;
  l.steps[kStepReadSharpenParams] = sharpen_read;
  l.steps[kStepSelectSharpenParams] = sharpen_select;
  l.steps[kStepSetSharpenRegs] = sharpen_set;
  l.steps[kStepReadEdgeFilterParams] = edgefilter_read;
  l.steps[kStepSelectEdgeFilterParams] = edgefilter_select;
  l.steps[kStepSetEdgeFilterRegs] = edgefilter_set;
}

}  // namespace pipesim
