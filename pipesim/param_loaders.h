#pragma once
// The plug-in points of the parameter loaders: one table entry per loading
// step, called by the run in its fixed order with one call record. A null entry
// is skipped (the run names the missing steps once per input). Loaders keep
// their per-input tuning in a state block made by begin_input and freed by
// end_input. A step that refuses the input's tuning prints why and returns
// kStepFailed (status.h); the run then stops.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/pipeline.h"
#include "pipesim/records.h"
#include "pipesim/status.h"

namespace pipesim {

enum LoaderStep : int {
  // once per input
  kStepReadLscTables,
  kStepReadLsc2Calib,
  kStepReadBayerNrParams,
  kStepReadCcmParams,
  kStepReadGammaTable,
  kStepReadDehazeParams,
  kStepReadCnrParams,
  kStepReadMfnrParams,
  kStepReadUvnrParams,
  kStepReadSharpenParams,
  kStepReadEdgeFilterParams,
  kStepReadYnrParams,
  kStepGainWindowStub,
  kStepHdrMergeMode,  // the merge loader on scratch records: sets call.hdrMergeMode
  // every frame set
  kStepSetGoldenDumpFlag,
  kStepSetBlcRegs,
  kStepReadStat3aAwbParams,  // sets call.awbOn / call.awbPerExposure
  kStepSetAwbGainRegs,
  kStepSetDpccModeByIso,
  kStepSetImageWord9,
  kStepSetImageYuvFormat,
  kStepReadCgcRatioEn,
  kStepLoadHdrMergeRegs,
  kStepLoadHdrTmoRegs,
  kStepLoadAdrcRegs,
  kStepSelectLscTables,
  kStepApplyLscResult,
  kStepFindNearestLsc2Light,  // sets call.lightIndex
  kStepSetLsc2Regs,
  kStepSelectBayerNrParams,
  kStepSetBayerNrRegs,
  kStepReadGicParams,
  kStepSetGicRegs,
  kStepLoadDmRegs,
  kStepFindNearestCcmIlluminant,  // sets call.lightIndex
  kStepSetCcmRegs,
  kStepSetGammaRegs,
  kStepSelectDehazeParams,
  kStepSetDehazeRegs,
  kStepSelectSharpenParams,
  kStepSetSharpenRegs,
  kStepSelectEdgeFilterParams,
  kStepSetEdgeFilterRegs,
  kStepLoadUnusedTable,
  kStepLoadLdchMap,
  kStepReadGainWindow,
  kStepSelectCnrParams,
  kStepSetCnrRegs,
  kStepSelectMfnrParams,
  kStepSetMfnrRegs,
  kStepSetMfnrUvRatio,
  kStepSelectUvnrParams,
  kStepSetUvnrRegs,
  kStepSelectYnrParams,
  kStepSetYnrRegs,
  kStepSetupGainBlock,
  kLoaderStepCount
};

// The step's name as the loaders' own documentation names it.
const char* loader_step_name(int step);

// Everything a step may read or write; filled by the run before each call.
struct LoaderCall {
  ParamDoc* mainDoc;
  ParamDoc* secondDoc;  // null when config_v2.html is not used
  IspImage* image;      // the frame set's input image (header)
  IspRegs* regs;
  RunContext* ctx;
  const PipelineDesc* pipeline;
  const PipelineSettings* settings;
  void* state;  // the loaders' per-input state
  int frameSet;
  int iso;
  int exposure;  // exposure index of white-balance and AWB steps
  int32_t dGain, rGain, bGain, grGain, gbGain;
  float damping;
  int32_t blackLevels[4];
  uint32_t outFormatWord;
  int32_t outBits;
  int32_t rawProcBits;  // 12
  int32_t inputKind;
  void* hdrMergeWork;
  uint16_t* toneWork;
  void* quarterBuffer;
  uint16_t* ldchMesh;
  int32_t ldchMeshEntries;
  uint8_t* fishMesh;     // the FISH mesh file's bytes
  size_t fishMeshBytes;
  uint16_t* lut3dTables;  // T_first, T_second, T_third, 729 entries each
  // Tables read on the first frame set of the input (per-input state).
  int32_t ldchMapLoaded, fishMeshLoaded, lut3dLoaded;
  void* gainWindow;
  // results
  int32_t awbOn;
  int32_t awbPerExposure;
  int32_t hdrMergeMode;
  int32_t mfnrExtraRuns;
  int32_t lightIndex;
};

using LoaderFn = int (*)(LoaderCall& call);

struct ParamLoaders {
  void* (*begin_input)(LoaderCall& call) = nullptr;  // per-input state, zeroed
  void (*end_input)(void* state) = nullptr;
  LoaderFn steps[kLoaderStepCount] = {};
};

// Fills a loader table (each simulator has one, simulator.h) with the loaders
// this build carries: begin_input, end_input and every step.
void register_builtin_loaders(ParamLoaders& loaders);

}  // namespace pipesim
