#pragma once
// The pipeline engine of a simulator: the two frame records, the register set, the
// scratch area, the per-input work buffers and the module objects.
//
// Ownership: each simulator owns one engine (simulator.h), zeroed, with sample
// slots and scratch of kMinSlotSamples; the set-up of an input makes them larger
// when its frame needs more. The work buffers are sized from the frame and the
// flow and allocated per input by the engine set-up (only for the stages in the
// flow) and freed by the teardown, the module objects likewise. The operations
// run on the thread that runs the simulator.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/records.h"

namespace pipesim {

struct IspEngine {
  int32_t moduleCount;
  int32_t frameNumber;
  RunInfo runInfo;
  int32_t moduleIds[kMaxFlowModules];
  char* moduleNames[kMaxFlowModules];
  char* moduleVersions[kMaxFlowModules];
  int32_t dumpCounters[kMaxFlowModules];

  // Work buffers (bytes: their sizes, EngineBufferSizes); null when the stage
  // that takes one is not in the flow.
  void* bayerNrBuffer;
  size_t bayerNrBytes;
  int32_t bayerNrRunCount;
  void* wdrBuffers[2];
  size_t wdrBytes;
  int32_t wdrRunCount;
  void* dehazeBuffers[6];  // two grids, three curves, the sixth empty
  int32_t dehazeRunCount;
  void* toneBuffer;  // HDR_TMO
  size_t toneBytes;
  int32_t toneRunCount;
  void* adrcBuffer;  // ADRC's own state
  size_t adrcBytes;
  int32_t adrcRunCount;
  void* ynrBuffer;
  size_t ynrBytes;
  int32_t ynrRunCount;
  int32_t awbPassActive;  // 1 while an AWB pass runs: no dumps
  void* chromaBuffer;     // CONV422 and VXUVNR
  void* altChromaBuffers[2];  // by frame-number parity
  size_t chromaBytes;     // each of the three

  IspImage* input;
  IspImage* output;
  IspImage imageA;
  IspImage imageB;
  IspRegs regs;
  uint16_t* scratchArea;  // kSlotCount x the images' slotSamples
  size_t scratchSamples;

  void* moduleObject;       // shared by every module but MFNR and AWB statistics
  void* mfnrObject;         // kept for the whole input
  int32_t mfnrFlushPass;    // 1 during the end-of-input passes: MFNR runs without an image
  void* awbStatObjects[2];  // STAT_3A_AWB, STAT_3A_AWB2: live as long as the simulator
  int32_t awbPassCounters[2];
  // Copies of the input and output images (headers and live samples) that an
  // AWB pass restores; allocated at the first pass of an input, freed at teardown.
  IspImage* awbSaved[2];
  // Per module id, the state a module keeps across the frames of an input
  // (ModuleEntry::keptSize): allocated at its first run, freed at teardown.
  void* keptState[kModuleIdCount];
};

static_assert(std::is_standard_layout_v<IspEngine> && std::is_trivial_v<IspEngine>);

class Simulator;

// The frame an input runs: its size and the samples a slot must hold.
struct EngineFrame {
  int32_t width = 0, height = 0;
  size_t slotSamples = kMinSlotSamples;
};

// The samples a slot must hold for a W x H frame through the flow: the most a
// frame of the flow takes (RAW 1 sample a pixel, merged HDR 2, YUV input 1.5 to
// 3, RGB stages 3; MFNR works on 2), at least kMinSlotSamples.
size_t flow_slot_samples(const PipelineDesc& desc, int width, int height, int yuvSamplesX2);

// Sizes of the work buffers of a W x H frame (0 for a stage not in the flow).
struct EngineBufferSizes {
  size_t bayerNr, wdr, tone, adrc, ynr, dehazeGrid, dehazeCurve, chroma;
};
EngineBufferSizes engine_buffer_sizes(const PipelineDesc& desc, int width, int height);

// Operations on a simulator's engine.
void engine_setup(Simulator& sim, const PipelineDesc& desc, const EngineFrame& frame = EngineFrame{});
void engine_teardown(Simulator& sim);
int engine_prepare_frame(Simulator& sim, const PipelineDesc& desc);
IspImage* engine_input_image(Simulator& sim);
IspRegs* engine_regs(Simulator& sim);
// 0, or the status that stops the run (kExitModuleFailed after a stage failed).
int run_frame_flow(Simulator& sim);
int run_awb_pass(Simulator& sim, int frameSetTotal, int loop);
int run_awb_pass2(Simulator& sim, int frameSetTotal, int loop);

// Slots and scratch of the engine's images at least `slotSamples` each; the live
// samples of each image are kept.
void engine_reserve_slots(IspEngine& e, size_t slotSamples);
// Frees what the engine holds at the end of its simulator: slots, scratch, the
// AWB statistics objects and the AWB copies (the teardown ends each input; what
// a caller put into the engine's buffer pointers is not freed here).
void engine_release(Simulator& sim);

// Format code of a flow's input by the id of its first module (-1: unchanged).
int first_module_format_code(int32_t firstModuleId, int frameCount, int outBits);

}  // namespace pipesim
