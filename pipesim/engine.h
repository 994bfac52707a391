#pragma once
// The single pipeline engine of the process: the two frame records, the register
// set, the scratch area, the per-input work buffers and the module objects.
//
// Ownership: isp_engine() allocates the engine once, zeroed, on first use; it
// lives for the whole process (never on the stack, never freed). The work buffers
// and module objects it points to are allocated per input by the engine set-up
// and freed by the teardown. Single-threaded.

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

  void* bayerNrBuffer;  // 1 GiB
  int32_t bayerNrRunCount;
  void* wdrBuffers[2];  // 64 MiB each
  int32_t wdrRunCount;
  void* dehazeBuffers[6];  // two of 16 MiB, three of 128 bytes, the sixth empty
  int32_t dehazeRunCount;
  void* toneBuffer;  // 64 MiB, HDR_TMO
  int32_t toneRunCount;
  void* adrcBuffer;  // 64 MiB, ADRC's own state
  int32_t adrcRunCount;
  void* ynrBuffer;  // 64 MiB
  int32_t ynrRunCount;
  int32_t awbPassActive;  // 1 while an AWB pass runs: no dumps
  void* chromaBuffer;     // 256 MiB, CONV422 and VXUVNR
  void* altChromaBuffers[2];  // 256 MiB each, by frame-number parity

  IspImage* input;
  IspImage* output;
  IspImage imageA;
  IspImage imageB;
  IspRegs regs;
  alignas(16) uint16_t scratchArea[kSlotCount][kSlotSamples];

  void* moduleObject;       // shared by every module but MFNR and AWB statistics
  void* mfnrObject;         // kept for the whole input
  int32_t mfnrFlushPass;    // 1 during the end-of-input passes: MFNR runs without an image
  void* awbStatObjects[2];  // STAT_3A_AWB, STAT_3A_AWB2: live for the process
  int32_t awbPassCounters[2];
  // Copies of the input and output images (headers and live samples) that an
  // AWB pass restores; allocated at the first pass of an input, freed at teardown.
  IspImage* awbSaved[2];
};

static_assert(std::is_standard_layout_v<IspEngine> && std::is_trivial_v<IspEngine>);

// The process-wide engine (see above). Ends the process with "Malloc Fail!\n" and
// exit code 1 when it cannot be allocated.
IspEngine& isp_engine();

// Operations on the one engine (none takes an engine argument).
void engine_bind();
void engine_setup(const PipelineDesc& desc);
void engine_teardown();
int engine_prepare_frame(const PipelineDesc& desc);
IspImage* engine_input_image();
IspRegs* engine_regs();
int run_frame_flow();
int run_awb_pass(int frameSetTotal, int loop);
int run_awb_pass2(int frameSetTotal, int loop);

// Format code of a flow's input by the id of its first module (-1: unchanged).
int first_module_format_code(int32_t firstModuleId, int frameCount, int outBits);

// Work buffer sizes handed to the modules.
constexpr size_t kBayerNrBufferBytes = size_t{1} << 30;
constexpr size_t kWdrBufferBytes = size_t{64} << 20;
constexpr size_t kToneBufferBytes = size_t{64} << 20;
constexpr size_t kAdrcBufferBytes = size_t{64} << 20;
constexpr size_t kYnrBufferBytes = size_t{64} << 20;
constexpr size_t kDehazeLargeBytes = size_t{16} << 20;
constexpr size_t kDehazeSmallBytes = 128;
constexpr size_t kChromaBufferBytes = size_t{256} << 20;

}  // namespace pipesim
